/*
 * Hand-assembled token streams exercise DecodeShader and ShaderTokenCount. Three well-formed
 * streams check the fields of the decoded Instruction records: parameter kinds and modifiers,
 * version 1 pixel encoding, and comment skipping. A table of malformed streams must each fail with
 * a non-empty message. Every case decodes into its own fresh ShaderProgram.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/shader/ShaderProgram.h"

namespace {

using namespace shader;

TEST(ShaderDecoder, DecodesParametersOfEachKind) {
  // vs_2_0: dcl_texcoord2 v9; mad r2.x, -r0.w, c[a0.y+5].z, r1_abs; def; end.
  std::vector<uint32_t> t = {0xFFFE0200, 0x0200001F, 0x80020005, 0x900F0009, 0x05000004, 0x80010002,
                             0x81FF0000, 0xA0AA2005, 0xB0550000, 0x8BE40001, 0x05000051, 0xA00F0007,
                             0x3F800000, 0,          0,          0xBF800000, 0x0000FFFF};
  ShaderProgram p;
  std::string error;
  // The streamed error text is shown only if decoding fails.
  ASSERT_TRUE(DecodeShader(t.data(), t.size(), &p, &error)) << error;
  EXPECT_FALSE(p.pixel);
  EXPECT_EQ(p.major, 2u);
  EXPECT_EQ(p.tokenCount, t.size());
  // dcl, mad and def are the three instructions. The version and end tokens produce no
  // Instruction.
  ASSERT_EQ(p.instructions.size(), 3u);
  const Instruction& dcl = p.instructions[0];
  EXPECT_EQ(dcl.opcode, OP_DCL);
  EXPECT_EQ(dcl.usage, USAGE_TEXCOORD);
  EXPECT_EQ(dcl.usageIndex, 2);
  EXPECT_EQ(dcl.dst.type, REG_INPUT);
  EXPECT_EQ(dcl.dst.index, 9u);
  const Instruction& mad = p.instructions[1];
  EXPECT_EQ(mad.opcode, OP_MAD);
  EXPECT_EQ(mad.dst.mask, 1);
  EXPECT_EQ(mad.src[0].modifier, SRCMOD_NEG);
  // Source token 0x81FF0000 has swizzle byte 0xFF, so every component selects 3 (w). Its modifier
  // field of 1 is negation.
  EXPECT_EQ(mad.src[0].swizzle[0], 3);
  EXPECT_TRUE(mad.src[1].relative);
  EXPECT_EQ(mad.src[1].index, 5u);
  // Token 0xA0AA2005 is c5 with the relative bit set. The following token 0xB0550000 is register
  // type 3 (a0) with swizzle 0x55, so each component, and thus relComponent, is 1 (y).
  EXPECT_EQ(mad.src[1].relType, REG_ADDR);
  EXPECT_EQ(mad.src[1].relComponent, 1);
  EXPECT_EQ(mad.src[1].swizzle[3], 2);
  EXPECT_EQ(mad.src[2].modifier, SRCMOD_ABS);
  const Instruction& def = p.instructions[2];
  float f;
  // The fourth literal, 0xBF800000, is -1.0 as an IEEE single-precision float. It is copied
  // bytewise to read it as a float.
  std::memcpy(&f, &def.literal[3], 4);
  EXPECT_EQ(f, -1.0f);
  EXPECT_EQ(def.dst.index, 7u);
}

// In pixel 1.x the length field is not used, so the parameter counts come from the opcodes: tex t0
// has only a destination. The mul's destination 0x8F0F0000 has shift field 0xF, a 4-bit signed -1.
// 0x40000001 sets the co-issue bit on a mov whose source 0xB4E40000 carries modifier 4, _bx2.
TEST(ShaderDecoder, Ps1xUsesOpcodeCountsAndResultShift) {
  std::vector<uint32_t> t = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000005, 0x8F0F0000, 0xB0E40000,
                             0x90E40000, 0x40000001, 0x80080000, 0xB4E40000, 0x0000FFFF};
  ShaderProgram p;
  std::string error;
  ASSERT_TRUE(DecodeShader(t.data(), t.size(), &p, &error)) << error;
  ASSERT_EQ(p.instructions.size(), 3u);
  EXPECT_EQ(p.instructions[0].opcode, OP_TEX);
  EXPECT_EQ(p.instructions[0].srcCount, 0);
  EXPECT_EQ(p.instructions[1].dst.shift, -1);
  EXPECT_TRUE(p.instructions[2].coissue);
  EXPECT_EQ(p.instructions[2].src[0].modifier, SRCMOD_SIGN);
}

// Comment token 0x0002FFFE covers the next two tokens, one of which equals the end token value.
// The decoder must skip it and find the real end at the last token, so ShaderTokenCount counts all
// 8.
TEST(ShaderDecoder, CommentsAreSkipped) {
  std::vector<uint32_t> t = {0xFFFE0101, 0x0002FFFE, 0x12345678, 0x0000FFFF,
                             0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};
  ShaderProgram p;
  std::string error;
  ASSERT_TRUE(DecodeShader(t.data(), t.size(), &p, &error)) << error;
  EXPECT_EQ(p.instructions.size(), 1u);
  EXPECT_EQ(ShaderTokenCount(t.data(), t.size()), t.size());
}

struct BadCase {
  const char* name;
  std::vector<uint32_t> tokens;
};

TEST(ShaderDecoder, MalformedStreamsFailCleanly) {
  const BadCase cases[] = {
      {"empty", {}},
      {"bad version", {0x12340101, 0x0000FFFF}},
      {"unknown version", {0xFFFE0400, 0x0000FFFF}},
      {"no end token", {0xFFFE0101, 0x00000001, 0x800F0000, 0x90E40000}},
      {"truncated instruction", {0xFFFE0101, 0x00000004, 0x800F0000}},
      {"comment past the end", {0xFFFE0101, 0x7FFFFFFE, 0x0000FFFF}},
      {"unknown opcode", {0xFFFE0101, 0x00000077, 0x0000FFFF}},
      {"parameter where instruction belongs", {0xFFFE0101, 0x800F0000, 0x0000FFFF}},
      {"instruction where parameter belongs", {0xFFFE0101, 0x00000001, 0x000F0000, 0x90E40000, 0x0000FFFF}},
      {"length too short", {0xFFFF0200, 0x01000002, 0x800F0000, 0x80E40000, 0x80E40000, 0x0000FFFF}},
      {"length too long", {0xFFFF0200, 0x04000001, 0x800F0000, 0x80E40000, 0x80E40000, 0x0000FFFF}},
      {"length past the end", {0xFFFF0200, 0x0F000001, 0x800F0000}},
      {"relative token missing", {0xFFFE0200, 0x02000001, 0x800F0000, 0xA0E42003}},
  };
  for (const BadCase& c : cases) {
    ShaderProgram p;
    std::string error;
    // An empty vector passes nullptr explicitly, so the empty case tests a null stream with length
    // 0.
    EXPECT_FALSE(DecodeShader(c.tokens.empty() ? nullptr : c.tokens.data(), c.tokens.size(), &p, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  std::vector<uint32_t> noEnd = {0xFFFE0101, 0x00000001};
  // Without an end token, the count is 0 rather than the length read so far.
  EXPECT_EQ(ShaderTokenCount(noEnd.data(), noEnd.size()), 0u);
}

}  // namespace
