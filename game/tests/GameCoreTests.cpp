/*
 * Tests how the game core handles characters: the order in which characters are asked for their
 * data, how notify objects from the world change a character only once that data family was marked
 * sent, how the tour tables fill in sent records, and how a field change drops every character but
 * keeps the player. GameDataTest writes the demo data files into a temporary program folder. It
 * checks that Init loads them all, fails when any one of them is truncated or missing, and keeps
 * the tables read before a failing one. The last test reaches characters through the game
 * service's tour interface and spline, look-at and shot helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/tests/TestFiles.h"
#include "game/GameCore.h"
#include "game/GameService.h"
#include "game/tests/FakeSoundService.h"
#include "game/tests/GameTestSupport.h"
#include "render/ScreenFade.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/DataTableWriter.h"
#include "tools/datagen/MapDataWriter.h"
#include "tools/datagen/MessageTableWriter.h"

namespace {

using gametest::GameCoreTest;

class RequestOrderTest : public GameCoreTest {
 protected:
  // Fetches or creates the character, puts it at (x, 0, z), and marks its base info and position
  // as sent. Nothing is left pending until the test calls RequestBaseInfo or RequestPosition on
  // it.
  CQSCharacter* Placed(int id, float x, float z) {
    CQSCharacter* c = core->GetOrCreateCharacter(id);
    c->SetCurrentPosition(D3DXVECTOR4(x, 0.0f, z, 1.0f));
    c->MarkSentBaseInfo();
    c->MarkSentPosition();
    return c;
  }
  // Converts GetRequestOrder into ids so a whole order can be compared in one expectation.
  std::vector<int> Order() {
    std::vector<int> ids;
    for (CQSCharacter* c : core->GetRequestOrder()) ids.push_back(c->GetId());
    return ids;
  }
};

TEST_F(RequestOrderTest, PlayerFirstThenPendingFamiliesThenByDistance) {
  CQSCharacter* me = core->GetOrCreateCharacter(1);
  // With no other characters, the player alone is served.
  EXPECT_EQ(Order(), std::vector<int>{1});

  // Without the player's position only pending families are served.
  Placed(30, 10.0f, 0.0f);
  // Before the player has a position, 30 has nothing pending and is left out. 31 and 32 are served
  // because each has a requested family.
  Placed(31, 5.0f, 0.0f)->RequestBaseInfo();
  Placed(32, 5.0f, 0.0f)->RequestPosition();
  EXPECT_EQ(Order(), (std::vector<int>{1, 31, 32}));

  // Once the player's position is ready, the others are sorted by a key built from their x/z
  // offset. The player's y of 50 plays no part, since 40 at the same x and z gets key 0.
  me->MarkReadyPosition();
  me->SetCurrentPosition(D3DXVECTOR4(100.0f, 50.0f, 100.0f, 1.0f));
  Placed(40, 100.0f, 100.0f);         // at the player: key 0, after the player by id
  Placed(41, 101.0f, 100.0f);         // squared distance 1: key 4
  Placed(42, 100.0f, 1100.0f);        // 1000 away
  Placed(43, 1e6f + 100.0f, 100.0f);  // 10^6 away: beyond 32 bits, still served last
  Placed(44, 100.0f, 1100.0f);        // equal key with 42: by id
  Placed(45, -1e6f, 100.0f);
  Placed(30, 10.0f, 0.0f);
  // 40 (key 0) comes before the pending 31 and 32, and they come before 41 (key 4). 42 and 44
  // share a key and go by id. 43 and 45 both reach the capped key and also fall back to id order.
  EXPECT_EQ(Order(), (std::vector<int>{1, 40, 31, 32, 41, 30, 42, 44, 43, 45}));

  const D3DXVECTOR4 at(0.0f, 0.0f, 0.0f, 1.0f);
  // Expected keys are four times the squared offset of whole units: 0.5 gives 0, 1 gives 4, and
  // 1000 gives 4,000,000. For 32767 the key is 4 × 1,073,676,289 = 0xFFFC0004. From 32768 on, the
  // product no longer fits 32 bits and the key is held at 0xFFFFFFFE, as it is for NaN.
  CQSCharacter probe;
  probe.SetId(9);
  const struct {
    float x;
    DWORD key;
  } keys[] = {{0.0f, 0},
              {0.5f, 0},
              {1.0f, 4},
              {1000.0f, 4000000},
              {32767.0f, 0xFFFC0004u},
              {32768.0f, 0xFFFFFFFEu},
              {1e6f, 0xFFFFFFFEu},
              {NAN, 0xFFFFFFFEu}};
  for (const auto& k : keys) {
    probe.SetCurrentPosition(D3DXVECTOR4(k.x, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(CGameCore::RequestKey(probe, at, 1), k.key) << k.x;
  }
  // A third argument of 0 gives 0xFFFFFFFF, one above the capped distance key.
  EXPECT_EQ(CGameCore::RequestKey(probe, at, 0), 0xFFFFFFFFu);
}

class ApplyTest : public GameCoreTest {
 protected:
  // Constructing these fakes installs them as the scene and the tour for the whole test, and they
  // are in place before SetUp runs.
  gametest::FakeScene scene;
  gametest::FakeTour tour;
};

TEST_F(ApplyTest, UnknownIdsAndUnsentFamiliesChangeNothing) {
  CCharaActionNotifyObj action;
  action.m_characterId = 555;
  // An id the core does not know is answered with 0 and creates nothing.
  EXPECT_EQ(core->ApplyAction(action), 0);
  CQSCharacter* c = core->GetOrCreateCharacter(0x1000070);
  action.m_characterId = 0x1000070;
  action.m_position = D3DXVECTOR4(7.0f, 0.0f, 8.0f, 1.0f);
  // A known character whose position was never marked sent is answered with 1, but its position
  // stays unset.
  EXPECT_EQ(core->ApplyAction(action), 1);
  EXPECT_FALSE(c->IsPositionReady());
  EXPECT_EQ(c->GetPositionVector().x, 0.0f);

  CCharaBaseInfoNotifyObj info;
  info.m_characterId = 0x1000070;
  info.m_name = "X";
  EXPECT_EQ(core->ApplyBaseInfo(info), 1);
  EXPECT_FALSE(c->IsBaseInfoReady());
  CCharaOutlineNotifyObj outline;
  outline.m_characterId = 0x1000070;
  EXPECT_EQ(core->ApplyLandOutline(outline), 1);
  EXPECT_EQ(core->ApplySeaOutline(outline), 1);
  CCharaStatusNotifyObj status;
  status.m_characterId = 0x1000070;
  EXPECT_EQ(core->ApplySeaStatus(status), 1);
  EXPECT_EQ(core->ApplyLandStatus(status), 1);
  // Every apply is refused the same way, so no data bit is set.
  EXPECT_EQ(c->GetDataState(), 0u);
}

TEST_F(ApplyTest, ActionsOutlinesAndEquipment) {
  CQSCharacter* c = core->GetOrCreateCharacter(0x1000071);
  CCharaActionNotifyObj action;
  action.m_characterId = 0x1000071;
  action.m_position = D3DXVECTOR4(7.0f, 0.0f, 8.0f, 1.0f);
  action.m_direction = D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f);
  action.m_conditions[0] = 0x10012;
  action.m_flag = 1;
  scene.groundHeight = 12.0f;
  // Sail level 0 gives sea move mode 3 and level 4 gives mode 0. The position is marked sent again
  // before each pass so that each apply is accepted.
  for (int sail : {0, 4}) {
    c->MarkSentPosition();
    action.m_sailLevel = static_cast<BYTE>(sail);
    EXPECT_EQ(core->ApplyAction(action), 1);
    EXPECT_EQ(c->GetSeaMoveMode(), sail == 0 ? 3 : 0);
    EXPECT_EQ(c->GetEffectiveSailLevel(), sail);
  }
  EXPECT_TRUE(c->IsPositionReady());
  // y is taken from the scene's ground height of 12, not the action's 0.
  EXPECT_EQ(c->GetPositionVector(), D3DXVECTOR4(7.0f, 12.0f, 8.0f, 1.0f));
  // Only the low byte of 0x10012 is kept, giving 0x12.
  EXPECT_EQ(c->GetCondition(0), 0x12);
  EXPECT_EQ(c->GetFlagByte(), 1);
  // The action asks for the outline of the side the character is on.
  EXPECT_TRUE(c->IsLandOutlineRequested());

  CCharaOutlineNotifyObj outline;
  outline.m_characterId = 0x1000071;
  outline.m_colours[0].id = 7;
  // kNoChangeForm leaves the outline not ready and the colours untouched. kLandForm then copies
  // colour 7 and asks the scene to create the model.
  outline.m_form = CCharaOutlineNotifyObj::kNoChangeForm;
  c->MarkSentLandOutline();
  core->ApplyLandOutline(outline);
  EXPECT_FALSE(c->IsLandOutlineReady());
  EXPECT_EQ(c->GetColour(0).id, 0);
  outline.m_form = CCharaOutlineNotifyObj::kLandForm;
  core->ApplyLandOutline(outline);
  EXPECT_TRUE(c->IsLandOutlineReady());
  EXPECT_EQ(c->GetColour(0).id, 7);
  EXPECT_EQ(scene.created, std::vector<int>{0x1000071});

  SCharaPart part;
  part.id = 33;
  c->SetEquipment(5, part);
  EXPECT_EQ(c->GetEquipment(5).id, 33);
  part.id = 34;
  c->SetEquipment(6, part);
  // Slots 6 and -1 are outside 0 to 5. The loop checks that neither write reached those slots.
  c->SetEquipment(-1, part);
  for (int i = 0; i < 6; ++i) EXPECT_NE(c->GetEquipment(i).id, 34);

  // Sea outlines: form 1 copies the ship, form 2 nothing.
  EnterField(gametest::kSeaField);
  // The player is now at sea, so the sea outline family is the one applied.
  outline.m_form = CCharaOutlineNotifyObj::kShipForm;
  outline.m_ship.run[0] = 3;
  outline.m_ship.run[9] = 9;
  outline.m_ship.emblemCode = 44;
  outline.m_ship.values[3] = 100;
  c->MarkSentSeaOutline();
  core->ApplySeaOutline(outline);
  EXPECT_TRUE(c->IsSeaOutlineReady());
  EXPECT_EQ(c->GetShipOutline().GetShipKind(), 3);
  EXPECT_EQ(c->GetShipOutline().run[9], 0);  // only the first eight bytes
  EXPECT_EQ(c->GetShipOutline().emblemCode, 44);
  // Clears every data bit so the kNoChangeForm apply starts without the ready outline from before.
  c->ClearDataBits(0xFFFFFFFF);
  c->MarkSentSeaOutline();
  outline.m_form = CCharaOutlineNotifyObj::kNoChangeForm;
  core->ApplySeaOutline(outline);
  EXPECT_FALSE(c->IsSeaOutlineReady());
}

TEST_F(ApplyTest, SentRecordsFromTheTourTables) {
  // Ship indexes outside the 80-byte run write nothing.
  tour.ship.words[0] = 0x04030201;
  tour.ship.words[1] = 0x0605;
  tour.ship.words[2] = 1;
  tour.ship.words[3] = 0x77;
  tour.ship.words[4] = 1000;
  tour.ship.words[5] = 0x55;
  tour.ship.words[6] = 12;
  tour.ship.words[7] = 13;
  EnterField(gametest::kSeaField);
  CQSCharacter* c = core->GetOrCreateCharacter(0x1000065);
  c->RequestBaseInfo();
  c->RequestSeaOutline();
  c->RequestSeaStatus();
  tour.spawns.push_back({300.0f, 0.0f, 400.0f, 0, 7});
  // One step serves every requested family of this sea character. The expected answer is 10,
  // written as 1 + 1 + 4 + 4.
  EXPECT_EQ(c->RunRequestStep(), 1 + 1 + 4 + 4);
  // A name built from the id in decimal: 0x1000065 is 16777317.
  EXPECT_EQ(c->GetName(), "Char16777317");
  EXPECT_TRUE(c->IsPositionReady());
  EXPECT_EQ(c->GetPositionVector().x, 300.0f);
  EXPECT_EQ(c->GetBehaviour(), 7);
  const SShipOutline& ship = c->GetShipOutline();
  EXPECT_EQ(ship.GetShipKind(), 1);
  EXPECT_EQ(ship.GetEmblemImage(), 6);
  EXPECT_EQ(ship.run[7], 0x77);
  EXPECT_EQ(ship.values[3], 100);
  EXPECT_EQ(ship.emblemCode, 13);
  EXPECT_EQ(c->GetShipMoveState(), 2);
  // The tour is given a controller for the character once its records are filled in.
  EXPECT_EQ(tour.controllers, std::vector<int>{0x1000065});
  // The sea status sets 287 s, which reads as 107 s into the 180 s day.
  EXPECT_EQ(c->GetClock().GetDayClock(), 287000u);
  EXPECT_NEAR(c->GetTimeOfDay(), 107.0f / 180.0f, 1e-6f);
}

TEST_F(ApplyTest, FieldChangeUntilEveryNpcIsReady) {
  gametest::FakeSoundService sound;
  tour.fieldId = gametest::kLandField;
  // Five placements at x = 0, 400, 800, 1200 and 1600, z 300.
  for (int i = 0; i < 5; ++i) tour.spawns.push_back({400.0f * i, 0.0f, 300.0f, 10 * i, 0});
  CGameService& service = GetGameService();
  // Takes the field id 100 from the tour and asks the scene for one field refresh.
  service.PreparePlayerForCurrentPart();
  EXPECT_EQ(core->GetCurrentFieldId(), gametest::kLandField);
  EXPECT_EQ(scene.fieldRefreshes, 1);
  ASSERT_TRUE(service.EnterField());
  // Entering the land field loads one set of sound banks.
  EXPECT_EQ(sound.loads.size(), 1u);
  EXPECT_FALSE(service.IsCurrentFieldOpenSea());

  CFieldNotifyObj enter;
  enter.m_result = 1;
  enter.m_fieldId = gametest::kLandField;
  enter.m_characters.push_back(1);
  // The five NPC ids are 0x1000065 to 0x1000069 (101 to 105 in the low bits).
  for (int i = 1; i <= 5; ++i) enter.m_characters.push_back(0x1000000 | (i + 100));
  core->ApplyFieldEnter(enter);
  CQSCharacter* me = core->GetMyCharacter();
  EXPECT_TRUE(me->IsBaseInfoReady());
  EXPECT_TRUE(me->IsPositionReady());
  // The player takes the tour's start position.
  EXPECT_EQ(me->GetPositionVector().x, tour.start.x);
  // Base info and position alone do not make the player ready.
  EXPECT_FALSE(me->IsReady());
  int passes = 0;
  auto allReady = [&] {
    for (int id : enter.GetCharacters()) {
      CQSCharacter* c = core->FindCharacter(id);
      if (!c || !c->IsReady()) return false;
    }
    return true;
  };
  // Each pass advances the requests by 0.25 s. The loop stops at 10 passes, and the test expects
  // at most 2.
  while (!allReady() && passes < 10) {
    core->UpdateCharacterRequests(0.25f, 0);
    ++passes;
  }
  EXPECT_TRUE(allReady());
  EXPECT_LE(passes, 2);
  // Six models and six controllers: the player plus five NPCs.
  EXPECT_EQ(scene.created.size(), 6u);
  EXPECT_EQ(tour.controllers.size(), 6u);
  // The second NPC, 0x1000066, takes the second placement at x = 400.
  EXPECT_EQ(core->FindCharacter(0x1000066)->GetPositionVector().x, 400.0f);

  // The next field: every character goes, the player stays alive.
  service.ApplyFieldNotify(gametest::kSeaField);
  // The list is emptied while the player object stays the same, still with id 1.
  EXPECT_EQ(core->GetCharacterList().GetCount(), 0u);
  EXPECT_EQ(me->GetId(), 1);
  EXPECT_EQ(core->GetCurrentFieldId(), gametest::kSeaField);
  service.EnterField();
  EXPECT_TRUE(service.IsCurrentFieldOpenSea());
  // A field without a record: entering still answers 1, nothing is current.
  service.ApplyFieldNotify(12345);
  EXPECT_TRUE(service.EnterField());
  EXPECT_EQ(core->GetMap().GetCurrentLandNumber(), -1);
  EXPECT_FALSE(me->IsAtSea());
  CScreenFade::GetInstance()->SetFadedIn();
}

TEST_F(ApplyTest, FieldChangeOfACharacterAtSea) {
  EnterField(gametest::kSeaField);
  // At sea, a character added without info is reported ready for info and position and has its sea
  // outline requested. Adding the same id again returns the same object.
  CQSCharacter* c = core->AddCharacterWithoutInfo(0x1000090);
  EXPECT_TRUE(c->IsInfoAndPositionReady());
  EXPECT_TRUE(c->IsSeaOutlineRequested());
  EXPECT_EQ(core->AddCharacterWithoutInfo(0x1000090), c);
  c->SetPositionAndDirection(D3DXVECTOR4(500, 0, 600, 1), D3DXVECTOR4(1, 0, 0, 0));
  // The field change drops the position and the sea outline request but keeps the base info. The
  // spline restarts at the last position (x 500), and the scene releases the model.
  core->OnCharacterFieldChange(0x1000090);
  EXPECT_FALSE(c->IsPositionReady());
  EXPECT_FALSE(c->IsSeaOutlineRequested());
  EXPECT_TRUE(c->IsBaseInfoReady());
  EXPECT_EQ(c->GetSplinePoint(c->GetShipPathTime()).x, 500.0f);
  EXPECT_EQ(scene.released, std::vector<int>{0x1000090});
}

// The game data files under a temporary program folder.
class GameDataTest : public ::testing::Test {
 protected:
  // Writes the five files Init reads: data tables, messages, the map in two files, and the item
  // table.
  void SetUp() override {
    std::filesystem::create_directories(Path("1000/local"));
    std::string error;
    ASSERT_TRUE(datagen::WriteDataTables(Path("1000/local/dt000001.bin"), datagen::DemoDataTables(), error));
    ASSERT_TRUE(datagen::WriteMessageTable(Path("1000/local/dt000002.bin"), datagen::DemoMessages(), error));
    ASSERT_TRUE(datagen::WriteMapData(Path("1000/local/dt000000.bin"), Path("1000/gb000006.bin"),
                                      datagen::DemoMapData(), error));
    dir.Write("1000/idata.bin", datagen::BuildItemTableFile(datagen::DemoItems()));
  }
  // The core is shared by every test, so it is released after each one.
  void TearDown() override { GetGameCore()->Release(); }
  std::string Path(const std::string& name) { return dir.Path(name); }

  coretest::TempDir dir;
};

TEST_F(GameDataTest, LoadsEveryFileAndFailsOnAnyBrokenOne) {
  CGameCore* core = GetGameCore();
  ASSERT_TRUE(core->Init(dir.Dir()));
  // Five tables are loaded from the demo set, the map has two fields and the item table is not
  // empty.
  EXPECT_EQ(core->GetLoadedTableCount(), 5);
  EXPECT_EQ(core->GetMap().GetCount(), 2u);
  EXPECT_GT(core->GetItemTable().GetCount(), 0u);
  // Init installs the core's message table as the application map, and Release removes it again.
  EXPECT_EQ(CFormatMessageMap::GetApplicationMap(), &core->GetMessageTable());
  // Uses the action of the first emotion record, or 0 if that record is null. An action of 0xFFFE
  // has no record.
  EXPECT_TRUE(core->HasEmotionRecordForAction(
      core->GetDataTables().emotions.begin()->second
          ? static_cast<const CDataEmotion*>(core->GetDataTables().emotions.begin()->second.get())->GetAction()
          : 0));
  EXPECT_FALSE(core->HasEmotionRecordForAction(0xFFFE));
  core->Release();
  EXPECT_EQ(CFormatMessageMap::GetApplicationMap(), nullptr);
  EXPECT_EQ(core->GetMap().GetCount(), 0u);

  // For each file in turn: a half-length copy makes Init fail, removing the file makes it fail
  // too, and the good bytes are then written back so the next file is tested alone.
  for (const char* file : {"1000/local/dt000000.bin", "1000/local/dt000001.bin", "1000/local/dt000002.bin",
                           "1000/gb000006.bin", "1000/idata.bin"}) {
    const std::string path = Path(file);
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Keeps the first half, for example 50 bytes of a 100-byte file.
    std::vector<BYTE> broken(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    dir.Write(file, broken);
    EXPECT_FALSE(core->Init(dir.Dir())) << file;
    core->Release();
    std::filesystem::remove(path);
    EXPECT_FALSE(core->Init(dir.Dir())) << file;
    core->Release();
    dir.Write(file, good);
  }
  // With every file restored, Init succeeds again.
  ASSERT_TRUE(core->Init(dir.Dir()));
}

TEST_F(GameDataTest, TablesBeforeAFailingOneStayLoaded) {
  datagen::DataTablesDef def = datagen::DemoDataTables();
  def.shipKinds.clear();  // a table of no records fails
  std::string error;
  ASSERT_TRUE(datagen::WriteDataTables(Path("1000/local/dt000001.bin"), def, error));
  CGameCore* core = GetGameCore();
  EXPECT_FALSE(core->Init(dir.Dir()));
  // The two tables read before the failing one stay loaded after Init fails: ammo and cannons.
  EXPECT_EQ(core->GetLoadedTableCount(), 2);
  EXPECT_GT(core->GetDataTables().ammo.GetCount(), 0u);
  EXPECT_GT(core->GetDataTables().cannons.GetCount(), 0u);
}

}  // namespace

namespace {

TEST_F(ApplyTest, TheTourReachesCharactersThroughTheGameService) {
  CGameService& service = GetGameService();
  // With the player id at 0 the service reports no player. Id 1 brings the player back.
  core->GetMyCharacter()->SetId(0);
  EXPECT_EQ(service.GetMyCharacter(), nullptr);
  core->GetMyCharacter()->SetId(1);
  ASSERT_NE(service.GetMyCharacter(), nullptr);
  EXPECT_TRUE(service.GetMyCharacter()->IsPlayer());
  EXPECT_EQ(service.FindCharacter(0x1000080), nullptr);
  CQSCharacter* c = core->GetOrCreateCharacter(0x1000080);
  ITourCharacter* t = service.FindCharacter(0x1000080);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetId(), 0x1000080);
  // A character without a model has no land controller, no ship model and no model height.
  EXPECT_EQ(t->GetLandController(), nullptr);
  EXPECT_EQ(t->GetShipModel(), nullptr);
  float height = 0.0f;
  EXPECT_FALSE(t->GetModelHeight(&height));

  // The tour's spline table: keys of (x, heading, z, w); fewer than three
  // change nothing.
  EnterField(gametest::kSeaField);
  c->SetPositionAndDirection(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
  t->SetSplineStart(c->GetPositionVector(), 0.0f);
  const float keys[12] = {0, 0.1f, 1000, 1, 100, 0.2f, 2000, 1, 300, 0.3f, 3000, 1};
  const D3DXVECTOR4 before = c->GetSplinePoint(20.0f);
  // Two keys, and null keys, both leave the spline as it was.
  t->BuildShipSpline(10.0f, keys, 2);
  t->BuildShipSpline(10.0f, nullptr, 3);
  EXPECT_EQ(c->GetSplinePoint(20.0f), before);
  // With three keys the point at time 20 lies near the second key, (100, 0.2, 2000).
  t->BuildShipSpline(10.0f, keys, 3);
  const D3DXVECTOR4 p = c->GetSplinePoint(20.0f);
  EXPECT_NEAR(p.x, 100.0f, 1.0f);
  EXPECT_NEAR(p.y, 0.2f, 1e-3f);
  EXPECT_NEAR(p.z, 2000.0f, 1.0f);

  t->SetTroubleBits(1u << 9);
  EXPECT_EQ(c->GetTroubleWord(), 1 << 9);
  t->SetLookAtCharacter(7);
  // Look-at mode 3 follows a character, and ClearLookAt gives mode 4.
  EXPECT_EQ(c->GetLookAtMode(), 3);
  EXPECT_EQ(c->GetLookTargetId(), 7);
  t->ClearLookAt();
  EXPECT_EQ(c->GetLookAtMode(), 4);

  service.SetParameterFlag(0x80, 1);
  EXPECT_EQ(GetGameParameter()->TestFlag(0x80), 1);
  service.SetParameterFlag(0x80, 0);
  EXPECT_EQ(GetGameParameter()->TestFlag(0x80), 0);
  // The target is 56250 away along x. The result's x is 15000 · cos 15°, about 14489.
  const D3DXVECTOR4 v = service.ComputeShotTarget(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(56250, 0, 0, 1), 0);
  EXPECT_NEAR(v.x, 15000.0f * std::cos(15.0f * 3.14159265f / 180.0f), 0.5f);
}

}  // namespace
