// The per-frame cost of the weather effects on the headless stand-in device.
//  - BM_RainFrame, BM_SnowFrame: rain (5,000 slots) and snow (4,000 slots)
//    at full intensity: one simulation step (drift, wrap, spawning) plus the
//    fill of the dynamic vertex buffer (fade, clip test, streaks or
//    stretched quads), camera in the middle of the box; microseconds a
//    frame.
//  - BM_PlainMove: the memory-bound floor measured in the same run: a plain
//    loop that moves the same particle array by the frame's displacement.
//  - BM_SplashFrame: the rain's ripples at full rain: Update plus Render
//    (the grid under the eye, one indexed strip per visible ripple).
//  - BM_StormQueue: 300 storm particles in full storm: Update plus the
//    sprites queued into an effect system's draw list (the draw is the
//    effects pass's).
//  - BM_LensFlareFrame: the sun's flare straight ahead: the occlusion pass,
//    the shrink and averaging passes and the element sprites, inside a scene.
// Counters: us_per_frame; the plain loop's ratio shows what the simulation
// and the fill cost beyond touching the memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/3DResource.h"
#include "core/BuiltinTables.h"
#include "core/DataBlock.h"
#include "effect/EffectSystem.h"
#include "platform/d3d9/GlContext.h"
#include "platform/win32/Win32.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/QSTextureCreator.h"
#include "sky/FallParticle.h"
#include "sky/LensFlare.h"
#include "sky/RainSplash.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"
#include "sky/StormParticle.h"
#include "sky/WeatherState.h"
#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/SkyPackWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace {

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

const float kWind[4] = {0.6f, 0.0f, 0.8f, 0.0f};
constexpr float kWindSpeed = 6.0f;
constexpr float kStep = 1.0f / 30.0f;

class Device {
 public:
  ~Device() {
    if (device) {
      device->SetCamera(nullptr);
      device->Close();
    }
    if (window) DestroyWindow(window);
    UnregisterClassA("BenchWeather", nullptr);
  }
  bool Create() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = "BenchWeather";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "BenchWeather", "", WS_POPUP | WS_VISIBLE, 0, 0, 256, 256, nullptr, nullptr, nullptr,
                             nullptr);
    if (!window) return false;
    device = std::make_unique<C3DDevice>();
    DWORD error = 0;
    if (!device->Create(window, window, nullptr, &error)) return false;
    camera.SetPerspective(1.0f, 1.0f, 10.0f, 100000.0f);
    camera.SetEyeTarget({0, 1500, 0, 1}, {0, 1400, -1000, 1});
    device->SetCamera(&camera);
    return true;
  }
  HWND window = nullptr;
  std::unique_ptr<C3DDevice> device;
  CCamera camera;
};

template <typename Set>
void RunFrames(benchmark::State& state, const SFallParticleParams& params) {
  if (!d3d9::HeadlessGlAvailable()) return state.SkipWithError("no headless OpenGL here");
  Device d;
  if (!d.Create()) return state.SkipWithError("no device");
  std::srand(1);
  Set set;
  if (!set.Create(d.device.get(), params)) return state.SkipWithError("no particle set");
  D3DXVECTOR4 centre(0, 0, 0, 1);
  set.Reset(centre, 1.0f);
  // Warm up to the steady state.
  for (int i = 0; i < 120; ++i) {
    centre.x += 30.0f;
    set.Update(kStep, centre, kWind, kWindSpeed, 1.0f);
  }
  double total = 0.0;
  long long frames = 0;
  for (auto _ : state) {
    centre.x += 30.0f;
    // The camera walks with the player, in the middle of the box.
    d.camera.SetEyeTarget({centre.x, 1500, centre.z, 1}, {centre.x, 1400, centre.z - 1000, 1});
    d.device->ApplyCamera();
    const auto start = std::chrono::steady_clock::now();
    set.Update(kStep, centre, kWind, kWindSpeed, 1.0f);
    set.Prepare(d.device.get());
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    ++frames;
    benchmark::DoNotOptimize(set.GetDrawCount());
  }
  state.counters["us_per_frame"] = frames ? total / double(frames) : 0.0;
  state.counters["drawn"] = double(set.GetDrawCount());
  state.counters["live"] = double(set.GetLiveCount());
}

void BM_RainFrame(benchmark::State& state) {
  RunFrames<CRain>(state, RainParams());
}
BENCHMARK(BM_RainFrame)->Unit(benchmark::kMicrosecond);

// Snow draws through its texture; the fill alone needs none, so the set is
// made without one here.
class CBenchSnow : public CSnow {
 public:
  BOOL Create(CDX3DDevice* device, const SFallParticleParams& params) { return CFallParticle::Create(device, params); }
};

void BM_SnowFrame(benchmark::State& state) {
  RunFrames<CBenchSnow>(state, SnowParams());
}
BENCHMARK(BM_SnowFrame)->Unit(benchmark::kMicrosecond);

// The floor: the same array moved by the frame's displacement.
void BM_PlainMove(benchmark::State& state) {
  std::vector<SFallParticle> particles(std::size_t(state.range(0)));
  std::srand(1);
  for (SFallParticle& p : particles) {
    p = {float(std::rand()), float(std::rand()), float(std::rand()), 1.0f, 1, float(std::rand()) / 32767.0f};
  }
  const float dx = kWind[0] * 2000.0f * kWindSpeed * kStep, dy = -60000.0f * kStep,
              dz = kWind[2] * 2000.0f * kWindSpeed * kStep;
  double total = 0.0;
  long long frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (SFallParticle& p : particles) {
      if (!p.alive) continue;
      p.x += dx * (1.0f + p.phase);
      p.y += dy;
      p.z += dz * (1.0f + p.phase);
    }
    benchmark::ClobberMemory();
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    ++frames;
  }
  state.counters["us_per_frame"] = frames ? total / double(frames) : 0.0;
}
BENCHMARK(BM_PlainMove)->Arg(5000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// ---- splash, storm, flare ----------------------------------------------------

// A player standing at the origin.
class BenchWorld : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return TRUE; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    *p = D3DXVECTOR4(0, 0, 0, 1);
    return TRUE;
  }
  float GetMonthOfYear() override { return 6.0f; }
  float GetTimeOfDay() override { return 0.5f; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
};

// Any resource: the storm only registers it as its texture set.
class BenchSet : public C3DResource {};
C3DResource* g_resource = nullptr;
C3DResource* GetBenchResource(int, DWORD) {
  if (g_resource) g_resource->AddRef();
  return g_resource;
}

void BM_SplashFrame(benchmark::State& state) {
  if (!d3d9::HeadlessGlAvailable()) return state.SkipWithError("no headless OpenGL here");
  Device d;
  if (!d.Create()) return state.SkipWithError("no device");
  // The ripple texture of the data set in a folder of its own.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_sky_weather_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "1000");
  {
    const datagen::Bytes ripple = datagen::DemoRippleTexture();
    std::FILE* f = std::fopen((folder / "1000" / "ef100000.bin").c_str(), "wb");
    if (f == nullptr) return state.SkipWithError("no temporary folder");
    std::fwrite(ripple.data(), 1, ripple.size(), f);
    std::fclose(f);
  }
  SetSkyDataFolder(folder.string() + "/");
  CQSTextureCreator creator(d.device.get());
  std::srand(1);
  {
    CRainSplash splash;
    const bool made = splash.Create(d.device.get(), &creator);
    SetSkyDataFolder("");
    std::filesystem::remove_all(folder);
    if (!made) return state.SkipWithError("no splash");
    splash.SetIntensity(1.0f);
    for (int i = 0; i < 60; ++i) splash.Update(kStep);
    double total = 0.0;
    long long frames = 0;
    d.device->BeginScene();
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      splash.Update(kStep);
      splash.Render(d.device.get());
      total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      ++frames;
    }
    d.device->EndScene();
    state.counters["us_per_frame"] = frames ? total / double(frames) : 0.0;
    state.counters["ripples"] = double(splash.GetRippleCount());
  }
}
BENCHMARK(BM_SplashFrame)->Unit(benchmark::kMicrosecond);

void BM_StormQueue(benchmark::State& state) {
  if (!d3d9::HeadlessGlAvailable()) return state.SkipWithError("no headless OpenGL here");
  Device d;
  if (!d.Create()) return state.SkipWithError("no device");
  BenchWorld world;
  SetSkyWorld(&world);
  const WeatherState saved = g_weatherState;
  SetWeather(1, WEATHER_STORM, 10);
  g_weatherState.windDirection[0] = 1.0f;
  g_weatherState.windDirection[2] = 0.0f;
  g_resource = new BenchSet;
  std::srand(1);
  {
    CEffectSystem system;
    CStormParticle storm;
    storm.SetResourceGetter(&GetBenchResource);
    if (system.Create(d.device.get(), 64, 4, 4) && storm.Create(d.device.get(), 200000.0f, &system, 300)) {
      // In full storm (the spray builds up over 25 s after 25 quiet ones).
      for (int i = 0; i < 600; ++i) storm.Update(0.1f, nullptr);
      double total = 0.0;
      long long frames = 0;
      for (auto _ : state) {
        system.PrepareDraw();
        const auto start = std::chrono::steady_clock::now();
        storm.Update(kStep, nullptr);
        storm.Render(d.device.get());
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ++frames;
      }
      state.counters["us_per_frame"] = frames ? total / double(frames) : 0.0;
      state.counters["queued"] = double(system.GetDrawList().GetQueuedCount());
      storm.Destroy();
    } else {
      state.SkipWithError("no storm");
    }
    system.Destroy();
  }
  g_resource->Release();
  g_resource = nullptr;
  g_weatherState = saved;
  SetSkyWorld(nullptr);
}
BENCHMARK(BM_StormQueue)->Unit(benchmark::kMicrosecond);

C3DResource* g_flareTexture = nullptr;
C3DResource* GetFlareTexture(int, DWORD) {
  if (g_flareTexture) g_flareTexture->AddRef();
  return g_flareTexture;
}

void BM_LensFlareFrame(benchmark::State& state) {
  if (!d3d9::HeadlessGlAvailable()) return state.SkipWithError("no headless OpenGL here");
  Device d;
  if (!d.Create()) return state.SkipWithError("no device");
  CDX3DDevice* device = d.device.get();
  CQSTextureCreator creator(device);
  const datagen::Bytes bytes = datagen::BuildXftx(datagen::EffectTextureSet(0));
  CDataBlock block;
  if (!block.Allocate(static_cast<DWORD>(bytes.size()))) return state.SkipWithError("no memory");
  std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(block.GetData()));
  g_flareTexture = creator.CreateResource(block);
  if (g_flareTexture == nullptr) return state.SkipWithError("no flare texture");
  {
    CLensFlare flare;
    flare.SetResourceGetter(&GetFlareTexture);
    if (flare.Create(device, 1.0f)) {
      const float white[4] = {1, 1, 1, 1};
      for (DWORD kind = 0; kind < 7; ++kind) flare.AddElement(kind, 0.15f * float(kind), 1.0f, 0.5f, white);
      // The sun ahead, a little off the centre.
      const D3DXVECTOR4& eye = d.camera.GetEye();
      const D3DXVECTOR4& target = d.camera.GetTarget();
      D3DXVECTOR3 toward(target.x - eye.x + 100.0f, target.y - eye.y + 50.0f, target.z - eye.z);
      D3DXVec3Normalize(&toward, &toward);
      const float s = 0.9f * d.camera.GetFar();
      double total = 0.0;
      long long frames = 0;
      for (auto _ : state) {
        device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        const auto start = std::chrono::steady_clock::now();
        flare.Render(device, D3DXVECTOR4(-toward.x, -toward.y, -toward.z, 0), 0.94f * s, 0.1f * s, 1.0f);
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        device->EndScene();
        ++frames;
      }
      state.counters["us_per_frame"] = frames ? total / double(frames) : 0.0;
    } else {
      state.SkipWithError("no flare targets");
    }
  }
  C3DResource::Release(g_flareTexture);
  g_flareTexture = nullptr;
}
BENCHMARK(BM_LensFlareFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
