// Terrain patches: the geometric primitives, triangulation with its stitch
// cases, coastlines, segment queries and refinement of standalone patches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "land/LODCell.h"
#include "land/tests/LODTestRig.h"

namespace {

using lodtest::PatchGrid;

const STerrainTriangle kFlat{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(10, 0, 0)};

// Each case is a segment against kFlat. Hits include a segment that ends exactly on the plane, on
// an edge or passes through a vertex. A segment that stops above the plane, passes outside the
// edges, or lies flat in the plane does not hit.
TEST(LODGeometry, TriangleSegmentCases) {
  struct Case {
    const char* name;
    D3DXVECTOR3 start, end;
    bool hit;
  };
  const Case cases[] = {
      {"through the inside", D3DXVECTOR3(2, 5, 2), D3DXVECTOR3(2, -5, 2), true},
      {"ends on the plane inside", D3DXVECTOR3(2, 5, 2), D3DXVECTOR3(2, 0, 2), true},
      {"ends exactly on an edge", D3DXVECTOR3(5, 5, 0), D3DXVECTOR3(5, 0, 0), true},
      {"through a vertex", D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, -1, 0), true},
      {"outside the edges", D3DXVECTOR3(8, 5, 8), D3DXVECTOR3(8, -5, 8), false},
      {"above the plane", D3DXVECTOR3(2, 5, 2), D3DXVECTOR3(2, 1, 2), false},
      {"lying in the plane", D3DXVECTOR3(-1, 0, 1), D3DXVECTOR3(5, 0, 1), false},
  };
  for (const Case& c : cases) {
    STerrainHit hit;
    const BOOL result = kFlat.IntersectSegment(STerrainSegment{c.start, c.end}, &hit);
    EXPECT_EQ(result != 0, c.hit) << c.name;
    if (result) {
      // A hit must land on the y = 0 plane and report the unit normal pointing up. The hit is read
      // only when the result is nonzero.
      EXPECT_FLOAT_EQ(hit.point.y, 0.0f) << c.name;
      EXPECT_FLOAT_EQ(hit.normal.y, 1.0f) << c.name;
    }
  }
  // The normal follows the vertex order.
  EXPECT_FLOAT_EQ(kFlat.Cross().y, 100.0f);
  // Swapping b and c reverses the winding, so the unit normal points down. kFlat's own order gives
  // (b - a) x (c - a) = (0, 100, 0), as checked above.
  EXPECT_FLOAT_EQ(lodgeom::TriangleNormal(kFlat.a, kFlat.c, kFlat.b).y, -1.0f);
  // Normalizing a zero vector gives back zero rather than dividing by a zero length.
  EXPECT_EQ(lodgeom::Normalize(D3DXVECTOR3(0, 0, 0)), D3DXVECTOR3(0, 0, 0));
}

TEST(LODGeometry, PlaneAndBox) {
  const STerrainPlane plane = STerrainPlane::FromTriangle(kFlat.a, kFlat.b, kFlat.c);
  D3DXVECTOR3 p;
  // The segment runs from y = 3 to y = -1, so it crosses y = 0 at t = 3/4. There z = 1 + 4 * 0.75
  // = 4.
  ASSERT_TRUE(plane.IntersectSegment(&p, {D3DXVECTOR3(1, 3, 1), D3DXVECTOR3(1, -1, 5)}));
  EXPECT_FLOAT_EQ(p.y, 0.0f);
  EXPECT_FLOAT_EQ(p.z, 4.0f);
  // Here y only falls from 3 to 1, so the segment never reaches the plane.
  EXPECT_FALSE(plane.IntersectSegment(&p, {D3DXVECTOR3(1, 3, 1), D3DXVECTOR3(1, 1, 5)}));

  // The box spans x 0..10, y 0..5 and z 0..10. Its faces give the expected normals below.
  const STerrainBox box = STerrainBox::FromMinMax(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 5, 10));
  struct Case {
    const char* name;
    D3DXVECTOR3 start, end;
    bool hit;
    D3DXVECTOR3 faceNormal;
  };
  // A zero faceNormal means the face query is not checked for that case. A segment that starts
  // inside reports the face it leaves through; one from outside reports the face it enters
  // through.
  const Case cases[] = {
      {"starts inside, never leaves", D3DXVECTOR3(5, 2, 5), D3DXVECTOR3(6, 3, 6), true, D3DXVECTOR3(0, 0, 0)},
      {"starts inside, leaves through max x", D3DXVECTOR3(5, 2, 5), D3DXVECTOR3(15, 2, 5), true, D3DXVECTOR3(1, 0, 0)},
      {"starts inside, leaves through the bottom", D3DXVECTOR3(5, 2, 5), D3DXVECTOR3(5, -3, 5), true,
       D3DXVECTOR3(0, -1, 0)},
      {"both below", D3DXVECTOR3(5, -2, 5), D3DXVECTOR3(6, -1, 6), false, D3DXVECTOR3(0, 0, 0)},
      {"through from min x", D3DXVECTOR3(-5, 2, 5), D3DXVECTOR3(15, 2, 5), true, D3DXVECTOR3(-1, 0, 0)},
      {"down through the top", D3DXVECTOR3(5, 9, 5), D3DXVECTOR3(5, -9, 5), true, D3DXVECTOR3(0, 1, 0)},
      {"past a corner", D3DXVECTOR3(-5, 2, 8), D3DXVECTOR3(8, 2, 21), false, D3DXVECTOR3(0, 0, 0)},
  };
  for (const Case& c : cases) {
    const STerrainSegment seg{c.start, c.end};
    EXPECT_EQ(box.IntersectsSegment(seg) != 0, c.hit) << c.name;
    D3DXVECTOR3 point, normal;
    if (c.faceNormal != D3DXVECTOR3(0, 0, 0)) {
      ASSERT_TRUE(box.IntersectSegmentFace(seg, &point, &normal)) << c.name;
      EXPECT_EQ(normal, c.faceNormal) << c.name;
      // The face point sits on the box surface, and Contains counts the surface as inside.
      EXPECT_TRUE(box.Contains(point)) << c.name;
    }
  }
  // The max corner is inclusive; just past it is outside.
  EXPECT_TRUE(box.Contains(D3DXVECTOR3(10, 5, 0)));
  EXPECT_FALSE(box.Contains(D3DXVECTOR3(10.01f, 5, 0)));
}

// A standalone flat patch refined to `level`.
void RefinedPatch(PatchGrid& g, int level, BYTE diagonal, BYTE flags = 0) {
  // One flat patch 64 units wide with the given detail flags and diagonal. Acquire must come
  // before Refine, and each Refine raises the level by one.
  g.Build(
      1, 1, 64.0f, [](float, float) { return 0.0f; }, flags, diagonal);
  CLODCell& p = g.At(0, 0);
  ASSERT_TRUE(g.Acquire(p));
  for (int i = 0; i < level; ++i) ASSERT_TRUE(p.Refine(g.pool));
  ASSERT_EQ(p.level, level);
}

// Signed area (x-z) of a triangle in grid units: positive when its normal
// points up.
double GridArea(int s, int a, int b, int c) {
  // Vertex index v maps to column v % (s + 1) and row v / (s + 1). For example, with s = 1, a = 0
  // at (0, 0), b = 2 at (0, 1) and c = 1 at (1, 0), the area is 0.5 * (1 * 1 - 0) = 0.5, which is
  // positive.
  const double ax = a % (s + 1), az = a / (s + 1);
  const double bx = b % (s + 1), bz = b / (s + 1);
  const double cx = c % (s + 1), cz = c / (s + 1);
  return 0.5 * ((bz - az) * (cx - ax) - (bx - ax) * (cz - az));
}

bool InsideTriangle(int s, int a, int b, int c, double x, double z) {
  auto px = [&](int v) { return static_cast<double>(v % (s + 1)); };
  auto pz = [&](int v) { return static_cast<double>(v / (s + 1)); };
  const double d1 = (pz(b) - pz(a)) * (x - px(a)) - (px(b) - px(a)) * (z - pz(a));
  const double d2 = (pz(c) - pz(b)) * (x - px(b)) - (px(c) - px(b)) * (z - pz(b));
  const double d3 = (pz(a) - pz(c)) * (x - px(c)) - (px(a) - px(c)) * (z - pz(c));
  // The point must lie on the same side of all three edges, with the boundary counting as inside.
  // This makes the test independent of winding.
  return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// The mask bits name the coarse edges: 1 is row 0, 2 is column 0, 4 is column s and 8 is row s, as
// in the unused-vertex checks below.
TEST(LODTriangulation, SixteenStitchCasesAtEveryLevel) {
  for (BYTE diagonal : {BYTE(0), BYTE(1)}) {
    for (int level = 1; level <= 3; ++level) {
      PatchGrid g;
      RefinedPatch(g, level, diagonal);
      CLODCell& p = g.At(0, 0);
      const int s = 1 << level;
      for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(testing::Message() << "diagonal " << int(diagonal) << " level " << level << " mask " << mask);
        p.stitchMask = static_cast<BYTE>(mask);
        // The slack past the largest possible count is filled with 0xFFFF. The nonzero base checks
        // that WriteIndices adds it to every index.
        std::vector<WORD> indices(6 * s * s + 30, 0xFFFF);
        const WORD base = 7;
        const int count = p.WriteIndices(indices.data(), base);
        const int coarseEdges = __builtin_popcount(mask);
        // A full grid has 2 s^2 triangles, and each coarse edge drops s / 2 of them. For example,
        // with s = 4 and mask 3, count = 3 * (32 - 2 * 2) = 84.
        ASSERT_EQ(count, 3 * (2 * s * s - coarseEdges * s / 2));
        double area = 0.0;
        std::vector<int> used((s + 1) * (s + 1), 0);
        for (int t = 0; t < count; t += 3) {
          const int a = indices[t] - base, b = indices[t + 1] - base, c = indices[t + 2] - base;
          ASSERT_GE(std::min({a, b, c}), 0);
          ASSERT_LT(std::max({a, b, c}), (s + 1) * (s + 1));
          const double ta = GridArea(s, a, b, c);
          EXPECT_GT(ta, 0.0) << "one winding, normals up";
          area += ta;
          ++used[a];
          ++used[b];
          ++used[c];
        }
        // Positive triangles whose areas sum to exactly s^2 grid units, together with single
        // coverage below, mean no gap and no overlap.
        EXPECT_DOUBLE_EQ(area, static_cast<double>(s) * s);
        // Coverage raster: every sample covered exactly once.
        const int n = 2 * s;
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j) {
            // The offsets 0.37 and 0.61 keep each sample off the grid lines and the cell
            // diagonals. With n = 2s, x = (i + 0.37) / 2.
            const double x = (i + 0.37) * s / n, z = (j + 0.61) * s / n;
            int covering = 0;
            for (int t = 0; t < count; t += 3) {
              covering += InsideTriangle(s, indices[t] - base, indices[t + 1] - base, indices[t + 2] - base, x, z);
            }
            ASSERT_EQ(covering, 1) << "at " << x << ", " << z;
          }
        }
        // On a coarse edge exactly the odd vertices go unused; everything
        // else is used.
        for (int r = 0; r <= s; ++r) {
          for (int c = 0; c <= s; ++c) {
            bool unused = false;
            // On a coarse edge the stitch skips the odd places. For example, with s = 4, row 0
            // vertices at columns 1 and 3 stay unused.
            if (r == 0 && (mask & 1) && c % 2) unused = true;
            if (c == 0 && (mask & 2) && r % 2) unused = true;
            if (c == s && (mask & 4) && r % 2) unused = true;
            if (r == s && (mask & 8) && c % 2) unused = true;
            EXPECT_EQ(used[r * (s + 1) + c] == 0, unused) << "vertex " << r << ", " << c;
          }
        }
      }
    }
  }
}

TEST(LODTriangulation, CoarseQuadAndVertexOutput) {
  PatchGrid g;
  // The height is x + 2z on one 50-unit patch, and no vertices are acquired, so only the coarse
  // quad is available.
  g.Build(
      1, 1, 50.0f, [](float x, float z) { return x + 2 * z; }, 0, 0);
  CLODCell& p = g.At(0, 0);
  WORD indices[6];
  SLODOutputVertex out[4];
  // The output y is taken from the corner's displayed value, so 42 shows up in out[3] instead of
  // the corner's y.
  g.corners[3].displayed = 42.0f;
  p.WriteCoarseQuad(indices, 10, out, g.corners.data(), static_cast<DWORD>(g.corners.size()));
  // With diagonal 0 both triangles share corners 0 and 3, each offset by the base 10.
  const WORD flag0[6] = {10, 13, 11, 10, 12, 13};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], flag0[i]);
  EXPECT_FLOAT_EQ(out[3].x, 50.0f);
  EXPECT_FLOAT_EQ(out[3].y, 42.0f);  // the displayed height
  EXPECT_EQ(out[3].alpha, 255);
  EXPECT_FLOAT_EQ(out[3].u, 1.0f);
  p.diagonal = 1;
  p.WriteCoarseQuad(indices, 0, out, g.corners.data(), static_cast<DWORD>(g.corners.size()));
  // Diagonal 1 splits along corners 1 and 2 instead. The base is 0 here.
  const WORD flag1[6] = {0, 2, 1, 1, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], flag1[i]);

  // Refined output: one vertex per grid place, in row order, from the pool.
  ASSERT_TRUE(g.Acquire(p));
  ASSERT_TRUE(p.Refine(g.pool));
  ASSERT_TRUE(p.Refine(g.pool));
  std::vector<SLODOutputVertex> vertices(p.GetVertexCount());
  // Two refinements give level 2: a 5 x 5 grid with spacing 50 / 4 = 12.5 and uv running 0..1 in
  // steps of 1/4.
  ASSERT_EQ(p.WriteBaseVertices(vertices.data(), g.pool), 25);
  for (int r = 0; r <= 4; ++r) {
    for (int c = 0; c <= 4; ++c) {
      EXPECT_FLOAT_EQ(vertices[r * 5 + c].x, c * 12.5f);
      EXPECT_FLOAT_EQ(vertices[r * 5 + c].z, r * 12.5f);
      EXPECT_FLOAT_EQ(vertices[r * 5 + c].u, c / 4.0f);
      EXPECT_FLOAT_EQ(vertices[r * 5 + c].v, r / 4.0f);
    }
  }
  EXPECT_EQ(p.GetLastVertex(), p.Vertex(4, 4));
}

TEST(LODTriangulation, NoCrackBetweenPatchesALevelApart) {
  for (int level = 1; level <= 2; ++level) {
    PatchGrid g;
    g.Build(
        2, 1, 64.0f, [](float x, float z) { return 0.1f * x + 0.05f * z; }, 0x18);
    CLODCell& a = g.At(0, 0);
    CLODCell& b = g.At(1, 0);
    ASSERT_TRUE(g.Acquire(a));
    ASSERT_TRUE(g.Acquire(b));
    for (int i = 0; i < level; ++i) {
      ASSERT_TRUE(a.Refine(g.pool));
      ASSERT_TRUE(b.Refine(g.pool));
    }
    // After this b is one level finer than a. a keeps mask 0, since the coarser side does not
    // stitch. b's mask 2 marks its column-0 edge as coarse.
    ASSERT_TRUE(b.Refine(g.pool));  // b one level finer
    a.UpdateStitchMask();
    b.UpdateStitchMask();
    EXPECT_EQ(a.stitchMask, 0);
    EXPECT_EQ(b.stitchMask, 2);
    // The lambda maps the used grid indices in one column to pool entries through p.vertices, with
    // base 0 so the indices address the grid directly.
    auto usedOnEdge = [](const CLODCell& p, int column) {
      std::vector<WORD> indices(6 * p.Size() * p.Size());
      const int count = p.WriteIndices(indices.data(), 0);
      std::set<DWORD> used;
      for (int i = 0; i < count; ++i) {
        const int v = indices[i];
        if (v % (p.Size() + 1) == column) used.insert(p.vertices[v]);
      }
      return used;
    };
    // Equal entry sets on a's last column and b's first mean b's stitched edge uses only vertices
    // a also uses, so no T-junction remains.
    EXPECT_EQ(usedOnEdge(a, a.Size()), usedOnEdge(b, 0));
  }
}

TEST(LODCoastline, FourteenCodesWithBothDiagonals) {
  for (BYTE diagonal : {BYTE(0), BYTE(1)}) {
    for (int code = 0; code < 16; ++code) {
      SCOPED_TRACE(testing::Message() << "diagonal " << int(diagonal) << " code " << code);
      PatchGrid g;
      g.params = lodtest::Params(0, 1000.0f);
      g.Build(
          1, 1, 10.0f, [](float, float) { return 0.0f; }, 0, diagonal);
      // Bit k of code lifts corner k above the water level 0. Each corner gets its own distinct
      // magnitude so crossings fall at varied places.
      const float h[4] = {code & 1 ? 3.0f : -1.0f, code & 2 ? 2.0f : -2.0f, code & 4 ? 1.0f : -3.0f,
                          code & 8 ? 4.0f : -1.5f};
      // Only the corner entries' y values are changed after Build; the patch reads heights from
      // g.corners.
      for (int k = 0; k < 4; ++k) g.corners[g.At(0, 0).corners[k]].y = h[k];
      // The list starts with one entry, so the size check shows that new segments are appended
      // after it.
      std::vector<SLODSegment> list(1);  // appended after what is there
      const int count =
          g.At(0, 0).GetCoastSegments(&list, 0.0f, g.corners.data(), static_cast<DWORD>(g.corners.size()));
      ASSERT_EQ(static_cast<int>(list.size()), 1 + count);
      // With all four corners below (code 0) or all above (code 15) there is no crossing and so no
      // segment.
      if (code == 0 || code == 15) {
        EXPECT_EQ(count, 0);
        continue;
      }
      EXPECT_GE(count, 1);
      for (int i = 1; i <= count; ++i) {
        const SLODSegment& seg = list[i];
        EXPECT_FLOAT_EQ(seg.start.y, 0.0f);
        EXPECT_FLOAT_EQ(seg.end.y, 0.0f);
        const float dx = seg.end.x - seg.start.x, dz = seg.end.z - seg.start.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        ASSERT_GT(length, 0.0f);
        // Right of the direction (+x right, +z up) is (dz, -dx).
        const float mx = (seg.start.x + seg.end.x) * 0.5f + 0.01f * dz / length;
        const float mz = (seg.start.z + seg.end.z) * 0.5f - 0.01f * dx / length;
        const float height = lodtest::QuadHeight(h[0], h[1], h[2], h[3], diagonal, mx / 10.0f, mz / 10.0f);
        EXPECT_GT(height, 0.0f) << "segment " << i;
      }
    }
  }
  // Only TL above: one segment with diagonal 1, two with diagonal 0.
  for (BYTE diagonal : {BYTE(0), BYTE(1)}) {
    PatchGrid g;
    g.params = lodtest::Params(0, 1000.0f);
    g.Build(
        1, 1, 10.0f, [](float x, float z) { return (x == 0 && z == 0) ? 1.0f : -1.0f; }, 0, diagonal);
    std::vector<SLODSegment> list;
    EXPECT_EQ(g.At(0, 0).GetCoastSegments(&list, 0.0f, g.corners.data(), 4), diagonal ? 1 : 2);
    // Calling twice appends twice.
    EXPECT_EQ(g.At(0, 0).GetCoastSegments(&list, 0.0f, g.corners.data(), 4), diagonal ? 1 : 2);
    EXPECT_EQ(list.size(), diagonal ? 2u : 4u);
  }
}

TEST(LODCoastline, RefinedPatchKeepsLandOnTheRight) {
  PatchGrid g;
  // The height is x - z + 5 on an 80-unit patch, so the coastline is a diagonal line x - z = -5
  // across it.
  g.Build(
      1, 1, 80.0f, [](float x, float z) { return x - z + 5.0f; }, 0x18);
  CLODCell& p = g.At(0, 0);
  ASSERT_TRUE(g.Acquire(p));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.Refine(g.pool));
  // The interior records' targets are put into the pool, so the coast and heightAt below read the
  // same refined heights.
  lodmorph::SetTargets(g.pool, p.interior.data(), p.interior.size());
  std::vector<SLODSegment> list;
  // The pool's data and capacity stand in for the corner array, so segments come from the refined
  // grid.
  const int count = p.GetCoastSegments(&list, 0.0f, g.pool.Data(), g.pool.Capacity());
  ASSERT_GT(count, 0);
  // A vertex exactly at the level counts as below: entirely above/below
  // levels give nothing.
  std::vector<SLODSegment> none;
  EXPECT_EQ(p.GetCoastSegments(&none, -1000.0f, g.pool.Data(), g.pool.Capacity()), 0);
  EXPECT_EQ(p.GetCoastSegments(&none, 1000.0f, g.pool.Data(), g.pool.Capacity()), 0);
  // Each segment lies in one triangle of the grid: nudged right of its
  // midpoint, the grid's height there is above the water.
  const int s = p.Size();
  const float step = 80.0f / s;
  auto heightAt = [&](float x, float z) {
    // The cell index is clamped to s - 1, so x = 80 falls in the last cell with tx = 1 instead of
    // running past the grid.
    const int c = std::min(static_cast<int>(x / step), s - 1), r = std::min(static_cast<int>(z / step), s - 1);
    const float tx = x / step - c, tz = z / step - r;
    return lodtest::QuadHeight(g.pool[p.Vertex(r, c)].y, g.pool[p.Vertex(r, c + 1)].y, g.pool[p.Vertex(r + 1, c)].y,
                               g.pool[p.Vertex(r + 1, c + 1)].y, p.diagonal, tx, tz);
  };
  for (const SLODSegment& seg : list) {
    const float dx = seg.end.x - seg.start.x, dz = seg.end.z - seg.start.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    ASSERT_GT(length, 0.0f);
    const float mx = (seg.start.x + seg.end.x) * 0.5f + 0.01f * dz / length;
    const float mz = (seg.start.z + seg.end.z) * 0.5f - 0.01f * dx / length;
    // Nudged points that fall outside the patch have no grid height to check, so they are skipped.
    if (mx < 0 || mz < 0 || mx > 80 || mz > 80) continue;
    EXPECT_GT(heightAt(mx, mz), 0.0f);
  }
}

// Every triangle of a refined patch as the grid emitter makes them.
std::vector<STerrainTriangle> PatchTriangles(const CLODCell& p, const STerrainVertexPool& pool) {
  CLODCell copy;
  copy.level = p.level;
  copy.diagonal = p.diagonal;
  std::vector<WORD> indices(6 * p.Size() * p.Size());
  // Base 0 lets each index pick its pool entry through p.vertices, the same mapping the patch's
  // own query uses.
  const int count = p.WriteIndices(indices.data(), 0);
  std::vector<STerrainTriangle> out;
  for (int i = 0; i < count; i += 3) {
    auto pos = [&](int k) {
      const STerrainVertex& v = pool[p.vertices[indices[i + k]]];
      return D3DXVECTOR3(v.x, v.y, v.z);
    };
    out.push_back({pos(0), pos(1), pos(2)});
  }
  return out;
}

TEST(LODSegmentQuery, AgreesWithBruteForceOverTheTriangles) {
  // The fixed seed makes the 300 segments the same on every run. The range -20..148 reaches past
  // the 0..128 patch on both sides.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-20.0f, 148.0f), height(-40.0f, 60.0f);
  for (BYTE diagonal : {BYTE(0), BYTE(1)}) {
    for (int level = 0; level <= 3; ++level) {
      PatchGrid g;
      g.Build(
          1, 1, 128.0f, [](float x, float z) { return 0.2f * x - 0.1f * z + 3.0f; }, 0x18 | 0x01, diagonal);
      CLODCell& p = g.At(0, 0);
      ASSERT_TRUE(g.Acquire(p));
      for (int i = 0; i < level; ++i) ASSERT_TRUE(p.Refine(g.pool));
      lodmorph::SetTargets(g.pool, p.interior.data(), p.interior.size());
      const std::vector<STerrainTriangle> triangles = PatchTriangles(p, g.pool);
      int hits = 0;
      for (int n = 0; n < 300; ++n) {
        const STerrainSegment seg{D3DXVECTOR3(place(random), height(random), place(random)),
                                  D3DXVECTOR3(place(random), height(random), place(random))};
        bool brute = false;
        // Brute force asks every emitted triangle whether it is hit. The patch's own query must
        // agree on whether anything is hit at all.
        for (const STerrainTriangle& t : triangles) brute = brute || t.IntersectSegment(seg, nullptr);
        STerrainHit hit;
        const bool found = p.IntersectSegment(&hit, g.pool, seg) != 0;
        ASSERT_EQ(found, brute) << "level " << level << " segment " << n;
        if (!found) continue;
        ++hits;
        bool onTriangle = false;
        for (const STerrainTriangle& t : triangles) {
          // A vertical probe 0.02 long through the reported point must cross one of the emitted
          // triangles, so the point lies on the surface.
          const STerrainSegment probe{hit.point + D3DXVECTOR3(0, 0.01f, 0), hit.point - D3DXVECTOR3(0, 0.01f, 0)};
          onTriangle = onTriangle || t.IntersectSegment(probe, nullptr);
        }
        EXPECT_TRUE(onTriangle);
      }
      // Requiring more than 10 hits makes sure the random segments actually exercise the hit path.
      EXPECT_GT(hits, 10);
    }
  }
}

// The distances follow the far distance for every maxlod; with maxlod 0 the
// factor 2^(maxlod - 1) is one half, not a shift by -1.
TEST(LODRefinement, DistancesForEachMaxlod) {
  const struct {
    BYTE maxlod;
    float far, base, refine, create;
  } cases[] = {
      {3, 100000.0f, 25000.0f, 100000.0f, 100000.0f},    {3, 2000000.0f, 320000.0f, 1280000.0f, 2000000.0f},
      {1, 100000.0f, 100000.0f, 100000.0f, 100000.0f},   {0, 100000.0f, 200000.0f, 100000.0f, 100000.0f},
      {0, 1000000.0f, 320000.0f, 160000.0f, 1000000.0f},
  };
  for (const auto& c : cases) {
    const SLODTerrainParams p = lodtest::Params(c.maxlod, c.far);
    SCOPED_TRACE(testing::Message() << "maxlod " << int(c.maxlod) << ", far " << c.far);
    EXPECT_FLOAT_EQ(p.basePatchDistance, c.base);
    EXPECT_FLOAT_EQ(p.refineDistance, c.refine);
    EXPECT_FLOAT_EQ(p.createDistance, c.create);
    EXPECT_FLOAT_EQ(p.horizonStart, 0.6f * c.far);
    EXPECT_FLOAT_EQ(p.horizonEnd, c.far);
    EXPECT_FLOAT_EQ(p.horizonDepth, 100000.0f);
  }
}

TEST(LODRefinement, LevelSelectionDistances) {
  const SLODTerrainParams params = lodtest::Params(3, 100000.0f);
  EXPECT_FLOAT_EQ(params.basePatchDistance, 25000.0f);
  EXPECT_FLOAT_EQ(params.refineDistance, 100000.0f);
  struct Case {
    float distance;
    int level;
    float factor;
  };
  // The cases pair an eye distance from the centre with the expected level and morph factor: 20000
  // gives level 3 at 0.4, 60000 gives level 1 at 0.8, and 120000 gives level 0.
  const Case cases[] = {{20000.0f, 3, 0.4f}, {60000.0f, 1, 0.8f}, {120000.0f, 0, 0.0f}, {5000.0f, 3, 1.0f}};
  for (const Case& c : cases) {
    PatchGrid g;
    g.Build(1, 1, 1000.0f, [](float, float) { return 0.0f; });
    CLODCell& p = g.At(0, 0);
    const float eye[3] = {p.centre.x + c.distance, 0.0f, p.centre.z};
    // Repeated calls let the patch reach its chosen level, as with the five calls below on the way
    // back.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(p.SelectLevel(eye, g.pool, g.corners.data(), 4));
    EXPECT_EQ(p.level, c.level) << c.distance;
    // Vertices are held only nearer than createDistance, 100000, so the 120000 case ends with
    // none.
    EXPECT_EQ(p.HasVertices(), c.distance < params.createDistance) << c.distance;
    if (c.level > 0) {
      EXPECT_NEAR(p.morphFactor, c.factor, 1e-6) << c.distance;
    }
    // Going away returns the vertices, one level per run.
    const float far[3] = {p.centre.x + 500000.0f, 0.0f, p.centre.z};
    // Five calls carry the patch from level 3 back to none, returning every pool entry.
    for (int i = 0; i < 5; ++i) p.SelectLevel(far, g.pool, g.corners.data(), 4);
    EXPECT_FALSE(p.HasVertices());
    EXPECT_EQ(g.pool.Used(), 0u);
  }
}

// A ship model whose box reaches beyond 1.8e19 units sends the sea camera to
// an infinite distance; looking straight along z, its eye is then not a
// number. A refined patch's morph factor is then not one either: the morphs
// keep their records at the start, colours included.
TEST(LODRefinement, AnEyeThatIsNotANumberKeepsTheMorphsAtTheirStart) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float eye[3];
  } cases[] = {{"x", {nan, 0.0f, 500.0f}}, {"y", {500.0f, nan, 500.0f}}, {"z", {500.0f, 0.0f, nan}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PatchGrid g;
    g.Build(1, 1, 1000.0f, [](float x, float z) { return 0.25f * x - 0.5f * z; });
    CLODCell& p = g.At(0, 0);
    const float near[3] = {p.centre.x + 5000.0f, 0.0f, p.centre.z};
    // A nearby eye first takes the patch to level 3, so interior records exist before the NaN eye
    // is applied.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(p.SelectLevel(near, g.pool, g.corners.data(), 4));
    ASSERT_EQ(p.level, 3);
    // The NaN eye must neither fail nor drop the refinement.
    ASSERT_TRUE(p.SelectLevel(c.eye, g.pool, g.corners.data(), 4));
    ASSERT_GT(p.level, 0);
    ASSERT_FALSE(p.interior.empty());
    p.ApplyMorphs(g.pool);
    for (const SLODMorphVertex& m : p.interior) {
      const STerrainVertex& v = g.pool[m.vertex];
      // The comparison is exact, not approximate: position and colour must equal the stored start
      // values.
      EXPECT_EQ(v.x, m.start[0]);
      EXPECT_EQ(v.y, m.start[1]);
      EXPECT_EQ(v.z, m.start[2]);
      EXPECT_EQ(v.blue, m.startColour[0]);
      EXPECT_EQ(v.green, m.startColour[1]);
      EXPECT_EQ(v.red, m.startColour[2]);
    }
  }
}

TEST(LODRefinement, DetailNoiseGoldenTable) {
  const SLODTerrainParams params = lodtest::Params(3, 100000.0f);
  struct Case {
    float x, z;
    int noise;
  };
  // These are fixed expected outputs for chosen x, z, including negative and very large
  // coordinates. Any change to DetailNoise shows up here.
  const Case cases[] = {{0.0f, 0.0f, 867},          {100.5f, 200.25f, 20443},      {-50.0f, -75.0f, 24323},
                        {2560010.0f, 30.0f, 27292}, {123456.0f, 654321.0f, 10121}, {-5120001.0f, 5.0f, 5885}};
  for (const Case& c : cases) {
    STerrainVertex v;
    v.x = c.x;
    v.z = c.z;
    v.y = 123.0f;  // height plays no part
    EXPECT_EQ(DetailNoise(params, v), c.noise) << c.x << ", " << c.z;
  }
}

TEST(LODRefinement, FlatSubdivisionAndPoolBookkeeping) {
  PatchGrid g;
  g.Build(
      1, 1, 64.0f, [](float x, float z) { return 0.5f * x + 0.25f * z; }, 0);
  CLODCell& p = g.At(0, 0);
  ASSERT_TRUE(g.Acquire(p));
  // Acquire takes exactly the patch's four corners.
  EXPECT_EQ(g.pool.Used(), 4u);
  for (int level = 1; level <= 3; ++level) {
    ASSERT_TRUE(p.Refine(g.pool));
    const int s = 1 << level;
    // After level n the patch holds (s + 1)^2 entries: 9, 25 and 81.
    EXPECT_EQ(g.pool.Used(), static_cast<DWORD>((s + 1) * (s + 1)));
    // For example, s = 4 gives 3 * 16 / 4 - 4 = 8 records, and s = 8 gives 40.
    EXPECT_EQ(p.interior.size(), static_cast<size_t>(3 * s * s / 4 - s)) << "3 x 4^(n-1) - 2^n records";
    // Detail flags 0: every target is the midpoint, so the plane stays flat.
    for (const SLODMorphVertex& m : p.interior) {
      // The target stays on the plane 0.5x + 0.25z and equals the start height.
      EXPECT_FLOAT_EQ(m.target[1], 0.5f * m.target[0] + 0.25f * m.target[2]);
      EXPECT_FLOAT_EQ(m.target[1], m.start[1]);
    }
  }
  // No grid place shares a pool entry with another, and none is leaked.
  std::set<DWORD> distinct(p.vertices.begin(), p.vertices.end());
  EXPECT_EQ(distinct.size(), g.pool.Used());
  // Each coarsening drops one level and gives back exactly the entries of the finer grid.
  for (int level = 2; level >= 0; --level) {
    ASSERT_TRUE(p.CanCoarsen());
    ASSERT_TRUE(p.Coarsen(g.pool));
    const int s = 1 << level;
    EXPECT_EQ(g.pool.Used(), static_cast<DWORD>((s + 1) * (s + 1)));
  }
  // At level 0 there is nothing left to coarsen. ReleaseCorners then returns the last four
  // entries.
  EXPECT_FALSE(p.Coarsen(g.pool));
  ASSERT_TRUE(p.ReleaseCorners(g.pool));
  EXPECT_EQ(g.pool.Used(), 0u);
}

TEST(LODRefinement, NeighbourLevelsGateRefineAndCoarsen) {
  PatchGrid g;
  // Two flat patches side by side share the edge at x = 64.
  g.Build(2, 1, 64.0f, [](float, float) { return 0.0f; });
  CLODCell& a = g.At(0, 0);
  CLODCell& b = g.At(1, 0);
  ASSERT_TRUE(g.Acquire(a));
  EXPECT_FALSE(a.CanRefine(g.pool)) << "the next-column neighbour has no vertices";
  ASSERT_TRUE(g.Acquire(b));
  // 4 + 4 corners minus the 2 on the shared edge leaves 6 entries.
  EXPECT_EQ(g.pool.Used(), 6u) << "the shared corners are taken once";
  ASSERT_TRUE(a.Refine(g.pool));
  EXPECT_FALSE(a.CanRefine(g.pool)) << "the next-column neighbour is coarser";
  ASSERT_TRUE(b.Refine(g.pool));
  ASSERT_TRUE(b.Refine(g.pool));
  // a is at level 1 and b at level 2. Coarsening a would leave a two-level step across the edge.
  EXPECT_FALSE(a.CanCoarsen()) << "a finer neighbour holds it";
  ASSERT_TRUE(b.Coarsen(g.pool));
  EXPECT_TRUE(a.CanCoarsen());
  // The corner pool: a level-0 patch gives back only the corners no
  // neighbour with vertices shares.
  ASSERT_TRUE(b.Coarsen(g.pool));
  ASSERT_TRUE(a.Coarsen(g.pool));
  // b still holds vertices, so a keeps the two shared corners and returns only its own two: 6 - 2
  // = 4.
  ASSERT_TRUE(a.ReleaseCorners(g.pool));
  EXPECT_EQ(g.pool.Used(), 4u);
  ASSERT_TRUE(b.ReleaseCorners(g.pool));
  EXPECT_EQ(g.pool.Used(), 0u);
}

// A patch held at its level by a finer neighbour keeps the factor of its
// distance, far below 0 when the eye is far away (a wide world): the
// layer alphas it writes stay in 0..255, each change pushing its alpha to
// the end it points away from.
TEST(LODRefinement, LayerAlphasOfAPatchWaitingToCoarsenFarAway) {
  const struct {
    float distance;
  } cases[] = {{250000.0f}, {1.0e12f}, {1.0e17f}, {std::numeric_limits<float>::infinity()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "distance " << c.distance);
    PatchGrid g;
    g.Build(
        2, 1, 64.0f, [](float, float) { return 0.0f; }, kLODAlphaNoise);
    CLODCell& a = g.At(0, 0);
    CLODCell& b = g.At(1, 0);
    SLODPatchLayer layer;
    layer.texture = 1;
    // The four corner alphas start as 255, 0, 0, 255 with no change. The kLODAlphaNoise flag lets
    // refinement give some vertices a change.
    layer.alpha = {255, 0, 0, 255};
    layer.alphaChange.assign(4, 0.0f);
    layer.uv.assign(4, D3DXVECTOR2(0, 0));
    a.layers.push_back(layer);
    ASSERT_TRUE(g.Acquire(a));
    ASSERT_TRUE(g.Acquire(b));
    ASSERT_TRUE(a.Refine(g.pool));
    ASSERT_TRUE(b.Refine(g.pool));
    // After b's second refinement a, at level 1, sits next to a level-2 neighbour and cannot
    // coarsen.
    ASSERT_TRUE(b.Refine(g.pool));
    const float eye[3] = {a.centre.x - c.distance, 0.0f, a.centre.z};
    ASSERT_TRUE(a.SelectLevel(eye, g.pool, g.corners.data(), static_cast<DWORD>(g.corners.size())));
    ASSERT_EQ(a.level, 1) << "held by its finer neighbour";
    ASSERT_LT(a.morphFactor, 0.0f);
    const SLODPatchLayer& refined = a.layers[0];
    // At level 1 the layer covers the 3 x 3 grid, so it has 9 entries.
    ASSERT_EQ(refined.alphaChange.size(), 9u);
    std::vector<SLODOutputVertex> out(a.GetVertexCount());
    ASSERT_EQ(a.WriteLayerVertices(0, out.data(), g.pool), 9);
    int changed = 0;
    for (size_t i = 0; i < 9; ++i) {
      const float alpha = static_cast<float>(refined.alpha[i]) + refined.alphaChange[i] * a.morphFactor;
      // The expected byte is clamped: anything not above 0 (NaN included) gives 0, and 255 or more
      // gives 255.
      const int expected = !(alpha > 0.0f) ? 0 : alpha >= 255.0f ? 255 : static_cast<int>(alpha);
      EXPECT_EQ(out[i].alpha, expected) << i;
      // For example, a change of 1 at a factor of -1e7 drives alpha far below 0, so it reads 0. A
      // negative change drives it up to 255.
      if (refined.alphaChange[i] != 0.0f && c.distance >= 1.0e12f)
        EXPECT_EQ(out[i].alpha, refined.alphaChange[i] > 0.0f ? 0 : 255) << i;
      changed += refined.alphaChange[i] != 0.0f;
    }
    EXPECT_GT(changed, 0) << "the noise moved some alphas";
  }
}

TEST(LODRefinement, PoolIndicesPastSixteenBits) {
  PatchGrid g;
  g.Build(
      2, 1, 64.0f, [](float x, float) { return 0.1f * x; }, 0x18, 1, 70000);
  for (int i = 0; i < 65530; ++i) ASSERT_NE(g.pool.Take(), kNoPoolEntry);
  CLODCell& a = g.At(0, 0);
  CLODCell& b = g.At(1, 0);
  ASSERT_TRUE(g.Acquire(a));
  ASSERT_TRUE(g.Acquire(b));
  for (int level = 0; level < 3; ++level) {
    ASSERT_TRUE(a.Refine(g.pool));
    ASSERT_TRUE(b.Refine(g.pool));
  }
  std::set<DWORD> live(a.vertices.begin(), a.vertices.end());
  live.insert(b.vertices.begin(), b.vertices.end());
  // Two level-3 patches hold 81 + 81 - 9 = 153 distinct entries, since the shared column of 9 is
  // counted once.
  EXPECT_EQ(live.size() + 65530, g.pool.Used()) << "no entry handed out twice";
  EXPECT_GT(*live.rbegin(), 65535u);
  // The shared edge: the same entries, far past 16 bits, on both sides.
  for (int r = 0; r <= 8; ++r) EXPECT_EQ(a.Vertex(r, 8), b.Vertex(r, 0));
  // The vertices keep their places (none was overwritten by another).
  for (int r = 0; r <= 8; ++r)
    for (int c = 0; c <= 8; ++c) {
      // The level-3 spacing is 64 / 8 = 8. Correct x values show each entry kept its own vertex
      // after the index passed 16 bits.
      EXPECT_FLOAT_EQ(g.pool[a.Vertex(r, c)].x, c * 8.0f);
      EXPECT_FLOAT_EQ(g.pool[b.Vertex(r, c)].x, 64.0f + c * 8.0f);
    }
}

// Target height of the interior record for the vertex at grid place (r, c).
float RecordTarget(const CLODCell& p, const STerrainVertexPool& pool, int r, int c) {
  // This is a linear search through the records. ADD_FAILURE does not stop the test, so the pool
  // height is returned to let it carry on.
  const DWORD vertex = p.Vertex(r, c);
  for (const SLODMorphVertex& m : p.interior)
    if (m.vertex == vertex) return m.target[1];
  ADD_FAILURE() << "no record at " << r << ", " << c;
  return pool[vertex].y;
}

TEST(LODRefinement, SmoothingRuleOnASlope) {
  // Heights rise by 1 a unit along x; smooth mode, no noise, no palette.
  {
    PatchGrid g;
    g.Build(
        1, 1, 64.0f, [](float x, float) { return x; }, kLODSmooth);
    CLODCell& p = g.At(0, 0);
    ASSERT_TRUE(g.Acquire(p));
    ASSERT_TRUE(p.Refine(g.pool));
    ASSERT_TRUE(p.Refine(g.pool));
    // (2, 1) lies between x = 0 and x = 32; beyond x = 0 there is no
    // neighbour (a' = a), beyond x = 32 lies x = 64.
    EXPECT_FLOAT_EQ(RecordTarget(p, g.pool, 2, 1), 16.0f + (0.0f + (32.0f - 64.0f)) / 10.0f);
    // A quad centre takes the average of the four new heights around it.
    lodmorph::SetTargets(g.pool, p.interior.data(), p.interior.size());
    const float around =
        (g.pool[p.Vertex(0, 1)].y + g.pool[p.Vertex(2, 1)].y + g.pool[p.Vertex(1, 0)].y + g.pool[p.Vertex(1, 2)].y) /
        4.0f;
    EXPECT_FLOAT_EQ(g.pool[p.Vertex(1, 1)].y, around);
  }
  {
    // With the neighbour at the same level the slope continues across the
    // border: the rule keeps a plane flat.
    PatchGrid g;
    g.Build(
        2, 1, 64.0f, [](float x, float) { return x; }, kLODSmooth);
    CLODCell& a = g.At(0, 0);
    CLODCell& b = g.At(1, 0);
    ASSERT_TRUE(g.Acquire(a));
    ASSERT_TRUE(g.Acquire(b));
    ASSERT_TRUE(a.Refine(g.pool));
    ASSERT_TRUE(b.Refine(g.pool));
    lodmorph::SetTargets(g.pool, a.interior.data(), a.interior.size());
    ASSERT_TRUE(b.Refine(g.pool));
    // On b the place (2, 1) is x = 64 + 16 = 80, exactly the plane's own height there.
    EXPECT_FLOAT_EQ(RecordTarget(b, g.pool, 2, 1), 80.0f);
  }
}

TEST(LODRefinement, PaletteColours) {
  CRandomPalette one;
  const BYTE single[3] = {1, 2, 3};
  const int anyThreshold[1] = {0};
  // A single colour with threshold 0 is picked for every n, negative and large values included.
  one.Set(1, 0.5f, single, anyThreshold);
  for (int n : {0, 37, 99, -5, 123456}) EXPECT_EQ(one.Pick(n)[2], 3) << n;
  CRandomPalette two;
  const BYTE colours[6] = {10, 20, 30, 200, 210, 220};
  const int thresholds[2] = {50, 0};
  two.Set(2, 1.0f, colours, thresholds);
  struct Case {
    int n;
    BYTE blue;
  };
  // n = 149 picks the first colour like 49, and 199 picks the second like 50. For n = -70 the
  // signed remainder keeps it on the first.
  const Case cases[] = {{0, 10}, {49, 10}, {50, 200}, {149, 10}, {199, 200}, {-70, 10}};
  for (const Case& c : cases) EXPECT_EQ(two.Pick(c.n)[0], c.blue) << c.n;  // C's signed remainder
  // The fourth byte of a picked colour is 255.
  EXPECT_EQ(two.Pick(7)[3], 255);
  two.Set(0, 1.0f, colours, thresholds);
  // Setting a count of 0 leaves an empty palette.
  EXPECT_EQ(two.Count(), 0);

  // Refinement pulls new vertices towards the picked colour by amplitude / 2^n.
  PatchGrid g;
  g.Build(
      1, 1, 64.0f, [](float, float) { return 0.0f; }, 0);
  g.palette.Set(1, 0.5f, single, anyThreshold);
  CLODCell& p = g.At(0, 0);
  ASSERT_TRUE(g.Acquire(p));
  ASSERT_TRUE(p.Refine(g.pool));
  ASSERT_TRUE(p.Refine(g.pool));
  ASSERT_FALSE(p.interior.empty());
  for (const SLODMorphVertex& m : p.interior) {
    // Each change is the gap from the start colour to the palette colour (1 for blue, 3 for red),
    // times the amplitude 0.5, divided by 2.
    EXPECT_FLOAT_EQ(m.blueChange, (1.0f - m.startColour[0]) * 0.5f / 2.0f);
    EXPECT_FLOAT_EQ(m.redChange, (3.0f - m.startColour[2]) * 0.5f / 2.0f);
  }
}

TEST(LODRefinement, FullPoolKeepsThePatchCoarse) {
  PatchGrid g;
  g.Build(
      1, 1, 64.0f, [](float, float) { return 0.0f; }, 0, 1, 12);
  CLODCell& p = g.At(0, 0);
  ASSERT_TRUE(g.Acquire(p));
  // The pool holds 12 entries. Level 1 uses 9, and level 2 would need 25.
  ASSERT_TRUE(p.Refine(g.pool));  // 9 entries
  EXPECT_FALSE(p.CanRefine(g.pool));
  EXPECT_FALSE(p.Refine(g.pool));
  EXPECT_EQ(p.level, 1);
  EXPECT_EQ(g.pool.Used(), 9u);

  // A pool whose free markers were overwritten: the room test passes but no
  // entry can be taken; the refinement fails and leaves everything as it was.
  PatchGrid h;
  h.Build(
      1, 1, 64.0f, [](float, float) { return 0.0f; }, 0, 1, 40);
  CLODCell& q = h.At(0, 0);
  ASSERT_TRUE(h.Acquire(q));
  ASSERT_TRUE(q.Refine(h.pool));
  // The loop leaves 10 entries with their free marker and writes y = 0 into every later free
  // entry. This leaves room by count (31 free) but too few takeable entries for the 16 new ones.
  int keptFree = 10;  // fewer than the 16 entries the next level needs
  for (DWORD i = 0; i < h.pool.Capacity(); ++i)
    if (h.pool.IsFree(i) && keptFree-- <= 0) h.pool[i].y = 0.0f;
  ASSERT_TRUE(q.CanRefine(h.pool));
  const std::vector<DWORD> before = q.vertices;
  const DWORD used = h.pool.Used();
  EXPECT_FALSE(q.Refine(h.pool));
  EXPECT_EQ(q.level, 1);
  // A failed refinement leaves the level, the vertex list and the pool's used count exactly as
  // before.
  EXPECT_EQ(q.vertices, before);
  EXPECT_EQ(h.pool.Used(), used);
}

}  // namespace
