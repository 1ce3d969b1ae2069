/*
 * Checks the code page layer: conversion between multibyte text and UTF-16 through
 * MultiByteToWideChar and WideCharToMultiByte for CP932, UTF-8, 1252 and other double-byte pages,
 * plus lead-byte tests, character walking and string helpers under the active code page, and
 * per-thread COM initialisation counting. The CodePages fixture saves GetACP before each test and
 * restores it after, since several tests switch the process's active code page with
 * win32::SetActiveCodePage. ToWide and ToNarrow make two calls: a size query with a null buffer,
 * then the conversion into a buffer of exactly that size.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/win32/Win32.h"

namespace {

// Restores the active code page after a test.
class CodePages : public ::testing::Test {
 protected:
  void SetUp() override { m_saved = GetACP(); }
  void TearDown() override { win32::SetActiveCodePage(m_saved); }
  UINT m_saved = 0;
};

std::u16string ToWide(UINT codePage, const std::string& text, DWORD flags = 0) {
  const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  // With n of 0, from failure or empty input, the second call is skipped and an empty string comes
  // back, so a failure shows up as a mismatch against the expectation.
  if (n > 0) MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string ToNarrow(UINT codePage, const std::u16string& text, BOOL* usedDefault = nullptr) {
  // usedDefault goes to both calls, so the caller sees the second call's answer.
  const int n =
      WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, usedDefault);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0)
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, usedDefault);
  return out;
}

// "QS オンライン Ver.1 漢字" in Shift-JIS (CP932) and in UTF-16.
const std::string kShiftJis = "QS \x83\x49\x83\x93\x83\x89\x83\x43\x83\x93 Ver.1 \x8A\xBF\x8E\x9A";
const std::u16string kWide = u"QS オンライン Ver.1 漢字";

TEST_F(CodePages, Cp932RoundTripOfMixedText) {
  EXPECT_EQ(ToWide(932, kShiftJis), kWide);
  EXPECT_EQ(ToNarrow(932, kWide), kShiftJis);
  ASSERT_TRUE(win32::SetActiveCodePage(932));
  EXPECT_EQ(GetACP(), 932u);
  // CP_ACP follows the active code page set just above.
  EXPECT_EQ(ToWide(CP_ACP, kShiftJis), kWide);
  EXPECT_EQ(ToNarrow(CP_ACP, kWide), kShiftJis);
  // CP932's own characters beyond plain Shift-JIS: NEC row 13 (circled one)
  // and the full-width tilde.
  EXPECT_EQ(ToWide(932, "\x87\x40\x81\x60"), u"\u2460\uFF5E");
  EXPECT_EQ(ToNarrow(932, u"\u2460\uFF5E"), "\x87\x40\x81\x60");
}

TEST_F(CodePages, SizeQueriesAndShortBuffers) {
  // Length -1 counts the terminator.
  EXPECT_EQ(MultiByteToWideChar(932, 0, kShiftJis.c_str(), -1, nullptr, 0), static_cast<int>(kWide.size()) + 1);
  EXPECT_EQ(WideCharToMultiByte(932, 0, kWide.c_str(), -1, nullptr, 0, nullptr, nullptr),
            static_cast<int>(kShiftJis.size()) + 1);
  WCHAR wide[4];
  // Four units cannot hold the converted text, so the call returns 0 and sets
  // ERROR_INSUFFICIENT_BUFFER instead of truncating.
  EXPECT_EQ(MultiByteToWideChar(932, 0, kShiftJis.c_str(), -1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char narrow[4];
  EXPECT_EQ(WideCharToMultiByte(932, 0, kWide.c_str(), -1, narrow, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  WCHAR exact[3];
  // ab with length -1 needs three units, the terminator included, so a buffer of exactly 3
  // succeeds and the result is terminated.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "ab", -1, exact, 3), 3);
  EXPECT_EQ(std::u16string(exact), u"ab");
  // Bad arguments.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "ab", 0, exact, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(932, 0, nullptr, 2, exact, 3), 0);
  // 12345 is not a known code page.
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "ab", 2, exact, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePages, InvalidInputAndDefaultCharacters) {
  // A lead byte without its trail byte.
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "a\x82", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(ToWide(932, "a\x82"), u"a\u30FB");
  EXPECT_EQ(ToWide(CP_UTF8,
                   "a\xFF"
                   "b"),
            u"a\uFFFD"
            "b");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
  // A character the code page lacks becomes the default character.
  BOOL usedDefault = FALSE;
  // usedDefault is set when a substitution happened and cleared when none did, whatever it held
  // before.
  EXPECT_EQ(ToNarrow(932, u"a\u00E9b", &usedDefault), "a?b");
  EXPECT_TRUE(usedDefault);
  usedDefault = TRUE;
  EXPECT_EQ(ToNarrow(932, u"ab", &usedDefault), "ab");
  EXPECT_FALSE(usedDefault);
  char out[8];
  const WCHAR text[] = u"x\u00E9";
  // A caller-given default character replaces the one the code page would use.
  EXPECT_EQ(WideCharToMultiByte(932, 0, text, 2, out, 8, "*", nullptr), 2);
  EXPECT_EQ(std::string(out, 2), "x*");
  // UTF-8 takes no default character.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 2, out, 8, "*", nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A lone surrogate.
  const WCHAR lone[] = {u'a', 0xD800, u'b'};
  // Without WC_ERR_INVALID_CHARS the unpaired high surrogate becomes the three-byte UTF-8
  // replacement character, giving 1 + 3 + 1 = 5 bytes.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, 8, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(out, 5),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, out, 8, nullptr, nullptr), 0);
}

TEST_F(CodePages, OtherCodePages) {
  EXPECT_EQ(ToWide(CP_UTF8, "\xE6\xBC\xA2 \xF0\x9F\x8C\x8A"), u"漢 \U0001F30A");
  EXPECT_EQ(ToNarrow(CP_UTF8, u"漢 \U0001F30A"), "\xE6\xBC\xA2 \xF0\x9F\x8C\x8A");
  EXPECT_EQ(ToWide(1252, "\x80\x81\xE9"), u"\u20AC\u0081\u00E9");  // 0x81 passes through as on Windows
  EXPECT_EQ(ToNarrow(1252, u"\u20AC\u0081\u00E9"), "\x80\x81\xE9");
  EXPECT_EQ(ToWide(949, "\xB0\xA1"), u"가");
  EXPECT_EQ(ToWide(936, "\xC4\xE3"), u"你");
  EXPECT_EQ(ToWide(950, "\xA4\xA4"), u"中");
  EXPECT_FALSE(win32::SetActiveCodePage(12345));
  // Switching to 1252 and then to 932 also moves the system default LCID, to 0x0409 and 0x0411.
  EXPECT_TRUE(win32::SetActiveCodePage(1252));
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);
  EXPECT_TRUE(win32::SetActiveCodePage(932));
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0411u);
}

TEST_F(CodePages, LeadBytes) {
  struct Case {
    UINT codePage;
    BYTE byte;
    bool lead;
  };
  // Per these cases, CP932 lead bytes are 0x81 to 0x9F and 0xE0 to 0xFC, CP936 reaches 0xFE, and
  // neither 1252 nor UTF-8 reports any lead byte.
  const Case cases[] = {
      {932, 0x80, false}, {932, 0x81, true},  {932, 0x9F, true},  {932, 0xA0, false},  {932, 0xDF, false},
      {932, 0xE0, true},  {932, 0xFC, true},  {932, 0xFD, false}, {932, 'A', false},   {936, 0x81, true},
      {936, 0xFE, true},  {936, 0xFF, false}, {949, 0xB0, true},  {1252, 0x81, false}, {CP_UTF8, 0xE3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDBCSLeadByteEx(c.codePage, c.byte) != FALSE, c.lead) << c.codePage << " " << int(c.byte);
  ASSERT_TRUE(win32::SetActiveCodePage(932));
  // IsDBCSLeadByte with no code page asks the active one, so the same byte answers differently
  // after the switch.
  EXPECT_TRUE(IsDBCSLeadByte(0x82));
  ASSERT_TRUE(win32::SetActiveCodePage(1252));
  EXPECT_FALSE(IsDBCSLeadByte(0x82));
}

TEST_F(CodePages, CharacterWalkAndComparisons) {
  ASSERT_TRUE(win32::SetActiveCodePage(932));
  // "a" + "\x83\x5C" (a katakana whose trail byte is '\') + "b".
  const char text[] =
      "a\x83\x5C"
      "b";
  // CharNextA steps one byte over a single-byte character and two over a lead byte with its trail,
  // so the backslash-valued trail byte is never taken as a character of its own.
  const char* p = CharNextA(text);
  EXPECT_EQ(p, text + 1);
  p = CharNextA(p);
  EXPECT_EQ(p, text + 3);
  EXPECT_EQ(CharNextA(CharNextA(p)), text + 4);  // stays on the terminator
  EXPECT_EQ(CharPrevA(text, text + 3), text + 1);
  // lstrlenA counts bytes, not characters: the three characters here take 4 bytes.
  EXPECT_EQ(lstrlenA(text), 4);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrcmpiA("Data\\GA000000.BIN", "data\\ga000000.bin"), 0);
  EXPECT_LT(lstrcmpiA("abc", "ABD"), 0);
  // Trail bytes are not folded: 0x83 0x41 and 0x83 0x61 are different characters.
  EXPECT_NE(lstrcmpiA("\x83\x41", "\x83\x61"), 0);
  char buffer[8];
  // lstrcpynA's count includes the terminator, so 5 copies four characters.
  EXPECT_STREQ(lstrcpynA(buffer, "abcdefghij", 5), "abcd");
  EXPECT_STREQ(lstrcatA(lstrcpyA(buffer, "ab"), "cd"), "abcd");
  EXPECT_TRUE(SetThreadLocale(0x0411));
  EXPECT_EQ(GetThreadLocale(), 0x0411u);
}

TEST(Com, InitialisationIsCountedPerThread) {
  // A fresh thread starts with a count of zero and leaves the test's own thread uninitialised.
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // A different concurrency model is refused while the thread is initialised, and the refusal is
    // not counted.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // A nested thread keeps its own count and starts from S_OK.
    std::thread([] {
      EXPECT_EQ(CoInitialize(nullptr), S_OK);
      CoUninitialize();
    }).join();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // still once initialised
    CoUninitialize();
    CoUninitialize();
    // Three counted initialisations were undone by three CoUninitialize calls, so the thread may
    // now choose a new model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // all undone: a new start
    CoUninitialize();
  }).join();
}

}  // namespace
