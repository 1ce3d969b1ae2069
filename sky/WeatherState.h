// The weather shared by the whole program: one set of globals with free
// accessors. The benchmark session writes it; the skies, clouds, rain and
// snow, storm particles, sails and the sea scene read it. Main thread only.
#pragma once

#include "platform/win32/Win32Types.h"

enum EWeatherKind {
  WEATHER_CLEAR = 0,
  WEATHER_CLOUDY = 1,
  WEATHER_RAIN = 2,
  WEATHER_SNOW = 3,
  WEATHER_STORM = 4,
  WEATHER_SNOWSTORM = 5,
};

struct WeatherState {
  int isSet = 0;                                      // 1 once a writer has set the weather
  int kind = WEATHER_CLEAR;                           // EWeatherKind
  unsigned char windSpeed = 1;                        // metres per second
  float windDirection[4] = {0.0f, 0.0f, 1.0f, 0.0f};  // unit, horizontal, w = 0
};

// The process-wide state, valid from program start.
extern WeatherState g_weatherState;

void SetWeather(int isSet, int kind, unsigned char windSpeed);
int GetWeather();
// Every cell has the one global kind.
int GetCellWeather(int cellIndex);
unsigned char GetWindSpeed();
BOOL IsWeatherSet();

// Kinds 0 and 1 are fair; 2 to 5 bring darkness and fog.
inline bool IsFairWeather(int kind) {
  return kind == WEATHER_CLEAR || kind == WEATHER_CLOUDY;
}
inline bool IsStormWeather(int kind) {
  return kind == WEATHER_STORM || kind == WEATHER_SNOWSTORM;
}
