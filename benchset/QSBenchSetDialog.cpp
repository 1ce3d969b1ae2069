/*
 * Runs the settings dialog. On opening it asks the application to check the device; on failure it
 * shows the message and disables the save and default buttons. On success it loads the settings,
 * fills the antialias list with sample counts kept as item data, and copies the profile into the
 * controls. Exchange moves values between the profile and the controls in either direction, and
 * saving writes two profile sections, closing the dialog only when both succeed. Whenever an
 * option gains focus, its description and this machine's recommendation are shown.
 */
#include "benchset/QSBenchSetDialog.h"

#include <algorithm>

#include "app/RenderSettings.h"
#include "benchset/OptionDescription.h"
#include "benchset/QSBenchSetApp.h"
#include "benchset/Resource.h"

namespace {

// The antialias entries: sample count and name.
struct AntialiasEntry {
  int samples;
  UINT name;
};
// Each entry's sample count is stored as the combo item's data, so a profile value maps back to
// its entry whatever the displayed name is.
constexpr AntialiasEntry kAntialias[] = {
    {0, IDS_ANTIALIAS_NONE},
    {2, IDS_ANTIALIAS_2X},
    {4, IDS_ANTIALIAS_4X},
};

}  // namespace

CQSBenchSetDialog::CQSBenchSetDialog(CWnd* parent) : CDialog(IDD_QSBENCHSET_DIALOG, parent) {
  m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

void CQSBenchSetDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // The antialias combo is bound as a control here, and its index is exchanged further down.
  DDX_Control(dx, IDC_ANTIALIAS, m_antialias);
  DDX_Control(dx, IDC_DESCRIPTION, m_description);
  DDX_CBIndex(dx, IDC_2DTEX, m_tex2D);
  DDX_CBIndex(dx, IDC_3DTEX, m_tex3D);
  DDX_CBIndex(dx, IDC_ANTIALIAS, m_antialiasIndex);
  DDX_CBIndex(dx, IDC_OCEANTEX, m_oceanTex);
  DDX_CBIndex(dx, IDC_MAXLOD, m_maxLod);
  DDX_Check(dx, IDC_MIPMAP, m_mipmap);
  DDX_Check(dx, IDC_LENS, m_lens);
  DDX_Check(dx, IDC_NODXT, m_noDxt);
}

BOOL CQSBenchSetDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  CQSBenchSetApp* app = GetBenchSetApp();
  CString message;
  // When the app is missing or the check fails, m_loaded stays FALSE, which blocks Save and
  // OnDefault as well.
  if (!app || !app->CheckDevice(message)) {
    // Nothing was loaded, so nothing may be saved over the profile: only
    // going back stays possible.
    if (CWnd* button = GetDlgItem(IDC_DEFAULT)) button->EnableWindow(FALSE);
    if (CWnd* button = GetDlgItem(IDC_DECIDE)) button->EnableWindow(FALSE);
    AfxMessageBox(message, MB_OK | MB_ICONWARNING);
    return TRUE;
  }
  app->LoadSettings();
  m_antialias.ResetContent();
  for (const AntialiasEntry& entry : kAntialias) {
    CString name;
    name.LoadString(entry.name);
    const int index = m_antialias.AddString(name);
    // If AddString fails its index is negative, and the entry is left without a sample count.
    if (index >= 0) m_antialias.SetItemData(index, static_cast<DWORD_PTR>(entry.samples));
  }
  m_loaded = TRUE;
  Exchange(FALSE);
  // A control may have taken the focus while the device was made: its
  // explanation now gets the recommendation.
  CWnd* focus = CWnd::GetFocus();
  if (focus && ::IsChild(m_hWnd, focus->m_hWnd)) OnOptionFocus();
  return TRUE;
}

BOOL CQSBenchSetDialog::Exchange(BOOL save) {
  SRenderSettings& p = GetRenderSettings().GetProfile();
  if (!save) {
    m_tex2D = p.tex2D;
    m_tex3D = p.tex3DSize;
    m_oceanTex = p.oceanTex;
    m_maxLod = p.maxLod;
    // The entry whose sample count is the setting; the first when none is.
    m_antialiasIndex = 0;
    for (int i = 0; i < m_antialias.GetCount(); ++i)
      if (static_cast<int>(m_antialias.GetItemData(i)) == p.antialias) {
        m_antialiasIndex = i;
        break;
      }
    m_mipmap = p.mipmap ? 1 : 0;
    m_lens = p.lens ? 1 : 0;
    // The check box bound to IDC_NODXT holds p.dxt as it is, without inverting it.
    m_noDxt = p.dxt ? 1 : 0;
    return UpdateData(FALSE);
  }
  // Nothing is written unless the settings were loaded first.
  if (!m_loaded) return FALSE;
  if (!UpdateData(TRUE)) return FALSE;
  // The clamps keep every value in range; a combo with no selection (index -1) is stored as 0.
  p.tex2D = std::clamp(m_tex2D, 0, 2);
  p.tex3DSize = std::clamp(m_tex3D, 0, 2);
  const int selected = m_antialias.GetCurSel();
  // The antialias value is read from the selected item's sample count, not from m_antialiasIndex;
  // with no selection it is 0.
  p.antialias = selected >= 0 ? static_cast<int>(m_antialias.GetItemData(selected)) : 0;
  p.oceanTex = std::clamp(m_oceanTex, 0, 1);
  // maxLod is clamped to 0..3 before it is narrowed to a BYTE.
  p.maxLod = static_cast<BYTE>(std::clamp(m_maxLod, 0, 3));
  p.mipmap = m_mipmap ? 1 : 0;
  p.lens = m_lens ? 1 : 0;
  p.dxt = m_noDxt ? 1 : 0;
  // Both sections are written even when the first fails, so that as much
  // as possible is kept; the answer says whether everything was.
  const BOOL texture = GetRenderSettings().SaveTextureOptions("render_s");
  const BOOL detail = GetRenderSettings().SaveDetailOptions("render_d");
  if (!texture || !detail) {
    AfxMessageBox(IDS_SAVE_FAILED, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  return TRUE;
}

void CQSBenchSetDialog::Save() {
  if (!m_loaded) return;
  // When saving fails the dialog stays open, and Exchange has already shown the warning.
  if (Exchange(TRUE)) EndDialog(IDOK);
}

// The default OK path (for example the Enter key) saves the same way the Decide button does.
void CQSBenchSetDialog::OnOK() {
  Save();
}

void CQSBenchSetDialog::OnCancel() {
  // Closing this way writes nothing; edits exist only in the in-memory profile.
  EndDialog(IDCANCEL);
}

void CQSBenchSetDialog::OnDecide() {
  Save();
}

void CQSBenchSetDialog::OnBack() {
  EndDialog(IDCANCEL);
}

void CQSBenchSetDialog::OnDefault() {
  CQSBenchSetApp* app = GetBenchSetApp();
  if (!m_loaded || !app) return;
  // Only the in-memory profile is reset and shown; nothing reaches the stored profile until it is
  // saved.
  GetRenderSettings().ResetToDefaults(app->GetDevice());
  Exchange(FALSE);
}

void CQSBenchSetDialog::OnOptionFocus() {
  CWnd* focus = CWnd::GetFocus();
  // With no focus the option is 0, which gives an empty text.
  const int option = focus ? focus->GetDlgCtrlID() : 0;
  SRenderSettings recommended{};
  CQSBenchSetApp* app = GetBenchSetApp();
  // When no recommendation is known, null is passed, so only the description appears.
  const BOOL known = app && app->GetRecommendedSettings(&recommended);
  CString text;
  GetOptionDescription(known ? &recommended : nullptr, text, option);
  // The member is bound to the control only after data exchange has run; until then the text is
  // set through the dialog item ID.
  if (m_description.m_hWnd)
    m_description.SetWindowText(text);
  else
    ::SetDlgItemTextA(m_hWnd, IDC_DESCRIPTION, text);
}

BEGIN_MESSAGE_MAP(CQSBenchSetDialog, CDialog)
ON_CBN_SETFOCUS(IDC_2DTEX, OnOptionFocus)
ON_CBN_SETFOCUS(IDC_3DTEX, OnOptionFocus)
ON_CBN_SETFOCUS(IDC_ANTIALIAS, OnOptionFocus)
ON_CBN_SETFOCUS(IDC_OCEANTEX, OnOptionFocus)
ON_CBN_SETFOCUS(IDC_MAXLOD, OnOptionFocus)
ON_BN_SETFOCUS(IDC_MIPMAP, OnOptionFocus)
ON_BN_SETFOCUS(IDC_LENS, OnOptionFocus)
ON_BN_SETFOCUS(IDC_NODXT, OnOptionFocus)
ON_BN_CLICKED(IDC_DEFAULT, OnDefault)
ON_BN_CLICKED(IDC_DECIDE, OnDecide)
ON_BN_CLICKED(IDC_BACK, OnBack)
END_MESSAGE_MAP()
