// The wave data file ("s0000001.bin": header of 37 entries, each bank's
// samples), opened from a file and every bank read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/VwbBank.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  CVwbWaveFile file;
  if (!file.Open(path)) return 0;
  std::vector<BYTE> bank;
  for (DWORD i = 0; i < kVwbBankCount; ++i) file.ReadBank(i, bank);
  return 0;
}
