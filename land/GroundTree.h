// SGroundTreeNode: the 28-byte box node of the ground object tree and the
// occluder tree (float minX, minY, minZ, maxX, maxY, maxZ; u16 first; u16
// second). second == 0 marks a leaf whose first is an object or occluder
// number; otherwise first and second are child node numbers.
#pragma once

#include <vector>

#include "core/File.h"
#include "land/BoxTree.h"
#include "platform/d3dx9/D3DX9.h"

#pragma pack(push, 1)
struct SGroundTreeNode {
  float minX, minY, minZ, maxX, maxY, maxZ;
  WORD first;
  WORD second;

  bool IsLeaf() const { return second == 0; }
  D3DXVECTOR4 GetMin() const { return D3DXVECTOR4(minX, minY, minZ, 1.0f); }
  D3DXVECTOR4 GetMax() const { return D3DXVECTOR4(maxX, maxY, maxZ, 1.0f); }
};
#pragma pack(pop)
static_assert(sizeof(SGroundTreeNode) == 28);
using SOcclusionNode = SGroundTreeNode;
inline constexpr DWORD kGroundTreeNodeSize = 28;

// Reads `count` nodes at the file's position (little-endian); false when
// they do not fit in the file or the read comes short.
bool ReadGroundTreeNodes(IFile& file, DWORD count, std::vector<SGroundTreeNode>& out);
// Children inside the array, leaves below `leafCount`, no node reached twice.
inline bool ValidateGroundTree(const std::vector<SGroundTreeNode>& nodes, std::size_t leafCount) {
  return ValidateBoxTree(
      nodes, [](const SGroundTreeNode& n) { return n.IsLeaf(); },
      [leafCount](const SGroundTreeNode& n) { return n.first < leafCount; });
}
