// The Direct3D 9 device of the application's main window: creation from the
// adapters' offer and a device requirement, window-procedure subclassing to
// follow resizing, activation and desktop changes, windowed and full-screen
// switching, device loss and reset, the frame's begin, clear and present,
// gamma and the current camera. Objects that own Direct3D resources register
// in its device-memory list and are told, oldest first, when the device is
// lost, reset or closed.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "render/Camera.h"
#include "render/DXDeviceMemory.h"
#include "render/LinkedListItem.h"
#include "render/PaletteManager.h"
#include "render/RenderState.h"
#include "render/VertexShader.h"
#include "render/ViewFrustum.h"

// (A << 24) | (R << 16) | (G << 8) | B with each channel truncate(value x 255)
// kept modulo 256: no clamping, no rounding.
DWORD PackColorARGB(float r, float g, float b, float a);
void PackColorARGB(float r, float g, float b, float a, DWORD* out);
DWORD PackColorARGBFromVector(const float* colour4);
// The same with each channel clamped to 0..1 first.
DWORD PackColorARGBClamped(float r, float g, float b, float a);

class CDX3DDevice : public CDXRenderState {
 public:
  CDX3DDevice();
  ~CDX3DDevice() override;

  virtual void OnSettingChange(WPARAM wParam, LPARAM lParam);
  virtual void OnSize(UINT type, int width, int height);
  virtual void OnActivate(UINT state, HWND otherWindow, BOOL minimized);
  virtual void OnDeviceFailure();

  BOOL Create(HWND focusWindow, HWND deviceWindow, CDX3DDeviceRequirement* requirement, DWORD* error);
  BOOL Initialize(HWND focusWindow, HWND deviceWindow, CDX3DDeviceRequirement* requirement, DWORD* error) {
    return Create(focusWindow, deviceWindow, requirement, error);
  }
  void Close();
  void AddDeviceMemory(CDXDeviceMemory* object);
  SLinkedItemList& GetDeviceMemoryList() { return m_deviceMemory; }

  // Per frame.
  BOOL BeginFrame();
  BOOL BeginScene();
  void EndScene();
  void Present();

  // Loss and reset; `recreate` re-creates the device (another adapter or
  // device type).
  BOOL Restore(BOOL recreate);
  void NotifyLostDevice();
  BOOL NotifyResetDevice();

  // Display modes.
  BOOL SetWindowMode(const SDisplayMode& record);
  BOOL SetFullScreenMode(const SDisplayMode& record);
  BOOL ToggleFullScreen();
  BOOL OnWindowResized();
  BOOL IsMinimized() const;

  // Camera and view.
  void SetCamera(CCamera* camera);
  CCamera* GetCamera() const { return m_camera; }
  void ApplyCamera();
  void SetViewport(DWORD x, DWORD y, DWORD width, DWORD height);
  float GetAspectRatio() const;
  const CViewFrustum& GetViewFrustum() const { return m_frustum; }

  // Clearing.
  void ClearColor(float r, float g, float b, float a);
  void Clear(DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
  void Clear(DWORD flags, const float* colour4, float z, DWORD stencil);
  DWORD& FrameClearFlags() { return m_clearFlags; }
  D3DCOLOR& FrameClearColor() { return m_clearColor; }

  // Gamma.
  void SetGamma(int step);
  void ApplyGamma();
  void RestoreDefaultGamma();
  int GetGammaStep() const { return m_gammaStep; }

  // Thin resource wrappers: the new object or null.
  IDirect3DVertexBuffer9* CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  IDirect3DIndexBuffer9* CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  IDirect3DTexture9* CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  IDirect3DSurface9* CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                        DWORD quality, BOOL lockable);
  IDirect3DSurface9* CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard);
  IDirect3DVertexDeclaration9* CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements);
  IDirect3DSurface9* GetRenderTarget(DWORD index);
  IDirect3DSurface9* GetDepthStencilSurface();
  BOOL SetRenderTarget(IDirect3DSurface9* surface);
  BOOL SetRenderTargetAndDepth(IDirect3DSurface9* surface, IDirect3DSurface9* depthSurface);
  void SetTextureFactorColor(const float* colour4);
  void SetTextureFactorRGBA(float r, float g, float b, float a);

  CDXPaletteManager& GetPaletteManager() { return m_paletteManager; }
  CDXVertexShader& GetVertexShaderEmulation() { return m_vertexShader; }

  // What the model layer reads: its own mode with mode 1 counted as 0, the
  // emulation flag, software vertex processing ability and the fixed
  // reference flag.
  int GetEffectiveShaderMode() const { return GetShaderMode() == 1 ? 0 : GetShaderMode(); }
  BOOL IsShaderEmulation() const { return GetShaderMode() == 2; }
  BOOL CanSoftwareVertexProcessing() const;
  BOOL IsReferenceDevice() const { return GetActiveMode().deviceType == D3DDEVTYPE_REF; }
  // The device-wide draw override: while set, models keep their own stages
  // (a ship's flat-colour stage is not added). Nothing in this program sets
  // it, so it reads 0.
  BOOL IsDrawOverride() const { return m_drawOverride; }

 private:
  static LRESULT CALLBACK DeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK FocusWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Subclass();
  void Unsubclass();
  void ReleaseDeviceObjectsOfAll();
  BOOL ResetWalk();

  WNDPROC m_focusWindowProc = nullptr;
  WNDPROC m_deviceWindowProc = nullptr;
  CDXPaletteManager m_paletteManager{64};
  SLinkedItemList m_deviceMemory;
  CCamera* m_camera = nullptr;
  CViewFrustum m_frustum;
  DWORD m_clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
  D3DCOLOR m_clearColor = 0;
  CDXVertexShader m_vertexShader;
  int m_gammaStep = 256;
  // Objects still to be told of a reset after one of them failed: the next
  // frame carries the walk on from there.
  bool m_resetPending = false;
  // Set while a window procedure hands a message to the focus window's own
  // procedure itself, so that it is not passed on a second time.
  bool m_settingChangeForwarded = false;
  BOOL m_drawOverride = 0;
};

// The application's device: adds nothing.
class C3DDevice : public CDX3DDevice {};
