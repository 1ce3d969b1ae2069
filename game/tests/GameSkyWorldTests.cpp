/*
 * Tests the sky world the game installs. It answers whether there is a player, where the player
 * is, the time of day and month from the player's clock, and whether the last field change was
 * between two sea areas. The fixture saves the installed world in SetUp and puts it back in
 * TearDown. Releasing the game data removes the game's world only while it is still the installed
 * one, and InitData installs it again.
 */
#include <gtest/gtest.h>

#include "game/GameCore.h"
#include "game/GameService.h"
#include "game/GameSkyWorld.h"
#include "game/tests/GameTestSupport.h"

namespace {

using gametest::GameCoreTest;

class GameSkyWorldTest : public GameCoreTest {
 protected:
  // Saves the world installed before the test so TearDown can put it back after
  // InstallGameServices replaces it.
  void SetUp() override {
    GameCoreTest::SetUp();
    m_previous = GetSkyWorld();
  }
  void TearDown() override {
    SetSkyWorld(m_previous);
    GameCoreTest::TearDown();
  }
  ISkyWorld* m_previous = nullptr;
};

TEST_F(GameSkyWorldTest, AnswersFromThePlayerAndItsClock) {
  InstallGameServices();
  ISkyWorld* world = GetSkyWorld();
  ASSERT_EQ(world, &GetGameSkyWorld());
  CQSCharacter* me = core->GetMyCharacter();
  me->SetCurrentPosition(D3DXVECTOR4(1500.0f, 25.0f, -700.0f, 1.0f));
  // With both clocks at 0, the world's answers match the player's own. They match again at 500.
  me->GetClock().SetDayClock(0);
  me->GetClock().SetYearClock(0);
  ASSERT_TRUE(world->HasPlayer());
  D3DXVECTOR4 p(0, 0, 0, 0);
  ASSERT_TRUE(world->GetPlayerPosition(&p));
  EXPECT_EQ(p.x, 1500.0f);
  EXPECT_EQ(p.y, 25.0f);
  EXPECT_EQ(p.z, -700.0f);
  EXPECT_FLOAT_EQ(world->GetTimeOfDay(), me->GetTimeOfDay());
  EXPECT_FLOAT_EQ(world->GetMonthOfYear(), me->GetMonthOfYear());
  me->GetClock().SetDayClock(500);
  me->GetClock().SetYearClock(500);
  EXPECT_GT(world->GetTimeOfDay(), 0.0f);
  EXPECT_FLOAT_EQ(world->GetMonthOfYear(), me->GetMonthOfYear());
  EXPECT_FLOAT_EQ(world->GetTimeOfDay(), me->GetTimeOfDay());
  // A land field entered after another is not a move between sea areas.
  EXPECT_FALSE(world->IsMoveBetweenSeaAreas());
}

TEST_F(GameSkyWorldTest, NoPlayerWithoutAnId) {
  InstallGameServices();
  // Id 0 means no player, and GetPlayerPosition leaves the given vector untouched (x stays 7).
  core->GetMyCharacter()->SetId(0);
  ISkyWorld* world = GetSkyWorld();
  ASSERT_NE(world, nullptr);
  EXPECT_FALSE(world->HasPlayer());
  D3DXVECTOR4 p(7, 7, 7, 7);
  EXPECT_FALSE(world->GetPlayerPosition(&p));
  EXPECT_EQ(p.x, 7.0f);
}

TEST_F(GameSkyWorldTest, MoveBetweenTwoSeaFieldsIsReported) {
  InstallGameServices();
  // Two sea fields (kind 0), ids 300 and 301. Entering one after the other is reported as a move
  // between sea areas.
  datagen::MapFieldDef a, b;
  a.name = u"A";
  a.id = 300;
  a.kind = 0;
  b.name = u"B";
  b.id = 301;
  b.kind = 0;
  datagen::Bytes content;
  ASSERT_TRUE(datagen::BuildMapFieldContent({a, b}, content));
  CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
  ASSERT_TRUE(core->GetMap().Load(stream));
  EnterField(300);
  EnterField(301);
  EXPECT_TRUE(GetSkyWorld()->IsMoveBetweenSeaAreas());
}

TEST_F(GameSkyWorldTest, RemovedWhenTheCoreGoesAndBackWithTheData) {
  InstallGameServices();
  ASSERT_EQ(GetSkyWorld(), &GetGameSkyWorld());
  GetGameService().ReleaseData();
  EXPECT_EQ(GetSkyWorld(), nullptr);
  // Another world installed meanwhile is not taken away.
  struct OtherWorld final : ISkyWorld {
    BOOL HasPlayer() override { return FALSE; }
    BOOL GetPlayerPosition(D3DXVECTOR4*) override { return FALSE; }
    float GetMonthOfYear() override { return 1.0f; }
    float GetTimeOfDay() override { return 0.5f; }
    BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
  } other;
  SetSkyWorld(&other);
  // Another world is installed at this point, so removing the game's world leaves it in place.
  RemoveGameSkyWorld();
  EXPECT_EQ(GetSkyWorld(), &other);
  // Loading the data again brings the game's answers back.
  GetGameService().InitData();
  EXPECT_EQ(GetSkyWorld(), &GetGameSkyWorld());
}

}  // namespace
