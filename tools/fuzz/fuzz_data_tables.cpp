// The data tables (data file 3): directory and five record tables, as the
// container holds them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/DataTables.h"
#include "core/MemPack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> bytes(data, data + size);
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  SDataTables tables;
  tables.Load(stream);
  return 0;
}
