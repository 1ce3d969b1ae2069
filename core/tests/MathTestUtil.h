// Helpers of the maths tests: seeded random vectors, matrices and rotations,
// and comparisons with a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/d3dx9/D3DX9.h"

namespace mathtest {

// A seeded Mersenne Twister, so each test replays the same cases on every run. All draws share one
// engine, so the order of calls fixes the values.
class Rng {
 public:
  explicit Rng(unsigned seed) : m_engine(seed) {}
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_engine); }
  // Both bounds are included: Int(1, 40) can return 1 and 40.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_engine); }
  // Three uniform components and a fixed w. The tests pass 1 for points and 0 for directions.
  D3DXVECTOR4 Vec(float lo, float hi, float w) {
    return D3DXVECTOR4(Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi), w);
  }
  D3DXVECTOR4 Unit() {
    // Rejection sampling keeps only vectors inside the unit ball, which makes the directions
    // uniform. Lengths of 0.1 or less are redrawn so the division stays well conditioned. The
    // result has w = 0.
    for (;;) {
      D3DXVECTOR4 v = Vec(-1.0f, 1.0f, 0.0f);
      const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (l > 0.1f && l <= 1.0f) return v / l;
    }
  }
  D3DXQUATERNION UnitQuaternion() {
    D3DXQUATERNION q;
    const D3DXVECTOR4 axis = Unit();
    const D3DXVECTOR3 a(axis.x, axis.y, axis.z);
    // Angles stay within ±3.1, short of a half turn.
    D3DXQuaternionRotationAxis(&q, &a, Uniform(-3.1f, 3.1f));
    return q;
  }
  D3DXMATRIX Rotation() {
    D3DXMATRIX m;
    const D3DXQUATERNION q = UnitQuaternion();
    D3DXMatrixRotationQuaternion(&m, &q);
    return m;
  }
  std::mt19937& Engine() { return m_engine; }

 private:
  std::mt19937 m_engine;
};

inline ::testing::AssertionResult Near(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float tolerance) {
  const float d[4] = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
  // The test is written as a negation so that a NaN difference fails instead of passing.
  for (float e : d)
    if (!(std::fabs(e) <= tolerance))
      return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                           << ", " << b.y << ", " << b.z << ", " << b.w << ")";
  return ::testing::AssertionSuccess();
}

// Compares x, y and z only, by zeroing both w components.
inline ::testing::AssertionResult Near3(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float tolerance) {
  return Near(D3DXVECTOR4(a.x, a.y, a.z, 0.0f), D3DXVECTOR4(b.x, b.y, b.z, 0.0f), tolerance);
}

// With rows = 3, row 3 (the translation) is skipped when only the linear part matters.
inline ::testing::AssertionResult NearMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance, int rows = 4) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tolerance))
        return ::testing::AssertionFailure()
               << "element (" << r << ", " << c << "): " << a.m[r][c] << " vs " << b.m[r][c];
  return ::testing::AssertionSuccess();
}

inline D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// Multiplies a row vector by the matrix, as D3DX does.
inline D3DXVECTOR4 Transform(const D3DXVECTOR4& v, const D3DXMATRIX& m) {
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &v, &m);
  return out;
}

// With row vectors, a vector multiplied by the result is transformed by a first, then by b.
inline D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX out;
  D3DXMatrixMultiply(&out, &a, &b);
  return out;
}

}  // namespace mathtest
