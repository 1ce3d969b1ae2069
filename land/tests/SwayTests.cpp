// The wind state and the ground object controllers: the spring's step and
// its limits, resets after a missed Animate, gusts only above the noise
// threshold, the offset tables, half wind for laundry and tents, and ship
// rocking about the right pivot.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/Noise.h"
#include "land/GroundSway.h"

namespace {

class FakeHost : public IGroundNodeHost {
 public:
  explicit FakeHost(int nodes) : locals(nodes), worlds(nodes) {
    for (auto& m : locals) D3DXMatrixIdentity(&m);
    for (auto& m : worlds) D3DXMatrixIdentity(&m);
  }
  int GetNodeCount() const override { return int(locals.size()); }
  void GetNodeMatrix(D3DXMATRIX* out, int node) override { *out = worlds[node]; }
  D3DXMATRIX* GetLocalMatrix(int node) override {
    return node >= 0 && node < int(locals.size()) ? &locals[node] : nullptr;
  }
  void UpdateNodeMatrices(int first) override { updates.push_back(first); }
  bool IsAnimated() const override { return animated; }
  const SSwayClock* GetSwayClock() const override { return &clock; }

  std::vector<D3DXMATRIX> locals, worlds;
  std::vector<int> updates;
  bool animated = true;
  SSwayClock clock;
};

TEST(SwayWind, GustsOnlyWhileTheSlowNoiseIsAboveTheThreshold) {
  InitNoiseTable1D();
  SSwayWind wind;
  wind.Init();
  wind.windZ = 0.6f;
  wind.windX = 0.8f;
  int gusty = 0, calm = 0;
  for (int i = 0; i < 4000; ++i) {
    const float t = float(i) * 0.5f;
    wind.Update(t);
    const bool above = Noise1D(t * 0.0625f / 3.0f) - 0.8f > 0.0f;
    if (above) {
      ++gusty;
    } else {
      ++calm;
      EXPECT_EQ(wind.gustZ, 0.0f);
      EXPECT_EQ(wind.gustX, 0.0f);
    }
    EXPECT_LE(std::fabs(wind.wobbleX), 3.0f);
    EXPECT_LE(std::fabs(wind.wobbleZ), 3.0f);
  }
  EXPECT_GT(calm, 0);
  // With no gust strength there is never a gust.
  wind.gustStrength = 0.0f;
  for (int i = 0; i < 4000; ++i) {
    wind.Update(float(i) * 0.5f);
    EXPECT_EQ(wind.gustX, 0.0f);
  }
  (void)gusty;
}

TEST(SwayController, SpringStepsAndRestsAsTheFramesCome) {
  FakeHost host(3);
  host.clock.frameTime = 0.1f;
  host.clock.swayAmount = 30.0f;
  host.clock.wind.wobbleZ = 2.0f;
  host.clock.wind.wobbleX = -1.0f;
  CQSGroundPlantModelController plant(&host);
  plant.Animate(&host, 1000.0f);
  // First step: the accelerations of the previous frame were 0.
  EXPECT_EQ(plant.posZ, 0.0f);
  EXPECT_FLOAT_EQ(plant.accZ, 2.0f);
  EXPECT_FLOAT_EQ(plant.accX, -1.0f);
  plant.Update(&host, 0.1f);
  plant.Animate(&host, 1000.0f);
  EXPECT_FLOAT_EQ(plant.velZ, 0.2f);
  EXPECT_FLOAT_EQ(plant.posZ, 0.02f);
  EXPECT_FLOAT_EQ(plant.accZ, -7.4022036f * 0.02f - 1.2f * 0.2f + 2.0f);
  // Node 2's translation: x, z scaled by the sway amount, y sagging.
  const float x = plant.posX * 30.0f, z = plant.posZ * 30.0f;
  EXPECT_FLOAT_EQ(host.locals[2].m[3][0], x);
  EXPECT_FLOAT_EQ(host.locals[2].m[3][2], z);
  EXPECT_FLOAT_EQ(host.locals[2].m[3][1], -0.004f * (x * x + z * z));
  EXPECT_EQ(host.updates.back(), 2);

  // A frame of 0.2 s leaves the spring as it was but writes the offset again.
  const float posZ = plant.posZ, velZ = plant.velZ;
  host.clock.frameTime = 0.2f;
  host.locals[2].m[3][2] = 999.0f;
  plant.Update(&host, 0.2f);
  plant.Animate(&host, 1000.0f);
  EXPECT_EQ(plant.posZ, posZ);
  EXPECT_EQ(plant.velZ, velZ);
  EXPECT_FLOAT_EQ(host.locals[2].m[3][2], z);

  // A missed Animate puts it back to rest.
  plant.Update(&host, 0.1f);
  EXPECT_EQ(plant.animated, 0);
  plant.Update(&host, 0.1f);
  EXPECT_EQ(plant.posZ, 0.0f);
  EXPECT_EQ(plant.velZ, 0.0f);
  EXPECT_EQ(plant.accZ, 0.0f);
}

TEST(SwayController, BeyondTheAnimationRangeNothingIsWrittenButItStaysAnimated) {
  FakeHost host(3);
  host.clock.frameTime = 0.1f;
  host.animated = false;  // the object is beyond 17000
  CQSGroundTentModelController tent(&host);
  tent.posZ = 0.5f;
  host.locals[2].m[3][2] = 7.0f;
  tent.Animate(&host, 20000.0f);
  EXPECT_EQ(host.locals[2].m[3][2], 7.0f);
  EXPECT_TRUE(host.updates.empty());
  EXPECT_EQ(tent.animated, 1);
  tent.Update(&host, 0.1f);
  EXPECT_EQ(tent.posZ, 0.5f);
}

TEST(SwayController, WobbleAndGustsByDistance) {
  struct Case {
    float dist;
    float accZ;
  };
  // Wind matrix from node 1: identity gives gz' = gust z.
  const Case cases[] = {{1000.0f, 2.0f + 10.0f}, {10000.0f, 2.0f}, {16000.0f, 0.0f}};
  for (const Case& c : cases) {
    FakeHost host(3);
    host.clock.frameTime = 0.1f;
    host.clock.wind.wobbleZ = 2.0f;
    host.clock.wind.gustZ = 10.0f;
    CQSGroundHangedFlagModelController flag(&host, 1);
    flag.Animate(&host, c.dist);
    EXPECT_FLOAT_EQ(flag.accZ, c.accZ) << c.dist;
  }
}

TEST(SwayController, LaundryAndTentsFeelHalfTheWindAndTheirOffsets) {
  FakeHost host(3);
  // Node 1 turned a quarter about y.
  D3DXMatrixRotationY(&host.worlds[1], 1.5707964f);
  CQSGroundPlantModelController plant(&host);
  CQSGroundLaundryModelController laundry(&host);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(laundry.windMatrix[i], plant.windMatrix[i] * 0.5f);
  EXPECT_FLOAT_EQ(plant.windMatrix[0], host.worlds[1].m[2][2]);
  EXPECT_FLOAT_EQ(plant.windMatrix[1], host.worlds[1].m[0][2]);

  struct OffsetCase {
    int kind;
    float x, y, z;  // for pos (x 1, z 1)
  };
  const OffsetCase cases[] = {
      {4, 20, 0.02f * (400 + 1600), 40},
      {5, 20, -0.008f * (400 + 1600), 30},
      {6, 20, 0.01f * (400 + 100), 10},
      {7, 7, 0.01f * (49 + 196), 14},
  };
  for (const OffsetCase& c : cases) {
    FakeHost h(3);
    h.clock.frameTime = 0.5f;  // no step
    std::unique_ptr<IQSGroundObjectController> controller(CreateGroundObjectController(c.kind, &h));
    auto* sway = static_cast<CGroundSwayController*>(controller.get());
    sway->posX = 1.0f;
    sway->posZ = 1.0f;
    controller->Animate(&h, 100.0f);
    EXPECT_FLOAT_EQ(h.locals[2].m[3][0], c.x) << c.kind;
    EXPECT_FLOAT_EQ(h.locals[2].m[3][1], c.y) << c.kind;
    EXPECT_FLOAT_EQ(h.locals[2].m[3][2], c.z) << c.kind;
  }
  EXPECT_EQ(CreateGroundObjectController(255, &host), nullptr);
  EXPECT_EQ(CreateGroundObjectController(8, &host), nullptr);
}

TEST(SwayController, AnObjectWithoutNodeTwoIsNeverWrittenPast) {
  FakeHost host(1);
  host.clock.frameTime = 0.1f;
  CQSGroundPlantModelController plant(&host);
  plant.Animate(&host, 10.0f);
  EXPECT_TRUE(host.updates.empty());
  EXPECT_EQ(plant.animated, 1);
}

TEST(ShipController, PeriodsAndThePivotOfTypeTwo) {
  std::srand(7);
  for (int type = 1; type <= 3; ++type) {
    CQSGroundShipModelController ship(type);
    const float base = type == 3 ? 7.0f : 3.0f;
    EXPECT_GE(ship.period, base);
    EXPECT_LE(ship.period, base * 1.05f + 1e-5f);
  }
  for (int type : {1, 2}) {
    FakeHost host(1);
    host.locals[0].m[3][0] = 5.0f;  // a placement translation
    CQSGroundShipModelController ship(type);
    host.clock.totalTime = ship.period * 0.5f;  // phi = pi: roll -4 deg
    ship.Animate(&host, 0.0f);
    const D3DXMATRIX& m = host.locals[0];
    // Row 1 of the rotation: the roll tilts y.
    EXPECT_GT(std::fabs(m.m[1][0]), 0.05f);
    if (type == 2) {
      EXPECT_NEAR(m.m[3][0], -200.0f * m.m[1][0], 1e-3f);
      EXPECT_NEAR(m.m[3][1], 200.0f - 200.0f * m.m[1][1], 1e-3f);
      EXPECT_GT(m.m[3][1], 0.0f);
      // The pivot (0, 200, 0) stays in place: pivot x R + t = pivot.
      EXPECT_NEAR(200.0f * m.m[1][0] + m.m[3][0], 0.0f, 1e-3f);
      EXPECT_NEAR(200.0f * m.m[1][1] + m.m[3][1], 200.0f, 1e-3f);
    } else {
      EXPECT_EQ(m.m[3][0], 5.0f);
    }
    EXPECT_EQ(host.updates.back(), 0);
  }
}

}  // namespace
