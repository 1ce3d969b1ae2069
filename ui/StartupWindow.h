// The start scenes' windows: CStartupWindow covers a rectangle of the screen
// (window id 10007, under the screen root, drawn behind other windows) and
// lays its contents out again whenever its size changes; it offers image
// buttons from the start-up graphic set with a caption from the message
// table drawn under each. CStartSelectWindow is the start scene's window
// with its three buttons; a click stores the button's number as the result
// and hides the window.
#pragma once

#include <vector>

#include "ui/QSBaseWindow.h"

class CImageFont;

class CStartupWindow : public CQSBaseWindow {
  DECLARE_DYNCREATE(CStartupWindow)
 public:
  static constexpr int kWindowId = 10007;
  // Captions: the image font at 16 x 16, opaque black, centred on the
  // button, 44 pixels below its top.
  static constexpr int kCaptionOffset = 44;
  static constexpr D3DCOLOR kCaptionColour = 0xFF000000;

  BOOL Create(const RECT& rect);
  using CQSBaseWindow::Create;
  void Show() { ShowWindow(DXSW_SHOW); }
  void Hide() { ShowWindow(DXSW_HIDE); }

  void OnCreate() override;
  void OnRectChanged(BOOL moved, BOOL sized) override;
  void OnCommand(int id, int code, int param) override;
  // The window itself draws no background.
  void CreateDecoration() override {}

  // An image button of the graphic sets at client (x, y), its five looks
  // `ids`, its caption message `captionId` (0: none).
  CTextureButton* CreateImageButton(int x, int y, int id, const STextureButtonIds& ids, DWORD captionId);
  CImageFont* GetCaption(int index) const;
  int GetCaptionCount() const { return static_cast<int>(m_captions.size()); }

 protected:
  // What derived windows lay out on the window: called after creation and
  // after every size change, the buttons and captions of the last layout
  // removed first.
  virtual void Layout() {}
  // Commands of the window's buttons; TRUE when handled.
  virtual BOOL HandleCommand(int id, int code, int param) {
    (void)id, (void)code, (void)param;
    return FALSE;
  }
  void ClearLayout();

  std::vector<CImageFont*> m_captions;
  std::vector<CDxWindow*> m_layoutButtons;
};

class CStartSelectWindow : public CStartupWindow {
  DECLARE_DYNCREATE(CStartSelectWindow)
 public:
  static constexpr int kNone = 3;
  static constexpr int kFirstButtonId = 12000;

  // Result kNone, then the window on `rect`.
  BOOL Create(const RECT& rect);
  using CStartupWindow::Create;
  int GetResult() const { return m_result; }

  // The buttons' places in a window of that size.
  static POINT ButtonPosition(int index, int windowWidth, int windowHeight);

 protected:
  void Layout() override;
  BOOL HandleCommand(int id, int code, int param) override;

  int m_result = kNone;
};
