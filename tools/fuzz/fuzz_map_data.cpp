// The map data (data file 2): count and field records with scrambled names,
// as the container holds them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MemPack.h"
#include "game/QSMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> bytes(data, data + size);
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  CQSMap map;
  map.Load(stream);
  map.SelectField(0x8010000);
  return 0;
}
