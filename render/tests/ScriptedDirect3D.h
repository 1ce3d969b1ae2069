// A Direct3D object whose adapters a test scripts, for the device wrapper's
// tests that need no pictures: its devices are stand-alone recorders of the
// Direct3D 9 stand-in (platform/d3d9/RecordingDevice.h), made with the
// scripted caps and the presentation parameters, and it keeps one reference
// to each so that tests can look at a device after the code under test let
// it go. Objects count references as COM objects do but are owned by the
// test, so counts can be checked after the code under test released them.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/RecordingDevice.h"
#include "render/DX3DDevice.h"

namespace rtest {

template <typename T>
std::string N(T value) {
  if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<long long>(value));
  } else if constexpr (std::is_signed_v<T>) {
    return std::to_string(static_cast<long long>(value));
  } else {
    return std::to_string(static_cast<unsigned long long>(value));
  }
}
class CallLog {
 public:
  template <typename... Args>
  void Log(const char* name, Args... args) {
    std::string line = name;
    line += "(";
    bool first = true;
    ((line += (first ? "" : ","), line += args, first = false), ...);
    line += ")";
    calls.push_back(line);
  }
  // Calls whose text starts with one of `prefixes`.
  std::vector<std::string> Filter(std::initializer_list<std::string> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
      for (const std::string& prefix : prefixes) {
        if (call.rfind(prefix, 0) == 0) {
          out.push_back(call);
          break;
        }
      }
    }
    return out;
  }
  size_t Count(const std::string& call) const {
    size_t n = 0;
    for (const std::string& c : calls) n += c == call;
    return n;
  }
  std::vector<std::string> calls;
};

// Reference counting shared by the fakes.
template <typename Interface>
class Counted : public Interface {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    if (refs == 0) {
      overReleased = true;
      return 0;
    }
    return --refs;
  }
  ULONG refs = 1;
  bool overReleased = false;
};

class FakeTexture : public Counted<IDirect3DBaseTexture9> {
 public:
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetLOD(DWORD) override { return 0; }
  DWORD GetLOD() override { return 0; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3D_OK; }
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
  void GenerateMipSubLevels() override {}
};

// Caps of a capable device: hardware transform and lighting, vertex shader
// 1.1 with 96 constants, four blend matrices, eight stages.
inline D3DCAPS9 CapableCaps() {
  D3DCAPS9 caps{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE;
  caps.RasterCaps = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_DEPTHBIAS;
  caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_INDEPENDENTUV;
  caps.Caps2 = D3DCAPS2_FULLSCREENGAMMA;
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 8;
  caps.MaxVertexBlendMatrices = 4;
  caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
  caps.MaxVertexShaderConst = 96;
  caps.MaxActiveLights = 8;
  return caps;
}

// One scripted adapter.
struct ScriptedAdapter {
  D3DADAPTER_IDENTIFIER9 identifier{};
  D3DDISPLAYMODE desktop{800, 600, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;                     // every format together
  std::map<D3DDEVTYPE, D3DCAPS9> deviceTypes;            // the device types offered
  std::set<D3DFORMAT> windowedFormats{D3DFMT_X8R8G8B8};  // CheckDeviceType(windowed) succeeds
  std::set<D3DFORMAT> fullScreenFormats{D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8};
  std::set<D3DFORMAT> depthFormats{D3DFMT_D24S8, D3DFMT_D16};
  std::set<D3DMULTISAMPLE_TYPE> multiSampleTypes{D3DMULTISAMPLE_NONE};
};

class ScriptedDirect3D : public Counted<IDirect3D9>, public CallLog {
 public:
  std::vector<ScriptedAdapter> adapters;
  HRESULT createResult = D3D_OK;
  std::vector<d3d9::RecordingDevice*> devices;  // one reference held to each

  ~ScriptedDirect3D() {
    for (d3d9::RecordingDevice* device : devices) device->Release();
  }
  d3d9::RecordingDevice* LastDevice() { return devices.empty() ? nullptr : devices.back(); }

  UINT GetAdapterCount() override { return static_cast<UINT>(adapters.size()); }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    *identifier = adapters[adapter].identifier;
    return D3D_OK;
  }
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (adapter >= adapters.size()) return 0;
    UINT count = 0;
    for (const D3DDISPLAYMODE& mode : adapters[adapter].modes) count += mode.Format == format;
    return count;
  }
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* out) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    for (const D3DDISPLAYMODE& mode : adapters[adapter].modes) {
      if (mode.Format != format) continue;
      if (index-- == 0) {
        *out = mode;
        return D3D_OK;
      }
    }
    return D3DERR_INVALIDCALL;
  }
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    *mode = adapters[adapter].desktop;
    return D3D_OK;
  }
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBuffer,
                          BOOL windowed) override {
    if (adapter >= adapters.size() || !adapters[adapter].deviceTypes.count(type) || adapterFormat != backBuffer)
      return D3DERR_NOTAVAILABLE;
    const auto& formats = windowed ? adapters[adapter].windowedFormats : adapters[adapter].fullScreenFormats;
    return formats.count(adapterFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                            D3DFORMAT check) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
      return adapters[adapter].depthFormats.count(check) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE type, DWORD* levels) override {
    Log("CheckDeviceMultiSampleType", N(format), N(windowed), N(type));
    if (adapter >= adapters.size() || !adapters[adapter].multiSampleTypes.count(type)) return D3DERR_NOTAVAILABLE;
    if (levels != nullptr) *levels = 1;
    return D3D_OK;
  }
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depth) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    return adapters[adapter].depthFormats.count(depth) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (adapter >= adapters.size() || !adapters[adapter].deviceTypes.count(type)) return D3DERR_NOTAVAILABLE;
    *caps = adapters[adapter].deviceTypes.at(type);
    caps->AdapterOrdinal = adapter;
    caps->DeviceType = type;
    return D3D_OK;
  }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device) override {
    Log("CreateDevice", N(adapter), N(type), N(behavior));
    *device = nullptr;
    if (FAILED(createResult)) return createResult;
    D3DCAPS9 caps{};
    GetDeviceCaps(adapter, type, &caps);
    devices.push_back(new d3d9::RecordingDevice(caps, parameters != nullptr ? *parameters : D3DPRESENT_PARAMETERS{}));
    devices.back()->AddRef();
    *device = devices.back();
    return D3D_OK;
  }
};

// A capable adapter with a HAL device and a few modes.
inline ScriptedAdapter CapableAdapter() {
  ScriptedAdapter adapter;
  adapter.identifier.VendorId = 0x10DE;
  adapter.deviceTypes[D3DDEVTYPE_HAL] = CapableCaps();
  adapter.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8},
                   {800, 600, 75, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8},
                   {1024, 768, 60, D3DFMT_R5G6B5},  {1280, 1024, 60, D3DFMT_X8R8G8B8}};
  return adapter;
}

// The device wrapper over a scripted Direct3D object: its devices are the
// object's recorders.
class ScriptedDevice : public C3DDevice {
 public:
  explicit ScriptedDevice(ScriptedDirect3D* direct3D) : m_scripted(direct3D) {}

 protected:
  IDirect3D9* CreateDirect3D() override {
    if (m_scripted == nullptr) return nullptr;
    m_scripted->AddRef();
    return m_scripted;
  }

  ScriptedDirect3D* m_scripted;
};

}  // namespace rtest
