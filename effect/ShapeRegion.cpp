/*
 * Validates, prepares and tests shape-region records. UpdateRegionToShape caches the product of
 * the inverse frame matrix and the placement matrix at kToShapeOffset, and TestShapeRegion reads
 * that cached matrix back on every test, so it must be updated after each frame change. A test
 * maps the particle into shape space, asks ShapeContains for an inside result, and ApplyRegionKind
 * turns that result into flag edits and a pool action.
 */
#include "effect/ShapeRegion.h"

#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "effect/EmitterShape.h"

namespace rg = psys::region;

namespace {

// Reads 16 little-endian floats row by row: entry i goes to row i/4, column i%4, so i=6 lands in
// m[1][2].
D3DXMATRIX LoadRegionMatrix(const BYTE* p) {
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = LoadLeF32(p + 4 * i);
  return m;
}

}  // namespace

bool ValidateShapeRegion(const BYTE* record, DWORD available, DWORD* length) {
  if (!record || available < rg::kShapeOffset) return false;
  if (LoadLeU32(record + rg::kKindOffset) >= rg::kKindCount) return false;
  DWORD shapeLength = 0;
  if (!ValidateEmitterShape(record + rg::kShapeOffset, available - rg::kShapeOffset, &shapeLength)) return false;
  if (length) *length = rg::kShapeOffset + shapeLength;
  return true;
}

// The value 5 is bits 0 and 2. Kind 0 leaves the flags alone. Kind 3, when outside with bit 0 set,
// returns Restart without editing the flags, which leaves clearing to ClearRestartFlags. Unknown
// kinds change nothing.
ERegionAction ApplyRegionKind(DWORD kind, bool inside, WORD* flags) {
  switch (kind) {
    case 0:
      return inside ? ERegionAction::None : ERegionAction::Kill;
    case 1:
      *flags = inside ? static_cast<WORD>(*flags | 5) : static_cast<WORD>(*flags & ~1);
      return ERegionAction::None;
    case 2:
      *flags = inside ? static_cast<WORD>(*flags | 2) : static_cast<WORD>(*flags & ~2);
      return ERegionAction::None;
    case 3:
      if (inside) {
        *flags = static_cast<WORD>(*flags | 5);
        return ERegionAction::None;
      }
      if (*flags & 1) return ERegionAction::Restart;
      *flags = static_cast<WORD>(*flags & ~1);
      return ERegionAction::None;
    default:
      return ERegionAction::None;
  }
}

void ClearRestartFlags(WORD* flags) {
  *flags = static_cast<WORD>(*flags & ~5);
}

void PrepareShapeRegion(BYTE* record, DWORD size) {
  if (!record || size < rg::kShapeOffset) return;
  PrepareEmitterShape(record + rg::kShapeOffset, size - rg::kShapeOffset);
}

DWORD RegionKind(const BYTE* record) {
  return LoadLeU32(record + rg::kKindOffset);
}

DWORD RegionMask(const BYTE* record) {
  return LoadLeU32(record + rg::kMaskOffset);
}

void UpdateRegionToShape(BYTE* record, DWORD size, const D3DXMATRIX& frame) {
  if (!record || size < rg::kShapeOffset) return;
  D3DXMATRIX inverse, product;
  MatrixInverseAffine(&inverse, frame);
  const D3DXMATRIX placement = LoadRegionMatrix(record + rg::kPlacementOffset);
  D3DXMatrixMultiply(&product, &inverse, &placement);
  for (int i = 0; i < 16; ++i) StoreF32(record + rg::kToShapeOffset + 4 * i, product.m[i / 4][i % 4]);
}

ERegionAction TestShapeRegion(const BYTE* record, DWORD size, const D3DXVECTOR4& position, DWORD* counter,
                              WORD* flags) {
  if (!record || size < rg::kShapeOffset) return ERegionAction::None;
  const DWORD mask = RegionMask(record);
  if (mask != 0) {
    // The counter advances even on skipped calls. With mask 3, only counts 0, 4, 8 and so on pass,
    // so the test runs on every fourth call.
    const DWORD before = (*counter)++;
    if ((before & mask) != 0) return ERegionAction::None;
  }
  const D3DXMATRIX toShape = LoadRegionMatrix(record + rg::kToShapeOffset);
  D3DXVECTOR4 local;
  // The w component is forced to 1 so that the matrix's translation row applies.
  const D3DXVECTOR4 p(position.x, position.y, position.z, 1.0f);
  D3DXVec4Transform(&local, &p, &toShape);
  const bool inside = ShapeContains(record + rg::kShapeOffset, size - rg::kShapeOffset, local);
  return ApplyRegionKind(RegionKind(record), inside, flags);
}
