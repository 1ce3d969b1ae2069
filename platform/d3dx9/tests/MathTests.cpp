#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/d3dx9/D3DX9.h"

namespace {

constexpr float kEps = 1e-5f;

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = kEps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i + 1 << j + 1;
}

void ExpectVec3Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectVec4Near(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
  EXPECT_NEAR(a.w, b.w, eps);
}

// Same rotation: q and -q are equal rotations.
void ExpectSameRotation(const D3DXQUATERNION& a, const D3DXQUATERNION& b, float eps = 1e-4f) {
  float s = D3DXQuaternionDot(&a, &b) < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, s * b.x, eps);
  EXPECT_NEAR(a.y, s * b.y, eps);
  EXPECT_NEAR(a.z, s * b.z, eps);
  EXPECT_NEAR(a.w, s * b.w, eps);
}

class Random {
 public:
  explicit Random(unsigned seed) : gen_(seed) {}
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen_); }
  D3DXVECTOR3 Vec3() { return D3DXVECTOR3(Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2)); }
  D3DXQUATERNION UnitQuaternion() {
    D3DXQUATERNION q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    D3DXQuaternionNormalize(&q, &q);
    return q;
  }
  D3DXMATRIX Matrix() {
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i) (&m._11)[i] = Uniform(-3, 3);
    return m;
  }

 private:
  std::mt19937 gen_;
};

TEST(D3DXVector, NormalizeGivesUnitLengthAndZeroStaysZero) {
  D3DXVECTOR3 v(3, 0, 4), n;
  D3DXVec3Normalize(&n, &v);
  ExpectVec3Near(n, D3DXVECTOR3(0.6f, 0, 0.8f));

  D3DXVECTOR3 zero(0, 0, 0);
  D3DXVec3Normalize(&n, &zero);
  EXPECT_EQ(n, zero);

  D3DXVECTOR4 v4(1, 1, 1, 1), n4;
  D3DXVec4Normalize(&n4, &v4);
  ExpectVec4Near(n4, D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f));
  D3DXVECTOR4 zero4(0, 0, 0, 0);
  D3DXVec4Normalize(&n4, &zero4);
  EXPECT_EQ(n4, zero4);

  // Normalising in place works.
  D3DXVec3Normalize(&v, &v);
  ExpectVec3Near(v, D3DXVECTOR3(0.6f, 0, 0.8f));
}

TEST(D3DXVector, CrossDotLerpAndArithmetic) {
  D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), c;
  D3DXVec3Cross(&c, &x, &y);
  EXPECT_EQ(c, D3DXVECTOR3(0, 0, 1));
  D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 32.0f);
  EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&a), 14.0f);
  D3DXVECTOR3 l;
  D3DXVec3Lerp(&l, &a, &b, 0.5f);
  EXPECT_EQ(l, D3DXVECTOR3(2.5f, 3.5f, 4.5f));
  EXPECT_EQ(a + b, D3DXVECTOR3(5, 7, 9));
  EXPECT_EQ(b - a, D3DXVECTOR3(3, 3, 3));
  EXPECT_EQ(2.0f * a, D3DXVECTOR3(2, 4, 6));
  EXPECT_EQ(-a, D3DXVECTOR3(-1, -2, -3));
  // Cross in place keeps both inputs intact until written.
  D3DXVec3Cross(&a, &a, &b);
  EXPECT_EQ(a, D3DXVECTOR3(2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4));
}

TEST(D3DXVector, TransformsUseRowVectorsAndTheirOwnW) {
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 10, 20, 30);
  D3DXVECTOR3 p(1, 2, 3);
  D3DXVECTOR4 out4;
  D3DXVec3Transform(&out4, &p, &t);
  ExpectVec4Near(out4, D3DXVECTOR4(11, 22, 33, 1));

  // TransformNormal ignores translation.
  D3DXVECTOR3 n;
  D3DXVec3TransformNormal(&n, &p, &t);
  EXPECT_EQ(n, p);

  // Vec4Transform uses the vector's own w.
  D3DXVECTOR4 dir(1, 2, 3, 0), pt(1, 2, 3, 2);
  D3DXVec4Transform(&out4, &dir, &t);
  ExpectVec4Near(out4, dir);
  D3DXVec4Transform(&out4, &pt, &t);
  ExpectVec4Near(out4, D3DXVECTOR4(21, 42, 63, 2));

  // TransformCoord divides by w: a perspective matrix with w = z.
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveLH(&proj, 2, 2, 1, 100);
  D3DXVECTOR3 q(1, 1, 2), c;
  D3DXVec3TransformCoord(&c, &q, &proj);
  EXPECT_NEAR(c.x, 0.5f, kEps);
  EXPECT_NEAR(c.y, 0.5f, kEps);

  // Rows of the matrix are the images of the axes.
  D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  D3DXVECTOR4 ey(0, 1, 0, 0);
  D3DXVec4Transform(&out4, &ey, &m);
  ExpectVec4Near(out4, D3DXVECTOR4(5, 6, 7, 8));
}

TEST(D3DXMatrix, MultiplyAppliesLeftOperandFirst) {
  D3DXMATRIX s, t, st, ts;
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixTranslation(&t, 1, 0, 0);
  D3DXMatrixMultiply(&st, &s, &t);
  D3DXMatrixMultiply(&ts, &t, &s);
  D3DXVECTOR3 p(1, 0, 0);
  D3DXVECTOR3 r;
  D3DXVec3TransformCoord(&r, &p, &st);  // scale then move: 3
  EXPECT_FLOAT_EQ(r.x, 3.0f);
  D3DXVec3TransformCoord(&r, &p, &ts);  // move then scale: 4
  EXPECT_FLOAT_EQ(r.x, 4.0f);
  ExpectMatrixNear(s * t, st);

  // In-place products.
  D3DXMATRIX a = s;
  D3DXMatrixMultiply(&a, &a, &t);
  ExpectMatrixNear(a, st);
  a = t;
  D3DXMatrixMultiply(&a, &s, &a);
  ExpectMatrixNear(a, st);

  D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), tr;
  D3DXMatrixTranspose(&tr, &m);
  EXPECT_EQ(tr._12, 5.0f);
  EXPECT_EQ(tr._41, 4.0f);
  EXPECT_EQ(m(1, 0), 5.0f);
}

TEST(D3DXMatrix, RotationsFollowTheDocumentedLayout) {
  const float a = 0.3f, c = std::cos(a), s = std::sin(a);
  D3DXMATRIX r;
  D3DXMatrixRotationX(&r, a);
  ExpectMatrixNear(r, D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1));
  D3DXMatrixRotationY(&r, a);
  ExpectMatrixNear(r, D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1));
  D3DXMatrixRotationZ(&r, a);
  ExpectMatrixNear(r, D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

  // A quarter turn about y takes +z to +x (left-handed: clockwise looking down +y).
  D3DXMatrixRotationY(&r, D3DX_PI / 2);
  D3DXVECTOR3 z(0, 0, 1), o;
  D3DXVec3TransformNormal(&o, &z, &r);
  ExpectVec3Near(o, D3DXVECTOR3(1, 0, 0));

  // Axis rotations about the coordinate axes equal the named ones.
  D3DXVECTOR3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 5}};
  D3DXMATRIX named[3];
  D3DXMatrixRotationX(&named[0], a);
  D3DXMatrixRotationY(&named[1], a);
  D3DXMatrixRotationZ(&named[2], a);
  for (int i = 0; i < 3; ++i) {
    D3DXMatrixRotationAxis(&r, &axes[i], a);
    ExpectMatrixNear(r, named[i]);
  }

  // Yaw, pitch, roll: roll about z, then pitch about x, then yaw about y.
  D3DXMATRIX ypr;
  D3DXMatrixRotationYawPitchRoll(&ypr, 0.1f, 0.2f, 0.3f);
  D3DXMATRIX rx, ry, rz;
  D3DXMatrixRotationX(&rx, 0.2f);
  D3DXMatrixRotationY(&ry, 0.1f);
  D3DXMatrixRotationZ(&rz, 0.3f);
  ExpectMatrixNear(ypr, rz * rx * ry);
}

TEST(D3DXMatrix, InverseAndDeterminant) {
  D3DXMATRIX m(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1), inv;
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_FLOAT_EQ(det, 64.0f);
  EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&m), 64.0f);
  ExpectMatrixNear(inv, D3DXMATRIX(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1));

  // Singular: null, out untouched, determinant 0.
  D3DXMATRIX sing(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1), untouched;
  D3DXMatrixIdentity(&untouched);
  D3DXMATRIX out = untouched;
  det = 5;
  EXPECT_EQ(D3DXMatrixInverse(&out, &det, &sing), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(out, untouched);

  // Random matrices: inverse times original is the identity, det(AB) = det A det B.
  Random rnd(1234);
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  for (int k = 0; k < 200; ++k) {
    D3DXMATRIX a = rnd.Matrix(), b = rnd.Matrix(), ai;
    float da = D3DXMatrixDeterminant(&a), db = D3DXMatrixDeterminant(&b);
    if (std::fabs(da) < 0.5f) continue;
    ASSERT_NE(D3DXMatrixInverse(&ai, nullptr, &a), nullptr);
    ExpectMatrixNear(ai * a, id, 1e-3f);
    ExpectMatrixNear(a * ai, id, 1e-3f);
    D3DXMATRIX ab = a * b;
    EXPECT_NEAR(D3DXMatrixDeterminant(&ab), da * db, 1e-3f * std::fabs(da * db) + 1e-3f);
    // In place.
    D3DXMATRIX c = a;
    D3DXMatrixInverse(&c, nullptr, &c);
    ExpectMatrixNear(c, ai, 1e-6f);
  }
}

TEST(D3DXMatrix, ProjectionsMapNearAndFarToZeroAndOne) {
  struct Case {
    const char* name;
    D3DXMATRIX m;
    float zSign;  // +1 looks down +z (LH), -1 down -z (RH)
  };
  D3DXMATRIX m;
  std::vector<Case> cases;
  cases.push_back({"PerspectiveLH", *D3DXMatrixPerspectiveLH(&m, 4, 2, 1, 10), 1});
  cases.push_back({"PerspectiveRH", *D3DXMatrixPerspectiveRH(&m, 4, 2, 1, 10), -1});
  cases.push_back({"PerspectiveFovLH", *D3DXMatrixPerspectiveFovLH(&m, D3DX_PI / 2, 2, 1, 10), 1});
  cases.push_back({"PerspectiveFovRH", *D3DXMatrixPerspectiveFovRH(&m, D3DX_PI / 2, 2, 1, 10), -1});
  cases.push_back({"OrthoLH", *D3DXMatrixOrthoLH(&m, 4, 2, 1, 10), 1});
  cases.push_back({"OrthoRH", *D3DXMatrixOrthoRH(&m, 4, 2, 1, 10), -1});
  cases.push_back({"OrthoOffCenterLH", *D3DXMatrixOrthoOffCenterLH(&m, -2, 2, -1, 1, 1, 10), 1});
  cases.push_back({"OrthoOffCenterRH", *D3DXMatrixOrthoOffCenterRH(&m, -2, 2, -1, 1, 1, 10), -1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DXVECTOR3 n(0, 0, c.zSign * 1), f(0, 0, c.zSign * 10), r;
    D3DXVec3TransformCoord(&r, &n, &c.m);
    EXPECT_NEAR(r.z, 0.0f, kEps);
    D3DXVec3TransformCoord(&r, &f, &c.m);
    EXPECT_NEAR(r.z, 1.0f, kEps);
    EXPECT_NEAR(r.x, 0.0f, kEps);
  }
  // Hand-derived PerspectiveLH(4, 2, 1, 10).
  D3DXMatrixPerspectiveLH(&m, 4, 2, 1, 10);
  ExpectMatrixNear(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10.0f / 9, 1, 0, 0, -10.0f / 9, 0));
  // The right edge of the near plane of the 4x2 view lands on x = 1.
  D3DXVECTOR3 edge(2, 1, 1), r;
  D3DXVec3TransformCoord(&r, &edge, &m);
  EXPECT_NEAR(r.x, 1.0f, kEps);
  EXPECT_NEAR(r.y, 1.0f, kEps);
  // Off-centre ortho maps its box corners to the clip corners.
  D3DXMatrixOrthoOffCenterLH(&m, 10, 30, 5, 25, 0, 1);
  D3DXVECTOR3 lo(10, 5, 0), hi(30, 25, 1);
  D3DXVec3TransformCoord(&r, &lo, &m);
  ExpectVec3Near(r, D3DXVECTOR3(-1, -1, 0));
  D3DXVec3TransformCoord(&r, &hi, &m);
  ExpectVec3Near(r, D3DXVECTOR3(1, 1, 1));
}

TEST(D3DXMatrix, LookAtPutsTheTargetOnTheViewAxis) {
  D3DXVECTOR3 eye(1, 2, 3), at(4, 6, 3), up(0, 0, 1), r;
  D3DXMATRIX lh, rh;
  D3DXMatrixLookAtLH(&lh, &eye, &at, &up);
  D3DXMatrixLookAtRH(&rh, &eye, &at, &up);
  D3DXVec3TransformCoord(&r, &at, &lh);
  ExpectVec3Near(r, D3DXVECTOR3(0, 0, 5));
  D3DXVec3TransformCoord(&r, &at, &rh);
  ExpectVec3Near(r, D3DXVECTOR3(0, 0, -5));
  D3DXVec3TransformCoord(&r, &eye, &lh);
  ExpectVec3Near(r, D3DXVECTOR3(0, 0, 0));
  // Up maps to +y.
  D3DXVECTOR3 above = eye + up;
  D3DXVec3TransformCoord(&r, &above, &lh);
  ExpectVec3Near(r, D3DXVECTOR3(0, 1, 0));
}

TEST(D3DXMatrix, ReflectAndShadow) {
  D3DXPLANE ground(0, 2, 0, -2);  // y = 1, not normalised
  D3DXMATRIX m;
  D3DXMatrixReflect(&m, &ground);
  D3DXVECTOR3 p(3, 4, 5), r;
  D3DXVec3TransformCoord(&r, &p, &m);
  ExpectVec3Near(r, D3DXVECTOR3(3, -2, 5));

  // Directional light straight down: shadows fall straight below.
  D3DXVECTOR4 light(0, 1, 0, 0);
  D3DXMatrixShadow(&m, &light, &ground);
  D3DXVec3TransformCoord(&r, &p, &m);
  ExpectVec3Near(r, D3DXVECTOR3(3, 1, 5));
  // Point light at (0, 5, 0): the point (2, 3, 0) casts onto y = 1 at (4, 1, 0).
  D3DXVECTOR4 point(0, 5, 0, 1);
  D3DXMatrixShadow(&m, &point, &ground);
  D3DXVECTOR3 q(2, 3, 0);
  D3DXVec3TransformCoord(&r, &q, &m);
  ExpectVec3Near(r, D3DXVECTOR3(4, 1, 0));
}

TEST(D3DXQuaternion, MultiplyIsFirstRotationThenSecond) {
  D3DXVECTOR3 xaxis(1, 0, 0), yaxis(0, 1, 0);
  D3DXQUATERNION qx, qy, q;
  D3DXQuaternionRotationAxis(&qx, &xaxis, D3DX_PI / 2);
  D3DXQuaternionRotationAxis(&qy, &yaxis, D3DX_PI / 2);
  EXPECT_NEAR(qx.x, std::sqrt(0.5f), kEps);
  EXPECT_NEAR(qx.w, std::sqrt(0.5f), kEps);
  D3DXQuaternionMultiply(&q, &qx, &qy);
  // Hand-derived: (x about qx then qy) = qy·qx = (0.5, 0.5, -0.5, 0.5).
  EXPECT_NEAR(q.x, 0.5f, kEps);
  EXPECT_NEAR(q.y, 0.5f, kEps);
  EXPECT_NEAR(q.z, -0.5f, kEps);
  EXPECT_NEAR(q.w, 0.5f, kEps);
  EXPECT_EQ(qx * qy, q);

  // +y: a quarter turn about x takes it to +z, then about y to +x.
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &q);
  D3DXVECTOR3 r;
  D3DXVec3TransformNormal(&r, &yaxis, &m);
  ExpectVec3Near(r, D3DXVECTOR3(1, 0, 0));
}

TEST(D3DXQuaternion, AgreesWithMatrixRotations) {
  Random rnd(42);
  for (int k = 0; k < 200; ++k) {
    D3DXQUATERNION a = rnd.UnitQuaternion(), b = rnd.UnitQuaternion(), ab;
    D3DXMATRIX ma, mb, mab;
    D3DXMatrixRotationQuaternion(&ma, &a);
    D3DXMatrixRotationQuaternion(&mb, &b);
    D3DXQuaternionMultiply(&ab, &a, &b);
    D3DXMatrixRotationQuaternion(&mab, &ab);
    ExpectMatrixNear(mab, ma * mb, 1e-5f);

    // Matrix back to quaternion.
    D3DXQUATERNION back;
    D3DXQuaternionRotationMatrix(&back, &ma);
    ExpectSameRotation(back, a);

    // Axis-angle: quaternion and matrix builders agree.
    D3DXVECTOR3 axis = rnd.Vec3();
    float angle = rnd.Uniform(-6, 6);
    D3DXQUATERNION qa;
    D3DXMATRIX fromQ, fromAxis;
    D3DXQuaternionRotationAxis(&qa, &axis, angle);
    D3DXMatrixRotationQuaternion(&fromQ, &qa);
    D3DXMatrixRotationAxis(&fromAxis, &axis, angle);
    ExpectMatrixNear(fromQ, fromAxis, 1e-5f);

    // Inverse undoes, in both orders.
    D3DXQUATERNION inv, id;
    D3DXQuaternionInverse(&inv, &a);
    D3DXQuaternionMultiply(&id, &a, &inv);
    ExpectSameRotation(id, D3DXQUATERNION(0, 0, 0, 1));
  }
  D3DXQUATERNION ypr;
  D3DXMATRIX mypr, mq;
  D3DXQuaternionRotationYawPitchRoll(&ypr, 0.4f, -0.7f, 1.1f);
  D3DXMatrixRotationYawPitchRoll(&mypr, 0.4f, -0.7f, 1.1f);
  D3DXMatrixRotationQuaternion(&mq, &ypr);
  ExpectMatrixNear(mq, mypr);
}

TEST(D3DXQuaternion, SlerpTakesTheShorterArc) {
  D3DXVECTOR3 z(0, 0, 1);
  D3DXQUATERNION a, b, r;
  D3DXQuaternionRotationAxis(&a, &z, 0.0f);
  D3DXQuaternionRotationAxis(&b, &z, D3DX_PI / 2);
  D3DXQuaternionSlerp(&r, &a, &b, 0.5f);
  D3DXQUATERNION expect;
  D3DXQuaternionRotationAxis(&expect, &z, D3DX_PI / 4);
  ExpectSameRotation(r, expect);
  EXPECT_NEAR(D3DXQuaternionLength(&r), 1.0f, kEps);

  // -b is the same rotation: the result must still be the quarter-way point,
  // not a trip round the long way.
  D3DXQUATERNION nb = -b;
  D3DXQuaternionSlerp(&r, &a, &nb, 0.5f);
  ExpectSameRotation(r, expect);

  // Ends.
  D3DXQuaternionSlerp(&r, &a, &b, 0.0f);
  ExpectSameRotation(r, a);
  D3DXQuaternionSlerp(&r, &a, &b, 1.0f);
  ExpectSameRotation(r, b);
  // Identical inputs do not divide by zero.
  D3DXQuaternionSlerp(&r, &b, &b, 0.3f);
  ExpectSameRotation(r, b);

  // 0.9 of a 300 degree arc the short way is -54 degrees (60 degrees the other way round).
  D3DXQUATERNION big;
  D3DXQuaternionRotationAxis(&big, &z, 300.0f * D3DX_PI / 180.0f);
  D3DXQuaternionSlerp(&r, &a, &big, 0.9f);
  D3DXQuaternionRotationAxis(&expect, &z, -54.0f * D3DX_PI / 180.0f);
  ExpectSameRotation(r, expect);
}

TEST(D3DXQuaternion, NormalizeInverseIdentity) {
  D3DXQUATERNION q(0, 0, 3, 4), n, i;
  D3DXQuaternionNormalize(&n, &q);
  EXPECT_NEAR(n.z, 0.6f, kEps);
  EXPECT_NEAR(n.w, 0.8f, kEps);
  D3DXQuaternionInverse(&i, &q);
  EXPECT_NEAR(i.z, -3.0f / 25, kEps);
  EXPECT_NEAR(i.w, 4.0f / 25, kEps);
  D3DXQuaternionIdentity(&i);
  EXPECT_TRUE(D3DXQuaternionIsIdentity(&i));
}

TEST(D3DXPlane, BuildersAndIntersections) {
  D3DXVECTOR3 a(0, 1, 0), b(0, 1, 1), c(1, 1, 0);
  D3DXPLANE p;
  D3DXPlaneFromPoints(&p, &a, &b, &c);
  // (b - a) x (c - a) = (0,0,1) x (1,0,0) = (0, 1, 0); plane y = 1.
  EXPECT_NEAR(p.a, 0, kEps);
  EXPECT_NEAR(p.b, 1, kEps);
  EXPECT_NEAR(p.c, 0, kEps);
  EXPECT_NEAR(p.d, -1, kEps);
  D3DXVECTOR3 pt(5, 3, 2);
  EXPECT_NEAR(D3DXPlaneDotCoord(&p, &pt), 2.0f, kEps);
  EXPECT_NEAR(D3DXPlaneDotNormal(&p, &pt), 3.0f, kEps);

  D3DXVECTOR3 n(0, 0, 2), q(1, 1, 3);
  D3DXPlaneFromPointNormal(&p, &q, &n);
  EXPECT_EQ(p, D3DXPLANE(0, 0, 2, -6));
  D3DXPlaneNormalize(&p, &p);
  EXPECT_EQ(p, D3DXPLANE(0, 0, 1, -3));

  D3DXVECTOR3 l0(1, 1, 0), l1(1, 1, 1), hit;
  ASSERT_NE(D3DXPlaneIntersectLine(&hit, &p, &l0, &l1), nullptr);
  ExpectVec3Near(hit, D3DXVECTOR3(1, 1, 3));
  D3DXVECTOR3 m0(0, 0, 0), m1(1, 0, 0);
  EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &p, &m0, &m1), nullptr);
}

TEST(D3DXColor, PackUnpackAndLerp) {
  D3DXCOLOR c(0x80FF4000u);
  EXPECT_NEAR(c.a, 128 / 255.0f, kEps);
  EXPECT_NEAR(c.r, 1.0f, kEps);
  EXPECT_NEAR(c.g, 64 / 255.0f, kEps);
  EXPECT_EQ(static_cast<DWORD>(c), 0x80FF4000u);
  // Out-of-range channels clamp when packed.
  EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(2.0f, -1.0f, 0.5f, 1.0f)), 0xFFFF0080u);
  D3DXCOLOR a(0, 0, 0, 0), b(1, 0.5f, 0.25f, 1), r;
  D3DXColorLerp(&r, &a, &b, 0.5f);
  EXPECT_EQ(r, D3DXCOLOR(0.5f, 0.25f, 0.125f, 0.5f));
}

}  // namespace
