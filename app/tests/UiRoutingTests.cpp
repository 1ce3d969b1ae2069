// The main frame offers every mouse and key message to the UI service first
// and passes it to the scene only when the UI did not consume it; it keeps
// its mouse capture either way, ticks the UI after the scene's update and
// selects the UI's cursor while a toolkit window is active.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseScene.h"
#include "app/MainFrame.h"
#include "app/QSOnlineApp.h"
#include "app/WindowPlacement.h"
#include "app/tests/AppTestSupport.h"
#include "platform/d3d9/AdapterProfile.h"
#include "render/DeviceRequirement.h"
#include "render/tests/ScriptedDirect3D.h"

namespace ui_routing_tests {

namespace {

std::vector<std::string> g_log;

std::string At(POINT p) {
  return std::to_string(p.x) + "," + std::to_string(p.y);
}

// A UI that logs what it is offered and consumes what the test says.
class FakeUi : public IUiService {
 public:
  void ResetState(HWND) override { g_log.push_back("ui.reset"); }
  void SetScreenSize(int w, int h) override {
    g_log.push_back("ui.size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void KeepWindowsOnScreen() override { g_log.push_back("ui.keep"); }
  void OnFrame() override { g_log.push_back("ui.frame"); }
  void DrawWindows() override {
    g_log.push_back("ui.draw");
    if (drawOn) drawOn->Clear(D3DCLEAR_TARGET, kUiMark, 1.0f, 0);
  }
  void DestroyAllWindows() override { g_log.push_back("ui.destroyAll"); }
  void OnActivateApp(BOOL active) override { g_log.push_back("ui.activateApp " + std::to_string(active)); }
  BOOL HasActiveWindow() const override { return activeWindow; }
  BOOL OnLButtonDown(UINT, POINT p) override { return Take("ldown " + At(p)); }
  BOOL OnLButtonUp(UINT, POINT p) override { return Take("lup " + At(p)); }
  BOOL OnLButtonDblClk(UINT, POINT p) override { return Take("ldbl " + At(p)); }
  BOOL OnRButtonDown(UINT, POINT p) override { return Take("rdown " + At(p)); }
  BOOL OnRButtonUp(UINT, POINT p) override { return Take("rup " + At(p)); }
  BOOL OnRButtonDblClk(UINT, POINT p) override { return Take("rdbl " + At(p)); }
  BOOL OnMouseMove(UINT, POINT p) override { return Take("move " + At(p)); }
  BOOL OnMouseWheel(UINT, short delta, POINT p) override {
    return Take("wheel " + std::to_string(delta) + " " + At(p));
  }
  BOOL OnKeyDown(UINT code, UINT, UINT) override { return Take("keydown " + std::to_string(code)); }
  BOOL OnKeyUp(UINT code, UINT, UINT) override { return Take("keyup " + std::to_string(code)); }
  BOOL OnChar(UINT code, UINT, UINT) override { return Take("char " + std::to_string(code)); }
  BOOL LoadImageFont() override { return TRUE; }
  BOOL CreateGlyphCache() override { return TRUE; }
  void FlushGlyphs() override { g_log.push_back("ui.flush"); }
  void DestroyText() override { g_log.push_back("ui.destroyText"); }
  // Pictures: counted apart from the routing log.
  void InitStillCaches(int) override { ++stillCacheInits; }
  void DestroyStillCaches() override {}
  BOOL InitSceneCache() override { return FALSE; }
  void DestroySceneCache() override {}
  BOOL AddStillSprite(CQSDrawLink*, int, DWORD, DWORD, const RECT&, int, D3DCOLOR) override { return FALSE; }
  void ResetOverlayLink() override { ++overlayResets; }
  void DrawOverlayLink() override { ++overlayDraws; }
  void DestroyOverlayLink() override {}
  void DrawDetailInfo() override { g_log.push_back("ui.detail"); }

  // The device the windows mark their drawing on (a clear in kUiMark).
  static constexpr D3DCOLOR kUiMark = 2;
  CDX3DDevice* drawOn = nullptr;
  int stillCacheInits = 0;
  int overlayResets = 0;
  int overlayDraws = 0;

  BOOL consume = FALSE;
  BOOL activeWindow = FALSE;

 private:
  BOOL Take(const std::string& what) {
    g_log.push_back("ui." + what);
    return consume;
  }
};

// A scene that logs the input it gets.
class InputScene : public CBaseScene {
  DECLARE_DYNCREATE(InputScene)
 public:
  BOOL Update(float dt) override {
    g_log.push_back("scene.update");
    return CBaseScene::Update(dt);
  }
  BOOL OnLButtonDown(UINT, int x, int y) override { return Log("ldown", x, y); }
  BOOL OnLButtonUp(UINT, int x, int y) override { return Log("lup", x, y); }
  BOOL OnLButtonDblClk(UINT, int x, int y) override { return Log("ldbl", x, y); }
  BOOL OnRButtonDown(UINT, int x, int y) override { return Log("rdown", x, y); }
  BOOL OnRButtonUp(UINT, int x, int y) override { return Log("rup", x, y); }
  BOOL OnRButtonDblClk(UINT, int x, int y) override { return Log("rdbl", x, y); }
  BOOL OnMouseMove(UINT, int x, int y) override { return Log("move", x, y); }
  BOOL OnMouseWheel(UINT, short delta, int x, int y) override { return Log("wheel " + std::to_string(delta), x, y); }
  BOOL OnKeyDown(UINT key, UINT, UINT) override { return Log("keydown " + std::to_string(key)); }
  BOOL OnKeyUp(UINT key, UINT, UINT) override { return Log("keyup " + std::to_string(key)); }
  void OnActivateApp(BOOL active) override { g_log.push_back("scene.activateApp " + std::to_string(active)); }

 private:
  BOOL Log(const std::string& what, int x, int y) {
    return Log(what + " " + std::to_string(x) + "," + std::to_string(y));
  }
  BOOL Log(const std::string& what) {
    g_log.push_back("scene." + what);
    return TRUE;
  }
};
IMPLEMENT_DYNCREATE(InputScene, CBaseScene)

// A scene that logs its cursor update and its drawing; `g_drawable` is its
// created (drawable) flag.
BOOL g_drawable = TRUE;
class DrawingScene : public CBaseScene {
  DECLARE_DYNCREATE(DrawingScene)
 public:
  void UpdateCursor() override {
    m_created = g_drawable;
    g_log.push_back("scene.cursor");
  }
  BOOL Render(CDX3DDevice*) override {
    g_log.push_back("scene.render");
    return TRUE;
  }
};
IMPLEMENT_DYNCREATE(DrawingScene, CBaseScene)

// A scene that marks its drawing on the device (a clear in colour 1) and
// leaves culling, depth writes and the first sampler's addressing changed;
// its own clear is a bright haze (colour 4), as a land scene's without its
// sky. With `g_warningShowing` its warning window is up.
BOOL g_warningShowing = FALSE;
class MarkingScene : public CBaseScene {
  DECLARE_DYNCREATE(MarkingScene)
 public:
  void UpdateCursor() override {
    m_created = g_drawable;
    m_state = g_warningShowing ? kWarningShowing : kIdle;
  }
  void Clear(CDX3DDevice* device) override {
    if (device) device->Clear(D3DCLEAR_TARGET, 4, 1.0f, 0);
  }
  BOOL Render(CDX3DDevice* device) override {
    device->Clear(D3DCLEAR_TARGET, 1, 1.0f, 0);
    device->SetCullMode(D3DCULL_CW);
    device->SetZWriteEnable(FALSE);
    device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    return TRUE;
  }
};
IMPLEMENT_DYNCREATE(MarkingScene, CBaseScene)

class MarkingFade : public apptest::FakeFade {
 public:
  void Render() override {
    if (drawOn) drawOn->Clear(D3DCLEAR_TARGET, 3, 1.0f, 0);
  }
  CDX3DDevice* drawOn = nullptr;
};

// The application's device is made on this scripted Direct3D while the
// wrapper is installed.
// A tour scene that counts the aspect corrections it is told to take.
int g_aspects = 0;
class AspectScene : public CBaseScene, public IMainScene {
  DECLARE_DYNCREATE(AspectScene)
 public:
  void RequestReturnToStart() override {}
  UINT GetDragFlags() const override { return 0; }
  void ClearDragFlags() override {}
  CSceneCamera* GetSceneCamera() override { return nullptr; }
  void ApplyAspectCorrection() override { ++g_aspects; }
  BOOL ApplyDetailSettings(CDX3DDevice*) override { return 1; }
  BOOL ApplyOceanSettings(CDX3DDevice*) override { return 1; }
};
IMPLEMENT_DYNCREATE(AspectScene, CBaseScene)

rtest::ScriptedDirect3D* g_scripted = nullptr;
IDirect3D9* UseScripted(IDirect3D9* made) {
  made->Release();
  g_scripted->AddRef();
  return g_scripted;
}

class DrawingFade : public apptest::FakeFade {
 public:
  void Render() override { g_log.push_back("fade.render"); }
};

// The frame's handlers, callable directly.
class RoutingFrame : public CMainFrame {
 public:
  using CMainFrame::OnActivateApp;
  using CMainFrame::OnChar;
  using CMainFrame::OnKeyDown;
  using CMainFrame::OnKeyUp;
  using CMainFrame::OnLButtonDblClk;
  using CMainFrame::OnLButtonDown;
  using CMainFrame::OnLButtonUp;
  using CMainFrame::OnMouseMove;
  using CMainFrame::OnMouseWheel;
  using CMainFrame::OnRButtonDblClk;
  using CMainFrame::OnRButtonDown;
  using CMainFrame::OnRButtonUp;
};

class UiRoutingTest : public ::testing::Test {
 protected:
  UiRoutingTest() {
    g_log.clear();
    services.ui = &ui;
    installed = std::make_unique<apptest::ScopedServices>(services);
    // A borderless window at (100, 50): its client origin on the desktop.
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcA;
    className = apptest::UniqueName("QSB routing");
    wc.lpszClassName = className.c_str();
    ::RegisterClassExA(&wc);
    frame.m_hWnd =
        ::CreateWindowExA(0, className.c_str(), "", WS_POPUP, 100, 50, 200, 100, nullptr, nullptr, nullptr, nullptr);
    frame.SetScene(RUNTIME_CLASS(InputScene), 0, 1);
    g_log.clear();
  }
  ~UiRoutingTest() override {
    ::DestroyWindow(frame.m_hWnd);
    frame.m_hWnd = nullptr;
  }

  FakeUi ui;
  SFrameServices services;
  std::unique_ptr<apptest::ScopedServices> installed;
  std::string className;
  CQSOnlineApp app;
  RoutingFrame frame;
};

}  // namespace

TEST_F(UiRoutingTest, InputGoesToTheUiFirstAndToTheSceneWhenNotConsumed) {
  struct Case {
    const char* name;
    std::function<void(RoutingFrame&)> send;
    const char* uiLine;
    const char* sceneLine;  // "" when the scene never gets it
  } cases[] = {
      {"left press", [](RoutingFrame& f) { f.OnLButtonDown(MK_LBUTTON, CPoint(5, 6)); }, "ui.ldown 5,6",
       "scene.ldown 5,6"},
      {"left release", [](RoutingFrame& f) { f.OnLButtonUp(0, CPoint(5, 6)); }, "ui.lup 5,6", "scene.lup 5,6"},
      {"left double click", [](RoutingFrame& f) { f.OnLButtonDblClk(0, CPoint(5, 6)); }, "ui.ldbl 5,6",
       "scene.ldbl 5,6"},
      {"right press", [](RoutingFrame& f) { f.OnRButtonDown(MK_RBUTTON, CPoint(7, 8)); }, "ui.rdown 7,8",
       "scene.rdown 7,8"},
      {"right release", [](RoutingFrame& f) { f.OnRButtonUp(0, CPoint(7, 8)); }, "ui.rup 7,8", "scene.rup 7,8"},
      {"right double click", [](RoutingFrame& f) { f.OnRButtonDblClk(0, CPoint(7, 8)); }, "ui.rdbl 7,8",
       "scene.rdbl 7,8"},
      {"move", [](RoutingFrame& f) { f.OnMouseMove(0, CPoint(9, 9)); }, "ui.move 9,9", "scene.move 9,9"},
      {"wheel: the UI gets client coordinates", [](RoutingFrame& f) { f.OnMouseWheel(0, 120, CPoint(130, 70)); },
       "ui.wheel 120 30,20", "scene.wheel 120 130,70"},
      {"key down", [](RoutingFrame& f) { f.OnKeyDown('A', 1, 0); }, "ui.keydown 65", "scene.keydown 65"},
      {"key up", [](RoutingFrame& f) { f.OnKeyUp('A', 1, 0xC000); }, "ui.keyup 65", "scene.keyup 65"},
      {"character: never the scene's", [](RoutingFrame& f) { f.OnChar('a', 1, 0); }, "ui.char 97", ""},
  };
  for (BOOL consume : {FALSE, TRUE}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (consume ? ", consumed" : ", not consumed"));
      ui.consume = consume;
      g_log.clear();
      k.send(frame);
      std::vector<std::string> expected{k.uiLine};
      if (!consume && *k.sceneLine) expected.push_back(k.sceneLine);
      EXPECT_EQ(g_log, expected);
    }
  }
}

TEST_F(UiRoutingTest, CaptureFlagsDoNotDependOnTheUi) {
  for (BOOL consume : {FALSE, TRUE}) {
    ui.consume = consume;
    frame.OnLButtonDown(MK_LBUTTON, CPoint(1, 1));
    frame.OnRButtonDown(MK_RBUTTON, CPoint(1, 1));
    EXPECT_EQ(frame.GetCaptureFlags(), 3u);
    frame.OnLButtonUp(0, CPoint(1, 1));
    EXPECT_EQ(frame.GetCaptureFlags(), 2u);
    frame.OnRButtonUp(0, CPoint(1, 1));
    EXPECT_EQ(frame.GetCaptureFlags(), 0u);
  }
}

TEST_F(UiRoutingTest, TheUiTicksAfterTheSceneAndHearsActivation) {
  frame.UpdateFrame(0.01f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"scene.update", "ui.frame"}));
  g_log.clear();
  frame.OnActivateApp(TRUE, 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"scene.activateApp 1", "ui.activateApp 1"}));
}

// Losing the activation in full screen minimises the frame (the display
// goes back to the desktop); in a window it stays. Either way the
// application, the scene and the UI hear of it, in this order.
TEST_F(UiRoutingTest, DeactivationMinimisesOnlyAFullScreenFrame) {
  ::ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
  for (BOOL fullScreen : {FALSE, TRUE}) {
    SCOPED_TRACE(fullScreen ? "full screen" : "windowed");
    SetMainWindowPlacement(fullScreen, 200, 100);
    ::ShowWindow(frame.m_hWnd, SW_RESTORE);
    g_log.clear();
    frame.OnActivateApp(TRUE, 0);
    EXPECT_TRUE(app.IsActive());
    EXPECT_FALSE(::IsIconic(frame.m_hWnd));
    frame.OnActivateApp(FALSE, 0);
    EXPECT_FALSE(app.IsActive());
    EXPECT_EQ(::IsIconic(frame.m_hWnd) != 0, fullScreen != 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"scene.activateApp 1", "ui.activateApp 1", "scene.activateApp 0",
                                               "ui.activateApp 0"}));
  }
  SetMainWindowPlacement(FALSE, 800, 600);
}

// A frame draws the scene and then the UI's windows only while the scene
// is drawable, and the screen fade over them in every case.
TEST_F(UiRoutingTest, TheFrameDrawsTheSceneThenTheUiThenTheFade) {
  DrawingFade fade;
  SFrameServices withFade = services;
  withFade.fade = &fade;
  apptest::ScopedServices installedFade(withFade);
  ASSERT_TRUE(frame.SetScene(RUNTIME_CLASS(DrawingScene), 0, 1));
  for (BOOL drawable : {TRUE, FALSE}) {
    SCOPED_TRACE(drawable ? "drawable" : "not drawable yet");
    g_drawable = drawable;
    g_log.clear();
    frame.RenderFrame();
    const std::vector<std::string> expected =
        drawable ? std::vector<std::string>{"scene.cursor", "scene.render", "ui.draw", "ui.detail", "fade.render"}
                 : std::vector<std::string>{"scene.cursor", "fade.render"};
    EXPECT_EQ(g_log, expected);
  }
  g_drawable = TRUE;
}

TEST_F(UiRoutingTest, CursorZeroWhileAToolkitWindowIsActive) {
  EXPECT_EQ(FrameCursorIndex(), 1);
  ui.activeWindow = TRUE;
  EXPECT_EQ(FrameCursorIndex(), 0);
  SFrameServices none;
  apptest::ScopedServices without(none);
  EXPECT_EQ(FrameCursorIndex(), 1);
}

// One frame on the recording device: the scene, the UI's windows and the
// fade draw in this order, then the frame puts the default texture-stage
// and render states back, so the next frame starts from them whatever
// the scene left; a scene not drawable yet draws nothing but the fade; one
// that could not be made shows its warning window on black, never on its
// own clear.
TEST_F(UiRoutingTest, TheFrameDrawsInOrderOnTheDeviceAndEndsOnTheDefaultStates) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  g_scripted = &direct3D;
  d3d9::SetDirect3DWrapper(&UseScripted);
  C3DDevice& device = app.GetDevice();
  DWORD error = 0;
  const BOOL created = device.Create(nullptr, nullptr, nullptr, &error);
  d3d9::SetDirect3DWrapper(nullptr);
  ASSERT_TRUE(created) << std::hex << error;
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();
  ASSERT_NE(recorder, nullptr);
  MarkingFade fade;
  fade.drawOn = &device;
  ui.drawOn = &device;
  SFrameServices withFade = services;
  withFade.fade = &fade;
  apptest::ScopedServices installedFade(withFade);
  ASSERT_TRUE(frame.SetScene(RUNTIME_CLASS(MarkingScene), 0, 1));
  device.SetDefaultRenderStates();

  auto mark = [](int colour) { return "Clear(0, null, 1, " + std::to_string(colour) + ", 1, 0)"; };
  const std::string black = "Clear(0, null, 7, 0, 1, 0)";
  const std::string cullBack =
      "SetRenderState(" + std::to_string(D3DRS_CULLMODE) + ", " + std::to_string(D3DCULL_NONE) + ")";
  const std::string depthWrites = "SetRenderState(" + std::to_string(D3DRS_ZWRITEENABLE) + ", 1)";
  const std::string wrapBack =
      "SetSamplerState(0, " + std::to_string(D3DSAMP_ADDRESSU) + ", " + std::to_string(D3DTADDRESS_WRAP) + ")";
  struct Case {
    const char* what;
    BOOL drawable;
    BOOL warningShowing;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"drawable", TRUE, FALSE, {mark(1), mark(FakeUi::kUiMark), mark(3), wrapBack, depthWrites, cullBack}},
      {"not drawable yet", FALSE, FALSE, {mark(3)}},
      {"not made, its warning up", FALSE, TRUE, {black, mark(FakeUi::kUiMark), mark(3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_drawable = c.drawable;
    g_warningShowing = c.warningShowing;
    recorder->ClearCalls();
    frame.RenderFrame();
    std::vector<std::string> seen;
    for (const std::string& call : recorder->Calls()) {
      for (const std::string& wanted :
           {mark(1), mark(FakeUi::kUiMark), mark(3), mark(4), black, cullBack, depthWrites, wrapBack})
        if (call == wanted) seen.push_back(call);
    }
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(device.GetStateBlock().cullMode, DWORD(D3DCULL_NONE));
  }
  g_drawable = TRUE;
  g_warningShowing = FALSE;
  ui.drawOn = nullptr;
  frame.SetScene(RUNTIME_CLASS(InputScene), 0, 1);
  device.Close();
  g_scripted = nullptr;
}

// Laying the frame out for the device's back buffer (after a resize or a
// reset) gives a tour scene the aspect correction of the new size; other
// scenes have none to take.
TEST_F(UiRoutingTest, RelayoutGivesATourSceneTheNewAspectCorrection) {
  // Relayout records the back buffer's mode and size as the program's.
  const CAppDX3DDeviceRequirement savedRequirement = GetDeviceRequirement();
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  g_scripted = &direct3D;
  d3d9::SetDirect3DWrapper(&UseScripted);
  C3DDevice& device = app.GetDevice();
  DWORD error = 0;
  // Windowed on the frame's window: the back buffer takes its client size.
  const BOOL created = device.Create(frame.m_hWnd, frame.m_hWnd, nullptr, &error);
  d3d9::SetDirect3DWrapper(nullptr);
  ASSERT_TRUE(created) << std::hex << error;
  for (bool tour : {true, false}) {
    SCOPED_TRACE(tour ? "tour scene" : "other scene");
    ASSERT_TRUE(frame.SetScene(tour ? RUNTIME_CLASS(AspectScene) : RUNTIME_CLASS(InputScene), 0, 1));
    g_aspects = 0;
    g_log.clear();
    frame.Relayout();
    EXPECT_EQ(g_aspects, tour ? 1 : 0);
    const D3DSURFACE_DESC& back = device.GetBackBufferDesc();
    EXPECT_EQ(back.Width, 200u);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(),
                         "ui.size " + std::to_string(back.Width) + "x" + std::to_string(back.Height)),
              1);
  }
  frame.SetScene(RUNTIME_CLASS(InputScene), 0, 1);
  device.Close();
  g_scripted = nullptr;
  GetDeviceRequirement() = savedRequirement;
  SetMainWindowPlacement(0, 800, 600);
}

}  // namespace ui_routing_tests
