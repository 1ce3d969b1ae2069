// The land scene with its land sky on the stand-in device: the demo town's
// field makes the sky (or fails to load without it), the sun light follows
// the sky, the land frame draws the sky first, and the picture shows sky
// instead of the haze's colour. The town's lens flare: made by the "lens"
// setting without a cloud plane, drawn last after the far clouds, seen only
// while nothing hides the sun, and alive across a device reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/RenderSettings.h"
#include "app/SceneCamera.h"
#include "core/BuiltinTables.h"
#include "core/tests/TestFiles.h"
#include "land/scene/LandRenderer.h"
#include "land/scene/LandScene.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/3DObject.h"
#include "render/tests/ModelDeviceFixture.h"
#include "sky/CloudPiecesOperator.h"
#include "sky/LandSky.h"
#include "sky/LensFlare.h"
#include "sky/ScatteringSkyDome.h"
#include "sky/SkyPack.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/EffectCatalogue.h"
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

// An opaque grey wall across the whole view, `distance` in front of the
// eye: it hides the sun.
class WallObject : public C3DObject {
 public:
  explicit WallObject(float distance) : m_distance(distance) {}
  BOOL CheckVisible(CDX3DDevice*, float* depth) override {
    *depth = m_distance;
    return 1;
  }
  void RenderOpaque(CDX3DDevice* device) override {
    const CCamera* camera = device->GetCamera();
    const D3DXVECTOR4 eye = camera->GetEye(), target = camera->GetTarget();
    D3DXVECTOR3 f(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    D3DXVec3Normalize(&f, &f);
    D3DXVECTOR3 r, u;
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXVec3Cross(&r, &up, &f);
    D3DXVec3Normalize(&r, &r);
    D3DXVec3Cross(&u, &f, &r);
    const D3DXVECTOR3 c = D3DXVECTOR3(eye.x, eye.y, eye.z) + f * m_distance;
    const float h = 10.0f * m_distance;
    struct SVertex {
      float x, y, z;
      DWORD colour;
    } v[4];
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      const D3DXVECTOR3 p = c + r * (corners[i][0] * h) + u * (corners[i][1] * h);
      v[i] = {p.x, p.y, p.z, 0xFF404040u};
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetWorldMatrix(&identity);
    device->SetLighting(FALSE);
    device->SetZEnable(TRUE);
    device->SetZWriteEnable(TRUE);
    device->SetTexture(0, nullptr);
    device->SetVertexFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->GetD3DDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0]));
  }
  void RenderTranslucent(CDX3DDevice*) override {}
  void GetBoundingBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    *lo = D3DXVECTOR4(-1, 0, -1, 1);
    *hi = D3DXVECTOR4(1, 1, 1, 1);
  }
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }

 private:
  float m_distance;
};

// The flare texture of the demo catalogue (texture set 0), handed to the
// flares the scene makes.
C3DResource* g_flareTexture = nullptr;
C3DResource* GetFlareTexture(int kind, DWORD id) {
  SEffectTableEntry entry;
  GetEffectTableEntry(CLensFlare::kEffectEntry, &entry);
  if (kind != 0 || id != 0x2010000u + (entry.resourceIds >> 16) || g_flareTexture == nullptr) return nullptr;
  g_flareTexture->AddRef();
  return g_flareTexture;
}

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
    m_saved = GetRenderSettings().GetEffective();
    GetRenderSettings().GetEffective().lens = 1;
    CLensFlare::SetDefaultResourceGetter(&GetFlareTexture);
  }
  void TearDown() override {
    // Destroy deletes the scene.
    if (m_scene) m_scene->Destroy();
    m_scene = nullptr;
    CLensFlare::SetDefaultResourceGetter(nullptr);
    C3DResource::Release(g_flareTexture);
    g_flareTexture = nullptr;
    GetRenderSettings().GetEffective() = m_saved;
    SetSkyDataFolder("");
    modeltest::ModelDeviceTest::TearDown();
  }
  // The device with the demo flare texture.
  bool OpenWithFlareTexture() {
    if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) return false;
    g_flareTexture = MakeTexture(datagen::EffectTextureSet(0));
    return g_flareTexture != nullptr;
  }
  // A frame of the land renderer over the sky: the queued objects, the
  // effects, then the flare; the picture it leaves.
  std::vector<DWORD> DrawFrame(std::initializer_list<I3DObject*> objects) {
    CDX3DDevice* d = &device;
    QueueingRenderer renderer(m_scene, m_scene);
    renderer.SetDevice(d);
    for (I3DObject* object : objects) renderer.Enqueue(object);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    if (!device.BeginScene()) return {};
    m_scene->Clear(d);
    renderer.Render();
    // The flare leaves the scene open for the caller to end.
    if (device.GetD3DDevice()->EndScene() != D3D_OK) return {};
    return ReadPixels();
  }
  // Pixels of two pictures that differ by more than `tolerance` in a channel.
  static int CountChanged(const std::vector<DWORD>& a, const std::vector<DWORD>& b, int tolerance) {
    int changed = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      for (int shift : {0, 8, 16})
        if (std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)) > tolerance) {
          ++changed;
          break;
        }
    }
    return changed;
  }
  // The scene on the device, its camera looking over the town toward the
  // sun, the field loaded.
  bool MakeScene() {
    // The cloud pieces are scattered by rand: the same sky in every test,
    // whatever ran before (with this seed no piece covers the sun).
    std::srand(1);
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
  SRenderSettings m_saved{};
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

TEST_F(LandSkySceneTest, TheLensSettingAndTheCloudPlaneDecideTheFlare) {
  if (!OpenWithFlareTexture()) QSB_MISSING("no headless GL");
  struct {
    int lens;
    int plane;
    bool flare;
  } const cases[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "lens " << c.lens << ", cloud plane " << c.plane);
    if (m_scene) m_scene->Destroy();
    m_scene = nullptr;
    m_content.clouds->planeWanted = c.plane;
    m_field = datagen::BuildLandFieldFile(m_content);
    GetRenderSettings().GetEffective().lens = c.lens;
    ASSERT_TRUE(MakeScene());
    ASSERT_NE(m_scene->GetLandSky(), nullptr);
    EXPECT_EQ(m_scene->GetLandSky()->HasCloudPlane() != 0, c.plane != 0);
    EXPECT_EQ(m_scene->CreateLensFlare() != 0, c.flare);
    EXPECT_EQ(m_scene->GetLensFlare() != nullptr, c.flare);
  }
  // The town's twelve elements, by position along the axis; the two at
  // 0.21 keep the order they were added in.
  GetRenderSettings().GetEffective().lens = 1;
  m_scene->Destroy();
  m_scene = nullptr;
  m_content.clouds->planeWanted = 0;
  m_field = datagen::BuildLandFieldFile(m_content);
  ASSERT_TRUE(MakeScene());
  ASSERT_TRUE(m_scene->CreateLensFlare());
  const CLensFlare* flare = m_scene->GetLensFlare();
  ASSERT_NE(flare, nullptr);
  EXPECT_TRUE(flare->HasTargets());
  EXPECT_TRUE(flare->IsLinked());
  EXPECT_EQ(flare->GetScale(), 1.0f);
  const CLensFlare::CFlareElementList& e = flare->GetElements();
  ASSERT_EQ(e.size(), 12u);
  const float positions[] = {-0.36f, -0.18f, 0.0f, 0.1f, 0.21f, 0.21f, 0.25f, 0.57f, 0.68f, 0.76f, 0.87f, 1.0f};
  const DWORD kinds[] = {4, 1, 5, 2, 2, 4, 4, 3, 3, 4, 4, 4};
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_FLOAT_EQ(e[i].position, positions[i]) << i;
    EXPECT_EQ(e[i].kind, kinds[i]) << i;
  }
  EXPECT_FLOAT_EQ(e[2].intensity, 1.0f);  // the ring at the sun
  EXPECT_FLOAT_EQ(e[2].colour[0], 0.5f);
  EXPECT_FLOAT_EQ(e[2].colour[1], 0.0f);
  EXPECT_FLOAT_EQ(e[5].size, 1.2f);  // the cyan one after the blue one
  EXPECT_FLOAT_EQ(e[5].colour[0], 0.1f);
  EXPECT_FLOAT_EQ(e[5].colour[1], 1.0f);
  EXPECT_FLOAT_EQ(e[9].colour[1], 0.1f);  // the red one at 0.76
  // Without its texture the flare is simply absent.
  CLensFlare::SetDefaultResourceGetter(nullptr);
  EXPECT_FALSE(m_scene->CreateLensFlare());
  EXPECT_EQ(m_scene->GetLensFlare(), nullptr);
}

// The recorded frame: the flare's step comes after everything else of the
// frame, the far clouds' depth mask first, and leaves the scene open.
TEST_F(LandSkySceneTest, TheFrameEndsWithTheFarCloudsThenTheFlare) {
  if (!OpenWithFlareTexture()) QSB_MISSING("no headless GL");
  ASSERT_TRUE(MakeScene());
  ASSERT_TRUE(m_scene->CreateLensFlare());
  CDX3DDevice* d = &device;
  for (int i = 0; i < 5; ++i) m_scene->UpdateSceneObjects(0.05f);
  m_scene->GetLandSky()->PreRender(d);
  ASSERT_TRUE(m_scene->GetLandSky()->IsSunVisible());
  d3d9::RecordingDevice* recording = device.StartRecording();
  // The far clouds' own draw, to find it in the frame.
  ASSERT_TRUE(device.BeginScene());
  m_scene->GetLandSky()->RenderFarClouds(d);
  device.EndScene();
  std::vector<std::string> farDraws;
  for (const std::string& call : recording->Calls())
    if (call.rfind("Draw", 0) == 0) farDraws.push_back(call);
  ASSERT_FALSE(farDraws.empty());

  // The far clouds' draws after the object's (the sky draws them too, in
  // colour, before the objects).
  auto DrawsAfterTheObject = [](const std::vector<std::string>& calls, const std::vector<std::string>& draws) {
    auto object = std::find_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.rfind("DrawPrimitiveUP(", 0) == 0; });
    EXPECT_NE(object, calls.end());
    int n = 0;
    for (const std::string& draw : draws) n += int(std::count(object, calls.end(), draw));
    return n;
  };
  auto frame = [&](bool lookAway) {
    PointObject object;
    QueueingRenderer renderer(m_scene, m_scene);
    renderer.SetDevice(d);
    renderer.Enqueue(&object);
    CSceneCamera* camera = m_scene->GetSceneCamera();
    const D3DXVECTOR4 eye = camera->GetEye(), target = camera->GetTarget();
    if (lookAway) camera->SetEyeTarget(eye, D3DXVECTOR4(2 * eye.x - target.x, eye.y, 2 * eye.z - target.z, 1));
    m_scene->GetLandSky()->PreRender(d);
    recording->ClearCalls();
    EXPECT_TRUE(device.BeginScene());
    renderer.Render();
    EXPECT_EQ(device.GetD3DDevice()->EndScene(), D3D_OK) << "the flare left the frame's scene open";
    if (lookAway) camera->SetEyeTarget(eye, target);
    return recording->Calls();
  };

  const std::vector<std::string> calls = frame(false);
  // Indices of the frame's draws and scene brackets.
  std::vector<int> draws, ends, begins;
  int object = -1;
  for (int i = 0; i < int(calls.size()); ++i) {
    if (calls[i].rfind("Draw", 0) == 0) draws.push_back(i);
    if (calls[i].rfind("DrawPrimitiveUP(", 0) == 0 && object < 0) object = i;
    if (calls[i].rfind("EndScene", 0) == 0) ends.push_back(i);
    if (calls[i].rfind("BeginScene", 0) == 0) begins.push_back(i);
  }
  ASSERT_GE(object, 0);
  // The caller's Begin, then the flare's own passes, each ended, then the
  // scene begun again and ended by the caller.
  ASSERT_GE(ends.size(), 2u);
  ASSERT_EQ(begins.size(), ends.size());
  EXPECT_EQ(begins.front(), 0);
  for (size_t i = 0; i < ends.size(); ++i) EXPECT_LT(begins[i], ends[i]) << i;
  for (size_t i = 1; i < begins.size(); ++i) EXPECT_GT(begins[i], ends[i - 1]) << i;
  const int flareEnd = ends.front();
  // The last draws before the flare ends the frame's scene are the far
  // clouds', after the object's.
  std::vector<std::string> before;
  for (int i : draws)
    if (i < flareEnd) before.push_back(calls[i]);
  ASSERT_GE(before.size(), farDraws.size() + 1);
  EXPECT_TRUE(std::equal(farDraws.begin(), farDraws.end(), before.end() - farDraws.size()));
  EXPECT_LT(object, flareEnd);
  // The flare measured the sun (StretchRect) and drew its elements after
  // the scene was begun again.
  bool stretched = false;
  for (int i = flareEnd; i < begins.back(); ++i) stretched = stretched || calls[i].rfind("StretchRect(", 0) == 0;
  EXPECT_TRUE(stretched);
  int elementDraws = 0;
  for (int i : draws) elementDraws += i > begins.back();
  EXPECT_GE(elementDraws, 1);

  // With the sun out of view: neither the far clouds nor the flare.
  const std::vector<std::string> away = frame(true);
  ASSERT_FALSE(m_scene->GetLandSky()->IsSunVisible());
  EXPECT_EQ(std::count_if(away.begin(), away.end(), [](const std::string& c) { return c.rfind("EndScene", 0) == 0; }),
            1);
  EXPECT_EQ(
      std::count_if(away.begin(), away.end(), [](const std::string& c) { return c.rfind("StretchRect", 0) == 0; }), 0);
  EXPECT_EQ(DrawsAfterTheObject(away, farDraws), 0);

  // "lens" off: no flare, no flare step.
  GetRenderSettings().GetEffective().lens = 0;
  EXPECT_FALSE(m_scene->CreateLensFlare());
  const std::vector<std::string> off = frame(false);
  EXPECT_EQ(std::count_if(off.begin(), off.end(), [](const std::string& c) { return c.rfind("EndScene", 0) == 0; }), 1);
  EXPECT_EQ(DrawsAfterTheObject(off, farDraws), 0);
}

// The picture: the flare brightens the frame while the sun is in view, and
// adds nothing when a wall in front of the camera hides the sun.
TEST_F(LandSkySceneTest, TheFlareShowsOnlyWhileTheSunIsInView) {
  if (!OpenWithFlareTexture()) QSB_MISSING("no headless GL");
  ASSERT_TRUE(MakeScene());
  CDX3DDevice* d = &device;
  for (int i = 0; i < 5; ++i) m_scene->UpdateSceneObjects(0.05f);
  m_scene->GetLandSky()->PreRender(d);
  ASSERT_TRUE(m_scene->GetLandSky()->IsSunVisible());
  PointObject object;
  WallObject wall(50.0f);

  // Without a flare: the reference pictures.
  GetRenderSettings().GetEffective().lens = 0;
  ASSERT_FALSE(m_scene->CreateLensFlare());
  const std::vector<DWORD> open = DrawFrame({&object});
  const std::vector<DWORD> walled = DrawFrame({&object, &wall});
  ASSERT_EQ(open.size(), size_t(kSize * kSize));
  ASSERT_EQ(walled.size(), open.size());
  EXPECT_GT(CountChanged(open, walled, 8), int(open.size()) / 2) << "the wall covers the view";

  GetRenderSettings().GetEffective().lens = 1;
  ASSERT_TRUE(m_scene->CreateLensFlare());
  const std::vector<DWORD> flared = DrawFrame({&object});
  ASSERT_EQ(flared.size(), open.size());
  EXPECT_GT(CountChanged(open, flared, 8), 20) << "the flare shows";
  // Only brighter: the flare adds light.
  int darker = 0;
  for (size_t i = 0; i < open.size(); ++i)
    for (int shift : {0, 8, 16}) darker += int(flared[i] >> shift & 0xFF) + 2 < int(open[i] >> shift & 0xFF);
  EXPECT_EQ(darker, 0);
  const std::vector<DWORD> hidden = DrawFrame({&object, &wall});
  ASSERT_EQ(hidden.size(), open.size());
  EXPECT_EQ(CountChanged(walled, hidden, 2), 0) << "the hidden sun makes no flare";
}

// A device reset while the scene's flare lives: the flare's targets go and
// come back with the device's walk, and it draws again; after the scene is
// gone the walk no longer reaches it.
TEST_F(LandSkySceneTest, TheFlareLivesThroughADeviceReset) {
  if (!OpenWithFlareTexture()) QSB_MISSING("no headless GL");
  ASSERT_TRUE(MakeScene());
  CDX3DDevice* d = &device;
  for (int i = 0; i < 5; ++i) m_scene->UpdateSceneObjects(0.05f);
  m_scene->GetLandSky()->PreRender(d);
  PointObject object;
  GetRenderSettings().GetEffective().lens = 0;
  ASSERT_FALSE(m_scene->CreateLensFlare());
  const std::vector<DWORD> open = DrawFrame({&object});
  GetRenderSettings().GetEffective().lens = 1;
  ASSERT_TRUE(m_scene->CreateLensFlare());
  CLensFlare* flare = m_scene->GetLensFlare();

  device.NotifyLostDevice();
  EXPECT_FALSE(flare->HasTargets());
  ASSERT_TRUE(device.NotifyResetDevice());
  EXPECT_TRUE(flare->HasTargets());
  EXPECT_EQ(m_scene->GetLensFlare(), flare);
  device.SetCamera(m_scene->GetSceneCamera());
  m_scene->GetLandSky()->PreRender(d);
  ASSERT_TRUE(m_scene->GetLandSky()->IsSunVisible());
  const std::vector<DWORD> flared = DrawFrame({&object});
  ASSERT_EQ(flared.size(), open.size());
  EXPECT_GT(CountChanged(open, flared, 8), 20) << "the flare shows after the reset";

  // The scene goes, and its flare leaves the device's list with it.
  m_scene->Destroy();
  m_scene = nullptr;
  device.NotifyLostDevice();
  EXPECT_TRUE(device.NotifyResetDevice());
}

}  // namespace
