/*
 * Tests the process-wide weather state through its free functions, first its values before any
 * write, then a write and what every reader reports after it.
 */
#include <gtest/gtest.h>

#include "platform/d3dx9/D3DX9Math.h"
#include "sky/WeatherState.h"

namespace {

// Reads the wind direction as one vector so a test can compare all four components at once.
D3DXVECTOR4 WindDirection() {
  const float* d = g_weatherState.windDirection;
  return D3DXVECTOR4(d[0], d[1], d[2], d[3]);
}
void SetWindDirection(const D3DXVECTOR4& d) {
  g_weatherState.windDirection[0] = d.x;
  g_weatherState.windDirection[1] = d.y;
  g_weatherState.windDirection[2] = d.z;
  g_weatherState.windDirection[3] = d.w;
}

TEST(WeatherState, StartsClearWithALightWindFromTheSouth) {
  // This executable's first test: no writer has run yet.
  EXPECT_EQ(GetWeather(), WEATHER_CLEAR);
  EXPECT_EQ(GetWindSpeed(), 1);
  EXPECT_FALSE(IsWeatherSet());
  EXPECT_EQ(WindDirection(), D3DXVECTOR4(0, 0, 1, 0));
}

TEST(WeatherState, SetWeatherKeepsTheDirectionAndEveryCellAgrees) {
  SetWindDirection(D3DXVECTOR4(0, 0, -1, 0));
  SetWeather(1, WEATHER_STORM, 16);
  EXPECT_TRUE(IsWeatherSet());
  EXPECT_EQ(GetWeather(), WEATHER_STORM);
  EXPECT_EQ(GetWindSpeed(), 16);
  EXPECT_EQ(WindDirection(), D3DXVECTOR4(0, 0, -1, 0));
  // Negative and far-out cell numbers also read back the global kind.
  for (int cell : {-1, 0, 4, 8, 1000}) EXPECT_EQ(GetCellWeather(cell), WEATHER_STORM) << cell;
  for (int kind = 0; kind <= 5; ++kind) EXPECT_EQ(IsStormWeather(kind), kind >= 4) << kind;
  // Puts back the starting kind, speed, unset flag and direction, so later tests in this process
  // start from the defaults.
  SetWeather(0, WEATHER_CLEAR, 1);
  SetWindDirection(D3DXVECTOR4(0, 0, 1, 0));
}

}  // namespace
