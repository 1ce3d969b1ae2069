#include "tools/datagen/SkyPackWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/datagen/ResPackWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace datagen {

namespace {

constexpr WORD kSize = 64;
constexpr BYTE kLevels = 7;

DWORD ArgbF(float a, float r, float g, float b) {
  auto c = [](float v) { return DWORD(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// A disc texture drawn at the top level from `pixel(u, v)` at each texel
// centre, u and v in [-1, 1]; the smaller levels are means of the top.
template <typename Fn>
Bytes Texture(Fn pixel) {
  XftxFile file;
  file.images.push_back(MakeArgbImageMeanMips(kSize, kSize, kLevels, [&](DWORD x, DWORD y) {
    const float u = (float(x) + 0.5f) / float(kSize) * 2.0f - 1.0f, v = (float(y) + 0.5f) / float(kSize) * 2.0f - 1.0f;
    return pixel(u, v);
  }));
  return BuildXftx(file);
}

// A deterministic hash noise in [0, 1).
float Hash(int x, int y) {
  DWORD h = DWORD(x) * 374761393u + DWORD(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

// Crater darkening of the moon's face.
float Craters(float u, float v) {
  const float centres[][3] = {
      {-0.3f, -0.2f, 0.25f}, {0.25f, 0.3f, 0.2f}, {0.1f, -0.45f, 0.15f}, {-0.45f, 0.35f, 0.12f}, {0.45f, -0.1f, 0.18f}};
  float shade = 1.0f;
  for (const auto& c : centres) {
    const float d = std::hypot(u - c[0], v - c[1]) / c[2];
    if (d < 1.0f) shade -= 0.25f * (1.0f - d * d);
  }
  return shade;
}

}  // namespace

Bytes BuildStarBlock(const std::vector<StarRecord>& stars) {
  Bytes out;
  AppendU32(out, kStarBlockMagic);
  AppendU32(out, 0);
  AppendU32(out, DWORD(stars.size()));
  auto f = [&](float v) {
    DWORD bits;
    std::memcpy(&bits, &v, 4);
    AppendU32(out, bits);
  };
  for (const StarRecord& s : stars) {
    f(s.x), f(s.y), f(s.z), f(s.size);
    AppendU32(out, s.colour);
  }
  return out;
}

Bytes DemoSunTexture(int type) {
  // Type 0 a white-yellow disc with a soft rim; type 1 a warmer, redder one.
  const float tint[2][3] = {{1.0f, 0.97f, 0.88f}, {1.0f, 0.8f, 0.55f}};
  const float* t = tint[type == 1 ? 1 : 0];
  return Texture([t](float u, float v) {
    const float r = std::hypot(u, v);
    const float core = std::clamp((0.55f - r) / 0.1f, 0.0f, 1.0f);
    const float glow = std::clamp(1.0f - r, 0.0f, 1.0f);
    const float a = std::max(core, glow * glow * 0.5f);
    return ArgbF(a, t[0] * a, t[1] * a, t[2] * a);
  });
}

Bytes DemoMoonDiscTexture() {
  return Texture([](float u, float v) {
    const float r = std::hypot(u, v);
    const float a = std::clamp((0.95f - r) / 0.05f, 0.0f, 1.0f);
    const int x = int((u + 1) * 32), y = int((v + 1) * 32);
    const float grey = std::clamp((0.8f + 0.1f * Hash(x, y)) * Craters(u, v), 0.0f, 1.0f);
    return ArgbF(a, grey, grey, grey * 0.97f);
  });
}

Bytes DemoMoonNormalTexture() {
  // The normals of a sphere facing the viewer (+z out of the face), each
  // component stored as n x 0.5 + 0.5.
  return Texture([](float u, float v) {
    const float r2 = u * u + v * v;
    float nx = u, ny = -v, nz = 0.0f;
    if (r2 < 1.0f) {
      nz = std::sqrt(1.0f - r2);
    } else {
      const float r = std::sqrt(r2);
      nx /= r, ny /= r;
    }
    const float a = r2 < 0.9025f ? 1.0f : 0.0f;
    return ArgbF(a, nx * 0.5f + 0.5f, ny * 0.5f + 0.5f, nz * 0.5f + 0.5f);
  });
}

Bytes DemoHaloTexture() {
  return Texture([](float u, float v) {
    const float r = std::hypot(u, v);
    const float a = std::pow(std::clamp(1.0f - r, 0.0f, 1.0f), 2.5f);
    return ArgbF(a, 0.85f, 0.9f, 1.0f);
  });
}

Bytes DemoSnowFlakeTexture() {
  constexpr WORD kFlake = 32;
  XftxFile file;
  file.images.push_back(MakeArgbImageMeanMips(kFlake, kFlake, 6, [](DWORD x, DWORD y) {
    const float u = (float(x) + 0.5f) / float(kFlake) * 2.0f - 1.0f,
                v = (float(y) + 0.5f) / float(kFlake) * 2.0f - 1.0f;
    const float r = std::hypot(u, v);
    const float arms = 0.5f + 0.5f * std::cos(6.0f * std::atan2(v, u));
    const float a = std::clamp(1.0f - r, 0.0f, 1.0f) * (0.75f + 0.25f * arms);
    return ArgbF(std::min(1.0f, a * 1.3f), 1.0f, 1.0f, 1.0f);
  }));
  return BuildXftx(file);
}

Bytes DemoRippleTexture() {
  constexpr WORD kRipple = 128;
  // Ring centres (in texels of the top level), radii and strengths; every
  // distance is measured on the torus so that the pattern tiles.
  struct SRing {
    float x, y, radius, strength;
  };
  static const SRing kRings[] = {
      {20, 24, 14, 1.0f}, {76, 18, 9, 0.8f},   {110, 70, 16, 0.9f}, {48, 84, 11, 0.7f},
      {92, 112, 7, 0.6f}, {14, 110, 10, 0.8f}, {64, 50, 5, 0.5f},   {120, 4, 12, 0.7f},
  };
  XftxFile file;
  file.images.push_back(MakeArgbImageMeanMips(kRipple, kRipple, 8, [](DWORD x, DWORD y) {
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    float a = 0.0f;
    for (const SRing& ring : kRings) {
      float dx = std::fabs(px - ring.x), dy = std::fabs(py - ring.y);
      dx = std::min(dx, float(kRipple) - dx);
      dy = std::min(dy, float(kRipple) - dy);
      const float d = std::hypot(dx, dy) - ring.radius;
      // A bright crest with a fainter trough inside it.
      a += ring.strength * (std::exp(-d * d / 2.0f) + 0.35f * std::exp(-(d + 3.0f) * (d + 3.0f) / 3.0f));
    }
    return ArgbF(std::min(a, 1.0f), 1.0f, 1.0f, 1.0f);
  }));
  return BuildXftx(file);
}

Bytes DemoStarTexture() {
  XftxFile file;
  file.images.push_back(MakeArgbImage(16, 16, 1, [](DWORD x, DWORD y, DWORD) {
    const float u = (float(x) + 0.5f) / 8.0f - 1.0f, v = (float(y) + 0.5f) / 8.0f - 1.0f;
    const float a = std::exp(-4.0f * (u * u + v * v)) * std::clamp(1.0f - std::hypot(u, v), 0.0f, 1.0f) * 1.6f;
    return ArgbF(std::min(a, 1.0f), 1.0f, 1.0f, 1.0f);
  }));
  return BuildXftx(file);
}

std::vector<StarRecord> DemoStars() {
  // A spiral lattice gives an even spread; hash noise moves each star a
  // little and picks its brightness and temperature.
  constexpr int kCount = 2000;
  const float golden = 3.14159265f * (3.0f - std::sqrt(5.0f));
  std::vector<StarRecord> stars;
  stars.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    const float h1 = Hash(i, 1), h2 = Hash(i, 2), h3 = Hash(i, 3);
    const float y = 1.0f - 2.0f * (float(i) + 0.5f) / float(kCount);
    const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
    const float angle = golden * float(i) + (h1 - 0.5f) * 0.3f;
    StarRecord s;
    s.x = r * std::cos(angle);
    s.y = y;
    s.z = r * std::sin(angle);
    const float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    s.x /= len, s.y /= len, s.z /= len;
    // Magnitudes: most stars faint, a few bright.
    s.size = 0.5f + 2.5f * std::pow(h2, 6.0f);
    // Temperature from red (3,000 K) to blue-white (12,000 K).
    const float t = h3;
    const float red = t < 0.5f ? 1.0f : 1.0f - (t - 0.5f) * 0.5f;
    const float green = t < 0.5f ? 0.7f + 0.6f * t : 1.0f - (t - 0.5f) * 0.2f;
    const float blue = t < 0.5f ? 0.5f + t : 1.0f;
    const float brightness = 0.6f + 0.4f * std::min(s.size / 2.0f, 1.0f);
    s.colour = ArgbF(1.0f, red * brightness, green * brightness, blue * brightness);
    stars.push_back(s);
  }
  return stars;
}

Bytes BuildDemoSunMoonPack() {
  return BuildResPack(
      {DemoSunTexture(0), DemoSunTexture(1), DemoMoonDiscTexture(), DemoMoonNormalTexture(), DemoHaloTexture()});
}

Bytes BuildDemoStarPack() {
  return BuildResPack({BuildStarBlock(DemoStars()), DemoStarTexture()});
}

}  // namespace datagen
