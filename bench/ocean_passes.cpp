// The flat ocean's pass chain: BuildPasses runs at every device reset and
// every change of the ocean settings. Measured on the Direct3D stand-in
// (headless), for the pixel-shader 2.0 pass (shader assembly and HLSL
// compilation included) and for the fixed-function chain.
#include <benchmark/benchmark.h>

#include "ocean/DXFlatOcean.h"
#include "ocean/OceanEnvironment.h"
#include "ocean/OceanFactory.h"
#include "ocean/QSOceanEnvironment.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "platform/mfc/WinApp.h"
#include "platform/win32/Kernel.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"

namespace {

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The default environment with every ocean option on and a data texture of
// its own (no data set is needed).
class BenchEnvironment : public CQSOceanEnvironment {
 public:
  explicit BenchEnvironment(DWORD pixelShader) : m_pixelShader(pixelShader) {}
  CDXTexture* LoadOceanData() override { return new CDXTexture(1); }
  BOOL IsReflectionEnabled() override { return 1; }
  BOOL IsRefractionEnabled() override { return 1; }
  BOOL IsSunReflectionEnabled() override { return 1; }
  BOOL SupportsPixelShader(CDX3DDevice*, DWORD major, DWORD minor) override {
    return m_pixelShader >= D3DPS_VERSION(major, minor);
  }

 private:
  DWORD m_pixelShader;
};

void RunBuildPasses(benchmark::State& state, DWORD pixelShader) {
  if (!d3d9::HeadlessGlAvailable()) {
    state.SkipWithError("no headless OpenGL");
    return;
  }
  d3d9::AdapterProfile profile = d3d9::MakeAdapterProfile("default");
  profile.caps.PixelShaderVersion = pixelShader;
  d3d9::ScopedAdapterProfiles adapters({profile});
  WNDCLASSA wc{};
  wc.lpfnWndProc = BenchWindowProc;
  wc.lpszClassName = "OceanPassesBench";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "OceanPassesBench", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                                nullptr, nullptr);
  HMODULE module = ::LoadLibraryA("QSBenchmark.dll");
  if (module != nullptr) AfxSetResourceHandle(module);
  {
    C3DDevice device;
    DWORD error = 0;
    BenchEnvironment environment(pixelShader);
    CDXFlatOcean* ocean = nullptr;
    if (window != nullptr && module != nullptr && device.Create(window, window, nullptr, &error))
      ocean = CreateFlatOcean(&device, &environment, 50000.0f);
    if (ocean == nullptr) {
      state.SkipWithError("no device, resource library or ocean");
    } else {
      for (auto _ : state) benchmark::DoNotOptimize(ocean->BuildPasses(&device));
      state.counters["passes"] = static_cast<double>(ocean->GetPasses().size());
      CDXOcean::Destroy(ocean, &device);
    }
    device.Close();
  }
  AfxSetResourceHandle(nullptr);
  if (module != nullptr) ::FreeLibrary(module);
  if (window != nullptr) DestroyWindow(window);
  UnregisterClassA("OceanPassesBench", nullptr);
}

void BM_BuildPassesShader20(benchmark::State& state) {
  RunBuildPasses(state, D3DPS_VERSION(2, 0));
}
BENCHMARK(BM_BuildPassesShader20)->Unit(benchmark::kMillisecond);

void BM_BuildPassesFixedFunction(benchmark::State& state) {
  RunBuildPasses(state, 0);
}
BENCHMARK(BM_BuildPassesFixedFunction)->Unit(benchmark::kMillisecond);

}  // namespace
