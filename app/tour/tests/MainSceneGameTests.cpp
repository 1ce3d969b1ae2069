// The main scene over the real game core: the scene installs itself as the
// game state's scene while it runs, the game state's calls reach the scene's
// own slots, and the scene's calls into the game core create, step and
// remove the field's characters and drive the player's controller.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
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
#include "game/QSMap.h"
#include "game/tests/FakeSoundService.h"
#include "land/QSGroundInfo.h"
#include "platform/win32/Win32.h"
#include "sky/WeatherState.h"
#include "tools/datagen/MapDataWriter.h"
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

// The map holds one town with three life-sound points (kind 0 near the
// player, kind 1 near, kind 0 out of range) and it is the current field.
void LoadTownWithLifeSounds(CQSMap& map) {
  datagen::MapFieldDef town;
  town.name = u"T";
  town.id = 0x8010000;
  town.kind = 1;
  town.text1 = "a";
  town.text2 = "b";
  datagen::Bytes fields;
  ASSERT_TRUE(datagen::BuildMapFieldContent({town}, fields));
  CMemPack fieldStream(fields.data(), static_cast<DWORD>(fields.size()));
  ASSERT_TRUE(map.Load(fieldStream));
  datagen::MapFieldExtrasDef extras;
  extras.fieldId = town.id;
  extras.lifeSounds = {{{100, 0, 0}, 0}, {{0, 0, 200}, 1}, {{60000, 0, 0}, 0}};
  datagen::Bytes extra = datagen::BuildMapExtrasContent({extras});
  CMemPack extraStream(extra.data(), static_cast<DWORD>(extra.size()));
  ASSERT_TRUE(map.LoadSeagullPaths(extraStream));
  ASSERT_TRUE(map.SelectField(static_cast<int>(town.id)));
}

// The field's life sounds are built at the start of play, play through the
// sound service as the scene's objects update (the near ones only; each
// waits 5 to 12 s between plays), and are released when the scene stops.
TEST_F(MainSceneGameTest, TheFieldsLifeSoundsPlayFromTheStartOfPlayUntilTheStop) {
  gametest::FakeSoundService sound;
  LoadTownWithLifeSounds(GetGameCore()->GetMap());
  GetGameCore()->GetMyCharacter()->SetPositionAndDirection(D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f),
                                                           D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
  CoreScene scene;
  scene.Start(0);
  EXPECT_TRUE(scene.GetLifeSounds().GetSounds().empty());
  scene.OnStartPlay();
  EXPECT_EQ(scene.GetLifeSounds().GetSounds().size(), 3u);
  for (int second = 0; second < 4; ++second) scene.UpdateSceneObjects(1.0f);
  EXPECT_TRUE(sound.played.empty()) << "none plays before 5 s";
  for (int second = 4; second < 12; ++second) scene.UpdateSceneObjects(1.0f);
  std::multiset<std::pair<int, float>> heard;
  for (const auto& p : sound.played) heard.insert({p.id, p.x + p.z});
  const size_t first = heard.count({CQSLifeSoundList::kSoundKind0, 100.0f});
  const size_t second = heard.count({CQSLifeSoundList::kSoundKind1, 200.0f});
  EXPECT_TRUE(first == 1 || first == 2) << first << " plays in 12 s";
  EXPECT_TRUE(second == 1 || second == 2) << second << " plays in 12 s";
  EXPECT_EQ(heard.size(), first + second) << "the far point stays silent";
  scene.Stop();
  EXPECT_TRUE(scene.GetLifeSounds().GetSounds().empty());
  GetGameCore()->GetMap().Clear();
}

// The field music is asserted while the scene waits for its field and while
// the tour runs, once the player's land outline or sea status is ready:
// track 2 looped, or a 3 s fade-out in storms.
TEST_F(MainSceneGameTest, TheFieldMusicFollowsThePlayersReadinessAndTheWeather) {
  gametest::FakeSoundService sound;
  const WeatherState savedWeather = g_weatherState;
  CQSCharacter* me = GetGameCore()->GetMyCharacter();
  const struct {
    bool landReady, seaReady;
    int weather;
    const char* expected;
  } cases[] = {
      {false, false, WEATHER_CLEAR, nullptr},        {true, false, WEATHER_CLEAR, "play 2 loop"},
      {false, true, WEATHER_RAIN, "play 2 loop"},    {true, false, WEATHER_STORM, "stop 3000"},
      {false, true, WEATHER_SNOWSTORM, "stop 3000"}, {true, true, WEATHER_SNOW, "play 2 loop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weather);
    me->ClearDataBits(~0u);
    if (c.landReady) me->MarkReadyLandOutline();
    if (c.seaReady) me->MarkReadySeaStatus();
    SetWeather(1, c.weather, 1);
    sound.music.clear();
    CoreScene scene;
    scene.PlayFieldBgm();
    EXPECT_EQ(sound.music, c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
  }

  // In the scene's frames: state 8 asserts it, so does every frame of
  // state 5.
  me->ClearDataBits(~0u);
  SetWeather(1, WEATHER_CLEAR, 1);
  sound.music.clear();
  CoreScene scene;
  scene.Start(0);
  scene.Update(0.1f);  // 6 -> 7: entering the field clears the player's data
  EXPECT_TRUE(sound.music.empty());
  me->MarkReadyLandOutline();
  scene.Update(0.1f);  // 7 -> 8
  EXPECT_EQ(sound.music.size(), 1u);
  scene.RequestStateRefresh();
  scene.Update(0.1f);  // 8 -> 5
  scene.Update(0.1f);
  EXPECT_EQ(sound.music, std::vector<std::string>(3, "play 2 loop"));
  scene.Stop();
  me->ClearDataBits(~0u);
  g_weatherState = savedWeather;
}

}  // namespace
