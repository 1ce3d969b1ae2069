/*
 * Places the land camera: in the following state, Update builds the eye from the follow target,
 * pitch, yaw and distance, and PlaceEye pulls it in front of anything a ray from the target hits,
 * then steps it closer until the near plane clears the ground and geometry. Scripted views go
 * through StartMove, after which ScriptedUpdate blends eye and direction over time; kMoving ends
 * in kHolding and kReturning ends back in kFollowing. All outside queries go through
 * ILandCameraWorld; CLandCameraWorld answers them from the land scene, the game core's player, the
 * tour NPC, the render settings and the game parameters, where the follow distance and pitch are
 * saved every following frame.
 */
#include "land/scene/LandSceneCamera.h"

#include <algorithm>
#include <cmath>

#include "app/RenderSettings.h"
#include "app/tour/BenchmarkNPC.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"
#include "game/CharaController.h"
#include "game/GameCore.h"
#include "game/GameParameter.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "land/GroundObjectManager.h"
#include "land/scene/LandScene.h"
#include "render/DX3DDevice.h"

using namespace vecops;

namespace {

// The heights of a followed character without a model height.
constexpr float kDefaultTargetHeight = 150.0f;
// Bounds the steps of the near-plane pull-in.
constexpr int kMaxNearPlaneSteps = 4096;

bool InRange(float v, float lo, float hi) {
  return v >= lo && v <= hi;  // NaN is outside
}

// The land scene's world: the scene's ground, the game core's player, the
// tour's camera reference and follow flag, the effective settings.
class CLandCameraWorld final : public ILandCameraWorld {
 public:
  explicit CLandCameraWorld(CLandScene* scene) : m_scene(scene) {}

  float GetGroundHeight(float x, float z) override { return m_scene ? m_scene->GetGroundHeight(x, z) : 0.0f; }
  // Only the hit point is handed back; distance, normal and kind from the scene's record are
  // dropped.
  BOOL RayTest(const D3DXVECTOR4& from, const D3DXVECTOR4& to, D3DXVECTOR4* hit) override {
    SSceneRayHit record;
    if (!m_scene || !m_scene->IntersectRay(from, to, &record)) return 0;
    if (hit) *hit = record.point;
    return 1;
  }
  BOOL SweepHits(const D3DXVECTOR4& a, const D3DXVECTOR4& c, const D3DXVECTOR4& b) override {
    CGroundObjectManager* ground = m_scene ? m_scene->GetLandTerrain() : nullptr;
    return ground ? ground->SweepHits(a, c, b) : 0;
  }
  BOOL HasPlayer() override { return Player() != nullptr; }
  BOOL IsPlayerControlled() override {
    CQSCharacter* player = Player();
    return player && player->GetLandController() ? 1 : 0;
  }
  BOOL GetFollowTarget(D3DXVECTOR4* target) override {
    CQSCharacter* player = Player();
    if (!player || !target) return 0;
    D3DXVECTOR4 pos = player->GetPositionVector();
    int id = player->GetId();
    // When GetCameraReference returns 0 the target is raised by the first height available: the
    // referenced character's when its id differs from the player's, the player's model height, the
    // model's body height, or kDefaultTargetHeight.
    if (GetBenchmarkNPC().GetCameraReference(&id, &pos) == 0) {
      float h = 0.0f;
      ITourCharacter* referenced = id != player->GetId() ? CBenchmarkNPC::FindCharacter(id) : nullptr;
      if (referenced && referenced->GetModelHeight(&h)) {
        pos.y += h;
      } else if (player->GetModelHeight(&h)) {
        pos.y += h;
      } else if (CQSCharacterModel* model = player->GetCharacterModel()) {
        pos.y += model->GetBodyHeight();
      } else {
        pos.y += kDefaultTargetHeight;
      }
    }
    pos.w = 1.0f;
    *target = pos;
    return 1;
  }
  BOOL GetPlayerFacing(D3DXVECTOR4* direction) override {
    CQSCharacter* player = Player();
    if (!player || !direction) return 0;
    *direction = player->GetDirection();
    return 1;
  }
  BOOL IsFollowYaw() override { return GetBenchmarkNPC().followCamera != 0; }
  BOOL ResetsProjection() override {
    CGameCore* core = GetGameCore();
    return core && (core->IsFieldKind1() || core->IsFieldKind3() || core->IsFieldKind5());
  }
  float GetFarDistance() override { return GetRenderSettings().GetEffective().GetFarDistance(); }
  float GetAspectCorrection() override { return ::GetAspectCorrection(); }
  float GetScreenAspect() override {
    CDX3DDevice* device = m_scene ? m_scene->GetDevice() : nullptr;
    if (device) {
      const D3DSURFACE_DESC& desc = device->GetBackBufferDesc();
      // A 1920 by 1080 back buffer gives about 1.78; a zero-sized one falls back to 4/3.
      if (desc.Width > 0 && desc.Height > 0) return static_cast<float>(desc.Width) / static_cast<float>(desc.Height);
    }
    return 4.0f / 3.0f;
  }
  void LoadCameraSlots(float* distance, float* pitch) override {
    CGameParameter* p = GetGameParameter();
    *distance = p ? p->m_landCameraDistance : 0.0f;
    *pitch = p ? p->m_landCameraAngle : 0.0f;
  }
  void StoreCameraSlots(float distance, float pitch) override {
    if (CGameParameter* p = GetGameParameter()) {
      p->m_landCameraDistance = distance;
      p->m_landCameraAngle = pitch;
    }
  }

 private:
  static CQSCharacter* Player() { return GetGameCore() ? GetPlayerCharacter() : nullptr; }
  CLandScene* m_scene;
};

}  // namespace

CLandSceneCamera::CLandSceneCamera(CLandScene* scene) : CLandSceneCamera(scene, nullptr) {}

// A camera built without a world owns a CLandCameraWorld for the scene, kept alive in m_ownWorld.
CLandSceneCamera::CLandSceneCamera(CLandScene* scene, ILandCameraWorld* world) : CSceneCamera(scene) {
  if (!world) {
    m_ownWorld = std::make_unique<CLandCameraWorld>(scene);
    world = m_ownWorld.get();
  }
  m_world = world;
  m_distance = kDefaultDistance;
  // The projection is set before the angles, and the camera starts in the following state at the
  // default distance and pitch.
  ApplyProjection();
  SetAngles(D3DXVECTOR4(kDefaultPitch, 0.0f, 0.0f, 0.0f), 0);
  m_state = kFollowing;
}

CLandSceneCamera::~CLandSceneCamera() = default;

void CLandSceneCamera::ApplyProjection() {
  SetPerspective(kFieldOfView, m_world->GetAspectCorrection(), kNear, m_world->GetFarDistance());
}

// The second argument is ignored, and only the pitch is clamped; the yaw is stored as given.
void CLandSceneCamera::SetAngles(const D3DXVECTOR4& angles, int) {
  m_angles = angles;
  // NaN takes the default pitch.
  m_angles.x = std::isnan(angles.x) ? kDefaultPitch : std::clamp(angles.x, kMinPitch, kMaxPitch);
}

BOOL CLandSceneCamera::HasFollowTarget() const {
  return m_world->HasPlayer();
}

void CLandSceneCamera::Reset() {
  float distance = 0.0f, pitch = 0.0f;
  m_world->LoadCameraSlots(&distance, &pitch);
  if (!InRange(distance, kMinDistance, kMaxDistance)) distance = kDefaultDistance;
  // NaN or out-of-range saved values are replaced by the defaults.
  if (!InRange(pitch, kMinPitch, kMaxPitch)) pitch = kDefaultPitch;
  m_distance = distance;
  float yaw = 0.0f;
  D3DXVECTOR4 facing;
  if (m_world->GetPlayerFacing(&facing)) {
    facing.y = 0.0f;
    const D3DXVECTOR4 dir = Normalize3(facing);
    if (!IsTiny3(dir, kMathEpsilon)) {
      // The flattened facing becomes a yaw: (0, 0, -1) gives acos(1) = 0, and (1, 0, 0) gives
      // acos(0) = pi/2, negated to -pi/2 because x is not negative.
      yaw = std::acos(std::clamp(-dir.z, -1.0f, 1.0f));
      if (dir.x >= 0.0f) yaw = -yaw;
    }
  }
  SetAngles(D3DXVECTOR4(pitch, yaw, 0.0f, 0.0f), 0);
}

BOOL CLandSceneCamera::OnMouseWheel(UINT flags, int delta, int, int) {
  constexpr UINT kControlKey = 0x0008;
  if (flags & kControlKey) return 0;
  // The delta is read as a signed 16-bit count in steps of 120: one notch of +120 at distance 1000
  // asks Zoom for -40.
  const float notches = static_cast<float>(static_cast<SHORT>(delta)) / 120.0f;
  Zoom(-notches * 0.04f * m_distance);
  return 1;
}

BOOL CLandSceneCamera::ResetView() {
  // Only reports whether a reset is allowed now; nothing is changed here.
  return m_world->HasPlayer() && m_world->IsPlayerControlled() && !IsInTransition() ? 1 : 0;
}

D3DXVECTOR4 CLandSceneCamera::EyeFromTarget(const D3DXVECTOR4& target, float pitch, float yaw, float distance) {
  D3DXMATRIX r;
  Matrix34FromEuler(&r, pitch, yaw, 0.0f);
  // Rotates the offset (0, 0, distance) by pitch and yaw and adds it to the target, so the eye
  // sits distance units from the target.
  const D3DXVECTOR4 offset = TransformNormal(D3DXVECTOR4(0.0f, 0.0f, distance, 0.0f), r, 0.0f);
  return Add3(target, offset, 1.0f);
}

void CLandSceneCamera::Update(float) {
  if (m_world->ResetsProjection()) ApplyProjection();
  // With no player, or a player without a land controller, the camera keeps its last placement,
  // scripted moves included.
  if (!m_world->HasPlayer() || !m_world->IsPlayerControlled()) return;
  if (m_state != kFollowing) {
    ScriptedUpdate();
    return;
  }
  D3DXVECTOR4 target;
  if (!m_world->GetFollowTarget(&target)) return;
  if (m_world->IsFollowYaw()) {
    const D3DXVECTOR4 v = Sub3(target, m_eye);
    // The yaw turns so the camera looks from its current eye toward the new target; a target on
    // the eye keeps the old yaw.
    if (!IsTiny3(v, kMathEpsilon)) m_angles.y = std::atan2(-v.x, -v.z);
  }
  PlaceEye(EyeFromTarget(target, m_angles.x, m_angles.y, m_distance), target);
  // The saved slots follow the camera every following frame, which Reset reads back.
  m_world->StoreCameraSlots(m_distance, m_angles.x);
}

CLandSceneCamera::SNearPlane CLandSceneCamera::NearPlane(const D3DXVECTOR4& eye, const D3DXVECTOR4& target) {
  SNearPlane p;
  const D3DXVECTOR4 f = Normalize3(Sub3(target, eye));
  p.r = Normalize3(Cross3(f, m_up));
  p.u = Cross3(p.r, f);
  const D3DXVECTOR4 c = Add3(eye, Scale3(f, m_near), 1.0f);
  // Half height at the near distance from m_near and m_size; the half width scales it by the
  // screen aspect.
  p.h = m_near * m_size * 0.5f;
  p.w = p.h * m_world->GetScreenAspect();
  const D3DXVECTOR4 uh = Scale3(p.u, p.h), rw = Scale3(p.r, p.w);
  // Corners a (-u -r), b (+u -r) and c (-u +r) span the near rectangle's lower edge and one side.
  p.a = Sub3(Sub3(c, uh), rw, 1.0f);
  p.b = Sub3(Add3(c, uh), rw, 1.0f);
  p.c = Add3(Sub3(c, uh), rw, 1.0f);
  return p;
}

BOOL CLandSceneCamera::IsNearPlaneBlocked(const D3DXVECTOR4& eye, const D3DXVECTOR4& target) {
  const SNearPlane p = NearPlane(eye, target);
  // The two lower corners are tested against the ground height first; the sweep over triangle a,
  // c, b catches other geometry.
  if (p.a.y < m_world->GetGroundHeight(p.a.x, p.a.z)) return 1;
  if (p.c.y < m_world->GetGroundHeight(p.c.x, p.c.z)) return 1;
  return m_world->SweepHits(p.a, p.c, p.b) ? 1 : 0;
}

void CLandSceneCamera::PlaceEye(const D3DXVECTOR4& eyeIn, const D3DXVECTOR4& target) {
  D3DXVECTOR4 eye = eyeIn;
  D3DXVECTOR4 dir = Normalize3(Sub3(target, eye));
  if (IsTiny3(dir, kMathEpsilon)) {
    // An eye on its target keeps the current view direction, 1 unit back.
    dir = Normalize3(Sub3(m_target, m_eye));
    if (IsTiny3(dir, kMathEpsilon)) dir = D3DXVECTOR4(0.0f, 0.0f, -1.0f, 0.0f);
    SetEyeTarget(Sub3(target, dir, 1.0f), target);
    return;
  }
  D3DXVECTOR4 hit;
  // A ray from the target out to the eye moves the eye onto the first hit; a hit within 1 unit
  // puts the eye 1 unit back from the target instead.
  if (m_world->RayTest(target, eye, &hit)) {
    eye = D3DXVECTOR4(hit.x, hit.y, hit.z, 1.0f);
    if (Length3(Sub3(eye, target)) < 1.0f) {
      SetEyeTarget(Sub3(target, dir, 1.0f), target);
      return;
    }
  }
  if (IsNearPlaneBlocked(eye, target)) {
    // v starts as the squared eye-to-target distance and is lowered to the nearest hit of four
    // rays offset to the near rectangle's corners.
    float v = Dot3(Sub3(eye, target), Sub3(eye, target));
    const SNearPlane p = NearPlane(eye, target);
    const float sw[4] = {-p.w, -p.w, p.w, p.w}, sh[4] = {-p.h, p.h, -p.h, p.h};
    for (int i = 0; i < 4; ++i) {
      const D3DXVECTOR4 offset = Add3(Scale3(p.r, sw[i]), Scale3(p.u, sh[i]));
      const D3DXVECTOR4 from = Add3(target, offset, 1.0f), to = Add3(eye, offset, 1.0f);
      D3DXVECTOR4 cornerHit;
      if (m_world->RayTest(from, to, &cornerHit)) {
        const D3DXVECTOR4 d = Sub3(cornerHit, from);
        v = std::min(v, Dot3(d, d));
      }
    }
    // With m_near 10 and the nearest corner hit at 250, s starts at -260, putting the eye 260 back
    // along dir; each step moves it 5 closer until clear, never nearer than 1.
    float s = std::min(-(m_near + std::sqrt(v)), -1.0f);
    if (!std::isfinite(s)) s = -1.0f;
    // The step bound and the stop at s == -1 both end the loop, so a pull-in that stays blocked
    // settles 1 unit from the target.
    for (int step = 0; step < kMaxNearPlaneSteps; ++step) {
      eye = Add3(target, Scale3(dir, s), 1.0f);
      if (s == -1.0f || !IsNearPlaneBlocked(eye, target)) break;
      s = std::min(s + 5.0f, -1.0f);
    }
  }
  SetEyeTarget(eye, target);
}

void CLandSceneCamera::StartMove(const D3DXVECTOR4& endEye, const D3DXVECTOR4& endDirection, int durationMs,
                                 int state) {
  m_moveStart = timeGetTime();
  // A negative duration becomes 0, which ScriptedUpdate finishes on its first call.
  m_moveDuration = static_cast<DWORD>(std::max(durationMs, 0));
  m_startEye = m_eye;
  m_startDirection = Normalize3(Sub3(m_target, m_eye));
  if (IsTiny3(m_startDirection, kMathEpsilon)) m_startDirection = D3DXVECTOR4(0.0f, 0.0f, -1.0f, 0.0f);
  m_endEye = D3DXVECTOR4(endEye.x, endEye.y, endEye.z, 1.0f);
  m_endDirection = Normalize3(endDirection);
  // A zero direction keeps the current one.
  if (IsTiny3(m_endDirection, kMathEpsilon)) m_endDirection = m_startDirection;
  m_state = state;
}

void CLandSceneCamera::StartFixedView(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ,
                                      int durationMs) {
  StartMove(D3DXVECTOR4(eyeX, eyeY, eyeZ, 1.0f), D3DXVECTOR4(dirX, dirY, dirZ, 0.0f), durationMs, kMoving);
}

void CLandSceneCamera::StartReturnToFollow(float pitch, float distance, int durationMs) {
  if (!InRange(pitch, kMinPitch, kMaxPitch)) pitch = kDefaultPitch;
  if (!InRange(distance, kMinDistance, kMaxDistance)) distance = kDefaultDistance;
  D3DXVECTOR4 target = m_target;
  // Without a follow target the current target is used as the pivot.
  m_world->GetFollowTarget(&target);
  const D3DXVECTOR4 eye = EyeFromTarget(target, pitch, m_angles.y, distance);
  // A move started here is kMoving, so it ends in kHolding; only EndFixedView's kReturning goes
  // back to following.
  StartMove(eye, Sub3(target, eye), durationMs, kMoving);
}

void CLandSceneCamera::EndFixedView(int durationMs) {
  // Has no effect while already following; otherwise it returns with the current pitch, yaw and
  // distance.
  if (m_state == kFollowing) return;
  D3DXVECTOR4 target = m_target;
  m_world->GetFollowTarget(&target);
  const D3DXVECTOR4 eye = EyeFromTarget(target, m_angles.x, m_angles.y, m_distance);
  StartMove(eye, Sub3(target, eye), durationMs, kReturning);
}

void CLandSceneCamera::ScriptedUpdate() {
  // Unsigned subtraction keeps elapsed correct across one wrap of the millisecond counter.
  const DWORD elapsed = timeGetTime() - m_moveStart;  // wraps with the counter
  D3DXVECTOR4 eye, dir;
  if (elapsed < m_moveDuration) {
    const float f = static_cast<float>(elapsed) / static_cast<float>(m_moveDuration);
    // With a duration of 2000 and 500 elapsed, f is 0.25: the eye is three quarters start and one
    // quarter end, and the direction is rotated a quarter of the way.
    eye = Add3(Scale3(m_startEye, 1.0f - f), Scale3(m_endEye, f), 1.0f);
    D3DXQUATERNION q;
    QuaternionFromTwoVectors(&q, m_startDirection, m_endDirection);
    QuaternionPower(&q, f);
    QuaternionRotateVector(&dir, q, m_startDirection);
  } else {
    // The end state is applied once; kMoving turns into kHolding and kReturning into kFollowing.
    if (m_state == kMoving) m_state = kHolding;
    if (m_state == kReturning) m_state = kFollowing;
    eye = m_endEye;
    dir = m_endDirection;
  }
  // The target is placed 1 unit ahead of the eye, so PlaceEye tests only that short span for
  // collisions.
  PlaceEye(eye, Add3(eye, dir, 1.0f));
}
