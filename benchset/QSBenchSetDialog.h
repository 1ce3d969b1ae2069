// The settings dialog (resource 100): eight graphics options of the
// benchmark, the explanation of the focused one with the value recommended
// for this machine, and the buttons to restore the defaults, save and close,
// or go back without saving.
#pragma once

#include "platform/mfc/Mfc.h"

class CQSBenchSetDialog : public CDialog {
 public:
  explicit CQSBenchSetDialog(CWnd* parent = nullptr);

  // Moves the settings record into the controls (FALSE) or the controls'
  // values into the record and the profile (TRUE); FALSE when saving
  // failed (the dialog stays open).
  BOOL Exchange(BOOL save);
  // Whether the settings were loaded (the device check passed).
  BOOL IsLoaded() const { return m_loaded; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  afx_msg void OnOptionFocus();
  afx_msg void OnDefault();
  afx_msg void OnDecide();
  afx_msg void OnBack();

 private:
  void Save();

  HICON m_hIcon = nullptr;
  CComboBox m_antialias;
  CStatic m_description;
  int m_tex2D = -1;
  int m_tex3D = -1;
  int m_antialiasIndex = -1;
  int m_oceanTex = -1;
  int m_maxLod = -1;
  int m_mipmap = 0;
  int m_lens = 0;
  int m_noDxt = 0;
  BOOL m_loaded = FALSE;

  DECLARE_MESSAGE_MAP()
};
