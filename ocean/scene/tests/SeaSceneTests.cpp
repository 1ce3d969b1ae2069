// The sea scene without a device: the swell the ships ride without an
// ocean, the latitude by position, the cloud plane, the lightning's strikes
// and flash, the ocean settings taking effect, the environment's answers
// before the scene's objects exist, and the ship models that the tour's
// ship actions reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/FrameServices.h"
#include "app/RenderSettings.h"
#include "app/SoundService.h"
#include "app/TourWorld.h"
#include "app/tour/BenchmarkSession.h"
#include "app/tour/TourService.h"
#include "core/tests/TestFiles.h"
#include "game/GameCore.h"
#include "game/QSCharacter.h"
#include "game/QSShipModel.h"
#include "game/TourCharacter.h"
#include "land/LODGeometry.h"
#include "ocean/Ocean.h"
#include "ocean/scene/BeachWave.h"
#include "ocean/scene/SeaScene.h"
#include "ocean/scene/SeaSceneCamera.h"
#include "render/DX3DDevice.h"
#include "render/tests/ScriptedDirect3D.h"
#include "sky/ColorManager.h"
#include "sky/FallParticleManager.h"
#include "sky/SkyPack.h"
#include "sky/SkyTourWeather.h"
#include "sky/WeatherState.h"
#include "tools/datagen/ColorTableWriter.h"

namespace {

class SoundLog : public ISoundService {
 public:
  void PlaySe3D(int id, int, float x, float y, float z, int) override {
    plays.push_back(id);
    at.push_back(D3DXVECTOR4(x, y, z, 1.0f));
  }
  void PlaySeAtOrigin(int) override {}
  void PlaySe(int, int) override {}
  void SetSeOrigin(float, float, float) override {}
  BOOL LoadSeBanksAtSea(int) override { return 1; }
  BOOL LoadSeBanksForTown(int, int, int) override { return 1; }
  BOOL LoadSeBanksForArea(int, int) override { return 1; }
  void PlayAmbientLoop(int id, int level) override { loops.push_back({id, level}); }
  std::vector<int> plays;
  std::vector<D3DXVECTOR4> at;
  std::vector<std::pair<int, int>> loops;
};

class SeaSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = GetRenderSettings().GetEffective();
    weather = g_weatherState;
    previousSound = GetSoundService();
    SetSoundService(&sound);
    scene = new CSeaScene;
  }
  void TearDown() override {
    scene->Destroy();  // deletes the scene
    SetSoundService(previousSound);
    g_weatherState = weather;
    GetRenderSettings().GetEffective() = saved;
    CSeaSceneCamera::ResetSharedView();
  }
  static SRenderSettings& Effective() { return GetRenderSettings().GetEffective(); }

  SRenderSettings saved;
  WeatherState weather;
  ISoundService* previousSound = nullptr;
  SoundLog sound;
  CSeaScene* scene = nullptr;
};

TEST_F(SeaSceneTest, WithoutAnOceanTheShipsRideTheWindsSwell) {
  SetWeather(1, 0, 0);
  EXPECT_FLOAT_EQ(scene->GetSeaHeight(D3DXVECTOR4(785.0f, 0, 0, 1)), 0.0f) << "no wind, no swell";
  EXPECT_FLOAT_EQ(scene->GetSeaHeight(D3DXVECTOR4(-12345.0f, 0, 999.0f, 1)), 0.0f);
  // 10 m/s along +z: a wind of 1000 and a swell of 50 along x + z.
  SetWeather(1, 0, 10);
  g_weatherState.windDirection[0] = 0.0f;
  g_weatherState.windDirection[2] = 1.0f;
  const D3DXVECTOR4 wind = scene->GetWindVector();
  EXPECT_FLOAT_EQ(wind.z, 1000.0f);
  const float quarter = 1000.0f * 3.14159265f / 4.0f;  // sin(2 a) = 1
  const struct {
    float x, z, height;
  } points[] = {{0.0f, 0.0f, 0.0f},
                {quarter, 0.0f, 50.0f},
                {0.0f, quarter, 50.0f},
                {-quarter, 0.0f, -50.0f},
                {quarter * 0.5f, 0.0f, 50.0f * std::sin(3.14159265f / 4.0f)}};
  for (const auto& p : points)
    EXPECT_NEAR(scene->GetSeaHeight(D3DXVECTOR4(p.x, 0, p.z, 1)), p.height, 0.05f) << p.x << " " << p.z;
  // A gale: the swell is at most 250.
  SetWeather(1, 0, 255);
  EXPECT_NEAR(scene->GetSeaHeight(D3DXVECTOR4(quarter, 0, 0, 1)), 250.0f, 0.2f);
  // The ground under a ship without ocean or terrain is the still water.
  EXPECT_FLOAT_EQ(scene->GetGroundHeight(0.0f, 0.0f), 0.0f);
  SSceneRayHit hit;
  EXPECT_FALSE(scene->IntersectRay(D3DXVECTOR4(0, 10, 0, 1), D3DXVECTOR4(0, -10, 0, 1), &hit));
  EXPECT_FALSE(scene->IsInsideField(0.0f, 0.0f)) << "no area map";
}

// The scene's record of a terrain hit: the distance from the ray's start
// along the ray, the point (w 1), the normal (w 0), kind 3 for the
// terrain's kind 2 (a landmark) and 0 otherwise; a hit behind the start is
// none and leaves the record alone.
TEST_F(SeaSceneTest, ATerrainHitGivesDistancePointNormalAndKind) {
  const D3DXVECTOR4 from(100.0f, 5000.0f, 0.0f, 1.0f), to(100.0f, 5000.0f, 8000.0f, 1.0f);
  const struct {
    D3DXVECTOR3 point, normal;
    int kind;
    BOOL hit;
    float distance;
    int sceneKind;
  } cases[] = {
      {{100.0f, 5000.0f, 3000.0f}, {0.0f, 0.0f, -1.0f}, 2, 1, 3000.0f, 3},
      {{100.0f, 5000.0f, 3000.0f}, {0.0f, 0.0f, -1.0f}, 1, 1, 3000.0f, 0},
      {{100.0f, 5000.0f, 3000.0f}, {0.0f, 0.0f, -1.0f}, 0, 1, 3000.0f, 0},
      // Off the line: the distance is taken along the ray.
      {{400.0f, 4600.0f, 6000.0f}, {0.6f, 0.8f, 0.0f}, 2, 1, 6000.0f, 3},
      {{100.0f, 5000.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1, 1, 0.0f, 0},
      {{100.0f, 5000.0f, -10.0f}, {0.0f, 1.0f, 0.0f}, 2, 0, 0.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point.z);
    STerrainHit terrain;
    terrain.point = c.point;
    terrain.normal = c.normal;
    terrain.kind = c.kind;
    SSceneRayHit hit;
    hit.distance = -1.0f;
    hit.kind = 7;
    EXPECT_EQ(CSeaScene::TerrainRayHit(terrain, from, to, &hit), c.hit);
    if (!c.hit) {
      EXPECT_EQ(hit.distance, -1.0f);
      EXPECT_EQ(hit.kind, 7);
      continue;
    }
    EXPECT_FLOAT_EQ(hit.distance, c.distance);
    EXPECT_EQ(hit.kind, c.sceneKind);
    EXPECT_EQ(hit.point, D3DXVECTOR4(c.point.x, c.point.y, c.point.z, 1.0f));
    EXPECT_EQ(hit.normal, D3DXVECTOR4(c.normal.x, c.normal.y, c.normal.z, 0.0f));
  }
}

TEST_F(SeaSceneTest, TheLatitudeRunsFromTheEquatorLineToThePole) {
  const float degree = 3.14159265f / 180.0f;
  EXPECT_FLOAT_EQ(CSeaScene::LatitudeForZ(40960000.0f), 0.0f);
  EXPECT_NEAR(CSeaScene::LatitudeForZ(0.0f), 90.0f * degree, 1e-6f);
  EXPECT_NEAR(CSeaScene::LatitudeForZ(20480000.0f), 45.0f * degree, 1e-6f);
  EXPECT_NEAR(CSeaScene::LatitudeForZ(61440000.0f), -45.0f * degree, 1e-6f);
  EXPECT_NEAR(CSeaScene::LatitudeForZ(-40960000.0f), 90.0f * degree, 1e-6f) << "clamped";
  EXPECT_NEAR(CSeaScene::LatitudeForZ(200000000.0f), -90.0f * degree, 1e-6f) << "clamped";
}

TEST_F(SeaSceneTest, TheCloudPlaneCurvesDownFromItsCentre) {
  const float h = 100000.0f, r = 1000000.0f;
  const float d = 0.9f * r, e = 0.12f * d;
  EXPECT_FLOAT_EQ(CSeaScene::CloudPlaneHeightAt(h, r, 0.0f, 0.0f), h + e);
  EXPECT_FLOAT_EQ(CSeaScene::CloudPlaneHeightAt(h, r, 3000.0f, 4000.0f),
                  h + e - (h / e + 1.0f) * (0.1f / d) * 25000000.0f);
  EXPECT_FLOAT_EQ(CSeaScene::CloudPlaneHeightAt(h, 0.0f, 10.0f, 10.0f), h) << "no radius: flat";
}

TEST_F(SeaSceneTest, AStrikesFlashDependsOnItsDistanceAndNeverExceedsOneHalf) {
  EXPECT_FLOAT_EQ(CSeaScene::FlashLevelForDistance(200000.0f), 0.25f);
  EXPECT_FLOAT_EQ(CSeaScene::FlashLevelForDistance(400000.0f), 0.125f);
  EXPECT_FLOAT_EQ(CSeaScene::FlashLevelForDistance(50000.0f), 0.5f);
  EXPECT_FLOAT_EQ(CSeaScene::FlashLevelForDistance(10.0f), 0.5f);
  EXPECT_FLOAT_EQ(CSeaScene::FlashLevelForDistance(0.0f), 0.5f);

  // A strike 200000 ahead of the eye (at the origin without camera).
  scene->StrikeAt(D3DXVECTOR4(0.0f, 0.0f, 200000.0f, 1.0f));
  EXPECT_FLOAT_EQ(scene->GetFlashLevel(), 0.25f);
  EXPECT_FLOAT_EQ(scene->GetFlashLight().GetColor().r, 1.0f);
  EXPECT_FLOAT_EQ(scene->GetFlashLight().GetDirection().z, -1.0f) << "from the strike towards the eye";
  EXPECT_EQ(scene->GetScreenFlash().GetAnimationKind(), 2);
  ASSERT_EQ(sound.plays.size(), 1u);
  EXPECT_TRUE(sound.plays[0] == 774 || sound.plays[0] == 775);
  EXPECT_FLOAT_EQ(sound.at[0].z, 4000.0f) << "2 % of the way to the strike";
  scene->StrikeAt(D3DXVECTOR4(0.0f, 0.0f, -400000.0f, 1.0f));
  EXPECT_FLOAT_EQ(scene->GetFlashLevel(), 0.125f);
  scene->StrikeAt(D3DXVECTOR4(300.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(scene->GetFlashLevel(), 0.5f);

  // In the thunderstorm the flash decays by twice its level a second, and
  // goes out below 1/256.
  SetWeather(1, WEATHER_STORM, 10);
  scene->UpdateLightning(0.1f);
  EXPECT_FLOAT_EQ(scene->GetFlashLevel(), 0.5f - 2.0f * 0.5f * 0.1f);
  EXPECT_FLOAT_EQ(scene->GetFlashLight().GetColor().g, scene->GetFlashLevel());
  for (int i = 0; i < 100; ++i) scene->UpdateLightning(0.1f);
  EXPECT_FLOAT_EQ(scene->GetFlashLevel(), 0.0f);
}

// The screen flash's starting strength, min(1, (1.5 - view . d) x 2 x
// level) with d the flash light's direction from the strike to the eye:
// brightest for a strike ahead, least for one behind. At 400000 the level
// is 0.125.
TEST_F(SeaSceneTest, TheScreenFlashIsStrongestForAStrikeAhead) {
  const struct {
    const char* where;
    bool camera;  // else the eye at the origin looking along +z
    D3DXVECTOR4 strike;
    float strength;
  } cases[] = {
      {"ahead", false, {0.0f, 0.0f, 400000.0f, 1.0f}, 2.5f * 2.0f * 0.125f},
      {"abeam", false, {400000.0f, 0.0f, 0.0f, 1.0f}, 1.5f * 2.0f * 0.125f},
      {"behind", false, {0.0f, 0.0f, -400000.0f, 1.0f}, 0.5f * 2.0f * 0.125f},
      {"above", false, {0.0f, 400000.0f, 0.0f, 1.0f}, 1.5f * 2.0f * 0.125f},
      {"near ahead: at most 1", false, {0.0f, 0.0f, 200000.0f, 1.0f}, 1.0f},
      {"ahead of a camera looking along -x", true, {1000.0f - 400000.0f, 0.0f, 0.0f, 1.0f}, 0.625f},
      {"behind that camera", true, {1000.0f + 400000.0f, 0.0f, 0.0f, 1.0f}, 0.125f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    if (c.camera && !scene->GetSceneCamera()) {
      ASSERT_NE(scene->MakeCamera(), nullptr);
      scene->GetSceneCamera()->SetEyeTarget(D3DXVECTOR4(1000.0f, 0.0f, 0.0f, 1.0f),
                                            D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f));
    }
    scene->StrikeAt(c.strike);
    EXPECT_EQ(scene->GetScreenFlash().GetAnimationKind(), 2);
    EXPECT_NEAR(scene->GetScreenFlash().GetAlpha(), c.strength, 1e-5f);
    // The flash light's direction: unit, from the strike towards the eye.
    const D3DXVECTOR4 eye = c.camera ? D3DXVECTOR4(1000.0f, 0.0f, 0.0f, 1.0f) : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
    const D3DXVECTOR4 toEye = eye - c.strike;
    const float length = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    const D3DVECTOR d = scene->GetFlashLight().GetDirection();
    EXPECT_NEAR(d.x, toEye.x / length, 1e-5f);
    EXPECT_NEAR(d.y, toEye.y / length, 1e-5f);
    EXPECT_NEAR(d.z, toEye.z / length, 1e-5f);
  }
}

// The ocean settings, as the options dialog changes them: the beach waves
// follow the setting whether or not an ocean comes back; without a device
// there is no ocean, which the answer says.
// Colour tables the manager could not read end the scene's making at once,
// the file named with what was wrong and its size: a voyage drawn from the
// all-zero colours would be black. Whole tables let it go on to the coast's
// terrain (missing here, so the scene still fails there).
TEST_F(SeaSceneTest, DamagedColourTablesAreNamedAndTheSceneIsNotMade) {
  const datagen::Bytes whole = datagen::BuildColorTableFile(datagen::DemoColorTable());
  struct Case {
    const char* what;
    std::size_t size;
    const char* line;  // null: no line names the file
  };
  const Case cases[] = {
      {"cut at 16 bytes", 16,
       "cm000000.bin: the sea's colour tables could not be read: the file is shorter than its header; the voyage "
       "has no colours (16 bytes)"},
      {"cut at half", whole.size() / 2,
       "cm000000.bin: the sea's colour tables could not be read: the file is shorter than its header declares"},
      {"whole", whole.size(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    coretest::TempDir folder;
    folder.Write("1000/cm000000.bin", datagen::Bytes(whole.begin(), whole.begin() + long(c.size)));
    SetSkyDataFolder(folder.Dir());
    CSeaScene* made = new CSeaScene;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(made->CreateSceneObjects());
    const std::string errors = testing::internal::GetCapturedStderr();
    SetSkyDataFolder("");
    ASSERT_NE(made->GetColorManager(), nullptr);
    EXPECT_EQ(made->GetColorManager()->HasTables(), c.line == nullptr);
    if (c.line) {
      EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
      EXPECT_NE(errors.find("(" + std::to_string(c.size) + " bytes)"), std::string::npos) << errors;
      EXPECT_EQ(errors.find("terrain"), std::string::npos) << "stopped at the colours: " << errors;
    } else {
      EXPECT_EQ(errors.find("cm000000.bin"), std::string::npos) << errors;
    }
    made->Destroy();  // deletes the scene
  }
}

TEST_F(SeaSceneTest, OceanSettingsTakeEffectWithOrWithoutAnOcean) {
  const struct {
    int waveBefore, waveAfter;
    bool wavesAfter;
  } cases[] = {{0, 0, false}, {0, 2, true}, {3, 0, false}, {1, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waveBefore * 10 + c.waveAfter);
    Effective().oceanWave = c.waveBefore;
    scene->ApplyOceanSettings(nullptr);
    EXPECT_EQ(scene->GetBeachWaves() != nullptr, c.waveBefore != 0);
    Effective().oceanWave = c.waveAfter;
    EXPECT_FALSE(scene->ApplyOceanSettings(nullptr)) << "no ocean without a device";
    EXPECT_EQ(scene->GetBeachWaves() != nullptr, c.wavesAfter);
    EXPECT_EQ(scene->GetOcean(), nullptr);
  }
}

TEST_F(SeaSceneTest, BeforeItsObjectsExistTheSceneAnswersTheDefaults) {
  EXPECT_FLOAT_EQ(scene->GetWaterColor().r, 68.0f / 255.0f);
  EXPECT_FLOAT_EQ(scene->GetDeepWaterColor().b, 50.0f / 255.0f);
  EXPECT_FLOAT_EQ(scene->GetShallowWaterColor().a, 0.75f);
  EXPECT_FLOAT_EQ(scene->GetSkyColor().r, 0.5f) << "the default: the sun's colour";
  EXPECT_FLOAT_EQ(scene->GetSpecularScale(), 0.05f);
  EXPECT_FLOAT_EQ(scene->GetDetailDistance(), 5000.0f);
  EXPECT_EQ(scene->IsSeaScene(), 1);
  EXPECT_EQ(scene->GetShoalDepthMap(), nullptr);
  // The water's sun is the scene's sun: grey, from (1, -1, -1).
  const CParallelLight* sun = scene->GetSunLight();
  ASSERT_NE(sun, nullptr);
  EXPECT_FLOAT_EQ(sun->GetColor().r, 0.5f);
  EXPECT_NEAR(sun->GetDirection().x, 1.0f / std::sqrt(3.0f), 1e-6f);
  EXPECT_EQ(scene->GetFogColor().x, 0.5f);
  // The effects' wind is the scene's wind doubled, once a frame.
  SetWeather(1, 0, 3);
  g_weatherState.windDirection[0] = 1.0f;
  g_weatherState.windDirection[2] = 0.0f;
  scene->UpdateSceneObjects(0.1f);
  EXPECT_FLOAT_EQ(scene->GetWindRecord().x, 600.0f);
}

// At sea the player's ship steps the tour's weather schedule as it sails
// north to south: rain, the thunderstorm, rain again and fair weather, each
// with its wind, in the weather the scene's objects read. In the
// thunderstorm's heavy rain the strikes come closer in time, and fair
// weather stops them.
TEST_F(SeaSceneTest, TheVoyageTurnsTheWeatherAtItsThresholds) {
  CTourService tour;
  CSkyTourWeather skyWeather;
  ITourService* previousTour = GetFrameServices().tour;
  ITourWeather* previousWeather = GetTourWorld().weather;
  GetFrameServices().tour = &tour;
  GetTourWorld().weather = &skyWeather;
  CBenchmarkSession& session = GetBenchmarkSession();
  session.Reset();
  session.RequestPartChange();
  session.UpdateScore(0.0f);
  ASSERT_EQ(session.GetCurrentPart(), 1) << "the voyage";

  CQSCharacter* player = GetGameCore()->GetMyCharacter();
  ASSERT_TRUE(player->IsPlayer());
  const D3DXVECTOR4 startPosition = player->GetPositionVector();
  const D3DXVECTOR4 heading(0.0f, 0.0f, -1.0f, 0.0f);
  // The voyage starts calm, the wind from the north.
  skyWeather.SetWeather(1, WEATHER_CLEAR, 10);
  skyWeather.SetGlobalWind(heading, 10);
  const struct {
    float z;
    int kind, wind;
  } legs[] = {{4921900.0f, WEATHER_CLEAR, 10}, {4500000.0f, WEATHER_RAIN, 15}, {4490000.0f, WEATHER_RAIN, 15},
              {4470000.0f, WEATHER_STORM, 30}, {4290000.0f, WEATHER_RAIN, 15}, {4240000.0f, WEATHER_CLEAR, 10}};
  for (const auto& leg : legs) {
    SCOPED_TRACE(leg.z);
    player->SetPositionAndDirection(D3DXVECTOR4(4289600.0f, 0.0f, leg.z, 1.0f), heading);
    player->AdvanceShipPath(0.1f);
    EXPECT_EQ(GetWeather(), leg.kind);
    EXPECT_EQ(::GetWindSpeed(), leg.wind);
    EXPECT_FLOAT_EQ(g_weatherState.windDirection[2], -1.0f);
    EXPECT_FLOAT_EQ(scene->GetWindVector().z, -100.0f * static_cast<float>(leg.wind));
  }
  EXPECT_EQ(session.GetWeatherStep(), CBenchmarkSession::kWeatherStepCount);

  // The thunderstorm over heavy rain: the strike timer grows by twice the
  // frame time up to 0.2; fair weather resets it.
  scene->MakeCamera();
  auto rain = std::make_unique<CFallParticleManager>();
  rain->SetTargets(0.0f, WEATHER_STORM, TRUE, TRUE);
  ASSERT_GT(rain->GetRainIntensity(), 0.2f);
  scene->SetFallParticles(std::move(rain));
  SetWeather(1, WEATHER_STORM, 30);
  scene->UpdateLightning(0.05f);
  EXPECT_FLOAT_EQ(scene->GetStrikeTimer(), 0.1f);
  for (int i = 0; i < 10; ++i) scene->UpdateLightning(0.05f);
  EXPECT_FLOAT_EQ(scene->GetStrikeTimer(), 0.2f);
  SetWeather(1, WEATHER_CLEAR, 10);
  scene->UpdateLightning(0.05f);
  EXPECT_FLOAT_EQ(scene->GetStrikeTimer(), 0.0f);

  player->SetPositionAndDirection(startPosition, D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
  session.Reset();
  GetFrameServices().tour = previousTour;
  GetTourWorld().weather = previousWeather;
}

// The ship models: one per character, taken by the character and handed
// to the tour's ship actions; released with the character or the scene.
TEST_F(SeaSceneTest, CharactersTakeTheirShipModelsWhichTheTourReaches) {
  CQSCharacter captain;
  captain.SetId(7);
  EXPECT_FALSE(scene->CreateCharacterModel(nullptr));
  EXPECT_FALSE(scene->CreateCharacterModel(&captain)) << "no position yet";
  captain.MarkReadyPosition();
  ASSERT_TRUE(scene->CreateCharacterModel(&captain));
  CQSShipModel* ship = captain.GetShipModel();
  ASSERT_NE(ship, nullptr);
  EXPECT_EQ(ship->GetOwner(), &captain);
  EXPECT_EQ(scene->GetShipModels().Find(7), ship);
  EXPECT_TRUE(scene->CreateCharacterModel(&captain)) << "already there";
  EXPECT_EQ(scene->GetShipModels().GetCount(), 1u);
  EXPECT_EQ(ship->GetShipController().GetScene(), scene->GetGameSceneInterface());

  // The tour's ship actions find the model through the character.
  CTourCharacter tourCharacter(&captain);
  ITourShipModel* tourShip = tourCharacter.GetShipModel();
  EXPECT_EQ(tourShip, static_cast<ITourShipModel*>(ship));
  tourShip->StopAllEffects();

  EXPECT_TRUE(scene->ReleaseCharacterModel(7));
  EXPECT_EQ(captain.GetShipModel(), nullptr);
  EXPECT_FALSE(scene->ReleaseCharacterModel(7));
  ASSERT_TRUE(scene->CreateCharacterModel(&captain));
  scene->Stop();
  EXPECT_EQ(captain.GetShipModel(), nullptr) << "the scene's stop deletes the ships";
  EXPECT_EQ(scene->GetShipModels().GetCount(), 0u);
}

// The ships the passes draw: the renderer's list (nearest first) up to the
// first ship beyond the pass's reach along the view; a ship 250000 ahead
// is not reflected, and no ship after it in the list is either.
TEST_F(SeaSceneTest, ThePassesDrawTheNearShipsUpToTheFirstOneOutOfReach) {
  CCamera view;
  view.SetEyeTarget(D3DXVECTOR4(0.0f, 500.0f, -1000.0f, 1.0f), D3DXVECTOR4(0.0f, 500.0f, 0.0f, 1.0f));
  CQSShipModel ships[4];
  const float ahead[4] = {100000.0f, 140000.0f, 250000.0f, 60000.0f};
  std::vector<IMainRendererModel*> models;
  for (int i = 0; i < 4; ++i) {
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 5000.0f * static_cast<float>(i), 0.0f, ahead[i] - 1000.0f);
    ships[i].SetWorldMatrix(world);
    models.push_back(&ships[i]);
  }
  const std::vector<CQSShipModel*> reflected = CSeaScene::NearShips(models, view, 200000.0f);
  EXPECT_EQ(reflected, (std::vector<CQSShipModel*>{&ships[0], &ships[1]}));
  const std::vector<CQSShipModel*> refracted = CSeaScene::NearShips(models, view, 150000.0f);
  EXPECT_EQ(refracted, (std::vector<CQSShipModel*>{&ships[0], &ships[1]}));
  EXPECT_EQ(CSeaScene::NearShips(models, view, 120000.0f), (std::vector<CQSShipModel*>{&ships[0]}));
  EXPECT_EQ(CSeaScene::NearShips(models, view, 300000.0f).size(), 4u);

  // The settings' detail levels decide whether all near ships or only the
  // player's own are drawn, and whether terrain and effects join.
  const struct {
    int reflect, refract, sun;
    BOOL allReflected, terrainReflected, allRefracted, hullRefracted, allShadows, terrainShadow;
  } levels[] = {{1, 1, 2, 0, 0, 0, 0, 0, 0}, {2, 2, 3, 1, 0, 1, 0, 1, 0}, {3, 3, 4, 1, 1, 1, 1, 1, 1}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.reflect);
    Effective().oceanReflect = l.reflect;
    Effective().oceanRefract = l.refract;
    Effective().oceanSun = l.sun;
    EXPECT_EQ(scene->IsSceneReflectionEnabled(), l.allReflected);
    EXPECT_EQ(scene->IsTerrainReflectionEnabled(), l.terrainReflected);
    EXPECT_EQ(scene->IsSceneRefractionEnabled(), l.allRefracted);
    EXPECT_EQ(scene->IsHullRefractionEnabled(), l.hullRefracted);
    EXPECT_EQ(scene->IsShipShadowEnabled(), l.allShadows);
    EXPECT_EQ(scene->IsTerrainShadowEnabled(), l.terrainShadow);
  }
  // Without a renderer or at the lower levels: the player's ship alone
  // (none without a player).
  EXPECT_TRUE(scene->CollectNearShips(200000.0f, 1, &view).empty());
}

// On a device, before its objects: the surface-effect pass clears the
// target and draws the foam manager with blend mode 0 as the main scene
// sets it; the frame clears depth and stencil only (the sky covers the
// colour buffer); a frame without sky, terrain or ocean still begins and
// ends its scene and sets the sun as light 0.
TEST_F(SeaSceneTest, TheSurfacePassAndTheFrameOnADevice) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device(&direct3D);
  DWORD error = 0;
  ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error));
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();
  ASSERT_NE(recorder, nullptr);
  // The main scene's part of the creation: the effect managers.
  ASSERT_TRUE(scene->CMainScene::Create(&device, nullptr, 0));
  recorder->ClearCalls();
  scene->RenderSurfaceEffects(&device);
  const auto clears = recorder->CallsOf("Clear");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0], "Clear(0, null, 1, 0, 1, 0)");
  const auto& entry = scene->GetFoamEffectManager().GetEffectDevice().GetBlendModeEntry(0);
  EXPECT_EQ(entry.source, DWORD(D3DBLEND_ONE));
  EXPECT_EQ(entry.destination, DWORD(D3DBLEND_INVSRCALPHA));

  recorder->ClearCalls();
  scene->Clear(&device);
  EXPECT_EQ(recorder->CallsOf("Clear"), (std::vector<std::string>{"Clear(0, null, 6, 0, 1, 0)"}));
  // No renderer before the sea scene's own creation: nothing is drawn.
  EXPECT_FALSE(scene->RenderScene(&device));

  // The object lights: key, fill and hemisphere (a pair of slots); the
  // flash light's slot only while it shines. The sun lights leave slot 0
  // alone.
  scene->SetFlashLevel(0.0f);
  scene->SetObjectLights(&device);
  EXPECT_EQ(device.GetLightEnableMask() & 0x1F, 0x0Fu) << "slots 0, 1, 2 and 3";
  EXPECT_EQ(device.GetLightRecord(2).TypeValue(), 4u) << "the hemisphere light";
  scene->SetFlashLevel(0.25f);
  scene->SetObjectLights(&device);
  EXPECT_EQ(device.GetLightEnableMask() & 0x1F, 0x1Fu);
  scene->SetSunLights(&device);
  EXPECT_EQ(device.GetLightEnableMask() & 0x1F, 0x01u);
  EXPECT_FLOAT_EQ(device.GetLightRecord(0).Diffuse.r, scene->GetLights().sun.GetColor().r);
  scene->Destroy();
  scene = new CSeaScene;  // the fixture's
  device.Close();
}

// An ocean that answers a fixed height and logs the clip operations and
// the mirrored camera the scene's passes ask of it.
class LoggingOcean : public COcean {
 public:
  explicit LoggingOcean(std::vector<std::string>* log) : m_log(log) {}
  BOOL Create(CDX3DDevice*) override { return 1; }
  void ReleaseDeviceObjects(CDX3DDevice*) override {}
  void SetSeaLevel(float) override {}
  float GetSeaLevel() override { return 0.0f; }
  void SetWaveLength(float) override {}
  void SetWaveHeight(float) override {}
  void SetWind(float, float) override {}
  void Advance(float) override {}
  void RenderTargets(CDX3DDevice*) override {}
  void Draw(CDX3DDevice*) override {}
  void ClipBelowWaterAt(CDX3DDevice*, C3DObject* object) override { Note("below water at", object); }
  void ClipBelowWaterAtDepth(CDX3DDevice*, C3DObject* object) override { Note("below water at depth", object); }
  void ClipBelowWaves(CDX3DDevice*) override { m_log->push_back("below waves"); }
  void ClipBelowHeight(CDX3DDevice*, float) override { m_log->push_back("below height"); }
  void ClipAboveWaves(CDX3DDevice*) override { m_log->push_back("above waves"); }
  void ClipAboveWaterAtRange(CDX3DDevice*, C3DObject* object, float) override { Note("above water at range", object); }
  void ClipAboveWaterAt(CDX3DDevice*, C3DObject* object) override { Note("above water at", object); }
  void ClipAboveWavesRange(CDX3DDevice*, float) override { m_log->push_back("above waves range"); }
  void ClipAboveHeight(CDX3DDevice*, float, float) override { m_log->push_back("above height"); }
  void MirrorCamera(CCamera*, const CCamera*, float height) override {
    m_log->push_back("mirror at " + std::to_string(static_cast<int>(height)));
  }
  float GetHeight(const D3DXVECTOR4& p) override {
    m_log->push_back("height at " + std::to_string(static_cast<int>(p.x)) + " " +
                     std::to_string(static_cast<int>(p.z)));
    return 37.0f;
  }
  float GetNormal(const D3DXVECTOR4&, D3DXVECTOR4* normal) override {
    *normal = D3DXVECTOR4(0, 1, 0, 0);
    return 37.0f;
  }
  float GetMaxWaveHeight() override { return 50.0f; }
  float GetTime() override { return 0.0f; }
  C3DObject* ship = nullptr;

 private:
  void Note(const char* what, C3DObject* object) {
    m_log->push_back(std::string(what) + (object == ship ? " the ship" : " another"));
  }
  std::vector<std::string>* m_log;
};

// The ocean's passes on the sea scene with the player's own ship (the
// settings' lowest levels), on a recording device: the reflection mirrors
// the scene camera about the water's height under the ship, clips at the
// ship's depth and gives the device its camera back; the refraction clips
// above the water at the ship; the shadow casters clip below it inside
// their own scene with culling off; without terrain nothing is clipped to
// the waves, no shadow texture scene is begun and no shoal drawn.
TEST_F(SeaSceneTest, TheOceanPassesClipAndMirrorAtThePlayersShip) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device(&direct3D);
  DWORD error = 0;
  ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error));
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();
  ASSERT_NE(recorder, nullptr);
  ASSERT_TRUE(scene->CMainScene::Create(&device, nullptr, 0));
  Effective().oceanReflect = 1;
  Effective().oceanRefract = 1;
  Effective().oceanSun = 4;  // the terrain's shadow texture, were there terrain

  CQSCharacter* player = GetGameCore()->GetMyCharacter();
  const int id = player->GetId();
  player->SetId(1);
  player->MarkReadyBaseInfo();
  player->MarkReadyPosition();
  player->MarkReadyLandOutline();
  player->MarkReadyLandStatus();
  player->MarkReadySeaOutline();
  player->MarkReadySeaStatus();
  ASSERT_TRUE(scene->CreateCharacterModel(player));
  CQSShipModel* ship = player->GetShipModel();
  ASSERT_NE(ship, nullptr);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1000.0f, 0.0f, 2000.0f);
  ship->SetWorldMatrix(world);
  std::vector<std::string> log;
  auto* ocean = new LoggingOcean(&log);
  ocean->ship = ship;
  scene->SetOcean(ocean);
  ASSERT_NE(scene->MakeCamera(), nullptr);
  scene->GetSceneCamera()->SetEyeTarget(D3DXVECTOR4(0, 500, -1000, 1), D3DXVECTOR4(0, 500, 0, 1));
  CCamera own;
  device.SetCamera(&own);

  recorder->ClearCalls();
  scene->RenderReflection(&device);
  EXPECT_EQ(log, (std::vector<std::string>{"height at 1000 2000", "mirror at 37", "below water at depth the ship"}));
  EXPECT_EQ(device.GetCamera(), &own) << "the device's camera back";
  const std::vector<std::string> reflection = recorder->Calls();
  EXPECT_NE(std::find(reflection.begin(), reflection.end(), "SetRenderState(22, 1)"), reflection.end())
      << "culling off";

  log.clear();
  scene->RenderRefraction(&device);
  EXPECT_EQ(log, (std::vector<std::string>{"above water at the ship"}));

  log.clear();
  recorder->ClearCalls();
  device.SetCullMode(D3DCULL_CCW);
  scene->RenderShadowCasters(&device);
  EXPECT_EQ(log, (std::vector<std::string>{"below water at the ship"}));
  // The pass's own steps (the ship may set the culling again).
  std::vector<std::string> steps;
  for (const std::string& call : recorder->Calls()) {
    std::string step;
    if (call.rfind("BeginScene", 0) == 0) step = "begin";
    if (call.rfind("EndScene", 0) == 0) step = "end";
    if (call == "SetRenderState(22, 1)") step = "cull none";
    if (!step.empty() && (steps.empty() || steps.back() != step)) steps.push_back(step);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"begin", "cull none", "end"}));

  log.clear();
  recorder->ClearCalls();
  scene->RenderShadowTexture(&device);
  scene->RenderShoal(&device);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(recorder->CallsOf("BeginScene").empty()) << "no terrain: no shadow texture";

  device.SetCamera(nullptr);
  EXPECT_TRUE(scene->ReleaseCharacterModel(1));
  player->Reset();
  player->SetId(id);
  scene->Destroy();
  scene = new CSeaScene;  // the fixture's
  device.Close();
}

// The ambience, asked for every frame while the player is ready: the wind
// loop by the wind's speed, the ship's own loop, quiet, while its ship
// effect runs, the ship's trouble loops, and the rain's loop by the rain's
// intensity.
TEST_F(SeaSceneTest, TheAmbienceFollowsTheWindAndTheShipEffect) {
  CQSCharacter* player = GetGameCore()->GetMyCharacter();
  const int id = player->GetId();
  player->SetId(1);
  player->MarkReadyBaseInfo();
  player->MarkReadyPosition();
  player->MarkReadyLandOutline();
  player->MarkReadyLandStatus();
  player->MarkReadySeaOutline();
  player->MarkReadySeaStatus();
  ASSERT_TRUE(player->IsValidAndReady());
  const struct {
    int wind;
    int loop;
  } cases[] = {{0, 3328}, {5, 3328}, {6, 3329}, {15, 3329}, {16, 3330}, {255, 3330}};
  for (const auto& c : cases) {
    sound.loops.clear();
    SetWeather(1, 0, static_cast<unsigned char>(c.wind));
    EXPECT_FALSE(scene->RenderScene(nullptr)) << "no device: nothing drawn";
    EXPECT_EQ(sound.loops, (std::vector<std::pair<int, int>>{{c.loop, 0}})) << c.wind;
  }
  player->SetShipEffectFlag(1);
  sound.loops.clear();
  scene->RenderScene(nullptr);
  EXPECT_EQ(sound.loops, (std::vector<std::pair<int, int>>{{3330, 0}, {3344, -5000}}));
  player->SetShipEffectFlag(0);

  // The ship's trouble loops by bits 11, 10 and 9 of the player's trouble
  // word, the highest first; other bits play none.
  const struct {
    int trouble;
    std::vector<std::pair<int, int>> loops;
  } troubles[] = {{0, {{3330, 0}}},
                  {0x100 | 0x1000, {{3330, 0}}},
                  {0x200, {{3330, 0}, {3340, 0}}},
                  {0x400, {{3330, 0}, {3337, 0}}},
                  {0x800, {{3330, 0}, {3338, 0}}},
                  {0x200 | 0x400, {{3330, 0}, {3337, 0}}},
                  {0x200 | 0x800, {{3330, 0}, {3338, 0}}},
                  {0xE00, {{3330, 0}, {3338, 0}}}};
  for (const auto& t : troubles) {
    player->SetTroubleWord(t.trouble);
    sound.loops.clear();
    scene->RenderScene(nullptr);
    EXPECT_EQ(sound.loops, t.loops) << std::hex << t.trouble;
  }
  player->SetTroubleWord(0);

  // The rain's loop by its intensity: light rain (0.2, the rain's target)
  // above 0.1, heavy rain (the thunderstorm's) above 0.2; none when dry.
  scene->SetFallParticles(std::make_unique<CFallParticleManager>());
  const struct {
    int kind;
    std::vector<std::pair<int, int>> loops;
  } rains[] = {
      {WEATHER_CLEAR, {{3329, 0}}}, {WEATHER_RAIN, {{3329, 0}, {3331, 0}}}, {WEATHER_STORM, {{3329, 0}, {3335, 0}}}};
  for (const auto& r : rains) {
    SCOPED_TRACE(r.kind);
    SetWeather(1, r.kind, 10);
    scene->GetFallParticles()->SetTargets(0.0f, r.kind, TRUE, TRUE);
    sound.loops.clear();
    scene->RenderScene(nullptr);
    EXPECT_EQ(sound.loops, r.loops);
  }
  player->Reset();
  player->SetId(id);
  sound.loops.clear();
  scene->RenderScene(nullptr);
  EXPECT_TRUE(sound.loops.empty()) << "the player is not ready";
}

}  // namespace
