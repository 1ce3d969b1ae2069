// The sea-area block map (data file 5), read from a file for the voyage's
// field and queried.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ocean/SeaAreaMap.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  CSeaAreaMap map;
  if (map.LoadFromPath(path, 0x4010000)) {
    int x = 0, z = 0;
    map.GetBaseCell(&x, &z);
    map.IsInside(D3DXVECTOR4(1000.0f, 0.0f, 2000.0f, 1.0f));
    map.IsInside(D3DXVECTOR4(-3.0e9f, 0.0f, 3.0e9f, 1.0f));
  }
  return 0;
}
