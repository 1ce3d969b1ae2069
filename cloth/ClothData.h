// Cloth and collision data blocks: the checks and the preparation of a
// "NUNO" cloth block, the view the engine reads it through, the simulation
// parameters, and the "COLL" collision data resource with its creator.
//
// Every size, count, offset and node index of a block is checked before
// anything is read through it: areas lie within the block, node indices are
// in range, every chain ends and has two nodes or more, rest lengths and
// parameters are usable. Preparation writes the marker over the magic and
// prepares the shapes in place; a block that already carries the marker is
// refused, as only preparation writes one.
#pragma once

#include <cstddef>
#include <vector>

#include "core/3DResource.h"
#include "core/BlockWriteGuard.h"
#include "core/DataBlock.h"
#include "core/ResourceCreator.h"
#include "platform/win32/Win32Types.h"

// SClothParams (48 bytes in a block).
struct SClothParams {
  float GravityScale = 1.0f;
  float NormalDrag = 0.0f;
  float TangentDrag = 0.0f;
  float AcrossStiffness = 0.0f;
  float AlongStiffness = 0.0f;
  float ShearStiffness = 0.0f;
  float MaxStretch = 1.1f;
  float ContactFriction = 1.0f;
  float StepRate = 60.0f;
  short SubSteps = 2;
  BYTE CollisionEnabled = 0;
  BYTE RootAngles = 0;
  float PreRollTime = 0.0f;
  float PreRollStep = 0.0f;
};

// The most pre-roll steps a reset may run.
inline constexpr float kMaxPreRollSteps = 600.0f;
// The most sub-steps one frame runs (cloth and hair). The largest valid
// rate (240) and count (16) at the longest frame the owner passes (0.2 s)
// ask for 768; the bound only stops a stalled frame from running away.
inline constexpr float kMaxFrameSubSteps = 1024.0f;

SClothParams ReadClothParams(const BYTE* record);
void WriteClothParams(BYTE* record, const SClothParams& params);
// Every value finite; StepRate in (0, 240]; SubSteps 1..16; PreRollStep > 0
// when PreRollTime > 0 and at most 600 pre-roll steps.
bool ValidateClothParams(const SClothParams& params);

// A checked, prepared "NUNO" block: counts and the byte offsets of its areas
// (0 for an absent parameter area). The block stays owned by its holder.
struct SClothBlockView {
  BYTE* Base = nullptr;
  std::size_t Size = 0;
  int AnchorNode = 0;
  UINT SkinCount = 0;
  UINT N = 0, F = 0, E = 0, A = 0;
  UINT AlongCount = 0, AcrossCount = 0;
  WORD InterpForm = 0;
  UINT ShapeCount = 0;
  std::size_t SkinAt = 0, RestAt = 0, FreeRestAt = 0, LinksAt = 0, ChainStartsAt = 0, InterpAt = 0, DrawHeaderAt = 0,
              ShapesAt = 0, ParamsAt = 0;

  const BYTE* Shape(UINT i) const { return Base + ShapesAt + 96 * static_cast<std::size_t>(i); }
  const BYTE* Links(UINT node) const { return Base + LinksAt + 24 * static_cast<std::size_t>(node); }
  bool HasParams() const { return ParamsAt != 0; }
};

// The most simulated and extra nodes a block may have.
inline constexpr UINT kMaxClothNodes = 65536;

enum class EClothBlockError {
  None,
  TooSmall,
  NotCloth,  // neither the magic nor the marker
  Prepared,  // carries the marker: only preparation writes one
  Version,
  NotOne,      // the 16-bit value at 46 is not 1
  Counts,      // F > N, A > E, too many nodes, no nodes
  Area,        // an area past the end of the block
  NodeIndex,   // a link, chain start, skin pair or patch node out of range
  Chain,       // a chain that does not end or has fewer than two nodes
  RestLength,  // a rest length of 1e-6 or less, or not finite
  Geometry,    // a rest position or normal that is not finite
  Params,      // invalid parameters
};

// Checks the block; on success writes the marker, prepares the shapes in
// place and fills the view. On failure the block is untouched. With a guard
// (in the builds where kBlockWriteGuardOn), arms it on the block with
// ClothWrittenRanges before writing and verifies it after.
EClothBlockError PrepareClothData(BYTE* block, std::size_t size, SClothBlockView* view,
                                  CBlockWriteGuard* guard = nullptr);
// Checks without changing anything (the view is filled on success).
EClothBlockError CheckClothData(const BYTE* block, std::size_t size, SClothBlockView* view);
// The bytes preparation writes into a checked block: the marker over the
// magic and the first three matrix rows of every shape. No two share a byte
// and none lies over what the check reads past the magic.
std::vector<SBlockRange> ClothWrittenRanges(const SClothBlockView& view);
const char* ClothBlockErrorText(EClothBlockError error);

bool IsClothBlock(const BYTE* block, std::size_t size);
bool IsCollisionBlock(const BYTE* block, std::size_t size);
// Bytes 1..3 of a prepared cloth block: 00 "C" "S".
bool IsRelocatedClothData(const BYTE* block, std::size_t size);

// A checked "COLL" block: its shapes lie within it. Shapes are used as stored.
struct SClothCollisionView {
  const BYTE* Base = nullptr;
  std::size_t Size = 0;
  UINT Count = 0;
  std::size_t ShapesAt = 0;
  const BYTE* Shape(UINT i) const { return Base + ShapesAt + 96 * static_cast<std::size_t>(i); }
};
bool CheckCollisionData(const BYTE* block, std::size_t size, SClothCollisionView* view);

// Cloth, ponytail and collision data resources share this base: the block.
class CClothSimData : public C3DResource {
 public:
  explicit CClothSimData(const CDataBlock& block) : m_block(block) {}
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || C3DResource::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }
  const CDataBlock& GetBlock() const { return m_block; }

 private:
  CDataBlock m_block;
};

class CClothCollisionData : public CClothSimData {
 public:
  CClothCollisionData(const CDataBlock& block, const SClothCollisionView& view) : CClothSimData(block), m_view(view) {}
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CClothSimData::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }
  const SClothCollisionView& GetView() const { return m_view; }

 private:
  SClothCollisionView m_view;
};

// Makes a CClothCollisionData of a checked "COLL" block; null (the block
// released) for anything else.
class CClothCollisionDataCreator : public CResourceCreator {
 public:
  C3DResource* CreateResource(CDataBlock& block) override;
};
