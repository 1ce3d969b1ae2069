// The loose-file index (CRC-32, id, two texts).
#include <cstddef>
#include <cstdint>

#include "core/FileDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (BOOL sixteenBitKeys : {FALSE, TRUE}) {
    CFileDataManager index;
    int error = 0;
    index.LoadFromMemory(data, size, sixteenBitKeys, &error);
  }
  return 0;
}
