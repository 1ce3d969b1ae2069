#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "core/ModelObjectTable.h"
#include "core/Utility.h"

namespace {

TEST(Utility, CentreSpan) {
  const struct {
    int source, target, sf, tf, sl, tl;
  } cases[] = {{100, 60, 20, 0, 79, 59}, {60, 100, 0, 20, 59, 79}, {50, 50, 0, 0, 49, 49},
               {0, 10, 0, 0, 0, 0},      {10, -1, 0, 0, 0, 0},     {7, 4, 1, 0, 4, 3}};
  for (const auto& c : cases) {
    int sf = -9, tf = -9, sl = -9, tl = -9;
    CentreSpan(c.source, c.target, &sf, &tf, &sl, &tl);
    EXPECT_EQ(sf, c.sf) << c.source << " " << c.target;
    EXPECT_EQ(tf, c.tf);
    EXPECT_EQ(sl, c.sl);
    EXPECT_EQ(tl, c.tl);
  }
}

TEST(Utility, FitSizeAndCentreRect) {
  const struct {
    int w, h, mw, mh, ow, oh;
  } cases[] = {{1600, 1200, 800, 800, 800, 600}, {1200, 1600, 800, 800, 600, 800}, {300, 200, 800, 800, 300, 200},
               {0, 200, 800, 800, 0, 0},         {300, 200, 0, 800, 0, 0},         {1000, 10, 100, 100, 100, 1}};
  for (const auto& c : cases) {
    int w = c.w, h = c.h;
    FitSize(&w, &h, c.mw, c.mh);
    EXPECT_EQ(w, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.oh) << c.w << "x" << c.h;
  }
  const RECT r = CentreRect(RECT{10, 20, 110, 70}, 40, 100);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.right, 80);
  EXPECT_EQ(r.top, 20) << "taller than the rectangle: its own span";
  EXPECT_EQ(r.bottom, 70);
  const RECT empty = CentreRect(RECT{10, 20, 10, 70}, 4, 4);
  EXPECT_EQ(empty.right - empty.left, 0);
}

TEST(Utility, ParsesNumbers) {
  int value = 0, sign = 0;
  EXPECT_FALSE(ParseDecimal(nullptr, "12a", &value));
  EXPECT_EQ(value, 12) << "the value so far";
  value = 0;
  EXPECT_TRUE(ParseDecimal(&sign, "-305", &value));
  EXPECT_EQ(sign, -1);
  EXPECT_EQ(value, 305);
  value = 0;
  EXPECT_TRUE(ParseDecimal(nullptr, "2147483647", &value));
  value = 0;
  EXPECT_FALSE(ParseDecimal(nullptr, "2147483648", &value)) << "overflow";
  value = 0;
  EXPECT_FALSE(ParseDecimal(nullptr, "99999999999999999999", &value)) << "overflow that wraps past negative";

  EXPECT_EQ(ParseHex("1fZ"), 31);
  EXPECT_EQ(ParseHex("FF"), 255);
  EXPECT_EQ(ParseHex(""), 0);

  const struct {
    const char* text;
    bool ok;
    double value;
  } doubles[] = {{"-2.05", true, -2.05},    {"3", true, 3},
                 {"1.5e2", true, 150},      {"25e-1", true, 2.5},
                 {"+7.25E+1", true, 72.5},  {"1.2.3", false, 0},
                 {"12x", false, 0},         {"1e", false, 0},
                 {"12345678901", false, 0}, {"1e309", false, 0},
                 {"1e308", true, 1e308},    {"1e-307", true, 1e-307},
                 {"1e-308", false, 0},      {"1e999999999999", false, 0}};
  for (const auto& d : doubles) {
    double v = 0;
    EXPECT_EQ(ParseDouble(&v, d.text) != 0, d.ok) << d.text;
    if (d.ok) {
      EXPECT_NEAR(v, d.value, std::fabs(d.value) * 1e-12) << d.text;
    }
  }
}

TEST(Utility, UnitsAndRandomRange) {
  EXPECT_EQ(ScaleToInt(2.5, 3.0), 7);
  EXPECT_EQ(ScaleToInt(1e10, 1e10), 2147483647) << "saturates";
  // Two decimals rounded down: within a hundredth below the exact value.
  for (int pixels : {1, 96, 333, 1000}) {
    const double mm = PixelsToMillimetres(pixels, 96);
    EXPECT_LE(mm, pixels * 25.4 / 96 + 1e-9);
    EXPECT_GT(mm, pixels * 25.4 / 96 - 0.01 - 1e-9);
  }
  EXPECT_DOUBLE_EQ(PixelsToInches(150, 100), 1.5);
  EXPECT_DOUBLE_EQ(PixelsToInches(1, 3), 0.33) << "rounded down to two decimals";
  EXPECT_EQ(MillimetresToPixels(25.4, 96), 96);
  EXPECT_EQ(PixelsToMillimetres(10, 0), 0.0);
  srand(1);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(RandomRange(0), 0);
    const int r = RandomRange(9);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 9);
    seen.insert(r);
    const int big = RandomRange(1000000);
    ASSERT_GE(big, 0);
    ASSERT_LE(big, 1000000);
  }
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_EQ(TickDifference(10, 25), 15u);
  EXPECT_EQ(TickDifference(0xFFFFFFF0u, 5), 20u) << "across the wrap";
}

TEST(Utility, TruncatesDoubleByteTextByCharacters) {
  ASSERT_TRUE(win32::SetActiveCodePage(932));
  // "A", a double-byte character, "B".
  char text[] =
      "A\x82\xA0"
      "B";
  EXPECT_TRUE(TruncateChars(text, 2));
  EXPECT_STREQ(text, "A\x82\xA0");
  char shortText[] = "AB";
  EXPECT_FALSE(TruncateChars(shortText, 3));
  EXPECT_STREQ(shortText, "AB");
  char exact[] = "AB";
  EXPECT_FALSE(TruncateChars(exact, 2)) << "nothing cut";
  char broken[] = "A\x82";
  EXPECT_FALSE(TruncateChars(broken, 3)) << "a lead byte at the end does not swallow the terminator";
}

TEST(Utility, FormatsNumbersWithSeparators) {
  const struct {
    int value;
    BOOL thousands;
    const char* text;
  } cases[] = {{1000, TRUE, "1,000"},
               {999, TRUE, "999"},
               {0, TRUE, "0"},
               {1234567, TRUE, "1,234,567"},
               {1234567, FALSE, "1234567"}};
  for (const auto& c : cases) {
    std::string text;
    EXPECT_TRUE(FormatNumber(text, c.value, TRUE, c.thousands));
    EXPECT_EQ(text, c.text);
  }
  std::string wide;
  EXPECT_TRUE(FormatNumber(wide, 1024, FALSE, TRUE));
  EXPECT_EQ(wide, "\x82\x50,\x82\x4F\x82\x51\x82\x53");
  EXPECT_FALSE(FormatNumber(wide, -1, TRUE, TRUE));
}

TEST(Utility, ResolvesPathNamesToTheirStoredSpelling) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qsb-resolve-" + std::to_string(::getpid()));
  fs::create_directories(dir / "MixedCase");
  std::ofstream(dir / "MixedCase" / "File.TXT") << "x";
  std::string windows = dir.string();
  for (char& c : windows)
    if (c == '/') c = '\\';
  std::string out;
  const int length = ResolvePathNames((windows + "\\mixedcase\\file.txt").c_str(), out);
  EXPECT_EQ(length, static_cast<int>(out.size()));
  EXPECT_EQ(out, windows + "\\MixedCase\\File.TXT");
  EXPECT_EQ(ResolvePathNames((windows + "\\missing\\file.txt").c_str(), out), 0);
  EXPECT_TRUE(out.empty());
  fs::remove_all(dir);
}

TEST(Utility, SmallVectorsAndAlignedArrays) {
  D3DXVECTOR4 v(3, 4, 7, 9);
  Vec2Normalize(&v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.8f);
  EXPECT_EQ(v.z, 7.0f);
  D3DXVECTOR4 zero(0, 0, 1, 0);
  Vec2Normalize(&zero);
  EXPECT_EQ(zero.x, 0.0f);
  D3DXVECTOR4 out(0, 0, 5, 6);
  Vec2MultiplyAdd(&out, D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR4(2, 3, 4, 5), 2);
  EXPECT_EQ(out.x, 5.0f);
  EXPECT_EQ(out.y, 7.0f);
  EXPECT_EQ(out.z, 5.0f);
  EXPECT_FLOAT_EQ(Vec3Distance(D3DXVECTOR4(1, 2, 3, 0), D3DXVECTOR4(4, 6, 3, 9)), 5.0f);

  SAlignedArray array;
  ASSERT_TRUE(array.Reserve(10, 48));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data) % 16, 0u);
  std::memset(array.data, 7, 48);
  array.count = 1;
  ASSERT_TRUE(array.Reserve(100, 48));
  EXPECT_EQ(static_cast<unsigned char*>(array.data)[47], 7) << "kept on growth";
  EXPECT_FALSE(array.Reserve(0xFFFFFFFFu, 48)) << "overflowing size";
  EXPECT_EQ(array.capacity, 100u);
  array.Free();
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.capacity, 0u);
}

// A model that counts its destructions.
struct CountedModel {
  explicit CountedModel(int* deaths) : m_deaths(deaths) {}
  virtual ~CountedModel() { ++*m_deaths; }
  int* m_deaths;
};
struct ShipModel : CountedModel {
  using CountedModel::CountedModel;
};

TEST(ModelObjectTable, OwnsOrRefersToItsModels) {
  int deaths = 0;
  {
    CModelObjectTable<ShipModel, CountedModel> table(true);
    table.SetAt(1, new ShipModel(&deaths));
    table.SetAt(2, new ShipModel(&deaths));
    EXPECT_FALSE(table.Delete(99)) << "unknown id";
    EXPECT_EQ(deaths, 0);
    // Replacing an entry of an owning table deletes the old model.
    table.SetAt(1, new ShipModel(&deaths));
    EXPECT_EQ(deaths, 1);
    ShipModel* same = table.Find(1);
    table.SetAt(1, same);
    EXPECT_EQ(deaths, 1) << "storing the same model again keeps it";
    ShipModel* removed = table.Remove(2);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(table.Find(2), nullptr);
    EXPECT_EQ(removed->m_deaths, &deaths) << "still usable";
    delete removed;
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(table.Delete(1));
    EXPECT_EQ(deaths, 3);
    table.SetAt(5, new ShipModel(&deaths));
  }
  EXPECT_EQ(deaths, 4) << "an owning table deletes what it holds";

  ShipModel kept(&deaths);
  {
    CModelObjectTableBase<CountedModel> table(false);
    table.SetAt(1, &kept);
    table.SetAt(1, &kept);
    EXPECT_TRUE(table.RemoveKey(1));
    EXPECT_FALSE(table.RemoveKey(1));
    table.SetAt(2, &kept);
  }
  EXPECT_EQ(deaths, 4) << "a table that does not own leaves its models alive";
}

}  // namespace
