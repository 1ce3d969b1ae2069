// The sea area map's base cell as the voyage uses it: the coast's cell
// window and the shoal maps are placed by it, then follow the camera across
// cells, with the scene's own calls in the scene's order. At either end of
// the range the map accepts, every sum and difference of cells they make
// must still fit an int (the sanitizer build stops on one that does not).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/3DResource.h"
#include "core/tests/TestFiles.h"
#include "land/LODTerrain.h"
#include "ocean/SeaAreaMap.h"
#include "ocean/ShoalDepth.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/DemoCoast.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/datagen/SeaAreaWriter.h"
#include "tools/datagen/ShoalWriter.h"

namespace sea_base_cell_tests {
namespace {

// Terrain textures: an empty resource for every entry.
class CEmptyResource : public C3DResource {};
class CEmptyCreator : public CResourceCreator {
 public:
  C3DResource* LoadResource(IFile*) override {
    auto* resource = new CEmptyResource();
    resource->SetOwner(this);
    return resource;
  }
  C3DResource* CreateResource(CDataBlock&) override { return nullptr; }
  void DestroyResource(C3DResource* resource) override { delete resource; }
};

constexpr float kCell = datagen::kCoastCellSize;

class SeaBaseCellTest : public rtest::DeviceFixture {
 protected:
  static void SetUpTestSuite() {
    files = new coretest::TempDir;
    std::string error;
    ASSERT_TRUE(
        datagen::WriteDemoCoast({files->Path("wm000000.bin"), files->Path("gr000000.bin"), files->Path("gx000000.bin"),
                                 files->Path("lm000000.bin"), files->Path("lt000000.bin")},
                                error))
        << error;
    files->Write("oc000001.bin", datagen::DemoShoalGrid());
    files->Write("oc000002.bin", datagen::DemoShoalMap());
  }
  // The shoal map's texture is kept in memory: no driver is needed.
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    ASSERT_NE(d3d, nullptr);
    d3d->MakeTexturesInMemory(true);
    d3d->KeepCalls(false);
  }
  static void TearDownTestSuite() {
    delete files;
    files = nullptr;
  }
  SLODTerrainSetup TerrainSetup() {
    SLODTerrainSetup s;
    s.maxlod = 3;
    s.gridPath = files->Path("wm000000.bin");
    s.partIndexPath = files->Path("gr000000.bin");
    s.texturePath = files->Path("gx000000.bin");
    s.landmarkModelPath = files->Path("lm000000.bin");
    s.landmarkTexturePath = files->Path("lt000000.bin");
    s.textureCreator = &creator;
    s.farDistance = 800000.0f;
    return s;
  }
  // The voyage's area with its base cell at (x, z), as the scene loads it.
  std::string AreaMap(int x, int z) {
    datagen::SeaArea area;
    area.id = datagen::kVoyageFieldId;
    area.baseCellX = x;
    area.baseCellZ = z;
    area.columns = area.rows = 2;
    area.cells.assign(4, datagen::SeaAreaCell{});
    return files->Write("gb100000.bin", datagen::BuildSeaAreaFile({area}));
  }

  static coretest::TempDir* files;
  CEmptyCreator creator;
};
coretest::TempDir* SeaBaseCellTest::files = nullptr;

TEST_F(SeaBaseCellTest, TheCoastAndTheShoalsFollowTheCameraAcrossCellsAtEitherEndOfTheRange) {
  constexpr int kMax = CSeaAreaMap::kMaxBaseCell;
  constexpr int kDemoX = datagen::kVoyageBaseCellX, kDemoZ = datagen::kVoyageBaseCellZ;
  const struct {
    const char* what;
    int x, z;
  } cases[] = {
      {"the demo's base cell", kDemoX, kDemoZ}, {"column at the top", kMax, kDemoZ},
      {"column at the bottom", -kMax, kDemoZ},  {"row at the top", kDemoX, kMax},
      {"row at the bottom", kDemoX, -kMax},     {"both at the top", kMax, kMax},
      {"both at the bottom", -kMax, -kMax},     {"column top, row bottom", kMax, -kMax},
      {"column bottom, row top", -kMax, kMax},
  };
  // Cells (in the area's own grid) the camera passes: steps to a neighbour,
  // a diagonal, and jumps that reload the windows, west and north of the
  // area's first cell too.
  const int path[][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {-1, 1}, {-1, -1}};
  const float shallow[4] = {0.2f, 0.6f, 0.7f, 1.0f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSeaAreaMap map;
    ASSERT_TRUE(map.LoadFromPath(AreaMap(c.x, c.z), datagen::kVoyageFieldId));
    int bx = 0, bz = 0;
    map.GetBaseCell(&bx, &bz);
    ASSERT_EQ(bx, c.x);
    ASSERT_EQ(bz, c.z);

    CQSLODTerrain terrain;
    ASSERT_TRUE(terrain.Create(&device, TerrainSetup()));
    terrain.SetOrigin(bx, bz);
    CShoalGrid grid;
    ASSERT_TRUE(
        grid.CreateFromPath(&device, files->Path("oc000001.bin").c_str(), kShoalGridExtent, kShoalGridOrigin, bx, bz));
    CShoalDepthMap depths;
    ASSERT_TRUE(
        depths.CreateFromPath(&device, files->Path("oc000002.bin").c_str(), kShoalMapExtent, kShoalMapOrigin, bx, bz));

    for (const auto& step : path) {
      // The middle of the cell (cells are counted toward zero, so the
      // first cell west of the area starts a whole cell west of it).
      auto middle = [](int n) { return (float(n) + (n < 0 ? -0.5f : 0.5f)) * kCell; };
      const D3DXVECTOR4 eye(middle(step[0]), 6000.0f, middle(step[1]), 1.0f);
      SCOPED_TRACE(testing::Message() << "cell " << step[0] << ", " << step[1]);
      int cell[2] = {0, 0};
      CSeaAreaMap::WorldToCell(eye, &cell[0], &cell[1]);
      ASSERT_EQ(cell[0], step[0]);
      ASSERT_EQ(cell[1], step[1]);
      terrain.Update(cell, &device);
      int gx = 0, gz = 0;
      map.WorldToGlobalCell(eye, &gx, &gz);
      grid.UpdateWindow(gx, gz);
      grid.Draw(&device);
      depths.Update(gx, gz, shallow);

      // The window stays on the base cell and centres on the camera's cell.
      EXPECT_EQ(terrain.Window().OriginX(), bx);
      EXPECT_EQ(terrain.Window().OriginZ(), bz);
      EXPECT_EQ(std::int64_t(terrain.Window().OriginX()) + terrain.Window().CentreX(), std::int64_t(bx) + step[0]);
      EXPECT_EQ(std::int64_t(terrain.Window().OriginZ()) + terrain.Window().CentreZ(), std::int64_t(bz) + step[1]);
      // The global cell: the column wraps around the 64 columns, the row
      // is the base row plus the camera's.
      EXPECT_EQ(gx, int(((std::int64_t(bx) + step[0]) % 64 + 64) % 64));
      EXPECT_EQ(gz, std::int64_t(bz) + step[1]);
      EXPECT_EQ(grid.GetCurrentX(), gx);
      EXPECT_EQ(grid.GetCurrentZ(), gz);
    }
    // The demo's coast lies in the area's cell (1, 1): its terrain and its
    // shallows were found on the way.
    if (c.x == kDemoX && c.z == kDemoZ) {
      EXPECT_GT(grid.GetLoadCount(), 0);
      EXPECT_GT(depths.GetPaintCount(), 0);
    }
    depths.Release();
    grid.Release();
    terrain.Release(&device);
  }
}

// Global columns wrap (with base column 63, local column 1 is global column
// 0): a camera crossing the seam between columns 63 and 0 keeps the shoal
// grid's models and the depth map's texture beside it, placed from the
// base column the short way round the 64 columns, with the base column
// anywhere in the range the map accepts. Rows do not wrap. The grid has one
// model, in the cell the camera crosses into; it is drawn beside the camera
// before the crossing and under it after.
TEST_F(SeaBaseCellTest, TheShoalsStayBesideTheCameraAcrossTheSeam) {
  constexpr int kMax = CSeaAreaMap::kMaxBaseCell;
  constexpr int kZ = datagen::kVoyageBaseCellZ;
  const struct {
    const char* what;
    int baseX;
    int step;      // the camera's move from the area's first cell: 1 east, -1 west
    int from, to;  // the global columns it crosses
  } cases[] = {
      {"base column 63, east into column 0", 63, 1, 63, 0},
      {"base column 0, west into column 63", 0, -1, 0, 63},
      {"base column 2^30 - 1, east into column 0", kMax - 1, 1, 63, 0},
      {"base column -2^30, west into column 63", -kMax, -1, 0, 63},
  };
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device.SetViewMatrix(&identity);
  device.SetProjectionMatrix(&identity);
  ASSERT_EQ(std::memcmp(&device.GetViewProjectionMatrix(), &identity, sizeof identity), 0);
  const float shallow[4] = {0.2f, 0.6f, 0.7f, 1.0f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSeaAreaMap map;
    ASSERT_TRUE(map.LoadFromPath(AreaMap(c.baseX, kZ), datagen::kVoyageFieldId));
    std::vector<datagen::Bytes> cells(size_t(c.to) + size_t(kZ) * 64 + 1);
    cells.back() = datagen::BuildXvmd(datagen::ShoalCellModel(2, {0.5f, 0.5f, 0.5f, 0.5f}));
    CShoalGrid grid;
    ASSERT_TRUE(grid.CreateFromPath(&device,
                                    files->Write("seam.bin", datagen::BuildShoalGrid(64, kZ + 1, cells)).c_str(),
                                    kShoalGridExtent, kShoalGridOrigin, c.baseX, kZ));
    CShoalDepthMap depths;
    ASSERT_TRUE(depths.CreateFromPath(&device, files->Path("oc000002.bin").c_str(), kShoalMapExtent, kShoalMapOrigin,
                                      c.baseX, kZ));
    for (int cell : {0, c.step}) {
      SCOPED_TRACE(testing::Message() << "camera in the area's cell " << cell);
      const D3DXVECTOR4 eye((float(cell) + (cell < 0 ? -0.5f : 0.5f)) * kCell, 6000.0f, 0.5f * kCell, 1.0f);
      int gx = 0, gz = 0;
      map.WorldToGlobalCell(eye, &gx, &gz);
      ASSERT_EQ(gx, cell == 0 ? c.from : c.to);
      ASSERT_EQ(gz, kZ);
      grid.UpdateWindow(gx, gz);
      const float cleared[16] = {};
      d3d->SetVertexShaderConstantF(4, cleared, 4);
      grid.Draw(&device);
      depths.Update(gx, gz, shallow);

      // The one model (c4..c7, the transposed placement) lies in the cell
      // the camera crosses into, whether the camera is still west or east
      // of it or already in it.
      float placed[16] = {};
      d3d->GetVertexShaderConstantF(4, placed, 4);
      EXPECT_EQ(placed[3], float(c.step) * kCell);  // x
      EXPECT_EQ(placed[7], kShoalGridOrigin.y);     // y
      EXPECT_EQ(placed[11], 0.0f);                  // z: the area's first row
      // The texture's corner is one cell west and north of the camera's.
      EXPECT_EQ(depths.GetTexture()->cornerX, float(cell - 1) * kCell);
      EXPECT_EQ(depths.GetTexture()->cornerZ, -kCell);
    }
    depths.Release();
    grid.Release();
  }
}

}  // namespace
}  // namespace sea_base_cell_tests
