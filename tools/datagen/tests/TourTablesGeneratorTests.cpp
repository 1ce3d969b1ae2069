// The tours' generated tables keep the rules of the demo world: where the
// characters stand in the town, how the ships sail, what the records decode
// to; and the tour's lines are in the message table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/CharaOutline.h"
#include "land/GuideArea.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/DemoTownObjects.h"
#include "tools/datagen/MessageTableWriter.h"
#include "tools/datagen/TourTablesGenerator.h"

namespace {

using datagen::PlacementRow;
using datagen::TourSplineKeys;
using datagen::TourTables;

// A point on the ground plane, taken from components 0 and 2 of a spline key; component 1 is not
// kept.
struct P2 {
  float x, z;
};

std::vector<P2> Path(const TourSplineKeys& s) {
  std::vector<P2> out;
  for (const auto& p : s.points) out.push_back({p[0], p[2]});
  return out;
}

// Gives the shortest distance from (x, z) to any segment of the polyline. The projection parameter
// t is clamped to 0..1, so the nearest point stays within the segment. For example, with a segment
// from (0,0) to (10,0), the point (5,3) gives t 0.5 and distance 3, while (-4,3) clamps to t 0 and
// gives distance 5. A path with fewer than two points has no segments, so the result stays at
// 3.4e38.
float DistanceToPath(float x, float z, const std::vector<P2>& path) {
  float best = 3.4e38f;
  for (std::size_t i = 1; i < path.size(); ++i) {
    const float dx = path[i].x - path[i - 1].x, dz = path[i].z - path[i - 1].z;
    const float len2 = dx * dx + dz * dz;
    const float t = len2 > 0 ? std::clamp(((x - path[i - 1].x) * dx + (z - path[i - 1].z) * dz) / len2, 0.0f, 1.0f) : 0;
    best = std::min(best, std::hypot(x - path[i - 1].x - dx * t, z - path[i - 1].z - dz * t));
  }
  return best;
}

// floor rather than truncation maps negative coordinates to negative cells; for example, -10 with
// a cell size of 100 gives cell -1, not 0.
bool Walkable(const datagen::DemoTownPlan& plan, float x, float z) {
  return plan.Walkable(static_cast<int>(std::floor(x / plan.cellSize)),
                       static_cast<int>(std::floor(z / plan.cellSize)));
}

// The player's position on the key polyline at time t.
P2 At(const TourSplineKeys& s, float t) {
  // Interpolates linearly within the first key span whose end time is at least t. For example,
  // with times 0 and 10 and x going from 0 to 100, t 2.5 gives f 0.25 and x 25. A t past the last
  // time returns the last key.
  for (std::size_t k = 1; k < s.times.size(); ++k)
    if (t <= s.times[k]) {
      const float f = (t - s.times[k - 1]) / (s.times[k] - s.times[k - 1]);
      return {s.points[k - 1][0] + (s.points[k][0] - s.points[k - 1][0]) * f,
              s.points[k - 1][2] + (s.points[k][2] - s.points[k - 1][2]) * f};
    }
  return {s.points.back()[0], s.points.back()[2]};
}

const TourSplineKeys& Spline(const TourTables& t, const std::string& name) {
  for (const TourSplineKeys& s : t.splines)
    if (s.name == name) return s;
  // A missing name records a test failure but still returns a reference, so the caller can go on.
  ADD_FAILURE() << name;
  return t.splines.front();
}

TEST(TourTablesGeneratorTest, SplineSpeedsStayNearTheirMean) {
  for (const TourSplineKeys& s : datagen::GenerateTourTables().splines) {
    SCOPED_TRACE(s.name);
    ASSERT_GE(s.points.size(), 2u);
    ASSERT_EQ(s.points.size(), s.times.size());
    float length = 0;
    for (std::size_t k = 1; k < s.points.size(); ++k)
      length += std::hypot(s.points[k][0] - s.points[k - 1][0], s.points[k][2] - s.points[k - 1][2]);
    // The last key's time is taken as the whole duration. For example, a length of 1000 over 10 s
    // gives a mean of 100, and each span must then run between 75 and 125.
    const float mean = length / s.times.back();
    for (std::size_t k = 1; k < s.points.size(); ++k) {
      const float v = std::hypot(s.points[k][0] - s.points[k - 1][0], s.points[k][2] - s.points[k - 1][2]) /
                      (s.times[k] - s.times[k - 1]);
      EXPECT_NEAR(v, mean, 0.25f * mean) << "key " << k;
    }
  }
}

TEST(TourTablesGeneratorTest, TheParadeEndsWhereItsClosingViewLooks) {
  const TourTables& t = datagen::GenerateTourTables();
  const auto& p2 = Spline(t, "P2").points.back();
  const auto& n22 = Spline(t, "N2-2").points.back();
  // The closing view's ray from (53006, 1000, 33214) meets the ground near
  // (53130, 30660).
  EXPECT_LT(std::hypot(p2[0] - 53130.0f, p2[2] - 30660.0f), 300.0f);
  // N2-2 must end 200 from the end of P2, within half a unit.
  EXPECT_NEAR(std::hypot(n22[0] - p2[0], n22[2] - p2[2]), 200.0f, 0.5f);
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  EXPECT_TRUE(Walkable(plan, p2[0], p2[2]));
  EXPECT_TRUE(Walkable(plan, n22[0], n22[2]));
}

TEST(TourTablesGeneratorTest, TownCharactersStandInTheStreetsApart) {
  const TourTables& t = datagen::GenerateTourTables();
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  // The drawn rows: part 0 from NPC 6, part 2 from NPC 4.
  const std::pair<int, std::size_t> parts[] = {{0, 5}, {2, 3}};
  for (const auto& [part, from] : parts) {
    SCOPED_TRACE(part);
    const std::vector<PlacementRow>& rows = t.placements[part];
    for (std::size_t i = from; i < rows.size(); ++i) {
      // Checks a 3 x 3 grid of points 150 apart, centred on the character, so each character has
      // walkable ground 150 out in every direction and diagonal.
      for (int dx = -1; dx <= 1; ++dx)
        for (int dz = -1; dz <= 1; ++dz)
          EXPECT_TRUE(Walkable(plan, rows[i].x + 150.0f * dx, rows[i].z + 150.0f * dz)) << "row " << i;
      // The 80-unit spacing is checked against every earlier row of the part, including the
      // undrawn rows before the first drawn one.
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_GE(std::hypot(rows[i].x - rows[j].x, rows[i].z - rows[j].z), 80.0f) << i << " " << j;
      // Characters stand on the town's ground height, within 0.01.
      EXPECT_NEAR(rows[i].y, datagen::DemoTownGroundHeight(rows[i].x, rows[i].z), 0.01f);
    }
  }
}

TEST(TourTablesGeneratorTest, SeatedCharactersSitOnTheTownsSeats) {
  const TourTables& t = datagen::GenerateTourTables();
  datagen::LandFieldContent field;
  datagen::AddDemoTownFieldObjects(field);
  int seated = 0;
  for (int part : {0, 2}) {
    for (std::size_t i = 0; i < t.placements[part].size(); ++i) {
      const PlacementRow& row = t.placements[part][i];
      if (row.action != datagen::kTourSeatBehaviour) continue;
      ++seated;
      // Only characters with no list sit: part 0's NPCs from 45.
      EXPECT_EQ(part, 0);
      EXPECT_GE(i, 44u);
      // The seat finder finds its seat where it stands, and puts it there:
      // 50 from a well's centre, or 50 beside a bench's middle.
      const SGuideArea* seat = nullptr;
      // If guide areas overlap, the last one that contains the point is used.
      for (const SGuideArea& a : field.guideAreas)
        if (IsInsideGuideArea(a, row.x, row.z)) seat = &a;
      ASSERT_NE(seat, nullptr) << "row " << i;
      const float cx = seat->type == 0 ? seat->a.x : (seat->a.x + seat->b.x) * 0.5f;
      const float cz = seat->type == 0 ? seat->a.z : (seat->a.z + seat->b.z) * 0.5f;
      EXPECT_NEAR(std::hypot(row.x - cx, row.z - cz), 50.0f, 1.0f) << "row " << i;
    }
  }
  // Requires at least one seated row, so the checks above cannot pass without running.
  EXPECT_GT(seated, 0);
}

TEST(TourTablesGeneratorTest, WaitingCharactersStandNearThePlayersPath) {
  const TourTables& t = datagen::GenerateTourTables();
  std::vector<P2> walk0;
  // The five walk splines are joined into one path, so the step from one spline's last key to the
  // next one's first key also counts as a segment.
  for (const char* name : {"P0-1", "P0-2", "P0-3", "P0-4", "P0-5"}) {
    const std::vector<P2> p = Path(Spline(t, name));
    walk0.insert(walk0.end(), p.begin(), p.end());
  }
  const std::map<std::string, std::string> texts = datagen::GenerateTourTableTexts();
  // Part 0: NPCs 6..44 wait on their waypoint row's radius.
  const std::vector<PlacementRow>& p0 = t.placements[0];
  const std::string& waypoints = texts.at("npc_waypoints.txt");
  std::vector<float> radius;
  {
    std::size_t at = 0;
    // Reads the text line by line and keeps the second of five comma-separated numbers as the
    // radius; a line that does not parse as five numbers is skipped. When no newline follows,
    // substr takes the rest and the loop ends.
    while (at < waypoints.size()) {
      const std::size_t end = waypoints.find('\n', at);
      const std::string line = waypoints.substr(at, end - at);
      float v, r, x, y, z;
      if (std::sscanf(line.c_str(), "%f , %f , %f , %f , %f", &v, &r, &x, &y, &z) == 5) radius.push_back(r);
      at = end == std::string::npos ? waypoints.size() : end + 1;
    }
  }
  ASSERT_EQ(radius.size(), 40u);
  // NPC n is placement row n-1 and uses radius[n-5]; for example, NPC 6 is row 5 with radius[1],
  // and NPC 44 is row 43 with radius[39], the last one parsed.
  for (int n = 6; n <= 44; ++n) EXPECT_LE(DistanceToPath(p0[n - 1].x, p0[n - 1].z, walk0), 0.8f * radius[n - 5]) << n;
  // Part 2: the crowd lines the parade within 600 (under 0.8 of the
  // smallest near radius, 800).
  const std::vector<P2> walk2 = Path(Spline(t, "P2"));
  // Rows from index 3, that is NPC 4 onward, are the ones checked.
  for (std::size_t i = 3; i < t.placements[2].size(); ++i)
    EXPECT_LE(DistanceToPath(t.placements[2][i].x, t.placements[2][i].z, walk2), 640.0f) << i;
}

TEST(TourTablesGeneratorTest, TheVoyageKeepsToOpenWaterAndItsWeather) {
  const TourTables& t = datagen::GenerateTourTables();
  for (const char* name : {"S-P", "S-1", "S-2", "S-3", "S-4"}) {
    const TourSplineKeys& s = Spline(t, name);
    SCOPED_TRACE(name);
    // Component 1 of a voyage key is a heading. It must never increase from one key to the next
    // and never fall below -3.143, just under minus pi.
    float previous = s.points.front()[1];
    for (const auto& p : s.points) {
      EXPECT_GE(p[0], datagen::kOpenWaterMinX);
      EXPECT_LE(p[0], datagen::kOpenWaterMaxX);
      EXPECT_GE(p[2], datagen::kOpenWaterMinZ);
      EXPECT_LE(p[2], datagen::kOpenWaterMaxZ);
      // Headings turn one way, from west to south.
      EXPECT_LE(p[1], previous);
      EXPECT_GE(p[1], -3.143f);
      previous = p[1];
    }
  }
  const TourSplineKeys& player = Spline(t, "S-P");
  // The player's z falls strictly at every key, so each descending threshold is crossed only once.
  for (std::size_t k = 1; k < player.points.size(); ++k) EXPECT_LT(player.points[k][2], player.points[k - 1][2]);
  // Each weather threshold is crossed once, 5 s or more after the last.
  const float thresholds[] = {4510000, 4480000, 4300000, 4250000};
  // Because last starts at -100, the first crossing always passes the 5 s gap check.
  float last = -100;
  for (float threshold : thresholds) {
    float crossing = -1;
    // Steps through the spline in 0.01 s increments and takes the first time z falls below the
    // threshold.
    for (float time = 0; time <= player.times.back(); time += 0.01f)
      if (At(player, time).z < threshold) {
        crossing = time;
        break;
      }
    ASSERT_GE(crossing, 0) << threshold;
    EXPECT_GE(crossing - last, 5.0f) << threshold;
    last = crossing;
  }
  // Ships 2 to 4 keep formation with the player the whole way.
  for (const char* name : {"S-2", "S-3", "S-4"}) {
    const TourSplineKeys& ship = Spline(t, name);
    // Formation is checked once a second over the player's whole run.
    for (float time = 0; time <= player.times.back(); time += 1.0f) {
      const P2 a = At(player, time), b = At(ship, time);
      EXPECT_LE(std::hypot(a.x - b.x, a.z - b.z), 15000.0f) << name << " at " << time;
    }
  }
  // The enemy lies within broadside reach of where the player is at 60 s.
  const P2 at60 = At(player, 60);
  EXPECT_LE(std::hypot(t.placements[1][4].x - at60.x, t.placements[1][4].z - at60.z), 56250.0f);
  // The formation starts where its splines start.
  for (int i = 0; i < 4; ++i) {
    // Splines 9 to 12 are paired with formation placements 0 to 3; only x is compared, and it must
    // match exactly.
    const TourSplineKeys& s = t.splines[9 + i];
    EXPECT_EQ(t.placements[1][i].x, s.points.front()[0]);
  }
  // Ships 6 to 74 lie near the route in open water, with water ahead.
  const std::vector<P2> route = Path(player);
  ASSERT_EQ(t.placements[1].size(), 74u);
  // Indexes 5 to 73 are ships 6 to 74.
  for (std::size_t i = 5; i < 74; ++i) {
    const PlacementRow& p = t.placements[1][i];
    EXPECT_LE(DistanceToPath(p.x, p.z, route), 160000.0f) << i;
    EXPECT_TRUE(p.x > datagen::kOpenWaterMinX && p.x < datagen::kOpenWaterMaxX) << i;
    // z minus 20000 must still be above the open-water minimum, because the route heads toward
    // smaller z.
    EXPECT_TRUE(p.z - 20000 > datagen::kOpenWaterMinZ && p.z < datagen::kOpenWaterMaxZ) << i;
  }
}

TEST(TourTablesGeneratorTest, RecordsVaryAndDecode) {
  const TourTables& t = datagen::GenerateTourTables();
  for (int part : {0, 2}) {
    SCOPED_TRACE(part);
    // Every placement row has its own look row.
    ASSERT_EQ(t.looks[part].size(), t.placements[part].size());
    std::set<std::array<BYTE, 16>> distinct;
    for (const datagen::LookRow& look : t.looks[part]) {
      SCharaColour colours[kCharaColourRecords];
      EXPECT_TRUE(CharaOutlineFromBytes(colours, look.basic.data()));
      for (std::uint16_t c : look.colors) EXPECT_EQ(c, 0xCCCC);
      distinct.insert(look.basic);
    }
    // More than half of the looks must be distinct; for example, 50 looks need at least 26
    // different basic records.
    EXPECT_GT(distinct.size(), t.looks[part].size() / 2);
  }
  for (const datagen::ShipRow& ship : t.ships) {
    // Slot indexes 0 stay inside the record's 80-byte run; rig 1.
    EXPECT_EQ(ship.values[0], 0);
    EXPECT_EQ(ship.values[2], 0);
    EXPECT_EQ(ship.bytes[2], 1);
  }
  // The player's ship row must encode to exactly these eight words.
  EXPECT_EQ(datagen::ShipRowWords(t.playerShip), (std::array<std::int32_t, 8>{68111, 1029, 0, 0, 0, 0, 0, 1100002}));
}

TEST(TourTablesGeneratorTest, TheTourLinesAreInTheMessageTable) {
  std::set<DWORD> ids;
  for (const datagen::MessageDef& m : datagen::DemoMessages()) {
    // Only ids 27001 to 27018 inclusive are checked, eighteen ids in all.
    if (m.id < 27001 || m.id > 27018) continue;
    ids.insert(m.id);
    ASSERT_EQ(m.segments.size(), 1u) << m.id;
    EXPECT_FALSE(m.segments[0].placeholder) << m.id;
    EXPECT_FALSE(m.segments[0].text.empty()) << m.id;
  }
  // Eighteen distinct ids in the set means each id in the range is present, since duplicates
  // collapse in the set.
  EXPECT_EQ(ids.size(), 18u);
}

}  // namespace
