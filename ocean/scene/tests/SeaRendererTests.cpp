// The sea renderer with a made-up scene and objects: the order of a sea
// frame (the accessories' balloons under the screen flash), the opaque pass
// nearest first and the translucent pass farthest first, ships beyond the
// visible-model limit left out, only ship models collected, and the ships'
// stencil masks on a recording device with and without stencil bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "game/QSShipModel.h"
#include "ocean/scene/SeaRenderer.h"
#include "ocean/scene/SeaScene.h"
#include "render/3DObject.h"
#include "render/tests/TestDevice.h"

namespace {

using Log = std::vector<std::string>;

class FakeObject : public C3DObject {
 public:
  FakeObject(std::string name, Log* log, float depth) : m_name(std::move(name)), m_log(log), m_depth(depth) {}
  BOOL CheckVisible(CDX3DDevice*, float* depth) override {
    *depth = m_depth;
    return 1;
  }
  void RenderOpaque(CDX3DDevice*) override { m_log->push_back("opaque " + m_name); }
  void RenderTranslucent(CDX3DDevice*) override { m_log->push_back("translucent " + m_name); }
  void GetBoundingBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    *lo = D3DXVECTOR4(0, 0, 0, 1);
    *hi = D3DXVECTOR4(0, 0, 0, 1);
  }
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }

 private:
  std::string m_name;
  Log* m_log;
  float m_depth;
};

// A ship at a depth: the real ship model's type, drawing into the log.
class LoggedShip : public CQSShipModel {
 public:
  LoggedShip(std::string name, Log* log, float depth) : m_name(std::move(name)), m_log(log), m_depth(depth) {}
  BOOL CheckVisible(CDX3DDevice*, float* depth) override {
    *depth = m_depth;
    return 1;
  }
  void RenderOpaque(CDX3DDevice*) override { m_log->push_back("opaque " + m_name); }
  void RenderTranslucent(CDX3DDevice*) override { m_log->push_back("translucent " + m_name); }

 private:
  std::string m_name;
  Log* m_log;
  float m_depth;
};

// The scene's steps, and between them the accessory manager's draw steps,
// which show on the device as multisampling switched off while they draw.
class FakeHost : public ISeaRenderHost {
 public:
  explicit FakeHost(Log* log) : m_log(log) {}
  void RenderSky(CDX3DDevice*) override { Note("sky"); }
  void RenderTerrain(CDX3DDevice*) override { Note("terrain"); }
  void SetObjectLights(CDX3DDevice*) override { Note("object lights"); }
  void SetSunLights(CDX3DDevice*) override { Note("sun lights"); }
  void ApplyOceanFog(CDX3DDevice*) override { Note("ocean fog"); }
  void DrawOcean(CDX3DDevice*) override { Note("ocean"); }
  void QueueSceneEffects(CEffectManager&) override { Note("storm"); }
  void RenderFallParticles(CDX3DDevice*) override { Note("rain"); }
  void RenderLensFlare(CDX3DDevice*) override { Note("flare"); }
  void RenderScreenFlash(CDX3DDevice*) override { Note("flash"); }
  // The accessory steps the device saw since the last step.
  void Sync() {
    if (!device) return;
    const std::vector<std::string> calls = device->Calls();
    for (; m_seen < calls.size(); ++m_seen)
      if (calls[m_seen] == "SetRenderState(161, 0)") m_log->push_back("accessories");
  }
  void Start() {
    m_seen = 0;
    if (device) device->ClearCalls();
  }
  d3d9::RecordingDevice* device = nullptr;

 private:
  void Note(const char* step) {
    Sync();
    m_log->push_back(step);
  }
  Log* m_log;
  size_t m_seen = 0;
};

class SeaRendererTest : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    saved = GetRenderSettings().GetEffective();
  }
  void TearDown() override {
    GetRenderSettings().GetEffective() = saved;
    rtest::DeviceFixture::TearDown();
  }
  SRenderSettings saved;
  Log log;
  FakeHost host{&log};
};

TEST_F(SeaRendererTest, AFrameRunsInItsOrder) {
  GetRenderSettings().GetEffective().visibleModel = 10;
  CSeaRenderer renderer(nullptr, &host);
  renderer.SetDevice(&device);
  // Greater keys are nearer.
  FakeObject nearObject("near", &log, 30.0f), farObject("far", &log, 10.0f);
  LoggedShip ship("ship", &log, 20.0f);
  renderer.Add(&farObject);
  renderer.Add(&nearObject);
  renderer.Add(&ship);
  renderer.CollectModels();
  ASSERT_EQ(renderer.GetModels().size(), 1u) << "only ships are the sea's models";
  // The accessories: their pre-draw step after the ocean, the balloons
  // after the flare and under the screen flash, their post-draw step last.
  host.device = d3d;
  host.Start();
  renderer.Render();
  host.Sync();
  EXPECT_EQ(log, (Log{"sky",
                      "terrain",
                      "object lights",
                      "opaque near",
                      "opaque ship",
                      "opaque far",
                      "sun lights",
                      "ocean fog",
                      "ocean",
                      "accessories",
                      "object lights",
                      "translucent far",
                      "translucent ship",
                      "translucent near",
                      "sun lights",
                      "rain",
                      "flare",
                      "accessories",
                      "flash",
                      "accessories"}));
  EXPECT_TRUE(renderer.GetQueue().empty());

  // An empty queue still draws the sky, the terrain, the ocean, the
  // particles, the flare, the balloons and the flash.
  log.clear();
  host.Start();
  renderer.Render();
  host.Sync();
  EXPECT_EQ(log, (Log{"sky", "terrain", "object lights", "sun lights", "ocean fog", "ocean", "accessories",
                      "object lights", "sun lights", "rain", "flare", "accessories", "flash", "accessories"}));
}

TEST_F(SeaRendererTest, ShipsBeyondTheVisibleModelLimitAreLeftOut) {
  GetRenderSettings().GetEffective().visibleModel = 1;
  GetRenderSettings().GetEffective().texModel = 0;
  CSeaRenderer renderer(nullptr, &host);
  renderer.SetDevice(&device);
  LoggedShip nearShip("near", &log, 30.0f), farShip("far", &log, 10.0f);
  renderer.Add(&farShip);
  renderer.Add(&nearShip);
  renderer.CollectModels();
  ASSERT_EQ(renderer.GetModels().size(), 1u);
  EXPECT_EQ(renderer.GetModels()[0], static_cast<IMainRendererModel*>(&nearShip));
  EXPECT_FALSE(farShip.IsInDrawRange());
  EXPECT_TRUE(nearShip.IsSimplified()) << "no textured models";
  renderer.Render();
  for (const std::string& entry : log) EXPECT_EQ(entry.find("far"), std::string::npos) << entry;
}

// With stencil bits: the stencil cleared, masks written with depth and
// colour off, then the test that keeps water off the decks, on for the
// ocean and off after it. Without stencil bits none of it.
TEST_F(SeaRendererTest, ShipMasksUseTheStencilBufferWhenThereIsOne) {
  GetRenderSettings().GetEffective().visibleModel = 10;
  const std::vector<std::string> stencilCalls = {
      "Clear(0, null, 4, 0, 1, 0)", "SetRenderState(7, 0)",   "SetRenderState(14, 0)",   "SetRenderState(52, 1)",
      "SetRenderState(56, 8)",      "SetRenderState(57, 1)",  "SetRenderState(55, 3)",   "SetRenderState(54, 3)",
      "SetRenderState(53, 3)",      "SetRenderState(168, 0)", "SetRenderState(168, 15)", "SetRenderState(7, 1)",
      "SetRenderState(14, 1)",      "SetRenderState(56, 3)",  "SetRenderState(57, 0)",   "SetRenderState(55, 1)",
      "SetRenderState(54, 1)",      "SetRenderState(53, 1)"};
  for (const bool stencil : {true, false}) {
    SCOPED_TRACE(stencil);
    device.SetDepthFormatInfo(stencil ? D3DFMT_D24S8 : D3DFMT_D24X8);
    CSeaRenderer renderer(nullptr, &host);
    renderer.SetDevice(&device);
    LoggedShip ship("ship", &log, 20.0f);
    renderer.Add(&ship);
    renderer.CollectModels();
    d3d->ClearCalls();
    renderer.RenderShipMasks(&device);
    const std::vector<std::string> calls =
        Calls({"Clear", "SetRenderState(7,", "SetRenderState(14,", "SetRenderState(5", "SetRenderState(168,"});
    if (stencil) {
      for (const std::string& call : stencilCalls)
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front(), "Clear(0, null, 4, 0, 1, 0)") << "the stencil is cleared first";
    } else {
      EXPECT_TRUE(calls.empty());
    }
    // The whole frame: the stencil test ends after the ocean.
    renderer.Add(&ship);
    renderer.CollectModels();
    d3d->ClearCalls();
    renderer.Render();
    const std::vector<std::string> enables = Calls({"SetRenderState(52,"});
    if (stencil) {
      ASSERT_FALSE(enables.empty());
      EXPECT_EQ(enables.back(), "SetRenderState(52, 0)");
    } else {
      for (const std::string& call : enables) EXPECT_EQ(call, "SetRenderState(52, 0)");
    }
  }
}

// Whether `expected` appears in `calls` in its order (other calls between).
bool InOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected, std::string* missing) {
  auto at = calls.begin();
  for (const std::string& call : expected) {
    at = std::find(at, calls.end(), call);
    if (at == calls.end()) {
      *missing = call;
      return false;
    }
    ++at;
  }
  return true;
}

// The real scene as the host, before its objects: no sky (so no depth
// clear and no linear fog), no terrain, the flash level 0 (light slot 4
// stays off in both passes), an empty queue (nothing drawn). The frame's
// device calls: the identity world, blending off and the object lights
// (key, fill, the hemisphere pair), the sun lights, the ship masks' stencil
// block when the depth buffer has stencil bits, the ocean's exponential fog
// in the scene's fog colour, the stencil test off, then blending on and the
// object and sun lights of the translucent pass.
TEST_F(SeaRendererTest, TheRealSceneWithoutSkyOrObjectsMakesTheFramesCalls) {
  for (const bool stencil : {true, false}) {
    SCOPED_TRACE(stencil);
    device.SetDepthFormatInfo(stencil ? D3DFMT_D24S8 : D3DFMT_D24X8);
    auto* scene = new CSeaScene;
    CSeaRenderer renderer(scene, scene);
    renderer.SetDevice(&device);
    device.SetStencilEnable(FALSE);
    device.SetAlphaBlendEnable(TRUE);
    d3d->ClearCalls();
    renderer.Render();
    const std::vector<std::string> calls = d3d->Calls();
    std::vector<std::string> expected = {"SetTransform(256, ptr)", "SetRenderState(27, 0)", "SetLight(1, ptr)",
                                         "SetLight(2, ptr)",       "SetLight(3, ptr)",      "LightEnable(2, 1)",
                                         "LightEnable(3, 1)",      "LightEnable(2, 0)",     "LightEnable(3, 0)",
                                         "LightEnable(1, 0)",      "SetLight(0, ptr)"};
    if (stencil)
      expected.insert(expected.end(), {"Clear(0, null, 4, 0, 1, 0)", "SetRenderState(52, 1)", "SetRenderState(168, 0)",
                                       "SetRenderState(168, 15)"});
    // 0xFF7F7F7F: the fog colour (0.5, 0.5, 0.5, 1) packed by truncation.
    expected.insert(expected.end(), {"SetRenderState(35, 1)", "SetRenderState(34, 4286545791)"});
    if (stencil) expected.push_back("SetRenderState(52, 0)");
    expected.insert(expected.end(), {"SetRenderState(27, 1)", "SetLight(1, ptr)", "SetLight(2, ptr)",
                                     "LightEnable(1, 0)", "SetLight(0, ptr)"});
    std::string missing;
    EXPECT_TRUE(InOrder(calls, expected, &missing)) << "missing or out of order: " << missing;
    for (const std::string& call : calls) {
      EXPECT_NE(call.rfind("Draw", 0), 0u) << call << ": nothing to draw";
      EXPECT_NE(call, "LightEnable(4, 1)") << "no flash";
      EXPECT_NE(call.rfind("Clear(0, null, 2,", 0), 0u) << "no sky: no depth clear";
      EXPECT_NE(call, "SetRenderState(35, 3)") << "no sky: no linear fog";
    }
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Clear(0, null, 4, 0, 1, 0)"), stencil ? 1 : 0);
    scene->Destroy();
  }
}

}  // namespace
