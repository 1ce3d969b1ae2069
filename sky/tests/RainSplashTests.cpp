// The rain splash: ripple records (rates, fades, the eight-record limit and
// the owed count), the band of water in view and the strip indices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Random.h"
#include "render/Camera.h"
#include "sky/RainSplash.h"

namespace {

// The records in use with an alpha of at least 1/64.
int Visible(const CRainSplash& s) {
  int n = 0;
  for (UINT i = 0; i < s.GetRippleCount(); ++i) n += s.GetRipple(i).alpha >= CRainSplash::kMinAlpha;
  return n;
}

TEST(RainSplash, WeakRainStillStartsFourRipplesASecondAtLowAlpha) {
  ResetRandomMT();
  CRainSplash s;
  s.SetIntensity(0.05f);
  s.Update(0.25f);  // limited to 0.2 s: 4 x 0.2 = 0.8 owed, none yet
  EXPECT_EQ(s.GetRippleCount(), 0u);
  EXPECT_NEAR(s.GetSpawnAccumulator(), 0.8f, 1e-6);
  s.Update(0.1f);  // 1.2 owed: one starts
  ASSERT_EQ(s.GetRippleCount(), 1u);
  const SRainRipple& r = s.GetRipple(0);
  EXPECT_FLOAT_EQ(r.maxAlpha, 0.0625f);
  EXPECT_NEAR(r.cosAngle * r.cosAngle + r.sinAngle * r.sinAngle, 1.0f, 1e-5);
  EXPECT_GE(r.offsetU, 0.0f);
  EXPECT_LE(r.offsetU, 1.0f);
  // Intensity is capped at 1; nothing starts at 0.
  s.SetIntensity(3.0f);
  EXPECT_EQ(s.GetIntensity(), 1.0f);
  CRainSplash none;
  for (int i = 0; i < 10; ++i) none.Update(0.1f);
  EXPECT_EQ(none.GetRippleCount(), 0u);
  EXPECT_EQ(none.GetSpawnAccumulator(), 0.0f);
}

TEST(RainSplash, RipplesRiseForATenthOfASecondThenHalveEveryTenth) {
  CRainSplash s;
  s.SetIntensity(1.0f);
  s.Update(0.1f);  // one owed: starts and rises half way
  ASSERT_EQ(s.GetRippleCount(), 1u);
  EXPECT_FLOAT_EQ(s.GetRipple(0).maxAlpha, 0.5f);
  EXPECT_FLOAT_EQ(s.GetRipple(0).alpha, 0.25f);
  s.SetIntensity(0.0f);  // no more starts; this one fades out
  s.Update(0.1f);
  EXPECT_FLOAT_EQ(s.GetRipple(0).alpha, 0.5f);
  float expected = 0.5f;
  while (expected / 2.0f >= CRainSplash::kMinAlpha) {
    s.Update(0.1f);
    expected /= 2.0f;
    ASSERT_EQ(s.GetRippleCount(), 1u);
    EXPECT_FLOAT_EQ(s.GetRipple(0).alpha, expected);
  }
  // The step that crosses 1/64 frees it; the owed count stays at 0 or above.
  s.Update(0.1f);
  EXPECT_EQ(s.GetRippleCount(), 0u);
  EXPECT_GE(s.GetSpawnAccumulator(), 0.0f);
}

TEST(RainSplash, AtMostEightRipplesAndTheOwedCountDropsWhenFull) {
  CRainSplash s;
  s.SetIntensity(1.0f);
  UINT most = 0;
  bool droppedWhileFull = false;
  for (int frame = 0; frame < 40; ++frame) {
    const bool full = s.GetRippleCount() == CRainSplash::kMaxRipples && Visible(s) == 8;
    const float before = s.GetSpawnAccumulator();
    s.Update(0.2f);
    most = std::max(most, s.GetRippleCount());
    ASSERT_LE(s.GetRippleCount(), CRainSplash::kMaxRipples);
    ASSERT_GE(s.GetSpawnAccumulator(), 0.0f);
    ASSERT_LE(s.GetSpawnAccumulator(), 8.0f);
    if (full && s.GetSpawnAccumulator() < before + 2.0f - 1e-4f) droppedWhileFull = true;
  }
  EXPECT_EQ(most, CRainSplash::kMaxRipples);
  EXPECT_TRUE(droppedWhileFull);
}

TEST(RainSplash, TooFaintRipplesAreFreedAtOnce) {
  CRainSplash s;
  s.SetIntensity(0.01f);  // maxAlpha 0.0125, below 1/64
  for (int i = 0; i < 10; ++i) s.Update(0.1f);
  EXPECT_EQ(Visible(s), 0);
  EXPECT_LE(s.GetRippleCount(), 1u);
  EXPECT_GE(s.GetSpawnAccumulator(), 0.0f);
}

TEST(RainSplash, BandOfWaterInView) {
  struct Case {
    const char* name;
    D3DXVECTOR4 eye, target;
    bool seen;
    float bottom, top;  // at unit depth; NAN: not checked
  };
  const float k = 0.8f;  // the view-plane size set below
  const float h = 1000.0f, n = 10.0f, f = 100000.0f;
  const Case cases[] = {
      // Straight down: the whole screen.
      {"down", {0, h, 0, 1}, {0, 0, 0, 1}, true, -0.5f * k, 0.5f * k},
      // Level: from the bottom edge up to the horizon at the far plane.
      {"level", {0, h, 0, 1}, {0, h, -100, 1}, true, -0.5f * k, -h / f},
      // Steeply up: the water lies below the screen.
      {"up", {0, h, 0, 1}, {0, h + 1000, -100, 1}, false, 0, 0},
      // Straight up: none.
      {"zenith", {0, h, 0, 1}, {0, h + 100, 0, 1}, false, 0, 0},
      // Down at 45 degrees: from the bottom edge to the far horizon line.
      {"oblique",
       {0, h, 0, 1},
       {0, h - 100, -100, 1},
       true,
       -0.5f * k,
       (std::sqrt(0.5f) * f - h) / (std::sqrt(0.5f) * f)},
  };
  for (const Case& c : cases) {
    CCamera camera;
    camera.SetPerspective(1.0f, 1.0f, n, f);
    camera.SetViewPlaneSize(k);
    camera.SetEyeTarget(c.eye, c.target);
    float bottom = 99.0f, top = 99.0f;
    EXPECT_EQ(CRainSplash::ComputeBand(camera, &bottom, &top) != 0, c.seen) << c.name;
    if (!c.seen) continue;
    EXPECT_NEAR(bottom, c.bottom, 1e-4) << c.name;
    EXPECT_NEAR(top, std::min(c.top, 0.5f * k), 1e-4) << c.name;
  }
}

TEST(RainSplash, StripIndicesCoverTheGridWithDegenerateJoins) {
  std::vector<WORD> idx(CRainSplash::kIndexCount);
  CRainSplash::BuildIndices(idx.data());
  EXPECT_EQ(CRainSplash::kIndexCount, 508u);
  EXPECT_EQ(CRainSplash::kTriangleCount, 506u);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 16);
  EXPECT_EQ(idx[31], 31);
  // The first join: the end of row 0's strip repeated, then row 1's start.
  EXPECT_EQ(idx[32], 31);
  EXPECT_EQ(idx[33], 16);
  EXPECT_EQ(idx[34], 16);
  EXPECT_EQ(idx[35], 32);
  EXPECT_EQ(idx[507], 255);
  int real = 0;
  for (UINT t = 0; t < CRainSplash::kTriangleCount; ++t) {
    const WORD a = idx[t], b = idx[t + 1], c = idx[t + 2];
    ASSERT_LT(std::max({a, b, c}), 256);
    real += a != b && b != c && a != c;
  }
  // Two triangles for each of the 15 x 15 cells; the rest are degenerate.
  EXPECT_EQ(real, 2 * 15 * 15);
}

}  // namespace
