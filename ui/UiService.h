// CUiService: the window toolkit and the warning messages behind the frame's
// service interfaces. The program installs one instance as the frame's UI and
// warning services; the frame then routes input, the tick, the draw pass and
// the screen size through the window manager.
#pragma once

#include <functional>
#include <memory>

#include "app/FrameServices.h"
#include "ui/MessageWindow.h"
#include "ui/StartupWindow.h"

class CQSEnvironmentDlg;

// The tour's balloons: the plate balloons of the accessory manager.
class CTourBalloons : public ITourBalloons {
 public:
  void ShowPlateBalloon(int characterId, const std::u16string& text) override;
};

class CUiService : public IUiService, public IWarningService, public IStartWindowService {
 public:
  CUiService();
  ~CUiService() override;

  // Installs this instance as the UI, warning and start-window services of
  // the frame, the tour's balloons and the characters' balloon query.
  void Install();

  // IUiService
  void ResetState(HWND mainWindow) override;
  void SetScreenSize(int width, int height) override;
  void KeepWindowsOnScreen() override;
  void OnFrame() override;
  void DrawWindows() override;
  void DestroyAllWindows() override;
  void OnActivateApp(BOOL active) override;
  BOOL HasActiveWindow() const override;
  BOOL OnLButtonDown(UINT keys, POINT point) override;
  BOOL OnLButtonUp(UINT keys, POINT point) override;
  BOOL OnLButtonDblClk(UINT keys, POINT point) override;
  BOOL OnRButtonDown(UINT keys, POINT point) override;
  BOOL OnRButtonUp(UINT keys, POINT point) override;
  BOOL OnRButtonDblClk(UINT keys, POINT point) override;
  BOOL OnMouseMove(UINT keys, POINT point) override;
  BOOL OnMouseWheel(UINT keys, short delta, POINT point) override;
  BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL OnKeyUp(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL OnChar(UINT code, UINT repeatCount, UINT keyFlags) override;
  // Text: the rasteriser's font and the glyph cache.
  BOOL LoadImageFont() override;
  BOOL CreateGlyphCache() override;
  void FlushGlyphs() override;
  void DestroyText() override;
  // Still images and the overlay link.
  void InitStillCaches(int textureSetting) override;
  void DestroyStillCaches() override;
  BOOL InitSceneCache() override;
  void DestroySceneCache() override;
  BOOL AddStillSprite(CQSDrawLink* link, int slot, DWORD groupKey, DWORD imageKey, const RECT& rect, int layer,
                      D3DCOLOR colour) override;
  void ResetOverlayLink() override;
  void DrawOverlayLink() override;
  void DestroyOverlayLink() override;
  void InitAccessories(CDX3DDevice* device) override;
  void PrepareAccessories(CDX3DDevice* device) override;
  void ClearAccessories() override;
  void ResetDetailInfo() override;
  void DrawDetailInfo() override;
  void CloseAllDetailInfo() override;
  BOOL OpenQuestion(DWORD textId, std::function<void(int answer)> onAnswer) override;
  void CloseQuestion() override;

  // IWarningService: the current warning of the warning-message manager;
  // the warning window is one error window on the screen root, opened again
  // for every warning.
  void ShowWarning(const std::u16string& text) override;
  BOOL TakeNextWarning(SWarningMessage& warning) override;
  void ClearWarnings() override;
  BOOL OpenWarningWindow(const SWarningMessage& warning, std::function<void()> onClosed) override;
  void CloseWarningWindow() override;

  // IStartWindowService: the start scene's window on the screen root, and
  // the options dialog over it (mode 1 restricted: the graphics settings
  // stay as they are); its OK is decision 1, its cancel decision 2.
  BOOL Create(const RECT& rect) override;
  void Show() override;
  void Close() override;
  BOOL IsOpen() const override;
  int GetResult() const override;
  BOOL OpenOptions(int mode) override;
  BOOL IsOptionsOpen() const override;
  int GetOptionsDecision() const override;
  void CloseOptions() override;

  CErrorSceneWindow& GetWarningWindow() { return m_warningWindow; }
  CStartSelectWindow& GetStartWindow() { return m_startWindow; }
  CQSEnvironmentDlg* GetOptionsDialog() const { return m_options.get(); }
  CYesNoSceneWindow& GetQuestionWindow() { return m_questionWindow; }

 private:
  CErrorSceneWindow m_warningWindow;
  std::function<void()> m_onWarningClosed;
  CStartSelectWindow m_startWindow;
  std::unique_ptr<CQSEnvironmentDlg> m_options;
  CTourBalloons m_balloons;
  // Install put the toolkit's option controls in place; the destructor takes them away.
  BOOL m_installedControls = FALSE;
  CYesNoSceneWindow m_questionWindow;
  std::function<void(int)> m_onAnswer;
};
