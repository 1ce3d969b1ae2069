// CWallCollision: the field's walls as parallelograms (corner p0 and the
// neighbouring corners p1 and p2, three vertices each; the fourth corner is
// p1 + p2 - p0) with a box tree.
#pragma once

#include <vector>

#include "land/GroundModelCollision.h"

class CWallCollision {
 public:
  // Reads vertexCount vertices and nodeCount nodes at the file's position,
  // with the checks of CGroundModelCollision::Load.
  BOOL Load(IFile& file, DWORD vertexCount, DWORD nodeCount);
  BOOL SetWalls(std::vector<D3DXVECTOR4> vertices, std::vector<SCollisionNode> nodes);
  void Clear();
  BOOL HasNodes() const { return !m_nodes.empty(); }

  // The segment against the walls below `node`: 1 with the nearest hit
  // (kind 2), else 0.
  BOOL RayCast(DWORD node, const D3DXVECTOR4 ray[2], SGroundHit& hit) const;
  // 1 when any wall meets the parallelogram with corner a and neighbouring
  // corners b and c.
  BOOL SweepHits(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c);

  const std::vector<D3DXVECTOR4>& GetVertices() const { return m_vertices; }
  const std::vector<SCollisionNode>& GetNodes() const { return m_nodes; }

 private:
  BOOL SweepNode(DWORD node, const SCollisionBox& box) const;

  std::vector<D3DXVECTOR4> m_vertices;
  std::vector<SCollisionNode> m_nodes;
  const D3DXVECTOR4* m_sweepA = nullptr;
  const D3DXVECTOR4* m_sweepB = nullptr;
  const D3DXVECTOR4* m_sweepC = nullptr;
};
