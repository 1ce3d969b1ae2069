// The land renderer with fake objects and a fake scene: the visible-model
// and textured-model limits, occluders that hide only what lies behind them
// and farther in the queue, the two lists, and the frame's pass order; and
// its cull and draw for the land scene on a recording device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "app/SceneCamera.h"
#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/ParticleSystem.h"
#include "land/GroundObject.h"
#include "land/LifeSoundEffect.h"
#include "land/Occlusion.h"
#include "land/scene/LandRenderer.h"
#include "land/scene/LandScene.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/DemoEffects.h"
#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/LandWriter.h"

namespace {

using Log = std::vector<std::string>;

void Translation(D3DXMATRIX* out, const D3DXVECTOR4& p) {
  D3DXMatrixIdentity(out);
  out->m[3][0] = p.x;
  out->m[3][1] = p.y;
  out->m[3][2] = p.z;
}

// A character-sized model standing at a position.
class FakeModel : public C3DObject, public IMainRendererModel {
 public:
  FakeModel(std::string name, Log* log, const D3DXVECTOR4& position)
      : m_name(std::move(name)), m_log(log), m_position(position) {}
  BOOL CheckVisible(CDX3DDevice*, float* depth) override {
    *depth = m_position.z;
    return 1;
  }
  void RenderOpaque(CDX3DDevice*) override { m_log->push_back("opaque " + m_name); }
  void RenderTranslucent(CDX3DDevice*) override { m_log->push_back("translucent " + m_name); }
  void GetBoundingBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    *lo = D3DXVECTOR4(-20, 0, -20, 1);
    *hi = D3DXVECTOR4(20, 180, 20, 1);
  }
  void GetNodeMatrix(D3DXMATRIX* out, int) override { Translation(out, m_position); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int) override { Translation(out, m_position); }
  void SetInDrawRange(BOOL in) override { inRange = in; }
  void SetSimplified(BOOL s) override { simplified = s; }

  int inRange = -1;
  int simplified = -1;

 private:
  std::string m_name;
  Log* m_log;
  D3DXVECTOR4 m_position;
};

class FakeGround : public CQSGroundObject {
 public:
  FakeGround(std::string name, Log* log, bool fading) : m_name(std::move(name)), m_log(log), m_fading(fading) {}
  void RenderOpaque(CDX3DDevice*) override { m_log->push_back("opaque " + m_name); }
  void RenderTranslucent(CDX3DDevice*) override { m_log->push_back("translucent " + m_name); }
  BOOL IsFading() const override { return m_fading; }

 private:
  std::string m_name;
  Log* m_log;
  bool m_fading;
};

class FakeHost : public ILandRenderHost {
 public:
  explicit FakeHost(Log* log) : m_log(log) {}
  void RenderSky(CDX3DDevice*) override { m_log->push_back("sky"); }
  void ApplyLandFog(CDX3DDevice*) override { m_log->push_back("land fog"); }
  void ApplyWaterFog(CDX3DDevice*) override { m_log->push_back("water fog"); }
  void EnableExtraLights(CDX3DDevice*) override { m_log->push_back("lights on"); }
  void DisableExtraLights() override { m_log->push_back("lights off"); }
  BOOL HasWaterPass() override { return water; }
  void DrawWater(CDX3DDevice*) override { m_log->push_back("water"); }
  void RenderCharacterShadows(CDX3DDevice*) override { m_log->push_back("shadows"); }
  void RenderLensFlare(CDX3DDevice*) override { m_log->push_back("flare"); }
  BOOL water = 0;

 private:
  Log* m_log;
};

class TestRenderer : public CLandRenderer {
 public:
  using CLandRenderer::CLandRenderer;
  void Enqueue(float depth, I3DObject* object) { m_queue.emplace(depth, object); }
  size_t QueueSize() const { return m_queue.size(); }
};

// A wall across x -500..500, y 0..1000 at z = -1000, seen from (0, 500, 0)
// looking along -z.
COcclusion Wall() {
  COcclusion wall;
  wall.SetPoints(D3DXVECTOR4(-500, 0, -1000, 1), D3DXVECTOR4(-500, 1000, -1000, 1), D3DXVECTOR4(500, 0, -1000, 1));
  EXPECT_TRUE(wall.BuildPlanes(D3DXVECTOR4(0, 500, 0, 1), D3DXVECTOR4(0, 0, -1, 0)));
  return wall;
}

class LandRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SRenderSettings& s = GetRenderSettings().GetEffective();
    m_saved = s;
    s.visibleModel = 10;
    s.texModel = 5;
  }
  void TearDown() override { GetRenderSettings().GetEffective() = m_saved; }

  Log log;
  FakeHost host{&log};
  TestRenderer renderer{nullptr, &host};

 private:
  SRenderSettings m_saved;
};

TEST_F(LandRendererTest, TheNearestModelsUpToTheLimitAreDrawnAndTheFirstOnesTextured) {
  std::vector<std::unique_ptr<FakeModel>> models;
  for (int i = 0; i < 15; ++i) {
    models.push_back(std::make_unique<FakeModel>("m" + std::to_string(i), &log, D3DXVECTOR4(0, 0, -100.0f * i, 1)));
    renderer.Enqueue(-100.0f * static_cast<float>(i), models.back().get());
  }
  renderer.CollectModels();
  ASSERT_EQ(renderer.GetModels().size(), 10u);
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(models[i]->inRange, i < 10 ? 1 : 0);
    if (i < 10) {
      EXPECT_EQ(models[i]->simplified, i < 5 ? 0 : 1);
    }
  }
  renderer.Render();
  EXPECT_EQ(renderer.GetListB().size(), 10u);
  EXPECT_TRUE(renderer.GetListA().empty());
  EXPECT_EQ(std::count(log.begin(), log.end(), "opaque m10"), 0) << "beyond the limit: not drawn";
  EXPECT_EQ(std::count(log.begin(), log.end(), "opaque m9"), 1);
  EXPECT_EQ(renderer.QueueSize(), 0u) << "the queue is emptied";
}

TEST_F(LandRendererTest, AModelBehindANearerOccluderIsHiddenAndNotCounted) {
  COcclusion wall = Wall();
  FakeModel behind("behind", &log, D3DXVECTOR4(0, 0, -2000, 1));
  FakeModel front("front", &log, D3DXVECTOR4(0, 0, -500, 1));
  FakeModel aside("aside", &log, D3DXVECTOR4(3000, 0, -2000, 1));
  EXPECT_TRUE(CLandRenderer::IsHiddenBy(wall, &behind));
  EXPECT_FALSE(CLandRenderer::IsHiddenBy(wall, &front));
  EXPECT_FALSE(CLandRenderer::IsHiddenBy(wall, &aside));

  // Nine models in front of the wall, three hidden behind it and two to
  // the side: the limit of ten takes the nine and the first one aside.
  std::vector<std::unique_ptr<FakeModel>> near, hidden, side;
  renderer.Enqueue(-1000, &wall);
  for (int i = 0; i < 9; ++i) {
    near.push_back(std::make_unique<FakeModel>("near", &log, D3DXVECTOR4(0, 0, -100.0f - 10.0f * i, 1)));
    renderer.Enqueue(-100.0f - 10.0f * static_cast<float>(i), near.back().get());
  }
  for (int i = 0; i < 3; ++i) {
    hidden.push_back(std::make_unique<FakeModel>("hidden", &log, D3DXVECTOR4(0, 0, -2000.0f - 10.0f * i, 1)));
    hidden.back()->inRange = 1;  // last frame's mark
    renderer.Enqueue(-2000.0f - 10.0f * static_cast<float>(i), hidden.back().get());
  }
  for (int i = 0; i < 2; ++i) {
    side.push_back(std::make_unique<FakeModel>("side", &log, D3DXVECTOR4(3000, 0, -2100.0f - 10.0f * i, 1)));
    renderer.Enqueue(-2100.0f - 10.0f * static_cast<float>(i), side.back().get());
  }
  renderer.CollectModels();
  EXPECT_EQ(renderer.GetModels().size(), 10u);
  for (const auto& m : hidden) EXPECT_EQ(m->inRange, 0) << "hidden: marked out of range";
  EXPECT_EQ(side[0]->inRange, 1);
  EXPECT_EQ(side[1]->inRange, 0);
  renderer.Render();
  EXPECT_EQ(std::count(log.begin(), log.end(), "opaque hidden"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "opaque side"), 1);
}

TEST_F(LandRendererTest, AnOccluderFartherInTheQueueHidesNothing) {
  COcclusion wall = Wall();
  // Behind the wall in space, but queued as nearer than the wall.
  FakeModel model("m", &log, D3DXVECTOR4(0, 0, -2000, 1));
  renderer.Enqueue(-500, &model);
  renderer.Enqueue(-1000, &wall);
  renderer.CollectModels();
  EXPECT_EQ(renderer.GetModels().size(), 1u);
  EXPECT_EQ(model.inRange, 1);
}

// The host's steps in their order (the effects pass before the flare is the
// main renderer's: see the recording device's test below).
TEST_F(LandRendererTest, TheFrameRunsItsPassesInOrder) {
  FakeGround house("house", &log, false), fading("fading", &log, true), wall("wall", &log, false);
  FakeModel person("person", &log, D3DXVECTOR4(0, 0, -300, 1));
  renderer.Enqueue(-100, &house);
  renderer.Enqueue(-200, &fading);
  renderer.Enqueue(-300, &person);
  renderer.Enqueue(-400, &wall);
  for (BOOL water : {0, 1}) {
    SCOPED_TRACE(water);
    host.water = water;
    log.clear();
    if (water) {
      renderer.Enqueue(-100, &house);
      renderer.Enqueue(-200, &fading);
      renderer.Enqueue(-300, &person);
      renderer.Enqueue(-400, &wall);
    }
    renderer.CollectModels();
    renderer.Render();
    EXPECT_EQ(renderer.GetListA(), (std::vector<I3DObject*>{&house, &wall}));
    EXPECT_EQ(renderer.GetListB(), (std::vector<I3DObject*>{&fading, &person}));
    Log expected = {"sky",         "land fog",      "lights on",     "opaque house",
                    "opaque wall", "opaque fading", "opaque person", "lights off"};
    if (water) expected.insert(expected.end(), {"water fog", "water", "land fog"});
    expected.insert(expected.end(), {"lights on", "translucent wall", "translucent house", "shadows",
                                     "translucent person", "translucent fading", "lights off", "flare"});
    EXPECT_EQ(log, expected);
  }
}

}  // namespace

// The land renderer's cull and draw with the land scene as its host, on a
// recording device: the fogged opaque pass near to far, the balloons, the
// translucent pass far to near with the character shadows between the two
// lists, then the scene's effects (a placed smoke effect of the field) over
// everything, the fog switched off and the accessories' post-draw step at
// the end.
namespace landrenderer_device_tests {
namespace {

// An object that draws one point list (opaque) or line list (translucent)
// whose primitive count is its number, so the recording names it.
class NumberedObject : public C3DObject {
 public:
  NumberedObject(UINT number, float depth) : m_number(number), m_depth(depth) {}
  BOOL CheckVisible(CDX3DDevice*, float* depth) override {
    *depth = m_depth;
    return 1;
  }
  void RenderOpaque(CDX3DDevice* device) override { Draw(device, D3DPT_POINTLIST); }
  void RenderTranslucent(CDX3DDevice* device) override { Draw(device, D3DPT_LINELIST); }
  void GetBoundingBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    *lo = D3DXVECTOR4(-20, 0, -20, 1);
    *hi = D3DXVECTOR4(20, 180, 20, 1);
  }
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixTranslation(out, 0, 0, m_depth); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int n) override { GetNodeMatrix(out, n); }

 private:
  void Draw(CDX3DDevice* device, D3DPRIMITIVETYPE type) {
    const float points[16][3] = {};
    device->GetD3DDevice()->DrawPrimitiveUP(type, m_number, points, sizeof(points[0]));
  }
  UINT m_number;
  float m_depth;
};

// A character model of that kind.
class NumberedModel : public NumberedObject, public IMainRendererModel {
 public:
  using NumberedObject::NumberedObject;
  void SetInDrawRange(BOOL) override {}
  void SetSimplified(BOOL) override {}
};

class QueueingRenderer : public CLandRenderer {
 public:
  using CLandRenderer::CLandRenderer;
  void Enqueue(I3DObject* object) {
    float depth = 0.0f;
    object->CheckVisible(m_device, &depth);
    m_queue.emplace(depth, object);
  }
};

class TextureSetStandIn : public C3DResource {};

// The demo effect data of the effect whose data number is asked for, and
// a texture set without images (the particles draw in their colours).
CEffectDataCreator* g_creator = nullptr;
TextureSetStandIn* g_textureSet = nullptr;
C3DResource* DemoResource(int kind, DWORD id) {
  if (kind == 0) {
    g_textureSet->AddRef();
    return g_textureSet;
  }
  for (const datagen::EffectCatalogueRow& row : datagen::EffectCatalogue()) {
    if (kind != 4 || row.dataNumber != (id & 0xFFFF)) continue;
    const datagen::Bytes bytes = datagen::DemoEffectData(row.id);
    CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
    CDataBlock block;
    if (!g_creator->ReadData(&file, block)) return nullptr;
    return g_creator->CreateResource(block);
  }
  return nullptr;
}

// The recorded calls as the steps they stand for; repeats of a step
// collapse into one.
std::vector<std::string> Steps(const std::vector<std::string>& calls) {
  std::vector<std::string> steps;
  auto add = [&steps](const std::string& step) {
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  };
  for (const std::string& call : calls) {
    unsigned type = 0, count = 0;
    if (std::sscanf(call.c_str(), "DrawPrimitiveUP(%u, %u", &type, &count) == 2)
      add((type == D3DPT_POINTLIST ? "opaque " : "translucent ") + std::to_string(count));
    else if (call.rfind("DrawPrimitive(", 0) == 0)
      add("effects");
    else if (call == "SetRenderState(28, 1)")
      add("fog on");
    else if (call == "SetRenderState(28, 0)")
      add("fog off");
    else if (call.rfind("SetLight(1,", 0) == 0 || call.rfind("SetLight(2,", 0) == 0)
      add("extra lights");
    else if (call == "SetRenderState(161, 0)")  // multisampling off while the accessories draw
      add("accessories");
  }
  return steps;
}

class LandRendererDeviceTest : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    m_saved = GetRenderSettings().GetEffective();
    GetRenderSettings().GetEffective().particles = 100000;
    GetRenderSettings().GetEffective().visibleModel = 10;
    GetRenderSettings().GetEffective().texModel = 10;
    RegisterParticleElement();
    g_creator = &m_creator;
    g_textureSet = &m_textureSet;
  }
  void TearDown() override {
    GetRenderSettings().GetEffective() = m_saved;
    g_creator = nullptr;
    g_textureSet = nullptr;
    rtest::DeviceFixture::TearDown();
  }

  CEffectDataCreator m_creator;
  TextureSetStandIn m_textureSet;

 private:
  SRenderSettings m_saved{};
};

TEST_F(LandRendererDeviceTest, CullAndDrawRecordTheLandFramesPasses) {
  auto* scene = new CLandScene;
  ASSERT_TRUE(scene->Create(&device, nullptr, 0));
  scene->GetEffectManager().SetResourceGetter(&DemoResource);

  // A field with its haze and a chimney's smoke (code 0) 300 in front of
  // the eye.
  datagen::LandFieldContent field;
  field.landNumber = 1;
  datagen::LandFogData haze;
  haze.start = 1000.0f;
  haze.end = 5000.0f;
  field.landFog = haze;
  field.light = datagen::LandLightData{};
  field.ocean = datagen::LandOceanData{};
  datagen::SPlacedEffect smoke{0, {}};
  D3DXMatrixTranslation(&smoke.matrix, 0.0f, 0.0f, -300.0f);
  field.placedEffects.push_back(smoke);
  const datagen::Bytes bytes = datagen::BuildLandFieldFile(field);
  ASSERT_TRUE(scene->LoadLandField(bytes.data(), bytes.size(), 1));
  ASSERT_NE(scene->GetEffectManager().GetSharedInstance(LifeSoundEffectNumber(0)), nullptr) << "the smoke started";
  for (int i = 0; i < 25; ++i) scene->GetEffectManager().Update(0.04f);

  CSceneCamera* camera = scene->GetSceneCamera();
  camera->SetPerspective(0.7853982f, 1.0f, 1.0f, 10000.0f);
  camera->SetEyeTarget({0, 100, 0, 1}, {0, 100, -100, 1});
  device.SetCamera(camera);

  // Two ground objects and two people; the nearer person stands behind
  // the farther ground object in the queue's order.
  NumberedObject house(1, -100.0f), wall(2, -400.0f);
  NumberedModel near(3, -200.0f), far(4, -500.0f);
  QueueingRenderer renderer(scene, scene);
  renderer.SetDevice(&device);
  for (I3DObject* object : std::initializer_list<I3DObject*>{&house, &wall, &near, &far}) renderer.Enqueue(object);
  d3d->ClearCalls();
  ASSERT_TRUE(device.BeginScene());
  renderer.CollectModels();
  renderer.Render();
  device.EndScene();
  device.SetCamera(nullptr);

  // The accessories' pre-draw and draw steps (each giving the lights back
  // as it found them) between the opaque and translucent passes, their
  // post-draw step last.
  const std::vector<std::string> expected = {
      "fog on",        "extra lights",  "opaque 1",    "opaque 2",     "opaque 3",      "opaque 4",
      "accessories",   "extra lights",  "accessories", "extra lights", "translucent 2", "translucent 1",
      "translucent 4", "translucent 3", "effects",     "fog off",      "accessories"};
  EXPECT_EQ(Steps(d3d->Calls()), expected);
  scene->Destroy();
}

}  // namespace
}  // namespace landrenderer_device_tests
