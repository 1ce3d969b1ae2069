/*
 * Builds ship table files with the datagen writer, loads them into CShipDataTable from memory, and
 * checks what the table gives back. Each test turns a ShipTableDef into bytes, wraps them in a
 * CMemPack through LoadBytes and then queries the loaded table. The cases cover a round trip of
 * every array, item and record lookup by kind through ascending ranges, the range lookup on its
 * own, and a repeated sail number replacing the earlier sail. They also cover rejection of
 * truncated files, huge counts, unsorted ranges and a missing file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/MemPack.h"
#include "game/ShipDataTable.h"
#include "tools/datagen/ShipTableWriter.h"

namespace {

using datagen::Bytes;
using datagen::ShipTableDef;

// Takes the bytes by value so the buffer the stream reads from stays alive until Load returns.
BOOL LoadBytes(CShipDataTable& table, Bytes bytes) {
  CMemPack stream(bytes.data(), static_cast<DWORD>(bytes.size()));
  return table.Load(stream);
}

// A small table: kinds 5..7 map to items 0..2 and kinds 20.. to items 3..;
// record keys 100.. to records 0.., 300.. to records 2...
ShipTableDef SmallTable() {
  ShipTableDef t;
  // A range maps a value to an index: the range's first index plus the value's distance from the
  // range's start. For example kind 8 gives item 8 - 5 + 0 = 3, whose key 300 gives record 300 -
  // 300 + 2 = 2.
  t.recordRanges = {{100, 0}, {300, 2}};
  t.kindRanges = {{5, 0}, {20, 3}};
  auto a = datagen::EmptyShipRecord();
  a[0] = 1;
  auto b = datagen::EmptyShipRecord();
  b[0] = 2;
  auto c = datagen::EmptyShipRecord();
  c[0] = 3;
  datagen::SetShipRecordFloat(c, 4, 1.25f);
  t.records = {a, b, c};
  // Each item pairs a record key with a type. Item 2 has type 3 and gets no record, even though
  // its key 300 is valid.
  t.items = {{100, 0}, {101, 2}, {300, 3}, {300, 1}, {101, 0}};
  t.colours = {{2, {1, 2, 3, 4, 5, 6, 7}, 9.5f}};
  t.sailColourTextures = {11, 12};
  t.emblemTextures = {21};
  t.thirdSailTextures = {31, 32, 33};
  t.sailTextureSet = 44;
  t.sails = {{7, 3, {1, 2, 3, 4, 5, 6}, 0.5f}, {9, 1, {7, 8, 9, 10, 11, 12}, 1.5f}};
  t.flags = {{50, {51, 52, 53}}};
  t.colourPairs = {{0x112233, 0x445566}};
  t.trailing = {0xDEADBEEF};
  return t;
}

TEST(ShipDataTable, RoundTripKeepsEveryArray) {
  CShipDataTable table;
  // Before any Load the texture set reads as kNoTextureSet.
  EXPECT_EQ(table.GetSailTextureSet(), CShipDataTable::kNoTextureSet);
  ASSERT_TRUE(LoadBytes(table, datagen::BuildShipTableFile(SmallTable())));
  EXPECT_EQ(table.GetShipRecordCount(), 3);
  EXPECT_EQ(table.GetItemCount(), 5);
  // Colour and flag records count from 1: index 1 gives the first entry, and 0 or any index past
  // the end gives null.
  const SShipColourRecord* colour = table.GetColourRecord(1);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->selector, 2);
  EXPECT_EQ(colour->colours[6], 7u);
  EXPECT_FLOAT_EQ(colour->power, 9.5f);
  EXPECT_EQ(table.GetColourRecord(0), nullptr);
  EXPECT_EQ(table.GetColourRecord(2), nullptr);
  EXPECT_EQ(table.GetSailColourTexture(1), 12);
  // Texture lookups answer 0xFFFF for any index outside their array, negative ones included.
  EXPECT_EQ(table.GetSailColourTexture(2), 0xFFFF);
  EXPECT_EQ(table.GetEmblemTexture(0), 21);
  EXPECT_EQ(table.GetEmblemTexture(-1), 0xFFFF);
  EXPECT_EQ(table.GetThirdSailTexture(2), 33);
  EXPECT_EQ(table.GetSailTextureSet(), 44);
  const CSailData* sail = table.FindSailData(9);
  ASSERT_NE(sail, nullptr);
  EXPECT_EQ(sail->kind, 1);
  EXPECT_EQ(sail->models[5], 12);
  EXPECT_FLOAT_EQ(sail->swingScale, 1.5f);
  EXPECT_EQ(table.FindSailData(8), nullptr);
  const SShipFlagRecord* flag = table.GetFlagRecord(1);
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->model, 50);
  EXPECT_EQ(flag->motions[2], 53);
  EXPECT_EQ(table.GetFlagRecord(2), nullptr);
  const SShipColourPair* pair = table.GetColourPair(1);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->second, 0x445566u);
  ASSERT_EQ(table.GetTrailing().size(), 1u);
  EXPECT_EQ(table.GetTrailing()[0], 0xDEADBEEFu);
  // Kind 22 falls in the second range (start 20, item 3), so its item would be 3 + 2 = 5, which is
  // not below the item count of 5.
  const SShipRecord* record = table.GetShipRecord(22);  // item 3 + 2 = 5, past the items
  EXPECT_EQ(record, nullptr);
  record = table.GetShipRecord(20);  // item 3: key 300 -> record 2
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Get(0), 3);
  EXPECT_FLOAT_EQ(record->GetEffectScale(), 1.25f);
  // Fields left unset by EmptyShipRecord read as none, whether low (1) or high (30).
  EXPECT_TRUE(SShipRecord::IsNone(record->Get(1)));
  EXPECT_TRUE(SShipRecord::IsNone(record->Get(30)));
}

TEST(ShipDataTable, LookupsByKind) {
  CShipDataTable table;
  ASSERT_TRUE(LoadBytes(table, datagen::BuildShipTableFile(SmallTable())));
  struct Case {
    int kind;
    int item;       // index of the item, -1 none
    int hullModel;  // hull model of its record, -1 no record
  };
  const Case cases[] = {
      {4, -1, -1},                    // below the first kind range
      {-3, -1, -1},                   // negative kinds never index
      {5, 0, 1},                      // first range, key 100 -> record 0
      {6, 1, 2},                      // key 101 -> record 1
      {7, 2, -1},                     // type 3: no record although key 300 is valid
      {8, 3, 3},                      // still the first range: item 3 (key 300 -> record 2)
      {9, 4, 2},                      // item 4, key 101
      {10, -1, -1},                   // past the item count
      {20, 3, 3},                     // second range starts at item 3
      {21, 4, 2},      {22, -1, -1},  // past the last range start, bounded by the item count
      {70000, -1, -1},
  };
  for (const Case& c : cases) {
    const SShipItem* item = table.FindItem(c.kind);
    if (c.item < 0) {
      EXPECT_EQ(item, nullptr) << c.kind;
    } else {
      ASSERT_NE(item, nullptr) << c.kind;
      // The pointer difference from kind 5's item, which is item 0, gives the item's index in the
      // table's contiguous item array.
      EXPECT_EQ(item - table.FindItem(5), c.item) << c.kind;
    }
    const SShipRecord* record = table.GetShipRecord(c.kind);
    if (c.hullModel < 0) {
      EXPECT_EQ(record, nullptr) << c.kind;
    } else {
      ASSERT_NE(record, nullptr) << c.kind;
      EXPECT_EQ(record->Get(0), c.hullModel) << c.kind;
    }
  }
}

TEST(ShipDataTable, RecordKeysOutsideTheRecordsHaveNoRecord) {
  ShipTableDef t = SmallTable();
  // Key 99 lies below the first record range (100). Key 305 maps to record 2 + 5 = 7, past the
  // three records. In both cases the item is still found but has no record.
  t.items[0].recordKey = 99;   // below the first record range
  t.items[1].recordKey = 305;  // record 2 + 5, past the records
  CShipDataTable table;
  ASSERT_TRUE(LoadBytes(table, datagen::BuildShipTableFile(t)));
  EXPECT_NE(table.FindItem(5), nullptr);
  EXPECT_EQ(table.GetShipRecord(5), nullptr);
  EXPECT_EQ(table.GetShipRecord(6), nullptr);
}

TEST(ShipDataTable, RangeLookupStaysInsideTheTarget) {
  // LookupRange takes the last range whose start is not above the value and gives -1 when the
  // index reaches the count. For example, 19 gives 0 + 9 = 9, which counts only while the count
  // exceeds 9. And 20 gives 60000, so it needs a count of at least 60001.
  const std::vector<SShipRange> ranges = {{10, 0}, {20, 60000}};
  struct Case {
    int value, count, index;
  };
  const Case cases[] = {{9, 100, -1},  {10, 100, 0},       {19, 100, 9},   {19, 9, -1},
                        {20, 100, -1}, {20, 60001, 60000}, {25, 60001, -1}};
  for (const Case& c : cases) EXPECT_EQ(CShipDataTable::LookupRange(ranges, c.value, c.count), c.index) << c.value;
  EXPECT_EQ(CShipDataTable::LookupRange({}, 5, 10), -1);
}

TEST(ShipDataTable, RepeatedSailNumberReplacesTheEarlierEntry) {
  ShipTableDef t = SmallTable();
  t.sails.push_back({7, 5, {60, 61, 62, 63, 64, 65}, 2.0f});
  CShipDataTable table;
  ASSERT_TRUE(LoadBytes(table, datagen::BuildShipTableFile(t)));
  // Sail 7 appears twice in the file, yet the table keeps two sails, and the later entry wins.
  EXPECT_EQ(table.GetSailData().size(), 2u);
  const CSailData* sail = table.FindSailData(7);
  ASSERT_NE(sail, nullptr);
  EXPECT_EQ(sail->kind, 5);
  EXPECT_EQ(sail->models[0], 60);
}

TEST(ShipDataTable, MalformedFilesFail) {
  const Bytes good = datagen::BuildShipTableFile(SmallTable());
  // Every shorter prefix is a short read somewhere.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    CShipDataTable table;
    EXPECT_FALSE(LoadBytes(table, Bytes(good.begin(), good.begin() + static_cast<long>(cut)))) << cut;
  }
  // Huge counts at each count's place fail before anything is allocated.
  ShipTableDef empty;
  const Bytes emptyFile = datagen::BuildShipTableFile(empty);
  std::vector<std::size_t> countOffsets;
  // Walks the empty table's header four bytes at a time, where each step lands on a count.
  for (std::size_t at = 0; at + 4 <= emptyFile.size(); at += 4) {
    if (at == 28) at += 2;  // the sail texture set id is a lone u16
    countOffsets.push_back(at);
  }
  ASSERT_EQ(countOffsets.size(), 12u);
  for (std::size_t at : countOffsets) {
    // Even a count of 1 must fail, because the empty file holds no bytes for that element.
    for (DWORD huge : {0xFFFFFFFFu, 0x40000000u, 1u}) {
      Bytes bad = emptyFile;
      std::memcpy(bad.data() + at, &huge, 4);
      CShipDataTable table;
      EXPECT_FALSE(LoadBytes(table, bad)) << at << " " << huge;
    }
  }
  // Ranges whose first values do not ascend.
  struct RangeCase {
    std::vector<datagen::ShipRangeDef> records, kinds;
  };
  // The third case has two equal starts (5 and 5), so ranges must strictly ascend.
  const RangeCase unsorted[] = {
      {{{300, 2}, {100, 0}}, {{5, 0}}},
      {{{100, 0}}, {{20, 3}, {5, 0}}},
      {{{100, 0}}, {{5, 0}, {5, 3}}},
  };
  for (const RangeCase& c : unsorted) {
    ShipTableDef t = SmallTable();
    t.recordRanges = c.records;
    t.kindRanges = c.kinds;
    CShipDataTable table;
    EXPECT_FALSE(LoadBytes(table, datagen::BuildShipTableFile(t)));
  }
  CShipDataTable table;
  // Load from a path fails when no file exists there.
  EXPECT_FALSE(table.Load("/nonexistent/ship-table.bin"));
}

TEST(ShipDataTable, DemoTableHoldsTheTourShips) {
  CShipDataTable table;
  ASSERT_TRUE(LoadBytes(table, datagen::BuildShipTableFile(datagen::DemoShipTable())));
  // Kinds 2 and 15 must each reach a record with a hull model and a second rig model.
  for (int kind : {2, 15}) {
    const SShipRecord* record = table.GetShipRecord(kind);
    ASSERT_NE(record, nullptr) << kind;
    EXPECT_FALSE(SShipRecord::IsNone(record->Get(SShipRecord::kHullModel)));
    EXPECT_FALSE(SShipRecord::IsNone(record->Get(SShipRecord::kRigModel + 1)));
  }
  const SShipItem* carrack = table.FindItem(15);
  ASSERT_NE(carrack, nullptr);
  // Type 3 items got no record above. The carrack, whose record was just checked, must carry type
  // 1 or 2.
  EXPECT_TRUE(carrack->type == 1 || carrack->type == 2);
  // The player's ship: hull colour 10, emblem 1100002, sail colour 0.
  EXPECT_NE(table.GetColourRecord(10), nullptr);
  EXPECT_NE(table.GetEmblemTexture(2), 0xFFFF);
  EXPECT_NE(table.GetSailColourTexture(0), 0xFFFF);
}

}  // namespace
