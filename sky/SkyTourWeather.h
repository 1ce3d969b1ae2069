// The tour's weather service over the shared weather state: the benchmark
// session's schedule writes the kind, the wind speed and the wind direction.
#pragma once

#include "app/TourWorld.h"

class CSkyTourWeather : public ITourWeather {
 public:
  virtual ~CSkyTourWeather() = default;
  void SetWeather(int mode, int kind, int windSpeed) override;
  void SetGlobalWind(const D3DXVECTOR4& direction, BYTE speed) override;
};
