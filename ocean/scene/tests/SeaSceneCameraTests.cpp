// The sea camera over a made-up world: the wheel and the distance limits,
// the projection from the settings, the heading at the start of play,
// keeping the near plane above the waves and the coast, the slow return to
// the chosen pitch, and the distance and pitch that carry over.
#include <gtest/gtest.h>

#include <cmath>

#include "ocean/scene/SeaSceneCamera.h"
#include "platform/win32/User.h"

namespace {

class FakeWorld : public ISeaCameraWorld {
 public:
  BOOL GetFollowTarget(D3DXVECTOR4* target) override {
    if (!hasPlayer) return 0;
    *target = position;
    return 1;
  }
  BOOL GetLoadedShipBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    if (!shipLoaded) return 0;
    *lo = boxLo;
    *hi = boxHi;
    return 1;
  }
  BOOL GetShipBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    if (!hasShip) return 0;
    *lo = boxLo;
    *hi = boxHi;
    return 1;
  }
  BOOL GetPlayerDirection(D3DXVECTOR4* d) override {
    *d = direction;
    return hasPlayer;
  }
  BOOL CameFromOpenSea() override { return fromOpenSea; }
  float GetGroundHeight(float x, float) override { return x > landFromX ? landHeight : waveHeight; }
  float GetMaxWaveHeight() override { return waveHeight; }
  BOOL IntersectRay(const D3DXVECTOR4&, const D3DXVECTOR4&) override { return rayHits; }
  int GetFovSetting() override { return fov; }
  int GetFarSetting() override { return far; }
  float GetAspectCorrection() override { return 1.0f; }
  void OnFarDistanceChanged() override { ++farChanges; }
  void LoadCameraSlots(float* d, float* p) override {
    *d = slotDistance;
    *p = slotPitch;
  }
  void StoreCameraSlots(float d, float p) override {
    slotDistance = d;
    slotPitch = p;
  }

  BOOL hasPlayer = 1, hasShip = 1, shipLoaded = 1, fromOpenSea = 0, rayHits = 0;
  D3DXVECTOR4 position{1000.0f, 0.0f, 2000.0f, 1.0f};
  D3DXVECTOR4 direction{0.0f, 0.0f, 1.0f, 0.0f};
  D3DXVECTOR4 boxLo{-1000.0f, -500.0f, -3000.0f, 1.0f}, boxHi{1000.0f, 2500.0f, 3000.0f, 1.0f};
  float waveHeight = 0.0f;
  float landFromX = 1e30f, landHeight = 0.0f;
  int fov = 1, far = 0, farChanges = 0;
  // Out of range: the shared values hold.
  float slotDistance = 0.0f, slotPitch = 1.0f;
};

class SeaCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { CSeaSceneCamera::ResetSharedView(); }
  void TearDown() override { CSeaSceneCamera::ResetSharedView(); }
  FakeWorld world;
};

TEST_F(SeaCameraTest, TheWheelZoomsOutByFourPercentAndTheUpdateKeepsTheLimits) {
  CSeaSceneCamera camera(nullptr, &world);
  EXPECT_FLOAT_EQ(camera.GetDistance(), CSeaSceneCamera::kInitialDistance);
  camera.SetDistance(20000.0f);
  EXPECT_TRUE(camera.OnMouseWheel(0, -120, 0, 0));
  EXPECT_FLOAT_EQ(camera.GetDistance(), 20800.0f);
  EXPECT_FALSE(camera.OnMouseWheel(MK_CONTROL, -120, 0, 0)) << "with Ctrl the sea camera does not zoom";
  EXPECT_FLOAT_EQ(camera.GetDistance(), 20800.0f);
  EXPECT_TRUE(camera.OnMouseWheel(0, 240, 0, 0));
  EXPECT_NEAR(camera.GetDistance(), 20800.0f * 0.92f, 1e-2f);

  camera.SetDistance(39000.0f);
  camera.OnMouseWheel(0, -120, 0, 0);
  EXPECT_FLOAT_EQ(camera.GetDistance(), 40560.0f) << "the wheel itself does not clamp";
  camera.Update(0.1f);
  EXPECT_FLOAT_EQ(camera.GetDistance(), 40000.0f);

  // A ship larger than the minimum keeps the camera outside its box.
  world.boxHi = D3DXVECTOR4(0.0f, 0.0f, 9000.0f, 1.0f);
  EXPECT_FLOAT_EQ(camera.GetMinDistance(), 9000.0f);
  camera.SetDistance(100.0f);
  camera.Update(0.1f);
  EXPECT_FLOAT_EQ(camera.GetDistance(), 9000.0f);
  world.hasShip = 0;
  EXPECT_FLOAT_EQ(camera.GetMinDistance(), 6000.0f);
}

TEST_F(SeaCameraTest, TheProjectionFollowsTheSeaSettings) {
  world.fov = 2;
  world.far = 0;
  CSeaSceneCamera camera(nullptr, &world);
  EXPECT_FLOAT_EQ(CSeaSceneCamera::FieldOfViewFor(2), 1.2566371f) << "72 degrees";
  EXPECT_NEAR(camera.GetViewPlaneSize(), 2.0f * std::tan(1.2566371f * 0.5f), 1e-3f);
  EXPECT_FLOAT_EQ(camera.GetFar(), 800000.0f);
  EXPECT_FLOAT_EQ(camera.GetNear(), 1000.0f);
  EXPECT_FLOAT_EQ(CSeaSceneCamera::FieldOfViewFor(0), 0.6981317f);
  EXPECT_FLOAT_EQ(CSeaSceneCamera::FarDistanceFor(1), 1200000.0f);
  EXPECT_FLOAT_EQ(CSeaSceneCamera::FarDistanceFor(7), 1600000.0f) << "values above 1 take the last entry";
  EXPECT_FLOAT_EQ(CSeaSceneCamera::FieldOfViewFor(-3), 0.6981317f);

  // The far distance changes with the setting: the world hears of it once.
  camera.Update(0.1f);
  EXPECT_EQ(world.farChanges, 0);
  world.far = 2;
  camera.Update(0.1f);
  EXPECT_FLOAT_EQ(camera.GetFar(), 1600000.0f);
  EXPECT_EQ(world.farChanges, 1);
  camera.Update(0.1f);
  EXPECT_EQ(world.farChanges, 1);
}

TEST_F(SeaCameraTest, ResetLooksAlongTheShipsHeading) {
  CSeaSceneCamera camera(nullptr, &world);
  EXPECT_FALSE(camera.HasFollowTarget());
  camera.Reset();
  EXPECT_TRUE(camera.HasFollowTarget());
  EXPECT_NEAR(camera.GetAngles().y, 3.14159265f, 1e-6f) << "heading +z: yaw atan2(0, -1)";
  world.direction = D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f);
  camera.Reset();
  EXPECT_NEAR(camera.GetAngles().y, -1.5707963f, 1e-6f);
  // A voyage that goes on from another open-sea field keeps the view.
  world.fromOpenSea = 1;
  world.direction = D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f);
  camera.Reset();
  EXPECT_NEAR(camera.GetAngles().y, -1.5707963f, 1e-6f);
  EXPECT_FLOAT_EQ(camera.GetPreferredPitch(), camera.GetAngles().x);
}

TEST_F(SeaCameraTest, TheEyeOrbitsTheShipAtItsHeight) {
  CSeaSceneCamera camera(nullptr, &world);
  camera.Reset();
  camera.Update(0.1f);
  // The target is raised to 0.4 of the box's height sum; the eye lies
  // behind the ship (heading +z) and above it (pitch -8 degrees).
  EXPECT_FLOAT_EQ(camera.GetTarget().y, (2500.0f - 500.0f) * 0.4f);
  EXPECT_FLOAT_EQ(camera.GetTarget().x, 1000.0f);
  const D3DXVECTOR4 eye = camera.GetEye();
  EXPECT_NEAR(eye.z, 2000.0f - 14000.0f * std::cos(0.13962634f), 1.0f);
  EXPECT_NEAR(eye.y, 800.0f + 14000.0f * std::sin(0.13962634f), 1.0f);
  EXPECT_TRUE(camera.IsPitchInitialised());
  // Without a player nothing moves.
  world.hasPlayer = 0;
  world.position.x = 99999.0f;
  camera.Update(0.1f);
  EXPECT_FLOAT_EQ(camera.GetTarget().x, 1000.0f);
}

// Under a wave crest the pitch falls until the near plane clears the sea by
// 500, in at most 21 adjustments; with the sea alone as the limit the
// preferred pitch follows.
TEST_F(SeaCameraTest, TheNearPlaneKeepsAboveTheWaves) {
  const struct {
    float waves;
    float pitch;
  } cases[] = {{3000.0f, 0.0f}, {6000.0f, -0.1f}, {1500.0f, 0.2617994f}, {20000.0f, 0.1f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waves);
    CSeaSceneCamera::ResetSharedView();
    world.waveHeight = c.waves;
    world.position = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
    CSeaSceneCamera camera(nullptr, &world);
    camera.SetAngles(D3DXVECTOR4(c.pitch, 0.0f, 0.0f, 0.0f), 0);
    camera.Reset();
    camera.Update(0.0f);  // initialises the pitch
    int passes = -1;
    camera.SetAngles(D3DXVECTOR4(c.pitch, 0.0f, 0.0f, 0.0f), 0);
    const D3DXVECTOR4 target = camera.GetTarget();
    EXPECT_TRUE(camera.KeepAboveGround(target, &passes));
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, CSeaSceneCamera::kMaxGroundPasses);
    EXPECT_LT(camera.GetAngles().x, c.pitch);
    EXPECT_GE(camera.GetAngles().x, CSeaSceneCamera::kMinPitch);
    EXPECT_TRUE(std::isfinite(camera.GetAngles().x));
    EXPECT_FLOAT_EQ(camera.GetPreferredPitch(), camera.GetAngles().x);
    // Cleared, or as steep as the camera goes.
    const D3DXVECTOR4 eye = camera.EyeFor(target, camera.GetAngles(), camera.GetDistance());
    if (camera.GetAngles().x > CSeaSceneCamera::kMinPitch) {
      EXPECT_GT(eye.y, c.waves + 500.0f);
      EXPECT_FALSE(camera.KeepAboveGround(target)) << "already clear";
    }
  }
}

// A coast too high to clear: the arcsines are clamped, the pitch ends at
// the steepest view without NaN; the coast does not move the preferred
// pitch.
TEST_F(SeaCameraTest, AnUnclearableCoastEndsAtTheSteepestPitch) {
  world.landFromX = -1e30f;
  world.landHeight = 1e9f;
  CSeaSceneCamera camera(nullptr, &world);
  camera.Reset();
  const float preferred = camera.GetPreferredPitch();
  camera.Update(0.1f);
  EXPECT_FLOAT_EQ(camera.GetAngles().x, CSeaSceneCamera::kMinPitch);
  EXPECT_TRUE(std::isfinite(camera.GetEye().y));
  EXPECT_FLOAT_EQ(camera.GetPreferredPitch(), preferred);
}

TEST_F(SeaCameraTest, BehindTheTerrainThePitchFallsAndLaterReturns) {
  CSeaSceneCamera camera(nullptr, &world);
  camera.Reset();
  camera.Update(0.0f);
  const float preferred = camera.GetPreferredPitch();
  world.rayHits = 1;
  camera.Update(0.5f);
  EXPECT_NEAR(camera.GetAngles().x, preferred - 0.034906585f * 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(camera.GetPreferredPitch(), preferred);
  // Clear again: back up at 1.2 degrees a second, never past the preferred
  // pitch.
  world.rayHits = 0;
  camera.Update(0.5f);
  EXPECT_NEAR(camera.GetAngles().x, preferred - 0.034906585f * 0.5f + 0.020943951f * 0.5f, 1e-6f);
  camera.Update(10.0f);
  EXPECT_FLOAT_EQ(camera.GetAngles().x, preferred);
}

TEST_F(SeaCameraTest, DistanceAndPitchCarryOverToTheNextSeaCamera) {
  {
    CSeaSceneCamera camera(nullptr, &world);
    camera.SetAngles(D3DXVECTOR4(-0.3f, 1.0f, 0.0f, 0.0f), 0);
    camera.SetDistance(25000.0f);
    camera.Update(0.1f);
    EXPECT_FLOAT_EQ(world.slotDistance, 25000.0f);
    EXPECT_FLOAT_EQ(world.slotPitch, -0.3f);
  }
  EXPECT_FLOAT_EQ(CSeaSceneCamera::GetSharedDistance(), 25000.0f);
  EXPECT_FLOAT_EQ(CSeaSceneCamera::GetSharedAngles().y, 1.0f);
  world.slotDistance = 0.0f;
  world.slotPitch = 5.0f;  // out of range: ignored
  CSeaSceneCamera next(nullptr, &world);
  EXPECT_FLOAT_EQ(next.GetDistance(), 25000.0f);
  EXPECT_FLOAT_EQ(next.GetAngles().x, -0.3f);
  EXPECT_FLOAT_EQ(next.GetAngles().y, 1.0f);
  // The game parameters' slots win when in range; 5000 is below 6000.
  world.slotDistance = 5000.0f;
  world.slotPitch = -0.5f;
  CSeaSceneCamera third(nullptr, &world);
  EXPECT_FLOAT_EQ(third.GetDistance(), 25000.0f);
  EXPECT_FLOAT_EQ(third.GetAngles().x, -0.5f);
  world.slotDistance = 30000.0f;
  CSeaSceneCamera fourth(nullptr, &world);
  EXPECT_FLOAT_EQ(fourth.GetDistance(), 30000.0f);
  // Angles are clamped as taken.
  fourth.SetAngles(D3DXVECTOR4(2.0f, 0.0f, 0.0f, 0.0f), 0);
  EXPECT_FLOAT_EQ(fourth.GetAngles().x, CSeaSceneCamera::kMaxPitch);
  EXPECT_FLOAT_EQ(fourth.GetPreferredPitch(), CSeaSceneCamera::kMaxPitch);
  EXPECT_TRUE(fourth.ResetView());
  EXPECT_FLOAT_EQ(fourth.GetAngles().x, CSeaSceneCamera::kMaxPitch) << "nothing to reset";
}

}  // namespace
