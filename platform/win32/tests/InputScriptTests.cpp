#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/win32/tests/UserTestSupport.h"

using namespace usertest;

namespace {

class InputScriptTest : public UserTest {};

// Clicks that the double-click rules do or do not pair.
struct ClickCase {
  const char* name;
  UINT classStyle;
  const char* script;
  std::vector<UINT> want;
};

TEST_F(InputScriptTest, DoubleClicksAreSynthesisedOnlyForClassesThatAskForThem) {
  const ClickCase cases[] = {
      {"paired",
       CS_DBLCLKS,
       "click 10 10\nwait 200\nclick 11 11\n",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {"class without CS_DBLCLKS",
       0,
       "click 10 10\nwait 200\nclick 11 11\n",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"too slow",
       CS_DBLCLKS,
       "click 10 10\nwait 501\nclick 10 10\n",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"too far",
       CS_DBLCLKS,
       "click 10 10\nwait 100\nclick 13 10\n",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"third click starts a new pair",
       CS_DBLCLKS,
       "click 10 10\nclick 10 10\nclick 10 10\n",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"other button does not pair",
       CS_DBLCLKS,
       "click 10 10\nrclick 10 10\n",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}},
      {"right double click",
       CS_DBLCLKS,
       "rclick 10 10\nrclick 10 10\n",
       {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP}},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow w(c.classStyle);
    Recorder::Get().Clear();
    win32::StartInputScriptText(c.script);
    for (int step = 0; step < 8; ++step) {
      PumpAll();
      m_clock.Advance(100);
    }
    PumpAll();
    EXPECT_EQ(Recorder::Get().Messages(
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK}),
              c.want);
    win32::StopInputScript();
  }
}

TEST_F(InputScriptTest, AScriptFileDrivesAWindowInOrderAndOnTime) {
  const std::string path = ::testing::TempDir() + "input-script-test-" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream out(path);
    out << "# a comment\n"
           "move 20 30\n"
           "wait 250\n"
           "click 40 50   # trailing comment\n"
           "bogus line here\n"
           "wait 100\n"
           "key VK_RETURN\n"
           "char x\n"
           "wheel -120 5 6\n"
           "screenshot shot.png\n"
           "wait 50\n"
           "close\n";
  }
  TestWindow w(CS_DBLCLKS);
  HWND hwnd = w.get();
  std::vector<std::string> shots;
  win32::SetScreenshotHandler([&](HWND target, const std::string& name) {
    EXPECT_EQ(target, hwnd);
    shots.push_back(name);
    return true;
  });
  ASSERT_TRUE(win32::StartInputScriptFile(path));
  EXPECT_TRUE(win32::IsInputScriptRunning());
  PumpAll();
  // At time 0 only the move has happened.
  auto moves = Recorder::Get().Only({WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 20);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 30);
  EXPECT_TRUE(Recorder::Get().Only({WM_LBUTTONDOWN}).empty());
  m_clock.Advance(249);
  PumpAll();
  EXPECT_TRUE(Recorder::Get().Only({WM_LBUTTONDOWN}).empty());
  m_clock.Advance(1);
  PumpAll();
  auto downs = Recorder::Get().Only({WM_LBUTTONDOWN});
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 40);
  EXPECT_EQ(downs[0].wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
  POINT cursor;
  GetCursorPos(&cursor);
  POINT expect{40, 50};
  ClientToScreen(hwnd, &expect);
  EXPECT_EQ(cursor.x, expect.x);
  EXPECT_EQ(cursor.y, expect.y);
  POINT wheelAt{5, 6};
  ClientToScreen(hwnd, &wheelAt);
  m_clock.Advance(100);
  PumpAll();
  EXPECT_EQ(shots, (std::vector<std::string>{"shot.png"}));
  EXPECT_TRUE(IsWindow(hwnd));
  m_clock.Advance(50);
  PumpAll();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(win32::IsInputScriptRunning());
  win32::SetScreenshotHandler(nullptr);

  const std::vector<UINT> want = {WM_MOUSEMOVE,  WM_MOUSEMOVE,  WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN,
                                  WM_CHAR,       WM_KEYUP,      WM_KEYDOWN,     WM_CHAR,      WM_KEYUP,
                                  WM_MOUSEWHEEL, WM_SYSCOMMAND, WM_CLOSE};
  EXPECT_EQ(Recorder::Get().Messages({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_KEYUP, WM_CHAR,
                                      WM_MOUSEWHEEL, WM_SYSCOMMAND, WM_CLOSE}),
            want);
  auto wheel = Recorder::Get().Only({WM_MOUSEWHEEL});
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), -120);
  EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), wheelAt.x);  // the wheel reports screen coordinates
  std::remove(path.c_str());
}

TEST_F(InputScriptTest, TheScriptWaitsForAForegroundWindow) {
  win32::StartInputScriptText("key A\n");
  m_clock.Advance(1000);
  PumpAll();  // no window: nothing played, nothing lost
  EXPECT_TRUE(win32::IsInputScriptRunning());
  TestWindow w;
  PumpAll();
  EXPECT_EQ(Recorder::Get().Only({WM_KEYDOWN}).size(), 1u);
  EXPECT_FALSE(win32::IsInputScriptRunning());
}

TEST_F(InputScriptTest, DeactivateAndActivateSendTheProgramToTheBackgroundAndBack) {
  TestWindow w;
  PumpAll();
  ASSERT_EQ(GetForegroundWindow(), w.get());
  std::vector<std::pair<HWND, bool>> seen;
  const int observer = win32::AddActivationObserver([&](HWND h, bool active) { seen.emplace_back(h, active); });
  Recorder::Get().Clear();
  win32::StartInputScriptText("deactivate\nwait 50\nkey A\nactivate\n");
  PumpAll();
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(seen, (std::vector<std::pair<HWND, bool>>{{w.get(), false}}));
  auto apps = Recorder::Get().Only({WM_ACTIVATEAPP});
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].wParam, static_cast<WPARAM>(FALSE));
  // The script goes on while the program is in the background; its input
  // reaches no window then.
  m_clock.Advance(50);
  PumpAll();
  EXPECT_EQ(GetForegroundWindow(), w.get());
  EXPECT_EQ(seen.back(), std::make_pair(w.get(), true));
  EXPECT_TRUE(Recorder::Get().Only({WM_KEYDOWN}).empty());
  EXPECT_FALSE(win32::IsInputScriptRunning());
  // A removed observer hears nothing more.
  win32::RemoveActivationObserver(observer);
  win32::StartInputScriptText("deactivate\n");
  PumpAll();
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(InputScriptTest, MouseMessagesAskForTheCursorFirst) {
  TestWindow w;
  win32::StartInputScriptText("move 5 5\n");
  PumpAll();
  EXPECT_EQ(Recorder::Get().Messages({WM_SETCURSOR, WM_MOUSEMOVE}), (std::vector<UINT>{WM_SETCURSOR, WM_MOUSEMOVE}));
  auto set = Recorder::Get().Only({WM_SETCURSOR});
  EXPECT_EQ(LOWORD(set[0].lParam), HTCLIENT);
  EXPECT_EQ(HIWORD(set[0].lParam), WM_MOUSEMOVE);
}

// Coordinates beyond what a mouse message carries are refused with their
// line (the window's origin added to them would overflow); the lines around
// them still run.
// "hook NAME TEXT" runs the hook the program registered under NAME with the
// rest of the line; an unknown hook or a line without a name does nothing.
TEST_F(InputScriptTest, HooksRunByNameWithTheRestOfTheLine) {
  TestWindow w;
  HWND hwnd = w.get();
  std::vector<std::string> calls;
  EXPECT_FALSE(win32::SetScriptHook("warning", [&](HWND target, const std::string& text) {
    EXPECT_EQ(target, hwnd);
    calls.push_back("warning:" + text);
    return true;
  }));
  win32::SetScriptHook("other", [&](HWND, const std::string& text) {
    calls.push_back("other:" + text);
    return false;
  });
  win32::StartInputScriptText(
      "hook warning   The harbour is  closed.  # a comment\n"
      "hook\n"
      "hook unknown text\n"
      "wait 100\n"
      "hook other\n"
      "hook warning second\n");
  PumpAll();
  EXPECT_EQ(calls, (std::vector<std::string>{"warning:The harbour is  closed.  "}));
  m_clock.Advance(100);
  PumpAll();
  EXPECT_EQ(calls, (std::vector<std::string>{"warning:The harbour is  closed.  ", "other:", "warning:second"}));
  // Removing a hook answers it; a removed hook no longer runs.
  EXPECT_TRUE(win32::SetScriptHook("warning", nullptr));
  EXPECT_FALSE(win32::SetScriptHook("warning", nullptr));
  win32::SetScriptHook("other", nullptr);
  win32::StartInputScriptText("hook warning third\n");
  PumpAll();
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(InputScriptTest, OutOfRangeCoordinatesSkipTheirLine) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, 200, 100, 100, 100);
  Recorder::Get().Clear();
  win32::StartInputScriptText(
      "move 2147483647 10\nclick 5 -2147483648\nwheel 120 99999999999 0\nmove 32768 0\n"
      "move 7 8\nwheel 120 1 2\n");
  PumpAll();
  auto moves = Recorder::Get().Only({WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 7);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 8);
  EXPECT_TRUE(Recorder::Get().Only({WM_LBUTTONDOWN}).empty());
  auto wheels = Recorder::Get().Only({WM_MOUSEWHEEL});
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(wheels[0].lParam), 201);  // screen coordinates
}

TEST_F(InputScriptTest, CaptureSendsMouseInputToTheCapturingWindow) {
  TestWindow a(0, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  TestWindow b(0, WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
  ASSERT_EQ(GetForegroundWindow(), b.get());
  SetCapture(a.get());
  EXPECT_EQ(GetCapture(), a.get());
  Recorder::Get().Clear();
  win32::StartInputScriptText("move 10 10\n");  // inside b, captured by a
  PumpAll();
  auto moves = Recorder::Get().Only({WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].hwnd, a.get());
  EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 210);  // in a's client coordinates
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Recorder::Get().Messages({WM_CAPTURECHANGED}), (std::vector<UINT>{WM_CAPTURECHANGED}));
}

TEST(SystemMetrics, DesktopAndDragThresholds) {
  // The desktop is the display's, or headless the offscreen one.
  const SIZE desktop = win32::GetDesktopSize();
  if (win32::IsHeadless()) {
    EXPECT_EQ(desktop.cx, 1024);
    EXPECT_EQ(desktop.cy, 768);
  }
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), desktop.cx);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), desktop.cy);
  EXPECT_GT(GetSystemMetrics(SM_CXDRAG), 0);
  EXPECT_GT(GetSystemMetrics(SM_CXDOUBLECLK), 0);
  RECT area;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_GT(area.right - area.left, 0);
  EXPECT_LE(area.right - area.left, desktop.cx);
  EXPECT_FALSE(SystemParametersInfoA(0x7777, 0, &area, 0));
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
}

}  // namespace

namespace {

// "close" presses the close box: the window hears SC_CLOSE either way, and
// a greyed close box (which the window may ignore) is said on standard error.
TEST_F(InputScriptTest, CloseSaysWhenTheCloseBoxIsGreyed) {
  for (const bool greyed : {false, true}) {
    SCOPED_TRACE(greyed ? "greyed" : "enabled");
    TestWindow w;
    if (greyed) {
      HMENU menu = GetSystemMenu(w.get(), FALSE);
      EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
      ASSERT_TRUE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
    }
    Recorder::Get().Clear();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(win32::StartInputScriptText("# the only line\nclose\n"));
    PumpAll();
    const std::string printed = testing::internal::GetCapturedStderr();
    bool heard = false;
    for (const Seen& s : Recorder::Get().Only({WM_SYSCOMMAND}))
      heard |= s.hwnd == w.get() && (s.wParam & 0xFFF0) == SC_CLOSE;
    EXPECT_TRUE(heard);
    EXPECT_EQ(printed.find("input script: line 2: close: the window's close box is greyed") != std::string::npos,
              greyed)
        << printed;
    win32::StopInputScript();
  }
}

}  // namespace
