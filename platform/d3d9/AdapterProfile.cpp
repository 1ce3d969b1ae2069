/*
 * Builds the adapter descriptions a Direct3D object reports. DefaultProfile fills an identifier,
 * the caps from CapableCaps, and the mode and format lists. Vs11Profile and
 * SoftwareVertexProcessingProfile copy that profile and lower or clear selected caps.
 * CurrentAdapters returns the list set by SetAdapterProfiles when it is non-empty, read under
 * g_mutex. Otherwise it returns one profile chosen by the QSB_ADAPTER environment variable. When a
 * display is present, UseDisplayDesktop moves that profile's desktop mode to the display's size.
 * Each call builds a fresh profile, so a changed variable or desktop shows up on the next call.
 */
#include "platform/d3d9/AdapterProfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/d3d9/shader/ShaderInterface.h"
#include "platform/win32/Sdl.h"

namespace d3d9 {
namespace {

// snprintf writes at most size - 1 characters and ends them with a null, so a text longer than an
// identifier array is cut short instead of overrunning it; passing it through "%s" keeps any '%'
// in it literal.
void SetText(char* dst, size_t size, const char* text) {
  std::snprintf(dst, size, "%s", text);
}

// Caps of a shader model 2.0 card with eight texture stages and 4096-texel textures; every field
// not set here stays zero from the value-initialised c{}, and the weaker profiles start from this
// block and mask bits off.
D3DCAPS9 CapableCaps() {
  D3DCAPS9 c{};
  c.DeviceType = D3DDEVTYPE_HAL;
  c.Caps2 =
      D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP;
  c.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c.CursorCaps = D3DCURSORCAPS_COLOR;
  c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
              D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
              D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
              D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
              D3DDEVCAPS_PUREDEVICE;
  // No D3DPMISCCAPS_CLIPTLVERTS: pre-transformed vertices are not clipped by
  // their z, their depth is clamped to 0..1.
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                        D3DPMISCCAPS_SEPARATEALPHABLEND;
  c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                 D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ANISOTROPY |
                 D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_COLORPERSPECTIVE |
                 D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS |
                 D3DPRASTERCAPS_MULTISAMPLE_TOGGLE;
  // 0xFF sets the low eight bits of both compare-caps fields and 0x3FFF the low fourteen of both
  // blend-caps fields; any bit above those reads as unsupported.
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;
  c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                D3DPSHADECAPS_FOGGOURAUD;
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_ALPHAPALETTE |
                  D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_POW2 |
                  D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  c.StretchRectFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                         D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
  c.MaxTextureWidth = c.MaxTextureHeight = 4096;
  c.MaxTextureRepeat = 8192;
  c.MaxTextureAspectRatio = 4096;
  c.MaxAnisotropy = 16;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = c.GuardBandTop = -8192.f;
  c.GuardBandRight = c.GuardBandBottom = 8192.f;
  c.StencilCaps = 0xFF;
  // The low 16 bits of FVFCaps hold the number of texture coordinate sets a vertex may carry (here
  // 8); D3DFVFCAPS_PSIZE adds a per-vertex point size.
  c.FVFCaps = 8 | D3DFVFCAPS_PSIZE;
  // Keeps the low 26 bits and then clears the two bump-mapping ops, so those two are the only ops
  // below bit 26 reported as unsupported.
  c.TextureOpCaps = 0x03FFFFFF & ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = 8;
  c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                           D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
  c.MaxActiveLights = 8;
  c.MaxUserClipPlanes = 6;
  c.MaxVertexBlendMatrices = 4;
  c.MaxVertexBlendMatrixIndex = 0;
  c.MaxPointSize = 64.f;
  c.MaxPrimitiveCount = 0xFFFFF;
  // A MaxVertexIndex above 0xFFFF tells applications that 32-bit indices may be used.
  c.MaxVertexIndex = 0xFFFFFF;
  c.MaxStreams = 16;
  c.MaxStreamStride = 255;
  c.VertexShaderVersion = D3DVS_VERSION(2, 0);
  c.MaxVertexShaderConst = 256;
  c.PixelShaderVersion = D3DPS_VERSION(2, 0);
  c.PixelShader1xMaxValue = shader::kPixelShader1xMaxValue;
  c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
  c.NumberOfAdaptersInGroup = 1;
  c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                D3DDTCAPS_USHORT4N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
  c.NumSimultaneousRTs = 1;
  // The fields in order are Caps, DynamicFlowControlDepth, NumTemps and StaticFlowControlDepth;
  // the pixel form adds NumInstructionSlots, so the result is 12 temporaries for each stage and 96
  // pixel instruction slots.
  c.VS20Caps = {0, 0, 12, 1};
  c.PS20Caps = {D3DPS20CAPS_ARBITRARYSWIZZLE, 0, 12, 0, 96};
  c.MaxVShaderInstructionsExecuted = 65535;
  c.MaxPShaderInstructionsExecuted = 512;
  return c;
}

// Lists every size for each format at 60 Hz, grouped by format in the order of `formats` and
// ascending within a group. Two formats give 18 modes. UseDisplayDesktop depends on that ascending
// order when it inserts.
std::vector<D3DDISPLAYMODE> FixedModes(const std::vector<D3DFORMAT>& formats) {
  static const UINT sizes[][2] = {{640, 480},  {800, 600},   {1024, 768},  {1152, 864}, {1280, 720},
                                  {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}};
  std::vector<D3DDISPLAYMODE> modes;
  for (D3DFORMAT f : formats)
    for (auto& s : sizes) modes.push_back({s[0], s[1], 60, f});
  return modes;
}

// With a display, the desktop mode is the display's size, and that size is
// one of the modes of every display format (if the fixed list lacks it).
void UseDisplayDesktop(AdapterProfile& p) {
  // A size of zero or less counts as none. The profile then keeps the fixed 1280 x 1024 desktop
  // mode, and the refresh rate and format are never touched here.
  const SIZE desktop = win32::GetDesktopSize();
  if (desktop.cx <= 0 || desktop.cy <= 0) return;
  p.desktopMode.Width = UINT(desktop.cx);
  p.desktopMode.Height = UINT(desktop.cy);
  for (D3DFORMAT f : p.displayFormats) {
    auto same = [&](const D3DDISPLAYMODE& m) {
      return m.Format == f && m.Width == p.desktopMode.Width && m.Height == p.desktopMode.Height;
    };
    // No duplicate is added: a desktop of 1920 x 1080 is already in the fixed list for each
    // format, so the list stays unchanged.
    if (std::any_of(p.modes.begin(), p.modes.end(), same)) continue;
    // Keep each format's modes in ascending size.
    auto at = std::find_if(p.modes.begin(), p.modes.end(), [&](const D3DDISPLAYMODE& m) {
      return m.Format == f &&
             (m.Width > p.desktopMode.Width || (m.Width == p.desktopMode.Width && m.Height > p.desktopMode.Height));
    });
    // When nothing in this format is larger (say 2560 x 1440), base() of the reverse hit points
    // just past the format's last mode. If the format has no modes at all, rend().base() is
    // begin(), so the mode goes first.
    if (at == p.modes.end())
      at =
          std::find_if(p.modes.rbegin(), p.modes.rend(), [&](const D3DDISPLAYMODE& m) { return m.Format == f; }).base();
    // `at` is found again on each pass of the loop, so the iterators this insert invalidates are
    // never reused.
    p.modes.insert(at, {p.desktopMode.Width, p.desktopMode.Height, 60, f});
  }
}

AdapterProfile DefaultProfile() {
  AdapterProfile p;
  p.name = "default";
  SetText(p.identifier.Driver, sizeof p.identifier.Driver, "qsb_d3d9.so");
  SetText(p.identifier.Description, sizeof p.identifier.Description, "QSB Direct3D 9 on OpenGL 4.5");
  SetText(p.identifier.DeviceName, sizeof p.identifier.DeviceName, "\\\\.\\DISPLAY1");
  // Packs four 16-bit parts from high to low, giving driver version 6.14.10.1.
  p.identifier.DriverVersion.QuadPart = (LONGLONG(6) << 48) | (LONGLONG(14) << 32) | (LONGLONG(10) << 16) | 1;
  p.identifier.VendorId = 0x5153;  // this implementation's own ids, no real vendor's
  p.identifier.DeviceId = 0x0009;
  p.identifier.Revision = 1;
  p.identifier.DeviceIdentifier = {0x51534239, 0x0009, 0x0001, {'Q', 'S', 'B', 'd', '3', 'd', '9', 0}};
  p.identifier.WHQLLevel = 1;
  p.caps = CapableCaps();
  p.deviceTypes = {D3DDEVTYPE_HAL};
  // This desktop mode stays in effect when headless or when the display reports no size.
  p.desktopMode = {1280, 1024, 60, D3DFMT_X8R8G8B8};
  p.displayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  // Building the modes from displayFormats keeps the two consistent: 9 sizes times 2 formats gives
  // 18 modes.
  p.modes = FixedModes(p.displayFormats);
  p.textureFormats = {D3DFMT_A8R8G8B8,
                      D3DFMT_X8R8G8B8,
                      D3DFMT_A8B8G8R8,
                      D3DFMT_R5G6B5,
                      D3DFMT_X1R5G5B5,
                      D3DFMT_A1R5G5B5,
                      D3DFMT_A4R4G4B4,
                      D3DFMT_X4R4G4B4,
                      D3DFMT_A8R3G3B2,
                      D3DFMT_A8,
                      D3DFMT_L8,
                      D3DFMT_A8L8,
                      D3DFMT_P8,
                      D3DFMT_DXT1,
                      D3DFMT_DXT2,
                      D3DFMT_DXT3,
                      D3DFMT_DXT4,
                      D3DFMT_DXT5,
                      D3DFMT_A2R10G10B10,
                      D3DFMT_G16R16,
                      D3DFMT_A16B16G16R16,
                      D3DFMT_R16F,
                      D3DFMT_A16B16G16R16F,
                      D3DFMT_R32F};
  p.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                           D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
  p.depthStencilFormats = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};
  p.autoGenMipmapFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
  // These are the multisample types besides D3DMULTISAMPLE_NONE, each with one quality level.
  p.multiSampleTypes = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES};
  p.multiSampleQualityLevels = 1;
  return p;
}

AdapterProfile Vs11Profile() {
  AdapterProfile p = DefaultProfile();
  p.name = "vs11";
  SetText(p.identifier.Description, sizeof p.identifier.Description,
          "QSB Direct3D 9 on OpenGL 4.5 (vs_1_1, no pixel shaders, 2 stages)");
  p.identifier.DeviceId = 0x0011;
  p.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
  p.caps.MaxVertexShaderConst = 96;
  p.caps.PixelShaderVersion = 0;
  p.caps.PixelShader1xMaxValue = 0;
  p.caps.PS20Caps = {};
  p.caps.VS20Caps = {};
  p.caps.MaxTextureBlendStages = 2;
  p.caps.MaxSimultaneousTextures = 2;
  p.caps.TextureOpCaps &= ~(D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP);
  p.caps.PrimitiveMiscCaps &= ~(D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_SEPARATEALPHABLEND);
  p.caps.Caps2 &= ~D3DCAPS2_CANAUTOGENMIPMAP;
  p.autoGenMipmapFormats.clear();
  p.multiSampleTypes = {D3DMULTISAMPLE_2_SAMPLES};
  p.videoMemoryBytes = 64u * 1024u * 1024u;
  return p;
}

// Clears the hardware transform-and-light and pure-device bits and zeroes the vertex-pipeline
// caps. hardwareVertexProcessing and pureDevice are set false to match the cleared DevCaps bits.
// Pixel shader caps stay as in the default profile.
AdapterProfile SoftwareVertexProcessingProfile() {
  AdapterProfile p = DefaultProfile();
  p.name = "swvp";
  SetText(p.identifier.Description, sizeof p.identifier.Description,
          "QSB Direct3D 9 on OpenGL 4.5 (software vertex processing)");
  p.identifier.DeviceId = 0x0012;
  p.caps.DevCaps &= ~(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE);
  p.caps.VertexShaderVersion = 0;
  p.caps.MaxVertexShaderConst = 0;
  p.caps.MaxVertexBlendMatrices = 0;
  p.caps.MaxActiveLights = 0;
  p.caps.MaxUserClipPlanes = 0;
  p.caps.VertexProcessingCaps = 0;
  p.caps.MaxStreams = 0;
  p.hardwareVertexProcessing = false;
  p.pureDevice = false;
  return p;
}

// g_mutex guards only g_scripted, which tests set through SetAdapterProfiles while other threads
// may be in CurrentAdapters.
std::mutex g_mutex;
std::vector<AdapterProfile> g_scripted;

}  // namespace

// Must name every profile MakeAdapterProfile recognises, since CurrentAdapters uses this list to
// decide whether a QSB_ADAPTER value is known.
std::vector<std::string> AdapterProfileNames() {
  return {"default", "vs11", "swvp"};
}

// Any other name, the empty one included, gives the default profile without an error; the warning
// comes only from CurrentAdapters.
AdapterProfile MakeAdapterProfile(const std::string& name) {
  if (name == "vs11") return Vs11Profile();
  if (name == "swvp") return SoftwareVertexProcessingProfile();
  return DefaultProfile();
}

std::vector<AdapterProfile> CurrentAdapters() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns a copy of the scripted list; the inner scope releases g_mutex before the environment
    // is read.
    if (!g_scripted.empty()) return g_scripted;
  }
  const char* env = std::getenv("QSB_ADAPTER");
  // Unset or empty both select "default".
  std::string name = env && *env ? env : "default";
  bool known = false;
  for (const std::string& n : AdapterProfileNames()) known |= (n == name);
  if (!known) {
    // Said once per name: the adapters are listed again by every
    // Direct3DCreate9 and by the settings program's checks.
    static std::mutex warnedMutex;
    // Holds only the last unknown name warned about, so a repeated name stays silent while
    // alternating between two unknown names warns each time; its own mutex guards it against
    // concurrent calls.
    static std::string warned;
    std::lock_guard<std::mutex> lock(warnedMutex);
    if (warned != name)
      std::fprintf(stderr, "d3d9: unknown adapter profile '%s' in QSB_ADAPTER; using 'default'\n", name.c_str());
    warned = name;
  }
  AdapterProfile profile = MakeAdapterProfile(known ? name : "default");
  // Headless runs keep the fixed desktop mode, so their results do not depend on a display.
  if (!win32::IsHeadless()) UseDisplayDesktop(profile);
  return {profile};
}

// Moves the list in whole. An empty list makes CurrentAdapters fall back to QSB_ADAPTER again, and
// ScopedAdapterProfiles depends on that in its destructor.
void SetAdapterProfiles(std::vector<AdapterProfile> adapters) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_scripted = std::move(adapters);
}

}  // namespace d3d9
