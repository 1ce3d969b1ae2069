/*
 * Drives a character model's animation each frame. The base motion controller plays the skeleton
 * motion; beside it, separate tracks pose the hand part, the body part, a held item and an overlay
 * (emotion) motion, each with an optional cross-fade track. The face part is posed from a
 * sub-motion whose frames are expressions, with blinks chosen at random. `Update` runs in a fixed
 * order: motion events, part tracks, expression, skeleton, overlay, the character's position,
 * frame matrices, head turn, footsteps, effects. Foot positions are read before the pose changes
 * and again after it, and a footstep sounds when the two differ.
 */
#include "game/QSCharacterModelController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/SoundService.h"
#include "core/BuiltinTables.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"
#include "game/CharaEffects.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "render/DXModelDataXVM2.h"
#include "render/MotionData.h"

namespace {

// Only a model with exactly this many frames counts as a full skeleton; head turning, footsteps
// and putting item motions on slot 6 all require it.
constexpr DWORD kFullSkeletonFrames = 20;
constexpr DWORD kControllerHeadFrame = CQSCharacterModel::kHeadFrame,
                kControllerLeftFootFrame = CQSCharacterModel::kLeftFootFrame,
                kControllerRightFootFrame = CQSCharacterModel::kRightFootFrame;
// Kept as sines so they compare directly with the y of a unit direction: the head looks at most 15
// degrees up and 30 degrees down.
const float kSinUp = std::sin(15.0f * std::numbers::pi_v<float> / 180.0f);
const float kSinDown = std::sin(30.0f * std::numbers::pi_v<float> / 180.0f);
constexpr float kMaxHeadAngle = 45.0f * std::numbers::pi_v<float> / 180.0f;
// A target turned more than 120 degrees away sends the head back to rest; between 45 and 120
// degrees the turn is clamped to 45.
constexpr float kBehindAngle = 120.0f * std::numbers::pi_v<float> / 180.0f;
// Step sounds: the character voice of the step index (kinds below 27).
constexpr int kFootstepIndexes = 27;

// Only the vector part is tested, so a unit quaternion with w of 1 or -1 counts as no turn.
bool IsIdentity(const D3DXQUATERNION& q) {
  return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f;
}

// The rotation angle of a unit quaternion, 0..pi.
float AngleOf(const D3DXQUATERNION& q) {
  // Taking |w| gives q and -q the same angle, and the clamp keeps acos in its domain. Example: w
  // 0.5 gives 2·acos(0.5), which is 120 degrees.
  return 2.0f * std::acos(std::clamp(std::fabs(q.w), 0.0f, 1.0f));
}

D3DXQUATERNION Conjugate(const D3DXQUATERNION& q) {
  return D3DXQUATERNION(-q.x, -q.y, -q.z, q.w);
}

// The loop mode sits in bits 16-23 of the link's second word.
DWORD LoopOf(const SMotionLink& link) {
  return (link.word1 >> 16) & 0xFF;
}
// The fallback motion is the low half of the first word; 0xFFFF means there is none.
int FallbackOf(const SMotionLink& link) {
  return static_cast<int>(link.word0 & 0xFFFF);
}

// The body part's motion value (bits 8-11 of its flags word), 0 without one.
int BodyMotionValue(const CQSCharacterModel* model) {
  const CCharacterPartData* body = model ? model->GetPartData(CQSCharacterModel::kBodySlot) : nullptr;
  return body ? (body->GetFlags() >> 8) & 0xF : 0;
}

// Length in seconds, for example 60 frames at 30 per second gives 2. It is 0 for no motion or a
// rate that is not positive.
float Duration(const CMotionData* motion) {
  if (motion == nullptr || motion->GetFrameRate() <= 0.0f) return 0.0f;
  return static_cast<float>(motion->GetFrameCount()) / motion->GetFrameRate();
}

// The high half of the link's first word is the motion's expression index. With no motion the
// index is 1.
int ExpressionOf(int motion) {
  return motion < 0 ? 1 : static_cast<int>(GetMotionLink(motion).word0 >> 16);
}

constexpr float kExpressionBlend = 0.4f;
constexpr int kFaceSlot = 0;
constexpr int kExpressionSets = 8;

}  // namespace

// Loads the expression motion once and keeps it until ReleaseExtraMotion. A positive time holds
// this expression until it runs out. A new index only starts a 0.4 s blend when its rest frame
// differs from the current one. Answers FALSE without a kind, a face part or an expression motion.
BOOL CQSCharacterModelController::PlayExtraMotion(CQSCharacterModel* model, int index, float time) {
  if (model == nullptr || model->GetCharaKind() < 0 || model->GetPartId(kFaceSlot) < 0) return FALSE;
  if (m_expression == nullptr) {
    // Faces are numbered by their expression set in thousands; a face past
    // the sets has none.
    const int set = model->GetPartId(kFaceSlot) / 1000;
    // For example, face 2500 uses set 2, and faces from 8000 up have no set.
    if (set >= kExpressionSets) return FALSE;
    const int number = GetCharaSubMotionId(model->GetCharaKind(), set);
    // A negative number and a number with bit 0x8000 set are both treated as "no motion", the same
    // test used for every motion lookup here.
    if (number < 0 || (number & 0x8000) != 0) return FALSE;
    m_expression = model->FetchMotion(CQSCharacterModel::kSubMotionBase + static_cast<DWORD>(number));
    if (m_expression == nullptr) return FALSE;
    // One frame a second: a track time is an expression frame.
    m_expression->SetFrameRate(1.0f);
  }
  m_expressionTimer = time;
  // When the same index is asked again, only the timer is refreshed.
  if (index != m_expressionIndex) {
    m_expressionIndex = index;
    const SIdleMotionPair& entry = GetIdleMotionPair(index);
    if (entry.frameA != m_expressionFrame) {
      m_previousExpressionFrame = m_expressionFrame;
      m_expressionElapsed = 0.0f;
      m_expressionFrame = entry.frameA;
      m_expressionBlend = kExpressionBlend;
    }
  }
  return TRUE;
}

void CQSCharacterModelController::ReleaseExtraMotion() {
  C3DResource::Release(m_expression);
  m_expression = nullptr;
}

// The current frame is m_expressionFrame and the blend source is m_previousExpressionFrame; the
// two are equal when no blend runs. Once they are equal, the idle pair moves between its rest
// frame A and blink frame B. From B it goes back to A at once. From A it goes to B at random, or
// at once when there is no mean interval.
void CQSCharacterModelController::UpdateExpression(CQSCharacterModel* model, bool drawable, float dt) {
  if (m_expression == nullptr) return;
  const SIdleMotionPair& entry = GetIdleMotionPair(m_expressionIndex);
  // A blend is running while elapsed is below the blend length; when it finishes, the source frame
  // catches up to the target.
  if (m_expressionBlend > m_expressionElapsed) {
    m_expressionElapsed += dt;
    if (m_expressionElapsed >= m_expressionBlend) {
      m_expressionElapsed = m_expressionBlend = 0.0f;
      m_previousExpressionFrame = m_expressionFrame;
    }
  }
  if (m_expressionFrame == m_previousExpressionFrame && entry.frameA != entry.frameB) {
    int next = -1;
    if (m_expressionFrame == entry.frameB) {
      next = entry.frameA;
    } else if (entry.meanInterval > 0.0f) {
      // A blink now and then: on average once per mean interval.
      if (static_cast<int>(dt * 65536.0f / entry.meanInterval) >= (std::rand() & 0x7FFF)) next = entry.frameB;
    } else {
      next = entry.frameB;
    }
    if (next >= 0) {
      m_previousExpressionFrame = m_expressionFrame;
      m_expressionFrame = next;
      m_expressionElapsed = 0.0f;
      m_expressionBlend = entry.blendTime;
      // A zero blend time makes the switch at once.
      if (m_expressionBlend <= 0.0f) m_previousExpressionFrame = m_expressionFrame;
    }
  }
  // When the held time runs out, the face goes back to the current action's expression, or to
  // index 0 when there is no action.
  if (m_expressionTimer > 0.0f) {
    m_expressionTimer -= dt;
    if (m_expressionTimer <= 0.0f) {
      m_expressionTimer = 0.0f;
      PlayExtraMotion(model, m_motionId < 0 ? 0 : ExpressionOf(m_motionId), 0.0f);
    }
  }
  // The expression state above keeps running off screen; only posing the face needs a drawable
  // model.
  if (!drawable || model == nullptr || m_expression == nullptr) return;
  // With both frames at rest the far face is used and the face is not posed.
  if (m_expressionFrame == 0 && m_previousExpressionFrame == 0) {
    model->UseFarFace();
    return;
  }
  // When the model refuses the near face (far away, not detailed or not facing the camera), the
  // face is left unposed.
  if (!model->UseNearFace()) return;
  CQSCharacterPartModel& face = model->GetPart(kFaceSlot);
  SMotionTrack track;
  // The frame number is used as the time, since the rate was set to 1.
  track.Set(m_expression, 0, static_cast<float>(m_expressionFrame));
  track.Apply(&face);
  // The old frame is laid over the new one with the weight that remains. Example: 0.1 s into a 0.4
  // s blend gives 0.75.
  if (m_expressionBlend > 0.0f && m_previousExpressionFrame != m_expressionFrame) {
    track.Set(m_expression, 0, static_cast<float>(m_previousExpressionFrame));
    track.ApplyBlended(&face, 1.0f - m_expressionElapsed / m_expressionBlend);
  }
  // The local track is used only for this pose and is cleared before it goes out of scope.
  track.Clear();
}

CQSCharacterModelController::~CQSCharacterModelController() {
  for (SMotionTrack* t : {&m_hand, &m_body, &m_bodyFade, &m_overlay, &m_overlayBody, &m_item, &m_itemFade}) t->Clear();
  ReleaseExtraMotion();
}

// Returns the face, head and item state to rest. The -1 ids let the next PlayMotion or
// PlayOverlayMotion with any id start playing. The part tracks themselves are left as they are.
void CQSCharacterModelController::Reset() {
  m_headTurn = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
  ReleaseExtraMotion();
  m_expressionIndex = 0;
  m_expressionFrame = m_previousExpressionFrame = 0;
  m_expressionElapsed = m_expressionBlend = m_expressionTimer = 0.0f;
  m_motionId = -1;
  m_overlayId = -1;
  m_overlayFade = 0.0f;
  m_itemTarget = nullptr;
}

// The model argument is not used; only the character is told to drop its land-model pointer.
void CQSCharacterModelController::Detach(CModelObject*) {
  if (m_character != nullptr) m_character->ClearLandModelPointer();
}

// The model's own kind comes first; the character's kind is used before the model has one.
int CQSCharacterModelController::MotionKind(const CQSCharacterModel* model) const {
  if (model != nullptr && model->GetCharaKind() >= 0) return model->GetCharaKind();
  return m_character != nullptr ? m_character->GetKind() : -1;
}

// Variant 0 is the skeleton, 1 the hand, 5 the item, and the body part's value plus 1 is the body.
// The caller gets one reference and must release it.
CMotionData* CQSCharacterModelController::FetchMotion(CQSCharacterModel* model, int kind, int motion,
                                                      int variant) const {
  if (model == nullptr || kind < 0 || motion < 0) return nullptr;
  const int number = GetCharaMotionId(kind, motion, variant);
  if (number < 0 || (number & 0x8000) != 0) return nullptr;
  return model->FetchMotion(CQSCharacterModel::kCharaMotionBase + static_cast<DWORD>(number));
}

// The hand part uses its motion shape only while a hand motion exists, and its default shape
// otherwise.
void CQSCharacterModelController::SetHandMotion(CQSCharacterModel* model, CMotionData* motion, DWORD loop,
                                                float startTime) {
  m_hand.Set(motion, loop, startTime);
  if (model == nullptr) return;
  if (motion != nullptr)
    model->UseMotionHand();
  else
    model->UseDefaultHand();
}

// The outgoing item motion is copied into the fade track at its current time so it can blend out;
// a zero blend drops it.
void CQSCharacterModelController::CrossFadeItemMotion(CChildModelObject* target, CMotionData* motion, DWORD loop,
                                                      float startTime, float blend) {
  m_itemTarget = target;
  if (blend > 0.0f)
    m_itemFade.Set(m_item.motion, m_item.loop, m_item.time);
  else
    m_itemFade.Clear();
  m_item.Set(motion, loop, startTime);
}

void CQSCharacterModelController::CrossFadeBodyMotion(CMotionData* motion, DWORD loop, float startTime, float blend) {
  if (blend > 0.0f)
    m_bodyFade.Set(m_body.motion, m_body.loop, m_body.time);
  else
    m_bodyFade.Clear();
  m_body.Set(motion, loop, startTime);
}

// Asking for the current id does nothing. A negative id stops every action track and shows
// expression 1. When the kind lacks the motion, a playable fallback takes its place, and
// m_motionId records the fallback, so asking for the original id again replays it.
void CQSCharacterModelController::PlayMotion(CQSCharacterModel* model, int motion, BOOL blend, BOOL keepPhase) {
  if (motion == m_motionId) return;
  m_motionId = motion;
  if (motion < 0) {
    Play(nullptr, 0, 0.0f, 0.0f);
    SetHandMotion(model, nullptr, 0, 0.0f);
    m_body.Clear();
    m_bodyFade.Clear();
    PlayExtraMotion(model, 1, 0.0f);
    return;
  }
  const int kind = MotionKind(model);
  if (kind < 0) return;
  SMotionLink link = GetMotionLink(motion);
  const int number = GetCharaMotionId(kind, motion, 0);
  if (number < 0 || (number & 0x8000) != 0) {
    const int fallback = FallbackOf(link);
    const int fallbackNumber = fallback != 0xFFFF ? GetCharaMotionId(kind, fallback, 0) : -1;
    if (fallbackNumber >= 0 && (fallbackNumber & 0x8000) == 0) {
      motion = m_motionId = fallback;
      link = GetMotionLink(fallback);
    }
  }
  CMotionData* skeleton = FetchMotion(model, kind, motion, 0);
  const CMotionData* old = GetCurrent().motion;
  float start = 0.0f;
  // Keeps the position in proportion to the length. Example: time 10 of 40 frames becomes 15 of 60
  // frames.
  if (keepPhase && old != nullptr && skeleton != nullptr && old->GetFrameCount() > 0)
    start =
        static_cast<float>(skeleton->GetFrameCount()) * GetCurrent().time / static_cast<float>(old->GetFrameCount());
  const DWORD loop = LoopOf(link);
  const float blendTime = blend ? kBlendTime : 0.0f;
  Play(skeleton, loop, start, blendTime);
  C3DResource::Release(skeleton);

  CMotionData* hand = FetchMotion(model, kind, motion, 1);
  SetHandMotion(model, hand, loop, start);
  C3DResource::Release(hand);

  if (model != nullptr) {
    // On a full skeleton the item motion poses slot 6; otherwise it poses slot 3.
    const bool full = model->GetModelData() != nullptr && model->GetFrames().Count() == kFullSkeletonFrames;
    CMotionData* item = FetchMotion(model, kind, motion, 5);
    CrossFadeItemMotion(&model->GetPart(full ? CQSCharacterModel::kItemSlot : CQSCharacterModel::kHeadSlot), item, loop,
                        start, blendTime);
    C3DResource::Release(item);
  }
  // A body part with motion value 0 has no motion of its own, so its tracks are cleared.
  if (const int value = BodyMotionValue(model)) {
    CMotionData* body = FetchMotion(model, kind, motion, value + 1);
    CrossFadeBodyMotion(body, loop, start, blendTime);
    C3DResource::Release(body);
  } else {
    m_body.Clear();
    m_bodyFade.Clear();
  }
  PlayExtraMotion(model, ExpressionOf(motion), 0.0f);
}

// Setting the id to -1 gets past the same-id check in PlayMotion. Releasing the expression makes
// it load again for the current kind and face. The motion replays without a blend at the same
// phase, and a zero-time update poses it at once.
void CQSCharacterModelController::RestartMotion(CQSCharacterModel* model) {
  const int motion = m_motionId;
  m_motionId = -1;
  ReleaseExtraMotion();
  PlayMotion(model, motion, FALSE, TRUE);
  if (model != nullptr) Update(model, 0.0f);
}

// Loads the body variant again for the current body part at the action's current time, with no
// blend; the tracks are cleared when there is no action, no body value or no kind.
void CQSCharacterModelController::RestartBodyMotion(CQSCharacterModel* model) {
  const int value = BodyMotionValue(model);
  const int kind = MotionKind(model);
  if (m_motionId < 0 || value == 0 || kind < 0) {
    m_body.Clear();
    m_bodyFade.Clear();
    return;
  }
  CMotionData* body = FetchMotion(model, kind, m_motionId, value + 1);
  CrossFadeBodyMotion(body, LoopOf(GetMotionLink(m_motionId)), GetCurrent().time, 0.0f);
  C3DResource::Release(body);
}

// Answers FALSE for the current id or when there is no kind. A negative id clears the overlay but
// leaves the hand track as it is. Overlay tracks use loop 0, and UpdateOverlay treats their end as
// the end of the emotion.
BOOL CQSCharacterModelController::PlayOverlayMotion(CQSCharacterModel* model, int motion, BOOL fade) {
  if (motion == m_overlayId) return FALSE;
  if (motion < 0) {
    m_overlayId = -1;
    m_overlay.Clear();
    m_overlayBody.Clear();
    return TRUE;
  }
  const int kind = MotionKind(model);
  if (kind < 0) return FALSE;
  m_overlayId = motion;
  CMotionData* overlay = FetchMotion(model, kind, motion, 0);
  m_overlay.Set(overlay, 0, 0.0f);
  C3DResource::Release(overlay);
  m_overlayFade = fade ? kOverlayFade : 0.0f;
  // The hand track is replaced only when the overlay has a hand variant.
  if (CMotionData* hand = FetchMotion(model, kind, motion, 1)) {
    SetHandMotion(model, hand, 0, 0.0f);
    hand->Release();
  }
  const int value = BodyMotionValue(model);
  CMotionData* body = value ? FetchMotion(model, kind, motion, value + 1) : nullptr;
  m_overlayBody.Set(body, 0, 0.0f);
  C3DResource::Release(body);
  return TRUE;
}

float CQSCharacterModelController::GetMotionLength() const {
  return Duration(GetCurrent().motion);
}

void CQSCharacterModelController::OnMotionEnd() {
  if (m_character != nullptr) m_character->OnMotionEnded(m_motionId);
}

float CQSCharacterModelController::GetOverlayDuration() const {
  return Duration(m_overlay.motion);
}

// -1 means apply at full weight. Example: duration 2 s and fade 0.3 s give 0.33 at t 0.1 and at t
// 1.9, and -1 at t 1. The half-duration test keeps a short overlay from fading in past its middle.
float CQSCharacterModelController::GetOverlayWeight() const {
  if (m_overlayFade <= 0.0f || m_overlay.motion == nullptr) return -1.0f;
  const float duration = Duration(m_overlay.motion);
  const float t = m_overlay.time;
  if (t < m_overlayFade && t < duration * 0.5f) return t / m_overlayFade;
  if (duration - t < m_overlayFade) return (duration - t) / m_overlayFade;
  return -1.0f;
}

// Runs after the skeleton update, so the overlay's pose goes over the action's pose.
void CQSCharacterModelController::UpdateOverlay(CQSCharacterModel* model, bool drawable, float dt) {
  if (m_overlay.motion == nullptr) return;
  if (drawable) {
    const float w = GetOverlayWeight();
    const bool body = BodyMotionValue(model) != 0;
    if (w < 0.0f) {
      m_overlay.Apply(model);
      if (body) m_overlayBody.Apply(&model->GetPart(CQSCharacterModel::kBodySlot));
    } else {
      m_overlay.ApplyBlended(model, w);
      if (body) m_overlayBody.ApplyBlended(&model->GetPart(CQSCharacterModel::kBodySlot), w);
    }
  }
  m_overlayBody.Advance(dt);
  // A zero from Advance marks the end of the overlay.
  if (m_overlay.Advance(dt) != 0) return;
  // The emotion ended: the hands go back to the action motion.
  m_overlay.Clear();
  m_overlayBody.Clear();
  m_overlayId = -1;
  CMotionData* hand = FetchMotion(model, MotionKind(model), m_motionId, 1);
  SetHandMotion(model, hand, GetCurrent().loop, GetCurrent().time);
  C3DResource::Release(hand);
  if (m_character != nullptr) m_character->StopTurnMotion();
}

void CQSCharacterModelController::Update(CModelObject* object, float dt) {
  // A model that is not a character model gets only the base controller's update.
  auto* model = object ? static_cast<CQSCharacterModel*>(object->CastTo(CQSCharacterModel::ms_typeID)) : nullptr;
  if (model == nullptr) {
    CMotionModelController::Update(object, dt);
    return;
  }
  const bool drawable = model->IsInDrawRange() && model->GetModelData() != nullptr;
  if (m_character != nullptr) model->GetMotionEvents().Update(dt, *this);
  D3DXVECTOR4 feet[2];
  float threshold = 0.0f;
  // These foot positions come from last frame's pose; PlayFootsteps compares them with the new
  // pose.
  const bool footsteps = drawable && TakeFootPositions(model, feet, &threshold);
  const bool fading = CrossFading();
  // The weight left to the outgoing body and item poses. Example: 0.1 s into a 0.25 s blend gives
  // 0.6.
  const float fadeWeight = fading ? 1.0f - GetElapsed() / GetBlendLength() : 0.0f;
  const bool body = BodyMotionValue(model) != 0;
  if (drawable) {
    m_hand.Apply(&model->GetPart(CQSCharacterModel::kHandSlot));
    if (body) {
      m_body.Apply(&model->GetPart(CQSCharacterModel::kBodySlot));
      if (fading) m_bodyFade.ApplyBlended(&model->GetPart(CQSCharacterModel::kBodySlot), fadeWeight);
    }
    if (m_itemTarget != nullptr) {
      m_item.Apply(m_itemTarget);
      if (fading) m_itemFade.ApplyBlended(m_itemTarget, fadeWeight);
    }
  }
  m_hand.Advance(dt);
  m_body.Advance(dt);
  // The fade tracks advance only while the skeleton cross-fade runs.
  if (fading) {
    m_bodyFade.Advance(dt);
    m_itemFade.Advance(dt);
  }
  m_item.Advance(dt);
  UpdateExpression(model, drawable, dt);
  if (drawable) {
    UpdateModel(model, dt);
    // Near the end of the motion the face returns to rest.
    const int reset = m_motionId >= 0 ? static_cast<SHORT>(GetMotionLink(m_motionId).word1 & 0xFFFF) : 0;
    const CMotionData* skeleton = GetCurrent().motion;
    if (reset > 0 && skeleton != nullptr && skeleton->GetFrameRate() > 0.0f &&
        GetCurrent().time > Duration(skeleton) - static_cast<float>(reset) / skeleton->GetFrameRate())
      PlayExtraMotion(model, 0, 0.0f);
  } else {
    // Off screen the time still moves on, but nothing is posed.
    Advance(dt);
  }
  UpdateOverlay(model, drawable, dt);
  if (m_character != nullptr) {
    D3DXVECTOR4 position, direction;
    m_character->GetInterpolatedPose(&position, &direction);
    // The character's pose is set before the frames update, so the world matrix is current for
    // them.
    model->SetTransform(position, direction);
  }
  if (drawable) {
    // Frames are updated before the head turn, because it overwrites the head frame's world
    // matrix, and before footsteps, which read the new foot frames.
    model->GetFrames().UpdateWithRoot(model->GetWorldMatrix());
    UpdateHeadTurn(model, dt);
    if (footsteps) PlayFootsteps(model, feet, threshold);
  }
  if (m_character != nullptr) model->UpdateEffects(dt);
}

void CQSCharacterModelController::UpdateHeadTurn(CQSCharacterModel* model, float dt) {
  SModelFrames& frames = model->GetFrames();
  if (m_character == nullptr || frames.Count() != kFullSkeletonFrames) return;
  D3DXVECTOR4 target;
  const bool hasTarget = m_character->GetHeadTarget(&target) != 0;
  if (!hasTarget && IsIdentity(m_headTurn)) return;
  D3DXMATRIX& head = frames.frames[kControllerHeadFrame].world;
  D3DXQUATERNION wanted(0.0f, 0.0f, 0.0f, 1.0f);
  if (hasTarget) {
    // The head's position is its matrix's translation row. A target at the head's position leaves
    // the turn wanted at rest.
    const D3DXVECTOR4 toTarget(target.x - head.m[3][0], target.y - head.m[3][1], target.z - head.m[3][2], 0.0f);
    if (vecops::Dot3(toTarget, toTarget) > 1e-6f) {
      D3DXVECTOR4 local;
      Vec3TransformByInverse3x3(&local, head, toTarget);
      local = vecops::Normalize3(local);
      // Example: local y 0.6 is over 0.259. With flat 0.8, the scale is 0.966 / 0.8 = 1.21, which
      // gives a unit direction with y exactly 0.259.
      const float limit = local.y > 0.0f ? kSinUp : -kSinDown;
      bool keep = false;
      if (std::fabs(local.y) > std::fabs(limit)) {
        // Too steep: the horizontal part grows until the direction is
        // exactly at the limit. Straight up or down keeps the turn it has.
        const float flat = std::sqrt(local.x * local.x + local.z * local.z);
        keep = flat < 1e-6f;
        if (!keep) {
          const float scale = std::sqrt(1.0f - limit * limit) / flat;
          local = D3DXVECTOR4(local.x * scale, limit, local.z * scale, 0.0f);
        }
      }
      if (keep) {
        wanted = m_headTurn;
      } else {
        // The head's local x axis is the direction the turn starts from.
        QuaternionFromTwoVectors(&wanted, D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f), local);
        const float angle = AngleOf(wanted);
        if (angle > kBehindAngle)
          wanted = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
        else if (angle > kMaxHeadAngle)
          QuaternionPower(&wanted, kMaxHeadAngle / angle);
      }
    }
  }
  // Both at rest: snap to an exact identity and skip the matrix work.
  if (IsIdentity(wanted) && IsIdentity(m_headTurn)) {
    m_headTurn = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    return;
  }
  D3DXQUATERNION step;
  QuaternionProduct(&step, wanted, Conjugate(m_headTurn));
  // Flipping the sign keeps the step on the shorter path.
  if (step.w < 0.0f) step = D3DXQUATERNION(-step.x, -step.y, -step.z, -step.w);
  const float angle = AngleOf(step);
  // The head turns at most pi radians a second, for example 3 degrees in a 1/60 s frame.
  const float limit = std::max(dt, 0.0f) * std::numbers::pi_v<float>;
  if (angle <= limit) {
    m_headTurn = wanted;
  } else {
    QuaternionPower(&step, limit / angle);
    D3DXQUATERNION turned;
    QuaternionProduct(&turned, step, m_headTurn);
    m_headTurn = turned;
  }
  // The turn applies in the head's own space, about the head's position.
  D3DXMATRIX rotation;
  D3DXMatrixIdentity(&rotation);
  Matrix34FromQuaternion(&rotation, m_headTurn);
  // Only the rotation is kept, so the head stays where it is.
  rotation.m[0][3] = rotation.m[1][3] = rotation.m[2][3] = 0.0f;
  D3DXMATRIX turnedHead;
  // The rotation comes first, so it turns the head in its own space.
  D3DXMatrixMultiply(&turnedHead, &rotation, &head);
  head = turnedHead;
}

// Only for the player's full skeleton. The threshold is the left foot's bind-pose height plus 1.
// Feet are brought into model space. Answers true when either foot is above the threshold.
bool CQSCharacterModelController::TakeFootPositions(CQSCharacterModel* model, D3DXVECTOR4 feet[2],
                                                    float* threshold) const {
  const CDXModelDataXVM2* data = model->GetModelData();
  const SModelFrames& frames = model->GetFrames();
  if (m_character == nullptr || !m_character->IsPlayer() || data == nullptr || frames.Count() != kFullSkeletonFrames)
    return false;
  D3DXMATRIX rest;
  data->GetBindPoseMatrix(&rest, kControllerLeftFootFrame);
  *threshold = rest.m[3][1] + 1.0f;
  D3DXMATRIX inverse;
  MatrixInverseAffine(&inverse, model->GetWorldMatrix());
  const DWORD foot[2] = {kControllerLeftFootFrame, kControllerRightFootFrame};
  for (int i = 0; i < 2; ++i) {
    const D3DXMATRIX& m = frames.frames[foot[i]].world;
    D3DXVECTOR4 world(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
    D3DXVec4Transform(&feet[i], &world, &inverse);
  }
  return feet[0].y > *threshold || feet[1].y > *threshold;
}

// A step is a foot that was above the threshold and has now reached it, or that crossed z from
// positive to negative. Only motions 0 to 2 make sounds. Example: ground kind 5 with motion 2
// gives voice index 11.
void CQSCharacterModelController::PlayFootsteps(CQSCharacterModel* model, const D3DXVECTOR4 before[2],
                                                float threshold) {
  D3DXVECTOR4 after[2];
  float unused = 0.0f;
  // The threshold comes out the same as before, so it is thrown away.
  TakeFootPositions(model, after, &unused);
  bool step = false;
  for (int i = 0; i < 2; ++i) {
    if (before[i].y <= threshold) continue;
    if (after[i].y <= threshold || (before[i].z > 0.0f && after[i].z < 0.0f)) step = true;
  }
  if (!step || m_motionId < 0 || m_motionId > 2) return;
  const int index = 2 * model->GetGroundKind() + (m_motionId == 2 ? 1 : 0);
  if (index < 0 || index >= kFootstepIndexes) return;
  if (ISoundService* sound = GetSoundService()) sound->PlayCharacterVoice(index);
}
