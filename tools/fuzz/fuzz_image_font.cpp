// The image font (data file 0), as the container holds it: size table,
// offset table, 2-bit glyph rows; texts measured and every character of a
// few drawn into a 32 x 32 target, as the text textures are painted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/TextRasterizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CTextRasterizer text;
  if (!text.LoadImageFontData(data, static_cast<DWORD>(size))) return 0;
  static const WCHAR kText[] = {u'A', u'g', u' ', 0x00E9, 0x2026, 0x3000, 0x3326, 0xFFFF, u'\n', u'x', 0};
  RECT rect{};
  text.MeasureText(kText, &rect, -1, 64, 2);
  std::u16string lines;
  text.WrapText(lines, kText, 24);
  std::vector<DWORD> pixels(32 * 32);
  D3DLOCKED_RECT target{32 * 4, pixels.data()};
  const RECT clip{0, 0, 32, 32};
  const RECT cell{4, 4, 36, 36};
  static const DWORD palette[16] = {0, 0x55FFFFFF, 0xAAFFFFFF, 0xFFFFFFFF};
  for (const WCHAR* c = kText; *c != 0; ++c) {
    text.GetCharWidth(*c);
    text.DrawGlyph(*c, target, clip, cell, D3DFMT_A8R8G8B8, palette);
  }
  return 0;
}
