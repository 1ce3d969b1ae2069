// The land scene with its land sky on the stand-in device: the demo town's
// field makes the sky (or fails to load without it), the sun light follows
// the sky, the land frame draws the sky first, and the picture shows sky
// instead of the haze's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/RenderSettings.h"
#include "app/SceneCamera.h"
#include "core/tests/TestFiles.h"
#include "land/scene/LandRenderer.h"
#include "land/scene/LandScene.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/3DObject.h"
#include "render/tests/ModelDeviceFixture.h"
#include "sky/CloudPiecesOperator.h"
#include "sky/LandSky.h"
#include "sky/ScatteringSkyDome.h"
#include "sky/SkyPack.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/LandWriter.h"
#include "tools/datagen/SkyPackWriter.h"

namespace {

// An opaque object that draws one point list of `count` points.
class PointObject : public C3DObject {
 public:
  BOOL CheckVisible(CDX3DDevice*, float* depth) override {
    *depth = 100.0f;
    return 1;
  }
  void RenderOpaque(CDX3DDevice* device) override {
    const float points[4][3] = {};
    device->GetD3DDevice()->DrawPrimitiveUP(D3DPT_POINTLIST, 4, points, sizeof(points[0]));
  }
  void RenderTranslucent(CDX3DDevice*) override {}
  void GetBoundingBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    *lo = D3DXVECTOR4(-1, 0, -1, 1);
    *hi = D3DXVECTOR4(1, 1, 1, 1);
  }
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }
};

class QueueingRenderer : public CLandRenderer {
 public:
  using CLandRenderer::CLandRenderer;
  void Enqueue(I3DObject* object) { m_queue.emplace(100.0f, object); }
};

class LandSkySceneTest : public modeltest::ModelDeviceTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(datagen::BuildDemoTownLandField(m_content, error)) << error;
    m_field = datagen::BuildLandFieldFile(m_content);
    m_folder.Write("1000/wt000000.bin", datagen::BuildDemoSunMoonPack());
    m_folder.Write("1000/wt000001.bin", datagen::BuildDemoCloudSheetPack());
    m_folder.Write("1000/wt000002.bin", datagen::DemoCloudLayerTexture());
    m_folder.Write("1000/wt000005.bin", datagen::BuildDemoFarCloudPack());
    SetSkyDataFolder(m_folder.Dir());
  }
  void TearDown() override {
    // Destroy deletes the scene.
    if (m_scene) m_scene->Destroy();
    m_scene = nullptr;
    SetSkyDataFolder("");
    modeltest::ModelDeviceTest::TearDown();
  }
  // The scene on the device, its camera looking over the town toward the
  // sun, the field loaded.
  bool MakeScene() {
    textureCreator.SetDevice(&device);
    m_scene = new CLandScene;
    if (!m_scene->Create(&device, nullptr, 0)) return false;
    m_scene->SetTextureCreator(&textureCreator);
    CSceneCamera* camera = m_scene->GetSceneCamera();
    camera->SetPerspective(0.6f, 1.0f, 10.0f, 30000.0f);
    camera->SetEyeTarget(D3DXVECTOR4(2000, 400, 2000, 1), D3DXVECTOR4(2000 + 570, 400 + 400, 2000 - 590, 1));
    device.SetCamera(camera);
    return m_scene->LoadLandField(m_field.data(), m_field.size(), m_content.landNumber) != 0;
  }

  datagen::LandFieldContent m_content;
  datagen::Bytes m_field;
  coretest::TempDir m_folder;
  CLandScene* m_scene = nullptr;
};

TEST_F(LandSkySceneTest, TheDemoTownsFieldMakesTheSky) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  ASSERT_TRUE(MakeScene());
  CLandSky* sky = m_scene->GetLandSky();
  ASSERT_NE(sky, nullptr);
  EXPECT_NE(sky->GetDome(), nullptr);
  EXPECT_NE(sky->GetSun(), nullptr);
  ASSERT_NE(sky->GetOperator(), nullptr);
  EXPECT_EQ(sky->GetOperator()->GetPieceCount(), DWORD(m_content.clouds->pieceCount));
  ASSERT_NE(sky->GetFarClouds(), nullptr);
  EXPECT_FALSE(sky->HasCloudPlane()) << "the town keeps its lens flare";
  EXPECT_EQ(sky->GetFar(), 50000.0f);
  EXPECT_FLOAT_EQ(sky->GetWindZ(), m_content.windZ);
  // The water's sun shines the way the sky's does.
  const float* sun = sky->GetDome()->GetSunDirection();
  const D3DVECTOR light = m_scene->GetSunLight()->GetDirection();
  EXPECT_NEAR(light.x, sun[0], 1e-5);
  EXPECT_NEAR(light.y, sun[1], 1e-5);
  EXPECT_NEAR(light.z, sun[2], 1e-5);
  EXPECT_LT(light.y, 0.0f);
  // Destroying the scene takes the sky down with it (the sanitizers see
  // what would leak).
  m_scene->Destroy();
  m_scene = nullptr;
}

TEST_F(LandSkySceneTest, ASkyThatCannotBeMadeFailsTheLoad) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  std::remove(m_folder.Path("1000/wt000000.bin").c_str());  // no sun
  EXPECT_FALSE(MakeScene());
  std::remove(m_folder.Path("1000/wt000001.bin").c_str());  // nor cloud sheets
  m_folder.Write("1000/wt000000.bin", datagen::BuildDemoSunMoonPack());
  EXPECT_FALSE(m_scene->LoadLandField(m_field.data(), m_field.size(), m_content.landNumber));
}

TEST_F(LandSkySceneTest, TheFrameDrawsTheSkyFirstAndShowsIt) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  ASSERT_TRUE(MakeScene());
  CDX3DDevice* d = &device;
  for (int i = 0; i < 5; ++i) m_scene->UpdateSceneObjects(0.05f);
  m_scene->GetLandSky()->PreRender(d);
  PointObject object;
  QueueingRenderer renderer(m_scene, m_scene);
  renderer.SetDevice(d);
  renderer.Enqueue(&object);
  d3d9::RecordingDevice* recording = device.StartRecording();
  ASSERT_TRUE(device.BeginScene());
  m_scene->Clear(d);
  renderer.Render();
  device.EndScene();
  // The clear leaves the colour to the sky; the sky's draws come before
  // the object's.
  const std::vector<std::string> calls = recording->Calls();
  int firstSky = -1, object0 = -1;
  for (int i = 0; i < int(calls.size()); ++i) {
    if (firstSky < 0 && calls[i].rfind("DrawIndexedPrimitive(", 0) == 0) firstSky = i;
    if (object0 < 0 && calls[i].rfind("DrawPrimitiveUP(", 0) == 0) object0 = i;
    unsigned flags = 0;
    if (std::sscanf(calls[i].c_str(), "Clear(0, %*[^,], %u", &flags) == 1) {
      EXPECT_EQ(flags & D3DCLEAR_TARGET, 0u) << calls[i];
    }
  }
  ASSERT_GE(firstSky, 0);
  ASSERT_GE(object0, 0);
  EXPECT_LT(firstSky, object0);
  // The picture: sky, clouds and sun over a cleared target, none of it the
  // haze's colour.
  const SFogSetting& haze = m_scene->GetLandFog();
  auto byte = [](float c) { return DWORD(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
  const DWORD hazeColour = byte(haze.color.r) << 16 | byte(haze.color.g) << 8 | byte(haze.color.b);
  device.Clear(D3DCLEAR_TARGET, hazeColour | 0xFF000000u, 1.0f, 0);
  ASSERT_TRUE(device.BeginScene());
  m_scene->Clear(d);
  m_scene->RenderSky(d);
  device.EndScene();
  const std::vector<DWORD> picture = ReadPixels();
  int haze0 = 0, skyBlue = 0;
  for (DWORD p : picture) {
    haze0 += (p & 0xFFFFFF) == hazeColour;
    skyBlue += (p & 0xFF) > (p >> 16 & 0xFF);
  }
  EXPECT_EQ(haze0, 0);
  EXPECT_GT(skyBlue, int(picture.size()) / 3);
}

}  // namespace
