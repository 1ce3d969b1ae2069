// The one builder of the land's box trees: a bounding-box tree over a list of
// primitive boxes (navigation triangles and walls, floor and wall collision,
// ground object models). Node 0 is the root and every child comes after its
// parent, so no node's second child is 0 (0 marks a leaf).
#pragma once

#include <vector>

#include "land/CollisionNode.h"
#include "land/Geometry2D.h"
#include "land/NavMesh.h"
#include "platform/win32/Win32Types.h"

namespace datagen {

struct BuiltBox {
  float min[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  float max[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  void Expand(float x, float y, float z);
  void Expand(const BuiltBox& other);
};

// A node of the built tree: a leaf (second == 0) holds the primitive index in
// first, an inner node its two children.
struct BuiltBoxNode {
  BuiltBox box;
  DWORD first = 0;
  DWORD second = 0;
};

// Splits the primitives at the median of their box centres along the longest
// axis, down to one primitive per leaf. Empty for no primitives.
std::vector<BuiltBoxNode> BuildBoxTree(const std::vector<BuiltBox>& boxes);

// A collision tree over triangles (three vertices each) or parallelograms
// (corner, two neighbours; the box also holds the fourth corner): leaves hold
// the index of the primitive's first vertex.
std::vector<SCollisionNode> BuildTriangleCollisionTree(const std::vector<D3DXVECTOR4>& vertices);
std::vector<SCollisionNode> BuildParallelogramCollisionTree(const std::vector<D3DXVECTOR4>& vertices);
// The navigation mesh's trees over its triangles and its walls.
std::vector<SNavBoxNode> BuildNavTriangleTree(const std::vector<CPosition2D>& vertices,
                                              const std::vector<SNavTriangle>& triangles);
std::vector<SNavBoxNode> BuildNavWallTree(const std::vector<CPosition2D>& vertices, const std::vector<SNavWall>& walls);

}  // namespace datagen
