// The UI's text on the CPU: drawing 1024 new glyphs of the image font into a
// 512 x 512 A4R4G4B4 page (the glyph cache's flush without its lock) against
// a plain copy of the same texel bytes; laying out a 2048-character text;
// and one glyph drawn through the stand-in's TextOutW into a 16 x 16 DIB
// section against FreeType rendering it directly.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "tools/datagen/ImageFontWriter.h"
#include "ui/TextRasterizer.h"

namespace {

// The demo font's glyphs repeated under 1024 code units, loaded once.
const std::vector<WCHAR>& LoadBenchFont() {
  static std::vector<WCHAR> codes = [] {
    std::vector<datagen::ImageFontGlyph> glyphs;
    std::string error;
    datagen::RasteriseGlyphs(datagen::DemoImageFontCharacters(), datagen::DemoFontPath(), glyphs, error);
    std::vector<datagen::ImageFontGlyph> many;
    std::vector<WCHAR> out;
    for (int i = 0; i < 1024 && !glyphs.empty(); ++i) {
      datagen::ImageFontGlyph g = glyphs[size_t(i) % glyphs.size()];
      g.code = char16_t(0x4E00 + i);
      out.push_back(g.code);
      many.push_back(std::move(g));
    }
    const datagen::Bytes data = datagen::BuildImageFontData(many);
    CTextRasterizer::GetInstance()->LoadImageFontData(data.data(), DWORD(data.size()));
    return out;
  }();
  return codes;
}

void BM_DrawGlyphs1024(benchmark::State& state) {
  const std::vector<WCHAR>& codes = LoadBenchFont();
  std::vector<BYTE> page(512 * 512 * 2);
  D3DLOCKED_RECT locked{512 * 2, page.data()};
  const RECT whole{0, 0, 512, 512};
  CTextRasterizer* r = CTextRasterizer::GetInstance();
  for (auto _ : state) {
    for (size_t i = 0; i < codes.size(); ++i) {
      const LONG x = LONG(i % 32) * 16, y = LONG(i / 32) * 16;
      const RECT cell{x, y, x + 16, y + 16};
      for (LONG row = y; row < y + 16; ++row) std::memset(page.data() + row * 1024 + x * 2, 0, 32);
      r->DrawGlyph(codes[i], locked, whole, cell, D3DFMT_A4R4G4B4, CTextRasterizer::GetWhitePairs16());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(codes.size()));
}
BENCHMARK(BM_DrawGlyphs1024);

void BM_PlainCopyOfTheSameTexels(benchmark::State& state) {
  std::vector<BYTE> source(512 * 512 * 2, 0x5A), page(512 * 512 * 2);
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) {
      const int x = (i % 32) * 16, y = (i / 32) * 16;
      for (int row = y; row < y + 16; ++row)
        std::memcpy(page.data() + row * 1024 + x * 2, source.data() + row * 1024 + x * 2, 32);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_PlainCopyOfTheSameTexels);

void BM_Layout2048Characters(benchmark::State& state) {
  const std::vector<WCHAR>& codes = LoadBenchFont();
  std::u16string text;
  for (int i = 0; i < 2048; ++i) text += (i % 64 == 63) ? u'\n' : codes[size_t(i) % codes.size()];
  for (auto _ : state) {
    CReviseLineList list(240, 2);
    list.AddText(text.c_str());
    benchmark::DoNotOptimize(list.GetExtent());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_Layout2048Characters);

void BM_GlyphThroughTextOutW(benchmark::State& state) {
  LOGFONTW lf{};
  lf.lfHeight = -15;
  const char16_t face[] = u"VL Gothic";
  std::memcpy(lf.lfFaceName, face, sizeof face);
  HFONT font = ::CreateFontIndirectW(&lf);
  HDC dc = ::CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::SelectObject(dc, dib);
  ::SelectObject(dc, font);
  ::SetBkMode(dc, OPAQUE);
  const WCHAR c = 0x65E5;
  for (auto _ : state) {
    ::TextOutW(dc, 0, 0, &c, 1);
    benchmark::ClobberMemory();
  }
  ::DeleteDC(dc);
  ::DeleteObject(dib);
  ::DeleteObject(font);
}
BENCHMARK(BM_GlyphThroughTextOutW);

void BM_GlyphThroughFreeType(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, datagen::DemoFontPath().c_str(), 0, &face) != 0) {
    state.SkipWithError("no font");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 15);
  for (auto _ : state) {
    FT_Load_Char(face, 0x65E5, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_GlyphThroughFreeType);

}  // namespace
