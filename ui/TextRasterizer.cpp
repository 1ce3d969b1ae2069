/*
 * Lays out and draws UI text through one process-wide rasteriser. CReviseLineList measures and
 * wraps text: it asks the rasteriser for each character's width, builds lines of positioned
 * characters, and ends with an ellipsis once its limits are reached. The rasteriser either reads
 * an image font (a size table, a table of 65536 offsets and 2-bit glyph bitmaps) or, when that
 * file cannot be used, creates a GDI font and renders one character at a time into a 16 x 16
 * bitmap. DrawGlyph writes a glyph into a locked A8R8G8B8 or A4R4G4B4 texture, limited to a cell
 * and a clip rectangle.
 */
#include "ui/TextRasterizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/MMORPGBaseApp.h"
#include "core/DataFiles.h"
#include "core/MemPackDecodeFile.h"
#include "platform/mfc/String.h"

namespace {

constexpr WCHAR kLineFeed = 0x000A;
constexpr WCHAR kCarriageReturn = 0x000D;
constexpr WCHAR kFormFeed = 0x000C;
constexpr WCHAR kEllipsis = 0x2026;
constexpr WCHAR kSpace = 0x0020;
// PointSizeToFontHeight lowers this size until the height fits under 16 pixels.
constexpr int kUiFontPoints = 16;
constexpr LONG kUiFontWeight = 500;
constexpr UINT kFaceNameString = 150;

// One entry per level of a 2-bit glyph pixel: level 0 is transparent, and each higher level is
// white with more alpha.
constexpr DWORD kWhite32[4] = {0x00000000, 0x55FFFFFF, 0xAAFFFFFF, 0xFFFFFFFF};
constexpr WORD kWhite16[4] = {0x0000, 0x5FFF, 0xAFFF, 0xFFFF};

// Each entry packs two 16-bit texels for one nibble of glyph data. Index bits 3-2 give the first
// pixel's level (low word), and bits 1-0 give the second pixel's level (high word).
constexpr std::array<DWORD, 16> MakePairs() {
  std::array<DWORD, 16> pairs{};
  for (int i = 0; i < 16; ++i) pairs[i] = DWORD(kWhite16[i >> 2]) | (DWORD(kWhite16[i & 3]) << 16);
  return pairs;
}
constexpr std::array<DWORD, 16> kPairs16 = MakePairs();

// The picture of U+3326: "." transparent, "-", "+", "#" levels 1, 2, 3.
constexpr const char* kPictureRows[16] = {
    "................", "................", "................", "...-###+##+.....",
    "....-#-...##....", "....-#-...-#-...", "....-#-....+#...", "..-#####-..+#-..",
    "....-#-....+#-..", "....-#-....+#-..", "..-#####-..+#...", "....-#-...-#-...",
    "....-#-...#+-...", "...-###+##+.....", "................", "................",
};

// Any character other than the three marks counts as transparent.
int PictureLevel(char c) {
  switch (c) {
    case '-':
      return 1;
    case '+':
      return 2;
    case '#':
      return 3;
    default:
      return 0;
  }
}

// The 16 x 16 picture in both texture formats, built once on the first GetPictures call.
struct Pictures {
  DWORD p32[256];
  WORD p16[256];
  Pictures() {
    constexpr DWORD k32[4] = {0, 0x55FFFFFF, 0xAAFFFFFF, 0xFFFFFFFF};
    constexpr WORD k16[4] = {0, 0x6FFF, 0xBFFF, 0xFFFF};
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int level = PictureLevel(kPictureRows[y][x]);
        p32[y * 16 + x] = k32[level];
        p16[y * 16 + x] = k16[level];
      }
  }
};

const Pictures& GetPictures() {
  static const Pictures pictures;
  return pictures;
}

// When set, CreateUIFont calls this in place of CreateFontIndirectW for the wide font.
CTextRasterizer::WideFontCreator g_wideFontCreator = nullptr;

// The rectangle of `glyph` x `size` at the cell's corner, cut to the cell
// and then to `clip`; false when nothing is left.
bool GlyphArea(const RECT& cell, SIZE size, const RECT& clip, RECT& area) {
  const LONG width = std::min<LONG>(cell.right - cell.left, size.cx);
  const LONG height = std::min<LONG>(cell.bottom - cell.top, size.cy);
  if (width <= 0 || height <= 0) return false;
  const RECT glyph{cell.left, cell.top, cell.left + width, cell.top + height};
  return ::IntersectRect(&area, &clip, &glyph) != 0;
}

// The product is taken in ptrdiff_t so a large row times pitch does not overflow int.
BYTE* TexelAddress(const D3DLOCKED_RECT& target, LONG x, LONG y, int texelSize) {
  return static_cast<BYTE*>(target.pBits) + static_cast<ptrdiff_t>(y) * target.Pitch +
         static_cast<ptrdiff_t>(x) * texelSize;
}

}  // namespace

// --- layout ---------------------------------------------------------------------------------

int CReviseLines::GetWidth() const {
  // Each word records its x offset and width, so the line's width is the right edge of its last
  // word.
  if (words.empty()) return 0;
  return words.back().x + words.back().width;
}

CReviseLineList::CReviseLineList(int maxWidth, int lineSpacing, int maxLines, int pageLines)
    : m_maxWidth(maxWidth), m_lineSpacing(lineSpacing), m_maxLines(maxLines), m_pageLines(pageLines) {}

int CReviseLineList::GetLastLineWidth() const {
  return m_lines.empty() ? 0 : m_lines.back().GetWidth();
}

// Once truncated, every later AddChar consumes its character and drops it. The 16-pixel ellipsis
// goes after the last word, on a new line if the list is still empty.
void CReviseLineList::Truncate() {
  m_truncated = TRUE;
  if (m_lines.empty()) m_lines.emplace_back();
  CReviseLines& last = m_lines.back();
  last.words.push_back(SReviseWord{kEllipsis, static_cast<SHORT>(last.GetWidth()), 16});
}

// When HasRoom fails, the list is truncated instead and FALSE tells callers to stop adding lines.
BOOL CReviseLineList::NewLine() {
  if (!HasRoom()) {
    Truncate();
    return FALSE;
  }
  m_lines.emplace_back();
  return TRUE;
}

void CReviseLineList::AddWord(WCHAR c, int width) {
  if (m_lines.empty()) m_lines.emplace_back();
  CReviseLines& last = m_lines.back();
  // Each character starts where the line currently ends, so characters sit side by side without
  // gaps.
  last.words.push_back(SReviseWord{c, static_cast<SHORT>(last.GetWidth()), static_cast<SHORT>(width)});
}

void CReviseLineList::AddChar(const WCHAR*& cursor) {
  // The cursor moves before any check, so a dropped character still consumes its input.
  const WCHAR c = *cursor++;
  if (m_truncated) return;
  // Truncates when no further line is allowed and the line has no room left for the 16-pixel
  // ellipsis.
  if (!HasRoom() && GetLastLineWidth() >= m_maxWidth - 16) {
    Truncate();
    return;
  }
  // A line break needs a line to end: a text that starts with one keeps its
  // blank first line.
  auto lineBreak = [this] {
    if (m_lines.empty()) m_lines.emplace_back();
    return NewLine();
  };
  switch (c) {
    case kLineFeed:
      lineBreak();
      return;
    case kCarriageReturn:
      // CR followed by LF makes one break, but only when the break succeeded.
      if (lineBreak() && *cursor == kLineFeed) ++cursor;
      return;
    case kFormFeed: {
      // A form feed that ends the text, or any form feed with no page length set, is ignored.
      if (*cursor == 0 || m_pageLines <= 0) return;
      if (m_lines.empty()) m_lines.emplace_back();
      const int p = m_pageLines;
      // Adds lines until the text resumes at a page start. For example, with GetLineCount 3 and 10
      // lines a page, (10 - 3) % 10 + 1 = 8 new lines; with 10 lines, (10 - 0) % 10 + 1 = 11.
      const int count = ((p - GetLineCount() % p) % p) + 1;
      for (int i = 0; i < count; ++i)
        if (!NewLine()) return;
      return;
    }
    default:
      break;
  }
  // Widths come from the singleton rasteriser, so it must have a font loaded; otherwise every
  // width is 0 and nothing wraps.
  const int w = CTextRasterizer::GetInstance()->GetCharWidth(c).cx;
  // A maximum width of 0 or less never wraps.
  if (m_maxWidth > 0 && !m_lines.empty() && GetLastLineWidth() + w > m_maxWidth) {
    // A space where the line is full is the break itself.
    if (c == kSpace) {
      NewLine();
      return;
    }
    // Text with spaces breaks between words: the word being written moves
    // to the next line with the character, and the space before it is
    // dropped. A word without a space before it on the line (text without
    // spaces, or one word wider than the line) breaks where it is full.
    std::vector<SReviseWord>& words = m_lines.back().words;
    size_t space = words.size();
    while (space > 0 && words[space - 1].code != kSpace) --space;
    // A space at position 0 does not count as a break point. For example, with width 70 and
    // 16-pixel characters, the line "ab c" (64) plus "d" overflows: the space is at index 2, so
    // "c" is carried, the line becomes "ab", and the next line is "cd".
    if (space > 1 && HasRoom()) {
      const std::vector<SReviseWord> carried(words.begin() + static_cast<std::ptrdiff_t>(space), words.end());
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(space - 1), words.end());
      NewLine();
      for (const SReviseWord& word : carried) AddWord(word.code, word.width);
      // The carried word plus this character may still overflow the new line, and then it breaks
      // once more.
      if (GetLastLineWidth() + w > m_maxWidth && !NewLine()) return;
    } else if (!NewLine()) {
      return;
    }
  }
  AddWord(c, w);
}

void CReviseLineList::AddText(const WCHAR* text) {
  if (text == nullptr) return;
  while (*text != 0) AddChar(text);
}

// Every line counts as 16 pixels tall plus the line spacing.
SIZE CReviseLineList::GetExtent() const {
  SIZE size{0, 0};
  for (const CReviseLines& line : m_lines) size.cx = std::max<LONG>(size.cx, line.GetWidth());
  size.cy = static_cast<LONG>(m_lines.size()) * (16 + m_lineSpacing);
  return size;
}

// Lines are joined with line feeds, and an ellipsis added by truncation is part of the text.
std::u16string CReviseLineList::GetText() const {
  std::u16string text;
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (i != 0) text += kLineFeed;
    for (const SReviseWord& word : m_lines[i].words) text += word.code;
  }
  return text;
}

// --- rasteriser -----------------------------------------------------------------------------

CTextRasterizer* CTextRasterizer::GetInstance() {
  // A function-local static, so its destructor runs Destroy at process exit.
  static CTextRasterizer instance;
  return &instance;
}

CTextRasterizer::~CTextRasterizer() {
  Destroy();
}

void CTextRasterizer::SetWideFontCreator(WideFontCreator creator) {
  g_wideFontCreator = creator;
}

const DWORD* CTextRasterizer::GetWhitePalette32() {
  return kWhite32;
}

const DWORD* CTextRasterizer::GetWhitePairs16() {
  return kPairs16.data();
}

const DWORD* CTextRasterizer::GetPicture32() {
  return GetPictures().p32;
}

const WORD* CTextRasterizer::GetPicture16() {
  return GetPictures().p16;
}

BOOL CTextRasterizer::LoadImageFont() {
  std::string path;
  // Returns FALSE without trying the GDI fallback when the data file's path cannot be found.
  if (!GetDataFilePath(0, path)) return FALSE;
  return LoadImageFontFile(path.c_str());
}

BOOL CTextRasterizer::LoadImageFontFile(LPCSTR path) {
  CMemPackDecodeFile file;
  // A file that does not decode, or is too short to hold the tables, is
  // treated as missing: the UI falls back to GDI.
  if (file.Open(path) && LoadImageFontData(file.GetBlock(), file.GetBlockSize())) return TRUE;
  return CreateFallbackFont();
}

BOOL CTextRasterizer::LoadImageFontData(const BYTE* data, DWORD size) {
  if (data == nullptr || size < kDataStart) return FALSE;
  // The old font and tables are released before the new ones are read, and the rasteriser switches
  // to image-font mode.
  Destroy();
  m_gdiMode = FALSE;
  // Two entries per code unit: width, then height.
  m_sizes.assign(data + kSizeTableOffset, data + kOffsetTableOffset);
  m_offsets.resize(65536);
  for (size_t i = 0; i < 65536; ++i) {
    const BYTE* p = data + kOffsetTableOffset + i * 4;
    // Offsets are little-endian and measured from the start of the data, so glyph bytes sit at
    // offset - kDataStart in m_glyphData.
    m_offsets[i] = DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
  }
  m_dataStart = kDataStart;
  m_glyphData.assign(data + kDataStart, data + size);
  // A glyph whose bitmap does not lie inside the data, or whose width is
  // not a whole number of bytes, measures and draws 0 x 0.
  for (size_t c = 0; c < 65536; ++c)
    if (!IsGlyphUsable(static_cast<WCHAR>(c))) {
      m_sizes[c * 2] = 0;
      m_sizes[c * 2 + 1] = 0;
    }
  return TRUE;
}

// For example, width 16 and height 16 mean 4 bytes a row and 64 bytes in all; the glyph is usable
// when offset - m_dataStart + 64 fits in the glyph data.
bool CTextRasterizer::IsGlyphUsable(WCHAR c) const {
  if (m_sizes.empty()) return false;
  const DWORD width = m_sizes[size_t(c) * 2], height = m_sizes[size_t(c) * 2 + 1];
  if (width == 0 || height == 0) return true;  // an empty glyph needs no bitmap
  if (width % 4 != 0) return false;
  const DWORD offset = m_offsets[c];
  if (offset < m_dataStart) return false;
  // Taken in 64 bits so start plus the bitmap size cannot wrap.
  const uint64_t start = offset - m_dataStart;
  return start + uint64_t(height) * (width / 4) <= m_glyphData.size();
}

BOOL CTextRasterizer::CreateFallbackFont() {
  m_gdiMode = TRUE;
  CString face;
  // The face comes from a string resource. When it cannot be loaded, FALSE is returned with GDI
  // mode already set.
  if (!face.LoadString(kFaceNameString)) return FALSE;
  return CreateUIFont(face);
}

LONG CTextRasterizer::PointSizeToFontHeight(int dpi, int points) {
  // At 96 dpi and 16 points: 16 gives -21, 15 gives -20, 14 gives -19, 13 gives -17, 12 gives -16,
  // and 11 gives -15, the first height inside the range.
  if (dpi <= 0) dpi = 96;
  for (int p = points; p > 0; --p) {
    const LONG height = -::MulDiv(p, dpi, 72);
    if (height > -16 && height < 16) return height;
  }
  // Reached only when points is 0 or less.
  return -15;
}

LONG CTextRasterizer::PointSizeToFontHeight(HDC dc, int points) {
  return PointSizeToFontHeight(::GetDeviceCaps(dc, LOGPIXELSY), points);
}

BYTE CTextRasterizer::CodePageToCharset(UINT codePage) {
  switch (codePage) {
    case 932:
      return SHIFTJIS_CHARSET;
    case 936:
      return GB2312_CHARSET;
    case 949:
      return HANGUL_CHARSET;
    case 950:
      return CHINESEBIG5_CHARSET;
    default:
      return DEFAULT_CHARSET;
  }
}

BOOL CTextRasterizer::CreateUIFont(LPCSTR faceName) {
  if (faceName == nullptr) return FALSE;
  HDC screen = ::GetDC(nullptr);
  const LONG height = PointSizeToFontHeight(screen, kUiFontPoints);
  if (screen) ::ReleaseDC(nullptr, screen);

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Only platform id 2 tries the wide font. Any other platform, or a failed wide create, falls
  // through to the ANSI font below.
  if (::GetVersionExA(&version) && version.dwPlatformId == 2) {
    m_font.DeleteObject();
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = kUiFontWeight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FF_MODERN | FIXED_PITCH;
    // The face name is bounded by the LOGFONT's field: 31 characters and a
    // terminator.
    const int n = ::MultiByteToWideChar(CP_THREAD_ACP, 0, faceName, -1, lf.lfFaceName, LF_FACESIZE);
    // A name too long for the field fails the first conversion. It is converted again into a
    // larger buffer and its first 31 characters are kept.
    if (n <= 0) {
      WCHAR wide[256];
      const int m = ::MultiByteToWideChar(CP_THREAD_ACP, 0, faceName, -1, wide, 256);
      if (m > 0) std::memcpy(lf.lfFaceName, wide, sizeof(WCHAR) * (LF_FACESIZE - 1));
    }
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    HFONT font = g_wideFontCreator ? g_wideFontCreator(&lf) : ::CreateFontIndirectW(&lf);
    if (font != nullptr) {
      m_font.Attach(font);
      // Code page 1200 together with m_wideFont makes every later measure and draw use the W
      // calls.
      m_codePage = 1200;
      m_wideFont = TRUE;
      return TRUE;
    }
  }
  m_font.DeleteObject();
  // The application's code page, which its localisation record chose; the
  // system's without an application.
  CWinApp* app = AfxGetApp();
  const UINT codePage = app && app->IsKindOf(RUNTIME_CLASS(CMMORPGBaseApp))
                            ? static_cast<UINT>(static_cast<CMMORPGBaseApp*>(app)->GetCodePage())
                            : ::GetACP();
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = kUiFontWeight;
  lf.lfCharSet = CodePageToCharset(codePage);
  lf.lfPitchAndFamily = FF_MODERN | FIXED_PITCH;
  // Longer face names are cut to 31 characters.
  std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  if (!m_font.CreateFontIndirect(&lf)) return FALSE;
  m_codePage = static_cast<int>(codePage);
  m_wideFont = FALSE;
  return TRUE;
}

void CTextRasterizer::Destroy() {
  m_font.DeleteObject();
  m_wideFont = FALSE;
  m_codePage = 0;
  m_gdiMode = FALSE;
  m_sizes.clear();
  m_offsets.clear();
  m_glyphData.clear();
  m_dataStart = 0;
}

// Returns 0 when conversion fails, otherwise 1 or 2 bytes.
int CTextRasterizer::ToAnsi(WCHAR c, char bytes[2]) const {
  char buffer[8] = {};
  const int n = ::WideCharToMultiByte(CP_THREAD_ACP, 0, &c, 1, buffer, sizeof buffer, nullptr, nullptr);
  if (n <= 0) return 0;
  bytes[0] = buffer[0];
  bytes[1] = buffer[1];
  // The font's code page decides whether the first byte leads a pair.
  return ::IsDBCSLeadByteEx(static_cast<UINT>(m_codePage), static_cast<BYTE>(buffer[0])) && n >= 2 ? 2 : 1;
}

BOOL CTextRasterizer::GetAbc(HDC dc, WCHAR c, ABC& abc) const {
  abc = ABC{0, 0, 0};
  if (m_wideFont) return ::GetCharABCWidthsW(dc, c, c, &abc);
  char bytes[2];
  const int n = ToAnsi(c, bytes);
  if (n == 0) return FALSE;
  // A two-byte character is passed as lead << 8 | trail, which is the form GetCharABCWidthsA takes
  // for double-byte codes.
  const UINT code = n == 2 ? (UINT(BYTE(bytes[0])) << 8) | BYTE(bytes[1]) : BYTE(bytes[0]);
  return ::GetCharABCWidthsA(dc, code, code, &abc);
}

SIZE CTextRasterizer::GetCharWidth(WCHAR c) const {
  // In image-font mode, sizes come straight from the table; glyphs that failed the check at load
  // measure 0 x 0.
  if (!m_gdiMode) {
    if (m_sizes.empty()) return SIZE{0, 0};
    return SIZE{m_sizes[size_t(c) * 2], m_sizes[size_t(c) * 2 + 1]};
  }
  if (c == kPictureChar) return SIZE{16, 16};
  SIZE size{0, 0};
  if (m_font.GetSafeHandle() == nullptr) return size;
  HDC dc = ::GetDC(nullptr);
  if (dc == nullptr) return size;
  const int mapMode = ::SetMapMode(dc, MM_TEXT);
  HGDIOBJ previous = ::SelectObject(dc, m_font);
  SIZE extent{0, 0};
  BOOL measured = FALSE;
  if (m_wideFont) {
    measured = ::GetTextExtentPoint32W(dc, &c, 1, &extent);
  } else {
    char bytes[2];
    const int n = ToAnsi(c, bytes);
    measured = n > 0 && ::GetTextExtentPoint32A(dc, bytes, n, &extent);
  }
  ABC abc{};
  if (measured && GetAbc(dc, c, abc)) {
    // Negative overhangs widen the box. For example, an extent of 10 with A = -2 and C = -1 gives
    // 13.
    size.cx = extent.cx + (abc.abcA < 0 ? -abc.abcA : 0) + (abc.abcC < 0 ? -abc.abcC : 0);
    size.cy = extent.cy;
  }
  // The map mode and font are restored so the screen DC is returned unchanged.
  if (mapMode) ::SetMapMode(dc, mapMode);
  if (previous) ::SelectObject(dc, previous);
  ::ReleaseDC(nullptr, dc);
  return size;
}

DWORD CTextRasterizer::GetGlyphOffset(WCHAR c) const {
  if (m_gdiMode || m_offsets.empty()) return 0;
  return m_offsets[c];
}

const BYTE* CTextRasterizer::GetGlyphBits(WCHAR c) const {
  if (m_gdiMode || m_offsets.empty()) return nullptr;
  const SIZE size = GetCharWidth(c);
  if (size.cx == 0 || size.cy == 0) return nullptr;
  // Empty glyphs return null before this point, and non-empty ones passed IsGlyphUsable at load,
  // so the pointer lies inside the glyph data.
  return m_glyphData.data() + (m_offsets[c] - m_dataStart);
}

void CTextRasterizer::DrawGlyph(WCHAR c, const D3DLOCKED_RECT& target, const RECT& clip, const RECT& cell,
                                D3DFORMAT format, const DWORD* palette) const {
  if (target.pBits == nullptr) return;
  if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_A4R4G4B4) return;
  RECT area;
  // Nothing is drawn when the glyph or cell is empty or the clip misses it.
  if (!GlyphArea(cell, GetCharWidth(c), clip, area)) return;
  if (m_gdiMode) {
    RenderGlyph(c, target, area, cell, format);
    return;
  }
  const BYTE* bits = GetGlyphBits(c);
  // The palette needs 4 level entries for A8R8G8B8 and 16 pair entries for A4R4G4B4, as
  // GetWhitePalette32 and GetWhitePairs16 provide.
  if (bits == nullptr || palette == nullptr) return;
  // Four 2-bit pixels per byte, which is why widths must be a multiple of 4.
  const int rowBytes = GetCharWidth(c).cx / 4;
  // Only the pixels inside the area are expanded: a glyph may be far larger
  // than its cell.
  for (LONG y = area.top; y < area.bottom; ++y) {
    const BYTE* row = bits + static_cast<size_t>(y - cell.top) * rowBytes;
    if (format == D3DFMT_A8R8G8B8) {
      BYTE* out = TexelAddress(target, area.left, y, 4);
      for (LONG x = area.left; x < area.right; ++x, out += 4) {
        const LONG px = x - cell.left;
        // Pixel 0 is bits 7-6 of its byte. For example, px 5 is byte 1 with shift 6 - 2 = 4, so
        // bits 5-4.
        const int level = (row[px >> 2] >> (6 - 2 * (px & 3))) & 3;
        std::memcpy(out, &palette[level], 4);
      }
    } else {
      BYTE* out = TexelAddress(target, area.left, y, 2);
      LONG x = area.left;
      while (x < area.right) {
        const LONG px = x - cell.left;
        // For example, px 5 reads byte 1 with (5 >> 1) & 1 = 0, so shift 4, the high nibble
        // holding px 4 and 5.
        const int nibble = (row[px >> 2] >> (4 - 4 * ((px >> 1) & 1))) & 0xF;
        const DWORD pair = palette[nibble];
        // A pair is written whole only from an even pixel with both pixels inside the area. An odd
        // start, or a last single pixel, writes just its half of the pair.
        if ((px & 1) == 0 && x + 1 < area.right) {
          // Both pixels of the nibble at once.
          std::memcpy(out, &pair, 4);
          out += 4;
          x += 2;
        } else {
          const WORD texel = (px & 1) == 0 ? WORD(pair & 0xFFFF) : WORD(pair >> 16);
          std::memcpy(out, &texel, 2);
          out += 2;
          x += 1;
        }
      }
    }
  }
}

void CTextRasterizer::RenderGlyph(WCHAR c, const D3DLOCKED_RECT& target, const RECT& area, const RECT& cell,
                                  D3DFORMAT format) const {
  const int texelSize = format == D3DFMT_A8R8G8B8 ? 4 : 2;
  const LONG width = area.right - area.left;
  // GlyphArea capped the area at 16 x 16 here, so the source index stays inside the 256-entry
  // picture.
  if (c == kPictureChar) {
    for (LONG y = area.top; y < area.bottom; ++y) {
      const size_t source = static_cast<size_t>(y - cell.top) * 16 + static_cast<size_t>(area.left - cell.left);
      const void* from = format == D3DFMT_A8R8G8B8 ? static_cast<const void*>(GetPicture32() + source)
                                                   : static_cast<const void*>(GetPicture16() + source);
      std::memcpy(TexelAddress(target, area.left, y, texelSize), from, static_cast<size_t>(width) * texelSize);
    }
    return;
  }
  if (m_font.GetSafeHandle() == nullptr) return;
  HDC dc = ::CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 16;
  // A negative height makes the bitmap top-down: rows run downward at 32 bytes each.
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP dib = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (dib == nullptr || pixels == nullptr) {
    if (dib) ::DeleteObject(dib);
    ::DeleteDC(dc);
    return;
  }
  HGDIOBJ oldFont = ::SelectObject(dc, m_font);
  HGDIOBJ oldBitmap = ::SelectObject(dc, dib);
  const int mapMode = ::SetMapMode(dc, MM_TEXT);
  const int backMode = ::SetBkMode(dc, OPAQUE);
  const COLORREF textColour = ::SetTextColor(dc, 0xFFFFFF);
  const COLORREF backColour = ::SetBkColor(dc, 0x000000);
  const UINT align = ::SetTextAlign(dc, TA_LEFT);
  // 16 rows of 32 bytes.
  std::memset(pixels, 0, 512);

  ABC abc{};
  GetAbc(dc, c, abc);
  // Drawing starts at -A so a negative left overhang is not cut off.
  const int x = abc.abcA < 0 ? -abc.abcA : 0;
  if (m_wideFont) {
    ::TextOutW(dc, x, 0, &c, 1);
  } else {
    char bytes[2];
    const int n = ToAnsi(c, bytes);
    if (n > 0) ::TextOutA(dc, x, 0, bytes, n);
  }

  const BYTE* dibBytes = static_cast<const BYTE*>(pixels);
  for (LONG y = area.top; y < area.bottom; ++y) {
    const LONG sy = y - cell.top;
    if (sy >= 16) break;
    BYTE* out = TexelAddress(target, area.left, y, texelSize);
    for (LONG tx = area.left; tx < area.right; ++tx, out += texelSize) {
      const LONG sx = tx - cell.left;
      WORD pixel = 0;
      if (sx < 16) std::memcpy(&pixel, dibBytes + sy * 32 + sx * 2, 2);
      if (texelSize == 4) {
        // Any lit pixel becomes fully opaque white, so GDI glyphs have no partial levels.
        const DWORD texel = pixel != 0 ? 0xFFFFFFFF : 0;
        std::memcpy(out, &texel, 4);
      } else {
        const WORD texel = pixel != 0 ? 0xFFFF : 0;
        std::memcpy(out, &texel, 2);
      }
    }
  }

  ::SetTextAlign(dc, align);
  ::SetBkColor(dc, backColour);
  ::SetTextColor(dc, textColour);
  ::SetBkMode(dc, backMode);
  if (mapMode) ::SetMapMode(dc, mapMode);
  ::SelectObject(dc, oldBitmap);
  ::SelectObject(dc, oldFont);
  ::DeleteObject(dib);
  ::DeleteDC(dc);
}

// The third parameter is unused. The result is the laid-out extent with its top-left corner at 0,
// 0.
void CTextRasterizer::MeasureText(const WCHAR* text, RECT* rect, int, int maxWidth, int lineSpacing) const {
  if (rect == nullptr) return;
  CReviseLineList list(maxWidth, lineSpacing);
  list.AddText(text);
  const SIZE size = list.GetExtent();
  *rect = RECT{0, 0, size.cx, size.cy};
}

// Wraps the text with no extra line spacing and returns it with line feeds at the breaks.
void CTextRasterizer::WrapTextLines(std::u16string& out, const WCHAR* text, int maxWidth, int maxLines) const {
  CReviseLineList list(maxWidth, 0, maxLines);
  list.AddText(text);
  out = list.GetText();
}

void CTextRasterizer::WrapText(std::u16string& out, const WCHAR* text, int maxWidth) const {
  WrapTextLines(out, text, maxWidth, 0);
}

// Returns null with an empty buffer when an argument is bad or conversion fails, including when
// the buffer is too short.
WCHAR* AnsiToWide(WCHAR* buffer, const char* text, int bufferLength, UINT codePage) {
  if (buffer == nullptr || text == nullptr || bufferLength <= 0) return nullptr;
  buffer[0] = 0;
  if (::MultiByteToWideChar(codePage, 0, text, -1, buffer, bufferLength) == 0) {
    buffer[0] = 0;
    return nullptr;
  }
  return buffer;
}

char* WideToAnsi(char* buffer, const WCHAR* text, int bufferLength, UINT codePage) {
  if (buffer == nullptr || text == nullptr || bufferLength <= 0) return nullptr;
  buffer[0] = 0;
  if (::WideCharToMultiByte(codePage, 0, text, -1, buffer, bufferLength, nullptr, nullptr) == 0) {
    buffer[0] = 0;
    return nullptr;
  }
  return buffer;
}
