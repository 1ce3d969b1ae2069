// The star field's twinkle table, phase and depth projection, and the earth
// rotation with the sun and moon directions.
#include <gtest/gtest.h>

#include <cmath>

#include "sky/EarthRotation.h"
#include "sky/Star.h"

namespace {

constexpr float kDegree = D3DX_PI / 180.0f;

void ExpectVector(const D3DXVECTOR4& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5);
  EXPECT_NEAR(v.y, y, 1e-5);
  EXPECT_NEAR(v.z, z, 1e-5);
}

TEST(EarthRotation, SunAndMoonForChosenDates) {
  CEarthRotation earth;
  D3DXVECTOR4 sun, moon;
  // Equator, month 3.7 (the sun on the equator, the moon with it): midnight
  // puts the sun at the nadir, noon at the zenith.
  earth.ComputeSunMoon(&sun, &moon, 0.0f, 3.7f, 0.0f);
  ExpectVector(sun, 0, -1, 0);
  earth.ComputeSunMoon(&sun, &moon, 0.0f, 3.7f, 0.5f);
  ExpectVector(sun, 0, 1, 0);
  earth.ComputeSunMoon(&sun, &moon, 90.0f * kDegree, 3.7f, 0.0f);
  // The pole at this date: the sun on the horizon, opposite +z.
  ExpectVector(sun, 0, 0, -1);
  // Six hours later (t = 0.25) it has moved a quarter turn along the horizon:
  // (0, 0, 1) turned about y by 90 degrees, (sin 90, 0, cos 90).
  earth.ComputeSunMoon(&sun, &moon, 90.0f * kDegree, 3.7f, 0.25f);
  ExpectVector(sun, 1, 0, 0);
  // Three months on at the pole (midsummer), the sun stands at the tilt above
  // the horizon all day.
  earth.ComputeSunMoon(&sun, &moon, 90.0f * kDegree, 6.7f, 0.0f);
  EXPECT_NEAR(sun.y, std::sin(0.4084070f), 1e-5);
  // Unit vectors always.
  for (float month : {1.0f, 4.3f, 9.9f, 12.5f}) {
    earth.ComputeSunMoon(&sun, &moon, 35.0f * kDegree, month, 0.3f);
    EXPECT_NEAR(std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z), 1.0f, 1e-5);
    EXPECT_NEAR(std::sqrt(moon.x * moon.x + moon.y * moon.y + moon.z * moon.z), 1.0f, 1e-5);
  }
  // The time wraps at noon: t and t - 1 give the same sky.
  D3DXVECTOR4 a, b;
  earth.ComputeSunMoon(&a, nullptr, 0.3f, 5.0f, 0.75f);
  earth.ComputeSunMoon(&b, nullptr, 0.3f, 5.0f, -0.25f);
  ExpectVector(a, b.x, b.y, b.z);
}

TEST(StarField, TwinkleTableWrapsToTheFirstSample) {
  float table[kTwinkleRegisters][4];
  BuildTwinkleTable(table);
  for (int j = 0; j + 1 < kTwinkleRegisters; ++j) EXPECT_EQ(table[j][3], table[j + 1][0]) << j;
  EXPECT_EQ(table[kTwinkleRegisters - 1][3], table[0][0]);
  // Sample 0: a = 0, so every sine is 0.
  EXPECT_FLOAT_EQ(table[0][0], 0.8f);
  for (const auto& r : table)
    for (float v : r) EXPECT_TRUE(v > 0.4f && v < 1.2f) << v;
}

TEST(StarField, TwinklePhaseWraps) {
  CStar stars;
  stars.Update(0.0f, 1.0f, 0.0f, 1.98f);  // 0.99
  EXPECT_NEAR(stars.GetTwinklePhase(), 0.99f, 1e-5);
  stars.Update(0.0f, 1.0f, 0.0f, 0.04f);  // 1.01 -> 0.01
  EXPECT_NEAR(stars.GetTwinklePhase(), 0.01f, 1e-5);
}

TEST(StarField, EveryStarGetsTheDepthOfThePointAhead) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(10, 5, -3), target(40, 25, 60), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &target, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.3f, 2.0f, 5000.0f);
  const D3DXMATRIX stars = StarDepthProjection(view, projection, D3DXVECTOR4(eye.x, eye.y, eye.z, 1),
                                               D3DXVECTOR4(target.x, target.y, target.z, 1), 5000.0f);
  // The depth of the point 0.9 x far ahead under the real projection.
  D3DXVECTOR3 f = target - eye;
  D3DXVec3Normalize(&f, &f);
  const D3DXVECTOR3 ahead = eye + f * 4500.0f;
  D3DXMATRIX vp;
  D3DXMatrixMultiply(&vp, &view, &projection);
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &ahead, &vp);
  const float k = clip.z / clip.w;
  D3DXMATRIX vs;
  D3DXMatrixMultiply(&vs, &view, &stars);
  for (const D3DXVECTOR3& p : {D3DXVECTOR3(50, 30, 80), D3DXVECTOR3(10, 200, 5), D3DXVECTOR3(-300, 5, 900)}) {
    D3DXVECTOR4 c;
    D3DXVec3Transform(&c, &p, &vs);
    EXPECT_NEAR(c.z / c.w, k, 1e-4);
  }
}

}  // namespace
