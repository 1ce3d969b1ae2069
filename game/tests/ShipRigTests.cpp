#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MemPack.h"
#include "game/ShipDataTable.h"
#include "game/ShipRig.h"
#include "tools/datagen/ShipTableWriter.h"

namespace {

class ShipRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    datagen::ShipTableDef def;
    def.sails = {{1, 0, {1, 2, 3, 4, 5, 6}, 1.0f}, {12, 1, {1, 2, 3, 4, 5, 6}, 1.0f}};
    def.flags = {{50, {1, 2, 3}}, {51, {4, 5, 6}}};
    def.colours = {{1, {0x0000FF, 0x00FF00, 0xFF0000, 0x111111, 0x222222, 0x333333, 0x444444}, 7.5f}};
    def.colourPairs = {{0xAAAAAA, 0xBBBBBB}};
    auto record = datagen::EmptyShipRecord();
    for (int i = 0; i < 5; ++i) record[17 + i] = static_cast<WORD>(100 + i);
    record[22] = 200;
    record[7] = 7;
    record[8] = 8;
    record[9] = 0x8001;
    def.records = {record};
    def.recordRanges = {{1, 0}};
    def.kindRanges = {{15, 0}};
    def.items = {{1, 0}};
    m_bytes = datagen::BuildShipTableFile(def);
    CMemPack stream(m_bytes.data(), static_cast<DWORD>(m_bytes.size()));
    ASSERT_TRUE(m_table.Load(stream));
  }
  datagen::Bytes m_bytes;
  CShipDataTable m_table;
};

TEST_F(ShipRigTest, NodeNamesMakeSailsAndFlags) {
  struct Case {
    const char* name;
    const char* parent;
    int sail;  // sail number placed, -1 none
    int mast;
    bool alternate;
    int flag;  // flag record placed, 0 none
  };
  const Case cases[] = {
      {"SAIL01", "", 1, -1, false, 0},          {"SAIL12s", "MASP0003", 12, 2, true, 0},  // mast digit '3'
      {"SAIL12x", "MASP0007", 12, 6, false, 0},                                           // '7' is the last mast
      {"SAIL01", "MASP0008", 1, -1, false, 0},                                            // '8': no mast
      {"SAIL01", "MASP000A", 1, -1, false, 0},                                            // not a digit
      {"SAIL01", "MASP1", 1, -1, false, 0},                                               // parent name too short
      {"SAIL01", "MAST0001", 1, -1, false, 0},                                            // not a mast parent
      {"SAIL1", "", -1, -1, false, 0},                                                    // too short
      {"SAIL", "", -1, -1, false, 0},           {"SAILab", "", -1, -1, false, 0},         // non-digits: no entry
      {"SAIL02", "", -1, -1, false, 0},                                                   // no sail data
      {"FLAG01", "", -1, -1, false, 1},         {"FLAG02s", "", -1, -1, false, 2},
      {"FLAG03", "", -1, -1, false, 0},  // no flag record
      {"FLAG0", "", -1, -1, false, 0},          {"HULL01", "", -1, -1, false, 0},
  };
  for (const Case& c : cases) {
    const SRigPlan plan = PlanRig({{c.name, c.parent}}, m_table, 1100002, true);
    if (c.sail < 0) {
      EXPECT_TRUE(plan.sails.empty()) << c.name;
    } else {
      ASSERT_EQ(plan.sails.size(), 1u) << c.name;
      EXPECT_EQ(plan.sails[0].number, static_cast<DWORD>(c.sail)) << c.name;
      EXPECT_EQ(plan.sails[0].mast, c.mast) << c.name << " " << c.parent;
      EXPECT_EQ(plan.sails[0].alternate, c.alternate) << c.name;
    }
    if (c.flag == 0) {
      EXPECT_TRUE(plan.flags.empty()) << c.name;
    } else {
      ASSERT_EQ(plan.flags.size(), 1u) << c.name;
      EXPECT_EQ(plan.flags[0].record, c.flag) << c.name;
    }
  }
  // Without an emblem no sail takes the alternate set; without an owner no
  // flag is placed.
  const SRigPlan plain = PlanRig({{"SAIL12s", ""}, {"FLAG01", ""}}, m_table, 0, false);
  ASSERT_EQ(plain.sails.size(), 1u);
  EXPECT_FALSE(plain.sails[0].alternate);
  EXPECT_TRUE(plain.flags.empty());
}

TEST_F(ShipRigTest, SlotsStopAt25SailsAnd5Flags) {
  std::vector<SRigNodeName> nodes;
  for (int i = 0; i < 26; ++i) nodes.push_back({"SAIL01", ""});
  for (int i = 0; i < 6; ++i) nodes.push_back({"FLAG02", ""});
  const SRigPlan plan = PlanRig(nodes, m_table, 0, true);
  ASSERT_EQ(plan.sails.size(), 25u);
  EXPECT_EQ(plan.sails.back().node, 24);
  ASSERT_EQ(plan.flags.size(), 5u);
  EXPECT_EQ(plan.flags.back().node, 30);
}

TEST(ShipMastState, TruthTable) {
  struct Case {
    int kind;
    bool owner;
    DWORD sailMask;
    int level;
    DWORD mastMask;
    int mode;
    int sinking;
    int mast;
    int state;
  };
  const Case cases[] = {
      {72, false, 0, 0, 0, 0, 0, -1, 2},                                              // the full-sail kind
      {72, true, 0, 0, 0, 3, 1, 2, 2},           {15, false, 0x4, 0, 0, 0, 0, 2, 2},  // no owner: the ship's own mask
      {15, false, 0x4, 0, 0, 0, 0, 1, 0},        {15, false, 0x7F, 0, 0, 0, 0, -1, 0},
      {15, true, 0, 0, 0x7F, 0, 0, 1, 1},                                            // sail level 0: furled
      {15, true, 0, -2, 0, 0, 0, 1, 1},          {15, true, 0, 1, 0x2, 0, 0, 1, 2},  // struck by the owner's mast mask
      {15, true, 0, 1, 0x2, 3, 1, 1, 2},         {15, true, 0, 1, 0x2, 0, 0, 0, 0},
      {15, true, 0, 1, 0x2, 3, 0, 0, 1},                                                    // sea movement mode 3
      {15, true, 0, 1, 0x2, 0, 1, 0, 1},                                                    // sinking
      {15, true, 0, 1, 0xFFFFFFFF, 0, 0, -1, 0}, {15, true, 0, 1, 0xFFFFFFFF, 0, 0, 7, 0},  // no mast 7
  };
  for (const Case& c : cases) {
    SMastInputs in;
    in.kind = c.kind;
    in.hasOwner = c.owner;
    in.sailMask = c.sailMask;
    in.effectiveSailLevel = c.level;
    in.mastMask = c.mastMask;
    in.seaMovementMode = c.mode;
    in.sinking = c.sinking;
    EXPECT_EQ(GetMastState(in, c.mast), c.state) << c.kind << " " << c.owner << " " << c.level << " " << c.mast;
  }
}

TEST_F(ShipRigTest, HullColoursAndDesignChoices) {
  struct Case {
    int number, choice1, choice2;
    bool record;
    DWORD m1, m2;  // first colours of materials 1 and 2
  };
  const Case cases[] = {
      {1, 0, 0, true, 0x333333, 0x333333},     // record colours 6 and 7
      {1, 1, 0, true, 0xAAAAAA, 0x333333},     // pair 1
      {1, 2, 1, true, 0x333333, 0xAAAAAA},     // a choice past the pairs: the record's
      {0, 1, 5, false, 0xAAAAAA, 0xFFFFFFFF},  // no record: white defaults
      {2, 0, 0, false, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    const SHullColours colours = ResolveHullColours(m_table, c.number, c.choice1, c.choice2);
    EXPECT_EQ(colours.hasRecord, c.record) << c.number;
    EXPECT_EQ(colours.material1[0], c.m1) << c.number << " " << c.choice1;
    EXPECT_EQ(colours.material2[0], c.m2) << c.number << " " << c.choice2;
  }
  const SHullColours full = ResolveHullColours(m_table, 1, 0, 0);
  EXPECT_EQ(full.material0[0], 0x0000FFu);
  EXPECT_EQ(full.material3[2], 0x222222u);
  EXPECT_EQ(full.material2[1], 0x444444u);
  EXPECT_FLOAT_EQ(full.power, 7.5f);
  const D3DXCOLOR red = ShipColour(0x0000FF);
  EXPECT_FLOAT_EQ(red.r, 1.0f);
  EXPECT_FLOAT_EQ(red.b, 0.0f);
  EXPECT_FLOAT_EQ(ShipColour(0xFFFFFFFF).b, 1.0f);

  const SShipRecord* record = m_table.GetShipRecord(15);
  ASSERT_NE(record, nullptr);
  const struct {
    int index;
    WORD rig, simplified, texture;
  } designs[] = {{-1, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 100, 200, 7},         {1, 101, 0xFFFF, 8},
                 {2, 102, 0xFFFF, 0xFFFF},     {4, 104, 0xFFFF, 0xFFFF}, {5, 0xFFFF, 0xFFFF, 0xFFFF}};
  for (const auto& d : designs) {
    EXPECT_EQ(GetRigModelId(record, d.index), d.rig) << d.index;
    EXPECT_EQ(GetSimplifiedModelId(record, d.index), d.simplified) << d.index;
    EXPECT_EQ(GetHullTextureId(record, d.index), d.texture) << d.index;
  }
  EXPECT_EQ(GetRigModelId(nullptr, 0), 0xFFFF);
}

}  // namespace
