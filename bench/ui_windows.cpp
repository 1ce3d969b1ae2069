// The game windows' CPU cost per frame: the window manager's tick and its
// draw pass with the start window, a message window and 50 captioned
// buttons, on the stand-in device behind the recording device, against
// replaying the device calls that one such frame records (the device's own
// share of the frame).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/FormatMessageMap.h"
#include "render/tests/StandInDevice.h"
#include "tools/datagen/ImageFontWriter.h"
#include "tools/datagen/MessageTableWriter.h"
#include "ui/DxWindowManager.h"
#include "ui/FontCache.h"
#include "ui/MessageWindow.h"
#include "ui/QSBaseWindow.h"
#include "ui/StartupWindow.h"
#include "ui/TextRasterizer.h"

namespace {

// One recorded call with integer arguments; calls with pointer or struct
// arguments are not replayed (their last values stay bound).
struct Replayed {
  enum Kind { kRenderState, kStageState, kSamplerState, kFvf, kDraw } kind;
  int a = 0, b = 0, c = 0;
};

bool Parse(const std::string& call, Replayed& out) {
  int a = 0, b = 0, c = 0;
  if (std::sscanf(call.c_str(), "SetRenderState(%d, %d)", &a, &b) == 2) {
    out = {Replayed::kRenderState, a, b, 0};
  } else if (std::sscanf(call.c_str(), "SetTextureStageState(%d, %d, %d)", &a, &b, &c) == 3) {
    out = {Replayed::kStageState, a, b, c};
  } else if (std::sscanf(call.c_str(), "SetSamplerState(%d, %d, %d)", &a, &b, &c) == 3) {
    out = {Replayed::kSamplerState, a, b, c};
  } else if (std::sscanf(call.c_str(), "SetFVF(%d)", &a) == 1) {
    out = {Replayed::kFvf, a, 0, 0};
  } else if (std::sscanf(call.c_str(), "DrawPrimitive(%d, %d, %d)", &a, &b, &c) == 3) {
    out = {Replayed::kDraw, a, b, c};
  } else {
    return false;
  }
  return true;
}

// The stand-in device on an 800 x 600 window, the demo font and messages,
// and the windows of a busy start screen.
struct WindowBench {
  HWND window = nullptr;
  rtest::RecordingDirect3D* direct3D = nullptr;
  std::unique_ptr<rtest::StandInDevice> device;
  d3d9::RecordingDevice* recorder = nullptr;
  CFormatMessageMap messages;
  CStartSelectWindow start;
  CMessageWindow message;
  CQSBaseWindow panel;
  std::vector<std::unique_ptr<CQSButton>> buttons;
  bool ready = false;

  WindowBench() {
    if (!d3d9::HeadlessGlAvailable()) return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = rtest::StandInWindowProc;
    wc.lpszClassName = "BenchWindows";
    ::RegisterClassA(&wc);
    window = ::CreateWindowExA(0, "BenchWindows", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                               nullptr);
    d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
    direct3D = new rtest::RecordingDirect3D(Direct3DCreate9(D3D_SDK_VERSION));
    device = std::make_unique<rtest::StandInDevice>(direct3D);
    DWORD error = 0;
    if (window == nullptr || !device->Create(window, window, nullptr, &error)) return;
    recorder = direct3D->last;
    SetRenderDevice(device.get());
    std::vector<datagen::ImageFontGlyph> glyphs;
    std::string why;
    datagen::RasteriseGlyphs(datagen::DemoImageFontCharacters(), datagen::DemoFontPath(), glyphs, why);
    const datagen::Bytes font = datagen::BuildImageFontData(glyphs);
    CTextRasterizer::GetInstance()->LoadImageFontData(font.data(), DWORD(font.size()));
    GetFontCache()->Create();
    const datagen::Bytes table = datagen::BuildMessageTableContent(datagen::DemoMessages());
    messages.LoadFromMemory(table.data(), DWORD(table.size()));
    CFormatMessageMap::SetApplicationMap(&messages);
    CDxWindowManager* manager = CDxWindowManager::GetInstance();
    manager->ResetState();
    manager->SetScreenSize(800, 600);
    start.Create(RECT{104, 108, 696, 492});
    start.Show();
    message.Create(7, nullptr, u"The tour was interrupted. Press any button to return to the title screen.");
    message.ShowWindow(DXSW_SHOW);
    panel.Create(RECT{0, 0, 800, 220}, DXWK_TOPLEVEL, 0, 0, nullptr);
    panel.ShowWindow(DXSW_SHOW);
    for (int i = 0; i < 50; ++i) {
      auto button = std::make_unique<CQSButton>();
      const int x = (i % 10) * 80, y = (i / 10) * 40;
      const std::u16string caption = u"Cove " + std::u16string(1, char16_t(u'A' + i % 26));
      button->Create(caption.c_str(), RECT{x, y, x + 76, y + 36}, 0, 1000 + i, &panel, 0xFFFFFFFF);
      button->ShowWindow(DXSW_SHOW);
      buttons.push_back(std::move(button));
    }
    ready = recorder != nullptr;
  }
  ~WindowBench() {
    buttons.clear();
    CDxWindowManager::GetInstance()->DestroyAllWindows();
    CFormatMessageMap::SetApplicationMap(nullptr);
    GetFontCache()->Destroy();
    CTextRasterizer::GetInstance()->Destroy();
    SetRenderDevice(nullptr);
    if (device) device->Close();
    device.reset();
    delete direct3D;
    if (window) ::DestroyWindow(window);
  }
  void Frame() {
    CDxWindowManager* manager = CDxWindowManager::GetInstance();
    manager->OnFrame();
    GetFontCache()->Flush();
    manager->DrawWindows();
  }
};

WindowBench& Bench() {
  static WindowBench bench;
  return bench;
}

void BM_UiFrame(benchmark::State& state) {
  WindowBench& b = Bench();
  if (!b.ready) {
    state.SkipWithError("no headless OpenGL or stand-in device here");
    return;
  }
  b.Frame();  // glyphs cached, vertices built
  b.recorder->ClearCalls();
  for (auto _ : state) {
    b.Frame();
    state.PauseTiming();
    b.recorder->ClearCalls();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UiFrame)->Unit(benchmark::kMicrosecond);

void BM_ReplayOfTheRecordedCalls(benchmark::State& state) {
  WindowBench& b = Bench();
  if (!b.ready) {
    state.SkipWithError("no headless OpenGL or stand-in device here");
    return;
  }
  b.recorder->ClearCalls();
  b.Frame();
  std::vector<Replayed> calls;
  size_t skipped = 0;
  for (const std::string& call : b.recorder->Calls()) {
    Replayed r{};
    if (Parse(call, r))
      calls.push_back(r);
    else
      ++skipped;
  }
  IDirect3DDevice9* d = b.recorder;
  for (auto _ : state) {
    d->BeginScene();
    for (const Replayed& r : calls) {
      switch (r.kind) {
        case Replayed::kRenderState:
          d->SetRenderState(D3DRENDERSTATETYPE(r.a), DWORD(r.b));
          break;
        case Replayed::kStageState:
          d->SetTextureStageState(DWORD(r.a), D3DTEXTURESTAGESTATETYPE(r.b), DWORD(r.c));
          break;
        case Replayed::kSamplerState:
          d->SetSamplerState(DWORD(r.a), D3DSAMPLERSTATETYPE(r.b), DWORD(r.c));
          break;
        case Replayed::kFvf:
          d->SetFVF(DWORD(r.a));
          break;
        case Replayed::kDraw:
          d->DrawPrimitive(D3DPRIMITIVETYPE(r.a), UINT(r.b), UINT(r.c));
          break;
      }
    }
    d->EndScene();
    state.PauseTiming();
    b.recorder->ClearCalls();
    state.ResumeTiming();
  }
  state.counters["replayed"] = double(calls.size());
  state.counters["skipped"] = double(skipped);
}
BENCHMARK(BM_ReplayOfTheRecordedCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
