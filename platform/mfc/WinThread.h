// CWinThread: a thread's message loop with the framework's idle processing.
#pragma once

#include "platform/mfc/Exception.h"
#include "platform/mfc/Wnd.h"

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread();
  ~CWinThread() override;

  virtual BOOL InitInstance();
  // The message loop: while no message waits, OnIdle is called with a count
  // that starts at 0 and grows by one per call until it answers FALSE; then
  // the loop waits for a message. Each message goes through PumpMessage;
  // after a message that counts as input (IsIdleMessage) the idle count
  // starts again at 0. WM_QUIT ends the loop with ExitInstance's answer.
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  // One message: retrieved, then (unless it is WM_KICKIDLE, which is
  // dropped, or pre-translation consumes it) translated and dispatched.
  // FALSE at WM_QUIT.
  virtual BOOL PumpMessage();
  virtual BOOL OnIdle(LONG count);
  virtual BOOL IsIdleMessage(MSG* msg);
  // The exit code: the wParam of the WM_QUIT that ended the loop.
  virtual int ExitInstance();
  virtual LRESULT ProcessWndProcException(CException* e, const MSG* msg);
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }

  CWnd* m_pMainWnd = nullptr;
  MSG m_msgCur{};
  DWORD m_nThreadID = 0;

 private:
  POINT m_ptCursorLast{-1, -1};
  UINT m_nMsgLast = 0;
};

CWinThread* AFXAPI AfxGetThread();
CWnd* AFXAPI AfxGetMainWnd();
BOOL AFXAPI AfxPumpMessage();
