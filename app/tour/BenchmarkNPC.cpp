/*
 * Drives the tour's characters and its camera through chains of scripted actions. Each
 * CNPC_Controller keeps a linked chain starting at first, which may be closed into a ring, and
 * moves current along it on each Update; character controllers also follow the player, with a
 * radius that widens and narrows to avoid flicker. CBenchmarkNPC holds the character controllers
 * and one camera controller, fills them through the m_builders callbacks for the current tour
 * index, and updates them in order in UpdateAll. ClearActions raises a generation count so
 * RunActions can tell when an action replaced the list, and it first asks the owner to drop a
 * cameraReference into the chain it deletes. GetBenchmarkNPC answers the single instance.
 */
#include "app/tour/BenchmarkNPC.h"

#include <algorithm>
#include <cmath>

#include "app/SceneCamera.h"
#include "core/Random.h"
#include "core/VectorOps.h"

using namespace vecops;

// A null character is ignored, so callers may pass a lookup result unchecked.
void SetCharacterPose(ITourCharacter* character, const D3DXVECTOR4& position, const D3DXVECTOR4& direction) {
  if (!character) return;
  character->SetCurrentPosition(position);
  character->SetCurrentDirection(direction);
}

// --- one character's controller ------------------------------------------------------------

CNPC_Controller::CNPC_Controller(int characterId) : characterId(characterId) {}

CNPC_Controller::~CNPC_Controller() {
  ClearActions();
}

// A null action answers 0. The first action becomes current, is Reset and counts as not executed.
// A later one is linked after the m_count-th action, found by walking at most m_count - 1 links
// and stopping at a link back to first. In a closed ring the new action links back to first.
int CNPC_Controller::AddAction(CScriptedActions* action) {
  if (!action) return 0;
  if (!first) {
    first = action;
    current = action;
    executed = 0;
    action->Reset();
  } else {
    // A closed loop is opened and closed again around the new action.
    CScriptedActions* last = first;
    for (int i = 1; i < m_count && last->next && last->next != first; ++i) last = last->next;
    action->next = loopClosed ? first : nullptr;
    last->next = action;
  }
  ++m_count;
  return 1;
}

// Links the last action back to first once; an empty list or an already closed ring is left alone.
void CNPC_Controller::LoopActions() {
  if (!first || loopClosed) return;
  CScriptedActions* last = first;
  while (last->next) last = last->next;
  last->next = first;
  loopClosed = 1;
}

// The owner is told before the delete, so a camera reference never points into freed actions. The
// generation rises even when the list was already empty.
void CNPC_Controller::ClearActions() {
  if (first) {
    if (m_owner) m_owner->DropCameraReferenceIn(first, m_count);
    if (loopClosed) {
      // Cut the ring behind the last action so the chain ends.
      CScriptedActions* last = first;
      for (int i = 1; i < m_count && last->next != first; ++i) last = last->next;
      last->next = nullptr;
    }
    delete first;
  }
  loopClosed = 0;
  first = nullptr;
  current = nullptr;
  m_count = 0;
  ++m_generation;
}

// The step bound is m_count + 1. For example, a ring of two immediate actions runs steps 1 to 3
// and ends at step 4. Execute runs once per action until it reports done in executed. Advance
// answering current means the action still runs this frame; null means the chain has ended.
void CNPC_Controller::RunActions(ITourCharacter* character, const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos,
                                 float dt) {
  const unsigned generation = m_generation;
  // A loop that spends no time (only immediate actions) ends the update after
  // one round instead of spinning.
  int steps = 0;
  while (current) {
    if (++steps > m_count + 1) return;
    // A break point is advanced once and always ends this update, even when it moves on.
    if (current->GetType() == kActionBreakPoint) {
      CScriptedActions* after = current->Advance(playerPos, npcPos, &dt);
      current = after;
      if (after) {
        after->Reset();
        executed = 0;
      }
      return;
    }
    if (!executed) {
      const int done = current->Execute(playerPos, character, &dt);
      if (generation != m_generation) return;  // the action replaced this list
      executed = done;
    }
    CScriptedActions* after = current->Advance(playerPos, npcPos, &dt);
    if (after == current) return;
    current = after;
    if (!after) return;
    after->Reset();
    executed = 0;
  }
}

// Answers 0 when this controller's character is missing. The player is character 1; without the
// player the origin is used.
int CNPC_Controller::Update(float dt) {
  ITourCharacter* character = CBenchmarkNPC::FindCharacter(characterId);
  if (!character) return 0;
  ITourCharacter* own = CBenchmarkNPC::FindCharacter(1);
  const D3DXVECTOR4 playerPos = own ? own->GetPosition() : D3DXVECTOR4(0, 0, 0, 1);
  const D3DXVECTOR4 npcPos = character->GetPosition();
  if (current) RunActions(character, playerPos, npcPos, dt);

  // Turning to face the player is skipped during waypoint or spline movement. It is also skipped
  // when the horizontal offset is near zero, where Normalize3 would get a zero vector.
  if ((followState == kApproach || followState == kOff) && facePlayer &&
      (!current || (current->GetType() != kActionWaypoints && current->GetType() != kActionSplineMovement))) {
    D3DXVECTOR4 d(playerPos.x - npcPos.x, 0, playerPos.z - npcPos.z, playerPos.w - npcPos.w);
    if (std::fabs(d.x) >= 1e-6f || std::fabs(d.z) >= 1e-6f) character->SetPositionAndDirection(npcPos, Normalize3(d));
  }
  if (followState == kOff) return 1;

  const D3DXVECTOR4 t(playerPos.x + offset.x, playerPos.y + offset.y, playerPos.z + offset.z, playerPos.w + offset.w);
  const float dx = t.x - npcPos.x, dz = t.z - npcPos.z;
  const float distSquared = dx * dx + dz * dz;
  const float r = followRadius;
  // Hysteresis, for example with followRadius 100: approaching until inside 100 switches to near
  // with radius 130. Passing 130 switches to following with radius 100 again, and coming back
  // inside 100 returns to near at 130.
  switch (followState) {
    case kApproach:
      if (distSquared < r * r) {
        followState = kNear;
        followRadius = r + 30.0f;
      }
      return 1;
    case kNear:
      if (distSquared <= r * r) return 1;
      followRadius = r - 30.0f;
      followState = kFollowing;
      break;
    case kFollowing:
      if (distSquared <= r * r) {
        followState = kNear;
        followRadius = r + 30.0f;
        return 1;
      }
      break;
    default:
      return 1;
  }
  const float radius = followRadius;
  const D3DXVECTOR4 dir = Normalize3(D3DXVECTOR4(dx, 0, dz, 0));
  // More than 360000 past the radius in squared distance (600 units when the radius is 0) places
  // the character on the line at radius + 300 from the target. Its y is t.y, since dir.y is 0.
  if (distSquared - radius * radius > 360000.0f) {
    SetCharacterPose(
        character,
        D3DXVECTOR4(t.x - dir.x * (radius + 300), t.y - dir.y * (radius + 300), t.z - dir.z * (radius + 300), t.w),
        dir);
  }
  // The goal lies at the radius from the target on the character's side of the line, reached at
  // speed 600.
  D3DXVECTOR4 goal(t.x - dir.x * radius, 0, t.z - dir.z * radius, t.w);
  character->MoveTo(goal, dir, 600.0f, 1);
  return 1;
}

// The camera's actions get the player as their character and zero for both positions.
int CCameraController::Update(float dt) {
  if (current) {
    const D3DXVECTOR4 zero(0, 0, 0, 0);
    RunActions(CBenchmarkNPC::FindCharacter(1), zero, zero, dt);
  }
  return 1;
}

// --- the tour ------------------------------------------------------------------------------

CBenchmarkNPC::CBenchmarkNPC() {
  Reset();
}

CBenchmarkNPC::~CBenchmarkNPC() {
  Teardown();
}

// Id 0 and a missing game answer null; id 1 is the own character, and any other id is looked up in
// the game.
ITourCharacter* CBenchmarkNPC::FindCharacter(int id) {
  ITourGameCore* game = GetTourWorld().game;
  if (!game || id == 0) return nullptr;
  return id == 1 ? game->GetMyCharacter() : game->FindCharacter(id);
}

// Destroying the controllers runs their ClearActions, which reports to this object while
// cameraReference is still held; only afterwards is the reference cleared.
void CBenchmarkNPC::Teardown() {
  updating = nullptr;
  controllers.clear();
  controllerCount = 0;
  cameraController.reset();
  cameraReference = nullptr;
}

void CBenchmarkNPC::BuildCameraTour() {
  cameraController = std::make_unique<CCameraController>();
  cameraController->SetOwner(this);
  if (m_builders.buildCamera) m_builders.buildCamera(tourIndex, *cameraController);
}

// A tour index outside 0 to 2 falls back to 0. Teardown comes after the flags are reset and before
// the camera tour is rebuilt.
void CBenchmarkNPC::Reset(int tour) {
  tourIndex = tour >= 0 && tour < 3 ? tour : 0;
  controllerLimit = kControllerLimit[tourIndex];
  nextTourRequested = 0;
  cameraEnabled = 1;
  controllerCount = 0;
  userControl = 0;
  followCamera = 0;
  Teardown();
  BuildCameraTour();
}

// Acts only when a next tour was requested, cycling 0, 1, 2, 0. The camera stays off until
// SetupTour for character 1 turns it on.
void CBenchmarkNPC::NextCameraTour() {
  if (!nextTourRequested) return;
  Teardown();
  tourIndex = (tourIndex + 1) % 3;
  nextTourRequested = 0;
  cameraEnabled = 0;
  controllerLimit = kControllerLimit[tourIndex];
  BuildCameraTour();
}

// Requests beyond the tour's controller limit are ignored. The NPC builder gets the controller's
// index, which is controllerCount before the increment.
void CBenchmarkNPC::SetupTour(int characterId) {
  if (controllerCount >= controllerLimit) return;
  auto controller = std::make_unique<CNPC_Controller>(characterId);
  controller->SetOwner(this);
  if (characterId == 1) {
    controller->followState = CNPC_Controller::kOff;
    controller->facePlayer = 0;
    cameraEnabled = 1;
    if (m_builders.buildOwn) m_builders.buildOwn(tourIndex, *controller);
  } else {
    controller->facePlayer = 0;
    if (m_builders.buildNpc) m_builders.buildNpc(tourIndex, controllerCount, *controller);
  }
  controllers.push_back(std::move(controller));
  ++controllerCount;
}

int CBenchmarkNPC::UpdateAll(float dt) {
  // A controller whose character is missing is skipped; the others still run.
  for (std::size_t i = 0; i < controllers.size(); ++i) {
    // updating names the controller being run while its Update works.
    updating = controllers[i].get();
    updating->Update(dt);
  }
  updating = nullptr;
  // The camera runs after every character has moved.
  if (cameraController && cameraEnabled) cameraController->Update(dt);
  return 1;
}

void CBenchmarkNPC::EnableBalloons() {
  if (ITourGameCore* game = GetTourWorld().game) game->SetParameterFlag(0x80, 1);
}

// Answers null for an index out of range.
CNPC_Controller* CBenchmarkNPC::GetController(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= controllers.size()) return nullptr;
  return controllers[static_cast<std::size_t>(i)].get();
}

int CBenchmarkNPC::GetControllerCharacterId(int i) const {
  const CNPC_Controller* controller = GetController(i);
  return controller ? controller->characterId : 0;
}

// Walks at most count actions, so a closed ring is not walked forever.
void CBenchmarkNPC::DropCameraReferenceIn(const CScriptedActions* start, int count) {
  if (!cameraReference) return;
  const CScriptedActions* action = start;
  for (int i = 0; i < count && action; ++i, action = action->next) {
    if (action == cameraReference) {
      cameraReference = nullptr;
      return;
    }
  }
}

// Answers 1 only for an interpolation with an absolute end, and otherwise 0 even after writing
// outputs. For a reference change the position is written only for a character other than the own
// one.
int CBenchmarkNPC::GetCameraReference(int* ioCharacterId, D3DXVECTOR4* ioPos) {
  if (!cameraReference || !ioCharacterId || !ioPos) return 0;
  if (cameraReference->GetType() == kActionCameraReference) {
    const auto* action = static_cast<const CAMERA_CHANGE_REFERENCE_ID*>(cameraReference);
    const int id = GetControllerCharacterId(action->reference);
    ITourCharacter* character = FindCharacter(id);
    if (!character) return 0;
    *ioCharacterId = id;
    if (id != 1) *ioPos = character->GetPosition();
    return 0;
  }
  if (cameraReference->GetType() != kActionCameraInterpolate) return 0;
  const auto* action = static_cast<const CAMERA_INTERPOLATE_REF_ID*>(cameraReference);

  // Both ends are resolved before anything is written, so a missing
  // character or camera leaves the outputs as they were.
  auto resolve = [this, action](int index, const D3DXVECTOR4& point, int* id, D3DXVECTOR4* pos, float* height) {
    *height = 0;
    // An index of 0 or more is a controller index, -2 is the camera's target, and any other
    // negative index is the fixed point. Only character ends give a model height.
    if (index >= 0) {
      const int characterId = GetControllerCharacterId(index);
      ITourCharacter* character = FindCharacter(characterId);
      if (!character) return false;
      *id = characterId;
      *pos = character->GetPosition();
      float h = 0;
      if (character->GetModelHeight(&h)) *height = h;
      return true;
    }
    if (index == -2) {
      if (!m_camera) return false;
      *pos = m_camera->GetTarget();
    } else {
      *pos = point;
    }
    (void)action;
    return true;
  };
  int fromId = 1, toId = 1;
  D3DXVECTOR4 fromPos, toPos;
  float hFrom = 0, hTo = 0;
  if (!resolve(action->from, action->fromPoint, &fromId, &fromPos, &hFrom)) return 0;
  if (!resolve(action->to, action->toPoint, &toId, &toPos, &hTo)) return 0;
  // Heights are added only when an end is absolute.
  const bool absolute = action->from < 0 || action->to < 0;
  if (absolute) {
    fromPos.y += hFrom;
    toPos.y += hTo;
  }
  // For example, elapsed 1 and duration 4 give t = 0.25, so the result is 0.75 of the start plus
  // 0.25 of the end. A zero duration gives 1.
  float t = action->duration == 0 ? 1.0f : std::min(action->elapsed / action->duration, 1.0f);
  if (action->duration == 0) t = 1.0f;
  *ioCharacterId = action->from >= 0 ? fromId : 1;
  ioPos->x = fromPos.x * (1 - t) + toPos.x * t;
  ioPos->y = fromPos.y * (1 - t) + toPos.y * t;
  ioPos->z = fromPos.z * (1 - t) + toPos.z * t;
  ioPos->w = toPos.w;
  return absolute ? 1 : 0;
}

// Needs the camera. Every character looks at the eye. Each character other than the player has its
// chain replaced by a ring of a timed wait of 3.5 plus three times RandomFloat, followed by
// emotion 17. It stops in place through MoveTo at speed 0, facing the camera horizontally.
void CBenchmarkNPC::FinalWave() {
  if (!m_camera) return;
  const D3DXVECTOR4 eye = m_camera->GetEye();
  for (const std::unique_ptr<CNPC_Controller>& controller : controllers) {
    ITourCharacter* character = FindCharacter(controller->characterId);
    if (!character) continue;
    const D3DXVECTOR4 position = character->GetPosition();
    D3DXVECTOR4 d = Normalize3(Sub3(eye, position));
    character->SetLookAtPosition(d);
    if (character->IsPlayer() || controller->characterId == 1) continue;
    controller->ClearActions();
    d.y = 0;
    d = Normalize3(d);
    character->MoveTo(position, d, 0, 1);
    controller->facePlayer = 0;
    controller->followState = CNPC_Controller::kOff;
    controller->executed = 0;
    controller->AddAction(new NPC_TIMED_ACTION(3.5f + 3.0f * RandomFloat()));
    controller->AddAction(new NPC_EMOTION(17));
    controller->LoopActions();
  }
}

// A function-local static, built on the first call.
CBenchmarkNPC& GetBenchmarkNPC() {
  static CBenchmarkNPC npc;
  return npc;
}
