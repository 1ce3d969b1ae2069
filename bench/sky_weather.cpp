// The per-frame cost of rain (5,000 slots) and snow (4,000 slots) at full
// intensity: one simulation step (drift, wrap, spawning) plus the fill of
// the dynamic vertex buffer (fade, clip test, streaks or stretched quads)
// on the headless stand-in device, camera in the middle of the box.
//  - BM_RainFrame, BM_SnowFrame: Update + Prepare, microseconds a frame.
//  - BM_PlainMove: the memory-bound floor measured in the same run: a plain
//    loop that moves the same particle array by the frame's displacement.
// Counters: us_per_frame; the plain loop's ratio shows what the simulation
// and the fill cost beyond touching the memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/d3d9/GlContext.h"
#include "platform/win32/Win32.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "sky/FallParticle.h"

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
    const auto start = std::chrono::steady_clock::now();
    set.Update(kStep, centre, kWind, kWindSpeed, 1.0f);
    set.Prepare(d.device.get());
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    ++frames;
    benchmark::DoNotOptimize(set.GetDrawCount());
  }
  state.counters["us_per_frame"] = frames ? total / double(frames) : 0.0;
  state.counters["drawn"] = double(set.GetDrawCount());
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

}  // namespace
