#include "tools/datagen/TourTablesGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>

#include "core/KeyCurve.h"
#include "core/WorldCoord.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/DemoTownObjects.h"
#include "tools/datagen/ShipModelWriter.h"

namespace datagen {

namespace {

// The generator's own random numbers (xorshift32 from a fixed seed), so that
// no library's generator changes the tables.
class TourRandom {
 public:
  explicit TourRandom(std::uint32_t seed) : m_state(seed ? seed : 1u) {}
  std::uint32_t Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }
  // [0, 1)
  float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }
  float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
  int Int(int count) { return static_cast<int>(Next() % static_cast<std::uint32_t>(count)); }

 private:
  std::uint32_t m_state;
};

constexpr float kWallClearance = 150.0f;
constexpr float kStandingSpacing = 80.0f;

bool WalkableAt(const DemoTownPlan& plan, float x, float z) {
  const int c = static_cast<int>(std::floor(x / plan.cellSize));
  const int r = static_cast<int>(std::floor(z / plan.cellSize));
  return plan.Walkable(c, r);
}

// Walkable here and 150 around (the eight compass points).
bool ClearOfWalls(const DemoTownPlan& plan, float x, float z) {
  if (!WalkableAt(plan, x, z)) return false;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dz = -1; dz <= 1; ++dz)
      if (!WalkableAt(plan, x + dx * kWallClearance, z + dz * kWallClearance)) return false;
  return true;
}

struct Point2 {
  float x, z;
};

float DistanceToPolyline(float x, float z, const std::vector<Point2>& path) {
  float best = 3.4e38f;
  for (std::size_t i = 1; i < path.size(); ++i) {
    const Point2 a = path[i - 1], b = path[i];
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0 ? ((x - a.x) * dx + (z - a.z) * dz) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    best = std::min(best, std::hypot(x - (a.x + dx * t), z - (a.z + dz * t)));
  }
  return best;
}

// A point of the polyline at arc length s (clamped).
Point2 PointAlong(const std::vector<Point2>& path, float s) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    const float len = std::hypot(path[i].x - path[i - 1].x, path[i].z - path[i - 1].z);
    if (s <= len || i + 1 == path.size()) {
      const float f = len > 0 ? std::clamp(s / len, 0.0f, 1.0f) : 0.0f;
      return {path[i - 1].x + (path[i].x - path[i - 1].x) * f, path[i - 1].z + (path[i].z - path[i - 1].z) * f};
    }
    s -= len;
  }
  return path.back();
}

float PolylineLength(const std::vector<Point2>& path) {
  float total = 0;
  for (std::size_t i = 1; i < path.size(); ++i)
    total += std::hypot(path[i].x - path[i - 1].x, path[i].z - path[i - 1].z);
  return total;
}

std::vector<Point2> SplinePath(const TourSplineKeys& s) {
  std::vector<Point2> out;
  for (const auto& p : s.points) out.push_back({p[0], p[2]});
  return out;
}

// Draws a standing point within `reach` of the path: walkable, clear of
// walls and `spacing` from every point already taken.
bool DrawNear(TourRandom& random, const DemoTownPlan& plan, const std::vector<Point2>& path, float reach,
              const std::vector<PlacementRow>& taken, PlacementRow& out) {
  const float length = PolylineLength(path);
  for (int attempt = 0; attempt < 4000; ++attempt) {
    const Point2 on = PointAlong(path, random.Range(0, length));
    const float angle = random.Range(0, 2 * std::numbers::pi_v<float>);
    const float radius = reach * std::sqrt(random.Unit());
    const float x = std::round(on.x + radius * std::sin(angle));
    const float z = std::round(on.z + radius * std::cos(angle));
    if (DistanceToPolyline(x, z, path) > reach || !ClearOfWalls(plan, x, z)) continue;
    bool spaced = true;
    for (const PlacementRow& t : taken)
      if (std::hypot(t.x - x, t.z - z) < kStandingSpacing) spaced = false;
    if (!spaced) continue;
    out.x = x;
    out.z = z;
    out.y = std::round(DemoTownGroundHeight(x, z) * 100.0f) / 100.0f;
    out.direction = random.Int(256) - 128;
    out.action = 0;
    return true;
  }
  return false;
}

// The town's seats where a character can sit clear of the walls: its wells
// (sitting 50 out on the south side, facing away) and its free benches
// (sitting at the middle, 50 out on the side of (-w.z, w.x), facing that
// way), each where the seat finder puts a character standing there. The
// benches against the facades lie too close to the walls for the standing
// clearance.
std::vector<PlacementRow> TownSeats(const DemoTownPlan& plan) {
  LandFieldContent field;
  AddDemoTownFieldObjects(field);
  std::vector<PlacementRow> seats;
  for (const SGuideArea& area : field.guideAreas) {
    float x = 0, z = 0, dx = 0, dz = 0;
    if (area.type == 0) {
      dz = -1;
      x = area.a.x;
      z = area.a.z + 50 * dz;
    } else if (area.type == 1) {
      const float wx = area.b.x - area.a.x, wz = area.b.z - area.a.z;
      const float length = std::hypot(wx, wz);
      if (length < 100) continue;
      dx = -wz / length;
      dz = wx / length;
      x = std::round((area.a.x + area.b.x) * 0.5f + 50 * dx);
      z = std::round((area.a.z + area.b.z) * 0.5f + 50 * dz);
    } else {
      continue;
    }
    if (!ClearOfWalls(plan, x, z)) continue;
    PlacementRow seat;
    seat.x = x;
    seat.z = z;
    seat.y = std::round(DemoTownGroundHeight(x, z) * 100.0f) / 100.0f;
    seat.direction = VecToDirection(D3DXVECTOR4(dx, 0, dz, 0));
    seat.action = kTourSeatBehaviour;
    seats.push_back(seat);
  }
  return seats;
}

// Seats standing characters of part 0 (from the last one down, those with
// no list) at the town's seats near the walk, as far as seats within reach
// and apart from everyone else allow, up to `count`.
void SeatStandingCharacters(const DemoTownPlan& plan, const std::vector<Point2>& walk, float reach, int count,
                            std::vector<PlacementRow>& rows, std::size_t firstStanding) {
  std::size_t next = rows.size();
  for (const PlacementRow& seat : TownSeats(plan)) {
    if (count == 0 || next <= firstStanding) break;
    if (DistanceToPolyline(seat.x, seat.z, walk) > reach) continue;
    const std::size_t row = next - 1;
    bool spaced = true;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (i != row && std::hypot(rows[i].x - seat.x, rows[i].z - seat.z) < kStandingSpacing) spaced = false;
    if (!spaced) continue;
    rows[row] = seat;
    --next;
    --count;
  }
}

// Gives some standing characters of part 0 (from `firstStanding` on, those
// still standing) the town's trades: every seventh in turn a vendor with his
// lantern and a sailor with his sabre.
void GiveTrades(std::vector<PlacementRow>& rows, std::size_t firstStanding) {
  int standing = 0, given = 0;
  for (std::size_t i = firstStanding; i < rows.size(); ++i) {
    if (rows[i].action != 0 || standing++ % 7 != 3) continue;
    rows[i].action = given++ % 2 == 0 ? kCharaVendorKind : kCharaSailorKind;
  }
}

// Part-2 behaviour types of NPCs 4..208 with their near-trigger radius (0:
// none), as the compiled-in tour uses them.
float Part2NearRadius(int type) {
  switch (type) {
    case 1:
    case 2:
    case 16:
    case 17:
      return 3000;
    case 3:
      return 2000;
    case 10:
      return 800;
    case 11:
      return 5000;
    case 12:
      return 4000;
    case 13:
      return 1800;
    case 14:
      return 2700;
    case 15:
      return 2800;
    case 18:
      return 1000;
    default:
      return 0;
  }
}

// The part-0 walkers' waypoint rows (NPCs 5..44): speed, near radius, x, z.
constexpr float kWaypoints[40][4] = {
    {180, 6000, 31401, 36472}, {220, 6000, 25871, 26296}, {250, 6000, 27330, 36020}, {300, 6000, 27921, 25484},
    {170, 6000, 23986, 23452}, {210, 6000, 10710, 26260}, {230, 6000, 17933, 30338}, {220, 6000, 13129, 37253},
    {210, 6000, 5752, 27832},  {200, 4000, 9360, 30692},  {190, 6000, 23443, 31845}, {200, 6000, 24072, 24875},
    {220, 6000, 30477, 31119}, {500, 5000, 21167, 30640}, {200, 6000, 14699, 33281}, {200, 6000, 30247, 31849},
    {300, 6000, 33503, 27278}, {210, 6000, 35667, 34365}, {200, 6000, 33670, 25372}, {180, 6000, 33932, 34318},
    {500, 3300, 25363, 27985}, {200, 6000, 25800, 34910}, {210, 6000, 26606, 27790}, {200, 6000, 23890, 32310},
    {300, 6000, 23367, 31349}, {200, 6000, 13240, 27763}, {260, 6000, 14193, 36497}, {200, 6000, 21327, 31390},
    {500, 6000, 13943, 28112}, {200, 4000, 11122, 37254}, {300, 6000, 32307, 32570}, {200, 6000, 32359, 33236},
    {210, 6000, 32159, 33176}, {200, 6000, 20877, 30560}, {500, 6000, 14003, 36317}, {200, 9000, 13431, 28780},
    {190, 6000, 21420, 31830}, {520, 5500, 21520, 31628}, {260, 6000, 27329, 31396}, {250, 6000, 14812, 34037}};

// The look items the tables draw from: the catalogue's, the player's own and
// the town's wear.
constexpr std::uint32_t LookItem(int i) {
  return kCatalogueLookItems[i].id;
}

LookRow DrawLook(TourRandom& random) {
  LookRow look;
  look.basic[0] = kCatalogueBodyKinds[random.Int(static_cast<int>(std::size(kCatalogueBodyKinds)))];
  for (int i = 1; i <= 3; ++i) look.basic[i] = static_cast<BYTE>(random.Int(16));
  // The face: byte 7 x 1000 + byte 8, which stays in 16 bits.
  look.basic[7] = static_cast<BYTE>(random.Int(kCatalogueFaceGroups));
  look.basic[8] = static_cast<BYTE>(random.Int(kCatalogueFacesPerGroup));
  look.basic[9] = static_cast<BYTE>(random.Int(kCatalogueHairStyles));
  for (int i = 10; i <= 12; ++i) look.basic[i] = static_cast<BYTE>(random.Int(16));
  look.partIds[0] = LookItem(random.Int(3) == 0 ? 0 : 2 + random.Int(2));
  look.partIds[2] = LookItem(random.Int(2) == 0 ? 1 : 4 + random.Int(2));
  look.colors.fill(0xCCCC);
  return look;
}

// The sail spline of a ship from `first` (heading west) to `last` (heading
// south): a quarter turn through the corner (last.x, first.z), keys at the
// arc lengths of their times (even speed), heading unwrapped from the first
// value to the last.
TourSplineKeys SeaSpline(const char* name, const char* arrayName, std::vector<float> times, std::array<float, 4> first,
                         std::array<float, 4> last) {
  TourSplineKeys s;
  s.name = name;
  s.arrayName = arrayName;
  s.times = times;
  const Point2 p0{first[0], first[2]}, p2{last[0], last[2]}, c{last[0], first[2]};
  // Dense samples of the quadratic curve with their arc lengths.
  constexpr int kSamples = 4096;
  std::vector<Point2> samples;
  std::vector<float> length{0};
  for (int i = 0; i <= kSamples; ++i) {
    const float t = static_cast<float>(i) / kSamples;
    const float a = (1 - t) * (1 - t), b = 2 * (1 - t) * t, d = t * t;
    samples.push_back({a * p0.x + b * c.x + d * p2.x, a * p0.z + b * c.z + d * p2.z});
    if (i > 0)
      length.push_back(length.back() + std::hypot(samples[i].x - samples[i - 1].x, samples[i].z - samples[i - 1].z));
  }
  const float total = length.back();
  float previousHeading = first[1];
  for (std::size_t k = 0; k < times.size(); ++k) {
    if (k == 0) {
      s.points.push_back(first);
      continue;
    }
    if (k + 1 == times.size()) {
      s.points.push_back(last);
      break;
    }
    const float target = total * times[k] / times.back();
    std::size_t i = 1;
    while (i < length.size() - 1 && length[i] < target) ++i;
    const float f = (target - length[i - 1]) / std::max(1e-3f, length[i] - length[i - 1]);
    const float x = std::round(samples[i - 1].x + (samples[i].x - samples[i - 1].x) * f);
    const float z = std::round(samples[i - 1].z + (samples[i].z - samples[i - 1].z) * f);
    float heading = std::atan2(samples[i].x - samples[i - 1].x, samples[i].z - samples[i - 1].z);
    while (heading > previousHeading + std::numbers::pi_v<float>) heading -= 2 * std::numbers::pi_v<float>;
    while (heading < previousHeading - std::numbers::pi_v<float>) heading += 2 * std::numbers::pi_v<float>;
    heading = std::clamp(heading, last[1], first[1]);
    heading = std::round(heading * 1000.0f) / 1000.0f;
    previousHeading = heading;
    s.points.push_back({x, heading, z, 1});
  }
  return s;
}

TourSplineKeys LandSpline(const DemoTownPlan& plan, const char* name, const char* arrayName) {
  const TownSpline* town = plan.FindSpline(name);
  TourSplineKeys s;
  s.name = name;
  s.arrayName = arrayName;
  if (!town) return s;
  s.times = town->times;
  // The plan's keys lie on the walk's path (its corners among them); the
  // keys are laid out again along that path so that the walker's speed
  // between keys is the same throughout: each key is the point of the path
  // whose chord from the key before matches the time between them.
  std::vector<Point2> path;
  for (const TownPoint& p : town->points) path.push_back({p.x, p.z});
  // The follower of part 2 ends 200 west of the player's end, as it starts
  // to the player's west.
  if (s.name == "N2-2")
    if (const TownSpline* lead = plan.FindSpline("P2"); lead && !lead->points.empty())
      path.back() = {lead->points.back().x - 200.0f, lead->points.back().z};
  const float total = PolylineLength(path);
  auto layout = [&](float speed, std::vector<float>* arc) {
    float s0 = 0;
    for (std::size_t k = 1; k < s.times.size(); ++k) {
      const Point2 from = PointAlong(path, s0);
      const float want = speed * (s.times[k] - s.times[k - 1]);
      float lo = s0, hi = total;
      const Point2 end = PointAlong(path, hi);
      if (std::hypot(end.x - from.x, end.z - from.z) < want) return total + 1.0f;  // ran out of path
      for (int i = 0; i < 60; ++i) {
        const float mid = 0.5f * (lo + hi);
        const Point2 at = PointAlong(path, mid);
        (std::hypot(at.x - from.x, at.z - from.z) < want ? lo : hi) = mid;
      }
      s0 = hi;
      if (arc) arc->push_back(s0);
    }
    return s0;
  };
  float lo = 0, hi = 2.0f * total / s.times.back();
  for (int i = 0; i < 60; ++i) {
    const float mid = 0.5f * (lo + hi);
    (layout(mid, nullptr) < total ? lo : hi) = mid;
  }
  std::vector<float> arc;
  layout(lo, &arc);
  s.points.push_back({path.front().x, 0, path.front().z, 1});
  for (std::size_t k = 0; k + 1 < arc.size(); ++k) {
    const Point2 at = PointAlong(path, arc[k]);
    s.points.push_back({std::round(at.x * 10.0f) / 10.0f, 0, std::round(at.z * 10.0f) / 10.0f, 1});
  }
  s.points.push_back({path.back().x, 0, path.back().z, 1});
  return s;
}

// The player's position on a spline's key polyline at time t.
Point2 PositionAt(const TourSplineKeys& s, float t) {
  for (std::size_t k = 1; k < s.times.size(); ++k)
    if (t <= s.times[k] || k + 1 == s.times.size()) {
      const float f = std::clamp((t - s.times[k - 1]) / (s.times[k] - s.times[k - 1]), 0.0f, 1.0f);
      return {s.points[k - 1][0] + (s.points[k][0] - s.points[k - 1][0]) * f,
              s.points[k - 1][2] + (s.points[k][2] - s.points[k - 1][2]) * f};
    }
  return {s.points.back()[0], s.points.back()[2]};
}

// The curve a ship sails along its keys, as the sea spline action builds it
// (from rest at the first key, on past the last at the end speed).
void BuildSailCurve(const TourSplineKeys& s, CKeyCurve& curve) {
  std::vector<D3DXVECTOR4> points;
  for (const auto& p : s.points) points.push_back(D3DXVECTOR4(p[0], p[1], p[2], p[3]));
  curve.Build(static_cast<UINT>(points.size()), s.times.data(), points.data(), D3DXVECTOR4(0, 0, 0, 0));
}

D3DXVECTOR4 CurveAt(const CKeyCurve& curve, float t) {
  D3DXVECTOR4 p(0, 0, 0, 0);
  if (const SCurveKey* key = curve.FindKey(t)) key->EvaluateKey(&p, t);
  return p;
}

// The fleet: ships 2 to 4 start in the wedge the voyage's first keys give
// (the player at its point, heading west), take their places in a wedge
// heading south as the player turns (by the first key after the start),
// keep them until 142 s, and then close up into the line that the common
// last key makes of them: each reaches it the later the further astern.
// Places east (x) and astern (z) of the player.
struct FleetPlace {
  const char* name;
  float x, z;
};
constexpr FleetPlace kFleetPlaces[] = {
    {"S-2", -5000.0f, 6500.0f}, {"S-3", 5000.0f, 3500.0f}, {"S-4", 10000.0f, 7000.0f}};
constexpr float kFleetCloseUpTime = 142.0f;

// A fleet ship's keys at the given times from `first` to `last`: the
// player's position at each key time plus the ship's place at that time.
TourSplineKeys FleetSpline(const char* name, const char* arrayName, std::vector<float> times,
                           std::array<float, 4> first, std::array<float, 4> last, const CKeyCurve& lead,
                           const std::array<float, 4>& leadFirst) {
  TourSplineKeys s;
  s.name = name;
  s.arrayName = arrayName;
  s.times = times;
  const FleetPlace* place = nullptr;
  for (const FleetPlace& f : kFleetPlaces)
    if (s.name == f.name) place = &f;
  if (!place) return s;
  const float startX = first[0] - leadFirst[0], startZ = first[2] - leadFirst[2];
  const D3DXVECTOR4 leadAtEnd = CurveAt(lead, times.back());
  const float lineX = last[0] - leadAtEnd.x, lineZ = last[2] - leadAtEnd.z;
  const float formed = times.size() > 1 ? times[1] : 1.0f;
  float previousHeading = first[1];
  for (std::size_t k = 0; k < times.size(); ++k) {
    if (k == 0) {
      s.points.push_back(first);
      continue;
    }
    if (k + 1 == times.size()) {
      s.points.push_back(last);
      break;
    }
    const float t = times[k];
    float x = place->x, z = place->z;
    if (t < formed) {
      const float f = t / formed;
      x = startX + (place->x - startX) * f;
      z = startZ + (place->z - startZ) * f;
    } else if (t > kFleetCloseUpTime) {
      const float f = (t - kFleetCloseUpTime) / (times.back() - kFleetCloseUpTime);
      x = place->x + (lineX - place->x) * f;
      z = place->z + (lineZ - place->z) * f;
    }
    const D3DXVECTOR4 at = CurveAt(lead, t);
    const float heading = std::round(std::clamp(at.y, last[1], previousHeading) * 1000.0f) / 1000.0f;
    previousHeading = heading;
    s.points.push_back({std::round(at.x + x), heading, std::round(at.z + z), 1});
  }
  return s;
}

// The speed the compiled-in voyage gives NPC n (6 to 74) when it sails on.
float SailOnSpeed(int n) {
  if (n == 6 || n == 8 || n == 9 || n == 11) return 1444.333f;
  if (n == 38) return 1969.545f;
  if (n == 39) return 2280.526f;
  if (n == 40 || n == 41) return 2888.667f;
  if (n > 69) return 2166.5f;
  return 4333.0f;
}

// Where a ship that lies at `at` and, from time `start` on, sails on along
// `direction` at `speed` is at time t: the sail-on keys reach speed x 1 s
// after one second from rest and go on at twice that speed.
Point2 SailOnAt(Point2 at, Point2 direction, float start, float speed, float t) {
  const float s = t - start;
  const float d = s <= 0 ? 0.0f : s <= 1 ? speed * s * s : speed * (2 * s - 1);
  return {at.x + direction.x * d, at.z + direction.z * d};
}

// The voyage's times at which the ships' places are compared, and the
// distance the generator keeps between ships (their circles' and a margin
// for the frames at which the characters start).
constexpr float kVoyageLength = 190.0f, kVoyageStep = 0.25f;
constexpr float kSeaSpacing = 8.0f * kDemoShipRadius;

// The part-2 type table (NPCs 0..208; -1 before 4).
std::vector<int> Part2Types() {
  std::vector<int> t(209, -1);
  auto set = [&t](int from, int to, int type) {
    for (int n = from; n <= to; ++n) t[n] = type;
  };
  auto cycle = [&t](int from, int to) {
    const int c[3] = {7, 8, 5};
    for (int n = from; n <= to; ++n) t[n] = c[(n - from) % 3];
  };
  set(4, 4, -1);
  const int early[] = {5, 6, 12, 10, 13, 5, 6, 10, 13, 5, 6};  // 5..15
  for (int i = 0; i < 11; ++i) t[5 + i] = early[i];
  set(16, 20, 13);
  set(21, 22, 12);
  set(23, 23, 13);
  set(24, 33, 14);
  set(34, 34, 5);
  set(35, 35, 6);
  set(36, 36, 1);
  set(37, 37, 2);
  set(38, 38, 3);
  set(39, 40, 12);
  set(41, 42, 0);
  set(43, 43, 1);
  set(44, 44, 2);
  set(45, 47, 13);
  set(48, 48, 7);
  set(49, 49, 8);
  set(50, 50, 5);
  set(51, 51, 12);
  set(52, 61, 16);
  set(62, 62, 7);
  set(63, 63, 8);
  set(64, 65, 5);
  set(66, 66, 6);
  set(67, 67, 7);
  set(68, 68, 8);
  set(69, 70, 5);
  set(71, 71, 6);
  set(72, 72, 7);
  set(73, 73, 8);
  set(74, 74, 5);
  cycle(75, 88);
  cycle(89, 102);
  set(103, 103, 7);
  set(104, 104, 8);
  set(105, 105, 7);
  set(106, 106, 8);
  set(107, 108, 5);
  set(109, 109, 6);
  set(110, 110, 7);
  set(111, 111, 8);
  set(112, 113, 5);
  set(114, 114, 6);
  set(115, 115, 0);
  set(116, 116, 5);
  set(117, 117, 6);
  set(118, 118, 7);
  set(119, 119, 8);
  set(120, 120, 5);
  set(121, 122, 0);
  cycle(123, 179);
  set(180, 183, 11);
  set(184, 184, 15);
  set(185, 185, 17);
  set(186, 208, 18);
  return t;
}

TourTables Draw() {
  TourTables out;
  const DemoTownPlan& plan = DemoTown();
  TourRandom random(0x7012u);
  out.splines.push_back(LandSpline(plan, "P0-1", "P0_1"));
  out.splines.push_back(LandSpline(plan, "P0-2", "P0_2"));
  out.splines.push_back(LandSpline(plan, "P0-3", "P0_3"));
  out.splines.push_back(LandSpline(plan, "P0-4", "P0_4"));
  out.splines.push_back(LandSpline(plan, "P0-5", "P0_5"));
  out.splines.push_back(LandSpline(plan, "N0-4", "N0_4"));
  out.splines.push_back(LandSpline(plan, "P2", "P2"));
  out.splines.push_back(LandSpline(plan, "N2-2", "N2_2"));
  const std::array<float, 4> voyageEnd{4223300, -3.143f, 3938700, 1};
  out.splines.push_back(
      SeaSpline("S-P", "SP", {0, 15, 30, 47, 60, 71, 82, 142, 162, 177}, {4289600, -1.571f, 4921900, 1}, voyageEnd));
  out.splines.push_back(SeaSpline("S-1", "S1", {0, 14.95f, 31, 80, 200}, {4293506, -1.571f, 4926454.5f, 1},
                                  {3895766.75f, -3.143f, 4564252, 1}));
  CKeyCurve lead;
  BuildSailCurve(out.splines[8], lead);
  const std::array<float, 4>& leadFirst = out.splines[8].points.front();
  out.splines.push_back(FleetSpline("S-2", "S2",
                                    {0, 14.99f, 30.01f, 48.03f, 68.01f, 74.05f, 84.5f, 142, 162.5f, 178.6f},
                                    {4297412.5f, -1.571f, 4931008.5f, 1}, voyageEnd, lead, leadFirst));
  out.splines.push_back(FleetSpline("S-3", "S3",
                                    {0, 14.95f, 29.99f, 47.02f, 60.04f, 71.01f, 82.01f, 142, 162.1f, 177.5f},
                                    {4294161.5f, -1.571f, 4918002.5f, 1}, voyageEnd, lead, leadFirst));
  out.splines.push_back(FleetSpline("S-4", "S4", {0, 15.01f, 30.02f, 47.05f, 62.02f, 71.05f, 82.02f, 142, 162.2f, 178},
                                    {4298723.5f, -1.571f, 4914105, 1}, voyageEnd, lead, leadFirst));

  // Part 0: the four companions, the fifth, the walkers, then the standing.
  std::vector<Point2> walk0;
  for (int i = 0; i < 5; ++i) {
    const std::vector<Point2> p = SplinePath(out.splines[i]);
    walk0.insert(walk0.end(), p.begin(), p.end());
  }
  std::vector<PlacementRow>& p0 = out.placements[0];
  p0 = {{30380, 0, 31040, -78, 24},
        {23344, 0, 31230, -83, 24},
        {20489, 0, 28375, -25, 24},
        {12730, 0, 33050, -43, 24},
        {28865.73f, 395.56f, 31035.32f, -12, 0}};
  for (int n = 6; n <= 86; ++n) {
    const float reach = n <= 44 ? 0.8f * kWaypoints[n - 5][1] : 3000.0f;
    PlacementRow row;
    DrawNear(random, plan, walk0, std::min(reach, 3000.0f), p0, row);
    p0.push_back(row);
  }
  // Some of the standing characters (NPCs 45..86, no lists) sit on the
  // town's seats near the walk.
  SeatStandingCharacters(plan, walk0, 3000.0f, 8, p0, 44);
  GiveTrades(p0, 44);
  for (int n = 1; n <= 86; ++n) out.looks[0].push_back(DrawLook(random));

  // Part 2: three companions, then the crowd along the parade.
  const std::vector<Point2> walk2 = SplinePath(out.splines[6]);
  std::vector<PlacementRow>& p2 = out.placements[2];
  p2 = {{32445, 497, 18605, 0, 0}, {32245, 497, 18605, 0, 0}, {32045, 497, 18605, 0, 0}};
  const std::vector<int> types = Part2Types();
  for (int n = 4; n <= 208; ++n) {
    const float r = Part2NearRadius(types[n]);
    const float reach = r > 0 ? std::min(600.0f, 0.8f * r) : 600.0f;
    PlacementRow row;
    DrawNear(random, plan, walk2, reach, p2, row);
    p2.push_back(row);
  }
  for (int n = 1; n <= 208; ++n) out.looks[2].push_back(DrawLook(random));

  // Part 1: the formation, the enemy, then the ships along the route.
  const TourSplineKeys& route = out.splines[8];
  std::vector<PlacementRow>& p1 = out.placements[1];
  for (int i = 0; i < 4; ++i) {
    const auto& first = out.splines[8 + 1 + i].points.front();
    p1.push_back({first[0], 0, first[2], 47, 0});
  }
  // Where each ship of the convoy is through the voyage.
  std::vector<std::vector<Point2>> tracks;
  for (int i = 0; i < 5; ++i) {
    CKeyCurve curve;
    BuildSailCurve(out.splines[8 + i], curve);
    std::vector<Point2> track;
    for (float t = 0; t <= kVoyageLength; t += kVoyageStep) {
      const D3DXVECTOR4 p = CurveAt(curve, t);
      track.push_back({p.x, p.z});
    }
    tracks.push_back(std::move(track));
  }
  // Ships that sail due south (the others than the convoy and the enemy)
  // never meet when their courses lie 4 radii apart or more.
  std::vector<bool> southward(tracks.size(), false);
  auto clearOfTracks = [&](const std::vector<Point2>& track) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const std::vector<Point2>& other = tracks[i];
      if (southward[i] && std::fabs(other[0].x - track[0].x) >= 4.0f * kDemoShipRadius) continue;
      for (std::size_t k = 0; k < track.size(); ++k)
        if (std::hypot(track[k].x - other[k].x, track[k].z - other[k].z) < kSeaSpacing) return false;
    }
    return true;
  };
  auto sailOnTrack = [](Point2 at, Point2 direction, float start, float speed) {
    std::vector<Point2> track;
    for (float t = 0; t <= kVoyageLength; t += kVoyageStep) track.push_back(SailOnAt(at, direction, start, speed, t));
    return track;
  };
  {
    // The enemy waits 40.5 s, then sails north at 1000 (2000 after the
    // first second); it lies 30000 south and 25000 east of where the player
    // is at 60 s, so that it passes the fleet's eastern ships in broadside
    // range about then.
    const Point2 at60 = PositionAt(route, 60.0f);
    const Point2 at{std::round(at60.x + 25000.0f), std::round(at60.z - 30000.0f)};
    p1.push_back({at.x, 0, at.z, 0, 0});
    tracks.push_back(sailOnTrack(at, {0, 1}, 40.5f, 1000.0f));
    southward.push_back(false);
  }
  // The other ships lie beside the route and sail south (direction step 90)
  // once the player comes within 200000, each clear of every ship before it.
  CKeyCurve player;
  BuildSailCurve(route, player);
  const std::vector<Point2> sea = SplinePath(route);
  const float seaLength = PolylineLength(sea);
  for (int n = 6; n <= 74; ++n) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const Point2 on = PointAlong(sea, random.Range(0.05f, 0.95f) * seaLength);
      const float side = random.Unit() < 0.5f ? -1.0f : 1.0f;
      const float x = std::round(on.x + side * random.Range(20000.0f, 150000.0f));
      const float z = std::round(on.z + random.Range(-20000.0f, 20000.0f));
      // Open water around it and 20000 ahead (they sail south).
      if (x < kOpenWaterMinX + 20000 || x > kOpenWaterMaxX - 20000 || z < kOpenWaterMinZ + 40000 ||
          z > kOpenWaterMaxZ - 20000)
        continue;
      if (DistanceToPolyline(x, z, sea) > 160000.0f) continue;
      float start = kVoyageLength;
      for (float t = 0; t <= kVoyageLength; t += kVoyageStep) {
        const D3DXVECTOR4 p = CurveAt(player, t);
        if (std::hypot(p.x - x, p.z - z) < 200000.0f) {
          start = t;
          break;
        }
      }
      std::vector<Point2> track = sailOnTrack({x, z}, {0, -1}, start, SailOnSpeed(n));
      if (!clearOfTracks(track)) continue;
      p1.push_back({x, 0, z, 90, 0});
      tracks.push_back(std::move(track));
      southward.push_back(true);
      break;
    }
  }
  constexpr BYTE kHullColours[] = {10, 3, 6, 12, 1};
  for (int n = 1; n <= 74; ++n) {
    ShipRow ship;
    ship.bytes = {15, kHullColours[random.Int(5)], 1, 0};
    ship.moreBytes = {5, 4};
    ship.values = {0, 0, 0, 0, 0, n <= 4 ? 1100002 : 0};
    out.ships.push_back(ship);
  }

  out.playerLook.basic = {2, 3, 5, 7, 0, 0, 0, 1, 20, 4, 2, 6, 9, 0, 0, 0};
  out.playerLook.partIds = {0x89A, 0, 0x30E0A, 0, 0, 0};
  out.playerLook.colors.fill(0xCCCC);
  out.playerShip.bytes = {15, 10, 1, 0};
  out.playerShip.moreBytes = {5, 4};
  out.playerShip.values = {0, 0, 0, 0, 0, 1100002};
  return out;
}

// A float literal that reads back exactly.
std::string FloatLiteral(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string s = text;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s + "f";
}

std::string PlacementLines(const std::vector<PlacementRow>& rows) {
  std::string out;
  for (const PlacementRow& p : rows)
    out += "    {" + FloatLiteral(p.x) + ", " + FloatLiteral(p.y) + ", " + FloatLiteral(p.z) + ", " +
           std::to_string(p.direction) + ", " + std::to_string(p.action) + "},\n";
  return out;
}

std::string LookLiteral(const LookRow& look) {
  std::string out = "{{";
  for (std::size_t i = 0; i < look.basic.size(); ++i) out += (i ? ", " : "") + std::to_string(look.basic[i]);
  out += "}, {";
  for (std::size_t i = 0; i < look.partIds.size(); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", look.partIds[i]);
    out += (i ? ", " : "") + std::string(text);
  }
  out += "}, {";
  for (std::size_t i = 0; i < look.colors.size(); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", look.colors[i]);
    out += (i ? ", " : "") + std::string(text);
  }
  return out + "}}";
}

std::string ShipLiteral(const ShipRow& ship) {
  const std::array<std::int32_t, 8> w = ShipRowWords(ship);
  std::string out = "{{";
  for (int i = 0; i < 8; ++i) out += (i ? ", " : "") + std::to_string(w[i]);
  return out + "}}";
}

}  // namespace

std::array<std::int32_t, 8> ShipRowWords(const ShipRow& row) {
  std::array<std::int32_t, 8> w{};
  std::uint32_t w0 = 0, w1 = 0;
  for (int b = 0; b < 4; ++b) w0 |= static_cast<std::uint32_t>(row.bytes[b]) << (8 * b);
  for (int b = 0; b < 2; ++b) w1 |= static_cast<std::uint32_t>(row.moreBytes[b]) << (8 * b);
  w[0] = static_cast<std::int32_t>(w0);
  w[1] = static_cast<std::int32_t>(w1);
  for (int i = 0; i < 6; ++i) w[2 + i] = row.values[i];
  return w;
}

const TourTables& GenerateTourTables() {
  static const TourTables tables = Draw();
  return tables;
}

std::string GenerateTourTablesSource() {
  const TourTables& t = GenerateTourTables();
  std::string out;
  out += "// Generated by qsb-tourgen from the demo world's description; do not edit.\n";
  out += "// The tours' spline keys and the records of the characters they place.\n";
  out += "// clang-format off\n";
  out += "#include \"app/tour/BenchmarkSession.h\"\n#include \"app/tour/TourTables.h\"\n\nnamespace {\n\n";
  for (const TourSplineKeys& s : t.splines) {
    out += "// " + s.name + "\n";
    out += "const float kTimes" + s.arrayName + "[] = {";
    for (std::size_t i = 0; i < s.times.size(); ++i) out += (i ? ", " : "") + FloatLiteral(s.times[i]);
    out += "};\nconst D3DXVECTOR4 kPoints" + s.arrayName + "[] = {\n";
    for (const auto& p : s.points)
      out += "    {" + FloatLiteral(p[0]) + ", " + FloatLiteral(p[1]) + ", " + FloatLiteral(p[2]) + ", " +
             FloatLiteral(p[3]) + "},\n";
    out += "};\n";
  }
  out += "\n}  // namespace\n\nconst STourSpline kTourSplines[kTourSplineCount] = {\n";
  for (const TourSplineKeys& s : t.splines)
    out += "    {\"" + s.name + "\", " + std::to_string(s.times.size()) + ", kTimes" + s.arrayName + ", kPoints" +
           s.arrayName + "},\n";
  out += "};\n\n";
  const char* placementNames[3] = {"kPart0Placements", "kPart1Placements", "kPart2Placements"};
  for (int part = 0; part < 3; ++part)
    out += "const SNpcPlacement " + std::string(placementNames[part]) + "[] = {\n" +
           PlacementLines(t.placements[part]) + "};\n\n";
  out += "const float kNpcWaypoints[kNpcWaypointRows][5] = {\n";
  for (const auto& w : kWaypoints)
    out += "    {" + FloatLiteral(w[0]) + ", " + FloatLiteral(w[1]) + ", " + FloatLiteral(w[2]) + ", 0.0f, " +
           FloatLiteral(w[3]) + "},\n";
  out += "};\n\nconst int kPart2NpcTypes[kPart2NpcTypeCount] = {";
  {
    const std::vector<int> types = Part2Types();
    for (std::size_t i = 0; i < types.size(); ++i)
      out += (i % 20 == 0 ? "\n    " : " ") + std::to_string(types[i]) + ",";
  }
  out += "\n};\n\n";
  out += "const SCharaLookRecord kPart0Looks[] = {\n";
  for (const LookRow& l : t.looks[0]) out += "    " + LookLiteral(l) + ",\n";
  out += "};\n\nconst SCharaLookRecord kPart2Looks[] = {\n";
  for (const LookRow& l : t.looks[2]) out += "    " + LookLiteral(l) + ",\n";
  out += "};\n\nconst SShipLookRecord kPart1Ships[] = {\n";
  for (const ShipRow& s : t.ships) out += "    " + ShipLiteral(s) + ",\n";
  out += "};\n\nconst SCharaLookRecord kPlayerLook = " + LookLiteral(t.playerLook) + ";\n";
  out += "const SShipLookRecord kPlayerShip = " + ShipLiteral(t.playerShip) + ";\n\n";
  out +=
      "const SBenchmarkTables& BuiltinTourTables() {\n"
      "  static const SBenchmarkTables tables = [] {\n"
      "    SBenchmarkTables t;\n"
      "    t.parts[0] = {kPart0Placements, kPart0NpcRecords, kPart0Looks, kPart0NpcRecords, nullptr, 0};\n"
      "    t.parts[1] = {kPart1Placements, kPart1NpcRecords, nullptr, 0, kPart1Ships, kPart1NpcRecords};\n"
      "    t.parts[2] = {kPart2Placements, kPart2NpcRecords, kPart2Looks, kPart2NpcRecords, nullptr, 0};\n"
      "    t.playerLook = &kPlayerLook;\n"
      "    t.playerShip = &kPlayerShip;\n"
      "    return t;\n"
      "  }();\n"
      "  return tables;\n"
      "}\n";
  return out;
}

std::map<std::string, std::string> GenerateTourTableTexts() {
  const TourTables& t = GenerateTourTables();
  std::map<std::string, std::string> files;
  files["npc_part0.txt"] = BuildLookPlacementList(t.looks[0], t.placements[0]);
  files["npc_part1.txt"] = BuildShipPlacementList(t.ships, t.placements[1]);
  files["npc_part2.txt"] = BuildLookPlacementList(t.looks[2], t.placements[2]);
  std::vector<int> types = Part2Types();
  for (int& v : types) v = std::max(v, -1);
  files["npc_types.txt"] = BuildTypeTable(types);
  std::vector<WaypointRow> rows;
  for (const auto& w : kWaypoints) rows.push_back({w[0], w[1], w[2], 0, w[3]});
  files["npc_waypoints.txt"] = BuildWaypointTable(rows);
  return files;
}

}  // namespace datagen
