/*
 * Checks CSeaAreaMap, which reads one field's block from a sea-area file and answers where a scene
 * position lies: its cell, its global cell with columns wrapping at 64, and whether it is open
 * water by the cell grid and sub-cell attributes. Each test writes bytes built by the datagen
 * writer into a temporary folder, sometimes damaged at known offsets. It loads them with
 * LoadFromPath and inspects GetFault, which names the check that refused a file and is null after
 * a successful load. Scene positions are area units times 100.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ocean/SeaAreaMap.h"
#include "tools/datagen/DataSet.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/datagen/SeaAreaWriter.h"

namespace {

using datagen::Bytes;

class SeaAreaMapTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id and the test's name, so parallel runs and separate
    // tests never share files; TearDown removes the folder.
    dir_ = std::filesystem::temp_directory_path() / ("qsb-seaarea-" + std::to_string(::getpid()) + "-" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const Bytes& bytes) {
    // Every map is written under the same name, so each Write replaces the file before it.
    const std::string path = (dir_ / "gb100000.bin").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  // A field with base cell (63, 5), origin (1234.5, -20) and a columns by rows grid of default
  // cells, which the tests below find open.
  static datagen::SeaArea Area(DWORD id, int columns, int rows) {
    datagen::SeaArea area;
    area.id = id;
    area.baseCellX = 63;
    area.baseCellZ = 5;
    area.originX = 1234.5f;
    area.originZ = -20.0f;
    area.columns = columns;
    area.rows = rows;
    area.cells.assign(static_cast<std::size_t>(columns * rows), datagen::SeaAreaCell{});
    return area;
  }

  std::filesystem::path dir_;
};

// Writes v little-endian at byte offset at, over the four bytes already there; the buffer must
// already be long enough.
void PutU32(Bytes& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// Why a map was refused: which check refused it.
constexpr const char* kCannotOpen = "the file could not be opened";
// Compared with GetFault by content, so these strings must match the map's messages exactly.
constexpr const char* kNoCount = "the file is too short for its count of areas";
constexpr const char* kShortTable = "the file is shorter than its table of areas";
constexpr const char* kNoField = "the file holds no area for the field";
constexpr const char* kBlockPastEnd = "the field's area block runs past the end of the file";
constexpr const char* kShortBlock = "the field's area block is shorter than its header";
constexpr const char* kBaseCell = "the base cell lies more than 2^30 cells from column 0 or row 0";
constexpr const char* kGridSize = "the grid's size is out of range";
constexpr const char* kCellRecords = "the area block is too short for its grid's cell records";

// Converts area units to scene units by a factor of 100; y is zero and w is 1.
D3DXVECTOR4 Scene(double areaX, double areaZ) {
  return D3DXVECTOR4(static_cast<float>(areaX * 100.0), 0.0f, static_cast<float>(areaZ * 100.0), 1.0f);
}

TEST_F(SeaAreaMapTest, LoadsTheFieldsBlockAndAnswersItsPlace) {
  datagen::SeaArea other = Area(7, 1, 1);
  // The field under test is second in the file, so the loader must search the table rather than
  // take the first entry.
  datagen::SeaArea area = Area(0x4010000, 2, 1);
  const std::string path = Write(datagen::BuildSeaAreaFile({other, area}));
  CSeaAreaMap map;
  ASSERT_TRUE(map.LoadFromPath(path, 0x4010000));
  EXPECT_EQ(map.GetFault(), nullptr);
  int bx, bz;
  map.GetBaseCell(&bx, &bz);
  EXPECT_EQ(bx, 63);
  EXPECT_EQ(bz, 5);
  const D3DXVECTOR4 origin = map.GetAreaOrigin();
  // The origin comes back in scene units: 1234.5 times 100 is 123450, and -20 becomes -2000.
  EXPECT_FLOAT_EQ(origin.x, 123450.0f);
  EXPECT_FLOAT_EQ(origin.z, -2000.0f);
  EXPECT_EQ(origin.w, 1.0f);
  // A failed load drops the map that was loaded before and records why.
  EXPECT_FALSE(map.LoadFromPath(path, 8));  // not in the file
  EXPECT_FALSE(map.IsLoaded());
  EXPECT_STREQ(map.GetFault(), kNoField);
  EXPECT_FALSE(map.LoadFromPath((dir_ / "missing.bin").string(), 7));
  EXPECT_STREQ(map.GetFault(), kCannotOpen);
  // A map read after a refused one leaves no fault.
  ASSERT_TRUE(map.LoadFromPath(path, 7));
  EXPECT_EQ(map.GetFault(), nullptr);
}

TEST_F(SeaAreaMapTest, CellConversionsAtTheirEdges) {
  CSeaAreaMap map;
  // WorldToCell is static and ignores the base cell; WorldToGlobalCell adds the loaded base cell
  // (63, 5) and wraps the column.
  ASSERT_TRUE(map.LoadFromPath(Write(datagen::BuildSeaAreaFile({Area(1, 2, 2)})), 1));
  struct Case {
    double x, z;  // area units
    int cx, cz, gx, gz;
  } cases[] = {
      {0, 0, 0, 0, 63, 5},
      {25599, 0, 0, 0, 63, 5},
      {25600, 0, 1, 0, 0, 5},   // the boundary belongs to the next cell; 63 + 1 wraps to 0
      {-500, 0, 0, 0, 63, 5},   // truncation toward zero
      {0, 51200, 0, 2, 63, 7},  // rows do not wrap
      {-25600 * 64.0, 0, -64, 0, 63, 5},
      {-25600 * 65.0, 0, -65, 0, 62, 5},  // far west still lands in 0..63
      {-25600 * 128.0, 0, -128, 0, 63, 5},
  };
  // A cell spans 25600 area units. The wrap traced: -65 cells plus base 63 is -2, which wraps to
  // 62; -64 gives -1, which wraps to 63; -128 gives -65, also 63.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    int cx, cz, gx, gz;
    // Truncation toward zero puts -500 in cell 0, not -1, so cell 0 holds positions on both sides
    // of zero.
    CSeaAreaMap::WorldToCell(Scene(c.x, c.z), &cx, &cz);
    EXPECT_EQ(cx, c.cx);
    EXPECT_EQ(cz, c.cz);
    map.WorldToGlobalCell(Scene(c.x, c.z), &gx, &gz);
    EXPECT_EQ(gx, c.gx);
    EXPECT_EQ(gz, c.gz);
  }
  int cx, cz;
  // A z of 3e12 scene units is far past int range once divided into cells, and the result must be
  // a clamped positive int. An x of -50000 is -500 area units and truncates to 0.
  CSeaAreaMap::WorldToCell(D3DXVECTOR4(-50000.0f, 0, 3.0e12f, 1), &cx, &cz);
  EXPECT_EQ(cx, 0);
  EXPECT_GT(cz, 0);  // clamped, not undefined
}

// Cell 0 uses per-sub-cell attributes with sub-cell (2, 5) closed, cell 1 is wholly closed, and
// cell 2 does not exist. Sub-cells are 400 area units wide, 64 to a cell.
TEST_F(SeaAreaMapTest, AttributeGridDecidesOpenWater) {
  datagen::SeaArea area = Area(1, 3, 1);
  area.cells[0].kind = datagen::kSeaCellPerSubCell;
  area.cells[0].Close(2, 5);
  area.cells[1].kind = datagen::kSeaCellClosed;
  area.cells[2].exists = false;
  datagen::SeaArea second = Area(2, 2, 1);
  // The second field's first cell has no attribute block, which counts as closed; its second cell
  // keeps the default and is open.
  second.cells[0].hasAttributes = false;
  const std::string path = Write(datagen::BuildSeaAreaFile({area, second}));
  CSeaAreaMap map;
  ASSERT_TRUE(map.LoadFromPath(path, 1));
  struct Case {
    double x, z;
    BOOL inside;
  } cases[] = {
      {-1, 10, FALSE},                       // west of the field
      {10, -0.5, FALSE},                     // north of it
      {100, 100, TRUE},                      // open sub-cell
      {2 * 400 + 10, 5 * 400 + 399, FALSE},  // the closed sub-cell
      {3 * 400 + 10, 5 * 400 + 10, TRUE},    // its neighbour
      {25600 + 5, 5, FALSE},                 // a closed cell
      {51200 + 5, 5, FALSE},                 // no cell here
      {76800, 5, FALSE},                     // past the last column
      {5, 25600, FALSE},                     // past the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    // Points outside the grid on any side answer FALSE, as do closed and missing cells; 76800 is
    // three cells of 25600, just past column 2.
    EXPECT_EQ(map.IsInside(Scene(c.x, c.z)), c.inside);
  }
  ASSERT_TRUE(map.LoadFromPath(path, 2));
  EXPECT_FALSE(map.IsInside(Scene(10, 10)));  // no attribute block: closed
  EXPECT_TRUE(map.IsInside(Scene(25610, 10)));
  // After Release the map holds nothing, so a point that was open now answers FALSE.
  map.Release();
  EXPECT_FALSE(map.IsInside(Scene(25610, 10)));
}

TEST_F(SeaAreaMapTest, MalformedFilesAreRefused) {
  // The file holds one 2 by 2 area, which fixes the offsets patched below.
  const Bytes good = datagen::BuildSeaAreaFile({Area(1, 2, 2)});
  // Four bytes of area count and one 12-byte table entry (id at 4, block offset at 8, block size
  // at 12) put the area block at byte 16. Inside the block the base column is at +0, the base row
  // at +4, columns at +16 and rows at +20, and 20-byte cell records follow a 24-byte header.
  const std::size_t blockAt = 4 + 12;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool loads;                   // a damaged attribute reference still loads: it counts as none
    const char* fault = nullptr;  // which check refused it
  } cases[] = {
      {"huge count", [](Bytes& b) { PutU32(b, 0, 0x40000000); }, false, kShortTable},
      {"table cut short", [](Bytes& b) { b.resize(10); }, false, kShortTable},
      {"field not in the file", [](Bytes& b) { PutU32(b, 4, 2); }, false, kNoField},
      {"offset past the end", [](Bytes& b) { PutU32(b, 8, 0xFFFFFF00u); }, false, kBlockPastEnd},
      {"size past the end", [](Bytes& b) { PutU32(b, 12, static_cast<DWORD>(b.size())); }, false, kBlockPastEnd},
      {"block smaller than its header", [](Bytes& b) { PutU32(b, 12, 20); }, false, kShortBlock},
      {"base column beyond 2^30", [=](Bytes& b) { PutU32(b, blockAt, 0x40000001u); }, false, kBaseCell},
      {"base row beyond -2^30", [=](Bytes& b) { PutU32(b, blockAt + 4, 0xBFFFFFFFu); }, false, kBaseCell},
      {"no columns", [=](Bytes& b) { PutU32(b, blockAt + 16, 0); }, false, kGridSize},
      {"negative rows", [=](Bytes& b) { PutU32(b, blockAt + 20, 0xFFFFFFFFu); }, false, kGridSize},
      {"cells overflow 32 bits",
       [=](Bytes& b) {
         // 65536 columns by 65536 rows is 2^32 cells, one more than a 32-bit count holds; the
         // expected refusal is the cell-record check, not the grid-size check.
         PutU32(b, blockAt + 16, 0x10000);
         PutU32(b, blockAt + 20, 0x10000);
       },
       false, kCellRecords},
      {"last cell record cut short", [](Bytes& b) { PutU32(b, 12, 24 + 4 * 20 - 1); }, false, kCellRecords},
      {"truncated", [](Bytes& b) { b.resize(b.size() - 1); }, false, kBlockPastEnd},
      {"empty", [](Bytes& b) { b.clear(); }, false, kNoCount},
      {"attribute reference outside the block", [=](Bytes& b) { PutU32(b, blockAt + 24 + 16, 0x7FFFFFF0); }, true},
      {"attribute reference at the block's end",
       [=](Bytes& b) { PutU32(b, blockAt + 24 + 16, static_cast<DWORD>(b.size() - blockAt - 100)); }, true},
      {"grid wider than an int of area units",
       [](Bytes& b) { b = datagen::BuildSeaAreaFile({Area(1, INT32_MAX / CSeaAreaMap::kCellSize + 1, 1)}); }, false,
       kGridSize},
      {"grid longer than an int of area units",
       [](Bytes& b) { b = datagen::BuildSeaAreaFile({Area(1, 1, INT32_MAX / CSeaAreaMap::kCellSize + 1)}); }, false,
       kGridSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.damage(bytes);
    CSeaAreaMap map;
    // Only a damaged attribute reference loads, and it loads with no fault; every other case fails
    // with the named check.
    EXPECT_EQ(map.LoadFromPath(Write(bytes), 1), c.loads ? TRUE : FALSE);
    if (c.fault) {
      EXPECT_STREQ(map.GetFault(), c.fault);
    } else {
      EXPECT_EQ(map.GetFault(), nullptr);
    }
    // Either way the queries stay defined; the damaged cell is closed, and
    // so is any place beyond an int of area units.
    EXPECT_FALSE(map.IsInside(Scene(10, 10)));
    // IsClosed takes area units as doubles; 2^31 + 10 lies past int range on either axis and must
    // answer closed whatever was loaded.
    EXPECT_TRUE(map.IsClosed(2147483648.0 + 10.0, 10.0));
    EXPECT_TRUE(map.IsClosed(10.0, 2147483648.0 + 10.0));
  }
}

// The voyage adds the base cell to the camera's cell and subtracts it from
// the coast window's centre in int: a coordinate beyond half an int on
// either side is refused where the map is loaded, the rest is kept.
TEST_F(SeaAreaMapTest, BaseCellsBeyondHalfAnIntAreRefused) {
  // The limit is 2^30 cells each way, and both ends are allowed, as the first two cases show.
  constexpr int kMax = CSeaAreaMap::kMaxBaseCell;
  static_assert(kMax == 1 << 30);
  const struct {
    const char* what;
    int x, z;
    bool loads;
  } cases[] = {
      {"both at the top", kMax, kMax, true},
      {"both at the bottom", -kMax, -kMax, true},
      {"column one past the top", kMax + 1, 12, false},
      {"column one past the bottom", -kMax - 1, 12, false},
      {"row one past the top", 30, kMax + 1, false},
      {"row one past the bottom", 30, -kMax - 1, false},
      {"column at the top of int", INT32_MAX, 12, false},
      {"column one below it", INT32_MAX - 1, 12, false},
      {"column at the bottom of int", INT32_MIN, 0, false},
      {"column near the bottom of int", INT32_MIN + 30, 12, false},
      {"column far negative", -0x7FFFFFF0, 5, false},
      {"row at the top of int", 0, INT32_MAX, false},
      {"row at the bottom of int", 30, INT32_MIN, false},
      {"both near the top of int", 0x7FFFFFF0, 0x7FFFFFF0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    datagen::SeaArea area = Area(1, 2, 2);
    area.baseCellX = c.x;
    area.baseCellZ = c.z;
    CSeaAreaMap map;
    // Every case uses the same 2 by 2 area and changes only the base cell, so only the base-cell
    // check can refuse.
    EXPECT_EQ(map.LoadFromPath(Write(datagen::BuildSeaAreaFile({area})), 1), c.loads ? TRUE : FALSE);
    if (c.loads) {
      EXPECT_EQ(map.GetFault(), nullptr);
    } else {
      EXPECT_STREQ(map.GetFault(), kBaseCell);
    }
    // Starting from -1 shows that GetBaseCell writes zeros after a refused load rather than
    // leaving the variables as they were.
    int bx = -1, bz = -1;
    map.GetBaseCell(&bx, &bz);
    EXPECT_EQ(bx, c.loads ? c.x : 0);
    EXPECT_EQ(bz, c.loads ? c.z : 0);
  }
}

// Generates the whole demo data set into the temporary folder, then loads the voyage field from
// its 1000 subfolder.
TEST_F(SeaAreaMapTest, DemoDataSetHoldsTheVoyage) {
  std::string error;
  ASSERT_TRUE(datagen::WriteDataSet(dir_, error)) << error;
  CSeaAreaMap map;
  ASSERT_TRUE(map.LoadFromPath((dir_ / "1000" / "gb100000.bin").string(), datagen::kVoyageFieldId));
  int bx, bz;
  map.GetBaseCell(&bx, &bz);
  EXPECT_EQ(bx, datagen::kVoyageBaseCellX);
  EXPECT_EQ(bz, datagen::kVoyageBaseCellZ);
  // The voyage's start and its end lie in open water.
  EXPECT_TRUE(map.IsInside(D3DXVECTOR4(4289600.0f, 0, 4921900.0f, 1)));
  EXPECT_TRUE(map.IsInside(D3DXVECTOR4(4223300.0f, 0, 3938700.0f, 1)));
  EXPECT_TRUE(map.IsInside(D3DXVECTOR4(3895766.75f, 0, 4564252.0f, 1)));
}

}  // namespace
