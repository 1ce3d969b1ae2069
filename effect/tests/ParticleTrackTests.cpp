/*
 * Tests for envelope sampling and particle tracks. Envelope records from the effect compiler are
 * validated, then sampled at set times against hand-worked values. Tracks of the envelope,
 * expression, impulse, wrapper and pool-alpha kinds are applied to byte records, and the tests
 * check the fields they write and what they report as active. Track wraps the required order of
 * validate, prepare, then apply or query. Record is the buffer the tracks read and write, and
 * CListResolver and CPool let the reference-following and pool kinds run against fixed data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

#include "core/ByteReader.h"
#include "core/Noise.h"
#include "core/Random.h"
#include "effect/ParticleEnvelope.h"
#include "effect/ParticleTrack.h"
#include "tools/datagen/EffectCompiler.h"

namespace particle_track_tests {

namespace fx = datagen::fx;
using datagen::Bytes;

namespace {

// A zero-filled byte buffer addressed by byte offset. Get and Set do no bounds check, so an offset
// must leave four bytes before the end.
struct Record {
  std::vector<BYTE> bytes;
  explicit Record(DWORD size) : bytes(size, 0) {}
  SRecordSpan Span() { return {bytes.data(), static_cast<DWORD>(bytes.size())}; }
  float Get(DWORD offset) const { return LoadLeF32(bytes.data() + offset); }
  void Set(DWORD offset, float v) { StoreF32(bytes.data() + offset, v); }
};

// References are 1-based: 1 names records[0], and 0 or anything past the list yields an empty
// span. updated is mutable because RunRecordUpdate is const, and it keeps the references in call
// order so tests can check how often an update ran.
class CListResolver : public IRecordResolver {
 public:
  std::vector<Record*> records;
  mutable std::vector<DWORD> updated;
  SRecordSpan ResolveRecord(DWORD reference) const override {
    if (reference == 0 || reference > records.size()) return {};
    return records[reference - 1]->Span();
  }
  void RunRecordUpdate(DWORD reference) const override { updated.push_back(reference); }
};

// Reports alpha at offset 12, the same field the tests call kScale, with a fade factor a test can
// change between applies.
class CPool : public ITrackPool {
 public:
  DWORD AlphaOffset() const override { return 12; }
  float FadeFactor() const override { return fade; }
  float fade = 0.5f;
};

// A track compiled, checked and prepared, applied to records.
class Track {
 public:
  // Validation must consume every byte and the size must be a multiple of 16. The checks are
  // non-fatal, so a failure prints the track dump and the test goes on. PrepareTrack runs only
  // after the checks.
  explicit Track(Bytes bytes) : m_bytes(std::move(bytes)) {
    DWORD length = 0;
    m_valid = ValidateTrack(m_bytes.data(), Size(), 1, &length);
    EXPECT_TRUE(m_valid) << fx::DumpTrack(m_bytes.data(), Size());
    EXPECT_EQ(length, Size());
    EXPECT_EQ(Size() % 16, 0u);
    PrepareTrack(m_bytes.data(), Size());
  }
  void Apply(Record& dst, Record& src, float dt, const STrackEnv& env = {}) const {
    ApplyTrack(m_bytes.data(), Size(), dst.Span(), src.Span(), dt, env);
  }
  // Uses one record as both source and destination, so a track reading kAge and writing kTarget
  // works in place.
  void Apply(Record& r, float dt, const STrackEnv& env = {}) const { Apply(r, r, dt, env); }
  bool Active(Record& src, const STrackEnv& env = {}) const {
    return TrackActive(m_bytes.data(), Size(), src.Span(), env);
  }
  DWORD Size() const { return static_cast<DWORD>(m_bytes.size()); }
  const Bytes& BytesOf() const { return m_bytes; }

 private:
  Bytes m_bytes;
  bool m_valid = false;
};

// Record fields used below: 0 age (input), 4 target, 8 life, 12 scale or
// alpha, 16 output of nested tracks, 32 a vector, 48 a matrix.
constexpr DWORD kAge = 0, kTarget = 4, kLife = 8, kScale = 12, kOutput = 16, kVec = 32, kMat = 48, kSize = 112;

// Times 1, 2, 3, 5 and values 0, 10, 4. For kind 3, the linear release from 10 at time 3 to 4 at
// time 5 gives 7 at time 4. A kind with an exponential segment takes t1 or t3 as a rate of 1
// instead of a time.
fx::EnvelopeSpec FourPoint(DWORD kind) {
  fx::EnvelopeSpec e;
  e.kind = kind;
  e.t0 = 1;
  e.t1 = 2;
  e.t2 = 3;
  e.t3 = 5;
  e.y0 = 0;
  e.y1 = 10;
  e.y2 = 4;
  const auto& info = psys::env::kKinds[kind];
  if (info.attack == psys::env::ESegment::Exponential) e.t1 = 1;   // the attack rate
  if (info.release == psys::env::ESegment::Exponential) e.t3 = 1;  // the release rate
  return e;
}

class EnvelopeTest : public ::testing::Test {};

TEST_F(EnvelopeTest, EveryKindAtSampleTimes) {
  // Updates of dt = 1 from x = 0 (x = 0.5 steps for the smooth kinds' checks
  // are given as separate samples where the kind is stateless).
  struct Case {
    DWORD kind;
    std::vector<float> atIntegers;  // the value after the update at x = 0, 1, 2, ...
    float end;
  };
  // Exponential segments halve the remaining distance each unit step. Kind 4 releases 10 to 7 to
  // 5.5 to 4.75 toward 4. Kind 7 starts from the attack's 7.5, giving 5.75 and then 4.875. The end
  // of 11 is 3 + 8, the same 8 units the approach test uses.
  const Case cases[] = {
      {3, {0, 0, 10, 10, 7, 4, 4}, 5},  {4, {0, 0, 10, 10, 7, 5.5f, 4.75f}, 11},  {5, {0, 0, 10, 10, 7, 4, 4}, 5},
      {6, {0, 0, 5, 7.5f, 7, 4, 4}, 5}, {7, {0, 0, 5, 7.5f, 5.75f, 4.875f}, 11},  {8, {0, 0, 5, 7.5f, 7, 4}, 5},
      {9, {0, 0, 10, 10, 7, 4, 4}, 5},  {10, {0, 0, 10, 10, 7, 5.5f, 4.75f}, 11}, {11, {0, 0, 10, 10, 7, 4, 4}, 5},
  };
  for (const Case& c : cases) {
    const Bytes e = fx::EnvelopeRecord(FourPoint(c.kind));
    ASSERT_TRUE(ValidateEnvelope(e.data(), static_cast<DWORD>(e.size()), nullptr)) << c.kind;
    float out = -1.0f;
    for (std::size_t i = 0; i < c.atIntegers.size(); ++i) {
      EnvelopeValue(e.data(), &out, static_cast<float>(i), 1.0f);
      EXPECT_FLOAT_EQ(out, c.atIntegers[i]) << "kind " << c.kind << " at " << i;
    }
    EXPECT_FLOAT_EQ(EnvelopeEnd(e.data()), c.end) << c.kind;
    // Activity changes exactly at the end: a point just before it is active, and the end itself is
    // not.
    EXPECT_TRUE(EnvelopeActive(e.data(), c.end - 0.01f));
    EXPECT_FALSE(EnvelopeActive(e.data(), c.end));
  }
  // Mid-segment samples of the stateless segments.
  struct Sample {
    DWORD kind;
    float x, expected;
  };
  // The smooth segments match 3f² − 2f³. At f = 0.25 that is 0.15625, so the attack gives 1.5625
  // at 1.25 and the release gives 10 − 6 × 0.15625 = 9.0625 at 3.5.
  const Sample samples[] = {{3, 1.5f, 5},        {5, 3.5f, 9.0625f}, {9, 1.25f, 1.5625f},
                            {11, 3.5f, 9.0625f}, {3, 4.5f, 5.5f},    {9, 1.5f, 5}};
  for (const Sample& s : samples) {
    const Bytes e = fx::EnvelopeRecord(FourPoint(s.kind));
    float out = 0;
    // out starts at 0 and dt is small because these segments do not depend on the previous value.
    EnvelopeValue(e.data(), &out, s.x, 0.1f);
    EXPECT_FLOAT_EQ(out, s.expected) << s.kind << " at " << s.x;
  }
}

// Kind 0 is linear and kind 2 smooth between (1, 0) and (2, 10). Both are held at 0 before and 10
// after, and both are inactive from x = 2 on.
TEST_F(EnvelopeTest, TwoPointKinds) {
  fx::EnvelopeSpec e;
  e.t0 = 1;
  e.t1 = 2;
  e.y0 = 0;
  e.y1 = 10;
  struct Case {
    DWORD kind;
    float x, expected;
  } cases[] = {{0, 0, 0},  {0, 1, 0},           {0, 1.5f, 5}, {0, 2, 10},
               {0, 3, 10}, {2, 1.25f, 1.5625f}, {2, 1.5f, 5}, {2, 9, 10}};
  for (const Case& c : cases) {
    e.kind = c.kind;
    const Bytes r = fx::EnvelopeRecord(e);
    float out = 0;
    EnvelopeValue(r.data(), &out, c.x, 0.1f);
    EXPECT_FLOAT_EQ(out, c.expected) << c.kind << " at " << c.x;
    EXPECT_EQ(EnvelopeActive(r.data(), c.x), c.x < 2) << c.kind << " at " << c.x;
  }
}

// From 0 toward 10 at rate 1, each unit step halves the gap, giving 0, 5, 7.5 and 8.75. out starts
// at 123 to show that x = t0 yields y0 and not the old value.
TEST_F(EnvelopeTest, ExponentialApproachFromItsStart) {
  fx::EnvelopeSpec e;
  e.kind = 1;
  e.t0 = 0;
  e.t1 = 1;  // rate
  e.y0 = 0;
  e.y1 = 10;
  const Bytes r = fx::EnvelopeRecord(e);
  float out = 123;
  const float expected[] = {0, 5, 7.5f, 8.75f};
  for (int i = 0; i < 4; ++i) {
    EnvelopeValue(r.data(), &out, static_cast<float>(i), 1.0f);
    EXPECT_FLOAT_EQ(out, expected[i]);
  }
  EXPECT_TRUE(EnvelopeActive(r.data(), 7.99f));
  EXPECT_FALSE(EnvelopeActive(r.data(), 8.0f));
}

// A fixed seed of 11 keeps the 200 runs repeatable. They use rates from 0.01 to 100 and steps up
// to 5, so very large rate × dt products are covered.
TEST_F(EnvelopeTest, ExponentialSegmentsNeverOvershoot) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> dts(0.0f, 5.0f), rates(0.01f, 100.0f);
  for (int run = 0; run < 200; ++run) {
    fx::EnvelopeSpec e = FourPoint(7);
    e.t1 = rates(gen);
    e.t3 = rates(gen);
    const Bytes r = fx::EnvelopeRecord(e);
    float out = 0, x = 0;
    for (int i = 0; i < 40; ++i) {
      const float dt = dts(gen);
      x += dt;
      const float before = out;
      EnvelopeValue(r.data(), &out, x, dt);
      if (x <= e.t2) {
        EXPECT_GE(out, 0.0f);
        EXPECT_LE(out, 10.0f);
      } else {
        // Toward 4 from wherever the attack left it, never past 4.
        if (before >= 4.0f) {
          EXPECT_GE(out, 4.0f);
        }
        // The allowance of 1e-5 covers float rounding as the value settles onto 4.
        EXPECT_LE(std::fabs(out - 4.0f), std::fabs(before - 4.0f) + 1e-5f);
      }
    }
  }
}

class TrackTest : public ::testing::Test {
 protected:
  // Resets the shared noise table, the random generator with its fixed seed and the expression
  // registers before each test, so no test sees another's state.
  void SetUp() override {
    InitNoiseTable1D();
    ResetRandomMT();
    SeedRandomMT(77);
    ClearExpressionRegisters();
  }
};

// A linear ramp from 0 at 0 to 10 at 1.
fx::EnvelopeSpec Ramp() {
  fx::EnvelopeSpec e;
  e.kind = 0;
  e.t0 = 0;
  e.t1 = 1;
  e.y0 = 0;
  e.y1 = 10;
  return e;
}

TEST_F(TrackTest, EnvelopeKinds) {
  Record r(kSize);
  r.Set(kAge, 0.5f);
  r.Set(kLife, 2.0f);
  r.Set(kScale, 3.0f);
  struct Case {
    DWORD kind;
    float age, expected;
  } cases[] = {
      {0, 0.5f, 5},     {1, 1.0f, 5},   {2, 0.5f, 15},    {3, 1.0f, 15}, {9, 2.5f, 5},
      {10, 2.5f, 2.5f}, {11, 2.5f, 15}, {12, 2.5f, 7.5f}, {9, -0.5f, 5},  // wrapped by the period 1 into [0, 1)
  };
  for (const Case& c : cases) {
    // Only kinds 9 and up receive a period of 1, and the others receive 0.
    const Track t(fx::EnvelopeTrack(c.kind, kTarget, kAge, kLife, kScale, c.kind >= 9 ? 1.0f : 0.0f, Ramp()));
    r.Set(kAge, c.age);
    r.Set(kTarget, -1);
    t.Apply(r, 0.1f);
    EXPECT_FLOAT_EQ(r.Get(kTarget), c.expected) << c.kind;
  }
  // A life at or below 0 holds the envelope at its end, without a division.
  const Track normalised(fx::EnvelopeTrack(1, kTarget, kAge, kLife, kScale, 0, Ramp()));
  r.Set(kLife, 0.0f);
  r.Set(kAge, 0.1f);
  normalised.Apply(r, 0.1f);
  // 10 is the ramp's final value.
  EXPECT_FLOAT_EQ(r.Get(kTarget), 10.0f);
  r.Set(kLife, -2.0f);
  normalised.Apply(r, 0.1f);
  EXPECT_FLOAT_EQ(r.Get(kTarget), 10.0f);
  // Activity follows the envelope on the source's input.
  const Track plain(fx::EnvelopeTrack(0, kTarget, kAge, kLife, kScale, 0, Ramp()));
  r.Set(kAge, 0.9f);
  EXPECT_TRUE(plain.Active(r));
  r.Set(kAge, 1.0f);
  EXPECT_FALSE(plain.Active(r));
  const Track looped(fx::EnvelopeTrack(9, kTarget, kAge, kLife, kScale, 1.0f, Ramp()));
  // At age 1.0 the looped envelope still reports active, where the plain one has stopped.
  EXPECT_TRUE(looped.Active(r));
}

TEST_F(TrackTest, ExpressionKinds) {
  Record r(kSize);
  r.Set(kAge, 2.0f);
  r.Set(kTarget, 1.0f);
  const Track set(fx::ExpressionTrack(4, kTarget, fx::Mul(fx::Field(kAge), 3.0f)));
  // Kind 4 overwrites the target with 2 × 3 = 6.
  set.Apply(r, 0.5f);
  EXPECT_FLOAT_EQ(r.Get(kTarget), 6.0f);
  const Track add(fx::ExpressionTrack(6, kTarget, fx::Field(kAge)));
  add.Apply(r, 0.5f);
  // Kind 6 adds the value times dt: 6 + 2 × 0.5 = 7.
  EXPECT_FLOAT_EQ(r.Get(kTarget), 7.0f);
  EXPECT_TRUE(add.Active(r));

  const Track vec(fx::ExpressionTrack(17, kVec, fx::ConstVector(1, 2, 3, 4)));
  vec.Apply(r, 0.5f);
  const Track vecAdd(fx::ExpressionTrack(18, kVec, fx::ConstVector(2, 2, 2, 2)));
  vecAdd.Apply(r, 0.5f);
  // Kind 17 sets (1, 2, 3, 4). Kind 18 adds (2, 2, 2, 2) × 0.5, giving (2, 3, 4, 5).
  EXPECT_FLOAT_EQ(r.Get(kVec), 2.0f);
  EXPECT_FLOAT_EQ(r.Get(kVec + 12), 5.0f);

  const Track mat(fx::ExpressionTrack(19, kMat, fx::Translate(fx::Identity(), fx::ConstVector(1, 2, 3, 0))));
  mat.Apply(r, 0.5f);
  // The translation sits in the fourth row, so y lands at byte 48 + 52.
  EXPECT_FLOAT_EQ(r.Get(kMat + 52), 2.0f);
  EXPECT_FLOAT_EQ(r.Get(kMat + 60), 1.0f);
  // target x (identity + W dt) with W = 2 I: every element scaled by 2.
  const Track grow(fx::ExpressionTrack(20, kMat, fx::Diagonal(fx::ConstVector(2, 2, 2, 0))));
  grow.Apply(r, 0.5f);
  EXPECT_FLOAT_EQ(r.Get(kMat), 2.0f);
  EXPECT_FLOAT_EQ(r.Get(kMat + 52), 4.0f);
  EXPECT_FLOAT_EQ(r.Get(kMat + 60), 1.5f);  // the diagonal matrix has 1 in the corner

  // v += (v x M) dt
  r.Set(kVec, 1);
  r.Set(kVec + 4, 0);
  r.Set(kVec + 8, 0);
  r.Set(kVec + 12, 0);
  const Track spin(fx::ExpressionTrack(26, kVec, fx::Rotation(fx::ConstVector(0, 1, 0, 0), fx::CosSin(0, 1))));
  // Rotating (1, 0, 0, 0) about y with cos 0 and sin 1 turns x into −z. Half of that added leaves
  // x at 1 and sets z to −0.5.
  spin.Apply(r, 0.5f);
  EXPECT_NEAR(r.Get(kVec), 1.0f, 1e-6f);
  EXPECT_NEAR(r.Get(kVec + 8), -0.5f, 1e-6f);
}

TEST_F(TrackTest, ImpulseKeysFireExactlyOnce) {
  // Values are powers of two, so every update's sum tells which keys fired.
  std::vector<fx::Key> keys;
  // Keys at 0.05 + 0.37 i reach 4.12 for i = 11, well inside the ages run up to 6.
  for (int i = 0; i < 12; ++i) keys.push_back({0.37f * static_cast<float>(i) + 0.05f, static_cast<float>(1 << i)});
  const Track t(fx::ImpulseTrack(5, kTarget, kAge, kLife, 0, keys));
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> dts(0.001f, 0.6f);
  for (int run = 0; run < 100; ++run) {
    Record r(kSize);
    DWORD fired = 0;
    float age = 0;
    while (age < 6.0f) {
      const float dt = dts(gen);
      r.Set(kAge, age);
      t.Apply(r, dt);
      // Any sum of distinct powers of two below 4096 is exact in a float, so the cast recovers the
      // bit set.
      const DWORD bits = static_cast<DWORD>(r.Get(kTarget));
      EXPECT_EQ(fired & bits, 0u) << "a key fired twice";
      fired |= bits;
      age += dt;
    }
    // 0xFFF has one bit for each of the 12 keys.
    EXPECT_EQ(fired, 0xFFFu);
  }
  // Active until the input passes the last key.
  Record r(kSize);
  r.Set(kAge, keys.back().t);
  EXPECT_TRUE(t.Active(r));
  r.Set(kAge, keys.back().t + 0.01f);
  // The last key itself still counts as active, and anything past it does not.
  EXPECT_FALSE(t.Active(r));
  // The key at 0.5 fires in the update that covers [0.5, 0.6).
  const Track half(fx::ImpulseTrack(5, kTarget, kAge, kLife, 0, {{0.5f, 1.0f}}));
  int hits = 0;
  // Ten steps of 0.1 from 0 put the key at 0.5 inside exactly one interval.
  for (int i = 0; i < 10; ++i) {
    r.Set(kAge, 0.1f * static_cast<float>(i));
    half.Apply(r, 0.1f);
    hits += r.Get(kTarget) != 0.0f;
  }
  EXPECT_EQ(hits, 1);
  // Kind 14 multiplies by the destination's field.
  const Track scaled(fx::ImpulseTrack(14, kTarget, kAge, kLife, 0, {{0.5f, 3.0f}}));
  r.Set(kAge, 0.45f);
  r.Set(kLife, 2.0f);
  scaled.Apply(r, 0.1f);
  // 3 × life 2 = 6.
  EXPECT_FLOAT_EQ(r.Get(kTarget), 6.0f);
}

// The first interval begins at 0.0625 and 24 steps of 0.125 cover three periods. Each period fires
// 1 + 10, so the total is 33, and scaled by life 2 it is 66.
TEST_F(TrackTest, LoopedImpulsesFireOncePerPeriod) {
  const Track t(fx::ImpulseTrack(15, kTarget, kAge, kLife, 1.0f, {{0.3f, 1.0f}, {0.8f, 10.0f}}));
  const Track scaled(fx::ImpulseTrack(16, kTarget, kAge, kLife, 1.0f, {{0.3f, 1.0f}, {0.8f, 10.0f}}));
  Record r(kSize);
  r.Set(kLife, 2.0f);
  float total = 0, totalScaled = 0;
  for (int i = 0; i < 24; ++i) {
    r.Set(kAge, 0.125f * static_cast<float>(i) + 0.0625f);
    t.Apply(r, 0.125f);
    total += r.Get(kTarget);
    scaled.Apply(r, 0.125f);
    totalScaled += r.Get(kTarget);
  }
  EXPECT_FLOAT_EQ(total, 33.0f);
  EXPECT_FLOAT_EQ(totalScaled, 66.0f);
  // An interval across the period's end takes the keys at both ends.
  const Track wrapEnds(fx::ImpulseTrack(15, kTarget, kAge, kLife, 1.0f, {{0.05f, 1.0f}, {0.95f, 10.0f}}));
  r.Set(kAge, 2.9f);
  wrapEnds.Apply(r, 0.2f);
  // [2.9, 3.1) wraps to 0.9 through 1.1, which catches 0.95 in one period and 0.05 in the next: 10
  // + 1 = 11.
  EXPECT_FLOAT_EQ(r.Get(kTarget), 11.0f);
  EXPECT_TRUE(t.Active(r));
}

TEST_F(TrackTest, ByteConversionsSaturate) {
  const Bytes nested = fx::ExpressionTrack(4, kOutput, fx::Field(kAge));
  const Track t7(fx::WrapperTrack(7, kTarget, nested));
  const Track t8(fx::WrapperTrack(8, kTarget, nested));
  struct Case {
    float value;
    BYTE expected;
  } cases[] = {{1.2f, 255}, {1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {-0.3f, 0}, {std::nanf(""), 0}, {1e30f, 255}};
  for (const Case& c : cases) {
    for (const Track* t : {&t7, &t8}) {
      Record r(kSize);
      r.Set(kAge, c.value);
      t->Apply(r, 0.1f);
      EXPECT_EQ(r.bytes[kTarget], c.expected) << c.value;
      EXPECT_EQ(r.bytes[kTarget + 1], 0) << "only one byte is written";
    }
  }
  // 0.999 × 255 = 254.745 truncates to 254.
  EXPECT_EQ(psys::SaturateUnitToByte(0.999f), 254);
}

TEST_F(TrackTest, WrapperKinds) {
  Record r(kSize);
  // 13: the nested output wrapped into [-pi, pi).
  const Track angle(fx::WrapperTrack(13, kTarget, fx::ExpressionTrack(4, kOutput, fx::Field(kAge))));
  struct Case {
    float in, out;
  } cases[] = {{4.0f, 4.0f - 2 * std::numbers::pi_v<float>},
               {-4.0f, -4.0f + 2 * std::numbers::pi_v<float>},
               {1.0f, 1.0f},
               {std::numbers::pi_v<float>, -std::numbers::pi_v<float>},
               {1e9f, std::nanf("")}};
  for (const Case& c : cases) {
    r.Set(kAge, c.in);
    angle.Apply(r, 0.1f);
    if (std::isnan(c.out)) {
      EXPECT_GE(r.Get(kTarget), -std::numbers::pi_v<float>);
      EXPECT_LT(r.Get(kTarget), std::numbers::pi_v<float>);
    } else {
      EXPECT_NEAR(r.Get(kTarget), c.out, 1e-5f) << c.in;
    }
  }
  // 21..23: the translation moves along the matrix's own axis by the change.
  for (DWORD axis = 0; axis < 3; ++axis) {
    Record m(kSize);
    for (int i = 0; i < 16; ++i) m.Set(kMat + 4 * i, 0);
    m.Set(kMat + 16 * axis + 0, 1);
    m.Set(kMat + 16 * axis + 4, 2);
    m.Set(kMat + 16 * axis + 8, 3);
    // The nested track moves kOutput from 1 to 3. That change of 2 scales the axis row (1, 2, 3)
    // into the translation (2, 4, 6).
    m.Set(kOutput, 1.0f);
    m.Set(kAge, 3.0f);
    const Track move(fx::WrapperTrack(21 + axis, kMat, fx::ExpressionTrack(4, kOutput, fx::Field(kAge))));
    move.Apply(m, 0.1f);
    EXPECT_FLOAT_EQ(m.Get(kMat + 48), 2.0f) << axis;
    EXPECT_FLOAT_EQ(m.Get(kMat + 52), 4.0f) << axis;
    EXPECT_FLOAT_EQ(m.Get(kMat + 56), 6.0f) << axis;
    EXPECT_TRUE(move.Active(m));
  }
  // 24, 25: the nested track on the record the target field names.
  Record other(kSize);
  other.Set(kAge, 7.0f);
  CListResolver resolver;
  resolver.records = {&other};
  STrackEnv env;
  env.resolver = &resolver;
  // The target field holds a reference as an unsigned integer, and 1 resolves to other.
  StoreU32(r.bytes.data() + kTarget, 1);
  const Track on(fx::WrapperTrack(24, kTarget, fx::ExpressionTrack(4, kOutput, fx::Field(kAge))));
  on.Apply(r, 0.1f, env);
  EXPECT_FLOAT_EQ(other.Get(kOutput), 7.0f);
  EXPECT_TRUE(resolver.updated.empty());
  const Track onUpdate(fx::WrapperTrack(25, kTarget, fx::ExpressionTrack(4, kOutput, fx::Add(fx::Field(kAge), 1.0f))));
  onUpdate.Apply(r, 0.1f, env);
  EXPECT_FLOAT_EQ(other.Get(kOutput), 8.0f);
  // Only kind 25 calls RunRecordUpdate, once, with the resolved reference.
  EXPECT_EQ(resolver.updated, std::vector<DWORD>{1});
  // A reference that does not resolve: nothing is written or called.
  StoreU32(r.bytes.data() + kTarget, 5);
  onUpdate.Apply(r, 0.1f, env);
  // The second call passes no resolver at all.
  onUpdate.Apply(r, 0.1f, {});
  EXPECT_EQ(resolver.updated.size(), 1u);
}

TEST_F(TrackTest, PoolAlphaTrack) {
  const Track t(fx::PoolAlphaTrack(kTarget));
  Record r(kSize);
  r.Set(12, 0.8f);  // the pool's alpha offset
  CPool pool;
  STrackEnv env;
  env.pool = &pool;
  t.Apply(r, 0.1f, env);
  // 0.8 × 0.5 × 255 = 102, truncated.
  EXPECT_EQ(r.bytes[kTarget], 102);  // trunc(0.8 x 0.5 x 255)
  pool.fade = 2.0f;
  t.Apply(r, 0.1f, env);
  // 0.8 × 2 = 1.6 saturates to 255.
  EXPECT_EQ(r.bytes[kTarget], 255);
  r.bytes[kTarget] = 9;
  t.Apply(r, 0.1f, {});
  EXPECT_EQ(r.bytes[kTarget], 9) << "no pool bound: nothing written";
  EXPECT_FALSE(t.Active(r, env));
}

TEST_F(TrackTest, WritesStayInsideTheDestination) {
  Record small(8);
  // 6 straddles the end of the 8-byte record, 8 starts at the end, 100 is beyond it, and
  // 0xFFFFFFFC plus 4 wraps a 32-bit offset.
  const DWORD targets[] = {6, 8, 100, 0xFFFFFFFC};
  for (DWORD target : targets) {
    for (const Bytes& bytes :
         {fx::ExpressionTrack(4, target, fx::Constant(1)), fx::ExpressionTrack(17, target, fx::ConstVector(1, 2, 3, 4)),
          fx::ExpressionTrack(20, target, fx::Identity()),
          fx::WrapperTrack(7, target, fx::ExpressionTrack(4, target, fx::Constant(1))),
          fx::EnvelopeTrack(3, target, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFF0, 0, FourPoint(3))}) {
      const Track t(bytes);
      const std::vector<BYTE> before = small.bytes;
      t.Apply(small, 0.1f);
      // The target of 6 partly overlaps the record, so its bytes are not checked.
      if (target >= 8) {
        EXPECT_EQ(small.bytes, before) << target;
      }
    }
  }
}

// A track read after the bytes under it changed (fields written at run time):
// a key count past the record, or a kind whose fields the bytes do not hold. Applying and asking for activity
// read nothing past the bytes given (exactly sized buffers).
TEST_F(TrackTest, ChangedRecordsAreReadWithinTheirBytes) {
  namespace tr = psys::track;
  const std::vector<fx::Key> keys = {{0.5f, 1.0f}, {1.5f, 2.0f}};
  struct Case {
    const char* what;
    Bytes bytes;
    DWORD offset;
    DWORD value;
    float written;  // what the target holds after one step from age 1
  };
  const Case cases[] = {
      {"impulse key count", fx::ImpulseTrack(5, kTarget, kAge, kLife, 0, keys), tr::kCountOrPeriod, 0x10000, 2.0f},
      {"scaled impulse key count", fx::ImpulseTrack(14, kTarget, kAge, kLife, 0, keys), tr::kCountOrPeriod, 0xFFFFFFFF,
       4.0f},
      {"looped impulse key count", fx::ImpulseTrack(15, kTarget, kAge, kLife, 2.0f, keys), tr::kCountOrPeriod, 0x10000,
       2.0f},
      {"kind with keys on a short record", fx::PoolAlphaTrack(kTarget), tr::kKindOffset, 5, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Track good(c.bytes);
    std::vector<BYTE> changed = good.BytesOf();
    // The overwrite of the count or kind is made after the Track has validated and prepared the
    // original bytes.
    StoreU32(changed.data() + c.offset, c.value);
    // The heap copy has exactly the track's size, so nothing valid lies past its end.
    auto exact = std::make_unique<BYTE[]>(changed.size());
    std::memcpy(exact.get(), changed.data(), changed.size());
    const auto size = static_cast<DWORD>(changed.size());
    Record r(kSize);
    r.Set(kAge, 1.0f);
    r.Set(kLife, 2.0f);
    // One step from age 1 covers [1, 2), so only the key at 1.5 can fire. It writes 2, or 2 × life
    // 2 = 4 for the scaled kind.
    ApplyTrack(exact.get(), size, r.Span(), r.Span(), 1.0f, {});
    EXPECT_FLOAT_EQ(r.Get(kTarget), c.written);
    // Only the altered key counts with a nonzero result still have keys ahead of age 2, so only
    // they report active.
    EXPECT_EQ(TrackActive(exact.get(), size, r.Span(), {}), c.offset == tr::kCountOrPeriod && c.written != 0.0f);
  }
}

TEST_F(TrackTest, DumpShowsTheRecordTree) {
  const Bytes t = fx::WrapperTrack(7, kTarget, fx::ExpressionTrack(4, kOutput, fx::Add(fx::Field(0), 2.0f)));
  const std::string dump = fx::DumpTrack(t.data(), static_cast<DWORD>(t.size()));
  EXPECT_NE(dump.find("track kind 7"), std::string::npos) << dump;
  // A nested track is printed under its wrapper, indented by two spaces.
  EXPECT_NE(dump.find("  track kind 4"), std::string::npos) << dump;
  // Expression nodes print with their numeric code followed by a name.
  EXPECT_NE(dump.find("scalar 11 addc"), std::string::npos) << dump;
  EXPECT_NE(dump.find("scalar 1 field"), std::string::npos) << dump;
}

}  // namespace

}  // namespace particle_track_tests
