#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "outside/decoder/Decoder.h"
#include "outside/decoder/LocalizeCipher.h"

namespace {

constexpr DWORD kKey = 0x1234567u;

struct Record {
  std::int32_t codePage = 0;
  std::string title;
};

// Reads a binary record as the program does: i32 code page, the 1/3/7-byte
// length, the title. Fails the test on a record that does not add up.
Record ParseRecord(const std::vector<std::uint8_t>& bytes) {
  Record r;
  std::size_t pos = 0;
  auto get = [&](int n) {
    std::uint64_t v = 0;
    EXPECT_LE(pos + n, bytes.size());
    for (int i = 0; i < n && pos < bytes.size(); ++i) v |= static_cast<std::uint64_t>(bytes[pos++]) << (8 * i);
    return v;
  };
  r.codePage = static_cast<std::int32_t>(get(4));
  std::uint64_t length = get(1);
  if (length == 0xFF) {
    length = get(2);
    if (length == 0xFFFF) length = get(4);
  }
  EXPECT_EQ(pos + length, bytes.size()) << "record size must be exact";
  if (pos + length <= bytes.size()) r.title.assign(bytes.begin() + pos, bytes.begin() + pos + length);
  return r;
}

// The whole decode as the program runs it: Func0202, Func0104, Func0102, Func0203.
bool Decode(const std::string& text, DWORD key, Record& record) {
  LPSTR decoded = nullptr;
  if (!Func0202(text.c_str(), key, &decoded)) {
    EXPECT_EQ(decoded, nullptr);
    return false;
  }
  const int size = Func0104(static_cast<int>(std::strlen(decoded)) + 1);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  const BOOL built = Func0102(decoded, buffer.data(), size);
  Func0203(decoded);
  if (!built) return false;
  record = ParseRecord(buffer);
  return true;
}

TEST(Decoder, RoundTripsRecordsOfEveryLengthForm) {
  // Titles whose lengths select the 1-, 3- and 7-byte length forms, and their
  // edges; code pages including a negative one.
  const struct {
    std::int32_t codePage;
    std::size_t titleLength;
  } cases[] = {{932, 0},     {936, 19},     {949, 0xFE},   {950, 0xFF},
               {-1, 0x1000}, {932, 0xFFFE}, {932, 0xFFFF}, {1252, 70000}};
  for (const auto& c : cases) {
    std::string title;
    for (std::size_t i = 0; i < c.titleLength; ++i) title.push_back(static_cast<char>(1 + (i * 37) % 255));
    const std::string text = velk::EncipherLocalizeRecord(c.codePage, title, kKey);
    Record record;
    ASSERT_TRUE(Decode(text, kKey, record)) << "length " << c.titleLength;
    EXPECT_EQ(record.codePage, c.codePage);
    EXPECT_EQ(record.title, title) << "length " << c.titleLength;
  }
}

TEST(Decoder, EncipheredTextIsOnePrintableLineThatHidesTheTitle) {
  const std::string text = velk::EncipherLocalizeRecord(932, "QS Online Benchmark", kKey);
  EXPECT_EQ(text.rfind("VK1:", 0), 0u);
  for (char c : text) EXPECT_TRUE(c > ' ' && c < 0x7F) << "character " << int(c);
  EXPECT_EQ(text.find("Online"), std::string::npos);
  // Two keys give two different texts.
  EXPECT_NE(text, velk::EncipherLocalizeRecord(932, "QS Online Benchmark", kKey + 1));
}

TEST(Decoder, RefusesAWrongKey) {
  const std::string text = velk::EncipherLocalizeRecord(932, "Title", kKey);
  Record record;
  EXPECT_FALSE(Decode(text, kKey ^ 1, record));
  EXPECT_FALSE(Decode(text, 0, record));
}

TEST(Decoder, RefusesDamagedTexts) {
  const std::string good = velk::EncipherLocalizeRecord(936, "Title", kKey);
  std::vector<std::string> damaged = {
      "",
      "VK1:",
      "VK1:00",                                    // shorter than the check
      good.substr(4),                              // no prefix
      "VK2:" + good.substr(4),                     // another prefix
      good.substr(0, good.size() - 1),             // odd number of digits
      good.substr(0, good.size() - 2),             // one byte lost
      good + "00",                                 // one byte added
      good.substr(0, 10) + "G" + good.substr(11),  // not a hexadecimal digit
      good + " ",                                  // trailing garbage
  };
  // Every single-digit change of the body.
  for (std::size_t i = 4; i < good.size(); ++i) {
    std::string t = good;
    t[i] = t[i] == '0' ? '1' : '0';
    damaged.push_back(t);
  }
  for (const std::string& text : damaged) {
    Record record;
    EXPECT_FALSE(Decode(text, kKey, record)) << text;
  }
}

TEST(Decoder, RefusesADecodedTextOfTheWrongForm) {
  // Well enciphered, but not a record: no code page digits, a NUL in the title.
  const std::string notHex = velk::EncipherText("XYZ", kKey);
  const std::string withNul = velk::EncipherText(std::string("000003A4ab\0cd", 13), kKey);
  Record record;
  EXPECT_FALSE(Decode(notHex, kKey, record));
  EXPECT_FALSE(Decode(withNul, kKey, record));
}

TEST(Decoder, RefusesTextsLongerThanTheLimit) {
  const std::string huge = velk::EncipherText(std::string(velk::kMaxDecodedText + 1, 'A'), kKey);
  Record record;
  EXPECT_FALSE(Decode(huge, kKey, record));
}

TEST(Decoder, EntryPointsRejectNullAndShortBuffers) {
  LPSTR decoded = reinterpret_cast<LPSTR>(1);
  EXPECT_FALSE(Func0202(nullptr, kKey, &decoded));
  EXPECT_EQ(decoded, nullptr);
  EXPECT_FALSE(Func0202("VK1:00000000", kKey, nullptr));

  const std::string text = velk::EncipherLocalizeRecord(932, "Title", kKey);
  ASSERT_TRUE(Func0202(text.c_str(), kKey, &decoded));
  const int size = Func0104(static_cast<int>(std::strlen(decoded)) + 1);
  EXPECT_EQ(size, 4 + 1 + 5);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 4, 0xCC);
  EXPECT_FALSE(Func0102(decoded, nullptr, size));
  EXPECT_FALSE(Func0102(decoded, buffer.data(), size - 1));
  EXPECT_FALSE(Func0102(nullptr, buffer.data(), size));
  EXPECT_TRUE(Func0102(decoded, buffer.data(), size));
  EXPECT_EQ(buffer[static_cast<std::size_t>(size)], 0xCC) << "wrote past the record";
  EXPECT_FALSE(Func0102("00003A4", buffer.data(), size)) << "seven digits are no code page";
  Func0203(decoded);
  Func0203(nullptr);

  EXPECT_EQ(Func0104(0), 0);
  EXPECT_EQ(Func0104(8), 0) << "shorter than the code page digits";
  EXPECT_EQ(Func0104(9), 5);
  // Lengths past the longest text Func0102 accepts have no record size, so a
  // caller never allocates for them.
  const int longest = static_cast<int>(velk::kMaxDecodedText) + 1;
  EXPECT_EQ(Func0104(longest), static_cast<int>(4 + 7 + velk::kMaxDecodedText - 8));
  for (int length : {longest + 1, INT_MAX - 20, INT_MAX - 1, INT_MAX, -1, INT_MIN})
    EXPECT_EQ(Func0104(length), 0) << length;
}

TEST(Decoder, KeepsTheStartTime) {
  Func0301(123456u);
  EXPECT_EQ(DecoderStartTime(), 123456u);
  Func0301(0xFFFFFFF0u);
  EXPECT_EQ(DecoderStartTime(), 0xFFFFFFF0u);
}

}  // namespace
