// The ship effect positions resource (resource type 5, ids 0x3030000 + n): a
// per-design table of model-space matrices in groups 1..14. Cannon rows 0..3
// are groups 1..4, the mast top group 11, burst points 12, bow 13, stern 14.
// Block layout (little-endian): int32 spare; int32[14] counts of groups
// 1..14 at 4; int32[14] first matrix indexes at 60; 12 spare bytes at 116;
// 64-byte row-major 4x4 matrices from 128 on (translation in the last row).
#pragma once

#include "core/3DResource.h"
#include "core/DataBlock.h"
#include "core/ResourceCreator.h"
#include "core/TypeID.h"
#include "platform/d3dx9/D3DX9Math.h"

class CShipEffectPosition : public C3DResource {
 public:
  static constexpr int kGroupCount = 14;
  static constexpr DWORD kHeaderSize = 128;
  static constexpr DWORD kMatrixSize = 64;
  static constexpr int kMastTopGroup = 11;
  static constexpr int kBurstGroup = 12;
  static constexpr int kBowGroup = 13;
  static constexpr int kSternGroup = 14;
  // The mast-top height without a mast-top matrix.
  static constexpr float kDefaultMastTop = 600.0f;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || C3DResource::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // Whether `size` bytes at `data` hold a whole table: the header, and every
  // group's count and first index not negative with all its matrices inside.
  static bool Validate(const BYTE* data, DWORD size);
  // Null unless the block passes Validate; shares the block.
  static CShipEffectPosition* Create(IResourceCreator* creator, const CDataBlock& block);

  // The matrix count of group 1..14; 0 for any other group.
  int GetCount(int group) const;
  // Matrix `index` of a group; FALSE (and `out` untouched) outside the group.
  BOOL GetMatrix(int group, int index, D3DXMATRIX& out) const;
  // The y translation of the mast-top group's first matrix, or 600.
  float GetMastTopHeight() const;

 private:
  CShipEffectPosition() = default;
  int GetFirst(int group) const;

  CDataBlock m_block;
};

// The mast-top height of a ship with or without its effect positions.
inline float GetMastTopHeight(const CShipEffectPosition* positions) {
  return positions ? positions->GetMastTopHeight() : CShipEffectPosition::kDefaultMastTop;
}

// Resource type 5: builds the effect positions around the loaded block.
class CShipEffectPositionCreator : public CResourceCreator {
 public:
  // One new resource (count 1), or null when the block is malformed; the
  // block handle is released either way.
  C3DResource* CreateResource(CDataBlock& block) override;
};
