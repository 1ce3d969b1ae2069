/*
 * Reads a little-endian table of 4x4 matrices grouped 1..14 from a loaded data block. Validate
 * checks the 128-byte header and every group's bounds once, in Create. Because of that check,
 * GetCount and GetMatrix read straight from the block. Each matrix is decoded from raw bytes on
 * every read.
 */
#include "game/ShipEffectPosition.h"

#include <cstdint>
#include <cstring>

CTypeID CShipEffectPosition::ms_typeID;

namespace {

// Builds the value byte by byte, so the pointer needs no alignment. The top byte is widened to
// DWORD before its 24-bit shift so it does not shift into the sign bit of an int.
int LoadI32(const BYTE* p) {
  const DWORD v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
  return static_cast<int>(v);
}

constexpr DWORD kCountOffset = 4;
constexpr DWORD kFirstOffset = 60;

}  // namespace

bool CShipEffectPosition::Validate(const BYTE* data, DWORD size) {
  // The size check comes first because the reads below reach offset 116, which lies inside the
  // 128-byte header.
  if (!data || size < kHeaderSize) return false;
  for (int g = 0; g < kGroupCount; ++g) {
    const int count = LoadI32(data + kCountOffset + 4 * g);
    const int first = LoadI32(data + kFirstOffset + 4 * g);
    if (count < 0 || first < 0) return false;
    // The end is computed in 64 bits so a huge first or count cannot wrap; first 2 and count 3
    // give 128 + 64 * 5 = 448, so size must be at least 448.
    const std::uint64_t end = kHeaderSize + std::uint64_t(kMatrixSize) * (std::uint64_t(first) + std::uint64_t(count));
    if (end > size) return false;
  }
  return true;
}

CShipEffectPosition* CShipEffectPosition::Create(IResourceCreator* creator, const CDataBlock& block) {
  if (block.IsEmpty() || !Validate(block.GetData(), block.GetSize())) return nullptr;
  auto* positions = new CShipEffectPosition;
  // The resource keeps its own handle on the block; CreateResource then releases the caller's
  // handle.
  positions->m_block = block;
  positions->SetOwner(creator);
  return positions;
}

int CShipEffectPosition::GetCount(int group) const {
  if (group < 1 || group > kGroupCount) return 0;
  // Groups are 1-based, so group 1 reads its count at offset 4.
  return LoadI32(m_block.GetData() + kCountOffset + 4 * (group - 1));
}

int CShipEffectPosition::GetFirst(int group) const {
  return LoadI32(m_block.GetData() + kFirstOffset + 4 * (group - 1));
}

BOOL CShipEffectPosition::GetMatrix(int group, int index, D3DXMATRIX& out) const {
  // An out-of-range group has count 0, so every index fails here and `out` stays untouched.
  if (index < 0 || index >= GetCount(group)) return FALSE;
  // With first 2 and index 1, the matrix starts at 128 + 64 * 3 = 320.
  const BYTE* at = m_block.GetData() + kHeaderSize + std::size_t(kMatrixSize) * (GetFirst(group) + index);
  float values[16];
  for (int i = 0; i < 16; ++i) {
    const DWORD bits = static_cast<DWORD>(LoadI32(at + 4 * i));
    // Copies the bits of each little-endian word into a float rather than converting the integer
    // value.
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  out = D3DXMATRIX(values);
  return TRUE;
}

float CShipEffectPosition::GetMastTopHeight() const {
  D3DXMATRIX top;
  // _42 is the y of the translation row.
  return GetMatrix(kMastTopGroup, 0, top) ? top._42 : kDefaultMastTop;
}

C3DResource* CShipEffectPositionCreator::CreateResource(CDataBlock& block) {
  CShipEffectPosition* positions = CShipEffectPosition::Create(this, block);
  block.Release();
  return positions;
}
