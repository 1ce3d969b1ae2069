// The sky on the stand-in device: buffers, drawing, and vertex shader 501
// against the processor's colours.
#include <gtest/gtest.h>

#include <cstdlib>

#include "render/Camera.h"
#include "render/tests/ModelDeviceFixture.h"
#include "sky/ScatteringSkyDome.h"

namespace {

// The resource library beside the test, as the program loads it.
class SkyDeviceTest : public modeltest::ModelDeviceTest {
 protected:
  void SetUp() override {
    m_savedModule = win32::GetResourceModule();
    m_library = LoadLibraryA("QSBenchmark.dll");
    if (m_library != nullptr) win32::SetResourceModule(m_library);
  }
  void TearDown() override {
    win32::SetResourceModule(m_savedModule);
    if (m_library != nullptr) FreeLibrary(m_library);
    modeltest::ModelDeviceTest::TearDown();
  }

  // Looks up and to the side from just above the water, far distance 20000.
  void PlaceCamera() {
    camera.SetPerspective(1.2f, 1.0f, 1.0f, 20000.0f);
    camera.SetEyeTarget(D3DXVECTOR4(0, 10, 0, 1), D3DXVECTOR4(300, 400, 1000, 1));
    camera.UpdateView();
    device.SetCamera(&camera);
    device.ApplyCamera();
    // The sky's matrices are right-handed.
    D3DXMATRIX projection;
    device.BuildProjectionRH(&projection, &camera);
    device.SetViewMatrix(&camera.GetViewMatrix());
    device.SetProjectionMatrix(&projection);
  }

  std::vector<DWORD> Draw(CScatteringSkyDome& dome) {
    device.SetZEnable(FALSE);
    device.SetTexture(0, nullptr);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(device.BeginScene());
    dome.Update();
    dome.Render(&device, &camera.GetEye().x);
    device.EndScene();
    return ReadPixels();
  }

  static SkyParams DuskParams() {
    SSkyParamValues v;
    v.direction[0] = 0.3f, v.direction[1] = -0.15f, v.direction[2] = -1.0f;
    v.block.sun.r = 1.0f, v.block.sun.g = 0.95f, v.block.sun.b = 0.85f;
    v.block.sun.intensity = 0.9f;
    v.block.sun.asymmetry = 0.7f;
    v.block.sun.phaseStrength = 0.4f;
    v.block.sun.glowStrength = 0.3f;
    v.block.sky.r = 0.3f, v.block.sky.g = 0.5f, v.block.sky.b = 0.9f;
    v.block.sky.strength = 0.35f;
    v.block.sky.heightScale = 0.3f;
    v.block.extinction.r = 1.0f, v.block.extinction.g = 0.8f, v.block.extinction.b = 0.6f;
    v.block.extinction.strength = 0.6f;
    v.block.extinction.heightScale = 0.15f;
    v.block.haze.r = 0.8f, v.block.haze.g = 0.8f, v.block.haze.b = 0.85f;
    v.block.haze.strength = 0.3f;
    v.block.haze.heightScale = 0.06f;
    v.block.ambient[0] = 0.05f, v.block.ambient[1] = 0.06f, v.block.ambient[2] = 0.1f;
    v.rings = 10;
    v.segments = 24;
    v.flags = 7;
    SkyParams p;
    WriteSkyParams(v, p);
    return p;
  }

  CCamera camera;

 private:
  HMODULE m_savedModule = nullptr;
  HMODULE m_library = nullptr;
};

TEST_F(SkyDeviceTest, ShaderColoursMatchTheProcessorsColours) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) GTEST_SKIP() << "no headless GL";
  ASSERT_NE(win32::GetResourceModule(), nullptr);
  PlaceCamera();
  CScatteringSkyDome dynamic, shader;
  ASSERT_TRUE(dynamic.Create(&device, DuskParams(), 15000.0f, kSkyModeDynamic));
  ASSERT_TRUE(shader.Create(&device, DuskParams(), 15000.0f, kSkyModeShader));
  ASSERT_NE(shader.GetShader(), nullptr);
  const std::vector<DWORD> expected = Draw(dynamic);
  const std::vector<DWORD> actual = Draw(shader);
  int lit = 0, worst = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if ((expected[i] & 0xFFFFFF) != 0) ++lit;
    for (int shift : {0, 8, 16}) {
      const int a = int(expected[i] >> shift & 0xFF), b = int(actual[i] >> shift & 0xFF);
      worst = std::max(worst, std::abs(a - b));
    }
  }
  EXPECT_GT(lit, int(expected.size()) / 2);  // the sky fills most of the view
  // The processor truncates to bytes, the device rounds: one step apart.
  EXPECT_LE(worst, 1);
  // The static mode gives the processor's colours too.
  CScatteringSkyDome fixed;
  ASSERT_TRUE(fixed.Create(&device, DuskParams(), 15000.0f, kSkyModeStatic));
  EXPECT_EQ(Draw(fixed), expected);
}

TEST_F(SkyDeviceTest, HorizonColourNeedsBuffersAndResetRebuildsThem) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) GTEST_SKIP() << "no headless GL";
  PlaceCamera();
  CScatteringSkyDome dome;
  EXPECT_EQ(dome.GetHorizonColor(camera), D3DXVECTOR4(1, 1, 1, 1));
  ASSERT_TRUE(dome.Create(&device, DuskParams(), 15000.0f, kSkyModeDynamic));
  EXPECT_TRUE(dome.HasBuffers());
  const D3DXVECTOR4 horizon = dome.GetHorizonColor(camera);
  EXPECT_NE(horizon, D3DXVECTOR4(1, 1, 1, 1));
  dome.OnLostDevice(&device);
  EXPECT_FALSE(dome.HasBuffers());
  EXPECT_EQ(dome.GetHorizonColor(camera), D3DXVECTOR4(1, 1, 1, 1));
  EXPECT_TRUE(dome.OnResetDevice(&device));
  EXPECT_EQ(dome.GetHorizonColor(camera), horizon);
  // Radius 0 is refused; a new radius in mode 2 refills the buffer.
  EXPECT_FALSE(dome.SetRadius(&device, 0.0f));
  EXPECT_TRUE(dome.SetMode(&device, kSkyModeStatic));
  EXPECT_TRUE(dome.SetRadius(&device, 12000.0f));
  EXPECT_TRUE(dome.HasBuffers());
  EXPECT_EQ(dome.GetRadius(), 12000.0f);
  // Without the shader resource mode 0 fails.
  win32::SetResourceModule(nullptr);
  CScatteringSkyDome noShader;
  EXPECT_FALSE(noShader.Create(&device, DuskParams(), 15000.0f, kSkyModeShader));
}

}  // namespace
