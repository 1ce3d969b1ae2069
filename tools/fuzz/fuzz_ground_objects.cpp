// The ground object file (data file 13, "gl131073.bin" for the town): header,
// object table and entries, object tree, texture pack, vertex and index
// buffers, loaded from a file on the recording device, then queried as the
// town queries it: heights, ground information, rays, sweeps and guide areas
// over the tree's bounds, and a frame of sway.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "land/GroundObjectManager.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  constexpr int kTownLandNumber = 1;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  {
    CGroundObjectManager ground;
    if (ground.Load(qsbfuzz::Device(), kTownLandNumber, 0, 0, path.c_str())) {
      ground.Update(0.1f);
      // A 5 x 5 grid over the root's bounds (clamped: the bounds are the
      // file's floats), and points beyond them.
      float minX = -100.0f, maxX = 100.0f, minZ = -100.0f, maxZ = 100.0f, minY = -50.0f, maxY = 50.0f;
      if (!ground.GetTree().empty()) {
        const SGroundTreeNode& root = ground.GetTree().front();
        const auto clamp = [](float v) { return v == v ? std::clamp(v, -1.0e5f, 1.0e5f) : 0.0f; };
        minX = clamp(root.minX), maxX = clamp(root.maxX), minZ = clamp(root.minZ), maxZ = clamp(root.maxZ);
        minY = clamp(root.minY), maxY = clamp(root.maxY);
      }
      for (int i = -1; i <= 5; ++i)
        for (int j = -1; j <= 5; ++j) {
          const float x = minX + (maxX - minX) * static_cast<float>(i) / 4.0f;
          const float z = minZ + (maxZ - minZ) * static_cast<float>(j) / 4.0f;
          ground.GetHeight(x, z);
          SGroundInfo info;
          ground.GetGroundInfo(x, z, info);
          const D3DXVECTOR4 ray[2] = {{x, maxY + 10.0f, z, 1.0f}, {x, minY - 10.0f, z, 1.0f}};
          SGroundHit hit;
          for (int mode = 1; mode <= 3; ++mode) ground.RayTest(ray, mode, hit);
          ground.SweepHits(ray[0], ray[1], D3DXVECTOR4(x + 1.0f, minY, z + 1.0f, 1.0f));
          SGuideArea area;
          ground.FindArea(x, z, area);
        }
    }
  }
  return 0;
}
