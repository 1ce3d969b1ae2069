// A rigged, textured ship of the demo data set drawn on the stand-in
// device, headless: hull, masts, sails and flags each leave their pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/MemPack.h"
#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "game/QSCharacter.h"
#include "game/QSSailModel.h"
#include "game/QSShipModel.h"
#include "game/ShipDataTable.h"
#include "game/ShipEffectPosition.h"
#include "game/tests/GameTestSupport.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/Light.h"
#include "render/MotionDataCreator.h"
#include "render/tests/ModelDeviceFixture.h"
#include "tools/datagen/ShipModelWriter.h"
#include "tools/datagen/ShipTableWriter.h"

namespace {

class ShipDeviceTest : public modeltest::ModelDeviceTest {
 protected:
  bool Prepare() {
    if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) return false;
    EXPECT_TRUE(gametest::RegisterCreators(
        *manager, &files,
        {{kResourceModelData, &creator}, {kResourceMotionData, &motions}, {kResourceShipEffectPositions, &positions}},
        &textureCreator));
    for (datagen::ShipResource& resource : datagen::DemoShipResources())
      files.files[resource.id] = std::string(resource.content.begin(), resource.content.end());
    datagen::Bytes bytes = datagen::BuildShipTableFile(datagen::DemoShipTable());
    CMemPack pack(bytes.data(), static_cast<DWORD>(bytes.size()));
    EXPECT_TRUE(table.Load(pack));
    return true;
  }

  // The player's carrack (kind 15, hull colour 10, emblem 1100002) with the
  // given rig index, every load delivered.
  std::unique_ptr<CQSShipModel> MakeShip(int rig) {
    auto ship = std::make_unique<CQSShipModel>();
    ship->SetSources(manager.get(), &table);
    ship->GetShipController().SetOwner(&owner);
    ship->SetSailColour(0, 0);
    ship->SetEmblem(1100002, 0);
    ship->SetThirdSail(0);
    ship->SetShip(15, 10, rig);
    files.CompleteAll();
    ship->UpdateParts(0.05f);
    return ship;
  }

  // Seen from ahead and to starboard, lit from above and ahead.
  std::vector<DWORD> Draw(CQSShipModel& ship) {
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(2900, 1300, 2900), at(0, 800, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1, 50, 20000);
    device.SetViewMatrix(&view);
    device.SetProjectionMatrix(&projection);
    device.SetDefaultRenderStates();
    device.SetLighting(TRUE);
    device.SetAmbient(0xFFA0A0A0);
    const CParallelLight sun({-0.5f, -1, -1}, {1, 1, 1, 1}, {0, 0, 0, 0});
    device.SetLight(0, &sun);
    device.LightEnable(0, TRUE);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(device.BeginScene());
    ship.RenderOpaque(&device);
    ship.RenderTranslucent(&device);
    device.EndScene();
    return ReadPixels();
  }

  // One sail alone, seen from `distance` straight out from its face (its
  // frame's z axis) at the middle of its canvas, lit from the eye.
  std::vector<DWORD> DrawSail(CQSSailModel& sail, float distance) {
    const D3DXMATRIX& frame = sail.GetFrames().Get(0)->world;
    const D3DXVECTOR3 middle(0, -datagen::kDemoSailHeight / 2, 0);
    D3DXVECTOR3 at, normal(frame.m[2][0], frame.m[2][1], frame.m[2][2]);
    D3DXVec3TransformCoord(&at, &middle, &frame);
    D3DXVec3Normalize(&normal, &normal);
    D3DXVECTOR3 eye = at + normal * distance, up(0, 1, 0);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1, 50, 20000);
    device.SetViewMatrix(&view);
    device.SetProjectionMatrix(&projection);
    device.SetDefaultRenderStates();
    device.SetLighting(TRUE);
    device.SetAmbient(0xFF606060);
    const CParallelLight light({-normal.x, -normal.y, -normal.z}, {1, 1, 1, 1}, {0, 0, 0, 0});
    device.SetLight(0, &light);
    device.LightEnable(0, TRUE);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(device.BeginScene());
    sail.RenderOpaque(&device);
    sail.RenderTranslucent(&device);
    device.EndScene();
    return ReadPixels();
  }

  static int Lit(const std::vector<DWORD>& pixels, UINT top, UINT bottom) {
    int n = 0;
    for (UINT y = top; y < bottom; ++y)
      for (UINT x = 0; x < kSize; ++x) n += (pixels[y * kSize + x] & 0xFFFFFF) != 0;
    return n;
  }

  void TearDown() override {
    // The resources go before the device does.
    manager.reset();
    modeltest::ModelDeviceTest::TearDown();
  }

  coretest::CScriptedFileManager files;
  CMotionDataCreator motions;
  CShipEffectPositionCreator positions;
  std::unique_ptr<CResourceManager> manager = std::make_unique<CResourceManager>();
  CShipDataTable table;
  CQSCharacter owner;
};

TEST_F(ShipDeviceTest, RiggedTexturedShipWithSailsAndFlags) {
  if (!Prepare()) QSB_MISSING("no headless GL");
  owner.SetSailLevel(1);
  auto rigged = MakeShip(1);
  ASSERT_TRUE(rigged->IsLoaded());
  ASSERT_GE(rigged->GetSailCount(), 4);
  ASSERT_EQ(rigged->GetFlagCount(), 2);
  ASSERT_NE(rigged->GetSailTexture(), nullptr);
  EXPECT_GT(rigged->GetSailTexture()->GetImageCount(), 3u);  // the shared set follows images 0..2

  const std::vector<DWORD> full = Draw(*rigged);
  // The hull fills the lower middle; masts, sails and flags the sky above.
  const UINT waterLine = kSize / 2 + 8;
  EXPECT_GT(Lit(full, waterLine - 6, kSize), 150);
  const int riggedSky = Lit(full, 0, waterLine - 8);
  EXPECT_GT(riggedSky, 120);

  // The same hull without a rig leaves the sky empty.
  auto bare = MakeShip(7);
  ASSERT_EQ(bare->GetSailCount(), 0);
  const std::vector<DWORD> hull = Draw(*bare);
  EXPECT_LT(Lit(hull, 0, waterLine - 8), riggedSky / 4);

  // Sails show their canvas: bright and greyish, unlike the dark hull.
  int canvas = 0;
  for (UINT y = 0; y < waterLine - 8; ++y) {
    for (UINT x = 0; x < kSize; ++x) {
      const DWORD p = full[y * kSize + x];
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      canvas += r > 120 && g > 110 && b > 90;
    }
  }
  EXPECT_GT(canvas, 40);

  // The owner's flat-colour draw: one reserved stage selects the material
  // colour, so the pictures differ; the stage goes again after the draw.
  owner.SetFlatColourDraw(TRUE);
  const std::vector<DWORD> flat = Draw(*rigged);
  owner.SetFlatColourDraw(FALSE);
  EXPECT_EQ(device.GetReservedStageCount(), 0u);
  EXPECT_NE(flat, full);
  EXPECT_GT(Lit(flat, 0, waterLine - 8), 0);
  rigged->GetShipController().SetOwner(nullptr);
  bare->GetShipController().SetOwner(nullptr);
}

// How much of a drawn surface alternates from pixel to pixel: over every
// 2 x 2 block of pixels that lies, with the pixels round it, on the surface
// (not black), the checker term |a - b - c + d| / 4 of the green channel
// (a, b the upper pair), which is 0 wherever the picture changes smoothly
// or along straight lines and large where a pixel stands out from its
// neighbours in both directions.
struct CheckerMeasure {
  int blocks = 0;     // blocks measured
  double mean = 0;    // the surface's mean green
  int checkered = 0;  // blocks whose term exceeds 6 % of the mean
};

CheckerMeasure MeasureChecker(const std::vector<DWORD>& pixels, UINT size) {
  auto green = [&](UINT x, UINT y) { return static_cast<int>(pixels[y * size + x] >> 8 & 0xFF); };
  auto surface = [&](UINT x0, UINT y0) {
    for (UINT y = y0 - 1; y <= y0 + 2; ++y)
      for (UINT x = x0 - 1; x <= x0 + 2; ++x)
        if ((pixels[y * size + x] & 0xFFFFFF) == 0) return false;
    return true;
  };
  CheckerMeasure m;
  std::vector<int> terms;
  for (UINT y = 1; y + 2 < size; ++y)
    for (UINT x = 1; x + 2 < size; ++x) {
      if (!surface(x, y)) continue;
      ++m.blocks;
      m.mean += green(x, y);
      terms.push_back(std::abs(green(x, y) - green(x + 1, y) - green(x, y + 1) + green(x + 1, y + 1)));
    }
  if (m.blocks == 0) return m;
  m.mean /= m.blocks;
  for (int term : terms) m.checkered += term / 4.0 > 0.06 * m.mean;
  return m;
}

// The sails draw as even cloth from near (the canvas's texels spread over
// several pixels) to far (several texels to a pixel): the canvas of the
// data set samples its mip chain linearly, so no fine checker of light and
// dark pixels shows at any distance.
TEST_F(ShipDeviceTest, SailsShowEvenCanvasNearAndFar) {
  if (!Prepare()) QSB_MISSING("no headless GL");
  owner.SetSailLevel(1);
  auto ship = MakeShip(1);
  ASSERT_TRUE(ship->IsLoaded());
  // The first square sail (800 wide) of the normal set: the sail colour
  // image on its upper part, the shared set's canvas shade on its lower.
  CQSSailModel* sail = nullptr;
  for (int i = 0; i < ship->GetSailCount() && !sail; ++i)
    if (ship->GetSail(i).GetData() && ship->GetSail(i).GetData()->kind == 0 && !ship->GetSail(i).IsAlternate())
      sail = &ship->GetSail(i);
  ASSERT_NE(sail, nullptr);
  ASSERT_GT(sail->GetFrames().Count(), 0u);
  // At 500 the sail is wider than the view; at 1000 one canvas texel covers
  // about a pixel; at 2500 and 5000 several texels share one.
  for (float distance : {500.0f, 1000.0f, 2500.0f, 5000.0f}) {
    SCOPED_TRACE("distance " + std::to_string(distance));
    const CheckerMeasure m = MeasureChecker(DrawSail(*sail, distance), kSize);
    ASSERT_GT(m.blocks, 8);
    EXPECT_GT(m.mean, 60);  // lit canvas
    EXPECT_LE(m.checkered, m.blocks / 50) << "of " << m.blocks << " blocks";
  }
  ship->GetShipController().SetOwner(nullptr);
}

}  // namespace
