/*
 * Tests the quaternion, 3x4 and 4x4 matrix, vector, fast trigonometry and projection helpers of
 * MathUtil.h. Most checks compare them with D3DX equivalents or with identities they must satisfy,
 * such as a matrix times its inverse giving identity. Vectors are rows multiplied on the left, so
 * rows 0 to 2 of a matrix are the images of the axes and row 3 is the translation. Random inputs
 * come from fixed seeds. Matrices are often compared on three rows only, where just the linear
 * part is under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/MathUtil.h"
#include "core/tests/MathTestUtil.h"

namespace {

using mathtest::Identity;
using mathtest::Multiply;
using mathtest::Near;
using mathtest::Near3;
using mathtest::NearMatrix;
using mathtest::Transform;

// Ignores w, so points and directions can be mixed.
float Dot3(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Row r as a vector. Rows 0 to 2 are the turned axes, and row 3 is the translation.
D3DXVECTOR4 RowOf(const D3DXMATRIX& m, int r) {
  return D3DXVECTOR4(m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
}

// A direction through the upper 3x3 of m.
D3DXVECTOR4 Turn(const D3DXVECTOR4& v, const D3DXMATRIX& m) {
  return Transform(D3DXVECTOR4(v.x, v.y, v.z, 0.0f), m);
}

// Unwraps QuaternionRotateVector's out parameter.
D3DXVECTOR4 Rotated(const D3DXQUATERNION& q, const D3DXVECTOR4& v) {
  D3DXVECTOR4 out;
  QuaternionRotateVector(&out, q, v);
  return out;
}

// Starts from identity, so any element the call does not write is defined before the matrix is
// used.
D3DXMATRIX Rotation34(const D3DXQUATERNION& q) {
  D3DXMATRIX m = Identity();
  Matrix34FromQuaternion(&m, q);
  return m;
}

::testing::AssertionResult Orthonormal(const D3DXMATRIX& m) {
  // Checks all nine dot products of rows 0 to 2: 1 on the diagonal and 0 elsewhere, within 1e-4.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const float d = Dot3(RowOf(m, i), RowOf(m, j));
      if (std::fabs(d - (i == j ? 1.0f : 0.0f)) > 1e-4f)
        return ::testing::AssertionFailure() << "rows " << i << ", " << j << " dot " << d;
    }
  return ::testing::AssertionSuccess();
}

TEST(Quaternion, RotationAgreesWithItsMatrixAndWithD3DX) {
  mathtest::Rng rng(10);
  for (int i = 0; i < 200; ++i) {
    const D3DXQUATERNION q = rng.UnitQuaternion();
    // A w of 0.25 is neither a point's 1 nor a direction's 0. The exact equality below therefore
    // shows that w is copied rather than set.
    const D3DXVECTOR4 v = rng.Vec(-5, 5, 0.25f);
    const D3DXVECTOR4 byQuaternion = Rotated(q, v);
    EXPECT_EQ(byQuaternion.w, v.w);
    EXPECT_TRUE(Near3(byQuaternion, Turn(v, Rotation34(q)), 1e-4f));
    D3DXMATRIX d3dx;
    D3DXMatrixRotationQuaternion(&d3dx, &q);
    EXPECT_TRUE(NearMatrix(Rotation34(q), d3dx, 1e-5f, 3));
  }
}

TEST(Quaternion, ProductRotatesByTheSecondThenTheFirst) {
  mathtest::Rng rng(11);
  for (int i = 0; i < 100; ++i) {
    const D3DXQUATERNION a = rng.UnitQuaternion(), b = rng.UnitQuaternion();
    const D3DXVECTOR4 v = rng.Vec(-1, 1, 0);
    D3DXQUATERNION ab;
    QuaternionProduct(&ab, a, b);
    // Rotating by ab must equal rotating by b first and then by a.
    EXPECT_TRUE(Near3(Rotated(ab, v), Rotated(a, Rotated(b, v)), 1e-4f));
  }
}

TEST(Quaternion, FromTwoVectorsTurnsTheFirstOntoTheSecond) {
  mathtest::Rng rng(12);
  for (int i = 0; i < 300; ++i) {
    // Unit returns vectors of length 1 with w = 0, so the rotated a must land on b itself, not
    // just on its direction.
    const D3DXVECTOR4 a = rng.Unit(), b = rng.Unit();
    D3DXQUATERNION q;
    QuaternionFromTwoVectors(&q, a, b);
    EXPECT_TRUE(Near3(Rotated(q, a), b, 2e-3f));
    // Shortest arc: the axis is perpendicular to both.
    EXPECT_NEAR(q.x * a.x + q.y * a.y + q.z * a.z, 0.0f, 1e-4f);
  }
}

TEST(Quaternion, FromTwoVectorsAlwaysAnswersEvenForOppositeVectors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    D3DXVECTOR4 a, b;
  } cases[] = {
      {D3DXVECTOR4(1, 0, 0, 0), D3DXVECTOR4(1, 0, 0, 0)},
      {D3DXVECTOR4(1, 0, 0, 0), D3DXVECTOR4(-1, 0, 0, 0)},
      {D3DXVECTOR4(0, 1, 0, 0), D3DXVECTOR4(0, -1, 0, 0)},
      {D3DXVECTOR4(0, 0, 1, 0), D3DXVECTOR4(0, 0, -1, 0)},
      {D3DXVECTOR4(0.6f, 0.8f, 0, 0), D3DXVECTOR4(-0.6f, -0.8f, 0, 0)},
      // Nearly opposite but not parallel by the 1e-6 test: the dot product
      // lies between -1 and -0.999999.
      {D3DXVECTOR4(1, 0, 0, 0), D3DXVECTOR4(-0.9999995f, 0.0009999f, 0, 0)},
      {D3DXVECTOR4(0, 0, 1, 0), D3DXVECTOR4(0.0008f, 0.0005f, -0.99999955f, 0)},
  };
  for (const auto& c : cases) {
    // Starting from NaN makes any component the call leaves unwritten fail the check below.
    D3DXQUATERNION q(nan, nan, nan, nan);
    QuaternionFromTwoVectors(&q, c.a, c.b);
    ASSERT_FALSE(std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w));
    // The norm check rules out a degenerate result, such as all zeros, that contains no NaN.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    EXPECT_TRUE(Near3(Rotated(q, c.a), c.b, 3e-3f));
  }
  // Identical vectors must give exactly the identity quaternion.
  D3DXQUATERNION q;
  QuaternionFromTwoVectors(&q, D3DXVECTOR4(0, 1, 0, 0), D3DXVECTOR4(0, 1, 0, 0));
  EXPECT_TRUE(Near(D3DXVECTOR4(q.x, q.y, q.z, q.w), D3DXVECTOR4(0, 0, 0, 1), 0.0f));
  // For x onto -x the half angle is π/2, so w = cos(π/2) must be exactly 0.
  QuaternionFromTwoVectors(&q, D3DXVECTOR4(1, 0, 0, 0), D3DXVECTOR4(-1, 0, 0, 0));
  EXPECT_EQ(q.w, 0.0f) << "a half turn";
  EXPECT_EQ(q.x, 0.0f) << "about an axis perpendicular to x";
}

TEST(Quaternion, EulerAnglesAgreeWithTheMatrixForm) {
  mathtest::Rng rng(13);
  for (int i = 0; i < 100; ++i) {
    const float ax = rng.Uniform(-3, 3), ay = rng.Uniform(-3, 3), az = rng.Uniform(-3, 3);
    D3DXQUATERNION q;
    // Both forms take the same three angles in the same argument order, so q's matrix must equal
    // Matrix34FromEuler's rotation part.
    QuaternionFromEuler(&q, ax, ay, az);
    D3DXMATRIX m = Identity();
    Matrix34FromEuler(&m, ax, ay, az);
    EXPECT_TRUE(NearMatrix(Rotation34(q), m, 1e-5f, 3));
  }
}

TEST(Quaternion, PowerScalesTheAngle) {
  D3DXQUATERNION identity(0, 0, 0, 1);
  // Raising the identity to any power must give exactly the identity. This zero-angle case must
  // not produce NaN.
  QuaternionPower(&identity, 0.37f);
  EXPECT_TRUE(Near(D3DXVECTOR4(identity.x, identity.y, identity.z, identity.w), D3DXVECTOR4(0, 0, 0, 1), 0.0f));
  mathtest::Rng rng(14);
  for (int i = 0; i < 100; ++i) {
    const D3DXQUATERNION q = rng.UnitQuaternion();
    D3DXQUATERNION half = q, twice;
    QuaternionPower(&half, 0.5f);
    QuaternionProduct(&twice, half, half);
    const D3DXVECTOR4 v = rng.Vec(-1, 1, 0);
    // Rotated vectors are compared rather than components, which accepts either sign of the
    // quaternion, since q and -q turn vectors alike.
    EXPECT_TRUE(Near3(Rotated(twice, v), Rotated(q, v), 1e-4f));
  }
}

TEST(Matrix34, AxisRotationsAgreeWithRodriguesAndD3DX) {
  mathtest::Rng rng(15);
  for (int i = 0; i < 200; ++i) {
    const D3DXVECTOR4 axis = rng.Unit();
    const float angle = rng.Uniform(-std::numbers::pi_v<float>, std::numbers::pi_v<float>);
    D3DXMATRIX m = Identity(), fast = Identity(), d3dx;
    // This variant receives cosine and sine precomputed and is held to 1e-5 against D3DX. The
    // angle-taking variant below is held only to 3e-3.
    Matrix34FromAxisCosSin(&m, axis, std::cos(angle), std::sin(angle));
    const D3DXVECTOR3 a3(axis.x, axis.y, axis.z);
    D3DXMatrixRotationAxis(&d3dx, &a3, angle);
    EXPECT_TRUE(NearMatrix(m, d3dx, 1e-5f, 3));
    Matrix34FromAxisAngle(&fast, axis, angle);
    EXPECT_TRUE(NearMatrix(fast, d3dx, 3e-3f, 3));
    const D3DXVECTOR4 v = rng.Vec(-3, 3, 1);
    D3DXVECTOR4 r;
    RotateVectorAxisCosSin(&r, axis, v, std::cos(angle), std::sin(angle));
    // v has w = 1, and the rotated vector must keep it.
    EXPECT_EQ(r.w, v.w);
    EXPECT_TRUE(Near3(r, Turn(v, m), 1e-4f));
  }
}

TEST(Matrix34, MultiplyAppliesTheSecondRotationFirst) {
  mathtest::Rng rng(16);
  for (int i = 0; i < 100; ++i) {
    const D3DXMATRIX a = rng.Rotation(), b = rng.Rotation();
    D3DXMATRIX out = a;
    Matrix34Multiply(&out, out, b);  // out may be a
    const D3DXVECTOR4 v = rng.Vec(-1, 1, 0);
    // Turning by the in-place product must equal turning by b and then by a.
    EXPECT_TRUE(Near3(Turn(v, out), Turn(Turn(v, b), a), 1e-4f));
  }
}

TEST(Matrix34, InversesAndTransposesGiveIdentity) {
  mathtest::Rng rng(17);
  for (int i = 0; i < 100; ++i) {
    D3DXMATRIX m = rng.Rotation();
    // Perturbing each entry by up to 0.3 turns the rotation into a general 3x3, whose inverse is
    // not its transpose.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] += rng.Uniform(-0.3f, 0.3f);
    D3DXMATRIX inv = m;
    Matrix34Inverse3x3(&inv);
    EXPECT_EQ(inv.m[0][3], 0.0f);
    EXPECT_TRUE(NearMatrix(Multiply(m, inv), Identity(), 1e-3f, 3));
    const D3DXMATRIX rot = rng.Rotation();
    D3DXMATRIX t = rot;
    // A pure rotation's transpose is its inverse, so rot times its transpose must be identity.
    Matrix34Transpose(&t);
    EXPECT_TRUE(NearMatrix(Multiply(rot, t), Identity(), 1e-5f, 3));
  }
}

TEST(Matrix34, LookDirectionIsAnUprightOrthonormalFrame) {
  mathtest::Rng rng(18);
  for (int i = 0; i < 100; ++i) {
    const D3DXVECTOR4 forward = rng.Vec(-3, 3, 0);
    const D3DXVECTOR4 up(0, 1, 0, 0);
    D3DXMATRIX m = Identity();
    Matrix34LookDirection(&m, forward, up);
    EXPECT_TRUE(Orthonormal(m));
    const float length = std::sqrt(Dot3(forward, forward));
    // Row 2 must be forward scaled to unit length. The caller passes forward unnormalized, with a
    // length of up to about 5.2.
    EXPECT_TRUE(Near3(RowOf(m, 2), forward / length, 1e-5f));
    EXPECT_GE(m.m[1][1], -1e-5f) << "row 1 leans toward up";
    EXPECT_NEAR(m.m[0][1], 0.0f, 1e-5f) << "row 0 is horizontal";
  }
  // Up parallel to forward still gives a frame.
  for (const D3DXVECTOR4& d : {D3DXVECTOR4(0, 1, 0, 0), D3DXVECTOR4(0, 0, -2, 0), D3DXVECTOR4(3, 0, 0, 0)}) {
    D3DXMATRIX m = Identity();
    // With forward and up equal, no side axis follows from their cross product, yet the call must
    // still return an orthonormal frame.
    Matrix34LookDirection(&m, d, d);
    EXPECT_TRUE(Orthonormal(m));
  }
}

TEST(Matrix34, PreRotationsApplyBeforeTheMatrix) {
  mathtest::Rng rng(19);
  for (int i = 0; i < 50; ++i) {
    const D3DXMATRIX m = rng.Rotation();
    const float angle = rng.Uniform(-3, 3);
    D3DXMATRIX ry, rz, out = Identity();
    D3DXMatrixRotationY(&ry, angle);
    D3DXMatrixRotationZ(&rz, angle);
    // In row-vector form, ry·m rotates about y before m applies, so PreRotateY must equal ry times
    // m.
    Matrix34PreRotateY(&out, m, std::cos(angle), std::sin(angle));
    EXPECT_TRUE(NearMatrix(out, Multiply(ry, m), 1e-5f, 3));
    D3DXMATRIX inPlace = m;
    // The in-place z variant is checked the same way.
    Matrix34PreRotateZ(&inPlace, std::cos(angle), std::sin(angle));
    EXPECT_TRUE(NearMatrix(inPlace, Multiply(rz, m), 1e-5f, 3));
  }
}

TEST(Matrix34, RotationVectorIsAxisTimesAngle) {
  D3DXVECTOR4 out;
  // The identity must map to an exactly zero rotation vector.
  Matrix34ToRotationVector(&out, Identity());
  EXPECT_TRUE(Near(out, D3DXVECTOR4(0, 0, 0, 0), 0.0f));
  mathtest::Rng rng(20);
  for (int i = 0; i < 100; ++i) {
    const D3DXVECTOR4 axis = rng.Unit();
    const float angle = rng.Uniform(0.0f, 0.5f);  // small angles: the exact branch
    D3DXMATRIX m = Identity();
    Matrix34FromAxisCosSin(&m, axis, std::cos(angle), std::sin(angle));
    Matrix34ToRotationVector(&out, m);
    // The tolerance is 2% of the angle plus 1e-5, so the check stays meaningful for angles near 0.
    EXPECT_TRUE(Near3(out, axis * angle, 0.02f * angle + 1e-5f));
  }
  // A half turn about each axis, where the antisymmetric part vanishes.
  for (const D3DXVECTOR4& axis : {D3DXVECTOR4(1, 0, 0, 0), D3DXVECTOR4(0, 1, 0, 0), D3DXVECTOR4(0, 0.6f, 0.8f, 0)}) {
    D3DXMATRIX m = Identity();
    // cos = -1 and sin = 0 give a half turn. There the axis sign is ambiguous, so the checks are
    // that the projection has magnitude π and that the result is parallel to the axis.
    Matrix34FromAxisCosSin(&m, axis, -1.0f, 0.0f);
    Matrix34ToRotationVector(&out, m);
    const float along = Dot3(out, axis);
    EXPECT_NEAR(std::fabs(along), std::numbers::pi_v<float>, 1e-4f);
    EXPECT_TRUE(Near3(out, axis * along, 1e-4f));
  }
}

TEST(Matrix4, InversesGiveIdentity) {
  mathtest::Rng rng(21);
  for (int i = 0; i < 100; ++i) {
    D3DXMATRIX rigid = rng.Rotation();
    // A rotation plus a translation of up to 50 per component. The exact inverse is the transposed
    // rotation with the translation turned back and negated.
    rigid.m[3][0] = rng.Uniform(-50, 50);
    rigid.m[3][1] = rng.Uniform(-50, 50);
    rigid.m[3][2] = rng.Uniform(-50, 50);
    D3DXMATRIX inv;
    MatrixInverseRigid(&inv, rigid);
    EXPECT_TRUE(NearMatrix(Multiply(rigid, inv), Identity(), 1e-4f));
    MatrixInverseRigidTransposed(&inv, rigid);
    EXPECT_TRUE(NearMatrix(Multiply(rigid, inv), Identity(), 1e-4f));
    D3DXMATRIX inPlace = rigid;
    MatrixInverseRigid(&inPlace, inPlace);
    // Inversion with aliased arguments must match the out-of-place result. inv still holds the
    // transposed variant's output, so the two routines must also agree with each other.
    EXPECT_TRUE(NearMatrix(inPlace, inv, 1e-5f));

    D3DXMATRIX affine = rigid;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) affine.m[r][c] *= rng.Uniform(0.5f, 2.0f);
    MatrixInverseAffine(&inv, affine);
    EXPECT_TRUE(NearMatrix(Multiply(affine, inv), Identity(), 1e-3f));

    D3DXMATRIX general;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) general.m[r][c] = rng.Uniform(-1, 1) + (r == c ? 3.0f : 0.0f);
    // A zero on the diagonal forces a row exchange.
    general.m[0][0] = 0.0f;
    MatrixInverseGaussJordan(&inv, general);
    EXPECT_TRUE(NearMatrix(Multiply(general, inv), Identity(), 1e-4f));
    EXPECT_TRUE(NearMatrix(Multiply(inv, general), Identity(), 1e-4f));
  }
}

TEST(Matrix4, AxisTransformsAndScales) {
  mathtest::Rng rng(22);
  for (int i = 0; i < 50; ++i) {
    const D3DXMATRIX m = rng.Rotation();
    D3DXMATRIX src = rng.Rotation();
    src.m[3][0] = 4;
    src.m[3][1] = 5;
    src.m[3][2] = 6;
    // A nonzero w (0.5) in an axis row reveals whether each routine keeps or overwrites it.
    src.m[0][3] = 0.5f;
    D3DXMATRIX axes, rows, copy = src;
    // TransformAxes turns rows 0 to 2 by m and copies row 3. TransformRows turns row 3 as well.
    // The Copy form runs with copy as both output and input.
    MatrixTransformAxes(&axes, m, src);
    MatrixTransformRows(&rows, m, src);
    MatrixTransformAxesCopy(&copy, m, copy);
    const D3DXMATRIX product = Multiply(src, m);
    // Rows 0 to 2 must match src·m in x, y and z.
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(Near3(RowOf(axes, r), RowOf(product, r), 1e-5f));
    EXPECT_EQ(axes.m[0][3], 0.5f) << "w of an axis row is kept";
    EXPECT_TRUE(Near(RowOf(axes, 3), RowOf(src, 3), 0.0f)) << "translation copied";
    EXPECT_TRUE(Near3(RowOf(rows, 3), Turn(RowOf(src, 3), m), 1e-4f)) << "translation turned too";
    EXPECT_TRUE(NearMatrix(copy, axes, 0.0f));

    // Scale, rotation and translation come apart again.
    const float sx = rng.Uniform(0.5f, 3), sy = rng.Uniform(0.5f, 3), sz = rng.Uniform(0.5f, 3);
    D3DXMATRIX built, unit;
    MatrixFromScaleEulerTranslation(&built, sx, sy, sz, 0.3f, -1.1f, 2.0f, 7, 8, 9);
    D3DXVECTOR4 scale;
    // The scale comes back with w = 1. The unit matrix keeps the translation row as (7, 8, 9, 1),
    // and its axis rows must be orthonormal.
    MatrixDecomposeScale(&scale, &unit, built);
    EXPECT_TRUE(Near(scale, D3DXVECTOR4(sx, sy, sz, 1), 1e-5f));
    EXPECT_TRUE(Orthonormal(unit));
    EXPECT_TRUE(Near(RowOf(unit, 3), D3DXVECTOR4(7, 8, 9, 1), 0.0f));
    D3DXMATRIX normalized;
    MatrixNormalizeAxes(&normalized, built);
    EXPECT_TRUE(NearMatrix(normalized, unit, 1e-5f));
    D3DXMATRIX rescaled;
    // Multiplying the unit axes by the recovered scale must rebuild the original matrix.
    MatrixScaleAxes(&rescaled, unit, scale);
    EXPECT_TRUE(NearMatrix(rescaled, built, 1e-5f));

    D3DXMATRIX columns, diag;
    const D3DXVECTOR4 s = rng.Vec(-2, 2, 3);
    D3DXMatrixScaling(&diag, s.x, s.y, s.z);
    diag.m[3][3] = s.w;
    // Scaling column j of m by component j of s equals m times the diagonal matrix of s. Setting
    // diag.m[3][3] = s.w = 3 extends this to column 3.
    MatrixScaleColumns(&columns, s, m);
    EXPECT_TRUE(NearMatrix(columns, Multiply(m, diag), 1e-6f));
  }
}

TEST(Matrix4, ElementwiseCombinations) {
  mathtest::Rng rng(23);
  const D3DXMATRIX a = rng.Rotation(), b = rng.Rotation();
  D3DXMATRIX sum, difference, scaled;
  // With factor 2, sum is expected to be a + 2b, so subtracting 2b again must give back a.
  MatrixMultiplyAdd(&sum, a, b, 2.0f);
  MatrixMultiplySubtract(&difference, sum, b, 2.0f);
  EXPECT_TRUE(NearMatrix(difference, a, 1e-6f));
  MatrixMulScalar(&scaled, a, 3.0f);
  // MulScalar must match the D3DX operator exactly.
  EXPECT_TRUE(NearMatrix(scaled, a * 3.0f, 0.0f));
  D3DXMATRIX axis;
  // cos 0 and sin 1 give a quarter turn about z, built as a full 4x4 whose row 3 must be exactly
  // (0, 0, 0, 1).
  MatrixFromAxisCosSin(&axis, D3DXVECTOR4(0, 0, 1, 0), 0.0f, 1.0f);
  EXPECT_TRUE(Near(RowOf(axis, 3), D3DXVECTOR4(0, 0, 0, 1), 0.0f));
  D3DXVECTOR4 v;
  // (1, 2, 3, 4) + 2·(1, 1, 1, 1) = (3, 4, 5, 6), with w included in the arithmetic.
  Vec4MultiplyAdd(&v, D3DXVECTOR4(1, 2, 3, 4), D3DXVECTOR4(1, 1, 1, 1), 2.0f);
  EXPECT_TRUE(Near(v, D3DXVECTOR4(3, 4, 5, 6), 0.0f));
  Vec4MultiplySubtract(&v, v, D3DXVECTOR4(1, 1, 1, 1), 2.0f);
  EXPECT_TRUE(Near(v, D3DXVECTOR4(1, 2, 3, 4), 0.0f));
}

TEST(Vectors, ProjectionsAndReflections) {
  mathtest::Rng rng(24);
  for (int i = 0; i < 100; ++i) {
    const D3DXVECTOR4 n = rng.Unit();
    const D3DXVECTOR4 v = rng.Vec(-5, 5, 0.5f);
    D3DXVECTOR4 out;
    // Removing the part along the unit vector n must leave a vector perpendicular to n, with its w
    // unchanged.
    Vec3RemoveComponent(n, &out, v);
    EXPECT_NEAR(Dot3(out, n), 0.0f, 1e-4f);
    EXPECT_EQ(out.w, v.w);
    Vec3Reflect(n, &out, v);
    // Reflection must keep the length and flip the sign of the component along n.
    EXPECT_NEAR(Dot3(out, out), Dot3(v, v), 1e-3f);
    EXPECT_NEAR(Dot3(out, n), -Dot3(v, n), 1e-4f);
    // Reflecting again, with output and input aliased, must restore v in all four components.
    Vec3Reflect(n, &out, out);
    EXPECT_TRUE(Near(out, v, 1e-4f));
    // Mirroring a point at a plane: the midpoint lies on the plane.
    const D3DXVECTOR4 plane(n.x, n.y, n.z, rng.Uniform(-3, 3));
    const D3DXVECTOR4 p = rng.Vec(-5, 5, 1);
    Vec3ReflectOnPlane(plane, &out, p);
    const D3DXVECTOR4 mid = (out + p) * 0.5f;
    EXPECT_NEAR(Dot3(mid, plane) + plane.w, 0.0f, 1e-4f);
    // Solving against a 3x3.
    D3DXMATRIX m = rng.Rotation();
    // Adding 0.5 to one entry makes m non-orthogonal, so solving out·m = v cannot reduce to a
    // transpose.
    m.m[0][0] += 0.5f;
    Vec3TransformByInverse3x3(&out, m, v);
    EXPECT_TRUE(Near3(Turn(out, m), v, 1e-4f));
  }
}

TEST(FastSinCos, GivesTheHalfAngle) {
  float s = 0, c = 0;
  // The outputs are for half the angle: at π/2 both equal sin(π/4) ≈ 0.7071.
  FastSinCos(&s, &c, std::numbers::pi_v<float> / 2);
  EXPECT_NEAR(s, 0.70710678f, 1e-4f);
  EXPECT_NEAR(c, 0.70710678f, 1e-4f);
  // The polynomials are most accurate near 0 and good to about 1e-3 at the
  // ends of the reduced range.
  for (float x = -3.14f; x < 3.14f; x += 0.01f) {
    FastSinCos(&s, &c, x);
    // The sine is checked to 2e-4, the cosine only to 1e-3.
    EXPECT_NEAR(s, std::sin(x / 2), 2e-4f) << x;
    EXPECT_NEAR(c, std::cos(x / 2), 1e-3f) << x;
  }
  // The range reduction makes a whole turn change nothing, and the double
  // angle formulas give sin x and cos x anywhere.
  for (float x = -20.0f; x < 20.0f; x += 0.37f) {
    float s2 = 0, c2 = 0;
    FastSinCos(&s, &c, x);
    // Halving x + 2π directly would flip the sign of both results. Equal values show that the
    // angle is reduced to a single turn before halving. 2sc and 1 - 2s² do not depend on that
    // sign.
    FastSinCos(&s2, &c2, x + 2 * std::numbers::pi_v<float>);
    EXPECT_NEAR(s2, s, 1e-4f) << x;
    EXPECT_NEAR(c2, c, 1e-4f) << x;
    EXPECT_NEAR(2 * s * c, std::sin(x), 3e-3f) << x;
    EXPECT_NEAR(1 - 2 * s * s, std::cos(x), 3e-3f) << x;
  }
}

TEST(ShadowMatrix, ProjectsOntoThePlaneAlongTheLight) {
  // The ground plane with a light straight above flattens y.
  D3DXMATRIX m;
  // Plane y = 0 with a directional light along +y. A point drops straight down and keeps x and z,
  // so (3, 7, -2, 1) maps to (3, 0, -2, 1).
  MatrixShadowPlanar(&m, D3DXVECTOR4(0, 1, 0, 0), D3DXVECTOR4(0, 1, 0, 0));
  EXPECT_TRUE(Near(Transform(D3DXVECTOR4(3, 7, -2, 1), m), D3DXVECTOR4(3, 0, -2, 1), 1e-6f));
  // Oblique planes and lights, directional (w = 0) and point (w = 1).
  mathtest::Rng rng(25);
  for (int i = 0; i < 100; ++i) {
    const D3DXVECTOR4 n = rng.Unit();
    const D3DXVECTOR4 plane(n.x, n.y, n.z, rng.Uniform(-5, 5));
    const bool point = i % 2 == 1;
    D3DXVECTOR4 light = point ? rng.Vec(-20, 20, 1) : rng.Unit();
    // When n·L + d·w is near 0, the light lies nearly in, or parallel to, the plane, and the
    // shadow runs off towards infinity. Such draws are skipped.
    if (std::fabs(Dot3(plane, light) + plane.w * light.w) < 0.2f) continue;  // light (nearly) in the plane
    MatrixShadowPlanar(&m, plane, light);
    const D3DXVECTOR4 v = rng.Vec(-10, 10, 1);
    D3DXVECTOR4 shadow = Transform(v, m);
    ASSERT_GT(std::fabs(shadow.w), 1e-4f);
    // The result is homogeneous, so it is divided by w before the plane test.
    shadow /= shadow.w;
    EXPECT_NEAR(Dot3(plane, shadow) + plane.w, 0.0f, 2e-3f) << "on the plane";
    // On the line through v from the light.
    const D3DXVECTOR4 ray = point ? v - light : light;
    const D3DXVECTOR4 offset = shadow - v;
    const D3DXVECTOR4 cross(offset.y * ray.z - offset.z * ray.y, offset.z * ray.x - offset.x * ray.z,
                            offset.x * ray.y - offset.y * ray.x, 0);
    // offset × ray vanishes when the shadow lies on that line. The tolerance grows with the offset
    // length.
    EXPECT_NEAR(std::sqrt(Dot3(cross, cross)), 0.0f, 2e-2f * (1 + std::sqrt(Dot3(offset, offset)))) << i;
  }
}

TEST(Projection, FocalPerspectiveMapsTheViewVolume) {
  const float width = 640, height = 480, focal = 500, nearZ = 2, farZ = 400;
  D3DXMATRIX m;
  MatrixPerspectiveFocal(&m, width, height, focal, nearZ, farZ, 1.0f);
  // A camera looking down -z: depth d at z = -d.
  auto project = [&](float x, float y, float depth) { return Transform(D3DXVECTOR4(x, y, -depth, 1), m); };
  D3DXVECTOR4 p = project(0, 0, nearZ);
  // The near depth must map to z/w = -1 and the far depth to +1.
  EXPECT_NEAR(p.z / p.w, -1.0f, 1e-4f);
  p = project(0, 0, farZ);
  EXPECT_NEAR(p.z / p.w, 1.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(p.w), 1.0f, 1e-5f) << "|w| is the depth over far";
  p = project(0, 0, 100);
  // At depth 100, |w| = 100/400 = 0.25.
  EXPECT_NEAR(std::fabs(p.w), 100 / farZ, 1e-5f);
  // The viewport's edges at the focal length.
  const float depth = 50;
  // At depth 50, half the viewport gives x = 320·50/500 = 32 and y = 240·50/500 = 24, which must
  // land on the ±1 edges.
  p = project(width / 2 * depth / focal, height / 2 * depth / focal, depth);
  EXPECT_NEAR(std::fabs(p.x / p.w), 1.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(p.y / p.w), 1.0f, 1e-4f);
}

TEST(Projection, LookDirectionUpIsOrthonormalEvenLookingStraightDown) {
  for (const D3DXVECTOR4& forward :
       {D3DXVECTOR4(0, -1, 0, 0), D3DXVECTOR4(0, 1, 0, 0), D3DXVECTOR4(1, -1, 0.5f, 0), D3DXVECTOR4(0, 0, 1, 0)}) {
    for (const D3DXVECTOR4& up : {D3DXVECTOR4(0, 1, 0, 0), D3DXVECTOR4(0, -1, 0, 0)}) {
      // Forward along ±y with up along ±y is the degenerate parallel case. (0, 0, 1) and the
      // oblique forward are ordinary cases.
      D3DXMATRIX m = Identity();
      // A marker in row 3 detects any write beyond the three axis rows.
      m.m[3][0] = 42;
      MatrixLookDirectionUp(&m, forward, up);
      EXPECT_TRUE(Orthonormal(m));
      EXPECT_EQ(m.m[3][0], 42.0f) << "row 3 untouched";
    }
  }
}

}  // namespace
