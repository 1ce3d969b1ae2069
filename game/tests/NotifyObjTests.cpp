/*
 * Checks the defaults of the notify objects, the bit extraction of the status object, and which
 * members each Copy transfers and which it keeps.
 */
#include <gtest/gtest.h>

#include "game/NotifyObj.h"

namespace {

TEST(NotifyObjTest, InitialValues) {
  CFieldNotifyObj field;
  // A new field object starts with byte 2 at 3, a result of -1 and no success.
  EXPECT_EQ(field.GetFieldByte2(), 3);
  EXPECT_EQ(field.GetFieldByte1(), 0);
  EXPECT_EQ(field.GetFieldByte3(), 0);
  EXPECT_EQ(field.GetFieldId(), 0);
  EXPECT_TRUE(field.GetCharacters().empty());
  EXPECT_FALSE(field.IsSuccess());
  EXPECT_EQ(field.GetResultValue(), -1);

  CCharaOutlineNotifyObj outline;
  EXPECT_TRUE(outline.IsLandForm());
  // Every colour and equipment part starts with id 0 and all bytes at 255.
  for (const SCharaPart& part : outline.m_colours) {
    EXPECT_EQ(part.id, 0);
    for (BYTE b : part.bytes) EXPECT_EQ(b, 255);
  }
  for (const SCharaPart& part : outline.m_equipment) {
    EXPECT_EQ(part.id, 0);
    for (BYTE b : part.bytes) EXPECT_EQ(b, 255);
  }
  EXPECT_TRUE(outline.GetShip()->name.empty());

  CCharaActionNotifyObj action;
  D3DXVECTOR4 p;
  action.GetPosition(&p);
  // The default action position is a point, with w set to 1.
  EXPECT_EQ(p.w, 1.0f);
  EXPECT_EQ(action.GetCondition(3), 0);
}

TEST(NotifyObjTest, StatusBitFields) {
  CCharaStatusNotifyObj status;
  // 0x85 is 1000 0101. The flag reads the top bit (1) and the value reads the low seven bits (5).
  status.m_shipBits = 0x85;
  EXPECT_EQ(status.GetShipEffectFlag(), 1);
  EXPECT_EQ(status.GetShipValue7(), 5);
  // The low bits 0x7 must not leak into the field at bit 12, which reads 5.
  status.m_packed = 5 << 12 | 0x7;
  EXPECT_EQ(status.GetPackedField4(), 5);
}

TEST(NotifyObjTest, CopiesKeepWhatTheyShould) {
  CCharaBaseInfoNotifyObj a, b;
  a.m_characterId = 7;
  a.m_name = "Anne";
  a.m_infoByte1 = 1;
  a.m_infoByte2 = 2;
  a.m_infoValue2 = 3;
  a.m_type = 5;
  b.m_type = 9;
  // Copy takes id, name and values from a but keeps b's own type, 9.
  b.Copy(a);
  EXPECT_EQ(b.GetCharacterId(), 7);
  EXPECT_EQ(b.GetName(), "Anne");
  EXPECT_EQ(b.GetInfoValue2(), 3);
  EXPECT_EQ(b.GetType(), 9);

  CFieldNotifyObj f, g;
  f.m_result = 1;
  f.m_fieldId = 0x8010000;
  f.m_characters = {1, 0x1000065};
  g.m_characters = {4, 5, 6};
  // g's three characters are replaced by f's two, not merged with them.
  g.Copy(f);
  EXPECT_TRUE(g.IsSuccess());
  EXPECT_EQ(g.GetFieldId(), 0x8010000);
  EXPECT_EQ(g.GetCharacters(), (std::vector<int>{1, 0x1000065}));

  CCharaOutlineNotifyObj o, q;
  o.m_form = 1;
  o.m_ship.name = "Gull";
  o.m_ship.run[3] = 4;
  o.m_ship.values[3] = 100;
  o.m_colours[2].id = 17;
  q.Copy(o);
  EXPECT_TRUE(q.IsShipForm());
  EXPECT_EQ(q.GetShip()->name, "Gull");
  EXPECT_EQ(q.GetShip()->GetSailColour(), 4);
  EXPECT_EQ(q.GetShip()->values[3], 100);
  EXPECT_EQ(q.GetColours()[2].id, 17);
}

}  // namespace
