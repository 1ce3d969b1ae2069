// Ground collision: the height grid, the tree casts against a brute-force
// scan of the same primitives, stacked floors, sweeps, and malformed blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "core/Geometry.h"
#include "core/WinMemFile.h"
#include "land/FloorCollision.h"
#include "land/GroundCollision.h"
#include "land/GroundModelCollision.h"
#include "land/WallCollision.h"
#include "tools/datagen/BoxTreeBuilder.h"
#include "tools/datagen/LandWriter.h"

namespace collision_tests {

namespace {

// Builds a homogeneous point with w = 1, so that the vectors passed to the collision code are
// positions rather than directions.
D3DXVECTOR4 P(float x, float y, float z) {
  return D3DXVECTOR4(x, y, z, 1.0f);
}

// Gives the squared distance over x, y and z only, ignoring w; it is enough to rank hits by
// distance from a segment's start without a square root.
float Dist2(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// ---- height grid -----------------------------------------------------------

struct HeightCase {
  // The per-cell flag byte; the expected heights below depend only on bit 0, which picks the
  // cell's diagonal.
  BYTE flags;
  float fx, fz;
};

TEST(GroundCollision, GridHeightsOnTheFourTriangleKinds) {
  // One non-planar cell of 100 x 200 units.
  const float h00 = 10, h10 = 30, h01 = 70, h11 = 20;
  // The plane of each triangle, written out independently of the code.
  auto expected = [&](BYTE flags, float fx, float fz) {
    // With bit 0 clear the diagonal runs from (1, 0) to (0, 1); fx + fz < 1 is the triangle
    // holding h00. Example: (0.2, 0.3) gives 10 + 0.2 * 20 + 0.3 * 60 = 32.
    if (!(flags & 1)) {
      if (fx + fz < 1) return h00 + fx * (h10 - h00) + fz * (h01 - h00);
      // This is the far triangle, measured back from the h11 corner. Example: (0.8, 0.7) gives 20
      // + 0.2 * 50 + 0.3 * 10 = 33.
      return h11 + (1 - fx) * (h01 - h11) + (1 - fz) * (h10 - h11);
    }
    // With bit 0 set the diagonal runs from (0, 0) to (1, 1); fx > fz is the triangle h00, h10,
    // h11. Example: (0.7, 0.2) gives 10 + 14 - 2 = 22.
    if (fx > fz) return h00 + fx * (h10 - h00) + fz * (h11 - h10);
    // Example: (0.2, 0.7) gives 10 + 0.7 * 60 + 0.2 * (-50) = 42.
    return h00 + fz * (h01 - h00) + fx * (h11 - h01);
  };
  // There are two points per diagonal, one in each triangle. Flags 2 and 3 are expected to behave
  // as 0 and 1, so a higher bit must not change the diagonal.
  const HeightCase cases[] = {
      {0, 0.2f, 0.3f}, {0, 0.8f, 0.7f}, {1, 0.7f, 0.2f}, {1, 0.2f, 0.7f}, {2, 0.1f, 0.1f}, {3, 0.9f, 0.5f},
  };
  for (const HeightCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " at " << c.fx << ", " << c.fz);
    CGroundCollision grid;
    // The arguments are 1 cell along x and 1 along z, each 100 by 200 units. The heights are
    // row-major corners along x first, (cols + 1) * (rows + 1) of them, with one flag per cell.
    ASSERT_TRUE(grid.SetGrid(1, 1, 100.0f, 200.0f, {h00, h10, h01, h11}, {c.flags}));
    D3DXVECTOR4 normal;
    // The fractions are scaled to world units, so fz = 0.3 queries z = 60 in the 200-unit-deep
    // cell.
    EXPECT_NEAR(grid.GetHeight(c.fx * 100.0f, c.fz * 200.0f, &normal), expected(c.flags, c.fx, c.fz), 1e-3f);
    // The returned normal must be unit length, face up and carry w = 0 as a direction.
    EXPECT_NEAR(std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z), 1.0f, 1e-5f);
    EXPECT_GT(normal.y, 0.0f);
    EXPECT_EQ(normal.w, 0.0f);
  }
}

TEST(GroundCollision, HeightsOutsideTheGridComeFromTheEdgeCells) {
  CGroundCollision grid;
  // Two cells along x: each row of corner heights is 0, 0, 50, so only the x = 200 edge is raised.
  ASSERT_TRUE(grid.SetGrid(2, 1, 100.0f, 100.0f, {0, 0, 50, 0, 0, 50}, {0, 0}));
  // An x far below 0 clamps to the x = 0 column, whose heights are all 0.
  EXPECT_NEAR(grid.GetHeight(-500.0f, 50.0f), 0.0f, 1e-3f);
  // x = 250 lies past the last corner and clamps to the x = 200 edge, height 50.
  EXPECT_NEAR(grid.GetHeight(250.0f, 50.0f), 50.0f, 0.01f);
  // Far beyond what 0.01 can move in single precision, and not a number.
  EXPECT_NEAR(grid.GetHeight(1e9f, 1e9f), 50.0f, 0.01f);
  // A huge negative x lands on the all-zero first column, so any z, NaN included, must give 0.
  EXPECT_NEAR(grid.GetHeight(-1e30f, std::nanf("")), 0.0f, 1e-3f);
  CGroundCollision empty;
  // A grid that was never set reports height 0.
  EXPECT_EQ(empty.GetHeight(1.0f, 1.0f), 0.0f);
}

// The nearest hit of the segment among all cells' triangles.
bool BruteForceGrid(const CGroundCollision& grid, const D3DXVECTOR4& s, const D3DXVECTOR4& e, D3DXVECTOR4& best) {
  // The reference result walks every cell with no acceleration, keeping the hit nearest the
  // segment start.
  bool found = false;
  for (int r = 0; r < static_cast<int>(grid.GetRows()); ++r)
    for (int c = 0; c < static_cast<int>(grid.GetColumns()); ++c)
      for (float fx : {0.25f, 0.75f}) {
        D3DXVECTOR4 t[3], hit;
        // fz = 1 - fx +/- 0.1 gives (0.25, 0.65) and (0.75, 0.35). Their sums are 0.9 and 1.1, and
        // fx < fz in one and fx > fz in the other, so the pair falls on opposite sides of either
        // diagonal and covers both of a cell's triangles.
        grid.GetCellTriangle(c, r, fx, 1.0f - fx + (fx > 0.5f ? 0.1f : -0.1f), t);
        if (IntersectSegmentTriangle(s, e, t[0], t[1], t[2], &hit, nullptr) &&
            (!found || Dist2(hit, s) < Dist2(best, s))) {
          best = hit;
          found = true;
        }
      }
  return found;
}

// A random height field is cast against by the grid's own walk, and the result is checked against
// BruteForceGrid.
TEST(GroundCollision, GridWalksAgreeWithABruteForceScan) {
  // Fixed seeds keep every random case reproducible.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> height(0.0f, 50.0f);
  std::vector<float> heights(9 * 7);
  for (float& h : heights) h = height(rng);
  std::vector<BYTE> flags(8 * 6);
  // i * 7 % 3 cycles 0, 1, 2, mixing both diagonals; value 2 must act like 0.
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<BYTE>(i * 7 % 3);
  CGroundCollision grid;
  // Eight by six cells of 100 units cover x 0..800 and z 0..600.
  ASSERT_TRUE(grid.SetGrid(8, 6, 100.0f, 100.0f, heights, flags));
  struct RayCase {
    const char* name;
    D3DXVECTOR4 s, e;
  };
  std::vector<RayCase> cases = {
      {"vertical", P(350, 200, 250), P(350, -100, 250)},
      {"x-major, down into the ground", P(20, 300, 130), P(620, -700, 260)},
      {"z-major, down into the ground", P(710, 300, 20), P(590, -700, 570)},
      {"x-major backwards", P(780, 300, 480), P(100, -900, 420)},
      {"starting outside the grid", P(-300, 400, 100), P(450, -600, 300)},
      {"entering and leaving above the ground", P(-200, 200, 300), P(1000, 200, 350)},
      {"leaving above the ground", P(400, 300, 300), P(400, 300, 900)},
      {"starting far outside", P(-1e6f, 500, 300), P(400, -500, 300)},
  };
  // The range reaches 50 units past the grid in x. With the 0.75 scale, z spans -37.5..637.5, also
  // past its edge, so some rays start off the grid.
  std::uniform_real_distribution<float> across(-50.0f, 850.0f);
  for (int i = 0; i < 40; ++i) {
    // Steep rays cross the height field once.
    const D3DXVECTOR4 s = P(across(rng), 200.0f, across(rng) * 0.75f);
    // The horizontal drift is at most 135 units while y falls from 200 to -200. Heights lie in
    // 0..50, so every ray starts above and ends below the field.
    const D3DXVECTOR4 e = P(s.x + (across(rng) - 400.0f) * 0.3f, -200.0f, s.z + (across(rng) - 400.0f) * 0.3f);
    cases.push_back({"random steep ray", s, e});
  }
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // RayCast takes the segment as a two-point array, start then end.
    const D3DXVECTOR4 ray[2] = {c.s, c.e};
    SGroundHit hit;
    D3DXVECTOR4 expected;
    const bool want = BruteForceGrid(grid, c.s, c.e, expected);
    // Hit or miss must agree before the points are compared.
    ASSERT_EQ(grid.RayCast(ray, hit) != 0, want);
    if (want) {
      // A hit from the height grid reports kind 0.
      EXPECT_EQ(hit.kind, 0);
      EXPECT_NEAR(hit.point.x, expected.x, 0.01f);
      EXPECT_NEAR(hit.point.y, expected.y, 0.01f);
      EXPECT_NEAR(hit.point.z, expected.z, 0.01f);
    }
  }
}

// ---- box tree casts --------------------------------------------------------

std::vector<D3DXVECTOR4> RandomTriangles(std::mt19937& rng, int count) {
  // Each triangle has one corner anywhere in 0..1000 (y scaled to 0..300) and two more within 60
  // units per axis of it, giving many small scattered primitives.
  std::uniform_real_distribution<float> pos(0.0f, 1000.0f), off(-60.0f, 60.0f);
  std::vector<D3DXVECTOR4> v;
  for (int i = 0; i < count; ++i) {
    const D3DXVECTOR4 a = P(pos(rng), pos(rng) * 0.3f, pos(rng));
    v.push_back(a);
    v.push_back(P(a.x + off(rng), a.y + off(rng), a.z + off(rng)));
    v.push_back(P(a.x + off(rng), a.y + off(rng), a.z + off(rng)));
  }
  return v;
}

TEST(GroundCollision, TreeCastsAgreeWithABruteForceScan) {
  std::mt19937 rng(11);
  const std::vector<D3DXVECTOR4> triangles = RandomTriangles(rng, 60);
  const std::vector<D3DXVECTOR4> walls = RandomTriangles(rng, 40);
  CGroundModelCollision model;
  // The tree comes from the datagen builder, so only the runtime walk is under test.
  ASSERT_TRUE(model.SetGeometry(triangles, datagen::BuildTriangleCollisionTree(triangles)));
  CWallCollision wall;
  // Each three points form a parallelogram whose fourth corner is implied, as the wall test below
  // relies on.
  ASSERT_TRUE(wall.SetWalls(walls, datagen::BuildParallelogramCollisionTree(walls)));
  // Endpoints reach 100 units past the data on each side, so many segments start and end outside
  // the trees' bounds.
  std::uniform_real_distribution<float> pos(-100.0f, 1100.0f);
  int hits = 0;
  for (int i = 0; i < 300; ++i) {
    const D3DXVECTOR4 ray[2] = {P(pos(rng), pos(rng) * 0.3f, pos(rng)), P(pos(rng), pos(rng) * 0.3f, pos(rng))};
    for (bool walled : {false, true}) {
      SCOPED_TRACE(walled ? "walls" : "model");
      const std::vector<D3DXVECTOR4>& v = walled ? walls : triangles;
      bool want = false;
      D3DXVECTOR4 best;
      for (std::size_t t = 0; t < v.size(); t += 3) {
        D3DXVECTOR4 hit;
        // The triangle test's result is compared with zero, while the parallelogram test's is used
        // directly as a condition.
        const bool h = walled ? IntersectSegmentParallelogram(ray[0], ray[1], v[t], v[t + 1], v[t + 2], &hit, nullptr)
                              : IntersectSegmentTriangle(ray[0], ray[1], v[t], v[t + 1], v[t + 2], &hit, nullptr) != 0;
        if (h && (!want || Dist2(hit, ray[0]) < Dist2(best, ray[0]))) {
          best = hit;
          want = true;
        }
      }
      SGroundHit hit;
      const BOOL found = walled ? wall.RayCast(0, ray, hit) : model.RayCast(0, ray, hit);
      ASSERT_EQ(found != 0, want);
      if (want) {
        ++hits;
        // Model hits report kind 0 and wall hits kind 2.
        EXPECT_EQ(hit.kind, walled ? 2 : 0);
        EXPECT_NEAR(std::sqrt(Dist2(hit.point, ray[0])), std::sqrt(Dist2(best, ray[0])), 0.05f);
      }
    }
  }
  // Of 600 casts at least 21 must hit, so the agreement is not only on misses.
  EXPECT_GT(hits, 20);
}

// ChooseNearerHit writes the kept hit into its first hit and returns whether either was found.
// When neither was found, a is left as it was (x stays 5).
TEST(GroundCollision, ChooseNearerHitTable) {
  const D3DXVECTOR4 start = P(0, 0, 0);
  SGroundHit nearHit, farHit;
  nearHit.point = P(1, 0, 0);
  nearHit.kind = 0;
  farHit.point = P(5, 0, 0);
  farHit.kind = 2;
  struct Case {
    SGroundHit a;
    BOOL foundA;
    SGroundHit b;
    BOOL foundB;
    BOOL result;
    float x;  // the kept point
  };
  const Case cases[] = {
      {farHit, FALSE, nearHit, TRUE, TRUE, 1},   {farHit, TRUE, nearHit, TRUE, TRUE, 1},
      {nearHit, TRUE, farHit, TRUE, TRUE, 1},    {nearHit, TRUE, farHit, FALSE, TRUE, 1},
      {farHit, FALSE, nearHit, FALSE, FALSE, 5}, {nearHit, TRUE, nearHit, TRUE, TRUE, 1},
  };
  for (const Case& c : cases) {
    SGroundHit a = c.a;
    // A copy is made because the first hit is overwritten.
    EXPECT_EQ(ChooseNearerHit(start, a, c.foundA, c.b, c.foundB), c.result);
    EXPECT_EQ(a.point.x, c.x);
  }
}

TEST(GroundCollision, BoxHelpers) {
  SCollisionBox box;
  // After (1, 2, 3) and (-1, 5, 0) the box spans (-1, 2, 0) to (1, 5, 3).
  box.Expand(P(1, 2, 3));
  box.Expand(P(-1, 5, 0));
  EXPECT_EQ(box.minX, -1);
  EXPECT_EQ(box.maxY, 5);
  EXPECT_EQ(box.minZ, 0);
  SCollisionNode node;
  // The node's minimum equals the box's maximum exactly, so they meet at one corner.
  node.minX = 1, node.minY = 5, node.minZ = 3, node.maxX = 9, node.maxY = 9, node.maxZ = 9;
  EXPECT_TRUE(box.Overlaps(node));  // touching corners count
  // Lifting the node 0.01 above maxY = 5 separates them.
  node.minY = 5.01f;
  EXPECT_FALSE(box.Overlaps(node));
  // The centre is the midpoint (5, 7, 6), a point with w = 1.
  const D3DXVECTOR4 centre = node.GetCentre();
  EXPECT_EQ(centre.x, 5);
  EXPECT_EQ(centre.w, 1);
}

// ---- floors and sweeps -----------------------------------------------------

// A square of two triangles at height y over [x0, x1] x [z0, z1].
void AddSquare(std::vector<D3DXVECTOR4>& v, float x0, float z0, float x1, float z1, float y) {
  // The two triangles share the diagonal from (x0, z0) to (x1, z1) and together cover the square.
  for (const D3DXVECTOR4& p : {P(x0, y, z0), P(x0, y, z1), P(x1, y, z1), P(x0, y, z0), P(x1, y, z1), P(x1, y, z0)})
    v.push_back(p);
}

// Two floors under one root: first child the first square's pair.
CFloorCollisionWithInfo StackedFloor(bool lowerFirst) {
  std::vector<D3DXVECTOR4> lower, upper;
  AddSquare(lower, 0, 0, 100, 100, 0);
  // The upper square covers only x 50..100, so x 50..100 has two floors and x 0..50 has one.
  AddSquare(upper, 50, 0, 100, 100, 100);
  std::vector<D3DXVECTOR4> v = lowerFirst ? lower : upper;
  v.insert(v.end(), (lowerFirst ? upper : lower).begin(), (lowerFirst ? upper : lower).end());
  // The lower floor has attribute 3 with all three blend bits; the upper has attribute 5 and no
  // blend.
  const SFloorTriangleInfo lowerInfo{3, 0x7}, upperInfo{5, kFloorNoBlend};
  std::vector<SFloorTriangleInfo> info(2, lowerFirst ? lowerInfo : upperInfo);
  // One info entry goes to each triangle, in the same order as the vertices.
  info.resize(4, lowerFirst ? upperInfo : lowerInfo);
  CFloorCollisionWithInfo floor;
  // Root, one inner node per square, four leaves.
  std::vector<SCollisionNode> nodes(7);
  auto box = [](SCollisionNode& n, float x0, float x1, DWORD first, DWORD second) {
    // y from -1 to 101 encloses both floors at 0 and 100.
    n.minX = x0, n.maxX = x1, n.minY = -1, n.maxY = 101, n.minZ = 0, n.maxZ = 100, n.first = first, n.second = second;
  };
  // The root's two children are the inner nodes 1 and 2.
  box(nodes[0], 0, 100, 1, 2);
  box(nodes[1], lowerFirst ? 0 : 50, 100, 3, 4);
  box(nodes[2], lowerFirst ? 50 : 0, 100, 5, 6);
  // Each leaf's first holds the starting vertex of its triangle: 0, 3, 6 and 9.
  box(nodes[3], lowerFirst ? 0 : 50, 100, 0, 0);
  box(nodes[4], lowerFirst ? 0 : 50, 100, 3, 0);
  box(nodes[5], lowerFirst ? 50 : 0, 100, 6, 0);
  box(nodes[6], lowerFirst ? 50 : 0, 100, 9, 0);
  EXPECT_TRUE(floor.SetFloor(v, nodes, info));
  return floor;
}

TEST(FloorCollision, StackedFloorsReportTheHigherWithTheLowerBlend) {
  for (bool lowerFirst : {true, false}) {
    SCOPED_TRACE(lowerFirst ? "lower floor first in the tree" : "upper floor first in the tree");
    const CFloorCollisionWithInfo floor = StackedFloor(lowerFirst);
    float top = 0;
    // At x = 75 both floors lie below; the higher one, 100, must win.
    ASSERT_TRUE(floor.GetTopHeight(75, 50, top));
    EXPECT_EQ(top, 100.0f);
    SFloorHit hit;
    ASSERT_TRUE(floor.GetFloorInfo(75, 50, hit));
    EXPECT_EQ(hit.height, 100.0f);
    EXPECT_EQ(hit.attribute, 5);
    EXPECT_NEAR(hit.blend, 1.0f, 1e-5f);  // the upper floor has none: the lower's
    ASSERT_TRUE(floor.GetFloorInfo(25, 50, hit));
    EXPECT_EQ(hit.height, 0.0f);
    EXPECT_EQ(hit.attribute, 3);
    // All three bits set give weights (1 - a)(1 - b) + b + a(1 - b) = 1 anywhere on the lower
    // floor.
    EXPECT_NEAR(hit.blend, 1.0f, 1e-5f);
    EXPECT_FALSE(floor.GetFloorInfo(150, 50, hit));
    // A miss must also set blend to -1.
    EXPECT_EQ(hit.blend, -1.0f);
    // x = -1 lies just outside the tree's 0..100 bounds.
    EXPECT_FALSE(floor.GetTopHeight(-1, 50, top));
  }
  CFloorCollisionWithInfo empty;
  float top;
  EXPECT_FALSE(empty.GetTopHeight(0, 0, top));
  EXPECT_FALSE(empty.SweepHits(P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)));
}

TEST(FloorCollision, BlendWeightsFromTheCornerBits) {
  std::vector<D3DXVECTOR4> v = {P(0, 0, 0), P(100, 0, 0), P(0, 0, 100)};
  for (int bits = 0; bits < 8; ++bits) {
    CFloorCollisionWithInfo floor;
    ASSERT_TRUE(floor.SetFloor(v, datagen::BuildTriangleCollisionTree(v), {{0, static_cast<BYTE>(bits)}}));
    // At (25, 50): hit = p0 + a (p1 - p0) + b (p2 - p0) with a = 0.25, b = 0.5.
    const float a = 0.25f, b = 0.5f;
    // Bit 0 weighs (1 - a)(1 - b), bit 1 weighs b and bit 2 weighs a(1 - b). Example: bits 5 give
    // 0.375 + 0.125 = 0.5.
    const float expected = (1 - a) * (1 - b) * (bits & 1) + b * ((bits >> 1) & 1) + a * (1 - b) * ((bits >> 2) & 1);
    SFloorHit hit;
    ASSERT_TRUE(floor.GetFloorInfo(25, 50, hit));
    EXPECT_NEAR(hit.blend, expected, 1e-5f) << "bits " << bits;
  }
}

TEST(WallCollision, SweepFindsAWallBeyondItsThirdCorner) {
  // An upright wall of 100 x 100 from (0, 0, 0) along x, up y.
  std::vector<D3DXVECTOR4> v = {P(0, 0, 0), P(100, 0, 0), P(0, 100, 0)};
  CWallCollision walls;
  ASSERT_TRUE(walls.SetWalls(v, datagen::BuildParallelogramCollisionTree(v)));
  // A small quad crossing the wall plane near its fourth corner (100, 100).
  EXPECT_TRUE(walls.SweepHits(P(95, 95, -5), P(95, 95, 5), P(99, 99, -5)));
  // The same quad moved clear of the wall.
  EXPECT_FALSE(walls.SweepHits(P(105, 105, -5), P(105, 105, 5), P(109, 109, -5)));
  // In front of the wall, not crossing it.
  EXPECT_FALSE(walls.SweepHits(P(10, 10, 5), P(20, 10, 5), P(10, 20, 5)));
  // The segment crosses z = 0 at (99, 99), inside the parallelogram's far corner.
  const D3DXVECTOR4 ray[2] = {P(99, 99, -10), P(99, 99, 10)};
  SGroundHit hit;
  ASSERT_TRUE(walls.RayCast(0, ray, hit));
  EXPECT_EQ(hit.kind, 2);
  EXPECT_NEAR(hit.point.z, 0.0f, 1e-4f);
  // A floor sweep.
  CFloorCollisionWithInfo floor;
  std::vector<D3DXVECTOR4> deck;
  AddSquare(deck, 0, 0, 100, 100, 0);
  ASSERT_TRUE(floor.SetFloor(deck, datagen::BuildTriangleCollisionTree(deck), {{0, 0}, {0, 0}}));
  // The quad spans y -5..5 and crosses the deck at y = 0.
  EXPECT_TRUE(floor.SweepHits(P(50, -5, 50), P(50, 5, 50), P(60, -5, 50)));
  // The same quad raised 10 units lies wholly above the deck.
  EXPECT_FALSE(floor.SweepHits(P(50, 5, 50), P(50, 15, 50), P(60, 5, 50)));
}

// ---- malformed blocks ------------------------------------------------------

struct BadCollision {
  const char* name;
  DWORD vertexCount, nodeCount;  // counts handed to Load
  // edit changes the data before the block is built; cut changes the built bytes.
  std::function<void(datagen::CollisionData&)> edit;
  std::function<void(datagen::Bytes&)> cut;
};

TEST(GroundCollision, MalformedBlocksFail) {
  std::mt19937 rng(3);
  const datagen::CollisionData good = datagen::MakeModelCollision(RandomTriangles(rng, 8));
  const DWORD V = static_cast<DWORD>(good.vertices.size()), N = static_cast<DWORD>(good.nodes.size());
  // Each case breaks one thing: the byte length, a claimed count, a leaf or child index, the
  // tree's shape, or a vertex value.
  const BadCollision cases[] = {
      {"truncated", V, N, nullptr, [](datagen::Bytes& b) { b.resize(b.size() - 1); }},
      {"vertex count past the end", 0x10000000, N, nullptr, nullptr},
      {"node count past the end", V, 0xFFFFFFFF, nullptr, nullptr},
      {"leaf whose third vertex is missing", V, N, [V](datagen::CollisionData& d) { d.nodes.back().first = V - 2; },
       nullptr},
      {"leaf past the vertices", V, N, [](datagen::CollisionData& d) { d.nodes.back().first = 0xFFFFFFFE; }, nullptr},
      {"child past the nodes", V, N, [](datagen::CollisionData& d) { d.nodes[0].second = 1000; }, nullptr},
      {"cycle back to the root", V, N, [](datagen::CollisionData& d) { d.nodes[1].first = 0; }, nullptr},
      {"not a number", V, N, [](datagen::CollisionData& d) { d.vertices[2].y = std::nanf(""); }, nullptr},
  };
  for (const BadCollision& c : cases) {
    SCOPED_TRACE(c.name);
    datagen::CollisionData data = good;
    // Edits touch nodes[1] and nodes.back(), so more than two nodes keep these distinct from the
    // root.
    ASSERT_GT(data.nodes.size(), 2u);
    if (c.edit) c.edit(data);
    datagen::Bytes block = datagen::BuildCollisionBlock(data.vertices, data.nodes);
    if (c.cut) c.cut(block);
    {
      CWinMemFile file(block.data(), static_cast<DWORD>(block.size()));
      CGroundModelCollision model;
      EXPECT_FALSE(model.Load(file, c.vertexCount, c.nodeCount));
      // A failed load must leave no nodes, so a later cast finds nothing.
      EXPECT_TRUE(model.GetNodes().empty());
      const D3DXVECTOR4 ray[2] = {P(0, 1000, 0), P(1000, -1000, 1000)};
      SGroundHit hit;
      EXPECT_FALSE(model.RayCast(0, ray, hit));
    }
    {
      // The same bytes are loaded into a wall collision through a new file object.
      CWinMemFile file(block.data(), static_cast<DWORD>(block.size()));
      CWallCollision walls;
      EXPECT_FALSE(walls.Load(file, c.vertexCount, c.nodeCount));
      EXPECT_FALSE(walls.HasNodes());
    }
  }
  // The good block loads into each.
  const datagen::Bytes block = datagen::BuildCollisionBlock(good.vertices, good.nodes);
  CWinMemFile file(block.data(), static_cast<DWORD>(block.size()));
  CGroundModelCollision model;
  // The unedited block must load with the true counts, so each failure comes from its one change.
  EXPECT_TRUE(model.Load(file, V, N));
}

TEST(FloorCollision, MalformedFloorBlocksFail) {
  std::vector<D3DXVECTOR4> deck;
  AddSquare(deck, 0, 0, 100, 100, 0);
  // Each of the deck's two triangles gets attribute 1.
  const datagen::FloorData good = datagen::MakeFloor(deck, {{1, 0}, {1, 0}});
  const DWORD V = static_cast<DWORD>(good.vertices.size()), N = static_cast<DWORD>(good.nodes.size());
  struct Case {
    const char* name;
    DWORD vertexCount;
    std::size_t keep;  // bytes of the block kept
  };
  const datagen::Bytes block = datagen::BuildFloorBlock(good);
  // Removing 4 bytes drops the triangle entries; keeping 0 gives an empty block.
  const Case cases[] = {
      {"vertex count not a multiple of 3", V - 1, block.size()},
      {"triangle entries cut short", V, block.size() - 1},
      {"no triangle entries", V, block.size() - 4},
      {"empty", V, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first keep bytes of the block are visible through the file.
    CWinMemFile file(block.data(), static_cast<DWORD>(c.keep));
    CFloorCollisionWithInfo floor;
    EXPECT_FALSE(floor.Load(file, c.vertexCount, N));
    float top;
    EXPECT_FALSE(floor.GetTopHeight(50, 50, top));
  }
  CWinMemFile file(block.data(), static_cast<DWORD>(block.size()));
  CFloorCollisionWithInfo floor;
  ASSERT_TRUE(floor.Load(file, V, N));
  SFloorHit hit;
  // (50, 20) lies inside the deck, so the loaded attribute 1 must come back.
  ASSERT_TRUE(floor.GetFloorInfo(50, 20, hit));
  EXPECT_EQ(hit.attribute, 1);
}

}  // namespace

}  // namespace collision_tests
