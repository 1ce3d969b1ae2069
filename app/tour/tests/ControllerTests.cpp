// The controllers: running lists with break points and loops, following and
// facing the player, the tour's limits, the camera reference, the final wave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/tour/TourService.h"
#include "app/tour/tests/TourTestSupport.h"
#include "core/Random.h"

using tourtest::FakeCharacter;
using tourtest::Log;
using tourtest::StartPartScope;
using tourtest::TourWorldScope;
using tourtest::Vec;

namespace {

// Counts the behaviours a list sets, as a probe of which actions ran.
int CountOf(const Log& log, const std::string& line) {
  // Counts log entries equal to `line` exactly; a prefix does not match.
  int n = 0;
  for (const std::string& entry : log) n += entry == line;
  return n;
}

// The break point ends the first update at once. It moves current to the wait, zeroes the wait's
// stale elapsed time and executes nothing. The second update adds 0.6 of the 1 second, so nothing
// runs. The third passes 1.2, finishes the wait, runs the behaviour and reaches the open list's
// end, so current becomes null.
TEST(RunActionsTest, BreakPointEndsTheUpdateAndTheNextActionStartsFresh) {
  TourWorldScope world;
  FakeCharacter& c = world.game.Add(2);
  CNPC_Controller controller(2);
  controller.AddAction(new BENCHMARK_BREAK_POINT);
  auto* wait = new NPC_TIMED_ACTION(1);
  controller.AddAction(wait);
  controller.AddAction(new NPC_BEHAVIOUR(9));
  const D3DXVECTOR4 p(0, 0, 0, 1);
  wait->elapsed = 0.9f;  // stale time from an earlier round is cleared
  controller.RunActions(&c, p, p, 0.6f);
  EXPECT_EQ(controller.current, wait);
  EXPECT_EQ(wait->elapsed, 0.0f);
  EXPECT_EQ(controller.executed, 0);
  controller.RunActions(&c, p, p, 0.6f);
  EXPECT_TRUE(world.log.empty());
  controller.RunActions(&c, p, p, 0.6f);
  EXPECT_EQ(world.log, (Log{"c2 Behaviour 9", "c2 Update 0"}));
  EXPECT_EQ(controller.current, nullptr);
}

// A break point in a closed loop stops each pass around it. Four updates therefore give one
// emotion 1 and then three rounds of emotion 2 and emotion 1: seven lines.
TEST(RunActionsTest, BreakPointInsideALoopStopsEveryRound) {
  TourWorldScope world;
  FakeCharacter& c = world.game.Add(2);
  CNPC_Controller controller(2);
  controller.AddAction(new NPC_EMOTION(1));
  controller.AddAction(new BENCHMARK_BREAK_POINT);
  controller.AddAction(new NPC_EMOTION(2));
  controller.LoopActions();
  const D3DXVECTOR4 p(0, 0, 0, 1);
  for (int i = 0; i < 4; ++i) controller.RunActions(&c, p, p, 0.1f);
  // Round 1: emotion 1 then the break; round 2: emotion 2, emotion 1, break.
  EXPECT_EQ(world.log, (Log{"c2 Emotion 1", "c2 Emotion 2", "c2 Emotion 1", "c2 Emotion 2", "c2 Emotion 1",
                            "c2 Emotion 2", "c2 Emotion 1"}));
}

// A loop made only of actions that finish at once must not spin forever within one update. The
// bounds allow at most one extra emotion 1 after going around once.
TEST(RunActionsTest, ALoopOfImmediateActionsRunsOnceAroundPerUpdate) {
  TourWorldScope world;
  FakeCharacter& c = world.game.Add(2);
  CNPC_Controller controller(2);
  controller.AddAction(new NPC_EMOTION(1));
  controller.AddAction(new NPC_EMOTION(2));
  controller.LoopActions();
  const D3DXVECTOR4 p(0, 0, 0, 1);
  controller.RunActions(&c, p, p, 0.1f);
  EXPECT_LE(CountOf(world.log, "c2 Emotion 1"), 2);
  EXPECT_GE(CountOf(world.log, "c2 Emotion 2"), 1);
}

// AddAction refuses null and answers 0. An action added after LoopActions is linked in so that the
// new tail points back to the head. ClearActions empties the list and opens the loop again. The
// first action added afterwards becomes current.
TEST(RunActionsTest, AddActionOnAClosedLoopKeepsItClosedAndClearOpensIt) {
  CNPC_Controller controller(2);
  EXPECT_EQ(controller.AddAction(nullptr), 0);
  controller.AddAction(new NPC_EMOTION(1));
  controller.LoopActions();
  controller.AddAction(new NPC_EMOTION(2));
  EXPECT_EQ(controller.first->next->next, controller.first);
  controller.ClearActions();
  EXPECT_EQ(controller.first, nullptr);
  EXPECT_EQ(controller.loopClosed, 0);
  controller.AddAction(new NPC_EMOTION(3));
  EXPECT_EQ(controller.current, controller.first);
}

// --- following and facing ------------------------------------------------------------------

struct FollowStep {
  float npcX;  // the NPC's x; the player stands at the origin
  int state;
  float radius;
  bool moves;
};

// Stopping widens the radius by 30, from 400 to 430; starting to follow narrows it back to 400. An
// NPC between 400 and 430 therefore keeps whichever state it was already in.
TEST(FollowTest, RadiusHasAHysteresisOfThirtyUnits) {
  TourWorldScope world;
  world.game.Add(1);
  FakeCharacter& c = world.game.Add(2);
  CNPC_Controller controller(2);
  controller.followState = CNPC_Controller::kNear;
  controller.followRadius = 430;  // as after stopping within 400
  const FollowStep steps[] = {
      {420, CNPC_Controller::kNear, 430, false},      // within 430: stays
      {431, CNPC_Controller::kFollowing, 400, true},  // beyond 430: follows with 400
      {401, CNPC_Controller::kFollowing, 400, true},  // still beyond 400
      {399, CNPC_Controller::kNear, 430, false},      // within 400: stops, 430 again
  };
  for (const FollowStep& s : steps) {
    c.position = D3DXVECTOR4(s.npcX, 0, 0, 1);
    world.log.clear();
    // Update answers 1 while the controller's character exists.
    EXPECT_EQ(controller.Update(0.1f), 1);
    EXPECT_EQ(controller.followState, s.state) << s.npcX;
    EXPECT_FLOAT_EQ(controller.followRadius, s.radius) << s.npcX;
    EXPECT_EQ(!world.log.empty(), s.moves) << s.npcX;
  }
}

// The NPC is 1000 units out with a follow radius of 400, so the goal is 400 units from the player.
// The NPC is placed 300 units beyond the goal, at x 700, turned toward the player and sent to the
// goal.
TEST(FollowTest, FarBehindJumpsTo300UnitsBehindTheGoal) {
  TourWorldScope world;
  world.game.Add(1);
  FakeCharacter& c = world.game.Add(2, D3DXVECTOR4(1000, 0, 0, 1));
  CNPC_Controller controller(2);
  controller.followState = CNPC_Controller::kFollowing;
  controller.followRadius = 400;
  controller.Update(0.1f);
  EXPECT_EQ(world.log, (Log{"c2 SetPosition (700 0 0 1)", "c2 SetDirection (-1 0 0 0)",
                            "c2 MoveTo (400 0 0 1) (-1 0 0 0) 600 1"}));
  (void)c;
}

// The target is the player's position plus the offset, z 100. The NPC at z 150 is then 50 units
// away, inside the radius of 100, so it stops, and the radius widens by 30 to 130.
TEST(FollowTest, ApproachBecomesNearInsideTheRadiusAndTheOffsetMovesTheTarget) {
  TourWorldScope world;
  world.game.Add(1);
  world.game.Add(2, D3DXVECTOR4(0, 0, 150, 1));
  CNPC_Controller controller(2);
  controller.followState = CNPC_Controller::kApproach;
  controller.followRadius = 100;
  controller.SetOffset(D3DXVECTOR4(0, 0, 100, 0));
  controller.Update(0.1f);
  EXPECT_EQ(controller.followState, CNPC_Controller::kNear);
  EXPECT_FLOAT_EQ(controller.followRadius, 130.0f);
}

// An NPC at z 100 faces the player at the origin along (0 0 -1). Once a spline walk is running, no
// Face call may appear in the log.
TEST(FollowTest, FacingTurnsTowardThePlayerExceptWhileWalking) {
  TourWorldScope world;
  world.game.Add(1);
  world.game.Add(2, D3DXVECTOR4(0, 0, 100, 1));
  CNPC_Controller controller(2);
  controller.facePlayer = 1;
  controller.Update(0.1f);
  EXPECT_EQ(world.log, (Log{"c2 Face (0 0 100 1) (0 0 -1 0)"}));
  world.log.clear();
  const D3DXVECTOR4 points[2] = {D3DXVECTOR4(0, 0, 100, 1), D3DXVECTOR4(0, 0, 500, 1)};
  const float times[2] = {0, 10};
  controller.AddAction(new NPC_SPLINE_MOVEMENT(2, times, points));  // stays on the walk: no facing
  controller.Update(0.1f);
  ASSERT_FALSE(world.log.empty());
  for (const std::string& line : world.log) EXPECT_EQ(line.rfind("c2 Face", 0), std::string::npos) << line;
}

// No character with id 5 exists, so Update does nothing and answers 0.
TEST(FollowTest, MissingCharacterAnswersZero) {
  TourWorldScope world;
  CNPC_Controller controller(5);
  EXPECT_EQ(controller.Update(0.1f), 0);
}

// --- the tour singleton --------------------------------------------------------------------

TEST(BenchmarkNpcTest, OnlyTheFirstControllersOfTheToursLimitAreMade) {
  TourWorldScope world;
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  std::vector<int> numbers;
  npc.SetBuilders(STourBuilders{nullptr, nullptr, [&](int, int n, CNPC_Controller&) { numbers.push_back(n); }});
  npc.Reset();
  npc.SetupTour(1);
  for (int i = 1; i <= 86; ++i) npc.SetupTour(0x01000000 + 100 + i);
  EXPECT_EQ(npc.controllerCount, 45);
  ASSERT_EQ(numbers.size(), 44u);
  EXPECT_EQ(numbers.front(), 1);
  EXPECT_EQ(numbers.back(), 44);
  EXPECT_EQ(npc.GetControllerCharacterId(0), 1);
  EXPECT_EQ(npc.GetControllerCharacterId(44), 0x01000000 + 144);
  EXPECT_EQ(npc.GetControllerCharacterId(45), 0);
  EXPECT_EQ(npc.GetControllerCharacterId(-1), 0);
}

// NextCameraTour does nothing until nextTourRequested is set. On a request it moves to tour 1,
// takes that tour's limit of 76, drops the controllers and builds tour 1's camera list. The camera
// list does not run until SetupTour registers the own character (id 1) again.
TEST(BenchmarkNpcTest, NextCameraTourWaitsForARequestAndCameraWaitsForTheOwnCharacter) {
  TourWorldScope world;
  world.game.Add(1);
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  std::vector<int> cameraTours;
  npc.SetBuilders(STourBuilders{[&](int tour, CCameraController& c) {
                                  cameraTours.push_back(tour);
                                  c.AddAction(new CAMERA_FIXED_DISTANCE(100));
                                },
                                nullptr, nullptr});
  npc.Reset();
  npc.SetupTour(1);
  for (int i = 0; i < 3; ++i) npc.NextCameraTour();
  EXPECT_EQ(npc.tourIndex, 0);
  EXPECT_EQ(npc.controllerCount, 1);
  npc.nextTourRequested = 1;
  npc.NextCameraTour();
  EXPECT_EQ(npc.tourIndex, 1);
  EXPECT_EQ(npc.controllerLimit, 76);
  EXPECT_EQ(npc.controllerCount, 0);
  EXPECT_EQ(cameraTours, (std::vector<int>{0, 1}));
  world.log.clear();
  npc.UpdateAll(0.1f);
  EXPECT_TRUE(world.log.empty());  // camera idle until the own character appears
  npc.SetupTour(1);
  npc.UpdateAll(0.1f);
  EXPECT_EQ(world.log, (Log{"camera SetDistance 100", "camera Update 0"}));
}

// The tour's reset starts the controllers and the camera at the part the
// session starts at (QSB_TOUR_START_PART): a voyage started directly runs
// the voyage's lists on its ships, not the town walk's (whose follow
// actions drew a ship onto the player's).
TEST(BenchmarkNpcTest, TheTourResetStartsTheControllersAtTheSessionsStartPart) {
  TourWorldScope world;
  // StartPartScope sets the start part the session reads; a null value leaves it unset, and the
  // session then starts at part 0.
  StartPartScope startPart;
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  std::vector<int> cameraTours, npcTours;
  npc.SetBuilders(STourBuilders{[&](int tour, CCameraController&) { cameraTours.push_back(tour); }, nullptr,
                                [&](int tour, int, CNPC_Controller&) { npcTours.push_back(tour); }});
  const struct {
    const char* value;
    int part;
  } cases[] = {{"1", 1}, {"2", 2}, {"0", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    startPart.Set(c.value);
    cameraTours.clear();
    npcTours.clear();
    GetTourService().ResetTour();
    EXPECT_EQ(GetBenchmarkSession().GetCurrentPart(), c.part);
    EXPECT_EQ(npc.tourIndex, c.part);
    EXPECT_EQ(npc.controllerLimit, CBenchmarkNPC::kControllerLimit[c.part]);
    EXPECT_EQ(cameraTours, (std::vector<int>{c.part}));
    // The first NPC set up after the reset is built with the start part's tour.
    npc.SetupTour(0x01000000 + 101);
    EXPECT_EQ(npcTours, (std::vector<int>{c.part}));
  }
  // Puts back the start part and resets the shared session so that later tests start at part 0.
  startPart.Restore();
  GetBenchmarkSession().Reset();
}

// Character 2 is never added, but UpdateAll must still reach character 3's controller. That
// controller holds number 2, so it logs emotion 2.
TEST(BenchmarkNpcTest, AMissingCharacterDoesNotStopTheControllersAfterIt) {
  TourWorldScope world;
  world.game.Add(1);
  world.game.Add(3);
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  npc.SetBuilders(
      STourBuilders{nullptr, nullptr, [](int, int n, CNPC_Controller& c) { c.AddAction(new NPC_EMOTION(n)); }});
  npc.SetupTour(1);
  npc.SetupTour(2);  // never in the field
  npc.SetupTour(3);
  npc.UpdateAll(0.1f);
  EXPECT_EQ(world.log, (Log{"c3 Emotion 2"}));
}

// EnableBalloons sets parameter flag 128 to 1 in the game.
TEST(BenchmarkNpcTest, EnableBalloonsSetsTheParameterFlag) {
  TourWorldScope world;
  GetBenchmarkNPC().EnableBalloons();
  EXPECT_EQ(world.log, (Log{"SetParameterFlag 128 1"}));
}

// --- the camera reference ------------------------------------------------------------------

class CameraReferenceTest : public ::testing::Test {
 protected:
  CameraReferenceTest() {
    world.game.Add(1, D3DXVECTOR4(0, 0, 0, 1));
    FakeCharacter& ship = world.game.Add(7, D3DXVECTOR4(100, 10, 200, 1));
    ship.height = 40;
    npc.SetupTour(1);
    npc.SetupTour(7);
  }
  TourWorldScope world;
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  int id = 1;
  D3DXVECTOR4 pos{5, 5, 5, 1};
};

// With no camera reference set, the call answers 0 and leaves both outputs as they were.
TEST_F(CameraReferenceTest, NoneLeavesTheOutputs) {
  EXPECT_EQ(npc.GetCameraReference(&id, &pos), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Vec(pos), "(5 5 5 1)");
}

// The first argument is a controller index: 1 picks the ship, id 7, and its position. Index 0
// gives the own character's id but leaves the position to the caller.
TEST_F(CameraReferenceTest, ChangeReferenceTracksTheCharacter) {
  CAMERA_CHANGE_REFERENCE_ID reference(1, 0);
  npc.cameraReference = &reference;
  EXPECT_EQ(npc.GetCameraReference(&id, &pos), 0);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(Vec(pos), "(100 10 200 1)");
  CAMERA_CHANGE_REFERENCE_ID own(0, 0);
  npc.cameraReference = &own;
  pos = D3DXVECTOR4(5, 5, 5, 1);
  EXPECT_EQ(npc.GetCameraReference(&id, &pos), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Vec(pos), "(5 5 5 1)");  // the own character's position stays the caller's
  npc.cameraReference = nullptr;
}

// The start point is the ship with its height added, (100, 50, 200); the end is (300, 0, 400).
// Halfway through 2 seconds gives (200, 25, 300), and the answer 1 marks an interpolation still
// under way.
TEST_F(CameraReferenceTest, InterpolationFromACharacterToAPointAtHalfTimeGivesTheMidpointWithHeights) {
  CAMERA_INTERPOLATE_REF_ID move(1, D3DXVECTOR4(300, 0, 400, 1), 2);
  move.elapsed = 1;
  npc.cameraReference = &move;
  EXPECT_EQ(npc.GetCameraReference(&id, &pos), 1);
  EXPECT_EQ(id, 7);
  // From (100, 10 + 40, 200) to (300, 0, 400).
  EXPECT_EQ(Vec(pos), "(200 25 300 1)");
  npc.cameraReference = nullptr;
}

// With zero duration the reference is at its end at once: the ship's position without its height,
// and the answer is 0. A second index of -2 ends at the camera target. The elapsed 8 of 4 seconds
// is clamped to the end, (0 0 -50 1).
TEST_F(CameraReferenceTest, InterpolationBetweenCharactersAndTowardTheCameraTarget) {
  CAMERA_INTERPOLATE_REF_ID between(0, 1, 0);  // no duration: at the end at once
  npc.cameraReference = &between;
  EXPECT_EQ(npc.GetCameraReference(&id, &pos), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Vec(pos), "(100 10 200 1)");  // heights only count with a fixed end
  world.camera.SetEyeTarget(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, -50, 1));
  CAMERA_INTERPOLATE_REF_ID toTarget(0, -2, 4);
  toTarget.elapsed = 8;  // clamped to the end
  npc.cameraReference = &toTarget;
  EXPECT_EQ(npc.GetCameraReference(&id, &pos), 1);
  EXPECT_EQ(Vec(pos), "(0 0 -50 1)");
  npc.cameraReference = nullptr;
}

// Index 9 names no controller, and erasing character 7 leaves index 1 without a character; each of
// these leaves both outputs untouched.
TEST_F(CameraReferenceTest, MissingCharactersOrIndicesLeaveTheOutputs) {
  CAMERA_CHANGE_REFERENCE_ID outside(9, 0);
  CAMERA_INTERPOLATE_REF_ID fromOutside(9, D3DXVECTOR4(1, 1, 1, 1), 1);
  world.game.characters.erase(7);
  CAMERA_INTERPOLATE_REF_ID gone(1, 0, 1);
  for (CScriptedActions* reference : std::initializer_list<CScriptedActions*>{&outside, &fromOutside, &gone}) {
    npc.cameraReference = reference;
    EXPECT_EQ(npc.GetCameraReference(&id, &pos), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(Vec(pos), "(5 5 5 1)");
  }
  npc.cameraReference = nullptr;
}

// --- the final wave ------------------------------------------------------------------------

TEST(FinalWaveTest, HeadsTurnToTheCameraAndNpcsWaveAgainAndAgain) {
  TourWorldScope world;
  world.game.Add(1, D3DXVECTOR4(0, 0, 0, 1));
  world.game.Add(2, D3DXVECTOR4(0, 0, 100, 1));
  world.camera.SetEyeTarget(D3DXVECTOR4(0, 100, 0, 1), D3DXVECTOR4(0, 0, 0, 1));
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  npc.SetBuilders(STourBuilders{nullptr, nullptr, [](int, int, CNPC_Controller& c) {
                                  // The camera reference is set from inside this list, so deleting
                                  // the list must also clear the reference.
                                  c.AddAction(new CAMERA_CHANGE_REFERENCE_ID(1, 10));
                                  c.AddAction(new NPC_TIMED_ACTION(100));
                                  c.SetFollowState(CNPC_Controller::kNear);
                                }});
  npc.SetupTour(1);
  npc.SetupTour(2);
  npc.UpdateAll(0.1f);
  ASSERT_NE(npc.cameraReference, nullptr);
  world.log.clear();
  ResetRandomMT();
  const float pause = 3.5f + 3.0f * RandomFloat();
  ResetRandomMT();
  npc.FinalWave();
  // The reference lay in the deleted list: dropped, never left dangling.
  EXPECT_EQ(npc.cameraReference, nullptr);
  const float s = std::sqrt(0.5f);
  // Heads turn toward the eye at (0 100 0): straight up for the player, and along (0 s -s) for the
  // NPC 100 units away. The NPC is also turned horizontally toward the camera on its own spot.
  EXPECT_EQ(world.log, (Log{"c1 LookAtPosition (0 1 0 0)", "c2 LookAtPosition " + Vec(D3DXVECTOR4(0, s, -s, 0)),
                            "c2 MoveTo (0 0 100 1) (0 0 -1 0) 0 1"}));
  CNPC_Controller* controller = npc.GetController(1);
  EXPECT_EQ(controller->followState, CNPC_Controller::kOff);
  EXPECT_EQ(controller->loopClosed, 1);
  ASSERT_EQ(controller->first->GetType(), kActionTimed);
  EXPECT_FLOAT_EQ(static_cast<NPC_TIMED_ACTION*>(controller->first)->duration, pause);
  world.log.clear();
  // Just past the pause, exactly one wave (emotion 17) is logged.
  npc.UpdateAll(pause + 0.01f);
  EXPECT_EQ(CountOf(world.log, "c2 Emotion 17"), 1);
}

// The final-wave action runs from inside NPC 2's own list, which it replaces. Emotion 99 never
// runs, nothing counts as executed, and current is already the new list's timed pause.
TEST(FinalWaveTest, AFinalWaveInAnNpcsOwnListReplacesItSafely) {
  TourWorldScope world;
  world.game.Add(1);
  world.game.Add(2, D3DXVECTOR4(0, 0, 100, 1));
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  npc.SetBuilders(STourBuilders{nullptr, nullptr, [](int, int, CNPC_Controller& c) {
                                  c.AddAction(new ACTION_FINAL_WAVE_ACTION);
                                  c.AddAction(new NPC_EMOTION(99));
                                }});
  npc.SetupTour(1);
  npc.SetupTour(2);
  npc.UpdateAll(0.1f);
  EXPECT_EQ(CountOf(world.log, "c2 Emotion 99"), 0);
  CNPC_Controller* controller = npc.GetController(1);
  EXPECT_EQ(controller->executed, 0);
  EXPECT_EQ(controller->current->GetType(), kActionTimed);
}

}  // namespace
