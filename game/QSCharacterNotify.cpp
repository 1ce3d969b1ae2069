// A character's data requests (each send builds the matching notify record
// from the tour's tables and applies it at once) and what each record changes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>

#include "app/FrameServices.h"
#include "core/CharaOutline.h"
#include "core/WorldCoord.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"

namespace {

// May return null; every caller here checks the result first.
ITourService* Tour() {
  return GetFrameServices().tour;
}

// The colour records from a 13-byte appearance code; records 3 and 4 keep
// their initial values.
void ColoursFromCode(SCharaPart colours[5], const BYTE code[13]) {
  // Each record starts as value 0 with white colour and full alpha, so any record the decoder
  // leaves alone comes out white and opaque.
  SCharaColour c[kCharaColourRecords] = {};
  for (SCharaColour& one : c) {
    one.value = 0;
    one.colour[0] = one.colour[1] = one.colour[2] = 255;
    one.alpha = 255;
  }
  CharaOutlineFromBytes(c, code);
  for (int i = 0; i < kCharaColourRecords; ++i) {
    colours[i].id = c[i].value;
    colours[i].bytes[0] = c[i].colour[0];
    colours[i].bytes[1] = c[i].colour[1];
    colours[i].bytes[2] = c[i].colour[2];
    colours[i].bytes[3] = c[i].alpha;
  }
}

// Builds into a scratch array of six and copies back only slot i, so the other equipment slots are
// untouched; i must be from 0 to 5.
void SetEquip(SCharaPart equipment[6], int i, WORD item, WORD colours) {
  SCharaEquip e[6] = {};
  SetCharaOutlineEquip(e, 6, i, item, colours);
  equipment[i].id = e[i].item;
  std::copy(std::begin(e[i].colour), std::end(e[i].colour), equipment[i].bytes);
}

}  // namespace

void CQSCharacter::SendBaseInfo() {
  // Marked as sent before applying, because ApplyBaseInfo ignores records unless the base info is
  // marked sent.
  MarkSentBaseInfo();
  CCharaBaseInfoNotifyObj record;
  record.m_characterId = m_id;
  if (IsPlayer()) {
    record.m_name = m_name;
  } else {
    char name[32];
    // For example, id 7 gives the name "Char007".
    std::snprintf(name, sizeof(name), "Char%03d", m_id);
    record.m_name = name;
  }
  CGameCore* core = GetGameCore();
  const int id = m_id;
  const bool player = IsPlayer();
  core->ApplyBaseInfo(record);
  if (!player) {
    // An NPC sends an extra character notice, while a player asks the scene to refresh objects and
    // state.
    core->ApplyCharacterNotice(CCharaNotifyBaseObj(id));
  } else if (IGameMainScene* scene = GetGameMainScene()) {
    scene->RequestObjectRefresh();
    scene->RequestStateRefresh();
  }
}

// The defaults are facing step 0 and sail level 4. Without a tour, or without a placement, the
// position keeps the record's default. AddController runs whenever a tour exists, even when no
// placement was found.
void CQSCharacter::SendPosition() {
  MarkSentPosition();
  CCharaActionNotifyObj record;
  record.m_characterId = m_id;
  record.m_direction = D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f);
  record.m_sailLevel = 4;
  int step = 0;
  if (ITourService* tour = Tour()) {
    if (IsPlayer()) {
      const D3DXVECTOR4 start = tour->GetStartPosition();
      record.m_position.x = start.x;
      record.m_position.z = start.z;
      step = tour->GetStartDirection();
    } else if (const SNpcPlacement* spawn = tour->NextNpcPlacement()) {
      record.m_position.x = spawn->x;
      record.m_position.z = spawn->z;
      step = spawn->direction;
      record.m_behaviour = spawn->action;
    }
    tour->AddController(m_id);
  }
  // The direction step replaces the default facing vector.
  DirectionToVec(&record.m_direction, step);
  GetGameCore()->ApplyAction(record);
}

// Sea takes priority over land, and at most one outline goes out per call; the result is 1 only
// when one was sent.
BOOL CQSCharacter::SendOutline() {
  if (IsSeaOutlineRequested()) {
    MarkSentSeaOutline();
    BuildSeaOutline();
    return 1;
  }
  if (IsLandOutlineRequested()) {
    MarkSentLandOutline();
    BuildLandOutline();
    return 1;
  }
  return 0;
}

BOOL CQSCharacter::SendStatus() {
  if (IsSeaStatusRequested()) {
    MarkSentSeaStatus();
    BuildSeaStatus();
    return 1;
  }
  if (IsLandStatusRequested()) {
    MarkSentLandStatus();
    BuildLandStatus();
    return 1;
  }
  return 0;
}

// Returns 0 once sent. A request already waiting is sent now, and otherwise a request is made if
// the outline is not ready; the result reports whether the outline is ready.
BOOL CQSCharacter::RequestSeaOutlineIfNeeded() {
  if (IsSeaOutlineSent()) return 0;
  if (IsSeaOutlineRequested()) {
    SendOutline();
  } else if (!IsSeaOutlineReady()) {
    RequestSeaOutline();
  }
  return IsSeaOutlineReady();
}

BOOL CQSCharacter::RequestLandOutlineIfNeeded() {
  if (IsLandOutlineSent()) return 0;
  if (IsLandOutlineRequested()) {
    SendOutline();
  } else if (!IsLandOutlineReady()) {
    RequestLandOutline();
  }
  return IsLandOutlineReady();
}

void CQSCharacter::BuildLandOutline() {
  CCharaOutlineNotifyObj record;
  record.m_characterId = m_id;
  record.m_form = CCharaOutlineNotifyObj::kLandForm;
  const SCharaLookRecord* look = nullptr;
  if (ITourService* tour = Tour()) look = IsPlayer() ? tour->GetPlayerLook() : tour->NextNpcLook();
  // Without a tour or a look, the record keeps its default colours and equipment. An item id not
  // in the table gives item 0.
  if (look) {
    ColoursFromCode(record.m_colours, look->basic);
    const CItemDataTable& items = GetGameCore()->GetItemTable();
    for (int i = 0; i < 6; ++i) {
      const CItemData* item = items.Find(look->partIds[i]);
      SetEquip(record.m_equipment, i, item ? item->value1 : 0, look->colors[i]);
    }
  }
  GetGameCore()->ApplyLandOutline(record);
}

void CQSCharacter::BuildSeaOutline() {
  CCharaOutlineNotifyObj record;
  record.m_characterId = m_id;
  record.m_form = CCharaOutlineNotifyObj::kShipForm;
  const BYTE zeroCode[13] = {};
  ColoursFromCode(record.m_colours, zeroCode);
  // All six slots get the same fixed item and colour words.
  for (int i = 0; i < 6; ++i) SetEquip(record.m_equipment, i, 52428, 0xCCCC);
  const SShipLookRecord* ship = nullptr;
  if (ITourService* tour = Tour()) ship = IsPlayer() ? tour->GetPlayerShip() : tour->NextNpcShip();
  if (ship) {
    SShipOutline& out = record.m_ship;
    const DWORD first = static_cast<DWORD>(ship->words[0]), second = static_cast<DWORD>(ship->words[1]);
    // The first word's bytes fill run[0..3], lowest byte first; the low two bytes of the second
    // word fill run[4..5].
    for (int b = 0; b < 4; ++b) out.run[b] = static_cast<BYTE>(first >> (8 * b));
    out.run[4] = static_cast<BYTE>(second);
    out.run[5] = static_cast<BYTE>(second >> 8);
    // Indexes come from the tour's tables: one outside the run writes
    // nothing.
    for (int pair = 0; pair < 2; ++pair) {
      // Each pair writes run[6+index]; for example, index 0 writes run[6].
      const std::int64_t at = 6 + static_cast<std::int64_t>(ship->words[2 + 2 * pair]);
      if (at >= 0 && at < SShipOutline::kRunSize) out.run[at] = static_cast<BYTE>(ship->words[3 + 2 * pair]);
    }
    out.shipValue = ship->words[6];
    out.emblemCode = ship->words[7];
  }
  // values[3] is 100 whether or not ship data was found.
  record.m_ship.values[3] = 100;
  GetGameCore()->ApplySeaOutline(record);
}

void CQSCharacter::BuildSeaStatus() {
  CCharaStatusNotifyObj record;
  record.m_characterId = m_id;
  // Day length is at least 1, and int64 keeps day*1000 from overflowing. For example, a day length
  // of 1 gives 287 % 1000 = 287.
  const std::int64_t day = std::max(GetGameParameter()->GetParameter(CGameParameter::kDayLength), 1);
  record.m_dayTime = static_cast<int>((180 + 107) % (day * 1000));
  record.m_yearTime = 0;
  record.m_shipValue2 = 1;
  record.m_shipValue3 = 1;
  record.m_m1 = 1;
  record.m_vector1 = record.m_vector2 = D3DXVECTOR4(0.0f, 0.0f, -1.0f, 0.0f);
  record.m_byte1 = record.m_byte2 = record.m_byte3 = 10;
  record.m_shipMoveState = 2;
  GetGameCore()->ApplySeaStatus(record);
}

void CQSCharacter::BuildLandStatus() {
  CCharaStatusNotifyObj record;
  record.m_characterId = m_id;
  record.m_shipValue2 = 1;
  record.m_shipValue3 = 1;
  record.m_m1 = 1;
  GetGameCore()->ApplyLandStatus(record);
}

// Requests run in the order base, position, outline, status, with weights 1, 1, 4 and 4; all four
// pending give 10. The weight is counted even when SendOutline or SendStatus finds nothing to
// send.
int CQSCharacter::RunRequestStep() {
  int weight = 0;
  if (IsBaseInfoRequestPending()) {
    SendBaseInfo();
    weight += 1;
  }
  if (IsPositionRequestPending()) {
    SendPosition();
    weight += 1;
  }
  if (IsOutlineRequestPending()) {
    SendOutline();
    weight += 4;
  }
  if (IsStatusRequestPending()) {
    SendStatus();
    weight += 4;
  }
  return weight;
}

void CQSCharacter::ApplyBaseInfo(const CCharaBaseInfoNotifyObj& record) {
  if (!IsBaseInfoSent()) return;
  // The record's value goes to slot 1 for an NPC id and to slot 0 otherwise.
  m_infoInts[IsNpcId() ? 1 : 0] = record.m_infoValue;
  m_name = record.m_name;
  m_infoByte1 = record.m_infoByte1;
  m_infoByte2 = record.m_infoByte2;
  m_infoValue2 = record.m_infoValue2;
  // The old type keeps its kPlayerBit, and the rest comes from the record's low seven bits.
  m_type = static_cast<BYTE>((m_type & kPlayerBit) | (record.m_type & 0x7F));
  MarkReadyBaseInfo();
  ClearBaseInfoPending();
}

void CQSCharacter::ApplyAction(const CCharaActionNotifyObj& record) {
  if (!IsPositionSent()) return;
  D3DXVECTOR4 position = record.m_position;
  // The position is clamped to the field before it is stored.
  if (IGameMainScene* scene = GetGameMainScene()) scene->ClampToField(&position);
  SetPositionAndDirection(position, record.m_direction);
  if (IsAtSea())
    SetSplineStart(position,
                   -static_cast<float>(VecToDirection(record.m_direction)) * std::numbers::pi_v<float> / 90.0f);
  SetBehaviour(record.m_behaviour);
  SetSailLevel(record.m_sailLevel);
  // Sail level 0 gives mode 3 and anything else gives 0. Neither mode is one that AdvanceShipPath
  // moves.
  m_seaMoveMode = record.m_sailLevel == 0 ? 3 : 0;
  m_stateByte1 = record.m_stateByte1;
  m_stateByte2 = record.m_stateByte2;
  m_troubleWord = record.m_troubleWord;
  m_mastMask = record.m_mastMask;
  for (int i = 0; i < 3; ++i) m_conditions[i] = record.m_conditions[i] & 0xFFFF;
  m_seaFlags = record.m_seaFlags;
  m_sinkingState = record.m_sinkingState;
  // Bits 0 and 7 are cleared, then bit 0 is set from the record's flag.
  m_flagByte = static_cast<BYTE>(((m_flagByte & ~0x81) | (record.m_flag != 0 ? 1 : 0)));
  m_flagText.clear();
  m_characterValue = record.m_characterValue;
  MarkReadyPosition();
  ClearPositionPending();
  GetGameCore()->OnCharacterActionApplied(m_id);
}

void CQSCharacter::ApplyLandOutline(const CCharaOutlineNotifyObj& record) {
  // Ignored until the outline is marked sent, or when the form is the no-change form. The land
  // model is rebuilt only when the character is not at sea.
  if (!IsLandOutlineSent() || record.IsNoChangeForm()) return;
  SetAppearance(record.m_colours, record.m_equipment);
  if (!IsAtSea()) GetGameCore()->RecreateLandModel(m_id);
  MarkReadyLandOutline();
  ClearLandOutlinePending();
}

void CQSCharacter::ApplySeaOutline(const CCharaOutlineNotifyObj& record) {
  if (!IsSeaOutlineSent()) return;
  if (record.IsNoChangeForm()) return;
  // Only a ship form copies ship data, and then only the first eight run bytes; other forms just
  // mark the outline ready.
  if (record.IsShipForm()) {
    std::copy(record.m_ship.run, record.m_ship.run + 8, m_shipOutline.run);
    m_shipOutline.shipValue = record.m_ship.shipValue;
    m_shipOutline.emblemCode = record.m_ship.emblemCode;
    m_shipOutline.values[3] = record.m_ship.values[3];
    if (IsAtSea()) GetGameCore()->RecreateShipModel(m_id);
  }
  MarkReadySeaOutline();
  ClearSeaOutlinePending();
}

// Shared by sea and land status. ValueS 0 to 2 of the ship outline come from here, while values[3]
// comes from the sea outline.
void CQSCharacter::ApplyStatusCommon(const CCharaStatusNotifyObj& r) {
  m_valueA = r.m_valueA;
  m_valueB = r.m_valueB;
  m_valueC = r.m_valueC;
  m_s[0] = r.m_s1;
  m_s[1] = r.m_s2;
  m_s[2] = r.m_s3;
  m_s[3] = r.m_s4;
  m_shipOutline.values[0] = r.m_m1;
  m_shipOutline.values[1] = r.m_shipValue2;
  m_shipOutline.values[2] = r.m_shipValue3;
  // m_minimum is the smaller of m1 and m2.
  m_minimum = std::min(r.m_m1, r.m_m2);
  m_statusInt = r.m_value18;
}

void CQSCharacter::ApplySeaStatus(const CCharaStatusNotifyObj& r) {
  if (!IsSeaStatusSent()) return;
  // Seconds times 1000 are computed in int64 and then cut down to DWORD.
  m_clock.SetDayClock(static_cast<DWORD>(static_cast<std::int64_t>(r.m_dayTime) * 1000));
  m_clock.SetYearClock(static_cast<DWORD>(static_cast<std::int64_t>(r.m_yearTime) * 1000));
  ApplyStatusCommon(r);
  m_s[5] = r.m_s6;
  m_s[4] = r.m_s5;
  m_v1 = r.m_vector1;
  m_v2 = r.m_vector2;
  m_statusBytes[0] = r.m_byte1;
  m_statusBytes[1] = r.m_byte2;
  m_statusBytes[2] = r.m_byte3;
  m_packed = r.m_packed;
  m_status16 = r.m_value16;
  m_seaStatusInt = r.m_value19;
  SetSailLevel(r.m_sailLevel);
  SetWindSector(r.m_windSector);
  m_shipMoveState = r.m_shipMoveState;
  m_shipValue7 = r.GetShipValue7();
  m_shipEffectFlag = r.GetShipEffectFlag();
  MarkReadySeaStatus();
  ClearSeaStatusPending();
}

void CQSCharacter::ApplyLandStatus(const CCharaStatusNotifyObj& r) {
  if (!IsLandStatusSent()) return;
  ApplyStatusCommon(r);
  // Only a player's data time is set, to the wall-clock seconds at the time of applying.
  if (IsPlayer()) m_dataTime = static_cast<std::int64_t>(std::time(nullptr));
  MarkReadyLandStatus();
  ClearLandStatusPending();
}
