// The evaluator on code that the load check never saw (or that changed after
// it): whatever the words, one evaluation stays bounded in time and stack,
// gives the node's neutral value where the code cannot be walked, and leaves
// the cursor at the end of the code. Code that the check accepts evaluates
// as before, up to the check's own limits.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "core/Noise.h"
#include "core/Random.h"
#include "effect/ParticleExpression.h"
#include "effect/tests/ParticleFixtures.h"
#include "tools/datagen/EffectCompiler.h"

namespace particle_expression_bounds_tests {

namespace fx = datagen::fx;
using psys::EExprFamily;

namespace {

DWORD FloatWord(float f) {
  return std::bit_cast<DWORD>(f);
}

std::vector<BYTE> Bytes(const std::vector<DWORD>& words) {
  std::vector<BYTE> code(4 * words.size());
  for (std::size_t i = 0; i < words.size(); ++i) StoreU32(code.data() + 4 * i, words[i]);
  return code;
}

// `count` copies of `prefix`, then `tail`.
std::vector<DWORD> Repeated(const std::vector<DWORD>& prefix, std::size_t count, const std::vector<DWORD>& tail) {
  std::vector<DWORD> words;
  for (std::size_t i = 0; i < count; ++i) words.insert(words.end(), prefix.begin(), prefix.end());
  words.insert(words.end(), tail.begin(), tail.end());
  return words;
}

// One root node of `family` evaluated on raw code; the cursor's end comes
// back through `end`.
struct SResult {
  float scalar = 1234.0f;
  D3DXVECTOR4 vector{1234.0f, 1234.0f, 1234.0f, 1234.0f};
  D3DXMATRIX matrix;
  DWORD end = 0;
};

SResult Evaluate(EExprFamily family, const std::vector<BYTE>& code, const SExprContext& context = {}) {
  SResult r;
  std::memset(&r.matrix, 0x7F, sizeof(r.matrix));
  CExprCursor cursor(code.data(), static_cast<DWORD>(code.size()));
  switch (family) {
    case EExprFamily::Scalar:
      r.scalar = EvalScalar(cursor, context);
      break;
    case EExprFamily::Vector:
      EvalVector(cursor, context, &r.vector);
      break;
    case EExprFamily::Matrix:
      EvalMatrix(cursor, context, &r.matrix);
      break;
    default:
      ADD_FAILURE() << "family not covered";
  }
  r.end = cursor.Position();
  return r;
}

void ExpectNeutral(EExprFamily family, const SResult& r) {
  switch (family) {
    case EExprFamily::Scalar:
      EXPECT_EQ(r.scalar, 0.0f);
      break;
    case EExprFamily::Vector:
      EXPECT_EQ(r.vector.x, 0.0f);
      EXPECT_EQ(r.vector.y, 0.0f);
      EXPECT_EQ(r.vector.z, 0.0f);
      EXPECT_EQ(r.vector.w, 0.0f);
      break;
    case EExprFamily::Matrix:
      // As for an unknown opcode: the identity.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(r.matrix.m[i / 4][i % 4], i / 4 == i % 4 ? 1.0f : 0.0f) << i;
      break;
    default:
      ADD_FAILURE() << "family not covered";
  }
}

class ExpressionBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitNoiseTable1D();
    ResetRandomMT();
    SeedRandomMT(77);
    ClearExpressionRegisters();
  }
};

// --- Code the check did not see -------------------------------------------

struct SUncheckedCase {
  const char* name;
  EExprFamily family;
  std::vector<DWORD> words;
};

std::ostream& operator<<(std::ostream& os, const SUncheckedCase& c) {
  return os << c.name;
}

constexpr DWORD kAllOnes = 0xFFFFFFFFu;
constexpr std::size_t kDeep = 8192;
// Selection bodies skipped by -7 words: from behind the 28-byte select's
// last word back to its first.
constexpr DWORD kBackSeven = static_cast<DWORD>(-7);

const SUncheckedCase kUncheckedCases[] = {
    // Counts from the code at the end of it.
    {"LocalCountAllOnesAtTheEnd", EExprFamily::Scalar, {6, kAllOnes}},
    {"LocalOfOneValueThenLocalCountAllOnes", EExprFamily::Scalar, {6, 1, 0, FloatWord(2.0f), 6, kAllOnes}},
    {"SumCountAllOnesAtTheEnd", EExprFamily::Scalar, {16, kAllOnes}},
    {"LinearCountAllOnesAtTheEnd", EExprFamily::Scalar, {30, 0, 0, kAllOnes}},
    {"SelectCountAllOnesAtTheEnd", EExprFamily::Scalar, {28, 0, 0, kAllOnes, 0}},
    {"WeightedSumCountAllOnesAtTheEnd", EExprFamily::Vector, {6, kAllOnes}},
    // Nesting far beyond the check's depth.
    {"NegationsNested8192Deep", EExprFamily::Scalar, Repeated({7}, kDeep, {0, FloatWord(1.0f)})},
    {"VectorCopiesNested8192Deep", EExprFamily::Vector,
     Repeated({0}, kDeep, {1, 4, FloatWord(1), FloatWord(2), FloatWord(3), FloatWord(4)})},
    {"TransposesNested8192Deep", EExprFamily::Matrix, Repeated({11}, kDeep, {2, 0})},
    {"NegationsNestedAMillionDeep", EExprFamily::Scalar, Repeated({7}, std::size_t{1} << 20, {0, FloatWord(1.0f)})},
    // Skips that point back onto the node itself.
    {"ScalarSelectSkippingBackOntoItself", EExprFamily::Scalar, {28, 0, FloatWord(5), 1, 2, FloatWord(1), kBackSeven}},
    {"VectorSelectSkippingBackOntoItself", EExprFamily::Vector, {22, 0, FloatWord(5), 1, 2, FloatWord(1), kBackSeven}},
    {"MatrixSelectSkippingBackOntoItself", EExprFamily::Matrix, {13, 0, FloatWord(5), 1, 2, FloatWord(1), kBackSeven}},
    {"ComputedSelectSkippingBackOntoItself",
     EExprFamily::Scalar,
     {29, 0, FloatWord(5), 1, 3, 0, FloatWord(1), static_cast<DWORD>(-8)}},
    // Self-relative constants outside the code.
    {"VectorConstantPastTheCodeEndsTheWalk",
     EExprFamily::Vector,
     {4, 1, 0x100, 1, 4, FloatWord(1), FloatWord(2), FloatWord(3), FloatWord(4)}},
    {"MatrixConstantBeforeTheCode", EExprFamily::Matrix, {1, static_cast<DWORD>(-8)}},
    {"GuardWhoseLengthPointsBack", EExprFamily::Scalar, {27, 0, FloatWord(1), static_cast<DWORD>(-4)}},
    // Guards whose ends lie in front of their bodies: followed back, the
    // 15 levels would evaluate the innermost constant 1 2^15 times.
    {"GuardsMovingBackOntoTheirBodies", EExprFamily::Scalar,
     particle_fixtures::GuardsMovingBack((psys::expr::kMaxDepth - 1) / 2)},
    // A node after the walk ended gives its neutral value: the rotation by
    // the angle 0 about the zero vector is the identity.
    {"RotationByAnAngleAfterAMoveBack", EExprFamily::Matrix, particle_fixtures::RotationAfterAMoveBack()},
};

class UncheckedCodeTest : public ExpressionBoundsTest, public ::testing::WithParamInterface<SUncheckedCase> {};

TEST_P(UncheckedCodeTest, EndsWithTheNeutralValueAndTheCursorAtTheEnd) {
  const SUncheckedCase& c = GetParam();
  const std::vector<BYTE> code = Bytes(c.words);
  // The load check refuses every one of these.
  EXPECT_FALSE(ValidateExpressionNode(code.data(), static_cast<DWORD>(code.size()), 0, c.family, 1, nullptr));
  const SResult r = Evaluate(c.family, code);
  ExpectNeutral(c.family, r);
  EXPECT_EQ(r.end, code.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, UncheckedCodeTest, ::testing::ValuesIn(kUncheckedCases),
                         [](const ::testing::TestParamInfo<SUncheckedCase>& info) {
                           return std::string(info.param.name);
                         });

// A count beyond what the code holds is cut to the words left: a spawner's
// count expression whose code a run-time write lengthened walks what lies
// behind it and ends.
TEST_F(ExpressionBoundsTest, CountsBeyondTheCodeStopAtItsEnd) {
  // sum of 5 items whose code holds two: 1 + 2, then three items at the end.
  const std::vector<BYTE> sum = Bytes({16, 5, 0, FloatWord(1), 0, FloatWord(2)});
  const SResult s = Evaluate(EExprFamily::Scalar, sum);
  EXPECT_EQ(s.scalar, 3.0f);
  EXPECT_EQ(s.end, sum.size());
  // A local record of 9 values keeps kMaxLocalValues of them; the ninth
  // word pair is the body, field 28 the eighth value.
  std::vector<DWORD> words = {6, psys::expr::kMaxLocalValues + 1};
  for (DWORD i = 0; i < psys::expr::kMaxLocalValues; ++i) words.insert(words.end(), {0, FloatWord(float(i + 1))});
  words.insert(words.end(), {1, 28});
  const std::vector<BYTE> local = Bytes(words);
  const SResult l = Evaluate(EExprFamily::Scalar, local);
  EXPECT_EQ(l.scalar, float(psys::expr::kMaxLocalValues));
  EXPECT_EQ(l.end, local.size());
}

// --- Checked code at the check's limits -------------------------------------

template <typename T, typename Wrap>
T Nest(T inner, DWORD levels, Wrap wrap) {
  for (DWORD i = 0; i < levels; ++i) inner = wrap(inner);
  return inner;
}

TEST_F(ExpressionBoundsTest, NestingOfExactlyTheMaximumDepthEvaluates) {
  fx::TreeContext tree;
  const DWORD wraps = psys::expr::kMaxDepth - 1;  // the root and its wrappers, then the leaf

  const fx::Scalar s = Nest(fx::Constant(1.5f), wraps, [](fx::Scalar a) { return fx::Neg(a); });
  const fx::Vector v = Nest(fx::ConstVector(1, 2, 3, 4), wraps, [](fx::Vector a) { return fx::Copy(a); });
  const fx::Matrix m = Nest(fx::ConstMatrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), wraps,
                            [](fx::Matrix a) { return fx::Transpose(a); });
  const fx::EncodedCode sc = fx::EncodeNode(s.node), vc = fx::EncodeNode(v.node), mc = fx::EncodeNode(m.node);
  ASSERT_TRUE(sc.ok && vc.ok && mc.ok);
  ASSERT_TRUE(
      ValidateExpressionNode(sc.code.data(), static_cast<DWORD>(sc.code.size()), 0, EExprFamily::Scalar, 1, nullptr));
  ASSERT_TRUE(
      ValidateExpressionNode(vc.code.data(), static_cast<DWORD>(vc.code.size()), 0, EExprFamily::Vector, 1, nullptr));
  ASSERT_TRUE(
      ValidateExpressionNode(mc.code.data(), static_cast<DWORD>(mc.code.size()), 0, EExprFamily::Matrix, 1, nullptr));

  const SResult rs = Evaluate(EExprFamily::Scalar, sc.code);
  EXPECT_EQ(rs.scalar, fx::EvalTree(s, tree));
  EXPECT_EQ(rs.scalar, -1.5f);  // an odd number of negations
  EXPECT_EQ(rs.end, sc.nodeSize);

  const SResult rv = Evaluate(EExprFamily::Vector, vc.code);
  const std::array<float, 4> ev = fx::EvalTree(v, tree);
  EXPECT_EQ(rv.vector.x, ev[0]);
  EXPECT_EQ(rv.vector.y, ev[1]);
  EXPECT_EQ(rv.vector.z, ev[2]);
  EXPECT_EQ(rv.vector.w, ev[3]);
  EXPECT_EQ(rv.vector.w, 4.0f);
  EXPECT_EQ(rv.end, vc.nodeSize);

  const SResult rm = Evaluate(EExprFamily::Matrix, mc.code);
  const std::array<float, 16> em = fx::EvalTree(m, tree);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rm.matrix.m[i / 4][i % 4], em[i]) << i;
  EXPECT_EQ(rm.matrix._12, 5.0f);  // an odd number of transposes
  EXPECT_EQ(rm.end, mc.nodeSize);
}

TEST_F(ExpressionBoundsTest, OneLevelDeeperThanTheCheckAllowsIsNeutral) {
  const DWORD wraps = psys::expr::kMaxDepth;
  const fx::Scalar s = Nest(fx::Constant(1.5f), wraps, [](fx::Scalar a) { return fx::Neg(a); });
  const fx::Vector v = Nest(fx::ConstVector(1, 2, 3, 4), wraps, [](fx::Vector a) { return fx::Copy(a); });
  const fx::Matrix m = Nest(fx::MatrixField(0), wraps, [](fx::Matrix a) { return fx::Transpose(a); });
  const fx::EncodedCode sc = fx::EncodeNode(s.node), vc = fx::EncodeNode(v.node), mc = fx::EncodeNode(m.node);
  ASSERT_TRUE(sc.ok && vc.ok && mc.ok);
  struct Row {
    EExprFamily family;
    const fx::EncodedCode& code;
  } rows[] = {{EExprFamily::Scalar, sc}, {EExprFamily::Vector, vc}, {EExprFamily::Matrix, mc}};
  for (const Row& row : rows) {
    const DWORD size = static_cast<DWORD>(row.code.code.size());
    EXPECT_FALSE(ValidateExpressionNode(row.code.code.data(), size, 0, row.family, 1, nullptr));
    const SResult r = Evaluate(row.family, row.code.code);
    ExpectNeutral(row.family, r);
    EXPECT_EQ(r.end, size);
  }
}

// Counts whose items fill the code to its last word, and the local record
// at its largest, evaluate as the tree does.
TEST_F(ExpressionBoundsTest, CountsAtTheirLimitsEvaluateAsTheTree) {
  fx::TreeContext tree;
  std::vector<fx::Scalar> values;
  for (DWORD i = 0; i < psys::expr::kMaxLocalValues; ++i) values.push_back(fx::Constant(float(i + 2)));
  struct Case {
    const char* what;
    fx::Scalar expr;
  };
  const Case cases[] = {
      {"local record of kMaxLocalValues values", fx::Local(values, fx::Add(fx::Field(0), fx::Field(28)))},
      {"sum whose items end the code", fx::Sum(values)},
      {"product whose items end the code", fx::Product(values)},
      {"polynomial whose coefficients end the code", fx::Poly(fx::Constant(0.5f), {1, 2, 3, 4, 5, 6, 7})},
      {"linear keys ending the code", fx::Linear(fx::Constant(2.5f), {{0, 0}, {1, 4}, {2, 1}, {3, 9}})},
      {"cubic segments ending the code",
       fx::Cubic(fx::Constant(1.5f), 1.0f, {{2, 1, 1, 1, 0}, {4, 3, -1, 0, 0}}, 9.0f)},
      {"selection of many cases", fx::Select(fx::Constant(3.5f),
                                             std::vector<fx::ScalarCase>{{1, fx::Constant(10)},
                                                                         {2, fx::Constant(20)},
                                                                         {3, fx::Constant(30)},
                                                                         {4, fx::Constant(40)},
                                                                         {5, fx::Constant(50)}},
                                             fx::Constant(60))},
  };
  for (const Case& c : cases) {
    const fx::EncodedCode code = fx::EncodeNode(c.expr.node);
    ASSERT_TRUE(code.ok) << c.what;
    ASSERT_EQ(code.nodeSize, code.code.size()) << c.what;
    ASSERT_TRUE(ValidateExpressionNode(code.code.data(), static_cast<DWORD>(code.code.size()), 0, EExprFamily::Scalar,
                                       1, nullptr))
        << c.what;
    const SResult r = Evaluate(EExprFamily::Scalar, code.code);
    EXPECT_EQ(r.scalar, fx::EvalTree(c.expr, tree)) << c.what;
    EXPECT_EQ(r.end, code.nodeSize) << c.what;
  }
  // The local record's sum: its first and last values.
  EXPECT_EQ(Evaluate(EExprFamily::Scalar, fx::EncodeNode(cases[0].expr.node).code).scalar,
            2.0f + float(psys::expr::kMaxLocalValues + 1));
}

// One-word items: vector sums and selections of registers whose items take
// every word left.
TEST_F(ExpressionBoundsTest, OneWordNodesFillingTheCodeEvaluate) {
  {
    const std::vector<BYTE> store =
        Bytes({0, 1, 4, FloatWord(1), FloatWord(2), FloatWord(3), FloatWord(4)});  // V0 = (1, 2, 3, 4)
    CExprCursor cursor(store.data(), static_cast<DWORD>(store.size()));
    EvalStore(cursor, {});
    ASSERT_EQ(GetExpressionRegisters().v[0].z, 3.0f);
  }
  const DWORD terms = 40;
  std::vector<std::pair<fx::Vector, float>> weighted;
  for (DWORD i = 0; i < terms; ++i) weighted.push_back({fx::RegisterV(0), 0.5f});
  const fx::Vector wsum = fx::WeightedSum(weighted);
  const fx::EncodedCode code = fx::EncodeNode(wsum.node);
  ASSERT_TRUE(code.ok);
  ASSERT_EQ(code.code.size(), 4 * (2 + 2 * terms));  // every item is two words
  ASSERT_TRUE(ValidateExpressionNode(code.code.data(), static_cast<DWORD>(code.code.size()), 0, EExprFamily::Vector, 1,
                                     nullptr));
  const SResult r = Evaluate(EExprFamily::Vector, code.code);
  EXPECT_EQ(r.vector.x, 0.5f * terms * 1.0f);
  EXPECT_EQ(r.vector.y, 0.5f * terms * 2.0f);
  EXPECT_EQ(r.vector.z, 0.5f * terms * 3.0f);
  EXPECT_EQ(r.vector.w, 0.5f * 4.0f);  // the sum keeps the first term's w
  EXPECT_EQ(r.end, code.nodeSize);

  // A balanced tree of additions over one-word leaves: as many nodes as
  // words.
  fx::Vector level = fx::RegisterV(0);
  const int levels = 10;
  for (int i = 0; i < levels; ++i) level = fx::Add(level, level);
  const fx::EncodedCode tree = fx::EncodeNode(level.node);
  ASSERT_TRUE(tree.ok);
  ASSERT_EQ(tree.code.size(), 4u * ((2u << levels) - 1));
  const SResult t = Evaluate(EExprFamily::Vector, tree.code);
  EXPECT_EQ(t.vector.x, float(1 << levels));
  EXPECT_EQ(t.vector.w, float(4 << levels));
  EXPECT_EQ(t.end, tree.nodeSize);
}

}  // namespace

}  // namespace particle_expression_bounds_tests
