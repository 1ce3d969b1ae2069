// A voyage frame at sea in a thunderstorm, on the headless stand-in, split
// by the scene's objects: the clouds (their update and vertex fill), the
// rain and snow (update and fill), the storm's spray (update), the sky with
// the scene's lights (update, bodies, lights), the scene's whole update,
// and the whole frame (the preparation of Render3D and the renderer's
// frame between BeginScene and EndScene, with the stand-in's translation
// and rasterising). The engine's share of a frame is the sum of the first
// four against the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/RenderSettings.h"
#include "core/DataFiles.h"
#include "core/WinMemFile.h"
#include "ocean/QSOceanEnvironment.h"
#include "ocean/scene/SeaRenderer.h"
#include "ocean/scene/SeaScene.h"
#include "ocean/scene/SeaSceneCamera.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "render/DX3DDevice.h"
#include "render/QSTextureCreator.h"
#include "sky/CloudManager.h"
#include "sky/ColorManager.h"
#include "sky/FallParticleManager.h"
#include "sky/LensFlare.h"
#include "sky/Sky.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"
#include "sky/StormParticle.h"
#include "sky/WeatherState.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/ColorTableWriter.h"
#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/PackWriter.h"
#include "tools/datagen/SkyPackWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace {

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class VoyageWorld final : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return TRUE; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    *p = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
    return TRUE;
  }
  float GetMonthOfYear() override { return 6.0f; }
  float GetTimeOfDay() override { return 0.4f; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
};

C3DResource* g_effectSets[datagen::kEffectTextureSetCount] = {};
C3DResource* EffectSet(int kind, DWORD id) {
  if (kind != 0 || id < datagen::kEffectTextureSetBase ||
      id >= datagen::kEffectTextureSetBase + DWORD(datagen::kEffectTextureSetCount))
    return nullptr;
  C3DResource* set = g_effectSets[id - datagen::kEffectTextureSetBase];
  if (set) set->AddRef();
  return set;
}

// The device, the sky's demo files in a folder of their own and a sea
// scene with its sky, colours, clouds, rain, flare and storm, a minute into
// a thunderstorm.
class Voyage {
 public:
  ~Voyage() {
    if (scene) scene->Destroy();  // deletes the scene
    for (C3DResource*& set : g_effectSets) {
      if (set) set->Release();
      set = nullptr;
    }
    CLensFlare::SetDefaultResourceGetter(nullptr);
    CStormParticle::SetDefaultResourceGetter(nullptr);
    SetSkyWorld(nullptr);
    SetSkyDataFolder("");
    GetOceanServices().textureCreator = nullptr;
    m_creator.reset();
    if (m_device) {
      m_device->SetCamera(nullptr);
      m_device->Close();
    }
    if (m_window) DestroyWindow(m_window);
    UnregisterClassA("BenchSeaScene", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  bool Create() {
    if (!d3d9::HeadlessGlAvailable() || !WriteFiles()) return false;
    WNDCLASSA wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = "BenchSeaScene";
    RegisterClassA(&wc);
    m_window = CreateWindowExA(0, "BenchSeaScene", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                               nullptr);
    if (!m_window) return false;
    m_device = std::make_unique<C3DDevice>();
    DWORD code = 0;
    if (!m_device->Create(m_window, m_window, nullptr, &code)) return false;
    m_creator = std::make_unique<CQSTextureCreator>(m_device.get());
    for (int i = 0; i < datagen::kEffectTextureSetCount; ++i) {
      const datagen::Bytes bytes = datagen::BuildXftx(datagen::EffectTextureSet(i));
      CWinMemFile file(bytes.data(), DWORD(bytes.size()));
      g_effectSets[i] = m_creator->LoadResource(&file);
    }
    CLensFlare::SetDefaultResourceGetter(&EffectSet);
    CStormParticle::SetDefaultResourceGetter(&EffectSet);
    GetOceanServices().textureCreator = m_creator.get();
    SetSkyWorld(&m_world);
    SRenderSettings& settings = GetRenderSettings().GetEffective();
    settings.lens = 1;
    settings.oceanWave = 3;
    settings.seaFar = 0;
    SetWeather(1, WEATHER_STORM, 30);
    std::srand(7);

    scene = new CSeaScene;
    if (!scene->CMainScene::Create(m_device.get(), nullptr, 0)) return false;
    camera = scene->MakeCamera();
    if (!camera) return false;
    m_device->SetCamera(camera);
    camera->SetEyeTarget(D3DXVECTOR4(0, 2000, 14000, 1), D3DXVECTOR4(0, 600, 0, 1));
    m_device->ApplyCamera();
    auto sky = std::make_unique<CSky>();
    if (!sky->Create(m_device.get(), m_creator.get())) return false;
    scene->SetSky(std::move(sky));
    auto colors = std::make_unique<CColorManager>();
    if (!colors->Create()) return false;
    scene->SetColorManager(std::move(colors));
    if (!scene->CreateClouds(m_device.get()) || !scene->CreateFallParticles(m_device.get())) return false;
    scene->CreateLensFlare(m_device.get());
    scene->CreateStormParticles(m_device.get());
    camera->Reset();
    camera->SetEyeTarget(D3DXVECTOR4(0, 2000, 14000, 1), D3DXVECTOR4(0, 600, 0, 1));
    scene->GetClouds()->Reset();
    scene->GetFallParticles()->Reset();
    scene->GetSky()->UpdateWeatherFactors();
    // A minute of storm: the clouds closed, the rain and the spray at full.
    for (int i = 0; i < 240; ++i) scene->UpdateSceneObjects(0.25f);
    renderer = std::make_unique<CSeaRenderer>(scene, scene);
    renderer->SetDevice(m_device.get());
    return true;
  }

  // One frame: the preparation, the frame itself and the present.
  void Frame() {
    CDX3DDevice* device = m_device.get();
    scene->Render3D(device);
    device->SetCamera(camera);
    device->ApplyCamera();
    if (device->BeginScene()) {
      device->SetLight(0, &scene->GetLights().sun);
      renderer->Render();
      device->EndScene();
    }
    device->Present();
  }

  CDX3DDevice* Device() { return m_device.get(); }

  CSeaScene* scene = nullptr;
  CSeaSceneCamera* camera = nullptr;
  std::unique_ptr<CSeaRenderer> renderer;

 private:
  bool WriteFiles() {
    m_folder = std::filesystem::temp_directory_path() / "qsb-bench-sea-scene";
    std::filesystem::create_directories(m_folder / "1000");
    const struct {
      DataFileId id;
      datagen::Bytes bytes;
    } files[] = {{kDataFileColorTables, datagen::BuildColorTableFile(datagen::DemoColorTable())},
                 {kDataFileSunMoon, datagen::BuildDemoSunMoonPack()},
                 {kDataFileStars, datagen::BuildDemoStarPack()},
                 {kDataFileCloudSheets, datagen::BuildDemoCloudSheetPack()},
                 {kDataFileCloudLayer, datagen::DemoCloudLayerTexture()},
                 {kDataFileSnowFlake, datagen::DemoSnowFlakeTexture()},
                 {kDataFileRainSplash, datagen::DemoRippleTexture()}};
    std::string error;
    for (const auto& file : files) {
      std::string name = GetDataFileEntry(file.id) ? GetDataFileEntry(file.id) : "";
      std::replace(name.begin(), name.end(), '\\', '/');
      if (name.empty() || !datagen::WriteBytesToFile((m_folder / name).string(), file.bytes, error)) return false;
    }
    SetSkyDataFolder(m_folder.string() + "/");
    return true;
  }

  VoyageWorld m_world;
  std::filesystem::path m_folder;
  HWND m_window = nullptr;
  std::unique_ptr<C3DDevice> m_device;
  std::unique_ptr<CQSTextureCreator> m_creator;
};

// One voyage for all the benchmarks of the run (the stand-in's device and
// the scene's objects take seconds to make); it lives until the process
// ends.
Voyage* SharedVoyage() {
  static Voyage* voyage = [] {
    auto* made = new Voyage;
    if (!made->Create()) {
      delete made;
      return static_cast<Voyage*>(nullptr);
    }
    return made;
  }();
  return voyage;
}

constexpr float kFrame = 1.0f / 30.0f;

enum EPart { kClouds, kFallParticles, kStorm, kSkyAndLights };

void BM_SeaObject(benchmark::State& state) {
  Voyage* voyage = SharedVoyage();
  if (!voyage) {
    state.SkipWithError("no headless GL or the voyage could not be made");
    return;
  }
  CSeaScene* scene = voyage->scene;
  CDX3DDevice* device = voyage->Device();
  for (auto _ : state) {
    switch (state.range(0)) {
      case kClouds:
        scene->GetClouds()->Update(voyage->camera, kFrame, 1.0f, scene->GetSky()->GetLightDirection());
        scene->GetClouds()->Prepare(device);
        break;
      case kFallParticles:
        scene->GetFallParticles()->Update(kFrame, scene->GetClouds()->IsCentrePlaneShown());
        scene->GetFallParticles()->Prepare(device);
        break;
      case kStorm:
        scene->GetStormParticles()->Update(kFrame, scene->GetOcean());
        break;
      default:
        scene->GetSky()->Update(kFrame, CSeaScene::LatitudeForZ(4500000.0f));
        scene->GetSky()->UpdateBodies(device, scene->GetClouds()->GetOvercast());
        scene->UpdateLights();
        break;
    }
    benchmark::DoNotOptimize(scene->GetFogColor());
  }
}
BENCHMARK(BM_SeaObject)
    ->Arg(kClouds)
    ->Arg(kFallParticles)
    ->Arg(kStorm)
    ->Arg(kSkyAndLights)
    ->ArgName("object")
    ->Unit(benchmark::kMicrosecond);

// The scene's whole update of a frame (wind, colours, sky, clouds, ocean,
// beach waves, storm, rain, lightning, flash and the main scene's part).
void BM_SeaUpdateSceneObjects(benchmark::State& state) {
  Voyage* voyage = SharedVoyage();
  if (!voyage) {
    state.SkipWithError("no headless GL or the voyage could not be made");
    return;
  }
  for (auto _ : state) voyage->scene->UpdateSceneObjects(kFrame);
}
BENCHMARK(BM_SeaUpdateSceneObjects)->Unit(benchmark::kMicrosecond);

// The whole frame on the stand-in.
void BM_SeaFrame(benchmark::State& state) {
  Voyage* voyage = SharedVoyage();
  if (!voyage) {
    state.SkipWithError("no headless GL or the voyage could not be made");
    return;
  }
  for (auto _ : state) voyage->Frame();
}
BENCHMARK(BM_SeaFrame)->Unit(benchmark::kMillisecond);

}  // namespace
