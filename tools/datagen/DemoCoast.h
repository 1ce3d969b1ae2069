// The coast around the sea voyage: one height function (local coordinates of
// the voyage area, world units, sea level 0) that the terrain cell, its
// landmarks and any depth data share; the landmarks standing on it; and the
// writer of the terrain's five files (world cell grid, cell parts, terrain
// textures, landmark models and landmark textures).
#pragma once

#include <string>
#include <vector>

#include "tools/datagen/LODTerrainWriter.h"

namespace datagen {

// The terrain's grid: 64 x 64 cells of 64 x 64 patches of 40000 units, so a
// cell is one sea-area cell (2,560,000 units); columns wrap.
inline constexpr int kCoastGridSize = 64;
inline constexpr DWORD kCoastPatches = 64;
inline constexpr float kCoastPatchSize = 40000.0f;
inline constexpr float kCoastCellSize = kCoastPatchSize * static_cast<float>(kCoastPatches);
static_assert(kCoastCellSize == 2560000.0f, "a terrain cell is one sea-area cell");
// The voyage lies in local cell (1, 1) of its area; only that cell has land.
inline constexpr int kCoastLocalCellX = 1;
inline constexpr int kCoastLocalCellZ = 1;

// Open water around every route and placement of the voyage (local x0, x1,
// z0, z1, margin included): no land and no patch above sea level inside.
inline constexpr float kVoyageCorridor[4] = {3700000.0f, 4600000.0f, 3680000.0f, 5180000.0f};

// The ground height at local (x, z): the sea bed (down to -3000) or the
// land (up to 30000).
float DemoCoastHeight(float x, float z);

// A landmark of the coast at local (x, z), standing on the ground.
struct DemoCoastLandmark {
  DWORD model = 0;  // 0 lighthouse, 1 house, 2 tower, 3 tree
  DWORD texture = 0;
  float x = 0.0f, z = 0.0f;
  float angle = 0.0f;  // about y
};
std::vector<DemoCoastLandmark> DemoCoastLandmarks();
// The model value (kind) of each landmark model: the lighthouse's is a kind
// whose light burns at night, the others burn nothing.
const std::vector<DWORD>& DemoCoastModelKinds();

// The cell record of the coast's cell (its landmarks included).
LODCellRecord DemoCoastCell();

struct DemoCoastPaths {
  std::string grid, parts, textures, landmarkModels, landmarkTextures;
};
// Writes the five files (and their numbered part files).
bool WriteDemoCoast(const DemoCoastPaths& paths, std::string& error);

}  // namespace datagen
