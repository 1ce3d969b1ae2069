/*
 * Holds one function-local static weather record, made on first use, that SetWeather writes and
 * the getters read. GetCellWeather ignores its cell index.
 */
#include "sky/WeatherState.h"

SWeatherState& WeatherState() {
  static SWeatherState state;
  return state;
}

void SetWeather(int isSet, int kind, unsigned char windSpeed) {
  SWeatherState& state = WeatherState();
  state.isSet = isSet;
  state.kind = kind;
  state.windSpeed = windSpeed;
}

int GetWeather() {
  return WeatherState().kind;
}

int GetCellWeather(int) {
  return WeatherState().kind;
}

unsigned char GetWindSpeed() {
  return WeatherState().windSpeed;
}

BOOL IsWeatherSet() {
  return WeatherState().isSet != 0 ? TRUE : FALSE;
}

bool IsStormWeather(int kind) {
  return kind == WEATHER_STORM || kind == WEATHER_SNOWSTORM;
}
