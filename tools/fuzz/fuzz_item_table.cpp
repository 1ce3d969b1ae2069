// The item table (data file 15, "idata.bin").
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ItemDataTable.h"
#include "core/MemPack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The stream reads a copy of the input, sized exactly to it.
  std::vector<BYTE> bytes(data, data + size);
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  CItemDataTable table;
  // Load's result is ignored; each input only has to pass through it.
  table.Load(stream);
  return 0;
}
