// The cloud sheets (data files 33 and 37, "PRES" of "CDPT" chunks: header
// with the texture's window and the tile grid, then an "XFTX" texture),
// loaded from a file by the cloud pieces on the recording device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "render/QSTextureCreator.h"
#include "sky/CloudLighting.h"
#include "sky/CloudPiecesRenderer.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CQSTextureCreator creator(qsbfuzz::Device());
  SCloudSheetHeader header;
  ParseCloudSheetHeader(data, static_cast<DWORD>(size), &header);
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  SCloudLighting lighting;
  for (int entry : {0, 1}) {
    CCloudPiecesRenderer pieces;
    pieces.LoadFromPack(qsbfuzz::Device(), &creator, 64, &lighting, path.c_str(), entry, FALSE);
    pieces.ReleaseDeviceObjects(qsbfuzz::Device());
  }
  return 0;
}
