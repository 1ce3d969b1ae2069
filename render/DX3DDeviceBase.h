// The core of the device wrapper: the Direct3D object and device, the
// windowed and full-screen records chosen from the adapters, the present
// parameters and the windows the device draws into.
#pragma once

#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/win32/Win32.h"
#include "render/DisplayMode.h"

class CDX3DDeviceRequirement;

// Creation errors besides the failing HRESULT of CreateDevice.
constexpr DWORD kErrorNoDirect3D = 0x82000001;
constexpr DWORD kErrorNoMode = 0x82000003;
constexpr DWORD kErrorNoWindowedMode = 0x82000004;

// Empty base kept beside the device core for the cache's type names.
class CDXRenderStateTypedefs {};

class CDX3DDeviceBase : public CDXRenderStateTypedefs {
 public:
  CDX3DDeviceBase();
  virtual ~CDX3DDeviceBase();
  CDX3DDeviceBase(const CDX3DDeviceBase&) = delete;
  CDX3DDeviceBase& operator=(const CDX3DDeviceBase&) = delete;

  // Creation; `error` receives kErrorNoDirect3D, kErrorNoMode,
  // kErrorNoWindowedMode or the HRESULT of IDirect3D9::CreateDevice.
  BOOL Create(HWND focusWindow, HWND deviceWindow, CDX3DDeviceRequirement* requirement, DWORD* error);
  BOOL CreateDevice(DWORD* error);
  void ApplyMode();
  BOOL ResetDevice();

  // Adapter and display-mode enumeration.
  int EnumerateModes(std::vector<SDisplayMode>& list, CDX3DDeviceRequirement* requirement);
  BOOL SelectDepthFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT format, CDX3DDeviceRequirement* requirement,
                         D3DFORMAT* depthFormat);
  BOOL SelectModes(CDX3DDeviceRequirement* requirement, DWORD* error);

  void SetDepthFormatInfo(D3DFORMAT format);

  // Queries against the active adapter and device type.
  BOOL GetAdapterIdentifier(D3DADAPTER_IDENTIFIER9* identifier);
  BOOL CheckTextureFormat(D3DFORMAT format, DWORD usage);
  BOOL CheckRenderTargetFormat(D3DFORMAT format, DWORD usage);
  BOOL CheckDepthStencilFormat(D3DFORMAT format, DWORD usage);
  BOOL CanAutoGenMipmaps(D3DFORMAT format);
  BOOL CheckMultiSampleType(D3DMULTISAMPLE_TYPE type, DWORD* quality);
  BOOL IsShaderQuirkAdapter(DWORD version);

  // The record in use: windowed or full screen.
  SDisplayMode& GetActiveMode() { return m_windowed ? m_windowedMode : m_fullScreenMode; }
  const SDisplayMode& GetActiveMode() const { return m_windowed ? m_windowedMode : m_fullScreenMode; }

  IDirect3DDevice9* GetD3DDevice() const { return m_device; }
  IDirect3D9* GetDirect3D() const { return m_direct3D; }
  const D3DCAPS9& GetCaps() const { return m_caps; }
  const D3DSURFACE_DESC& GetBackBufferDesc() const { return m_backBufferDesc; }
  const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_presentParameters; }
  BOOL IsWindowed() const { return m_windowed; }
  float GetDepthBiasUnit() const { return m_depthBiasUnit; }
  // The unit that every depth-bias step is multiplied by (1 / 2^depth bits
  // after device creation). A caller may hold it at 0 for a while so that
  // the biases the models' draw lists ask for do not apply, and must put it
  // back afterwards.
  void SetDepthBiasUnit(float unit) { m_depthBiasUnit = unit; }
  DWORD GetStencilBits() const { return m_stencil; }
  HWND GetFocusWindow() const { return m_focusWindow; }
  HWND GetDeviceWindow() const { return m_presentParameters.hDeviceWindow; }
  const SDisplayMode& GetWindowedMode() const { return m_windowedMode; }
  const SDisplayMode& GetFullScreenMode() const { return m_fullScreenMode; }

 protected:
  // Makes the Direct3D object; tests give the device scripted adapters here.
  virtual IDirect3D9* CreateDirect3D() { return Direct3DCreate9(D3D_SDK_VERSION); }
  // Releases the device and then the Direct3D object, clearing each pointer.
  void ReleaseDirect3D();
  void SaveWindowState();
  void ReadBackBufferDesc();

  SDisplayMode m_windowedMode;
  SDisplayMode m_fullScreenMode;
  BOOL m_windowed = 1;
  D3DPRESENT_PARAMETERS m_presentParameters{};
  HWND m_focusWindow = nullptr;
  IDirect3D9* m_direct3D = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  D3DCAPS9 m_caps{};
  D3DSURFACE_DESC m_backBufferDesc{};
  LONG m_savedStyle = 0;
  LONG m_savedExStyle = 0;
  RECT m_savedWindowRect{};
  RECT m_clientRect{};
  HMENU m_savedMenu = nullptr;
  float m_depthBiasUnit;
  DWORD m_stencil = 0;
  CDX3DDeviceRequirement* m_requirement = nullptr;
  BOOL m_modeChange = 0;
};
