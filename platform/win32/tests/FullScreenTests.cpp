// A full-screen window's picture on the desktop: scaled with its aspect
// kept and centred, black bars where the desktop's aspect differs, and
// mouse input on the desktop taken back into the client area through the
// same placement.
#include <cstdlib>
#include <string>

#include "platform/win32/tests/UserTestSupport.h"

using namespace usertest;

namespace {

struct Placement {
  SIZE desktop;
  SIZE picture;
  RECT expected;
};

const Placement kPlacements[] = {
    {{1920, 1080}, {800, 600}, {240, 0, 1680, 1080}},  // 16:9: bars of 240 left and right
    {{2560, 1080}, {800, 600}, {560, 0, 2000, 1080}},  // 21:9
    {{1366, 768}, {1024, 768}, {171, 0, 1195, 768}},   // an odd width: bars of 171
    {{1280, 1024}, {800, 600}, {0, 32, 1280, 992}},    // 5:4: bars above and below
    {{1080, 1920}, {800, 600}, {0, 555, 1080, 1365}},  // a portrait desktop
    {{1024, 768}, {800, 600}, {0, 0, 1024, 768}},      // the same aspect: no bars
    {{800, 600}, {800, 600}, {0, 0, 800, 600}},        // the same size
    {{1920, 1080}, {1280, 720}, {0, 0, 1920, 1080}},   // a 16:9 mode on a 16:9 desktop
    {{1920, 1200}, {640, 480}, {160, 0, 1760, 1200}},  // 16:10
};

TEST(FullScreenPicture, IsScaledEvenlyAndCentredWithBarsWhereTheAspectsDiffer) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(testing::Message() << p.picture.cx << "x" << p.picture.cy << " on " << p.desktop.cx << "x"
                                    << p.desktop.cy);
    const RECT r = win32::FullScreenPictureRect(p.desktop, p.picture);
    EXPECT_TRUE(EqualRect(&r, &p.expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    // The bars on either side differ by a pixel at most.
    EXPECT_LE(std::abs((p.desktop.cx - r.right) - r.left), 1);
    EXPECT_LE(std::abs((p.desktop.cy - r.bottom) - r.top), 1);

    // The way back: the desktop's centre is the picture's, the picture's
    // corners are its corner pixels, and points beyond it are taken to its
    // edge.
    auto back = [&p](LONG x, LONG y) { return win32::DesktopToPicturePoint(p.desktop, p.picture, POINT{x, y}); };
    auto same = [](POINT a, POINT b) { return a.x == b.x && a.y == b.y; };
    EXPECT_TRUE(same(back(p.desktop.cx / 2, p.desktop.cy / 2), POINT{p.picture.cx / 2, p.picture.cy / 2}));
    EXPECT_TRUE(same(back(r.left, r.top), POINT{0, 0}));
    EXPECT_TRUE(same(back(r.right - 1, r.bottom - 1), POINT{p.picture.cx - 1, p.picture.cy - 1}));
    EXPECT_TRUE(same(back(-500, -500), POINT{0, 0}));
    EXPECT_TRUE(same(back(p.desktop.cx + 500, p.desktop.cy + 500), POINT{p.picture.cx - 1, p.picture.cy - 1}));
    EXPECT_TRUE(same(back(0, p.desktop.cy / 2), POINT{0, p.picture.cy / 2}));
    EXPECT_TRUE(same(back(p.desktop.cx - 1, p.desktop.cy / 2), POINT{p.picture.cx - 1, p.picture.cy / 2}));
  }
  // Nothing to place.
  const RECT empty = win32::FullScreenPictureRect(SIZE{1920, 1080}, SIZE{0, 600});
  EXPECT_TRUE(IsRectEmpty(&empty));
  const POINT none = win32::DesktopToPicturePoint(SIZE{0, 0}, SIZE{800, 600}, POINT{10, 10});
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.y, 0);
}

class FullScreenInputTest : public UserTest {
 protected:
  void TearDown() override {
    win32::SetHeadlessDesktopSize(m_desktop);
    UserTest::TearDown();
  }
  // Clicks at a point of the window's surface; answers where the button
  // press reached the window (client coordinates), or {-1, -1}.
  static POINT ClickAt(HWND window, POINT surface) {
    Recorder::Get().Clear();
    win32::InjectSurfaceMouse(window, surface, 0, true);
    win32::InjectSurfaceMouse(window, surface, 0, false);
    PumpAll();
    for (const Seen& s : Recorder::Get().Only({WM_LBUTTONDOWN}))
      if (s.hwnd == window) return POINT{GET_X_LPARAM(s.lParam), GET_Y_LPARAM(s.lParam)};
    return POINT{-1, -1};
  }
  const SIZE m_desktop = win32::GetDesktopSize();
};

TEST_F(FullScreenInputTest, DesktopClicksReachTheClientPointUnderThePicture) {
  if (!win32::IsHeadless()) {
    // Only a run that asked for a display (make test-xvfb unsets
    // QSB_HEADLESS) may leave this out; asked for headless, it must run.
    const char* headless = std::getenv("QSB_HEADLESS");
    ASSERT_FALSE(headless && std::string(headless) == "1") << "QSB_HEADLESS=1 but the stand-in is not headless";
    GTEST_SKIP() << "the offscreen desktop's size can be set only headless";
  }
  // The program's window: its client area is the 800 x 600 mode.
  TestWindow window(0, WS_POPUP | WS_VISIBLE, 50, 40, 800, 600);
  ASSERT_NE(window.get(), nullptr);
  struct Row {
    SIZE desktop;
    POINT at;
    POINT client;
  };
  const Row rows[] = {
      {{1920, 1080}, {960, 540}, {400, 300}},    // the centre
      {{1920, 1080}, {240, 0}, {0, 0}},          // the picture's top-left pixel
      {{1920, 1080}, {1679, 1079}, {799, 599}},  // and its bottom-right one
      {{1920, 1080}, {100, 540}, {0, 300}},      // on the left bar: the picture's left edge
      {{1920, 1080}, {1900, 10}, {799, 5}},      // on the right bar
      {{1280, 1024}, {640, 512}, {400, 300}},   {{1280, 1024}, {640, 5}, {400, 0}},  // on the top bar
      {{1280, 1024}, {0, 1023}, {0, 599}},                                           // on the bottom bar
      {{1024, 768}, {512, 384}, {400, 300}},                                         // the same aspect: scaled only
      {{1024, 768}, {1023, 767}, {799, 599}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.desktop.cx << "x" << row.desktop.cy << " at " << row.at.x << ","
                                    << row.at.y);
    ASSERT_TRUE(win32::SetHeadlessDesktopSize(row.desktop));
    ASSERT_TRUE(win32::SetFullScreenWindow(window.get(), true, SIZE{800, 600}));
    const POINT got = ClickAt(window.get(), row.at);
    EXPECT_EQ(got.x, row.client.x);
    EXPECT_EQ(got.y, row.client.y);
    // The cursor is where the click was.
    POINT cursor{};
    ASSERT_TRUE(GetCursorPos(&cursor));
    ASSERT_TRUE(ScreenToClient(window.get(), &cursor));
    EXPECT_EQ(cursor.x, row.client.x);
    EXPECT_EQ(cursor.y, row.client.y);
  }

  // A picture of another size: the client area takes its size (as a
  // full-screen device's window takes its mode's), so the desktop's centre
  // is the centre of the new client area.
  ASSERT_TRUE(win32::SetHeadlessDesktopSize(SIZE{1920, 1080}));
  ASSERT_TRUE(win32::SetFullScreenWindow(window.get(), true, SIZE{1024, 768}));
  POINT got = ClickAt(window.get(), POINT{960, 540});
  EXPECT_EQ(got.x, 512);
  EXPECT_EQ(got.y, 384);

  // Windowed again: the surface is the client area itself, at its place.
  ASSERT_TRUE(win32::SetFullScreenWindow(window.get(), false));
  got = ClickAt(window.get(), POINT{123, 45});
  EXPECT_EQ(got.x, 123);
  EXPECT_EQ(got.y, 45);
  RECT place{};
  ASSERT_TRUE(GetWindowRect(window.get(), &place));
  EXPECT_EQ(place.left, 50);
  EXPECT_EQ(place.top, 40);
  EXPECT_EQ(place.right - place.left, 800);
  EXPECT_EQ(place.bottom - place.top, 600);

  // Only a top-level window covers the desktop.
  HWND child = CreateWindowExA(0, RecordingClass(), "child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window.get(), nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(win32::SetFullScreenWindow(child, true, SIZE{800, 600}));
}

// A framed window whose whole rectangle is the mode's (the program's main
// window in full screen on a first run: 800 x 600 with its caption, so its
// client area is smaller): in full screen it loses its frame and its client
// area is the picture, so the pointer at the picture's corners and centre
// reaches the same pixels of the client area on both desktop shapes, where
// the program draws its pointer (GetCursorPos) and takes its clicks.
// Leaving full screen gives the frame and the place back.
TEST_F(FullScreenInputTest, AFramedWindowTakesThePicturesSizeAndPointsMapExactly) {
  if (!win32::IsHeadless()) {
    const char* headless = std::getenv("QSB_HEADLESS");
    ASSERT_FALSE(headless && std::string(headless) == "1") << "QSB_HEADLESS=1 but the stand-in is not headless";
    GTEST_SKIP() << "the offscreen desktop's size can be set only headless";
  }
  const DWORD framed = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
  TestWindow window(0, framed, 0, 0, 800, 600);
  ASSERT_NE(window.get(), nullptr);
  RECT client{};
  ASSERT_TRUE(GetClientRect(window.get(), &client));
  ASSERT_LT(client.bottom, 600);  // the caption takes its part
  for (const SIZE desktop : {SIZE{1280, 1024}, SIZE{1920, 1080}}) {
    ASSERT_TRUE(win32::SetHeadlessDesktopSize(desktop));
    ASSERT_TRUE(win32::SetFullScreenWindow(window.get(), true, SIZE{800, 600}));
    ASSERT_TRUE(GetClientRect(window.get(), &client));
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    const RECT picture = win32::FullScreenPictureRect(desktop, SIZE{800, 600});
    const LONG width = picture.right - picture.left, height = picture.bottom - picture.top;
    for (const POINT pixel : {POINT{0, 0}, POINT{799, 0}, POINT{0, 599}, POINT{799, 599}, POINT{400, 300}}) {
      SCOPED_TRACE(testing::Message() << desktop.cx << "x" << desktop.cy << ", pixel " << pixel.x << "," << pixel.y);
      // The middle of the desktop's pixels that show this picture pixel.
      const POINT at{picture.left + LONG((2LL * pixel.x + 1) * width / 1600),
                     picture.top + LONG((2LL * pixel.y + 1) * height / 1200)};
      const POINT got = ClickAt(window.get(), at);
      EXPECT_EQ(got.x, pixel.x);
      EXPECT_EQ(got.y, pixel.y);
      POINT cursor{};
      ASSERT_TRUE(GetCursorPos(&cursor));
      ASSERT_TRUE(ScreenToClient(window.get(), &cursor));
      EXPECT_EQ(cursor.x, pixel.x);
      EXPECT_EQ(cursor.y, pixel.y);
    }
  }
  ASSERT_TRUE(win32::SetFullScreenWindow(window.get(), false));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window.get(), GWL_STYLE)) & (WS_CAPTION | WS_POPUP), WS_CAPTION);
  RECT place{};
  ASSERT_TRUE(GetWindowRect(window.get(), &place));
  EXPECT_EQ(place.left, 0);
  EXPECT_EQ(place.top, 0);
  EXPECT_EQ(place.right, 800);
  EXPECT_EQ(place.bottom, 600);
}

}  // namespace
