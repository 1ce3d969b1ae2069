// The shoal depth map (data file 23, "QSMP": sizes, cell offset table,
// bitmaps), opened from a file on the recording device and every cell
// bitmap of a small window read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ocean/OceanDataFormat.h"
#include "ocean/ShoalDepth.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  {
    CShoalDepthMap map;
    const D3DXVECTOR4 extent(25600.0f, 0.0f, 25600.0f, 1.0f), origin(0.0f, 0.0f, 0.0f, 1.0f);
    map.CreateFromPath(qsbfuzz::Device(), path.c_str(), extent, origin, 0, 0);
    std::vector<BYTE> bitmap(size_t(kShoalMaxBitmap) * kShoalMaxBitmap);
    for (int z = -1; z <= 1; ++z)
      for (int x = -1; x <= 1; ++x) map.ReadCellBitmap(bitmap.data(), x, z);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    map.Update(0, 0, colour);
  }
  return 0;
}
