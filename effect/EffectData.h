// The effect data resource: one "VSEF" block (header, part offset table, per
// part a container record and its element records), shared by every live
// instance of the effect and never written. The creator checks the whole
// block once when it makes the resource: every offset, count and element
// record must lie inside it, so the loaders walk it without further checks.
#pragma once

#include "core/3DResource.h"
#include "core/DataBlock.h"
#include "core/ResourceCreator.h"
#include "core/TypeID.h"

// The block's layout.
namespace vsef {
inline constexpr DWORD kHeaderSize = 16;
inline constexpr DWORD kTimingSize = 80;  // matrix, time, delay, duration, flags
inline constexpr DWORD kContainerSize = kTimingSize + 4;
inline constexpr DWORD kMinVersion = 0x30313230;  // "0120", read big-endian
inline constexpr DWORD kMaxVersion = 0x30313331;  // "0131"
}  // namespace vsef

// What the checker knows of one element type: the length of an element's
// data (from its base header on) at `data`, with `available` bytes left in
// the block, or 0 when the record is malformed. Types without a measure are
// refused; the particle element registers its own.
using EffectElementMeasure = DWORD (*)(const BYTE* data, DWORD available);
void SetEffectElementMeasure(DWORD type, EffectElementMeasure measure);
EffectElementMeasure GetEffectElementMeasure(DWORD type);

// Whether `data` holds a whole, consistent effect block of `size` bytes.
bool ValidateEffectBlock(const BYTE* data, DWORD size);

class CEffectData : public C3DResource {
 public:
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || C3DResource::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // Null unless the block passes ValidateEffectBlock; shares the block.
  static CEffectData* Create(IResourceCreator* creator, const CDataBlock& block);

  const BYTE* GetData() const { return m_block.GetData(); }
  DWORD GetSize() const { return m_size; }
  DWORD GetPartCount() const;
  // The container record of part `index` (checked at creation); null for an
  // index out of range.
  const BYTE* GetPart(DWORD index) const;

 private:
  CEffectData() = default;
  CDataBlock m_block;
  DWORD m_size = 0;
};

// Resource type 4: effect blocks.
class CEffectDataCreator : public CResourceCreator {
 public:
  // The 16-byte header, checked (magic, version, a totalSize of at least 16
  // that the file holds), then the rest of the block; nothing is allocated
  // before the header passes.
  BOOL ReadData(IFile* file, CDataBlock& block) override;
  // A new effect data sharing the block, or null; the block is released.
  C3DResource* CreateResource(CDataBlock& block) override;
};
