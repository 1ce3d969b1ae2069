// The pack (".bin": varint count, N + 1 offsets, entries), opened from a file
// as the file manager does, then every entry read through the cache and
// through an entry file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/PackageFileManager.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  CPackageFileManager pack(1024 * 1024);
  if (!pack.Open(path.c_str())) return 0;
  const DWORD count = pack.GetEntryCount();
  for (DWORD i = 0; i < count && i < 256; ++i) {
    CPackedDataRef ref;
    pack.ReadEntry(i, ref);
    CPackEntryFile file;
    if (pack.OpenEntryFile(i, file)) {
      BYTE buffer[64];
      file.Read(buffer, sizeof buffer);
    }
  }
  pack.ReadAhead(0, count);
  return 0;
}
