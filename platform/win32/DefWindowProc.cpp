// The default window procedure: what Windows does with a message that a
// window procedure passes on.
#include <algorithm>
#include <cstring>

#include "platform/win32/UserState.h"

using namespace win32::user;

namespace {

// The answer to WM_MOUSEACTIVATE that activates the window and lets the click go through.
#define MA_ACTIVATE 1

// Returns a parent only for a WS_CHILD window, so an owned popup passes nothing on to its owner;
// an unknown handle gives null.
HWND ParentOf(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  return (w && (w->style & WS_CHILD)) ? w->parent : nullptr;
}

// Outside the outer rectangle is HTNOWHERE and inside the client is HTCLIENT. A point above the
// client and within its columns is HTCAPTION when the full WS_CAPTION style is set. Any other
// frame point is HTBORDER.
LRESULT HitTest(HWND hwnd, POINT screen) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  if (!w) return HTNOWHERE;
  const RECT outer = ScreenRect(*w);
  if (!PtInRect(&outer, screen)) return HTNOWHERE;
  const POINT o = ClientOriginOnScreen(*w);
  const RECT c = ClientRectInParent(*w);
  // The client rectangle on screen: its origin comes from ClientOriginOnScreen and its size from
  // the client rectangle in parent coordinates, e.g. origin (100, 130) with size 200 x 150 gives
  // (100, 130, 300, 280).
  const RECT client{o.x, o.y, o.x + (c.right - c.left), o.y + (c.bottom - c.top)};
  if (PtInRect(&client, screen)) return HTCLIENT;
  if ((w->style & WS_CAPTION) == WS_CAPTION && screen.y < client.top && screen.x >= client.left &&
      screen.x < client.right)
    return HTCAPTION;
  return HTBORDER;
}

}  // namespace

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // A name below 0x10000 is an ordinal, not a string, so it is not copied; the answer is TRUE
      // either way, so creation goes on.
      if (cs && cs->lpszName && reinterpret_cast<ULONG_PTR>(cs->lpszName) >= 0x10000) {
        std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
        if (Window* w = Find(hwnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      {
        std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        // A null text clears the stored text instead of failing.
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      }
      // The text is stored under the lock; the title update runs only after the lock is released.
      SetSdlTitle(hwnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char*>(lParam);
      const auto size = static_cast<size_t>(wParam);
      if (!out || size == 0) return 0;
      std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
      Window* w = Find(hwnd);
      if (!w) return 0;
      // Room is kept for the terminator: a buffer of 5 holding "Hello world" receives "Hell" and a
      // 0, and the answer is 4.
      const size_t n = std::min(size - 1, w->text.size());
      std::memcpy(out, w->text.data(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
      Window* w = Find(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETICON:
    case WM_GETICON: {
      // ICON_SMALL (0) or ICON_BIG (1); the previous icon is the answer.
      std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
      Window* w = Find(hwnd);
      if (!w) return 0;
      // wParam 0 selects the small icon and any other value the big one; WM_GETICON reads the same
      // slot without changing it.
      HICON& slot = wParam == 0 ? w->iconSmall : w->iconBig;
      HICON old = slot;
      if (msg == WM_SETICON) slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off. SC_CLOSE goes through WM_CLOSE, so a
      // window procedure that handles WM_CLOSE itself keeps the window.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageA(hwnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 asks the top-level window to close.
      if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN)) {
        HWND root;
        {
          std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
          // The root is found under the lock, but the message is sent after the lock is released.
          root = RootOf(hwnd);
        }
        SendMessageA(root, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCHAR:
      return 0;
    case WM_ACTIVATE:
      // Focus moves only when the window is activated and not minimized; a nonzero high word marks
      // a minimized window.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_MOUSEACTIVATE:
      // A child asks its parent first and returns any nonzero answer as it is; otherwise the
      // window is activated.
      if (HWND parent = ParentOf(hwnd)) {
        const LRESULT r = SendMessageA(parent, msg, wParam, lParam);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_WINDOWPOSCHANGED:
      DefWindowPosChanged(hwnd, reinterpret_cast<const WINDOWPOS*>(lParam));
      return 0;
    case WM_SETCURSOR: {
      // The parent decides first. The class cursor is used only over the client area and only when
      // the class has one; otherwise FALSE is returned.
      if (HWND parent = ParentOf(hwnd)) {
        if (SendMessageA(parent, msg, wParam, lParam)) return TRUE;
      }
      if (LOWORD(lParam) == HTCLIENT) {
        HCURSOR cursor = nullptr;
        {
          std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
          if (Window* w = Find(hwnd)) cursor = w->cls->cursor;
        }
        if (cursor) {
          SetCursor(cursor);
          return TRUE;
        }
      }
      return FALSE;
    }
    case WM_NCHITTEST:
      return HitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_PAINT: {
      // Nothing of its own to paint: the background, and the update is done.
      PAINTSTRUCT ps;
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
        Window* w = Find(hwnd);
        brush = w ? w->cls->brush : nullptr;
      }
      // Without a class brush nothing is erased and 0 says so; otherwise the client rectangle is
      // filled on the device context passed in wParam.
      if (!brush) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
      return 1;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
      // Wheel and context-menu messages climb the parent chain one child at a time; a top-level
      // window answers 0.
      if (HWND parent = ParentOf(hwnd)) return SendMessageA(parent, msg, wParam, lParam);
      return 0;
    case WM_CANCELMODE:
      // Capture is released only when this window holds it.
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
      return TRUE;
    case WM_GETMINMAXINFO:
    case WM_SHOWWINDOW:
    case WM_NCDESTROY:
    default:
      return 0;
  }
}
