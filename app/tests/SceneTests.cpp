// Scene requests and switches through the main frame, the warning path of
// the scene base, and the start, preparation and end-logo scenes' state
// machines with a driven clock and fade.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/CharaSelectSceneOffline.h"
#include "app/EndLogoScene.h"
#include "app/MainFrame.h"
#include "app/QSOnlineApp.h"
#include "app/StartSelectScene.h"
#include "app/WindowPlacement.h"
#include "app/tests/AppTestSupport.h"
#include "render/QSDrawLink.h"
#include "render/RestoreManager.h"

namespace {

// Shared log of lifecycle calls; each test compares its exact order, so the fixture clears it
// first.
std::vector<std::string> g_events;

// Scenes that record their life.
class SceneA : public CBaseScene {
  // Dynamic creation lets the frame build this scene from the runtime class that GetSceneClass
  // returns.
  DECLARE_DYNCREATE(SceneA)
 public:
  // Logs the parameter so a test can see which request's value reached Create.
  BOOL Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) override {
    g_events.push_back("A.create " + std::to_string(parameter));
    return CBaseScene::Create(device, frame, parameter);
  }
  void Start(int parameter) override {
    g_events.push_back("A.start");
    CBaseScene::Start(parameter);
  }
  void Stop() override {
    g_events.push_back("A.stop");
    CBaseScene::Stop();
  }
  BOOL Destroy() override {
    g_events.push_back("A.destroy");
    return CBaseScene::Destroy();
  }
  BOOL Update(float dt) override {
    g_events.push_back("A.update");
    // Requests a switch from inside Update, showing that the frame carries it out only after
    // Update returns.
    if (requestOnUpdate) RequestScene(requestOnUpdate, 0);
    return CBaseScene::Update(dt);
  }
  // Static so a test can set it before the frame builds the scene; 0 means no request.
  static int requestOnUpdate;
};
IMPLEMENT_DYNCREATE(SceneA, CBaseScene)
int SceneA::requestOnUpdate = 0;

class SceneB : public CBaseScene {
  DECLARE_DYNCREATE(SceneB)
 public:
  void Start(int parameter) override {
    g_events.push_back("B.start");
    CBaseScene::Start(parameter);
  }
};
IMPLEMENT_DYNCREATE(SceneB, CBaseScene)

class FailingScene : public CBaseScene {
  DECLARE_DYNCREATE(FailingScene)
 public:
  // Returning 0 makes creation fail, which drives the fatal path for id 6.
  BOOL Create(CDX3DDevice*, CGameMainFrame*, int) override { return 0; }
};
IMPLEMENT_DYNCREATE(FailingScene, CBaseScene)

class SceneApp : public CQSOnlineApp {
 public:
  // Only ids 1, 2 and 6 have classes here; for any other id the frame's reaction depends on the
  // id, as the tests below show for 3 and 9.
  CRuntimeClass* GetSceneClass(int id) override {
    switch (id) {
      case 1:
        return RUNTIME_CLASS(SceneA);
      case 2:
        return RUNTIME_CLASS(SceneB);
      case 6:
        return RUNTIME_CLASS(FailingScene);
      default:
        return nullptr;
    }
  }
};

// A frame without a window whose fatal path is recorded instead of ending
// the process.
class TestFrame : public CMainFrame {
 public:
  // Counts the fatal path instead of running it.
  void OnSceneSwitchFailed() override { ++failures; }
  // Records, then runs the frame's own handling (no window: nothing posted).
  void OnTourSceneMissing(int id) override {
    missing.push_back(id);
    CMainFrame::OnTourSceneMissing(id);
  }
  int failures = 0;
  std::vector<int> missing;
};

class SceneSwitchTest : public ::testing::Test {
 protected:
  // The log and the static request outlive each test, so both are reset here.
  SceneSwitchTest() {
    g_events.clear();
    SceneA::requestOnUpdate = 0;
  }
  SceneApp app;
  TestFrame frame;
};

TEST_F(SceneSwitchTest, RequestIsCarriedOutAfterTheCurrentSceneUpdates) {
  // The request only stores the id and parameter; nothing is built until UpdateFrame.
  frame.RequestScene(1, 7);
  frame.UpdateFrame(0.01f);
  EXPECT_EQ(g_events, (std::vector<std::string>{"A.create 7", "A.start"}));
  EXPECT_TRUE(frame.GetScene()->IsKindOf(RUNTIME_CLASS(SceneA)));
  EXPECT_EQ(frame.GetPendingSceneId(), 0);

  g_events.clear();
  SceneA::requestOnUpdate = 2;
  frame.UpdateFrame(0.01f);
  // The old scene updates, stops and is destroyed before B starts; B overrides no Create, so only
  // its start is logged.
  EXPECT_EQ(g_events, (std::vector<std::string>{"A.update", "A.stop", "A.destroy", "B.start"}));
  EXPECT_TRUE(frame.GetScene()->IsKindOf(RUNTIME_CLASS(SceneB)));
}

TEST_F(SceneSwitchTest, RequestingTheShownSceneBuildsANewOne) {
  frame.RequestScene(1, 0);
  frame.UpdateFrame(0.01f);
  g_events.clear();
  frame.RequestScene(1, 3);
  frame.UpdateFrame(0.01f);
  // The same id is not skipped: the running A is torn down and a new A is built with the new
  // parameter.
  EXPECT_EQ(g_events, (std::vector<std::string>{"A.update", "A.stop", "A.destroy", "A.create 3", "A.start"}));
}

TEST_F(SceneSwitchTest, TheLaterOfTwoRequestsInOneFrameWins) {
  frame.RequestScene(1, 0);
  // Only the latest pending id is kept, so A is never built.
  frame.RequestScene(2, 0);
  frame.UpdateFrame(0.01f);
  ASSERT_NE(frame.GetScene(), nullptr);
  EXPECT_TRUE(frame.GetScene()->IsKindOf(RUNTIME_CLASS(SceneB)));
  EXPECT_EQ(frame.failures, 0);
}

TEST_F(SceneSwitchTest, UnknownIdOrFailedCreateIsFatal) {
  // 9 has no class and 6 has a class whose Create fails; each must report one failure and leave no
  // scene.
  for (int id : {9, 6}) {
    // A fresh frame per id so each failure count starts at 0.
    TestFrame local;
    local.RequestScene(id, 0);
    local.UpdateFrame(0.01f);
    EXPECT_EQ(local.failures, 1) << "scene id " << id;
    EXPECT_EQ(local.GetScene(), nullptr);
  }
}

// A tour scene the build does not register (the sea scene, id 3, here) ends
// the program normally instead of failing: the shown scene stays until the
// frame closes, the request is dropped, and repeated requests while the
// close is on its way are not reported again.
TEST_F(SceneSwitchTest, AMissingTourSceneClosesTheFrameInsteadOfFailing) {
  frame.RequestScene(2, 0);
  frame.UpdateFrame(0.01f);
  CGameScene* shown = frame.GetScene();
  ASSERT_NE(shown, nullptr);
  for (int i = 0; i < 3; ++i) {
    frame.RequestScene(3, 0);
    // Each request reaches OnTourSceneMissing and is dropped, while the shown scene is left in
    // place.
    frame.UpdateFrame(0.01f);
    EXPECT_EQ(frame.GetPendingSceneId(), 0);
    EXPECT_EQ(frame.GetScene(), shown);
  }
  EXPECT_EQ(frame.failures, 0);
  EXPECT_EQ(frame.missing, (std::vector<int>{3, 3, 3}));
  EXPECT_TRUE(frame.IsClosingForMissingScene());
  // Other ids without a scene still fail.
  frame.RequestScene(9, 0);
  // Only id 3 takes the missing-scene path; 9 still counts as a failure even while the frame is
  // closing.
  frame.UpdateFrame(0.01f);
  EXPECT_EQ(frame.failures, 1);
}

TEST_F(SceneSwitchTest, NonForcedSetSceneKeepsASceneOfTheSameClass) {
  ASSERT_TRUE(frame.SetScene(RUNTIME_CLASS(SceneA), 0, 0));
  CGameScene* first = frame.GetScene();
  g_events.clear();
  // A second non-forced call with the same class returns true without any create, start, stop or
  // destroy calls.
  EXPECT_TRUE(frame.SetScene(RUNTIME_CLASS(SceneA), 0, 0));
  EXPECT_EQ(frame.GetScene(), first);
  EXPECT_TRUE(g_events.empty());
}

TEST(SceneClassTest, BenchmarkSceneIds) {
  CQSOnlineApp app;
  EXPECT_EQ(app.GetSceneClass(1), RUNTIME_CLASS(CStartSelectScene));
  EXPECT_EQ(app.GetSceneClass(4), RUNTIME_CLASS(CEndLogoScene));
  EXPECT_EQ(app.GetSceneClass(5), RUNTIME_CLASS(CCharaSelectSceneOffline));
  // Among these, id 3 is the one that SceneSwitchTest shows the frame treating as a missing tour
  // scene.
  for (int id : {0, 2, 3, 6, -1}) EXPECT_EQ(app.GetSceneClass(id), nullptr) << id;
}

TEST(SceneLinksTest, StartMakesTwoRegisteredLinksAndStopRemovesThem) {
  CRestoreManager restore;
  // The main window placement of 640 x 480 is what the links adopt as their rectangles.
  SetMainWindowPlacement(FALSE, 640, 480, 0, 0);
  CBaseScene scene;
  scene.Create(nullptr, nullptr, 0);
  scene.Start(0);
  ASSERT_NE(scene.GetSceneLink(), nullptr);
  ASSERT_NE(scene.GetTopLink(), nullptr);
  // Start registers both links with the restore manager, and Stop unregisters and releases them,
  // bringing the count back to 0.
  EXPECT_EQ(restore.GetCount(), 2u);
  EXPECT_TRUE(restore.IsRegistered(scene.GetSceneLink()));
  EXPECT_EQ(scene.GetSceneLink()->GetRect().right, 640);
  EXPECT_EQ(scene.GetTopLink()->GetRect().bottom, 480);
  scene.OnSize(800, 600);
  // OnSize passes the new size on to the links.
  EXPECT_EQ(scene.GetTopLink()->GetRect().right, 800);
  scene.Stop();
  EXPECT_EQ(scene.GetSceneLink(), nullptr);
  EXPECT_EQ(scene.GetTopLink(), nullptr);
  EXPECT_EQ(restore.GetCount(), 0u);
}

// --- the warning path -----------------------------------------------------------------------

class WarningPathTest : public ::testing::Test {
 protected:
  WarningPathTest() {
    services.warnings = &warnings;
    services.game = &game;
    services.fade = &fade;
    // The services are filled and installed before Create and Start, so the scene's first calls
    // already reach the fakes.
    installed = std::make_unique<apptest::ScopedServices>(services);
    scene.Create(nullptr, &frame, 0);
    scene.Start(0);
  }
  apptest::FakeWarnings warnings;
  apptest::FakeGame game;
  apptest::FakeFade fade;
  SFrameServices services;
  std::unique_ptr<apptest::ScopedServices> installed;
  CQSOnlineApp app;
  TestFrame frame;
  CBaseScene scene;
};

TEST_F(WarningPathTest, WarningShowsUntilClosedThenReturnsToTheStartScene) {
  scene.Update(0.01f);
  // Without queued warnings the scene stays idle and opens nothing.
  EXPECT_EQ(scene.GetState(), CBaseScene::kIdle);
  EXPECT_EQ(warnings.opens, 0);

  warnings.queued.push_back(SWarningMessage{28000, u"the window was minimised", u""});
  scene.Update(0.01f);
  EXPECT_EQ(scene.GetState(), CBaseScene::kWarningShowing);
  EXPECT_EQ(warnings.shown, u"the window was minimised");
  EXPECT_EQ(fade.setFadedIn, 1);
  scene.Update(0.01f);
  EXPECT_EQ(fade.setFadedIn, 2);  // the picture stays visible while it shows
  EXPECT_EQ(frame.GetPendingSceneId(), 0);

  ASSERT_TRUE(warnings.onClosed);
  // Stands in for the user closing the warning window; the scene only changes state here, and the
  // work waits for the next Update.
  warnings.onClosed();
  EXPECT_EQ(scene.GetState(), CBaseScene::kReturnToStart);
  scene.Update(0.01f);
  // That next Update removes the game, requests the start scene (id 1), clears the warnings and
  // goes idle.
  EXPECT_EQ(game.removals, 1);
  EXPECT_EQ(frame.GetPendingSceneId(), 1);
  EXPECT_EQ(warnings.clears, 1);
  EXPECT_EQ(scene.GetState(), CBaseScene::kIdle);
}

TEST_F(WarningPathTest, WarningWindowThatCannotOpenReturnsAtOnce) {
  // When the window cannot open, the whole return path runs in the same update that found the
  // warning.
  warnings.windowOpens = FALSE;
  warnings.queued.push_back(SWarningMessage{28000, u"text", u""});
  scene.Update(0.01f);
  EXPECT_EQ(warnings.opens, 1);
  EXPECT_EQ(game.removals, 1);
  EXPECT_EQ(frame.GetPendingSceneId(), 1);
  EXPECT_EQ(scene.GetState(), CBaseScene::kIdle);
}

// --- the end logo ---------------------------------------------------------------------------

class EndLogoTest : public ::testing::Test {
 protected:
  // The clock starts near the top of the DWORD range, so an advance of 6000 wraps the tick count.
  EndLogoTest() : clock(0xFFFFF000u), scoped(&clock) {
    services.fade = &fade;
    installed = std::make_unique<apptest::ScopedServices>(services);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcA;
    className = apptest::UniqueName("QSB logo");
    wc.lpszClassName = className.c_str();
    ::RegisterClassExA(&wc);
    // A real hidden window is made so that a posted WM_CLOSE can be seen with PeekMessage.
    frame.m_hWnd = ::CreateWindowExA(0, className.c_str(), "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    scene = new CEndLogoScene;
    scene->Create(nullptr, &frame, 0);
    scene->Start(0);
  }
  ~EndLogoTest() override {
    scene->Destroy();
    ::DestroyWindow(frame.m_hWnd);
    frame.m_hWnd = nullptr;
  }
  bool ClosePosted() {
    MSG msg;
    // PM_REMOVE takes the message out of the queue, so each check sees only closes posted since
    // the previous one.
    return ::PeekMessageA(&msg, frame.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
  }

  win32::ManualTickSource clock;
  // Routes the scene's tick reads to the manual clock for the fixture's life.
  win32::ScopedTickSource scoped;
  apptest::FakeFade fade;
  SFrameServices services;
  std::unique_ptr<apptest::ScopedServices> installed;
  std::string className;
  CQSOnlineApp app;
  TestFrame frame;
  CEndLogoScene* scene = nullptr;
};

TEST_F(EndLogoTest, HoldsMoreThan3500MsFromTheFadeInThenFadesOutAndCloses) {
  scene->Update(0.01f);
  // The first update puts the fade fully out; the second starts the fade-in and records the hold
  // start.
  EXPECT_EQ(fade.setFadedOut, 1);
  scene->Update(0.01f);
  EXPECT_EQ(scene->GetState(), CEndLogoScene::kHolding);
  EXPECT_EQ(fade.fadeInStarts, 1);
  const DWORD start = scene->GetHoldStart();
  EXPECT_EQ(start, clock.Now());

  fade.fadedIn = TRUE;
  clock.Advance(3500);  // across the clock's wrap
  // After exactly 3500 ms the logo still holds, and one more millisecond moves it to fade-out, so
  // the hold needs strictly more than 3500 ms.
  scene->Update(0.01f);
  EXPECT_EQ(scene->GetState(), CEndLogoScene::kHolding);
  clock.Advance(1);
  scene->Update(0.01f);
  EXPECT_EQ(scene->GetState(), CEndLogoScene::kFadeOut);

  scene->Update(0.01f);
  EXPECT_EQ(fade.fadeOutStarts, 1);
  EXPECT_FALSE(ClosePosted());
  fade.fadedOut = TRUE;
  // The close is posted only once the fade-out has finished, and later updates do not post it
  // again.
  scene->Update(0.01f);
  EXPECT_EQ(scene->GetState(), CEndLogoScene::kClosed);
  EXPECT_TRUE(ClosePosted());
  scene->Update(0.01f);
  EXPECT_FALSE(ClosePosted());  // once only
}

TEST_F(EndLogoTest, SlowFadeInHoldsTheLogoLonger) {
  scene->Update(0.01f);
  scene->Update(0.01f);
  clock.Advance(6000);
  scene->Update(0.01f);
  // Elapsed time alone does not end the hold; the fade-in must also be complete.
  EXPECT_EQ(scene->GetState(), CEndLogoScene::kHolding);  // still fading in
  fade.fadedIn = TRUE;
  scene->Update(0.01f);
  EXPECT_EQ(scene->GetState(), CEndLogoScene::kFadeOut);
}

TEST(EndLogoLayoutTest, SmallLogoUpTo800By600) {
  struct Case {
    int width, height;
    size_t images;
    DWORD first;
    LONG x, y;
  };
  // The logo is centred: the small one is 467 x 211, e.g. (800 - 467) / 2 = 166, and the large one
  // is 596 x 269. 1024 x 600 still gets the small set of 2 images; 801 x 601 gets the set of 6.
  const Case cases[] = {
      {800, 600, 2, 0x20000, (800 - 467) / 2, (600 - 211) / 2},
      {1024, 600, 2, 0x20000, (1024 - 467) / 2, (600 - 211) / 2},
      {801, 601, 6, 0x20005, (801 - 596) / 2, (601 - 269) / 2},
      {1280, 1024, 6, 0x20005, (1280 - 596) / 2, (1024 - 269) / 2},
  };
  for (const Case& c : cases) {
    const auto layout = CEndLogoScene::BuildLogoLayout(c.width, c.height);
    ASSERT_EQ(layout.size(), c.images) << c.width << "x" << c.height;
    EXPECT_EQ(layout[0].image, c.first);
    EXPECT_EQ(layout[0].rect.left, c.x);
    EXPECT_EQ(layout[0].rect.top, c.y);
    // The second image sits 256 to the right of the first.
    EXPECT_EQ(layout[1].rect.left, c.x + 256);
  }
}

// --- the start scene ------------------------------------------------------------------------

class StartSceneTest : public ::testing::Test {
 protected:
  class Scene : public CStartSelectScene {
   public:
    // Counts the failure hook instead of running it.
    void OnStartWindowFailed() override { ++failures; }
    int failures = 0;
  };
  StartSceneTest() {
    services.fade = &fade;
    services.startWindow = &window;
    services.game = &game;
    services.tour = &tour;
    installed = std::make_unique<apptest::ScopedServices>(services);
    scene = new Scene;
    scene->Create(nullptr, &frame, 0);
    scene->Start(0);
  }
  ~StartSceneTest() override { scene->Destroy(); }

  apptest::FakeFade fade;
  apptest::FakeStartWindow window;
  apptest::FakeGame game;
  apptest::FakeTour tour;
  SFrameServices services;
  std::unique_ptr<apptest::ScopedServices> installed;
  CQSOnlineApp app;
  TestFrame frame;
  Scene* scene = nullptr;
};

TEST_F(StartSceneTest, ShowsTheStartWindowAndSubmitsThePreloadList) {
  // Start resets the tour before any update runs.
  EXPECT_EQ(tour.tourResets, 1);
  scene->Update(0.01f);
  EXPECT_EQ(window.creates, 1);
  EXPECT_EQ(window.shows, 1);
  EXPECT_EQ(tour.preloadSubmissions, 1);
  EXPECT_EQ(scene->GetState(), CStartSelectScene::kWaitButton);
  scene->Update(0.01f);  // no button yet
  EXPECT_EQ(scene->GetState(), CStartSelectScene::kWaitButton);
}

TEST_F(StartSceneTest, QuitButtonFadesOutToTheEndLogo) {
  scene->Update(0.01f);
  // Result 2 is the quit button; the end logo (id 4) is requested only after the fade-out
  // completes.
  window.result = 2;
  scene->Update(0.01f);
  EXPECT_EQ(scene->GetState(), CStartSelectScene::kFadeOut);
  scene->Update(0.01f);
  EXPECT_EQ(frame.GetPendingSceneId(), 0);  // still fading
  fade.fadedOut = TRUE;
  scene->Update(0.01f);
  EXPECT_EQ(frame.GetPendingSceneId(), 4);
}

TEST_F(StartSceneTest, OptionsStartDecisionGoesToThePreparationScene) {
  scene->Update(0.01f);
  // Result 1 opens the options in mode 0; decision 1 then fades out and requests the preparation
  // scene (id 5).
  window.result = 1;
  scene->Update(0.01f);  // -> open the options
  scene->Update(0.01f);
  EXPECT_EQ(window.optionsMode, 0);
  EXPECT_EQ(scene->GetState(), CStartSelectScene::kWaitOptions);
  window.decision = 1;
  scene->Update(0.01f);
  fade.fadedOut = TRUE;
  scene->Update(0.01f);
  EXPECT_EQ(frame.GetPendingSceneId(), 5);
}

TEST_F(StartSceneTest, ClosingTheOptionsBringsTheStartWindowBack) {
  scene->Update(0.01f);
  // Result 0 opens the options in mode 1; decision 2 closes them, and the next update builds the
  // start window a second time.
  window.result = 0;
  scene->Update(0.01f);
  scene->Update(0.01f);
  EXPECT_EQ(window.optionsMode, 1);
  window.decision = 2;
  scene->Update(0.01f);
  EXPECT_FALSE(window.optionsOpen);
  scene->Update(0.01f);
  EXPECT_EQ(window.creates, 2);
  EXPECT_EQ(scene->GetState(), CStartSelectScene::kWaitButton);
}

TEST_F(StartSceneTest, StartWindowThatCannotBeMadeEndsTheRunOnce) {
  window.canCreate = FALSE;
  // After the one failed creation the scene stays in kFailed, so repeated updates neither retry it
  // nor report again.
  for (int i = 0; i < 5; ++i) scene->Update(0.01f);
  EXPECT_EQ(window.creates, 1);
  EXPECT_EQ(scene->failures, 1);
  EXPECT_EQ(frame.GetPendingSceneId(), 0);  // the scene is not built again
  EXPECT_EQ(scene->GetState(), CStartSelectScene::kFailed);
}

TEST(PreparationSceneTest, EntersTheFieldThenAsksForItsScene) {
  apptest::FakeFade fade;
  apptest::FakeGame game;
  SFrameServices services;
  services.fade = &fade;
  services.game = &game;
  apptest::ScopedServices installed(services);
  CQSOnlineApp app;
  TestFrame frame;
  auto* scene = new CCharaSelectSceneOffline;
  scene->Create(nullptr, &frame, 0);
  scene->Start(0);
  // The first update starts the preparation once; the scene request then waits for both the
  // finished fade-out and the entered field.
  scene->Update(0.01f);
  EXPECT_EQ(game.preparations, 1);
  scene->Update(0.01f);
  EXPECT_EQ(frame.GetPendingSceneId(), 0);  // not faded out yet
  fade.fadedOut = TRUE;
  scene->Update(0.01f);
  EXPECT_EQ(frame.GetPendingSceneId(), 0);  // the field is not entered yet
  game.fieldEntered = TRUE;
  game.openSea = TRUE;
  scene->Update(0.01f);
  // With the field entered and openSea set, the scene asks for id 3, and the preparation is not
  // repeated.
  EXPECT_EQ(frame.GetPendingSceneId(), 3);
  EXPECT_EQ(game.preparations, 1);
  scene->Destroy();
}

}  // namespace
