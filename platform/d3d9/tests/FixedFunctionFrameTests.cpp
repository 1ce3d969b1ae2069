// One frame of a lit, textured, fogged model through the fixed-function
// pipeline, written as a PNG a person can look at
// (QSB_SCREENSHOT_DIR, or the working folder: fixed-function-model.png),
// and checked at pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/tests/TestDevice.h"

namespace fixed_function_frame_tests {

namespace {

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

struct ModelVertex {
  float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kModelFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

class FixedFunctionFrameTest : public d3d9test::DeviceTest {
 protected:
  D3DPRESENT_PARAMETERS Parameters() override {
    D3DPRESENT_PARAMETERS p = DeviceTest::Parameters();
    p.BackBufferWidth = 256;
    p.BackBufferHeight = 192;
    return p;
  }
};

// A torus around the y axis: radius R to the tube's centre, r of the tube.
void Torus(int rings, int sides, float R, float r, std::vector<ModelVertex>& vertices, std::vector<uint16_t>& indices) {
  const float pi = 3.14159265f;
  for (int i = 0; i <= rings; ++i) {
    float a = 2 * pi * float(i) / float(rings);
    for (int j = 0; j <= sides; ++j) {
      float b = 2 * pi * float(j) / float(sides);
      float nx = std::cos(a) * std::cos(b), ny = std::sin(b), nz = std::sin(a) * std::cos(b);
      vertices.push_back({std::cos(a) * R + nx * r, ny * r, std::sin(a) * R + nz * r, nx, ny, nz,
                          4.f * float(i) / float(rings), float(j) / float(sides)});
    }
  }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      uint16_t a = uint16_t(i * (sides + 1) + j), b = uint16_t(a + sides + 1);
      indices.insert(indices.end(), {a, uint16_t(a + 1), b, b, uint16_t(a + 1), uint16_t(b + 1)});
    }
}

float Luma(uint32_t c) {
  return 0.3f * float((c >> 16) & 0xFF) + 0.59f * float((c >> 8) & 0xFF) + 0.11f * float(c & 0xFF);
}

TEST_F(FixedFunctionFrameTest, LitTexturedFoggedModelFrameIsWrittenAsPng) {
  const D3DCOLOR kFogColor = D3DCOLOR_XRGB(150, 170, 200);
  // A checker texture, orange and cream.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
          ((x / 8 + y / 8) & 1) ? D3DCOLOR_XRGB(230, 120, 40) : D3DCOLOR_XRGB(240, 230, 200);
  texture->UnlockRect(0);

  std::vector<ModelVertex> vertices;
  std::vector<uint16_t> indices;
  Torus(48, 24, 1.f, 0.4f, vertices, indices);

  // Camera: above and in front, looking at the origin; the torus tilted.
  D3DMATRIX world{}, view{}, projection{};
  float tilt = -0.6f;  // the far rim rises to the top of the image
  world._11 = 1;
  world._22 = std::cos(tilt);
  world._23 = std::sin(tilt);
  world._32 = -std::sin(tilt);
  world._33 = std::cos(tilt);
  world._44 = 1;
  view._11 = view._22 = view._33 = view._44 = 1;
  view._43 = 3.2f;  // the origin 3.2 units ahead
  float ys = 1.f / std::tan(0.45f), zn = 0.5f, zf = 20.f;
  projection._11 = ys / (256.f / 192.f);
  projection._22 = ys;
  projection._33 = zf / (zf - zn);
  projection._34 = 1;
  projection._43 = -zn * zf / (zf - zn);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);

  D3DMATERIAL9 material{};
  material.Diffuse = {1, 1, 1, 1};
  material.Ambient = {1, 1, 1, 1};
  material.Specular = {0.6f, 0.6f, 0.6f, 1};
  material.Power = 24;
  device->SetMaterial(&material);
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {0.9f, 0.85f, 0.8f, 1};
  sun.Specular = {1, 1, 1, 1};
  sun.Direction = {0.6f, -0.5f, 0.6f};  // from the upper left, into the screen
  device->SetLight(0, &sun);
  device->LightEnable(0, TRUE);
  D3DLIGHT9 lamp{};
  lamp.Type = D3DLIGHT_POINT;
  lamp.Diffuse = {0.2f, 0.3f, 0.6f, 1};
  lamp.Position = {1.5f, -1.f, -1.5f};
  lamp.Range = 10;
  lamp.Attenuation0 = 1;
  device->SetLight(1, &lamp);
  device->LightEnable(1, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(40, 40, 50));
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, kFogColor);
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGSTART, FloatBits(2.6f));
  device->SetRenderState(D3DRS_FOGEND, FloatBits(5.f));
  device->SetTexture(0, texture);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);

  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kFogColor, 1.f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetFVF(kModelFvf), D3D_OK);
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), UINT(indices.size() / 3),
                                           indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(ModelVertex)),
            D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  auto pixels = ReadBackBuffer();
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  const char* dir = std::getenv("QSB_SCREENSHOT_DIR");
  std::filesystem::path path = std::filesystem::path(dir && *dir ? dir : ".") / "fixed-function-model.png";
  ASSERT_TRUE(d3d9::WriteScreenshot(device, path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 1000u);

  // The corners and the torus's hole show the clear colour; the torus
  // covers the band around the hole.
  EXPECT_TRUE(d3d9test::ColorNear(At(pixels, 2, 2), kFogColor));
  EXPECT_TRUE(d3d9test::ColorNear(At(pixels, 253, 189), kFogColor));
  EXPECT_TRUE(d3d9test::ColorNear(At(pixels, 128, 96), kFogColor));
  int covered = 0;
  for (uint32_t p : pixels) covered += !d3d9test::ColorNear(p, kFogColor, 6);
  EXPECT_GT(covered, 256 * 192 / 8);
  // The near rim (bottom of the image, under the hole) is less fogged than
  // the far rim (top): its colour lies further from the fog colour.
  auto fogDistance = [&](int x0, int y0, int x1, int y1) {
    float best = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint32_t p = At(pixels, UINT(x), UINT(y));
        float d = std::fabs(float((p >> 16) & 0xFF) - 150) + std::fabs(float((p >> 8) & 0xFF) - 170) +
                  std::fabs(float(p & 0xFF) - 200);
        best = std::max(best, d);
      }
    return best;
  };
  float nearRim = fogDistance(100, 130, 156, 170), farRim = fogDistance(100, 20, 156, 60);
  EXPECT_GT(nearRim, farRim + 20.f);
  // Lighting: the sun shines from the left, so the torus's left side is
  // brighter on average than its right side.
  auto meanLuma = [&](int x0, int x1) {
    float sum = 0;
    int n = 0;
    for (int y = 0; y < 192; ++y)
      for (int x = x0; x < x1; ++x) {
        uint32_t p = At(pixels, UINT(x), UINT(y));
        if (d3d9test::ColorNear(p, kFogColor, 6)) continue;
        sum += Luma(p);
        ++n;
      }
    return n ? sum / float(n) : 0.f;
  };
  EXPECT_GT(meanLuma(20, 80), meanLuma(176, 236) + 10.f);
  device->SetTexture(0, nullptr);
  texture->Release();
}

}  // namespace

}  // namespace fixed_function_frame_tests
