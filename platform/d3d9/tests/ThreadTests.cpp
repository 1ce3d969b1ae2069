/*
 * Checks a device created with D3DCREATE_MULTITHREADED in two ways. In the first test a loader
 * thread fills scratch surfaces and managed textures while the main thread clears, draws and
 * presents frames. After the join, the main thread draws with one of the loader's textures and
 * reads back the result. In the second test a back-buffer readback requested from a second thread
 * is refused, and the same call on the creating thread succeeds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/d3d9/tests/TestDevice.h"

namespace {

using d3d9test::ColorNear;
using d3d9test::DeviceTest;

class MultithreadedDeviceTest : public DeviceTest {
 protected:
  // Creation flags for the device: hardware vertex processing plus D3DCREATE_MULTITHREADED, which
  // both tests below rely on for calls from a second thread.
  DWORD Behavior() override { return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED; }
};

TEST_F(MultithreadedDeviceTest, AnotherThreadFillsScratchSurfacesAndManagedTexturesWhileTheMainThreadDraws) {
  constexpr int kRounds = 40;
  // Atomic because the loader thread increments it while running; the main thread reads it only
  // after join().
  std::atomic<int> failures{0};
  // Written only by the loader thread and read by the main thread after join(), which orders the
  // accesses.
  std::vector<IDirect3DTexture9*> made;
  std::thread loader([&] {
    for (int i = 0; i < kRounds; ++i) {
      IDirect3DSurface9* scratch = nullptr;
      if (device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &scratch, nullptr) != D3D_OK) {
        ++failures;
        continue;
      }
      D3DLOCKED_RECT locked;
      if (scratch->LockRect(&locked, nullptr, 0) == D3D_OK) {
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = uint32_t(i);
        scratch->UnlockRect();
        // The read-only relock must see the round number just written into the first texel, e.g. 7
        // in round 7.
        if (scratch->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK ||
            *static_cast<uint32_t*>(locked.pBits) != uint32_t(i))
          ++failures;
        scratch->UnlockRect();
      } else {
        ++failures;
      }
      scratch->Release();
      // Over rounds 0..39 this is true for rounds 0, 10, 20 and 30, so exactly four textures are
      // made; the size check after the join depends on that.
      if (i % 10 == 0) {
        IDirect3DTexture9* texture = nullptr;
        if (device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK) {
          ++failures;
          // Skipping the push_back on failure leaves made short, so the size check after the join
          // also fails.
          continue;
        }
        if (texture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
              reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF00FF00;
          texture->UnlockRect(0);
        }
        made.push_back(texture);
      }
    }
  });
  UseDiffuseOnly();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  for (int frame = 0; frame < 10; ++frame) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    DrawRect(0, 0, 32, 32, 0xFFFF0000);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  loader.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(made.size(), 4u);

  // The textures made on the other thread draw on this one.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // made[3] comes from round 30, and every texel was written as opaque green.
  device->SetTexture(0, made[3]);
  device->BeginScene();
  DrawRect(32, 32, 64, 64, 0xFFFFFFFF);
  device->EndScene();
  device->SetTexture(0, nullptr);
  auto pixels = ReadBackBuffer();
  // The second scene did not clear, so (10,10) keeps the last frame's red rectangle. At (40,40)
  // SELECTARG1 of the texture ignores the white diffuse, so the pixel shows the texture's green.
  EXPECT_TRUE(ColorNear(At(pixels, 10, 10), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(At(pixels, 40, 40), 0xFF00FF00));
  for (IDirect3DTexture9* t : made) t->Release();
}

TEST_F(MultithreadedDeviceTest, GpuOnlyWorkFromAnotherThreadIsRefused) {
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  HRESULT fromOther = D3D_OK;
  std::thread([&] { fromOther = device->GetRenderTargetData(back, copy); }).join();
  EXPECT_EQ(fromOther, D3DERR_INVALIDCALL);  // GL work stays on the rendering thread
  // The same arguments succeed on the creating thread, so the refusal above comes from the calling
  // thread, not from the surfaces.
  EXPECT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
  copy->Release();
  back->Release();
}

}  // namespace
