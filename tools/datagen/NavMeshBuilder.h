// Builds navigation meshes from a conforming triangulation of exactly the
// walkable region: placeholders 0 and 1 for the query ends, one path node per
// edge shared by two triangles (its point at the edge's midpoint), a wall for
// every boundary edge (reversed, so the walkable side is on its right), and
// both box trees.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tools/datagen/LandWriter.h"

namespace datagen {

// points are mesh points (u = world z, v = world x); triangles index them and
// may come in either winding (they are turned counter-clockwise). Every edge
// must belong to one or two triangles. False with a reason when the input
// does not make a mesh (too many elements, a degenerate or non-manifold
// triangulation).
bool BuildNavMesh(const std::vector<CPosition2D>& points, const std::vector<std::array<DWORD, 3>>& triangles,
                  NavMeshData& out, std::string& error);

// A walkable region drawn on square cells of world space: cell (c, r) covers
// x in [originX + c size, originX + (c + 1) size) and z likewise with r.
struct NavCellGrid {
  float originX = 0.0f;
  float originZ = 0.0f;
  float cellSize = 400.0f;
  int columns = 0;             // along x
  int rows = 0;                // along z
  std::vector<bool> walkable;  // c + r columns
};

// Two triangles per walkable cell, corners shared between neighbours.
bool BuildNavMeshFromCells(const NavCellGrid& grid, NavMeshData& out, std::string& error);
// A grid drawn by a predicate on the cell indices.
NavCellGrid MakeNavCellGrid(float originX, float originZ, float cellSize, int columns, int rows,
                            const std::function<bool(int c, int r)>& walkable);

}  // namespace datagen
