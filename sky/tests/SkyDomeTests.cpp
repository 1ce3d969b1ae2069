// The scattering dome's model, mesh and parameter checks, and the
// continuous sky's blend (no device).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sky/ScatteringSkyDome.h"

namespace {

// A sun at the zenith, white sun term (intensity 0.2, g 0, phase and glow
// 0.5), blue sky term (strength 0.5, height 0.5), white extinction, red haze
// (strength 0.5, height 0.25), no ambient: values easy to derive by hand.
SSkyParamValues HandValues() {
  SSkyParamValues v;
  v.direction[0] = 0, v.direction[1] = -1, v.direction[2] = 0;
  SScatterParams& p = v.block;
  p.sun.r = p.sun.g = p.sun.b = 1.0f;
  p.sun.intensity = 0.2f;
  p.sun.asymmetry = 0.0f;
  p.sun.phaseStrength = 0.5f;
  p.sun.glowStrength = 0.5f;
  p.sky.r = 0, p.sky.g = 0, p.sky.b = 1.0f;
  p.sky.strength = 0.5f;
  p.sky.heightScale = 0.5f;
  p.extinction.r = p.extinction.g = p.extinction.b = 1.0f;
  p.extinction.strength = 1.0f;
  p.extinction.heightScale = 0.25f;
  p.haze.r = 1.0f, p.haze.g = 0, p.haze.b = 0;
  p.haze.strength = 0.5f;
  p.haze.heightScale = 0.25f;
  v.rings = 2;
  v.segments = 3;
  v.flags = 0;
  return v;
}

SkyParams Params(const SSkyParamValues& v) {
  SkyParams p;
  WriteSkyParams(v, p);
  return p;
}

void ExpectColor(const D3DXVECTOR4& c, float r, float g, float b) {
  EXPECT_NEAR(c.x, r, 1e-5);
  EXPECT_NEAR(c.y, g, 1e-5);
  EXPECT_NEAR(c.z, b, 1e-5);
  EXPECT_EQ(c.w, 1.0f);
}

TEST(SkyDaylight, FallsFromTheHorizonToTwentyDegreesBelow) {
  const struct {
    float y, expected;
  } cases[] = {{-1.0f, 1.0f}, {0.0f, 1.0f}, {kSkyHorizonSine / 2, 0.25f}, {0.34202f, 0.0f}, {0.9f, 0.0f}};
  for (const auto& c : cases) {
    const float d[3] = {0.0f, c.y, 0.0f};
    EXPECT_NEAR(SkyDaylightFactor(d), c.expected, 1e-6) << c.y;
  }
}

TEST(SkyDome, ColoursAtZenithAndHorizonMatchTheHandDerivation) {
  CScatteringSkyDome dome;
  ASSERT_TRUE(dome.SetParameters(Params(HandValues())));
  // The dome's default radius: h / R is what matters.
  const float r = dome.GetRadius();
  // Zenith: gamma 1, b = 2^-2, d = 0.5 x 2^-4. M = 0.2, S = (0.025, 0.025,
  // 0.225), the sum (0.225, 0.225, 0.425), then the haze by d.
  const float d = 0.03125f;
  ExpectColor(dome.ComputeVertexColor(D3DXVECTOR3(0, r, 0)), 0.225f * (1 - d) + d, 0.225f * (1 - d), 0.425f * (1 - d));
  // Horizon at 90 degrees from the sun: gamma 0, b = c = 1, d = 0.5. M = 0.1,
  // S = (0.1, 0.1, 0.3), the sum (0.2, 0.2, 0.4), half haze.
  ExpectColor(dome.ComputeVertexColor(D3DXVECTOR3(0, 0, r)), 0.6f, 0.1f, 0.2f);
  // The same through ComputeColor directly.
  ExpectColor(dome.ComputeColor(0.0f, 1.0f, 1.0f, 0.5f), 0.6f, 0.1f, 0.2f);
  // The sun colour looks along the light at the sun's height.
  ExpectColor(dome.GetSunColor(), 0.225f * (1 - d) + d, 0.225f * (1 - d), 0.425f * (1 - d));
}

TEST(SkyDome, ExtinctionAndAmbientEnterAsDerived) {
  SSkyParamValues v = HandValues();
  // Extinction colour (0.5 byte-wise 255/2 is not exact: use 0) with
  // strength 1: Bx = 0, Dx = 0; ambient 51/255 = 0.2 in every channel.
  v.block.extinction.r = v.block.extinction.g = v.block.extinction.b = 0.0f;
  v.block.ambient[0] = v.block.ambient[1] = v.block.ambient[2] = 0.2f;
  v.block.haze.strength = 0.0f;
  CScatteringSkyDome dome;
  ASSERT_TRUE(dome.SetParameters(Params(v)));
  const float(*c)[4] = dome.GetConstants();
  EXPECT_EQ(c[1][0], 0.0f);  // Dx
  EXPECT_EQ(c[3][0], 0.0f);  // Bx
  // Horizon: c = 1, so the extinction removes everything but the ambient.
  ExpectColor(dome.ComputeVertexColor(D3DXVECTOR3(0, 0, dome.GetRadius())), 0.2f, 0.2f, 0.2f);
  // With flag bit 2 the ambient is scaled by 1 - t = 0.8.
  v.flags = kSkyFlagAmbientByIntensity;
  ASSERT_TRUE(dome.SetParameters(Params(v)));
  EXPECT_NEAR(dome.GetConstants()[4][0], 0.16f, 1e-6);
}

TEST(SkyDome, MeshCountsAndIndices) {
  const struct { DWORD rings, segments, vertices, indices; } cases[] = {{2, 3, 7, 12}, {10, 24, 241, 26 + 9 * 49}};
  for (const auto& c : cases) {
    EXPECT_EQ(SkyVertexCount(c.rings, c.segments), c.vertices);
    ASSERT_EQ(SkyIndexCount(c.rings, c.segments), c.indices);
    std::vector<WORD> indices(c.indices);
    BuildSkyIndices(c.rings, c.segments, indices.data());
    for (WORD i : indices) EXPECT_LT(i, c.vertices);
    // The strip begins with the fan's closing index.
    EXPECT_EQ(indices[c.segments + 1], 1);
    std::vector<D3DXVECTOR3> positions(c.vertices);
    BuildSkyPositions(c.rings, c.segments, 100.0f, positions.data());
    EXPECT_NEAR(positions[0].y, 100.0f, 1e-4);
    for (const D3DXVECTOR3& p : positions) EXPECT_NEAR(D3DXVec3Length(&p), 100.0f, 1e-2);
    // The last ring is the horizon.
    EXPECT_NEAR(positions.back().y, 0.0f, 1e-2);
  }
  std::vector<WORD> small(12);
  BuildSkyIndices(2, 3, small.data());
  EXPECT_EQ(small, (std::vector<WORD>{0, 1, 2, 3, 1, 4, 2, 5, 3, 6, 1, 4}));
}

TEST(SkyDome, ParameterRecordsAreCheckedBeforeUse) {
  struct Case {
    const char* what;
    void (*mutate)(SSkyParamValues&);
    bool accepted;
  };
  const Case cases[] = {
      {"hand values", [](SSkyParamValues&) {}, true},
      {"g = 1", [](SSkyParamValues& v) { v.block.sun.asymmetry = 1.0f; }, false},
      {"g = -1", [](SSkyParamValues& v) { v.block.sun.asymmetry = -1.0f; }, false},
      {"zero sky height", [](SSkyParamValues& v) { v.block.sky.heightScale = 0; }, false},
      {"zero extinction height", [](SSkyParamValues& v) { v.block.extinction.heightScale = 0; }, false},
      {"zero haze height", [](SSkyParamValues& v) { v.block.haze.heightScale = 0; }, false},
      {"NaN phase", [](SSkyParamValues& v) { v.block.sun.phaseStrength = std::nanf(""); }, false},
      {"one ring", [](SSkyParamValues& v) { v.rings = 1; }, false},
      {"two segments", [](SSkyParamValues& v) { v.segments = 2; }, false},
      {"65536 vertices", [](SSkyParamValues& v) { v.rings = 5, v.segments = 13107; }, true},
      {"65537 vertices", [](SSkyParamValues& v) { v.rings = 256, v.segments = 256; }, false},
      {"huge sizes", [](SSkyParamValues& v) { v.rings = 0x80000000u, v.segments = 4; }, false},
      {"zero direction", [](SSkyParamValues& v) { v.direction[0] = v.direction[1] = v.direction[2] = 0; }, false},
  };
  for (const Case& c : cases) {
    SSkyParamValues v = HandValues();
    c.mutate(v);
    CScatteringSkyDome dome;
    ASSERT_TRUE(dome.SetParameters(Params(HandValues())));
    SkyParams before;
    dome.GetParameters(before);
    EXPECT_EQ(bool(dome.SetParameters(Params(v))), c.accepted) << c.what;
    if (!c.accepted) {
      SkyParams after;
      dome.GetParameters(after);
      EXPECT_EQ(std::memcmp(before.bytes, after.bytes, kSkyParamsSize), 0) << c.what;
    }
  }
  // Flags above 7 read as 0.
  SSkyParamValues v = HandValues();
  v.flags = 8;
  CScatteringSkyDome dome;
  ASSERT_TRUE(dome.SetParameters(Params(v)));
  EXPECT_EQ(dome.GetFlags(), 0u);
}

TEST(SkyDome, ParametersRoundTripAndTheDirectionIsNormalised) {
  SSkyParamValues v = HandValues();
  v.direction[0] = 3, v.direction[1] = -4, v.direction[2] = 0;
  v.flags = 7;
  CScatteringSkyDome dome;
  ASSERT_TRUE(dome.SetParameters(Params(v)));
  EXPECT_NEAR(dome.GetLightDirection()[0], 0.6f, 1e-6);
  EXPECT_NEAR(dome.GetLightDirection()[1], -0.8f, 1e-6);
  SkyParams out;
  dome.GetParameters(out);
  SSkyParamValues back;
  ReadSkyParams(out, back);
  EXPECT_NEAR(back.direction[0], 0.6f, 1e-6);
  EXPECT_EQ(back.rings, 2u);
  EXPECT_EQ(back.segments, 3u);
  EXPECT_EQ(back.flags, 7u);
  EXPECT_NEAR(back.block.sun.intensity, 0.2f, 0.01f);
  EXPECT_EQ(back.block.sky.heightScale, 0.5f);
  // ChangeParameters keeps the mesh size.
  SSkyParamValues other = v;
  other.rings = 3;
  EXPECT_FALSE(dome.ChangeParameters(Params(other)));
  other = v;
  other.block.sun.intensity = 0.5f;
  EXPECT_TRUE(dome.ChangeParameters(Params(other)));
}

TEST(SkyDome, SettersMarkDirtyAndModeTwoRefusesChanges) {
  CScatteringSkyDome dome;
  ASSERT_TRUE(dome.SetParameters(Params(HandValues())));
  EXPECT_FALSE(dome.IsDirty());
  const float same[3] = {0, -1, 0};
  EXPECT_TRUE(dome.SetSunDirection(same));
  EXPECT_FALSE(dome.IsDirty());
  const float other[3] = {0, -2, 1};
  EXPECT_TRUE(dome.SetSunDirection(other));
  EXPECT_TRUE(dome.IsDirty());
  dome.Update();
  EXPECT_FALSE(dome.IsDirty());
  const float zero[3] = {0, 0, 0};
  EXPECT_FALSE(dome.SetSunDirection(zero));
  SScatterParams block = HandValues().block;
  block.haze.heightScale = 0;
  EXPECT_FALSE(dome.SetParameterBlock(block));
  EXPECT_TRUE(dome.SetParameterBlock(HandValues().block));
  EXPECT_TRUE(dome.IsDirty());
}

TEST(SkyDome, StrongHazeGivesItsColourOnTheHorizon) {
  SSkyParamValues v = HandValues();
  v.block.haze.strength = 1.5f;
  v.block.haze.g = 0.5f;
  CScatteringSkyDome dome;
  ASSERT_TRUE(dome.SetParameters(Params(v)));
  for (float x : {-1.0f, 0.0f, 1.0f}) {
    const D3DXVECTOR3 p(x * dome.GetRadius(), 0, dome.GetRadius());
    const D3DXVECTOR4 c = dome.ComputeVertexColor(p);
    EXPECT_NEAR(c.x, 1.0f, 1e-6);
    EXPECT_NEAR(c.y, 127 / 255.0f, 1e-6);  // stored as a byte, truncated
    EXPECT_NEAR(c.z, 0.0f, 1e-6);
  }
}

TEST(ContinuousSky, MoonLightNeedsADarkSunAndARisenMoon) {
  CScatteringContinuousSky sky;
  const struct {
    float sunY, moonY, daylight, moon;
  } cases[] = {
      {-0.5f, -0.5f, 1.0f, 0.0f},                                                // day
      {0.6f, 0.5f, 0.0f, 0.0f},                                                  // moon below the horizon
      {0.6f, -0.5f, 0.0f, 1.0f},                                                 // full night, moon high
      {0.4f, -0.5f, 0.0f, (0.4f - kSkyHorizonSine) / (0.5f - kSkyHorizonSine)},  // sun 24 degrees down
      {0.6f, -0.2f, 0.0f, 0.32f},                                                // moon low: 8 y^2
  };
  for (const auto& c : cases) {
    const float sun[3] = {0, c.sunY, std::sqrt(1 - c.sunY * c.sunY)};
    const float moon[3] = {0, c.moonY, std::sqrt(1 - c.moonY * c.moonY)};
    sky.SetDirections(sun, moon);
    EXPECT_NEAR(sky.GetDaylight(), c.daylight, 1e-5) << c.sunY << " " << c.moonY;
    EXPECT_NEAR(sky.GetMoonLight(), c.moon, 1e-5) << c.sunY << " " << c.moonY;
  }
}

TEST(ContinuousSky, AtNightTheMoonLightsTheSkyWithoutNaN) {
  CScatteringContinuousSky sky;
  ASSERT_TRUE(sky.SetParameters(Params(HandValues())));
  SkyState state;
  state.day = HandValues().block;
  state.moon.asymmetry = -0.9f;
  state.day.sun.asymmetry = 0.9f;  // the blend crosses zero: fine
  state.sky2.heightScale = -0.5f;  // opposite heights: the blend crosses 0
  state.day.sky.heightScale = 0.5f;
  ASSERT_TRUE(sky.SetSkyState(state));
  const float sun[3] = {0, 0.6f, 0.8f};
  const float moon[3] = {0, -0.8f, 0.6f};
  for (float f : {0.0f, 0.5f, 1.0f}) {
    sky.SetTimeBlend(f);
    sky.SetDirections(sun, moon);
    sky.UpdateConstants();
    // At full night the light is the moon's direction.
    EXPECT_NEAR(sky.GetLightDirection()[1], -0.8f, 1e-6);
    const D3DXVECTOR4 c = sky.ComputeVertexColor(D3DXVECTOR3(0, sky.GetRadius(), 0));
    EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
    const D3DXVECTOR4 m = sky.GetMoonColor();
    EXPECT_TRUE(std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z));
  }
  // Half-day: the sky term blends halfway between F and A, g stays inside.
  const float halfSun[3] = {0, kSkyHorizonSine * (1 - std::sqrt(0.5f)), 1};
  sky.SetDirections(halfSun, moon);
  sky.UpdateConstants();
  for (float v : sky.GetConstants()[5]) EXPECT_TRUE(std::isfinite(v));
  // An invalid state is refused.
  state.extinction2.heightScale = 0;
  EXPECT_FALSE(sky.SetSkyState(state));
}

TEST(ContinuousSky, GetMoonColorUsesAUnitDirection) {
  CScatteringContinuousSky sky;
  ASSERT_TRUE(sky.SetParameters(Params(HandValues())));
  const float sun[3] = {0, 0.9f, 0.1f};
  const float unit[3] = {0, -0.6f, 0.8f};
  const float longer[3] = {0, -6.0f, 8.0f};
  sky.SetDirections(sun, unit);
  sky.UpdateConstants();
  const D3DXVECTOR4 a = sky.GetMoonColor();
  sky.SetDirections(sun, longer);
  sky.UpdateConstants();
  const D3DXVECTOR4 b = sky.GetMoonColor();
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
  EXPECT_NEAR(a.z, b.z, 1e-6);
}

}  // namespace
