// The land scene without a device: the land field's settings reach the
// lights, fogs and ocean answers; a dry field keeps no water colours; bad
// files fail, as a table of headers and sections; clamping into the field's
// ground grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "app/FrameServices.h"
#include "app/RenderSettings.h"
#include "core/WinMemFile.h"
#include "game/QSSeagull.h"
#include "land/GroundObjectManager.h"
#include "land/LandFieldHeader.h"
#include "land/scene/LandScene.h"
#include "land/scene/Shadow.h"
#include "ocean/tests/OceanDeviceSupport.h"
#include "render/DXTexture.h"
#include "tools/datagen/LandWriter.h"

namespace {

// Builds a small valid land field numbered 1. The wet and dry contents differ only in the ocean
// block's water flag.
datagen::LandFieldContent Field(bool water) {
  datagen::LandFieldContent c;
  c.landNumber = 1;
  datagen::LandFogData fog;
  fog.start = 15000.0f;
  fog.end = 45000.0f;
  c.landFog = fog;
  datagen::LandLightData light;
  // Light 0 points along (1, -1, 0); the scene normalises it, so its x reads back as sqrt(0.5).
  light.lights[0].direction[0] = 1.0f;
  light.lights[0].direction[1] = -1.0f;
  light.shadowColor[3] = 0.45f;
  c.light = light;
  datagen::LandOceanData ocean;
  ocean.water = water;
  ocean.waterColor[0] = 0.25f;
  ocean.sunColor[1] = 0.5f;
  ocean.detailDistance = 6000.0f;
  c.ocean = ocean;
  datagen::GroundGridData grid;
  // A 4 × 3 grid of 100 × 50 cells spans x 0..400 and z 0..150, the bounds the clamping test
  // expects. Heights hold one value per corner, (4+1) × (3+1) = 20, and flags one per cell.
  grid.columns = 4;
  grid.rows = 3;
  grid.cellSizeX = 100.0f;
  grid.cellSizeZ = 50.0f;
  grid.heights.assign(5 * 4, 7.0f);
  grid.cellFlags.assign(4 * 3, 0);
  c.grid = grid;
  // One loop sound with index 3, which loads; the bad-field test adds index 6, which fails.
  c.loopSounds.push_back({3, 10.0f, 0.0f, 20.0f});
  return c;
}

// Scenes are made with new and never deleted directly; each test ends with Destroy, which deletes
// the scene.
CLandScene* NewScene() {
  return new CLandScene;
}

TEST(LandSceneTest, TheFieldsSettingsReachTheScene) {
  const datagen::Bytes bytes = datagen::BuildLandFieldFile(Field(true));
  CLandScene* scene = NewScene();
  ASSERT_TRUE(scene->LoadLandField(bytes.data(), bytes.size(), 1));
  EXPECT_FLOAT_EQ(scene->GetLandFog().start, 15000.0f);
  // The field sets no water fog, so the scene keeps its default mode of 0.
  EXPECT_EQ(scene->GetWaterFog().mode, 0) << "absent: the default";
  EXPECT_NEAR(scene->GetLight(0).GetDirection().x, std::sqrt(0.5f), 1e-6f);
  EXPECT_FLOAT_EQ(scene->GetShadowColor().a, 0.45f);
  EXPECT_TRUE(scene->HasWater());
  EXPECT_FLOAT_EQ(scene->GetWaterColor().r, 0.25f);
  EXPECT_FLOAT_EQ(scene->GetDetailDistance(), 6000.0f);
  EXPECT_FLOAT_EQ(scene->GetSunLight()->GetColor().g, 0.5f);
  EXPECT_EQ(scene->GetOceanType(), 0);
  EXPECT_EQ(scene->IsBeachWaveEnabled(), 0);
  // The loop list has kLoopCount slots even though the file holds a single loop sound.
  EXPECT_EQ(scene->GetSoundList().GetLoopCount(), CMainScene::kLoopCount);
  scene->Destroy();
}

TEST(LandSceneTest, ADryFieldHasNoWater) {
  const datagen::Bytes bytes = datagen::BuildLandFieldFile(Field(false));
  CLandScene* scene = NewScene();
  ASSERT_TRUE(scene->LoadLandField(bytes.data(), bytes.size(), 1));
  EXPECT_FALSE(scene->HasWater());
  // A dry field reports detail distance 0 although the content sets 6000, while the sun colour
  // from the same ocean block still arrives.
  EXPECT_EQ(scene->GetDetailDistance(), 0.0f);
  EXPECT_FLOAT_EQ(scene->GetSunLight()->GetColor().g, 0.5f);
  scene->Destroy();
}

TEST(LandSceneTest, BadFieldsFail) {
  datagen::Bytes bytes = datagen::BuildLandFieldFile(Field(true));
  CLandScene* scene = NewScene();
  // The data is whole, but its land number 1 does not match the requested 2.
  EXPECT_FALSE(scene->LoadLandField(bytes.data(), bytes.size(), 2)) << "another field";
  // Null data with zero size fails.
  EXPECT_FALSE(scene->LoadLandField(nullptr, 0, 1));
  // The map's land numbers are DWORDs: the file number wraps, and no file
  // has the number past the top of int.
  EXPECT_FALSE(scene->LoadLandField(std::numeric_limits<int>::max()));
  datagen::LandFieldContent badLoop = Field(true);
  // Index 6 makes the whole load fail rather than just skipping that sound.
  badLoop.loopSounds.push_back({6, 0.0f, 0.0f, 0.0f});
  bytes = datagen::BuildLandFieldFile(badLoop);
  EXPECT_FALSE(scene->LoadLandField(bytes.data(), bytes.size(), 1)) << "loop index 6";
  scene->Destroy();
}

// LoadLandField over whole files: every malformed header or section fails,
// and so does a NaN in the settings; an effect code outside 0..20 is passed
// over.
TEST(LandSceneTest, LoadLandFieldTakesWholeFilesOnly) {
  datagen::LandFieldContent content = Field(true);
  // Two identical placed effects of code 0, moved to (10, 20, 30), so the placed-effect section is
  // not empty.
  datagen::SPlacedEffect smoke{0, {}};
  D3DXMatrixTranslation(&smoke.matrix, 10.0f, 20.0f, 30.0f);
  content.placedEffects = {smoke, smoke};
  const datagen::Bytes good = datagen::BuildLandFieldFile(content);
  // The good file's header supplies the section offsets that some cases overwrite.
  SLandFieldHeader header;
  {
    CWinMemFile file(good.data(), static_cast<DWORD>(good.size()));
    ASSERT_TRUE(ReadLandFieldHeader(file, header));
  }
  // Writes v as four little-endian bytes at byte offset at, replacing one 32-bit field.
  auto setField = [](datagen::Bytes& b, int at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(static_cast<std::uint32_t>(v) >> (8 * i));
  };
  // The file size in bytes; several cases point a section just short of it, so that section would
  // run past the end.
  const auto end = static_cast<std::int32_t>(good.size());
  struct Case {
    const char* what;
    std::function<void(datagen::Bytes&)> mutate;
    int n;
    BOOL loads;
  };
  // Each case copies the good file, applies one change and loads it into a new scene. n is the
  // requested land number and loads is the expected result.
  const Case cases[] = {
      {"the whole file", [](datagen::Bytes&) {}, 1, 1},
      {"another field's number", [](datagen::Bytes&) {}, 2, 0},
      {"the header cut short", [](datagen::Bytes& b) { b.resize(60); }, 1, 0},
      {"an interior field (sky -1)", [&](datagen::Bytes& b) { setField(b, 24, -1); }, 1, 0},
      {"the loop sounds past the end", [&](datagen::Bytes& b) { setField(b, 104, end - 8); }, 1, 0},
      {"more loop sounds than the file holds", [&](datagen::Bytes& b) { setField(b, 108, 1 << 20); }, 1, 0},
      {"the placed effects past the end", [&](datagen::Bytes& b) { setField(b, 112, end - 60); }, 1, 0},
      {"a negative placed-effect count", [&](datagen::Bytes& b) { setField(b, 116, -2); }, 1, 0},
      {"an effect code of 21", [&](datagen::Bytes& b) { setField(b, header.lifeSoundOffset, 21); }, 1, 1},
      {"the ground grid past the end", [&](datagen::Bytes& b) { setField(b, 92, end - 4); }, 1, 0},
      // A quiet NaN as the land fog's red: the haze that clears the frame.
      {"a NaN in the land fog's colour", [&](datagen::Bytes& b) { setField(b, header.landFogOffset + 12, 0x7FC00000); },
       1, 0},
  };
  for (const Case& c : cases) {
    datagen::Bytes bytes = good;
    c.mutate(bytes);
    CLandScene* scene = NewScene();
    // As in the clamping test, a ground manager is set before the load so the ground grid has a
    // terrain to go into.
    scene->SetLandTerrain(std::make_unique<CGroundObjectManager>());
    EXPECT_EQ(scene->LoadLandField(bytes.data(), bytes.size(), c.n), c.loads) << c.what;
    scene->Destroy();
  }
}

// ClampToField limits x to 0..400 and z to 0..150 (4 × 100 and 3 × 50) and sends NaN coordinates
// to 0. It also replaces y with the ground height at the clamped point, so the 99 in the first
// case is dropped.
TEST(LandSceneTest, ClampToFieldKeepsPositionsOnTheGrid) {
  const datagen::Bytes bytes = datagen::BuildLandFieldFile(Field(true));
  CLandScene* scene = NewScene();
  auto ground = std::make_unique<CGroundObjectManager>();
  scene->SetLandTerrain(std::move(ground));
  ASSERT_TRUE(scene->LoadLandField(bytes.data(), bytes.size(), 1));
  // The load gave the terrain manager its ground grid.
  ASSERT_NE(scene->GetLandTerrain()->GetGroundInfo(), nullptr);
  const struct {
    D3DXVECTOR4 in;
    float x, z;
  } cases[] = {
      {D3DXVECTOR4(-10.0f, 99.0f, 1e9f, 1.0f), 0.0f, 150.0f},
      {D3DXVECTOR4(150.0f, 0.0f, 20.0f, 1.0f), 150.0f, 20.0f},
      {D3DXVECTOR4(1e9f, 0.0f, -5.0f, 1.0f), 400.0f, 0.0f},
      {D3DXVECTOR4(std::nanf(""), 0.0f, std::nanf(""), 1.0f), 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    D3DXVECTOR4 p = c.in;
    scene->ClampToField(&p);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.z, c.z);
    EXPECT_EQ(p.y, scene->GetGroundHeight(p.x, p.z));
  }
  scene->Destroy();
}

}  // namespace

namespace {

// GetTextureLoadOptions is static. Per the table, flag bit 0 is set when mipmap is on and bit 1
// when dxt is off, so mipmap 1 with dxt 0 gives 3; the size is tex3DSize unchanged.
TEST(LandSceneTest, TextureLoadOptionsFollowTheSettings) {
  const struct {
    int mipmap, dxt, size;
    DWORD flags;
  } cases[] = {{1, 0, 0, 3}, {0, 0, 1, 2}, {1, 1, 2, 1}, {0, 1, 0, 0}};
  for (const auto& c : cases) {
    CRenderSettings settings;
    settings.GetEffective().mipmap = c.mipmap;
    settings.GetEffective().dxt = c.dxt;
    settings.GetEffective().tex3DSize = c.size;
    // Both outputs start at values no case expects, so an output that is never written fails; only
    // the low two flag bits are compared.
    DWORD flags = 0xFFFF;
    int size = -1;
    CLandScene::GetTextureLoadOptions(settings, &flags, &size);
    EXPECT_EQ(flags & 3u, c.flags) << c.mipmap << " " << c.dxt;
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace

namespace {

// On the stand-in device: the flat ocean exists exactly for a field with the
// water bit, also when the settings make it again; light 0 is scaled onto
// the device only between the extra lights' on and off.
// The scene with an ocean data texture of its own.
class WetScene : public CLandScene {
 public:
  CDXTexture* LoadOceanData() override { return new CDXTexture(1); }
  using CLandScene::CreateRenderer;
};

TEST(LandSceneDeviceTest, WaterFollowsTheFieldsBitAndLightZeroWaitsForTheExtraLights) {
  OCEAN_NEEDS_GL();
  otest::OceanDevice d;
  ASSERT_TRUE(d.Ready());
  auto* scene = new WetScene;
  ASSERT_TRUE(scene->Create(d.device, nullptr, 0));
  // Create gives the scene its land camera before any field is loaded.
  ASSERT_NE(scene->GetSceneCamera(), nullptr) << "the land camera";

  const datagen::Bytes wet = datagen::BuildLandFieldFile(Field(true));
  ASSERT_TRUE(scene->LoadLandField(wet.data(), wet.size(), 1));
  EXPECT_NE(scene->GetOcean(), nullptr);
  EXPECT_NE(scene->GetShadow(), nullptr);
  // With a wet field, applying the ocean settings returns true and the ocean remains.
  EXPECT_TRUE(scene->ApplyOceanSettings(d.device));
  EXPECT_NE(scene->GetOcean(), nullptr);

  const datagen::Bytes dry = datagen::BuildLandFieldFile(Field(false));
  ASSERT_TRUE(scene->LoadLandField(dry.data(), dry.size(), 1));
  // Loading the dry field over the wet one removes the ocean, and applying the settings again does
  // not bring it back.
  EXPECT_EQ(scene->GetOcean(), nullptr);
  EXPECT_FALSE(scene->ApplyOceanSettings(d.device)) << "a dry field gains no water";
  EXPECT_EQ(scene->GetOcean(), nullptr);

  // The recorder is cleared so that only SetLight calls from here on are counted.
  d.recorder->ClearCalls();
  scene->ScaleSceneLight(d.device, nullptr, 0.5f);
  EXPECT_TRUE(d.recorder->CallsOf("SetLight").empty()) << "extra lights off: nothing";
  scene->EnableExtraLights(d.device);
  EXPECT_TRUE(scene->AreExtraLightsOn());
  const size_t extra = d.recorder->CallsOf("SetLight").size();
  // Enabling the extra lights sets at least two lights; after that, scaling light 0 adds further
  // SetLight calls.
  EXPECT_GE(extra, 2u);
  scene->ScaleSceneLight(d.device, nullptr, 0.5f);
  EXPECT_GT(d.recorder->CallsOf("SetLight").size(), extra);
  scene->DisableExtraLights();
  EXPECT_FALSE(scene->AreExtraLightsOn());

  EXPECT_FALSE(scene->IsHoldingCostumes()) << "no scene objects were made: no costumes to give back";
  scene->Destroy();  // the scene deletes itself
}

// A seagull that counts how it is asked to draw (the flock's list owns and
// deletes it; the counts live with the test).
struct GullCounts {
  // The counters live outside the gull, so the test can read them after the flock has taken the
  // gull.
  int visibilityTests = 0;
  int opaqueDraws = 0;
  int translucentDraws = 0;
};
class CountingGull : public C3DObject {
 public:
  explicit CountingGull(GullCounts& counts) : m_counts(counts) {}
  // Every gull is visible at depth 100, so the renderer never culls it.
  BOOL CheckVisible(CDX3DDevice*, float* depth) override {
    ++m_counts.visibilityTests;
    *depth = 100.0f;
    return 1;
  }
  void RenderOpaque(CDX3DDevice*) override { ++m_counts.opaqueDraws; }
  void RenderTranslucent(CDX3DDevice*) override { ++m_counts.translucentDraws; }
  void GetBoundingBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    *lo = D3DXVECTOR4(-1, -1, -1, 1);
    *hi = D3DXVECTOR4(1, 1, 1, 1);
  }
  // Every node sits at (0, 0, 100), and the local matrix is the same.
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixTranslation(out, 0, 0, 100); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int n) override { GetNodeMatrix(out, n); }

 private:
  // A reference to counts declared in the test; they outlive the gulls, which Destroy deletes at
  // the test's end.
  GullCounts& m_counts;
};

// The field's seagulls go to the frame's renderer once a frame, and the
// water's reflection pass draws them once more.
TEST(LandSceneDeviceTest, SeagullsAreQueuedOnceAFrameAndDrawnInTheReflection) {
  OCEAN_NEEDS_GL();
  otest::OceanDevice d;
  ASSERT_TRUE(d.Ready());
  auto* scene = new WetScene;
  ASSERT_TRUE(scene->Create(d.device, nullptr, 0));
  const datagen::Bytes wet = datagen::BuildLandFieldFile(Field(true));
  ASSERT_TRUE(scene->LoadLandField(wet.data(), wet.size(), 1));
  ASSERT_NE(scene->GetOcean(), nullptr);
  // The renderer must exist before the frames queue the gulls into it.
  scene->CreateRenderer();  // what making the scene objects does first
  GullCounts first, second;
  scene->GetSeagulls().GetList().Add(new CountingGull(first));
  scene->GetSeagulls().GetList().Add(new CountingGull(second));

  // Each frame draws each gull once opaque and once translucent, so after frame n both counts
  // equal n.
  for (int frame = 1; frame <= 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(scene->RenderScene(d.device));
    for (const GullCounts* counts : {&first, &second}) {
      EXPECT_EQ(counts->opaqueDraws, frame);
      EXPECT_EQ(counts->translucentDraws, frame);
    }
  }
  // The visibility tests of the two frames are set aside here, so only the reflection pass's tests
  // are compared.
  const int tested = first.visibilityTests;
  scene->RenderReflection(d.device);
  for (const GullCounts* counts : {&first, &second}) {
    // The reflection pass adds a third draw of each kind on top of the two frames' draws.
    EXPECT_EQ(counts->opaqueDraws, 3);
    EXPECT_EQ(counts->translucentDraws, 3);
  }
  EXPECT_EQ(first.visibilityTests, tested + 1) << "the reflection tests each gull once";
  scene->Destroy();  // the scene deletes itself and its flock
}

}  // namespace
