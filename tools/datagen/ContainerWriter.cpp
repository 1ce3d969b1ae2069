/*
 * Builds the compressed container by deflating straight into a buffer that leaves room for the
 * header, trimming it, then writing the header in front. Also appends UTF-16 strings, plain or
 * scrambled.
 */
#include "tools/datagen/ContainerWriter.h"

#include <zlib.h>

#include <stdexcept>

#include "core/FormatKeys.h"
#include "core/MemPack.h"

namespace datagen {

Bytes BuildMwcContainer(const void* data, std::size_t size, int level) {
  // compressBound gives the worst-case size, so one compress2 call suffices; on return bound holds
  // the actual compressed length.
  uLongf bound = compressBound(static_cast<uLong>(size));
  Bytes out(kMwcHeaderSize + bound);
  const int result =
      compress2(out.data() + kMwcHeaderSize, &bound, static_cast<const Bytef*>(data), static_cast<uLong>(size), level);
  if (result != Z_OK) throw std::runtime_error("zlib compress2 failed");
  out.resize(kMwcHeaderSize + bound);
  Bytes header;
  AppendU32(header, kMwcMagic);
  AppendU32(header, static_cast<DWORD>(size));
  AppendU32(header, static_cast<DWORD>(bound));
  // The header holds the magic, the raw size and the compressed size.
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

void AppendWString(Bytes& out, const std::u16string& text) {
  for (char16_t unit : text) AppendU16(out, static_cast<WORD>(unit));
  AppendU16(out, 0);
}

bool AppendScrambledWString(Bytes& out, const std::u16string& text) {
  std::u16string scrambled = text;
  ScrambleWString(scrambled);
  // Checked before anything is appended, so a failure leaves out untouched.
  for (char16_t unit : scrambled)
    if (unit == 0) return false;
  AppendWString(out, scrambled);
  return true;
}

}  // namespace datagen
