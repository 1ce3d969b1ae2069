#include "tools/datagen/BeachWaveWriter.h"

#include <algorithm>
#include <cmath>

#include "tools/datagen/TextureWriter.h"

namespace datagen {

namespace {

// A small hash noise in [0, 1] for the foam's breaks.
float Noise(int x, int y, int seed) {
  unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u +
               static_cast<unsigned>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

}  // namespace

Bytes BuildBeachWaveTexture() {
  constexpr int w = kBeachWaveTextureWidth, h = kBeachWaveTextureHeight, half = h / 2;
  XftxImage image;
  image.width = w;
  image.height = h;
  image.format = kFmtA8R8G8B8;
  image.levelCount = 1;
  image.name = "beachwave";
  Bytes pixels;
  pixels.reserve(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const int which = y / half;  // 0: the upper image, 1: the lower
    // 0 at the wave's back (the push side), 1 at its front.
    const float front = static_cast<float>(y % half) / static_cast<float>(half - 1);
    for (int x = 0; x < w; ++x) {
      // The foam line wavers along the shore; the two images differ in
      // phase and break pattern.
      const float waver = 0.08f * std::sin(static_cast<float>(x) * 0.19f + 2.1f * which) +
                          0.05f * std::sin(static_cast<float>(x) * 0.41f + 0.7f * which);
      const float band = std::clamp((front + waver - 0.35f) / 0.5f, 0.0f, 1.0f);
      const float breaks = 0.55f + 0.45f * Noise(x / 3, y / 2, 31 + which);
      const float alpha = std::clamp(band * band * breaks, 0.0f, 1.0f);
      const auto a = static_cast<DWORD>(std::lround(alpha * 255.0f));
      AppendU32(pixels, (a << 24) | 0x00FFFFFFu);
    }
  }
  image.levels.push_back(std::move(pixels));
  XftxFile file;
  file.images.push_back(std::move(image));
  return BuildXftx(file);
}

}  // namespace datagen
