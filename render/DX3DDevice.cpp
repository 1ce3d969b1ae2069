/*
 * Builds the main-window device on top of the base device. It packs float colours into D3DCOLOR
 * values and subclasses the focus and device windows, so resizing, activation, setting changes and
 * app deactivation reach the device. It also drives device loss, reset and windowed or full-screen
 * switching. Objects registered through AddDeviceMemory sit in one list that is walked from oldest
 * to newest: each gets OnLostDevice and then OnResetDevice in that order, and Close releases and
 * unlinks each one. A frame runs BeginFrame, which restores a lost or pending device and rebuilds
 * view and default state, then BeginScene, EndScene and Present.
 */
#include "render/DX3DDevice.h"

#include <algorithm>
#include <cmath>

#include "render/DeviceRequirement.h"
#include "render/VSModule.h"

// --- colour packing -------------------------------------------------------------------

namespace {

// Worked values: 0.5 gives 127.5, truncated to 127 (0x7F); 1.5 gives 382, kept as 382 & 0xFF =
// 0x7E; -0.1 gives -25, whose low byte is 0xE7.
DWORD ChannelByte(float value) {
  // Truncate toward zero and keep the low byte; values outside the range
  // that an int holds saturate first so the conversion stays defined.
  float scaled = value * 255.0f;
  // NaN is the only value unequal to itself, so a NaN channel packs as 0 instead of reaching an
  // undefined float-to-int conversion.
  if (!(scaled == scaled)) return 0;
  // 2147483520 is the largest float below 2^31, so the int cast after the clamp stays in range.
  scaled = std::clamp(scaled, -2147483520.0f, 2147483520.0f);
  return static_cast<DWORD>(static_cast<int>(scaled)) & 0xFF;
}

// NaN fails the first comparison and yields 0; for example, -3 gives 0, 0.25 stays 0.25 and 7
// gives 1.
float Saturate(float value) {
  return value > 0 ? (value < 1 ? value : 1) : 0;
}

}  // namespace

// Worked example: (r 1, g 0.5, b 0, a 1) gives 0xFF000000 | 0x00FF0000 | 0x00007F00 | 0x00 =
// 0xFFFF7F00.
DWORD PackColorARGB(float r, float g, float b, float a) {
  return (ChannelByte(a) << 24) | (ChannelByte(r) << 16) | (ChannelByte(g) << 8) | ChannelByte(b);
}

void PackColorARGB(float r, float g, float b, float a, DWORD* out) {
  *out = PackColorARGB(r, g, b, a);
}

// Reads c[0] to c[3] as red, green, blue, alpha, so the caller must pass at least four floats.
DWORD PackColorARGBFromVector(const float* c) {
  return PackColorARGB(c[0], c[1], c[2], c[3]);
}

// Unlike the unclamped form, 1.5 packs as 0xFF here instead of wrapping to 0x7E.
DWORD PackColorARGBClamped(float r, float g, float b, float a) {
  return PackColorARGB(Saturate(r), Saturate(g), Saturate(b), Saturate(a));
}

// --- construction -----------------------------------------------------------------------

CDX3DDevice::CDX3DDevice() = default;

// Putting the saved window procedures back means the windows no longer call into this object once
// it is gone.
CDX3DDevice::~CDX3DDevice() {
  // Objects still registered are told nothing more; they unlink themselves.
  Unsubclass();
}

// A null object is ignored. Unlinking before the push means re-adding an object already in the
// list moves it to the newest end rather than linking it twice.
void CDX3DDevice::AddDeviceMemory(CDXDeviceMemory* object) {
  if (object == nullptr) return;
  object->Unlink();
  m_deviceMemory.PushNewest(object);
}

// Order matters: the base creates Direct3D and the device first, and only then are the windows
// subclassed and the palette manager registered. The module check keeps a second Create from
// adding the seven modules again, while Init runs on every Create.
BOOL CDX3DDevice::Create(HWND focusWindow, HWND deviceWindow, CDX3DDeviceRequirement* requirement, DWORD* error) {
  if (!CDX3DDeviceBase::Create(focusWindow, deviceWindow, requirement, error)) return 0;
  Subclass();
  AddDeviceMemory(&m_paletteManager);
  if (m_vertexShader.GetModuleCount() == 0) {
    m_vertexShader.AddModule(new CDXVSModuleVertex);
    m_vertexShader.AddModule(new CDXVSModuleNormal);
    m_vertexShader.AddModule(new CDXVSModuleOutputVertex);
    m_vertexShader.AddModule(new CDXVSModuleFog);
    m_vertexShader.AddModule(new CDXVSModuleLight);
    m_vertexShader.AddModule(new CDXVSModuleTexture);
    m_vertexShader.AddModule(new CDXVSModuleColor);
  }
  m_vertexShader.Init(this);
  return 1;
}

// The window procedures go back first, so messages sent during teardown do not reach a half-closed
// device. The loop re-reads Oldest each time, so it ends only once every object has unlinked
// itself.
void CDX3DDevice::Close() {
  Unsubclass();
  while (CLinkedListItem* item = m_deviceMemory.Oldest()) {
    auto* object = static_cast<CDXDeviceMemory*>(item);
    object->ReleaseDeviceObjects(this);
    object->Unlink();
  }
  // Releases the reserved stages' textures, the device and Direct3D, each
  // pointer cleared after its release.
  ReleaseAll();
  m_requirement = nullptr;
}

// --- window procedures --------------------------------------------------------------------

void CDX3DDevice::Subclass() {
  // The device pointer goes into GWLP_USERDATA before the procedure is swapped, so the static
  // procedure can find it from the first message. The previous procedure that SetWindowLongPtrA
  // returns is kept both for forwarding and for Unsubclass.
  HWND focus = m_focusWindow;
  HWND device = GetDeviceWindow();
  if (focus != nullptr) {
    SetWindowLongPtrA(focus, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_focusWindowProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(focus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CDX3DDevice::FocusWindowProc)));
  }
  if (device != nullptr) {
    SetWindowLongPtrA(device, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_deviceWindowProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(device, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CDX3DDevice::DeviceWindowProc)));
  }
}

// Each saved procedure is put back only while its window still exists, but the saved pointer is
// cleared either way. A second call therefore does nothing, and the static procedures fall back to
// DefWindowProcA afterwards.
void CDX3DDevice::Unsubclass() {
  HWND device = GetDeviceWindow();
  if (m_deviceWindowProc != nullptr && device != nullptr && IsWindow(device))
    SetWindowLongPtrA(device, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_deviceWindowProc));
  m_deviceWindowProc = nullptr;
  if (m_focusWindowProc != nullptr && m_focusWindow != nullptr && IsWindow(m_focusWindow))
    SetWindowLongPtrA(m_focusWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_focusWindowProc));
  m_focusWindowProc = nullptr;
}

LRESULT CALLBACK CDX3DDevice::DeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // With no device pointer stored, or after Unsubclass, messages go to DefWindowProcA because
  // there is no original procedure left to call.
  auto* self = reinterpret_cast<CDX3DDevice*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr || self->m_deviceWindowProc == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  // WM_SIZE is handled before the original procedure sees it; lParam carries the new client width
  // and height in its low and high words.
  if (message == WM_SIZE) self->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
  return CallWindowProcA(self->m_deviceWindowProc, window, message, wParam, lParam);
}

LRESULT CALLBACK CDX3DDevice::FocusWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CDX3DDevice*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr || self->m_focusWindowProc == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_ACTIVATE:
      // LOWORD(wParam) is the activation state, HIWORD(wParam) the minimized flag, and lParam the
      // other window.
      self->OnActivate(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      break;
    case WM_SETTINGCHANGE:
      // The flag is cleared before the call, so only a forward made during this handler counts.
      self->m_settingChangeForwarded = false;
      self->OnSettingChange(wParam, lParam);
      // The handler already handed the message to the window's own
      // procedure: it must not get it twice.
      if (self->m_settingChangeForwarded) {
        self->m_settingChangeForwarded = false;
        return 0;
      }
      break;
    case WM_ACTIVATEAPP:
      // wParam 0 means the application is being deactivated; in full screen the default ramp goes
      // back on before another application takes the display.
      if (wParam == 0 && !self->m_windowed) self->RestoreDefaultGamma();
      break;
    default:
      break;
  }
  return CallWindowProcA(self->m_focusWindowProc, window, message, wParam, lParam);
}

// The original procedure always gets the message first. After that, only a wParam of 0 with
// Direct3D and a valid windowed record goes on to compare the desktop format. In windowed mode and
// not minimized, a changed desktop format switches to full screen through ToggleFullScreen.
// Otherwise the windowed record is marked invalid, and ToggleFullScreen then refuses to leave full
// screen.
void CDX3DDevice::OnSettingChange(WPARAM wParam, LPARAM lParam) {
  if (m_focusWindowProc != nullptr) {
    CallWindowProcA(m_focusWindowProc, m_focusWindow, WM_SETTINGCHANGE, wParam, lParam);
    m_settingChangeForwarded = true;
  }
  if (wParam != 0 || m_direct3D == nullptr || !m_windowedMode.valid) return;
  D3DDISPLAYMODE desktop{};
  if (FAILED(m_direct3D->GetAdapterDisplayMode(m_windowedMode.adapter, &desktop))) return;
  if (desktop.Format == m_windowedMode.format) return;
  // The desktop changed under the windowed mode.
  if (m_windowed && !IsMinimized()) {
    if (!ToggleFullScreen()) OnDeviceFailure();
  } else {
    m_windowedMode.valid = 0;
  }
}

// Example: with an 800x600 back buffer, dragging the client area to 1024x768 resets the device,
// while a 0x0 client area from minimizing or an unchanged size does nothing. In full screen, the
// ramp is put back on every size message other than minimize.
void CDX3DDevice::OnSize(UINT type, int /*width*/, int /*height*/) {
  if (m_windowed) {
    if (type == SIZE_MINIMIZED) return;
    RECT client{};
    if (GetDeviceWindow() == nullptr || !GetClientRect(GetDeviceWindow(), &client)) return;
    LONG width = client.right - client.left, height = client.bottom - client.top;
    if (width > 0 && height > 0 &&
        (static_cast<UINT>(width) != m_backBufferDesc.Width || static_cast<UINT>(height) != m_backBufferDesc.Height)) {
      if (!OnWindowResized()) OnDeviceFailure();
    }
    return;
  }
  if (type != SIZE_MINIMIZED) ApplyGamma();
}

void CDX3DDevice::OnActivate(UINT state, HWND /*otherWindow*/, BOOL minimized) {
  // A nonzero state means the window was activated. The switch happens only when the record
  // GetActiveMode returns is no longer valid.
  if (state != 0 && !minimized && !GetActiveMode().valid) {
    if (!ToggleFullScreen()) OnDeviceFailure();
  }
}

void CDX3DDevice::OnDeviceFailure() {
  // Posts WM_QUIT with an exit code of all ones, so the focus window thread's message loop ends
  // instead of rendering on a failed device.
  if (m_focusWindow != nullptr) PostMessageA(m_focusWindow, WM_QUIT, static_cast<WPARAM>(0xFFFFFFFFu), 0);
}

BOOL CDX3DDevice::IsMinimized() const {
  HWND window = GetDeviceWindow();
  // A missing window, or a failed placement query, counts as not minimized.
  if (window == nullptr) return 0;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(window, &placement)) return 0;
  return placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_MINIMIZE ||
         placement.showCmd == SW_SHOWMINNOACTIVE;
}

// --- loss and reset -------------------------------------------------------------------------

void CDX3DDevice::NotifyLostDevice() {
  for (CLinkedListItem* item = m_deviceMemory.Oldest(); item != nullptr;) {
    // The next item is taken before the call, so an object that unlinks itself in its handler does
    // not break the walk.
    CLinkedListItem* next = m_deviceMemory.Newer(item);
    static_cast<CDXDeviceMemory*>(item)->OnLostDevice(this);
    item = next;
  }
}

BOOL CDX3DDevice::NotifyResetDevice() {
  for (CLinkedListItem* item = m_deviceMemory.Oldest(); item != nullptr;) {
    CLinkedListItem* next = m_deviceMemory.Newer(item);
    // The walk stops at the first object whose OnResetDevice fails; newer objects are not told,
    // and the result is 0.
    if (!static_cast<CDXDeviceMemory*>(item)->OnResetDevice(this)) return 0;
    item = next;
  }
  return 1;
}

void CDX3DDevice::ReleaseDeviceObjectsOfAll() {
  // Uses the same walk as above. Afterwards the reserved stages' textures are released as well.
  for (CLinkedListItem* item = m_deviceMemory.Oldest(); item != nullptr;) {
    CLinkedListItem* next = m_deviceMemory.Newer(item);
    static_cast<CDXDeviceMemory*>(item)->ReleaseDeviceObjects(this);
    item = next;
  }
  for (STextureStage& stage : m_reservedStages) stage.ReleaseTexture();
  // Shaders and buffers the cache refers to belong to the old device.
  m_block.userShader = nullptr;
  m_block.pixelShader = nullptr;
  if (m_block.shaderMode == 1) m_block.shaderMode = 0;
  m_indexBuffer = nullptr;
}

BOOL CDX3DDevice::ResetWalk() {
  ApplyAll();
  if (!NotifyResetDevice()) {
    // Some objects are still lost: reset again on a later frame.
    m_resetPending = true;
    return 0;
  }
  // On success the pending flag is cleared and the gamma ramp is sent again with ApplyGamma.
  m_resetPending = false;
  ApplyGamma();
  return 1;
}

// Order: lost notices first, then either releasing everything and creating a new device, or a
// plain Reset, then the reset notices. Any failure sets m_resetPending, so BeginFrame retries with
// Restore(0).
BOOL CDX3DDevice::Restore(BOOL recreate) {
  if (m_device == nullptr) return 0;
  NotifyLostDevice();
  if (recreate) {
    // A new device for another adapter or device type: nothing made on the
    // old one may be used again, so every object gives up all of its device
    // objects and rebuilds them when told of the reset.
    ReleaseDeviceObjectsOfAll();
    if (!CreateDevice(nullptr)) {
      m_resetPending = true;
      return 0;
    }
  } else if (!ResetDevice()) {
    m_resetPending = true;
    return 0;
  }
  return ResetWalk();
}

// --- frame --------------------------------------------------------------------------------------

BOOL CDX3DDevice::BeginFrame() {
  // Returns 0 to skip the frame when there is no device, the window is minimized, or the device is
  // lost and cannot yet be reset. D3DERR_DEVICENOTRESET, or a reset left pending, makes it restore
  // the device first.
  if (m_device == nullptr || IsMinimized()) return 0;
  HRESULT hr = m_device->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST) return 0;
  if (hr == D3DERR_DEVICENOTRESET || m_resetPending) {
    if (!Restore(0)) return 0;
  }
  // Calls the base SetViewport directly, not this class's override, so the camera is applied
  // explicitly on the next line.
  CDXRenderState::SetViewport(0, 0, m_backBufferDesc.Width, m_backBufferDesc.Height);
  ApplyCamera();
  // Setting the frame clear flags to 0 turns the per-frame clear off; the default flags include
  // stencil, which Clear drops when there is none.
  if (m_clearFlags != 0) Clear(m_clearFlags, m_clearColor, 1.0f, 0);
  ResetMaterialSources();
  SetDefaultTextureStage();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  SetWorldMatrix(&identity, 0);
  ApplyCamera();
  return 1;
}

BOOL CDX3DDevice::BeginScene() {
  return m_device != nullptr && SUCCEEDED(m_device->BeginScene());
}

void CDX3DDevice::EndScene() {
  if (m_device != nullptr) m_device->EndScene();
}

void CDX3DDevice::Present() {
  // The result is ignored: a lost device shows up at the next BeginFrame through
  // TestCooperativeLevel.
  if (m_device != nullptr) m_device->Present(nullptr, nullptr, nullptr, nullptr);
}

// --- display modes ---------------------------------------------------------------------------------

BOOL CDX3DDevice::SetWindowMode(const SDisplayMode& record) {
  // Records that cannot run windowed are rejected. In full screen the record is only stored for a
  // later toggle. Otherwise the device is recreated only when the adapter or device type changes;
  // for example, the same adapter with another format leads to a plain Reset.
  if (!record.windowedCapable) return 0;
  bool differs = record.adapter != m_windowedMode.adapter || record.deviceType != m_windowedMode.deviceType;
  m_windowedMode = record;
  if (!m_windowed) return 1;
  ApplyMode();
  return Restore(differs);
}

BOOL CDX3DDevice::SetFullScreenMode(const SDisplayMode& record) {
  // This mirrors SetWindowMode for the full-screen record.
  if (!record.fullScreenCapable) return 0;
  bool differs = record.adapter != m_fullScreenMode.adapter || record.deviceType != m_fullScreenMode.deviceType;
  m_fullScreenMode = record;
  if (m_windowed) return 1;
  ApplyMode();
  return Restore(differs);
}

BOOL CDX3DDevice::ToggleFullScreen() {
  // Leaving full screen needs a valid windowed record to return to.
  if (!m_windowed && !m_windowedMode.valid) return 0;
  // While m_modeChange is set, WM_SIZE messages caused by the style changes and SetWindowPos make
  // OnWindowResized only record rectangles, not reset the device.
  m_modeChange = 1;
  if (m_focusWindow != nullptr) {
    if (m_windowed) {
      SaveWindowState();
      SetMenu(m_focusWindow, nullptr);
      SetWindowLongA(m_focusWindow, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
      SetWindowLongA(m_focusWindow, GWL_EXSTYLE, 0);
    } else {
      SetWindowLongA(m_focusWindow, GWL_STYLE, m_savedStyle);
      SetWindowLongA(m_focusWindow, GWL_EXSTYLE, m_savedExStyle);
      const RECT& r = m_savedWindowRect;
      SetWindowPos(m_focusWindow, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
      SetMenu(m_focusWindow, m_savedMenu);
    }
  }
  // Here m_windowed is still the old value, so this runs only when leaving full screen, before the
  // device gives up the display.
  if (!m_windowed && m_device != nullptr) RestoreDefaultGamma();
  m_windowed = !m_windowed;
  // Runs while m_modeChange is still 1, so it only refreshes the saved window and client
  // rectangles that ApplyMode then uses for the back buffer size.
  if (m_windowed) OnWindowResized();
  m_modeChange = 0;
  ApplyMode();
  // The device is recreated only when the windowed and full-screen records name a different
  // adapter or device type; otherwise Reset is enough.
  bool differs =
      m_windowedMode.adapter != m_fullScreenMode.adapter || m_windowedMode.deviceType != m_fullScreenMode.deviceType;
  return Restore(differs);
}

BOOL CDX3DDevice::OnWindowResized() {
  // In full screen the back buffer size comes from the mode record, so there is nothing to do.
  if (!m_windowed) return 1;
  if (m_focusWindow != nullptr) GetWindowRect(m_focusWindow, &m_savedWindowRect);
  if (GetDeviceWindow() != nullptr) GetClientRect(GetDeviceWindow(), &m_clientRect);
  // During a mode switch the rectangles are all that is wanted; the switch resets the device
  // itself.
  if (m_modeChange) return 1;
  ApplyMode();
  if (m_device == nullptr) return 0;
  NotifyLostDevice();
  if (!ResetDevice()) {
    m_resetPending = true;
    return 0;
  }
  return ResetWalk();
}

// --- camera and view -----------------------------------------------------------------------------

void CDX3DDevice::SetCamera(CCamera* camera) {
  // A null camera leaves the last view and projection matrices in place, because ApplyCamera then
  // returns early.
  m_camera = camera;
  ApplyCamera();
}

void CDX3DDevice::ApplyCamera() {
  if (m_camera == nullptr) return;
  SetCameraView(&m_camera->GetViewMatrix());
  D3DXMATRIX projection;
  BuildProjectionLH(&projection, m_camera);
  SetProjectionMatrix(&projection);
  SetEyePosition(&m_camera->GetEye().x);
  // The frustum uses the aspect ratio of the current viewport, so the viewport must be set before
  // this call; SetViewport below keeps that order.
  m_frustum.Update(*m_camera, GetAspectRatio());
}

void CDX3DDevice::SetViewport(DWORD x, DWORD y, DWORD width, DWORD height) {
  CDXRenderState::SetViewport(x, y, width, height);
  ApplyCamera();
}

float CDX3DDevice::GetAspectRatio() const {
  // A zero height gives 1.0 instead of a division by zero. For example, an 800x600 viewport gives
  // 1.333.
  return m_viewport.Height != 0 ? static_cast<float>(m_viewport.Width) / static_cast<float>(m_viewport.Height) : 1.0f;
}

// --- clearing ---------------------------------------------------------------------------------------

void CDX3DDevice::ClearColor(float r, float g, float b, float a) {
  Clear(D3DCLEAR_TARGET, PackColorARGBClamped(r, g, b, a), 1.0f, 0);
}

void CDX3DDevice::Clear(DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  if (m_device == nullptr) return;
  // m_stencil comes from the depth format's stencil bits. With no stencil buffer a stencil clear
  // would make the whole Clear call fail, so the bit is dropped.
  if (m_stencil == 0) flags &= ~static_cast<DWORD>(D3DCLEAR_STENCIL);
  m_device->Clear(0, nullptr, flags, colour, z, stencil);
}

void CDX3DDevice::Clear(DWORD flags, const float* colour4, float z, DWORD stencil) {
  // colour4 must hold four floats in the order r, g, b, a; each is clamped before packing.
  Clear(flags, PackColorARGBClamped(colour4[0], colour4[1], colour4[2], colour4[3]), z, stencil);
}

// --- gamma ----------------------------------------------------------------------------------------------

void CDX3DDevice::SetGamma(int step) {
  // Does nothing without full-screen gamma support. Entry k is k times step, clamped to 0..65535.
  // Step 256 gives 0, 256, ... 65280; step 300 reaches the cap at k 219, where 65700 is clamped to
  // 65535.
  if (m_device == nullptr || !(m_caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)) return;
  D3DGAMMARAMP ramp;
  for (int pass = 0; pass < 2; ++pass) {
    // The first ramp differs from the second in every entry, so the second
    // is never skipped as unchanged.
    for (int k = 0; k < 256; ++k) {
      long value = (pass == 0 ? 1L : 0L) + static_cast<long>(k) * step;
      WORD entry = static_cast<WORD>(std::clamp(value, 0L, 0xFFFFL));
      ramp.red[k] = ramp.green[k] = ramp.blue[k] = entry;
    }
    m_device->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
  }
}

void CDX3DDevice::ApplyGamma() {
  // Windowed devices never get a ramp; m_gammaStep starts at 256.
  if (m_device != nullptr && !m_windowed && (m_caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)) SetGamma(m_gammaStep);
}

void CDX3DDevice::RestoreDefaultGamma() {
  // Step 256 is the ramp used as the default.
  if (m_device != nullptr && !m_windowed && (m_caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)) SetGamma(256);
}

// --- thin wrappers ------------------------------------------------------------------------------------------

IDirect3DVertexBuffer9* CDX3DDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool) {
  // Each Create wrapper hands the caller the reference the device returned; a missing device or
  // any failure gives null.
  IDirect3DVertexBuffer9* buffer = nullptr;
  if (m_device == nullptr || FAILED(m_device->CreateVertexBuffer(length, usage, fvf, pool, &buffer, nullptr)))
    return nullptr;
  return buffer;
}

IDirect3DIndexBuffer9* CDX3DDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  IDirect3DIndexBuffer9* buffer = nullptr;
  if (m_device == nullptr || FAILED(m_device->CreateIndexBuffer(length, usage, format, pool, &buffer, nullptr)))
    return nullptr;
  return buffer;
}

IDirect3DTexture9* CDX3DDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool) {
  IDirect3DTexture9* texture = nullptr;
  if (m_device == nullptr ||
      FAILED(m_device->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr)))
    return nullptr;
  return texture;
}

IDirect3DSurface9* CDX3DDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                   D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable) {
  if (m_device == nullptr || m_direct3D == nullptr) return nullptr;
  const SDisplayMode& mode = GetActiveMode();
  DWORD levels = 0;
  // The sample type is checked for the active adapter and device type with the current windowed
  // flag. The quality is then kept below the levels reported; for example, 4 levels and a
  // requested quality of 7 give 3, and 0 levels give 0.
  if (FAILED(m_direct3D->CheckDeviceMultiSampleType(mode.adapter, mode.deviceType, format, m_windowed, multiSample,
                                                    &levels)))
    return nullptr;
  if (levels > 0 && quality > levels - 1) quality = levels - 1;
  if (levels == 0) quality = 0;
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(m_device->CreateRenderTarget(width, height, format, multiSample, quality, lockable, &surface, nullptr)))
    return nullptr;
  return surface;
}

IDirect3DSurface9* CDX3DDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                          D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                                          BOOL discard) {
  // The adapter must offer the sample type for the format; the quality is
  // kept below the levels it reports.
  const SDisplayMode& mode = GetActiveMode();
  DWORD levels = 0;
  if (m_device == nullptr || m_direct3D == nullptr ||
      FAILED(m_direct3D->CheckDeviceMultiSampleType(mode.adapter, mode.deviceType, format, m_windowed, multiSample,
                                                    &levels)))
    return nullptr;
  if (levels > 0) quality = std::min(levels - 1, quality);
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(
          m_device->CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, &surface, nullptr)))
    return nullptr;
  return surface;
}

IDirect3DVertexDeclaration9* CDX3DDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements) {
  IDirect3DVertexDeclaration9* declaration = nullptr;
  if (m_device == nullptr || elements == nullptr || FAILED(m_device->CreateVertexDeclaration(elements, &declaration)))
    return nullptr;
  return declaration;
}

IDirect3DSurface9* CDX3DDevice::GetRenderTarget(DWORD index) {
  IDirect3DSurface9* surface = nullptr;
  // GetRenderTarget and GetDepthStencilSurface add a reference, which the caller must release.
  if (m_device == nullptr || FAILED(m_device->GetRenderTarget(index, &surface))) return nullptr;
  return surface;
}

IDirect3DSurface9* CDX3DDevice::GetDepthStencilSurface() {
  IDirect3DSurface9* surface = nullptr;
  if (m_device == nullptr || FAILED(m_device->GetDepthStencilSurface(&surface))) return nullptr;
  return surface;
}

BOOL CDX3DDevice::SetRenderTarget(IDirect3DSurface9* surface) {
  return m_device != nullptr && SUCCEEDED(m_device->SetRenderTarget(0, surface));
}

BOOL CDX3DDevice::SetRenderTargetAndDepth(IDirect3DSurface9* surface, IDirect3DSurface9* depthSurface) {
  if (m_device == nullptr) return 0;
  // Both calls run even when the first fails; the result is 1 only when both succeed.
  bool target = SUCCEEDED(m_device->SetRenderTarget(0, surface));
  bool depth = SUCCEEDED(m_device->SetDepthStencilSurface(depthSurface));
  return target && depth;
}

void CDX3DDevice::SetTextureFactorColor(const float* c) {
  SetTextureFactor(PackColorARGBClamped(c[0], c[1], c[2], c[3]));
}

void CDX3DDevice::SetTextureFactorRGBA(float r, float g, float b, float a) {
  SetTextureFactor(PackColorARGBClamped(r, g, b, a));
}

BOOL CDX3DDevice::CanSoftwareVertexProcessing() const {
  // Mixed vertex processing counts as able to process vertices in software.
  return (GetActiveMode().behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) != 0;
}
