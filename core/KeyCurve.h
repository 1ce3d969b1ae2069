// A time-keyed cubic curve of four-component values: the splines along which
// characters, ships and tour cameras move.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

// One key: with s = t - t0 its value is c0 + c1 s + c2 s^2 + c3 s^3, that is
// the row (s, s^2, s^3, 1) times the matrix whose rows are c1, c2, c3, c0. A
// key governs the times from its own t0 to the next key's.
struct alignas(16) SCurveKey {
  D3DXMATRIX coefficients;
  float t0;

  // value = p + v (t - t0).
  void SetLinearKey(float start, const D3DXVECTOR4& p, const D3DXVECTOR4& v);
  // Cubic from p0 with tangent m0 at t0 to p1 with tangent m1 at t1.
  void SetHermiteKey(float start, const D3DXVECTOR4& p0, const D3DXVECTOR4& m0, float t1, const D3DXVECTOR4& p1,
                     const D3DXVECTOR4& m1);
  // Quadratic from p0 with tangent m0 that reaches p1 at t1.
  void SetQuadraticKey(float start, const D3DXVECTOR4& p0, const D3DXVECTOR4& m0, float t1, const D3DXVECTOR4& p1);
  // Value, first and second derivative at t.
  void EvaluateKey(D3DXVECTOR4* out, float t) const;
  void EvaluateKeyTangent(D3DXVECTOR4* out, float t) const;
  void EvaluateKeyCurvature(D3DXVECTOR4* out, float t) const;
};

class CKeyCurve {
 public:
  CKeyCurve() = default;
  ~CKeyCurve();
  CKeyCurve(const CKeyCurve&) = delete;
  CKeyCurve& operator=(const CKeyCurve&) = delete;

  // Frees the old keys and allocates n zeroed keys (capacity = count = n).
  // FALSE when the allocation fails; the curve is then empty. Allocate(0)
  // frees the keys and answers TRUE.
  BOOL Allocate(UINT n);
  // Allocate(n), each key's start value w = 1.
  BOOL Reset(UINT n);
  // Frees the keys: capacity and count 0.
  void Free();
  // One linear key from time t through p with velocity v.
  BOOL SetSingleKey(float t, const D3DXVECTOR4& p, const D3DXVECTOR4& v);
  // Rebuilds the curve through n points (n >= 2) at increasing times: Hermite
  // keys with inner tangents from the neighbouring chords weighted by their
  // lengths, a quadratic last segment, and a linear key that continues past
  // the last point with the end velocity. FALSE for fewer than two points or
  // when the allocation fails.
  BOOL Build(UINT n, const float* times, const D3DXVECTOR4* points, const D3DXVECTOR4& startTangent);
  // The key that governs t: linear scan below 8 keys, bisection from 8 on. A
  // time before the first key gives the first key, after the last start the
  // last key. Null on a curve without keys.
  const SCurveKey* FindKey(float t) const;

  UINT GetCount() const { return m_count; }
  UINT GetCapacity() const { return m_capacity; }
  const SCurveKey* GetKeys() const { return m_keys; }
  SCurveKey* GetKeys() { return m_keys; }

 private:
  UINT m_capacity = 0;
  UINT m_count = 0;
  SCurveKey* m_keys = nullptr;
};
