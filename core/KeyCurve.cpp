/*
 * Builds and evaluates piecewise cubic curves. Each SCurveKey stores its polynomial as matrix
 * rows, so a single row-vector transform yields a value or a derivative. CKeyCurve owns the key
 * array, which Build fills through the three key setters and FindKey searches by time. FindKey
 * needs keys in increasing t0 order.
 */
#include "core/KeyCurve.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/MathUtil.h"
#include "core/VectorOps.h"

using namespace vecops;

void SCurveKey::SetLinearKey(float start, const D3DXVECTOR4& p, const D3DXVECTOR4& v) {
  t0 = start;
  SetRow(&coefficients, 0, v);
  SetRow(&coefficients, 1, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
  SetRow(&coefficients, 2, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
  SetRow(&coefficients, 3, p);
}

void SCurveKey::SetHermiteKey(float start, const D3DXVECTOR4& p0, const D3DXVECTOR4& m0, float t1,
                              const D3DXVECTOR4& p1, const D3DXVECTOR4& m1) {
  const float d = t1 - start;
  // H maps the coefficients (c1, c2, c3) to (tangent at 0, p1 - p0, tangent at d).
  D3DXMATRIX h;
  // The identity leaves row 3 as (0, 0, 0, 1), so only the upper 3x3 part carries the system.
  D3DXMatrixIdentity(&h);
  SetRow(&h, 0, D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f));
  SetRow(&h, 1, D3DXVECTOR4(d, d * d, d * d * d, 0.0f));
  SetRow(&h, 2, D3DXVECTOR4(1.0f, 2.0f * d, 3.0f * d * d, 0.0f));
  Matrix34Inverse3x3(&h);
  D3DXMATRIX rhs;
  SetRow(&rhs, 0, m0);
  SetRow(&rhs, 1, p1 - p0);
  SetRow(&rhs, 2, m1);
  // Filled so every row of rhs is defined, though weights ending in 0 never use it.
  SetRow(&rhs, 3, p0);
  t0 = start;
  for (int k = 0; k < 3; ++k) {
    // Row k of H^-1 with a 0 in the fourth place, so row 3 (p0) stays out.
    const D3DXVECTOR4 weights(h.m[k][0], h.m[k][1], h.m[k][2], 0.0f);
    D3DXVECTOR4 row;
    D3DXVec4Transform(&row, &weights, &rhs);
    SetRow(&coefficients, k, row);
  }
  SetRow(&coefficients, 3, p0);
}

void SCurveKey::SetQuadraticKey(float start, const D3DXVECTOR4& p0, const D3DXVECTOR4& m0, float t1,
                                const D3DXVECTOR4& p1) {
  const float d = t1 - start;
  t0 = start;
  SetRow(&coefficients, 0, m0);
  // Makes the value at s = d equal p1: with p0 = 0, m0 = 1, d = 2, p1 = 6, c2 = (6 - 2) / 4 = 1
  // and 0 + 2 + 4 = 6.
  SetRow(&coefficients, 1, (p1 - p0 - m0 * d) / (d * d));
  SetRow(&coefficients, 2, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
  SetRow(&coefficients, 3, p0);
}

void SCurveKey::EvaluateKey(D3DXVECTOR4* out, float t) const {
  const float s = t - t0;
  const D3DXVECTOR4 powers(s, s * s, s * s * s, 1.0f);
  D3DXVec4Transform(out, &powers, &coefficients);
}

void SCurveKey::EvaluateKeyTangent(D3DXVECTOR4* out, float t) const {
  const float s = t - t0;
  const D3DXVECTOR4 powers(1.0f, 2.0f * s, 3.0f * s * s, 0.0f);
  D3DXVec4Transform(out, &powers, &coefficients);
}

void SCurveKey::EvaluateKeyCurvature(D3DXVECTOR4* out, float t) const {
  // Row 1 holds c2 and row 2 holds c3, so the result is 2 c2 + 6 c3 s.
  const float s = t - t0;
  *out = Row(coefficients, 1) * 2.0f + Row(coefficients, 2) * (6.0f * s);
}

CKeyCurve::~CKeyCurve() {
  Free();
}

void CKeyCurve::Free() {
  delete[] m_keys;
  m_keys = nullptr;
  m_capacity = 0;
  m_count = 0;
}

BOOL CKeyCurve::Allocate(UINT n) {
  Free();
  if (n == 0) return TRUE;
  // A failed nothrow allocation leaves the curve empty, since Free already ran.
  m_keys = new (std::nothrow) SCurveKey[n];
  if (m_keys == nullptr) return FALSE;
  for (UINT i = 0; i < n; ++i) {
    std::memset(&m_keys[i].coefficients, 0, sizeof(m_keys[i].coefficients));
    m_keys[i].t0 = 0.0f;
  }
  m_capacity = n;
  m_count = n;
  return TRUE;
}

BOOL CKeyCurve::Reset(UINT n) {
  if (!Allocate(n)) return FALSE;
  // Row 3 holds c0, so each key's constant value gets w = 1.
  for (UINT i = 0; i < n; ++i) m_keys[i].coefficients.m[3][3] = 1.0f;
  return TRUE;
}

BOOL CKeyCurve::SetSingleKey(float t, const D3DXVECTOR4& p, const D3DXVECTOR4& v) {
  // An existing array of any capacity is reused; only the count drops to 1.
  if (m_capacity == 0 && !Allocate(1)) return FALSE;
  if (m_keys == nullptr) return FALSE;
  m_count = 1;
  m_keys[0].SetLinearKey(t, p, v);
  return TRUE;
}

BOOL CKeyCurve::Build(UINT n, const float* times, const D3DXVECTOR4* points, const D3DXVECTOR4& startTangent) {
  if (n < 2 || times == nullptr || points == nullptr) return FALSE;
  if (m_capacity < n && !Allocate(n)) return FALSE;
  if (m_keys == nullptr) return FALSE;
  m_count = n;
  D3DXVECTOR4 tangent = startTangent;
  // Keys 0 to n - 3 are Hermite; with n = 2 the loop does not run and key 0 becomes the quadratic
  // with startTangent.
  for (UINT i = 0; i + 2 < n; ++i) {
    const D3DXVECTOR4 chord0 = points[i + 1] - points[i];
    const D3DXVECTOR4 chord1 = points[i + 2] - points[i + 1];
    const float length0 = D3DXVec4Length(&chord0);
    const float length1 = D3DXVec4Length(&chord1);
    const D3DXVECTOR4 velocity0 = chord0 / (times[i + 1] - times[i]);
    const D3DXVECTOR4 velocity1 = chord1 / (times[i + 2] - times[i + 1]);
    D3DXVECTOR4 next(0.0f, 0.0f, 0.0f, 0.0f);
    if (length0 + length1 > kMathEpsilon) {
      // A longer incoming chord weights the outgoing velocity more: lengths 1 and 3 give g = 0.25
      // and next = 0.75 v0 + 0.25 v1.
      const float g = length0 / (length0 + length1);
      next = velocity0 * (1.0f - g) + velocity1 * g;
    } else if (std::fabs(tangent.x) >= kMathEpsilon || std::fabs(tangent.y) >= kMathEpsilon ||
               std::fabs(tangent.z) >= kMathEpsilon || std::fabs(tangent.w) >= kMathEpsilon) {
      // The curve stands still here: the incoming tangent shrinks to the chord.
      D3DXVec4Normalize(&tangent, &tangent);
      tangent *= length0;
    }
    m_keys[i].SetHermiteKey(times[i], points[i], tangent, times[i + 1], points[i + 1], next);
    // This key's end tangent becomes the next key's start tangent, so neighbouring keys meet with
    // equal slopes.
    tangent = next;
  }
  SCurveKey& last = m_keys[n - 2];
  last.SetQuadraticKey(times[n - 2], points[n - 2], tangent, times[n - 1], points[n - 1]);
  D3DXVECTOR4 end;
  // The linear key continues with the quadratic's slope at the last time, so the curve has no kink
  // there.
  last.EvaluateKeyTangent(&end, times[n - 1]);
  m_keys[n - 1].SetLinearKey(times[n - 1], points[n - 1], end);
  return TRUE;
}

const SCurveKey* CKeyCurve::FindKey(float t) const {
  if (m_keys == nullptr || m_count == 0) return nullptr;
  if (m_count < 8) {
    for (UINT i = 0; i + 1 < m_count; ++i)
      if (m_keys[i + 1].t0 > t) return &m_keys[i];
    return &m_keys[m_count - 1];
  }
  // Splits first at the middle: with 8 keys lo = 4, and when key 4 starts after t the search moves
  // to [0, 4).
  UINT lo = (m_count + 1) / 2;
  UINT hi = m_count;
  if (m_keys[lo].t0 > t) {
    hi = lo;
    lo = 0;
  }
  // lo is key 0 or one starting at or before t; hi is the end or a key starting after t; they
  // close until neighbours.
  while (hi - lo > 1) {
    const UINT mid = lo + (hi - lo) / 2;
    if (m_keys[mid].t0 > t)
      hi = mid;
    else
      lo = mid;
  }
  return &m_keys[lo];
}
