// The idle-driven frame: the order of one pass, the skipped rendering while
// the device is not ready, the stopped clock, and the frame time across the
// clock's wrap and after a long stall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameMainFrame.h"
#include "app/QSOnlineApp.h"
#include "app/tests/AppTestSupport.h"

namespace {

class RecordingFrame : public CGameMainFrame {
 public:
  BOOL UpdateFrame(float dt) override {
    log->push_back("update");
    times.push_back(dt);
    return 1;
  }
  BOOL RenderFrame() override {
    log->push_back("render");
    return 1;
  }
  std::vector<std::string>* log = nullptr;
  std::vector<float> times;
};

class FrameApp : public CQSOnlineApp {
 public:
  FrameApp() {
    frame.log = &log;
    fade.log = &log;
    m_pMainWnd = &frame;
  }
  ~FrameApp() override { m_pMainWnd = nullptr; }

  BOOL BeginDeviceFrame() override {
    log.push_back("begin");
    return deviceReady;
  }
  void PresentDeviceFrame() override { log.push_back("present"); }

  std::vector<std::string> log;
  RecordingFrame frame;
  apptest::FakeFade fade;
  BOOL deviceReady = TRUE;
};

class FrameLoopTest : public ::testing::Test {
 protected:
  FrameLoopTest() : clock(1000), scoped(&clock) {
    services.fade = &app.fade;
    installed = std::make_unique<apptest::ScopedServices>(services);
  }
  win32::ManualTickSource clock;
  win32::ScopedTickSource scoped;
  FrameApp app;
  SFrameServices services;
  std::unique_ptr<apptest::ScopedServices> installed;
};

TEST_F(FrameLoopTest, EveryIdlePassAsksTheTourWhetherItsPreloaderIsBusy) {
  apptest::FakeTour tour;
  tour.preloaderBusy = TRUE;
  services.tour = &tour;
  apptest::ScopedServices withTour(services);
  app.DoIdleWork(0);
  app.DoIdleWork(0);
  EXPECT_EQ(tour.busyQueries, 2);
}

TEST_F(FrameLoopTest, BeforeTheThreeDStartIdlePassesDoNothing) {
  EXPECT_EQ(app.RunFrame(), 0);
  app.DoIdleWork(0);
  EXPECT_TRUE(app.OnIdle(0));
  EXPECT_TRUE(app.OnIdle(7));  // always asks for more idle time
  EXPECT_TRUE(app.log.empty());
}

TEST_F(FrameLoopTest, OnePassUpdatesFadesThenRendersAndPresents) {
  app.StartFrameClock(1);
  EXPECT_EQ(app.log, std::vector<std::string>{"render"});  // the clock's start draws once
  app.log.clear();
  clock.Advance(16);
  app.DoIdleWork(0);
  EXPECT_EQ(app.log, (std::vector<std::string>{"update", "fade", "begin", "render", "present"}));
  ASSERT_EQ(app.frame.times.size(), 1u);
  EXPECT_FLOAT_EQ(app.frame.times[0], 0.016f);
  ASSERT_EQ(app.fade.updates.size(), 1u);
  EXPECT_FLOAT_EQ(app.fade.updates[0], 0.016f);
}

TEST_F(FrameLoopTest, LostOrMinimisedDeviceStillUpdatesButDrawsNothing) {
  app.StartFrameClock(1);
  app.log.clear();
  app.deviceReady = FALSE;
  for (int i = 0; i < 3; ++i) {
    clock.Advance(10);
    app.DoIdleWork(0);
  }
  EXPECT_EQ(app.log, (std::vector<std::string>{"update", "fade", "begin", "update", "fade", "begin", "update", "fade",
                                               "begin"}));
}

TEST_F(FrameLoopTest, WrapOfTheMillisecondClockGivesTheSmallDifference) {
  clock.Set(0xFFFFFFF6u);  // 10 ms before the wrap
  app.StartFrameClock(1);
  clock.Set(10);  // 20 ms later, past the wrap
  app.RunFrame();
  ASSERT_EQ(app.frame.times.size(), 1u);
  EXPECT_GT(app.frame.times[0], 0.0f);
  EXPECT_NEAR(app.frame.times[0], 0.020f, 0.0011f);
}

TEST_F(FrameLoopTest, LongStallIsOneLongFrameThenNormalOnes) {
  app.StartFrameClock(1);
  clock.Advance(16);
  app.RunFrame();
  clock.Advance(7000);  // window dragged, debugger
  app.RunFrame();
  clock.Advance(16);
  app.RunFrame();
  ASSERT_EQ(app.frame.times.size(), 3u);
  EXPECT_FLOAT_EQ(app.frame.times[1], 7.0f);
  EXPECT_FLOAT_EQ(app.frame.times[2], 0.016f);
}

TEST_F(FrameLoopTest, ResetFrameClockDropsTheTimeSinceTheLastFrame) {
  app.StartFrameClock(1);
  clock.Advance(3000);  // a long load
  app.ResetFrameClock();
  clock.Advance(5);
  app.RunFrame();
  ASSERT_EQ(app.frame.times.size(), 1u);
  EXPECT_FLOAT_EQ(app.frame.times[0], 0.005f);
}

TEST(PumpMessageTest, KickIdleMessageNeverReachesAWindow) {
  static int seen = 0;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_KICKIDLE || message == WM_USER) ++seen;
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
  };
  const std::string name = apptest::UniqueName("QSB pump");
  wc.lpszClassName = name.c_str();
  ASSERT_NE(::RegisterClassExA(&wc), 0);
  HWND window = ::CreateWindowExA(0, name.c_str(), "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  CQSOnlineApp app;
  ::PostMessageA(window, WM_KICKIDLE, 0, 0);
  ::PostMessageA(window, WM_USER, 0, 0);
  EXPECT_TRUE(app.PumpMessage());
  EXPECT_TRUE(app.PumpMessage());
  EXPECT_EQ(seen, 1);  // only WM_USER
  ::DestroyWindow(window);
}

}  // namespace
