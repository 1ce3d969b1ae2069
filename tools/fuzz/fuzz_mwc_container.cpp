// The compressed container ("MWC" 0x1A + zlib stream) of data files 0 to 9.
#include <cstddef>
#include <cstdint>

#include "core/MwcContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BYTE* block = nullptr;
  DWORD decoded = 0;
  if (DecodeMwcContainer(data, static_cast<DWORD>(size), &block, &decoded, nullptr, 0) == 0) FreeMwcBlock(block);
  return 0;
}
