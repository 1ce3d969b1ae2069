// The render-state cache against direct device calls: redundant and
// changing setters, and the generated-shader key lookup of each draw in
// emulation mode. The device is a counting test double, so the numbers are
// the cache's own CPU cost (a real driver call costs far more).
#include <benchmark/benchmark.h>

#include "render/DX3DDevice.h"
#include "render/tests/RecordingDevice.h"

namespace {

// A device that only counts the calls the benchmarks make.
class CountingDevice : public rtest::RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return ++count, D3D_OK; }
  HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return ++count, D3D_OK; }
  HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return ++count, D3D_OK; }
  HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return ++count, D3D_OK; }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override { return vertexShader = shader, ++count, D3D_OK; }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return ++count, D3D_OK; }
  HRESULT SetFVF(DWORD) override { return ++count, D3D_OK; }
  long count = 0;
};

class CountingDirect3D : public rtest::ScriptedDirect3D {
 public:
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device) override {
    D3DCAPS9 caps{};
    GetDeviceCaps(adapter, type, &caps);
    counting = std::make_unique<CountingDevice>(caps, parameters);
    *device = counting.get();
    return D3D_OK;
  }
  std::unique_ptr<CountingDevice> counting;
};

class BenchDevice : public C3DDevice {
 public:
  explicit BenchDevice(CountingDirect3D* direct3D) : m_direct3D3(direct3D) {}

 protected:
  IDirect3D9* CreateDirect3D() override {
    m_direct3D3->AddRef();
    return m_direct3D3;
  }

 private:
  CountingDirect3D* m_direct3D3;
};

struct Setup {
  Setup() {
    direct3D.adapters = {rtest::CapableAdapter()};
    DWORD error = 0;
    device.Create(nullptr, nullptr, nullptr, &error);
  }
  ~Setup() { device.Close(); }
  CountingDirect3D direct3D;
  BenchDevice device{&direct3D};
};

void BM_CacheRedundant(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    s.device.SetAlphaBlendEnable(TRUE);
    s.device.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    s.device.SetZWriteEnable(FALSE);
    s.device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  }
  state.counters["device calls"] = static_cast<double>(s.direct3D.counting->count);
}
BENCHMARK(BM_CacheRedundant);

void BM_CacheChanging(benchmark::State& state) {
  Setup s;
  BOOL on = TRUE;
  for (auto _ : state) {
    s.device.SetAlphaBlendEnable(on);
    s.device.SetBlendFunc(on ? D3DBLEND_SRCALPHA : D3DBLEND_ONE, on ? D3DBLEND_INVSRCALPHA : D3DBLEND_ZERO);
    s.device.SetZWriteEnable(!on);
    s.device.SetTextureStageState(0, D3DTSS_COLOROP, on ? D3DTOP_MODULATE : D3DTOP_ADD);
    on = !on;
  }
}
BENCHMARK(BM_CacheChanging);

void BM_DirectDeviceCalls(benchmark::State& state) {
  Setup s;
  IDirect3DDevice9* d = s.device.GetD3DDevice();
  for (auto _ : state) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  }
}
BENCHMARK(BM_DirectDeviceCalls);

// One draw in emulation mode with an unchanged key: constants, memo lookup,
// the stage blocks around the draw and the resynchronisation after it.
void BM_EmulatedDrawSameKey(benchmark::State& state) {
  Setup s;
  s.device.SetVertexShaderManager(&s.device.GetVertexShaderEmulation());
  s.device.SetVertexFormat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  s.device.SetTextureStageCount(1);
  s.device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);  // assembles the shader once
  for (auto _ : state) {
    s.device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    s.direct3D.counting->calls.clear();  // the double's own journal
  }
}
BENCHMARK(BM_EmulatedDrawSameKey);

// Alternating between two cached keys: every draw goes to the maps.
void BM_EmulatedDrawTwoKeys(benchmark::State& state) {
  Setup s;
  s.device.SetVertexShaderManager(&s.device.GetVertexShaderEmulation());
  s.device.SetTextureStageCount(1);
  for (DWORD fvf : {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DFVF_XYZ | D3DFVF_DIFFUSE}) {
    s.device.SetVertexFormat(fvf);
    s.device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);  // assembles both shaders once
  }
  bool lit = false;
  for (auto _ : state) {
    s.direct3D.counting->calls.clear();
    s.device.SetVertexFormat(lit ? (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1) : (D3DFVF_XYZ | D3DFVF_DIFFUSE));
    s.device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    lit = !lit;
  }
}
BENCHMARK(BM_EmulatedDrawTwoKeys);

// The fixed-function draw for comparison.
void BM_FixedFunctionDraw(benchmark::State& state) {
  Setup s;
  s.device.SetVertexFormat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  for (auto _ : state) s.device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
}
BENCHMARK(BM_FixedFunctionDraw);

}  // namespace
