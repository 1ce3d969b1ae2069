/*
 * Exercises SSoundFade, which moves `current` in a straight line from its value at Start to a
 * target over a duration measured in tick counts, so that a counter wrap does not disturb it. A
 * zero duration sets the target at once, `held` freezes stepping, and Step reports whether
 * `current` changed.
 */
#include <gtest/gtest.h>

#include "sound/SoundFade.h"

namespace {

TEST(SoundFadeTest, StepsLinearlyAcrossTheTickWrap) {
  SSoundFade fade;
  fade.current = 1.0f;
  const DWORD start = 0xFFFFFF00u;  // 256 ms before the counter wraps
  fade.Start(0.0f, 1000, start);
  EXPECT_TRUE(fade.IsRunning());
  EXPECT_FALSE(fade.Step(start));  // no change yet
  EXPECT_TRUE(fade.Step(start + 500));  // wraps to 0x000000F4
  EXPECT_FLOAT_EQ(fade.current, 0.5f);
  EXPECT_TRUE(fade.Step(start + 1000));
  EXPECT_FLOAT_EQ(fade.current, 0.0f);
  EXPECT_FALSE(fade.IsRunning());
  EXPECT_FALSE(fade.Step(start + 2000));
}

TEST(SoundFadeTest, ZeroDurationAndHeldFades) {
  SSoundFade fade;
  fade.current = 0.25f;
  fade.Start(0.75f, 0, 100);
  EXPECT_FLOAT_EQ(fade.current, 0.75f);  // at once
  EXPECT_FALSE(fade.IsRunning());
  fade.Start(0.0f, 100, 100);
  fade.held = TRUE;
  EXPECT_FALSE(fade.Step(150));
  EXPECT_FLOAT_EQ(fade.current, 0.75f);
  fade.held = FALSE;
  EXPECT_TRUE(fade.Step(150));
  // Halfway from 0.75 to 0 after 50 of the 100 ms: the held step did not move the fade's start, so
  // elapsed time still counts from 100.
  EXPECT_FLOAT_EQ(fade.current, 0.375f);
}

}  // namespace
