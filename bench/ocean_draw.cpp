// The ocean's surface draw as the voyage draws it: the simple-wave ocean
// (the default ocean) with the default settings' options (reflection,
// refraction, shoal target, surface effects, detailed sun reflection with
// its shadow) on the headless stand-in at 800 x 600, the camera a few metres
// above the water looking towards the horizon. One iteration is one frame:
// clear, the ocean's draw, present. The time counted is the process's CPU
// time (the main thread's translation, vertex processing and binning plus
// the rasteriser threads' shading), the figure that decides the frame rate
// on a software rasteriser; "pixels" is how much of the frame the ocean
// covers.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/RenderSettings.h"
#include "core/WinMemFile.h"
#include "ocean/DXOcean.h"
#include "ocean/Ocean.h"
#include "ocean/OceanFactory.h"
#include "ocean/QSOceanEnvironment.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "platform/mfc/WinApp.h"
#include "platform/win32/Kernel.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "render/QSTextureCreator.h"
#include "tools/datagen/OceanDataWriter.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr D3DCOLOR kClear = 0x00FF00FF;

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The program's environment with the demo data set's ocean texture, a fresh
// wind and the benchmark's camera.
class BenchEnvironment : public CQSOceanEnvironment {
 public:
  BenchEnvironment(CTextureCreator* creator, CCamera* camera) : m_creator(creator), m_camera(camera) {}
  CDXTexture* LoadOceanData() override {
    const datagen::Bytes bytes = datagen::BuildOceanDataTexture();
    CWinMemFile file(bytes.data(), DWORD(bytes.size()));
    return m_creator->LoadTexture(&file, TRUE);
  }
  D3DXVECTOR4 GetWindVector() override { return D3DXVECTOR4(800.0f, 0.0f, 600.0f, 0.0f); }
  CCamera* GetCamera() override { return m_camera; }

 private:
  CTextureCreator* m_creator;
  CCamera* m_camera;
};

class OceanFrame {
 public:
  ~OceanFrame() {
    if (m_ocean != nullptr) CDXOcean::Destroy(static_cast<CDXOcean*>(m_ocean), m_device.get());
    m_environment.reset();
    m_creator.reset();
    if (m_device) {
      m_device->SetCamera(nullptr);
      m_device->Close();
    }
    AfxSetResourceHandle(nullptr);
    if (m_module != nullptr) ::FreeLibrary(m_module);
    if (m_window != nullptr) DestroyWindow(m_window);
    UnregisterClassA("OceanDrawBench", nullptr);
  }

  bool Create() {
    if (!d3d9::HeadlessGlAvailable()) return false;
    WNDCLASSA wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = "OceanDrawBench";
    RegisterClassA(&wc);
    m_window = CreateWindowExA(0, "OceanDrawBench", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                               nullptr, nullptr);
    m_module = ::LoadLibraryA("QSBenchmark.dll");
    if (m_window == nullptr || m_module == nullptr) return false;
    AfxSetResourceHandle(m_module);
    m_device = std::make_unique<C3DDevice>();
    DWORD error = 0;
    if (!m_device->Create(m_window, m_window, nullptr, &error)) return false;
    // The default settings' ocean (see RenderSettings' defaults for a
    // shader-2.0 adapter).
    SRenderSettings& s = GetRenderSettings().GetEffective();
    s.reflectFormat = D3DFMT_A8R8G8B8;
    s.oceanType = 1;
    s.oceanWave = 2;
    s.oceanReflect = 2;
    s.oceanRefract = 2;
    s.oceanShoal = 2;
    s.oceanSun = 3;
    s.oceanTex = 0;
    s.partialPrecision = 1;
    m_camera.SetPerspective(0.8f, float(kWidth) / float(kHeight), 10.0f, 300000.0f);
    m_camera.SetEyeTarget(D3DXVECTOR4(0, 900, 0, 1), D3DXVECTOR4(0, 300, -8000, 1));
    m_device->SetCamera(&m_camera);
    m_device->ApplyCamera();
    m_creator = std::make_unique<CQSTextureCreator>(m_device.get());
    m_environment = std::make_unique<BenchEnvironment>(m_creator.get(), &m_camera);
    m_ocean = CreateOcean(m_device.get(), m_environment.get(), 0);
    if (m_ocean == nullptr) return false;
    m_ocean->Advance(1.0f);
    return true;
  }

  void Frame() {
    CDX3DDevice* device = m_device.get();
    device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kClear, 1.0f, 0);
    if (device->BeginScene()) {
      // The voyage's fog over the water.
      device->SetFog(D3DFOG_EXP, 0.7f * m_camera.GetFar(), m_camera.GetFar(), D3DCOLOR(0xFF8898A8));
      m_ocean->Advance(1.0f / 30.0f);
      m_ocean->Draw(device);
      device->EndScene();
    }
    device->Present();
  }

  // Pixels of the frame the ocean covers (its colours over the clear's).
  int CoveredPixels() {
    Frame();
    IDirect3DDevice9* d3d = m_device->GetD3DDevice();
    IDirect3DSurface9 *back = nullptr, *copy = nullptr;
    int covered = -1;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && SUCCEEDED(back->GetDesc(&desc)) &&
        SUCCEEDED(d3d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)) &&
        SUCCEEDED(d3d->GetRenderTargetData(back, copy))) {
      D3DLOCKED_RECT locked{};
      if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        covered = 0;
        for (UINT y = 0; y < desc.Height; ++y) {
          const auto* row = static_cast<const DWORD*>(locked.pBits) + size_t(y) * (locked.Pitch / 4);
          for (UINT x = 0; x < desc.Width; ++x) covered += (row[x] & 0xFFFFFF) != (kClear & 0xFFFFFF);
        }
        copy->UnlockRect();
      }
    }
    if (copy) copy->Release();
    if (back) back->Release();
    return covered;
  }

 private:
  HWND m_window = nullptr;
  HMODULE m_module = nullptr;
  std::unique_ptr<C3DDevice> m_device;
  std::unique_ptr<CQSTextureCreator> m_creator;
  std::unique_ptr<BenchEnvironment> m_environment;
  CCamera m_camera;
  COcean* m_ocean = nullptr;
};

void BM_OceanSurfaceDraw(benchmark::State& state) {
  OceanFrame frame;
  if (!frame.Create()) {
    state.SkipWithError("no headless GL, resource library or ocean");
    return;
  }
  const int pixels = frame.CoveredPixels();
  for (int i = 0; i < 5; ++i) frame.Frame();  // programs compiled, storage warm
  for (auto _ : state) frame.Frame();
  state.counters["pixels"] = pixels;
}
BENCHMARK(BM_OceanSurfaceDraw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
