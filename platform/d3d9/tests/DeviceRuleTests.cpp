#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/d3d9/tests/TestDevice.h"

namespace {

using d3d9test::ColorNear;
using d3d9test::DeviceTest;
using d3d9test::PretransformedVertex;

TEST_F(DeviceTest, ReferenceCountsFollowCom) {
  // A resource holds its device; the device's own bindings are not references.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  EXPECT_EQ(device->AddRef(), 3u);  // the caller's, the texture's, this one
  EXPECT_EQ(device->Release(), 2u);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  EXPECT_EQ(texture->AddRef(), 2u);
  EXPECT_EQ(texture->Release(), 1u);
  // A level surface counts on its texture.
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  EXPECT_EQ(texture->AddRef(), 3u);
  EXPECT_EQ(texture->Release(), 2u);
  IDirect3DTexture9* container = nullptr;
  ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
  EXPECT_EQ(container, texture);
  EXPECT_EQ(container->Release(), 2u);
  EXPECT_EQ(level->Release(), 1u);
  // Released while bound: gone for the caller, alive for the device.
  EXPECT_EQ(texture->Release(), 0u);
  IDirect3DBaseTexture9* bound = nullptr;
  ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture));
  EXPECT_EQ(bound->Release(), 0u);
  device->SetTexture(0, nullptr);
  // The implicit back buffer counts on the device while handed out.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(device->AddRef(), 3u);
  device->Release();
  EXPECT_EQ(back->Release(), 0u);
  // QueryInterface hands out the same object with one more reference.
  IDirect3DDevice9* same = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IDirect3DDevice9, reinterpret_cast<void**>(&same)), S_OK);
  EXPECT_EQ(same, device);
  EXPECT_EQ(same->Release(), 1u);
  IDirect3DTexture9* wrong = nullptr;
  EXPECT_EQ(device->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
}

TEST_F(DeviceTest, SceneRulesAreEnforced) {
  EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // Clear needs no scene; drawing does.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3D_OK);
  PretransformedVertex v[3] = {};
  device->SetFVF(d3d9test::kPretransformedFvf);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3DERR_INVALIDCALL);
  // Several scenes a frame.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
  }
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // A stencil clear needs a stencil format; no depth buffer, no z clear.
  device->SetDepthStencilSurface(nullptr);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* ds = nullptr;
  EXPECT_EQ(device->GetDepthStencilSurface(&ds), D3DERR_NOTFOUND);
}

TEST_F(DeviceTest, ResetIsRefusedWhileADefaultPoolResourceLives) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  D3DPRESENT_PARAMETERS p = Parameters();
  EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(vb->Release(), 0u);
  // A held state block blocks it too.
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
  block->Release();
  // Managed resources survive a reset.
  p.BackBufferWidth = 32;
  p.BackBufferHeight = 48;
  ASSERT_EQ(device->Reset(&p), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 48u);
  back->Release();
  D3DVIEWPORT9 vp;
  device->GetViewport(&vp);
  EXPECT_EQ(vp.Height, 48u);
  DWORD z = 0;
  device->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, DWORD(D3DZB_TRUE));  // states back to their defaults, with an automatic depth buffer
  D3DLOCKED_RECT locked;
  EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
  managed->UnlockRect(0);
  managed->Release();
}

TEST_F(DeviceTest, ForcedDeviceLossGoesThroughLostAndNotReset) {
  d3d9::ForceCooperativeLevel(device, D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS p = Parameters();
  EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);
  // Drawing while lost is accepted and does nothing.
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  DrawRect(0, 0, 64, 64, 0xFFFFFFFF);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  d3d9::ForceCooperativeLevel(device, D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(device->Reset(&p), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // A windowed device keeps its surfaces when the focus goes.
  d3d9::SetDeviceFocusLost(device, true);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

class FullScreenDeviceTest : public DeviceTest {
 protected:
  D3DPRESENT_PARAMETERS Parameters() override {
    D3DPRESENT_PARAMETERS p = DeviceTest::Parameters();
    p.Windowed = FALSE;
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 480;
    return p;
  }
};

TEST_F(FullScreenDeviceTest, LosingTheFocusLosesTheDevice) {
  d3d9::SetDeviceFocusLost(device, true);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  d3d9::SetDeviceFocusLost(device, false);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  D3DPRESENT_PARAMETERS p = Parameters();
  ASSERT_EQ(device->Reset(&p), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(FullScreenDeviceTest, GammaRampAppliesToThePresentedImage) {
  D3DGAMMARAMP ramp;
  for (int i = 0; i < 256; ++i) {
    ramp.red[i] = WORD(0xFFFF - i * 257);  // red inverted
    ramp.green[i] = WORD(i * 257);
    ramp.blue[i] = 0;  // blue off
  }
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  D3DGAMMARAMP back;
  device->GetGammaRamp(0, &back);
  EXPECT_EQ(back.red[10], ramp.red[10]);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x20, 0x80, 0xFF), 1.f, 0);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> frame;
  UINT w = 0, h = 0;
  ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
  EXPECT_TRUE(ColorNear(frame[0], D3DCOLOR_XRGB(0xDF, 0x80, 0x00)));
  // The back buffer itself is untouched.
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 0, 0), D3DCOLOR_XRGB(0x20, 0x80, 0xFF)));
}

// A frame presented with nothing to change on the way (windowed, or full
// screen through a ramp that keeps every level) is the back buffer as it was,
// opaque whatever alpha the back buffer holds, and later drawing does not
// reach it; a ramp that changes one level still goes through the ramp.
class AlphaBackBufferTest : public FullScreenDeviceTest {
 protected:
  D3DPRESENT_PARAMETERS Parameters() override {
    D3DPRESENT_PARAMETERS p = FullScreenDeviceTest::Parameters();
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.Windowed = windowed;
    return p;
  }
  BOOL windowed = FALSE;
};

// A back buffer of 4 samples: the adapter offers 2 and 4 for the formats the
// program uses; clears fill every sample; edges are smoothed while
// D3DRS_MULTISAMPLEANTIALIAS is on and hard when it is off; Present
// resolves the samples.
class MultisampledDeviceTest : public DeviceTest {
 protected:
  D3DPRESENT_PARAMETERS Parameters() override {
    D3DPRESENT_PARAMETERS p = DeviceTest::Parameters();
    p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    return p;
  }
};

TEST_F(MultisampledDeviceTest, EdgesAreSmoothedAndPresentResolvesTheSamples) {
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16})
    for (D3DMULTISAMPLE_TYPE type : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES}) {
      DWORD quality = 0;
      EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, TRUE, type, &quality), D3D_OK)
          << format << " " << type;
      EXPECT_GE(quality, 1u);
    }
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
  back->Release();
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // A triangle whose long edge runs diagonally through the target.
  PretransformedVertex triangle[3] = {
      {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {64, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {0, 64, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  device->SetFVF(d3d9test::kPretransformedFvf);
  for (BOOL antialias : {TRUE, FALSE}) {
    SCOPED_TRACE(antialias ? "antialiased" : "not antialiased");
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, antialias);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint32_t> frame;
    UINT w = 0, h = 0;
    ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
    ASSERT_EQ(w, 64u);
    int partial = 0;
    for (UINT i = 1; i < 64; ++i) {
      uint32_t g = (frame[i * 64 + (64 - i)] >> 8) & 0xFF;  // pixel centres on the diagonal edge
      partial += g > 8 && g < 247;
    }
    EXPECT_TRUE(ColorNear(frame[10 * 64 + 10], 0xFFFFFFFF));  // inside
    EXPECT_TRUE(ColorNear(frame[60 * 64 + 60], 0xFF000000));  // outside
    if (antialias)
      EXPECT_GT(partial, 32);
    else
      EXPECT_EQ(partial, 0);
  }
  // Reading samples back directly is refused; through StretchRect they resolve.
  IDirect3DSurface9* system = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(device->GetRenderTargetData(back, system), D3DERR_INVALIDCALL);
  IDirect3DSurface9* resolved = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &resolved, nullptr),
            D3D_OK);
  EXPECT_EQ(device->StretchRect(back, nullptr, resolved, nullptr, D3DTEXF_NONE), D3D_OK);
  std::vector<uint32_t> pixels = ReadSurface(resolved);
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFFFFFFFF));
  resolved->Release();
  back->Release();
  system->Release();
}

// One frame built as the program's passes build it with anti-aliasing:
// a pass into a single-sampled texture target while the back buffer's depth
// buffer stays bound, the scene into the back buffer with depth using that
// texture, and a single-sampled surface stretched into the back buffer.
// Answers the presented frame (empty when a call failed).
std::vector<uint32_t> DrawPassesFrame(IDirect3DDevice9* device) {
  std::vector<uint32_t> frame;
  IDirect3DTexture9* texture = nullptr;
  if (device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr) !=
      D3D_OK)
    return frame;
  IDirect3DSurface9 *level = nullptr, *back = nullptr;
  texture->GetSurfaceLevel(0, &level);
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetFVF(d3d9test::kPretransformedFvf);
  // Over the pixels x0..x1-1, y0..y1-1: the edges lie between pixel
  // centres, where multisampling changes no pixel.
  auto quad = [&](float x0, float y0, float x1, float y1, float z, D3DCOLOR color) {
    x0 -= 0.5f, y0 -= 0.5f, x1 -= 0.5f, y1 -= 0.5f;
    const d3d9test::PretransformedVertex v[4] = {{x0, y0, z, 1, color, 0, 0},
                                                 {x1, y0, z, 1, color, 1, 0},
                                                 {x0, y1, z, 1, color, 0, 1},
                                                 {x1, y1, z, 1, color, 1, 1}};
    return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
  };
  bool ok = device->BeginScene() == D3D_OK;
  // The texture pass: a diagonal split of two colours.
  ok = ok && device->SetRenderTarget(0, level) == D3D_OK;
  ok = ok && device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.f, 0) == D3D_OK;
  const d3d9test::PretransformedVertex half[3] = {
      {0, 0, 0.5f, 1, 0xFFF0C020, 0, 0}, {32, 0, 0.5f, 1, 0xFFF0C020, 0, 0}, {0, 32, 0.5f, 1, 0xFFF0C020, 0, 0}};
  ok = ok && device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, half, sizeof half[0]) == D3D_OK;
  // The scene: the texture over the target, a nearer quad and a farther one
  // the depth test hides.
  ok = ok && device->SetRenderTarget(0, back) == D3D_OK;
  ok = ok && device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0) == D3D_OK;
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  ok = ok && quad(0, 0, 64, 64, 0.5f, 0xFFFFFFFF) == D3D_OK;
  device->SetTexture(0, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  ok = ok && quad(36, 36, 60, 60, 0.3f, 0xFF30D030) == D3D_OK;
  ok = ok && quad(30, 30, 64, 64, 0.7f, 0xFFD03030) == D3D_OK;
  ok = ok && device->EndScene() == D3D_OK;
  // A single-sampled surface stretched into the back buffer's corner.
  const RECT corner{0, 48, 16, 64};
  ok = ok && device->StretchRect(level, nullptr, back, &corner, D3DTEXF_LINEAR) == D3D_OK;
  const HRESULT presented = ok ? device->Present(nullptr, nullptr, nullptr, nullptr) : E_FAIL;
  EXPECT_EQ(presented, D3D_OK);
  ok = ok && presented == D3D_OK;
  UINT w = 0, h = 0;
  if (!ok || !d3d9::ReadPresentedFrame(device, frame, w, h) || w != 64 || h != 64) frame.clear();
  device->SetRenderTarget(0, back);
  level->Release();
  back->Release();
  texture->Release();
  return frame;
}

// With anti-aliasing 2x and 4x the frame of those passes is the
// single-sampled frame, but for the smoothed edges.
TEST_F(DeviceTest, AntiAliasedPassesDrawTheSingleSampledFrame) {
  const std::vector<uint32_t> reference = DrawPassesFrame(device);
  ASSERT_EQ(reference.size(), 64u * 64u);
  EXPECT_TRUE(ColorNear(reference[10 * 64 + 10], 0xFFF0C020, 3));  // the texture's near half
  EXPECT_TRUE(ColorNear(reference[20 * 64 + 60], 0xFF204060, 3));  // its far half
  EXPECT_TRUE(ColorNear(reference[40 * 64 + 40], 0xFF30D030, 3));  // the nearer quad
  EXPECT_TRUE(ColorNear(reference[62 * 64 + 62], 0xFF204060, 3));  // the farther quad, hidden
  for (D3DMULTISAMPLE_TYPE type : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES}) {
    SCOPED_TRACE(type);
    D3DPRESENT_PARAMETERS p = Parameters();
    p.MultiSampleType = type;
    IDirect3DDevice9* antialiased = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, Behavior(), &p, &antialiased), D3D_OK);
    const std::vector<uint32_t> frame = DrawPassesFrame(antialiased);
    EXPECT_EQ(antialiased->Release(), 0u);
    ASSERT_EQ(frame.size(), reference.size());
    // Edge pixels may differ; the rest matches within rounding.
    int differing = 0;
    for (size_t i = 0; i < frame.size(); ++i) differing += ColorNear(frame[i], reference[i], 3) ? 0 : 1;
    EXPECT_LE(differing, 64 * 64 / 20);
  }
}

// Multisampling rows: a draw or clear into a target whose depth buffer has
// another sample count runs without depth (and clears the depth buffer on
// its own); D3DMULTISAMPLE_NONMASKABLE makes surfaces of each quality
// level CheckDeviceMultiSampleType reports.
TEST_F(DeviceTest, MultisampledTargetsTakeDepthBuffersOfOtherSampleCounts) {
  IDirect3DSurface9 *multisampled = nullptr, *back = nullptr, *depth = nullptr;
  ASSERT_EQ(
      device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 0, FALSE, &multisampled, nullptr),
      D3D_OK);
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  ASSERT_EQ(device->SetRenderTarget(0, multisampled), D3D_OK);
  // The single-sampled depth buffer is cleared to 0.25 while the target is
  // multisampled; the draws that follow ignore it.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 0.25f, 0),
            D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  DrawRect(0, 0, 64, 64, 0xFF0000FF, 0.5f);
  DrawRect(0, 0, 32, 64, 0xFFFF0000, 0.75f);  // behind the first: drawn all the same
  ASSERT_EQ(device->EndScene(), D3D_OK);
  IDirect3DSurface9* resolved = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &resolved, nullptr),
            D3D_OK);
  ASSERT_EQ(device->StretchRect(multisampled, nullptr, resolved, nullptr, D3DTEXF_NONE), D3D_OK);
  auto pixels = ReadSurface(resolved);
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 50, 10), 0xFF0000FF));
  // Back on the single-sampled target, the depth buffer holds the 0.25 it was cleared to.
  ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  DrawRect(0, 0, 32, 64, 0xFF00FF00, 0.2f);
  DrawRect(32, 0, 64, 64, 0xFF00FF00, 0.3f);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 50, 10), 0xFF000000));
  // A single-sampled surface stretched into the multisampled one.
  ASSERT_EQ(device->StretchRect(back, nullptr, multisampled, nullptr, D3DTEXF_NONE), D3D_OK);
  ASSERT_EQ(device->StretchRect(multisampled, nullptr, resolved, nullptr, D3DTEXF_NONE), D3D_OK);
  pixels = ReadSurface(resolved);
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 50, 10), 0xFF000000));

  // Non-maskable multisampling: one quality level per sample count.
  DWORD levels = 0;
  ASSERT_EQ(
      d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONMASKABLE, &levels),
      D3D_OK);
  ASSERT_GE(levels, 1u);
  for (DWORD quality = 0; quality <= levels; ++quality) {
    SCOPED_TRACE(quality);
    const HRESULT expected = quality < levels ? D3D_OK : D3DERR_INVALIDCALL;
    IDirect3DSurface9 *target = nullptr, *depthSurface = nullptr;
    EXPECT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONMASKABLE, quality, FALSE, &target,
                                         nullptr),
              expected);
    EXPECT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONMASKABLE, quality, FALSE,
                                                &depthSurface, nullptr),
              expected);
    if (target) {
      D3DSURFACE_DESC desc{};
      target->GetDesc(&desc);
      EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
      EXPECT_EQ(desc.MultiSampleQuality, quality);
      // Drawn into with its depth buffer of the same level.
      ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
      ASSERT_EQ(device->SetDepthStencilSurface(depthSurface), D3D_OK);
      EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
      ASSERT_EQ(device->BeginScene(), D3D_OK);
      DrawRect(0, 0, 16, 16, 0xFF00FF00, 0.5f);
      ASSERT_EQ(device->EndScene(), D3D_OK);
      target->Release();
    }
    if (depthSurface) depthSurface->Release();
  }
  device->SetRenderTarget(0, back);
  device->SetDepthStencilSurface(depth);
  resolved->Release();
  depth->Release();
  back->Release();
  multisampled->Release();
}

// Clears after StretchRects into and out of a multisampled target, on the
// single-sampled back buffer with a 2-sample depth buffer bound: the colour
// clear lands every time (the depth buffer, of another sample count, is not
// drawn with and takes its clear on its own). Presents before and after
// leave batches queued that sample the back buffer while the clears that
// write it are still being rasterised; the read-back must see the clears
// all the same, every run.
TEST_F(DeviceTest, ClearsAfterMultisampledCopiesAreReadBackEveryRun) {
  constexpr int kRuns = 60;
  IDirect3DSurface9 *back = nullptr, *autoDepth = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device->GetDepthStencilSurface(&autoDepth), D3D_OK);
  int lost = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    IDirect3DSurface9 *multisampled = nullptr, *depth = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 0, FALSE, &multisampled, nullptr),
        D3D_OK);
    ASSERT_EQ(
        device->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_2_SAMPLES, 0, FALSE, &depth, nullptr),
        D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(autoDepth), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.f, 0), D3D_OK);
    // Into the multisampled target (drawn from the back buffer) and out of it again.
    ASSERT_EQ(device->StretchRect(back, nullptr, multisampled, nullptr, D3DTEXF_NONE), D3D_OK);
    ASSERT_EQ(device->StretchRect(multisampled, nullptr, back, nullptr, D3DTEXF_NONE), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    if (!ColorNear(At(pixels, 32, 32), 0xFF0000FF) || !ColorNear(At(pixels, 0, 63), 0xFF0000FF)) ++lost;
    ASSERT_EQ(device->SetDepthStencilSurface(autoDepth), D3D_OK);
    depth->Release();
    multisampled->Release();
  }
  EXPECT_EQ(lost, 0) << "runs whose clears were not read back, of " << kRuns;
  autoDepth->Release();
  back->Release();
}

TEST_F(AlphaBackBufferTest, PlainPresentsKeepTheBackBufferAndReadOpaque) {
  struct Case {
    const char* name;
    BOOL windowed;
    int changedLevel;  // -1: identity ramp
    uint32_t expected;
  };
  const Case cases[] = {
      {"windowed", TRUE, -1, D3DCOLOR_XRGB(0x33, 0x66, 0x99)},
      {"identity ramp", FALSE, -1, D3DCOLOR_XRGB(0x33, 0x66, 0x99)},
      {"one level changed", FALSE, 0x66, D3DCOLOR_XRGB(0x33, 0x00, 0x99)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windowed = c.windowed;
    D3DPRESENT_PARAMETERS p = Parameters();
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 257);
    if (c.changedLevel >= 0) ramp.green[c.changedLevel] = 0;
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699, 1.f, 0);  // alpha 0
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0);  // the next frame starts
    std::vector<uint32_t> frame;
    UINT w = 0, h = 0;
    ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
    ASSERT_EQ(frame.size(), size_t(w) * h);
    EXPECT_EQ(frame.front(), c.expected);
    EXPECT_EQ(frame.back(), c.expected);
  }
}

TEST_F(DeviceTest, PreTransformedQuadsFollowDirect3DPixelCentres) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Direct3D 9 samples pixel centres at integer coordinates: a quad from
  // 10.4 to 20.4 covers the centres 11 to 20.
  DrawRect(10.4f, 10.4f, 20.4f, 20.4f, 0xFFFFFFFF);
  // Integer edges cover exactly the pixels inside them.
  DrawRect(40.f, 40.f, 50.f, 44.f, 0xFF00FF00);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 11, 11), 0xFFFFFFFF));
  EXPECT_TRUE(ColorNear(At(pixels, 20, 20), 0xFFFFFFFF));
  EXPECT_TRUE(ColorNear(At(pixels, 21, 20), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 20, 21), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 39, 40), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 40, 40), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 49, 43), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 50, 43), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 49, 44), 0xFF000000));
}

TEST_F(DeviceTest, TexelsMapToPixelsWithTheHalfPixelShift) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
          D3DCOLOR_XRGB(x * 80, y * 80, 0x40);
  texture->UnlockRect(0);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetTexture(0, texture);
  device->BeginScene();
  // The classic mapping: shift by half a pixel so that texel centres land
  // on pixel centres; even linear filtering then returns the texels exactly.
  DrawRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
  device->EndScene();
  device->SetTexture(0, nullptr);
  auto pixels = ReadBackBuffer();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(ColorNear(At(pixels, x, y), D3DCOLOR_XRGB(x * 80, y * 80, 0x40)));
  texture->Release();
}

struct TransformedVertex {
  float x, y, z;
  D3DCOLOR color;
};

TEST_F(DeviceTest, ViewportMapsClipSpaceAndCullingFollowsDirect3DWinding) {
  UseDiffuseOnly();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
  D3DVIEWPORT9 vp{16, 8, 32, 16, 0.f, 1.f};
  ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
  D3DVIEWPORT9 offTarget{64, 0, 32, 16, 0.f, 1.f};
  EXPECT_EQ(device->SetViewport(&offTarget), D3DERR_INVALIDCALL);
  // Clockwise on screen (y down): kept with the default D3DCULL_CCW.
  TransformedVertex cw[6] = {{-1, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFFFF0000},  {-1, -1, 0.5f, 0xFFFF0000},
                             {1, 1, 0.5f, 0xFFFF0000},  {1, -1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000}};
  TransformedVertex ccw[3] = {{-1, 1, 0.2f, 0xFF00FF00}, {-1, -1, 0.2f, 0xFF00FF00}, {1, 1, 0.2f, 0xFF00FF00}};
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->BeginScene();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, cw, sizeof cw[0]), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof ccw[0]), D3D_OK);
  device->EndScene();
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 15, 8), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 16, 8), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 47, 23), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 48, 23), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 47, 24), 0xFF000000));
  EXPECT_TRUE(ColorNear(At(pixels, 17, 9), 0xFFFF0000));  // the counter-clockwise triangle was culled

  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof ccw[0]);
  device->EndScene();
  pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 17, 9), 0xFF00FF00));  // nearer, drawn now
}

TEST_F(DeviceTest, DepthTestAndAlphaBlending) {
  UseDiffuseOnly();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.f, 0);
  device->BeginScene();
  DrawRect(0, 0, 32, 64, 0xFF0000FF, 0.2f);
  DrawRect(0, 0, 64, 64, 0xFF00FF00, 0.6f);  // behind the blue half
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  DrawRect(0, 48, 64, 64, 0x80FFFFFF);
  device->EndScene();
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFF0000FF));
  EXPECT_TRUE(ColorNear(At(pixels, 50, 10), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 10, 60), 0xFF8080FF, 3));
  EXPECT_TRUE(ColorNear(At(pixels, 50, 60), 0xFF80FF80, 3));
}

TEST_F(DeviceTest, IndexedDrawsUseTheBaseVertexAndDynamicLocks) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(PretransformedVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                       d3d9test::kPretransformedFvf, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(data, indices, sizeof indices);
  ib->Unlock();
  auto quad = [](PretransformedVertex* v, float x0, float x1, D3DCOLOR c) {
    v[0] = {x0, 0, 0.5f, 1, c, 0, 0};
    v[1] = {x1, 0, 0.5f, 1, c, 0, 0};
    v[2] = {x0, 64, 0.5f, 1, c, 0, 0};
    v[3] = {x1, 64, 0.5f, 1, c, 0, 0};
  };
  ASSERT_EQ(vb->Lock(0, 4 * sizeof(PretransformedVertex), &data, D3DLOCK_DISCARD), D3D_OK);
  quad(static_cast<PretransformedVertex*>(data), 0, 16, 0xFFFF0000);
  vb->Unlock();
  device->SetFVF(d3d9test::kPretransformedFvf);
  device->SetStreamSource(0, vb, 0, sizeof(PretransformedVertex));
  device->SetIndices(ib);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  device->BeginScene();
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  // Append behind the data in use, then draw it through the base vertex.
  ASSERT_EQ(vb->Lock(4 * sizeof(PretransformedVertex), 4 * sizeof(PretransformedVertex), &data, D3DLOCK_NOOVERWRITE),
            D3D_OK);
  quad(static_cast<PretransformedVertex*>(data), 16, 32, 0xFF00FF00);
  vb->Unlock();
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
  // Discard: new storage; the draws already made keep what they saw.
  ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  quad(static_cast<PretransformedVertex*>(data), 32, 48, 0xFF0000FF);
  vb->Unlock();
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  // An index range past the buffer is refused.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
  // A base vertex that reaches past the vertices is refused.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 6, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  device->EndScene();
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 8, 32), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 24, 32), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(At(pixels, 40, 32), 0xFF0000FF));
  EXPECT_TRUE(ColorNear(At(pixels, 56, 32), 0xFF000000));
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

// A draw from a dynamic buffer locked with D3DLOCK_DISCARD and not yet
// unlocked reads what has been written to the mapping: the first draw after
// the discard (fresh storage) and a later one of vertices written after it.
TEST_F(DeviceTest, DrawsFromAnOpenDiscardLockSeeWhatWasWritten) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(PretransformedVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                       d3d9test::kPretransformedFvf, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  auto quad = [](PretransformedVertex* v, float x0, float x1, D3DCOLOR c) {
    v[0] = {x0, 0, 0.5f, 1, c, 0, 0};
    v[1] = {x1, 0, 0.5f, 1, c, 0, 0};
    v[2] = {x0, 64, 0.5f, 1, c, 0, 0};
    v[3] = {x1, 64, 0.5f, 1, c, 0, 0};
  };
  void* data = nullptr;
  // A first draw gives the buffer its GL storage, which the discard drops.
  ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  quad(static_cast<PretransformedVertex*>(data), 0, 64, 0xFFFFFFFF);
  quad(static_cast<PretransformedVertex*>(data) + 4, 0, 64, 0xFFFFFFFF);
  vb->Unlock();
  device->SetFVF(d3d9test::kPretransformedFvf);
  device->SetStreamSource(0, vb, 0, sizeof(PretransformedVertex));
  device->BeginScene();
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  auto* v = static_cast<PretransformedVertex*>(data);
  quad(v, 0, 16, 0xFFFF0000);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  quad(v + 4, 16, 32, 0xFF00FF00);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
  vb->Unlock();
  device->EndScene();
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 8, 32), 0xFFFF0000)) << std::hex << At(pixels, 8, 32);
  EXPECT_TRUE(ColorNear(At(pixels, 24, 32), 0xFF00FF00)) << std::hex << At(pixels, 24, 32);
  EXPECT_TRUE(ColorNear(At(pixels, 48, 32), 0xFF000000)) << std::hex << At(pixels, 48, 32);
  device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

TEST_F(DeviceTest, DirectionalLightLightsTheMaterial) {
  struct LitVertex {
    float x, y, z, nx, ny, nz;
  };
  LitVertex tri[3] = {{-1, 1, 0.5f, 0, 0, -1}, {3, 1, 0.5f, 0, 0, -1}, {-1, -3, 0.5f, 0, 0, -1}};
  D3DMATERIAL9 material{};
  material.Diffuse = {1.f, 0.5f, 0.f, 1.f};
  material.Ambient = {0.f, 0.f, 1.f, 1.f};
  device->SetMaterial(&material);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.5f, 0.5f, 0.5f, 1.f};
  light.Direction = {0, 0, 1};  // shining along +z onto the normal (0, 0, -1)
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(0, 0, 0x40));
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  device->BeginScene();
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]), D3D_OK);
  device->EndScene();
  auto pixels = ReadBackBuffer();
  // diffuse 0.5 x (1, 0.5, 0) plus ambient 0.25 x (0, 0, 1)
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), D3DCOLOR_XRGB(0x80, 0x40, 0x40), 3));
}

TEST_F(DeviceTest, ScreenshotWritesAPngOfThePresentedFrame) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0);
  auto dir = std::filesystem::temp_directory_path() / ("qsb-d3d9-shot-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_FALSE(d3d9::WriteScreenshot(device, (dir / "none.png").string()));  // nothing presented yet
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  setenv("QSB_SCREENSHOT_DIR", dir.c_str(), 1);
  std::string path = d3d9::TakeScreenshot("../frame");
  unsetenv("QSB_SCREENSHOT_DIR");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::path(path).parent_path(), dir);  // the name cannot leave the folder
  ASSERT_TRUE(std::filesystem::exists(path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char magic[8] = {};
  ASSERT_EQ(std::fread(magic, 1, 8, f), 8u);
  std::fclose(f);
  EXPECT_EQ(std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8), 0);
  std::filesystem::remove_all(dir);
}

TEST_F(DeviceTest, CursorIsDrawnOverThePresentedFrameWhenShown) {
  IDirect3DSurface9* cursor = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &cursor, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(cursor->LockRect(&locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFFFFFF00;
  cursor->UnlockRect();
  ASSERT_EQ(device->SetCursorProperties(1, 1, cursor), D3D_OK);
  device->SetCursorPosition(20, 30, 0);
  EXPECT_FALSE(device->ShowCursor(TRUE));
  EXPECT_TRUE(device->ShowCursor(TRUE));
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> frame;
  UINT w = 0, h = 0;
  ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
  EXPECT_TRUE(ColorNear(frame[29 * 64 + 19], 0xFFFFFF00));  // hot spot (1, 1) sits on (20, 30)
  EXPECT_TRUE(ColorNear(frame[32 * 64 + 22], 0xFFFFFF00));
  EXPECT_TRUE(ColorNear(frame[33 * 64 + 23], 0xFF000000));
  EXPECT_TRUE(ColorNear(frame[28 * 64 + 19], 0xFF000000));
  cursor->Release();
  IDirect3DSurface9* wrongFormat = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_R5G6B5, D3DPOOL_SCRATCH, &wrongFormat, nullptr), D3D_OK);
  EXPECT_EQ(device->SetCursorProperties(0, 0, wrongFormat), D3DERR_INVALIDCALL);
  wrongFormat->Release();
}

TEST_F(DeviceTest, ValidateDeviceReportsWhatTheFixedFunctionSourceCannotDo) {
  DWORD passes = 0;
  EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
  EXPECT_EQ(passes, 1u);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_GAUSSIANQUAD);
  EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDTEXTUREFILTER);
}

// Calls whose arguments would read past the caller's arrays or the
// device's register files, wrap sizes, or ask for more memory than the
// adapter has are refused before anything is read, allocated or drawn.
TEST_F(DeviceTest, CallsAreCheckedBeforeTheyReadOrAllocate) {
  D3DCAPS9 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  // A primitive count above the caps with three indices: refused before the indices are read.
  const WORD indices[3] = {0, 1, 2};
  const float vertices[3][4] = {};
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 0xFFFFFFFFu, caps.MaxPrimitiveCount + 1, indices,
                                           D3DFMT_INDEX16, vertices, sizeof vertices[0]),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE(9), 0, 3, 0x10000000, indices, D3DFMT_INDEX16, vertices,
                                           sizeof vertices[0]),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0xFFFFFFF0u, 0x20, 1, indices, D3DFMT_INDEX16, vertices,
                                           sizeof vertices[0]),
            D3DERR_INVALIDCALL);
  // Strides above the caps' largest.
  std::vector<BYTE> wide(size_t(caps.MaxStreamStride + 1) * 3, 0);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, wide.data(), caps.MaxStreamStride + 1), D3DERR_INVALIDCALL);
  // A declaration whose element lies past the stride of the caller's vertices
  // (it would be read past the last vertex); within it the draw runs.
  for (WORD offset : {WORD(0), WORD(4), WORD(64), WORD(0xFFF0)}) {
    const D3DVERTEXELEMENT9 elements[] = {
        {0, offset, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof vertices[0]),
              offset == 0 ? D3D_OK : D3DERR_INVALIDCALL)
        << offset;
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, vertices,
                                             sizeof vertices[0]),
              offset == 0 ? D3D_OK : D3DERR_INVALIDCALL)
        << offset;
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
  }
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
  EXPECT_EQ(device->SetStreamSource(0, buffer, 0, caps.MaxStreamStride + 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetStreamSource(0, buffer, 0, caps.MaxStreamStride), D3D_OK);
  device->SetStreamSource(0, nullptr, 0, 0);
  buffer->Release();
  // Buffers and surfaces larger than the adapter's memory, or whose size wraps 32 bits.
  const UINT tooLarge =
      UINT(std::min<uint64_t>(uint64_t(d3d9::MakeAdapterProfile("default").videoMemoryBytes) + 1, 0xFFFFFF00u));
  EXPECT_EQ(device->CreateVertexBuffer(tooLarge, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(device->CreateVertexBuffer(0xFFFFFF00u, 0, 0, D3DPOOL_SYSTEMMEM, &buffer, nullptr), E_OUTOFMEMORY);
  IDirect3DIndexBuffer9* ib = nullptr;
  EXPECT_EQ(device->CreateIndexBuffer(tooLarge, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  IDirect3DSurface9* surface = nullptr;
  EXPECT_EQ(device->CreateOffscreenPlainSurface(16384, 16384, D3DFMT_A32B32G32R32F, D3DPOOL_SCRATCH, &surface, nullptr),
            E_OUTOFMEMORY);
  EXPECT_EQ(surface, nullptr);
  // Constant registers: a start at the end of the file is outside it, count or not.
  const float constants[4] = {};
  EXPECT_EQ(device->SetVertexShaderConstantF(caps.MaxVertexShaderConst, constants, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetVertexShaderConstantF(caps.MaxVertexShaderConst - 1, constants, 1), D3D_OK);
  EXPECT_EQ(device->SetPixelShaderConstantF(224, constants, 0), D3DERR_INVALIDCALL);
  const BOOL flags[1] = {TRUE};
  EXPECT_EQ(device->SetVertexShaderConstantB(16, flags, 0), D3DERR_INVALIDCALL);
  // A viewport whose X + Width wraps.
  D3DVIEWPORT9 viewport{0xFFFFFFF0u, 0, 0x20, 16, 0.f, 1.f};
  EXPECT_EQ(device->SetViewport(&viewport), D3DERR_INVALIDCALL);
  viewport = {0, 0xFFFFFFF0u, 16, 0x20, 0.f, 1.f};
  EXPECT_EQ(device->SetViewport(&viewport), D3DERR_INVALIDCALL);
}

// A scissor rectangle with a far negative corner still scissors by its
// true extent (which 32 bits cannot hold).
// Declarations Direct3D refuses and their nearest valid neighbours; the
// stand-in device and the recording device without one agree on each.
struct DeclarationRow {
  const char* what;
  D3DVERTEXELEMENT9 element;
  HRESULT result;  // misaligned elements: E_FAIL, as Direct3D answers
};
const DeclarationRow kDeclarationRows[] = {
    {"position at 0", {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3D_OK},
    {"texture coordinates at 12", {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0}, D3D_OK},
    {"offset 2", {0, 2, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, E_FAIL},
    {"offset 13", {0, 13, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0}, E_FAIL},
    {"usage index 15", {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 15}, D3D_OK},
    {"usage index 16",
     {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 16},
     D3DERR_INVALIDCALL},
    {"usage index 255",
     {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 255},
     D3DERR_INVALIDCALL},
    {"stream 16", {16, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DERR_INVALIDCALL},
    {"unknown type", {0, 0, 18, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DERR_INVALIDCALL},
};

HRESULT CreateDeclaration(IDirect3DDevice9* device, const D3DVERTEXELEMENT9& element) {
  const D3DVERTEXELEMENT9 elements[] = {element, D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  const HRESULT hr = device->CreateVertexDeclaration(elements, &declaration);
  if (declaration) declaration->Release();
  return hr;
}

TEST_F(DeviceTest, VertexDeclarationsAreCheckedAsDirect3DChecksThem) {
  for (const DeclarationRow& row : kDeclarationRows)
    EXPECT_EQ(CreateDeclaration(device, row.element), row.result) << row.what;
}

TEST(RecordingDeviceDeclarations, RefusesWhatTheDeviceRefuses) {
  auto* recording = new d3d9::RecordingDevice(nullptr);
  for (const DeclarationRow& row : kDeclarationRows)
    EXPECT_EQ(CreateDeclaration(recording, row.element), row.result == D3D_OK ? D3DERR_NOTAVAILABLE : row.result)
        << row.what;
  EXPECT_EQ(recording->CallsOf("CreateVertexDeclaration").size(), std::size(kDeclarationRows));
  recording->Release();
}

TEST_F(DeviceTest, ScissorRectangleWithAFarNegativeCorner) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  const RECT wide = {-2000000000, -2000000000, 2000000000, 2000000000};
  ASSERT_EQ(device->SetScissorRect(&wide), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  DrawRect(0, 0, 64, 64, 0xFF20C040);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(d3d9test::ColorNear(At(pixels, 32, 32), 0xFF20C040));
  EXPECT_TRUE(d3d9test::ColorNear(At(pixels, 1, 62), 0xFF20C040));
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
}

TEST(WeakAdapterDevice, ValidateDeviceRefusesMoreStagesThanTheProfileHas) {
  if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
  d3d9::ScopedAdapterProfiles scoped({d3d9::MakeAdapterProfile("vs11")});
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
  DWORD passes = 0;
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
  device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
  EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_TOOMANYOPERATIONS);
  device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_LERP);
  EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
  // No pixel shaders on this card.
  const DWORD ps11[] = {0xFFFF0101, 0x0000FFFF};
  IDirect3DPixelShader9* ps = nullptr;
  EXPECT_EQ(device->CreatePixelShader(ps11, &ps), D3DERR_INVALIDCALL);
  const DWORD vs20[] = {0xFFFE0200, 0x0000FFFF};
  IDirect3DVertexShader9* vs = nullptr;
  EXPECT_EQ(device->CreateVertexShader(vs20, &vs), D3DERR_INVALIDCALL);
  const DWORD vs11[] = {0xFFFE0101, 0x0000FFFF};
  ASSERT_EQ(device->CreateVertexShader(vs11, &vs), D3D_OK);
  // The constant file is as large as this card's caps say.
  D3DCAPS9 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  ASSERT_LT(caps.MaxVertexShaderConst, 256u);
  const float constant[4] = {};
  EXPECT_EQ(device->SetVertexShaderConstantF(caps.MaxVertexShaderConst - 1, constant, 1), D3D_OK);
  EXPECT_EQ(device->SetVertexShaderConstantF(caps.MaxVertexShaderConst, constant, 1), D3DERR_INVALIDCALL);
  UINT size = 0;
  EXPECT_EQ(vs->GetFunction(nullptr, &size), D3D_OK);
  EXPECT_EQ(size, 8u);
  vs->Release();
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

// What Direct3D refuses and what it accepts, as a table of calls; each
// answers the same through the recording device.
TEST_F(DeviceTest, CallsAnswerDirect3DsReturnCodes) {
  D3DPRESENT_PARAMETERS otherParameters = Parameters();
  IDirect3DDevice9* other = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, Behavior(), &otherParameters, &other), D3D_OK);
  std::vector<IUnknown*> made;
  auto keep = [&](auto* object) {
    made.push_back(object);
    return object;
  };
  auto plain = [&](IDirect3DDevice9* d, UINT w, UINT h, D3DFORMAT f, D3DPOOL pool) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(d->CreateOffscreenPlainSurface(w, h, f, pool, &s, nullptr), D3D_OK);
    return keep(s);
  };
  auto target = [&](IDirect3DDevice9* d, UINT w, UINT h) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(d->CreateRenderTarget(w, h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr), D3D_OK);
    return keep(s);
  };
  IDirect3DSurface9* plainA = plain(device, 16, 16, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
  IDirect3DSurface9* plainB = plain(device, 16, 16, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
  IDirect3DSurface9* plainBig = plain(device, 32, 32, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
  IDirect3DSurface9* plain565 = plain(device, 16, 16, D3DFMT_R5G6B5, D3DPOOL_DEFAULT);
  IDirect3DSurface9* system = plain(device, 16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
  IDirect3DSurface9* rt = target(device, 16, 16);
  IDirect3DSurface9* rtBig = target(device, 32, 32);
  IDirect3DSurface9* otherRt = target(other, 16, 16);
  IDirect3DSurface9* otherDepth = nullptr;
  ASSERT_EQ(other->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &otherDepth, nullptr),
            D3D_OK);
  keep(otherDepth);
  IDirect3DTexture9* otherTexture = nullptr;
  ASSERT_EQ(other->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &otherTexture, nullptr), D3D_OK);
  keep(otherTexture);
  IDirect3DVertexBuffer9* otherBuffer = nullptr;
  ASSERT_EQ(other->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &otherBuffer, nullptr), D3D_OK);
  keep(otherBuffer);
  const RECT half{0, 0, 8, 8};
  const RECT outside{8, 8, 24, 24};
  const POINT inside{8, 8}, past{9, 0}, negative{-1, 0};
  const float plane[4] = {0, 1, 0, 0};
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0, 0, 1};
  D3DCAPS9 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);

  struct Row {
    const char* name;
    std::function<HRESULT(IDirect3DDevice9*)> call;
    HRESULT result;
  };
  const Row rows[] = {
      // StretchRect between off-screen plain surfaces: an unscaled copy,
      // converted between formats.
      {"plain to plain",
       [&](IDirect3DDevice9* d) { return d->StretchRect(plainA, nullptr, plainB, nullptr, D3DTEXF_NONE); }, D3D_OK},
      {"plain to plain scaled",
       [&](IDirect3DDevice9* d) { return d->StretchRect(plainA, nullptr, plainBig, nullptr, D3DTEXF_NONE); },
       D3DERR_INVALIDCALL},
      {"plain to plain of another format",
       [&](IDirect3DDevice9* d) { return d->StretchRect(plainA, nullptr, plain565, nullptr, D3DTEXF_NONE); }, D3D_OK},
      {"render target to plain",
       [&](IDirect3DDevice9* d) { return d->StretchRect(rt, nullptr, plainB, nullptr, D3DTEXF_NONE); },
       D3DERR_INVALIDCALL},
      {"plain to render target scaled",
       [&](IDirect3DDevice9* d) { return d->StretchRect(plainA, nullptr, rtBig, nullptr, D3DTEXF_LINEAR); }, D3D_OK},
      {"system memory source",
       [&](IDirect3DDevice9* d) { return d->StretchRect(system, nullptr, rt, nullptr, D3DTEXF_NONE); },
       D3DERR_INVALIDCALL},
      // Objects of another device.
      {"stretch into another device's target",
       [&](IDirect3DDevice9* d) { return d->StretchRect(rt, nullptr, otherRt, nullptr, D3DTEXF_NONE); },
       D3DERR_INVALIDCALL},
      {"another device's render target", [&](IDirect3DDevice9* d) { return d->SetRenderTarget(0, otherRt); },
       D3DERR_INVALIDCALL},
      {"another device's depth buffer", [&](IDirect3DDevice9* d) { return d->SetDepthStencilSurface(otherDepth); },
       D3DERR_INVALIDCALL},
      {"another device's texture", [&](IDirect3DDevice9* d) { return d->SetTexture(0, otherTexture); },
       D3DERR_INVALIDCALL},
      {"another device's vertex buffer", [&](IDirect3DDevice9* d) { return d->SetStreamSource(0, otherBuffer, 0, 16); },
       D3DERR_INVALIDCALL},
      {"another device's surface read back",
       [&](IDirect3DDevice9* d) { return d->GetRenderTargetData(otherRt, system); }, D3DERR_INVALIDCALL},
      // UpdateSurface rectangles must lie in both surfaces.
      {"update inside", [&](IDirect3DDevice9* d) { return d->UpdateSurface(system, &half, plainA, &inside); }, D3D_OK},
      {"update from outside the source",
       [&](IDirect3DDevice9* d) { return d->UpdateSurface(system, &outside, plainA, nullptr); }, D3DERR_INVALIDCALL},
      {"update past the destination",
       [&](IDirect3DDevice9* d) { return d->UpdateSurface(system, &half, plainA, &past); }, D3DERR_INVALIDCALL},
      {"update before the destination",
       [&](IDirect3DDevice9* d) { return d->UpdateSurface(system, &half, plainA, &negative); }, D3DERR_INVALIDCALL},
      // Clip planes up to the caps' count, lights at any index.
      {"last clip plane", [&](IDirect3DDevice9* d) { return d->SetClipPlane(caps.MaxUserClipPlanes - 1, plane); },
       D3D_OK},
      {"clip plane past the caps", [&](IDirect3DDevice9* d) { return d->SetClipPlane(caps.MaxUserClipPlanes, plane); },
       D3DERR_INVALIDCALL},
      {"light at a high index", [&](IDirect3DDevice9* d) { return d->SetLight(100000, &light); }, D3D_OK},
      {"enable a light at a high index", [&](IDirect3DDevice9* d) { return d->LightEnable(100001, TRUE); }, D3D_OK},
      {"read a light never set",
       [&](IDirect3DDevice9* d) {
         D3DLIGHT9 l;
         return d->GetLight(100002, &l);
       },
       D3DERR_INVALIDCALL},
      // Depth textures (shadow maps) are not offered.
      {"depth texture",
       [&](IDirect3DDevice9* d) {
         IDirect3DTexture9* t = nullptr;
         HRESULT hr = d->CreateTexture(16, 16, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &t, nullptr);
         if (t) t->Release();
         return hr;
       },
       D3DERR_INVALIDCALL},
      // A draw whose stream has no buffer draws nothing and succeeds.
      {"draw without a stream",
       [&](IDirect3DDevice9* d) {
         d->SetStreamSource(0, nullptr, 0, 0);
         d->SetFVF(D3DFVF_XYZ);
         HRESULT begin = d->BeginScene();
         HRESULT hr = d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
         d->EndScene();
         return begin == D3D_OK ? hr : begin;
       },
       D3D_OK},
  };
  std::unique_ptr<d3d9::RecordingDevice, void (*)(d3d9::RecordingDevice*)> recorder(
      new d3d9::RecordingDevice(device), [](d3d9::RecordingDevice* r) { r->Release(); });
  for (const Row& row : rows) {
    EXPECT_EQ(row.call(device), row.result) << row.name;
    EXPECT_EQ(row.call(recorder.get()), row.result) << row.name << ", through the recording device";
  }
  // A texture level locked twice.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(texture->UnlockRect(1), D3D_OK);
  EXPECT_EQ(texture->UnlockRect(1), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
  texture->Release();
  for (IUnknown* object : made) object->Release();
  EXPECT_EQ(other->Release(), 0u);
}

}  // namespace
