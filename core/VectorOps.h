// Small inline operations on the x, y, z of four-float vectors, shared by the
// maths and geometry code. w is carried as each function says.
#pragma once

#include <cmath>

#include "platform/d3dx9/D3DX9.h"

namespace vecops {

inline D3DXVECTOR3 Xyz(const D3DXVECTOR4& v) {
  return D3DXVECTOR3(v.x, v.y, v.z);
}
inline D3DXVECTOR4 Vec4(const D3DXVECTOR3& v, float w) {
  return D3DXVECTOR4(v.x, v.y, v.z, w);
}
inline D3DXVECTOR4 Sub3(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float w = 0.0f) {
  return D3DXVECTOR4(a.x - b.x, a.y - b.y, a.z - b.z, w);
}
inline D3DXVECTOR4 Add3(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float w = 0.0f) {
  return D3DXVECTOR4(a.x + b.x, a.y + b.y, a.z + b.z, w);
}
inline D3DXVECTOR4 Scale3(const D3DXVECTOR4& a, float s, float w = 0.0f) {
  return D3DXVECTOR4(a.x * s, a.y * s, a.z * s, w);
}
inline float Dot3(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float Dot4(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline D3DXVECTOR4 Cross3(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return D3DXVECTOR4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}
inline float Length3(const D3DXVECTOR4& a) {
  return std::sqrt(Dot3(a, a));
}
// Normalised through D3DXVec3Normalize (a zero vector stays zero); w = 0.
inline D3DXVECTOR4 Normalize3(const D3DXVECTOR4& a) {
  D3DXVECTOR3 v = Xyz(a);
  D3DXVec3Normalize(&v, &v);
  return Vec4(v, 0.0f);
}
inline bool IsTiny3(const D3DXVECTOR4& a, float eps) {
  return std::fabs(a.x) < eps && std::fabs(a.y) < eps && std::fabs(a.z) < eps;
}
inline D3DXVECTOR4 Row(const D3DXMATRIX& m, int r) {
  return D3DXVECTOR4(m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
}
inline void SetRow(D3DXMATRIX* m, int r, const D3DXVECTOR4& v) {
  m->m[r][0] = v.x;
  m->m[r][1] = v.y;
  m->m[r][2] = v.z;
  m->m[r][3] = v.w;
}
// (x, y, z) through the upper 3x3 of m (D3DXVec3TransformNormal); w given.
inline D3DXVECTOR4 TransformNormal(const D3DXVECTOR4& v, const D3DXMATRIX& m, float w) {
  D3DXVECTOR3 in = Xyz(v), out;
  D3DXVec3TransformNormal(&out, &in, &m);
  return Vec4(out, w);
}

}  // namespace vecops
