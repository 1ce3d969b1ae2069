// The pack index (".tbl", data files 19 to 21): scrambled records with CRCs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/PackedFileDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CPackedFileDataManager index;
  int error = 0;
  index.LoadFromMemory(data, size, "1000", FALSE, TRUE, &error);
  DWORD entry = 0;
  std::string path;
  index.Find(0x00010000, entry, path);
  return 0;
}
