// Storm particles: the texture slot, the storm's quiet time and fades, the
// drift with the wind over the water, rebirth around the player, and the
// sprites queued into the effect system's draw list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/3DResource.h"
#include "core/BuiltinTables.h"
#include "effect/EffectSystem.h"
#include "ocean/Ocean.h"
#include "render/Camera.h"
#include "render/tests/TestDevice.h"
#include "sky/SkyWorld.h"
#include "sky/StormParticle.h"
#include "sky/WeatherState.h"

namespace {

// An empty resource type; SetUp creates the one instance in g_set and TearDown releases it, and
// GetSet hands it out.
class CSet : public C3DResource {};
CSet* g_set = nullptr;
// Holds the id of the last lookup through GetSet, so the create test can compare it with the id
// built from the effect table entry.
DWORD g_askedId = 0;

// Records every requested id, but returns the set only for kind 0 while one exists; the returned
// set gets an extra reference for the caller to own.
C3DResource* GetSet(int kind, DWORD id) {
  g_askedId = id;
  if (kind != 0 || g_set == nullptr) return nullptr;
  g_set->AddRef();
  return g_set;
}
// A getter for which every lookup fails, so Create must report failure.
C3DResource* GetNothing(int, DWORD) {
  return nullptr;
}

// A world with a player at a fixed position; tests clear `player` or move `position`, and
// GetPlayerPosition writes its output only while a player exists.
class PlayerWorld : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return player; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    if (player) *p = position;
    return player;
  }
  float GetMonthOfYear() override { return 6.0f; }
  float GetTimeOfDay() override { return 0.5f; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
  BOOL player = TRUE;
  // Birth-radius checks measure x and z distances from this point, e.g. from (1000, 2000).
  D3DXVECTOR4 position{1000, 0, 2000, 1};
};

// Water whose height is a tilted plane.
class TiltedOcean : public COcean {
 public:
  BOOL Create(CDX3DDevice*) override { return TRUE; }
  void ReleaseDeviceObjects(CDX3DDevice*) override {}
  void SetSeaLevel(float) override {}
  float GetSeaLevel() override { return 0; }
  void SetWaveLength(float) override {}
  void SetWaveHeight(float) override {}
  void SetWind(float, float) override {}
  void Advance(float) override {}
  void RenderTargets(CDX3DDevice*) override {}
  void Draw(CDX3DDevice*) override {}
  void ClipBelowWaterAt(CDX3DDevice*, C3DObject*) override {}
  void ClipBelowWaterAtDepth(CDX3DDevice*, C3DObject*) override {}
  void ClipBelowWaves(CDX3DDevice*) override {}
  void ClipBelowHeight(CDX3DDevice*, float) override {}
  void ClipAboveWaves(CDX3DDevice*) override {}
  void ClipAboveWaterAtRange(CDX3DDevice*, C3DObject*, float) override {}
  void ClipAboveWaterAt(CDX3DDevice*, C3DObject*) override {}
  void ClipAboveWavesRange(CDX3DDevice*, float) override {}
  void ClipAboveHeight(CDX3DDevice*, float, float) override {}
  void MirrorCamera(CCamera*, const CCamera*, float) override {}
  // The water rises by 0.01 per unit of x and ignores z: x 1000 gives height 10.
  float GetHeight(const D3DXVECTOR4& p) override { return p.x * 0.01f; }
  // The normal is always straight up; the returned value is the plane's height at the point.
  float GetNormal(const D3DXVECTOR4& p, D3DXVECTOR4* n) override {
    *n = D3DXVECTOR4(0, 1, 0, 0);
    return GetHeight(p);
  }
  float GetMaxWaveHeight() override { return 0; }
  float GetTime() override { return 0; }
};

// Runs storm particles against a real effect system and the global weather state, saving and
// restoring that global around every test.
class StormTest : public rtest::DeviceFixture {
 protected:
  // The weather is saved before any test changes it; the fixed rand seed keeps particle births the
  // same on every run, and wind along +x means drift changes only x.
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    saved = g_weatherState;
    g_set = new CSet;
    ASSERT_TRUE(system.Create(&device, 64, 4, 4));
    SetSkyWorld(&world);
    std::srand(11);
    SetWeather(1, WEATHER_CLEAR, 10);
    g_weatherState.windDirection[0] = 1.0f;
    g_weatherState.windDirection[1] = 0.0f;
    g_weatherState.windDirection[2] = 0.0f;
    g_weatherState.windDirection[3] = 0.0f;
  }
  // Undoes SetUp: the world is detached and the saved weather restored before the effect system is
  // destroyed and the set's reference dropped.
  void TearDown() override {
    SetSkyWorld(nullptr);
    g_weatherState = saved;
    system.Destroy();
    g_set->Release();
    g_set = nullptr;
    rtest::DeviceFixture::TearDown();
  }
  // Every storm gets the counting getter; 200000 is the radius that the birth checks below measure
  // against.
  void Make(CStormParticle& storm, int count = 300) {
    storm.SetResourceGetter(&GetSet);
    ASSERT_TRUE(storm.Create(&device, 200000.0f, &system, count));
  }
  // Storm weather, then frames of 0.1 s until the spray starts: every
  // particle is then newly born around the player.
  static void StartStorm(CStormParticle& storm) {
    SetWeather(1, WEATHER_STORM, 10);
    // The bound of 300 frames (30 s) makes a storm that never starts fail the ASSERT below instead
    // of looping forever.
    for (int i = 0; i < 300 && storm.GetIntensity() == 0.0f; ++i) storm.Update(0.1f, nullptr);
    ASSERT_GT(storm.GetIntensity(), 0.0f);
  }
  // Runs `seconds` of frames of 0.1 s.
  static void Run(CStormParticle& storm, float seconds, COcean* ocean = nullptr) {
    // Rounds to the nearest frame count, so 12.5 s gives 125 frames even when seconds * 10 lands
    // just under a whole number.
    for (int i = 0; i < int(seconds * 10.0f + 0.5f); ++i) storm.Update(0.1f, ocean);
  }

  WeatherState saved;
  PlayerWorld world;
  CEffectSystem system;
};

TEST_F(StormTest, CreateRegistersTheStormTextureAndDestroyReleasesIt) {
  CStormParticle none;
  // A storm not yet created has handle -1; a null system and a getter that finds nothing both make
  // Create fail.
  EXPECT_EQ(none.GetTextureHandle(), -1);
  EXPECT_FALSE(none.Create(&device, 200000.0f, nullptr, 300));
  none.SetResourceGetter(&GetNothing);
  EXPECT_FALSE(none.Create(&device, 200000.0f, &system, 300));

  CStormParticle storm;
  Make(storm);
  SEffectTableEntry entry;
  ASSERT_TRUE(GetEffectTableEntry(CStormParticle::kEffectEntry, &entry));
  EXPECT_EQ(g_askedId, 0x2010000u + (entry.resourceIds >> 16));
  // The handle packs slot * 1024 + image, so slot 2 with image 5 reads as 2053.
  const int slot = storm.GetTextureHandle() / 1024;
  EXPECT_EQ(storm.GetTextureHandle() % 1024, int(entry.image));
  EXPECT_EQ(system.GetTextureSet(slot), g_set);
  ASSERT_EQ(storm.GetParticles().size(), 300u);
  for (const auto& p : storm.GetParticles()) {
    EXPECT_EQ(p.life, 0.0f);
    EXPECT_EQ(p.sprite.kind, std::uint32_t(kEffectBillboard));
    EXPECT_EQ(p.sprite.colourMode, 1u);
    EXPECT_EQ(p.sprite.textureIndex, std::uint16_t(storm.GetTextureHandle()));
    EXPECT_EQ(p.sprite.width, 27000.0f);
    EXPECT_EQ(p.sprite.height, 7000.0f);
  }
  storm.Destroy();
  EXPECT_EQ(system.GetTextureSet(slot), nullptr);
  EXPECT_EQ(storm.GetTextureHandle(), -1);
  EXPECT_TRUE(storm.GetParticles().empty());
}

// With the storm on, 25 s pass with intensity 0, then it rises over 25 s: 12.5 s in gives 0.5.
TEST_F(StormTest, QuietForTwentyFiveSecondsThenFadesInAndOut) {
  CStormParticle storm;
  Make(storm);
  SetWeather(1, WEATHER_STORM, 10);
  Run(storm, 25.0f);
  EXPECT_EQ(storm.GetIntensity(), 0.0f);
  for (const auto& p : storm.GetParticles()) EXPECT_EQ(p.life, 0.0f);  // nothing moved yet
  Run(storm, 12.5f);
  EXPECT_NEAR(storm.GetIntensity(), 0.5f, 0.01f);
  Run(storm, 12.5f);
  EXPECT_NEAR(storm.GetIntensity(), 1.0f, 0.01f);
  Run(storm, 5.0f);
  EXPECT_EQ(storm.GetIntensity(), 1.0f);
  // The storm ends: 25 s to fade out.
  SetWeather(1, WEATHER_RAIN, 10);
  // Once the storm ends the timer resets and intensity falls over 25 s: after 10 s, 1 - 10 / 25 =
  // 0.6; after 20 s more it stays at 0.
  Run(storm, 10.0f);
  EXPECT_EQ(storm.GetTimer(), 0.0f);
  EXPECT_NEAR(storm.GetIntensity(), 0.6f, 0.01f);
  Run(storm, 20.0f);
  EXPECT_EQ(storm.GetIntensity(), 0.0f);
}

// A storm shorter than the quiet time never shows, and any fair weather resets the timer, so the
// next storm waits the full time again.
TEST_F(StormTest, AStormEndingEarlyShowsNothingAndResetsTheTimer) {
  CStormParticle storm;
  Make(storm);
  SetWeather(1, WEATHER_SNOWSTORM, 10);
  Run(storm, 20.0f);
  EXPECT_NEAR(storm.GetTimer(), 20.0f, 0.01f);
  SetWeather(1, WEATHER_CLOUDY, 10);
  storm.Update(0.1f, nullptr);
  EXPECT_EQ(storm.GetTimer(), 0.0f);
  EXPECT_EQ(storm.GetIntensity(), 0.0f);
  // Back to a storm: the quiet time starts over.
  SetWeather(1, WEATHER_STORM, 10);
  Run(storm, 20.0f);
  EXPECT_EQ(storm.GetIntensity(), 0.0f);
  // Without a player nothing changes at all.
  world.player = FALSE;
  Run(storm, 30.0f);
  EXPECT_EQ(storm.GetIntensity(), 0.0f);
}

// StartStorm leaves every particle newly born, which gives each one life 1, alpha 0 and a position
// within the radius.
TEST_F(StormTest, ParticlesDriftOverTheWaterAndCycleTheirQuarters) {
  CStormParticle storm;
  Make(storm, 20);
  StartStorm(storm);  // all born around the player
  for (const auto& p : storm.GetParticles()) {
    EXPECT_EQ(p.life, 1.0f);
    const float dx = p.sprite.position.x - world.position.x, dz = p.sprite.position.z - world.position.z;
    EXPECT_LE(dx * dx + dz * dz, 200000.0f * 200000.0f * 1.0001f);
    EXPECT_EQ(p.sprite.colour >> 24, 0u);
  }
  // Next frame: moved downwind by dt x speed x 100 = 100, 200 over the water.
  std::vector<float> x;
  for (const auto& p : storm.GetParticles()) x.push_back(p.sprite.position.x);
  TiltedOcean ocean;
  storm.Update(0.1f, &ocean);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto& p = storm.GetParticles()[i];
    EXPECT_NEAR(p.sprite.position.x, x[i] + 100.0f, 1e-2);
    EXPECT_NEAR(p.sprite.position.y, p.sprite.position.x * 0.01f + 200.0f, 1e-2);
    EXPECT_EQ(p.sprite.position.w, 1.0f);
    EXPECT_NEAR(p.life, 1.0f - 100.0f / p.duration, 1e-6);
    // The frame rect comes from four steps per thousand units of remaining life x duration: 1900
    // gives 7.6, truncated to 7, masked to 3.
    const int rect = int(static_cast<long long>(p.life * p.duration * 4.0f / 1000.0f) & 3);
    EXPECT_EQ(p.sprite.uLeft, storm.GetRect(rect)[0]);
    EXPECT_EQ(p.sprite.vTop, storm.GetRect(rect)[1]);
  }
  // Without an ocean the water lies at sea level.
  storm.Update(0.1f, nullptr);
  for (const auto& p : storm.GetParticles()) EXPECT_EQ(p.sprite.position.y, 200.0f);
  // At full strength the alpha peaks at 17 in mid-life.
  DWORD most = 0;
  for (int i = 0; i < 400; ++i) {
    storm.Update(0.1f, nullptr);
    for (const auto& q : storm.GetParticles()) most = std::max<DWORD>(most, q.sprite.colour >> 24);
  }
  EXPECT_EQ(storm.GetIntensity(), 1.0f);
  EXPECT_EQ(most, 17u);
}

TEST_F(StormTest, WindZeroFreezesAndALeftBehindParticleIsBornAgain) {
  CStormParticle storm;
  Make(storm, 10);
  StartStorm(storm);
  storm.Update(0.1f, nullptr);
  // Wind 0 stops drift and ageing, so positions and lives match the snapshot, with the rect's
  // corner left at 0.
  SetWeather(1, WEATHER_STORM, 0);
  storm.Update(0.1f, nullptr);
  std::vector<CStormParticle::SStormParticle> before = storm.GetParticles();
  Run(storm, 5.0f);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto& p = storm.GetParticles()[i];
    EXPECT_EQ(p.sprite.position.x, before[i].sprite.position.x);
    EXPECT_EQ(p.sprite.position.z, before[i].sprite.position.z);
    EXPECT_EQ(p.life, before[i].life);
    EXPECT_EQ(p.sprite.uLeft, 0.0f);
    EXPECT_EQ(p.sprite.vTop, 0.0f);
  }
  // The player sails far away: every particle is born again around them.
  world.position = D3DXVECTOR4(900000, 0, -700000, 1);
  storm.Update(0.1f, nullptr);
  for (const auto& p : storm.GetParticles()) {
    const float dx = p.sprite.position.x - world.position.x, dz = p.sprite.position.z - world.position.z;
    EXPECT_LE(std::sqrt(dx * dx + dz * dz), 200000.0f * 1.0001f);
    EXPECT_EQ(p.life, 1.0f);
  }
}

TEST_F(StormTest, RenderQueuesVisibleSpritesByDepth) {
  CStormParticle storm;
  Make(storm, 4);
  CCamera camera;
  // The camera sits at height 1000 looking toward -z with far plane 400000.
  camera.SetPerspective(1.0f, 1.0f, 10.0f, 400000.0f);
  camera.SetEyeTarget(D3DXVECTOR4(0, 1000, 0, 1), D3DXVECTOR4(0, 1000, -100, 1));
  device.SetCamera(&camera);
  // Intensity 0: nothing.
  ASSERT_TRUE(system.PrepareDraw());
  storm.Render(&device);
  EXPECT_EQ(system.GetDrawList().GetQueuedCount(), 0);
  SetWeather(1, WEATHER_STORM, 10);
  Run(storm, 30.0f);
  ASSERT_GT(storm.GetIntensity(), 0.0f);
  auto& ps = storm.GetParticles();
  // Every particle gets life 0.5 so only the dead ps[3] and the one behind the camera are skipped.
  for (auto& p : ps) p.life = 0.5f;
  ps[0].sprite.position = D3DXVECTOR4(0, 200, -110000, 1);  // ahead
  ps[1].sprite.position = D3DXVECTOR4(0, 200, 100000, 1);   // behind
  ps[2].sprite.position = D3DXVECTOR4(0, 200, -210000, 1);  // ahead, farther
  ps[3].life = 0.0f;                                        // dead
  ps[3].sprite.position = D3DXVECTOR4(0, 200, -50000, 1);
  ASSERT_TRUE(system.PrepareDraw());
  storm.Render(&device);
  EXPECT_EQ(system.GetDrawList().GetQueuedCount(), 2);
  // Depth -z / far: 0.275 and 0.525 of the 64 buckets.
  const auto& list = system.GetDrawList();
  ASSERT_EQ(list.GetBucket(17).size(), 1u);
  EXPECT_EQ(list.GetBucket(17)[0], &ps[0].sprite);
  ASSERT_EQ(list.GetBucket(33).size(), 1u);
  EXPECT_EQ(list.GetBucket(33)[0], &ps[2].sprite);
  // The camera is a local, so the device is cleared of it before it goes out of scope.
  device.SetCamera(nullptr);
}

}  // namespace
