// Where the main window goes inside the work area, and how the shared
// placement keeps or replaces its position.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/WindowPlacement.h"
#include "render/DeviceRequirement.h"

namespace {

struct PlaceCase {
  const char* what;
  RECT stored;
  int width, height;
  LONG x, y;
};

TEST(WorkAreaTest, PlacesTheWindowInsideTheWorkArea) {
  // A work area from (0, 40) to (1280, 1024): a taskbar on top.
  const RECT work{0, 40, 1280, 1024};
  const PlaceCase cases[] = {
      {"empty placement is centred", {0, 0, 0, 0}, 806, 629, (1280 - 806) / 2, 40 + (984 - 629) / 2},
      {"a window larger than the area is not put before its start", {0, 0, 0, 0}, 1400, 1100, 0, 40},
      {"fits: kept", {100, 200, 900, 800}, 806, 629, 100, 200},
      {"passes the end: moved back", {900, 700, 1700, 1300}, 806, 629, 1280 - 806, 1024 - 629},
      {"wholly outside on x: centred on x only", {2000, 100, 2800, 700}, 806, 629, (1280 - 806) / 2, 100},
      {"wholly before on y: centred on y only", {10, -900, 810, -300}, 806, 629, 10, 40 + (984 - 629) / 2},
      {"starts before the area: the area's start", {-50, 20, 750, 620}, 806, 629, 0, 40},
      {"ends exactly at the end: kept", {474, 395, 1274, 995}, 806, 629, 474, 395},
      {"stored at the largest position: centred",
       {INT32_MAX - 100, INT32_MAX - 100, INT32_MAX, INT32_MAX},
       806,
       629,
       (1280 - 806) / 2,
       40 + (984 - 629) / 2},
      {"stored at the smallest position: centred",
       {-INT32_MAX, -INT32_MAX, -INT32_MAX + 800, -INT32_MAX + 600},
       806,
       629,
       (1280 - 806) / 2,
       40 + (984 - 629) / 2},
  };
  for (const PlaceCase& c : cases) {
    const POINT at = PlaceInWorkArea(c.stored, c.width, c.height, work);
    EXPECT_EQ(at.x, c.x) << c.what;
    EXPECT_EQ(at.y, c.y) << c.what;
  }
}

TEST(PlacementTest, NegativePositionKeepsTheStoredOne) {
  SetMainWindowPlacement(FALSE, 800, 600, 10, 20);
  SetMainWindowPlacement(TRUE, 1024, 768);
  RECT rect;
  GetMainWindowRect(&rect);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right - rect.left, 1024);
  EXPECT_EQ(rect.bottom - rect.top, 768);
  EXPECT_TRUE(IsMainWindowFullScreen());
  SetMainWindowPlacement(FALSE, 640, 480, 0, 5);
  GetMainWindowRect(&rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 5);
  EXPECT_FALSE(IsMainWindowFullScreen());
}

// The stored display choice of the profile ("left,top,width,height,format,
// windowed") as the start applies it: whatever numbers it holds, the
// rectangle's end fits and its size is the stored one (a negative size is
// empty).
TEST(PlacementTest, ProfileChoicesAtTheLimitsGiveRectanglesThatFit) {
  struct ProfileCase {
    const char* stored;
    LONG left, top, width, height;
  };
  const ProfileCase cases[] = {
      {"10,20,800,600,22,1", 10, 20, 800, 600},
      {"2147483647,2147483647,2147483647,2147483647,22,1", 0, 0, INT32_MAX, INT32_MAX},
      {"2147483647,5,1024,768,22,0", INT32_MAX - 1024, 5, 1024, 768},
      {"10,2147483000,1024,768,22,0", 10, INT32_MAX - 768, 1024, 768},
      {"10,20,-5,-2147483647,22,1", 10, 20, 0, 0},
      {"-2147483647,3,2147483647,2147483647,22,1", -INT32_MAX, 0, INT32_MAX, INT32_MAX},
  };
  RECT saved;
  GetMainWindowRect(&saved);
  const BOOL savedFullScreen = IsMainWindowFullScreen();
  for (const ProfileCase& c : cases) {
    SetMainWindowPlacement(FALSE, 640, 480, 0, 0);
    SSelectDevice choice;
    ParseSelectDevice(c.stored, choice);
    SetMainWindowPlacement(!choice.windowed, choice.width, choice.height, choice.left, choice.top);
    RECT rect;
    GetMainWindowRect(&rect);
    EXPECT_EQ(rect.left, c.left) << c.stored;
    EXPECT_EQ(rect.top, c.top) << c.stored;
    EXPECT_EQ(std::int64_t(rect.right) - rect.left, c.width) << c.stored;
    EXPECT_EQ(std::int64_t(rect.bottom) - rect.top, c.height) << c.stored;
  }
  SetMainWindowPlacement(savedFullScreen, saved.right - saved.left, saved.bottom - saved.top, saved.left, saved.top);
}

}  // namespace
