// The land geometry builders: box trees and navigation meshes.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/datagen/BoxTreeBuilder.h"
#include "tools/datagen/NavMeshBuilder.h"

namespace {

// Random boxes of 1 to 100 primitives must give a binary tree with one leaf per primitive, each
// parent holding its children.
TEST(BoxTreeBuilder, EveryPrimitiveInOneLeafUnderBoxesThatHoldIt) {
  // A fixed seed keeps the random boxes the same on every run.
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(-1000.0f, 1000.0f), s(0.0f, 50.0f);
  for (int count : {1, 2, 3, 17, 100}) {
    SCOPED_TRACE(count);
    std::vector<datagen::BuiltBox> boxes(count);
    for (auto& b : boxes) {
      const float x = d(rng), y = d(rng), z = d(rng);
      b.Expand(x, y, z);
      // Extents start at zero, so a box may be flat along an axis.
      b.Expand(x + s(rng), y + s(rng), z + s(rng));
    }
    const auto nodes = datagen::BuildBoxTree(boxes);
    // A binary tree with n leaves has n - 1 inner nodes, so 2n - 1 in all.
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(2 * count - 1));
    std::vector<int> seen(count, 0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const auto& n = nodes[i];
      // A second index of 0 marks a leaf whose first index is the primitive; 0 is the root, so no
      // inner node can point there.
      if (n.second == 0) {
        ASSERT_LT(n.first, static_cast<DWORD>(count));
        ++seen[n.first];
        for (int a = 0; a < 3; ++a) {
          // A leaf's box equals its primitive's box exactly, not a padded copy.
          EXPECT_EQ(n.box.min[a], boxes[n.first].min[a]);
          EXPECT_EQ(n.box.max[a], boxes[n.first].max[a]);
        }
        continue;
      }
      for (DWORD child : {n.first, n.second}) {
        ASSERT_GT(child, i);  // children after their parent: no second child is the root
        ASSERT_LT(child, nodes.size());
        for (int a = 0; a < 3; ++a) {
          EXPECT_LE(n.box.min[a], nodes[child].box.min[a]);
          EXPECT_GE(n.box.max[a], nodes[child].box.max[a]);
        }
      }
    }
    // Each primitive appears in exactly one leaf.
    for (int c : seen) EXPECT_EQ(c, 1);
  }
  EXPECT_TRUE(datagen::BuildBoxTree({}).empty());
}

// Triangle {0,3,2} runs (0,0), (0,10), (10,10), clockwise; the builder must reorder it and wall
// only the four outer edges, not the shared diagonal 0-2.
TEST(NavMeshBuilder, TurnsTrianglesCounterClockwiseAndWallsTheBoundary) {
  // A square of two triangles, one given clockwise.
  const std::vector<CPosition2D> points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  datagen::NavMeshData mesh;
  std::string error;
  ASSERT_TRUE(datagen::BuildNavMesh(points, {{0, 1, 2}, {0, 3, 2}}, mesh, error)) << error;
  ASSERT_EQ(mesh.triangles.size(), 2u);
  for (const SNavTriangle& t : mesh.triangles) {
    const CPosition2D& a = mesh.vertices[t.vertex[0]];
    const CPosition2D& b = mesh.vertices[t.vertex[1]];
    const CPosition2D& c = mesh.vertices[t.vertex[2]];
    // Consecutive edges with positive cross product mean a counter-clockwise triangle.
    EXPECT_GT(Cross2D(b - a, c - b), 0.0f);
  }
  EXPECT_EQ(mesh.walls.size(), 4u);
  ASSERT_EQ(mesh.pathNodes.size(), 3u);  // placeholders and the diagonal
  // The diagonal from (0,0) to (10,10) gets its path node at its midpoint.
  EXPECT_EQ(mesh.vertices[mesh.pathNodes[2].vertex], CPosition2D(5, 5));
  EXPECT_EQ(mesh.pathNodes[0].vertex, 0);
  EXPECT_EQ(mesh.pathNodes[1].vertex, 1);
  EXPECT_EQ(mesh.pathNodes[1].triangleB, kNavNone);
  // Each wall runs with the square on its right.
  for (const SNavWall& w : mesh.walls) {
    const CPosition2D d = mesh.vertices[w.b] - mesh.vertices[w.a];
    // For the wall (0,0) to (0,10), d = (0,10) and the centre offset is (5,5), giving 0*5 - 10*5 =
    // -50.
    EXPECT_LT(Cross2D(d, CPosition2D(5, 5) - mesh.vertices[w.a]), 0.0f);
  }
}

// Each input must fail and leave a non-empty error.
TEST(NavMeshBuilder, RefusesWhatIsNoMesh) {
  struct Case {
    const char* name;
    std::vector<CPosition2D> points;
    std::vector<std::array<DWORD, 3>> triangles;
  };
  // Cases: an empty list, index 7 past three points, three collinear points, and edge 0-1 shared
  // by three triangles.
  const Case cases[] = {
      {"no triangles", {{0, 0}, {1, 0}, {0, 1}}, {}},
      {"a point that does not exist", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 7}}},
      {"a degenerate triangle", {{0, 0}, {1, 0}, {2, 0}}, {{0, 1, 2}}},
      {"an edge of three triangles", {{0, 0}, {1, 0}, {0, 1}, {0, -1}, {1, 1}}, {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}}},
  };
  for (const Case& c : cases) {
    datagen::NavMeshData mesh;
    std::string error;
    EXPECT_FALSE(datagen::BuildNavMesh(c.points, c.triangles, mesh, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
