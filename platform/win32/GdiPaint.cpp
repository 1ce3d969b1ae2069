// Painting windows: BeginPaint and EndPaint, the system colours of the
// classic scheme, formatted text (DrawTextA) and focus rectangles, and the
// surfaces of top-level windows that window contexts draw into.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/GdiObjects.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/User.h"

using namespace win32::gdi;

namespace {

struct SysColour {
  int index;
  COLORREF colour;  // 0x00BBGGRR
};

// The classic scheme.
constexpr SysColour kColours[] = {
    {COLOR_SCROLLBAR, RGB(212, 208, 200)},
    {COLOR_BACKGROUND, RGB(58, 110, 165)},
    {COLOR_WINDOW, RGB(255, 255, 255)},
    {COLOR_WINDOWFRAME, RGB(0, 0, 0)},
    {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
    {COLOR_HIGHLIGHT, RGB(10, 36, 106)},
    {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
    {COLOR_BTNFACE, RGB(212, 208, 200)},
    {COLOR_BTNSHADOW, RGB(128, 128, 128)},
    {COLOR_GRAYTEXT, RGB(128, 128, 128)},
    {COLOR_BTNTEXT, RGB(0, 0, 0)},
    {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
    {COLOR_3DDKSHADOW, RGB(64, 64, 64)},
    {COLOR_3DLIGHT, RGB(212, 208, 200)},
};

bool IsCjk(char16_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

struct Line {
  std::u16string text;
  int underline = -1;  // index in text of the character to underline
};

int Width(HDC dc, const std::u16string& text) {
  SIZE size{};
  if (text.empty()) return 0;
  GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(text.size()), &size);
  return size.cx;
}

// Splits `text` into lines that fit `width` (when wrapping), keeping the
// prefix mark with its character.
std::vector<Line> Layout(HDC dc, const std::u16string& text, int underline, int width, bool wrap, bool single) {
  std::vector<Line> lines;
  Line current;
  size_t lineStart = 0;
  auto flush = [&](size_t end) {
    (void)end;
    lines.push_back(current);
    current = Line{};
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if ((c == u'\n' || c == u'\r') && !single) {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      flush(i);
      lineStart = i + 1;
      continue;
    }
    current.text += c;
    if (static_cast<int>(i) == underline) current.underline = static_cast<int>(current.text.size()) - 1;
    if (!wrap || single || Width(dc, current.text) <= width || current.text.size() == 1) continue;
    // Too wide: break after the last space, or before this character when it
    // or the one before is CJK, or (one long word) before this character.
    size_t cut = std::u16string::npos;
    for (size_t k = current.text.size() - 1; k > 0; --k) {
      if (current.text[k - 1] == u' ' || IsCjk(current.text[k]) || IsCjk(current.text[k - 1])) {
        cut = k;
        break;
      }
    }
    if (cut == std::u16string::npos) cut = current.text.size() - 1;
    Line next;
    next.text = current.text.substr(cut);
    if (current.underline >= static_cast<int>(cut)) {
      next.underline = current.underline - static_cast<int>(cut);
      current.underline = -1;
    }
    current.text.resize(cut);
    while (!current.text.empty() && current.text.back() == u' ') current.text.pop_back();
    while (!next.text.empty() && next.text.front() == u' ') {
      next.text.erase(0, 1);
      if (next.underline >= 0) --next.underline;
    }
    lines.push_back(current);
    current = next;
  }
  (void)lineStart;
  lines.push_back(current);
  return lines;
}

}  // namespace

namespace win32::gdi {

HBRUSH ResolveBrush(HBRUSH brush) {
  const auto value = reinterpret_cast<UINT_PTR>(brush);
  if (value >= 1 && value <= 32) return GetSysColorBrush(static_cast<int>(value - 1));
  return brush;
}

}  // namespace win32::gdi

DWORD WINAPI GetSysColor(int index) {
  for (const SysColour& c : kColours)
    if (c.index == index) return c.colour;
  return 0;
}

HBRUSH WINAPI GetSysColorBrush(int index) {
  static std::map<int, HBRUSH>* brushes = new std::map<int, HBRUSH>;
  std::lock_guard lock(Lock());
  HBRUSH& brush = (*brushes)[index];
  if (!brush) {
    auto b = std::make_shared<Brush>();
    b->colour = GetSysColor(index);
    b->stock = true;
    brush = static_cast<HBRUSH>(Insert(b));
  }
  return brush;
}

int WINAPI DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
  if (!text || !rect) return 0;
  if (count < 0) count = static_cast<int>(std::strlen(text));
  std::u16string wide;
  if (count > 0) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, count, nullptr, 0);
    if (n > 0) {
      wide.resize(static_cast<size_t>(n));
      MultiByteToWideChar(CP_ACP, 0, text, count, reinterpret_cast<LPWSTR>(wide.data()), n);
    }
  }
  // The prefix: "&x" underlines x, "&&" is one '&'.
  int underline = -1;
  if (!(format & DT_NOPREFIX)) {
    std::u16string plain;
    for (size_t i = 0; i < wide.size(); ++i) {
      if (wide[i] == u'&' && i + 1 < wide.size()) {
        ++i;
        if (wide[i] != u'&' && underline < 0) underline = static_cast<int>(plain.size());
      }
      plain += wide[i];
    }
    wide = plain;
    if (format & DT_HIDEPREFIX) underline = -1;
  }
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  const int lineHeight = std::max<int>(1, tm.tmHeight);
  const int width = rect->right - rect->left;
  const std::vector<Line> lines =
      Layout(dc, wide, underline, width, (format & DT_WORDBREAK) != 0, (format & DT_SINGLELINE) != 0);
  const int height = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line& l : lines) widest = std::max(widest, Width(dc, l.text));
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int y = rect->top;
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
  if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = rect->bottom - lineHeight;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  // Nothing beyond the rectangle unless DT_NOCLIP.
  auto setClip = [&](bool on) {
    std::lock_guard lock(Lock());
    if (auto object = LookupAs<DC>(dc, Kind::DC)) {
      object->textClip = on;
      object->textClipRect = *rect;
    }
  };
  if (!(format & DT_NOCLIP)) setClip(true);
  for (const Line& l : lines) {
    const int w = Width(dc, l.text);
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (width - w) / 2;
    if (format & DT_RIGHT) x = rect->right - w;
    if (!(format & DT_NOCLIP) && y >= rect->bottom) break;
    TextOutW(dc, x, y, reinterpret_cast<LPCWSTR>(l.text.data()), static_cast<int>(l.text.size()));
    if (l.underline >= 0) {
      const int from = x + Width(dc, l.text.substr(0, static_cast<size_t>(l.underline)));
      const int to = x + Width(dc, l.text.substr(0, static_cast<size_t>(l.underline) + 1));
      HBRUSH pen = CreateSolidBrush(GetTextColor(dc));
      RECT line{from, y + tm.tmAscent + 1, to, y + tm.tmAscent + 2};
      FillRect(dc, &line, pen);
      DeleteObject(pen);
    }
    y += lineHeight;
  }
  if (!(format & DT_NOCLIP)) setClip(false);
  SetBkMode(dc, oldMode);
  return height;
}

BOOL WINAPI DrawFocusRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  // A dotted frame: every other pixel inverted.
  for (int x = rect->left; x < rect->right; ++x)
    for (int y : {static_cast<int>(rect->top), static_cast<int>(rect->bottom - 1)})
      if (((x + y) & 1) == 0) {
        const COLORREF c = GetPixel(dc, x, y);
        if (c != CLR_INVALID) SetPixel(dc, x, y, c ^ 0xFFFFFF);
      }
  for (int y = rect->top + 1; y < rect->bottom - 1; ++y)
    for (int x : {static_cast<int>(rect->left), static_cast<int>(rect->right - 1)})
      if (((x + y) & 1) == 0) {
        const COLORREF c = GetPixel(dc, x, y);
        if (c != CLR_INVALID) SetPixel(dc, x, y, c ^ 0xFFFFFF);
      }
  return TRUE;
}

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  if (!paint || !IsWindow(window)) return nullptr;
  *paint = PAINTSTRUCT{};
  RECT update{};
  GetUpdateRect(window, &update, FALSE);
  paint->rcPaint = update;
  paint->hdc = GetDC(window);
  // The background first, as the window's class (or its handler) paints it.
  paint->fErase = SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
  ValidateRect(window, nullptr);
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  ReleaseDC(window, paint->hdc);
  win32::PresentWindowSurface(GetAncestor(window, GA_ROOT));
  return TRUE;
}

namespace win32 {

HDC GetOverlayDC(HWND window) {
  HDC dc = GetDC(window);
  std::lock_guard lock(Lock());
  if (auto object = LookupAs<DC>(dc, Kind::DC)) object->overlay = true;
  return dc;
}

bool ReadWindowSurface(HWND topLevel, std::vector<uint32_t>& pixels, int& width, int& height) {
  std::lock_guard lock(Lock());
  auto surface = WindowSurface(topLevel);
  if (!surface) return false;
  width = surface->width;
  height = surface->height;
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = surface->Get(x, y);
      pixels[static_cast<size_t>(y) * width + x] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
  return true;
}

}  // namespace win32
