// Windows: creation and destruction, window data, text, rectangles,
// placement, showing, z-order, painting state and enumeration.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/win32/UserState.h"

namespace win32::user {

namespace {

// Frame metrics (GetSystemMetrics answers the same values).
constexpr int kBorder = 1;
// kFixedFrame is the frame of WS_DLGFRAME or WS_EX_DLGMODALFRAME windows and kSizeFrame that of
// WS_THICKFRAME ones; NonClientInsets takes at most one of the three frame widths and then adds
// the edge widths on top.
constexpr int kFixedFrame = 3;
constexpr int kSizeFrame = 4;
// kCaption and kMenuBar add to the top inset only, so a captioned window with a menu has a top
// inset 38 larger than its side insets.
constexpr int kCaption = 19;
constexpr int kMenuBar = 19;
constexpr int kEdge = 2;
// Every minimized window takes this 160 by 28 rectangle whatever its earlier size, and
// ClientRectInParent answers an empty client for it.
constexpr int kMinimizedWidth = 160;
constexpr int kMinimizedHeight = 28;
// The spot a minimized window is parked at when its minPos is still the unset (-1, -1): far
// outside any work area.
constexpr int kIconicPosition = -32000;

// Counts overlapped windows given the default position; it is only changed in CreateWindowExA with
// State::mutex held, so it needs no lock of its own.
int g_cascade = 0;

}  // namespace

// Handles are the keys of State::windows, so a lookup is one hash probe. The pointer is good only
// while State::mutex stays held, because FreeWindow erases records under that mutex from any
// thread that destroys a window.
Window* Find(HWND hwnd) {
  State& s = GetState();
  auto it = s.windows.find(reinterpret_cast<UINT_PTR>(hwnd));
  return it == s.windows.end() ? nullptr : it->second.get();
}

// A found window leaves the last error as it was; only a miss sets ERROR_INVALID_WINDOW_HANDLE.
Window* FindChecked(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Climbs parent links, never owner links, to the top-level window; a window whose parent record is
// gone counts as its own root, and an unknown handle gives null.
HWND RootOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && w->parent) {
    Window* p = Find(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->handle : nullptr;
}

// The frame is the widest one the style asks for (thick 4, dialog 3, border 1, else 0);
// WS_EX_CLIENTEDGE then adds 2 and WS_EX_STATICEDGE 1 on every side, while caption and menu bar
// add to the top only. A thick-framed captioned window with a menu and a client edge gives {6, 44,
// 6, 6}.
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu) {
  int frame = 0;
  if (style & WS_THICKFRAME)
    frame = kSizeFrame;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    frame = kFixedFrame;
  else if (style & WS_BORDER)
    frame = kBorder;
  if (exStyle & WS_EX_CLIENTEDGE) frame += kEdge;
  if (exStyle & WS_EX_STATICEDGE) frame += kBorder;
  int top = frame;
  // Both bits of WS_CAPTION must be set, so a window with only WS_BORDER or only WS_DLGFRAME gets
  // no caption height.
  if ((style & WS_CAPTION) == WS_CAPTION) top += kCaption;
  if (menu) top += kMenuBar;
  return RECT{frame, top, frame, frame};
}

// A menu bar counts only for a non-child window whose menu is set.
static RECT InsetsOf(const Window& w) {
  return NonClientInsets(w.style, w.exStyle, !(w.style & WS_CHILD) && w.menu != nullptr);
}

// Takes the insets off the window rectangle, staying in the parent's client coordinates: rect
// (100,50,740,530) with insets {4,42,4,4} gives (104,92,736,526). A minimized window gets an empty
// client at its top-left corner, and a window smaller than its frame clamps to zero width or
// height instead of going inside out.
RECT ClientRectInParent(const Window& w) {
  if (w.style & WS_MINIMIZE) return RECT{w.rect.left, w.rect.top, w.rect.left, w.rect.top};
  const RECT in = InsetsOf(w);
  RECT r{w.rect.left + in.left, w.rect.top + in.top, w.rect.right - in.right, w.rect.bottom - in.bottom};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// A top-level rectangle is already on screen; a child's is moved by its parent's client origin,
// and ClientOriginOnScreen calls back here for the parent, so the two recurse up the whole parent
// chain. A child whose parent record is missing keeps its rectangle unmoved.
RECT ScreenRect(const Window& w) {
  RECT r = w.rect;
  if (w.parent) {
    if (Window* p = Find(w.parent)) {
      const POINT o = ClientOriginOnScreen(*p);
      OffsetRect(&r, o.x, o.y);
    }
  }
  return r;
}

// Example: a top-level window at (100,50) with insets {4,42,4,4} has its client origin at
// (104,92); a child whose rect starts at (10,10) lies at (114,102) on screen, and the child's own
// client origin adds its own insets to that.
POINT ClientOriginOnScreen(const Window& w) {
  const RECT screen = ScreenRect(w);
  const RECT client = ClientRectInParent(w);
  return POINT{screen.left + (client.left - w.rect.left), screen.top + (client.top - w.rect.top)};
}

// Only the procedure pointer is read under State::mutex; the call itself runs with no lock held,
// as the header's locking rule requires. An unknown handle or a null procedure answers 0 without
// calling anything.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    if (Window* w = Find(hwnd)) proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

namespace {

// A window whose parent record is gone falls back to the top-level list. CreateWindowExA does not
// list message-only windows, so a removal for one of them finds nothing there.
ZOrderList& SiblingList(State& s, const Window& w) {
  if (w.parent) {
    if (Window* p = Find(w.parent)) return p->children;
  }
  return s.topLevel;
}

// Sibling-list entries looked at by z-order placement, removal and GetWindow.
std::atomic<unsigned long> g_zOrderSteps{0};

// The first entry of `list` from `from` on that `match` accepts, each entry
// looked at counted.
template <typename Match>
ZOrderList::iterator FindInZOrder(ZOrderList& list, ZOrderList::iterator from, Match match) {
  // The count is added to the shared atomic once per search rather than once per entry; the total
  // only grows.
  unsigned long steps = 0;
  auto it = from;
  for (; it != list.end(); ++it) {
    ++steps;
    if (match(*it)) break;
  }
  g_zOrderSteps += steps;
  return it;
}

// Takes `hwnd` out of its sibling list (found from the top: a parent's
// children are destroyed top first).
void RemoveFromZOrder(ZOrderList& list, HWND hwnd) {
  // The cost is the window's distance from the top of the list; a handle not in the list is left
  // alone.
  if (auto it = FindInZOrder(list, list.begin(), [hwnd](HWND h) { return h == hwnd; }); it != list.end())
    list.erase(it);
}

// Places the window in its sibling list; `listed` is false for a window
// just made, which is in no list yet. Only top-level windows are topmost, as
// on Windows: child windows go to the top of their siblings without a search,
// whatever extended style a dialog template gives them.
void PlaceInZOrder(State& s, Window& w, HWND after, bool listed = true) {
  // The entry is removed before it is placed again, so moving a window within its list, or placing
  // it after itself, never leaves two entries for it; placing after itself finds nothing and puts
  // it at the top.
  ZOrderList& list = SiblingList(s, w);
  if (listed) RemoveFromZOrder(list, w.handle);
  // The list's identity tells a top-level window from a child, so the band of topmost windows is
  // kept only among top-level siblings.
  const bool topLevel = &list == &s.topLevel;
  auto isTopmost = [&](HWND h) {
    Window* o = Find(h);
    return o && (o->exStyle & WS_EX_TOPMOST);
  };
  // HWND_TOPMOST makes the window topmost and puts it above every sibling, topmost or not.
  if (after == HWND_TOPMOST) {
    w.exStyle |= WS_EX_TOPMOST;
    list.insert(list.begin(), w.handle);
  } else if (after == HWND_NOTOPMOST || after == HWND_TOP) {
    if (after == HWND_NOTOPMOST) w.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    auto it = list.begin();
    // A non-topmost top-level window goes just below the last topmost one: the search stops at the
    // first sibling that is not topmost. With [T1, T2, A, B] and T1, T2 topmost it lands between
    // T2 and A after three entries are looked at. A topmost window or a child goes straight to the
    // front.
    if (topLevel && !(w.exStyle & WS_EX_TOPMOST)) it = FindInZOrder(list, it, [&](HWND h) { return !isTopmost(h); });
    list.insert(it, w.handle);
  } else if (after == HWND_BOTTOM) {
    w.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    list.push_back(w.handle);
  } else {
    auto it = FindInZOrder(list, list.begin(), [after](HWND h) { return h == after; });
    if (it == list.end())
      list.insert(list.begin(), w.handle);
    else
      list.insert(it + 1, w.handle);
  }
}

// Marks the whole client, in client coordinates, for painting with erase. A client of zero width
// or height records no update, though updateErase is still set.
void InvalidateAll(Window& w) {
  const RECT c = ClientRectInParent(w);
  w.hasUpdate = c.right > c.left && c.bottom > c.top;
  w.updateErase = true;
  w.update = RECT{0, 0, c.right - c.left, c.bottom - c.top};
}

// Activates the next window in z-order that can take activation, or leaves
// the application inactive when there is none.
void ActivateNextAfter(HWND hwnd) {
  // Top-level windows are scanned top first for the first one that is visible, not minimized, not
  // disabled, not being destroyed and not message-only, hwnd itself skipped. The lock is let go
  // before ActivateWindow or DeactivateApplication runs.
  HWND next = nullptr;
  {
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    for (HWND h : s.topLevel) {
      Window* o = Find(h);
      if (!o || h == hwnd || o->destroying || o->messageOnly) continue;
      if ((o->style & WS_VISIBLE) && !(o->style & (WS_MINIMIZE | WS_DISABLED))) {
        next = h;
        break;
      }
    }
  }
  if (next)
    ActivateWindow(next, WA_ACTIVE);
  else
    DeactivateApplication();
}

// True when hwnd is the process-wide foreground window or the active window of the calling
// thread's queue; the active window of another thread does not count. CurrentQueue here makes the
// queue if this thread has none yet.
bool IsActiveOrForeground(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  if (s.foreground == hwnd) return true;
  auto q = CurrentQueue();
  return q->active == hwnd;
}

}  // namespace

// The move runs in two locked phases around WM_WINDOWPOSCHANGING, because the procedure may
// rewrite the WINDOWPOS or destroy the window; rectangle, visibility and z-order are taken from
// what it left in wp. The SDL window, activation and WM_WINDOWPOSCHANGED follow with no lock held.
BOOL SetWindowPosInternal(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  State& s = GetState();
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
  bool wasVisible;
  {
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    // SWP_NOMOVE and SWP_NOSIZE fill in the current position and size, so the handler of
    // WM_WINDOWPOSCHANGING sees real values and the new rectangle below is built the same way for
    // every flag combination.
    if (flags & SWP_NOMOVE) {
      wp.x = w->rect.left;
      wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      wp.cx = w->rect.right - w->rect.left;
      wp.cy = w->rect.bottom - w->rect.top;
    }
    wasVisible = (w->style & WS_VISIBLE) != 0;
  }
  // Negative sizes reach the handler as zero.
  if (wp.cx < 0) wp.cx = 0;
  if (wp.cy < 0) wp.cy = 0;
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));

  bool nowVisible;
  bool topLevel;
  {
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Window* w = Find(hwnd);
    // If the procedure destroyed the window during WM_WINDOWPOSCHANGING, the call fails here and
    // no WM_WINDOWPOSCHANGED is sent.
    if (!w) return FALSE;
    // Clamped again, since the handler of WM_WINDOWPOSCHANGING may have written negative sizes.
    if (wp.cx < 0) wp.cx = 0;
    if (wp.cy < 0) wp.cy = 0;
    const RECT old = w->rect;
    const RECT now{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    // Flags are added when nothing really changed, so WM_WINDOWPOSCHANGED, and through
    // DefWindowPosChanged WM_MOVE and WM_SIZE, report only real moves and resizes: a call keeping
    // the origin but changing the width from 200 to 300 arrives with SWP_NOMOVE set and SWP_NOSIZE
    // clear.
    if (old.left == now.left && old.top == now.top) wp.flags |= SWP_NOMOVE;
    if (old.right - old.left == wp.cx && old.bottom - old.top == wp.cy) wp.flags |= SWP_NOSIZE;
    w->rect = now;
    // A resized visible window is repainted whole; a move alone keeps its update region, which is
    // held in client coordinates.
    if (!(wp.flags & SWP_NOSIZE) && (w->style & WS_VISIBLE)) InvalidateAll(*w);
    // Show and hide flags are cleared when they change nothing, so receivers see SWP_SHOWWINDOW
    // only when a hidden window became visible and SWP_HIDEWINDOW only when a visible one was
    // hidden. Hiding also drops any pending update.
    if ((wp.flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      InvalidateAll(*w);
    } else {
      wp.flags &= ~SWP_SHOWWINDOW;
    }
    if ((wp.flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      w->hasUpdate = false;
    } else {
      wp.flags &= ~SWP_HIDEWINDOW;
    }
    // The insert-after handle comes from wp, so the handler of WM_WINDOWPOSCHANGING may change
    // where the window goes.
    if (!(wp.flags & SWP_NOZORDER)) PlaceInZOrder(s, *w, wp.hwndInsertAfter);
    nowVisible = (w->style & WS_VISIBLE) != 0;
    // Child and message-only windows never change activation below.
    topLevel = !(w->style & WS_CHILD) && !w->messageOnly;
  }
  // Called on every change; per its declaration a hidden window gets an SDL window only with
  // create set, which this call leaves unset.
  SyncSdlWindow(hwnd);
  if (topLevel) {
    // A window hidden while active or foreground passes activation on. A window visible afterwards
    // is activated unless SWP_NOACTIVATE is given, even when it was visible already and was only
    // moved.
    if (!nowVisible && wasVisible && IsActiveOrForeground(hwnd)) {
      ActivateNextAfter(hwnd);
    } else if (nowVisible && !(wp.flags & SWP_NOACTIVATE)) {
      ActivateWindow(hwnd, WA_ACTIVE);
    }
  }
  // Sent last, after the SDL window and activation are updated, with the flags as corrected above.
  SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return TRUE;
}

namespace {

// Sends WM_MOVE and WM_SIZE for a window's current state (creation, and the
// default handling of WM_WINDOWPOSCHANGED).
void SendMoveAndSize(HWND hwnd, bool move, bool size) {
  // Client values are read in one locked snapshot, so a handler that moves the window while
  // handling WM_SIZE does not change what WM_MOVE reports. Each value is packed into 16 bits: a
  // minimized window at -32000 sends 0x8300 in both words of WM_MOVE, which GET_X_LPARAM and
  // GET_Y_LPARAM read back as -32000.
  RECT client{};
  DWORD style = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    client = ClientRectInParent(*w);
    style = w->style;
  }
  if (size) {
    // SIZE_MINIMIZED wins when both state bits are set; Minimize, Maximize and Restore each clear
    // the other bit, so both are set only through a style given with SetWindowLongPtrA.
    const WPARAM type = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessageA(hwnd, WM_SIZE, type, MAKELPARAM(client.right - client.left, client.bottom - client.top));
  }
  if (move) SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
}

}  // namespace

// A null WINDOWPOS sends nothing. SWP_STATECHANGED forces both messages, so WM_SIZE carries the
// new SIZE_ type even when the rectangle ended where it was, say a maximized window restored to a
// normal rectangle equal to its current one.
void DefWindowPosChanged(HWND hwnd, const WINDOWPOS* wp) {
  if (!wp) return;
  const bool state = (wp->flags & SWP_STATECHANGED) != 0;
  SendMoveAndSize(hwnd, !(wp->flags & SWP_NOMOVE) || state, !(wp->flags & SWP_NOSIZE) || state);
}

namespace {

// Only the first minimize records the way back: a normal window's rectangle goes to normalRect,
// while from maximized normalRect keeps the pre-maximize rectangle and restoreToMaximized is set.
// A second call keeps the current origin. `show` adds SWP_SHOWWINDOW; `activate` activates
// afterwards, and `deactivate` passes activation on when this window held it.
void Minimize(HWND hwnd, bool show, bool activate, bool deactivate) {
  int x = kIconicPosition, y = kIconicPosition;
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    if (!(w->style & WS_MINIMIZE)) {
      changed = true;
      if (w->style & WS_MAXIMIZE) {
        w->restoreToMaximized = true;
      } else {
        w->restoreToMaximized = false;
        w->normalRect = w->rect;
      }
      w->style |= WS_MINIMIZE;
      w->style &= ~static_cast<DWORD>(WS_MAXIMIZE);
      // minPos counts as set when either coordinate differs from -1.
      if (w->minPos.x != -1 || w->minPos.y != -1) {
        x = w->minPos.x;
        y = w->minPos.y;
      }
    } else {
      x = w->rect.left;
      y = w->rect.top;
    }
  }
  // SWP_NOACTIVATE keeps SetWindowPosInternal from activating; activation is decided by the
  // caller's arguments right after.
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (changed ? SWP_STATECHANGED : 0) | (show ? SWP_SHOWWINDOW : 0);
  SetWindowPosInternal(hwnd, nullptr, x, y, kMinimizedWidth, kMinimizedHeight, flags);
  if (activate)
    ActivateWindow(hwnd, WA_ACTIVE);
  else if (deactivate && IsActiveOrForeground(hwnd))
    ActivateNextAfter(hwnd);
}

// From a normal window the rectangle is saved in normalRect; from a minimized one normalRect keeps
// what was saved before. The target is recomputed even when already maximized, so a changed work
// area or maxPos takes effect on each call.
void Maximize(HWND hwnd, bool activate) {
  RECT target{};
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    if (!(w->style & WS_MAXIMIZE)) {
      changed = true;
      if (!(w->style & WS_MINIMIZE)) w->normalRect = w->rect;
      w->style |= WS_MAXIMIZE;
      w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
    }
    // The frame lies outside the work area; the caption stays visible.
    const RECT area = WorkArea();
    const RECT in = InsetsOf(*w);
    // Sides and bottom are pushed out by their insets, the top only by the frame width (in.left),
    // so the caption stays inside the work area. Work area (0,0,1920,1040) with insets {4,23,4,4}
    // gives (-4,-4,1924,1044), whose client top is -4 + 23 = 19.
    target = RECT{area.left - in.left, area.top - in.left, area.right + in.right, area.bottom + in.bottom};
    // A set maxPos moves the target so its top-left corner lands there, keeping its size.
    if (w->maxPos.x != -1 || w->maxPos.y != -1)
      OffsetRect(&target, w->maxPos.x - target.left, w->maxPos.y - target.top);
  }
  SetWindowPosInternal(hwnd, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                       SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE | (changed ? SWP_STATECHANGED : 0));
  if (activate) ActivateWindow(hwnd, WA_ACTIVE);
}

// A minimized window with restoreToMaximized set goes back to maximized; otherwise a minimized or
// maximized window takes normalRect. A window in neither state keeps its rectangle and is only
// shown, with no SWP_STATECHANGED.
void Restore(HWND hwnd, bool activate) {
  RECT target{};
  bool toMax = false;
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    if (w->style & WS_MINIMIZE) {
      changed = true;
      w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
      toMax = w->restoreToMaximized;
    } else if (w->style & WS_MAXIMIZE) {
      changed = true;
      w->style &= ~static_cast<DWORD>(WS_MAXIMIZE);
    }
    target = changed ? w->normalRect : w->rect;
  }
  if (toMax) {
    Maximize(hwnd, activate);
    return;
  }
  SetWindowPosInternal(hwnd, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                       SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE | (changed ? SWP_STATECHANGED : 0));
  if (activate) ActivateWindow(hwnd, WA_ACTIVE);
}

// Destroys the window record and its children's records, bottom-up, sending
// WM_NCDESTROY to each as its last message.
void FreeWindow(HWND hwnd) {
  // Children are freed first, from a snapshot taken under the lock, so each WM_NCDESTROY reaches a
  // window while its parent still exists; recursion is as deep as the tree. Used alone it sends no
  // WM_DESTROY, which is how CreateWindowExA drops a refused window.
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    children.assign(w->children.begin(), w->children.end());
  }
  // Each child's record is gone before its parent's message is sent.
  for (HWND c : children) FreeWindow(c);
  SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
  // Timers and queued messages for the handle are dropped only after WM_NCDESTROY, and the record
  // is looked up again because the procedure ran unlocked.
  RemoveTimersFor(hwnd);
  RemoveMessagesFor(hwnd);
  HMENU menu = nullptr, sysMenu = nullptr;
  SDL_Window* surface = nullptr;
  {
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    // A child's control id is kept in id, not menu, so only a non-child's menu is destroyed with
    // it.
    if (!(w->style & WS_CHILD)) menu = w->menu;
    sysMenu = w->sysMenu;
    // Detached under the lock and destroyed after it, in the two steps DetachSdlWindow asks for.
    surface = DetachSdlWindow(*w);
    RemoveFromZOrder(SiblingList(s, *w), hwnd);
    // Balances the increment made in CreateWindowExA.
    w->cls->windows--;
    // Capture and foreground are cleared here; the queues' focus fields are handed to
    // ForgetWindowFocus, still under the lock.
    if (s.capture == hwnd) s.capture = nullptr;
    if (s.foreground == hwnd) s.foreground = nullptr;
    ForgetWindowFocus(hwnd);
    s.windows.erase(reinterpret_cast<UINT_PTR>(hwnd));
  }
  DestroyDetachedSdlWindow(hwnd, surface);
  // Menus are destroyed with no lock held.
  if (menu) DestroyMenu(menu);
  if (sysMenu) DestroyMenu(sysMenu);
}

// WM_DESTROY reaches a window before its children, top down, the reverse of FreeWindow's bottom-up
// WM_NCDESTROY; the child list is read after the message, so children its handler made or
// destroyed are taken into account.
void SendDestroy(HWND hwnd) {
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    children.assign(w->children.begin(), w->children.end());
  }
  for (HWND c : children) SendDestroy(c);
}

}  // namespace

}  // namespace win32::user

using namespace win32::user;

// The running total of sibling entries looked at by FindInZOrder in the whole process; it only
// grows, wrapping as unsigned long does.
unsigned long win32::ZOrderSteps() {
  return g_zOrderSteps.load();
}

// A locked phase checks the class and parent, fills in defaults and lists the record; then,
// unlocked, come the CBT hook, WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE, WM_PARENTNOTIFY and
// the asked-for show state. Any handler may destroy the window, so later steps check IsWindow and
// a destroyed window answers null.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  State& s = GetState();
  // Taken before the lock; the window belongs to the calling thread and its messages go to this
  // queue.
  auto queue = CurrentQueue();
  HWND hwnd;
  CREATESTRUCTA cs{};
  {
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto cls = FindClass(className);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    bool messageOnly = false;
    // A message-only window has no parent, enters no sibling list, and is skipped by FindWindowExA
    // and WindowFromPoint.
    if (parent == HWND_MESSAGE) {
      messageOnly = true;
      parent = nullptr;
    }
    HWND owner = nullptr;
    // A child needs an existing parent: none at all fails with ERROR_TLW_WITH_WSCHILD, an unknown
    // handle with ERROR_INVALID_WINDOW_HANDLE.
    if (style & WS_CHILD) {
      if (!parent || !Find(parent)) {
        SetLastError(parent ? ERROR_INVALID_WINDOW_HANDLE : 1406L /* ERROR_TLW_WITH_WSCHILD */);
        return nullptr;
      }
    } else if (parent) {
      if (!Find(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      // A parent given to a non-child becomes its owner, lifted to the parent's top-level root: a
      // popup made over a control is owned by the control's top-level window, and the popup itself
      // stays top-level.
      owner = RootOf(parent);
      parent = nullptr;
    }
    // An overlapped window always has a caption and clips its siblings.
    if (!(style & (WS_CHILD | WS_POPUP))) style |= WS_CAPTION | WS_CLIPSIBLINGS;

    // Default position and size of overlapped windows; zero elsewhere.
    const RECT area = WorkArea();
    const bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    // Only x is tested, and y is overwritten with it; height likewise follows width. Overlapped
    // windows cascade by 26 pixels and wrap after eight: the ninth lands back on the work area's
    // corner, the tenth at +26.
    if (x == CW_USEDEFAULT) {
      if (overlapped) {
        const int step = 26 * (g_cascade++ % 8);
        x = area.left + step;
        y = area.top + step;
      } else {
        x = y = 0;
      }
    }
    if (width == CW_USEDEFAULT) {
      if (overlapped) {
        // A 1920 by 1040 work area gives a default 1440 by 780 window.
        width = (area.right - area.left) * 3 / 4;
        height = (area.bottom - area.top) * 3 / 4;
      } else {
        width = height = 0;
      }
    }
    if (width < 0) width = 0;
    if (height < 0) height = 0;

    auto w = std::make_unique<Window>();
    // Handles start at 0x10010 and step by 2, so all are even and none equals the desktop's
    // 0x1000E.
    hwnd = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 2;
    w->handle = hwnd;
    w->cls = cls;
    w->proc = cls->proc;
    // Visible, minimized and maximized bits stay out of the stored style; the original style
    // applies them at the end through ShowWindow, Minimize or Maximize, once the window exists.
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->parent = parent;
    w->owner = owner;
    w->messageOnly = messageOnly;
    // For a child the menu argument is its control id.
    if (style & WS_CHILD)
      w->id = reinterpret_cast<LONG_PTR>(menu);
    else
      w->menu = menu;
    w->instance = instance;
    // Extra bytes start zeroed, as many as the class's wndExtra; GetWindowLong and SetWindowLong
    // index into them.
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    w->rect = RECT{x, y, x + width, y + height};
    w->normalRect = w->rect;
    w->threadId = queue->threadId;
    w->queue = queue;
    cls->windows++;
    Window* raw = w.get();
    s.windows.emplace(reinterpret_cast<UINT_PTR>(hwnd), std::move(w));
    // listed is false because the new record is in no list yet, so no removal search is made; it
    // goes to the top of its siblings, below topmost top-level windows unless it is topmost
    // itself.
    if (!messageOnly) PlaceInZOrder(s, *raw, HWND_TOP, false);

    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    // An owned window reports its owner as hwndParent.
    cs.hwndParent = parent ? parent : owner;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
  }

  // The creation hook sees the window before its first message.
  CBT_CREATEWNDA cbt{&cs, HWND_TOP};
  bool hooked = false;
  // A hook that ran and answered non-zero refuses the window: the record is freed without
  // WM_DESTROY and null is returned. `hooked` tells a hook's zero from the zero given when none is
  // installed.
  if (CallHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt), &hooked) &&
      hooked) {
    FreeWindow(hwnd);
    return nullptr;
  }
  // WM_NCCREATE answering 0 frees the record without WM_DESTROY; WM_CREATE answering -1 goes
  // through DestroyWindow instead, so WM_DESTROY is sent.
  if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    FreeWindow(hwnd);
    return nullptr;
  }
  if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    // created is set only after WM_CREATE succeeded.
    w->created = true;
  }
  SendMoveAndSize(hwnd, true, true);
  // parent is null for every non-child by now, so only children notify.
  if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY) && IsWindow(parent))
    SendMessageA(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, 0), reinterpret_cast<LPARAM>(hwnd));
  if (!IsWindow(hwnd)) return nullptr;
  // A visible window goes through ShowWindow, a visible child without activation; a hidden one
  // only takes the minimized or maximized state, without being shown or activated.
  if (style & WS_VISIBLE) {
    if (style & WS_MINIMIZE)
      ShowWindow(hwnd, SW_SHOWMINIMIZED);
    else if (style & WS_MAXIMIZE)
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    else
      ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
  } else if (style & WS_MINIMIZE) {
    Minimize(hwnd, false, false, false);
  } else if (style & WS_MAXIMIZE) {
    Maximize(hwnd, false);
  }
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Only the owning thread may destroy; a second call while the first runs, say from a WM_DESTROY
// handler, answers TRUE at once. Order: CBT hook, WM_PARENTNOTIFY, hiding, owned windows, focus
// and capture, then WM_DESTROY top down and WM_NCDESTROY bottom up.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  State& s = GetState();
  std::vector<HWND> owned;
  bool child = false;
  HWND parent = nullptr;
  DWORD exStyle = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    if (w->threadId != CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->destroying) return TRUE;
    w->destroying = true;
    child = (w->style & WS_CHILD) != 0;
    parent = w->parent;
    exStyle = w->exStyle;
    // Owned windows are found by scanning every window record, so the cost grows with the number
    // of windows in the process.
    for (auto& [h, o] : s.windows)
      if (o->owner == hwnd) owned.push_back(o->handle);
  }
  bool hooked = false;
  // The hook's answer is not used; destruction goes on whatever it returns.
  CallHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0, &hooked);
  if (child && !(exStyle & WS_EX_NOPARENTNOTIFY) && IsWindow(parent))
    SendMessageA(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, 0), reinterpret_cast<LPARAM>(hwnd));
  // Hidden through SetWindowPosInternal, so a window that was active or foreground passes
  // activation to the next window before it goes.
  if (IsWindowVisible(hwnd))
    SetWindowPosInternal(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  // Each owned window is destroyed before its owner gets WM_DESTROY; IsWindow skips any already
  // gone.
  for (HWND o : owned)
    if (IsWindow(o)) DestroyWindow(o);
  // Focus and capture leave the window before it is told it goes away.
  {
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    HWND capture = GetCapture();
    if (capture && (capture == hwnd || IsChild(hwnd, capture))) ReleaseCapture();
  }
  SendDestroy(hwnd);
  FreeWindow(hwnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  return Find(hwnd) != nullptr;
}

// Visible only when the window and every parent up to its top-level window have WS_VISIBLE; an
// unknown handle, or a parent record missing partway up, gives FALSE.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  while (w) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!w->parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// Answers whether the window was disabled before. When the state does not change nothing is sent;
// disabling first takes the focus from the window or any descendant, then WM_ENABLE follows.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
      w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
      w->style |= WS_DISABLED;
  }
  // Example: enabling an enabled window finds wasDisabled false and !enable false, so FALSE comes
  // back with no message.
  if (wasDisabled == !enable) return wasDisabled;
  if (!enable) {
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
  }
  SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL WINAPI IsIconic(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

BOOL WINAPI IsZoomed(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  return w && (w->style & WS_MAXIMIZE);
}

// Follows WS_CHILD parent links only, so an owned popup is never a child of its owner and a window
// is never its own child.
BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  while (w && (w->style & WS_CHILD) && w->parent) {
    if (w->parent == parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

// An overlapped window answers null even when owned; only a popup answers its owner.
HWND WINAPI GetParent(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

// Moves the window between sibling lists, to the top of the new one, and sets or clears WS_CHILD
// to match. No message is sent and the stored rectangle is kept as it was. Answers the old parent,
// or the desktop handle when there was none.
HWND WINAPI SetParent(HWND hwnd, HWND newParent) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return nullptr;
  if (newParent && !FindChecked(newParent)) return nullptr;
  HWND old = w->parent;
  RemoveFromZOrder(SiblingList(s, *w), hwnd);
  w->parent = newParent;
  if (newParent)
    w->style |= WS_CHILD;
  else
    w->style &= ~static_cast<DWORD>(WS_CHILD);
  PlaceInZOrder(s, *w, HWND_TOP);
  return old ? old : GetDesktopWindow();
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return w->parent ? w->parent : GetDesktopWindow();
    case GA_ROOT:
      return RootOf(hwnd);
    // From the root, owner links are followed until one ends; the last handle reached is answered
    // even if its record is gone.
    case GA_ROOTOWNER: {
      HWND h = RootOf(hwnd);
      Window* r = Find(h);
      while (r && r->owner) {
        h = r->owner;
        r = Find(h);
      }
      return h;
    }
    default:
      return nullptr;
  }
}

// GW_OWNER and GW_CHILD need no search and GW_ENABLEDPOPUP always answers null. The sibling
// commands first find hwnd in its list, a linear search counted in ZOrderSteps; a window in no
// list gets null for them.
HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return nullptr;
  if (cmd == GW_OWNER) return w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_ENABLEDPOPUP) return nullptr;
  ZOrderList& list = SiblingList(s, *w);
  auto it = FindInZOrder(list, list.begin(), [hwnd](HWND h) { return h == hwnd; });
  if (it == list.end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST:
      return list.front();
    case GW_HWNDLAST:
      return list.back();
    case GW_HWNDNEXT:
      return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return it == list.begin() ? nullptr : *(it - 1);
    default:
      return nullptr;
  }
}

// A null hwnd answers the top of the top-level list; otherwise the window's top child.
HWND WINAPI GetTopWindow(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  if (!hwnd) return s.topLevel.empty() ? nullptr : s.topLevel.front();
  Window* w = FindChecked(hwnd);
  return (w && !w->children.empty()) ? w->children.front() : nullptr;
}

// The desktop is not a window of this process; its handle is a fixed value
// that no window takes.
HWND WINAPI GetDesktopWindow() {
  // 0x10010 - 2 sits one step below the first handle CreateWindowExA gives out, so Find never
  // matches it; callers here compare against it to mean the screen.
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x10010 - 2));
}

// Top-level windows are scanned top first and the highest visible, enabled one that hwnd owns
// directly is answered; windows owned through another owned window are not found.
HWND WINAPI GetLastActivePopup(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  if (!FindChecked(hwnd)) return nullptr;
  // The most recently active window owned by hwnd, else hwnd itself.
  for (HWND h : s.topLevel) {
    Window* o = Find(h);
    if (o && o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return h;
  }
  return hwnd;
}

// A non-child answers 0; the stored id is cut to int.
int WINAPI GetDlgCtrlID(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  return (w && (w->style & WS_CHILD)) ? static_cast<int>(w->id) : 0;
}

// Only direct children are searched, top first, so with repeated ids the highest one wins. On a
// miss the last error is 1421 and null comes back.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(dialog);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    Window* cw = Find(c);
    if (cw && cw->id == id) return c;
  }
  SetLastError(1421L /* ERROR_CONTROL_ID_NOT_FOUND */);
  return nullptr;
}

namespace {

// The copy lets callbacks run unlocked while they create or destroy windows.
std::vector<HWND> Snapshot(const ZOrderList& list) {
  return std::vector<HWND>(list.begin(), list.end());
}

}  // namespace

// Windows destroyed by an earlier callback are skipped and windows made during the walk are not
// visited; a callback answering FALSE stops the walk and makes the answer FALSE.
BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM param) {
  std::vector<HWND> list;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    list = Snapshot(GetState().topLevel);
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, param)) return FALSE;
  return TRUE;
}

// The whole subtree is flattened under the lock, depth first with each level top first: children
// [A, B] where A has [A1] give A, A1, B. An unknown parent answers FALSE with no callback.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  std::vector<HWND> list;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(parent);
    if (!w) return FALSE;
    // Depth first: each child, then its own children.
    std::vector<HWND> stack(w->children.rbegin(), w->children.rend());
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      list.push_back(h);
      if (Window* c = Find(h)) stack.insert(stack.end(), c->children.rbegin(), c->children.rend());
    }
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, param)) return FALSE;
  return TRUE;
}

// Only top-level windows of that thread are visited, top first; their children are not.
BOOL WINAPI EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param) {
  std::vector<HWND> list;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    for (HWND h : GetState().topLevel) {
      Window* w = Find(h);
      if (w && w->threadId == threadId) list.push_back(h);
    }
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, param)) return FALSE;
  return TRUE;
}

// A null or desktop parent searches top-level windows. A named class must exist, else nothing
// matches; titles compare case-insensitively. With childAfter the search starts just below it, and
// a childAfter not in the list finds nothing.
HWND WINAPI FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  const ZOrderList* list = &s.topLevel;
  if (parent && parent != GetDesktopWindow()) {
    Window* p = FindChecked(parent);
    if (!p) return nullptr;
    list = &p->children;
  }
  std::shared_ptr<WindowClass> cls;
  if (className) {
    cls = FindClass(className);
    if (!cls) return nullptr;
  }
  bool started = childAfter == nullptr;
  for (HWND h : *list) {
    if (!started) {
      started = h == childAfter;
      continue;
    }
    Window* w = Find(h);
    if (!w || w->messageOnly) continue;
    if (cls && w->cls != cls) continue;
    if (windowName && strcasecmp(w->text.c_str(), windowName) != 0) continue;
    return h;
  }
  return nullptr;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
  return FindWindowExA(nullptr, nullptr, className, windowName);
}

// The point is in the parent's client coordinates; outside the client it answers null. The first
// child in z-order whose rectangle holds it is answered, hidden or disabled ones included, else
// the parent itself.
HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* p = FindChecked(parent);
  if (!p) return nullptr;
  const RECT client = ClientRectInParent(*p);
  const RECT local{0, 0, client.right - client.left, client.bottom - client.top};
  if (!PtInRect(&local, point)) return nullptr;
  for (HWND c : p->children) {
    Window* w = Find(c);
    if (w && PtInRect(&w->rect, point)) return c;
  }
  return parent;
}

// The point is on screen. The first visible, not minimized top-level window holding it is taken,
// top first, and the search descends, converting the point to each window's client coordinates
// since child rectangles live in their parent's.
HWND WINAPI WindowFromPoint(POINT point) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  for (HWND h : s.topLevel) {
    Window* w = Find(h);
    if (!w || w->messageOnly || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) continue;
    if (!PtInRect(&w->rect, point)) continue;
    // Descend to the deepest visible, enabled child under the point (a
    // disabled child leaves the point to its parent).
    for (;;) {
      // Each level recomputes the origin by walking its parent chain, so the cost grows with the
      // square of the depth.
      const POINT o = ClientOriginOnScreen(*w);
      const POINT local{point.x - o.x, point.y - o.y};
      Window* hit = nullptr;
      for (HWND c : w->children) {
        Window* cw = Find(c);
        if (cw && (cw->style & WS_VISIBLE) && !(cw->style & WS_DISABLED) && PtInRect(&cw->rect, local)) {
          hit = cw;
          break;
        }
      }
      if (!hit) return w->handle;
      w = hit;
    }
  }
  return nullptr;
}

// The process id comes from getpid; the thread id is the one recorded at creation.
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return 0;
  if (processId) *processId = static_cast<DWORD>(getpid());
  return w->threadId;
}

// Styles pass through LONG, so a style with its top bit set comes back negative in the 64-bit
// answer.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      // Answers the parent of a child, the owner of any other window.
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
      return (w->style & WS_CHILD) ? w->id : reinterpret_cast<LONG_PTR>(w->menu);
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    default:
      // An index must leave room for 8 bytes: with 16 extra bytes, 0 through 8 work and 9 fails
      // with ERROR_INVALID_INDEX. memcpy allows unaligned indices.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// A style change goes through WM_STYLECHANGING, whose handler may edit ss.styleNew; what it leaves
// is stored and passed on in WM_STYLECHANGED. The old value is read again after that message,
// since the handler may have changed the style itself. No WM_WINDOWPOSCHANGED is sent; only the
// SDL window is synced.
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  State& s = GetState();
  LONG_PTR old = 0;
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT ss{};
    {
      std::lock_guard<std::recursive_mutex> lock(s.mutex);
      Window* w = FindChecked(hwnd);
      if (!w) return 0;
      ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
      ss.styleNew = static_cast<DWORD>(value);
    }
    SendMessageA(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard<std::recursive_mutex> lock(s.mutex);
      Window* w = FindChecked(hwnd);
      if (!w) return 0;
      DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
      old = static_cast<LONG>(field);
      field = ss.styleNew;
    }
    // Cleared so a caller can tell an old value of 0 from failure.
    SetLastError(ERROR_SUCCESS);
    SendMessageA(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    SyncSdlWindow(hwnd);
    return old;
  }
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      // A window procedure is replaced only by the thread that owns the window.
      if (w->threadId != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      // A null procedure is refused and the old one kept.
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    // Sets the owner of a non-child and answers the old owner; for a child nothing changes and its
    // owner field, left null by CreateWindowExA, is answered.
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(w->owner);
      if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
      break;
    case GWLP_ID:
      if (w->style & WS_CHILD) {
        old = w->id;
        w->id = value;
      } else {
        old = reinterpret_cast<LONG_PTR>(w->menu);
        w->menu = reinterpret_cast<HMENU>(value);
      }
      break;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      break;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        break;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return old;
}

// Pointer indices are refused. A non-negative index reads 4 bytes, so with 16 extra bytes 0
// through 12 work; negative indices go to GetWindowLongPtrA and are cut to 32 bits.
LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
  if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT) {
    // Pointer values do not fit 32 bits on this platform.
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (index >= 0) {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return 0;
    if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

// Same rules as GetWindowLongA: 4 bytes written at a non-negative index, negative ones handed to
// SetWindowLongPtrA.
LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
  if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (index >= 0) {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return 0;
    if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG old;
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    SetLastError(ERROR_SUCCESS);
    return old;
  }
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

// A null text is sent as an empty string; the answer is whether WM_SETTEXT returned non-zero.
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

// A null buffer or a size of 0 or less answers 0 without touching the buffer. A window of another
// thread copies its stored text cut to size - 1: "Hello" with size 4 gives "Hel" and 3. The owning
// thread asks its procedure with WM_GETTEXT, outside the lock.
int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int size) {
  if (!text || size <= 0) return 0;
  bool sameThread;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) {
      text[0] = 0;
      return 0;
    }
    sameThread = w->threadId == CurrentThreadId();
    if (!sameThread) {
      // Windows of other threads answer their stored text without a message.
      const int n = std::min<int>(size - 1, static_cast<int>(w->text.size()));
      std::memcpy(text, w->text.data(), static_cast<size_t>(n));
      text[n] = 0;
      return n;
    }
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

// Always asks through WM_GETTEXTLENGTH, whichever thread owns the window.
int WINAPI GetWindowTextLengthA(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w || !rect) return FALSE;
  *rect = ScreenRect(*w);
  return TRUE;
}

// The client rectangle always starts at (0,0), so only its size carries information.
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w || !rect) return FALSE;
  const RECT c = ClientRectInParent(*w);
  *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return TRUE;
}

// An overlapped style picks up WS_CAPTION, whose WS_DLGFRAME bit gives a 3-pixel frame: style 0
// without a menu turns (0,0,640,480) into (-3,-22,643,483), the top being 3 + 19.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  // Overlapped windows always carry a caption.
  if (!(style & (WS_CHILD | WS_POPUP))) style |= WS_CAPTION;
  const RECT in = NonClientInsets(style, exStyle, menu != FALSE);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  // The internal state bit is not the caller's to set.
  flags &= ~static_cast<UINT>(SWP_STATECHANGED);
  return SetWindowPosInternal(hwnd, insertAfter, x, y, cx, cy, flags);
}

// MoveWindow never changes z-order or activation.
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

// Answers the visibility before the call. Min and max commands count as showing. Children shown
// with SW_SHOW or SW_SHOWNORMAL are not activated, and maximized or minimized shows activate only
// top-level windows; SW_MINIMIZE passes activation on.
BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  bool wasVisible, child;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = (w->style & WS_CHILD) != 0;
  }
  const bool show = cmd != SW_HIDE;
  if (show != wasVisible) SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // If the WM_SHOWWINDOW handler destroyed the window, the old visibility is answered and nothing
  // more is done.
  if (!IsWindow(hwnd)) return wasVisible;
  const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
  switch (cmd) {
    case SW_HIDE:
      if (wasVisible) SetWindowPosInternal(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_HIDEWINDOW | SWP_NOACTIVATE);
      break;
    case SW_MINIMIZE:
    case SW_FORCEMINIMIZE:
      Minimize(hwnd, true, false, true);
      break;
    case SW_SHOWMINIMIZED:
      Minimize(hwnd, true, !child, false);
      break;
    case SW_SHOWMINNOACTIVE:
      Minimize(hwnd, true, false, false);
      break;
    case SW_SHOWMAXIMIZED:
      Maximize(hwnd, !child);
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      if (IsIconic(hwnd) || IsZoomed(hwnd))
        Restore(hwnd, !child);
      else
        SetWindowPosInternal(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | (child ? SWP_NOACTIVATE : 0));
      break;
    case SW_SHOWNOACTIVATE:
      if (IsIconic(hwnd) || IsZoomed(hwnd))
        Restore(hwnd, false);
      else
        SetWindowPosInternal(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | SWP_NOACTIVATE);
      break;
    case SW_SHOWNA:
      SetWindowPosInternal(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | SWP_NOACTIVATE);
      break;
    case SW_SHOW:
    default:
      SetWindowPosInternal(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | (child ? SWP_NOACTIVATE : 0));
      break;
  }
  return wasVisible;
}

// WPF_RESTORETOMAXIMIZED is reported only while minimized. The normal rectangle is the saved one
// in a minimized or maximized state, else the current one; a top-level one is moved to the work
// area's origin: with the area at (0,30), a window at (100,130,...) reports (100,100,...).
BOOL WINAPI GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w || !placement) return FALSE;
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = w->restoreToMaximized && (w->style & WS_MINIMIZE) ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                       : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                  : SW_SHOWNORMAL;
  placement->ptMinPosition = w->minPos;
  placement->ptMaxPosition = w->maxPos;
  RECT normal = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
  // Top-level placements are in workspace coordinates (relative to the work area).
  if (!w->parent) {
    const RECT area = WorkArea();
    OffsetRect(&normal, -area.left, -area.top);
  }
  placement->rcNormalPosition = normal;
  return TRUE;
}

// Converts a top-level normal rectangle back to screen coordinates. minPos is taken only with
// WPF_SETMINPOSITION, maxPos always. A minimized or maximized window keeps the new normal
// rectangle for its restore; any other is moved there at once, without z-order or activation
// change. ShowWindow then applies showCmd.
BOOL WINAPI SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  if (!placement) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT normal = placement->rcNormalPosition;
  bool iconicOrZoomed;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    if (!w->parent) {
      const RECT area = WorkArea();
      OffsetRect(&normal, area.left, area.top);
    }
    w->normalRect = normal;
    if (placement->flags & WPF_SETMINPOSITION) w->minPos = placement->ptMinPosition;
    w->maxPos = placement->ptMaxPosition;
    w->restoreToMaximized = (placement->flags & WPF_RESTORETOMAXIMIZED) != 0;
    iconicOrZoomed = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0;
  }
  if (!iconicOrZoomed)
    SetWindowPosInternal(hwnd, nullptr, normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}

// No SWP_NOACTIVATE is passed, so a visible top-level window is also activated.
BOOL WINAPI BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Both conversions use the client origin, so they undo each other exactly.
BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w || !point) return FALSE;
  const POINT o = ClientOriginOnScreen(*w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w || !point) return FALSE;
  const POINT o = ClientOriginOnScreen(*w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

// Null or the desktop stands for the screen. The answer packs dx and dy in 16 bits each, dx of -10
// giving a low word of 0xFFF6; the last error is cleared so a zero offset can be told from
// failure. Null points with a count still answers the offsets.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  POINT a{0, 0}, b{0, 0};
  if (from && from != GetDesktopWindow()) {
    Window* w = FindChecked(from);
    if (!w) return 0;
    a = ClientOriginOnScreen(*w);
  }
  if (to && to != GetDesktopWindow()) {
    Window* w = FindChecked(to);
    if (!w) return 0;
    b = ClientOriginOnScreen(*w);
  }
  const int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  SetLastError(ERROR_SUCCESS);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// A null hwnd marks every window's whole client, rect ignored, with erase as asked. For one window
// the rect, in its client coordinates, is clipped to the client and united with any pending
// update.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  std::vector<Window*> targets;
  if (!hwnd) {
    for (auto& [h, w] : s.windows) targets.push_back(w.get());
  } else {
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    targets.push_back(w);
  }
  // Children of a window that does not clip them are painted over by it:
  // they are painted again after it.
  if (hwnd && !(targets[0]->style & WS_CLIPCHILDREN)) {
    // Without WS_CLIPCHILDREN on the named window, descendants are gathered breadth first through
    // the whole subtree; their own WS_CLIPCHILDREN is not looked at. Only direct children are
    // filtered by rect, whose coordinates match their rectangles.
    for (size_t i = 0; i < targets.size(); ++i)
      for (HWND c : targets[i]->children)
        if (Window* cw = Find(c)) {
          if (rect && i == 0) {
            RECT r;
            if (!IntersectRect(&r, rect, &cw->rect)) continue;
          }
          targets.push_back(cw);
        }
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    Window* w = targets[i];
    const RECT c = ClientRectInParent(*w);
    const RECT whole{0, 0, c.right - c.left, c.bottom - c.top};
    // Gathered descendants are marked whole and with erase, whatever rect and erase ask.
    if (i > 0 && hwnd) {
      w->update = whole;
      w->hasUpdate = whole.right > 0 && whole.bottom > 0;
      w->updateErase = true;
      continue;
    }
    RECT r;
    // An empty intersection changes nothing. Client 200x100 with rect (150,80,300,200) records
    // (150,80,200,100), united with any earlier update.
    if (!IntersectRect(&r, rect && hwnd ? rect : &whole, &whole)) continue;
    if (w->hasUpdate)
      UnionRect(&w->update, &w->update, &r);
    else
      w->update = r;
    w->hasUpdate = true;
    if (erase) w->updateErase = true;
  }
  // Each target's queue is woken, so a thread waiting for messages sees the new paint.
  for (Window* w : targets) WakeQueue(w->queue);
  return TRUE;
}

// A null rect validates everything. Since the update is kept as one bounding rectangle, a partial
// rect keeps what SubtractRect answers and clears the update only when it reports nothing left.
BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    w->hasUpdate = false;
    w->updateErase = false;
    return TRUE;
  }
  if (w->hasUpdate) {
    RECT rest;
    if (SubtractRect(&rest, &w->update, rect)) {
      w->update = rest;
    } else {
      w->hasUpdate = false;
      w->updateErase = false;
    }
  }
  return TRUE;
}

// The erase argument is ignored; with no update the rectangle comes back empty.
BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL /*erase*/) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = FindChecked(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
  return w->hasUpdate;
}

// WM_PAINT is sent directly, past the queue, only when an update is pending and the window's own
// WS_VISIBLE is set; ancestors are not checked and children are not painted.
BOOL WINAPI UpdateWindow(HWND hwnd) {
  bool paint;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    paint = w->hasUpdate && (w->style & WS_VISIBLE);
  }
  if (paint) SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Steps run in order: invalidate, validate, paint now, so with both RDW_INVALIDATE and
// RDW_VALIDATE the area ends validated. The region is ignored; a null rect means the whole client.
BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* rect, HRGN /*region*/, UINT flags) {
  if (flags & RDW_INVALIDATE) InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
  if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
  if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
  return TRUE;
}
