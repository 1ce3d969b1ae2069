// CSeaSceneCamera: the camera of the sea scene. It orbits the player's ship
// at a distance with a pitch and a yaw, keeps its near plane above the
// waves and the coast and its view line out of the terrain, and climbs back
// slowly to the pitch the user chose last. Distance and pitch carry over
// from one sea scene to the next (process-wide values and the game
// parameters' sea-camera slots).
#pragma once

#include <memory>

#include "app/SceneCamera.h"

class CSeaScene;

// What the sea camera asks of its world. The sea scene's world answers from
// the scene, the game core, the tour and the settings; tests give their own.
class ISeaCameraWorld {
 public:
  virtual ~ISeaCameraWorld() = default;
  // The followed point: the player's position, or the tour's camera
  // reference; FALSE without a player.
  virtual BOOL GetFollowTarget(D3DXVECTOR4* target) = 0;
  // The player's ship model's bounding box (model space) while its model
  // is loaded; FALSE otherwise.
  virtual BOOL GetLoadedShipBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) = 0;
  // The player's ship model's box whether loaded or not; FALSE without a
  // ship model.
  virtual BOOL GetShipBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) = 0;
  // The player's heading (w = 0); FALSE without a player.
  virtual BOOL GetPlayerDirection(D3DXVECTOR4* direction) = 0;
  // Whether the field left before this one was open sea.
  virtual BOOL CameFromOpenSea() = 0;
  // The highest of the waves and the terrain at (x, z).
  virtual float GetGroundHeight(float x, float z) = 0;
  // The waves' highest crest (0 without an ocean).
  virtual float GetMaxWaveHeight() = 0;
  // Whether the segment from `from` to `to` hits the terrain.
  virtual BOOL IntersectRay(const D3DXVECTOR4& from, const D3DXVECTOR4& to) = 0;
  // "seafov" and "seafar".
  virtual int GetFovSetting() = 0;
  virtual int GetFarSetting() = 0;
  virtual float GetAspectCorrection() = 0;
  // The far distance changed: the sky and the terrain follow.
  virtual void OnFarDistanceChanged() = 0;
  virtual void LoadCameraSlots(float* distance, float* pitch) = 0;
  virtual void StoreCameraSlots(float distance, float pitch) = 0;
};

class alignas(16) CSeaSceneCamera : public CSceneCamera {
 public:
  static constexpr float kMinDistance = 6000.0f;
  static constexpr float kMaxDistance = 40000.0f;
  static constexpr float kMinPitch = -1.553343f;  // -89 degrees
  static constexpr float kMaxPitch = 0.2617994f;  // +15 degrees
  static constexpr float kNear = 1000.0f;
  // Above the near plane's lower corners the waves and the coast keep this
  // clearance.
  static constexpr float kGroundClearance = 500.0f;
  static constexpr int kMaxGroundPasses = 21;
  static constexpr float kInitialDistance = 14000.0f;
  static constexpr float kInitialPitch = -0.13962634f;  // -8 degrees
  // Pitch changes per second: down off the terrain, up to the preferred
  // pitch.
  static constexpr float kTerrainPitchRate = 0.034906585f;  // 2 degrees
  static constexpr float kReturnPitchRate = 0.020943951f;   // 1.2 degrees

  // The scene's world (the scene is not owned; may be null).
  explicit CSeaSceneCamera(CSeaScene* scene);
  // A given world (not owned).
  CSeaSceneCamera(CSeaScene* scene, ISeaCameraWorld* world);
  ~CSeaSceneCamera() override;

  // Looks along the ship's heading (unless the voyage continues from
  // another open-sea field) and starts following.
  void Reset() override;
  void Update(float dt) override;
  // Without Ctrl a notch towards the user zooms out by 4 % (answers 1);
  // with Ctrl nothing (answers 0).
  BOOL OnMouseWheel(UINT flags, int delta, int x, int y) override;
  // Nothing to undo: no timed motion runs at sea.
  BOOL ResetView() override { return 1; }
  float GetMinDistance() const override;
  float GetMaxDistance() const override { return kMaxDistance; }
  BOOL HasFollowTarget() const override { return m_following; }
  // Takes the angles with the pitch clamped; the pitch becomes the
  // preferred one.
  void SetAngles(const D3DXVECTOR4& angles, int flag) override;

  // The projection of the settings: field of view, far distance.
  static float FieldOfViewFor(int setting);
  static float FarDistanceFor(int setting);
  // The process-wide distance and angles that the next sea camera starts
  // from; tests put them back.
  static void ResetSharedView();
  static float GetSharedDistance();
  static D3DXVECTOR4 GetSharedAngles();

  float GetPreferredPitch() const { return m_preferredPitch; }
  BOOL IsPitchInitialised() const { return m_pitchInitialised; }
  // The eye for the current target, angles and distance.
  D3DXVECTOR4 EyeFor(const D3DXVECTOR4& target, const D3DXVECTOR4& angles, float distance) const;
  // Raises the near plane above the waves and the coast by lowering the
  // pitch; answers whether the pitch changed. `passes` receives the number
  // of adjustments made.
  BOOL KeepAboveGround(const D3DXVECTOR4& target, int* passes = nullptr);
  // Whether the eye for these angles would be under the ground or behind
  // the terrain.
  BOOL WouldCollide(const D3DXVECTOR4& target, const D3DXVECTOR4& angles, float distance);

 private:
  void ApplyProjection();
  // The pitch kept in its range (NaN takes the lowest pitch's opposite: the
  // initial pitch).
  static float ClampPitch(float pitch);
  void PlaceEye(const D3DXVECTOR4& target);
  // The lower corners of the near plane for an eye placed at `angles`.
  void NearCorners(const D3DXVECTOR4& target, const D3DXVECTOR4& angles, float distance, D3DXVECTOR4* c1,
                   D3DXVECTOR4* c2) const;

  std::unique_ptr<ISeaCameraWorld> m_ownWorld;
  ISeaCameraWorld* m_world = nullptr;
  BOOL m_following = 0;
  BOOL m_pitchInitialised = 0;
  float m_preferredPitch = 0.0f;
};
