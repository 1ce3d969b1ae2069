// The navigation mesh on small fixtures drawn with the data set builder: an L
// corridor, a 3 x 3 room, the same room round a pillar, and two islands.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/WinMemFile.h"
#include "land/NavMesh.h"
#include "land/tests/VisibilityRoute.h"
#include "tools/datagen/NavMeshBuilder.h"

namespace {

using datagen::NavMeshData;

constexpr float kCell = 100.0f;

// World (x, z) as a mesh point.
CPosition2D At(float x, float z) {
  return CPosition2D(z, x);
}

NavMeshData MeshFromCells(int columns, int rows, const std::function<bool(int, int)>& walkable) {
  NavMeshData data;
  std::string error;
  const datagen::NavCellGrid grid = datagen::MakeNavCellGrid(0.0f, 0.0f, kCell, columns, rows, walkable);
  EXPECT_TRUE(datagen::BuildNavMeshFromCells(grid, data, error)) << error;
  return data;
}

NavMeshData LCorridor() {
  return MeshFromCells(5, 5, [](int c, int r) { return r == 0 || c == 4; });
}
NavMeshData Room() {
  return MeshFromCells(3, 3, [](int, int) { return true; });
}
NavMeshData Ring() {
  return MeshFromCells(3, 3, [](int c, int r) { return !(c == 1 && r == 1); });
}
// A staircase of cells: every step adds reflex corners on both sides, more
// than the corner sort handles by insertion alone.
NavMeshData Staircase() {
  return MeshFromCells(41, 42, [](int c, int r) { return r == c || r == c + 1; });
}
// A corridor two cells wide that climbs `height` cells and comes down again,
// `teeth` times over: every step of every slope is a corner on both sides, and
// the route must bend round every tooth.
NavMeshData ZigZag(int teeth, int height) {
  return MeshFromCells(2 * height * teeth + 1, height + 2, [height](int c, int r) {
    const int phase = c % (2 * height);
    const int row = phase <= height ? phase : 2 * height - phase;
    return r == row || r == row + 1;
  });
}
// A corridor one cell wide winding inwards from the corner of a `size` x
// `size` square, one cell of wall between its rings; `end` is the world
// point at the centre of its last cell.
NavMeshData Spiral(int size, CPosition2D& end) {
  std::vector<bool> cells(static_cast<std::size_t>(size) * size, false);
  int c = 0, r = 0;
  cells[0] = true;
  const int dc[4] = {1, 0, -1, 0}, dr[4] = {0, 1, 0, -1};
  int length = size - 1;
  for (int leg = 0; length > 0; ++leg) {
    for (int k = 0; k < length; ++k) {
      c += dc[leg % 4];
      r += dr[leg % 4];
      cells[c + static_cast<std::size_t>(r) * size] = true;
    }
    if (leg >= 2 && leg % 2 == 0) length -= 2;
  }
  end = At((c + 0.5f) * kCell, (r + 0.5f) * kCell);
  return MeshFromCells(size, size, [&](int x, int y) { return cells[x + static_cast<std::size_t>(y) * size]; });
}
NavMeshData SmallZigZag() {
  return ZigZag(3, 4);
}
NavMeshData Islands() {
  return MeshFromCells(6, 2, [](int c, int) { return c < 2 || c >= 4; });
}

// Loads through the file interface, as the land scene does.
void Load(CNavMesh& mesh, const NavMeshData& data) {
  const datagen::Bytes block = datagen::BuildNavMeshBlock(data);
  CWinMemFile file(block.data(), static_cast<DWORD>(block.size()));
  ASSERT_TRUE(mesh.Load(file));
}

bool CrossesWall(CNavMesh& mesh, const CPosition2D& a, const CPosition2D& b) {
  const D3DXVECTOR4 ray[2] = {a.ToWorld(), b.ToWorld()};
  SNavWallHit hit;
  return mesh.IntersectWall(ray, hit) != 0;
}

float DistanceToSegment(const CPosition2D& p, const CPosition2D& a, const CPosition2D& b) {
  return Distance2D(p, ClosestPointOnSegment2D(p, a, b));
}

struct RouteCase {
  const char* name;
  NavMeshData (*fixture)();
  CPosition2D start, goal;
  BOOL result;
  std::size_t points;  // expected route size (0: not checked beyond the result)
  // Inner corners the route must pass 1 unit off (world x, z).
  std::vector<CPosition2D> corners;
};

TEST(NavMesh, FindPathTable) {
  const RouteCase cases[] = {
      {"no wall between the ends: two points across several triangles", Room, At(20, 20), At(280, 270), TRUE, 2, {}},
      // The sight line from the corner to the start meets the corridor edges
      // that end on the start's own chain entry: such hits within 0.05 of the
      // target do not block it, or the route would need more points.
      {"round the inside corner of an L", LCorridor, At(50, 50), At(450, 450), TRUE, 3, {At(400, 100)}},
      {"round a pillar: two corners", Ring, At(150, 50), At(150, 250), TRUE, 4, {}},
      {"up a staircase of many corners", Staircase, At(95, 5), At(4005, 4195), TRUE, 0, {}},
      {"along a zig-zag corridor", SmallZigZag, At(50, 50), At(2450, 50), TRUE, 0, {}},
      {"goal on another island", Islands, At(50, 50), At(450, 50), FALSE, 0, {}},
      {"start off the mesh inside the L's bend", LCorridor, At(250, 300), At(450, 450), TRUE, 0, {}},
      {"goal off the mesh beyond the corridor's end", LCorridor, At(50, 50), At(-200, 50), TRUE, 0, {}},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    CNavMesh mesh;
    Load(mesh, c.fixture());
    std::vector<CPosition2D> route{At(1, 1)};
    ASSERT_EQ(mesh.FindPath(c.start, c.goal, route), c.result);
    if (!c.result) {
      EXPECT_TRUE(route.empty());
      continue;
    }
    ASSERT_GE(route.size(), 2u);
    if (c.points) {
      EXPECT_EQ(route.size(), c.points);
    }
    if (c.fixture == Staircase) {
      EXPECT_GT(route.size(), 3u);
    }
    // Ends on the mesh where they were on it; every point on the mesh; no leg
    // leaves through a wall.
    if (mesh.IsOnMesh(c.start)) {
      EXPECT_EQ(route.front(), c.start);
    }
    if (mesh.IsOnMesh(c.goal)) {
      EXPECT_EQ(route.back(), c.goal);
    }
    for (std::size_t i = 0; i < route.size(); ++i) {
      EXPECT_TRUE(mesh.IsOnMesh(route[i])) << "point " << i;
      if (i > 0) {
        EXPECT_FALSE(CrossesWall(mesh, route[i - 1], route[i])) << "leg " << i;
      }
    }
    // The route through the corridor is the one the visibility graph of its
    // corners gives, found in work linear in the corridor's length.
    std::vector<CPosition2D> expected;
    ASSERT_TRUE(navtest::CVisibilityRoute(mesh).Build(expected));
    EXPECT_EQ(route, expected);
    const SNavPathWork& work = mesh.GetLastPathWork();
    EXPECT_LE(work.funnelSteps, 3 * work.corridorEntries);
    for (const CPosition2D& corner : c.corners) {
      float nearest = 1e9f;
      for (std::size_t i = 1; i + 1 < route.size(); ++i) nearest = std::min(nearest, Distance2D(route[i], corner));
      EXPECT_NEAR(nearest, std::sqrt(2.0f), 0.01f);
    }
  }
}

TEST(NavMesh, RoundThePillarPassesClearOfItsCorners) {
  CNavMesh mesh;
  Load(mesh, Ring());
  std::vector<CPosition2D> route;
  ASSERT_TRUE(mesh.FindPath(At(150, 50), At(150, 250), route));
  ASSERT_EQ(route.size(), 4u);
  // The pillar occupies x, z in [100, 200]. Each inner point stands beside one
  // of its corners, moved 1 unit off the corridor's edges there: outside the
  // pillar, within 1.5 of the corner, on one side of it.
  const CPosition2D pillar[4] = {At(100, 100), At(200, 100), At(100, 200), At(200, 200)};
  float side = 0.0f;
  for (std::size_t i = 1; i + 1 < route.size(); ++i) {
    const float x = route[i].v, z = route[i].u;
    EXPECT_FALSE(x > 100 && x < 200 && z > 100 && z < 200) << "point " << i << " inside the pillar";
    float nearest = 1e9f;
    for (const CPosition2D& corner : pillar) nearest = std::min(nearest, Distance2D(route[i], corner));
    EXPECT_GT(nearest, 0.4f);
    EXPECT_LT(nearest, 1.5f);
    if (i == 1) side = x < 150 ? -1.0f : 1.0f;
    EXPECT_EQ(x < 150 ? -1.0f : 1.0f, side) << "both corners on one side";
  }
}

TEST(NavMesh, NearestWalkablePointFromOffTheMesh) {
  CNavMesh mesh;
  Load(mesh, LCorridor());
  CPosition2D out;
  // From inside the bend the cast along +x reaches the vertical arm first.
  const WORD t = mesh.FindNearestWalkable(At(250, 300), out);
  ASSERT_NE(t, kNavNone);
  EXPECT_NEAR(out.v, 401.0f, 0.01f);
  EXPECT_NEAR(out.u, 300.0f, 0.01f);
  EXPECT_TRUE(mesh.IsOnMesh(out));

  // Far away, none of the eight casts meets the room: the cast towards
  // triangle 0's centroid decides.
  CNavMesh room;
  Load(room, Room());
  const CPosition2D far = At(1000, 2000);
  const WORD u = room.FindNearestWalkable(far, out);
  ASSERT_NE(u, kNavNone);
  EXPECT_TRUE(room.IsOnMesh(out));
  const CPosition2D centroid = room.GetTriangleCentroid(0);
  EXPECT_NEAR(DistanceToSegment(out, far, centroid), 0.0f, 0.05f);
}

TEST(NavMesh, WallsCountOneWayAndEdgesCountAsOnTheMesh) {
  CNavMesh mesh;
  Load(mesh, Room());
  // Leaving through the south wall counts, entering through it does not.
  EXPECT_TRUE(CrossesWall(mesh, At(50, 50), At(50, -100)));
  EXPECT_FALSE(CrossesWall(mesh, At(50, -100), At(50, 50)));
  const D3DXVECTOR4 ray[2] = {At(50, 50).ToWorld(), At(50, -100).ToWorld()};
  SNavWallHit hit;
  ASSERT_TRUE(mesh.IntersectWall(ray, hit));
  EXPECT_NEAR(hit.point.x, 50.0f, 1e-3f);
  EXPECT_NEAR(hit.point.z, 0.0f, 1e-3f);
  EXPECT_EQ(hit.point.w, 1.0f);
  // Edges are inside: an edge between two triangles, a boundary edge, a corner.
  EXPECT_TRUE(mesh.IsOnMesh(At(100, 50)));
  EXPECT_TRUE(mesh.IsOnMesh(At(0, 50)));
  EXPECT_TRUE(mesh.IsOnMesh(At(300, 300)));
  EXPECT_FALSE(mesh.IsOnMesh(At(-0.01f, 50)));
}

TEST(NavMesh, FindPathNearStopsShortOfTheTarget) {
  CNavMesh mesh;
  Load(mesh, LCorridor());
  CPosition2D out;
  // Already near: the target itself.
  ASSERT_TRUE(mesh.FindPathNear(At(50, 50), At(60, 50), 20.0f, 200.0f, out));
  EXPECT_EQ(out, At(60, 50));
  // Down the corridor: a walkable point about `near` short of the target.
  ASSERT_TRUE(mesh.FindPathNear(At(50, 50), At(450, 450), 50.0f, 200.0f, out));
  EXPECT_TRUE(mesh.IsOnMesh(out));
  EXPECT_LE(Distance2D(out, At(450, 450)), 200.0f);
  // A zero-length last leg stops where it stands.
  ASSERT_TRUE(mesh.FindPathNear(At(50, 50), At(50, 50), 0.0f, 200.0f, out));
  EXPECT_TRUE(std::isfinite(out.u) && std::isfinite(out.v));
  EXPECT_TRUE(mesh.IsOnMesh(out));
  // No walkable triangle near the target.
  EXPECT_FALSE(mesh.FindPathNear(At(50, 50), At(5000, 5000), 50.0f, 200.0f, out));
  // A target on the other island: no route, no stale answer.
  CNavMesh islands;
  Load(islands, Islands());
  EXPECT_FALSE(islands.FindPathNear(At(50, 50), At(450, 50), 10.0f, 50.0f, out));
}

// ---- malformed blocks ------------------------------------------------------

struct BadBlock {
  const char* name;
  std::function<void(NavMeshData&)> edit;    // applied before writing
  std::function<void(datagen::Bytes&)> cut;  // applied to the bytes
};

TEST(NavMesh, MalformedBlocksFailAndLeaveAnEmptyMesh) {
  const BadBlock cases[] = {
      {"header only", nullptr, [](datagen::Bytes& b) { b.resize(kNavHeaderSize); }},
      {"last byte missing", nullptr, [](datagen::Bytes& b) { b.pop_back(); }},
      {"empty", nullptr, [](datagen::Bytes& b) { b.clear(); }},
      {"vertex count past the end", nullptr, [](datagen::Bytes& b) { b[0] = b[1] = 0xFF; }},
      {"path node count past the end", nullptr, [](datagen::Bytes& b) { b[10] = b[11] = 0xFF; }},
      {"one vertex", [](NavMeshData& m) { m.vertices.resize(1); }, nullptr},
      {"one path node", [](NavMeshData& m) { m.pathNodes.resize(1); }, nullptr},
      {"no triangle", [](NavMeshData& m) { m.triangles.clear(); }, nullptr},
      {"no triangle tree", [](NavMeshData& m) { m.triangleTree.clear(); }, nullptr},
      {"no wall tree", [](NavMeshData& m) { m.wallTree.clear(); }, nullptr},
      {"triangle vertex out of range", [](NavMeshData& m) { m.triangles[3].vertex[1] = 60000; }, nullptr},
      {"triangle node out of range", [](NavMeshData& m) { m.triangles[0].node[0] = 60000; }, nullptr},
      {"triangle names a placeholder node", [](NavMeshData& m) { m.triangles[0].node[2] = 1; }, nullptr},
      {"path node vertex out of range", [](NavMeshData& m) { m.pathNodes[2].vertex = 60000; }, nullptr},
      {"path node link out of range", [](NavMeshData& m) { m.pathNodes[2].link[1] = 60000; }, nullptr},
      {"path node triangle out of range", [](NavMeshData& m) { m.pathNodes[2].triangleB = 60000; }, nullptr},
      {"placeholder on the wrong vertex", [](NavMeshData& m) { m.pathNodes[1].vertex = 5; }, nullptr},
      {"wall vertex out of range", [](NavMeshData& m) { m.walls[0].b = 70000; }, nullptr},
      {"tree child out of range", [](NavMeshData& m) { m.triangleTree[0].second = 60000; }, nullptr},
      {"tree leaf out of range", [](NavMeshData& m) { m.triangleTree.back().first = 60000; }, nullptr},
      {"wall leaf out of range", [](NavMeshData& m) { m.wallTree.back().first = 60000; }, nullptr},
      {"tree cycle back to the root", [](NavMeshData& m) { m.wallTree[1].first = 0; }, nullptr},
      {"tree node shared by two parents", [](NavMeshData& m) { m.triangleTree[0].first = m.triangleTree[0].second; },
       nullptr},
  };
  for (const BadBlock& c : cases) {
    SCOPED_TRACE(c.name);
    NavMeshData data = LCorridor();
    ASSERT_GT(data.wallTree.size(), 2u);
    if (c.edit) c.edit(data);
    datagen::Bytes block = datagen::BuildNavMeshBlock(data);
    if (c.cut) c.cut(block);
    CWinMemFile file(block.data(), static_cast<DWORD>(block.size()));
    CNavMesh mesh;
    EXPECT_FALSE(mesh.Load(file));
    EXPECT_TRUE(mesh.IsEmpty());
    EXPECT_FALSE(mesh.IsOnMesh(At(50, 50)));
    std::vector<CPosition2D> route{At(1, 1)};
    EXPECT_FALSE(mesh.FindPath(At(50, 50), At(450, 450), route));
    EXPECT_TRUE(route.empty());
    CPosition2D out;
    EXPECT_FALSE(mesh.FindPathNear(At(50, 50), At(450, 450), 10.0f, 100.0f, out));
    const D3DXVECTOR4 ray[2] = {At(50, 50).ToWorld(), At(50, -100).ToWorld()};
    SNavWallHit hit;
    EXPECT_FALSE(mesh.IntersectWall(ray, hit));
  }
}

// Blocks that load but are drawn to make the path search work hard: long
// corridors full of corners. Testing every pair of corners for sight along the
// corridor took time cubic in its length (a zig-zag block of 300 KB took
// seconds per route); the string pull looks at each corridor vertex a bounded
// number of times, which the mesh's own counters show.
struct Corridor {
  NavMeshData data;
  CPosition2D start, goal;
};
struct HostileCorridor {
  const char* name;
  std::function<Corridor()> make;
  std::size_t minCorridor;  // corridor entries at least (both chains)
  std::size_t minPoints;    // route points at least
};

TEST(NavMesh, HostileCorridorsCostWorkLinearInTheirLength) {
  const HostileCorridor cases[] = {
      {"zig-zag corridor of 20 teeth 20 steps high",
       [] {
         return Corridor{ZigZag(20, 20), At(50, 50), At(80050, 50)};
       },
       2000, 40},
      {"spiral of 15 rings",
       [] {
         Corridor c;
         c.data = Spiral(61, c.goal);
         c.start = At(50, 50);
         return c;
       },
       3000, 40},
  };
  for (const HostileCorridor& c : cases) {
    SCOPED_TRACE(c.name);
    const Corridor corridor = c.make();
    const NavMeshData& data = corridor.data;
    const CPosition2D goal = corridor.goal;
    const datagen::Bytes block = datagen::BuildNavMeshBlock(data);
    CWinMemFile file(block.data(), static_cast<DWORD>(block.size()));
    CNavMesh mesh;
    ASSERT_TRUE(mesh.Load(file));
    std::vector<CPosition2D> route;
    ASSERT_TRUE(mesh.FindPath(corridor.start, goal, route));
    const SNavPathWork& work = mesh.GetLastPathWork();
    std::cout << c.name << ": block " << block.size() << " bytes, " << mesh.GetPathNodes().size() << " path nodes, "
              << work.nodesExpanded << " expanded, " << work.corridorEntries << " corridor entries, "
              << work.funnelSteps << " funnel steps, " << route.size() << " points\n";
    EXPECT_GE(work.corridorEntries, c.minCorridor);
    EXPECT_LE(work.funnelSteps, 3 * work.corridorEntries);
    EXPECT_LE(work.nodesExpanded, 2 * mesh.GetPathNodes().size());
    EXPECT_GE(route.size(), c.minPoints);
    EXPECT_EQ(route.front(), corridor.start);
    EXPECT_EQ(route.back(), goal);
    for (std::size_t i = 1; i < route.size(); ++i)
      EXPECT_FALSE(CrossesWall(mesh, route[i - 1], route[i])) << "leg " << i;
  }
}

// ---- the 2-D helpers -------------------------------------------------------

TEST(NavGeometry, TwoDimensionalHelpers) {
  const CPosition2D a(0, 0), b(10, 0), c(0, 10);
  EXPECT_TRUE(PointInTriangle2D(CPosition2D(5, 5), a, b, c));  // on the hypotenuse
  EXPECT_TRUE(PointInTriangle2D(a, a, b, c));
  EXPECT_FALSE(PointInTriangle2D(CPosition2D(6, 6), a, b, c));
  EXPECT_TRUE(SegmentHitsCircle2D(CPosition2D(-5, 1), CPosition2D(5, 1), CPosition2D(0, 0), 4.0f));
  EXPECT_FALSE(SegmentHitsCircle2D(CPosition2D(-5, 3), CPosition2D(5, 3), CPosition2D(0, 0), 4.0f));
  EXPECT_FALSE(
      SegmentHitsCircle2D(CPosition2D(3, 0), CPosition2D(5, 0), CPosition2D(0, 0), 4.0f));  // both roots behind
  EXPECT_EQ(ClosestPointOnSegment2D(CPosition2D(-3, 4), a, b), a);
  EXPECT_EQ(ClosestPointOnSegment2D(CPosition2D(4, 4), a, b), CPosition2D(4, 0));
  EXPECT_EQ(ClosestPointOnSegment2D(CPosition2D(4, 4), a, a), a);
  CPosition2D hit(99, 99);
  EXPECT_EQ(IntersectLines2D(a, CPosition2D(1, 0), CPosition2D(0, 5), CPosition2D(2, 0), &hit), 0);
  EXPECT_EQ(hit, CPosition2D(99, 99));
  EXPECT_EQ(IntersectLines2D(a, CPosition2D(1, 0), CPosition2D(3, -5), CPosition2D(0, 1), &hit), -1);
  EXPECT_EQ(hit, CPosition2D(3, 0));
  // A right angle's corner moves 1 off both edges, towards their right-hand
  // normals; parallel edges keep it.
  const CPosition2D corner = OffsetCorner2D(CPosition2D(0, 0), CPosition2D(10, 0), CPosition2D(10, 10), 1.0f);
  EXPECT_NEAR(corner.u, 11.0f, 1e-4f);
  EXPECT_NEAR(corner.v, -1.0f, 1e-4f);
  EXPECT_EQ(OffsetCorner2D(CPosition2D(0, 0), CPosition2D(10, 0), CPosition2D(20, 0), 1.0f), CPosition2D(10, 0));
  EXPECT_EQ(OffsetCorner2D(CPosition2D(0, 0), CPosition2D(0, 0), CPosition2D(20, 0), 1.0f), CPosition2D(0, 0));
  // Nearest point: inside is itself; outside moves 1 towards the centroid.
  EXPECT_EQ(NearestPointOnTriangle2D(CPosition2D(1, 1), a, b, c), CPosition2D(1, 1));
  const CPosition2D near = NearestPointOnTriangle2D(CPosition2D(5, -5), a, b, c);
  EXPECT_TRUE(PointInTriangle2D(near, a, b, c));
  EXPECT_NEAR(Distance2D(near, CPosition2D(5, 0)), 1.0f, 1e-4f);
  EXPECT_TRUE(TriangleNearCircle2D(CPosition2D(5, -3), 5.0f, a, b, c));
  EXPECT_FALSE(TriangleNearCircle2D(CPosition2D(5, -3), 3.5f, a, b, c));
  const float m[4] = {1, 2, 3, 4};
  EXPECT_EQ(Transform2D(m, CPosition2D(1, 10)), CPosition2D(31, 42));
}

}  // namespace
