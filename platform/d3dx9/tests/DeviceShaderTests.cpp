// Shaders drawn on the stand-in device: assembled vertex and pixel shaders
// against the CPU interpreter of the same tokens for random inputs and
// constants, HLSL through D3DXCompileShader, and what the device adds to
// shader draws (def constants, fog, alpha test, clip planes, the
// fixed-function half of mixed draws, caps).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/shader/ShaderContainer.h"
#include "platform/d3d9/shader/ShaderInterpreter.h"
#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3d9/tests/TestDevice.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/d3dx9/tests/ShaderTestUtil.h"

namespace device_shader_tests {

namespace {

using shader::Vec4;

// One point per pixel: the position in v0, random data in the others.
struct PointVertex {
  float position[4];
  float normal[4];  // v3
  float colour[4];  // v5
  float tex0[4];    // v7
  float tex1[4];    // v8
};

// Offsets 0, 16, 32, 48 and 64 match the five float4 fields of PointVertex. A vertex shader's dcl
// lines select elements by usage and index, not by register number.
const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                       {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                       {0, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                       {0, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                       {0, 64, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                                       D3DDECL_END()};

constexpr UINT kGrid = 8;  // 8 x 8 points in the corner of the target

// Clamps to [0, 1] so Pack can round without overflowing a byte.
float Saturate(float v) {
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Takes the components in r, g, b, a order and packs them as 0xAARRGGBB. For example, 0.5 gives
// lround(127.5) = 128, or 0x80.
uint32_t Pack(const Vec4& c) {
  auto b = [](float v) { return uint32_t(std::lround(Saturate(v) * 255.f)); };
  return b(c[3]) << 24 | b(c[0]) << 16 | b(c[1]) << 8 | b(c[2]);
}

// Compares only bits 0-23 (blue, green, red), so alpha never decides a match. Each channel may
// differ by up to tolerance steps.
bool Close(uint32_t a, uint32_t b, int tolerance) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

// Adds to the base device test one vertex declaration for PointVertex, made in SetUp and released
// in TearDown, plus helpers that assemble, create, draw and feed the interpreter.
class DeviceShaders : public d3d9test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A skipped test or a failed base setup leaves no usable device, so no declaration is made.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(device->CreateVertexDeclaration(kElements, &declaration), D3D_OK);
  }
  void TearDown() override {
    // SetUp may have returned before creating the declaration.
    if (declaration) declaration->Release();
    DeviceTest::TearDown();
  }

  // On an assembly error the EXPECT records the failure and the returned vector is empty. Callers
  // then fail their own null checks on the shader.
  std::vector<DWORD> Tokens(const std::string& text) {
    AssembleResult r = Assemble(text);
    EXPECT_EQ(r.hr, S_OK) << r.errors;
    return std::vector<DWORD>(r.tokens.begin(), r.tokens.end());
  }
  // Returns null when creation fails. Callers assert on that before using the shader.
  IDirect3DVertexShader9* MakeVertexShader(const std::vector<DWORD>& tokens) {
    IDirect3DVertexShader9* s = nullptr;
    EXPECT_EQ(device->CreateVertexShader(tokens.data(), &s), D3D_OK);
    return s;
  }
  IDirect3DPixelShader9* MakePixelShader(const std::vector<DWORD>& tokens) {
    IDirect3DPixelShader9* s = nullptr;
    EXPECT_EQ(device->CreatePixelShader(tokens.data(), &s), D3D_OK);
    return s;
  }

  // Clip position of the centre of pixel (x, y) of the 64 x 64 target.
  static void PixelPosition(UINT x, UINT y, float* p) {
    // x maps 0..64 onto -1..1, so pixel 32 gives 0. y is flipped because clip y grows upward: y =
    // 0 gives 1.
    p[0] = 2.f * float(x) / 64.f - 1.f;
    p[1] = 1.f - 2.f * float(y) / 64.f;
    p[2] = 0.5f;
    p[3] = 1.f;
  }

  // Vertex i goes to grid pixel (i % 8, i / 8), the same pixel the checks later read with At. The
  // four other attributes are uniform in [-range, range].
  std::vector<PointVertex> RandomPoints(std::mt19937& random, float range) {
    std::uniform_real_distribution<float> u(-range, range);
    std::vector<PointVertex> points(kGrid * kGrid);
    for (UINT i = 0; i < points.size(); ++i) {
      PointVertex& v = points[i];
      PixelPosition(i % kGrid, i / kGrid, v.position);
      for (float* a : {v.normal, v.colour, v.tex0, v.tex1})
        for (int k = 0; k < 4; ++k) a[k] = u(random);
    }
    return points;
  }

  // Clears colour to opaque black and depth to 1, turns off depth testing and culling, then draws
  // every vertex as one point. The shaders and constants set by the caller stay as they are.
  std::vector<uint32_t> DrawPoints(const std::vector<PointVertex>& points) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    device->SetVertexDeclaration(declaration);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, UINT(points.size()), points.data(), sizeof(PointVertex)),
              D3D_OK);
    device->EndScene();
    return ReadBackBuffer();
  }

  // Feeds each declared input register the element of its usage.
  static void SetInputs(shader::CShaderInterpreter& cpu, const shader::ShaderProgram& program, const PointVertex& v) {
    for (const shader::Instruction& ins : program.instructions) {
      if (ins.opcode != shader::OP_DCL || ins.dst.type != shader::REG_INPUT) continue;
      const float* a = nullptr;
      if (ins.usage == shader::USAGE_POSITION) a = v.position;
      if (ins.usage == shader::USAGE_NORMAL) a = v.normal;
      if (ins.usage == shader::USAGE_COLOR && ins.usageIndex == 0) a = v.colour;
      if (ins.usage == shader::USAGE_TEXCOORD && ins.usageIndex == 0) a = v.tex0;
      if (ins.usage == shader::USAGE_TEXCOORD && ins.usageIndex == 1) a = v.tex1;
      ASSERT_NE(a, nullptr);
      cpu.SetInput(ins.dst.index, shader::MakeVec4(a[0], a[1], a[2], a[3]));
    }
  }

  // Set by SetUp, bound again by DrawPoints at every draw.
  IDirect3DVertexDeclaration9* declaration = nullptr;
};

// The vertex instruction set the program's shaders use, each program ending
// in a colour the fixed-function pixel stage passes on. Inputs sit in
// registers other than their locations, as dcl allows.
const char* const kVertexPrograms[] = {
    "vs.1.1\n"
    "dcl_position v0\ndcl_normal v1\ndcl_texcoord0 v2\ndcl_color v4\n"
    "mov oPos, v0\n"
    "m4x4 r0, v1, c10\n"
    "m3x3 r1.xyz, v2, c14\n"
    "m4x3 r2.xyz, v4, c17\n"
    "add r3, r0, r1\n"
    "sub r3, r3, -r2\n"
    "dp3 r4.x, r3, c20\n"
    "dp4 r4.y, r3, c21\n"
    "mad oD0, r4.xyxy, c0.x, c0.y\n",
    "vs.1.1\n"
    "dcl_position v0\ndcl_normal v3\ndcl_texcoord0 v7\n"
    "mov oPos, v0\n"
    "dp3 r0.x, v3, v3\n"
    "rsq r0.y, r0.x\n"
    "rcp r0.z, r0.x\n"
    "mul r1, v3, r0.y\n"
    "min r2, r1, v7\n"
    "max r3, r1, -v7\n"
    "slt r4, v3, v7\n"
    "sge r5, v3, v7\n"
    "mad r6, r4, c1, r5\n"
    "mad r7.xy, r2, c0.x, c0.y\n"
    "mad r7.zw, r3, c0.x, c0.y\n"
    "mul r7, r7, r6\n"
    "mad oD0, r0.z, c0.z, r7\n",
    "vs.1.1\n"
    "dcl_position v0\ndcl_texcoord0 v7\ndcl_texcoord1 v8\n"
    "mov oPos, v0\n"
    "expp r0, v7.x\n"
    "logp r1, v8.y\n"
    "frc r2, v7\n"
    "lit r3, v8\n"
    "dst r4, v7, v8\n"
    "mov a0.x, c2.x\n"
    "mad r5, r0, c[a0.x+1], r1\n"
    "mul r5, r5, c0.x\n"
    "add r5, r5, r2\n"
    "mad r5, r3, c[a0.x+2].x, r5\n"
    "mad r5, r4.wzyx, c0.x, r5\n"
    "mad oD0, r5, c0.x, c0.y\n",
    // Subroutines: two labels, one called twice, callnz taken and not taken.
    "vs_2_0\n"
    "defb b0, true\ndefb b1, false\n"
    "dcl_position v0\ndcl_normal v3\n"
    "mov oPos, v0\n"
    "mov r0, v3\n"
    "call l0\ncall l1\ncall l0\n"
    "callnz l1, b0\ncallnz l0, b1\n"
    "mad oD0, r0, c0.x, c0.y\n"
    "ret\n"
    "label l0\nadd r0, r0, c1\nret\n"
    "label l1\nmul r0, r0, c0.x\nret\n",
};

// Each program runs twice, with new random constants and points, on the device and in the
// interpreter. The packed results must agree within 2 per channel.
TEST_F(DeviceShaders, VertexShadersMatchTheInterpreter) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> u(-1.f, 1.f);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  UseDiffuseOnly();
  for (const char* text : kVertexPrograms) {
    SCOPED_TRACE(text);
    std::vector<DWORD> tokens = Tokens(text);
    IDirect3DVertexShader9* vs = MakeVertexShader(tokens);
    ASSERT_NE(vs, nullptr);
    shader::ShaderProgram program;
    std::string error;
    ASSERT_TRUE(shader::DecodeShader(tokens.data(), tokens.size(), &program, &error)) << error;
    shader::CShaderInterpreter cpu(program);
    for (int round = 0; round < 2; ++round) {
      // Covers c0 to c95, more than any program here reads.
      std::vector<float> c(96 * 4);
      for (float& f : c) f = u(random);
      // c[0], c[1] and c[2] are c0.x, c0.y and c0.z. mad oD0, r, 0.05, 0.5 maps results between
      // -10 and 10 onto the 0-1 colour range.
      c[0] = 0.05f;  // compresses results into the colour range
      c[1] = 0.5f;
      c[2] = 0.02f;
      // c[8] is c2.x, which the third program moves into a0.x for its relative reads of c[a0.x+1]
      // and c[a0.x+2].
      c[8] = 3.4f;  // a0.x = 3
      device->SetVertexShaderConstantF(0, c.data(), 96);
      // The device and the interpreter must see exactly the same constants.
      cpu.SetConstantF(0, c.data(), 96);
      device->SetVertexShader(vs);
      std::vector<PointVertex> points = RandomPoints(random, 2.f);
      std::vector<uint32_t> pixels = DrawPoints(points);
      // Unbinds the shader so the next program starts from the fixed-function vertex stage.
      device->SetVertexShader(nullptr);
      for (UINT i = 0; i < points.size(); ++i) {
        SetInputs(cpu, program, points[i]);
        ASSERT_TRUE(cpu.Run(&error)) << error;
        uint32_t want = Pack(cpu.Color(0));
        // Point i was drawn at pixel (i % 8, i / 8).
        uint32_t got = At(pixels, i % kGrid, i / kGrid);
        EXPECT_TRUE(Close(got, want, 2)) << "point " << i << std::hex << " got " << got << " want " << want;
      }
    }
    vs->Release();
  }
}

// A 2 x 2 texture for the pixel shaders, and the interpreter's view of it
// with point sampling and wrapping.
const uint32_t kTexels[4] = {0xFF2040C0u, 0x80E01060u, 0x40608020u, 0xC0A0F0D0u};

Vec4 Texel(const Vec4& coord) {
  auto wrap = [](float t) { return int(std::floor((t - std::floor(t)) * 2.f)) & 1; };
  uint32_t t = kTexels[wrap(coord[1]) * 2 + wrap(coord[0])];
  return shader::MakeVec4(float((t >> 16) & 0xFF) / 255.f, float((t >> 8) & 0xFF) / 255.f, float(t & 0xFF) / 255.f,
                          float(t >> 24) / 255.f);
}

// A ps_1_1 program with co-issue and source modifiers, a ps_1_4 program with def, texld, texcrd
// and cnd, and a ps_2_0 program using arithmetic and a sampler.
const char* const kPixelPrograms[] = {
    "ps.1.1\n"
    "tex t0\n"
    "texcoord t1\n"
    "mul_x2 r0.rgb, t0, v0\n"
    "+add_d2 r0.a, t1_bias, v1\n"
    "mad_sat r1, t1_bx2, c0, -v1\n"
    "dp3_sat r1.rgb, r1, c1\n"
    "lrp r0.rgb, c2, r1, r0\n",
    "ps.1.4\n"
    "def c7, 0.6, 0.4, 0.5, 0.2\n"
    "texld r0, t0\n"
    "texcrd r1.rgb, t1\n"
    "mul_x2 r2, r0, c0_bx2\n"
    "cnd r3, r2, r0, r1\n"
    "mad_sat r4, r3, c1_bias, 1-c2\n"
    "lrp r0, c7.x, r4, r2\n",
    "ps_2_0\n"
    "dcl t0\ndcl t1\ndcl v0\ndcl_2d s0\n"
    "def c7, 0.5, -0.25, 2, 1\n"
    "texld r0, t0, s0\n"
    "cmp r1, t1, c0, c1\n"
    "lrp r2, v0, r1, t1\n"
    "nrm r3.xyz, r2\n"
    "mov r3.w, c7.x\n"
    "pow r4.x, v0.x, c7.z\n"
    "abs r4.y, t1.y\n"
    "add r4.zw, r0, c2\n"
    "mad r5, r3, r4, c3\n"
    "mul_sat r5, r5, r0\n"
    "mov oC0, r5\n",
};

TEST_F(DeviceShaders, PixelShadersMatchTheInterpreter) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> u(-1.f, 1.f), unit(0.f, 1.f);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Copies two texels (8 bytes) per row, stepping by the locked pitch rather than by 8.
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &kTexels[y * 2], 8);
  texture->UnlockRect(0);
  device->SetTexture(0, texture);
  // Point filtering without mipmaps, so the device picks the same texel as Texel.
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  // The vertex shader hands the inputs on: colours in [0, 1], coordinates
  // near texel centres (a point samples at its centre).
  IDirect3DVertexShader9* vs = MakeVertexShader(
      Tokens("vs.1.1\ndcl_position v0\ndcl_color v5\ndcl_normal v3\ndcl_texcoord0 v7\ndcl_texcoord1 v8\n"
             "mov oPos, v0\nmov oD0, v5\nmov oD1, v3\nmov oT0, v7\nmov oT1, v8\n"));
  ASSERT_NE(vs, nullptr);
  for (const char* text : kPixelPrograms) {
    SCOPED_TRACE(text);
    std::vector<DWORD> tokens = Tokens(text);
    IDirect3DPixelShader9* ps = MakePixelShader(tokens);
    ASSERT_NE(ps, nullptr);
    shader::ShaderProgram program;
    std::string error;
    ASSERT_TRUE(shader::DecodeShader(tokens.data(), tokens.size(), &program, &error)) << error;
    shader::CShaderInterpreter cpu(program);
    // Ignores the sampler number and the third argument: every sample reads the one 2 x 2 texture.
    cpu.SetSampler([](uint32_t, const Vec4& coord, uint32_t) { return Texel(coord); });
    std::vector<float> c(8 * 4);
    for (float& f : c) f = unit(random);
    device->SetPixelShaderConstantF(0, c.data(), 8);
    cpu.SetConstantF(0, c.data(), 8);
    std::vector<PointVertex> points = RandomPoints(random, 1.f);
    for (PointVertex& p : points) {
      for (int k = 0; k < 4; ++k) {
        p.colour[k] = unit(random);
        p.normal[k] = unit(random);
      }
      for (float* t : {p.tex0, p.tex1}) {
        // Each coordinate is 0.25, 0.75, 1.25 or 1.75, plus or minus 0.1. That keeps it at least
        // 0.15 from a texel edge: for example, 1.25 ± 0.1 wraps into [0.15, 0.35], always texel 0.
        // Device and interpreter therefore cannot round to different texels.
        t[0] = (random() % 4) * 0.5f + 0.25f + u(random) * 0.1f;
        t[1] = (random() % 4) * 0.5f + 0.25f + u(random) * 0.1f;
        t[2] = unit(random);
        t[3] = 1.f;
      }
    }
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    std::vector<uint32_t> pixels = DrawPoints(points);
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    for (UINT i = 0; i < points.size(); ++i) {
      const PointVertex& p = points[i];
      // The pass-through vertex shader sends the colour to oD0 and the normal to oD1, which reach
      // the pixel shader as v0 and v1. tex0 and tex1 arrive as t0 and t1.
      cpu.SetInput(0, shader::MakeVec4(p.colour[0], p.colour[1], p.colour[2], p.colour[3]));
      cpu.SetInput(1, shader::MakeVec4(p.normal[0], p.normal[1], p.normal[2], p.normal[3]));
      cpu.SetTexCoord(0, shader::MakeVec4(p.tex0[0], p.tex0[1], p.tex0[2], p.tex0[3]));
      cpu.SetTexCoord(1, shader::MakeVec4(p.tex1[0], p.tex1[1], p.tex1[2], p.tex1[3]));
      ASSERT_TRUE(cpu.Run(&error)) << error;
      uint32_t want = Pack(cpu.PixelColor(0));
      uint32_t got = At(pixels, i % kGrid, i / kGrid);
      EXPECT_TRUE(Close(got, want, 3)) << "point " << i << std::hex << " got " << got << " want " << want;
    }
    ps->Release();
  }
  vs->Release();
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(DeviceShaders, DefConstantsOverrideTheApplicationsRegisters) {
  IDirect3DVertexShader9* vs =
      MakeVertexShader(Tokens("vs.1.1\ndcl_position v0\ndef c3, 0.25, 0.5, 0.75, 1\nmov oPos, v0\nadd oD0, c3, c4\n"));
  ASSERT_NE(vs, nullptr);
  const float mine[2][4] = {{1, 1, 1, 1}, {0.25f, 0.25f, 0, 0}};
  device->SetVertexShaderConstantF(3, &mine[0][0], 2);
  UseDiffuseOnly();
  device->SetVertexShader(vs);
  std::mt19937 random(1);
  std::vector<uint32_t> pixels = DrawPoints(RandomPoints(random, 1));
  device->SetVertexShader(nullptr);
  EXPECT_TRUE(Close(At(pixels, 0, 0), 0xFF80BFBFu, 1)) << std::hex << At(pixels, 0, 0);
  vs->Release();
}

// Fog after a vertex shader (its oFog) or by the table from the depth, and
// the alpha test, both for shader draws.
TEST_F(DeviceShaders, FogAndAlphaTestFollowTheShaders) {
  IDirect3DVertexShader9* vs =
      MakeVertexShader(Tokens("vs.1.1\ndcl_position v0\ndcl_color v5\nmov oPos, v0\nmov oD0, v5\nmov oFog, c0.x\n"));
  IDirect3DPixelShader9* ps = MakePixelShader(Tokens("ps.1.1\nmov r0, v0\n"));
  ASSERT_TRUE(vs && ps);
  std::mt19937 random(3);
  std::vector<PointVertex> points = RandomPoints(random, 1);
  for (PointVertex& p : points) {
    // Vertex colour (0.8, 0.4, 0.2) with alpha 0.25. Depth 0.6 feeds the table fog below.
    const float c[4] = {0.8f, 0.4f, 0.2f, 0.25f};
    std::memcpy(p.colour, c, sizeof c);
    p.position[2] = 0.6f;
  }
  // c0.x goes out through oFog as the per-vertex fog factor.
  const float fogFactor[4] = {0.25f, 0, 0, 0};
  device->SetVertexShaderConstantF(0, fogFactor, 1);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  UseDiffuseOnly();
  // Per-vertex fog: colour x 0.25 + fog colour x 0.75, with and without a pixel shader.
  const uint32_t vertexFogged = 0xFF331ACCu;
  for (bool withPixelShader : {false, true}) {
    SCOPED_TRACE(withPixelShader ? "pixel shader" : "fixed-function pixel stage");
    device->SetVertexShader(vs);
    device->SetPixelShader(withPixelShader ? ps : nullptr);
    std::vector<uint32_t> pixels = DrawPoints(points);
    EXPECT_TRUE(Close(At(pixels, 3, 3), vertexFogged, 2)) << std::hex << At(pixels, 3, 3);
  }
  // Table fog from the depth 0.6: linear between 0.2 and 1.0 gives 0.5.
  float start = 0.2f, end = 1.0f;
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  // Fog start and end are floats passed through the DWORD render-state value by their bits.
  device->SetRenderState(D3DRS_FOGSTART, *reinterpret_cast<DWORD*>(&start));
  device->SetRenderState(D3DRS_FOGEND, *reinterpret_cast<DWORD*>(&end));
  std::vector<uint32_t> pixels = DrawPoints(points);
  // Factor (1.0 - 0.6) / (1.0 - 0.2) = 0.5: red 0.4 gives 0x66, green 0.2 gives 0x33, and blue 0.1
  // + 0.5 gives 0x99.
  EXPECT_TRUE(Close(At(pixels, 3, 3), 0xFF663399u, 2)) << std::hex << At(pixels, 3, 3);
  // Fog is off again before the alpha test, so the passing case expects the unfogged colour.
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  // Alpha 0.25 (64) fails GREATER 0x40 and passes GREATEREQUAL.
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAREF, 0x40);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  pixels = DrawPoints(points);
  // A failed alpha test leaves the black clear colour.
  EXPECT_EQ(At(pixels, 3, 3) & 0xFFFFFF, 0u);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  pixels = DrawPoints(points);
  // 0.8, 0.4 and 0.2 give 0xCC, 0x66 and 0x33, with no fog.
  EXPECT_TRUE(Close(At(pixels, 3, 3), 0xFFCC6633u, 1)) << std::hex << At(pixels, 3, 3);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  vs->Release();
  ps->Release();
}

// Fog computed by the fixed-function vertex stage (or per pixel by the
// table mode) and blended after the pixel shader, as without one. A quad of
// untransformed red vertices at camera depth d, fog colour blue: the centre
// pixel is red x f + blue x (1 - f).
struct FogCase {
  // One fog configuration. factor is the expected blend weight of the vertex colour at pixel (32,
  // 32).
  const char* name;
  DWORD vertexMode, tableMode;
  bool range, ortho;
  float start, end, density, depth;
  float factor;  // the fog factor Direct3D gives the centre pixel
};

// The factors follow from the fog formulas. exp at density 0.1 and depth 6 is e^-0.6 = 0.548812.
// exp2 is e^-(0.6^2) = e^-0.36 = 0.697676. Range fog uses sqrt(38) = 6.164, so (10 - 6.164) / 8 =
// 0.479448. Reversed gives (5 - 7) / (5 - 10) = 0.4. Beyond gives (4 - 6) / 3, clamped to 0.
// Before gives (12 - 6) / 4, clamped to 1. The ortho depth is 6 x 0.1 = 0.6, giving (1 - 0.6) /
// 0.8 = 0.5. In the last row, table linear gives 0.5, where vertex exp at density 0.5 would give
// e^-3.
const FogCase kFogCases[] = {
    // Vertex fog from the camera-space z.
    {"vertex linear", D3DFOG_LINEAR, D3DFOG_NONE, false, false, 2.f, 10.f, 0.f, 6.f, 0.5f},
    {"vertex exp", D3DFOG_EXP, D3DFOG_NONE, false, false, 0.f, 0.f, 0.1f, 6.f, 0.548812f},
    {"vertex exp2", D3DFOG_EXP2, D3DFOG_NONE, false, false, 0.f, 0.f, 0.1f, 6.f, 0.697676f},
    // Range fog: the distance to the camera, sqrt(1 + 1 + 36) at each corner.
    {"vertex linear range", D3DFOG_LINEAR, D3DFOG_NONE, true, false, 2.f, 10.f, 0.f, 6.f, 0.479448f},
    // A start beyond the end: the same formula, (end - d) / (end - start).
    {"vertex linear reversed", D3DFOG_LINEAR, D3DFOG_NONE, false, false, 10.f, 5.f, 0.f, 7.f, 0.4f},
    // Beyond the end the factor is clamped at 0, before the start at 1.
    {"vertex linear beyond", D3DFOG_LINEAR, D3DFOG_NONE, false, false, 1.f, 4.f, 0.f, 6.f, 0.f},
    {"vertex linear before", D3DFOG_LINEAR, D3DFOG_NONE, false, false, 8.f, 12.f, 0.f, 6.f, 1.f},
    // Table fog under a perspective projection: the eye depth w.
    {"table linear w", D3DFOG_NONE, D3DFOG_LINEAR, false, false, 2.f, 10.f, 0.f, 6.f, 0.5f},
    {"table exp w", D3DFOG_NONE, D3DFOG_EXP, false, false, 0.f, 0.f, 0.1f, 6.f, 0.548812f},
    {"table exp2 w", D3DFOG_NONE, D3DFOG_EXP2, false, false, 0.f, 0.f, 0.1f, 6.f, 0.697676f},
    {"table linear reversed", D3DFOG_NONE, D3DFOG_LINEAR, false, false, 10.f, 5.f, 0.f, 7.f, 0.4f},
    // Table fog under an orthographic projection (z from 0 to 10): the depth z.
    {"table linear z", D3DFOG_NONE, D3DFOG_LINEAR, false, true, 0.2f, 1.f, 0.f, 6.f, 0.5f},
    // Table fog wins over vertex fog.
    {"table over vertex", D3DFOG_EXP, D3DFOG_LINEAR, false, false, 2.f, 10.f, 0.5f, 6.f, 0.5f},
};

TEST_F(DeviceShaders, FogAfterPixelShadersOnFixedFunctionVertices) {
  IDirect3DPixelShader9* ps11 = MakePixelShader(Tokens("ps.1.1\nmov r0, v0\n"));
  IDirect3DPixelShader9* ps20 = MakePixelShader(Tokens("ps_2_0\ndcl v0\nmov oC0, v0\n"));
  ASSERT_TRUE(ps11 && ps20);
  struct Vertex {
    float x, y, z;
    D3DCOLOR color;
  };
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.f;
  // Perspective: x and y over z (a 90 degree view), z from 1 to 100.
  D3DMATRIX perspective{};
  perspective._11 = perspective._22 = 1.f;
  perspective._33 = 100.f / 99.f;
  perspective._34 = 1.f;
  perspective._43 = -100.f / 99.f;
  // Orthographic: x and y unchanged, z from 0 to 10.
  D3DMATRIX ortho = identity;
  // Scales z by 0.1, so depth 6 lands at 0.6 and the 0-10 range fills 0-1.
  ortho._33 = 0.1f;
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  UseDiffuseOnly();
  // Copies a float's bits into the DWORD that SetRenderState takes, as the fog start, end and
  // density states require.
  auto bits = [](float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
  };
  for (const FogCase& c : kFogCases) {
    device->SetTransform(D3DTS_PROJECTION, c.ortho ? &ortho : &perspective);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
    device->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
    device->SetRenderState(D3DRS_RANGEFOGENABLE, c.range);
    device->SetRenderState(D3DRS_FOGSTART, bits(c.start));
    device->SetRenderState(D3DRS_FOGEND, bits(c.end));
    device->SetRenderState(D3DRS_FOGDENSITY, bits(c.density));
    // The quad's corners are one unit off the axis: a small square round
    // the centre under the perspective, the whole target under the ortho.
    float d = c.depth;
    // Under the perspective the corners at ±1 are divided by w = d (6 or 7), giving about ±0.17 in
    // clip space: a small square around pixel (32, 32).
    Vertex quad[4] = {
        {-1, 1, d, 0xFFFF0000u}, {1, 1, d, 0xFFFF0000u}, {-1, -1, d, 0xFFFF0000u}, {1, -1, d, 0xFFFF0000u}};
    // Red weighted by the factor, blue by 1 - factor. For 0.5, both come to lround(127.5) = 128,
    // giving 0xFF800080.
    uint32_t want =
        0xFF000000u | uint32_t(std::lround(255.f * c.factor)) << 16 | uint32_t(std::lround(255.f * (1.f - c.factor)));
    // The same fog result is expected with the fixed-function pixel stage, with ps_1_1 and with
    // ps_2_0.
    for (IDirect3DPixelShader9* ps : {static_cast<IDirect3DPixelShader9*>(nullptr), ps11, ps20}) {
      SCOPED_TRACE(std::string(c.name) + (ps == ps11 ? ", ps_1_1" : ps == ps20 ? ", ps_2_0" : ", fixed function"));
      device->SetPixelShader(ps);
      EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
      EXPECT_EQ(device->BeginScene(), D3D_OK);
      EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
      EXPECT_EQ(device->EndScene(), D3D_OK);
      std::vector<uint32_t> pixels = ReadBackBuffer();
      EXPECT_TRUE(Close(At(pixels, 32, 32), want, 3)) << std::hex << At(pixels, 32, 32) << " want " << want;
    }
  }
  device->SetPixelShader(nullptr);
  ps11->Release();
  ps20->Release();
}

// A vertex shader's fog output is clamped to [0, 1] before it blends.
TEST_F(DeviceShaders, ShaderFogOutsideTheUnitRangeIsClamped) {
  IDirect3DVertexShader9* vs =
      MakeVertexShader(Tokens("vs.1.1\ndcl_position v0\ndcl_color v5\nmov oPos, v0\nmov oD0, v5\nmov oFog, c0.x\n"));
  IDirect3DPixelShader9* ps = MakePixelShader(Tokens("ps.1.1\nmov r0, v0\n"));
  ASSERT_TRUE(vs && ps);
  std::mt19937 random(5);
  std::vector<PointVertex> points = RandomPoints(random, 1);
  for (PointVertex& p : points) {
    const float red[4] = {1, 0, 0, 1};
    std::memcpy(p.colour, red, sizeof red);
  }
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  UseDiffuseOnly();
  device->SetVertexShader(vs);
  for (IDirect3DPixelShader9* pixel : {static_cast<IDirect3DPixelShader9*>(nullptr), ps}) {
    device->SetPixelShader(pixel);
    // -3 clamps to factor 0, leaving only the blue fog colour. 5 clamps to 1, leaving the red
    // vertex colour.
    for (auto [fog, want] : {std::pair{-3.f, 0xFF0000FFu}, std::pair{5.f, 0xFFFF0000u}}) {
      SCOPED_TRACE(fog);
      const float c0[4] = {fog, 0, 0, 0};
      device->SetVertexShaderConstantF(0, c0, 1);
      std::vector<uint32_t> pixels = DrawPoints(points);
      EXPECT_TRUE(Close(At(pixels, 3, 3), want, 2)) << std::hex << At(pixels, 3, 3);
    }
  }
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  vs->Release();
  ps->Release();
}

// Point sizes and point sprites with the fixed-function stages and with
// shaders: one point at the centre of pixel (32, 32), a 2 x 2 texture of red,
// green, blue and white texels.
struct SpriteCase {
  // One point draw: which stages run, whether the size comes per vertex, the size render states,
  // and how many pixels the point should cover in row 32 and column 32.
  const char* name;
  const char* vertexShader;  // null: fixed-function vertices (pre-transformed)
  const char* pixelShader;   // null: the fixed-function stage, selecting the texture
  bool perVertexSize;        // a PSIZE element of 8
  bool sprite;
  float size, minSize, maxSize;
  int covered;  // pixels across the point
};

// The two pixel shaders return the texel sampled at texture coordinate 0, as the fixed-function
// stage does after SetTextureStageState selects the texture.
const char* const kSpritePs11 = "ps.1.1\ntex t0\nmov r0, t0\n";
const char* const kSpritePs20 = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n";
const char* const kSpriteVs = "vs.1.1\ndcl_position v0\ndcl_texcoord v7\nmov oPos, v0\nmov oT0, v7\nmov oD0, c0\n";
// oPts = v4.x x c1.x = 8 x 1, so this shader's point size is the vertex's PSIZE.
const char* const kSizedSpriteVs =
    "vs.1.1\ndcl_position v0\ndcl_psize v4\ndcl_texcoord v7\nmov oPos, v0\nmov oT0, v7\nmov oD0, c0\n"
    "mul oPts.x, v4.x, c1.x\n";

// Per-vertex size 8 wins over the render-state 16. Size 0 rises to the minimum of 1. 10 with a
// minimum of 12 gives 12. 30 with a maximum of 20 gives 20. A size of 100 can cover at most the 64
// pixels of the target.
const SpriteCase kSpriteCases[] = {
    {"sprite", nullptr, nullptr, false, true, 16, 1, 64, 16},
    {"per-vertex size", nullptr, nullptr, true, true, 16, 1, 64, 8},
    {"size 0 raised to the minimum", nullptr, nullptr, false, true, 0, 1, 64, 1},
    {"minimum", nullptr, nullptr, false, true, 10, 12, 64, 12},
    {"maximum", nullptr, nullptr, false, true, 30, 1, 20, 20},
    {"the device's largest size", nullptr, nullptr, false, true, 100, 1, 100, 64},
    {"no sprite: one texel", nullptr, nullptr, false, false, 16, 1, 64, 16},
    {"sprite into ps_1_1", nullptr, kSpritePs11, false, true, 16, 1, 64, 16},
    {"sprite into ps_2_0", nullptr, kSpritePs20, false, true, 16, 1, 64, 16},
    {"vertex shader, render state size", kSpriteVs, nullptr, false, true, 16, 1, 64, 16},
    {"vertex shader size", kSizedSpriteVs, nullptr, true, true, 16, 1, 64, 8},
    {"vertex shader size clamped", kSizedSpriteVs, nullptr, true, true, 16, 1, 6, 6},
    {"vertex and pixel shaders", kSizedSpriteVs, kSpritePs11, true, true, 16, 1, 64, 8},
};

TEST_F(DeviceShaders, PointSizesAndSpritesWithAndWithoutShaders) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  // Red, green, blue and white at top left, top right, bottom left and bottom right.
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
  texture->UnlockRect(0);
  struct SpriteVertex {
    float position[4];
    float size;
    float uv[2];
  };
  // Pre-transformed (POSITIONT) or clip-space (POSITION), with and without PSIZE.
  IDirect3DVertexDeclaration9* declarations[2][2] = {};
  // The first index picks pre-transformed POSITIONT (0) or clip-space POSITION (1), and the second
  // adds PSIZE. The texture coordinate is always at offset 20, so one SpriteVertex layout serves
  // all four declarations, and the unsized ones simply skip the size float.
  for (int clip = 0; clip < 2; ++clip)
    for (int sized = 0; sized < 2; ++sized) {
      BYTE usage = clip ? D3DDECLUSAGE_POSITION : D3DDECLUSAGE_POSITIONT;
      std::vector<D3DVERTEXELEMENT9> e = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, usage, 0}};
      if (sized) e.push_back({0, 16, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_PSIZE, 0});
      e.push_back({0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0});
      e.push_back(D3DDECL_END());
      ASSERT_EQ(device->CreateVertexDeclaration(e.data(), &declarations[clip][sized]), D3D_OK);
    }
  // c0 white feeds oD0. c1.x = 1 is the multiplier on PSIZE in kSizedSpriteVs.
  const float white[4] = {1, 1, 1, 1}, one[4] = {1, 0, 0, 0};
  device->SetVertexShaderConstantF(0, white, 1);
  device->SetVertexShaderConstantF(1, one, 1);
  device->SetTexture(0, texture);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  auto bits = [](float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
  };
  for (const SpriteCase& c : kSpriteCases) {
    SCOPED_TRACE(c.name);
    IDirect3DVertexShader9* vs = c.vertexShader ? MakeVertexShader(Tokens(c.vertexShader)) : nullptr;
    IDirect3DPixelShader9* ps = c.pixelShader ? MakePixelShader(Tokens(c.pixelShader)) : nullptr;
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    // Vertex shaders read the clip-space declarations, fixed-function draws the pre-transformed
    // ones.
    device->SetVertexDeclaration(declarations[vs ? 1 : 0][c.perVertexSize ? 1 : 0]);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, c.sprite);
    device->SetRenderState(D3DRS_POINTSIZE, bits(c.size));
    device->SetRenderState(D3DRS_POINTSIZE_MIN, bits(c.minSize));
    device->SetRenderState(D3DRS_POINTSIZE_MAX, bits(c.maxSize));
    // Screen position (32, 32) for the pre-transformed path, a per-vertex size of 8, and uv (0.25,
    // 0.25), which lies inside the red texel.
    SpriteVertex v{{32.f, 32.f, 0.5f, 1.f}, 8.f, {0.25f, 0.25f}};
    // A vertex shader needs clip coordinates, which PixelPosition gives for the same pixel.
    if (vs) PixelPosition(32, 32, v.position);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // Counts the non-black pixels along row 32 and column 32, which is the point's width and
    // height.
    int across = 0, down = 0;
    for (UINT i = 0; i < 64; ++i) {
      across += (At(pixels, i, 32) & 0xFFFFFF) != 0;
      down += (At(pixels, 32, i) & 0xFFFFFF) != 0;
    }
    EXPECT_EQ(across, c.covered);
    EXPECT_EQ(down, c.covered);
    if (c.covered >= 8) {
      // A sprite spans the texture, top-left texel at the top left; a plain
      // point takes its vertex's coordinates (the red texel).
      int q = c.covered / 4;
      UINT lo = UINT(32 - q), hi = UINT(31 + q);
      EXPECT_TRUE(Close(At(pixels, lo, lo), 0xFFFF0000u, 2)) << std::hex << At(pixels, lo, lo);
      EXPECT_TRUE(Close(At(pixels, hi, lo), c.sprite ? 0xFF00FF00u : 0xFFFF0000u, 2)) << std::hex << At(pixels, hi, lo);
      EXPECT_TRUE(Close(At(pixels, lo, hi), c.sprite ? 0xFF0000FFu : 0xFFFF0000u, 2)) << std::hex << At(pixels, lo, hi);
      EXPECT_TRUE(Close(At(pixels, hi, hi), c.sprite ? 0xFFFFFFFFu : 0xFFFF0000u, 2)) << std::hex << At(pixels, hi, hi);
    }
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    if (vs) vs->Release();
    if (ps) ps->Release();
  }
  // A compiled HLSL shader's PSIZE output is held to the largest size too.
  const char hlsl[] =
      "struct Out { float4 pos : POSITION; float4 tex : TEXCOORD0; float size : PSIZE; };\n"
      "Out main(float4 pos : POSITION, float4 tex : TEXCOORD0) {\n"
      "  Out o; o.pos = pos; o.tex = tex; o.size = 40.0; return o;\n"
      "}\n";
  LPD3DXBUFFER code = nullptr;
  LPD3DXBUFFER errors = nullptr;
  ASSERT_EQ(D3DXCompileShader(hlsl, sizeof hlsl - 1, nullptr, nullptr, "main", "vs_2_0", 0, &code, &errors, nullptr),
            D3D_OK)
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  IDirect3DVertexShader9* compiled = nullptr;
  ASSERT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &compiled), D3D_OK);
  code->Release();
  device->SetVertexShader(compiled);
  // Clip-space position without a PSIZE element, since the compiled shader writes its own size.
  device->SetVertexDeclaration(declarations[1][0]);
  device->SetRenderState(D3DRS_POINTSIZE_MAX, bits(6.f));
  // Clip (0, 0) is the centre of the target.
  SpriteVertex v{{0, 0, 0.5f, 1}, 8.f, {0.25f, 0.25f}};
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v), D3D_OK);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  std::vector<uint32_t> pixels = ReadBackBuffer();
  int across = 0;
  for (UINT i = 0; i < 64; ++i) across += (At(pixels, i, 32) & 0xFFFFFF) != 0;
  EXPECT_EQ(across, 6);
  device->SetVertexShader(nullptr);
  compiled->Release();
  // Restores the sprite, texture and declaration state for the rest of the test's teardown.
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  device->SetTexture(0, nullptr);
  for (auto& pair : declarations)
    for (IDirect3DVertexDeclaration9* d : pair) d->Release();
  texture->Release();
}

// D3DSHADE_FLAT gives a triangle its first vertex's colours whichever
// stages run: the fixed-function ones, shaders, or one of each.
TEST_F(DeviceShaders, FlatShadingTakesTheFirstVertexColourWithShaders) {
  IDirect3DVertexShader9* vs =
      MakeVertexShader(Tokens("vs.1.1\ndcl_position v0\ndcl_color v5\nmov oPos, v0\nmov oD0, v5\n"));
  IDirect3DPixelShader9* ps11 = MakePixelShader(Tokens("ps.1.1\nmov r0, v0\n"));
  IDirect3DPixelShader9* ps20 = MakePixelShader(Tokens("ps_2_0\ndcl v0\nmov oC0, v0\n"));
  ASSERT_TRUE(vs && ps11 && ps20);
  struct Vertex {
    float x, y, z, w;
    D3DCOLOR color;
  };
  // Colours are D3DCOLOR words at offset 16, right after the float4 position, in both
  // declarations.
  const D3DVERTEXELEMENT9 clip[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                    D3DDECL_END()};
  const D3DVERTEXELEMENT9 screen[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                      {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                      D3DDECL_END()};
  IDirect3DVertexDeclaration9* clipDecl = nullptr;
  IDirect3DVertexDeclaration9* screenDecl = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(clip, &clipDecl), D3D_OK);
  ASSERT_EQ(device->CreateVertexDeclaration(screen, &screenDecl), D3D_OK);
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  // A triangle over the whole upper-left half: red first, then green and blue.
  const Vertex clipTriangle[3] = {
      {-1, 1, 0.5f, 1, 0xFFFF0000u}, {3, 1, 0.5f, 1, 0xFF00FF00u}, {-1, -3, 0.5f, 1, 0xFF0000FFu}};
  const Vertex screenTriangle[3] = {
      {0, 0, 0.5f, 1, 0xFFFF0000u}, {128, 0, 0.5f, 1, 0xFF00FF00u}, {0, 128, 0.5f, 1, 0xFF0000FFu}};
  // Every combination of the fixed-function or shader vertex stage with the fixed-function, ps_1_1
  // or ps_2_0 pixel stage is drawn.
  IDirect3DPixelShader9* pixelShaders[] = {nullptr, ps11, ps20};
  for (IDirect3DVertexShader9* vertex : {static_cast<IDirect3DVertexShader9*>(nullptr), vs})
    for (IDirect3DPixelShader9* pixel : pixelShaders) {
      SCOPED_TRACE(std::string(vertex ? "vertex shader" : "fixed-function vertices") +
                   (pixel == ps11   ? ", ps_1_1"
                    : pixel == ps20 ? ", ps_2_0"
                                    : ", fixed-function pixels"));
      device->SetVertexShader(vertex);
      device->SetPixelShader(pixel);
      device->SetVertexDeclaration(vertex ? clipDecl : screenDecl);
      EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
      EXPECT_EQ(device->BeginScene(), D3D_OK);
      EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertex ? clipTriangle : screenTriangle, sizeof(Vertex)),
                D3D_OK);
      EXPECT_EQ(device->EndScene(), D3D_OK);
      std::vector<uint32_t> pixels = ReadBackBuffer();
      // Samples near three corners and inside the triangle. Under Gouraud, (60, 2) would lean
      // toward green and (2, 60) toward blue. Flat shading must give red at all four.
      for (auto [x, y] : {std::pair{2u, 2u}, std::pair{60u, 2u}, std::pair{2u, 60u}, std::pair{30u, 30u}})
        EXPECT_TRUE(Close(At(pixels, x, y), 0xFFFF0000u, 1)) << x << ", " << y << ": " << std::hex << At(pixels, x, y);
    }
  // Restores the states this test changed, including the fixture's declaration, which DrawPoints
  // callers expect.
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetVertexDeclaration(declaration);
  clipDecl->Release();
  screenDecl->Release();
  vs->Release();
  ps11->Release();
  ps20->Release();
}

// ps_1_x clamps constants to [-1, 1] and results to the caps' range;
// texkill tests x, y and z of the coordinate, each on its own;
// rcp, rsq, log, exp and pow take the documented special values.
TEST_F(DeviceShaders, PixelShaderArithmeticFollowsTheShaderModels) {
  // One pixel-shader case: its text, c0 and c1, texture coordinate 0 for every vertex, and the
  // expected colour at (32, 32).
  struct Case {
    const char* name;
    const char* text;
    float c0[4], c1[4];
    float tex[4];   // texture coordinate 0
    uint32_t want;  // 0: the pixel is discarded (stays the clear colour)
  };
  // In the clamped cases, 4 clamps to 1 and 1 x 0.25 gives 0x40, while -4 clamps to -1 and -1 x
  // -0.125 gives 0x20. The result clamp matches r1 held at 8: 8 x 0.0625 = 0.5 (0x80) and 8 x
  // 0.03125 = 0.25 (0x40). For ps_2_0, 4 x 0.125 gives 0x80 unclamped. rsq of -4 is read through
  // its absolute value, giving 0.5. log 0 is minus infinity and exp of that is 0, so the add gives
  // 0x40. log of -2 is 1, which is white. pow(-0.25, 0.5) is 0.5.
  const Case cases[] = {
      {"constant clamped to 1", "ps.1.1\nmul r0, c0, c1\n", {4, 4, 4, 1}, {0.25f, 0.25f, 0.25f, 1}, {}, 0xFF404040u},
      {"constant clamped to -1",
       "ps.1.1\nmul r0, c0, c1\n",
       {-4, -4, -4, 1},
       {-0.125f, -0.125f, -0.125f, 1},
       {},
       0xFF202020u},
      {"result clamped to the register range",
       "ps.1.1\nadd_x4 r1, c0, c0\nadd_x4 r1, r1, r1\nmul r0, r1, c1\n",
       {1, 1, 1, 1},
       {0.0625f, 0.03125f, 0.0625f, 1},
       {},
       0xFF804080u},
      {"ps_2_0 constants unclamped",
       "ps_2_0\nmul r0, c0, c1\nmov oC0, r0\n",
       {4, 4, 4, 1},
       {0.125f, 0.125f, 0.125f, 1},
       {},
       0xFF808080u},
      {"ps_1_1 texkill keeps a negative w",
       "ps.1.1\ntexkill t0\nmov r0, c0\n",
       {1, 1, 1, 1},
       {},
       {0.5f, 0.5f, 0.5f, -1},
       0xFFFFFFFFu},
      {"ps_1_1 texkill on x", "ps.1.1\ntexkill t0\nmov r0, c0\n", {1, 1, 1, 1}, {}, {-0.5f, 0.5f, 0.5f, 1}, 0},
      {"ps_1_1 texkill on y", "ps.1.1\ntexkill t0\nmov r0, c0\n", {1, 1, 1, 1}, {}, {0.5f, -0.5f, 0.5f, 1}, 0},
      {"ps_1_1 texkill on z", "ps.1.1\ntexkill t0\nmov r0, c0\n", {1, 1, 1, 1}, {}, {0.5f, 0.5f, -0.5f, 1}, 0},
      // From ps_2_0 on as well: x, y and z, never w.
      {"ps_2_0 texkill on z", "ps_2_0\ndcl t0\ntexkill t0\nmov oC0, c0\n", {1, 1, 1, 1}, {}, {0.5f, 0.5f, -0.5f, 1}, 0},
      {"ps_2_0 texkill keeps a negative w",
       "ps_2_0\ndcl t0\ntexkill t0\nmov oC0, c0\n",
       {1, 1, 1, 1},
       {},
       {0.5f, 0.5f, 0.5f, -1},
       0xFFFFFFFFu},
      {"rcp of 0 is infinite",
       "ps_2_0\nrcp r0, c0.x\nmul r0, r0, c1\nmov oC0, r0\n",
       {0, 0, 0, 0},
       {1, 1, 1, 1},
       {},
       0xFFFFFFFFu},
      {"rsq of a negative", "ps_2_0\nrsq r0, c0.x\nmov oC0, r0\n", {-4, 0, 0, 0}, {}, {}, 0xFF808080u},
      {"log of 0, exp of that",
       "ps_2_0\nlog r0, c0.x\nexp r1, r0.x\nadd r1, r1, c1\nmov oC0, r1\n",
       {0, 0, 0, 0},
       {0.25f, 0.25f, 0.25f, 1},
       {},
       0xFF404040u},
      {"log of a negative", "ps_2_0\nlog r0, c0.x\nmov oC0, r0\n", {-2, 0, 0, 0}, {}, {}, 0xFFFFFFFFu},
      {"pow of a negative base",
       "ps_2_0\npow r0, c0.x, c0.y\nmov oC0, r0\n",
       {-0.25f, 0.5f, 0, 0},
       {},
       {},
       0xFF808080u},
  };
  struct Vertex {
    float x, y, z, rhw;
    float tex[4];
  };
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // One texture coordinate set, four components wide, so texkill sees a w that can be negative.
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DPixelShader9* ps = MakePixelShader(Tokens(c.text));
    ASSERT_NE(ps, nullptr);
    device->SetPixelShader(ps);
    device->SetPixelShaderConstantF(0, c.c0, 1);
    device->SetPixelShaderConstantF(1, c.c1, 1);
    // Screen-space corners at -0.5 and 63.5 cover the centre of every pixel of the 64 x 64 target.
    Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, {}},
                      {63.5f, -0.5f, 0.5f, 1, {}},
                      {-0.5f, 63.5f, 0.5f, 1, {}},
                      {63.5f, 63.5f, 0.5f, 1, {}}};
    for (Vertex& v : quad) std::memcpy(v.tex, c.tex, sizeof v.tex);
    // Clears to blue, so a discarded pixel reads 0xFF0000FF. Cases with want 0 expect that colour.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    uint32_t pixel = At(ReadBackBuffer(), 32, 32);
    uint32_t want = c.want == 0 ? 0xFF0000FFu : c.want;
    EXPECT_TRUE(Close(pixel, want, 2)) << std::hex << pixel << " want " << want;
    device->SetPixelShader(nullptr);
    ps->Release();
  }
}

TEST_F(DeviceShaders, ClipPlanesAreInClipSpaceWithAVertexShader) {
  IDirect3DVertexShader9* vs = MakeVertexShader(Tokens("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n"));
  ASSERT_NE(vs, nullptr);
  const float white[4] = {1, 1, 1, 1};
  device->SetVertexShaderConstantF(0, white, 1);
  UseDiffuseOnly();
  // Keep x >= -0.9 in clip space: the grid's first two columns sit left of it.
  const float plane[4] = {1, 0, 0, 0.9f};
  device->SetClipPlane(0, plane);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  device->SetVertexShader(vs);
  std::mt19937 random(2);
  std::vector<PointVertex> points = RandomPoints(random, 1);
  std::vector<uint32_t> pixels = DrawPoints(points);
  for (UINT x = 0; x < kGrid; ++x) {
    // Uses the same x mapping as PixelPosition. For example, column 4 gives -0.875, which is kept,
    // and column 0 gives -1, which is clipped. Row 2 is checked.
    bool kept = 2.f * float(x) / 64.f - 1.f >= -0.9f;
    EXPECT_EQ(At(pixels, x, 2) & 0xFFFFFF, kept ? 0xFFFFFFu : 0u) << "column " << x;
  }
  // With the plane off, column 0 is drawn again.
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  pixels = DrawPoints(points);
  EXPECT_EQ(At(pixels, 0, 2) & 0xFFFFFF, 0xFFFFFFu);
  device->SetVertexShader(nullptr);
  vs->Release();
}

TEST_F(DeviceShaders, PixelShaderAfterFixedFunctionVertices) {
  // Pre-transformed vertices, no vertex shader: the fixed-function vertex
  // stage feeds the pixel shader its colour and coordinates.
  IDirect3DPixelShader9* ps = MakePixelShader(Tokens("ps.1.1\ntexcoord t0\nmul r0, v0, t0\n"));
  ASSERT_NE(ps, nullptr);
  device->SetPixelShader(ps);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  device->BeginScene();
  // A 16 x 16 white quad at the top left, each vertex with texture coordinate (0.5, 0.5).
  d3d9test::PretransformedVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f},
                                         {16, 0, 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f},
                                         {0, 16, 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f},
                                         {16, 16, 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f}};
  device->SetFVF(d3d9test::kPretransformedFvf);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
  device->EndScene();
  std::vector<uint32_t> pixels = ReadBackBuffer();
  // t0 = (0.5, 0.5, 0, 1): white x t0 = (0.5, 0.5, 0).
  EXPECT_TRUE(Close(At(pixels, 8, 8), 0xFF808000u, 1)) << std::hex << At(pixels, 8, 8);
  // Pixel (20, 8) lies outside the quad and keeps the cleared black.
  EXPECT_EQ(At(pixels, 20, 8) & 0xFFFFFF, 0u);
  device->SetPixelShader(nullptr);
  ps->Release();
}

// ProgramCount counts the device's programs. A second shader made from identical tokens must add
// none.
TEST_F(DeviceShaders, EqualShadersShareOneProgram) {
  std::vector<DWORD> tokens = Tokens("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, c1\n");
  IDirect3DVertexShader9* a = MakeVertexShader(tokens);
  IDirect3DVertexShader9* b = MakeVertexShader(tokens);
  ASSERT_TRUE(a && b);
  UseDiffuseOnly();
  std::mt19937 random(4);
  std::vector<PointVertex> points = RandomPoints(random, 1);
  device->SetVertexShader(a);
  DrawPoints(points);
  size_t programs = d3d9::ProgramCount(device);
  device->SetVertexShader(b);
  DrawPoints(points);
  EXPECT_EQ(d3d9::ProgramCount(device), programs);
  // Fixed-function vertex states do not matter to a vertex shader's program.
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0, 0, 1};
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  // Lighting and camera-space texture generation belong to the fixed-function vertex stage, which
  // the bound vertex shader replaces, so the count stays the same.
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  DrawPoints(points);
  EXPECT_EQ(d3d9::ProgramCount(device), programs);
  // The pixel stage's states do.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  DrawPoints(points);
  EXPECT_EQ(d3d9::ProgramCount(device), programs + 1);
  device->SetVertexShader(nullptr);
  a->Release();
  b->Release();
}

// The programs of a shader go when its last shader object does: creating,
// drawing with and releasing many shaders leaves the program cache as it
// was; a shader made again from the same function draws again.
TEST_F(DeviceShaders, ProgramsOfReleasedShadersAreDropped) {
  // One point at clip (0.5, -0.5), which lands on pixel (48, 48).
  std::vector<PointVertex> points(1);
  const float position[4] = {0.5f, -0.5f, 0.5f, 1};
  std::memcpy(points[0].position, position, sizeof position);
  UseDiffuseOnly();
  DrawPoints(points);
  const size_t before = d3d9::ProgramCount(device);
  for (int i = 0; i < 12; ++i) {
    // A different def value each time makes twelve distinct functions, each with its own program.
    std::string text =
        "vs_1_1\ndcl_position v0\ndef c0, " + std::to_string(i) + ", 0, 0, 1\nmov oPos, v0\nmov oD0, c0\n";
    std::vector<DWORD> tokens = Tokens(text);
    IDirect3DVertexShader9* vs = MakeVertexShader(tokens);
    ASSERT_NE(vs, nullptr);
    device->SetVertexShader(vs);
    DrawPoints(points);
    device->SetVertexShader(nullptr);
    vs->Release();
  }
  DrawPoints(points);
  // After the twelve shaders are released, at most one program beyond the earlier count may
  // remain.
  EXPECT_LE(d3d9::ProgramCount(device), before + 1);
  // The same function again: a working shader.
  IDirect3DVertexShader9* again =
      MakeVertexShader(Tokens("vs_1_1\ndcl_position v0\ndef c0, 1, 0, 0, 1\nmov oPos, v0\nmov oD0, c0\n"));
  ASSERT_NE(again, nullptr);
  device->SetVertexShader(again);
  std::vector<uint32_t> pixels = DrawPoints(points);
  EXPECT_TRUE(Close(At(pixels, 48, 48), 0xFFFF0000u, 2)) << std::hex << At(pixels, 48, 48);
  device->SetVertexShader(nullptr);
  again->Release();
}

TEST_F(DeviceShaders, MalformedFunctionsAreRefused) {
  IDirect3DVertexShader9* vs = nullptr;
  // A version token, an opcode with no known meaning, and the end token.
  const DWORD unknownOpcode[] = {0xFFFE0101, 0x00000077, 0x0000FFFF};
  EXPECT_EQ(device->CreateVertexShader(unknownOpcode, &vs), D3DERR_INVALIDCALL);
  std::vector<DWORD> pixel = Tokens("ps.1.1\nmov r0, v0\n");
  // Pixel shader tokens passed to CreateVertexShader are refused, and the out pointer stays null.
  EXPECT_EQ(device->CreateVertexShader(pixel.data(), &vs), D3DERR_INVALIDCALL);
  EXPECT_EQ(vs, nullptr);
  // A container of the wrong stage.
  LPD3DXBUFFER code = nullptr;
  const char hlsl[] = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }";
  ASSERT_EQ(D3DXCompileShader(hlsl, sizeof hlsl - 1, nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr, nullptr),
            D3D_OK);
  EXPECT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &vs), D3DERR_INVALIDCALL);
  code->Release();
}

// Shaders that Direct3D refuses at creation are refused there (with a line
// on the debug output saying why), not accepted and then failed at every
// draw; their neighbours within the limits are accepted. Assembled without
// validation, so that the device sees them.
TEST_F(DeviceShaders, InvalidShadersAreRefusedAtCreation) {
  // Builds n copies of one line, for the instruction-slot limits.
  auto repeat = [](const char* line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    const char* message;  // part of the debug-output line of a refusal
    DWORD version = 0;    // replaces the version token (the assembler knows no other stage's registers)
  };
  // Each refused case sits next to one just inside the limit: t8 against t7, 129 against 128
  // instructions, aL outside against inside a loop. The rows with a version stamp assemble as one
  // stage and are then relabelled 0xFFFF0200 (ps_2_0) or 0xFFFE0200 (vs_2_0), so that stage
  // receives the other stage's registers or opcodes.
  const Case cases[] = {
      {"t8 in ps_2_0", "ps_2_0\ndcl t8\nmov oC0, t8\n", false, "t 8"},
      {"t7 in ps_2_0", "ps_2_0\ndcl t7\nmov oC0, t7\n", true, ""},
      {"s16", "ps_2_0\ndcl t0\ndcl_2d s16\ntexld r0, t0, s16\nmov oC0, r0\n", false, "s 16"},
      {"r12 in vs_1_1", "vs_1_1\ndcl_position v0\nmov r12, v0\nmov oPos, r12\n", false, "r 12"},
      {"c8 in ps_1_1", "ps_1_1\nmov r0, c8\n", false, "c 8"},
      {"aL outside a loop", "vs_2_0\ndcl_position v0\nmov oPos, c0[aL]\n", false, "aL"},
      {"aL inside a loop",
       "vs_2_0\ndefi i0, 2, 0, 1, 0\ndcl_position v0\nmov r0, v0\nloop aL, i0\nadd r0, r0, c0[aL]\nendloop\nmov oPos, "
       "r0\n",
       true, ""},
      {"oPos in a pixel shader", "vs_2_0\nmov oPos, c0\n", false, "vertex shader output", 0xFFFF0200},
      {"oFog in a pixel shader", "vs_2_0\nmov oFog, c0.x\n", false, "vertex shader output", 0xFFFF0200},
      {"oT0 in a pixel shader", "vs_2_0\nmov oT0, c0\n", false, "vertex shader output", 0xFFFF0200},
      {"oC0 in a vertex shader", "ps_2_0\nmov oC0, c0\n", false, "pixel shader output", 0xFFFE0200},
      {"oDepth in a vertex shader", "ps_2_0\nmov oDepth, c0.x\n", false, "pixel shader output", 0xFFFE0200},
      {"else outside if", "vs_2_0\ndcl_position v0\nmov oPos, v0\nelse\n", false, "else"},
      {"break outside a loop", "vs_2_0\ndcl_position v0\nmov oPos, v0\nbreak\n", false, "break"},
      {"an unclosed if", "vs_2_0\ndefb b0, true\ndcl_position v0\nif b0\nmov oPos, v0\n", false, "not closed"},
      {"texld in a vertex shader", "ps_2_0\ntexld r0, c0, s0\nmov r1, r0\n", false, "pixel shaders", 0xFFFE0200},
      {"dsx in a vertex shader", "ps_2_0\ndsx r0, c0\nmov r1, r0\n", false, "pixel shaders", 0xFFFE0200},
      {"ps_1_1 never writing r0", "ps_1_1\nmov r1, v0\n", false, "r0"},
      {"128 instructions in vs_1_1", "vs_1_1\ndcl_position v0\n" + repeat("mov oPos, v0\n", 128), true, ""},
      {"129 instructions in vs_1_1", "vs_1_1\ndcl_position v0\n" + repeat("mov oPos, v0\n", 129), false, "slots"},
      {"257 instructions in vs_2_0", "vs_2_0\ndcl_position v0\n" + repeat("mov oPos, v0\n", 257), false, "slots"},
      {"texbem in ps_1_1", "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n", false, "texbem"},
      {"texm3x3pad in ps_1_1", "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3\n",
       false, "texm3x3pad"},
      {"texdepth in ps_1_4", "ps_1_4\ntexcrd r0.rgb, t0\ntexdepth r5\nmov r0, r0\n", false, "texdepth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Skips validation so the assembler passes the tokens through and the device's own checks
    // decide.
    AssembleResult r = Assemble(c.text, D3DXSHADER_SKIPVALIDATION);
    ASSERT_EQ(r.hr, S_OK) << r.errors;
    std::vector<DWORD> tokens(r.tokens.begin(), r.tokens.end());
    if (c.version) tokens[0] = c.version;
    // The high word 0xFFFF marks a pixel shader.
    bool pixel = (tokens[0] & 0xFFFF0000u) == 0xFFFF0000u;
    // Captures stderr to check the debug line explaining the refusal.
    testing::internal::CaptureStderr();
    HRESULT hr;
    // A refused shader leaves no object behind: the out pointer is cleared
    // (and the device's count of references, checked at tear-down, is whole).
    if (pixel) {
      // Starts the out pointer at a non-null value, so a refusal that fails to clear it is caught.
      IDirect3DPixelShader9* ps = reinterpret_cast<IDirect3DPixelShader9*>(this);
      hr = device->CreatePixelShader(tokens.data(), &ps);
      if (SUCCEEDED(hr))
        ps->Release();
      else
        EXPECT_EQ(ps, nullptr);
    } else {
      IDirect3DVertexShader9* vs = reinterpret_cast<IDirect3DVertexShader9*>(this);
      hr = device->CreateVertexShader(tokens.data(), &vs);
      if (SUCCEEDED(hr))
        vs->Release();
      else
        EXPECT_EQ(vs, nullptr);
    }
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, c.valid ? D3D_OK : D3DERR_INVALIDCALL) << output;
    if (!c.valid) {
      EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
  }
  // a0 in a pixel shader (the assembler refuses to write it): mov oC0, c0[a0.x].
  const DWORD relative[] = {0xFFFF0200, 0x03000001, 0x800F0800, 0xA0E42000, 0xB0000000, 0x0000FFFF};
  IDirect3DPixelShader9* ps = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(device->CreatePixelShader(relative, &ps), D3DERR_INVALIDCALL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("relative"), std::string::npos);
  EXPECT_EQ(ps, nullptr);
}

// A compiled HLSL container is refused at creation when its GLSL does not
// compile, not at the first draw.
TEST_F(DeviceShaders, ContainersWhoseGlslDoesNotCompileAreRefusedAtCreation) {
  const char vsText[] = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
  const char psText[] = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }\n";
  for (bool pixel : {false, true}) {
    SCOPED_TRACE(pixel ? "pixel" : "vertex");
    LPD3DXBUFFER code = nullptr;
    const char* text = pixel ? psText : vsText;
    ASSERT_EQ(D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, "main", pixel ? "ps_2_0" : "vs_1_1", 0,
                                &code, nullptr, nullptr),
              D3D_OK);
    // Reads the compiled container into its GLSL form so the source can be edited and written
    // back.
    shader::GlslShader glsl;
    std::string error;
    ASSERT_TRUE(shader::ReadShaderContainer(code->GetBufferPointer(), code->GetBufferSize(), &glsl, &error)) << error;
    code->Release();
    auto create = [&](const shader::GlslShader& s) {
      const std::vector<uint8_t> bytes = shader::WriteShaderContainer(s);
      // Rounds the byte count up to whole DWORDs. The vector starts zeroed, so any padding bytes
      // are 0.
      std::vector<DWORD> words((bytes.size() + 3) / 4);
      std::memcpy(words.data(), bytes.data(), bytes.size());
      HRESULT hr;
      if (pixel) {
        IDirect3DPixelShader9* ps = nullptr;
        hr = device->CreatePixelShader(words.data(), &ps);
        if (ps) ps->Release();
      } else {
        IDirect3DVertexShader9* vs = nullptr;
        hr = device->CreateVertexShader(words.data(), &vs);
        if (vs) vs->Release();
      }
      return hr;
    };
    // The unchanged source, written back, must still be accepted. This shows that rewriting the
    // container alone causes no refusal.
    EXPECT_EQ(create(glsl), D3D_OK);
    // A statement GLSL does not know, before the end of main.
    shader::GlslShader broken = glsl;
    // Inserts an assignment to an undeclared name just after main's opening brace.
    const size_t main = broken.source.find("void main()");
    ASSERT_NE(main, std::string::npos);
    const size_t body = broken.source.find('{', main);
    ASSERT_NE(body, std::string::npos);
    broken.source.insert(body + 1, "\n  undeclared_name = 1;\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(create(broken), D3DERR_INVALIDCALL);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("does not compile"), std::string::npos) << output;
  }
}

// HLSL with macros, register(cN) constants and tex2D / tex2Dproj, drawn.
TEST_F(DeviceShaders, CompiledHlslRendersTheExpectedPixel) {
  const char vsText[] =
      "float4x4 transform : register(c4);\n"
      "struct Out { float4 pos : POSITION; float4 tex : TEXCOORD0; float4 colour : COLOR0; };\n"
      "Out main(float4 pos : POSITION, float4 colour : COLOR0) {\n"
      "  Out o; o.pos = mul(pos, transform); o.tex = float4(0.75, 0.25, 0, 1) * SCALE; o.colour = colour;\n"
      "  return o;\n"
      "}\n";
  const char psText[] =
      "sampler2D image : register(s0);\n"
      "float4 tint : register(c3);\n"
      "float4 main(float4 tex : TEXCOORD0, float4 colour : COLOR0) : COLOR0 {\n"
      "#ifdef PROJECTED\n"
      "  return tex2Dproj(image, tex) * tint;\n"
      "#else\n"
      "  return tex2D(image, tex.xy) * tint * colour;\n"
      "#endif\n"
      "}\n";
  // SCALE 2.0 makes the texture coordinate (1.5, 0.5, 0, 2).
  const D3DXMACRO scale[] = {{"SCALE", "2.0"}, {nullptr, nullptr}};
  const D3DXMACRO projected[] = {{"PROJECTED", "1"}, {nullptr, nullptr}};
  LPD3DXBUFFER vsCode = nullptr, psCode = nullptr, psProjCode = nullptr;
  ASSERT_EQ(
      D3DXCompileShader(vsText, sizeof vsText - 1, scale, nullptr, "main", "vs_1_1", 0, &vsCode, nullptr, nullptr),
      D3D_OK);
  ASSERT_EQ(D3DXCompileShader(psText, sizeof psText - 1, nullptr, nullptr, "main", "ps_2_0",
                              D3DXSHADER_PARTIALPRECISION, &psCode, nullptr, nullptr),
            D3D_OK);
  // The projected variant compiles to the ps_2_a profile with PROJECTED defined, selecting the
  // tex2Dproj branch.
  ASSERT_EQ(D3DXCompileShader(psText, sizeof psText - 1, projected, nullptr, "main", "ps_2_a", 0, &psProjCode, nullptr,
                              nullptr),
            D3D_OK);
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9 *ps = nullptr, *psProj = nullptr;
  ASSERT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(vsCode->GetBufferPointer()), &vs), D3D_OK);
  ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(psCode->GetBufferPointer()), &ps), D3D_OK);
  ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(psProjCode->GetBufferPointer()), &psProj), D3D_OK);
  vsCode->Release();
  psCode->Release();
  psProjCode->Release();
  // A 2 x 2 texture with wrapping: the coordinates (1.5, 0.5, 0, 2) read
  // texel (1, 1) as they stand.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &kTexels[y * 2], 8);
  texture->UnlockRect(0);
  device->SetTexture(0, texture);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // The transform halves x and y: the point at clip (0.5, -0.5) lands at (0.25, -0.25).
  D3DXMATRIX half;
  D3DXMatrixScaling(&half, 0.5f, 0.5f, 1);
  D3DXMATRIX columns;
  D3DXMatrixTranspose(&columns, &half);  // HLSL mul(v, M) with the registers holding columns
  device->SetVertexShaderConstantF(4, &columns._11, 4);
  const float tint[4] = {1, 0.5f, 1, 1};
  device->SetPixelShaderConstantF(3, tint, 1);
  std::vector<PointVertex> points(1);
  const float position[4] = {0.5f, -0.5f, 0.5f, 1}, colour[4] = {0.5f, 1, 1, 1};
  std::memcpy(points[0].position, position, sizeof position);
  std::memcpy(points[0].colour, colour, sizeof colour);
  device->SetVertexShader(vs);
  // Texel (1, 1) = 0xC0A0F0D0: (0xA0, 0xF0, 0xD0) x tint (1, 0.5, 1) x colour (0.5, 1, 1).
  UINT px = 40, py = 40;
  device->SetPixelShader(ps);
  std::vector<uint32_t> pixels = DrawPoints(points);
  // Red 0xA0 x 0.5 = 0x50, green 0xF0 x 0.5 = 0x78, blue 0xD0 x 1 = 0xD0.
  EXPECT_TRUE(Close(At(pixels, px, py), 0xFF5078D0u, 2)) << std::hex << At(pixels, px, py);
  device->SetPixelShader(psProj);
  pixels = DrawPoints(points);
  // Projected by w = 2: (0.75, 0.25) reads texel (1, 0) = 0x80E01060, times the tint only.
  EXPECT_TRUE(Close(At(pixels, px, py), 0xFFE00860u, 2)) << std::hex << At(pixels, px, py);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetTexture(0, nullptr);
  texture->Release();
  vs->Release();
  ps->Release();
  psProj->Release();
}

// Direct3D links the stages by register: a vertex shader's float2
// TEXCOORD0 meets a pixel shader's float4 one (the missing components read 0
// and 1), a float4 one meets a float2 one, and an HLSL vertex shader that
// writes only some registers works with the fixed-function pixel stage,
// which also reads the specular colour.
TEST_F(DeviceShaders, HlslVaryingsAreLinkedByRegister) {
  // Returns the compiled tokens as DWORDs (size / 4) after releasing both buffers. On a compile
  // error, it records the failure and returns an empty vector.
  auto compile = [](const char* text, const char* profile) {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    HRESULT hr =
        D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, "main", profile, 0, &code, &errors, nullptr);
    std::string log = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    EXPECT_EQ(hr, D3D_OK) << log;
    std::vector<DWORD> tokens;
    if (code) {
      tokens.assign(static_cast<const DWORD*>(code->GetBufferPointer()),
                    static_cast<const DWORD*>(code->GetBufferPointer()) + code->GetBufferSize() / 4);
      code->Release();
    }
    return tokens;
  };
  const char vsNarrow[] =
      "struct Out { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 colour : COLOR0; };\n"
      "Out main(float4 pos : POSITION) {\n"
      "  Out o; o.pos = pos; o.uv = float2(0.25, 0.75); o.colour = float4(0.5, 0.25, 1.0, 1.0); return o;\n"
      "}\n";
  const char vsWide[] =
      "struct Out { float4 pos : POSITION; float4 uv : TEXCOORD0; };\n"
      "Out main(float4 pos : POSITION) {\n"
      "  Out o; o.pos = pos; o.uv = float4(0.5, 1.0, 0.25, 0.75); return o;\n"
      "}\n";
  const char psWide[] = "float4 main(float4 uv : TEXCOORD0) : COLOR0 { return uv; }\n";
  const char psNarrow[] = "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return float4(uv, 0.5, 1.0); }\n";
  struct Pairing {
    const char* name;
    const char* vs;
    const char* ps;  // null: the fixed-function pixel stage
    uint32_t expected;
  };
  // A float2 out into a float4 in reads (0.25, 0.75, 0, 1), giving 0x40, 0xBF, 0x00. A float4 out
  // into a float2 in gives (0.5, 1, 0.5, 1). A float4 into a float4 keeps alpha 0.75, which is
  // 0xBF. With the fixed-function stage the expected value equals the diffuse (0.5, 0.25, 1), so
  // the unwritten specular adds nothing.
  const Pairing pairings[] = {
      {"float2 out, float4 in", vsNarrow, psWide, 0xFF40BF00u},
      {"float4 out, float2 in", vsWide, psNarrow, 0xFF80FF80u},
      {"float4 out, float4 in", vsWide, psWide, 0xBF80FF40u},
      {"fixed-function pixel stage with specular", vsNarrow, nullptr, 0xFF8040FFu},
  };
  std::vector<PointVertex> points(1);
  const float position[4] = {0.5f, -0.5f, 0.5f, 1};
  std::memcpy(points[0].position, position, sizeof position);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  // Stage 0 passes the diffuse colour through in the fixed-function pairing, and the specular is
  // added after it.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  for (const Pairing& p : pairings) {
    SCOPED_TRACE(p.name);
    std::vector<DWORD> vsCode = compile(p.vs, "vs_2_0");
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsCode.data(), &vs), D3D_OK);
    if (p.ps) {
      std::vector<DWORD> psCode = compile(p.ps, "ps_2_0");
      ASSERT_EQ(device->CreatePixelShader(psCode.data(), &ps), D3D_OK);
    }
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    std::vector<uint32_t> pixels = DrawPoints(points);
    EXPECT_TRUE(Close(At(pixels, 48, 48), p.expected, 2)) << std::hex << At(pixels, 48, 48);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    vs->Release();
    if (ps) ps->Release();
  }
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

TEST(DeviceShaderErrors, CompileErrorsComeBackAsText) {
  const char broken[] = "float4 main() : COLOR0 {\n  return undefinedThing;\n}\n";
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  EXPECT_NE(
      D3DXCompileShader(broken, sizeof broken - 1, nullptr, nullptr, "main", "ps_2_0", 0, &code, &errors, nullptr),
      D3D_OK);
  EXPECT_EQ(code, nullptr);
  ASSERT_NE(errors, nullptr);
  // Reads the whole buffer, so the text is taken even without relying on a terminator.
  std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
  EXPECT_NE(text.find("(2)"), std::string::npos) << text;
  errors->Release();
  // Assembly errors name their line too.
  AssembleResult r = Assemble("vs.1.1\nmov oPos, v0\nbogus r0, r1\n");
  EXPECT_NE(r.hr, S_OK);
  EXPECT_NE(r.errors.find("(3)"), std::string::npos) << r.errors;
}

// The weak card's profile: no pixel shaders, vs 1.1 only, and ValidateDevice
// judges the fixed-function pixel stage after a vertex shader.
class WeakCardShaders : public d3d9test::DeviceTest {
 protected:
  void SetUp() override {
    // The profile must be installed before the base SetUp creates the device, and cleared only
    // after TearDown has released it.
    d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("vs11")});
    DeviceTest::SetUp();
  }
  void TearDown() override {
    DeviceTest::TearDown();
    d3d9::SetAdapterProfiles({});
  }
};

TEST_F(WeakCardShaders, NoPixelShadersAndHonestValidation) {
  IDirect3DPixelShader9* ps = nullptr;
  std::vector<uint32_t> ps11 = Assemble("ps.1.1\nmov r0, v0\n").tokens;
  EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(ps11.data()), &ps), D3DERR_INVALIDCALL);
  LPD3DXBUFFER code = nullptr;
  const char hlsl[] = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }";
  ASSERT_EQ(D3DXCompileShader(hlsl, sizeof hlsl - 1, nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr, nullptr),
            D3D_OK);
  // Compiled pixel shaders are refused on this profile as well as assembled ones.
  EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps), D3DERR_INVALIDCALL);
  code->Release();
  std::vector<uint32_t> vs20 = Assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\n").tokens;
  IDirect3DVertexShader9* vs = nullptr;
  EXPECT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vs20.data()), &vs), D3DERR_INVALIDCALL);
  std::vector<uint32_t> vs11 = Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, v0\n").tokens;
  ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vs11.data()), &vs), D3D_OK);
  device->SetVertexShader(vs);
  DWORD passes = 0;
  // With the vs_1_1 shader bound and the default stages, validation passes in one pass.
  EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
  EXPECT_EQ(passes, 1u);
  // Three blending stages are more than this card has, shader or not.
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
  // Turning on stages 1 and 2 makes validation fail with D3DERR_TOOMANYOPERATIONS while the vertex
  // shader is still bound.
  EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_TOOMANYOPERATIONS);
  device->SetVertexShader(nullptr);
  vs->Release();
}

}  // namespace

}  // namespace device_shader_tests
