/*
 * Checks the keys and keyed curves of KeyCurve.h against the properties that define them. Hermite,
 * quadratic and linear keys must reproduce their end values and tangents. FindKey must return the
 * last key whose start is at or before a time. Build must join its points with continuous tangents
 * and run straight on past the last one. Random cases come from fixed seeds, so every failure
 * replays, and the helpers turn the out-parameter evaluators into plain values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/KeyCurve.h"
#include "core/tests/MathTestUtil.h"

namespace {

using mathtest::Near;

// The evaluators write through a pointer; these wrappers return the result so checks can compare
// it inline.
D3DXVECTOR4 Value(const SCurveKey& key, float t) {
  D3DXVECTOR4 v;
  key.EvaluateKey(&v, t);
  return v;
}
D3DXVECTOR4 Tangent(const SCurveKey& key, float t) {
  D3DXVECTOR4 v;
  key.EvaluateKeyTangent(&v, t);
  return v;
}
// Second derivative of the key at t, the rate of change of what Tangent returns.
D3DXVECTOR4 Curvature(const SCurveKey& key, float t) {
  D3DXVECTOR4 v;
  key.EvaluateKeyCurvature(&v, t);
  return v;
}
// Samples the curve as a caller would: find the key governing t, then evaluate it at the same
// absolute t. FindKey answers nullptr on an empty curve, so this needs at least one key.
D3DXVECTOR4 CurveAt(const CKeyCurve& curve, float t) {
  return Value(*curve.FindKey(t), t);
}

TEST(KeyCurve, HermiteKeysHitTheirPointsAndTangents) {
  mathtest::Rng rng(1);
  for (int i = 0; i < 200; ++i) {
    const float t0 = rng.Uniform(-10.0f, 10.0f);
    const float t1 = t0 + rng.Uniform(0.2f, 5.0f);
    // Points carry w = 1 and tangents w = 0, so the checks below also require the value to keep w
    // = 1 and the tangent w = 0 at both ends.
    const D3DXVECTOR4 p0 = rng.Vec(-10, 10, 1), m0 = rng.Vec(-3, 3, 0), p1 = rng.Vec(-10, 10, 1),
                      m1 = rng.Vec(-3, 3, 0);
    SCurveKey key;
    key.SetHermiteKey(t0, p0, m0, t1, p1, m1);
    EXPECT_TRUE(Near(Value(key, t0), p0, 1e-4f));
    EXPECT_TRUE(Near(Value(key, t1), p1, 2e-3f));
    EXPECT_TRUE(Near(Tangent(key, t0), m0, 1e-4f));
    EXPECT_TRUE(Near(Tangent(key, t1), m1, 2e-3f));
    // The curvature is the derivative of the tangent.
    const float tm = 0.5f * (t0 + t1), h = 1e-2f;
    // A central difference around the midpoint with h = 0.01. If the key is cubic, its tangent is
    // quadratic, and for a quadratic the central difference is exact, so the 1e-2 tolerance only
    // absorbs float rounding magnified by dividing by 0.02.
    const D3DXVECTOR4 numeric = (Tangent(key, tm + h) - Tangent(key, tm - h)) / (2 * h);
    EXPECT_TRUE(Near(Curvature(key, tm), numeric, 1e-2f));
  }
}

TEST(KeyCurve, QuadraticAndLinearKeys) {
  SCurveKey key;
  const D3DXVECTOR4 p0(1, 2, 3, 1), m0(0.5f, -1, 2, 0), p1(4, -2, 0, 1);
  // A quadratic key is fixed by three conditions: the start value and tangent at t = 2, and the
  // end value at t = 5.
  key.SetQuadraticKey(2.0f, p0, m0, 5.0f, p1);
  EXPECT_TRUE(Near(Value(key, 2.0f), p0, 1e-6f));
  EXPECT_TRUE(Near(Tangent(key, 2.0f), m0, 1e-6f));
  EXPECT_TRUE(Near(Value(key, 5.0f), p1, 1e-5f));
  EXPECT_TRUE(Near(Curvature(key, 2.0f), Curvature(key, 4.0f), 1e-6f)) << "a quadratic bends evenly";
  // The same key is reused, so SetLinearKey must replace the quadratic terms. At t = 3 the elapsed
  // time is 2, so the expected value is p0 + 2·m0 = (2, 0, 7, 1).
  key.SetLinearKey(1.0f, p0, m0);
  EXPECT_TRUE(Near(Value(key, 3.0f), p0 + m0 * 2.0f, 1e-6f));
}

TEST(KeyCurve, FindKeyAnswersTheGoverningKeyOnSmallAndLargeCurves) {
  // Key starts are 0, 1, …, count - 1, on curves from three keys up to twenty.
  for (UINT count : {3u, 8u, 9u, 20u}) {
    CKeyCurve curve;
    ASSERT_TRUE(curve.Reset(count));
    // Only t0 is set, and the lookups below are checked against it alone.
    for (UINT i = 0; i < count; ++i) curve.GetKeys()[i].t0 = static_cast<float>(i);
    const SCurveKey* keys = curve.GetKeys();
    EXPECT_EQ(curve.FindKey(1.0f), &keys[1]) << count;
    EXPECT_EQ(curve.FindKey(1.5f), &keys[1]) << count;
    // A time before the first start clamps to key 0, and one past the last start goes to the last
    // key. A time exactly on a start picks that key, and 1.5 falls inside key 1.
    EXPECT_EQ(curve.FindKey(-5.0f), &keys[0]) << count;
    EXPECT_EQ(curve.FindKey(1000.0f), &keys[count - 1]) << count;
    EXPECT_EQ(curve.FindKey(static_cast<float>(count - 1)), &keys[count - 1]) << count;
  }
}

TEST(KeyCurve, ScanAndBisectionAgreeOnRandomCurves) {
  // Reference: the last key whose start is not after t (the first key before
  // the start). Curves of every size on both sides of the switch to bisection,
  // with repeated start times among them.
  mathtest::Rng rng(2);
  for (int round = 0; round < 200; ++round) {
    // Starts are whole multiples of 0.5 in [-10, 10], which gives only 41 possible values for up
    // to 40 keys, so equal starts occur often. They are sorted ascending before being stored.
    const UINT count = static_cast<UINT>(rng.Int(1, 40));
    std::vector<float> starts(count);
    for (float& s : starts) s = static_cast<float>(rng.Int(-20, 20)) * 0.5f;
    std::sort(starts.begin(), starts.end());
    CKeyCurve curve;
    ASSERT_TRUE(curve.Allocate(count));
    for (UINT i = 0; i < count; ++i) curve.GetKeys()[i].t0 = starts[i];
    for (int probe = 0; probe < 50; ++probe) {
      // Every fifth probe lands exactly on an existing start, where ties matter. The rest are
      // uniform over [-12, 12], which reaches past both ends of the starts.
      const float t = probe % 5 == 0 ? starts[static_cast<size_t>(rng.Int(0, static_cast<int>(count) - 1))]
                                     : rng.Uniform(-12.0f, 12.0f);
      // The reference scan keeps overwriting expected, so among equal starts it ends on the last
      // one. It stays 0 when t precedes every start.
      UINT expected = 0;
      for (UINT i = 0; i < count; ++i)
        if (starts[i] <= t) expected = i;
      const SCurveKey* found = curve.FindKey(t);
      ASSERT_NE(found, nullptr);
      // The t0 comparison gives a readable message. The pointer comparison then demands the exact
      // key, which among duplicates must be the last of the equal starts.
      EXPECT_EQ(found->t0, curve.GetKeys()[expected].t0) << "count " << count << " t " << t;
      EXPECT_EQ(found, &curve.GetKeys()[expected]) << "count " << count << " t " << t;
    }
  }
}

TEST(KeyCurve, BuiltCurvePassesThroughItsPointsWithContinuousTangents) {
  mathtest::Rng rng(3);
  for (int round = 0; round < 50; ++round) {
    // Each time step is 0.5 to 3, so times strictly increase and no segment is empty.
    const UINT n = static_cast<UINT>(rng.Int(2, 20));
    std::vector<float> times(n);
    std::vector<D3DXVECTOR4> points(n);
    float t = rng.Uniform(-5.0f, 5.0f);
    for (UINT i = 0; i < n; ++i) {
      times[i] = t;
      t += rng.Uniform(0.5f, 3.0f);
      points[i] = rng.Vec(-50, 50, 1);
    }
    const D3DXVECTOR4 start = rng.Vec(-5, 5, 0);
    CKeyCurve curve;
    // Build takes only the start tangent and derives the rest. n points yield n keys, and the last
    // key covers the time after the final point.
    ASSERT_TRUE(curve.Build(n, times.data(), points.data(), start));
    ASSERT_EQ(curve.GetCount(), n);
    const SCurveKey* keys = curve.GetKeys();
    // The first key must leave the first point with exactly the given start tangent.
    EXPECT_TRUE(Near(Tangent(keys[0], times[0]), start, 1e-4f));
    for (UINT i = 0; i < n; ++i) EXPECT_TRUE(Near(CurveAt(curve, times[i]), points[i], 2e-2f)) << i;
    for (UINT i = 0; i + 1 < n; ++i) {
      // Each key ends where the next begins, with the same velocity.
      EXPECT_TRUE(Near(Value(keys[i], times[i + 1]), points[i + 1], 2e-2f)) << i;
      EXPECT_TRUE(Near(Tangent(keys[i], times[i + 1]), Tangent(keys[i + 1], times[i + 1]), 2e-2f)) << i;
    }
    // Past the last point the curve runs straight on with the end velocity.
    const D3DXVECTOR4 end = Tangent(keys[n - 1], times[n - 1]);
    EXPECT_TRUE(Near(CurveAt(curve, times[n - 1] + 4.0f), points[n - 1] + end * 4.0f, 5e-2f));
  }
}

TEST(KeyCurve, TwoPointsMakeAQuadraticThenALine) {
  const float times[] = {1.0f, 3.0f};
  const D3DXVECTOR4 points[] = {D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(4, 2, 0, 1)};
  const D3DXVECTOR4 start(1, 0, 0, 0);
  CKeyCurve curve;
  // Start (1, 0, 0, 0) at t = 1, with the end (4, 2, 0, 1) reached 2 units later. A quadratic p0 +
  // m0·s + a·s² then needs a = ((4, 2, 0, 1) - (0, 0, 0, 1) - 2·(1, 0, 0, 0)) / 4 = (0.5, 0.5, 0,
  // 0).
  ASSERT_TRUE(curve.Build(2, times, points, start));
  ASSERT_EQ(curve.GetCount(), 2u);
  const SCurveKey* keys = curve.GetKeys();
  // An exact 0 is required here, not merely a small value.
  EXPECT_EQ(keys[0].coefficients.m[2][0], 0.0f) << "no cubic term";
  EXPECT_TRUE(Near(Tangent(keys[0], 1.0f), start, 1e-6f));
  EXPECT_TRUE(Near(CurveAt(curve, 3.0f), points[1], 1e-5f));
  // Tolerance 0 means the last key's second derivative must be exactly zero even at t = 7, four
  // units past its start.
  EXPECT_TRUE(Near(Curvature(keys[1], 7.0f), D3DXVECTOR4(0, 0, 0, 0), 0.0f)) << "straight beyond the end";
}

TEST(KeyCurve, ThreeIdenticalPointsStandStill) {
  const float times[] = {0.0f, 1.0f, 2.0f};
  const D3DXVECTOR4 p(5, 5, 5, 1);
  const D3DXVECTOR4 points[] = {p, p, p};
  CKeyCurve curve;
  // The given start tangent (3, 0, 0, 0) points away from the repeated point, yet Build must keep
  // the curve at p.
  ASSERT_TRUE(curve.Build(3, times, points, D3DXVECTOR4(3, 0, 0, 0)));
  const SCurveKey* keys = curve.GetKeys();
  // The start tangent shrinks to the zero chord; the inner tangent is 0.
  EXPECT_TRUE(Near(Tangent(keys[0], 0.0f), D3DXVECTOR4(0, 0, 0, 0), 1e-6f));
  EXPECT_TRUE(Near(Tangent(keys[0], 1.0f), D3DXVECTOR4(0, 0, 0, 0), 1e-6f));
  // t = 9 lies past the last point, where the zero end velocity keeps the curve at p.
  for (float t : {0.0f, 0.5f, 1.5f, 9.0f}) EXPECT_TRUE(Near(CurveAt(curve, t), p, 1e-5f)) << t;
}

TEST(KeyCurve, AllocationAndSingleKeys) {
  CKeyCurve curve;
  // A default-constructed curve holds no keys, so CurveAt must not be used on it yet.
  EXPECT_EQ(curve.FindKey(0.0f), nullptr) << "an empty curve has no key";
  const float one = 1.0f;
  const D3DXVECTOR4 p(1, 2, 3, 1);
  EXPECT_FALSE(curve.Build(1, &one, &p, p)) << "a curve needs two points";
  // A single key at t = 2 moving by (1, 0, 0, 0). At t = 5 it has moved 3 units, giving (4, 2, 3,
  // 1).
  ASSERT_TRUE(curve.SetSingleKey(2.0f, p, D3DXVECTOR4(1, 0, 0, 0)));
  EXPECT_EQ(curve.GetCount(), 1u);
  EXPECT_TRUE(Near(CurveAt(curve, 5.0f), D3DXVECTOR4(4, 2, 3, 1), 1e-6f));
  // Before Reset, the curve would give (0, 2, 3, 1) at t = 1. Afterwards it must give exactly the
  // origin point.
  ASSERT_TRUE(curve.Reset(4));
  EXPECT_EQ(curve.GetCapacity(), 4u);
  EXPECT_TRUE(Near(CurveAt(curve, 1.0f), D3DXVECTOR4(0, 0, 0, 1), 0.0f)) << "reset keys rest at the origin";
  // A rebuild within the capacity keeps the array.
  const SCurveKey* before = curve.GetKeys();
  const float times[] = {0.0f, 1.0f, 2.0f};
  const D3DXVECTOR4 points[] = {p, p * 2.0f, p * 3.0f};
  // Three points fit in the four-key capacity left by Reset, so Build must reuse the same storage
  // and only change the count.
  ASSERT_TRUE(curve.Build(3, times, points, D3DXVECTOR4(0, 0, 0, 0)));
  EXPECT_EQ(curve.GetKeys(), before);
  EXPECT_EQ(curve.GetCount(), 3u);
  // The key array must start on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(curve.GetKeys()) % 16, 0u);
  curve.Free();
  EXPECT_EQ(curve.GetCapacity(), 0u);
  EXPECT_EQ(curve.GetKeys(), nullptr);
}

}  // namespace
