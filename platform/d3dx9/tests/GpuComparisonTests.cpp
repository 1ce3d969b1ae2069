// Assembled shaders run two ways, translated to GLSL on OpenGL (headless
// through EGL) and in the CPU interpreter, with the same random inputs and
// constants: their results must agree. Skipped where no OpenGL 4.5 context can
// be made.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/shader/GlslTranslator.h"
#include "platform/d3d9/shader/ShaderContainer.h"
#include "platform/d3d9/shader/ShaderInterpreter.h"
#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/d3dx9/tests/ShaderTestUtil.h"

namespace gpu_comparison_tests {

namespace {

using shader::Vec4;

// Makes a headless OpenGL 4.5 core context current and caches the outcome in state, so later tests
// get the same answer without a second attempt. State becomes 2 before any EGL call, so each early
// return leaves it marked unavailable; only a fully current context sets 1. The surfaceless Mesa
// platform needs no window and no config (EGL_NO_CONFIG_KHR), and the context is bound with no
// draw or read surface, so all rendering goes to framebuffer objects.
bool MakeContext() {
  static int state = 0;  // 0 untried, 1 ready, 2 unavailable
  if (state) return state == 1;
  state = 2;
  // eglGetPlatformDisplayEXT is an extension entry point looked up at run time; a null pointer
  // means this EGL cannot provide it.
  auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getDisplay) return false;
  EGLDisplay d = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major, minor;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) return false;
  const EGLint attrs[] = {
      EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
  if (c == EGL_NO_CONTEXT || !eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) return false;
  state = 1;
  return true;
}

// Returns the shader handle even when compilation fails: the failure is recorded with ADD_FAILURE,
// a non-fatal failure carrying the info log (cut to 4096 bytes) and the source, and the caller's
// later Link assertion is what stops the test.
GLuint CompileStage(GLenum stage, const std::string& text) {
  GLuint s = glCreateShader(stage);
  const char* p = text.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetShaderInfoLog(s, sizeof(log), nullptr, log);
    ADD_FAILURE() << log << "\n" << text;
  }
  return s;
}

// Links an already attached program and returns the link status, so callers can ASSERT on it after
// the log has been reported as a non-fatal failure.
bool Link(GLuint program) {
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    ADD_FAILURE() << log;
  }
  return ok;
}

// Creates a uniform buffer filled with size bytes from data and binds it at the given binding
// point; the caller owns the returned name. The tests below put vertex float, int and bool
// registers at bindings 0, 1 and 2, pixel ones at 3, 4 and 5.
GLuint Ubo(GLuint binding, const void* data, size_t size) {
  GLuint b;
  glCreateBuffers(1, &b);
  glNamedBufferData(b, static_cast<GLsizeiptr>(size), data, GL_STATIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, binding, b);
  return b;
}

// Assembles text and decodes the token stream into *p. Both steps report through non-fatal EXPECTs
// so their messages appear, decoding runs only when assembly returned S_OK, and the returned bool
// lets the caller ASSERT.
bool Decode(const std::string& text, shader::ShaderProgram* p) {
  AssembleResult r = Assemble(text);
  EXPECT_EQ(r.hr, S_OK) << r.errors;
  std::string error;
  bool ok = r.hr == S_OK && shader::DecodeShader(r.tokens.data(), r.tokens.size(), p, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

// An infinite CPU value passes when the GPU value is infinite or beyond 1e30 in magnitude, so a
// huge finite GPU result also counts. Otherwise the tolerance is absolute below 1 and relative
// above: cpu 0.5 allows ±0.002, cpu 100 allows ±0.2.
void ExpectClose(float gpu, float cpu, const std::string& what) {
  if (std::isinf(cpu)) {
    EXPECT_TRUE(std::isinf(gpu) || std::fabs(gpu) > 1e30f) << what << " gpu " << gpu;
    return;
  }
  EXPECT_NEAR(gpu, cpu, 2e-3f * std::max(1.0f, std::fabs(cpu))) << what;
}

// The vs_2_0 program reads b0, set true on both sides by the test, so its if takes the nrm branch;
// its loop runs aL from 16 in steps of 1 for 4 passes (c16..c19), and mova indexes c20..c24.
const char* const kVertexPrograms[] = {
    // Transforms, lighting arithmetic, relative addressing, the 1.1 partial-precision ops.
    "vs_1_1\n"
    "dcl_position v0\ndcl_normal v3\ndcl_texcoord0 v7\n"
    "m4x4 oPos, v0, c0\n"
    "m3x3 r0.xyz, v3, c4\n"
    "dp3 r0.w, r0, r0\n"
    "rsq r0.w, r0.w\n"
    "mul r1, r0, r0.w\n"
    "dp3 r2.x, r1, c8\n"
    "dp3 r2.y, r1, c9\n"
    "mov r2.w, c9.w\n"
    "lit r3, r2\n"
    "mov a0.x, c10.x\n"
    "mad oD0, r3.y, c[a0.x+11], c12\n"
    "slt r4, v0, c13\n"
    "sge r5, v0, c13\n"
    "mad oD1, r4, c14, r5\n"
    "frc r6, v7\n"
    "expp r7, v7.x\n"
    "mul oT0, r6, r7\n"
    "logp r8, c14.x\n"
    "dst r9, r8, v7\n"
    "mad oT1, r9, c15, -r8\n"
    "min r10, v7, c15\n"
    "max r10.zw, r10, -v7\n"
    "mov oT2, r10\n"
    "mad oFog, r8.y, c15.x, c15.y\n",
    // vs_2_0: loops, conditionals, mova and the added arithmetic.
    "vs_2_0\n"
    "dcl_position v0\ndcl_texcoord0 v7\n"
    "defi i0, 3, 0, 0, 0\n"
    "defi i1, 4, 16, 1, 0\n"
    "mov r0, c0\n"
    "rep i0\n"
    "  mad r0, r0, c1, v7\n"
    "endrep\n"
    "mov r1, c2\n"
    "loop aL, i1\n"
    "  add r1, r1, c[aL+0]\n"
    "endloop\n"
    "mova a0.x, v7.w\n"
    "add r2, r1, c[a0.x+20]\n"
    "if b0\n"
    "  nrm r3, r2\n"
    "else\n"
    "  abs r3, r2\n"
    "endif\n"
    "crs r4.xyz, r3, v0\n"
    "sgn r5, v0, r6, r7\n"
    "pow r6.x, v7.x, c3.y\n"
    "sincos r6.yz, v0.x, c30, c31\n"
    "lrp r7, c3.z, r4, r5\n"
    "mov oPos, v0\n"
    "mov oT0, r0\n"
    "mov oT1, r3\n"
    "mov oT2, r6\n"
    "mov oD0, r7\n"
    "exp r8.x, c3.w\n"
    "log r8.y, v7.y\n"
    "rcp r8.z, v0.y\n"
    "mov oD1, r8\n",
};

// Runs each vertex program through transform feedback on the GPU and through the interpreter on
// the CPU with the same 64 random vertices, then compares every output component. The seed is
// fixed, so a failure repeats with the same inputs.
TEST(GpuComparison, VertexShadersAgreeWithTheInterpreter) {
  if (!MakeContext()) QSB_MISSING("no OpenGL 4.5 context");
  std::mt19937 gen(2024);
  // Draws need a complete framebuffer, even with rasterisation off.
  GLuint fbo, target;
  glCreateFramebuffers(1, &fbo);
  glCreateTextures(GL_TEXTURE_2D, 1, &target);
  // A 1×1 RGBA8 target is enough, since rasteriser discard means no pixel is written.
  glTextureStorage2D(target, 1, GL_RGBA8, 1, 1);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  for (const char* text : kVertexPrograms) {
    SCOPED_TRACE(text);
    shader::ShaderProgram program;
    ASSERT_TRUE(Decode(text, &program));
    shader::GlslShader glsl;
    std::string error;
    ASSERT_TRUE(shader::TranslateToGlsl(program, {}, &glsl, &error)) << error;

    GLuint prog = glCreateProgram();
    GLuint vs = CompileStage(GL_VERTEX_SHADER, glsl.source);
    glAttachShader(prog, vs);
    // Transform feedback captures these outputs interleaved in this order, so each vertex's record
    // is six vec4s followed by the fog scalar; a name that is not an output of the translated
    // shader makes linking fail.
    const char* varyings[] = {"gl_Position", "qsb_T0", "qsb_T1", "qsb_T2", "qsb_D0", "qsb_D1", "qsb_Fog"};
    // Must come before Link, because the captured varyings take effect only when the program is
    // linked.
    glTransformFeedbackVaryings(prog, 7, varyings, GL_INTERLEAVED_ATTRIBS);
    ASSERT_TRUE(Link(prog));
    glUseProgram(prog);

    // Constants: random, with the address base and loop registers in range.
    std::vector<float> c(256 * 4);
    for (float& f : c) f = u(gen);
    c[10 * 4] = 1.5f;  // a0.x = 1 → c12
    // All int registers are zero on the GPU side and the vs_2_0 program sets i0 and i1 itself with
    // defi; bools {1} sets only b0.
    int ints[16 * 4] = {};
    int bools[16 * 4] = {1};
    float fixup[4] = {1, 1, 0, 0};
    GLuint ubos[4] = {Ubo(0, c.data(), c.size() * 4), Ubo(1, ints, sizeof(ints)), Ubo(2, bools, sizeof(bools)),
                      Ubo(6, fixup, sizeof(fixup))};

    const int n = 64;
    // Sixteen input registers per vertex, four floats each: vertex v, register r, component k sits
    // at (v*16 + r)*4 + k, e.g. vertex 2, register 7, w at 159.
    std::vector<float> attrs(static_cast<size_t>(n) * 16 * 4);
    for (int v = 0; v < n; ++v)
      for (int r = 0; r < 16; ++r)
        for (int k = 0; k < 4; ++k) attrs[(v * 16 + r) * 4 + k] = u(gen);
    for (int v = 0; v < n; ++v) attrs[(v * 16 + 7) * 4 + 3] = static_cast<float>(v % 5);  // mova index 0..4
    GLuint vao, vbo, tf;
    glCreateVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glCreateBuffers(1, &vbo);
    glNamedBufferData(vbo, static_cast<GLsizeiptr>(attrs.size() * 4), attrs.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Each declared attribute reads four floats at offset location*16 within a 256-byte vertex
    // record (stride 16*16); the interpreter below reads register r from slot r, so both sides see
    // the same data for an input whose location equals its register number.
    for (const shader::VertexInput& in : glsl.inputs) {
      glEnableVertexAttribArray(in.location);
      glVertexAttribPointer(in.location, 4, GL_FLOAT, GL_FALSE, 16 * 16,
                            reinterpret_cast<const void*>(static_cast<uintptr_t>(in.location * 16)));
    }
    // Six vec4 varyings and the fog float make a 25-float record per vertex; the capture buffer
    // holds n records and vertex v's starts at v*stride.
    const int stride = 4 * 6 + 1;
    glCreateBuffers(1, &tf);
    glNamedBufferData(tf, n * stride * 4, nullptr, GL_STATIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, tf);
    // Discard stops the points right after transform feedback, so only the captured outputs
    // matter; it is switched off again before the next program.
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, n);
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    std::vector<float> out(static_cast<size_t>(n) * stride);
    glGetNamedBufferSubData(tf, 0, static_cast<GLsizeiptr>(out.size() * 4), out.data());
    // One error check after the readback catches a GL error raised anywhere in the setup, draw or
    // copy above.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The interpreter gets the same float and int constants; b0 is set explicitly because the
    // bools array feeds only the GPU.
    shader::CShaderInterpreter interp(program);
    interp.SetConstantF(0, c.data(), 256);
    interp.SetConstantI(0, ints, 16);
    interp.SetConstantBool(0, true);
    // Vertices run one at a time on the CPU, all sixteen registers reloaded each time, and vertex
    // v is matched to transform-feedback record v, which GL_POINTS writes in draw order.
    for (int v = 0; v < n; ++v) {
      for (int r = 0; r < 16; ++r) {
        const float* a = &attrs[(v * 16 + r) * 4];
        interp.SetInput(r, shader::MakeVec4(a[0], a[1], a[2], a[3]));
      }
      ASSERT_TRUE(interp.Run(&error)) << error;
      const float* g = &out[static_cast<size_t>(v) * stride];
      const Vec4* cpu[6] = {&interp.Position(),     &interp.TexCoordOut(0), &interp.TexCoordOut(1),
                            &interp.TexCoordOut(2), &interp.Color(0),       &interp.Color(1)};
      for (int o = 0; o < 6; ++o)
        for (int k = 0; k < 4; ++k)
          // Colours leave the vertex shader saturated.
          ExpectClose(g[o * 4 + k], o >= 4 ? std::clamp((*cpu[o])[k], 0.0f, 1.0f) : (*cpu[o])[k],
                      "vertex " + std::to_string(v) + " output " + varyings[o] + "." + "xyzw"[k]);
      // Fog is float 24 of the record, after the six vec4s, and is compared clamped to [0, 1] like
      // the colours.
      ExpectClose(g[24], std::clamp(interp.Fog(), 0.0f, 1.0f), "vertex " + std::to_string(v) + " fog");
    }
    // Per-program objects are released each iteration; the framebuffer is shared by all programs
    // and deleted after the loop.
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &tf);
    glDeleteBuffers(4, ubos);
    glDeleteVertexArrays(1, &vao);
    glDeleteShader(vs);
    glDeleteProgram(prog);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
}

// Only the ps_2_0 program samples (s2) and writes two colour outputs; the 1.x programs leave their
// colour in r0, so a single output is compared for them.
const char* const kPixelPrograms[] = {
    "ps_2_0\n"
    "dcl t0\ndcl t1\ndcl v0\ndcl_2d s2\n"
    "def c7, 0.5, -0.25, 2, 1\n"
    "texld r0, t1, s2\n"
    "cmp r1, t0, c0, c1\n"
    "lrp r2, v0, r1, t1\n"
    "nrm r3.xyz, r2\n"
    "pow r4.x, t0.x, c7.z\n"
    "abs r4.y, t1.y\n"
    "dp2add r4.z, t0, t1, c7.y\n"
    "rcp r4.w, t0.w\n"
    "mad r5, r3.xyzz, r4, c2\n"
    "max r5, r5, -c3\n"
    "min r5, r5, c7.z\n"
    "frc r6, t1\n"
    "mul r5, r5, r6\n"
    "add r5, r5, r0\n"
    "mov_sat oC1, r5\n"
    "mov oC0, r5\n",
    "ps_1_4\n"
    "def c7, 0.6, 0.4, 0.5, 0.2\n"
    "texcrd r0.rgb, t0\n"
    "texcrd r1.rgb, t1_dz\n"
    "mul_x2 r2, r0, c0_bx2\n"
    "cnd r3, r2, r0, r1\n"
    "mad_sat r4, r3, c1_bias, 1-c2\n"
    "lrp r0, c7.x, r4, r2\n",
    "ps_1_1\n"
    "texcoord t0\n"
    "texcoord t1\n"
    "mul_x4 r0.rgb, t0, v0\n"
    "+add_d2 r0.a, t1_bias, v1\n"
    "mad r1, t0_bx2, c0, -v1\n"
    "dp3_sat r1.rgb, r1, c1\n"
    "cnd r0.rgb, r0.a, r1, r0\n",
};

// Draws each pixel program for 24 random trials, one pixel per trial, reads all results back at
// once, then replays the same trials in the interpreter.
TEST(GpuComparison, PixelShadersAgreeWithTheInterpreter) {
  if (!MakeContext()) QSB_MISSING("no OpenGL 4.5 context");
  std::mt19937 gen(77);
  // 1.x programs get texcoord inputs from unit, in [0.05, 1]; 2.0 programs get u*2, in [-2, 2].
  std::uniform_real_distribution<float> u(-1.0f, 1.0f), unit(0.05f, 1.0f);
  // A vertex shader that hands the same varyings to every pixel.
  const char* vsText =
      "#version 450 core\n"
      "layout(std140, binding = 7) uniform In { vec4 t[8]; vec4 d[2]; };\n"
      "layout(location = 0) out vec4 qsb_T0; layout(location = 1) out vec4 qsb_T1;\n"
      "layout(location = 8) out vec4 qsb_D0; layout(location = 9) out vec4 qsb_D1;\n"
      "void main() {\n"
      "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
      "  gl_Position = vec4(p, 0.0, 1.0);\n"
      "  qsb_T0 = t[0]; qsb_T1 = t[1]; qsb_D0 = d[0]; qsb_D1 = d[1];\n"
      "}\n";
  // Each trial draws its own pixel of a row, read back once per program: the
  // trials queue up without waiting on the rasteriser in between.
  constexpr int kTrials = 24;
  GLuint fbo, colour[2], tex, vao;
  glCreateFramebuffers(1, &fbo);
  glCreateTextures(GL_TEXTURE_2D, 2, colour);
  // Two RGBA32F rows kTrials pixels wide, one per colour output; a float format leaves results
  // outside [0, 1] unclamped, so they match the interpreter's raw values.
  for (GLuint cbuf : colour) glTextureStorage2D(cbuf, 1, GL_RGBA32F, kTrials, 1);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, colour[0], 0);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT1, colour[1], 0);
  const GLenum draw[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glNamedFramebufferDrawBuffers(fbo, 2, draw);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  // A 1×1 texture with nearest filtering and the default repeat wrap returns the same texel for
  // any coordinate, which lets the interpreter's sampler below ignore its arguments; unit 2
  // matches the program's s2.
  glTextureStorage2D(tex, 1, GL_RGBA32F, 1, 1);
  const float texel[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  glTextureSubImage2D(tex, 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT, texel);
  glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTextureUnit(2, tex);
  glCreateVertexArrays(1, &vao);
  glBindVertexArray(vao);

  for (const char* text : kPixelPrograms) {
    SCOPED_TRACE(text);
    shader::ShaderProgram program;
    ASSERT_TRUE(Decode(text, &program));
    shader::GlslShader glsl;
    std::string error;
    ASSERT_TRUE(shader::TranslateToGlsl(program, {}, &glsl, &error)) << error;
    GLuint prog = glCreateProgram();
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vsText), fs = CompileStage(GL_FRAGMENT_SHADER, glsl.source);
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    ASSERT_TRUE(Link(prog));
    glUseProgram(prog);
    shader::CShaderInterpreter interp(program);
    interp.SetSampler(
        [&](uint32_t, const Vec4&, uint32_t) { return shader::MakeVec4(texel[0], texel[1], texel[2], texel[3]); });
    // Per trial: eight texcoords then two colours, 40 floats laid out like the vertex shader's In
    // block (t[8], d[2]) at binding 7, plus 224 random float constants.
    std::vector<std::array<float, 10 * 4>> inputs(kTrials);
    std::vector<std::vector<float>> constants(kTrials, std::vector<float>(224 * 4));
    for (int trial = 0; trial < kTrials; ++trial) {
      float* in = inputs[trial].data();
      for (int k = 0; k < 8 * 4; ++k) in[k] = program.major == 1 ? unit(gen) : u(gen) * 2.0f;
      for (int k = 8 * 4; k < 10 * 4; ++k) in[k] = unit(gen);  // colours lie in [0, 1]
      std::vector<float>& c = constants[trial];
      for (float& f : c) f = u(gen);
      int zeros[16 * 4] = {};
      // Each trial gets fresh buffers, so each queued draw reads its own constants and inputs
      // rather than the last trial's.
      GLuint ubos[4] = {Ubo(3, c.data(), c.size() * 4), Ubo(4, zeros, sizeof(zeros)), Ubo(5, zeros, sizeof(zeros)),
                        Ubo(7, in, inputs[trial].size() * sizeof(float))};
      // Viewport x = trial confines the draw to pixel trial of both rows.
      glViewport(trial, 0, 1, 1);
      // The vertex shader places its three vertices at (-1,-1), (3,-1) and (-1,3) in clip space, a
      // triangle covering the whole viewport, so that one pixel receives the trial's varyings.
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glDeleteBuffers(4, ubos);  // GL keeps them until the draw is done
    }
    std::vector<float> rows[2];
    for (int o = 0; o < 2; ++o) {
      rows[o].resize(size_t(kTrials) * 4);
      // Each row comes back in one read after all trials; trial t's colour starts at float t*4.
      glGetTextureImage(colour[o], 0, GL_RGBA, GL_FLOAT, GLsizei(rows[o].size() * sizeof(float)), rows[o].data());
    }
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int trial = 0; trial < kTrials; ++trial) {
      const float* in = inputs[trial].data();
      const float* gpu[2] = {&rows[0][size_t(trial) * 4], &rows[1][size_t(trial) * 4]};
      // The interpreter replays trial t with the same constants, texcoords and v0, v1 colours the
      // GPU saw.
      interp.SetConstantF(0, constants[trial].data(), 224);
      for (int t = 0; t < 8; ++t)
        interp.SetTexCoord(t, shader::MakeVec4(in[4 * t], in[4 * t + 1], in[4 * t + 2], in[4 * t + 3]));
      for (int d = 0; d < 2; ++d)
        interp.SetInput(d, shader::MakeVec4(in[32 + 4 * d], in[33 + 4 * d], in[34 + 4 * d], in[35 + 4 * d]));
      ASSERT_TRUE(interp.Run(&error)) << error;
      int outputs = program.major == 1 ? 1 : 2;
      for (int o = 0; o < outputs; ++o)
        for (int k = 0; k < 4; ++k)
          ExpectClose(gpu[o][k], interp.PixelColor(o)[k],
                      "trial " + std::to_string(trial) + " oC" + std::to_string(o) + "." + "xyzw"[k]);
    }
    // Shaders and program are per iteration; framebuffer, textures and the vertex array are shared
    // by all programs and released after the loop.
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteProgram(prog);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(2, colour);
  glDeleteTextures(1, &tex);
  glDeleteVertexArrays(1, &vao);
}

}  // namespace

namespace {

// Compiles HLSL with D3DXCompileShader into a container, renders its GLSL once with SHOAL 0 and
// once with 1, and checks the single pixel against hand-computed values: red is 2 × 0.25 × 1 × 1 +
// 0.1 = 0.6; blue with SHOAL is 2 × 0.75 × 0.5 × 0.25 + 0.3 + 0.5 = 0.9875.
TEST(GpuComparison, CompiledHlslRendersTheExpectedPixel) {
  if (!MakeContext()) QSB_MISSING("no OpenGL 4.5 context");
  const char hlsl[] =
      "float4 tint : register(c5);\n"
      "float4 other : register(c2);\n"
      "sampler2D tex : register(s3);\n"
      "#if SHOAL\n"
      "#define EXTRA + float4(0, 0, 0.5, 0)\n"
      "#else\n"
      "#define EXTRA\n"
      "#endif\n"
      "struct PSIn { float4 uv : TEXCOORD1; float4 col : COLOR0; };\n"
      "float4 main(PSIn i) : COLOR0 {\n"
      "  return (tex2D(tex, i.uv.xy) + tex2Dproj(tex, i.uv)) * tint * i.col + other EXTRA;\n"
      "}\n";
  // Writes constant varyings at the locations the translated pixel shader reads for TEXCOORD1 (1)
  // and COLOR0 (8); T1's w of 2 makes tex2Dproj sample at (0.25, 0.25), still the one texel.
  const char* vsText =
      "#version 450 core\n"
      "layout(location = 1) out vec4 qsb_T1;\n"
      "layout(location = 8) out vec4 qsb_D0;\n"
      "void main() {\n"
      "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
      "  gl_Position = vec4(p, 0.0, 1.0);\n"
      "  qsb_T1 = vec4(0.5, 0.5, 0.0, 2.0);\n"
      "  qsb_D0 = vec4(1.0, 0.5, 0.25, 1.0);\n"
      "}\n";
  GLuint fbo, target, tex, vao;
  glCreateFramebuffers(1, &fbo);
  glCreateTextures(GL_TEXTURE_2D, 1, &target);
  // A float target keeps green, 2 × 0.5 × 2 × 0.5 + 0.2 = 1.2, above 1 without clamping.
  glTextureStorage2D(target, 1, GL_RGBA32F, 1, 1);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, 1, 1);
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  glTextureStorage2D(tex, 1, GL_RGBA32F, 1, 1);
  const float texel[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  glTextureSubImage2D(tex, 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT, texel);
  glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTextureUnit(3, tex);
  glCreateVertexArrays(1, &vao);
  glBindVertexArray(vao);
  // tint (c5) and other (c2) are copied to register × 4 floats within a 224-register block bound
  // at 3, the binding the pixel constants are read from.
  std::vector<float> c(224 * 4, 0.0f);
  const float tint[4] = {1, 2, 0.5f, 1}, other[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::copy(tint, tint + 4, c.begin() + 5 * 4);
  std::copy(other, other + 4, c.begin() + 2 * 4);
  GLuint ubo = Ubo(3, c.data(), c.size() * 4);

  for (bool shoal : {false, true}) {
    // SHOAL is defined in both passes, as 0 or 1, so the #if in the source selects the branch.
    D3DXMACRO macros[] = {{"SHOAL", shoal ? "1" : "0"}, {nullptr, nullptr}};
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    ASSERT_EQ(D3DXCompileShader(hlsl, sizeof(hlsl) - 1, macros, nullptr, "main", "ps_2_0", 0, &code, &errors, nullptr),
              S_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    shader::GlslShader glsl;
    std::string error;
    // code is non-null past the ASSERT on S_OK, and is released once ReadShaderContainer has
    // filled glsl.
    ASSERT_TRUE(shader::ReadShaderContainer(code->GetBufferPointer(), code->GetBufferSize(), &glsl, &error)) << error;
    code->Release();
    GLuint prog = glCreateProgram();
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vsText), fs = CompileStage(GL_FRAGMENT_SHADER, glsl.source);
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    ASSERT_TRUE(Link(prog));
    glUseProgram(prog);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    float px[4];
    glGetTextureImage(target, 0, GL_RGBA, GL_FLOAT, sizeof(px), px);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Both reads see the one texel: 2 texel * tint * colour + other (+ 0.5 blue with SHOAL).
    const float col[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    for (int k = 0; k < 4; ++k) {
      float expect = 2 * texel[k] * tint[k] * col[k] + other[k] + (shoal && k == 2 ? 0.5f : 0.0f);
      EXPECT_NEAR(px[k], expect, 1e-5f) << "component " << k << (shoal ? " with SHOAL" : "");
    }
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteProgram(prog);
  }
  glDeleteBuffers(1, &ubo);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteTextures(1, &tex);
  glDeleteVertexArrays(1, &vao);
}

}  // namespace

}  // namespace gpu_comparison_tests
