// One table of malformed particle records of every kind (expression streams,
// envelopes, tracks, shapes, regions, sequences), each with the good record
// it was made from: every malformed one is refused, never a crash or hang.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleEnvelope.h"
#include "effect/ParticleExpression.h"
#include "effect/ParticleTrack.h"
#include "effect/ShapeRegion.h"
#include "effect/TextureSequence.h"
#include "tools/datagen/EffectCompiler.h"

namespace particle_record_check_tests {

namespace fx = datagen::fx;
using datagen::AppendU32;
using datagen::Bytes;
using psys::EExprFamily;

namespace {

enum class ERecord { Scalar, Vector, Matrix, Envelope, Track, Shape, Region, Sequence };

// One row of the table: the record bytes, which validator reads them, and whether that validator
// must accept them; the defaulted fields let a row shorten the read or start deeper without
// building new bytes.
struct Case {
  // Label streamed into the failure message, so a failing row names itself.
  const char* what;
  ERecord record;
  Bytes bytes;
  // Expected result of Check, not a property of the bytes alone; the same bytes can be good at one
  // depth or size and refused at another.
  bool good;
  DWORD available = 0;  // 0: the bytes' own size
  DWORD depth = 1;      // where the expression or track sits
};

// Routes a row to the validator for its record kind and returns that validator's verdict; every
// call passes nullptr for the last argument.
bool Check(const Case& c) {
  // A nonzero available lets a row offer fewer bytes than the vector holds, e.g. "track bytes cut"
  // gives the validator 20 bytes of the whole envelope track.
  const DWORD size = c.available ? c.available : static_cast<DWORD>(c.bytes.size());
  // An empty vector becomes a null pointer, so the "empty" row checks that a null pointer with
  // size 0 is refused.
  const BYTE* data = c.bytes.empty() ? nullptr : c.bytes.data();
  switch (c.record) {
    case ERecord::Scalar:
      // Only the expression and track validators take the row's depth; the other record kinds
      // ignore it.
      return ValidateExpressionNode(data, size, 0, EExprFamily::Scalar, c.depth, nullptr);
    case ERecord::Vector:
      return ValidateExpressionNode(data, size, 0, EExprFamily::Vector, c.depth, nullptr);
    case ERecord::Matrix:
      return ValidateExpressionNode(data, size, 0, EExprFamily::Matrix, c.depth, nullptr);
    case ERecord::Envelope:
      return ValidateEnvelope(data, size, nullptr);
    case ERecord::Track:
      return ValidateTrack(data, size, c.depth, nullptr);
    case ERecord::Shape:
      return ValidateEmitterShape(data, size, nullptr);
    case ERecord::Region:
      return ValidateShapeRegion(data, size, nullptr);
    case ERecord::Sequence:
      return ValidateTextureSequence(data, size, nullptr);
  }
  // Reached only if record holds a value outside the enumerators; such a row counts as refused.
  return false;
}

// Builds a byte stream from 32-bit words through AppendU32, so rows can be written as opcode and
// operand words.
Bytes Words(std::initializer_list<DWORD> words) {
  Bytes out;
  for (DWORD w : words) AppendU32(out, w);
  return out;
}
// Copies the float's bit pattern into a word, so float operands can sit in a Words list; memcpy
// avoids reading the float through a DWORD pointer.
DWORD Bits(float f) {
  DWORD b;
  std::memcpy(&b, &f, 4);
  return b;
}
// Takes the record by value and overwrites four bytes at offset, so the good record the row came
// from stays unchanged; offset plus 4 must lie inside the bytes, since nothing here checks it.
Bytes With(Bytes b, DWORD offset, DWORD value) {
  StoreU32(b.data() + offset, value);
  return b;
}
// Float twin of With, used to plant rates, periods and key times such as 0, -1 or NaN.
Bytes WithF(Bytes b, DWORD offset, float value) {
  StoreF32(b.data() + offset, value);
  return b;
}
// depth - 1 negations around a constant.
Bytes Negations(int depth) {
  Bytes out;
  // Runs depth - 1 times, so Negations(3) gives the words 7, 7, 0, Bits(1.0f); a depth of 1 or
  // less gives just the constant.
  for (int i = 1; i < depth; ++i) AppendU32(out, 7);
  AppendU32(out, 0);
  AppendU32(out, Bits(1.0f));
  return out;
}
// A track nested n deep around an expression track.
Bytes NestedTracks(int n) {
  // The innermost record is an expression track holding a constant; each pass of the loop wraps
  // the previous bytes once more.
  Bytes b = fx::ExpressionTrack(4, 16, fx::Constant(1));
  // NestedTracks(2) is one wrapper around the expression track, which "wrapper nesting a bad kind"
  // then patches at offset 20.
  for (int i = 1; i < n; ++i) b = fx::WrapperTrack(7, 4, b);
  return b;
}
// Envelope spec with all four t fields set; rows pass different kinds to it, and the same bytes
// are refused when the read is cut to 40 bytes.
fx::EnvelopeSpec FourPoint(DWORD kind) {
  fx::EnvelopeSpec e;
  e.kind = kind;
  e.t0 = 1;
  e.t1 = 1;
  e.t2 = 3;
  e.t3 = 5;
  return e;
}
std::vector<fx::FrameEntry> Frames(int n) {
  // n identical frame entries; the sequence rows build records from these and then change the
  // frame, column or row counts so they no longer fit the table.
  return std::vector<fx::FrameEntry>(static_cast<std::size_t>(n), fx::FrameEntry{0, 0, 1, 1});
}

TEST(ParticleRecordChecks, MalformedRecordsAreRefused) {
  // Bit pattern of 1.0f, used as the operand word of constants throughout the expression rows.
  const DWORD one = Bits(1.0f);
  // Only kind and t1 are set; t1 = 0 makes the "rate 0" rows, both as a bare envelope and inside a
  // track.
  fx::EnvelopeSpec rate0;
  rate0.kind = 1;
  rate0.t1 = 0;
  // A default spec; its bytes are refused when the read is cut to 28.
  fx::EnvelopeSpec ramp;
  const Bytes envelopeTrack = fx::EnvelopeTrack(0, 4, 0, 8, 12, 0, ramp);
  const Bytes periodic = fx::EnvelopeTrack(9, 4, 0, 8, 12, 1.0f, ramp);
  const Bytes keys = fx::ImpulseTrack(5, 4, 0, 8, 0, {{0.1f, 1}, {0.2f, 2}});
  const Bytes looped = fx::ImpulseTrack(15, 4, 0, 8, 1.0f, {{0.1f, 1}});
  const Bytes expression = fx::ExpressionTrack(4, 4, fx::Constant(1));
  // An expression track whose local holds nine values, matching the "local record of 9" stream row
  // that is refused while eight are accepted.
  const Bytes localOf9 =
      fx::ExpressionTrack(4, 4, fx::Local(std::vector<fx::Scalar>(9, fx::Constant(1)), fx::Constant(1)));
  const Bytes ball = fx::ShapeRecord(0, {0, 1, 0, 1, 0, 1});
  // A region that wraps a kind-5 shape record, so the region rows can damage either the region
  // header or the nested shape.
  const Bytes region = fx::ShapeRegionRecord(1, 0, fx::kIdentity, fx::ShapeRecord(5, {1, 1}));
  const Bytes sequence = fx::TextureSequenceRecord(1, 10, Frames(4));
  const Bytes grid = fx::GridSequenceRecord(4, 2, Frames(2));
  // Offset where the region's nested shape begins: shapeAt + 4 reaches the shape's kind, and
  // offering exactly shapeAt bytes cuts the region just before its shape.
  const DWORD shapeAt = psys::region::kShapeOffset;

  // Each good record is followed by variants made from it with With or WithF, or by cutting the
  // read; the optional trailing numbers are available and depth, e.g. "depth 31 under a node"
  // starts at depth 2 and passes while depth 3 is refused.
  const Case cases[] = {
      // Expression streams.
      {"a constant", ERecord::Scalar, Words({0, one}), true},
      {"empty", ERecord::Scalar, {}, false},
      {"truncated operand", ERecord::Scalar, Words({0}), false},
      {"a partial word", ERecord::Scalar, {0, 0, 0, 0, 1, 0}, false},
      {"truncated nested node", ERecord::Scalar, Words({10, 0, one, 0}), false},
      {"scalar opcode 47", ERecord::Scalar, Words({47}), false},
      {"vector opcode 39", ERecord::Vector, Words({39}), false},
      {"matrix opcode 19", ERecord::Matrix, Words({19}), false},
      {"store opcode 6", ERecord::Scalar, Words({44, 6, 0, one}), false},
      {"angle opcode 4", ERecord::Vector, Words({17, 24, 24, 4}), false},
      {"reference opcode 3", ERecord::Vector, Words({38, 3, 0}), false},
      {"guard length right", ERecord::Scalar, Words({27, 0, one, 2, 0, one}), true},
      {"guard length too long", ERecord::Scalar, Words({27, 0, one, 3, 0, one}), false},
      {"guard length too short", ERecord::Scalar, Words({27, 0, one, 1, 0, one}), false},
      {"selection right", ERecord::Scalar, Words({28, 0, one, 1, 6, one, 2, 0, one, 0, one}), true},
      {"selection length overlong", ERecord::Scalar, Words({28, 0, one, 1, 7, one, 2, 0, one, 0, one}), false},
      {"case length short", ERecord::Scalar, Words({28, 0, one, 1, 7, one, 1, 0, one, 0, one}), false},
      {"selection count past the end", ERecord::Scalar, Words({28, 0, one, 0x40000000, 6, one, 2, 0, one}), false},
      {"sum count past the end", ERecord::Scalar, Words({16, 0xFFFFFFFF, 0, one}), false},
      {"local record of 8", ERecord::Scalar, Words({6, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
      {"local record of 9", ERecord::Scalar, Words({6, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       false},
      {"octave count 1 for the sines", ERecord::Scalar, Words({46, 0, one, one, 1, one, one}), true},
      {"octave count 0 for the sines", ERecord::Scalar, Words({46, 0, one, one, 0, one, one}), false},
      {"octave count 33", ERecord::Scalar, Words({3, 0, one, one, 33}), false},
      {"linear curve without keys", ERecord::Scalar, Words({30, 0, one, 0}), false},
      {"cubic curve without segments", ERecord::Scalar, Words({31, 0, one, 0, one, one}), false},
      {"constant vector inside", ERecord::Vector, Words({1, 4, 0, 0, 0, 0}), true},
      {"constant vector past the end", ERecord::Vector, Words({1, 8, 0, 0, 0, 0}), false},
      {"constant vector before the code", ERecord::Vector, Words({1, static_cast<DWORD>(-8), 0, 0, 0, 0}), false},
      {"constant vector unaligned", ERecord::Vector, Words({1, 5, 0, 0, 0, 0, 0}), false},
      {"constant matrix short", ERecord::Matrix, Words({1, 4, 0, 0, 0, 0}), false},
      {"depth 32", ERecord::Scalar, Negations(32), true},
      {"depth 33", ERecord::Scalar, Negations(33), false},
      {"depth 31 under a node", ERecord::Scalar, Negations(31), true, 0, 2},
      {"depth 31 two nodes down", ERecord::Scalar, Negations(31), false, 0, 3},
      // Envelopes.
      {"envelope", ERecord::Envelope, fx::EnvelopeRecord(FourPoint(4)), true},
      {"envelope kind 12", ERecord::Envelope, With(fx::EnvelopeRecord(FourPoint(3)), 4, 12), false},
      {"attack rate 0", ERecord::Envelope, WithF(fx::EnvelopeRecord(FourPoint(6)), 20, 0), false},
      {"release rate below 0", ERecord::Envelope, WithF(fx::EnvelopeRecord(FourPoint(4)), 28, -1), false},
      {"rate 0", ERecord::Envelope, fx::EnvelopeRecord(rate0), false},
      {"short four-point", ERecord::Envelope, fx::EnvelopeRecord(FourPoint(3)), false, 40},
      {"short two-point", ERecord::Envelope, fx::EnvelopeRecord(ramp), false, 28},
      // Tracks.
      {"envelope track", ERecord::Track, envelopeTrack, true},
      {"track kind 28", ERecord::Track, With(envelopeTrack, 4, 28), false},
      {"track length below 16", ERecord::Track, With(envelopeTrack, 0, 12), false},
      {"track length past the bytes", ERecord::Track, With(envelopeTrack, 0, 80), false},
      {"track bytes cut", ERecord::Track, envelopeTrack, false, 20},
      {"envelope cut by the track length", ERecord::Track, With(envelopeTrack, 0, 48), false},
      {"track's envelope kind 12", ERecord::Track, With(envelopeTrack, 36, 12), false},
      {"track's E rate 0", ERecord::Track, fx::EnvelopeTrack(0, 4, 0, 8, 12, 0, rate0), false},
      {"periodic track", ERecord::Track, periodic, true},
      {"period 0", ERecord::Track, WithF(periodic, 28, 0.0f), false},
      {"period NaN", ERecord::Track, WithF(periodic, 28, std::nanf("")), false},
      {"impulse keys", ERecord::Track, keys, true},
      {"key count past the record", ERecord::Track, With(keys, 28, 3), false},
      {"huge key count", ERecord::Track, With(keys, 28, 0x20000000), false},
      {"keys out of order", ERecord::Track, WithF(keys, 32, 0.5f), false},
      {"looped keys", ERecord::Track, looped, true},
      {"looped period 0", ERecord::Track, WithF(looped, 24, 0.0f), false},
      {"expression track", ERecord::Track, expression, true},
      {"expression opcode 47", ERecord::Track, With(expression, 28, 47), false},
      {"expression cut", ERecord::Track, With(expression, 0, 28), false, 28},
      {"scalar 6 with nine values", ERecord::Track, localOf9, false},
      {"tracks nested 32 deep", ERecord::Track, NestedTracks(32), true},
      {"tracks nested 33 deep", ERecord::Track, NestedTracks(33), false},
      {"tracks nested 32 deep under another", ERecord::Track, NestedTracks(32), false, 0, 2},
      {"wrapper without nested track", ERecord::Track, With(fx::WrapperTrack(7, 0, {}), 0, 16), false, 16},
      {"wrapper nesting a bad kind", ERecord::Track, With(NestedTracks(2), 20, 40), false},
      // Shapes.
      {"shape", ERecord::Shape, ball, true},
      {"shape kind 11", ERecord::Shape, With(ball, 4, 11), false},
      {"shape kind 0xFFFFFFFF", ERecord::Shape, With(ball, 4, 0xFFFFFFFF), false},
      {"shape length below the kind's size", ERecord::Shape, With(ball, 0, 80 + 40), false},
      {"shape length past the bytes", ERecord::Shape, With(ball, 0, 256), false},
      {"shape shorter than its header", ERecord::Shape, ball, false, 60},
      // Regions.
      {"region", ERecord::Region, region, true},
      {"region kind 4", ERecord::Region, With(region, 4, 4), false},
      {"region's shape kind 11", ERecord::Region, With(region, shapeAt + 4, 11), false},
      {"region's shape cut", ERecord::Region, region, false, static_cast<DWORD>(region.size() - 16)},
      {"region without shape", ERecord::Region, region, false, shapeAt},
      {"region header only", ERecord::Region, region, false, 16},
      // Texture-frame sequences.
      {"sequence", ERecord::Sequence, sequence, true},
      {"grid", ERecord::Sequence, grid, true},
      {"sequence kind 4", ERecord::Sequence, With(sequence, 0, 4), false},
      {"frame count 0", ERecord::Sequence, With(sequence, 12, 0), false},
      {"frame count past the table", ERecord::Sequence, With(sequence, 12, 5), false},
      {"huge frame count", ERecord::Sequence, With(sequence, 12, 0xFFFFFFFF), false},
      {"rate NaN", ERecord::Sequence, With(sequence, 8, 0x7FC00000), false},
      {"columns 0", ERecord::Sequence, With(grid, 8, 0), false},
      {"rows 0", ERecord::Sequence, With(grid, 12, 0), false},
      {"columns x rows past 32 bits", ERecord::Sequence, With(With(grid, 8, 0x10000), 12, 0x10000), false},
      {"rows past the table", ERecord::Sequence, With(grid, 12, 3), false},
      {"sequence header cut", ERecord::Sequence, sequence, false, 12},
  };
  // Every row is checked even after a failure, and its label is printed with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(Check(c), c.good) << c.what;

  // Null records, and reads of records that are not whole.
  EXPECT_FALSE(ValidateExpression(nullptr, 0, EExprFamily::Scalar, 1));
  // Twelve zero bytes, offered whole to ValidateExpression, which must still refuse them.
  const Bytes headerOnly(12, 0);
  EXPECT_FALSE(ValidateExpression(headerOnly.data(), 12, EExprFamily::Scalar, 1));
  EXPECT_FALSE(ValidateTrack(nullptr, 0, 1, nullptr));
  // Output point for SampleShapeRecord; the tests only check the return value, not what is written
  // here.
  D3DXVECTOR4 p;
  EXPECT_FALSE(SampleShapeRecord(nullptr, 0, &p));
  // The good ball record is refused when only 100 bytes are offered.
  EXPECT_FALSE(SampleShapeRecord(ball.data(), 100, &p));
  // The patched copy from With is a temporary that lives until the end of this full expression, so
  // its data pointer stays valid for the call.
  EXPECT_FALSE(SampleShapeRecord(With(ball, 4, 11).data(), static_cast<DWORD>(ball.size()), &p));
}

}  // namespace

}  // namespace particle_record_check_tests
