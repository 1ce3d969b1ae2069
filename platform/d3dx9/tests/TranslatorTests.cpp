#include <gtest/gtest.h>

#include <string>

#include "platform/d3d9/shader/GlslTranslator.h"
#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3dx9/tests/GlslCheck.h"
#include "platform/d3dx9/tests/ShaderTestUtil.h"

namespace {

bool Translate(const std::string& text, shader::GlslShader* out, std::string* error) {
  AssembleResult r = Assemble(text);
  if (r.hr != S_OK) {
    *error = r.errors;
    return false;
  }
  shader::ShaderProgram p;
  if (!shader::DecodeShader(r.tokens.data(), r.tokens.size(), &p, error)) return false;
  return shader::TranslateToGlsl(p, {}, out, error);
}

const char kVertex[] =
    "vs_2_0\n"
    "dcl_position v0\n"
    "dcl_texcoord0 v7\n"
    "dcl_color v5\n"
    "defi i0, 2, 0, 1, 0\n"
    "m4x4 oPos, v0, c0\n"
    "mova a0.x, v7.z\n"
    "mov r0, c[a0.x+8]\n"
    "rep i0\n"
    "  add r0, r0, c4\n"
    "endrep\n"
    "loop aL, i0\n"
    "  add r0.x, r0.x, c[aL+5].y\n"
    "endloop\n"
    "if b1\n"
    "  mul r0, r0, c5\n"
    "else\n"
    "  rcp r0.w, r0.w\n"
    "endif\n"
    "expp r1, r0.x\n"
    "logp r1.y, r0.y\n"
    "lit r2, r1\n"
    "dst r3, r2, r1\n"
    "sge r4, r3, r2\n"
    "slt r4.x, r3.x, r2.y\n"
    "frc r5, r4\n"
    "nrm r6, r5\n"
    "sincos r7.xy, r6.x, c6, c7\n"
    "mov oD0, v5\n"
    "mov oT0, r7\n"
    "mov oT1.xy, v7\n"
    "mov oFog, r0.x\n"
    "mov oPts, c1.x\n";

struct PixelCase {
  const char* name;
  const char* text;
};

const PixelCase kPixel[] = {
    {"ps_1_1",
     "ps_1_1\ndef c0, 0.5, 0.25, 1, 0.75\ntex t0\ntexcoord t1\nmul_x2 r0.rgb, t0, v0\n+add_sat r0.a, t1_bx2, "
     "c0\nmad_d2 r1, r0, c0_bias, 1-v1\ncnd r0, r0.a, r1, r0\ntexkill t1\n"},
    {"ps_1_4",
     "ps_1_4\ndef c0, 0.6, 0.4, 0.5, 0.2\ntexld r0, t0_dz\ntexcrd r1.rgb, t1\ncnd r2, c0, r0, r1\nphase\n"
     "texld r3, r2\nlrp r0, c0.x, r2, r3\n"},
    {"ps_2_0",
     "ps_2_0\ndcl t0\ndcl t1\ndcl v0\ndcl_2d s3\ndcl_cube s1\ndef c0, -1, 0, 1, 0.5\ntexldp r0, t0, s3\n"
     "texld r1, t1, s1\ntexldb r4, t0, s3\ncmp r2, c0, r0, r1\nlrp r3, c0.w, r2, v0\nnrm r4.xyz, r3\n"
     "pow r5.x, r4.x, c1.z\nabs r5.y, c0.x\ndp2add r5.z, r4, r3, c0.z\ntexkill t0\nmov oC0, r5\n"
     "mov_sat oC1, r3\nmov oDepth, r5.x\n"},
};

TEST(GlslTranslator, VertexAndPixelShadersCompileAndLink) {
  shader::GlslShader vs;
  std::string error;
  ASSERT_TRUE(Translate(kVertex, &vs, &error)) << error;
  ASSERT_EQ(vs.inputs.size(), 3u);
  EXPECT_EQ(vs.inputs[1].location, 7u);
  EXPECT_EQ(vs.inputs[1].usage, shader::USAGE_TEXCOORD);
  for (const PixelCase& c : kPixel) {
    SCOPED_TRACE(c.name);
    shader::GlslShader ps;
    ASSERT_TRUE(Translate(c.text, &ps, &error)) << error;
    std::string log;
    EXPECT_TRUE(CompileGlsl(vs.source, ps.source, &log)) << log;
  }
}

TEST(GlslTranslator, ReportsSamplersAndTheirTypes) {
  shader::GlslShader ps;
  std::string error;
  ASSERT_TRUE(Translate(kPixel[2].text, &ps, &error)) << error;
  EXPECT_EQ(ps.samplerMask, (1u << 3) | (1u << 1));
  EXPECT_EQ(ps.samplerTypes[3], shader::TEXTURE_2D);
  EXPECT_EQ(ps.samplerTypes[1], shader::TEXTURE_CUBE);
  ASSERT_TRUE(Translate(kPixel[0].text, &ps, &error)) << error;
  EXPECT_EQ(ps.samplerMask, 1u);  // tex t0 reads stage 0; texcoord reads none
}

TEST(GlslTranslator, CallerSuppliedFinishFunctionsAreOnlyDeclared) {
  AssembleResult r = Assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n");
  shader::ShaderProgram p;
  std::string error;
  ASSERT_TRUE(shader::DecodeShader(r.tokens.data(), r.tokens.size(), &p, &error));
  shader::GlslShader out;
  shader::TranslateOptions options;
  options.defaultFinish = false;
  ASSERT_TRUE(shader::TranslateToGlsl(p, options, &out, &error)) << error;
  EXPECT_NE(out.source.find("vec4 qsb_FinishPosition(vec4 p);"), std::string::npos);
  EXPECT_EQ(out.source.find("QsbFixup"), std::string::npos);
}

}  // namespace
