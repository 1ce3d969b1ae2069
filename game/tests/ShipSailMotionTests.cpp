#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/ShipSailMotion.h"
#include "sky/WeatherState.h"

namespace {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

TEST(ShipSailMotion, WindAngleAndSwingTargets) {
  EXPECT_NEAR(GetSailWindAngle(0), -22.5f * kDeg, 1e-6f);
  EXPECT_NEAR(GetSailWindAngle(3), -157.5f * kDeg, 1e-6f);
  EXPECT_NEAR(GetSailWindAngle(4), 157.5f * kDeg, 1e-5f);
  EXPECT_NEAR(GetSailWindAngle(7), 22.5f * kDeg, 1e-5f);
  struct Case {
    int kind;
    float a, target;
  };
  const Case cases[] = {
      {kSailSquare, 0.6f, 0.1f},
      {kSailSquareTurned, -0.6f, -0.1f},
      {kSailForeAftWide, 0.6f, 0.1f - std::numbers::pi_v<float> / 3},
      {kSailForeAftWide, -0.6f, -0.1f + std::numbers::pi_v<float> / 3},
      {kSailForeAftWide, 0.0f, -std::numbers::pi_v<float> / 3},
      {kSailForeAftNarrow, 0.6f, 0.2f - std::numbers::pi_v<float> / 6},
      {kSailForeAftNarrow, -0.6f, -0.2f + std::numbers::pi_v<float> / 6},
      {kSailFixed, 2.0f, 0.0f},
      {kSailBoom, 0.3f, -0.7853982f},  // 0.1 - pi/3 limited to 45 degrees
      {kSailBoom, -2.5f, 0.2617994f},  // raised to 15 degrees
      {kSailBoom, 2.5f, -0.2617994f},
      {kSailBoom, 0.0f, 0.7853982f},
      {kSailBoom, 1.2f, 0.4f - std::numbers::pi_v<float> / 3},  // inside the band
  };
  for (const Case& c : cases) EXPECT_NEAR(GetSailSwingTarget(c.kind, c.a), c.target, 1e-6f) << c.kind << " " << c.a;
  EXPECT_FALSE(IsForeAftSail(kSailSquare));
  EXPECT_TRUE(IsForeAftSail(kSailBoom));
  EXPECT_TRUE(IsForeAftSail(kSailFixed));
  EXPECT_FALSE(IsForeAftSail(kSailSquareTurned));
}

TEST(ShipSailMotion, OscillatorsFollowTheirSums) {
  CSailOscillators o;
  auto billow = [](float amplitude, float t) {
    float sum = 0;
    for (int k = 0; k < 4; ++k)
      sum += amplitude / (1 << k) * std::sin(2 * std::numbers::pi_v<float> * (1 << k) * t / 4.0f);
    return sum;
  };
  auto sway = [](float t) {
    return std::sin(2 * std::numbers::pi_v<float> * t / 10.1f) * (std::numbers::pi_v<float> / 32) +
           std::sin(4 * std::numbers::pi_v<float> * t / 10.1f) * (std::numbers::pi_v<float> / 64);
  };
  o.Update(1.0f, 2.0f);
  EXPECT_FLOAT_EQ(o.billowAmplitude, 0.2f);
  EXPECT_NEAR(o.billowOffset, 0.2f, 1e-6f);  // only the first term is not at a zero
  EXPECT_NEAR(o.swayAngle, sway(1.0f), 1e-6f);
  for (const float dt : {0.7f, 3.1f, 9.0f, 25.0f}) {
    const float t0 = o.billowTime, s0 = o.swayTime;
    o.Update(dt, 3.0f);
    const float bt = std::fmod(t0 + dt, 4.0f), st = std::fmod(s0 + dt, 10.1f);
    EXPECT_NEAR(o.billowTime, bt, 1e-4f) << dt;
    EXPECT_LT(o.billowTime, 4.0f);
    EXPECT_LT(o.swayTime, 10.1f);
    EXPECT_NEAR(o.billowOffset, billow(0.3f, o.billowTime), 1e-5f) << dt;
    EXPECT_NEAR(o.swayTime, st, 1e-4f) << dt;
    EXPECT_NEAR(o.swayAngle, sway(o.swayTime), 1e-5f) << dt;
  }
}

TEST(ShipSailMotion, BendStaysLimitedAndFinite) {
  struct Case {
    float angle, width, target;
    float s;  // expected half-angle sine; NAN: the unlimited value
  };
  const Case cases[] = {
      {-1.0f, 100.0f, 5.0f, -0.05f}, {-1.0f, 100.0f, -5.0f, -0.05f},  // the size of the target counts
      {1.0f, 100.0f, 5.0f, 0.05f},   {1.0f, 0.0f, 5.0f, NAN},         // no width: no limit
      {1.0f, 1e-7f, 0.0f, NAN},      {0.2f, 10.0f, 50.0f, NAN},       // inside the limit
      {1.0f, 100.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    float s, cs;
    LimitSailBend(c.angle, c.width, c.target, s, cs);
    const float expected = std::isnan(c.s) ? std::sin(c.angle / 2) : c.s;
    EXPECT_NEAR(s, expected, 2e-3f) << c.angle << " " << c.width << " " << c.target;
    EXPECT_TRUE(std::isfinite(cs));
    EXPECT_LE(std::fabs(s), 1.0f);
    EXPECT_NEAR(s * s + cs * cs, 1.0f, 2e-3f);
  }
}

TEST(ShipSailMotion, FadeOpacitiesByDirection) {
  struct Case {
    bool partner;
    int from, to;
    float weight, model, partnerAlpha;
  };
  const Case cases[] = {
      {false, 0, 1, 0.3f, 1.0f, 0.0f}, {true, 2, 0, 0.3f, 1.0f, 0.3f}, {true, 0, 2, 0.3f, 0.7f, 1.0f},
      {true, 1, 0, 0.3f, 0.7f, 0.3f},  {true, 0, 1, 0.9f, 0.1f, 0.9f},
  };
  for (const Case& c : cases) {
    const SSailFadeAlpha a = GetSailFadeAlpha(c.partner, c.from, c.to, c.weight);
    EXPECT_FLOAT_EQ(a.model, c.model) << c.from << "->" << c.to;
    EXPECT_FLOAT_EQ(a.partner, c.partnerAlpha) << c.from << "->" << c.to;
  }
}

TEST(ShipSailMotion, FlagBlendByWindSpeed) {
  struct Case {
    int w, first, second;
    float weight;
  };
  const Case cases[] = {{0, 1, 2, 0.0f},      {7, 1, 2, 7 / 8.0f}, {8, 2, 3, 0.0f},
                        {15, 2, 3, 7 / 8.0f}, {16, 3, 0, 0.0f},    {255, 3, 0, 0.0f}};
  for (const Case& c : cases) {
    const SFlagBlend b = GetFlagBlend(c.w);
    EXPECT_EQ(b.first, c.first) << c.w;
    EXPECT_EQ(b.second, c.second) << c.w;
    EXPECT_FLOAT_EQ(b.weight, c.weight) << c.w;
  }
}

TEST(ShipSailMotion, GybePhasesAndTheWaitDuringAFade) {
  CSailGybe gybe;
  float swing = 0.4f;
  int furls = 0;
  bool fading = false;
  const auto isFading = [&] { return fading; };
  const auto furl = [&] { ++furls; };
  // Same side: the swing approaches the target; mirrored while positive.
  CSailGybe::SPose pose = gybe.Step(0.6f, swing, 0.5f, isFading, furl);
  EXPECT_FLOAT_EQ(swing, 0.45f);
  EXPECT_TRUE(pose.mirrored);
  EXPECT_FALSE(gybe.IsGybing());
  EXPECT_EQ(pose.offset, 0.0f);
  // The wind comes round: the gybe starts, the sail furls; the fade it
  // starts holds the parameter.
  fading = true;
  pose = gybe.Step(-0.5f, swing, 0.5f, isFading, furl);
  EXPECT_TRUE(gybe.IsGybing());
  EXPECT_EQ(furls, 1);
  EXPECT_FLOAT_EQ(swing, -0.5f);
  EXPECT_FLOAT_EQ(gybe.GetParameter(), 1.0f);
  EXPECT_FALSE(pose.holdFurled);
  pose = gybe.Step(-0.5f, swing, 0.5f, isFading, furl);
  EXPECT_FLOAT_EQ(gybe.GetParameter(), 1.0f) << "waits while the fade runs";
  fading = false;
  const float expected[] = {0.625f, 0.25f, -0.125f, -0.5f, -0.875f, -1.0f};
  for (float t : expected) {
    pose = gybe.Step(-0.5f, swing, 0.5f, isFading, furl);
    EXPECT_FLOAT_EQ(gybe.GetParameter(), t);
    EXPECT_FLOAT_EQ(pose.offset, 40.0f * (1 - t));
    EXPECT_TRUE(pose.mirrored);
    EXPECT_TRUE(pose.holdFurled);
    EXPECT_NEAR(D3DXQuaternionLength(&pose.rotation), 1.0f, 1e-4f);
  }
  EXPECT_FALSE(gybe.IsGybing());
  EXPECT_EQ(furls, 1);
  // Settled on the new side.
  pose = gybe.Step(-0.6f, swing, 0.5f, isFading, furl);
  EXPECT_FALSE(gybe.IsGybing());
  EXPECT_FLOAT_EQ(swing, -0.525f);
  EXPECT_FALSE(pose.mirrored);
}

TEST(ShipSailMotion, WindInShipSpaceAndFlagTurn) {
  const WeatherState saved = g_weatherState;
  g_weatherState.windDirection[0] = 0.0f;
  g_weatherState.windDirection[1] = 0.0f;
  g_weatherState.windDirection[2] = -1.0f;
  g_weatherState.windDirection[3] = 0.0f;
  SetWeather(1, WEATHER_CLOUDY, 8);
  // A ship heading east (+x): its forward row is +x, its side row -z.
  const D3DXMATRIX east(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 500, 0, 500, 1);
  const D3DXVECTOR4 wind = GetShipSpaceWind(east);
  EXPECT_FLOAT_EQ(wind.x, 8.0f);  // the wind blows towards the ship's +x side
  EXPECT_FLOAT_EQ(wind.y, 0.0f);
  EXPECT_FLOAT_EQ(wind.z, 0.0f);
  g_weatherState = saved;

  D3DXMATRIX node;
  D3DXMatrixIdentity(&node);
  struct Case {
    D3DXVECTOR4 wind;
    BOOL turns;
    float sine, cosine;
  };
  const Case cases[] = {
      {D3DXVECTOR4(0, 0, 5, 0), TRUE, 0, 1},  {D3DXVECTOR4(0, 0, -5, 0), TRUE, 0, -1},
      {D3DXVECTOR4(3, 9, 0, 0), TRUE, 1, 0},  // the vertical part is dropped
      {D3DXVECTOR4(0, 7, 0, 0), FALSE, 0, 0}, {D3DXVECTOR4(1e-7f, 0, -1e-7f, 0), FALSE, 0, 0},
  };
  for (const Case& c : cases) {
    float s = 42, cs = 42;
    EXPECT_EQ(GetFlagTurn(c.wind, node, s, cs), c.turns);
    if (!c.turns) continue;
    EXPECT_NEAR(s, c.sine, 1e-6f);
    EXPECT_NEAR(cs, c.cosine, 1e-6f);
  }
}

}  // namespace
