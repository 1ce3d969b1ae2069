// The notify records that create and change the game state: the field record
// (which field is entered and who is in it) and the character records (base
// info, position and action state, appearance and ship data, status values).
// The scenes, the tour and the data requests build them locally and hand them
// at once to the matching apply function.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DX9.h"
#include "platform/mfc/Mfc.h"

// A colour or equipment record of a character: a 16-bit id and four bytes.
struct SCharaPart {
  WORD id = 0;
  BYTE bytes[4] = {255, 255, 255, 255};
  bool operator==(const SCharaPart& o) const { return id == o.id && std::memcmp(bytes, o.bytes, 4) == 0; }
};
static_assert(sizeof(SCharaPart) == 6);

// A ship's outline: its name, an 80-byte run whose first six bytes are the
// ship kind, hull colour number, rig index, sail colour index, sail image
// value and emblem image value, the ship value, the emblem code and four
// 16-bit values.
struct SShipOutline {
  static constexpr int kRunSize = 80;
  std::string name;
  BYTE run[kRunSize] = {};
  std::int32_t shipValue = 0;
  std::int32_t emblemCode = 0;
  WORD values[4] = {};

  BYTE GetShipKind() const { return run[0]; }
  BYTE GetHullColour() const { return run[1]; }
  BYTE GetRigIndex() const { return run[2]; }
  BYTE GetSailColour() const { return run[3]; }
  BYTE GetSailImage() const { return run[4]; }
  BYTE GetEmblemImage() const { return run[5]; }
  void Clear() { *this = SShipOutline(); }
};

class CResultNotifyObj : public CObject {
 public:
  BOOL IsSuccess() const { return m_result == 1; }
  SHORT GetResult() const { return m_result; }
  SHORT GetResultValue() const { return m_resultValue; }
  void CopyResult(const CResultNotifyObj& other) {
    m_result = other.m_result;
    m_resultValue = other.m_resultValue;
  }

  SHORT m_result = 0;
  SHORT m_resultValue = -1;
};

class CFieldNotifyObj : public CResultNotifyObj {
 public:
  int GetFieldId() const { return m_fieldId; }
  int GetFieldValue() const { return m_fieldValue; }
  BYTE GetFieldByte1() const { return m_fieldByte1; }
  BYTE GetFieldByte2() const { return m_fieldByte2; }
  BYTE GetFieldByte3() const { return m_fieldByte3; }
  int GetFieldValue2() const { return m_fieldValue2; }
  int GetFieldValue3() const { return m_fieldValue3; }
  const std::vector<int>& GetCharacters() const { return m_characters; }
  void Copy(const CFieldNotifyObj& other);

  int m_fieldId = 0;
  int m_fieldValue = 0;
  BYTE m_fieldByte1 = 0;
  BYTE m_fieldByte2 = 3;
  BYTE m_fieldByte3 = 0;
  int m_fieldValue2 = 0;
  int m_fieldValue3 = 0;
  std::vector<int> m_characters;
};

class CCharaNotifyBaseObj : public CObject {
 public:
  CCharaNotifyBaseObj() = default;
  explicit CCharaNotifyBaseObj(int id) : m_characterId(id) {}
  int GetCharacterId() const { return m_characterId; }
  void CopyCharacterId(const CCharaNotifyBaseObj& other) { m_characterId = other.m_characterId; }

  int m_characterId = 0;
};

class CCharaActionNotifyObj : public CCharaNotifyBaseObj {
 public:
  void GetPosition(D3DXVECTOR4* out) const { *out = m_position; }
  void GetDirection(D3DXVECTOR4* out) const { *out = m_direction; }
  int GetBehaviour() const { return m_behaviour; }
  int GetActionValue() const { return m_actionValue; }
  BYTE GetSailLevel() const { return m_sailLevel; }
  BYTE GetStateByte1() const { return m_stateByte1; }
  int GetTroubleWord() const { return m_troubleWord; }
  int GetSinkingState() const { return m_sinkingState; }
  BYTE GetMastMask() const { return m_mastMask; }
  BYTE GetStateByte2() const { return m_stateByte2; }
  BYTE GetSeaFlags() const { return m_seaFlags; }
  BYTE GetFlag() const { return m_flag; }
  float GetActionFloat() const { return m_actionFloat; }
  int GetCharacterValue() const { return m_characterValue; }
  // i outside 0..2 answers 0.
  int GetCondition(int i) const { return (i >= 0 && i < 3) ? m_conditions[i] : 0; }

  D3DXVECTOR4 m_position{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR4 m_direction{0.0f, 0.0f, 0.0f, 0.0f};
  int m_behaviour = 0;
  int m_actionValue = 0;
  BYTE m_sailLevel = 0;
  BYTE m_stateByte1 = 0;
  int m_troubleWord = 0;
  int m_sinkingState = 0;
  BYTE m_mastMask = 0;
  BYTE m_stateByte2 = 0;
  BYTE m_seaFlags = 0;
  BYTE m_flag = 0;
  float m_actionFloat = 0.0f;
  int m_characterValue = 0;
  int m_conditions[3] = {};
};

class CCharaBaseInfoNotifyObj : public CCharaNotifyBaseObj {
 public:
  int GetInfoValue() const { return m_infoValue; }
  const std::string& GetName() const { return m_name; }
  BYTE GetInfoByte1() const { return m_infoByte1; }
  BYTE GetInfoByte2() const { return m_infoByte2; }
  WORD GetInfoValue2() const { return m_infoValue2; }
  BYTE GetType() const { return m_type; }
  // Id, info value, name, the two bytes and the 16-bit value; the type byte
  // stays as it was.
  void Copy(const CCharaBaseInfoNotifyObj& other);

  int m_infoValue = 0;
  std::string m_name;
  BYTE m_infoByte1 = 0;
  BYTE m_infoByte2 = 0;
  WORD m_infoValue2 = 0;
  BYTE m_type = 0;
};

class CCharaStatusNotifyObj : public CCharaBaseInfoNotifyObj {
 public:
  int GetPackedField4() const { return (m_packed >> 12) & 7; }
  int GetShipValue7() const { return m_shipBits & 0x7F; }
  int GetShipEffectFlag() const { return (m_shipBits >> 7) & 1; }

  int m_statusValue = 0;
  int m_dayTime = 0;
  int m_yearTime = 0;
  WORD m_valueA = 0;
  WORD m_valueB = 0;
  int m_valueC = 0;
  WORD m_s1 = 0;
  WORD m_shipValue2 = 0;
  WORD m_shipValue3 = 0;
  WORD m_s2 = 0;
  WORD m_s3 = 0;
  WORD m_s4 = 0;
  WORD m_s6 = 0;
  WORD m_s5 = 0;
  WORD m_m2 = 0;
  WORD m_m1 = 0;
  D3DXVECTOR4 m_vector1{0.0f, 0.0f, 0.0f, 0.0f};
  BYTE m_byte1 = 0;
  D3DXVECTOR4 m_vector2{0.0f, 0.0f, 0.0f, 0.0f};
  BYTE m_byte2 = 0;
  BYTE m_byte3 = 0;
  int m_packed = 0;
  WORD m_value16 = 0;
  BYTE m_byte4 = 0;
  int m_value17 = 0;
  int m_value18 = 0;
  int m_value19 = 0;
  int m_sailLevel = 0;
  int m_windSector = 0;
  int m_shipMoveState = 0;
  int m_shipBits = 0;
};

// What an outline record carries beyond appearance and ship: copied only.
struct SOutlineExtra {
  BYTE byte = 0;
  float a = 0.0f;
  float b = 0.0f;
  std::int32_t values[8] = {};
};

class CCharaOutlineNotifyObj : public CCharaBaseInfoNotifyObj {
 public:
  static constexpr BYTE kLandForm = 0;
  static constexpr BYTE kShipForm = 1;
  static constexpr BYTE kNoChangeForm = 2;

  BOOL IsLandForm() const { return m_form == kLandForm; }
  BOOL IsShipForm() const { return m_form == kShipForm; }
  BOOL IsNoChangeForm() const { return m_form == kNoChangeForm; }
  SCharaPart* GetColours() { return m_colours; }
  const SCharaPart* GetColours() const { return m_colours; }
  SCharaPart* GetEquipment() { return m_equipment; }
  const SCharaPart* GetEquipment() const { return m_equipment; }
  SShipOutline* GetShip() { return &m_ship; }
  const SShipOutline* GetShip() const { return &m_ship; }
  SOutlineExtra* GetExtra() { return &m_extra; }
  const SOutlineExtra* GetExtra() const { return &m_extra; }
  void Copy(const CCharaOutlineNotifyObj& other);

  BYTE m_form = kLandForm;
  SCharaPart m_colours[5];
  SCharaPart m_equipment[6];
  SShipOutline m_ship;
  SOutlineExtra m_extra;
};
