/*
 * Checks the cloth collision routines: splitting a rotation into equal parts, collider sub-steps,
 * the swept contact tests of each shape kind, the push-out helpers and the hair link responses.
 * ColliderFixture builds one shape record, prepares and decodes it, binds it to a scripted anchor,
 * takes scratch memory and runs one collider frame with a single sub-step. Its destructor ends
 * that frame and releases the scratch memory, so each fixture's lifetime brackets the collision
 * calls made on it. The cases use kind 0 as a sphere, 1 as a cylinder along x and 3 as the
 * half-space z < 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cloth/ClothFormat.h"
#include "cloth/ClothSim.h"
#include "cloth/tests/ClothTestUtil.h"
#include "core/ByteReader.h"
#include "core/MathUtil.h"

using clothtest::Distance;
using clothtest::Finite;

namespace {

// Length of the xyz part only; w is ignored, so a point with w = 1 gives its distance from the
// origin.
float Len(const D3DXVECTOR4& v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Compares x, y and z within the tolerance; w is never checked, and `what` labels any failure.
void ExpectNear(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float tolerance, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// One collider of a prepared shape record on a scripted anchor, with its
// frame begun and advanced once (current = previous = its placement).
struct ColliderFixture {
  // Zero-filled, so every field the constructor does not store stays 0.
  BYTE record[96] = {};
  clothtest::ScriptedAnchor anchor;
  SClothCollider collider;
  // sx, sy and sz are the shape's scale, read by the cases as radius or half-extents. `at` becomes
  // the translation row of the placement matrix.
  ColliderFixture(DWORD kind, float sx, float sy, float sz, const D3DXVECTOR4& at = D3DXVECTOR4(0, 0, 0, 1)) {
    StoreU32(record + clothfmt::kShapeKindAt, kind);
    const float scale[3] = {sx, sy, sz};
    for (int i = 0; i < 3; ++i) StoreF32(record + clothfmt::kShapeScaleAt + 4 * i, scale[i]);
    // Row-vector layout: identity rotation, with the translation in the fourth row as D3DX keeps
    // it.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1};
    for (int i = 0; i < 16; ++i) StoreF32(record + clothfmt::kShapeMatrixAt + 4 * i, m[i]);
    // PrepareShape rewrites the record in place, so it has to run before DecodeShape reads it.
    PrepareShape(record);
    collider.Shape = DecodeShape(record);
    collider.Anchor = &anchor.source;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Scratch memory is acquired before the frame begins and released only after EndColliderFrame
    // in the destructor.
    EXPECT_TRUE(Scratch_Acquire(4096));
    PlaceCollider(&collider, identity);
    EXPECT_TRUE(BeginColliderFrame(&collider));
    // One sub-step from the identity, then one advance, so the current placement equals the
    // placement just read.
    SetColliderSubSteps(&collider, 1, identity);
    AdvanceCollider(&collider);
  }
  ~ColliderFixture() {
    EndColliderFrame(&collider);
    Scratch_Release();
  }
};

// Normalises the axis first, so callers may pass any non-zero length, such as (-1, 2, 0.5).
D3DXMATRIX RotationAbout(D3DXVECTOR4 axis, float angle) {
  D3DXMATRIX m;
  const float l = Len(axis);
  axis = D3DXVECTOR4(axis.x / l, axis.y / l, axis.z / l, 0);
  MatrixFromAxisCosSin(&m, axis, std::cos(angle), std::sin(angle));
  return m;
}

// SplitRotation replaces a rotation with one part whose n-th power gives back the whole. Angles
// stay below pi, and only the 3x3 rotation block is compared.
TEST(ClothCollision, SplitRotationPartsComposeToTheWhole) {
  const D3DXVECTOR4 axes[] = {{1, 0, 0, 0}, {0.3f, -0.5f, 0.8f, 0}, {-1, 2, 0.5f, 0}};
  const float angles[] = {0.2f, 1.3f, 2.9f};
  for (int n : {2, 3, 8})
    for (const D3DXVECTOR4& axis : axes)
      for (float angle : angles) {
        const D3DXMATRIX whole = RotationAbout(axis, angle);
        D3DXMATRIX part = whole;
        SplitRotation(n, &part);
        D3DXMATRIX composed;
        D3DXMatrixIdentity(&composed);
        // Multiplies the part in n times, starting from the identity.
        for (int i = 0; i < n; ++i) {
          D3DXMATRIX t = composed;
          D3DXMatrixMultiply(&composed, &t, &part);
        }
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(composed.m[r][c], whole.m[r][c], 2e-4f) << "n " << n << " angle " << angle;
      }
  // The identity stays; n below 2 changes nothing.
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  SplitRotation(3, &m);
  EXPECT_FLOAT_EQ(m._11, 1.0f);
  // With n = 1 the matrix must come back bit for bit, so memcmp is used rather than a tolerance.
  D3DXMATRIX r = RotationAbout(D3DXVECTOR4(0, 1, 0, 0), 1.0f), same = r;
  SplitRotation(1, &r);
  EXPECT_EQ(std::memcmp(&r, &same, sizeof r), 0);
}

// Sub-steps interpolate from the previous placement (the identity) to the new one: a 0.9 rad turn
// about z and a move to (30, -4, 7). After the first of n advances, x is 30/n; with n = 5 that is
// 6. After n advances the current matrix matches the placement.
TEST(ClothCollision, ColliderSubStepsEndOnTheNewPlacement) {
  for (int n : {1, 2, 5}) {
    ColliderFixture f(0, 2, 2, 2);
    f.anchor.matrix = RotationAbout(D3DXVECTOR4(0, 0, 1, 0), 0.9f);
    f.anchor.MoveTo(30, -4, 7);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetColliderSubSteps(&f.collider, n, identity);
    for (int i = 0; i < n; ++i) {
      AdvanceCollider(&f.collider);
      // Only multi-step runs have an intermediate value to check.
      if (i == 0 && n > 1) {
        EXPECT_NEAR(f.collider.Current->Full._41, 30.0f / n, 1e-4f);
      }
    }
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(f.collider.Current->Full.m[r][c], f.collider.Placement.m[r][c], 1e-3f) << n;
    EXPECT_NEAR(f.collider.Placement._41, 30.0f, 1e-5f);
  }
}

// p and delta are the start point and the motion over the step. landed and normal are only read
// when hit is true.
struct ContactCase {
  const char* name;
  DWORD kind;
  float scale[3];
  D3DXVECTOR4 p, delta;
  bool hit;
  D3DXVECTOR4 landed;  // where p lands when hit
  D3DXVECTOR4 normal;
};

// Each case gets a fresh fixture at the origin, and the test is called with friction 0.5. The
// sphere cases trace as follows. Entering: (15,0,0) moving by -10 in x reaches radius 10 at x =
// 10. Inside: the end point (6,2,0) is scaled out to radius 10, giving (9.487, 3.162, 0). At the
// centre there is no direction, so the point goes to +y.
TEST(ClothCollision, ContactTests) {
  const ContactCase cases[] = {
      // Sphere of radius 10.
      {"sphere outside", 0, {10, 10, 10}, {20, 0, 0, 1}, {-5, 0, 0, 0}, false, {}, {}},
      {"sphere entering", 0, {10, 10, 10}, {15, 0, 0, 1}, {-10, 0, 0, 0}, true, {10, 0, 0, 1}, {1, 0, 0, 0}},
      {"sphere inside before: radially out",
       0,
       {10, 10, 10},
       {6, 0, 0, 1},
       {0, 2, 0, 0},
       true,
       {9.486833f, 3.162278f, 0, 1},
       {0.948683f, 0.316228f, 0, 0}},
      {"sphere centre", 0, {10, 10, 10}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, {0, 10, 0, 1}, {0, 1, 0, 0}},
      // Cylinder along x.
      {"cylinder outside", 1, {20, 5, 5}, {0, 10, 0, 1}, {0, -2, 0, 0}, false, {}, {}},
      {"cylinder entering", 1, {20, 5, 5}, {0, 7, 0, 1}, {0, -4, 0, 0}, true, {0, 5, 0, 1}, {0, 1, 0, 0}},
      {"cylinder inside, end nearer", 1, {20, 5, 5}, {18, 0, 1, 1}, {0, 0, 0, 0}, true, {20, 0, 1, 1}, {1, 0, 0, 0}},
      // In unit space the end is nearer (0.2 against 0.5); in real units
      // the curved surface (0.5 against 20).
      {"cylinder inside, real units",
       1,
       {100, 1, 1},
       {80, 0, 0.5f, 1},
       {0, 0, 0, 0},
       true,
       {80, 0, 1, 1},
       {0, 0, 1, 0}},
      {"cylinder on the axis", 1, {20, 5, 5}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, {20, 0, 0, 1}, {1, 0, 0, 0}},
      {"cylinder entering along the axis",
       1,
       {20, 5, 5},
       {25, 1, 0, 1},
       {-10, 0, 0, 0},
       true,
       {20, 1, 0, 1},
       {1, 0, 0, 0}},
      {"cylinder entering an end", 1, {20, 5, 5}, {-24, 2, 2, 1}, {8, 0, 0, 0}, true, {-20, 2, 2, 1}, {-1, 0, 0, 0}},
      // Half-space z < 0.
      {"plane above", 3, {1, 1, 1}, {0, 0, 5, 1}, {0, 0, -4, 0}, false, {}, {}},
      {"plane crossing", 3, {1, 1, 1}, {2, 0, 5, 1}, {2, 0, -10, 0}, true, {3, 0, 0, 1}, {0, 0, 1, 0}},
      {"plane already below", 3, {1, 1, 1}, {3, 0, -2, 1}, {1, 0, 0, 0}, true, {4, 0, 0, 1}, {0, 0, 1, 0}},
  };
  // The cylinder has half-length 20 in x and radius 5. For (18,0,1) the end is 2 away and the
  // surface 4, so the point goes to the end. The real-units case is chosen so that unit space and
  // real units disagree; real units win. A point on the axis has no radial direction and goes to
  // the +x end.
  for (const ContactCase& c : cases) {
    ColliderFixture f(c.kind, c.scale[0], c.scale[1], c.scale[2]);
    // The routine is chosen by the shape kind.
    const ClothContactTest test = GetContactTest(f.collider);
    ASSERT_NE(test, nullptr);
    D3DXVECTOR4 p = c.p, delta = c.delta;
    SClothContact contact{};
    const BOOL hit = test(&f.collider, &p, &delta, &contact, 0.5f);
    EXPECT_EQ(hit != 0, c.hit) << c.name;
    // A miss must leave p and delta exactly as given.
    if (!c.hit) {
      EXPECT_EQ(p, c.p) << c.name;
      EXPECT_EQ(delta, c.delta) << c.name;
      continue;
    }
    // Plane crossing: from (2,0,5), the motion (2,0,-10) reaches z = 0 halfway, at (3,0,0). When
    // already below, the point moves to (4,0,0) and is lifted to the plane.
    ExpectNear(p, c.landed, 1e-3f, c.name);
    ExpectNear(contact.Normal, c.normal, 1e-4f, c.name);
    EXPECT_TRUE(Finite(delta)) << c.name;
    // The shape stands still: what is left of the motion is tangential.
    EXPECT_NEAR(delta.x * c.normal.x + delta.y * c.normal.y + delta.z * c.normal.z, 0.0f, 1e-4f) << c.name;
  }
}

// The path from (15,0) to (5,4) enters the sphere. The point lands on the surface, and the
// remaining motion has no normal part, with its tangential part scaled by the friction.
TEST(ClothCollision, ContactKeepsFrictionScaledSliding) {
  ColliderFixture f(0, 10, 10, 10);
  D3DXVECTOR4 p(15, 0, 0, 1), delta(-10, 4, 0, 0);
  SClothContact contact{};
  ASSERT_TRUE(SphereContact(&f.collider, &p, &delta, &contact, 0.5f));
  // Entry point of the path (15,0)->(5,4): on the sphere, with the motion's
  // tangential part halved.
  EXPECT_NEAR(Len(p), 10.0f, 1e-3f);
  const float normalPart = delta.x * contact.Normal.x + delta.y * contact.Normal.y;
  EXPECT_NEAR(normalPart, 0.0f, 1e-4f);
  EXPECT_GT(Len(delta), 0.5f);
  // Kind 2 has no contact test, so null comes back.
  EXPECT_EQ(GetContactTest(ColliderFixture(2, 1, 1, 1).collider), nullptr);  // kind 2 has no test
}

// Points inside a unit shape move out along v, and points outside stay where they are. Sphere:
// (0,0,0.5) along +z goes to (0,0,1). Cylinder: (0.5,0,0) along its x axis goes to the end at x =
// 1. Plane: the point always ends at z = 0. A nearly parallel direction leaves at 45 degrees, so
// (0,0,-1) goes to (1,0,0).
TEST(ClothCollision, PushOutAlongDirections) {
  struct Case {
    const char* name;
    DWORD kind;
    D3DXVECTOR4 o, v, expected;
  } cases[] = {
      {"sphere inside", 0, {0, 0, 0.5f, 1}, {0, 0, 1, 0}, {0, 0, 1, 1}},
      {"sphere outside facing it stays", 0, {0, 0, 2, 1}, {0, 0, -1, 0}, {0, 0, 2, 1}},
      {"sphere outside facing away stays", 0, {0, 0, 2, 1}, {0, 0, 1, 0}, {0, 0, 2, 1}},
      {"sphere without direction", 0, {0, 0, 0.5f, 1}, {0, 0, 0, 0}, {0, 0, 0.5f, 1}},
      {"cylinder inside", 1, {0.2f, 0, 0.5f, 1}, {0, 0, 1, 0}, {0.2f, 0, 1, 1}},
      {"cylinder along its axis", 1, {0.5f, 0, 0, 1}, {1, 0, 0, 0}, {1, 0, 0, 1}},
      {"cylinder outside stays", 1, {0, 0, 2, 1}, {0, 0, -1, 0}, {0, 0, 2, 1}},
      {"plane straight", 3, {0, 0, -1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}},
      {"plane against its normal", 3, {0, 0, -1, 1}, {0, 0, -1, 0}, {0, 0, 0, 1}},
      {"plane nearly parallel leaves at 45 degrees", 3, {0, 0, -1, 1}, {1, 0, 0.01f, 0}, {1, 0, 0, 1}},
      {"plane along its axis without tilt", 3, {0, 0, -1, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}},
      {"plane above stays", 3, {0, 0, 1, 1}, {0, 0, -1, 0}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    D3DXVECTOR4 o = c.o;
    switch (c.kind) {
      case 0:
        SpherePushOutAlong(&o, c.v);
        break;
      case 1:
        CylinderPushOutAlong(&o, c.v);
        break;
      // Kind 3 takes the default branch.
      default:
        PlanePushOutAlong(&o, c.v);
        break;
    }
    // Checked for finiteness first, so a NaN is not reported as a mere mismatch.
    ASSERT_TRUE(Finite(o)) << c.name;
    ExpectNear(o, c.expected, 1e-3f, c.name);
  }
}

// The second argument is the previous position; the point is pushed back along the line towards
// it. Sphere: (0.5,0,0) towards (2,0,0) gives (1,0,0). Plane crossing: the line from (0,0,1) to
// (2,0,-1) meets z = 0 at (1,0,0).
TEST(ClothCollision, PushOutTowardsThePreviousPlace) {
  D3DXVECTOR4 o(0.5f, 0, 0, 1);
  SpherePushOut(&o, D3DXVECTOR4(2, 0, 0, 1));
  ExpectNear(o, D3DXVECTOR4(1, 0, 0, 1), 1e-5f, "sphere");
  o = D3DXVECTOR4(3, 0, 0, 1);  // outside stays
  SpherePushOut(&o, D3DXVECTOR4(-3, 0, 0, 1));
  ExpectNear(o, D3DXVECTOR4(3, 0, 0, 1), 1e-6f, "sphere outside");
  o = D3DXVECTOR4(0.5f, 0, 0, 1);  // no motion: nothing to go by
  SpherePushOut(&o, o);
  ExpectNear(o, D3DXVECTOR4(0.5f, 0, 0, 1), 1e-6f, "sphere still");
  o = D3DXVECTOR4(0, 0.2f, 0, 1);
  CylinderPushOut(&o, D3DXVECTOR4(0, 3, 0, 1));
  ExpectNear(o, D3DXVECTOR4(0, 1, 0, 1), 1e-5f, "cylinder");
  o = D3DXVECTOR4(0, 0, -1, 1);
  // The previous position is also below the plane, so the point rises straight up to z = 0.
  PlanePushOut(&o, D3DXVECTOR4(0, 0, -3, 1));
  ExpectNear(o, D3DXVECTOR4(0, 0, 0, 1), 1e-6f, "plane below before");
  o = D3DXVECTOR4(2, 0, -1, 1);
  PlanePushOut(&o, D3DXVECTOR4(0, 0, 1, 1));
  ExpectNear(o, D3DXVECTOR4(1, 0, 0, 1), 1e-5f, "plane crossing");
}

TEST(ClothCollision, HairLinkResponses) {
  {  // A link through a plane turns about its root until its tip lies on it.
    // The root is at (0,0,1) with a link of length 2. The tip starts at z = 1 - 1.6 = -0.6, below
    // the plane. It turns until dir.z = -0.5, which puts the tip at z = 0 with dir.x = sqrt(0.75)
    // = 0.866. The normal velocity is removed.
    ColliderFixture f(3, 1, 1, 1);
    D3DXVECTOR4 dir(0.6f, 0, -0.8f, 0), vel(0, 0, -50, 0), normal;
    ASSERT_TRUE(LinkContact(&f.collider, D3DXVECTOR4(0, 0, 1, 1), &dir, 2.0f, &vel, &normal, 0.5f, 60.0f));
    ExpectNear(dir, D3DXVECTOR4(0.866025f, 0, -0.5f, 0), 1e-4f, "plane link direction");
    ExpectNear(normal, D3DXVECTOR4(0, 0, 1, 0), 1e-6f, "plane link normal");
    EXPECT_NEAR(vel.z, 0.0f, 1e-4f);
    D3DXVECTOR4 down(0, 0, -1, 0), v2(0, 0, 0, 0);
    ASSERT_TRUE(PlaneLinkContact(&f.collider, D3DXVECTOR4(0, 0, 1, 1), &down, 2.0f, &v2, &normal, 0.5f, 60.0f));
    EXPECT_TRUE(Finite(down));
    EXPECT_NEAR(1.0f + 2.0f * down.z, 0.0f, 1e-4f);  // tip on the plane
    D3DXVECTOR4 up(0, 0, 1, 0);
    // A link pointing away from the plane reports no contact.
    EXPECT_FALSE(PlaneLinkContact(&f.collider, D3DXVECTOR4(0, 0, 1, 1), &up, 2.0f, &v2, &normal, 0.5f, 60.0f));
  }
  {  // A link through a sphere is turned until it only touches it.
    ColliderFixture f(0, 1, 1, 1);
    // Length 3 straight down passes through the unit sphere. Afterwards |root x dir| = 1, meaning
    // the line just touches the sphere. This holds even for a root straight above the centre.
    for (const D3DXVECTOR4 root : {D3DXVECTOR4(0.5f, 0, 2, 1), D3DXVECTOR4(0, 0, 2, 1)}) {
      D3DXVECTOR4 dir(0, 0, -1, 0), vel(0, 0, 0, 0), normal;
      ASSERT_TRUE(SphereLinkContact(&f.collider, root, &dir, 3.0f, &vel, &normal, 0.5f, 60.0f));
      ASSERT_TRUE(Finite(dir));
      // Distance from the centre to the link's line: the radius.
      const D3DXVECTOR4 cross(root.y * dir.z - root.z * dir.y, root.z * dir.x - root.x * dir.z,
                              root.x * dir.y - root.y * dir.x, 0);
      EXPECT_NEAR(Len(cross), 1.0f, 1e-3f);
      EXPECT_NEAR(Len(dir), 1.0f, 1e-4f);
    }
    // A short link whose tip ends inside: the tip is put on the surface.
    D3DXVECTOR4 dir(0, 0, -1, 0), vel(0, 0, 0, 0), normal;
    const D3DXVECTOR4 root(0.5f, 0, 1.5f, 1);
    ASSERT_TRUE(SphereLinkContact(&f.collider, root, &dir, 1.0f, &vel, &normal, 0.5f, 60.0f));
    EXPECT_NEAR(Len(D3DXVECTOR4(root.x + dir.x, root.y + dir.y, root.z + dir.z, 0)), 1.0f, 1e-3f);
    D3DXVECTOR4 away(0, 0, 1, 0);
    EXPECT_FALSE(SphereLinkContact(&f.collider, root, &away, 1.0f, &vel, &normal, 0.5f, 60.0f));
    // A root at the very centre has no side to turn to: the link is left
    // as it is, not made NaN.
    D3DXVECTOR4 through(0, 0, -1, 0), still(0, 0, 0, 0);
    // The tolerance is 0: dir and velocity must come back unchanged.
    EXPECT_FALSE(SphereLinkContact(&f.collider, D3DXVECTOR4(0, 0, 0, 1), &through, 3.0f, &still, &normal, 0.5f, 60.0f));
    ExpectNear(through, D3DXVECTOR4(0, 0, -1, 0), 0.0f, "link from the centre");
    ExpectNear(still, D3DXVECTOR4(0, 0, 0, 0), 0.0f, "velocity from the centre");
  }
  {  // Box links against a sphere: finite answers, flat boxes and far boxes refused.
    // An identity link box moved to (0.2, 0.9) with sizes (1, 0.4, 0.4). Its results are only
    // checked for finiteness, and only when contact is reported.
    ColliderFixture f(0, 1, 1, 1);
    D3DXMATRIX link;
    D3DXMatrixIdentity(&link);
    link._41 = 0.2f;
    link._42 = 0.9f;
    const float size[3] = {1.0f, 0.4f, 0.4f};
    D3DXVECTOR4 omega(0, 0, 0, 0), normal;
    if (SphereBoxLinkContact(&f.collider, &link, size, D3DXVECTOR4(0, 0, 0, 0), &omega, &normal, 0.5f, 60.0f)) {
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(link.m[r][c]));
      EXPECT_TRUE(Finite(omega));
    }
    const float flat[3] = {1.0f, 0.4f, 0.0f};
    D3DXMatrixIdentity(&link);
    // A box with a zero size and a box 50 units away both report no contact.
    EXPECT_FALSE(SphereBoxLinkContact(&f.collider, &link, flat, D3DXVECTOR4(0, 0, 0, 0), &omega, &normal, 0.5f, 60));
    link._42 = 50.0f;
    EXPECT_FALSE(SphereBoxLinkContact(&f.collider, &link, size, D3DXVECTOR4(0, 0, 0, 0), &omega, &normal, 0.5f, 60));
  }
  {  // Kinds without a link response.
    // The cylinder kind has no link response, so LinkContact returns false.
    ColliderFixture f(1, 1, 1, 1);
    D3DXVECTOR4 dir(0, 0, -1, 0), vel(0, 0, 0, 0), normal;
    EXPECT_FALSE(LinkContact(&f.collider, D3DXVECTOR4(0, 0, 0, 1), &dir, 1.0f, &vel, &normal, 0.5f, 60.0f));
  }
}

}  // namespace
