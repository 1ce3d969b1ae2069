// The demo town's land field as the data set writes it: the mesh is a sound
// portal graph with walled edges, routes stay on it, and the points, walks
// and camera eyes the tour fixes agree with the mesh, the ground and the
// walls.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/KeyCurve.h"
#include "core/WinMemFile.h"
#include "land/FloorCollision.h"
#include "land/NavMesh.h"
#include "land/QSGroundInfo.h"
#include "land/WallCollision.h"
#include "land/tests/VisibilityRoute.h"
#include "tools/datagen/DemoTown.h"

namespace {

// The town's land field, written and loaded once for the whole executable.
struct Town {
  datagen::Bytes bytes;
  SLandFieldHeader header;
  CNavMesh mesh;
  CFloorCollisionWithInfo floor;
  CWallCollision walls;
  CLandGroundInfo ground;
  bool loaded = false;

  Town() {
    datagen::LandFieldContent content;
    std::string error;
    if (!datagen::BuildDemoTownLandField(content, error)) {
      ADD_FAILURE() << error;
      return;
    }
    bytes = datagen::BuildLandFieldFile(content);
    CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
    loaded = ReadLandFieldHeader(file, header) && header.fieldNumber == datagen::kDemoTownLandNumber &&
             header.skyOffset != -1 && SeekLandSection(file, header.floorOffset) &&
             floor.Load(file, header.floorVertexCount, header.floorNodeCount) &&
             SeekLandSection(file, header.navMeshOffset) && mesh.Load(file) &&
             SeekLandSection(file, header.wallOffset) &&
             walls.Load(file, header.wallVertexCount, header.wallNodeCount) && ground.Load(header, file);
  }
  float GroundHeight(float x, float z) const {
    float h = ground.GetHeight(x, z), top;
    if (floor.GetTopHeight(x, z, top) && top >= h) h = top;
    return h;
  }
};

Town& TheTown() {
  static Town town;
  return town;
}

CPosition2D At(float x, float z) {
  return CPosition2D(z, x);
}

float DistanceToNavWalls(const CNavMesh& mesh, const CPosition2D& p) {
  float best = 1e30f;
  for (const SNavWall& w : mesh.GetWalls())
    best = std::min(best, Distance2D(p, ClosestPointOnSegment2D(p, mesh.GetVertices()[w.a], mesh.GetVertices()[w.b])));
  return best;
}

class TownTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TheTown().loaded); }
  Town& town = TheTown();
};

TEST_F(TownTest, EveryInnerEdgeIsOnePortalAndEveryBoundaryEdgeAWall) {
  const CNavMesh& mesh = town.mesh;
  const auto& tris = mesh.GetTriangles();
  const auto& nodes = mesh.GetPathNodes();
  const auto& vertices = mesh.GetVertices();
  std::map<std::pair<WORD, WORD>, int> walls;
  for (const SNavWall& w : mesh.GetWalls()) ++walls[{static_cast<WORD>(w.a), static_cast<WORD>(w.b)}];
  std::size_t boundaryEdges = 0;
  std::vector<int> portalUses(nodes.size(), 0);
  for (std::size_t t = 0; t < tris.size(); ++t) {
    const SNavTriangle& tri = tris[t];
    EXPECT_GT(
        Cross2D(vertices[tri.vertex[1]] - vertices[tri.vertex[0]], vertices[tri.vertex[2]] - vertices[tri.vertex[1]]),
        0.0f);
    for (int k = 0; k < 3; ++k) {
      const WORD a = tri.vertex[k], b = tri.vertex[(k + 1) % 3];
      const WORD n = tri.node[k];
      if (n == kNavNone) {
        ++boundaryEdges;
        EXPECT_EQ((walls[{b, a}]), 1) << "boundary edge of triangle " << t << " without its wall";
        continue;
      }
      ASSERT_LT(n, nodes.size());
      ++portalUses[n];
      const SNavPathNode& portal = nodes[n];
      const WORD other = portal.triangleA == t ? portal.triangleB : portal.triangleA;
      ASSERT_TRUE(portal.triangleA == t || portal.triangleB == t);
      ASSERT_LT(other, tris.size());
      // The other triangle holds the same edge the other way round.
      bool shared = false;
      for (int j = 0; j < 3; ++j)
        shared =
            shared || (tris[other].vertex[j] == b && tris[other].vertex[(j + 1) % 3] == a && tris[other].node[j] == n);
      EXPECT_TRUE(shared);
      const CPosition2D mid = (vertices[a] + vertices[b]) * 0.5f;
      EXPECT_EQ(vertices[portal.vertex], mid);
    }
  }
  EXPECT_EQ(boundaryEdges, mesh.GetWalls().size());
  for (std::size_t n = 2; n < nodes.size(); ++n) EXPECT_EQ(portalUses[n], 2) << "portal " << n;
  EXPECT_EQ(nodes[0].triangleB, kNavNone);
  EXPECT_EQ(nodes[1].triangleB, kNavNone);
  EXPECT_EQ(nodes[1].link[3], kNavNone);
}

// A route from `a` to `b`: it starts and ends there, no leg crosses a wall,
// and every leg stays on the mesh, sampled every `step` units.
void ExpectARouteOnTheMesh(CNavMesh& mesh, const std::vector<CPosition2D>& route, const CPosition2D& a,
                           const CPosition2D& b, float step) {
  ASSERT_GE(route.size(), 2u);
  EXPECT_EQ(route.front(), a);
  EXPECT_EQ(route.back(), b);
  for (std::size_t j = 1; j < route.size(); ++j) {
    const D3DXVECTOR4 ray[2] = {route[j - 1].ToWorld(), route[j].ToWorld()};
    SNavWallHit hit;
    EXPECT_FALSE(mesh.IntersectWall(ray, hit)) << "leg " << j;
    const float length = Distance2D(route[j - 1], route[j]);
    for (float s = 0; s <= length; s += step)
      ASSERT_TRUE(mesh.IsOnMesh(route[j - 1] + (route[j] - route[j - 1]) * (s / length))) << "leg " << j;
  }
}

TEST_F(TownTest, RandomWalkableRoutesStayOnTheMeshAndCrossNoWall) {
  CNavMesh& mesh = town.mesh;
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  std::vector<CPosition2D> walkable;
  for (int r = 0; r < plan.rows; ++r)
    for (int c = 0; c < plan.columns; ++c)
      if (plan.Walkable(c, r)) walkable.push_back(At((c + 0.5f) * plan.cellSize, (r + 0.5f) * plan.cellSize));
  ASSERT_GT(walkable.size(), 1000u);
  std::mt19937 rng(2024);
  std::uniform_int_distribution<std::size_t> pick(0, walkable.size() - 1);
  for (int i = 0; i < 24; ++i) {
    const CPosition2D a = walkable[pick(rng)], b = walkable[pick(rng)];
    SCOPED_TRACE(testing::Message() << "from " << a.v << ", " << a.u << " to " << b.v << ", " << b.u);
    std::vector<CPosition2D> route;
    ASSERT_TRUE(mesh.FindPath(a, b, route));
    ExpectARouteOnTheMesh(mesh, route, a, b, 50.0f);
    ASSERT_FALSE(HasFatalFailure());
  }
}

float RouteLength(const std::vector<CPosition2D>& route) {
  float length = 0.0f;
  for (std::size_t i = 1; i < route.size(); ++i) length += Distance2D(route[i - 1], route[i]);
  return length;
}

// Routes between many pairs of points, cell centres (which line up with the
// grid's corners and with each other, so routes graze corners) and points
// anywhere in a cell, against the visibility graph of the corridor's corners.
// They are the same route, except where a sight line of the graph touches a
// vertex that is no corner (a vertex inside a straight wall of chain A, a
// corner turning away): the graph counts it blocked and goes round by other
// corners, where the string runs straight past it. There the route must be
// shorter and still stay on the mesh.
TEST_F(TownTest, RoutesMatchTheVisibilityGraphOfTheCorridorsCorners) {
  CNavMesh& mesh = town.mesh;
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  std::vector<std::pair<int, int>> cells;
  for (int r = 0; r < plan.rows; ++r)
    for (int c = 0; c < plan.columns; ++c)
      if (plan.Walkable(c, r)) cells.emplace_back(c, r);
  std::mt19937 rng(60);
  std::uniform_int_distribution<std::size_t> pick(0, cells.size() - 1);
  std::uniform_real_distribution<float> within(0.02f, 0.98f);
  std::size_t corridors = 0, same = 0, shorter = 0;
  for (int i = 0; i < 400; ++i) {
    const bool centres = i % 2 == 0;
    auto point = [&] {
      const auto [c, r] = cells[pick(rng)];
      const float fx = centres ? 0.5f : within(rng), fz = centres ? 0.5f : within(rng);
      return At((c + fx) * plan.cellSize, (r + fz) * plan.cellSize);
    };
    const CPosition2D a = point(), b = point();
    SCOPED_TRACE(testing::Message() << "from " << a.v << ", " << a.u << " to " << b.v << ", " << b.u);
    std::vector<CPosition2D> route, expected;
    ASSERT_TRUE(mesh.FindPath(a, b, route));
    if (mesh.GetChainA().empty()) continue;
    ++corridors;
    const SNavPathWork& work = mesh.GetLastPathWork();
    EXPECT_LE(work.funnelSteps, 3 * work.corridorEntries);
    ASSERT_TRUE(navtest::CVisibilityRoute(mesh).Build(expected));
    if (route == expected) {
      ++same;
      continue;
    }
    ++shorter;
    EXPECT_LT(RouteLength(route), RouteLength(expected) - 1.0f);
    ExpectARouteOnTheMesh(mesh, route, a, b, 20.0f);
    ASSERT_FALSE(HasFatalFailure());
  }
  // Most routes cross the town through a corridor; a few in a hundred graze
  // a vertex that is no corner.
  EXPECT_GT(corridors, 250u);
  EXPECT_LE(shorter * 10, corridors);
  std::cout << corridors << " routes through a corridor: " << same << " the same, " << shorter << " shorter\n";
}

TEST_F(TownTest, FixedPointsLieOnTheMeshClearOfWalls) {
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  for (const datagen::TownFixedPoint& p : plan.fixedPoints) {
    SCOPED_TRACE(testing::Message() << p.what << " at " << p.at.x << ", " << p.at.z);
    EXPECT_TRUE(town.mesh.IsOnMesh(At(p.at.x, p.at.z)));
    EXPECT_GE(DistanceToNavWalls(town.mesh, At(p.at.x, p.at.z)), 60.0f);
  }
  // The placements the tour gives with heights stand on the ground.
  EXPECT_NEAR(town.GroundHeight(28865.73f, 31035.32f), 395.56f, 10.0f);
  EXPECT_NEAR(town.GroundHeight(32445.0f, 18605.0f), 497.0f, 10.0f);
}

TEST_F(TownTest, EveryWaypointWalkerHasARouteFromThePartStart) {
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  const datagen::TownFixedPoint& start = plan.fixedPoints.front();
  int targets = 0;
  for (const datagen::TownFixedPoint& p : plan.fixedPoints) {
    if (p.what != "waypoint target") continue;
    ++targets;
    std::vector<CPosition2D> route;
    EXPECT_TRUE(town.mesh.FindPath(At(start.at.x, start.at.z), At(p.at.x, p.at.z), route)) << p.at.x << ", " << p.at.z;
  }
  EXPECT_EQ(targets, 40);
}

TEST_F(TownTest, WalkSplinesStayOnTheMesh) {
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  for (const char* name : {"P0-1", "P0-2", "P0-3", "P0-4", "P0-5", "N0-4", "P2", "N2-2"}) {
    SCOPED_TRACE(name);
    const datagen::TownSpline* spline = plan.FindSpline(name);
    ASSERT_NE(spline, nullptr);
    std::vector<D3DXVECTOR4> points;
    for (const datagen::TownPoint& p : spline->points) points.push_back(D3DXVECTOR4(p.x, 0.0f, p.z, 1.0f));
    CKeyCurve curve;
    ASSERT_TRUE(
        curve.Build(static_cast<UINT>(points.size()), spline->times.data(), points.data(), D3DXVECTOR4(0, 0, 0, 0)));
    for (float t = 0.0f; t <= spline->times.back(); t += 0.25f) {
      D3DXVECTOR4 p;
      curve.FindKey(t)->EvaluateKey(&p, t);
      EXPECT_TRUE(town.mesh.IsOnMesh(At(p.x, p.z))) << "t " << t << " at " << p.x << ", " << p.z;
    }
  }
  // The part-0 walks join end to start.
  for (int i = 1; i < 5; ++i) {
    const auto* a = plan.FindSpline("P0-" + std::to_string(i));
    const auto* b = plan.FindSpline("P0-" + std::to_string(i + 1));
    EXPECT_NEAR(a->points.back().x, b->points.front().x, 0.1f);
    EXPECT_NEAR(a->points.back().z, b->points.front().z, 0.1f);
  }
}

TEST_F(TownTest, FixedCameraEyesStandAboveTheGroundAndSeeTheirWalker) {
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  for (const datagen::TownCamera& cam : plan.cameras) {
    SCOPED_TRACE(testing::Message() << "eye " << cam.eye[0] << ", " << cam.eye[2]);
    EXPECT_GE(cam.eye[1] - town.GroundHeight(cam.eye[0], cam.eye[2]), 100.0f);
    const D3DXVECTOR4 ray[2] = {
        D3DXVECTOR4(cam.eye[0], cam.eye[1], cam.eye[2], 1.0f),
        D3DXVECTOR4(cam.framed.x, town.GroundHeight(cam.framed.x, cam.framed.z) + 150.0f, cam.framed.z, 1.0f)};
    SGroundHit hit;
    EXPECT_FALSE(town.walls.RayCast(0, ray, hit)) << "a wall at " << hit.point.x << ", " << hit.point.z;
    EXPECT_FALSE(town.ground.RayCast(ray, hit)) << "the ground at " << hit.point.x << ", " << hit.point.z;
    EXPECT_TRUE(town.mesh.IsOnMesh(At(cam.framed.x, cam.framed.z)));
    // The walker lies ahead of the eye.
    const float dx = cam.framed.x - cam.eye[0], dz = cam.framed.z - cam.eye[2];
    EXPECT_GT(dx * cam.direction[0] + dz * cam.direction[2], 0.0f);
  }
}

TEST_F(TownTest, FloorsOnlyOnThePiersAndFootstepsByKind) {
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  for (int r = 0; r < plan.rows; ++r)
    for (int c = 0; c < plan.columns; ++c) {
      const float x = (c + 0.5f) * plan.cellSize, z = (r + 0.5f) * plan.cellSize;
      float top;
      const bool floor = town.floor.GetTopHeight(x, z, top);
      const BYTE kind = plan.Cell(c, r);
      EXPECT_EQ(floor, kind == datagen::kTownPier) << c << ", " << r;
      SGroundInfo info;
      town.ground.GetGroundInfo(x, z, info);
      const int expected = kind == datagen::kTownPlaza ? 2 : kind == datagen::kTownPier ? 1 : 0;
      EXPECT_EQ(info.attribute, expected) << c << ", " << r;
      if (kind == datagen::kTownPier) {
        SFloorHit hit;
        ASSERT_TRUE(town.floor.GetFloorInfo(x, z, hit));
        EXPECT_NEAR(hit.height, 400.0f, 0.5f);
        EXPECT_EQ(hit.attribute, 1);
        EXPECT_EQ(hit.blend, -1.0f);
      }
    }
  // The basin lies under the sea; the quay and the town above it.
  EXPECT_LT(town.ground.GetHeight(20000.0f, 40000.0f), 0.0f);
  EXPECT_EQ(town.ground.GetHeight(20000.0f, 33000.0f), 400.0f);
  EXPECT_GT(town.ground.GetHeight(30000.0f, 1000.0f), 2000.0f);
}

}  // namespace
