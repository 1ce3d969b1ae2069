// The sea sky's weather blend, time curve and month, without a device.
#include <gtest/gtest.h>

#include "sky/Sky.h"
#include "sky/WeatherState.h"

namespace {

TEST(SkyTime, BlendCurveOverTheDay) {
  const struct {
    float t, f;
  } cases[] = {{0.0f, 0.5f}, {0.05f, 0.25f}, {0.1f, 0.0f}, {0.3f, 0.0f},   {0.4f, 0.0f}, {0.5f, 0.5f},
               {0.6f, 1.0f}, {0.75f, 1.0f},  {0.9f, 1.0f}, {0.95f, 0.75f}, {1.0f, 0.5f}};
  for (const auto& c : cases) EXPECT_NEAR(SkyTimeBlend(c.t), c.f, 1e-5) << c.t;
}

TEST(SkyTime, MonthThirteenCountsAsOne) {
  EXPECT_EQ(SkyMonth(13.0f), 1.0f);
  EXPECT_EQ(SkyMonth(13.5f), 1.5f);
  EXPECT_EQ(SkyMonth(12.9f), 12.9f);
  EXPECT_EQ(SkyMonth(1.0f), 1.0f);
}

// Seconds of 1/60 s steps until `done`.
template <typename Done>
float StepUntil(int kind, float* darkness, float* fog, Done done) {
  int steps = 0;
  while (!done() && steps < 100000) {
    BlendSkyWeather(kind, 1.0f / 60.0f, darkness, fog);
    ++steps;
  }
  return steps / 60.0f;
}

TEST(SkyWeather, StormDarkensThenFogsAndClearsTheOtherWay) {
  float darkness = 0.0f, fog = 0.0f;
  // Rain: the darkness rises for about 8.3 s while the fog waits.
  const float darkening = StepUntil(WEATHER_RAIN, &darkness, &fog, [&] { return darkness >= 2.0f; });
  EXPECT_NEAR(darkening, 2.0f / 0.24f, 0.05f);
  EXPECT_EQ(fog, 0.0f);
  const float fogging = StepUntil(WEATHER_RAIN, &darkness, &fog, [&] { return fog >= 1.0f; });
  EXPECT_NEAR(fogging, 1.0f / 0.24f, 0.05f);
  EXPECT_EQ(darkness, 2.0f);
  // From a storm to clear: the fog lifts in about 4.2 s, then the darkness
  // falls over a further 8.3 s.
  const float lifting = StepUntil(WEATHER_CLEAR, &darkness, &fog, [&] { return fog <= 0.0f; });
  EXPECT_NEAR(lifting, 1.0f / 0.24f, 0.05f);
  EXPECT_EQ(darkness, 2.0f);
  const float clearing = StepUntil(WEATHER_CLEAR, &darkness, &fog, [&] { return darkness <= 0.0f; });
  EXPECT_NEAR(clearing, 2.0f / 0.24f, 0.05f);
  EXPECT_EQ(fog, 0.0f);
  // Cloudy is fair; snow and the storms are not.
  for (int kind : {WEATHER_SNOW, WEATHER_STORM, WEATHER_SNOWSTORM}) {
    float d = 0.0f, f = 0.0f;
    BlendSkyWeather(kind, 1.0f, &d, &f);
    EXPECT_NEAR(d, 0.24f, 1e-6) << kind;
  }
  float d = 1.0f, f = 0.0f;
  BlendSkyWeather(WEATHER_CLOUDY, 1.0f, &d, &f);
  EXPECT_NEAR(d, 0.76f, 1e-6);
}

TEST(SkyWeather, FactorsJumpWhenPlayStarts) {
  const WeatherState saved = g_weatherState;
  CSky sky;
  for (int kind = WEATHER_CLEAR; kind <= WEATHER_SNOWSTORM; ++kind) {
    SetWeather(1, kind, 10);
    sky.UpdateWeatherFactors();
    const bool bad = kind >= WEATHER_RAIN;
    EXPECT_EQ(sky.GetWeatherDarkness(), bad ? 2.0f : 0.0f) << kind;
    EXPECT_EQ(sky.GetDarkness(), bad ? 1.0f : 0.0f) << kind;
    EXPECT_EQ(sky.GetFogFactor(), bad ? 1.0f : 0.0f) << kind;
  }
  g_weatherState = saved;
}

TEST(SkyWeather, WithoutADomeTheValuesAreNeutral) {
  CSky sky;
  EXPECT_EQ(sky.GetLightDirection(), D3DXVECTOR4(0, -1, 0, 0));
  EXPECT_EQ(sky.GetSunColor(), D3DXVECTOR4(1, 1, 1, 1));
  EXPECT_EQ(sky.GetExtinctionColor(), D3DXVECTOR4(1, 1, 1, 1));
  EXPECT_EQ(sky.GetDaylight(), 0.0f);
  EXPECT_EQ(sky.GetMoonLight(), 0.0f);
  // Darkness 1 or more hides the stars.
  sky.SetWeatherFactors(1.0f, 0.0f);
  EXPECT_EQ(sky.GetStarAlpha(), 0.0f);
  sky.SetWeatherFactors(0.5f, 0.0f);
  EXPECT_NEAR(sky.GetStarAlpha(), 0.25f, 1e-6);
  // Every operation does nothing without its objects.
  sky.SetSkyState(SkyState());
  sky.UpdateBodies(nullptr, 0.0f);
  sky.Render(nullptr);
  sky.RenderStars(nullptr);
  EXPECT_FALSE(sky.Create(nullptr, nullptr));
}

}  // namespace
