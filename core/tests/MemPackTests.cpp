/*
 * These tests cover CMemPack, a cursor over a caller's byte block that reads and writes
 * little-endian integers, floats and zero-terminated narrow and wide strings. A read or write that
 * does not fit whole moves nothing and reports failure through its return value or the Failed
 * flag. The tests also cover the scrambled wide-string form that datagen writes and
 * ReadScrambledWString reads back, and CMemPackReadFile, which loads a whole file into such a
 * block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FormatKeys.h"
#include "core/MemPack.h"
#include "core/MemPackReadFile.h"
#include "core/tests/TestFiles.h"
#include "tools/datagen/ContainerWriter.h"

namespace {

TEST(MemPack, ReadsLittleEndianFieldsAndStopsAtTheEnd) {
  BYTE data[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF};
  CMemPack pack(data, sizeof data);
  EXPECT_EQ(pack.ReadByte(), 0x01);
  EXPECT_EQ(pack.ReadWord(), 0x1234);
  EXPECT_EQ(pack.ReadDWord(), 0x12345678u);
  EXPECT_EQ(pack.ReadFloat(), 1.0f);
  // Byte, word, dword and float take 1 + 2 + 4 + 4 bytes, so the cursor sits on 11, leaving the
  // two bytes 0xFE, 0xFF.
  EXPECT_EQ(pack.GetPosition(), 11u);
  EXPECT_EQ(pack.ReadShort(), -2) << "signed twin of the same bits";
  EXPECT_FALSE(pack.Failed());
  // Nothing left: reads answer 0 and do not move.
  EXPECT_EQ(pack.ReadDWord(), 0u);
  EXPECT_EQ(pack.ReadByte(), 0);
  EXPECT_TRUE(pack.Failed());
  EXPECT_EQ(pack.GetPosition(), 13u);
  // A read that does not fit whole reads nothing.
  pack.ClearFailed();
  // Only two bytes remain at 11, so a four-byte read fails as a whole rather than consuming those
  // two.
  pack.Seek(11);
  EXPECT_EQ(pack.ReadDWord(), 0u);
  EXPECT_TRUE(pack.Failed());
  EXPECT_EQ(pack.GetPosition(), 11u);
  BYTE out[4] = {9, 9, 9, 9};
  EXPECT_FALSE(pack.ReadBytes(out, 4));
  EXPECT_EQ(out[0], 0) << "the destination is zeroed";
  // Seek beyond the end is allowed; reads there fail.
  pack.Seek(1000);
  EXPECT_EQ(pack.ReadWord(), 0);
}

// A default pack has no block: every read yields zero or an empty string, every write fails, and
// the cursor stays at 0.
TEST(MemPack, WithoutABlockReadsZerosAndWritesNothing) {
  CMemPack pack;
  EXPECT_EQ(pack.GetPosition(), 0u);
  EXPECT_EQ(pack.ReadDWord(), 0u);
  EXPECT_EQ(pack.ReadFloat(), 0.0f);
  std::string text = "x";
  EXPECT_FALSE(pack.ReadString(text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(pack.WriteDWord(1));
  EXPECT_EQ(pack.GetPosition(), 0u);
}

TEST(MemPack, ReadsTerminatedStrings) {
  BYTE data[] = {'a', 'b', 0, 'c'};
  CMemPack pack(data, sizeof data);
  std::string text;
  ASSERT_TRUE(pack.ReadString(text));
  EXPECT_EQ(text, "ab");
  // Two characters plus the consumed terminator put the cursor at 3.
  EXPECT_EQ(pack.GetPosition(), 3u) << "the cursor is left on \"c\"";
  // No terminator before the end: fails, nothing consumed.
  EXPECT_FALSE(pack.ReadString(text));
  EXPECT_EQ(pack.GetPosition(), 3u);

  BYTE wide[] = {'h', 0, 'i', 0, 0, 0, 'x', 0};
  CMemPack wpack(wide, sizeof wide);
  std::u16string wtext;
  ASSERT_TRUE(wpack.ReadWString(wtext));
  EXPECT_EQ(wtext, u"hi");
  // Two 16-bit units plus a 16-bit zero terminator take 6 bytes; the remaining 'x', 0 has no
  // terminator after it.
  EXPECT_EQ(wpack.GetPosition(), 6u);
  EXPECT_FALSE(wpack.ReadWString(wtext)) << "unterminated";
}

TEST(MemPack, WritesWhatItReads) {
  BYTE data[32] = {};
  CMemPack writer(data, sizeof data);
  EXPECT_TRUE(writer.WriteByte(0xAB));
  EXPECT_TRUE(writer.WriteWord(0xBEEF));
  EXPECT_TRUE(writer.WriteDWord(0xDEADBEEF));
  EXPECT_TRUE(writer.WriteBytes("xyz", 3));
  EXPECT_TRUE(writer.WriteWString(u"Q\u3042"));
  // The wide string is two units plus its terminator, so 6 bytes, giving 16 in all.
  EXPECT_EQ(writer.GetPosition(), 1u + 2 + 4 + 3 + 6);
  EXPECT_EQ(data[1], 0xEF) << "low byte first";
  CMemPack reader(data, sizeof data);
  EXPECT_EQ(reader.ReadByte(), 0xAB);
  EXPECT_EQ(reader.ReadWord(), 0xBEEF);
  EXPECT_EQ(reader.ReadDWord(), 0xDEADBEEFu);
  char xyz[3];
  reader.ReadBytes(xyz, 3);
  EXPECT_EQ(std::memcmp(xyz, "xyz", 3), 0);
  std::u16string text;
  ASSERT_TRUE(reader.ReadWString(text));
  EXPECT_EQ(text, u"Q\u3042");
  // A write that does not fit writes nothing.
  CMemPack small(data, 3);
  EXPECT_FALSE(small.WriteDWord(1));
  EXPECT_EQ(small.GetPosition(), 0u);
}

TEST(MemPack, ScrambledWideStringsRoundTripThroughTheWriter) {
  // The empty string, a text longer than the key and non-ASCII units each go through the writer
  // and must read back unchanged, ending exactly at the end of the bytes.
  const std::u16string texts[] = {u"", u"Harbour", u"A longer text that runs past the thirty-two byte key.",
                                  u"\u6D77\u306E\u98A8"};
  datagen::Bytes bytes;
  for (const auto& t : texts) ASSERT_TRUE(datagen::AppendScrambledWString(bytes, t));
  // The stored form is not the plain text.
  EXPECT_NE(bytes[0], 'H') << "first string is empty; check the second";
  // The empty first string takes two bytes, so index 2 is where "Harbour" starts.
  EXPECT_NE(bytes[2], static_cast<BYTE>('H'));
  CMemPack pack(bytes.data(), static_cast<DWORD>(bytes.size()));
  for (const auto& t : texts) {
    std::u16string read;
    ASSERT_TRUE(pack.ReadScrambledWString(read));
    EXPECT_EQ(read, t);
  }
  EXPECT_EQ(pack.GetPosition(), bytes.size());
}

TEST(MemPack, DescrambleWStringUsesTheKeyBytewise) {
  std::u16string text = u"AB";
  DescrambleWString(text);
  EXPECT_EQ(static_cast<BYTE>(text[0]), static_cast<BYTE>('A' ^ kTextKey[0]));
  EXPECT_EQ(static_cast<BYTE>(text[0] >> 8), kTextKey[1]);
  EXPECT_EQ(static_cast<BYTE>(text[1]), static_cast<BYTE>('B' ^ kTextKey[2]));
  // Byte 32 uses key byte 0 again.
  std::u16string longText(17, u'\0');
  DescrambleWString(longText);
  EXPECT_EQ(static_cast<BYTE>(longText[16]), kTextKey[0]);
  // A unit that would scramble to 0 cannot be written.
  std::u16string clash(1, static_cast<char16_t>(kTextKey[0] | (kTextKey[1] << 8)));
  datagen::Bytes bytes;
  EXPECT_FALSE(datagen::AppendScrambledWString(bytes, clash));
  EXPECT_TRUE(bytes.empty());
}

TEST(MemPackReadFile, ReadsAWholeFileAndRefusesAnEmptyOne) {
  coretest::TempDir dir;
  const std::string path = dir.Write("plain.bin", std::vector<BYTE>{1, 0, 0, 0, 2});
  CMemPackReadFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_EQ(file.GetSize(), 5u);
  EXPECT_EQ(file.ReadDWord(), 1u);
  EXPECT_EQ(file.ReadByte(), 2);
  // Close drops the loaded block, so the size returns to 0 and reads yield 0.
  file.Close();
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(file.ReadByte(), 0);

  const std::string empty = dir.Write("empty.bin", std::vector<BYTE>{});
  // Both an empty file and a missing path make Open fail.
  EXPECT_FALSE(file.Open(empty.c_str()));
  EXPECT_FALSE(file.Open(dir.Path("missing.bin").c_str()));
}

}  // namespace
