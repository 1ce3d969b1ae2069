#include "sky/WeatherState.h"

WeatherState g_weatherState;

void SetWeather(int isSet, int kind, unsigned char windSpeed) {
  g_weatherState.isSet = isSet;
  g_weatherState.kind = kind;
  g_weatherState.windSpeed = windSpeed;
}

int GetWeather() {
  return g_weatherState.kind;
}

int GetCellWeather(int) {
  return g_weatherState.kind;
}

unsigned char GetWindSpeed() {
  return g_weatherState.windSpeed;
}

BOOL IsWeatherSet() {
  return g_weatherState.isSet != 0 ? TRUE : FALSE;
}
