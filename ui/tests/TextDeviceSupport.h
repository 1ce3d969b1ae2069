// One stand-in device for the whole test program (made on first use, closed
// at its end), rendering headless into a 64 x 64 back buffer with every call
// recorded: the glyph cache and image font tests draw on it. A second one of
// the program's own screen size, 800 x 600, is made the same way for the
// tests that draw whole windows.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3d9/tests/RequireGl.h"
#include "render/tests/StandInDevice.h"
#include "ui/FontCache.h"
#include "ui/tests/TextTestSupport.h"

namespace uitest {

struct SharedDevice {
  HWND window = nullptr;
  rtest::RecordingDirect3D* direct3D = nullptr;
  rtest::StandInDevice* device = nullptr;
  d3d9::RecordingDevice* recorder = nullptr;
};

// Registered once by the test program (TextDeviceEnvironment.cpp); closes
// the device at the program's end when a test made it.
class SharedDeviceEnvironment : public ::testing::Environment {
 public:
  static SharedDevice& Get() {
    static SharedDevice shared;
    return shared;
  }
  static SharedDevice& GetScreen() {
    static SharedDevice screen;
    return screen;
  }
  void TearDown() override {
    GetFontCache()->Destroy();
    SetRenderDevice(nullptr);
    for (SharedDevice* s : {&Get(), &GetScreen()}) {
      if (s->device) {
        s->device->Close();
        delete s->device;
      }
      delete s->direct3D;
      if (s->window) ::DestroyWindow(s->window);
      *s = SharedDevice{};
    }
  }
};

// Makes `s` on a window of width x height unless it is made already; null
// (with the reason in `why`) when this machine has no headless OpenGL.
inline SharedDevice* MakeSharedDevice(SharedDevice& s, int width, int height, std::string& why) {
  if (s.device) return &s;
  if (!d3d9::HeadlessGlAvailable()) {
    why = "no headless OpenGL 4.5 here";
    return nullptr;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = rtest::StandInWindowProc;
  wc.lpszClassName = "UiTextDevice";
  ::RegisterClassA(&wc);
  s.window = ::CreateWindowExA(0, "UiTextDevice", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                               nullptr, nullptr);
  d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
  s.direct3D = new rtest::RecordingDirect3D(Direct3DCreate9(D3D_SDK_VERSION));
  s.device = new rtest::StandInDevice(s.direct3D);
  DWORD error = 0;
  if (s.window == nullptr || !s.device->Create(s.window, s.window, nullptr, &error)) {
    // Nothing half-made stays behind for the next test to take as made.
    delete s.device;
    delete s.direct3D;
    if (s.window) ::DestroyWindow(s.window);
    s = SharedDevice{};
    why = "the stand-in device cannot be made";
    return nullptr;
  }
  s.recorder = s.direct3D->last;
  return &s;
}

// The shared 64 x 64 device.
inline SharedDevice* GetSharedDevice(std::string& why) {
  return MakeSharedDevice(SharedDeviceEnvironment::Get(), 64, 64, why);
}

// The shared 800 x 600 device.
inline SharedDevice* GetScreenDevice(std::string& why) {
  return MakeSharedDevice(SharedDeviceEnvironment::GetScreen(), 800, 600, why);
}

// A test on the shared device with the fixture font loaded, the device
// published as the render device and a fresh glyph cache.
class TextDeviceTest : public FixtureFontTest {
 protected:
  void SetUp() override {
    std::string why;
    shared = GetSharedDevice(why);
    if (shared == nullptr) QSB_MISSING(why);
    FixtureFontTest::SetUp();
    SetRenderDevice(shared->device);
    cache = GetFontCache();
    ASSERT_TRUE(cache->Create());
    shared->recorder->ClearCalls();
  }
  void TearDown() override {
    if (shared == nullptr) return;
    cache->Destroy();
    SetRenderDevice(nullptr);
    FixtureFontTest::TearDown();
  }

  // The texel of a page's texture at (x, y), read through a lock.
  DWORD Texel(int page, int x, int y) {
    IDirect3DTexture9* texture = cache->GetTexture(page);
    D3DLOCKED_RECT locked;
    if (texture == nullptr || FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
    const int size = cache->GetPage(page)->GetFormat() == D3DFMT_A8R8G8B8 ? 4 : 2;
    DWORD value = 0;
    std::memcpy(&value, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * size, size_t(size));
    texture->UnlockRect(0);
    return value;
  }

  SharedDevice* shared = nullptr;
  CFontCache* cache = nullptr;
};

}  // namespace uitest
