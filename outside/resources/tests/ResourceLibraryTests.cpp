// The resource library and the program's own resource description, loaded as
// the program loads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/LocalizeKey.h"
#include "outside/decoder/Decoder.h"
#include "outside/decoder/LocalizeCipher.h"
#include "platform/win32/Win32.h"

namespace {

std::u16string LoadWide(HMODULE module, UINT id) {
  WCHAR buffer[512] = {};
  const int n = LoadStringW(module, id, buffer, 512);
  return std::u16string(buffer, n > 0 ? n : 0);
}

class ResourceLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("QSBenchmark.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
  }
  void TearDown() override { FreeLibrary(module); }

  // The bytes of a resource, or empty.
  std::string Bytes(LPCSTR name, LPCSTR type) {
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL data = LoadResource(module, found);
    const char* bytes = static_cast<const char*>(LockResource(data));
    return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
  }

  HMODULE module = nullptr;
};

TEST_F(ResourceLibrary, EveryStringTheProgramLoads) {
  for (UINT id : {128u, 150u, 2902u, 10001u, 10002u, 30001u, 30002u, 30003u, 30004u, 30010u, 57344u})
    EXPECT_FALSE(LoadWide(module, id).empty()) << id;
  EXPECT_TRUE(LoadWide(module, 30005).empty());

  // Texts as the program shows them.
  EXPECT_EQ(LoadWide(module, 10001),
            u"致命的なエラーが発生したため、起動に失敗しました。\nWindowsを再起動してから、もう一度試してください");
  EXPECT_EQ(LoadWide(module, 30003),
            u"3Dデバイスの初期化に失敗しました。\nWindowsを再起動してから、もう一度試してください\n(%08x)");
  EXPECT_EQ(LoadWide(module, 30010), u"オーディオ デバイス %s は使用できません\n既定のデバイスを使用します");
  EXPECT_EQ(LoadWide(module, 57344), u"QS Online Benchmark");

  // The narrow form is in the active code page and ends where the text does.
  char narrow[256] = {};
  const int n = LoadStringA(module, 30010, narrow, sizeof narrow);
  ASSERT_GT(n, 0);
  WCHAR back[256] = {};
  const int m = MultiByteToWideChar(GetACP(), 0, narrow, n, back, 256);
  EXPECT_EQ(std::u16string(back, m), LoadWide(module, 30010));
  // A buffer too small truncates.
  char small[8] = {};
  EXPECT_EQ(LoadStringA(module, 57344, small, sizeof small), 7);
  EXPECT_STREQ(small, "QS Onli");
}

TEST_F(ResourceLibrary, FaceNameOfTheFallbackFontIsInstalled) {
  EXPECT_EQ(LoadWide(module, 150), u"VL Gothic");
}

TEST_F(ResourceLibrary, MenuIconAndCursor) {
  HMENU menu = LoadMenuA(module, MAKEINTRESOURCEA(128));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemID(file, 0), 0xE141u);
  DestroyMenu(menu);

  EXPECT_NE(LoadIconA(module, MAKEINTRESOURCEA(128)), nullptr);
  EXPECT_NE(LoadCursorA(module, MAKEINTRESOURCEA(160)), nullptr);
  EXPECT_EQ(LoadCursorA(module, MAKEINTRESOURCEA(161)), nullptr);

  // Icon and cursor files: one 32 x 32 image each, the cursor's hot spot at (0, 0).
  const std::string icon = Bytes(MAKEINTRESOURCEA(128), RT_GROUP_ICON);
  const std::string cursor = Bytes(MAKEINTRESOURCEA(160), RT_GROUP_CURSOR);
  ASSERT_GE(icon.size(), 22u + 40u + 32 * 32 * 4 + 32 * 4);
  ASSERT_EQ(cursor.size(), icon.size());
  auto u16 = [](const std::string& b, size_t at) { return uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8); };
  EXPECT_EQ(u16(icon, 2), 1);  // icon
  EXPECT_EQ(u16(icon, 4), 1);  // one image
  EXPECT_EQ(uint8_t(icon[6]), 32);
  EXPECT_EQ(u16(icon, 12), 32);  // bits a pixel
  EXPECT_EQ(u16(cursor, 2), 2);  // cursor
  EXPECT_EQ(u16(cursor, 10), 0);
  EXPECT_EQ(u16(cursor, 12), 0);
  EXPECT_EQ(u16(icon, 22), 40);  // the image's header
}

TEST(ProgramResources, TitleAndFallbackLocalisationRecord) {
  HMODULE module = LoadLibraryA("QSBProgramResourcesTest.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(LoadWide(module, 57344), u"Maravend Online");
  EXPECT_FALSE(LoadWide(module, 10001).empty());
  EXPECT_FALSE(LoadWide(module, 10002).empty());

  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(129), RT_RCDATA);
  ASSERT_NE(found, nullptr);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  // Decoded as the program decodes it: the whole resource through the decoder library.
  const std::string text(bytes, SizeofResource(module, found));
  LPSTR decodedText = nullptr;
  ASSERT_TRUE(Func0202(text.c_str(), qsb::kLocalizeKey, &decodedText));
  const std::string decoded = decodedText;
  Func0203(decodedText);
  std::int32_t codePage = 0;
  std::string_view title;
  ASSERT_TRUE(velk::ParseDecodedText(decoded, codePage, title));
  EXPECT_EQ(codePage, 932);
  EXPECT_EQ(title, "QS Online Benchmark");
  FreeLibrary(module);
}

}  // namespace
