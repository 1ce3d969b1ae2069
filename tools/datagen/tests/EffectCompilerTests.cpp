/*
 * Tests for the effect compiler's expression encoder, record builders and particle block writer.
 * Each test builds data with the `fx` builders and hands the bytes to the engine's own checkers
 * (`Validate*`), evaluators (`Eval*`) and dumpers, so builder and reader are held to the same
 * layout. The first test sets up the noise table before any opcode is evaluated and clears the
 * expression registers when done. The expression tests cover every opcode of every family and the
 * exact word layout of a few nodes. The block tests cover record placement, list tables and
 * self-relative links, and every motion record kind.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "core/ByteReader.h"
#include "core/Noise.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleEnvelope.h"
#include "effect/ParticleExpression.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticlePool.h"
#include "effect/ParticleTrack.h"
#include "effect/ShapeRegion.h"
#include "effect/TextureSequence.h"
#include "tools/datagen/EffectCompiler.h"

namespace fx = datagen::fx;
using datagen::Bytes;
using psys::EExprFamily;

namespace {

// Splits a byte stream into little-endian 32-bit words so expected streams can be written as word
// lists; a tail of fewer than 4 bytes is dropped.
std::vector<DWORD> WordsOf(const Bytes& b) {
  std::vector<DWORD> out;
  for (std::size_t i = 0; i + 4 <= b.size(); i += 4) out.push_back(LoadLeU32(b.data() + i));
  return out;
}
// The IEEE bit pattern of a float, used to spell float constants inside expected word lists.
DWORD Bits(float f) {
  DWORD b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The smallest operand list the opcode's letters call for, built from the
// opcode table itself.
std::vector<fx::Operand> MinimalOperands(EExprFamily family, const psys::SOpcodeInfo& info);

// The smallest valid node of each family, used wherever an opcode's operand letters ask for a
// child node; a family value outside the enum yields nullptr.
fx::NodePtr MinimalNode(EExprFamily family) {
  switch (family) {
    case EExprFamily::Scalar:
      return fx::Constant(1).node;
    case EExprFamily::Vector:
      return fx::RegisterV(0).node;
    case EExprFamily::Matrix:
      return fx::Identity().node;
    case EExprFamily::Angle:
      return fx::CosSin(1, 0).node;
    case EExprFamily::Reference:
      return fx::RefField(0).node;
    case EExprFamily::Store:
      return fx::StoreV(0, fx::RegisterV(1)).node;
  }
  return nullptr;
}

// Walks an opcode's operand letters and appends one minimal operand per letter. `count` carries
// the repeat count written by an 'n' or 'p' to a later '{' group, so the group is emitted exactly
// that many times. Bracket groups are matched by depth, so nested groups are skipped as a whole by
// the outer loop.
void AddOperands(std::string_view ops, EExprFamily family, const psys::SOpcodeInfo& info, DWORD& count,
                 std::vector<fx::Operand>& out) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const char c = ops[i];
    fx::Operand o;
    switch (c) {
      case 'F':
        out.push_back(fx::F(1.0f));
        break;
      case 'W':
      case 'O':
        out.push_back(fx::W(0));
        break;
      case 'q':
      case 'k':
        out.push_back(fx::W(1));
        break;
      case 'n':
      case 'p':
        // At least 2, so a '{' group is exercised more than once; e.g. countMin 0 gives W(2)
        // followed by two copies of the group.
        count = std::max<DWORD>(info.countMin, 2);
        out.push_back(fx::W(count));
        break;
      case 'c':
        out.push_back(fx::Const({1, 2, 3, 4}));
        break;
      case 'C':
        out.push_back(fx::Const(std::vector<float>(16, 1.0f)));
        break;
      // 'L' is followed by its opening bracket: the scan starts on that bracket (depth becomes 1)
      // and stops on its match, and the contents between them are added once.
      case 'L': {
        std::size_t depth = 0, close = i + 1;
        for (; close < ops.size(); ++close) {
          if (ops[close] == '[' || ops[close] == '{') ++depth;
          if ((ops[close] == ']' || ops[close] == '}') && --depth == 0) break;
        }
        AddOperands(ops.substr(i + 2, close - i - 2), family, info, count, out);
        i = close;
        break;
      }
      // The scan starts on the '{' itself, so depth counts it and `close` lands on the matching
      // '}'.
      case '{': {
        std::size_t depth = 0, close = i;
        for (; close < ops.size(); ++close) {
          if (ops[close] == '[' || ops[close] == '{') ++depth;
          if ((ops[close] == ']' || ops[close] == '}') && --depth == 0) break;
        }
        for (DWORD k = 0; k < count; ++k) {
          // A fresh count for the nested call, so an 'n' or 'p' inside the group cannot change the
          // outer repeat count mid-loop.
          DWORD unused = 0;
          AddOperands(ops.substr(i + 1, close - i - 1), family, info, unused, out);
        }
        i = close;
        break;
      }
      // Any other letter is a child node: the family letters pick the child's family, and every
      // remaining letter means a child of the opcode's own family.
      default: {
        const EExprFamily nested = c == 'S'   ? EExprFamily::Scalar
                                   : c == 'V' ? EExprFamily::Vector
                                   : c == 'M' ? EExprFamily::Matrix
                                   : c == 'A' ? EExprFamily::Angle
                                   : c == 'R' ? EExprFamily::Reference
                                   : c == 'T' ? EExprFamily::Store
                                              : family;
        o.kind = fx::Operand::Kind::Node;
        o.node = MinimalNode(nested);
        out.push_back(o);
        break;
      }
    }
  }
}

// `count` starts at 0, so a '{' group reached before any 'n' or 'p' adds nothing.
std::vector<fx::Operand> MinimalOperands(EExprFamily family, const psys::SOpcodeInfo& info) {
  std::vector<fx::Operand> out;
  DWORD count = 0;
  AddOperands(info.operands, family, info, count, out);
  return out;
}

// For every family and opcode, a node with minimal operands must encode, pass the checker,
// evaluate with an empty environment, and show its opcode name in the dump.
TEST(EffectCompilerTest, EveryOpcodeEncodesPassesTheCheckerAndEvaluatesToItsEnd) {
  // Set up before any opcode is evaluated below, since the loop evaluates every opcode of every
  // family.
  InitNoiseTable1D();
  for (int f = 0; f < psys::kExprFamilyCount; ++f) {
    const EExprFamily family = static_cast<EExprFamily>(f);
    const psys::SOpcodeTable table = psys::OpcodeTable(family);
    for (DWORD op = 0; op < table.count; ++op) {
      const auto node =
          std::make_shared<const fx::ExprNode>(fx::ExprNode{family, op, MinimalOperands(family, table.ops[op])});
      const fx::EncodedCode code = fx::EncodeNode(node);
      ASSERT_TRUE(code.ok) << psys::kExprFamilyNames[f] << ' ' << op;
      const DWORD size = static_cast<DWORD>(code.code.size());
      DWORD end = 0;
      // The checker must accept the node at offset 0 and report its end at `nodeSize`, not at the
      // stream's size: constants placed behind the node lie past that end.
      EXPECT_TRUE(ValidateExpressionNode(code.code.data(), size, 0, family, 1, &end))
          << fx::DumpExpressionCode(code.code.data(), size, family);
      EXPECT_EQ(end, code.nodeSize) << psys::kExprFamilyNames[f] << ' ' << op;
      CExprCursor cursor(code.code.data(), size);
      D3DXVECTOR4 v;
      D3DXMATRIX m;
      float c, s;
      switch (family) {
        case EExprFamily::Scalar:
          EvalScalar(cursor, {});
          break;
        case EExprFamily::Vector:
          EvalVector(cursor, {}, &v);
          break;
        case EExprFamily::Matrix:
          EvalMatrix(cursor, {}, &m);
          break;
        case EExprFamily::Angle:
          EvalAngle(cursor, {}, &c, &s);
          break;
        case EExprFamily::Reference:
          EvalReference(cursor, {});
          break;
        case EExprFamily::Store:
          EvalStore(cursor, {});
          break;
      }
      // Evaluation must consume exactly the node's words, stopping at the same place the checker
      // and the encoder agree on.
      EXPECT_EQ(cursor.Position(), code.nodeSize) << psys::kExprFamilyNames[f] << ' ' << op;
      const std::string dump = fx::DumpExpressionCode(code.code.data(), size, family);
      EXPECT_NE(dump.find(table.ops[op].name), std::string::npos) << dump;
    }
  }
  // Clears the expression registers so values written here by store opcodes are not left behind.
  ClearExpressionRegisters();
}

// Exact word streams for a few nodes, showing which words count toward `nodeSize` and where
// constants are placed.
TEST(EffectCompilerTest, WordStreamsCarryLengthsAndSelfRelativeConstants) {
  const DWORD one = Bits(1.0f), two = Bits(2.0f), three = Bits(3.0f);
  struct Case {
    const char* what;
    fx::NodePtr node;
    std::vector<DWORD> words;
    DWORD nodeSize;
  };
  // Constant data sits behind the node and is reached through a self-relative byte offset. In
  // "constant vector" the word at byte 4 holds 4, giving 8, where the floats start and `nodeSize`
  // ends. In the sum, the first child's offset 12 sits at byte 8, giving 20, and the second
  // child's 20 sits at byte 16, giving 36, the start of the second constant.
  const Case cases[] = {
      {"constant", fx::Constant(1).node, {0, one}, 8},
      {"guard", fx::IfNonNegative(fx::Field(4), fx::Constant(2)).node, {27, 1, 4, 2, 0, two}, 24},
      {"selection",
       fx::Select(fx::Field(0), std::vector<fx::ScalarCase>{{1.0f, fx::Constant(2)}}, fx::Constant(3)).node,
       {28, 1, 0, 1, 6, one, 2, 0, two, 0, three},
       44},
      {"constant vector", fx::ConstVector(1, 2, 3, 0).node, {1, 4, one, two, three, 0}, 8},
      {"two constants behind the node",
       fx::Add(fx::ConstVector(1, 1, 1, 1), fx::ConstVector(2, 2, 2, 2)).node,
       {4, 1, 12, 1, 20, one, one, one, one, two, two, two, two},
       20},
      {"polynomial", fx::Poly(fx::Field(0), {1, 2}).node, {20, 2, 1, 0, one, two}, 24},
  };
  for (const Case& c : cases) {
    const fx::EncodedCode code = fx::EncodeNode(c.node);
    ASSERT_TRUE(code.ok) << c.what;
    EXPECT_EQ(WordsOf(code.code), c.words) << c.what;
    EXPECT_EQ(code.nodeSize, c.nodeSize) << c.what;
  }
  // The full expression record: four words ahead of the same two-word constant node.
  const Bytes record = fx::EncodeExpression(fx::Constant(1));
  EXPECT_EQ(WordsOf(record), (std::vector<DWORD>{0, 0, 0, 0, one}));
}

// Operand lists that do not match the opcode table's letters, and opcodes past the table, must be
// refused.
TEST(EffectCompilerTest, OperandListsThatDoNotFitTheirOpcodeAreRefused) {
  using fx::Make;
  const fx::Operand wrongFamily = fx::N(fx::Identity());
  const fx::NodePtr bad[] = {
      Make<EExprFamily::Scalar>(10, {fx::N(fx::Constant(1))}).node,                   // an operand missing
      Make<EExprFamily::Scalar>(7, {fx::N(fx::Constant(1)), fx::F(1)}).node,          // one too many
      Make<EExprFamily::Scalar>(7, {wrongFamily}).node,                               // a matrix for a scalar
      Make<EExprFamily::Scalar>(0, {fx::W(1)}).node,                                  // a word for a float
      Make<EExprFamily::Vector>(1, {fx::Const({1, 2, 3})}).node,                      // a short constant
      Make<EExprFamily::Scalar>(47, {}).node,                                         // no such opcode
      Make<EExprFamily::Scalar>(7, {fx::N(Make<EExprFamily::Scalar>(99, {}))}).node,  // nested bad opcode
  };
  // Both entry points must refuse: EncodeNode through `ok`, EncodeExpressionNode with empty bytes.
  // The last case shows that a bad child fails the whole tree.
  for (const auto& node : bad) {
    EXPECT_FALSE(fx::EncodeNode(node).ok);
    EXPECT_TRUE(fx::EncodeExpressionNode(node).empty());
  }
}

// Every kind of envelope, track, shape, region and texture sequence the builders make must pass
// the engine's checker. Where a length is reported, it must equal the record's full size.
TEST(EffectCompilerTest, EveryRecordKindPassesTheEngineChecks) {
  // Envelopes.
  for (DWORD kind = 0; kind < psys::env::kKindCount; ++kind) {
    fx::EnvelopeSpec e;
    e.kind = kind;
    e.t0 = 0;
    e.t1 = 1;
    e.t2 = 2;
    e.t3 = 3;
    const Bytes r = fx::EnvelopeRecord(e);
    DWORD length = 0;
    EXPECT_TRUE(ValidateEnvelope(r.data(), static_cast<DWORD>(r.size()), &length)) << kind;
    EXPECT_EQ(length, r.size());
  }
  // Tracks of every kind.
  fx::EnvelopeSpec ramp;
  // A ready-built track reused as the wrapped content of each wrapper-kind track.
  const Bytes inner = fx::ExpressionTrack(4, 16, fx::Field(0));
  for (DWORD kind = 0; kind < psys::track::kKindCount; ++kind) {
    Bytes t;
    // The kind's layout picks the builder; expression kinds also pick a constant of the family the
    // track evaluates.
    switch (psys::track::kKinds[kind].layout) {
      case psys::track::EKind::Envelope:
        t = fx::EnvelopeTrack(kind, 4, 0, 8, 12, 1.0f, ramp);
        break;
      case psys::track::EKind::Impulse:
      case psys::track::EKind::LoopedImpulse:
        t = fx::ImpulseTrack(kind, 4, 0, 8, 2.0f, {{1.0f, 1.0f}, {0.5f, 2.0f}});
        break;
      case psys::track::EKind::Expression:
        switch (psys::track::kKinds[kind].family) {
          case EExprFamily::Vector:
            t = fx::ExpressionTrack(kind, 32, fx::ConstVector(1, 2, 3, 4));
            break;
          case EExprFamily::Matrix:
            t = fx::ExpressionTrack(kind, 48, fx::ConstMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
            break;
          default:
            t = fx::ExpressionTrack(kind, 4, fx::Mul(fx::Field(0), 2.0f));
            break;
        }
        break;
      case psys::track::EKind::Wrapper:
        t = fx::WrapperTrack(kind, 4, inner);
        break;
      case psys::track::EKind::PoolAlpha:
        t = fx::PoolAlphaTrack(4);
        break;
    }
    ASSERT_FALSE(t.empty()) << kind;
    // Track records are padded to 16-byte multiples; shapes and regions are checked the same way
    // below.
    EXPECT_EQ(t.size() % 16, 0u) << kind;
    DWORD length = 0;
    EXPECT_TRUE(ValidateTrack(t.data(), static_cast<DWORD>(t.size()), 1, &length))
        << kind << '\n'
        << fx::DumpTrack(t.data(), static_cast<DWORD>(t.size()));
    EXPECT_EQ(length, t.size());
  }
  // Shapes of every kind, and regions around them.
  for (DWORD kind = 0; kind < psys::shape::kKindCount; ++kind) {
    const Bytes s = fx::ShapeRecord(kind, std::vector<float>(ShapeParameterCount(kind), 1.0f));
    DWORD length = 0;
    EXPECT_TRUE(ValidateEmitterShape(s.data(), static_cast<DWORD>(s.size()), &length)) << kind;
    EXPECT_EQ(length, s.size());
    EXPECT_EQ(s.size() % 16, 0u);
    // A shape holds at least 80 bytes plus 4 per float its kind stores.
    EXPECT_GE(s.size(), 80u + 4 * ShapeFloatCount(kind));
    for (DWORD regionKind = 0; regionKind < psys::region::kKindCount; ++regionKind) {
      // Each region kind wraps the same shape with an identity transform; `length` is reused from
      // the shape check and overwritten.
      const Bytes r = fx::ShapeRegionRecord(regionKind, 3, fx::kIdentity, s);
      EXPECT_TRUE(ValidateShapeRegion(r.data(), static_cast<DWORD>(r.size()), &length));
      EXPECT_EQ(length, r.size());
      EXPECT_EQ(r.size() % 16, 0u);
    }
  }
  // Sequences.
  for (DWORD kind = 0; kind < 3; ++kind) {
    const Bytes s = fx::TextureSequenceRecord(kind, 4.0f, {{0, 0, 1, 1}, {0, 0, 0.5f, 0.5f}});
    EXPECT_TRUE(ValidateTextureSequence(s.data(), static_cast<DWORD>(s.size()), nullptr)) << kind;
  }
  const Bytes grid = fx::GridSequenceRecord(3, 2, {{0, 0, 1, 1}, {0, 0.5f, 1, 1}});
  EXPECT_TRUE(ValidateTextureSequence(grid.data(), static_cast<DWORD>(grid.size()), nullptr));
}

// Keys given out of time order are written ordered by time, as pairs of floats starting at byte
// 32.
TEST(EffectCompilerTest, ImpulseKeysAreWrittenSorted) {
  const Bytes t = fx::ImpulseTrack(5, 4, 0, 8, 0, {{3, 30}, {1, 10}, {2, 20}});
  // After sorting, byte 32 holds time 1 and byte 40 holds time 2 with its value 20 at byte 44.
  EXPECT_FLOAT_EQ(LoadLeF32(t.data() + 32), 1.0f);
  EXPECT_FLOAT_EQ(LoadLeF32(t.data() + 40), 2.0f);
  EXPECT_FLOAT_EQ(LoadLeF32(t.data() + 44), 20.0f);
  // Between 1.5 and 3.0 the sum is 20, the value of the key at time 2 alone.
  EXPECT_FLOAT_EQ(ImpulseKeySum(t.data() + 32, 3, 1.5f, 3.0f), 20.0f);
}

// The dump prints one line per node, indented two spaces per nesting level: the field at level 1,
// the constant inside the negation at level 2.
TEST(EffectCompilerTest, DumpIndentsNestedNodes) {
  const fx::Scalar s = fx::Select(fx::Field(8), std::vector<fx::ScalarCase>{{1.0f, fx::Neg(fx::Constant(2))}},
                                  fx::Length(fx::ConstVector(1, 0, 0, 0)));
  const fx::EncodedCode code = fx::EncodeNode(s.node);
  const std::string dump =
      fx::DumpExpressionCode(code.code.data(), static_cast<DWORD>(code.code.size()), EExprFamily::Scalar);
  EXPECT_NE(dump.find("scalar 28 select"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n  scalar 1 field @8\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n    scalar 0 const 2\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("vector 1 const"), std::string::npos) << dump;
  // A damaged stream is shown up to the damage.
  Bytes damaged = code.code;
  // Byte 4 holds the first child's opcode (the field, as in the selection layout above); 60 turns
  // it into an unknown opcode.
  StoreU32(damaged.data() + 4, 60);
  const std::string bad =
      fx::DumpExpressionCode(damaged.data(), static_cast<DWORD>(damaged.size()), EExprFamily::Scalar);
  EXPECT_NE(bad.find("<bad opcode 60>"), std::string::npos) << bad;
}

}  // namespace

namespace {

// The writer places loose records and list members in one block, fills the header's counts and
// list tables, and resolves links into self-relative offsets.
TEST(ParticleBlockWriterTest, RecordsListsAndLinks) {
  namespace bk = psys::block;
  fx::ParticleBlockWriter writer;
  const Bytes shape = fx::ShapeRecord(1, {1, 2, 3});
  const Bytes track = fx::ExpressionTrack(4, 4, fx::Constant(2));
  const DWORD shapeAt = writer.AddRecord(shape);
  // AddRecord and AddToList both return the record's byte offset in the built block, which `Link`
  // and the checks below rely on.
  const DWORD first = writer.AddToList(bk::EList::Emitters, Bytes(100, 0));
  const DWORD second = writer.AddToList(bk::EList::Emitters, Bytes(20, 0));
  const DWORD pool = writer.AddToList(bk::EList::Pools, Bytes(16, 0));
  const DWORD trackAt = writer.AddRecord(track);
  // Link writes, at the given field of the first record, the signed distance to the second. Here
  // the shape was added earlier, so the distance is negative.
  writer.Link(first, 8, shapeAt);   // a record before: negative distance
  writer.Link(second, 4, trackAt);  // a record after
  writer.SetFade(1, 2.0f);
  const Bytes block = writer.Build();
  const std::string dump = fx::DumpParticleBlock(block.data(), static_cast<DWORD>(block.size()));
  SCOPED_TRACE(dump);

  // The header holds the block's length, a relocation word left at 0, per-list counts (emitters 2,
  // the second list 0, pools 1) and per-list table offsets.
  EXPECT_EQ(LoadLeU32(block.data() + bk::kLengthOffset), block.size());
  EXPECT_EQ(block.size() % 16, 0u);
  EXPECT_EQ(LoadLeU32(block.data() + bk::kRelocatedOffset), 0u);
  EXPECT_EQ(LoadLeU32(block.data() + bk::kCountsOffset), 2u);
  EXPECT_EQ(LoadLeU32(block.data() + bk::kCountsOffset + 4), 0u);
  EXPECT_EQ(LoadLeU32(block.data() + bk::kCountsOffset + 8), 1u);
  EXPECT_EQ(LoadLeU32(block.data() + bk::kTablesOffset + 4), 0u) << "an empty list has no table";
  const DWORD emitters = LoadLeU32(block.data() + bk::kTablesOffset);
  EXPECT_EQ(LoadLeU32(block.data() + emitters), first);
  EXPECT_EQ(LoadLeU32(block.data() + emitters + 4), second);
  EXPECT_EQ(LoadLeU32(block.data() + LoadLeU32(block.data() + bk::kTablesOffset + 8)), pool);
  EXPECT_EQ(block[bk::kFadeModeOffset], 1);
  EXPECT_FLOAT_EQ(LoadLeF32(block.data() + bk::kFadeTimeOffset), 2.0f);
  // Every record starts on a 16-byte boundary.
  for (DWORD at : {shapeAt, first, second, pool, trackAt}) EXPECT_EQ(at % 16, 0u);
  // Links resolve to the records, which pass the engine's checks in place.
  const DWORD toShape = first + static_cast<std::int32_t>(LoadLeU32(block.data() + first + 8));
  const DWORD toTrack = second + LoadLeU32(block.data() + second + 4);
  EXPECT_EQ(toShape, shapeAt);
  EXPECT_EQ(toTrack, trackAt);
  // Each record must pass its own check at the place the link leads to, using the rest of the
  // block as its bounds.
  EXPECT_TRUE(ValidateEmitterShape(block.data() + toShape, static_cast<DWORD>(block.size()) - toShape, nullptr));
  EXPECT_TRUE(ValidateTrack(block.data() + toTrack, static_cast<DWORD>(block.size()) - toTrack, 1, nullptr));
  EXPECT_NE(dump.find("emitters 2"), std::string::npos);
  EXPECT_NE(dump.find("    @" + std::to_string(first) + " length"), std::string::npos);
  // A damaged table is shown, not followed.
  Bytes damaged = block;
  // A table offset past the end; the dump must print the marker instead of reading through it.
  StoreU32(damaged.data() + bk::kTablesOffset, 0xFFFFFFF0);
  EXPECT_NE(fx::DumpParticleBlock(damaged.data(), static_cast<DWORD>(damaged.size())).find("<table past the block>"),
            std::string::npos);
}

}  // namespace

namespace {

// Every operator, orientation, torque, field, weight and falloff builder
// writes a record the engine's checks accept where it is placed.
TEST(ParticleBlockWriterTest, EveryMotionRecordKindPassesTheEngineChecks) {
  using fx::OpRecord;
  // Builds every field, weight, falloff, force, torque, orientation and updater kind into one
  // block and checks each listed field and each pool.
  fx::ParticleBlockWriter w;
  const std::array<float, 4> c = {0, 0, 0, 1}, a = {0, 1, 0, 0};
  std::vector<DWORD> fields = {
      fx::AddForceField(w, fx::ConstantField(1, 0, 0)),
      fx::AddForceField(w, fx::PointField(c, 1, 1)),
      fx::AddForceField(w, fx::AxisField(3, c, a, 1, 1)),
      fx::AddForceField(w, fx::AxisField(4, c, a, 1, 1)),
      fx::AddForceField(w, fx::LineDipoleField(c, a, {1, 0, 0, 0}, 1, 1)),
      fx::AddForceField(w, fx::AxisField(6, c, a, 1, 1)),
      fx::AddForceField(w, fx::NoiseField(7, 1, 1, 1, 2, 5)),
      fx::AddForceField(w, fx::NoiseField(8, 1, 1, 1, 2)),
      fx::AddForceField(w, fx::SwirlField(c, a, 1, 1, 1, 1)),
  };
  // Added with `false`, this field stays off the field list and is reachable only through the
  // composite. That is why the listed count must equal `fields.size()`, which leaves it out.
  const DWORD sub = fx::AddForceField(w, fx::ConstantField(0, 1, 0), false);
  fields.push_back(fx::AddForceField(w, fx::CompositeField({sub})));
  // A weighted field of every weight kind and falloff kind.
  for (DWORD kind = 0; kind < psys::weight::kKindCount; ++kind) {
    fx::FieldSpec f = fx::PointField(c, 1, 1);
    f.weighted = true;
    f.weight.kind = kind;
    f.weight.falloff.kind = kind % psys::falloff::kKindCount;
    if (f.weight.falloff.kind == psys::falloff::kExpressionKind)
      f.weight.falloff.expression = fx::EncodeExpression(fx::Field(0));
    // Weight kinds up to 3 get two child weights, kind 4 names an owner field at 32, kind 5 is
    // transformed; the falloff kind cycles through its range.
    if (kind <= 3) f.weight.children = {fx::WeightSpec{}, fx::WeightSpec{}};
    if (kind == 4) f.weight.ownerField = 32;
    if (kind == 5) f.weight.transformed = true;
    fields.push_back(fx::AddForceField(w, f));
  }
  // The composite field, the tenth entry after the nine base fields.
  const DWORD composite = fields[9];
  // A vector source of each kind. Kinds 0–3 and 7–9 name one field (7 and 8 the composite), 4–6
  // and 10–12 a list of three fields, and 13–16 a provider. Any higher kind is a provider wrapping
  // a field source.
  const auto source = [&](DWORD kind) -> OpRecord {
    if (kind <= 3 || (kind >= 7 && kind <= 9))
      return fx::FieldSource(kind, kind == 7 || kind == 8 ? composite : fields[1]);
    if (kind <= 12) return fx::FieldListSource(kind, 1, kind >= 10 ? 2 : 0, {fields[0], composite, fields[2]});
    if (kind <= 16) return fx::ProviderSource(kind, kind % 4);
    return fx::ProviderSource(kind, 0, fx::FieldSource(0, fields[3]));
  };
  std::vector<OpRecord> terms = {fx::Gravity(0, -9.8f, 0),
                                 fx::ConstantForce(1, 0, 0, 0),
                                 fx::PlainDrag(),
                                 fx::TurbulenceForce(1, 2, 3),
                                 fx::ImplicitDrag(),
                                 fx::QuadraticDrag(0.5f),
                                 fx::QuadraticDragToward(0.5f, source(13)),
                                 fx::AxisDrag(1, 2, 3),
                                 fx::ExpressionForce(fx::ConstVector(0, 1, 0, 0)),
                                 fx::AxisDragToward(1, 2, 3, source(14))};
  for (DWORD kind : {3u, 4u, 5u, 6u, 7u, 8u, 11u}) terms.push_back(fx::SourceForce(kind, source(kind)));
  // Every source kind is also tried behind one force kind, 8.
  for (DWORD kind = 0; kind < psys::op::kSourceKindCount; ++kind) terms.push_back(fx::SourceForce(8, source(kind)));
  std::vector<OpRecord> torques = {fx::ConstantTorque(0, {1, 0, 0, 0}),
                                   fx::ConstantTorque(1, {1, 0, 0, 0}),
                                   fx::ConstantTorque(2, {1, 1, 1, 0}),
                                   fx::TurbulenceTorque(1, 2, 3),
                                   fx::ExpressionTorque(fx::ConstVector(0, 0, 1, 0)),
                                   fx::LeverTorque({1, 0, 0}, {fx::Gravity(0, -1, 0)}),
                                   fx::ScaledTorque(32, fx::ConstantTorque(0, {1, 0, 0, 0}))};
  for (DWORD kind : {3u, 4u, 5u, 6u, 11u}) torques.push_back(fx::SourceTorque(kind, {1, 0, 0, 0}, source(13)));
  std::vector<OpRecord> orientations = {fx::NestedOrientation(0, {}),
                                        fx::SpinOrientation(1, torques),
                                        fx::SpinOrientation(13, torques),
                                        fx::TurnBySource(2, -1, source(0)),
                                        fx::TurnBySource(14, 32, source(1)),
                                        fx::AxisToward(3, a, source(2)),
                                        fx::AxisToward(15, a, source(3)),
                                        fx::TurnByExpression(fx::ConstVector(0, 1, 0, 0)),
                                        fx::OrientationFromExpression(fx::Identity()),
                                        fx::AlignRows(6, 2, 1, 0),
                                        fx::AlignRows(7, 0, 1, 2)};
  for (DWORD kind = 8; kind <= 12; ++kind)
    orientations.push_back(fx::NestedOrientation(kind, fx::AlignRows(6, 2, 1, 0)));
  std::vector<OpRecord> updaters = {fx::Integrate(terms), fx::MoveBySource(source(19)),
                                    fx::MoveByExpression(2, fx::ConstVector(0, 0, 0, 1)),
                                    fx::MoveByExpression(4, fx::ConstVector(0, 1, 0, 0)), fx::StillUpdater()};
  for (DWORD kind : {5u, 6u, 7u, 8u, 10u}) updaters.push_back(fx::WithWorldPosition(kind, fx::StillUpdater()));
  for (const OpRecord& o : orientations) updaters.push_back(fx::WithOrientation(o, fx::StillUpdater()));
  // Each updater goes into a pool of its own, so a refused record points to one updater index.
  std::vector<DWORD> pools;
  for (const OpRecord& u : updaters) {
    fx::PoolSpec spec;
    spec.motion = std::make_shared<const OpRecord>(u);
    pools.push_back(fx::AddPool(w, spec));
  }
  const Bytes block = w.Build();
  const auto size = static_cast<DWORD>(block.size());
  const std::vector<DWORD> listed = [&] {
    std::vector<DWORD> out;
    // The fourth list (table and count at +12) holds the fields AddForceField listed.
    const DWORD table = LoadLeU32(block.data() + psys::block::kTablesOffset + 12);
    for (DWORD i = 0; i < LoadLeU32(block.data() + psys::block::kCountsOffset + 12); ++i)
      out.push_back(LoadLeU32(block.data() + table + 4 * i));
    return out;
  }();
  EXPECT_EQ(listed.size(), fields.size());
  // Each field and pool is checked against the listed field offsets, which the checks take as the
  // allowed link targets.
  for (DWORD at : listed) EXPECT_TRUE(ValidateForceField(SMotionCheck{block.data(), size, &listed}, at, 1)) << at;
  for (std::size_t i = 0; i < pools.size(); ++i)
    EXPECT_TRUE(ValidateParticlePool(block.data(), size, pools[i], &listed)) << "updater " << i;
}

}  // namespace
