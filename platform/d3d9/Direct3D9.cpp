/*
 * Implements IDirect3D9 over a fixed list of adapter profiles. Direct3DCreate9 builds a Direct3D9
 * from CurrentAdapters() and may pass it through a process-wide wrapper hook, while a separate
 * global flag makes creation fail outright. Each query first checks the adapter ordinal, then
 * Adapter() filters by device type, and the capability checks are answered by membership in the
 * profile's format, multisample and device-type lists. CreateDevice does the same lookup and hands
 * off to Device::Create with this object and the chosen profile. The object counts its references
 * atomically and deletes itself on the last Release.
 */
#include "platform/d3d9/Direct3D9.h"

#include <algorithm>
#include <atomic>

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Formats.h"

// Interface identifiers of this implementation.
extern "C" {
const IID IID_IDirect3D9 = {0x51534200, 0x0009, 0x0001, {'Q', 'S', 'B', 'd', '3', 'd', 0, 1}};
const IID IID_IDirect3DDevice9 = {0x51534200, 0x0009, 0x0002, {'Q', 'S', 'B', 'd', '3', 'd', 0, 2}};
const IID IID_IDirect3DResource9 = {0x51534200, 0x0009, 0x0003, {'Q', 'S', 'B', 'd', '3', 'd', 0, 3}};
const IID IID_IDirect3DBaseTexture9 = {0x51534200, 0x0009, 0x0004, {'Q', 'S', 'B', 'd', '3', 'd', 0, 4}};
const IID IID_IDirect3DTexture9 = {0x51534200, 0x0009, 0x0005, {'Q', 'S', 'B', 'd', '3', 'd', 0, 5}};
const IID IID_IDirect3DSurface9 = {0x51534200, 0x0009, 0x0006, {'Q', 'S', 'B', 'd', '3', 'd', 0, 6}};
const IID IID_IDirect3DVertexBuffer9 = {0x51534200, 0x0009, 0x0007, {'Q', 'S', 'B', 'd', '3', 'd', 0, 7}};
const IID IID_IDirect3DIndexBuffer9 = {0x51534200, 0x0009, 0x0008, {'Q', 'S', 'B', 'd', '3', 'd', 0, 8}};
const IID IID_IDirect3DVertexDeclaration9 = {0x51534200, 0x0009, 0x0009, {'Q', 'S', 'B', 'd', '3', 'd', 0, 9}};
const IID IID_IDirect3DStateBlock9 = {0x51534200, 0x0009, 0x000A, {'Q', 'S', 'B', 'd', '3', 'd', 0, 10}};
const IID IID_IDirect3DVertexShader9 = {0x51534200, 0x0009, 0x000B, {'Q', 'S', 'B', 'd', '3', 'd', 0, 11}};
const IID IID_IDirect3DPixelShader9 = {0x51534200, 0x0009, 0x000C, {'Q', 'S', 'B', 'd', '3', 'd', 0, 12}};
}

namespace {
// Set through SetDirect3DMissing; while true, Direct3DCreate9 returns null whatever SDK version is
// passed.
std::atomic<bool> g_direct3DMissing{false};
// Optional hook applied to each newly created Direct3D9; null means the object is returned as is.
// Being atomic, setting it while another thread calls Direct3DCreate9 is not a data race.
std::atomic<d3d9::Direct3DWrapper> g_direct3DWrapper{nullptr};
}  // namespace

void d3d9::SetDirect3DMissing(bool missing) {
  g_direct3DMissing = missing;
}

void d3d9::SetDirect3DWrapper(Direct3DWrapper wrap) {
  g_direct3DWrapper = wrap;
}

IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  // A wrong SDK version or the missing flag fails before anything is allocated, so nothing leaks
  // on this path.
  if (sdkVersion != D3D_SDK_VERSION || g_direct3DMissing) return nullptr;
  IDirect3D9* made = new d3d9::Direct3D9(d3d9::CurrentAdapters());
  // Loaded once into a local so the null test and the call use the same hook even if
  // SetDirect3DWrapper runs meanwhile; whatever the hook returns goes to the caller in place of
  // `made`.
  const d3d9::Direct3DWrapper wrap = g_direct3DWrapper;
  return wrap ? wrap(made) : made;
}

namespace d3d9 {
namespace {

bool ContainsFormat(const std::vector<D3DFORMAT>& list, D3DFORMAT format) {
  return std::find(list.begin(), list.end(), format) != list.end();
}

}  // namespace

// Accepts an exact match, or the alpha twin of a padded display format: X8R8G8B8 allows A8R8G8B8
// and X1R5G5B5 allows A1R5G5B5. The reverse, an A8R8G8B8 display with an X8R8G8B8 back buffer, is
// rejected.
bool IsBackBufferFormatFor(D3DFORMAT backBuffer, D3DFORMAT adapterFormat) {
  if (backBuffer == adapterFormat) return true;
  return (adapterFormat == D3DFMT_X8R8G8B8 && backBuffer == D3DFMT_A8R8G8B8) ||
         (adapterFormat == D3DFMT_X1R5G5B5 && backBuffer == D3DFMT_A1R5G5B5);
}

HRESULT Direct3D9::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // Only IUnknown and IDirect3D9 are recognized; both give the same pointer, and the reference is
  // added before it is handed out.
  if (riid == IID_IUnknown || riid == IID_IDirect3D9) {
    AddRef();
    *object = static_cast<IDirect3D9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Direct3D9::Release() {
  // The decrement is atomic, so each call gets its own result and only the call that reaches zero
  // deletes.
  ULONG count = --m_refCount;
  if (count == 0) delete this;
  return count;
}

// Returns the profile only if its deviceTypes list holds `type`; e.g. asking for D3DDEVTYPE_REF on
// a profile listing only HAL yields null.
const AdapterProfile* Direct3D9::Adapter(UINT adapter, D3DDEVTYPE type) const {
  if (adapter >= m_adapters.size()) return nullptr;
  const AdapterProfile& p = m_adapters[adapter];
  if (std::find(p.deviceTypes.begin(), p.deviceTypes.end(), type) == p.deviceTypes.end()) return nullptr;
  return &p;
}

HRESULT Direct3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
  if (adapter >= m_adapters.size() || !identifier) return D3DERR_INVALIDCALL;
  *identifier = m_adapters[adapter].identifier;
  return D3D_OK;
}

// Counts only modes of exactly this format; an unknown adapter gives 0, since this method returns
// no HRESULT.
UINT Direct3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  if (adapter >= m_adapters.size()) return 0;
  const auto& modes = m_adapters[adapter].modes;
  return UINT(std::count_if(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) { return m.Format == format; }));
}

HRESULT Direct3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) {
  if (adapter >= m_adapters.size() || !displayMode) return D3DERR_INVALIDCALL;
  // `index` counts only modes of the requested format, so `mode` indexes that filtered sequence:
  // with modes [X8R8G8B8 640x480, R5G6B5 640x480, X8R8G8B8 800x600], X8R8G8B8 mode 1 returns the
  // 800x600 entry. A mode at or past GetAdapterModeCount falls through to D3DERR_INVALIDCALL.
  UINT index = 0;
  for (const D3DDISPLAYMODE& m : m_adapters[adapter].modes) {
    if (m.Format != format) continue;
    if (index++ == mode) {
      *displayMode = m;
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

HRESULT Direct3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (adapter >= m_adapters.size() || !mode) return D3DERR_INVALIDCALL;
  *mode = m_adapters[adapter].desktopMode;
  return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT backBufferFormat, BOOL windowed) {
  // A bad ordinal is INVALIDCALL, while a known adapter lacking the device type or display format
  // is NOTAVAILABLE.
  if (adapter >= m_adapters.size()) return D3DERR_INVALIDCALL;
  const AdapterProfile* p = Adapter(adapter, deviceType);
  if (!p) return D3DERR_NOTAVAILABLE;
  if (!ContainsFormat(p->displayFormats, adapterFormat)) return D3DERR_NOTAVAILABLE;
  // D3DFMT_UNKNOWN is accepted only for windowed use, where the back buffer takes the display
  // format.
  if (backBufferFormat == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
  if (!IsBackBufferFormatFor(backBufferFormat, adapterFormat)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                                     D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
  if (adapter >= m_adapters.size()) return D3DERR_INVALIDCALL;
  const AdapterProfile* p = Adapter(adapter, deviceType);
  if (!p) return D3DERR_NOTAVAILABLE;
  if (!ContainsFormat(p->displayFormats, adapterFormat)) return D3DERR_NOTAVAILABLE;
  // The format must be known to FindFormat before any resource-type rule applies, so an unknown
  // format fails even for vertex buffers.
  const FormatInfo* info = FindFormat(checkFormat);
  if (!info) return D3DERR_NOTAVAILABLE;
  // Buffers are settled here by format alone and never reach the usage checks below; only surfaces
  // and 2D textures continue.
  switch (resourceType) {
    case D3DRTYPE_VERTEXBUFFER:
      return checkFormat == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_INDEXBUFFER:
      return info->kind == FormatKind::Index ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_SURFACE:
    case D3DRTYPE_TEXTURE:
      break;
    default:
      return D3DERR_NOTAVAILABLE;  // cube and volume textures are not offered
  }
  // Usage picks the list the format must appear in: depth-stencil needs depthStencilFormats,
  // render target needs renderTargetFormats, and plain usage accepts either textureFormats or
  // renderTargetFormats.
  if (usage & D3DUSAGE_DEPTHSTENCIL) {
    // Depth textures (shadow-map comparison) are not offered: depth
    // buffers are surfaces.
    if (resourceType == D3DRTYPE_TEXTURE) return D3DERR_NOTAVAILABLE;
    if (!ContainsFormat(p->depthStencilFormats, checkFormat)) return D3DERR_NOTAVAILABLE;
  } else if (usage & D3DUSAGE_RENDERTARGET) {
    if (!ContainsFormat(p->renderTargetFormats, checkFormat)) return D3DERR_NOTAVAILABLE;
  } else if (!ContainsFormat(p->textureFormats, checkFormat) && !ContainsFormat(p->renderTargetFormats, checkFormat)) {
    return D3DERR_NOTAVAILABLE;
  }
  if ((usage & D3DUSAGE_DYNAMIC) && !(p->caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES)) return D3DERR_NOTAVAILABLE;
  // These query and displacement-map flags are refused for every format.
  if (usage & (D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE | D3DUSAGE_QUERY_VERTEXTEXTURE |
               D3DUSAGE_QUERY_LEGACYBUMPMAP | D3DUSAGE_DMAP))
    return D3DERR_NOTAVAILABLE;
  // Post-pixel-shader blending is granted exactly to render-target formats.
  if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !ContainsFormat(p->renderTargetFormats, checkFormat))
    return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_QUERY_FILTER) && info->kind == FormatKind::Depth) return D3DERR_NOTAVAILABLE;
  // Automatic mipmaps never fail the call: a format the profile cannot mipmap gets
  // D3DOK_NOAUTOGEN, which SUCCEEDED still counts as success.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    if (!(p->caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) || !ContainsFormat(p->autoGenMipmapFormats, checkFormat))
      return D3DOK_NOAUTOGEN;
  }
  return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL,
                                              D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels) {
  // Zeroed first so every failure path leaves a defined quality count.
  if (qualityLevels) *qualityLevels = 0;
  if (adapter >= m_adapters.size()) return D3DERR_INVALIDCALL;
  const AdapterProfile* p = Adapter(adapter, deviceType);
  if (!p) return D3DERR_NOTAVAILABLE;
  // Types above 16 samples are malformed input, hence INVALIDCALL rather than NOTAVAILABLE.
  if (type > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
  if (!ContainsFormat(p->renderTargetFormats, surfaceFormat) &&
      !ContainsFormat(p->depthStencilFormats, surfaceFormat) && !ContainsFormat(p->displayFormats, surfaceFormat))
    return D3DERR_NOTAVAILABLE;
  // No multisampling is available for any accepted format, with exactly one quality level.
  if (type == D3DMULTISAMPLE_NONE) {
    if (qualityLevels) *qualityLevels = 1;
    return D3D_OK;
  }
  // NONMASKABLE reports one quality level per multisample type the profile lists; e.g. a profile
  // listing 2 and 4 samples gives 2 levels. An empty list means it is not offered.
  if (type == D3DMULTISAMPLE_NONMASKABLE) {
    if (p->multiSampleTypes.empty()) return D3DERR_NOTAVAILABLE;
    if (qualityLevels) *qualityLevels = DWORD(p->multiSampleTypes.size());
    return D3D_OK;
  }
  if (std::find(p->multiSampleTypes.begin(), p->multiSampleTypes.end(), type) == p->multiSampleTypes.end())
    return D3DERR_NOTAVAILABLE;
  // Every listed maskable type shares the profile's single quality count.
  if (qualityLevels) *qualityLevels = p->multiSampleQualityLevels;
  return D3D_OK;
}

HRESULT Direct3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                          D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
  if (adapter >= m_adapters.size()) return D3DERR_INVALIDCALL;
  const AdapterProfile* p = Adapter(adapter, deviceType);
  // The render target may be a render-target or a display format; the depth format only has to be
  // in depthStencilFormats, with no pairing rule between the two.
  if (!p || !ContainsFormat(p->displayFormats, adapterFormat)) return D3DERR_NOTAVAILABLE;
  if (!ContainsFormat(p->renderTargetFormats, renderTargetFormat) &&
      !ContainsFormat(p->displayFormats, renderTargetFormat))
    return D3DERR_NOTAVAILABLE;
  if (!ContainsFormat(p->depthStencilFormats, depthStencilFormat)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                               D3DFORMAT targetFormat) {
  if (adapter >= m_adapters.size()) return D3DERR_INVALIDCALL;
  const AdapterProfile* p = Adapter(adapter, deviceType);
  if (!p) return D3DERR_NOTAVAILABLE;
  const FormatInfo* source = FindFormat(sourceFormat);
  const FormatInfo* target = FindFormat(targetFormat);
  // Only colour-to-colour conversions pass, and the target must be a render-target format; the
  // source need not appear in any profile list.
  if (!source || !target || source->kind != FormatKind::Color || target->kind != FormatKind::Color)
    return D3DERR_NOTAVAILABLE;
  return ContainsFormat(p->renderTargetFormats, targetFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) {
  if (!caps || adapter >= m_adapters.size()) return D3DERR_INVALIDCALL;
  const AdapterProfile* p = Adapter(adapter, deviceType);
  if (!p) return D3DERR_NOTAVAILABLE;
  *caps = p->caps;
  caps->DeviceType = deviceType;
  caps->AdapterOrdinal = adapter;
  caps->MasterAdapterOrdinal = adapter;
  caps->AdapterOrdinalInGroup = 0;
  return D3D_OK;
}

HRESULT Direct3D9::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                D3DPRESENT_PARAMETERS* presentationParameters,
                                IDirect3DDevice9** returnedDeviceInterface) {
  // Checked and cleared before other validation so every later failure leaves the out pointer
  // null.
  if (!returnedDeviceInterface) return D3DERR_INVALIDCALL;
  *returnedDeviceInterface = nullptr;
  if (!presentationParameters || adapter >= m_adapters.size()) return D3DERR_INVALIDCALL;
  const AdapterProfile* p = Adapter(adapter, deviceType);
  if (!p) return D3DERR_NOTAVAILABLE;
  // Device::Create receives this object, the ordinal and the profile, and its result is returned
  // unchanged.
  return Device::Create(this, adapter, *p, deviceType, focusWindow, behaviorFlags, presentationParameters,
                        returnedDeviceInterface);
}

}  // namespace d3d9
