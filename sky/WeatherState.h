// The process-wide weather: its kind, the wind speed and the wind direction.
// The benchmark session writes it; the sea scene, the sky, the precipitation
// and the ships' sails and flags read it. Main thread only.
#pragma once

#include "platform/d3dx9/D3DX9Math.h"
#include "platform/win32/Win32Types.h"

enum EWeatherKind : int {
  WEATHER_CLEAR = 0,
  WEATHER_CLOUDY = 1,
  WEATHER_RAIN = 2,
  WEATHER_SNOW = 3,
  WEATHER_STORM = 4,
  WEATHER_SNOWSTORM = 5,
};

struct SWeatherState {
  int isSet = 0;
  int kind = WEATHER_CLEAR;
  unsigned char windSpeed = 1;                        // metres per second
  D3DXVECTOR4 windDirection{0.0f, 0.0f, 1.0f, 0.0f};  // unit, horizontal, w 0
};

// The shared state; readers copy the direction when they use it.
SWeatherState& WeatherState();

// Stores the three values; the wind direction stays as it is.
void SetWeather(int isSet, int kind, unsigned char windSpeed);
int GetWeather();
// Every cell of the world has the one global kind.
int GetCellWeather(int cellIndex);
unsigned char GetWindSpeed();
BOOL IsWeatherSet();
// Kinds 4 and 5.
bool IsStormWeather(int kind);
