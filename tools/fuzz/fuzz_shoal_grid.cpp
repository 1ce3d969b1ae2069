// The shoal grid (data file 22, "QSGR": sizes, cell offset table, one model
// per cell), opened from a file and its window of cell models loaded on the
// recording device as the ship moves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ocean/ShoalDepth.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  {
    CShoalGrid grid;
    const D3DXVECTOR4 extent(25600.0f, 0.0f, 25600.0f, 1.0f), origin(0.0f, 0.0f, 0.0f, 1.0f);
    if (grid.CreateFromPath(qsbfuzz::Device(), path.c_str(), extent, origin, 0, 0)) {
      grid.UpdateWindow(0, 0);
      grid.UpdateWindow(1, 2);
      grid.UpdateWindow(-1, 0);
    }
  }
  return 0;
}
