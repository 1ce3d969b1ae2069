// Writer of the image font (data file 0, "1000\ga000000.bin"): inside the
// compressed container, u32 reserved, 65536 (u8 width, u8 height) pairs, 65536
// u32 glyph offsets counted from the start of the decoded file, then the glyph
// bitmaps from offset 393220: rows of width / 4 bytes, four 2-bit coverage
// levels a byte, the leftmost pixel in the top bits.
//
// The demo font is rasterised with FreeType from VL Gothic (fonts-vlgothic,
// the face string 150 of the resource library names): 16 pixels high,
// widths rounded up to a multiple of 4 and at most 16.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct ImageFontGlyph {
  char16_t code = 0;
  BYTE width = 0;  // a multiple of 4 in a sound file
  BYTE height = 0;
  std::vector<BYTE> levels;  // width x height coverage levels 0..3, rows top first; missing ones are 0
};

// The decoded file (what the container holds). Glyphs are stored in the
// order given; a code given twice keeps its last glyph.
Bytes BuildImageFontData(const std::vector<ImageFontGlyph>& glyphs);
// The file as stored: the data in the compressed container.
Bytes BuildImageFontFile(const std::vector<ImageFontGlyph>& glyphs);

// The picture of U+3326 as 16 x 16 levels.
ImageFontGlyph PictureGlyph();

// Rasterises `codes` from the font file at `fontPath` (each once, in order);
// U+3000 becomes a blank 16 x 16 cell and U+3326 the built-in picture. False
// with a message in `error` when the font cannot be read or lacks a glyph.
bool RasteriseGlyphs(const std::u16string& codes, const std::string& fontPath, std::vector<ImageFontGlyph>& glyphs,
                     std::string& error);
// The font the demo glyphs come from.
std::string DemoFontPath();
// The characters of the demo font: printable ASCII, Latin-1, U+2026, U+3000,
// U+3326 and every character of every demo message text.
std::u16string DemoImageFontCharacters();
bool WriteImageFont(const std::filesystem::path& path, std::string& error);

}  // namespace datagen
