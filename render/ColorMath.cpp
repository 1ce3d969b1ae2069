#include "render/ColorMath.h"

#include <cmath>

namespace {

template <typename F>
void EachChannel(D3DCOLORVALUE* c, F f) {
  c->r = f(c->r, 0), c->g = f(c->g, 1), c->b = f(c->b, 2), c->a = f(c->a, 3);
}

float Channel(const D3DCOLORVALUE& c, int i) {
  switch (i) {
    case 0:
      return c.r;
    case 1:
      return c.g;
    case 2:
      return c.b;
    default:
      return c.a;
  }
}

}  // namespace

void ColorScale(D3DCOLORVALUE* colour, float s) {
  EachChannel(colour, [s](float v, int) { return v * s; });
}

void ColorModulate(D3DCOLORVALUE* colour, const D3DCOLORVALUE& other) {
  const D3DCOLORVALUE o = other;
  EachChannel(colour, [&o](float v, int i) { return v * Channel(o, i); });
}

void ColorAdd(D3DCOLORVALUE* colour, const D3DCOLORVALUE& other) {
  const D3DCOLORVALUE o = other;
  EachChannel(colour, [&o](float v, int i) { return v + Channel(o, i); });
}

void ColorAddScaled(D3DCOLORVALUE* colour, const D3DCOLORVALUE& other, float s) {
  const D3DCOLORVALUE o = other;
  EachChannel(colour, [&o, s](float v, int i) { return v + s * Channel(o, i); });
}

void ColorSaturate(D3DCOLORVALUE* colour) {
  // Written so that NaN fails both comparisons and ends at 0.
  EachChannel(colour, [](float v, int) { return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); });
}

void ColorLerp(D3DCOLORVALUE* out, const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float t) {
  const D3DCOLORVALUE ca = a, cb = b;
  EachChannel(out, [&](float, int i) { return t * Channel(cb, i) + (1.0f - t) * Channel(ca, i); });
}

void ColorMidRange(D3DCOLORVALUE* halfRange, D3DCOLORVALUE* centre, const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
  const D3DCOLORVALUE ca = a, cb = b;
  EachChannel(halfRange, [&](float, int i) { return 0.5f * (Channel(ca, i) - Channel(cb, i)); });
  EachChannel(centre, [&](float, int i) { return 0.5f * (Channel(ca, i) + Channel(cb, i)); });
}

const D3DXMATRIX& IdentityMatrixConstant() {
  static const D3DXMATRIX identity = [] {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }();
  return identity;
}

bool IsNearZeroVector(const D3DXVECTOR4& v) {
  return std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f;
}
