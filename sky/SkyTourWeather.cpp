/*
 * Forwards the tour's weather calls into the shared weather state, narrowing the wind speed to a
 * byte and zeroing the direction's w.
 */
#include "sky/SkyTourWeather.h"

#include "sky/WeatherState.h"

void CSkyTourWeather::SetWeather(int mode, int kind, int windSpeed) {
  ::SetWeather(mode, kind, static_cast<unsigned char>(windSpeed));
}

void CSkyTourWeather::SetGlobalWind(const D3DXVECTOR4& direction, BYTE speed) {
  g_weatherState.windDirection[0] = direction.x;
  g_weatherState.windDirection[1] = direction.y;
  g_weatherState.windDirection[2] = direction.z;
  g_weatherState.windDirection[3] = 0.0f;
  g_weatherState.windSpeed = speed;
}
