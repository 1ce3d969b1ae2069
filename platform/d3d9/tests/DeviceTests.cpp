#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/tests/TestDevice.h"

namespace {

using d3d9test::ColorNear;
using d3d9test::DeviceTest;

TEST_F(DeviceTest, ClearFillsTheBackBufferAndPresentShowsIt) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(255, 0, 0), 1.f, 0), D3D_OK);
  D3DRECT rect{10, 20, 30, 40};
  ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.f, 0), D3D_OK);
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(ColorNear(At(pixels, 0, 0), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 10, 20), 0xFF0000FF));
  EXPECT_TRUE(ColorNear(At(pixels, 29, 39), 0xFF0000FF));
  EXPECT_TRUE(ColorNear(At(pixels, 30, 39), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 29, 40), 0xFFFF0000));

  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> frame;
  UINT w = 0, h = 0;
  ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
  ASSERT_EQ(w, 64u);
  ASSERT_EQ(h, 64u);
  EXPECT_TRUE(ColorNear(frame[0], 0xFFFF0000));
  EXPECT_TRUE(ColorNear(frame[20 * 64 + 10], 0xFF0000FF));  // top-left origin kept
}

}  // namespace
