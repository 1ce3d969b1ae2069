// The field's floor (streets raised above the terrain, quays, stairs, piers):
// a triangle list with a box tree. CFloorCollisionWithInfo adds per triangle
// a ground attribute and the corner bits of a blend value.
#pragma once

#include <vector>

#include "land/GroundModelCollision.h"

class CFloorCollision : public CGroundModelCollision {
 public:
  // 1 when any floor triangle meets the parallelogram with corner a and
  // neighbouring corners b and c (fourth corner b + c - a); 0 otherwise and
  // for a floor without nodes.
  BOOL SweepHits(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c);

 protected:
  bool ValidateGeometry() const override;

 private:
  BOOL SweepNode(DWORD node, const SCollisionBox& box) const;

  // The current sweep query's corners.
  const D3DXVECTOR4* m_sweepA = nullptr;
  const D3DXVECTOR4* m_sweepB = nullptr;
  const D3DXVECTOR4* m_sweepC = nullptr;
};

// One entry per floor triangle: byte 0 the ground attribute (signed), byte 1
// the blend corner bits (kFloorNoBlend = none; bits 0, 1, 2 mark corners).
struct SFloorTriangleInfo {
  signed char attribute = 0;
  BYTE blendBits = 0xFF;
};
inline constexpr BYTE kFloorNoBlend = 0xFF;
inline constexpr DWORD kFloorInfoSize = 2;

class CFloorCollisionWithInfo : public CFloorCollision {
 public:
  // The vertices and nodes as the base reads them, then (vertexCount / 3)
  // two-byte triangle entries; the vertex count must be a multiple of 3.
  BOOL Load(IFile& file, DWORD vertexCount, DWORD nodeCount) override;
  BOOL SetFloor(std::vector<D3DXVECTOR4> vertices, std::vector<SCollisionNode> nodes,
                std::vector<SFloorTriangleInfo> info);

  // The highest floor height over or under (x, z): 1 and the height, or 0
  // when the floor has no node or nothing lies there.
  BOOL GetTopHeight(float x, float z, float& height) const;
  // The highest floor at (x, z) with its normal, attribute and blend value
  // (out.blend is set to -1 first; a floor without blend bits takes the next
  // lower floor's blend): 1, or 0 when nothing lies there.
  BOOL GetFloorInfo(float x, float z, SFloorHit& out) const;

  const std::vector<SFloorTriangleInfo>& GetTriangleInfo() const { return m_info; }

 private:
  bool TopHeight(DWORD node, const D3DXVECTOR4& start, const D3DXVECTOR4& end, float& height) const;
  bool FloorInfo(DWORD node, const D3DXVECTOR4& start, const D3DXVECTOR4& end, SFloorHit& out) const;

  std::vector<SFloorTriangleInfo> m_info;
};
