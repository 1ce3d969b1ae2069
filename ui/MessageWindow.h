// The message windows: a text in a framed box, with no button (any press
// closes it), one OK button (confirm) or Yes and No. The parent-owned kinds
// post (window id, result, 0) to their parent and leave their destruction to
// it (result 0: closed, OK or Yes; 1: No). The scene kinds destroy
// themselves and then call their callback, the last thing their handlers do,
// so that the callback may delete the window.
//
// Also the small UI helpers: the UI sound table, the neon pulse, the colour
// conversion and the on/off texts.
#pragma once

#include <functional>
#include <string>

#include "ui/QSBaseWindow.h"

class CImageFont;

// Ids of the message windows' buttons.
constexpr int kMessageOkId = 12000;
constexpr int kMessageNoId = 12000;
constexpr int kMessageYesId = 12001;
// Window ids of the scene kinds.
constexpr int kMessageSceneWindowId = 10055;
constexpr int kYesNoSceneWindowId = 10054;
constexpr int kConfirmSceneKindWindowId = 10056;
constexpr int kConfirmSceneWindowId = 10057;

// UI sound type 0..7 -> sound id; anything else 0xFFFF (none).
int GetUiSoundId(int type);
void PlayUiSoundByType(int type);
// 0..255, rising and falling once a second with the clock.
int GetNeonPulse();
int GetNeonPulseAt(DWORD milliseconds);
// 0xAARRGGBB -> 0x00BBGGRR.
DWORD D3DColorToColorRef(D3DCOLOR colour);
// Message 203 for a clear flag, 204 for a set one.
const WCHAR* GetToggleText(BOOL flag);
// Message 204 for 0, 205 for 1, 206 otherwise.
const WCHAR* GetTriStateText(int n);

class CMessageWindow : public CQSBaseWindow {
  DECLARE_DYNCREATE(CMessageWindow)
 public:
  static constexpr int kWrapWidth = 240;
  static constexpr int kLineSpacing = 4;
  static constexpr DWORD kStyle = 0xD8;

  CMessageWindow() = default;
  ~CMessageWindow() override;

  using CDxWindow::Create;
  BOOL Create(int id, CDxWindow* parent, const WCHAR* text);
  // Wraps the text at 240 pixels and measures it.
  void SetText(const WCHAR* text);
  RECT CalcWindowRect() const;

  const SDxFrameMetrics& GetFrameMetrics() const override;
  BOOL OnLButtonDblClk(UINT keys, POINT point) override;
  BOOL OnLButtonDown(UINT keys, POINT point) override;
  BOOL OnRButtonDblClk(UINT keys, POINT point) override;
  BOOL OnRButtonDown(UINT keys, POINT point) override;
  BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL OnSpareKeyDown(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL Close(int reason) override;
  void OnCreate() override;
  void CreateDecoration() override;

  const std::u16string& GetText() const { return m_text; }
  const RECT& GetTextExtent() const { return m_extent; }
  CImageFont* GetTextPrimitive() const { return m_textPrimitive; }
  CTextureCacheButton& GetButton(int index) { return m_buttons3[index]; }
  // TRUE when one of the three buttons is linked into the window tree.
  BOOL HasButtons() const;

 protected:
  // Creates with `rect` grown by `extraHeight` and at least `minWidth` wide.
  BOOL CreateSized(int id, CDxWindow* parent, const WCHAR* text, int extraHeight, int minWidth, DWORD style);
  // The text primitive of the client link.
  void CreateTextPrimitive();
  // A buttonless window closes on any press.
  BOOL PressCloses();
  // Posts (id, result, 0) to a parent window (not the screen root).
  void PostResult(int result);
  BOOL HasParentWindow() const;
  // Creates button `index` at client (x, y) from cache images first..first+2.
  SIZE ButtonSize(DWORD firstImage) const;
  void CreateButton(int index, DWORD firstImage, int x, int y, int id);

  std::u16string m_text;
  RECT m_extent{0, 0, 0, 0};
  CImageFont* m_textPrimitive = nullptr;
  CTextureCacheButton m_buttons3[3];
};

class CConfirmWindow : public CMessageWindow {
  DECLARE_DYNCREATE(CConfirmWindow)
 public:
  // Button kinds 0..2 take the OK pictures 139, 4 and 13 (in the demo data
  // set: "YES", "CLOSE" and "BACK").
  enum { kButtonYes = 0, kButtonClose = 1, kButtonBack = 2 };
  static DWORD ButtonImage(int kind);

  BOOL Create(int id, CDxWindow* parent, const WCHAR* text, int buttonKind);
  using CMessageWindow::Create;
  int GetButtonKind() const { return m_buttonKind; }

  BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL Close(int reason) override;
  void OnCreate() override;
  void OnCommand(int id, int code, int param) override;

 protected:
  int m_buttonKind = 0;
};

class CYesNoWindow : public CMessageWindow {
  DECLARE_DYNCREATE(CYesNoWindow)
 public:
  static constexpr int kMinWidth = 136;
  BOOL Create(int id, CDxWindow* parent, const WCHAR* text);

  BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL Close(int reason) override;
  void OnCreate() override;
  void OnCommand(int id, int code, int param) override;
};

using MessageCallback = std::function<void(int user)>;
using AnswerCallback = std::function<void(int answer, int user)>;

class CMessageSceneWindow : public CMessageWindow {
  DECLARE_DYNCREATE(CMessageSceneWindow)
 public:
  BOOL Create(CDxWindow* parent, const WCHAR* text, MessageCallback callback, int user);
  using CMessageWindow::Create;
  BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL Close(int reason) override;

 protected:
  MessageCallback m_callback;
  int m_user = 0;
};

class CYesNoSceneWindow : public CYesNoWindow {
  DECLARE_DYNCREATE(CYesNoSceneWindow)
 public:
  BOOL Create(CDxWindow* parent, const WCHAR* text, AnswerCallback callback, int user);
  using CYesNoWindow::Create;
  BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL Close(int reason) override;
  void OnCommand(int id, int code, int param) override;

 protected:
  // Destroys the window, then answers; the window is not used afterwards.
  void Answer(int answer, int sound);
  AnswerCallback m_callback;
  int m_user = 0;
};

class CConfirmSceneWindow : public CConfirmWindow {
  DECLARE_DYNCREATE(CConfirmSceneWindow)
 public:
  // The top-most warning window; `buttonKind` picks its button's pictures
  // (0..2, as `CConfirmWindow`'s kinds), so that it names what closing
  // the window does.
  BOOL Create(CDxWindow* parent, const WCHAR* text, MessageCallback callback, int user, int buttonKind = 0);
  BOOL CreateKind(CDxWindow* parent, const WCHAR* text, int buttonKind, MessageCallback callback, int user);
  using CConfirmWindow::Create;
  BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL Close(int reason) override;
  void OnCommand(int id, int code, int param) override;

 protected:
  // Plays `sound` (none when negative), destroys the window, then calls back.
  void Finish(int sound);
  MessageCallback m_callback;
  int m_user = 0;
};

// The scenes' warning window.
class CErrorSceneWindow : public CConfirmSceneWindow {
  DECLARE_DYNCREATE(CErrorSceneWindow)
};
