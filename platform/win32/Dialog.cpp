// The dialog manager: dialog templates (checked while they are read), the
// dialog class "#32770" and its default procedure, modal and modeless
// dialogs, and the keyboard interface of IsDialogMessage (Tab and
// Shift+Tab over the tab stops in template order, arrows within a group,
// Enter for the default button, Esc for IDCANCEL, mnemonics).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/UserState.h"

namespace {

// The class that dialogs get when their template names no class by string.
constexpr const char* kDialogClass = "#32770";
// Templates handed over by pointer carry no size; reading stops here.
constexpr size_t kIndirectTemplateLimit = 1u << 20;

// One control as read from a template; positions and sizes are in dialog units.
struct ItemSpec {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  std::string className;
  std::string text;
};

// The dialog header and its controls; x, y, cx and cy are in dialog units, and points and face are
// set only with DS_SETFONT.
struct TemplateSpec {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string className;
  std::string caption;
  WORD points = 0;
  std::string face;
  std::vector<ItemSpec> items;
};

// Little-endian reader over a template; every read is checked against the
// size and a failed read makes the whole template invalid.
class TemplateReader {
 public:
  // Reads start at offset 0. After the first failure every later read also fails and returns 0.
  TemplateReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
  bool Ok() const { return m_ok; }
  WORD Word() {
    // Two bytes are needed; a short read marks the whole template invalid.
    if (!m_ok || m_pos + 2 > m_size) return Fail();
    const WORD v = static_cast<WORD>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
  }
  DWORD Dword() {
    const DWORD lo = Word();
    // The low word comes first, so the bytes 01 00 02 00 read as 0x00020001.
    return lo | (static_cast<DWORD>(Word()) << 16);
  }
  short Short() { return static_cast<short>(Word()); }
  std::u16string Text() {
    std::u16string out;
    for (;;) {
      const WORD c = Word();
      // Reads up to a 0 word, which is consumed but not stored; a read past the end also ends the
      // text, and the failure stays recorded.
      if (!m_ok || c == 0) return out;
      out += static_cast<char16_t>(c);
    }
  }
  // A name or an ordinal (0xFFFF followed by a word); 0 alone is empty.
  std::u16string NameOrOrdinal(WORD* ordinal) {
    *ordinal = 0;
    const size_t at = m_pos;
    const WORD first = Word();
    if (first == 0xFFFF) {
      *ordinal = Word();
      return {};
    }
    // The first word was not the ordinal marker, so the position is rewound and Text reads that
    // word again as the first character.
    m_pos = at;
    return Text();
  }
  void AlignDword() {
    // Rounds the position up to a multiple of 4, e.g. 18 becomes 20 while 20 stays 20.
    m_pos = (m_pos + 3) & ~static_cast<size_t>(3);
    if (m_pos > m_size) Fail();
  }
  void Skip(size_t n) {
    // The check is written as a subtraction so that a huge n cannot wrap the sum; it cannot
    // underflow, because a position past the end has already failed.
    if (!m_ok || n > m_size - m_pos) {
      Fail();
      return;
    }
    m_pos += n;
  }

 private:
  WORD Fail() {
    m_ok = false;
    return 0;
  }
  const BYTE* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

// Converts in two passes with the ANSI code page: the first asks for the size and the second fills
// the string. The length is passed explicitly, so the result has no trailing 0. A failed
// conversion gives an empty string.
std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  const int wide = static_cast<int>(text.size());
  const auto* w = reinterpret_cast<LPCWSTR>(text.data());
  const int n = WideCharToMultiByte(CP_ACP, 0, w, wide, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, wide, out.data(), n, nullptr, nullptr);
  return out;
}

// Maps the ordinal class atoms 0x80 to 0x85 to their class names; any other atom gives null, which
// makes ParseTemplate reject the template.
const char* PredefinedClass(WORD atom) {
  switch (atom) {
    case 0x80:
      return "Button";
    case 0x81:
      return "Edit";
    case 0x82:
      return "Static";
    case 0x83:
      return "ListBox";
    case 0x84:
      return "ScrollBar";
    case 0x85:
      return "ComboBox";
    default:
      return nullptr;
  }
}

bool ParseTemplate(const BYTE* data, size_t size, TemplateSpec& out) {
  if (!data) return false;
  TemplateReader r(data, size);
  // The header is read in this order: style, extended style, control count, x, y, cx and cy, then
  // the menu, class and caption, and finally the optional font.
  out.style = r.Dword();
  // The extended template (version 1, signature 0xFFFF) is not read here.
  if (r.Ok() && (out.style & 0xFFFF0000u) == 0xFFFF0000u && (out.style & 0xFFFF) == 1) return false;
  out.exStyle = r.Dword();
  const WORD count = r.Word();
  out.x = r.Short();
  out.y = r.Short();
  out.cx = r.Short();
  out.cy = r.Short();
  WORD ordinal = 0;
  r.NameOrOrdinal(&ordinal);  // menu: dialogs here have none
  // A class given as an ordinal gives an empty name, so the dialog falls back to kDialogClass.
  const std::u16string cls = r.NameOrOrdinal(&ordinal);
  if (!cls.empty()) out.className = ToAnsi(cls);
  out.caption = ToAnsi(r.Text());
  if (out.style & DS_SETFONT) {
    out.points = r.Word();
    out.face = ToAnsi(r.Text());
  }
  // A header that failed is rejected before any control is read.
  if (!r.Ok()) return false;
  for (WORD i = 0; i < count; ++i) {
    // Each control record starts on a 4-byte boundary of the template.
    r.AlignDword();
    ItemSpec item;
    item.style = r.Dword();
    item.exStyle = r.Dword();
    item.x = r.Short();
    item.y = r.Short();
    item.cx = r.Short();
    item.cy = r.Short();
    item.id = r.Word();
    const std::u16string name = r.NameOrOrdinal(&ordinal);
    if (ordinal) {
      const char* predefined = PredefinedClass(ordinal);
      if (!predefined) return false;
      item.className = predefined;
    } else {
      item.className = ToAnsi(name);
    }
    const std::u16string text = r.NameOrOrdinal(&ordinal);
    // Text given as an ordinal becomes empty text.
    item.text = ordinal ? std::string() : ToAnsi(text);
    // Creation data is a length word followed by that many bytes, which are skipped.
    r.Skip(r.Word());  // creation data
    if (!r.Ok() || item.className.empty()) return false;
    out.items.push_back(std::move(item));
  }
  return r.Ok();
}

// Per-dialog state. ended and result are set by EndDialog; defId 0 means no default button. baseX
// and baseY are the pixel sizes of the dialog base units, and lastFocus is the control that is
// focused again on activation.
struct DialogState {
  DLGPROC proc = nullptr;
  LPARAM param = 0;
  INT_PTR result = 0;
  bool ended = false;
  bool modal = false;
  WORD defId = 0;
  HFONT font = nullptr;
  bool ownFont = false;
  int baseX = 8;
  int baseY = 16;
  HWND lastFocus = nullptr;
  std::vector<HWND> controls;  // template order
};

// Guards only the map. The states are shared pointers, so one fetched by FindDialog outlives its
// removal at WM_NCDESTROY.
std::mutex g_dialogMutex;
std::map<HWND, std::shared_ptr<DialogState>> g_dialogs;

std::shared_ptr<DialogState> FindDialog(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_dialogMutex);
  const auto it = g_dialogs.find(hwnd);
  return it == g_dialogs.end() ? nullptr : it->second;
}

// The dialog's controls in template order; children in creation order for a
// window that is no dialog of ours.
std::vector<HWND> ControlsOf(HWND dialog) {
  if (auto st = FindDialog(dialog)) {
    std::vector<HWND> alive;
    for (HWND c : st->controls)
      if (IsWindow(c) && GetParent(c) == dialog) alive.push_back(c);
    return alive;
  }
  std::vector<HWND> out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  // Reversing the next-sibling walk gives creation order, oldest first.
  std::reverse(out.begin(), out.end());  // newest on top
  return out;
}

DWORD DialogStyleOf(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
}

// A control takes part in keyboard navigation only when it is visible and enabled.
bool Usable(HWND hwnd) {
  const DWORD style = DialogStyleOf(hwnd);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The control of `dialog` that holds `hwnd` (itself or an ancestor).
HWND ControlHolding(HWND dialog, HWND hwnd) {
  while (hwnd && GetParent(hwnd) != dialog) hwnd = GetParent(hwnd);
  return hwnd;
}

void GetBaseUnits(WORD points, const std::string& face, HFONT* font, int* baseX, int* baseY) {
  LOGFONTA lf{};
  // Points are converted to pixels at 96 per inch and negated so the height means character
  // height, e.g. 9 points give -12.
  lf.lfHeight = -MulDiv(points, 96, 72);
  lf.lfCharSet = SHIFTJIS_CHARSET;
  std::strncpy(lf.lfFaceName, face.c_str(), sizeof lf.lfFaceName - 1);
  *font = CreateFontIndirectA(&lf);
  HDC dc = CreateCompatibleDC(nullptr);
  // If the font or the device context cannot be made, the caller's base units stay as they were; a
  // created font is still handed back.
  if (!*font || !dc) {
    if (dc) DeleteDC(dc);
    return;
  }
  HGDIOBJ old = SelectObject(dc, *font);
  TEXTMETRICA tm{};
  SIZE size{};
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (GetTextMetricsA(dc, &tm) && GetTextExtentPoint32A(dc, kAlphabet, 52, &size)) {
    // Windows' rule: the average width of the alphabet, rounded.
    *baseX = static_cast<int>((size.cx / 26 + 1) / 2);
    *baseY = static_cast<int>(tm.tmHeight);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
}

// The character after a single '&' in a control's text, upper-cased; 0 when
// there is none.
unsigned Mnemonic(HWND hwnd) {
  char text[512];
  const int n = GetWindowTextA(hwnd, text, sizeof text);
  for (int i = 0; i + 1 < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The byte after a DBCS lead byte is skipped, so a trail byte equal to '&' is not taken as a
    // marker.
    if (IsDBCSLeadByte(c)) {
      ++i;
      continue;
    }
    if (c == '&') {
      // "&&" is a literal ampersand, so "Save && &Quit" gives 'Q'; an '&' in the last position has
      // no character after it and is ignored.
      if (text[i + 1] == '&') {
        ++i;
        continue;
      }
      return static_cast<unsigned>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
  }
  return 0;
}

bool IsStaticLike(HWND hwnd) {
  const LRESULT code = SendMessageA(hwnd, WM_GETDLGCODE, 0, 0);
  return (code & DLGC_STATIC) != 0;
}

bool IsButton(HWND hwnd) {
  return (SendMessageA(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) != 0;
}

// Alt+letter (or a letter the focused control does not want): a label's
// mnemonic focuses the next control that can take the focus, a button's
// focuses and clicks it. Answers whether a control had the mnemonic.
bool HandleMnemonic(HWND dialog, HWND focus, unsigned ch) {
  // Only the low byte is used, upper-cased to match Mnemonic.
  ch = static_cast<unsigned>(std::toupper(static_cast<int>(ch & 0xFF)));
  if (!ch) return false;
  const std::vector<HWND> controls = ControlsOf(dialog);
  if (controls.empty()) return false;
  const HWND current = ControlHolding(dialog, focus);
  // The search starts after the control that holds the focus and wraps around, so repeated presses
  // cycle through controls that share a mnemonic.
  size_t start = 0;
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i] == current) start = i + 1;
  for (size_t k = 0; k < controls.size(); ++k) {
    const size_t i = (start + k) % controls.size();
    const HWND c = controls[i];
    if (!Usable(c) || Mnemonic(c) != ch) continue;
    if (IsStaticLike(c)) {
      // A label does not take the focus itself but gives it to the next usable control after it
      // that is not a label; the key counts as handled even when no such control exists.
      for (size_t m = 1; m < controls.size(); ++m) {
        const HWND next = controls[(i + m) % controls.size()];
        if (Usable(next) && !IsStaticLike(next)) {
          // An lParam of 1 tells WM_NEXTDLGCTL that wParam is the control's handle.
          SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), 1);
          return true;
        }
      }
      return true;
    }
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), 1);
    if (IsButton(c)) SendMessageA(c, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

// st is null for a window that has no dialog state. Every case that breaks, and every message not
// listed, ends in DefWindowProcA.
LRESULT DefaultHandling(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const std::shared_ptr<DialogState>& st) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_CLOSE: {
      // The close box and Alt+F4 act as the cancel button (unless it is disabled).
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      // The answer packs the id into the low word and DC_HASDEFID into the high word.
      if (st && st->defId) return MAKELONG(st->defId, DC_HASDEFID);
      return 0;
    case DM_SETDEFID: {
      if (!st) return FALSE;
      const WORD old = st->defId;
      st->defId = static_cast<WORD>(wParam);
      // The old default button is demoted only if it shows as a default push button, and the new
      // one is promoted only if it shows as a plain push button; TRUE is returned even when
      // neither exists.
      if (HWND b = old ? GetDlgItem(hwnd, old) : nullptr)
        if (SendMessageA(b, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
          SendMessageA(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (HWND b = st->defId ? GetDlgItem(hwnd, st->defId) : nullptr)
        if (SendMessageA(b, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON)
          SendMessageA(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word of lParam means wParam is the target handle; otherwise wParam nonzero
      // steps back through the tab stops from the control that holds the focus.
      if (LOWORD(lParam))
        target = reinterpret_cast<HWND>(wParam);
      else
        target = GetNextDlgTabItem(hwnd, ControlHolding(hwnd, GetFocus()), wParam != 0);
      // Only a descendant of the dialog can become the target, and it is recorded so that
      // activation can restore it.
      if (target && IsChild(hwnd, target)) {
        SetFocus(target);
        if (st) st->lastFocus = target;
      }
      return 0;
    }
    case WM_SETFOCUS: {
      HWND target = st && st->lastFocus && IsWindow(st->lastFocus) && Usable(st->lastFocus)
                        ? st->lastFocus
                        : GetNextDlgTabItem(hwnd, nullptr, FALSE);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_ACTIVATE:
      if (!st) break;
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // On deactivation the control that holds the focus is remembered; on activation it gets
        // the focus back if it is still usable, otherwise the first tab stop does.
        if (focus && IsChild(hwnd, focus)) st->lastFocus = ControlHolding(hwnd, focus);
      } else {
        HWND target = st->lastFocus && IsWindow(st->lastFocus) && Usable(st->lastFocus)
                          ? st->lastFocus
                          : GetNextDlgTabItem(hwnd, nullptr, FALSE);
        if (target) SetFocus(target);
      }
      return 0;
    case WM_GETFONT:
      return st ? reinterpret_cast<LRESULT>(st->font) : 0;
    case WM_NCDESTROY: {
      std::shared_ptr<DialogState> gone;
      {
        // The entry is taken out under the lock, but the font is deleted after the lock is
        // released and only when the dialog made it.
        std::lock_guard<std::mutex> lock(g_dialogMutex);
        const auto it = g_dialogs.find(hwnd);
        if (it != g_dialogs.end()) {
          gone = it->second;
          g_dialogs.erase(it);
        }
      }
      if (gone && gone->ownFont && gone->font) DeleteObject(gone->font);
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void RegisterDialogClass() {
  static std::once_flag once;
  // Registration happens once per process, whichever thread asks first.
  std::call_once(once, [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = DefDlgProcA;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(15 + 1));  // COLOR_BTNFACE + 1
    wc.lpszClassName = kDialogClass;
    RegisterClassExA(&wc);
  });
}

HWND CreateFromSpec(HINSTANCE instance, const TemplateSpec& t, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
  // GetBaseUnits leaves the defaults 8 and 16 in place when measuring fails.
  win32::RegisterDialogClasses();
  auto st = std::make_shared<DialogState>();
  st->proc = proc;
  st->param = param;
  st->modal = modal;
  if (t.style & DS_SETFONT) {
    GetBaseUnits(t.points, t.face, &st->font, &st->baseX, &st->baseY);
    st->ownFont = st->font != nullptr;
  } else {
    // Without a template font, the fixed system base units are used.
    const LONG units = GetDialogBaseUnits();
    st->baseX = LOWORD(units);
    st->baseY = HIWORD(units);
  }
  // The client area in pixels from dialog units, then the frame around it.
  RECT rc{0, 0, MulDiv(t.cx, st->baseX, 4), MulDiv(t.cy, st->baseY, 8)};
  // WS_VISIBLE is removed so the dialog is shown only after WM_INITDIALOG; the dialog-only DS_
  // bits are not passed to the window.
  DWORD style = t.style & ~static_cast<DWORD>(WS_VISIBLE | DS_SETFONT | DS_MODALFRAME | DS_CENTER | DS_3DLOOK |
                                              DS_FIXEDSYS | DS_NOFAILCREATE | DS_SETFOREGROUND);
  DWORD exStyle = t.exStyle | WS_EX_CONTROLPARENT;
  if (t.style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  // Grows the client rectangle to the full window size for these styles.
  AdjustWindowRectEx(&rc, style, FALSE, exStyle);
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  int x, y;
  RECT area{};
  // A popup with an owner is placed relative to the owner's window rectangle; any other dialog
  // uses the work area.
  if (owner && !(style & WS_CHILD)) {
    GetWindowRect(owner, &area);
  } else {
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  }
  // DS_CENTER centers in that area. A popup without it is offset from the area's corner by the
  // template position. A child without it uses the template position as is.
  if (t.style & DS_CENTER || !(style & WS_CHILD)) {
    if (t.style & DS_CENTER) {
      x = area.left + ((area.right - area.left) - width) / 2;
      y = area.top + ((area.bottom - area.top) - height) / 2;
    } else {
      x = area.left + MulDiv(t.x, st->baseX, 4);
      y = area.top + MulDiv(t.y, st->baseY, 8);
    }
  } else {
    x = MulDiv(t.x, st->baseX, 4);
    y = MulDiv(t.y, st->baseY, 8);
  }
  const char* cls = t.className.empty() ? kDialogClass : t.className.c_str();
  HWND dialog =
      CreateWindowExA(exStyle, cls, t.caption.c_str(), style, x, y, width, height, owner, nullptr, instance, nullptr);
  if (!dialog) {
    if (st->ownFont) DeleteObject(st->font);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    g_dialogs[dialog] = st;
  }
  if (st->font) SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(st->font), FALSE);
  for (const ItemSpec& item : t.items) {
    // Every control is forced to be a child, and its id travels in the menu argument.
    const DWORD itemStyle = (item.style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP);
    HWND c = CreateWindowExA(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className.c_str(), item.text.c_str(), itemStyle,
                             MulDiv(item.x, st->baseX, 4), MulDiv(item.y, st->baseY, 8), MulDiv(item.cx, st->baseX, 4),
                             MulDiv(item.cy, st->baseY, 8), dialog,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance, nullptr);
    if (!c) {
      // With DS_NOFAILCREATE a control that fails is skipped; otherwise the whole dialog is
      // destroyed, and its WM_NCDESTROY frees the state and font.
      if (t.style & DS_NOFAILCREATE) continue;
      DestroyWindow(dialog);
      return nullptr;
    }
    st->controls.push_back(c);
    // The first control that reports itself as a default push button becomes the default id.
    if (!st->defId && (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) st->defId = item.id;
    if (st->font) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(st->font), FALSE);
  }
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  st->lastFocus = first;
  const LRESULT focus = SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The dialog procedure may destroy the dialog during WM_INITDIALOG.
  if (!IsWindow(dialog)) return nullptr;
  if (focus) {
    // The first tab stop takes the focus when the dialog becomes active.
    first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    st->lastFocus = first;
  } else {
    HWND f = GetFocus();
    if (f && IsChild(dialog, f)) st->lastFocus = ControlHolding(dialog, f);
  }
  // A dialog ended during WM_INITDIALOG is not shown.
  if ((t.style & WS_VISIBLE) && !st->ended) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

bool LoadTemplate(HINSTANCE instance, LPCSTR name, TemplateSpec& spec) {
  HRSRC res = FindResourceA(instance, name, RT_DIALOG);
  if (!res) return false;
  HGLOBAL data = LoadResource(instance, res);
  const DWORD size = SizeofResource(instance, res);
  const auto* bytes = static_cast<const BYTE*>(LockResource(data));
  // The resource's own size bounds every read.
  return bytes && ParseTemplate(bytes, size, spec);
}

INT_PTR RunModal(HWND dialog, HWND owner) {
  auto st = FindDialog(dialog);
  if (!st) return -1;
  bool reenable = false;
  // The owner is disabled only if it was enabled, and only then is it enabled again afterwards.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    reenable = true;
  }
  if (!st->ended) ShowWindow(dialog, SW_SHOW);
  MSG msg;
  // The loop ends when EndDialog sets the flag, when the dialog window is gone, on WM_QUIT, or on
  // a GetMessageA error.
  while (!st->ended && IsWindow(dialog)) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT ends the dialog and goes on to the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) break;
    if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (reenable) EnableWindow(owner, TRUE);
  // If the loop ended without EndDialog, the answer is -1. The dialog is always destroyed before
  // returning.
  const INT_PTR result = st->ended ? st->result : -1;
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

}  // namespace

HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  TemplateSpec spec;
  if (!LoadTemplate(instance, templateName, spec)) {
    SetLastError(1813L /* ERROR_RESOURCE_TYPE_NOT_FOUND */);
    return nullptr;
  }
  return CreateFromSpec(instance, spec, parent, proc, param, false);
}

HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  TemplateSpec spec;
  if (!ParseTemplate(reinterpret_cast<const BYTE*>(dialogTemplate), kIndirectTemplateLimit, spec)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateFromSpec(instance, spec, parent, proc, param, false);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  TemplateSpec spec;
  if (!LoadTemplate(instance, templateName, spec)) {
    SetLastError(1813L);
    return -1;
  }
  // Keeps CreateFromSpec from showing the dialog; RunModal shows it after the owner is disabled.
  spec.style &= ~static_cast<DWORD>(WS_VISIBLE);
  HWND dialog = CreateFromSpec(instance, spec, parent, proc, param, true);
  return dialog ? RunModal(dialog, parent) : -1;
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  TemplateSpec spec;
  if (!ParseTemplate(reinterpret_cast<const BYTE*>(dialogTemplate), kIndirectTemplateLimit, spec)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  spec.style &= ~static_cast<DWORD>(WS_VISIBLE);
  HWND dialog = CreateFromSpec(instance, spec, parent, proc, param, true);
  return dialog ? RunModal(dialog, parent) : -1;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  auto st = FindDialog(dialog);
  if (!st) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  st->result = result;
  st->ended = true;
  // Only a modal dialog is hidden here; a modeless one stays as it is and is not destroyed.
  if (st->modal) ShowWindow(dialog, SW_HIDE);
  // Wakes the modal loop, which looks at the flag after each message.
  PostMessageA(dialog, WM_NULL, 0, 0);
  return TRUE;
}

LRESULT WINAPI DefDlgProcA(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = FindDialog(dialog);
  if (st && st->proc) {
    // The result is reset first, so a procedure that handles a message without setting
    // DWLP_MSGRESULT answers 0.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
    const INT_PTR handled = st->proc(dialog, msg, wParam, lParam);
    switch (msg) {
      case WM_INITDIALOG:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSTATIC:
        // For these messages the procedure's return value is the answer itself; WM_INITDIALOG
        // always returns it, so default handling never runs for it.
        if (handled || msg == WM_INITDIALOG) return handled;
        break;
      default:
        if (handled) return GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
        break;
    }
    // A procedure that destroyed the dialog without handling the message gets 0 and no default
    // handling.
    if (!IsWindow(dialog)) return 0;
  }
  return DefaultHandling(dialog, msg, wParam, lParam, st);
}

BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  // Messages for windows outside the dialog are not handled.
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  switch (msg->message) {
    case WM_KEYDOWN: {
      // The control receives the message itself in lParam and can claim the key through its answer
      // bits.
      const LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & DLGC_WANTMESSAGE) break;
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          // The high bit of GetKeyState means Shift is down, and wParam 1 asks WM_NEXTDLGCTL for
          // the previous tab stop.
          SendMessageA(dialog, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          // Left and Up step backwards within the group, Right and Down forwards; the key is
          // consumed even when nothing moves.
          const BOOL back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dialog, ControlHolding(dialog, msg->hwnd), back);
          if (next) SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), 1);
          return TRUE;
        }
        case VK_RETURN: {
          // A focused push button is the one Enter presses; else the
          // default button (nothing when it is disabled); else IDOK.
          if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && IsWindowEnabled(msg->hwnd)) {
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(msg->hwnd), BN_CLICKED),
                         reinterpret_cast<LPARAM>(msg->hwnd));
            return TRUE;
          }
          const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
          // With a default id whose button exists, Enter presses that button only if it is
          // enabled. Without one, a plain IDOK command is sent, with a null control when there is
          // no IDOK button.
          HWND button = HIWORD(def) == DC_HASDEFID ? GetDlgItem(dialog, LOWORD(def)) : nullptr;
          if (HIWORD(def) == DC_HASDEFID && button) {
            if (IsWindowEnabled(button))
              SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(LOWORD(def), BN_CLICKED), reinterpret_cast<LPARAM>(button));
          } else {
            SendMessageA(dialog, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
          }
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dialog, IDCANCEL);
          // Esc sends IDCANCEL unless a cancel button exists and is disabled.
          if (!cancel || IsWindowEnabled(cancel))
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return TRUE;
        }
        default:
          break;
      }
      break;
    }
    case WM_SYSCHAR:
      if (HandleMnemonic(dialog, msg->hwnd, static_cast<unsigned>(msg->wParam))) return TRUE;
      break;
    case WM_CHAR: {
      const LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      // A bare character acts as a mnemonic only when the control wants no characters and the
      // character is above the space.
      if (!(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) && msg->wParam > ' ' &&
          HandleMnemonic(dialog, msg->hwnd, static_cast<unsigned>(msg->wParam)))
        return TRUE;
      break;
    }
    default:
      break;
  }
  // Every other message for the dialog is translated and dispatched here, and TRUE is returned, so
  // the caller must not dispatch it again.
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  const std::vector<HWND> controls = ControlsOf(dialog);
  const size_t n = controls.size();
  if (!n) return nullptr;
  // Without a control, or with one not in the list, the search starts at the first control, or at
  // the last when going backwards.
  size_t start = previous ? n - 1 : 0;
  bool found = false;
  for (size_t i = 0; i < n && control; ++i)
    if (controls[i] == control) {
      // For example, with 4 controls and the control at index 1 going backwards, the order visited
      // is 0, 3, 2, 1, so the control itself comes last.
      start = previous ? (i + n - 1) % n : (i + 1) % n;
      found = true;
    }
  for (size_t k = 0; k < n; ++k) {
    const size_t i = previous ? (start + n - k) % n : (start + k) % n;
    const HWND c = controls[i];
    if (Usable(c) && (DialogStyleOf(c) & WS_TABSTOP)) return c;
  }
  // With no usable tab stop, a known control is returned unchanged, otherwise null.
  return found ? control : nullptr;
}

HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  const std::vector<HWND> controls = ControlsOf(dialog);
  const size_t n = controls.size();
  size_t at = n;
  for (size_t i = 0; i < n; ++i)
    if (controls[i] == control) at = i;
  // An unknown control gives the first control, or null when there are none.
  if (at == n) return n ? controls[0] : nullptr;
  // The group runs from the last WS_GROUP control at or before `control` to
  // the next WS_GROUP control after it.
  size_t first = at;
  while (first > 0 && !(DialogStyleOf(controls[first]) & WS_GROUP)) --first;
  size_t end = at + 1;
  while (end < n && !(DialogStyleOf(controls[end]) & WS_GROUP)) ++end;
  const size_t size = end - first;
  for (size_t k = 1; k < size; ++k) {
    // With WS_GROUP on indices 1 and 4 and the control at 2, the group is 1 to 3. Forwards, 3
    // comes before 1; backwards, 1 comes first. The control itself is returned when no other
    // member is usable.
    const size_t offset = previous ? (at - first + size - k) % size : (at - first + k) % size;
    const HWND c = controls[first + offset];
    if (Usable(c)) return c;
  }
  return control;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageA(c, msg, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    // A missing control still leaves an empty string in the buffer.
    if (text && size > 0) text[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, text, size));
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  // The answer of the control is not checked; TRUE means only that the control exists.
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

LONG WINAPI GetDialogBaseUnits() {
  // The system font: 8 x 16 pixels.
  return MAKELONG(8, 16);
}

BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
  auto st = FindDialog(dialog);
  // Only windows with dialog state are converted, using that dialog's base units.
  if (!st || !rect) return FALSE;
  rect->left = MulDiv(rect->left, st->baseX, 4);
  rect->right = MulDiv(rect->right, st->baseX, 4);
  rect->top = MulDiv(rect->top, st->baseY, 8);
  rect->bottom = MulDiv(rect->bottom, st->baseY, 8);
  return TRUE;
}

namespace win32::user {

// Used by the controls' registration.
void RegisterDialogClassOnce() {
  RegisterDialogClass();
}

// Chooses the one push button that shows as default: the focused push button inside the dialog,
// otherwise the default id's button if it is a push button. Every other button showing as default
// is demoted; if none qualifies, all are demoted.
void HandOffDefaultButton(HWND dialog, HWND focus) {
  const std::shared_ptr<DialogState> st = dialog ? FindDialog(dialog) : nullptr;
  if (!st) return;
  auto code = [](HWND w) { return w ? SendMessageA(w, WM_GETDLGCODE, 0, 0) : 0; };
  constexpr LRESULT kPush = DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON;
  HWND shown = focus && IsChild(dialog, focus) && (code(focus) & kPush) ? focus : nullptr;
  if (!shown && st->defId) shown = GetDlgItem(dialog, st->defId);
  if (shown && !(code(shown) & kPush)) shown = nullptr;
  for (HWND c : ControlsOf(dialog))
    if (c != shown && (code(c) & DLGC_DEFPUSHBUTTON)) SendMessageA(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  if (shown && (code(shown) & DLGC_UNDEFPUSHBUTTON)) SendMessageA(shown, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

}  // namespace win32::user

namespace win32 {

// A modeless dialog from a caller-supplied buffer whose size bounds every read.
HWND CreateDialogFromTemplate(HINSTANCE instance, const void* data, size_t size, HWND parent, DLGPROC proc,
                              LPARAM param) {
  TemplateSpec spec;
  if (!ParseTemplate(static_cast<const BYTE*>(data), size, spec)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateFromSpec(instance, spec, parent, proc, param, false);
}

}  // namespace win32
