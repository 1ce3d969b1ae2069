// The sea scene's light by time of day, region and weather: the colour
// set of the player's region (day and night light pairs), the sky's sun and
// moon light and weather value, and the clouds' darkness turn into the
// scene's lights, its fog colour and the sun that the water reflects.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "render/Light.h"

class CCloudManager;
struct SColorSet;

// What one frame's lights are made from.
struct SSeaLightInputs {
  const SColorSet* colors = nullptr;  // the published colour set (required)
  float weather = 0.0f;               // the sky's weather value (0 without sky)
  BOOL hasDome = 0;
  float sunLight = 0.0f;   // the dome's sun light value (0 below the horizon)
  float moonLight = 0.0f;  // the dome's moon light value
  D3DXVECTOR4 sunDirection{0.0f, -1.0f, 0.0f, 0.0f};
  D3DXVECTOR4 sunColor{1.0f, 1.0f, 1.0f, 1.0f};
  D3DXVECTOR4 horizonColor{1.0f, 1.0f, 1.0f, 1.0f};   // seen from the camera
  D3DXVECTOR4 viewDirection{0.0f, 0.0f, 0.0f, 0.0f};  // camera target - eye
  BOOL hasClouds = 0;
  float cloudDarkness = 0.0f;
  D3DXVECTOR4 cloudColor{1.0f, 1.0f, 1.0f, 1.0f};
  // The clouds whose cover adjusts the sun's ambient colour (none: as it is).
  const CCloudManager* clouds = nullptr;
};

// The scene's lights of one frame.
struct SSeaLights {
  CParallelLight sun;
  CParallelLight terrain;
  CParallelLight key;
  CParallelLight fill;
  CHemisphereLight hemisphere;
  // The light that the clouds take (valid when the inputs had clouds): the
  // sun's direction, the clouds' light colour and the sun's ambient before
  // the clouds adjusted it.
  CParallelLight cloud;
  D3DXVECTOR4 fogColor{0.5f, 0.5f, 0.5f, 1.0f};
};

// t = 1 - sun light with a dome (0 by full day), else 0.
float SeaNightBlend(const SSeaLightInputs& in);
// w = the weather value, at most 1.
float SeaWeatherClamp(float weather);
// max(min(sky darkness, 1), cloud darkness).
float SeaWeatherDarkness(float skyDarkness, float cloudDarkness);

// The object, terrain and sun lights, then the fog colour and the
// hemisphere light (the key light's ambient moves into the hemisphere
// light). `lights` keeps what the inputs do not set (the fill light's
// direction without a view direction).
void ComputeSeaLights(const SSeaLightInputs& in, SSeaLights* lights);
// The two halves of ComputeSeaLights, for a caller that hands the clouds
// their light in between (the fog takes the colour the clouds then have).
void ComputeSeaObjectLights(const SSeaLightInputs& in, SSeaLights* lights);
void ComputeSeaFogAndHemisphere(const SSeaLightInputs& in, SSeaLights* lights);

// The sun that the water reflects: the scene's sun dimmed by the weather,
// faded out and held at the horizon while it is within 3 degrees of it.
CParallelLight SeaWaterSun(const CParallelLight& sun, float weatherDarkness);
