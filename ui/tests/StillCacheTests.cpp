// The still-image cache: index and pack reading, cells and sharing, the
// handles' references, failures that leave a cell empty, the cache table,
// and the still sprite's vertices and draw.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d9/tests/RequireGl.h"
#include "platform/win32/Win32.h"
#include "render/DrawPrimitiveLink.h"
#include "render/RenderDevice.h"
#include "tools/datagen/ContainerWriter.h"
#include "tools/datagen/StillImageWriter.h"
#include "ui/QSButtonBrush.h"
#include "ui/StillCache.h"
#include "ui/StillSprite.h"
#include "ui/tests/TextDeviceSupport.h"

namespace {

using datagen::StillFamily;
using datagen::StillFixItem;
using datagen::StillImageRecord;
using datagen::StillPicture;

// Tests for the still-image cache and its users: the cache's grid, loading, sharing and fallbacks;
// the cache table; sprites; and button brushes. Each test writes a still family into its own
// temporary folder through the datagen builders. File 0 is the index, and the other files hold
// picture bytes. The fixture points a CStillCache at that folder, and each test then calls Create
// before Acquire, GetDrawInfo or any drawing. Pack reads, reference counts, texels and recorded
// device calls show how pictures land in cells. TearDown undoes every Create the test left open.
// kFamily is the family number used for all of these files.
constexpr DataFileId kFamily = 11;

// A family folder of its own under the temporary folder.
class FamilyFolder {
 public:
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, null-terminated copy of
  // the pattern. On failure path stays empty, which SetUp rejects; otherwise the trailing slash
  // lets file entries be appended directly.
  FamilyFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qsb-ui-stills-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    path = made != nullptr ? std::string(made) + "/" : std::string();
  }
  ~FamilyFolder() {
    // An empty path means no folder was made, so there is nothing to remove.
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  // Writes file number `number` of the family.
  void WriteFile(int number, const datagen::Bytes& bytes) const {
    std::string entry;
    FormatDataFileEntry(kFamily, number, entry);
    // Any backslash separators in the entry are turned into slashes so the path works with the
    // filesystem calls below.
    for (char& c : entry)
      if (c == '\\') c = '/';
    // The entry may name a subfolder, which must exist before the file is written.
    std::filesystem::create_directories(std::filesystem::path(path + entry).parent_path());
    std::string error;
    // An ASSERT inside a void helper ends only this helper; the calling test goes on after the
    // failure is recorded.
    ASSERT_TRUE(datagen::WriteBytesToFile(path + entry, bytes, error)) << error;
  }
  void Write(const StillFamily& family) const {
    std::vector<datagen::Bytes> files = datagen::BuildStillFamily(family);
    // Each built byte vector becomes the family file with the same number, so vector 0 is written
    // as file 0.
    for (size_t n = 0; n < files.size(); ++n) WriteFile(int(n), files[n]);
  }
  std::string path;
};

// Four 32 x 32 cells on a 64 x 64 atlas; stills of 8 x 4 pixels with ids
// 10 + k for names (0, k), k = 1..6, each of its own colour.
StillFamily SmallFamily() {
  StillFamily family;
  family.cellWidth = 32;
  family.cellHeight = 32;
  for (DWORD k = 1; k <= 6; ++k) {
    family.fixItems.push_back(StillFixItem{0, k, 10 + k, 8, 4});
    // The colours k * 0x102030 reach at most 6 * 0x102030 = 0x60C120, which stays within 24 bits,
    // so OR-ing in 0xFF000000 keeps each colour opaque and distinct.
    family.pictures.push_back(datagen::SolidStill(10 + k, 8, 4, 0xFF000000u | (k * 0x102030u)));
  }
  return family;
}

class StillCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    shared = uitest::GetSharedDevice(why);
    // Without a device the test cannot go on; SetUp stops here and TearDown sees the null pointer.
    if (shared == nullptr) QSB_MISSING(why);
    SetRenderDevice(shared->device);
    // The cache reads every family file from this folder, so a failed mkdtemp must stop the test
    // before any Create.
    ASSERT_FALSE(folder.path.empty());
    cache.SetFolder(folder.path);
  }
  void TearDown() override {
    if (shared == nullptr) return;
    while (cache.GetOpenCount() > 0) cache.Release();
    SetRenderDevice(nullptr);
  }
  // A single 64 x 64 stage with the family's 32 x 32 cells gives 2 x 2 = 4 cells, serials 0 to 3.
  BOOL CreateSmall() { return cache.Create(kFamily, 1, 64, 64, 0); }

  // The A8R8G8B8 texel of the first stage at (x, y).
  DWORD Texel(int x, int y) {
    IDirect3DTexture9* texture = cache.GetStageTexture(0);
    D3DLOCKED_RECT locked;
    // 0xDEADBEEF comes back when there is no texture or the lock fails, so a colour check fails
    // instead of reading through a bad pointer.
    if (texture == nullptr || FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
    DWORD value = 0;
    // Rows are Pitch bytes apart, and Pitch may be more than width * 4, so the texel's offset is y
    // * Pitch + x * 4.
    std::memcpy(&value, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    texture->UnlockRect(0);
    return value;
  }

  uitest::SharedDevice* shared = nullptr;
  FamilyFolder folder;
  CStillCache cache;
};

TEST_F(StillCacheTest, CreateMakesTheCellsOfEveryStage) {
  folder.Write(SmallFamily());
  // Two stages with a requested width of 50: the cells are 32 wide, and the width becomes 64.
  ASSERT_TRUE(cache.Create(kFamily, 2, 50, 64, 0));
  // 50 is raised to 64: two columns and two rows per stage.
  EXPECT_EQ(cache.GetAtlasWidth(), 64);
  EXPECT_EQ(cache.GetColumns(), 2);
  EXPECT_EQ(cache.GetRows(), 2);
  // 2 stages x 2 columns x 2 rows = 8 cells.
  ASSERT_EQ(cache.GetCells().size(), 8u);
  const CCacheReadImage& last = cache.GetCells()[7];
  // Serials run through stage 0 first, so serial 7 is the last cell of stage 1: column 1, row 1,
  // covering 32..64 on both axes.
  EXPECT_EQ(last.serial, 7);
  EXPECT_EQ(last.stage, 1);
  EXPECT_EQ(last.rect.left, 32);
  EXPECT_EQ(last.rect.top, 32);
  EXPECT_EQ(last.rect.right, 64);
  EXPECT_EQ(last.rect.bottom, 64);
  EXPECT_EQ(cache.GetFormat(), D3DFMT_A8R8G8B8);
}

TEST_F(StillCacheTest, TwoNamesOfOneImageShareOneCellAndOneLoad) {
  StillFamily family = SmallFamily();
  family.fixItems.push_back(StillFixItem{3, 9, 12, 8, 4});  // another name of image 12 (name (0, 2))
  folder.Write(family);
  ASSERT_TRUE(CreateSmall());
  CCacheItem* a = cache.Acquire(0, 2);
  CCacheItem* b = cache.Acquire(3, 9);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Each name gets its own handle, but both handles point at the one cell holding image 12.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->serial, b->serial);
  // One pack read shows that the second name found image 12 already loaded.
  EXPECT_EQ(cache.GetPackReads(), 1);
  EXPECT_EQ(cache.GetCell(a->serial)->refCount, 2);
  // Image 12 is k = 2, so the texel is 0xFF000000 | 0x204060; it sits at (0, 0) because the first
  // Acquire filled cell 0.
  EXPECT_EQ(Texel(0, 0), 0xFF000000u | (2 * 0x102030u));
}

TEST_F(StillCacheTest, ReleasedStillStaysLoadedAndIsFoundAgainWithoutARead) {
  folder.Write(SmallFamily());
  ASSERT_TRUE(CreateSmall());
  ASSERT_NE(cache.Acquire(0, 1), nullptr);
  // Releasing drops the name's handle and the cell's reference, but the cell keeps its picture.
  cache.ReleaseImage(0, 1);
  SStillDrawInfo info;
  EXPECT_FALSE(cache.GetDrawInfo(0, 1, &info));  // the handle is gone
  EXPECT_EQ(cache.GetCells()[0].imageId, 11u);   // the picture is not
  CCacheItem* again = cache.Acquire(0, 1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->serial, 0);
  // Still one read: the second Acquire found image 11 in cell 0 by its id.
  EXPECT_EQ(cache.GetPackReads(), 1);
  EXPECT_TRUE(cache.GetDrawInfo(0, 1, &info));
  // References never go below 0.
  cache.ReleaseImage(0, 1);
  cache.ReleaseImage(0, 1);
  EXPECT_EQ(cache.GetCells()[0].refCount, 0);
}

TEST_F(StillCacheTest, WithEveryCellReferencedANewStillSharesTheFirstCellUnloaded) {
  folder.Write(SmallFamily());
  ASSERT_TRUE(CreateSmall());
  // Names (0, 1) to (0, 4) fill the four cells in order, each with a reference held.
  for (DWORD k = 1; k <= 4; ++k) ASSERT_EQ(cache.Acquire(0, k)->serial, int(k - 1));
  CCacheItem* fifth = cache.Acquire(0, 5);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(fifth->serial, 0);
  // No fifth read: image 15 was never loaded, and its handle points at cell 0, which still shows
  // image 11.
  EXPECT_EQ(cache.GetPackReads(), 4);
  SStillDrawInfo first, shared5;
  ASSERT_TRUE(cache.GetDrawInfo(0, 1, &first));
  ASSERT_TRUE(cache.GetDrawInfo(0, 5, &shared5));
  // The shared handle draws cell 0's texture coordinates, that is, image 11's picture.
  EXPECT_EQ(std::memcmp(first.uv, shared5.uv, sizeof first.uv), 0);
  // Once a cell is free again, a new still takes it.
  cache.ReleaseImage(0, 3);
  // Cell 2 lost its only reference, so image 16 is loaded there instead of being pointed at cell
  // 0.
  EXPECT_EQ(cache.Acquire(0, 6)->serial, 2);
}

TEST_F(StillCacheTest, TextureCoordinatesAddHalfATexel) {
  StillFamily family = SmallFamily();
  // Image 50 is 20 x 10 under name (1, 0), smaller than the 32 x 32 cell.
  family.fixItems.push_back(StillFixItem{1, 0, 50, 20, 10});
  family.pictures.push_back(datagen::SolidStill(50, 20, 10, 0xFF112233));
  folder.Write(family);
  ASSERT_TRUE(CreateSmall());
  // Taking cell 0 first sends the next still to cell 1, whose left edge is at x = 32.
  cache.Acquire(0, 1);  // cell 0
  CCacheItem* item = cache.Acquire(1, 0);
  ASSERT_EQ(item->serial, 1);
  SStillDrawInfo info;
  ASSERT_TRUE(cache.GetDrawInfo(1, 0, &info));
  EXPECT_EQ(info.width, 20);
  EXPECT_EQ(info.height, 10);
  // Each edge gets half a texel: left (32 + 0.5) / 64, top (0 + 0.5) / 64, right (32 + 20 + 0.5) /
  // 64, bottom (10 + 0.5) / 64.
  EXPECT_FLOAT_EQ(info.uv[0], 32.5f / 64);
  EXPECT_FLOAT_EQ(info.uv[1], 0.5f / 64);
  EXPECT_FLOAT_EQ(info.uv[2], 52.5f / 64);
  EXPECT_FLOAT_EQ(info.uv[3], 10.5f / 64);
  EXPECT_EQ(info.texture, cache.GetStageTexture(0));
  // (51, 9) is the picture's last column and row inside cell 1, so the whole 20 x 10 block was
  // copied.
  EXPECT_EQ(Texel(32 + 19, 9), 0xFF112233u);
  EXPECT_EQ(cache.GetSize(1, 0).cx, 20);
  EXPECT_EQ(cache.GetHeight(1, 0), 10);
  // GetWidth of a name with no entry in the index gives 0.
  EXPECT_EQ(cache.GetWidth(1, 7), 0);
}

TEST_F(StillCacheTest, CompressedStillsAreDecoded) {
  StillFamily family = SmallFamily();
  // Image 11 is stored compressed in another pack; the cache must decode it before upload.
  family.pictures[0].compressed = true;
  family.pictures[0].pack = 2;
  folder.Write(family);
  ASSERT_TRUE(CreateSmall());
  ASSERT_NE(cache.Acquire(0, 1), nullptr);
  SStillDrawInfo info;
  EXPECT_TRUE(cache.GetDrawInfo(0, 1, &info));
  // (7, 3) is the last texel of the 8 x 4 picture, so a wrong size or a short decode would show
  // here.
  EXPECT_EQ(Texel(7, 3), 0xFF000000u | 0x102030u);
}

TEST_F(StillCacheTest, AStillWithoutARecordIsATransparentCell) {
  StillFamily family = SmallFamily();
  // Name (0, 7) points at image 99, which has no picture record in the family.
  family.fixItems.push_back(StillFixItem{0, 7, 99, 8, 4});  // no record for image 99
  folder.Write(family);
  ASSERT_TRUE(CreateSmall());
  cache.Acquire(0, 1);
  cache.ReleaseImage(0, 1);  // cell 0 holds image 11 without users
  // The unused cell 0 is reused for the recordless still.
  ASSERT_EQ(cache.Acquire(0, 7)->serial, 0);
  SStillDrawInfo info;
  ASSERT_TRUE(cache.GetDrawInfo(0, 7, &info));
  // The draw size is the whole 32 x 32 cell rather than the index's 8 x 4.
  EXPECT_EQ(info.width, 32);
  EXPECT_EQ(info.height, 32);
  // Both corners are 0, so image 11's pixels were cleared to transparent black across the cell.
  EXPECT_EQ(Texel(0, 0), 0u);
  EXPECT_EQ(Texel(31, 31), 0u);
}

TEST_F(StillCacheTest, AFailedLoadLeavesTheCellEmptyAndNothingIsDrawn) {
  StillFamily family = SmallFamily();
  folder.Write(family);
  // Image 12's record points at bytes that are not a container.
  std::vector<StillImageRecord> records = datagen::StillFamilyRecords(family);
  // Image 12's record is marked compressed while its bytes are raw, so decoding it fails.
  records[1].compressed = 1;
  // Only file 0, the index, is rewritten; the pack files from Write stay in place.
  folder.WriteFile(0, datagen::BuildStillIndex(DWORD(family.fixItems.size()), 1, 32, 32, DWORD(records.size()), 1,
                                               family.fixItems, records));
  ASSERT_TRUE(CreateSmall());
  cache.Acquire(0, 1);
  cache.ReleaseImage(0, 1);  // cell 0 holds image 11 without users
  CCacheItem* broken = cache.Acquire(0, 2);
  ASSERT_NE(broken, nullptr);
  // The failing load still took cell 0, the only cell loaded without users.
  EXPECT_EQ(broken->serial, 0);
  SStillDrawInfo info;
  // Not image 11's picture: nothing.
  EXPECT_FALSE(cache.GetDrawInfo(0, 2, &info));
  // After the failure the cell holds no image, so image 11 can no longer be found there.
  EXPECT_EQ(cache.GetCells()[0].imageId, CStillCache::kNoImage);
  // Image 11 is read again into a free cell.
  const int reads = cache.GetPackReads();
  CCacheItem* first = cache.Acquire(0, 1);
  // Cell 0 is still referenced by the broken handle, so image 11 goes into cell 1 and costs one
  // more read.
  EXPECT_EQ(first->serial, 1);
  EXPECT_EQ(cache.GetPackReads(), reads + 1);
}

TEST_F(StillCacheTest, AnUnknownNameShowsTheFirstStillOfTheIndex) {
  StillFamily family = SmallFamily();
  family.fixItems.push_back(StillFixItem{5, 0, 16, 8, 4});
  folder.Write(family);
  ASSERT_TRUE(CreateSmall());
  // A group missing from the index gives no handle at all.
  EXPECT_EQ(cache.Acquire(9, 1), nullptr);  // group 9 is not in the index
  // A missing key in a group that exists falls back to a handle rather than to null.
  CCacheItem* unknown = cache.Acquire(5, 42);
  ASSERT_NE(unknown, nullptr);
  // Lowest group 0, lowest image key 1: image 11.
  EXPECT_EQ(cache.GetCell(unknown->serial)->imageId, 11u);
}

TEST_F(StillCacheTest, CreatingTwiceAndReleasingOnceKeepsTheCache) {
  folder.Write(SmallFamily());
  ASSERT_TRUE(CreateSmall());
  ASSERT_TRUE(CreateSmall());
  EXPECT_EQ(cache.GetOpenCount(), 2);
  // The first Release only lowers the count from 2 to 1, so it returns false and the cache stays
  // usable.
  EXPECT_FALSE(cache.Release());
  EXPECT_NE(cache.Acquire(0, 1), nullptr);
  // Only the Release that closes the last open returns true; it empties the cells, and later
  // Acquires fail.
  EXPECT_TRUE(cache.Release());
  EXPECT_EQ(cache.Acquire(0, 1), nullptr);
  EXPECT_TRUE(cache.GetCells().empty());
  // With nothing open, another Release returns false.
  EXPECT_FALSE(cache.Release());
}

TEST_F(StillCacheTest, ACellLargerThanTheAtlasFailsTheCreate) {
  StillFamily family = SmallFamily();
  // A 65-pixel cell cannot fit the 64-pixel atlas even once.
  family.cellWidth = 65;
  folder.Write(family);
  EXPECT_FALSE(CreateSmall());
  // The failed Create leaves the open count at zero, so there is no Release to balance.
  EXPECT_EQ(cache.GetOpenCount(), 0);
  EXPECT_EQ(cache.Acquire(0, 1), nullptr);
}

TEST_F(StillCacheTest, MalformedIndexesFailTheCreate) {
  StillFamily family = SmallFamily();
  std::vector<StillImageRecord> records = datagen::StillFamilyRecords(family);
  // n and m are both 6 here: one entry and one record for each still of SmallFamily.
  const DWORD n = DWORD(family.fixItems.size()), m = DWORD(records.size());
  struct Case {
    const char* name;
    datagen::Bytes index;
  };
  // The arguments follow BuildStillIndex's header order; the good index uses 1 for both values
  // called v1 and v2.
  auto index = [&](DWORD fixCount, DWORD v1, int cw, int ch, DWORD imageCount, DWORD v2) {
    return datagen::BuildStillIndex(fixCount, v1, cw, ch, imageCount, v2, family.fixItems, records);
  };
  // The first name's still at a size the windows would add to their
  // positions past int; the other names' stills fit their cells.
  auto oversized = [&](DWORD width, DWORD height) {
    std::vector<StillFixItem> items = family.fixItems;
    items[0].width = width;
    items[0].height = height;
    return datagen::BuildStillIndex(n, 1, 32, 32, m, 1, items, records);
  };
  // 20 bytes is cut inside the header, and cutTables is one byte short of the full tables.
  datagen::Bytes truncated = index(n, 1, 32, 32, m, 1);
  truncated.resize(20);
  datagen::Bytes cutTables = index(n, 1, 32, 32, m, 1);
  cutTables.resize(cutTables.size() - 1);
  const Case cases[] = {
      {"empty", {}},
      {"truncated header", truncated},
      {"cut image table", cutTables},
      {"cell width 0", index(n, 1, 0, 32, m, 1)},
      {"negative cell height", index(n, 1, 32, -4, m, 1)},
      {"first value 0", index(n, 0, 32, 32, m, 1)},
      {"second value 0", index(n, 1, 32, 32, m, 0)},
      {"huge fix count", index(0xFFFFFFFF, 1, 32, 32, m, 1)},
      {"fix count that overflows x 6 / 5", index(0x40000000, 1, 32, 32, m, 1)},
      {"huge image count", index(n, 1, 32, 32, 0x7FFFFFFF, 1)},
      {"a header without stills, 1-pixel cells", index(0, 1, 1, 1, 0, 1)},
      {"1-pixel cells no still fits", index(n, 1, 1, 1, m, 1)},
      {"cells narrower than every still", index(n, 1, 7, 32, m, 1)},
      {"a still wider than 2^24", oversized(0x7FFFFFFF, 4)},
      {"a still taller than 2^24", oversized(8, (1u << 24) + 1)},
      {"a still height below -2^24", oversized(8, 0x80000000)},
  };
  // Each case replaces the index, writes a 16-byte zeroed file 1, and must leave the cache closed
  // with no handle obtainable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.WriteFile(0, c.index);
    folder.WriteFile(1, datagen::Bytes(16, 0));
    EXPECT_FALSE(CreateSmall());
    EXPECT_EQ(cache.GetOpenCount(), 0);
    EXPECT_EQ(cache.Acquire(0, 1), nullptr);
  }
  // Sizes up to 2^24 either way are kept as the index gives them.
  for (const DWORD side : {DWORD{1} << 24, DWORD(-(1 << 24))}) {
    SCOPED_TRACE(testing::Message() << "still side " << int(side));
    folder.WriteFile(0, oversized(side, side));
    folder.WriteFile(1, datagen::Bytes(16, 0));
    ASSERT_TRUE(CreateSmall());
    EXPECT_EQ(cache.GetWidth(0, 1), int(side));
    EXPECT_EQ(cache.GetSize(0, 1).cy, LONG(side));
    // Each passing case is closed again so the next Create starts from an open count of zero.
    cache.Release();
  }
  // A good index without pack 0's file.
  std::filesystem::remove_all(folder.path + "1000");
  folder.WriteFile(0, index(n, 1, 32, 32, m, 1));
  // The index alone is not enough: Create fails while a file the index needs is absent.
  EXPECT_FALSE(CreateSmall());
}

// Stills as small as their cells: the grid of the scene cache's twelve
// 256 x 256 stages would have hundreds of thousands of cells for an index of
// a few bytes. The cache makes no more cells than its allowance or its names
// could fill, keeps them in grid order, and every name still gets a cell of
// its own.
TEST_F(StillCacheTest, TinyCellsOfAFewStillsMakeNoMoreCellsThanTheIndexCanFill) {
  struct Case {
    const char* name;
    int cellWidth, cellHeight;
    DWORD stills;
  };
  // The third case has more names than kCellAllowance, so the cell count has to go past the
  // allowance to give every name a cell.
  const Case cases[] = {
      {"one 1 x 1 still in 1 x 1 cells", 1, 1, 1},
      {"three 2 x 1 stills in 2 x 1 cells", 2, 1, 3},
      {"more names than the allowance in 1 x 1 cells", 1, 1, DWORD(CStillCache::kCellAllowance) + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StillFamily family;
    family.cellWidth = c.cellWidth;
    family.cellHeight = c.cellHeight;
    for (DWORD k = 0; k < c.stills; ++k) {
      family.fixItems.push_back(StillFixItem{0, k, 1 + k, DWORD(c.cellWidth), DWORD(c.cellHeight)});
      family.pictures.push_back(datagen::SolidStill(1 + k, DWORD(c.cellWidth), DWORD(c.cellHeight), 0xFF000000u | k));
    }
    folder.Write(family);
    ASSERT_TRUE(cache.Create(kFamily, 12, 256, 256, 0));
    // For 1 x 1 cells the full grid would be 12 * 256 * 256 = 786432 cells.
    const size_t grid = 12u * size_t(256 / c.cellWidth) * size_t(256 / c.cellHeight);
    const size_t cells = cache.GetCells().size();
    EXPECT_LT(cells, grid);
    EXPECT_LE(cells, std::max<size_t>(CStillCache::kCellAllowance, c.stills));
    // Fewer cells than names would make names share cells, which the loop below rules out.
    ASSERT_GE(cells, size_t(c.stills));
    // The cells are the first of the grid, in list order.
    const CCacheReadImage& last = cache.GetCells().back();
    const int columns = cache.GetColumns();
    EXPECT_EQ(last.serial, int(cells - 1));
    EXPECT_EQ(last.stage, 0);
    // Serial s sits at column s % columns and row s / columns; with 3 cells and 128 columns of
    // 2-pixel cells, the last starts at x = 4, y = 0.
    EXPECT_EQ(last.rect.left, LONG(int(cells - 1) % columns * c.cellWidth));
    EXPECT_EQ(last.rect.top, LONG(int(cells - 1) / columns * c.cellHeight));
    // Stages without cells are not made.
    EXPECT_NE(cache.GetStageTexture(0), nullptr);
    // All the cells fit stage 0, so stage 1 has no texture.
    EXPECT_EQ(cache.GetStageTexture(1), nullptr);
    // Every still loads into a cell of its own.
    const int reads = cache.GetPackReads();
    for (DWORD k = 0; k < c.stills; ++k) {
      CCacheItem* item = cache.Acquire(0, k);
      ASSERT_NE(item, nullptr);
      // Every still lands in the cell whose serial equals its key, in list order.
      ASSERT_EQ(item->serial, int(k));
      SStillDrawInfo info;
      ASSERT_TRUE(cache.GetDrawInfo(0, k, &info));
    }
    // One read per still: no name was pointed at another's cell.
    EXPECT_EQ(cache.GetPackReads() - reads, int(c.stills));
    EXPECT_TRUE(cache.Release());
  }
}

TEST_F(StillCacheTest, RecordsThatDoNotFitTheirCellOrTheirBytesLoadNothing) {
  StillFamily family = SmallFamily();
  folder.Write(family);
  const std::vector<StillImageRecord> good = datagen::StillFamilyRecords(family);
  struct Case {
    const char* name;
    // The captureless lambdas in the table convert to this plain function pointer.
    void (*mutate)(StillImageRecord&);
  };
  const Case cases[] = {
      {"wider than the cell", [](StillImageRecord& r) { r.width = 33; }},
      {"taller than the cell", [](StillImageRecord& r) { r.height = 40; }},
      {"height 0", [](StillImageRecord& r) { r.height = 0; }},
      {"fewer bytes than the picture", [](StillImageRecord& r) { r.size = r.width * r.height * 4 - 4; }},
      {"past the pack's end", [](StillImageRecord& r) { r.offset = 0xFFFFFF00u; }},
      {"size past the pack's end", [](StillImageRecord& r) { r.size = 0x7FFFFFFFu; }},
      {"missing pack", [](StillImageRecord& r) { r.pack = 7; }},
      {"pack number without a file number", [](StillImageRecord& r) { r.pack = 0xFFFFFFFFu; }},
      {"pack number past the int range", [](StillImageRecord& r) { r.pack = 0x7FFFFFFFu; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StillImageRecord> records = good;
    // Only record 0, image 11 under name (0, 1), is damaged; the other records stay as built.
    c.mutate(records[0]);
    folder.WriteFile(0, datagen::BuildStillIndex(DWORD(family.fixItems.size()), 1, 32, 32, DWORD(records.size()), 1,
                                                 family.fixItems, records));
    // Create still succeeds: the bad record only matters when its picture is loaded.
    ASSERT_TRUE(CreateSmall());
    ASSERT_NE(cache.Acquire(0, 1), nullptr);
    SStillDrawInfo info;
    // The name gets a handle, but with no picture loaded there is nothing to draw.
    EXPECT_FALSE(cache.GetDrawInfo(0, 1, &info));
    // The other stills still load.
    ASSERT_NE(cache.Acquire(0, 2), nullptr);
    EXPECT_TRUE(cache.GetDrawInfo(0, 2, &info));
    // True, since this loop's Create was the only open, which lets the next case start clean.
    EXPECT_TRUE(cache.Release());
  }
}

TEST_F(StillCacheTest, SixteenBitFormatsPackTheChannels) {
  folder.Write(SmallFamily());
  // The texture setting is set before Create, which then takes 1 as its format argument and picks
  // a 16-bit format.
  cache.SetTextureSetting(2);
  ASSERT_TRUE(cache.Create(kFamily, 1, 64, 64, 1));
  ASSERT_EQ(cache.GetFormat(), D3DFMT_A4R4G4B4);
  cache.Acquire(0, 1);  // 0xFF102030
  IDirect3DTexture9* texture = cache.GetStageTexture(0);
  D3DLOCKED_RECT locked;
  ASSERT_TRUE(SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)));
  WORD texel = 0;
  std::memcpy(&texel, locked.pBits, 2);
  texture->UnlockRect(0);
  // 0xFF102030 keeps the top nibble of each channel: A F, R 1, G 2, B 3, giving 0xF123.
  EXPECT_EQ(texel, 0xF123);
}

TEST_F(StillCacheTest, TheTableCreatesAndDestroysTheSceneCacheByCount) {
  StillFamily scene = SmallFamily();
  std::vector<datagen::Bytes> files = datagen::BuildStillFamily(scene);
  for (size_t n = 0; n < files.size(); ++n) {
    std::string entry;
    // The scene cache reads family 10, so the files are written under that number rather than
    // kFamily.
    FormatDataFileEntry(10, int(n), entry);
    for (char& c : entry)
      if (c == '\\') c = '/';
    std::filesystem::create_directories(std::filesystem::path(folder.path + entry).parent_path());
    std::string error;
    ASSERT_TRUE(datagen::WriteBytesToFile(folder.path + entry, files[n], error));
  }
  SetStillCacheFolder(folder.path);
  // Without UI families slots 0 and 1 fail and are dropped at exit.
  InitStillCaches();
  ASSERT_TRUE(InitSceneCache());
  // The second call adds a user to the scene cache already made instead of making another.
  ASSERT_TRUE(InitSceneCache());
  ASSERT_NE(GetStillCache(2), nullptr);
  EXPECT_EQ(GetStillCache(2)->GetCells().size(), 12u * 64u);  // 256 x 256 atlases of 32 x 32 cells
  // The first destroy only lowers the count from two, so slot 2 keeps its cache.
  DestroySceneCache();
  EXPECT_NE(GetStillCache(2), nullptr);
  DestroySceneCache();
  // The second destroy matches the last init and empties slot 2.
  EXPECT_EQ(GetStillCache(2), nullptr);
  EXPECT_EQ(GetStillCache(3), nullptr);
  DestroyStillCaches();
  // DestroyStillCaches leaves every slot of the table empty.
  for (int slot = 0; slot < kStillCacheCount; ++slot) EXPECT_EQ(GetStillCaches()[slot], nullptr);
  // The folder is reset so later tests do not find this temporary folder.
  SetStillCacheFolder("");
}

// The still sprite on the same cache.
TEST_F(StillCacheTest, StillSpriteTakesItsSizeAndCoordinatesFromTheCache) {
  folder.Write(SmallFamily());
  ASSERT_TRUE(CreateSmall());
  CDrawPrimitiveLink link(4);
  link.SetRect(RECT{10, 20, 74, 84});
  auto* sprite = new CStillSprite;
  // AddRef before Insert; the link's RemoveAll(1) later releases the sprites.
  sprite->AddRef();
  link.Insert(sprite, 0);
  // Name (0, 1) placed at (2, 3) with its 8 x 4 size gives a rect ending at x = 10 and y = 7.
  sprite->SetImage(&cache, 0, 1, 2, 3, 0xFF808080);
  EXPECT_EQ(sprite->GetRect().right, 10);
  EXPECT_EQ(sprite->GetRect().bottom, 7);
  // SetImage acquires the still, putting image 11 in cell 0 with one reference.
  EXPECT_EQ(cache.GetCells()[0].refCount, 1);
  sprite->BuildVertices(0);
  // Drawn at its own size, the sprite is not scaled.
  EXPECT_FALSE(sprite->TestFlags(DPF_SCALED));
  ASSERT_TRUE(sprite->GetBuffer().IsCreated());
  EXPECT_EQ(sprite->GetBuffer().capacity, 224u);

  // Stretched into a rectangle it is scaled.
  auto* stretched = new CStillSprite;
  stretched->AddRef();
  link.Insert(stretched, 1);
  // The 8 x 4 image 12 stretched to 32 x 16 marks the sprite as scaled; it loads into cell 1.
  stretched->SetImageRect(&cache, 0, 2, RECT{0, 0, 32, 16}, 0xFFFFFFFF);
  stretched->BuildVertices(0);
  EXPECT_TRUE(stretched->TestFlags(DPF_SCALED));

  shared->recorder->ClearCalls();
  link.Draw(shared->device);
  EXPECT_TRUE(sprite->TestFlags(DPF_DRAWN));
  EXPECT_TRUE(stretched->TestFlags(DPF_DRAWN));
  // One DrawPrimitive for each sprite.
  EXPECT_EQ(shared->recorder->CallsOf("DrawPrimitive").size(), 2u);

  // Released by the link, the sprites give their stills back.
  link.RemoveAll(1);
  EXPECT_EQ(cache.GetCells()[0].refCount, 0);
  EXPECT_EQ(cache.GetCells()[1].refCount, 0);
  SStillDrawInfo info;
  // The sprite's release dropped the name's handle, so name (0, 1) has no draw info.
  EXPECT_FALSE(cache.GetDrawInfo(0, 1, &info));
}

TEST_F(StillCacheTest, StillSpriteWithoutAPictureDrawsNothing) {
  folder.Write(SmallFamily());
  ASSERT_TRUE(CreateSmall());
  CDrawPrimitiveLink link(1);
  link.SetRect(RECT{0, 0, 64, 64});
  auto* sprite = new CStillSprite;
  sprite->AddRef();
  link.Insert(sprite, 0);
  // With no handle for group 8, the sprite has nothing to draw.
  sprite->SetImageRect(&cache, 8, 1, RECT{0, 0, 8, 8}, 0xFFFFFFFF);  // group 8 is not in the index
  sprite->BuildVertices(0);
  link.Draw(shared->device);
  EXPECT_FALSE(sprite->TestFlags(DPF_DRAWN));
}

// The button brushes that show stills.
TEST_F(StillCacheTest, CacheButtonBrushHoldsItsFivePicturesAndDrawsTheLook) {
  folder.Write(SmallFamily());
  ASSERT_TRUE(CreateSmall());
  CDrawPrimitiveLink link(16);
  link.SetRect(RECT{0, 0, 64, 64});
  auto* brush = new CTextureCacheButtonBrush;
  brush->AddRef();
  link.Insert(brush, 0);
  SButtonImageSetEx images;
  // Looks 0 to 4 use images 1, 2, 3, 1, 1 of group 0.
  for (int i = 0; i < 5; ++i) images.imageIds[i] = DWORD(i < 3 ? i + 1 : 1);
  brush->InitAt(POINT{4, 6}, &cache, images);
  // InitAt takes its size from the first look: (4, 6) plus 8 x 4.
  EXPECT_EQ(brush->GetRect().right, 12);  // image 1's size: 8 x 4
  EXPECT_EQ(brush->GetRect().bottom, 10);
  EXPECT_EQ(cache.GetCells()[0].refCount, 3);  // looks 0, 3 and 4 share image 1
  brush->BuildVertices(0);
  // One slice for each of the five looks.
  EXPECT_EQ(brush->GetSliceCount(), 5);
  shared->recorder->ClearCalls();
  brush->SetState(BRS_HOT);  // look 2
  link.Draw(shared->device);
  EXPECT_TRUE(brush->TestFlags(DPF_DRAWN));
  const std::vector<std::string> draws = shared->recorder->CallsOf("DrawPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  // Primitive type 4 is D3DPT_TRIANGLELIST in Direct3D 9, and two triangles make one look.
  EXPECT_EQ(draws[0], "DrawPrimitive(4, 12, 2)");  // a list from vertex 2 x 6
  // Re-initialised, it gives the old pictures back first.
  SButtonImageSetEx other;
  for (DWORD& id : other.imageIds) id = 4;
  // The old looks give back their stills before the new ones are acquired, so cell 0 has no users
  // when image 14 is read.
  brush->Init(RECT{0, 0, 8, 4}, &cache, other);
  // Image 11's cell was free again and took image 14 for all five looks.
  EXPECT_EQ(cache.GetCells()[0].imageId, 14u);
  EXPECT_EQ(cache.GetCells()[0].refCount, 5);
  link.RemoveAll(1);
  // The link's release gives back all five references of the one cell.
  for (const CCacheReadImage& cell : cache.GetCells()) EXPECT_EQ(cell.refCount, 0);
}

TEST_F(StillCacheTest, GlowingButtonAddsItsLitLookByTheClock) {
  folder.Write(SmallFamily());
  ASSERT_TRUE(CreateSmall());
  CDrawPrimitiveLink link(16);
  link.SetRect(RECT{0, 0, 64, 64});
  auto* brush = new CTextureCacheAnimeButtonBrush;
  brush->AddRef();
  link.Insert(brush, 0);
  SButtonImageSetEx images;
  // Each look has its own image, 1 to 5.
  for (int i = 0; i < 5; ++i) images.imageIds[i] = DWORD(i + 1);
  brush->Init(RECT{0, 0, 8, 4}, &cache, images);
  // The first tint supplies the glow factor's colour, as the render-state check below shows.
  brush->SetTints(0xFF102030, 0xFF909090);
  win32::ManualTickSource clock(120);  // 30 degrees: alpha 127
  win32::ScopedTickSource installed(&clock);
  // UpdateAll is where the brush reads the installed clock for its glow.
  link.UpdateAll(0);
  shared->recorder->ClearCalls();
  link.Draw(shared->device);
  const std::vector<std::string> draws = shared->recorder->CallsOf("DrawPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0], "DrawPrimitive(4, 0, 2)");   // look 0
  EXPECT_EQ(draws[1], "DrawPrimitive(4, 12, 2)");  // look 2 over it
  const std::vector<std::string> states = shared->recorder->CallsOf("SetRenderState");
  // The glow's factor: the normal tint's colour with the clock's alpha,
  // blended additively.
  EXPECT_NE(std::find(states.begin(), states.end(), "SetRenderState(60, " + std::to_string(0x7F102030u) + ")"),
            states.end());
  // State 20 is D3DRS_DESTBLEND, and 2 is D3DBLEND_ONE, which adds the lit look onto what is below
  // it.
  EXPECT_NE(std::find(states.begin(), states.end(), "SetRenderState(20, 2)"), states.end());
  // Hovered, it is a plain cache button.
  brush->SetState(BRS_HOT);
  shared->recorder->ClearCalls();
  link.Draw(shared->device);
  // Only the hot look is drawn, with no glow pass.
  EXPECT_EQ(shared->recorder->CallsOf("DrawPrimitive").size(), 1u);
}

TEST_F(StillCacheTest, StillShadowButtonDrawsShiftedWhenPushed) {
  folder.Write(SmallFamily());
  SetStillCacheFolder(folder.path);
  InitStillCaches();  // slot 0 reads this family; slot 1 has no files
  ASSERT_NE(GetStillCache(0), nullptr);
  {
    CDrawPrimitiveLink link(16);
    link.SetRect(RECT{0, 0, 64, 64});
    auto* brush = new CStillShadowButtonBrush;
    brush->AddRef();
    link.Insert(brush, 0);
    SStillImageRef ref;
    ref.cacheIndex = 0;
    ref.pack = 0;
    // The reference names cache slot 0, group 0, key 2: image 12, which is 8 x 4.
    ref.imageId = 2;
    brush->Init(10, 20, ref, 0xFFFFFFFF);
    EXPECT_EQ(brush->GetRect().right, 20);   // 8 + 2
    EXPECT_EQ(brush->GetRect().bottom, 26);  // 4 + 2
    link.UpdateAll(0);
    shared->recorder->ClearCalls();
    link.Draw(shared->device);
    std::vector<std::string> draws = shared->recorder->CallsOf("DrawPrimitive");
    // Primitive type 5 is D3DPT_TRIANGLESTRIP; unpushed, only the strip at vertex 0 is drawn.
    EXPECT_EQ(draws, (std::vector<std::string>{"DrawPrimitive(5, 0, 2)"}));  // A: no shadow element
    brush->SetState(BRS_PUSHED);
    shared->recorder->ClearCalls();
    link.Draw(shared->device);
    draws = shared->recorder->CallsOf("DrawPrimitive");
    // Pushed, the strip starting at vertex 4 is drawn instead of the one at 0.
    EXPECT_EQ(draws, (std::vector<std::string>{"DrawPrimitive(5, 4, 2)"}));  // B only
  }
  DestroyStillCaches();
  // Restores the empty folder so later tests do not read this one.
  SetStillCacheFolder("");
}

}  // namespace
