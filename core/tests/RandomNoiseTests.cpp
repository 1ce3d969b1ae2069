/*
 * Checks the global Mersenne Twister generator against a published output sequence and against the
 * standard library engine, and checks the range of its floats. It then tests the cube-root solver
 * and the value, gradient, difference and vector noise functions. The noise tests assume a lattice
 * of 16 cells per unit: input x falls in cell floor(16x), and NoisePermutation of the cell number
 * selects a table value or vector. The random functions share one global state, so each test seeds
 * or resets it before drawing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "core/Noise.h"
#include "core/Random.h"
#include "core/tests/MathTestUtil.h"

namespace {

using mathtest::Near;

// The first outputs of MT19937 seeded with 4357 by the 1998 seeding routine
// (each word from two steps of 69069 x + 1), as published for that routine;
// the later seedings give other sequences.
const DWORD kPublished4357[] = {2867219139u, 1585203162u, 3113124129u, 2953900839u, 2463794868u};

TEST(RandomMT, FirstDrawSeedsWithThePublishedDefault) {
  // After a reset, the first draw seeds with 4357 by itself, so the unseeded sequence equals the
  // published one. An explicit SeedRandomMT(4357) must then reproduce it through RandomUInt.
  ResetRandomMT();
  for (DWORD expected : kPublished4357) EXPECT_EQ(NextRandomMT(), expected);
  SeedRandomMT(4357);
  for (DWORD expected : kPublished4357) EXPECT_EQ(RandomUInt(), expected);
}

TEST(RandomMT, RegeneratesLikeTheStandardEngineAcrossManyBlocks) {
  // Load the standard library's MT19937 with the state our seeding builds and
  // compare several regenerations' worth of words.
  const DWORD seed = 19650218u;
  std::stringstream state;
  std::uint32_t x = seed;
  // Each state word combines the top 16 bits of x with the top 16 bits of the next 69069x+1 step,
  // and x then advances two steps. This is the seeding that SeedRandomMT must match.
  for (int i = 0; i < 624; ++i) {
    const std::uint32_t next = 69069u * x + 1u;
    state << ((x & 0xFFFF0000u) | (next >> 16)) << ' ';
    x = 69069u * next + 1u;
  }
  // An index of 624 makes the standard engine regenerate on its first call, just like a freshly
  // seeded generator.
  state << 624;
  std::mt19937 reference;
  state >> reference;
  ASSERT_FALSE(state.fail());
  SeedRandomMT(seed);
  // 624 * 3 + 5 draws cross three full regenerations of the state.
  for (int i = 0; i < 624 * 3 + 5; ++i) ASSERT_EQ(NextRandomMT(), reference()) << "draw " << i;
}

TEST(RandomMT, FloatsLieInTheClosedUnitInterval) {
  SeedRandomMT(1);
  float lo = 1.0f, hi = 0.0f;
  double sum = 0.0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const float f = RandomFloat();
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
    lo = std::min(lo, f);
    hi = std::max(hi, f);
    sum += f;
  }
  // Over 20000 draws, both ends of the interval are approached within 0.001 and the mean stays
  // near 0.5.
  EXPECT_LT(lo, 0.001f);
  EXPECT_GT(hi, 0.999f);
  EXPECT_NEAR(sum / n, 0.5, 0.01);
}

TEST(CubeRoot, SignedCubeRootAgreesWithTheLibraryOutsideTheSmallRange) {
  const struct {
    float a, root;
  } cases[] = {{-0.125f, -0.5f}, {8.0f, 2.0f}, {27.0f, 3.0f}, {-1000.0f, -10.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
  for (const auto& c : cases)
    EXPECT_NEAR(SignedCubeRoot(c.a, 0.001f), c.root, 0.005f * std::max(1.0f, std::fabs(c.root))) << c.a;
  mathtest::Rng rng(7);
  for (int i = 0; i < 500; ++i) {
    // Magnitudes span 10^-1 to 10^6 with a random sign.
    const float a = std::pow(10.0f, rng.Uniform(-1.0f, 6.0f)) * (rng.Int(0, 1) ? 1.0f : -1.0f);
    const float r = SignedCubeRoot(a, 0.001f);
    EXPECT_NEAR(r, std::cbrt(a), 0.01f * std::fabs(std::cbrt(a))) << a;
  }
  EXPECT_TRUE(std::isinf(SignedCubeRoot(INFINITY, 0.001f))) << "an infinite input must not loop";
}

TEST(CubeRoot, IterateMeetsItsAbsoluteTolerance) {
  // Near 1 the solver converges to within its tolerance; it uses an absolute
  // tolerance, so tiny inputs are only as good as that tolerance.
  for (float a = 0.01f; a <= 1.0f; a += 0.01f) {
    const float x = CubeRootIterate(a, 0.001f);
    // The tolerance bounds the residual a - x^3, not the root itself. For a = 0.01 the root is
    // about 0.215.
    EXPECT_LE(std::fabs(a - x * x * x), 0.001f) << a;
  }
  // A tolerance of 0 still ends.
  const float x = CubeRootIterate(0.5f, 0.0f);
  // With zero tolerance the solver still stops, near the true root of 0.5.
  EXPECT_NEAR(x, std::cbrt(0.5f), 1e-5f);
}

TEST(Noise, PermutationIsAPermutationAndWraps) {
  std::vector<int> seen(256, 0);
  // Each of the 256 outputs must appear exactly once.
  for (int i = 0; i < 256; ++i) ++seen[NoisePermutation(i)];
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
  // Arguments wrap modulo 256, negatives included: 261 acts like 5, and -1 acts like 255.
  EXPECT_EQ(NoisePermutation(256 + 5), NoisePermutation(5));
  EXPECT_EQ(NoisePermutation(-1), NoisePermutation(255));
}

TEST(Noise, ValueNoiseHitsTableValuesOnTheLatticeAndBlendsBetween) {
  for (int k = -300; k <= 300; k += 7) {
    // x = k/16 sits exactly on a lattice point, so for k = 7 (x = 0.4375) Noise1D must return the
    // table value at NoisePermutation(7) exactly.
    const float x = static_cast<float>(k) / 16.0f;
    const float at = NoiseTableValue(NoisePermutation(k));
    EXPECT_EQ(Noise1D(x), at) << k;
    const float next = NoiseTableValue(NoisePermutation(k + 1));
    // At quarter steps between points k and k+1, the value must stay between the two lattice
    // values.
    for (float f : {0.25f, 0.5f, 0.75f}) {
      const float v = Noise1D((static_cast<float>(k) + f) / 16.0f);
      EXPECT_GE(v, std::min(at, next) - 1e-6f);
      EXPECT_LE(v, std::max(at, next) + 1e-6f);
    }
    // Continuous where two cells meet.
    EXPECT_NEAR(Noise1D(x - 1e-5f), at, 1e-3f);
  }
}

TEST(Noise, FractalSumsOfValueNoise) {
  for (float x : {-3.7f, 0.0f, 0.3f, 12.25f}) {
    // Zero octaves give 0 and one octave gives plain Noise1D. Each further octave adds half the
    // previous amplitude at twice the frequency.
    EXPECT_EQ(FractalNoise1D(x, 0), 0.0f);
    EXPECT_EQ(FractalNoise1D(x, 1), Noise1D(x));
    EXPECT_FLOAT_EQ(FractalNoise1D(x, 2), Noise1D(x) + 0.5f * Noise1D(2.0f * x));
    EXPECT_FLOAT_EQ(SignedFractalNoise1D(x, 1), 2.0f * Noise1D(x) - 1.0f);
    // With noise values of at most 1, the eight amplitudes 1 + 1/2 + ... + 1/128 sum to less than
    // 2.
    EXPECT_LE(FractalNoise1D(x, 8), 2.0f);
  }
}

TEST(Noise, VectorTableHasZeroMeanInsideTheUnitBall) {
  double sum[3] = {0, 0, 0};
  for (int i = 0; i < 256; ++i) {
    // Table vectors have w of 0, a length of at most 1.2, and a per-axis mean within 1e-5 of zero.
    const D3DXVECTOR4 v = NoiseTableVector(i);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_LE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.2f);
    sum[0] += v.x;
    sum[1] += v.y;
    sum[2] += v.z;
  }
  for (double s : sum) EXPECT_NEAR(s / 256.0, 0.0, 1e-5);
}

TEST(Noise, OneDimensionalVectorNoiseBlendsTwoTableVectorsLinearly) {
  for (float x : {0.01f, 1.33f, -2.71f, 40.0f}) {
    // For x = 1.33, s = 21.28, so the cell is 21 and f = 0.28. The expected result is 0.72 of the
    // vector at NoisePermutation(21) plus 0.28 of the vector at NoisePermutation(22).
    const float s = 16.0f * x;
    const int c = static_cast<int>(std::floor(s));
    const float f = s - std::floor(s);
    const D3DXVECTOR4 expected =
        NoiseTableVector(NoisePermutation(c)) * (1.0f - f) + NoiseTableVector(NoisePermutation(c + 1)) * f;
    D3DXVECTOR4 out;
    NoiseVectorND(&out, D3DXVECTOR4(x, 0.0f, 0.0f, 0.0f), 1);
    EXPECT_TRUE(Near(out, D3DXVECTOR4(expected.x, expected.y, expected.z, 0.0f), 1e-5f)) << x;
  }
}

TEST(Noise, NoiseFieldsAreContinuousAcrossCellBoundaries) {
  // Approach a lattice plane of each axis from both sides: no jump.
  mathtest::Rng rng(11);
  for (int i = 0; i < 50; ++i) {
    D3DXVECTOR4 p = rng.Vec(-4.0f, 4.0f, 0.0f);
    p.w = rng.Uniform(-4.0f, 4.0f);
    for (int axis = 0; axis < 4; ++axis) {
      D3DXVECTOR4 below = p, above = p;
      // x, y, z and w are adjacent floats, so offsetting from &x selects the axis. The point is
      // snapped down to the plane floor(16v)/16: above lies on that plane and below lies 1e-5
      // under it.
      float* b = &below.x + axis;
      float* a = &above.x + axis;
      *b = std::floor(*b * 16.0f) / 16.0f;
      *a = *b;
      *b -= 1e-5f;
      D3DXVECTOR4 g0, g1, n0, n1;
      GradientNoise4D(&g0, below);
      GradientNoise4D(&g1, above);
      EXPECT_TRUE(Near(g0, g1, 2e-3f)) << "gradient noise, axis " << axis;
      NoiseVectorND(&n0, below, 4);
      NoiseVectorND(&n1, above, 4);
      EXPECT_TRUE(Near(n0, n1, 2e-3f)) << "vector noise, axis " << axis;
    }
    // The difference noise moves smoothly with w only.
    D3DXVECTOR4 below = p, above = p;
    // DifferenceNoise4D is checked only across w planes.
    above.w = std::floor(p.w * 16.0f) / 16.0f;
    below.w = above.w - 1e-5f;
    D3DXVECTOR4 d0, d1;
    DifferenceNoise4D(&d0, below);
    DifferenceNoise4D(&d1, above);
    EXPECT_TRUE(Near(d0, d1, 2e-3f));
  }
}

TEST(Noise, FractalFieldsStartWithTheirFirstOctave) {
  const D3DXVECTOR4 p(0.3f, -1.2f, 2.5f, 0.7f);
  D3DXVECTOR4 single, fractal;
  GradientNoise4D(&single, p);
  FractalGradientNoise4D(&fractal, p, 2.0f, 1);
  // One octave with amplitude 2 equals twice the single octave, and amplitude 0.5 does the same
  // for vector noise.
  EXPECT_TRUE(Near(fractal, single * 2.0f, 1e-6f));
  NoiseVectorND(&single, p, 3);
  FractalNoiseVectorND(&fractal, p, 0.5f, 1, 3);
  EXPECT_TRUE(Near(fractal, single * 0.5f, 1e-6f));
  // Further octaves add bounded detail.
  FractalNoiseVectorND(&fractal, p, 1.0f, 6, 3);
  // Six octaves at amplitude 1 move x no more than 2.5 away from the first octave.
  EXPECT_LT(std::fabs(fractal.x - single.x), 2.5f);
  VectorNoise1D(&single, 0.7f, 0);
  FractalVectorNoise1D(&fractal, 0.7f, 1, 3);
  // FractalVectorNoise1D with one octave equals VectorNoise1D.
  EXPECT_TRUE(Near(fractal, single, 1e-6f));
}

}  // namespace
