// CWnd: a window object attached to a Win32 window. Its messages arrive
// through the framework's window procedure (AfxWndProc) and are dispatched
// through the message maps of the object's classes with the framework's
// handler signatures; what no entry takes goes to the default procedure
// (the window's previous procedure when the framework subclassed it).
// Also CMenu and a minimal CDC, as handlers receive them.
#pragma once

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Types.h"

// Framework-private messages.
#define WM_SIZEPARENT 0x0361
#define WM_IDLEUPDATECMDUI 0x0363
#define WM_INITIALUPDATE 0x0364
#define WM_KICKIDLE 0x036A

// Frame window styles (in the low word of the window style).
#define FWS_ADDTOTITLE 0x00008000L
// FWS_ADDTOTITLE, FWS_PREFIXTITLE and FWS_SNAPTOBARS are each a single distinct bit (0x8000,
// 0x4000, 0x2000), so they combine with | and are tested with & without disturbing one another.
#define FWS_PREFIXTITLE 0x00004000L
#define FWS_SNAPTOBARS 0x00002000L

// Standard command ids.
#define ID_APP_EXIT 0xE141
// Command ids reach a window as the low word of a WM_COMMAND wParam, so they must fit in 16 bits,
// as 0xE140 and 0xE141 do.
#define ID_APP_ABOUT 0xE140
#define AFX_IDS_APP_TITLE 0xE000

// Has no destructor, so the HDC is never released or deleted here; whoever obtained the device
// context must free it.
class CDC {
 public:
  CDC() = default;
  // Explicit so a bare HDC cannot silently turn into a CDC where a CDC* or CDC is expected.
  explicit CDC(HDC dc) : m_hDC(dc) {}
  HDC GetSafeHdc() const { return m_hDC; }
  HDC m_hDC = nullptr;
};

class CMenu : public CObject {
  DECLARE_DYNCREATE(CMenu)
 public:
  CMenu() = default;
  ~CMenu() override;
  BOOL Attach(HMENU menu);
  HMENU Detach();
  HMENU GetSafeHmenu() const { return m_hMenu; }
  operator HMENU() const { return m_hMenu; }  // NOLINT
  BOOL LoadMenu(UINT id);
  BOOL LoadMenu(LPCSTR name);
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL DestroyMenu();
  // ::EnableMenuItem returns the previous state, or -1 when the item does not exist, which this
  // cast turns into 0xFFFFFFFF.
  UINT EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable)); }
  // Answers the item's previous check state, or 0xFFFFFFFF (-1) when the item does not exist.
  UINT CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(m_hMenu, item, check); }
  UINT GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
  int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
  // An item that opens a submenu has no command id, and Win32 then answers 0xFFFFFFFF.
  UINT GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
  // The result comes from FromHandle, so it is a temporary object that is deleted at idle time;
  // keep the HMENU, not this pointer, if the submenu is needed later.
  CMenu* GetSubMenu(int pos) const { return FromHandle(::GetSubMenu(m_hMenu, pos)); }
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) {
    return ::AppendMenuA(m_hMenu, flags, id, text);
  }
  // RemoveMenu only detaches an item, so a popup removed this way stays alive and must be
  // destroyed by its holder; DeleteMenu below also destroys the popup.
  BOOL RemoveMenu(UINT pos, UINT flags) { return ::RemoveMenu(m_hMenu, pos, flags); }
  BOOL DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(m_hMenu, pos, flags); }
  // A temporary object for a menu handle (null for null); temporary objects
  // are deleted when the thread is idle.
  static CMenu* PASCAL FromHandle(HMENU menu);

  // GetSafeHmenu and the HMENU conversion both return this field as it stands, null included.
  HMENU m_hMenu = nullptr;
};

// Only a pointer to CDataExchange is used in this header, so a forward declaration is enough.
class CDataExchange;

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  // The four constants wndTop, wndBottom, wndTopMost and wndNoTopMost are built through the
  // private HWND constructor, so each m_hWnd holds a special handle rather than a window of its
  // own; being const, they fit SetWindowPos's const CWnd* insertAfter parameter.
  static const CWnd wndTop;
  static const CWnd wndBottom;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // Lets a CWnd stand wherever Win32 wants an HWND; like the inline operations, it hands over
  // m_hWnd unchecked.
  operator HWND() const { return m_hWnd; }  // NOLINT
  // The object of a window: its permanent object, else a temporary one.
  static CWnd* PASCAL FromHandle(HWND hwnd);
  static CWnd* PASCAL FromHandlePermanent(HWND hwnd);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HWND hwnd);
  HWND Detach();
  BOOL SubclassWindow(HWND hwnd);
  HWND UnsubclassWindow();

  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      void* context = nullptr);
  // Follows CreateWindowEx: for a child window the HMENU slot carries the control id instead of a
  // menu.
  virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                        int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                UINT id, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  // The CREATESTRUCT is passed by reference so an override can change the class, style or position
  // before the window exists.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual void PostNcDestroy();
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  // The default handling of the message being handled now.
  LRESULT Default();
  static BOOL PASCAL WalkPreTranslateTree(HWND stop, MSG* msg);

  // Window operations.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    // Synchronous: the target window's procedure runs before this returns its result.
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
  }
  // Returns as soon as the message is queued, so anything an lParam points to must outlive the
  // call.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
  }
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE,
                                BOOL onlyPermanent = FALSE);
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE) {
    // Turns the rectangle into origin and size, e.g. {10,20,110,70} gives x 10, y 20, width 100,
    // height 50; rect is dereferenced unchecked, so it must not be null.
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
  }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  // Both conversions rewrite the point in place.
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  // GetWindowLongA returns a signed LONG; the cast keeps every bit, so a style with the top bit
  // set (0x80000000) reads as a large DWORD rather than a negative value.
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  // FromHandle may hand back a temporary object, so hold the HWND rather than this pointer across
  // messages.
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* GetTopLevelParent() const;
  // Returns the window that had the focus before the call, wrapped the same way as GetParent.
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* PASCAL GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* PASCAL GetCapture() { return FromHandle(::GetCapture()); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  static CWnd* PASCAL GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
  CWnd* GetLastActivePopup() const { return FromHandle(::GetLastActivePopup(m_hWnd)); }
  // With a null proc, each tick arrives as WM_TIMER and reaches OnTimer through ON_WM_TIMER.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  // A null rectangle invalidates the whole client area.
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
  CMenu* GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
  // A null menu is passed to Win32 as a null handle, which removes the window's menu.
  BOOL SetMenu(CMenu* menu) { return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr); }
  CMenu* GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  // big selects the large icon (wParam 1) or the small one (wParam 0); WM_SETICON answers the icon
  // that was set before.
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
  }
  HICON GetIcon(BOOL big) const { return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? 1 : 0, 0)); }
  // Dialog data exchange: moves values between the controls and the
  // object's members through DoDataExchange (save: controls to members).
  // FALSE when an exchange failed.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  // The hook UpdateData goes through; the exchange direction is carried in dx.
  virtual void DoDataExchange(CDataExchange* dx);
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

  // Standard handlers: each runs the default handling of its message.
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  // WM_NCDESTROY is the last message a window receives before its handle becomes invalid.
  afx_msg void OnNcDestroy();
  // The default procedure answers WM_CLOSE by destroying the window, so an override that skips the
  // default keeps the window open.
  afx_msg void OnClose();
  // Unless the update region is validated (the default does this), Windows keeps sending WM_PAINT.
  afx_msg void OnPaint();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
  afx_msg void OnActivateApp(BOOL active, DWORD threadId);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  // Nonzero tells Windows the background has been erased.
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnSettingChange(UINT flags, LPCSTR section);
  // TRUE lets the session end; FALSE asks to keep it running.
  afx_msg BOOL OnQueryEndSession();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnSysKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnSysKeyUp(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnSysChar(UINT ch, UINT repeat, UINT flags);
  // For client-area mouse messages the point is in client coordinates.
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMButtonDown(UINT flags, CPoint point);
  afx_msg void OnMButtonUp(UINT flags, CPoint point);
  afx_msg void OnMButtonDblClk(UINT flags, CPoint point);
  // delta is signed and comes in multiples of WHEEL_DELTA (120), positive away from the user;
  // unlike the button messages, point is in screen coordinates.
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  // Non-client mouse points are in screen coordinates, and hitTest tells which part of the frame
  // was hit.
  afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
  afx_msg void OnNcRButtonDown(UINT hitTest, CPoint point);
  // Windows uses the low four bits of a system command id, so compare id & 0xFFF0 against SC_
  // values.
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnSetFocus(CWnd* oldWnd);
  afx_msg void OnKillFocus(CWnd* newWnd);
  afx_msg void OnCancelMode();
  afx_msg void OnEnterSizeMove();
  afx_msg void OnExitSizeMove();
  afx_msg void OnEnterMenuLoop(BOOL trackPopup);
  afx_msg void OnExitMenuLoop(BOOL trackPopup);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  // Change the limits in info in place; Windows reads them back after the handler.
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
  // Editing pos here changes the position, size or z-order that is about to be applied.
  afx_msg void OnWindowPosChanging(WINDOWPOS* pos);
  afx_msg void OnWindowPosChanged(WINDOWPOS* pos);
  afx_msg void OnCaptureChanged(CWnd* wnd);

 protected:
  WNDPROC m_pfnSuper = nullptr;  // the procedure the framework subclassed

 private:
  // Private, so only the class itself can wrap a bare handle without attaching or subclassing.
  explicit CWnd(HWND special) : m_hWnd(special) {}  // wndTop and the like
  // The framework's window procedure needs the private members to route a message to the object.
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend void AfxHookCreate(CWnd*, HWND);
  DECLARE_MESSAGE_MAP()
};

// The framework's window procedure and its registered class names.
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT AFXAPI AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Registers (once) a class with the framework's window procedure; answers its name.
LPCSTR AFXAPI AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                  HICON icon = nullptr);
BOOL AFXAPI AfxRegisterClass(WNDCLASSA* wndClass);
const MSG* AFXAPI AfxGetCurrentMessage();

// Handler macros with the framework's signatures.
#define AFX_WM(message, sig, fn, ...) {message, 0, 0, 0, sig, AFX_MSG_PTR(CWnd, fn, __VA_ARGS__)},
// OnCreate answers an int because a WM_CREATE handler that returns -1 makes window creation fail.
#define ON_WM_CREATE() AFX_WM(WM_CREATE, AfxSig_is, OnCreate, int(LPCREATESTRUCT))
#define ON_WM_DESTROY() AFX_WM(WM_DESTROY, AfxSig_vv, OnDestroy, void())
#define ON_WM_NCDESTROY() AFX_WM(WM_NCDESTROY, AfxSig_vv, OnNcDestroy, void())
#define ON_WM_CLOSE() AFX_WM(WM_CLOSE, AfxSig_vv, OnClose, void())
#define ON_WM_PAINT() AFX_WM(WM_PAINT, AfxSig_vv, OnPaint, void())
#define ON_WM_SIZE() AFX_WM(WM_SIZE, AfxSig_vwii, OnSize, void(UINT, int, int))
#define ON_WM_MOVE() AFX_WM(WM_MOVE, AfxSig_vii, OnMove, void(int, int))
// other may be null or a temporary object; minimized reports whether the window being activated is
// minimized.
#define ON_WM_ACTIVATE() AFX_WM(WM_ACTIVATE, AfxSig_vwWb, OnActivate, void(UINT, CWnd*, BOOL))
#define ON_WM_ACTIVATEAPP() AFX_WM(WM_ACTIVATEAPP, AfxSig_vbh, OnActivateApp, void(BOOL, DWORD))
#define ON_WM_SETCURSOR() AFX_WM(WM_SETCURSOR, AfxSig_bWww, OnSetCursor, BOOL(CWnd*, UINT, UINT))
#define ON_WM_ERASEBKGND() AFX_WM(WM_ERASEBKGND, AfxSig_bD, OnEraseBkgnd, BOOL(CDC*))
#define ON_WM_SETTINGCHANGE() AFX_WM(WM_SETTINGCHANGE, AfxSig_vws, OnSettingChange, void(UINT, LPCSTR))
#define ON_WM_QUERYENDSESSION() AFX_WM(WM_QUERYENDSESSION, AfxSig_bv, OnQueryEndSession, BOOL())
// The timer id is UINT_PTR to match SetTimer and KillTimer.
#define ON_WM_TIMER() AFX_WM(WM_TIMER, AfxSig_vw, OnTimer, void(UINT_PTR))
#define ON_WM_KEYDOWN() AFX_WM(WM_KEYDOWN, AfxSig_vwww, OnKeyDown, void(UINT, UINT, UINT))
#define ON_WM_KEYUP() AFX_WM(WM_KEYUP, AfxSig_vwww, OnKeyUp, void(UINT, UINT, UINT))
#define ON_WM_SYSKEYDOWN() AFX_WM(WM_SYSKEYDOWN, AfxSig_vwww, OnSysKeyDown, void(UINT, UINT, UINT))
#define ON_WM_SYSKEYUP() AFX_WM(WM_SYSKEYUP, AfxSig_vwww, OnSysKeyUp, void(UINT, UINT, UINT))
#define ON_WM_CHAR() AFX_WM(WM_CHAR, AfxSig_vwww, OnChar, void(UINT, UINT, UINT))
#define ON_WM_SYSCHAR() AFX_WM(WM_SYSCHAR, AfxSig_vwww, OnSysChar, void(UINT, UINT, UINT))
#define ON_WM_MOUSEMOVE() AFX_WM(WM_MOUSEMOVE, AfxSig_vwp, OnMouseMove, void(UINT, CPoint))
#define ON_WM_LBUTTONDOWN() AFX_WM(WM_LBUTTONDOWN, AfxSig_vwp, OnLButtonDown, void(UINT, CPoint))
#define ON_WM_LBUTTONUP() AFX_WM(WM_LBUTTONUP, AfxSig_vwp, OnLButtonUp, void(UINT, CPoint))
#define ON_WM_LBUTTONDBLCLK() AFX_WM(WM_LBUTTONDBLCLK, AfxSig_vwp, OnLButtonDblClk, void(UINT, CPoint))
#define ON_WM_RBUTTONDOWN() AFX_WM(WM_RBUTTONDOWN, AfxSig_vwp, OnRButtonDown, void(UINT, CPoint))
#define ON_WM_RBUTTONUP() AFX_WM(WM_RBUTTONUP, AfxSig_vwp, OnRButtonUp, void(UINT, CPoint))
#define ON_WM_RBUTTONDBLCLK() AFX_WM(WM_RBUTTONDBLCLK, AfxSig_vwp, OnRButtonDblClk, void(UINT, CPoint))
#define ON_WM_MBUTTONDOWN() AFX_WM(WM_MBUTTONDOWN, AfxSig_vwp, OnMButtonDown, void(UINT, CPoint))
#define ON_WM_MBUTTONUP() AFX_WM(WM_MBUTTONUP, AfxSig_vwp, OnMButtonUp, void(UINT, CPoint))
#define ON_WM_MBUTTONDBLCLK() AFX_WM(WM_MBUTTONDBLCLK, AfxSig_vwp, OnMButtonDblClk, void(UINT, CPoint))
#define ON_WM_MOUSEWHEEL() AFX_WM(WM_MOUSEWHEEL, AfxSig_bwsp, OnMouseWheel, BOOL(UINT, short, CPoint))
#define ON_WM_NCLBUTTONDOWN() AFX_WM(WM_NCLBUTTONDOWN, AfxSig_vwp, OnNcLButtonDown, void(UINT, CPoint))
#define ON_WM_NCRBUTTONDOWN() AFX_WM(WM_NCRBUTTONDOWN, AfxSig_vwp, OnNcRButtonDown, void(UINT, CPoint))
// Same signature as OnSysCommand: the command id first, then the unchanged lParam.
#define ON_WM_SYSCOMMAND() AFX_WM(WM_SYSCOMMAND, AfxSig_vwl, OnSysCommand, void(UINT, LPARAM))
#define ON_WM_SETFOCUS() AFX_WM(WM_SETFOCUS, AfxSig_vW, OnSetFocus, void(CWnd*))
#define ON_WM_KILLFOCUS() AFX_WM(WM_KILLFOCUS, AfxSig_vW, OnKillFocus, void(CWnd*))
#define ON_WM_CANCELMODE() AFX_WM(WM_CANCELMODE, AfxSig_vv, OnCancelMode, void())
#define ON_WM_ENTERSIZEMOVE() AFX_WM(WM_ENTERSIZEMOVE, AfxSig_vv, OnEnterSizeMove, void())
#define ON_WM_EXITSIZEMOVE() AFX_WM(WM_EXITSIZEMOVE, AfxSig_vv, OnExitSizeMove, void())
#define ON_WM_ENTERMENULOOP() AFX_WM(WM_ENTERMENULOOP, AfxSig_vb, OnEnterMenuLoop, void(BOOL))
#define ON_WM_EXITMENULOOP() AFX_WM(WM_EXITMENULOOP, AfxSig_vb, OnExitMenuLoop, void(BOOL))
#define ON_WM_SHOWWINDOW() AFX_WM(WM_SHOWWINDOW, AfxSig_vbw, OnShowWindow, void(BOOL, UINT))
#define ON_WM_GETMINMAXINFO() AFX_WM(WM_GETMINMAXINFO, AfxSig_vMMI, OnGetMinMaxInfo, void(MINMAXINFO*))
#define ON_WM_WINDOWPOSCHANGING() AFX_WM(WM_WINDOWPOSCHANGING, AfxSig_vPOS, OnWindowPosChanging, void(WINDOWPOS*))
#define ON_WM_WINDOWPOSCHANGED() AFX_WM(WM_WINDOWPOSCHANGED, AfxSig_vPOS, OnWindowPosChanged, void(WINDOWPOS*))
// The window passed in is the one gaining the mouse capture.
#define ON_WM_CAPTURECHANGED() AFX_WM(WM_CAPTURECHANGED, AfxSig_vW, OnCaptureChanged, void(CWnd*))
