// CCmdTarget and message maps: tables of (message, notification code,
// command id range, handler signature, handler) searched from the most
// derived class to its bases; CCmdUI for command-state updates.
#pragma once

#include <bit>

#include "platform/mfc/Object.h"

class CCmdTarget;
class CCmdUI;
class CWnd;

typedef void (CCmdTarget::*AFX_PMSG)();

// Handler signatures (what the dispatcher passes and how it reads the answer).
enum AfxSig : UINT_PTR {
  AfxSig_end = 0,
  AfxSig_lwl,       // LRESULT (WPARAM, LPARAM)
  AfxSig_vv,        // void ()
  AfxSig_cmdui,     // void (CCmdUI*)
  AfxSig_is,        // int (LPCREATESTRUCT)
  AfxSig_vwii,      // void (UINT, int, int)
  AfxSig_vwWb,      // void (UINT, CWnd*, BOOL)
  AfxSig_vbh,       // void (BOOL, DWORD)
  AfxSig_bWww,      // BOOL (CWnd*, UINT, UINT)
  AfxSig_bD,        // BOOL (CDC*)
  AfxSig_vws,       // void (UINT, LPCSTR)
  AfxSig_bv,        // BOOL ()
  AfxSig_vw,        // void (UINT_PTR)
  AfxSig_vwww,      // void (UINT, UINT, UINT)
  AfxSig_vwp,       // void (UINT, CPoint)
  AfxSig_bwsp,      // BOOL (UINT, short, CPoint)
  AfxSig_vwl,       // void (UINT, LPARAM)
  AfxSig_vW,        // void (CWnd*)
  AfxSig_vb,        // void (BOOL)
  AfxSig_vii,       // void (int, int)
  AfxSig_vbw,       // void (BOOL, UINT)
  AfxSig_vMMI,      // void (MINMAXINFO*)
  AfxSig_vPOS,      // void (WINDOWPOS*)
  AfxSig_vw_range,  // void (UINT) command range
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  UINT_PTR nSig;
  AFX_PMSG pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Notification codes of WM_COMMAND routing.
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI ((UINT)(-1))

struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
  AFX_PMSG pmf;
};

#define DECLARE_MESSAGE_MAP()                          \
 protected:                                            \
  static const AFX_MSGMAP* PASCAL GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)             \
  const AFX_MSGMAP* theClass::GetMessageMap() const {      \
    return GetThisMessageMap();                            \
  }                                                        \
  const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() { \
    typedef theClass ThisClass;                            \
    typedef baseClass TheBaseClass;                        \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, 0, AfxSig_end, (AFX_PMSG) nullptr }                                                \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

// Casts a handler of ThisClass to the table's pointer type after checking
// its signature against the expected one of class `base`.
template <class C, class F>
using afx_memfn = F C::*;
#define AFX_MSG_PTR(base, fn, ...) std::bit_cast<AFX_PMSG>(static_cast<afx_memfn<base, __VA_ARGS__>>(&ThisClass::fn))

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, (WORD)(id), (WORD)(id), AfxSig_vv, AFX_MSG_PTR(CCmdTarget, memberFxn, void())},
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND, CN_COMMAND, (WORD)(id), (WORD)(idLast), AfxSig_vw_range, AFX_MSG_PTR(CCmdTarget, memberFxn, void(UINT))},
#define ON_UPDATE_COMMAND_UI(id, memberFxn)      \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, (WORD)(id), \
   (WORD)(id), AfxSig_cmdui,         AFX_MSG_PTR(CCmdTarget, memberFxn, void(CCmdUI*))},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND,     CN_UPDATE_COMMAND_UI, (WORD)(id),      \
   (WORD)(idLast), AfxSig_cmdui,         AFX_MSG_PTR(CCmdTarget, memberFxn, void(CCmdUI*))},
#define ON_MESSAGE(message, memberFxn) \
  {message, 0, 0, 0, AfxSig_lwl, AFX_MSG_PTR(CWnd, memberFxn, LRESULT(WPARAM, LPARAM))},

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;
  // Routes a command (CN_COMMAND) or its state query (CN_UPDATE_COMMAND_UI,
  // extra = CCmdUI*) to this target's handler; with handlerInfo only tells
  // whether one exists.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);

 protected:
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The first entry for the message (and command range) in this class or its bases.
  static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);
};

// The state of one command's user interface (a menu item or a control).
class CCmdUI {
 public:
  CCmdUI() = default;
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE) { SetCheck(on ? 1 : 0); }
  virtual void SetText(LPCSTR text);
  // Asks the target for the state; when nobody handles the command and
  // disableIfNoHandler is set, it is disabled.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  HMENU m_hMenu = nullptr;  // the menu whose item m_nIndex this is, or null
  CWnd* m_pOther = nullptr;
  UINT m_nIndexMax = 0;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;
};

// A CCmdUI that only records what the handler said (for testing whether a
// command is enabled before running it).
class CTestCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on = TRUE) override {
    m_bEnabled = on;
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check = 1) override { m_nCheck = check; }
  void SetText(LPCSTR) override {}
  BOOL m_bEnabled = TRUE;
  int m_nCheck = 0;
};
