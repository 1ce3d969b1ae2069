// Each generated shader drawn on the stand-in device against the
// fixed-function path of the same device, for random vertices and states:
// the two pictures must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/DX3DDevice.h"
#include "render/Light.h"

namespace {

struct Vertex {
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT kSize = 64;
constexpr int kTriangles = 24;

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class EmulationPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "EmulationPixels";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "EmulationPixels", "", WS_POPUP | WS_VISIBLE, 0, 0, kSize, kSize, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
    DWORD error = 0;
    ASSERT_TRUE(device.Create(window, window, nullptr, &error)) << std::hex << error;
    ASSERT_EQ(device.GetBackBufferDesc().Width, kSize);
    ASSERT_TRUE(ShadersDraw()) << "the device does not draw with a vertex shader";
    MakeResources();
  }
  // The vertex buffer and the texture of the device in use.
  void MakeResources() {
    buffer = device.CreateVertexBuffer(kTriangles * 3 * sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED);
    ASSERT_NE(buffer, nullptr);
    texture = device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(texture, nullptr);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
            0xFF000000u | (x * 60u) << 16 | (y * 60u) << 8 | ((x + y) % 2 ? 0xFFu : 0x20u);
    texture->UnlockRect(0);
  }
  void ReleaseResources() {
    if (texture != nullptr) texture->Release();
    if (buffer != nullptr) buffer->Release();
    texture = nullptr;
    buffer = nullptr;
  }
  void TearDown() override {
    ReleaseResources();
    device.Close();
    d3d9::SetAdapterProfiles({});
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassA("EmulationPixels", nullptr);
  }

  // Whether the device draws with a vertex shader at all.
  bool ShadersDraw() {
    IDirect3DDevice9* d = device.GetD3DDevice();
    const char text[] = "vs.1.1\ndcl_position0 v0\nmov oPos,v0\n";
    LPD3DXBUFFER code = nullptr;
    if (FAILED(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, nullptr))) return false;
    IDirect3DVertexShader9* shader = nullptr;
    HRESULT hr = d->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
    if (FAILED(hr)) return false;
    const float triangle[3][3] = {{0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}};
    d->SetVertexShader(shader);
    d->SetFVF(D3DFVF_XYZ);
    d->BeginScene();
    hr = d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]);
    d->EndScene();
    d->SetVertexShader(nullptr);
    shader->Release();
    return SUCCEEDED(hr);
  }

  void FillRandomTriangles(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1, 1);
    Vertex* v = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    for (int i = 0; i < kTriangles * 3; ++i) {
      float nx = unit(random), ny = unit(random), nz = unit(random);
      float length = std::sqrt(nx * nx + ny * ny + nz * nz) + 1e-3f;
      v[i] = {unit(random) * 4,
              unit(random) * 4,
              unit(random) * 4,
              nx / length,
              ny / length,
              nz / length,
              0xFF000000u | static_cast<DWORD>(random() & 0xFFFFFF),
              (unit(random) + 1),
              (unit(random) + 1)};
    }
    buffer->Unlock();
  }

  // Sets the common state, runs `setup`, draws, and reads the pixels.
  std::vector<DWORD> Draw(bool emulated, const std::function<void()>& setup) {
    device.SetVertexShaderManager(emulated ? &device.GetVertexShaderEmulation() : nullptr);
    EXPECT_TRUE(device.BeginFrame());
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device.SetDefaultRenderStates();
    device.SetAlphaBlendEnable(FALSE);
    D3DXMATRIX world, view, projection;
    D3DXMatrixRotationYawPitchRoll(&world, 0.3f, 0.7f, 0.1f);
    D3DXVECTOR3 eye(0, 2, -12), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1, 1, 40);
    device.SetWorldMatrix(&world, 0);
    device.SetViewMatrix(&view);
    device.SetProjectionMatrix(&projection);
    float eye4[4] = {0, 2, -12, 1};
    device.SetEyePosition(eye4);
    device.SetVertexFormat(kFvf);
    device.SetStreamSource(0, buffer, sizeof(Vertex));
    setup();
    EXPECT_TRUE(device.BeginScene());
    EXPECT_TRUE(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles));
    device.EndScene();
    device.SetTexture(0, nullptr);
    return ReadPixels();
  }

  std::vector<DWORD> ReadPixels() {
    IDirect3DDevice9* d = device.GetD3DDevice();
    IDirect3DSurface9* target = device.GetRenderTarget(0);
    IDirect3DSurface9* copy = nullptr;
    std::vector<DWORD> pixels(kSize * kSize);
    if (target == nullptr ||
        FAILED(d->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr))) {
      ADD_FAILURE() << "no surface to read";
      return pixels;
    }
    EXPECT_EQ(d->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      for (UINT y = 0; y < kSize; ++y)
        std::memcpy(&pixels[y * kSize], static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch, kSize * 4);
      copy->UnlockRect();
    }
    copy->Release();
    target->Release();
    return pixels;
  }

  // The share of pixels whose channels differ by more than `tolerance`.
  static double Mismatch(const std::vector<DWORD>& a, const std::vector<DWORD>& b, int tolerance) {
    int bad = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      for (int shift = 0; shift < 24; shift += 8) {
        int x = (a[i] >> shift) & 0xFF, y = (b[i] >> shift) & 0xFF;
        if (std::abs(x - y) > tolerance) {
          ++bad;
          break;
        }
      }
    }
    return static_cast<double>(bad) / static_cast<double>(a.size());
  }

  static int Lit(const std::vector<DWORD>& pixels) {
    int lit = 0;
    for (DWORD p : pixels) lit += (p & 0xFFFFFF) != 0;
    return lit;
  }

  void Compare(const char* name, const std::function<void()>& setup) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      std::mt19937 random(seed);
      FillRandomTriangles(random);
      std::vector<DWORD> fixed = Draw(false, setup);
      std::vector<DWORD> emulated = Draw(true, setup);
      EXPECT_GT(Lit(fixed), static_cast<int>(kSize * kSize / 10)) << name << ": nothing drawn";
      // Edge pixels may fall either way; colours inside must agree.
      EXPECT_LT(Mismatch(fixed, emulated, 4), 0.02) << name << " seed " << seed;
    }
  }

  HWND window = nullptr;
  C3DDevice device;
  IDirect3DVertexBuffer9* buffer = nullptr;
  IDirect3DTexture9* texture = nullptr;
};

TEST_F(EmulationPixels, UnlitVertexColours) {
  Compare("unlit", [&] {
    device.SetLighting(FALSE);
    device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  });
}

TEST_F(EmulationPixels, DirectionalPointAndHemisphereLights) {
  CParallelLight sun({1, -1, 0.5f}, {0.7f, 0.6f, 0.5f, 1}, {0.1f, 0.1f, 0.1f, 0});
  CPointLight lamp({0, 3, -3}, {0.5f, 0.5f, 1, 1});
  lamp.SetAttenuation(0.5f, 0.1f, 0.01f);
  CHemisphereLight sky({0, 1, 0}, {0.2f, 0.3f, 0.4f, 0}, {0, 0, 0, 0});
  Compare("lights", [&] {
    device.SetLighting(TRUE);
    device.SetAmbient(0xFF101010);
    device.SetLight(0, &sun);
    device.SetLight(1, &lamp);
    device.SetLight(2, &sky);
    device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  });
}

TEST_F(EmulationPixels, FogModes) {
  for (DWORD mode : {D3DFOG_EXP, D3DFOG_EXP2, D3DFOG_LINEAR}) {
    Compare(mode == D3DFOG_EXP    ? "fog exp"
            : mode == D3DFOG_EXP2 ? "fog exp2"
                                  : "fog linear",
            [&] {
              device.SetLighting(FALSE);
              device.SetTableFog(FALSE);
              device.SetFog(mode, 8, 18, 0xFF4080FF);
              device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
            });
  }
}

TEST_F(EmulationPixels, AnimatedTextureCoordinates) {
  Compare("texture transform", [&] {
    device.SetLighting(FALSE);
    device.SetTexture(0, texture);
    device.SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
    device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    D3DXMATRIX scroll;
    D3DXMatrixIdentity(&scroll);
    scroll._11 = 0.5f;
    scroll._31 = 0.125f;  // the scroll of an animated texture
    scroll._32 = 0.375f;
    device.SetTextureTransform(0, D3DTTFF_COUNT2, &scroll);
  });
}

// A single transformed component: the generated text writes it through a
// temporary, and it moves the texture as the fixed-function path does (the
// third row translates). The matrix's second column is not zero: COUNT1
// passes only the first result on, so v reads 0 on both paths.
TEST_F(EmulationPixels, SingleComponentTextureTransform) {
  Compare("texture transform COUNT1", [&] {
    device.SetLighting(FALSE);
    device.SetTexture(0, texture);
    device.SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
    device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    D3DXMATRIX scroll;
    std::memset(&scroll, 0, sizeof scroll);
    scroll._11 = 0.5f;
    scroll._21 = 0.25f;
    scroll._31 = 0.125f;
    scroll._12 = 0.4f;
    scroll._22 = -0.3f;
    scroll._32 = 0.6f;
    device.SetTextureTransform(0, D3DTTFF_COUNT1, &scroll);
  });
}

// Projected coordinates: the generated shader divides per vertex, the
// fixed-function stage per pixel. With a divisor that is the same at every
// vertex (here 2, from the third row) both are affine and must agree; with a
// divisor that varies over a triangle they differ by design, as a per-vertex
// divide interpolates u/q where the stage interpolates u and q.
TEST_F(EmulationPixels, ProjectedTransformWithAConstantDivisor) {
  for (DWORD count : {D3DTTFF_COUNT3, D3DTTFF_COUNT4}) {
    Compare(count == D3DTTFF_COUNT3 ? "projected COUNT3" : "projected COUNT4", [&] {
      device.SetLighting(FALSE);
      device.SetTexture(0, texture);
      device.SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
      device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
      device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
      D3DXMATRIX m;
      std::memset(&m, 0, sizeof m);
      m._11 = 0.8f;  // u' = 0.8 u + 0.2 v + 0.3, v' = 0.6 v + 0.1
      m._21 = 0.2f;
      m._22 = 0.6f;
      m._31 = 0.3f;
      m._32 = 0.1f;
      // (u, v, 1, 0): the divisor is the third row's entry in the last
      // column the count keeps.
      m.m[2][count - 1] = 2;
      device.SetTextureTransform(0, count | D3DTTFF_PROJECTED, &m);
    });
  }
}

TEST_F(EmulationPixels, SpecularAndSpotLights) {
  CPointLight lamp({1, 2, -4}, {0.6f, 0.5f, 0.4f, 1});
  lamp.SetAttenuation(1.0f, 0.02f, 0.0f);
  CSpotLight spot;
  spot.SetPosition({0, 4, -6});
  spot.SetDirection({0, -0.5f, 1});
  spot.SetCone(0.4f, 1.2f);
  D3DMATERIAL9 material{};
  material.Diffuse = {0.8f, 0.8f, 0.8f, 1};
  material.Ambient = {0.2f, 0.2f, 0.2f, 1};
  material.Specular = {0.5f, 0.5f, 0.5f, 1};
  material.Power = 12;
  for (int variant = 0; variant < 3; ++variant) {
    Compare(variant == 0   ? "point specular"
            : variant == 1 ? "spot diffuse"
                           : "spot specular",
            [&] {
              device.SetLighting(TRUE);
              device.SetAmbient(0xFF202020);
              device.SetMaterial(&material);
              device.SetDiffuseMaterialSource(D3DMCS_MATERIAL);
              device.SetSpecularEnable(variant != 1);
              device.SetLight(0, variant == 0 ? static_cast<CLight*>(&lamp) : &spot);
              device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
            });
  }
}

// Coordinates generated from the camera-space position and normal, scaled
// by a texture transform into the texture.
TEST_F(EmulationPixels, GeneratedTextureCoordinates) {
  for (DWORD generation : {D3DTSS_TCI_CAMERASPACEPOSITION, D3DTSS_TCI_CAMERASPACENORMAL}) {
    Compare(generation == D3DTSS_TCI_CAMERASPACEPOSITION ? "camera-space position" : "camera-space normal", [&] {
      device.SetLighting(FALSE);
      device.SetTexture(0, texture);
      device.SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
      device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
      device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
      device.SetTexCoordIndex(0, generation);
      D3DXMATRIX scale;
      D3DXMatrixScaling(&scale, 0.15f, 0.15f, 1);
      device.SetTextureTransform(0, D3DTTFF_COUNT2, &scale);
    });
  }
}

}  // namespace

// A device holds no shader constant after a reset, nor does a new one: the
// generated shaders' base registers (where the module, light and texture
// constants start) are written again, so lights and texture transforms
// still agree with the fixed-function path.
TEST_F(EmulationPixels, LightsAndTextureTransformsAfterResetAndRecreation) {
  CPointLight lamp({1, 2, -4}, {0.6f, 0.5f, 0.4f, 1});
  lamp.SetAttenuation(1.0f, 0.02f, 0.0f);
  CParallelLight sun({1, -1, 0.5f}, {0.5f, 0.6f, 0.7f, 1}, {0.1f, 0.1f, 0.1f, 0});
  auto setup = [&] {
    device.SetLighting(TRUE);
    device.SetAmbient(0xFF202020);
    device.SetLight(0, &lamp);
    device.SetLight(1, &sun);
    device.SetTexture(0, texture);
    device.SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
    device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device.SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    D3DXMATRIX scroll;
    D3DXMatrixIdentity(&scroll);
    scroll._11 = 0.5f;
    scroll._31 = 0.125f;
    scroll._32 = 0.375f;
    device.SetTextureTransform(0, D3DTTFF_COUNT2, &scroll);
  };
  Compare("before the reset", setup);
  ASSERT_TRUE(device.Restore(FALSE));
  Compare("after the reset", setup);
  // The resources of the old device go with it; the new one gets its own.
  ReleaseResources();
  ASSERT_TRUE(device.Restore(TRUE));
  MakeResources();
  Compare("after re-creation", setup);
}

// Keys whose generated shader is longer than vs_1_1 allows are refused by
// the device; such draws go through the fixed-function stage, not through
// the shader of the key drawn before.
TEST_F(EmulationPixels, KeysTooLongForTheShaderVersionDrawThroughFixedFunction) {
  CPointLight lamps[6] = {
      CPointLight({1, 2, -4}, {0.3f, 0.2f, 0.1f, 1}),   CPointLight({-2, 1, -3}, {0.1f, 0.3f, 0.2f, 1}),
      CPointLight({0, -2, -5}, {0.2f, 0.1f, 0.3f, 1}),  CPointLight({3, 0, -2}, {0.2f, 0.2f, 0.1f, 1}),
      CPointLight({-1, -1, -6}, {0.1f, 0.2f, 0.2f, 1}), CPointLight({2, 3, -1}, {0.3f, 0.1f, 0.2f, 1})};
  D3DMATERIAL9 material{};
  material.Diffuse = {0.8f, 0.8f, 0.8f, 1};
  material.Specular = {0.5f, 0.5f, 0.5f, 1};
  material.Power = 8;
  Compare("unlit first", [&] {
    device.SetLighting(FALSE);
    device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  });
  Compare("six lights, specular and fog", [&] {
    device.SetLighting(TRUE);
    device.SetMaterial(&material);
    device.SetDiffuseMaterialSource(D3DMCS_MATERIAL);
    device.SetSpecularEnable(TRUE);
    for (DWORD i = 0; i < 6; ++i) device.SetLight(i, &lamps[i]);
    device.SetTableFog(FALSE);
    device.SetFog(D3DFOG_LINEAR, 8, 18, 0xFF4080FF);
    device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  });
}
