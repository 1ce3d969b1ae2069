// The ground height providers, loaded from land field files written with the
// data set builder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/WinMemFile.h"
#include "land/QSGroundInfo.h"
#include "tools/datagen/LandWriter.h"

namespace {

// Builds a flat grid for the builder: (columns + 1) x (rows + 1) vertex heights, all 10, and one
// flag byte per cell, all 0 unless flags are given. Grid(2, 2, 400) thus spans 800 x 800 units
// with 9 heights and 4 flags. Given flags are used as they are, whatever their count.
datagen::GroundGridData Grid(DWORD columns, DWORD rows, float cell, std::vector<BYTE> flags = {}) {
  datagen::GroundGridData g;
  g.columns = columns;
  g.rows = rows;
  g.cellSizeX = g.cellSizeZ = cell;
  g.heights.assign((columns + 1) * (rows + 1), 10.0f);
  g.cellFlags = flags.empty() ? std::vector<BYTE>(columns * rows, 0) : flags;
  return g;
}

// Round-trips content through the builder and a memory file: the header is read back first, then
// Load runs on a fresh Info and must return expect. The info comes back even when Load fails, so a
// test can still query what a refused load leaves behind.
template <class Info>
std::unique_ptr<Info> LoadInfo(const datagen::LandFieldContent& content, BOOL expect = TRUE) {
  const datagen::Bytes bytes = datagen::BuildLandFieldFile(content);
  CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
  SLandFieldHeader header;
  EXPECT_TRUE(ReadLandFieldHeader(file, header));
  auto info = std::make_unique<Info>();
  EXPECT_EQ(info->Load(header, file), expect);
  return info;
}

TEST(LandGroundInfo, WithoutABlendBlockTheBlendIsOneEverywhere) {
  datagen::LandFieldContent content;
  content.grid = Grid(2, 2, 400.0f);
  const auto info = LoadInfo<CLandGroundInfo>(content);
  // Points before the grid, inside it and far past its 800-unit edge all answer 1.
  for (float x : {-100.0f, 0.0f, 123.0f, 799.0f, 5000.0f}) EXPECT_EQ(info->GetBlend(x, 200.0f), 1.0f);
  EXPECT_EQ(info->GetAttribute(100.0f, 100.0f), 0);
}

TEST(LandGroundInfo, BlendAtEveryVertexForEveryDiagonal) {
  // 2 x 2 cells, each diagonal orientation; vertex bytes alternate 0 and 1.
  for (BYTE diagonal : {0, 1}) {
    datagen::LandFieldContent content;
    content.grid = Grid(2, 2, 400.0f, std::vector<BYTE>(4, diagonal));
    // Nine vertex bytes in row order for the 3 x 3 vertices: vertex (c, r) sits at index c + 3r
    // and holds (c + 3r) % 2, so vertex (1, 0) gets 0 and vertex (2, 2) gets 1.
    for (int i = 0; i < 9; ++i) content.blend.push_back(static_cast<BYTE>(i % 2));
    const auto info = LoadInfo<CLandGroundInfo>(content);
    for (int r = 0; r <= 2; ++r)
      for (int c = 0; c <= 2; ++c) {
        // The far edge vertices are reached from just inside the grid.
        const float x = c == 2 ? 799.99f : c * 400.0f, z = r == 2 ? 799.99f : r * 400.0f;
        const float expected = (c + r * 3) % 2 == 0 ? 1.0f : 0.0f;
        // The tolerance covers the far vertices, which are sampled at 799.99 rather than exactly
        // on them. Both diagonal flags must give the same value at every vertex.
        EXPECT_NEAR(info->GetBlend(x, z), expected, 1e-3f)
            << "diagonal " << int(diagonal) << " vertex " << c << ", " << r;
      }
    // Outside the grid: 1. Cells are found by truncating x / cellSizeX, so
    // the first cell outside on the low side starts a whole cell below 0.
    EXPECT_EQ(info->GetBlend(-401.0f, 10.0f), 1.0f);
    // Cells cover [0, 400) and [400, 800), so z = 800 is the first row outside.
    EXPECT_EQ(info->GetBlend(10.0f, 800.0f), 1.0f);
  }
}

TEST(LandGroundInfo, AttributesPerCellAndNothingPastTheStoredBytes) {
  struct Case {
    float cell;
    float x, z;
    int expected;
  };
  // 400-unit cells: one byte per cell. 200-unit cells: the map holds
  // (200 x 4 / 400) x (200 x 2 / 400) = 2 bytes, read per cell: index 1
  // answers the stored byte, later cells 0.
  const Case cases[] = {
      {400.0f, 100, 100, 7}, {400.0f, 500, 100, 8},  {400.0f, 100, 500, 11}, {400.0f, 1500, 700, 14},
      {400.0f, -1, 100, 7},  {400.0f, -401, 100, 0}, {400.0f, 100, 800, 0},  {200.0f, 300, 100, 8},
      {200.0f, 500, 100, 0}, {200.0f, 700, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.cell << " at " << c.x << ", " << c.z);
    datagen::LandFieldContent content;
    content.grid = Grid(4, 2, c.cell);
    // Byte count = (cell x 4 / 400) x (cell x 2 / 400) in whole numbers, stored as 7, 8, ... so a
    // byte's value shows its index. For 400: 4 x 2 = 8 bytes, and (1500, 700) is column 3, row 1,
    // index 3 + 4 = 7, value 14; (-1, 100) truncates to column 0, value 7. For 200: 2 x 1 = 2
    // bytes, so (300, 100) at index 1 gives 8, while (500, 100) at index 2 is past them and gives
    // 0.
    const int bytes = static_cast<int>(c.cell * 4) / 400 * (static_cast<int>(c.cell * 2) / 400);
    for (int i = 0; i < bytes; ++i) content.attribute.push_back(static_cast<BYTE>(7 + i));
    const auto info = LoadInfo<CLandGroundInfo>(content);
    EXPECT_EQ(info->GetAttribute(c.x, c.z), c.expected);
  }
}

// Flags {3, 1}: cell 0 gives 3 & 2 = 2 and cell 1 gives 1 & 2 = 0. A point left of the grid still
// succeeds, with flag 0.
TEST(QSGroundInfo, GroundFlagIsTheCellFlagsMaskedWithTwo) {
  datagen::LandFieldContent content;
  content.grid = Grid(2, 1, 100.0f, {3, 1});
  const auto info = LoadInfo<CLandGroundInfo>(content);
  SGroundInfo out;
  // Preset so the test can see GetGroundInfo fill height, normal and flag but leave x and z as
  // they were.
  out.z = 123.0f;
  out.x = 456.0f;
  ASSERT_TRUE(info->GetGroundInfo(50.0f, 50.0f, out));
  EXPECT_EQ(out.groundFlag, 2);
  // Flat heights of 10 give that height and an upright normal.
  EXPECT_EQ(out.height, 10.0f);
  EXPECT_EQ(out.normal.y, 1.0f);
  EXPECT_EQ(out.z, 123.0f);  // left alone
  EXPECT_EQ(out.x, 456.0f);
  ASSERT_TRUE(info->GetGroundInfo(150.0f, 50.0f, out));
  EXPECT_EQ(out.groundFlag, 0);
  ASSERT_TRUE(info->GetGroundInfo(-150.0f, 50.0f, out));
  EXPECT_EQ(out.groundFlag, 0);
}

TEST(BuildingGroundInfo, BlocksOfTwentyUnits) {
  datagen::LandFieldContent content;
  content.outdoor = false;
  content.grid = Grid(2, 1, 40.0f);  // 80 x 40 units: 4 x 2 blocks
  // Blend bytes act as on or off: the 5 in block 6 reads as 1.0, as the case at (45, 25) shows.
  content.blend = {1, 0, 0, 1, 0, 0, 5, 0};
  content.attribute = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto info = LoadInfo<CBuildingGroundInfo>(content);
  struct Case {
    float x, z;
    float blend;
    int attribute;
  };
  // Block = (trunc(x / 20), trunc(z / 20)), index column + 4 x row. (65, 5) is block 3, with blend
  // byte 1 and attribute 4; (45, 25) is column 2, row 1, index 6, attribute 7. Any point outside
  // the 4 x 2 blocks answers blend 0 and attribute 10.
  const Case cases[] = {
      {5, 5, 1.0f, 1},    {25, 5, 0.0f, 2},    {65, 5, 1.0f, 4},
      {45, 25, 1.0f, 7},  {-15, -15, 1.0f, 1},  // between -20 and 0: block 0
      {-25, 5, 0.0f, 10},                       // below -20: outside
      {85, 5, 0.0f, 10},  {5, 45, 0.0f, 10},   {1e20f, 5, 0.0f, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    EXPECT_EQ(info->GetBlend(c.x, c.z), c.blend);
    EXPECT_EQ(info->GetAttribute(c.x, c.z), c.attribute);
  }
}

TEST(BuildingGroundInfo, AGridNarrowerThanABlockHasNoBlocks) {
  datagen::LandFieldContent content;
  content.outdoor = false;
  // Blocks per row = 10 / 20 = 0 in whole numbers, so every point falls outside and gets the
  // outside answers 0 and 10.
  content.grid = Grid(2, 2, 5.0f);  // 10 units: stride 0
  const auto info = LoadInfo<CBuildingGroundInfo>(content);
  EXPECT_EQ(info->GetBlendStride(), 0);
  EXPECT_EQ(info->GetBlend(1.0f, 1.0f), 0.0f);
  EXPECT_EQ(info->GetAttribute(1.0f, 1.0f), 10);
}

// `length` bytes of zeros but for `data` at `at`: a field file past 2 GiB
// without the memory.
class SparseFile : public IFile {
 public:
  // length is the reported file size and at is where data starts; bytes outside that window read
  // as zero.
  SparseFile(DWORD length, DWORD at, std::vector<BYTE> data) : m_length(length), m_at(at), m_data(std::move(data)) {}
  DWORD GetLength() override { return m_length; }
  DWORD Read(void* buffer, DWORD count) override {
    // Reads stop at the length, so a read at the end returns 0 bytes rather than failing.
    const DWORD n = std::min(count, m_length - m_position);
    auto* out = static_cast<BYTE*>(buffer);
    for (DWORD i = 0; i < n; ++i) {
      // Widened so that position plus i is compared with the window without 32-bit wrap.
      const std::uint64_t p = std::uint64_t{m_position} + i;
      out[i] = p >= m_at && p - m_at < m_data.size() ? m_data[static_cast<std::size_t>(p - m_at)] : 0;
    }
    m_position += n;
    return n;
  }
  BOOL SeekToBegin() override { return Seek(0); }
  BOOL SeekRelative(LONG distance) override {
    // The signed sum is handed to Seek, so relative moves get the same length check.
    return Seek(static_cast<DWORD>(static_cast<std::int64_t>(m_position) + distance));
  }
  BOOL Seek(DWORD position) override {
    // Seeking to exactly the length is allowed; only a position beyond it fails.
    if (position > m_length) return FALSE;
    m_position = position;
    return TRUE;
  }
  void Close() override {}
  BOOL IsOpen() override { return TRUE; }

 private:
  DWORD m_length, m_at, m_position = 0;
  std::vector<BYTE> m_data;
};

// The grid may sit anywhere an int offset reaches, up to the top of int:
// its body, after the 16-byte grid header, lies past it.
TEST(QSGroundInfo, GridAtTheTopOfIntOffsets) {
  // 0x7FFFFFEF + 16 = 0x7FFFFFFF, so the first offset's 16-byte grid header ends at the top of
  // int. The second offset puts the header across that point and the third starts it there.
  const std::int32_t offsets[] = {0x7FFFFFEF, 0x7FFFFFF7, 0x7FFFFFFF};
  for (std::int32_t offset : offsets) {
    SCOPED_TRACE(offset);
    datagen::Bytes head;
    datagen::AppendU32(head, 1);  // columns
    datagen::AppendU32(head, 1);  // rows
    datagen::AppendU32(head, 0x43C80000);  // 400.0f
    datagen::AppendU32(head, 0x43C80000);
    // 0x80000040 bytes reach past the last offset's header, with room for the grid body after it,
    // which reads as zeros.
    SparseFile file(0x80000040u, static_cast<DWORD>(offset), head);
    SLandFieldHeader header{};
    // The header is filled by hand so the grid offset can be any int; -1 marks the blend and
    // attribute sections absent.
    header.groundGridOffset = offset;
    header.blendOffset = header.attributeOffset = -1;
    CLandGroundInfo info;
    ASSERT_TRUE(info.Load(header, file));
    EXPECT_TRUE(info.HasGrid());
    // The zero-filled body gives height 0 at every vertex.
    EXPECT_EQ(info.GetHeight(100.0f, 100.0f), 0.0f);
  }
}

// Each case spoils a 3 x 3 grid with nine attribute bytes, either in the content before building
// or in the built bytes afterwards. Both ground info kinds must refuse it, report no grid and
// answer height 0.
TEST(QSGroundInfo, MalformedGridsFail) {
  struct Case {
    const char* name;
    std::function<void(datagen::LandFieldContent&)> edit;
    std::function<void(datagen::Bytes&)> cut;
  };
  // Rereads the header to find the grid, then writes value little-endian at byte at of the 16-byte
  // grid header: 0 is columns, 4 is rows, 8 is the x cell size, matching the hand-made header in
  // the previous test.
  auto patchGrid = [](datagen::Bytes& b, int at, DWORD value) {
    SLandFieldHeader h;
    CWinMemFile file(b.data(), static_cast<DWORD>(b.size()));
    ReadLandFieldHeader(file, h);
    datagen::Bytes v;
    datagen::AppendU32(v, value);
    std::copy(v.begin(), v.end(), b.begin() + h.groundGridOffset + at);
  };
  const Case cases[] = {
      {"zero cell size", [](datagen::LandFieldContent& c) { c.grid->cellSizeX = 0.0f; }, nullptr},
      {"negative cell size", [](datagen::LandFieldContent& c) { c.grid->cellSizeZ = -400.0f; }, nullptr},
      {"no grid", [](datagen::LandFieldContent& c) { c.grid.reset(); }, nullptr},
      {"zero columns", nullptr, [&](datagen::Bytes& b) { patchGrid(b, 0, 0); }},
      {"columns past the file", nullptr, [&](datagen::Bytes& b) { patchGrid(b, 0, 0xFFFFFFFF); }},
      {"rows past the file", nullptr, [&](datagen::Bytes& b) { patchGrid(b, 4, 0x10000000); }},
      {"not a number cell size", nullptr, [&](datagen::Bytes& b) { patchGrid(b, 8, 0x7FC00000); }},
      {"grid header cut short", nullptr,
       [](datagen::Bytes& b) {
         SLandFieldHeader h;
         CWinMemFile file(b.data(), static_cast<DWORD>(b.size()));
         ReadLandFieldHeader(file, h);
         // Ends the file 4 bytes short of the grid header's end, so its last word is cut off.
         b.resize(static_cast<std::size_t>(h.groundGridOffset) + kGroundGridHeaderSize - 4);
       }},
      {"heights cut short", nullptr, [](datagen::Bytes& b) { b.resize(b.size() - 20); }},
      {"attribute block past the end", nullptr, [](datagen::Bytes& b) { b.resize(b.size() - 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datagen::LandFieldContent content;
    content.grid = Grid(3, 3, 400.0f);
    content.attribute.assign(9, 1);
    if (c.edit) c.edit(content);
    datagen::Bytes bytes = datagen::BuildLandFieldFile(content);
    if (c.cut) c.cut(bytes);
    CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
    SLandFieldHeader header;
    ASSERT_TRUE(ReadLandFieldHeader(file, header));
    // The same file object is loaded by both kinds through the base pointer.
    for (bool building : {false, true}) {
      std::unique_ptr<CQSGroundInfo> info;
      if (building)
        info = std::make_unique<CBuildingGroundInfo>();
      else
        info = std::make_unique<CLandGroundInfo>();
      EXPECT_FALSE(info->Load(header, file));
      EXPECT_FALSE(info->HasGrid());
      EXPECT_EQ(info->GetHeight(100.0f, 100.0f), 0.0f);
    }
  }
  // A file shorter than its header.
  const BYTE shortFile[10] = {};
  // Ten bytes are too few for the field header, so the header read itself fails.
  CWinMemFile file(shortFile, sizeof shortFile);
  SLandFieldHeader header;
  EXPECT_FALSE(ReadLandFieldHeader(file, header));
}

// The builder's header: fieldNumber is the land number, the sky record follows the header at once,
// the cloud record follows the sky, the grid comes after them, and every other section is absent
// as -1.
TEST(LandFieldFile, HeaderPlacesTheSectionsAndMarksAnOutdoorField) {
  datagen::LandFieldContent content;
  content.landNumber = 7;
  content.grid = Grid(1, 1, 400.0f);
  const datagen::Bytes bytes = datagen::BuildLandFieldFile(content);
  CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
  SLandFieldHeader h;
  ASSERT_TRUE(ReadLandFieldHeader(file, h));
  EXPECT_EQ(h.fieldNumber, 7);
  EXPECT_EQ(h.skyOffset, static_cast<int>(kLandFieldHeaderSize));
  EXPECT_EQ(h.cloudOffset, h.skyOffset + static_cast<int>(kLandSkyRecordSize));
  EXPECT_GT(h.groundGridOffset, h.cloudOffset);
  for (int absent : {h.landFogOffset, h.waterFogOffset, h.lightOffset, h.oceanOffset, h.swayOffset, h.floorOffset,
                     h.navMeshOffset, h.wallOffset, h.occluderOffset, h.guideAreaOffset, h.blendOffset,
                     h.attributeOffset, h.loopSoundOffset, h.lifeSoundOffset})
    EXPECT_EQ(absent, -1);
  // 65537 = 65536 + 1, the same number the path test finds in the field file name for land number
  // 1.
  EXPECT_EQ(datagen::LandFieldFileNumber(1), 65537);
}

}  // namespace
