#include "tools/datagen/DemoCoast.h"

#include <algorithm>
#include <cmath>

#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace datagen {

namespace {

constexpr float kSeaBed = -3000.0f;
constexpr float kShallow = -1500.0f;  // patches reach down to here

float Smooth(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// A round island: peak at the centre, the sea bed from `radius` out.
float Island(float x, float z, float cx, float cz, float radius, float peak) {
  const float t = std::sqrt((x - cx) * (x - cx) + (z - cz) * (z - cz)) / radius;
  if (t >= 1.0f) return kSeaBed;
  const float s = 1.0f - t * t;
  return kSeaBed + (peak - kSeaBed) * s * s;
}

// The eastern headland: a plateau along a ridge from the cell's east edge to
// its tip, with cliffs all round.
float Headland(float x, float z) {
  const float tipX = 4850000.0f, ridgeZ = 4500000.0f, halfWidth = 150000.0f, plateau = 12000.0f;
  const float dx = std::max(0.0f, tipX - x), dz = z - ridgeZ;
  const float t = std::sqrt(dx * dx + dz * dz) / halfWidth;
  if (t >= 1.0f) return kSeaBed;
  return kSeaBed + (plateau - kSeaBed) * std::min(1.0f, 2.5f * (1.0f - t));
}

// The southern coast: a beach along a gently winding shore line, the
// village's low ground behind it and hills further inland.
float SouthCoast(float x, float z) {
  const float shore = 3450000.0f + 40000.0f * std::sin(x / 150000.0f);
  const float inland = shore - z;
  if (inland < 0.0f) return std::max(kSeaBed, inland * 0.02f);
  const float low = 2000.0f * (1.0f - std::exp(-inland / 30000.0f));
  const float ridge = 0.75f + 0.25f * std::sin(x / 90000.0f) * std::cos(z / 70000.0f);
  const float hills = 28000.0f * ridge * Smooth((inland - 100000.0f) / 200000.0f);
  return std::min(30000.0f, low + hills);
}

const float kIslands[3][4] = {
    {3450000.0f, 4050000.0f, 160000.0f, 9000.0f},
    {3350000.0f, 4500000.0f, 200000.0f, 14000.0f},
    {3520000.0f, 4950000.0f, 150000.0f, 8000.0f},
};

enum : BYTE { kGrass = 1, kRock = 2, kSand = 3, kCliff = 4 };  // texture numbers

void CornerColour(float h, LODCornerRecord& c) {
  if (h < 0.0f) {
    c.red = 70, c.green = 90, c.blue = 100;
  } else if (h < 600.0f) {
    c.red = 210, c.green = 196, c.blue = 150;
  } else if (h < 18000.0f) {
    c.red = 80, c.green = 130, c.blue = 60;
  } else {
    c.red = 140, c.green = 134, c.blue = 128;
  }
}

XftxFile GroundTexture(BYTE r, BYTE g, BYTE b, unsigned seed) {
  XftxFile file;
  file.images.push_back(MakeArgbImage(
      64, 64, 1,
      [&](DWORD x, DWORD y, DWORD) {
        const unsigned n = ((x * 73856093u) ^ (y * 19349663u) ^ seed) % 40u;
        auto ch = [&](BYTE v) { return static_cast<DWORD>(std::min(255u, v + n)); };
        return 0xFF000000u | (ch(r) << 16) | (ch(g) << 8) | ch(b);
      },
      "ground"));
  return file;
}

}  // namespace

float DemoCoastHeight(float x, float z) {
  float h = std::max(Headland(x, z), SouthCoast(x, z));
  for (const auto& i : kIslands) h = std::max(h, Island(x, z, i[0], i[1], i[2], i[3]));
  return h;
}

const std::vector<DWORD>& DemoCoastModelKinds() {
  // Kind 2 lights the lighthouse at night; 100 and up burn nothing.
  static const std::vector<DWORD> kinds = {2, 100, 101, 102};
  return kinds;
}

std::vector<DemoCoastLandmark> DemoCoastLandmarks() {
  std::vector<DemoCoastLandmark> out;
  out.push_back({0, 0, 4760000.0f, 4500000.0f, 0.0f});  // the lighthouse on the headland
  // The village behind the beach: two rows of houses and two towers.
  for (int i = 0; i < 12; ++i) {
    const float x = 4150000.0f + 13000.0f * static_cast<float>(i);
    const float z = 3395000.0f - ((i % 2) ? 14000.0f : 0.0f);
    out.push_back({1, 0, x, z, 0.3f * static_cast<float>(i % 4)});
  }
  out.push_back({2, 0, 4120000.0f, 3360000.0f, 0.0f});
  out.push_back({2, 0, 4330000.0f, 3350000.0f, 0.0f});
  // Trees on the hills and the islands.
  for (int i = 0; i < 16; ++i) {
    const float x = 3900000.0f + 40000.0f * static_cast<float>(i);
    out.push_back({3, 1, x, 3250000.0f - 20000.0f * static_cast<float>(i % 3), 0.5f * static_cast<float>(i)});
  }
  for (const auto& island : kIslands) {
    for (int k = 0; k < 3; ++k) {
      const float a = 2.1f * static_cast<float>(k);
      out.push_back({3, 1, island[0] + 40000.0f * std::cos(a), island[1] + 40000.0f * std::sin(a), a});
    }
  }
  return out;
}

LODCellRecord DemoCoastCell() {
  LODCellRecord cell;
  // Grass, rock, sand and cliff: texture ids 0..3 in slots 0..3, each
  // spanning four patches.
  for (DWORD k = 0; k < 4; ++k) cell.textures.push_back({k, k, static_cast<BYTE>(k * 2), 4});
  const int n = static_cast<int>(kCoastPatches);
  const float ox = kCoastLocalCellX * kCoastCellSize, oz = kCoastLocalCellZ * kCoastCellSize;
  std::vector<float> heights;
  for (int r = 0; r <= n; ++r) {
    for (int c = 0; c <= n; ++c) {
      const float x = ox + c * kCoastPatchSize, z = oz + r * kCoastPatchSize;
      const float h = DemoCoastHeight(x, z);
      heights.push_back(h);
      const float d = kCoastPatchSize;
      float nx = -(DemoCoastHeight(x + d, z) - DemoCoastHeight(x - d, z)) / (2.0f * d);
      float nz = -(DemoCoastHeight(x, z + d) - DemoCoastHeight(x, z - d)) / (2.0f * d);
      const float len = std::sqrt(nx * nx + 1.0f + nz * nz);
      LODCornerRecord corner;
      corner.height = h / 100.0f;
      corner.nx = nx / len;
      corner.ny = 1.0f / len;
      corner.nz = nz / len;
      CornerColour(h, corner);
      cell.corners.push_back(corner);
    }
  }
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const float h[4] = {heights[r * (n + 1) + c], heights[r * (n + 1) + c + 1], heights[(r + 1) * (n + 1) + c],
                          heights[(r + 1) * (n + 1) + c + 1]};
      const float lo = *std::min_element(h, h + 4), hi = *std::max_element(h, h + 4);
      LODPatchRecord p;
      p.diagonal = (c + r) % 2 ? 2 : 0;
      if (hi < kShallow) {
        p.texture = 0;  // open sea: no patch
      } else if (hi <= 0.0f) {
        p.texture = kSand;  // the shallow shore under water: smooth, no noise
        p.detail = 0x04;
      } else {
        const float slope = (hi - lo) / kCoastPatchSize;
        if (slope > 0.15f) {
          p.texture = kCliff;
          p.detail = 0x08 | 0x40;  // noise along the normal
        } else if (hi < 600.0f) {
          p.texture = kSand;
          p.detail = 0x04;
        } else if (lo > 18000.0f) {
          p.texture = kRock;
          p.detail = 0x10;
        } else {
          p.texture = kGrass;
          p.detail = static_cast<BYTE>(0x08 | ((c + r) % 3 == 0 ? 0x20 : 0) | 0x01);
        }
        // Sand along the waterline over grass: the corners below 600.
        if (p.texture == kGrass && lo < 600.0f) {
          BYTE mask = 0;
          if (h[0] < 600.0f) mask |= 1;
          if (h[1] < 600.0f) mask |= 8;
          if (h[2] < 600.0f) mask |= 2;
          if (h[3] < 600.0f) mask |= 4;
          cell.layerHeaders.push_back({static_cast<WORD>(c), static_cast<WORD>(r), 1});
          cell.layerEntries.push_back({kSand, mask});
        }
      }
      cell.patches.push_back(p);
    }
  }
  std::vector<LODLandmarkRecord> landmarks;
  for (const DemoCoastLandmark& l : DemoCoastLandmarks()) {
    landmarks.push_back({l.model, l.texture, l.x - ox, DemoCoastHeight(l.x, l.z), l.z - oz, 0.0f, l.angle, 0.0f});
  }
  cell.landmarkBlock = BuildLODLandmarkBlock(landmarks);
  return cell;
}

bool WriteDemoCoast(const DemoCoastPaths& paths, std::string& error) {
  // The grid: the voyage area's cell (its base cell plus the local cell)
  // holds part entry 0; every other cell is open sea.
  LODWorldGridContent grid;
  grid.width = grid.height = kCoastGridSize;
  grid.patchesX = grid.patchesZ = kCoastPatches;
  grid.patchSizeX = grid.patchSizeZ = kCoastPatchSize;
  grid.ids.assign(static_cast<size_t>(kCoastGridSize) * kCoastGridSize, -1);
  grid.ids[static_cast<size_t>(kVoyageBaseCellZ + kCoastLocalCellZ) * kCoastGridSize + kVoyageBaseCellX +
           kCoastLocalCellX] = 0;
  if (!WriteBytesFile(paths.grid, BuildLODWorldGrid(grid), error)) return false;
  if (!WriteLODPartSet(paths.parts, BuildLODPartIndex(1), {{BuildLODCellRecord(DemoCoastCell())}}, error)) {
    return false;
  }
  std::vector<Bytes> ground = {BuildXftx(GroundTexture(70, 120, 50, 1)), BuildXftx(GroundTexture(120, 115, 110, 2)),
                               BuildXftx(GroundTexture(205, 190, 140, 3)), BuildXftx(GroundTexture(95, 85, 75, 4))};
  if (!WriteLODPartSet(paths.textures, BuildLODPartIndex(1), {ground}, error)) return false;
  // Models: lighthouse, house, tower, tree (world units, base at y 0).
  const float boxes[4][6] = {{-750, 0, -750, 750, 6000, 750},
                             {-700, 0, -500, 700, 1400, 500},
                             {-500, 0, -500, 500, 3500, 500},
                             {-300, 0, -300, 300, 1500, 300}};
  std::vector<Bytes> models;
  for (const auto& b : boxes) models.push_back(BuildXvmd(BoxModel(b, b + 3)));
  if (!WriteLODPartSet(paths.landmarkModels, BuildLODModelIndex(1, DemoCoastModelKinds()), {models}, error)) {
    return false;
  }
  std::vector<Bytes> walls = {BuildXftx(GroundTexture(200, 190, 170, 5)), BuildXftx(GroundTexture(40, 90, 35, 6))};
  return WriteLODPartSet(paths.landmarkTextures, BuildLODPartIndex(1), {walls}, error);
}

}  // namespace datagen
