// Writers of the shoal files: the sea-floor cell models (data file 22,
// "1000\oc000001.bin") and the shallow bitmaps (data file 23,
// "1000\oc000002.bin"). The layout is described in ocean/ShoalDepth.h.
#pragma once

#include <vector>

#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/PackWriter.h"

namespace datagen {

// W x H cells, cell (x, z) at x + z W; an empty entry is an empty cell.
Bytes BuildShoalGrid(int w, int h, const std::vector<Bytes>& cells);
// W x H cells of TW x TH bytes each (row by row in z); an empty entry has
// offset 0 (no bitmap).
Bytes BuildShoalMap(int w, int h, int tw, int th, const std::vector<Bytes>& bitmaps);
// A sea-floor model in the unit cube from an n x n grid of depths (0 at the
// surface, 1 at the deepest; row by row in z): x and z across the cell, y
// = 1 - depth. Position-only vertices, one opaque draw list of one strip
// per row.
XvmdModel ShoalCellModel(int n, const std::vector<float>& depths);

// The demo world's shoal files: the global grid (64 columns) down to the
// voyage's last row. Only the coast's cell (the voyage area's local cell
// (1, 1)) has shallows; every other cell is empty. Its model samples the
// coast's ground on a 33 x 33 grid and its 20 x 20 bitmap marks the texels
// whose centre lies on shallow sea floor or land.
Bytes DemoShoalGrid();
Bytes DemoShoalMap();
// The coast's sea bed is the deepest a model reaches; ground above
// kDemoShoalShallowHeight is shallow.
inline constexpr float kDemoShoalSeaBed = 3000.0f;
inline constexpr float kDemoShoalShallowHeight = -2000.0f;
// The model depth (0 at the surface and on land, 1 at the sea bed) and the
// bitmap's mark for a ground height.
float DemoShoalDepth(float height);
bool DemoShoalIsShallow(float height);

}  // namespace datagen
