/*
 * Keeps a field's walls as parallelograms of three vertices under a box tree. Load reads the
 * arrays and SetWalls keeps them only when every coordinate is finite and the tree validates
 * against the vertex count. RayCast walks the tree from a given node and tests the segment against
 * each leaf's parallelogram. SweepHits bounds a moving parallelogram with a box and descends the
 * tree to find any overlapping wall.
 */
#include "land/WallCollision.h"

#include <cmath>

#include "core/Geometry.h"

void CWallCollision::Clear() {
  m_vertices.clear();
  m_nodes.clear();
}

BOOL CWallCollision::Load(IFile& file, DWORD vertexCount, DWORD nodeCount) {
  std::vector<D3DXVECTOR4> vertices;
  std::vector<SCollisionNode> nodes;
  // Clearing first means a failed read leaves no walls.
  Clear();
  if (!ReadCollisionArrays(file, vertexCount, nodeCount, vertices, nodes)) return FALSE;
  return SetWalls(std::move(vertices), std::move(nodes));
}

BOOL CWallCollision::SetWalls(std::vector<D3DXVECTOR4> vertices, std::vector<SCollisionNode> nodes) {
  m_vertices = std::move(vertices);
  m_nodes = std::move(nodes);
  bool ok = true;
  for (const D3DXVECTOR4& v : m_vertices)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) ok = false;
  // Any non-finite coordinate or an invalid tree empties both arrays.
  if (!ok || !ValidateCollisionTree(m_nodes, m_vertices.size())) {
    Clear();
    return FALSE;
  }
  return TRUE;
}

BOOL CWallCollision::RayCast(DWORD node, const D3DXVECTOR4 ray[2], SGroundHit& hit) const {
  if (node >= m_nodes.size()) return FALSE;
  auto leaf = [this](const SCollisionNode& n, const D3DXVECTOR4& s, const D3DXVECTOR4& e, SGroundHit& h) -> BOOL {
    D3DXVECTOR4 point, normal;
    if (!IntersectSegmentParallelogram(s, e, m_vertices[n.first], m_vertices[n.first + 1], m_vertices[n.first + 2],
                                       &point, &normal))
      return FALSE;
    h.kind = 2;
    h.point = point;
    h.normal = normal;
    return TRUE;
  };
  return CastCollisionTree(m_nodes, node, ray[0], ray[1], hit, leaf);
}

BOOL CWallCollision::SweepHits(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c) {
  if (m_nodes.empty()) return FALSE;
  SCollisionBox box;
  box.Expand(a);
  box.Expand(b);
  box.Expand(c);
  // The fourth corner b + c - a is included so the box encloses the whole parallelogram: a
  // (0,0,0), b (1,0,0) and c (0,2,0) add (1,2,0).
  box.Expand(D3DXVECTOR4(b.x + c.x - a.x, b.y + c.y - a.y, b.z + c.z - a.z, 1.0f));
  // SweepNode reads the corners through these members, so they point at the caller's vectors only
  // for this call.
  m_sweepA = &a;
  m_sweepB = &b;
  m_sweepC = &c;
  const BOOL result = SweepNode(0, box);
  m_sweepA = m_sweepB = m_sweepC = nullptr;
  return result;
}

BOOL CWallCollision::SweepNode(DWORD node, const SCollisionBox& box) const {
  const SCollisionNode& n = m_nodes[node];
  if (!box.Overlaps(n)) return FALSE;
  if (n.IsLeaf())
    return ParallelogramsOverlap(m_vertices[n.first], m_vertices[n.first + 1], m_vertices[n.first + 2], *m_sweepA,
                                 *m_sweepB, *m_sweepC);
  // Recursion stops at the first subtree that reports a hit.
  return SweepNode(n.first, box) || SweepNode(n.second, box);
}
