#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ocean/SimpleWaveModel.h"
#include "ocean/StatisticalOceanModel.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The trochoid solved by bisection in double precision: t - q sin t = phi.
double TrochoidHeight(double phi, double q) {
  double lo = phi - q - 1.0, hi = phi + q + 1.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid - q * std::sin(mid) < phi)
      lo = mid;
    else
      hi = mid;
  }
  return std::cos(0.5 * (lo + hi));
}

// The height the wave model should give at p: for each wave the exact
// trochoid at the two table nodes around its phase, interpolated.
double ReferenceHeight(const CSimpleWaveModel& m, const D3DXVECTOR4& p) {
  double h = 0;
  for (int i = 0; i < CSimpleWaveModel::kWaves; ++i) {
    const CSimpleWaveModel::SWave& w = m.GetWave(i);
    const double theta = double(w.omega) * m.GetTime() + w.phase - (double(w.k.x) * p.x + double(w.k.z) * p.z);
    double u = std::fmod(theta * 32.0 / kTwoPi, 32.0);
    if (u < 0) u += 32.0;
    const double j = std::floor(u), f = u - j;
    const double q = i < 4 ? CSimpleWaveModel::kSteepnessA : CSimpleWaveModel::kSteepnessB;
    const double a = TrochoidHeight(j * kTwoPi / 32.0, q), b = TrochoidHeight((j + 1) * kTwoPi / 32.0, q);
    h += w.amplitude * ((1 - f) * a + f * b);
  }
  return h;
}

TEST(SimpleWaveModel, CalmWindActsAsSpeed400AndTheMaximumIsTheSum) {
  CSimpleWaveModel m;
  EXPECT_NEAR(m.GetWave(0).length, 0.001f, 1e-7f);
  EXPECT_NEAR(m.GetWave(0).amplitude, (1 - std::exp(-2 * 0.001 * 160000 / 980.0)) * 1000, 0.01);
  EXPECT_NEAR(m.GetWave(0).amplitude, 279.0f, 0.5f);
  // Wave 0 runs along the wind (+z by default), wave 3 against it.
  EXPECT_NEAR(m.GetWave(0).k.z, 0.001f, 1e-7f);
  EXPECT_NEAR(m.GetWave(3).k.z, -0.00015f, 1e-8f);
  float sum = 0;
  for (int i = 0; i < CSimpleWaveModel::kWaves; ++i) {
    EXPECT_NEAR(m.GetWave(i).omega, std::sqrt(m.GetWave(i).length * 980.0f), 1e-5f) << i;
    sum += m.GetWave(i).amplitude;
  }
  EXPECT_FLOAT_EQ(m.GetMaxWaveHeight(), sum);

  // A wind along +x turns every wave a quarter turn; a strong one raises the
  // amplitudes.
  m.SetWind(2000.0f, 0.0f);
  EXPECT_NEAR(m.GetWave(0).k.x, 0.001f, 1e-7f);
  EXPECT_NEAR(m.GetWave(0).k.z, 0.0f, 1e-7f);
  EXPECT_GT(m.GetWave(0).amplitude, 279.5f);
  // Wave height 0: no wave has a size and the spread measure stays finite.
  m.SetWaveHeight(0.0f);
  EXPECT_EQ(m.GetMaxWaveHeight(), 0.0f);
  EXPECT_EQ(m.GetWaveSpread(), 0.0f);
  EXPECT_EQ(m.GetHeight(D3DXVECTOR4(10, 0, 20, 1)), 0.0f);
}

// The waves' steepness k a stays at most 0.3 (a steep swell) whatever the
// wind: at the tour's winds (10, 15 and 30 m/s) the longest wave would reach
// k a = 0.87 and more. Only the amplitudes above the bound change; the wave
// vectors and speeds do not, and the largest wave height is the sum of
// the held amplitudes. The calm sea (k a = 0.28) is untouched.
TEST(SimpleWaveModel, NoWaveIsSteeperThanASteepSwell) {
  struct Case {
    const char* name;
    float wind;    // cm/s along +x
    int heldFrom;  // waves below this index are held at the bound
  } cases[] = {
      {"calm: acts as 4 m/s", 0.0f, 0},
      {"voyage start, 10 m/s", 1000.0f, 1},
      {"15 m/s", 1500.0f, 1},
      {"storm, 30 m/s", 3000.0f, 1},
  };
  const float baseLength[CSimpleWaveModel::kWaves] = {1.0f, 0.6f, 0.5f, 0.15f, 0.15f};
  const float share[CSimpleWaveModel::kWaves] = {1.0f, 0.08f, 0.13f, 0.14f, 0.5f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSimpleWaveModel m;
    m.SetWind(c.wind, 0.0f);
    const double u = std::max(double(c.wind), 400.0);
    double sum = 0;
    for (int i = 0; i < CSimpleWaveModel::kWaves; ++i) {
      const CSimpleWaveModel::SWave& w = m.GetWave(i);
      const double k = baseLength[i] / 1000.0;
      EXPECT_NEAR(w.length, k, 1e-7) << i;
      EXPECT_NEAR(w.omega, std::sqrt(k * 980.0), 1e-5) << i;
      const double formula = (1 - std::exp(-2 * k * u * u / 980.0)) * share[i] * 1000.0;
      const double expected = std::min(formula, 0.3 / k);
      EXPECT_NEAR(w.amplitude, expected, 1e-3 * expected) << i;
      EXPECT_LE(w.length * w.amplitude, 0.3f + 1e-5f) << i;
      if (i < c.heldFrom) {
        EXPECT_GT(formula, 0.3 / k) << i;
      } else {
        EXPECT_LT(formula, 0.3 / k) << i;
      }
      sum += w.amplitude;
    }
    EXPECT_NEAR(m.GetMaxWaveHeight(), sum, 1e-3);
  }
  // The calm sea's longest wave keeps its own amplitude: k a = 0.28.
  CSimpleWaveModel calm;
  EXPECT_NEAR(calm.GetWave(0).length * calm.GetWave(0).amplitude, 0.279f, 0.001f);
  // From 10 m/s on the longest wave is 3 m high (k a = 0.3, not 0.87).
  CSimpleWaveModel windy;
  windy.SetWind(0.0f, 1000.0f);
  EXPECT_NEAR(windy.GetWave(0).amplitude, 300.0f, 0.01f);
}

TEST(SimpleWaveModel, TrochoidTableIsPeriodicAndMatchesTheCurve) {
  CSimpleWaveModel m;
  const D3DXVECTOR4 first = m.GetTableEntry(0), last = m.GetTableEntry(32);
  EXPECT_EQ(first.x, last.x);
  EXPECT_EQ(first.w, last.w);
  for (float q : {0.35f, 0.95f}) {
    for (float phi : {0.0f, 0.7f, 2.0f, 3.1f, 5.5f}) {
      float h1, s1, h2, s2;
      TrochoidSample(phi, q, &h1, &s1);
      TrochoidSample(phi + 6.28318530718f, q, &h2, &s2);
      EXPECT_NEAR(h1, h2, 1e-3f) << q << " " << phi;
      EXPECT_NEAR(s1, s2, 2e-2f) << q << " " << phi;
      // Newton stops at a residual of 1/256; the height follows within the
      // steepness' stretch of it.
      EXPECT_NEAR(h1, TrochoidHeight(phi, q), 0.1 * (1 - q) + 0.004 / (1 - q)) << q << " " << phi;
    }
  }
  // The crest is at phase 0, the trough at pi.
  EXPECT_NEAR(m.GetTableEntry(0).x, 1.0f, 1e-6f);
  EXPECT_NEAR(m.GetTableEntry(16).x, -1.0f, 1e-3f);
}

TEST(SimpleWaveModel, HeightFollowsTheTrochoidsWithinTheTablesError) {
  CSimpleWaveModel m;
  m.SetWind(700.0f, -300.0f);
  m.SetTime(12.5f);
  const D3DXVECTOR4 points[] = {{0, 0, 0, 1}, {1234, 0, -987, 1}, {-5000, 0, 3333, 1}, {77, 0, 40000, 1}};
  for (const D3DXVECTOR4& p : points) {
    // Each table node carries the solver's error (1/256 in phase, stretched
    // by 1 / (1 - q) for the steep wave); the sum is bounded by it.
    double bound = 0;
    for (int i = 0; i < CSimpleWaveModel::kWaves; ++i) bound += m.GetWave(i).amplitude * (i < 4 ? 0.01 : 0.08);
    EXPECT_NEAR(m.GetHeight(p), ReferenceHeight(m, p), bound) << p.x << " " << p.z;
    D3DXVECTOR4 n;
    EXPECT_FLOAT_EQ(m.GetNormal(p, &n), m.GetHeight(p));
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    EXPECT_GT(n.y, 0.0f);
    EXPECT_EQ(n.w, 0.0f);
  }
}

TEST(SimpleWaveModel, WindSmoothingAndPhaseContinuity) {
  const D3DXVECTOR4 alongZ(0, 0, 800, 0), alongX(800, 0, 0, 0);
  const D3DXVECTOR4 target(2500, 0, -4000, 1);

  // First update: the wind as it is. Later: 10 % of the way per second.
  CSimpleWaveModel m;
  m.Advance(0.5f, 0.0f, alongZ, &target);
  EXPECT_FLOAT_EQ(m.GetWindSpeed(), 800.0f);
  EXPECT_FLOAT_EQ(m.GetWindDirection().z, 1.0f);
  m.Advance(0.5f, 0.0f, D3DXVECTOR4(0, 0, 1800, 0), &target);
  EXPECT_NEAR(m.GetWindSpeed(), 800.0f + 0.5f * 1000.0f * 0.1f, 1e-3f);

  // While the waves turn, the pattern at the target does not jump: the
  // height there equals that of an unturned copy at the same time.
  CSimpleWaveModel turned;
  turned.Advance(0.5f, 0.0f, alongZ, &target);
  CSimpleWaveModel straight = turned;
  turned.Advance(1.0f, 0.0f, alongX, &target);
  straight.Advance(1.0f, 0.0f, alongZ, &target);
  EXPECT_GT(turned.GetWindDirection().x, 0.1f);
  EXPECT_NEAR(turned.GetHeight(target), straight.GetHeight(target), 0.05f);
  const D3DXVECTOR4 far(target.x + 30000, 0, target.z, 1);
  EXPECT_GT(std::fabs(turned.GetHeight(far) - straight.GetHeight(far)), 1.0f);

  // A frame time above one second turns and speeds up as one second.
  CSimpleWaveModel a, b;
  a.Advance(0.1f, 0.0f, alongZ, nullptr);
  b.Advance(0.1f, 0.0f, alongZ, nullptr);
  a.Advance(5.0f, 0.0f, D3DXVECTOR4(1500, 0, 0, 0), nullptr);
  b.Advance(1.0f, 0.0f, D3DXVECTOR4(1500, 0, 0, 0), nullptr);
  EXPECT_FLOAT_EQ(a.GetWindSpeed(), b.GetWindSpeed());
  EXPECT_FLOAT_EQ(a.GetWindDirection().x, b.GetWindDirection().x);
  EXPECT_FLOAT_EQ(a.GetTime(), 5.1f);

  // A wind of 1e-6 or less never turns the waves.
  CSimpleWaveModel calm;
  calm.Advance(0.1f, 0.0f, D3DXVECTOR4(1e-7f, 0, 0, 0), nullptr);
  EXPECT_FLOAT_EQ(calm.GetWindSpeed(), 1e-7f);
  calm.Advance(1.0f, 0.0f, D3DXVECTOR4(0, 0, -1e-6f, 0), nullptr);
  EXPECT_EQ(calm.GetWindDirection().z, 1.0f);
  EXPECT_EQ(calm.GetWindDirection().x, 0.0f);

  // The time wraps by the period.
  CSimpleWaveModel wrapped;
  wrapped.Advance(30.0f, 50.0f, alongZ, nullptr);
  wrapped.Advance(30.0f, 50.0f, alongZ, nullptr);
  EXPECT_FLOAT_EQ(wrapped.GetTime(), 10.0f);
}

// --- statistical ---------------------------------------------------------------

TEST(StatisticalOceanModel, TargetWindsAndSetWind) {
  struct Case {
    D3DXVECTOR4 v;
    D3DXVECTOR4 expected;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0, 500, 0}},
      {{999, 0, 0, 0}, {500 + 999.0f * 999.0f / 2000, 0, 0, 0}},
      {{0, 0, -600, 0}, {0, 0, -(500 + 180), 0}},
      {{3000, 0, 4000, 0}, {3000, 0, 4000, 0}},
  };
  for (const Case& c : cases) {
    float speed;
    const D3DXVECTOR4 w = CStatisticalOceanModel::TargetWind(c.v, &speed);
    EXPECT_NEAR(w.x, c.expected.x, 1e-2f);
    EXPECT_NEAR(w.z, c.expected.z, 1e-2f);
    EXPECT_NEAR(speed, std::sqrt(w.x * w.x + w.z * w.z), 1e-2f);
  }
  CStatisticalOceanModel model;
  model.SetWind(0.0f, 0.0f);
  EXPECT_FLOAT_EQ(model.GetWind().z, 500.0f);
  EXPECT_FLOAT_EQ(model.GetWind().x, 0.0f);
}

TEST(StatisticalOceanModel, AdvanceRampsTheWindAndResizesTheTile) {
  CStatisticalOceanModel m;
  ASSERT_TRUE(m.Create(0.0f, 980.0f));

  // A settled speed of 600 (a scene wind of sqrt(200000)).
  m.Advance(0.5f, D3DXVECTOR4(std::sqrt(200000.0f), 0, 0, 0));
  EXPECT_NEAR(std::sqrt(m.GetWind().x * m.GetWind().x + m.GetWind().z * m.GetWind().z), 600.0f, 1e-2f);
  EXPECT_NEAR(m.GetTileSize(), 12000.0f, 1e-2f);
  EXPECT_NEAR(m.GetChoppiness(), std::sqrt(1.2f), 1e-5f);
  const double a = 2400.0 / (12000.0 * 12000.0);
  EXPECT_NEAR(m.GetAmplitude() / (a * a), 1.0, 1e-4);
  // The tile doubled: its time grew by sqrt(2), so every wave keeps its
  // phase (omega falls by the same factor).
  EXPECT_NEAR(m.GetAnimationTime(), 0.5f * std::sqrt(2.0f), 1e-5f);
  const D3DXVECTOR4 k6000(6.28318530718f * 3 / 6000, 0, 0, 0), k12000(6.28318530718f * 3 / 12000, 0, 0, 0);
  CChoppyWaterTile probe;
  ASSERT_TRUE(probe.InitChoppy(8, 8, 6000, 0, 6000, 0, D3DXVECTOR4(1, 0, 0, 0), 980, 1e-9f, 0, 1));
  EXPECT_NEAR(probe.Dispersion(k6000) * 0.5f, probe.Dispersion(k12000) * m.GetAnimationTime(), 1e-5f);
  EXPECT_GT(m.GetMaxWaveHeight(), 0.0f);

  // A sudden gale along +z: at most 5 % faster per second, the direction a
  // tenth of the remaining angle per second.
  float previous = 600.0f;
  for (int frame = 0; frame < 20; ++frame) {
    const D3DXVECTOR4 before = m.GetWind();
    m.Advance(0.5f, D3DXVECTOR4(0, 0, 5000, 0));
    const D3DXVECTOR4 w = m.GetWind();
    const float speed = std::sqrt(w.x * w.x + w.z * w.z);
    EXPECT_LE(speed, previous * (1 + 0.05f * 0.5f) + 1e-2f) << frame;
    EXPECT_GT(speed, previous) << frame;
    const float angleBefore = std::atan2(before.x, before.z), angleAfter = std::atan2(w.x, w.z);
    EXPECT_NEAR(angleAfter, angleBefore * (1 - 0.05f), 1e-3f) << frame;
    EXPECT_NEAR(m.GetTileSize(), 6000.0f * speed / 300.0f, 1.0f) << frame;
    previous = speed;
  }
  // Falling winds ease off by at most 2 % per second; long frames count as one second.
  m.Advance(10.0f, D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_NEAR(std::sqrt(m.GetWind().x * m.GetWind().x + m.GetWind().z * m.GetWind().z), previous * 0.98f, 0.05f);
}

TEST(StatisticalOceanModel, HeightRepeatsAtTheTileSizeAndTheOriginFollowsTheEye) {
  CStatisticalOceanModel m;
  ASSERT_TRUE(m.Create(50000.0f, 980.0f));
  m.Advance(0.25f, D3DXVECTOR4(800, 0, 300, 0));
  m.Advance(0.25f, D3DXVECTOR4(800, 0, 300, 0));
  const float size = m.GetTileSize();
  m.AnchorAt(D3DXVECTOR4(3.5f * size, 100, -2.25f * size, 1));
  EXPECT_NEAR(m.GetOrigin().x, 3.0f * size, 1e-2f * size);
  EXPECT_NEAR(m.GetOrigin().z, -2.0f * size, 1e-2f * size);
  bool someWave = false;
  for (const D3DXVECTOR4& p : {D3DXVECTOR4(10, 0, 20, 1), D3DXVECTOR4(-777, 0, 4321, 1)}) {
    const float h = m.GetHeight(p);
    someWave = someWave || std::fabs(h) > 1e-3f;
    EXPECT_NEAR(m.GetHeight(D3DXVECTOR4(p.x + size, 0, p.z, 1)), h, 0.02f + 1e-3f * std::fabs(h));
    EXPECT_NEAR(m.GetHeight(D3DXVECTOR4(p.x, 0, p.z - size, 1)), h, 0.02f + 1e-3f * std::fabs(h));
    D3DXVECTOR4 n(0, 0, 0, 0);
    EXPECT_FLOAT_EQ(m.GetNormal(p, &n), h);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
  }
  EXPECT_TRUE(someWave);
}

}  // namespace
