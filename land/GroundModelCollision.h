// CGroundModelCollision: a triangle list (three consecutive vertices per
// triangle) with a box tree, the collision shape of one ground object; the
// base of the field's floor.
#pragma once

#include <utility>
#include <vector>

#include "core/File.h"
#include "core/Geometry.h"
#include "land/CollisionNode.h"

class CGroundModelCollision {
 public:
  CGroundModelCollision() = default;
  virtual ~CGroundModelCollision();

  // Reads vertexCount vertices (12 bytes each) and nodeCount nodes (32 bytes
  // each) at the file's position. Every size is checked against the file and
  // every tree index against its array (a leaf's first + 2 below the vertex
  // count); FALSE and an empty shape on any failure.
  virtual BOOL Load(IFile& file, DWORD vertexCount, DWORD nodeCount);
  // Replaces the shape with validated arrays (FALSE and empty when invalid).
  BOOL SetGeometry(std::vector<D3DXVECTOR4> vertices, std::vector<SCollisionNode> nodes);
  void Clear();

  // The segment ray[0] -> ray[1] against the triangles below `node` (0 is the
  // root): 1 with the nearest hit (kind 0), else 0.
  BOOL RayCast(DWORD node, const D3DXVECTOR4 ray[2], SGroundHit& hit) const;

  const std::vector<D3DXVECTOR4>& GetVertices() const { return m_vertices; }
  const std::vector<SCollisionNode>& GetNodes() const { return m_nodes; }

 protected:
  virtual bool ValidateGeometry() const;
  // The leaf's primitive against the ray; sets the kind on a hit.
  virtual BOOL HitLeaf(const SCollisionNode& leaf, const D3DXVECTOR4& start, const D3DXVECTOR4& end,
                       SGroundHit& hit) const;

  std::vector<D3DXVECTOR4> m_vertices;  // w = 1
  std::vector<SCollisionNode> m_nodes;
};

// Reads `count` 12-byte points (w = 1) and then `nodeCount` tree nodes from a
// file; false when the sizes exceed the file or a read comes short.
bool ReadCollisionArrays(IFile& file, DWORD count, DWORD nodeCount, std::vector<D3DXVECTOR4>& vertices,
                         std::vector<SCollisionNode>& nodes);
// A tree over primitives of three vertices: children inside the array, leaves
// with first + 2 below vertexCount, no node reached twice, bounded depth.
bool ValidateCollisionTree(const std::vector<SCollisionNode>& nodes, std::size_t vertexCount);
// A ray cast down a box tree: the nearer child (by box centre) first, the
// other with the ray shortened to the first hit, the nearer hit kept.
template <class HitLeafFn>
BOOL CastCollisionTree(const std::vector<SCollisionNode>& nodes, DWORD node, const D3DXVECTOR4& start,
                       const D3DXVECTOR4& end, SGroundHit& hit, const HitLeafFn& hitLeaf) {
  const SCollisionNode& n = nodes[node];
  if (!SegmentHitsBox(start, end, n.GetMin(), n.GetMax())) return FALSE;
  if (n.IsLeaf()) return hitLeaf(n, start, end, hit);
  auto distance2 = [&start](const D3DXVECTOR4& c) {
    const float dx = c.x - start.x, dy = c.y - start.y, dz = c.z - start.z;
    return dx * dx + dy * dy + dz * dz;
  };
  DWORD nearer = n.first, farther = n.second;
  if (distance2(nodes[n.second].GetCentre()) < distance2(nodes[n.first].GetCentre())) std::swap(nearer, farther);
  if (CastCollisionTree(nodes, nearer, start, end, hit, hitLeaf)) {
    SGroundHit other = hit;
    other.kind = -1;
    const BOOL found = CastCollisionTree(nodes, farther, start, hit.point, other, hitLeaf);
    return ChooseNearerHit(start, hit, TRUE, other, found);
  }
  return CastCollisionTree(nodes, farther, start, end, hit, hitLeaf);
}
