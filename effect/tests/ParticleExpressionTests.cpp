/*
 * Particle expression tests: builder trees are encoded into word code, passed through the load
 * check ValidateExpressionNode, then run through EvalScalar, EvalVector or EvalMatrix on a
 * CExprCursor, and the result is compared with a hand-worked value or with the tree's own
 * fx::EvalTree. The ExpressionTest fixture sets up noise and reseeds the random generator before
 * every test and clears the expression registers, so random draws and register reads repeat from
 * test to test. Each helper also requires the cursor to stop exactly at the encoded node's size.
 * Record supplies context fields by byte offset, and CListResolver maps 1-based references onto
 * records. A random-tree generator drives the differential tests, and a final test feeds random
 * words to the checker.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "core/ByteReader.h"
#include "core/Noise.h"
#include "core/Random.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleExpression.h"
#include "tools/datagen/EffectCompiler.h"

namespace particle_expression_tests {

namespace fx = datagen::fx;
using psys::EExprFamily;

namespace {

// A context record of floats.
struct Record {
  // Four bytes per constructor value, in order, so field offset 4*i reads value i; anything at or
  // past size() reads as outside the record.
  std::vector<BYTE> bytes;
  // Each value grows the buffer by four bytes and is stored in the new last slot; an empty list
  // gives an empty record, where every field read falls past the end.
  explicit Record(std::initializer_list<float> values = {}) {
    for (float v : values) {
      bytes.resize(bytes.size() + 4);
      StoreF32(bytes.data() + bytes.size() - 4, v);
    }
  }
  // The span points into `bytes`, so a resize that reallocates leaves an older span dangling; the
  // helpers call Span() again for every evaluation, after any change to the bytes.
  SRecordSpan Span() { return {bytes.data(), static_cast<DWORD>(bytes.size())}; }
};

// Resolves reference r to record r - 1 of a list.
class CListResolver : public IRecordResolver {
 public:
  // Non-owning pointers: reference 1 is records[0], so each record must outlive every evaluation
  // that resolves through this resolver.
  std::vector<Record*> records;
  // Mutable so the const RunRecordUpdate can count; only references that resolve are counted.
  mutable int updates = 0;
  // Reference 0 and any value above the list size give an empty span. With one record, reference 1
  // gives records[0] while 0 and 7 give nothing.
  SRecordSpan ResolveRecord(DWORD reference) const override {
    if (reference == 0 || reference > records.size()) return {};
    return records[reference - 1]->Span();
  }
  void RunRecordUpdate(DWORD reference) const override {
    if (reference != 0 && reference <= records.size()) ++updates;
  }
};

// SetUp order matters: the noise table is filled before any noise node runs, the generator is
// reset and then seeded with 1234 so random nodes repeat, and registers start at zero.
class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitNoiseTable1D();
    ResetRandomMT();
    SeedRandomMT(1234);
    ClearExpressionRegisters();
  }

  // Encodes, checks and evaluates a scalar tree; the cursor must end behind
  // the node.
  static float Scalar(const fx::Scalar& s, Record& context, const IRecordResolver* resolver = nullptr) {
    // Encoding must succeed and the checked code must be accepted at offset 0 as a scalar root; on
    // failure the dump of the code is streamed to help read the words.
    const fx::EncodedCode code = fx::EncodeNode(s.node);
    EXPECT_TRUE(code.ok);
    const DWORD size = static_cast<DWORD>(code.code.size());
    EXPECT_TRUE(ValidateExpressionNode(code.code.data(), size, 0, EExprFamily::Scalar, 1, nullptr))
        << fx::DumpExpressionCode(code.code.data(), size, EExprFamily::Scalar);
    CExprCursor cursor(code.code.data(), size);
    // The context pairs the record span with the optional resolver; a null resolver makes every
    // reference resolve to nothing.
    const float value = EvalScalar(cursor, {context.Span(), resolver});
    // Position equal to nodeSize shows evaluation consumed exactly the encoded node, no more and
    // no fewer words.
    EXPECT_EQ(cursor.Position(), code.nodeSize);
    return value;
  }
  // An empty record, so any Field read in the tree yields 0, as the past-the-end field cases show.
  static float Scalar(const fx::Scalar& s) {
    Record empty;
    return Scalar(s, empty);
  }
  static D3DXVECTOR4 Vector(const fx::Vector& v, Record& context, const IRecordResolver* resolver = nullptr) {
    const fx::EncodedCode code = fx::EncodeNode(v.node);
    EXPECT_TRUE(code.ok);
    const DWORD size = static_cast<DWORD>(code.code.size());
    EXPECT_TRUE(ValidateExpressionNode(code.code.data(), size, 0, EExprFamily::Vector, 1, nullptr))
        << fx::DumpExpressionCode(code.code.data(), size, EExprFamily::Vector);
    CExprCursor cursor(code.code.data(), size);
    // Left unset on purpose: EvalVector has to write all four components for the expectations to
    // hold.
    D3DXVECTOR4 out;
    EvalVector(cursor, {context.Span(), resolver}, &out);
    EXPECT_EQ(cursor.Position(), code.nodeSize);
    return out;
  }
  static D3DXVECTOR4 Vector(const fx::Vector& v) {
    Record empty;
    return Vector(v, empty);
  }
  // Matrix trees get an empty context, so field reads inside them see no record.
  static D3DXMATRIX Matrix(const fx::Matrix& m) {
    const fx::EncodedCode code = fx::EncodeNode(m.node);
    EXPECT_TRUE(code.ok);
    const DWORD size = static_cast<DWORD>(code.code.size());
    EXPECT_TRUE(ValidateExpressionNode(code.code.data(), size, 0, EExprFamily::Matrix, 1, nullptr));
    CExprCursor cursor(code.code.data(), size);
    D3DXMATRIX out;
    EvalMatrix(cursor, {}, &out);
    EXPECT_EQ(cursor.Position(), code.nodeSize);
    return out;
  }
};

fx::Scalar C(float v) {
  return fx::Constant(v);
}
// w defaults to 0; length, dot and distance cases below show w never enters those results.
fx::Vector CV(float x, float y, float z, float w = 0) {
  return fx::ConstVector(x, y, z, w);
}

// Absolute tolerance 1e-5 per component, so expected values should be of modest size.
void ExpectVector(const D3DXVECTOR4& v, float x, float y, float z, float w) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
  EXPECT_NEAR(v.w, w, 1e-5f);
}

TEST_F(ExpressionTest, ScalarOpcodesGiveTheirValues) {
  // Seven floats, 28 bytes: Field(4) is 3, Field(28) starts at the end and Field(26) spans bytes
  // 26 to 29, so both read 0 instead of a partial value.
  Record ctx({2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f});
  struct Case {
    const char* what;
    fx::Scalar expr;
    float expected;
  };
  // Worked values: compose gives 9*2 = 18, so the right side reads field 0 as the composed 9
  // rather than the record's 2; the local record gives its third value 3 plus 0 from offset 28;
  // polynomial 1 + 2*2 + 3*4 = 17; ratio 2*3/4 = 1.5, then 2*3*4/(5*6) and 2*3*4*5/(6*7*8); dot 4
  // + 10 + 18 = 32 ignores w.
  const Case cases[] = {
      {"constant", C(1.5f), 1.5f},
      {"field", fx::Field(4), 3.0f},
      {"field past the record reads 0", fx::Field(28), 0.0f},
      {"field straddling the end reads 0", fx::Field(26), 0.0f},
      {"compose", fx::Compose(C(9.0f), fx::Mul(fx::Field(0), 2.0f)), 18.0f},
      {"local record", fx::Local({C(1), C(2), C(3)}, fx::Add(fx::Field(8), fx::Field(28))), 3.0f},
      {"negation", fx::Neg(C(2)), -2.0f},
      {"wrap", fx::Wrap(C(7.5f), C(-2.0f)), 1.5f},
      {"wrap of a negative", fx::Wrap(C(-0.5f), C(2.0f)), 1.5f},
      {"wrap by 0 gives 0", fx::Wrap(C(3.0f), C(0.0f)), 0.0f},
      {"wrap by a constant", fx::Wrap(C(-7.0f), 3.0f), 2.0f},
      {"sum", fx::Add(C(1), C(2)), 3.0f},
      {"sum with a constant", fx::Add(C(1), 0.5f), 1.5f},
      {"difference", fx::Sub(C(1), C(3)), -2.0f},
      {"product", fx::Mul(C(1.5f), C(4)), 6.0f},
      {"quotient", fx::Div(C(1), C(4)), 0.25f},
      {"n-ary sum", fx::Sum({C(1), C(2), C(3)}), 6.0f},
      {"n-ary product", fx::Product({C(2), C(3), C(4)}), 24.0f},
      {"square", fx::Square(C(-3)), 9.0f},
      {"cube", fx::Cube(C(-2)), -8.0f},
      {"polynomial", fx::Poly(C(2), {1, 2, 3}), 17.0f},
      {"square root", fx::Func(fx::EFunc::Sqrt, C(16)), 4.0f},
      {"sine", fx::Func(fx::EFunc::Sin, C(std::numbers::pi_v<float> / 2)), 1.0f},
      {"cosine", fx::Func(fx::EFunc::Cos, C(0)), 1.0f},
      {"tangent", fx::Func(fx::EFunc::Tan, C(std::numbers::pi_v<float> / 4)), 1.0f},
      {"exponential", fx::Func(fx::EFunc::Exp, C(0)), 1.0f},
      {"logarithm", fx::Func(fx::EFunc::Log, C(1)), 0.0f},
      {"x >= 0 evaluates the body", fx::IfNonNegative(C(0), C(5)), 5.0f},
      {"fields a b / c", fx::Ratio(0, 4, 8), 1.5f},
      {"five fields", fx::Ratio(std::array<DWORD, 5>{0, 4, 8, 12, 16}), 24.0f / 30.0f},
      {"seven fields", fx::Ratio(std::array<DWORD, 7>{0, 4, 8, 12, 16, 20, 24}), 120.0f / 336.0f},
      {"maximum", fx::Max(C(1), C(2)), 2.0f},
      {"maximum with a constant", fx::Max(C(3), 2.0f), 3.0f},
      {"minimum", fx::Min(C(1), C(2)), 1.0f},
      {"minimum with a constant", fx::Min(C(3), 2.0f), 2.0f},
      {"length", fx::Length(CV(3, 4, 0, 9)), 5.0f},
      {"squared length", fx::LengthSquared(CV(3, 4, 0, 9)), 25.0f},
      {"dot of xyz", fx::Dot(CV(1, 2, 3, 4), CV(4, 5, 6, 7)), 32.0f},
      {"distance", fx::Distance(CV(1, 1, 1), CV(4, 5, 1)), 5.0f},
      {"squared distance", fx::DistanceSquared(CV(1, 1, 1), CV(4, 5, 1)), 25.0f},
      {"octave sines, one octave", fx::OctaveSines(C(1), std::numbers::pi_v<float> / 2, 1, 2.0f, 3.0f), 2.0f},
      {"octave sines, two octaves", fx::OctaveSines(C(1), std::numbers::pi_v<float> / 2, 2, 2.0f, 3.0f), 2.0f - 1.5f},
  };
  // Every case shares the same context record.
  for (const Case& c : cases) EXPECT_NEAR(Scalar(c.expr, ctx), c.expected, 1e-5f) << c.what;
}

// Nodes are built straight from words, with W(0) as the count word; a count of 0 still evaluates
// the first item rather than giving an empty result.
TEST_F(ExpressionTest, CountsOfZeroReadTheFirstItem) {
  EXPECT_FLOAT_EQ(Scalar(fx::Make<EExprFamily::Scalar>(16, {fx::W(0), fx::N(C(4))})), 4.0f);
  EXPECT_FLOAT_EQ(Scalar(fx::Make<EExprFamily::Scalar>(17, {fx::W(0), fx::N(C(4))})), 4.0f);
  EXPECT_FLOAT_EQ(Scalar(fx::Make<EExprFamily::Scalar>(20, {fx::W(0), fx::N(C(9)), fx::F(7)})), 7.0f);
}

// The bounds show Random(1, 0.5) lands in [0.5, 1.5): the first argument is the middle and the
// second the half-width; 1000 draws cover the range.
TEST_F(ExpressionTest, RandomStaysInItsRange) {
  for (int i = 0; i < 1000; ++i) {
    const float v = Scalar(fx::Random(1.0f, 0.5f));
    EXPECT_GE(v, 0.5f);
    EXPECT_LT(v, 1.5f);
  }
}

TEST_F(ExpressionTest, NoiseFollowsTheCoreNoise) {
  // The node scales its input before sampling: 0.3 * 2 = 0.6 with 3 octaves must equal the core
  // noise exactly, and 0 octaves give 0.
  EXPECT_FLOAT_EQ(Scalar(fx::Noise(C(0.3f), 2.0f, 3)), FractalNoise1D(0.6f, 3));
  EXPECT_FLOAT_EQ(Scalar(fx::SignedNoise(C(0.3f), 2.0f, 3)), SignedFractalNoise1D(0.6f, 3));
  EXPECT_FLOAT_EQ(Scalar(fx::Noise(C(0.3f), 2.0f, 0)), 0.0f);
}

// Keys (0,1) and (1,3): 0.5 interpolates to 2, inputs before the first key clamp to 1, and inputs
// at or past the last key give 3.
TEST_F(ExpressionTest, LinearCurve) {
  const std::vector<fx::Key> keys = {{0, 1}, {1, 3}};
  EXPECT_FLOAT_EQ(Scalar(fx::Linear(C(0.5f), keys)), 2.0f);
  EXPECT_FLOAT_EQ(Scalar(fx::Linear(C(-1.0f), keys)), 1.0f);
  EXPECT_FLOAT_EQ(Scalar(fx::Linear(C(5.0f), keys)), 3.0f);
  EXPECT_FLOAT_EQ(Scalar(fx::Linear(C(1.0f), keys)), 3.0f);
  // Three keys: 0.25 lies a quarter of the way from 0 to 4, giving 1; 1.5 lies halfway from 4 back
  // to 0, giving 2.
  EXPECT_FLOAT_EQ(Scalar(fx::Linear(C(0.25f), {{0, 0}, {1, 4}, {2, 0}})), 1.0f);
  EXPECT_FLOAT_EQ(Scalar(fx::Linear(C(1.5f), {{0, 0}, {1, 4}, {2, 0}})), 2.0f);
}

TEST_F(ExpressionTest, CubicCurve) {
  // Segment 1 on [1, 2): 1 + e + e^2; segment 2 on [2, 4): 3 - e; then 9.
  const std::vector<fx::CubicSegment> segments = {{2, 1, 1, 1, 0}, {4, 3, -1, 0, 0}};
  struct Case {
    float x, expected;
  } cases[] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.5f, 1.75f}, {2.0f, 3.0f}, {3.5f, 1.5f}, {4.0f, 9.0f}, {10.0f, 9.0f}};
  // The curve starts at 1 and e is measured from each segment's start: x = 1.5 gives e = 0.5 and 1
  // + 0.5 + 0.25 = 1.75; x = 3.5 gives e = 1.5 and 3 - 1.5 = 1.5; x below 1 gives the first
  // segment at e = 0, and x from 4 on gives the tail value 9.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Scalar(fx::Cubic(C(c.x), 1.0f, segments, 9.0f)), c.expected) << c.x;
}

// Thresholds 1 and 2: a case is taken only when its threshold is strictly greater than x, so x =
// 1.0 skips to 20 and x = 7 falls to the default 30.
TEST_F(ExpressionTest, SelectionsTakeTheFirstGreaterThreshold) {
  struct Case {
    float x, expected;
  } cases[] = {{0.5f, 10.0f}, {1.0f, 20.0f}, {1.5f, 20.0f}, {2.0f, 30.0f}, {7.0f, 30.0f}};
  // The same table is checked for constant thresholds, node thresholds (1+1 = 2), vector bodies
  // and matrix bodies read back through _11 of a diagonal.
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Scalar(fx::Select(C(c.x), std::vector<fx::ScalarCase>{{1, C(10)}, {2, C(20)}}, C(30))), c.expected);
    EXPECT_FLOAT_EQ(
        Scalar(fx::Select(C(c.x), std::vector<fx::ScalarNodeCase>{{C(1), C(10)}, {fx::Add(C(1), C(1)), C(20)}}, C(30))),
        c.expected);
    const D3DXVECTOR4 v =
        Vector(fx::Select(C(c.x), std::vector<fx::VectorCase>{{1, CV(10, 0, 0)}, {2, CV(20, 0, 0)}}, CV(30, 0, 0)));
    EXPECT_FLOAT_EQ(v.x, c.expected);
    const D3DXMATRIX m = Matrix(fx::Select(
        C(c.x), std::vector<fx::MatrixNodeCase>{{C(1), fx::Diagonal(CV(10, 1, 1))}, {C(2), fx::Diagonal(CV(20, 1, 1))}},
        fx::Diagonal(CV(30, 1, 1))));
    EXPECT_FLOAT_EQ(m._11, c.expected);
  }
}

TEST_F(ExpressionTest, GuardSkipsItsBodyWithoutDrawing) {
  // The body draws a random number only when x >= 0.
  const fx::Scalar guarded = fx::Add(fx::IfNonNegative(C(-0.001f), fx::Random(5, 1)), 1.0f);
  // Reset then seed 99, so the first RandomUInt after evaluation can be compared with the first
  // value of a fresh sequence.
  ResetRandomMT();
  SeedRandomMT(99);
  EXPECT_FLOAT_EQ(Scalar(guarded), 1.0f);
  const DWORD next = RandomUInt();
  ResetRandomMT();
  SeedRandomMT(99);
  // Equal draws prove the skipped body consumed no random numbers.
  EXPECT_EQ(next, RandomUInt());

  ResetRandomMT();
  SeedRandomMT(99);
  // x = 0 counts as non-negative, so the body runs and Random(5, 1) lands in [4, 6).
  const float taken = Scalar(fx::IfNonNegative(C(0.0f), fx::Random(5, 1)));
  EXPECT_GE(taken, 4.0f);
  EXPECT_LT(taken, 6.0f);
  // The taken body used one draw, so the following value is no longer the fresh sequence's first.
  EXPECT_NE(next, RandomUInt());
}

TEST_F(ExpressionTest, WrapEndsForHugeRatiosAndAgreesWithRepeatedSteps) {
  // The repeated-step wrap, for the small ratios where it ends quickly.
  auto stepped = [](float a, float b) {
    // Reference wrap by repeated steps; it ends only when |a|/|b| is small, which the ranges below
    // keep.
    const float m = std::fabs(b);
    while (a < 0) a += m;
    while (a >= m) a -= m;
    return a;
  };
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> values(-50.0f, 50.0f), periods(0.1f, 10.0f);
  for (int i = 0; i < 2000; ++i) {
    // Odd iterations negate b, since wrapping is by |b| and its sign must not matter.
    const float a = values(gen), b = (i % 2 ? -1.0f : 1.0f) * periods(gen);
    // The result must always lie in [0, |b|).
    const float w = psys::WrapPositive(a, b);
    EXPECT_GE(w, 0.0f);
    EXPECT_LT(w, std::fabs(b));
    const float s = stepped(a, b);
    // Equal up to the rounding the loop's steps gather (each step rounds to
    // the ulp of values up to |a|), or both at the two ends of the range.
    const float steps = std::fabs(a) / std::fabs(b) + 1.0f;
    // Tolerance grows with the step count: a = 50, b = 0.1 gives 501 steps and about 501 * 4 *
    // 1.19e-7 * 50 ≈ 0.012.
    const float tolerance = steps * 4.0f * std::numeric_limits<float>::epsilon() * std::max(std::fabs(a), 1.0f);
    const float d = std::fabs(w - s);
    // The second alternative allows one result near 0 and the other just under |b|, the same point
    // of the period seen from either side.
    EXPECT_TRUE(d <= tolerance || std::fabs(d - std::fabs(b)) <= tolerance) << a << ' ' << b << ' ' << w << ' ' << s;
    // fmodf itself is exact: the double remainder rounds to it.
    double exact = std::fmod(static_cast<double>(a), std::fabs(static_cast<double>(b)));
    if (exact < 0) exact += std::fabs(static_cast<double>(b));
    EXPECT_NEAR(w, exact, 1e-6) << a << ' ' << b;
  }
  // |a| far above 2^24 |b|: one step would not change a.
  const float huge = Scalar(fx::Wrap(C(3.0e9f), C(0.1f)));
  EXPECT_GE(huge, 0.0f);
  EXPECT_LT(huge, 0.1f);
  // Through the engine the node must match a direct WrapPositive call.
  EXPECT_FLOAT_EQ(Scalar(fx::Wrap(C(-1.0e12f), 3.0f)), psys::WrapPositive(-1.0e12f, 3.0f));
}

TEST_F(ExpressionTest, VectorOpcodesGiveTheirValues) {
  // Eight floats, 32 bytes: VectorField(16) reads 5..8, while VectorField(20) would run to byte 36
  // and so reads all zeros, never a partial vector.
  Record ctx({1, 2, 3, 4, 5, 6, 7, 8});
  const fx::Vector a = CV(1, 2, 3, 4), b = CV(0, 1, 0, 2);
  // cos 0, sin 1: a quarter turn.
  const fx::Angle quarter = fx::CosSin(0.0f, 1.0f);
  struct Case {
    const char* what;
    fx::Vector expr;
    std::array<float, 4> expected;
  };
  // Worked values: the weighted sum 2a + 3b gives xyz (2, 7, 6) and w 8 = 2*4 from the first term;
  // projection (0, 2, 0) carries b's w 2; a quarter turn about Y takes (1, 0, 0) to (0, 0, -1) and
  // keeps w 4; normalising ignores w and sets it to 0.
  const Case cases[] = {
      {"copy", fx::Copy(a), {1, 2, 3, 4}},
      {"field", fx::VectorField(16), {5, 6, 7, 8}},
      {"field past the record", fx::VectorField(20), {0, 0, 0, 0}},
      {"normalised", fx::Normalize(CV(0, 3, 4, 9)), {0, 0.6f, 0.8f, 0}},
      {"zero normalised", fx::Normalize(CV(0, 0, 0, 1)), {0, 0, 0, 0}},
      {"sum", fx::Add(a, b), {1, 3, 3, 6}},
      {"difference", fx::Sub(a, b), {1, 1, 3, 2}},
      {"weighted", fx::WeightedSum(std::vector<std::pair<fx::Vector, float>>{{a, 2.0f}, {b, 3.0f}}), {2, 7, 6, 8}},
      {"weighted by nodes",
       fx::WeightedSum(std::vector<std::pair<fx::Vector, fx::Scalar>>{{a, C(2)}, {b, C(3)}}),
       {2, 7, 6, 8}},
      {"no terms", fx::WeightedSum(std::vector<std::pair<fx::Vector, float>>{}), {0, 0, 0, 0}},
      {"scaled", fx::Scale(a, C(2)), {2, 4, 6, 8}},
      {"scaled by a constant", fx::Scale(a, 0.5f), {0.5f, 1, 1.5f, 2}},
      {"cross", fx::Cross(CV(1, 0, 0, 5), CV(0, 1, 0, 5)), {0, 0, 1, 0}},
      {"transformed", fx::Transform(CV(1, 2, 3, 1), fx::Translate(fx::Identity(), CV(10, 20, 30))), {11, 22, 33, 1}},
      {"projection", fx::Project(a, b), {0, 2, 0, 2}},
      {"closest on a line", fx::ClosestOnLine(CV(5, 5, 0), CV(1, 0, 0), CV(0, 1, 0, 3)), {5, 1, 0, 3}},
      {"perpendicular part", fx::Perpendicular(a, b), {1, 0, 3, 4}},
      {"on a plane", fx::OnPlane(CV(1, 5, 2, 7), CV(0, 1, 0), CV(0, 2, 0)), {1, 2, 2, 7}},
      {"component product", fx::Mul(a, CV(2, 2, 2, 2)), {2, 4, 6, 8}},
      {"rotated about Y", fx::Rotate(CV(1, 0, 0, 4), CV(0, 1, 0), quarter), {0, 0, -1, 4}},
      {"rotated about a line", fx::RotateAbout(CV(2, 0, 0, 4), CV(0, 1, 0), CV(1, 0, 0), quarter), {1, 0, -1, 4}},
      {"made", fx::MakeVector(C(1), C(2), C(3), 4), {1, 2, 3, 4}},
      {"spherical", fx::Spherical(quarter, quarter, C(2), 1), {2, 0, 0, 1}},
      {"cylindrical", fx::Cylindrical(fx::CosSin(1, 0), C(3), C(2), 1), {0, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectVector(Vector(c.expr, ctx), c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
  }
}

TEST_F(ExpressionTest, StoresFillTheRegistersThatLaterNodesRead) {
  // Then runs the store before the sum, so both register reads see (1, 2, 3, 4); the register
  // keeps that value after evaluation.
  const fx::Vector v = fx::Then(fx::StoreV(2, CV(1, 2, 3, 4)), fx::Add(fx::RegisterV(2), fx::RegisterV(2)));
  ExpectVector(Vector(v), 2, 4, 6, 8);
  ExpectVector(GetExpressionRegisters().v[2], 1, 2, 3, 4);
  const fx::Matrix m = fx::Translate(fx::Identity(), CV(5, 6, 7));
  // Row 3 of the stored translation is (5, 6, 7, 1); the length uses only xyz, hence the trailing
  // 0 under the root.
  EXPECT_FLOAT_EQ(Scalar(fx::Then(fx::StoreM(1, m), fx::Length(fx::RegisterRow(1, 3)))), std::sqrt(25.f + 36 + 49 + 0));
  ExpectVector(Vector(fx::RegisterRow(1, 3)), 5, 6, 7, 1);
  const D3DXMATRIX read = Matrix(fx::RegisterM(1));
  EXPECT_FLOAT_EQ(read._42, 6.0f);
  // After clearing, a register read gives zero again.
  ClearExpressionRegisters();
  ExpectVector(Vector(fx::RegisterV(2)), 0, 0, 0, 0);
}

TEST_F(ExpressionTest, MatrixOpcodes) {
  const std::array<float, 16> k = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The constant is row-major: _23 is row 2, column 3, which is 7; after the transpose it becomes
  // 10.
  D3DXMATRIX m = Matrix(fx::ConstMatrix(k));
  EXPECT_FLOAT_EQ(m._23, 7.0f);
  m = Matrix(fx::Transpose(fx::ConstMatrix(k)));
  EXPECT_FLOAT_EQ(m._23, 10.0f);
  m = Matrix(fx::ScaleColumns(fx::Identity(), CV(2, 3, 4, 5)));
  EXPECT_FLOAT_EQ(m._22, 3.0f);
  EXPECT_FLOAT_EQ(m._44, 5.0f);
  // Scale 2 with translation (1, 2, 3): the inverse scale is 0.5 and the inverse x translation is
  // -0.5 * 1 = -0.5.
  m = Matrix(fx::InverseAffine(fx::Translate(fx::Diagonal(CV(2, 2, 2)), CV(1, 2, 3))));
  EXPECT_FLOAT_EQ(m._11, 0.5f);
  EXPECT_FLOAT_EQ(m._41, -0.5f);
  m = Matrix(fx::Rows(CV(1, 0, 0), CV(0, 1, 0), CV(0, 0, 1), CV(4, 5, 6, 1)));
  EXPECT_FLOAT_EQ(m._43, 6.0f);
  // Translation sits in row 4, so the rotation followed by a translation of x by 1 leaves _41 at
  // 1.
  m = Matrix(fx::Mul(fx::Rotation(CV(0, 1, 0), fx::CosSin(0, 1)), fx::Translate(fx::Identity(), CV(1, 0, 0))));
  EXPECT_NEAR(m._41, 1.0f, 1e-6f);
  // A quarter turn about Z puts 1 at _12 and -1 at _21.
  m = Matrix(fx::Rotate(fx::Identity(), CV(0, 0, 1), fx::AngleOf(C(std::numbers::pi_v<float> / 2))));
  EXPECT_NEAR(m._12, 1.0f, 1e-6f);
  EXPECT_NEAR(m._21, -1.0f, 1e-6f);
}

TEST_F(ExpressionTest, AnglesBetweenVectors) {
  // The vectors are perpendicular, so the angle has cos 0 and sin 1, whatever their lengths.
  const D3DXVECTOR4 v = Vector(fx::Cylindrical(fx::Between(CV(2, 0, 0), CV(0, 0, 3)), C(0), C(1), 0));
  ExpectVector(v, 1, 0, 0, 0);  // 90 degrees: cos 0, sin 1
  // Equal unit vectors give angle 0.
  const D3DXVECTOR4 u = Vector(fx::Cylindrical(fx::BetweenUnit(CV(1, 0, 0), CV(1, 0, 0)), C(0), C(1), 0));
  ExpectVector(u, 0, 0, 1, 0);
  // A zero-length operand must still give a number, not NaN.
  const D3DXVECTOR4 z = Vector(fx::Cylindrical(fx::Between(CV(0, 0, 0), CV(1, 0, 0)), C(0), C(1), 0));
  EXPECT_FALSE(std::isnan(z.x));
}

TEST_F(ExpressionTest, ReferencesFollowOnlyWhatResolves) {
  Record target({42.0f, 1, 2, 3});
  Record holder;
  // Sixteen bytes: offset 4 holds reference 1, offset 8 holds reference 7 (past the one-record
  // list), and offset 12 holds a float.
  holder.bytes.assign(16, 0);
  StoreU32(holder.bytes.data() + 4, 1);   // resolves to `target`
  StoreU32(holder.bytes.data() + 8, 7);   // resolves to nothing
  StoreF32(holder.bytes.data() + 12, 5);  // an embedded one-float record
  CListResolver resolver;
  resolver.records = {&target};
  // Following offset 4 reads target's field 0 = 42; a reference that does not resolve, a null
  // resolver and an offset outside the holder each give 0.
  EXPECT_FLOAT_EQ(Scalar(fx::Via(4, fx::Field(0)), holder, &resolver), 42.0f);
  EXPECT_FLOAT_EQ(Scalar(fx::Via(8, fx::Field(0)), holder, &resolver), 0.0f);
  EXPECT_FLOAT_EQ(Scalar(fx::Via(4, fx::Field(0)), holder, nullptr), 0.0f);
  EXPECT_FLOAT_EQ(Scalar(fx::Via(400, fx::Field(0)), holder, &resolver), 0.0f);
  // A vector read through the reference takes target's first four floats.
  ExpectVector(Vector(fx::Via(4, fx::VectorField(0)), holder, &resolver), 42, 1, 2, 3);
}

TEST_F(ExpressionTest, ShapeSamplingThroughAReference) {
  Record shape;
  BYTE point[kPointShapeSize];
  BuildPointShape(point, D3DXVECTOR4(1, 2, 3, 0.5f));
  shape.bytes.assign(point, point + sizeof(point));
  Record holder;
  holder.bytes.assign(8, 0);
  StoreU32(holder.bytes.data() + 4, 1);
  CListResolver resolver;
  resolver.records = {&shape};
  // Field 4 holds reference 1, the point shape, so sampling returns its point and w; field 0 holds
  // 0, which resolves to nothing and gives the zero vector.
  ExpectVector(Vector(fx::SampleShape(fx::RefField(4)), holder, &resolver), 1, 2, 3, 0.5f);
  ExpectVector(Vector(fx::SampleShape(fx::RefField(0)), holder, &resolver), 0, 0, 0, 0);
  // An embedded shape: the holder's bytes from offset 8 on.
  holder.bytes.resize(8);
  holder.bytes.insert(holder.bytes.end(), point, point + sizeof(point));
  ExpectVector(Vector(fx::SampleShape(fx::RefEmbedded(8)), holder, &resolver), 1, 2, 3, 0.5f);
  // A chain: the holder names itself, whose field 4 names the shape.
  Record chain;
  chain.bytes.assign(8, 0);
  // Chain's field 0 names record 2, the holder, whose field 4 names record 1, the shape.
  StoreU32(chain.bytes.data(), 2);
  resolver.records = {&shape, &holder};
  ExpectVector(Vector(fx::SampleShape(fx::RefChain(0, fx::RefField(4))), chain, &resolver), 1, 2, 3, 0.5f);
}

// --- Differential: the tree evaluates itself; the engine evaluates the code.

class CRandomTrees {
 public:
  // A fixed seed makes the generator's picks repeat between runs.
  explicit CRandomTrees(unsigned seed) : m_gen(seed) {}

  // Depth bounds recursion; at 0 a leaf is returned. Pick(22) returns 0..21, so the default branch
  // covers only 21. In calls such as Add(S(d-1), S(d-1)) the order in which C++ evaluates
  // arguments is unspecified, so the exact tree for a seed can differ between compilers; the
  // comparisons hold for any tree.
  fx::Scalar S(int depth) {
    if (depth <= 0) return Leaf();
    switch (Pick(22)) {
      case 0:
        return fx::Neg(S(depth - 1));
      case 1:
        return fx::Add(S(depth - 1), S(depth - 1));
      case 2:
        return fx::Add(S(depth - 1), Value());
      case 3:
        return fx::Sub(S(depth - 1), S(depth - 1));
      case 4:
        return fx::Mul(S(depth - 1), S(depth - 1));
      case 5:
        return fx::Mul(S(depth - 1), Value());
      case 6:
        return fx::Wrap(S(depth - 1), S(depth - 1));
      case 7:
        return fx::Wrap(S(depth - 1), Value());
      case 8:
        return fx::Sum({S(depth - 1), S(depth - 1), S(depth - 1)});
      case 9:
        return fx::Poly(S(depth - 1), {Value(), Value(), Value()});
      case 10:
        // Picks one of six consecutive function codes starting at 21.
        return fx::Func(static_cast<fx::EFunc>(21 + Pick(6)), S(depth - 1));
      case 11:
        return fx::IfNonNegative(S(depth - 1), S(depth - 1));
      case 12:
        return fx::Select(S(depth - 1), std::vector<fx::ScalarCase>{{Value(), S(depth - 1)}, {Value(), S(depth - 1)}},
                          S(depth - 1));
      case 13:
        return fx::Select(S(depth - 1), std::vector<fx::ScalarNodeCase>{{S(depth - 1), S(depth - 1)}}, S(depth - 1));
      case 14:
        return fx::Linear(S(depth - 1), {{-1, Value()}, {0.5f, Value()}, {2, Value()}});
      case 15:
        return fx::Cubic(S(depth - 1), -1.0f, {{0, Value(), Value(), Value(), 0}, {1, Value(), 1, 0, 0}}, 3);
      case 16:
        return fx::Max(S(depth - 1), S(depth - 1));
      case 17:
        return fx::Min(S(depth - 1), Value());
      case 18:
        // Compose hands the first value on as field 0, which the second side multiplies by another
        // subtree.
        return fx::Compose(S(depth - 1), fx::Mul(fx::Field(0), S(depth - 1)));
      case 19:
        // A local record of two values: Field(4) minus Field(0) is the second value minus the
        // first.
        return fx::Local({S(depth - 1), S(depth - 1)}, fx::Sub(fx::Field(4), fx::Field(0)));
      case 20:
        return fx::Dot(V(depth - 1), V(depth - 1));
      default:
        return fx::Length(V(depth - 1));
    }
  }

  fx::Vector V(int depth) {
    // Leaves are a random constant or a vector field at offset 0, 4, 8 or 12.
    if (depth <= 0) return Pick(2) ? fx::ConstVector(Value(), Value(), Value(), Value()) : fx::VectorField(4 * Pick(4));
    switch (Pick(13)) {
      case 0:
        return fx::Add(V(depth - 1), V(depth - 1));
      case 1:
        return fx::Sub(V(depth - 1), V(depth - 1));
      case 2:
        return fx::Normalize(V(depth - 1));
      case 3:
        return fx::Scale(V(depth - 1), S(depth - 1));
      case 4:
        return fx::Cross(V(depth - 1), V(depth - 1));
      case 5:
        return fx::Project(V(depth - 1), V(depth - 1));
      case 6:
        return fx::OnPlane(V(depth - 1), V(depth - 1), V(depth - 1));
      case 7:
        return fx::MakeVector(S(depth - 1), S(depth - 1), S(depth - 1), Value());
      case 8:
        return fx::Cylindrical(fx::AngleOf(S(depth - 1)), S(depth - 1), S(depth - 1), 1);
      case 9:
        return fx::WeightedSum(std::vector<std::pair<fx::Vector, float>>{{V(depth - 1), Value()}, {V(depth - 1), 2}});
      case 10:
        return fx::Select(S(depth - 1), std::vector<fx::VectorCase>{{Value(), V(depth - 1)}}, V(depth - 1));
      case 11:
        return fx::Transform(V(depth - 1), M(depth - 1));
      default:
        return fx::Copy(V(depth - 1));
    }
  }

  fx::Matrix M(int depth) {
    if (depth <= 0) {
      std::array<float, 16> k;
      for (float& e : k) e = Value();
      // MatrixField(0) reads 64 bytes, which only the matrix test's 16-float record fills.
      return Pick(2) ? fx::ConstMatrix(k) : fx::MatrixField(0);
    }
    switch (Pick(8)) {
      case 0:
        return fx::Mul(M(depth - 1), M(depth - 1));
      case 1:
        return fx::ScaleColumns(M(depth - 1), V(depth - 1));
      case 2:
        return fx::Translate(M(depth - 1), V(depth - 1));
      case 3:
        return fx::Diagonal(V(depth - 1));
      case 4:
        return fx::Transpose(M(depth - 1));
      case 5:
        return fx::Rows(V(depth - 1), V(depth - 1), V(depth - 1), V(depth - 1));
      case 6:
        return fx::Identity();
      default:
        return fx::Copy(M(depth - 1));
    }
  }

 private:
  // Uniform over 0..n-1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_gen); }
  // Values lie in [-3, 3).
  float Value() { return std::uniform_real_distribution<float>(-3.0f, 3.0f)(m_gen); }
  // One leaf in three is a field at offset 0..16, inside the scalar test's 20-byte record.
  fx::Scalar Leaf() { return Pick(3) == 0 ? fx::Field(4 * Pick(5)) : fx::Constant(Value()); }
  std::mt19937 m_gen;
};

// NaN matches only NaN and infinities must be equal; otherwise the tolerance is 1e-4 relative with
// a floor of 1, so 0.00001 and 0.00005 match.
bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(a));
}

TEST_F(ExpressionTest, EncodedTreesEvaluateAsTheTreeItself) {
  CRandomTrees trees(2024);
  fx::TreeContext tree;
  Record ctx({0.25f, -1.5f, 2.0f, 0.75f, 3.0f});
  // The tree evaluator reads a copy of the same bytes, so field leaves agree between the two
  // sides.
  tree.record = ctx.bytes;
  for (int i = 0; i < 400; ++i) {
    // Scalar depths cycle through 1..5 and vector depths through 1..4 over the 400 rounds.
    const fx::Scalar s = trees.S(1 + i % 5);
    const fx::EncodedCode code = fx::EncodeNode(s.node);
    ASSERT_TRUE(code.ok);
    const DWORD size = static_cast<DWORD>(code.code.size());
    const std::string dump = fx::DumpExpressionCode(code.code.data(), size, EExprFamily::Scalar);
    DWORD end = 0;
    // The check's reported end must match the encoder's node size as well as the cursor's final
    // position.
    ASSERT_TRUE(ValidateExpressionNode(code.code.data(), size, 0, EExprFamily::Scalar, 1, &end)) << dump;
    EXPECT_EQ(end, code.nodeSize);
    CExprCursor cursor(code.code.data(), size);
    const float engine = EvalScalar(cursor, {ctx.Span(), nullptr});
    EXPECT_EQ(cursor.Position(), code.nodeSize) << dump;
    EXPECT_TRUE(SameFloat(engine, fx::EvalTree(s, tree))) << engine << " vs " << fx::EvalTree(s, tree) << '\n' << dump;

    const fx::Vector v = trees.V(1 + i % 4);
    const fx::EncodedCode vcode = fx::EncodeNode(v.node);
    ASSERT_TRUE(vcode.ok);
    CExprCursor vcursor(vcode.code.data(), static_cast<DWORD>(vcode.code.size()));
    ASSERT_TRUE(ValidateExpressionNode(vcode.code.data(), static_cast<DWORD>(vcode.code.size()), 0, EExprFamily::Vector,
                                       1, nullptr));
    D3DXVECTOR4 out;
    EvalVector(vcursor, {ctx.Span(), nullptr}, &out);
    EXPECT_EQ(vcursor.Position(), vcode.nodeSize);
    const std::array<float, 4> expected = fx::EvalTree(v, tree);
    const float got[4] = {out.x, out.y, out.z, out.w};
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(SameFloat(got[k], expected[k]))
          << k << ": " << got[k] << " vs " << expected[k] << '\n'
          << fx::DumpExpressionCode(vcode.code.data(), static_cast<DWORD>(vcode.code.size()), EExprFamily::Vector);
  }
}

TEST_F(ExpressionTest, EncodedMatrixTreesEvaluateAsTheTreeItself) {
  CRandomTrees trees(99);
  fx::TreeContext tree;
  // Sixteen floats, enough for MatrixField(0) to read a full matrix.
  Record ctx({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  tree.record = ctx.bytes;
  for (int i = 0; i < 200; ++i) {
    const fx::Matrix m = trees.M(1 + i % 3);
    const fx::EncodedCode code = fx::EncodeNode(m.node);
    ASSERT_TRUE(code.ok);
    const DWORD size = static_cast<DWORD>(code.code.size());
    ASSERT_TRUE(ValidateExpressionNode(code.code.data(), size, 0, EExprFamily::Matrix, 1, nullptr));
    CExprCursor cursor(code.code.data(), size);
    D3DXMATRIX out;
    EvalMatrix(cursor, {ctx.Span(), nullptr}, &out);
    EXPECT_EQ(cursor.Position(), code.nodeSize);
    const std::array<float, 16> expected = fx::EvalTree(m, tree);
    for (int k = 0; k < 16; ++k)
      EXPECT_TRUE(SameFloat(out.m[k / 4][k % 4], expected[k]))
          << k << ": " << out.m[k / 4][k % 4] << " vs " << expected[k] << '\n'
          << fx::DumpExpressionCode(code.code.data(), size, EExprFamily::Matrix);
  }
}

TEST_F(ExpressionTest, PreparationFillsTheNoiseAndSetsTheFlag) {
  std::vector<BYTE> record = fx::EncodeExpression(C(1));
  // Preparation writes 1 into the flag word at kPreparedOffset, and release writes it back to 0;
  // evaluating the released record still gives the constant 1.
  PrepareExpression(record.data(), static_cast<DWORD>(record.size()));
  EXPECT_EQ(LoadLeU32(record.data() + psys::expr::kPreparedOffset), 1u);
  ReleaseExpression(record.data(), static_cast<DWORD>(record.size()));
  EXPECT_EQ(LoadLeU32(record.data() + psys::expr::kPreparedOffset), 0u);
  EXPECT_FLOAT_EQ(EvalScalarExpression(record.data(), static_cast<DWORD>(record.size()), {}), 1.0f);
}

TEST_F(ExpressionTest, RandomBytesNeverCrashTheChecker) {
  std::mt19937 gen(5);
  for (int i = 0; i < 3000; ++i) {
    // One to 24 words; two words in three are below 48, the rest are full random values.
    std::vector<BYTE> code(4 * (1 + gen() % 24));
    for (std::size_t k = 0; k < code.size(); k += 4) StoreU32(code.data() + k, gen() % 3 ? gen() % 48 : gen());
    const EExprFamily family = static_cast<EExprFamily>(gen() % psys::kExprFamilyCount);
    DWORD end = 0;
    // Only accepted code is evaluated, and only for the scalar family, where the cursor must stop
    // where the check said the node ends.
    if (ValidateExpressionNode(code.data(), static_cast<DWORD>(code.size()), 0, family, 1, &end)) {
      EXPECT_LE(end, code.size());
      if (family == EExprFamily::Scalar) {
        CExprCursor cursor(code.data(), static_cast<DWORD>(code.size()));
        EvalScalar(cursor, {});
        EXPECT_EQ(cursor.Position(), end);
      }
    }
  }
}

}  // namespace

}  // namespace particle_expression_tests
