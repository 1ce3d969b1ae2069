// Small programs through the assembler, the decoder and the interpreter, with
// results derived by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "platform/d3d9/shader/ShaderInterpreter.h"
#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3dx9/tests/ShaderTestUtil.h"

namespace interpreter_tests {

namespace {

using shader::MakeVec4;
using shader::Vec4;

// Wraps the assembler, the decoder and an interpreter into one object. If assembly or decoding
// fails, it records a failed expectation and leaves ok_ false, so Run reports failure without
// executing anything.
class Program {
 public:
  explicit Program(const std::string& text) {
    AssembleResult r = Assemble(text);
    EXPECT_EQ(r.hr, S_OK) << r.errors;
    std::string error;
    // DecodeShader is reached only after a successful assembly, because of the && short-circuit.
    ok_ = r.hr == S_OK && shader::DecodeShader(r.tokens.data(), r.tokens.size(), &program_, &error);
    EXPECT_TRUE(ok_) << error;
    // The interpreter is built even when decoding failed, so tests can still set inputs through
    // operator-> before Run reports the failure.
    interp_ = std::make_unique<shader::CShaderInterpreter>(program_);
  }
  shader::CShaderInterpreter* operator->() { return interp_.get(); }
  void Constant(uint32_t i, float x, float y, float z, float w) {
    float v[4] = {x, y, z, w};
    interp_->SetConstantF(i, v, 1);
  }
  // Passing an error string tells Run that failure is expected. Run copies the message out and
  // does not fail the test. Without an error string, a failed run fails the test and prints the
  // interpreter's message.
  bool Run(std::string* error = nullptr) {
    std::string e;
    bool ok = ok_ && interp_->Run(&e);
    if (error) *error = e;
    EXPECT_TRUE(ok || error) << e;
    return ok;
  }

 private:
  bool ok_ = false;
  shader::ShaderProgram program_;
  std::unique_ptr<shader::CShaderInterpreter> interp_;
};

// Compares all four components with one tolerance. The matrix test loosens it to 1e-3 because it
// works on random values up to 5.
void ExpectVec(const Vec4& v, float x, float y, float z, float w, float eps = 1e-5f) {
  EXPECT_NEAR(v[0], x, eps);
  EXPECT_NEAR(v[1], y, eps);
  EXPECT_NEAR(v[2], z, eps);
  EXPECT_NEAR(v[3], w, eps);
}

// Each case is a shader snippet whose expected r0 is worked out by hand from the inputs set below.
// For example, mad gives v0*c0 + c0.w = (2, -1.5, -0.5, 8) + 2 = (4, 0.5, 1.5, 10). lit on c2
// gives (1, max(0.5, 0), 0.5^2, 1). logp of 6 gives (floor(log2 6) = 2, 6 / 4 = 1.5, log2 6, 1).
TEST(ShaderInterpreter, VertexArithmetic) {
  struct Case {
    const char* name;
    const char* code;  // computes r0 from v0 = (2, -3, 0.5, 4) and c0 = (1, 0.5, -1, 2)
    Vec4 expect;
  } cases[] = {
      {"add", "add r0, v0, c0", MakeVec4(3, -2.5f, -0.5f, 6)},
      {"sub", "sub r0, v0, c0", MakeVec4(1, -3.5f, 1.5f, 2)},
      {"mul swizzled", "mul r0, v0.yxwz, c0", MakeVec4(-3, 1, -4, 1)},
      {"mad", "mad r0, v0, c0, c0.w", MakeVec4(4, 0.5f, 1.5f, 10)},
      {"dp3", "dp3 r0, v0, c0", MakeVec4(0, 0, 0, 0)},
      {"dp4", "dp4 r0, v0, c0", MakeVec4(8, 8, 8, 8)},
      {"min max", "min r0.xy, v0, c0\nmax r0.zw, v0, c0", MakeVec4(1, -3, 0.5f, 4)},
      {"slt", "slt r0, v0, c0", MakeVec4(0, 1, 0, 0)},
      {"sge", "sge r0, v0, c0", MakeVec4(1, 0, 1, 1)},
      {"rcp uses w", "rcp r0, v0", MakeVec4(0.25f, 0.25f, 0.25f, 0.25f)},
      {"rcp of zero", "rcp r0, c1.x", MakeVec4(INFINITY, INFINITY, INFINITY, INFINITY)},
      {"rsq of a negative uses its size", "rsq r0, c1.y", MakeVec4(0.5f, 0.5f, 0.5f, 0.5f)},
      {"exp", "exp r0, v0.z", MakeVec4(std::sqrt(2.0f), std::sqrt(2.0f), std::sqrt(2.0f), std::sqrt(2.0f))},
      {"expp", "expp r0, c1.z", MakeVec4(4, 0.5f, std::pow(2.0f, 2.5f), 1)},
      {"log", "log r0, v0.w", MakeVec4(2, 2, 2, 2)},
      {"logp", "logp r0, c1.w", MakeVec4(2, 1.5f, std::log2(6.0f), 1)},
      {"frc", "frc r0, c1", MakeVec4(0, 0, 0.5f, 0)},
      {"lit lit", "lit r0, c2", MakeVec4(1, 0.5f, 0.25f, 1)},
      {"lit back-facing", "lit r0, -c2", MakeVec4(1, 0, 0, 1)},
      {"dst", "dst r0, v0, c0", MakeVec4(1, -1.5f, 0.5f, 2)},
      {"negated and replicated", "mov r0, -v0.y", MakeVec4(3, 3, 3, 3)},
      {"write mask keeps the rest", "mov r0, c0\nmov r0.yw, v0", MakeVec4(1, -3, -1, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each snippet is wrapped in a vs_1_1 program that declares v0 as the position and copies r0
    // to oPos, so Position() shows the result.
    Program p(std::string("vs_1_1\ndcl_position v0\n") + c.code + "\nmov oPos, r0\n");
    p->SetInput(0, MakeVec4(2, -3, 0.5f, 4));
    p.Constant(0, 1, 0.5f, -1, 2);
    // Only some cases read c1 and c2. rcp and rsq use c1.x = 0 and c1.y = -4, expp uses c1.z =
    // 2.5, logp uses c1.w = 6, frc uses all of c1, and lit uses c2.
    p.Constant(1, 0, -4, 2.5f, 6);
    p.Constant(2, 0.5f, 0.5f, 0, 2);
    ASSERT_TRUE(p.Run());
    for (int k = 0; k < 4; ++k) {
      // EXPECT_NEAR cannot compare infinities, so for those components the test only checks that
      // the result is infinite, of either sign.
      if (std::isinf(c.expect[k])) {
        EXPECT_TRUE(std::isinf(p->Position()[k]));
      } else {
        EXPECT_NEAR(p->Position()[k], c.expect[k], 1e-5f) << "component " << k;
      }
    }
  }
}

TEST(ShaderInterpreter, MatrixMacrosAgreeWithTheMathsLibrary) {
  // m4x4 with the transposed matrix in c0..c3 is the row-vector transform.
  Program p(
      "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nm4x3 r1.xyz, v0, c0\nm3x3 r2.xyz, v0, c0\n"
      "mov oD0, r1\nmov oD1, r2\n");
  // A fixed seed makes the 100 random matrices and vectors the same on every run.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-5, 5);
  for (int k = 0; k < 100; ++k) {
    D3DXMATRIX m, t;
    // Fills the 16 floats through a pointer to _11, which relies on the matrix members being laid
    // out contiguously.
    for (int i = 0; i < 16; ++i) (&m._11)[i] = u(gen);
    D3DXMatrixTranspose(&t, &m);
    // Uploading the transpose puts each column of m in one constant register, so each dp4 of m4x4
    // equals the row vector v times m.
    p->SetConstantF(0, &t._11, 4);
    D3DXVECTOR4 v(u(gen), u(gen), u(gen), u(gen)), expect;
    p->SetInput(0, MakeVec4(v.x, v.y, v.z, v.w));
    ASSERT_TRUE(p.Run());
    D3DXVec4Transform(&expect, &v, &m);
    ExpectVec(p->Position(), expect.x, expect.y, expect.z, expect.w, 1e-3f);
    // m4x3 writes only xyz. Its z must match the full transform's z.
    EXPECT_NEAR(p->Color(0)[2], expect.z, 1e-3f);
    D3DXVECTOR3 v3(v.x, v.y, v.z), n;
    D3DXVec3TransformNormal(&n, &v3, &m);
    // m3x3 uses neither w nor the fourth row, which is what D3DXVec3TransformNormal computes. Only
    // x and z are compared.
    EXPECT_NEAR(p->Color(1)[0], n.x, 1e-3f);
    EXPECT_NEAR(p->Color(1)[2], n.z, 1e-3f);
  }
}

TEST(ShaderInterpreter, AddressRegisterFloorsInVs11AndRoundsWithMova) {
  // mov to a0 in vs_1_1 truncates downward, so 1.7 selects index 1 + 2 = c3.
  Program p("vs_1_1\nmov a0.x, c0.x\nmov oPos, c[a0.x+2]\n");
  p.Constant(0, 1.7f, 0, 0, 0);
  p.Constant(3, 3, 3, 3, 3);
  p.Constant(4, 4, 4, 4, 4);
  ASSERT_TRUE(p.Run());
  ExpectVec(p->Position(), 3, 3, 3, 3);  // floor(1.7) + 2 = 3

  Program q("vs_2_0\nmova a0.x, c0.x\nmov oPos, c[a0.x+2]\n");
  q.Constant(0, 1.7f, 0, 0, 0);
  q.Constant(3, 3, 3, 3, 3);
  q.Constant(4, 4, 4, 4, 4);
  ASSERT_TRUE(q.Run());
  ExpectVec(q->Position(), 4, 4, 4, 4);  // round(1.7) + 2 = 4

  // Reads outside the register file are zero, not a crash.
  q.Constant(0, 5000, 0, 0, 0);
  // 5000 rounds to 5000, and adding 2 gives index 5002, which is past the constant file.
  ASSERT_TRUE(q.Run());
  ExpectVec(q->Position(), 0, 0, 0, 0);
}

TEST(ShaderInterpreter, Vs20FlowControl) {
  Program p(
      "vs_2_0\n"
      "defi i0, 3, 0, 0, 0\n"
      "defi i1, 4, 2, 3, 0\n"
      "defb b0, true\n"
      "def c0, 1, 0, 0, 0\n"
      "mov r0, c1\n"
      "rep i0\n"
      "  add r0.x, r0.x, c0.x\n"
      "endrep\n"
      "loop aL, i1\n"
      "  add r0.y, r0.y, c[aL+0].x\n"  // c2, c5, c8, c11
      "endloop\n"
      "if b0\n"
      "  add r0.z, r0.z, c0.x\n"
      "else\n"
      "  add r0.z, r0.z, c0.x\n"
      "  add r0.z, r0.z, c0.x\n"
      "endif\n"
      "if !b0\n"
      "  mov r0.w, c0.x\n"
      "endif\n"
      "mov oPos, r0\n");
  // c1 seeds r0 with w = 7, so a wrong entry into the !b0 branch would show up as w = 1.
  p.Constant(1, 0, 0, 0, 7);
  // c[i].x = i, so the y sum shows exactly which constants the loop read.
  for (int i = 2; i <= 11; ++i) p.Constant(i, static_cast<float>(i), 0, 0, 0);
  ASSERT_TRUE(p.Run());
  // rep i0 runs 3 times, giving x = 3. The loop takes aL = 2, 5, 8, 11 (count 4, start 2, step 3),
  // giving y = 26. The true b0 takes only the one-add branch, giving z = 1. The skipped !b0 branch
  // leaves w = 7.
  ExpectVec(p->Position(), 3, 2 + 5 + 8 + 11, 1, 7);
}

// A loop whose start and step are extreme integers wraps its counter as the
// GPU's 32-bit arithmetic does: aL runs INT_MAX, -2, INT_MAX - 2, -4, so
// c[aL+6] reads outside the constants (zero), c4, outside, c2.
TEST(ShaderInterpreter, LoopCounterWrapsAtTheIntegerLimits) {
  Program p(
      "vs_2_0\n"
      "defi i1, 4, 2147483647, 2147483647, 0\n"
      "mov r0, c1\n"
      "loop aL, i1\n"
      "  add r0.y, r0.y, c[aL+6].x\n"
      "endloop\n"
      "mov oPos, r0\n");
  p.Constant(1, 0, 0, 0, 1);
  for (int i = 2; i <= 11; ++i) p.Constant(i, static_cast<float>(i), 0, 0, 0);
  ASSERT_TRUE(p.Run());
  // The sum is 0 + c4 + 0 + c2, which gives y = 6.
  ExpectVec(p->Position(), 0, 4 + 2, 0, 1);
  // The application's integer constants reach the same loop.
  const int extreme[4] = {3, -2147483647 - 1, -2147483647 - 1, 0};
  // Replaces i1 with count 3, start INT_MIN and step INT_MIN. Only completion of the run is
  // checked, not its result.
  p->SetConstantI(1, extreme, 1);
  ASSERT_TRUE(p.Run());
}

// Subroutines share the registers: label 0 runs three times (twice by
// call, once by a taken callnz), label 1 once; a callnz on a false
// boolean skips its call, and the main function ends at its ret.
TEST(ShaderInterpreter, Vs20SubroutinesCallLabelsAndReturn) {
  Program p(
      "vs_2_0\n"
      "defb b0, true\n"
      "defb b1, false\n"
      "def c0, 1, 10, 0, 0\n"
      "mov r0, c1\n"
      "call l0\n"
      "call l1\n"
      "call l0\n"
      "callnz l0, b0\n"
      "callnz l1, b1\n"
      "mov oPos, r0\n"
      "ret\n"
      "label l0\n"
      "add r0.x, r0.x, c0.x\n"
      "ret\n"
      "label l1\n"
      "add r0.y, r0.y, c0.y\n"
      "call l2\n"
      "ret\n"
      "label l2\n"
      "add r0.z, r0.z, c0.x\n"
      "ret\n");
  p.Constant(1, 0, 0, 0, 5);
  ASSERT_TRUE(p.Run());
  // x counts the three runs of l0, y = 10 comes from the single l1, and z = 1 from the l2 that l1
  // calls. w = 5 is kept from c1.
  ExpectVec(p->Position(), 3, 10, 1, 5);
  // A call of a missing label, and a label that calls itself, fail the run.
  Program missing("vs_2_0\ncall l3\nmov oPos, c0\nret\nlabel l0\nret\n");
  std::string error;
  // Passing error lets the expected failure pass, and the message is then checked.
  EXPECT_FALSE(missing.Run(&error));
  EXPECT_NE(error.find("not defined"), std::string::npos) << error;
  Program recursive("vs_2_0\ncall l0\nmov oPos, c0\nret\nlabel l0\ncall l0\nret\n");
  // The error string is reused because Run overwrites it on every call.
  EXPECT_FALSE(recursive.Run(&error));
  EXPECT_NE(error.find("too deeply"), std::string::npos) << error;
}

TEST(ShaderInterpreter, DefOverridesTheApplicationsConstants) {
  Program p("ps_2_0\ndef c0, 0.25, 0.5, 0.75, 1\nmov oC0, c0\n");
  // This value is set after construction, yet the shader's def c0 still wins.
  p.Constant(0, 9, 9, 9, 9);
  ASSERT_TRUE(p.Run());
  ExpectVec(p->PixelColor(), 0.25f, 0.5f, 0.75f, 1);
}

// A sampler that answers the coordinates it was asked for, tagged with the stage.
Vec4 EchoSampler(uint32_t stage, const Vec4& coord, uint32_t flags) {
  // w reports 1 only when the projected flag was passed, so tests can see whether the interpreter
  // asked for projection.
  return MakeVec4(coord[0], coord[1], static_cast<float>(stage), flags & shader::kSampleProjected ? 1.0f : 0.0f);
}

TEST(ShaderInterpreter, Ps11TextureStagesModifiersAndCoissue) {
  Program p(
      "ps_1_1\n"
      "def c0, 0.5, 0.25, 1, 0.75\n"
      "tex t0\n"
      "texcoord t1\n"
      "mul_x2 r0.rgb, t0, v0\n"
      "+add_sat r0.a, t1_bx2, c0\n"
      "add r1, r0, 1-c0\n"
      "mad_d2 r1, r1, c0_bias, v1\n");
  p->SetSampler(EchoSampler);
  p->SetTexCoord(0, MakeVec4(0.25f, 0.5f, 0, 1));
  p->SetTexCoord(1, MakeVec4(1.5f, -0.2f, 0.6f, 0));  // texcoord clamps to [0, 1], w = 1
  p->SetInput(0, MakeVec4(1, 0.5f, 0.5f, 1));
  p->SetInput(1, MakeVec4(0, 0, 0, 0));
  ASSERT_TRUE(p.Run());
  // t0 = (0.25, 0.5, stage 0, 0); r0.rgb = 2 t0 v0 = (0.5, 0.5, 0).
  // t1 = (1, 0, 0.6, 1); r0.a = sat(2*1 - 1 + 0.75) = 1.
  ExpectVec(p->PixelColor(), 0.5f, 0.5f, 0, 1);
  // r1 = r0 + (1 - c0) = (1, 1.25, 0, 1.25). c0_bias is c0 - 0.5 = (0, -0.25, 0.5, 0.25). mad_d2
  // halves r1*c0_bias + v1, and v1 is zero.
  EXPECT_NEAR(p->Temp(1)[0], (0.5f + 0.5f) * 0.0f / 2, 1e-6f);  // c0.x - 0.5 = 0
  EXPECT_NEAR(p->Temp(1)[3], (1 + 0.25f) * 0.25f / 2, 1e-6f);
}

TEST(ShaderInterpreter, CoissuedPairReadsBeforeWriting) {
  // r0 = v0 first. The coissued pair then swaps r and a. If the first write landed before the
  // second read, alpha would come out 0.8 instead of 0.2.
  Program p("ps_1_1\ndef c0, 1, 1, 1, 1\nmov r0, v0\nmov r0.rgb, r0.a\n+mov r0.a, r0.r\n");
  p->SetInput(0, MakeVec4(0.2f, 0.4f, 0.6f, 0.8f));
  ASSERT_TRUE(p.Run());
  ExpectVec(p->PixelColor(), 0.8f, 0.8f, 0.8f, 0.2f);
}

TEST(ShaderInterpreter, Ps14TexldTexcrdAndCnd) {
  Program p(
      "ps_1_4\n"
      "def c0, 0.6, 0.4, 0.5, 0.2\n"
      "texld r0, t0_dz\n"
      "texcrd r1.rgb, t1\n"
      "cnd r2, c0, r0, r1\n"
      "mov r0, r2\n");
  p->SetSampler(EchoSampler);
  // _dz divides xy by z = 4, so the sampler receives (0.25, 0.5).
  p->SetTexCoord(0, MakeVec4(1, 2, 4, 1));
  p->SetTexCoord(1, MakeVec4(7, 8, 9, 1));
  ASSERT_TRUE(p.Run());
  // r0 = sample(stage 0, (0.25, 0.5)) = (0.25, 0.5, 0, 1 projected); r1 = (7, 8, 8, 0): the 9 is held
  // to the range of ps_1_x registers (PixelShader1xMaxValue, 8).
  // cnd per component: c0 > 0.5 ? r0 : r1 → x from r0, y, z, w from r1.
  ExpectVec(p->PixelColor(), 0.25f, 8, 8, 0);
}

TEST(ShaderInterpreter, Ps20TexturesAndArithmetic) {
  Program p(
      "ps_2_0\n"
      "dcl t0\n"
      "dcl t1\n"
      "dcl_2d s3\n"
      "def c0, -1, 0, 1, 0.5\n"
      "def c1, 2, 4, 3, 0.25\n"
      "texldp r0, t0, s3\n"
      "texld r1, t1, s3\n"
      "cmp r2, c0, c1.x, c1.y\n"      // (4, 2, 2, 2)
      "lrp r3, c0.w, c1, c0\n"        // halfway between c0 and c1
      "nrm r4.xyz, c1.yzw\n"          // (4, 3, 0.25)/|.|
      "pow r5.x, c1.x, c1.z\n"        // 8
      "abs r5.y, c0.x\n"              // 1
      "dp2add r5.z, c1, c1, c0.z\n"   // 4 + 16 + 1
      "sincos r6.xy, c0.y, c2, c3\n"  // cos 0, sin 0
      "mov oC0, r0\n"
      "mov oC1, r2\n"
      "mov oC2, r3\n"
      "mov oC3, r5\n");
  p->SetSampler(EchoSampler);
  p->SetTexCoord(0, MakeVec4(1, 3, 0, 2));
  p->SetTexCoord(1, MakeVec4(0.1f, 0.2f, 0, 0));
  ASSERT_TRUE(p.Run());
  // texldp divides t0 by its w = 2, giving (0.5, 1.5) at stage 3 with the projected flag set.
  ExpectVec(p->PixelColor(0), 0.5f, 1.5f, 3, 1);
  // cmp picks c1.x where c0 >= 0 and c1.y where it is negative. c0 = (-1, 0, 1, 0.5), so the
  // result is (4, 2, 2, 2).
  ExpectVec(p->PixelColor(1), 4, 2, 2, 2);
  // lrp with 0.5 gives (c1 + c0) / 2 = (0.5, 2, 2, 0.375).
  ExpectVec(p->PixelColor(2), 0.5f, 2, 2, 0.375f);
  EXPECT_NEAR(p->PixelColor(3)[0], 8, 1e-4f);
  EXPECT_NEAR(p->PixelColor(3)[1], 1, 1e-6f);
  EXPECT_NEAR(p->PixelColor(3)[2], 21, 1e-6f);
  float len = std::sqrt(16 + 9 + 0.0625f);
  ExpectVec(p->Temp(4), 4 / len, 3 / len, 0.25f / len, 0);
  // The plain texld is not projected, so the sampler's w is 0 and z is the stage number 3.
  ExpectVec(p->Temp(1), 0.1f, 0.2f, 3, 0);
  EXPECT_NEAR(p->Temp(6)[0], 1, 1e-6f);
  EXPECT_NEAR(p->Temp(6)[1], 0, 1e-6f);
}

TEST(ShaderInterpreter, TexkillDiscards) {
  // texkill discards when any of x, y or z is negative. The second run makes y negative.
  Program p("ps_2_0\ndcl t0\ntexkill t0\nmov oC0, t0\n");
  p->SetTexCoord(0, MakeVec4(0.5f, 0.5f, 0.5f, -1));  // w is not tested
  ASSERT_TRUE(p.Run());
  EXPECT_FALSE(p->Killed());
  p->SetTexCoord(0, MakeVec4(0.5f, -0.01f, 0.5f, 1));
  ASSERT_TRUE(p.Run());
  EXPECT_TRUE(p->Killed());
}

TEST(ShaderInterpreter, TextureReadWithoutSamplerIsAnErrorNotACrash) {
  // No SetSampler call is made, so the texld has nothing to ask.
  Program p("ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n");
  std::string error;
  EXPECT_FALSE(p.Run(&error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

}  // namespace interpreter_tests
