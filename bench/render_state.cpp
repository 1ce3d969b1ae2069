// The render-state cache against direct device calls: redundant and
// changing setters, and the generated-shader key lookup of each draw in
// emulation mode. The device is the Direct3D stand-in's stand-alone
// recorder, whose journal is emptied as the loops go, so the numbers are the
// cache's own CPU cost plus the recorder's (a real driver call costs more).
#include <benchmark/benchmark.h>

#include "render/DX3DDevice.h"
#include "render/tests/ScriptedDirect3D.h"

namespace {

struct Setup {
  Setup() {
    direct3D.adapters = {rtest::CapableAdapter()};
    DWORD error = 0;
    device.Create(nullptr, nullptr, nullptr, &error);
    recorder = direct3D.LastDevice();
    if (recorder) recorder->ClearCalls();
  }
  ~Setup() { device.Close(); }
  // The device calls made so far; the journal is emptied each time.
  long TakeCalls() {
    if (!recorder) return 0;
    calls += static_cast<long>(recorder->Calls().size());
    recorder->ClearCalls();
    return calls;
  }
  rtest::ScriptedDirect3D direct3D;
  rtest::ScriptedDevice device{&direct3D};
  d3d9::RecordingDevice* recorder = nullptr;
  long calls = 0;
};

void BM_CacheRedundant(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    s.device.SetAlphaBlendEnable(TRUE);
    s.device.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    s.device.SetZWriteEnable(FALSE);
    s.device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  }
  state.counters["device calls"] = static_cast<double>(s.TakeCalls());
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
    if (s.recorder) s.recorder->ClearCalls();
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
    if (s.recorder) s.recorder->ClearCalls();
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
    if (s.recorder) s.recorder->ClearCalls();  // the recorder's own journal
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
    if (s.recorder) s.recorder->ClearCalls();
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
  for (auto _ : state) {
    s.device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    if (s.recorder) s.recorder->ClearCalls();
  }
}
BENCHMARK(BM_FixedFunctionDraw);

}  // namespace
