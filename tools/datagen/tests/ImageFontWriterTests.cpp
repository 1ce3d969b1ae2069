/*
 * Checks that glyphs turn into the binary image font and that the demo font rasterises.
 * BuildImageFontData writes a table of width and height bytes at 4 + code * 2 and a table of
 * little-endian offsets at 131076 + code * 4, one entry per 16-bit code. Packed rows follow from
 * 393220, two bits per pixel, in glyph order. RasteriseGlyphs fills 16-pixel-high glyphs from a
 * font file, or fails with a message in its error string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/datagen/ImageFontWriter.h"
#include "tools/datagen/MessageTableWriter.h"

namespace {

using datagen::ImageFontGlyph;

// Reads a little-endian 32-bit value at `at`, the form the offset table uses.
DWORD U32(const datagen::Bytes& b, std::size_t at) {
  return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

TEST(ImageFontWriterTest, TablesAndPackedRowsOfTwoGlyphs) {
  ImageFontGlyph a{u'A', 8, 2, {0, 1, 2, 3, 3, 2, 1, 0, 3, 0, 0, 0, 0, 0, 0, 1}};
  ImageFontGlyph b{0x4E00, 4, 1, {1, 1, 1, 1}};
  const datagen::Bytes data = datagen::BuildImageFontData({a, b});
  // Tables plus A's 16 pixels (4 bytes) and the other glyph's 4 pixels (1 byte).
  ASSERT_EQ(data.size(), 393220u + 4u + 1u);
  EXPECT_EQ(data[4 + 'A' * 2], 8);
  EXPECT_EQ(data[4 + 'A' * 2 + 1], 2);
  EXPECT_EQ(data[4 + 0x4E00 * 2], 4);
  EXPECT_EQ(U32(data, 131076 + 'A' * 4), 393220u);
  // The second glyph's rows start right after A's 4 bytes.
  EXPECT_EQ(U32(data, 131076 + 0x4E00 * 4), 393224u);
  // Leftmost pixel in the top bits.
  const std::vector<BYTE> bits(data.begin() + 393220, data.end());
  // A's levels 0,1,2,3 pack to 00 01 10 11 = 0x1B and 3,2,1,0 to 0xE4; the last glyph's 1,1,1,1 is
  // 0x55.
  EXPECT_EQ(bits, (std::vector<BYTE>{0x1B, 0xE4, 0xC0, 0x01, 0x55}));
}

TEST(ImageFontWriterTest, DemoFontHasAGlyphForEveryDemoMessageCharacter) {
  std::vector<ImageFontGlyph> glyphs;
  std::string error;
  ASSERT_TRUE(datagen::RasteriseGlyphs(datagen::DemoImageFontCharacters(), datagen::DemoFontPath(), glyphs, error))
      << error;
  // One flag per 16-bit code, so any char16_t indexes it directly.
  std::vector<bool> has(65536, false);
  for (const ImageFontGlyph& g : glyphs) {
    EXPECT_EQ(g.height, 16) << int(g.code);
    // At two bits a pixel, four pixels fill a byte, so each row packs into whole bytes.
    EXPECT_EQ(g.width % 4, 0) << int(g.code);
    EXPECT_LE(g.width, 16) << int(g.code);
    EXPECT_GT(g.width, 0) << int(g.code);
    has[g.code] = true;
  }
  for (const datagen::MessageDef& m : datagen::DemoMessages())
    for (const datagen::MessageSegment& s : m.segments)
      for (char16_t c : s.text) EXPECT_TRUE(has[c]) << "message " << m.id << " character " << int(c);
  // These codes must be present even though no message needs them.
  for (char16_t c : {u'~', u'\u00FF', u'\u2026', u'\u3000', u'\u3326'}) EXPECT_TRUE(has[c]) << int(c);
  // Placeholders print digits.
  for (char16_t c = u'0'; c <= u'9'; ++c) EXPECT_TRUE(has[c]);
  // The ideographic space is blank and full width; the picture is the built-in one.
  for (const ImageFontGlyph& g : glyphs) {
    if (g.code == 0x3000) {
      EXPECT_EQ(g.width, 16);
      for (BYTE level : g.levels) EXPECT_EQ(level, 0);
    }
    if (g.code == 0x3326) {
      EXPECT_EQ(g.levels, datagen::PictureGlyph().levels);
    }
    // More than ten inked pixels show the face was really drawn, not left blank.
    if (g.code == u'W') {
      int inked = 0;
      for (BYTE level : g.levels) inked += level != 0;
      EXPECT_GT(inked, 10);
    }
  }
}

TEST(ImageFontWriterTest, UnreadableFontOrMissingGlyphFails) {
  std::vector<ImageFontGlyph> glyphs;
  std::string error;
  EXPECT_FALSE(datagen::RasteriseGlyphs(u"A", "/nonexistent/font.ttf", glyphs, error));
  EXPECT_NE(error.find("font"), std::string::npos);
  error.clear();
  // A private-use character the face does not have.
  EXPECT_FALSE(datagen::RasteriseGlyphs(u"\uE123", datagen::DemoFontPath(), glyphs, error));
  // A missing glyph is reported by its code point in U+ form.
  EXPECT_NE(error.find("U+E123"), std::string::npos) << error;
}

}  // namespace
