// The terrain part index "LPRB" (data files 27 to 30) and its numbered part
// files ("PRES" packs): the index and up to two parts from files, as the
// terrain opens them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "land/LODPartFile.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  // The input is the index; its parts are the same bytes again, so a pack
  // that also reads as an index is exercised both ways.
  const std::string index = qsbfuzz::WriteInputFile(data, size, "xx000000.bin");
  qsbfuzz::WriteInputFile(data, size, "xx000001.bin");
  qsbfuzz::WriteInputFile(data, size, "xx000002.bin");
  CLODPartSet set;
  if (set.OpenIndex(index)) set.OpenParts(2, index);
  CLODPartFile part;
  part.Open(index);
  return 0;
}
