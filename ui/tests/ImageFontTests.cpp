// The image-font text primitive: layout, the draw calls per page with shadow
// and outline, the vertices, the rebuild after a device reset, and the
// pixels of shadowed and outlined text on the stand-in device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/DrawPrimitiveLink.h"
#include "ui/ImageFont.h"
#include "ui/tests/TextDeviceSupport.h"

namespace image_font_tests {

namespace {

using uitest::PatternLevel;
using uitest::TextDeviceTest;

class ImageFontTest : public TextDeviceTest {
 protected:
  void SetUp() override {
    TextDeviceTest::SetUp();
    if (shared == nullptr) return;
    link.SetRect(RECT{0, 0, 64, 64});
  }
  void TearDown() override {
    if (shared != nullptr) link.RemoveAll(0);
    TextDeviceTest::TearDown();
  }
  // Fills the cache's cells with characters without glyphs, from page 0 on.
  void FillCells(int count) {
    for (int i = 0; i < count; ++i) cache->AcquireGlyph(WCHAR(0x4E00 + i));
  }
  void Draw(CImageFont& font) {
    link.Insert(&font, 0);
    cache->Flush();
    link.UpdateAll(0);
    shared->recorder->ClearCalls();
    link.Draw();
  }

  CDrawPrimitiveLink link;
};

struct LayoutCase {
  const char* name;
  const char16_t* text;
  SIZE glyphSize;
  int spacing;
  int fill;  // cells taken before the text ('A' among them when > 0)
  std::vector<RECT> glyphs;
  SIZE size;
};

const LayoutCase kLayouts[] = {
    {"one line", u"AB", {16, 16}, 0, 0, {{0, 0, 8, 16}, {8, 0, 16, 16}}, {16, 16}},
    {"spacing -1 on one line", u"AB", {16, 16}, -1, 0, {{0, 0, 8, 16}, {8, 0, 16, 16}}, {16, 16}},
    {"spacing -1 over a line feed", u"A\nB", {16, 16}, -1, 0, {{0, 0, 8, 16}, {0, 16, 8, 32}}, {8, 32}},
    {"spacing 4", u"A\nB", {16, 16}, 4, 0, {{0, 0, 8, 16}, {0, 20, 8, 36}}, {8, 40}},
    {"CR LF counts once", u"A\r\nB", {16, 16}, 0, 0, {{0, 0, 8, 16}, {0, 16, 8, 32}}, {8, 32}},
    {"CR alone", u"A\rB", {16, 16}, 0, 0, {{0, 0, 8, 16}, {0, 16, 8, 32}}, {8, 32}},
    {"only line feeds", u"\n\n\n", {16, 16}, 0, 0, {}, {0, 48}},
    {"trailing line feed", u"M\n", {16, 16}, 0, 0, {{0, 0, 12, 16}}, {12, 16}},
    {"half-width glyphs", u"AM", {8, 24}, 0, 0, {{0, 0, 4, 24}, {4, 0, 10, 24}}, {10, 24}},
    {"double glyphs", u"W", {32, 32}, 2, 0, {{0, 0, 32, 32}}, {32, 34}},
    {"failed acquires leave gaps", u"BAB", {16, 16}, 0, 2048, {{8, 0, 16, 16}}, {24, 16}},
    {"nothing acquired", u"BB", {16, 16}, 0, 2048, {}, {16, 0}},
};

class ImageFontLayoutTest : public ImageFontTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ImageFontLayoutTest, GlyphRectanglesAndTheTextsRectangle) {
  const LayoutCase& c = GetParam();
  if (c.fill > 0) {
    cache->AcquireGlyph(u'A');
    FillCells(c.fill - 1);
  }
  CImageFont font;
  if (c.glyphSize.cx == 16 && c.glyphSize.cy == 16)
    font.SetText(c.text, 5, 7, 0xFF112233, c.spacing);
  else
    font.SetText(c.text, 5, 7, c.glyphSize, 0xFF112233, c.spacing);
  ASSERT_EQ(font.GetGlyphCount(), int(c.glyphs.size()));
  for (int i = 0; i < font.GetGlyphCount(); ++i) {
    const SImageFontGlyph* g = font.GetGlyph(i);
    EXPECT_TRUE(EqualRect(&g->rect, &c.glyphs[size_t(i)])) << i;
    for (D3DCOLOR colour : g->colors) EXPECT_EQ(colour, 0xFF112233u);
  }
  EXPECT_EQ(font.GetGlyph(font.GetGlyphCount()), nullptr);
  const RECT expected{5, 7, 5 + c.size.cx, 7 + c.size.cy};
  EXPECT_TRUE(EqualRect(&font.GetRect(), &expected));
  EXPECT_EQ(font.TestFlags(DPF_SCALED), c.glyphSize.cx != 16 || c.glyphSize.cy != 16);
  EXPECT_TRUE(font.IsDirty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageFontLayoutTest, ::testing::ValuesIn(kLayouts), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST_F(ImageFontTest, LongTextsStopAt2048GlyphsAndTheRectangleIsSixteenBit) {
  const std::u16string text(2100, u'A');
  CImageFont font;
  font.SetText(text.c_str(), 30000, 0, 0xFFFFFFFF, 0);
  EXPECT_EQ(font.GetGlyphCount(), 2048);
  EXPECT_EQ(cache->GetPage(0)->GetElement(0)->refCount, 2048);
  EXPECT_EQ(font.GetRect().left, 30000);
  EXPECT_EQ(font.GetRect().right, LONG(SHORT(30000 + 2100 * 8)));
  // A new text gives the old references back.
  font.SetText(u"B", 0);
  EXPECT_EQ(cache->GetPage(0)->GetElement(0)->refCount, 0);
  EXPECT_EQ(font.GetRect().left, 30000);  // the corner is kept
}

// A message may be any length, and a caller may place it anywhere: a line of
// 252-pixel glyphs longer than int, or thousands of line breaks of tall
// glyphs, measure in 32 bits that wrap, the text's corner is added to its
// extent the same way, and the rectangle keeps the low 16 bits of each edge.
TEST_F(ImageFontTest, TextsBeyondIntKeepTheLow16BitsOfTheirExtent) {
  std::vector<datagen::ImageFontGlyph> glyphs = uitest::FixtureGlyphs();
  glyphs.push_back(uitest::PatternGlyph(0x0103, 252, 1));
  const datagen::Bytes data = datagen::BuildImageFontData(glyphs);
  ASSERT_TRUE(rasterizer->LoadImageFontData(data.data(), static_cast<DWORD>(data.size())));
  const std::uint32_t widest = (0x7FFFFFFFu / 252) * 252;  // the last pen before the extent passes int
  const std::u16string wide(static_cast<std::size_t>(widest / 252 + 80000), char16_t{0x0103});
  const auto low16 = [](std::uint64_t edge) { return LONG(SHORT(static_cast<std::uint32_t>(edge))); };
  const auto breaks = [](int count) { return std::u16string(static_cast<std::size_t>(count), u'\n') + u"A"; };
  constexpr LONG kTall = 1 << 20;
  struct Case {
    const char* what;
    std::u16string text;
    int x, y;
    SIZE glyphSize;
    int glyphs;
    RECT last;  // the last glyph's rectangle
    RECT rect;
  };
  // The wide line's pen ends past the wrap, below zero: its one line adds
  // no height to the extent.
  const Case cases[] = {
      {"a line wider than int at x = 5", wide, 5, 7, SIZE{16, 16}, 2048, RECT{2047 * 252, 0, 2048 * 252, 16},
       RECT{5, 7, low16(5ull + widest), 7}},
      {"the same line at x = 200, past the top of int", wide, 200, 7, SIZE{16, 16}, 2048,
       RECT{2047 * 252, 0, 2048 * 252, 16}, RECT{200, 7, low16(200ull + widest), 7}},
      // The pen goes down past the top of int at the 2048th break.
      {"3000 breaks of 2^20-pixel lines", breaks(3000), 5, 7, SIZE{16, kTall}, 1,
       RECT{0, LONG(std::uint32_t(3000) * std::uint32_t(kTall)), 8, LONG(std::uint32_t(3001) * std::uint32_t(kTall))},
       RECT{5, 7, 5 + 8, low16(7ull + 3001ull * kTall)}},
      // 2048 lines measure just short of int; the corner takes them past it.
      {"2047 breaks of lines a pixel shorter, at y = 5000", breaks(2047), 5, 5000, SIZE{16, kTall - 1}, 1,
       RECT{0, 2047 * (kTall - 1), 8, 2048 * (kTall - 1)},
       RECT{5, 5000, 5 + 8, low16(5000ull + 2048ull * (kTall - 1))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImageFont font;
    font.SetText(c.text.c_str(), c.x, c.y, c.glyphSize, 0xFFFFFFFF, 0);
    ASSERT_EQ(font.GetGlyphCount(), c.glyphs);
    const RECT& last = font.GetGlyph(c.glyphs - 1)->rect;
    EXPECT_EQ(last.left, c.last.left);
    EXPECT_EQ(last.top, c.last.top);
    EXPECT_EQ(last.right, c.last.right);
    EXPECT_EQ(last.bottom, c.last.bottom);
    EXPECT_EQ(font.GetRect().left, c.rect.left);
    EXPECT_EQ(font.GetRect().top, c.rect.top);
    EXPECT_EQ(font.GetRect().right, c.rect.right);
    EXPECT_EQ(font.GetRect().bottom, c.rect.bottom);
  }
}

TEST_F(ImageFontTest, SettersKeepColoursAndOnlyMove) {
  CImageFont font;
  EXPECT_EQ(font.GetColor(), CImageFont::kDefaultTextColor);
  EXPECT_EQ(font.GetEffectColor(), CImageFont::kDefaultEffectColor);
  font.SetShadowText(u"AB", 1, 2, 0xFF00FF00, 0x80000000, 0);
  EXPECT_EQ(font.GetTextFlags(), CImageFont::kFlagShadow);
  EXPECT_EQ(font.GetEffectColor(), 0x80000000u);
  font.SetOutlineText(u"AB", 1, 2, SIZE{16, 16}, 0xFF00FF00, 0x80FF0000, 0);
  EXPECT_EQ(font.GetTextFlags(), CImageFont::kFlagOutline);
  font.SetColors(1, 2, 3, 4);
  EXPECT_EQ(font.GetGlyph(1)->colors[3], 4u);
  EXPECT_EQ(font.GetColor(), 0xFF00FF00u);
  font.SetAlpha(0x7F);
  EXPECT_EQ(font.GetGlyph(0)->colors[0], 0x7F000001u);
  font.SetRect(RECT{10, 20, 11, 21});
  EXPECT_EQ(font.GetRect().left, 10);
  EXPECT_EQ(font.GetRect().right, 26);
  font.SetRect(30, 40, 1, 1);
  font.SetSize(1, 1);
  const RECT moved{30, 40, 46, 56};
  EXPECT_TRUE(EqualRect(&font.GetRect(), &moved));
  // The text setter without position keeps the corner and the colour.
  font.SetText(u"A", 0);
  EXPECT_EQ(font.GetTextFlags(), 0);
  EXPECT_EQ(font.GetGlyph(0)->colors[0], 0xFF00FF00u);
  EXPECT_EQ(font.GetRect().left, 30);
}

struct DrawCallCase {
  const char* name;
  WORD flags;
  int fill;
  std::vector<std::string> draws;
};

const DrawCallCase kDrawCalls[] = {
    {"text", 0, 0, {"DrawPrimitive(4, 0, 4)"}},
    {"shadow", CImageFont::kFlagShadow, 0, {"DrawPrimitive(4, 0, 4)", "DrawPrimitive(4, 12, 4)"}},
    {"outline", CImageFont::kFlagOutline, 0, {"DrawPrimitive(4, 0, 32)", "DrawPrimitive(4, 96, 4)"}},
    {"outline over two pages",
     CImageFont::kFlagOutline,
     1023,
     {"DrawPrimitive(4, 0, 16)", "DrawPrimitive(4, 0, 16)", "DrawPrimitive(4, 48, 2)", "DrawPrimitive(4, 48, 2)"}},
};

class ImageFontDrawCallTest : public ImageFontTest, public ::testing::WithParamInterface<DrawCallCase> {};

TEST_P(ImageFontDrawCallTest, OneDrawPerPassAndPageWithTheEffectFirst) {
  const DrawCallCase& c = GetParam();
  FillCells(c.fill);
  CImageFont font;
  if (c.flags == CImageFont::kFlagShadow)
    font.SetShadowText(u"AB", 8, 8, 0xFFFFFFFF, 0xFF000000, 0);
  else if (c.flags == CImageFont::kFlagOutline)
    font.SetOutlineText(u"AB", 8, 8, 0xFFFFFFFF, 0xFF000000, 0);
  else
    font.SetText(u"AB", 8, 8, 0xFFFFFFFF, 0);
  Draw(font);
  EXPECT_TRUE(font.TestFlags(DPF_DRAWN));
  EXPECT_EQ(shared->recorder->CallsOf("DrawPrimitive"), c.draws);
  // Every draw has a cache texture bound; stage 0 is unbound at the end.
  const std::vector<std::string> textures = shared->recorder->CallsOf("SetTexture");
  ASSERT_FALSE(textures.empty());
  EXPECT_EQ(textures.back(), "SetTexture(0, null)");
  EXPECT_EQ(std::count(textures.begin(), textures.end(), "SetTexture(0, ptr)"), long(c.draws.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageFontDrawCallTest, ::testing::ValuesIn(kDrawCalls), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST_F(ImageFontTest, VerticesOfAQuadAndTheRebuildAfterADeviceReset) {
  CImageFont font;
  font.SetText(u"M", 4, 6, 0xFF102030, 0);
  link.SetRect(RECT{10, 20, 64, 64});  // the text lands at (14, 26) on the screen
  link.Insert(&font, 0);
  font.BuildVertices(0);
  EXPECT_FALSE(font.IsDirty());
  const CImageFont::SPageBatch& batch = font.GetBatch(0);
  ASSERT_TRUE(batch.buffer.IsCreated());
  EXPECT_EQ(batch.textTriangles, 2);
  EXPECT_EQ(batch.effectTriangles, 0);
  void* data = nullptr;
  ASSERT_EQ(batch.buffer.buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  float uv[4];
  cache->GetGlyphUV(0, 0, uv);
  struct V {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
  };
  const V expected[6] = {{14, 26, 1, 1, 0xFF102030, uv[0], uv[1]}, {14, 42, 1, 1, 0xFF102030, uv[0], uv[3]},
                         {26, 26, 1, 1, 0xFF102030, uv[2], uv[1]}, {14, 42, 1, 1, 0xFF102030, uv[0], uv[3]},
                         {26, 26, 1, 1, 0xFF102030, uv[2], uv[1]}, {26, 42, 1, 1, 0xFF102030, uv[2], uv[3]}};
  const V* written = static_cast<const V*>(data);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(written[i].x, expected[i].x) << i;
    EXPECT_EQ(written[i].y, expected[i].y) << i;
    EXPECT_EQ(written[i].z, 1.0f);
    EXPECT_EQ(written[i].rhw, 1.0f);
    EXPECT_EQ(written[i].colour, expected[i].colour) << i;
    EXPECT_EQ(written[i].u, expected[i].u) << i;
    EXPECT_EQ(written[i].v, expected[i].v) << i;
  }
  batch.buffer.buffer->Unlock();
  // A device reset drops the buffers; the next build makes them again.
  link.ReleaseBuffers();
  EXPECT_FALSE(font.GetBatch(0).buffer.IsCreated());
  font.BuildVertices(0);
  EXPECT_TRUE(font.GetBatch(0).buffer.IsCreated());
  EXPECT_EQ(font.GetBatch(0).textTriangles, 2);
  // Without a link nothing is drawn.
  link.Remove(&font, 0);
  EXPECT_FALSE(font.Render(RECT{0, 0, 64, 64}, RECT{0, 0, 64, 64}));
}

// --- pixels --------------------------------------------------------------------------------

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// The expected screen: every quad of the text composited on black as the
// fixed-function pipeline does it (texture white with the glyph's coverage
// as alpha, modulated by the vertex colour, alpha test at 16/255, blending
// with source alpha), sampling a model of the cache page built from the font
// file's glyphs: linear filtering for the effect, point for the text.
class Composite {
 public:
  Composite() : m_screen(64 * 64) {}

  // Coverage 0..1 of the page texel (x, y): the glyph in the cell, 0
  // elsewhere.
  void AddGlyph(int cell, WCHAR c) { m_cells.emplace_back(cell, c); }

  double Alpha(int x, int y) const {
    x = std::clamp(x, 0, 511);
    y = std::clamp(y, 0, 511);
    const int cell = (y / 16) * 32 + x / 16;
    for (auto [used, c] : m_cells) {
      if (used != cell) continue;
      const SIZE size = CTextRasterizer::GetInstance()->GetCharWidth(c);
      const int gx = x % 16, gy = y % 16;
      if (gx >= size.cx || gy >= size.cy) return 0;
      const BYTE* bits = CTextRasterizer::GetInstance()->GetGlyphBits(c);
      return ((bits[gy * (size.cx / 4) + gx / 4] >> (6 - 2 * (gx % 4))) & 3) / 3.0;
    }
    return 0;
  }
  double Sample(double u, double v, bool linear) const {
    const double tx = u * 512, ty = v * 512;
    if (!linear) return Alpha(int(std::floor(tx)), int(std::floor(ty)));
    const double fx = tx - 0.5, fy = ty - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    return (Alpha(x0, y0) * (1 - ax) + Alpha(x0 + 1, y0) * ax) * (1 - ay) +
           (Alpha(x0, y0 + 1) * (1 - ax) + Alpha(x0 + 1, y0 + 1) * ax) * ay;
  }
  void Quad(RECT r, const float uv[4], D3DCOLOR colour, bool linear) {
    const double va = (colour >> 24) / 255.0;
    const Rgb c{((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0};
    for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, 64); ++y)
      for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, 64); ++x) {
        // Pixel centres lie on whole screen coordinates in Direct3D 9.
        const double s = (x - r.left) / double(r.right - r.left);
        const double t = (y - r.top) / double(r.bottom - r.top);
        const double a = va * Sample(uv[0] + s * (uv[2] - uv[0]), uv[1] + t * (uv[3] - uv[1]), linear);
        if (a < 16.0 / 255.0) continue;
        Rgb& d = m_screen[size_t(y * 64 + x)];
        d.r = c.r * a + d.r * (1 - a);
        d.g = c.g * a + d.g * (1 - a);
        d.b = c.b * a + d.b * (1 - a);
      }
  }
  DWORD At(int x, int y) const {
    const Rgb& p = m_screen[size_t(y * 64 + x)];
    return DWORD(std::lround(p.r * 255)) << 16 | DWORD(std::lround(p.g * 255)) << 8 | DWORD(std::lround(p.b * 255));
  }

 private:
  std::vector<std::pair<int, WCHAR>> m_cells;
  std::vector<Rgb> m_screen;
};

std::vector<DWORD> ReadBack(CDX3DDevice* device) {
  IDirect3DDevice9* d = device->GetD3DDevice();
  std::vector<DWORD> pixels(64 * 64);
  IDirect3DSurface9* back = nullptr;
  if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return pixels;
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  if (SUCCEEDED(
          d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
      SUCCEEDED(d->GetRenderTargetData(back, copy))) {
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      for (int y = 0; y < 64; ++y)
        std::memcpy(&pixels[size_t(y * 64)], static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch, 64 * 4);
      copy->UnlockRect();
    }
  }
  if (copy) copy->Release();
  back->Release();
  return pixels;
}

::testing::AssertionResult Near(DWORD actual, DWORD expected, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance)
      return ::testing::AssertionFailure() << "rgb " << ((actual >> 16) & 0xFF) << "," << ((actual >> 8) & 0xFF) << ","
                                           << (actual & 0xFF) << " is not near " << ((expected >> 16) & 0xFF) << ","
                                           << ((expected >> 8) & 0xFF) << "," << (expected & 0xFF);
  }
  return ::testing::AssertionSuccess();
}

TEST_F(ImageFontTest, ShadowedAndOutlinedTextMatchTheCompositeOfTheFontsGlyphs) {
  CImageFont shadowed, outlined;
  // Solid glyphs: the linear filtering of the effect pass gives their level
  // wherever it samples inside them.
  shadowed.SetShadowText(u"\u0100\u0101", 4, 4, 0xFF00FF00, 0xFFFF0000, 0);
  outlined.SetOutlineText(u"\u0102", 30, 36, 0xFFFFFF00, 0xC00000FF, 0);
  link.Insert(&shadowed, 0);
  link.Insert(&outlined, 0);
  cache->Flush();
  link.UpdateAll(0);
  // The whole back buffer, whatever viewport an earlier draw left.
  shared->device->ResetViewport();
  shared->device->GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  link.Draw();
  const std::vector<DWORD> pixels = ReadBack(shared->device);

  Composite expected;
  expected.AddGlyph(0, 0x0100);
  expected.AddGlyph(1, 0x0101);
  expected.AddGlyph(2, 0x0102);
  // The model of the page is what the flush drew.
  for (int x = 0; x < 48; ++x)
    for (int y = 0; y < 16; ++y) {
      const int level = int(std::lround(expected.Alpha(x, y) * 3));
      const DWORD white = cache->GetPage(0)->GetFormat() == D3DFMT_A8R8G8B8
                              ? CTextRasterizer::GetWhitePalette32()[level]
                              : CTextRasterizer::GetWhitePairs16()[level << 2] & 0xFFFF;
      ASSERT_EQ(Texel(0, x, y), white) << x << "," << y;
    }
  auto quads = [&](CImageFont& font, bool effect) {
    for (int i = 0; i < font.GetGlyphCount(); ++i) {
      const SImageFontGlyph* g = font.GetGlyph(i);
      float uv[4];
      cache->GetGlyphUV(g->page, g->cell, uv);
      RECT r = g->rect;
      OffsetRect(&r, font.GetRect().left, font.GetRect().top);
      if (!effect) {
        expected.Quad(r, uv, g->colors[0], false);
      } else if (font.GetTextFlags() & CImageFont::kFlagOutline) {
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            RECT moved = r;
            OffsetRect(&moved, dx, dy);
            expected.Quad(moved, uv, font.GetEffectColor(), true);
          }
      } else {
        RECT moved = r;
        OffsetRect(&moved, 1, 1);
        expected.Quad(moved, uv, font.GetEffectColor(), true);
      }
    }
  };
  quads(shadowed, true);
  quads(shadowed, false);
  quads(outlined, true);
  quads(outlined, false);
  int inked = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      EXPECT_TRUE(Near(pixels[size_t(y * 64 + x)], expected.At(x, y), 8)) << x << "," << y;
      inked += expected.At(x, y) != 0;
    }
  EXPECT_GT(inked, 200);
}

}  // namespace

}  // namespace image_font_tests
