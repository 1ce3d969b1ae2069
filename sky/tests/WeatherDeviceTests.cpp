// Rain, snow and the splash on the headless stand-in: the manager over the
// demo textures of a data folder of the test's own, the device list across
// destruction and reset, the splash's passes, and the pixels of a rain
// streak and a snow flake.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/tests/TestFiles.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/Camera.h"
#include "render/tests/ModelDeviceFixture.h"
#include "sky/FallParticle.h"
#include "sky/FallParticleManager.h"
#include "sky/RainSplash.h"
#include "sky/SkyPack.h"
#include "tools/datagen/SkyPackWriter.h"

namespace {

const float kNoWind[4] = {0, 0, 1, 0};
const float kWindX[4] = {1, 0, 0, 0};

class WeatherDevice : public modeltest::ModelDeviceTest {
 protected:
  void SetUp() override {
    folder.Write("1000/wt000003.bin", datagen::DemoSnowFlakeTexture());
    folder.Write("1000/ef100000.bin", datagen::DemoRippleTexture());
    SetSkyDataFolder(folder.Dir());
  }
  void TearDown() override {
    device.SetCamera(nullptr);
    SetSkyDataFolder("");
    modeltest::ModelDeviceTest::TearDown();
  }
  bool Open() {
    if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) return false;
    textureCreator.SetDevice(&device);
    return true;
  }
  // Looks along -z from (0, 1000, 0).
  void LookAhead(float farZ = 100000.0f) {
    camera.SetPerspective(1.0f, 1.0f, 10.0f, farZ);
    camera.SetEyeTarget(D3DXVECTOR4(0, 1000, 0, 1), D3DXVECTOR4(0, 1000, -100, 1));
    device.SetCamera(&camera);
  }
  static int Brightness(DWORD pixel) { return int(pixel >> 16 & 0xFF); }

  coretest::TempDir folder;
  CCamera camera;
};

TEST_F(WeatherDevice, ManagerMakesItsSetsAndLeavesTheDeviceListClean) {
  if (!Open()) QSB_MISSING("no headless GL");
  CFallParticleManager manager;
  ASSERT_TRUE(manager.Create(&device, TRUE, &textureCreator));
  ASSERT_NE(manager.GetRain(), nullptr);
  ASSERT_NE(manager.GetSnow(), nullptr);
  ASSERT_NE(manager.GetSplash(), nullptr);
  EXPECT_NE(manager.GetSnow()->GetTexture(), nullptr);
  EXPECT_NE(manager.GetSplash()->GetTexture(), nullptr);
  EXPECT_TRUE(manager.GetRain()->IsLinked());
  EXPECT_TRUE(manager.GetSnow()->IsLinked());
  EXPECT_TRUE(manager.GetSplash()->IsLinked());
  // A reset re-makes the dynamic buffers.
  device.NotifyLostDevice();
  EXPECT_EQ(manager.GetRain()->GetVertexBuffer(), nullptr);
  EXPECT_EQ(manager.GetSplash()->GetVertexBuffer(), nullptr);
  EXPECT_NE(manager.GetSplash()->GetIndexBuffer(), nullptr);  // managed: kept
  EXPECT_TRUE(device.NotifyResetDevice());
  EXPECT_NE(manager.GetRain()->GetVertexBuffer(), nullptr);
  EXPECT_NE(manager.GetSnow()->GetVertexBuffer(), nullptr);
  EXPECT_NE(manager.GetSplash()->GetVertexBuffer(), nullptr);
  // Gone from the list with the objects: the next reset meets nothing freed.
  manager.Destroy();
  device.NotifyLostDevice();
  EXPECT_TRUE(device.NotifyResetDevice());
  // Again, with the splash dropped on its own.
  ASSERT_TRUE(manager.Create(&device, TRUE, &textureCreator));
  manager.DestroySplash();
  device.NotifyLostDevice();
  EXPECT_TRUE(device.NotifyResetDevice());
  // Without the flake texture the manager fails.
  SetSkyDataFolder(folder.Dir() + "missing/");
  CFallParticleManager none;
  EXPECT_FALSE(none.Create(&device, FALSE, &textureCreator));
  EXPECT_EQ(none.GetRain(), nullptr);
  EXPECT_EQ(none.GetSnow(), nullptr);
}

TEST_F(WeatherDevice, SplashDrawsOnePassPerVisibleRippleAndRestoresTheCamera) {
  if (!Open()) QSB_MISSING("no headless GL");
  CRainSplash splash;
  ASSERT_TRUE(splash.Create(&device, &textureCreator));
  splash.SetIntensity(1.0f);
  for (int i = 0; i < 4; ++i) splash.Update(0.1f);
  int visible = 0;
  for (UINT i = 0; i < splash.GetRippleCount(); ++i) visible += splash.GetRipple(i).alpha > CRainSplash::kMinAlpha;
  ASSERT_GT(visible, 0);
  // Looking down at the sea at an angle.
  camera.SetPerspective(1.0f, 1.0f, 10.0f, 50000.0f);
  camera.SetEyeTarget(D3DXVECTOR4(5000, 1000, 7000, 1), D3DXVECTOR4(5000, 0, 6000, 1));
  device.SetCamera(&camera);
  d3d9::RecordingDevice* rec = device.StartRecording();
  device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_TRUE(device.BeginScene());
  splash.Render(&device);
  device.EndScene();
  const auto draws = rec->CallsOf("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), size_t(visible));
  for (const std::string& d : draws) EXPECT_EQ(d, "DrawIndexedPrimitive(5, 0, 0, 256, 0, 506)");
  EXPECT_EQ(device.GetCamera(), &camera);
  EXPECT_EQ(splash.GetFadeDistance(), 50000.0f);
  // The ripples show on the water in the lower part of the view.
  const std::vector<DWORD> pixels = ReadPixels();
  int lit = 0;
  for (DWORD p : pixels) lit += Brightness(p) > 0;
  EXPECT_GT(lit, 0);
  // Looking up at the sky there is no water to draw on.
  camera.SetEyeTarget(D3DXVECTOR4(0, 1000, 0, 1), D3DXVECTOR4(0, 2000, -10, 1));
  device.SetCamera(&camera);
  rec->ClearCalls();
  ASSERT_TRUE(device.BeginScene());
  splash.Render(&device);
  device.EndScene();
  EXPECT_TRUE(rec->CallsOf("DrawIndexedPrimitive").empty());
}

TEST_F(WeatherDevice, ARainStreakFadesToNothingAtItsTail) {
  if (!Open()) QSB_MISSING("no headless GL");
  LookAhead();
  CRain rain;
  SFallParticleParams p = RainParams();
  p.count = 1;
  ASSERT_TRUE(rain.Create(&device, p));
  rain.Reset(D3DXVECTOR4(0, 0, 0, 1), 1.0f);
  rain.Update(1.0f / 30.0f, D3DXVECTOR4(0, 0, 0, 1), kNoWind, 0.0f, 1.0f);
  // A drop straight ahead, its streak reaching up from just below the eye.
  rain.GetParticles()[0] = {0, -500, -8000, 1, 1, 0.0f};
  rain.Prepare(&device);
  ASSERT_EQ(rain.GetDrawCount(), 1u);
  device.SetZEnable(FALSE);
  device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_TRUE(device.BeginScene());
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device.SetWorldMatrix(&identity);
  rain.Draw(&device);
  device.EndScene();
  const std::vector<DWORD> pixels = ReadPixels();
  // The brightest column, and its lit run from the head (bottom) up.
  int column = 0, best = -1;
  for (UINT x = 0; x < kSize; ++x) {
    int sum = 0;
    for (UINT y = 0; y < kSize; ++y) sum += Brightness(pixels[y * kSize + x]);
    if (sum > best) best = sum, column = int(x);
  }
  std::vector<int> run;
  for (int y = int(kSize) - 1; y >= 0; --y) {
    const int b = Brightness(pixels[y * kSize + column]);
    if (b > 0 || !run.empty()) run.push_back(b);
  }
  while (!run.empty() && run.back() == 0) run.pop_back();
  ASSERT_GE(run.size(), 6u);
  // Brightest at the head (alpha 32 of 255 over black), fading to nothing.
  EXPECT_GE(run.front(), 24);
  EXPECT_LE(run.front(), 33);
  EXPECT_LE(run.back(), 6);
  for (std::size_t i = 2; i < run.size(); ++i) EXPECT_LE(run[i], run[i - 2] + 1) << i;
}

TEST_F(WeatherDevice, ASnowQuadLiesAlongItsScreenMotion) {
  if (!Open()) QSB_MISSING("no headless GL");
  LookAhead();
  CSnow snow;
  SFallParticleParams p = SnowParams();
  p.count = 1;
  ASSERT_TRUE(snow.Create(&device, p, &textureCreator));
  snow.Reset(D3DXVECTOR4(0, 0, 0, 1), 1.0f);
  struct Case {
    const float* wind;
    float speed;
    bool wide;  // stretched across the screen; else as wide as high
  };
  // Falling straight down a flake moves no farther across than its size in
  // a frame, so it stays square; a strong wind along x stretches it across.
  for (const Case& c : {Case{kNoWind, 0.0f, false}, Case{kWindX, 30.0f, true}}) {
    snow.Update(0.1f, D3DXVECTOR4(0, 0, 0, 1), c.wind, c.speed, 1.0f);
    snow.GetParticles()[0] = {0, 1000, -1000, 1, 1, 0.0f};
    snow.Prepare(&device);
    ASSERT_EQ(snow.GetDrawCount(), 1u);
    device.SetZEnable(FALSE);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_TRUE(device.BeginScene());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device.SetWorldMatrix(&identity);
    snow.Draw(&device);
    device.EndScene();
    const std::vector<DWORD> pixels = ReadPixels();
    int minX = int(kSize), maxX = -1, minY = int(kSize), maxY = -1;
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x)
        if (Brightness(pixels[y * kSize + x]) > 40) {
          minX = std::min(minX, int(x)), maxX = std::max(maxX, int(x));
          minY = std::min(minY, int(y)), maxY = std::max(maxY, int(y));
        }
    ASSERT_GE(maxX, 0) << c.speed;
    const int w = maxX - minX + 1, h = maxY - minY + 1;
    if (c.wide)
      EXPECT_GT(w, h + 8) << c.speed;
    else
      EXPECT_NEAR(w, h, 2) << c.speed;
  }
}

}  // namespace
