// The compiled-in tours: each list's length, action types and timed
// durations, the sea field of view's distances, and the compiled-in record
// tables with the text files generated beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/RenderSettings.h"
#include "app/tour/BenchmarkSession.h"
#include "app/tour/CompiledTours.h"
#include "app/tour/TourScript.h"
#include "app/tour/TourTables.h"
#include "tools/datagen/DataTableWriter.h"
#include "tools/datagen/ShipTableWriter.h"
#include "tools/datagen/TourTablesGenerator.h"

namespace {

// Chooses which builder Build calls: the own character's, a numbered NPC's or the camera's.
enum class Who { kOwn, kNpc, kCamera };

// Summary of one built list, taken from its actions and the controller flags after building.
struct ListShape {
  std::vector<int> types;
  float timed = 0;  // sum of the positive durations of timed actions
  // Copy of the controller's loopClosed: 1 when the list's tail links back to its head.
  int loops = 0;
  int facePlayer = 0;
  float radius = 0;
};

// Builds one compiled list into a fresh controller and summarises it. An NPC controller with id 2
// and a camera controller are both made, and `c` binds to whichever `who` names, so
// CCameraController must derive from CNPC_Controller. Any other tour number falls through the
// builders and yields an empty shape.
ListShape Build(int tour, Who who, int number = 0) {
  ListShape shape;
  CNPC_Controller npc(2);
  CCameraController camera;
  CNPC_Controller& c = who == Who::kCamera ? camera : npc;
  if (who == Who::kOwn) BuildOwnTour(tour, c);
  if (who == Who::kNpc) BuildNpcTour(tour, number, c);
  if (who == Who::kCamera) BuildCameraTour(tour, camera);
  CScriptedActions* a = c.first;
  // Walks at most GetActionCount actions as well as stopping on null, because a closed loop's last
  // action points back to the first and would otherwise be walked forever.
  for (int i = 0; i < c.GetActionCount() && a; ++i, a = a->next) {
    shape.types.push_back(a->GetType());
    // Only timed actions with a positive duration count: timed actions of 3, 0 and 5 seconds sum
    // to 8.
    if (auto* timed = dynamic_cast<NPC_TIMED_ACTION*>(a); timed && timed->duration > 0) shape.timed += timed->duration;
  }
  shape.loops = c.loopClosed;
  shape.facePlayer = c.facePlayer;
  shape.radius = c.followRadius;
  return shape;
}

// One expected list: the label for SCOPED_TRACE, the builder inputs, then the expected action
// count, timed sum and loop flag.
struct ListCase {
  const char* what;
  int tour;
  Who who;
  int number;
  std::size_t length;
  float timed;
  int loops;
};

// Empty lists mark the edges: tour 0 NPC 45 lies past the 44 NPCs tour 0 builds, tour 2 number 4
// has no list, number 209 lies past the 208 part 2 rows, and tour 3 is unknown.
TEST(CompiledTourTest, ListsHaveTheirLengthsAndTimedDurations) {
  const ListCase cases[] = {
      {"own 0", 0, Who::kOwn, 0, 40, 92.2f, 0},        {"own 1", 1, Who::kOwn, 0, 21, 179, 0},
      {"own 2", 2, Who::kOwn, 0, 11, 74, 0},           {"camera 0", 0, Who::kCamera, 0, 44, 89, 0},
      {"camera 1", 1, Who::kCamera, 0, 26, 156, 0},    {"camera 2", 2, Who::kCamera, 0, 34, 60, 0},
      {"tour 0 npc 1", 0, Who::kNpc, 1, 20, 78.2f, 0}, {"tour 0 npc 2", 0, Who::kNpc, 2, 16, 81.6f, 0},
      {"tour 0 npc 3", 0, Who::kNpc, 3, 13, 84.5f, 0}, {"tour 0 npc 4", 0, Who::kNpc, 4, 16, 88.7f, 0},
      {"tour 0 npc 5", 0, Who::kNpc, 5, 4, 0, 0},      {"tour 0 npc 44", 0, Who::kNpc, 44, 4, 0, 0},
      {"tour 0 npc 45", 0, Who::kNpc, 45, 0, 0, 0},    {"tour 1 npc 1", 1, Who::kNpc, 1, 6, 30, 0},
      {"tour 1 npc 3", 1, Who::kNpc, 3, 5, 27.5f, 0},  {"tour 1 enemy", 1, Who::kNpc, 5, 39, 81.8f, 0},
      {"tour 1 npc 6", 1, Who::kNpc, 6, 4, 1, 0},      {"tour 1 npc 74", 1, Who::kNpc, 74, 4, 1, 0},
      {"tour 2 npc 1", 2, Who::kNpc, 1, 5, 0, 0},      {"tour 2 npc 2", 2, Who::kNpc, 2, 4, 64, 0},
      {"tour 2 npc 3", 2, Who::kNpc, 3, 10, 28.5f, 0}, {"tour 2 npc 4 (no list)", 2, Who::kNpc, 4, 0, 0, 0},
      {"tour 2 type 5", 2, Who::kNpc, 5, 8, 23, 1},    {"tour 2 type 6", 2, Who::kNpc, 6, 10, 28, 1},
      {"tour 2 type 12", 2, Who::kNpc, 7, 3, 0, 0},    {"tour 2 type 10", 2, Who::kNpc, 8, 2, 0, 0},
      {"tour 2 type 13", 2, Who::kNpc, 9, 9, 8.5f, 0}, {"tour 2 type 14", 2, Who::kNpc, 24, 7, 6.5f, 0},
      {"tour 2 type 1", 2, Who::kNpc, 36, 4, 5, 0},    {"tour 2 type 2", 2, Who::kNpc, 37, 4, 8, 0},
      {"tour 2 type 3", 2, Who::kNpc, 38, 7, 9, 0},    {"tour 2 type 0", 2, Who::kNpc, 41, 6, 25, 1},
      {"tour 2 type 7", 2, Who::kNpc, 48, 10, 33, 1},  {"tour 2 type 8", 2, Who::kNpc, 49, 12, 30, 1},
      {"tour 2 type 16", 2, Who::kNpc, 52, 12, 6, 0},  {"tour 2 type 11", 2, Who::kNpc, 180, 3, 0, 0},
      {"tour 2 type 15", 2, Who::kNpc, 184, 6, 6, 0},  {"tour 2 type 17", 2, Who::kNpc, 185, 11, 5, 0},
      {"tour 2 type 18", 2, Who::kNpc, 186, 5, 4, 0},  {"tour 2 past the table", 2, Who::kNpc, 209, 0, 0, 0},
      {"unknown tour", 3, Who::kOwn, 0, 0, 0, 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ListShape shape = Build(c.tour, c.who, c.number);
    EXPECT_EQ(shape.types.size(), c.length);
    // A tolerance, not equality, because sums of fractional durations such as 92.2 pick up float
    // rounding.
    EXPECT_NEAR(shape.timed, c.timed, 1e-3f);
    EXPECT_EQ(shape.loops, c.loops);
  }
}

// Compares whole type sequences, so inserting, dropping or reordering any action in these lists
// fails here.
TEST(CompiledTourTest, OwnListsRunTheirActionsInOrder) {
  const std::vector<int> own0 = {34, 1,  11, 3,  11, 5,  11, 14, 6,  5,  11, 11, 3,  14, 11, 14, 6,  5, 11, 11,
                                 3,  14, 11, 14, 6,  11, 3,  5,  14, 11, 14, 6,  11, 14, 6,  33, 11, 5, 11, 12};
  const std::vector<int> own1 = {34, 34, 7, 16, 11, 11, 16, 11, 11, 11, 11, 11, 5, 11, 5, 11, 11, 11, 5, 11, 12};
  const std::vector<int> own2 = {34, 34, 6, 29, 27, 33, 11, 3, 5, 11, 12};
  EXPECT_EQ(Build(0, Who::kOwn).types, own0);
  EXPECT_EQ(Build(1, Who::kOwn).types, own1);
  EXPECT_EQ(Build(2, Who::kOwn).types, own2);
  // The walkers: wait for the player, walk to the row's point, look back.
  EXPECT_EQ(Build(0, Who::kNpc, 17).types, (std::vector<int>{34, 10, 0, 14}));
  // The voyage's ships beyond the enemy wait, then sail on.
  EXPECT_EQ(Build(1, Who::kNpc, 40).types, (std::vector<int>{34, 34, 10, 8}));
}

// The builders also set follow radius and facing on the controller; these checks read them back
// after Build.
TEST(CompiledTourTest, SettingsMadeWhileBuilding) {
  EXPECT_EQ(Build(0, Who::kNpc, 1).radius, 150.0f);
  EXPECT_EQ(Build(0, Who::kNpc, 3).radius, 350.0f);
  EXPECT_EQ(Build(2, Who::kNpc, 3).radius, 430.0f);
  EXPECT_EQ(Build(2, Who::kNpc, 8).facePlayer, 1);    // type 10: face preset
  EXPECT_EQ(Build(2, Who::kNpc, 186).facePlayer, 1);  // type 18
  EXPECT_EQ(Build(2, Who::kNpc, 5).facePlayer, 0);
}

// Tour 0 walkers take speed, trigger radius and target from their waypoint row. The list is wait,
// near trigger, waypoint walk, look back, so the second and third actions are read directly.
TEST(CompiledTourTest, WalkersTakeTheirWaypointRows) {
  struct Row {
    int n;
    float speed, radius, x, z;
  } rows[] = {{5, 180, 6000, 31401, 36472},
              {25, 500, 3300, 25363, 27985},
              {40, 200, 9000, 13431, 28780},
              {44, 250, 6000, 14812, 34037}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    CNPC_Controller c(2);
    BuildNpcTour(0, r.n, c);
    auto* near = dynamic_cast<NPC_NEAR_TRIGGER_EVENT*>(c.first->next);
    auto* walk = dynamic_cast<NPC_WAYPOINTS*>(c.first->next->next);
    ASSERT_TRUE(near && walk);
    // The trigger stores the squared radius: row 5's 6000 becomes 36,000,000.
    EXPECT_EQ(near->radiusSquared, r.radius * r.radius);
    EXPECT_EQ(walk->speed, r.speed);
    EXPECT_EQ(walk->target.x, r.x);
    EXPECT_EQ(walk->target.z, r.z);
    // The target is a point, so w is 1.
    EXPECT_EQ(walk->target.w, 1.0f);
  }
}

// Voyage ships sail at a speed that depends on their number; the sail action is the fourth one,
// after two waits and a trigger.
TEST(CompiledTourTest, VoyageSpeedsByNumber) {
  const std::pair<int, float> speeds[] = {{6, 1444.333f},  {8, 1444.333f},  {10, 4333}, {38, 1969.545f},
                                          {39, 2280.526f}, {41, 2888.667f}, {69, 4333}, {70, 2166.5f}};
  for (const auto& [n, v] : speeds) {
    SCOPED_TRACE(n);
    CNPC_Controller c(2);
    BuildNpcTour(1, n, c);
    auto* sail = dynamic_cast<NPC_SEA_AUTO_FORWARD*>(c.first->next->next->next);
    ASSERT_TRUE(sail);
    EXPECT_EQ(sail->speed, v);
    EXPECT_EQ(sail->duration, 1.0f);
  }
}

// The distance of the n-th CAMERA_FIXED_DISTANCE of a list.
std::vector<float> Distances(CNPC_Controller& c) {
  // Bounded by the action count for the same reason as Build: a closed loop never reaches null.
  std::vector<float> out;
  CScriptedActions* a = c.first;
  for (int i = 0; i < c.GetActionCount() && a; ++i, a = a->next)
    if (auto* d = dynamic_cast<CAMERA_FIXED_DISTANCE*>(a)) out.push_back(d->distance);
  return out;
}

// Both the enemy ship's list and the voyage camera's list read the sea field of view when they are
// built. Each case checks the index chosen and that the three CAMERA_FIXED_DISTANCE actions take
// that column.
TEST(CompiledTourTest, SeaFieldOfViewChoosesTheVoyageDistances) {
  struct Case {
    int seaFov;
    int index;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};
  // The effective settings are global, so the old value is saved and put back after the loop; the
  // loop uses only EXPECT checks, so it always reaches the restore.
  SRenderSettings& effective = GetRenderSettings().GetEffective();
  const int saved = effective.seaFov;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seaFov);
    EXPECT_EQ(SeaFovIndex(c.seaFov), c.index);
    effective.seaFov = c.seaFov;
    CNPC_Controller enemy(2);
    BuildNpcTour(1, 5, enemy);
    EXPECT_EQ(Distances(enemy), (std::vector<float>{kEnemyFirstDistance[c.index], kEnemySecondDistance[c.index],
                                                    kEnemyThirdDistance[c.index]}));
    CCameraController camera;
    BuildCameraTour(1, camera);
    EXPECT_EQ(Distances(camera),
              (std::vector<float>{kVoyageCameraDistance[0][c.index], kVoyageCameraDistance[1][c.index],
                                  kVoyageCameraDistance[2][c.index]}));
  }
  effective.seaFov = saved;
  // Index 1, the default, gives the distances the lists are written with.
  EXPECT_EQ(kEnemyFirstDistance[1], 15000.0f);
  EXPECT_EQ(kVoyageCameraDistance[0][1], 21000.0f);
}

// --- the tables -----------------------------------------------------------------------------

TEST(TourTablesTest, SplinesKeepTheirKeysAndJoin) {
  // Each tour spline: key count, last key time and the exact first point.
  struct Case {
    ETourSpline s;
    int count;
    float lastTime;
    D3DXVECTOR4 first;
  } cases[] = {
      {kSplineP0_1, 9, 13.1f, {33880, 0, 27720, 1}},
      {kSplineP0_5, 9, 14, {13000, 0, 33040, 1}},
      {kSplineN0_4, 8, 13.9f, {12730, 0, 33050, 1}},
      {kSplineP2, 15, 64, {32645, 0, 18605, 1}},
      {kSplineN2_2, 15, 64, {32245, 0, 18605, 1}},
      {kSplineSP, 10, 177, {4289600, -1.571f, 4921900, 1}},
      {kSplineS1, 5, 200, {4293506, -1.571f, 4926454.5f, 1}},
      {kSplineS4, 10, 178, {4298723.5f, -1.571f, 4914105, 1}},
  };
  for (const Case& c : cases) {
    const STourSpline& s = kTourSplines[c.s];
    SCOPED_TRACE(s.name);
    ASSERT_EQ(s.count, c.count);
    // Key times start at 0 and rise strictly; a repeated time fails the check at 216.
    EXPECT_EQ(s.times[0], 0.0f);
    EXPECT_EQ(s.times[s.count - 1], c.lastTime);
    for (int i = 1; i < s.count; ++i) EXPECT_GT(s.times[i], s.times[i - 1]);
    // memcmp compares all four floats bit for bit, so the y of -1.571 must be stored as that float
    // literal.
    EXPECT_EQ(std::memcmp(&s.points[0], &c.first, sizeof c.first), 0);
    for (int i = 0; i < s.count; ++i) EXPECT_EQ(s.points[i].w, 1.0f);
  }
  // Relies on the spline enum running contiguously from kSplineP0_1 to kSplineP0_5: each spline
  // must end within 0.1 units, in x and z, of where the next one starts.
  for (int i = kSplineP0_1; i < kSplineP0_5; ++i) {
    const STourSpline& a = kTourSplines[i];
    const STourSpline& b = kTourSplines[i + 1];
    EXPECT_NEAR(a.points[a.count - 1].x, b.points[0].x, 0.1f);
    EXPECT_NEAR(a.points[a.count - 1].z, b.points[0].z, 0.1f);
  }
  // The closing view of part 2 frames the end of the parade.
  const STourSpline& p2 = kTourSplines[kSplineP2];
  // The last key of part 2's spline must lie within 300 units of (53130, 30660).
  EXPECT_LT(std::hypot(p2.points[14].x - 53130.0f, p2.points[14].z - 30660.0f), 300.0f);
}

// Record counts per part, a few rows compared exactly, and the player's own look and ship records.
TEST(TourTablesTest, TellingRowsAndThePlayersRecords) {
  const SBenchmarkTables& t = BuiltinTourTables();
  EXPECT_EQ(t.parts[0].placementCount, 86);
  EXPECT_EQ(t.parts[0].lookCount, 86);
  EXPECT_EQ(t.parts[1].placementCount, 74);
  EXPECT_EQ(t.parts[1].shipCount, 74);
  EXPECT_EQ(t.parts[2].placementCount, 208);
  EXPECT_EQ(t.parts[2].lookCount, 208);
  // Exact float comparison, so the tables must hold these values exactly as written.
  auto same = [](const SNpcPlacement& p, float x, float y, float z, int d, int a) {
    return p.x == x && p.y == y && p.z == z && p.direction == d && p.action == a;
  };
  EXPECT_TRUE(same(kPart0Placements[0], 30380, 0, 31040, -78, 24));
  EXPECT_TRUE(same(kPart0Placements[3], 12730, 0, 33050, -43, 24));
  EXPECT_TRUE(same(kPart0Placements[4], 28865.73f, 395.56f, 31035.32f, -12, 0));
  EXPECT_TRUE(same(kPart1Placements[0], 4293506, 0, 4926454.5f, 47, 0) ||
              same(kPart1Placements[0], 4293506, 0, 4926454, 47, 0));
  EXPECT_TRUE(same(kPart2Placements[2], 32045, 497, 18605, 0, 0));
  EXPECT_EQ(kPlayerLook.partIds[0], 0x89Au);
  EXPECT_EQ(kPlayerLook.partIds[2], 0x30E0Au);
  // The player's ship is compared as raw words, all eight at once.
  const std::int32_t ship[8] = {68111, 1029, 0, 0, 0, 0, 0, 1100002};
  EXPECT_EQ(std::memcmp(kPlayerShip.words, ship, sizeof ship), 0);
  // Checks the first 86 look records of parts 0 and 2: every colour word must be 0xCCCC.
  for (const SCharaLookRecord* looks : {kPart0Looks, kPart2Looks})
    for (int i = 0; i < 86; ++i)
      for (std::uint16_t colour : looks[i].colors) EXPECT_EQ(colour, 0xCCCC);
  // Ship slot indexes stay inside the record's byte run.
  for (const SShipLookRecord& s : kPart1Ships) {
    EXPECT_EQ(s.words[2], 0);
    EXPECT_EQ(s.words[4], 0);
  }
  // The part 2 type table maps an NPC number to a list type. It agrees with the list cases above:
  // number 4 maps to -1 and builds no list, and number 7 maps to type 12.
  EXPECT_EQ(kPart2NpcTypes[4], -1);
  EXPECT_EQ(kPart2NpcTypes[7], 12);
  EXPECT_EQ(kPart2NpcTypes[75], 7);
  EXPECT_EQ(kPart2NpcTypes[88], 8);
  EXPECT_EQ(kPart2NpcTypes[89], 7);
  EXPECT_EQ(kPart2NpcTypes[179], 5);
  EXPECT_EQ(kPart2NpcTypes[208], 18);
}

// InstallCompiledTours hands the compiled tables to the shared session; after Reset, the session's
// first placement and look are the head rows of part 0.
TEST(TourTablesTest, InstallationHandsTheTablesToTheSession) {
  InstallCompiledTours();
  CBenchmarkSession& session = GetBenchmarkSession();
  session.Reset();
  EXPECT_EQ(session.GetPlayerShip(), &kPlayerShip);
  EXPECT_EQ(session.NextNpcPlacement(), &kPart0Placements[0]);
  EXPECT_EQ(session.NextNpcLook(), &kPart0Looks[0]);
  // Clears the session's tables and the tour's builders so that later tests start without the
  // compiled tours.
  session.SetTables(nullptr);
  GetBenchmarkNPC().SetBuilders(STourBuilders{});
}

// --- the generated files --------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  // Read in binary so that line endings survive the exact comparison; a file that cannot be opened
  // gives an empty string, which then fails the comparison.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The committed data source and every text table must match the generator byte for byte; the
// failure message gives the command that regenerates them.
TEST(TourTablesTest, CommittedFilesAreTheGeneratorsOutput) {
  EXPECT_EQ(ReadFile(std::string(QSB_SOURCE_DIR) + "/app/tour/TourTableData.cpp"), datagen::GenerateTourTablesSource())
      << "run qsb-tourgen app/tour/TourTableData.cpp app/tour/tables";
  for (const auto& [name, text] : datagen::GenerateTourTableTexts())
    EXPECT_EQ(ReadFile(std::string(QSB_SOURCE_DIR) + "/app/tour/tables/" + name), text) << name;
}

// Parses each committed text table back and requires the result to equal the compiled-in arrays
// byte for byte.
TEST(TourTablesTest, TextFilesReadBackAsTheCompiledInArrays) {
  const std::string dir = std::string(QSB_SOURCE_DIR) + "/app/tour/tables/";
  struct LookCase {
    const char* file;
    const SNpcPlacement* placements;
    const SCharaLookRecord* looks;
    int count;
  } lookCases[] = {{"npc_part0.txt", kPart0Placements, kPart0Looks, kPart0NpcRecords},
                   {"npc_part2.txt", kPart2Placements, kPart2Looks, kPart2NpcRecords}};
  for (const LookCase& c : lookCases) {
    SCOPED_TRACE(c.file);
    std::vector<SNpcPlacement> placements;
    std::vector<SCharaLookRecord> looks;
    ASSERT_TRUE(ParseLookPlacementList(ReadFile(dir + c.file), placements, looks));
    // Counts are asserted before the memcmp calls so that a short parse cannot read past the
    // parsed vectors.
    ASSERT_EQ(placements.size(), static_cast<std::size_t>(c.count));
    ASSERT_EQ(looks.size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(std::memcmp(placements.data(), c.placements, sizeof(SNpcPlacement) * c.count), 0);
    EXPECT_EQ(std::memcmp(looks.data(), c.looks, sizeof(SCharaLookRecord) * c.count), 0);
  }
  std::vector<SNpcPlacement> placements;
  std::vector<SShipLookRecord> ships;
  ASSERT_TRUE(ParseShipPlacementList(ReadFile(dir + "npc_part1.txt"), placements, ships));
  ASSERT_EQ(ships.size(), static_cast<std::size_t>(kPart1NpcRecords));
  EXPECT_EQ(std::memcmp(placements.data(), kPart1Placements, sizeof kPart1Placements), 0);
  EXPECT_EQ(std::memcmp(ships.data(), kPart1Ships, sizeof kPart1Ships), 0);

  // ParseWaypointTable fills state that GetWaypointCount and GetWaypoint then read, so it must run
  // first.
  ASSERT_TRUE(ParseWaypointTable(ReadFile(dir + "npc_waypoints.txt")));
  ASSERT_EQ(GetWaypointCount(), kNpcWaypointRows);
  for (int i = 0; i < kNpcWaypointRows; ++i) {
    float speed = 0, radius = 0;
    D3DXVECTOR4 p;
    ASSERT_TRUE(GetWaypoint(i, &speed, &radius, &p));
    // Row columns are 0 speed, 1 radius, 2 x and 4 z; column 3 is not compared.
    EXPECT_EQ(speed, kNpcWaypoints[i][0]);
    EXPECT_EQ(radius, kNpcWaypoints[i][1]);
    EXPECT_EQ(p.x, kNpcWaypoints[i][2]);
    EXPECT_EQ(p.z, kNpcWaypoints[i][4]);
  }
  ASSERT_TRUE(ParseTypeTable(ReadFile(dir + "npc_types.txt")));
  // Numbers from 4 up are checked against the compiled type table.
  for (int n = 4; n < kPart2NpcTypeCount; ++n) EXPECT_EQ(GetNpcType(n), kPart2NpcTypes[n]) << n;
}

// Every ship the tour shows has its design in the demo data set: the kind in
// the data tables' catalogue and in the ship table with a record, its hull
// colour set, a rig model for its rig index, and its sail colour and emblem
// textures.
TEST(TourTablesTest, ShipLooksHaveTheirDesignsInTheDemoSet) {
  const datagen::ShipTableDef table = datagen::DemoShipTable();
  const datagen::DataTablesDef tables = datagen::DemoDataTables();
  // Maps a value through ranges taken in order: the last range whose first is at or below the
  // value wins. With ranges {first 0, index 0} and {first 10, index 50}, 12 gives 52. A value
  // below every first gives -1. This assumes the ranges rise by first.
  auto index = [](const std::vector<datagen::ShipRangeDef>& ranges, int value) {
    int found = -1;
    for (const auto& range : ranges)
      if (value >= range.first) found = range.index + value - range.first;
    return found;
  };
  // The player's ship and every part 1 ship are checked the same way.
  std::vector<const SShipLookRecord*> ships = {&kPlayerShip};
  for (const SShipLookRecord& s : kPart1Ships) ships.push_back(&s);
  for (const SShipLookRecord* ship : ships) {
    // words[0] packs four bytes, from the lowest: kind, hull colour, rig and sail colour. The
    // player's 68111 gives kind 15, colour 10, rig 1 and sail colour 0.
    const int kind = ship->words[0] & 0xFF, colour = ship->words[0] >> 8 & 0xFF, rig = ship->words[0] >> 16 & 0xFF;
    const int sailColour = ship->words[0] >> 24 & 0xFF;
    const int emblem = ship->words[7];
    bool catalogued = false;
    for (const auto& k : tables.shipKinds) catalogued |= static_cast<int>(k.id) == kind;
    EXPECT_TRUE(catalogued) << kind;
    const int item = index(table.kindRanges, kind);
    ASSERT_GE(item, 0) << kind;
    ASSERT_LT(item, static_cast<int>(table.items.size())) << kind;
    // An item of type 3 is refused for a shown ship.
    EXPECT_NE(table.items[item].type, 3) << kind;
    const int record = index(table.recordRanges, table.items[item].recordKey);
    ASSERT_GE(record, 0) << kind;
    ASSERT_LT(record, static_cast<int>(table.records.size())) << kind;
    ASSERT_LT(rig, 5);
    // For rig 0 to 4, the record word at 17 + rig must have bit 0x8000 clear.
    EXPECT_EQ(table.records[record][17 + rig] & 0x8000, 0) << "rig " << rig;
    // Hull colours count from 1, so the largest valid value equals the number of colours.
    EXPECT_GE(colour, 1);
    EXPECT_LE(colour, static_cast<int>(table.colours.size()));
    EXPECT_LT(sailColour, static_cast<int>(table.sailColourTextures.size()));
    // An emblem of 0 is not checked; any other value is offset by 1100000 into the emblem
    // textures, so the player's 1100002 uses texture 2.
    if (emblem != 0) {
      EXPECT_GE(emblem, 1100000);
      EXPECT_LT(emblem - 1100000, static_cast<int>(table.emblemTextures.size()));
    }
  }
}

}  // namespace
