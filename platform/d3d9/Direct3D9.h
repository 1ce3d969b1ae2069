// IDirect3D9: the adapters of the adapter profiles, their modes, caps and
// format checks, and device creation.
#pragma once

#include <atomic>
#include <vector>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/D3D9.h"

namespace d3d9 {

// Reference-counted IDirect3D9 whose every answer comes from the adapter profiles it was built
// with; no method here changes that vector after construction.
class Direct3D9 final : public IDirect3D9 {
 public:
  // Adapter ordinal N is index N of `adapters`, and GetAdapterCount reports its size.
  explicit Direct3D9(std::vector<AdapterProfile> adapters) : m_adapters(std::move(adapters)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++m_refCount; }
  ULONG Release() override;
  UINT GetAdapterCount() override { return UINT(m_adapters.size()); }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
  HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                      D3DFORMAT targetFormat) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* presentationParameters,
                       IDirect3DDevice9** returnedDeviceInterface) override;

 private:
  // Private, so the object cannot live on the stack or be deleted from outside; it is destroyed
  // only when Release brings the count to zero.
  ~Direct3D9() = default;
  // Null when the ordinal is out of range or the profile does not list the device type.
  const AdapterProfile* Adapter(UINT adapter, D3DDEVTYPE type) const;

  // Starts at 1 for the creator's reference; Release deletes the object when it returns to 0.
  std::atomic<ULONG> m_refCount{1};
  std::vector<AdapterProfile> m_adapters;
};

// A format usable as the display format of `profile` (alpha variants of the
// display formats count for back buffers).
bool IsBackBufferFormatFor(D3DFORMAT backBuffer, D3DFORMAT adapterFormat);

}  // namespace d3d9
