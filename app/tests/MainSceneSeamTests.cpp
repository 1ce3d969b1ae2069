// What the frame does for a tour scene (one answering IMainScene): the
// interrupted-tour warning on full-screen deactivation and on minimise, the
// exit command, the drag flags when the UI takes a right release, the
// cursor filter, and the registration of the tour scenes' ids.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseScene.h"
#include "app/MainFrame.h"
#include "app/QSOnlineApp.h"
#include "app/StartSelectScene.h"
#include "app/WindowPlacement.h"
#include "app/tests/AppTestSupport.h"
#include "render/DxCursorManager.h"

namespace {

// A tour scene as the frame sees it.
class TourScene : public CBaseScene, public IMainScene {
  DECLARE_DYNCREATE(TourScene)
 public:
  void RequestReturnToStart() override { ++returns; }
  UINT GetDragFlags() const override { return drag; }
  void ClearDragFlags() override { drag = 0; }
  CSceneCamera* GetSceneCamera() override { return nullptr; }
  void ApplyAspectCorrection() override { ++aspects; }
  BOOL ApplyDetailSettings(CDX3DDevice*) override { return 1; }
  BOOL ApplyOceanSettings(CDX3DDevice*) override { return 1; }
  BOOL OnRButtonUp(UINT, int, int) override {
    ++sceneReleases;
    return 1;
  }
  UINT drag = 3;
  int returns = 0, aspects = 0, sceneReleases = 0;
};
IMPLEMENT_DYNCREATE(TourScene, CBaseScene)

class OtherScene : public CBaseScene {
  DECLARE_DYNCREATE(OtherScene)
};
IMPLEMENT_DYNCREATE(OtherScene, CBaseScene)

class SeamFrame : public CMainFrame {
 public:
  using CMainFrame::OnActivateApp;
  using CMainFrame::OnRButtonUp;
  using CMainFrame::OnSize;
  using CMainFrame::OnUpdateAppExit;
};

// A UI that takes right releases when told and may have an active window.
class TakingUi : public IUiService {
 public:
  void InitStillCaches(int) override {}
  void DestroyStillCaches() override {}
  BOOL InitSceneCache() override { return FALSE; }
  void DestroySceneCache() override {}
  BOOL AddStillSprite(CQSDrawLink*, int, DWORD, DWORD, const RECT&, int, D3DCOLOR) override { return FALSE; }
  void ResetOverlayLink() override {}
  void DrawOverlayLink() override {}
  void DestroyOverlayLink() override {}
  void ResetState(HWND) override {}
  void SetScreenSize(int, int) override {}
  void KeepWindowsOnScreen() override {}
  void OnFrame() override {}
  void DrawWindows() override {}
  void DestroyAllWindows() override {}
  void OnActivateApp(BOOL) override {}
  BOOL HasActiveWindow() const override { return activeWindow; }
  BOOL OnLButtonDown(UINT, POINT) override { return 0; }
  BOOL OnLButtonUp(UINT, POINT) override { return 0; }
  BOOL OnLButtonDblClk(UINT, POINT) override { return 0; }
  BOOL OnRButtonDown(UINT, POINT) override { return 0; }
  BOOL OnRButtonUp(UINT, POINT) override { return takeRelease; }
  BOOL OnRButtonDblClk(UINT, POINT) override { return 0; }
  BOOL OnMouseMove(UINT, POINT) override { return 0; }
  BOOL OnMouseWheel(UINT, short, POINT) override { return 0; }
  BOOL OnKeyDown(UINT, UINT, UINT) override { return 0; }
  BOOL OnKeyUp(UINT, UINT, UINT) override { return 0; }
  BOOL OnChar(UINT, UINT, UINT) override { return 0; }
  BOOL LoadImageFont() override { return 1; }
  BOOL CreateGlyphCache() override { return 1; }
  void FlushGlyphs() override {}
  void DestroyText() override {}
  BOOL OpenQuestion(DWORD textId, std::function<void(int)> onAnswer) override {
    questions.push_back(textId);
    answer = std::move(onAnswer);
    return TRUE;
  }
  void CloseQuestion() override {
    ++questionCloses;
    answer = nullptr;
  }
  std::vector<DWORD> questions;
  std::function<void(int)> answer;
  int questionCloses = 0;
  BOOL takeRelease = 0;
  BOOL activeWindow = 0;
};

class MainSceneSeamTest : public ::testing::Test {
 protected:
  MainSceneSeamTest() {
    services.warnings = &warnings;
    services.ui = &ui;
    services.tour = &tour;
    installed = std::make_unique<apptest::ScopedServices>(services);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcA;
    className = apptest::UniqueName("QSB seams");
    wc.lpszClassName = className.c_str();
    ::RegisterClassExA(&wc);
    frame.m_hWnd =
        ::CreateWindowExA(0, className.c_str(), "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    SetMainWindowPlacement(0, 800, 600);
  }
  ~MainSceneSeamTest() override {
    SetMainWindowPlacement(0, 800, 600);
    ::DestroyWindow(frame.m_hWnd);
    frame.m_hWnd = nullptr;
  }
  TourScene* Tour() { return dynamic_cast<TourScene*>(frame.GetScene()); }

  apptest::FakeWarnings warnings;
  TakingUi ui;
  apptest::FakeTour tour;
  SFrameServices services;
  std::unique_ptr<apptest::ScopedServices> installed;
  std::string className;
  CQSOnlineApp app;
  SeamFrame frame;
};

TEST_F(MainSceneSeamTest, InterruptedTourWarningOnlyInATourScene) {
  struct Case {
    bool tour, fullScreen;
    const char* event;
    size_t warnings;
  };
  const Case cases[] = {
      {true, true, "deactivate", 1}, {true, false, "deactivate", 0}, {true, true, "activate", 0},
      {true, false, "minimise", 1},  {true, false, "restore", 0},    {false, true, "deactivate", 0},
      {false, false, "minimise", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tour ? "tour " : "other ") + (c.fullScreen ? "full screen " : "windowed ") + c.event);
    ASSERT_TRUE(frame.SetScene(c.tour ? RUNTIME_CLASS(TourScene) : RUNTIME_CLASS(OtherScene), 0, 1));
    EXPECT_EQ(frame.GetMainScene() != nullptr, c.tour);
    SetMainWindowPlacement(c.fullScreen ? 1 : 0, 800, 600);
    warnings.shownWarnings.clear();
    const std::string event = c.event;
    if (event == "deactivate") frame.OnActivateApp(FALSE, 0);
    if (event == "activate") frame.OnActivateApp(TRUE, 0);
    if (event == "minimise") frame.OnSize(SIZE_MINIMIZED, 0, 0);
    if (event == "restore") frame.OnSize(SIZE_RESTORED, 800, 600);
    EXPECT_EQ(warnings.shownWarnings.size(), c.warnings);
    ::ShowWindow(frame.m_hWnd, SW_RESTORE);
  }
}

TEST_F(MainSceneSeamTest, ExitCommandIsEnabledOnlyInATourScene) {
  for (bool tour : {true, false}) {
    ASSERT_TRUE(frame.SetScene(tour ? RUNTIME_CLASS(TourScene) : RUNTIME_CLASS(OtherScene), 0, 1));
    CTestCmdUI state;
    state.m_nID = ID_APP_EXIT;
    frame.OnUpdateAppExit(&state);
    EXPECT_EQ(state.m_bEnabled, tour ? TRUE : FALSE) << tour;
  }
  EXPECT_EQ(ID_APP_EXIT, 57665);
}

TEST_F(MainSceneSeamTest, RightReleaseTakenByTheUiClearsTheDragFlags) {
  ASSERT_TRUE(frame.SetScene(RUNTIME_CLASS(TourScene), 0, 1));
  ui.takeRelease = 1;
  frame.OnRButtonUp(0, CPoint(5, 5));
  EXPECT_EQ(Tour()->drag, 0u);
  EXPECT_EQ(Tour()->sceneReleases, 0);
  Tour()->drag = 3;
  ui.takeRelease = 0;
  frame.OnRButtonUp(0, CPoint(5, 5));
  EXPECT_EQ(Tour()->drag, 3u) << "the scene handles its own release";
  EXPECT_EQ(Tour()->sceneReleases, 1);
}

TEST_F(MainSceneSeamTest, CursorShowsInATourSceneExactlyWhileAUiWindowIsActive) {
  struct Case {
    bool tour;
    BOOL activeWindow, wish, shown;
  };
  const Case cases[] = {{true, 0, 1, 0}, {true, 1, 0, 1},  {true, 1, 1, 1},
                        {true, 0, 0, 0}, {false, 0, 1, 1}, {false, 1, 0, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(frame.SetScene(c.tour ? RUNTIME_CLASS(TourScene) : RUNTIME_CLASS(OtherScene), 0, 1));
    ui.activeWindow = c.activeWindow;
    EXPECT_EQ(FrameCursorShow(c.wish), c.shown) << c.tour << " " << c.activeWindow << " " << c.wish;
  }
}

TEST_F(MainSceneSeamTest, EscAsksWhetherToLeaveTheTour) {
  struct Case {
    const char* name;
    bool tour;
    UINT message;
    WPARAM key;
    LPARAM keyData;
    bool busy;
    bool consumed;
    size_t questions;
  };
  const LPARAM once = 1, repeated = 2, repeatedHigh = 0x101;
  const Case cases[] = {
      {"Esc in a tour", true, WM_KEYDOWN, VK_ESCAPE, once, false, true, 1},
      {"system Esc in a tour", true, WM_SYSKEYDOWN, VK_ESCAPE, once, false, true, 1},
      {"a repeated Esc", true, WM_KEYDOWN, VK_ESCAPE, repeated, false, false, 0},
      {"a count of 257: its low byte is one", true, WM_KEYDOWN, VK_ESCAPE, repeatedHigh, false, true, 1},
      {"another key", true, WM_KEYDOWN, 'A', once, false, false, 0},
      {"a release", true, WM_KEYUP, VK_ESCAPE, once, false, false, 0},
      {"outside a tour", false, WM_KEYDOWN, VK_ESCAPE, once, false, false, 0},
      {"while preloading: taken, nothing opens", true, WM_KEYDOWN, VK_ESCAPE, once, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(frame.SetScene(c.tour ? RUNTIME_CLASS(TourScene) : RUNTIME_CLASS(OtherScene), 0, 1));
    ui.questions.clear();
    ui.questionCloses = 0;
    tour.preloaderBusy = c.busy;
    MSG msg{};
    msg.hwnd = frame.m_hWnd;
    msg.message = c.message;
    msg.wParam = c.key;
    msg.lParam = c.keyData;
    EXPECT_EQ(frame.PreTranslateMessage(&msg) != 0, c.consumed);
    ASSERT_EQ(ui.questions.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(ui.questions[0], 2032u);
    }
    // An open question is closed first, even when none opens again.
    EXPECT_EQ(ui.questionCloses, c.consumed ? 1 : 0);
  }
  tour.preloaderBusy = FALSE;
  // No leaves the tour running; yes asks the scene to return to the start.
  ASSERT_TRUE(frame.SetScene(RUNTIME_CLASS(TourScene), 0, 1));
  MSG esc{};
  esc.message = WM_KEYDOWN;
  esc.wParam = VK_ESCAPE;
  esc.lParam = once;
  ASSERT_TRUE(frame.PreTranslateMessage(&esc));
  ASSERT_TRUE(ui.answer);
  ui.answer(0);
  EXPECT_EQ(Tour()->returns, 0);
  ASSERT_TRUE(frame.PreTranslateMessage(&esc));
  ui.answer(1);
  EXPECT_EQ(Tour()->returns, 1);
  // A yes that comes after the tour has ended finds no tour scene.
  ASSERT_TRUE(frame.PreTranslateMessage(&esc));
  auto late = ui.answer;
  ASSERT_TRUE(frame.SetScene(RUNTIME_CLASS(OtherScene), 0, 1));
  late(1);
  EXPECT_EQ(frame.GetMainScene(), nullptr);
}

TEST(TourSceneRegistrationTest, ProgramRegistersTheLandAndSeaScenes) {
  CQSOnlineApp app;
  EXPECT_EQ(app.GetSceneClass(2), nullptr);
  EXPECT_TRUE(CQSOnlineApp::RegisterTourSceneClass(2, RUNTIME_CLASS(TourScene)));
  EXPECT_TRUE(CQSOnlineApp::RegisterTourSceneClass(3, RUNTIME_CLASS(OtherScene)));
  EXPECT_FALSE(CQSOnlineApp::RegisterTourSceneClass(1, RUNTIME_CLASS(OtherScene))) << "built-in ids stay";
  EXPECT_FALSE(CQSOnlineApp::RegisterTourSceneClass(4, RUNTIME_CLASS(OtherScene)));
  EXPECT_EQ(app.GetSceneClass(2), RUNTIME_CLASS(TourScene));
  EXPECT_EQ(app.GetSceneClass(3), RUNTIME_CLASS(OtherScene));
  EXPECT_EQ(app.GetSceneClass(1), RUNTIME_CLASS(CStartSelectScene));
  CQSOnlineApp::RegisterTourSceneClass(2, nullptr);
  CQSOnlineApp::RegisterTourSceneClass(3, nullptr);
  EXPECT_EQ(app.GetSceneClass(3), nullptr);
}

}  // namespace
