#include <gtest/gtest.h>

#include "sky/WeatherState.h"

namespace {

TEST(WeatherState, StartsClearWithALightWindFromTheSouth) {
  // This executable's first test: no writer has run yet.
  EXPECT_EQ(GetWeather(), WEATHER_CLEAR);
  EXPECT_EQ(GetWindSpeed(), 1);
  EXPECT_FALSE(IsWeatherSet());
  EXPECT_EQ(WeatherState().windDirection, D3DXVECTOR4(0, 0, 1, 0));
}

TEST(WeatherState, SetWeatherKeepsTheDirectionAndEveryCellAgrees) {
  WeatherState().windDirection = D3DXVECTOR4(0, 0, -1, 0);
  SetWeather(1, WEATHER_STORM, 16);
  EXPECT_TRUE(IsWeatherSet());
  EXPECT_EQ(GetWeather(), WEATHER_STORM);
  EXPECT_EQ(GetWindSpeed(), 16);
  EXPECT_EQ(WeatherState().windDirection, D3DXVECTOR4(0, 0, -1, 0));
  for (int cell : {-1, 0, 4, 8, 1000}) EXPECT_EQ(GetCellWeather(cell), WEATHER_STORM) << cell;
  for (int kind = 0; kind <= 5; ++kind) EXPECT_EQ(IsStormWeather(kind), kind >= 4) << kind;
  SetWeather(0, WEATHER_CLEAR, 1);
  WeatherState().windDirection = D3DXVECTOR4(0, 0, 1, 0);
}

}  // namespace
