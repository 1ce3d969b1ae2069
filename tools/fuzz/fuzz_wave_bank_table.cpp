// The wave-bank table (bank table "s0000000.bin": 16-byte header, 37
// entries, bank descriptors, sound records, 36-byte layers).
#include <cstddef>
#include <cstdint>

#include "sound/VwbBank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CVwbBankTable table;
  if (table.Load(data, size)) {
    for (DWORD i = 0; i < kVwbBankCount; ++i) table.GetBank(i);
  }
  return 0;
}
