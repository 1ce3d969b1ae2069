// The world cell grid reader and the terrain's cell window: which cells a
// camera move loads, keeps and unloads, east-west wrap, empty and failing
// cells, rows outside the grid, and the floating origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/WinMemFile.h"
#include "land/LODCellWindow.h"
#include "land/LODWorldGrid.h"
#include "tools/datagen/LODTerrainWriter.h"

namespace {

using datagen::Bytes;

// A grid whose part id of (x, z) is 1000 z + x, except where `empty` says -1.
datagen::LODWorldGridContent GridContent(int w, int h, const std::set<std::pair<int, int>>& empty = {}) {
  datagen::LODWorldGridContent g;
  g.width = w;
  g.height = h;
  g.patchesX = g.patchesZ = 2;
  g.patchSizeX = g.patchSizeZ = 500.0f;
  for (int z = 0; z < h; ++z) {
    for (int x = 0; x < w; ++x) g.ids.push_back(empty.count({x, z}) ? -1 : 1000 * z + x);
  }
  return g;
}

bool ReadGrid(CLODWorldGrid& grid, const Bytes& bytes) {
  CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
  return grid.Read(file) != FALSE;
}

TEST(LODWorldGrid, ReadsTheGridAndWrapsColumnsButNotRows) {
  CLODWorldGrid grid;
  ASSERT_TRUE(ReadGrid(grid, datagen::BuildLODWorldGrid(GridContent(64, 4))));
  EXPECT_EQ(grid.Width(), 64);
  EXPECT_EQ(grid.Height(), 4);
  EXPECT_FLOAT_EQ(grid.PatchSizeX100(), 5.0f);
  EXPECT_FLOAT_EQ(grid.CellSizeX(), 1000.0f);
  const struct {
    int x, z, id;
  } cases[] = {{0, 0, 0},      {63, 0, 63},     {-1, 0, 63}, {64, 1, 1000}, {-65, 2, 2063},
               {130, 3, 3002}, {-640, 1, 1000}, {5, -1, -1}, {5, 4, -1}};
  for (const auto& c : cases) EXPECT_EQ(grid.PartId(c.x, c.z), c.id) << c.x << "," << c.z;
}

TEST(LODWorldGrid, MalformedFilesFailAndLeaveTheGridEmpty) {
  const Bytes good = datagen::BuildLODWorldGrid(GridContent(3, 2));
  auto patched = [&](size_t offset, DWORD value) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<BYTE>(value >> (8 * i));
    return b;
  };
  auto patchedFloat = [&](size_t offset, float value) {
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return patched(offset, bits);
  };
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty file", {}},
      {"short header", Bytes(good.begin(), good.begin() + 20)},
      {"wrong magic", patched(0, 0x0042474D)},
      {"width 0", patched(8, 0)},
      {"negative height", patched(12, 0xFFFFFFFF)},
      {"huge width", patched(8, 0x7FFFFFFF)},
      {"one id missing", Bytes(good.begin(), good.end() - 4)},
      {"no patches along z", patched(20, 0)},
      {"patch size 0", patchedFloat(24, 0.0f)},
      {"patch size not a number", patchedFloat(28, std::nanf(""))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLODWorldGrid grid;
    ASSERT_TRUE(ReadGrid(grid, good));
    EXPECT_FALSE(ReadGrid(grid, c.bytes));
    EXPECT_FALSE(grid.IsLoaded());
    EXPECT_EQ(grid.PartId(0, 0), -1);
  }
}

// Makes 2 x 2-patch cells and logs what it loads and unloads.
class RecordingSource : public ILODCellSource {
 public:
  std::vector<std::string> log;
  std::set<int> failing;
  std::map<const CQSLODMap*, int> ids;
  SLODTerrainParams params;

  std::unique_ptr<CQSLODMap> LoadCell(int partId, const int local[2]) override {
    log.push_back("load " + std::to_string(partId) + " at " + std::to_string(local[0]) + "," +
                  std::to_string(local[1]));
    if (failing.count(partId)) return nullptr;
    auto cell = std::make_unique<CQSLODMap>(&params, nullptr);
    EXPECT_TRUE(cell->Setup(local[0] * 1000.0f, local[1] * 1000.0f, 2, 2, 500.0f, 500.0f));
    cell->patches.resize(4);
    for (int i = 0; i < 4; ++i) cell->patchGrid[i] = i;
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) cell->LinkPatch(c, r);
    }
    ids[cell.get()] = partId;
    return cell;
  }
  void UnloadCell(CQSLODMap* cell) override {
    log.push_back("unload " + std::to_string(ids[cell]));
    STerrainVertexPool pool;
    cell->Unload(pool);
    ids.erase(cell);
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
};

class LODWindowTest : public ::testing::Test {
 protected:
  void Use(const datagen::LODWorldGridContent& content) {
    ASSERT_TRUE(ReadGrid(grid, datagen::BuildLODWorldGrid(content)));
    window.Attach(&grid, &source);
  }
  // The part id in each slot, row-major; -1 for an empty slot.
  std::vector<int> Slots() {
    std::vector<int> out;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        CQSLODMap* cell = window.GetWindowCell(c, r);
        out.push_back(cell ? source.ids[cell] : -1);
      }
    }
    return out;
  }
  bool Update(int x, int z) {
    const int cell[2] = {x, z};
    return window.Update(cell) != FALSE;
  }

  CLODWorldGrid grid;
  RecordingSource source;
  CLODCellWindow window;
};

TEST_F(LODWindowTest, TheFirstUpdateLoadsTheWholeWindowInRowOrder) {
  Use(GridContent(64, 8));
  ASSERT_TRUE(Update(5, 3));
  EXPECT_EQ(source.Take(), (std::vector<std::string>{"load 2004 at 4,2", "load 2005 at 5,2", "load 2006 at 6,2",
                                                     "load 3004 at 4,3", "load 3005 at 5,3", "load 3006 at 6,3",
                                                     "load 4004 at 4,4", "load 4005 at 5,4", "load 4006 at 6,4"}));
  EXPECT_EQ(window.Cells().size(), 9u);
  // The same cell again: nothing to do.
  EXPECT_FALSE(Update(5, 3));
  EXPECT_TRUE(source.Take().empty());
}

TEST_F(LODWindowTest, OneCellMovesLoadOnlyTheNewCellsAndKeepTheOthers) {
  Use(GridContent(64, 8));
  const struct {
    const char* name;
    int dx, dz;
    std::vector<std::string> log;
  } cases[] = {
      {"east",
       1,
       0,
       {"unload 2004", "unload 3004", "unload 4004", "load 2007 at 7,2", "load 3007 at 7,3", "load 4007 at 7,4"}},
      {"south",
       0,
       -1,
       {"unload 4004", "unload 4005", "unload 4006", "load 1004 at 4,1", "load 1005 at 5,1", "load 1006 at 6,1"}},
      {"north-west",
       -1,
       1,
       {"unload 2004", "unload 2005", "unload 2006", "unload 3006", "unload 4006", "load 3003 at 3,3",
        "load 4003 at 3,4", "load 5003 at 3,5", "load 5004 at 4,5", "load 5005 at 5,5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.Attach(&grid, &source);
    ASSERT_TRUE(Update(5, 3));
    std::map<int, const CQSLODMap*> before;
    for (const auto& [cell, id] : source.ids) before[id] = cell;
    source.Take();
    ASSERT_TRUE(Update(5 + c.dx, 3 + c.dz));
    EXPECT_EQ(source.Take(), c.log);
    // Every slot holds the cell of its world cell; the kept ones are the same objects.
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) {
        const int id = 1000 * (3 + c.dz + r - 1) + (5 + c.dx + col - 1);
        const CQSLODMap* cell = window.GetWindowCell(col, r);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(source.ids[cell], id);
        if (before.count(id)) {
          EXPECT_EQ(cell, before[id]) << id;
        }
      }
    }
    EXPECT_EQ(window.Cells().size(), 9u);
  }
}

TEST_F(LODWindowTest, TwoCellsReloadAllAndColumnsWrapAroundTheWorld) {
  Use(GridContent(64, 8));
  ASSERT_TRUE(Update(0, 3));
  // Local column -1 is grid column 63.
  EXPECT_EQ(Slots(), (std::vector<int>{2063, 2000, 2001, 3063, 3000, 3001, 4063, 4000, 4001}));
  source.Take();
  ASSERT_TRUE(Update(2, 3));
  const auto log = source.Take();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("unload", 0) == 0; }), 9);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("load", 0) == 0; }), 9);
  // An origin far beyond the width still wraps.
  window.Attach(&grid, &source);
  window.SetOrigin(64 * 3 + 10, 0, nullptr, nullptr, nullptr);
  ASSERT_TRUE(Update(0, 3));
  EXPECT_EQ(Slots()[4], 3010);
}

TEST_F(LODWindowTest, EmptyFailingAndOutsideCellsLeaveOnlyTheirSlotsEmpty) {
  Use(GridContent(64, 8, {{5, 3}}));
  source.failing = {4006};
  ASSERT_TRUE(Update(5, 3));
  EXPECT_EQ(Slots(), (std::vector<int>{2004, 2005, 2006, 3004, -1, 3006, 4004, 4005, -1}));
  EXPECT_EQ(window.LastFailures(), 1);
  EXPECT_EQ(window.Cells().size(), 7u);
  // The neighbours of the empty centre link nothing on its side.
  const CQSLODMap* west = window.GetWindowCell(0, 1);
  EXPECT_EQ(west->PatchAt(1, 0)->neighbours[CLODCell::kNextCol], nullptr);
  EXPECT_EQ(west->PatchAt(0, 0)->neighbours[CLODCell::kNextCol], west->PatchAt(1, 0));
  // Two loaded neighbours are linked across their border.
  const CQSLODMap* south = window.GetWindowCell(1, 0);
  const CQSLODMap* southWest = window.GetWindowCell(0, 0);
  EXPECT_EQ(south->PatchAt(0, 0)->neighbours[CLODCell::kPrevCol], southWest->PatchAt(1, 0));

  // Moving east: the failing cell is tried again in its new slot, the rest go on.
  source.Take();
  ASSERT_TRUE(Update(6, 3));
  EXPECT_EQ(Slots(), (std::vector<int>{2005, 2006, 2007, -1, 3006, 3007, 4005, -1, 4007}));

  // Rows outside the grid are empty slots, no loads are tried.
  source.Take();
  ASSERT_TRUE(Update(6, 0));
  EXPECT_EQ(Slots()[0], -1);
  EXPECT_EQ(Slots()[1], -1);
  EXPECT_EQ(Slots()[2], -1);
  for (const std::string& s : source.Take()) EXPECT_EQ(s.find(" at 6,-1"), std::string::npos) << s;
}

TEST_F(LODWindowTest, SetOriginKeepsTheWorldCellsAndTheFirstUpdateAfterItLoads) {
  Use(GridContent(64, 8));
  // Right after creation the origin moves; a camera in the moved start
  // centre still counts as the first update (the window is filled, here
  // with rows outside the grid), and the next move shifts from there.
  float mx = 1, mz = 1;
  BOOL moved = TRUE;
  ASSERT_TRUE(window.SetOrigin(2, 1, &mx, &mz, &moved));
  EXPECT_FALSE(moved);
  EXPECT_EQ(window.CentreX(), -2);
  EXPECT_EQ(window.CentreZ(), -51);
  EXPECT_TRUE(window.IsReloadDue());
  ASSERT_TRUE(Update(-2, -51));
  EXPECT_FALSE(window.IsReloadDue());
  ASSERT_TRUE(Update(-2, 2));
  EXPECT_EQ(Slots()[4], 3000);  // grid cell (2 - 2, 1 + 2)

  // A change of origin by one cell: the same world cells, moved by a cell.
  window.Attach(&grid, &source);
  ASSERT_TRUE(Update(5, 3));
  const std::vector<int> before = Slots();
  const CQSLODMap* centre = window.GetWindowCell(1, 1);
  const float originX = centre->originX, originZ = centre->originZ;
  source.Take();
  EXPECT_FALSE(window.SetOrigin(0, 0, &mx, &mz, &moved));
  ASSERT_TRUE(window.SetOrigin(1, 2, &mx, &mz, &moved));
  EXPECT_TRUE(moved);
  EXPECT_FLOAT_EQ(mx, -1000.0f);
  EXPECT_FLOAT_EQ(mz, -2000.0f);
  EXPECT_EQ(window.CentreX(), 4);
  EXPECT_EQ(window.CentreZ(), 1);
  EXPECT_EQ(Slots(), before);
  EXPECT_EQ(window.GetWindowCell(1, 1), centre);
  EXPECT_FLOAT_EQ(centre->originX, originX - 1000.0f);
  EXPECT_FLOAT_EQ(centre->originZ, originZ - 2000.0f);
  EXPECT_FALSE(Update(4, 1));
  EXPECT_TRUE(source.Take().empty());
}

}  // namespace
