// Vectors, matrices and relative offsets stored little-endian in particle
// records and effect blocks, shared by the pools, the initialiser programs
// and the particle-system element.
#pragma once

#include <cmath>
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

// Small vector helpers (row vectors of four floats; matrices by rows).
inline D3DXVECTOR4 Cross3(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
inline float Length3(const D3DXVECTOR4& v) {
  return std::sqrt(Dot3(v, v));
}
// x, y, z divided by their length (w 0); the zero vector stays zero.
inline D3DXVECTOR4 Normalized3(const D3DXVECTOR4& v) {
  const float l = Length3(v);
  return l > 0.0f ? D3DXVECTOR4(v.x / l, v.y / l, v.z / l, 0.0f) : D3DXVECTOR4(0, 0, 0, 0);
}
inline D3DXVECTOR4 Times(const D3DXVECTOR4& v, const D3DXMATRIX& m) {
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &v, &m);
  return out;
}
inline D3DXMATRIX IdentityMatrix() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}
inline D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX out;
  D3DXMatrixMultiply(&out, &a, &b);
  return out;
}
inline D3DXVECTOR4 Row(const D3DXMATRIX& m, int r) {
  return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}
inline void SetRow(D3DXMATRIX* m, int r, const D3DXVECTOR4& v) {
  m->m[r][0] = v.x, m->m[r][1] = v.y, m->m[r][2] = v.z, m->m[r][3] = v.w;
}

// Target of the signed offset stored in the word at `at`, relative to
// `base`: false for 0 (no target), for a word not wholly inside the block's
// `size` bytes and for a target outside them.
inline bool OffsetTarget(const BYTE* block, DWORD size, DWORD base, std::uint64_t at, DWORD* out) {
  if (at + 4 > size) return false;
  const auto value = static_cast<std::int32_t>(LoadLeU32(block + at));
  if (value == 0) return false;
  const std::int64_t t = std::int64_t{base} + value;
  if (t <= 0 || t >= std::int64_t{size}) return false;
  *out = static_cast<DWORD>(t);
  return true;
}

// Target of the signed offset stored at `field` of the record at `record`,
// relative to the record (see OffsetTarget).
inline bool Target(const BYTE* block, DWORD size, DWORD record, DWORD field, DWORD* out) {
  return OffsetTarget(block, size, record, std::uint64_t{record} + field, out);
}

// The table of `count` words named by the offset at `field` of the record at
// `record`: `count` when the whole table lies inside the block (`*table` its
// start), 0 when it does not. Tables are checked when a block is loaded; the
// paths that run afterwards check again, since fields the program writes at
// run time may share bytes with what that check saw.
inline DWORD TableEntries(const BYTE* block, DWORD size, DWORD record, DWORD field, DWORD count, DWORD* table) {
  if (count == 0 || !Target(block, size, record, field, table) || std::uint64_t{count} * 4 > size - *table) return 0;
  return count;
}

}  // namespace psys
