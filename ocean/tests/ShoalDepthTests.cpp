/*
 * Checks the shoal geometry grid, the shoal depth map texture and the file reader beneath them,
 * using files built by the datagen writers and then damaged byte by byte. CShoalGrid keeps a three
 * by three window of cell models around a centre cell. Columns wrap and rows do not, only cells
 * entering the window load, and each loaded model is drawn. CShoalDepthMap packs a three by three
 * window of per-cell bitmaps into one power-of-two texture and repaints it only when the centre or
 * the colour changes. The last shoal test ties both to the generated demo coast.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "core/3DResource.h"
#include "ocean/ShoalDepth.h"
#include "ocean/tests/OceanDeviceSupport.h"
#include "platform/win32/tests/TempFolder.h"
#include "render/DXModelDataXVM2.h"
#include "render/DXTexture.h"
#include "tools/datagen/DemoCoast.h"
#include "tools/datagen/ShoalWriter.h"

namespace shoal_depth_tests {

namespace {

using datagen::Bytes;
using otest::OceanDevice;

// Turns a byte vector into a string for TempFolder::Write; built from the iterator range, the
// string keeps embedded zero bytes.
std::string Str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

void PutU32(Bytes& b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
}
// Reads a little-endian 32-bit value, the counterpart of PutU32, used to patch offsets relative to
// ones already in a file.
DWORD Le(const Bytes& b, size_t at) {
  return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// A cell model whose box names its cell: max x = 1 + index.
Bytes CellModel(int index) {
  // Every cell has the same shape; only the box's max x changes, so a loaded resource can be
  // traced back to its cell index.
  datagen::XvmdModel model = datagen::ShoalCellModel(3, {0.5f, 0.2f, 0.1f, 1.0f, 0.5f, 0.3f, 0.0f, 0.0f, 0.2f});
  model.boxMax[0] = float(1 + index);
  return datagen::BuildXvmd(model);
}

// Returns -1 for null or for a resource that is not an XVM2 model, so a missing cell never matches
// a real index.
int CellOf(C3DResource* resource) {
  auto* model = dynamic_cast<CDXModelDataXVM2*>(resource);
  if (model == nullptr) return -1;
  D3DXVECTOR4 lo, hi;
  model->GetBoundingBox(&lo, &hi);
  return int(hi.x) - 1;
}

// The extent is one cell, 2,560,000 scene units square; the grid origin sits 5000 below the map
// origin in y.
const D3DXVECTOR4 kExtent(2560000, 5000, 2560000, 1), kGridOrigin(0, -5000, 0, 1), kMapOrigin(0, 0, 0, 1);

// One stand-in device for the shoal tests that need one.
class ShoalTest : public testing::Test {
 protected:
  // One device serves the whole suite. It is made only when headless GL exists, and SetUp skips
  // before shared could be read as null.
  static void SetUpTestSuite() {
    if (d3d9::HeadlessGlAvailable()) shared = new OceanDevice();
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }
  void SetUp() override {
    OCEAN_NEEDS_GL();
    // A device that was made but never became ready fails each test rather than skipping it.
    ASSERT_TRUE(shared->Ready());
  }
  static OceanDevice* shared;
  // Each test gets a fresh temporary folder for the files it writes.
  win32test::TempFolder folder;
};
OceanDevice* ShoalTest::shared = nullptr;

// A 10 x 4 grid with a model in every cell.
Bytes TenByFourGrid() {
  std::vector<Bytes> cells;
  for (int i = 0; i < 40; ++i) cells.push_back(CellModel(i));
  // Cells are listed row by row, so the index is x + 10 * z, the number CellOf is compared against
  // below.
  return datagen::BuildShoalGrid(10, 4, cells);
}

TEST_F(ShoalTest, GridWindowWrapsInXShiftsAndReloads) {
  folder.Write("grid.bin", Str(TenByFourGrid()));
  CShoalGrid grid;
  // The last two arguments are the base cell; at zero, cell coordinates are used as they are.
  ASSERT_TRUE(grid.CreateFromPath(shared->device, (folder / "grid.bin").c_str(), kExtent, kGridOrigin, 0, 0));
  EXPECT_EQ(grid.GetWidth(), 10);
  // The first update loads all nine.
  grid.UpdateWindow(9, 1);
  EXPECT_EQ(grid.GetLoadCount(), 9);
  EXPECT_EQ(CellOf(grid.GetWindow(1, 0)), 8 + 10);
  EXPECT_EQ(CellOf(grid.GetWindow(1, 2)), 0 + 10);  // x wraps
  // 9 -> 0 shifts by one column: three loads, the rest moved.
  C3DResource* kept = grid.GetWindow(0, 2);
  grid.UpdateWindow(0, 1);
  // The new columns are 9, 0 and 1. Columns 9 and 0 were already held, so only column 1's three
  // cells load: 9 + 3 = 12.
  EXPECT_EQ(grid.GetLoadCount(), 12);
  EXPECT_EQ(grid.GetWindow(0, 1), kept);
  const int expected[3] = {9, 0, 1};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_EQ(CellOf(grid.GetWindow(r, c)), expected[c] + r * 10) << r << " " << c;
  // Same cell: nothing.
  grid.UpdateWindow(0, 1);
  EXPECT_EQ(grid.GetLoadCount(), 12);
  // z does not wrap: at z = 0 the first row is empty.
  grid.UpdateWindow(0, 0);
  EXPECT_EQ(grid.GetLoadCount(), 12);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(grid.GetWindow(0, c), nullptr);
  EXPECT_EQ(CellOf(grid.GetWindow(1, 1)), 0);
  // A jump of three reloads every place.
  grid.UpdateWindow(4, 1);
  EXPECT_EQ(grid.GetLoadCount(), 21);
  EXPECT_EQ(CellOf(grid.GetWindow(2, 2)), 5 + 20);

  // Drawing: one set of c4..c7 and one draw list per loaded model.
  shared->recorder->ClearCalls();
  grid.Draw(shared->device);
  // Nine loaded models give eighteen indexed draws, and nine vertex-constant calls start at
  // register 4, one for each model.
  EXPECT_EQ(shared->recorder->CallsOf("DrawIndexedPrimitive").size(), 9u * 2u);
  int matrices = 0;
  for (const std::string& call : shared->recorder->CallsOf("SetVertexShaderConstantF"))
    matrices += call.rfind("SetVertexShaderConstantF(4, ", 0) == 0;
  EXPECT_EQ(matrices, 9);
}

TEST_F(ShoalTest, GridFilesThatLieAreRefusedOrLeaveCellsEmpty) {
  // The grid header holds a tag at byte 0, the width at 8, the height at 12 and the cell table's
  // offset at 16. The table starts at byte 20 with one four-byte offset per cell.
  const Bytes good = TenByFourGrid();
  struct Case {
    const char* name;
    std::function<void(Bytes&)> edit;
  } refused[] = {
      {"wrong tag", [](Bytes& b) { b[0] = 'X'; }},
      {"negative width", [](Bytes& b) { PutU32(b, 8, 0xFFFFFFF6u); }},
      {"zero height", [](Bytes& b) { PutU32(b, 12, 0); }},
      {"huge sizes", [](Bytes& b) { PutU32(b, 8, 4096), PutU32(b, 12, 4096); }},
      {"table offset past the end", [](Bytes& b) { PutU32(b, 16, DWORD(b.size())); }},
      {"table offset that wraps", [](Bytes& b) { PutU32(b, 16, 0xFFFFFFF0u); }},
      {"truncated header", [](Bytes& b) { b.resize(12); }},
      {"truncated table", [](Bytes& b) { b.resize(20 + 4 * 20); }},
  };
  // The refused headers are a width of -10, 4096 squared cells, an offset equal to the file size,
  // one that would wrap when added, a header cut at 12 bytes, and a table cut to 20 of its 40
  // entries. Each must leave LoadCell answering null, even for cell (0, 0).
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.edit(bad);
    folder.Write("bad.bin", Str(bad));
    CShoalGrid grid;
    EXPECT_FALSE(grid.CreateFromPath(shared->device, (folder / "bad.bin").c_str(), kExtent, kGridOrigin, 0, 0));
    EXPECT_EQ(grid.LoadCell(0, 0), nullptr);
  }
  // Cells: an offset past the end, a next offset below this one, a model cut
  // short: each such cell is empty, the others load.
  Bytes cells = good;
  // Entry i sits at byte 20 + 4 * i, and a cell's bytes run from its own entry to the next one, as
  // the three edits below rely on.
  const size_t table = 20;
  // Cell 3 now points 100 bytes past the end of the file.
  PutU32(cells, table + 4 * 3, DWORD(cells.size() + 100));
  // Cell 6's start moves 8 bytes below cell 5's, so cell 5 would end before it begins.
  PutU32(cells, table + 4 * 6, Le(cells, table + 4 * 5) - 8);
  const DWORD start8 = Le(cells, table + 4 * 8);
  // Cell 9 now starts 40 bytes after cell 8, cutting cell 8's model to 40 bytes.
  PutU32(cells, table + 4 * 9, start8 + 40);
  folder.Write("cells.bin", Str(cells));
  CShoalGrid grid;
  ASSERT_TRUE(grid.CreateFromPath(shared->device, (folder / "cells.bin").c_str(), kExtent, kGridOrigin, 0, 0));
  for (int x : {3, 5, 8}) EXPECT_EQ(grid.LoadCell(x, 0), nullptr) << x;
  C3DResource* fine = grid.LoadCell(1, 0);
  EXPECT_EQ(CellOf(fine), 1);
  // The caller releases what LoadCell returns; cells 3, 5 and 8 stay empty while their neighbours
  // load.
  C3DResource::Release(fine);
  // Row 4 is one past the last of four rows and row -1 is before the first; rows do not wrap, so
  // both are empty.
  EXPECT_EQ(grid.LoadCell(0, 4), nullptr);
  EXPECT_EQ(grid.LoadCell(0, -1), nullptr);
  // Column -9 wraps to 1 in a width of 10, so row 1 gives cell 11.
  C3DResource* wrapped = grid.LoadCell(-9, 1);
  EXPECT_EQ(CellOf(wrapped), 11);
  C3DResource::Release(wrapped);
}

// A 4 x 3 map of 20 x 20 bitmaps; cell (1, 1) has a cross, (2, 1) a corner.
Bytes FourByThreeMap() {
  // Bitmaps are indexed x + 4 * z, so entry 5 is cell (1, 1) and entry 6 is cell (2, 1); the other
  // ten stay empty and count as having no bitmap.
  std::vector<Bytes> bitmaps(12);
  Bytes cross(400, 0);
  // Sets row 10 and column 10 of the 20 by 20 bitmap, 39 texels in all since both lines share (10,
  // 10).
  for (int i = 0; i < 20; ++i) cross[10 * 20 + i] = cross[i * 20 + 10] = 1;
  bitmaps[1 + 4] = cross;
  Bytes corner(400, 0);
  // Puts 7 in the last texel; any nonzero byte counts as shallow and is painted.
  corner[19 * 20 + 19] = 7;
  bitmaps[2 + 4] = corner;
  return datagen::BuildShoalMap(4, 3, 20, 20, bitmaps);
}

// Reads the whole texture back through level 0 of the first image's D3D texture. The bytes
// argument is the texel size, 4 for A8R8G8B8 and 2 for A4R4G4B4, and each row starts one pitch
// after the last.
std::vector<DWORD> Texels(CShoalDepthMap& map, int bytes) {
  std::vector<DWORD> out;
  const SImageEntry* image = map.GetTexture()->texture->GetImage(0);
  IDirect3DTexture9* t = image->textures[0];
  D3DLOCKED_RECT locked;
  // A failed lock returns an empty vector, which the size checks in the callers catch.
  if (FAILED(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return out;
  for (int y = 0; y < map.GetTextureHeight(); ++y)
    for (int x = 0; x < map.GetTextureWidth(); ++x) {
      DWORD v = 0;
      // Copies only the given number of bytes into a zeroed DWORD, so a 16-bit texel fills the low
      // half and compares equal to TexelValue's 16-bit result.
      std::memcpy(&v, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * bytes, size_t(bytes));
      out.push_back(v);
    }
  t->UnlockRect(0);
  return out;
}

TEST(ShoalDepthMapTest, TexelsPowerOfTwoSizeAndPacking) {
  OCEAN_NEEDS_GL();
  win32test::TempFolder folder;
  folder.Write("map.bin", Str(FourByThreeMap()));
  for (bool fourBit : {false, true}) {
    SCOPED_TRACE(fourBit ? "A4R4G4B4" : "A8R8G8B8");
    // The device allows only power-of-two textures, so the three 20-texel places (60 texels) round
    // up to 64. The four-bit pass removes A8R8G8B8 from both format lists, leaving A4R4G4B4.
    OceanDevice d([&](d3d9::AdapterProfile& p) {
      p.caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
      p.caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
      if (fourBit) {
        for (auto* list : {&p.textureFormats, &p.renderTargetFormats})
          list->erase(std::remove(list->begin(), list->end(), D3DFMT_A8R8G8B8), list->end());
      }
    });
    ASSERT_TRUE(d.Ready());
    CShoalDepthMap map;
    ASSERT_TRUE(map.CreateFromPath(d.device, (folder / "map.bin").c_str(), kExtent, kMapOrigin, 0, 0));
    EXPECT_EQ(map.GetFormat(), fourBit ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8);
    EXPECT_EQ(map.GetTextureWidth(), 64);
    EXPECT_EQ(map.GetTextureHeight(), 64);
    // The texture's world width counts all 64 texels at 20 per cell, 3.2 cells of the extent, so
    // the padding is included.
    EXPECT_FLOAT_EQ(map.GetTexture()->width, kExtent.x * 64 / 20);
    const float colour[4] = {0.2f, 0.6f, 1.0f, 0.5f};
    // Red 0.2 and green 0.6 pack as 0.2 * 255 = 0x33 and 0.6 * 255 = 0x99 in eight bits, and as
    // 0.2 * 15 = 3 and 0.6 * 15 = 9 in four.
    const DWORD texel = map.TexelValue(colour);
    EXPECT_EQ(texel, fourBit ? DWORD(0x7 << 12 | 0x3 << 8 | 0x9 << 4 | 0xF) : DWORD(0xFF3399FF));
    map.Update(1, 1, colour);
    EXPECT_EQ(map.GetPaintCount(), 1);
    // The corner is centre column 1, minus base 0, minus 1 for the window's left column, which is
    // 0 cells from the origin.
    EXPECT_FLOAT_EQ(map.GetTexture()->cornerX, 0.0f);  // (1 - 0 - 1) cells from the origin
    EXPECT_FLOAT_EQ(map.GetTexture()->cornerZ, 0.0f);
    const std::vector<DWORD> t = Texels(map, fourBit ? 2 : 4);
    ASSERT_EQ(t.size(), 64u * 64u);
    auto at = [&](int x, int y) { return t[size_t(y) * 64 + size_t(x)]; };
    // The cross of cell (1, 1) sits in the middle place, the corner of
    // (2, 1) at the right place's last texel; nothing beyond 60.
    EXPECT_EQ(at(20 + 10, 20 + 3), texel);
    EXPECT_EQ(at(20 + 4, 20 + 10), texel);
    EXPECT_EQ(at(20 + 4, 20 + 4), 0u);
    EXPECT_EQ(at(40 + 19, 20 + 19), texel);
    int set = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        if (at(x, y) != 0) ++set;
        if (x >= 60 || y >= 60) {
          EXPECT_EQ(at(x, y), 0u) << x << " " << y;
        }
      }
    // 39 cross texels plus the corner are set; the seven empty places and the padding from 60 to
    // 63 stay zero.
    EXPECT_EQ(set, 39 + 1);
    // The same cell and colour: nothing; a new colour repaints.
    map.Update(1, 1, colour);
    EXPECT_EQ(map.GetPaintCount(), 1);
    const float other[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    map.Update(1, 1, other);
    EXPECT_EQ(map.GetPaintCount(), 2);
    EXPECT_EQ(Texels(map, fourBit ? 2 : 4)[size_t(23) * 64 + 30], map.TexelValue(other));
    // Moving on: (2, 1) puts the cross in the left place.
    map.Update(2, 1, other);
    EXPECT_EQ(Texels(map, fourBit ? 2 : 4)[size_t(23) * 64 + 10], map.TexelValue(other));
  }
}

TEST(ShoalDepthMapTest, MapFilesThatLieAreRefusedOrLeaveCellsEmpty) {
  OCEAN_NEEDS_GL();
  win32test::TempFolder folder;
  // The 512 cap makes a window of three 200-texel bitmaps, 600 texels, too large, which one
  // refused case relies on.
  OceanDevice d([](d3d9::AdapterProfile& p) { p.caps.MaxTextureWidth = p.caps.MaxTextureHeight = 512; });
  ASSERT_TRUE(d.Ready());
  // The map header holds a tag at the start, cell columns at 8, rows at 12, bitmap width at 16,
  // bitmap height at 20 and the table offset at 24. The 12-entry bitmap table starts at byte 28.
  const Bytes good = FourByThreeMap();
  struct Case {
    const char* name;
    std::function<void(Bytes&)> edit;
  } refused[] = {
      {"wrong tag", [](Bytes& b) { b[1] = 'X'; }},
      {"negative cells", [](Bytes& b) { PutU32(b, 12, 0x80000000u); }},
      {"zero bitmap width", [](Bytes& b) { PutU32(b, 16, 0); }},
      {"huge bitmap", [](Bytes& b) { PutU32(b, 20, 100000); }},
      {"bitmap beyond the texture size", [](Bytes& b) { PutU32(b, 16, 200); }},
      {"table offset past the end", [](Bytes& b) { PutU32(b, 24, DWORD(b.size() - 8)); }},
      {"table offset that wraps", [](Bytes& b) { PutU32(b, 24, 0xFFFFFFFCu); }},
      {"truncated", [](Bytes& b) { b.resize(30); }},
      {"bitmaps larger than any the file holds", [](Bytes& b) { PutU32(b, 16, 100), PutU32(b, 20, 100); }},
      {"no cell with a bitmap", [](Bytes& b) { std::fill(b.begin() + 28, b.begin() + 28 + 4 * 12, 0); }},
      {"a 32-byte file of 100 x 100 bitmaps",
       [](Bytes& b) {
         // A 1 by 1 map claiming 100 by 100 bitmaps, whose one table entry points at byte 16, in a
         // file only 32 bytes long.
         b.resize(32);
         PutU32(b, 8, 1), PutU32(b, 12, 1), PutU32(b, 16, 100), PutU32(b, 20, 100), PutU32(b, 24, 28);
         PutU32(b, 28, 16);
       }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.edit(bad);
    folder.Write("bad.bin", Str(bad));
    CShoalDepthMap map;
    EXPECT_FALSE(map.CreateFromPath(d.device, (folder / "bad.bin").c_str(), kExtent, kMapOrigin, 0, 0));
    BYTE buffer[400];
    // After a refused create, no bitmap can be read either.
    EXPECT_FALSE(map.ReadCellBitmap(buffer, 1, 1));
  }
  // A bitmap that runs past the end stays empty; the others read.
  Bytes cut = good;
  // Cell (2, 1)'s entry now points 100 bytes before the end, too close for its 400-byte bitmap.
  PutU32(cut, 28 + 4 * 6, DWORD(cut.size() - 100));
  folder.Write("cut.bin", Str(cut));
  CShoalDepthMap map;
  ASSERT_TRUE(map.CreateFromPath(d.device, (folder / "cut.bin").c_str(), kExtent, kMapOrigin, 0, 0));
  BYTE buffer[400];
  EXPECT_FALSE(map.ReadCellBitmap(buffer, 2, 1));
  EXPECT_TRUE(map.ReadCellBitmap(buffer, 1, 1));
  // Column 5 wraps to 1 in a width of 4. Row 3 is past the last of three rows and does not wrap,
  // and a null buffer is refused.
  EXPECT_TRUE(map.ReadCellBitmap(buffer, 5, 1));   // wraps to (1, 1)
  EXPECT_FALSE(map.ReadCellBitmap(buffer, 0, 0));  // no bitmap
  EXPECT_FALSE(map.ReadCellBitmap(buffer, 1, 3));
  EXPECT_FALSE(map.ReadCellBitmap(nullptr, 1, 1));
}

// A closed file reads zero bytes and refuses seeks. A relative seek that would go before the start
// fails and keeps the position: from 5, the -2 that follows lands on '3'.
TEST(ShoalFileTest, SeekFailuresAnswerZero) {
  win32test::TempFolder folder;
  folder.Write("f.bin", "0123456789");
  CShoalFile file;
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(nullptr, 0), 0u);
  EXPECT_FALSE(file.Seek(2));
  EXPECT_FALSE(file.Open((folder / "missing.bin").c_str()));
  ASSERT_TRUE(file.Open((folder / "f.bin").c_str()));
  EXPECT_EQ(file.GetLength(), 10u);
  EXPECT_TRUE(file.Seek(4));
  char c = 0;
  EXPECT_EQ(file.Read(&c, 1), 1u);
  EXPECT_EQ(c, '4');
  EXPECT_FALSE(file.SeekRelative(-100));
  EXPECT_TRUE(file.SeekRelative(-2));
  EXPECT_EQ(file.Read(&c, 1), 1u);
  EXPECT_EQ(c, '3');
  EXPECT_TRUE(file.SeekToBegin());
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

// The coast's cell (31, 13) in the demo's cell numbering (voyage base 30,
// 12); its local corner is one cell from the voyage origin.
constexpr int kCoastX = 31, kCoastZ = 13;
// Equal to kExtent.x: one cell in scene units.
constexpr float kCellSize = 2560000.0f;

// The open water of the voyage's routes (local x0, x1, z0, z1).
constexpr float kOpenWater[4] = {3750000.0f, 4420000.0f, 3820000.0f, 5000000.0f};
// The bounds are inclusive on all four sides.
bool InOpenWater(float x, float z) {
  return x >= kOpenWater[0] && x <= kOpenWater[1] && z >= kOpenWater[2] && z <= kOpenWater[3];
}

// Model height (1 at the surface, 0 at the sea bed 3000 down) of a ground height.
float ExpectedModelY(float h) {
  // Ground at 0 or above gives 1, ground at -1500 gives 0.5, and ground at -3000 or deeper gives
  // 0.
  return 1.0f - std::clamp(-h / 3000.0f, 0.0f, 1.0f);
}

TEST_F(ShoalTest, TheDemoFilesFollowTheCoast) {
  folder.Write("grid.bin", Str(datagen::DemoShoalGrid()));
  folder.Write("map.bin", Str(datagen::DemoShoalMap()));
  CShoalGrid grid;
  // Base cell (30, 12) maps the demo's numbering onto file cells, so the coast at (31, 13) is file
  // cell (1, 1).
  ASSERT_TRUE(grid.CreateFromPath(shared->device, (folder / "grid.bin").c_str(), kExtent, kGridOrigin, 30, 12));
  EXPECT_EQ(grid.GetWidth(), 64);
  // Of the nine cells around the coast only the coast's own has a model.
  grid.UpdateWindow(kCoastX, kCoastZ);
  EXPECT_EQ(grid.GetLoadCount(), 1);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(grid.GetWindow(r, c) != nullptr, r == 1 && c == 1) << r << " " << c;

  // The model's floor follows the coast's ground: land and shallows near
  // the surface, the open water at the sea bed.
  auto* model = dynamic_cast<CDXModelDataXVM2*>(grid.GetWindow(1, 1));
  ASSERT_NE(model, nullptr);
  IDirect3DVertexBuffer9* vb = model->GetVertexBuffer(0);
  ASSERT_NE(vb, nullptr);
  void* data = nullptr;
  ASSERT_TRUE(SUCCEEDED(vb->Lock(0, 0, &data, D3DLOCK_READONLY)));
  const auto* v = static_cast<const float*>(data);
  // The model is a 33 by 33 lattice of x, y, z floats, with x and z running 0 to 1 across the cell
  // in steps of 1/32.
  const int n = 33;
  int open = 0, surface = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float* p = v + 3 * (j * n + i);
      // The cell starts one cell from the origin, so p = 0.5 maps to 1.5 * 2,560,000 = 3,840,000.
      const float x = kCellSize * (1.0f + p[0]), z = kCellSize * (1.0f + p[2]);
      EXPECT_FLOAT_EQ(p[0], float(i) / float(n - 1));
      EXPECT_FLOAT_EQ(p[2], float(j) / float(n - 1));
      // Heights must track the coast's ground within 1e-5, and every vertex inside the open-water
      // box must lie at 0.
      EXPECT_NEAR(p[1], ExpectedModelY(datagen::DemoCoastHeight(x, z)), 1e-5f) << x << ", " << z;
      if (InOpenWater(x, z)) {
        EXPECT_FLOAT_EQ(p[1], 0.0f) << x << ", " << z;
        ++open;
      }
      surface += p[1] == 1.0f;
    }
  // The headland (4.8M, 4.48M) and the beach behind the southern shore are
  // land.
  EXPECT_FLOAT_EQ(v[3 * (24 * n + 28) + 1], 1.0f);
  EXPECT_FLOAT_EQ(v[3 * (10 * n + 20) + 1], 1.0f);
  vb->Unlock();
  // Some vertices reach the surface and at least one does not, so the lattice is neither all land
  // nor all sea.
  EXPECT_GT(open, 100);
  EXPECT_GT(surface, 0);
  EXPECT_LT(surface, n * n);

  CShoalDepthMap map;
  ASSERT_TRUE(map.CreateFromPath(shared->device, (folder / "map.bin").c_str(), kExtent, kMapOrigin, 30, 12));
  BYTE bitmap[400];
  // The neighbours at column 30 and at row 14 have no bitmap.
  EXPECT_FALSE(map.ReadCellBitmap(bitmap, kCoastX - 1, kCoastZ));
  EXPECT_FALSE(map.ReadCellBitmap(bitmap, kCoastX, kCoastZ + 1));
  ASSERT_TRUE(map.ReadCellBitmap(bitmap, kCoastX, kCoastZ));
  // A texel is shallow where the ground at its centre lies above 2000
  // under the surface; none touching the open water is.
  const float texel = kCellSize / 20.0f;
  int shallow = 0;
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i) {
      const float x0 = kCellSize + texel * float(i), z0 = kCellSize + texel * float(j);
      const float h = datagen::DemoCoastHeight(x0 + texel / 2, z0 + texel / 2);
      const BYTE b = bitmap[j * 20 + i];
      // A texel is nonzero exactly where the ground at its centre is above -2000. Any texel whose
      // square touches the open-water box, edges included, must be zero.
      EXPECT_EQ(b != 0, h > -2000.0f) << i << " " << j << " height " << h;
      const bool touchesOpen =
          x0 + texel >= kOpenWater[0] && x0 <= kOpenWater[1] && z0 + texel >= kOpenWater[2] && z0 <= kOpenWater[3];
      if (touchesOpen) {
        EXPECT_EQ(b, 0) << i << " " << j;
      }
      shallow += b != 0;
    }
  // Some texels are shallow and some are not, so the bitmap is not uniform.
  EXPECT_GT(shallow, 0);
  EXPECT_LT(shallow, 400);
  // Painting the coast's window marks its shallows.
  const float colour[4] = {0.3f, 0.6f, 0.5f, 1.0f};
  // Painting centred on the coast puts its bitmap in the middle place, texels 20 to 39 on both
  // axes.
  map.Update(kCoastX, kCoastZ, colour);
  EXPECT_EQ(map.GetPaintCount(), 1);
  const std::vector<DWORD> t = Texels(map, map.GetFormat() == D3DFMT_A8R8G8B8 ? 4 : 2);
  ASSERT_EQ(t.size(), size_t(map.GetTextureWidth()) * size_t(map.GetTextureHeight()));
  // Rows advance by the full texture width, so bitmap texel (i, j) is read at (20 + i, 20 + j). A
  // nonzero byte becomes the painted colour, and a zero byte stays 0.
  const int w = map.GetTextureWidth();
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(t[size_t(20 + j) * size_t(w) + size_t(20 + i)], bitmap[j * 20 + i] ? map.TexelValue(colour) : 0u)
          << i << " " << j;
}

}  // namespace

}  // namespace shoal_depth_tests
