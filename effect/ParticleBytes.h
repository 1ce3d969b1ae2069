// Vectors, matrices and relative offsets stored little-endian in particle
// records and effect blocks, shared by the pools, the initialiser programs
// and the particle-system element.
#pragma once

#include <cstdint>

#include "core/ByteReader.h"
#include "platform/d3dx9/D3DX9Math.h"

namespace psys {

inline D3DXVECTOR4 LoadVector(const BYTE* p) {
  return {LoadLeF32(p), LoadLeF32(p + 4), LoadLeF32(p + 8), LoadLeF32(p + 12)};
}
inline D3DXMATRIX LoadMatrix(const BYTE* p) {
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = LoadLeF32(p + 4 * i);
  return m;
}
inline void StoreMatrix(BYTE* p, const D3DXMATRIX& m) {
  for (int i = 0; i < 16; ++i) StoreF32(p + 4 * i, m.m[i / 4][i % 4]);
}
inline float Dot3(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Target of the signed offset stored at `field` of the record at `record`,
// relative to the record: false for 0 (no target) and for a target outside
// the block's `size` bytes.
inline bool Target(const BYTE* block, DWORD size, DWORD record, DWORD field, DWORD* out) {
  const auto value = static_cast<std::int32_t>(LoadLeU32(block + record + field));
  if (value == 0) return false;
  const std::int64_t t = std::int64_t{record} + value;
  if (t <= 0 || t >= std::int64_t{size}) return false;
  *out = static_cast<DWORD>(t);
  return true;
}

}  // namespace psys
