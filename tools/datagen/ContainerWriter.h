// Writers of the compressed container ("MWC" 0x1A, sizes, one zlib stream)
// and of scrambled wide strings.
#pragma once

#include <string>

#include "tools/datagen/PackWriter.h"

namespace datagen {

// The container holding `size` bytes of `data`, deflated at `level` (0..9).
Bytes BuildMwcContainer(const void* data, std::size_t size, int level = 9);
inline Bytes BuildMwcContainer(const Bytes& data, int level = 9) {
  return BuildMwcContainer(data.data(), data.size(), level);
}

// Appends `text` scrambled with the text key, as the readers' scrambled wide
// strings: UTF-16 units low byte first, then a 0 unit. Answers false (and
// appends nothing) when a scrambled unit would come out as 0, which would end
// the string early for a reader.
bool AppendScrambledWString(Bytes& out, const std::u16string& text);
// Appends `text` plain: UTF-16 units low byte first, then a 0 unit.
void AppendWString(Bytes& out, const std::u16string& text);

}  // namespace datagen
