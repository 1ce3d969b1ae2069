// The coast terrain on a recording device over a small data set written with
// the data set builder's writers: creation and its failures, the window
// through the terrain (empty, failing and wrapped cells), the floating
// origin, heights and hits, the texture list, the state sequences of the
// four passes and their replays, device loss and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "core/ResourceCreator.h"
#include "core/tests/TestFiles.h"
#include "land/LODTerrain.h"
#include "land/LifeSoundEffect.h"
#include "render/Camera.h"
#include "render/Light.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/LODTerrainWriter.h"

namespace {

using datagen::Bytes;

constexpr int kGridW = 64, kGridH = 4;
constexpr DWORD kPatches = 8;
constexpr float kPatch = 1000.0f;
constexpr float kCell = kPatch * kPatches;

class CNamedResource : public C3DResource {};

// Makes an empty resource of any entry.
class CNamedCreator : public CResourceCreator {
 public:
  C3DResource* LoadResource(IFile*) override {
    ++loads;
    auto* r = new CNamedResource();
    r->SetOwner(this);
    return r;
  }
  C3DResource* CreateResource(CDataBlock&) override { return nullptr; }
  void DestroyResource(C3DResource* resource) override {
    ++destroys;
    delete resource;
  }
  int loads = 0, destroys = 0;
};

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Part entries: 0 an island with one landmark, 1 a coast with holes, 2 a
// broken record.
Bytes IslandEntry() {
  datagen::LODCellRecord r = datagen::SyntheticIslandCell(kPatches, 800.0f);
  r.landmarkBlock = datagen::BuildLODLandmarkBlock({{0, 0, 4000.0f, 0.0f, 4000.0f, 0.0f, 0.0f, 0.0f}});
  return datagen::BuildLODCellRecord(r);
}
Bytes HolesEntry() {
  datagen::LODCellRecord r = datagen::SyntheticCoastWithHoles(kPatches, 800.0f);
  r.landmarkBlock = datagen::BuildLODLandmarkBlock({});
  return datagen::BuildLODCellRecord(r);
}

struct TerrainFiles {
  coretest::TempDir dir;
  SLODTerrainSetup setup;
  CNamedCreator creator;
  // Grid cell (x, z) -> part entry; every other cell is empty.
  std::map<std::pair<int, int>, int> ids = {{{0, 1}, 0}, {{1, 1}, 1}, {{63, 1}, 0}, {{0, 2}, 2}, {{1, 2}, 0}};

  explicit TerrainFiles(BYTE maxlod = 3) {
    datagen::LODWorldGridContent grid;
    grid.width = kGridW;
    grid.height = kGridH;
    grid.patchesX = grid.patchesZ = kPatches;
    grid.patchSizeX = grid.patchSizeZ = kPatch;
    for (int z = 0; z < kGridH; ++z) {
      for (int x = 0; x < kGridW; ++x) {
        auto it = ids.find({x, z});
        grid.ids.push_back(it == ids.end() ? -1 : it->second);
      }
    }
    setup.maxlod = maxlod;
    setup.gridPath = dir.Write("wm000000.bin", datagen::BuildLODWorldGrid(grid));
    std::string error;
    setup.partIndexPath = dir.Path("gr000000.bin");
    EXPECT_TRUE(datagen::WriteLODPartSet(setup.partIndexPath, datagen::BuildLODPartIndex(1),
                                         {{IslandEntry(), HolesEntry(), Text("broken")}}, error))
        << error;
    std::vector<Bytes> textures;
    for (int i = 0; i < 10; ++i) textures.push_back(Text("texture " + std::to_string(i)));
    setup.texturePath = dir.Path("gx000000.bin");
    EXPECT_TRUE(datagen::WriteLODPartSet(setup.texturePath, datagen::BuildLODPartIndex(1), {textures}, error));
    // One model whose data is not a model: its landmarks stand without one.
    setup.landmarkModelPath = dir.Path("lm000000.bin");
    EXPECT_TRUE(datagen::WriteLODPartSet(setup.landmarkModelPath, datagen::BuildLODModelIndex(1, {300}),
                                         {{Text("no model")}}, error));
    setup.landmarkTexturePath = dir.Path("lt000000.bin");
    EXPECT_TRUE(
        datagen::WriteLODPartSet(setup.landmarkTexturePath, datagen::BuildLODPartIndex(1), {{Text("lt")}}, error));
    setup.textureCreator = &creator;
    setup.farDistance = 20000.0f;
  }
};

class LODTerrainTest : public rtest::DeviceFixture {
 protected:
  std::vector<std::string> Draws() const { return Calls({"DrawIndexedPrimitive"}); }
  std::vector<std::string> Locks() const { return Calls({"VertexBuffer.Lock", "IndexBuffer.Lock"}); }
  // A wide-open clip matrix: everything is visible.
  static CCustomMatrix44 OpenView() { return CCustomMatrix44(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1); }
  static void Frame(CQSLODTerrain& terrain, const float eye[3]) { terrain.UpdateFrame(OpenView(), eye, nullptr); }
};

TEST_F(LODTerrainTest, CreateFailsForEachMissingOrBrokenFile) {
  const struct {
    const char* name;
    std::string SLODTerrainSetup::*path;
    bool remove;
  } cases[] = {
      {"no grid", &SLODTerrainSetup::gridPath, true},
      {"grid is not a grid", &SLODTerrainSetup::gridPath, false},
      {"no part index", &SLODTerrainSetup::partIndexPath, true},
      {"no landmark models", &SLODTerrainSetup::landmarkModelPath, true},
      {"no landmark textures", &SLODTerrainSetup::landmarkTexturePath, true},
      {"no terrain textures", &SLODTerrainSetup::texturePath, true},
  };
  for (const auto& c : cases) {
    TerrainFiles files;
    if (c.remove) {
      std::remove((files.setup.*c.path).c_str());
    } else {
      files.dir.Write("wm000000.bin", std::string("LGA not a grid"));
    }
    CQSLODTerrain terrain;
    EXPECT_FALSE(terrain.Create(&device, files.setup)) << c.name;
    EXPECT_FALSE(terrain.IsValid()) << c.name;
    const int cell[2] = {0, 0};
    terrain.Update(cell, &device);
    EXPECT_TRUE(terrain.Cells().empty()) << c.name;
  }
}

TEST_F(LODTerrainTest, WindowLoadsThroughTheTerrain) {
  TerrainFiles files;
  CQSLODTerrain terrain;
  ASSERT_TRUE(terrain.Create(&device, files.setup));
  EXPECT_TRUE(terrain.IsLinked());
  EXPECT_EQ(terrain.Pool().Capacity(), kTerrainPoolCapacity);
  EXPECT_TRUE(terrain.Cells().empty()) << "nothing loads before the first update";

  // Centre on grid cell (0, 1): the window spans columns 63, 0, 1 and rows
  // 0..2. Row 2 holds the broken part at column 0: only its slot stays empty.
  const int cell[2] = {0, 1};
  ASSERT_TRUE(terrain.MoveWindow(cell));
  EXPECT_EQ(terrain.LastLoadFailures(), 1);
  const CLODCellWindow& w = terrain.Window();
  EXPECT_NE(w.GetWindowCell(0, 1), nullptr) << "column 63 through the wrap";
  EXPECT_NE(w.GetWindowCell(1, 1), nullptr);
  EXPECT_NE(w.GetWindowCell(2, 1), nullptr);
  EXPECT_EQ(w.GetWindowCell(1, 2), nullptr) << "the broken part";
  EXPECT_NE(w.GetWindowCell(2, 2), nullptr);
  EXPECT_EQ(w.GetWindowCell(0, 0), nullptr);
  EXPECT_EQ(terrain.Cells().size(), 4u);
  // The island and the coast use textures 7 and 9, each fetched once; the
  // landmarks share one texture of their own set (same creator).
  std::vector<DWORD> ids;
  for (const SLODGridTex& t : terrain.GridTextures()) {
    ids.push_back(t.id);
    EXPECT_NE(t.texture, nullptr);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<DWORD>{7, 9}));
  EXPECT_EQ(files.creator.loads, 3);
  // Three islands with one landmark each.
  EXPECT_EQ(terrain.Landmarks().Objects().size(), 3u);
  for (const SLODLandmarkObject* o : terrain.Landmarks().Objects()) EXPECT_EQ(o->modelValue, 300u);
  // The sea scene's view: kind and world matrix; kind 300 burns nothing,
  // kinds 0..20 take the land's effect table.
  DWORD kind = 0;
  D3DXMATRIX world;
  ASSERT_TRUE(terrain.GetLandmark(0, &kind, &world));
  EXPECT_EQ(kind, 300u);
  EXPECT_FLOAT_EQ(world.m[3][1], 0.0f);
  EXPECT_FALSE(terrain.GetLandmark(3, &kind, &world));
  EXPECT_EQ(CQSLODTerrain::LandmarkEffect(300), kNoLifeSoundEffect);
  for (DWORD k = 0; k < kLifeSoundKinds; ++k) EXPECT_EQ(CQSLODTerrain::LandmarkEffect(k), LifeSoundEffectNumber(k));

  // The same cell again changes nothing.
  EXPECT_FALSE(terrain.MoveWindow(cell));
  // Far east, where every cell is empty: the textures go back to their sets.
  const int away[2] = {30, 1};
  ASSERT_TRUE(terrain.MoveWindow(away));
  EXPECT_TRUE(terrain.Cells().empty());
  EXPECT_TRUE(terrain.GridTextures().empty());
  EXPECT_TRUE(terrain.Landmarks().Objects().empty());
  EXPECT_EQ(files.creator.destroys, 3);
}

TEST_F(LODTerrainTest, OriginHeightsAndHits) {
  TerrainFiles files;
  CQSLODTerrain terrain;
  ASSERT_TRUE(terrain.Create(&device, files.setup));
  const int cell[2] = {1, 1};
  ASSERT_TRUE(terrain.MoveWindow(cell));
  const float eye[3] = {kCell * 1.5f, 2000.0f, kCell * 1.5f};
  Frame(terrain, eye);
  EXPECT_GT(terrain.Pool().Used(), 0u);

  // Heights of the coast cell (grid (1, 1), world x 8000..16000).
  const float x = kCell + 3300.0f, z = kCell + 4100.0f;
  float before = 0.0f;
  ASSERT_TRUE(terrain.GetHeight(x, z, &before));
  float none = 0.0f;
  EXPECT_FALSE(terrain.GetHeight(-5.0f * kCell, z, &none)) << "no cell holds the point";
  STerrainHit hit;
  STerrainSegment down{D3DXVECTOR3(x, 100000.0f, z), D3DXVECTOR3(x, -100000.0f, z)};
  ASSERT_TRUE(terrain.IntersectSegment(&hit, down));
  EXPECT_NEAR(hit.point.y, before, 1.0f);
  EXPECT_EQ(hit.kind, 1);
  // The island's landmark box at its centre is found from above (kind 2)
  // when its model has a box; this one has none, so the ground answers.
  STerrainSegment miss{D3DXVECTOR3(x, 100000.0f, z), D3DXVECTOR3(x, 90000.0f, z)};
  EXPECT_FALSE(terrain.IntersectSegment(&hit, miss));

  // Moving the origin one cell east keeps the same world cells: the point
  // is now one cell further west and has the same height.
  CQSLODMap* centre = terrain.Window().GetWindowCell(1, 1);
  terrain.SetOrigin(1, 0);
  EXPECT_EQ(terrain.Window().GetWindowCell(1, 1), centre);
  EXPECT_EQ(terrain.Window().CentreX(), 0);
  float after = 0.0f;
  ASSERT_TRUE(terrain.GetHeight(x - kCell, z, &after));
  EXPECT_FLOAT_EQ(after, before);
  // The same origin again moves nothing.
  terrain.SetOrigin(1, 0);
  ASSERT_TRUE(terrain.GetHeight(x - kCell, z, &after));
  EXPECT_FLOAT_EQ(after, before);
}

TEST_F(LODTerrainTest, PassesDrawOnceAndReplayAfterwards) {
  TerrainFiles files;
  CQSLODTerrain terrain;
  CCamera camera;
  device.SetCamera(&camera);
  ASSERT_TRUE(terrain.Create(&device, files.setup));
  const int cell[2] = {1, 1};
  ASSERT_TRUE(terrain.MoveWindow(cell));
  const float eye[3] = {kCell * 1.5f, 2000.0f, kCell * 1.5f};
  Frame(terrain, eye);
  CParallelLight sun, lamp;
  d3d->ClearCalls();
  terrain.RenderMain(&device, &sun, &lamp);
  // The base layer: one batch per terrain texture, the first lock discards.
  const auto mainDraws = Draws();
  const auto locks = Locks();
  ASSERT_GE(locks.size(), 2u);
  EXPECT_NE(locks[0].find(std::to_string(D3DLOCK_DISCARD) + ")"), std::string::npos) << locks[0];
  EXPECT_EQ(terrain.BaseBuffer().Batches().size(), 2u);
  EXPECT_FALSE(terrain.BaseBuffer().NeedsRebuild());
  EXPECT_FALSE(terrain.LayerBuffer().NeedsRebuild());
  ASSERT_FALSE(mainDraws.empty());
  const size_t layerBatches = terrain.LayerBuffer().Batches().size();
  EXPECT_GT(layerBatches, 0u) << "the coast's detail layers";
  EXPECT_EQ(mainDraws.size(), 2u + layerBatches);
  // Stage 0 passes the vertex alpha while the terrain draws and modulates
  // again afterwards.
  EXPECT_EQ(device.GetStageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_MODULATE));
  // Every batch's indices name vertices written before it.
  for (const SRenderInfo& b : terrain.BaseBuffer().Batches()) {
    EXPECT_LE(b.firstVertex + b.vertexCount, terrain.BaseBuffer().VerticesWritten());
  }

  // The reflection pass replays the same draws without filling again.
  d3d->ClearCalls();
  terrain.RenderReflection(&device, &sun, &lamp);
  EXPECT_TRUE(Locks().empty());
  EXPECT_EQ(Draws(), mainDraws);
  // The refraction pass: the base layer alone.
  d3d->ClearCalls();
  terrain.RenderRefraction(&device, &sun, &lamp);
  EXPECT_TRUE(Locks().empty());
  EXPECT_EQ(Draws(), std::vector<std::string>(mainDraws.begin(), mainDraws.begin() + 2));
  EXPECT_EQ(device.GetStageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_MODULATE));
  // The shadow texture: the base layer with one stage.
  d3d->ClearCalls();
  terrain.RenderShadowTexture(&device);
  EXPECT_EQ(Draws(), std::vector<std::string>(mainDraws.begin(), mainDraws.begin() + 2));

  // The next frame fills again.
  Frame(terrain, eye);
  EXPECT_TRUE(terrain.BaseBuffer().NeedsRebuild());
  d3d->ClearCalls();
  terrain.RenderMain(&device, &sun, &lamp);
  EXPECT_FALSE(Locks().empty());
  EXPECT_EQ(Draws().size(), mainDraws.size());

  // Device loss drops the buffers; nothing draws until the reset.
  terrain.OnLostDevice(&device);
  Frame(terrain, eye);
  d3d->ClearCalls();
  terrain.RenderMain(&device, &sun, &lamp);
  EXPECT_TRUE(Draws().empty());
  ASSERT_TRUE(terrain.OnResetDevice(&device));
  Frame(terrain, eye);
  d3d->ClearCalls();
  terrain.RenderMain(&device, &sun, &lamp);
  EXPECT_EQ(Draws().size(), mainDraws.size());

  // Release: invalid, no cells, updates do nothing.
  terrain.Release(&device);
  EXPECT_FALSE(terrain.IsValid());
  EXPECT_FALSE(terrain.IsLinked());
  EXPECT_TRUE(terrain.Cells().empty());
  terrain.Update(cell, &device);
  EXPECT_TRUE(terrain.Cells().empty());
  device.SetCamera(nullptr);
}

TEST_F(LODTerrainTest, WithoutLevelsCellsDrawTheirCoarsePatches) {
  TerrainFiles files(0);
  CQSLODTerrain terrain;
  ASSERT_TRUE(terrain.Create(&device, files.setup));
  EXPECT_EQ(terrain.Pool().Capacity(), 0u);
  const int cell[2] = {1, 1};
  ASSERT_TRUE(terrain.MoveWindow(cell));
  const float eye[3] = {kCell * 1.5f, 2000.0f, kCell * 1.5f};
  Frame(terrain, eye);
  CParallelLight sun;
  d3d->ClearCalls();
  terrain.RenderMain(&device, &sun, &sun);
  EXPECT_FALSE(Draws().empty());
  // Four vertices a patch.
  EXPECT_EQ(terrain.BaseBuffer().VerticesWritten() % 4, 0u);
  EXPECT_GT(terrain.BaseBuffer().VerticesWritten(), 0u);
  float h = 0.0f;
  EXPECT_TRUE(terrain.GetHeight(kCell + 4000.0f, kCell + 4000.0f, &h));
}

}  // namespace
