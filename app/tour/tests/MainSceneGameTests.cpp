// The main scene over the real game core: the scene installs itself as the
// game state's scene while it runs, the game state's calls reach the scene's
// own slots, and the scene's calls into the game core create, step and
// remove the field's characters and drive the player's controller.
#include <gtest/gtest.h>

#include <vector>

#include "app/FrameServices.h"
#include "app/SceneCamera.h"
#include "app/WindowPlacement.h"
#include "app/tour/BenchmarkSession.h"
#include "app/tour/MainScene.h"
#include "game/CharaController.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/GameParameter.h"
#include "game/GameService.h"
#include "land/QSGroundInfo.h"
#include "platform/win32/Win32.h"
#include "ui/WarningMessageManager.h"

namespace {

// A scene with the game-core calls of the base and recording slots.
class CoreScene : public CMainScene {
 public:
  using CMainScene::AnnounceFieldCharacters;
  using CMainScene::DeletePlayerController;
  using CMainScene::GetParameterFlags;
  using CMainScene::SetParameterFlag;
  using CMainScene::UpdateCharacterRequests;
  using CMainScene::UpdateCharacters;
  using CMainScene::UpdatePlayerController;

  BOOL CreateCharacterModel(CQSCharacter* character) override {
    created.push_back(character ? character->GetId() : -1);
    return 1;
  }
  BOOL ReleaseCharacterModel(int id) override {
    released.push_back(id);
    return 1;
  }
  float GetGroundHeight(float x, float z) override { return x + 2.0f * z; }
  void QueryLandTerrain(float x, float, SGroundInfo* info) override {
    if (info) info->height = x;
  }
  void ClampToField(D3DXVECTOR4* position) override {
    if (position) position->y = 7.0f;
  }
  float GetSeaHeight(const D3DXVECTOR4& position) override { return position.x * 0.5f; }

  std::vector<int> created;
  std::vector<int> released;
};

class MainSceneGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = GetFrameServices();
    GetFrameServices() = SFrameServices{};
    GetFrameServices().game = &GetGameService();
    GetBenchmarkSession().SetTables(nullptr);
    GetBenchmarkSession().Reset();
    CWarningMessageManager::GetInstance()->Clear();
    SetMainWindowPlacement(0, 800, 600);
    GetGameCore()->ResetGameState();
    GetGameCore()->GetMyCharacter()->SetId(1);
    m_savedFlags = GetGameParameter()->GetFlags();
  }
  void TearDown() override {
    GetGameCore()->RemoveAllCharacters();
    GetGameCore()->ResetGameState();
    GetGameParameter()->SetFlag(~0, 0);
    GetGameParameter()->SetFlag(m_savedFlags, 1);
    SetGameMainScene(nullptr);
    CWarningMessageManager::GetInstance()->Clear();
    GetBenchmarkSession().Reset();
    GetFrameServices() = m_saved;
  }

  win32::ManualTickSource clock{1000};
  win32::ScopedTickSource clockScope{&clock};
  SFrameServices m_saved;
  int m_savedFlags = 0;
};

TEST_F(MainSceneGameTest, TheRunningSceneIsTheGameStatesScene) {
  CoreScene scene;
  EXPECT_EQ(GetGameMainScene(), nullptr);
  scene.Start(0);
  EXPECT_EQ(GetGameMainScene(), scene.GetGameSceneInterface());
  scene.Stop();
  EXPECT_EQ(GetGameMainScene(), nullptr);

  // Stopping or destroying (which frees) a scene leaves another scene's
  // installation.
  auto* first = new CoreScene;
  auto* second = new CoreScene;
  first->Start(0);
  second->Start(0);
  first->Stop();
  EXPECT_EQ(GetGameMainScene(), second->GetGameSceneInterface());
  first->Destroy();
  EXPECT_EQ(GetGameMainScene(), second->GetGameSceneInterface());
  second->Destroy();
  EXPECT_EQ(GetGameMainScene(), nullptr);
}

TEST_F(MainSceneGameTest, TheGameStatesCallsReachTheScenesSlots) {
  CoreScene scene;
  scene.Start(0);
  IGameMainScene* game = GetGameMainScene();
  ASSERT_NE(game, nullptr);

  EXPECT_FLOAT_EQ(game->GetGroundHeight(3.0f, 4.0f), 11.0f);
  SGroundInfo info;
  game->QueryLandTerrain(5.0f, 0.0f, &info);
  EXPECT_FLOAT_EQ(info.height, 5.0f);
  D3DXVECTOR4 position(1.0f, 2.0f, 3.0f, 1.0f);
  game->ClampToField(&position);
  EXPECT_FLOAT_EQ(position.y, 7.0f);
  EXPECT_FLOAT_EQ(game->GetSeaHeight(D3DXVECTOR4(6.0f, 0.0f, 0.0f, 1.0f)), 3.0f);
  EXPECT_EQ(game->GetLandTerrain(), nullptr);
  EXPECT_EQ(game->GetCamera(), scene.GetSceneCamera());
  // The effect managers are not initialised without a device.
  EXPECT_EQ(game->GetEffectManager(), nullptr);
  EXPECT_EQ(game->GetFoamEffectManager(), nullptr);

  game->RequestObjectRefresh();
  game->RequestStateRefresh();
  game->RequestFieldRefresh();
  EXPECT_EQ(scene.GetRefreshFlags(),
            UINT{CMainScene::kRefreshObjects | CMainScene::kRefreshState | CMainScene::kRefreshField});

  EXPECT_EQ(game->CreateCharacterModel(GetGameCore()->GetMyCharacter()), 1);
  EXPECT_EQ(game->ReleaseCharacterModel(9), 1);
  EXPECT_EQ(scene.created, std::vector<int>{1});
  EXPECT_EQ(scene.released, std::vector<int>{9});
  scene.Stop();
}

TEST_F(MainSceneGameTest, AnnouncedCharactersAreCreatedSteppedAndRemoved) {
  CoreScene scene;
  scene.Start(0);
  const std::vector<int> ids = CMainScene::BuildSpawnIds(1, 3);
  scene.AnnounceFieldCharacters(ids);
  CGameCore* core = GetGameCore();
  for (int id : ids) EXPECT_NE(core->FindCharacter(id), nullptr) << id;
  EXPECT_EQ(core->GetCharacterList().GetCount(), ids.size());
  EXPECT_NE(scene.GetRefreshFlags() & CMainScene::kRefreshObjects, 0u) << "the game core asks for the refresh";

  // Requests and updates run over the announced characters without
  // creating or losing any.
  scene.UpdateCharacterRequests(0.1f, CMainScene::kMaxRequestsPerStep);
  scene.UpdateCharacters(0.1f);
  EXPECT_EQ(core->GetCharacterList().GetCount(), ids.size());

  scene.Stop();
  EXPECT_EQ(core->GetCharacterList().GetCount(), 0u);
}

TEST_F(MainSceneGameTest, ThePlayersControllerIsSteppedAndDeleted) {
  CoreScene scene;
  scene.Start(0);
  CQSCharacter* me = GetGameCore()->GetMyCharacter();
  me->CreateController(1);
  CCharaControllerLand* land = me->GetLandController();
  ASSERT_NE(land, nullptr);
  land->TurnTowards(D3DXVECTOR4(100.0f, 0.0f, 0.0f, 1.0f), D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f), 0);
  const float before = land->GetWalkTimer();
  scene.UpdatePlayerController(0.5f);
  EXPECT_FLOAT_EQ(land->GetWalkTimer(), before + 0.5f) << "the controller steps with the frame's time";
  scene.DeletePlayerController();
  EXPECT_EQ(me->GetController(), nullptr);
  // Without a controller the steps do nothing.
  scene.UpdatePlayerController(0.5f);
  EXPECT_EQ(me->GetController(), nullptr);
  scene.Stop();
}

TEST_F(MainSceneGameTest, ParameterFlagsAreTheGameParameters) {
  CoreScene scene;
  const struct {
    DWORD flag;
    BOOL on;
  } cases[] = {{CMainScene::kParamInvertPitch, 1},
               {CMainScene::kParamInvertYaw, 1},
               {CMainScene::kParamInvertPitch, 0},
               {CMainScene::kParamBalloons, 1}};
  for (const auto& c : cases) {
    scene.SetParameterFlag(c.flag, c.on);
    EXPECT_EQ((scene.GetParameterFlags() & c.flag) != 0, c.on != 0) << c.flag;
    EXPECT_EQ(GetGameParameter()->TestFlag(static_cast<int>(c.flag)), c.on) << c.flag;
  }
}

}  // namespace
