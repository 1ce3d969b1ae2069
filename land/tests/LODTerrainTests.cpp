// The coast terrain on a recording device over a small data set written with
// the data set builder's writers: creation and its failures, the window
// through the terrain (empty, failing and wrapped cells), the floating
// origin, heights and hits, the texture list, the state sequences of the
// four passes and their replays, device loss and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "core/ByteReader.h"
#include "core/ResourceCreator.h"
#include "core/tests/TestFiles.h"
#include "land/LODTerrain.h"
#include "land/LifeSoundEffect.h"
#include "render/Camera.h"
#include "render/Light.h"
#include "render/tests/StandInDevice.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/DemoCoast.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/datagen/LODTerrainWriter.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/TourTablesGenerator.h"

namespace lod_terrain_tests {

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

  explicit TerrainFiles(BYTE maxlod = 3, bool boxModels = false) {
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
    const float lo[3] = {-1500.0f, 0.0f, -1500.0f}, hi[3] = {1500.0f, 4000.0f, 1500.0f};
    EXPECT_TRUE(datagen::WriteLODPartSet(
        setup.landmarkModelPath, datagen::BuildLODModelIndex(1, {300}),
        {{boxModels ? datagen::BuildXvmd(datagen::BoxModel(lo, hi)) : Text("no model")}}, error));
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
    EXPECT_EQ(terrain.GetFailedFile(), files.setup.*c.path) << c.name;
    const int cell[2] = {0, 0};
    terrain.Update(cell, &device);
    EXPECT_TRUE(terrain.Cells().empty()) << c.name;
  }
}

// Every file the terrain is made from, the indexes and their part files,
// cut short as a damaged copy would be (at half its size and at 16 bytes):
// creation fails and names that file, so that the scene can say which one
// it was; the same terrain whole is made and names none.
TEST_F(LODTerrainTest, ACutFileFailsCreationAndIsTheOneNamed) {
  const char* const names[] = {"wm000000.bin", "gr000000.bin", "gr000001.bin", "gx000000.bin", "gx000001.bin",
                               "lm000000.bin", "lm000001.bin", "lt000000.bin", "lt000001.bin"};
  {
    TerrainFiles files;
    CQSLODTerrain terrain;
    ASSERT_TRUE(terrain.Create(&device, files.setup));
    EXPECT_EQ(terrain.GetFailedFile(), "");
  }
  int rows = 0;
  for (const char* name : names) {
    for (const bool half : {true, false}) {
      TerrainFiles files;
      const std::string path = files.dir.Path(name);
      const auto size = std::filesystem::file_size(path);
      const auto cut = half ? size / 2 : 16;
      // A file of 16 bytes or fewer is only cut at half.
      if (cut >= size) continue;
      SCOPED_TRACE(testing::Message() << name << " cut to " << cut << " of " << size << " bytes");
      std::filesystem::resize_file(path, cut);
      CQSLODTerrain terrain;
      EXPECT_FALSE(terrain.Create(&device, files.setup));
      EXPECT_FALSE(terrain.IsValid());
      EXPECT_EQ(terrain.GetFailedFile(), path);
      ++rows;
    }
  }
  EXPECT_GE(rows, 14) << "most files are longer than 16 bytes";
}

TEST(LODTerrainSetup, FollowsTheEffectiveSettingsAndTheDataFiles) {
  SRenderSettings& effective = GetRenderSettings().GetEffective();
  const SRenderSettings saved = effective;
  const struct {
    BYTE maxlod;
    int reflect, sun;
    BOOL mirrored, cornerGrid;
  } cases[] = {{3, 3, 4, TRUE, TRUE}, {0, 2, 3, FALSE, FALSE}, {2, 1, 4, FALSE, TRUE}};
  CNamedCreator creator;
  for (const auto& c : cases) {
    effective.maxLod = c.maxlod;
    effective.oceanReflect = c.reflect;
    effective.oceanSun = c.sun;
    const SLODTerrainSetup setup = CQSLODTerrain::SetupFromSettings(&creator);
    EXPECT_EQ(setup.maxlod, c.maxlod);
    EXPECT_EQ(setup.mirrored, c.mirrored);
    EXPECT_EQ(setup.cornerGrid, c.cornerGrid);
    EXPECT_EQ(setup.textureCreator, &creator);
    EXPECT_FLOAT_EQ(setup.farDistance, 0.0f);
  }
  effective = saved;
  const SLODTerrainSetup setup = CQSLODTerrain::SetupFromSettings(nullptr);
  const struct {
    const std::string* path;
    const char* name;
  } files[] = {{&setup.gridPath, "wm000000.bin"},
               {&setup.partIndexPath, "gr000000.bin"},
               {&setup.texturePath, "gx000000.bin"},
               {&setup.landmarkModelPath, "lm000000.bin"},
               {&setup.landmarkTexturePath, "lt000000.bin"}};
  for (const auto& f : files) {
    ASSERT_GE(f.path->size(), 17u);
    EXPECT_EQ(f.path->substr(f.path->size() - 17, 4), "1000") << *f.path;
    EXPECT_EQ(f.path->substr(f.path->size() - 12), f.name);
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

TEST_F(LODTerrainTest, WaterModesReloadTheCornerGridsOnlyWhenTheirFlagChanges) {
  TerrainFiles files;
  CQSLODTerrain terrain;
  ASSERT_TRUE(terrain.Create(&device, files.setup));
  const int cell[2] = {1, 1};
  ASSERT_TRUE(terrain.MoveWindow(cell));
  auto gridsLoaded = [&] {
    size_t n = 0;
    for (CLODMap* c : terrain.Cells()) n += !static_cast<CQSLODMap*>(c)->CornerHeights().empty();
    return n;
  };
  EXPECT_EQ(gridsLoaded(), 0u);
  EXPECT_FALSE(terrain.Params().mirrored);
  terrain.SetWaterModes(&device, TRUE, FALSE);
  EXPECT_TRUE(terrain.Params().mirrored);
  EXPECT_EQ(gridsLoaded(), 0u);
  terrain.SetWaterModes(&device, TRUE, TRUE);
  EXPECT_EQ(gridsLoaded(), terrain.Cells().size());
  // The island's corner heights are those of its record's corners.
  const CQSLODMap* island = terrain.Window().GetWindowCell(1, 2);
  ASSERT_NE(island, nullptr);
  const datagen::LODCellRecord record = datagen::SyntheticIslandCell(kPatches, 800.0f);
  ASSERT_EQ(island->CornerHeights().size(), record.corners.size());
  for (size_t i = 0; i < record.corners.size(); ++i) {
    EXPECT_FLOAT_EQ(island->CornerHeights()[i], record.corners[i].height * 100.0f) << i;
  }
  terrain.SetWaterModes(&device, FALSE, FALSE);
  EXPECT_FALSE(terrain.Params().mirrored);
  EXPECT_EQ(gridsLoaded(), 0u);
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

// The state writes of the four passes in a row (the device writes only
// changes): light switches, world matrix, culling, blending and the stage-0
// alpha that lets the layers fade by their vertex alpha.
TEST_F(LODTerrainTest, PassStateSequences) {
  TerrainFiles files;
  CQSLODTerrain terrain;
  ASSERT_TRUE(terrain.Create(&device, files.setup));
  const int cell[2] = {1, 1};
  ASSERT_TRUE(terrain.MoveWindow(cell));
  const float eye[3] = {kCell * 1.5f, 2000.0f, kCell * 1.5f};
  Frame(terrain, eye);
  CParallelLight sun, lamp;
  auto rs = [](D3DRENDERSTATETYPE state, DWORD value) {
    return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ")";
  };
  auto alphaOp = [](DWORD op) {
    return "SetTextureStageState(0, " + std::to_string(D3DTSS_ALPHAOP) + ", " + std::to_string(op) + ")";
  };
  const std::string light = "SetLight(0, ptr)", world = "SetTransform(" + std::to_string(D3DTS_WORLD) + ", ptr)";
  const std::string cullCw = rs(D3DRS_CULLMODE, D3DCULL_CW), cullNone = rs(D3DRS_CULLMODE, D3DCULL_NONE);
  const std::string select = alphaOp(D3DTOP_SELECTARG2), modulate = alphaOp(D3DTOP_MODULATE);
  auto states = [&] {
    std::vector<std::string> out;
    for (const std::string& c : Calls({"SetLight(", "SetRenderState", "SetTransform", "SetTextureStageState(0, 4"})) {
      out.push_back(c);
    }
    d3d->ClearCalls();
    return out;
  };
  d3d->ClearCalls();
  terrain.RenderMain(&device, &sun, &lamp);
  EXPECT_EQ(states(), (std::vector<std::string>{
                          light, world, cullCw, rs(D3DRS_ALPHABLENDENABLE, TRUE), rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
                          rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), select, modulate, light, cullNone,
                          rs(D3DRS_ALPHABLENDENABLE, FALSE), rs(D3DRS_ALPHABLENDENABLE, TRUE), light}));
  terrain.RenderReflection(&device, &sun, &lamp);
  EXPECT_EQ(states(), (std::vector<std::string>{light, world, cullCw, select, modulate, light, cullNone, light}));
  terrain.RenderRefraction(&device, &sun, &lamp);
  EXPECT_EQ(states(), (std::vector<std::string>{light, world, cullCw, rs(D3DRS_ALPHABLENDENABLE, FALSE), select,
                                                modulate, light, cullNone, light}));
  terrain.RenderShadowTexture(&device);
  EXPECT_EQ(states(), (std::vector<std::string>{world}));
  EXPECT_EQ(device.GetTextureStageCount(), 1u);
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

// ---------------------------------------------------------------- corner grid meshes

// What a stand-alone recorder's buffer holds.
template <typename T, typename Buffer>
std::vector<T> BufferContents(Buffer* buffer, size_t count) {
  std::vector<T> out(count);
  void* bits = nullptr;
  if (!buffer || FAILED(buffer->Lock(0, 0, &bits, D3DLOCK_READONLY)) || !bits) return {};
  std::copy_n(static_cast<const T*>(bits), count, out.begin());
  buffer->Unlock();
  return out;
}

// Checks a cell's grid mesh against its corner heights: one position per
// corner, and a strip whose triangles, the degenerate turns left out,
// cover every quad of the corner grid with two triangles of one winding.
void ExpectGridMesh(const CQSLODMap& cell, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(cell.HasGridMesh());
  const DWORD w = cell.cornerColumns, h = cell.cornerRows;
  ASSERT_EQ(cell.CornerHeights().size(), static_cast<size_t>(w) * h);
  const auto xyz = BufferContents<float>(cell.GridVertexBuffer(), static_cast<size_t>(w) * h * 3);
  ASSERT_EQ(xyz.size(), static_cast<size_t>(w) * h * 3);
  for (DWORD j = 0; j < h; ++j) {
    for (DWORD i = 0; i < w; ++i) {
      const size_t k = static_cast<size_t>(j) * w + i;
      EXPECT_FLOAT_EQ(xyz[3 * k], cell.originX + cell.patchSizeX * i) << i << "," << j;
      EXPECT_FLOAT_EQ(xyz[3 * k + 1], cell.CornerHeights()[k]) << i << "," << j;
      EXPECT_FLOAT_EQ(xyz[3 * k + 2], cell.originZ + cell.patchSizeZ * j) << i << "," << j;
    }
  }
  const DWORD indexCount = cell.rows * (2 * cell.columns + 1) + 1;
  ASSERT_EQ(cell.GridIndexCount(), indexCount);
  const auto strip = BufferContents<WORD>(cell.GridIndexBuffer(), indexCount);
  ASSERT_EQ(strip.size(), indexCount);
  std::map<DWORD, std::vector<std::array<WORD, 3>>> quads;  // quad (col + row x columns) -> triangles
  int winding = 0;
  for (size_t t = 0; t + 2 < strip.size(); ++t) {
    // Odd triangles of a strip are drawn with their first two corners swapped.
    const WORD a = strip[t + (t % 2)], b = strip[t + 1 - (t % 2)], c = strip[t + 2];
    ASSERT_LT(std::max({a, b, c}), w * h);
    const int ai = a % w, aj = a / w, bi = b % w, bj = b / w, ci = c % w, cj = c / w;
    const int area = (bi - ai) * (cj - aj) - (bj - aj) * (ci - ai);
    if (area == 0) continue;  // a turn
    const int sign = area > 0 ? 1 : -1;
    if (winding == 0) winding = sign;
    EXPECT_EQ(sign, winding) << "triangle " << t;
    const int i0 = std::min({ai, bi, ci}), j0 = std::min({aj, bj, cj});
    ASSERT_EQ(std::max({ai, bi, ci}), i0 + 1) << "triangle " << t << " spans one quad";
    ASSERT_EQ(std::max({aj, bj, cj}), j0 + 1) << "triangle " << t << " spans one quad";
    quads[static_cast<DWORD>(j0) * cell.columns + i0].push_back({a, b, c});
  }
  ASSERT_EQ(quads.size(), static_cast<size_t>(cell.columns) * cell.rows);
  for (const auto& [quad, triangles] : quads) {
    ASSERT_EQ(triangles.size(), 2u) << "quad " << quad;
    std::vector<WORD> corners(triangles[0].begin(), triangles[0].end());
    corners.insert(corners.end(), triangles[1].begin(), triangles[1].end());
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    EXPECT_EQ(corners.size(), 4u) << "quad " << quad << " is covered";
  }
}

// With the corner-grid flag the cells keep their corner grid as a mesh in
// device buffers: built on load, moved with the origin, dropped on device
// loss and built again on reset, drawn as one strip.
TEST_F(LODTerrainTest, CornerGridMeshesFollowLoadsOriginAndDeviceLoss) {
  TerrainFiles files;
  files.setup.cornerGrid = TRUE;
  CQSLODTerrain terrain;
  ASSERT_TRUE(terrain.Create(&device, files.setup));
  d3d->ClearCalls();
  const int cell[2] = {1, 1};
  ASSERT_TRUE(terrain.MoveWindow(cell));
  ASSERT_EQ(terrain.Cells().size(), 3u);
  // One position-only vertex buffer and one 16-bit index buffer per cell.
  const DWORD corners = (kPatches + 1) * (kPatches + 1), indices = kPatches * (2 * kPatches + 1) + 1;
  const std::string vb = "CreateVertexBuffer(" + std::to_string(corners * 12) + ", " +
                         std::to_string(D3DUSAGE_WRITEONLY) + ", " + std::to_string(D3DFVF_XYZ) + ", " +
                         std::to_string(D3DPOOL_DEFAULT) + ", ptr, null)";
  const std::string ib = "CreateIndexBuffer(" + std::to_string(indices * 2) + ", " +
                         std::to_string(D3DUSAGE_WRITEONLY) + ", " + std::to_string(D3DFMT_INDEX16) + ", " +
                         std::to_string(D3DPOOL_DEFAULT) + ", ptr, null)";
  EXPECT_EQ(rtest::Count(d3d, vb), 3u);
  EXPECT_EQ(rtest::Count(d3d, ib), 3u);
  for (CLODMap* c : terrain.Cells()) ExpectGridMesh(*static_cast<CQSLODMap*>(c), "loaded");
  CQSLODMap* island = terrain.Window().GetWindowCell(1, 2);
  ASSERT_NE(island, nullptr);
  const datagen::LODCellRecord record = datagen::SyntheticIslandCell(kPatches, 800.0f);
  ASSERT_EQ(island->CornerHeights().size(), record.corners.size());
  EXPECT_FLOAT_EQ(island->CornerHeights()[40], record.corners[40].height * 100.0f);

  // The draw: position only, one strip over every corner.
  d3d->ClearCalls();
  ASSERT_TRUE(island->DrawGridMesh(&device));
  EXPECT_EQ(Calls({"SetFVF", "SetIndices", "DrawIndexedPrimitive"}),
            (std::vector<std::string>{"SetFVF(" + std::to_string(D3DFVF_XYZ) + ")", "SetIndices(ptr)",
                                      "DrawIndexedPrimitive(" + std::to_string(D3DPT_TRIANGLESTRIP) + ", 0, 0, " +
                                          std::to_string(corners) + ", 0, " + std::to_string(indices - 2) + ")"}));
  EXPECT_EQ(Calls({"SetStreamSource"}), (std::vector<std::string>{"SetStreamSource(0, ptr, 0, 12)"}));

  // The origin moves one cell east: the meshes move with their cells.
  terrain.SetOrigin(1, 0);
  EXPECT_FLOAT_EQ(island->originX, 0.0f);
  ExpectGridMesh(*island, "moved");

  // Device loss drops every mesh (the heights stay); the reset builds them
  // again where the cells now are. The device reaches the cells through
  // the terrain.
  device.NotifyLostDevice();
  for (CLODMap* c : terrain.Cells()) EXPECT_FALSE(static_cast<CQSLODMap*>(c)->HasGridMesh());
  EXPECT_FALSE(island->DrawGridMesh(&device));
  EXPECT_FALSE(island->CornerHeights().empty());
  ASSERT_TRUE(device.NotifyResetDevice());
  for (CLODMap* c : terrain.Cells()) ExpectGridMesh(*static_cast<CQSLODMap*>(c), "reset");

  // The water modes drop and rebuild them with the flag.
  terrain.SetWaterModes(&device, FALSE, FALSE);
  for (CLODMap* c : terrain.Cells()) EXPECT_FALSE(static_cast<CQSLODMap*>(c)->HasGridMesh());
  terrain.SetWaterModes(&device, FALSE, TRUE);
  for (CLODMap* c : terrain.Cells()) ExpectGridMesh(*static_cast<CQSLODMap*>(c), "water modes");

  // A new device makes every object give up its device objects while the
  // device walks its list: the terrain goes with its cells and their meshes.
  device.Restore(TRUE);
  EXPECT_FALSE(terrain.IsValid());
  EXPECT_TRUE(terrain.Cells().empty());
}

// A grid buffer the device refuses fails that cell's load alone; a grid
// with more corners than 16-bit indices reach is refused before the device
// is asked.
TEST_F(LODTerrainTest, CornerGridMeshFailures) {
  TerrainFiles files;
  files.setup.cornerGrid = TRUE;
  CQSLODTerrain terrain;
  ASSERT_TRUE(terrain.Create(&device, files.setup));
  d3d->ScriptResult("CreateVertexBuffer", E_OUTOFMEMORY);
  const int cell[2] = {1, 1};
  ASSERT_TRUE(terrain.MoveWindow(cell));
  EXPECT_EQ(terrain.LastLoadFailures(), 2) << "the broken part and the refused buffer";
  EXPECT_EQ(terrain.Cells().size(), 2u);
  for (CLODMap* c : terrain.Cells()) ExpectGridMesh(*static_cast<CQSLODMap*>(c), "the others");

  SLODTerrainParams params;
  CQSLODMap big(&params, nullptr);
  ASSERT_TRUE(big.Setup(0.0f, 0.0f, 256, 256, 100.0f, 100.0f));
  const std::vector<BYTE> records(257 * 257 * kLODCornerRecordSize, 0);
  d3d->ClearCalls();
  EXPECT_FALSE(big.SetCornerHeights(&device, records.data(), 257 * 257));
  EXPECT_FALSE(big.HasGridMesh());
  EXPECT_TRUE(Calls({"CreateVertexBuffer", "CreateIndexBuffer"}).empty());
  // A record count other than the corner count is refused; no records drop
  // the grid.
  EXPECT_FALSE(big.SetCornerHeights(&device, records.data(), 100));
  EXPECT_TRUE(big.SetCornerHeights(&device, nullptr, 0));
  EXPECT_TRUE(big.CornerHeights().empty());
}

}  // namespace

// ---------------------------------------------------------------- the demo coast

namespace {

struct CoastFiles {
  coretest::TempDir dir;
  datagen::DemoCoastPaths paths;
  CNamedCreator creator;
  CoastFiles() {
    paths = {dir.Path("wm000000.bin"), dir.Path("gr000000.bin"), dir.Path("gx000000.bin"), dir.Path("lm000000.bin"),
             dir.Path("lt000000.bin")};
    std::string error;
    EXPECT_TRUE(datagen::WriteDemoCoast(paths, error)) << error;
  }
  SLODTerrainSetup Setup(BYTE maxlod, float far) {
    SLODTerrainSetup s;
    s.maxlod = maxlod;
    s.gridPath = paths.grid;
    s.partIndexPath = paths.parts;
    s.texturePath = paths.textures;
    s.landmarkModelPath = paths.landmarkModels;
    s.landmarkTexturePath = paths.landmarkTextures;
    s.textureCreator = &creator;
    s.farDistance = far;
    return s;
  }
};

constexpr size_t kSplineSPIndex = 8;  // the splines' order: P0-1..5, N0-4, P2, N2-2, S-P, S-1..4

bool InCorridor(float x, float z) {
  const float* c = datagen::kVoyageCorridor;
  return x >= c[0] && x <= c[1] && z >= c[2] && z <= c[3];
}

// The camera key points of the voyage: the player's route and the other
// ships' routes, each with its heading.
std::vector<std::array<float, 4>> VoyageKeys() {
  std::vector<std::array<float, 4>> keys;
  const auto& splines = datagen::GenerateTourTables().splines;
  for (size_t i = kSplineSPIndex; i < splines.size(); ++i) {
    const auto& spline = splines[i];
    for (const auto& p : spline.points) keys.push_back(p);
  }
  return keys;
}

TEST(DemoCoast, OpenWaterAroundTheVoyageAndLandAroundIt) {
  // The corridor holds the open-water box of the ships' routes.
  EXPECT_LE(datagen::kVoyageCorridor[0], datagen::kOpenWaterMinX);
  EXPECT_GE(datagen::kVoyageCorridor[1], datagen::kOpenWaterMaxX);
  EXPECT_LE(datagen::kVoyageCorridor[2], datagen::kOpenWaterMinZ);
  EXPECT_GE(datagen::kVoyageCorridor[3], datagen::kOpenWaterMaxZ);
  for (const auto& key : VoyageKeys()) EXPECT_TRUE(InCorridor(key[0], key[2])) << key[0] << ", " << key[2];
  // Below the shallow shore everywhere inside: no patch reaches into it.
  float deepest = 0.0f, highest = -1e9f;
  for (float x = datagen::kVoyageCorridor[0]; x <= datagen::kVoyageCorridor[1]; x += 10000.0f) {
    for (float z = datagen::kVoyageCorridor[2]; z <= datagen::kVoyageCorridor[3]; z += 10000.0f) {
      highest = std::max(highest, datagen::DemoCoastHeight(x, z));
    }
  }
  EXPECT_LT(highest, -1500.0f);
  // Land on every side: the islands, the headland with its lighthouse and
  // the southern hills, up to 30000.
  for (float x = 2600000.0f; x < 5100000.0f; x += 20000.0f) {
    for (float z = 2600000.0f; z < 5100000.0f; z += 20000.0f) {
      const float h = datagen::DemoCoastHeight(x, z);
      highest = std::max(highest, h);
      deepest = std::min(deepest, h);
    }
  }
  EXPECT_LE(highest, 30000.0f);
  EXPECT_GT(highest, 20000.0f);
  EXPECT_GE(deepest, -3000.0f);
  EXPECT_GT(datagen::DemoCoastHeight(3350000.0f, 4500000.0f), 10000.0f) << "island";
  EXPECT_GT(datagen::DemoCoastHeight(4760000.0f, 4500000.0f), 10000.0f) << "headland";
  EXPECT_GT(datagen::DemoCoastHeight(4220000.0f, 3400000.0f), 0.0f) << "village";
  // Only the lighthouse burns at night.
  int burning = 0;
  for (const auto& l : datagen::DemoCoastLandmarks()) {
    const DWORD kind = datagen::DemoCoastModelKinds()[l.model];
    if (CQSLODTerrain::LandmarkEffect(kind) != kNoLifeSoundEffect) ++burning;
    EXPECT_GT(datagen::DemoCoastHeight(l.x, l.z), 0.0f) << "landmarks stand on land";
  }
  EXPECT_EQ(burning, 1);
}

TEST_F(LODTerrainTest, TheVoyageSeesTheCoastWithinBuffersAndPool) {
  CoastFiles files;
  const auto keys = VoyageKeys();
  // The player's route comes first.
  const size_t playerKeys = datagen::GenerateTourTables().splines[kSplineSPIndex].points.size();
  ASSERT_EQ(datagen::GenerateTourTables().splines[kSplineSPIndex].name, "S-P");
  ASSERT_GT(keys.size(), playerKeys);
  CCamera camera;
  device.SetCamera(&camera);
  CParallelLight sun;
  for (float far : {800000.0f, 1200000.0f, 1600000.0f}) {
    SCOPED_TRACE(far);
    CQSLODTerrain terrain;
    ASSERT_TRUE(terrain.Create(&device, files.Setup(3, far)));
    terrain.SetOrigin(datagen::kVoyageBaseCellX, datagen::kVoyageBaseCellZ);
    camera.SetPerspective(1.0f, 1.333f, 1000.0f, far);
    DWORD drawnAtStart = 0, drawnAtEnd = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
      const auto& key = keys[k];
      // Behind the ship, looking along its heading.
      const float dx = std::sin(key[1]), dz = std::cos(key[1]);
      camera.SetEyeTarget(D3DXVECTOR4(key[0] - 25000.0f * dx, 6000.0f, key[2] - 25000.0f * dz, 1.0f),
                          D3DXVECTOR4(key[0], 0.0f, key[2], 1.0f));
      camera.UpdateView();
      device.ApplyCamera();
      const int cell[2] = {static_cast<int>(std::floor(key[0] / datagen::kCoastCellSize)),
                           static_cast<int>(std::floor(key[2] / datagen::kCoastCellSize))};
      terrain.Update(cell, &device);
      ASSERT_EQ(terrain.Cells().size(), 1u);
      terrain.RenderMain(&device, &sun, &sun);
      EXPECT_EQ(terrain.BaseBuffer().RefusedLocks(), 0u) << k;
      EXPECT_EQ(terrain.LayerBuffer().RefusedLocks(), 0u) << k;
      EXPECT_LT(terrain.Pool().Used(), kTerrainPoolCapacity) << k;
      if (k == 0) drawnAtStart = terrain.BaseBuffer().TrianglesWritten();
      if (k + 1 == playerKeys) drawnAtEnd = terrain.BaseBuffer().TrianglesWritten();
      // No ground above the sea inside the corridor near the ship.
      for (float ox = -60000.0f; ox <= 60000.0f; ox += 20000.0f) {
        for (float oz = -60000.0f; oz <= 60000.0f; oz += 20000.0f) {
          // The origin is the area's base cell: world = area coordinates.
          const float x = key[0] + ox, z = key[2] + oz;
          float h = 0.0f;
          if (InCorridor(x, z) && terrain.GetHeight(x, z, &h)) {
            EXPECT_LT(h, 0.0f) << x << ", " << z;
          }
        }
      }
    }
    EXPECT_GT(drawnAtStart, 0u) << "the coast is in view as the voyage starts";
    EXPECT_GT(drawnAtEnd, 0u) << "and as the ships approach the southern coast";
  }
  device.SetCamera(nullptr);
}

TEST_F(LODTerrainTest, CoastHeightsFollowTheHeightFunction) {
  CoastFiles files;
  CQSLODTerrain terrain;
  ASSERT_TRUE(terrain.Create(&device, files.Setup(3, 800000.0f)));
  terrain.SetOrigin(datagen::kVoyageBaseCellX, datagen::kVoyageBaseCellZ);
  const int cell[2] = {1, 1};
  ASSERT_TRUE(terrain.MoveWindow(cell));
  const float eye[3] = {4200000.0f, 5000.0f, 3700000.0f};
  Frame(terrain, eye);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> corner(0, 64);
  std::uniform_real_distribution<float> within(0.0f, 1.0f);
  const float origin = datagen::kCoastCellSize;
  int checked = 0;
  for (int i = 0; i < 2000; ++i) {
    // Patch corners hold the function's height at every level.
    const float x = origin + corner(random) * datagen::kCoastPatchSize;
    const float z = origin + corner(random) * datagen::kCoastPatchSize;
    float h = 0.0f;
    if (!terrain.GetHeight(x, z, &h)) continue;
    ++checked;
    EXPECT_NEAR(h, datagen::DemoCoastHeight(x, z), 0.5f) << x << ", " << z;
    // Inside a patch the ground stays near its corners (the detail noise
    // adds a little).
    const float px = x + within(random) * 0.999f * datagen::kCoastPatchSize;
    const float pz = z + within(random) * 0.999f * datagen::kCoastPatchSize;
    float hp = 0.0f;
    if (!terrain.GetHeight(px, pz, &hp)) continue;
    float lo = 1e9f, hi = -1e9f;
    for (float cx : {0.0f, 1.0f})
      for (float cz : {0.0f, 1.0f}) {
        const float ch = datagen::DemoCoastHeight(x + cx * datagen::kCoastPatchSize, z + cz * datagen::kCoastPatchSize);
        lo = std::min(lo, ch);
        hi = std::max(hi, ch);
      }
    EXPECT_GE(hp, lo - 3000.0f) << px << ", " << pz;
    EXPECT_LE(hp, hi + 3000.0f) << px << ", " << pz;
  }
  EXPECT_GT(checked, 50);
}

}  // namespace

// ---------------------------------------------------------------- pixels

namespace {

class LODTerrainPixelTest : public rtest::StandInFixture {};

// Looking straight down on the island of grid cell (1, 2) with its landmark
// at the centre: the ground shows in the cells that have it, the empty and
// broken cells beside it stay clear, and the landmark covers the centre.
TEST_F(LODTerrainPixelTest, ACoastCellAndItsLandmarkFromAbove) {
  TerrainFiles files(3, /*boxModels=*/true);
  files.setup.farDistance = 200000.0f;  // no horizon drop this near
  CQSLODTerrain terrain;
  ASSERT_TRUE(terrain.Create(device, files.setup));
  CCamera camera;
  camera.SetPerspective(1.0f, 1.0f, 100.0f, 100000.0f);
  camera.SetEyeTargetUp(D3DXVECTOR4(12000.0f, 15000.0f, 20000.0f, 1.0f), D3DXVECTOR4(12000.0f, 0.0f, 20000.0f, 1.0f),
                        D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
  camera.UpdateView();
  device->SetCamera(&camera);
  device->ApplyCamera();
  const int cell[2] = {1, 1};
  terrain.Update(cell, device);
  ASSERT_EQ(terrain.GetLandmarkCount(), 2u);
  auto draw = [&](bool landmarks) {
    device->SetDefaultRenderStates();
    device->SetLighting(FALSE);  // vertex colours as they stand
    device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    if (landmarks) {
      CParallelLight sun;
      terrain.RenderMain(device, &sun, &sun);
    } else {
      terrain.DrawBaseLayer(device);
    }
    device->EndScene();
    return ReadBackBuffer();
  };
  const auto ground = draw(false);
  const auto all = draw(true);
  const int c = kSize / 2;
  // Ground at the centre and diagonally below it (the island of grid cell
  // (0, 1)); open sea on both sides of the centre (an empty and a broken
  // cell).
  EXPECT_FALSE(rtest::ColorNear(At(ground, c, c), 0));
  EXPECT_FALSE(rtest::ColorNear(At(ground, kSize - 12, kSize - 10), 0));
  EXPECT_TRUE(rtest::ColorNear(At(ground, 9, c), 0));
  EXPECT_TRUE(rtest::ColorNear(At(ground, kSize - 10, c), 0));
  // The landmark's roof covers the centre; the sea stays clear.
  EXPECT_FALSE(rtest::ColorNear(At(all, c, c), At(ground, c, c), 8));
  EXPECT_TRUE(rtest::ColorNear(At(all, 9, c), 0));
  device->SetCamera(nullptr);
}

}  // namespace

}  // namespace lod_terrain_tests
