/*
 * Carries out the steps of a tour script, each a CScriptedActions node linked through `next` into
 * a chain. Advance decides whether a node stays current or hands over to `next`, and Execute
 * applies the node's effect to a character, the camera or the tour's shared state. Timed nodes add
 * up elapsed time, and when one finishes it leaves the unused part of the frame step in `*dt` for
 * the nodes after it. Actions reach shared state through GetBenchmarkNPC (controller ids, the
 * camera, the follow and user-control flags) and GetTourWorld (balloons, game core), and deleting
 * the head node frees the whole chain.
 */
#include "app/tour/ScriptedActions.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/SceneCamera.h"
#include "app/tour/BenchmarkNPC.h"
#include "app/tour/BenchmarkSession.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"

using namespace vecops;

namespace {

// May be null, so every caller checks the camera before using it.
CSceneCamera* Camera() {
  return GetBenchmarkNPC().GetCamera();
}

// The character of controller `index`, or null (index out of range, or the
// character is not in the field).
ITourCharacter* ControllerCharacter(int index) {
  // An id of 0 stands for no character at that controller index, and no lookup is made for it.
  const int id = GetBenchmarkNPC().GetControllerCharacterId(index);
  return id == 0 ? nullptr : CBenchmarkNPC::FindCharacter(id);
}

// The sea start: sail mode, sailing motion, moving along the path.
void StartSailing(ITourCharacter* character) {
  character->SetSeaMoveMode(1);
  character->SetMotion(4);
  character->SetShipMoveState(2);
}

// Only xyz get the scaled offset and w is passed in, so callers keep the position's own w; for
// example p (1,0,2), d (1,0,0), s 3 gives (4,0,2).
D3DXVECTOR4 AddScaled(const D3DXVECTOR4& p, const D3DXVECTOR4& d, float s, float w) {
  return D3DXVECTOR4(p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, w);
}

// A tour's duration in whole milliseconds (truncated, as the product in
// float), saturated to the int range; NaN gives 0. The duration is any number
// the tour file writes.
int DurationMilliseconds(float seconds) {
  const float ms = seconds * 1000.0f;
  // The self-comparison is false only for NaN.
  if (!(ms == ms)) return 0;
  // 2147483648 is 2^31, the first float past INT_MAX; casting at or beyond either bound would be
  // undefined, hence the saturation. For example 3e6 s gives 3e9 ms, which becomes INT_MAX.
  if (ms >= 2147483648.0f) return INT_MAX;
  if (ms <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(ms);
}

}  // namespace

CScriptedActions::~CScriptedActions() {
  // Unlinking each node before deleting it keeps its own destructor from walking the rest, so the
  // chain is freed in a loop rather than by recursion as deep as the chain.
  CScriptedActions* rest = next;
  next = nullptr;
  while (rest) {
    CScriptedActions* after = rest->next;
    rest->next = nullptr;
    delete rest;
    rest = after;
  }
}

CScriptedActions* CScriptedActions::Advance(const D3DXVECTOR4&, const D3DXVECTOR4&, float*) {
  // A plain action finishes at once and does not consume `*dt`.
  return next;
}

// --- movement ------------------------------------------------------------------------------

int NPC_WAYPOINTS::Execute(const D3DXVECTOR4&, ITourCharacter* character, float* dt) {
  if (!character) return 1;
  const D3DXVECTOR4 p = character->GetPosition();
  const D3DXVECTOR4 d = Sub3(target, p);
  const float distSquared = d.x * d.x + d.y * d.y + d.z * d.z;
  const D3DXVECTOR4 direction = Normalize3(D3DXVECTOR4(d.x, 0, d.z, 0));
  // The speed is capped to the remaining distance; for example, with the target 3 away and speed
  // 5, s is 3. The direction is horizontal, since y is dropped before normalising.
  const float s = distSquared < speed * speed ? std::sqrt(distSquared) : speed;
  // A step over 1 first moves the pose directly by dt*s along the direction, so large steps are
  // not left to MoveTo alone.
  if (*dt > 1.0f) SetCharacterPose(character, AddScaled(p, direction, *dt * s, p.w), direction);
  character->MoveTo(target, direction, s, 0);
  return 1;
}

int NPC_DIRECTION::Execute(const D3DXVECTOR4&, ITourCharacter* character, float* dt) {
  if (!character) return 1;
  // A direction that is near zero in all four components is ignored.
  if (IsTiny3(direction, 1e-6f) && std::fabs(direction.w) < 1e-6f) return 1;
  if (*dt > 1.0f)
    character->SetCurrentDirection(direction);
  else
    character->MoveTo(character->GetTargetPosition(), direction, 0, 1);
  return 1;
}

int NPC_MOVE_FWD::Execute(const D3DXVECTOR4&, ITourCharacter* character, float* dt) {
  if (!character) return 1;
  D3DXVECTOR4 p, dir;
  character->GetInterpolatedPose(&p, &dir);
  // A large step first moves the current position speed*dt along the heading; the MoveTo target is
  // then `distance` ahead of the position as moved.
  if (*dt > 1.0f) {
    p = AddScaled(p, dir, speed * *dt, p.w);
    character->SetCurrentPosition(p);
  }
  character->MoveTo(AddScaled(p, dir, distance, p.w), dir, speed, 0);
  return 1;
}

// The duration defaults to the last time key, or 0 when there are no keys.
NPC_SPLINE_MOVEMENT::NPC_SPLINE_MOVEMENT(int n, const float* times, const D3DXVECTOR4* points)
    : NPC_SPLINE_MOVEMENT(n > 0 && times ? times[n - 1] : 0.0f, n, times, points) {}

NPC_SPLINE_MOVEMENT::NPC_SPLINE_MOVEMENT(float duration, int n, const float* times, const D3DXVECTOR4* points)
    : NPC_TIMED_ACTION(duration) {
  // The curve is built only from at least two keys.
  if (n >= 2 && times && points) curve.Build(static_cast<UINT>(n), times, points, D3DXVECTOR4(0, 0, 0, 0));
}

CScriptedActions* NPC_SPLINE_MOVEMENT::Advance(const D3DXVECTOR4&, const D3DXVECTOR4&, float*) {
  // Unlike the timed base, elapsed time is advanced in Execute, not here.
  return elapsed < duration ? this : next;
}

int NPC_SPLINE_MOVEMENT::Execute(const D3DXVECTOR4&, ITourCharacter* character, float* dt) {
  float step = *dt;
  // When this step reaches the end, only the remaining time is used, elapsed is clamped and `*dt`
  // keeps the rest; for example duration 10, elapsed 8 and dt 3 give step 2, `*dt` 1 and elapsed
  // 10.
  if (elapsed + *dt >= duration) {
    step = duration - elapsed;
    *dt -= step;
    elapsed = duration;
  } else {
    elapsed += *dt;
  }
  // Elapsed time is updated even without a character or curve, so the action still ends on time.
  if (!character || curve.GetCount() == 0) return 0;
  // For a step over 1, the pose is set from the curve half a time unit back and the step is cut to
  // 0.5, so the MoveTo speed |v|/0.5 covers only that last half unit.
  if (step > 1.0f) {
    if (const SCurveKey* key = curve.FindKey(elapsed - 0.5f)) {
      D3DXVECTOR4 p, v;
      key->EvaluateKey(&p, elapsed - 0.5f);
      key->EvaluateKeyTangent(&v, elapsed - 0.5f);
      SetCharacterPose(character, p, v);
    }
    step = 0.5f;
  }
  const SCurveKey* key = curve.FindKey(elapsed);
  if (!key) return 0;
  D3DXVECTOR4 p, v;
  key->EvaluateKey(&p, elapsed);
  key->EvaluateKeyTangent(&v, elapsed);
  // A near-zero tangent gives no heading, so nothing moves.
  if (IsTiny3(v, 1e-6f)) return 0;
  // The player follows the point through its land controller; others get speed |v|/step, skipped
  // when the step is 0.
  if (character->IsPlayer()) {
    if (ITourLandController* land = character->GetLandController()) land->FollowSplinePoint(p, v, 0);
  } else if (step > 0) {
    character->MoveTo(p, v, Length3(v) / step, 1);
  }
  return 0;
}

// The argument order here is points then times, the reverse of NPC_SPLINE_MOVEMENT.
NPC_SEA_SPLINE_MOVEMENT::NPC_SEA_SPLINE_MOVEMENT(float duration, int n, const D3DXVECTOR4* points, const float* times)
    : NPC_TIMED_ACTION(duration) {
  // With n <= 0 or a null array, both copies stay empty.
  if (n > 0 && points && times) {
    this->points.assign(points, points + n);
    this->times.assign(times, times + n);
  }
}

int NPC_SEA_SPLINE_MOVEMENT::Execute(const D3DXVECTOR4&, ITourCharacter* character, float*) {
  if (!character) return 1;
  // Rebuilds the character's own path from the stored keys each time the action executes.
  if (CKeyCurve* path = character->GetSplinePath())
    path->Build(static_cast<UINT>(points.size()), times.data(), points.data(), D3DXVECTOR4(0, 0, 0, 0));
  StartSailing(character);
  return 1;
}

int NPC_SEA_AUTO_FORWARD::Execute(const D3DXVECTOR4&, ITourCharacter* character, float*) {
  if (!character) return 1;
  const float times[2] = {0.0f, duration};
  D3DXVECTOR4 p, dir;
  character->GetInterpolatedPose(&p, &dir);
  D3DXVECTOR4 keys[2];
  keys[0] = p;
  // The first key's y holds the heading, not a height: atan2(x, z) of the direction, so (0,0,1)
  // gives 0 and (1,0,0) gives π/2.
  keys[0].y = std::atan2(dir.x, dir.z);
  // The path runs speed*duration along the direction; for example speed 2 and duration 5 give 10
  // units, keyed at times 0 and 5.
  const float length = speed * duration;
  keys[1] = D3DXVECTOR4(keys[0].x + dir.x * length, keys[0].y + dir.y * length, keys[0].z + dir.z * length,
                        keys[0].w + dir.w * length);
  if (CKeyCurve* path = character->GetSplinePath()) path->Build(2, times, keys, D3DXVECTOR4(0, 0, 0, 0));
  StartSailing(character);
  return 1;
}

CScriptedActions* NPC_NEAR_TRIGGER_EVENT::Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float*) {
  const D3DXVECTOR4 d = Sub3(playerPos, npcPos);
  // Compares squared 3D distance with the radius squared (strictly less) and consumes no time.
  return Dot3(d, d) < radiusSquared ? next : this;
}

CScriptedActions* NPC_TIMED_ACTION::Advance(const D3DXVECTOR4&, const D3DXVECTOR4&, float* dt) {
  // On finishing, `*dt` becomes the overshoot; for example duration 2, elapsed 1.5 and dt 1 give
  // elapsed 2.5, `*dt` 0.5 and the next action. Until then `*dt` is left as is.
  elapsed += *dt;
  if (elapsed >= duration) {
    *dt = elapsed - duration;
    return next;
  }
  return this;
}

// --- look, speech, mood --------------------------------------------------------------------

int NPC_BEHAVIOUR::Execute(const D3DXVECTOR4&, ITourCharacter* character, float*) {
  if (!character) return 1;
  character->SetBehaviour(id);
  // Update(0) applies the new behaviour at once.
  character->Update(0);
  return 1;
}

int NPC_EMOTION::Execute(const D3DXVECTOR4&, ITourCharacter* character, float* dt) {
  // Skipped when the step is 5 or more.
  if (character && *dt < 5.0f) character->SetEmotion(id);
  return 1;
}

int NPC_TARGET_MESSAGE::Execute(const D3DXVECTOR4&, ITourCharacter*, float* dt) {
  // Messages are skipped when the step is 4 or more.
  if (*dt >= 4.0f) return 1;
  // `speaker` is a controller index, turned into a character id.
  const int id = GetBenchmarkNPC().GetControllerCharacterId(speaker);
  ITourBalloons* balloons = GetTourWorld().balloons;
  if (id != 0 && balloons) balloons->ShowPlateBalloon(id, text);
  return 1;
}

int NPC_MESSAGE::Execute(const D3DXVECTOR4&, ITourCharacter* character, float* dt) {
  if (*dt >= 4.0f || !character) return 1;
  if (ITourBalloons* balloons = GetTourWorld().balloons) balloons->ShowPlateBalloon(character->GetId(), text);
  return 1;
}

int NPC_HEAD_TURN::Execute(const D3DXVECTOR4&, ITourCharacter* character, float*) {
  if (!character) return 1;
  // -1 clears the look-at; any other value is a controller index.
  if (target == -1) {
    character->ClearLookAt();
    return 1;
  }
  const int id = GetBenchmarkNPC().GetControllerCharacterId(target);
  if (id != 0) character->SetLookAtCharacter(id);
  return 1;
}

// --- the tour's own state ------------------------------------------------------------------

int PC_WARP::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  GetBenchmarkSession().RequestPartChange();
  GetBenchmarkNPC().nextTourRequested = 1;
  return 1;
}

int SET_OFFSET::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  // Nothing happens when `updating` is null.
  if (CNPC_Controller* controller = GetBenchmarkNPC().updating) controller->SetOffset(offset);
  return 1;
}

int TOGGLE_CONTROLLER_FLAG::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  // Kinds 0 and 1 change the updating controller and need one; 2 and 3 set the shared flags, as
  // CAMERA_TOGGLE_FOLLOW_CAM and CAMERA_CONTROL do; other kinds are ignored.
  switch (kind) {
    case 0:
      if (npc.updating) npc.updating->followState = value != 0 ? CNPC_Controller::kNear : CNPC_Controller::kOff;
      break;
    case 1:
      if (npc.updating) npc.updating->facePlayer = value;
      break;
    case 2:
      npc.followCamera = value;
      break;
    case 3:
      npc.userControl = value;
      break;
    default:
      break;
  }
  return 1;
}

int CAMERA_CONTROL::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  GetBenchmarkNPC().userControl = value;
  return 1;
}

int CAMERA_TOGGLE_FOLLOW_CAM::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  GetBenchmarkNPC().followCamera = value;
  return 1;
}

int ACTION_FINAL_WAVE_ACTION::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  GetBenchmarkNPC().FinalWave();
  return 1;
}

// --- ships ---------------------------------------------------------------------------------

int SHIP_SET_EFFECT::Execute(const D3DXVECTOR4&, ITourCharacter* character, float*) {
  if (!character) return 1;
  // Only 0, 1 and 206 are handled specially; every other code starts a state effect.
  switch (effect) {
    case 0:
      if (ITourShipModel* ship = character->GetShipModel()) ship->StopAllEffects();
      break;
    case 1:
      character->SetShipEffectFlag(0);
      break;
    case 206:
      character->SetShipEffectFlag(1);
      break;
    default:
      character->StartStateEffect(effect);
      break;
  }
  return 1;
}

int SHIP_SET_TROUBLE::Execute(const D3DXVECTOR4&, ITourCharacter* character, float*) {
  // Masking to 0..31 keeps the shift inside 32 bits; for example 33 sets bit 1.
  if (character) character->SetTroubleBits(DWORD{1} << (static_cast<unsigned>(number) & 31u));
  return 1;
}

int SHIP_SET_SHOT_EFFECT::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  ITourCharacter* targetCharacter = ControllerCharacter(target);
  ITourCharacter* shooterCharacter = ControllerCharacter(shooter);
  ITourGameCore* game = GetTourWorld().game;
  // Needs both controllers' characters and the game core; the shooter's ship then gets a shot
  // aimed by the game core.
  if (!targetCharacter || !shooterCharacter || !game) return 1;
  ITourShipModel* ship = shooterCharacter->GetShipModel();
  if (!ship) return 1;
  const D3DXVECTOR4 aim = game->ComputeShotTarget(shooterCharacter->GetPosition(), targetCharacter->GetPosition(), 0);
  ship->AddShotEffect(row, a, b, c, aim, 0);
  return 1;
}

int SHIP_SET_HIT_EFFECT::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  // `ship` is a controller index, not a character id.
  ITourCharacter* owner = ControllerCharacter(ship);
  ITourShipModel* model = owner ? owner->GetShipModel() : nullptr;
  if (model) model->AddHitEffect(values[0], values[1], values[2], values[3], values[4], values[5], values[6], 0);
  return 1;
}

int SHIP_MOVEMENT_INIT_SPLINE::Execute(const D3DXVECTOR4&, ITourCharacter* character, float*) {
  if (!character) return 1;
  character->SetSplineStart(position, heading);
  StartSailing(character);
  return 1;
}

int SHIP_MOVEMENT_BUILD_SPLINE::Execute(const D3DXVECTOR4&, ITourCharacter* character, float*) {
  if (character) character->BuildShipSpline(interval, table, count);
  return 1;
}

// --- the camera ----------------------------------------------------------------------------

CAMERA_ROTATION::CAMERA_ROTATION(float angle1, float angle2, float duration)
    : NPC_TIMED_ACTION(duration),
      rate1(duration > 0 ? angle1 / duration : angle1),
      rate2(duration > 0 ? angle2 / duration : angle2) {}

CScriptedActions* CAMERA_ROTATION::Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt) {
  // With a positive duration, each frame turns by rate*step with the step capped at the remaining
  // time, so the total equals the given angle; for example angle1 1.0 over 2 gives rate 0.5 and
  // 0.25 for a 0.5 step. Otherwise the whole angle is applied at once.
  float a = rate1, b = rate2;
  if (duration > 0) {
    const float step = std::min(*dt, duration - elapsed);
    a = step * rate1;
    b = step * rate2;
  }
  CSceneCamera* camera = Camera();
  if (camera) camera->Rotate(D3DXVECTOR4(a, b, 0, 0), 0);
  // A negative duration also updates the camera and becomes 0, so the base Advance finishes at
  // once.
  if (duration < 0) {
    if (camera) camera->Update(0);
    duration = 0;
  }
  return NPC_TIMED_ACTION::Advance(playerPos, npcPos, dt);
}

CScriptedActions* CAMERA_ZOOM::Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt) {
  if (CSceneCamera* camera = Camera()) {
    // A timed zoom adds rate*step with the step capped at the remaining time; an untimed zoom
    // applies `amount` only while elapsed is still 0.
    if (duration > 0) {
      const float step = elapsed + *dt > duration ? duration - elapsed : *dt;
      camera->Zoom(rate * step);
    } else if (elapsed == 0) {
      camera->Zoom(amount);
    }
  }
  return NPC_TIMED_ACTION::Advance(playerPos, npcPos, dt);
}

int CAMERA_FIXED_ROTATION::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  CSceneCamera* camera = Camera();
  if (!camera) return 1;
  // Yaw comes from the xz direction; turning the direction by -yaw about y leaves it in the yz
  // plane, so pitch is atan2(y, z). For example (0,-1,1) gives yaw 0, pitch -π/4, and angles (π/4,
  // 0).
  const float yaw = std::atan2(direction.x, direction.z);
  D3DXMATRIX identity, turn;
  D3DXMatrixIdentity(&identity);
  Matrix34PreRotateY(&turn, identity, std::cos(-yaw), std::sin(-yaw));
  const D3DXVECTOR4 turned = TransformNormal(direction, turn, 0.0f);
  const float pitch = std::atan2(turned.y, turned.z);
  camera->SetAngles(D3DXVECTOR4(-pitch, yaw, 0, 0), 0);
  camera->Update(0);
  return 1;
}

int CAMERA_FIXED_DISTANCE::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  if (CSceneCamera* camera = Camera()) {
    camera->SetDistance(distance);
    camera->Update(0);
  }
  return 1;
}

int CAMERA_TARGET_VALUE::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  if (CSceneCamera* camera = Camera())
    camera->StartFixedView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z,
                           DurationMilliseconds(duration));
  return 1;
}

CScriptedActions* CAMERA_FIXED_CAMERA::Advance(const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float* dt) {
  CScriptedActions* after = NPC_TIMED_ACTION::Advance(playerPos, npcPos, dt);
  // The fixed view ends only on the call where the timed base hands over.
  if (after != this)
    if (CSceneCamera* camera = Camera()) camera->EndFixedView(0);
  return after;
}

int CAMERA_FIXED_CAMERA::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  if (CSceneCamera* camera = Camera()) {
    camera->SetEyeTarget(eye, Add3(eye, direction, eye.w));
    camera->StartFixedView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z,
                           DurationMilliseconds(duration));
  }
  return 1;
}

int CAMERA_CHANGE_REFERENCE_ID::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  // -1 clears the camera reference; any other value makes this action itself the reference.
  npc.cameraReference = reference == -1 ? nullptr : this;
  if (CSceneCamera* camera = Camera()) camera->Update(0);
  return 1;
}

// The constructors store -1 in `from` or `to` wherever a fixed point is given instead of an index.
CAMERA_INTERPOLATE_REF_ID::CAMERA_INTERPOLATE_REF_ID(int from, int to, float duration)
    : NPC_TIMED_ACTION(duration), from(from), to(to) {}
CAMERA_INTERPOLATE_REF_ID::CAMERA_INTERPOLATE_REF_ID(const D3DXVECTOR4& fromPoint, int to, float duration)
    : NPC_TIMED_ACTION(duration), from(-1), to(to), fromPoint(fromPoint) {}
CAMERA_INTERPOLATE_REF_ID::CAMERA_INTERPOLATE_REF_ID(int from, const D3DXVECTOR4& toPoint, float duration)
    : NPC_TIMED_ACTION(duration), from(from), to(-1), toPoint(toPoint) {}
CAMERA_INTERPOLATE_REF_ID::CAMERA_INTERPOLATE_REF_ID(const D3DXVECTOR4& fromPoint, const D3DXVECTOR4& toPoint,
                                                     float duration)
    : NPC_TIMED_ACTION(duration), from(-1), to(-1), fromPoint(fromPoint), toPoint(toPoint) {}

int CAMERA_INTERPOLATE_REF_ID::Execute(const D3DXVECTOR4&, ITourCharacter*, float*) {
  // Only installs this action as the camera reference, as CAMERA_CHANGE_REFERENCE_ID does; its
  // time still runs through the timed base.
  GetBenchmarkNPC().cameraReference = this;
  return 1;
}
