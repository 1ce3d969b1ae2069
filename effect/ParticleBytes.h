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
