// The predefined controls that dialogs use: "Button" (push buttons, the
// default push button, check boxes, group boxes), "Static" (labels) and
// "ComboBox" (drop-down lists). Each keeps its state by window and tells
// its parent what happens through WM_COMMAND notifications.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Sdl.h"
#include "platform/win32/UserState.h"

namespace {

struct ButtonState {
  int check = BST_UNCHECKED;
  bool pushed = false;  // pressed by the mouse or Space and not yet released
  bool spaceDown = false;
  HFONT font = nullptr;
};

struct ComboItem {
  std::string text;
  ULONG_PTR data = 0;
};

struct ComboState {
  std::vector<ComboItem> items;
  int selection = CB_ERR;
  bool dropped = false;
  int hot = CB_ERR;  // the highlighted row of the dropped list
  int selectionAtDrop = CB_ERR;
  int listHeight = 0;  // the height the template gave for the dropped list
  HFONT font = nullptr;
};

std::mutex g_mutex;
std::map<HWND, std::shared_ptr<ButtonState>> g_buttons;
std::map<HWND, std::shared_ptr<ComboState>> g_combos;

template <class T>
std::shared_ptr<T> StateOf(std::map<HWND, std::shared_ptr<T>>& table, HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& slot = table[hwnd];
  if (!slot) slot = std::make_shared<T>();
  return slot;
}

template <class T>
void Forget(std::map<HWND, std::shared_ptr<T>>& table, HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  table.erase(hwnd);
}

DWORD StyleOf(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
}

void Notify(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (parent)
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// ---------------------------------------------------------------------------
// Painting helpers (the classic look).
// ---------------------------------------------------------------------------
void Fill(HDC dc, RECT r, int colour) {
  FillRect(dc, &r, GetSysColorBrush(colour));
}

// A one-pixel frame: `topLeft` on the top and left edges, `bottomRight` on
// the others.
void Frame(HDC dc, RECT r, int topLeft, int bottomRight) {
  Fill(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
  Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
  Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

void Raised(HDC dc, RECT r) {
  Frame(dc, r, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
  InflateRect(&r, -1, -1);
  Frame(dc, r, COLOR_3DLIGHT, COLOR_BTNSHADOW);
}

void Sunken(HDC dc, RECT r) {
  Frame(dc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  InflateRect(&r, -1, -1);
  Frame(dc, r, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
}

// The control's font (its own, else its parent's) selected into `dc`.
HGDIOBJ SelectFontOf(HWND hwnd, HDC dc) {
  auto font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
  if (!font && GetParent(hwnd)) font = reinterpret_cast<HFONT>(SendMessageA(GetParent(hwnd), WM_GETFONT, 0, 0));
  return font ? SelectObject(dc, font) : nullptr;
}

std::string TextOf(HWND hwnd) {
  char text[1024] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

// A down-pointing triangle, `size` pixels wide, centred in `r`.
void Arrow(HDC dc, RECT r, int colour, int size = 7) {
  const int cx = (r.left + r.right) / 2, top = (r.top + r.bottom) / 2 - size / 4 - 1;
  for (int row = 0; row <= size / 2; ++row)
    Fill(dc, RECT{cx - size / 2 + row, top + row, cx + size / 2 - row + 1, top + row + 1}, colour);
}

// A check mark in the 13-pixel box at `box`.
void CheckMark(HDC dc, RECT box, int colour) {
  const int x = box.left + 3, y = box.top + 5;
  for (int i = 0; i < 7; ++i) {
    const int dy = i < 3 ? i : 4 - i;
    Fill(dc, RECT{x + i, y + dy, x + i + 1, y + dy + 3}, colour);
  }
}

// The classic round box of a radio button, 12 pixels across at `box`: two
// rings, shadowed on their upper left and lit on their lower right, the
// inside in the window colour (the face colour while pushed or disabled)
// and, when checked, a round dot in the middle.
void RadioMark(HDC dc, RECT box, bool inside, bool checked, int dotColour) {
  // Half-widths of the rows of the 12-pixel circle; the inner ring is the
  // outer one a pixel further in.
  static constexpr int kHalf[12] = {2, 4, 5, 5, 6, 6, 6, 6, 5, 5, 4, 2};
  auto halfAt = [](int row) { return row < 0 || row > 11 ? 0 : kHalf[row]; };
  const int cx = box.left + 6, top = box.top;
  for (int row = 0; row < 12; ++row) {
    for (int dx = -kHalf[row]; dx < kHalf[row]; ++dx) {
      // Distance from the edge, in rings: 0 on the outer ring (no neighbour
      // above, below or beside), 1 on the inner one, more inside.
      auto within = [&](int rows, int columns) {
        const int lo = -halfAt(row + rows) + columns, hi = halfAt(row + rows) - 1 - columns;
        return dx >= lo && dx <= hi;
      };
      const int ring = !(within(-1, 0) && within(1, 0) && within(0, 1))                                    ? 0
                       : !(within(-2, 0) && within(2, 0) && within(0, 2) && within(-1, 1) && within(1, 1)) ? 1
                                                                                                           : 2;
      // Upper left of the diagonal through the centre: shadow; else light.
      const bool shadowSide = (2 * dx + 1) + (2 * row - 11) < 0;
      int colour = inside ? COLOR_WINDOW : COLOR_BTNFACE;
      if (ring == 0) colour = shadowSide ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
      if (ring == 1) colour = shadowSide ? COLOR_3DDKSHADOW : COLOR_3DLIGHT;
      Fill(dc, RECT{cx + dx, top + row, cx + dx + 1, top + row + 1}, colour);
    }
  }
  if (!checked) return;
  static constexpr int kDot[4] = {1, 2, 2, 1};
  for (int row = 0; row < 4; ++row)
    Fill(dc, RECT{cx - kDot[row], top + 4 + row, cx + kDot[row], top + 5 + row}, dotColour);
}

// ---------------------------------------------------------------------------
// Button
// ---------------------------------------------------------------------------
bool IsRadioButton(DWORD style) {
  const DWORD type = style & BS_TYPEMASK;
  return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool IsCheckBox(DWORD style) {
  const DWORD type = style & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
         type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

void Click(HWND hwnd, ButtonState& st) {
  const DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX)
    st.check = st.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  else if (type == BS_AUTO3STATE)
    st.check = (st.check + 1) % 3;
  else if (type == BS_AUTORADIOBUTTON)
    st.check = BST_CHECKED;
  InvalidateRect(hwnd, nullptr, TRUE);
  Notify(hwnd, BN_CLICKED);
}

void PaintButton(HWND hwnd, const ButtonState& st) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  const DWORD style = StyleOf(hwnd);
  const DWORD type = style & BS_TYPEMASK;
  const bool enabled = IsWindowEnabled(hwnd) != FALSE, focused = GetFocus() == hwnd;
  HGDIOBJ oldFont = SelectFontOf(hwnd, dc);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  const std::string text = TextOf(hwnd);
  if (type == BS_GROUPBOX) {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    RECT frame{rc.left, rc.top + tm.tmHeight / 2, rc.right, rc.bottom};
    Frame(dc, RECT{frame.left + 1, frame.top + 1, frame.right, frame.bottom}, COLOR_BTNHIGHLIGHT, COLOR_BTNHIGHLIGHT);
    Frame(dc, RECT{frame.left, frame.top, frame.right - 1, frame.bottom - 1}, COLOR_BTNSHADOW, COLOR_BTNSHADOW);
    RECT label{rc.left + 8, rc.top, rc.right - 8, rc.top + tm.tmHeight};
    DrawTextA(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_CALCRECT);
    RECT back{label.left - 2, label.top, label.right + 2, label.bottom};
    Fill(dc, back, COLOR_BTNFACE);
    DrawTextA(dc, text.c_str(), -1, &label, DT_SINGLELINE);
  } else if (IsCheckBox(style)) {
    Fill(dc, rc, COLOR_BTNFACE);
    const int size = 13;
    RECT box{rc.left, (rc.bottom - size) / 2, rc.left + size, (rc.bottom - size) / 2 + size};
    if (IsRadioButton(style)) {
      RadioMark(dc, box, enabled && !st.pushed, st.check != 0, enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    } else {
      Sunken(dc, box);
      RECT inside{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
      Fill(dc, inside, enabled && !st.pushed ? COLOR_WINDOW : COLOR_BTNFACE);
      if (st.check) CheckMark(dc, box, enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    }
    RECT label{box.right + 4, rc.top, rc.right, rc.bottom};
    DrawTextA(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_VCENTER);
    if (focused) {
      RECT mark = label;
      DrawTextA(dc, text.c_str(), -1, &mark, DT_SINGLELINE | DT_CALCRECT);
      const int h = mark.bottom - mark.top;
      mark.top = (rc.bottom - h) / 2 - 1;
      mark.bottom = mark.top + h + 2;
      mark.left -= 1;
      mark.right += 1;
      DrawFocusRect(dc, &mark);
    }
  } else {
    Fill(dc, rc, COLOR_BTNFACE);
    RECT r = rc;
    // The default button (and a focused one) has a black outer frame.
    if (type == BS_DEFPUSHBUTTON || focused) {
      Frame(dc, r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
      InflateRect(&r, -1, -1);
    }
    if (st.pushed) {
      Frame(dc, r, COLOR_BTNSHADOW, COLOR_BTNSHADOW);
    } else {
      Raised(dc, r);
    }
    RECT label = rc;
    if (st.pushed) OffsetRect(&label, 1, 1);
    DrawTextA(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    if (focused) {
      RECT mark = rc;
      InflateRect(&mark, -4, -4);
      DrawFocusRect(dc, &mark);
    }
  }
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCDESTROY) {
    Forget(g_buttons, hwnd);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  auto st = StateOf(g_buttons, hwnd);
  const DWORD style = StyleOf(hwnd);
  const DWORD type = style & BS_TYPEMASK;
  switch (msg) {
    case WM_GETDLGCODE:
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return DLGC_BUTTON;
    case WM_NCHITTEST:
      if (type == BS_GROUPBOX) return HTTRANSPARENT;
      return HTCLIENT;
    case WM_PAINT:
      PaintButton(hwnd, *st);
      return 0;
    case WM_ERASEBKGND:
      // A group box lies under other controls: it paints its frame only.
      if (type == BS_GROUPBOX) return 1;
      break;
    case BM_GETCHECK:
      return IsCheckBox(style) ? st->check : BST_UNCHECKED;
    case BM_SETCHECK:
      if (IsCheckBox(style)) {
        st->check = static_cast<int>(wParam) & 3;
        if (st->check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) st->check = BST_CHECKED;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case BM_GETSTATE:
      return (IsCheckBox(style) ? st->check : 0) | (st->pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
      st->pushed = wParam != 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case BM_SETSTYLE:
      SetWindowLongA(hwnd, GWL_STYLE,
                     static_cast<LONG>((style & ~static_cast<DWORD>(BS_TYPEMASK)) | (wParam & BS_TYPEMASK)));
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(hwnd) && type != BS_GROUPBOX) Click(hwnd, *st);
      return 0;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      SetCapture(hwnd);
      st->pushed = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_LBUTTONUP: {
      if (!st->pushed) return 0;
      st->pushed = false;
      ReleaseCapture();
      RECT rc;
      GetClientRect(hwnd, &rc);
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      InvalidateRect(hwnd, nullptr, TRUE);
      if (PtInRect(&rc, p)) Click(hwnd, *st);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && type != BS_GROUPBOX) {
        st->spaceDown = true;
        st->pushed = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wParam == VK_SPACE && st->spaceDown) {
        st->spaceDown = false;
        st->pushed = false;
        Click(hwnd, *st);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      // In a dialog the focused push button looks like the default.
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) win32::user::HandOffDefaultButton(GetParent(hwnd), hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      if (style & BS_NOTIFY) Notify(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // The dialog's own default takes the look back when the focus moves
      // on to something that is no push button.
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)
        win32::user::HandOffDefaultButton(GetParent(hwnd), reinterpret_cast<HWND>(wParam));
      st->spaceDown = false;
      if (st->pushed) {
        st->pushed = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      if (style & BS_NOTIFY) Notify(hwnd, BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Static
// ---------------------------------------------------------------------------
std::map<HWND, HFONT> g_staticFonts;

void PaintStatic(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  const DWORD style = StyleOf(hwnd);
  HGDIOBJ oldFont = SelectFontOf(hwnd, dc);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  UINT format = DT_WORDBREAK;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER:
      format = DT_CENTER | DT_WORDBREAK;
      break;
    case SS_RIGHT:
      format = DT_RIGHT | DT_WORDBREAK;
      break;
    case SS_LEFTNOWORDWRAP:
      format = DT_LEFT;
      break;
    default:
      break;
  }
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  const std::string text = TextOf(hwnd);
  DrawTextA(dc, text.c_str(), -1, &rc, format);
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      return (StyleOf(hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_PAINT:
      PaintStatic(hwnd);
      return 0;
    case WM_SETFONT: {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_staticFonts[hwnd] = reinterpret_cast<HFONT>(wParam);
      break;
    }
    case WM_GETFONT: {
      std::lock_guard<std::mutex> lock(g_mutex);
      const auto it = g_staticFonts.find(hwnd);
      return it == g_staticFonts.end() ? 0 : reinterpret_cast<LRESULT>(it->second);
    }
    case WM_SETTEXT:
    case WM_ENABLE: {
      const LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_staticFonts.erase(hwnd);
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// ComboBox (drop-down list)
// ---------------------------------------------------------------------------
int ItemHeight(HWND hwnd, const ComboState& st) {
  int height = 16;
  if (st.font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, st.font);
    TEXTMETRICA tm{};
    if (GetTextMetricsA(dc, &tm)) height = static_cast<int>(tm.tmHeight);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  (void)hwnd;
  return height + 2;
}

// Rows the dropped list shows: the items that fit in the height the
// template gave (at least one), never more than there are.
int VisibleRows(HWND hwnd, const ComboState& st) {
  const int item = ItemHeight(hwnd, st);
  const int fit = std::max(1, st.listHeight / std::max(1, item));
  return std::max(1, std::min(fit, static_cast<int>(st.items.size())));
}

void SetSelection(HWND hwnd, ComboState& st, int index, bool notify) {
  if (index < 0 || index >= static_cast<int>(st.items.size())) return;
  if (index == st.selection) return;
  st.selection = index;
  InvalidateRect(hwnd, nullptr, TRUE);
  if (notify) Notify(hwnd, CBN_SELCHANGE);
}

void Drop(HWND hwnd, ComboState& st) {
  if (st.dropped) return;
  Notify(hwnd, CBN_DROPDOWN);
  st.dropped = true;
  st.selectionAtDrop = st.selection;
  st.hot = st.selection;
  SetCapture(hwnd);
  // On top of its siblings while dropped: its list is painted over them.
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The list lies over the dialog below the control: repaint the parent there.
  if (HWND parent = GetParent(hwnd)) InvalidateRect(parent, nullptr, TRUE);
}

// Closes the list; `accept` keeps the highlighted row.
void CloseUp(HWND hwnd, ComboState& st, bool accept) {
  if (!st.dropped) return;
  st.dropped = false;
  if (GetCapture() == hwnd) ReleaseCapture();
  if (HWND parent = GetParent(hwnd)) InvalidateRect(parent, nullptr, TRUE);
  Notify(hwnd, CBN_CLOSEUP);
  if (accept && st.hot != CB_ERR && st.hot != st.selection) {
    SetSelection(hwnd, st, st.hot, true);
    Notify(hwnd, CBN_SELENDOK);
  } else if (accept) {
    Notify(hwnd, CBN_SELENDOK);
  } else {
    Notify(hwnd, CBN_SELENDCANCEL);
  }
}

void PaintCombo(HWND hwnd, const ComboState& st) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  const bool enabled = IsWindowEnabled(hwnd) != FALSE, focused = GetFocus() == hwnd;
  HGDIOBJ oldFont = SelectFontOf(hwnd, dc);
  SetBkMode(dc, TRANSPARENT);
  Sunken(dc, rc);
  RECT inside{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
  Fill(dc, inside, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
  const int arrowWidth = inside.bottom - inside.top;
  RECT button{inside.right - arrowWidth, inside.top, inside.right, inside.bottom};
  Fill(dc, button, COLOR_BTNFACE);
  Raised(dc, button);
  Arrow(dc, button, enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  RECT field{inside.left + 1, inside.top + 1, button.left - 1, inside.bottom - 1};
  if (focused && !st.dropped) Fill(dc, field, COLOR_HIGHLIGHT);
  if (st.selection >= 0 && st.selection < static_cast<int>(st.items.size())) {
    SetTextColor(dc, GetSysColor(!enabled                 ? COLOR_GRAYTEXT
                                 : focused && !st.dropped ? COLOR_HIGHLIGHTTEXT
                                                          : COLOR_WINDOWTEXT));
    RECT text{field.left + 2, field.top, field.right, field.bottom};
    DrawTextA(dc, st.items[st.selection].text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (focused && !st.dropped) DrawFocusRect(dc, &field);
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
  if (!st.dropped) return;
  // The dropped list, below the control and over whatever lies there.
  HDC over = win32::GetOverlayDC(hwnd);
  oldFont = SelectFontOf(hwnd, over);
  SetBkMode(over, TRANSPARENT);
  const int item = ItemHeight(hwnd, st), rows = VisibleRows(hwnd, st);
  RECT list{rc.left, rc.bottom, rc.right, rc.bottom + rows * item + 2};
  Frame(over, list, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
  for (int row = 0; row < rows; ++row) {
    RECT r{list.left + 1, list.top + 1 + row * item, list.right - 1, list.top + 1 + (row + 1) * item};
    const bool hot = row == st.hot;
    Fill(over, r, hot ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    SetTextColor(over, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text{r.left + 2, r.top, r.right, r.bottom};
    if (row < static_cast<int>(st.items.size()))
      DrawTextA(over, st.items[row].text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (oldFont) SelectObject(over, oldFont);
  ReleaseDC(hwnd, over);
  win32::PresentWindowSurface(GetAncestor(hwnd, GA_ROOT));
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCDESTROY) {
    Forget(g_combos, hwnd);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  auto st = StateOf(g_combos, hwnd);
  const int count = static_cast<int>(st->items.size());
  switch (msg) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      st->listHeight = cs->cy;
      break;
    }
    case WM_SETFONT: {
      st->font = reinterpret_cast<HFONT>(wParam);
      // The closed control is one row high (with its frame); the template's
      // height is what the dropped list may take.
      RECT rc;
      GetWindowRect(hwnd, &rc);
      const int height = ItemHeight(hwnd, *st) + 6;
      st->listHeight = std::max(st->listHeight - height, ItemHeight(hwnd, *st));
      SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_PAINT:
      PaintCombo(hwnd, *st);
      return 0;
    case WM_GETDLGCODE:
      // A dropped list takes Enter and Esc for itself.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (st->dropped ? DLGC_WANTMESSAGE : 0);
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      if (!lParam) return CB_ERR;
      ComboItem item{reinterpret_cast<LPCSTR>(lParam), 0};
      int at = msg == CB_INSERTSTRING ? static_cast<int>(static_cast<INT_PTR>(wParam)) : count;
      if (msg == CB_ADDSTRING && (StyleOf(hwnd) & CBS_SORT)) {
        at = 0;
        while (at < count && lstrcmpiA(st->items[at].text.c_str(), item.text.c_str()) <= 0) ++at;
      }
      if (at < 0 || at > count) at = count;
      st->items.insert(st->items.begin() + at, std::move(item));
      if (st->selection >= at) ++st->selection;
      InvalidateRect(hwnd, nullptr, TRUE);
      return at;
    }
    case CB_DELETESTRING: {
      const int at = static_cast<int>(static_cast<INT_PTR>(wParam));
      if (at < 0 || at >= count) return CB_ERR;
      st->items.erase(st->items.begin() + at);
      if (st->selection == at)
        st->selection = CB_ERR;
      else if (st->selection > at)
        --st->selection;
      InvalidateRect(hwnd, nullptr, TRUE);
      return count - 1;
    }
    case CB_RESETCONTENT:
      CloseUp(hwnd, *st, false);
      st->items.clear();
      st->selection = CB_ERR;
      st->hot = CB_ERR;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return st->selection;
    case CB_SETCURSEL: {
      const int at = static_cast<int>(static_cast<INT_PTR>(wParam));
      if (at < 0 || at >= count) {
        st->selection = CB_ERR;
        InvalidateRect(hwnd, nullptr, TRUE);
        return CB_ERR;
      }
      st->selection = at;
      st->hot = at;
      InvalidateRect(hwnd, nullptr, TRUE);
      return at;
    }
    case CB_GETITEMDATA: {
      const int at = static_cast<int>(static_cast<INT_PTR>(wParam));
      return at < 0 || at >= count ? CB_ERR : static_cast<LRESULT>(st->items[at].data);
    }
    case CB_SETITEMDATA: {
      const int at = static_cast<int>(static_cast<INT_PTR>(wParam));
      if (at < 0 || at >= count) return CB_ERR;
      st->items[at].data = static_cast<ULONG_PTR>(lParam);
      return TRUE;
    }
    case CB_GETLBTEXTLEN: {
      const int at = static_cast<int>(static_cast<INT_PTR>(wParam));
      return at < 0 || at >= count ? CB_ERR : static_cast<LRESULT>(st->items[at].text.size());
    }
    case CB_GETLBTEXT: {
      const int at = static_cast<int>(static_cast<INT_PTR>(wParam));
      if (at < 0 || at >= count || !lParam) return CB_ERR;
      const std::string& text = st->items[at].text;
      std::copy(text.begin(), text.end(), reinterpret_cast<LPSTR>(lParam));
      reinterpret_cast<LPSTR>(lParam)[text.size()] = '\0';
      return static_cast<LRESULT>(text.size());
    }
    case CB_FINDSTRINGEXACT: {
      if (!lParam) return CB_ERR;
      const int start = static_cast<int>(static_cast<INT_PTR>(wParam));
      for (int k = 1; k <= count; ++k) {
        const int at = (start + k + count) % std::max(count, 1);
        if (lstrcmpiA(st->items[at].text.c_str(), reinterpret_cast<LPCSTR>(lParam)) == 0) return at;
      }
      return CB_ERR;
    }
    case CB_SHOWDROPDOWN:
      if (wParam)
        Drop(hwnd, *st);
      else
        CloseUp(hwnd, *st, false);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return st->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!lParam) return CB_ERR;
      auto* out = reinterpret_cast<RECT*>(lParam);
      GetWindowRect(hwnd, out);
      out->bottom += VisibleRows(hwnd, *st) * ItemHeight(hwnd, *st) + 2;
      return TRUE;
    }
    case WM_KEYDOWN: {
      if (wParam == VK_F4) {
        if (st->dropped)
          CloseUp(hwnd, *st, true);
        else
          Drop(hwnd, *st);
        return 0;
      }
      if (st->dropped) {
        switch (wParam) {
          case VK_UP:
            if (st->hot > 0) --st->hot;
            if (st->hot == CB_ERR && count) st->hot = 0;
            InvalidateRect(GetParent(hwnd), nullptr, TRUE);
            return 0;
          case VK_DOWN:
            if (st->hot + 1 < count) ++st->hot;
            InvalidateRect(GetParent(hwnd), nullptr, TRUE);
            return 0;
          case VK_RETURN:
            CloseUp(hwnd, *st, true);
            return 0;
          case VK_ESCAPE:
            CloseUp(hwnd, *st, false);
            return 0;
          default:
            return 0;
        }
      }
      switch (wParam) {
        case VK_UP:
        case VK_LEFT:
          SetSelection(hwnd, *st, st->selection == CB_ERR ? 0 : std::max(0, st->selection - 1), true);
          return 0;
        case VK_DOWN:
        case VK_RIGHT:
          SetSelection(hwnd, *st, st->selection == CB_ERR ? 0 : std::min(count - 1, st->selection + 1), true);
          return 0;
        case VK_HOME:
          SetSelection(hwnd, *st, 0, true);
          return 0;
        case VK_END:
          SetSelection(hwnd, *st, count - 1, true);
          return 0;
        default:
          break;
      }
      break;
    }
    case WM_SYSKEYDOWN:
      // Alt+Down and Alt+Up open and close the list.
      if (wParam == VK_DOWN || wParam == VK_UP) {
        if (st->dropped)
          CloseUp(hwnd, *st, true);
        else
          Drop(hwnd, *st);
        return 0;
      }
      break;
    case WM_CHAR:
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (!st->dropped) {
        SetFocus(hwnd);
        if (GetFocus() == hwnd && PtInRect(&rc, p)) Drop(hwnd, *st);
        return 0;
      }
      // The list is below the control: a click on a row picks it, a click
      // on the control closes the list, anywhere else cancels.
      const int item = ItemHeight(hwnd, *st);
      const int rows = VisibleRows(hwnd, *st);
      const int row = p.y >= rc.bottom ? (p.y - rc.bottom - 1) / item : -1;
      if (p.x >= rc.left && p.x < rc.right && row >= 0 && row < rows && row < count) {
        st->hot = row;
        CloseUp(hwnd, *st, true);
      } else {
        CloseUp(hwnd, *st, PtInRect(&rc, p) != FALSE);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (st->dropped) {
        const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        RECT rc;
        GetClientRect(hwnd, &rc);
        const int item = ItemHeight(hwnd, *st);
        const int row = p.y >= rc.bottom ? (p.y - rc.bottom - 1) / item : -1;
        if (p.x >= rc.left && p.x < rc.right && row >= 0 && row < VisibleRows(hwnd, *st) && row < count &&
            row != st->hot) {
          st->hot = row;
          InvalidateRect(GetParent(hwnd), nullptr, TRUE);
        }
      }
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      CloseUp(hwnd, *st, false);
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_CAPTURECHANGED:
      if (st->dropped && reinterpret_cast<HWND>(lParam) != hwnd) CloseUp(hwnd, *st, false);
      return 0;
    case WM_ENABLE: {
      if (!wParam) CloseUp(hwnd, *st, false);
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void RegisterControl(const char* name, WNDPROC proc) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS | CS_PARENTDC | CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(15 + 1));  // COLOR_BTNFACE + 1
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

}  // namespace

namespace win32 {

void RegisterDialogClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    user::RegisterDialogClassOnce();
    RegisterControl("Button", ButtonProc);
    RegisterControl("Static", StaticProc);
    RegisterControl("ComboBox", ComboProc);
  });
}

}  // namespace win32
