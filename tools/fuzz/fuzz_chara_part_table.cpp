// The character part tables (data file 16).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CharacterPartTable.h"
#include "core/MemPack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> bytes(data, data + size);
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  CCharacterPartTable table;
  table.LoadParts(stream);
  return 0;
}
