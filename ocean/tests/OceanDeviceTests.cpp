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
