// The device's fixed-function emulation writes vertex shader assembly from
// fixed text pieces. Every piece, in the combinations the device produces, must
// assemble exactly as written, and the result must compute what the pieces
// mean.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/d3d9/shader/GlslTranslator.h"
#include "platform/d3d9/shader/ShaderInterpreter.h"
#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3dx9/tests/GlslCheck.h"
#include "platform/d3dx9/tests/ShaderTestUtil.h"

namespace emulation_text_tests {

namespace {

// Each entry skins v0 into r4 with b+1 four-row matrices at c9, c13, c17 and c21. Entry 0 is a
// plain transform. The others transform into r0..r3, then add each weight times its matrix and
// subtract that weight times the last matrix, so the last matrix gets one minus the sum of the v1
// weights: for one weight w, r4 = w·r0 + r1 − w·r1.
const char* const kVertexBlend[4] = {
    "mul r4,c[9],v0.x\nmad r4,c[9+1],v0.y,r4\nmad r4,c[9+2],v0.z,r4\nmad r4,c[9+3],v0.w,r4\n",
    "mul r0,c[9],v0.x\nmad r0,c[9+1],v0.y,r0\nmad r0,c[9+2],v0.z,r0\nmad r0,c[9+3],v0.w,r0\nmul "
    "r1,c[13],v0.x\nmad r1,c[13+1],v0.y,r1\nmad r1,c[13+2],v0.z,r1\nmad r1,c[13+3],v0.w,r1\nmad r4,r0,v1.x,r1\nmad "
    "r4,r1,-v1.x,r4\n",
    "mul r0,c[9],v0.x\nmad r0,c[9+1],v0.y,r0\nmad r0,c[9+2],v0.z,r0\nmad r0,c[9+3],v0.w,r0\nmul "
    "r1,c[13],v0.x\nmad r1,c[13+1],v0.y,r1\nmad r1,c[13+2],v0.z,r1\nmad r1,c[13+3],v0.w,r1\nmul "
    "r2,c[17],v0.x\nmad r2,c[17+1],v0.y,r2\nmad r2,c[17+2],v0.z,r2\nmad r2,c[17+3],v0.w,r2\nmad "
    "r4,r0,v1.x,r2\nmad r4,r2,-v1.x,r4\nmad r4,r1,v1.y,r4\nmad r4,r2,-v1.y,r4\n",
    "mul r0,c[9],v0.x\nmad r0,c[9+1],v0.y,r0\nmad r0,c[9+2],v0.z,r0\nmad r0,c[9+3],v0.w,r0\nmul "
    "r1,c[13],v0.x\nmad r1,c[13+1],v0.y,r1\nmad r1,c[13+2],v0.z,r1\nmad r1,c[13+3],v0.w,r1\nmul "
    "r2,c[17],v0.x\nmad r2,c[17+1],v0.y,r2\nmad r2,c[17+2],v0.z,r2\nmad r2,c[17+3],v0.w,r2\nmul "
    "r3,c[21],v0.x\nmad r3,c[21+1],v0.y,r3\nmad r3,c[21+2],v0.z,r3\nmad r3,c[21+3],v0.w,r3\nmad "
    "r4,r0,v1.x,r3\nmad r4,r3,-v1.x,r4\nmad r4,r1,v1.y,r4\nmad r4,r3,-v1.y,r4\nmad r4,r2,v1.z,r4\nmad "
    "r4,r3,-v1.z,r4\n",
};
// r5 is r4 transformed by rows c5..c8; the texture tail copies it to oT2.
const char* const kViewPosition =
    "mul r5,c[5],r4.x\nmad r5,c[5+1],r4.y,r5\nmad r5,c[5+2],r4.z,r5\nmad r5,c[5+3],r4.w,r5\n";
// r6 is r4 transformed by rows c1..c4; kOutputFromClip and the fog pieces read it.
const char* const kClipPosition =
    "mul r6,c[1],r4.x\nmad r6,c[1+1],r4.y,r6\nmad r6,c[1+2],r4.z,r6\nmad r6,c[1+3],r4.w,r6\n";
// r11 becomes the unit vector from the point c25 to r4; r0.x is scratch.
const char* const kEyeDirection = "sub r11,r4,c25\ndp3 r0.x,r11,r11\nrsq r0.x,r0.x\nmul r11,r11,r0.x\n";

// Same weighting as kVertexBlend, applied to the normal v3 into r7, but using only the first three
// rows of each matrix, so a translation row such as c12 never moves the normal.
const char* const kNormalBlend[4] = {
    "mul r7,c[9],v3.x\nmad r7,c[9+1],v3.y,r7\nmad r7,c[9+2],v3.z,r7\n",
    "mul r0,c[9],v3.x\nmad r0,c[9+1],v3.y,r0\nmad r0,c[9+2],v3.z,r0\nmul r1,c[13],v3.x\nmad r1,c[13+1],v3.y,r1\nmad "
    "r1,c[13+2],v3.z,r1\nmad r7,r0,v1.x,r1\nmad r7,r1,-v1.x,r7\n",
    "mul r0,c[9],v3.x\nmad r0,c[9+1],v3.y,r0\nmad r0,c[9+2],v3.z,r0\nmul r1,c[13],v3.x\nmad r1,c[13+1],v3.y,r1\nmad "
    "r1,c[13+2],v3.z,r1\nmul r2,c[17],v3.x\nmad r2,c[17+1],v3.y,r2\nmad r2,c[17+2],v3.z,r2\nmad r7,r0,v1.x,r2\nmad "
    "r7,r2,-v1.x,r7\nmad r7,r1,v1.y,r7\nmad r7,r2,-v1.y,r7\n",
    "mul r0,c[9],v3.x\nmad r0,c[9+1],v3.y,r0\nmad r0,c[9+2],v3.z,r0\nmul r1,c[13],v3.x\nmad r1,c[13+1],v3.y,r1\nmad "
    "r1,c[13+2],v3.z,r1\nmul r2,c[17],v3.x\nmad r2,c[17+1],v3.y,r2\nmad r2,c[17+2],v3.z,r2\nmul r3,c[21],v3.x\nmad "
    "r3,c[21+1],v3.y,r3\nmad r3,c[21+2],v3.z,r3\nmad r7,r0,v1.x,r3\nmad r7,r3,-v1.x,r7\nmad r7,r1,v1.y,r7\nmad "
    "r7,r3,-v1.y,r7\nmad r7,r2,v1.z,r7\nmad r7,r3,-v1.z,r7\n",
};
const char* const kNormalize = "dp3 r0,r7,r7\nrsq r0.x, r0.x\nmul r7, r7, r0.x\n";
// Only rows c5..c7, so r8 is r7 without translation; it ends up in oT1.
const char* const kViewNormal = "mul r8,c[5],r7.x\nmad r8,c[5+1],r7.y,r8\nmad r8,c[5+2],r7.z,r8\n";

// kOutputFromWorld repeats the c1..c4 transform straight into oPos and overwrites r0 on the way.
const char* const kOutputFromClip = "mov oPos,r6\n";
const char* const kOutputFromWorld =
    "mul r0,c[1],r4.x\nmad r0,c[1+1],r4.y,r0\nmad r0,c[1+2],r4.z,r0\nmad oPos,c[1+3],r4.w,r0\n";
const char* const kOutputPretransformed = "mov oPos,v0\n";

// Fog comes from r6.w and c26.x. Mode 0 is 2^(w·c26.x) and mode 1 is 2^(w²·c26.x), both taken from
// expp's z and capped at c0.w. Mode 2 is w·c26.x + c26.y, held at or above c0.x.
const char* const kFog[3] = {
    "mul r0.x,r6.w,c26.x\nexpp r0,r0.x\nmin oFog,r0.z,c0.w\n",
    "mul r0.x,r6.w,r6.w\nmul r0.x,r0.x,c26.x\nexpp r0,r0.x\nmin oFog,r0.z,c0.w\n",
    "mad r0.x,r6.w,c26.x,c26.y\nmax oFog,r0.x,c0.x\n",
};

// Light constants start at c[a0.x]: colour, position, then attenuation factors x + y·d + z·d². The
// mul that normalises r0 also turns r0.w from d² into d, so the linear term is added after it: for
// d = 10 and (1, 0.1, 0.01), r2.x = 100·0.01 + 1, then + 10·0.1 = 3. It leaves L in r0, N·L in
// r1.x and the attenuated colour in r3.
const char* const kPointDiffuse =
    "sub r0.xyz,c[a0.x+1],r4\ndp3 r0.w,r0.xyz,r0.xyz\nrsq r1.x,r0.w\nmad r2.x,r0.w,c[a0.x+2].z,c[a0.x+2].x\nmul "
    "r0,r0,r1.x\nmad r2.x,r0.w,c[a0.x+2].y,r2.x\nrcp r3.x,r2.x\ndp3 r1.x,r7,r0\nmax r2.x,r1.x,c0.x\nmul "
    "r3,c[a0.x],r3.x\nmad r9.xyz,r2.x,r3,r9\n";
// Like kPointDiffuse, plus a cone factor: L·(−c[a0.x+3]), minus c[a0.x+4].y, times c[a0.x+4].z,
// clamped to c0.x..c0.w and multiplied by 1/attenuation. It leaves r0, r1.x and r3 in the form
// kPointSpecular reads.
const char* const kSpotDiffuse =
    "sub r0.xyz,c[a0.x+1],r4\ndp3 r0.w,r0.xyz,r0.xyz\nrsq r1.x,r0.w\nmad r2.x,r0.w,c[a0.x+2].z,c[a0.x+2].x\nmul "
    "r0,r0,r1.x\nmad r2.x,r0.w,c[a0.x+2].y,r2.x\ndp3 r3.x,r0,-c[a0.x+3]\nrcp r2.x,r2.x\nsub "
    "r3.x,r3.x,c[a0.x+4].y\nmul r3.x,r3.x,c[a0.x+4].z\nmax r3.x,r3.x,c0.x\nmin r3.x,r3.x,c0.w\nmul "
    "r3.x,r3.x,r2.x\ndp3 r1.x,r7,r0\nmax r2.x,r1.x,c0.x\nmul r3,c[a0.x],r3.x\nmad r9.xyz,r2.x,r3,r9\n";
// Reads r0, r1.x and r3 from the preceding diffuse piece, so it must follow it. The half vector is
// normalise(L − r11). lit, given N·H in y and the power c26.w in w, puts the specular term in
// r0.z.
const char* const kPointSpecular =
    "sub r2,r0,r11\ndp3 r0.w,r2,r2\nrsq r0.w,r0.w\nmul r2,r2,r0.w\ndp3 r1.yz,r2,r7\nmov r1.w,c26.w\nlit r0,r1\nmad "
    "r10.xyz,r0.z,r3,r10\n";
// c[a0.x+1] is the direction the light travels, so N is dotted with its negation. The unclamped
// dot stays in r0.x and serves as lit's gate in kDirectionalSpecular.
const char* const kDirectionalDiffuse = "dp3 r0.x,r7,-c[a0.x+1]\nmax r1.x,r0.x,c0.x\nmad r9.xyz,r1.x,c[a0.x],r9\n";
// The half vector normalise(r11 + dir) is negated before the dot with N. The term is scaled by
// c[a0.x] without attenuation.
const char* const kDirectionalSpecular =
    "add r1,r11,c[a0.x+1]\ndp3 r0.w,r1,r1\nrsq r0.w,r0.w\nmul r1,r1,r0.w\ndp3 r0.yz,-r1,r7\nmov r0.w,c26.w\nlit "
    "r0,r0\nmad r10.xyz,r0.z,c[a0.x],r10\n";
// There is no clamp, so a negative N·c[a0.x+1] subtracts light.
const char* const kHemisphere = "dp3 r0.x,r7,c[a0.x+1]\nmad r9.xyz,c[a0.x],r0.x,r9\n";

// r0 = r11 − 2(r11·r7)·r7, with the 2 taken from c0.z.
const char* const kReflection = "dp3 r0,r11,r7\nmul r0,r0,c0.z\nmad r0,-r0,r7,r11\n";

const char* const kColorLightingOff = "mov oD0,v5\nmov oD1,v6\n";
// oD0 = r9·c28 + c27·c29 + c31, starting from c0.xxxx as zero; oD1 = r10·c30.
const char* const kColorLit =
    "mov r0,c0.xxxx\nmad r0,r9,c28,r0\nmov r1,c27\nmad r0,r1,c29,r0\nadd r0,c31,r0\nmov oD0,r0\nmul r0,r10,c30\nmov "
    "oD1,r0\n";
// v5 takes the place of c28 and c29, and v6 the place of c31 and c30.
const char* const kColorFromVertex =
    "mov r0,c0.xxxx\nmad r0,r9,v5,r0\nmad r0,c27,v5,r0\nadd r0,v6,r0\nmov oD0,r0\nmul r0,r10,v6\nmov oD1,r0\n";

// These register numbers are the ones the pieces read; texture set n goes in v7+n.
std::string Declarations(bool blend, bool normal, bool colours, int texSets) {
  std::string s = "dcl_position0 v0\n";
  if (blend) s += "dcl_blendweight0 v1\n";
  if (normal) s += "dcl_normal0 v3\n";
  if (colours) s += "dcl_color0 v5\ndcl_color1 v6\n";
  for (int n = 0; n < texSets; ++n) s += "dcl_texcoord" + std::to_string(n) + " v" + std::to_string(7 + n) + "\n";
  return s;
}

// Texture coordinate pieces for stage s: a plain copy, a transformed set and a
// projected one.
std::string TexturePieces(int stages) {
  std::string s;
  for (int st = 0; st < stages; ++st) {
    std::string dst = "oT" + std::to_string(st) + ".xy";
    std::string src = "v" + std::to_string(7 + st);
    // Stages 0..3 load a0.x from c36 and stages 4..7 from c37, choosing the component by st % 4.
    std::string base = "mov a0.x,c3" + std::to_string(6 + st / 4) + "." + "xyzw"[st % 4] + "\n";
    // The form cycles with st % 3. For example, stage 5 is projective, with base c37.y, source v12
    // and output oT5.xy.
    switch (st % 3) {
      case 0:
        s += "mov " + dst + "," + src + "\n";
        break;
      case 1:
        s += base;
        for (int k = 0; k < 3; ++k)
          s += std::string("dp4 r1.") + "xyzw"[k] + ",c[a0.x+" + std::to_string(k) + "]," + src + "\n";
        s += "mov " + dst + ",r1\n";
        break;
      default:
        s += base;
        for (int k = 0; k < 4; ++k)
          s += std::string("dp4 r1.") + "xyzw"[k] + ",c[a0.x+" + std::to_string(k) + "]," + src + "\n";
        s += "rcp r2.x,r1.w\n";
        s += "mul " + dst + ",r1,r2.x\n";
        break;
    }
  }
  return s;
}

// Every combination the loops cover must assemble, decode as version 1.1 and translate to GLSL
// that compiles.
TEST(EmulationTexts, EveryCombinationAssembles) {
  int count = 0;
  for (int b = 0; b < 4; ++b) {
    // −1 means no fog piece.
    for (int fog = -1; fog < 3; ++fog) {
      for (int lights = 0; lights < 2; ++lights) {
        // 8 stages use both c36 and c37 and inputs v7..v14.
        for (int stages = 0; stages <= 8; stages += 4) {
          std::string text = "vs.1.1\n" + Declarations(b > 0, true, true, stages);
          text += kVertexBlend[b];
          text += kViewPosition;
          text += kClipPosition;
          text += kEyeDirection;
          text += kNormalBlend[b];
          text += kNormalize;
          text += kViewNormal;
          text += kOutputFromClip;
          if (fog >= 0) text += kFog[fog];
          if (lights) {
            // The sums start at (0,0,0,c0.w); the pieces write only xyz, so w stays at c0.w.
            text += "mov r9,c0.xxxw\nmov r10,c0.xxxw\n";
            // i % 4 cycles point, spot, directional and hemisphere, so each kind appears twice,
            // each with its own base in c34 or c35.
            const char* bases[] = {"c34.x", "c34.y", "c34.z", "c34.w", "c35.x", "c35.y", "c35.z", "c35.w"};
            for (int i = 0; i < 8; ++i) {
              text += std::string("mov a0.x,") + bases[i] + "\n";
              switch (i % 4) {
                case 0:
                  text += std::string(kPointDiffuse) + kPointSpecular;
                  break;
                case 1:
                  text += std::string(kSpotDiffuse) + kPointSpecular;
                  break;
                case 2:
                  text += std::string(kDirectionalDiffuse) + kDirectionalSpecular;
                  break;
                default:
                  text += kHemisphere;
                  break;
              }
            }
            text += kColorLit;
          } else {
            text += kColorLightingOff;
          }
          text += TexturePieces(stages);
          // r8 and r5 were written before lighting and must survive the lighting and texture
          // pieces to reach oT1 and oT2.
          if (stages) text += kReflection + std::string("mov oT0.xy,r0\nmov oT1.xy,r8\nmov oT2.xy,r5\n");
          SCOPED_TRACE(text);
          AssembleResult r = Assemble(text);
          ASSERT_EQ(r.hr, S_OK) << r.errors;
          shader::ShaderProgram program;
          std::string error;
          ASSERT_TRUE(shader::DecodeShader(r.tokens.data(), r.tokens.size(), &program, &error)) << error;
          // 0xFFFE marks a vertex shader; 0x0101 is version 1.1.
          EXPECT_EQ(program.versionToken, 0xFFFE0101u);
          // The GLSL translation compiles.
          shader::GlslShader glsl;
          ASSERT_TRUE(shader::TranslateToGlsl(program, {}, &glsl, &error)) << error;
          std::string log;
          ASSERT_TRUE(CompileGlsl(glsl.source, "", &log)) << log;
          ++count;
        }
      }
    }
  }
  // 4 blend counts × 4 fog choices × 2 lighting choices × 3 stage counts = 96 programs.
  EXPECT_EQ(count, 4 * 4 * 2 * 3);
  // The remaining output and colour forms.
  for (const char* tail : {kOutputFromWorld, kOutputPretransformed, kColorFromVertex}) {
    std::string text = std::string("vs.1.1\n") + Declarations(false, true, true, 0) + kVertexBlend[0] + tail;
    AssembleResult r = Assemble(text);
    EXPECT_EQ(r.hr, S_OK) << r.errors << text;
  }
}

// Runs assembled text through the decoder and interpreter.
class Runner {
 public:
  explicit Runner(const std::string& text) {
    AssembleResult r = Assemble(text);
    EXPECT_EQ(r.hr, S_OK) << r.errors;
    std::string error;
    // ok_ requires both assembly and decoding to succeed. The interpreter is built either way, and
    // Run stops at ok_.
    ok_ = r.hr == S_OK && shader::DecodeShader(r.tokens.data(), r.tokens.size(), &program_, &error);
    EXPECT_TRUE(ok_) << error;
    interp_ = std::make_unique<shader::CShaderInterpreter>(program_);
  }
  shader::CShaderInterpreter& operator*() { return *interp_; }
  shader::CShaderInterpreter* operator->() { return interp_.get(); }
  void Constant(uint32_t i, float x, float y, float z, float w) {
    float v[4] = {x, y, z, w};
    interp_->SetConstantF(i, v, 1);
  }
  void Run() {
    std::string error;
    // A failed ASSERT returns only from Run, so the calling test keeps going.
    ASSERT_TRUE(ok_);
    ASSERT_TRUE(interp_->Run(&error)) << error;
  }

 private:
  bool ok_ = false;
  shader::ShaderProgram program_;
  std::unique_ptr<shader::CShaderInterpreter> interp_;
};

void ExpectVec(const shader::Vec4& v, float x, float y, float z, float w, float eps = 1e-5f) {
  EXPECT_NEAR(v[0], x, eps);
  EXPECT_NEAR(v[1], y, eps);
  EXPECT_NEAR(v[2], z, eps);
  EXPECT_NEAR(v[3], w, eps);
}

// Rows base..base+3 become the identity, with each comparison giving 1 or 0.
void Identity(Runner& r, uint32_t base) {
  for (uint32_t i = 0; i < 4; ++i) r.Constant(base + i, i == 0, i == 1, i == 2, i == 3);
}

TEST(EmulationTexts, WorldTransformPointLightAndMaterialColour) {
  std::string text = "vs.1.1\n" + Declarations(false, true, false, 0) + kVertexBlend[0] + kNormalBlend[0] +
                     kOutputFromWorld + "mov r9,c0.xxxw\nmov a0.x,c34.x\n" + kPointDiffuse +
                     "mov r0,c0.xxxx\nmad r0,r9,c28,r0\nmov r1,c27\nmad r0,r1,c29,r0\nadd r0,c31,r0\nmov oD0,r0\n";
  Runner r(text);
  // The pieces use c0.x as 0 and c0.w as 1.
  r.Constant(0, 0, 0.5f, 2, 1);
  Identity(r, 1);  // view-projection
  // World: translation (1, 2, 3) in row-vector rows c9..c12.
  Identity(r, 9);
  r.Constant(12, 1, 2, 3, 1);
  r.Constant(27, 0, 0, 0, 0);
  r.Constant(28, 1, 1, 1, 1);
  r.Constant(29, 0, 0, 0, 0);
  r.Constant(31, 0, 0, 0, 0);
  // a0.x = 38 points the light at c38..c40.
  r.Constant(34, 38.0f, 0, 0, 0);
  // Point light: colour, position 10 above the vertex, attenuation 1 + 0.1 d + 0.01 d^2 = 3.
  r.Constant(38, 0.9f, 0.6f, 0.3f, 1);
  r.Constant(39, 1, 2, 13, 1);
  r.Constant(40, 1, 0.1f, 0.01f, 100);
  r->SetInput(0, shader::MakeVec4(0, 0, 0, 1));
  r->SetInput(3, shader::MakeVec4(0, 0, 1, 0));
  r.Run();
  ExpectVec(r->Position(), 1, 2, 3, 1);
  // (0.9, 0.6, 0.3)/3 with N·L = 1; w is 1 from r9.w·c28.w.
  ExpectVec(r->Color(0), 0.3f, 0.2f, 0.1f, 1);

  // Turn the normal away: no light.
  r->SetInput(3, shader::MakeVec4(0, 0, -1, 0));
  r.Run();
  // N·L = −1 clamps to 0.
  ExpectVec(r->Color(0), 0, 0, 0, 1);
}

TEST(EmulationTexts, VertexBlendWeighsTheMatrices) {
  std::string text = "vs.1.1\n" + Declarations(true, false, false, 0) + kVertexBlend[1] + kOutputFromWorld;
  Runner r(text);
  Identity(r, 1);
  Identity(r, 9);
  r.Constant(12, 10, 0, 0, 1);  // matrix 0 moves x by 10
  Identity(r, 13);
  r.Constant(16, 0, 20, 0, 1);  // matrix 1 moves y by 20
  r->SetInput(0, shader::MakeVec4(1, 1, 1, 1));
  r->SetInput(1, shader::MakeVec4(0.25f, 0, 0, 0));
  r.Run();
  // 0.25 of matrix 0 and 0.75 of matrix 1.
  ExpectVec(r->Position(), 1 + 2.5f, 1 + 15, 1, 1);
}

TEST(EmulationTexts, FogModes) {
  struct {
    int mode;
    float w, c26x, c26y, expect;
  } cases[] = {
      {0, 2, -1, 0, 0.25f},       // 2^(w c)
      {1, 2, -0.5f, 0, 0.25f},    // 2^(w^2 c)
      {2, 30, -0.01f, 1, 0.7f},   // w c + d
      {2, 300, -0.01f, 1, 0.0f},  // clamped at 0
      {0, -2, -1, 0, 1.0f},       // clamped at 1
  };
  for (const auto& c : cases) {
    // r6 is a copy of the input, so the fog piece reads the case's w directly. For example, mode 2
    // with w = 30 gives −0.3 + 1 = 0.7.
    std::string text = std::string("vs.1.1\ndcl_position0 v0\n") + "mov r6,v0\n" + kFog[c.mode] + "mov oPos,r6\n";
    Runner r(text);
    r.Constant(0, 0, 0.5f, 2, 1);
    r.Constant(26, c.c26x, c.c26y, 0, 0);
    r->SetInput(0, shader::MakeVec4(0, 0, 0, c.w));
    r.Run();
    EXPECT_NEAR(r->Fog(), c.expect, 1e-5f) << "mode " << c.mode << " w " << c.w;
  }
}

TEST(EmulationTexts, DirectionalSpecularUsesLit) {
  std::string text = std::string("vs.1.1\ndcl_position0 v0\ndcl_normal0 v3\n") + kVertexBlend[0] + kNormalBlend[0] +
                     kEyeDirection + kOutputFromWorld + "mov r9,c0.xxxw\nmov r10,c0.xxxw\nmov a0.x,c34.x\n" +
                     kDirectionalDiffuse + kDirectionalSpecular + "mov oD0,r9\nmov oD1,r10\n";
  Runner r(text);
  r.Constant(0, 0, 0.5f, 2, 1);
  Identity(r, 1);
  Identity(r, 9);
  r.Constant(25, 0, 0, -5, 1);  // eye behind the vertex on -z... looking at +z
  r.Constant(26, 0, 0, 0, 8);   // specular power
  r.Constant(34, 38, 0, 0, 0);
  r.Constant(38, 1, 1, 1, 1);
  // Light travelling along -z (towards the eye side), normal facing the eye.
  r.Constant(39, 0, 0, 1, 0);
  r->SetInput(0, shader::MakeVec4(0, 0, 0, 1));
  r->SetInput(3, shader::MakeVec4(0, 0, -1, 0));
  r.Run();
  // N·(−dir) = (0,0,−1)·(0,0,−1) = 1; w stays 1 because the pieces write only xyz.
  ExpectVec(r->Color(0), 1, 1, 1, 1);
  // Eye direction (0,0,1); halfway vector normalise(eye + dir) = (0,0,1): N.H = -1 → with
  // the negation, 1: full specular.
  ExpectVec(r->Color(1), 1, 1, 1, 1);
}

}  // namespace

}  // namespace emulation_text_tests
