/*
 * Generates procedural cloud textures and packs them as sheet chunks. Each tile of a sheet gets a
 * seeded cluster of puffs; for every texel the puffs' height field gives the coverage in alpha
 * and, by central differences, a normal in RGB, and MakeArgbImageMeanMips builds the image and its
 * mip chain for BuildXftx to serialise. The layer texture instead sums octaves of periodic value
 * noise so it tiles. The demo packs wrap sheet textures with BuildCloudSheetChunk and then
 * BuildResPack.
 */
#include "tools/datagen/CloudWriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/datagen/ResPackWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace datagen {

namespace {

// Packs four channels in A, R, G, B order from high byte to low; each is clamped to [0, 1], scaled
// to 255 and rounded by the +0.5, so 0.5 gives 127.5 + 0.5 = 128.
DWORD ArgbF(float a, float r, float g, float b) {
  auto c = [](float v) { return DWORD(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// A deterministic hash in [0, 1).
float Hash(int x, int y, int seed) {
  // Unsigned multiplies wrap, so any int inputs, negative ones included, mix without overflow.
  DWORD h = DWORD(x) * 374761393u + DWORD(y) * 668265263u + DWORD(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // Only the low 16 bits are kept, so the result is at most 65535 / 65536 and never reaches 1.
  return float((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

struct Puff {
  float x, y, r;
};

// The puffs of one tile in tile coordinates [0, 1]^2, kept inside the tile.
std::vector<Puff> TilePuffs(int tile, int seed) {
  std::vector<Puff> puffs;
  // As Hash is below 1, the count runs from 5 to 9. Hash index 0 is used for the count and 3i+1 to
  // 3i+3 for puff i, so no two draws share an index.
  const int count = 5 + int(Hash(tile, 0, seed) * 5.0f);
  for (int i = 0; i < count; ++i) {
    // Radius in [0.1, 0.22).
    const float r = 0.1f + 0.12f * Hash(tile, i * 3 + 1, seed);
    // The centre lies in the middle half of [r, 1 - r], so the disc stays inside the tile: r = 0.2
    // gives x in [0.35, 0.65) and x ± r within [0.15, 0.85).
    const float x = r + (1.0f - 2.0f * r) * (0.25f + 0.5f * Hash(tile, i * 3 + 2, seed));
    const float y = r + (1.0f - 2.0f * r) * (0.25f + 0.5f * Hash(tile, i * 3 + 3, seed));
    puffs.push_back({x, y, r});
  }
  return puffs;
}

// Height of the puff cluster at (u, v) of a tile: the highest of its
// spherical caps (0 outside).
float PuffHeight(const std::vector<Puff>& puffs, float u, float v, bool flatBottom) {
  float h = 0.0f;
  for (const Puff& p : puffs) {
    // Distance in units of the puff's radius, so d2 < 1 means inside; the cap's height r·sqrt(1 -
    // d2) peaks at r in the centre.
    const float dx = (u - p.x) / p.r, dy = (v - p.y) / p.r;
    float d2 = dx * dx + dy * dy;
    // Flat-bottomed: below the centre line the puff is cut off softly.
    if (flatBottom && dy > 0.0f) d2 += dy * dy * 2.0f;
    // Taking the maximum rather than a sum makes overlapping puffs merge into one surface whose
    // highest point is the largest radius.
    if (d2 < 1.0f) h = std::max(h, p.r * std::sqrt(1.0f - d2));
  }
  return h;
}

// Periodic value noise on a grid of `period` cells.
float PeriodicNoise(float u, float v, int period, int seed) {
  const float x = u * float(period), y = v * float(period);
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  auto at = [&](int i, int j) {
    // The double modulo wraps negative indices too: i = -1 with period 4 gives -1, then 3, so
    // lattice values repeat every period cells.
    return Hash(((i % period) + period) % period, ((j % period) + period) % period, seed);
  };
  // Smoothstep has zero slope at 0 and 1, so the interpolation has no creases along cell edges.
  auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
  const float sx = smooth(fx), sy = smooth(fy);
  const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return a + (b - a) * sy;
}

}  // namespace

Bytes BuildCloudSheetChunk(const Bytes& texture, DWORD columns, DWORD rows) {
  Bytes out;
  AppendU32(out, kCloudSheetChunkMagic);
  // The data offset 24 is the six u32 header words, so the texture starts right after the header.
  AppendU32(out, 24);
  AppendU32(out, DWORD(texture.size()));
  AppendU32(out, columns);
  AppendU32(out, rows);
  AppendU32(out, 0);
  out.insert(out.end(), texture.begin(), texture.end());
  return out;
}

Bytes DemoCloudSheetTexture(WORD size, DWORD columns, DWORD rows, int seed, bool flatBottom) {
  // Zero columns or rows would make columns - 1 wrap and the per-tile texel count divide by zero.
  columns = std::max<DWORD>(columns, 1);
  rows = std::max<DWORD>(rows, 1);
  std::vector<std::vector<Puff>> tiles;
  for (DWORD t = 0; t < columns * rows; ++t) tiles.push_back(TilePuffs(int(t), seed));
  BYTE levels = 1;
  while ((size >> levels) >= 1) ++levels;
  XftxFile file;
  file.images.push_back(MakeArgbImageMeanMips(size, size, levels, [&](DWORD x, DWORD y) {
    const float texels = float(size);
    const float s = (float(x) + 0.5f) / texels * float(columns), t = (float(y) + 0.5f) / texels * float(rows);
    // The min keeps float rounding on the last texel from indexing past the last tile.
    const DWORD col = std::min(DWORD(s), columns - 1), row = std::min(DWORD(t), rows - 1);
    const std::vector<Puff>& puffs = tiles[row * columns + col];
    const float u = s - float(col), v = t - float(row);
    // One texel in tile units: size 128 with 2 columns gives 64 texels per tile, so e = 1/64.
    const float e = 1.0f / (texels / float(columns));
    const float h = PuffHeight(puffs, u, v, flatBottom);
    // The normal of the height field from central differences.
    const float dhu = (PuffHeight(puffs, u + e, v, flatBottom) - PuffHeight(puffs, u - e, v, flatBottom)) / (2 * e);
    const float dhv = (PuffHeight(puffs, u, v + e, flatBottom) - PuffHeight(puffs, u, v - e, flatBottom)) / (2 * e);
    float nx = -dhu, ny = -dhv, nz = 1.0f;
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= length, ny /= length, nz /= length;
    // Coverage is full from a height of 1/12 upward, so only the thin rim of each puff fades.
    const float coverage = std::clamp(h * 12.0f, 0.0f, 1.0f);
    return ArgbF(coverage, nx * 0.5f + 0.5f, ny * 0.5f + 0.5f, nz * 0.5f + 0.5f);
  }));
  return BuildXftx(file);
}

Bytes DemoCloudLayerTexture() {
  constexpr WORD kSize = 128;
  XftxFile file;
  file.images.push_back(MakeArgbImageMeanMips(kSize, kSize, 8, [](DWORD x, DWORD y) {
    const float texels = float(kSize);
    const float u = (float(x) + 0.5f) / texels, v = (float(y) + 0.5f) / texels;
    float n = 0.0f, amplitude = 0.5f;
    for (int octave = 0; octave < 4; ++octave) {
      n += amplitude * PeriodicNoise(u, v, 4 << octave, 11 + octave);
      amplitude *= 0.5f;
    }
    const float coverage = std::clamp((n - 0.35f) * 2.5f, 0.0f, 1.0f);
    const float shade = 0.85f + 0.15f * n;
    return ArgbF(coverage, shade, shade, shade);
  }));
  return BuildXftx(file);
}

Bytes BuildDemoCloudSheetPack() {
  // Entry 0: the sea's sheet; entry 1: the town's.
  return BuildResPack({BuildCloudSheetChunk(DemoCloudSheetTexture(128, 2, 2, 3, false), 2, 2),
                       BuildCloudSheetChunk(DemoCloudSheetTexture(128, 2, 2, 7, false), 2, 2)});
}

Bytes BuildDemoFarCloudPack() {
  // A single flat-bottomed sheet with its own seed.
  return BuildResPack({BuildCloudSheetChunk(DemoCloudSheetTexture(128, 2, 2, 19, true), 2, 2)});
}

}  // namespace datagen
