#include "render/DeviceRequirement.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "render/D3DNames.h"
#include "render/DX3DDeviceBase.h"

namespace {

const D3DFORMAT kBaseDepthFormats[] = {D3DFMT_D32,   D3DFMT_D24S8, D3DFMT_D24X4S4,
                                       D3DFMT_D24X8, D3DFMT_D16,   D3DFMT_D15S1};
const D3DFORMAT kAppDepthFormats[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D15S1};
const D3DFORMAT kAdapterFormats[] = {D3DFMT_A2R10G10B10, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                     D3DFMT_R5G6B5,      D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};

}  // namespace

// --- base requirement ----------------------------------------------------------------

DWORD CDX3DDeviceRequirement::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT, const D3DADAPTER_IDENTIFIER9&) {
  return 3;
}

bool CDX3DDeviceRequirement::CompareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  bool aPreferred = a.Width == m_preferredWidth && a.Height == m_preferredHeight;
  bool bPreferred = b.Width == m_preferredWidth && b.Height == m_preferredHeight;
  if (aPreferred != bPreferred) return aPreferred;
  if (m_preferredFormat != D3DFMT_UNKNOWN) {
    bool aFormat = a.Format == m_preferredFormat, bFormat = b.Format == m_preferredFormat;
    if (aFormat != bFormat) return aFormat;
  }
  if (a.Format != b.Format) return a.Format < b.Format;
  if (a.Width != b.Width) return a.Width < b.Width;
  return !(a.Height < b.Height);
}

int CDX3DDeviceRequirement::GetDepthStencilFormats(const D3DFORMAT** list) {
  *list = kBaseDepthFormats;
  return static_cast<int>(std::size(kBaseDepthFormats));
}

int CDX3DDeviceRequirement::GetAdapterFormats(const D3DFORMAT** list) {
  *list = kAdapterFormats;
  return static_cast<int>(std::size(kAdapterFormats));
}

void CDX3DDeviceRequirement::AdjustPresentParameters(IDirect3D9*, const D3DCAPS9&, D3DPRESENT_PARAMETERS& pp) {
  pp.BackBufferCount = m_backBufferCount;
  pp.SwapEffect = m_swapEffect;
  pp.Flags = m_presentFlags;
}

// --- the application's requirement ---------------------------------------------------

CAppDX3DDeviceRequirement::CAppDX3DDeviceRequirement() {
  m_needsDepth = 1;
  m_windowedRequired = 0;
  m_windowed = 1;
  m_minWidth = 800;
  m_minHeight = 600;
  m_backBufferCount = 2;
  m_preferredWidth = 800;
  m_preferredHeight = 600;
  m_preferredFormat = D3DFMT_X8R8G8B8;
  m_presentFlags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
}

DWORD CAppDX3DDeviceRequirement::ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT,
                                               const D3DADAPTER_IDENTIFIER9&) {
  if (caps.VertexShaderVersion >= 0xFFFE0101u && caps.MaxVertexBlendMatrices >= 4) return 3;
  if (behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) return 3;
  return 0;
}

bool CAppDX3DDeviceRequirement::CompareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  DWORD keyA = ((a.Width & 0xFFFF) << 16) | (a.Height & 0xFFFF);
  DWORD keyB = ((b.Width & 0xFFFF) << 16) | (b.Height & 0xFFFF);
  if (keyA != keyB) return keyA < keyB;
  return a.Format >= b.Format;
}

int CAppDX3DDeviceRequirement::GetDepthStencilFormats(const D3DFORMAT** list) {
  *list = kAppDepthFormats;
  return static_cast<int>(std::size(kAppDepthFormats));
}

void CAppDX3DDeviceRequirement::AdjustPresentParameters(IDirect3D9* direct3D, const D3DCAPS9& caps,
                                                        D3DPRESENT_PARAMETERS& pp) {
  CDX3DDeviceRequirement::AdjustPresentParameters(direct3D, caps, pp);
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (!m_multiSample) {
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    return;
  }
  D3DMULTISAMPLE_TYPE type = m_multiSampleType;
  bool supported = direct3D != nullptr &&
                   SUCCEEDED(direct3D->CheckDeviceMultiSampleType(caps.AdapterOrdinal, caps.DeviceType,
                                                                  pp.BackBufferFormat, pp.Windowed, type, nullptr)) &&
                   (!pp.EnableAutoDepthStencil ||
                    SUCCEEDED(direct3D->CheckDeviceMultiSampleType(
                        caps.AdapterOrdinal, caps.DeviceType, pp.AutoDepthStencilFormat, pp.Windowed, type, nullptr)));
  // A type the new mode cannot do would make the reset fail: fall back to
  // no multisampling instead of keeping the previous type.
  pp.MultiSampleType = supported ? type : D3DMULTISAMPLE_NONE;
  pp.MultiSampleQuality = 0;
}

void CAppDX3DDeviceRequirement::SetDisplayMode(int windowed, UINT width, UINT height, D3DFORMAT format) {
  m_windowed = windowed;
  m_minWidth = m_preferredWidth = width;
  m_minHeight = m_preferredHeight = height;
  m_preferredFormat = format;
}

void CAppDX3DDeviceRequirement::SetDesktopLimits() {
  m_preferredWidth = 1280;
  m_preferredHeight = 1024;
  m_desktopWidth = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
  m_desktopHeight = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
}

bool CAppDX3DDeviceRequirement::IsCurrent(const CApp3DDeviceInfo& entry, const SCurrentDisplay& current) {
  return (entry.windowed != 0) == (current.windowed != 0) && entry.mode.width == current.width &&
         entry.mode.height == current.height && entry.mode.format == current.format;
}

int CAppDX3DDeviceRequirement::EnumDisplayModes(CDX3DDeviceBase* device, const SCurrentDisplay& current,
                                                std::vector<CApp3DDeviceInfo>& list) {
  list.clear();
  std::vector<SDisplayMode> records;
  device->EnumerateModes(records, this);
  auto contains = [&](const CApp3DDeviceInfo& entry) {
    return std::any_of(list.begin(), list.end(), [&](const CApp3DDeviceInfo& e) { return e.Equals(entry); });
  };
  for (const SDisplayMode& record : records) {
    if (record.width < m_minWidth || record.width > m_preferredWidth) continue;
    if (record.height < m_minHeight || record.height > m_preferredHeight) continue;
    float ratio = static_cast<float>(record.width) / static_cast<float>(record.height);
    if (ratio < 1.2f || ratio > 1.5f) continue;
    if (record.format == D3DFMT_A2R10G10B10) continue;
    CApp3DDeviceInfo entry;
    entry.mode = record;
    entry.windowed = 1;
    entry.selected = IsCurrent(entry, current);
    if (record.windowedCapable && record.width < m_desktopWidth && record.height < m_desktopHeight &&
        !contains(entry)) {
      list.push_back(entry);
    }
    if (record.fullScreenCapable) {
      entry.windowed = 0;
      entry.selected = IsCurrent(entry, current);
      if (!contains(entry)) list.push_back(entry);
    }
  }
  if (list.size() > 1) {
    std::stable_sort(list.begin(), list.end(), [](const CApp3DDeviceInfo& a, const CApp3DDeviceInfo& b) {
      DWORD keyA = (a.mode.width << 16) | a.mode.height, keyB = (b.mode.width << 16) | b.mode.height;
      if (keyA != keyB) return keyA < keyB;
      if (a.windowed != b.windowed) return a.windowed < b.windowed;
      return a.mode.format < b.mode.format;
    });
  }
  bool anySelected = std::any_of(list.begin(), list.end(), [](const CApp3DDeviceInfo& e) { return e.selected != 0; });
  if (!anySelected && !list.empty()) {
    auto sameKind = [&](const CApp3DDeviceInfo& e) { return (e.windowed != 0) == (current.windowed != 0); };
    auto it = std::find_if(list.begin(), list.end(), [&](const CApp3DDeviceInfo& e) {
      return sameKind(e) && e.mode.width == current.width && e.mode.height == current.height;
    });
    if (it == list.end()) it = std::find_if(list.begin(), list.end(), sameKind);
    if (it == list.end()) it = list.begin();
    it->selected = 1;
  }
  return static_cast<int>(list.size());
}

// --- list entries -----------------------------------------------------------------------

bool CApp3DDeviceInfo::Equals(const CApp3DDeviceInfo& other) const {
  if ((windowed != 0) != (other.windowed != 0)) return false;
  if (mode.width != other.mode.width || mode.height != other.mode.height) return false;
  return windowed || mode.format == other.mode.format;
}

void CApp3DDeviceInfo::GetText(const MessageFormatter& format, std::string& text) const {
  text.clear();
  if (!format) return;
  if (windowed)
    text = format(66, {mode.width, mode.height});
  else
    text = format(65, {mode.width, mode.height, FormatBitsPerPixel(mode.format)});
}

// --- the profile value --------------------------------------------------------------------

void ParseSelectDevice(const char* text, SSelectDevice& values) {
  if (text == nullptr || *text == '\0') {
    values = SSelectDevice();
    return;
  }
  int* fields[6] = {&values.left, &values.top, &values.width, &values.height, &values.format, &values.windowed};
  const char* p = text;
  for (int i = 0; i < 6; ++i) {
    char* end = nullptr;
    long value = std::strtol(p, &end, 10);
    if (end == p) return;  // fewer numbers: the rest keep their presets
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    if (value < -0x7FFFFFFF) value = -0x7FFFFFFF;
    *fields[i] = static_cast<int>(value);
    p = end;
    if (*p != ',') return;
    ++p;
  }
}

std::string FormatSelectDevice(const SSelectDevice& v) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d,%d,%d", v.left, v.top, v.width, v.height, v.format, v.windowed);
  return buffer;
}

void LoadSelectDevice(const ProfileReader& read, const char* section, SSelectDevice& values) {
  std::string text = read ? read(section, "select_device") : std::string();
  ParseSelectDevice(text.c_str(), values);
}

void SaveSelectDevice(const ProfileWriter& write, const char* section, const SSelectDevice& values) {
  if (write) write(section, "select_device", FormatSelectDevice(values));
}

void CApp3DDeviceInfo::SaveSelectDevice(const ProfileWriter& write, const char* section) const {
  SSelectDevice values;
  values.left = values.top = 0;
  values.width = static_cast<int>(mode.width);
  values.height = static_cast<int>(mode.height);
  values.format = static_cast<int>(mode.format);
  values.windowed = windowed;
  ::SaveSelectDevice(write, section, values);
}

// --- multisampling choices ---------------------------------------------------------------

int GetMultiSampleChoices(std::vector<D3DMULTISAMPLE_TYPE>& list) {
  list = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES};
  return 3;
}

std::string MultiSampleChoiceText(D3DMULTISAMPLE_TYPE type, const MessageFormatter& format) {
  int id = type == D3DMULTISAMPLE_NONE        ? 25000
           : type == D3DMULTISAMPLE_2_SAMPLES ? 25001
           : type == D3DMULTISAMPLE_4_SAMPLES ? 25002
                                              : 0;
  if (id == 0 || !format) return {};
  return format(id, {});
}
