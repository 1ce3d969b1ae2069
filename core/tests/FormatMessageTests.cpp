#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/FormatKeys.h"
#include "core/FormatMessageMap.h"
#include "core/HangulPatchimCheck.h"
#include "core/MemPack.h"
#include "tools/datagen/MessageTableWriter.h"

namespace {

using datagen::MessageDef;
using S = datagen::MessageSegment;

MessageDef Message(DWORD id, std::vector<S> segments) {
  MessageDef m;
  m.id = id;
  m.segments = std::move(segments);
  return m;
}

bool Load(CFormatMessageMap& map, const std::vector<MessageDef>& messages) {
  const datagen::Bytes content = datagen::BuildMessageTableContent(messages);
  return map.LoadFromMemory(content.data(), static_cast<DWORD>(content.size())) != 0;
}

std::u16string Str(LPCWSTR text) {
  return std::u16string(text);
}

TEST(FormatMessage, PlaceholdersTakeArgumentsByKindAndNumber) {
  CFormatMessageMap map;
  ASSERT_TRUE(Load(map, {Message(1, {S::Literal(u"n="), S::Number(2), S::Literal(u" t="), S::Text(1, u"!")})}));
  const CParamString a(u"A");
  const CParamDigit five(5), seven(7);
  // Text "A", numbers 5 and 7: number placeholder 2 is 7, text placeholder 1 is "A".
  EXPECT_EQ(Str(map.Format(1, {&a, &five, &seven})), u"n=7 t=A!");
  // The same arguments in another order of kinds.
  EXPECT_EQ(Str(map.Format(1, {&five, &a, &seven})), u"n=7 t=A!");
}

TEST(FormatMessage, FormatsWithTheSpecificationTable) {
  const struct {
    std::u16string spec;
    int number;
    std::u16string expected;
  } numbers[] = {
      {u"%d", 42, u"42"},          {u"%5d", 42, u"   42"},
      {u"%-5d", 42, u"42   "},     {u"%05d", -42, u"-0042"},
      {u"%+d", 42, u"+42"},        {u"% d", 42, u" 42"},
      {u"%.4d", 7, u"0007"},       {u"%ld", -2147483647 - 1, u"-2147483648"},
      {u"%08.3d", 5, u"     005"}, {u"%.0d", 0, u""},
  };
  for (const auto& c : numbers) {
    CFormatMessageMap map;
    ASSERT_TRUE(Load(map, {Message(1, {S::Number(1, c.spec)})}));
    const CParamDigit n(c.number);
    EXPECT_EQ(Str(map.Format(1, {&n})), c.expected);
  }
  const struct {
    std::u16string spec;
    std::u16string expected;
  } texts[] = {{u"%s", u"abc"}, {u"%5s", u"  abc"}, {u"%-5s", u"abc  "}, {u"%.2s", u"ab"}, {u"%ls", u"abc"}};
  for (const auto& c : texts) {
    CFormatMessageMap map;
    ASSERT_TRUE(Load(map, {Message(1, {S::Text(1, u"|", c.spec)})}));
    const CParamString t(u"abc");
    EXPECT_EQ(Str(map.Format(1, {&t})), c.expected + u"|");
  }
}

TEST(FormatMessage, MissingArgumentsAndSkippedHandlersAppendNothing) {
  CFormatMessageMap map;
  ASSERT_TRUE(Load(map, {Message(1, {S::Literal(u"["), S::Number(1), S::Literal(u"|"), S::Text(2, u"+"),
                                     S::Literal(u"|"), S::Number(3, u"%d", 3), S::Literal(u"]")})}));
  const CParamDigit one(1);
  const CParamString text(u"x");
  EXPECT_EQ(Str(map.Format(1, {})), u"[||]");
  EXPECT_EQ(Str(map.Format(1, {&one})), u"[1||]");
  EXPECT_EQ(Str(map.Format(1, {&one, &text})), u"[1||]") << "text argument 2 was not given";
  EXPECT_EQ(Str(map.Format(1, nullptr, 5)), u"[||]");
  EXPECT_EQ(Str(map.Format(99, {&one})), u"") << "unknown id";
}

TEST(FormatMessage, ExtraArgumentsBeyondTheMessageAreNotRead) {
  CFormatMessageMap map;
  ASSERT_TRUE(Load(map, {Message(1, {S::Number(1)})}));
  const CParamDigit one(1), two(2);
  // Only D + K = 1 argument is read: the second (and the null after it) are ignored.
  const CParam* args[] = {&one, &two, nullptr};
  EXPECT_EQ(Str(map.Format(1, args, 3)), u"1");
}

TEST(FormatMessage, TheResultRingHolds128Texts) {
  CFormatMessageMap map;
  ASSERT_TRUE(Load(map, {Message(1, {S::Number(1)})}));
  std::vector<LPCWSTR> results;
  for (int i = 0; i < 129; ++i) {
    const CParamDigit n(i);
    results.push_back(map.Format(1, {&n}));
  }
  EXPECT_EQ(results[128], results[0]) << "the 129th result reuses the first string";
  EXPECT_EQ(Str(results[0]), u"128");
  EXPECT_EQ(Str(results[1]), u"1") << "the second is still intact";
  EXPECT_EQ(Str(results[127]), u"127");
}

TEST(FormatMessage, LaterEntriesReplaceEarlierOnes) {
  CFormatMessageMap map;
  ASSERT_TRUE(Load(map, {Message(7, {S::Literal(u"first")}), Message(7, {S::Literal(u"second")})}));
  EXPECT_EQ(Str(map.Format(7, {})), u"second");
  EXPECT_EQ(map.GetCount(), 1u);
}

TEST(FormatMessage, HostileSpecificationsAreRejected) {
  const std::u16string hostile[] = {u"%n",          u"%s%s", u"%d%n", u"%x",  u"abc%d", u"%*d",  u"%99999999d",
                                    u"%.99999999d", u"%",    u"d",    u"%d ", u"%1$d",  u"%lld", u"%p"};
  for (const auto& spec : hostile) {
    CFormatMessageMap map;
    EXPECT_FALSE(Load(map, {Message(1, {S::Number(1, spec)})})) << std::string(spec.begin(), spec.end());
    EXPECT_EQ(map.GetCount(), 0u);
    SFormatSpec parsed;
    EXPECT_FALSE(SFormatSpec::Parse(spec, parsed));
  }
}

TEST(FormatMessage, DamagedTablesFailToLoad) {
  // Messages whose offsets, counts or terminators run past the text block.
  const datagen::Bytes damaged[] = {
      {0x00, 0x00},                                                              // no segment count
      {0x00, 0x00, 0x05, 0x00},                                                  // five segments, no table
      {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00},              // literal data past the end
      {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 'a', 0x00},   // no terminator
      {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00},  // placeholder cut short
  };
  for (const auto& raw : damaged) {
    MessageDef m;
    m.id = 1;
    m.raw = raw;
    CFormatMessageMap map;
    EXPECT_FALSE(Load(map, {Message(2, {S::Literal(u"fine")}), m})) << raw.size();
  }
  // Segments that all point at one long text: each would copy it again, so
  // the work grows with the square of the table's size. Refused.
  {
    const int kSegments = 2000, kUnits = 1000;
    datagen::Bytes raw = {0x00, 0x00, BYTE(kSegments & 0xFF), BYTE(kSegments >> 8)};
    const int textAt = 4 + kSegments * 6;
    for (int i = 0; i < kSegments; ++i)
      raw.insert(raw.end(), {0x00, 0x00, BYTE(textAt & 0xFF), BYTE(textAt >> 8), 0, 0});
    for (int i = 0; i < kUnits; ++i) raw.insert(raw.end(), {'a', 0x00});
    raw.insert(raw.end(), {0x00, 0x00});
    MessageDef m;
    m.id = 1;
    m.raw = raw;
    CFormatMessageMap aliased;
    EXPECT_FALSE(Load(aliased, {Message(2, {S::Literal(u"fine")}), m}));
    EXPECT_EQ(aliased.GetCount(), 0u);
    // The same text read by a few segments loads.
    raw[2] = 3;
    raw[3] = 0;
    m.raw = raw;
    EXPECT_TRUE(Load(aliased, {m}));
  }
  // Directory and header damage.
  const datagen::Bytes good = datagen::BuildMessageTableContent({Message(1, {S::Literal(u"ok")})}, "hdr");
  CFormatMessageMap map;
  ASSERT_TRUE(map.LoadFromMemory(good.data(), static_cast<DWORD>(good.size())));
  EXPECT_EQ(Str(map.Format(1, {})), u"ok");
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(map.LoadFromMemory(good.data(), static_cast<DWORD>(cut))) << "cut at " << cut;
  auto patched = [&](std::size_t at, DWORD value) {
    datagen::Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(value >> (8 * i));
    return b;
  };
  // Header length -1 and past the end; a huge message count; a block position
  // past the end; a message offset past the block.
  const std::size_t countAt = 4 + 3, positionAt = countAt + 4, offsetAt = positionAt + 8;
  for (const datagen::Bytes& b : {patched(0, 0xFFFFFFFFu), patched(0, 1000), patched(countAt, 0x40000000u),
                                  patched(positionAt, 0xFFFFFFF0u), patched(offsetAt, 0xFFFFFFF0u)}) {
    EXPECT_FALSE(map.LoadFromMemory(b.data(), static_cast<DWORD>(b.size())));
    EXPECT_EQ(map.GetCount(), 0u) << "a failed load leaves the map empty";
  }
}

TEST(HangulParticles, FinalConsonants) {
  const struct {
    std::u16string word;
    int final;
  } cases[] = {{u"각", 1}, {u"갈", 9}, {u"갛", 30}, {u"가", 0}, {u"abc", 0}, {u"", 0}, {u"책", 1}, {u"값", 20}};
  for (const auto& c : cases) {
    EXPECT_EQ(CHangulPatchimCheck::FinalConsonant(c.word.c_str()), c.final);
    EXPECT_EQ(CHangulPatchimCheck::HasFinalConsonant(c.word.c_str()) != 0, c.final != 0);
  }
  EXPECT_EQ(CHangulPatchimCheck::FinalConsonant(nullptr), 0);
  EXPECT_EQ(CHangulPatchimCheck::FinalConsonantCode(10, u"책", u"나"), 11);
  EXPECT_EQ(CHangulPatchimCheck::FinalConsonantCode(10, u"나", u"책"), 12);
}

TEST(HangulParticles, ChooseTheFormThatSuitsTheWord) {
  auto& check = CHangulPatchimCheck::Instance();
  const struct {
    std::u16string word, particle, expected;
  } cases[] = {
      {u"책", u"는", u"책은"},       {u"책", u"은", u"책은"},           {u"나무", u"은", u"나무는"},
      {u"책", u"가", u"책이"},       {u"나무", u"이", u"나무가"},       {u"책", u"를", u"책을"},
      {u"나무", u"을", u"나무를"},   {u"책", u"와", u"책과"},           {u"나무", u"과", u"나무와"},
      {u"책", u"로", u"책으로"},     {u"나무", u"으로", u"나무로"},     {u"길", u"으로", u"길로"},
      {u"책", u"라도", u"책이라도"}, {u"나무", u"이라도", u"나무라도"}, {u"책", u"면", u"책이면"},
      {u"책", u"이다", u"책이다"},   {u"나무", u"이다", u"나무"},       {u"책", u"나", u"책이나"},
      {u"Ship", u"은", u"Ship은"},   {u"책", u"의", u"책의"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Str(check.ChooseParticle(c.word.c_str(), c.particle.c_str())), c.expected)
        << std::string(c.word.begin(), c.word.end());
  const char16_t* latin = u"Ship";
  EXPECT_EQ(check.AppendParticle(latin, 0), latin) << "a word that does not start in Hangul comes back as it is";
}

TEST(HangulParticles, LongWordsAndTheRing) {
  auto& check = CHangulPatchimCheck::Instance();
  const std::u16string longWord(2000, u'책');
  const std::u16string fits(1022, u'책');
  EXPECT_EQ(check.AppendParticle(longWord.c_str(), 0), longWord.c_str()) << "too long: the word itself";
  EXPECT_EQ(Str(check.ChooseParticle(longWord.c_str(), u"!")), longWord);
  EXPECT_EQ(Str(check.AppendParticle(fits.c_str(), 0)), fits + u"은");
  // 32 buffers: the 33rd result reuses the first.
  LPCWSTR first = check.AppendParticle(u"책", 0);
  for (int i = 0; i < 31; ++i) check.AppendParticle(u"책", 1);
  EXPECT_EQ(check.AppendParticle(u"책", 2), first);
  EXPECT_EQ(Str(first), u"책을");
}

TEST(HangulParticles, MessagesChooseParticlesForTheirArguments) {
  CFormatMessageMap map;
  ASSERT_TRUE(Load(map, {Message(5, {S::Text(1, u"는", u"%s", 1), S::Literal(u" 출항")})}));
  const CParamString ship(u"배"), book(u"책"), latin(u"Ship");
  EXPECT_EQ(Str(map.Format(5, {&ship})), u"배는 출항");
  EXPECT_EQ(Str(map.Format(5, {&book})), u"책은 출항");
  EXPECT_EQ(Str(map.Format(5, {&latin})), u"Ship는 출항");
  const std::u16string huge(5000, u'책');
  const CParamString big(huge);
  EXPECT_EQ(Str(map.Format(5, {&big})), huge + u"은 출항") << "no fixed buffer limits a message";
}

TEST(HangulParticles, CopyHelpers) {
  char16_t wide[8];
  EXPECT_EQ(CHangulPatchimCheck::CopyWide(wide, u"abcdefghij", 8), 7);
  EXPECT_EQ(Str(wide), u"abcdefg");
  char16_t changed[8];
  EXPECT_EQ(CHangulPatchimCheck::SetFinalConsonant(u"나", changed, 8, 9), 1);
  EXPECT_EQ(Str(changed), u"날");
  EXPECT_EQ(CHangulPatchimCheck::SetFinalConsonant(u"날", changed, 8, 0), 1);
  EXPECT_EQ(Str(changed), u"나");
  EXPECT_EQ(CHangulPatchimCheck::SetFinalConsonant(u"나", changed, 8, 8), -1) << "ㄸ is no final consonant";
  EXPECT_EQ(CHangulPatchimCheck::SetFinalConsonant(u"나나나나나나나나", changed, 8, 1), -1) << "does not fit";
  char utf8[8];
  // "a", then a 3-byte character, then "b": a limit of 3 stops before the 3-byte one.
  EXPECT_EQ(CHangulPatchimCheck::CopyUtf8(utf8,
                                          "a\xEA\xB0\x80"
                                          "b",
                                          3),
            1);
  EXPECT_STREQ(utf8, "a");
  EXPECT_EQ(CHangulPatchimCheck::CopyUtf8(utf8,
                                          "a\xEA\xB0\x80"
                                          "b",
                                          7),
            5);
}

TEST(StartupError, ChoosesTheStringByCode) {
  const struct {
    DWORD code;
    UINT id;
  } cases[] = {{0x10000003u, 30001}, {0x20000001u, 30002}, {0x20000006u, 30002}, {0x20000007u, 30001},
               {0x82000001u, 30004}, {0x82000002u, 30003}, {0x82000005u, 30003}, {0x8200000Eu, 30003},
               {0x8200000Fu, 30001}, {1u, 30001}};
  for (const auto& c : cases) EXPECT_EQ(StartupErrorStringId(c.code), c.id) << std::hex << c.code;
  std::u16string text;
  ASSERT_TRUE(FormatStartupError(text, 0x82000005u));
  EXPECT_EQ(text, u"3Dデバイスの初期化に失敗しました。\nWindowsを再起動してから、もう一度試してください\n(82000005)");
  ASSERT_TRUE(FormatStartupError(text, 0x10000003u));
  EXPECT_EQ(text.substr(0, 6), u"クライアント");
  EXPECT_NE(text.find(u"(10000003)"), std::u16string::npos);
}

}  // namespace

namespace {

TEST(FormatMessage, RandomDamageNeverReadsOutsideTheTable) {
  // Flip bytes anywhere in a valid table: every load either succeeds or
  // fails, and what loads formats without trouble (the sanitizers watch).
  const datagen::Bytes good = datagen::BuildMessageTableContent(
      {Message(1, {S::Literal(u"a"), S::Number(1, u"%5d"), S::Text(2, u"x", u"%-3s", 1)}),
       Message(2, {S::Text(1, u"는", u"%s", 1), S::Number(3)})},
      "header");
  std::mt19937 rng(99);
  const CParamDigit n(-12);
  const CParamString t(u"책");
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    datagen::Bytes b = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) b[rng() % b.size()] ^= static_cast<BYTE>(1 + rng() % 255);
    CFormatMessageMap map;
    if (!map.LoadFromMemory(b.data(), static_cast<DWORD>(b.size()))) continue;
    ++loaded;
    for (DWORD id : {1u, 2u}) map.Format(id, {&n, &t, &t, &n});
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace

namespace {

// The message block and the wide strings of the data files share one key
// stream: scrambling a text's UTF-16 bytes as a block (at any length, across
// the key's wrap) equals scrambling it as a wide string, and twice is nothing.
TEST(TextKey, BlockAndWideStringFormsAgree) {
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 40u}) {
    SCOPED_TRACE(length);
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(0x3040 + i * 37));
    std::vector<BYTE> bytes;
    for (char16_t unit : text) {
      bytes.push_back(static_cast<BYTE>(unit));
      bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    const std::vector<BYTE> plain = bytes;
    ScrambleTextBytes(bytes.data(), bytes.size());
    if (length > 0) {
      EXPECT_NE(bytes, plain);
    }
    std::u16string wide = text;
    ScrambleWString(wide);
    for (std::size_t i = 0; i < length; ++i)
      EXPECT_EQ(wide[i], static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))) << i;
    ScrambleTextBytes(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, plain);
  }
}

}  // namespace
