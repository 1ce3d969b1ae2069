// A rigged, textured ship of the demo data set drawn on the stand-in
// device, headless: hull, masts, sails and flags each leave their pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/MemPack.h"
#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "game/QSCharacter.h"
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

}  // namespace
