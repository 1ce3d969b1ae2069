#include <gtest/gtest.h>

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
  static void SetUpTestSuite() {
    if (d3d9::HeadlessGlAvailable()) shared = new OceanDevice();
  }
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

TEST_F(OceanShaderTest, EveryProgramLoadsThroughItsLoader) {
  CDX3DDevice* device = shared->device;
  std::vector<int> vertexIds = {500, 805};
  for (int id = 600; id <= 620; ++id) vertexIds.push_back(id);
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
  EXPECT_EQ(LoadShaderResource(nullptr, 500), nullptr);
  const BOOL none[8] = {};
  EXPECT_EQ(AssembleVertexShader(device, 9999, BuildShaderMacros(none)), nullptr);
  EXPECT_EQ(CompilePixelShader(device, 9999, BuildShaderMacros(none), 0), nullptr);
}

TEST_F(OceanShaderTest, TextProgramsBuildUnderEveryMacroCombination) {
  CDX3DDevice* device = shared->device;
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
  }
}

}  // namespace

namespace {

// Everything the device holds that a pass may change.
struct SDeviceSnapshot {
  std::vector<DWORD> values;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  bool operator==(const SDeviceSnapshot& o) const { return values == o.values && vs == o.vs && ps == o.ps; }
};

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
  if (s.vs) s.vs->Release();
  if (s.ps) s.ps->Release();
  return s;
}

struct OceanDeleter {
  CDX3DDevice* device;
  void operator()(COcean* ocean) const { CDXOcean::Destroy(ocean, device); }
};
using OceanPtr = std::unique_ptr<CDXFlatOcean, OceanDeleter>;

OceanPtr MakeFlatOcean(OceanDevice& d, FakeOceanEnvironment& environment, float reach = 50000.0f) {
  return OceanPtr(CreateFlatOcean(d.device, &environment, reach), OceanDeleter{d.device});
}

TEST(OceanRenderTargets, TargetsPerOptionsFormatAndCaps) {
  OCEAN_NEEDS_GL();
  struct Case {
    const char* name;
    std::function<void(d3d9::AdapterProfile&)> profile;
    std::function<void(FakeOceanEnvironment&)> options;
    bool reflection, refraction, shoal, surface, shadow, sharedShadow, clipRamp, fadeRamp, depth;
  } cases[] = {
      {"format 0",
       {},
       [](FakeOceanEnvironment& e) {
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
    EXPECT_EQ(c.shadow && ocean->GetShadowTexture() == ocean->GetReflectionTexture(), c.sharedShadow);
    EXPECT_EQ(ocean->GetClipRamp() != nullptr, c.clipRamp);
    EXPECT_EQ(ocean->GetFadeRamp() != nullptr, c.fadeRamp);
    EXPECT_EQ(ocean->GetDepthSurface() != nullptr, c.depth);
  }
}

TEST(OceanPasses, ChainPerAdapterProfile) {
  OCEAN_NEEDS_GL();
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

TEST(OceanPasses, DrawingLeavesEveryDeviceStateAsItFoundIt) {
  OCEAN_NEEDS_GL();
  for (int ps : {2, 1, 0}) {
    SCOPED_TRACE(ps);
    OceanDevice d([&](d3d9::AdapterProfile& p) {
      p.pureDevice = false;  // the states are read back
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
    ASSERT_FALSE(ocean->GetPasses().empty());
    CCamera camera;
    camera.SetEyeTarget(D3DXVECTOR4(0, 300, 0, 1), D3DXVECTOR4(0, 0, -300, 1));
    camera.SetClipRange(10, 20000);
    d.device->SetCamera(&camera);
    d.device->SetDefaultRenderStates();
    d.device->SetAlphaBlendEnable(1);
    d.device->SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE);
    IDirect3DDevice9* d3d = d.device->GetD3DDevice();
    const SDeviceSnapshot before = Snapshot(d3d);
    ASSERT_FALSE(before.values.empty());
    ASSERT_TRUE(d.device->BeginScene());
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
  ASSERT_TRUE(ocean->BuildPasses(d.device));
  bool recording = false;
  int recorded = 0;
  for (const std::string& call : d.recorder->Calls()) {
    if (call.rfind("BeginStateBlock", 0) == 0) recording = true;
    if (call.rfind("EndStateBlock", 0) == 0) recording = false;
    if (recording && call == "SetRenderState(27, 0)") ++recorded;
  }
  EXPECT_EQ(recorded, 2);
}

}  // namespace
