// The sea's lights from a colour set, the sky's values and the weather: the
// day and night blend, the weather's dimming, the fill light along the
// view, the hemisphere light taking the key light's ambient, the fog, and
// the water's sun near the horizon.
#include <gtest/gtest.h>

#include <cmath>

#include "ocean/scene/SeaLighting.h"
#include "sky/CloudManager.h"
#include "sky/ColorManager.h"

namespace {

// Light colour i is (i / 16, 0.5, 1 - i / 16, 0.5).
SColorSet Colors() {
  SColorSet set;
  for (int i = 0; i < 12; ++i) {
    set.light[i][0] = static_cast<float>(i) / 16.0f;
    set.light[i][1] = 0.5f;
    set.light[i][2] = 1.0f - static_cast<float>(i) / 16.0f;
    set.light[i][3] = 0.5f;
  }
  return set;
}

SSeaLightInputs Day(const SColorSet& set) {
  SSeaLightInputs in;
  in.colors = &set;
  in.hasDome = 1;
  in.sunLight = 1.0f;
  in.moonLight = 0.2f;
  in.sunDirection = D3DXVECTOR4(0.0f, -1.0f, 0.0f, 0.0f);
  in.sunColor = D3DXVECTOR4(1.0f, 0.5f, 1.0f, 1.0f);
  in.horizonColor = D3DXVECTOR4(0.6f, 0.7f, 0.8f, 1.0f);
  in.viewDirection = D3DXVECTOR4(0.0f, 0.0f, 10.0f, 0.0f);
  return in;
}

TEST(SeaLighting, ByFullDayTheDayColoursLightTheScene) {
  const SColorSet set = Colors();
  SSeaLights lights;
  ComputeSeaLights(Day(set), &lights);
  // t = 0: light colour 0 modulated by the dome's sun colour, strength 1.
  EXPECT_FLOAT_EQ(lights.sun.GetColor().r, 0.0f);
  EXPECT_FLOAT_EQ(lights.sun.GetColor().g, 0.25f);
  EXPECT_FLOAT_EQ(lights.sun.GetColor().b, 1.0f);
  EXPECT_FLOAT_EQ(lights.sun.GetAmbient().r, 8.0f / 16.0f) << "light colour 8";
  EXPECT_FLOAT_EQ(lights.terrain.GetColor().r, 6.0f / 16.0f) << "light colour 6";
  EXPECT_FLOAT_EQ(lights.terrain.GetAmbient().r, lights.sun.GetAmbient().r);
  EXPECT_FLOAT_EQ(lights.key.GetColor().r, 0.0f);
  EXPECT_FLOAT_EQ(lights.key.GetColor().g, 0.25f);
  // The key light's ambient (light colour 4) went into the hemisphere light.
  EXPECT_FLOAT_EQ(lights.key.GetAmbient().r, 0.0f);
  EXPECT_FLOAT_EQ(lights.hemisphere.GetColor().r, 4.0f / 16.0f * 1.7f * 0.5f);
  EXPECT_FLOAT_EQ(lights.hemisphere.GetAmbient().r, 4.0f / 16.0f * 1.7f * 0.5f);
  EXPECT_FLOAT_EQ(lights.hemisphere.GetDirection().y, 1.0f);
  // The fill light: colour 2 at full strength, along the view.
  EXPECT_FLOAT_EQ(lights.fill.GetColor().r, 2.0f / 16.0f * (0.5f * 1.0f + 0.0f));
  EXPECT_FLOAT_EQ(lights.fill.GetColor().a, 1.0f);
  EXPECT_FLOAT_EQ(lights.fill.GetDirection().z, 1.0f);
  EXPECT_FLOAT_EQ(lights.sun.GetDirection().y, -1.0f);
  // No clouds: the fog is the horizon's colour.
  EXPECT_FLOAT_EQ(lights.fogColor.y, 0.7f);
}

TEST(SeaLighting, AtNightTheNightColoursAndTheMoonLight) {
  const SColorSet set = Colors();
  SSeaLightInputs in = Day(set);
  in.sunLight = 0.0f;
  in.moonLight = 0.25f;
  SSeaLights lights;
  ComputeSeaLights(in, &lights);
  // t = 1: light colour 1, strength k = 0.25.
  EXPECT_FLOAT_EQ(lights.sun.GetColor().r, 1.0f / 16.0f * 0.25f);
  EXPECT_FLOAT_EQ(lights.sun.GetAmbient().r, 9.0f / 16.0f);
  EXPECT_FLOAT_EQ(lights.terrain.GetColor().r, 7.0f / 16.0f);
  EXPECT_FLOAT_EQ(lights.key.GetColor().r, 3.0f / 16.0f * 0.25f);
  EXPECT_FLOAT_EQ(lights.hemisphere.GetColor().r, 5.0f / 16.0f * 1.7f * 0.5f);
  // The fill light dims towards its alpha: 0.5 x 0.25 + 0.75.
  EXPECT_FLOAT_EQ(lights.fill.GetColor().r, 2.0f / 16.0f * 0.875f);
}

// Under clouds: the clouds' light (sun direction, light colours 10 and 11
// by the sun and moon light, the unadjusted ambient) and the sun's ambient
// desaturated and dimmed by the clouds; the fog moves towards the clouds'
// colour by the larger of their darkness and the weather.
TEST(SeaLighting, UnderCloudsTheAmbientFollowsTheirCoverAndTheFogTheirColour) {
  const SColorSet set = Colors();
  CCloudManager clouds;
  // All colour gone (clear factor 0), storm-dimmed (calm 0): the smallest
  // channel, x 0.7.
  clouds.SetFactors(1.0f, 0.0f, 0.0f);
  SSeaLightInputs in = Day(set);
  in.hasClouds = 1;
  in.clouds = &clouds;
  in.cloudDarkness = 0.75f;
  in.cloudColor = D3DXVECTOR4(0.2f, 0.2f, 0.2f, 1.0f);
  in.weather = 0.5f;
  SSeaLights lights;
  ComputeSeaObjectLights(in, &lights);
  // Light colour 8 is (0.5, 0.5, 0.5, 0.5): grey already, x 0.7.
  EXPECT_FLOAT_EQ(lights.sun.GetAmbient().r, 0.5f * 0.7f);
  EXPECT_FLOAT_EQ(lights.terrain.GetAmbient().b, 0.5f * 0.7f);
  EXPECT_FLOAT_EQ(lights.cloud.GetAmbient().r, 0.5f) << "the clouds adjust it themselves";
  EXPECT_FLOAT_EQ(lights.cloud.GetColor().r, 10.0f / 16.0f * 1.0f) << "k = max(1, 0.2)";
  EXPECT_FLOAT_EQ(lights.cloud.GetColor().b, 6.0f / 16.0f);
  EXPECT_FLOAT_EQ(lights.cloud.GetDirection().y, -1.0f);
  ComputeSeaFogAndHemisphere(in, &lights);
  // e = max(0.75, 0.5): a quarter of the horizon, three quarters cloud.
  EXPECT_FLOAT_EQ(lights.fogColor.x, 0.6f * 0.25f + 0.2f * 0.75f);
  EXPECT_FLOAT_EQ(lights.fogColor.z, 0.8f * 0.25f + 0.2f * 0.75f);
  // Fair clouds keep the colours: light colour 9's blue stays bluer.
  clouds.SetFactors(0.0f, 1.0f, 1.0f);
  in.sunLight = 0.0f;  // night: colour 9 = (9/16, 0.5, 7/16, 0.5)
  ComputeSeaLights(in, &lights);
  EXPECT_FLOAT_EQ(lights.sun.GetAmbient().r, 9.0f / 16.0f);
  EXPECT_FLOAT_EQ(lights.sun.GetAmbient().b, 7.0f / 16.0f);
  // One step or two: the same lights.
  SSeaLights whole;
  ComputeSeaLights(in, &whole);
  SSeaLights halves;
  ComputeSeaObjectLights(in, &halves);
  ComputeSeaFogAndHemisphere(in, &halves);
  EXPECT_FLOAT_EQ(whole.hemisphere.GetColor().g, halves.hemisphere.GetColor().g);
  EXPECT_FLOAT_EQ(whole.fogColor.y, halves.fogColor.y);
}

// The weather value is clamped to 1: from there the sun and key lights
// are dark; the ambient colours stay.
TEST(SeaLighting, AWeatherValueAboveOneDarkensTheSunCompletely) {
  const SColorSet set = Colors();
  for (float weather : {1.0f, 1.5f}) {
    SSeaLightInputs in = Day(set);
    in.weather = weather;
    SSeaLights lights;
    ComputeSeaLights(in, &lights);
    EXPECT_FLOAT_EQ(lights.sun.GetColor().b, 0.0f) << weather;
    EXPECT_FLOAT_EQ(lights.key.GetColor().b, 0.0f) << weather;
    EXPECT_FLOAT_EQ(lights.sun.GetAmbient().r, 0.5f) << weather;
  }
  EXPECT_FLOAT_EQ(SeaWeatherClamp(1.5f), 1.0f);
  EXPECT_FLOAT_EQ(SeaWeatherDarkness(1.5f, 0.25f), 1.0f);
  EXPECT_FLOAT_EQ(SeaWeatherDarkness(0.25f, 0.5f), 0.5f);
}

// Without a dome there is neither sun nor moon: k = 0 and t = 0; the fog
// is white.
TEST(SeaLighting, WithoutADomeTheSunIsDarkAndTheFogWhite) {
  const SColorSet set = Colors();
  SSeaLightInputs in = Day(set);
  in.hasDome = 0;
  SSeaLights lights;
  ComputeSeaLights(in, &lights);
  EXPECT_FLOAT_EQ(SeaNightBlend(in), 0.0f);
  EXPECT_FLOAT_EQ(lights.sun.GetColor().b, 0.0f);
  EXPECT_FLOAT_EQ(lights.fill.GetColor().r, 2.0f / 16.0f) << "k = 0: the full fill colour";
  EXPECT_FLOAT_EQ(lights.fogColor.x, 1.0f);
}

// A view straight along nothing keeps the fill light's direction.
TEST(SeaLighting, AZeroViewKeepsTheFillDirection) {
  const SColorSet set = Colors();
  SSeaLightInputs in = Day(set);
  in.viewDirection = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  SSeaLights lights;
  lights.fill.SetDirection(D3DVECTOR{1.0f, 0.0f, 0.0f});
  ComputeSeaLights(in, &lights);
  EXPECT_FLOAT_EQ(lights.fill.GetDirection().x, 1.0f);
}

TEST(SeaLighting, TheWaterSunFadesWithinThreeDegreesOfTheHorizon) {
  const float s = 0.0523599f;
  struct Case {
    float y;
    float colour;  // the colour's share
    float newY;    // before normalising (x is 1)
    bool moved;
  } cases[] = {
      {0.0f, 0.5f, -s, true},  // on the horizon: halved
      {-s * 0.5f, 0.75f, -s, true},    {s * 0.5f, 0.25f, -s, true},
      {-0.5f, 1.0f, -0.5f, false},      // well above: unchanged
      {0.1736f, 1.0f, 0.1736f, false},  // 10 degrees below: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    CParallelLight sun;
    sun.SetColor(D3DCOLORVALUE{0.8f, 0.8f, 0.8f, 1.0f});
    // A direction whose normalised y is c.y.
    const float x = std::sqrt(1.0f - c.y * c.y);
    sun.SetDirection(D3DVECTOR{x, c.y, 0.0f});
    const CParallelLight water = SeaWaterSun(sun, 0.0f);
    EXPECT_NEAR(water.GetColor().r, 0.8f * c.colour, 1e-5f);
    const D3DVECTOR d = water.GetDirection();
    if (c.moved) {
      EXPECT_NEAR(d.y / d.x, c.newY / x, 1e-5f);
      EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
    } else {
      EXPECT_NEAR(d.y, c.y, 1e-6f);
    }
  }
  // The weather dims it first.
  CParallelLight sun;
  sun.SetColor(D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f});
  sun.SetDirection(D3DVECTOR{0.0f, -1.0f, 0.0f});
  EXPECT_FLOAT_EQ(SeaWaterSun(sun, 0.75f).GetColor().g, 0.25f);
}

}  // namespace
