#include <gtest/gtest.h>

#include <cmath>

#include "game/ShipWaveMotion.h"

namespace {

const D3DXVECTOR4 kNorth(0, 0, 1, 0);

SeaHeightFunction Flat(float height) {
  return [height](const D3DXVECTOR4&) { return height; };
}

// A hull 400 wide (levers 200) reaching 100 below its origin.
CShipWaveMotion Hull() {
  CShipWaveMotion motion;
  motion.SetHullBox(D3DXVECTOR3(-200, -100, -600), D3DXVECTOR3(200, 300, 600));
  return motion;
}

SShipWaveInput Owner(float x, float z) {
  SShipWaveInput input;
  input.ownerPosition = D3DXVECTOR4(x, 0, z, 1);
  input.ownerHeading = kNorth;
  return input;
}

bool Finite(const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

TEST(ShipWaveMotion, FlatSeaAtRestStays) {
  CShipWaveMotion motion = Hull();
  D3DXMATRIX world = CShipWaveMotion::Upright(D3DXVECTOR4(50, 0, 70, 1), kNorth);
  const D3DXMATRIX start = world;
  for (int i = 0; i < 60; ++i) motion.Step(Owner(50, 70), Flat(0), 1.0f / 30, world);
  EXPECT_EQ(world, start);
  EXPECT_EQ(motion.GetSpeed(), 0.0f);
  EXPECT_EQ(motion.GetPitch(), 0.0f);
  EXPECT_EQ(motion.GetRoll(), 0.0f);
  EXPECT_EQ(motion.GetHeaveVelocity(), 0.0f);
}

TEST(ShipWaveMotion, LiftedShipFallsWithFullGravityAndDtIsClamped) {
  struct Case {
    float dt, used;
  };
  for (const Case c : {Case{0.1f, 0.1f}, Case{0.2f, 0.2f}, Case{1.0f, 0.2f}, Case{-1.0f, 0.0f}}) {
    CShipWaveMotion motion = Hull();
    D3DXMATRIX world = CShipWaveMotion::Upright(D3DXVECTOR4(0, 1000, 0, 1), kNorth);
    motion.Step(Owner(0, 0), Flat(0), c.dt, world);
    EXPECT_FLOAT_EQ(motion.GetHeaveVelocity(), -980.0f * c.used) << c.dt;
    EXPECT_FLOAT_EQ(world._42, 1000.0f - 980.0f * c.used * c.used) << c.dt;
  }
}

TEST(ShipWaveMotion, AngleLimitsGiveTheRateThatReachesThem) {
  CShipWaveMotion motion = Hull();
  D3DXMATRIX world = CShipWaveMotion::Upright(D3DXVECTOR4(0, 0, 0, 1), kNorth);
  // A steep wave: high on the +x side and towards the stern.
  const SeaHeightFunction wave = [](const D3DXVECTOR4& p) { return 500.0f * p.x - 500.0f * p.z; };
  const float dt = 0.05f;
  motion.Step(Owner(0, 0), wave, dt, world);
  EXPECT_FLOAT_EQ(motion.GetRoll(), 0.5f);
  EXPECT_FLOAT_EQ(motion.GetRollRate(), 0.5f / dt);
  EXPECT_FLOAT_EQ(motion.GetPitch(), 0.5f);
  // The second pitch advance starts from the once-advanced angle, which the
  // steep wave already carried past the limit: the rate turns back.
  EXPECT_LT(motion.GetPitchRate(), 0.0f);
  EXPECT_TRUE(Finite(world));
  // The +x side rose; the bow dipped.
  EXPECT_GT(world._12, 0.0f);
  EXPECT_LT(world._32, 0.0f);
}

TEST(ShipWaveMotion, TroubleAndSinkingSettleByMastTopHeight) {
  struct Case {
    BOOL sinking, troubled;
    float depth;
    bool bowDown;
  };
  for (const Case c : {Case{FALSE, TRUE, 300.0f, false}, Case{TRUE, FALSE, 600.0f, true}}) {
    CShipWaveMotion motion = Hull();
    D3DXMATRIX world = CShipWaveMotion::Upright(D3DXVECTOR4(0, 0, 0, 1), kNorth);
    SShipWaveInput input = Owner(0, 0);
    input.sinking = c.sinking;
    input.troubled = c.troubled;
    input.mastTop = 600.0f;
    for (int i = 0; i < 1500; ++i) motion.Step(input, Flat(0), 0.2f, world);
    EXPECT_NEAR(world._42, -c.depth, 1.0f) << c.depth;
    EXPECT_NEAR(motion.GetSinkFactor(), c.depth / 300.0f, 1e-3f);
    if (c.bowDown)
      EXPECT_LT(world._32, -0.1f);
    else
      EXPECT_NEAR(world._32, 0.0f, 1e-4f);
  }
  // Out of trouble the factor falls back by dt per second.
  CShipWaveMotion motion = Hull();
  D3DXMATRIX world = CShipWaveMotion::Upright(D3DXVECTOR4(0, 0, 0, 1), kNorth);
  SShipWaveInput input = Owner(0, 0);
  input.troubled = TRUE;
  for (int i = 0; i < 50; ++i) motion.Step(input, Flat(0), 0.2f, world);
  const float s = motion.GetSinkFactor();
  input.troubled = FALSE;
  motion.Step(input, Flat(0), 0.2f, world);
  EXPECT_FLOAT_EQ(motion.GetSinkFactor(), std::max(s - 0.2f, 0.0f));
}

TEST(ShipWaveMotion, DegenerateHullStaysFinite) {
  for (const auto& [min, max] : {std::pair{D3DXVECTOR3(0, 5, 0), D3DXVECTOR3(0, 10, 0)},
                                 std::pair{D3DXVECTOR3(3, 0, 3), D3DXVECTOR3(3, 0, 3)}}) {
    CShipWaveMotion motion;
    motion.SetHullBox(min, max);
    EXPECT_EQ(motion.GetDraught(), 1.0f);
    D3DXMATRIX world = CShipWaveMotion::Upright(D3DXVECTOR4(0, 0, 0, 1), kNorth);
    const SeaHeightFunction wave = [](const D3DXVECTOR4& p) { return 30.0f * std::sin(p.x * 0.3f + p.z * 0.7f); };
    for (int i = 0; i < 200; ++i) motion.Step(Owner(i * 3.0f, i * 5.0f), wave, 1.0f / 30, world);
    EXPECT_TRUE(Finite(world));
    EXPECT_TRUE(Finite(motion.GetVelocity()));
    EXPECT_LE(std::fabs(motion.GetRoll()), 0.5f);
    EXPECT_LE(std::fabs(motion.GetPitch()), 0.5f);
  }
}

TEST(ShipWaveMotion, VelocityMotionRateAndFarOwner) {
  CShipWaveMotion motion = Hull();
  D3DXMATRIX world = CShipWaveMotion::Upright(D3DXVECTOR4(0, 0, 0, 1), kNorth);
  motion.Step(Owner(0, 0), Flat(0), 0.1f, world);
  // The owner moves 300 units north in 0.1 s: 3000 units per second.
  motion.Step(Owner(0, 300), Flat(0), 0.1f, world);
  EXPECT_NEAR(motion.GetVelocity()._43, 3000.0f, 1e-2f);
  EXPECT_NEAR(motion.GetSpeed(), 3000.0f, 1e-2f);
  EXPECT_EQ(motion.GetVelocity()._44, 0.0f);
  EXPECT_NEAR(motion.GetMotionRate(0.1f, FALSE), 0.1f * 2.0f, 1e-6f);  // 3.0 clamps to 2
  EXPECT_NEAR(motion.GetMotionRate(0.1f, TRUE), 0.1f * 4.0f, 1e-6f);

  EXPECT_FALSE(CShipWaveMotion::IsFar(D3DXVECTOR4(10000, 0, 300, 1), world));
  EXPECT_TRUE(CShipWaveMotion::IsFar(D3DXVECTOR4(10001, 0, 300, 1), world));
  motion.ZeroVelocity();
  EXPECT_EQ(motion.GetSpeed(), 0.0f);
  EXPECT_NEAR(motion.GetMotionRate(0.1f, FALSE), 0.05f, 1e-6f);  // at rest: the lower clamp
}

TEST(ShipWaveMotion, WaveSoundsBySpeed) {
  struct Case {
    float speed;
    int sound;  // for random bit 1
  };
  for (const Case c : {Case{100, -1}, Case{600, 263}, Case{2500, 265}, Case{5000, 267}}) {
    CShipWaveMotion motion = Hull();
    D3DXMATRIX world = CShipWaveMotion::Upright(D3DXVECTOR4(0, 0, 0, 1), kNorth);
    motion.Step(Owner(0, 0), Flat(0), 0.1f, world);
    motion.Step(Owner(0, c.speed * 0.1f), Flat(0), 0.1f, world);
    EXPECT_EQ(motion.TickWaveSound(0.1f, 1), c.sound) << c.speed;
    EXPECT_EQ(motion.TickWaveSound(2.9f, 0), -1) << "the timer runs 3 s";
    EXPECT_EQ(motion.TickWaveSound(0.2f, 0), c.sound < 0 ? -1 : c.sound - 1) << c.speed;
  }
}

TEST(ShipWaveMotion, FollowSetsTheUprightFrame) {
  D3DXMATRIX world;
  CShipWaveMotion::Follow(D3DXVECTOR4(10, 20, 30, 1), D3DXVECTOR4(3, 5, 4, 0), world);
  EXPECT_FLOAT_EQ(world._31, 0.6f);
  EXPECT_FLOAT_EQ(world._32, 0.0f);
  EXPECT_FLOAT_EQ(world._33, 0.8f);
  EXPECT_FLOAT_EQ(world._11, 0.8f);
  EXPECT_FLOAT_EQ(world._13, -0.6f);
  EXPECT_FLOAT_EQ(world._22, 1.0f);
  EXPECT_FLOAT_EQ(world._42, 20.0f);
}

}  // namespace
