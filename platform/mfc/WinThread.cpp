#include "platform/mfc/WinThread.h"

#include <cstdio>

#include "platform/mfc/WinApp.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

namespace {
thread_local CWinThread* t_thread = nullptr;
}

CWinThread::CWinThread() {
  m_nThreadID = GetCurrentThreadId();
  if (!t_thread) t_thread = this;
}

CWinThread::~CWinThread() {
  if (t_thread == this) t_thread = nullptr;
}

CWinThread* AFXAPI AfxGetThread() {
  // The application object is the thread object of the thread that runs it.
  if (t_thread) return t_thread;
  return AfxGetApp();
}

CWnd* AFXAPI AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

BOOL AFXAPI AfxPumpMessage() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->PumpMessage() : FALSE;
}

BOOL CWinThread::InitInstance() {
  return FALSE;
}

int CWinThread::Run() {
  BOOL idle = TRUE;
  LONG idleCount = 0;
  for (;;) {
    while (idle && !::PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = FALSE;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = TRUE;
        idleCount = 0;
      }
    } while (::PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

BOOL CWinThread::PumpMessage() {
  if (!::GetMessageA(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (m_msgCur.message != WM_KICKIDLE && !PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageA(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  CWnd* main = GetMainWnd();
  if (CWnd::WalkPreTranslateTree(main ? main->m_hWnd : nullptr, msg)) return TRUE;
  // A message of a window outside the main window's tree: the main window
  // still gets to see it.
  if (main && main->m_hWnd && msg->hwnd && ::GetAncestor(msg->hwnd, GA_ROOT) != main->m_hWnd)
    return main->PreTranslateMessage(msg);
  return FALSE;
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count <= 0) {
    // Command states of the main window are brought up to date.
    CWnd* main = m_pMainWnd;
    if (main && main->m_hWnd && main->IsWindowVisible() && !main->IsIconic()) {
      AfxCallWndProc(main, main->m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
      main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
    }
  } else {
    // Temporary window and menu objects are freed.
    CWnd::DeleteTempMap();
  }
  return count < 0;
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  // A mouse move that does not move, a paint and the system timer do not
  // restart the idle processing.
  if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
    if (msg->message == m_nMsgLast && msg->pt.x == m_ptCursorLast.x && msg->pt.y == m_ptCursorLast.y) return FALSE;
    m_ptCursorLast = msg->pt;
    m_nMsgLast = msg->message;
    return TRUE;
  }
  return msg->message != WM_PAINT && msg->message != WM_SYSTIMER;
}

int CWinThread::ExitInstance() {
  return static_cast<int>(m_msgCur.wParam);
}

LRESULT CWinThread::ProcessWndProcException(CException* e, const MSG* msg) {
  char text[256];
  if (!e->GetErrorMessage(text, sizeof text))
    std::snprintf(text, sizeof text, "%s", e->GetRuntimeClass()->m_lpszClassName);
  std::fprintf(stderr, "unhandled exception in a window procedure (message 0x%04x): %s\n", msg->message, text);
  e->Delete();
  if (msg->message == WM_CREATE) return -1;
  if (msg->message == WM_PAINT) ::ValidateRect(msg->hwnd, nullptr);
  return 0;
}
