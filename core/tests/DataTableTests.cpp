/*
 * Tests SDataTables, which loads five record tables (ammo, cannons, ship kinds, emotions and
 * weapon equipment) from a single content buffer that the datagen writer builds. It also tests
 * CStringArchive and the string containers that serialize through it. The load checks cover
 * duplicate ids, field order, empty tables, a negative count, truncation and random byte damage.
 * The archive checks cover the length and count encodings, reading 8-bit strings in the active
 * code page, round trips, refusing cut data and the array's growth rule.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/DataTables.h"
#include "core/UStringArray.h"
#include "core/UStringList.h"
#include "platform/win32/Win32.h"
#include "tools/datagen/DataTableWriter.h"

namespace {

datagen::DataTablesDef SmallTables() {
  datagen::DataTablesDef t;
  t.ammo = {{1, u"Shot"}};
  t.cannons = {{7, u"First", u"one", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
               {7, u"Second", u"two", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}};
  t.shipKinds = {{3, u"Sloop", u"small", {1, 2, 3, 4, 5, 6, 7}, {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}}};
  t.emotions = {{1, u"None", 10, 20, {}}, {2, u"Three", 11, 21, {5, 6, 7}}};
  t.equipWeapons = {{9, 1, 2, -3}};
  return t;
}

// Builds the content in memory and loads it from a stream without any file container; the build
// itself must succeed for a result to mean anything.
bool Load(SDataTables& tables, const datagen::DataTablesDef& def) {
  datagen::Bytes content;
  EXPECT_TRUE(datagen::BuildDataTablesContent(def, content));
  CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
  return tables.Load(stream) != 0;
}

TEST(DataTables, LoadsTheFiveTables) {
  SDataTables tables;
  ASSERT_TRUE(Load(tables, SmallTables()));
  ASSERT_NE(tables.ammo.Find(1), nullptr);
  EXPECT_EQ(tables.ammo.Find(1)->GetName(), u"Shot");
  // Two cannons with the same id: the second stays.
  ASSERT_EQ(tables.cannons.GetCount(), 1u);
  const CDataCannon* cannon = tables.cannons.FindRecord(7);
  ASSERT_NE(cannon, nullptr);
  EXPECT_EQ(cannon->GetName(), u"Second");
  EXPECT_EQ(cannon->GetSecondText(), u"two");
  EXPECT_EQ(cannon->m_values[0], 11);
  EXPECT_EQ(cannon->m_values[9], 20);
  // Ship kinds keep the file's ints 5 to 7 first, then 1 to 4.
  const CDataShipKind* ship = tables.shipKinds.FindRecord(3);
  ASSERT_NE(ship, nullptr);
  const int expected[7] = {5, 6, 7, 1, 2, 3, 4};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ship->m_values[i], expected[i]) << i;
  EXPECT_FLOAT_EQ(ship->m_floats[5], 5.5f);
  // Emotions: count 0 gives an empty value string; 3 values give three units.
  EXPECT_TRUE(tables.emotions.FindRecord(1)->m_values.empty());
  EXPECT_EQ(tables.emotions.FindRecord(2)->m_values, (std::u16string{5, 6, 7}));
  EXPECT_EQ(tables.emotions.FindRecord(2)->m_value2, 21);
  const CDataEquipWeapon* weapon = tables.equipWeapons.FindRecord(9);
  ASSERT_NE(weapon, nullptr);
  EXPECT_EQ(weapon->m_value3, -3);
  EXPECT_TRUE(weapon->GetName().empty());
  EXPECT_EQ(tables.cannons.Find(99), nullptr);
}

TEST(DataTables, FailuresEndTheLoad) {
  // A table whose count is 0 fails the whole file, even with the others present.
  for (int empty = 0; empty < 5; ++empty) {
    datagen::DataTablesDef def = SmallTables();
    switch (empty) {
      case 0:
        def.ammo.clear();
        break;
      case 1:
        def.cannons.clear();
        break;
      case 2:
        def.shipKinds.clear();
        break;
      case 3:
        def.emotions.clear();
        break;
      default:
        def.equipWeapons.clear();
        break;
    }
    SDataTables tables;
    EXPECT_FALSE(Load(tables, def)) << "empty table " << empty;
  }
  // A negative emotion count.
  datagen::DataTablesDef negative = SmallTables();
  // 0x8001 has its top bit set, so read as a signed 16-bit count it is -32767.
  negative.emotions[1].countOverride = 0x8001;
  SDataTables tables;
  EXPECT_FALSE(Load(tables, negative));
  // After the failure the emotion table holds nothing.
  EXPECT_EQ(tables.emotions.GetCount(), 0u);
  // Content cut anywhere: never a read past the end, always a failure.
  datagen::Bytes content;
  ASSERT_TRUE(datagen::BuildDataTablesContent(SmallTables(), content));
  for (std::size_t cut = 0; cut < content.size(); ++cut) {
    CMemPack stream(content.data(), static_cast<DWORD>(cut));
    SDataTables cutTables;
    EXPECT_FALSE(cutTables.Load(stream)) << "cut at " << cut;
  }
  // A huge directory or record count.
  datagen::DataTablesDef huge = SmallTables();
  huge.directoryCount = 0;
  ASSERT_TRUE(datagen::BuildDataTablesContent(huge, content));
  // The first four bytes become 0xFFFFFFFF, a count far beyond what content of this size could
  // hold.
  content[0] = content[1] = content[2] = content[3] = 0xFF;
  CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
  EXPECT_FALSE(tables.Load(stream));
}

TEST(DataTables, TheDemoTablesLoad) {
  SDataTables tables;
  ASSERT_TRUE(Load(tables, datagen::DemoDataTables()));
  EXPECT_EQ(tables.emotions.GetCount(), 46u);
  EXPECT_EQ(tables.shipKinds.GetCount(), 3u);
}

TEST(StringArchive, EncodesLengthsAndCountsInTheirThreeForms) {
  const struct {
    std::size_t length;
    std::size_t prefixBytes;  // marker (3) + length field
  } cases[] = {{0, 4}, {0xFE, 4}, {0xFF, 6}, {0xFFFD, 6}, {0xFFFE, 10}, {70000, 10}};
  for (const auto& c : cases) {
    CStringArchive out;
    // Each é is one UTF-16 unit, so the text takes 2 bytes per character.
    const std::u16string text(c.length, u'\u00e9');
    out.WriteString(text);
    ASSERT_EQ(out.GetBuffer().size(), c.prefixBytes + 2 * c.length) << c.length;
    EXPECT_EQ(out.GetBuffer()[0], 0xFF);
    EXPECT_EQ(out.GetBuffer()[1], 0xFE);
    EXPECT_EQ(out.GetBuffer()[2], 0xFF);
    CStringArchive in(out.GetBuffer().data(), out.GetBuffer().size());
    std::u16string back;
    ASSERT_TRUE(in.ReadString(back));
    EXPECT_EQ(back, text);
  }
  for (std::size_t count : {std::size_t(0), std::size_t(0xFFFE), std::size_t(0xFFFF), std::size_t(100000)}) {
    CStringArchive out;
    out.WriteCount(count);
    // Counts below 0xFFFF take 2 bytes, and 0xFFFF or more take 6.
    EXPECT_EQ(out.GetBuffer().size(), count < 0xFFFF ? 2u : 6u);
    CStringArchive in(out.GetBuffer().data(), out.GetBuffer().size());
    EXPECT_EQ(in.ReadCount(), count);
  }
  // The exact bytes of a short string: marker, length, UTF-16.
  CStringArchive out;
  out.WriteString(u"Hi");
  // Traced: marker FF FE FF, the length 2 in one byte, then 'H' and 'i' as little-endian UTF-16
  // units.
  EXPECT_EQ(out.GetBuffer(), (std::vector<BYTE>{0xFF, 0xFE, 0xFF, 0x02, 'H', 0, 'i', 0}));
}

TEST(StringArchive, ReadsEightBitStringsInTheAnsiCodePage) {
  // Under code page 932 the two bytes of the second string form one character, which reads back as
  // the single unit U+3042.
  ASSERT_TRUE(win32::SetActiveCodePage(932));
  CStringArchive out;
  out.WriteAnsiString("abc");
  out.WriteAnsiString("\x82\xA0");  // one double-byte character
  out.WriteAnsiString(std::string(300, 'x'));
  CStringArchive in(out.GetBuffer().data(), out.GetBuffer().size());
  std::u16string text;
  ASSERT_TRUE(in.ReadString(text));
  EXPECT_EQ(text, u"abc");
  ASSERT_TRUE(in.ReadString(text));
  EXPECT_EQ(text, u"\u3042");
  ASSERT_TRUE(in.ReadString(text));
  EXPECT_EQ(text, std::u16string(300, u'x'));
}

TEST(StringArchive, ContainersRoundTripAndRefuseDamage) {
  CUStringList list;
  list.AddTail(u"one");
  list.AddTail(u"two");
  // AddHead puts "zero" before the others, so the round trip also checks that order is kept.
  list.AddHead(u"zero");
  CStringArchive out;
  list.Serialize(out);
  CUStringList back;
  CStringArchive in(out.GetBuffer().data(), out.GetBuffer().size());
  ASSERT_TRUE(back.Serialize(in));
  EXPECT_EQ(std::vector<std::u16string>(back.begin(), back.end()),
            (std::vector<std::u16string>{u"zero", u"one", u"two"}));

  CUStringList empty;
  CStringArchive emptyOut;
  empty.Serialize(emptyOut);
  EXPECT_EQ(emptyOut.GetBuffer(), (std::vector<BYTE>{0, 0})) << "an empty list writes only the count 0";

  CUStringArray array;
  array.Add(u"a");
  array.Add(u"");
  array.Add(std::u16string(400, u'z'));
  CStringArchive arrayOut;
  array.Serialize(arrayOut);
  // Every strict prefix of the serialized array must fail and leave the array empty.
  for (std::size_t cut = 0; cut < arrayOut.GetBuffer().size(); ++cut) {
    CStringArchive damaged(arrayOut.GetBuffer().data(), cut);
    CUStringArray loaded;
    EXPECT_FALSE(loaded.Serialize(damaged)) << "cut at " << cut;
    EXPECT_EQ(loaded.GetSize(), 0u);
  }
  CStringArchive whole(arrayOut.GetBuffer().data(), arrayOut.GetBuffer().size());
  CUStringArray loaded;
  ASSERT_TRUE(loaded.Serialize(whole));
  ASSERT_EQ(loaded.GetSize(), 3u);
  EXPECT_EQ(loaded.GetAt(2), std::u16string(400, u'z'));
  // GetAt past the size (index 5 of 3) gives an empty string.
  EXPECT_EQ(loaded.GetAt(5), u"");
}

TEST(StringArchive, ArrayGrowthFollowsTheFrameworkRules) {
  CUStringArray array;
  array.SetSize(3, 10);
  EXPECT_EQ(array.GetCapacity(), 10u) << "grows by growBy";
  array.SetSize(11, 10);
  // With growBy 10, capacity grows in steps of 10: size 11 needs a second step and gets 20.
  EXPECT_EQ(array.GetCapacity(), 20u);
  CUStringArray automatic;
  automatic.SetSize(1);
  EXPECT_EQ(automatic.GetCapacity(), 4u) << "size / 8 clamped to at least 4";
  automatic.SetSize(100);
  // From capacity 4, size 100 gives exactly the requested 100; the next growth, to 101, adds a
  // step of 12 and reaches 112.
  EXPECT_EQ(automatic.GetCapacity(), 100u);
  automatic.SetSize(101);
  EXPECT_EQ(automatic.GetCapacity(), 112u) << "100 / 8 = 12";
}

}  // namespace

namespace {

TEST(DataTables, RandomDamageNeverReadsOutsideTheContent) {
  datagen::Bytes good;
  ASSERT_TRUE(datagen::BuildDataTablesContent(SmallTables(), good));
  // The fixed seed makes the 3000 damaged copies the same on every run.
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    datagen::Bytes b = good;
    // The mask is 1 to 255 and never 0, so each round changes at least one bit of one byte.
    b[rng() % b.size()] ^= static_cast<BYTE>(1 + rng() % 255);
    CMemPack stream(b.data(), static_cast<DWORD>(b.size()));
    SDataTables tables;
    // Damage can leave content that still loads; when it does, ammo must hold records, since an
    // empty table fails the load.
    if (tables.Load(stream)) {
      EXPECT_GT(tables.ammo.GetCount(), 0u);
    }
  }
}

}  // namespace
