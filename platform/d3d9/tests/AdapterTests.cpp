/*
 * These tests check what IDirect3D9 reports from the adapter profiles installed for each test.
 * They cover capability fields, format and multisample queries, scripted adapters with their modes
 * and identifiers, and profile choice through an environment variable. Device creation tests need
 * headless OpenGL and are skipped without it. Each test creates and releases its own IDirect3D9.
 * Most scope their profiles with ScopedAdapterProfiles so that the installed list does not leak
 * into the next test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/win32/Sdl.h"

namespace {

using d3d9::AdapterProfile;
using d3d9::MakeAdapterProfile;
using d3d9::ScopedAdapterProfiles;

// The "default" profile gives one adapter reporting vertex and pixel shader 2.0 and hardware
// transform.
TEST(AdapterProfiles, DefaultProfileIsACapableCard) {
  ScopedAdapterProfiles scoped({MakeAdapterProfile("default")});
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  ASSERT_EQ(d3d->GetAdapterCount(), 1u);
  D3DCAPS9 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(2, 0));
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
  EXPECT_TRUE(caps.PS20Caps.Caps & D3DPS20CAPS_ARBITRARYSWIZZLE);
  EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
  EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
  EXPECT_EQ(caps.MaxVertexBlendMatrices, 4u);
  EXPECT_EQ(caps.MaxUserClipPlanes, 6u);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
  // A HAL device that reports the null-reference cap would be skipped by
  // device enumeration as one that does not render.
  EXPECT_FALSE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE);
  EXPECT_TRUE(caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA);
  EXPECT_TRUE(caps.CursorCaps & D3DCURSORCAPS_COLOR);
  // A REF device is not part of the default adapter.
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
  // Two different errors: a device type missing from an existing adapter gives NOTAVAILABLE, and
  // an adapter ordinal past the count gives INVALIDCALL.
  EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
  d3d->Release();
}

struct FormatCase {
  DWORD usage;
  D3DRESOURCETYPE type;
  D3DFORMAT format;
  HRESULT expected;
};

TEST(AdapterProfiles, CheckDeviceFormatAnswersFromTheProfile) {
  ScopedAdapterProfiles scoped({MakeAdapterProfile("default")});
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  const FormatCase cases[] = {
      {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A8L8, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3D_OK},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE},
      // No depth textures (shadow maps).
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
      {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DOK_NOAUTOGEN},
      {0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
  };
  // Every row uses an X8R8G8B8 display format. The streamed message names the row that failed.
  for (const FormatCase& c : cases) {
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
        << "format " << c.format << " usage " << c.usage;
  }
  d3d->Release();
}

// "vs11" is the low-end profile: vertex shader 1.1, no pixel shaders, two blend stages, no
// automatic mipmaps, and multisampling up to 2 samples only.
TEST(AdapterProfiles, WeakProfileHasNoPixelShadersTwoStagesAndNoAutoGen) {
  ScopedAdapterProfiles scoped({MakeAdapterProfile("vs11")});
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DCAPS9 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
  EXPECT_EQ(caps.PixelShaderVersion, 0u);
  EXPECT_EQ(caps.MaxTextureBlendStages, 2u);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE,
                                   D3DFMT_A8R8G8B8),
            D3DOK_NOAUTOGEN);
  DWORD quality = 0;
  EXPECT_EQ(
      d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_2_SAMPLES, &quality),
      D3D_OK);
  EXPECT_EQ(
      d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES, &quality),
      D3DERR_NOTAVAILABLE);
  d3d->Release();
}

TEST(AdapterProfiles, MultiSampleTypesAndQualityLevels) {
  ScopedAdapterProfiles scoped({MakeAdapterProfile("default")});
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  DWORD quality = 0;
  // The quality count comes back as 1 for each supported type, including D3DMULTISAMPLE_NONE.
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_NONE, &quality),
            D3D_OK);
  EXPECT_EQ(quality, 1u);
  // A depth format is accepted as the surface format and answers like a colour format.
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_D24S8, FALSE, D3DMULTISAMPLE_4_SAMPLES, &quality),
            D3D_OK);
  EXPECT_EQ(quality, 1u);
  // A null quality pointer is passed on a call that fails anyway.
  EXPECT_EQ(
      d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_8_SAMPLES, nullptr),
      D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D32),
            D3DERR_NOTAVAILABLE);
  d3d->Release();
}

// Profiles become adapters in list order. The first gets a REF device and modes in two formats;
// the second is a vs11 card with its own identifier and only R5G6B5 display formats.
TEST(AdapterProfiles, ScriptedAdaptersWithRefDeviceAndOddModes) {
  AdapterProfile first = MakeAdapterProfile("default");
  first.deviceTypes = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
  first.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1280, 720, 75, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_R5G6B5}};
  AdapterProfile second = MakeAdapterProfile("vs11");
  second.identifier.VendorId = 0x8086;
  second.identifier.DeviceId = 0x2582;
  second.modes = {{640, 480, 60, D3DFMT_R5G6B5}};
  second.displayFormats = {D3DFMT_R5G6B5};
  ScopedAdapterProfiles scoped({first, second});

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_EQ(d3d->GetAdapterCount(), 2u);
  // Modes are counted per format. Adapter 0 lists two X8R8G8B8 modes and one R5G6B5 mode, and
  // adapter 1 lists none in X8R8G8B8.
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 1u);
  EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u);
  D3DDISPLAYMODE mode;
  // Index 1 returns the second X8R8G8B8 mode as listed in the profile, 1280x720 at 75 Hz. Index 2
  // is past the count of two.
  ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 1280u);
  EXPECT_EQ(mode.Height, 720u);
  EXPECT_EQ(mode.RefreshRate, 75u);
  EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3DERR_INVALIDCALL);

  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
  EXPECT_EQ(id.VendorId, 0x8086u);
  EXPECT_EQ(id.DeviceId, 0x2582u);
  EXPECT_EQ(d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);

  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
  // Adapter 1 has no REF device, and X8R8G8B8 is not among its display formats, so both queries
  // fail.
  EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
  // An A8R8G8B8 back buffer is accepted on an X8R8G8B8 display.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3D_OK);
  D3DCAPS9 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
  ASSERT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.AdapterOrdinal, 1u);
  d3d->Release();
}

TEST(AdapterProfiles, EnvironmentVariableSelectsTheProfile) {
  // The profile is read from QSB_ADAPTER on each CurrentAdapters call. An unknown name or an unset
  // variable both fall back to "default".
  setenv("QSB_ADAPTER", "vs11", 1);
  auto adapters = d3d9::CurrentAdapters();
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].name, "vs11");
  setenv("QSB_ADAPTER", "no-such-card", 1);
  adapters = d3d9::CurrentAdapters();
  EXPECT_EQ(adapters[0].name, "default");
  unsetenv("QSB_ADAPTER");
  EXPECT_EQ(d3d9::CurrentAdapters()[0].name, "default");
}

TEST(AdapterProfiles, WrongSdkVersionGivesNoObject) {
  // An SDK version other than D3D_SDK_VERSION yields no object at all.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

struct BehaviorCase {
  const char* profile;
  DWORD behavior;
  HRESULT expected;
};

TEST(AdapterProfiles, CreateDeviceHonoursBehaviorFlags) {
  // Device creation needs a real headless OpenGL 4.5 context, so the test is marked missing rather
  // than failed without one.
  if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
  const BehaviorCase cases[] = {
      {"default", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, D3D_OK},
      {"default", D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, D3D_OK},
      {"default", D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, D3DERR_INVALIDCALL},
      {"default", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
      {"default", 0, D3DERR_INVALIDCALL},
      {"swvp", D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
      {"swvp", D3DCREATE_MIXED_VERTEXPROCESSING, D3DERR_INVALIDCALL},
      {"swvp", D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3D_OK},
  };
  for (const BehaviorCase& c : cases) {
    // Each case gets its own profile scope and IDirect3D9. A release count of 0 on both objects
    // shows that the case left no references behind.
    ScopedAdapterProfiles scoped({MakeAdapterProfile(c.profile)});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, c.behavior, &pp, &device), c.expected)
        << c.profile << " behaviour 0x" << std::hex << c.behavior;
    if (device) {
      D3DCAPS9 caps;
      device->GetDeviceCaps(&caps);
      // On the "swvp" profile only software vertex processing succeeds. The created device then
      // reports four blend matrices and vertex shader 2.0.
      if (std::string(c.profile) == "swvp") {
        // Software processing provides what the hardware caps lack.
        EXPECT_EQ(caps.MaxVertexBlendMatrices, 4u);
        EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(2, 0));
      }
      EXPECT_EQ(device->Release(), 0u);
    }
    EXPECT_EQ(d3d->Release(), 0u);
  }
}

TEST(AdapterProfiles, FullScreenNeedsAModeOfTheAdapter) {
  if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
  ScopedAdapterProfiles scoped({MakeAdapterProfile("default")});
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  // 1000x700 is not a mode of the default adapter, so full-screen creation fails and leaves the
  // device pointer null. 640x480 then succeeds.
  pp.BackBufferWidth = 1000;
  pp.BackBufferHeight = 700;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = FALSE;
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device, nullptr);
  pp.BackBufferWidth = 640;
  pp.BackBufferHeight = 480;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

}  // namespace

namespace {

// The default adapter's desktop is the display's (a fixed 1280x1024 one
// headless), and its size is a mode of every display format.
TEST(AdapterDesktop, TheDesktopModeIsTheDisplaysAndOneOfTheModes) {
  // Installs an empty profile list directly, without a scope. The test still expects adapter 0 to
  // answer display mode queries.
  d3d9::SetAdapterProfiles({});
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE desktop;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  // Headless, the desktop is a fixed 1280x1024. Otherwise it must match the real desktop size.
  if (win32::IsHeadless()) {
    EXPECT_EQ(desktop.Width, 1280u);
    EXPECT_EQ(desktop.Height, 1024u);
  } else {
    EXPECT_EQ(LONG(desktop.Width), win32::GetDesktopSize().cx);
    EXPECT_EQ(LONG(desktop.Height), win32::GetDesktopSize().cy);
  }
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    bool listed = false;
    UINT previous = 0;
    for (UINT i = 0; i < d3d->GetAdapterModeCount(0, format); ++i) {
      D3DDISPLAYMODE mode;
      ASSERT_EQ(d3d->EnumAdapterModes(0, format, i, &mode), D3D_OK);
      listed |= mode.Width == desktop.Width && mode.Height == desktop.Height;
      // Each mode's sort key is width × 65536 + height, so modes must ascend by width and then
      // height. For example, 800x600 gives 52429400 and 1024x768 gives 67109632.
      EXPECT_GE(mode.Width * 65536 + mode.Height, previous) << "modes in ascending size";
      previous = mode.Width * 65536 + mode.Height;
    }
    // The desktop size must appear among the modes of each display format.
    EXPECT_TRUE(listed) << format;
  }
  d3d->Release();
}

}  // namespace
