// A stand-in device rendering headless into a small window, made on a
// scripted adapter profile, with the resource library as the current
// resource module (the ocean's "SHADER" programs).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/d3dx9/D3DX9.h"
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

// Draws a surface again with a pixel shader that writes one coordinate of
// each surface point (the eye-relative interpolant in TEXCOORD0 plus the
// eye), coded in 16 bits over [low, low + range) into red and green, and
// reads the coordinates back: NaN where nothing was drawn. Use: Begin, draw
// the surface's own way (which sets its shaders and constants), Use (the
// probe's pixel shader over them), the surface's draw calls, Finish.
class CoordinateProbe {
 public:
  static constexpr int kSize = 64;

  explicit CoordinateProbe(IDirect3DDevice9* d3d) : m_d3d(d3d) {}
  ~CoordinateProbe() { Clear(); }
  CoordinateProbe(const CoordinateProbe&) = delete;
  CoordinateProbe& operator=(const CoordinateProbe&) = delete;

  // Makes the shader and the target, draws into it, cleared, and begins the scene.
  bool Begin() {
    Clear();
    const char* source =
        "float4 eye : register(c0);\n"
        "float4 axis : register(c1);\n"
        "float4 coding : register(c2);\n"
        "float4 main(float4 eyeVec : TEXCOORD0) : COLOR {\n"
        "  float3 p = eyeVec.xyz + eye.xyz;\n"
        "  float v = saturate((dot(p, axis.xyz) - coding.x) * coding.y);\n"
        "  float lo = frac(v * 255);\n"
        "  return float4(v - lo / 255, lo, 0, 1);\n"
        "}\n";
    LPD3DXBUFFER code = nullptr;
    if (FAILED(D3DXCompileShader(source, UINT(std::strlen(source)), nullptr, nullptr, "main", "ps_2_0", 0, &code,
                                 nullptr, nullptr)) ||
        code == nullptr) {
      ADD_FAILURE() << "the probe shader does not compile";
      return false;
    }
    m_d3d->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_ps);
    code->Release();
    m_d3d->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_target, nullptr);
    if (m_ps == nullptr || m_target == nullptr) {
      ADD_FAILURE() << "no probe shader or target";
      Clear();
      return false;
    }
    m_target->GetSurfaceLevel(0, &m_level);
    m_d3d->GetRenderTarget(0, &m_kept);
    m_d3d->SetRenderTarget(0, m_level);
    m_d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_d3d->BeginScene();
    return true;
  }

  // Puts the probe's pixel shader in place for coordinate `axis` (0-2) of
  // the points, with `eye` as the shader's eye, coded over [low, low + range).
  void Use(const float (&eye)[3], int axis, float low, float range) {
    m_d3d->SetPixelShader(m_ps);
    const float e[4] = {eye[0], eye[1], eye[2], 0};
    float a[4] = {0, 0, 0, 0};
    a[axis] = 1;
    const float coding[4] = {low, 1.0f / range, 0, 0};
    m_d3d->SetPixelShaderConstantF(0, e, 1);
    m_d3d->SetPixelShaderConstantF(1, a, 1);
    m_d3d->SetPixelShaderConstantF(2, coding, 1);
    m_d3d->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_d3d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m_low = low;
    m_range = range;
  }

  // Ends the scene, gives the device its target and shaders back, and
  // decodes the coordinates, rows top first.
  std::vector<float> Finish() {
    std::vector<float> out;
    if (m_level == nullptr) return out;
    m_d3d->EndScene();
    m_d3d->SetRenderTarget(0, m_kept);
    IDirect3DSurface9* copy = nullptr;
    m_d3d->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (copy != nullptr && SUCCEEDED(m_d3d->GetRenderTargetData(m_level, copy))) {
      D3DLOCKED_RECT locked;
      if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (int y = 0; y < kSize; ++y) {
          const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
          for (int x = 0; x < kSize; ++x) {
            const DWORD v = row[x];
            const float coded = float((v >> 16) & 0xFF) / 255.0f + float((v >> 8) & 0xFF) / 65025.0f;
            out.push_back((v >> 24) == 0xFF ? m_low + coded * m_range : std::nanf(""));
          }
        }
        copy->UnlockRect();
      }
    }
    if (copy) copy->Release();
    m_d3d->SetPixelShader(nullptr);
    m_d3d->SetVertexShader(nullptr);
    Clear();
    return out;
  }

 private:
  void Clear() {
    for (IUnknown* object : {static_cast<IUnknown*>(m_kept), static_cast<IUnknown*>(m_level),
                             static_cast<IUnknown*>(m_target), static_cast<IUnknown*>(m_ps)})
      if (object) object->Release();
    m_kept = nullptr;
    m_level = nullptr;
    m_target = nullptr;
    m_ps = nullptr;
  }

  IDirect3DDevice9* m_d3d;
  IDirect3DPixelShader9* m_ps = nullptr;
  IDirect3DTexture9* m_target = nullptr;
  IDirect3DSurface9* m_level = nullptr;
  IDirect3DSurface9* m_kept = nullptr;
  float m_low = 0, m_range = 1;
};

#define OCEAN_NEEDS_GL() \
  if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here")

}  // namespace otest
