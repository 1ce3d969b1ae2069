// The fixed-function pipeline on the GPU against Direct3D's documented
// results at chosen pixels: texture-stage operations and arguments, fog,
// alpha test and blending, stencil, clip planes, point sprites, culling,
// flat shading, vertex blending, depth bias and the program cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/Buffer.h"
#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/VertexDeclaration.h"
#include "platform/d3d9/tests/TestDevice.h"
#include "platform/d3d9/tests/VertexReference.h"

namespace fixed_function_pixel_tests {

namespace {

using d3d9test::ColorNear;
using d3d9test::DeviceTest;

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

struct Color4 {
  float r = 0, g = 0, b = 0, a = 0;
  float& operator[](int i) { return (&r)[i]; }
  float operator[](int i) const { return (&r)[i]; }
};

Color4 FromD3D(D3DCOLOR c) {
  return {float((c >> 16) & 0xFF) / 255.f, float((c >> 8) & 0xFF) / 255.f, float(c & 0xFF) / 255.f,
          float(c >> 24) / 255.f};
}

D3DCOLOR ToD3D(Color4 c) {
  auto byte = [](float v) { return DWORD(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
  return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

struct WorldVertex {
  float x, y, z;
  D3DCOLOR diffuse;
};
constexpr DWORD kWorldFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// A left-handed perspective of 90 degrees each way, near plane 1, far 100:
// depth z / w runs from 0 at z = 1 to 1 at z = 100.
D3DMATRIX Perspective() {
  D3DMATRIX m{};
  m._11 = m._22 = 1.f;
  m._33 = 100.f / 99.f;
  m._34 = 1.f;
  m._43 = -100.f / 99.f;
  return m;
}

class FixedFunctionTest : public DeviceTest {
 protected:
  IDirect3DTexture9* MakeTexture(UINT size, const std::vector<D3DCOLOR>& texels) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x)
        reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = texels[y * size + x];
    texture->UnlockRect(0);
    return texture;
  }
  // A screen-space quad over the pixels x0..x1-1, y0..y1-1.
  void Quad(float x0, float y0, float x1, float y1, D3DCOLOR diffuse, D3DCOLOR specular = 0, float z = 0.5f) {
    ScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, 0.5f, 0.5f},
                         {x1 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, 0.5f, 0.5f},
                         {x0 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, 0.5f, 0.5f},
                         {x1 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, 0.5f, 0.5f}};
    ASSERT_EQ(device->SetFVF(kScreenFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
  }
  void WorldQuad(float x0, float y0, float x1, float y1, float z, D3DCOLOR color) {
    WorldVertex v[4] = {{x0, y1, z, color}, {x1, y1, z, color}, {x0, y0, z, color}, {x1, y0, z, color}};
    ASSERT_EQ(device->SetFVF(kWorldFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
  }
  void Begin(D3DCOLOR clear = 0xFF000000) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, clear, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
  }
  std::vector<uint32_t> End() {
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return ReadBackBuffer();
  }
  void Stage(DWORD stage, DWORD colorOp, DWORD arg1, DWORD arg2, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, arg1);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, arg2);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
  }
  void SetUp() override {
    DeviceTest::SetUp();
    if (!device) return;
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
  }
};

// Each colour operation with chosen inputs against the formula Direct3D
// documents for it; the alpha result is shown through a second stage that
// replicates the alpha of the first into the colour.
TEST_F(FixedFunctionTest, StageOperationsFollowTheDocumentedFormulas) {
  const D3DCOLOR kDiffuse = D3DCOLOR_ARGB(153, 204, 102, 51), kTexel = D3DCOLOR_ARGB(102, 64, 128, 191),
                 kFactor = D3DCOLOR_ARGB(77, 32, 96, 160), kSpecular = D3DCOLOR_ARGB(200, 10, 60, 110),
                 kConstant = D3DCOLOR_ARGB(180, 150, 20, 90);
  const Color4 D = FromD3D(kDiffuse), T = FromD3D(kTexel), F = FromD3D(kFactor), S = FromD3D(kSpecular),
               K = FromD3D(kConstant);
  auto value = [&](DWORD arg) {
    Color4 v;
    switch (arg & D3DTA_SELECTMASK) {
      case D3DTA_DIFFUSE:
      case D3DTA_CURRENT:  // stage 0: current is the diffuse colour
        v = D;
        break;
      case D3DTA_TEXTURE:
        v = T;
        break;
      case D3DTA_TFACTOR:
        v = F;
        break;
      case D3DTA_SPECULAR:
        v = S;
        break;
      case D3DTA_CONSTANT:
        v = K;
        break;
      default:
        break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) v = {v.a, v.a, v.a, v.a};
    if (arg & D3DTA_COMPLEMENT)
      for (int i = 0; i < 4; ++i) v[i] = 1 - v[i];
    return v;
  };
  using Formula = std::function<float(float a0, float a1, float a2, int channel, Color4 x0, Color4 x1, Color4 x2)>;
  struct Row {
    const char* name;
    DWORD op, arg1, arg2, arg0;
    bool alphaToo;  // the operation is also an alpha operation
    Formula f;
  };
  const Row rows[] = {
      {"SELECTARG1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, true,
       [](float, float a1, float, int, Color4, Color4, Color4) { return a1; }},
      {"SELECTARG2", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, true,
       [](float, float, float a2, int, Color4, Color4, Color4) { return a2; }},
      {"MODULATE", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 * a2; }},
      {"MODULATE2X", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return 2 * a1 * a2; }},
      {"MODULATE4X", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return 4 * a1 * a2; }},
      {"ADD", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_SPECULAR, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 + a2; }},
      {"ADDSIGNED", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 + a2 - 0.5f; }},
      {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return 2 * (a1 + a2 - 0.5f); }},
      {"SUBTRACT", D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 - a2; }},
      {"ADDSMOOTH", D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 + a2 * (1 - a1); }},
      {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, true,
       [&](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 * D.a + a2 * (1 - D.a); }},
      {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0, true,
       [&](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 * T.a + a2 * (1 - T.a); }},
      {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, true,
       [&](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 * F.a + a2 * (1 - F.a); }},
      {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, true,
       [&](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 * D.a + a2 * (1 - D.a); }},
      {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0, true,
       [&](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 + a2 * (1 - T.a); }},
      {"MODULATEALPHA_ADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, false,
       [](float, float a1, float a2, int, Color4, Color4 x1, Color4) { return a1 + x1.a * a2; }},
      {"MODULATECOLOR_ADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, false,
       [](float, float a1, float a2, int, Color4, Color4 x1, Color4) { return a1 * a2 + x1.a; }},
      {"MODULATEINVALPHA_ADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, false,
       [](float, float a1, float a2, int, Color4, Color4 x1, Color4) { return (1 - x1.a) * a2 + a1; }},
      {"MODULATEINVCOLOR_ADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, false,
       [](float, float a1, float a2, int, Color4, Color4 x1, Color4) { return (1 - a1) * a2 + x1.a; }},
      {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, false,
       [](float, float, float, int, Color4, Color4 x1, Color4 x2) {
         return 4 * ((x1.r - 0.5f) * (x2.r - 0.5f) + (x1.g - 0.5f) * (x2.g - 0.5f) + (x1.b - 0.5f) * (x2.b - 0.5f));
       }},
      {"MULTIPLYADD", D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, true,
       [](float a0, float a1, float a2, int, Color4, Color4, Color4) { return a0 + a1 * a2; }},
      {"LERP", D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_SPECULAR, true,
       [](float a0, float a1, float a2, int, Color4, Color4, Color4) { return a0 * a1 + (1 - a0) * a2; }},
      {"COMPLEMENT", D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 * a2; }},
      {"ALPHAREPLICATE", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 * a2; }},
      {"CONSTANT", D3DTOP_ADD, D3DTA_CONSTANT, D3DTA_DIFFUSE | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE, 0, true,
       [](float, float a1, float a2, int, Color4, Color4, Color4) { return a1 + a2; }},
  };
  IDirect3DTexture9* texture = MakeTexture(1, {kTexel});
  device->SetTexture(0, texture);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
  device->SetTextureStageState(0, D3DTSS_CONSTANT, kConstant);
  D3DCAPS9 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if ((row.arg1 & D3DTA_SELECTMASK) == D3DTA_CONSTANT && !(caps.PrimitiveMiscCaps & D3DPMISCCAPS_PERSTAGECONSTANT))
      continue;
    Color4 x0 = value(row.arg0), x1 = value(row.arg1), x2 = value(row.arg2);
    Color4 expected;
    for (int c = 0; c < 4; ++c) expected[c] = std::clamp(row.f(x0[c], x1[c], x2[c], c, x0, x1, x2), 0.f, 1.f);
    if (row.op == D3DTOP_DOTPRODUCT3) expected.a = expected.r;  // the dot product goes to alpha too
    // Colour: the first stage alone (its alpha from the diffuse colour).
    Stage(0, row.op, row.arg1, row.arg2, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG0, row.arg0 ? row.arg0 : DWORD(D3DTA_CURRENT));
    device->SetTextureStageState(0, D3DTSS_ALPHAARG0, row.arg0 ? row.arg0 : DWORD(D3DTA_CURRENT));
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    DWORD passes = 0;
    ASSERT_EQ(device->ValidateDevice(&passes), D3D_OK);
    Begin();
    Quad(0, 0, 8, 8, kDiffuse, kSpecular);
    // Alpha: the same operation as the alpha operation, shown by stage 1.
    if (row.alphaToo || row.op == D3DTOP_DOTPRODUCT3) {
      Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, row.alphaToo ? row.op : DWORD(D3DTOP_SELECTARG1),
            row.arg1, row.arg2);
      if (row.op == D3DTOP_DOTPRODUCT3) Stage(0, row.op, row.arg1, row.arg2, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
      Stage(1, D3DTOP_SELECTARG1, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
            D3DTA_CURRENT);
      Quad(8, 0, 16, 8, kDiffuse, kSpecular);
    }
    auto pixels = End();
    EXPECT_TRUE(ColorNear(At(pixels, 4, 4), ToD3D(expected), 2)) << "colour";
    if (row.alphaToo || row.op == D3DTOP_DOTPRODUCT3) {
      EXPECT_TRUE(ColorNear(At(pixels, 12, 4), ToD3D({expected.a, expected.a, expected.a, 1}), 2)) << "alpha";
    }
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(FixedFunctionTest, TempResultAndTheFirstDisabledStageEndsTheChain) {
  const D3DCOLOR kDiffuse = D3DCOLOR_ARGB(255, 200, 100, 50), kTexel = D3DCOLOR_ARGB(255, 128, 255, 64);
  IDirect3DTexture9* texture = MakeTexture(1, {kTexel});
  device->SetTexture(0, texture);
  // Stage 0 puts the texture into TEMP and leaves CURRENT as the diffuse colour.
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
  device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
  Stage(1, D3DTOP_MODULATE, D3DTA_TEMP, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0);
  Stage(2, D3DTOP_DISABLE, 0, 0, D3DTOP_DISABLE, 0, 0);
  Stage(3, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0);  // after the end: ignored
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
  Begin();
  Quad(0, 0, 8, 8, kDiffuse);
  auto pixels = End();
  Color4 d = FromD3D(kDiffuse), t = FromD3D(kTexel);
  EXPECT_TRUE(ColorNear(At(pixels, 3, 3), ToD3D({d.r * t.r, d.g * t.g, d.b * t.b, 1}), 2));
  device->SetTexture(0, nullptr);
  texture->Release();
}

// A stage whose operation reads a texture that is not bound passes CURRENT
// on (colour and alpha decided separately); an operation that does not use
// its texture argument, or reads the texture only through an argument it
// ignores, is carried out as set; DISABLE still ends the chain.
TEST_F(FixedFunctionTest, StagesReadingAnUnboundTexturePassCurrentOn) {
  const D3DCOLOR kDiffuse = D3DCOLOR_ARGB(153, 204, 102, 51), kFactor = D3DCOLOR_ARGB(77, 32, 96, 160);
  const Color4 D = FromD3D(kDiffuse), F = FromD3D(kFactor);
  struct StageSetUp {
    DWORD colorOp, colorArg1, colorArg2, colorArg0, alphaOp, alphaArg1, alphaArg2;
  };
  struct Row {
    const char* name;
    StageSetUp stages[2];  // a second stage with colorOp 0 is disabled
    Color4 expected;
  };
  const StageSetUp kOff{D3DTOP_DISABLE, 0, 0, 0, D3DTOP_DISABLE, 0, 0};
  const Row rows[] = {
      {"default MODULATE of TEXTURE and CURRENT",
       {{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT}, kOff},
       D},
      {"ADD with the texture as ARG2",
       {{D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0}, kOff},
       {D.r, D.g, D.b, F.a}},
      {"SELECTARG2 ignores a texture ARG1",
       {{D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR}, kOff},
       F},
      {"SELECTARG1 ignores a texture ARG2",
       {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEXTURE}, kOff},
       F},
      {"MULTIPLYADD reads its ARG0",
       {{D3DTOP_MULTIPLYADD, D3DTA_TFACTOR, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0}, kOff},
       {D.r, D.g, D.b, F.a}},
      {"MODULATE ignores a texture ARG0",
       {{D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0}, kOff},
       {F.r * D.r, F.g * D.g, F.b * D.b, D.a}},
      {"colour and alpha decided separately",
       {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR}, kOff},
       {F.r, F.g, F.b, D.a}},
      {"a second untextured stage keeps the first stage's result",
       {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT}},
       F},
      {"DISABLE still ends the chain",
       {kOff, {D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0}},
       D},
  };
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (DWORD i = 0; i < 2; ++i) {
      const StageSetUp& st = row.stages[i];
      Stage(i, st.colorOp, st.colorArg1, st.colorArg2, st.alphaOp, st.alphaArg1, st.alphaArg2);
      device->SetTextureStageState(i, D3DTSS_COLORARG0, st.colorArg0);
    }
    int active = row.stages[0].colorOp == D3DTOP_DISABLE ? 0 : row.stages[1].colorOp == D3DTOP_DISABLE ? 1 : 2;
    Stage(2, D3DTOP_DISABLE, 0, 0, D3DTOP_DISABLE, 0, 0);
    Begin();
    Quad(0, 0, 8, 8, kDiffuse);
    if (active > 0) {
      // The stage after the chain shows the chain's alpha as a colour.
      Stage(DWORD(active), D3DTOP_SELECTARG1, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE, 0, D3DTOP_SELECTARG1, D3DTA_CURRENT,
            0);
      device->SetTextureStageState(DWORD(active), D3DTSS_COLORARG0, D3DTA_CURRENT);
      Quad(8, 0, 16, 8, kDiffuse);
    }
    auto pixels = End();
    Color4 e = row.expected;
    EXPECT_TRUE(ColorNear(At(pixels, 4, 4), ToD3D({e.r, e.g, e.b, 1}), 2)) << "colour";
    if (active > 0) {
      EXPECT_TRUE(ColorNear(At(pixels, 12, 4), ToD3D({e.a, e.a, e.a, 1}), 2)) << "alpha";
    }
  }
  Stage(1, D3DTOP_DISABLE, 0, 0, D3DTOP_DISABLE, 0, 0);
  Stage(2, D3DTOP_DISABLE, 0, 0, D3DTOP_DISABLE, 0, 0);
}

// A lit sphere without a texture under the default stage states is lit
// (stage 0's MODULATE of TEXTURE and CURRENT passes the lit colour on), with
// the specular colour added after the stages. Each vertex is drawn as a
// point, so its pixel holds the vertex's own colour, compared with the lit
// colour computed on the CPU.
TEST_F(FixedFunctionTest, UntexturedLitSphereUnderDefaultStagesShowsTheLitColour) {
  const int kRings = 10, kSegments = 20;
  struct LitVertex {
    float x, y, z, nx, ny, nz;
  };
  std::vector<LitVertex> vertices;
  std::vector<d3d9test::ReferenceVertex> references;
  for (int r = 1; r < kRings; ++r)
    for (int g = 0; g < kSegments; ++g) {
      float theta = 3.14159265f * float(r) / kRings, phi = 6.2831853f * float(g) / kSegments;
      float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
      vertices.push_back({nx, ny, nz, nx, ny, nz});
      d3d9test::ReferenceVertex ref;
      ref.position = {nx, ny, nz, 1};
      ref.normal = {nx, ny, nz, 0};
      ref.hasNormal = true;
      references.push_back(ref);
    }
  d3d9::DeviceState state;
  state.SetDefaults(true);
  state.viewport = {0, 0, 64, 64, 0.f, 1.f};
  D3DMATRIX world = Identity(), projection{};
  world._43 = 3.f;
  projection._11 = projection._22 = 2.f;
  projection._33 = 1.f;
  projection._34 = 1.f;
  projection._43 = -0.5f;
  state.transforms[256] = world;
  state.transforms[D3DTS_PROJECTION] = projection;
  state.material.Diffuse = {0.8f, 0.6f, 0.4f, 1.f};
  state.material.Ambient = {0.3f, 0.3f, 0.3f, 1.f};
  state.material.Specular = {0.5f, 0.5f, 0.5f, 1.f};
  state.material.Power = 8.f;
  state.renderStates[D3DRS_AMBIENT] = D3DCOLOR_XRGB(40, 40, 40);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, state.renderStates[D3DRS_AMBIENT]);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetMaterial(&state.material);
  device->SetTexture(0, nullptr);
  D3DCAPS9 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  for (D3DLIGHTTYPE type : {D3DLIGHT_DIRECTIONAL, D3DLIGHT_POINT, D3DLIGHT_SPOT})
    for (BOOL specular : {FALSE, TRUE}) {
      SCOPED_TRACE(std::to_string(int(type)) + (specular ? " with specular" : " without specular"));
      D3DLIGHT9 light{};
      light.Type = type;
      light.Diffuse = {0.9f, 0.8f, 0.7f, 1.f};
      light.Specular = {0.6f, 0.6f, 0.6f, 1.f};
      light.Ambient = {0.1f, 0.1f, 0.1f, 1.f};
      light.Position = {-1.5f, 1.5f, 0.5f};
      light.Direction = {0.5f, -0.6f, 0.7f};
      light.Range = 100.f;
      light.Attenuation0 = 0.6f;
      light.Attenuation1 = 0.1f;
      light.Theta = 0.8f;
      light.Phi = 1.6f;
      light.Falloff = 1.f;
      if (type == D3DLIGHT_SPOT) light.Direction = {1.5f, -1.5f, 2.5f};
      state.lights.clear();
      state.lights[0] = d3d9::LightSlot{light, true};
      state.renderStates[D3DRS_SPECULARENABLE] = DWORD(specular);
      ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
      ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);
      device->SetRenderState(D3DRS_SPECULARENABLE, specular);
      Begin();
      ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, UINT(vertices.size()), vertices.data(), sizeof vertices[0]),
                D3D_OK);
      auto pixels = End();
      // Pixels hit by exactly one vertex near the pixel's centre.
      std::vector<int> owner(64 * 64, -1);
      std::vector<int> hits(64 * 64, 0);
      for (size_t n = 0; n < references.size(); ++n) {
        d3d9test::ReferenceOutput out = d3d9test::ReferenceVertexStage(state, caps, references[n]);
        float sx = (out.clip.x / out.clip.w + 1.f) * 32.f, sy = (1.f - out.clip.y / out.clip.w) * 32.f;
        int px = int(std::lround(sx)), py = int(std::lround(sy));
        if (px < 0 || py < 0 || px >= 64 || py >= 64) continue;
        ++hits[py * 64 + px];
        if (std::fabs(sx - float(px)) < 0.3f && std::fabs(sy - float(py)) < 0.3f) owner[py * 64 + px] = int(n);
      }
      int compared = 0, lit = 0;
      for (int p = 0; p < 64 * 64; ++p) {
        if (owner[p] < 0 || hits[p] != 1) continue;
        d3d9test::ReferenceOutput out = d3d9test::ReferenceVertexStage(state, caps, references[size_t(owner[p])]);
        Color4 expected{out.diffuse.x, out.diffuse.y, out.diffuse.z, 1.f};
        if (specular)
          for (int c = 0; c < 3; ++c) expected[c] = std::min(1.f, expected[c] + out.specular[c]);
        lit += expected.r > 0.2f;
        EXPECT_TRUE(ColorNear(pixels[size_t(p)], ToD3D(expected), 3)) << "pixel " << p % 64 << ", " << p / 64;
        ++compared;
      }
      EXPECT_GT(compared, 40);
      EXPECT_GT(lit, 10);
    }
  device->LightEnable(0, FALSE);
}

// Fog: vertex fog from the camera-space depth, table fog per pixel from w
// (perspective projection) or z (affine projection), blended towards the fog
// colour after the stages and the specular add.
TEST_F(FixedFunctionTest, FogModesBlendTowardsTheFogColour) {
  const D3DCOLOR kColor = 0xFF20C040, kFog = 0xFF8040F0;
  const float depth = 6.f;  // camera-space z of the quad
  const D3DMATRIX perspective = Perspective();
  device->SetTransform(D3DTS_PROJECTION, &perspective);
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, kFog);
  device->SetRenderState(D3DRS_FOGSTART, FloatBits(2.f));
  device->SetRenderState(D3DRS_FOGEND, FloatBits(10.f));
  device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.15f));
  struct FogCase {
    const char* name;
    DWORD vertexMode, tableMode;
    float factor;
  };
  const float d = 0.15f * depth;
  const FogCase cases[] = {
      {"vertex linear", D3DFOG_LINEAR, D3DFOG_NONE, (10.f - depth) / 8.f},
      {"vertex exp", D3DFOG_EXP, D3DFOG_NONE, std::exp(-d)},
      {"vertex exp2", D3DFOG_EXP2, D3DFOG_NONE, std::exp(-d * d)},
      {"table linear", D3DFOG_NONE, D3DFOG_LINEAR, (10.f - depth) / 8.f},
      {"table exp", D3DFOG_EXP, D3DFOG_EXP, std::exp(-d)},  // the table mode wins
      {"table exp2", D3DFOG_NONE, D3DFOG_EXP2, std::exp(-d * d)},
  };
  Color4 c = FromD3D(kColor), f = FromD3D(kFog);
  for (const FogCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, fc.vertexMode);
    device->SetRenderState(D3DRS_FOGTABLEMODE, fc.tableMode);
    Begin();
    WorldQuad(-depth, -depth, depth, depth, depth, kColor);
    auto pixels = End();
    Color4 expected;
    for (int i = 0; i < 3; ++i) expected[i] = fc.factor * c[i] + (1 - fc.factor) * f[i];
    EXPECT_TRUE(ColorNear(At(pixels, 32, 32), ToD3D(expected), 3));
  }
  // An affine projection: table fog reads the depth-buffer z (0..1 here).
  D3DMATRIX ortho = Identity();
  ortho._33 = 0.1f;  // z = 0.1 x camera z
  device->SetTransform(D3DTS_PROJECTION, &ortho);
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGSTART, FloatBits(0.f));
  device->SetRenderState(D3DRS_FOGEND, FloatBits(1.f));
  Begin();
  WorldQuad(-1, -1, 1, 1, 4.f, kColor);  // z = 0.4
  auto pixels = End();
  Color4 expected;
  for (int i = 0; i < 3; ++i) expected[i] = 0.6f * c[i] + 0.4f * f[i];
  EXPECT_TRUE(ColorNear(At(pixels, 32, 32), ToD3D(expected), 3));
  // Pre-transformed vertices with vertex fog carry the factor in the specular alpha.
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  Begin();
  Quad(0, 0, 8, 8, kColor, D3DCOLOR_ARGB(64, 0, 0, 0));
  pixels = End();
  float k = 64.f / 255.f;
  for (int i = 0; i < 3; ++i) expected[i] = k * c[i] + (1 - k) * f[i];
  EXPECT_TRUE(ColorNear(At(pixels, 4, 4), ToD3D(expected), 2));
}

// States decided per draw rather than per pixel: specular enabled with no
// specular colour to add (no lighting, none in the vertex) draws as
// without it, with the program of that state; linear table fog with equal
// ends is a step at the end, near of it unfogged and beyond it fogged.
TEST_F(FixedFunctionTest, SpecularWithoutAColourAndFogWithEqualEndsDrawAsTheStatesSay) {
  const D3DCOLOR kColor = 0xFF20C040, kFog = 0xFF8040F0;
  UseDiffuseOnly();
  Begin();
  WorldQuad(-1, -1, 0, 1, 0.5f, kColor);
  const size_t programs = d3d9::ProgramCount(device);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  WorldQuad(0, -1, 1, 1, 0.5f, kColor);
  EXPECT_EQ(d3d9::ProgramCount(device), programs);
  // A specular colour in the vertex is added.
  Quad(0, 0, 8, 8, 0xFF204080, 0x00104020);
  auto pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 16, 32), kColor, 1));
  EXPECT_TRUE(ColorNear(At(pixels, 48, 32), kColor, 1));
  EXPECT_TRUE(ColorNear(At(pixels, 4, 4), 0xFF3080A0, 1));
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);

  const D3DMATRIX perspective = Perspective();
  device->SetTransform(D3DTS_PROJECTION, &perspective);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, kFog);
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGSTART, FloatBits(6.f));
  device->SetRenderState(D3DRS_FOGEND, FloatBits(6.f));
  for (float depth : {5.f, 7.f}) {
    SCOPED_TRACE(depth);
    Begin();
    WorldQuad(-depth, -depth, depth, depth, depth, kColor);
    pixels = End();
    EXPECT_TRUE(ColorNear(At(pixels, 32, 32), depth < 6.f ? kColor : kFog, 1));
  }
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// Vertex fog (no table fog) of linear mode with equal ends fogs the whole
// primitive for vertices the device transforms. Pre-transformed vertices
// take no vertex fog, with equal ends or apart: their fog factor is their
// specular alpha.
TEST_F(FixedFunctionTest, VertexFogWithEqualEndsFogsWholePrimitives) {
  const D3DCOLOR kColor = 0xFF20C040, kFog = 0xFF8040F0;
  UseDiffuseOnly();
  const D3DMATRIX perspective = Perspective();
  device->SetTransform(D3DTS_PROJECTION, &perspective);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, kFog);
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  struct Row {
    const char* name;
    float start, end;
    bool pretransformed;
    float nearDepth, farDepth;  // camera-space depth at the quad's left and right edges
    D3DCOLOR specular;          // of the pre-transformed vertices: its alpha is their fog factor
    D3DCOLOR expected;
  };
  const Row rows[] = {
      {"near of the ends", 6.f, 6.f, false, 5.f, 5.f, 0, kFog},
      {"beyond the ends", 6.f, 6.f, false, 7.f, 7.f, 0, kFog},
      {"across the ends", 6.f, 6.f, false, 5.f, 7.f, 0, kFog},
      {"pre-transformed, specular alpha 1", 6.f, 6.f, true, 0.f, 0.f, 0xFF000000, kColor},
      {"pre-transformed, specular alpha 0", 6.f, 6.f, true, 0.f, 0.f, 0x00000000, kFog},
      {"pre-transformed, ends apart", 6.f, 8.f, true, 0.f, 0.f, 0xFF000000, kColor},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    device->SetRenderState(D3DRS_FOGSTART, FloatBits(row.start));
    device->SetRenderState(D3DRS_FOGEND, FloatBits(row.end));
    Begin();
    if (row.pretransformed) {
      Quad(0, 0, 64, 64, kColor, row.specular);
    } else {
      // Corners at x = +-depth cover the target whatever the depth.
      const float n = row.nearDepth, f = row.farDepth;
      WorldVertex v[4] = {{-n, n, n, kColor}, {f, f, f, kColor}, {-n, -n, n, kColor}, {f, -f, f, kColor}};
      ASSERT_EQ(device->SetFVF(kWorldFvf), D3D_OK);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
    }
    auto pixels = End();
    for (UINT x : {4u, 32u, 60u}) EXPECT_TRUE(ColorNear(At(pixels, x, 32), row.expected, 1)) << x;
  }
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

TEST_F(FixedFunctionTest, AlphaTestComparesWithTheReferenceAndBlendPairsMix) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAREF, 0x80);
  struct AlphaCase {
    DWORD func;
    bool drawn7F, drawn80, drawn81;
  };
  const AlphaCase alphaCases[] = {
      {D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
      {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
      {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
      {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
  };
  for (const AlphaCase& ac : alphaCases) {
    SCOPED_TRACE("alpha function " + std::to_string(ac.func));
    device->SetRenderState(D3DRS_ALPHAFUNC, ac.func);
    Begin();
    Quad(0, 0, 4, 4, D3DCOLOR_ARGB(0x7F, 255, 255, 255));
    Quad(4, 0, 8, 4, D3DCOLOR_ARGB(0x80, 255, 255, 255));
    Quad(8, 0, 12, 4, D3DCOLOR_ARGB(0x81, 255, 255, 255));
    auto pixels = End();
    EXPECT_EQ(At(pixels, 1, 1) & 0xFFFFFF, ac.drawn7F ? 0xFFFFFFu : 0u);
    EXPECT_EQ(At(pixels, 5, 1) & 0xFFFFFF, ac.drawn80 ? 0xFFFFFFu : 0u);
    EXPECT_EQ(At(pixels, 9, 1) & 0xFFFFFF, ac.drawn81 ? 0xFFFFFFu : 0u);
  }
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

  const D3DCOLOR kDest = 0xFF4080C0, kSource = D3DCOLOR_ARGB(0x60, 0xF0, 0x80, 0x20);
  Color4 d = FromD3D(kDest), s = FromD3D(kSource);
  struct BlendCase {
    DWORD src, dst;
  };
  const BlendCase pairs[] = {{D3DBLEND_ONE, D3DBLEND_INVSRCALPHA}, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                             {D3DBLEND_SRCALPHA, D3DBLEND_ONE},    {D3DBLEND_ONE, D3DBLEND_ONE},
                             {D3DBLEND_ZERO, D3DBLEND_ONE},        {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR}};
  auto factor = [&](DWORD f, int channel) {
    switch (f) {
      case D3DBLEND_ZERO:
        return 0.f;
      case D3DBLEND_ONE:
        return 1.f;
      case D3DBLEND_SRCALPHA:
        return s.a;
      case D3DBLEND_INVSRCALPHA:
        return 1 - s.a;
      case D3DBLEND_INVSRCCOLOR:
        return 1 - s[channel];
      default:
        return -1.f;
    }
  };
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (const BlendCase& bc : pairs) {
    SCOPED_TRACE("blend " + std::to_string(bc.src) + "/" + std::to_string(bc.dst));
    device->SetRenderState(D3DRS_SRCBLEND, bc.src);
    device->SetRenderState(D3DRS_DESTBLEND, bc.dst);
    Begin(kDest);
    Quad(0, 0, 8, 8, kSource);
    auto pixels = End();
    Color4 expected;
    for (int i = 0; i < 3; ++i) expected[i] = s[i] * factor(bc.src, i) + d[i] * factor(bc.dst, i);
    EXPECT_TRUE(ColorNear(At(pixels, 4, 4), ToD3D(expected), 2));
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

TEST_F(FixedFunctionTest, StencilReplaceThenEqualAndColourWriteMask) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  device->SetRenderState(D3DRS_STENCILREF, 5);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);  // stencil only
  Begin();
  Quad(0, 0, 32, 64, 0xFFFFFFFF);
  // Only where the stencil holds 5 (compared through the read mask 0x0F).
  device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  device->SetRenderState(D3DRS_STENCILREF, 0x35);
  device->SetRenderState(D3DRS_STENCILMASK, 0x0F);
  Quad(0, 0, 64, 64, 0xFFFFFFFF);
  auto pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFFFF00FF));  // green was masked off
  EXPECT_TRUE(ColorNear(At(pixels, 31, 40), 0xFFFF00FF));
  EXPECT_TRUE(ColorNear(At(pixels, 32, 10), 0xFF000000));
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

// Clip planes of fixed-function draws are in world space: with the camera
// moved along x, a plane at world x = 0.5 cuts the screen where that world
// x lands, not at camera-space x = 0.5.
TEST_F(FixedFunctionTest, ClipPlanesCutInWorldSpace) {
  UseDiffuseOnly();
  D3DMATRIX view = Identity();
  view._41 = -1.f;  // the camera at world x = 1
  device->SetTransform(D3DTS_VIEW, &view);
  const float plane[4] = {1.f, 0.f, 0.f, -0.5f};  // keeps world x >= 0.5
  ASSERT_EQ(device->SetClipPlane(0, plane), D3D_OK);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  Begin();
  WorldQuad(-1, -1, 3, 1, 0.5f, 0xFF00FF00);
  auto pixels = End();
  // Camera x = world x - 1, so the cut is at camera x = -0.5: pixel 16.
  EXPECT_TRUE(ColorNear(At(pixels, 14, 32), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 18, 32), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 60, 32), 0xFF00FF00));
  // Disabled: the whole quad.
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  Begin();
  WorldQuad(-1, -1, 3, 1, 0.5f, 0xFF00FF00);
  pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 2, 32), 0xFF00FF00));
}

TEST_F(FixedFunctionTest, PointSpritesSpanTheTextureAndPointsScaleWithDistance) {
  IDirect3DTexture9* texture = MakeTexture(2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  device->SetTexture(0, texture);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_POINTSIZE, FloatBits(16.f));
  ScreenVertex point{32.f, 32.f, 0.5f, 1.f, 0xFFFFFFFF, 0, 0, 0};
  device->SetFVF(kScreenFvf);
  Begin();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
  auto pixels = End();
  // 16 pixels around the point, the texture's top-left texel at the top left.
  EXPECT_TRUE(ColorNear(At(pixels, 26, 26), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 37, 26), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 26, 37), 0xFF0000FF));
  EXPECT_TRUE(ColorNear(At(pixels, 37, 37), 0xFFFFFFFF));
  EXPECT_TRUE(ColorNear(At(pixels, 22, 32), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 42, 32), 0xFF000000));

  // Point scaling: size = viewport height x size x sqrt(1 / (A + B d + C d^2));
  // here 64 x 1 x sqrt(1 / (d^2)) = 16 pixels at distance 4.
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  device->SetRenderState(D3DRS_POINTSIZE, FloatBits(1.f));
  device->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.f));
  device->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.f));
  device->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.f));
  D3DMATRIX projection = Identity();
  projection._33 = 0.1f;
  device->SetTransform(D3DTS_PROJECTION, &projection);
  WorldVertex far{0.f, 0.f, 4.f, 0xFFFFFFFF};
  device->SetFVF(kWorldFvf);
  Begin();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &far, sizeof far), D3D_OK);
  pixels = End();
  int covered = 0;
  for (int x = 0; x < 64; ++x) covered += (At(pixels, x, 32) & 0xFFFFFF) != 0;
  EXPECT_EQ(covered, 16);
  // ... clamped to POINTSIZE_MAX.
  device->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(6.f));
  Begin();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &far, sizeof far), D3D_OK);
  pixels = End();
  covered = 0;
  for (int x = 0; x < 64; ++x) covered += (At(pixels, x, 32) & 0xFFFFFF) != 0;
  EXPECT_EQ(covered, 6);
  device->SetTexture(0, nullptr);
  texture->Release();
}

// Culling is decided by the winding on screen: a mirroring view turns a
// kept triangle into a culled one.
TEST_F(FixedFunctionTest, CullingFollowsTheScreenWindingUnderAMirroredView) {
  UseDiffuseOnly();
  // Clockwise on screen with the identity view (y up in camera space).
  WorldVertex tri[3] = {{-1, 1, 0.5f, 0xFFFF0000}, {1, -1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000}};
  device->SetFVF(kWorldFvf);
  Begin();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]), D3D_OK);
  auto pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 8, 56), 0xFFFF0000));
  D3DMATRIX mirror = Identity();
  mirror._11 = -1.f;
  device->SetTransform(D3DTS_VIEW, &mirror);
  Begin();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]);
  pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 56, 56), 0xFF000000));  // counter-clockwise now: culled
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  Begin();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]);
  pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 56, 56), 0xFFFF0000));
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTransform(D3DTS_VIEW, &mirror);
  Begin();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]);
  pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 56, 56), 0xFFFF0000));
}

TEST_F(FixedFunctionTest, FlatShadingTakesTheFirstVertexColour) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ScreenVertex tri[3] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0, 0},
                         {64, 0, 0.5f, 1, 0xFF00FF00, 0, 0, 0},
                         {0, 64, 0.5f, 1, 0xFF0000FF, 0, 0, 0}};
  device->SetFVF(kScreenFvf);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  Begin();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]), D3D_OK);
  auto pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 20, 20), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 50, 5), 0xFFFF0000));
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  Begin();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]);
  pixels = End();
  EXPECT_FALSE(ColorNear(At(pixels, 50, 5), 0xFFFF0000, 40));
}

// XYZB1 vertices: weight w for world matrix 0, 1 - w for world matrix 1.
TEST_F(FixedFunctionTest, VertexBlendingMixesTwoWorldMatricesByWeight) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  struct BlendVertex {
    float x, y, z, weight;
    D3DCOLOR color;
  };
  D3DMATRIX left = Identity(), right = Identity();
  left._41 = -0.5f;
  right._41 = 0.5f;
  device->SetTransform(D3DTS_WORLDMATRIX(0), &left);
  device->SetTransform(D3DTS_WORLDMATRIX(1), &right);
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
  auto quad = [&](float weight, D3DCOLOR color) {
    BlendVertex v[4] = {{-0.1f, 0.1f, 0.5f, weight, color},
                        {0.1f, 0.1f, 0.5f, weight, color},
                        {-0.1f, -0.1f, 0.5f, weight, color},
                        {0.1f, -0.1f, 0.5f, weight, color}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZB1 | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
  };
  Begin();
  quad(1.f, 0xFFFF0000);   // all world 0: centred at x = -0.5 (pixel 16)
  quad(0.f, 0xFF00FF00);   // all world 1: x = 0.5 (pixel 48)
  quad(0.5f, 0xFF0000FF);  // halfway: x = 0
  auto pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 16, 32), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 48, 32), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 32, 32), 0xFF0000FF));
  // Blending off: world matrix 0 only, whatever the weights.
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
  Begin();
  quad(0.f, 0xFF00FF00);
  pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 16, 32), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 48, 32), 0xFF000000));
}

TEST_F(FixedFunctionTest, DepthBiasPullsCoplanarGeometryForward) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  Begin();
  Quad(0, 0, 32, 32, 0xFFFF0000);
  Quad(0, 0, 32, 32, 0xFF00FF00);  // same depth, not less: hidden
  device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(-0.001f));
  Quad(0, 0, 16, 32, 0xFF0000FF);  // pulled forward: drawn
  device->SetRenderState(D3DRS_DEPTHBIAS, 0);
  auto pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 20, 10), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 8, 10), 0xFF0000FF));
}

// With D3DRS_ZENABLE off a pre-transformed draw neither tests nor writes
// depth, whatever D3DRS_ZWRITEENABLE and D3DRS_ZFUNC say.
TEST_F(FixedFunctionTest, DepthOffNeitherTestsNorWritesPretransformedVertices) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
  Begin();
  // Far away over a cleared depth of 0.2: drawn with depth off.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.2f, 0), D3D_OK);
  Quad(0, 0, 32, 32, 0xFFFF0000, 0, 0.9f);
  // Then with depth on, LESS: a quad at 0.5 passes only where depth is
  // still 1 (the far quad wrote none), so the cleared 0.2 hides it.
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  Quad(0, 0, 64, 32, 0xFF00FF00, 0, 0.5f);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3D_OK);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  Quad(0, 32, 32, 64, 0xFFFF0000, 0, 0.9f);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  Quad(0, 32, 64, 64, 0xFF0000FF, 0, 0.5f);
  auto pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFFFF0000));  // depth 0.2 kept: the 0.5 quad fails
  EXPECT_TRUE(ColorNear(At(pixels, 40, 10), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 10, 40), 0xFF0000FF));  // depth 1 kept: the 0.5 quad passes
  EXPECT_TRUE(ColorNear(At(pixels, 40, 40), 0xFF0000FF));
}

// Pre-transformed vertices are not clipped by their z: a quad whose z runs
// from -0.5 at the left edge to 1.5 at the right draws whole with depth off
// and with no depth buffer; with depth on, its depth is clamped to 0..1.
// The caps say so: they do not claim clipping of pre-transformed vertices.
TEST_F(FixedFunctionTest, PretransformedDepthOutsideZeroToOneDrawsWhole) {
  D3DCAPS9 caps{};
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_FALSE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_CLIPTLVERTS);
  UseDiffuseOnly();
  auto slanted = [&](D3DCOLOR color) {
    ScreenVertex v[4] = {{-0.5f, -0.5f, -0.5f, 1, color, 0, 0, 0},
                         {63.5f, -0.5f, 1.5f, 1, color, 0, 0, 0},
                         {-0.5f, 63.5f, -0.5f, 1, color, 0, 0, 0},
                         {63.5f, 63.5f, 1.5f, 1, color, 0, 0, 0}};
    ASSERT_EQ(device->SetFVF(kScreenFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
  };
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
  enum class Depth { Off, Unbound, On };
  for (Depth mode : {Depth::Off, Depth::Unbound, Depth::On}) {
    SCOPED_TRACE(int(mode));
    device->SetRenderState(D3DRS_ZENABLE, mode == Depth::Off ? D3DZB_FALSE : D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Begin();
    if (mode == Depth::Unbound) {
      ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    }
    slanted(0xFFFF0000);
    if (mode == Depth::On) {
      // Depth 0 in front: it fails only where the slanted quad's depth
      // was clamped up to 0 (its left quarter).
      device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
      Quad(0, 0, 64, 64, 0xFF00FF00, 0, 0.f);
    }
    auto pixels = End();
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    const D3DCOLOR rest = mode == Depth::On ? 0xFF00FF00 : 0xFFFF0000;
    EXPECT_TRUE(ColorNear(At(pixels, 2, 32), 0xFFFF0000)) << std::hex << At(pixels, 2, 32);
    EXPECT_TRUE(ColorNear(At(pixels, 32, 32), rest)) << std::hex << At(pixels, 32, 32);
    EXPECT_TRUE(ColorNear(At(pixels, 61, 32), rest)) << std::hex << At(pixels, 61, 32);
  }
  depth->Release();
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

// D3DRS_DEPTHBIAS is a depth-range offset and D3DRS_SLOPESCALEDEPTHBIAS
// scales the largest depth slope per pixel, whatever the depth format's
// precision: offset = slope x scale + bias.
class DepthBiasTest : public FixedFunctionTest, public ::testing::WithParamInterface<D3DFORMAT> {
 protected:
  D3DPRESENT_PARAMETERS Parameters() override {
    D3DPRESENT_PARAMETERS p = FixedFunctionTest::Parameters();
    p.AutoDepthStencilFormat = GetParam();
    return p;
  }
};

TEST_P(DepthBiasTest, BiasAndSlopeScaleMoveDepthByTheDocumentedAmount) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  // z grows by `slope` per pixel to the right; the second quad lies delta
  // behind the first one.
  const float delta = 4e-4f, slope = 2e-3f;
  struct Row {
    float bias, scale;
    bool drawn;
  };
  const Row rows[] = {
      {-2.f * delta, 0.f, true},          // pulled in front
      {-0.5f * delta, 0.f, false},        // not far enough
      {0.f, -2.f * delta / slope, true},  // the slope term alone pulls it forward
      {0.f, -0.5f * delta / slope, false}, {-0.5f * delta, -delta / slope, true},  // the two terms add
  };
  auto tilted = [&](float y0, float y1, float z0, D3DCOLOR color) {
    ScreenVertex v[4] = {{-0.5f, y0 - 0.5f, z0, 1, color, 0, 0, 0},
                         {63.5f, y0 - 0.5f, z0 + 64 * slope, 1, color, 0, 0, 0},
                         {-0.5f, y1 - 0.5f, z0, 1, color, 0, 0, 0},
                         {63.5f, y1 - 0.5f, z0 + 64 * slope, 1, color, 0, 0, 0}};
    ASSERT_EQ(device->SetFVF(kScreenFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
  };
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  for (size_t i = 0; i < std::size(rows); ++i) {
    float y0 = float(i * 8), y1 = y0 + 8;
    tilted(y0, y1, 0.4f, 0xFFFF0000);
    device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(rows[i].bias));
    device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(rows[i].scale));
    tilted(y0, y1, 0.4f + delta, 0xFF00FF00);
    device->SetRenderState(D3DRS_DEPTHBIAS, 0);
    device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  }
  auto pixels = End();
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(ColorNear(At(pixels, 32, UINT(i * 8 + 4)), rows[i].drawn ? 0xFF00FF00 : 0xFFFF0000));
  }
}

// D3DRS_DEPTHBIAS is added to the depth at its own size: a quad whose depth
// runs from 0 at the left edge to 1 at the right, drawn with LESS against a
// cleared 0.5, ends where its depth plus the bias reaches 0.5.
TEST_P(DepthBiasTest, ConstantBiasMovesTheEdgeByExactlyTheBias) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  const float biases[] = {-0.2f, 0.f, 0.2f, 0.4f};
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetFVF(kScreenFvf), D3D_OK);
  for (size_t i = 0; i < std::size(biases); ++i) {
    const float y0 = float(i * 8) - 0.5f, y1 = y0 + 8;
    ScreenVertex v[4] = {{-0.5f, y0, 0.f, 1, 0xFFFF0000, 0, 0, 0},
                         {63.5f, y0, 1.f, 1, 0xFFFF0000, 0, 0, 0},
                         {-0.5f, y1, 0.f, 1, 0xFFFF0000, 0, 0, 0},
                         {63.5f, y1, 1.f, 1, 0xFFFF0000, 0, 0, 0}};
    device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(biases[i]));
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
  }
  device->SetRenderState(D3DRS_DEPTHBIAS, 0);
  auto pixels = End();
  for (size_t i = 0; i < std::size(biases); ++i) {
    SCOPED_TRACE(biases[i]);
    // Pixel x has depth (x + 0.5) / 64: drawn while that is below 0.5 - bias.
    const float edge = 64.f * (0.5f - biases[i]) - 0.5f;
    UINT drawn = 0;
    for (UINT x = 0; x < 64; ++x) drawn += ColorNear(At(pixels, x, UINT(i * 8 + 4)), 0xFFFF0000) ? 1 : 0;
    EXPECT_NEAR(float(drawn), std::ceil(edge), 1.f);
  }
}

INSTANTIATE_TEST_SUITE_P(DepthFormats, DepthBiasTest, ::testing::Values(D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8));

// Specular light with and without D3DRS_LOCALVIEWER for each light type,
// a zero power, and lighting under a singular world matrix. A quad facing
// the camera with its corners at (+-5, +-5, 10) sees the same light at each
// corner, so the whole quad shows the documented vertex result:
// specular = (N . H)^power with H = norm(L + V), V the direction to the
// camera (local viewer) or (0, 0, -1).
TEST_F(FixedFunctionTest, SpecularFollowsTheLocalViewerAndPowerForEachLightType) {
  struct Vertex {
    float x, y, z, nx, ny, nz;
  };
  const Vertex quad[4] = {{-5, 5, 10, 0, 0, -1}, {5, 5, 10, 0, 0, -1}, {-5, -5, 10, 0, 0, -1}, {5, -5, 10, 0, 0, -1}};
  const D3DMATRIX perspective = Perspective();
  device->SetTransform(D3DTS_PROJECTION, &perspective);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
  const float v = 1.f / std::sqrt(6.f);  // (-5, -5, -10) normalised: (-v, -v, -2v)
  auto nh = [&](bool local, bool directional) {
    float lx = directional ? 0.f : -v, lz = directional ? -1.f : -2.f * v;  // L: to the light
    float vx = local ? -v : 0.f, vz = local ? -2.f * v : -1.f;              // V: to the viewer
    float hx = lx + vx, hz = lz + vz;
    return -hz / std::sqrt(2.f * hx * hx + hz * hz);  // N = (0, 0, -1)
  };
  for (D3DLIGHTTYPE type : {D3DLIGHT_DIRECTIONAL, D3DLIGHT_POINT, D3DLIGHT_SPOT})
    for (bool local : {false, true})
      for (float power : {10.f, 0.f}) {
        SCOPED_TRACE(::testing::Message()
                     << "light " << type << (local ? ", local viewer" : "") << ", power " << power);
        D3DLIGHT9 light{};
        light.Type = type;
        light.Specular = {1, 1, 1, 1};
        light.Direction = {0, 0, 1};
        light.Range = 1000.f;
        light.Attenuation0 = 1.f;
        light.Theta = 2.f;
        light.Phi = 2.5f;
        light.Falloff = 1.f;
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        D3DMATERIAL9 material{};
        material.Specular = {1, 1, 1, 1};
        material.Diffuse = {0, 0, 0, 1};
        material.Power = power;
        device->SetMaterial(&material);
        device->SetRenderState(D3DRS_LOCALVIEWER, local);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        Begin();
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        auto pixels = End();
        float specular = std::pow(nh(local, type == D3DLIGHT_DIRECTIONAL), power);
        DWORD grey = DWORD(std::lround(255.f * specular));
        EXPECT_TRUE(ColorNear(At(pixels, 32, 32), 0xFF000000 | grey << 16 | grey << 8 | grey, 3));
      }

  // A world matrix that flattens z: the normals still light the quad.
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {0, 0, 1};
  device->SetLight(0, &light);
  D3DMATERIAL9 material{};
  material.Diffuse = {1, 1, 1, 1};
  device->SetMaterial(&material);
  D3DMATRIX flatten = Identity();
  flatten._33 = 0.f;
  flatten._43 = 10.f;
  for (const D3DMATRIX& world : {Identity(), flatten}) {
    device->SetTransform(D3DTS_WORLD, &world);
    Begin();
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    auto pixels = End();
    EXPECT_TRUE(ColorNear(At(pixels, 32, 32), 0xFFFFFFFF, 2)) << std::hex << At(pixels, 32, 32);
  }
  D3DMATRIX identity = Identity();
  device->SetTransform(D3DTS_WORLD, &identity);
}

// Normals go through the inverse transpose of the world-view matrix; when
// that matrix is singular, Direct3D lights them as they are in the vertex.
// A quad facing the camera (normal (0, 0, -1)) under a directional light
// shining along +z is lit fully whatever world matrix places it.
TEST_F(FixedFunctionTest, SingularWorldMatricesLightTheNormalsAsGiven) {
  struct Vertex {
    float x, y, z, nx, ny, nz;
  };
  const Vertex quad[4] = {{-5, 5, 0, 0, 0, -1}, {5, 5, 0, 0, 0, -1}, {-5, -5, 0, 0, 0, -1}, {5, -5, 0, 0, 0, -1}};
  const D3DMATRIX perspective = Perspective();
  device->SetTransform(D3DTS_PROJECTION, &perspective);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0, 0, 1, 1};
  light.Direction = {0, 0, 1};
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  D3DMATERIAL9 material{};
  material.Diffuse = {1, 1, 1, 1};
  device->SetMaterial(&material);
  struct Row {
    const char* name;
    D3DMATRIX world;
  };
  auto matrix = [](std::initializer_list<float> values) {
    D3DMATRIX m{};
    std::copy(values.begin(), values.end(), &m._11);
    return m;
  };
  const Row rows[] = {
      {"translated", matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1})},
      {"z flattened", matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1})},
      {"x and z rows equal", matrix({1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 10, 1})},
  };
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    device->SetTransform(D3DTS_WORLD, &row.world);
    Begin();
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    auto pixels = End();
    EXPECT_TRUE(ColorNear(At(pixels, 32, 32), 0xFF0000FF, 2)) << std::hex << At(pixels, 32, 32);
  }
  const D3DMATRIX identity = Identity();
  device->SetTransform(D3DTS_WORLD, &identity);
}

TEST_F(FixedFunctionTest, ProgramCacheBuildsOneProgramPerShapeOfState) {
  UseDiffuseOnly();
  Begin();
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  size_t programs = d3d9::ProgramCount(device);
  EXPECT_GE(programs, 1u);
  // Values only: colours, matrices, fog numbers, factors.
  for (int i = 0; i < 5; ++i) {
    D3DMATRIX m = Identity();
    m._41 = float(i);
    device->SetTransform(D3DTS_WORLD, &m);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_XRGB(i, 2 * i, 3 * i));
    device->SetRenderState(D3DRS_FOGSTART, FloatBits(float(i)));
    device->SetRenderState(D3DRS_ALPHAREF, DWORD(i));
    Quad(0, 0, 8, 8, D3DCOLOR_XRGB(i * 40, 0, 0));
  }
  EXPECT_EQ(d3d9::ProgramCount(device), programs);
  // A new shape of state: one more program, built once.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  Quad(8, 0, 16, 8, 0xFF808080);
  EXPECT_EQ(d3d9::ProgramCount(device), programs + 1);
  End();
}

// Address modes at texel centres left and right of the texture, point
// sampled: a 2 x 2 texture, red and green in its top row.
TEST_F(FixedFunctionTest, SamplerAddressModesRepeatMirrorClampAndBorder) {
  IDirect3DTexture9* texture = MakeTexture(2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  device->SetTexture(0, texture);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
  const D3DCOLOR kBorder = 0xFF804020;
  device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, kBorder);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // u runs from -1 to 3 over the 64 pixels of the quad; v stays in the top row.
  ScreenVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, -1.f, 0.25f},
                       {63.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 3.f, 0.25f},
                       {-0.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 0, -1.f, 0.25f},
                       {63.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 0, 3.f, 0.25f}};
  struct ModeCase {
    DWORD mode;
    const char* name;
  };
  const ModeCase modes[] = {{D3DTADDRESS_WRAP, "wrap"},
                            {D3DTADDRESS_MIRROR, "mirror"},
                            {D3DTADDRESS_CLAMP, "clamp"},
                            {D3DTADDRESS_BORDER, "border"},
                            {D3DTADDRESS_MIRRORONCE, "mirror once"}};
  for (const ModeCase& mc : modes) {
    SCOPED_TRACE(mc.name);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, mc.mode);
    device->SetFVF(kScreenFvf);
    Begin();
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
    auto pixels = End();
    for (float u = -0.75f; u < 3.f; u += 0.5f) {
      // The texture coordinate each mode reads for u, or -1 for the border.
      float t = u;
      switch (mc.mode) {
        case D3DTADDRESS_WRAP:
          t = u - std::floor(u);
          break;
        case D3DTADDRESS_MIRROR: {
          float f = u - 2 * std::floor(u / 2);
          t = f > 1 ? 2 - f : f;
          break;
        }
        case D3DTADDRESS_CLAMP:
          t = std::clamp(u, 0.f, 1.f);
          break;
        case D3DTADDRESS_BORDER:
          t = u < 0 || u > 1 ? -1.f : u;
          break;
        case D3DTADDRESS_MIRRORONCE:
          t = std::min(std::fabs(u), 1.f);
          break;
      }
      D3DCOLOR expected = t < 0 ? kBorder : t < 0.5f ? 0xFFFF0000 : 0xFF00FF00;
      UINT x = UINT((u + 1) * 16);
      EXPECT_TRUE(ColorNear(At(pixels, x, 4), expected)) << "u " << u;
    }
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

// COUNT3 | PROJECTED divides the first two components by the third.
TEST_F(FixedFunctionTest, ProjectedTextureCoordinatesDivideByTheLastCount) {
  IDirect3DTexture9* texture = MakeTexture(2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  device->SetTexture(0, texture);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
  struct Vertex {
    float x, y, z;
    D3DCOLOR color;
    float s, t, q;
  };
  // (0.6, 1.6, 2): projected (0.3, 0.8), the bottom-left texel (blue);
  // read as it stands (0.6, 1.6) wraps to (0.6, 0.6), the white texel.
  Vertex quad[4] = {{-1, 1, 0.5f, 0xFFFFFFFF, 0.6f, 1.6f, 2},
                    {1, 1, 0.5f, 0xFFFFFFFF, 0.6f, 1.6f, 2},
                    {-1, -1, 0.5f, 0xFFFFFFFF, 0.6f, 1.6f, 2},
                    {1, -1, 0.5f, 0xFFFFFFFF, 0.6f, 1.6f, 2}};
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  Begin();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
  auto pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 32, 32), 0xFF0000FF));
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  Begin();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
  pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 32, 32), 0xFFFFFFFF));
  // Pre-transformed vertices: PROJECTED alone divides by the coordinate's last component.
  struct ScreenVertex3 {
    float x, y, z, rhw;
    D3DCOLOR color;
    float s, t, q;
  };
  ScreenVertex3 screen[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.6f, 1.6f, 2},
                             {63.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.6f, 1.6f, 2},
                             {-0.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0.6f, 1.6f, 2},
                             {63.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0.6f, 1.6f, 2}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
  Begin();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screen, sizeof screen[0]), D3D_OK);
  pixels = End();
  EXPECT_TRUE(ColorNear(At(pixels, 32, 32), 0xFF0000FF));
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(FixedFunctionTest, WireframeFillDrawsOnlyTheEdges) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  Begin();
  Quad(8, 8, 56, 56, 0xFFFFFFFF);
  auto pixels = End();
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  EXPECT_TRUE(ColorNear(At(pixels, 20, 40), 0xFF000000));
  int lit = 0;
  for (int y = 0; y < 64; ++y)
    lit += (At(pixels, 8, UINT(y)) & 0xFFFFFF) != 0 || (At(pixels, 7, UINT(y)) & 0xFFFFFF) != 0;
  EXPECT_GE(lit, 40);
}

TEST_F(FixedFunctionTest, ValidateDeviceAnswersForTheVertexStatesItCannotCarryOut) {
  DWORD passes = 0;
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_3WEIGHTS);
  EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
  EXPECT_EQ(passes, 1u);
  device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, TRUE);
  EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_CONFLICTINGRENDERSTATE);
  device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_TWEENING);
  EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_CONFLICTINGRENDERSTATE);
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_0WEIGHTS);
  EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE);
  EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_PREMODULATE);
  EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
}

// The device's last draw states (wireframe fill, clip planes) do not reach
// the presentation of the frame.
TEST_F(FixedFunctionTest, PresentIgnoresTheLastDrawsFillModeAndClipPlanes) {
  UseDiffuseOnly();
  const float plane[4] = {1.f, 0.f, 0.f, 0.f};
  device->SetClipPlane(0, plane);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  Begin(0xFF2040C0);
  WorldQuad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
  End();
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> frame;
  UINT w = 0, h = 0;
  ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
  ASSERT_EQ(w, 64u);
  EXPECT_TRUE(ColorNear(frame[10 * w + 10], 0xFF2040C0));
  EXPECT_TRUE(ColorNear(frame[40 * w + 20], 0xFF2040C0));
  EXPECT_TRUE(ColorNear(frame[40 * w + 50], 0xFF2040C0));
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

}  // namespace

}  // namespace fixed_function_pixel_tests
