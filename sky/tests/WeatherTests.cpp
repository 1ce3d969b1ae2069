/*
 * Tests the weather state's setters and readers and the tour service that writes the same state.
 * The fixture copies the whole shared state before each test and restores it after, so each test
 * starts from what was there and the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "sky/SkyTourWeather.h"
#include "sky/WeatherState.h"

namespace {

// Keeps the process-wide state as it was around each test.
class WeatherTest : public ::testing::Test {
 protected:
  void SetUp() override { m_saved = g_weatherState; }
  void TearDown() override { g_weatherState = m_saved; }

 private:
  WeatherState m_saved;
};

TEST_F(WeatherTest, InitialStateIsCalmAndUnset) {
  // A default-constructed state holds the starting values: clear, speed 1, unset, and wind along
  // +z.
  const WeatherState fresh;
  g_weatherState = fresh;
  EXPECT_EQ(GetWeather(), WEATHER_CLEAR);
  EXPECT_EQ(GetWindSpeed(), 1);
  EXPECT_FALSE(IsWeatherSet());
  EXPECT_EQ(g_weatherState.windDirection[0], 0.0f);
  EXPECT_EQ(g_weatherState.windDirection[1], 0.0f);
  EXPECT_EQ(g_weatherState.windDirection[2], 1.0f);
  EXPECT_EQ(g_weatherState.windDirection[3], 0.0f);
}

TEST_F(WeatherTest, SetWeatherStoresKindAndSpeedButNotTheDirection) {
  // (0.6, 0, 0.8) is a unit direction unlike the default one, so any write to it by SetWeather
  // would show.
  g_weatherState.windDirection[0] = 0.6f;
  g_weatherState.windDirection[2] = 0.8f;
  SetWeather(1, WEATHER_STORM, 30);
  EXPECT_TRUE(IsWeatherSet());
  EXPECT_EQ(GetWeather(), WEATHER_STORM);
  EXPECT_EQ(GetWindSpeed(), 30);
  EXPECT_EQ(g_weatherState.windDirection[0], 0.6f);
  EXPECT_EQ(g_weatherState.windDirection[2], 0.8f);
  // A first argument of 0 clears the set flag.
  SetWeather(0, WEATHER_CLOUDY, 5);
  EXPECT_FALSE(IsWeatherSet());
}

TEST_F(WeatherTest, EveryCellHasTheGlobalKind) {
  for (int kind = WEATHER_CLEAR; kind <= WEATHER_SNOWSTORM; ++kind) {
    SetWeather(1, kind, 10);
    // Negative and far-out cell numbers also read back the global kind.
    for (int cell : {-1, 0, 4, 8, 1000}) EXPECT_EQ(GetCellWeather(cell), GetWeather()) << kind << " " << cell;
  }
}

TEST_F(WeatherTest, FairAndStormKinds) {
  const struct {
    int kind;
    bool fair, storm;
  } cases[] = {{0, true, false},  {1, true, false}, {2, false, false},
               {3, false, false}, {4, false, true}, {5, false, true}};
  // Kinds 0 and 1 are fair, 4 and 5 stormy, and 2 and 3 neither.
  for (const auto& c : cases) {
    EXPECT_EQ(IsFairWeather(c.kind), c.fair) << c.kind;
    EXPECT_EQ(IsStormWeather(c.kind), c.storm) << c.kind;
  }
}

TEST_F(WeatherTest, TourServiceWritesTheSharedState) {
  CSkyTourWeather service;
  // Calling through the ITourWeather reference exercises the interface dispatch, not only the
  // class.
  ITourWeather& seam = service;
  seam.SetWeather(1, WEATHER_RAIN, 15);
  EXPECT_EQ(GetWeather(), WEATHER_RAIN);
  EXPECT_EQ(GetWindSpeed(), 15);
  EXPECT_TRUE(IsWeatherSet());
  // The new speed replaces the one SetWeather stored, and the weather kind is left as it was.
  seam.SetGlobalWind(D3DXVECTOR4(0, 0, -1, 5), 20);
  EXPECT_EQ(GetWindSpeed(), 20);
  EXPECT_EQ(g_weatherState.windDirection[2], -1.0f);
  EXPECT_EQ(g_weatherState.windDirection[3], 0.0f);  // w stays 0
  EXPECT_EQ(GetWeather(), WEATHER_RAIN);
}

}  // namespace
