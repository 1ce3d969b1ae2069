/*
 * Implements the character's state handling: clearing, readiness over the data-state families, the
 * three condition slots and what they allow, ship dimensions from the ship kind table, the owned
 * controller and the per-frame update. Update gates its steps on readiness. The controller is
 * owned and deleted here; the land and ship models are only pointed at, and Release detaches them.
 */
#include "game/QSCharacter.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/QSOnlineApp.h"
#include "app/SoundService.h"
#include "core/BuiltinTables.h"
#include "core/CharacterPartTable.h"
#include "game/CharaController.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/QSCharacterModel.h"

IMPLEMENT_DYNCREATE(CQSCharacter, CQSObject)

namespace {

// The part map of the costume slot (slot 2).
constexpr int kCostumePartMap = 2;

// Looks up the ship kind record for the outline's ship kind byte; callers treat a null record as
// an unknown kind and answer 0.
const CDataShipKind* FindShipKind(const CQSCharacter& c) {
  return GetGameCore()->GetDataTables().shipKinds.FindRecord(c.GetShipOutline().GetShipKind());
}

int KindClass(int kind) {
  return GetCharaKindInfo(kind).kindClass;
}

}  // namespace

// Reset clears the identity and every field, including deleting any controller (none yet here);
// the ship path is then reset on its own.
CQSCharacter::CQSCharacter() {
  Reset();
  ResetShipPath();
}

CQSCharacter::~CQSCharacter() {
  delete m_controller;
}

// A null buffer is ignored; all four components are written, w included.
void CQSCharacter::GetPosition(float* position) const {
  if (!position) return;
  position[0] = m_position.x;
  position[1] = m_position.y;
  position[2] = m_position.z;
  position[3] = m_position.w;
}

// After the base creation the data-state word is zeroed, so IsReady answers 0 until base info and
// position are marked ready again.
void CQSCharacter::Create(const CGameObjectCreate& record) {
  CQSObject::Create(record);
  ClearDataState();
}

void CQSCharacter::Release() {
  DetachLandModel();
  DetachShipModel();
}

void CQSCharacter::Reset() {
  m_id = 0;
  m_type = 0;
  ClearFields();
}

void CQSCharacter::ClearFields() {
  m_position = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
  m_targetPosition = m_position;
  m_direction = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  m_targetDirection = m_direction;
  m_lookTargetId = 0;
  m_lookAtMode = 0;
  m_stateByte1 = m_stateByte2 = 0;
  m_troubleWord = 0;
  m_seaFlags = 0;
  m_flagByte = 0;
  m_characterValue = 0;
  m_infoInts[0] = m_infoInts[1] = 0;
  m_name.clear();
  m_flagText.clear();
  m_infoByte1 = m_infoByte2 = 0;
  m_infoValue2 = 0;
  for (SCharaPart& p : m_colours) p = SCharaPart();
  for (SCharaPart& p : m_equipment) p = SCharaPart();
  m_motionTime = 0.0f;
  m_anchorBlend = 0.0f;
  // The model pointers are only dropped here, not detached; Release is the call that detaches
  // them.
  m_landModel = nullptr;
  m_shipModel = nullptr;
  m_behaviour = 0;
  m_requestedEmotion = m_pendingEmotion = -1;
  m_kind = 0;
  m_currentEmotion = -1;
  m_motionIdle = 1;
  ClearDataState();
  m_targetSpeed = 0.0f;
  // A controller still held here is deleted, not forgotten.
  DeleteController();
  m_currentSpeed = 0.0f;
  m_moving = 0;
  m_lookModeSource = 0;
  m_keptFloat = 1.0f;
  m_watchdog = m_lookTimer = m_turnTimer = -1.0f;
  // With all three slots at -1, Effective finds no override and answers the base slot, -1.
  std::fill(std::begin(m_sailLevel), std::end(m_sailLevel), -1);
  std::fill(std::begin(m_windSector), std::end(m_windSector), -1);
  m_valueA = m_valueB = m_valueC = 0;
  std::fill(std::begin(m_s), std::end(m_s), WORD(0));
  m_minimum = 0;
  m_statusInt = 0;
  m_v1 = m_v2 = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  m_mastMask = 0;
  std::fill(std::begin(m_statusBytes), std::end(m_statusBytes), BYTE(0));
  m_packed = 0;
  m_status16 = 0;
  m_sinkingState = 0;
  m_shipValue7 = m_shipMoveState = m_shipEffectFlag = m_seaMoveMode = 0;
  m_seaStatusInt = 0;
  m_cannons.RemoveAll();
  std::fill(std::begin(m_conditions), std::end(m_conditions), 0);
  m_shipOutline.Clear();
  std::fill(std::begin(m_statusA), std::end(m_statusA), 0);
  m_route.clear();
  m_shipPathTime = 0.0f;
  m_segmentDuration = 0.0f;
  m_statusB[0] = 0;
  m_statusB[1] = 0;
  m_statusB[2] = 1;
  // The data time restarts at the current time_t value.
  m_dataTime = static_cast<std::int64_t>(std::time(nullptr));
}

BOOL CQSCharacter::IsAtSea() const {
  const CGameCore* core = GetGameCore();
  return core->IsOpenSeaField() || core->IsFieldKind6To8();
}

// Base info and position must be ready first. Next, the outline for the current place must be
// ready, and the player also needs that place's status. If any of these is missing, an attached
// model for that place still counts as ready. Example: an NPC on land with base info, position and
// land outline is ready without status.
BOOL CQSCharacter::IsReady() const {
  if (!IsBaseInfoReady() || !IsPositionReady()) return 0;
  const BOOL atSea = IsAtSea();
  bool complete = atSea ? IsSeaOutlineReady() : IsLandOutlineReady();
  if (complete && IsPlayer()) complete = atSea ? IsSeaStatusReady() : IsLandStatusReady();
  if (complete) return 1;
  return atSea ? (m_shipModel != nullptr) : (m_landModel != nullptr);
}

// Types 2, 3 and 9, and a first colour id of 200 or more, are never pickable.
BOOL CQSCharacter::IsPickable() const {
  const int type = GetType();
  return IsReady() && type != 2 && type != 3 && type != 9 && m_colours[0].id < 200;
}

BOOL CQSCharacter::IsKindClass1Or2() const {
  const int c = KindClass(m_kind);
  return c == 1 || c == 2;
}
BOOL CQSCharacter::IsKindClass2() const {
  return KindClass(m_kind) == 2;
}
BOOL CQSCharacter::IsKindClass3() const {
  return KindClass(m_kind) == 3;
}
BOOL CQSCharacter::IsKindClass4() const {
  return KindClass(m_kind) == 4;
}

BOOL CQSCharacter::IsSpecialBehaviour() const {
  switch (m_behaviour) {
    case 3:
    case 11:
    case 17:
    case 38:
    case 43:
    case 44:
    case 45:
    case 51:
    case 59:
    case 60:
      return 1;
    default:
      return 0;
  }
}

// Seat behaviours answer themselves; every other one, including special behaviours 3, 59 and 60,
// answers 11.
int CQSCharacter::GetSeatBehaviour() const {
  switch (m_behaviour) {
    case 11:
    case 17:
    case 38:
    case 43:
    case 44:
    case 45:
    case 51:
      return m_behaviour;
    default:
      return 11;
  }
}

// Clear when flag bit 0 is off; with bit 0 on, only an empty text with bit 7 off is clear.
// Example: 0x81 with an empty text answers 0.
BOOL CQSCharacter::IsFlagTextClear() const {
  if ((m_flagByte & 1) == 0) return 1;
  if (!m_flagText.empty()) return 0;
  return (m_flagByte & 0x80) == 0;
}

BOOL CQSCharacter::HasNameBalloon() const {
  INameBalloonQuery* query = GetNameBalloonQuery();
  return query ? query->HasNameBalloon(m_id) : 0;
}

// Fills the first empty (0) slot and answers 1; 0 when all three are full. Duplicates are not
// checked.
BOOL CQSCharacter::AddCondition(int id) {
  for (int& slot : m_conditions) {
    if (slot == 0) {
      slot = id;
      return 1;
    }
  }
  return 0;
}

void CQSCharacter::SetCondition(int index, int id) {
  if (index >= 0 && index < 3) m_conditions[index] = id;
}

// Empty slots are skipped, so id 0 never matches.
BOOL CQSCharacter::HasCondition(int id) const {
  for (int slot : m_conditions)
    if (slot != 0 && slot == id) return 1;
  return 0;
}

BOOL CQSCharacter::HasAnyCondition10To20() const {
  return HasCondition(20) || HasCondition(17) || HasCondition(16) || HasCondition(11) || HasCondition(10);
}

BOOL CQSCharacter::HasAnyCondition600To603() const {
  return HasCondition(600) || HasCondition(601) || HasCondition(602) || HasCondition(603);
}

BOOL CQSCharacter::CanAct() const {
  return !HasAnyCondition600To603() && !HasCondition12() && !IsSeaBattleMode() && !HasAnyCondition10To20();
}

// Priority runs condition 12 (behaviour 10), then the 10..20 group (0, even with a 600 condition
// present), then 600, 601 and 602 to 6, 7 and 8, and 603 to 9.
int CQSCharacter::GetConditionBehaviour() const {
  if (HasCondition12()) return 10;
  if (HasAnyCondition10To20()) return 0;
  if (HasAnyCondition600To603()) {
    if (HasCondition(600)) return 6;
    if (HasCondition(601)) return 7;
    if (HasCondition(602)) return 8;
    return 9;
  }
  return 0;
}

BOOL CQSCharacter::IsOutlineRequestPending() const {
  return IsAtSea() ? IsSeaOutlineRequestPending() : IsLandOutlineRequestPending();
}

BOOL CQSCharacter::IsStatusRequestPending() const {
  return IsAtSea() ? IsSeaStatusRequestPending() : IsLandStatusRequestPending();
}

void CQSCharacter::ClearDataState() {
  m_dataState = 0;
  m_stateByte1 = m_stateByte2 = 0;
  m_troubleWord = 0;
  m_seaFlags = 0;
}

BOOL CQSCharacter::SetBehaviour(int b) {
  if (b >= 0 && b <= kMaxBehaviour) {
    m_behaviour = b;
    m_requestedEmotion = -1;
  }
  return 1;
}

BOOL CQSCharacter::SetEmotion(int e) {
  if (e == -1 || (e >= 0 && e < kEmotionCount)) m_requestedEmotion = e;
  return 1;
}

// The numerator times ten over the first status value (at least 1), clamped to 1..0xFFFF. Example:
// 3 over 40 gives 30/40 = 0, clamped up to 1; 50 over 0 gives 500.
int CQSCharacter::Ratio(WORD numerator) const {
  if (numerator == 0) return 0;
  const int q = (static_cast<int>(numerator) * 10) / std::max<int>(m_s[0], 1);
  return std::clamp(q, 1, 0xFFFF);
}

// Example: fore 12 and aft 8 give (12 + 8) * 100 = 2000.
float CQSCharacter::GetShipLength() const {
  const CDataShipKind* k = FindShipKind(*this);
  // The two parts come from the data file: their sum is taken in 64 bits.
  return k ? static_cast<float>(static_cast<long long>(k->GetLengthFore()) + k->GetLengthAft()) * 100.0f : 0.0f;
}
float CQSCharacter::GetShipBeam() const {
  const CDataShipKind* k = FindShipKind(*this);
  return k ? static_cast<float>(k->GetBeam()) * 100.0f : 0.0f;
}
float CQSCharacter::GetShipValue40() const {
  const CDataShipKind* k = FindShipKind(*this);
  return k ? static_cast<float>(k->GetMeasure40()) * 100.0f : 0.0f;
}
float CQSCharacter::GetShipValue28() const {
  const CDataShipKind* k = FindShipKind(*this);
  return k ? static_cast<float>(k->GetLengthFore()) * 100.0f : 0.0f;
}
float CQSCharacter::GetShipValue32() const {
  const CDataShipKind* k = FindShipKind(*this);
  return k ? static_cast<float>(k->GetLengthAft()) * 100.0f : 0.0f;
}

// Current and target are set alike, so nothing is left to move towards before the movement stops.
void CQSCharacter::SetPositionAndDirection(const D3DXVECTOR4& position, const D3DXVECTOR4& direction) {
  m_position = m_targetPosition = position;
  m_direction = m_targetDirection = direction;
  StopMovement();
}

void CQSCharacter::SetDirectionIfUnset(const D3DXVECTOR4& direction) {
  if (IsZeroVector(m_direction)) m_direction = direction;
}

void CQSCharacter::SetAppearance(const SCharaPart colours[5], const SCharaPart equipment[6]) {
  std::copy(colours, colours + 5, m_colours);
  std::copy(equipment, equipment + 6, m_equipment);
}

BOOL CQSCharacter::IsZeroVector(const D3DXVECTOR4& v) {
  return std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f;
}

void CQSCharacter::SetEquipment(int index, const SCharaPart& record) {
  if (index < 0 || index > 5) return;
  if (m_equipment[index] == record) return;
  m_equipment[index] = record;
  // Example: index 2 applies mask 0x400, the appearance bit of equipment record 2.
  if (index < 5) ApplyAppearance(0x100u << index);
}

BOOL CQSCharacter::HasPartFlags() const {
  // The part record of the costume (the first equipment record, slot 2's
  // part map): a nonzero body motion variant (flag bits 8-11). A land model
  // answers with the body it wears.
  if (m_landModel) return HasLandModelBodyMotion();
  const CQSOnlineApp* app = GetOnlineApp();
  if (!app) return 0;
  const CCharacterPartData* record =
      const_cast<CQSOnlineApp*>(app)->GetCharacterParts().GetPartMap(kCostumePartMap).Find(m_equipment[0].id);
  // Example: flags 0x0300 give (0x0300 >> 8) & 0xF = 3, nonzero, so the answer is 1.
  return record && ((record->GetFlags() >> 8) & 0xF) != 0;
}

// The old controller is always deleted, and only type 1 builds a new one. The movement targets
// snap to the current pose; speed, behaviour, emotions and kind return to their cleared values.
void CQSCharacter::CreateController(int type) {
  DeleteController();
  if (type == 1) m_controller = new CCharaControllerLand(this);
  if (m_controller) m_controller->Init();
  m_targetPosition = m_position;
  m_targetDirection = m_direction;
  m_watchdog = -1.0f;
  m_currentSpeed = m_targetSpeed = 0.0f;
  m_keptFloat = 1.0f;
  m_anchorBlend = 0.0f;
  m_moving = 0;
  m_behaviour = 0;
  m_requestedEmotion = m_pendingEmotion = -1;
  m_kind = 0;
  m_currentEmotion = -1;
}

void CQSCharacter::DeleteController() {
  delete m_controller;
  m_controller = nullptr;
}

// Answers the controller only when it reports type 0; otherwise null.
CCharaControllerLand* CQSCharacter::GetLandController() const {
  return (m_controller && m_controller->GetType() == 0) ? static_cast<CCharaControllerLand*>(m_controller) : nullptr;
}

void CQSCharacter::UpdateController(float dt, int flag) {
  if (m_controller) m_controller->Update(dt, flag);
}

// Refused (0) when CanAct fails; otherwise a land controller decides, or else the behaviour is
// stored, which answers 1.
BOOL CQSCharacter::SetBehaviourChecked(int b) {
  if (!CanAct()) return 0;
  if (CCharaControllerLand* land = GetLandController()) return land->SetBehaviour(b);
  return SetBehaviour(b);
}

BOOL CQSCharacter::SetEmotionChecked(int e) {
  CCharaControllerLand* land = GetLandController();
  if (!land) return SetEmotion(e);
  // A special behaviour or behaviour 5 is dropped to 0 before the land controller plays the
  // emotion.
  if (IsSpecialBehaviour() || IsBehaviour5()) m_behaviour = 0;
  return land->SetEmotion(e);
}

void CQSCharacter::StopControllerWalk() {
  if (!IsPlayer() || IsAtSea() || !m_moving) return;
  if (CCharaControllerLand* land = GetLandController()) land->StopWalkTimer();
}

void CQSCharacter::StartControllerTurn() {
  if (!IsPlayer() || IsAtSea()) return;
  if (HasCondition12() || HasAnyCondition10To20() || HasAnyCondition600To603()) return;
  if (CCharaControllerLand* land = GetLandController()) land->TurnTowards(m_position, m_direction, 0);
}

// The player's clock and sound origin update before any readiness test. Movement runs at sea,
// while a turn timer runs, or for a walking kind. Behaviour waits for IsReady. Only a land
// character with a land model updates that model, and class-2 kinds blend toward their anchor
// first.
void CQSCharacter::Update(float dt) {
  if (IsPlayer()) {
    AdvanceClock(dt);
    if (ISoundService* sound = GetSoundService()) sound->SetSeOrigin(m_position.x, m_position.y, m_position.z);
  }
  if (!IsInfoAndPositionReady()) return;
  UpdateLookAt(dt);
  if (IsAtSea() || m_turnTimer >= 0.0f || IsWalkingKind()) UpdateMovement(dt);
  if (IsAtSea()) UpdateShipModel(dt);
  if (!IsReady()) return;
  UpdateBehaviour(dt);
  if (IsAtSea() || m_landModel == nullptr) return;
  if (IsKindClass2()) UpdateAnchoredPose(dt);
  m_landModel->Update(dt);
}
