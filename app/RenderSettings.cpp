/*
 * Reads and writes the render options in the application profile, builds device-based default and
 * highest records, and derives the record the renderer uses from the user's choices. Two records
 * make up the shared state: m_profile holds the user's choices as stored in the "render_s" and
 * "render_d" sections, and m_effective is m_profile with every feature the device cannot do turned
 * down. The loaders first fill both records with device defaults, then lay the profile keys over
 * m_profile, then call ApplyToDevice to rebuild m_effective. The option tips are message texts
 * picked from the same defaults.
 */
#include "app/RenderSettings.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/FormatMessageMap.h"
#include "platform/ddraw/DDraw.h"
#include "platform/mfc/Mfc.h"
#include "render/DX3DDevice.h"

// These asserts pin the byte offsets of these SRenderSettings members, so adding, removing or
// resizing an earlier field stops the build.
static_assert(offsetof(SRenderSettings, maxLod) == 116);
static_assert(offsetof(SRenderSettings, vertexShader) == 120);
static_assert(offsetof(SRenderSettings, vertexShaderB) == 124);
static_assert(offsetof(SRenderSettings, multiTexture) == 128);
static_assert(offsetof(SRenderSettings, dot3Modulate) == 132);
static_assert(offsetof(SRenderSettings, name) == 148);

namespace {

// GetDefaultSettings copies this into every record's name field with snprintf, which cuts it to
// the field's size.
constexpr char kApplicationName[] = "QS Online Benchmark";

// ocean_type, ocean_shoal, ocean_wave, ocean_reflect, ocean_refract, ocean_sun.
constexpr SOceanDetail kOceanPresets[3] = {
    {0, 0, 1, 0, 0, 1},
    {0, 2, 2, 2, 2, 2},
    {1, 2, 3, 3, 3, 4},
};

// The valid ranges of the profile values (the highest settings mark the top).
struct Range {
  // Both bounds are inclusive, because Clamp passes them straight to std::clamp.
  int low;
  int high;
};
// Each range clamps one or more profile keys. kParticles has no real upper bound, and INT_MAX is
// also the default particle count.
constexpr Range kBool{0, 1};
constexpr Range kQuality{0, 2};
constexpr Range kMultiSample{0, 16};
constexpr Range kParticles{0, INT_MAX};
constexpr Range kMaxLod{0, 3};
constexpr Range kOceanSet{0, 3};
constexpr Range kOceanType{0, 2};
constexpr Range kOceanShoal{0, 2};
constexpr Range kOceanLevel{0, 3};  // wave, reflect, refract
constexpr Range kOceanSun{0, 4};
// The six far-clip levels, 0 to 5, match the steps of FarClipToDistance.
constexpr Range kFarClip{0, 5};

// std::clamp needs low <= high, and every Range here keeps that.
int Clamp(int value, Range range) {
  return std::clamp(value, range.low, range.high);
}

// The model counts are read as unsigned numbers: anything above 100,
// negative values included, gives 100; below 10 gives 10.
int ClampModelCount(UINT value) {
  // For example, a stored 60 stays 60 and a stored 5 becomes 10.
  return static_cast<int>(std::clamp<UINT>(value, 10u, 100u));
}

// The current field value is the GetProfileInt default, so a missing key keeps it, still clamped.
// For example, a current mipmap of 3 with no key gives 1.
int ReadInt(LPCSTR section, LPCSTR key, int current, Range range) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return Clamp(current, range);
  return Clamp(static_cast<int>(app->GetProfileInt(section, key, current)), range);
}

// Callers combine the results with &= and not &&, so one failed write does not skip the writes
// after it.
bool WriteInt(LPCSTR section, LPCSTR key, int value) {
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->WriteProfileInt(section, key, value);
}

// What the recommendations and the effective record ask of the device.
struct DeviceTraits {
  // Every member starts at zero, so a null device gives shader versions of 0, no caps and all
  // flags false.
  D3DCAPS9 caps{};
  DWORD behavior = 0;
  D3DADAPTER_IDENTIFIER9 identifier{};
  // Where GetDefaultSettings tests it, quirk turns on the same options that hardware shader
  // support would.
  bool quirk = false;
  bool hardwareVP = false;  // hardware vertex processing
  bool softwareVP = false;
  bool pure = false;
};

DeviceTraits ReadTraits(CDX3DDevice* device) {
  DeviceTraits t;
  // With no device, the zeroed traits make every later capability test fail.
  if (device == nullptr) return t;
  t.caps = device->GetCaps();
  t.behavior = device->GetActiveMode().behavior;
  device->GetAdapterIdentifier(&t.identifier);
  t.quirk = device->IsShaderQuirkAdapter(0) != 0;
  t.hardwareVP = (t.behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) != 0;
  t.softwareVP = (t.behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  t.pure = (t.behavior & D3DCREATE_PUREDEVICE) != 0;
  return t;
}

// A vertex shader of at least major.minor run by the hardware.
bool HardwareVertexShader(const DeviceTraits& t, DWORD major, DWORD minor) {
  // Only software vertex processing rules a mode out. A behavior with neither processing flag
  // still passes when the caps report the version.
  return t.caps.VertexShaderVersion >= D3DVS_VERSION(major, minor) && !t.softwareVP;
}

// Pixel shader major.minor; version 2 and above not on an excluded adapter.
bool PixelShader(const DeviceTraits& t, DWORD major, DWORD minor) {
  if (t.caps.PixelShaderVersion < D3DPS_VERSION(major, minor)) return false;
  // Versions below 2 pass on every adapter. For example, a listed adapter reporting 2.0 fails
  // PixelShader(t, 2, 0) but passes PixelShader(t, 1, 4).
  return major < 2 || !IsListedGpu(t.identifier.VendorId, t.identifier.DeviceId);
}

bool PixelShaderAbove10(const DeviceTraits& t) {
  // Strictly above 1.0, so 1.1 passes and 1.0 does not.
  return t.caps.PixelShaderVersion > D3DPS_VERSION(1, 0);
}

bool SupportsTexture(CDX3DDevice* device, D3DFORMAT format) {
  return device != nullptr && device->CheckTextureFormat(format, 0);
}

// A texture the device can render into.
bool SupportsRenderTargetTexture(CDX3DDevice* device, D3DFORMAT format) {
  // A record keeps 0 to mean no reflection format. D3DFMT_UNKNOWN is 0, so that value always
  // counts as unsupported. The check uses the adapter, device type and display format of the
  // active mode.
  if (device == nullptr || format == D3DFMT_UNKNOWN || device->GetDirect3D() == nullptr) return false;
  const SDisplayMode& mode = device->GetActiveMode();
  return SUCCEEDED(device->GetDirect3D()->CheckDeviceFormat(mode.adapter, mode.deviceType, mode.format,
                                                            D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format));
}

bool SupportsMultiSample(CDX3DDevice* device, int type) {
  // No multisampling is always accepted, even with no device, so an antialias of 0 always survives
  // ApplyToDevice.
  if (type == D3DMULTISAMPLE_NONE) return true;
  return device != nullptr && device->CheckMultiSampleType(static_cast<D3DMULTISAMPLE_TYPE>(type), nullptr);
}

// The multi-texture flags: dot-3 blending with at least two stages and two
// simultaneous textures; the flag at 132 with modulate 2x, the flag at 128
// with a third stage or multiply-add.
void MultiTextureFlags(const DeviceTraits& t, int* multiTexture, int* dot3Modulate) {
  // Both flags need dot-3 first. For example, two stages, two textures, DOTPRODUCT3 and MODULATE2X
  // without MULTIPLYADD give a dot3Modulate of 1 and a multiTexture of 0.
  const D3DCAPS9& c = t.caps;
  const bool dot3 =
      (c.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) && c.MaxTextureBlendStages > 1 && c.MaxSimultaneousTextures > 1;
  *dot3Modulate = dot3 && (c.TextureOpCaps & D3DTEXOPCAPS_MODULATE2X);
  *multiTexture = dot3 && (c.MaxTextureBlendStages > 2 || (c.TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD));
}

// This sets the six ocean fields only. oceanSet is left to the caller.
void SetOceanValues(SRenderSettings& r, const SOceanDetail& d) {
  r.oceanType = d.type;
  r.oceanShoal = d.shoal;
  r.oceanWave = d.wave;
  r.oceanReflect = d.reflect;
  r.oceanRefract = d.refract;
  r.oceanSun = d.sun;
}

// GeForce FX 5800, 5600 and 5200 families (NV30, NV31, NV34): pixel shader
// 2.0 in hardware, but too slow for the ocean's version 2 shaders. Older
// families of the same vendor have no version 2 pixel shader at all.
constexpr DWORD kListedVendor = 0x10DE;
// The device-id range is inclusive at both ends, as IsListedGpu tests it.
constexpr DWORD kListedFirst = 0x0300;
constexpr DWORD kListedLast = 0x032F;

}  // namespace

// --- free functions ---------------------------------------------------------------------

float FarClipToDistance(int level) {
  // Each level adds 5000: level 1 gives 30000 and level 3 gives 40000. The two guards give the
  // formula's own values at 0 (25000) and 5 (50000) and clamp levels outside that range.
  if (level <= 0) return 25000.0f;
  if (level >= 5) return 50000.0f;
  return 5000.0f * static_cast<float>(level + 5);
}

int FarClipToDisplayDistance(int level) {
  // This divides the distance by 100. For example, level 3 gives 40000, shown as 400.
  return static_cast<int>(FarClipToDistance(level) / 100.0f);
}

float SRenderSettings::GetFarDistance() const {
  return FarClipToDistance(farClip);
}

// The A1R5G5B5 fallback is returned without any check, even for a null device.
D3DFORMAT ChooseTextureFormat32First(CDX3DDevice* device) {
  if (SupportsTexture(device, D3DFMT_A8R8G8B8)) return D3DFMT_A8R8G8B8;
  if (SupportsTexture(device, D3DFMT_A4R4G4B4)) return D3DFMT_A4R4G4B4;
  return D3DFMT_A1R5G5B5;
}

D3DFORMAT ChooseTextureFormat16First(CDX3DDevice* device) {
  if (SupportsTexture(device, D3DFMT_A4R4G4B4)) return D3DFMT_A4R4G4B4;
  if (SupportsTexture(device, D3DFMT_A8R8G8B8)) return D3DFMT_A8R8G8B8;
  return D3DFMT_A1R5G5B5;
}

BOOL IsListedGpu(DWORD vendorId, DWORD deviceId) {
  return vendorId == kListedVendor && deviceId >= kListedFirst && deviceId <= kListedLast;
}

// This applies the listed-adapter exclusion for version 2 and above, unlike SupportsPixelShader20,
// which reads the caps alone.
BOOL SupportsPixelShaderVersion(CDX3DDevice* device, DWORD major, DWORD minor) {
  if (device == nullptr) return FALSE;
  return PixelShader(ReadTraits(device), major, minor) ? TRUE : FALSE;
}

BOOL SupportsPixelShader20(CDX3DDevice* device) {
  return device != nullptr && device->GetCaps().PixelShaderVersion >= D3DPS_VERSION(2, 0);
}

// --- the instance -----------------------------------------------------------------------

CRenderSettings::CRenderSettings() : m_videoMemoryMB(0), m_effective{}, m_profile{} {}

CRenderSettings& GetRenderSettings() {
  // The object is created on the first call and never deleted, so the returned reference stays
  // valid until the process exits.
  static CRenderSettings* instance = new CRenderSettings;
  return *instance;
}

// Any failed DirectDraw, device-context or capability step gives -1. The size of the primary
// surface is added to the reported local video memory before the total is turned into megabytes.
int CRenderSettings::EstimateVideoMemoryMB() {
  LPDIRECTDRAW directDraw = nullptr;
  if (FAILED(DirectDrawCreate(nullptr, &directDraw, nullptr)) || directDraw == nullptr) return -1;
  IDirectDraw2* directDraw2 = nullptr;
  HRESULT hr = directDraw->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&directDraw2));
  // The first interface is released once queried, because directDraw2 holds its own reference.
  directDraw->Release();
  if (FAILED(hr) || directDraw2 == nullptr) return -1;
  DDSCAPS caps{DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM};
  DWORD total = 0;
  hr = directDraw2->GetAvailableVidMem(&caps, &total, nullptr);
  directDraw2->Release();
  if (FAILED(hr)) return -1;

  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (dc == nullptr) return -1;
  const int width = GetDeviceCaps(dc, HORZRES);
  const int height = GetDeviceCaps(dc, VERTRES);
  const int planes = GetDeviceCaps(dc, PLANES);
  const int bits = GetDeviceCaps(dc, BITSPIXEL);
  DeleteDC(dc);
  if (width < 0 || height < 0 || planes < 0 || bits < 0) return -1;

  // 64-bit sums: a memory near 4 GB plus the primary surface must not wrap
  // into a small figure.
  const uint64_t primary = uint64_t(width) * uint64_t(height) * uint64_t(planes) * uint64_t(bits) / 8;
  // For example, 1024x768 at 1 plane and 32 bits is 3,145,728 bytes. Added to a total of 61 MB,
  // that gives 64.
  const uint64_t megabytes = (uint64_t(total) + primary) / 1024 / 1024;
  // The result is capped at INT_MAX, so the narrowing cast cannot wrap.
  return static_cast<int>(std::min<uint64_t>(megabytes, INT_MAX));
}

// Only antialias is read here. m_effective then takes m_profile as it stands, with no device
// checks.
void CRenderSettings::Load() {
  LoadAntialias("render_s");
  m_videoMemoryMB = EstimateVideoMemoryMB();
  if (m_videoMemoryMB == -1) m_videoMemoryMB = kDefaultVideoMemoryMB;
  m_effective = m_profile;
}

// The defaults go into both records first, so any key missing from the profile keeps its device
// default. This uses whatever m_videoMemoryMB last received from Load or ResetToDefaults.
void CRenderSettings::LoadAll(CDX3DDevice* device) {
  GetDefaultSettings(&m_effective, device);
  m_profile = m_effective;
  LoadAntialias("render_s");
  LoadTextureOptions("render_s");
  LoadDetailOptions("render_d");
  ApplyToDevice(device);
}

// This works like LoadAll but skips "render_d", so the detail fields keep the device defaults.
void CRenderSettings::LoadTextureSection(CDX3DDevice* device) {
  GetDefaultSettings(&m_effective, device);
  m_profile = m_effective;
  LoadAntialias("render_s");
  LoadTextureOptions("render_s");
  ApplyToDevice(device);
}

// No profile keys are read. The user's record becomes the defaults, and the effective record is
// rebuilt from it.
void CRenderSettings::ResetToDefaults(CDX3DDevice* device) {
  m_videoMemoryMB = EstimateVideoMemoryMB();
  if (m_videoMemoryMB == -1) m_videoMemoryMB = kDefaultVideoMemoryMB;
  GetDefaultSettings(&m_profile, device);
  ApplyToDevice(device);
}

void CRenderSettings::LoadAntialias(LPCSTR section) {
  // Here antialias is only clamped to 0..16. ApplyToDevice checks the multisample support.
  m_profile.antialias = ReadInt(section, "antialias", m_profile.antialias, kMultiSample);
}

void CRenderSettings::LoadTextureOptions(LPCSTR section) {
  SRenderSettings& p = m_profile;
  p.tex2D = ReadInt(section, "2dtex", p.tex2D, kQuality);
  p.mipmap = ReadInt(section, "mipmap", p.mipmap, kBool);
  p.tex3DSize = ReadInt(section, "3dtexsize", p.tex3DSize, kQuality);
  p.dxt = ReadInt(section, "dxt", p.dxt, kBool);
  p.particles = ReadInt(section, "particles", p.particles, kParticles);
  p.lens = ReadInt(section, "lens", p.lens, kBool);
  p.oceanTex = ReadInt(section, "ocean_tex", p.oceanTex, kBool);
  // maxLod is a BYTE, and the value is clamped to 0..3 before it is narrowed.
  p.maxLod = static_cast<BYTE>(ReadInt(section, "maxlod", p.maxLod, kMaxLod));
}

void CRenderSettings::LoadDetailOptions(LPCSTR section) {
  SRenderSettings& p = m_profile;
  p.pixelFog = ReadInt(section, "pixelfog", p.pixelFog, kBool);
  p.oceanSet = ReadInt(section, "ocean_set", p.oceanSet, kOceanSet);
  // ReadInt has already clamped oceanSet to 0..3, so only 3 (custom) reads the six keys. For
  // example, ocean_set 1 gives shoal 2, wave 2, reflect 2, refract 2 and sun 2, whatever
  // ocean_shoal holds.
  if (p.oceanSet >= 0 && p.oceanSet <= 2) {
    SetOceanValues(p, kOceanPresets[p.oceanSet]);
  } else {
    p.oceanType = ReadInt(section, "ocean_type", p.oceanType, kOceanType);
    p.oceanShoal = ReadInt(section, "ocean_shoal", p.oceanShoal, kOceanShoal);
    p.oceanWave = ReadInt(section, "ocean_wave", p.oceanWave, kOceanLevel);
    p.oceanReflect = ReadInt(section, "ocean_reflect", p.oceanReflect, kOceanLevel);
    p.oceanRefract = ReadInt(section, "ocean_refract", p.oceanRefract, kOceanLevel);
    p.oceanSun = ReadInt(section, "ocean_sun", p.oceanSun, kOceanSun);
  }
  p.seaFov = ReadInt(section, "seafov", p.seaFov, kQuality);
  p.seaFar = ReadInt(section, "seafar", p.seaFar, kQuality);
  p.shootRange = ReadInt(section, "shootrange", p.shootRange, kQuality);
  CWinApp* app = AfxGetApp();
  if (app != nullptr) {
    // GetProfileInt returns a UINT, which goes straight into ClampModelCount.
    p.texModel = ClampModelCount(app->GetProfileInt(section, "tex_model", p.texModel));
    p.visibleModel = ClampModelCount(app->GetProfileInt(section, "visible_model", p.visibleModel));
  } else {
    // With no app object, the current values are clamped. A negative value converts to a large
    // unsigned number and becomes 100.
    p.texModel = ClampModelCount(static_cast<UINT>(p.texModel));
    p.visibleModel = ClampModelCount(static_cast<UINT>(p.visibleModel));
  }
  p.landReflect = ReadInt(section, "landreflect", p.landReflect, kBool);
  p.landRefract = ReadInt(section, "landrefract", p.landRefract, kBool);
  p.farClip = ReadInt(section, "farclip", p.farClip, kFarClip);
  p.shadow = ReadInt(section, "shadow", p.shadow, kBool);
  p.sway = ReadInt(section, "sway", p.sway, kBool);
}

BOOL CRenderSettings::SaveDetailOptions(LPCSTR section) {
  const SRenderSettings& p = m_profile;
  bool ok = WriteInt(section, "pixelfog", p.pixelFog);
  ok &= WriteInt(section, "ocean_set", p.oceanSet);
  // The six values are written only for a custom set. Presets 0..2 rebuild them on load.
  if (p.oceanSet > 2) {
    ok &= WriteInt(section, "ocean_type", p.oceanType);
    ok &= WriteInt(section, "ocean_shoal", p.oceanShoal);
    ok &= WriteInt(section, "ocean_wave", p.oceanWave);
    ok &= WriteInt(section, "ocean_reflect", p.oceanReflect);
    ok &= WriteInt(section, "ocean_refract", p.oceanRefract);
    ok &= WriteInt(section, "ocean_sun", p.oceanSun);
  }
  ok &= WriteInt(section, "seafov", p.seaFov);
  ok &= WriteInt(section, "seafar", p.seaFar);
  ok &= WriteInt(section, "shootrange", p.shootRange);
  ok &= WriteInt(section, "landreflect", p.landReflect);
  ok &= WriteInt(section, "landrefract", p.landRefract);
  ok &= WriteInt(section, "farclip", p.farClip);
  ok &= WriteInt(section, "shadow", p.shadow);
  ok &= WriteInt(section, "sway", p.sway);
  ok &= WriteInt(section, "tex_model", p.texModel);
  ok &= WriteInt(section, "visible_model", p.visibleModel);
  return ok;
}

// antialias and maxLod are written here. Load, LoadAll and LoadTextureSection read them from
// "render_s".
BOOL CRenderSettings::SaveTextureOptions(LPCSTR section) {
  const SRenderSettings& p = m_profile;
  bool ok = WriteInt(section, "2dtex", p.tex2D);
  ok &= WriteInt(section, "mipmap", p.mipmap);
  ok &= WriteInt(section, "3dtexsize", p.tex3DSize);
  ok &= WriteInt(section, "ocean_tex", p.oceanTex);
  ok &= WriteInt(section, "dxt", p.dxt);
  ok &= WriteInt(section, "particles", p.particles);
  ok &= WriteInt(section, "lens", p.lens);
  ok &= WriteInt(section, "antialias", p.antialias);
  ok &= WriteInt(section, "maxlod", p.maxLod);
  return ok;
}

// A fresh record is built from the device traits and IsLowVideoMemory, then copied out whole. A
// null record does nothing.
void CRenderSettings::GetDefaultSettings(SRenderSettings* record, CDX3DDevice* device) {
  if (record == nullptr) return;
  const DeviceTraits t = ReadTraits(device);
  const bool low = IsLowVideoMemory();
  const bool vs11 = HardwareVertexShader(t, 1, 1);
  const bool vs20 = HardwareVertexShader(t, 2, 0);
  SRenderSettings r{};

  // A software cursor is used when the device has no color hardware cursor.
  r.softwareCursor = (t.caps.CursorCaps & D3DCURSORCAPS_COLOR) ? 0 : 1;
  r.multiStage = t.caps.MaxTextureBlendStages > 1;
  // The rough 2D texture level is 2 on low memory, or under software vertex processing unless
  // quirk is set.
  r.tex2D = (low || (t.softwareVP && !t.quirk)) ? 2 : 1;
  r.aspect = 0;
  r.tex3DSize = 1;
  r.mipmap = 1;
  r.dxt = SupportsTexture(device, D3DFMT_DXT3) ? 0 : 1;
  r.texModel = 25;
  r.visibleModel = 50;
  r.particles = INT_MAX;
  r.antialias = 0;
  r.pixelFog = 1;

  // On low memory the 16-bit format is tried first. The first format usable as a render-target
  // texture wins, and the value stays 0 when neither works.
  const D3DFORMAT order[2] = {low ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8, low ? D3DFMT_A8R8G8B8 : D3DFMT_A4R4G4B4};
  r.reflectFormat = 0;
  for (D3DFORMAT format : order) {
    if (SupportsRenderTargetTexture(device, format)) {
      r.reflectFormat = format;
      break;
    }
  }

  r.oceanSet = 3;
  // The default never picks 2. Type 1 needs a pure device, hardware vertex processing, a hardware
  // 2.0 vertex shader and a non-excluded 2.0 pixel shader, or else quirk.
  r.oceanType = ((t.pure && t.hardwareVP && vs20 && PixelShader(t, 2, 0)) || t.quirk) ? 1 : 0;
  // With a reflection format, a hardware 1.1 vertex shader without 2.0 gives shoal 2, wave 2,
  // reflect 1, refract 1 and sun 2.
  if (r.reflectFormat != 0) {
    r.oceanWave = 2;
    r.oceanReflect = 1;
    r.oceanRefract = 1;
    r.oceanShoal = 0;
    r.oceanSun = 0;
    if (vs20 || t.quirk) {
      r.oceanShoal = 2;
      r.oceanReflect = 2;
      r.oceanRefract = 2;
      r.oceanSun = 3;
    } else if (vs11 || t.quirk) {
      r.oceanShoal = 2;
      r.oceanSun = 2;
    }
  } else {
    // Without render-target textures the ocean loses waves, reflection, refraction and shoal, and
    // sun becomes a 0/1 flag.
    r.oceanWave = r.oceanReflect = r.oceanRefract = 0;
    r.oceanShoal = 0;
    r.oceanSun = (vs11 || t.quirk) ? 1 : 0;
  }

  r.oceanTex = 0;
  // On low memory, or with hardware vertex processing but no 1.1 vertex shader, the ocean texture
  // and the rough 3D texture size are chosen.
  if (low || (t.hardwareVP && !vs11)) {
    r.oceanTex = 1;
    r.tex3DSize = 2;
  }
  if (!t.hardwareVP && !t.quirk) r.tex3DSize = 2;
  r.detailedReflect = PixelShaderAbove10(t);
  r.partialPrecision = 1;
  r.lens = 1;
  r.landReflect = 0;
  r.landRefract = 0;

  // Quirk, or enough memory with hardware vertex processing, gives far clip 5 (50000) with shadow
  // and sway. Otherwise far clip is 0 (25000).
  const bool distant = t.quirk || (!low && t.hardwareVP);
  r.farClip = distant ? 5 : 0;
  r.shadow = distant ? 1 : 0;
  r.sway = distant ? 1 : 0;
  // maxLod falls to 1 on low memory or without hardware vertex processing, unless quirk is set.
  r.maxLod = (!t.quirk && (low || !t.hardwareVP)) ? 1 : 3;
  r.vertexShader = r.vertexShaderB = (vs11 || t.quirk) ? 1 : 0;
  MultiTextureFlags(t, &r.multiTexture, &r.dot3Modulate);
  r.seaFov = r.seaFar = r.shootRange = 1;
  std::snprintf(r.name, sizeof r.name, "%s", kApplicationName);
  *record = r;
}

// This starts from the defaults, so the device-derived fields stay as they are, then raises the
// user options. shootRange keeps its default of 1. The antialias of 4 is checked only later, by
// ApplyToDevice.
void CRenderSettings::GetHighestSettings(SRenderSettings* record, CDX3DDevice* device) {
  if (record == nullptr) return;
  GetDefaultSettings(record, device);
  const DeviceTraits t = ReadTraits(device);
  SRenderSettings& r = *record;
  r.tex3DSize = 0;
  r.mipmap = 1;
  r.dxt = 1;
  r.texModel = 100;
  r.visibleModel = 100;
  r.particles = INT_MAX;
  r.antialias = 4;
  r.pixelFog = 1;
  r.oceanSet = 3;
  // Type 2 only with a version 2 pixel shader off the listed adapters, else 1.
  r.oceanType = PixelShader(t, 2, 0) ? 2 : 1;
  r.oceanShoal = 2;
  r.oceanWave = 3;
  r.oceanReflect = 3;
  r.oceanRefract = 3;
  r.oceanSun = 4;
  r.oceanTex = 0;
  r.lens = 1;
  r.landReflect = 1;
  r.landRefract = 1;
  r.farClip = 5;
  r.shadow = 1;
  r.sway = 1;
  r.maxLod = 3;
  r.seaFov = 2;
  r.seaFar = 2;
}

// This copies the user's record into the effective one and lowers what the device cannot do.
// softwareCursor, multiStage and name are not copied and keep their earlier effective values.
void CRenderSettings::ApplyToDevice(CDX3DDevice* device) {
  const DeviceTraits t = ReadTraits(device);
  SRenderSettings& p = m_profile;
  SRenderSettings& e = m_effective;

  e.tex2D = p.tex2D;

  e.aspect = p.aspect;
  e.tex3DSize = p.tex3DSize;
  e.mipmap = p.mipmap;
  e.dxt = p.dxt;
  e.texModel = p.texModel;
  e.visibleModel = p.visibleModel;
  e.particles = p.particles;
  e.lens = p.lens;
  // An unsupported sample count leaves the previous effective antialias in place. For example, a
  // profile asking for 4 on a device without it keeps the default 0.
  if (SupportsMultiSample(device, p.antialias)) e.antialias = p.antialias;
  e.pixelFog = p.pixelFog;
  // The fog mode goes to the device at once.
  if (device != nullptr) device->SetTableFog(e.pixelFog);

  // The statistical ocean needs pixel shader 2.0; without it the simple-wave
  // ocean takes its place in the user's record too.
  if (p.oceanType == 2 && !PixelShader(t, 2, 0)) p.oceanType = 1;
  e.oceanType = p.oceanType;

  // A profile format that cannot be a render target becomes 0, which turns off every
  // reflection-based ocean and land feature below.
  e.reflectFormat = SupportsRenderTargetTexture(device, static_cast<D3DFORMAT>(p.reflectFormat)) ? p.reflectFormat : 0;
  if (e.reflectFormat != 0) {
    // Shoal is stored as 0 or 2, so a profile value of 1 becomes 2.
    e.oceanShoal = p.oceanShoal ? 2 : 0;
    e.oceanWave = p.oceanWave;
    e.oceanReflect = p.oceanReflect;
    e.oceanRefract = p.oceanRefract;
    e.oceanSun = p.oceanSun;
  } else {
    e.oceanShoal = e.oceanWave = e.oceanReflect = e.oceanRefract = 0;
    e.oceanSun = p.oceanSun ? 1 : 0;
  }

  e.oceanTex = p.oceanTex > 0 ? 1 : 0;
  e.detailedReflect = (p.detailedReflect && PixelShaderAbove10(t)) ? 1 : 0;
  e.partialPrecision = p.partialPrecision;

  // Land reflection and refraction need the same render-target texture as the ocean.
  e.landReflect = e.reflectFormat != 0 ? p.landReflect : 0;
  e.landRefract = e.reflectFormat != 0 ? p.landRefract : 0;
  e.farClip = p.farClip;
  e.shadow = p.shadow;
  e.sway = p.sway;

  e.maxLod = std::min<BYTE>(p.maxLod, 3);
  // This reads the caps alone, whatever the vertex processing mode, unlike HardwareVertexShader.
  const bool vertexShaders = t.caps.VertexShaderVersion >= D3DVS_VERSION(1, 1);
  e.vertexShader = vertexShaders ? p.vertexShader : 0;
  e.vertexShaderB = vertexShaders ? p.vertexShaderB : 0;
  int multiTexture = 0, dot3Modulate = 0;
  MultiTextureFlags(t, &multiTexture, &dot3Modulate);
  // Each flag needs both the device and the user's choice.
  e.multiTexture = (multiTexture && p.multiTexture) ? 1 : 0;
  e.dot3Modulate = (dot3Modulate && p.dot3Modulate) ? 1 : 0;
  // These are clamped again to 0..2, so an out-of-range value set by code cannot reach the
  // renderer.
  e.seaFov = Clamp(p.seaFov, kQuality);
  e.seaFar = Clamp(p.seaFar, kQuality);
  e.shootRange = Clamp(p.shootRange, kQuality);
}

// This reads the user's record, not the effective one.
void CRenderSettings::GetOceanDetail(SOceanDetail* detail) const {
  if (detail == nullptr) return;
  *detail = {m_profile.oceanType,    m_profile.oceanShoal,   m_profile.oceanWave,
             m_profile.oceanReflect, m_profile.oceanRefract, m_profile.oceanSun};
}

void CRenderSettings::GetOceanPreset(SOceanDetail* detail, int index) {
  // A null detail or an index outside 0..2 leaves the detail unchanged.
  if (detail != nullptr && index >= 0 && index <= 2) *detail = kOceanPresets[index];
}

// The index is stored as given. For a custom index with a null custom, the six ocean values are
// kept and only oceanSet changes.
void CRenderSettings::SetOceanPreset(int index, const SOceanDetail* custom) {
  m_profile.oceanSet = index;
  if (index >= 0 && index <= 2)
    SetOceanValues(m_profile, kOceanPresets[index]);
  else if (custom != nullptr)
    SetOceanValues(m_profile, *custom);
}

// --- option tips ------------------------------------------------------------------------

namespace {

// The message text is taken by id, with no parameters.
void Append(std::u16string& text, DWORD id) {
  text += FormatMessageText(id, std::initializer_list<const CParam*>{});
}

// The text of base + v, or of base itself when v is 0 or less.
void AppendOffset(std::u16string& text, DWORD base, int v) {
  // For example, base 26001 with v 2 gives 26003, and v 0 or a negative v gives 26001.
  Append(text, v > 0 ? base + static_cast<DWORD>(v) : base);
}

}  // namespace

// The tip uses the device defaults, not the user's record. It is a heading message plus one for
// the recommended value. For example, a default tex2D of 2 gives 26000 then 26003. Case 18 and
// unknown n leave the text empty.
void CRenderSettings::GetOptionText(CDX3DDevice* device, std::u16string& text, int n) {
  text.clear();
  SRenderSettings r{};
  GetDefaultSettings(&r, device);
  switch (n) {
    case 0:
      Append(text, 26000);
      AppendOffset(text, 26001, r.tex2D);
      break;
    case 1:
      Append(text, 26004);
      AppendOffset(text, 26005, r.tex3DSize);
      break;
    case 2:
      Append(text, 26008);
      Append(text, r.mipmap ? 26010 : 26009);
      break;
    case 3:
      Append(text, 26011);
      Append(text, r.dxt ? 26012 : 26013);
      break;
    case 4:
      Append(text, 26015);
      break;
    case 5:
      Append(text, 26014);
      break;
    case 6:
      Append(text, 26017);
      break;
    case 7:
      Append(text, 26016);
      break;
    case 8:
      Append(text, 26018);
      // Types 0..2 map to 26019..26021. Any other type adds no value text.
      if (r.oceanType >= 0 && r.oceanType <= 2) Append(text, 26019 + static_cast<DWORD>(r.oceanType));
      break;
    case 9:
      Append(text, 26022);
      AppendOffset(text, 26023, r.oceanType);
      // The note goes on a new line when the caps report no 2.0 pixel shader. The excluded
      // adapters are not considered here.
      if (!SupportsPixelShader20(device)) {
        text += u'\n';
        Append(text, 26071);
      }
      break;
    case 10:
      Append(text, 26026);
      Append(text, r.oceanShoal == 0 ? 26027 : 26028);
      break;
    case 11:
      Append(text, 26029);
      AppendOffset(text, 26030, r.oceanWave);
      break;
    case 12:
      Append(text, 26034);
      AppendOffset(text, 26035, r.oceanReflect);
      break;
    case 13:
      Append(text, 26039);
      AppendOffset(text, 26040, r.oceanRefract);
      break;
    case 14:
      Append(text, 26044);
      AppendOffset(text, 26045, r.oceanSun);
      break;
    case 15:
      Append(text, 26050);
      Append(text, r.oceanTex == 0 ? 26051 : 26052);
      break;
    case 16:
      Append(text, 26053);
      Append(text, r.landReflect ? 26054 : 26055);
      break;
    case 17:
      Append(text, 26056);
      Append(text, r.landRefract ? 26057 : 26058);
      break;
    case 19:
      Append(text, 26059);
      break;
    case 20:
      Append(text, 26060);
      Append(text, r.shadow == 0 ? 26061 : 26062);
      break;
    case 21:
      Append(text, 26072);
      break;
    case 22:
      Append(text, 26063);
      AppendOffset(text, 26064, r.maxLod);
      break;
    case 23:
      Append(text, 26068);
      break;
    case 24:
      Append(text, 26069);
      break;
    case 25:
      Append(text, 26070);
      break;
    default:
      break;
  }
}
