/*
 * Tests the character-data loaders against files that the datagen writers build, either in memory
 * or in a temp directory made for each test. It covers the model index's id remapping and lookups,
 * the part table with its limit of seven maps and its body-equipment map, the item table, the demo
 * data set's containers and the character outline helpers. Most failure cases cut or patch a good
 * file, then check that the load fails and that lookups afterwards find nothing, including data an
 * earlier good load had put there.
 */
#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/CharaOutline.h"
#include "core/CharacterPartTable.h"
#include "core/DataTables.h"
#include "core/FormatMessageMap.h"
#include "core/ItemDataTable.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/DataSet.h"

namespace {

namespace fs = std::filesystem;
using datagen::Bytes;

class CharacterTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The name joins the test name and the process id, so separate tests and concurrent runs get
    // separate directories; TearDown deletes the whole tree.
    m_dir = fs::temp_directory_path() / (std::string("qsb-chara-") + info->name() + "-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  // Expects the write to succeed and returns the full path, ready to hand to a loader.
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string error;
    EXPECT_TRUE(datagen::WriteBytesFile(m_dir / name, bytes, error)) << error;
    return (m_dir / name).string();
  }
  fs::path m_dir;
};

datagen::ModelIndexDef RangesIndex() {
  datagen::ModelIndexDef index;
  // Each range is (first id, dense base), and an id maps to base + (id - first) within the highest
  // range whose first id it reaches.
  index.ranges = {{0, 0}, {100, 10}, {200, 21}};
  index.listCount = 2;
  for (WORD kind = 0; kind < 120; ++kind) {
    // 120 kinds, each with a list of two variants followed by an empty list; kind 60's code has
    // its top bit set, which GetCode reports as 0xFFFF.
    index.kinds.push_back(datagen::KindRecord(kind == 60 ? 0x8001 : kind, 0, 1, 2, 3));
    index.lists.push_back({datagen::VariantRecord(kind, 1, 0, 0, 0, 0), datagen::VariantRecord(kind, 2, 0, 0, 0, 0)});
    index.lists.push_back({});
  }
  return index;
}

TEST_F(CharacterTableTest, ModelIndexRemapsIdsThroughItsRanges) {
  const Bytes file = datagen::BuildModelIndexFile(RangesIndex());
  CMemPack stream(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
  CCharaModelIndex index;
  ASSERT_TRUE(index.Load(stream));
  const struct {
    int id, dense;
  } cases[] = {{5, 5}, {150, 60}, {199, 109}, {250, 71}, {100, 10}, {-1, -1}, {0, 0}, {INT_MAX, INT_MAX - 179}};
  for (const auto& c : cases) EXPECT_EQ(index.RemapId(c.id), c.dense) << c.id;
  // A range whose base lies above its first id: ids near the top of the
  // range map past every kind without wrapping to a small one.
  datagen::ModelIndexDef high = RangesIndex();
  high.ranges = {{0, 1000}};
  const Bytes highFile = datagen::BuildModelIndexFile(high);
  CMemPack highStream(const_cast<BYTE*>(highFile.data()), static_cast<DWORD>(highFile.size()));
  CCharaModelIndex highIndex;
  ASSERT_TRUE(highIndex.Load(highStream));
  // RemapId answers 5 + 1000 = 1005 although only 120 kinds exist; dense numbers past the kinds
  // are refused by GetCode and GetRecord, not by RemapId.
  EXPECT_EQ(highIndex.RemapId(5), 1005);
  EXPECT_EQ(highIndex.RemapId(INT_MAX), -1);
  EXPECT_EQ(highIndex.RemapId(INT_MAX - 500), -1);
  EXPECT_EQ(highIndex.GetRecord(INT_MAX), nullptr);
  EXPECT_EQ(index.GetCode(150), 0xFFFF) << "kind 60's code 0x8001 has its top bit set";
  EXPECT_EQ(index.GetCode(151), 61);
  // 300 maps to 300 - 200 + 21 = 121, which is past the last of the 120 kinds.
  EXPECT_EQ(index.GetCode(300), 0xFFFF) << "maps past the kinds";
  EXPECT_EQ(index.GetRecord(300), nullptr);
  EXPECT_EQ(index.GetCode(-5), 0xFFFF);
  ASSERT_NE(index.GetVariant(5, 0, 1), nullptr);
  EXPECT_EQ(index.GetVariant(5, 0, 1)[2], 2) << "texture of variant 1";
  EXPECT_EQ(index.GetVariant(5, 0, 2), nullptr) << "past the list's count";
  EXPECT_EQ(index.GetVariant(5, 1, 0), nullptr) << "an empty list";
  EXPECT_EQ(index.GetVariant(5, 2, 0), nullptr) << "past the list count";
  EXPECT_EQ(index.GetVariant(5, -1, 0), nullptr);
}

TEST_F(CharacterTableTest, ModelIndexFailuresLeaveItEmpty) {
  const Bytes good = datagen::BuildModelIndexFile(RangesIndex());
  // Every seventh prefix of a good file, starting with the empty one, must fail, and afterwards
  // RemapId must answer -1.
  for (std::size_t cut = 0; cut < good.size(); cut += 7) {
    CMemPack stream(const_cast<BYTE*>(good.data()), static_cast<DWORD>(cut));
    CCharaModelIndex index;
    EXPECT_FALSE(index.Load(stream)) << cut;
    EXPECT_EQ(index.RemapId(5), -1);
  }
  // Counts of 0 and counts no file could hold.
  for (std::size_t field : {std::size_t(0), std::size_t(16), std::size_t(20)}) {
    for (DWORD value : {0u, 0xFFFFFFFFu}) {
      Bytes b = good;
      for (int i = 0; i < 4; ++i) b[field + i] = static_cast<BYTE>(value >> (8 * i));
      CMemPack stream(b.data(), static_cast<DWORD>(b.size()));
      CCharaModelIndex index;
      EXPECT_FALSE(index.Load(stream)) << field << " " << value;
    }
  }
}

TEST_F(CharacterTableTest, PartTablesLoadWithTheModelIndex) {
  datagen::PartTableDef def;
  def.maps = {{{0x10005, datagen::PartRecord(11, 12, 13, 14, 0x0F01)}}, {{7, datagen::PartRecord(1, 2, 3, 4, 5)}}};
  // Each (id, value) pair makes IsAllowed true only for that value: (2, 1) allows 1 and refuses 0,
  // while an id with no pair, such as 99, is allowed any value.
  def.bodyEquip = {{1, 0}, {2, 1}, {3, 7}};
  const std::string parts = Write("parts.bin", datagen::BuildPartTableFile(def));
  const std::string index = Write("index.bin", datagen::BuildModelIndexFile(RangesIndex()));
  CCharacterPartTable table;
  ASSERT_TRUE(table.Load(parts.c_str(), index.c_str()));
  EXPECT_EQ(table.GetMapCount(), 2);
  const CCharacterPartData* part = table.GetPartMap(0).Find(5);
  ASSERT_NE(part, nullptr) << "only the low 16 bits of the part id are kept";
  EXPECT_EQ(part->GetModelId(2), 13);
  EXPECT_EQ(part->GetFlags(), 0x0F01);
  EXPECT_EQ(table.GetPartMap(1).Find(5), nullptr);
  EXPECT_EQ(table.GetPartMap(9).Find(5), nullptr) << "outside the seven maps";
  const CCharacterBodyEquipMap& equip = table.GetBodyEquipMap();
  EXPECT_TRUE(equip.IsAllowed(1, 0));
  EXPECT_TRUE(equip.IsAllowed(99, 0)) << "no entry allows";
  EXPECT_FALSE(equip.IsAllowed(2, 0));
  EXPECT_TRUE(equip.IsAllowed(2, 1));
  EXPECT_FALSE(equip.IsAllowed(3, 1));
  EXPECT_EQ(table.GetModelIndex().RemapId(150), 60);
}

TEST_F(CharacterTableTest, PartTableFailures) {
  const std::string index = Write("index.bin", datagen::BuildModelIndexFile(RangesIndex()));
  // Overwrites parts.bin on each call and loads it with the shared index, so a failed part file
  // must also leave the model index empty.
  auto load = [&](const datagen::PartTableDef& def) {
    const std::string parts = Write("parts.bin", datagen::BuildPartTableFile(def));
    CCharacterPartTable table;
    const BOOL ok = table.Load(parts.c_str(), index.c_str());
    if (!ok) {
      EXPECT_EQ(table.GetModelIndex().RemapId(5), -1) << "nothing kept";
    }
    return ok;
  };
  datagen::PartTableDef good;
  good.maps = {{{1, datagen::PartRecord(1, 1, 1, 1, 0)}}};
  good.bodyEquip = {{1, 0}};
  EXPECT_TRUE(load(good));
  datagen::PartTableDef firstEmpty = good;
  // Prepending an empty map makes the first map's count 0.
  firstEmpty.maps.insert(firstEmpty.maps.begin(), std::vector<datagen::PartRecordDef>{});
  EXPECT_FALSE(load(firstEmpty)) << "a first map with count 0";
  datagen::PartTableDef noEquip = good;
  noEquip.bodyEquip.clear();
  EXPECT_FALSE(load(noEquip));
  datagen::PartTableDef eight = good;
  eight.maps.assign(8, good.maps[0]);
  EXPECT_FALSE(load(eight)) << "more than seven maps";
  datagen::PartTableDef seven = good;
  seven.maps.assign(7, good.maps[0]);
  EXPECT_TRUE(load(seven));
  const Bytes file = datagen::BuildPartTableFile(good);
  // Every prefix, byte by byte, of the one-map file must fail in LoadParts, which reads a stream
  // and needs no index file.
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    CMemPack stream(const_cast<BYTE*>(file.data()), static_cast<DWORD>(cut));
    CCharacterPartTable table;
    EXPECT_FALSE(table.LoadParts(stream)) << cut;
  }
  // Counts no file could hold, including ones whose byte sizes wrap 32 bits
  // (a part record with its id is 60 bytes, a body-equipment pair 8).
  const std::size_t equipCountAt = 4 + 4 + 60;
  ASSERT_EQ(file.size(), equipCountAt + 4 + 8);
  // Wrapped sizes: 0x04444445 parts at 60 bytes make 0x10000002C, which truncates to 44 bytes, and
  // 0x20000001 pairs at 8 bytes make 0x100000008, which truncates to 8. Each truncated size fits
  // in what the file has left, so only a size check that does not wrap refuses these counts.
  const struct {
    const char* name;
    std::size_t at;
    DWORD value;
  } counts[] = {
      {"map count", 0, 0xFFFFFFFFu},
      {"part count", 4, 0xFFFFFFFFu},
      {"part count wrapping 32 bits", 4, 0x04444445u},
      {"part count one past the file", 4, 2},
      {"equipment count", equipCountAt, 0xFFFFFFFFu},
      {"equipment count wrapping 32 bits", equipCountAt, 0x20000001u},
      {"equipment count one past the file", equipCountAt, 2},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.name);
    Bytes bad = file;
    std::memcpy(bad.data() + c.at, &c.value, 4);
    CMemPack stream(bad.data(), static_cast<DWORD>(bad.size()));
    CCharacterPartTable table;
    EXPECT_FALSE(table.LoadParts(stream));
    // A refused stream must leave no maps, so map 0 finds nothing either.
    EXPECT_EQ(table.GetMapCount(), 0);
    EXPECT_EQ(table.GetPartMap(0).Find(1), nullptr);
  }
  CCharacterPartTable table;
  // Load fails when either file is missing: the part file first, then the index file.
  EXPECT_FALSE(table.Load((m_dir / "missing.bin").string().c_str(), index.c_str()));
  const std::string parts = Write("parts.bin", datagen::BuildPartTableFile(good));
  EXPECT_FALSE(table.Load(parts.c_str(), (m_dir / "missing.bin").string().c_str()));
}

TEST_F(CharacterTableTest, ItemTable) {
  // Id 5 appears twice; the later record (5, 7, 8) is the one lookups find.
  const std::string path = Write("idata.bin", datagen::BuildItemTableFile({{5, 1, 2}, {9, 3, 4}, {5, 7, 8}}));
  CItemDataTable items;
  ASSERT_TRUE(items.Load(path.c_str()));
  ASSERT_NE(items.Find(5), nullptr);
  EXPECT_EQ(items.Find(5)->value1, 7) << "the later entry stays";
  EXPECT_EQ(items.Find(9)->value2, 4);
  EXPECT_EQ(items.Find(6), nullptr);
  // Files that must be refused, each leaving the table empty.
  const Bytes two = datagen::BuildItemTableFile({{5, 1, 2}, {9, 3, 4}});
  // Only the leading count of the good two-record file is replaced; the records after it stay
  // intact.
  auto withCount = [&](DWORD count) {
    Bytes b = two;
    std::memcpy(b.data(), &count, 4);
    return b;
  };
  // With 8-byte records, 2^29 records make 2^32 bytes, which is 0 in 32 bits; a count of 3 asks
  // for 24 bytes of records where the file holds 16.
  const struct {
    const char* name;
    Bytes data;
  } bad[] = {
      {"no records", datagen::BuildItemTableFile({})},
      {"empty file", Bytes()},
      {"count cut short", Bytes(two.begin(), two.begin() + 3)},
      {"last record cut short", Bytes(two.begin(), two.end() - 1)},
      {"one record more than the file holds", withCount(3)},
      {"a count no file could hold", withCount(0xFFFFFFFFu)},
      {"a count of 2^29 (8-byte records overflow 32 bits)", withCount(0x20000000u)},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    // A good load comes before each bad one, so the checks show that a failed Load also drops what
    // the table held before.
    ASSERT_TRUE(items.Load(path.c_str()));
    EXPECT_FALSE(items.Load(Write("bad.bin", c.data).c_str()));
    EXPECT_EQ(items.GetCount(), 0u);
    EXPECT_EQ(items.Find(5), nullptr);
  }
  items.Load(path.c_str());
  // RemoveAll empties a loaded table, so Find(5) then finds nothing.
  items.RemoveAll();
  EXPECT_EQ(items.Find(5), nullptr);
}

TEST_F(CharacterTableTest, TheDemoDataSetsTablesLoad) {
  std::string error;
  // Writes the whole demo data set under m_dir, in the subdirectory layout that the paths below
  // use.
  ASSERT_TRUE(datagen::WriteDataSet(m_dir, error)) << error;
  CCharacterPartTable table;
  ASSERT_TRUE(
      table.Load((m_dir / "1000/cg000000.bin").string().c_str(), (m_dir / "1000/cg000001.bin").string().c_str()));
  EXPECT_EQ(table.GetMapCount(), 7);
  CItemDataTable items;
  EXPECT_TRUE(items.Load((m_dir / "1000/idata.bin").string().c_str()));
  // The message table and the data tables, through their containers.
  CFormatMessageMap messages;
  ASSERT_TRUE(messages.Load((m_dir / "1000/local/dt000002.bin").string().c_str()));
  const CParamDigit part(2), frames(1234);
  EXPECT_EQ(std::u16string(messages.Format(20001, {&part, &frames})), u"Part 2: 1234 frames");
  // A file that is not a container fails and leaves the map empty, even after the earlier good
  // load.
  EXPECT_FALSE(messages.Load((m_dir / "1000/idata.bin").string().c_str())) << "not a container";
  EXPECT_EQ(messages.GetCount(), 0u);
  SDataTables tables;
  ASSERT_TRUE(tables.Load((m_dir / "1000/local/dt000001.bin").string().c_str()));
  EXPECT_EQ(tables.emotions.GetCount(), 46u);
  EXPECT_FALSE(tables.Load((m_dir / "1000/missing.bin").string().c_str()));
}

TEST(CharaOutline, FillsColourRecordsAndEquipment) {
  // Record 0 takes byte 0 as its value and bytes 1 to 3 as its colour. Record 1's value is byte 7
  // * 1000 + byte 8 = 65 * 1000 + 255 = 65255, and its colour stays as it was. Record 2 takes byte
  // 9 and bytes 10 to 12.
  const BYTE code[13] = {7, 1, 2, 3, 99, 99, 99, 65, 255, 9, 10, 11, 12};
  SCharaColour colours[kCharaColourRecords];
  for (auto& c : colours) c = SCharaColour{0, {42, 42, 42}, 0};
  ASSERT_TRUE(CharaOutlineFromBytes(colours, code));
  EXPECT_EQ(colours[0].value, 7);
  EXPECT_EQ(colours[0].colour[2], 3);
  EXPECT_EQ(colours[0].alpha, 255);
  EXPECT_EQ(colours[1].value, 65255);
  EXPECT_EQ(colours[1].colour[0], 42) << "left as it was";
  EXPECT_EQ(colours[1].alpha, 255);
  EXPECT_EQ(colours[2].value, 9);
  EXPECT_EQ(colours[2].colour[2], 12);
  // Byte 7 above 65 would wrap the 16-bit value: refused, nothing written.
  BYTE wrapping[13] = {1, 1, 1, 1, 0, 0, 0, 66, 0, 1, 1, 1, 1};
  SCharaColour untouched[kCharaColourRecords] = {};
  EXPECT_FALSE(CharaOutlineFromBytes(untouched, wrapping));
  EXPECT_EQ(untouched[0].value, 0);

  SCharaEquip slots[4] = {};
  // 0x4321 splits into nibbles from the low end: colour[0] = 1, colour[1] = 2, colour[2] = 3 and
  // colour[3] = 4.
  ASSERT_TRUE(SetCharaOutlineEquip(slots, 4, 2, 300, 0x4321));
  EXPECT_EQ(slots[2].item, 300);
  EXPECT_EQ(slots[2].colour[0], 1);
  EXPECT_EQ(slots[2].colour[1], 2);
  EXPECT_EQ(slots[2].colour[2], 3);
  EXPECT_EQ(slots[2].colour[3], 4);
  // Slot 4 of four slots and slot -1 are both refused.
  EXPECT_FALSE(SetCharaOutlineEquip(slots, 4, 4, 1, 1));
  EXPECT_FALSE(SetCharaOutlineEquip(slots, 4, -1, 1, 1));
}

}  // namespace
