#include "platform/mfc/Wnd.h"

#include <bit>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mfc/WinApp.h"

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)
IMPLEMENT_DYNCREATE(CMenu, CObject)

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

namespace {

// right - left with the wrap of 32-bit arithmetic: the default rectangle
// (CW_USEDEFAULT, CW_USEDEFAULT, 0, 0) yields CW_USEDEFAULT sizes.
int Extent(LONG from, LONG to) {
  return static_cast<int>(static_cast<DWORD>(to) - static_cast<DWORD>(from));
}

}  // namespace

namespace {

// Permanent objects of every thread, by window.
std::mutex g_mapMutex;
std::unordered_map<HWND, CWnd*>& PermanentMap() {
  static auto* map = new std::unordered_map<HWND, CWnd*>();
  return *map;
}

// Temporary objects made by FromHandle on this thread; deleted when idle.
thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> t_tempWnds;
thread_local std::unordered_map<HMENU, std::unique_ptr<CMenu>> t_tempMenus;

// The messages being handled on this thread, innermost last.
thread_local std::vector<MSG> t_current;

// The window object being created on this thread and the creation hook.
thread_local CWnd* t_wndInit = nullptr;
thread_local HHOOK t_cbtHook = nullptr;

bool IsSpecial(HWND h) {
  const auto v = reinterpret_cast<LONG_PTR>(h);
  return v >= -4 && v <= 1;
}

LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && t_wndInit) {
    CWnd* wnd = t_wndInit;
    t_wndInit = nullptr;
    AfxHookCreate(wnd, reinterpret_cast<HWND>(wParam));
  }
  return CallNextHookEx(t_cbtHook, code, wParam, lParam);
}

void HookWindowCreate(CWnd* wnd) {
  if (!t_cbtHook) t_cbtHook = SetWindowsHookExA(WH_CBT, CbtFilterHook, nullptr, GetCurrentThreadId());
  t_wndInit = wnd;
}

// Answers whether the hook attached the window being created.
bool UnhookWindowCreate() {
  const bool attached = t_wndInit == nullptr;
  t_wndInit = nullptr;
  return attached;
}

}  // namespace

void AfxHookCreate(CWnd* wnd, HWND hwnd) {
  wnd->Attach(hwnd);
  auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
  if (current != AfxWndProc) {
    // A window of a class of its own: the framework subclasses it and passes
    // unhandled messages to its procedure.
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc));
    wnd->m_pfnSuper = current;
  }
}

const MSG* AFXAPI AfxGetCurrentMessage() {
  static thread_local MSG none{};
  return t_current.empty() ? &none : &t_current.back();
}

LRESULT AFXAPI AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  POINT pt{};
  GetCursorPos(&pt);
  t_current.push_back(MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), pt, 0});
  LRESULT result = 0;
  try {
    result = wnd->WindowProc(message, wParam, lParam);
  } catch (CException* e) {
    CWinThread* thread = AfxGetThread();
    MSG m = t_current.back();
    result = thread ? thread->ProcessWndProcException(e, &m) : 0;
  }
  t_current.pop_back();
  return result;
}

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (!wnd) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  return AfxCallWndProc(wnd, hwnd, message, wParam, lParam);
}

LPCSTR AFXAPI AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex mutex;
  static std::set<std::string> names;
  char name[96];
  std::snprintf(name, sizeof name, "Afx:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor),
                static_cast<void*>(background), static_cast<void*>(icon));
  std::lock_guard<std::mutex> lock(mutex);
  const std::string& stored = *names.insert(name).first;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  if (!GetClassInfoExA(nullptr, stored.c_str(), &wc)) {
    wc.style = classStyle;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = stored.c_str();
    if (!RegisterClassExA(&wc)) AfxThrowResourceException();
  }
  return stored.c_str();
}

BOOL AFXAPI AfxRegisterClass(WNDCLASSA* wndClass) {
  WNDCLASSA existing{};
  if (GetClassInfoA(wndClass->hInstance, wndClass->lpszClassName, &existing)) return TRUE;
  return RegisterClassA(wndClass) != 0;
}

// ---------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (CWinThread* thread = AfxGetThread()) {
    if (thread->m_pMainWnd == this) thread->m_pMainWnd = nullptr;
  }
  if (m_hWnd && !IsSpecial(m_hWnd) && FromHandlePermanent(m_hWnd) == this) {
    // The object goes first; the window follows without it.
    if (m_pfnSuper) SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    HWND hwnd = Detach();
    ::DestroyWindow(hwnd);
  }
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mapMutex);
  auto it = PermanentMap().find(hwnd);
  return it == PermanentMap().end() ? nullptr : it->second;
}

CWnd* PASCAL CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (CWnd* w = FromHandlePermanent(hwnd)) return w;
  auto& temp = t_tempWnds[hwnd];
  if (!temp) {
    temp = std::make_unique<CWnd>();
    temp->m_hWnd = hwnd;
  }
  return temp.get();
}

void PASCAL CWnd::DeleteTempMap() {
  for (auto& [h, w] : t_tempWnds) w->m_hWnd = nullptr;
  t_tempWnds.clear();
  for (auto& [h, m] : t_tempMenus) m->m_hMenu = nullptr;
  t_tempMenus.clear();
}

BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd) return FALSE;
  std::lock_guard<std::mutex> lock(g_mapMutex);
  PermanentMap()[hwnd] = this;
  m_hWnd = hwnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) {
    std::lock_guard<std::mutex> lock(g_mapMutex);
    auto it = PermanentMap().find(h);
    if (it != PermanentMap().end() && it->second == this) PermanentMap().erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!Attach(hwnd)) return FALSE;
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
  if (old != AfxWndProc) m_pfnSuper = old;
  return TRUE;
}

HWND CWnd::UnsubclassWindow() {
  if (m_pfnSuper) SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW));
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  CREATESTRUCT cs{};
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = windowName;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.hwndParent = parent;
  cs.hMenu = idOrMenu;
  cs.hInstance = AfxGetInstanceHandle();
  cs.lpCreateParams = param;
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  HookWindowCreate(this);
  HWND hwnd = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // When the window never reached this object, the object is cleaned up here
  // (otherwise WM_NCDESTROY did it).
  if (!UnhookWindowCreate()) PostNcDestroy();
  return hwnd != nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, Extent(rect.left, rect.right),
                  Extent(rect.top, rect.bottom), parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

void CWnd::PostNcDestroy() {}

BOOL CWnd::PreTranslateMessage(MSG* /*msg*/) {
  return FALSE;
}

BOOL PASCAL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
  for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
    if (CWnd* w = FromHandlePermanent(h)) {
      if (w->PreTranslateMessage(msg)) return TRUE;
    }
    if (h == stop) break;
  }
  return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  const MSG* m = AfxGetCurrentMessage();
  return DefWindowProc(m->message, m->wParam, m->lParam);
}

BOOL CWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  return CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  int code = HIWORD(wParam);
  if (!control) {
    // A menu item or accelerator: a command disabled by its update handler is ignored.
    if (id == 0) return FALSE;
    CTestCmdUI state;
    state.m_nID = id;
    OnCmdMsg(id, static_cast<int>(CN_UPDATE_COMMAND_UI), &state, nullptr);
    if (!state.m_bEnabled) return TRUE;
    code = CN_COMMAND;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT r = 0;
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    if (pResult) *pResult = 1;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), message, 0, 0);
  if (!e) return FALSE;
  const AFX_PMSG pfn = e->pfn;
  auto as = [&](auto sample) { return std::bit_cast<decltype(sample)>(pfn); };
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (e->nSig) {
    case AfxSig_lwl:
      r = (this->*as(static_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(nullptr)))(wParam, lParam);
      break;
    case AfxSig_vv:
      (this->*as(static_cast<void (CWnd::*)()>(nullptr)))();
      break;
    case AfxSig_is:
      r = (this->*as(static_cast<int (CWnd::*)(LPCREATESTRUCT)>(nullptr)))(reinterpret_cast<LPCREATESTRUCT>(lParam));
      break;
    case AfxSig_vwii:
      (this->*as(static_cast<void (CWnd::*)(UINT, int, int)>(nullptr)))(static_cast<UINT>(wParam), LOWORD(lParam),
                                                                        HIWORD(lParam));
      break;
    case AfxSig_vwWb:
      (this->*as(static_cast<void (CWnd::*)(UINT, CWnd*, BOOL)>(nullptr)))(
          LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)), static_cast<BOOL>(HIWORD(wParam)));
      break;
    case AfxSig_vbh:
      (this->*as(static_cast<void (CWnd::*)(BOOL, DWORD)>(nullptr)))(static_cast<BOOL>(wParam),
                                                                     static_cast<DWORD>(lParam));
      break;
    case AfxSig_bWww:
      r = (this->*as(static_cast<BOOL (CWnd::*)(CWnd*, UINT, UINT)>(nullptr)))(
          FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam));
      break;
    case AfxSig_bD: {
      CDC dc(reinterpret_cast<HDC>(wParam));
      r = (this->*as(static_cast<BOOL (CWnd::*)(CDC*)>(nullptr)))(&dc);
      break;
    }
    case AfxSig_vws:
      (this->*as(static_cast<void (CWnd::*)(UINT, LPCSTR)>(nullptr)))(static_cast<UINT>(wParam),
                                                                      reinterpret_cast<LPCSTR>(lParam));
      break;
    case AfxSig_bv:
      r = (this->*as(static_cast<BOOL (CWnd::*)()>(nullptr)))();
      break;
    case AfxSig_vw:
      (this->*as(static_cast<void (CWnd::*)(UINT_PTR)>(nullptr)))(static_cast<UINT_PTR>(wParam));
      break;
    case AfxSig_vwww:
      (this->*as(static_cast<void (CWnd::*)(UINT, UINT, UINT)>(nullptr)))(static_cast<UINT>(wParam), LOWORD(lParam),
                                                                          HIWORD(lParam));
      break;
    case AfxSig_vwp:
      (this->*as(static_cast<void (CWnd::*)(UINT, CPoint)>(nullptr)))(static_cast<UINT>(wParam), point);
      break;
    case AfxSig_bwsp:
      r = (this->*as(static_cast<BOOL (CWnd::*)(UINT, short, CPoint)>(nullptr)))(
          LOWORD(wParam), static_cast<short>(HIWORD(wParam)), point);
      break;
    case AfxSig_vwl:
      (this->*as(static_cast<void (CWnd::*)(UINT, LPARAM)>(nullptr)))(static_cast<UINT>(wParam), lParam);
      break;
    case AfxSig_vW: {
      // WM_CAPTURECHANGED names the new window in lParam, the focus messages in wParam.
      HWND other = reinterpret_cast<HWND>(message == WM_CAPTURECHANGED ? static_cast<WPARAM>(lParam) : wParam);
      (this->*as(static_cast<void (CWnd::*)(CWnd*)>(nullptr)))(FromHandle(other));
      break;
    }
    case AfxSig_vb:
      (this->*as(static_cast<void (CWnd::*)(BOOL)>(nullptr)))(static_cast<BOOL>(wParam));
      break;
    case AfxSig_vii:
      (this->*as(static_cast<void (CWnd::*)(int, int)>(nullptr)))(static_cast<short>(LOWORD(lParam)),
                                                                  static_cast<short>(HIWORD(lParam)));
      break;
    case AfxSig_vbw:
      (this->*as(static_cast<void (CWnd::*)(BOOL, UINT)>(nullptr)))(static_cast<BOOL>(wParam),
                                                                    static_cast<UINT>(lParam));
      break;
    case AfxSig_vMMI:
      (this->*as(static_cast<void (CWnd::*)(MINMAXINFO*)>(nullptr)))(reinterpret_cast<MINMAXINFO*>(lParam));
      break;
    case AfxSig_vPOS:
      (this->*as(static_cast<void (CWnd::*)(WINDOWPOS*)>(nullptr)))(reinterpret_cast<WINDOWPOS*>(lParam));
      break;
    default:
      return FALSE;
  }
  if (pResult) *pResult = r;
  return TRUE;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep, BOOL onlyPermanent) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (onlyPermanent) {
      if (CWnd* w = FromHandlePermanent(child)) AfxCallWndProc(w, child, message, wParam, lParam);
    } else {
      ::SendMessageA(child, message, wParam, lParam);
    }
    if (deep && ::GetWindow(child, GW_CHILD)) {
      CWnd tmp;
      tmp.m_hWnd = child;
      tmp.SendMessageToDescendants(message, wParam, lParam, deep, onlyPermanent);
      tmp.m_hWnd = nullptr;
    }
  }
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::GetWindowText(CString& text) const {
  const int n = ::GetWindowTextLengthA(m_hWnd);
  std::string buffer(static_cast<size_t>(n) + 1, '\0');
  const int got = ::GetWindowTextA(m_hWnd, buffer.data(), n + 1);
  buffer.resize(static_cast<size_t>(std::max(got, 0)));
  text = CString(buffer);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  const DWORD style = GetStyle();
  const DWORD now = (style & ~remove) | add;
  if (now == style) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(now));
  if (flags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  const DWORD style = GetExStyle();
  const DWORD now = (style & ~remove) | add;
  if (now == style) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(now));
  if (flags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

CWnd* CWnd::GetTopLevelParent() const {
  return FromHandle(::GetAncestor(m_hWnd, GA_ROOT));
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// Default handlers.
int CWnd::OnCreate(LPCREATESTRUCT) {
  return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
  Default();
}
void CWnd::OnClose() {
  Default();
}
void CWnd::OnPaint() {
  Default();
}
void CWnd::OnSize(UINT, int, int) {
  Default();
}
void CWnd::OnMove(int, int) {
  Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
  Default();
}
void CWnd::OnActivateApp(BOOL, DWORD) {
  Default();
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
  return static_cast<BOOL>(Default());
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
  return static_cast<BOOL>(Default());
}
void CWnd::OnSettingChange(UINT, LPCSTR) {
  Default();
}
BOOL CWnd::OnQueryEndSession() {
  return static_cast<BOOL>(Default());
}
void CWnd::OnTimer(UINT_PTR) {
  Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
  Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
  Default();
}
void CWnd::OnSysKeyDown(UINT, UINT, UINT) {
  Default();
}
void CWnd::OnSysKeyUp(UINT, UINT, UINT) {
  Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
  Default();
}
void CWnd::OnSysChar(UINT, UINT, UINT) {
  Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
  Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
  Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
  Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
  Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
  Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
  Default();
}
void CWnd::OnRButtonDblClk(UINT, CPoint) {
  Default();
}
void CWnd::OnMButtonDown(UINT, CPoint) {
  Default();
}
void CWnd::OnMButtonUp(UINT, CPoint) {
  Default();
}
void CWnd::OnMButtonDblClk(UINT, CPoint) {
  Default();
}
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) {
  return static_cast<BOOL>(Default());
}
void CWnd::OnNcLButtonDown(UINT, CPoint) {
  Default();
}
void CWnd::OnNcRButtonDown(UINT, CPoint) {
  Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
  Default();
}
void CWnd::OnSetFocus(CWnd*) {
  Default();
}
void CWnd::OnKillFocus(CWnd*) {
  Default();
}
void CWnd::OnCancelMode() {
  Default();
}
void CWnd::OnEnterSizeMove() {
  Default();
}
void CWnd::OnExitSizeMove() {
  Default();
}
void CWnd::OnEnterMenuLoop(BOOL) {
  Default();
}
void CWnd::OnExitMenuLoop(BOOL) {
  Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
  Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
  Default();
}
void CWnd::OnWindowPosChanging(WINDOWPOS*) {
  Default();
}
void CWnd::OnWindowPosChanged(WINDOWPOS*) {
  Default();
}
void CWnd::OnCaptureChanged(CWnd*) {
  Default();
}

void CWnd::OnNcDestroy() {
  // The main window's end ends the thread's message loop.
  if (CWinThread* thread = AfxGetThread()) {
    if (thread->m_pMainWnd == this) {
      ::PostQuitMessage(0);
      thread->m_pMainWnd = nullptr;
    }
  }
  auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC));
  Default();
  if (m_pfnSuper && reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC)) == proc)
    SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  Detach();
  PostNcDestroy();
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

// ---------------------------------------------------------------------------

CMenu::~CMenu() {
  if (m_hMenu) ::DestroyMenu(m_hMenu);
}

BOOL CMenu::Attach(HMENU menu) {
  if (!menu) return FALSE;
  m_hMenu = menu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  m_hMenu = nullptr;
  return h;
}

BOOL CMenu::LoadMenu(UINT id) {
  return LoadMenu(MAKEINTRESOURCEA(id));
}

BOOL CMenu::LoadMenu(LPCSTR name) {
  return Attach(::LoadMenuA(AfxGetResourceHandle(), name));
}

BOOL CMenu::CreateMenu() {
  return Attach(::CreateMenu());
}

BOOL CMenu::CreatePopupMenu() {
  return Attach(::CreatePopupMenu());
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  return ::DestroyMenu(Detach());
}

CMenu* PASCAL CMenu::FromHandle(HMENU menu) {
  if (!menu) return nullptr;
  auto& temp = t_tempMenus[menu];
  if (!temp) {
    temp = std::make_unique<CMenu>();
    temp->m_hMenu = menu;
  }
  return temp.get();
}
