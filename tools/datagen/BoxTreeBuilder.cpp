/*
 * Builds binary trees of bounding boxes by recursive median splits and flattens them into
 * collision and navigation node arrays. BuildBoxTree fills one vector in pre-order: the root is at
 * 0, and each internal node is followed by its whole first subtree and then its second. A leaf
 * keeps second 0, and its first holds the index of its input box. Every child is stored after its
 * parent, so no child index is ever 0, and second 0 marks a leaf without ambiguity. The public
 * builders turn triangles, parallelograms, nav triangles or walls into boxes, build the tree and
 * convert its nodes.
 */
#include "tools/datagen/BoxTreeBuilder.h"

#include <algorithm>
#include <numeric>

namespace datagen {

void BuiltBox::Expand(float x, float y, float z) {
  const float p[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    min[i] = std::min(min[i], p[i]);
    max[i] = std::max(max[i], p[i]);
  }
}

void BuiltBox::Expand(const BuiltBox& other) {
  // Expanding by both corners covers the whole other box.
  Expand(other.min[0], other.min[1], other.min[2]);
  Expand(other.max[0], other.max[1], other.max[2]);
}

namespace {

DWORD BuildRange(const std::vector<BuiltBox>& boxes, std::vector<DWORD>& order, std::size_t lo, std::size_t hi,
                 std::vector<BuiltBoxNode>& nodes) {
  const DWORD index = static_cast<DWORD>(nodes.size());
  nodes.emplace_back();
  BuiltBox bounds;
  for (std::size_t i = lo; i < hi; ++i) bounds.Expand(boxes[order[i]]);
  nodes[index].box = bounds;
  // A single box ends the recursion as a leaf.
  if (hi - lo == 1) {
    nodes[index].first = order[lo];
    nodes[index].second = 0;
    return index;
  }
  // The longest axis of the centres' extent.
  BuiltBox centres;
  auto centre = [&boxes](DWORD i, int axis) { return (boxes[i].min[axis] + boxes[i].max[axis]) * 0.5f; };
  for (std::size_t i = lo; i < hi; ++i) centres.Expand(centre(order[i], 0), centre(order[i], 1), centre(order[i], 2));
  int axis = 0;
  // The strict comparison keeps the lower axis on a tie, so centres that all coincide split on x.
  for (int a = 1; a < 3; ++a)
    if (centres.max[a] - centres.min[a] > centres.max[axis] - centres.min[axis]) axis = a;
  // The first half gets the smaller part: 5 boxes in [0, 5) split at 2 into 2 and 3.
  const std::size_t mid = lo + (hi - lo) / 2;
  std::nth_element(order.begin() + static_cast<std::ptrdiff_t>(lo), order.begin() + static_cast<std::ptrdiff_t>(mid),
                   order.begin() + static_cast<std::ptrdiff_t>(hi), [&](DWORD a, DWORD b) {
                     const float ca = centre(a, axis), cb = centre(b, axis);
                     // Ties on the centre fall back to the box index, so equal input always builds
                     // the same tree.
                     return ca < cb || (ca == cb && a < b);
                   });
  const DWORD first = BuildRange(boxes, order, lo, mid, nodes);
  const DWORD second = BuildRange(boxes, order, mid, hi, nodes);
  nodes[index].first = first;
  nodes[index].second = second;
  return index;
}

}  // namespace

std::vector<BuiltBoxNode> BuildBoxTree(const std::vector<BuiltBox>& boxes) {
  std::vector<BuiltBoxNode> nodes;
  if (boxes.empty()) return nodes;
  std::vector<DWORD> order(boxes.size());
  std::iota(order.begin(), order.end(), 0u);
  // n boxes give 2n-1 nodes, so this reserve keeps the vector from growing during the build.
  nodes.reserve(2 * boxes.size());
  BuildRange(boxes, order, 0, boxes.size(), nodes);
  return nodes;
}

namespace {

std::vector<SCollisionNode> ToCollisionNodes(const std::vector<BuiltBoxNode>& built) {
  std::vector<SCollisionNode> nodes(built.size());
  for (std::size_t i = 0; i < built.size(); ++i) {
    const BuiltBox& b = built[i].box;
    SCollisionNode& n = nodes[i];
    n.minX = b.min[0], n.minY = b.min[1], n.minZ = b.min[2];
    n.maxX = b.max[0], n.maxY = b.max[1], n.maxZ = b.max[2];
    n.second = built[i].second;
    // A leaf's first becomes its box index times 3, which is the position of that shape's first
    // vertex in the vertex array CollisionTree reads three at a time.
    n.first = n.second == 0 ? built[i].first * 3 : built[i].first;
  }
  return nodes;
}

std::vector<SNavBoxNode> ToNavNodes(const std::vector<BuiltBoxNode>& built) {
  std::vector<SNavBoxNode> nodes(built.size());
  for (std::size_t i = 0; i < built.size(); ++i) {
    const BuiltBox& b = built[i].box;
    nodes[i].minU = b.min[0], nodes[i].minV = b.min[1];
    nodes[i].maxU = b.max[0], nodes[i].maxV = b.max[1];
    // Both indices are narrowed to WORD, so node and shape indices must be below 65536.
    nodes[i].first = static_cast<WORD>(built[i].first);
    nodes[i].second = static_cast<WORD>(built[i].second);
  }
  return nodes;
}

std::vector<SCollisionNode> CollisionTree(const std::vector<D3DXVECTOR4>& v, bool fourthCorner) {
  // Every three vertices make one shape; one or two left over are ignored.
  std::vector<BuiltBox> boxes(v.size() / 3);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const D3DXVECTOR4 &a = v[3 * i], &b = v[3 * i + 1], &c = v[3 * i + 2];
    for (const D3DXVECTOR4* p : {&a, &b, &c}) boxes[i].Expand(p->x, p->y, p->z);
    // b + c - a is the corner opposite a: a=(0,0,0), b=(1,0,0), c=(0,1,0) adds (1,1,0).
    if (fourthCorner) boxes[i].Expand(b.x + c.x - a.x, b.y + c.y - a.y, b.z + c.z - a.z);
  }
  return ToCollisionNodes(BuildBoxTree(boxes));
}

}  // namespace

std::vector<SCollisionNode> BuildTriangleCollisionTree(const std::vector<D3DXVECTOR4>& vertices) {
  return CollisionTree(vertices, false);
}

std::vector<SCollisionNode> BuildParallelogramCollisionTree(const std::vector<D3DXVECTOR4>& vertices) {
  return CollisionTree(vertices, true);
}

std::vector<SNavBoxNode> BuildNavTriangleTree(const std::vector<CPosition2D>& vertices,
                                              const std::vector<SNavTriangle>& triangles) {
  std::vector<BuiltBox> boxes(triangles.size());
  for (std::size_t i = 0; i < triangles.size(); ++i)
    for (WORD v : triangles[i].vertex) boxes[i].Expand(vertices[v].u, vertices[v].v, 0.0f);
  return ToNavNodes(BuildBoxTree(boxes));
}

std::vector<SNavBoxNode> BuildNavWallTree(const std::vector<CPosition2D>& vertices,
                                          const std::vector<SNavWall>& walls) {
  std::vector<BuiltBox> boxes(walls.size());
  for (std::size_t i = 0; i < walls.size(); ++i) {
    boxes[i].Expand(vertices[walls[i].a].u, vertices[walls[i].a].v, 0.0f);
    boxes[i].Expand(vertices[walls[i].b].u, vertices[walls[i].b].v, 0.0f);
  }
  return ToNavNodes(BuildBoxTree(boxes));
}

}  // namespace datagen
