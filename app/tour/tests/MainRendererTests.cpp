// The main renderer's model limits: the nearest "visible_model" models are
// in draw range and listed, the nearest "tex_model" of those keep full
// textures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "app/tour/MainRenderer.h"
#include "render/3DObject.h"

namespace {

struct Calls {
  std::vector<std::string> log;
};

// A queued object; `model` says whether it is of the scene's model kind.
class FakeObject : public I3DObject, public IMainRendererModel {
 public:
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
  int inRange = -1;
  int simplified = -1;
};

class TestRenderer : public CMainRenderer {
 public:
  TestRenderer() : CMainRenderer(nullptr) {}
  void Enqueue(float depth, FakeObject* object) { m_queue.emplace(depth, object); }
  void CollectModels() override {
    CollectModelsOf([](I3DObject* object) -> IMainRendererModel* {
      auto* fake = dynamic_cast<FakeObject*>(object);
      return fake && fake->isModel ? fake : nullptr;
    });
  }
};

class MainRendererTest : public ::testing::Test {
 protected:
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
      renderer.Enqueue(-(i + 1) * 10.0f, objects.back().get());
    }
    for (int i = 0; i < c.others; ++i) {
      objects.push_back(std::make_unique<FakeObject>(calls, "rock" + std::to_string(i), false));
      renderer.Enqueue(-(i + 1) * 10.0f - 5.0f, objects.back().get());
    }
    renderer.CollectModels();

    const int listed = std::min(c.ships, c.visible);
    ASSERT_EQ(static_cast<int>(renderer.GetModels().size()), listed);
    for (int i = 0; i < c.ships; ++i) {
      const FakeObject& ship = *objects[i];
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
  SetLimits(2, 1);
  renderer.CollectModels();
  ASSERT_EQ(renderer.GetModels().size(), 2u);
  EXPECT_EQ(ships[2]->inRange, 0);
  EXPECT_EQ(ships[1]->simplified, 1);
  EXPECT_EQ(ships[0]->simplified, 0);
}

}  // namespace
