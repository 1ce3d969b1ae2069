// The sea scene's weather on the headless stand-in, over the sky's demo files
// in a data folder of the test's own: the clouds, the rain or snow with its
// splash, the lens flare with its twelve elements and the storm particles as
// the scene's creation makes them, their failure texts, and one frame of the
// sea renderer with the real scene as its host: a clear morning with the
// flare, then a storm with clouds, rain and the storm's spray, each drawn in
// the renderer's step, again after a device reset in the storm; and the foam
// in the surface-effect pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "core/BuiltinTables.h"
#include "core/DataFiles.h"
#include "core/WinMemFile.h"
#include "core/tests/TestFiles.h"
#include "effect/EffectData.h"
#include "effect/EffectManager.h"
#include "effect/ParticleSystem.h"
#include "effect/tests/ParticleFixtures.h"
#include "ocean/QSOceanEnvironment.h"
#include "ocean/scene/SeaRenderer.h"
#include "ocean/scene/SeaScene.h"
#include "ocean/scene/SeaSceneCamera.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/win32/Win32.h"
#include "render/tests/ModelDeviceFixture.h"
#include "sky/CloudManager.h"
#include "sky/ColorManager.h"
#include "sky/FallParticleManager.h"
#include "sky/LensFlare.h"
#include "sky/RainSplash.h"
#include "sky/Sky.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"
#include "sky/StormParticle.h"
#include "sky/SunMoon.h"
#include "sky/WeatherState.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/ColorTableWriter.h"
#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"
#include "tools/datagen/SkyPackWriter.h"

namespace {

// The data set's effect texture sets, as the application hands them out.
C3DResource* g_effectSets[datagen::kEffectTextureSetCount] = {};
C3DResource* EffectSet(int kind, DWORD id) {
  if (kind != 0 || id < datagen::kEffectTextureSetBase ||
      id >= datagen::kEffectTextureSetBase + DWORD(datagen::kEffectTextureSetCount))
    return nullptr;
  C3DResource* set = g_effectSets[id - datagen::kEffectTextureSetBase];
  if (set) set->AddRef();
  return set;
}
C3DResource* NoTexture(int, DWORD) {
  return nullptr;
}

// The player at the origin on a summer's day.
class VoyageWorld : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return TRUE; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    *p = D3DXVECTOR4(0, 0, 0, 1);
    return TRUE;
  }
  float GetMonthOfYear() override { return 6.0f; }
  float GetTimeOfDay() override { return time; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
  float time = 0.35f;
};

// The data file's place under the data folder.
std::string DataFileName(DataFileId id) {
  LPCSTR entry = GetDataFileEntry(id);
  EXPECT_NE(entry, nullptr) << id;
  std::string name = entry ? entry : "";
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

class SeaWeatherDevice : public modeltest::ModelDeviceTest {
 protected:
  void SetUp() override {
    saved = GetRenderSettings().GetEffective();
    weather = g_weatherState;
    savedServices = GetOceanServices();
    savedModule = win32::GetResourceModule();
    library = LoadLibraryA("QSBenchmark.dll");
    if (library != nullptr) win32::SetResourceModule(library);
    SetSkyDataFolder(folder.Dir());
    folder.Write(DataFileName(kDataFileColorTables), datagen::BuildColorTableFile(datagen::DemoColorTable()));
    folder.Write(DataFileName(kDataFileSunMoon), datagen::BuildDemoSunMoonPack());
    folder.Write(DataFileName(kDataFileStars), datagen::BuildDemoStarPack());
    folder.Write(DataFileName(kDataFileCloudSheets), datagen::BuildDemoCloudSheetPack());
    folder.Write(DataFileName(kDataFileCloudLayer), datagen::DemoCloudLayerTexture());
    folder.Write(DataFileName(kDataFileSnowFlake), datagen::DemoSnowFlakeTexture());
    folder.Write(DataFileName(kDataFileRainSplash), datagen::DemoRippleTexture());
    SetSkyWorld(&world);
    CLensFlare::SetDefaultResourceGetter(&EffectSet);
    CStormParticle::SetDefaultResourceGetter(&EffectSet);
    GetOceanServices().textureCreator = &textureCreator;
    std::srand(5);
  }
  void TearDown() override {
    if (scene) scene->Destroy();  // deletes the scene
    scene = nullptr;
    for (C3DResource*& set : g_effectSets) {
      C3DResource::Release(set);
      set = nullptr;
    }
    device.SetCamera(nullptr);
    CLensFlare::SetDefaultResourceGetter(nullptr);
    CStormParticle::SetDefaultResourceGetter(nullptr);
    SetSkyWorld(nullptr);
    SetSkyDataFolder("");
    GetOceanServices() = savedServices;
    g_weatherState = weather;
    GetRenderSettings().GetEffective() = saved;
    CSeaSceneCamera::ResetSharedView();
    modeltest::ModelDeviceTest::TearDown();
    win32::SetResourceModule(savedModule);
    if (library != nullptr) FreeLibrary(library);
  }
  static SRenderSettings& Effective() { return GetRenderSettings().GetEffective(); }

  // The device, the effect texture sets and a scene with its effect
  // managers (the main scene's part of the creation).
  bool Open() {
    if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) return false;
    Effective().particles = 1000;  // the effect managers' draw limit
    textureCreator.SetDevice(&device);
    for (int i = 0; i < datagen::kEffectTextureSetCount; ++i)
      g_effectSets[i] = MakeTexture(datagen::EffectTextureSet(i));
    scene = new CSeaScene;
    EXPECT_TRUE(scene->CMainScene::Create(&device, nullptr, 0));
    return true;
  }

  coretest::TempDir folder;
  VoyageWorld world;
  SRenderSettings saved;
  WeatherState weather;
  SOceanServices savedServices;
  HMODULE savedModule = nullptr;
  HMODULE library = nullptr;
  CSeaScene* scene = nullptr;
};

TEST_F(SeaWeatherDevice, TheWeatherObjectsTheirElementsAndTheirFailureTexts) {
  if (!Open()) QSB_MISSING("no headless GL");
  Effective().lens = 1;
  Effective().oceanWave = 3;
  ASSERT_TRUE(scene->CreateClouds(&device));
  ASSERT_NE(scene->GetClouds(), nullptr);
  EXPECT_NE(scene->GetClouds()->GetPlaneRenderer(), nullptr);
  EXPECT_NE(scene->GetClouds()->GetPieceRenderer(), nullptr);
  ASSERT_TRUE(scene->CreateFallParticles(&device));
  ASSERT_NE(scene->GetFallParticles(), nullptr);
  EXPECT_NE(scene->GetFallParticles()->GetSplash(), nullptr) << "\"ocean_wave\" 3: with the splash";
  ASSERT_TRUE(scene->CreateLensFlare(&device));
  scene->CreateStormParticles(&device);
  ASSERT_NE(scene->GetStormParticles(), nullptr);
  EXPECT_GE(scene->GetStormParticles()->GetTextureHandle(), 0);
  EXPECT_EQ(scene->GetStormParticles()->GetCount(), 300);
  EXPECT_EQ(scene->GetStormParticles()->GetRadius(), 200000.0f);
  EXPECT_STREQ(scene->GetLastFailure(), "");

  // The twelve elements by their place on the axis (equal places in the
  // order added); without a sky the sun's colour is white.
  const struct {
    DWORD kind;
    float position, size, alpha, r, g, b;
  } elements[] = {{4, -0.36f, 1.5f, 0.03f, 1, 1, 1},      {1, -0.18f, 0.7f, 0.05f, 1, 1, 0.1f},
                  {5, 0.0f, 1.6f, 0.5f, 0.5f, 0, 0},      {2, 0.1f, 0.2f, 0.5f, 1, 1, 1},
                  {2, 0.21f, 0.8f, 0.19f, 0.1f, 0.6f, 1}, {4, 0.21f, 1.2f, 0.07f, 1, 0.1f, 0.1f},
                  {4, 0.25f, 0.6f, 0.05f, 0.1f, 0.6f, 1}, {3, 0.37f, 0.2f, 0.7f, 1, 1, 1},
                  {3, 0.48f, 0.3f, 0.7f, 1, 1, 1},        {1, 0.56f, 1.0f, 0.1f, 1, 0.1f, 0.1f},
                  {4, 0.67f, 0.7f, 0.07f, 1, 1, 1},       {4, 0.78f, 1.5f, 0.07f, 1, 1, 1}};
  const auto& made = scene->GetLensFlare()->GetElements();
  ASSERT_EQ(made.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(made[i].kind, elements[i].kind);
    EXPECT_FLOAT_EQ(made[i].position, elements[i].position);
    EXPECT_FLOAT_EQ(made[i].size, elements[i].size);
    EXPECT_FLOAT_EQ(made[i].intensity, elements[i].alpha);
    EXPECT_FLOAT_EQ(made[i].colour[0], elements[i].r);
    EXPECT_FLOAT_EQ(made[i].colour[1], elements[i].g);
    EXPECT_FLOAT_EQ(made[i].colour[2], elements[i].b);
  }

  // "lens" 0: no flare and nothing logged; a flare without its texture is
  // logged and left out, and the creation goes on.
  Effective().lens = 0;
  EXPECT_FALSE(scene->CreateLensFlare(&device));
  EXPECT_EQ(scene->GetLensFlare(), nullptr);
  EXPECT_STREQ(scene->GetLastFailure(), "");
  Effective().lens = 1;
  CLensFlare::SetDefaultResourceGetter(&NoTexture);
  EXPECT_FALSE(scene->CreateLensFlare(&device));
  EXPECT_EQ(scene->GetLensFlare(), nullptr);
  EXPECT_STREQ(scene->GetLastFailure(), "LensFlare.Create Error");

  // The options dialog: the splash follows "ocean_wave".
  Effective().oceanWave = 2;
  scene->ApplyOceanSettings(&device);
  EXPECT_EQ(scene->GetFallParticles()->GetSplash(), nullptr);
  Effective().oceanWave = 3;
  scene->ApplyOceanSettings(&device);
  EXPECT_NE(scene->GetFallParticles()->GetSplash(), nullptr);

  // Without the sky's files the clouds and the fall particles fail the
  // creation with their texts.
  SetSkyDataFolder(folder.Path("missing") + "/");
  EXPECT_FALSE(scene->CreateClouds(&device));
  EXPECT_STREQ(scene->GetLastFailure(), "Clouds.Create Error");
  EXPECT_FALSE(scene->CreateFallParticles(&device));
  EXPECT_STREQ(scene->GetLastFailure(), "FallParticle.Create Error");

  // Gone with the scene: the next reset walk meets nothing that was freed.
  scene->Destroy();
  scene = nullptr;
  device.NotifyLostDevice();
  EXPECT_TRUE(device.NotifyResetDevice());
}

// The sea renderer's steps, run on the real scene, with the calls each one
// made on the device.
class StepLog : public ISeaRenderHost {
 public:
  StepLog(CSeaScene* scene, d3d9::RecordingDevice* recorder) : m_scene(scene), m_recorder(recorder) {}
  struct Step {
    std::string name;
    std::vector<std::string> calls;
    int queuedBefore = -1, queuedAfter = -1;
  };
  void RenderSky(CDX3DDevice* d) override {
    Run("sky", [&] { m_scene->RenderSky(d); });
  }
  void RenderTerrain(CDX3DDevice* d) override {
    Run("terrain", [&] { m_scene->RenderTerrain(d); });
  }
  void SetObjectLights(CDX3DDevice* d) override { m_scene->SetObjectLights(d); }
  void SetSunLights(CDX3DDevice* d) override { m_scene->SetSunLights(d); }
  void ApplyOceanFog(CDX3DDevice* d) override { m_scene->ApplyOceanFog(d); }
  void DrawOcean(CDX3DDevice* d) override {
    Run("ocean", [&] { m_scene->DrawOcean(d); });
  }
  void QueueSceneEffects(CEffectManager& effects) override {
    const int before = effects.GetDrawList().GetQueuedCount();
    Run("effects", [&] { m_scene->QueueSceneEffects(effects); });
    steps.back().queuedBefore = before;
    steps.back().queuedAfter = effects.GetDrawList().GetQueuedCount();
  }
  void RenderFallParticles(CDX3DDevice* d) override {
    Run("fall", [&] { m_scene->RenderFallParticles(d); });
  }
  void RenderLensFlare(CDX3DDevice* d) override {
    Run("flare", [&] { m_scene->RenderLensFlare(d); });
  }
  void RenderScreenFlash(CDX3DDevice* d) override {
    Run("flash", [&] { m_scene->RenderScreenFlash(d); });
  }
  const Step* Find(const std::string& name) const {
    for (const Step& s : steps)
      if (s.name == name) return &s;
    return nullptr;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Step& s : steps) names.push_back(s.name);
    return names;
  }
  std::vector<Step> steps;

 private:
  template <typename Fn>
  void Run(const std::string& name, Fn step) {
    const size_t before = m_recorder->Calls().size();
    step();
    const std::vector<std::string> all = m_recorder->Calls();
    steps.push_back({name, std::vector<std::string>(all.begin() + long(before), all.end())});
  }
  CSeaScene* m_scene;
  d3d9::RecordingDevice* m_recorder;
};

size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
  return size_t(std::count_if(calls.begin(), calls.end(),
                              [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

// The index of the first call starting with `prefix` (calls.size() if none).
size_t First(const std::vector<std::string>& calls, const std::string& prefix) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].compare(0, prefix.size(), prefix) == 0) return i;
  return calls.size();
}

// A frame of the sea renderer on the real scene: a clear morning with the
// flare, then the storm, also after the device was lost and reset.
TEST_F(SeaWeatherDevice, AClearMorningWithTheFlareThenAStormWithCloudsRainAndSpray) {
  if (!Open()) QSB_MISSING("no headless GL");
  d3d9::RecordingDevice* recorder = device.StartRecording();
  Effective().lens = 1;
  Effective().oceanWave = 0;
  Effective().seaFar = 0;
  SetWeather(1, WEATHER_CLEAR, 10);

  // The scene's camera, following, looking at the morning sun.
  CSeaSceneCamera* camera = scene->MakeCamera();
  ASSERT_NE(camera, nullptr);
  device.SetCamera(camera);
  camera->SetEyeTarget(D3DXVECTOR4(0, 2000, 0, 1), D3DXVECTOR4(0, 2000, -1000, 1));
  device.ApplyCamera();
  auto sky = std::make_unique<CSky>();
  ASSERT_TRUE(sky->Create(&device, &textureCreator));
  CSky* theSky = sky.get();
  scene->SetSky(std::move(sky));
  auto colors = std::make_unique<CColorManager>();
  ASSERT_TRUE(colors->Create());
  scene->SetColorManager(std::move(colors));
  ASSERT_TRUE(scene->CreateClouds(&device));
  ASSERT_TRUE(scene->CreateFallParticles(&device));
  ASSERT_TRUE(scene->CreateLensFlare(&device));
  scene->CreateStormParticles(&device);
  camera->Reset();  // the voyage has started: the camera follows
  scene->GetClouds()->Reset();
  scene->GetFallParticles()->Reset();
  theSky->UpdateWeatherFactors();
  scene->UpdateSceneObjects(0.1f);
  const D3DXVECTOR4 light = theSky->GetLightDirection();
  ASSERT_LT(light.y, 0.0f) << "the sun is up";
  const D3DXVECTOR4 eye(0, 2000, 0, 1);
  camera->SetEyeTarget(eye, D3DXVECTOR4(eye.x - 1000 * light.x, eye.y - 1000 * light.y, eye.z - 1000 * light.z, 1));
  device.ApplyCamera();

  const auto frame = [&](StepLog& log) {
    CSeaRenderer renderer(scene, &log);
    scene->Render3D(&device);
    device.SetCamera(camera);
    device.ApplyCamera();
    renderer.SetDevice(&device);
    recorder->ClearCalls();
    EXPECT_TRUE(device.BeginScene());
    renderer.Render();
    device.EndScene();
  };

  {
    SCOPED_TRACE("clear morning");
    StepLog log(scene, recorder);
    frame(log);
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"sky", "terrain", "ocean", "effects", "fall", "flare", "flash"}));
    ASSERT_TRUE(theSky->GetSun()->IsVisible());
    const auto& flare = log.Find("flare")->calls;
    // The flare's own passes end the scene; its sprites draw once it has
    // begun again.
    const size_t end = First(flare, "EndScene");
    ASSERT_LT(end, flare.size());
    size_t last = flare.size();
    for (size_t i = 0; i < flare.size(); ++i)
      if (flare[i].rfind("BeginScene", 0) == 0) last = i;
    ASSERT_LT(last, flare.size());
    EXPECT_LT(end, last);
    EXPECT_GT(Count(std::vector<std::string>(flare.begin() + long(last), flare.end()), "DrawPrimitive"), 0u);
    EXPECT_EQ(Count(log.Find("fall")->calls, "Draw"), 0u) << "no rain in fair weather";
  }

  // The storm sets in: the sky darkens, the centre's cloud plane shows, the
  // rain pours and after a quiet spell the spray rises.
  SetWeather(1, WEATHER_STORM, 20);
  theSky->UpdateWeatherFactors();
  for (int i = 0; i < 120 && scene->GetStormParticles()->GetIntensity() == 0.0f; ++i) scene->UpdateSceneObjects(0.25f);
  for (int i = 0; i < 8; ++i) scene->UpdateSceneObjects(0.25f);
  ASSERT_GT(scene->GetStormParticles()->GetIntensity(), 0.0f);
  EXPECT_TRUE(scene->GetClouds()->IsCentrePlaneShown());
  EXPECT_GT(scene->GetFallParticles()->GetRainIntensity(), 0.2f);
  EXPECT_GT(scene->GetWeatherDarkness(), 0.99f);
  // Look down the wind, level, into the rain and the spray.
  camera->SetEyeTarget(eye, D3DXVECTOR4(0, 2000, -1000, 1));
  // The same after the device was lost and reset in the storm: every
  // object makes its buffers again and draws.
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "storm after a device reset" : "storm");
    if (reset) {
      device.NotifyLostDevice();
      ASSERT_TRUE(device.NotifyResetDevice());
      scene->UpdateSceneObjects(0.25f);
    }
    StepLog log(scene, recorder);
    frame(log);
    const auto& sky = log.Find("sky")->calls;
    const size_t clear = First(sky, "Clear(0, null, 2,");
    ASSERT_LT(clear, sky.size()) << "the depth clear after the stars";
    EXPECT_GT(Count(std::vector<std::string>(sky.begin() + long(clear), sky.end()), "Draw"), 0u)
        << "the clouds over the cleared depth";
    EXPECT_GT(Count(log.Find("fall")->calls, "Draw"), 0u) << "the rain";
    const StepLog::Step* effects = log.Find("effects");
    ASSERT_NE(effects, nullptr);
    EXPECT_GT(effects->queuedAfter, effects->queuedBefore) << "the storm's spray joins the effects";
    // Weather darkness 1: the flare has no strength, draws nothing and
    // leaves the clouds' depth alone.
    EXPECT_EQ(Count(log.Find("flare")->calls, "Draw"), 0u);
    EXPECT_EQ(Count(log.Find("flare")->calls, "EndScene"), 0u);
  }
  device.SetCamera(nullptr);
}

class NoTextures : public C3DResource {};

// The surface-effect pass clears its target and draws the foam manager's
// particles over it: foam where the particles are, nothing elsewhere.
TEST_F(SeaWeatherDevice, TheFoamShowsInTheSurfacePass) {
  if (!Open()) QSB_MISSING("no headless GL");
  CEffectDataCreator creator;
  CEffectData* particles = particle_fixtures::CompileBoxParticles(creator);
  ASSERT_NE(particles, nullptr);
  NoTextures set;
  set.AddRef();  // held by the test throughout
  CCamera camera;
  camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget({0, 0, 10, 1}, {0, 0, 0, 1});
  device.SetCamera(&camera);
  device.ApplyCamera();
  CEffectManager& foam = scene->GetFoamEffectManager();
  SEffectInstance* instance = foam.CreateInstance(particles, &set, nullptr);
  ASSERT_NE(instance, nullptr);
  for (int i = 0; i < 5; ++i) foam.Update(0.02f);

  // An old frame's colour, which the pass clears away.
  device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
  ASSERT_TRUE(device.BeginScene());
  scene->RenderSurfaceEffects(&device);
  device.EndScene();
  const std::vector<DWORD> pixels = ReadPixels();
  int foamed = 0, clear = 0;
  for (DWORD p : pixels) {
    if ((p & 0xFFFFFF) == 0) ++clear;
    if ((p & 0xFF) > 0x80 && ((p >> 8) & 0xFF) > 0x80 && ((p >> 16) & 0xFF) > 0x80) ++foamed;
  }
  EXPECT_GT(foamed, 0) << "foam over the particles";
  EXPECT_GT(clear, int(pixels.size()) / 2) << "the rest cleared, the old frame gone";
  EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](DWORD p) { return (p & 0xFFFFFF) == 0x406080u; }), 0)
      << "nothing of the old frame";

  foam.DestroyEffect(instance);
  device.SetCamera(nullptr);
  C3DResource::Release(particles);
}

}  // namespace
