// The depth-ordered renderers and the visibility test of model instances
// against the device's camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/tests/RequireGl.h"
#include "render/3DObjectRenderer.h"
#include "render/Camera.h"
#include "render/ModelObject.h"
#include "render/tests/ModelDeviceFixture.h"

namespace {

// An object with a fixed answer to the visibility test that logs its draws.
class Probe : public C3DObject {
 public:
  Probe(std::string name, float depth, bool visible, std::vector<std::string>* log)
      : m_name(std::move(name)), m_depth(depth), m_visible(visible), m_log(log) {}
  BOOL CheckVisible(CDX3DDevice*, float* depth) override {
    *depth = m_depth;
    return m_visible;
  }
  void RenderOpaque(CDX3DDevice* device) override {
    m_log->push_back("opaque " + m_name + ((device->GetFlags() & RS_ALPHABLEND) ? " blended" : ""));
  }
  void RenderTranslucent(CDX3DDevice* device) override {
    m_log->push_back("translucent " + m_name + ((device->GetFlags() & RS_ALPHABLEND) ? " blended" : ""));
  }
  void GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) override { *min = *max = D3DXVECTOR4(0, 0, 0, 1); }
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }

 private:
  std::string m_name;
  float m_depth;
  bool m_visible;
  std::vector<std::string>* m_log;
};

class ObjectRenderer : public modeltest::ModelDeviceTest {
 protected:
  void SetUp() override {
    if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless OpenGL 4.5 here");
  }
};

TEST_F(ObjectRenderer, OpaqueNearestFirstTranslucentFarthestFirst) {
  std::vector<std::string> log;
  Probe near("near", -2, true, &log), far("far", -9, true, &log), culled("culled", -5, false, &log),
      twinA("twinA", -5, true, &log), twinB("twinB", -5, true, &log);
  C3DObjectRenderer renderer(&device);
  EXPECT_NE(renderer.Add(&far), nullptr);
  EXPECT_EQ(renderer.Add(&culled), nullptr);
  for (Probe* p : {&twinA, &near, &twinB}) EXPECT_NE(renderer.Add(p), nullptr);
  EXPECT_EQ(renderer.GetQueue().size(), 4u);
  renderer.Render();
  EXPECT_EQ(log, (std::vector<std::string>{"opaque near", "opaque twinB", "opaque twinA", "opaque far",
                                           "translucent far blended", "translucent twinA blended",
                                           "translucent twinB blended", "translucent near blended"}));
  EXPECT_TRUE(renderer.GetQueue().empty());

  // An empty queue draws nothing and still sets the states.
  log.clear();
  device.SetAlphaBlendEnable(FALSE);
  renderer.Render();
  EXPECT_TRUE(log.empty());
  EXPECT_NE(device.GetFlags() & RS_ALPHABLEND, 0u);
}

TEST_F(ObjectRenderer, SailRendererDrawsOnlyTheTranslucentPass) {
  std::vector<std::string> log;
  Probe a("a", -1, true, &log), b("b", -3, true, &log);
  CAlphaSailRenderer renderer(&device);
  renderer.Add(&a);
  renderer.Add(&b);
  device.SetAlphaBlendEnable(TRUE);
  renderer.Render();
  EXPECT_EQ(log, (std::vector<std::string>{"translucent b blended", "translucent a blended"}));
  EXPECT_TRUE(renderer.GetQueue().empty());
}

TEST_F(ObjectRenderer, ModelVisibilityAgainstTheDeviceCamera) {
  CDXModelDataXVM2* model = MakeModel(modeltest::QuadModel({datagen::XvmdMaterial{}}));
  ASSERT_NE(model, nullptr);
  CCamera camera;
  camera.SetPerspective(0.9f, 1.0f, 1.0f, 100.0f);
  camera.SetEyeTarget(D3DXVECTOR4(0, 0, 10, 1), D3DXVECTOR4(0, 0, 0, 1));
  float depth = 0;
  CModelObject ahead, behind;
  ahead.SetModelData(model);
  behind.SetModelData(model);
  model->Release();
  EXPECT_FALSE(ahead.CheckVisible(&device, &depth));  // no camera yet
  device.SetCamera(&camera);
  behind.Move(D3DXVECTOR4(0, 0, 20, 0));
  EXPECT_TRUE(ahead.CheckVisible(&device, &depth));
  EXPECT_NEAR(depth, -10.0f, 1e-3f);  // the camera's right-handed view: in front is negative
  EXPECT_FALSE(behind.CheckVisible(&device, &depth));
  C3DObjectRenderer renderer(&device);
  EXPECT_NE(renderer.Add(&ahead), nullptr);
  EXPECT_EQ(renderer.Add(&behind), nullptr);
  renderer.Clear();
  device.SetCamera(nullptr);
}

}  // namespace
