// The mouse cursors (data file 1), as the container holds them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/CursorFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<SCursorImage> images;
  ParseCursorData(data, static_cast<DWORD>(size), images);
  return 0;
}
