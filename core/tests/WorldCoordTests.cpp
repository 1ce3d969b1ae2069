#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/WorldCoord.h"
#include "core/tests/MathTestUtil.h"

namespace {

using mathtest::Near;

TEST(WorldCoord, DirectionStepsFaceTheirAxes) {
  const struct {
    int step;
    D3DXVECTOR4 v;
  } cases[] = {{0, D3DXVECTOR4(0, 0, 1, 0)},    {-45, D3DXVECTOR4(1, 0, 0, 0)},
               {45, D3DXVECTOR4(-1, 0, 0, 0)},  {90, D3DXVECTOR4(0, 0, -1, 0)},
               {-90, D3DXVECTOR4(0, 0, -1, 0)}, {-89, D3DXVECTOR4(0.035f, 0, -0.999f, 0)}};
  for (const auto& c : cases) {
    D3DXVECTOR4 v;
    DirectionToVec(&v, c.step);
    EXPECT_TRUE(Near(v, c.v, 1e-6f)) << c.step;
  }
}

TEST(WorldCoord, VectorsGiveTheirDirectionSteps) {
  const struct {
    D3DXVECTOR4 v;
    int step;
  } cases[] = {{D3DXVECTOR4(1, 0, 0, 0), -45}, {D3DXVECTOR4(-1, 0, 0, 0), 45},     {D3DXVECTOR4(0, 0, 1, 0), 0},
               {D3DXVECTOR4(0, 0, -1, 0), 90}, {D3DXVECTOR4(-0.0f, 0, -1, 0), 90}, {D3DXVECTOR4(0, 5, 0, 0), 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(VecToDirection(c.v), c.step) << c.v.x << ", " << c.v.z;
    signed char byte = 0;
    EXPECT_EQ(VecToDirectionByte(&byte, c.v), c.step);
    EXPECT_EQ(byte, c.step);
  }
  EXPECT_EQ(AngleDegrees(0, 0), 0);
  EXPECT_EQ(AngleDegrees(2, 0), 90);
  EXPECT_EQ(AngleDegrees(-2, 0), -90);
  EXPECT_EQ(AngleDegrees(1, 1), 45);
  EXPECT_EQ(AngleDegrees(-1, -1), -135);
}

TEST(WorldCoord, DirectionTableRoundTrips) {
  for (int step = -89; step <= 90; ++step) {
    D3DXVECTOR4 v;
    DirectionToVec(&v, step);
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 1.0f, 1e-3f) << step;
    // The table holds three decimals and the conversion truncates, so a table
    // vector comes back as its step or the neighbour toward zero.
    const int back = VecToDirection(v);
    EXPECT_TRUE(back == step || back == step - (step > 0 ? 1 : -1)) << step << " came back as " << back;
    // A heading half a step past the table's lies inside the step: exact.
    const double angle = (2.0 * step + (step >= 0 ? 1.0 : -1.0)) * 3.14159265358979 / 180.0;
    const D3DXVECTOR4 exact(static_cast<float>(-std::sin(angle)), 0, static_cast<float>(std::cos(angle)), 0);
    if (step != 90) {
      EXPECT_EQ(VecToDirection(exact), step) << step;
    }
  }
  // Steps outside the range wrap around the turn and stay in the table.
  D3DXVECTOR4 a, b;
  DirectionToVec(&a, 10);
  DirectionToVec(&b, 10 + 180);
  EXPECT_TRUE(Near(a, b, 0.0f));
  DirectionToVec(&b, 10 - 360);
  EXPECT_TRUE(Near(a, b, 0.0f));
  DirectionToVec(&b, std::numeric_limits<int>::max());
  DirectionToVec(&b, std::numeric_limits<int>::min());
}

TEST(WorldCoord, WorldUnitsConvertWithTruncation) {
  SWorldPos pos{};
  Vec3ToWorldPos(&pos, D3DXVECTOR4(-15, 0, 15, 1));
  EXPECT_EQ(pos.x, -1);
  EXPECT_EQ(pos.z, 1);
  EXPECT_EQ(UnitsToWorldAtLeastOne(3), 1);
  EXPECT_EQ(UnitsToWorldAtLeastOne(25), 2);
  EXPECT_EQ(UnitsToWorldAtLeastOne(0), 1);
  EXPECT_EQ(UnitsToWorldAtLeastOne(-25), -2);
  EXPECT_EQ(UnitsToWorldAtLeastOne(1e30f), std::numeric_limits<int>::max()) << "saturates";
  Vec3ToWorldPos(&pos, D3DXVECTOR4(-1e30f, 0, std::nanf(""), 1));
  EXPECT_EQ(pos.x, std::numeric_limits<int>::min());
  EXPECT_EQ(pos.z, 0);
  mathtest::Rng rng(30);
  for (int i = 0; i < 200; ++i) {
    const SWorldPos p{rng.Int(-100000, 100000), rng.Int(-100000, 100000)};
    D3DXVECTOR4 v;
    WorldPosToVec3(&v, p);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.w, 1.0f);
    Vec3ToWorldPos(&pos, v);
    EXPECT_EQ(pos.x, p.x);
    EXPECT_EQ(pos.z, p.z);
  }
  D3DXVECTOR4 v;
  WorldXYZToVec3(&v, 1, 2, 3);
  EXPECT_TRUE(Near(v, D3DXVECTOR4(10, 20, 30, 1), 0.0f));
  float units = 0;
  WorldToUnits(&units, -7);
  EXPECT_EQ(units, -70.0f);
}

}  // namespace
