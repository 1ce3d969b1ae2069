/*
 * Checks the shader assembler through the Assemble helper, covering token streams for vertex and
 * pixel shader syntax, version tokens, errors reported by line, the skip-validation flag,
 * preprocessor macros and conditionals, the D3DXAssembleShader buffer contract, and limits on
 * pathological preprocessor input. Most tests compare the returned tokens or error text with
 * literals worked out by hand. One test also decodes and validates the output with the shader
 * library, to see how the loop-relative address token is read back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3dx9/tests/ShaderTestUtil.h"

namespace {

// One table row: the name shown by SCOPED_TRACE on failure, the assembly text, and the tokens
// expected between the version token and the end token.
struct TokenCase {
  const char* name;
  const char* source;
  std::vector<uint32_t> expected;  // without the version and end tokens
};

// Each expectation was worked out by hand from the documented token layout:
// parameter tokens have bit 31 set, register type bits 0-2 at 28-30 and bits
// 3-4 at 11-12, write mask at 16-19, swizzle at 16-23 (2 bits a component),
// source modifier and result shift at 24-27, result modifier at 20-23,
// relative addressing at bit 13; shader model 2 instruction tokens carry their
// parameter count at 24-27.
const TokenCase kCases[] = {
    {"mov", "vs_1_1\nmov r0, v0\n", {0x00000001, 0x800F0000, 0x90E40000}},
    {"dotted version, no spaces", "vs.1.1\nmov r1,v2\n", {0x00000001, 0x800F0001, 0x90E40002}},
    {"dcl position", "vs.1.1\ndcl_position0 v0\n", {0x0000001F, 0x80000000, 0x900F0000}},
    {"dcl texcoord 1", "vs.1.1\ndcl_texcoord1 v8\n", {0x0000001F, 0x80010005, 0x900F0008}},
    {"dcl normal without index", "vs_1_1\ndcl_normal v3\n", {0x0000001F, 0x80000003, 0x900F0003}},
    {"constant index sum and replicate swizzle",
     "vs.1.1\nmad r4,c[9+1],v0.y,r4\n",
     {0x00000004, 0x800F0004, 0xA0E4000A, 0x90550000, 0x80E40004}},
    {"relative constant with component",
     "vs.1.1\nmad r2.x,r0.w,c[a0.x+2].z,c[a0.x+2].x\n",
     {0x00000004, 0x80010002, 0x80FF0000, 0xA0AA2002, 0xA0002002}},
    {"relative constant without offset", "vs.1.1\nmov r3,c[a0.x]\n", {0x00000001, 0x800F0003, 0xA0E42000}},
    {"negated relative constant", "vs.1.1\ndp3 r0.x,r7,-c[a0.x+1]\n", {0x00000008, 0x80010000, 0x80E40007, 0xA1E42001}},
    {"negated temp", "vs.1.1\nmad r4,r0,-v1.x,r4\n", {0x00000004, 0x800F0004, 0x80E40000, 0x91000001, 0x80E40004}},
    {"four-letter swizzle", "vs.1.1\nmov r9,c0.xxxw\n", {0x00000001, 0x800F0009, 0xA0C00000}},
    {"two-letter mask", "vs.1.1\ndp3 r1.yz,r2,r7\n", {0x00000008, 0x80060001, 0x80E40002, 0x80E40007}},
    {"oPos", "vs.1.1\nmov oPos,r6\n", {0x00000001, 0xC00F0000, 0x80E40006}},
    {"oFog", "vs.1.1\nmin oFog,r0.z,c0.w\n", {0x0000000A, 0xC00F0001, 0x80AA0000, 0xA0FF0000}},
    {"oPts", "vs_1_1\nmov oPts, r0.x\n", {0x00000001, 0xC00F0002, 0x80000000}},
    {"oD1", "vs.1.1\nmov oD1,r0\n", {0x00000001, 0xD00F0001, 0x80E40000}},
    {"oT7 with mask", "vs.1.1\nmov oT7.xy,v14\n", {0x00000001, 0xE0030007, 0x90E4000E}},
    {"address register", "vs.1.1\nmov a0.x,c34.x\n", {0x00000001, 0xB0010000, 0xA0000022}},
    {"expp and spaces after commas", "vs.1.1\nexpp r0, r0.x\n", {0x0000004E, 0x800F0000, 0x80000000}},
    {"m4x4", "vs_1_1\nm4x4 oPos, v0, c0\n", {0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000}},
    {"sub with constant as plain name", "vs.1.1\nsub r11,r4,c25\n", {0x00000003, 0x800F000B, 0x80E40004, 0xA0E40019}},
    {"vs_2_0 relative token", "vs_2_0\nmov r0, c[a0.x+3]\n", {0x03000001, 0x800F0000, 0xA0E42003, 0xB0000000}},
    {"vs_2_0 base[a0.y] form", "vs_2_0\nmov r0, c9[a0.y]\n", {0x03000001, 0x800F0000, 0xA0E42009, 0xB0550000}},
    {"vs_2_0 defi and rep",
     "vs_2_0\ndefi i0, 3, 0, 1, 0\nrep i0\nendrep\n",
     {0x05000030, 0xF00F0000, 3, 0, 1, 0, 0x01000026, 0xF0E40000, 0x00000027}},
    {"vs_2_0 mova", "vs_2_0\nmova a0.x, r1.x\n", {0x0200002E, 0xB0010000, 0x80000001}},
    {"ps_1_1 tex and shifted multiply",
     "ps_1_1\ntex t0\nmul_x2 r0, t0, v0\n",
     {0x00000042, 0xB00F0000, 0x00000005, 0x810F0000, 0xB0E40000, 0x90E40000}},
    {"ps_1_1 co-issue with bx2",
     "ps.1.1\nmov r0.rgb, v0\n+mov r0.a, t0_bx2\n",
     {0x00000001, 0x80070000, 0x90E40000, 0x40000001, 0x80080000, 0xB4E40000}},
    {"ps_1_1 complement, bias, d2 and sat",
     "ps_1_1\nmad_d2_sat r1, 1-r0, c1_bias, -v1\n",
     {0x00000004, 0x8F1F0001, 0x86E40000, 0xA2E40001, 0x91E40001}},
    {"ps_1_1 def",
     "ps_1_1\ndef c0, 1.0, 0.5, 0, -2\n",
     {0x00000051, 0xA00F0000, 0x3F800000, 0x3F000000, 0, 0xC0000000}},
    {"ps_1_4 texld and texcrd _dz",
     "ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1_dz\n",
     {0x00000042, 0x800F0000, 0xB0E40000, 0x00000040, 0x80070001, 0xB9E40001}},
    {"ps_1_4 phase", "ps_1_4\nphase\n", {0x0000FFFD}},
    {"ps_2_0 dcl texcoord", "ps_2_0\ndcl t0.xy\n", {0x0200001F, 0x80000000, 0xB0030000}},
    {"ps_2_0 dcl sampler",
     "ps_2_0\ndcl_2d s0\ndcl_cube s1\n",
     {0x0200001F, 0x90000000, 0xA00F0800, 0x0200001F, 0x98000000, 0xA00F0801}},
    {"ps_2_0 texld", "ps_2_0\ntexld r0, t0, s0\n", {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
    {"ps_2_0 texldp", "ps_2_0\ntexldp r1, t1, s2\n", {0x03010042, 0x800F0001, 0xB0E40001, 0xA0E40802}},
    {"ps_2_0 def",
     "ps_2_0\ndef c3, -1, 0.25, 2.5, 1\n",
     {0x05000051, 0xA00F0003, 0xBF800000, 0x3E800000, 0x40200000, 0x3F800000}},
    {"ps_2_0 saturated colour output", "ps_2_0\nmov_sat oC0, r0\n", {0x02000001, 0x801F0800, 0x80E40000}},
    {"ps_2_0 partial precision cmp with negated abs",
     "ps_2_0\ncmp_pp r0, -r1_abs, r2, r3\n",
     {0x04000058, 0x802F0000, 0x8CE40001, 0x80E40002, 0x80E40003}},
    {"ps_2_0 oDepth", "ps_2_0\nmov oDepth, r0.x\n", {0x02000001, 0x900F0800, 0x80000000}},
    {"ps_2_0 nrm pow",
     "ps_2_0\nnrm r0.xyz, t0\npow r1.x, r0.x, c0.y\n",
     {0x02000024, 0x80070000, 0xB0E40000, 0x03000020, 0x80010001, 0x80000000, 0xA0550000}},
    {"comments and blank lines",
     "; header\nvs_1_1 // version\n\n  mov r0, v0 ; copy\n/* block */\n",
     {0x00000001, 0x800F0000, 0x90E40000}},
    {"upper case names", "VS_1_1\nMOV R0, V0.X\n", {0x00000001, 0x800F0000, 0x90000000}},
};

// Each case must assemble, end in 0x0000FFFF and carry exactly the expected body. For "mov r0,
// v0", the opcode token is 1. Then 0x800F0000 is r0 (bit 31, register type 0, mask 0xF at 16-19,
// index 0). Then 0x90E40000 is v0 (type 1 at 28-30 adds 0x10000000, and swizzle .xyzw packs as
// 0xE4 at 16-23).
TEST(ShaderAssembler, TokenStreamsMatchHandCheckedExpectations) {
  for (const TokenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    AssembleResult r = Assemble(c.source);
    ASSERT_EQ(r.hr, S_OK) << r.errors;
    // At least the version and end tokens must exist before the body is sliced out from between
    // them.
    ASSERT_GE(r.tokens.size(), 2u);
    EXPECT_EQ(r.tokens.back(), 0x0000FFFFu);
    std::vector<uint32_t> body(r.tokens.begin() + 1, r.tokens.end() - 1);
    EXPECT_EQ(body, c.expected);
  }
}

// A constant addressed through the loop register: the address token names
// aL with the full .xyzw swizzle.
TEST(ShaderAssembler, LoopRelativeAddressTokenHasTheFullSwizzle) {
  // aL can only be used inside a loop, so the mov sits inside loop/endloop with i0 defined to
  // drive it.
  AssembleResult r = Assemble("vs_2_0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nmov r0, c[aL+3]\nendloop\n");
  ASSERT_EQ(r.hr, S_OK) << r.errors;
  // Per the layout comment: constant type 2 at 28-30 gives 0xA0000000, plus the .xyzw swizzle
  // 0xE4, bit 13 (0x2000) for relative addressing, and index 3.
  auto at = std::find(r.tokens.begin(), r.tokens.end(), 0xA0E42003u);  // c3, relative
  ASSERT_NE(at, r.tokens.end());
  // The address token follows the relative parameter, so there must be a token after it before
  // at[1] is read.
  ASSERT_NE(at + 1, r.tokens.end());
  // Type 15 splits as 7 in bits 28-30 (0x70000000, plus bit 31) and 1 in bits 11-12 (0x0800),
  // which gives 0xF0E40800.
  EXPECT_EQ(at[1], 0xF0E40800u);  // aL (register type 15), swizzle .xyzw
  // The stand-in's decoder and validation take it as the loop register.
  shader::ShaderProgram program;
  std::string error;
  // Decoding and validating the same tokens shows that the shader library reads the extra token as
  // the loop register and accepts aL inside the loop.
  ASSERT_TRUE(shader::DecodeShader(r.tokens.data(), r.tokens.size(), &program, &error)) << error;
  EXPECT_TRUE(shader::ValidateShader(program, &error)) << error;
  bool found = false;
  // Every relative mov source must name REG_LOOP, and at least one must exist, or found stays
  // false.
  for (const shader::Instruction& ins : program.instructions)
    if (ins.opcode == shader::OP_MOV && ins.src[0].relative) {
      EXPECT_EQ(ins.src[0].relType, shader::REG_LOOP);
      found = true;
    }
  EXPECT_TRUE(found);
}

// Vertex versions carry 0xFFFE and pixel versions 0xFFFF in the high word, with major and minor in
// the low bytes. Dotted and underscored spellings must give the same token. A file holding only a
// version line assembles to the version and end tokens.
TEST(ShaderAssembler, VersionTokens) {
  struct {
    const char* text;
    uint32_t token;
  } versions[] = {{"vs_1_1", 0xFFFE0101}, {"vs.1.1", 0xFFFE0101}, {"vs_2_0", 0xFFFE0200}, {"ps_1_1", 0xFFFF0101},
                  {"ps_1_2", 0xFFFF0102}, {"ps_1_3", 0xFFFF0103}, {"ps.1.4", 0xFFFF0104}, {"ps_2_0", 0xFFFF0200}};
  for (const auto& v : versions) {
    AssembleResult r = Assemble(std::string(v.text) + "\n");
    ASSERT_EQ(r.hr, S_OK) << v.text << r.errors;
    EXPECT_EQ(r.tokens, (std::vector<uint32_t>{v.token, 0x0000FFFF})) << v.text;
  }
}

// expectInMessage is searched for as a substring of the error text. Most rows use "(N): error",
// with N the 1-based source line.
struct ErrorCase {
  const char* name;
  const char* source;
  const char* expectInMessage;
};

const ErrorCase kErrors[] = {
    {"unknown instruction", "vs_1_1\nmov r0, v0\nfoo r1, r2\n", "(3): error"},
    {"unknown register", "vs_1_1\n\nmov r0, q0\n", "(3): error"},
    {"operand count", "vs_1_1\nadd r0, r1\n", "(2): error"},
    {"missing version", "mov r0, v0\n", "version"},
    {"bad version", "vs_4_0\nmov r0, v0\n", "(1): error"},
    {"bad write mask order", "vs_1_1\nmov r0.yx, r1\n", "(2): error"},
    {"bad swizzle letter", "vs_1_1\nmov r0, r1.q\n", "(2): error"},
    {"unclosed bracket", "vs_1_1\nmov r0, c[a0.x+1\n", "(2): error"},
    {"relative address in ps", "ps_2_0\nmov r0, c[a0.x]\n", "(2): error"},
    {"vs_1_1 relative needs a0.x", "vs_1_1\nmov r0, c[a0.y]\n", "(2): error"},
    {"write to input", "vs_1_1\nmov v0, r0\n", "(2): error"},
    {"read an output", "vs_1_1\nmov r0, oPos\n", "(2): error"},
    {"pixel op in vertex shader", "vs_1_1\ntexkill r0\n", "(2): error"},
    {"vertex op in pixel shader", "ps_2_0\nlit r0, r1\n", "(2): error"},
    {"temp out of range", "ps_1_1\nmov r2, v0\n", "(2): error"},
    {"bad def number", "ps_2_0\ndef c0, 1, x, 0, 0\n", "(2): error"},
    {"shift in shader model 2", "ps_2_0\nmov_x2 r0, r1\n", "(2): error"},
    {"co-issue outside ps 1.x", "vs_1_1\n+mov r0, v0\n", "(2): error"},
    {"tex in ps_1_4", "ps_1_4\ntex t0\n", "(2): error"},
    {"texld in ps_1_1", "ps_1_1\ntexld r0, t0\n", "(2): error"},
    {"preprocessor error line", "vs_1_1\n#if 1\nmov r0, v0\n", "error"},
    {"#error", "vs_1_1\n\n#error stop here\n", "(3): error: #error stop here"},
    {"#include", "#include \"x.h\"\nvs_1_1\n", "(1): error"},
};

// Any failure must return D3DXERR_INVALIDDATA with an empty token vector, not a partial stream.
TEST(ShaderAssembler, ErrorsAreReportedWithLineNumbers) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.name);
    AssembleResult r = Assemble(c.source);
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
    EXPECT_TRUE(r.tokens.empty());
    EXPECT_NE(r.errors.find(c.expectInMessage), std::string::npos) << r.errors;
  }
}

TEST(ShaderAssembler, EveryBadLineIsReported) {
  AssembleResult r = Assemble("vs_1_1\nfoo\nmov r0, v0\nbar r1\n");
  EXPECT_NE(r.errors.find("(2): error"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("(4): error"), std::string::npos) << r.errors;
}

TEST(ShaderAssembler, SkipValidationAcceptsWhatValidationRefuses) {
  // Beyond the ps_1_1 register count: refused when validating, assembled when not.
  const char* text = "ps_1_1\nmov r3, v0\n";
  // With default flags, r3 is past the ps_1_1 temp count and validation refuses it.
  EXPECT_EQ(Assemble(text).hr, D3DXERR_INVALIDDATA);
  AssembleResult r = Assemble(text, D3DXSHADER_SKIPVALIDATION);
  ASSERT_EQ(r.hr, S_OK) << r.errors;
  // Version 0xFFFF0101, mov, r3 written with the full mask (0x800F0003), v0 with .xyzw, and the
  // end token.
  EXPECT_EQ(r.tokens, (std::vector<uint32_t>{0xFFFF0101, 0x00000001, 0x800F0003, 0x90E40000, 0x0000FFFF}));
  // Syntax errors are errors either way.
  EXPECT_EQ(Assemble("vs_1_1\nmov r0,\n", D3DXSHADER_SKIPVALIDATION).hr, D3DXERR_INVALIDDATA);
}

// The text is ten lines: version, #define, #if, mov, #elif, mov, #else, mov, #endif, and the bad
// line. Directive lines keep their numbers in error messages.
TEST(ShaderAssembler, MacrosAndConditionalsSelectTheCode) {
  const char* text =
      "vs_1_1\n"
      "#define SRC v1\n"
      "#if FOG && !defined(NOFOG)\n"
      "mov r0, SRC\n"
      "#elif FOG == 0\n"
      "mov r1, SRC\n"
      "#else\n"
      "mov r2, SRC\n"
      "#endif\n"
      "bad line here\n";
  // Each macro array ends with a {nullptr, nullptr} entry. NOFOG is defined with no value, which
  // is enough for defined().
  D3DXMACRO fogOn[] = {{"FOG", "1"}, {nullptr, nullptr}};
  D3DXMACRO fogOff[] = {{"FOG", "0"}, {nullptr, nullptr}};
  D3DXMACRO fogBoth[] = {{"FOG", "1"}, {"NOFOG", nullptr}, {nullptr, nullptr}};
  struct {
    const D3DXMACRO* macros;
    uint32_t dest;
  } cases[] = {{fogOn, 0x800F0000}, {fogOff, 0x800F0001}, {fogBoth, 0x800F0002}};
  for (const auto& c : cases) {
    // The last line is an error unless a macro hides it: check the line number.
    AssembleResult bad = Assemble(text, 0, c.macros);
    EXPECT_NE(bad.errors.find("(10): error"), std::string::npos) << bad.errors;
    // Cuts the text just before "bad line", leaving only the conditional code.
    std::string good = std::string(text).substr(0, std::string(text).find("bad line"));
    AssembleResult r = Assemble(good, 0, c.macros);
    ASSERT_EQ(r.hr, S_OK) << r.errors;
    // Version, mov opcode, destination, source and end: the destination token is at index 2.
    ASSERT_EQ(r.tokens.size(), 5u);
    EXPECT_EQ(r.tokens[2], c.dest);
  }
}

TEST(ShaderAssembler, ErrorBufferIsZeroTerminatedAndBuffersAreReferenceCounted) {
  const char* text = "vs_1_1\nfoo\n";
  // The code pointer starts non-null, so the test can see it set back to null on failure.
  LPD3DXBUFFER code = reinterpret_cast<LPD3DXBUFFER>(1), errors = nullptr;
  HRESULT hr = D3DXAssembleShader(text, 11, nullptr, nullptr, 0, &code, &errors);
  EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
  EXPECT_EQ(code, nullptr);
  ASSERT_NE(errors, nullptr);
  const char* p = static_cast<const char*>(errors->GetBufferPointer());
  EXPECT_EQ(p[errors->GetBufferSize() - 1], '\0');
  // AddRef returning 2 shows the returned buffer held one reference. The two Releases bring it
  // back to 0.
  EXPECT_EQ(errors->AddRef(), 2u);
  EXPECT_EQ(errors->Release(), 1u);
  EXPECT_EQ(errors->Release(), 0u);

  // No error buffer asked for: still fails cleanly.
  EXPECT_EQ(D3DXAssembleShader(text, 11, nullptr, nullptr, 0, &code, nullptr), D3DXERR_INVALIDDATA);
  // Null text is a bad call, not bad data.
  EXPECT_EQ(D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, &code, nullptr), D3DERR_INVALIDCALL);
  // The length bounds the text: the shader stops before the second line.
  const char* two = "vs_1_1\nfoo\n";
  // A length of 7 covers only "vs_1_1\n", so "foo" is never read and assembly succeeds.
  ASSERT_EQ(D3DXAssembleShader(two, 7, nullptr, nullptr, 0, &code, nullptr), S_OK);
  // Eight bytes: the version token and the end token.
  EXPECT_EQ(code->GetBufferSize(), 8u);
  code->Release();
}

// Hostile preprocessor input ends with an error, in bounded time and
// stack: macros that double their text at every level, and #if
// expressions (parentheses, unary operators, chained conditionals) nested
// far more deeply than any real one.
TEST(ShaderAssembler, HostilePreprocessorInputFailsWithinBounds) {
  std::string doubling = "vs_1_1\n#define A0 mov r0, v0\n";
  // A1 to A26 each expand to two copies of the macro below. A26 would therefore expand to 2^26
  // (67,108,864) movs, and the preprocessor must stop with a size error instead.
  for (int i = 1; i <= 26; ++i)
    doubling += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
  doubling += "A26\n";
  AssembleResult r = Assemble(doubling);
  EXPECT_NE(r.hr, S_OK);
  EXPECT_NE(r.errors.find("too large"), std::string::npos) << r.errors.substr(0, 200);
  // Each opener is repeated 100,000 times before the final 1, so every form of deep #if nesting
  // must fail with "nested too deeply".
  for (const char* open : {"(", "!", "-", "1 ? 2 : ", "0 ? "}) {
    std::string nested = "vs_1_1\n#if ";
    for (int i = 0; i < 100000; ++i) nested += open;
    nested += "1\n#endif\nmov oPos, v0\n";
    r = Assemble(nested);
    EXPECT_NE(r.hr, S_OK) << open;
    EXPECT_NE(r.errors.find("nested too deeply"), std::string::npos) << open << r.errors.substr(0, 200);
  }
  // Nesting that real sources use still works.
  r = Assemble("vs_1_1\n#if ((((!!-1))))\nmov oPos, v0\n#endif\n");
  EXPECT_EQ(r.hr, S_OK) << r.errors;
  // Parsed right-associatively, 0 ? 1 : (0 ? 1 : (1 ? (0 ? 0 : 1) : 0)) is 1, so the mov is kept.
  r = Assemble("vs_1_1\n#if 0 ? 1 : 0 ? 1 : 1 ? (0 ? 0 : 1) : 0\nmov oPos, v0\n#endif\n");
  EXPECT_EQ(r.hr, S_OK) << r.errors;
  EXPECT_EQ(r.tokens.size(), 5u);  // the mov is kept
}

}  // namespace
