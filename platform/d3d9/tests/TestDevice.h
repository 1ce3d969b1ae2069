// A headless device on a small back buffer for pixel tests, and helpers to
// read pixels back the way a Direct3D program would (GetRenderTargetData
// into a system-memory surface).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/tests/RequireGl.h"

namespace d3d9test {

// A gtest fixture that creates a headless Direct3D 9 device with a 64x64 X8R8G8B8 back buffer and
// a D24S8 depth buffer, and gives tests helpers to draw flat pre-transformed quads and read pixels
// back. Readback copies a render target into a system-memory surface with GetRenderTargetData,
// locks it and unpacks each row through its pitch. ReadSurface stores the surface width in
// `width`, and At indexes with it, so At must get the vector from the most recent read. Subclasses
// may override Behavior and Parameters to change device creation. TearDown expects both COM
// objects to drop to zero references, so each test must release everything it creates.
struct PretransformedVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
// Matches PretransformedVertex field for field: a screen-space position with rhw, one diffuse
// colour, then one 2D texture coordinate set, in that order.
constexpr DWORD kPretransformedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // Kept as a member so tests can check the parameters the device was created with, such as the
    // back-buffer format.
    pp = Parameters();
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, Behavior(), &pp, &device), D3D_OK);
  }
  void TearDown() override {
    // Either pointer may still be null if SetUp stopped early. A count other than zero means a
    // test left a reference behind.
    if (device) {
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) {
      EXPECT_EQ(d3d->Release(), 0u);
    }
  }
  // Hooks for derived fixtures; SetUp calls both before CreateDevice.
  virtual DWORD Behavior() { return D3DCREATE_HARDWARE_VERTEXPROCESSING; }
  virtual D3DPRESENT_PARAMETERS Parameters() {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    return p;
  }

  // The pixels of a render target as 0xAARRGGBB, read through a
  // system-memory surface.
  std::vector<uint32_t> ReadSurface(IDirect3DSurface9* target) {
    D3DSURFACE_DESC desc;
    EXPECT_EQ(target->GetDesc(&desc), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are addressed through locked.Pitch, which may be wider than Width * 4, and each pixel
    // is read as 4 bytes. For example, pixel (3, 2) starts at 2 * Pitch + 12.
    std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x)
        pixels[y * desc.Width + x] =
            *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4);
    copy->UnlockRect();
    copy->Release();
    // Shared with At; a later read of a surface with a different width changes how At indexes
    // earlier vectors.
    width = desc.Width;
    return pixels;
  }
  std::vector<uint32_t> ReadBackBuffer() {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    auto pixels = ReadSurface(back);
    back->Release();
    return pixels;
  }
  // Row-major index: with width 64, (0, 63) is element 4032.
  uint32_t At(const std::vector<uint32_t>& pixels, UINT x, UINT y) const { return pixels[y * width + x]; }

  // Draws a pre-transformed rectangle in one colour (lighting off, no texture).
  void DrawRect(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f) {
    // Strip order top-left, top-right, bottom-left, bottom-right makes two triangles covering the
    // rectangle, and texture coordinates 0..1 span the whole texture. rhw is 1.
    PretransformedVertex v[4] = {{x0, y0, z, 1, color, 0, 0},
                                 {x1, y0, z, 1, color, 1, 0},
                                 {x0, y1, z, 1, color, 0, 1},
                                 {x1, y1, z, 1, color, 1, 1}};
    ASSERT_EQ(device->SetFVF(kPretransformedFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(PretransformedVertex)), D3D_OK);
  }
  // Stage 0 passes the vertex colour and alpha through untouched, so blending tests see exactly
  // the colour given to DrawRect.
  void UseDiffuseOnly() {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS pp{};
  UINT width = 0;
};

// Channel-wise comparison of two 0xAARRGGBB colours within `tolerance`;
// `alpha` false ignores the alpha channel.
inline ::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance = 2, bool alpha = false) {
  // Shifts 0, 8 and 16 test blue, green and red, and 24 tests alpha only when `alpha` is set. For
  // example, 0x80FF4010 against 0x80FF4012 with tolerance 2 passes.
  for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8) {
    int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace d3d9test
