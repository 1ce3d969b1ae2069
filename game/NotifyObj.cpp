/*
 * Member-wise copies of the notify records. The outline copy runs the base-info copy first, so the
 * type byte is left as it was, then copies the form, the five colour and six equipment records,
 * the ship outline and the extra block.
 */
#include "game/NotifyObj.h"

#include <algorithm>

void CFieldNotifyObj::Copy(const CFieldNotifyObj& other) {
  m_fieldId = other.m_fieldId;
  m_fieldValue = other.m_fieldValue;
  m_fieldByte1 = other.m_fieldByte1;
  m_fieldByte2 = other.m_fieldByte2;
  m_fieldByte3 = other.m_fieldByte3;
  m_fieldValue2 = other.m_fieldValue2;
  m_fieldValue3 = other.m_fieldValue3;
  // The character id list is copied whole, replacing the target's list.
  m_characters = other.m_characters;
  CopyResult(other);
}

void CCharaBaseInfoNotifyObj::Copy(const CCharaBaseInfoNotifyObj& other) {
  CopyCharacterId(other);
  m_infoValue = other.m_infoValue;
  m_name = other.m_name;
  m_infoByte1 = other.m_infoByte1;
  m_infoByte2 = other.m_infoByte2;
  m_infoValue2 = other.m_infoValue2;
}

void CCharaOutlineNotifyObj::Copy(const CCharaOutlineNotifyObj& other) {
  CCharaBaseInfoNotifyObj::Copy(other);
  m_form = other.m_form;
  std::copy(std::begin(other.m_colours), std::end(other.m_colours), m_colours);
  std::copy(std::begin(other.m_equipment), std::end(other.m_equipment), m_equipment);
  m_ship = other.m_ship;
  m_extra = other.m_extra;
}
