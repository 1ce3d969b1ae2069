/*
 * Checks how CLocalizeInfo reads a code page and a title, from plain text, from enciphered files
 * and from embedded resources, and which result code each failure returns. The fixture gives each
 * test its own temporary directory. Files are written there with the datagen writers or as raw
 * bytes, then loaded into an object constructed with a default title and code page. The
 * expectations pin down which failures leave those defaults untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/LocalizeInfo.h"
#include "outside/decoder/LocalizeCipher.h"
#include "tools/datagen/LocalizeWriter.h"

namespace {

namespace fs = std::filesystem;

class LocalizeInfoTest : public ::testing::Test {
 protected:
  // The directory name joins the test name and the process id, so concurrent tests and processes
  // write to separate places. TearDown deletes the directory with everything in it.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir =
        fs::temp_directory_path() / (std::string("qsb-localize-") + info->name() + "-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  // Binary mode writes the bytes unchanged, so carriage returns reach the loader as given. An
  // earlier file of the same name is overwritten. The stream is a temporary, so it is closed and
  // flushed before the path is returned.
  std::string Write(const std::string& name, const std::string& content) {
    std::ofstream(m_dir / name, std::ios::binary) << content;
    return (m_dir / name).string();
  }
  fs::path m_dir;
};

TEST_F(LocalizeInfoTest, PlainTextFiles) {
  const struct {
    const char* content;
    int code;
    int codePage;
    const char* title;
  } cases[] = {
      {"936\nTitle\n", 0, 936, "Title"}, {"936\r\nTitle\r\n", 0, 936, "Title"},
      {"949\n", 0, 949, "Default"},                              // one line: the title stays
      {"950", 0, 950, "Default"},        {"", 0, 0, "Default"},  // no line: the code page becomes 0
      {"abc\nT\n", 0, 0, "T"},           {"99999999999999\nT\n", 0, 2147483647, "T"},
  };
  // Each case loads into a fresh object with title "Default" and code page 932. A first line that
  // is not a number gives code page 0, and one beyond the int range is clamped to 2147483647. All
  // these loads still return 0.
  for (const auto& c : cases) {
    CLocalizeInfo info("Default", 932);
    EXPECT_EQ(info.LoadText(Write("text.txt", c.content).c_str()), c.code) << c.content;
    EXPECT_EQ(info.GetCodePage(), c.codePage) << c.content;
    EXPECT_EQ(info.GetTitle(), c.title) << c.content;
  }
  std::string error;
  // Round trip: whatever the datagen text writer produces must parse back with LoadText.
  ASSERT_TRUE(datagen::WriteLocalizeTextFile(m_dir / "written.txt", 936, "Written", error)) << error;
  CLocalizeInfo info;
  EXPECT_EQ(info.LoadText((m_dir / "written.txt").string().c_str()), 0);
  EXPECT_EQ(info.GetCodePage(), 936);
  EXPECT_EQ(info.GetTitle(), "Written");
  // Among the plain-text loads in this test, only the missing file returns a nonzero code.
  EXPECT_EQ(info.LoadText((m_dir / "missing.txt").string().c_str()), CLocalizeInfo::kOpenFailed);
}

TEST_F(LocalizeInfoTest, EncipheredFilesInEveryTitleLengthForm) {
  // Title lengths that select the 1-, 3- and 7-byte length forms.
  for (std::size_t length : {std::size_t(0), std::size_t(19), std::size_t(300), std::size_t(70000)}) {
    const std::string title(length, 'T');
    std::string error;
    // The same file is rewritten for each length, enciphered with the same key the loader is
    // given.
    ASSERT_TRUE(datagen::WriteLocalizeFile(m_dir / "QSOnline.id", 949, title, qsb::kLocalizeKey, error)) << error;
    CLocalizeInfo info("Default", 932);
    EXPECT_EQ(info.LoadEncodedFile((m_dir / "QSOnline.id").string().c_str(), qsb::kLocalizeKey), 0) << length;
    EXPECT_EQ(info.GetCodePage(), 949);
    EXPECT_EQ(info.GetTitle(), title) << length;
  }
}

TEST_F(LocalizeInfoTest, EncipheredFileFailuresKeepTheDefaults) {
  std::string error;
  ASSERT_TRUE(datagen::WriteLocalizeFile(m_dir / "QSOnline.id", 949, "Title", qsb::kLocalizeKey, error));
  const std::string good = (m_dir / "QSOnline.id").string();
  // The cases are a wrong key, a missing file, an empty file, and an unenciphered text file. The
  // last shows that LoadEncodedFile does not fall back to reading plain text.
  const struct {
    std::string path;
    DWORD key;
    int code;
  } cases[] = {
      {good, qsb::kLocalizeKey + 1, CLocalizeInfo::kDecoderRefused},
      {(m_dir / "missing.id").string(), qsb::kLocalizeKey, CLocalizeInfo::kOpenFailed},
      {Write("empty.id", ""), qsb::kLocalizeKey, CLocalizeInfo::kNoFirstLine},
      {Write("plain.id", "932\nTitle\n"), qsb::kLocalizeKey, CLocalizeInfo::kDecoderRefused},
  };
  for (const auto& c : cases) {
    CLocalizeInfo info("Default", 932);
    EXPECT_EQ(info.LoadEncodedFile(c.path.c_str(), c.key), c.code) << c.path;
    // An empty file given to LoadText sets the code page to 0. Here, by contrast, every failure
    // keeps both constructor defaults.
    EXPECT_EQ(info.GetCodePage(), 932);
    EXPECT_EQ(info.GetTitle(), "Default");
  }
}

TEST_F(LocalizeInfoTest, ResourcesOfTheResourceModule) {
  // Resource 129 holds exactly what the encoder writes for this record.
  const std::string expected = velk::EncipherLocalizeRecord(936, "Resource Title", qsb::kLocalizeKey);
  // The stored bytes are compared first, so a mismatch points at the embedded resource rather than
  // at LoadResource.
  const std::string_view stored = win32::FindResourceBytes(nullptr, RT_RCDATA, MAKEINTRESOURCEA(129));
  ASSERT_EQ(std::string(stored), expected);

  CLocalizeInfo info("Default", 932);
  EXPECT_EQ(info.LoadResource(129, qsb::kLocalizeKey, RT_RCDATA), 0);
  EXPECT_EQ(info.GetCodePage(), 936);
  EXPECT_EQ(info.GetTitle(), "Resource Title");

  CLocalizeInfo missing("Default", 932);
  // An unknown id, and a known id under another resource type, both count as absent. Id 130 is
  // found, but its contents are refused by the decoder.
  EXPECT_EQ(missing.LoadResource(4242, qsb::kLocalizeKey, RT_RCDATA), CLocalizeInfo::kNoResource);
  EXPECT_EQ(missing.LoadResource(129, qsb::kLocalizeKey, MAKEINTRESOURCEA(77)), CLocalizeInfo::kNoResource);
  EXPECT_EQ(missing.LoadResource(130, qsb::kLocalizeKey, RT_RCDATA), CLocalizeInfo::kDecoderRefused);
  // After three failed loads on the same object, the title is still the constructor's default.
  EXPECT_EQ(missing.GetTitle(), "Default");
}

}  // namespace
