// GDI of the Win32 stand-in: device contexts of the screen, of windows and
// of memory; bitmaps (device-dependent and DIB sections), brushes and fonts;
// block transfers, fills, pixels and text with its measures. Fonts are drawn
// and measured with FreeType from the fonts of the system (fonts-vlgothic).
//
// Screen and window contexts answer their capabilities and measure text, but
// draw nowhere: what the user sees is presented by the Direct3D stand-in, so
// drawing into them fails (ERROR_NOT_SUPPORTED). Memory contexts draw into
// the bitmap selected into them. Included by Win32.h.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/Kernel.h"
#include "platform/win32/Win32Types.h"

#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif

// GetDeviceCaps indices.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define VREFRESH 116
#define DESKTOPHORZRES 118
#define DESKTOPVERTRES 117

// TECHNOLOGY values.
#define DT_RASDISPLAY 1

// RASTERCAPS bits.
#define RC_BITBLT 1
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800

// Raster operations of BitBlt and PatBlt.
#define SRCCOPY 0x00CC0020
#define PATCOPY 0x00F00021
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// Background modes, map modes, text alignment.
#define TRANSPARENT 1
#define OPAQUE 2
#define MM_TEXT 1
#define TA_LEFT 0
#define TA_TOP 0
#define TA_UPDATECP 1

// Bitmaps.
#define BI_RGB 0
#define DIB_RGB_COLORS 0

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Fonts.
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_MODERN 0x30
#define NONANTIALIASED_QUALITY 3

typedef struct tagLOGFONTA {
  LONG lfHeight;  // negative: character height; positive: cell height; 0: the default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;

typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;

typedef struct _ABC {
  int abcA;
  UINT abcB;
  int abcC;
} ABC, *LPABC;

typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
} TEXTMETRICA, *LPTEXTMETRICA;

// Stock objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define DEFAULT_GUI_FONT 17
#define SYSTEM_FONT 13

#define CLR_INVALID 0xFFFFFFFF
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1)))

// --- device contexts ---

// A device context of the whole screen (a null window) or of a window's
// client area. The screen is the desktop of the stand-in (32 bits a pixel,
// one plane, 96 dots per inch).
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
// Only the display driver exists: "DISPLAY" (any letter case), or a null
// driver with the device name "DISPLAY". Anything else answers null.
HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
// A memory device context (for a null dc, or any dc); it starts with a 1 x 1
// monochrome bitmap selected, the white brush and the system font.
HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
int WINAPI GetDeviceCaps(HDC dc, int index);

// The previous value, or CLR_INVALID / 0 for a bad dc.
COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
COLORREF WINAPI GetTextColor(HDC dc);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
COLORREF WINAPI GetBkColor(HDC dc);
int WINAPI SetBkMode(HDC dc, int mode);
int WINAPI GetBkMode(HDC dc);
// Only MM_TEXT exists; other modes are refused (0).
int WINAPI SetMapMode(HDC dc, int mode);
int WINAPI GetMapMode(HDC dc);
// TA_LEFT | TA_TOP only; other alignments are refused (GDI_ERROR).
UINT WINAPI SetTextAlign(HDC dc, UINT align);

// --- objects ---

// Selects a bitmap (memory contexts only; a bitmap is selected into at most
// one context), a brush or a font; answers the previous object of that
// kind, or null (HGDI_ERROR for a bitmap that cannot be selected).
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
// Deletes a bitmap, brush or font; stock objects stay (TRUE, as deleting
// them is harmless); FALSE for a bitmap still selected into a context.
BOOL WINAPI DeleteObject(HGDIOBJ object);
HGDIOBJ WINAPI GetStockObject(int index);
// BITMAP of a bitmap, LOGFONTA of a font; the bytes written, or 0.
int WINAPI GetObjectA(HGDIOBJ object, int size, LPVOID buffer);

// --- bitmaps ---

// A bitmap of the screen's format (32 bits a pixel), or of the format of the
// bitmap selected into a memory dc (monochrome for a fresh one, as in
// Windows); contents black.
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);
// A device-dependent bitmap of 1 or 32 bits a pixel, rows of `bits` (word
// aligned) copied when given.
HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A DIB section of 1, 4, 8, 16 (5-5-5), 24 or 32 bits a pixel, BI_RGB,
// bottom-up or (negative height) top-down, rows padded to 4 bytes; `*bits`
// receives its pixel memory, which belongs to the bitmap. The colour table
// of 1, 4 and 8 bits a pixel comes from `info`.
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
COLORREF WINAPI GetPixel(HDC dc, int x, int y);
COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour);
// SRCCOPY between contexts (colours converted; colour to monochrome gives
// white where the source has the source's background colour, monochrome to
// colour gives the destination's text colour for 0 and background colour
// for 1), PATCOPY with the selected brush, BLACKNESS and WHITENESS; both
// rectangles clipped to their bitmaps.
BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// Fills with the brush (its pattern aligned to the bitmap's origin).
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// --- brushes ---

HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
// A pattern brush from a packed DIB (header, colour table, bits) of at most
// 8 x 8 pixels used (larger patterns use their top-left 8 x 8).
HBRUSH WINAPI CreateDIBPatternBrushPt(const void* packedDib, UINT usage);

// --- fonts and text ---

// A font of the face named (the system's fonts are searched by family name;
// an unknown face falls back to the default Japanese face, as the font
// mapper of Windows substitutes one). Null when no font file can be read.
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font);
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font);
// Extent of `count` characters of the selected font: the sum of their
// advances and the font's height. A text is in the active code page (a
// double-byte character counts as one glyph).
BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
BOOL WINAPI GetCharABCWidthsA(HDC dc, UINT first, UINT last, LPABC widths);
BOOL WINAPI GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC widths);
BOOL WINAPI GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
// Draws the characters at (x, y) (the top of the character cell) in the text
// colour, on the background colour when the mode is OPAQUE; glyphs are not
// anti-aliased.
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

// ---------------------------------------------------------------------------
// Painting windows: their contexts draw into the surface of their top-level
// window (kept in memory; shown in the window's SDL window when it has one).
// ---------------------------------------------------------------------------
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22

#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_HIDEPREFIX 0x00100000

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// The classic scheme's colours.
DWORD WINAPI GetSysColor(int index);
HBRUSH WINAPI GetSysColorBrush(int index);
// Draws `text` (count -1: up to its zero) in `rect`: lines at \n, with
// DT_WORDBREAK also between words and between any two CJK characters; '&'
// underlines the next character unless DT_NOPREFIX ("&&" is one '&').
// Answers the height of the text; DT_CALCRECT only measures, setting the
// rectangle's right and bottom.
int WINAPI DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
BOOL WINAPI DrawFocusRect(HDC dc, const RECT* rect);
// A context that draws anywhere in the client area of the window's
// top-level window, at the window's origin (drop-down lists over siblings).
namespace win32 {
HDC GetOverlayDC(HWND window);
// The surface of a top-level window (0x00RRGGBB pixels, rows top-down);
// false when the window has none.
bool ReadWindowSurface(HWND topLevel, std::vector<uint32_t>& pixels, int& width, int& height);
}  // namespace win32
