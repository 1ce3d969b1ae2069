/*
 * Implements dialog data exchange, combo-box text reads and dialog creation from templates.
 * DoModal and Create both pass the CDialog object as the creation parameter to AfxDlgProc. On
 * WM_INITDIALOG, AfxDlgProc attaches the window, fills combo boxes through ExecuteDlgInit and then
 * calls OnInitDialog, which loads the controls with UpdateData(FALSE). OnOK saves the controls
 * back with UpdateData(TRUE) and ends the dialog only when no exchange step failed.
 */
#include "platform/mfc/Dialog.h"

#include <string>

#include "platform/mfc/String.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/WinThread.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CDialog, CWnd)

HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
  // Marking the exchange failed makes UpdateData answer FALSE; callers also check the null handle
  // and skip that control.
  if (!control) Fail();
  return control;
}

void AFXAPI DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  // Saving copies the control into the member; loading copies the member into the control.
  if (dx->m_bSaveAndValidate)
    index = static_cast<int>(::SendMessageA(control, CB_GETCURSEL, 0, 0));
  else
    ::SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void AFXAPI DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    value = static_cast<int>(::SendMessageA(control, BM_GETCHECK, 0, 0));
  } else {
    // Only the three states a check box has.
    if (value < 0 || value > 2) value = 0;
    ::SendMessageA(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  }
}

void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // A control that is already attached is left alone, so repeated UpdateData calls subclass it
  // only once.
  if (control.m_hWnd) return;
  HWND hwnd = dx->PrepareCtrl(id);
  if (hwnd && !control.SubclassWindow(hwnd)) dx->Fail();
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  if (!m_hWnd) return FALSE;
  // The exchange lives for this call only; any failing DDX step inside DoDataExchange shows up in
  // m_bFailed.
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}

void CWnd::DoDataExchange(CDataExchange* /*dx*/) {}

void CComboBox::GetLBText(int index, CString& text) const {
  const int length = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
  // CB_GETLBTEXTLEN answers CB_ERR, which is negative, for a bad index.
  if (length < 0) {
    text.Empty();
    return;
  }
  // The extra byte holds the terminator the control writes; assigning c_str() stops at the first
  // null.
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  text = buffer.c_str();
}

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEA(templateId)), m_pParentWnd(parent) {}

CDialog::CDialog(LPCSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
  // Other messages return FALSE, so the dialog manager handles them by default.
  if (message != WM_INITDIALOG) return FALSE;
  // The dialog object takes its window before its first handler runs.
  auto* dialog = reinterpret_cast<CDialog*>(lParam);
  // The window is attached only when the object has none yet.
  if (dialog && !dialog->m_hWnd) dialog->SubclassWindow(hwnd);
  auto* wnd = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd));
  // If no CDialog is found for the window, TRUE lets the dialog manager set the default focus.
  if (!wnd) return TRUE;
  wnd->ExecuteDlgInit(wnd->m_lpszTemplateName);
  // OnInitDialog's result becomes the WM_INITDIALOG answer, so returning FALSE means the handler
  // set the focus itself.
  return wnd->OnInitDialog();
}

INT_PTR CDialog::DoModal() {
  if (!m_lpszTemplateName) return -1;
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  // Without an explicit parent, the main window becomes the owner, but only when it exists, is not
  // this dialog and still has a live window.
  if (!parent) {
    CWnd* main = AfxGetMainWnd();
    if (main && main != this && main->m_hWnd && ::IsWindow(main->m_hWnd)) parent = main->m_hWnd;
  }
  return ::DialogBoxParamA(AfxGetResourceHandle(), m_lpszTemplateName, parent, AfxDlgProc,
                           reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_lpszTemplateName = MAKEINTRESOURCEA(templateId);
  m_pParentWnd = parent;
  HWND hwnd = ::CreateDialogParamA(AfxGetResourceHandle(), m_lpszTemplateName, parent ? parent->m_hWnd : nullptr,
                                   AfxDlgProc, reinterpret_cast<LPARAM>(this));
  // Success means only that the window was made; a modeless dialog stays open until it is
  // destroyed.
  return hwnd != nullptr;
}

BOOL CDialog::ExecuteDlgInit(LPCSTR templateName) {
  HINSTANCE module = AfxGetResourceHandle();
  // With no template name or no matching resource there is nothing to add, which is not an error.
  HRSRC res = templateName ? ::FindResourceA(module, templateName, MAKEINTRESOURCEA(240)) : nullptr;
  if (!res) return TRUE;  // nothing to put in
  const DWORD size = ::SizeofResource(module, res);
  const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, res)));
  if (!data) return FALSE;
  // Records of (id, message, length, data), checked against the size.
  size_t pos = 0;
  // Reads a little-endian 16-bit value; for example, bytes 0x34 0x12 give 0x1234.
  auto word = [&](size_t at) { return static_cast<WORD>(data[at] | (data[at + 1] << 8)); };
  while (pos + 2 <= size) {
    const WORD id = word(pos);
    // A zero id ends the records.
    if (id == 0) return TRUE;
    // Each record needs its full 8-byte header: id, message, and a 32-bit length split over two
    // words.
    if (size - pos < 8) return FALSE;
    const WORD message = word(pos + 2);
    const DWORD length = word(pos + 4) | (static_cast<DWORD>(word(pos + 6)) << 16);
    pos += 8;
    // The data must fit in what remains and be a whole number of 16-bit characters; an odd length
    // is rejected.
    if (length > size - pos || length % 2) return FALSE;
    // Only records with this message are added as strings; other records are skipped by their
    // length.
    if (message == 0x0403) {
      std::u16string text;
      // Text runs up to the first null or to the end of the record.
      for (DWORD i = 0; i + 1 < length; i += 2) {
        const WORD c = word(pos + i);
        if (!c) break;
        text += static_cast<char16_t>(c);
      }
      CString ansi;
      // The first call sizes the ANSI text and the second converts it. The std::string supplies
      // the terminator that CB_ADDSTRING reads.
      const int n = ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.c_str()),
                                          static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
      std::string buffer(static_cast<size_t>(n > 0 ? n : 0), '\0');
      if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()),
                              buffer.data(), n, nullptr, nullptr);
      ::SendDlgItemMessageA(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(buffer.c_str()));
    }
    pos += length;
  }
  // Without a zero-id terminator, the walk must end exactly at the resource size; a trailing
  // single byte gives FALSE.
  return pos == size;
}

BOOL CDialog::OnInitDialog() {
  // Loads the member values into the controls.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::EndDialog(int result) {
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

void CDialog::OnOK() {
  // A failed validation keeps the dialog open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

// IDOK and IDCANCEL route to OnOK and OnCancel; a derived dialog's map is searched before this
// one, so it can override them.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()
