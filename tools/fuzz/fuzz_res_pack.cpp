// The "PRES" resource pack (sky, terrain and town texture packs): the table
// read from a file and every entry's window read through it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ResPack.h"
#include "core/WinMemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CWinMemFile file(data, static_cast<DWORD>(size));
  SResPackTable table;
  if (!ReadResPackTable(file, table)) return 0;
  std::vector<BYTE> buffer;
  for (DWORD i = 0; i < table.GetCount(); ++i) {
    DWORD start = 0, length = 0;
    if (!table.GetEntry(i, &start, &length)) continue;
    buffer.resize(length);
    file.Seek(start);
    file.Read(buffer.data(), length);
  }
  return 0;
}
