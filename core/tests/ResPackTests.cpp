// The "PRES" pack table reader on hand-made packs and a malformed table.

#include <gtest/gtest.h>

#include <vector>

#include "core/ByteReader.h"
#include "core/ResPack.h"
#include "core/WinMemFile.h"

namespace {

// Header, offsets, then `tail` bytes of entries.
std::vector<BYTE> Pack(const std::vector<DWORD>& offsets, DWORD total, size_t tail) {
  // Builds the magic, the total length, the count, then one 4-byte offset per entry, giving 12 +
  // 4n bytes before the tail. The 0xAB filler keeps the entry bytes nonzero.
  std::vector<BYTE> bytes(12 + 4 * offsets.size() + tail, 0xAB);
  StoreU32(&bytes[0], kResPackMagic);
  StoreU32(&bytes[4], total);
  StoreU32(&bytes[8], static_cast<DWORD>(offsets.size()));
  for (size_t i = 0; i < offsets.size(); ++i) StoreU32(&bytes[12 + 4 * i], offsets[i]);
  return bytes;
}

TEST(ResPack, TableAndSpans) {
  // The header with three offsets ends at 24, and 24 + 10 tail bytes gives the total of 34. Each
  // size is the next offset minus this one, with the total ending the last: 3, 0 and 7.
  const std::vector<BYTE> bytes = Pack({24, 27, 27}, 34, 10);  // entries of 3, 0 and 7 bytes
  CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
  SResPackTable table;
  ASSERT_TRUE(ReadResPackTable(file, table));
  EXPECT_EQ(table.totalLength, 34u);
  DWORD offset = 0, size = 0;
  const DWORD expected[3][2] = {{24, 3}, {27, 0}, {27, 7}};
  for (DWORD i = 0; i < 3; ++i) {
    ASSERT_TRUE(ResPackEntrySpan(table, i, table.totalLength, &offset, &size));
    EXPECT_EQ(offset, expected[i][0]);
    EXPECT_EQ(size, expected[i][1]);
  }
  // Index 3 is past the count. With an end of 26, the last entry would end before its start at 27.
  EXPECT_FALSE(ResPackEntrySpan(table, 3, 34, &offset, &size));
  EXPECT_FALSE(ResPackEntrySpan(table, 2, 26, &offset, &size)) << "an end before the last start";

  // With no entries the file is just the 12-byte header, and the table must read as empty.
  const std::vector<BYTE> empty = Pack({}, 12, 0);
  CWinMemFile emptyFile(empty.data(), static_cast<DWORD>(empty.size()));
  ASSERT_TRUE(ReadResPackTable(emptyFile, table));
  EXPECT_TRUE(table.offsets.empty());
}

TEST(ResPack, MalformedTables) {
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  };
  // Offsets that fall from 24 to 20 are rejected. Offset 12 lies inside the table, which ends at
  // 20. Offset 31 runs past a file of only 30 bytes.
  std::vector<Case> cases = {
      {"offsets falling", Pack({24, 20}, 30, 10)},
      {"offset inside the table", Pack({12, 20}, 30, 10)},
      {"offset past the file", Pack({20, 31}, 31, 10)},
  };
  std::vector<BYTE> header = Pack({}, 12, 0);
  header.resize(8);
  cases.push_back({"header cut short", header});
  std::vector<BYTE> count = Pack({20}, 30, 10);
  // A count of 0x40000001 needs far more offset bytes than the 30 present; multiplied by 4 in 32
  // bits it would wrap to 4.
  StoreU32(&count[8], 0x40000001);
  cases.push_back({"count past the file", count});
  std::vector<BYTE> magic = Pack({16}, 16, 0);
  magic[0] = 'Q';
  cases.push_back({"wrong magic", magic});
  for (const Case& c : cases) {
    CWinMemFile file(c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    SResPackTable table;
    EXPECT_FALSE(ReadResPackTable(file, table)) << c.name;
    // A rejected table leaves no partial offsets behind.
    EXPECT_TRUE(table.offsets.empty()) << c.name;
  }
}

}  // namespace
