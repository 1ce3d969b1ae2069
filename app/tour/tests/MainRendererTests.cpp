// The main renderer's model limits: the nearest "visible_model" models are
// in draw range and listed, the nearest "tex_model" of those keep full
// textures. Its effects pass on a recording device: the scene's effect
// manager with a compiled particle effect and an item of another drawer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "app/tour/MainRenderer.h"
#include "app/tour/MainScene.h"
#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/EffectDrawItems.h"
#include "effect/EffectManager.h"
#include "effect/ParticleSystem.h"
#include "effect/tests/ParticleFixtures.h"
#include "render/3DObject.h"
#include "render/Camera.h"
#include "render/tests/TestDevice.h"
#include "sky/SkyWorld.h"
#include "sky/StormParticle.h"
#include "sky/WeatherState.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"

namespace {

// Shared log of every SetInDrawRange and SetSimplified call, in call order. One log serves all the
// fakes of a case, so an empty log proves that no object was touched.
struct Calls {
  std::vector<std::string> log;
};

// A queued object; `model` says whether it is of the scene's model kind.
class FakeObject : public I3DObject, public IMainRendererModel {
 public:
  // The object keeps a reference to the log, so the Calls must outlive it. The tests declare the
  // Calls before the objects for this reason.
  FakeObject(Calls& calls, std::string name, bool model) : m_calls(calls), name(std::move(name)), isModel(model) {}
  virtual ~FakeObject() = default;
  void Update(float) override {}
  BOOL CheckVisible(CDX3DDevice*, float*) override { return 1; }
  void RenderOpaque(CDX3DDevice*) override {}
  void RenderTranslucent(CDX3DDevice*) override {}
  void RenderOpaqueNoMaterial(CDX3DDevice*) override {}
  void RenderTranslucentNoMaterial(CDX3DDevice*) override {}
  BOOL GetMaterialOverride(_D3DMATERIAL9*) override { return 0; }
  void GetBoundingBox(D3DXVECTOR4*, D3DXVECTOR4*) override {}
  void SetInDrawRange(BOOL on) override {
    inRange = on;
    m_calls.log.push_back(name + " range " + std::to_string(on));
  }
  void SetSimplified(BOOL on) override {
    simplified = on;
    m_calls.log.push_back(name + " simple " + std::to_string(on));
  }

  Calls& m_calls;
  std::string name;
  bool isModel;
  // Both fields start at -1, so a test can tell "never called" apart from an explicit 0 or 1.
  int inRange = -1;
  int simplified = -1;
};

class TestRenderer : public CMainRenderer {
 public:
  TestRenderer() : CMainRenderer(nullptr) {}
  // Puts the object straight into the base's queue under the given depth, with no visibility
  // check, so each test fixes the order itself.
  void Enqueue(float depth, FakeObject* object) { m_queue.emplace(depth, object); }
  // The classifier counts only FakeObjects built with model true. Everything else maps to null,
  // and the tests show such objects are neither ranged nor simplified.
  void CollectModels() override {
    CollectModelsOf([](I3DObject* object) -> IMainRendererModel* {
      auto* fake = dynamic_cast<FakeObject*>(object);
      return fake && fake->isModel ? fake : nullptr;
    });
  }
};

class MainRendererTest : public ::testing::Test {
 protected:
  // SetLimits writes into the process-wide effective settings. Saving them here and restoring them
  // in TearDown keeps one test's limits out of the next.
  void SetUp() override { m_saved = GetRenderSettings().GetEffective(); }
  void TearDown() override { GetRenderSettings().GetEffective() = m_saved; }
  void SetLimits(int visible, int textured) {
    GetRenderSettings().GetEffective().visibleModel = visible;
    GetRenderSettings().GetEffective().texModel = textured;
  }
  SRenderSettings m_saved{};
};

TEST_F(MainRendererTest, NearestModelsAreListedWithinBothLimits) {
  struct Case {
    int ships, others, visible, textured;
  };
  // Twelve ships against ten visible; more textured than visible; none.
  const Case cases[] = {{12, 3, 10, 5}, {6, 0, 10, 20}, {12, 2, 10, 0}, {0, 4, 10, 10}, {3, 0, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ships) + " ships, limits " + std::to_string(c.visible) + "/" +
                 std::to_string(c.textured));
    SetLimits(c.visible, c.textured);
    Calls calls;
    std::vector<std::unique_ptr<FakeObject>> objects;
    TestRenderer renderer;
    // Ship i sits at depth -(i + 1) * 10 (more negative is farther), so
    // ship 0 is the nearest; the other objects lie between them.
    for (int i = 0; i < c.ships; ++i) {
      objects.push_back(std::make_unique<FakeObject>(calls, "ship" + std::to_string(i), true));
      // Ships sit at -10, -20, and so on, and rocks at -15, -25, and so on. A ship's rank
      // therefore counts models only: ship1 at -20 lies behind rock0 but is still the second
      // model.
      renderer.Enqueue(-(i + 1) * 10.0f, objects.back().get());
    }
    for (int i = 0; i < c.others; ++i) {
      objects.push_back(std::make_unique<FakeObject>(calls, "rock" + std::to_string(i), false));
      renderer.Enqueue(-(i + 1) * 10.0f - 5.0f, objects.back().get());
    }
    renderer.CollectModels();

    // Tracing the cases: {12,3,10,5} lists ships 0 to 9 and keeps textures on 0 to 4. {6,0,10,20}
    // lists all six and simplifies none. {12,2,10,0} lists ten and simplifies all of them.
    // {0,4,10,10} lists nothing. {3,0,0,3} puts all three out of range despite the textured limit
    // of 3.
    const int listed = std::min(c.ships, c.visible);
    ASSERT_EQ(static_cast<int>(renderer.GetModels().size()), listed);
    for (int i = 0; i < c.ships; ++i) {
      const FakeObject& ship = *objects[i];
      // Models beyond the visible limit are told SetInDrawRange(0) explicitly, so they read 0
      // rather than -1.
      EXPECT_EQ(ship.inRange, i < c.visible ? 1 : 0) << ship.name;
      if (i < listed) {
        EXPECT_EQ(renderer.GetModels()[i], &ship) << "nearest first";
        EXPECT_EQ(ship.simplified, i < c.textured ? 0 : 1) << ship.name;
      } else {
        EXPECT_EQ(ship.simplified, -1) << "an unlisted model keeps its textures setting";
      }
    }
    for (int i = 0; i < c.others; ++i) {
      EXPECT_EQ(objects[c.ships + i]->inRange, -1) << "objects of other kinds are not asked";
      EXPECT_EQ(objects[c.ships + i]->simplified, -1);
    }
  }
}

TEST_F(MainRendererTest, EmptyQueueCallsNoModelAndEmptiesTheList) {
  SetLimits(10, 10);
  Calls calls;
  TestRenderer renderer;
  FakeObject ship(calls, "ship", true);
  renderer.Enqueue(-1.0f, &ship);
  renderer.CollectModels();
  ASSERT_EQ(renderer.GetModels().size(), 1u);
  // Clear empties the queue. The log is then wiped so that only the second collection's calls are
  // checked, proving the earlier list is not carried over.
  renderer.Clear();
  calls.log.clear();
  renderer.CollectModels();
  EXPECT_TRUE(renderer.GetModels().empty());
  EXPECT_TRUE(calls.log.empty());
}

TEST_F(MainRendererTest, LimitsAreReadAtEachCollection) {
  Calls calls;
  TestRenderer renderer;
  std::vector<std::unique_ptr<FakeObject>> ships;
  for (int i = 0; i < 4; ++i) {
    ships.push_back(std::make_unique<FakeObject>(calls, "s" + std::to_string(i), true));
    renderer.Enqueue(-1.0f - i, ships.back().get());
  }
  SetLimits(4, 4);
  renderer.CollectModels();
  EXPECT_EQ(renderer.GetModels().size(), 4u);
  // With limits 2/1 on the same queue, s0 (depth -1) keeps full textures, s1 is simplified, and s2
  // and s3 go out of range. This shows the limits are reread on each call and not cached from the
  // 4/4 pass.
  SetLimits(2, 1);
  renderer.CollectModels();
  ASSERT_EQ(renderer.GetModels().size(), 2u);
  EXPECT_EQ(ships[2]->inRange, 0);
  EXPECT_EQ(ships[1]->simplified, 1);
  EXPECT_EQ(ships[0]->simplified, 0);
}

// --- the effects pass ---

// A renderer that queues one billboard of its own into the effects pass and
// notes what the queue held when it was asked.
class EffectsRenderer : public CMainRenderer {
 public:
  explicit EffectsRenderer(CMainScene* scene) : CMainRenderer(scene) {}
  using CMainRenderer::RenderEffects;
  void CollectModels() override {}
  // Records how many items the scene's effects had queued before this hook ran, then adds its own
  // billboard to the same draw list.
  void QueueSceneEffects(CEffectManager& effects) override {
    queuedWhenAsked.push_back(effects.GetDrawList().GetQueuedCount());
    effects.QueueDraw(&own, 0.5f, 0);
  }
  SEffectBillboardItem own;
  std::vector<int> queuedWhenAsked;
};

class EffectsScene : public CMainScene {
 public:
  // Installs the test renderer as the scene's renderer. Renderer() casts it back, which holds only
  // because this constructor set it.
  EffectsScene() { m_renderer = new EffectsRenderer(this); }
  EffectsRenderer& Renderer() { return *static_cast<EffectsRenderer*>(m_renderer); }
};

// An empty resource that stands as the effect's texture set.
class TextureSet : public C3DResource {};

// The effect managers draw up to the "particles" setting's count of items.
class MainRendererEffects : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    m_saved = GetRenderSettings().GetEffective();
    // A cap of 1000 lies far above the 21 items drawn here, so no item is dropped.
    GetRenderSettings().GetEffective().particles = 1000;
  }
  void TearDown() override {
    GetRenderSettings().GetEffective() = m_saved;
    rtest::DeviceFixture::TearDown();
  }
  SRenderSettings m_saved{};
};

// The pass draws the scene's effects with the renderer's own items in the
// same queue, far to near: one quad each; before the scene's effect
// managers started it draws nothing and asks the renderer nothing.
TEST_F(MainRendererEffects, TheEffectsPassDrawsTheScenesEffectsWithTheRenderersItems) {
  CEffectDataCreator creator;
  CEffectData* particles = particle_fixtures::CompileBoxParticles(creator);
  ASSERT_NE(particles, nullptr);
  TextureSet set;
  auto* scene = new EffectsScene;
  EffectsRenderer& renderer = scene->Renderer();
  renderer.own.kind = kEffectBillboard;
  renderer.own.textureIndex = 0xFFFF;
  renderer.own.colour = 0xFF00FF00;
  renderer.own.position = {0, 0, 0, 1};
  renderer.SetDevice(&device);
  // Before scene->Create, the pass returns false, never calls QueueSceneEffects and issues no
  // draw.
  EXPECT_FALSE(renderer.RenderEffects());
  EXPECT_TRUE(renderer.queuedWhenAsked.empty());
  EXPECT_TRUE(Calls({"DrawPrimitive("}).empty());

  ASSERT_TRUE(scene->Create(&device, nullptr, 0));
  CCamera camera;
  // The eye sits at z 10 looking at the origin, with near and far planes of 1 and 1000, so the
  // particles at the origin fall inside the view.
  camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget({0, 0, 10, 1}, {0, 0, 0, 1});
  device.SetCamera(&camera);
  CEffectManager& effects = scene->GetEffectManager();
  SEffectInstance* instance = effects.CreateInstance(particles, &set, nullptr);
  ASSERT_NE(instance, nullptr);
  struct Frame {
    int updates;  // of 0.02 s before the frame
    int particles;
  };
  // The frames run 0, then 5, then 5 more updates of 0.02 s. The compiled box fixture has 0, 10
  // and then 20 particles at those points. The renderer's billboard adds one, giving 1, 11 and 21
  // draws.
  for (const Frame& frame : {Frame{0, 0}, Frame{5, 10}, Frame{5, 20}}) {
    SCOPED_TRACE(frame.particles);
    for (int i = 0; i < frame.updates; ++i) effects.Update(0.02f);
    // Per-frame records are reset so each frame's checks see only its own pass.
    renderer.queuedWhenAsked.clear();
    d3d->ClearCalls();
    ASSERT_TRUE(device.BeginScene());
    EXPECT_TRUE(renderer.RenderEffects());
    device.EndScene();
    // A single entry equal to the particle count shows the hook ran once, after the scene's
    // particles were queued and before the renderer's own item.
    EXPECT_EQ(renderer.queuedWhenAsked, std::vector<int>{frame.particles}) << "asked once, after the scene queued";
    EXPECT_EQ(Calls({"DrawPrimitive("}).size(), static_cast<size_t>(frame.particles + 1)) << "one quad an item";
  }
  // The camera is detached before it leaves scope. The instance is destroyed before the scene, and
  // the compiled data is released last.
  device.SetCamera(nullptr);
  effects.DestroyEffect(instance);
  scene->Destroy();
  C3DResource::Release(particles);
}

// The sea's hook: a storm queues its sprites between the manager's own and
// the draw.
class StormRenderer : public CMainRenderer {
 public:
  explicit StormRenderer(CMainScene* scene) : CMainRenderer(scene) {}
  using CMainRenderer::RenderEffects;
  void CollectModels() override {}
  // storm.Render adds its sprites to the effects draw list instead of drawing them at once. The
  // before and after counts show how many it added.
  void QueueSceneEffects(CEffectManager& effects) override {
    queuedBefore = effects.GetDrawList().GetQueuedCount();
    storm.Render(GetDevice());
    queuedAfter = effects.GetDrawList().GetQueuedCount();
  }
  CStormParticle storm;
  int queuedBefore = -1, queuedAfter = -1;
};

class StormScene : public CMainScene {
 public:
  StormScene() { m_renderer = new StormRenderer(this); }
  StormRenderer& Renderer() { return *static_cast<StormRenderer*>(m_renderer); }
};

// A global, because StormSet is a plain function pointer with no context. Each call adds a
// reference to the pointer it hands out.
TextureSet* g_stormSet = nullptr;
C3DResource* StormSet(int, DWORD) {
  g_stormSet->AddRef();
  return g_stormSet;
}

// A fixed sky world for the storm: a player at the origin, month 6, time 0.5, and no move between
// sea areas.
class SailingWorld : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return TRUE; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    *p = D3DXVECTOR4(0, 0, 0, 1);
    return TRUE;
  }
  float GetMonthOfYear() override { return 6.0f; }
  float GetTimeOfDay() override { return 0.5f; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
};

TEST_F(MainRendererEffects, TheStormsSpritesDrawWithTheScenesEffects) {
  CEffectDataCreator creator;
  CEffectData* particles = particle_fixtures::CompileBoxParticles(creator);
  ASSERT_NE(particles, nullptr);
  TextureSet set;
  set.AddRef();  // held by the test throughout
  g_stormSet = &set;
  SailingWorld world;
  SetSkyWorld(&world);
  // The weather is global. It is saved here and restored at the end, so the storm setting does not
  // leak into other tests.
  const WeatherState savedWeather = g_weatherState;
  SetWeather(1, WEATHER_STORM, 10);

  auto* scene = new StormScene;
  StormRenderer& renderer = scene->Renderer();
  renderer.SetDevice(&device);
  ASSERT_TRUE(scene->Create(&device, nullptr, 0));
  CEffectManager& effects = scene->GetEffectManager();
  renderer.storm.SetResourceGetter(&StormSet);
  ASSERT_TRUE(renderer.storm.Create(&device, 200000.0f, &effects, 3));
  // Steps the storm by 0.1 s, up to 300 times (30 s), until its intensity rises above zero. The
  // assert fails if it never does.
  for (int i = 0; i < 300 && renderer.storm.GetIntensity() == 0.0f; ++i) renderer.storm.Update(0.1f, nullptr);
  ASSERT_GT(renderer.storm.GetIntensity(), 0.0f);
  // Three sprites ahead of the camera, beyond the scene's particles.
  for (int i = 0; i < 3; ++i) {
    auto& p = renderer.storm.GetParticles()[i];
    p.life = 0.5f;
    // The sprites sit at x 0, 10 and 20 and z -300, -400 and -500, in front of the camera at z 10
    // and all within the far plane of 1000.
    p.sprite.position = D3DXVECTOR4(float(i) * 10.0f, 0, -300.0f - 100.0f * float(i), 1);
  }

  CCamera camera;
  camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget({0, 0, 10, 1}, {0, 0, 0, 1});
  device.SetCamera(&camera);
  SEffectInstance* instance = effects.CreateInstance(particles, &set, nullptr);
  ASSERT_NE(instance, nullptr);
  for (int i = 0; i < 5; ++i) effects.Update(0.02f);  // ten particles
  d3d->ClearCalls();
  ASSERT_TRUE(device.BeginScene());
  EXPECT_TRUE(renderer.RenderEffects());
  device.EndScene();
  // Ten items come from the scene's particles. Thirteen after the hook means the storm queued
  // exactly its three sprites, and thirteen draws means all of them reached the device.
  EXPECT_EQ(renderer.queuedBefore, 10);
  EXPECT_EQ(renderer.queuedAfter, 13);
  // One quad an item: none of the storm's was dropped.
  EXPECT_EQ(Calls({"DrawPrimitive("}).size(), 13u);

  device.SetCamera(nullptr);
  effects.DestroyEffect(instance);
  renderer.storm.Destroy();
  scene->Destroy();
  C3DResource::Release(particles);
  SetSkyWorld(nullptr);
  // The sky world, weather and storm texture global are reset so later tests start without them.
  g_weatherState = savedWeather;
  g_stormSet = nullptr;
}

}  // namespace
