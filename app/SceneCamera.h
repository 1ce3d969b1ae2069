// CSceneCamera: the camera that a main scene owns and drives. It orbits a
// followed object at a distance with a set of angles (pitch, yaw, roll,
// spare); mouse drags and the tour's camera actions change them, and the sea
// and land cameras place the eye from them in their per-frame Update.
#pragma once

#include "render/Camera.h"
#include "render/DisplayMode.h"

class CGameScene;

// The camera aspect factor: with a non-zero settings aspect value, value x
// height / width of the active display mode; else 1 while windowed and
// 4/3 x height / width of the full-screen mode otherwise. A mode without a
// size answers 1.
float ComputeAspectCorrection(int aspectValue, BOOL windowed, const SDisplayMode& active,
                              const SDisplayMode& fullScreen);
// The same for the effective settings and the current render device (1
// without a device).
float GetAspectCorrection();

class alignas(16) CSceneCamera : public CCamera {
 public:
  // `scene` is the owning scene (not owned; may be null).
  explicit CSceneCamera(CGameScene* scene);
  ~CSceneCamera() override = default;

  // A camera has one node, its placement: N = L = the rigid inverse of the
  // view, and both inverses are the view matrix itself.
  void GetNodeLocalMatrix(D3DXMATRIX* out, int node) override;
  void GetNodeInverseMatrix(D3DXMATRIX* out, int node) override;
  void GetNodeLocalInverseMatrix(D3DXMATRIX* out, int node) override;

  // PanAround about the current target.
  void PanAroundTarget(float a, float b) { PanAround(a, b, m_target); }

  // The orbit distance grows by delta, never below GetMinDistance.
  void Zoom(float delta) override;
  virtual void Reset() {}
  virtual void SetDistance(float d) { m_distance = d; }
  // Adds the deltas to the four angles; each of the first three is wrapped
  // once into (-pi, pi]; then SetAngles.
  virtual void Rotate(const D3DXVECTOR4& deltas, int flag);
  virtual void Update(float dt) = 0;
  // Ctrl + wheel zooms by 4 % of the distance per notch (outwards for a
  // wheel turned towards the user) and answers 1; else 0.
  virtual BOOL OnMouseWheel(UINT flags, int delta, int x, int y);
  virtual BOOL ResetView() { return 0; }
  virtual float GetMinDistance() const { return 1000.0f; }
  virtual float GetMaxDistance() const { return 1000.0f; }
  // The fixed views of the tour's camera actions; nothing in the base.
  virtual void StartFixedView(float /*eyeX*/, float /*eyeY*/, float /*eyeZ*/, float /*dirX*/, float /*dirY*/,
                              float /*dirZ*/, int /*durationMs*/) {}
  virtual void StartReturnToFollow(float /*pitch*/, float /*distance*/, int /*durationMs*/) {}
  virtual void EndFixedView(int /*value*/) {}
  virtual BOOL IsInTransition() const { return 0; }
  // The game core always holds the player character.
  virtual BOOL HasFollowTarget() const { return 1; }
  // The flag is not used here.
  virtual void SetAngles(const D3DXVECTOR4& angles, int /*flag*/) { m_angles = angles; }

  CGameScene* GetScene() const { return m_scene; }
  float GetDistance() const { return m_distance; }
  const D3DXVECTOR4& GetAngles() const { return m_angles; }

 protected:
  CGameScene* m_scene;
  float m_distance = 1000.0f;
  D3DXVECTOR4 m_angles{0, 0, 0, 0};
};
