/*
 * Tests the game parameter store and the game clock that reads its day, month and year lengths
 * from the global parameters. The defaults are flags 12 and lengths 180, 5400 and 64800 in
 * parameters 16 to 18. The clock tests cover millisecond truncation, wrapping at the day and year
 * lengths, and capping of the month. GameClockTest restores the three global lengths after each
 * test.
 */
#include <gtest/gtest.h>

#include "game/GameParameter.h"

namespace {

// Restores the day, month and year lengths a test changes.
class GameClockTest : public ::testing::Test {
 protected:
  // The clock reads the global parameter, so restoring the defaults keeps later tests on a 180 s
  // day.
  void TearDown() override {
    GetGameParameter()->SetParameter(CGameParameter::kDayLength, 180);
    GetGameParameter()->SetParameter(CGameParameter::kMonthLength, 5400);
    GetGameParameter()->SetParameter(CGameParameter::kYearLength, 64800);
  }
  CGameClock clock;
};

TEST(GameParameterTest, InitialValuesFlagsAndBounds) {
  CGameParameter p;
  EXPECT_EQ(p.GetFlags(), 12);
  EXPECT_EQ(p.GetParameter(16), 180);
  EXPECT_EQ(p.GetParameter(17), 5400);
  EXPECT_EQ(p.GetParameter(18), 64800);
  EXPECT_EQ(p.GetParameter(0), 0);
  EXPECT_EQ(p.GetColor(2), 0xFF0CDD4Cu);
  EXPECT_EQ(p.GetColor(12), 0xFF80AAFFu);

  // Clearing 4096 alone keeps 8192. TestFlag on a mask answers 1 when any of its bits is set.
  p.SetFlag(4096 | 8192, 1);
  EXPECT_EQ(p.TestFlag(8192), 1);
  p.SetFlag(4096, 0);
  EXPECT_EQ(p.TestFlag(4096), 0);
  EXPECT_EQ(p.TestFlag(8192 | 4096), 1);
  p.ToggleNamePlates();
  EXPECT_EQ(p.TestFlag(128), 1);
  p.ToggleNamePlates();
  EXPECT_EQ(p.TestFlag(128), 0);

  // SetParameter returns the index it was given in each case. Index 19 stores nothing, while index
  // 3 stores 7.
  EXPECT_EQ(p.SetParameter(19, 7), 19);
  EXPECT_EQ(p.GetParameter(19), 0);
  EXPECT_EQ(p.SetParameter(-1, 7), -1);
  EXPECT_EQ(p.SetParameter(3, 7), 3);
  EXPECT_EQ(p.GetParameter(3), 7);
  p.SetColor(13, 1);
  EXPECT_EQ(p.GetColor(13), 0u);
}

TEST_F(GameClockTest, StepsTruncateToMillisecondsAndWrap) {
  // Each step is truncated on its own: 0.9 ms adds 0 and 1.9 ms adds 1, so the total is 1 ms, not
  // 2.8 ms.
  clock.AdvanceClock(0.0009f);
  EXPECT_EQ(clock.GetDayClock(), 0u);
  EXPECT_EQ(clock.GetPlayTime(), 0u);
  clock.AdvanceClock(0.0019f);
  EXPECT_EQ(clock.GetDayClock(), 1u);
  clock.SetDayClock(179999);
  // 179999 + 2 = 180001 wraps to 1 on the 180 s day. Play time is 0 + 1 + 2 = 3. A negative step
  // adds nothing.
  clock.AdvanceClock(0.002f);
  EXPECT_EQ(clock.GetDayClock(), 1u);
  EXPECT_EQ(clock.GetPlayTime(), 3u);
  clock.AdvanceClock(-5.0f);
  EXPECT_EQ(clock.GetPlayTime(), 3u);
}

TEST_F(GameClockTest, SeaStatusTimeOfDayReadsWithinTheDay) {
  // The locally built sea status sets 287 s on a 180 s day.
  clock.SetDayClock(287000);
  EXPECT_NEAR(clock.GetTimeOfDay(), 107000.0f / 180000.0f, 1e-6f);
  EXPECT_LT(clock.GetTimeOfDay(), 1.0f);
  // The stored 287000 is read within the day as 107000 ms. Advancing by 500 ms gives 107500.
  clock.AdvanceClock(0.5f);
  EXPECT_EQ(clock.GetDayClock(), 107500u);
  EXPECT_NEAR(clock.GetTimeOfDay(), 107500.0f / 180000.0f, 1e-6f);
}

TEST_F(GameClockTest, MonthCaps) {
  struct Case {
    int monthLength, yearLength;
    DWORD yearClock;
    int month;
    float monthOfYear;
  };
  // 59400000 / 5400000 = 11 full months gives month 12. With a month length of 1000, 20 months are
  // capped at 12, while the month of year reads 13. A month length of 0 gives month 6.
  const Case cases[] = {
      {5400, 64800, 0, 1, 1.0f},
      {5400, 64800, 59400000, 12, 12.0f},
      {5400, 64800, 64799999, 12, 1.0f + 64799999.0f / 5400000.0f},
      {1000, 64800, 20000000, 12, 13.0f},
      {0, 64800, 5000, 6, 6.0f},
  };
  for (const Case& c : cases) {
    GetGameParameter()->SetParameter(CGameParameter::kMonthLength, c.monthLength);
    GetGameParameter()->SetParameter(CGameParameter::kYearLength, c.yearLength);
    clock.SetYearClock(c.yearClock);
    EXPECT_EQ(clock.GetMonth(), c.month) << c.yearClock;
    EXPECT_NEAR(clock.GetMonthOfYear(), c.monthOfYear, 1e-4f) << c.yearClock;
  }
  GetGameParameter()->SetParameter(CGameParameter::kMonthLength, 5400);
  clock.SetYearClock(64799000);
  // 64799000 + 1000 reaches the year length and wraps to 0, which is month 1.
  clock.AdvanceClock(1.0f);
  EXPECT_EQ(clock.GetYearClock(), 0u);
  EXPECT_EQ(clock.GetMonth(), 1);
}

}  // namespace
