/*
 * Checks CQSCharacter against the GameCoreTest fixture's core. It covers the request, sent and
 * ready bits of six data families, and which of those bits make the character ready on land and at
 * sea. It also covers how the character's update and ray test use an attached ship model, which
 * setter inputs it rejects, its condition slots, and the cannon and ship sizes it reads from the
 * data tables. Tests that need tables build them with datagen, load them from a CMemPack into
 * core->GetDataTables() and select ship kind 4 through run[0] of the ship outline. Most of them
 * call DeleteAll afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/MemPack.h"
#include "core/WinMemFile.h"
#include "game/CharaController.h"
#include "game/GameCore.h"
#include "game/QSCharacterModel.h"
#include "game/QSShipModel.h"
#include "game/tests/GameTestSupport.h"
#include "render/DXModelDataXVM2.h"
#include "render/ModelDataCreator.h"
#include "tools/datagen/DataTableWriter.h"
#include "tools/datagen/ShipModelWriter.h"

namespace {

using gametest::GameCoreTest;

// Adds nothing to GameCoreTest; every test here takes core and EnterField from it.
class CharacterTest : public GameCoreTest {};

// Each family's bit sits at bit<<8 while requested, at bit<<16 once sent and at bit once ready.
// For position (0x2), request gives 0x200 and sent moves it to 0x20000. A new request moves it
// back to 0x200, and ready then gives 0x202. So ready keeps the request bit, while sent replaces
// it.
TEST_F(CharacterTest, FamilyBitsMoveRequestedSentReady) {
  CQSCharacter c;
  struct Family {
    void (CQSCharacter::*request)();
    void (CQSCharacter::*sent)();
    void (CQSCharacter::*ready)();
    BOOL (CQSCharacter::*pending)() const;
    DWORD bit;
  };
  // The bits 0x1 to 0x20 follow the same order as the ready mask in IsReadyTruthTable.
  const Family families[] = {
      {&CQSCharacter::RequestBaseInfo, &CQSCharacter::MarkSentBaseInfo, &CQSCharacter::MarkReadyBaseInfo,
       &CQSCharacter::IsBaseInfoRequestPending, 0x1},
      {&CQSCharacter::RequestPosition, &CQSCharacter::MarkSentPosition, &CQSCharacter::MarkReadyPosition,
       &CQSCharacter::IsPositionRequestPending, 0x2},
      {&CQSCharacter::RequestLandOutline, &CQSCharacter::MarkSentLandOutline, &CQSCharacter::MarkReadyLandOutline,
       &CQSCharacter::IsLandOutlineRequestPending, 0x4},
      {&CQSCharacter::RequestSeaOutline, &CQSCharacter::MarkSentSeaOutline, &CQSCharacter::MarkReadySeaOutline,
       &CQSCharacter::IsSeaOutlineRequestPending, 0x8},
      {&CQSCharacter::RequestLandStatus, &CQSCharacter::MarkSentLandStatus, &CQSCharacter::MarkReadyLandStatus,
       &CQSCharacter::IsLandStatusRequestPending, 0x10},
      {&CQSCharacter::RequestSeaStatus, &CQSCharacter::MarkSentSeaStatus, &CQSCharacter::MarkReadySeaStatus,
       &CQSCharacter::IsSeaStatusRequestPending, 0x20},
  };
  for (const Family& f : families) {
    // Starts each family from an empty state so the exact-value checks see only its own bits.
    c.ClearDataState();
    (c.*f.request)();
    EXPECT_EQ(c.GetDataState(), f.bit << 8);
    // Only the requested stage counts as pending; after the sent step the check below expects
    // false.
    EXPECT_TRUE((c.*f.pending)());
    (c.*f.sent)();
    EXPECT_EQ(c.GetDataState(), f.bit << 16);
    EXPECT_FALSE((c.*f.pending)());
    (c.*f.request)();
    EXPECT_EQ(c.GetDataState(), f.bit << 8);
    (c.*f.ready)();
    EXPECT_EQ(c.GetDataState(), (f.bit << 8) | f.bit);
  }
}

// The cases bear out one rule: base info and position are needed, and then either a model of the
// current side is attached, or that side's outline is ready and, for a player, that side's status
// too. For example, 0x07 on land is ready for an NPC but not for a player, who needs 0x17. At sea
// a player needs 0x2B where an NPC needs 0x0B, and the sea outline does not count on land (0x0B
// there is not ready).
TEST_F(CharacterTest, IsReadyTruthTable) {
  // bits: base info, position, land outline, sea outline, land status, sea
  // status ready; at sea; player; a model of the current side.
  struct Case {
    DWORD ready;
    bool atSea, player, model;
    BOOL expected;
  };
  const Case cases[] = {
      {0x00, false, false, false, 0}, {0x01, false, false, true, 0}, {0x03, false, false, false, 0},
      {0x07, false, false, false, 1}, {0x03, false, false, true, 1}, {0x0B, false, false, false, 0},
      {0x07, false, true, false, 0},  {0x17, false, true, false, 1}, {0x07, false, true, true, 1},
      {0x0B, true, false, false, 1},  {0x07, true, false, false, 0}, {0x0B, true, true, false, 0},
      {0x2B, true, true, false, 1},   {0x03, true, false, true, 1},  {0x02, true, false, true, 0},
  };
  for (const Case& c : cases) {
    EnterField(c.atSea ? gametest::kSeaField : gametest::kLandField);
    CQSCharacter ch;
    ch.SetId(5);
    if (c.player) ch.SetPlayerBit();
    // Clears the data bits so only the case's marks below count; the player cases show the player
    // mark still applies afterwards.
    ch.ClearDataBits(0xFFFFFFFF);
    if (c.ready & 0x01) ch.MarkReadyBaseInfo();
    if (c.ready & 0x02) ch.MarkReadyPosition();
    if (c.ready & 0x04) ch.MarkReadyLandOutline();
    if (c.ready & 0x08) ch.MarkReadySeaOutline();
    if (c.ready & 0x10) ch.MarkReadyLandStatus();
    if (c.ready & 0x20) ch.MarkReadySeaStatus();
    // Both models live for one iteration only, so the detach calls at its end run before they are
    // destroyed; both detaches run whichever side was attached.
    CQSShipModel shipModel;
    CQSCharacterModel landModel(1);
    if (c.model) {
      if (c.atSea)
        ch.AttachShipModel(&shipModel);
      else
        ch.AttachCharacterModel(&landModel);
    }
    EXPECT_EQ(ch.IsReady(), c.expected) << std::hex << c.ready << " sea " << c.atSea << " player " << c.player;
    // For id 5 the check is expected to give the same answer as IsReady in every case.
    EXPECT_EQ(ch.IsValidAndReady(), c.expected);
    ch.DetachLandModel();
    ch.DetachShipModel();
  }
}

// At sea the character's update drives its ship: the sea move mode becomes
// the sail state and the ship's own update follows the character (here out
// of the draw range, without hull data: rigidly). Not ready: the ship stays.
TEST_F(CharacterTest, SeaUpdateDrivesTheShipModel) {
  EnterField(gametest::kSeaField);
  CQSShipModel ship;
  // With no resource manager or part table the ship has no hull data, so its update follows the
  // character rigidly.
  ship.SetSources(nullptr, nullptr);
  CQSCharacter captain;
  captain.SetId(7);
  captain.MarkReadyBaseInfo();
  captain.MarkReadyPosition();
  captain.SetPositionAndDirection(D3DXVECTOR4(5000, 0, 7000, 1), D3DXVECTOR4(1, 0, 0, 0));
  captain.AttachShipModel(&ship);
  ASSERT_EQ(ship.GetOwner(), &captain);
  // Drops the base-info and position ready bits (0x1 | 0x2), so the character is not ready and
  // this update leaves the ship's translation at 0.
  captain.ClearDataBits(0x3);
  captain.Update(0.1f);
  EXPECT_FLOAT_EQ(ship.GetWorldMatrix()._41, 0.0f);
  captain.MarkReadyBaseInfo();
  captain.MarkReadyPosition();
  ASSERT_TRUE(captain.IsReady());
  captain.Update(0.1f);
  // Ready again, so the update copies the character's position (5000, 7000) into the ship's
  // translation.
  EXPECT_FLOAT_EQ(ship.GetWorldMatrix()._41, captain.GetPositionVector().x);
  EXPECT_FLOAT_EQ(ship.GetWorldMatrix()._43, captain.GetPositionVector().z);
  // With the direction (1, 0, 0) the update's rotation leaves _11 at zero.
  EXPECT_FLOAT_EQ(ship.GetWorldMatrix()._11, 0.0f);  // looking along +x
  captain.DetachShipModel();
}

// The ray test at sea: the box of the ship's beam and length from the ship
// kind, across the hull's height, in the ship's frame; rays start at their
// origin and run one way.
TEST_F(CharacterTest, RaysHitTheShipBox) {
  datagen::DataTablesDef def = datagen::DemoDataTables();
  // Fore 30 and aft 12 give the length (30 + 12) x 100 = 4200, and 9 gives the beam 900, the same
  // x 100 scale that CannonListAndShipDimensions checks.
  def.shipKinds = {{4, u"s", u"t", {30, 12, 9, 2, 0, 0, 0}, {}}};  // length 4200, beam 900
  datagen::Bytes content;
  ASSERT_TRUE(datagen::BuildDataTablesContent(def, content));
  CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
  ASSERT_TRUE(core->GetDataTables().Load(stream));
  EnterField(gametest::kSeaField);

  CModelDataCreator creator;
  const datagen::Bytes bytes = datagen::BuildXvmd(datagen::DemoShipHull(4200, 900, 200, 300));
  CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
  CDataBlock chain;
  ASSERT_TRUE(creator.ReadData(&file, chain));
  auto* hull = static_cast<CDXModelDataXVM2*>(creator.CreateResource(chain));
  ASSERT_NE(hull, nullptr);
  CQSShipModel ship;
  ship.SetSources(nullptr, nullptr);
  CQSCharacter captain;
  captain.SetId(7);
  captain.MarkReadyBaseInfo();
  captain.MarkReadyPosition();
  // run[0] names the ship kind, here kind 4 loaded above.
  captain.GetShipOutline().run[0] = 4;
  captain.AttachShipModel(&ship);
  // Kind 4 has no design here: the hull is given directly.
  ship.SetModelData(hull);
  hull->Release();
  ASSERT_TRUE(captain.IsValidAndReady());
  struct Ray {
    D3DXVECTOR4 origin, direction;
    BOOL hit;
  };
  // The box reaches half the length, 2100, and half the beam, 450, around the origin. So z 2000
  // lies inside and z 2300 beyond. A ray from x 5000 running along +x starts past the box and
  // never reaches it.
  const Ray rays[] = {
      {{5000, 100, 0, 1}, {-1, 0, 0, 0}, 1},     // through the side
      {{5000, 100, 2000, 1}, {-1, 0, 0, 0}, 1},  // near the bow
      {{5000, 100, 2300, 1}, {-1, 0, 0, 0}, 0},  // past the bow
      {{5000, 100, 0, 1}, {1, 0, 0, 0}, 0},      // pointing away
      {{0, 5000, 0, 1}, {0, -1, 0, 0}, 1},       // from above
      {{0, 1000, 0, 1}, {1, 0, 0, 0}, 0},        // above the deck house
  };
  for (const Ray& r : rays)
    EXPECT_EQ(captain.IntersectRay(r.origin, r.direction), r.hit)
        << r.origin.x << " " << r.origin.y << " " << r.origin.z;
  // The ship turned a quarter: the long axis lies along x.
  D3DXMATRIX turned;
  // A quarter turn about y puts the 4200 length along x and the 900 beam along z, so x 2000 and x
  // 0 lie inside the half-length of 2100.
  D3DXMatrixRotationY(&turned, 1.5707964f);
  ship.SetWorldMatrix(turned);
  EXPECT_EQ(captain.IntersectRay(D3DXVECTOR4(2000, 100, 5000, 1), D3DXVECTOR4(0, 0, -1, 0)), 1);
  EXPECT_EQ(captain.IntersectRay(D3DXVECTOR4(0, 100, 5000, 1), D3DXVECTOR4(0, 0, -1, 0)), 1);
  // z 600 is beyond the turned box's half-beam of 450, so the ray along -x passes beside it.
  EXPECT_EQ(captain.IntersectRay(D3DXVECTOR4(5000, 100, 600, 1), D3DXVECTOR4(-1, 0, 0, 0)), 0);
  captain.DetachShipModel();
}

// Out-of-range behaviours (61, -1) still return 1 but change nothing, while 60 is stored and
// clears the requested emotion to -1. In the emotion table, 45, 0 and -1 are stored, while 46 and
// -2 leave the last value.
TEST_F(CharacterTest, SentinelsAndResets) {
  CQSCharacter c;
  c.SetBehaviour(7);
  c.SetEmotion(4);
  EXPECT_EQ(c.SetBehaviour(61), 1);
  EXPECT_EQ(c.GetBehaviour(), 7);
  EXPECT_EQ(c.GetRequestedEmotion(), 4);
  EXPECT_EQ(c.SetBehaviour(-1), 1);
  EXPECT_EQ(c.GetBehaviour(), 7);
  c.SetBehaviour(60);
  EXPECT_EQ(c.GetBehaviour(), 60);
  EXPECT_EQ(c.GetRequestedEmotion(), -1);
  const struct { int in, stored; } emotions[] = {{45, 45}, {46, 45}, {-2, 45}, {-1, -1}, {0, 0}};
  for (const auto& e : emotions) {
    c.SetEmotion(e.in);
    EXPECT_EQ(c.GetRequestedEmotion(), e.stored) << e.in;
  }
  // The NPC boundary lies between 0xFFFFFF (not an NPC id) and 0x1000000 (an NPC id).
  c.SetId(0xFFFFFF);
  EXPECT_FALSE(c.IsNpcId());
  c.SetId(0x1000000);
  EXPECT_TRUE(c.IsNpcId());
  EXPECT_TRUE(c.CanDelete());

  c.MarkReadyBaseInfo();
  c.MarkReadyPosition();
  c.StartMoving();
  // Reset clears the ready bits and the moving state, sets the current emotion to -1 and sets the
  // id to 0.
  c.Reset();
  EXPECT_FALSE(c.IsReady());
  EXPECT_FALSE(c.IsMoving());
  EXPECT_EQ(c.GetCurrentEmotion(), -1);
  EXPECT_EQ(c.GetId(), 0);
  // A controller still held is deleted (the sanitiser sees a leak otherwise).
  c.CreateController(1);
  ASSERT_NE(c.GetLandController(), nullptr);
  c.ClearFields();
  EXPECT_EQ(c.GetController(), nullptr);
}

// There are three condition slots, since the fourth AddCondition fails. The table maps slots to
// behaviours: 601 gives 7, and 600, 602 and 603 give 6, 8 and 9. 12 (with 600 beside it) gives 10,
// while 17 and 4 give 0; only the case with 4 lets the character act.
TEST_F(CharacterTest, ConditionsAndRatios) {
  CQSCharacter c;
  EXPECT_TRUE(c.CanAct());
  EXPECT_TRUE(c.AddCondition(601));
  EXPECT_TRUE(c.AddCondition(5));
  EXPECT_TRUE(c.AddCondition(9));
  EXPECT_FALSE(c.AddCondition(12));
  EXPECT_FALSE(c.CanAct());
  EXPECT_EQ(c.GetConditionBehaviour(), 7);
  const struct {
    int a, b;
    int behaviour;
    BOOL canAct;
  } cases[] = {{12, 600, 10, 0}, {17, 0, 0, 0}, {600, 0, 6, 0}, {602, 0, 8, 0}, {603, 0, 9, 0}, {4, 0, 0, 1}};
  for (const auto& k : cases) {
    c.SetCondition(0, k.a);
    c.SetCondition(1, k.b);
    c.SetCondition(2, 0);
    EXPECT_EQ(c.GetConditionBehaviour(), k.behaviour) << k.a;
    EXPECT_EQ(c.CanAct(), k.canAct) << k.a;
  }
  // After the last case the slots hold 4, 0 and 0, yet no condition 0 is reported.
  EXPECT_FALSE(c.HasCondition(0));

  CCharaStatusNotifyObj status;
  status.m_characterId = 0;
  c.SetId(77);
  // Each ApplyLandStatus follows MarkSentLandStatus, which leaves the land status family in the
  // sent stage that FamilyBitsMoveRequestedSentReady shows.
  c.MarkSentLandStatus();
  status.m_s1 = 0;
  status.m_s3 = 5;
  c.ApplyLandStatus(status);
  EXPECT_EQ(c.GetStatusRatio1(), 50);
  c.MarkSentLandStatus();
  status.m_s1 = 30;
  status.m_s3 = 2;
  c.ApplyLandStatus(status);
  EXPECT_EQ(c.GetStatusRatio1(), 1);
  EXPECT_EQ(c.GetStatusRatio2(), 0);
}

// The ship's length is the sum of the ship kind's two length parts, which
// the data file may hold at the ends of int.
TEST_F(CharacterTest, ShipLengthSumsItsPartsWhateverTheirSize) {
  // Each case is scaled x 100. 30 + 12 gives 4200, and two INT_MAX parts give 2 x 2147483647 x 100
  // with no wrap. INT_MIN plus -1 gives -2147483649 x 100, which lies below the int range, so the
  // sum is taken wider than int.
  const struct {
    int fore, aft;
    float length;
  } cases[] = {
      {30, 12, 4200.0f},
      {0x7FFFFFFF, 0x7FFFFFFF, 2.0f * 2147483647.0f * 100.0f},
      {-0x7FFFFFFF - 1, -1, -2147483649.0f * 100.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fore);
    datagen::DataTablesDef def = datagen::DemoDataTables();
    def.shipKinds = {{4, u"s", u"t", {0, 0, 0, 0, 0, 0, 0}, {}}};
    def.shipKinds[0].values[0] = c.fore;  // file int 1
    def.shipKinds[0].values[1] = c.aft;   // file int 2
    datagen::Bytes content;
    ASSERT_TRUE(datagen::BuildDataTablesContent(def, content));
    CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
    ASSERT_TRUE(core->GetDataTables().Load(stream));
    CQSCharacter ship;
    // Selects kind 4 for the length lookup.
    ship.GetShipOutline().run[0] = 4;
    EXPECT_FLOAT_EQ(ship.GetShipLength(), c.length);
    // Empties the tables so the next case loads its kind 4 afresh.
    core->GetDataTables().DeleteAll();
  }
}

TEST_F(CharacterTest, CannonListAndShipDimensions) {
  datagen::DataTablesDef def = datagen::DemoDataTables();
  // The results below read values[0] as the cannon count, values[2] as its kind and values[3] as
  // its range, which the list multiplies by 100.
  def.cannons = {{10, u"a", u"b", {3, 0, 1, 40, 0, 0, 0, 0, 0, 0}},
                 {11, u"c", u"d", {5, 0, 2, 25, 0, 0, 0, 0, 0, 0}},
                 {12, u"e", u"f", {7, 0, 1, -3, 0, 0, 0, 0, 0, 0}}};
  def.shipKinds = {{4, u"s", u"t", {0, 0, 0, 0, 0, 0, 0}, {}}};
  def.shipKinds[0].values[0] = 30;  // file int 1: the fore length
  def.shipKinds[0].values[1] = 12;
  def.shipKinds[0].values[2] = 9;
  def.shipKinds[0].values[3] = 2;
  datagen::Bytes content;
  ASSERT_TRUE(datagen::BuildDataTablesContent(def, content));
  CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
  ASSERT_TRUE(core->GetDataTables().Load(stream));
  const CDataCannonTable& table = core->GetDataTables().cannons;

  CCannonInfoList list;
  // An empty list gives 0 for the maximum and 0, 0 for the span.
  EXPECT_EQ(list.GetMaxRange(table), 0);
  std::int64_t min = -1, max = -1;
  list.GetRangeSpan(table, &min, &max);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
  list.Add({10, 0, 0});
  list.Add({11, 0, 0});
  // Id 99 is not in the table and adds nothing. The max, 4000, is id 10's 40 x 100, and the min,
  // 2500, is id 11's 25 x 100.
  list.Add({99, 0, 0});
  EXPECT_EQ(list.GetMaxRange(table), 4000);
  EXPECT_EQ(list.GetMinRange(table), 2500);
  // The counts add as 3 + 5; for kind 2 only id 11's 5 counts.
  EXPECT_EQ(list.GetCannonSum(table), 8);
  EXPECT_EQ(list.GetCannonSumOfKind(table, 2), 5);
  list.GetRangeSpanOfKind(table, 1, &min, &max);
  EXPECT_EQ(min, 4000);
  EXPECT_EQ(max, 4000);
  // No cannon is of kind 9, so the span is 0, 0.
  list.GetRangeSpanOfKind(table, 9, &min, &max);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
  EXPECT_NE(list.FindCannonInfo(11), nullptr);
  // Removal succeeds once; the second call finds nothing and returns false.
  EXPECT_TRUE(list.RemoveCannonInfo(11));
  EXPECT_FALSE(list.RemoveCannonInfo(11));
  EXPECT_EQ(list.FindCannonInfo(11), nullptr);
  list.RemoveAll();
  list.Add({12, 0, 0});
  EXPECT_EQ(list.GetMaxRange(table), 0);  // not below 0
  // Id 12's range is -3 x 100; the maximum is held at 0 while the minimum keeps -300.
  EXPECT_EQ(list.GetMinRange(table), -300);

  CQSCharacter c;
  // With no ship kind selected the length is 0.
  EXPECT_EQ(c.GetShipLength(), 0.0f);
  c.GetShipOutline().run[0] = 4;
  const CDataShipKind* kind = core->GetDataTables().shipKinds.FindRecord(4);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(c.GetShipLength(), static_cast<float>(kind->GetLengthFore() + kind->GetLengthAft()) * 100.0f);
  // values[2], 9, is the beam, scaled like the length.
  EXPECT_EQ(c.GetShipBeam(), static_cast<float>(kind->GetBeam()) * 100.0f);
  EXPECT_EQ(kind->GetLengthFore(), 30);
  EXPECT_EQ(kind->GetBeam(), 9);
  core->GetDataTables().DeleteAll();
}

// The table's ints may be anything: ranges x 100, their span and the sums
// over a ship's cannons are 64-bit, and so is the sum of a ship's two
// lengths.
TEST_F(CharacterTest, CannonAndShipValuesAtTheEndsOfInt) {
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  datagen::DataTablesDef def = datagen::DemoDataTables();
  def.cannons = {{20, u"a", u"b", {kMax, 0, 1, kMax, 0, 0, 0, 0, 0, 0}},
                 {21, u"c", u"d", {kMax, 0, 1, kMin, 0, 0, 0, 0, 0, 0}},
                 {22, u"e", u"f", {kMin, 0, 2, 7, 0, 0, 0, 0, 0, 0}}};
  def.shipKinds = {{4, u"s", u"t", {kMax, kMax, 0, 0, 0, 0, 0}, {}}};
  datagen::Bytes content;
  ASSERT_TRUE(datagen::BuildDataTablesContent(def, content));
  CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
  ASSERT_TRUE(core->GetDataTables().Load(stream));
  const CDataCannonTable& table = core->GetDataTables().cannons;
  // top and bottom are INT_MAX x 100 and INT_MIN x 100 in 64 bits.
  const std::int64_t top = std::int64_t{kMax} * 100, bottom = std::int64_t{kMin} * 100;
  // Id 21's range is INT_MIN, so its maximum is held at 0 while its minimum is bottom. Id 22 is
  // kind 2, so only its count enters the full sum: INT_MAX + INT_MAX + INT_MIN = 2147483646
  // without overflow. Its count is left out of the kind-1 sum.
  const struct {
    std::vector<DWORD> ids;
    std::int64_t maxRange, minRange, sum, sumOfKind1;
  } cases[] = {
      {{20}, top, top, kMax, kMax},
      {{21}, 0, bottom, kMax, kMax},
      {{20, 21}, top, bottom, 2 * std::int64_t{kMax}, 2 * std::int64_t{kMax}},
      {{20, 21, 22}, top, bottom, std::int64_t{kMax} + kMax + kMin, 2 * std::int64_t{kMax}},
  };
  for (const auto& c : cases) {
    CCannonInfoList list;
    for (DWORD id : c.ids) list.Add({id, 0, 0});
    EXPECT_EQ(list.GetMaxRange(table), c.maxRange) << c.ids.size();
    EXPECT_EQ(list.GetMinRange(table), c.minRange) << c.ids.size();
    EXPECT_EQ(list.GetCannonSum(table), c.sum) << c.ids.size();
    EXPECT_EQ(list.GetCannonSumOfKind(table, 1), c.sumOfKind1) << c.ids.size();
    std::int64_t min = 0, max = 0;
    // The kind-1 span has the same clamp: for id 21 alone its maximum is 0.
    list.GetRangeSpanOfKind(table, 1, &min, &max);
    EXPECT_EQ(min, c.minRange);
    EXPECT_EQ(max, c.maxRange);
  }
  // GetRange of a single cannon is not clamped: id 21 returns bottom.
  EXPECT_EQ((CCannonInfo{21, 0, 0}.GetRange(table)), bottom);

  CQSCharacter c;
  c.GetShipOutline().run[0] = 4;
  // INT_MAX + INT_MAX is summed in 64 bits before the x 100.
  EXPECT_EQ(c.GetShipLength(), static_cast<float>(2 * std::int64_t{kMax}) * 100.0f);
  core->GetDataTables().DeleteAll();
}

}  // namespace
