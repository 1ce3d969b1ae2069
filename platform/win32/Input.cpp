// Keyboard and mouse input: one path for every source (SDL events and the
// input script) that turns key and button changes into Windows input
// messages with Windows' parameters, keeps the asynchronous key state and
// the per-thread key state (updated as input messages are removed), the
// cursor position, double-click synthesis, TranslateMessage, cursors,
// system metrics and the work area.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win32/Sdl.h"
#include "platform/win32/UserState.h"

namespace win32::user {

namespace {

// A second press counts as a double click only within kDoubleClickSize / 2 = 2 pixels of the first
// on each axis; GetSystemMetrics reports the full size.
constexpr int kDoubleClickSize = 4;
constexpr int kDragSize = 4;

std::mutex g_inputMutex;
// Indexed by virtual key 0 to 255 and shared by all threads; it changes as input is injected,
// whereas each queue's keyState changes only as messages are removed.
BYTE g_async[256]{};  // bit 0x80 down, bit 0x01 toggled
POINT g_cursorPos{};
// In milliseconds; SetDoubleClickTime keeps it between 1 and 5000.
UINT g_doubleClickTime = 500;

// The last press that can start a double click; armed is cleared once a pair completes.
struct ClickState {
  HWND hwnd = nullptr;
  UINT msg = 0;
  DWORD time = 0;
  POINT pt{};
  bool armed = false;
} g_click;

HCURSOR g_cursor = nullptr;
// Display count from ShowCursor; the cursor shows only while it is 0 or more and a cursor is set.
int g_cursorCount = 0;

// Set-1 scan codes of the keys that have one, by virtual key.
UINT ScanCodeOf(UINT vk) {
  // Each row's keys have consecutive scan codes starting at rowStart: 'W' is index 1 of the second
  // row, giving 16 + 1 = 17. The vk test stops 0 from matching the terminating null that strchr
  // finds.
  static const char* rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const UINT rowStart[] = {2, 16, 30, 44};
  for (int r = 0; r < 4; ++r)
    if (const char* p = std::strchr(rows[r], static_cast<int>(vk)); p && vk) return rowStart[r] + (p - rows[r]);
  // F1 to F10 are consecutive: F3 gives 59 + 2 = 61.
  if (vk >= VK_F1 && vk <= VK_F10) return 59 + (vk - VK_F1);
  switch (vk) {
    case VK_ESCAPE:
      return 1;
    case VK_OEM_MINUS:
      return 12;
    case VK_OEM_PLUS:
      return 13;
    case VK_BACK:
      return 14;
    case VK_TAB:
      return 15;
    case VK_OEM_4:
      return 26;
    case VK_OEM_6:
      return 27;
    case VK_RETURN:
      return 28;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return 29;
    case VK_OEM_1:
      return 39;
    case VK_OEM_7:
      return 40;
    case VK_OEM_3:
      return 41;
    case VK_SHIFT:
    case VK_LSHIFT:
      return 42;
    case VK_OEM_5:
      return 43;
    case VK_OEM_COMMA:
      return 51;
    case VK_OEM_PERIOD:
      return 52;
    case VK_OEM_2:
    case VK_DIVIDE:
      return 53;
    case VK_RSHIFT:
      return 54;
    case VK_MULTIPLY:
      return 55;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return 56;
    case VK_SPACE:
      return 57;
    case VK_CAPITAL:
      return 58;
    case VK_NUMLOCK:
      return 69;
    case VK_SCROLL:
      return 70;
    case VK_HOME:
    // Navigation keys share their codes with the numeric pad keys; the extended bit, bit 24 of
    // lParam, tells them apart.
    case VK_NUMPAD7:
      return 71;
    case VK_UP:
    case VK_NUMPAD8:
      return 72;
    case VK_PRIOR:
    case VK_NUMPAD9:
      return 73;
    case VK_SUBTRACT:
      return 74;
    case VK_LEFT:
    case VK_NUMPAD4:
      return 75;
    case VK_NUMPAD5:
    case VK_CLEAR:
      return 76;
    case VK_RIGHT:
    case VK_NUMPAD6:
      return 77;
    case VK_ADD:
      return 78;
    case VK_END:
    case VK_NUMPAD1:
      return 79;
    case VK_DOWN:
    case VK_NUMPAD2:
      return 80;
    case VK_NEXT:
    case VK_NUMPAD3:
      return 81;
    case VK_INSERT:
    case VK_NUMPAD0:
      return 82;
    case VK_DELETE:
    case VK_DECIMAL:
      return 83;
    case VK_F11:
      return 87;
    case VK_F12:
      return 88;
    default:
      return 0;
  }
}

// Keys that set bit 24 of the key message's lParam when the caller does not already ask for it.
bool IsExtendedKey(UINT vk) {
  switch (vk) {
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

// Maps side-specific Shift, Ctrl and Alt to the generic key that key messages carry in wParam;
// every other key maps to itself.
UINT GenericOf(UINT vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return vk;
  }
}

// Sets the down state of a key in a state table, with the generic
// Shift/Ctrl/Alt entry following its sides, and toggles on a new press.
void SetKey(BYTE* table, UINT vk, bool down) {
  // Masked so any value indexes inside the 256-entry table.
  vk &= 0xFF;
  if (down) {
    // The toggle bit flips only on an up-to-down transition, so held-key repeats do not flip Caps
    // Lock again.
    if (!(table[vk] & 0x80)) table[vk] ^= 0x01;
    table[vk] |= 0x80;
  } else {
    table[vk] &= static_cast<BYTE>(~0x80);
  }
  const UINT generic = GenericOf(vk);
  if (generic != vk) {
    // Relies on each right-side key directly following its left-side key, so left + 1 is the other
    // side. Example: releasing right Shift while left Shift is held keeps the generic Shift down.
    const UINT left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    const bool any = (table[left] & 0x80) || (table[left + 1] & 0x80);
    // The generic entry toggles only when the pair goes from no side down to one side down.
    if (any && !(table[generic] & 0x80)) table[generic] ^= 0x01;
    table[generic] = static_cast<BYTE>((table[generic] & 0x01) | (any ? 0x80 : 0));
  } else if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
    // A generic key without side: the left side follows it.
    const UINT left = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    // Only the down bit of the left side follows; its toggle bit is kept.
    table[left] = static_cast<BYTE>((table[left] & 0x01) | (down ? 0x80 : 0));
  }
}

// Builds the wParam of mouse messages from a state table; Alt has no MK flag, so it is not
// reported.
WPARAM MouseKeyFlags(const BYTE* table) {
  WPARAM mk = 0;
  if (table[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (table[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (table[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (table[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (table[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  return mk;
}

// The window that takes keyboard input: the focus window of the foreground
// window's thread, else (with system-key messages) its active window.
HWND KeyboardTarget(bool* noFocus) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  *noFocus = false;
  Window* fg = Find(s.foreground);
  if (!fg) return nullptr;
  // A focus handle that no longer finds a window is treated as no focus.
  if (fg->queue->focus && Find(fg->queue->focus)) return fg->queue->focus;
  *noFocus = true;
  // noFocus makes InjectKey post system-key messages; with no active window the foreground window
  // itself gets them.
  return fg->queue->active ? fg->queue->active : s.foreground;
}

HWND MouseTarget(HWND hint, POINT screen) {
  // While a window has the capture it gets every mouse message, wherever the point is.
  HWND capture = GetCapture();
  if (capture) return capture;
  HWND under = WindowFromPoint(screen);
  if (under) {
    if (!hint) return under;
    // A point inside the hint's window belongs to it; outside, the hint
    // (the SDL window the event came from, or the script's window) keeps it.
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    // RootOf is read under the window lock.
    if (RootOf(under) == RootOf(hint)) return under;
  }
  // With no window under the point, the hint or else the foreground window is used; the result may
  // be null, and callers then post nothing.
  return hint ? hint : GetForegroundWindow();
}

// Only windows whose class has CS_DBLCLKS get double-click messages; others get two plain presses.
bool HasDoubleClicks(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  return w && (w->cls->style & CS_DBLCLKS);
}

}  // namespace

// Runs as a message is removed, so GetKeyState follows the input the thread has taken, not the
// asynchronous table.
void ApplyKeyStateOnRemoval(Queue& q, const MSG& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      // The low byte of lPrivate holds the side-specific key InjectKey recorded; without it the
      // generic key in wParam is used.
      UINT vk = msg.lPrivate & 0xFF;
      if (!vk) vk = static_cast<UINT>(msg.wParam & 0xFF);
      SetKey(q.keyState, vk, msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN);
      break;
    }
    // A double-click message also means its button is down.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetKey(q.keyState, VK_LBUTTON, true);
      break;
    case WM_LBUTTONUP:
      SetKey(q.keyState, VK_LBUTTON, false);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      SetKey(q.keyState, VK_RBUTTON, true);
      break;
    case WM_RBUTTONUP:
      SetKey(q.keyState, VK_RBUTTON, false);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      SetKey(q.keyState, VK_MBUTTON, true);
      break;
    case WM_MBUTTONUP:
      SetKey(q.keyState, VK_MBUTTON, false);
      break;
    default:
      break;
  }
}

void InjectKey(UINT vk, bool down, UINT scanCode, bool extended) {
  vk &= 0xFF;
  // A key that masks to 0 is ignored.
  if (!vk) return;
  if (!scanCode) scanCode = ScanCodeOf(vk);
  if (!extended) extended = IsExtendedKey(vk);
  bool wasDown, alt, ctrl;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    // The previous state is read and updated together under one lock, so concurrent injections see
    // each transition once.
    wasDown = (g_async[vk] & 0x80) != 0;
    SetKey(g_async, vk, down);
    alt = (g_async[VK_MENU] & 0x80) != 0;
    ctrl = (g_async[VK_CONTROL] & 0x80) != 0;
  }
  bool noFocus = false;
  // Called after the input lock is released, keeping the rule that the window lock is never taken
  // inside it.
  HWND target = KeyboardTarget(&noFocus);
  if (!target) return;
  // Alt without Ctrl (and F10) make system keys, as does a thread without a focus window.
  const bool sys = (alt && !ctrl) || vk == VK_F10 || noFocus;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count 1 in the low word and the scan code in bits 16 to 23. Example: A pressed again
  // while held with Alt gives scan code 30 with bits 29 and 30 set.
  DWORD lParam = 1 | ((scanCode & 0xFF) << 16);
  if (extended) lParam |= 1u << 24;
  if (alt && !ctrl) lParam |= 1u << 29;
  // Bit 30 is the previous state: always set on a release, set on a press only when the key was
  // already down.
  if (down ? wasDown : true) lParam |= 1u << 30;
  if (!down) lParam |= 1u << 31;
  // wParam carries the generic key, and the side-specific key rides in the private value for
  // ApplyKeyStateOnRemoval.
  PostInput(target, msg, GenericOf(vk), static_cast<LPARAM>(static_cast<LONG>(lParam)), vk);
}

void InjectChar(unsigned ch) {
  // As SendInput does with a character: a VK_PACKET key whose translation is
  // the character.
  bool noFocus = false;
  HWND target = KeyboardTarget(&noFocus);
  if (!target) return;
  // Only the low 16 bits of ch are kept, in the upper half of the private value; TranslateMessage
  // reads them back with a shift of 16.
  const DWORD priv = VK_PACKET | ((ch & 0xFFFF) << 16);
  PostInput(target, WM_KEYDOWN, VK_PACKET, 1, priv);
  // The key-up sets bits 30 and 31: previously down, now released. No asynchronous state changes
  // for these keys.
  PostInput(target, WM_KEYUP, VK_PACKET, static_cast<LPARAM>(static_cast<LONG>(1u | (3u << 30))), priv);
}

void SetCursorPosInternal(POINT screen) {
  std::lock_guard<std::mutex> lock(g_inputMutex);
  g_cursorPos = screen;
}

void InjectMouseMove(HWND hint, POINT screen) {
  // The position is stored before the target is chosen, so GetCursorPos already returns the new
  // point while the message is handled.
  SetCursorPosInternal(screen);
  HWND target = MouseTarget(hint, screen);
  if (!target) return;
  POINT client = screen;
  // The message carries client coordinates of the chosen target; MAKELPARAM keeps the low 16 bits
  // of each.
  ScreenToClient(target, &client);
  WPARAM mk;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    mk = MouseKeyFlags(g_async);
  }
  PostInput(target, WM_MOUSEMOVE, mk, MAKELPARAM(client.x, client.y), 0);
}

void InjectMouseButton(HWND hint, POINT screen, int button, bool down) {
  static const UINT base[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static const UINT vks[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  // Button 0 is left, 1 right and 2 middle, indexing base and vks.
  if (button < 0 || button > 2) return;
  SetCursorPosInternal(screen);
  HWND target = MouseTarget(hint, screen);
  if (!target) return;
  WPARAM mk;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    // The asynchronous state changes before mk is built, so a press includes its own button and a
    // release leaves it out.
    SetKey(g_async, vks[button], down);
    mk = MouseKeyFlags(g_async);
  }
  if (down) {
    // A click on an inactive window activates it.
    HWND root;
    {
      std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
      root = RootOf(target);
    }
    // The root is activated before the press is posted.
    if (root && root != GetForegroundWindow()) ActivateWindow(root, WA_CLICKACTIVE);
  }
  // The up message is one past the down message and the double-click message two past it, as with
  // WM_LBUTTONDOWN, WM_LBUTTONUP and WM_LBUTTONDBLCLK.
  UINT msg = down ? base[button] : base[button] + 1;
  if (down) {
    const DWORD now = GetTickCount();
    // Asked before the input lock: the window table's lock is never taken
    // inside it (the message queue takes them the other way round).
    const bool classPairs = HasDoubleClicks(target);
    std::lock_guard<std::mutex> lock(g_inputMutex);
    // Example: a click at (100,100) at tick 1000, then (102,99) at tick 1400 with 500 ms: the
    // offsets 2 and 1 are within 2 and 400 is at most 500, so it is a double click. The unsigned
    // difference stays right across tick-count wraparound.
    const bool dbl = g_click.armed && g_click.hwnd == target && g_click.msg == base[button] &&
                     static_cast<DWORD>(now - g_click.time) <= g_doubleClickTime &&
                     std::abs(screen.x - g_click.pt.x) <= kDoubleClickSize / 2 &&
                     std::abs(screen.y - g_click.pt.y) <= kDoubleClickSize / 2;
    if (dbl && classPairs) {
      msg = base[button] + 2;
      g_click.armed = false;  // a third click starts a new pair
    } else {
      // Any other press, including one on a class without CS_DBLCLKS, starts a new pair from this
      // click.
      g_click = ClickState{target, base[button], now, screen, true};
    }
  }
  POINT client = screen;
  ScreenToClient(target, &client);
  PostInput(target, msg, mk, MAKELPARAM(client.x, client.y), 0);
}

// The wheel goes to the keyboard target, not to the window under the point, so the hint is not
// used.
void InjectWheel(HWND /*hint*/, POINT screen, int delta) {
  SetCursorPosInternal(screen);
  bool noFocus = false;
  HWND target = KeyboardTarget(&noFocus);
  if (!target) return;
  WPARAM mk;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    mk = MouseKeyFlags(g_async);
  }
  // The wheel's position is in screen coordinates.
  PostInput(target, WM_MOUSEWHEEL, MAKEWPARAM(mk, static_cast<WORD>(static_cast<SHORT>(delta))),
            MAKELPARAM(screen.x, screen.y), 0);
}

// Sends WM_SETCURSOR as the thread retrieves moves and presses, but not releases; it is skipped
// while a window has the capture.
void OnMouseMessageRetrieved(const MSG& msg) {
  if (msg.message != WM_MOUSEMOVE && msg.message != WM_LBUTTONDOWN && msg.message != WM_RBUTTONDOWN &&
      msg.message != WM_MBUTTONDOWN && msg.message != WM_LBUTTONDBLCLK && msg.message != WM_RBUTTONDBLCLK &&
      msg.message != WM_MBUTTONDBLCLK)
    return;
  if (!msg.hwnd || GetCapture()) return;
  SendMessageA(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd), MAKELPARAM(HTCLIENT, msg.message));
}

}  // namespace win32::user

using namespace win32::user;

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN && msg->message != WM_KEYUP &&
      msg->message != WM_SYSKEYUP)
    return FALSE;
  // A key-up has no character but still counts as translated.
  if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) return TRUE;
  unsigned ch = 0;
  const UINT vk = static_cast<UINT>(msg->wParam & 0xFF);
  if (vk == VK_PACKET) {
    ch = msg->lPrivate >> 16;
  } else {
    auto q = CurrentQueue();
    // Modifiers come from the thread's key state, not the asynchronous table.
    const bool shift = q->keyState[VK_SHIFT] & 0x80;
    const bool ctrl = q->keyState[VK_CONTROL] & 0x80;
    const bool caps = q->keyState[VK_CAPITAL] & 0x01;
    if (vk >= 'A' && vk <= 'Z') {
      // Ctrl without Alt gives control characters: Ctrl+C gives 'C' - 'A' + 1 = 3.
      if (ctrl && !(q->keyState[VK_MENU] & 0x80))
        ch = vk - 'A' + 1;
      else
        ch = (shift != caps) ? vk : vk + ('a' - 'A');
    } else if (vk >= '0' && vk <= '9') {
      // Shifted digits are taken by digit from the string: Shift+2 gives index 2, '@'.
      ch = shift ? static_cast<unsigned>(")!@#$%^&*("[vk - '0']) : vk;
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
      ch = '0' + (vk - VK_NUMPAD0);
    } else {
      switch (vk) {
        case VK_SPACE:
          ch = ' ';
          break;
        case VK_RETURN:
          ch = ctrl ? '\n' : '\r';
          break;
        case VK_BACK:
          ch = ctrl ? 0x7F : 0x08;
          break;
        case VK_TAB:
          ch = '\t';
          break;
        case VK_ESCAPE:
          ch = 0x1B;
          break;
        case VK_MULTIPLY:
          ch = '*';
          break;
        case VK_ADD:
          ch = '+';
          break;
        case VK_SUBTRACT:
          ch = '-';
          break;
        case VK_DECIMAL:
          ch = '.';
          break;
        case VK_DIVIDE:
          ch = '/';
          break;
        case VK_OEM_1:
          ch = shift ? ':' : ';';
          break;
        case VK_OEM_PLUS:
          ch = shift ? '+' : '=';
          break;
        case VK_OEM_COMMA:
          ch = shift ? '<' : ',';
          break;
        case VK_OEM_MINUS:
          ch = shift ? '_' : '-';
          break;
        case VK_OEM_PERIOD:
          ch = shift ? '>' : '.';
          break;
        case VK_OEM_2:
          ch = shift ? '?' : '/';
          break;
        case VK_OEM_3:
          ch = shift ? '~' : '`';
          break;
        case VK_OEM_4:
          ch = shift ? '{' : '[';
          break;
        case VK_OEM_5:
          ch = shift ? '|' : '\\';
          break;
        case VK_OEM_6:
          ch = shift ? '}' : ']';
          break;
        case VK_OEM_7:
          ch = shift ? '"' : '\'';
          break;
        default:
          break;
      }
    }
  }
  // Keys with no character still return TRUE, as they were key messages.
  if (!ch) return TRUE;
  const UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The character message is the next one the thread retrieves.
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q->mutex);
  // Pushed to the front so it comes before other posted messages; it keeps the key-down's lParam,
  // and newInput marks the queue as having new input.
  q->posted.push_front(MSG{msg->hwnd, charMsg, ch, msg->lParam, msg->time, msg->pt, 0});
  q->newInput = true;
  return TRUE;
}

SHORT WINAPI GetKeyState(int virtualKey) {
  auto q = CurrentQueue();
  const BYTE v = q->keyState[virtualKey & 0xFF];
  // A down key sets the high bits, so the SHORT is negative; bit 0 is the toggle. Caps Lock down
  // and toggled gives 0xFF81.
  return static_cast<SHORT>(((v & 0x80) ? 0xFF80 : 0) | (v & 0x01));
}

SHORT WINAPI GetAsyncKeyState(int virtualKey) {
  std::lock_guard<std::mutex> lock(g_inputMutex);
  // Only the down bit is reported; the low bit is always 0.
  return static_cast<SHORT>((g_async[virtualKey & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL WINAPI GetKeyboardState(PBYTE state) {
  if (!state) return FALSE;
  // Copies all 256 entries, so the caller must supply 256 bytes.
  std::memcpy(state, CurrentQueue()->keyState, 256);
  return TRUE;
}

UINT WINAPI MapVirtualKeyA(UINT code, UINT mapType) {
  switch (mapType) {
    case MAPVK_VK_TO_VSC:
      return ScanCodeOf(code);
    case MAPVK_VSC_TO_VK:
      // Returns the lowest key with this scan code that is its own generic form: 42 gives
      // VK_SHIFT, not VK_LSHIFT, and 71 gives VK_HOME.
      for (UINT vk = 1; vk < 256; ++vk)
        if (ScanCodeOf(vk) == code && GenericOf(vk) == vk) return vk;
      return 0;
    case MAPVK_VK_TO_CHAR:
      // Only letters, digits and space map, each to its own code.
      if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == VK_SPACE) return code;
      return 0;
    default:
      return 0;
  }
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  std::lock_guard<std::mutex> lock(g_inputMutex);
  *point = g_cursorPos;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  const SIZE desktop = win32::GetDesktopSize();
  // Clamped onto the desktop: -5 becomes 0, and 2000 on a 1920-pixel-wide desktop becomes 1919;
  // the SDL pointer is moved to match.
  x = std::clamp<int>(x, 0, desktop.cx - 1);
  y = std::clamp<int>(y, 0, desktop.cy - 1);
  SetCursorPosInternal(POINT{x, y});
  WarpSdlMouse(POINT{x, y});
  return TRUE;
}

namespace {

// Entries whose addresses serve as the handles of predefined cursors and icons; id is the
// predefined resource number.
struct SystemCursor {
  int unused;
  WORD id;
};
SystemCursor g_systemCursors[] = {{0, 32512}, {0, 32513}, {0, 32514}, {0, 32515}, {0, 32516}, {0, 32642}, {0, 32643},
                                  {0, 32644}, {0, 32645}, {0, 32646}, {0, 32648}, {0, 32649}, {0, 32650}};
SystemCursor g_systemIcons[] = {{0, 32512}, {0, 32513}, {0, 32514}, {0, 32515}, {0, 32516}, {0, 32517}};

void UpdateCursorVisibility() {
  bool visible;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    // A ShowCursor(FALSE) from 0 brings the count to -1 and hides the cursor even while one is
    // set.
    visible = g_cursor != nullptr && g_cursorCount >= 0;
  }
  SetSdlCursorVisible(visible);
}

}  // namespace

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    old = g_cursor;
    g_cursor = cursor;
  }
  // Applied even when it did not change: the display's own pointer shows
  // until the program first says (no cursor at the start is none drawn).
  UpdateCursorVisibility();
  return old;
}

HCURSOR WINAPI GetCursor() {
  std::lock_guard<std::mutex> lock(g_inputMutex);
  return g_cursor;
}

int WINAPI ShowCursor(BOOL show) {
  int count;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    count = show ? ++g_cursorCount : --g_cursorCount;
  }
  UpdateCursorVisibility();
  // Returns the new count.
  return count;
}

BOOL WINAPI ClipCursor(const RECT* /*rect*/) {
  // The cursor is not confined on this platform; the request is accepted.
  return TRUE;
}

// A cursor or icon of a module stands for its resource: the handle is the
// resource's (programs here draw their own cursors; the display keeps the
// system's arrow).
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  if (!instance) {
    // Without a module only integer ids found in the system list succeed; string names always
    // fail.
    if (id < 0x10000)
      for (auto& c : g_systemCursors)
        if (c.id == id) return reinterpret_cast<HCURSOR>(&c);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HRSRC found = FindResourceA(instance, name, RT_GROUP_CURSOR);
  // A module cursor's handle is its resource handle, or null when the resource is not found.
  return found ? reinterpret_cast<HCURSOR>(found) : nullptr;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  if (!instance) {
    if (id < 0x10000)
      for (auto& c : g_systemIcons)
        if (c.id == id) return reinterpret_cast<HICON>(&c);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HRSRC found = FindResourceA(instance, name, RT_GROUP_ICON);
  return found ? reinterpret_cast<HICON>(found) : nullptr;
}

BOOL WINAPI DestroyCursor(HCURSOR /*cursor*/) {
  return TRUE;
}

BOOL WINAPI DestroyIcon(HICON /*icon*/) {
  return TRUE;
}

UINT WINAPI GetDoubleClickTime() {
  std::lock_guard<std::mutex> lock(g_inputMutex);
  return g_doubleClickTime;
}

BOOL WINAPI SetDoubleClickTime(UINT ms) {
  std::lock_guard<std::mutex> lock(g_inputMutex);
  // 0 restores 500 and anything above 5000 is cut to 5000.
  g_doubleClickTime = ms ? std::min<UINT>(ms, 5000) : 500;
  return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
  const SIZE desktop = win32::GetDesktopSize();
  const RECT area = WorkArea();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
      return desktop.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
      return desktop.cy;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
      return 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYCAPTION:
    case SM_CYMENU:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
      return 3;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 18;
    case SM_CXFULLSCREEN:
      return area.right - area.left;
    case SM_CYFULLSCREEN:
      // Full-screen height leaves out one caption, 19 as for SM_CYCAPTION.
      return area.bottom - area.top - 19;
    case SM_CXMAXIMIZED:
      // Maximized sizes are 8 larger than the work area: a 4-pixel sizing frame on each side.
      return area.right - area.left + 8;
    case SM_CYMAXIMIZED:
      return area.bottom - area.top + 8;
    case SM_CXMIN:
    case SM_CXMINTRACK:
      return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK:
      return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return kDoubleClickSize;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return kDragSize;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS:
      return 1;
    case SM_CMOUSEBUTTONS:
      return 3;
    case SM_SWAPBUTTON:
    case SM_REMOTESESSION:
      return 0;
    default:
      return 0;
  }
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT /*param*/, PVOID data, UINT /*winIni*/) {
  switch (action) {
    case SPI_GETWORKAREA:
      // Null data breaks out to the shared ERROR_INVALID_PARAMETER failure.
      if (!data) break;
      *static_cast<RECT*>(data) = WorkArea();
      return TRUE;
    case SPI_GETWHEELSCROLLLINES:
      if (!data) break;
      *static_cast<UINT*>(data) = 3;
      return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      if (!data) break;
      *static_cast<BOOL*>(data) = FALSE;
      return TRUE;
    case SPI_SETSCREENSAVEACTIVE:
      // There is no screen saver to switch; the setting is accepted.
      return TRUE;
    default:
      break;
  }
  // Reached by unknown actions and by null data.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
