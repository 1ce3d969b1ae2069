// The character's behaviour on land: its stance (kind) with the kind's
// looping motion, emotions played over or instead of it, turning in place
// towards what it looks at, and seats it walks into. The land model's motion
// controller plays what is chosen here.
#include <algorithm>
#include <cmath>

#include "core/BuiltinTables.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "land/GroundObjectManager.h"
#include "land/GuideArea.h"

namespace {

// Chooses what the land model's motion controller plays for a character on land. UpdateBehaviour
// runs each tick and picks a walk kind, a pending emotion, the condition or seat behaviour, or
// ReturnToIdleKind. ApplyKind and ApplyEmotion then start the motion and place hand and back items
// through ApplyMotionLinks. Emotions move from m_requestedEmotion to m_pendingEmotion to
// m_currentEmotion, while motion link words chain each motion into the next, and OnMotionEnded
// follows that chain. UpdateLookAt starts a turn overlay that UpdateTurn advances on m_turnTimer,
// and PrepareSeat sets the anchor that UpdateAnchoredPose blends toward.
constexpr float kWalkSpeedLimit = 400.0f;
// A look direction whose dot product with the facing is at least this is close enough that no turn
// starts.
constexpr float kCosLookTolerance = 0.9961947f;  // cos 5 degrees
// Used as the turn length whenever the overlay track reports no positive duration.
constexpr float kDefaultTurnLength = 0.6f;
// Distance from the area point or bench line out to the seat.
constexpr float kSeatDistance = 50.0f;
// Keeps a bench seat at least this far from either end of the bench.
constexpr float kBenchMargin = 25.0f;
// Emotion motions at or above this id play on the overlay track; lower ones replace the base
// motion.
constexpr int kFirstOverlayMotion = 114;
constexpr int kStandUpMotion = 45;

// Valid emotion ids run from 0 to kEmotionCount-1; -1 stands for none throughout.
bool IsEmotion(int e) {
  return e >= 0 && e < CQSCharacter::kEmotionCount;
}

// Bits 16-23 of the link's second word; nonzero marks a looping motion, zero one that ends and
// leads on.
DWORD LinkFlags(int motion) {
  return (GetMotionLink(motion).word1 >> 16) & 0xFF;
}

// The low 16 bits of the link's first word name the motion that follows; 0xFFFF ends the chain.
int NextMotion(int motion) {
  return static_cast<int>(GetMotionLink(motion).word0 & 0xFFFF);
}

// Nonzero when the action has any flag or any kind class, and GetHeadTarget then returns no
// target; e.g. flags 0 with kindClass 1 gives 256.
int NoHeadTurn(const SCharaActionInfo& action) {
  return action.flags | (action.kindClass << 8);
}

// The unit XZ direction (w = 0); zero for a vector without horizontal length.
D3DXVECTOR4 FlatUnit(const D3DXVECTOR4& v) {
  return vecops::Normalize3(D3DXVECTOR4(v.x, 0.0f, v.z, 0.0f));
}

// The segment crosses a wall of the scene's walk mesh.
bool CrossesWall(const D3DXVECTOR4& from, const D3DXVECTOR4& to) {
  // Without a scene or terrain no wall is reported, so PrepareSeat accepts the seat.
  IGameMainScene* scene = GetGameMainScene();
  CGroundObjectManager* ground = scene ? scene->GetLandTerrain() : nullptr;
  if (ground == nullptr) return false;
  const D3DXVECTOR4 ray[2] = {from, to};
  SNavWallHit hit;
  return ground->GetNavMesh().IntersectWall(ray, hit) != 0;
}

}  // namespace

// Counts only while a valid current emotion exists and the overlay track holds a motion, so an
// emotion playing on the base track does not count.
BOOL CQSCharacter::IsPlayingEmotion() const {
  return IsEmotion(m_currentEmotion) && m_landModel != nullptr &&
         m_landModel->GetMotionController().GetOverlayTrack().motion != nullptr;
}

BOOL CQSCharacter::IsWalkingKind() const {
  // While an overlay emotion other than 32 or 33 plays, the character is not treated as being in a
  // walking kind.
  if (IsPlayingEmotion() && m_currentEmotion != 32 && m_currentEmotion != 33) return FALSE;
  return m_kind == 0 || m_kind == 1 || m_kind == 2 || m_kind == 58;
}

void CQSCharacter::UpdateBehaviour(float) {
  if (IsAtSea()) return;
  // Speeds up to kWalkSpeedLimit pick kind 1 and faster ones kind 2; e.g. 400 gives 1 and 401
  // gives 2.
  const int walkKind = m_currentSpeed <= kWalkSpeedLimit ? 1 : 2;
  // Under any of these conditions a standing character takes the condition behaviour, and only
  // emotions without an emotion record can be queued.
  if (HasCondition12() || HasAnyCondition10To20() || HasAnyCondition600To603()) {
    if (!m_moving) {
      // An emotion the emotion table answers is not played under a condition.
      if (m_requestedEmotion != m_pendingEmotion) {
        CGameCore* core = GetGameCore();
        const bool answered = IsEmotion(m_requestedEmotion) && core &&
                              core->HasEmotionRecordForAction(static_cast<WORD>(m_requestedEmotion));
        if (!answered) m_pendingEmotion = m_requestedEmotion;
      }
      // While standing, the request is cleared on every tick, whether it was queued or dropped.
      m_requestedEmotion = -1;
    }
    if (m_moving) {
      if (IsWalkingKind())
        ApplyKind(walkKind);
      else if (m_kind != 0)
        ReturnToIdleKind();
    } else if (IsEmotion(m_pendingEmotion)) {
      PlayPendingEmotion();
    } else if (m_kind != GetConditionBehaviour()) {
      ApplyKind(GetConditionBehaviour());
    }
    return;
  }
  // A standing character queues a new valid request, but a request for 32 waits in
  // m_requestedEmotion while a turn runs (m_turnTimer >= 0).
  if (!m_moving && IsEmotion(m_requestedEmotion) && m_requestedEmotion != m_pendingEmotion &&
      !(m_turnTimer >= 0.0f && m_requestedEmotion == 32)) {
    m_pendingEmotion = m_requestedEmotion;
    m_requestedEmotion = -1;
  }
  if (m_moving) {
    if (IsWalkingKind())
      ApplyKind(walkKind);
    else if (!IsNpcId() && m_kind != 0)
      ReturnToIdleKind();
    return;
  }
  // The pending value stays set while the player returns to idle, so the emotion plays on a later
  // tick once the kind is 0.
  if (IsEmotion(m_pendingEmotion)) {
    // The player stands up before an emotion (other than 22) plays.
    if (!IsNpcId() && m_kind != 0 && m_kind != 10 && m_pendingEmotion != 22)
      ReturnToIdleKind();
    else
      PlayPendingEmotion();
    return;
  }
  // Not special with class other than 1 or 2 applies m_behaviour; special with class other than 1
  // or 2 tries PrepareSeat; special with class 1 or 2 keeps the kind; a non-special class 1 or 2
  // kind, or a class 4 kind unless m_behaviour is 5, returns to idle.
  const int kindClass = GetCharaKindInfo(m_kind).kindClass;
  const BOOL special = IsSpecialBehaviour();
  if ((special || (kindClass != 1 && kindClass != 2)) && (m_behaviour == 5 || kindClass != 4)) {
    if (!special) {
      ApplyKind(m_behaviour);
    } else if (kindClass != 1 && kindClass != 2) {
      // When neither a seat nor a fallback kind could be applied, m_behaviour falls back to 0.
      if (!PrepareSeat()) {
        m_behaviour = 0;
      } else if (GetCharaKindInfo(m_behaviour).kindClass == 2) {
        m_anchorPosition = m_position;
        m_anchorDirection = m_direction;
        m_anchorBlend = 0.0f;
      }
    }
    return;
  }
  ReturnToIdleKind();
}

void CQSCharacter::ApplyKind(int kind) {
  // Reapplying the current kind does nothing, so calling this every tick restarts no motion.
  if (kind == m_kind) return;
  // A running turn overlay is cleared unless the new kind is 0 or 1.
  if (IsTurnMotion() && kind != 0 && kind != 1) PlayMotion(-1, 1);
  m_currentEmotion = -1;
  if (m_landModel != nullptr) {
    const SCharaActionInfo& entry = GetCharaKindInfo(kind);
    const bool walking = kind == 1 || kind == 2;
    m_landModel->SetKindMotionEvents(kind);
    m_motionTime = 0.0f;
    // Blends from the old motion when walking or when leaving a kind other than 0; the last
    // argument is true only for walk kinds.
    m_landModel->GetMotionController().PlayMotion(m_landModel, entry.motion, walking || m_kind != 0, walking);
    ApplyMotionLinks(entry.links[0], entry.links[1], entry.links[2], entry.links[3]);
  }
  m_kind = kind;
  // m_motionIdle takes the new motion's link flags, so it is nonzero only for a looping motion and
  // stays 0 while the model is not ready.
  m_motionIdle = 0;
  if (m_landModel != nullptr && !m_landModel->IsNotReady()) {
    const int motion = m_landModel->GetMotionController().GetMotionId();
    if (motion >= 0) m_motionIdle = static_cast<int>(LinkFlags(motion));
  }
}

void CQSCharacter::ReturnToIdleKind() {
  if (m_kind == 0) return;
  if (m_landModel != nullptr && !m_landModel->IsNotReady()) {
    CQSCharacterModelController& controller = m_landModel->GetMotionController();
    const int motion = controller.GetMotionId();
    if (motion >= 0 && motion < kMotionSlots) {
      // A motion that ends by itself leads on when it ends.
      if (LinkFlags(motion) == 0) return;
      // A looping motion with a successor hands over to it and keeps m_kind, so repeated calls
      // walk the chain one step at a time and reach kind 0 only once no successor remains;
      // m_motionTime gains the finished length.
      const int next = NextMotion(motion);
      if (next != 0xFFFF) {
        m_motionTime += controller.GetMotionLength();
        controller.PlayMotion(m_landModel, next, FALSE, FALSE);
        m_motionIdle = 0;
        return;
      }
    }
  }
  // Forced to 1 after ApplyKind(0) has set it from the link flags.
  ApplyKind(0);
  m_motionIdle = 1;
}

// With followLinks, plays the first looping motion in the kind's chain without blending; otherwise
// plays the kind's own motion, blended when the kind is not 0 and a motion already runs.
void CQSCharacter::ApplyKindMotion(BOOL followLinks) {
  if (m_landModel == nullptr) return;
  const SCharaActionInfo& entry = GetCharaKindInfo(m_kind);
  CQSCharacterModelController& controller = m_landModel->GetMotionController();
  int motion = entry.motion;
  BOOL blend = FALSE;
  if (followLinks) {
    // The first looping motion of the chain; a chain that ends (or runs in
    // a circle) without one plays the kind's own motion.
    int m = entry.motion;
    // The step cap stops a chain that loops back on itself after kMotionSlots+1 steps.
    for (int steps = 0; steps <= kMotionSlots; ++steps) {
      if (m < 0 || m >= kMotionSlots) break;
      if (LinkFlags(m) != 0) {
        motion = m;
        break;
      }
      const int next = NextMotion(m);
      if (next == 0xFFFF) break;
      m = next;
    }
  } else {
    blend = m_kind != 0 && controller.GetMotionId() >= 0;
  }
  controller.PlayMotion(m_landModel, motion, blend, FALSE);
  ApplyMotionLinks(entry.links[0], entry.links[1], entry.links[2], entry.links[3]);
}

// Mode 0 clears all three ids. Mode 1 puts equipment item 4 in hand 0, or 0 when its weapon record
// says it is not held in the first hand. Mode 2 takes the item off the back when it matches a, b
// or c.
void CQSCharacter::ApplyMotionLinks(int mode, int a, int b, int c) {
  if (m_landModel == nullptr) return;
  const int e4 = m_equipment[4].id;
  if (mode == 0) a = b = c = -1;
  int first = a, second = b;
  bool weaponInHand = false;
  if (mode == 1) {
    CGameCore* core = GetGameCore();
    const CDataEquipWeapon* weapon =
        core ? core->GetDataTables().equipWeapons.FindRecord(static_cast<DWORD>(e4)) : nullptr;
    if (weapon != nullptr && weapon->IsNotInFirstHand()) {
      first = 0;
    } else {
      m_landModel->SetBackItem(0, FALSE);
      first = e4;
      weaponInHand = true;
    }
  } else if (mode == 2 && (e4 == a || e4 == b || e4 == c)) {
    m_landModel->SetBackItem(0, FALSE);
  }
  m_landModel->SetHandItem(first, 0);
  // Hand 1 gets b when b is set; otherwise slot 2 gets c.
  if (second < 0)
    m_landModel->SetHandItem(c, 2);
  else
    m_landModel->SetHandItem(second, 1);
  // The weapon goes on the back unless a hand holds it.
  if (!weaponInHand && (mode == 0 || (e4 != a && e4 != b && e4 != c))) m_landModel->SetBackItem(e4, FALSE);
}

// Places only equipment item 4: on the back unless a motion runs and the kind's link mode is 1,
// then in hand 0 as in mode 1 of ApplyMotionLinks, with hand 1 cleared.
void CQSCharacter::ApplyWeaponItems() {
  if (m_landModel == nullptr) return;
  const int w = m_equipment[4].id;
  if (m_landModel->GetMotionController().GetMotionId() < 0 || GetCharaKindInfo(m_kind).links[0] != 1) {
    m_landModel->SetBackItem(w, FALSE);
    return;
  }
  CGameCore* core = GetGameCore();
  const CDataEquipWeapon* weapon =
      core ? core->GetDataTables().equipWeapons.FindRecord(static_cast<DWORD>(w)) : nullptr;
  int first = 0;
  if (weapon == nullptr || !weapon->IsNotInFirstHand()) {
    m_landModel->SetBackItem(0, FALSE);
    first = w;
  }
  m_landModel->SetHandItem(first, 0);
  m_landModel->SetHandItem(-1, 1);
}

void CQSCharacter::PlayFidget(float dt) {
  // Kinds without flag bit 2 turn the fidget into a request for emotion 32 that UpdateBehaviour
  // queues later; others play the controller's extra motion 2.
  if ((GetCharaKindInfo(m_kind).flags & 2) == 0) {
    m_requestedEmotion = 32;
    return;
  }
  if (m_landModel != nullptr) m_landModel->GetMotionController().PlayExtraMotion(m_landModel, 2, dt);
}

void CQSCharacter::PlayMotion(int motion, int flag) {
  // -1 clears the overlay; the id is stored even without a model.
  m_currentMotion = motion;
  if (m_landModel != nullptr) m_landModel->GetMotionController().PlayOverlayMotion(m_landModel, motion, flag);
}

void CQSCharacter::ApplyEmotion(int action) {
  // Every negative id becomes -1, so all of them compare equal to no emotion.
  if (action < 0) action = -1;
  if (action == m_currentEmotion) return;
  if (m_landModel != nullptr && IsEmotion(action)) {
    const SCharaActionInfo& entry = GetCharaActionInfo(action);
    m_motionTime = 0.0f;
    m_landModel->SetActionMotionEvents(action);
    // Fades in unless the kind is 0 and an emotion is already current.
    const BOOL fade = m_kind != 0 || m_currentEmotion < 0;
    // A base-track emotion first stops any overlay emotion; an overlay emotion first restores the
    // kind's motion on the base track.
    if (entry.motion < kFirstOverlayMotion) {
      if (IsPlayingEmotion()) PlayMotion(-1, 1);
      m_landModel->GetMotionController().PlayMotion(m_landModel, entry.motion, fade, FALSE);
    } else {
      if (IsPlayingEmotion()) {
        m_currentEmotion = -1;
        ApplyKindMotion(FALSE);
      }
      PlayMotion(entry.motion, fade);
    }
    ApplyMotionLinks(entry.links[0], entry.links[1], entry.links[2], entry.links[3]);
  } else if (m_landModel != nullptr) {
    // An invalid id or -1 brings back the kind's motion and clears the motion events; without a
    // model only m_currentEmotion changes.
    m_currentEmotion = -1;
    ApplyKindMotion(FALSE);
    m_landModel->ClearMotionEvents();
  }
  m_currentEmotion = action;
}

// Takes the queued emotion out of the queue, so UpdateBehaviour plays it once.
void CQSCharacter::PlayPendingEmotion() {
  const int pending = m_pendingEmotion;
  m_pendingEmotion = -1;
  ApplyEmotion(pending);
}

void CQSCharacter::StopEmotion() {
  m_requestedEmotion = m_pendingEmotion = -1;
  ApplyEmotion(-1);
}

void CQSCharacter::StopTurnMotion() {
  // Only an overlay emotion (motion above 113, the same bound as kFirstOverlayMotion) is
  // forgotten, because clearing the overlay stops it.
  if (IsEmotion(m_currentEmotion) && GetCharaActionInfo(m_currentEmotion).motion > 113)
    m_pendingEmotion = m_currentEmotion = -1;
  PlayMotion(-1, 1);
}

// Runs when a base motion finishes. Without a successor the emotion ends and the condition
// behaviour applies; with a successor that does not loop, the emotion ends first, then the
// successor plays without blending.
void CQSCharacter::OnMotionEnded(int motion) {
  const int next = (motion >= 0 && motion < kMotionSlots) ? NextMotion(motion) : 0xFFFF;
  if (next == 0xFFFF) {
    ApplyEmotion(-1);
    m_pendingEmotion = -1;
    ApplyKind(GetConditionBehaviour());
    return;
  }
  if (LinkFlags(next) == 0) {
    ApplyEmotion(-1);
    m_pendingEmotion = -1;
  }
  if (m_landModel != nullptr) {
    CQSCharacterModelController& controller = m_landModel->GetMotionController();
    m_motionTime += controller.GetMotionLength();
    controller.PlayMotion(m_landModel, next, FALSE, FALSE);
  }
  // m_motionIdle is set only when a behaviour kind loops on with no emotion current.
  if (m_kind <= kMaxBehaviour && m_currentEmotion < 0 && LinkFlags(next) != 0) m_motionIdle = 1;
}

void CQSCharacter::LookAtPlayer() {
  CGameCore* core = GetGameCore();
  SetLookAtCharacter(core ? core->GetPlayerCharacterId() : 0);
}

// Modes 0 and 1 use m_targetDirection (mode 0 never for the player), mode 2 uses m_lookDirection,
// and mode 3 points at character m_lookTargetId; the result is flattened to XZ and must be nonzero
// and finite.
BOOL CQSCharacter::GetLookAtDirection(D3DXVECTOR4* out) const {
  D3DXVECTOR4 d(0.0f, 0.0f, 0.0f, 0.0f);
  switch (m_lookAtMode) {
    case 0:
      if (IsPlayer()) return FALSE;
      d = FlatUnit(m_targetDirection);
      break;
    case 1:
      d = FlatUnit(m_targetDirection);
      break;
    case 2:
      d = FlatUnit(m_lookDirection);
      break;
    case 3: {
      CGameCore* core = GetGameCore();
      const CQSCharacter* target = core ? core->FindCharacter(m_lookTargetId) : nullptr;
      if (target == nullptr) return FALSE;
      d = FlatUnit(vecops::Sub3(target->GetPositionVector(), m_position));
      break;
    }
    default:
      return FALSE;
  }
  if (IsZeroVector(d) || !std::isfinite(d.x) || !std::isfinite(d.z)) return FALSE;
  if (out) *out = d;
  return TRUE;
}

BOOL CQSCharacter::GetHeadTarget(D3DXVECTOR4* out) const {
  // Type 7 characters, and emotions with any head-turn flag or kind class, get no head target.
  if (out == nullptr || GetType() == 7) return FALSE;
  if (IsEmotion(m_currentEmotion) && NoHeadTurn(GetCharaActionInfo(m_currentEmotion)) != 0) return FALSE;
  // Only NPCs in mode 3 use the other character's head; mode 2 aims at the own head offset by
  // m_lookDirection.
  if (IsNpcId() && m_lookAtMode == 3) {
    CGameCore* core = GetGameCore();
    const CQSCharacter* target = core ? core->FindCharacter(m_lookTargetId) : nullptr;
    const CQSCharacterModel* model = target ? target->GetCharacterModel() : nullptr;
    if (model == nullptr || model->IsNotReady()) return FALSE;
    return model->GetHeadPosition(out);
  }
  if (m_lookAtMode == 2 && m_landModel != nullptr) {
    D3DXVECTOR4 head;
    if (!m_landModel->GetHeadPosition(&head)) return FALSE;
    *out = vecops::Add3(head, m_lookDirection, 1.0f);
    return TRUE;
  }
  return FALSE;
}

void CQSCharacter::UpdateLookAt(float) {
  m_lookTimer = -1.0f;
  // No turn starts while a turn runs, at sea, for kinds with flag bit 1, or during an overlay
  // emotion.
  if (m_turnTimer >= 0.0f || IsAtSea() || (GetCharaKindInfo(m_kind).flags & 1) != 0 || IsPlayingEmotion()) return;
  D3DXVECTOR4 d;
  if (!GetLookAtDirection(&d)) return;
  // A 10 degree gap has a cosine of about 0.985, below the tolerance, so it starts a turn.
  if (vecops::Dot3(d, m_direction) >= kCosLookTolerance) return;
  // The sign of the cross product's y picks motion 118 or 117 for the two turning sides.
  StartTurn(vecops::Cross3(m_direction, d).y > 0.0f ? 118 : 117);
}

void CQSCharacter::StartTurn(int motion) {
  // m_turnTimer >= 0 marks a running turn; EndTurn sets it back to -1.
  m_turnTimer = 0.0f;
  if (m_landModel != nullptr) PlayMotion(motion, 1);
}

void CQSCharacter::EndTurn() {
  m_turnTimer = -1.0f;
  if (m_landModel != nullptr) PlayMotion(-1, 1);
}

float CQSCharacter::GetTurnLength() const {
  const float length = m_landModel ? m_landModel->GetMotionController().GetOverlayDuration() : 0.0f;
  return length > 0.0f ? length : kDefaultTurnLength;
}

void CQSCharacter::UpdateTurn(float dt) {
  D3DXVECTOR4 d;
  if (!GetLookAtDirection(&d)) {
    EndTurn();
    return;
  }
  // f is the elapsed share of the turn; e.g. 0.3 s into a 0.6 s turn gives 0.5.
  const float f = m_turnTimer / GetTurnLength();
  if (f >= 1.0f) {
    m_direction = d;
    EndTurn();
    return;
  }
  // Each tick rotates the current facing by fraction f of the remaining angle, so the facing
  // closes in faster as f grows and is set to d once f reaches 1.
  D3DXQUATERNION q;
  QuaternionFromTwoVectors(&q, FlatUnit(m_direction), d);
  // A zero w is replaced by the half turn about y before the power is taken.
  if (q.w == 0.0f) q = D3DXQUATERNION(0.0f, 1.0f, 0.0f, 0.0f);
  QuaternionPower(&q, f);
  D3DXVECTOR4 turned;
  QuaternionRotateVector(&turned, q, m_direction);
  m_direction = vecops::Normalize3(turned);
  m_turnTimer += dt;
}

BOOL CQSCharacter::FindNearbyGroundObject(SGuideArea* out) const {
  IGameMainScene* scene = GetGameMainScene();
  CGroundObjectManager* ground = scene ? scene->GetLandTerrain() : nullptr;
  if (ground == nullptr || out == nullptr) return FALSE;
  return ground->FindArea(m_position.x, m_position.z, *out);
}

// Type 0 seats the character kSeatDistance from point a, on the side where it stands. Types 1 and
// 2 are benches from a to b, with the seat taken along the bench and pushed out to one side. A
// seat counts only if the path to it crosses no wall, and a type 1 bench also tries its opposite
// side.
BOOL CQSCharacter::PrepareSeat() {
  SGuideArea area;
  if (FindNearbyGroundObject(&area)) {
    const D3DXVECTOR4& a = area.a;
    D3DXVECTOR4 seat = m_position, facing = m_direction;
    D3DXVECTOR4 otherSeat, otherFacing;
    bool place = true, hasOther = false;
    if (area.type == 0) {
      facing = FlatUnit(vecops::Sub3(m_position, a));
      // E.g. standing 200 units east of a puts the seat 50 units east of a, facing east.
      seat = D3DXVECTOR4(a.x + kSeatDistance * facing.x, a.y, a.z + kSeatDistance * facing.z, a.w);
    } else if (area.type == 1 || area.type == 2) {
      const D3DXVECTOR4 ab = vecops::Sub3(area.b, a);
      const float length = vecops::Length3(ab);
      // A bench without length is no place to sit.
      place = length >= 1e-6f && std::isfinite(length);
      if (place) {
        const D3DXVECTOR4 w = vecops::Scale3(ab, 1.0f / length);
        const D3DXVECTOR4 rel = vecops::Sub3(m_position, a);
        // e is the distance along the bench, clamped to [25, length-25]; e.g. length 200 with e 10
        // gives 25.
        float e = vecops::Dot3(rel, w);
        if (e < kBenchMargin)
          e = kBenchMargin;
        else if (e > length - kBenchMargin)
          e = length - kBenchMargin;
        // side is w turned 90 degrees in the XZ plane.
        const D3DXVECTOR4 side = vecops::Normalize3(D3DXVECTOR4(-w.z, 0.0f, w.x, 0.0f));
        if (area.type == 2) {
          facing = side;
        } else {
          // Type 1 faces the side the character is on, found from its offset across the bench.
          D3DXVECTOR4 perp = vecops::Sub3(rel, vecops::Scale3(w, vecops::Dot3(rel, w)));
          perp.y = 0.0f;
          if (vecops::Dot3(perp, perp) <= 1e-6f)
            facing = side;
          else
            facing = vecops::Normalize3(perp);
          // The other side of the bench faces the other way.
          otherFacing = vecops::Scale3(facing, -1.0f);
          hasOther = true;
        }
        const D3DXVECTOR4 base = vecops::Add3(a, vecops::Scale3(w, e), a.w);
        seat = vecops::Add3(base, vecops::Scale3(facing, kSeatDistance), a.w);
        if (hasOther) otherSeat = vecops::Add3(base, vecops::Scale3(otherFacing, kSeatDistance), a.w);
      }
    }
    if (place) {
      bool ok = !CrossesWall(m_position, seat);
      if (!ok && hasOther && !CrossesWall(m_position, otherSeat)) {
        seat = otherSeat;
        facing = otherFacing;
        ok = true;
      }
      if (ok) {
        m_anchorPosition = seat;
        m_anchorDirection = facing;
        m_anchorBlend = 0.0f;
        ApplyKind(GetSeatBehaviour());
        return TRUE;
      }
    }
  }
  // Without a usable seat, state bit 0x10 picks kind 60 or 59 by whether the model has a body
  // motion; otherwise a model without a body motion takes m_behaviour directly.
  if ((m_stateByte2 & 0x10) != 0 && m_landModel != nullptr) {
    ApplyKind(HasLandModelBodyMotion() ? 60 : 59);
    return TRUE;
  }
  if (m_landModel != nullptr && !HasLandModelBodyMotion()) {
    ApplyKind(m_behaviour);
    return TRUE;
  }
  // FALSE means nothing was applied; UpdateBehaviour then resets m_behaviour.
  return FALSE;
}

void CQSCharacter::UpdateAnchoredPose(float dt) {
  if (m_landModel == nullptr) return;
  // Away from kStandUpMotion the blend rises by 2 per second up to 1; during it the blend falls at
  // the same rate down to 0.
  if (m_landModel->GetMotionController().GetMotionId() != kStandUpMotion) {
    m_anchorBlend = std::min(1.0f, m_anchorBlend + 2.0f * dt);
    return;
  }
  // The position snaps to the anchor only while the blend is still full.
  if (m_anchorBlend >= 1.0f) m_position = m_anchorPosition;
  if (m_moving) {
    const D3DXVECTOR4 away = vecops::Sub3(m_targetPosition, m_anchorPosition);
    // A moving character faces its target as seen from the anchor, or the anchor direction when
    // the target lies straight above it.
    m_direction = (std::fabs(away.x) < 1e-6f && std::fabs(away.z) < 1e-6f) ? m_anchorDirection : FlatUnit(away);
  } else {
    m_position.y = m_landModel->GetGroundHeight();
    m_direction = m_anchorDirection;
    // The request is saved and put back so that MoveTo leaves it as it was.
    const int requested = m_requestedEmotion;
    MoveTo(m_position, m_anchorDirection, kWalkSpeedLimit, 1);
    m_requestedEmotion = requested;
  }
  m_anchorBlend = std::max(0.0f, m_anchorBlend - 2.0f * dt);
}
