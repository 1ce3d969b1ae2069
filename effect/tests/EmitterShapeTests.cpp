/*
 * Tests the emitter shape records that the datagen compiler builds. It covers each kind's
 * dimension and float counts, how samples spread and how the shape matrix moves them, the measure
 * under a scaling matrix, the inside tests, azimuth sectors, shape regions acting on a particle's
 * flag word, and texture-frame sequences. Each shape is compiled, then validated, which must
 * consume the whole record and a multiple of 16 bytes, and only then prepared before it is sampled
 * or tested. The fixture resets and reseeds the random generator, so every test draws the same
 * sequence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/ByteReader.h"
#include "core/Random.h"
#include "effect/EmitterShape.h"
#include "effect/ShapeRegion.h"
#include "effect/TextureSequence.h"
#include "tools/datagen/EffectCompiler.h"

namespace emitter_shape_tests {

namespace fx = datagen::fx;
using datagen::Bytes;

namespace {

// A shape compiled, checked and prepared.
struct Shape {
  Bytes bytes;
  // The shape's validation must report a length equal to the whole record and a multiple of 16
  // before it is prepared.
  explicit Shape(DWORD kind, const std::vector<float>& params, const std::array<float, 16>& m = fx::kIdentity)
      : bytes(fx::ShapeRecord(kind, params, m)) {
    DWORD length = 0;
    EXPECT_TRUE(ValidateEmitterShape(bytes.data(), Size(), &length));
    EXPECT_EQ(length, Size());
    EXPECT_EQ(Size() % 16, 0u);
    PrepareEmitterShape(bytes.data(), Size());
  }
  DWORD Size() const { return static_cast<DWORD>(bytes.size()); }
  D3DXVECTOR4 Sample() const {
    D3DXVECTOR4 p;
    EXPECT_TRUE(SampleShapeRecord(bytes.data(), Size(), &p));
    return p;
  }
  bool Contains(float x, float y, float z) const {
    return ShapeContains(bytes.data(), Size(), D3DXVECTOR4(x, y, z, 1));
  }
  float Measure() const { return ShapeMeasure(bytes.data(), Size()); }
};

float Length(const D3DXVECTOR4& p) {
  return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before seeding, so each test starts from the same draws whatever earlier tests took.
    ResetRandomMT();
    SeedRandomMT(4242);
  }
};

TEST_F(ShapeTest, KindsAnswerTheirDimensionsAndCounts) {
  // Each row gives dimension, float count and parameter count, for kinds 0 to 10. Kind 0 takes 6
  // parameters, as the ball below passes, and kind 9 takes one, its length.
  const DWORD expected[11][3] = {{3, 11, 6}, {3, 3, 3}, {3, 8, 5}, {2, 7, 5}, {2, 7, 4}, {2, 2, 2},
                                 {2, 4, 4},  {2, 7, 5}, {1, 3, 3}, {1, 1, 1}, {0, 0, 0}};
  for (DWORD kind = 0; kind < 11; ++kind) {
    EXPECT_EQ(ShapeDimension(kind), expected[kind][0]) << kind;
    EXPECT_EQ(ShapeFloatCount(kind), expected[kind][1]) << kind;
    EXPECT_EQ(ShapeParameterCount(kind), expected[kind][2]) << kind;
  }
}

TEST_F(ShapeTest, UnitBallSamplesUniformly) {
  // Inner radius 0, outer radius 1, azimuth over 0..2π and polar angle over 0..π make the full
  // unit ball, whose measure is 4π/3 ≈ 4.18879.
  const Shape ball(0, {0, 1, 0, 2 * std::numbers::pi_v<float>, 0, std::numbers::pi_v<float>});
  EXPECT_NEAR(ball.Measure(), 4 * std::numbers::pi_v<float> / 3, 1e-5f);
  const int n = 8000;
  int innerHalf = 0, upper = 0, front = 0;
  for (int i = 0; i < n; ++i) {
    const D3DXVECTOR4 p = ball.Sample();
    EXPECT_LE(Length(p), 1.002f);
    EXPECT_FLOAT_EQ(p.w, 1.0f);
    innerHalf += Length(p) < 0.5f;
    upper += p.y > 0;
    front += p.z > 0;
  }
  // P(r < 1/2) = 1/8 for a uniform ball; halves by symmetry.
  EXPECT_NEAR(innerHalf / static_cast<double>(n), 0.125, 0.015);
  EXPECT_NEAR(upper / static_cast<double>(n), 0.5, 0.03);
  EXPECT_NEAR(front / static_cast<double>(n), 0.5, 0.03);
}

TEST_F(ShapeTest, EqualRadiiSampleTheSurface) {
  // Equal radii leave a shell of no thickness: measure 0, with every sample at radius 2.
  const Shape shell(0, {2, 2, 0, 2 * std::numbers::pi_v<float>, 0, std::numbers::pi_v<float>});
  EXPECT_FLOAT_EQ(shell.Measure(), 0.0f);
  for (int i = 0; i < 500; ++i) EXPECT_NEAR(Length(shell.Sample()), 2.0f, 0.004f);
}

TEST_F(ShapeTest, UpperHemisphereZone) {
  // Radius 1.5 over the whole azimuth and polar angle 0..π/2 give the upper half sphere, of area
  // 2π × 1.5² ≈ 14.137, whose samples keep y ≥ 0.
  const Shape zone(3, {1.5f, 0, 2 * std::numbers::pi_v<float>, 0, std::numbers::pi_v<float> / 2});
  EXPECT_NEAR(zone.Measure(), 2 * std::numbers::pi_v<float> * 1.5f * 1.5f, 1e-4f);
  for (int i = 0; i < 1000; ++i) {
    const D3DXVECTOR4 p = zone.Sample();
    EXPECT_GE(p.y, -1e-6f);
    EXPECT_NEAR(Length(p), 1.5f, 1e-5f);
  }
}

TEST_F(ShapeTest, PointShapeReturnsItsTranslationRow) {
  BYTE point[kPointShapeSize];
  BuildPointShape(point, D3DXVECTOR4(1.25f, -2, 3, 0.5f));
  DWORD length = 0;
  EXPECT_TRUE(ValidateEmitterShape(point, sizeof(point), &length));
  EXPECT_EQ(length, 80u);
  EXPECT_EQ(LoadLeU32(point + 8), 1u);
  // One number is drawn, then the generator is reseeded, so if sampling the point draws nothing,
  // the next number equals the one drawn here.
  const DWORD before = RandomUInt();
  ResetRandomMT();
  SeedRandomMT(4242);
  D3DXVECTOR4 p;
  ASSERT_TRUE(SampleShapeRecord(point, sizeof(point), &p));
  EXPECT_EQ(p.x, 1.25f);
  EXPECT_EQ(p.y, -2.0f);
  EXPECT_EQ(p.z, 3.0f);
  EXPECT_EQ(p.w, 0.5f);
  EXPECT_EQ(RandomUInt(), before) << "no random number drawn";
  EXPECT_FLOAT_EQ(ShapeMeasure(point, sizeof(point)), 1.0f);
  EXPECT_FALSE(ShapeContains(point, sizeof(point), p));
}

TEST_F(ShapeTest, MeasuresFollowTheMatrix) {
  // The diagonal is 2, 3, 4 and the translation row is 7, 8, 9. Volumes (kinds 0, 1 and 2) scale
  // by the determinant 24, for example the box 1×2×3: 6 × 24 = 144. The x-z rectangle of kind 5
  // scales by 2 × 4, and kind 9's length scales by the y scale, giving 5 × 3 = 15; the translation
  // changes none.
  const std::array<float, 16> scaled = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1};
  struct Case {
    DWORD kind;
    std::vector<float> params;
    float expected;
  };
  const Case cases[] = {
      {0,
       {1, 2, 0, std::numbers::pi_v<float>, 0, std::numbers::pi_v<float>},
       24.0f * 7 * 2 * std::numbers::pi_v<float> / 3},
      {1, {1, 2, 3}, 24.0f * 6},
      {2, {1, 2, 0, std::numbers::pi_v<float>, 5}, 24.0f * 5 * 3 * std::numbers::pi_v<float> * 0.5f},
      {3, {2, 0, std::numbers::pi_v<float>, 0, std::numbers::pi_v<float>}, 2.0f * 4 * std::numbers::pi_v<float>},
      {4, {1, 2, 0, std::numbers::pi_v<float>}, 2.0f * 4 * 3 * std::numbers::pi_v<float> * 0.5f},
      {5, {2, 3}, 2.0f * 4 * 6},
      {6, {2, 0, std::numbers::pi_v<float>, 3}, std::numbers::pi_v<float> * 3 * 2},
      {7,
       {1, 2, 0, std::numbers::pi_v<float>, std::numbers::pi_v<float> / 6},
       0.5f * 3 * std::numbers::pi_v<float> * 0.5f},
      {8, {2, 0, std::numbers::pi_v<float> / 2}, std::numbers::pi_v<float>},
      {9, {5}, 15.0f},
      {10, {}, 1.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(Shape(c.kind, c.params, scaled).Measure(), c.expected, 1e-3f) << c.kind;
}

TEST_F(ShapeTest, SamplesAreTransformedByTheShapeMatrix) {
  // Scale 2 acts on x only, and the translation is (10, 20, 30). The length-4 segment lies along y
  // from -2 to 2, so x stays 10 and y spans 18..22.
  const std::array<float, 16> m = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  const Shape segment(9, {4}, m);
  for (int i = 0; i < 100; ++i) {
    const D3DXVECTOR4 p = segment.Sample();
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_GE(p.y, 18.0f);
    EXPECT_LE(p.y, 22.0f);
    EXPECT_FLOAT_EQ(p.z, 30.0f);
  }
}

TEST_F(ShapeTest, SampledPointsPassTheirOwnInsideTest) {
  struct Case {
    DWORD kind;
    std::vector<float> params;
  };
  const Case cases[] = {
      {0, {0.5f, 2, 0.3f, 2.0f, 0.4f, 2.2f}},
      {0, {0, 1, -1.0f, 3.5f, 0, std::numbers::pi_v<float>}},
      {0, {1, 2, 0, 2 * std::numbers::pi_v<float>, 0, std::numbers::pi_v<float>}},
      {1, {1, 2, 3}},
      {2, {0.5f, 2, -2.5f, 0.5f, 3}},
      {2, {0, 1, 0, 2 * std::numbers::pi_v<float>, 1}},
      {4, {1, 2, 1.0f, 5.0f}},
      {4, {0.2f, 1, -0.7f, 0.9f}},
      {5, {2, 3}},
  };
  for (const Case& c : cases) {
    const Shape s(c.kind, c.params);
    int misses = 0;
    for (int i = 0; i < 2000; ++i) {
      const D3DXVECTOR4 p = s.Sample();
      if (s.Contains(p.x, p.y, p.z)) continue;
      // The cube root of kind 0 meets (rho / R)^3 to 0.001: points near
      // either radius may lie just across it.
      if (c.kind == 0) {
        // Take r 0.5 and R 2: q = 0.015625, inner = 2·∛0.014625 ≈ 0.489 and outer = 2·∛1.001 ≈
        // 2.0007.
        const float r = c.params[0], R = c.params[1], q = (r / R) * (r / R) * (r / R);
        const float inner = R * std::cbrt(std::max(0.0f, q - 0.001f)), outer = R * std::cbrt(1.001f);
        const float len = Length(p);
        if ((len >= inner && len < r) || (len > R && len <= outer)) continue;
      }
      ++misses;
      ADD_FAILURE() << p.x << ' ' << p.y << ' ' << p.z << " r " << Length(p);
    }
    EXPECT_EQ(misses, 0) << "kind " << c.kind << " first parameter " << c.params[0];
  }
}

TEST_F(ShapeTest, InsideTests) {
  // The box is centred with half-extents 1, 2 and 3. The bound itself is outside, so x = 1.0
  // fails.
  const Shape box(1, {2, 4, 6});
  EXPECT_TRUE(box.Contains(0.9f, 1.9f, 2.9f));
  EXPECT_FALSE(box.Contains(1.0f, 0, 0));
  EXPECT_FALSE(box.Contains(0, 0, -3.1f));
  // The rectangle lies in the x-z plane and ignores y.
  const Shape rect(5, {2, 4});
  EXPECT_TRUE(rect.Contains(0.5f, 100, 1.5f));
  EXPECT_FALSE(rect.Contains(1.5f, 0, 0));
  // The segment, of half-length 1 along y, ignores x and z.
  const Shape segment(9, {2});
  EXPECT_TRUE(segment.Contains(9, 0.9f, 9));
  EXPECT_FALSE(segment.Contains(0, -1.1f, 0));
  const Shape shell(
      0, {1, 2, 0, 2 * std::numbers::pi_v<float>, 0, std::numbers::pi_v<float> / 2});  // upper hemisphere shell
  EXPECT_TRUE(shell.Contains(0, 1.5f, 0));
  EXPECT_FALSE(shell.Contains(0, -1.5f, 0));
  EXPECT_FALSE(shell.Contains(0, 0.5f, 0));
  EXPECT_FALSE(shell.Contains(0, 2.5f, 0));
  // Radii 1..2 and height 2 give a half-height of 1: y 1.1 is outside, and radius 0.5 lies inside
  // the hole.
  const Shape cylinder(2, {1, 2, 0, 2 * std::numbers::pi_v<float>, 2});
  EXPECT_TRUE(cylinder.Contains(1.5f, 0.9f, 0));
  EXPECT_FALSE(cylinder.Contains(1.5f, 1.1f, 0));
  EXPECT_FALSE(cylinder.Contains(0.5f, 0, 0));
  // With every parameter 1, none of these kinds contains the origin.
  for (DWORD kind : {3u, 6u, 7u, 8u}) {
    const Shape s(kind, {1, 1, 1, 1, 1});
    EXPECT_FALSE(s.Contains(0, 0, 0)) << kind;
  }
}

TEST_F(ShapeTest, AzimuthSectors) {
  // Sectors, bounds inside and outside [-pi, pi], against points in every
  // direction; the expected answer is the angle's position in the range.
  struct Sector {
    float phi1, phi2;
  };
  const Sector sectors[] = {
      {0.0f, 1.0f},
      {-0.5f, 0.5f},
      {2.0f, 3.0f},
      {-3.0f, -2.0f},
      {2.5f, 3.8f},
      {0.3f, 4.0f},
      {-1.0f, 4.5f},
      {-3.0f, 2.0f},
      {3.5f, 4.2f},
      {4.0f, 5.5f},
      {-4.5f, -3.5f},
      {-6.0f, -5.0f},
      {std::numbers::pi_v<float>, 1.5f * std::numbers::pi_v<float>},
      {-2 * std::numbers::pi_v<float>, -1.2f * std::numbers::pi_v<float>},
      {5.0f, 8.0f},
      {0.0f, 2 * std::numbers::pi_v<float>},
  };
  for (const Sector& s : sectors) {
    // The tangents of both bounds are computed once per sector and passed alongside the angles.
    const float t1 = std::tan(s.phi1), t2 = std::tan(s.phi2);
    for (int k = 0; k < 72; ++k) {
      const float psi =
          -std::numbers::pi_v<float> + (static_cast<float>(k) + 0.5f) * (2 * std::numbers::pi_v<float> / 72);
      // This is the angle from phi1 to psi counterclockwise, in [0, 2π); the added 8π keeps fmod's
      // argument positive. For sector 5..8 and psi ≈ 0.044, from ≈ 1.327, which is within the
      // range 3, so the point is inside.
      const double from = std::fmod(static_cast<double>(psi) - s.phi1 + 8 * std::numbers::pi, 2 * std::numbers::pi);
      const double range = static_cast<double>(s.phi2) - s.phi1;
      // Skip directions within 0.01 of a bound.
      if (std::fabs(from) < 0.01 || std::fabs(from - range) < 0.01 || std::fabs(from - 2 * std::numbers::pi) < 0.01)
        continue;
      // A range of 2π or more covers every direction.
      const bool expected = range >= 2 * std::numbers::pi - 1e-6 || from <= range;
      EXPECT_EQ(AzimuthInside(std::sin(psi), std::cos(psi), s.phi1, s.phi2, t1, t2), expected)
          << "sector " << s.phi1 << ".." << s.phi2 << " direction " << psi;
    }
  }
}

// --- Regions ---------------------------------------------------------------

struct Region {
  Bytes bytes;
  Region(DWORD kind, DWORD mask)
      : bytes(fx::ShapeRegionRecord(kind, mask, fx::kIdentity, fx::ShapeRecord(1, {2, 2, 2}))) {
    DWORD length = 0;
    EXPECT_TRUE(ValidateShapeRegion(bytes.data(), Size(), &length));
    EXPECT_EQ(length, Size());
    PrepareShapeRegion(bytes.data(), Size());
    EXPECT_EQ(LoadLeU32(bytes.data() + psys::region::kShapeOffset + psys::shape::kPreparedOffset), 1u);
  }
  DWORD Size() const { return static_cast<DWORD>(bytes.size()); }
  ERegionAction Test(float x, DWORD* counter, WORD* flags) const {
    return TestShapeRegion(bytes.data(), Size(), D3DXVECTOR4(x, 0, 0, 1), counter, flags);
  }
};

TEST(ShapeRegionTest, KindsAnswerInsideAndOutside) {
  struct Case {
    DWORD kind;
    bool inside;
    WORD flagsBefore, flagsAfter;
    ERegionAction action;
  };
  // Kind 0 kills outside. Kind 1 sets bits 0x05 inside and clears 0x01 outside. Kind 2 sets 0x02
  // inside and clears it outside. Kind 3 sets 0x05 inside and answers Restart outside only when
  // both bits are set, leaving the flags unchanged; ClearRestartFlags clears 0x05, so 0x17 becomes
  // 0x12.
  const Case cases[] = {
      {0, true, 0, 0, ERegionAction::None},       {0, false, 0, 0, ERegionAction::Kill},
      {1, true, 0x10, 0x15, ERegionAction::None}, {1, false, 0x17, 0x16, ERegionAction::None},
      {2, true, 0, 2, ERegionAction::None},       {2, false, 7, 5, ERegionAction::None},
      {3, true, 0, 5, ERegionAction::None},       {3, false, 5, 5, ERegionAction::Restart},
      {3, false, 4, 4, ERegionAction::None},      {3, false, 2, 2, ERegionAction::None},
  };
  for (const Case& c : cases) {
    WORD flags = c.flagsBefore;
    EXPECT_EQ(ApplyRegionKind(c.kind, c.inside, &flags), c.action) << c.kind << ' ' << c.inside;
    EXPECT_EQ(flags, c.flagsAfter) << c.kind << ' ' << c.inside;
  }
  WORD flags = 0x17;
  ClearRestartFlags(&flags);
  EXPECT_EQ(flags, 0x12);
}

TEST(ShapeRegionTest, RestartRunsOnceWhenAParticleLeaves) {
  const Region region(3, 0);
  DWORD counter = 0;
  WORD flags = 0;
  int restarts = 0;
  // Inside at 0 and 0.5 the bits are set, and 2 restarts and clears them. The points 3 and 4 find
  // no bits, 0.2 sets them again, and 5 restarts.
  const float path[] = {0, 0.5f, 2, 3, 4, 0.2f, 5};
  for (float x : path) {
    if (region.Test(x, &counter, &flags) == ERegionAction::Restart) {
      ++restarts;
      ClearRestartFlags(&flags);
    }
  }
  EXPECT_EQ(restarts, 2);  // out at 2 and again at 5; not at 3 and 4
}

TEST(ShapeRegionTest, MaskSpreadsTheTestsOverUpdates) {
  // With mask 3 only one call in four tests the point, and which one depends on the counter's
  // start; each call advances the counter, so 16 calls give 4 kills and end at start + 16.
  const Region region(0, 3);
  for (DWORD start = 0; start < 4; ++start) {
    DWORD counter = start;
    WORD flags = 0;
    int kills = 0;
    for (int update = 0; update < 16; ++update) kills += region.Test(5, &counter, &flags) == ERegionAction::Kill;
    EXPECT_EQ(kills, 4) << start;
    EXPECT_EQ(counter, start + 16);
  }
  // Mask 0 tests on every call and leaves the counter as it was.
  const Region every(0, 0);
  DWORD counter = 0;
  WORD flags = 0;
  EXPECT_EQ(every.Test(5, &counter, &flags), ERegionAction::Kill);
  EXPECT_EQ(counter, 0u);
}

TEST(ShapeRegionTest, FrameMapsPositionsIntoTheShape) {
  Region region(0, 0);
  D3DXMATRIX frame;
  D3DXMatrixTranslation(&frame, 10, 0, 0);
  // The frame moves the region by +10 on x, so 10.5 maps to 0.5 inside the box and 0 maps to -10,
  // which is killed.
  UpdateRegionToShape(region.bytes.data(), region.Size(), frame);
  DWORD counter = 0;
  WORD flags = 0;
  EXPECT_EQ(region.Test(10.5f, &counter, &flags), ERegionAction::None);
  EXPECT_EQ(region.Test(0, &counter, &flags), ERegionAction::Kill);
}

// --- Texture-frame sequences --------------------------------------------------

std::vector<fx::FrameEntry> Frames(int n) {
  std::vector<fx::FrameEntry> frames;
  // Each entry's first float is its index, so the frames differ.
  for (int i = 0; i < n; ++i) frames.push_back({static_cast<float>(i), 0, 1, 1});
  return frames;
}

TEST(TextureSequenceTest, ByAgeAndLife) {
  // Kind 1 steps by age at 10 frames per second, wrapping at 8 frames: age 1.25 gives floor(12.5)
  // = 12 steps, and (start + 12) mod 8 = start + 4 mod 8. The record is a 16-byte header plus 16
  // bytes per frame.
  const Bytes byAge = fx::TextureSequenceRecord(1, 10.0f, Frames(8));
  DWORD length = 0;
  ASSERT_TRUE(ValidateTextureSequence(byAge.data(), static_cast<DWORD>(byAge.size()), &length));
  EXPECT_EQ(length, 16u + 8 * 16);
  for (DWORD start = 0; start < 8; ++start) {
    psys::seq::SFrameState state{};
    // The starting frame is the value wrapped by the frame count: (start + 16) mod 8 = start.
    StartTextureFrame(byAge.data(), &state, start + 16);
    EXPECT_EQ(state.start, start);
    for (float age : {1.25f, 1.29f}) {
      state.age = age;
      AdvanceTextureFrame(byAge.data(), &state);
      EXPECT_EQ(state.current, (start + 4) % 8) << age;
    }
    state.age = -3;
    AdvanceTextureFrame(byAge.data(), &state);
    EXPECT_EQ(state.current, start);
    state.age = 3e30f;
    AdvanceTextureFrame(byAge.data(), &state);
    EXPECT_LT(state.current, 8u);
  }
  // 3 + 12 = 15, which wraps to 7; frame 3's entry lies at 16 + 3 × 16 = 64, and 11 wraps to 3.
  EXPECT_EQ(TextureFrameAt(byAge.data(), 3, 1.25f, 0), 7u);
  EXPECT_EQ(TextureFrameEntryOffset(byAge.data(), 3), 16u + 48);
  EXPECT_EQ(WrapTextureFrame(byAge.data(), 11), 3u);

  const Bytes byLife = fx::TextureSequenceRecord(2, 8.0f, Frames(8));
  psys::seq::SFrameState state{2, 2, 2.0f, 1.0f};
  AdvanceTextureFrame(byLife.data(), &state);
  EXPECT_EQ(state.current, 6u);
  // Kind 2 steps by the fraction of life: start 1 at age 1 of life 4 gives 1 + 8 × 1/4 = 3.
  EXPECT_EQ(TextureFrameAt(byLife.data(), 1, 1.0f, 4.0f), 3u);
  state.life = 0;  // a zero life: no frame steps, no fault
  AdvanceTextureFrame(byLife.data(), &state);
  EXPECT_LT(state.current, 8u);

  const Bytes fixed = fx::TextureSequenceRecord(0, 0, Frames(5));
  state = {};
  // A fixed sequence (kind 0) wraps its start, 12 mod 5 = 2, and then ignores age; TextureFrameAt
  // returns the start it is given, unwrapped.
  StartTextureFrame(fixed.data(), &state, 12);
  state.age = 100;
  AdvanceTextureFrame(fixed.data(), &state);
  EXPECT_EQ(state.current, 2u);
  EXPECT_EQ(TextureFrameAt(fixed.data(), 9, 5, 1), 9u);
}

TEST(TextureSequenceTest, Grid) {
  // A 4×2 grid gives 8 cells but only two frame entries, so the validated length is 16 + 2 × 16 =
  // 48.
  const Bytes grid = fx::GridSequenceRecord(4, 2, Frames(2));
  DWORD length = 0;
  ASSERT_TRUE(ValidateTextureSequence(grid.data(), static_cast<DWORD>(grid.size()), &length));
  EXPECT_EQ(length, 48u);
  psys::seq::SFrameState state{};
  StartTextureFrame(grid.data(), &state, 3);
  EXPECT_EQ(state.start, 4u);  // 3 x 4 mod 8
  AdvanceTextureFrame(grid.data(), &state);
  EXPECT_EQ(state.current, 5u);
  // With two entries, cell 5 uses entry 5 mod 2 = 1, at 16 + 16 = 32.
  EXPECT_EQ(TextureFrameEntryOffset(grid.data(), 5), 32u);
  EXPECT_EQ(WrapTextureFrame(grid.data(), 5), 4u);
  EXPECT_EQ(TextureFrameAt(grid.data(), 7, 0, 0), 0u);
  state.current = 7;
  // Cells wrap at 8, so cell 7 advances to 0.
  AdvanceTextureFrame(grid.data(), &state);
  EXPECT_EQ(state.current, 0u);
}

}  // namespace

}  // namespace emitter_shape_tests
