// Land geometry on the demo town: route searches, wall and ray casts through
// the box trees, and the walkers' per-frame ground queries, each against a
// linear scan of the same primitives.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/WinMemFile.h"
#include "land/FloorCollision.h"
#include "land/NavMesh.h"
#include "land/QSGroundInfo.h"
#include "land/WallCollision.h"
#include "tools/datagen/DemoTown.h"

namespace {

// Loaded once from the demo town's land field bytes: the header gives offsets and counts, the
// floor, nav mesh and wall sections are read in that order, then the ground info. walkable holds
// the centre of every walkable plan cell.
struct Town {
  datagen::Bytes bytes;
  SLandFieldHeader header;
  CNavMesh mesh;
  CFloorCollisionWithInfo floor;
  CWallCollision walls;
  CLandGroundInfo ground;
  std::vector<CPosition2D> walkable;

  Town() {
    datagen::LandFieldContent content;
    std::string error;
    datagen::BuildDemoTownLandField(content, error);
    bytes = datagen::BuildLandFieldFile(content);
    CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
    ReadLandFieldHeader(file, header);
    SeekLandSection(file, header.floorOffset);
    floor.Load(file, header.floorVertexCount, header.floorNodeCount);
    SeekLandSection(file, header.navMeshOffset);
    mesh.Load(file);
    SeekLandSection(file, header.wallOffset);
    walls.Load(file, header.wallVertexCount, header.wallNodeCount);
    ground.Load(header, file);
    const datagen::DemoTownPlan& plan = datagen::DemoTown();
    for (int r = 0; r < plan.rows; ++r)
      for (int c = 0; c < plan.columns; ++c)
        if (plan.Walkable(c, r)) walkable.emplace_back((r + 0.5f) * plan.cellSize, (c + 0.5f) * plan.cellSize);
  }
};

// Built on first use and shared by every benchmark below.
Town& TheTown() {
  static Town town;
  return town;
}

// Fixed seed 5, so RandomPairs(208) gives exactly the first 208 of RandomPairs(1000). The two ends
// may coincide. It needs at least one walkable cell.
std::vector<std::pair<CPosition2D, CPosition2D>> RandomPairs(int count) {
  Town& town = TheTown();
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> pick(0, town.walkable.size() - 1);
  std::vector<std::pair<CPosition2D, CPosition2D>> pairs;
  for (int i = 0; i < count; ++i) pairs.emplace_back(town.walkable[pick(rng)], town.walkable[pick(rng)]);
  return pairs;
}

// FindPath for 1000 random walkable pairs of the town.
void BM_FindPath(benchmark::State& state) {
  Town& town = TheTown();
  const auto pairs = RandomPairs(1000);
  // One route vector is reused for every search.
  std::vector<CPosition2D> route;
  for (auto _ : state) {
    for (const auto& [a, b] : pairs) benchmark::DoNotOptimize(town.mesh.FindPath(a, b, route));
  }
  // Items are searches: iterations times 1000.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_FindPath)->Unit(benchmark::kMillisecond);

// Wall casts along 1000 random segments: the wall tree, then every wall.
void BM_WallCastTree(benchmark::State& state) {
  Town& town = TheTown();
  const auto pairs = RandomPairs(1000);
  for (auto _ : state) {
    for (const auto& [a, b] : pairs) {
      const D3DXVECTOR4 ray[2] = {a.ToWorld(), b.ToWorld()};
      SNavWallHit hit;
      benchmark::DoNotOptimize(town.mesh.IntersectWall(ray, hit));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_WallCastTree);

void BM_WallCastLinear(benchmark::State& state) {
  Town& town = TheTown();
  const auto pairs = RandomPairs(1000);
  const auto& walls = town.mesh.GetWalls();
  const auto& v = town.mesh.GetVertices();
  for (auto _ : state) {
    for (const auto& [a, b] : pairs) {
      // Near the float maximum, meaning no crossing yet; afterwards it is the squared distance
      // from a to the nearest crossing.
      float best = 3.4e38f;
      for (const SNavWall& w : walls) {
        D3DXVECTOR4 hit;
        // Only a result of 1 counts as a crossing.
        if (IntersectSegments2D(a.AsXY(), (b - a).AsXY(), v[w.a].AsXY(), (v[w.b] - v[w.a]).AsXY(), &hit) == 1)
          best = std::min(best, DistanceSquared2D(a, CPosition2D(hit.x, hit.y)));
      }
      benchmark::DoNotOptimize(best);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_WallCastLinear);

// Camera-style rays against the facade walls: the tree, then every wall.
std::vector<std::pair<D3DXVECTOR4, D3DXVECTOR4>> RandomRays() {
  const auto pairs = RandomPairs(1000);
  std::vector<std::pair<D3DXVECTOR4, D3DXVECTOR4>> rays;
  for (const auto& [a, b] : pairs) {
    // The end lies 1500 units from a towards b; if a = b, the max(1, …) keeps the divisor nonzero
    // and the end stays at a. For a distance of 3000 the scale is 0.5.
    const CPosition2D end = a + (b - a) * (1500.0f / std::max(1.0f, Distance2D(a, b)));
    // Starting at height 1200 and ending at 500, each ray slopes down like a camera's.
    rays.emplace_back(a.ToWorld(1200.0f), end.ToWorld(500.0f));
  }
  return rays;
}

void BM_RayCastWallsTree(benchmark::State& state) {
  Town& town = TheTown();
  const auto rays = RandomRays();
  for (auto _ : state) {
    for (const auto& [s, e] : rays) {
      const D3DXVECTOR4 ray[2] = {s, e};
      SGroundHit hit;
      benchmark::DoNotOptimize(town.walls.RayCast(0, ray, hit));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rays.size()));
}
BENCHMARK(BM_RayCastWallsTree);

void BM_RayCastWallsLinear(benchmark::State& state) {
  Town& town = TheTown();
  const auto rays = RandomRays();
  const auto& v = town.walls.GetVertices();
  for (auto _ : state) {
    for (const auto& [s, e] : rays) {
      BOOL any = FALSE;
      // The wall vertices are taken in triples, one parallelogram each, and any leftover one or
      // two are skipped; |= keeps testing every wall rather than stopping at the first hit.
      for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        D3DXVECTOR4 hit, normal;
        any |= IntersectSegmentParallelogram(s, e, v[i], v[i + 1], v[i + 2], &hit, &normal);
      }
      benchmark::DoNotOptimize(any);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rays.size()));
}
BENCHMARK(BM_RayCastWallsLinear);

// One frame of 208 walkers asking for the ground under them: the height grid
// with its maps and the floor tree, against a scan of every floor triangle.
void BM_GroundInfo208(benchmark::State& state) {
  Town& town = TheTown();
  // Only the start of each pair is used as a walker's position.
  const auto pairs = RandomPairs(208);
  for (auto _ : state) {
    for (const auto& [a, b] : pairs) {
      SGroundInfo info;
      town.ground.GetGroundInfo(a.v, a.u, info);
      SFloorHit floor;
      // The floor tree's height replaces the grid's only when it is higher.
      if (town.floor.GetFloorInfo(a.v, a.u, floor) && floor.height > info.height) info.height = floor.height;
      benchmark::DoNotOptimize(info);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_GroundInfo208);

void BM_GroundInfo208Linear(benchmark::State& state) {
  Town& town = TheTown();
  const auto pairs = RandomPairs(208);
  const auto& v = town.floor.GetVertices();
  for (auto _ : state) {
    for (const auto& [a, b] : pairs) {
      SGroundInfo info;
      town.ground.GetGroundInfo(a.v, a.u, info);
      // A vertical segment through the point from 1e6 down to -1e6; the highest triangle hit above
      // the grid height wins, as in the tree version.
      const D3DXVECTOR4 s(a.v, 1e6f, a.u, 1.0f), e(a.v, -1e6f, a.u, 1.0f);
      for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        D3DXVECTOR4 hit;
        if (IntersectSegmentTriangle(s, e, v[i], v[i + 1], v[i + 2], &hit, nullptr) && hit.y > info.height)
          info.height = hit.y;
      }
      benchmark::DoNotOptimize(info);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_GroundInfo208Linear);

// Which triangle holds a point: the triangle tree against every triangle.
void BM_FindTriangleTree(benchmark::State& state) {
  Town& town = TheTown();
  const auto pairs = RandomPairs(1000);
  for (auto _ : state)
    for (const auto& [a, b] : pairs) benchmark::DoNotOptimize(town.mesh.FindTriangle(0, a));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_FindTriangleTree);

void BM_FindTriangleLinear(benchmark::State& state) {
  Town& town = TheTown();
  const auto pairs = RandomPairs(1000);
  const auto& tris = town.mesh.GetTriangles();
  const auto& v = town.mesh.GetVertices();
  for (auto _ : state)
    for (const auto& [a, b] : pairs) {
      WORD found = kNavNone;
      // Stops at the first triangle holding the point; kNavNone means none does.
      for (std::size_t t = 0; t < tris.size() && found == kNavNone; ++t)
        if (PointInTriangle2D(a, v[tris[t].vertex[0]], v[tris[t].vertex[1]], v[tris[t].vertex[2]]))
          found = static_cast<WORD>(t);
      benchmark::DoNotOptimize(found);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_FindTriangleLinear);

}  // namespace
