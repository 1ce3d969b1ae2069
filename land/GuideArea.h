// Guide areas of a land field: circles and bands that characters line up
// with (seats, benches against walls, wells, bollards). Type 0 is a circle of
// radius 80 around A; type 1 a band from A to B reaching 80 to both sides;
// type 2 a band reaching 25 to the side of N = (d.z, -d.x) / |d| and 80 to
// the other. Inside means strictly on the inner side of every edge; a point
// on an edge is outside.
#pragma once

#include <vector>

#include "core/File.h"
#include "land/LandFieldHeader.h"
#include "platform/d3dx9/D3DX9.h"

#pragma pack(push, 1)
struct SGuideArea {
  std::int32_t type;
  D3DXVECTOR4 a;
  D3DXVECTOR4 b;
};
struct SGuideAreaNode {
  float minZ, minX, maxZ, maxX;
  WORD first;
  WORD second;
  bool IsLeaf() const { return second == 0; }
};
#pragma pack(pop)
static_assert(sizeof(SGuideArea) == 36);
static_assert(sizeof(SGuideAreaNode) == 20);

// Is (x, z) inside the area.
bool IsInsideGuideArea(const SGuideArea& area, float x, float z);

class CGuideAreaSet {
 public:
  // Reads header 84 areas then header 88 nodes at header offset 80; sizes
  // and the tree are checked against the file and the area count. FALSE and
  // an empty set on any fault; no areas gives an empty set.
  BOOL Load(const SLandFieldHeader& header, IFile& file);
  BOOL Set(std::vector<SGuideArea> areas, std::vector<SGuideAreaNode> nodes);
  void Clear();
  // 1 and a copy of the first area containing (x, z), searching the tree
  // from node 0 (first child before second); else 0.
  BOOL FindArea(float x, float z, SGuideArea& out) const;

  const std::vector<SGuideArea>& GetAreas() const { return m_areas; }
  const std::vector<SGuideAreaNode>& GetNodes() const { return m_nodes; }

 private:
  BOOL Find(DWORD node, float x, float z, SGuideArea& out) const;

  std::vector<SGuideArea> m_areas;
  std::vector<SGuideAreaNode> m_nodes;
};
