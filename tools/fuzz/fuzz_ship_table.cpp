// The ship data table (data file 18).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MemPack.h"
#include "game/ShipDataTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is copied into an owned, writable vector first, because CMemPack is built over a
  // non-const BYTE pointer.
  std::vector<BYTE> bytes(data, data + size);
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  CShipDataTable table;
  table.Load(stream);
  return 0;
}
