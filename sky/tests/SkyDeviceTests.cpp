// The sky on the stand-in device: buffers, drawing, and vertex shader 501
// against the processor's colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/tests/TestFiles.h"
#include "platform/d3d9/Presenter.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/Camera.h"
#include "render/tests/ModelDeviceFixture.h"
#include "sky/ScatteringSkyDome.h"
#include "sky/Sky.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"
#include "sky/Star.h"
#include "sky/SunMoon.h"
#include "sky/WeatherState.h"
#include "tools/datagen/ColorTableWriter.h"
#include "tools/datagen/ResPackWriter.h"
#include "tools/datagen/SkyPackWriter.h"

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
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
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
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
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

// Bodies over the demo sun and moon pack in a data folder of the test's own.
class SkyBodyTest : public SkyDeviceTest {
 protected:
  void SetUp() override {
    SkyDeviceTest::SetUp();
    folder.Write("1000/wt000000.bin", datagen::BuildDemoSunMoonPack());
    SetSkyDataFolder(folder.Dir());
  }
  void TearDown() override {
    SetSkyDataFolder("");
    SkyDeviceTest::TearDown();
  }
  // Looks along +z from the origin.
  void LookAhead() {
    camera.SetPerspective(1.0f, 1.0f, 1.0f, 2000.0f);
    camera.SetEyeTarget(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 100, 1));
    camera.UpdateView();
    device.SetCamera(&camera);
    device.ApplyCamera();
  }
  template <typename Fn>
  std::vector<DWORD> DrawWith(Fn draw) {
    // The sky draws the bodies after the dome, which leaves culling off.
    device.SetCullMode(D3DCULL_NONE);
    device.SetZEnable(FALSE);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(device.BeginScene());
    draw();
    device.EndScene();
    return ReadPixels();
  }
  static int Brightness(DWORD pixel) { return int(pixel & 0xFF) + int(pixel >> 8 & 0xFF) + int(pixel >> 16 & 0xFF); }

  coretest::TempDir folder;
};

TEST_F(SkyBodyTest, SunIsPlacedAheadAndDrawn) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  textureCreator.SetDevice(&device);
  LookAhead();
  CSun refused;
  EXPECT_FALSE(refused.Create(&device, &textureCreator, 940.0f, 50.0f, 2));  // a moon's type
  CSun sun;
  ASSERT_TRUE(sun.Create(&device, &textureCreator, 940.0f, 200.0f, 0));
  // Ahead: on the plane at depth 940 whatever the angle.
  sun.Place(&device, D3DXVECTOR4(0.1f, 0.0f, 1.0f, 0.0f));
  EXPECT_TRUE(sun.IsVisible());
  EXPECT_NEAR(sun.GetWorldMatrix()._43, 940.0f, 1e-2);
  EXPECT_NEAR(sun.GetWorldMatrix()._41, 94.0f, 1e-2);
  // Behind the camera and exactly beside it: not shown.
  for (const D3DXVECTOR4& away : {D3DXVECTOR4(0, 0, -1, 0), D3DXVECTOR4(1, 0, 0, 0), D3DXVECTOR4(0, 0, 0, 0)}) {
    sun.Place(&device, away);
    EXPECT_FALSE(sun.IsVisible());
  }
  sun.Place(&device, D3DXVECTOR4(0, 0, 1, 0));
  const std::vector<DWORD> lit = DrawWith([&] { sun.Draw(&device); });
  EXPECT_GT(Brightness(lit[32 * kSize + 32]), 600);
  EXPECT_EQ(Brightness(lit[0]), 0);
  // Alpha 0 hides it.
  sun.m_colour[3] = 0.0f;
  const std::vector<DWORD> hidden = DrawWith([&] { sun.Draw(&device); });
  EXPECT_EQ(Brightness(hidden[32 * kSize + 32]), 0);
}

// The sun's quad shows a round disc with a soft glow round it; its corners,
// beyond the glow, leave the sky behind as it was.
TEST_F(SkyBodyTest, SunIsARoundDiscWithItsGlow) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  textureCreator.SetDevice(&device);
  LookAhead();
  CSun sun;
  // Half size 400 at 940: the quad's half side is 0.4255 / tan(0.5) of the
  // half screen, about 25 pixels.
  ASSERT_TRUE(sun.Create(&device, &textureCreator, 940.0f, 400.0f, 0));
  sun.Place(&device, D3DXVECTOR4(0, 0, 1, 0));
  ASSERT_TRUE(sun.IsVisible());
  const float half = 0.4255f / std::tan(0.5f) * float(kSize) / 2.0f;
  // As the sea sky draws it: after the dome's vertex shader, with the scene's
  // fog mode set and fog switched off, over a mid-grey sky that the quad may
  // only brighten.
  const char text[] = "vs.1.1\ndcl_position0 v0\nmov oPos,v0\n";
  LPD3DXBUFFER code = nullptr;
  ASSERT_TRUE(SUCCEEDED(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, nullptr)));
  IDirect3DVertexShader9* dome = nullptr;
  const HRESULT created =
      device.GetD3DDevice()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &dome);
  code->Release();
  ASSERT_TRUE(SUCCEEDED(created));
  const DWORD sky = 0xFF404040;
  const std::vector<DWORD> lit = DrawWith([&] {
    device.Clear(D3DCLEAR_TARGET, sky, 1.0f, 0);
    device.SetFog(D3DFOG_LINEAR, 0.0f, 1.0f, 0xFFFF8000);
    device.SetVertexShader(dome);
    device.SetFogEnable(FALSE);
    sun.Draw(&device);
  });
  device.SetFog(0, 0.0f, 1.0f, 0);
  dome->Release();
  auto at = [&](float r, float angle) {
    const int x = int(std::lround(32.0f + r * half * std::cos(angle)));
    const int y = int(std::lround(32.0f + r * half * std::sin(angle)));
    return Brightness(lit[size_t(y) * kSize + size_t(x)]);
  };
  const int background = Brightness(sky);
  // The core is bright.
  EXPECT_GT(at(0.0f, 0.0f), 600);
  // The corners of the quad (0.85 of the half side along both axes, 1.2 of
  // it from the centre) keep the sky.
  for (int corner = 0; corner < 4; ++corner) {
    const float angle = 0.785398f + 1.570796f * float(corner);
    EXPECT_EQ(at(1.2f, angle), background) << corner;
  }
  // Round: at one distance the glow is as bright whichever way, straight or
  // diagonal, and it fades outwards.
  for (float r : {0.3f, 0.7f, 0.9f}) {
    int lowest = 765, highest = 0;
    for (int k = 0; k < 8; ++k) {
      const int b = at(r, 0.785398f * float(k));
      lowest = std::min(lowest, b);
      highest = std::max(highest, b);
    }
    EXPECT_LE(highest - lowest, 40) << r;
  }
  EXPECT_GT(at(0.7f, 0.0f), background + 15);
  EXPECT_LT(at(0.7f, 0.0f), at(0.3f, 0.0f));
  EXPECT_LT(at(0.9f, 0.0f), at(0.7f, 0.0f));
}

TEST_F(SkyBodyTest, MoonShowsItsPhaseWithTheNormalMap) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  textureCreator.SetDevice(&device);
  LookAhead();
  CMoon moon;
  ASSERT_TRUE(moon.Create(&device, &textureCreator, 940.0f, 200.0f, 2));
  CMoon refused;
  EXPECT_FALSE(refused.Create(&device, &textureCreator, 940.0f, 200.0f, 0));
  const float noHalo[4] = {0, 0, 0, 0};
  const D3DXVECTOR4 ahead(0, 0, 1, 0), behindViewer(0, 0, -1, 0), behindMoon(0, 0, 1, 0);
  // Without the normal map the disc has the disc colour.
  moon.Update(&device, ahead, behindViewer, noHalo);
  ASSERT_TRUE(moon.IsVisible());
  const int plain = Brightness(DrawWith([&] { moon.Draw(&device); })[32 * kSize + 32]);
  EXPECT_GT(plain, 150);
  // With it: full moon bright, new moon dark.
  moon.SetNormalMapFlag(TRUE);
  ASSERT_TRUE(moon.LoadTextures(&textureCreator));
  device.SetAmbientMaterialSource(D3DMCS_MATERIAL);
  device.SetDiffuseMaterialSource(D3DMCS_COLOR2);
  device.SetAmbient(0x00102030);
  moon.Update(&device, ahead, behindViewer, noHalo);
  const int full = Brightness(DrawWith([&] { moon.Draw(&device); })[32 * kSize + 32]);
  moon.Update(&device, ahead, behindMoon, noHalo);
  const int fresh = Brightness(DrawWith([&] { moon.Draw(&device); })[32 * kSize + 32]);
  EXPECT_GT(full, 150);
  EXPECT_LT(fresh, full / 4);
  // The lit pass puts the ambient state back.
  EXPECT_EQ(device.GetStateBlock().ambientSource, DWORD(D3DMCS_MATERIAL));
  EXPECT_EQ(device.GetStateBlock().diffuseSource, DWORD(D3DMCS_COLOR2));
  EXPECT_EQ(device.GetStateBlock().ambient, 0x00102030u);
  // The halo adds light around the disc.
  const float halo[4] = {1, 1, 1, 1};
  moon.Update(&device, ahead, behindViewer, halo);
  const std::vector<DWORD> haloed = DrawWith([&] { moon.Draw(&device); });
  EXPECT_GT(Brightness(haloed[32 * kSize + 2]), 0);
}

datagen::Bytes StarPack(const std::vector<datagen::StarRecord>& stars) {
  return datagen::BuildResPack({datagen::BuildStarBlock(stars), datagen::DemoStarTexture()});
}

TEST_F(SkyBodyTest, StarPacksAreCheckedBeforeUse) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  textureCreator.SetDevice(&device);
  LookAhead();
  const datagen::Bytes good = StarPack(datagen::DemoStars());
  struct Case {
    const char* what;
    datagen::Bytes bytes;
    bool accepted;
  };
  datagen::Bytes badMagic = good;
  badMagic[20] = 'X';  // the block starts after the 12-byte header and two offsets
  datagen::Bytes hugeCount = good;
  hugeCount[28] = 0xFF, hugeCount[29] = 0xFF, hugeCount[30] = 0xFF, hugeCount[31] = 0x0F;
  datagen::Bytes shortBlock = datagen::BuildResPack({datagen::BuildStarBlock({{}, {}}), datagen::DemoStarTexture()});
  shortBlock[28] = 3;  // three records claimed, two stored
  datagen::Bytes truncated = good;
  truncated.resize(truncated.size() / 2);
  const Case cases[] = {
      {"demo pack", good, true},
      {"three entries", datagen::BuildResPack({datagen::BuildStarBlock({}), datagen::DemoStarTexture(), {}}), false},
      {"one entry", datagen::BuildResPack({datagen::BuildStarBlock({})}), false},
      {"bad block magic", badMagic, false},
      {"huge count", hugeCount, false},
      {"records past the block", shortBlock, false},
      {"truncated pack", truncated, false},
      {"no texture", datagen::BuildResPack({datagen::BuildStarBlock({}), {}}), false},
      {"no stars", StarPack({}), true},
  };
  for (const Case& c : cases) {
    CWinMemFile file(c.bytes.data(), DWORD(c.bytes.size()));
    CStar stars;
    EXPECT_EQ(bool(stars.CreateFromFile(&device, &textureCreator, file, FALSE, FALSE)), c.accepted) << c.what;
    stars.Release(&device);
  }
  // Without a camera the positions cannot be scaled.
  device.SetCamera(nullptr);
  CWinMemFile file(good.data(), DWORD(good.size()));
  CStar stars;
  EXPECT_FALSE(stars.CreateFromFile(&device, &textureCreator, file, FALSE, FALSE));
}

TEST_F(SkyBodyTest, StarsScaleBySizeOnTheDistancePath) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  textureCreator.SetDevice(&device);
  LookAhead();
  datagen::StarRecord zero, big;
  zero.size = 0.0f;
  big.size = 4.0f;
  const datagen::Bytes pack = StarPack({zero, big});
  CWinMemFile file(pack.data(), DWORD(pack.size()));
  CStar stars;
  ASSERT_TRUE(stars.CreateFromFile(&device, &textureCreator, file, FALSE, FALSE));
  // A size 0 star lies at 0.9 x far, a bigger one nearer (2 near / size).
  EXPECT_NEAR(stars.GetStar(0).z, 0.9f * camera.GetFar(), 1e-2);
  EXPECT_NEAR(stars.GetStar(1).z, 2.0f * camera.GetNear() / 4.0f, 1e-5);
  EXPECT_NEAR(stars.GetPointScale(), 1.0f / (4.0f * camera.GetNear() * camera.GetNear()), 1e-6);
}

TEST_F(SkyBodyTest, ShaderAndBothFixedPathsDrawTheSameSpriteSize) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  textureCreator.SetDevice(&device);
  LookAhead();
  datagen::StarRecord star;
  star.size = 150.0f;  // 150 x 64 / 600 = 16 pixels at alpha 1
  const datagen::Bytes pack = StarPack({star});
  const struct {
    const char* what;
    BOOL shader, perVertex;
  } paths[] = {
      {"vertex shader", TRUE, TRUE}, {"point size per vertex", FALSE, TRUE}, {"size by distance", FALSE, FALSE}};
  std::vector<int> widths;
  for (const auto& path : paths) {
    CWinMemFile file(pack.data(), DWORD(pack.size()));
    CStar stars;
    ASSERT_TRUE(stars.CreateFromFile(&device, &textureCreator, file, path.shader, path.perVertex)) << path.what;
    EXPECT_EQ(bool(stars.HasShader()), bool(path.shader)) << path.what;
    const std::vector<DWORD> pixels = DrawWith([&] { stars.Render(&device, 1.0f); });
    // The widest lit row of the sprite.
    int width = 0;
    for (UINT y = 0; y < kSize; ++y) {
      int row = 0;
      for (UINT x = 0; x < kSize; ++x) row += (pixels[y * kSize + x] & 0xFFFFFF) != 0;
      width = std::max(width, row);
    }
    widths.push_back(width);
    // Alpha 0 draws nothing.
    const std::vector<DWORD> none = DrawWith([&] { stars.Render(&device, 0.0f); });
    EXPECT_EQ(std::count_if(none.begin(), none.end(), [](DWORD p) { return (p & 0xFFFFFF) != 0; }), 0);
    stars.Release(&device);
  }
  EXPECT_GT(widths[0], 8);
  EXPECT_LE(widths[0], 16);
  EXPECT_NEAR(widths[1], widths[0], 1) << "fixed per vertex";
  EXPECT_NEAR(widths[2], widths[0], 1) << "fixed by distance";
}

TEST_F(SkyBodyTest, ShaderStarsTwinkleFromTheTable) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  textureCreator.SetDevice(&device);
  LookAhead();
  datagen::StarRecord star;
  star.size = 150.0f;
  star.colour = 0xFF606060;  // grey: no channel saturates
  const datagen::Bytes pack = StarPack({star});
  // The fixed path draws the star without a twinkle.
  CWinMemFile plainFile(pack.data(), DWORD(pack.size()));
  CStar plain;
  ASSERT_TRUE(plain.CreateFromFile(&device, &textureCreator, plainFile, FALSE, TRUE));
  const DWORD still = DrawWith([&] { plain.Render(&device, 1.0f); })[32 * kSize + 32];
  // The shader path draws the star's phase from the run-time's rand.
  srand(12345);
  const float phase = float(DWORD(float(rand()) / 32767.0f * 255.0f) & 0xFF) / 255.0f;
  srand(12345);
  CWinMemFile shaderFile(pack.data(), DWORD(pack.size()));
  CStar twinkling;
  ASSERT_TRUE(twinkling.CreateFromFile(&device, &textureCreator, shaderFile, TRUE, TRUE));
  ASSERT_TRUE(twinkling.HasShader());
  const DWORD lit = DrawWith([&] { twinkling.Render(&device, 1.0f); })[32 * kSize + 32];
  // The table read at phase x 48, between its samples.
  float samples[48];
  const float(*table)[4] = twinkling.GetTwinkleTable();
  for (int j = 0; j < kTwinkleRegisters; ++j)
    for (int k = 0; k < 3; ++k) samples[3 * j + k] = table[j][k];
  const float at = phase * 48.0f;
  const int i = int(at);
  const float twinkle = samples[i % 48] + (samples[(i + 1) % 48] - samples[i % 48]) * (at - float(i));
  ASSERT_GT(int(still & 0xFF), 20);
  EXPECT_NEAR(float(lit & 0xFF), float(still & 0xFF) * twinkle, 2.5f) << phase;
}

// A player whose clock the test sets.
class ClockWorld : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return TRUE; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    *p = D3DXVECTOR4(0, 0, 0, 1);
    return TRUE;
  }
  float GetMonthOfYear() override { return month; }
  float GetTimeOfDay() override { return time; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
  float month = 6.0f;
  float time = 0.5f;
};

class SeaSkyTest : public SkyBodyTest {
 protected:
  void SetUp() override {
    SkyBodyTest::SetUp();
    folder.Write("1000/wt000004.bin", datagen::BuildDemoStarPack());
    SetSkyWorld(&world);
    m_savedWeather = g_weatherState;
  }
  void TearDown() override {
    g_weatherState = m_savedWeather;
    SetSkyWorld(nullptr);
    SkyBodyTest::TearDown();
  }
  // Looks south-east and 25 degrees up from just above the water.
  void LookAtTheSky() {
    camera.SetPerspective(1.3f, 1.0f, 1.0f, 20000.0f);
    camera.SetEyeTarget(D3DXVECTOR4(0, 10, 0, 1), D3DXVECTOR4(700, 476, -700, 1));
    camera.UpdateView();
    device.SetCamera(&camera);
    device.ApplyCamera();
  }
  // One frame as the sea scene runs it.
  std::vector<DWORD> Frame(CSky& sky, float time, float cloudiness = 0.0f) {
    world.time = time;
    sky.Update(1.0f / 30.0f, 0.6f);
    sky.SetSkyState(datagen::DemoColorTable().records.empty() ? SkyState() : TemperateState());
    return DrawWith([&] {
      sky.UpdateBodies(&device, cloudiness);
      sky.Render(&device);
      sky.RenderStars(&device);
    });
  }
  static SkyState TemperateState() { return datagen::DemoColorRecord(datagen::kColorTemperate).sky; }
  static void Save(const std::vector<DWORD>& pixels, const std::string& name) {
    std::filesystem::create_directories("sky-screenshots");
    std::vector<uint32_t> rgb(pixels.begin(), pixels.end());
    for (uint32_t& p : rgb) p &= 0xFFFFFF;
    d3d9::WritePngFile("sky-screenshots/" + name + ".png", rgb.data(), kSize, kSize);
  }
  static float Mean(const std::vector<DWORD>& pixels, int shift) {
    double sum = 0;
    for (DWORD p : pixels) sum += (p >> shift) & 0xFF;
    return float(sum / pixels.size());
  }

  ClockWorld world;

 private:
  WeatherState m_savedWeather;
};

TEST_F(SeaSkyTest, NoonDuskAndMidnightOverTheDemoTables) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  textureCreator.SetDevice(&device);
  CSky sky;
  EXPECT_FALSE(sky.Create(&device, &textureCreator));  // no camera yet
  LookAtTheSky();
  ASSERT_TRUE(sky.Create(&device, &textureCreator));
  ASSERT_NE(sky.GetDome(), nullptr);
  EXPECT_EQ(sky.GetTimeOfDay(), 0.6f);
  EXPECT_EQ(sky.GetStars()->GetCount(), datagen::DemoStars().size());
  SetWeather(1, WEATHER_CLEAR, 10);
  sky.UpdateWeatherFactors();
  const std::vector<DWORD> noon = Frame(sky, 0.5f);
  EXPECT_EQ(sky.GetDaylight(), 1.0f);
  EXPECT_LT(sky.GetLightDirection().y, -0.5f);  // the sun high
  const std::vector<DWORD> dusk = Frame(sky, 0.78f);
  const std::vector<DWORD> midnight = Frame(sky, 0.0f);
  EXPECT_EQ(sky.GetDaylight(), 0.0f);
  Save(noon, "noon");
  Save(dusk, "dusk");
  Save(midnight, "midnight");
  // Noon: a bright sky, bluer than red. Midnight: dark.
  EXPECT_GT(Mean(noon, 0), Mean(noon, 16));
  EXPECT_GT(Mean(noon, 0), 100.0f);
  EXPECT_LT(Mean(midnight, 0) + Mean(midnight, 8) + Mean(midnight, 16), 120.0f);
  EXPECT_LT(Mean(midnight, 0), Mean(noon, 0));
  // A storm: the bodies lose their colour and the stars their light.
  SetWeather(1, WEATHER_STORM, 30);
  sky.UpdateWeatherFactors();
  Save(Frame(sky, 0.0f), "midnight-storm");
  EXPECT_EQ(sky.GetStarAlpha(), 0.0f);
  EXPECT_EQ(sky.GetSun()->m_colour[3], 0.0f);
  EXPECT_EQ(sky.GetMoon()->m_colour[3], 0.0f);
  EXPECT_TRUE(sky.ApplyViewDistance(&device));
  sky.Destroy(&device);
  EXPECT_EQ(sky.GetDome(), nullptr);
}

// A damaged sun and moon pack or star pack is named on standard error with
// its size; the sky is made all the same, without what the file gave.
TEST_F(SeaSkyTest, ADamagedBodyPackIsNamedAndTheSkyGoesOnWithoutIt) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  textureCreator.SetDevice(&device);
  LookAtTheSky();
  const datagen::Bytes sunMoon = datagen::BuildDemoSunMoonPack(), stars = datagen::BuildDemoStarPack();
  struct Case {
    const char* what;
    std::size_t sunMoonSize, starsSize;
    const char* line;  // the line expected, or null for none
  };
  const Case cases[] = {
      {"intact", sunMoon.size(), stars.size(), nullptr},
      {"sun and moon cut at 16 bytes", 16, stars.size(),
       "wt000000.bin: the sun and the moon could not be read from this file; the sky goes on without them (16 "
       "bytes)"},
      {"sun and moon cut at half", sunMoon.size() / 2, stars.size(),
       "wt000000.bin: the sun and the moon could not be read from this file"},
      {"stars cut at 16 bytes", sunMoon.size(), 16,
       "wt000004.bin: the stars could not be read from this file; the night sky goes on without them (16 bytes)"},
      {"stars cut at half", sunMoon.size(), stars.size() / 2, "wt000004.bin: the stars could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("1000/wt000000.bin", datagen::Bytes(sunMoon.begin(), sunMoon.begin() + c.sunMoonSize));
    folder.Write("1000/wt000004.bin", datagen::Bytes(stars.begin(), stars.begin() + c.starsSize));
    CSky sky;
    testing::internal::CaptureStderr();
    const BOOL made = sky.Create(&device, &textureCreator);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(made);
    const bool sunMoonWhole = c.sunMoonSize == sunMoon.size(), starsWhole = c.starsSize == stars.size();
    EXPECT_EQ(sky.GetSun()->GetTexture() != nullptr, sunMoonWhole);
    EXPECT_EQ(sky.GetMoon()->GetTexture() != nullptr, sunMoonWhole);
    EXPECT_EQ(sky.GetStars()->GetCount() != 0, starsWhole);
    if (c.line == nullptr) {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
      EXPECT_NE(errors.find("(" + std::to_string(sunMoonWhole ? c.starsSize : c.sunMoonSize) + " bytes)"),
                std::string::npos)
          << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
    sky.Destroy(&device);
  }
}

}  // namespace
