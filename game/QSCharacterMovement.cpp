// Walking on the navigation mesh, turning, speeds and the ship path of a
// character.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/FrameServices.h"
#include "core/Geometry.h"
#include "core/VectorOps.h"
#include "game/CharaController.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"
#include "land/GroundObjectManager.h"
#include "land/NavMesh.h"

namespace {

// One full turn in radians; GetTurnStep uses it as the largest turn per second, and
// BuildShipSpline uses it to wrap headings.
constexpr float kTwoPi = 6.28318530717959f;

// True only when all four components are finite; callers use it to turn away NaN or infinite input
// before it reaches any stored state.
bool IsFinite4(const D3DXVECTOR4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Takes the value from the key that FindKey picks for t. When no key covers t, the result is the
// zero vector rather than stale data.
D3DXVECTOR4 EvaluateCurve(const CKeyCurve& curve, float t) {
  D3DXVECTOR4 out(0.0f, 0.0f, 0.0f, 0.0f);
  if (const SCurveKey* key = curve.FindKey(t)) key->EvaluateKey(&out, t);
  return out;
}

// Gives the curve's derivative at t from the same key lookup, and zero when no key is found.
D3DXVECTOR4 CurveTangent(const CKeyCurve& curve, float t) {
  D3DXVECTOR4 out(0.0f, 0.0f, 0.0f, 0.0f);
  if (const SCurveKey* key = curve.FindKey(t)) key->EvaluateKeyTangent(&out, t);
  return out;
}

// Scales V's x and z so that the start tangent does not overshoot P: S is
// the projection of the way to P on V, U the distance V covers in time f.
void LimitTangent(D3DXVECTOR4* v, const D3DXVECTOR4& position, const D3DXVECTOR4& p, float f) {
  // S is clamped at zero, so a P behind V scales the tangent to nothing. Only x and z change; y,
  // the heading rate, is kept. For example, V=(2,·,0), P 10 ahead on x and f=15 give s=20 and
  // u=60, so V.x becomes 2/3; with f=3, u=12 and V is unchanged.
  const float s = std::max(0.0f, v->x * (p.x - position.x) + v->z * (p.z - position.z));
  const float u = f * (v->x * v->x + v->z * v->z);
  if (u > s) {
    v->x *= s / u;
    v->z *= s / u;
  }
}

}  // namespace

// Returns null when there is no scene or no land terrain; MoveTo then skips the path search.
CNavMesh* CQSCharacter::GetSceneNavMesh() const {
  IGameMainScene* scene = GetGameMainScene();
  CGroundObjectManager* ground = scene ? scene->GetLandTerrain() : nullptr;
  return ground ? &ground->GetNavMesh() : nullptr;
}

// Non-finite input returns before any state changes. If the search succeeds, the position and
// target snap to the route's ends. Without a route, FollowRoute later moves the target onto the
// current position, so the character only turns.
void CQSCharacter::MoveTo(const D3DXVECTOR4& target, const D3DXVECTOR4& direction, float speed, int keepDirection) {
  if (!IsFinite4(target) || !IsFinite4(direction) || !std::isfinite(speed)) return;
  m_targetDirection = vecops::Normalize3(direction);
  m_targetPosition = target;
  // The old route is dropped first, so a failed search cannot leave the previous path in use.
  m_route.clear();
  if (CNavMesh* mesh = GetSceneNavMesh()) {
    std::vector<CPosition2D> route;
    if (mesh->FindPath(CPosition2D::FromWorld(m_position), CPosition2D::FromWorld(m_targetPosition), route) &&
        !route.empty()) {
      // CPosition2D's v holds world x and u holds world z, the same mapping FollowRoute uses.
      m_position.x = route.front().v;
      m_position.z = route.front().u;
      m_targetPosition.x = route.back().v;
      m_targetPosition.z = route.back().u;
      // Only a player takes its arrival facing from the last leg, and only when the route has more
      // than two points and keepDirection is 0.
      if (IsPlayer() && !keepDirection && route.size() > 2) {
        const CPosition2D last = route.back() - route[route.size() - 2];
        m_targetDirection.x = last.v;
        m_targetDirection.z = last.u;
      }
      m_route = std::move(route);
    }
  }
  if (IsPlayer()) {
    // A player that is already moving keeps its speeds; a stopped one starts at walk speed with no
    // ramp.
    if (!m_moving) m_currentSpeed = m_targetSpeed = kWalkSpeed;
    StartMoving();
    return;
  }
  const D3DXVECTOR4 d = vecops::Sub3(m_targetPosition, m_position);
  // An NPC that already stands at the target (squared distance below kEpsilon) with the target
  // facing is fully reset instead of started.
  if (vecops::Dot3(d, d) < kEpsilon && std::fabs(GetSignedAngle(m_direction, m_targetDirection)) < kEpsilon) {
    StopMovement();
    return;
  }
  // Only a stopped NPC uses the speed argument. For example, speed 100 starts it at 20 and
  // UpdateSpeed ramps it toward 90; a moving NPC keeps both of its speeds.
  if (m_currentSpeed == 0.0f) {
    m_currentSpeed = 0.2f * speed;
    m_targetSpeed = 0.9f * speed;
  }
  StartMoving();
}

void CQSCharacter::MoveToWithCatchUp(const D3DXVECTOR4& target, const D3DXVECTOR4& direction) {
  if (IsPlayer()) return;
  MoveTo(target, direction, kWalkSpeed, 1);
  m_watchdog = kEpsilon;
  const float catchUp = std::min(1.5f * DistanceXZ(m_position, m_targetPosition), 800.0f);
  if (catchUp > m_targetSpeed) m_targetSpeed = catchUp;
}

void CQSCharacter::StartMoving() {
  m_moving = 1;
  // Both emotion fields are set to -1, so a move cancels any emotion that was requested or
  // pending.
  m_requestedEmotion = m_pendingEmotion = -1;
  if (IsPlayer() && (IsSpecialBehaviour() || IsBehaviour5())) m_behaviour = 0;
}

void CQSCharacter::StopMovement() {
  // Target pose equals the current pose, so a later FollowRoute sees arrival at once. A watchdog
  // of -1 turns its counting off.
  m_targetPosition = m_position;
  m_targetDirection = m_direction;
  m_watchdog = -1.0f;
  m_targetSpeed = m_currentSpeed = 0.0f;
  m_moving = 0;
}

// Moves the current speed toward the target by at most kAcceleration*dt per call. For example, a
// gap of 50 with a limit of 20 adds 20. Gaps within kEpsilon are left alone.
void CQSCharacter::UpdateSpeed(float dt) {
  const float difference = m_targetSpeed - m_currentSpeed;
  if (std::fabs(difference) <= kEpsilon) return;
  const float limit = kAcceleration * dt;
  m_currentSpeed += std::clamp(difference, -limit, limit);
}

void CQSCharacter::SetRunTargetSpeed() {
  // A negative current speed keeps its target speed.
  if (m_currentSpeed >= 0.0f) m_targetSpeed = kRunSpeed;
}

// Projects the reference point referenceSpeed units toward the target, takes r, the distance left
// from there, and sets this character's speed to g*referenceSpeed/r, kept between 80 and
// 1.1*referenceSpeed. For example, reference 1000 away at speed 100 gives r=900; our distance 990
// gives 110, and 450 gives 50, raised to 80.
void CQSCharacter::AdjustSpeedToReference(const D3DXVECTOR4& referencePosition, float referenceSpeed) {
  if (!m_moving) return;
  const float toTarget = DistanceXZ(referencePosition, m_targetPosition);
  if (toTarget <= kEpsilon) return;
  D3DXVECTOR4 ahead = referencePosition;
  ahead.x += (m_targetPosition.x - referencePosition.x) * (referenceSpeed / toTarget);
  ahead.z += (m_targetPosition.z - referencePosition.z) * (referenceSpeed / toTarget);
  const float r = std::min(DistanceXZ(ahead, m_targetPosition), toTarget);
  const float g = DistanceXZ(m_position, m_targetPosition);
  if (r > kEpsilon) {
    const float speed = std::max(std::min(g * referenceSpeed / r, 1.1f * referenceSpeed), 80.0f);
    m_targetSpeed = speed;
  }
}

void CQSCharacter::UpdateMovement(float dt) {
  IGameMainScene* scene = GetGameMainScene();
  // Nothing moves without a scene or in field kinds 6 to 8. At open sea only the ship path runs,
  // and the ground-height snap below is skipped.
  if (!scene || GetGameCore()->IsFieldKind6To8()) return;
  if (GetGameCore()->IsOpenSeaField()) {
    AdvanceShipPath(dt);
    return;
  }
  if (m_moving) {
    if (IsPlayer())
      UpdatePlayerWalk(dt);
    else
      UpdateNpcWalk(dt);
  } else if (m_turnTimer >= 0.0f) {
    // A turn runs only when the character is idle and its turn timer is not negative.
    UpdateTurn(dt);
  }
  // The land model's ground height comes with the model; without it the
  // scene's ground.
  m_position.y = scene->GetGroundHeight(m_position.x, m_position.z);
}

// Returns 1 while route legs remain and 0 on arrival or when no route is usable. The position
// advances along the polyline by currentSpeed*dt, starting from its projection onto the first leg.
BOOL CQSCharacter::FollowRoute(float dt) {
  // The arrival test uses exact equality on x and z, with no epsilon.
  if (m_position.x == m_targetPosition.x && m_position.z == m_targetPosition.z) return 0;
  // Zero-length legs at the start carry no direction: drop them.
  while (m_route.size() >= 2 && m_route[0] == m_route[1]) m_route.erase(m_route.begin());
  if (m_route.size() < 2) {
    m_targetPosition.x = m_position.x;
    m_targetPosition.z = m_position.z;
    m_route.clear();
    return 0;
  }
  float step = m_currentSpeed * dt;
  // A non-finite or negative step becomes 0, so the character only moves to its projection on the
  // leg.
  if (!std::isfinite(step) || step < 0.0f) step = 0.0f;
  const CPosition2D p0 = m_route[0], p1 = m_route[1];
  const CPosition2D leg = p1 - p0;
  const float legSq = leg.u * leg.u + leg.v * leg.v;
  // S is the projection parameter on the first leg. A non-finite value falls back to 0, and the
  // value is clamped to the leg's ends.
  float s = ((m_position.z - p0.u) * leg.u + (m_position.x - p0.v) * leg.v) / legSq;
  s = std::clamp(std::isfinite(s) ? s : 0.0f, 0.0f, 1.0f);
  // Q is the nearest point of the first leg, so a character pushed off the route rejoins it there
  // instead of jumping back to p0.
  CPosition2D q = p0 + leg * s;
  CPosition2D unit;
  bool haveUnit = false;
  std::size_t i = 1;
  // Each pass spends the step on the way to the next waypoint. For example, legs of 10 and 10 with
  // step 15 pass waypoint 1 with 5 left and stop halfway along leg 2, with i=2.
  while (i < m_route.size()) {
    const CPosition2D way = m_route[i] - q;
    const float d = std::sqrt(way.u * way.u + way.v * way.v);
    if (d > 0.0f) {
      unit = way * (1.0f / d);
      haveUnit = true;
    }
    // A step exactly equal to d lands on the waypoint and carries on to the next one.
    if (step < d) {
      q = q + unit * step;
      break;
    }
    step -= d;
    q = m_route[i];
    ++i;
  }
  m_position.x = q.v;
  m_position.z = q.u;
  // A walk that only passed zero-length legs keeps its facing.
  if (haveUnit) TurnTowards(D3DXVECTOR4(unit.v, 0.0f, unit.u, 0.0f), dt);
  // Passing the last waypoint clears the route and returns 0, so the callers then turn to the
  // target facing.
  if (i >= m_route.size()) {
    m_route.clear();
    return 0;
  }
  // Only waypoints before i-1 are removed. The last passed waypoint stays at the front, so the
  // next projection is on the leg currently being walked.
  m_route.erase(m_route.begin(), m_route.begin() + static_cast<long>(i - 1));
  return 1;
}

// Takes atan2 of the XZ cross and dot products, giving a result in (-π, π]; turning from +z toward
// +x is positive. Angles below kEpsilon, and non-finite results, count as 0.
float CQSCharacter::GetSignedAngle(const D3DXVECTOR4& from, const D3DXVECTOR4& to) {
  const float a = std::atan2(to.x * from.z - from.x * to.z, from.x * to.x + from.z * to.z);
  return (std::fabs(a) < kEpsilon || !std::isfinite(a)) ? 0.0f : a;
}

float CQSCharacter::GetTurnStep(const D3DXVECTOR4& from, const D3DXVECTOR4& to, float dt) {
  const float a = GetSignedAngle(from, to);
  // The turn is capped at one full turn per second, with dt clamped to [0,1]. For example, dt 0.1
  // allows at most 0.628 rad; any dt of 0.5 or more allows the whole of a half turn.
  const float limit = kTwoPi * std::clamp(dt, 0.0f, 1.0f);
  return std::clamp(a, -limit, limit);
}

// Returns 1 when the facing is done and 0 while turning. Once the angle left is below kEpsilon,
// the input is copied as it is, including its length and y.
BOOL CQSCharacter::TurnTowards(const D3DXVECTOR4& direction, float dt) {
  // A direction without length or with a non-finite part gives no facing:
  // the facing stays as it is.
  if (!IsFinite4(direction) || IsZeroVector(direction)) return 1;
  const float a = GetTurnStep(m_direction, direction, dt);
  if (std::fabs(a) < kEpsilon) {
    m_direction = direction;
    return 1;
  }
  const float c = std::cos(a), s = std::sin(a);
  const float x = m_direction.x, z = m_direction.z;
  // Rotates about y by the signed angle, and keeps y and w.
  m_direction.x = x * c + z * s;
  m_direction.z = -x * s + z * c;
  return 0;
}

// Either output pointer may be null. For example, with m_anchorBlend 0.5 and the seat 90° away,
// the result lies halfway to the seat and faces 45° toward it; w always comes from the anchor.
void CQSCharacter::GetInterpolatedPose(D3DXVECTOR4* position, D3DXVECTOR4* direction) const {
  if (!IsKindClass2()) {
    if (position) *position = m_position;
    if (direction) *direction = m_direction;
    return;
  }
  // A seated kind blends from where it walked to onto its seat.
  const float f = m_anchorBlend;
  if (position)
    *position = D3DXVECTOR4((1.0f - f) * m_position.x + f * m_anchorPosition.x,
                            (1.0f - f) * m_position.y + f * m_anchorPosition.y,
                            (1.0f - f) * m_position.z + f * m_anchorPosition.z, m_anchorPosition.w);
  if (direction) {
    const float a = f * GetSignedAngle(m_direction, m_anchorDirection);
    const float c = std::cos(a), s = std::sin(a);
    *direction = m_direction;
    direction->x = m_direction.x * c + m_direction.z * s;
    direction->z = -m_direction.x * s + m_direction.z * c;
  }
}

BOOL CQSCharacter::UpdateNpcWalk(float dt) {
  if (!m_moving) {
    m_watchdog = -1.0f;
    return 0;
  }
  // A negative watchdog means no timeout. Otherwise dt adds up, and at 8000 the snap to the target
  // pose makes FollowRoute and TurnTowards finish in this same call.
  if (m_watchdog >= 0.0f) {
    m_watchdog += dt;
    if (m_watchdog >= 8000.0f) {
      m_position = m_targetPosition;
      m_direction = m_targetDirection;
    }
  }
  UpdateSpeed(dt);
  if (!FollowRoute(dt) && TurnTowards(m_targetDirection, dt)) m_moving = 0;
  // Speeds reset only when a watchdog was running; without one, a finished NPC keeps its speeds
  // and only m_moving clears.
  if (!m_moving && m_watchdog >= 0.0f) StopMovement();
  return m_moving;
}

// Like the NPC walk, but with no watchdog and no StopMovement. With a land controller, the result
// comes from Touch while moving and from StopWalkTimer once stopped.
BOOL CQSCharacter::UpdatePlayerWalk(float dt) {
  if (!m_moving) return 0;
  UpdateSpeed(dt);
  BOOL r = FollowRoute(dt);
  if (!r) {
    r = TurnTowards(m_targetDirection, dt);
    if (r) m_moving = 0;
  }
  CCharaControllerLand* land = GetLandController();
  if (!land) return r;
  return m_moving ? land->Touch() : land->StopWalkTimer();
}

void CQSCharacter::ResetShipPath() {
  m_shipPath.Allocate(4);
}

void CQSCharacter::SetSplineStart(const D3DXVECTOR4& position, float heading) {
  if (!IsFinite4(position) || !std::isfinite(heading)) return;
  // The key's y holds the heading, not a height; AdvanceShipPath and GetPoseAhead read it back as
  // the heading.
  m_shipPath.SetSingleKey(m_shipPathTime, D3DXVECTOR4(position.x, heading, position.z, position.w),
                          D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
}

// The path time first moves back one segment if a segment was already built, then shrinks by 0.9.
// For example, T=10 and path time 12 give 1.8, and the new keys sit at 1.8, 10, 20 and 30. The
// first call only scales the time.
void CQSCharacter::BuildShipSpline(float T, const D3DXVECTOR4 points[3], const float headings[3]) {
  if (!points || !headings || !std::isfinite(T) || T <= 0.0f) return;
  for (int k = 0; k < 3; ++k)
    if (!IsFinite4(points[k]) || !std::isfinite(headings[k])) return;
  if (!IsFinite4(m_position) || !IsFinite4(m_direction)) return;

  const float t0 = m_shipPathTime;
  float t = t0;
  if (m_segmentDuration > 0.0f) t -= T;
  m_segmentDuration = T;
  t *= 0.9f;
  m_shipPathTime = t;

  // Each way point's heading is unwrapped to within half a turn of the one
  // before, so that the ship turns the short way.
  float h[4];
  // Heading 0 faces +z, matching the (sin, cos) forward vector in AdvanceShipPath.
  h[0] = std::atan2(m_direction.x, m_direction.z);
  for (int k = 1; k <= 3; ++k) {
    // For example, a previous heading of 3.0 and a new heading of -3.0 give delta -6.0; remainder
    // makes that 0.283, so h becomes 3.283.
    const float delta = headings[k - 1] - h[k - 1];
    h[k] = (delta < -std::numbers::pi_v<float> || delta > std::numbers::pi_v<float>)
               ? h[k - 1] + std::remainder(delta, kTwoPi)
               : headings[k - 1];
  }
  // The new curve starts with the old curve's tangent, so the ship's velocity carries across the
  // rebuild.
  D3DXVECTOR4 v = CurveTangent(m_shipPath, t0);
  const D3DXVECTOR4 c(m_position.x, h[0], m_position.z, m_position.w);
  D3DXVECTOR4 p[3];
  for (int k = 0; k < 3; ++k) p[k] = D3DXVECTOR4(points[k].x, h[k + 1], points[k].z, points[k].w);

  if (t < 0.5f * T) {
    const float times[4] = {t, T, 2.0f * T, 3.0f * T};
    const D3DXVECTOR4 keys[4] = {c, p[0], p[1], p[2]};
    LimitTangent(&v, m_position, p[0], (T - t) / 3.0f);
    // With no change of heading, the heading rate is zeroed, so the ship does not swing out and
    // back.
    if (std::fabs(h[1] - h[0]) < 1e-6f) v.y = 0.0f;
    m_shipPath.Build(4, times, keys, v);
  } else if (t < 1.5f * T) {
    const float times[3] = {t, 2.0f * T, 3.0f * T};
    const D3DXVECTOR4 keys[3] = {c, p[1], p[2]};
    LimitTangent(&v, m_position, p[1], (2.0f * T - t) / 3.0f);
    if (std::fabs(h[2] - h[0]) < 1e-6f) v.y = 0.0f;
    m_shipPath.Build(3, times, keys, v);
  } else {
    // Late in a segment, an intermediate curve from the old path's value at T through the three
    // new points is sampled at t+T, t+2T and t+3T, so that all keys follow the current time.
    CKeyCurve intermediate;
    const float times[4] = {0.0f, T, 2.0f * T, 3.0f * T};
    const D3DXVECTOR4 keys[4] = {EvaluateCurve(m_shipPath, T), p[0], p[1], p[2]};
    if (!intermediate.Build(4, times, keys, CurveTangent(m_shipPath, 1.0f))) return;
    const float finalTimes[4] = {t, t + T, t + 2.0f * T, t + 3.0f * T};
    const D3DXVECTOR4 finalKeys[4] = {c, EvaluateCurve(intermediate, t + T), EvaluateCurve(intermediate, t + 2.0f * T),
                                      EvaluateCurve(intermediate, t + 3.0f * T)};
    m_shipPath.Build(4, finalTimes, finalKeys, v);
  }
}

void CQSCharacter::AdvanceShipPath(float dt) {
  // Only the player steps the weather schedule, keyed by its z, and it does so even when the ship
  // does not move.
  if (IsPlayer())
    if (ITourService* tour = GetFrameServices().tour) tour->StepWeatherSchedule(m_position.z);
  if (m_seaMoveMode != 1 && m_seaMoveMode != 2 && m_seaMoveMode != 4) return;
  if (m_shipPath.GetCount() == 0) return;
  const D3DXVECTOR4 p = EvaluateCurve(m_shipPath, m_shipPathTime);
  const float heading = p.y;
  m_position = D3DXVECTOR4(p.x, 0.0f, p.z, p.w);
  D3DXVECTOR4 v = CurveTangent(m_shipPath, m_shipPathTime);
  v.y = 0.0f;
  const D3DXVECTOR4 f(std::sin(heading), 0.0f, std::cos(heading), 0.0f);
  // M is the forward speed along the heading. At 1000 or more, the ship faces its velocity;
  // between 0 and 1000 it blends the two, so m=250 gives 75% heading and 25% velocity; otherwise
  // it faces the heading.
  const float m = vecops::Dot3(v, f);
  if (m >= 1000.0f) {
    m_direction = vecops::Normalize3(v);
  } else if (m > 1e-6f) {
    const float k = m / 1000.0f;
    const D3DXVECTOR4 mix = vecops::Add3(vecops::Scale3(f, 1.0f - k), vecops::Scale3(vecops::Normalize3(v), k));
    m_direction = vecops::Normalize3(mix);
  } else {
    m_direction = D3DXVECTOR4(f.x, f.y, f.z, v.w);
  }
  // Time advances after sampling, so this frame shows the pose at the time from before dt.
  m_shipPathTime += dt;
}

D3DXVECTOR4 CQSCharacter::GetSplinePoint(float t) const {
  return EvaluateCurve(m_shipPath, t);
}

// Outside sea modes 1, 2 and 4, or with an empty path, the result is the current pose. The
// predicted facing comes from the heading alone, without the velocity blend.
void CQSCharacter::GetPoseAhead(float dtAhead, D3DXVECTOR4* position, D3DXVECTOR4* direction) const {
  D3DXVECTOR4 pos = m_position, dir = m_direction;
  if ((m_seaMoveMode == 1 || m_seaMoveMode == 2 || m_seaMoveMode == 4) && m_shipPath.GetCount() > 0) {
    const D3DXVECTOR4 p = EvaluateCurve(m_shipPath, m_shipPathTime + dtAhead);
    pos = D3DXVECTOR4(p.x, 0.0f, p.z, p.w);
    dir = D3DXVECTOR4(std::sin(p.y), 0.0f, std::cos(p.y), 0.0f);
  }
  if (position) *position = pos;
  if (direction) *direction = dir;
}
