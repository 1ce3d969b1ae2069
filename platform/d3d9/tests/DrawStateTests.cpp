// Draws keep the GL state, render-target attachments and buffer bindings of
// the draw before and change only what differs: these cases change targets,
// depth buffers and resources between draws, and put clears and read-backs
// (which set GL state of their own) between draws of the same state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/FrameStats.h"
#include "platform/d3d9/tests/TestDevice.h"

namespace {

using d3d9test::ColorNear;
using d3d9test::DeviceTest;
using d3d9test::kPretransformedFvf;
using d3d9test::PretransformedVertex;

constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00,
                   kBlack = 0xFF000000;

class DrawStateTest : public DeviceTest {
 protected:
  IDirect3DSurface9* NewTarget() {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr), D3D_OK);
    return s;
  }
  // A full-target quad of one colour in a managed vertex buffer.
  IDirect3DVertexBuffer9* NewQuad(D3DCOLOR color) {
    PretransformedVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, color, 0, 0},
                                 {63.5f, -0.5f, 0.5f, 1, color, 1, 0},
                                 {-0.5f, 63.5f, 0.5f, 1, color, 0, 1},
                                 {63.5f, 63.5f, 0.5f, 1, color, 1, 1}};
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(sizeof v, 0, kPretransformedFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, v, sizeof v);
    vb->Unlock();
    return vb;
  }
  IDirect3DTexture9* NewTexture(D3DCOLOR color) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &color, 4);
    t->UnlockRect(0);
    return t;
  }
};

TEST_F(DrawStateTest, RenderTargetsAndDepthBuffersMayChangeBetweenAnyTwoDraws) {
  UseDiffuseOnly();
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  IDirect3DSurface9* autoDepth = nullptr;
  ASSERT_EQ(device->GetDepthStencilSurface(&autoDepth), D3D_OK);
  IDirect3DSurface9* a = NewTarget();
  IDirect3DSurface9* b = NewTarget();
  ASSERT_TRUE(a && b);

  // Colour targets switched back and forth inside one scene.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetRenderTarget(0, a), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, kRed);
  ASSERT_EQ(device->SetRenderTarget(0, b), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
  DrawRect(-0.5f, -0.5f, 31.5f, 63.5f, kGreen);
  ASSERT_EQ(device->SetRenderTarget(0, a), D3D_OK);
  DrawRect(-0.5f, -0.5f, 63.5f, 31.5f, kBlue);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  auto pa = ReadSurface(a);
  EXPECT_TRUE(ColorNear(At(pa, 10, 10), kBlue));
  EXPECT_TRUE(ColorNear(At(pa, 10, 50), kRed));
  auto pb = ReadSurface(b);
  EXPECT_TRUE(ColorNear(At(pb, 10, 10), kGreen));
  EXPECT_TRUE(ColorNear(At(pb, 50, 10), kBlack));

  // A target released and a new one made in its place (GL may hand out the
  // released texture's name again): draws reach the new one.
  ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
  b->Release();
  IDirect3DSurface9* c = NewTarget();
  ASSERT_TRUE(c);
  ASSERT_EQ(device->SetRenderTarget(0, c), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, kYellow);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_TRUE(ColorNear(At(ReadSurface(c), 40, 40), kYellow));
  EXPECT_TRUE(ColorNear(At(ReadSurface(a), 10, 50), kRed));

  // Depth buffers of both kinds (depth and stencil, depth only) and none,
  // swapped between draws.
  IDirect3DSurface9* depthOnly = nullptr;
  ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &depthOnly, nullptr),
            D3D_OK);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetDepthStencilSurface(autoDepth), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.f, 0);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, kRed, 0.3f);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, kGreen, 0.6f);  // behind: hidden
  auto first = ReadSurface(c);
  ASSERT_EQ(device->SetDepthStencilSurface(depthOnly), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, kBlue, 0.6f);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, kGreen, 0.8f);  // behind: hidden
  auto second = ReadSurface(c);
  ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, kYellow, 0.9f);  // no depth buffer: drawn
  auto third = ReadSurface(c);
  ASSERT_EQ(device->SetDepthStencilSurface(autoDepth), D3D_OK);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, kGreen, 0.5f);  // behind the 0.3 kept there
  ASSERT_EQ(device->EndScene(), D3D_OK);
  auto fourth = ReadSurface(c);
  EXPECT_TRUE(ColorNear(At(first, 20, 20), kRed));
  EXPECT_TRUE(ColorNear(At(second, 20, 20), kBlue));
  EXPECT_TRUE(ColorNear(At(third, 20, 20), kYellow));
  EXPECT_TRUE(ColorNear(At(fourth, 20, 20), kYellow));

  device->SetRenderTarget(0, back);
  depthOnly->Release();
  c->Release();
  a->Release();
  autoDepth->Release();
  back->Release();
}

TEST_F(DrawStateTest, DrawStatesHoldAcrossClearsReadBacksAndReplacedResources) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);

  // A colour write mask and a scissor rectangle, drawn with before and after
  // a clear and a read-back; the clear writes every channel of the scissor
  // rectangle (Direct3D's clears ignore the write mask and keep to the
  // scissor rectangle).
  device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  RECT left{0, 0, 32, 64};
  device->SetScissorRect(&left);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
  auto before = ReadBackBuffer();
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.f, 0);
  ReadBackBuffer();
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  auto after = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(before, 10, 10), kRed));
  EXPECT_TRUE(ColorNear(At(before, 50, 10), kBlack));
  EXPECT_TRUE(ColorNear(At(after, 10, 10), 0xFFFF00FF));  // red written over the blue clear
  EXPECT_TRUE(ColorNear(At(after, 50, 10), kBlack));      // outside the scissor rectangle: neither cleared nor drawn
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.f, 0);
  EXPECT_TRUE(ColorNear(At(ReadBackBuffer(), 50, 10), kBlue));
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);

  // A vertex buffer released and another made (GL may reuse the buffer's
  // name): the stream reads the new one.
  ASSERT_EQ(device->SetFVF(kPretransformedFvf), D3D_OK);
  IDirect3DVertexBuffer9* red = NewQuad(kRed);
  ASSERT_EQ(device->SetStreamSource(0, red, 0, sizeof(PretransformedVertex)), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_TRUE(ColorNear(At(ReadBackBuffer(), 30, 30), kRed));
  device->SetStreamSource(0, nullptr, 0, 0);
  red->Release();
  IDirect3DVertexBuffer9* green = NewQuad(kGreen);
  ASSERT_EQ(device->SetStreamSource(0, green, 0, sizeof(PretransformedVertex)), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_TRUE(ColorNear(At(ReadBackBuffer(), 30, 30), kGreen));

  // The same for a texture: the stage samples the new one.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  IDirect3DTexture9* yellow = NewTexture(kYellow);
  ASSERT_EQ(device->SetTexture(0, yellow), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_TRUE(ColorNear(At(ReadBackBuffer(), 30, 30), kYellow));
  device->SetTexture(0, nullptr);
  yellow->Release();
  IDirect3DTexture9* blue = NewTexture(kBlue);
  ASSERT_EQ(device->SetTexture(0, blue), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_TRUE(ColorNear(At(ReadBackBuffer(), 30, 30), kBlue));

  device->SetTexture(0, nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  blue->Release();
  green->Release();
}

// Two devices on one thread, each with its own GL context, draw in turns
// while both have a scene open: every draw reaches its own device's target.
TEST_F(DrawStateTest, TwoDevicesDrawInTurnsWithinOpenScenes) {
  IDirect3DDevice9* other = nullptr;
  D3DPRESENT_PARAMETERS p = Parameters();
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, Behavior(), &p, &other), D3D_OK);
  auto setUp = [](IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetFVF(kPretransformedFvf);
  };
  // A band of rows [y0, y1) across the target.
  auto band = [](IDirect3DDevice9* d, float y0, float y1, D3DCOLOR color) {
    PretransformedVertex v[4] = {{-0.5f, y0 - 0.5f, 0.5f, 1, color, 0, 0},
                                 {63.5f, y0 - 0.5f, 0.5f, 1, color, 1, 0},
                                 {-0.5f, y1 - 0.5f, 0.5f, 1, color, 0, 1},
                                 {63.5f, y1 - 0.5f, 0.5f, 1, color, 1, 1}};
    return d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(PretransformedVertex));
  };
  setUp(device);
  setUp(other);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(other->BeginScene(), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0), D3D_OK);
  ASSERT_EQ(other->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0), D3D_OK);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(band(device, float(i * 16), float(i * 16 + 8), kRed), D3D_OK);
    ASSERT_EQ(band(other, float(i * 16 + 8), float(i * 16 + 16), kGreen), D3D_OK);
  }
  ASSERT_EQ(device->EndScene(), D3D_OK);
  ASSERT_EQ(other->EndScene(), D3D_OK);
  std::vector<uint32_t> mine = ReadBackBuffer();
  std::swap(device, other);
  std::vector<uint32_t> theirs = ReadBackBuffer();
  std::swap(device, other);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(ColorNear(At(mine, 30, UINT(i * 16 + 4)), kRed));
    EXPECT_TRUE(ColorNear(At(mine, 30, UINT(i * 16 + 12)), kBlack));
    EXPECT_TRUE(ColorNear(At(theirs, 30, UINT(i * 16 + 4)), kBlack));
    EXPECT_TRUE(ColorNear(At(theirs, 30, UINT(i * 16 + 12)), kGreen));
  }
  EXPECT_EQ(other->Release(), 0u);
}

}  // namespace

// Every draw has its own constants, and the vertices and indices of
// user-pointer draws go into a ring the device writes ahead of the GL: draws
// of many vertices each, over frames that make the ring grow and go round,
// with a colour (a texture factor) per draw, all land where they were drawn
// in the colour they were drawn with.
TEST_F(DrawStateTest, EveryDrawKeepsItsOwnConstantsAndVerticesOverManyFrames) {
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  ASSERT_EQ(device->SetFVF(kPretransformedFvf), D3D_OK);
  // A 16 x 16 grid of 4 x 4 squares, one draw each; a draw repeats its
  // square's two triangles 100 times (about 17 KB of vertices a draw, 4 MB
  // a frame).
  constexpr UINT kRepeats = 100;
  auto colorOf = [](UINT cx, UINT cy, UINT frame) -> D3DCOLOR {
    return 0xFF000000u | (cx * 16 + frame) << 16 | (cy * 16) << 8 | ((cx * 7 + cy * 13 + frame * 31) & 0xFF);
  };
  std::vector<PretransformedVertex> vertices(kRepeats * 6);
  std::vector<uint16_t> indices(kRepeats * 6);
  for (UINT frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
    for (UINT cy = 0; cy < 16; ++cy) {
      for (UINT cx = 0; cx < 16; ++cx) {
        const float x0 = float(cx * 4) - 0.5f, y0 = float(cy * 4) - 0.5f;
        const PretransformedVertex corner[4] = {{x0, y0, 0.5f, 1, kRed, 0, 0},
                                                {x0 + 4, y0, 0.5f, 1, kRed, 1, 0},
                                                {x0, y0 + 4, 0.5f, 1, kRed, 0, 1},
                                                {x0 + 4, y0 + 4, 0.5f, 1, kRed, 1, 1}};
        const int order[6] = {0, 1, 2, 2, 1, 3};
        for (UINT i = 0; i < kRepeats * 6; ++i) {
          vertices[i] = corner[order[i % 6]];
          indices[i] = uint16_t(i);
        }
        device->SetRenderState(D3DRS_TEXTUREFACTOR, colorOf(cx, cy, frame));
        // Plain and indexed user-pointer draws in turn.
        if ((cx + cy) & 1)
          ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, kRepeats * 6, kRepeats * 2, indices.data(),
                                                   D3DFMT_INDEX16, vertices.data(), sizeof vertices[0]),
                    D3D_OK);
        else
          ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kRepeats * 2, vertices.data(), sizeof vertices[0]),
                    D3D_OK);
      }
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    auto pixels = ReadBackBuffer();
    int wrong = 0;
    for (UINT y = 0; y < 64; ++y)
      for (UINT x = 0; x < 64; ++x)
        if (!ColorNear(At(pixels, x, y), colorOf(x / 4, y / 4, frame), 0) && ++wrong <= 5)
          ADD_FAILURE() << "frame " << frame << " pixel " << x << "," << y << std::hex << ": 0x" << At(pixels, x, y)
                        << " instead of 0x" << colorOf(x / 4, y / 4, frame);
    EXPECT_EQ(wrong, 0) << "frame " << frame;
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
}

// Each vertex layout gets a vertex array of its own, made at its first use;
// past the number the device keeps, the one unused longest is laid out
// anew. Layouts that differ only in their offsets and strides, used in
// turn, more of them than are kept, each read their own vertices.
TEST_F(DrawStateTest, ManyVertexLayoutsInTurnEachReadTheirOwnVertices) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  constexpr UINT kLayouts = 80;  // more than the device keeps vertex arrays for
  // Layout i: the position first and the colour k words after it, or the
  // colour first and the position k words after it (k = i % 40); the
  // stride grows with k.
  auto positionAt = [](UINT i) { return i < 40 ? 0u : 4 + 4 * (i % 40); };
  auto colorAt = [](UINT i) { return i < 40 ? 16 + 4 * (i % 40) : 0u; };
  auto strideOf = [](UINT i) { return 20 + 4 * (i % 40); };
  std::vector<IDirect3DVertexDeclaration9*> layouts(kLayouts, nullptr);
  for (UINT i = 0; i < kLayouts; ++i) {
    D3DVERTEXELEMENT9 elements[] = {
        {0, WORD(positionAt(i)), D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, WORD(colorAt(i)), D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &layouts[i]), D3D_OK);
  }
  auto colorOf = [](UINT layout, UINT round) -> D3DCOLOR {
    return 0xFF000000u | (layout * 3) << 16 | (round * 100 + 20) << 8 | (255 - layout);
  };
  for (UINT round = 0; round < 2; ++round) {
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
    // In the second round the layouts come in another order.
    for (UINT n = 0; n < kLayouts; ++n) {
      UINT i = round ? (n * 37) % kLayouts : n;
      const UINT stride = strideOf(i);
      std::vector<uint8_t> vertices(4 * stride, 0xCD);  // padding of a colour never drawn
      float x0 = float(i % 16) * 4 - 0.5f, y0 = float(i / 16) * 4 - 0.5f;
      for (UINT c = 0; c < 4; ++c) {
        float p[4] = {x0 + ((c & 1) ? 4.f : 0.f), y0 + ((c & 2) ? 4.f : 0.f), 0.5f, 1.f};
        std::memcpy(&vertices[c * stride + positionAt(i)], p, sizeof p);
        D3DCOLOR color = colorOf(i, round);
        std::memcpy(&vertices[c * stride + colorAt(i)], &color, 4);
      }
      ASSERT_EQ(device->SetVertexDeclaration(layouts[i]), D3D_OK);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), stride), D3D_OK);
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    auto pixels = ReadBackBuffer();
    for (UINT i = 0; i < kLayouts; ++i)
      EXPECT_TRUE(ColorNear(At(pixels, (i % 16) * 4 + 1, (i / 16) * 4 + 1), colorOf(i, round), 0))
          << "layout " << i << " round " << round;
  }
  device->SetVertexDeclaration(nullptr);
  for (auto* layout : layouts) layout->Release();
}

// The per-frame figures: draws and state calls counted by the device,
// a line per Present with the frame's section mark, counts starting again
// at each Present.
TEST_F(DrawStateTest, FrameFiguresCountDrawsAndStateCallsPerPresent) {
  d3d9::FrameStats& stats = d3d9::ProcessFrameStats();
  UseDiffuseOnly();  // five state calls
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(stats.Draws(), 0u);
  EXPECT_EQ(stats.StateCalls(), 0u);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  DrawRect(0, 0, 8, 8, kRed);  // SetFVF and a draw
  DrawRect(8, 0, 16, 8, kGreen);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(stats.Draws(), 2u);
  EXPECT_EQ(stats.StateCalls(), 3u);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(stats.Draws(), 0u);

  // The file: a header, then one line per frame.
  const std::string path = ::testing::TempDir() + "frame-stats.tsv";
  {
    d3d9::FrameStats file(path.c_str());
    ASSERT_TRUE(file.Enabled());
    file.MarkSection(2);
    file.CountDraw();
    file.CountDraw();
    file.CountState();
    file.BeginPresent();
    file.EndPresent();
    file.CountState();
    file.BeginPresent();
    file.EndPresent();
  }
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    rows.push_back(fields);
  }
  std::remove(path.c_str());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"frame", "section", "end_ms", "frame_ms", "cpu_ms", "present_ms", "draws",
                                      "state_calls", "process_cpu_ms", "blocked_ms", "throttled_ms"}));
  ASSERT_EQ(rows[1].size(), 11u);
  ASSERT_EQ(rows[2].size(), 11u);
  EXPECT_EQ(rows[1][1], "2");
  EXPECT_EQ(rows[1][6], "2");
  EXPECT_EQ(rows[1][7], "1");
  EXPECT_EQ(rows[2][1], "-1");  // the mark holds for one frame
  EXPECT_EQ(rows[2][6], "0");
  EXPECT_EQ(rows[2][7], "1");
  EXPECT_GE(std::stod(rows[2][2]), std::stod(rows[1][2]));
  // The whole process's CPU time includes the rendering thread's (the two
  // clocks are read one after the other: a few microseconds apart).
  for (int r : {1, 2}) EXPECT_GE(std::stod(rows[r][8]) + 0.05, std::stod(rows[r][4])) << "row " << r;
  EXPECT_FALSE(d3d9::FrameStats("").Enabled());
}

// The blocked-in-draws figure: a bracketed call that sleeps counts, one that
// works on the CPU does not, nor does time asleep in a frame without a long
// call, nor a wait the device notes as its own throttling (throttled_ms).
TEST_F(DrawStateTest, FrameFiguresCountTimeAsleepInsideBracketedCalls) {
  const std::string path = ::testing::TempDir() + "frame-blocked.tsv";
  {
    d3d9::FrameStats file(path.c_str());
    ASSERT_TRUE(file.Enabled());
    // Frame 1: 30 ms asleep inside a call.
    double start = file.BeginCall();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    file.EndCall(start);
    file.BeginPresent();
    file.EndPresent();
    // Frame 2: 30 ms of CPU work inside a call.
    start = file.BeginCall();
    const double cpuStart = d3d9::FrameStats::ThreadCpuMs();
    volatile uint64_t spin = 0;
    while (d3d9::FrameStats::ThreadCpuMs() - cpuStart < 30) spin = spin + 1;
    file.EndCall(start);
    file.BeginPresent();
    file.EndPresent();
    // Frame 3: short calls, 30 ms asleep outside them.
    for (int i = 0; i < 3; ++i) file.EndCall(file.BeginCall());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    file.BeginPresent();
    file.EndPresent();
    // Frame 4: 30 ms asleep inside a call, all of it a noted throttle.
    start = file.BeginCall();
    const double waitStart = d3d9::FrameStats::NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    file.NoteThrottle(d3d9::FrameStats::NowMs() - waitStart);
    file.EndCall(start);
    file.BeginPresent();
    file.EndPresent();
  }
  std::ifstream in(path);
  std::vector<double> blocked, throttled;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("frame", 0) == 0) continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 11u);
    blocked.push_back(std::stod(fields[9]));
    throttled.push_back(std::stod(fields[10]));
  }
  std::remove(path.c_str());
  ASSERT_EQ(blocked.size(), 4u);
  EXPECT_GE(blocked[0], 25.0);
  EXPECT_LT(blocked[1], 15.0);
  EXPECT_EQ(blocked[2], 0.0);
  EXPECT_LT(blocked[3], 5.0);
  EXPECT_GE(throttled[3], 25.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(throttled[i], 0.0) << "frame " << i + 1;
}

// The debug switch that leaves passes out: the draws of a listed pass
// succeed without effect, the other passes' draws and the clears are
// drawn, and a pass ends at the next mark or at Present.
TEST_F(DrawStateTest, DrawsOfSkippedPassesAreLeftOut) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  struct Case {
    const char* skipped;
    D3DCOLOR sky, water, unmarked;
  };
  const Case cases[] = {
      {nullptr, kRed, kGreen, kYellow},   {"water", kRed, kBlack, kYellow},     {"sky,water", kBlack, kBlack, kYellow},
      {",sky,", kBlack, kGreen, kYellow}, {"skies,wat", kRed, kGreen, kYellow},  // whole names only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skipped ? c.skipped : "(none)");
    d3d9::SetSkippedDrawPasses(c.skipped);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
    d3d9::MarkDrawPass("sky");
    DrawRect(-0.5f, -0.5f, 15.5f, 63.5f, kRed);
    d3d9::MarkDrawPass("water");
    DrawRect(15.5f, -0.5f, 31.5f, 63.5f, kGreen);
    d3d9::MarkDrawPass(nullptr);
    DrawRect(31.5f, -0.5f, 47.5f, 31.5f, kYellow);
    d3d9::MarkDrawPass("water");
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Present ended the water pass: this draw is drawn.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    DrawRect(31.5f, 31.5f, 47.5f, 63.5f, kBlue);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    auto back = ReadBackBuffer();
    EXPECT_TRUE(ColorNear(At(back, 8, 40), c.sky, 0));
    EXPECT_TRUE(ColorNear(At(back, 24, 40), c.water, 0));
    EXPECT_TRUE(ColorNear(At(back, 40, 8), c.unmarked, 0));
    EXPECT_TRUE(ColorNear(At(back, 40, 40), kBlue, 0));
    EXPECT_TRUE(ColorNear(At(back, 56, 40), kBlack, 0));
  }
  d3d9::SetSkippedDrawPasses(nullptr);
}

// Present returns without waiting for its frame: the program draws the next
// frame while earlier ones are still being rendered. What it reads back is
// still exactly what it drew: the presented frame is the one presented, not
// the one under way, and the back buffer holds the frame under way. The same
// with pipelining switched off (QSB_FRAME_PIPELINE=0).
TEST_F(DrawStateTest, FramesInFlightReadBackAsTheyWereDrawn) {
  for (const char* pipeline : {"1", "0"}) {
    SCOPED_TRACE(std::string("QSB_FRAME_PIPELINE=") + pipeline);
    setenv("QSB_FRAME_PIPELINE", pipeline, 1);
    IDirect3DDevice9* other = nullptr;
    D3DPRESENT_PARAMETERS p = Parameters();
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, Behavior(), &p, &other), D3D_OK);
    unsetenv("QSB_FRAME_PIPELINE");
    std::swap(device, other);
    UseDiffuseOnly();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    auto background = [](UINT frame) -> D3DCOLOR { return 0xFF000000u | (frame * 40) << 16 | 0x20; };
    auto square = [](UINT frame) -> D3DCOLOR { return 0xFF000000u | (200 - frame * 30) << 8 | 0x80; };
    auto drawFrame = [&](UINT frame) {
      ASSERT_EQ(device->BeginScene(), D3D_OK);
      device->Clear(0, nullptr, D3DCLEAR_TARGET, background(frame), 1.f, 0);
      const float x = float(frame * 8);
      DrawRect(x - 0.5f, 15.5f, x + 7.5f, 23.5f, square(frame));
      ASSERT_EQ(device->EndScene(), D3D_OK);
    };
    drawFrame(0);
    for (UINT frame = 0; frame < 6; ++frame) {
      ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      // The next frame is drawn before the presented one is read.
      drawFrame(frame + 1);
      std::vector<uint32_t> shown;
      UINT w = 0, h = 0;
      ASSERT_TRUE(d3d9::ReadPresentedFrame(device, shown, w, h));
      ASSERT_EQ(w, 64u);
      EXPECT_TRUE(ColorNear(shown[20 * 64 + frame * 8 + 3], square(frame), 0)) << "frame " << frame;
      EXPECT_TRUE(ColorNear(shown[20 * 64 + (frame + 1) * 8 + 3], background(frame), 0)) << "frame " << frame;
      auto back = ReadBackBuffer();
      EXPECT_TRUE(ColorNear(At(back, (frame + 1) * 8 + 3, 20), square(frame + 1), 0)) << "frame " << frame + 1;
      EXPECT_TRUE(ColorNear(At(back, frame * 8 + 3, 20), background(frame + 1), 0)) << "frame " << frame + 1;
    }
    std::swap(device, other);
    EXPECT_EQ(other->Release(), 0u);
  }
}

// A device lost and reset while frames are in flight: Present reports the
// loss, and after the reset the frames drawn are presented as drawn.
TEST_F(DrawStateTest, DeviceLossWithFramesInFlight) {
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  for (UINT frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.f, 0);
    DrawRect(-0.5f, -0.5f, 31.5f, 63.5f, frame == 2 ? kYellow : kRed);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  d3d9::ForceCooperativeLevel(device, D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // The last frame presented before the loss stays the one shown.
  std::vector<uint32_t> shown;
  UINT w = 0, h = 0;
  ASSERT_TRUE(d3d9::ReadPresentedFrame(device, shown, w, h));
  EXPECT_TRUE(ColorNear(shown[10 * 64 + 10], kYellow, 0));
  EXPECT_TRUE(ColorNear(shown[10 * 64 + 50], kBlue, 0));
  d3d9::ForceCooperativeLevel(device, D3DERR_DEVICENOTRESET);
  D3DPRESENT_PARAMETERS p = Parameters();
  ASSERT_EQ(device->Reset(&p), D3D_OK);
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  for (UINT frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, frame == 2 ? kGreen : kBlack, 1.f, 0);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  ASSERT_TRUE(d3d9::ReadPresentedFrame(device, shown, w, h));
  EXPECT_TRUE(ColorNear(shown[10 * 64 + 10], kGreen, 0));
  EXPECT_TRUE(ColorNear(shown[40 * 64 + 50], kGreen, 0));
}
