#include "platform/mfc/FrameWnd.h"

#include "platform/mfc/WinApp.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

namespace {

// right - left with the wrap of 32-bit arithmetic: the default rectangle
// (CW_USEDEFAULT, CW_USEDEFAULT, 0, 0) yields CW_USEDEFAULT sizes.
int FrameExtent(LONG from, LONG to) {
  return static_cast<int>(static_cast<DWORD>(to) - static_cast<DWORD>(from));
}

}  // namespace

namespace {

// The framework's frame class (registered on first use).
LPCSTR FrameClass() {
  static const char* const name = "AfxFrameOrView";
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  if (!GetClassInfoExA(nullptr, name, &wc)) {
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    if (!RegisterClassExA(&wc)) AfxThrowResourceException();
  }
  return name;
}

}  // namespace

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = FrameClass();
  if (cs.style & FWS_ADDTOTITLE) cs.style |= FWS_PREFIXTITLE;
  cs.dwExStyle |= WS_EX_CLIENTEDGE;
  return TRUE;
}

BOOL CFrameWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                       LPCSTR menuName, DWORD exStyle, void* context) {
  HMENU menu = nullptr;
  if (menuName) {
    menu = ::LoadMenuA(AfxGetResourceHandle(), menuName);
    if (!menu) {
      // Without its menu the frame is not made; the object is cleaned up as
      // after a failed creation.
      PostNcDestroy();
      return FALSE;
    }
  }
  m_strTitle = windowName;
  if (!CreateEx(exStyle, className, windowName, style, rect.left, rect.top, FrameExtent(rect.left, rect.right),
                FrameExtent(rect.top, rect.bottom), parent ? parent->GetSafeHwnd() : nullptr, menu, context)) {
    if (menu) ::DestroyMenu(menu);
    return FALSE;
  }
  return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT idResource, DWORD defaultStyle, CWnd* parent, void* context) {
  m_nIDHelp = idResource;
  CString full;
  if (full.LoadString(idResource)) AfxExtractSubString(m_strTitle, full, 0);
  const CString title = m_strTitle;
  if (!Create(FrameClass(), title, defaultStyle, rectDefault, parent, MAKEINTRESOURCEA(idResource), 0, context))
    return FALSE;
  m_hMenuDefault = ::GetMenu(m_hWnd);
  return TRUE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  return CWnd::PreTranslateMessage(msg);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  // Then the application.
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(id, code, extra, handlerInfo);
}

void CFrameWnd::PostNcDestroy() {
  delete this;
}

void CFrameWnd::OnClose() {
  // No documents to save here: the frame goes away (and with the main
  // window the message loop ends, see CWnd::OnNcDestroy).
  DestroyWindow();
}

void CFrameWnd::UpdateMenuItems(HMENU menu, BOOL disableIfNoHandler) {
  CCmdUI state;
  state.m_hMenu = menu;
  state.m_nIndexMax = static_cast<UINT>(std::max(::GetMenuItemCount(menu), 0));
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    const UINT id = ::GetMenuItemID(menu, static_cast<int>(state.m_nIndex));
    if (id == 0 || id == static_cast<UINT>(-1)) continue;  // separators and popups
    state.m_nID = id;
    state.DoUpdate(this, disableIfNoHandler && id < 0xF000);
  }
}

LRESULT CFrameWnd::OnInitMenuPopup(WPARAM wParam, LPARAM lParam) {
  Default();
  if (!HIWORD(lParam)) UpdateMenuItems(reinterpret_cast<HMENU>(wParam), m_bAutoMenuEnable);
  return 0;
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  return 0;
}

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CLOSE()
ON_MESSAGE(WM_INITMENUPOPUP, OnInitMenuPopup)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()
