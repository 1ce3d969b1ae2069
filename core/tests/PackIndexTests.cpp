/*
 * Tests loading of a scrambled pack index that maps 32-bit ids to an entry number and a pack file
 * path, with entries grouped under group-header records. The helpers build records with the
 * datagen writer, scramble the whole stream, and load it from memory through LoadCode, which also
 * checks that the boolean result agrees with the numeric code. The codes exercised are 0 for
 * success, 2 for a missing file, 3 for a record length past the end, 4 for a malformed record or
 * pack path, 5 for a checksum mismatch, and 6 for one id given two different targets. Lookups are
 * tested by full id, by high and low halves, and by low half alone. Other tests cover what
 * survives a failed load and what the clear flag does.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PackedFileDataManager.h"
#include "core/tests/TestFiles.h"
#include "tools/datagen/PackWriter.h"

namespace {

using datagen::Bytes;
using datagen::EncodePackIndexRecord;
using datagen::PackIndexEntryPayload;
using datagen::PackIndexGroupPayload;

// Appends the parts in the order given; pack index records lie end to end, so this builds a file
// from separately encoded records.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes the buffer by value so the caller's plain bytes stay unscrambled. The whole stream is
// scrambled in one call; scrambling records one by one gives bytes that do not load, as
// TheKeyCursorRunsAcrossRecords shows.
Bytes Scrambled(Bytes plain) {
  datagen::ScramblePackIndex(plain);
  return plain;
}

// The code starts at -1 so a load that never writes it cannot pass as success. The EXPECT requires
// a nonzero BOOL to come with code 0 and a failure to come with a nonzero code. No base folder is
// passed, and the index is cleared before loading.
int LoadCode(const Bytes& file, CPackedFileDataManager& index, bool sixteenBitKeys = false) {
  int code = -1;
  const BOOL ok = index.LoadFromMemory(file.data(), file.size(), nullptr, sixteenBitKeys, TRUE, &code);
  EXPECT_EQ(ok != 0, code == 0);
  return code;
}

// Five entries in two groups. The high halves 0x0001, 0x0065 and 0x00C9 feed the high/low lookups,
// and entry number 70000 needs more than 16 bits.
const std::vector<datagen::PackIndexGroup> kTwoGroups = {
    {"1000\\rp000000.bin", {{0x00010001, 0}, {0x00010002, 1}, {0x00650007, 2}}},
    {"1000\\rp000001.bin", {{0x00C90003, 300}, {0x00C90004, 70000}}},
};

TEST(PackIndex, LoadsGroupsAndFindsIds) {
  CPackedFileDataManager index;
  ASSERT_EQ(LoadCode(datagen::BuildPackIndex(kTwoGroups), index), 0);
  EXPECT_EQ(index.GetCount(), 5u);
  EXPECT_EQ(index.GetGroupCount(), 2u);
  DWORD entry = 0;
  std::string path;
  ASSERT_TRUE(index.Find(0x00650007, entry, path));
  EXPECT_EQ(entry, 2u);
  EXPECT_EQ(path, "1000\\rp000000.bin");
  // The two-argument form joins high 0x00C9 and low 0x0004 into id 0x00C90004, which is listed in
  // the second group.
  ASSERT_TRUE(index.Find(0x00C9, 0x0004, entry, path)) << "the high/low form";
  EXPECT_EQ(entry, 70000u) << "entry numbers in the 32-bit varint form";
  EXPECT_EQ(path, "1000\\rp000001.bin");
  EXPECT_FALSE(index.Find(0x00010003, entry, path)) << "an id never listed";
  // This index was loaded with 32-bit keys, and FindLow does not match 0x00010001 by its low half
  // 0x0001; compare the sixteen-bit-key load below, where FindLow succeeds.
  EXPECT_FALSE(index.FindLow(0x0001, entry, path));
}

TEST(PackIndex, SixteenBitKeysAndABaseFolder) {
  const std::vector<datagen::PackIndexGroup> groups = {{"a.bin", {{0x0007, 5}}}};
  CPackedFileDataManager index;
  // Passing true to BuildPackIndex writes 16-bit keys, so the load below must also pass TRUE for
  // sixteenBitKeys.
  const Bytes file = datagen::BuildPackIndex(groups, true);
  int code = -1;
  ASSERT_TRUE(index.LoadFromMemory(file.data(), file.size(), "base", TRUE, TRUE, &code));
  DWORD entry;
  std::string path;
  ASSERT_TRUE(index.FindLow(7, entry, path));
  EXPECT_EQ(entry, 5u);
  EXPECT_EQ(path, "base\\a.bin") << "a backslash is added to the base folder";
}

TEST(PackIndex, CorruptionsMapToTheirCodes) {
  const Bytes header = EncodePackIndexRecord(PackIndexGroupPayload(2, "p.bin"));
  const Bytes entryA = EncodePackIndexRecord(PackIndexEntryPayload(0x10001, 1, false));
  const Bytes entryB = EncodePackIndexRecord(PackIndexEntryPayload(0x10002, 2, false));
  // A valid one-group file that declares two entries and contains both.
  const Bytes good = Concat({header, entryA, entryB});

  struct Case {
    const char* what;
    Bytes plain;  // before scrambling
    int code;
  };
  std::vector<Case> cases;
  cases.push_back({"the good file", good, 0});
  {
    Bytes b = good;
    // Dropping the final byte makes the last record's declared length run one byte past the end,
    // which gives code 3 rather than the malformed-record code 4.
    b.pop_back();
    cases.push_back({"last record cut short by one byte", b, 3});
  }
  cases.push_back(
      {"32-bit length far beyond the file", Concat({Bytes{0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF}, Bytes(8, 0)}), 3});
  cases.push_back({"16-bit length beyond the file", Concat({Bytes{0xFF, 0x00, 0x10}, Bytes(8, 0)}), 3});
  // A length-4 record is refused with code 4 even though a valid file follows it. Lengths past the
  // end get 3, but too-small lengths get 4.
  cases.push_back({"length 4", Concat({Bytes{4, 0, 0, 0, 0}, good}), 4});
  cases.push_back({"length 0", Bytes{0}, 4});
  // When the length prefix itself is cut off, the result is 4, not 3.
  cases.push_back({"length prefix cut off", Bytes{0xFF, 0x10}, 4});
  // A well-formed record with a one-byte payload is rejected with code 4 when it is the first
  // record.
  cases.push_back({"length 5 record is a record, but not a group header", EncodePackIndexRecord(Bytes{3}), 4});
  {
    Bytes payload = PackIndexGroupPayload(1, "p.bin");
    payload.pop_back();  // the name is now longer than the rest of the record
    cases.push_back({"name longer than its record", EncodePackIndexRecord(payload), 4});
  }
  // An entry record whose payload is only three bytes long.
  cases.push_back({"entry payload too short", Concat({header, EncodePackIndexRecord(Bytes{1, 0, 1})}), 4});
  // An entry whose id bytes are present but whose entry-number varint stops partway.
  cases.push_back(
      {"entry number cut in its varint", Concat({header, EncodePackIndexRecord(Bytes{1, 0, 1, 0, 0xFF, 0x01})}), 4});
  // Each of these pack paths is rejected with code 4, the same code as a malformed record. They
  // cover a rooted path with either separator, a drive prefix, and ".." steps that leave the base
  // folder.
  cases.push_back({"absolute pack path", EncodePackIndexRecord(PackIndexGroupPayload(0, "/etc/passwd")), 4});
  cases.push_back({"absolute pack path (backslash)", EncodePackIndexRecord(PackIndexGroupPayload(0, "\\x.bin")), 4});
  cases.push_back({"pack path with a drive", EncodePackIndexRecord(PackIndexGroupPayload(0, "C:\\x.bin")), 4});
  cases.push_back(
      {"pack path climbing out", EncodePackIndexRecord(PackIndexGroupPayload(0, "1000\\..\\..\\x.bin")), 4});
  cases.push_back({"pack path climbing out (slash)", EncodePackIndexRecord(PackIndexGroupPayload(0, "../x.bin")), 4});
  {
    Bytes b = good;
    // header.size() + entryA.size() - 1 indexes the last byte of entry A's record; flipping one
    // bit there makes the checksum disagree, which gives code 5.
    b[header.size() + entryA.size() - 1] ^= 0x01;  // a payload byte of entry A
    cases.push_back({"a changed entry byte", b, 5});
  }
  {
    Bytes b = good;
    b[1] ^= 0x80;  // a byte of the header's CRC
    cases.push_back({"a changed CRC byte", b, 5});
  }
  // The same id with the same entry number still gives code 6 when it appears under two different
  // pack files.
  cases.push_back({"same id in two groups",
                   Concat({EncodePackIndexRecord(PackIndexGroupPayload(1, "p.bin")), entryA,
                           EncodePackIndexRecord(PackIndexGroupPayload(1, "q.bin")), entryA}),
                   6});
  // The same id within one group gives code 6 when its entry numbers differ (1 and 9).
  cases.push_back({"same id twice in a group with different entries",
                   Concat({header, entryA, EncodePackIndexRecord(PackIndexEntryPayload(0x10001, 9, false))}), 6});

  for (const Case& c : cases) {
    // Each case gets a fresh index, so entries left by an earlier case cannot cause a duplicate
    // error here.
    CPackedFileDataManager index;
    EXPECT_EQ(LoadCode(Scrambled(c.plain), index), c.code) << c.what;
  }
}

TEST(PackIndex, AcceptsDuplicatesOfTheSameTargetAndGroupsCutShort) {
  const Bytes header = EncodePackIndexRecord(PackIndexGroupPayload(5, "p.bin"));
  const Bytes entryA = EncodePackIndexRecord(PackIndexEntryPayload(0x10001, 1, false));
  CPackedFileDataManager index;
  // Five entries declared, three records present (one a repeat): loads.
  ASSERT_EQ(
      LoadCode(
          Scrambled(Concat({header, entryA, entryA, EncodePackIndexRecord(PackIndexEntryPayload(0x10002, 2, false))})),
          index),
      0);
  // GetCount counts distinct ids: entryA twice plus 0x10002 once gives 2, and the three missing
  // declared entries are not an error.
  EXPECT_EQ(index.GetCount(), 2u);
  // A huge declared count costs nothing up front.
  CPackedFileDataManager huge;
  // A declared count of 0xFFFFFFF0 with one record present still loads with code 0 and a count of
  // 1.
  EXPECT_EQ(
      LoadCode(Scrambled(Concat({EncodePackIndexRecord(PackIndexGroupPayload(0xFFFFFFF0u, "p.bin")), entryA})), huge),
      0);
  EXPECT_EQ(huge.GetCount(), 1u);
}

TEST(PackIndex, TheKeyCursorRunsAcrossRecords) {
  const Bytes header = EncodePackIndexRecord(PackIndexGroupPayload(1, "p.bin"));
  const Bytes entry = EncodePackIndexRecord(PackIndexEntryPayload(0x10001, 1, false));
  // Each record scrambled on its own, the cursor restarted: does not load.
  const Bytes restarted = Concat({Scrambled(header), Scrambled(entry)});
  CPackedFileDataManager index;
  // Per-record scrambling restarts the key cursor at each record, so the bytes differ from those
  // of a single-stream scramble and the load fails.
  EXPECT_NE(LoadCode(restarted, index), 0);
  // The same index object loads after the failure because LoadCode clears it first.
  EXPECT_EQ(LoadCode(Scrambled(Concat({header, entry})), index), 0);
}

TEST(PackIndex, AFailedLoadKeepsWhatWasReadAndClearingIsOptional) {
  const Bytes first = datagen::BuildPlainPackIndex({{"p.bin", {{0x10001, 1}}}});
  Bytes broken = first;
  // The appended byte 4 becomes a length-4 record prefix after a complete group, which fails with
  // code 4.
  broken.push_back(4);  // a record of length 4 after a good group
  CPackedFileDataManager index;
  EXPECT_EQ(LoadCode(Scrambled(broken), index), 4);
  DWORD entry;
  std::string path;
  // Entries read before the failing record stay in the index.
  EXPECT_TRUE(index.Find(0x10001, entry, path));

  const Bytes second = datagen::BuildPackIndex({{"q.bin", {{0x20002, 2}}}});
  int code;
  // With the clear flag FALSE, the second file is added alongside what the index already holds.
  ASSERT_TRUE(index.LoadFromMemory(second.data(), second.size(), nullptr, FALSE, FALSE, &code));
  EXPECT_TRUE(index.Find(0x10001, entry, path)) << "kept without the clear flag";
  ASSERT_TRUE(index.LoadFromMemory(second.data(), second.size(), nullptr, FALSE, TRUE, &code));
  EXPECT_FALSE(index.Find(0x10001, entry, path)) << "emptied with it";
  EXPECT_TRUE(index.Find(0x20002, entry, path));
}

TEST(PackIndex, LoadsFromAFileAndReportsAMissingOne) {
  coretest::TempDir dir;
  const std::string path = dir.Write("cg000000.tbl", datagen::BuildPackIndex(kTwoGroups));
  CPackedFileDataManager index;
  int code = -1;
  ASSERT_TRUE(index.Load(path.c_str(), nullptr, FALSE, TRUE, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(index.GetCount(), 5u);
  // A path that does not exist fails with code 2.
  EXPECT_FALSE(index.Load(dir.Path("missing.tbl").c_str(), nullptr, FALSE, TRUE, &code));
  EXPECT_EQ(code, 2);
  // An empty file is an empty index.
  const std::string empty = dir.Write("empty.tbl", Bytes{});
  // A zero-byte file loads with success and leaves the index empty.
  EXPECT_TRUE(index.Load(empty.c_str(), nullptr, FALSE, TRUE, &code));
  EXPECT_EQ(index.GetCount(), 0u);
}

TEST(PackIndex, ContainedPaths) {
  EXPECT_TRUE(IsContainedRelativePath("1000\\rp000000.bin"));
  // Only a whole ".." component is refused. "b..c" and "..." pass, while a bare "..", a middle
  // "..", or a trailing "/.." fails with either separator.
  EXPECT_TRUE(IsContainedRelativePath("a/b..c/x.bin"));
  EXPECT_TRUE(IsContainedRelativePath("..."));
  EXPECT_FALSE(IsContainedRelativePath(".."));
  EXPECT_FALSE(IsContainedRelativePath("a\\..\\b"));
  EXPECT_FALSE(IsContainedRelativePath("a/.."));
  // The explicit length keeps the embedded NUL in the string, and such a path is refused.
  EXPECT_FALSE(IsContainedRelativePath(std::string("a\0b", 3)));
}

}  // namespace
