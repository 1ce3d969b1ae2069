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
// voyage's last row. The voyage's field is open water and its coasts come
// with the terrain, so every cell is empty; cells with shallows get a model
// and a 20 x 20 bitmap through the builders above.
Bytes DemoShoalGrid();
Bytes DemoShoalMap();

}  // namespace datagen
