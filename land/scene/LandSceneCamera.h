// CLandSceneCamera: the camera of the land scene. It follows the player
// character from behind and above at a distance, pitch and yaw, keeps the
// eye out of walls, floors and the ground, and lets the tour take it over
// for timed moves to fixed views and back.
#pragma once

#include <memory>

#include "app/SceneCamera.h"

class CLandScene;

// What the land camera asks of its world: the ground, the followed player,
// the tour's follow flag, the settings and the game parameters' camera
// slots. The land scene's world answers from the scene, the game core and
// the tour; tests give their own.
class ILandCameraWorld {
 public:
  virtual ~ILandCameraWorld() = default;
  virtual float GetGroundHeight(float x, float z) = 0;
  // The grid, floor and wall ray test from `from` to `to`; the hit point.
  virtual BOOL RayTest(const D3DXVECTOR4& from, const D3DXVECTOR4& to, D3DXVECTOR4* hit) = 0;
  // Whether the near-plane rectangle with corners a, c (lower) and b (upper
  // left) touches a wall.
  virtual BOOL SweepHits(const D3DXVECTOR4& a, const D3DXVECTOR4& c, const D3DXVECTOR4& b) = 0;
  // Whether the player exists; whether it also has its land controller.
  virtual BOOL HasPlayer() = 0;
  virtual BOOL IsPlayerControlled() = 0;
  // The point the camera looks at (the player raised by its height, or the
  // tour's camera reference); FALSE without a player.
  virtual BOOL GetFollowTarget(D3DXVECTOR4* target) = 0;
  // The player's facing direction; FALSE without a player.
  virtual BOOL GetPlayerFacing(D3DXVECTOR4* direction) = 0;
  // The tour's follow flag: the yaw turns towards the target.
  virtual BOOL IsFollowYaw() = 0;
  // Whether the current field's kind asks for the projection every frame.
  virtual BOOL ResetsProjection() = 0;
  virtual float GetFarDistance() = 0;
  virtual float GetAspectCorrection() = 0;
  // The back buffer's width / height.
  virtual float GetScreenAspect() = 0;
  virtual void LoadCameraSlots(float* distance, float* pitch) = 0;
  virtual void StoreCameraSlots(float distance, float pitch) = 0;
};

class alignas(16) CLandSceneCamera : public CSceneCamera {
 public:
  static constexpr float kMinDistance = 450.0f;
  static constexpr float kMaxDistance = 1500.0f;
  static constexpr float kDefaultDistance = 1000.0f;
  static constexpr float kMinPitch = -1.4835298f;  // -85 degrees
  static constexpr float kMaxPitch = 0.6981317f;   // 40 degrees
  static constexpr float kDefaultPitch = -0.34906584f;
  static constexpr float kFieldOfView = 0.6981317f;
  static constexpr float kNear = 50.0f;
  // Script states.
  enum { kFollowing = 0, kMoving = 1, kHolding = 2, kReturning = 3 };

  // The scene's world (the scene is not owned; may be null).
  explicit CLandSceneCamera(CLandScene* scene);
  // A given world (not owned).
  CLandSceneCamera(CLandScene* scene, ILandCameraWorld* world);
  ~CLandSceneCamera() override;

  void Reset() override;
  void Update(float dt) override;
  // Without Ctrl a notch towards the user zooms out by 4 % (answers 1).
  BOOL OnMouseWheel(UINT flags, int delta, int x, int y) override;
  BOOL ResetView() override;
  float GetMinDistance() const override { return kMinDistance; }
  float GetMaxDistance() const override { return kMaxDistance; }
  void StartFixedView(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ, int durationMs) override;
  void StartReturnToFollow(float pitch, float distance, int durationMs) override;
  void EndFixedView(int durationMs) override;
  BOOL IsInTransition() const override { return m_state == kMoving || m_state == kReturning; }
  BOOL HasFollowTarget() const override;
  void SetAngles(const D3DXVECTOR4& angles, int flag) override;

  // The eye at `distance` from the target for the angles (pitch about x,
  // then yaw about y).
  static D3DXVECTOR4 EyeFromTarget(const D3DXVECTOR4& target, float pitch, float yaw, float distance);
  // Places the eye looking at the target, pulled in front of walls and out
  // of the ground.
  void PlaceEye(const D3DXVECTOR4& eye, const D3DXVECTOR4& target);
  // Whether the near plane for this eye and target is under the ground or
  // touches a wall.
  BOOL IsNearPlaneBlocked(const D3DXVECTOR4& eye, const D3DXVECTOR4& target);

  int GetScriptState() const { return m_state; }
  void ApplyProjection();

 private:
  void StartMove(const D3DXVECTOR4& endEye, const D3DXVECTOR4& endDirection, int durationMs, int state);
  void ScriptedUpdate();
  // The near-plane rectangle's corners A, B, C and the vectors r, u and
  // the half sizes.
  struct SNearPlane {
    D3DXVECTOR4 a, b, c, r, u;
    float w = 0, h = 0;
  };
  SNearPlane NearPlane(const D3DXVECTOR4& eye, const D3DXVECTOR4& target);

  std::unique_ptr<ILandCameraWorld> m_ownWorld;
  ILandCameraWorld* m_world = nullptr;
  int m_state = kFollowing;
  DWORD m_moveStart = 0;
  DWORD m_moveDuration = 0;
  D3DXVECTOR4 m_startEye{0, 0, 0, 1};
  D3DXVECTOR4 m_startDirection{0, 0, -1, 0};
  D3DXVECTOR4 m_endEye{0, 0, 0, 1};
  D3DXVECTOR4 m_endDirection{0, 0, -1, 0};
};
