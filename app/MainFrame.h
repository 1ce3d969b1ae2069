// CMainFrame: the benchmark's main frame. It loads its window without a menu
// at the stored placement inside the work area, starts the game data and the
// device on the 3D start, draws the frame, keeps mouse capture while a button
// is held, follows activation, size and display-setting changes, and switches
// scenes after the current scene's update.
#pragma once

#include <string>

#include "app/MMORPGBaseMainFrame.h"
#include "app/MainSceneInterface.h"

class CBaseScene;

// The cursor the frame selects: 0, the UI's, while a toolkit window is
// active; 1 otherwise.
int FrameCursorIndex();
// Whether the device cursor shows when `wish` is asked for: in a tour scene
// exactly while a toolkit window is active, elsewhere as wished. The main
// frame installs it as the cursor manager's show filter.
BOOL FrameCursorShow(BOOL wish);

class CMainFrame : public CMMORPGBaseMainFrame {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  CMainFrame();
  ~CMainFrame() override;

  // The one main frame, or null.
  static CMainFrame* GetInstance();

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL LoadFrame(UINT idResource, DWORD defaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                 void* context = nullptr) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  BOOL Init3D(DWORD& code) override;
  BOOL UpdateFrame(float dt) override;
  BOOL RenderFrame() override;
  BOOL OnSceneRequest(CGameScene* scene, int kind, int id, int parameter) override;
  BOOL OnSetCursorHook() override;
  void ReportInitError(DWORD code) override;

  CBaseScene* GetBaseScene() const;
  // The current scene when it is a tour scene (land or sea), else null.
  IMainScene* GetMainScene() const;
  // Lays the frame out for the device's back-buffer size.
  void Relayout();
  UINT GetCaptureFlags() const { return m_captureFlags; }
  BOOL GetRestoreDisplayFlag() const { return m_restoreDisplay; }
  // Whether the frame is closing because a tour scene is missing.
  BOOL IsClosingForMissingScene() const { return m_missingSceneClose; }

 protected:
  // A requested scene that cannot be made: the window is minimised, message
  // 10001 shown and the process ends with -1.
  virtual void OnSceneSwitchFailed();
  // The tour asked for a tour scene that this build does not register: one
  // line on standard error says so, and the frame closes as the end logo
  // closes it (the program exits normally). Said once; later requests while
  // the close is on its way are dropped.
  virtual void OnTourSceneMissing(int id);

  // The sound device of the sound settings (a warning and the default
  // device when it cannot be used; sound marked unavailable when no device
  // opens), then the settings' switches applied.
  void OpenSoundDevice();
  void WarnSoundDeviceUnusable(const std::string& name);

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnActivateApp(BOOL active, DWORD threadId);
  afx_msg void OnCancelMode();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnSysKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  // Mouse and key messages go to the UI first, to the scene when the UI did
  // not consume them; characters go to the UI only.
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT code, UINT repeat, UINT flags);
  afx_msg void OnSettingChange(UINT flags, LPCSTR section);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);

  // The exit command: closes the frame; enabled only in a tour scene.
  afx_msg void OnAppExit();
  afx_msg void OnUpdateAppExit(CCmdUI* ui);
  // In a tour scene: warning 28000 (the tour was interrupted) becomes the
  // current warning, which ends the tour.
  void WarnTourInterrupted();
  // The Esc confirmation: replaces an open one; nothing opens while the
  // preloader is busy; yes sets the main scene's return request.
  void OpenEscapeQuestion();
  static constexpr DWORD kEscapeQuestionText = 2032;

  void CaptureButton(UINT bit);
  void ReleaseButton(UINT bit);

  UINT m_captureFlags = 0;
  BOOL m_restoreDisplay = 0;
  BOOL m_missingSceneClose = 0;
  DECLARE_MESSAGE_MAP()
};
