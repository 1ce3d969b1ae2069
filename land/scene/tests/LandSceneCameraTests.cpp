// The land camera on a manual clock with a fake world (ground heights, ray
// tests, wall sweeps, the followed player): placing the eye from the
// angles, the reset from the player's facing, the pitch range, the wheel,
// the scripted moves and their states, walls and a sinking near plane.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "land/scene/LandSceneCamera.h"
#include "platform/win32/Win32.h"

namespace {

// Stands in for the camera's world. Most answers come from public fields or functions that a test
// may change between calls; far distance, both aspect values and the projection flag are fixed.
class FakeWorld : public ILandCameraWorld {
 public:
  // The default ground lies far below every eye the tests use, so terrain never lifts the eye or
  // blocks the near plane unless a test replaces this function.
  std::function<float(float, float)> ground = [](float, float) { return -1e6f; };
  // Left empty, RayTest reports no hit, so walls appear only where a test installs a lambda.
  std::function<BOOL(const D3DXVECTOR4&, const D3DXVECTOR4&, D3DXVECTOR4*)> ray;
  // Nonzero makes every near-plane sweep report a hit; the sinking-plane test uses this to block
  // every step.
  BOOL sweep = 0;
  BOOL player = 1;
  BOOL controlled = 1;
  // The followed point sits 150 up, which is why the follow tests expect an eye height of 150 at
  // zero pitch.
  D3DXVECTOR4 target{0, 150, 0, 1};
  D3DXVECTOR4 facing{0, 0, 1, 0};
  BOOL followYaw = 0;
  float slotDistance = 0, slotPitch = 0;
  // Minus one marks that StoreCameraSlots has not run yet, so a stored pitch of 0 can be told
  // apart from no store at all.
  float storedDistance = -1, storedPitch = -1;

  float GetGroundHeight(float x, float z) override { return ground(x, z); }
  BOOL RayTest(const D3DXVECTOR4& from, const D3DXVECTOR4& to, D3DXVECTOR4* hit) override {
    return ray ? ray(from, to, hit) : 0;
  }
  BOOL SweepHits(const D3DXVECTOR4&, const D3DXVECTOR4&, const D3DXVECTOR4&) override { return sweep; }
  BOOL HasPlayer() override { return player; }
  BOOL IsPlayerControlled() override { return controlled; }
  BOOL GetFollowTarget(D3DXVECTOR4* out) override {
    // With no player, both this and GetPlayerFacing leave the output untouched and return 0; Reset
    // then falls back to yaw 0.
    if (!player) return 0;
    *out = target;
    return 1;
  }
  BOOL GetPlayerFacing(D3DXVECTOR4* out) override {
    if (!player) return 0;
    *out = facing;
    return 1;
  }
  BOOL IsFollowYaw() override { return followYaw; }
  BOOL ResetsProjection() override { return 0; }
  float GetFarDistance() override { return 20000.0f; }
  float GetAspectCorrection() override { return 1.0f; }
  float GetScreenAspect() override { return 4.0f / 3.0f; }
  void LoadCameraSlots(float* d, float* p) override {
    *d = slotDistance;
    *p = slotPitch;
  }
  void StoreCameraSlots(float d, float p) override {
    storedDistance = d;
    storedPitch = p;
  }
};

// Members are built in declaration order: the manual clock starts at tick 5000 and is installed as
// the tick source before the camera exists. Destruction runs in reverse, so the camera goes before
// the world and the clock it used.
class LandCameraTest : public ::testing::Test {
 protected:
  // Scripted moves read their time from this clock, and the tests move it only with Advance, so
  // elapsed milliseconds are exact.
  win32::ManualTickSource clock{5000};
  win32::ScopedTickSource scoped{&clock};
  FakeWorld world;
  CLandSceneCamera camera{nullptr, &world};

  // Length of the eye-to-target vector, used where the camera must keep its minimum gap of one
  // unit.
  float EyeDistance() const {
    const D3DXVECTOR4 d(camera.GetEye().x - camera.GetTarget().x, camera.GetEye().y - camera.GetTarget().y,
                        camera.GetEye().z - camera.GetTarget().z, 0);
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  }
  // True only if the eye, the target and all sixteen view-matrix entries are finite, which catches
  // a NaN from normalising a zero vector.
  bool Finite() const {
    const D3DXVECTOR4& e = camera.GetEye();
    const D3DXVECTOR4& t = camera.GetTarget();
    const D3DXMATRIX& v = camera.GetViewMatrix();
    bool ok = std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z) && std::isfinite(t.x) &&
              std::isfinite(t.y) && std::isfinite(t.z);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) ok = ok && std::isfinite(v.m[r][c]);
    return ok;
  }
};

// EyeFromTarget is static, so it is checked without any world. Yaw swings the eye around the
// vertical axis and a negative pitch raises it; for example, pitch -0.349 with distance 1000 gives
// y = 50 + 1000·sin(0.349) ≈ 392.
TEST_F(LandCameraTest, TheEyeSitsBehindAndAboveTheTargetForTheAngles) {
  struct Case {
    float pitch, yaw, distance;
  };
  const D3DXVECTOR4 target(100, 50, -30, 1);
  for (const Case& c : {Case{0, 0, 1000}, Case{-0.349f, 0, 1000}, Case{-0.5f, 1.2f, 450}, Case{0.6f, -2.5f, 1500}}) {
    SCOPED_TRACE(testing::Message() << c.pitch << " " << c.yaw << " " << c.distance);
    const D3DXVECTOR4 eye = CLandSceneCamera::EyeFromTarget(target, c.pitch, c.yaw, c.distance);
    EXPECT_NEAR(eye.x, target.x + c.distance * std::cos(c.pitch) * std::sin(c.yaw), 1e-2f);
    EXPECT_NEAR(eye.y, target.y - c.distance * std::sin(c.pitch), 1e-2f);
    EXPECT_NEAR(eye.z, target.z + c.distance * std::cos(c.pitch) * std::cos(c.yaw), 1e-2f);
  }
}

// Reset puts the eye behind the player. Facing +z gives yaw -pi, whose offset z = 1000·cos(-pi)
// puts the eye on the -z side; facing +x gives -pi/2. A slot out of range falls back: 2000 and 449
// both give distance 1000 with kDefaultPitch, while 450, 800 and 1500 are kept.
TEST_F(LandCameraTest, ResetTakesTheSlotsInRangeAndLooksAlongThePlayersFacing) {
  struct Case {
    D3DXVECTOR4 facing;
    float slotDistance, slotPitch;
    float yaw, distance, pitch;
  };
  const float pi = 3.14159265f;
  // Only the horizontal heading counts: a facing of length 3 along -z still gives yaw 0, and a
  // facing straight up also gives 0.
  const Case cases[] = {
      {{0, 0, 1, 0}, 800, -0.5f, -pi, 800, -0.5f},
      {{1, 0, 0, 0}, 2000, 1.0f, -pi / 2, 1000, CLandSceneCamera::kDefaultPitch},
      {{-1, 0.5f, 0, 0}, 449, -1.5f, pi / 2, 1000, CLandSceneCamera::kDefaultPitch},
      {{0, 0, -3, 0}, 1500, 0.6981317f, 0, 1500, 0.6981317f},
      {{0, 1, 0, 0}, 450, 0, 0, 450, 0},  // straight up: no heading
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.facing.x << "," << c.facing.z << " " << c.slotDistance);
    world.facing = c.facing;
    world.slotDistance = c.slotDistance;
    world.slotPitch = c.slotPitch;
    camera.Reset();
    EXPECT_NEAR(camera.GetAngles().y, c.yaw, 1e-4f);
    EXPECT_FLOAT_EQ(camera.GetDistance(), c.distance);
    EXPECT_FLOAT_EQ(camera.GetAngles().x, c.pitch);
    EXPECT_FLOAT_EQ(camera.GetAngles().z, 0.0f);
  }
  world.player = 0;
  camera.Reset();
  EXPECT_FLOAT_EQ(camera.GetAngles().y, 0.0f) << "no player: yaw 0";
}

// SetAngles clamps pitch into [-1.4835298, 0.6981317]: 1.0 becomes the upper bound and -2.0 the
// lower one.
TEST_F(LandCameraTest, PitchIsKeptInItsRangeAndTheWheelZoomsWithoutCtrl) {
  camera.SetAngles(D3DXVECTOR4(1.0f, 0, 0, 0), 0);
  EXPECT_FLOAT_EQ(camera.GetAngles().x, 0.6981317f);
  camera.SetAngles(D3DXVECTOR4(-2.0f, 0, 0, 0), 0);
  EXPECT_FLOAT_EQ(camera.GetAngles().x, -1.4835298f);

  camera.SetDistance(1000);
  // 0x0008 is the Win32 MK_CONTROL key flag; with Ctrl held, the wheel is refused (returns 0) and
  // the distance stays.
  EXPECT_EQ(camera.OnMouseWheel(0x0008, 120, 0, 0), 0) << "Ctrl: not the camera's";
  EXPECT_FLOAT_EQ(camera.GetDistance(), 1000.0f);
  EXPECT_EQ(camera.OnMouseWheel(0, 120, 0, 0), 1);
  // One notch in fits a 4% step: 1000 × 0.96 = 960. A hundred more notches stop at the 450
  // minimum, and one notch out gives 450 × 1.04 = 468.
  EXPECT_FLOAT_EQ(camera.GetDistance(), 960.0f);
  for (int i = 0; i < 100; ++i) camera.OnMouseWheel(0, 120, 0, 0);
  EXPECT_FLOAT_EQ(camera.GetDistance(), 450.0f);
  camera.OnMouseWheel(0, -120, 0, 0);
  EXPECT_FLOAT_EQ(camera.GetDistance(), 468.0f);
}

// Update places the eye from the angles around the world's follow target and writes distance and
// pitch back through StoreCameraSlots.
TEST_F(LandCameraTest, FollowingPlacesTheEyeAndStoresTheSlots) {
  camera.SetDistance(1000);
  camera.SetAngles(D3DXVECTOR4(0, 0, 0, 0), 0);
  camera.Update(0.1f);
  EXPECT_NEAR(camera.GetEye().z, 1000.0f, 1e-2f);
  EXPECT_NEAR(camera.GetEye().y, 150.0f, 1e-2f);
  EXPECT_FLOAT_EQ(world.storedDistance, 1000.0f);
  EXPECT_FLOAT_EQ(world.storedPitch, 0.0f);

  // The tour's follow flag turns the yaw towards the target.
  world.followYaw = 1;
  world.target = D3DXVECTOR4(1000, 150, 1000, 1);
  camera.Update(0.1f);
  // With follow yaw, the eye keeps its side. After the target moves to (1000, 150, 1000), eye
  // minus target is (-1000, 0, 0), so yaw = atan2(-1000, 0) = -pi/2.
  EXPECT_NEAR(camera.GetAngles().y, std::atan2(-1000.0f, 0.0f), 1e-4f);

  // Without the player's land controller nothing moves.
  const D3DXVECTOR4 eye = camera.GetEye();
  // Without player control, Update leaves the eye where it was and ResetView reports 0; once
  // control is back, ResetView returns 1.
  world.controlled = 0;
  world.target = D3DXVECTOR4(0, 0, 0, 1);
  camera.Update(0.1f);
  EXPECT_FLOAT_EQ(camera.GetEye().x, eye.x);
  EXPECT_EQ(camera.ResetView(), 0);
  world.controlled = 1;
  EXPECT_EQ(camera.ResetView(), 1);
}

// A fixed view runs Moving then Holding, and EndFixedView runs Returning then Following, all timed
// by the manual clock. The expectations read StartFixedView's first three values as the end eye,
// the next three as the look direction and the last as milliseconds.
TEST_F(LandCameraTest, ScriptedMovesRunThroughTheirStates) {
  camera.SetAngles(D3DXVECTOR4(0, 0, 0, 0), 0);
  camera.Update(0.1f);
  EXPECT_EQ(camera.GetScriptState(), CLandSceneCamera::kFollowing);
  camera.EndFixedView(0);
  EXPECT_EQ(camera.GetScriptState(), CLandSceneCamera::kFollowing) << "a return while following does nothing";

  camera.StartFixedView(0, 150, 2000, 1, 0, 0, 1000);
  EXPECT_EQ(camera.GetScriptState(), CLandSceneCamera::kMoving);
  EXPECT_TRUE(camera.IsInTransition());
  // This is 500 of 1000 ms, so the eye is expected half way from the follow eye at z 1000 to z
  // 2000, that is 1500.
  clock.Advance(500);
  camera.Update(0.1f);
  EXPECT_EQ(camera.GetScriptState(), CLandSceneCamera::kMoving);
  EXPECT_NEAR(camera.GetEye().z, 1500.0f, 1e-2f) << "half way";
  // A total of 1100 ms passes the duration, so the move ends at the end eye and switches to
  // Holding.
  clock.Advance(600);
  camera.Update(0.1f);
  EXPECT_EQ(camera.GetScriptState(), CLandSceneCamera::kHolding);
  EXPECT_FALSE(camera.IsInTransition());
  EXPECT_NEAR(camera.GetEye().z, 2000.0f, 1e-2f);
  EXPECT_NEAR(camera.GetTarget().x, 1.0f, 1e-4f) << "looking along the end direction";

  // Returning runs back to the follow view over the given 1000 ms.
  camera.EndFixedView(1000);
  EXPECT_EQ(camera.GetScriptState(), CLandSceneCamera::kReturning);
  clock.Advance(1000);
  camera.Update(0.1f);
  EXPECT_EQ(camera.GetScriptState(), CLandSceneCamera::kFollowing);
  EXPECT_NEAR(camera.GetEye().z, 1000.0f, 1e-2f) << "back at the follow view";

  // A move of 0 ms ends on the next update.
  camera.StartReturnToFollow(-0.5f, 600, 0);
  EXPECT_EQ(camera.GetScriptState(), CLandSceneCamera::kMoving);
  camera.Update(0.1f);
  EXPECT_EQ(camera.GetScriptState(), CLandSceneCamera::kHolding);
  EXPECT_NEAR(EyeDistance(), 1.0f, 1e-3f) << "the held view looks one unit ahead";
  EXPECT_NEAR(camera.GetEye().y, 150.0f + 600.0f * std::sin(0.5f), 1e-1f);
  EXPECT_FLOAT_EQ(camera.GetDistance(), 1000.0f) << "the own distance stays";
}

// Each case feeds a direction that a plain normalise, or a cross product with the up axis, would
// turn into NaN; Finite checks the eye, target and view matrix after each update.
TEST_F(LandCameraTest, DegenerateDirectionsGiveNoNaN) {
  // Straight down.
  camera.StartFixedView(0, 500, 0, 0, -1, 0, 1000);
  clock.Advance(400);
  camera.Update(0.1f);
  EXPECT_TRUE(Finite());
  clock.Advance(1000);
  camera.Update(0.1f);
  EXPECT_TRUE(Finite());
  // Opposite start and end directions, half way.
  camera.StartFixedView(0, 500, 0, 0, 1, 0, 1000);
  clock.Advance(500);
  camera.Update(0.1f);
  EXPECT_TRUE(Finite());
  // A zero direction keeps the current one.
  camera.StartFixedView(0, 500, 0, 0, 0, 0, 0);
  camera.Update(0.1f);
  EXPECT_TRUE(Finite());
  // An eye on its target.
  camera.PlaceEye(D3DXVECTOR4(5, 5, 5, 1), D3DXVECTOR4(5, 5, 5, 1));
  EXPECT_TRUE(Finite());
  // PlaceEye pushes an eye that sits on its target out to the one-unit minimum gap.
  EXPECT_NEAR(EyeDistance(), 1.0f, 1e-4f);
}

TEST_F(LandCameraTest, AWallPullsTheEyeIn) {
  const D3DXVECTOR4 target(0, 150, 0, 1);
  // A wall across the line at z = 300.
  world.ray = [](const D3DXVECTOR4& from, const D3DXVECTOR4& to, D3DXVECTOR4* hit) -> BOOL {
    // The ray runs from the target toward the eye: it hits only when it starts before z 300 and
    // ends past it, so a ray cast from the eye side would miss.
    if (from.z >= 300 || to.z <= 300) return 0;
    // t is the fraction of the segment at which z reaches 300, and the hit point is interpolated
    // there.
    const float t = (300 - from.z) / (to.z - from.z);
    *hit = D3DXVECTOR4(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, 300, 1);
    return 1;
  };
  camera.PlaceEye(D3DXVECTOR4(0, 150, 1000, 1), target);
  // The eye is pulled exactly to the hit point, and the target does not move.
  EXPECT_NEAR(camera.GetEye().z, 300.0f, 1e-3f);
  EXPECT_NEAR(camera.GetTarget().z, 0.0f, 1e-6f);

  // A wall within a unit of the target: the eye stays one unit off it.
  world.ray = [](const D3DXVECTOR4&, const D3DXVECTOR4&, D3DXVECTOR4* hit) -> BOOL {
    *hit = D3DXVECTOR4(0, 150, 0.5f, 1);
    return 1;
  };
  camera.PlaceEye(D3DXVECTOR4(0, 150, 1000, 1), target);
  // A hit only 0.5 from the target would leave less than the one-unit gap, so the eye stays at z 1
  // on the same line.
  EXPECT_NEAR(camera.GetEye().z, 1.0f, 1e-4f);
  EXPECT_NEAR(camera.GetEye().y, 150.0f, 1e-4f);
}

// The eye is walked toward the target until IsNearPlaneBlocked turns false, and the final position
// must leave the plane clear.
TEST_F(LandCameraTest, ASinkingNearPlaneStepsInByFive) {
  const D3DXVECTOR4 target(0, 150, 0, 1);
  // Ground rising above the eye beyond z = 600.
  world.ground = [](float, float z) { return z > 600.0f ? 1000.0f : 0.0f; };
  camera.PlaceEye(D3DXVECTOR4(0, 150, 1000, 1), target);
  // From near + 1000 = 1050 in steps of 5 until the near plane (50 in
  // front of the eye) is at z = 600.
  EXPECT_NEAR(camera.GetEye().z, 650.0f, 1e-2f);
  EXPECT_FALSE(camera.IsNearPlaneBlocked(camera.GetEye(), target));

  // Blocked everywhere: it ends a unit from the target.
  world.sweep = 1;
  camera.PlaceEye(D3DXVECTOR4(0, 150, 1000, 1), target);
  // When every step stays blocked, the walk stops at the one-unit minimum instead of reaching the
  // target.
  EXPECT_NEAR(EyeDistance(), 1.0f, 1e-3f);

  // A clear near plane leaves the eye where it was put.
  world.sweep = 0;
  world.ground = [](float, float) { return 0.0f; };
  camera.PlaceEye(D3DXVECTOR4(0, 150, 1000, 1), target);
  // With flat ground at 0 and no sweep hits nothing is blocked, so PlaceEye keeps the requested
  // eye.
  EXPECT_NEAR(camera.GetEye().z, 1000.0f, 1e-3f);
}

}  // namespace
