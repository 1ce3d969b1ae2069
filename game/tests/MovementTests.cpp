/*
 * Drives CQSCharacter movement through a GameCoreTest fixture. It covers ship paths built from
 * three way points on a sea field, shot velocities, clamped turning, route following, walking
 * across a fake ground mesh, speed ramps and a few core queries. Characters come from
 * core->GetOrCreateCharacter and are marked ready for base info and position before they are
 * placed. Tests that build several ships call RemoveAllCharacters between cases, so the same id
 * starts fresh each time. Each while loop carries a step cap, so a character that never arrives
 * fails the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/VectorOps.h"
#include "game/GameCore.h"
#include "game/tests/GameTestSupport.h"

namespace {

using gametest::GameCoreTest;

class MovementTest : public GameCoreTest {
 protected:
  // An NPC of the field, ready to move.
  CQSCharacter* Npc(int id, const D3DXVECTOR4& at, const D3DXVECTOR4& facing) {
    // Both ready marks are set before SetPositionAndDirection. Later checks of Update, MoveTo and
    // FollowRoute rely on a character that counts as ready.
    CQSCharacter* c = core->GetOrCreateCharacter(id);
    c->MarkReadyBaseInfo();
    c->MarkReadyPosition();
    c->SetPositionAndDirection(at, facing);
    return c;
  }
  // Checks all four components, w included. A NaN or infinity anywhere in a position or facing
  // fails the assertions that use it.
  static bool Finite(const D3DXVECTOR4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
  }
};

// The ship of a sea field at the origin facing `heading`, its path started
// there and its path time set so that the next build starts at `t`.
class ShipPathTest : public MovementTest {
 protected:
  void SetUp() override {
    MovementTest::SetUp();
    EnterField(gametest::kSeaField);
  }
  CQSCharacter* Ship(float heading, float t) {
    CQSCharacter* c = Npc(0x1000001, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f),
                          D3DXVECTOR4(std::sin(heading), 0.0f, std::cos(heading), 0.0f));
    // The stored time is t / 0.9. BuildsFromWhereTheShipIs reads GetShipPathTime back as t after a
    // build, which shows the build starts from that scaled value.
    c->SetShipPathTime(t / 0.9f);
    // The spline start is the ship's current position and heading. This is why the built path is
    // expected to begin at the origin.
    c->SetSplineStart(c->GetPositionVector(), heading);
    return c;
  }
  // With segment time T the path passes points[i] at (i + 1) * T. The y component of each spline
  // point carries the heading, not a height.
  const float T = 10.0f;
  const D3DXVECTOR4 points[3] = {D3DXVECTOR4(0.0f, 0.0f, 1000.0f, 1.0f), D3DXVECTOR4(200.0f, 0.0f, 2000.0f, 1.0f),
                                 D3DXVECTOR4(500.0f, 0.0f, 3000.0f, 1.0f)};
  const float headings[3] = {0.0f, 0.2f, 0.3f};
};

TEST_F(ShipPathTest, BuildsFromWhereTheShipIs) {
  struct Case {
    float t;
    float passTime[3];  // when the path passes P1 (or not: -1), P2, P3
  };
  // A start at 0.4 T keeps all three points. A start at T drops P1, whose pass time is not later
  // than the start, and a start at 2 T drops P1 and P2.
  const Case cases[] = {{0.4f * T, {T, 2 * T, 3 * T}}, {T, {-1.0f, 2 * T, 3 * T}}, {2 * T, {-1.0f, -1.0f, 3 * T}}};
  for (const Case& k : cases) {
    CQSCharacter* c = Ship(0.0f, k.t);
    c->BuildShipSpline(T, points, headings);
    EXPECT_NEAR(c->GetShipPathTime(), k.t, 1e-4f);
    // Whatever the start time, the spline point at that time is the ship itself, within 0.01.
    const D3DXVECTOR4 start = c->GetSplinePoint(k.t);
    EXPECT_NEAR(start.x, 0.0f, 1e-2f) << k.t;
    EXPECT_NEAR(start.z, 0.0f, 1e-2f) << k.t;
    for (int i = 0; i < 3; ++i) {
      if (k.passTime[i] < 0.0f) continue;
      const D3DXVECTOR4 p = c->GetSplinePoint(k.passTime[i]);
      EXPECT_NEAR(p.x, points[i].x, 1.0f) << k.t << " point " << i;
      EXPECT_NEAR(p.z, points[i].z, 1.0f) << k.t << " point " << i;
      EXPECT_NEAR(p.y, headings[i], 1e-3f) << k.t << " heading " << i;
    }
    // Clears the ship so the next case's Ship call builds a new character under the same id.
    core->RemoveAllCharacters();
  }
}

TEST_F(ShipPathTest, HeadingsTurnTheShortWay) {
  CQSCharacter* c = Ship(3.0f, 0.4f * T);
  // The ship faces 3.0 rad and every target heading is -3.0. Going down from 3.0 to -3.0 is 6 rad,
  // so the short way is up by 2π - 6.
  const float turn[3] = {-3.0f, -3.0f, -3.0f};
  c->BuildShipSpline(T, points, turn);
  // -3 + 2π is about 3.2832, the same value the next line expects at 3 T. All three targets unwrap
  // next to the previous heading rather than to -3.
  EXPECT_NEAR(c->GetSplinePoint(T).y, -3.0f + 2.0f * std::numbers::pi_v<float>, 1e-3f);
  EXPECT_NEAR(c->GetSplinePoint(3 * T).y, 3.2832f, 1e-3f);
  core->RemoveAllCharacters();

  // Huge headings unwrap at once; non-finite input leaves the path alone.
  c = Ship(0.0f, 0.4f * T);
  const float huge[3] = {1e30f, -1e30f, 1e30f};
  c->BuildShipSpline(T, points, huge);
  for (float t : {T, 2 * T, 3 * T}) {
    const D3DXVECTOR4 p = c->GetSplinePoint(t);
    EXPECT_TRUE(Finite(p));
    // Even headings of ±1e30 come out finite and within 3π, so the unwrap does not step one turn
    // at a time.
    EXPECT_LE(std::fabs(p.y), 3.0f * std::numbers::pi_v<float> + 0.01f);
  }
  const D3DXVECTOR4 before = c->GetSplinePoint(2 * T);
  const float timeBefore = c->GetShipPathTime();
  // Four rejected builds follow: a NaN heading, an infinite point, a NaN segment time and a zero
  // segment time. After them, both the path and the path time must still match the snapshot taken
  // before.
  const float bad[3] = {0.0f, NAN, 0.0f};
  c->BuildShipSpline(T, points, bad);
  D3DXVECTOR4 badPoints[3] = {points[0], points[1], points[2]};
  badPoints[2].x = INFINITY;
  c->BuildShipSpline(T, badPoints, headings);
  c->BuildShipSpline(NAN, points, headings);
  c->BuildShipSpline(0.0f, points, headings);
  EXPECT_EQ(c->GetSplinePoint(2 * T), before);
  EXPECT_EQ(c->GetShipPathTime(), timeBefore);
}

TEST_F(ShipPathTest, AdvancesOnlyInPathModes) {
  gametest::FakeScene scene;
  gametest::FakeTour tour;
  CQSCharacter* c = Ship(0.0f, 0.4f * T);
  c->BuildShipSpline(T, points, headings);
  const float t = c->GetShipPathTime();
  // Mode 3 leaves both the path time and the position untouched on Update.
  c->SetSeaMoveMode(3);
  c->Update(0.5f);
  EXPECT_EQ(c->GetShipPathTime(), t);
  EXPECT_EQ(c->GetPositionVector(), D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f));

  // In mode 1 each Update adds its dt to the path time.
  c->SetSeaMoveMode(1);
  c->Update(0.5f);
  EXPECT_FLOAT_EQ(c->GetShipPathTime(), t + 0.5f);
  c->Update(0.5f);
  // After the second Update the position equals the spline point at the time reached by the first
  // one. This shows Update places the ship from the path time before it advances it.
  const D3DXVECTOR4 expected = c->GetSplinePoint(t + 0.5f);
  EXPECT_FLOAT_EQ(c->GetPositionVector().x, expected.x);
  EXPECT_FLOAT_EQ(c->GetPositionVector().z, expected.z);
  // The height stays 0 even though the spline's y carries the heading.
  EXPECT_EQ(c->GetPositionVector().y, 0.0f);
  EXPECT_NEAR(vecops::Length3(c->GetDirection()), 1.0f, 1e-4f);
  EXPECT_GT(c->GetPositionVector().z, 0.0f);
  // Only the player steps the tour's weather schedule.
  EXPECT_TRUE(tour.steps.empty());
  // The NPC ship's Updates above left the tour's step list empty. One Update of the ready player
  // character adds exactly one step.
  CQSCharacter* me = core->GetMyCharacter();
  core->GetOrCreateCharacter(1);
  me->MarkReadyBaseInfo();
  me->MarkReadyPosition();
  me->Update(0.1f);
  EXPECT_EQ(tour.steps.size(), 1u);
}

TEST(ShotVelocityTest, LandsAtTheTarget) {
  const struct {
    float d;
    int lowArc;
    float speed, elevationDeg;
  } cases[] = {
      {56250.0f, 0, 15000.0f, 15.0f},
      {112500.0f, 0, 15000.0f * std::sqrt(2.0f), 15.0f},
      {20000.0f, 0, 15000.0f, 0.5f * std::asin(20000.0f * 2000.0f / 225000000.0f) * 180.0f / std::numbers::pi_v<float>},
      {56250.0f, 1, 15000.0f * std::sqrt(0.5f / std::sin(20.0f * std::numbers::pi_v<float> / 180.0f)), 10.0f},
  };
  for (const auto& k : cases) {
    const D3DXVECTOR4 from(100.0f, 5.0f, -50.0f, 1.0f);
    const D3DXVECTOR4 to(100.0f + 0.6f * k.d, 900.0f, -50.0f + 0.8f * k.d, 1.0f);
    // The expected cases follow range = v² sin(2θ) / 2000. At speed 15000 and 15° this gives 225e6
    // · 0.5 / 2000 = 56250, the first case. Twice the range keeps 15° and scales the speed by √2.
    // A shorter range keeps 15000 and lowers the angle to 0.5 asin(d · 2000 / 15000²). With lowArc
    // set, the angle is 10° and the speed rises to reach the same 56250.
    const D3DXVECTOR4 v = ComputeShotVelocity(from, to, k.lowArc);
    const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
    EXPECT_NEAR(std::sqrt(horizontal * horizontal + v.y * v.y), k.speed, k.speed * 1e-4f) << k.d;
    EXPECT_NEAR(std::atan2(v.y, horizontal) * 180.0f / std::numbers::pi_v<float>, k.elevationDeg, 1e-2f) << k.d;
    // Flight time 2 vy / g; the ball comes down d away.
    EXPECT_NEAR(horizontal * 2.0f * v.y / 2000.0f, k.d, k.d * 1e-4f) << k.d;
    // The target lies along (0.6, 0.8) from the shooter, so vx : vz must be 0.75. The 895 rise in
    // height does not enter the expected range.
    EXPECT_NEAR(v.x / v.z, 0.75f, 1e-4f);
  }
  // A target straight overhead gets a purely vertical shot at 15000.
  EXPECT_EQ(ComputeShotVelocity(D3DXVECTOR4(1, 2, 3, 1), D3DXVECTOR4(1, 900, 3, 1), 0),
            D3DXVECTOR4(0.0f, 15000.0f, 0.0f, 0.0f));
}

TEST_F(MovementTest, TurnsAtMostOneTurnPerSecond) {
  // Turning from +z to +x gives +π/2, so the sign follows the x side. Parallel vectors of
  // different length give exactly 0.
  EXPECT_NEAR(CQSCharacter::GetSignedAngle(D3DXVECTOR4(0, 0, 1, 0), D3DXVECTOR4(1, 0, 0, 0)),
              std::numbers::pi_v<float> / 2, 1e-6f);
  EXPECT_EQ(CQSCharacter::GetSignedAngle(D3DXVECTOR4(0, 0, 1, 0), D3DXVECTOR4(0, 0, 2, 0)), 0.0f);
  // The step is capped at 2π per second: 0.1 s allows 0.2π of the π/2 needed. With 2 s the cap of
  // 4π exceeds the -π/2 gap, so the whole gap is returned.
  EXPECT_NEAR(CQSCharacter::GetTurnStep(D3DXVECTOR4(0, 0, 1, 0), D3DXVECTOR4(1, 0, 0, 0), 0.1f),
              2 * std::numbers::pi_v<float> * 0.1f, 1e-6f);
  EXPECT_NEAR(CQSCharacter::GetTurnStep(D3DXVECTOR4(0, 0, 1, 0), D3DXVECTOR4(-1, 0, 0, 0), 2.0f),
              -std::numbers::pi_v<float> / 2, 1e-6f);

  CQSCharacter* c = Npc(0x1000002, D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
  // TurnTowards returns false while the turn is unfinished. After 0.1 s the facing is rotated by
  // exactly 0.2π.
  EXPECT_FALSE(c->TurnTowards(D3DXVECTOR4(1, 0, 0, 0), 0.1f));
  EXPECT_NEAR(c->GetDirection().x, std::sin(2 * std::numbers::pi_v<float> * 0.1f), 1e-5f);
  EXPECT_NEAR(c->GetDirection().z, std::cos(2 * std::numbers::pi_v<float> * 0.1f), 1e-5f);
  // A target without length keeps the facing.
  const D3DXVECTOR4 facing = c->GetDirection();
  // A zero or NaN target counts as done and leaves the facing unchanged.
  EXPECT_TRUE(c->TurnTowards(D3DXVECTOR4(0, 0, 0, 0), 0.1f));
  EXPECT_TRUE(c->TurnTowards(D3DXVECTOR4(NAN, 0, 1, 0), 0.1f));
  EXPECT_EQ(c->GetDirection(), facing);
}

TEST_F(MovementTest, RoutesWithOnePointOrRepeatedPoints) {
  CQSCharacter* c = Npc(0x1000003, D3DXVECTOR4(100, 0, 100, 1), D3DXVECTOR4(0, 0, 1, 0));
  D3DXVECTOR4 target(900, 0, 100, 1);
  // With no FakeScene alive, MoveTo builds no route.
  c->MoveTo(target, D3DXVECTOR4(1, 0, 0, 0), 400.0f, 1);  // no scene: no route
  EXPECT_TRUE(c->GetRoute().empty());
  c->SetRoute({CPosition2D(100, 100)});
  // A one-point route at the current position finishes at once, and the target position stays on
  // that point.
  EXPECT_FALSE(c->FollowRoute(0.1f));
  D3DXVECTOR4 now;
  c->GetTargetPosition(&now);
  EXPECT_EQ(now.x, 100.0f);
  EXPECT_EQ(now.z, 100.0f);

  // Repeated points: the walk goes on through them and the facing stays a
  // unit vector.
  c->MoveTo(target, D3DXVECTOR4(1, 0, 0, 0), 400.0f, 1);
  const CPosition2D a(100, 100), b(100, 500), d(100, 900);
  c->SetRoute({a, a, b, b, b, d, d});
  int steps = 0;
  // Zero-length legs between repeated points must not give a NaN or a non-unit facing. The cap of
  // 100 steps turns an endless walk into a failure.
  while (c->FollowRoute(0.25f) && steps < 100) {
    ++steps;
    EXPECT_TRUE(Finite(c->GetDirection()));
    EXPECT_NEAR(vecops::Length3(c->GetDirection()), 1.0f, 1e-4f);
  }
  EXPECT_LT(steps, 100);
  // The walk ends at the MoveTo target (900, 100), not at the last route point.
  EXPECT_NEAR(c->GetPositionVector().x, 900.0f, 1e-3f);
  EXPECT_NEAR(c->GetPositionVector().z, 100.0f, 1e-3f);
  EXPECT_TRUE(Finite(c->GetDirection()));
  // Only zero-length legs: nothing moves and the facing stays.
  c->SetPositionAndDirection(D3DXVECTOR4(100, 0, 100, 1), D3DXVECTOR4(0, 0, 1, 0));
  c->MoveTo(target, D3DXVECTOR4(1, 0, 0, 0), 400.0f, 1);
  // A route whose legs all have zero length returns false at once, and the initial +z facing is
  // kept.
  c->SetRoute({a, a, a});
  EXPECT_FALSE(c->FollowRoute(0.25f));
  EXPECT_EQ(c->GetDirection(), D3DXVECTOR4(0, 0, 1, 0));
}

TEST_F(MovementTest, WalksAcrossTheMesh) {
  gametest::FakeScene scene;
  // The fake scene supplies a 10 x 10 ground at height 25. That is enough for MoveTo to build a
  // route of two or more points.
  scene.BuildGround(10, 10);
  scene.groundHeight = 25.0f;
  CQSCharacter* c = Npc(0x1000004, D3DXVECTOR4(200, 0, 200, 1), D3DXVECTOR4(0, 0, 1, 0));
  const D3DXVECTOR4 target(3000, 0, 3500, 1), facing(-1, 0, 0, 0);
  c->MoveTo(target, facing, 400.0f, 0);
  ASSERT_TRUE(c->IsMoving());
  EXPECT_GE(c->GetRoute().size(), 2u);
  // MoveTo with 400 sets the current speed to 80 and the target speed to 360.
  EXPECT_FLOAT_EQ(c->GetCurrentSpeed(), 80.0f);
  EXPECT_FLOAT_EQ(c->GetTargetSpeed(), 360.0f);
  int frames = 0;
  // 2000 frames of 0.05 s give 100 s for the walk. Each frame must keep the position and facing
  // finite.
  while (c->IsMoving() && frames < 2000) {
    c->Update(0.05f);
    ++frames;
    ASSERT_TRUE(Finite(c->GetPositionVector()));
    ASSERT_TRUE(Finite(c->GetDirection()));
  }
  EXPECT_LT(frames, 2000);
  EXPECT_NEAR(c->GetPositionVector().x, 3000.0f, 1.0f);
  EXPECT_NEAR(c->GetPositionVector().z, 3500.0f, 1.0f);
  // On arrival the character stands on the ground height and faces the direction passed to MoveTo.
  EXPECT_EQ(c->GetPositionVector().y, 25.0f);
  EXPECT_NEAR(c->GetDirection().x, -1.0f, 1e-4f);

  // Sent to where it stands, facing as it faces: it stops at once.
  c->MoveTo(c->GetPositionVector(), c->GetDirection(), 400.0f, 1);
  EXPECT_FALSE(c->IsMoving());
}

TEST_F(MovementTest, SpeedsChangeGradually) {
  CQSCharacter* c = Npc(0x1000005, D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
  c->MoveTo(D3DXVECTOR4(0, 0, 5000, 1), D3DXVECTOR4(0, 0, 1, 0), 400.0f, 1);
  // From 80, 0.1 s raises the speed to 120, a gain of 40. The next 10 s would pass 360, and the
  // speed clamps there at the target.
  c->UpdateSpeed(0.1f);
  EXPECT_FLOAT_EQ(c->GetCurrentSpeed(), 120.0f);
  c->UpdateSpeed(10.0f);
  EXPECT_FLOAT_EQ(c->GetCurrentSpeed(), 360.0f);
  c->SetRunTargetSpeed();
  EXPECT_FLOAT_EQ(c->GetTargetSpeed(), 560.0f);
  // StopMovement zeroes the current speed as well as ending the move.
  c->StopMovement();
  EXPECT_EQ(c->GetCurrentSpeed(), 0.0f);
  EXPECT_FALSE(c->IsMoving());
  // A catch-up move 500 away aims at 750, and one 5000 away aims at 800.
  c->MoveToWithCatchUp(D3DXVECTOR4(0, 0, 500, 1), D3DXVECTOR4(0, 0, 1, 0));
  EXPECT_FLOAT_EQ(c->GetTargetSpeed(), 750.0f);
  EXPECT_GE(c->GetWatchdog(), 0.0f);
  c->MoveToWithCatchUp(D3DXVECTOR4(0, 0, 5000, 1), D3DXVECTOR4(0, 0, 1, 0));
  EXPECT_FLOAT_EQ(c->GetTargetSpeed(), 800.0f);
}

}  // namespace

namespace {

class BalloonQuery : public INameBalloonQuery {
 public:
  // Registers itself as the global balloon query for its lifetime and unregisters on destruction.
  // The test scopes it in a block so later queries see none.
  BalloonQuery() { SetNameBalloonQuery(this); }
  ~BalloonQuery() override { SetNameBalloonQuery(nullptr); }
  // Only the NPC made in ReferenceSpeedsPosesAheadAndQueries reports a balloon.
  BOOL HasNameBalloon(int id) override { return id == 0x1000010; }
};

TEST_F(MovementTest, ReferenceSpeedsPosesAheadAndQueries) {
  CQSCharacter* c = Npc(0x1000010, D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
  c->MoveTo(D3DXVECTOR4(0, 0, 1000, 1), D3DXVECTOR4(0, 0, 1, 0), 400.0f, 1);
  // The reference is 500 from the target at 300 a second: the character,
  // 1000 away, aims at 1000 x 300 / 200 capped at 1.1 x 300.
  c->AdjustSpeedToReference(D3DXVECTOR4(0, 0, 500, 1), 300.0f);
  EXPECT_FLOAT_EQ(c->GetTargetSpeed(), 330.0f);
  c->SetCurrentPosition(D3DXVECTOR4(0, 0, 990, 1));
  c->AdjustSpeedToReference(D3DXVECTOR4(0, 0, 500, 1), 300.0f);
  // Ten from the target, far ahead of a reference 500 away, the target speed drops to 80.
  EXPECT_FLOAT_EQ(c->GetTargetSpeed(), 80.0f);
  c->StopMovement();
  c->AdjustSpeedToReference(D3DXVECTOR4(0, 0, 0, 1), 300.0f);
  // Once stopped, the reference cannot raise the target speed above 0.
  EXPECT_EQ(c->GetTargetSpeed(), 0.0f);

  D3DXVECTOR4 p, d;
  // A stopped character's pose one second ahead is its current pose.
  c->GetPoseAhead(1.0f, &p, &d);
  EXPECT_EQ(p, c->GetPositionVector());
  EXPECT_EQ(d, c->GetDirection());

  // With no query registered, HasNameBalloon is false.
  EXPECT_FALSE(c->HasNameBalloon());
  {
    BalloonQuery balloons;
    EXPECT_TRUE(c->HasNameBalloon());
  }
  // Without a main frame the player may not act.
  EXPECT_FALSE(core->IsPlayerInputEnabled());
  EXPECT_EQ(core->GetFieldMoveValue(0), 0.0f);
  GetGameParameter()->SetParameter(5, 3);  // class 1, k = 1
  // With the parameter set, argument 1 yields 30 and argument 4 still yields 0.
  EXPECT_EQ(core->GetFieldMoveValue(1), 30.0f);
  EXPECT_EQ(core->GetFieldMoveValue(4), 0.0f);
  GetGameParameter()->SetParameter(5, 0);
  EXPECT_EQ(core->GetFieldMoveValueB(), 12.0f);
}

}  // namespace
