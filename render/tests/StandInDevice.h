// A device wrapper on the real stand-in device, rendering headless into a
// small back buffer, with every device call recorded by the stand-in's
// recording device: call-sequence tests and pixel tests on one device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/DX3DDevice.h"
#include "render/RenderDevice.h"

namespace rtest {

// Direct3D of the stand-in whose devices come wrapped in a recorder.
class RecordingDirect3D final : public IDirect3D9 {
 public:
  // Takes over one reference to `inner` and releases it in the destructor. Only the destructor
  // checks for null; every forwarding method dereferences `m_inner` directly.
  explicit RecordingDirect3D(IDirect3D9* inner) : m_inner(inner) {}
  ~RecordingDirect3D() {
    if (m_inner) m_inner->Release();
  }
  // The RecordingDevice built by the most recent successful CreateDevice. It is not owned here,
  // and a failed creation leaves it unchanged.
  d3d9::RecordingDevice* last = nullptr;

  // No interface is ever handed out. `*object` is cleared first so a caller checking it sees null
  // rather than a stale value.
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count is tracked but never frees anything: Release only decrements, and the fixture
  // deletes the object itself in TearDown. The device base can therefore add and drop references
  // without ending its life.
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }  // owned by the test
  UINT GetAdapterCount() override { return m_inner->GetAdapterCount(); }
  HRESULT GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER9* i) override {
    return m_inner->GetAdapterIdentifier(a, f, i);
  }
  UINT GetAdapterModeCount(UINT a, D3DFORMAT f) override { return m_inner->GetAdapterModeCount(a, f); }
  HRESULT EnumAdapterModes(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* d) override {
    return m_inner->EnumAdapterModes(a, f, m, d);
  }
  HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override { return m_inner->GetAdapterDisplayMode(a, m); }
  HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT f, D3DFORMAT b, BOOL w) override {
    return m_inner->CheckDeviceType(a, t, f, b, w);
  }
  HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT f, DWORD u, D3DRESOURCETYPE r, D3DFORMAT c) override {
    return m_inner->CheckDeviceFormat(a, t, f, u, r, c);
  }
  HRESULT CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL w, D3DMULTISAMPLE_TYPE m,
                                     DWORD* q) override {
    return m_inner->CheckDeviceMultiSampleType(a, t, f, w, m, q);
  }
  HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT f, D3DFORMAT r, D3DFORMAT d) override {
    return m_inner->CheckDepthStencilMatch(a, t, f, r, d);
  }
  HRESULT CheckDeviceFormatConversion(UINT a, D3DDEVTYPE t, D3DFORMAT s, D3DFORMAT d) override {
    return m_inner->CheckDeviceFormatConversion(a, t, s, d);
  }
  HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* c) override { return m_inner->GetDeviceCaps(a, t, c); }
  HRESULT CreateDevice(UINT a, D3DDEVTYPE t, HWND w, DWORD b, D3DPRESENT_PARAMETERS* p,
                       IDirect3DDevice9** out) override {
    // The real device is created first. `*out` is cleared before the failure check, so a failed
    // creation hands the caller null and returns the inner HRESULT unchanged.
    IDirect3DDevice9* inner = nullptr;
    HRESULT hr = m_inner->CreateDevice(a, t, w, b, p, &inner);
    *out = nullptr;
    if (FAILED(hr)) return hr;
    // The caller receives the wrapper, not the inner device, so every call the code under test
    // makes passes through the recorder. The local `inner` reference is dropped once wrapped.
    last = new d3d9::RecordingDevice(inner);
    inner->Release();
    *out = last;
    return hr;
  }

 private:
  IDirect3D9* m_inner;
  ULONG m_refs = 1;
};

// C3DDevice whose CreateDirect3D returns a RecordingDirect3D supplied by the fixture, so the
// devices it creates come wrapped in a recorder.
class StandInDevice : public C3DDevice {
 public:
  explicit StandInDevice(RecordingDirect3D* direct3D) : m_recording(direct3D) {}

 protected:
  IDirect3D9* CreateDirect3D() override {
    // Adds a reference for the returned pointer to match a later Release. Since Release never
    // frees the wrapper, this only keeps its count balanced.
    m_recording->AddRef();
    return m_recording;
  }

 private:
  RecordingDirect3D* m_recording;
};

// Window procedure that defers every message to the default one; the window serves only as a
// device target.
inline LRESULT CALLBACK StandInWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// A created device on a 64 x 64 window, published as the render device.
class StandInFixture : public ::testing::Test {
 protected:
  // Side of both the window and the back buffer in pixels. Pixels are indexed as y * kSize + x, so
  // a 64 x 64 buffer gives 4096 entries.
  static constexpr int kSize = 64;

  void SetUp() override {
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    WNDCLASSA wc{};
    wc.lpfnWndProc = StandInWindowProc;
    wc.lpszClassName = "StandInFixture";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "StandInFixture", "", WS_POPUP | WS_VISIBLE, 0, 0, kSize, kSize, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
    recordingDirect3D = new RecordingDirect3D(Direct3DCreate9(D3D_SDK_VERSION));
    device = new StandInDevice(recordingDirect3D);
    DWORD error = 0;
    // On failure the error code from Create is printed in hex.
    ASSERT_TRUE(device->Create(window, window, nullptr, &error)) << std::hex << error;
    // ReadBackBuffer's loops assume a kSize x kSize back buffer, so its width is checked here.
    ASSERT_EQ(device->GetBackBufferDesc().Width, UINT(kSize));
    // Create must have passed through the wrapper's CreateDevice. Otherwise `last` is still null
    // and the next assertion stops the test.
    recorder = recordingDirect3D->last;
    ASSERT_NE(recorder, nullptr);
    SetRenderDevice(device);
    // Calls made while creating and publishing the device are dropped, so each test's log starts
    // empty.
    recorder->ClearCalls();
  }
  void TearDown() override {
    // The render device is unpublished before it is closed and deleted; the wrapper, profiles,
    // window and class follow. The null checks cover a SetUp that stopped early.
    SetRenderDevice(nullptr);
    if (device != nullptr) {
      device->Close();
      delete device;
    }
    delete recordingDirect3D;
    d3d9::SetAdapterProfiles({});
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassA("StandInFixture", nullptr);
  }

  // The recorded calls whose text starts with one of `prefixes`.
  std::vector<std::string> Calls(std::initializer_list<std::string> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& call : recorder->Calls()) {
      for (const std::string& prefix : prefixes) {
        // `rfind(prefix, 0) == 0` only looks for `prefix` at position 0, making it a starts-with
        // test. The break keeps a call that matches several prefixes from being added twice, and
        // calls stay in recorded order.
        if (call.rfind(prefix, 0) == 0) {
          out.push_back(call);
          break;
        }
      }
    }
    return out;
  }

  // Clears the back buffer to `colour`.
  void ClearTo(D3DCOLOR colour) { device->GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0); }

  // The back buffer as 0xAARRGGBB, read through a system-memory surface.
  std::vector<uint32_t> ReadBackBuffer() {
    IDirect3DDevice9* d = device->GetD3DDevice();
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::vector<uint32_t> pixels(size_t(kSize) * kSize);
    // If the back buffer cannot be fetched, a zero-filled kSize * kSize vector is returned after
    // the failed expectation.
    if (back == nullptr) return pixels;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // The back buffer is copied into a system-memory surface of the same size and format through
    // GetRenderTargetData, and only that copy is locked.
    EXPECT_EQ(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(d->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    if (copy != nullptr && copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      // Rows step by the lock's Pitch, which may exceed width * 4, and each pixel is read as 4
      // bytes. For example, with a pitch of 256, pixel (1, 2) starts at byte 2 * 256 + 1 * 4 =
      // 516.
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          pixels[y * kSize + x] =
              *reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 4);
      copy->UnlockRect();
    }
    // The copy and the back buffer are released on every path past the back buffer's fetch,
    // including a failed lock.
    if (copy != nullptr) copy->Release();
    back->Release();
    return pixels;
  }
  // Row-major lookup; x and y must lie in 0..kSize-1, which is not checked.
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * kSize + x]; }

  HWND window = nullptr;
  RecordingDirect3D* recordingDirect3D = nullptr;
  StandInDevice* device = nullptr;
  // TearDown deletes `device` and `recordingDirect3D`; `recorder` is never deleted here.
  d3d9::RecordingDevice* recorder = nullptr;
};

// Channel-wise comparison of two 0xAARRGGBB colours within `tolerance`,
// alpha ignored.
inline ::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance = 3) {
  // Shifts 0, 8 and 16 cover blue, green and red, and the alpha byte is never compared. For
  // example, 0xFF102030 against 0x00132030 with tolerance 3 differs by 3 in red only and passes.
  for (int shift = 0; shift < 24; shift += 8) {
    int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rtest
