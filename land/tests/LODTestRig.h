// Small LOD terrain set-ups shared by the terrain tests: standalone patches
// over a vertex pool, with corner heights from a function.
#pragma once

#include <cmath>
#include <deque>
#include <functional>
#include <vector>

#include "land/LODCell.h"

namespace lodtest {

inline SLODTerrainParams Params(BYTE maxlod, float far) {
  SLODTerrainParams p;
  p.maxlod = maxlod;
  p.SetFarDistance(far);
  return p;
}

// A row-major grid of patches (columns x rows) of size `size`, corner heights
// from `height(x, z)`, linked to their eight neighbours.
struct PatchGrid {
  SLODTerrainParams params = Params(3, 100000.0f);
  STerrainVertexPool pool;
  CRandomPalette palette;
  std::vector<STerrainVertex> corners;
  std::deque<CLODCell> patches;
  int columns = 1, rows = 1;
  float size = 100.0f;

  void Build(int cols, int rws, float patchSize, const std::function<float(float, float)>& height, BYTE flags = 0,
             BYTE diagonal = 1, DWORD capacity = 10000) {
    columns = cols;
    rows = rws;
    size = patchSize;
    pool.Create(capacity);
    corners.clear();
    for (int r = 0; r <= rows; ++r) {
      for (int c = 0; c <= columns; ++c) {
        STerrainVertex v;
        v.x = c * size;
        v.z = r * size;
        v.y = height(v.x, v.z);
        v.blue = 10;
        v.green = 20;
        v.red = 30;
        corners.push_back(v);
      }
    }
    patches.clear();
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        CLODCell& p = patches.emplace_back();
        p.params = &params;
        p.palette = &palette;
        p.detailFlags = flags;
        p.diagonal = diagonal;
        const DWORD w = columns + 1;
        p.corners[0] = r * w + c;
        p.corners[1] = r * w + c + 1;
        p.corners[2] = (r + 1) * w + c;
        p.corners[3] = (r + 1) * w + c + 1;
        p.centre = D3DXVECTOR3((c + 0.5f) * size, 0.0f, (r + 0.5f) * size);
        p.uv = {D3DXVECTOR2(0, 0), D3DXVECTOR2(1, 0), D3DXVECTOR2(0, 1), D3DXVECTOR2(1, 1)};
      }
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        CLODCell& p = At(c, r);
        const int dc[8] = {0, 0, -1, 1, -1, 1, -1, 1};
        const int dr[8] = {-1, 1, 0, 0, -1, -1, 1, 1};
        for (int k = 0; k < 8; ++k) {
          const int nc = c + dc[k], nr = r + dr[k];
          p.neighbours[k] = (nc >= 0 && nc < columns && nr >= 0 && nr < rows) ? &At(nc, nr) : nullptr;
        }
      }
    }
  }
  CLODCell& At(int c, int r) { return patches[r * columns + c]; }
  bool Acquire(CLODCell& p) { return p.AcquireCorners(pool, corners.data(), static_cast<DWORD>(corners.size())) != 0; }
};

// Height of the two triangles of a quad split by `diagonal` (flag 1:
// (c+1, r)-(c, r+1)), at fractions tx, tz.
inline float QuadHeight(float h00, float h10, float h01, float h11, BYTE diagonal, float tx, float tz) {
  if (diagonal) {
    if (tx + tz < 1.0f) return h00 + tx * (h10 - h00) + tz * (h01 - h00);
    return h11 + (1.0f - tx) * (h01 - h11) + (1.0f - tz) * (h10 - h11);
  }
  if (tx >= tz) return h00 + tx * (h10 - h00) + tz * (h11 - h10);  // triangle (00, 10, 11)
  return h00 + tz * (h01 - h00) + tx * (h11 - h01);                // triangle (00, 01, 11)
}

}  // namespace lodtest
