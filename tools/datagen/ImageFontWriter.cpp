/*
 * Builds the image font. The data is a fixed table holding a size pair and a glyph offset for
 * every 16-bit code, followed by glyph pixels at two bits each, and the file wraps it in the
 * container. RasteriseGlyphs fills the glyph list from a font file with FreeType and substitutes a
 * hand-drawn glyph and a blank full-width cell for two codes. WriteImageFont runs it over the
 * ASCII, Latin-1 and demo message characters before writing.
 */
#include "tools/datagen/ImageFontWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <set>

#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/ContainerWriter.h"
#include "tools/datagen/MessageTableWriter.h"

namespace datagen {

namespace {

// The data begins with 4 leading bytes, then a width and height byte pair for each code, then a
// u32 offset for each code. Glyph data therefore begins at 4 + 131072 + 262144 = 393220.
constexpr std::size_t kSizeTable = 4;
constexpr std::size_t kOffsetTable = kSizeTable + 65536 * 2;
constexpr std::size_t kGlyphData = kOffsetTable + 65536 * 4;
constexpr int kHeight = 16;
constexpr int kPixelSize = 15;

}  // namespace

Bytes BuildImageFontData(const std::vector<ImageFontGlyph>& glyphs) {
  Bytes out(kGlyphData, 0);
  for (const ImageFontGlyph& g : glyphs) {
    const std::size_t c = g.code;
    out[kSizeTable + c * 2] = g.width;
    out[kSizeTable + c * 2 + 1] = g.height;
    // Codes absent from the list keep size 0 and offset 0. A code listed twice points at its last
    // copy. Offsets count from the start of the data, before the container.
    PutU32(out, kOffsetTable + c * 4, static_cast<DWORD>(out.size()));
    // Pixels pack four to a byte, with the leftmost pixel in the top two bits. A width of 10 takes
    // 3 bytes per row, the last holding two pixels and four zero bits. Levels past the end of the
    // vector are written as 0.
    const int rowBytes = (g.width + 3) / 4;
    for (int y = 0; y < g.height; ++y)
      for (int b = 0; b < rowBytes; ++b) {
        BYTE packed = 0;
        for (int k = 0; k < 4; ++k) {
          const std::size_t x = static_cast<std::size_t>(b * 4 + k);
          const std::size_t i = static_cast<std::size_t>(y) * g.width + x;
          const BYTE level = x < g.width && i < g.levels.size() ? BYTE(g.levels[i] & 3) : 0;
          packed = static_cast<BYTE>(packed | (level << (6 - 2 * k)));
        }
        out.push_back(packed);
      }
  }
  return out;
}

Bytes BuildImageFontFile(const std::vector<ImageFontGlyph>& glyphs) {
  return BuildMwcContainer(BuildImageFontData(glyphs));
}

ImageFontGlyph PictureGlyph() {
  static const char* const rows[16] = {
      "................", "................", "................", "...-###+##+.....",
      "....-#-...##....", "....-#-...-#-...", "....-#-....+#...", "..-#####-..+#-..",
      "....-#-....+#-..", "....-#-....+#-..", "..-#####-..+#...", "....-#-...-#-...",
      "....-#-...#+-...", "...-###+##+.....", "................", "................",
  };
  ImageFontGlyph g;
  g.code = 0x3326;
  g.width = 16;
  g.height = 16;
  for (const char* row : rows)
    for (int x = 0; x < 16; ++x) g.levels.push_back(row[x] == '-' ? 1 : row[x] == '+' ? 2 : row[x] == '#' ? 3 : 0);
  return g;
}

bool RasteriseGlyphs(const std::u16string& codes, const std::string& fontPath, std::vector<ImageFontGlyph>& glyphs,
                     std::string& error) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    error = "FreeType does not start";
    return false;
  }
  FT_Face face = nullptr;
  bool ok = FT_New_Face(library, fontPath.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, kPixelSize) == 0;
  if (!ok) error = "cannot read the font " + fontPath;
  // The baseline sits so that the face's ascent and descent share the 16 rows.
  const int ascent = ok ? static_cast<int>((face->size->metrics.ascender + 63) >> 6) : 0;
  const int descent = ok ? static_cast<int>((-face->size->metrics.descender + 63) >> 6) : 0;
  const int baseline = std::min(kHeight, ascent + std::max(0, (kHeight - ascent - descent) / 2));
  std::set<char16_t> done;
  for (char16_t code : codes) {
    if (!ok) break;
    if (!done.insert(code).second) continue;
    if (code == 0x3326) {
      glyphs.push_back(PictureGlyph());
      continue;
    }
    ImageFontGlyph g;
    g.code = code;
    g.height = kHeight;
    // Code 0x3000 becomes a blank 16-pixel cell without consulting the font.
    if (code == 0x3000) {
      g.width = 16;
      g.levels.assign(16 * 16, 0);
      glyphs.push_back(std::move(g));
      continue;
    }
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // A code the font lacks ends the run with an error. Glyphs made before it stay in the list.
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
      error = std::string("the font has no glyph for ") + hex;
      ok = false;
      break;
    }
    const FT_GlyphSlot slot = face->glyph;
    const int advance = static_cast<int>((slot->advance.x + 63) >> 6);
    // The cell width is the advance rounded up to a multiple of 4 and kept within 4..16. An
    // advance of 7 gives 8, 0 gives 4, and 20 gives 16.
    const int width = std::clamp((advance + 3) / 4 * 4, 4, 16);
    g.width = static_cast<BYTE>(width);
    g.levels.assign(static_cast<std::size_t>(width) * kHeight, 0);
    const FT_Bitmap& bm = slot->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row) {
      // Rows are placed so the bitmap's top lies bitmap_top rows above the baseline. Pixels
      // falling outside the 16-row cell or its width are dropped.
      const int y = baseline - slot->bitmap_top + static_cast<int>(row);
      if (y < 0 || y >= kHeight) continue;
      for (unsigned col = 0; col < bm.width; ++col) {
        const int x = slot->bitmap_left + static_cast<int>(col);
        if (x < 0 || x >= width) continue;
        const int gray = bm.buffer[static_cast<long>(row) * bm.pitch + col];
        // Coverage 0..255 is rounded to the four levels: 42 gives 0, 43 gives 1, 128 gives 2 and
        // 255 gives 3.
        g.levels[static_cast<std::size_t>(y) * width + x] = static_cast<BYTE>((gray * 3 + 127) / 255);
      }
    }
    glyphs.push_back(std::move(g));
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

std::string DemoFontPath() {
  return "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
}

std::u16string DemoImageFontCharacters() {
  std::u16string codes;
  // Printable ASCII and 0xA0..0xFF come first, then three fixed codes, then each new character of
  // the demo messages in first-seen order.
  for (char16_t c = 0x20; c < 0x7F; ++c) codes += c;
  for (char16_t c = 0xA0; c <= 0xFF; ++c) codes += c;
  codes += u"\u2026\u3000\u3326";
  for (const MessageDef& message : DemoMessages())
    for (const MessageSegment& segment : message.segments)
      for (char16_t c : segment.text)
        if (codes.find(c) == std::u16string::npos) codes += c;
  return codes;
}

bool WriteImageFont(const std::filesystem::path& path, std::string& error) {
  std::vector<ImageFontGlyph> glyphs;
  if (!RasteriseGlyphs(DemoImageFontCharacters(), DemoFontPath(), glyphs, error)) return false;
  return WriteBytesFile(path, BuildImageFontFile(glyphs), error);
}

}  // namespace datagen
