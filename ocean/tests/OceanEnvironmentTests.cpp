/*
 * Checks the ocean environment's answers against the global effective render settings, the shared
 * sun and its defaults, and what the texture loaders do when application services are missing.
 * Each fixture test edits GetRenderSettings().GetEffective() in place and reads the answers from a
 * live CQSOceanEnvironment, so the environment keeps no copy of the settings. The fixture saves
 * the record before each test, restores it afterwards, and clears the ocean services that tests
 * install. The last test opens a headless OpenGL device and loads a generated data texture frame
 * by frame.
 */
#include <gtest/gtest.h>

#include "app/RenderSettings.h"
#include "core/ResourceManager.h"
#include "core/WinMemFile.h"
#include "ocean/OceanDataFormat.h"
#include "ocean/QSOceanEnvironment.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/Light.h"
#include "render/TextureCreator.h"
#include "render/tests/ModelDeviceFixture.h"
#include "tools/datagen/OceanDataWriter.h"

namespace {

// The effective settings record, restored after each test.
class OceanEnvironmentTest : public testing::Test {
 protected:
  // Copies the whole record before any test writes to it, so TearDown can write it back and levels
  // set here never reach the next test.
  void SetUp() override { saved_ = GetRenderSettings().GetEffective(); }
  void TearDown() override {
    GetRenderSettings().GetEffective() = saved_;
    // Clears the services table as well: tests point it at a creator and a resource manager on
    // their own stack, and those pointers would dangle once the test returns.
    GetOceanServices() = SOceanServices{};
  }
  static SRenderSettings& Effective() { return GetRenderSettings().GetEffective(); }

  SRenderSettings saved_{};
  // Built before the settings change, yet every query below sees the new values, because the
  // environment reads the effective record on each call.
  CQSOceanEnvironment environment_;
};

TEST_F(OceanEnvironmentTest, PredicatesFollowTheOceanSettings) {
  // One row for each settings combination: seven input levels, then the expected answer of each
  // predicate in the order the checks below read them.
  struct Case {
    int reflect, refract, shoal, wave, sun, detailed, partial;
    BOOL reflectOn, reflectDetailed, refractOn, beach, sunOn, sunDetailed, waveTexture, partialOn;
    BOOL sceneReflect, sceneRefract, shipShadow, terrainReflect, hullRefract, terrainShadow;
  } cases[] = {
      {0,     0,     0,     0,     0,     1,     0,     FALSE, FALSE, FALSE, FALSE,
       FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE},
      {1,    1,     1,     1,    1,     0,     1,     TRUE,  FALSE, TRUE, TRUE,
       TRUE, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE},
      {1, 2, 2, 2, 2, 1, 0, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE},
      {2, 3, 2, 3, 3, 1, 0, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE},
      {3, 0, 1, 3, 4, 1, 0, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, TRUE, FALSE, TRUE},
  };
  // The rows climb. All zero turns everything off even with detailed set. Reflect 1 with detailed
  // 0 gives reflection without its detail. Wave 1 gives beach waves; the wave texture needs wave
  // 3. Scene reflection needs reflect 2 and terrain reflection 3. Scene refraction needs refract 2
  // and hull refraction 3. Sun 4 adds the terrain shadow to the ship shadow seen at 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reflect " << c.reflect << " refract " << c.refract << " wave " << c.wave
                                    << " sun " << c.sun);
    SRenderSettings& s = Effective();
    s.oceanReflect = c.reflect;
    s.oceanRefract = c.refract;
    s.oceanShoal = c.shoal;
    s.oceanWave = c.wave;
    s.oceanSun = c.sun;
    s.detailedReflect = c.detailed;
    s.partialPrecision = c.partial;
    EXPECT_EQ(environment_.IsReflectionEnabled(), c.reflectOn);
    EXPECT_EQ(environment_.IsReflectionDetailed(), c.reflectDetailed);
    EXPECT_EQ(environment_.IsRefractionEnabled(), c.refractOn);
    // The shoal level is passed through as a number rather than turned into a flag.
    EXPECT_EQ(environment_.GetShoalMode(), c.shoal);
    EXPECT_EQ(environment_.IsBeachWaveEnabled(), c.beach);
    EXPECT_EQ(environment_.IsSunReflectionEnabled(), c.sunOn);
    EXPECT_EQ(environment_.IsSunReflectionDetailed(), c.sunDetailed);
    EXPECT_EQ(environment_.IsWaveTextureEnabled(), c.waveTexture);
    EXPECT_EQ(environment_.UsePartialPrecision(), c.partialOn);
    EXPECT_EQ(environment_.IsSceneReflectionEnabled(), c.sceneReflect);
    EXPECT_EQ(environment_.IsSceneRefractionEnabled(), c.sceneRefract);
    EXPECT_EQ(environment_.IsShipShadowEnabled(), c.shipShadow);
    EXPECT_EQ(environment_.IsTerrainReflectionEnabled(), c.terrainReflect);
    EXPECT_EQ(environment_.IsHullRefractionEnabled(), c.hullRefract);
    EXPECT_EQ(environment_.IsTerrainShadowEnabled(), c.terrainShadow);
  }
}

TEST_F(OceanEnvironmentTest, RenderTargetSizesFollowTheTextureOption) {
  for (int tex : {0, 1, 2, -1}) {
    Effective().oceanTex = tex;
    // Only option 1 halves the targets to 256; 0, 2 and the out-of-range -1 all give 512.
    const int expected = tex == 1 ? 256 : 512;
    EXPECT_EQ(environment_.GetReflectionTextureSize(), expected);
    EXPECT_EQ(environment_.GetRefractionTextureSize(), expected);
    EXPECT_EQ(environment_.GetShoalTextureSize(), expected);
    EXPECT_EQ(environment_.GetSurfaceEffectTextureSize(), expected);
    EXPECT_EQ(environment_.GetSunReflectionTextureSize(), expected);
  }
  // The render target format and the ocean type are passed straight through from the settings.
  Effective().reflectFormat = D3DFMT_X8R8G8B8;
  EXPECT_EQ(environment_.GetRenderTargetFormat(), D3DFMT_X8R8G8B8);
  Effective().oceanType = 2;
  EXPECT_EQ(environment_.GetOceanType(), 2);
}

// A scene that overrides the sun: the default sky colour follows it.
class WarmSun : public CQSOceanEnvironment {
 public:
  // Overriding GetSunLight alone changes the sky colour below, so GetSkyColor reads the sun
  // through the virtual call.
  const CParallelLight* GetSunLight() override { return &sun; }
  float GetDetailDistance() override { return 1234.0f; }
  // The direction (0, -2, 0) is not unit length; the constructor is expected to normalise it to
  // (0, -1, 0).
  CParallelLight sun{D3DVECTOR{0, -2, 0}, D3DCOLORVALUE{0.5f, 0.25f, 1.0f, 1.0f}, D3DCOLORVALUE{0, 0, 0, 0}};
};

TEST_F(OceanEnvironmentTest, DefaultsAndTheSharedSun) {
  const D3DCOLORVALUE water = environment_.GetWaterColor();
  EXPECT_FLOAT_EQ(water.r, 68 / 255.0f);
  EXPECT_FLOAT_EQ(water.b, 151 / 255.0f);
  EXPECT_FLOAT_EQ(environment_.GetShallowWaterColor().a, 0.75f);
  const CParallelLight* sun = environment_.GetSunLight();
  ASSERT_NE(sun, nullptr);
  // Two separate environments hand out the same pointer, so the default sun is one shared object.
  EXPECT_EQ(sun, CQSOceanEnvironment().GetSunLight());  // one light for every caller
  EXPECT_FLOAT_EQ(sun->GetDirection().y, -1.0f);
  // Recolouring a copy must leave the shared light's red at 1, so the copy holds its own colour.
  CParallelLight copy(*sun);
  copy.SetColor(D3DCOLORVALUE{0, 0, 0, 0});
  EXPECT_FLOAT_EQ(environment_.GetSunLight()->GetColor().r, 1.0f);
  EXPECT_FLOAT_EQ(environment_.GetSkyColor().g, 1.0f);

  WarmSun scene;
  // Sky red 0.5 and green 0.25 are the overriding sun's colour components.
  const D3DCOLORVALUE sky = scene.GetSkyColor();
  EXPECT_FLOAT_EQ(sky.r, 0.5f);
  EXPECT_FLOAT_EQ(sky.g, 0.25f);
  // GetDetailDistance2 gives the 1234 that the override returns, and 5000 further down without it.
  EXPECT_FLOAT_EQ(scene.GetDetailDistance2(), 1234.0f);
  EXPECT_FLOAT_EQ(scene.sun.GetDirection().y, -1.0f);  // normalised

  EXPECT_FLOAT_EQ(environment_.GetGravity(), 980.0f);
  EXPECT_FLOAT_EQ(environment_.GetTimeWrapPeriod(), 50000.0f);
  EXPECT_FLOAT_EQ(environment_.GetDetailDistance2(), 5000.0f);
  EXPECT_EQ(environment_.GetCamera(), nullptr);
  // With no device, the pixel-shader check answers FALSE.
  EXPECT_EQ(environment_.SupportsPixelShader(nullptr, 1, 1), FALSE);
}

// Each step installs one more service, and the loaders must answer null at every stage.
TEST_F(OceanEnvironmentTest, TexturesNeedTheApplicationAndTheirSettings) {
  // Nothing installed: no data texture, no wave texture.
  EXPECT_EQ(environment_.LoadOceanData(), nullptr);
  Effective().oceanWave = 3;
  EXPECT_EQ(environment_.GetWaveTexture(), nullptr);
  // A texture creator but no data file beside the test program.
  CTextureCreator creator(nullptr);
  GetOceanServices().textureCreator = &creator;
  EXPECT_EQ(environment_.LoadOceanData(), nullptr);
  // The wave texture only at "ocean_wave" 3.
  CResourceManager resources;
  GetOceanServices().resources = &resources;
  // With resources installed as well, the wave texture stays null for wave levels 0 to 2.
  for (int wave : {0, 1, 2}) {
    Effective().oceanWave = wave;
    EXPECT_EQ(environment_.GetWaveTexture(), nullptr);
  }
}

class OceanDataOnDevice : public modeltest::ModelDeviceTest {};

// The generated data texture through the creator the environment uses:
// every frame becomes a texture.
TEST_F(OceanDataOnDevice, GeneratedDataTextureLoadsWithAllFrames) {
  // Skips the test where no headless OpenGL 4.5 context can be made.
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless OpenGL 4.5 here");
  const datagen::Bytes bytes = datagen::BuildOceanDataTexture();
  CTextureCreator creator(&device);
  // Wraps the generated bytes as an in-memory file, so the creator's normal load path runs without
  // touching disk.
  CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
  CDXTexture* texture = creator.LoadTexture(&file, TRUE);
  ASSERT_NE(texture, nullptr);
  // Every frame has its own texels: the first row of each differs from the
  // previous frame's.
  std::vector<DWORD> previous;
  // The last LockRect argument picks the frame; the first kOceanDataSize texels of each frame are
  // copied before unlocking.
  for (DWORD frame = 0; frame < static_cast<DWORD>(kOceanDataFrames); ++frame) {
    D3DLOCKED_RECT locked{};
    ASSERT_TRUE(texture->LockRect(&locked, 0, 0, frame)) << frame;
    const DWORD* row = static_cast<const DWORD*>(locked.pBits);
    std::vector<DWORD> texels(row, row + kOceanDataSize);
    texture->UnlockRect(0, 0, frame);
    // The first frame is compared with an empty vector and passes trivially; every later frame
    // must differ from the one before it.
    EXPECT_NE(texels, previous) << frame;
    previous = std::move(texels);
  }
  texture->Release();
}

}  // namespace
