/*
 * Follows the player's ship at sea. Each Update takes the follow target from a world interface,
 * sets the projection from the render settings, rests the target on the loaded ship's box, clamps
 * the distance and places the eye on an orbit given by the Euler angles. While following, it
 * pitches the camera so the near plane stays above ground and the view ray stays clear, then eases
 * back toward the preferred pitch. The world is either passed in or a CSeaCameraWorld bound to the
 * scene. Distance and angles carry over between cameras through process-wide globals and the game
 * parameter's slots.
 */
#include "ocean/scene/SeaSceneCamera.h"

#include <algorithm>
#include <cmath>

#include "app/RenderSettings.h"
#include "app/tour/BenchmarkNPC.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"
#include "game/GameCore.h"
#include "game/GameParameter.h"
#include "game/QSCharacter.h"
#include "game/QSMap.h"
#include "game/QSShipModel.h"
#include "ocean/Ocean.h"
#include "ocean/scene/SeaScene.h"

using namespace vecops;

namespace {

// The settings index these tables through FieldOfViewFor and FarDistanceFor, which clamp to 0..2,
// so a setting of 5 uses the last entries.
constexpr float kFieldOfView[3] = {0.6981317f, 1.0471976f, 1.2566371f};  // 40, 60, 72 degrees
constexpr float kFarDistance[3] = {800000.0f, 1200000.0f, 1600000.0f};

// Shared by every sea camera of the process.
float g_lastDistance = CSeaSceneCamera::kInitialDistance;
// Only x, the pitch, starts non-zero. Update writes both globals on every frame that has a target,
// and the constructor starts from them.
D3DXVECTOR4 g_lastAngles(CSeaSceneCamera::kInitialPitch, 0.0f, 0.0f, 0.0f);

// The constructor uses this to reject stored slot values, so a NaN slot leaves the shared value in
// place.
bool InRange(float v, float lo, float hi) {
  return v >= lo && v <= hi;  // NaN is outside
}

// Maps into (-pi, pi]; for example 4.0 becomes 4.0 - 2pi, about -2.283. Non-finite input gives 0.
float WrapAngle(float a) {
  if (!std::isfinite(a)) return 0.0f;
  const float twoPi = 6.2831853f;
  a = std::fmod(a, twoPi);
  if (a > 3.14159265f) a -= twoPi;
  if (a <= -3.14159265f) a += twoPi;
  return a;
}

// The clamp stops a height ratio that rounds just past +-1 from turning into NaN in
// KeepAboveGround.
float SafeAsin(float x) {
  return std::asin(std::clamp(x, -1.0f, 1.0f));
}

// The sea scene's world: the scene's ground and terrain, the game core's
// player and its ship, the tour's camera reference and the settings.
class CSeaCameraWorld final : public ISeaCameraWorld {
 public:
  explicit CSeaCameraWorld(CSeaScene* scene) : m_scene(scene) {}

  // The benchmark NPC receives the id and position by pointer and may change them. w is then
  // forced to 1 so the target is a point.
  BOOL GetFollowTarget(D3DXVECTOR4* target) override {
    CQSCharacter* player = Player();
    if (!player || !target) return 0;
    D3DXVECTOR4 pos = player->GetPositionVector();
    int id = player->GetId();
    GetBenchmarkNPC().GetCameraReference(&id, &pos);
    pos.w = 1.0f;
    *target = pos;
    return 1;
  }
  // Answers only for a loaded model with data. Update uses it to choose the target height, while
  // GetShipBox, used by GetMinDistance, needs only the model.
  BOOL GetLoadedShipBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    CQSShipModel* ship = Ship();
    if (!ship || !ship->IsLoaded() || !ship->GetModelData()) return 0;
    ship->GetBoundingBox(lo, hi);
    return 1;
  }
  BOOL GetShipBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    CQSShipModel* ship = Ship();
    if (!ship) return 0;
    ship->GetBoundingBox(lo, hi);
    return 1;
  }
  BOOL GetPlayerDirection(D3DXVECTOR4* direction) override {
    CQSCharacter* player = Player();
    if (!player || !direction) return 0;
    *direction = player->GetDirection();
    return 1;
  }
  BOOL CameFromOpenSea() override {
    CGameCore* core = GetGameCore();
    const CQSMapData* previous = core ? core->GetMap().GetPrevious() : nullptr;
    // True only when a previous map exists and its kind is 0, and then Reset keeps the current
    // yaw.
    return previous && previous->kind == 0 ? 1 : 0;
  }
  float GetGroundHeight(float x, float z) override { return m_scene ? m_scene->GetGroundHeight(x, z) : 0.0f; }
  float GetMaxWaveHeight() override {
    COcean* ocean = m_scene ? m_scene->GetOcean() : nullptr;
    return ocean ? ocean->GetMaxWaveHeight() : 0.0f;
  }
  BOOL IntersectRay(const D3DXVECTOR4& from, const D3DXVECTOR4& to) override {
    SSceneRayHit hit;
    return m_scene ? m_scene->IntersectRay(from, to, &hit) : 0;
  }
  int GetFovSetting() override { return GetRenderSettings().GetEffective().seaFov; }
  int GetFarSetting() override { return GetRenderSettings().GetEffective().seaFar; }
  float GetAspectCorrection() override { return ::GetAspectCorrection(); }
  void OnFarDistanceChanged() override {
    if (m_scene) m_scene->OnFarDistanceChanged();
  }
  // Both pointers must be non-null; with no game parameter both outputs are 0.
  void LoadCameraSlots(float* distance, float* pitch) override {
    CGameParameter* p = GetGameParameter();
    *distance = p ? p->m_seaCameraDistance : 0.0f;
    *pitch = p ? p->m_seaCameraPitch : 0.0f;
  }
  void StoreCameraSlots(float distance, float pitch) override {
    if (CGameParameter* p = GetGameParameter()) {
      p->m_seaCameraDistance = distance;
      p->m_seaCameraPitch = pitch;
    }
  }

 private:
  static CQSCharacter* Player() { return GetGameCore() ? GetPlayerCharacter() : nullptr; }
  CQSShipModel* Ship() { return m_scene ? m_scene->GetPlayerShipModel() : nullptr; }
  CSeaScene* m_scene;
};

}  // namespace

float CSeaSceneCamera::FieldOfViewFor(int setting) {
  return kFieldOfView[std::clamp(setting, 0, 2)];
}

float CSeaSceneCamera::FarDistanceFor(int setting) {
  return kFarDistance[std::clamp(setting, 0, 2)];
}

void CSeaSceneCamera::ResetSharedView() {
  g_lastDistance = kInitialDistance;
  g_lastAngles = D3DXVECTOR4(kInitialPitch, 0.0f, 0.0f, 0.0f);
}

float CSeaSceneCamera::GetSharedDistance() {
  return g_lastDistance;
}

D3DXVECTOR4 CSeaSceneCamera::GetSharedAngles() {
  return g_lastAngles;
}

CSeaSceneCamera::CSeaSceneCamera(CSeaScene* scene) : CSeaSceneCamera(scene, nullptr) {}

// The default world is owned only when none is supplied, so a supplied world must outlive the
// camera. Stored slots override the shared values only when in range, and the preferred pitch
// starts from the result.
CSeaSceneCamera::CSeaSceneCamera(CSeaScene* scene, ISeaCameraWorld* world) : CSceneCamera(scene) {
  if (!world) {
    m_ownWorld = std::make_unique<CSeaCameraWorld>(scene);
    world = m_ownWorld.get();
  }
  m_world = world;
  m_distance = g_lastDistance;
  m_angles = g_lastAngles;
  float distance = 0.0f, pitch = 0.0f;
  m_world->LoadCameraSlots(&distance, &pitch);
  if (InRange(distance, kMinDistance, kMaxDistance)) m_distance = distance;
  if (InRange(pitch, kMinPitch, kMaxPitch)) m_angles.x = pitch;
  m_preferredPitch = m_angles.x;
  ApplyProjection();
  UpdateView();
}

CSeaSceneCamera::~CSeaSceneCamera() = default;

void CSeaSceneCamera::ApplyProjection() {
  SetPerspective(FieldOfViewFor(m_world->GetFovSetting()), m_world->GetAspectCorrection(), kNear,
                 FarDistanceFor(m_world->GetFarSetting()));
}

// NaN maps to the initial pitch; any other value is clamped to the pitch range.
float CSeaSceneCamera::ClampPitch(float pitch) {
  if (std::isnan(pitch)) return kInitialPitch;
  return std::clamp(pitch, kMinPitch, kMaxPitch);
}

// The second argument is ignored. The preferred pitch follows the new pitch, so Update eases back
// to it.
void CSeaSceneCamera::SetAngles(const D3DXVECTOR4& angles, int) {
  m_angles = angles;
  m_angles.x = ClampPitch(angles.x);
  m_preferredPitch = m_angles.x;
}

// The yaw faces against the player's direction: atan2(-d.x, -d.z). A heading along +x gives
// atan2(-1, -0) = -pi/2.
void CSeaSceneCamera::Reset() {
  D3DXVECTOR4 d;
  if (!m_world->CameFromOpenSea() && m_world->GetPlayerDirection(&d)) {
    // A heading straight along +z looks back at pi, not -pi.
    const float x = d.x == 0.0f ? 0.0f : -d.x;
    m_angles.y = std::atan2(x, -d.z);
  }
  m_following = 1;
  m_preferredPitch = m_angles.x;
}

BOOL CSeaSceneCamera::OnMouseWheel(UINT flags, int delta, int, int) {
  if (flags & MK_CONTROL) return 0;
  // The cast to short keeps the sign of the wheel word. One notch of 120 passes -0.04 times the
  // distance to Zoom. A wheel turn with Control held is left unhandled.
  const float notches = static_cast<float>(static_cast<short>(delta)) / 120.0f;
  Zoom(-notches * 0.04f * m_distance);
  return 1;
}

// The result is the largest of kMinDistance and the lengths of the box's two corners from the
// origin.
float CSeaSceneCamera::GetMinDistance() const {
  D3DXVECTOR4 lo, hi;
  if (!m_world->GetShipBox(&lo, &hi)) return kMinDistance;
  return std::max({kMinDistance, Length3(lo), Length3(hi)});
}

// The eye is the target plus (0, 0, distance) rotated by the angles; with zero angles it lies
// distance along +z.
D3DXVECTOR4 CSeaSceneCamera::EyeFor(const D3DXVECTOR4& target, const D3DXVECTOR4& angles, float distance) const {
  D3DXMATRIX r;
  Matrix34FromEuler(&r, angles.x, angles.y, angles.z);
  return Add3(target, TransformNormal(D3DXVECTOR4(0.0f, 0.0f, distance, 0.0f), r, 0.0f), 1.0f);
}

// Gives the near plane's bottom corners, near * size high and scaled by the aspect, one near
// distance in front of the eye toward the target.
void CSeaSceneCamera::NearCorners(const D3DXVECTOR4& target, const D3DXVECTOR4& angles, float distance, D3DXVECTOR4* c1,
                                  D3DXVECTOR4* c2) const {
  D3DXMATRIX r;
  Matrix34FromEuler(&r, angles.x, angles.y, angles.z);
  const float h = m_near * m_size;
  const float w = h * m_aspect;
  const float depth = distance - m_near;
  *c1 = Add3(target, TransformNormal(D3DXVECTOR4(-w * 0.5f, -h * 0.5f, depth, 0.0f), r, 0.0f), 1.0f);
  *c2 = Add3(target, TransformNormal(D3DXVECTOR4(w * 0.5f, -h * 0.5f, depth, 0.0f), r, 0.0f), 1.0f);
}

void CSeaSceneCamera::PlaceEye(const D3DXVECTOR4& target) {
  m_eye = EyeFor(target, m_angles, m_distance);
  m_target = target;
}

// Runs at most kMaxGroundPasses passes. Each pass compares the angle to the corners' midpoint m
// with the angle to the limit and lowers the pitch by the difference. With target.y = 0, g = 100,
// m.y = 10 and limit = 30, that is -asin(0.1) minus -asin(0.3), about 0.2045. The loop stops once
// the pitch no longer changes or reaches kMinPitch. The function returns whether the pitch
// changed, and passes counts the changes.
BOOL CSeaSceneCamera::KeepAboveGround(const D3DXVECTOR4& target, int* passes) {
  if (passes) *passes = 0;
  const float seaLimit = kGroundClearance + m_world->GetMaxWaveHeight();
  BOOL changed = 0;
  for (int pass = 0; pass < kMaxGroundPasses; ++pass) {
    D3DXVECTOR4 c1, c2;
    NearCorners(target, m_angles, m_distance, &c1, &c2);
    const D3DXVECTOR4 m = Scale3(Add3(c1, c2), 0.5f, 1.0f);
    const float g = Length3(Sub3(m, target));
    const float limit = std::max(m_world->GetGroundHeight(c1.x, c1.z) + kGroundClearance,
                                 m_world->GetGroundHeight(c2.x, c2.z) + kGroundClearance);
    // Clear of the ground, or no distance to turn about.
    if (!(m.y < limit) || !(g > 0.0f)) break;
    const float current = -SafeAsin((m.y - target.y) / g);
    const float required = -SafeAsin((limit - target.y) / g);
    if (!(current > required)) break;
    const float before = m_angles.x;
    m_angles.x = ClampPitch(WrapAngle(m_angles.x - (current - required)));
    if (m_angles.x == before) break;
    changed = 1;
    if (passes) ++*passes;
    // When the limit equals the sea's limit, the preferred pitch follows, so the easing in Update
    // does not undo this step.
    if (limit == seaLimit && m_pitchInitialised) m_preferredPitch = m_angles.x;
    if (m_angles.x <= kMinPitch) break;
  }
  return changed;
}

// Reports a collision when the eye is below the ground plus half the near height, when the
// target-to-eye segment hits the scene, or when either near corner is below the ground clearance.
BOOL CSeaSceneCamera::WouldCollide(const D3DXVECTOR4& target, const D3DXVECTOR4& angles, float distance) {
  const D3DXVECTOR4 eye = EyeFor(target, angles, distance);
  const float halfHeight = m_near * m_size * 0.5f;
  if (eye.y < m_world->GetGroundHeight(eye.x, eye.z) + halfHeight) return 1;
  if (m_world->IntersectRay(target, eye)) return 1;
  D3DXVECTOR4 c1, c2;
  NearCorners(target, angles, distance, &c1, &c2);
  if (c1.y < m_world->GetGroundHeight(c1.x, c1.z) + kGroundClearance) return 1;
  if (c2.y < m_world->GetGroundHeight(c2.x, c2.z) + kGroundClearance) return 1;
  return 0;
}

// Without a target nothing changes. The projection is reapplied each frame so setting changes take
// effect, and the scene is told when the far distance moved.
void CSeaSceneCamera::Update(float dt) {
  D3DXVECTOR4 target;
  if (!m_world->GetFollowTarget(&target)) return;

  const float far = m_far;
  ApplyProjection();
  if (m_far != far) m_world->OnFarDistanceChanged();

  D3DXVECTOR4 lo, hi;
  if (m_world->GetLoadedShipBox(&lo, &hi)) {
    // The target rests at 0.4 times the sum of the box's heights: with lo.y = -10 and hi.y = 40 it
    // is 12.
    target.y = (hi.y + lo.y) * 0.4f;
    if (!m_pitchInitialised) {
      m_angles.x = m_preferredPitch;
      m_pitchInitialised = 1;
    }
  } else {
    target.y = m_target.y;
  }

  // The minimum is applied last, so it wins when the ship's box is larger than the maximum
  // distance.
  m_distance = std::max(std::min(m_distance, GetMaxDistance()), GetMinDistance());
  PlaceEye(target);

  if (m_following) {
    const BOOL lowered = KeepAboveGround(target);
    if (lowered) PlaceEye(target);
    // While the segment hits the scene, the pitch drops by kTerrainPitchRate per second on each
    // frame.
    if (m_world->IntersectRay(target, m_eye)) {
      m_angles.x = ClampPitch(WrapAngle(m_angles.x - kTerrainPitchRate * dt));
      PlaceEye(target);
    } else if (m_angles.x < m_preferredPitch && !lowered && m_pitchInitialised) {
      const float step = std::min(m_preferredPitch - m_angles.x, kReturnPitchRate * dt);
      D3DXVECTOR4 raised = m_angles;
      raised.x += step;
      if (!WouldCollide(target, raised, m_distance)) {
        m_angles.x = raised.x;
        PlaceEye(target);
      }
    }
  }

  SetEyeTarget(m_eye, target);
  // Storing every frame lets the next sea camera, and the saved slots, start from this view.
  g_lastDistance = m_distance;
  g_lastAngles = m_angles;
  m_world->StoreCameraSlots(m_distance, m_angles.x);
}
