// Ground objects on the stand-in device (headless): pack textures upload
// their levels, a ground tile draws its texture with only the changed states,
// the file's version and field number are checked, and a device reset
// refills the buffers from the file (or leaves them empty when the file is
// gone, skipping their records).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/WinMemFile.h"
#include "land/GroundObjectManager.h"
#include "land/PackTextureReader.h"
#include "render/tests/StandInDevice.h"
#include "tools/datagen/GroundObjectWriter.h"
#include "tools/datagen/ResPackWriter.h"

namespace {

using datagen::Bytes;

class GroundDeviceTest : public rtest::StandInFixture {};

datagen::PackTextureImage Solid(DWORD format, WORD w, WORD h, BYTE stored, BYTE wanted, DWORD argb) {
  datagen::PackTextureImage image;
  image.sourceFormat = format;
  image.width = w;
  image.height = h;
  image.storedLevels = stored;
  image.wantedLevels = wanted;
  image.texels.assign(std::size_t(w) * h, argb);
  return image;
}

// One tile of two records (same buffers and texture). By default it fills
// clip space (drawn with identity view and projection); `lyingFlat` puts it
// on the ground instead, a 2 x 2 square at y = 0 around the origin.
datagen::GroundObjectFileContent TileFile(int field, BYTE objectClass = 0, bool lyingFlat = false) {
  datagen::GroundObjectFileContent content;
  content.landNumber = field;
  content.texturePack =
      datagen::BuildResPack({datagen::BuildPackTextureEntry(Solid(kPackSourceBGR, 8, 8, 4, 4, 0xFFFF0000))});
  auto& vb = content.vertexBuffers.emplace_back();
  vb.fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  vb.stride = 24;
  // In clip space (identity view and projection): the whole target.
  const float e = 1.0f;
  const float corners[4][2] = {{-e, -e}, {e, -e}, {e, e}, {-e, e}};
  for (const auto& c : corners) {
    const float position[3] = {c[0], lyingFlat ? 0.0f : c[1], lyingFlat ? c[1] : 0.5f};
    for (float f : position) {
      DWORD d;
      std::memcpy(&d, &f, 4);
      datagen::AppendU32(vb.bytes, d);
    }
    datagen::AppendU32(vb.bytes, 0xFFFFFFFF);
    for (int i = 0; i < 2; ++i) datagen::AppendU32(vb.bytes, 0);
  }
  Bytes& ib = content.indexBuffers.emplace_back();
  for (WORD i : {0, 1, 2, 0, 2, 3}) datagen::AppendU16(ib, i);
  datagen::GroundObjectDesc tile;
  tile.objectClass = objectClass;
  const int flatAxis = lyingFlat ? 1 : 2;
  const float flatAt = lyingFlat ? 0.0f : 0.5f;
  for (int i = 0; i < 3; ++i) {
    tile.worldMin[i] = tile.localMin[i] = i == flatAxis ? flatAt : -e;
    tile.worldMax[i] = tile.localMax[i] = i == flatAxis ? flatAt : e;
  }
  SGroundDrawRecord first;
  first.vertexCount = 4;
  first.triangleCount = 1;
  SGroundDrawRecord second = first;
  second.startIndex = 3;
  tile.ranges[0] = {first, second};
  tile.ranges[6] = {first};
  content.objects.push_back(tile);
  return content;
}

std::string WriteTemp(const char* name, const Bytes& bytes) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::string error;
  EXPECT_TRUE(datagen::WriteBytesToFile(path.string(), bytes, error)) << error;
  return path.string();
}

TEST_F(GroundDeviceTest, PackTexturesUploadTheirLevels) {
  const Bytes pack =
      datagen::BuildResPack({datagen::BuildPackTextureEntry(Solid(kPackSourceBGR, 8, 8, 4, 4, 0xFF00FF00)),
                             datagen::BuildPackTextureEntry(Solid(kPackSourceAlpha, 4, 2, 1, 3, 0x80000000))});
  CWinMemFile file(pack.data(), DWORD(pack.size()));
  std::vector<IDirect3DTexture9*> textures;
  ASSERT_TRUE(LoadPackTextures(device, file, textures, kPackTextureMakeMips, 0));
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_EQ(textures[0]->GetLevelCount(), 4u);
  EXPECT_EQ(textures[1]->GetLevelCount(), 3u);
  D3DSURFACE_DESC desc;
  textures[1]->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 2u);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(textures[1]->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(*static_cast<const DWORD*>(locked.pBits), 0x80FFFFFFu);
  textures[1]->UnlockRect(0);
  for (IDirect3DTexture9* t : textures) t->Release();
}

TEST_F(GroundDeviceTest, ATileDrawsItsTextureAndAResetRefillsItsBuffers) {
  const datagen::GroundObjectFileContent content = TileFile(1);
  const std::string path = WriteTemp("qsb_ground_tile.bin", datagen::BuildGroundObjectFile(content));
  {
    // Another version or field number fails the load.
    datagen::GroundObjectFileContent other = TileFile(2);
    CGroundObjectManager wrongField;
    EXPECT_FALSE(wrongField.Load(device, 1, 0, 0,
                                 WriteTemp("qsb_ground_field2.bin", datagen::BuildGroundObjectFile(other)).c_str()));
    other.landNumber = 1;
    other.version = 2;
    CGroundObjectManager wrongVersion;
    EXPECT_FALSE(wrongVersion.Load(device, 1, 0, 0,
                                   WriteTemp("qsb_ground_v2.bin", datagen::BuildGroundObjectFile(other)).c_str()));
  }
  CGroundObjectManager manager;
  ASSERT_TRUE(manager.Load(device, 1, kPackTextureMakeMips, 0, path.c_str()));
  CQSGroundObject* tile = manager.GetObjects()[0].get();

  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetViewMatrix(&identity);
  device->SetProjectionMatrix(&identity);
  device->SetDefaultRenderStates();
  device->SetAlphaBlendEnable(FALSE);
  device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  recorder->ClearCalls();
  device->BeginScene();
  tile->RenderOpaque(device);
  device->EndScene();
  EXPECT_EQ(recorder->CallsOf("DrawIndexedPrimitive").size(), 2u);
  // The second record shares buffers and texture: bound once.
  EXPECT_EQ(recorder->CallsOf("SetStreamSource").size(), 1u);
  EXPECT_EQ(recorder->CallsOf("SetIndices").size(), 1u);
  // The restore after the records: lighting and depth writing back on,
  // vertex blending off.
  const auto calls = recorder->Calls();
  const auto lastDraw = std::find_if(calls.rbegin(), calls.rend(),
                                     [](const std::string& c) { return c.rfind("DrawIndexedPrimitive", 0) == 0; });
  const std::vector<std::string> after(calls.rbegin(), lastDraw);
  EXPECT_NE(std::find(after.begin(), after.end(), "SetRenderState(137, 1)"), after.end());  // lighting

  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(rtest::ColorNear(At(pixels, kSize / 2, kSize / 2), 0xFF0000));

  // A reset reads the buffers again from the file.
  CGroundDeviceResource& resources = manager.GetDeviceResources();
  resources.OnLostDevice(device);
  EXPECT_TRUE(resources.GetVertexBuffers().empty());
  ASSERT_TRUE(resources.OnResetDevice(device));
  ASSERT_EQ(resources.GetVertexBuffers().size(), 1u);
  void* bits = nullptr;
  IDirect3DVertexBuffer9* vb = resources.GetVertexBuffers()[0].buffer;
  ASSERT_EQ(vb->Lock(0, 0, &bits, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(std::memcmp(bits, content.vertexBuffers[0].bytes.data(), content.vertexBuffers[0].bytes.size()), 0);
  vb->Unlock();
  EXPECT_EQ(resources.GetTextures().size(), 1u);

  // With the file gone the reset still succeeds; the records are skipped.
  std::filesystem::remove(path);
  resources.OnLostDevice(device);
  EXPECT_TRUE(resources.OnResetDevice(device));
  EXPECT_TRUE(resources.GetVertexBuffers().empty());
  recorder->ClearCalls();
  tile->RenderOpaque(device);
  EXPECT_TRUE(recorder->CallsOf("DrawIndexedPrimitive").empty());
}

// A tile on the ground seen through a perspective camera straight above it.
// Looking straight down needs an up vector across the view direction: with
// the world's up (0, 1, 0) the look-at basis is degenerate (its cross
// product is zero) and nothing can show, as with Direct3D's own helper.
TEST_F(GroundDeviceTest, AGroundTileShowsThroughACameraLookingStraightDown) {
  const std::string path =
      WriteTemp("qsb_ground_flat_tile.bin", datagen::BuildGroundObjectFile(TileFile(1, 0, /*lyingFlat=*/true)));
  CGroundObjectManager manager;
  ASSERT_TRUE(manager.Load(device, 1, kPackTextureMakeMips, 0, path.c_str()));
  CQSGroundObject* tile = manager.GetObjects()[0].get();
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
  device->SetProjectionMatrix(&projection);
  struct Case {
    D3DXVECTOR3 up;
    uint32_t centre;
  };
  const Case cases[] = {{D3DXVECTOR3(0, 0, 1), 0xFF0000}, {D3DXVECTOR3(1, 0, 0), 0xFF0000}, {D3DXVECTOR3(0, 1, 0), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "up (" << c.up.x << ", " << c.up.y << ", " << c.up.z << ")");
    const D3DXVECTOR3 eye(0, 10, 0), at(0, 0, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &c.up);
    device->SetViewMatrix(&view);
    device->SetDefaultRenderStates();
    device->SetAlphaBlendEnable(FALSE);
    device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    tile->RenderOpaque(device);
    device->EndScene();
    auto pixels = ReadBackBuffer();
    EXPECT_TRUE(rtest::ColorNear(At(pixels, kSize / 2, kSize / 2), c.centre));
    // The square spans about a fifth of the view at distance 10: the corner
    // of the target stays clear.
    EXPECT_TRUE(rtest::ColorNear(At(pixels, 1, 1), 0));
  }
  std::filesystem::remove(path);
}

TEST_F(GroundDeviceTest, AFadingIgnoreObjectDrawsWithItsAlphaInTheTranslucentPass) {
  const std::string path = WriteTemp("qsb_ground_ignore.bin", datagen::BuildGroundObjectFile(TileFile(1, 1)));
  CGroundObjectManager manager;
  ASSERT_TRUE(manager.Load(device, 1, kPackTextureMakeMips, 0, path.c_str()));
  auto* fading = dynamic_cast<CGroundIgnoreObject*>(manager.GetObjects()[0].get());
  ASSERT_NE(fading, nullptr);
  fading->SetFadeState(2, GetTickCount(), 0.5f);
  ASSERT_TRUE(fading->IsFading());
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetViewMatrix(&identity);
  device->SetProjectionMatrix(&identity);
  device->SetDefaultRenderStates();
  device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  recorder->ClearCalls();
  device->BeginScene();
  fading->RenderOpaque(device);  // nothing while it fades
  EXPECT_TRUE(recorder->CallsOf("DrawIndexedPrimitive").empty());
  device->SetAlphaBlendEnable(TRUE);  // as the renderer's translucent pass has it
  fading->RenderTranslucent(device);
  device->SetAlphaBlendEnable(FALSE);
  device->EndScene();
  EXPECT_EQ(recorder->CallsOf("DrawIndexedPrimitive").size(), 2u);
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(rtest::ColorNear(At(pixels, kSize / 2, kSize / 2), 0x800000, 6));
  std::filesystem::remove(path);
}

// A plant whose upper vertices follow node 2 (vertex weight 0): in clip
// space, x +-0.2 from y -1 (node 0) to y 0.8 (node 2 on node 1 at 0.8).
datagen::GroundObjectFileContent PlantFile() {
  datagen::GroundObjectFileContent content = TileFile(1);
  auto& vb = content.vertexBuffers[0];
  vb.fvf = D3DFVF_XYZB1 | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  vb.stride = 28;
  vb.bytes.clear();
  const float corners[4][3] = {{-0.2f, -1, 1}, {0.2f, -1, 1}, {0.2f, 0, 0}, {-0.2f, 0, 0}};
  for (const auto& c : corners) {
    for (float f : {c[0], c[1], 0.5f, c[2]}) {
      DWORD d;
      std::memcpy(&d, &f, 4);
      datagen::AppendU32(vb.bytes, d);
    }
    datagen::AppendU32(vb.bytes, 0xFFFFFFFF);
    for (int i = 0; i < 2; ++i) datagen::AppendU32(vb.bytes, 0);
  }
  datagen::GroundObjectDesc& plant = content.objects[0];
  plant.controllerKind = 0;
  plant.nodes = {{0, 0}, {0, 1}, {1, 0}};
  D3DXMATRIX identity, up;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixTranslation(&up, 0, 0.8f, 0);
  plant.matrices = {identity, up};
  for (auto& range : plant.ranges) {
    for (SGroundDrawRecord& r : range) {
      r.blendNode = 2;
      r.secondMatrix = 2;
    }
  }
  plant.ranges[0].resize(1);
  plant.ranges[0][0].startIndex = 0;
  plant.ranges[0][0].triangleCount = 2;
  return content;
}

TEST_F(GroundDeviceTest, ASwayingPlantBendsItsUpperVertices) {
  const std::string path = WriteTemp("qsb_ground_plant.bin", datagen::BuildGroundObjectFile(PlantFile()));
  CGroundObjectManager manager;
  ASSERT_TRUE(manager.Load(device, 1, kPackTextureMakeMips, 0, path.c_str()));
  CQSGroundObject* plant = manager.GetObjects()[0].get();
  auto* spring = dynamic_cast<CQSGroundPlantModelController*>(plant->GetController());
  ASSERT_NE(spring, nullptr);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetViewMatrix(&identity);
  device->SetProjectionMatrix(&identity);
  auto draw = [&](float posX) {
    manager.GetSwayClock().swayAmount = 1.0f;
    manager.GetSwayClock().frameTime = 0.5f;  // no spring step: the offset is posX
    spring->posX = posX;
    float depth;
    plant->CheckVisibleFrom(D3DXVECTOR4(0, 0, -5, 1), D3DXVECTOR4(0, 0, 0, 1), identity, 8, &depth);
    device->SetDefaultRenderStates();
    device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    plant->RenderOpaque(device);
    device->EndScene();
    return ReadBackBuffer();
  };
  auto still = draw(0.0f);
  EXPECT_TRUE(rtest::ColorNear(At(still, kSize / 2, 60), 0xFF0000));  // the foot
  EXPECT_TRUE(rtest::ColorNear(At(still, kSize / 2, 10), 0xFF0000));  // the crown
  EXPECT_TRUE(rtest::ColorNear(At(still, 51, 10), 0x000000));
  auto swayed = draw(0.5f);
  EXPECT_TRUE(rtest::ColorNear(At(swayed, kSize / 2, 60), 0xFF0000));  // the foot stays
  EXPECT_TRUE(rtest::ColorNear(At(swayed, 51, 10), 0xFF0000));         // the crown moved right
  std::filesystem::remove(path);
}

}  // namespace
