// The shadow data (data file 14, "gl000000.bin": 20-byte header, a "PRES"
// pack of the blob texture, the blob vertices), read from a file by the
// shadow on the recording device, then drawn as the land scene draws the
// characters' blobs: one blob of each quad (the three size quads and the
// six kind quads, and kinds without one) laid under a figure on flat and
// sloped ground, facing along and across; the device is then lost and
// reset (the shadow reads the file again) and the blobs drawn once more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "land/scene/Shadow.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

void DrawBlobs(CShadow& shadow, CDX3DDevice* device) {
  static const struct {
    int kind;
    float size;
  } kBlobs[] = {{0, 35.0f},   {1, 10.0f},   {2, 25.0f},   {200, 25.0f}, {201, 25.0f}, {202, 25.0f},
                {203, 25.0f}, {204, 25.0f}, {205, 25.0f}, {150, 25.0f}, {206, 25.0f}};
  shadow.BeginBlobShadows(device);
  int n = 0;
  for (const auto& b : kBlobs) {
    SBlobShadow blob;
    blob.kind = b.kind;
    blob.size = b.size;
    if (n % 2) blob.groundNormal = D3DXVECTOR4(0.2f, 0.9f, 0.1f, 0.0f);
    if (n % 3 == 1) blob.forward = D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f);
    blob.position = D3DXVECTOR4(100.0f * n, 5.0f, 300.0f, 1.0f);
    shadow.DrawBlobShadow(device, blob, n % 2 ? 0.5f : 1.0f);
    ++n;
  }
  shadow.EndBlobShadows(device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  CDX3DDevice* device = qsbfuzz::Device();
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  CShadow shadow(device, D3DVECTOR{0.3f, -1.0f, 0.2f}, D3DCOLORVALUE{0, 0, 0, 0.5f}, 0, path.c_str());
  DrawBlobs(shadow, device);
  shadow.OnLostDevice(device);
  shadow.OnResetDevice(device);
  DrawBlobs(shadow, device);
  return 0;
}
