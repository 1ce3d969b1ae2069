/*
 * Checks CCrc32 against the standard check values, then its incremental use: updating in pieces,
 * resuming from a finished value through SetValue, and folding a file that CalcFile reads in
 * chunks. It also checks how CalcFile treats an empty file (the running state is kept) and a
 * missing one (failure, with the Win32 error code written out).
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Crc32.h"
#include "core/tests/TestFiles.h"
#include "platform/win32/Win32.h"

namespace {

struct CrcVector {
  std::string input;
  DWORD crc;
};

TEST(Crc32, MatchesTheStandardCheckValues) {
  const CrcVector vectors[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"abc", 0x352441C2},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string(1, '\0'), 0xD202EF8D},
      {std::string("\xFF\xFF\xFF\xFF", 4), 0xFFFFFFFF},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(CCrc32::Compute(v.input.data(), static_cast<DWORD>(v.input.size())), v.crc) << '"' << v.input << '"';
  }
}

TEST(Crc32, UpdatesInPiecesAndContinuesFromAFinishedValue) {
  const std::string text = "123456789";
  CCrc32 crc;
  crc.Update(text.data(), 4);
  const DWORD partial = crc.GetValue();
  // A new object continues from the finished CRC of the first part.
  CCrc32 more;
  // SetValue takes the finished CRC of the first four bytes, and Update over the last five then
  // ends at the CRC of all nine, as if the data had never been split.
  more.SetValue(partial);
  more.Update(text.data() + 4, 5);
  EXPECT_EQ(more.GetValue(), 0xCBF43926u);
  // Update answers the running state, the complement of the value.
  crc.Reset();
  EXPECT_EQ(crc.Update(text.data(), 9), ~0xCBF43926u);
}

TEST(Crc32, CalcFileFoldsAWholeFileAcrossChunks) {
  coretest::TempDir dir;
  // More than one 64 KiB chunk, so the running state crosses reads.
  std::vector<BYTE> bytes(65536 * 2 + 17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 31 + 7);
  const std::string path = dir.Write("data.bin", bytes);
  CCrc32 crc;
  // Preset to a sentinel, so the check afterwards shows that a successful CalcFile leaves it
  // alone.
  DWORD error = 12345;
  ASSERT_TRUE(crc.CalcFile(path.c_str(), &error));
  EXPECT_EQ(crc.GetValue(), CCrc32::Compute(bytes.data(), static_cast<DWORD>(bytes.size())));
  EXPECT_EQ(error, 12345u) << "error is only written on failure";
}

TEST(Crc32, CalcFileOnAnEmptyFileLeavesTheStateAndOnAMissingFileReportsTheError) {
  coretest::TempDir dir;
  const std::string empty = dir.Write("empty.bin", std::vector<BYTE>{});
  CCrc32 crc;
  crc.Update("abc", 3);
  ASSERT_TRUE(crc.CalcFile(empty.c_str(), nullptr));
  // An empty file adds nothing, so GetValue still gives the CRC of "abc".
  EXPECT_EQ(crc.GetValue(), 0x352441C2u);

  DWORD error = 0;
  EXPECT_FALSE(crc.CalcFile(dir.Path("missing.bin").c_str(), &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
