/*
 * Loads CQSMap from byte buffers built with datagen or assembled word by word, then checks field
 * queries, sound-bank selection, the seagull-path and life-sound extras, and their handling of
 * malformed input. The extras, as built here, are a leading zero word and a seagull section of
 * field id, path count and per path a point count with xyz floats, ended by a zero id. A
 * life-sound section of field id, count and x, y, z, kind per sound follows, also ended by a zero
 * id. A fault in the field table keeps the records read before it. A fault anywhere in the extras
 * leaves every field without paths or sounds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/tests/TestFiles.h"
#include "game/QSMap.h"
#include "game/tests/FakeSoundService.h"
#include "tools/datagen/ContainerWriter.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/datagen/MapDataWriter.h"

namespace {

using datagen::Bytes;

// A failed build is recorded by EXPECT_TRUE, but the bytes built so far are still returned.
Bytes FieldContent(const std::vector<datagen::MapFieldDef>& fields) {
  Bytes out;
  EXPECT_TRUE(datagen::BuildMapFieldContent(fields, out));
  return out;
}

BOOL LoadFields(CQSMap& map, Bytes content) {
  // The Bytes parameter is taken by value, so the buffer the stream reads outlives the Load call.
  CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
  return map.Load(stream);
}

BOOL LoadExtras(CQSMap& map, Bytes content) {
  CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
  return map.LoadSeagullPaths(stream);
}

datagen::MapFieldDef Field(DWORD id, DWORD kind) {
  datagen::MapFieldDef f;
  f.name = u"F";
  f.id = id;
  f.kind = kind;
  f.text1 = "t1";
  f.text2 = "t2";
  f.landNumber = 5;
  f.seBankArea = 7;
  f.seBankTown = 8;
  f.seBankTownVariant = 9;
  f.block[3] = -4;
  return f;
}

void AppendU32(Bytes& b, DWORD v) {
  datagen::AppendU32(b, v);
}
void AppendFloat(Bytes& b, float f) {
  // Copies the float's bit pattern into a word so it is written like any other u32.
  DWORD v;
  std::memcpy(&v, &f, 4);
  datagen::AppendU32(b, v);
}

TEST(QSMapTest, DemoMapRoundTrip) {
  const datagen::MapDataDef demo = datagen::DemoMapData();
  CQSMap map;
  ASSERT_TRUE(LoadFields(map, FieldContent(demo.fields)));
  ASSERT_TRUE(LoadExtras(map, datagen::BuildMapExtrasContent(demo.extras)));
  ASSERT_EQ(map.GetCount(), 2u);

  ASSERT_TRUE(map.SelectField(static_cast<int>(datagen::kDemoTownFieldId)));
  EXPECT_EQ(map.GetFieldKind(), 1);
  EXPECT_EQ(map.GetFieldClass(), 1);
  EXPECT_EQ(map.GetCurrentLandNumber(), datagen::kDemoTownLandNumber);
  EXPECT_EQ(map.GetCurrent()->name, u"Harbour Town");
  const auto& paths = map.GetCurrent()->seagullPaths;
  ASSERT_GE(paths.size(), 3u);
  ASSERT_LE(paths.size(), 5u);
  for (const auto& path : paths) {
    ASSERT_GE(path.size(), 7u);
    ASSERT_LE(path.size(), 11u);
    // Each stored path is closed, so its last point repeats the first.
    EXPECT_EQ(path.front(), path.back());
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      EXPECT_GE(path[i].y, 2000.0f);
      EXPECT_LE(path[i].y, 3500.0f);
      EXPECT_EQ(path[i].w, 1.0f);
      const float dx = path[i + 1].x - path[i].x, dz = path[i + 1].z - path[i].z;
      // Consecutive points must differ in the horizontal plane by more than 1.
      EXPECT_GT(dx * dx + dz * dz, 1.0f) << "vertical leg";
    }
  }
  const auto& sounds = map.GetCurrent()->lifeSounds;
  ASSERT_FALSE(sounds.empty());
  bool kinds[2] = {};
  for (const SLifeSound& s : sounds) {
    ASSERT_TRUE(s.kind == 0 || s.kind == 1);
    kinds[s.kind] = true;
  }
  EXPECT_TRUE(kinds[0] && kinds[1]);

  ASSERT_TRUE(map.SelectField(static_cast<int>(datagen::kVoyageFieldId)));
  EXPECT_TRUE(map.IsOpenSeaField());
  EXPECT_EQ(map.GetFieldClass(), 0);
  EXPECT_FALSE(map.IsMoveBetweenSeaAreas());
}

TEST(QSMapTest, FieldRecordsAndQueries) {
  CQSMap map;
  ASSERT_TRUE(LoadFields(map, FieldContent({Field(10, 0), Field(11, 0), Field(12, 7), Field(13, 10), Field(14, 4)})));
  const CQSMapData* r = map.Find(12);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->text1, "t1");
  EXPECT_EQ(r->text2, "t2");
  EXPECT_EQ(r->block[3], -4);
  EXPECT_EQ(r->seBankTownVariant, 9u);
  EXPECT_EQ(r->stateByte, 3);

  // No record: every query answers its default.
  EXPECT_FALSE(map.SelectField(99));
  // With no field selected, the queries answer kind -1, class 1, id and land number -1, not open
  // sea. The sound-bank load still returns 1.
  EXPECT_EQ(map.GetFieldKind(), -1);
  EXPECT_EQ(map.GetFieldClass(), 1);
  EXPECT_EQ(map.GetCurrentFieldId(), -1);
  EXPECT_EQ(map.GetCurrentLandNumber(), -1);
  EXPECT_FALSE(map.IsOpenSeaField());
  EXPECT_EQ(map.LoadFieldSoundBanks(0, 0), 1);

  map.SelectField(10);
  // Selecting the same kind-0 field twice does not count as moving between sea areas. Moving on to
  // the other kind-0 field 11 does.
  map.SelectField(10);
  EXPECT_FALSE(map.IsMoveBetweenSeaAreas());
  map.SelectField(11);
  EXPECT_TRUE(map.IsMoveBetweenSeaAreas());
  map.SelectField(12);
  EXPECT_TRUE(map.IsFieldKind6To8());
  // Kind 7 falls in the 6 to 8 range with class 0, while kind 10 has class 2.
  EXPECT_EQ(map.GetFieldClass(), 0);
  map.SelectField(13);
  EXPECT_TRUE(map.IsFieldKind2Or9Or10());
  EXPECT_EQ(map.GetFieldClass(), 2);

  map.SetFieldState(14, 9, 1, 2);
  map.SetFieldValues(14, 5, 6);
  // Setting values on the unknown id 99 is ignored.
  map.SetFieldValues(99, 5, 6);
  EXPECT_EQ(map.Find(14)->stateByte, 9);
  EXPECT_EQ(map.Find(14)->stateValue3, 2);
  EXPECT_EQ(map.Find(14)->fieldValue3, 6);

  map.Clear();
  EXPECT_EQ(map.GetCount(), 0u);
  EXPECT_EQ(map.GetCurrent(), nullptr);
}

TEST(QSMapTest, SoundBanksByFieldKind) {
  gametest::FakeSoundService sound;
  CQSMap map;
  ASSERT_TRUE(LoadFields(map, FieldContent({Field(1, 0), Field(2, 1), Field(3, 10), Field(4, 5), Field(5, 11)})));
  const struct {
    int id;
    BOOL result;
    const char* load;
  } cases[] = {{1, 1, "sea 3"}, {2, 1, "town 8 9 4"}, {3, 1, "town 2 2 0"}, {4, 1, "area 7 4"}, {5, 0, nullptr}};
  for (const auto& c : cases) {
    sound.loads.clear();
    map.SelectField(c.id);
    EXPECT_EQ(map.LoadFieldSoundBanks(3, 4), c.result) << c.id;
    if (c.load) {
      ASSERT_EQ(sound.loads.size(), 1u);
      EXPECT_EQ(sound.loads[0], c.load);
    } else {
      EXPECT_TRUE(sound.loads.empty());
    }
  }
}

TEST(QSMapTest, PathsAreClosedAndUnknownFieldsSkipped) {
  CQSMap map;
  ASSERT_TRUE(LoadFields(map, FieldContent({Field(20, 1)})));
  Bytes b;
  AppendU32(b, 0);
  // Unknown field 77 first: its payload is read and skipped.
  AppendU32(b, 77);
  AppendU32(b, 1);
  AppendU32(b, 1);
  for (int i = 0; i < 3; ++i) AppendFloat(b, 9.0f);
  AppendU32(b, 20);
  AppendU32(b, 2);
  AppendU32(b, 3);
  for (int i = 0; i < 3; ++i) {
    AppendFloat(b, 100.0f * i);
    AppendFloat(b, 2500.0f);
    AppendFloat(b, 50.0f * i);
  }
  AppendU32(b, 0);  // an empty path
  AppendU32(b, 0);
  AppendU32(b, 77);
  AppendU32(b, 1);
  for (int i = 0; i < 4; ++i) AppendU32(b, 0);
  AppendU32(b, 20);
  AppendU32(b, 1);
  AppendFloat(b, 1.0f);
  AppendFloat(b, 2.0f);
  AppendFloat(b, 3.0f);
  AppendU32(b, 1);
  AppendU32(b, 0);
  ASSERT_TRUE(LoadExtras(map, b));
  const CQSMapData* r = map.Find(20);
  ASSERT_EQ(r->seagullPaths.size(), 2u);
  ASSERT_EQ(r->seagullPaths[0].size(), 4u);
  // Three stored points come back as four, because the first is appended to close the path.
  EXPECT_EQ(r->seagullPaths[0][3], r->seagullPaths[0][0]);
  EXPECT_EQ(r->seagullPaths[0][2].x, 200.0f);
  // An empty path is kept as an empty entry and is not closed.
  EXPECT_TRUE(r->seagullPaths[1].empty());
  ASSERT_EQ(r->lifeSounds.size(), 1u);
  EXPECT_EQ(r->lifeSounds[0].kind, 1);
  EXPECT_EQ(r->lifeSounds[0].z, 3.0f);
}

TEST(QSMapTest, MalformedFieldTables) {
  const Bytes good = FieldContent({Field(1, 0), Field(2, 1)});
  // Truncated anywhere: 0, never a crash.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    CQSMap map;
    // Every proper prefix of a valid table must fail.
    EXPECT_FALSE(LoadFields(map, Bytes(good.begin(), good.begin() + static_cast<long>(cut)))) << cut;
  }
  struct Case {
    const char* what;
    Bytes content;
  };
  Bytes huge = good;
  // The first word becomes 0x7FFFFFFF, a record count far beyond the data.
  huge[0] = 0xFF;
  huge[1] = 0xFF;
  huge[2] = 0xFF;
  huge[3] = 0x7F;
  Bytes unterminated;
  AppendU32(unterminated, 1);
  // The wide name starts but its terminator never arrives before the data ends.
  unterminated.push_back('A');
  unterminated.push_back(0);
  for (int i = 0; i < 80; ++i) unterminated.push_back('x');
  Bytes noText = FieldContent({Field(1, 0)});
  // Remove the terminators of both narrow strings and everything after them.
  noText.resize(4 + 4 + 16 + 1);
  const Case cases[] = {{"huge count", huge}, {"unterminated name", unterminated}, {"cut in text", noText}};
  for (const Case& c : cases) {
    CQSMap map;
    EXPECT_FALSE(LoadFields(map, c.content)) << c.what;
  }
  // Records read before a fault stay.
  Bytes partial = FieldContent({Field(1, 0), Field(2, 1), Field(3, 1)});
  // Cutting 12 bytes damages only the third record, so the first two stay loaded.
  partial.resize(partial.size() - 12);
  CQSMap map;
  EXPECT_FALSE(LoadFields(map, partial));
  EXPECT_EQ(map.GetCount(), 2u);
}

TEST(QSMapTest, MalformedExtras) {
  auto section = [](std::initializer_list<DWORD> words) {
    Bytes b;
    for (DWORD w : words) AppendU32(b, w);
    return b;
  };
  struct Case {
    const char* what;
    Bytes content;
  };
  const Case cases[] = {
      {"empty", {}},
      {"no seagull terminator", section({0, 20, 0})},
      {"path count past the data", section({0, 20, 1000, 0, 0})},
      {"points past the data", section({0, 20, 1, 5, 0, 0, 0, 0, 0})},
      {"huge point count", section({0, 20, 1, 0x7FFFFFFF, 0, 0})},
      {"no life-sound section", section({0, 0})},
      {"sounds past the data", section({0, 0, 20, 3, 0, 0, 0, 0, 0})},
      {"no life-sound terminator", section({0, 0, 20, 0})},
      {"unknown field with bad payload", section({0, 77, 0x7FFFFFFF, 0, 0})},
  };
  for (const Case& c : cases) {
    CQSMap map;
    ASSERT_TRUE(LoadFields(map, FieldContent({Field(20, 1)})));
    EXPECT_FALSE(LoadExtras(map, c.content)) << c.what;
    // Each failing case leaves field 20 with neither paths nor sounds.
    EXPECT_TRUE(map.Find(20)->seagullPaths.empty()) << c.what;
    EXPECT_TRUE(map.Find(20)->lifeSounds.empty()) << c.what;
  }
}

// A negative path, point or sound count leaves its entry empty and the
// rest of the file loads.
TEST(QSMapTest, NegativeCountsLeaveTheirEntryEmpty) {
  CQSMap map;
  ASSERT_TRUE(LoadFields(map, FieldContent({Field(20, 1), Field(21, 1)})));
  Bytes b;
  AppendU32(b, 0);
  AppendU32(b, 20);
  // The count -1 yields no paths, and reading continues with field 21.
  AppendU32(b, 0xFFFFFFFF);  // -1 paths
  AppendU32(b, 21);
  AppendU32(b, 2);
  AppendU32(b, 0xFFFFFFFE);  // a path of -2 points
  // A one-point path is closed into two equal points.
  AppendU32(b, 1);           // a path of one point
  for (float v : {4.0f, 5.0f, 6.0f}) AppendFloat(b, v);
  AppendU32(b, 0);
  AppendU32(b, 20);
  // Even the most negative sound count leaves field 20 without sounds while field 21's sound still
  // loads.
  AppendU32(b, 0x80000000);  // the most negative sound count
  AppendU32(b, 21);
  AppendU32(b, 1);
  for (float v : {7.0f, 8.0f, 9.0f}) AppendFloat(b, v);
  AppendU32(b, 3);
  AppendU32(b, 0);
  ASSERT_TRUE(LoadExtras(map, b));
  EXPECT_TRUE(map.Find(20)->seagullPaths.empty());
  EXPECT_TRUE(map.Find(20)->lifeSounds.empty());
  const CQSMapData* r = map.Find(21);
  ASSERT_EQ(r->seagullPaths.size(), 2u);
  EXPECT_TRUE(r->seagullPaths[0].empty());
  ASSERT_EQ(r->seagullPaths[1].size(), 2u);
  EXPECT_EQ(r->seagullPaths[1][0].y, 5.0f);
  EXPECT_EQ(r->seagullPaths[1][1], r->seagullPaths[1][0]);
  ASSERT_EQ(r->lifeSounds.size(), 1u);
  EXPECT_EQ(r->lifeSounds[0].kind, 3);
  EXPECT_EQ(r->lifeSounds[0].z, 9.0f);
}

TEST(QSMapTest, LoadsContainerFiles) {
  coretest::TempDir dir;
  const std::string path2 = dir.Path("dt000000.bin"), path6 = dir.Path("gb000006.bin");
  std::string error;
  // Writes both container files from the demo data, with the field table in one and the extras in
  // the other.
  ASSERT_TRUE(datagen::WriteMapData(path2, path6, datagen::DemoMapData(), error)) << error;
  CQSMap map;
  EXPECT_TRUE(map.Load(path2.c_str()));
  EXPECT_TRUE(map.LoadSeagullPaths(path6.c_str()));
  EXPECT_EQ(map.GetCount(), 2u);
  CQSMap other;
  EXPECT_FALSE(other.Load(dir.Path("missing.bin").c_str()));
  dir.Write("plain.bin", FieldContent({Field(1, 0)}));
  // A bare field table outside a container file fails to load by path.
  EXPECT_FALSE(other.Load(dir.Path("plain.bin").c_str()));
}

TEST(QSMapTest, LifeSoundsPlayWithinRange) {
  gametest::FakeSoundService sound;
  CQSMap map;
  ASSERT_TRUE(LoadFields(map, FieldContent({Field(20, 1)})));
  Bytes b;
  AppendU32(b, 0);
  AppendU32(b, 0);
  AppendU32(b, 20);
  AppendU32(b, 4);
  const struct {
    float x;
    int kind;
  } points[] = {{49999.0f, 0}, {50001.0f, 0}, {100.0f, 1}, {200.0f, 3}};
  for (const auto& p : points) {
    AppendFloat(b, p.x);
    AppendFloat(b, 0.0f);
    AppendFloat(b, 0.0f);
    AppendU32(b, static_cast<DWORD>(p.kind));
  }
  AppendU32(b, 0);
  ASSERT_TRUE(LoadExtras(map, b));

  CQSLifeSoundList list;
  // Before a field is selected, Build creates no sounds.
  list.Build(map);
  EXPECT_TRUE(list.GetSounds().empty());
  map.SelectField(20);
  // Fixing the seed makes the random first timers repeatable.
  std::srand(7);
  list.Build(map);
  ASSERT_EQ(list.GetSounds().size(), 4u);
  for (const CQSChildLifeSound& s : list.GetSounds()) {
    // Every timer starts between 5 and 12 seconds.
    EXPECT_GE(s.timer, 5.0f);
    EXPECT_LE(s.timer, 12.0f);
  }
  const float farTimer = std::next(list.GetSounds().begin())->timer;
  const D3DXVECTOR4 listener(0.0f, 0.0f, 0.0f, 1.0f);
  // 60 seconds in 0.5 s steps: the near sounds play every 5 to 12 seconds.
  for (int i = 0; i < 120; ++i) list.Update(0.5f, listener);
  int near0 = 0, kind1 = 0;
  for (const auto& p : sound.played) {
    // The point beyond 50000 and the kind-3 point never play.
    EXPECT_NE(p.x, 50001.0f);
    EXPECT_NE(p.x, 200.0f);
    if (p.x == 49999.0f) {
      EXPECT_EQ(p.id, 515);
      ++near0;
    }
    if (p.x == 100.0f) {
      EXPECT_EQ(p.id, 516);
      ++kind1;
    }
  }
  // Over 60 s with a 5 to 12 s interval, the near kind-0 sound plays between 4 and 12 times.
  EXPECT_GE(near0, 4);
  EXPECT_LE(near0, 12);
  EXPECT_GE(kind1, 4);
  // The out-of-range sound's timer does not count down at all.
  EXPECT_EQ(std::next(list.GetSounds().begin())->timer, farTimer);
  list.RemoveAll();
  EXPECT_TRUE(list.GetSounds().empty());
}

}  // namespace
