#include "tools/datagen/DemoTown.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>

#include "tools/datagen/ColorTableWriter.h"
#include "tools/datagen/NavMeshBuilder.h"

namespace datagen {

namespace {

float DistanceToSegment(const TownPoint& p, const TownPoint& a, const TownPoint& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float len2 = dx * dx + dz * dz;
  float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(p.x - (a.x + dx * t), p.z - (a.z + dz * t));
}

}  // namespace

float DistanceToPath(const TownPoint& p, const std::vector<TownPoint>& path) {
  if (path.size() == 1) return std::hypot(p.x - path[0].x, p.z - path[0].z);
  float best = 3.4e38f;
  for (std::size_t i = 1; i < path.size(); ++i) best = std::min(best, DistanceToSegment(p, path[i - 1], path[i]));
  return best;
}

namespace {

constexpr float kHalfDiagonal = 283.0f;  // half the diagonal of a 400-unit cell
constexpr float kBasinHeight = -600.0f;
constexpr float kPierHeight = 400.0f;
constexpr float kWallFoot = -650.0f;  // quay and pier walls reach below the basin floor
constexpr float kWallTop = 500.0f;    // and 100 above the quay
constexpr int kLaneCells = 2;         // 800-unit lanes

// Waypoint targets of the part-0 walkers 5 to 44 (x, z).
constexpr float kWaypointTargets[][2] = {
    {31401, 36472}, {25871, 26296}, {27330, 36020}, {27921, 25484}, {23986, 23452}, {10710, 26260}, {17933, 30338},
    {13129, 37253}, {5752, 27832},  {9360, 30692},  {23443, 31845}, {24072, 24875}, {30477, 31119}, {21167, 30640},
    {14699, 33281}, {30247, 31849}, {33503, 27278}, {35667, 34365}, {33670, 25372}, {33932, 34318}, {25363, 27985},
    {25800, 34910}, {26606, 27790}, {23890, 32310}, {23367, 31349}, {13240, 27763}, {14193, 36497}, {21327, 31390},
    {13943, 28112}, {11122, 37254}, {32307, 32570}, {32359, 33236}, {32159, 33176}, {20877, 30560}, {14003, 36317},
    {13431, 28780}, {21420, 31830}, {21520, 31628}, {27329, 31396}, {14812, 34037}};

// The part-0 walks: first and last points as compiled in, inner points on the
// chord at the key times' fractions.
struct ChordSpline {
  const char* name;
  std::vector<float> times;
  TownPoint first, last;
};

TownSpline ChordToSpline(const ChordSpline& s) {
  TownSpline out;
  out.name = s.name;
  out.times = s.times;
  const float total = s.times.back();
  for (float t : s.times) {
    const float f = t / total;
    out.points.push_back({s.first.x + (s.last.x - s.first.x) * f, s.first.z + (s.last.z - s.first.z) * f});
  }
  return out;
}

// A walk along a polyline: keys at the arc lengths of their times, the key
// nearest each inner corner moved onto the corner.
TownSpline PolylineSpline(const char* name, std::vector<float> times, const std::vector<TownPoint>& path) {
  std::vector<float> length{0.0f};
  for (std::size_t i = 1; i < path.size(); ++i)
    length.push_back(length.back() + std::hypot(path[i].x - path[i - 1].x, path[i].z - path[i - 1].z));
  const float total = length.back();
  TownSpline out;
  out.name = name;
  out.times = times;
  for (float t : times) {
    const float s = total * t / times.back();
    std::size_t i = 1;
    while (i + 1 < path.size() && length[i] < s) ++i;
    const float f = (s - length[i - 1]) / (length[i] - length[i - 1]);
    out.points.push_back(
        {path[i - 1].x + (path[i].x - path[i - 1].x) * f, path[i - 1].z + (path[i].z - path[i - 1].z) * f});
  }
  for (std::size_t corner = 1; corner + 1 < path.size(); ++corner) {
    std::size_t best = 1;
    for (std::size_t k = 1; k + 1 < times.size(); ++k)
      if (std::fabs(total * times[k] / times.back() - length[corner]) <
          std::fabs(total * times[best] / times.back() - length[corner]))
        best = k;
    out.points[best] = path[corner];
  }
  return out;
}

// Lot widths along one axis: lots of 3 to 6 cells between lanes of two, from
// a fixed seed. Entry i is the lot number of cell i, -1 for a lane.
std::vector<int> LotLattice(int count, std::uint32_t seed) {
  std::vector<int> lots(count, -1);
  int cell = 0, lot = 0;
  while (cell < count) {
    seed = seed * 1664525u + 1013904223u;
    const int width = 3 + static_cast<int>((seed >> 16) % 4);
    for (int i = 0; i < width && cell < count; ++i) lots[cell++] = lot;
    ++lot;
    cell += kLaneCells;
  }
  return lots;
}

bool InHarbour(int c, int r) {
  return c >= 12 && c < 93 && r >= 57 && r < 95;
}
bool InUpperTown(int c, int r) {
  return c >= 75 && c < 140 && r >= 39 && r < 86;
}

DemoTownPlan DrawTown() {
  DemoTownPlan plan;
  // Walks of part 0.
  const ChordSpline chords[] = {
      {"P0-1", {0, 2.5f, 5, 6.6f, 7.8f, 9.1f, 10.5f, 12.1f, 13.1f}, {33880, 27720}, {30427.5f, 30929.7f}},
      {"P0-2", {0, 2.7f, 4.9f, 8.4f, 11, 13.6f}, {30427.5f, 30929.75f}, {23410, 31050}},
      {"P0-3", {0, 2.6f, 4.5f, 6.3f, 7.9f}, {23410, 31050}, {20630, 28460}},
      {"P0-4", {0, 1.8f, 3.8f, 5.5f, 9.8f, 12.7f, 15.6f, 18}, {20630, 28460}, {13000, 33040}},
      {"P0-5", {0, 1.9f, 3.9f, 6.4f, 8.1f, 10.3f, 11.9f, 13.5f, 14}, {13000, 33040}, {7150, 33510}},
      {"N0-4", {0, 2.1f, 4.3f, 6.8f, 8.5f, 10.7f, 12.3f, 13.9f}, {12730, 33050}, {7080, 33520}},
  };
  for (const ChordSpline& c : chords) {
    plan.splines.push_back(ChordToSpline(c));
    plan.streets.push_back({c.name, {c.first, c.last}, 1200.0f});
  }
  // The part-2 parade: east, north, east, north-east through the upper town.
  const std::vector<TownPoint> parade = {
      {32645, 18605}, {38500, 18605}, {38500, 25000}, {46000, 25000}, {53000, 30800}};
  plan.splines.push_back(
      PolylineSpline("P2", {0, 2.5f, 10, 17, 22, 26.5f, 29.5f, 33.5f, 36, 42.5f, 48, 52, 55, 60.5f, 64}, parade));
  std::vector<TownPoint> follower = parade;
  follower.front() = {32245, 18605};
  follower.back() = {52700, 31100};
  plan.splines.push_back(PolylineSpline(
      "N2-2", {0, 3.5f, 11, 18, 23, 27.5f, 30.5f, 34.5f, 37, 43, 48.5f, 53, 55.5f, 60.5f, 64}, follower));
  std::vector<TownPoint> paradeStreet = parade;
  paradeStreet.front() = {31600, 18605};  // the crowd forms up west of the start
  plan.streets.push_back({"parade", paradeStreet, 1600.0f});
  // Side lanes for the walkers that go straight on for 5000 units.
  plan.sideLanes = {
      {"lane north", {{42000, 25000}, {42000, 30000}}, 1200.0f},
      {"lane south", {{44000, 25000}, {44000, 20000}}, 1200.0f},
      {"lane east", {{38500, 22000}, {43500, 22000}}, 1200.0f},
      {"lane west", {{38500, 21000}, {33500, 21000}}, 1200.0f},
  };

  // Points the tour fixes.
  auto fix = [&plan](const char* what, float x, float z) { plan.fixedPoints.push_back({what, {x, z}, 600.0f}); };
  fix("part 0 start", 33880, 27720);
  fix("part 2 start", 32645, 18605);
  fix("part 0 placement", 30380, 31040);
  fix("part 0 placement", 23344, 31230);
  fix("part 0 placement", 20489, 28375);
  fix("part 0 placement", 12730, 33050);
  fix("part 0 placement", 28865.73f, 31035.32f);
  fix("part 2 placement", 32445, 18605);
  fix("part 2 placement", 32245, 18605);
  fix("part 2 placement", 32045, 18605);
  for (const auto& target : kWaypointTargets) fix("waypoint target", target[0], target[1]);
  for (const TownSpline& s : plan.splines) {
    fix("spline start", s.points.front().x, s.points.front().z);
    fix("spline end", s.points.back().x, s.points.back().z);
  }
  // Fixed camera eyes and the walker each frames.
  plan.cameras = {
      {{39550, 800, 17543}, {-0.293554f, -0.136625f, 0.946129f}, {38500, 20900}, 800.0f},
      {{48740, 700, 24959}, {-0.989036f, -0.09359f, 0.114229f}, {45500, 25000}, 800.0f},
      {{53006, 1000, 33214}, {0.04888481f, -0.2273712f, -0.9725804f}, {53000, 30800}, 800.0f},
      {{8451.1f, 801.93f, 35747.98f}, {-0.413447f, -0.088894f, -0.906179f}, {7150, 33510}, 800.0f},
  };
  plan.piers = {{{14400, 38000, 15600, 41200}}, {{25600, 38000, 26800, 41200}}};

  // Cells: region, clear cells, lots.
  const int C = plan.columns, R = plan.rows;
  const float S = plan.cellSize;
  plan.cells.assign(static_cast<std::size_t>(C) * R, kTownOutside);
  auto clear = [&](int c, int r) {
    const TownPoint centre{(c + 0.5f) * S, (r + 0.5f) * S};
    // The quay promenade: the last two rows before the quay line.
    if (InHarbour(c, r) && r >= 93) return true;
    for (const auto* list : {&plan.streets, &plan.sideLanes})
      for (const TownStreet& s : *list)
        if (DistanceToPath(centre, s.path) < s.width * 0.5f + kHalfDiagonal) return true;
    for (const TownFixedPoint& p : plan.fixedPoints)
      if (DistanceToPath(centre, {p.at}) < p.radius + kHalfDiagonal) return true;
    for (const TownCamera& cam : plan.cameras) {
      const TownPoint eye{cam.eye[0], cam.eye[2]};
      if (DistanceToPath(centre, {eye}) < cam.radius + kHalfDiagonal) return true;
      if (DistanceToPath(centre, {eye, cam.framed}) < 300.0f + kHalfDiagonal) return true;
    }
    return false;
  };
  const std::vector<int> lotX = LotLattice(C, 0x51A7u), lotZ = LotLattice(R, 0x0C0Au);
  auto inRegion = [](int c, int r) { return InHarbour(c, r) || InUpperTown(c, r); };
  std::vector<bool> isClear(plan.cells.size());
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) isClear[c + r * C] = inRegion(c, r) && clear(c, r);
  // A lot is built on unless one of its cells is clear.
  const int lotsX = *std::max_element(lotX.begin(), lotX.end()) + 1;
  const int lotsZ = *std::max_element(lotZ.begin(), lotZ.end()) + 1;
  std::vector<bool> open(static_cast<std::size_t>(lotsX) * lotsZ, false);
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c)
      if (isClear[c + r * C] && lotX[c] >= 0 && lotZ[r] >= 0) open[lotX[c] + lotZ[r] * lotsX] = true;
  for (int r = 0; r < R; ++r) {
    for (int c = 0; c < C; ++c) {
      if (!inRegion(c, r)) continue;
      BYTE& kind = plan.cells[c + r * C];
      if (isClear[c + r * C])
        kind = kTownStreet;
      else if (lotX[c] < 0 || lotZ[r] < 0)
        kind = kTownLane;
      else
        kind = open[lotX[c] + lotZ[r] * lotsX] ? kTownPlaza : kTownBuilding;
    }
  }
  for (const auto& pier : plan.piers)
    for (int r = static_cast<int>(pier[1] / S); r < static_cast<int>(pier[3] / S); ++r)
      for (int c = static_cast<int>(pier[0] / S); c < static_cast<int>(pier[2] / S); ++c)
        plan.cells[c + r * C] = kTownPier;

  // Keep the walkable region in one piece: cells cut off from the part-0
  // start (corners of lots at the region's edge) are left out of it.
  std::vector<bool> reached(plan.cells.size(), false);
  std::queue<int> queue;
  const int startCell = static_cast<int>(33880 / S) + static_cast<int>(27720 / S) * C;
  reached[startCell] = true;
  queue.push(startCell);
  while (!queue.empty()) {
    const int cell = queue.front();
    queue.pop();
    const int c = cell % C, r = cell / C;
    const int next[4][2] = {{c + 1, r}, {c - 1, r}, {c, r + 1}, {c, r - 1}};
    for (const auto& n : next) {
      if (n[0] < 0 || n[1] < 0 || n[0] >= C || n[1] >= R) continue;
      const int index = n[0] + n[1] * C;
      if (reached[index] || !plan.Walkable(n[0], n[1])) continue;
      reached[index] = true;
      queue.push(index);
    }
  }
  for (std::size_t i = 0; i < plan.cells.size(); ++i)
    if (!reached[i] && plan.cells[i] != kTownBuilding && plan.cells[i] != kTownOutside) plan.cells[i] = kTownOutside;

  // Buildings: the built cells of each lot, with a facade height from 700 to
  // 1400.
  std::vector<TownBuilding> byLot(static_cast<std::size_t>(lotsX) * lotsZ, TownBuilding{C, R, -1, -1, 0.0f});
  for (int r = 0; r < R; ++r) {
    for (int c = 0; c < C; ++c) {
      if (plan.cells[c + r * C] != kTownBuilding) continue;
      TownBuilding& b = byLot[lotX[c] + lotZ[r] * lotsX];
      b.c0 = std::min(b.c0, c), b.r0 = std::min(b.r0, r);
      b.c1 = std::max(b.c1, c + 1), b.r1 = std::max(b.r1, r + 1);
    }
  }
  std::uint32_t seed = 0xB01Du;
  for (TownBuilding& b : byLot) {
    if (b.c1 < 0) continue;
    seed = seed * 1664525u + 1013904223u;
    b.height = 700.0f + 100.0f * static_cast<float>((seed >> 16) % 8);
    plan.buildings.push_back(b);
  }
  return plan;
}

// A wall parallelogram standing on the segment a-b from y0 to y1.
void AddWall(std::vector<D3DXVECTOR4>& walls, float ax, float az, float bx, float bz, float y0, float y1) {
  walls.push_back(D3DXVECTOR4(ax, y0, az, 1.0f));
  walls.push_back(D3DXVECTOR4(bx, y0, bz, 1.0f));
  walls.push_back(D3DXVECTOR4(ax, y1, az, 1.0f));
}

}  // namespace

BYTE DemoTownPlan::Cell(int c, int r) const {
  if (c < 0 || r < 0 || c >= columns || r >= rows) return kTownOutside;
  return cells[c + static_cast<std::size_t>(r) * columns];
}

bool DemoTownPlan::Walkable(int c, int r) const {
  const BYTE kind = Cell(c, r);
  return kind == kTownStreet || kind == kTownLane || kind == kTownPlaza || kind == kTownPier;
}

const TownSpline* DemoTownPlan::FindSpline(const std::string& name) const {
  for (const TownSpline& s : splines)
    if (s.name == name) return &s;
  return nullptr;
}

const DemoTownPlan& DemoTown() {
  static const DemoTownPlan plan = DrawTown();
  return plan;
}

float DemoTownGroundHeight(float x, float z) {
  if (z > 38000.0f) return std::max(kBasinHeight, 400.0f - (z - 38000.0f) * 2.5f);
  if (z >= 31000.0f) return 400.0f;
  float h = 400.0f + 0.008f * (31000.0f - z);
  if (z < 15000.0f) {
    const float f = (15000.0f - std::max(z, 0.0f)) / 15000.0f;
    h += 2300.0f * f * std::sqrt(f) * (0.85f + 0.15f * std::sin(x / 2500.0f));
  }
  return h;
}

TownRoof DemoTownRoof(const DemoTownPlan& plan, const TownBuilding& b) {
  const float S = plan.cellSize;
  TownRoof r;
  r.x0 = b.c0 * S + 20, r.x1 = b.c1 * S - 20, r.z0 = b.r0 * S + 20, r.z1 = b.r1 * S - 20;
  const float corners[4] = {DemoTownGroundHeight(r.x0, r.z0), DemoTownGroundHeight(r.x1, r.z0),
                            DemoTownGroundHeight(r.x0, r.z1), DemoTownGroundHeight(r.x1, r.z1)};
  r.foot = *std::min_element(corners, corners + 4) - 50.0f;
  r.eaves = *std::max_element(corners, corners + 4) + b.height;
  r.ridge = r.eaves + std::min(r.x1 - r.x0, r.z1 - r.z0) * 0.35f;
  return r;
}

bool DemoTownChimney(const DemoTownPlan& plan, std::size_t index, TownPlacedEffect* out) {
  if (index >= plan.buildings.size() || index % 4 != 0) return false;
  const TownRoof r = DemoTownRoof(plan, plan.buildings[index]);
  // On the ridge, a third of the way along it (the ridge runs along the
  // longer side, inset by half the shorter one at each end).
  const float inset = std::min(r.x1 - r.x0, r.z1 - r.z0) * 0.5f;
  TownPlacedEffect c;
  c.code = kTownChimneySmokeCode;
  if (r.x1 - r.x0 >= r.z1 - r.z0) {
    c.x = r.x0 + inset + (r.x1 - r.x0 - 2.0f * inset) / 3.0f;
    c.z = (r.z0 + r.z1) * 0.5f;
  } else {
    c.x = (r.x0 + r.x1) * 0.5f;
    c.z = r.z0 + inset + (r.z1 - r.z0 - 2.0f * inset) / 3.0f;
  }
  c.foot = r.ridge - 80.0f;
  c.top = r.ridge + 180.0f;
  c.halfWidth = 45.0f;
  if (out) *out = c;
  return true;
}

std::vector<TownPlacedEffect> DemoTownPierTorches(const std::array<float, 4>& pier) {
  std::vector<TownPlacedEffect> out;
  for (float x : {pier[0] + 60.0f, pier[2] - 60.0f}) {
    TownPlacedEffect t;
    t.code = kTownTorchCode;
    t.x = x;
    t.z = pier[3] - 60.0f;
    t.foot = kPierHeight;
    t.top = kPierHeight + 320.0f;
    t.halfWidth = 12.0f;
    out.push_back(t);
  }
  return out;
}

std::vector<TownPlacedEffect> DemoTownPlacedEffects(const DemoTownPlan& plan) {
  std::vector<TownPlacedEffect> out;
  for (std::size_t i = 0; i < plan.buildings.size(); ++i) {
    TownPlacedEffect chimney;
    if (DemoTownChimney(plan, i, &chimney)) out.push_back(chimney);
  }
  for (const auto& pier : plan.piers)
    for (const TownPlacedEffect& torch : DemoTownPierTorches(pier)) out.push_back(torch);
  return out;
}

namespace {

// Plaza cells' centres, every `step`-th, on the ground.
std::vector<D3DXVECTOR4> PlazaPoints(const DemoTownPlan& plan, int step) {
  std::vector<D3DXVECTOR4> out;
  int n = 0;
  for (int r = 0; r < plan.rows; ++r)
    for (int c = 0; c < plan.columns; ++c)
      if (plan.Cell(c, r) == kTownPlaza && (n++ % step) == 0) {
        const float x = (c + 0.5f) * plan.cellSize, z = (r + 0.5f) * plan.cellSize;
        out.emplace_back(x, DemoTownGroundHeight(x, z), z, 1.0f);
      }
  return out;
}

// The scene sections: a warm linear haze from 15000 to 45000 (the water's a
// little bluer), a morning sun from the south-east whose shadows fall across
// the streets, the sky dome's parameters for that sun, the harbour's water
// colours, the town's sound loops and its placed effects.
void AddDemoTownSceneSections(const DemoTownPlan& plan, LandFieldContent& out) {
  LandFogData haze;
  haze.mode = 3;
  haze.start = 15000.0f;
  haze.end = 45000.0f;
  const float hazeColor[4] = {0.86f, 0.80f, 0.70f, 1.0f};
  std::copy(hazeColor, hazeColor + 4, haze.color);
  out.landFog = haze;
  LandFogData waterHaze = haze;
  const float waterHazeColor[4] = {0.72f, 0.78f, 0.80f, 1.0f};
  std::copy(waterHazeColor, waterHazeColor + 4, waterHaze.color);
  out.waterFog = waterHaze;

  // The sun shines from the south-east (low z, high x) towards the
  // north-west, 35 degrees up.
  LandLightData light;
  const float sun[3] = {-0.57f, -0.57f, 0.59f};
  LandLightRecord& key = light.lights[0];
  const float keyColor[4] = {1.0f, 0.93f, 0.80f, 1.0f}, keyAmbient[4] = {0.42f, 0.40f, 0.38f, 1.0f};
  std::copy(keyColor, keyColor + 4, key.color);
  std::copy(keyAmbient, keyAmbient + 4, key.ambient);
  std::copy(sun, sun + 3, key.direction);
  LandLightRecord& fill = light.lights[1];
  const float fillColor[4] = {0.30f, 0.32f, 0.38f, 1.0f}, fillDirection[3] = {0.5f, -0.3f, -0.6f};
  std::copy(fillColor, fillColor + 4, fill.color);
  std::copy(fillDirection, fillDirection + 3, fill.direction);
  LandLightRecord& bounce = light.lights[2];
  const float bounceColor[4] = {0.18f, 0.16f, 0.12f, 1.0f}, bounceDirection[3] = {0.0f, 1.0f, 0.0f};
  std::copy(bounceColor, bounceColor + 4, bounce.color);
  std::copy(bounceDirection, bounceDirection + 3, bounce.direction);
  std::copy(sun, sun + 3, light.shadowDirection);
  const float shadow[4] = {0.0f, 0.0f, 0.05f, 0.45f};
  std::copy(shadow, shadow + 4, light.shadowColor);
  out.light = light;

  // The sky dome's parameters: the temperate day sky with the sun where
  // the key light comes from.
  SSkyParamValues sky;
  std::copy(sun, sun + 3, sky.direction);
  sky.block = DemoColorRecord(kColorTemperate).sky.day;
  // The land sky draws the sky term at full strength, which whitens the
  // sky toward the horizon with the sun's colour: a thin band (a twentieth
  // of the dome's radius) over a deep blue keeps the sky blue above it.
  sky.block.sky.r = 60.0f / 255.0f;
  sky.block.sky.g = 112.0f / 255.0f;
  sky.block.sky.b = 1.0f;
  sky.block.sky.heightScale = 0.05f;
  sky.block.sky.strength = 1.0f;
  out.sky = sky;

  // The land sky's clouds, lit by the same sun: scattered fair-weather
  // pieces from the town's sheet (entry 1 of the cloud sheets), hazed into
  // a pale sky blue, no cloud layer (which would hide the sun's flare), and
  // a ring of cumulus on the horizon.
  LandCloudData clouds;
  const float cloudLight[4] = {0.56f, 0.54f, 0.50f, 1.0f}, cloudBase[4] = {0.44f, 0.46f, 0.50f, 1.0f};
  const float cloudFog[4] = {0.70f, 0.78f, 0.88f, 1.0f};
  std::copy(cloudLight, cloudLight + 4, clouds.lightColor);
  std::copy(cloudBase, cloudBase + 4, clouds.baseColor);
  std::copy(sun, sun + 3, clouds.lightDirection);
  clouds.lightDirection[3] = 0.0f;
  clouds.pieceCount = 48;
  clouds.planeWanted = 0;
  clouds.fogMode = 3;
  clouds.fogStart = 20000.0f;
  clouds.fogEnd = 60000.0f;
  std::copy(cloudFog, cloudFog + 4, clouds.fogColor);
  clouds.windSpeed = 40;
  clouds.sheetEntry = 1;
  clouds.asymmetry = 0.6f;
  clouds.lightFactor = 0.4f;
  clouds.farPieceCount = 36;
  clouds.farSheetEntry = 0;
  clouds.farAlpha = 0.6f;
  clouds.farLightAmount = 0.15f;
  out.clouds = clouds;

  LandOceanData ocean;
  ocean.water = true;
  const float water[4] = {0.10f, 0.32f, 0.36f, 1.0f}, deep[4] = {0.03f, 0.12f, 0.18f, 1.0f};
  const float sunColor[4] = {1.0f, 0.92f, 0.78f, 1.0f}, sunAmbient[4] = {0.35f, 0.38f, 0.42f, 1.0f};
  std::copy(water, water + 4, ocean.waterColor);
  std::copy(deep, deep + 4, ocean.deepWaterColor);
  std::copy(sunColor, sunColor + 4, ocean.sunColor);
  std::copy(sunAmbient, sunAmbient + 4, ocean.sunAmbient);
  ocean.detailDistance = 6000.0f;
  out.ocean = ocean;

  // Loops 0 to 2 (quiet, short reach) along the quay, 3 to 5 at the market
  // plazas and the fountain; the two one-shots at the quay's ends.
  const float quay = plan.quayZ - 200.0f;
  const float width = plan.columns * plan.cellSize;
  for (int i = 0; i < 3; ++i) {
    const float x = width * (0.25f + 0.25f * static_cast<float>(i));
    out.loopSounds.push_back({static_cast<DWORD>(i), x, DemoTownGroundHeight(x, quay), quay});
  }
  const std::vector<D3DXVECTOR4> market = PlazaPoints(plan, 11);
  for (std::size_t i = 0; i < market.size() && i < 2; ++i)
    out.loopSounds.push_back({static_cast<DWORD>(3 + i), market[i].x, market[i].y, market[i].z});
  const std::vector<D3DXVECTOR4> fountain = PlazaPoints(plan, 7);
  if (!fountain.empty()) {
    const D3DXVECTOR4& f = fountain[fountain.size() / 2];
    out.loopSounds.push_back({5, f.x, f.y + 100.0f, f.z});
  }
  out.loopSounds.push_back({0x8000, width * 0.1f, DemoTownGroundHeight(width * 0.1f, quay), quay});
  out.loopSounds.push_back({0x8001, width * 0.9f, DemoTownGroundHeight(width * 0.9f, quay), quay});

  // The chimneys' smoke and the pier torches, each at the top of what
  // carries it.
  for (const TownPlacedEffect& e : DemoTownPlacedEffects(plan)) {
    SPlacedEffect placed{e.code, {}};
    D3DXMatrixTranslation(&placed.matrix, e.x, e.top, e.z);
    out.placedEffects.push_back(placed);
  }
}

}  // namespace

bool BuildDemoTownLandField(LandFieldContent& out, std::string& error) {
  const DemoTownPlan& plan = DemoTown();
  const int C = plan.columns, R = plan.rows;
  const float S = plan.cellSize;
  out = LandFieldContent{};
  out.landNumber = kDemoTownLandNumber;
  out.outdoor = true;

  // Height grid: vertex heights from the terrain function; alternate
  // diagonals.
  GroundGridData grid;
  grid.columns = C;
  grid.rows = R;
  grid.cellSizeX = grid.cellSizeZ = S;
  for (int r = 0; r <= R; ++r)
    for (int c = 0; c <= C; ++c) grid.heights.push_back(DemoTownGroundHeight(c * S, r * S));
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) grid.cellFlags.push_back(static_cast<BYTE>((c + r) & 1));
  out.grid = std::move(grid);

  // Attributes (footstep kinds) per cell: cobbles, earth in the plazas, wood
  // on the piers.
  out.attribute.resize(static_cast<std::size_t>(C) * R, 0);
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) {
      const BYTE kind = plan.Cell(c, r);
      out.attribute[c + r * C] = kind == kTownPlaza ? 2 : kind == kTownPier ? 1 : 0;
    }
  // Blend per grid vertex: 1 (shade) under the plaza trees, where all four
  // cells round a vertex are plaza, and in the arcades where a lane meets a
  // building; 0 (lit) elsewhere.
  out.blend.assign(static_cast<std::size_t>(C + 1) * (R + 1), 0);
  for (int r = 0; r <= R; ++r)
    for (int c = 0; c <= C; ++c) {
      int plazas = 0;
      bool lane = false, building = false;
      for (int dr = -1; dr <= 0; ++dr)
        for (int dc = -1; dc <= 0; ++dc) {
          const BYTE kind = plan.Cell(c + dc, r + dr);
          plazas += kind == kTownPlaza;
          lane = lane || kind == kTownLane;
          building = building || kind == kTownBuilding;
        }
      if (plazas == 4 || (lane && building)) out.blend[c + r * (C + 1)] = 1;
    }

  // Walls: four facades per building, the quay edge beside the piers and the
  // piers' edges.
  std::vector<D3DXVECTOR4> walls;
  for (const TownBuilding& b : plan.buildings) {
    const float x0 = b.c0 * S, x1 = b.c1 * S, z0 = b.r0 * S, z1 = b.r1 * S;
    const float corners[5][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}, {x0, z0}};
    for (int i = 0; i < 4; ++i) {
      const float ax = corners[i][0], az = corners[i][1], bx = corners[i + 1][0], bz = corners[i + 1][1];
      const float foot = std::min(DemoTownGroundHeight(ax, az), DemoTownGroundHeight(bx, bz)) - 50.0f;
      const float top = std::max(DemoTownGroundHeight(ax, az), DemoTownGroundHeight(bx, bz)) + b.height;
      AddWall(walls, ax, az, bx, bz, foot, top);
    }
  }
  float quayFrom = 4800.0f;
  for (const auto& pier : plan.piers) {
    AddWall(walls, quayFrom, plan.quayZ, pier[0], plan.quayZ, kWallFoot, kWallTop);
    AddWall(walls, pier[0], pier[1], pier[0], pier[3], kWallFoot, kWallTop);
    AddWall(walls, pier[0], pier[3], pier[2], pier[3], kWallFoot, kWallTop);
    AddWall(walls, pier[2], pier[3], pier[2], pier[1], kWallFoot, kWallTop);
    quayFrom = pier[2];
  }
  AddWall(walls, quayFrom, plan.quayZ, 37200.0f, plan.quayZ, kWallFoot, kWallTop);
  // The torch poles at the pier heads stand in the walkers' way.
  for (const auto& pier : plan.piers)
    for (const TownPlacedEffect& t : DemoTownPierTorches(pier)) {
      const float h = t.halfWidth;
      const float corners[5][2] = {
          {t.x - h, t.z - h}, {t.x + h, t.z - h}, {t.x + h, t.z + h}, {t.x - h, t.z + h}, {t.x - h, t.z - h}};
      for (int i = 0; i < 4; ++i)
        AddWall(walls, corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1], t.foot, t.top);
    }
  out.walls = MakeWalls(std::move(walls));

  // The pier decks are the only floor (a floor over a street would lift the
  // walkers onto it).
  std::vector<D3DXVECTOR4> deck;
  std::vector<SFloorTriangleInfo> deckInfo;
  for (const auto& pier : plan.piers) {
    for (float z = pier[1]; z < pier[3]; z += S)
      for (float x = pier[0]; x < pier[2]; x += S) {
        const D3DXVECTOR4 a(x, kPierHeight, z, 1), b(x, kPierHeight, z + S, 1), c(x + S, kPierHeight, z + S, 1),
            d(x + S, kPierHeight, z, 1);
        for (const D3DXVECTOR4& p : {a, b, c, a, c, d}) deck.push_back(p);
        deckInfo.push_back({1, kFloorNoBlend});
        deckInfo.push_back({1, kFloorNoBlend});
      }
  }
  out.floor = MakeFloor(std::move(deck), std::move(deckInfo));

  // The navigation mesh of exactly the walkable cells.
  const NavCellGrid cells = MakeNavCellGrid(0.0f, 0.0f, S, C, R, [&plan](int c, int r) { return plan.Walkable(c, r); });
  NavMeshData mesh;
  if (!BuildNavMeshFromCells(cells, mesh, error)) return false;
  out.navMesh = std::move(mesh);
  AddDemoTownSceneSections(plan, out);
  return true;
}

}  // namespace datagen
