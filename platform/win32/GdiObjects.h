// GDI objects of the Win32 stand-in and the process-wide table that hands
// out their handles. Internal to platform/win32.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Gdi.h"

namespace win32::gdi {

enum class Kind { DC, Bitmap, Brush, Font };

class Object {
 public:
  virtual ~Object() = default;
  virtual Kind GetKind() const = 0;
  bool stock = false;  // stock objects are never deleted
};

// A bitmap: a device-dependent bitmap (1 or 32 bits a pixel, top-down) or a
// DIB section (its caller sees the pixel memory in the DIB's own layout).
class Bitmap : public Object {
 public:
  Kind GetKind() const override { return Kind::Bitmap; }
  bool IsMonochromeDdb() const { return !dib && bitsPerPixel == 1; }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * stride; }
  COLORREF Get(int x, int y);
  void Set(int x, int y, COLORREF colour);

  int width = 0;
  int height = 0;
  int bitsPerPixel = 32;
  int stride = 0;
  bool topDown = true;
  bool dib = false;
  std::vector<uint8_t> pixels;
  std::vector<RGBQUAD> palette;  // 1, 4 and 8 bits a pixel
  HDC selectedInto = nullptr;
};

// A solid colour, or an 8 x 8 pattern aligned to the bitmap's origin.
class Brush : public Object {
 public:
  Kind GetKind() const override { return Kind::Brush; }
  COLORREF At(int x, int y) const { return pattern ? colours[(y & 7) * 8 + (x & 7)] : colour; }

  bool hollow = false;
  bool pattern = false;
  COLORREF colour = 0;
  std::array<COLORREF, 64> colours{};
};

class Font : public Object {
 public:
  Kind GetKind() const override { return Kind::Font; }

  LOGFONTW logFont{};
  std::string file;  // the font file and face index
  long faceIndex = 0;
  int pixelSize = 16;  // em height in pixels
  int ascent = 0;
  int descent = 0;
  int maxAdvance = 0;
};

// A device context. A memory context draws into the bitmap selected into
// it; a window context into the surface of the window's top-level window,
// offset to the window's client area and clipped to it (an overlay context
// to the top-level window's whole client area); a screen context draws
// nowhere.
class DC : public Object {
 public:
  enum class Type { Screen, Window, Memory };
  Kind GetKind() const override { return Kind::DC; }
  Type type = Type::Screen;
  HWND window = nullptr;
  bool common = false;  // from GetDC: given back with ReleaseDC, never deleted
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;  // null: the system font, resolved when first used
  COLORREF textColor = 0x000000;
  COLORREF backColor = 0xFFFFFF;
  int backMode = OPAQUE;
  bool overlay = false;
  // While DrawTextA draws: its rectangle (context coordinates) clips too.
  bool textClip = false;
  RECT textClipRect{};
};

// Where a context draws: a bitmap, the offset of the context's origin in it
// and the rectangle of the bitmap it may touch.
struct Canvas {
  std::shared_ptr<Bitmap> bitmap;
  POINT origin{};
  RECT clip{};
  bool Inside(int x, int y) const {
    x += origin.x;
    y += origin.y;
    return x >= clip.left && y >= clip.top && x < clip.right && y < clip.bottom;
  }
  void Plot(int x, int y, COLORREF colour) {
    if (Inside(x, y)) bitmap->Set(x + origin.x, y + origin.y, colour);
  }
  COLORREF Get(int x, int y) { return Inside(x, y) ? bitmap->Get(x + origin.x, y + origin.y) : CLR_INVALID; }
};

// A brush handle, or a system colour index + 1 as window classes and
// FillRect take them, as a brush handle.
HBRUSH ResolveBrush(HBRUSH brush);

// The canvas of a memory or window context; false for a screen context.
bool CanvasOf(const std::shared_ptr<DC>& dc, Canvas* out);
// The 32-bit surface of a top-level window, as large as its client area
// (made or resized on use); null for other windows.
std::shared_ptr<Bitmap> WindowSurface(HWND topLevel);

// Every GDI call holds this lock while it works on objects.
std::recursive_mutex& Lock();

// Adds an object and answers its new handle (never reused).
HANDLE Insert(std::shared_ptr<Object> object);
// The object of a handle, or null.
std::shared_ptr<Object> Lookup(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle, Kind kind) {
  std::shared_ptr<Object> object = Lookup(handle);
  if (!object || object->GetKind() != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}
bool Remove(HANDLE handle);

// Stock objects made on first use: the default bitmap of memory contexts,
// the white brush and the system font.
HGDIOBJ DefaultBitmap();
HGDIOBJ DefaultBrush();
HGDIOBJ DefaultFont();

// The desktop's size in pixels.
SIZE ScreenSize();

// Fonts (GdiFont.cpp): fills file, face index, pixel size and metrics; false
// when no font file can be read.
bool ResolveFont(Font& font);

}  // namespace win32::gdi
