/*
 * Owns the Direct3D 9 object and device and turns the adapters' offer into SDisplayMode records.
 * It selects the first windowed-capable and the first full-screen-capable record, and fills the
 * present parameters from the mode that is active. Create runs in a fixed order: release, create
 * Direct3D, take present defaults from the requirement, save the window state, SelectModes, then
 * CreateDevice. ResetDevice reuses the same present parameters with a fresh client size. A
 * requirement, when given, supplies formats, a minimum size, the sort order, device confirmation
 * and a final adjustment of the present parameters. Without one, built-in format lists are used
 * and every device that passes the checks is confirmed with result 3.
 */
#include "render/DX3DDeviceBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "render/DeviceRequirement.h"

namespace {

// depthBits sets the unit of one depth step (2 to the minus depthBits); stencilBits becomes
// m_stencil, which decides whether clears keep the stencil bit.
struct DepthInfo {
  int depthBits;
  DWORD stencilBits;
};

// Depth and stencil bits of the formats 70 to 80.
const DepthInfo kDepthTable[] = {
    {16, 0},  // 70 D3DFMT_D16_LOCKABLE
    {32, 0},  // 71 D3DFMT_D32
    {32, 0},  // 72
    {15, 1},  // 73 D3DFMT_D15S1
    {15, 0},  // 74
    {24, 8},  // 75 D3DFMT_D24S8
    {24, 0},  // 76
    {24, 0},  // 77 D3DFMT_D24X8
    {24, 0},  // 78
    {24, 4},  // 79 D3DFMT_D24X4S4
    {16, 0},  // 80 D3DFMT_D16
};

// Without a requirement, modes are listed in this format order and are not sorted, so SelectModes
// takes modes of the earliest format that has any.
const D3DFORMAT kDefaultAdapterFormats[] = {D3DFMT_A2R10G10B10, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                            D3DFMT_R5G6B5,      D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};
// Tried in order; the first format that passes both depth checks wins.
const D3DFORMAT kDefaultDepthFormats[] = {D3DFMT_D32,   D3DFMT_D24S8, D3DFMT_D24X4S4,
                                          D3DFMT_D24X8, D3DFMT_D16,   D3DFMT_D15S1};

// Stable merge sort by a "goes before" answer: the left run wins unless the
// right element goes before it.
template <typename T, typename Before>
void MergeSort(std::vector<T>& items, Before before) {
  // Bottom-up passes with run widths 1, 2, 4 and so on; 5 items take three passes. Ties keep the
  // left element, so equal modes stay in enumeration order.
  if (items.size() < 2) return;
  std::vector<T> buffer(items.size());
  for (size_t width = 1; width < items.size(); width *= 2) {
    for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
      size_t mid = std::min(lo + width, items.size()), hi = std::min(lo + 2 * width, items.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = before(items[i], items[j]) ? items[i++] : items[j++];
      while (i < mid) buffer[k++] = items[i++];
      while (j < hi) buffer[k++] = items[j++];
    }
    // Every index is written in each pass, so after the swap the merged pass becomes the input of
    // the next, and after the last pass items holds the result.
    items.swap(buffer);
  }
}

}  // namespace

CDX3DDeviceBase::CDX3DDeviceBase() {
  // The default unit, 2^-24, is that of a 24-bit depth buffer; it stays until a depth format is
  // applied.
  m_depthBiasUnit = std::ldexp(1.0f, -24);
  m_presentParameters.BackBufferCount = 1;
  m_presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
}

CDX3DDeviceBase::~CDX3DDeviceBase() {
  ReleaseDirect3D();
}

// Each pointer is cleared before its Release, and the device goes before Direct3D; calling this
// again does nothing.
void CDX3DDeviceBase::ReleaseDirect3D() {
  if (m_device != nullptr) {
    IDirect3DDevice9* device = m_device;
    m_device = nullptr;
    device->Release();
  }
  if (m_direct3D != nullptr) {
    IDirect3D9* direct3D = m_direct3D;
    m_direct3D = nullptr;
    direct3D->Release();
  }
}

void CDX3DDeviceBase::SetDepthFormatInfo(D3DFORMAT format) {
  // The unsigned subtraction wraps formats below 70 to large values, so one bound check rejects
  // both ends. For example, 75 gives index 5 (2^-24, 8 stencil bits), 80 gives index 10 (2^-16),
  // and anything outside the table gives 1.0 with no stencil.
  DWORD index = static_cast<DWORD>(format) - 70;
  if (index < std::size(kDepthTable)) {
    m_depthBiasUnit = std::ldexp(1.0f, -kDepthTable[index].depthBits);
    m_stencil = kDepthTable[index].stencilBits;
  } else {
    m_depthBiasUnit = 1.0f;
    m_stencil = 0;
  }
}

// ToggleFullScreen restores these values when it leaves full screen. The client rectangle gives
// ApplyMode the windowed back buffer size.
void CDX3DDeviceBase::SaveWindowState() {
  if (m_focusWindow != nullptr) {
    m_savedStyle = GetWindowLongA(m_focusWindow, GWL_STYLE);
    m_savedExStyle = GetWindowLongA(m_focusWindow, GWL_EXSTYLE);
    m_savedMenu = GetMenu(m_focusWindow);
    GetWindowRect(m_focusWindow, &m_savedWindowRect);
  }
  if (m_presentParameters.hDeviceWindow != nullptr) GetClientRect(m_presentParameters.hDeviceWindow, &m_clientRect);
}

BOOL CDX3DDeviceBase::Create(HWND focusWindow, HWND deviceWindow, CDX3DDeviceRequirement* requirement, DWORD* error) {
  // A null error pointer is redirected to a local, so callers need not pass one.
  DWORD ignored = 0;
  if (error == nullptr) error = &ignored;
  // Any earlier Direct3D object and device are dropped first, so Create can run again.
  ReleaseDirect3D();
  m_focusWindow = focusWindow;
  m_presentParameters.hDeviceWindow = deviceWindow;
  m_requirement = requirement;
  m_direct3D = CreateDirect3D();
  if (m_direct3D == nullptr) {
    *error = kErrorNoDirect3D;
    return 0;
  }
  if (requirement != nullptr) {
    m_windowed = requirement->m_windowed;
    m_presentParameters.BackBufferCount = requirement->m_backBufferCount;
    m_presentParameters.SwapEffect = requirement->m_swapEffect;
    m_presentParameters.Flags = requirement->m_presentFlags;
  } else {
    m_windowed = 1;
    m_presentParameters.BackBufferCount = 1;
    m_presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_presentParameters.Flags = 0;
  }
  SaveWindowState();
  // Without a usable mode Direct3D is released again, so a failed Create leaves neither pointer
  // set.
  if (!SelectModes(requirement, error)) {
    ReleaseDirect3D();
    return 0;
  }
  return CreateDevice(error);
}

BOOL CDX3DDeviceBase::CreateDevice(DWORD* error) {
  DWORD ignored = 0;
  if (error == nullptr) error = &ignored;
  if (m_direct3D == nullptr) {
    *error = kErrorNoDirect3D;
    return 0;
  }
  // When only one record is valid, the windowed flag is forced to match it.
  if (m_windowedMode.valid && !m_fullScreenMode.valid) m_windowed = 1;
  if (!m_windowedMode.valid && m_fullScreenMode.valid) m_windowed = 0;
  ApplyMode();
  const SDisplayMode& mode = GetActiveMode();
  if (m_requirement != nullptr) {
    // The windowed flag stays the one of the record ApplyMode used: the
    // requirement's flag changes only after a switch has completed.
    m_presentParameters.BackBufferCount = m_requirement->m_backBufferCount;
    m_presentParameters.SwapEffect = m_requirement->m_swapEffect;
    m_presentParameters.Flags = m_requirement->m_presentFlags;
  }
  // The old device is released before the new one is created.
  if (m_device != nullptr) {
    IDirect3DDevice9* device = m_device;
    m_device = nullptr;
    device->Release();
  }
  if (m_requirement != nullptr) {
    D3DCAPS9 caps{};
    m_direct3D->GetDeviceCaps(mode.adapter, mode.deviceType, &caps);
    m_requirement->AdjustPresentParameters(m_direct3D, caps, m_presentParameters);
  }
  HRESULT hr = m_direct3D->CreateDevice(mode.adapter, mode.deviceType, m_focusWindow, mode.behavior,
                                        &m_presentParameters, &m_device);
  // On failure the HRESULT itself becomes the error code, and the device pointer stays null.
  if (FAILED(hr) || m_device == nullptr) {
    m_device = nullptr;
    *error = static_cast<DWORD>(hr);
    return 0;
  }
  // A windowed device puts the focus window back at its saved rectangle.
  if (m_windowed && m_focusWindow != nullptr) {
    const RECT& r = m_savedWindowRect;
    SetWindowPos(m_focusWindow, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
  }
  m_device->GetDeviceCaps(&m_caps);
  ReadBackBufferDesc();
  return 1;
}

// OnSize compares the window's size with the back buffer width and height stored here.
// GetBackBuffer adds a reference, which is released at once; on failure the previous description
// stays.
void CDX3DDeviceBase::ReadBackBufferDesc() {
  IDirect3DSurface9* backBuffer = nullptr;
  if (SUCCEEDED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer != nullptr) {
    backBuffer->GetDesc(&m_backBufferDesc);
    backBuffer->Release();
  }
}

// In windowed mode the back buffer takes the client size; for example, a client rectangle of
// 0,0,1024,768 gives 1024x768. Full screen takes the record's size, sets the client rectangle to
// it, and moves the focus window to the top left at that size. m_modeChange stays set meanwhile,
// so WM_SIZE from MoveWindow does not trigger a reset.
void CDX3DDeviceBase::ApplyMode() {
  m_modeChange = 1;
  D3DPRESENT_PARAMETERS& pp = m_presentParameters;
  D3DFORMAT depth;
  if (m_windowed) {
    pp.BackBufferWidth = static_cast<UINT>(m_clientRect.right - m_clientRect.left);
    pp.BackBufferHeight = static_cast<UINT>(m_clientRect.bottom - m_clientRect.top);
    pp.Windowed = TRUE;
    pp.BackBufferFormat = m_windowedMode.format;
    depth = m_windowedMode.depthFormat;
  } else {
    pp.BackBufferWidth = m_fullScreenMode.width;
    pp.BackBufferHeight = m_fullScreenMode.height;
    pp.Windowed = FALSE;
    pp.BackBufferFormat = m_fullScreenMode.format;
    depth = m_fullScreenMode.depthFormat;
    m_clientRect = RECT{0, 0, static_cast<LONG>(pp.BackBufferWidth), static_cast<LONG>(pp.BackBufferHeight)};
    if (m_focusWindow != nullptr)
      MoveWindow(m_focusWindow, 0, 0, static_cast<int>(pp.BackBufferWidth), static_cast<int>(pp.BackBufferHeight),
                 TRUE);
  }
  // An unknown depth format turns the automatic depth buffer off and keeps the previous depth unit
  // and stencil bits.
  pp.AutoDepthStencilFormat = depth;
  pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
  if (depth != D3DFMT_UNKNOWN) SetDepthFormatInfo(depth);
  m_modeChange = 0;
}

BOOL CDX3DDeviceBase::ResetDevice() {
  if (m_device == nullptr) return 0;
  // Only windowed mode takes a fresh size here; full screen keeps what ApplyMode set.
  if (m_windowed) {
    m_presentParameters.BackBufferWidth = static_cast<UINT>(m_clientRect.right - m_clientRect.left);
    m_presentParameters.BackBufferHeight = static_cast<UINT>(m_clientRect.bottom - m_clientRect.top);
  }
  if (m_requirement != nullptr && m_direct3D != nullptr) {
    const SDisplayMode& mode = GetActiveMode();
    D3DCAPS9 caps{};
    m_direct3D->GetDeviceCaps(mode.adapter, mode.deviceType, &caps);
    m_requirement->AdjustPresentParameters(m_direct3D, caps, m_presentParameters);
  }
  // On failure the back buffer description is left unchanged.
  if (FAILED(m_device->Reset(&m_presentParameters))) return 0;
  ReadBackBufferDesc();
  return 1;
}

// --- enumeration ---------------------------------------------------------------------------

int CDX3DDeviceBase::EnumerateModes(std::vector<SDisplayMode>& list, CDX3DDeviceRequirement* requirement) {
  // The list is emptied first, so a missing Direct3D object gives an empty list and 0.
  list.clear();
  if (m_direct3D == nullptr) return 0;
  const D3DFORMAT* formats = kDefaultAdapterFormats;
  int formatCount = static_cast<int>(std::size(kDefaultAdapterFormats));
  if (requirement != nullptr) {
    formatCount = requirement->GetAdapterFormats(&formats);
    if (formats == nullptr) formatCount = 0;
  }
  const UINT adapterCount = m_direct3D->GetAdapterCount();
  for (UINT adapter = 0; adapter < adapterCount; ++adapter) {
    D3DADAPTER_IDENTIFIER9 identifier{};
    m_direct3D->GetAdapterIdentifier(adapter, 0, &identifier);
    D3DDISPLAYMODE desktop{};
    if (FAILED(m_direct3D->GetAdapterDisplayMode(adapter, &desktop))) continue;
    // The desktop format always comes first in distinct; the windowed bit is kept only for that
    // entry.
    std::vector<D3DFORMAT> distinct{desktop.Format};
    std::vector<D3DDISPLAYMODE> modes;
    for (int f = 0; f < formatCount; ++f) {
      const UINT modeCount = m_direct3D->GetAdapterModeCount(adapter, formats[f]);
      for (UINT m = 0; m < modeCount; ++m) {
        D3DDISPLAYMODE mode{};
        if (FAILED(m_direct3D->EnumAdapterModes(adapter, formats[f], m, &mode))) continue;
        if (requirement != nullptr && (mode.Width < requirement->m_minWidth || mode.Height < requirement->m_minHeight))
          continue;
        // Modes are kept once per width, height and format; further refresh rates of the same size
        // are dropped.
        bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& k) {
          return k.Width == mode.Width && k.Height == mode.Height && k.Format == mode.Format;
        });
        if (seen) continue;
        modes.push_back(mode);
        if (std::find(distinct.begin(), distinct.end(), mode.Format) == distinct.end()) distinct.push_back(mode.Format);
      }
    }
    if (requirement != nullptr) {
      MergeSort(modes,
                [&](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) { return requirement->CompareModes(a, b); });
    }
    // HAL records come before REF ones for each adapter, and adapters are listed in order.
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
      D3DCAPS9 caps{};
      if (FAILED(m_direct3D->GetDeviceCaps(adapter, type, &caps))) continue;
      // Devices whose caps report D3DPMISCCAPS_NULLREFERENCE are skipped.
      if (caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE) continue;
      struct Choice {
        DWORD result = 0;
        DWORD behavior = 0;
        D3DFORMAT depth = D3DFMT_UNKNOWN;
      };
      // choices[i] belongs to distinct[i]; a result of 0 means the format yields no records.
      std::vector<Choice> choices(distinct.size());
      for (size_t i = 0; i < distinct.size(); ++i) {
        const D3DFORMAT f = distinct[i];
        Choice& c = choices[i];
        // A format the device type cannot use as a full-screen display format keeps result 0.
        if (FAILED(m_direct3D->CheckDeviceType(adapter, type, f, f, FALSE))) continue;
        // Each call overwrites the behaviour and result, so the last behaviour tried is the one
        // recorded.
        auto confirm = [&](DWORD behavior) {
          c.behavior = behavior;
          c.result = requirement != nullptr ? requirement->ConfirmDevice(caps, behavior, f, identifier) : 3;
        };
        // Each fallback runs only while the previous answer is 0. Without hardware transform and
        // lighting, only the last behaviour is tried; without a requirement, the first one tried
        // is kept with result 3.
        if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
          if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE) confirm(0x54);
          if (c.result == 0) confirm(0x44);
          if (c.result == 0) confirm(0x84);
        }
        if (c.result == 0) confirm(0x24);
        // No requirement counts as needing depth. A format without a matching depth format is
        // dropped.
        if (c.result != 0 && (requirement == nullptr || requirement->m_needsDepth)) {
          if (!SelectDepthFormat(adapter, type, f, requirement, &c.depth)) c.result = 0;
        }
        // Bit 0 is the windowed ability. It stays only for the desktop format, and only when that
        // format also passes the windowed check.
        if (i != 0 || FAILED(m_direct3D->CheckDeviceType(adapter, type, desktop.Format, desktop.Format, TRUE)))
          c.result &= ~1u;
      }
      for (const D3DDISPLAYMODE& mode : modes) {
        for (size_t i = 0; i < distinct.size(); ++i) {
          // Each sorted mode becomes one record, taking the choice made for its format.
          if (distinct[i] != mode.Format || choices[i].result == 0) continue;
          SDisplayMode record;
          record.adapter = adapter;
          record.deviceType = type;
          record.caps = caps;
          record.behavior = choices[i].behavior;
          record.windowedCapable = choices[i].result & 1;
          record.fullScreenCapable = choices[i].result & 2;
          record.width = mode.Width;
          record.height = mode.Height;
          record.format = mode.Format;
          record.depthFormat = choices[i].depth;
          record.valid = 1;
          list.push_back(record);
        }
      }
    }
  }
  return static_cast<int>(list.size());
}

BOOL CDX3DDeviceBase::SelectDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                        CDX3DDeviceRequirement* requirement, D3DFORMAT* depthFormat) {
  // Without a requirement, the built-in list is used.
  const D3DFORMAT* candidates = kDefaultDepthFormats;
  int count = static_cast<int>(std::size(kDefaultDepthFormats));
  if (requirement != nullptr) {
    // Clearing the pointer first means a requirement that writes no list counts as asking for no
    // depth buffer.
    candidates = nullptr;
    count = requirement->GetDepthStencilFormats(&candidates);
    if (candidates == nullptr) {
      *depthFormat = D3DFMT_UNKNOWN;  // no depth buffer asked for
      return 1;
    }
  }
  for (int i = 0; i < count; ++i) {
    // A candidate must be usable as a depth-stencil surface and must match the render target
    // format; a count of 0 with a list gives 0.
    if (SUCCEEDED(m_direct3D->CheckDeviceFormat(adapter, type, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                candidates[i])) &&
        SUCCEEDED(m_direct3D->CheckDepthStencilMatch(adapter, type, format, format, candidates[i]))) {
      *depthFormat = candidates[i];
      return 1;
    }
  }
  return 0;
}

BOOL CDX3DDeviceBase::SelectModes(CDX3DDeviceRequirement* requirement, DWORD* error) {
  m_windowedMode.valid = 0;
  m_fullScreenMode.valid = 0;
  std::vector<SDisplayMode> list;
  EnumerateModes(list, requirement);
  // The two records can come from different entries; each is the first capable one in list order.
  for (const SDisplayMode& record : list) {
    if (!m_windowedMode.valid && record.windowedCapable) m_windowedMode = record;
    if (!m_fullScreenMode.valid && record.fullScreenCapable) m_fullScreenMode = record;
    if (m_windowedMode.valid && m_fullScreenMode.valid) break;
  }
  if (!m_windowedMode.valid && !m_fullScreenMode.valid) {
    if (error != nullptr) *error = kErrorNoMode;
    return 0;
  }
  // A missing full-screen record is accepted, but a missing windowed record fails only when the
  // requirement demands windowed.
  if (!m_windowedMode.valid && requirement != nullptr && requirement->m_windowedRequired) {
    if (error != nullptr) *error = kErrorNoWindowedMode;
    return 0;
  }
  return 1;
}

// --- queries ----------------------------------------------------------------------------------

BOOL CDX3DDeviceBase::GetAdapterIdentifier(D3DADAPTER_IDENTIFIER9* identifier) {
  if (m_direct3D == nullptr || identifier == nullptr) return 0;
  return SUCCEEDED(m_direct3D->GetAdapterIdentifier(GetActiveMode().adapter, 0, identifier));
}

BOOL CDX3DDeviceBase::CheckTextureFormat(D3DFORMAT format, DWORD usage) {
  if (format == D3DFMT_UNKNOWN || m_direct3D == nullptr) return 0;
  const SDisplayMode& mode = GetActiveMode();
  // The format is checked as a texture against the active mode's format used as the adapter
  // format.
  return SUCCEEDED(
      m_direct3D->CheckDeviceFormat(mode.adapter, mode.deviceType, mode.format, usage, D3DRTYPE_TEXTURE, format));
}

BOOL CDX3DDeviceBase::CheckRenderTargetFormat(D3DFORMAT format, DWORD usage) {
  if (format == D3DFMT_UNKNOWN || m_direct3D == nullptr) return 0;
  const SDisplayMode& mode = GetActiveMode();
  return SUCCEEDED(m_direct3D->CheckDeviceFormat(mode.adapter, mode.deviceType, mode.format,
                                                 usage | D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format));
}

BOOL CDX3DDeviceBase::CheckDepthStencilFormat(D3DFORMAT format, DWORD usage) {
  if (format == D3DFMT_UNKNOWN || m_direct3D == nullptr) return 0;
  const SDisplayMode& mode = GetActiveMode();
  return SUCCEEDED(m_direct3D->CheckDeviceFormat(mode.adapter, mode.deviceType, mode.format,
                                                 usage | D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format));
}

BOOL CDX3DDeviceBase::CanAutoGenMipmaps(D3DFORMAT format) {
  if (!(m_caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) || m_direct3D == nullptr) return 0;
  const SDisplayMode& mode = GetActiveMode();
  // The result is compared with D3D_OK rather than tested with SUCCEEDED, because D3DOK_NOAUTOGEN
  // is a success code that means mipmaps are not generated.
  return m_direct3D->CheckDeviceFormat(mode.adapter, mode.deviceType, mode.format, D3DUSAGE_AUTOGENMIPMAP,
                                       D3DRTYPE_TEXTURE, format) == D3D_OK;
}

BOOL CDX3DDeviceBase::CheckMultiSampleType(D3DMULTISAMPLE_TYPE type, DWORD* quality) {
  if (m_direct3D == nullptr) return 0;
  const SDisplayMode& mode = GetActiveMode();
  // The sample type must suit both the back buffer format and the depth format; the quality left
  // in *quality is the one the second check writes.
  if (FAILED(m_direct3D->CheckDeviceMultiSampleType(mode.adapter, mode.deviceType, mode.format, m_windowed, type,
                                                    quality)))
    return 0;
  return SUCCEEDED(m_direct3D->CheckDeviceMultiSampleType(mode.adapter, mode.deviceType, mode.depthFormat, m_windowed,
                                                          type, quality));
}

// The version argument is ignored; the result is 1 only when the active adapter's vendor id and
// one of the two device ids match.
BOOL CDX3DDeviceBase::IsShaderQuirkAdapter(DWORD /*version*/) {
  D3DADAPTER_IDENTIFIER9 identifier{};
  if (!GetAdapterIdentifier(&identifier)) return 0;
  return identifier.VendorId == 0x8086 && (identifier.DeviceId == 0x2582 || identifier.DeviceId == 0x2782);
}
