#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ocean/DXFlatOcean.h"
#include "ocean/OceanFactory.h"
#include "ocean/OceanShaders.h"
#include "ocean/tests/FakeOceanEnvironment.h"
#include "ocean/tests/OceanDeviceSupport.h"

namespace {

using otest::FakeOceanEnvironment;
using otest::OceanDevice;

// One device on the default profile for the whole executable's shader tests.
class OceanShaderTest : public testing::Test {
 protected:
  // Made once for the whole suite. When headless OpenGL is missing, shared stays null, and SetUp
  // checks the same condition through OCEAN_NEEDS_GL before it dereferences shared.
  static void SetUpTestSuite() {
    if (d3d9::HeadlessGlAvailable()) shared = new OceanDevice();
  }
  // Deleting the device restores the previous resource handle, frees the loaded library and closes
  // the device. Deleting null is harmless when no device was made.
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }
  void SetUp() override {
    OCEAN_NEEDS_GL();
    ASSERT_TRUE(shared->Ready());
  }
  static OceanDevice* shared;
};
OceanDevice* OceanShaderTest::shared = nullptr;

// Checks 45 vertex-shader ids: 500, 805 and 809 plus the ranges 600 to 620 and 700 to 720. Each
// loaded shader is released so the shared device keeps no extra references between tests.
TEST_F(OceanShaderTest, EveryProgramLoadsThroughItsLoader) {
  CDX3DDevice* device = shared->device;
  std::vector<int> vertexIds = {500, 805, 809};
  for (int id = 600; id <= 620; ++id) vertexIds.push_back(id);
  for (int id = 700; id <= 720; ++id) vertexIds.push_back(id);
  for (int id : vertexIds) {
    IDirect3DVertexShader9* vs = LoadShaderResource(device, id);
    EXPECT_NE(vs, nullptr) << id;
    if (vs) vs->Release();
  }
  IDirect3DPixelShader9* ps = LoadPixelShaderResource(device, 803);
  EXPECT_NE(ps, nullptr);
  if (ps) ps->Release();
  // Missing programs and programs of the wrong kind answer null.
  EXPECT_EQ(LoadShaderResource(device, 9999), nullptr);
  EXPECT_EQ(LoadPixelShaderResource(device, 9999), nullptr);
  // A null device gives null even for an id that loads on a real device.
  EXPECT_EQ(LoadShaderResource(nullptr, 500), nullptr);
  const BOOL none[8] = {};
  // Id 9999 is also absent on the assembler and compiler paths, here with all eight flags off.
  EXPECT_EQ(AssembleVertexShader(device, 9999, BuildShaderMacros(none)), nullptr);
  EXPECT_EQ(CompilePixelShader(device, 9999, BuildShaderMacros(none), 0), nullptr);
}

TEST_F(OceanShaderTest, TextProgramsBuildUnderEveryMacroCombination) {
  CDX3DDevice* device = shared->device;
  // Each of the 256 values of bits sets flag i from bit i, so programs 851, 862, 860 and 830 are
  // built under every on/off combination of the eight flags. Bit 0 also goes to
  // CompilePixelShader's last argument.
  for (int bits = 0; bits < 256; ++bits) {
    BOOL flags[8];
    for (int i = 0; i < 8; ++i) flags[i] = (bits >> i) & 1;
    const SShaderMacros macros = BuildShaderMacros(flags);
    IDirect3DVertexShader9* vs = AssembleVertexShader(device, 851, macros);
    EXPECT_NE(vs, nullptr) << bits;
    if (vs) vs->Release();
    IDirect3DPixelShader9* ps = CompilePixelShader(device, 862, macros, bits & 1);
    EXPECT_NE(ps, nullptr) << bits;
    if (ps) ps->Release();
    vs = AssembleVertexShader(device, 860, macros);
    EXPECT_NE(vs, nullptr) << bits;
    if (vs) vs->Release();
    vs = AssembleVertexShader(device, 830, macros);
    EXPECT_NE(vs, nullptr) << bits;
    if (vs) vs->Release();
  }
  // The surface program adds to the simple one only under FOAM, SUN and CAP
  // (bits 3, 4 and 7): each of their combinations with the rest all off and
  // all on.
  for (int rest : {0, 0x67}) {
    // own's three bits move to flag bits 3, 4 and 7; for example, own 5 with rest 0x67 gives 0x67
    // | 0x08 | 0x80 = 0xEF. 0x67 sets bits 0, 1, 2, 5 and 6, exactly the bits outside those three.
    for (int own = 0; own < 8; ++own) {
      const int bits = rest | (own & 1) << 3 | (own & 2) << 3 | (own & 4) << 5;
      BOOL flags[8];
      for (int i = 0; i < 8; ++i) flags[i] = (bits >> i) & 1;
      IDirect3DPixelShader9* ps = CompilePixelShader(device, 863, BuildShaderMacros(flags), own & 1);
      EXPECT_NE(ps, nullptr) << bits;
      if (ps) ps->Release();
    }
  }
}

}  // namespace

namespace {

// Everything the device holds that a pass may change.
struct SDeviceSnapshot {
  // Render-state, texture-stage-state and sampler-state values in the fixed order Snapshot reads
  // them, so two snapshots compare element by element.
  std::vector<DWORD> values;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  bool operator==(const SDeviceSnapshot& o) const { return values == o.values && vs == o.vs && ps == o.ps; }
};

// Reads render states 7 to 209, then texture-stage states 1 to 32 and sampler states 1 to 13 on
// each of stages 0 to 7. Only values whose Get succeeds are kept, so the device must not be pure,
// since a pure device does not answer these Get calls.
SDeviceSnapshot Snapshot(IDirect3DDevice9* d) {
  SDeviceSnapshot s;
  for (DWORD state = 7; state <= 209; ++state) {
    DWORD v = 0;
    if (SUCCEEDED(d->GetRenderState(D3DRENDERSTATETYPE(state), &v))) s.values.push_back(v);
  }
  for (DWORD stage = 0; stage < 8; ++stage) {
    for (DWORD type = 1; type <= 32; ++type) {
      DWORD v = 0;
      if (SUCCEEDED(d->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), &v))) s.values.push_back(v);
    }
    for (DWORD type = 1; type <= 13; ++type) {
      DWORD v = 0;
      if (SUCCEEDED(d->GetSamplerState(stage, D3DSAMPLERSTATETYPE(type), &v))) s.values.push_back(v);
    }
  }
  d->GetVertexShader(&s.vs);
  d->GetPixelShader(&s.ps);
  // The Get calls add a reference, which is dropped at once because the snapshot only compares
  // pointers.
  if (s.vs) s.vs->Release();
  if (s.ps) s.ps->Release();
  return s;
}

// Frees the ocean through CDXOcean::Destroy with the device it was made on, so OceanPtr must be
// reset while that device still exists.
struct OceanDeleter {
  CDX3DDevice* device;
  void operator()(COcean* ocean) const { CDXOcean::Destroy(ocean, device); }
};
using OceanPtr = std::unique_ptr<CDXFlatOcean, OceanDeleter>;

// reach defaults to 50000, the same far distance the pixel fixture and its band computation use.
OceanPtr MakeFlatOcean(OceanDevice& d, FakeOceanEnvironment& environment, float reach = 50000.0f) {
  return OceanPtr(CreateFlatOcean(d.device, &environment, reach), OceanDeleter{d.device});
}

// Each case builds its own device because the adapter profile is applied when the device is made.
// The nine bools give the expected presence of each target, in the order of the checks below.
TEST(OceanRenderTargets, TargetsPerOptionsFormatAndCaps) {
  OCEAN_NEEDS_GL();
  struct Case {
    const char* name;
    std::function<void(d3d9::AdapterProfile&)> profile;
    std::function<void(FakeOceanEnvironment&)> options;
    bool reflection, refraction, shoal, surface, shadow, sharedShadow, clipRamp, fadeRamp, depth;
    bool multisample = false;
  } cases[] = {
      {"format 0",
       {},
       [](FakeOceanEnvironment& e) {
         // A target format of D3DFMT_UNKNOWN is expected to yield no targets at all, even with
         // every option on.
         e.reflection = e.refraction = e.beach = e.sunDetailed = 1;
         e.shoalMode = 2;
         e.targetFormat = D3DFMT_UNKNOWN;
       },
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false},
      {"format refused",
       {},
       [](FakeOceanEnvironment& e) {
         e.reflection = e.refraction = 1;
         e.targetFormat = D3DFMT_A16B16G16R16F;
       },
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false},
      {"everything, shadow shares the reflection",
       {},
       [](FakeOceanEnvironment& e) {
         e.reflection = e.refraction = e.beach = e.sunDetailed = 1;
         e.shoalMode = 2;
       },
       true,
       true,
       true,
       true,
       true,
       true,
       true,
       true,
       false},
      {"reflection off with the detailed sun",
       {},
       [](FakeOceanEnvironment& e) { e.sunDetailed = 1; },
       true,
       false,
       false,
       false,
       true,
       true,
       true,
       false,
       false},
      {"no colour-write cap: own shadow target",
       [](d3d9::AdapterProfile& p) { p.caps.PrimitiveMiscCaps &= ~DWORD(D3DPMISCCAPS_COLORWRITEENABLE); },
       [](FakeOceanEnvironment& e) { e.reflection = e.sunDetailed = 1; }, true, false, false, false, true, false, true,
       false, false},
      {"targets larger than the back buffer: own depth surface",
       {},
       [](FakeOceanEnvironment& e) {
         // A 128-texel refraction target is larger than the 64-pixel test window, so the ocean is
         // expected to make its own depth surface.
         e.refraction = 1;
         e.refractionSize = 128;
       },
       false,
       true,
       false,
       false,
       false,
       false,
       false,
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OceanDevice d(c.profile);
    ASSERT_TRUE(d.Ready());
    FakeOceanEnvironment environment;
    c.options(environment);
    OceanPtr ocean = MakeFlatOcean(d, environment);
    ASSERT_NE(ocean, nullptr);
    EXPECT_EQ(ocean->GetReflectionTexture() != nullptr, c.reflection);
    EXPECT_EQ(ocean->GetRefractionTexture() != nullptr, c.refraction);
    EXPECT_EQ(ocean->GetShoalTexture() != nullptr, c.shoal);
    EXPECT_EQ(ocean->GetSurfaceEffectTexture() != nullptr, c.surface);
    EXPECT_EQ(ocean->GetShadowTexture() != nullptr, c.shadow);
    // Sharing is tested only when a shadow exists, so two null textures never count as shared.
    EXPECT_EQ(c.shadow && ocean->GetShadowTexture() == ocean->GetReflectionTexture(), c.sharedShadow);
    EXPECT_EQ(ocean->GetClipRamp() != nullptr, c.clipRamp);
    EXPECT_EQ(ocean->GetFadeRamp() != nullptr, c.fadeRamp);
    EXPECT_EQ(ocean->GetDepthSurface() != nullptr, c.depth);
  }
}

// Expected pass programs per profile: the 2.0 case gives only 851, and the 1.1 cases chain three
// programs, with foam adding 613. Each fixed-function case expects a single program chosen by
// stage count, options and the DOT3 cap.
TEST(OceanPasses, ChainPerAdapterProfile) {
  OCEAN_NEEDS_GL();
  // A pixel shader version of 0 leaves only fixed function. Cases that also need fewer stages call
  // it first and then narrow the caps.
  auto fixedFunction = [](d3d9::AdapterProfile& p) { p.caps.PixelShaderVersion = 0; };
  struct Case {
    const char* name;
    std::function<void(d3d9::AdapterProfile&)> profile;
    std::function<void(FakeOceanEnvironment&)> options;
    std::vector<int> ids;
  } cases[] = {
      {"pixel shader 2.0: one pass",
       {},
       [](FakeOceanEnvironment& e) { e.reflection = e.refraction = e.sun = 1; },
       {851}},
      {"pixel shader 1.1 with detailed reflection and sun",
       [](d3d9::AdapterProfile& p) { p.caps.PixelShaderVersion = D3DPS_VERSION(1, 1); },
       [](FakeOceanEnvironment& e) {
         e.psMajor = 1;
         e.psMinor = 1;
         e.reflection = e.reflectionDetailed = e.sun = 1;
       },
       {610, 805, 614}},
      {"pixel shader 1.1 with foam too",
       [](d3d9::AdapterProfile& p) { p.caps.PixelShaderVersion = D3DPS_VERSION(1, 1); },
       [](FakeOceanEnvironment& e) {
         e.psMajor = 1;
         e.psMinor = 1;
         e.reflection = e.reflectionDetailed = e.sun = e.beach = 1;
       },
       {610, 805, 614, 613}},
      {"fixed function, reflection, two stages",
       [&](d3d9::AdapterProfile& p) {
         fixedFunction(p);
         p.caps.MaxTextureBlendStages = 2;
         p.caps.MaxSimultaneousTextures = 2;
       },
       [](FakeOceanEnvironment& e) {
         e.psMajor = 0;
         e.reflection = 1;
       },
       {616}},
      {"fixed function, refraction with the temporary register",
       fixedFunction,
       [](FakeOceanEnvironment& e) {
         e.psMajor = 0;
         e.refraction = 1;
         e.reflection = 1;
       },
       {619}},
      {"fixed function, everything in one pass",
       fixedFunction,
       [](FakeOceanEnvironment& e) {
         e.psMajor = 0;
         e.refraction = e.reflection = e.beach = 1;
         e.shoalMode = 2;
       },
       {608}},
      {"fixed function without DOT3 and too few stages: the basic pass",
       [&](d3d9::AdapterProfile& p) {
         fixedFunction(p);
         p.caps.MaxTextureBlendStages = 1;
         p.caps.MaxSimultaneousTextures = 1;
         p.caps.TextureOpCaps &= ~DWORD(D3DTEXOPCAPS_DOTPRODUCT3);
       },
       [](FakeOceanEnvironment& e) {
         e.psMajor = 0;
         e.reflection = e.refraction = 1;
       },
       {600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OceanDevice d(c.profile);
    ASSERT_TRUE(d.Ready());
    FakeOceanEnvironment environment;
    c.options(environment);
    OceanPtr ocean = MakeFlatOcean(d, environment);
    ASSERT_NE(ocean, nullptr);
    EXPECT_EQ(ocean->GetPassShaderIds(), c.ids);
  }
}

// Runs at pixel shader 2.0, 1.1 and fixed function. Each level gets a fresh device whose psMajor
// and psMinor options match the caps.
TEST(OceanPasses, DrawingLeavesEveryDeviceStateAsItFoundIt) {
  OCEAN_NEEDS_GL();
  for (int ps : {2, 1, 0}) {
    SCOPED_TRACE(ps);
    OceanDevice d([&](d3d9::AdapterProfile& p) {
      p.pureDevice = false;  // the states are read back
      // Both the profile flag and the device cap bit are cleared, so the device is made non-pure
      // and Snapshot can read states.
      p.caps.DevCaps &= ~DWORD(D3DDEVCAPS_PUREDEVICE);
      p.caps.PixelShaderVersion = ps == 2 ? D3DPS_VERSION(2, 0) : ps == 1 ? D3DPS_VERSION(1, 1) : 0;
    });
    ASSERT_TRUE(d.Ready());
    FakeOceanEnvironment environment;
    environment.psMajor = ps;
    environment.psMinor = ps == 1 ? 1 : 0;
    environment.reflection = environment.reflectionDetailed = environment.refraction = environment.sun = 1;
    OceanPtr ocean = MakeFlatOcean(d, environment);
    ASSERT_NE(ocean, nullptr);
    // An empty pass list would let the comparison pass without anything being drawn.
    ASSERT_FALSE(ocean->GetPasses().empty());
    CCamera camera;
    camera.SetEyeTarget(D3DXVECTOR4(0, 300, 0, 1), D3DXVECTOR4(0, 0, -300, 1));
    camera.SetClipRange(10, 20000);
    d.device->SetCamera(&camera);
    // Default states plus additive ONE/ONE blending give the snapshot non-default values that
    // every pass must put back.
    d.device->SetDefaultRenderStates();
    d.device->SetAlphaBlendEnable(1);
    d.device->SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE);
    IDirect3DDevice9* d3d = d.device->GetD3DDevice();
    const SDeviceSnapshot before = Snapshot(d3d);
    ASSERT_FALSE(before.values.empty());
    ASSERT_TRUE(d.device->BeginScene());
    // The call log is cleared just before Draw, so the DrawIndexedPrimitive check sees only the
    // ocean's calls.
    d.recorder->ClearCalls();
    ocean->Draw(d.device);
    d.device->EndScene();
    EXPECT_FALSE(d.recorder->CallsOf("DrawIndexedPrimitive").empty());
    EXPECT_TRUE(Snapshot(d3d) == before);
    d.device->SetCamera(nullptr);
  }
}

TEST(OceanPasses, RecipeValuesEqualToTheCachedOnesAreRecorded) {
  OCEAN_NEEDS_GL();
  OceanDevice d;
  ASSERT_TRUE(d.Ready());
  FakeOceanEnvironment environment;
  auto ocean = MakeFlatOcean(d, environment);
  ASSERT_NE(ocean, nullptr);
  // Alpha blending is already off in the cache when the passes are built;
  // the recipe's "off" must still be in both blocks.
  d.device->SetAlphaBlendEnable(0);
  d.recorder->ClearCalls();
  // Render state 27 is D3DRS_ALPHABLENDENABLE. Each SetRenderState(27, 0) between a
  // BeginStateBlock and its EndStateBlock is counted, and a count of 2 means the value was written
  // into both blocks despite the cache.
  ASSERT_TRUE(ocean->BuildPasses(d.device));
  bool recording = false;
  int recorded = 0;
  for (const std::string& call : d.recorder->Calls()) {
    // rfind(prefix, 0) == 0 is a starts-with test on the logged call text.
    if (call.rfind("BeginStateBlock", 0) == 0) recording = true;
    if (call.rfind("EndStateBlock", 0) == 0) recording = false;
    if (recording && call == "SetRenderState(27, 0)") ++recorded;
  }
  EXPECT_EQ(recorded, 2);
}

}  // namespace

namespace {

// A one-texel ocean texture holding the flat normal (0, 1, 0).
CDXTexture* FlatNormalTexture(CDX3DDevice* device) {
  // Managed pool, so level 0 can be locked and written directly.
  IDirect3DTexture9* t = device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  if (t == nullptr) return nullptr;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(t->LockRect(0, &locked, nullptr, 0))) {
    *static_cast<DWORD*>(locked.pBits) = 0x008080FFu;
    t->UnlockRect(0);
  }
  auto* entry = new SImageEntry;
  entry->textures.push_back(t);
  auto* texture = new CDXTexture(1);
  texture->SetImage(device, 0, entry);
  entry->Release();
  return texture;
}

// Clears a render-target texture by pointing render target 0 at its top level, then restores the
// previous target. Both surface references taken here are released.
void FillTarget(CDX3DDevice* device, IDirect3DTexture9* texture, D3DCOLOR colour) {
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  IDirect3DSurface9* kept = device->GetRenderTarget(0);
  device->SetRenderTarget(level);
  device->GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
  device->SetRenderTarget(kept);
  kept->Release();
  level->Release();
}

// The flat ocean drawn with its shader-2.0 pass into a 64 x 64 back buffer
// cleared to blue, the camera 300 up looking down by `pitch` degrees.
class FlatOceanPixels : public rtest::StandInFixture {
 protected:
  // An early return leaves module null, which TearDown checks before it restores the resource
  // handle.
  void SetUp() override {
    StandInFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module = ::LoadLibraryA("QSBenchmark.dll");
    ASSERT_NE(module, nullptr);
    previous = AfxGetResourceHandle();
    AfxSetResourceHandle(module);
    // The ocean data loader hands back the one-texel flat normal, so the water has no slope
    // anywhere.
    environment.loadOceanData = [this] { return FlatNormalTexture(device); };
    environment.sky = {0, 0, 0, 1};
    environment.water = environment.deep = {0, 0, 0, 1};
  }
  void TearDown() override {
    ocean.reset();
    if (module != nullptr) {
      AfxSetResourceHandle(previous);
      ::FreeLibrary(module);
    }
    StandInFixture::TearDown();
  }
  // The ocean is remade on each call so the test's environment options take effect. The eye sits
  // 300 up and looks 1000 units along -z, tilted down by pitch; at 10 degrees the target is at y
  // 300 - 173.6 = 126.4, z -984.8.
  std::vector<uint32_t> Draw(float pitch) {
    ocean = OceanPtr(CreateFlatOcean(device, &environment, 50000.0f), OceanDeleter{device});
    EXPECT_NE(ocean, nullptr);
    if (!ocean) return {};
    EXPECT_EQ(ocean->GetPassShaderIds(), std::vector<int>{851});
    const float a = pitch * 3.14159265f / 180.0f;
    camera.SetEyeTarget(D3DXVECTOR4(0, 300, 0, 1), D3DXVECTOR4(0, 300 - std::sin(a) * 1000, -std::cos(a) * 1000, 1));
    camera.SetClipRange(10, 20000);
    device->SetCamera(&camera);
    // onTargets runs after the ocean exists and the camera is set, so it can fill the ocean's own
    // targets or switch on fog before the frame.
    if (onTargets) onTargets();
    // The back buffer is cleared to pure blue, so pixels with a blue channel below 0x80 are taken
    // as water.
    ClearTo(0xFF0000FF);
    device->GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_TRUE(device->BeginScene());
    ocean->Draw(device);
    device->EndScene();
    device->SetCamera(nullptr);
    return ReadBackBuffer();
  }

  HMODULE module = nullptr;
  HINSTANCE previous = nullptr;
  FakeOceanEnvironment environment;
  OceanPtr ocean{nullptr, OceanDeleter{nullptr}};
  CCamera camera;
  std::function<void()> onTargets;
};

TEST_F(FlatOceanPixels, RefractionOnlyUpToTheHorizonRowThePlanePredicts) {
  environment.refraction = 1;
  onTargets = [this] { FillTarget(device, ocean->GetRefractionTexture(), 0xFF00FF00); };
  const std::vector<uint32_t> pixels = Draw(10.0f);
  ASSERT_FALSE(pixels.empty());
  // Below: the refraction target (a little darkened by the Fresnel weight
  // towards the black sky colour); above the water's far edge: the clear.
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 32, 60), 0xFF00FF00, 20)) << std::hex << At(pixels, 32, 60);
  EXPECT_EQ(At(pixels, 32, 2) & 0xFFFFFF, 0x0000FFu);
  // The far edge of the water: the row of the band's top slope.
  SFlatOceanBand band;
  // Band for a 64 x 64 view of the plane at height 0 out to 50000. band.high is scaled against
  // half the view-plane size to give a row: 0 maps to row 32 and v/2 maps to row 0.
  ASSERT_TRUE(ComputeFlatOceanBand(camera, 0.0f, 50000.0f, 64, 64, 1.0f, &band));
  const float v = camera.GetViewPlaneSize();
  const float edgeRow = 32.0f - band.high / (v / 2) * 32.0f;
  ASSERT_GT(edgeRow, 10.0f);
  ASSERT_LT(edgeRow, 30.0f);
  for (int y = 0; y < 64; ++y) {
    const bool water = (At(pixels, 32, y) & 0xFF) < 0x80;
    // Rows within one of edgeRow are left unchecked to allow for rasterisation at the edge.
    if (y < edgeRow - 1.0f) {
      EXPECT_FALSE(water) << y << " edge " << edgeRow;
    }
    if (y > edgeRow + 1.0f) {
      EXPECT_TRUE(water) << y << " edge " << edgeRow;
    }
  }
}

TEST_F(FlatOceanPixels, ReflectionOnlyGrowsTowardsTheHorizon) {
  environment.reflection = 1;
  onTargets = [this] { FillTarget(device, ocean->GetReflectionTexture(), 0xFFFF0000); };
  const std::vector<uint32_t> pixels = Draw(5.0f);
  ASSERT_FALSE(pixels.empty());
  // Red of the bottom-centre pixel, the nearest water in view.
  const int nearRed = int((At(pixels, 32, 63) >> 16) & 0xFF);
  int farRed = 0;
  for (int y = 0; y < 64; ++y) {
    const uint32_t p = At(pixels, 32, y);
    if ((p & 0xFF) < 0x80) {  // the first water row
      farRed = int((p >> 16) & 0xFF);
      break;
    }
  }
  // The first water row from the top, the farthest water, must carry more than 40 levels more of
  // the reflection's red than the nearest.
  EXPECT_GT(farRed, nearRed + 40) << farRed << " " << nearRed;
  EXPECT_EQ(At(pixels, 32, 63) & 0xFF00, 0u);  // nothing but the reflection's red
}

TEST_F(FlatOceanPixels, FarFogCoversTheWater) {
  environment.refraction = 1;
  onTargets = [this] {
    FillTarget(device, ocean->GetRefractionTexture(), 0xFF00FF00);
    // Linear fog ends at 100 while the eye is 300 above the water, so every water point is past
    // the fog end and should take the full magenta fog colour.
    device->SetFog(D3DFOG_LINEAR, 0.0f, 100.0f, 0xFFFF00FF);
    device->SetFogEnable(1);
  };
  const std::vector<uint32_t> pixels = Draw(45.0f);
  ASSERT_FALSE(pixels.empty());
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 32, 40), 0xFFFF00FF, 6)) << std::hex << At(pixels, 32, 40);
  device->SetFogEnable(0);
}

}  // namespace

namespace {

// Texel (x, y) of a render-target texture as 0xAARRGGBB.
uint32_t TexelAt(CDX3DDevice* device, IDirect3DTexture9* texture, int x, int y) {
  // Default-pool render targets cannot be locked, so level 0 is copied into a system-memory
  // surface of the same size and format and read there. Four bytes per texel are assumed, and
  // texel keeps its initial value when any step fails.
  IDirect3DDevice9* d = device->GetD3DDevice();
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* copy = nullptr;
  uint32_t texel = 0xDEADBEEF;
  D3DSURFACE_DESC desc;
  if (FAILED(texture->GetSurfaceLevel(0, &level))) return texel;
  level->GetDesc(&desc);
  if (SUCCEEDED(
          d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
      SUCCEEDED(d->GetRenderTargetData(level, copy))) {
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      texel = *reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 4);
      copy->UnlockRect();
    }
  }
  if (copy) copy->Release();
  level->Release();
  return texel;
}
uint32_t FirstTexel(CDX3DDevice* device, IDirect3DTexture9* texture) {
  return TexelAt(device, texture, 0, 0);
}

// Options that make every target, with the shadow sharing the reflection texture. onRender gets
// which from 0 to 5, records whether a nested BeginScene opens, and records the camera height for
// pass 0.
TEST(OceanTargetPasses, EachPassDrawsItsSceneAndTheShadowCallbacksOpenTheirOwn) {
  OCEAN_NEEDS_GL();
  OceanDevice d;
  ASSERT_TRUE(d.Ready());
  FakeOceanEnvironment environment;
  environment.reflection = environment.refraction = environment.beach = environment.sunDetailed = 1;
  environment.shoalMode = 2;
  environment.sky = {0.2f, 0.4f, 0.6f, 1.0f};
  environment.sunLight.SetDirection({0.3f, -0.8f, 0.2f});
  bool sceneOpens[6] = {};
  std::vector<float> cameraHeights;
  environment.onRender = [&](CDX3DDevice* device, int which) {
    if (which >= 4) {
      // The shadow callbacks bracket their own scenes.
      sceneOpens[which] = device->BeginScene();
      if (sceneOpens[which]) device->EndScene();
    } else {
      // Inside the pass's scene: another one is refused.
      sceneOpens[which] = device->BeginScene();
      if (sceneOpens[which]) device->EndScene();
    }
    if (which == 0) cameraHeights.push_back(device->GetCamera()->GetEye().y);
  };
  OceanPtr ocean = MakeFlatOcean(d, environment);
  ASSERT_NE(ocean, nullptr);
  ASSERT_EQ(ocean->GetShadowTexture(), ocean->GetReflectionTexture());
  CCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(0, 300, 0, 1), D3DXVECTOR4(0, 0, -300, 1));
  d.device->SetCamera(&camera);
  IDirect3DSurface9* before = d.device->GetRenderTarget(0);
  ocean->RenderTargets(d.device);
  // Each of the six callbacks must run exactly once per RenderTargets call.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(environment.renderCalls[i], 1) << i;
  EXPECT_FALSE(sceneOpens[0] || sceneOpens[1] || sceneOpens[2] || sceneOpens[3]);
  EXPECT_TRUE(sceneOpens[4]);
  EXPECT_TRUE(sceneOpens[5]);
  // The reflection is drawn from the mirrored camera; the camera and the
  // target are back afterwards.
  ASSERT_EQ(cameraHeights.size(), 1u);
  // Mirroring the eye at height 300 in the water plane y = 0 gives -300.
  EXPECT_NEAR(cameraHeights[0], -300.0f, 1e-3f);
  EXPECT_EQ(d.device->GetCamera(), &camera);
  IDirect3DSurface9* after = d.device->GetRenderTarget(0);
  EXPECT_EQ(after, before);
  after->Release();
  before->Release();
  // The shared reflection and shadow texture: the sky colour with alpha 0,
  // from which the additive shadow starts.
  const uint32_t texel = FirstTexel(d.device, ocean->GetReflectionTexture());
  EXPECT_EQ(texel >> 24, 0u) << std::hex << texel;
  // Sky 0.2, 0.4, 0.6 is 51, 102, 153 out of 255, that is 0x33, 0x66, 0x99, accepted within 2 per
  // channel.
  EXPECT_TRUE(rtest::ColorNear(texel, 0x00336699, 2)) << std::hex << texel;
  d.device->SetCamera(nullptr);
}

TEST(OceanTargetPasses, BlurOfAnImpulseSpreadsItEvenly) {
  OCEAN_NEEDS_GL();
  OceanDevice d;
  ASSERT_TRUE(d.Ready());
  IDirect3DTexture9* target =
      d.device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  ASSERT_NE(target, nullptr);
  CDXBlurTexture blur;
  ASSERT_TRUE(blur.Create(d.device, 16, 16, D3DFMT_A8R8G8B8, 1));
  // A white texel at (0, 0) on black: a 3 x 3 box blur leaves 1/9 of it there.
  FillTarget(d.device, target, 0);
  IDirect3DSurface9* level = nullptr;
  target->GetSurfaceLevel(0, &level);
  IDirect3DSurface9* kept = d.device->GetRenderTarget(0);
  d.device->SetRenderTarget(level);
  const D3DRECT texel = {0, 0, 1, 1};
  d.device->GetD3DDevice()->Clear(1, &texel, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  d.device->SetRenderTarget(kept);
  kept->Release();
  level->Release();
  blur.Apply(d.device, target);
  const uint32_t result = FirstTexel(d.device, target);
  // Clamped addressing repeats the edge: the corner sees its texel 4 times.
  const int expected = 4 * 255 / 9;
  EXPECT_NEAR(int((result >> 8) & 0xFF), expected, 8) << std::hex << result;
  EXPECT_NEAR(int(result >> 24), expected, 8) << std::hex << result;
  blur.ReleaseDeviceObjects(d.device);
  target->Release();
}

TEST(OceanTargetPasses, ACasterLeavesShadowAlphaBelowIt) {
  OCEAN_NEEDS_GL();
  // Without the colour-write cap the shadow gets its own target, separate from the reflection.
  OceanDevice d([](d3d9::AdapterProfile& p) { p.caps.PrimitiveMiscCaps &= ~DWORD(D3DPMISCCAPS_COLORWRITEENABLE); });
  ASSERT_TRUE(d.Ready());
  FakeOceanEnvironment environment;
  environment.sunDetailed = 1;  // own shadow target, no reflection pass
  environment.sunLight.SetDirection({0.0f, -1.0f, 0.0f});
  struct Vertex {
    float x, y, z;
    DWORD colour;
  };
  environment.onRender = [&](CDX3DDevice* device, int which) {
    // Only callback 4 draws here, and it opens its own scene, which succeeds outside a pass.
    if (which != 4 || !device->BeginScene()) return;
    // A square 100 above the water around the point the camera looks at.
    const Vertex quad[4] = {{-60, 100, -360, 0xFFFFFFFF},
                            {60, 100, -360, 0xFFFFFFFF},
                            {-60, 100, -240, 0xFFFFFFFF},
                            {60, 100, -240, 0xFFFFFFFF}};
    // The square spans x -60 to 60 and z -360 to -240 at height 100, centred over (0, 0, -300),
    // the camera's target. Lighting is off, the world matrix is identity and culling is off, so
    // the white vertex colours are drawn whatever the winding.
    device->SetLighting(0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetWorldMatrix(&identity);
    device->SetCullMode(D3DCULL_NONE);
    device->SetVertexFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->GetD3DDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    device->EndScene();
  };
  OceanPtr ocean = MakeFlatOcean(d, environment);
  ASSERT_NE(ocean, nullptr);
  ASSERT_NE(ocean->GetShadowTexture(), nullptr);
  ASSERT_NE(ocean->GetShadowTexture(), ocean->GetReflectionTexture());
  CCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(0, 300, 0, 1), D3DXVECTOR4(0, 0, -300, 1));
  camera.SetClipRange(10, 5000);
  d.device->SetCamera(&camera);
  ocean->RenderTargets(d.device);
  EXPECT_EQ(environment.renderCalls[4], 1);
  // The shadow falls straight down onto the water point in the middle of
  // the view; the corners stay clear.
  const int edge = environment.sunSize;
  // With the sun straight down, the caster should land in the middle texel of the sunSize-square
  // shadow target. It should leave alpha above 0x80 there and 0 at texel (0, 0).
  EXPECT_GT(TexelAt(d.device, ocean->GetShadowTexture(), edge / 2, edge / 2) >> 24, 0x80u);
  EXPECT_EQ(TexelAt(d.device, ocean->GetShadowTexture(), 0, 0) >> 24, 0u);
  d.device->SetCamera(nullptr);
}

}  // namespace
