// What the text tests share: a small image font built by the data set
// builder's writer, loaded into the rasteriser for one test and dropped
// afterwards, and a locked-texture stand-in in plain memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/datagen/ImageFontWriter.h"
#include "ui/TextRasterizer.h"

namespace uitest {

// A glyph of `width` x `height` whose pixel (x, y) has level (x + 2y + seed) % 4.
inline datagen::ImageFontGlyph PatternGlyph(char16_t code, BYTE width, BYTE height, int seed = 0) {
  datagen::ImageFontGlyph g;
  g.code = code;
  g.width = width;
  g.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) g.levels.push_back(static_cast<BYTE>((x + 2 * y + seed) % 4));
  return g;
}

inline int PatternLevel(int x, int y, int seed = 0) {
  return (x + 2 * y + seed) % 4;
}

// A 16 high glyph of one level.
inline datagen::ImageFontGlyph SolidGlyph(char16_t code, BYTE width, int level) {
  datagen::ImageFontGlyph g;
  g.code = code;
  g.width = width;
  g.height = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < width; ++x) g.levels.push_back(static_cast<BYTE>(level));
  return g;
}

// Widths of the fixture font: letters 8, 'M' 12, 'W' 16, space 4; digits
// 8; U+3000 16; 'T' (tall) 16 x 16; 'g' 8 x 20 (taller than a cell); 'Z'
// 24 x 24 (wider and taller than a cell); U+0100, U+0101, U+0102 solid
// blocks 8, 12 and 16 wide of levels 3, 2 and 1.
inline std::vector<datagen::ImageFontGlyph> FixtureGlyphs() {
  std::vector<datagen::ImageFontGlyph> glyphs;
  for (char16_t c = u'a'; c <= u'z'; ++c) glyphs.push_back(PatternGlyph(c, 8, 16, c));
  for (char16_t c = u'A'; c <= u'Y'; ++c) glyphs.push_back(PatternGlyph(c, 8, 16, c));
  for (char16_t c = u'0'; c <= u'9'; ++c) glyphs.push_back(PatternGlyph(c, 8, 16, c));
  glyphs.push_back(PatternGlyph(u'M', 12, 16, 1));
  glyphs.push_back(PatternGlyph(u'W', 16, 16, 2));
  glyphs.push_back(PatternGlyph(u' ', 4, 16));
  glyphs.push_back(PatternGlyph(u'T', 16, 16, 3));
  glyphs.push_back(PatternGlyph(u's', 8, 4, 1));  // a short glyph
  glyphs.push_back(PatternGlyph(u'g', 8, 20, 2));
  glyphs.push_back(PatternGlyph(u'Z', 24, 24, 0));
  glyphs.push_back(PatternGlyph(0x3000, 16, 16));
  glyphs.push_back(PatternGlyph(0x2026, 16, 16));
  glyphs.push_back(SolidGlyph(0x0100, 8, 3));
  glyphs.push_back(SolidGlyph(0x0101, 12, 2));
  glyphs.push_back(SolidGlyph(0x0102, 16, 1));
  return glyphs;
}

// Loads the fixture font into the rasteriser for the test.
class FixtureFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const datagen::Bytes data = datagen::BuildImageFontData(FixtureGlyphs());
    ASSERT_TRUE(rasterizer->LoadImageFontData(data.data(), static_cast<DWORD>(data.size())));
  }
  void TearDown() override { rasterizer->Destroy(); }

  CTextRasterizer* rasterizer = CTextRasterizer::GetInstance();
};

// A texture's locked level in memory: `width` x `height` texels of
// `texelSize` bytes, filled with `fill` bytes.
struct MemoryTexture {
  MemoryTexture(int w, int h, int texelSize, BYTE fill = 0xCD)
      : width(w), height(h), size(texelSize), bytes(static_cast<size_t>(w * h * texelSize), fill) {
    locked.Pitch = w * texelSize;
    locked.pBits = bytes.data();
  }
  DWORD At(int x, int y) const {
    DWORD value = 0;
    std::memcpy(&value, bytes.data() + static_cast<size_t>(y * width + x) * size, static_cast<size_t>(size));
    return value;
  }
  RECT Whole() const { return RECT{0, 0, width, height}; }

  int width, height, size;
  std::vector<BYTE> bytes;
  D3DLOCKED_RECT locked{};
};

}  // namespace uitest
