// The ships' water masks on the headless stand-in: a ship whose water mask
// model is loaded keeps the water that is drawn after the masks out of its
// hull, and the water covers everything else.
#include <gtest/gtest.h>

#include <vector>

#include "app/RenderSettings.h"
#include "game/QSShipModel.h"
#include "game/ShipResourceRequest.h"
#include "ocean/scene/SeaRenderer.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/Camera.h"
#include "render/DXScreenRectPrim.h"
#include "render/tests/ModelDeviceFixture.h"

namespace {

class SeaShipMaskPixels : public modeltest::ModelDeviceTest {
 protected:
  void SetUp() override { saved = GetRenderSettings().GetEffective(); }
  void TearDown() override {
    device.SetCamera(nullptr);
    GetRenderSettings().GetEffective() = saved;
    modeltest::ModelDeviceTest::TearDown();
  }
  // The frame: the masks of the renderer's ships, then a blue full-screen
  // quad as the water under the stencil test the masks leave on.
  std::vector<DWORD> Frame(CSeaRenderer& renderer) {
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(device.BeginScene());
    renderer.RenderShipMasks(&device);
    CDXScreenRectPrim water;
    EXPECT_TRUE(water.Create(&device));
    water.SetRect(0, 0, kSize, kSize);
    water.SetColor(0.0f, 0.0f, 1.0f, 1.0f);
    water.Draw(&device, 1);
    device.SetStencilEnable(FALSE);
    device.EndScene();
    water.ReleaseDeviceObjects(&device);
    water.Unlink();
    return ReadPixels();
  }
  static int Blue(DWORD pixel) { return int(pixel & 0xFF); }

  SRenderSettings saved;
};

TEST_F(SeaShipMaskPixels, NoWaterInsideAMaskedHull) {
  if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) QSB_MISSING("no headless GL");
  ASSERT_GT(device.GetStencilBits(), 0u);
  GetRenderSettings().GetEffective().visibleModel = 10;
  // A hull of one square across the middle of the view, its water mask the
  // same square.
  CDXModelDataXVM2* square = MakeModel(modeltest::QuadModel({datagen::XvmdMaterial{}}));
  ASSERT_NE(square, nullptr);
  CQSShipModel ship;
  ship.OnShipResourceArrived(kShipSlotHull, square);
  ship.OnShipResourceArrived(kShipSlotWaterMask, square);
  square->Release();
  ASSERT_NE(ship.GetWaterMask(), nullptr);
  CCamera camera;
  camera.SetPerspective(0.9f, 1.0f, 0.5f, 100.0f);
  camera.SetEyeTarget(D3DXVECTOR4(0, 0, 4, 1), D3DXVECTOR4(0, 0, 0, 1));
  device.SetCamera(&camera);
  device.ApplyCamera();

  CSeaRenderer renderer(nullptr, nullptr);
  renderer.SetDevice(&device);
  renderer.Add(&ship);
  renderer.CollectModels();
  ASSERT_EQ(renderer.GetModels().size(), 1u);
  const std::vector<DWORD> masked = Frame(renderer);
  const int middle = kSize / 2 * kSize + kSize / 2;
  EXPECT_EQ(Blue(masked[middle]), 0) << "no water inside the hull";
  EXPECT_GT(Blue(masked[0]), 200) << "water around it";
  EXPECT_GT(Blue(masked[kSize * kSize - 1]), 200);
  int dry = 0;
  for (DWORD p : masked) dry += Blue(p) == 0;
  // The square (2 across at distance 4 under a 0.9 rad view) covers about a
  // fifth of the width each way.
  EXPECT_GT(dry, kSize * kSize / 30);
  EXPECT_LT(dry, kSize * kSize / 2);

  // Without the ship the water covers the middle too.
  CSeaRenderer empty(nullptr, nullptr);
  empty.SetDevice(&device);
  const std::vector<DWORD> open = Frame(empty);
  EXPECT_GT(Blue(open[middle]), 200);
}

}  // namespace
