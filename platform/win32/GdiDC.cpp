// Device contexts: the screen, windows' client areas and memory contexts,
// their capabilities and drawing attributes.
#include <strings.h>

#include "platform/win32/GdiObjects.h"
#include "platform/win32/User.h"

using namespace win32::gdi;

namespace {

// Builds a DC record with the default brush (and, for memory contexts, the default bitmap) and
// registers it through Insert; callers must hold Lock(). Each call makes a new handle, so two
// GetDC calls for the same window give two distinct handles.
HDC NewDC(DC::Type type, HWND window, bool common) {
  auto dc = std::make_shared<DC>();
  dc->type = type;
  dc->window = window;
  dc->common = common;
  dc->brush = DefaultBrush();
  if (type == DC::Type::Memory) dc->bitmap = DefaultBitmap();
  return static_cast<HDC>(Insert(std::move(dc)));
}

// Returns null and sets ERROR_INVALID_HANDLE when the handle is not a live DC; callers must hold
// Lock().
std::shared_ptr<DC> FindDC(HDC dc) {
  auto found = LookupAs<DC>(dc, Kind::DC);
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

// Clears the bitmap's back-reference to this DC before the DC forgets it; a stock bitmap's
// selectedInto is left untouched.
void Unselect(DC& dc) {
  if (auto bitmap = LookupAs<Bitmap>(dc.bitmap, Kind::Bitmap); bitmap && !bitmap->stock) bitmap->selectedInto = nullptr;
  dc.bitmap = nullptr;
}

}  // namespace

// A null window gives a screen context, and a non-null one must pass IsWindow, which is checked
// before the lock is taken. The context is marked common, so only ReleaseDC frees it and DeleteDC
// refuses it.
HDC WINAPI GetDC(HWND window) {
  if (window != nullptr && !IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::lock_guard lock(Lock());
  return NewDC(window ? DC::Type::Window : DC::Type::Screen, window, true);
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
  std::lock_guard lock(Lock());
  auto object = LookupAs<DC>(dc, Kind::DC);
  // Fails with 0 unless the handle is a common DC obtained for this same window; a CreateDC
  // context, or the right DC with another window, stays alive.
  if (!object || !object->common || object->window != window) return 0;
  Remove(dc);
  return 1;
}

HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR /*output*/, const void* /*initData*/) {
  // Only the display is accepted: a driver of "DISPLAY" in any case, or a null driver with device
  // "DISPLAY". The output and init-data arguments are ignored.
  const bool display = (driver != nullptr && strcasecmp(driver, "DISPLAY") == 0) ||
                       (driver == nullptr && device != nullptr && strcasecmp(device, "DISPLAY") == 0);
  if (!display) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(Lock());
  return NewDC(DC::Type::Screen, nullptr, false);
}

HDC WINAPI CreateCompatibleDC(HDC dc) {
  std::lock_guard lock(Lock());
  // A non-null source must be a live DC, but nothing is copied from it: the new memory context
  // always starts with the default bitmap.
  if (dc != nullptr && !FindDC(dc)) return nullptr;
  return NewDC(DC::Type::Memory, nullptr, false);
}

BOOL WINAPI DeleteDC(HDC dc) {
  std::lock_guard lock(Lock());
  auto object = LookupAs<DC>(dc, Kind::DC);
  // Common contexts from GetDC are refused here and must go through ReleaseDC; Unselect runs
  // before Remove so the bitmap no longer points at the dead DC.
  if (!object || object->common) return FALSE;
  Unselect(*object);
  return Remove(dc) ? TRUE : FALSE;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
  std::lock_guard lock(Lock());
  auto object = FindDC(dc);
  if (!object) return 0;
  const SIZE screen = ScreenSize();
  // Every kind of DC, memory contexts included, reports the same fixed 32-bit, 96-dpi display of
  // ScreenSize; unknown indices give 0.
  switch (index) {
    case DRIVERVERSION:
      return 0x4000;
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZRES:
    case DESKTOPHORZRES:
      return screen.cx;
    case VERTRES:
    case DESKTOPVERTRES:
      return screen.cy;
    case HORZSIZE:  // millimetres at 96 dots per inch
      // For example, a 1920-pixel-wide screen gives 1920 * 254 / 960 = 508 mm.
      return static_cast<int>(screen.cx * 254 / 960);
    case VERTSIZE:
      return static_cast<int>(screen.cy * 254 / 960);
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      return -1;  // more than 256 colours
    case RASTERCAPS:
      return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case VREFRESH:
      return 60;
    default:
      return 0;
  }
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour) {
  std::lock_guard lock(Lock());
  auto object = FindDC(dc);
  if (!object) return CLR_INVALID;
  const COLORREF old = object->textColor;
  // The top byte is masked off, so 0x01FF0000 is stored as 0x00FF0000; the previous colour is
  // returned.
  object->textColor = colour & 0xFFFFFF;
  return old;
}

COLORREF WINAPI GetTextColor(HDC dc) {
  std::lock_guard lock(Lock());
  auto object = FindDC(dc);
  return object ? object->textColor : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour) {
  std::lock_guard lock(Lock());
  auto object = FindDC(dc);
  if (!object) return CLR_INVALID;
  const COLORREF old = object->backColor;
  object->backColor = colour & 0xFFFFFF;
  return old;
}

COLORREF WINAPI GetBkColor(HDC dc) {
  std::lock_guard lock(Lock());
  auto object = FindDC(dc);
  return object ? object->backColor : CLR_INVALID;
}

int WINAPI SetBkMode(HDC dc, int mode) {
  std::lock_guard lock(Lock());
  auto object = FindDC(dc);
  // Any mode other than TRANSPARENT or OPAQUE fails with 0 and leaves the stored mode unchanged.
  if (!object || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int old = object->backMode;
  object->backMode = mode;
  return old;
}

int WINAPI GetBkMode(HDC dc) {
  std::lock_guard lock(Lock());
  auto object = FindDC(dc);
  return object ? object->backMode : 0;
}

int WINAPI SetMapMode(HDC dc, int mode) {
  std::lock_guard lock(Lock());
  // No map mode is stored; setting MM_TEXT reports MM_TEXT as the previous mode, and any other
  // mode fails with 0.
  if (!FindDC(dc) || mode != MM_TEXT) return 0;
  return MM_TEXT;
}

int WINAPI GetMapMode(HDC dc) {
  std::lock_guard lock(Lock());
  return FindDC(dc) ? MM_TEXT : 0;
}

UINT WINAPI SetTextAlign(HDC dc, UINT align) {
  std::lock_guard lock(Lock());
  // Nothing is stored: the single accepted alignment is reported back as the previous one, and any
  // other value fails.
  if (!FindDC(dc) || align != (TA_LEFT | TA_TOP)) return 0xFFFFFFFF;  // GDI_ERROR
  return TA_LEFT | TA_TOP;
}
