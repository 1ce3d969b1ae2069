/*
 * Tests the cloth solver's pieces in isolation: the per-chain acceleration and velocity solves,
 * two-sphere placement, edge measurement, strain limiting from the root, spring forces, and the
 * scratch stack, pointer list and aligned-allocation services. ChainSim hand-builds one random
 * along-chain (positions, velocities, links, edge states measured through ClothSim_MeasureEdges,
 * random forces, a chain from BuildChain) and acquires the shared scratch, so each solver test can
 * run directly on it. The acceleration test checks SolveChainAcceleration against a reference: a
 * tridiagonal matrix from ChainMatrix, a right-hand side built in the test, DenseSolve, and each
 * multiplier applied along its edge direction. Seeded mt19937 generators make every run
 * repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cloth/ClothSim.h"
#include "cloth/tests/ClothTestUtil.h"
#include "core/AlignedAlloc.h"

using clothtest::Distance;

namespace {

// Uses only x, y and z, so points (w 1) and directions (w 0) can be mixed without w adding to the
// result.
float Dot3(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A hand-built instance: one along-chain of n nodes, 0 -> 1 -> ... -> n-1.
// The first node is fixed when firstFixed; the last is an attached extra
// node when lastFixed.
struct ChainSim {
  SClothSim sim;
  // Owns the storage that sim.Forces points into, so it must outlive every solver call and must
  // not be resized after that pointer is taken.
  std::vector<D3DXVECTOR4> forces;
  SClothChain chain;
  // Filled by BuildChain; each entry gives an edge's start node (Node) and rest length (Rest),
  // which Dir and the reference solve read.
  std::vector<SClothChainLink> links;

  ChainSim(int n, bool firstFixed, bool lastFixed, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    sim.F = firstFixed ? 1 : 0;
    sim.A = lastFixed ? 1 : 0;
    // An attached end node sits after the simulated nodes, at index N, so N counts only the
    // others.
    sim.N = n - sim.A;
    sim.E = sim.A;
    // A limit of 10 times rest keeps every random edge (roughly 7 to 10.3 long against rests of 8
    // to 12) well inside measurement.
    sim.MaxStretch = 10.0f;
    NodeArray_Init(&sim.Positions, n);
    NodeArray_Init(&sim.Normals, n);
    NodeArray_Init(&sim.Velocities, n);
    sim.Links = static_cast<SClothLinks*>(AlignedAllocZero(sizeof(SClothLinks) * n));
    sim.EdgeStates = static_cast<SClothEdgeState*>(AlignedAllocZero(sizeof(SClothEdgeState) * n));
    D3DXVECTOR4 p(0, 0, 0, 1);
    for (int i = 0; i < n; ++i) {
      sim.Links[i] = SClothLinks();
      sim.Links[i].PrevAlong = i - 1;
      sim.Links[i].NextAlong = i + 1 < n ? i + 1 : -1;
      // Rest lengths fall between 8 and 12, so len - rest is rarely zero and the stabilising term
      // is exercised.
      sim.Links[i].RestAlong = 10.0f + 2.0f * u(rng);
      sim.Positions[i] = p;
      sim.Velocities[i] = D3DXVECTOR4(50 * u(rng), 50 * u(rng), 50 * u(rng), 0);
      // The next node about a rest length away, mostly downwards.
      D3DXVECTOR4 step(3 * u(rng), -8.0f + u(rng), 3 * u(rng), 0);
      // Each step has y in -9..-7 and x, z in -3..3.
      p = p + step;
      sim.EdgeStates[i].Node = i;
      sim.EdgeStates[i].Links = &sim.Links[i];
    }
    // Runs only after every position is placed, because node i's measurement reads node i + 1; it
    // fills the LenAlong and DirAlong that Dir and the tests use.
    for (int i = 0; i < n; ++i) ClothSim_MeasureEdges(&sim.EdgeStates[i], &sim);
    forces.resize(n);
    for (auto& f : forces) f = D3DXVECTOR4(500 * u(rng), 500 * u(rng), 500 * u(rng), 0);
    sim.Forces = forces.data();
    links.resize(n);
    // EXPECT_TRUE only records a failure, so construction carries on and later checks report the
    // damage.
    EXPECT_TRUE(BuildChain(&chain, sim, 0, true, links.data(), n));
    // The solvers take working memory from the shared scratch; the destructor's Scratch_Release
    // balances this acquire.
    EXPECT_TRUE(Scratch_Acquire(4096));
    sim.HoldsScratch = true;
  }
  ~ChainSim() {
    NodeArray_Free(&sim.Positions);
    NodeArray_Free(&sim.Normals);
    NodeArray_Free(&sim.Velocities);
    AlignedFree(sim.Links);
    AlignedFree(sim.EdgeStates);
    Scratch_Release();
  }
  // Unit direction of edge k, read from the edge state of that edge's start node.
  D3DXVECTOR4 Dir(int k) const { return sim.EdgeStates[links[k].Node].DirAlong; }
};

// Dense Gaussian elimination with partial pivoting.
std::vector<double> DenseSolve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  // Back-substitution from the last row; the r-- > 0 form visits n - 1 down to 0 without unsigned
  // wrap-around.
  for (std::size_t r = n; r-- > 0;) {
    double s = b[r];
    for (std::size_t k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
  }
  return x;
}

// The chain's matrix: diagonal 2 (1 at a fixed end), coupling -(e_k . e_k+1).
std::vector<std::vector<double>> ChainMatrix(const ChainSim& c) {
  // One unknown per edge: a chain of 3 nodes has m = 2 and matrix [[2, -d], [-d, 2]], with d the
  // dot of the two edge directions; a fixed first node turns the top-left entry into 1.
  const int m = c.chain.Count - 1;
  std::vector<std::vector<double>> a(m, std::vector<double>(m, 0.0));
  for (int k = 0; k < m; ++k) {
    a[k][k] = 2.0;
    if (k + 1 < m) a[k][k + 1] = a[k + 1][k] = -Dot3(c.Dir(k), c.Dir(k + 1));
  }
  if (c.chain.Flags & SClothChain::kFirstFixed) a[0][0] = 1.0;
  if (c.chain.Flags & SClothChain::kLastFixed) a[m - 1][m - 1] = 1.0;
  return a;
}

TEST(ClothSolver, AccelerationSolveMatchesADenseSolve) {
  std::mt19937 rng(7);
  for (int n = 2; n <= 9; ++n)
    for (int flags = 0; flags < 4; ++flags)
      for (int round = 0; round < 4; ++round) {
        // Bit 0 of flags fixes the first node, bit 1 attaches the last, so all four end
        // combinations run.
        const bool first = flags & 1, last = (flags & 2) != 0;
        ChainSim c(n, first, last, rng);
        // Round 0 turns the stabilising term off; rounds 1 to 3 use 60, 120 and 180.
        const float ih = round == 0 ? 0.0f : 60.0f * round;
        const int m = n - 1;
        std::vector<double> rhs(m);
        const D3DXVECTOR4* V = c.sim.Velocities.Data;
        for (int k = 0; k < m; ++k) {
          const D3DXVECTOR4 e = c.Dir(k), dv = V[k + 1] - V[k];
          const float rest = c.links[k].Rest, len = c.sim.EdgeStates[k].LenAlong, u = Dot3(e, dv);
          // The stabilising term counts twice on the end edges of longer chains.
          const float twice = (m > 1 && (k == 0 || k == m - 1)) ? 2.0f : 1.0f;
          // The first part is the centripetal term (|dv|² - u²) / rest; the second corrects drift.
          // With ih = 60, u = 0, len 10.5 and rest 10 it adds 60 · 60 · 0.5 = 1800, or 3600 on an
          // end edge.
          const double ck = (Dot3(dv, dv) - u * u) / rest + twice * ih * (u + ih * (len - rest));
          // A fixed or attached end does not accelerate, so its force drops out of the right-hand
          // side.
          const D3DXVECTOR4 fa = (k == 0 && first) ? D3DXVECTOR4(0, 0, 0, 0) : c.forces[k];
          const D3DXVECTOR4 fb = (k == m - 1 && last) ? D3DXVECTOR4(0, 0, 0, 0) : c.forces[k + 1];
          rhs[k] = ck + Dot3(e, fb - fa);
        }
        std::vector<D3DXVECTOR4> expected = c.forces;
        // One edge between two fixed ends has nothing to solve, so the expected forces stay as
        // given.
        if (!(first && last && m == 1)) {
          const std::vector<double> lambda = DenseSolve(ChainMatrix(c), rhs);
          for (int k = 0; k < m; ++k) {
            // Each multiplier pushes the edge's start node along the edge direction and pulls its
            // end node back by the same amount.
            expected[k] += static_cast<float>(lambda[k]) * c.Dir(k);
            expected[k + 1] -= static_cast<float>(lambda[k]) * c.Dir(k);
          }
        }
        // The solve overwrites c.forces in place with the constrained forces.
        ASSERT_TRUE(SolveChainAcceleration(c.chain, &c.sim, ih));
        for (int i = 0; i < n; ++i) {
          if (c.sim.IsFixed(i)) continue;  // a fixed node's force is never read
          // The tolerance grows with the force size: 2e-4 times 1 plus the sum of the absolute
          // components.
          const float scale = 1.0f + std::fabs(expected[i].x) + std::fabs(expected[i].y) + std::fabs(expected[i].z);
          EXPECT_NEAR(c.forces[i].x, expected[i].x, 2e-4f * scale) << n << " " << flags << " node " << i;
          EXPECT_NEAR(c.forces[i].y, expected[i].y, 2e-4f * scale) << n << " " << flags << " node " << i;
          EXPECT_NEAR(c.forces[i].z, expected[i].z, 2e-4f * scale) << n << " " << flags << " node " << i;
        }
      }
}

TEST(ClothSolver, VelocitySolveRemovesStretchingMotion) {
  // With h = 0 the damping pass changes nothing, so every edge's relative
  // velocity along itself is gone; fixed ends keep their velocity.
  std::mt19937 rng(11);
  for (int n = 2; n <= 9; ++n)
    for (int flags = 0; flags < 4; ++flags) {
      const bool first = flags & 1, last = (flags & 2) != 0;
      ChainSim c(n, first, last, rng);
      const std::vector<D3DXVECTOR4> before(c.sim.Velocities.Data, c.sim.Velocities.Data + n);
      ASSERT_TRUE(SolveChainVelocity(c.chain, &c.sim, 0.0f));
      const D3DXVECTOR4* V = c.sim.Velocities.Data;
      if (first) {
        EXPECT_EQ(V[0], before[0]);
      }
      if (last) {
        EXPECT_EQ(V[n - 1], before[n - 1]);
      }
      // Both nodes of a two-node chain are held, so the single edge may keep its stretching
      // motion.
      if (first && last && n == 2) continue;  // nothing can move
      for (int k = 0; k + 1 < n; ++k)
        EXPECT_NEAR(Dot3(c.Dir(k), V[k + 1] - V[k]), 0.0f, 2e-3f) << n << " " << flags << " edge " << k;
    }
}

TEST(ClothSolver, VelocityDampingShrinksRelativeMotion) {
  std::mt19937 rng(3);
  // Seed 3 for both chains builds identical instances, so only the step length passed to the solve
  // differs.
  ChainSim c(5, true, false, rng);
  // Large relative velocities: the damping takes a visible share.
  for (int i = 1; i < 5; ++i) c.sim.Velocities[i] = c.sim.Velocities[i] * 40.0f;
  const D3DXVECTOR4 root = c.sim.Velocities[0];
  std::mt19937 same(3);
  ChainSim undamped(5, true, false, same);
  for (int i = 1; i < 5; ++i) undamped.sim.Velocities[i] = undamped.sim.Velocities[i] * 40.0f;
  ASSERT_TRUE(SolveChainVelocity(c.chain, &c.sim, 1.0f / 60.0f));
  ASSERT_TRUE(SolveChainVelocity(undamped.chain, &undamped.sim, 0.0f));
  EXPECT_EQ(c.sim.Velocities[0], root);
  for (int k = 0; k < 4; ++k) {
    const D3DXVECTOR4 d = c.sim.Velocities[k + 1] - c.sim.Velocities[k];
    const D3DXVECTOR4 u = undamped.sim.Velocities[k + 1] - undamped.sim.Velocities[k];
    EXPECT_TRUE(clothtest::Finite(d));
    // Damping must shrink the relative motion of every edge strictly, not merely leave it
    // unchanged.
    EXPECT_LT(Dot3(d, d), Dot3(u, u)) << k;
  }
}

TEST(ClothSolver, PlaceOnTwoSpheresReachesBothDistances) {
  struct Case {
    D3DXVECTOR4 a, b, x;
    float la, lb;
  } cases[] = {
      {{0, 0, 0, 1}, {10, 0, 0, 1}, {5, 3, 0, 1}, 6, 7},
      {{0, 0, 0, 1}, {10, 0, 0, 1}, {5, -1, 4, 1}, 10, 10},
      {{1, 2, 3, 1}, {4, -2, 3, 1}, {0, 0, 9, 1}, 3, 4},
      // x on the line between the centres: any side will do, but finite.
      {{0, 0, 0, 1}, {10, 0, 0, 1}, {4, 0, 0, 1}, 6, 6},
  };
  for (const Case& c : cases) {
    D3DXVECTOR4 x = c.x;
    // Moves x onto the circle where the sphere of radius la about a meets the sphere of radius lb
    // about b; x takes b's w.
    PlaceOnTwoSpheres(c.a, c.b, &x, c.la, c.lb);
    ASSERT_TRUE(clothtest::Finite(x));
    EXPECT_NEAR(Distance(x, c.a), c.la, 1e-4f);
    EXPECT_NEAR(Distance(x, c.b), c.lb, 1e-4f);
    EXPECT_EQ(x.w, c.b.w);
  }
  // Spheres that do not meet: the point lies on the line, at o along it.
  D3DXVECTOR4 x(3, 5, 0, 1);
  // The radii add up to 5, well short of the centre distance 10.
  PlaceOnTwoSpheres(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(10, 0, 0, 1), &x, 2, 3);
  // o = (1 - (4 - 9) / 100) / 2 = 0.525: c = b + o (a - b) = (4.75, 0, 0).
  EXPECT_NEAR(x.x, 4.75f, 1e-5f);
  EXPECT_NEAR(x.y, 0.0f, 1e-6f);
  EXPECT_NEAR(x.z, 0.0f, 1e-6f);
  // Coinciding centres leave the point.
  x = D3DXVECTOR4(3, 5, 0, 1);
  // Identical centres give no direction to place along, so x is left as it was.
  PlaceOnTwoSpheres(D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR4(1, 1, 1, 1), &x, 2, 3);
  EXPECT_EQ(x, D3DXVECTOR4(3, 5, 0, 1));
}

TEST(ClothSolver, EdgeMeasurement) {
  // Node 0 with its across neighbour 1 and its along neighbour 2; rest 10,
  // limit 1.5.
  struct Case {
    const char* name;
    D3DXVECTOR4 across, along;
    bool hasAcross, hasAlong, result;
    float lenAcross, lenAlong;
  } cases[] = {
      {"both at rest", {10, 0, 0, 1}, {0, -10, 0, 1}, true, true, true, 10, 10},
      {"across at the limit", {15, 0, 0, 1}, {0, -10, 0, 1}, true, true, true, 15, 10},
      {"across over the limit", {15.01f, 0, 0, 1}, {0, -10, 0, 1}, true, true, false, 15.01f, 10},
      {"along over the limit", {10, 0, 0, 1}, {0, -16, 0, 1}, true, true, false, 10, 16},
      {"across of zero length", {0, 0, 0, 1}, {0, -10, 0, 1}, true, true, false, 0, 10},
      {"along of zero length", {10, 0, 0, 1}, {0, 0, 0, 1}, true, true, false, 10, 0},
      {"no edges", {10, 0, 0, 1}, {0, -10, 0, 1}, false, false, true, -1, -1},
      {"along only", {10, 0, 0, 1}, {0, -12, 0, 1}, false, true, true, -1, 12},
      {"across NaN", {NAN, 0, 0, 1}, {0, -10, 0, 1}, true, true, false, NAN, 10},
  };
  for (const Case& c : cases) {
    SClothSim sim;
    sim.MaxStretch = 1.5f;
    NodeArray_Init(&sim.Positions, 3);
    sim.Positions[0] = D3DXVECTOR4(0, 0, 0, 1);
    sim.Positions[1] = c.across;
    sim.Positions[2] = c.along;
    SClothLinks links;
    links.NextAcross = c.hasAcross ? 1 : -1;
    links.NextAlong = c.hasAlong ? 2 : -1;
    links.RestAcross = links.RestAlong = 10.0f;
    SClothEdgeState e{};
    e.Node = 0;
    e.Links = &links;
    // Presetting -1 shows which lengths get written: an absent edge keeps -1, and a failing edge
    // still has its length stored, as the over-limit cases show.
    e.LenAcross = e.LenAlong = -1.0f;
    // The limit is rest × MaxStretch = 15 and is inclusive (15 passes, 15.01 fails); zero-length
    // and NaN edges also fail.
    EXPECT_EQ(ClothSim_MeasureEdges(&e, &sim), c.result) << c.name;
    if (std::isnan(c.lenAcross)) {
      EXPECT_TRUE(std::isnan(e.LenAcross)) << c.name;
    } else {
      EXPECT_NEAR(e.LenAcross, c.lenAcross, 1e-5f) << c.name;
    }
    EXPECT_NEAR(e.LenAlong, c.lenAlong, 1e-5f) << c.name;
    // Every along neighbour lies straight below node 0, so any measured direction must be (0, -1,
    // 0).
    if (c.hasAlong && c.lenAlong > 0) {
      EXPECT_NEAR(e.DirAlong.y, -1.0f, 1e-6f) << c.name;
    }
    NodeArray_Free(&sim.Positions);
  }
}

TEST(ClothSolver, StrainLimitingFromTheRootRestoresRestLengths) {
  std::mt19937 rng(5);
  ChainSim c(6, true, false, rng);
  // Scaling y by 1.7 stretches every edge below the root, with the root at the origin unaffected.
  for (int i = 1; i < 6; ++i) c.sim.Positions[i].y *= 1.7f;  // stretch everything
  LimitChainFromRoot(c.chain, &c.sim, 1.0f / 60.0f);
  for (int k = 0; k < 5; ++k) {
    // The limit walks down from the fixed root, pulling each node back to exactly its rest length
    // and storing that length in LenAlong.
    EXPECT_NEAR(Distance(c.sim.Positions[k], c.sim.Positions[k + 1]), c.links[k].Rest, 1e-4f);
    EXPECT_FLOAT_EQ(c.sim.EdgeStates[k].LenAlong, c.links[k].Rest);
  }
  EXPECT_EQ(c.sim.Positions[0], D3DXVECTOR4(0, 0, 0, 1));  // the fixed root stays
}

TEST(ClothSolver, SpringForces) {
  SClothSim sim;
  sim.N = 2;
  NodeArray_Init(&sim.Positions, 2);
  NodeArray_Init(&sim.Velocities, 2);
  D3DXVECTOR4 forces[2] = {};
  sim.Forces = forces;
  SClothSpring s{0, 1, 100.0f, std::sqrt(200.0f), 10.0f};
  // Coinciding ends: no force.
  sim.Positions[0] = sim.Positions[1] = D3DXVECTOR4(1, 2, 3, 1);
  // Coinciding ends give no direction, so both forces stay zero.
  ApplySpring(s, &sim);
  EXPECT_EQ(forces[0], D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_EQ(forces[1], D3DXVECTOR4(0, 0, 0, 0));
  // Stretched to 12 along x, node 0 moving away at 1: f = 100 (10 - 12) -
  // sqrt(200) * 1 pulls the ends together.
  sim.Positions[0] = D3DXVECTOR4(12, 0, 0, 1);
  sim.Positions[1] = D3DXVECTOR4(0, 0, 0, 1);
  sim.Velocities[0] = D3DXVECTOR4(1, 0, 0, 0);
  ApplySpring(s, &sim);
  // 100 · (10 - 12) - sqrt(200) · 1 ≈ -214.1, which pulls node 0 towards -x and node 1 towards +x.
  const float f = 100.0f * -2.0f - std::sqrt(200.0f);
  EXPECT_NEAR(forces[0].x, f, 1e-3f);
  EXPECT_NEAR(forces[1].x, -f, 1e-3f);
  EXPECT_EQ(forces[0].y, 0.0f);
  NodeArray_Free(&sim.Positions);
  NodeArray_Free(&sim.Velocities);
}

TEST(ClothServices, ScratchStackKeepsItsBackLinksAndBounds) {
  ASSERT_TRUE(Scratch_Acquire(100));
  SClothScratch& s = ClothScratch();
  // A request of 100 still yields a capacity of 16384.
  EXPECT_EQ(s.Capacity, 16384u);
  BYTE* a = static_cast<BYTE*>(Scratch_Push(20));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(s.Top, 32u);  // (20 + 19) rounded down to 16
  BYTE* b = static_cast<BYTE*>(Scratch_Push(100));
  EXPECT_EQ(b, a + 32);
  EXPECT_EQ(Scratch_Push(20000), nullptr);  // does not fit
  // After b the top is 32 + 112 = 144, leaving 16240; pushing 16240 needs 16256 and fails, while
  // 16236 needs exactly 16240 and fits.
  EXPECT_EQ(Scratch_Push(16384 - s.Top), nullptr);
  EXPECT_NE(Scratch_Push(16384 - s.Top - 4), nullptr);
  Scratch_Pop();
  Scratch_Pop();
  // Each pop returns to the top before the matching push, so two pops undo the last push and b.
  EXPECT_EQ(s.Top, 32u);
  Scratch_Pop();
  EXPECT_EQ(s.Top, 0u);
  EXPECT_TRUE(Scratch_Reserve(1 << 20));
  EXPECT_EQ(s.Capacity, 1u << 20);
  Scratch_Release();
  EXPECT_EQ(s.Base, nullptr);
  // After release the base is gone, so any push returns null.
  EXPECT_EQ(Scratch_Push(16), nullptr);
}

TEST(ClothServices, PointerListGrowsAndRemoves) {
  SClothPtrList list;
  ASSERT_TRUE(PtrList_Init(&list, 0));
  EXPECT_EQ(list.Items, nullptr);
  int values[40];
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(PtrList_Push(&list, &values[i]));
  EXPECT_EQ(list.Count, 40u);
  // Forty pushes grow the capacity to 64.
  EXPECT_EQ(list.Capacity, 64u);
  PtrList_RemoveAt(&list, 0);
  EXPECT_EQ(list.Items[0], &values[1]);
  // Removal shifts later items down one place and clears the vacated last slot.
  EXPECT_EQ(list.Items[39], nullptr);
  PtrList_RemoveAt(&list, 100);  // out of range: nothing
  EXPECT_EQ(list.Count, 39u);
  PtrList_Destroy(&list);
  EXPECT_EQ(list.Capacity, 0u);
  EXPECT_EQ(list.Count, 0u);
}

TEST(ClothServices, AlignedAllocationAndUpAxis) {
  void* p = AlignedAllocZero(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(static_cast<BYTE*>(p)[99], 0);
  AlignedFree(p);
  AlignedFree(nullptr);
  EXPECT_EQ(GetUpAxis(), D3DXVECTOR4(0, 1, 0, 0));
  D3DXVECTOR4 dest[5] = {}, src[5];
  for (int i = 0; i < 5; ++i) src[i] = D3DXVECTOR4(1.0f * i, 2, 3, 9);
  AddScaledRange(dest, src, 5, 0.5f);
  // Adds 0.5 × src into dest for x, y and z only: src[4] = (4, 2, 3, 9) gives (2, 1, 1.5), and w
  // stays 0 rather than becoming 4.5.
  EXPECT_EQ(dest[4], D3DXVECTOR4(2, 1, 1.5f, 0));  // w untouched
}

}  // namespace
