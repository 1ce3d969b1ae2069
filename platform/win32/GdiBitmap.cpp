// Bitmaps, brushes and the drawing operations on memory contexts: pixels,
// block transfers, pattern fills.
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <new>

#include "platform/win32/GdiObjects.h"
#include "platform/win32/User.h"

using namespace win32::gdi;

namespace win32::gdi {

namespace {

COLORREF FromQuad(const RGBQUAD& q) {
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

int Distance(COLORREF a, COLORREF b) {
  const int dr = GetRValue(a) - GetRValue(b), dg = GetGValue(a) - GetGValue(b), db = GetBValue(a) - GetBValue(b);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

COLORREF Bitmap::Get(int x, int y) {
  const uint8_t* row = Row(y);
  switch (bitsPerPixel) {
    case 1: {
      const int index = (row[x >> 3] >> (7 - (x & 7))) & 1;
      if (!dib) return index ? 0xFFFFFF : 0x000000;
      return static_cast<size_t>(index) < palette.size() ? FromQuad(palette[index]) : 0;
    }
    case 4: {
      const int index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
      return static_cast<size_t>(index) < palette.size() ? FromQuad(palette[index]) : 0;
    }
    case 8:
      return static_cast<size_t>(row[x]) < palette.size() ? FromQuad(palette[row[x]]) : 0;
    case 16: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      auto expand = [](unsigned c) { return (c << 3) | (c >> 2); };
      return RGB(expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31));
    }
    case 24:
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default:
      return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
}

void Bitmap::Set(int x, int y, COLORREF colour) {
  uint8_t* row = Row(y);
  auto nearest = [&]() {
    int best = 0, bestDistance = INT_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
      const int d = Distance(colour, FromQuad(palette[i]));
      if (d < bestDistance) {
        best = static_cast<int>(i);
        bestDistance = d;
      }
    }
    return best;
  };
  switch (bitsPerPixel) {
    case 1: {
      const int index = dib ? nearest() : (Distance(colour, 0xFFFFFF) < Distance(colour, 0) ? 1 : 0);
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = index ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      const int shift = (x & 1) ? 0 : 4;
      row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xF << shift)) | (nearest() << shift));
      break;
    }
    case 8:
      row[x] = static_cast<uint8_t>(nearest());
      break;
    case 16: {
      const unsigned v = ((GetRValue(colour) >> 3) << 10) | ((GetGValue(colour) >> 3) << 5) | (GetBValue(colour) >> 3);
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case 24:
      row[3 * x] = GetBValue(colour);
      row[3 * x + 1] = GetGValue(colour);
      row[3 * x + 2] = GetRValue(colour);
      break;
    default:
      row[4 * x] = GetBValue(colour);
      row[4 * x + 1] = GetGValue(colour);
      row[4 * x + 2] = GetRValue(colour);
      row[4 * x + 3] = 0;
      break;
  }
}

}  // namespace win32::gdi

namespace {

constexpr int kMaxSide = 16384;
constexpr size_t kMaxBytes = size_t{256} << 20;

std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel, bool dib, bool topDown) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  auto b = std::make_shared<Bitmap>();
  b->width = width;
  b->height = height;
  b->bitsPerPixel = bitsPerPixel;
  b->dib = dib;
  b->topDown = topDown;
  // DIB rows are padded to 4 bytes, device-dependent rows to 2.
  const int bits = width * bitsPerPixel;
  b->stride = dib ? ((bits + 31) / 32) * 4 : ((bits + 15) / 16) * 2;
  const size_t bytes = static_cast<size_t>(b->stride) * static_cast<size_t>(height);
  if (bytes > kMaxBytes) return nullptr;
  try {
    b->pixels.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return b;
}

// The bitmap a context draws into; null for screen and window contexts.
std::shared_ptr<Bitmap> Target(const std::shared_ptr<DC>& dc) {
  if (!dc || dc->type != DC::Type::Memory) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return LookupAs<Bitmap>(dc->bitmap, Kind::Bitmap);
}

// Clips (x, y, width, height) to the bitmap; false when nothing is left.
bool Clip(const Bitmap& b, int& x, int& y, int& width, int& height, int* sx = nullptr, int* sy = nullptr) {
  if (x < 0) {
    width += x;
    if (sx) *sx -= x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    if (sy) *sy -= y;
    y = 0;
  }
  width = std::min(width, b.width - x);
  height = std::min(height, b.height - y);
  return width > 0 && height > 0;
}

void FillWith(Canvas& c, int x, int y, int width, int height, const Brush& brush) {
  if (brush.hollow || width <= 0 || height <= 0) return;
  // Only what the clip rectangle lets through (bitmap coordinates).
  const int left = std::max<int>(x + c.origin.x, c.clip.left), top = std::max<int>(y + c.origin.y, c.clip.top);
  const int right = std::min<int>(x + c.origin.x + width, c.clip.right);
  const int bottom = std::min<int>(y + c.origin.y + height, c.clip.bottom);
  for (int row = top; row < bottom; ++row)
    for (int col = left; col < right; ++col) c.bitmap->Set(col, row, brush.At(col, row));
}

// Surfaces of top-level windows, by window.
std::map<HWND, std::shared_ptr<Bitmap>>& Surfaces() {
  static auto* surfaces = new std::map<HWND, std::shared_ptr<Bitmap>>;
  return *surfaces;
}

// Reads a packed DIB (header, colour table, bits) of a pattern; false when
// it is malformed.
bool ReadPattern(const uint8_t* data, Brush& brush) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  if (h.biSize < sizeof h || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 || h.biCompression != BI_RGB)
    return false;
  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (h.biWidth > 256 || height > 256) return false;
  const DWORD colours = bpp <= 8 ? (h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << bpp) : (1u << bpp)) : 0;
  auto b = NewBitmap(h.biWidth, height, bpp, true, h.biHeight < 0);
  b->palette.resize(colours);
  std::memcpy(b->palette.data(), data + h.biSize, colours * sizeof(RGBQUAD));
  std::memcpy(b->pixels.data(), data + h.biSize + colours * sizeof(RGBQUAD), b->pixels.size());
  brush.pattern = true;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) brush.colours[y * 8 + x] = b->Get(x % b->width, y % b->height);
  return true;
}

}  // namespace

namespace win32::gdi {

std::shared_ptr<Bitmap> WindowSurface(HWND topLevel) {
  auto& surfaces = Surfaces();
  // Surfaces of windows that are gone go with them.
  for (auto it = surfaces.begin(); it != surfaces.end();) it = IsWindow(it->first) ? std::next(it) : surfaces.erase(it);
  if (!topLevel || !IsWindow(topLevel) || GetAncestor(topLevel, GA_ROOT) != topLevel) return nullptr;
  RECT rc{};
  GetClientRect(topLevel, &rc);
  const int width = std::max<int>(1, rc.right), height = std::max<int>(1, rc.bottom);
  auto& surface = surfaces[topLevel];
  if (!surface || surface->width != width || surface->height != height) {
    auto fresh = NewBitmap(width, height, 32, true, true);
    if (!fresh) return nullptr;
    // What was drawn stays where it was.
    if (surface)
      for (int y = 0; y < std::min(height, surface->height); ++y)
        for (int x = 0; x < std::min(width, surface->width); ++x) fresh->Set(x, y, surface->Get(x, y));
    surface = fresh;
  }
  return surface;
}

bool CanvasOf(const std::shared_ptr<DC>& dc, Canvas* out) {
  if (!dc) return false;
  auto textClip = [&] {
    if (!dc->textClip) return;
    RECT r = dc->textClipRect;
    OffsetRect(&r, out->origin.x, out->origin.y);
    IntersectRect(&out->clip, &out->clip, &r);
  };
  if (dc->type == DC::Type::Memory) {
    out->bitmap = LookupAs<Bitmap>(dc->bitmap, Kind::Bitmap);
    if (!out->bitmap) return false;
    out->origin = POINT{0, 0};
    out->clip = RECT{0, 0, out->bitmap->width, out->bitmap->height};
    textClip();
    return true;
  }
  if (dc->type != DC::Type::Window || !IsWindow(dc->window)) return false;
  HWND root = GetAncestor(dc->window, GA_ROOT);
  out->bitmap = WindowSurface(root);
  if (!out->bitmap) return false;
  POINT origin{0, 0};
  MapWindowPoints(dc->window, root, &origin, 1);
  out->origin = origin;
  RECT clip{0, 0, out->bitmap->width, out->bitmap->height};
  if (!dc->overlay) {
    // The window's client area within each ancestor's.
    for (HWND h = dc->window; h && h != root; h = GetParent(h)) {
      RECT rc{};
      GetClientRect(h, &rc);
      MapWindowPoints(h, root, reinterpret_cast<POINT*>(&rc), 2);
      IntersectRect(&clip, &clip, &rc);
    }
  }
  out->clip = clip;
  textClip();
  return true;
}

}  // namespace win32::gdi

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
  std::lock_guard lock(Lock());
  auto context = LookupAs<DC>(dc, Kind::DC);
  if (!context) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  int bpp = 32;
  if (context->type == DC::Type::Memory)
    if (auto selected = LookupAs<Bitmap>(context->bitmap, Kind::Bitmap); selected && selected->IsMonochromeDdb())
      bpp = 1;
  auto b = NewBitmap(width, height, bpp, false, true);
  if (!b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HBITMAP>(Insert(b));
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(Lock());
  auto b = NewBitmap(width, height, static_cast<int>(bitsPerPixel), false, true);
  if (!b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (bits != nullptr) std::memcpy(b->pixels.data(), bits, b->pixels.size());
  return static_cast<HBITMAP>(Insert(b));
}

HBITMAP WINAPI CreateDIBSection(HDC /*dc*/, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD /*offset*/) {
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int bpp = h.biBitCount;
  if (h.biSize < sizeof h || h.biPlanes != 1 || h.biCompression != BI_RGB ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) || h.biHeight == INT_MIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(Lock());
  auto b = NewBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, bpp, true, h.biHeight < 0);
  if (!b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (bpp <= 8) {
    const DWORD colours = h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << bpp) : (1u << bpp);
    b->palette.assign(info->bmiColors, info->bmiColors + colours);
  }
  if (bits != nullptr) *bits = b->pixels.data();
  return static_cast<HBITMAP>(Insert(b));
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
  std::lock_guard lock(Lock());
  Canvas c;
  if (!CanvasOf(LookupAs<DC>(dc, Kind::DC), &c)) return CLR_INVALID;
  return c.Get(x, y);
}

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour) {
  std::lock_guard lock(Lock());
  Canvas c;
  if (!CanvasOf(LookupAs<DC>(dc, Kind::DC), &c) || !c.Inside(x, y)) return CLR_INVALID;
  c.Plot(x, y, colour & 0xFFFFFF);
  return c.Get(x, y);
}

BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  std::lock_guard lock(Lock());
  auto target = LookupAs<DC>(dc, Kind::DC);
  Canvas canvas;
  if (!CanvasOf(target, &canvas)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const auto& dst = canvas.bitmap;
  if (rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS) return PatBlt(dc, x, y, width, height, rop);
  if (rop != SRCCOPY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto from = LookupAs<DC>(source, Kind::DC);
  auto src = Target(from);
  if (!src) return FALSE;
  if (width <= 0 || height <= 0) return TRUE;
  // Clip against the source, then the destination, moving both origins.
  int sx = sourceX, sy = sourceY, w = width, h = height, dx = x, dy = y;
  if (!Clip(*src, sx, sy, w, h, &dx, &dy)) return TRUE;
  // Copy through a buffer: source and destination may be one bitmap.
  std::vector<COLORREF> block(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      COLORREF c = src->Get(sx + col, sy + row);
      if (src->IsMonochromeDdb() && !dst->IsMonochromeDdb())
        c = c ? target->backColor : target->textColor;
      else if (!src->IsMonochromeDdb() && dst->IsMonochromeDdb())
        c = c == from->backColor ? 0xFFFFFF : 0x000000;
      block[static_cast<size_t>(row) * w + col] = c;
    }
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) canvas.Plot(dx + col, dy + row, block[static_cast<size_t>(row) * w + col]);
  return TRUE;
}

BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  std::lock_guard lock(Lock());
  auto context = LookupAs<DC>(dc, Kind::DC);
  Canvas canvas;
  if (!CanvasOf(context, &canvas)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  Brush fill;
  if (rop == BLACKNESS) {
    fill.colour = 0x000000;
  } else if (rop == WHITENESS) {
    fill.colour = 0xFFFFFF;
  } else if (rop == PATCOPY) {
    auto brush = LookupAs<Brush>(context->brush, Kind::Brush);
    if (!brush) return FALSE;
    fill = *brush;
  } else {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Negative extents count from the other edge, as in Windows.
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  FillWith(canvas, x, y, width, height, fill);
  return TRUE;
}

int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  std::lock_guard lock(Lock());
  Canvas canvas;
  auto fill = LookupAs<Brush>(ResolveBrush(brush), Kind::Brush);
  if (!CanvasOf(LookupAs<DC>(dc, Kind::DC), &canvas) || !fill || rect == nullptr) return 0;
  FillWith(canvas, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, *fill);
  return 1;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
  auto brush = std::make_shared<Brush>();
  brush->colour = colour & 0xFFFFFF;
  return static_cast<HBRUSH>(Insert(brush));
}

HBRUSH WINAPI CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
  if (packedDib == nullptr || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto brush = std::make_shared<Brush>();
  if (!ReadPattern(static_cast<const uint8_t*>(packedDib), *brush)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HBRUSH>(Insert(brush));
}
