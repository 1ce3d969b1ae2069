// The message table (data file 4): header, directory and scrambled text
// block, as the container holds them.
#include <cstddef>
#include <cstdint>

#include "core/FormatMessageMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CFormatMessageMap map;
  map.LoadFromMemory(data, static_cast<DWORD>(size));
  return 0;
}
