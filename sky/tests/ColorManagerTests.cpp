// Sky state records and the colour manager over colour tables built by the
// data set builder's writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "core/WinMemFile.h"
#include "sky/ColorManager.h"
#include "sky/SkyWorld.h"
#include "tools/datagen/ColorTableWriter.h"

namespace {

using datagen::Bytes;
using datagen::ColorRecord;
using datagen::ColorTable;

// A move between sea areas on demand.
class FakeSkyWorld : public ISkyWorld {
 public:
  // The fake reports a fixed player at the origin in month 1 at time 0.5, so only the sea-area
  // flag below changes between tests.
  BOOL HasPlayer() override { return TRUE; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    *p = D3DXVECTOR4(0, 0, 0, 1);
    return TRUE;
  }
  float GetMonthOfYear() override { return 1.0f; }
  float GetTimeOfDay() override { return 0.5f; }
  // Tests set this flag to TRUE before Start to take the manager's sea-area transition path
  // instead of a jump.
  BOOL IsMoveBetweenSeaAreas() override { return moving; }
  BOOL moving = FALSE;
};

// Records whose water colour's red channel tells them apart.
ColorRecord Record(BYTE red) {
  // Starts from the temperate demo record so every other field holds ordinary values, and only the
  // red byte of the first water colour differs between records.
  ColorRecord r = datagen::DemoColorRecord(datagen::kColorTemperate);
  r.water[0] = {red, 0, 0, 255};
  return r;
}

// 2 x 2 grid: (0,0) -> 0, (1,0) -> 1, (0,1) -> 2, (1,1) -> 7 (not a record).
ColorTable SmallTable() {
  ColorTable t;
  t.columns = 2;
  t.rows = 2;
  // Entry 7 points past the three records, so cell (1,1) exercises the check that an index must be
  // below the record count.
  t.grid = {0, 1, 2, 7};
  t.records = {Record(0), Record(100), Record(200)};
  return t;
}

class ColorManagerTest : public ::testing::Test {
 protected:
  // The manager writes into the global CurrentColorSet, so each test saves it and starts from a
  // default set; this is why a manager with no tables leaves Red() at 0.
  void SetUp() override {
    m_saved = CurrentColorSet;
    CurrentColorSet = SColorSet();
    SetSkyWorld(&world);
  }
  void TearDown() override {
    // Clears the sky world before the fake member is destroyed, then restores the saved colours so
    // later tests see no leftovers.
    SetSkyWorld(nullptr);
    CurrentColorSet = m_saved;
  }
  // Wraps the byte buffer in a CWinMemFile and expects CreateFromFile to report success even for
  // the malformed buffers; the tests judge those through HasTables and GetFault instead.
  void Load(CColorManager& manager, const Bytes& bytes) {
    CWinMemFile file(bytes.data(), DWORD(bytes.size()));
    EXPECT_TRUE(manager.CreateFromFile(file));
  }
  // The colour set holds channels as floats in 0..1, so scaling by 255 recovers the red byte given
  // to Record.
  static float Red() { return CurrentColorSet.water[0][0] * 255.0f; }

  FakeSkyWorld world;

 private:
  SColorSet m_saved;
};

TEST(SkyStateRecordTest, RoundTripsThroughTheStoredForm) {
  for (int region = 0; region < datagen::kColorRegionCount; ++region) {
    const SkyState state = datagen::DemoColorRecord(datagen::DemoColorRegion(region)).sky;
    SkyStateRecord record;
    // Writes, reads and writes again; once a value has been quantised, a second pass must give
    // identical bytes, which the memcmp checks.
    state.WriteRecord(record);
    SkyState read;
    read.ReadRecord(record);
    SkyStateRecord again;
    read.WriteRecord(again);
    EXPECT_EQ(std::memcmp(record.bytes, again.bytes, kSkyStateRecordSize), 0) << region;
    // Byte-quantised channels may differ by up to one step of 1/255, while the fields checked with
    // EXPECT_EQ must come back exactly.
    EXPECT_NEAR(read.day.sky.r, state.day.sky.r, 1.0 / 255);
    EXPECT_NEAR(read.day.sun.intensity, state.day.sun.intensity, 0.01);
    EXPECT_EQ(read.day.sun.asymmetry, state.day.sun.asymmetry);
    EXPECT_EQ(read.extinction2.heightScale, state.extinction2.heightScale);
    EXPECT_EQ(read.moon.glowStrength, state.moon.glowStrength);
    // Sky alpha is expected to read back as exactly 1.
    EXPECT_EQ(read.day.sky.a, 1.0f);
    EXPECT_TRUE(read.IsValid());
  }
}

TEST(SkyStateRecordTest, FieldsSitWhereTheLayoutPutsThem) {
  SkyStateRecord record;
  record.bytes[0] = 255;  // sun red
  // The expected values show the scales: 150 / 100 gives intensity 1.5, 50 / 100 gives strength
  // 0.5, and 51 / 255 gives ambient alpha 0.2.
  record.bytes[3] = 150;  // sun intensity
  record.bytes[19] = 50;  // sky strength
  record.bytes[43] = 51;  // ambient alpha
  record.bytes[47] = 30;  // moon intensity
  record.bytes[63] = 20;  // second sky strength
  record.bytes[71] = 10;  // second extinction strength
  const float height = 0.25f;
  // The second extinction's height scale sits as a raw 4-byte float at offset 72, so it must read
  // back unchanged.
  std::memcpy(record.bytes + 72, &height, 4);
  SkyState s;
  s.ReadRecord(record);
  EXPECT_EQ(s.day.sun.r, 1.0f);
  EXPECT_FLOAT_EQ(s.day.sun.intensity, 1.5f);
  EXPECT_FLOAT_EQ(s.day.sky.strength, 0.5f);
  EXPECT_FLOAT_EQ(s.day.ambient[3], 0.2f);
  EXPECT_FLOAT_EQ(s.moon.intensity, 0.3f);
  EXPECT_FLOAT_EQ(s.sky2.strength, 0.2f);
  EXPECT_FLOAT_EQ(s.extinction2.strength, 0.1f);
  EXPECT_EQ(s.extinction2.heightScale, 0.25f);
}

TEST(SkyStateRecordTest, ScaledBytesTruncateAndKeepTheLowByte) {
  EXPECT_EQ(ScaledByte(1.0f, 255.0f), 255);
  // Conversion truncates rather than rounds: 0.999 * 255 = 254.745 gives 254.
  EXPECT_EQ(ScaledByte(0.999f, 255.0f), 254);
  // 2.0 * 255 = 510 keeps only its low byte, 254.
  EXPECT_EQ(ScaledByte(2.0f, 255.0f), BYTE(510 & 0xFF));
  EXPECT_EQ(ScaledByte(1.5f, 100.0f), 150);
  // Values far out of range and NaN are expected to give 0.
  EXPECT_EQ(ScaledByte(1e20f, 255.0f), 0);
  EXPECT_EQ(ScaledByte(std::nanf(""), 255.0f), 0);
}

TEST(SkyStateRecordTest, ANewColorSetPassesTheDomeChecks) {
  const SColorSet set;
  EXPECT_TRUE(set.sky.IsValid());
  EXPECT_EQ(set.water[1][2], 0.0f);
  EXPECT_EQ(set.light[11][3], 0.0f);
  EXPECT_EQ(set.sky.day.sky.strength, 0.0f);
  EXPECT_EQ(set.sky.day.haze.heightScale, 0.1f);
  EXPECT_EQ(set.sky.moon.asymmetry, 0.5f);
  SkyState bad = set.sky;
  // A zero height scale on the second sky layer and a negative moon asymmetry must each make
  // IsValid fail.
  bad.sky2.heightScale = 0.0f;
  EXPECT_FALSE(bad.IsValid());
  bad = set.sky;
  bad.moon.asymmetry = -1.0f;
  EXPECT_FALSE(bad.IsValid());
}

TEST_F(ColorManagerTest, StartMakesTheCellsSetCurrent) {
  CColorManager manager;
  Load(manager, datagen::BuildColorTableFile(SmallTable()));
  ASSERT_TRUE(manager.HasTables());
  EXPECT_EQ(manager.GetCount(), 3);
  EXPECT_EQ(manager.GetBlend(), 1.0f);
  manager.Start({0, 1});
  // Cell (0,1) maps to grid entry 2, whose record has red 200; Start applies it at once, with no
  // blend.
  EXPECT_EQ(manager.GetCurrentIndex(), 2);
  EXPECT_FLOAT_EQ(Red(), 200.0f);
  // Cells outside the grid and indices not below the count are ignored.
  for (SColorCell cell : {SColorCell{1, 1}, SColorCell{-1, 0}, SColorCell{2, 0}, SColorCell{0, 2}}) {
    // (1,1) maps to 7, which is not below the count of 3; the other three cells fall outside the 2
    // x 2 grid. Start and Update must leave index 2 and its colours in place.
    manager.Start(cell);
    manager.Update(cell, 10.0f);
    EXPECT_EQ(manager.GetCurrentIndex(), 2);
    EXPECT_FLOAT_EQ(Red(), 200.0f);
  }
}

TEST_F(ColorManagerTest, ACellChangeBlendsOverFiftySeconds) {
  CColorManager manager;
  Load(manager, datagen::BuildColorTableFile(SmallTable()));
  manager.Start({0, 0});
  // The blend advances by the time step divided by 50: 12.5 / 50 = 0.25, so red goes from 0 toward
  // 100 and reaches 25.
  manager.Update({1, 0}, 12.5f);
  EXPECT_EQ(manager.GetCurrentIndex(), 1);
  EXPECT_FLOAT_EQ(manager.GetBlend(), 0.25f);
  EXPECT_NEAR(Red(), 25.0f, 1e-3);
  // After another 25 seconds the blend is 0.75, giving red 75.
  manager.Update({1, 0}, 25.0f);
  EXPECT_NEAR(Red(), 75.0f, 1e-3);
  // Back over the border: the transition restarts from the present colours.
  manager.Update({0, 1}, 10.0f);
  // The new transition starts at red 75 and moves toward 200; 10 / 50 = 0.2, giving 75 + 125 * 0.2
  // = 100.
  EXPECT_EQ(manager.GetCurrentIndex(), 2);
  EXPECT_NEAR(Red(), 75.0f + (200.0f - 75.0f) * 0.2f, 1e-3);
  // A step that passes the end copies the target exactly.
  manager.Update({0, 1}, 1000.0f);
  EXPECT_EQ(manager.GetBlend(), 1.0f);
  // Once the blend is clamped at 1, the whole set must equal record 2 byte for byte, with no
  // interpolation residue.
  EXPECT_EQ(std::memcmp(&CurrentColorSet, &manager.GetSet(2), sizeof(SColorSet)), 0);
}

TEST_F(ColorManagerTest, AMoveBetweenSeaAreasFadesWithoutAJump) {
  CColorManager manager;
  Load(manager, datagen::BuildColorTableFile(SmallTable()));
  manager.Start({1, 0});
  EXPECT_FLOAT_EQ(Red(), 100.0f);
  world.moving = TRUE;
  // While the world reports a sea-area move, Start only retargets: the blend drops to 0 and the
  // shown red stays 100.
  manager.Start({0, 1});
  // The colours on show stay, and the updates blend from them.
  EXPECT_FLOAT_EQ(Red(), 100.0f);
  EXPECT_EQ(manager.GetBlend(), 0.0f);
  manager.Update({0, 1}, 25.0f);
  // 25 / 50 = 0.5 of the way from 100 to 200 gives 150.
  EXPECT_NEAR(Red(), 150.0f, 1e-3);
}

// A malformed file leaves the manager without tables (and the colours
// where they were), and the manager says what it found wrong.
TEST_F(ColorManagerTest, MalformedTablesLeaveTheManagerIdle) {
  const Bytes good = datagen::BuildColorTableFile(SmallTable());
  // Stores v little-endian at byte offset at; offsets 4, 8 and 12 hold the column, row and record
  // counts.
  auto put = [](Bytes& b, std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
  };
  constexpr const char* kShortHeader = "the file is shorter than its header";
  constexpr const char* kNotATable = "the file is not a colour table";
  constexpr const char* kSizes = "the header's sizes are out of range";
  constexpr const char* kShortBody = "the file is shorter than its header declares";
  struct Case {
    const char* what;
    std::function<void(Bytes&)> mutate;
    const char* fault;
  };
  // Each case expects one of four faults: truncation inside the header, a wrong magic, counts out
  // of range, or a body shorter than the counts require.
  const Case cases[] = {
      {"record size 151", [](Bytes& b) { b = datagen::BuildColorTableFile(SmallTable(), 151); }, kSizes},
      {"bad magic", [](Bytes& b) { b[0] = 'X'; }, kNotATable},
      {"short header", [](Bytes& b) { b.resize(19); }, kShortHeader},
      {"cut at 16 bytes", [](Bytes& b) { b.resize(16); }, kShortHeader},
      {"zero columns", [&](Bytes& b) { put(b, 4, 0); }, kSizes},
      {"negative rows", [&](Bytes& b) { put(b, 8, 0xFFFFFFFFu); }, kSizes},
      {"zero records", [&](Bytes& b) { put(b, 12, 0); }, kSizes},
      {"huge grid", [&](Bytes& b) { put(b, 4, 0x8000), put(b, 8, 0x8000); }, kSizes},
      {"huge count", [&](Bytes& b) { put(b, 12, 0x20000000u); }, kSizes},
      {"more records than stored", [&](Bytes& b) { put(b, 12, 4); }, kShortBody},
      {"truncated records", [](Bytes& b) { b.pop_back(); }, kShortBody},
      {"cut at half", [](Bytes& b) { b.resize(b.size() / 2); }, kShortBody},
      {"truncated grid", [](Bytes& b) { b.resize(28); }, kShortBody},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.mutate(bytes);
    CColorManager manager;
    Load(manager, bytes);
    EXPECT_FALSE(manager.HasTables()) << c.what;
    ASSERT_NE(manager.GetFault(), nullptr) << c.what;
    EXPECT_STREQ(manager.GetFault(), c.fault) << c.what;
    manager.Start({0, 0});
    manager.Update({1, 0}, 10.0f);
    // With no tables loaded, Start and Update must not touch the reset set, so red stays 0.
    EXPECT_EQ(Red(), 0.0f) << c.what;
  }
  // A good file read after a bad one leaves no fault.
  CColorManager manager;
  Bytes bad = good;
  bad.resize(16);
  Load(manager, bad);
  // Loading again on the same manager must replace the earlier failure, so the fault is cleared
  // once good tables are read.
  Load(manager, good);
  EXPECT_TRUE(manager.HasTables());
  EXPECT_EQ(manager.GetFault(), nullptr);
}

TEST_F(ColorManagerTest, TheDemoTablesCoverTheVoyageWithValidSkies) {
  CColorManager manager;
  Load(manager, datagen::BuildColorTableFile(datagen::DemoColorTable()));
  ASSERT_TRUE(manager.HasTables());
  EXPECT_EQ(manager.GetColumns(), 64);
  for (int i = 0; i < manager.GetCount(); ++i) EXPECT_TRUE(manager.GetSet(i).sky.IsValid()) << i;
  // Cell (31,13) of the 64-column demo grid is expected to fall in the temperate region.
  manager.Start({31, 13});
  EXPECT_EQ(manager.GetCurrentIndex(), datagen::kColorTemperate);
}

}  // namespace
