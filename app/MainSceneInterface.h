// What the frame and the UI ask of the scene in which the tour runs (the
// land and sea scenes). The scene class lives above the framework; the frame
// finds it through this interface (CMainFrame::GetMainScene).
#pragma once

#include "platform/win32/Win32Types.h"

class CDX3DDevice;
class CSceneCamera;

class IMainScene {
 public:
  // Drag flags: bit 0 the right button is down, bit 1 a drag is running.
  static constexpr UINT kDragButtonDown = 0x1;
  static constexpr UINT kDragging = 0x2;

  // Leave the tour for the start scene (the answer yes of the Esc
  // confirmation); takes effect while the tour runs.
  virtual void RequestReturnToStart() = 0;
  virtual UINT GetDragFlags() const = 0;
  // The UI took a right-button release: no click or drag follows.
  virtual void ClearDragFlags() = 0;
  // The scene camera, or null before the scene made one.
  virtual CSceneCamera* GetSceneCamera() = 0;
  // The camera takes the current aspect correction (GetAspectCorrection).
  virtual void ApplyAspectCorrection() = 0;
  // After the options dialog saved the settings: the scene rebuilds what
  // depends on the detail settings and the ocean settings. TRUE on success.
  virtual BOOL ApplyDetailSettings(CDX3DDevice* device) = 0;
  virtual BOOL ApplyOceanSettings(CDX3DDevice* device) = 0;

 protected:
  ~IMainScene() = default;
};
