#include "tools/datagen/OceanDataWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ocean/OceanDataFormat.h"
#include "ocean/StatisticalWaterTile.h"
#include "platform/win32/Win32.h"
#include "tools/datagen/TextureWriter.h"

namespace datagen {

namespace {

BYTE ToByte(float v) {
  return static_cast<BYTE>(std::clamp(std::lround(v * 255.0f), 0L, 255L));
}

}  // namespace

Bytes BuildOceanDataTexture() {
  constexpr int kSize = kOceanDataSize;
  constexpr float kPeriod = 8.0f;  // seconds of the loop; the frames sample it evenly
  CStatisticalWaterTile tile;
  XftxImage image;
  image.width = kSize;
  image.height = kSize;
  image.format = kFmtA8R8G8B8;
  // The full chain down to 1 x 1: far away one pixel covers many texels,
  // and the shaders sample it with mip filtering.
  BYTE levels = 1;
  while ((kSize >> levels) >= 1) ++levels;
  image.levelCount = levels;
  image.frameCount = kOceanDataFrames;
  image.name = "ocean";
  if (!tile.Init(kSize, kSize, 64.0f, 0.0f, 64.0f, 0.0f, D3DXVECTOR4(6.0f, 0.0f, 2.5f, 0.0f), 9.81f, 1.0f, 0.05f))
    return {};
  tile.SetLoopPeriod(kPeriod, FALSE);
  // A fixed seed: the same build writes the same bytes.
  srand(20031);
  tile.Randomize();

  // The slopes scale with the square root of the amplitude; one scale for
  // all frames brings the steepest slope of the first frame to 1.
  tile.Update(0.0f);
  float steepest = 0.0f, highest = 0.0f;
  for (const SWaterTileVertex& v : tile.GetVertices()) {
    steepest = std::max({steepest, std::fabs(v.normal.x), std::fabs(v.normal.z)});
    highest = std::max(highest, v.position.y);
  }
  const float slopeScale = steepest > 0.0f ? 1.0f / steepest : 0.0f;
  const float crestStart = highest * 0.35f, crestRange = highest * 0.65f;

  for (int frame = 0; frame < kOceanDataFrames; ++frame) {
    tile.Update(kPeriod * static_cast<float>(frame) / kOceanDataFrames);
    Bytes pixels;
    pixels.reserve(static_cast<std::size_t>(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const SWaterTileVertex& v = tile.GetVertices()[static_cast<std::size_t>(y) * (kSize + 1) + x];
        float nx = v.normal.x * slopeScale, ny = 1.0f, nz = v.normal.z * slopeScale;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= length;
        ny /= length;
        nz /= length;
        const float crest = crestRange > 0.0f ? std::clamp((v.position.y - crestStart) / crestRange, 0.0f, 1.0f) : 0.0f;
        const DWORD argb = (static_cast<DWORD>(ToByte(crest)) << 24) |
                           (static_cast<DWORD>(ToByte(nx * 0.5f + 0.5f)) << 16) |
                           (static_cast<DWORD>(ToByte(nz * 0.5f + 0.5f)) << 8) | ToByte(ny * 0.5f + 0.5f);
        AppendU32(pixels, argb);
      }
    }
    // Frame f, level l at f * levelCount + l; each level the 2 x 2 mean of
    // the one above. The channels code the normal linearly, so the mean is
    // the mean normal (shorter where the block's normals differ, which the
    // shaders' normalisation undoes) and the mean crest mask.
    for (DWORD size = kSize; size > 1; size /= 2) {
      Bytes next = HalveArgbLevel(pixels, size, size);
      image.levels.push_back(std::move(pixels));
      pixels = std::move(next);
    }
    image.levels.push_back(std::move(pixels));
  }
  XftxFile file;
  file.images.push_back(std::move(image));
  return BuildXftx(file);
}

}  // namespace datagen
