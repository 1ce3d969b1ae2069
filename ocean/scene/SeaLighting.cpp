/*
 * Stateless functions turn one frame's SSeaLightInputs into SSeaLights. Most colours are pairs
 * from the region's light table mixed by t, with the day entry at t = 0 and the night one at t =
 * 1, then scaled by the sun or moon light and the weather. ComputeSeaFogAndHemisphere reads the
 * key light's ambient that ComputeSeaObjectLights set and then zeroes it. It must therefore follow
 * the object lights, once per frame: run twice, it finds a zero ambient and leaves the hemisphere
 * black.
 */
#include "ocean/scene/SeaLighting.h"

#include <algorithm>
#include <cmath>

#include "sky/CloudManager.h"
#include "sky/ColorManager.h"

namespace {

// sin(3 degrees): the band around the horizon in which the water's sun
// fades.
constexpr float kHorizonBand = 0.0523599f;
// The hemisphere light's sky colour from the key light's ambient.
constexpr float kHemisphereScale = 1.7f;

D3DCOLORVALUE ToColor(const float* c) {
  return D3DCOLORVALUE{c[0], c[1], c[2], c[3]};
}

// t x b + (1 - t) x a, channel by channel.
D3DCOLORVALUE Lerp(const float* a, const float* b, float t) {
  return D3DCOLORVALUE{t * b[0] + (1.0f - t) * a[0], t * b[1] + (1.0f - t) * a[1], t * b[2] + (1.0f - t) * a[2],
                       t * b[3] + (1.0f - t) * a[3]};
}

D3DCOLORVALUE Modulate(D3DCOLORVALUE c, const D3DXVECTOR4& m) {
  c.r *= m.x;
  c.g *= m.y;
  c.b *= m.z;
  c.a *= m.w;
  return c;
}

D3DCOLORVALUE Scale(D3DCOLORVALUE c, float s) {
  return D3DCOLORVALUE{c.r * s, c.g * s, c.b * s, c.a * s};
}

D3DVECTOR Direction(const D3DXVECTOR4& v) {
  return D3DVECTOR{v.x, v.y, v.z};
}

}  // namespace

float SeaWeatherClamp(float weather) {
  // Only the upper end is clamped; a negative weather passes through unchanged and makes strength
  // exceed k.
  return std::min(weather, 1.0f);
}

float SeaNightBlend(const SSeaLightInputs& in) {
  // Example: sun light 0.3 gives t = 0.7; without a dome the day colours always apply.
  return in.hasDome ? 1.0f - in.sunLight : 0.0f;
}

float SeaWeatherDarkness(float skyDarkness, float cloudDarkness) {
  // Example: sky 1.4 and clouds 0.6 give 1; cloud darkness itself is not capped.
  return std::max(std::min(skyDarkness, 1.0f), cloudDarkness);
}

void ComputeSeaLights(const SSeaLightInputs& in, SSeaLights* lights) {
  ComputeSeaObjectLights(in, lights);
  ComputeSeaFogAndHemisphere(in, lights);
}

void ComputeSeaObjectLights(const SSeaLightInputs& in, SSeaLights* lights) {
  if (!in.colors || !lights) return;
  const auto& l = in.colors->light;
  // k is the brighter of sun and moon light; without a dome it is 0, which makes the sun and key
  // colours black and leaves the fill at full strength.
  const float k = in.hasDome ? std::max(in.sunLight, in.moonLight) : 0.0f;

  // The fill light: along the view, dimmed towards its own alpha at night.
  {
    D3DCOLORVALUE fill = ToColor(l[2]);
    // f runs from 1 at k = 0 to the fill's alpha at k = 1; alpha 0.4 with k = 0.5 gives 0.7. The
    // result's alpha is set to 1.
    const float f = fill.a * k + 1.0f - k;
    fill = D3DCOLORVALUE{fill.r * f, fill.g * f, fill.b * f, 1.0f};
    lights->fill.SetColor(fill);
    lights->fill.SetAmbient(D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 0.0f});
    const D3DXVECTOR4& v = in.viewDirection;
    // A zero view direction keeps the fill's previous direction.
    if (std::fabs(v.x) >= 1e-6f || std::fabs(v.y) >= 1e-6f || std::fabs(v.z) >= 1e-6f)
      lights->fill.SetDirection(Direction(v));
  }

  const float w = SeaWeatherClamp(in.weather);
  const float t = SeaNightBlend(in);
  // Example: weather 0.5 and k = 0.8 give strength 0.4.
  const float strength = (1.0f - w) * k;
  const D3DVECTOR direction = Direction(in.sunDirection);

  const D3DCOLORVALUE sunColor = Scale(Modulate(Lerp(l[0], l[1], t), in.sunColor), strength);
  if (in.hasClouds) {
    lights->cloud.SetDirection(direction);
    // The clouds' light is scaled by k only, not by the weather.
    lights->cloud.SetColor(Scale(Lerp(l[10], l[11], t), k));
  }
  D3DCOLORVALUE ambient = Lerp(l[8], l[9], t);
  if (in.hasClouds) lights->cloud.SetAmbient(ambient);
  if (in.hasClouds && in.clouds) {
    const D3DXVECTOR4 adjusted = in.clouds->AdjustColour(D3DXVECTOR4(ambient.r, ambient.g, ambient.b, ambient.a));
    ambient = D3DCOLORVALUE{adjusted.x, adjusted.y, adjusted.z, adjusted.w};
  }
  lights->sun.SetColor(sunColor);
  lights->sun.SetAmbient(ambient);
  lights->sun.SetDirection(direction);
  // The terrain colour is neither modulated by the sun colour nor scaled by strength.
  lights->terrain.SetColor(Lerp(l[6], l[7], t));
  lights->terrain.SetAmbient(ambient);
  lights->terrain.SetDirection(direction);
  lights->key.SetColor(Scale(Modulate(Lerp(l[0], l[3], t), in.sunColor), strength));
  lights->key.SetAmbient(Lerp(l[4], l[5], t));
  lights->key.SetDirection(direction);
}

void ComputeSeaFogAndHemisphere(const SSeaLightInputs& in, SSeaLights* lights) {
  if (!in.colors || !lights) return;
  const float w = SeaWeatherClamp(in.weather);

  // The fog from the horizon towards the clouds' colour as the weather
  // darkens; without clouds the horizon alone.
  const float e = in.hasClouds ? std::max(in.cloudDarkness, w) : 0.0f;
  const D3DXVECTOR4 horizon = in.hasDome ? in.horizonColor : D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f);
  // Example: cloud darkness 0.2 and weather 0.7 give e = 0.7, which puts the fog 70% of the way
  // from the horizon colour to the cloud colour.
  lights->fogColor = horizon + (in.cloudColor - horizon) * e;

  // The key light's ambient lights the objects from the sky above instead.
  const D3DCOLORVALUE sky = Scale(lights->key.GetAmbient(), kHemisphereScale);
  // With a black ground the hemisphere's colour and ambient are both half the sky: a key ambient
  // of 0.4 gives a sky of 0.68 and 0.34 for each.
  const D3DCOLORVALUE ground{0.0f, 0.0f, 0.0f, 0.0f};
  lights->hemisphere.SetColor(D3DCOLORVALUE{(sky.r - ground.r) * 0.5f, (sky.g - ground.g) * 0.5f,
                                            (sky.b - ground.b) * 0.5f, (sky.a - ground.a) * 0.5f});
  lights->hemisphere.SetAmbient(D3DCOLORVALUE{(sky.r + ground.r) * 0.5f, (sky.g + ground.g) * 0.5f,
                                              (sky.b + ground.b) * 0.5f, (sky.a + ground.a) * 0.5f});
  lights->hemisphere.SetDirection(D3DVECTOR{0.0f, 1.0f, 0.0f});
  lights->key.SetAmbient(D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 0.0f});
}

CParallelLight SeaWaterSun(const CParallelLight& sun, float weatherDarkness) {
  CParallelLight water = sun;
  // Darkness 0.3 leaves 70% of the colour.
  D3DCOLORVALUE c = Scale(sun.GetColor(), 1.0f - weatherDarkness);
  D3DVECTOR d = sun.GetDirection();
  // Within the band the colour fades linearly, to 1 at d.y = -band, 0.5 at 0 and 0 at +band, and
  // d.y is pinned to -band. Directions outside the band keep their direction and get only the
  // weather dimming.
  if (d.y > -kHorizonBand && d.y < kHorizonBand) {
    c = Scale(c, (kHorizonBand - d.y) / (2.0f * kHorizonBand));
    d.y = -kHorizonBand;
    water.SetDirection(d);  // normalises
  }
  water.SetColor(c);
  return water;
}
