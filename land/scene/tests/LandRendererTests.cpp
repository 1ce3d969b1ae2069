// The land renderer with fake objects and a fake scene: the visible-model
// and textured-model limits, occluders that hide only what lies behind them
// and farther in the queue, the two lists, and the frame's pass order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "land/GroundObject.h"
#include "land/Occlusion.h"
#include "land/scene/LandRenderer.h"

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
  void DrawEffects(CDX3DDevice*) override { m_log->push_back("effects"); }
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
                                     "translucent person", "translucent fading", "lights off", "effects"});
    EXPECT_EQ(log, expected);
  }
}

}  // namespace
