// A stand-in device rendering headless into a small window, made on a
// scripted adapter profile, with the resource library as the current
// resource module (the ocean's "SHADER" programs).
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "platform/mfc/WinApp.h"
#include "platform/win32/Kernel.h"
#include "render/DeviceRequirement.h"
#include "render/tests/StandInDevice.h"

namespace otest {

inline LRESULT CALLBACK OceanWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// A requirement that asks for a multisampled back buffer.
class MultisampleRequirement : public CDX3DDeviceRequirement {
 public:
  void AdjustPresentParameters(IDirect3D9* direct3D, const D3DCAPS9& caps, D3DPRESENT_PARAMETERS& p) override {
    CDX3DDeviceRequirement::AdjustPresentParameters(direct3D, caps, p);
    p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
    p.MultiSampleQuality = 0;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  }
};

class OceanDevice {
 public:
  // `edit` adjusts the default profile before the device is made.
  explicit OceanDevice(const std::function<void(d3d9::AdapterProfile&)>& edit = {}, int size = 64,
                       CDX3DDeviceRequirement* requirement = nullptr) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = OceanWindowProc;
    wc.lpszClassName = "OceanDeviceTest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "OceanDeviceTest", "", WS_POPUP | WS_VISIBLE, 0, 0, size, size, nullptr, nullptr,
                             nullptr, nullptr);
    d3d9::AdapterProfile profile = d3d9::MakeAdapterProfile("default");
    if (edit) edit(profile);
    d3d9::SetAdapterProfiles({profile});
    direct3D = new rtest::RecordingDirect3D(Direct3DCreate9(D3D_SDK_VERSION));
    device = new rtest::StandInDevice(direct3D);
    DWORD error = 0;
    created = window != nullptr && device->Create(window, window, requirement, &error);
    recorder = direct3D->last;
    module = ::LoadLibraryA("QSBenchmark.dll");
    previousModule = AfxGetResourceHandle();
    if (module != nullptr) AfxSetResourceHandle(module);
  }
  ~OceanDevice() {
    AfxSetResourceHandle(previousModule);
    if (module != nullptr) ::FreeLibrary(module);
    device->Close();
    delete device;
    delete direct3D;
    d3d9::SetAdapterProfiles({});
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassA("OceanDeviceTest", nullptr);
  }
  OceanDevice(const OceanDevice&) = delete;
  OceanDevice& operator=(const OceanDevice&) = delete;

  bool Ready() const { return created && module != nullptr && recorder != nullptr; }

  HWND window = nullptr;
  rtest::RecordingDirect3D* direct3D = nullptr;
  rtest::StandInDevice* device = nullptr;
  d3d9::RecordingDevice* recorder = nullptr;
  HMODULE module = nullptr;
  HINSTANCE previousModule = nullptr;
  bool created = false;
};

#define OCEAN_NEEDS_GL() \
  if (!d3d9::HeadlessGlAvailable()) GTEST_SKIP() << "no headless OpenGL 4.5 here"

}  // namespace otest
