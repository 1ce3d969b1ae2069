/*
 * Exercises a Direct3D 9 device through the DeviceTest fixture: clears, viewport mapping and
 * viewport depth ranges. Each test or case first resets the device to the full 64 x 64 viewport
 * and clears to a known background, then applies its own state, clears or draws, reads the back
 * buffer and checks pixels with ColorNear. The clear cases also run through a RecordingDevice
 * built over the same device, and must give the same answers and pixels.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3d9/tests/TestDevice.h"

namespace {

using d3d9test::ColorNear;
using d3d9test::DeviceTest;

TEST_F(DeviceTest, ClearFillsTheBackBufferAndPresentShowsIt) {
  // Fills the whole target with red and resets depth to 1 before the partial clear.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(255, 0, 0), 1.f, 0), D3D_OK);
  D3DRECT rect{10, 20, 30, 40};
  ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.f, 0), D3D_OK);
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 0, 0), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 10, 20), 0xFF0000FF));
  // D3DRECT right and bottom are exclusive: {10, 20, 30, 40} covers x 10..29 and y 20..39, so
  // pixels at x 30 or y 40 stay red.
  EXPECT_TRUE(ColorNear(At(pixels, 29, 39), 0xFF0000FF));
  EXPECT_TRUE(ColorNear(At(pixels, 30, 39), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 29, 40), 0xFFFF0000));

  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> frame;
  UINT w = 0, h = 0;
  // Gives back the presented frame as row-major pixels along with its size; the size must equal
  // the 64 x 64 back buffer for the indexing below.
  ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
  ASSERT_EQ(w, 64u);
  ASSERT_EQ(h, 64u);
  EXPECT_TRUE(ColorNear(frame[0], 0xFFFF0000));
  // The index is y * 64 + x: 20 * 64 + 10 = 1290 is pixel (10, 20), which only holds blue if the
  // first row is the top row.
  EXPECT_TRUE(ColorNear(frame[20 * 64 + 10], 0xFF0000FF));  // top-left origin kept
}

// Clear with rectangle lists, viewports and the scissor rectangle: which
// pixels of the 64 x 64 back buffer it fills and what it answers.
struct ClearCase {
  const char* name;
  D3DVIEWPORT9 viewport;
  bool scissor;
  RECT scissorRect;
  // Passed to Clear as it stands, apart from rects, so a count can disagree with the list.
  DWORD count;
  // An empty list makes the test pass nullptr rather than data() of an empty vector.
  std::vector<D3DRECT> rects;  // none: a null pointer
  HRESULT result;
  // Right and bottom are exclusive; an empty list means every pixel keeps the red background.
  std::vector<RECT> cleared;  // the pixels that take the clear colour
};

// The whole 64 x 64 target with the full depth range 0..1.
const D3DVIEWPORT9 kFull{0, 0, 64, 64, 0.f, 1.f};

// Expected areas are the rectangles intersected with the viewport and, when enabled, the scissor
// rectangle. For "rectangle in a smaller viewport", the viewport spans x 16..48 and y 8..24, and
// with {0, 0, 20, 20} this leaves {16, 8, 20, 20}.
const ClearCase kClearCases[] = {
    {"whole viewport", kFull, false, {}, 0, {}, D3D_OK, {{0, 0, 64, 64}}},
    // A count of 0 with rectangles clears nothing; a count without
    // rectangles clears the whole viewport.
    {"count 0 with rectangles", kFull, false, {}, 0, {{10, 10, 20, 20}}, D3D_OK, {}},
    {"count 1 without rectangles", kFull, false, {}, 1, {}, D3D_OK, {{0, 0, 64, 64}}},
    {"two rectangles",
     kFull,
     false,
     {},
     2,
     {{10, 20, 30, 40}, {60, 0, 64, 4}},
     D3D_OK,
     {{10, 20, 30, 40}, {60, 0, 64, 4}}},
    {"rectangle across the corner", kFull, false, {}, 1, {{-10, -10, 8, 8}}, D3D_OK, {{0, 0, 8, 8}}},
    {"rectangle outside the target", kFull, false, {}, 1, {{70, 70, 80, 80}}, D3D_OK, {}},
    {"inverted rectangle", kFull, false, {}, 1, {{30, 30, 10, 10}}, D3D_OK, {}},
    {"smaller viewport", {16, 8, 32, 16, 0.f, 1.f}, false, {}, 0, {}, D3D_OK, {{16, 8, 48, 24}}},
    {"rectangle in a smaller viewport",
     {16, 8, 32, 16, 0.f, 1.f},
     false,
     {},
     1,
     {{0, 0, 20, 20}},
     D3D_OK,
     {{16, 8, 20, 20}}},
    {"viewport past the target", {32, 40, 64, 64, 0.f, 1.f}, false, {}, 0, {}, D3D_OK, {{32, 40, 64, 64}}},
    // The scissor test cuts clears as it cuts draws.
    {"scissor", kFull, true, {8, 8, 24, 24}, 0, {}, D3D_OK, {{8, 8, 24, 24}}},
    {"scissor and rectangle", kFull, true, {8, 8, 24, 24}, 1, {{16, 16, 40, 40}}, D3D_OK, {{16, 16, 24, 24}}},
    {"scissor rectangle kept but test off", kFull, false, {8, 8, 24, 24}, 0, {}, D3D_OK, {{0, 0, 64, 64}}},
};

TEST_F(DeviceTest, ClearsCoverTheirRectanglesWithinTheViewportAndScissor) {
  // Every answer is the same through the recording device.
  std::unique_ptr<d3d9::RecordingDevice, void (*)(d3d9::RecordingDevice*)> recorder(
      new d3d9::RecordingDevice(device), [](d3d9::RecordingDevice* r) { r->Release(); });
  for (const ClearCase& c : kClearCases) {
    // The same case runs twice; ReadBackBuffer reads the fixture's back buffer both times, so the
    // recorder's clears must reach that target.
    for (IDirect3DDevice9* d : {device, static_cast<IDirect3DDevice9*>(recorder.get())}) {
      SCOPED_TRACE(std::string(c.name) + (d == device ? "" : ", through the recording device"));
      // The viewport limits clears, so it goes back to full before the red reset clear; otherwise
      // part of the previous case's blue would remain.
      ASSERT_EQ(d->SetViewport(&kFull), D3D_OK);
      ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
      ASSERT_EQ(d->SetViewport(&c.viewport), D3D_OK);
      // Set even when the test is off, so "scissor rectangle kept but test off" can show a stored
      // rectangle is ignored until enabled.
      ASSERT_EQ(d->SetScissorRect(&c.scissorRect), D3D_OK);
      d->SetRenderState(D3DRS_SCISSORTESTENABLE, c.scissor);
      EXPECT_EQ(d->Clear(c.count, c.rects.empty() ? nullptr : c.rects.data(), D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0),
                c.result);
      // Turned off again so the next reset clear and the next case start unclipped.
      d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
      ASSERT_EQ(d->SetViewport(&kFull), D3D_OK);
      auto pixels = ReadBackBuffer();
      int wrong = 0;
      for (LONG y = 0; y < 64; ++y)
        for (LONG x = 0; x < 64; ++x) {
          bool in = false;
          // A pixel is expected blue if any listed rectangle holds it.
          for (const RECT& r : c.cleared) in |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
          // Every mismatch is counted, but only the first three are reported, to keep the output
          // short.
          if (!ColorNear(At(pixels, UINT(x), UINT(y)), in ? 0xFF0000FF : 0xFFFF0000) && wrong++ < 3)
            ADD_FAILURE() << "pixel " << x << ", " << y << " is " << std::hex << At(pixels, UINT(x), UINT(y));
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Viewports map clip space onto the target with Direct3D's pixel centres;
// one reaching past the target is accepted and clipped to it.
TEST_F(DeviceTest, ViewportsCoverTheirPixelsAndMayReachPastTheTarget) {
  struct Vertex {
    float x, y, z;
    D3DCOLOR color;
  };
  struct Case {
    const char* name;
    D3DVIEWPORT9 viewport;
    float x0, y0, x1, y1;  // the quad in clip space
    RECT covered;
  };
  const Case cases[] = {
      {"inside", {10, 6, 20, 12, 0.f, 1.f}, -1, 1, 1, -1, {10, 6, 30, 18}},
      {"quad past the viewport", {10, 6, 20, 12, 0.f, 1.f}, -3, 3, 3, -3, {10, 6, 30, 18}},
      {"left half", {10, 6, 20, 12, 0.f, 1.f}, -1, 1, 0, -1, {10, 6, 20, 18}},
      {"viewport twice the target", {0, 0, 128, 128, 0.f, 1.f}, -1, 1, 0, 0, {0, 0, 64, 64}},
      {"viewport past the right edge", {32, 16, 64, 32, 0.f, 1.f}, -1, 1, 1, -1, {32, 16, 64, 48}},
  };
  // Depth testing and culling are turned off so only the viewport decides which pixels the quad
  // reaches.
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const D3DVIEWPORT9 full{0, 0, 64, 64, 0.f, 1.f};
    ASSERT_EQ(device->SetViewport(&full), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->SetViewport(&c.viewport), D3D_OK);
    D3DVIEWPORT9 back{};
    ASSERT_EQ(device->GetViewport(&back), D3D_OK);
    // Reads back the width as set, even when X + Width reaches past the target, as in the last
    // case, where 32 + 64 = 96.
    EXPECT_EQ(back.Width, c.viewport.Width);
    Vertex quad[4] = {{c.x0, c.y0, 0.5f, 0xFFFFFFFF},
                      {c.x1, c.y0, 0.5f, 0xFFFFFFFF},
                      {c.x0, c.y1, 0.5f, 0xFFFFFFFF},
                      {c.x1, c.y1, 0.5f, 0xFFFFFFFF}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    auto pixels = ReadBackBuffer();
    int wrong = 0;
    const RECT& r = c.covered;
    for (LONG y = 0; y < 64; ++y)
      for (LONG x = 0; x < 64; ++x) {
        bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        if (!ColorNear(At(pixels, UINT(x), UINT(y)), in ? 0xFFFFFFFF : 0xFF000000) && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << ", " << y << " is " << std::hex << At(pixels, UINT(x), UINT(y));
      }
    EXPECT_EQ(wrong, 0);
  }
  // A corner off the target, or an extent no rasteriser addresses, is refused.
  const D3DVIEWPORT9 refused[] = {
      {64, 0, 8, 8, 0.f, 1.f}, {0, 64, 8, 8, 0.f, 1.f}, {0, 0, 0, 8, 0.f, 1.f}, {0, 0, 100000, 8, 0.f, 1.f}};
  // X or Y equal to 64 puts the corner just outside the target; a width of 0 and a width of 100000
  // are refused as well.
  for (const D3DVIEWPORT9& v : refused) EXPECT_EQ(device->SetViewport(&v), D3DERR_INVALIDCALL) << v.X << " " << v.Width;
}

// The viewport's depth range maps clip-space z 0..1 to MinZ..MaxZ. Direct3D
// takes MinZ == MaxZ and MinZ > MaxZ as well, and widens the range to at
// least MinZ + 0.001. Each row draws a quad at clip-space z, then probes
// the depth it wrote with pre-transformed quads just in front of (left
// half) and just behind (right half) the expected depth.
TEST_F(DeviceTest, ViewportDepthRangesAreWidenedToAtLeastOneThousandth) {
  struct Vertex {
    float x, y, z;
    D3DCOLOR color;
  };
  struct Row {
    const char* name;
    float minZ, maxZ, z;
    float depth;  // expected
  };
  // Expected depth is MinZ + z * (max(MaxZ, MinZ + 0.001) - MinZ). For "0 to 0, middle": 0 + 0.5 *
  // 0.001 = 0.0005. For "0.5 to 0, far": 0.5 + 1 * 0.001 = 0.501.
  const Row rows[] = {
      {"0.25 to 0.75", 0.25f, 0.75f, 0.5f, 0.5f},  {"0 to 0, far", 0.f, 0.f, 1.f, 0.001f},
      {"0 to 0, middle", 0.f, 0.f, 0.5f, 0.0005f}, {"0.5 to 0, near", 0.5f, 0.f, 0.f, 0.5f},
      {"0.5 to 0, far", 0.5f, 0.f, 1.f, 0.501f},
  };
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const D3DVIEWPORT9 full{0, 0, 64, 64, 0.f, 1.f};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(device->SetViewport(&full), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    const D3DVIEWPORT9 viewport{0, 0, 64, 64, row.minZ, row.maxZ};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    D3DVIEWPORT9 back{};
    ASSERT_EQ(device->GetViewport(&back), D3D_OK);
    // GetViewport answers with the values as set; the widening only shows in the depth written.
    EXPECT_EQ(back.MinZ, row.minZ);
    EXPECT_EQ(back.MaxZ, row.maxZ);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // ALWAYS makes the quad write its depth whatever the cleared buffer holds.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    const Vertex quad[4] = {
        {-1, 1, row.z, 0xFFFF0000}, {1, 1, row.z, 0xFFFF0000}, {-1, -1, row.z, 0xFFFF0000}, {1, -1, row.z, 0xFFFF0000}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    // With LESS, the green probe 0.0002 in front passes and the blue probe 0.0002 behind fails and
    // leaves red. The margin stays below the 0.0005 of the smallest expected depth, so neither
    // probe goes below 0.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // Restores the full 0..1 range before probing, so the probes are not placed under the widened
    // range being measured.
    ASSERT_EQ(device->SetViewport(&full), D3D_OK);
    DrawRect(0, 0, 32, 64, 0xFF00FF00, row.depth - 0.0002f);
    DrawRect(32, 0, 64, 64, 0xFF0000FF, row.depth + 0.0002f);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    auto pixels = ReadBackBuffer();
    EXPECT_TRUE(ColorNear(At(pixels, 16, 32), 0xFF00FF00)) << std::hex << At(pixels, 16, 32);
    EXPECT_TRUE(ColorNear(At(pixels, 48, 32), 0xFFFF0000)) << std::hex << At(pixels, 48, 32);
  }
  // Puts ZFUNC back to Direct3D's default, LESSEQUAL, for whatever runs afterwards.
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

}  // namespace
