// CTextRasterizer: the UI's one meeting point with a font. It answers the
// pixel size of every UTF-16 character, draws single characters into locked
// glyph-cache textures, and lays texts out into lines.
//
// It works in one of two modes, chosen once by LoadImageFont:
// - image-font mode: sizes and 2-bit coverage bitmaps come from the image
//   font file (data file 0), read whole and checked glyph by glyph;
// - GDI mode, when that file cannot be read: glyphs are drawn by GDI with the
//   UI font named by string 150 of the resource library, one character at a
//   time into a 16 x 16 DIB section, without anti-aliasing.
//
// The layout classes place characters by the rasteriser's widths: a line is
// 16 pixels high plus the line spacing; lines wrap at a maximum width and a
// list can be limited to a number of lines, which then ends with U+2026.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/mfc/Gdi.h"
#include "platform/win32/Win32.h"

// One placed character: its code, x position within its line and advance.
struct SReviseWord {
  WCHAR code = 0;
  SHORT x = 0;
  SHORT width = 0;
};

// One line of placed characters.
class CReviseLines {
 public:
  std::vector<SReviseWord> words;
  // x + width of the last word; 0 for an empty line.
  int GetWidth() const;
};

// A text laid out into lines.
class CReviseLineList {
 public:
  CReviseLineList(int maxWidth, int lineSpacing, int maxLines = 0, int pageLines = 0);

  // Lays out the character at `cursor` and advances the cursor by one; the
  // character after it is looked at for CR LF pairs and a final form feed.
  void AddChar(const WCHAR*& cursor);
  // Every character up to the terminating zero.
  void AddText(const WCHAR* text);
  // Appends `c` with advance `width` to the last line (starting the first
  // line of an empty list).
  void AddWord(WCHAR c, int width);

  int GetLastLineWidth() const;
  // Width = the widest line, height = lines x (16 + line spacing).
  SIZE GetExtent() const;
  // The characters of every line, a line feed after every line but the last.
  std::u16string GetText() const;
  int GetLineCount() const { return static_cast<int>(m_lines.size()); }
  const CReviseLines& GetLine(int index) const { return m_lines[static_cast<size_t>(index)]; }
  BOOL IsTruncated() const { return m_truncated; }

 private:
  BOOL HasRoom() const { return m_maxLines <= 0 || GetLineCount() < m_maxLines; }
  // Starts a new line; a list without room for it ends with the ellipsis
  // instead (FALSE then).
  BOOL NewLine();
  void Truncate();

  std::vector<CReviseLines> m_lines;
  BOOL m_truncated = FALSE;
  int m_maxWidth = 0;
  int m_lineSpacing = 0;
  int m_maxLines = 0;
  int m_pageLines = 0;
};

class CTextRasterizer {
 public:
  // Image-font file layout (after the container is decoded).
  static constexpr DWORD kSizeTableOffset = 4;
  static constexpr DWORD kOffsetTableOffset = kSizeTableOffset + 65536 * 2;
  static constexpr DWORD kDataStart = kOffsetTableOffset + 65536 * 4;  // 393220
  // The character drawn from the built-in picture in GDI mode.
  static constexpr WCHAR kPictureChar = 0x3326;
  static constexpr int kCellSize = 16;

  static CTextRasterizer* GetInstance();

  CTextRasterizer() = default;
  ~CTextRasterizer();
  CTextRasterizer(const CTextRasterizer&) = delete;
  CTextRasterizer& operator=(const CTextRasterizer&) = delete;

  // Reads data file 0; when it cannot be read or decoded, switches to GDI
  // mode with the fallback font. FALSE when neither works.
  BOOL LoadImageFont();
  // The same from an image-font file at `path`.
  BOOL LoadImageFontFile(LPCSTR path);
  // Image-font mode from a decoded file in memory; FALSE (nothing changed)
  // when it is shorter than the tables.
  BOOL LoadImageFontData(const BYTE* data, DWORD size);
  // GDI mode with the face named by string 150 of the current resource
  // module; FALSE when the string is missing or no font can be made.
  BOOL CreateFallbackFont();
  // GDI mode's font: a wide font on the NT family, else (or when that
  // fails) an ANSI font of the application's code page.
  BOOL CreateUIFont(LPCSTR faceName);
  // Deletes the GDI font and frees the glyph data; back to an empty
  // image-font mode.
  void Destroy();

  BOOL IsGdiMode() const { return m_gdiMode; }
  BOOL IsWideFont() const { return m_wideFont; }
  int GetCodePage() const { return m_codePage; }
  HFONT GetFont() const { return m_font; }

  // Width and height of the character's glyph (the width is the pen
  // advance of all layout); 0 x 0 for a character without a usable glyph.
  SIZE GetCharWidth(WCHAR c) const;
  // Image-font mode: the offset-table entry and the bitmap of the
  // character (0 and null in GDI mode or for a glyph without a bitmap).
  DWORD GetGlyphOffset(WCHAR c) const;
  const BYTE* GetGlyphBits(WCHAR c) const;

  // Draws the character with its top-left corner at the cell's top-left
  // corner into a locked texture of format 21 (A8R8G8B8, palette of 4
  // texels) or 26 (A4R4G4B4, table of 16 texel pairs). Only the part of the
  // glyph inside both the cell and `clip` is written.
  void DrawGlyph(WCHAR c, const D3DLOCKED_RECT& target, const RECT& clip, const RECT& cell, D3DFORMAT format,
                 const DWORD* palette) const;

  // Lays the text out and answers (0, 0, width, height) in `rect`.
  void MeasureText(const WCHAR* text, RECT* rect, int length, int maxWidth, int lineSpacing) const;
  // The text laid out with a line feed at every line end.
  void WrapTextLines(std::u16string& out, const WCHAR* text, int maxWidth, int maxLines) const;
  void WrapText(std::u16string& out, const WCHAR* text, int maxWidth) const;

  // The white palettes: coverage level 0..3 as A8R8G8B8, and the A4R4G4B4
  // pair table (index = left level << 2 | right level; left texel in the
  // low 16 bits).
  static const DWORD* GetWhitePalette32();
  static const DWORD* GetWhitePairs16();
  // The built-in 16 x 16 picture of U+3326 in either format (16 texels a row).
  static const DWORD* GetPicture32();
  static const WORD* GetPicture16();

  // The UI font's height for a screen of `dpi` dots per inch: from `points`
  // down, the first -MulDiv(points, dpi, 72) whose magnitude is below 16.
  static LONG PointSizeToFontHeight(int dpi, int points);
  // The same with the LOGPIXELSY of `dc`.
  static LONG PointSizeToFontHeight(HDC dc, int points);
  static BYTE CodePageToCharset(UINT codePage);

  // Test seam: how wide fonts are made (CreateFontIndirectW by default; a
  // creator that answers null takes the ANSI path). Null restores the default.
  using WideFontCreator = HFONT (*)(const LOGFONTW*);
  static void SetWideFontCreator(WideFontCreator creator);

 private:
  // A glyph whose table entries describe a bitmap inside the data.
  bool IsGlyphUsable(WCHAR c) const;
  void RenderGlyph(WCHAR c, const D3DLOCKED_RECT& target, const RECT& area, const RECT& cell, D3DFORMAT format) const;
  // The bytes of the character in the font's code page (1 or 2; 0 when it
  // cannot be converted).
  int ToAnsi(WCHAR c, char bytes[2]) const;
  // The ABC widths of the character in the selected font of `dc`.
  BOOL GetAbc(HDC dc, WCHAR c, ABC& abc) const;

  BOOL m_gdiMode = FALSE;
  BOOL m_wideFont = FALSE;
  int m_codePage = 0;
  CFont m_font;
  std::vector<BYTE> m_sizes;     // 65536 x (width, height)
  std::vector<DWORD> m_offsets;  // 65536 offsets from the start of the file
  DWORD m_dataStart = 0;
  std::vector<BYTE> m_glyphData;
};

// Whole-string conversions (source length -1): an empty string is written
// first; the buffer is answered, or null when a pointer is null or the
// conversion fails.
WCHAR* AnsiToWide(WCHAR* buffer, const char* text, int bufferLength, UINT codePage);
char* WideToAnsi(char* buffer, const WCHAR* text, int bufferLength, UINT codePage);
