// The options dialog the start scene opens: a display-mode chooser, the
// sound page, the graphics page (leading on to the ocean detail page) and
// the buttons that load the recommended or the highest graphics settings.
// The dialog works on a copy of every setting (SEnvironmentSettings), the
// pages on copies of that copy; nothing reaches the live settings before OK
// or Apply, which push the copy into the display mode, the game parameters,
// the sound and graphics settings and write the profile sections "window",
// "sound" and, unless the dialog is restricted, "render_d". The graphics and
// ocean pages show the tip of the option under the cursor in the detail
// panel.
#pragma once

#include <memory>
#include <vector>

#include "app/RenderSettings.h"
#include "ui/CommandWindow.h"
#include "ui/OptionControls.h"

struct CApp3DDeviceInfo;
class CDX3DDevice;
class IMainScene;
class ISoundSwitches;
class CImageFont;

// What the dialog reads and writes outside the UI. The program's host goes
// to the application and its main frame; tests install their own.
class IEnvironmentHost {
 public:
  virtual ~IEnvironmentHost() = default;
  // The display-mode list (the entry marked selected is the current mode);
  // null when there is none.
  virtual std::vector<CApp3DDeviceInfo>* GetDisplayModes() = 0;
  // Switches to the entry; the list's current mark follows.
  virtual void ApplyDisplayMode(const CApp3DDeviceInfo& entry) = 0;
  virtual CDX3DDevice* GetDevice() = 0;
  // The running tour scene, or null.
  virtual IMainScene* GetMainScene() = 0;
  // The sound playback switches; null without a sound device.
  virtual ISoundSwitches* GetSoundSwitches() = 0;
  virtual BOOL SaveWindowSettings() = 0;
  virtual BOOL SaveSoundSettings() = 0;
  virtual BOOL SaveDetailSettings() = 0;
};

// The program's host (the application object and its main frame).
IEnvironmentHost& GetProgramEnvironmentHost();
// The host the dialogs use: the program's unless one is set (null: the
// program's again).
IEnvironmentHost& GetEnvironmentHost();
void SetEnvironmentHost(IEnvironmentHost* host);

struct SEnvironmentSettings {
  int modeIndex;
  int flag80, flag04, flag4000, flag1000, flag2000, flag08, flag10, flag100, flag200;
  int bgmVolume, seVolume, bgmMute, seMute;
  int oceanSet, pixelFog, seaFov, seaFar, shootRange, landReflect, landRefract, farClip, shadow, sway, texModel,
      visibleModel;
  SOceanDetail detail;

  // Fills the record from the live settings.
  void Capture();
  // Nonzero when the parts differ.
  int CompareDisplay(const SEnvironmentSettings& other) const;
  int CompareSound(const SEnvironmentSettings& other) const;
  int CompareRender(const SEnvironmentSettings& other) const;
  // Both custom (ocean set 3) with different details.
  int CompareCustomOcean(const SEnvironmentSettings& other) const;
  int Compare(const SEnvironmentSettings& other) const;
  void CopySound(const SEnvironmentSettings& from);
  void CopyRender(const SEnvironmentSettings& from);
  void CopyDetail(const SEnvironmentSettings& from) { detail = from.detail; }
  // The render values of a settings record (recommended or highest), the
  // shooting range excepted.
  void TakeRenderValues(const SRenderSettings& record);
};

// Window and command ids of the dialog and its pages.
constexpr int kEnvironmentDlgId = 30107;
constexpr int kOceanDlgId = 30108;
constexpr int kSoundPageId = 10062;
constexpr int kGraphicPageId = 10063;
constexpr int kOptionListId = 10060;
constexpr int kOptionNoticeId = 10064;
// The resource string of the notice shown when the profile cannot be
// written (the settings program shows the same text).
constexpr UINT kSaveFailedString = 2902;
// The tip-source key of an option label: 0x40000000 | option number.
constexpr DWORD kTipSourceKey = 0x40000000;
constexpr DWORD kTipSourceMask = 0xC0000000;

class CQSEnvironmentDlg;

// The base of the sound and graphics pages.
class CQSEnvironmentDlgChild : public CCommandBaseWindow {
  DECLARE_DYNAMIC(CQSEnvironmentDlgChild)
 public:
  CQSEnvironmentDlgChild() = default;
  // Copies the dialog's record, then a 16 x 16 top-level window that sizes
  // itself as it lays its rows out.
  BOOL Create(int id, CQSEnvironmentDlg* parent);
  using CCommandBaseWindow::Create;
  // Tells the dialog that the page is done (own id, code 0).
  void ClosePage();
  const SEnvironmentSettings& GetSettings() const { return m_settings; }

 protected:
  // Places the window in the middle at (width, height).
  void PlaceAndSize(int width, int height);
  // Adds message text `id` to the client link; the text's right edge goes
  // to `right` when given.
  CImageFont* AddLabel(DWORD id, int x, int y, int* right = nullptr);
  CImageFont* ReplaceText(CImageFont* old, const std::u16string& text, int x, int y);

  CQSEnvironmentDlg* m_dialog = nullptr;
  SEnvironmentSettings m_settings{};
};

class CQSEnvironmentOceanDlg : public CCommandBaseWindow {
  DECLARE_DYNAMIC(CQSEnvironmentOceanDlg)
 public:
  static constexpr int kRows = 6;
  BOOL Create(const SEnvironmentSettings* source, CDxWindow* parent);
  using CCommandBaseWindow::Create;
  BOOL Close(int reason) override;
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(int id, int code, int param) override;
  // The tip of the row under the cursor; none while a list is open.
  void OnUpdate(DWORD elapsedMs) override;

  const SEnvironmentSettings& GetSettings() const { return m_settings; }
  // The key of the tip source the last update found under the cursor (0:
  // none).
  DWORD GetTipSource() const { return m_tipSource; }
  // The value of the field of `row`.
  int& Field(int row);
  BOOL IsListOpen() const;
  IOptionList* GetList() const { return m_list.get(); }
  const std::u16string& GetValueText(int row) const { return m_valueTexts[row]; }

 protected:
  void OpenList(int row);
  void RedrawValues();
  void UpdateOk();

  const SEnvironmentSettings* m_source = nullptr;
  SEnvironmentSettings m_settings{};
  std::unique_ptr<IOptionList> m_list;
  int m_listRow = -1;
  int m_widestChoice = 0;
  DWORD m_tipSource = 0;
  CImageFont* m_values[kRows] = {};
  std::u16string m_valueTexts[kRows];
};

class CQSEnvironmentGraphicDlg : public CQSEnvironmentDlgChild {
  DECLARE_DYNAMIC(CQSEnvironmentGraphicDlg)
 public:
  static constexpr int kRows = 11;
  static constexpr int kFirstChoiceId = 40000;
  BOOL Close(int reason) override;
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(int id, int code, int param) override;
  void OnHScroll(int id) override;
  // The tip of the option label under the cursor.
  void OnUpdate(DWORD elapsedMs) override;

  DWORD GetTipSource() const { return m_tipSource; }
  // The record's value of a row.
  int& Field(int row);
  CQSEnvironmentOceanDlg& GetOceanPage() { return m_ocean; }
  IOptionSlider* GetSlider(int index) const { return m_sliders[index].get(); }
  const std::u16string& GetSliderText(int index) const { return m_sliderTexts[index]; }

 protected:
  void SetRowValue(int row, int value);
  void RedrawSlider(int index);
  void UpdateButtons();

  CQSEnvironmentOceanDlg m_ocean;
  std::unique_ptr<IOptionSlider> m_sliders[3];
  CImageFont* m_sliderValues[3] = {};
  std::u16string m_sliderTexts[3];
  POINT m_sliderTextAt[3] = {};
  DWORD m_tipSource = 0;
};

class CQSEnvironmentSoundDlg : public CQSEnvironmentDlgChild {
  DECLARE_DYNAMIC(CQSEnvironmentSoundDlg)
 public:
  BOOL Close(int reason) override;
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(int id, int code, int param) override;
  void OnHScroll(int id) override;
  IOptionSlider* GetSlider(int index) const { return m_sliders[index].get(); }

 protected:
  void RedrawValues();
  void UpdateOk();

  std::unique_ptr<IOptionSlider> m_sliders[2];
  CImageFont* m_values[2] = {};
  POINT m_valueAt[2] = {};
};

class CQSEnvironmentDlg : public CCommandBaseWindow {
  DECLARE_DYNAMIC(CQSEnvironmentDlg)
 public:
  explicit CQSEnvironmentDlg(BOOL restricted = FALSE);
  ~CQSEnvironmentDlg() override;

  // Captures the live settings, then the dialog 400 x 306 in the middle.
  BOOL Create(CDxWindow* parent);
  using CCommandBaseWindow::Create;
  // Pushes the record into the system and writes the profile; FALSE when
  // a profile section could not be written (every section is still tried).
  BOOL ApplyAll();
  // Shows the notice "settings could not be saved" (resource string
  // kSaveFailedString) over the dialog, which stays open.
  void ShowSaveFailedNotice();

  BOOL Close(int reason) override;
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(int id, int code, int param) override;
  void OnScreenSizeChanged() override;

  BOOL IsRestricted() const { return m_restricted; }
  BOOL IsOk() const { return m_ok; }
  BOOL IsCancelled() const { return m_cancelled; }
  SEnvironmentSettings& GetSettings() { return m_settings; }
  CDxWindow* GetOpenPage() const { return m_openPage; }
  CQSEnvironmentSoundDlg& GetSoundPage() { return m_soundPage; }
  CQSEnvironmentGraphicDlg& GetGraphicPage() { return m_graphicPage; }
  CConfirmWindow& GetNotice() { return m_notice; }
  IOptionList* GetModeList() const { return m_modeList.get(); }
  const std::u16string& GetModeText() const { return m_modeText; }
  // The text of a display-mode entry.
  static std::u16string ModeText(const CApp3DDeviceInfo& entry);

 protected:
  void UpdateApply();
  void RedrawModeText();
  void OpenModeList();
  void OpenPage(int which);
  // Creates a page with this dialog as parent; FALSE when it did not come up.
  virtual BOOL CreatePage(CQSEnvironmentDlgChild& page, int id) { return page.Create(id, this); }
  void ClosePage();
  void LoadRenderValues(BOOL highest);

  BOOL m_restricted;
  BOOL m_ok = FALSE;
  BOOL m_cancelled = FALSE;
  SEnvironmentSettings m_settings{};
  std::unique_ptr<IOptionList> m_modeList;
  CQSEnvironmentSoundDlg m_soundPage;
  CQSEnvironmentGraphicDlg m_graphicPage;
  CCommandBaseWindow* m_openPage = nullptr;
  CConfirmWindow m_notice;
  CImageFont* m_modeTextPrimitive = nullptr;
  std::u16string m_modeText;
  int m_modeTextWidthLimit = 0;
};
