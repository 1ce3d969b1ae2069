/*
 * Each colour function takes a 0xAARRGGBB colour and the device and returns a new colour: red,
 * green and blue are multiplied by a byte factor and divided by 256, so even factor 255 darkens a
 * channel slightly, and alpha passes through except in EdgeAlpha. Lit derives its factors from the
 * device's ambient and light colours. The install call hands the device one entry of each table at
 * once.
 */
#include "effect/ParticleColour.h"

#include <algorithm>
#include <cmath>

#include "effect/ParticleBytes.h"

namespace colour_functions {

using psys::Dot3;

std::uint32_t Channel(std::uint32_t colour, int shift) {
  return (colour >> shift) & 0xFFu;
}

// Red, green and blue times a byte factor / 256; alpha kept.
std::uint32_t ScaleByFactors(std::uint32_t colour, const BYTE* f) {
  // Channel 200 with factor 128 gives 100; with factor 255 it gives 199.
  const std::uint32_t r = Channel(colour, 16) * f[0] / 256;
  const std::uint32_t g = Channel(colour, 8) * f[1] / 256;
  const std::uint32_t b = Channel(colour, 0) * f[2] / 256;
  return (colour & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

std::uint32_t FirstFactors(std::uint32_t colour, const CEffectDevice& context) {
  return ScaleByFactors(colour, context.GetByteFactors(0));
}
std::uint32_t SecondFactors(std::uint32_t colour, const CEffectDevice& context) {
  return ScaleByFactors(colour, context.GetByteFactors(1));
}
std::uint32_t Unchanged(std::uint32_t colour, const CEffectDevice&) {
  return colour;
}

// Two-sided lighting: the normal turned toward the viewer, ambient plus the
// light's colour times the cosine when the light falls on the lit side.
std::uint32_t Lit(std::uint32_t colour, const CEffectDevice& context) {
  D3DXVECTOR4 n = context.GetColorNormal();
  if (Dot3(context.GetViewDirection(), n) > 0.0f) n = -n;
  const float l = Dot3(context.GetLightDirection(), n);
  const D3DXVECTOR4& ambient = context.GetAmbient();
  const D3DXVECTOR4& light = context.GetLightColor();
  // Light falling on the back side leaves the ambient term alone.
  const float intensity[3] = {ambient.x + (l > 0.0f ? l * light.x : 0.0f), ambient.y + (l > 0.0f ? l * light.y : 0.0f),
                              ambient.z + (l > 0.0f ? l * light.z : 0.0f)};
  std::uint32_t out = colour & 0xFF000000u;
  const int shifts[3] = {16, 8, 0};
  for (int i = 0; i < 3; ++i) {
    const float scaled = intensity[i] * 255.0f;
    // Intensity clamps to a factor of 0..255, NaN giving 0: intensity 0.5 gives 127, and a channel
    // of 200 becomes 99.
    const std::uint32_t factor = !(scaled > 0.0f) ? 0u : scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
    out |= (Channel(colour, shifts[i]) * factor / 256) << shifts[i];
  }
  return out;
}

// Alpha divided by how squarely the surface faces the viewer, so sprites
// seen edge-on stay visible.
std::uint32_t EdgeAlpha(std::uint32_t colour, const CEffectDevice& context) {
  const float facing = std::fabs(Dot3(context.GetViewDirection(), context.GetColorNormal()));
  const std::uint32_t alpha = Channel(colour, 24);
  std::uint32_t a = 255;
  // Alpha below 255 times facing is divided by facing; any other alpha becomes 255. With facing
  // 0.5, alpha 100 gives 200 and alpha 200 gives 255; edge-on, facing 0 gives 255.
  if (static_cast<float>(alpha) < 255.0f * facing)
    a = std::min<std::uint32_t>(255, static_cast<std::uint32_t>(alpha / facing));
  return (colour & 0x00FFFFFFu) | (a << 24);
}

// Entry i serves mode i + 1, so mode 2 pairs SecondFactors with Lit.
constexpr CEffectDevice::ColorFunction kPlain[3] = {FirstFactors, SecondFactors, Unchanged};
constexpr CEffectDevice::ColorFunction kNormal[3] = {FirstFactors, Lit, EdgeAlpha};

}  // namespace colour_functions

using colour_functions::kNormal;
using colour_functions::kPlain;

CEffectDevice::ColorFunction PlainColourFunction(int index) {
  return index >= 1 && index <= 3 ? kPlain[index - 1] : nullptr;
}

CEffectDevice::ColorFunction NormalColourFunction(int index) {
  return index >= 1 && index <= 3 ? kNormal[index - 1] : nullptr;
}

void InstallColourFunctions(CEffectDevice& device, int colourMode) {
  device.SetColorFunctions(PlainColourFunction(colourMode), NormalColourFunction(colourMode));
}
