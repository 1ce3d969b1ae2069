// The scripted actions, run by a controller of NPC 2 (controller 1; the own
// character is controller 0) under a sequence of frame times, against the
// calls they make on the world.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/tour/tests/TourTestSupport.h"

using tourtest::Log;
using tourtest::Num;
using tourtest::TourWorldScope;
using tourtest::Vec;

namespace {

// One row of the table: name is the test's name, build fills the action list of controller 1, and
// each entry of dts is the frame time of one UpdateAll call.
struct ActionCase {
  const char* name;
  std::function<void(CNPC_Controller&)> build;
  std::vector<float> dts;
  // The log, with "-- k" before update k.
  Log expected;
};

// Lets gtest print a parameter by its name alone instead of dumping the builder and the log.
void PrintTo(const ActionCase& c, std::ostream* os) {
  *os << c.name;
}

// For example Marker(2) is "-- 2", written before update 2, so each expected call is tied to the
// update that made it.
std::string Marker(int k) {
  return "-- " + std::to_string(k);
}

// Own character at the origin, NPC 2 at (100, 0, 0) facing +z.
Log RunCase(const ActionCase& c) {
  TourWorldScope world;
  world.game.Add(1, D3DXVECTOR4(0, 0, 0, 1));
  world.game.Add(2, D3DXVECTOR4(100, 0, 0, 1));
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  // Only the third builder is set, the one taking two ints, and it is the one that fills the NPC's
  // list from the case; the own character gets no list.
  npc.SetBuilders(
      STourBuilders{nullptr, nullptr, [&c](int, int, CNPC_Controller& controller) { c.build(controller); }});
  // Character 1 is set up first, so it becomes controller 0 and NPC 2 becomes controller 1; the
  // target and head-turn numbers in the cases rely on this order.
  npc.SetupTour(1);
  npc.SetupTour(2);
  // Drops the calls made during setup, so every expected log starts at "-- 0".
  world.log.clear();
  for (std::size_t k = 0; k < c.dts.size(); ++k) {
    world.log.push_back(Marker(static_cast<int>(k)));
    npc.UpdateAll(c.dts[k]);
  }
  return world.log;
}

const D3DXVECTOR4 kZ(0, 0, 1, 0);

const ActionCase kCases[] = {
    {"TimedActionHandsItsOvershootOnInTheThirdUpdate",
     [](CNPC_Controller& c) {
       // 0.75 + 0.75 + 0.5 reaches the 2 s wait in update 2, leaving 0.25 s of that update for the
       // walk.
       c.AddAction(new NPC_TIMED_ACTION(2));
       // The 0.25 s left over reaches the walk: below 1 s, no jump.
       c.AddAction(new NPC_MOVE_FWD(100, 300));
     },
     {0.75f, 0.75f, 0.75f},
     {"-- 0", "-- 1", "-- 2", "c2 MoveTo (100 0 300 1) (0 0 1 0) 100 0"}},
    {"ImmediateChainRunsInOneUpdate",
     [](CNPC_Controller& c) {
       // All three actions end within one update, so a single 0.1 s update logs the whole chain.
       c.AddAction(new NPC_DIRECTION(D3DXVECTOR4(1, 0, 0, 0)));
       c.AddAction(new NPC_MESSAGE(u"hello there"));
       c.AddAction(new NPC_EMOTION(5));
     },
     {0.1f},
     {"-- 0", "c2 MoveTo (0 0 0 1) (1 0 0 0) 0 1", "Balloon 2 hello there", "c2 Emotion 5"}},
    {"EmotionAtExactlyFiveSecondsIsSkipped",
     [](CNPC_Controller& c) { c.AddAction(new NPC_EMOTION(5)); },
     {5.0f},
     {"-- 0"}},
    {"EmotionBelowFiveSecondsIsSet",
     [](CNPC_Controller& c) { c.AddAction(new NPC_EMOTION(5)); },
     {4.9f},
     {"-- 0", "c2 Emotion 5"}},
    {"MessageAtFourSecondsIsSkipped",
     [](CNPC_Controller& c) {
       // At a 4 s frame time both kinds of message are dropped, so only the marker is logged.
       c.AddAction(new NPC_MESSAGE(u"late"));
       c.AddAction(new NPC_TARGET_MESSAGE(u"late", 0));
     },
     {4.0f},
     {"-- 0"}},
    {"TargetMessageSpeaksOverTheOtherControllersCharacter",
     [](CNPC_Controller& c) {
       // Target 0 is controller 0, whose character is 1, so the balloon goes over character 1;
       // target 7 names no controller and logs nothing.
       c.AddAction(new NPC_TARGET_MESSAGE(u"you", 0));
       c.AddAction(new NPC_TARGET_MESSAGE(u"nobody", 7));
     },
     {0.1f},
     {"-- 0", "Balloon 1 you"}},
    {"BehaviourUpdatesTheCharacterAtOnce",
     [](CNPC_Controller& c) { c.AddAction(new NPC_BEHAVIOUR(3)); },
     {0.1f},
     {"-- 0", "c2 Behaviour 3", "c2 Update 0"}},
    {"NearTriggerHoldsAtTheRadiusAndPassesInside",
     [](CNPC_Controller& c) {
       c.AddAction(new NPC_NEAR_TRIGGER_EVENT(100));  // 100 away: not strictly inside
       // Never reached: the trigger holds in both updates, so neither Behaviour nor Update
       // appears.
       c.AddAction(new NPC_BEHAVIOUR(1));
     },
     {0.1f, 0.1f},
     {"-- 0", "-- 1"}},
    {"NearTriggerPassesWhenThePlayerIsCloser",
     [](CNPC_Controller& c) {
       // The own character is 100 away, and 100 < 101, so the trigger passes and the behaviour
       // runs in the same update.
       c.AddAction(new NPC_NEAR_TRIGGER_EVENT(101));
       c.AddAction(new NPC_BEHAVIOUR(1));
     },
     {0.1f},
     {"-- 0", "c2 Behaviour 1", "c2 Update 0"}},
    {"WaypointsWalkAtTheSpeed",
     [](CNPC_Controller& c) { c.AddAction(new NPC_WAYPOINTS(D3DXVECTOR4(100, 0, 500, 1), 200)); },
     {0.1f},
     {"-- 0", "c2 MoveTo (100 0 500 1) (0 0 1 0) 200 0"}},
    {"WaypointsSlowDownForTheLastStretch",
     [](CNPC_Controller& c) { c.AddAction(new NPC_WAYPOINTS(D3DXVECTOR4(100, 0, 150, 1), 200)); },
     {0.1f},
     {"-- 0", "c2 MoveTo (100 0 150 1) (0 0 1 0) 150 0"}},
    {"WaypointsJumpAfterAHitch",
     [](CNPC_Controller& c) { c.AddAction(new NPC_WAYPOINTS(D3DXVECTOR4(100, 0, 500, 1), 200)); },
     {2.0f},
     {"-- 0", "c2 SetPosition (100 0 400 1)", "c2 SetDirection (0 0 1 0)", "c2 MoveTo (100 0 500 1) (0 0 1 0) 200 0"}},
    {"MoveForwardJumpsAfterAHitch",
     [](CNPC_Controller& c) { c.AddAction(new NPC_MOVE_FWD(100, 300)); },
     {2.0f},
     {"-- 0", "c2 SetPosition (100 0 200 1)", "c2 MoveTo (100 0 500 1) (0 0 1 0) 100 0"}},
    {"DirectionAfterAHitchSetsTheDirectionField",
     [](CNPC_Controller& c) {
       c.AddAction(new NPC_DIRECTION(D3DXVECTOR4(0, 0, 0, 0)));  // no direction: nothing
       // After a 1.5 s frame this logs SetDirection, where the 0.1 s chain above logs a MoveTo.
       c.AddAction(new NPC_DIRECTION(D3DXVECTOR4(1, 0, 0, 0)));
     },
     {1.5f},
     {"-- 0", "c2 SetDirection (1 0 0 0)"}},
    {"HeadTurnLooksAtAControllersCharacterOrStops",
     [](CNPC_Controller& c) {
       // 0 looks at controller 0's character, which is id 1; -1 clears the look.
       c.AddAction(new NPC_HEAD_TURN(0));
       c.AddAction(new NPC_HEAD_TURN(9));  // no such controller: nothing
       c.AddAction(new NPC_HEAD_TURN(-1));
     },
     {0.1f},
     {"-- 0", "c2 LookAt 1", "c2 ClearLookAt"}},
    {"ShipEffectsByNumber",
     [](CNPC_Controller& c) {
       // The expected log pins each number: 0 stops all effects, 1 and 206 set flags 0 and 1, 56
       // starts state effect 56, trouble 33 logs Trouble 2, and the skill logs nothing.
       c.AddAction(new SHIP_SET_EFFECT(0, 0));
       c.AddAction(new SHIP_SET_EFFECT(1, 0));
       c.AddAction(new SHIP_SET_EFFECT(206, 0));
       c.AddAction(new SHIP_SET_EFFECT(56, 0));
       c.AddAction(new SHIP_SET_TROUBLE(33, 0));
       c.AddAction(new SHIP_SET_SKILL(12345, 1));
     },
     {0.1f},
     {"-- 0", "c2 ship StopAllEffects", "c2 ShipEffectFlag 0", "c2 ShipEffectFlag 1", "c2 StateEffect 56",
      "c2 Trouble 2"}},
    {"BroadsideAimsFromTheShooterAtTheTarget",
     [](CNPC_Controller& c) {
       // Shooter 1 is controller 1, the NPC at (100, 0, 0), aiming at controller 0's character at
       // the origin; shooter 5 names no controller.
       c.AddAction(new SHIP_SET_SHOT_EFFECT(2, 87, 59, 10, 0, 1, 0));
       c.AddAction(new SHIP_SET_SHOT_EFFECT(2, 87, 59, 10, 0, 5, 0));  // no shooter: nothing
       // Controller 0 names the own character, so the hit lands on c1; -1 names none.
       c.AddAction(new SHIP_SET_HIT_EFFECT(8, 89, 89, 86, 5, 0, 5, 0, 0));
       c.AddAction(new SHIP_SET_HIT_EFFECT(8, 89, 89, 86, 5, 0, 5, -1, 0));  // no ship: nothing
     },
     {0.1f},
     {"-- 0", "ComputeShotTarget (100 0 0 1) (0 0 0 1) 0", "c2 ship AddShotEffect 2 87 59 10 (1 2 3 0) 0",
      "c1 ship AddHitEffect 8 89 89 86 5 0 5 0"}},
    {"SeaSplineBuildsThePathAndSetsSail",
     [](CNPC_Controller& c) {
       // Sea points carry the ship's heading in y, so both keys keep one heading while z runs from
       // 0 to -1000 over 10 s.
       const D3DXVECTOR4 points[2] = {D3DXVECTOR4(0, -1.571f, 0, 1), D3DXVECTOR4(0, -1.571f, -1000, 1)};
       const float times[2] = {0, 10};
       c.AddAction(new NPC_SEA_SPLINE_MOVEMENT(2, 2, points, times));
       c.AddAction(new SHIP_MOVEMENT_INIT_SPLINE(D3DXVECTOR4(5, 0, 6, 1), 0.5f, 0));
       c.AddAction(new SHIP_MOVEMENT_BUILD_SPLINE(2.5f, nullptr, 3, 0));
     },
     {0.5f, 2.0f},
     {"-- 0", "c2 GetSplinePath", "c2 SeaMoveMode 1", "c2 Motion 4", "c2 ShipMoveState 2", "-- 1",
      "c2 SplineStart (5 0 6 1) 0.5", "c2 SeaMoveMode 1", "c2 Motion 4", "c2 ShipMoveState 2",
      "c2 BuildShipSpline 2.5 3"}},
    {"CameraRotationBelowZeroTurnsAtOnceAndEndsInTheSameUpdate",
     [](CNPC_Controller& c) {
       // With a duration below zero the whole turn is applied at once, and the time left lets the
       // behaviour run in the same update.
       c.AddAction(new CAMERA_ROTATION(0.5f, 0.25f, -1));
       c.AddAction(new NPC_BEHAVIOUR(3));
     },
     {0.1f},
     {"-- 0", "camera Rotate (0.5 0.25 0 0) 0", "camera SetAngles (0.5 0.25 0 0)", "camera Update 0", "c2 Behaviour 3",
      "c2 Update 0"}},
    {"CameraRotationSpreadsOverItsDuration",
     [](CNPC_Controller& c) { c.AddAction(new CAMERA_ROTATION(1.0f, -2.0f, 2)); },
     {0.5f, 2.0f, 0.5f},
     {"-- 0", "camera Rotate (0.25 -0.5 0 0) 0", "camera SetAngles (0.25 -0.5 0 0)", "-- 1",
      "camera Rotate (0.75 -1.5 0 0) 0", "camera SetAngles (1 -2 0 0)", "-- 2"}},
    {"CameraZoomOverItsDurationAndAtOnceWithoutOne",
     [](CNPC_Controller& c) {
       // 100 over 2 s is 50 per second: update 0 zooms 1.5 × 50 = 75, and update 1 uses the 0.5 s
       // left for 25. The remaining 0.5 s reaches the zero-duration zoom, which applies all of
       // -300 at once.
       c.AddAction(new CAMERA_ZOOM(100, 2));
       c.AddAction(new CAMERA_ZOOM(-300, 0));
     },
     {1.5f, 1.0f},
     {"-- 0", "camera Zoom 75", "-- 1", "camera Zoom 25", "camera Zoom -300"}},
    {"CameraDistanceAndFixedViews",
     [](CNPC_Controller& c) {
       // The distance is set and the camera updated at once; 2.5 s reaches the view as 2500 ms.
       c.AddAction(new CAMERA_FIXED_DISTANCE(628));
       c.AddAction(new CAMERA_TARGET_VALUE(D3DXVECTOR4(1, 2, 3, 1), D3DXVECTOR4(0, 0, -1, 0), 2.5f));
     },
     {0.1f},
     {"-- 0", "camera SetDistance 628", "camera Update 0", "camera StartFixedView (1 2 3 1) (0 0 -1 0) 2500"}},
    {"FixedViewDurationsBeyondTheMillisecondRangeSaturate",
     [](CNPC_Controller& c) {
       // Durations a tour file may write: past the int range of milliseconds
       // either way, and not a number.
       c.AddAction(new CAMERA_TARGET_VALUE(D3DXVECTOR4(1, 2, 3, 1), D3DXVECTOR4(0, 0, -1, 0), -3e6f));
       // The fixed camera sets eye and target first; with a negative duration it ends in the same
       // update and logs EndFixedView.
       c.AddAction(new CAMERA_FIXED_CAMERA(D3DXVECTOR4(1, 2, 3, 1), D3DXVECTOR4(0, 0, -1, 0), -1e30f));
       // 3e6 s is 3e9 ms, above the int range, so it is logged as 2147483647; -3e6 s and -1e30 s
       // are logged as -2147483648.
       c.AddAction(new CAMERA_TARGET_VALUE(D3DXVECTOR4(1, 2, 3, 1), D3DXVECTOR4(0, 0, -1, 0), 3e6f));
       // Not a number is logged as 0 ms.
       c.AddAction(new CAMERA_TARGET_VALUE(D3DXVECTOR4(1, 2, 3, 1), D3DXVECTOR4(0, 0, -1, 0), std::nanf("")));
     },
     {0.1f, 0.1f},
     {"-- 0", "camera StartFixedView (1 2 3 1) (0 0 -1 0) -2147483648", "camera SetEyeTarget (1 2 3 1) (1 2 2 1)",
      "camera StartFixedView (1 2 3 1) (0 0 -1 0) -2147483648", "camera EndFixedView 0",
      "camera StartFixedView (1 2 3 1) (0 0 -1 0) 2147483647", "camera StartFixedView (1 2 3 1) (0 0 -1 0) 0",
      "-- 1"}},
    {"FixedCameraHandsTheViewBackWhenItEnds",
     [](CNPC_Controller& c) {
       // The target is the eye plus the direction, (11 20 30); after 0.6 + 0.6 = 1.2 s the 1 s
       // view has ended, so update 1 hands the view back.
       c.AddAction(new CAMERA_FIXED_CAMERA(D3DXVECTOR4(10, 20, 30, 1), D3DXVECTOR4(1, 0, 0, 0), 1));
     },
     {0.6f, 0.6f},
     {"-- 0", "camera SetEyeTarget (10 20 30 1) (11 20 30 1)", "camera StartFixedView (10 20 30 1) (1 0 0 0) 1000",
      "-- 1", "camera EndFixedView 0"}},
};

class ActionListTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionListTest, MakesTheExpectedCalls) {
  EXPECT_EQ(RunCase(GetParam()), GetParam().expected);
}

// Each case's name becomes its test name, so the names must stay distinct and be valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Actions, ActionListTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ActionCase>& info) { return info.param.name; });

// --- single actions: what Advance answers and the time it leaves ---------------------------

TEST(ActionAdvanceTest, TimedActionsKeepTheirTimeAndHandOnTheRest) {
  // One call of Advance: the frame time given, whether the wait answers itself, and the time it
  // leaves in dt.
  struct Step {
    float dt;
    bool stays;
    float left;
  };
  NPC_TIMED_ACTION wait(2);
  BENCHMARK_BREAK_POINT after;
  // Gives Advance a successor to answer once the wait is over.
  wait.next = &after;
  const D3DXVECTOR4 p(0, 0, 0, 1);
  // The first two steps leave dt as it was while the wait holds; the third uses 0.5 s to reach 2 s
  // and leaves 0.25 s.
  for (const Step& s : {Step{0.75f, true, 0.75f}, Step{0.75f, true, 0.75f}, Step{0.75f, false, 0.25f}}) {
    float dt = s.dt;
    EXPECT_EQ(wait.Advance(p, p, &dt) == &wait, s.stays);
    EXPECT_FLOAT_EQ(dt, s.left);
  }
  wait.Reset();
  float dt = 1.0f;
  EXPECT_EQ(wait.Advance(p, p, &dt), &wait);  // Reset starts the wait over
  wait.next = nullptr;
}

TEST(ActionAdvanceTest, NearTriggerCountsHeightToo) {
  NPC_NEAR_TRIGGER_EVENT near(400);
  BENCHMARK_BREAK_POINT after;
  near.next = &after;
  float dt = 0.1f;
  // 399 straight up is inside 400, so the trigger answers its successor.
  EXPECT_EQ(near.Advance(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 399, 0, 1), &dt), &after);
  // (300, 300, 0) is sqrt(180000), about 424, away: outside 400, though the 300 in x alone would
  // be inside.
  EXPECT_EQ(near.Advance(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(300, 300, 0, 1), &dt), &near);
  near.next = nullptr;
}

TEST(ActionAdvanceTest, ZoomConstructorSpreadsTheAmount) {
  // The rate is the amount over the duration, 100 / 4 = 25; a zero duration keeps the whole
  // amount.
  EXPECT_FLOAT_EQ(CAMERA_ZOOM(100, 4).rate, 25.0f);
  EXPECT_FLOAT_EQ(CAMERA_ZOOM(100, 0).rate, 100.0f);
  // 2 / 4 = 0.5; a duration below zero keeps the whole 2.
  EXPECT_FLOAT_EQ(CAMERA_ROTATION(1, 2, 4).rate2, 0.5f);
  EXPECT_FLOAT_EQ(CAMERA_ROTATION(1, 2, -1).rate2, 2.0f);
}

// --- splines -------------------------------------------------------------------------------

TEST(SplineActionTest, OwnCharacterHandsEachPointToItsLandControllerAndHandsOnTheRest) {
  TourWorldScope world;
  tourtest::FakeCharacter& own = world.game.Add(1);
  const D3DXVECTOR4 points[3] = {D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(100, 0, 0, 1), D3DXVECTOR4(200, 0, 100, 1)};
  const float times[3] = {0, 1, 2};
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  // Only the second builder is set, the one for the own character, so the spline drives character
  // 1's land controller.
  npc.SetBuilders(STourBuilders{nullptr,
                                [&](int, CNPC_Controller& c) {
                                  c.AddAction(new NPC_SPLINE_MOVEMENT(3, times, points));
                                  c.AddAction(new NPC_BEHAVIOUR(4));
                                },
                                nullptr});
  npc.SetupTour(1);
  // After 0.5 s, one point has been handed on.
  npc.UpdateAll(0.5f);
  ASSERT_EQ(own.land.points.size(), 1u);
  npc.UpdateAll(1.0f);
  npc.UpdateAll(0.75f);  // 0.5 s reach the end, 0.25 s go on to the behaviour
  // 0.5 + 1.0 + 0.5 s reach the end at time 2, so all three points have been handed on, the last
  // being (200, 0, 100).
  ASSERT_EQ(own.land.points.size(), 3u);
  EXPECT_NEAR(own.land.points.back().x, 200.0f, 1e-3f);
  EXPECT_NEAR(own.land.points.back().z, 100.0f, 1e-3f);
  EXPECT_EQ(world.log.back(), "c1 Update 0");
  EXPECT_EQ(world.log[world.log.size() - 2], "c1 Behaviour 4");
}

TEST(SplineActionTest, NpcJumpsHalfASecondBehindAfterAHitch) {
  TourWorldScope world;
  world.game.Add(1);
  tourtest::FakeCharacter& walker = world.game.Add(2);
  const D3DXVECTOR4 points[2] = {D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(400, 0, 0, 1)};
  const float times[2] = {0, 4};
  // A second action over the same keys, so the test can evaluate the curve the controller's own
  // copy follows.
  NPC_SPLINE_MOVEMENT probe(2, times, points);
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  npc.SetBuilders(STourBuilders{
      nullptr, nullptr, [&](int, int, CNPC_Controller& c) { c.AddAction(new NPC_SPLINE_MOVEMENT(2, times, points)); }});
  npc.SetupTour(1);
  npc.SetupTour(2);
  world.log.clear();
  // 3 s in one update is a hitch: the walker is put at time 2.5 and turned along the tangent
  // there, then sent to time 3 at the tangent's length over 0.5 s.
  npc.UpdateAll(3.0f);
  D3DXVECTOR4 behind, along, at, tangent;
  probe.curve.FindKey(2.5f)->EvaluateKey(&behind, 2.5f);
  probe.curve.FindKey(2.5f)->EvaluateKeyTangent(&along, 2.5f);
  probe.curve.FindKey(3.0f)->EvaluateKey(&at, 3.0f);
  probe.curve.FindKey(3.0f)->EvaluateKeyTangent(&tangent, 3.0f);
  const Log expected = {
      "c2 SetPosition " + Vec(behind), "c2 SetDirection " + Vec(along),
      "c2 MoveTo " + Vec(at) + " " + Vec(tangent) + " " +
          Num(std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z) / 0.5f) + " 1"};
  EXPECT_EQ(world.log, expected);
  (void)walker;
}

TEST(SplineActionTest, SeaAutoForwardSailsStraightOnFromTheCurrentPose) {
  TourWorldScope world;
  world.game.Add(1);
  tourtest::FakeCharacter& ship = world.game.Add(2, D3DXVECTOR4(1000, 0, 2000, 1));
  ship.direction = D3DXVECTOR4(0, 0, -1, 0);
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  npc.SetBuilders(STourBuilders{nullptr, nullptr,
                                [](int, int, CNPC_Controller& c) { c.AddAction(new NPC_SEA_AUTO_FORWARD(2, 500)); }});
  npc.SetupTour(1);
  npc.SetupTour(2);
  npc.UpdateAll(0.1f);
  ASSERT_GE(ship.path.GetCount(), 1u);
  D3DXVECTOR4 start, end;
  ship.path.FindKey(0)->EvaluateKey(&start, 0);
  ship.path.FindKey(2)->EvaluateKey(&end, 2);
  // The heading is atan2 of direction x over z, here atan2(0, -1); both ends of the path keep it.
  const float heading = std::atan2(0.0f, -1.0f);
  EXPECT_NEAR(start.x, 1000, 1e-2f);
  EXPECT_NEAR(start.y, heading, 1e-4f);
  EXPECT_NEAR(start.z, 2000, 1e-2f);
  // z falls from 2000 to 1000 between times 0 and 2, which is 2 × 500.
  EXPECT_NEAR(end.z, 1000, 1e-2f);
  EXPECT_NEAR(end.y, heading, 1e-4f);
}

// --- the tour's own state ------------------------------------------------------------------

TEST(TourStateActionTest, FlagsOffsetsAndTheNextPart) {
  TourWorldScope world;
  world.game.Add(1);
  world.game.Add(2);
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  npc.SetBuilders(STourBuilders{nullptr, nullptr, [](int, int, CNPC_Controller& c) {
                                  c.AddAction(new SET_OFFSET(D3DXVECTOR4(50, 0, -100, 0)));
                                  // Flag 1 sets facePlayer, flag 2 with 5 gives followState kNear,
                                  // flag 3 sets userControl, and flag 0 requests the next tour.
                                  c.AddAction(new TOGGLE_CONTROLLER_FLAG(1, 1));
                                  c.AddAction(new TOGGLE_CONTROLLER_FLAG(2, 5));
                                  c.AddAction(new TOGGLE_CONTROLLER_FLAG(3, 6));
                                  c.AddAction(new TOGGLE_CONTROLLER_FLAG(0, 1));
                                  c.AddAction(new CAMERA_TOGGLE_FOLLOW_CAM(7));
                                  c.AddAction(new PC_WARP);
                                }});
  npc.SetupTour(1);
  npc.SetupTour(2);
  npc.UpdateAll(0.1f);
  CNPC_Controller* controller = npc.GetController(1);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(Vec(controller->offset), "(50 0 -100 0)");
  EXPECT_EQ(controller->facePlayer, 1);
  EXPECT_EQ(controller->followState, CNPC_Controller::kNear);
  EXPECT_EQ(npc.followCamera, 7);
  EXPECT_EQ(npc.userControl, 6);
  EXPECT_EQ(npc.nextTourRequested, 1);
  // Flag 0 reaches the session as a part-change request as well.
  EXPECT_EQ(GetBenchmarkSession().IsPartChangeRequested(), 1);
}

TEST(TourStateActionTest, FixedRotationAimsAlongTheDirectionEveryTime) {
  TourWorldScope world;
  // A unit vector: 0.36 + 0.2304 + 0.4096 = 1.
  CAMERA_FIXED_ROTATION aim(D3DXVECTOR4(0.6f, -0.48f, 0.64f, 0));
  float dt = 0.1f;
  const D3DXVECTOR4 p(0, 0, 0, 1);
  // Run twice to show that each Execute sets the same angles instead of adding to them.
  for (int i = 0; i < 2; ++i) {
    aim.Execute(p, nullptr, &dt);
    const float yaw = std::atan2(0.6f, 0.64f);
    const float pitch = std::atan2(-0.48f, std::sqrt(0.6f * 0.6f + 0.64f * 0.64f));
    // The camera's x angle is the negated pitch, and its y angle is the yaw atan2(x, z).
    EXPECT_NEAR(world.camera.GetAngles().x, -pitch, 1e-5f);
    EXPECT_NEAR(world.camera.GetAngles().y, yaw, 1e-5f);
  }
  EXPECT_EQ(world.log.back(), "camera Update 0");
}

TEST(TourStateActionTest, ActionsWithoutACameraOrACharacterDoNothing) {
  TourWorldScope world;
  // No camera, and no character is added to the world, so none of these actions has anything to
  // call.
  GetBenchmarkNPC().SetCamera(nullptr);
  const D3DXVECTOR4 p(0, 0, 0, 1);
  float dt = 0.1f;
  CAMERA_FIXED_DISTANCE(5).Execute(p, nullptr, &dt);
  CAMERA_ZOOM(5, 1).Advance(p, p, &dt);
  NPC_WAYPOINTS(p, 1).Execute(p, nullptr, &dt);
  NPC_SEA_AUTO_FORWARD(1, 1).Execute(p, nullptr, &dt);
  EXPECT_TRUE(world.log.empty());
}

}  // namespace
