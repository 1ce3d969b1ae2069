// CUiService: the window toolkit and the warning messages behind the frame's
// service interfaces. The program installs one instance as the frame's UI and
// warning services; the frame then routes input, the tick, the draw pass and
// the screen size through the window manager.
#pragma once

#include "app/FrameServices.h"

class CUiService : public IUiService, public IWarningService {
 public:
  CUiService() = default;
  ~CUiService() override;

  // Installs this instance as the UI and warning services of the frame.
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

  // IWarningService: the current warning of the warning-message manager.
  // The warning window needs the message windows, which the toolkit does not
  // have yet: OpenWarningWindow answers FALSE, so the scene returns to the
  // start scene as when the window cannot open.
  void ShowWarning(const std::u16string& text) override;
  BOOL TakeNextWarning(SWarningMessage& warning) override;
  void ClearWarnings() override;
  BOOL OpenWarningWindow(const SWarningMessage& warning, std::function<void()> onClosed) override;
  void CloseWarningWindow() override;
};
