// CDialog and the controls a dialog holds: a dialog from a template
// resource, run modally by the dialog manager (DoModal) or made modeless
// (Create), with dialog data exchange (DDX_*) between its controls and
// the dialog object's members.
#pragma once

#include "platform/mfc/Wnd.h"

// One exchange in one direction. A failed step marks the exchange failed;
// UpdateData then answers FALSE (no exception leaves the exchange).
class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  // The control `id` of the dialog; null (and the exchange failed) when
  // there is none.
  HWND PrepareCtrl(int id);
  void Fail() { m_bFailed = TRUE; }

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  BOOL m_bFailed = FALSE;
};

// The selection index of a drop-down list (-1: none).
void AFXAPI DDX_CBIndex(CDataExchange* dx, int id, int& index);
// The state of a check box (0, 1, or 2 for indeterminate).
void AFXAPI DDX_Check(CDataExchange* dx, int id, int& value);
// Attaches `control` to the dialog's control `id` (once).
void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  CStatic() = default;
};

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  CButton() = default;
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
};

class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  CComboBox() = default;
  int AddString(LPCSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int InsertString(int index, LPCSTR text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  void GetLBText(int index, CString& text) const;
  BOOL GetDroppedState() const { return SendMessage(CB_GETDROPPEDSTATE) != 0; }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show ? 1 : 0); }
};

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  explicit CDialog(LPCSTR templateName, CWnd* parent = nullptr);

  // Runs the dialog modally: IDOK, IDCANCEL or what EndDialog was given;
  // -1 when the template is missing or the dialog could not be made.
  virtual INT_PTR DoModal();
  // A modeless dialog.
  using CWnd::Create;
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual BOOL OnInitDialog();
  void EndDialog(int result);
  // Puts the items of the DLGINIT resource of the same name into the
  // dialog's combo boxes; FALSE when the resource is malformed (the items
  // before the fault stay).
  BOOL ExecuteDlgInit(LPCSTR templateName);

 protected:
  virtual void OnOK();
  virtual void OnCancel();

  LPCSTR m_lpszTemplateName = nullptr;
  CWnd* m_pParentWnd = nullptr;

 private:
  friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};

INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Notification handlers of controls (void () handlers).
#define AFX_NOTIFY(code, id, fn) \
  {WM_COMMAND, (UINT)(WORD)(code), (WORD)(id), (WORD)(id), AfxSig_vv, AFX_MSG_PTR(CCmdTarget, fn, void())},
#define ON_BN_CLICKED(id, memberFxn) AFX_NOTIFY(BN_CLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) AFX_NOTIFY(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) AFX_NOTIFY(BN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) AFX_NOTIFY(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) AFX_NOTIFY(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) AFX_NOTIFY(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) AFX_NOTIFY(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) AFX_NOTIFY(CBN_CLOSEUP, id, memberFxn)
