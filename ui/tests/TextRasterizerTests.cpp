// The text rasteriser: image-font loading and drawing in both texel
// formats, malformed font files, GDI mode (the built-in picture, ABC widths,
// the ANSI path, the font height), and line layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/MMORPGBaseApp.h"
#include "platform/mfc/WinApp.h"
#include "ui/tests/TextTestSupport.h"

namespace text_rasterizer_tests {

namespace {

using uitest::FixtureFontTest;
using uitest::MemoryTexture;
using uitest::PatternGlyph;
using uitest::PatternLevel;

// Level n of the 32-bit white palette: white colour with alpha 0x00, 0x55, 0xAA or 0xFF, except
// level 0, which is zero in every channel.
constexpr DWORD kWhite32[4] = {0x00000000, 0x55FFFFFF, 0xAAFFFFFF, 0xFFFFFFFF};
// The A4R4G4B4 versions of the same four levels: white colour nibbles with alpha nibble 0, 5, A or
// F, and level 0 again all zero.
constexpr WORD kWhite16[4] = {0x0000, 0x5FFF, 0xAFFF, 0xFFFF};

// Both tables come from static getters, so the expected values are checked once, here, against the
// rasteriser's own tables.
TEST(TextRasterizerPaletteTest, PalettesAndPairTable) {
  const DWORD* p32 = CTextRasterizer::GetWhitePalette32();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p32[i], kWhite32[i]);
  const DWORD* pairs = CTextRasterizer::GetWhitePairs16();
  // The pair table holds two 16-bit texels per DWORD, indexed by left << 2 | right, with the left
  // texel in the low word; left 1 and right 3 is index 7, holding 0xFFFF5FFF.
  for (int left = 0; left < 4; ++left)
    for (int right = 0; right < 4; ++right)
      EXPECT_EQ(pairs[left << 2 | right], DWORD(kWhite16[left]) | DWORD(kWhite16[right]) << 16);
}

// --- image-font drawing --------------------------------------------------------------------

struct DrawCase {
  // Used only as the readable test name once it has been sanitised.
  const char* name;
  char16_t code;
  // The clip and the cell are both half-open rectangles in texture texels, as PtInRect reads them.
  RECT clip;
  RECT cell;
};

class ImageFontDrawTest : public FixtureFontTest, public ::testing::WithParamInterface<DrawCase> {};

// Draws into a 40 x 40 texture in both formats; every texel inside cell,
// glyph and clip has the pattern's level, every other texel is untouched.
TEST_P(ImageFontDrawTest, WritesExactlyTheClippedGlyphInBothFormats) {
  // The glyph is measured first, because texels beyond its width or height must stay untouched
  // even inside the cell.
  const DrawCase& c = GetParam();
  const SIZE size = rasterizer->GetCharWidth(c.code);
  // Repeats the seeds FixtureGlyphs gives: 'g' and 'W' use 2, 'M' uses 1, 'Z' uses 0, and other
  // letters use their own code. '!' falls through to its code, but it has no size, so no texel
  // ever reads a level for it.
  const int seed = c.code == u'g' || c.code == u'W' ? 2 : c.code == u'M' ? 1 : c.code == u'Z' ? 0 : c.code;
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}) {
    const bool wide = format == D3DFMT_A8R8G8B8;
    // The texture is filled with 0xCD bytes, so a texel the draw leaves alone reads 0xCDCDCDCD in
    // 32 bits or 0xCDCD in 16 bits.
    MemoryTexture texture(40, 40, wide ? 4 : 2);
    const DWORD untouched = texture.At(0, 0);
    // The 32-bit format is given the palette and the 16-bit format the pair table, each matching
    // that format's texel size.
    rasterizer->DrawGlyph(c.code, texture.locked, c.clip, c.cell, format,
                          wide ? CTextRasterizer::GetWhitePalette32() : CTextRasterizer::GetWhitePairs16());
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const POINT p{x, y};
        const int gx = x - c.cell.left, gy = y - c.cell.top;
        // A texel counts only if it lies in the clip, in the cell and in the glyph. For 'g' (8 x
        // 20) in cell 0..16, rows 16 to 19 lie outside the cell and stay untouched. For 'Z' (24 x
        // 24) in cell 8..24, only 16 of its columns fit.
        const bool inside = PtInRect(&c.clip, p) && PtInRect(&c.cell, p) && gx < size.cx && gy < size.cy;
        DWORD expected = untouched;
        if (inside) {
          // This is the level PatternGlyph stored at the same glyph pixel, so the expected texel
          // comes straight from the pattern.
          const int level = PatternLevel(gx, gy, seed);
          expected = wide ? kWhite32[level] : kWhite16[level];
        }
        // The first mismatch stops the test, rather than flooding the log with up to 1600 failures
        // per format.
        ASSERT_EQ(texture.At(x, y), expected) << c.name << " format " << format << " at " << x << "," << y;
      }
  }
}

// 'W' starts at column 16 and the clip ends at 23, so seven columns are written; in 16 bits the
// last written column is the left half of a texel pair, and its right partner must keep 0xCDCD.
const DrawCase kDrawCases[] = {
    {"whole glyph in its cell", u'A', {0, 0, 40, 40}, {16, 8, 32, 24}},
    {"clip cuts the left and top", u'M', {19, 11, 40, 40}, {16, 8, 32, 24}},
    {"clip cuts the right at an odd column", u'W', {0, 0, 23, 40}, {16, 8, 32, 24}},
    {"glyph taller than its cell", u'g', {0, 0, 40, 40}, {0, 0, 16, 16}},
    {"glyph larger than its cell both ways", u'Z', {0, 0, 40, 40}, {8, 8, 24, 24}},
    {"clip misses the cell", u'A', {0, 0, 8, 8}, {16, 16, 32, 32}},
    {"glyph without a size", u'!', {0, 0, 40, 40}, {0, 0, 16, 16}},
};

// GoogleTest parameter names may hold only letters, digits and underscores, so every other
// character becomes '_'. The cast to unsigned char keeps isalnum defined for negative char values.
INSTANTIATE_TEST_SUITE_P(Cases, ImageFontDrawTest, ::testing::ValuesIn(kDrawCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST_F(FixtureFontTest, SizesOffsetsAndBitsOfLoadedGlyphs) {
  EXPECT_FALSE(rasterizer->IsGdiMode());
  EXPECT_EQ(rasterizer->GetCharWidth(u'W').cx, 16);
  EXPECT_EQ(rasterizer->GetCharWidth(u'M').cx, 12);
  // 's' is the fixture's short glyph, 8 wide but only 4 high.
  EXPECT_EQ(rasterizer->GetCharWidth(u's').cy, 4);
  // '!' is not in the fixture font, so both its sizes are 0 and it has no bits.
  EXPECT_EQ(rasterizer->GetCharWidth(u'!').cx, 0);
  EXPECT_EQ(rasterizer->GetCharWidth(u'!').cy, 0);
  EXPECT_GE(rasterizer->GetGlyphOffset(u'A'), CTextRasterizer::kDataStart);
  EXPECT_EQ(rasterizer->GetGlyphBits(u'!'), nullptr);
  const BYTE* bits = rasterizer->GetGlyphBits(u'A');
  ASSERT_NE(bits, nullptr);
  // First byte: levels of pixels 0..3 of row 0.
  BYTE expected = 0;
  // Four 2-bit levels per byte, pixel 0 in the top two bits. For 'A' (seed 65), row 0 has levels
  // 1, 2, 3, 0, giving 01 10 11 00, which is 0x6C.
  for (int x = 0; x < 4; ++x) expected = BYTE(expected | PatternLevel(x, 0, u'A') << (6 - 2 * x));
  EXPECT_EQ(bits[0], expected);
  // Any other texel format draws nothing.
  MemoryTexture texture(16, 16, 2);
  rasterizer->DrawGlyph(u'A', texture.locked, texture.Whole(), texture.Whole(), D3DFMT_R5G6B5,
                        CTextRasterizer::GetWhitePairs16());
  // The texture was filled with 0xCD bytes, so every byte left at 0xCD shows nothing was written.
  for (BYTE b : texture.bytes) ASSERT_EQ(b, 0xCD);
}

// --- malformed files -----------------------------------------------------------------------

void PutU32(datagen::Bytes& b, size_t at, DWORD value) {
  // Writes value little-endian into the four bytes starting at `at`; the caller must keep at + 3
  // inside the buffer.
  for (int i = 0; i < 4; ++i) b[at + i] = BYTE(value >> (8 * i));
}

struct MalformedCase {
  const char* name;
  // Changes the freshly built two-glyph font data in place; every case edits only what its name
  // describes.
  void (*damage)(datagen::Bytes& data);
  bool loads;        // the data is taken as an image font
  bool glyphUsable;  // 'A' keeps its size
};

// The first case leaves the data intact. The two resize cases show that 393219 bytes is refused
// while 393220 bytes loads, with 'A' unusable. The offset cases write into 'A''s offset entry and
// the size cases into 'A''s size bytes.
const MalformedCase kMalformed[] = {
    {"sound file", [](datagen::Bytes&) {}, true, true},
    {"shorter than the tables", [](datagen::Bytes& d) { d.resize(393219); }, false, false},
    {"empty", [](datagen::Bytes& d) { d.clear(); }, false, false},
    {"offset before the data", [](datagen::Bytes& d) { PutU32(d, 131076 + 'A' * 4, 100); }, true, false},
    {"offset past the end", [](datagen::Bytes& d) { PutU32(d, 131076 + 'A' * 4, DWORD(d.size())); }, true, false},
    {"offset near 4 GiB", [](datagen::Bytes& d) { PutU32(d, 131076 + 'A' * 4, 0xFFFFFFF0u); }, true, false},
    {"bitmap runs past the end", [](datagen::Bytes& d) { d.resize(d.size() - 1); }, true, false},
    {"width not a multiple of 4", [](datagen::Bytes& d) { d[4 + 'A' * 2] = 6; }, true, false},
    {"huge size", [](datagen::Bytes& d) { d[4 + 'A' * 2] = 252, d[4 + 'A' * 2 + 1] = 255; }, true, false},
    {"only the tables", [](datagen::Bytes& d) { d.resize(393220); }, true, false},
};

class MalformedFontTest : public ::testing::TestWithParam<MalformedCase> {
 protected:
  // The rasteriser is a process-wide instance, so each case destroys it to keep the next case from
  // seeing its font.
  void TearDown() override { CTextRasterizer::GetInstance()->Destroy(); }
};

TEST_P(MalformedFontTest, GivesEmptyGlyphsOrNoFontNeverACrash) {
  const MalformedCase& c = GetParam();
  // 'A' is the last glyph of the file, so cutting the end damages it.
  datagen::Bytes data = datagen::BuildImageFontData({PatternGlyph(u'B', 8, 16), PatternGlyph(u'A', 8, 16)});
  c.damage(data);
  CTextRasterizer* r = CTextRasterizer::GetInstance();
  // Empty data is passed as a null pointer with length 0, which the loader must refuse.
  EXPECT_EQ(bool(r->LoadImageFontData(data.empty() ? nullptr : data.data(), DWORD(data.size()))), c.loads);
  const SIZE size = r->GetCharWidth(u'A');
  // A nonzero width is the sign that 'A' survived. When it did not, every size and the bits must
  // read as empty rather than holding partial values.
  EXPECT_EQ(size.cx != 0, c.glyphUsable);
  if (!c.glyphUsable) {
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 0);
    EXPECT_EQ(r->GetGlyphBits(u'A'), nullptr);
  }
  // Drawing and measuring stay safe whatever was loaded.
  MemoryTexture texture(16, 16, 4);
  // The result is not checked; the call must only finish without touching memory outside the 16 x
  // 16 buffer.
  r->DrawGlyph(u'A', texture.locked, texture.Whole(), texture.Whole(), D3DFMT_A8R8G8B8,
               CTextRasterizer::GetWhitePalette32());
  RECT rect;
  r->MeasureText(u"AB", &rect, -1, 0, 0);
  if (c.loads) {
    // A damaged 'A' measures as width 0, so "AB" spans just 'B''s 8 texels. An intact one gives 8
    // + 8 = 16.
    EXPECT_EQ(rect.right, size.cx + r->GetCharWidth(u'B').cx);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedFontTest, ::testing::ValuesIn(kMalformed), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// --- GDI mode ------------------------------------------------------------------------------

// GDI mode with the UI font named by the resource library, for one test.
class GdiModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resource library is expected to carry string 150, the face name that GDI mode reads.
    module = ::LoadLibraryA("QSBenchmark.dll");
    ASSERT_NE(module, nullptr);
    previous = AfxGetResourceHandle();
    // The previous handle is kept so TearDown can restore it, since the resource handle is shared
    // by the whole process.
    AfxSetResourceHandle(module);
    // No image font file: GDI mode with string 150's face.
    ASSERT_TRUE(rasterizer->LoadImageFontFile("/nonexistent/ga000000.bin"));
    ASSERT_TRUE(rasterizer->IsGdiMode());
  }
  void TearDown() override {
    rasterizer->Destroy();
    // Some tests install a wide-font creator that refuses; resetting it keeps later tests on the
    // normal path.
    CTextRasterizer::SetWideFontCreator(nullptr);
    AfxSetResourceHandle(previous);
    if (module) ::FreeLibrary(module);
  }
  // The character drawn into a 16 x 16 texture of `format`.
  MemoryTexture Draw(WCHAR c, D3DFORMAT format) {
    // The texture is filled with 0 rather than 0xCD, so the checks read uninked texels as 0.
    MemoryTexture texture(16, 16, format == D3DFMT_A8R8G8B8 ? 4 : 2, 0);
    // GDI mode is given no palette; its colours come from the rasteriser itself.
    rasterizer->DrawGlyph(c, texture.locked, texture.Whole(), texture.Whole(), format, nullptr);
    return texture;
  }

  CTextRasterizer* rasterizer = CTextRasterizer::GetInstance();
  HMODULE module = nullptr;
  HINSTANCE previous = nullptr;
};

TEST_F(GdiModeTest, WideFontOfTheNamedFaceAndItsWidths) {
  EXPECT_TRUE(rasterizer->IsWideFont());
  // 1200 is the Windows code page identifier for UTF-16 little-endian, which is what a wide font
  // reports.
  EXPECT_EQ(rasterizer->GetCodePage(), 1200);
  LOGFONTA lf{};
  ASSERT_EQ(::GetObjectA(rasterizer->GetFont(), sizeof lf, &lf), int(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, "VL Gothic");
  // -15 is what PointSizeToFontHeight gives for 16 at 96 dots per inch, as
  // FontHeightAndCharacterSets checks.
  EXPECT_EQ(lf.lfHeight, -15);
  EXPECT_EQ(lf.lfWeight, 500);
  EXPECT_EQ(lf.lfPitchAndFamily, FF_MODERN | FIXED_PITCH);
  // Width = extent + the overhangs of negative A and C widths.
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, rasterizer->GetFont());
  for (WCHAR c : {u'A', u'j', u'f', u'W', u'\u3042', u'\u65E5'}) {
    SIZE extent{};
    ABC abc{};
    ASSERT_TRUE(::GetTextExtentPoint32W(dc, &c, 1, &extent));
    ASSERT_TRUE(::GetCharABCWidthsW(dc, c, c, &abc));
    const SIZE size = rasterizer->GetCharWidth(c);
    // Only negative A and C widths add to the width. With an extent of 8, abcA -1 and abcC -2, the
    // width is 8 + 1 + 2 = 11; positive values add nothing.
    EXPECT_EQ(size.cx, extent.cx + (abc.abcA < 0 ? -abc.abcA : 0) + (abc.abcC < 0 ? -abc.abcC : 0)) << int(c);
    EXPECT_EQ(size.cy, extent.cy) << int(c);
    EXPECT_GT(size.cx, 0) << int(c);
    // Every measured character must fit in one 16-texel cell.
    EXPECT_LE(size.cx, 16) << int(c);
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  // 0x3326 is the built-in picture, a fixed 16 x 16 whatever the font measures.
  EXPECT_EQ(rasterizer->GetCharWidth(0x3326).cx, 16);
  EXPECT_EQ(rasterizer->GetCharWidth(0x3326).cy, 16);
  // GDI glyphs have no image-font bits or offsets; they are drawn through GDI.
  EXPECT_EQ(rasterizer->GetGlyphBits(u'A'), nullptr);
  EXPECT_EQ(rasterizer->GetGlyphOffset(u'A'), 0u);
}

TEST_F(GdiModeTest, PictureCharacterTexelForTexelInBothFormats) {
  static const char* const rows[16] = {
      "................", "................", "................", "...-###+##+.....",
      "....-#-...##....", "....-#-...-#-...", "....-#-....+#...", "..-#####-..+#-..",
      "....-#-....+#-..", "....-#-....+#-..", "..-#####-..+#...", "....-#-...-#-...",
      "....-#-...#+-...", "...-###+##+.....", "................", "................",
  };
  const MemoryTexture t32 = Draw(0x3326, D3DFMT_A8R8G8B8);
  const MemoryTexture t16 = Draw(0x3326, D3DFMT_A4R4G4B4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const char c = rows[y][x];
      // '.' and any other character count as level 0.
      const int level = c == '-' ? 1 : c == '+' ? 2 : c == '#' ? 3 : 0;
      const DWORD e32[4] = {0, 0x55FFFFFF, 0xAAFFFFFF, 0xFFFFFFFF};
      // In 16 bits the GDI path uses 0x6FFF and 0xBFFF for the middle levels, unlike the pair
      // table's 0x5FFF and 0xAFFF.
      const DWORD e16[4] = {0, 0x6FFF, 0xBFFF, 0xFFFF};
      ASSERT_EQ(t32.At(x, y), e32[level]) << x << "," << y;
      ASSERT_EQ(t16.At(x, y), e16[level]) << x << "," << y;
    }
  // Clipped: only the part inside the clip is written.
  MemoryTexture clipped(16, 16, 4, 0xCD);
  // Clip columns 8..15 and rows 4..15, drawn into a texture filled with 0xCD bytes.
  const RECT clip{8, 4, 16, 16};
  rasterizer->DrawGlyph(0x3326, clipped.locked, clip, clipped.Whole(), D3DFMT_A8R8G8B8, nullptr);
  // (3, 3) lies outside the clip, so it keeps its fill.
  EXPECT_EQ(clipped.At(3, 3), 0xCDCDCDCDu);
  // A texel inside the clip gets the same value as the unclipped draw.
  EXPECT_EQ(clipped.At(10, 4), t32.At(10, 4));
}

// The texels of a GDI glyph: every inked DIB pixel is opaque white.
TEST_F(GdiModeTest, GlyphsAreOpaqueWhiteOnTransparentAndTheAnsiPathDrawsTheSame) {
  // Each character's 16 x 16 texels are kept so the ANSI path can be compared against them texel
  // for texel.
  std::vector<std::vector<DWORD>> wide;
  const std::u16string chars = u"Ag\u3042\u65E5";
  for (WCHAR c : chars) {
    const MemoryTexture t = Draw(c, D3DFMT_A8R8G8B8);
    const MemoryTexture t16 = Draw(c, D3DFMT_A4R4G4B4);
    int inked = 0;
    std::vector<DWORD> texels;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const DWORD v = t.At(x, y);
        // GDI glyphs have no intermediate levels: a texel is either transparent zero or opaque
        // white.
        ASSERT_TRUE(v == 0 || v == 0xFFFFFFFF) << int(c);
        ASSERT_EQ(t16.At(x, y), v ? 0xFFFFu : 0u);
        inked += v != 0;
        texels.push_back(v);
      }
    // More than four inked texels shows the character produced a real picture, not an empty or
    // near-empty cell.
    EXPECT_GT(inked, 4) << int(c);
    wide.push_back(texels);
  }
  // The ANSI path (the wide font refused): code page 932, the same widths
  // and the same pictures, double-byte characters included.
  std::vector<SIZE> wideSizes;
  for (WCHAR c : chars) wideSizes.push_back(rasterizer->GetCharWidth(c));
  // A creator that returns no font forces CreateUIFont onto its ANSI path.
  CTextRasterizer::SetWideFontCreator([](const LOGFONTW*) -> HFONT { return nullptr; });
  ASSERT_TRUE(rasterizer->CreateUIFont("VL Gothic"));
  EXPECT_FALSE(rasterizer->IsWideFont());
  // Without a test application object, the ANSI code page checked here is the system's.
  EXPECT_EQ(rasterizer->GetCodePage(), int(::GetACP()));
  LOGFONTA lf{};
  ASSERT_EQ(::GetObjectA(rasterizer->GetFont(), sizeof lf, &lf), int(sizeof lf));
  // The character set must agree with the code page, so the double-byte characters convert to the
  // same glyphs.
  EXPECT_EQ(lf.lfCharSet, CTextRasterizer::CodePageToCharset(::GetACP()));
  for (size_t i = 0; i < chars.size(); ++i) {
    const SIZE size = rasterizer->GetCharWidth(chars[i]);
    EXPECT_EQ(size.cx, wideSizes[i].cx) << int(chars[i]);
    EXPECT_EQ(size.cy, wideSizes[i].cy) << int(chars[i]);
    const MemoryTexture t = Draw(chars[i], D3DFMT_A8R8G8B8);
    std::vector<DWORD> texels;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) texels.push_back(t.At(x, y));
    // The same texels prove the ANSI path converts each character to the same glyph the wide path
    // drew.
    EXPECT_EQ(texels, wide[i]) << int(chars[i]);
  }
}

// An application whose localisation record chose `codePage`.
class CodePageApp : public CMMORPGBaseApp {
 public:
  // Only the code page is set; the test relies on the rasteriser reading it from the running
  // application.
  explicit CodePageApp(int codePage) { m_codePage = codePage; }
};

// The ANSI font takes the application's code page (its character set and
// the code page its double-byte characters are read in), not the system's.
TEST_F(GdiModeTest, TheAnsiFontTakesTheApplicationsCodePage) {
  CTextRasterizer::SetWideFontCreator([](const LOGFONTW*) -> HFONT { return nullptr; });
  for (int codePage : {936, 949, 950, 932}) {
    SCOPED_TRACE(codePage);
    // Each iteration builds a new application and a new font, so the expected code page changes on
    // every pass.
    CodePageApp app(codePage);
    ASSERT_TRUE(rasterizer->CreateUIFont("VL Gothic"));
    EXPECT_FALSE(rasterizer->IsWideFont());
    EXPECT_EQ(rasterizer->GetCodePage(), codePage);
    LOGFONTA lf{};
    ASSERT_EQ(::GetObjectA(rasterizer->GetFont(), sizeof lf, &lf), int(sizeof lf));
    // The character set follows the application's code page, for example 949 gives 129.
    EXPECT_EQ(lf.lfCharSet, CTextRasterizer::CodePageToCharset(static_cast<UINT>(codePage)));
  }
}

TEST(GdiFallbackTest, WithoutStringOneFiftyTheLoadFails) {
  // The test program carries no string 150.
  const HINSTANCE previous = AfxGetResourceHandle();
  // A null handle leaves no resources to read string 150 from.
  AfxSetResourceHandle(nullptr);
  CTextRasterizer* r = CTextRasterizer::GetInstance();
  // Unlike a missing font file with string 150, a missing file without it makes the load fail, yet
  // the rasteriser is still left in GDI mode with no usable glyphs.
  EXPECT_FALSE(r->LoadImageFontFile("/nonexistent/ga000000.bin"));
  EXPECT_TRUE(r->IsGdiMode());
  EXPECT_EQ(r->GetCharWidth(u'A').cx, 0);
  r->Destroy();
  AfxSetResourceHandle(previous);
}

TEST(GdiFallbackTest, FontHeightAndCharacterSets) {
  // Three of these calls give -15, so the result is not proportional to the first argument in
  // these cases; only 72 with 12 gives -12.
  EXPECT_EQ(CTextRasterizer::PointSizeToFontHeight(96, 16), -15);
  EXPECT_EQ(CTextRasterizer::PointSizeToFontHeight(120, 16), -15);  // 9 points
  EXPECT_EQ(CTextRasterizer::PointSizeToFontHeight(72, 16), -15);
  EXPECT_EQ(CTextRasterizer::PointSizeToFontHeight(72, 12), -12);
  HDC screen = ::GetDC(nullptr);
  // The expected -15 on the next line assumes the screen reports 96 dots per inch, so that is
  // asserted first.
  EXPECT_EQ(::GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(CTextRasterizer::PointSizeToFontHeight(screen, 16), -15);
  ::ReleaseDC(nullptr, screen);
  // The Windows character sets SHIFTJIS (128), GB2312 (134), HANGUL (129) and CHINESEBIG5 (136).
  // Code page 1252 and 0 both give DEFAULT_CHARSET (1).
  const std::pair<UINT, BYTE> charsets[] = {{932, 128}, {936, 134}, {949, 129}, {950, 136}, {1252, 1}, {0, 1}};
  for (auto [codePage, charset] : charsets) EXPECT_EQ(CTextRasterizer::CodePageToCharset(codePage), charset);
}

TEST(GdiFallbackTest, LongFaceNameIsCutToTheLogFontField) {
  const std::string face(80, 'Q');
  CTextRasterizer* r = CTextRasterizer::GetInstance();
  ASSERT_TRUE(r->CreateUIFont(face.c_str()));  // an unknown face: GDI substitutes one
  LOGFONTA lf{};
  ASSERT_EQ(::GetObjectA(r->GetFont(), sizeof lf, &lf), int(sizeof lf));
  // lfFaceName holds 32 characters including the terminator, so 31 of the 80 remain.
  EXPECT_EQ(std::string(lf.lfFaceName), std::string(31, 'Q'));
  r->Destroy();
}

// --- layout --------------------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  const char16_t* text;
  // 0 in maxWidth, maxLines or pageLines switches that limit off, as the cases with 0 show.
  int maxWidth, lineSpacing, maxLines, pageLines;
  // Lines joined by "\n", including the ellipsis when maxLines cut the text.
  const char16_t* lines;  // GetText
  SIZE extent;
};

// Fixture widths: letters 8, 'M' 12, 'W' 16, space 4, U+2026 16.
const LayoutCase kLayouts[] = {
    {"empty text", u"", 0, 0, 0, 0, u"", {0, 0}},
    {"one line", u"AB", 0, 0, 0, 0, u"AB", {16, 16}},
    {"CR LF", u"A\r\nB", 0, 0, 0, 0, u"A\nB", {8, 32}},
    {"LF", u"A\nB", 0, 0, 0, 0, u"A\nB", {8, 32}},
    {"CR alone", u"A\rB", 0, 0, 0, 0, u"A\nB", {8, 32}},
    {"CR CR LF", u"A\r\r\nB", 0, 0, 0, 0, u"A\n\nB", {8, 48}},
    {"leading line feed keeps a blank line", u"\nB", 0, 0, 0, 0, u"\nB", {8, 32}},
    {"line spacing", u"A\nB\nC", 0, 4, 0, 0, u"A\nB\nC", {8, 60}},
    {"wrap at max width", u"ABCDE", 20, 0, 0, 0, u"AB\nCD\nE", {16, 48}},
    {"exact fit does not wrap", u"ABCDE", 24, 0, 0, 0, u"ABC\nDE", {24, 32}},
    {"max width 0 does not wrap", u"ABCDEFGHIJKLMNOP", 0, 0, 0, 0, u"ABCDEFGHIJKLMNOP", {132, 16}},
    {"mixed widths", u"MW A", 0, 0, 0, 0, u"MW A", {40, 16}},
    {"a full line breaks at its last space", u"AB CD EF", 40, 0, 0, 0, u"AB CD\nEF", {36, 32}},
    {"a word moves to the next line whole", u"AB CDE", 40, 0, 0, 0, u"AB\nCDE", {24, 32}},
    {"a space where the line is full is the break", u"ABCDE FG", 40, 0, 0, 0, u"ABCDE\nFG", {40, 32}},
    {"a word wider than the line breaks inside", u"A BCDEFG", 40, 0, 0, 0, u"A\nBCDEF\nG", {40, 48}},
    {"max lines ends with the ellipsis", u"ABCDEFGHIJKL", 40, 0, 2, 0, u"ABCDE\nFGH\u2026", {40, 32}},
    {"short text within max lines", u"AB\nC", 40, 0, 2, 0, u"AB\nC", {16, 32}},
    {"line break at max lines ends the text", u"A\nB\nC\nD", 100, 0, 2, 0, u"A\nB\u2026", {24, 32}},
    {"CR at max lines ends the text", u"A\rB\rC", 100, 0, 2, 0, u"A\nB\u2026", {24, 32}},
    {"max lines and max width 0", u"A\nBC", 0, 0, 1, 0, u"A\u2026", {24, 16}},
    {"form feed without page lines", u"A\fB", 0, 0, 0, 0, u"AB", {16, 16}},
    {"form feed to the next page", u"A\fB", 0, 0, 0, 3, u"A\n\n\nB", {8, 64}},
    {"form feed on a page boundary", u"A\nB\nC\fD", 0, 0, 0, 3, u"A\nB\nC\nD", {8, 64}},
    {"form feed at the end adds nothing", u"A\f", 0, 0, 0, 3, u"A", {8, 16}},
    {"glyphs without size", u"A!B", 0, 0, 0, 0, u"A!B", {16, 16}},
};

class LayoutTest : public FixtureFontTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, LinesTextAndExtent) {
  const LayoutCase& c = GetParam();
  // Each line adds 16 plus lineSpacing to the height. "A\nB\nC" with spacing 4 is 3 x (16 + 4) =
  // 60. A line wraps only when the next glyph would pass maxWidth: "ABCDE" at 24 keeps "ABC" (24),
  // but at 20 keeps only "AB".
  CReviseLineList list(c.maxWidth, c.lineSpacing, c.maxLines, c.pageLines);
  list.AddText(c.text);
  EXPECT_EQ(list.GetText(), std::u16string(c.lines));
  const SIZE extent = list.GetExtent();
  EXPECT_EQ(extent.cx, c.extent.cx);
  EXPECT_EQ(extent.cy, c.extent.cy);
  // Positions follow the advances within each line.
  for (int i = 0; i < list.GetLineCount(); ++i) {
    // Each word starts where the previous one ended, so x is the running sum of widths, from 0 on
    // every line.
    int x = 0;
    for (const SReviseWord& w : list.GetLine(i).words) {
      EXPECT_EQ(w.x, x);
      x += w.width;
    }
  }
  // MeasureText and WrapText have no line or page limit, so they are compared only in the cases
  // without one.
  if (c.maxLines == 0 && c.pageLines == 0) {
    // The rectangle starts at 1 in every field, so a result of 0 shows that MeasureText wrote it.
    RECT rect{1, 1, 1, 1};
    rasterizer->MeasureText(c.text, &rect, -1, c.maxWidth, c.lineSpacing);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, c.extent.cx);
    EXPECT_EQ(rect.bottom, c.extent.cy);
    // WrapText takes no line spacing, so it is compared only where spacing is 0.
    if (c.lineSpacing == 0) {
      std::u16string wrapped;
      rasterizer->WrapText(wrapped, c.text, c.maxWidth);
      EXPECT_EQ(wrapped, std::u16string(c.lines));
    }
  }
  // WrapTextLines honours maxLines but neither spacing nor pages, so cases with ellipses are
  // included here.
  if (c.lineSpacing == 0 && c.pageLines == 0) {
    std::u16string wrapped;
    rasterizer->WrapTextLines(wrapped, c.text, c.maxWidth, c.maxLines);
    EXPECT_EQ(wrapped, std::u16string(c.lines));
  }
}

// Named the same way as the other two suites, so the case names are valid GoogleTest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutTest, ::testing::ValuesIn(kLayouts), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(TextConversionTest, WholeStringsBothWaysAndRefusals) {
  WCHAR wide[16];
  // On success the converters return the destination buffer they were given; the last argument is
  // the code page.
  ASSERT_EQ(AnsiToWide(wide, "abc", 16, 932), wide);
  EXPECT_EQ(std::u16string(wide), u"abc");
  // Shift-JIS for U+3042.
  ASSERT_EQ(AnsiToWide(wide, "\x82\xA0", 16, 932), wide);
  EXPECT_EQ(std::u16string(wide), u"\u3042");
  char narrow[16];
  ASSERT_EQ(WideToAnsi(narrow, u"\u3042A", 16, 932), narrow);
  EXPECT_STREQ(narrow,
               "\x82\xA0"
               "A");
  // A null destination or source gives nullptr with nothing converted.
  EXPECT_EQ(AnsiToWide(nullptr, "a", 4, 932), nullptr);
  EXPECT_EQ(AnsiToWide(wide, nullptr, 4, 932), nullptr);
  EXPECT_EQ(WideToAnsi(narrow, nullptr, 4, 932), nullptr);
  // Too small a buffer: the conversion fails and the buffer is empty.
  EXPECT_EQ(AnsiToWide(wide, "abcdef", 3, 932), nullptr);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(WideToAnsi(narrow, u"abcdef", 3, 932), nullptr);
  EXPECT_EQ(narrow[0], 0);
}

}  // namespace

}  // namespace text_rasterizer_tests
