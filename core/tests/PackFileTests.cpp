#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/PackageFileManager.h"
#include "core/WinMemFile.h"
#include "core/tests/TestFiles.h"
#include "platform/win32/Win32.h"
#include "tools/datagen/PackWriter.h"

namespace {

using datagen::Bytes;

std::vector<Bytes> Entries(std::initializer_list<std::string> texts) {
  std::vector<Bytes> out;
  for (const auto& t : texts) out.emplace_back(t.begin(), t.end());
  return out;
}

// Opens a pack held in memory (the bytes must outlive the pack).
bool OpenInMemory(CPackageFileManager& pack, const Bytes& bytes, const char* path = "mem.bin") {
  return pack.OpenFile(std::make_unique<CWinMemFile>(bytes.data(), static_cast<DWORD>(bytes.size())), path) != 0;
}

std::string Text(const CPackedDataRef& ref) {
  return std::string(reinterpret_cast<const char*>(ref.bytes), ref.size);
}

void PatchU32(Bytes& bytes, std::size_t at, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}

TEST(PackFile, OpenCases) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool opens;
    DWORD entries;
  };
  std::vector<Case> cases;
  cases.push_back({"N = 0 holds one offset", datagen::BuildPack({}), true, 0});
  {
    const Bytes pack = datagen::BuildPack(std::vector<Bytes>(258, Bytes{1}));
    cases.push_back({"count 0xFF then 0x0102", pack, true, 258});
  }
  cases.push_back({"32-bit count", datagen::BuildPack(std::vector<Bytes>(70000)), true, 70000});
  {
    Bytes pack = datagen::BuildPack(Entries({"aa", "bb", "cc", "dd"}));
    DWORD off2 = pack[1 + 8] | (pack[1 + 9] << 8);
    PatchU32(pack, 1 + 12, off2 - 1);  // off[3] < off[2]
    cases.push_back({"decreasing offsets", pack, false, 0});
  }
  {
    Bytes pack = datagen::BuildPack(Entries({"aa", "bb"}));
    PatchU32(pack, 1 + 8, static_cast<DWORD>(pack.size() + 1));
    cases.push_back({"last offset past the end of the file", pack, false, 0});
  }
  {
    Bytes pack = datagen::BuildPack(Entries({"aa", "bb"}));
    PatchU32(pack, 1, 0xFFFFFFF0u);
    cases.push_back({"first offset past the end of the file", pack, false, 0});
  }
  cases.push_back({"count far beyond the file", Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0}, false, 0});
  cases.push_back({"count 0xFFFFFFFF (N + 1 would overflow)",
                   Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, false, 0});
  cases.push_back({"count cut off", Bytes{0xFF, 0x01}, false, 0});
  cases.push_back({"offset table cut short", Bytes{5, 9, 0, 0, 0, 9, 0, 0, 0}, false, 0});
  cases.push_back({"empty file", Bytes{}, false, 0});

  for (const Case& c : cases) {
    CPackageFileManager pack(20);
    EXPECT_EQ(OpenInMemory(pack, c.bytes), c.opens) << c.what;
    EXPECT_EQ(pack.GetEntryCount(), c.entries) << c.what;
  }
  const Bytes bytes = datagen::BuildPack(std::vector<Bytes>(258, Bytes{1}));
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(bytes[2], 0x01);
}

TEST(PackFile, ReadsEntriesAndRefusesIndexesBeyondTheCount) {
  const Bytes bytes = datagen::BuildPack(Entries({"first", "", "third entry"}));
  CPackageFileManager pack(20);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  CPackedDataRef ref;
  ASSERT_TRUE(pack.ReadEntry(2, ref));
  EXPECT_EQ(Text(ref), "third entry");
  ASSERT_TRUE(pack.ReadEntry(1, ref));
  EXPECT_EQ(ref.size, 0u) << "an empty entry reads as no bytes";
  EXPECT_FALSE(pack.ReadEntry(3, ref));
  EXPECT_FALSE(pack.ReadEntry(0xFFFFFFFF, ref));

  CPackageFileManager empty(20);
  ASSERT_TRUE(OpenInMemory(empty, datagen::BuildPack({})));
  EXPECT_FALSE(empty.ReadEntry(0, ref));
}

TEST(PackFile, EntriesReadInAnyOrderFromTheFileHaveTheirOwnBytes) {
  const Bytes bytes = datagen::BuildPack(Entries({"one", "two two", "", "four", "five five five"}));
  CPackageFileManager pack(0);  // every read goes to the file
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  const char* texts[] = {"one", "two two", "", "four", "five five five"};
  // In order (one read after another), backwards, the same entry twice, skipping.
  for (DWORD index : {0u, 1u, 2u, 3u, 4u, 3u, 1u, 1u, 4u, 0u, 2u, 3u}) {
    CPackedDataRef ref;
    ASSERT_TRUE(pack.ReadEntry(index, ref)) << index;
    EXPECT_EQ(Text(ref), texts[index]) << index;
  }
}

// A memory file that counts its reads and can refuse reads longer than a
// limit (as a failing disk would).
class CountingMemFile : public CWinMemFile {
 public:
  CountingMemFile(const Bytes& bytes, DWORD* reads, const DWORD* refuseAbove)
      : CWinMemFile(bytes.data(), static_cast<DWORD>(bytes.size())), m_reads(reads), m_refuseAbove(refuseAbove) {}
  DWORD Read(void* buffer, DWORD count) override {
    ++*m_reads;
    return count > *m_refuseAbove ? 0 : CWinMemFile::Read(buffer, count);
  }

 private:
  DWORD* m_reads;
  const DWORD* m_refuseAbove;
};

// Entries read in the pack's order come in windows: the second of a run of
// neighbours reads the ones after it with it, so 40 entries of 4 KB take a
// few file reads; each entry still has its own bytes, also once the cache
// has let it go, and a window that cannot be read falls back to one read
// per entry.
TEST(PackFile, EntriesReadInOrderComeInWindows) {
  std::vector<Bytes> entries;
  for (int i = 0; i < 40; ++i) entries.emplace_back(4096, static_cast<BYTE>(i));
  entries[20].clear();  // an empty entry in the run
  const Bytes bytes = datagen::BuildPack(entries);
  DWORD reads = 0;
  DWORD refuseAbove = 0xFFFFFFFF;
  CPackageFileManager pack(4);
  ASSERT_TRUE(pack.OpenFile(std::make_unique<CountingMemFile>(bytes, &reads, &refuseAbove), "mem.bin"));
  const auto expectEntry = [&](DWORD index) {
    CPackedDataRef ref;
    ASSERT_TRUE(pack.ReadEntry(index, ref)) << index;
    ASSERT_EQ(ref.size, entries[index].size()) << index;
    EXPECT_TRUE(std::equal(entries[index].begin(), entries[index].end(), ref.bytes)) << index;
  };
  reads = 0;
  for (DWORD i = 0; i < 40; ++i) expectEntry(i);
  EXPECT_EQ(pack.GetFileReadCount(), 4u) << "entry 0, then windows of up to 64 KB from 1, 17 and 34";
  EXPECT_EQ(reads, 4u);

  // Out of the cache again, entries of the last window come from it; one
  // before it is a read of its own.
  expectEntry(35);
  expectEntry(34);
  EXPECT_EQ(pack.GetFileReadCount(), 4u);
  expectEntry(5);
  EXPECT_EQ(pack.GetFileReadCount(), 5u);

  // Windows refused by the file: every entry is still read, one by one.
  refuseAbove = 4096;
  pack.ClearCache();
  expectEntry(2);  // not the one after 5: a plain read
  for (DWORD i = 3; i < 12; ++i) expectEntry(i);
  EXPECT_EQ(pack.GetFileReadCount(), 15u);
}

TEST(PackCache, AHitNeedsNoSecondFileRead) {
  const Bytes bytes = datagen::BuildPack(Entries({"alpha", "beta"}));
  CPackageFileManager pack(20);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  CPackedDataRef a, b;
  ASSERT_TRUE(pack.ReadEntry(0, a));
  ASSERT_TRUE(pack.ReadEntry(0, b));
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(pack.GetFileReadCount(), 1u);
}

TEST(PackCache, CapacityZeroEvictsEveryUnlockedEntryAtTheNextAddition) {
  const Bytes bytes = datagen::BuildPack(Entries({"alpha", "beta", "gamma"}));
  CPackageFileManager pack(0);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  CPackedDataRef ref;
  ASSERT_TRUE(pack.ReadEntry(0, ref));
  ref.Release();
  ASSERT_TRUE(pack.ReadEntry(1, ref));
  EXPECT_EQ(pack.GetCache()->GetCount(), 1u);
  EXPECT_EQ(pack.GetCache()->Find(0), pack.GetCache()->end()) << "entry 0 was freed";
  ref.Release();
  ASSERT_TRUE(pack.ReadEntry(0, ref));
  EXPECT_EQ(pack.GetFileReadCount(), 3u) << "read again from the file";

  // A held lock keeps an entry past the capacity; its bytes stay valid.
  CPackedDataRef held;
  ASSERT_TRUE(pack.ReadEntry(2, held));
  EXPECT_EQ(pack.GetCache()->GetCount(), 2u) << "entry 0 is locked by `ref`";
  EXPECT_EQ(Text(ref), "alpha");
  EXPECT_EQ(Text(held), "gamma");
}

// The cache's lookup agrees with its list through additions, evictions,
// removals and an index listed twice (the entry nearer the front answers).
TEST(PackCache, LookupFollowsTheListThroughEvictionsRemovalsAndRepeats) {
  CPackedDataCashList cache(3);
  const auto alloc = [](DWORD size) { return static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size)); };
  CPackedDataCash* first = cache.Add(7, alloc(4), 4);
  first->lockCount = 1;  // stays through the evictions below
  for (DWORD index : {1u, 2u, 3u, 4u}) cache.Add(index, alloc(4), 4);
  EXPECT_EQ(cache.GetCount(), 3u);
  EXPECT_NE(cache.Find(7), cache.end()) << "locked: passed over by the evictions";
  EXPECT_EQ(cache.Find(1), cache.end());
  EXPECT_EQ(cache.Find(2), cache.end());
  EXPECT_EQ(cache.Find(3)->index, 3u);
  EXPECT_EQ(cache.Find(4)->index, 4u);

  first->lockCount = 0;
  CPackedDataCash* repeat = cache.Add(4, alloc(8), 8);  // evicts 7, lists 4 a second time
  EXPECT_EQ(cache.Find(7), cache.end());
  EXPECT_EQ(&*cache.Find(4), repeat) << "the newer of the two";
  cache.Remove(cache.Find(4));
  ASSERT_NE(cache.Find(4), cache.end());
  EXPECT_EQ(cache.Find(4)->size, 4u) << "the older one is found once the newer is gone";

  DWORD room = 0;
  BYTE* block = cache.TakeEvictedBlock(4, room);
  EXPECT_EQ(block, nullptr) << "the cache is not full";
  cache.Add(9, alloc(4), 4);
  block = cache.TakeEvictedBlock(4, room);  // full: takes the oldest entry's block (3)
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(cache.Find(3), cache.end());
  HeapFree(GetProcessHeap(), 0, block);
  cache.RemoveAll();
  for (DWORD index : {3u, 4u, 9u}) EXPECT_EQ(cache.Find(index), cache.end());
}

TEST(PackCache, EvictsTheLeastRecentlyUsedUnlockedEntry) {
  const Bytes bytes = datagen::BuildPack(Entries({"e0", "e1", "e2"}));
  CPackageFileManager pack(2);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  CPackedDataRef ref;
  for (DWORD i : {0u, 1u, 0u, 2u}) {
    ASSERT_TRUE(pack.ReadEntry(i, ref));
    ref.Release();
  }
  auto* cache = pack.GetCache();
  EXPECT_EQ(cache->GetCount(), 2u);
  EXPECT_NE(cache->Find(0), cache->end()) << "used more recently than entry 1";
  EXPECT_EQ(cache->Find(1), cache->end());
  EXPECT_EQ(cache->begin()->index, 2u) << "the newest entry is at the front";
}

// Entries that come and go through a full cache, with locks held across
// evictions and whole-cache clears in between: each entry read has its own
// bytes and lock count, and the cache never holds more than it must.
TEST(PackCache, EntriesCyclingThroughAFullCacheKeepTheirOwnBytesAndLocks) {
  const Bytes bytes = datagen::BuildPack(Entries({"e0", "e1", "e2", "e3", "e4"}));
  CPackageFileManager pack(2);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  auto* cache = pack.GetCache();
  for (int round = 0; round < 3; ++round) {
    CPackedDataRef held;
    ASSERT_TRUE(pack.ReadEntry(4, held));
    for (DWORD i : {0u, 1u, 2u, 3u, 0u, 2u}) {
      CPackedDataRef ref;
      ASSERT_TRUE(pack.ReadEntry(i, ref)) << i;
      EXPECT_EQ(Text(ref), "e" + std::to_string(i)) << "round " << round;
      EXPECT_EQ(cache->Find(i)->lockCount, 1) << "a fresh entry holds only this reference's lock";
      EXPECT_LE(cache->GetCount(), 3u) << "two entries and the locked one";
    }
    EXPECT_EQ(Text(held), "e4") << "the locked entry outlived the evictions";
    held.Release();
    if (round == 1) {
      pack.ClearCache();
      EXPECT_EQ(cache->GetCount(), 0u);
    }
  }
}

// A full cache reads the next entry into the block of the entry it evicts
// when that block is big enough, else into a new block; either way every
// entry has its own bytes.
TEST(PackCache, AFullCacheReadsIntoTheEvictedEntrysBlockWhenItFits) {
  const Bytes bytes = datagen::BuildPack(Entries({"long entry", "short", "a longer entry", "tiny"}));
  CPackageFileManager pack(1);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  const char* texts[] = {"long entry", "short", "a longer entry", "tiny"};
  const BYTE* previous = nullptr;
  for (DWORD i = 0; i < 4; ++i) {
    CPackedDataRef ref;
    ASSERT_TRUE(pack.ReadEntry(i, ref)) << i;
    EXPECT_EQ(Text(ref), texts[i]);
    EXPECT_EQ(pack.GetCache()->GetCount(), 1u);
    EXPECT_GE(pack.GetCache()->begin()->room, ref.size);
    if (i == 1 || i == 3) {
      EXPECT_EQ(ref.bytes, previous) << "entry " << i << " fits the evicted block";
    }
    previous = ref.bytes;
  }
  // A locked entry's block is never taken.
  CPackedDataRef held;
  ASSERT_TRUE(pack.ReadEntry(2, held));
  CPackedDataRef other;
  ASSERT_TRUE(pack.ReadEntry(1, other));
  EXPECT_NE(other.bytes, held.bytes);
  EXPECT_EQ(Text(held), "a longer entry");
  EXPECT_EQ(Text(other), "short");
}

// An entry read as a file goes to the pack file directly, stops at the
// entry's end, and shares the pack's file position with cached reads.
TEST(PackFile, EntryFilesReadTheirOwnBytes) {
  const Bytes bytes = datagen::BuildPack(Entries({"first", "", "third entry"}));
  CPackageFileManager pack(20);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  CPackEntryFile file;
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(pack.OpenEntryFile(3, file)) << "beyond the count";
  ASSERT_TRUE(pack.OpenEntryFile(1, file));
  EXPECT_EQ(file.GetLength(), 0u);
  char buffer[32] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);

  ASSERT_TRUE(pack.OpenEntryFile(2, file));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetLength(), 11u);
  EXPECT_EQ(file.Read(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "third");
  CPackedDataRef ref;
  ASSERT_TRUE(pack.ReadEntry(0, ref)) << "a cached read in between moves the pack file";
  EXPECT_EQ(Text(ref), "first");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 6u) << "cut at the entry's end";
  EXPECT_EQ(std::string(buffer, 6), " entry");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(file.SeekRelative(-5));
  EXPECT_EQ(file.Read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "ent");
  EXPECT_FALSE(file.SeekRelative(-100));
  EXPECT_TRUE(file.SeekToBegin());
  EXPECT_EQ(file.Read(buffer, 1), 1u);
  EXPECT_EQ(buffer[0], 't');
  EXPECT_TRUE(file.Seek(40));
  EXPECT_EQ(file.Read(buffer, 1), 0u) << "past the end";
  EXPECT_EQ(pack.GetCache()->GetCount(), 1u) << "entry files leave the cache alone";
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(buffer, 1), 0u);
}

// Entries read ahead in one file read: the entry files of the range take
// their bytes from the window, others still from the file.
TEST(PackFile, ReadAheadServesTheEntriesOfItsRange) {
  const Bytes bytes = datagen::BuildPack(Entries({"zero", "one", "", "three", "four"}));
  CPackageFileManager pack(20);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  struct Case {
    DWORD first, count;
    bool read;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, false}, {5, 1, false}, {4, 2, false}, {0xFFFFFFFF, 2, false}, {2, 1, false}, {1, 3, true}}) {
    EXPECT_EQ(pack.ReadAhead(c.first, c.count) != 0, c.read) << c.first << "+" << c.count;
  }
  for (DWORD i = 0; i < 5; ++i) EXPECT_EQ(pack.IsInReadAhead(i) != 0, i >= 1 && i <= 3) << i;
  EXPECT_FALSE(pack.IsInReadAhead(9));
  const char* texts[] = {"zero", "one", "", "three", "four"};
  for (DWORD i : {3u, 0u, 4u, 1u}) {
    CPackEntryFile file;
    ASSERT_TRUE(pack.OpenEntryFile(i, file));
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), std::strlen(texts[i])) << i;
    EXPECT_EQ(std::string(buffer, file.GetLength()), texts[i]);
  }
  pack.Clear();
  EXPECT_FALSE(pack.IsInReadAhead(1)) << "cleared with the index";
}

// A read-ahead that continues where the last file read ended also takes in
// the entries after its range, up to the sequential window; one elsewhere
// reads its range alone.
TEST(PackFile, AReadAheadInThePacksOrderTakesInTheFollowingEntries) {
  std::vector<Bytes> entries;
  for (int i = 0; i < 40; ++i) entries.emplace_back(4096, static_cast<BYTE>(i));
  const Bytes bytes = datagen::BuildPack(entries);
  CPackageFileManager pack(20);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  const auto window = [&pack] {
    std::vector<DWORD> in;
    for (DWORD i = 0; i < 40; ++i)
      if (pack.IsInReadAhead(i)) in.push_back(i);
    return in.empty() ? std::pair<DWORD, DWORD>{0, 0} : std::pair<DWORD, DWORD>{in.front(), in.back()};
  };
  ASSERT_TRUE(pack.ReadAhead(0, 2));
  EXPECT_EQ(window(), (std::pair<DWORD, DWORD>{0, 1})) << "the first read: its range only";
  ASSERT_TRUE(pack.ReadAhead(2, 2));
  EXPECT_EQ(window(), (std::pair<DWORD, DWORD>{2, 17})) << "continues: 64 KB of entries";
  ASSERT_TRUE(pack.ReadAhead(30, 2));
  EXPECT_EQ(window(), (std::pair<DWORD, DWORD>{30, 31})) << "elsewhere: its range only";
  for (DWORD i : {31u, 30u, 5u}) {
    CPackEntryFile file;
    ASSERT_TRUE(pack.OpenEntryFile(i, file));
    std::vector<BYTE> buffer(8192);
    ASSERT_EQ(file.Read(buffer.data(), static_cast<DWORD>(buffer.size())), 4096u) << i;
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 4096, [i](BYTE b) { return b == i; })) << i;
  }
}

TEST(PackCache, ALockOnAnEmptyEntryIsReleasedLikeAnyOther) {
  const Bytes bytes = datagen::BuildPack(Entries({"", "full"}));
  CPackageFileManager pack(1);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  CPackedDataRef ref;
  ASSERT_TRUE(pack.ReadEntry(0, ref));
  ASSERT_EQ(ref.size, 0u);
  EXPECT_EQ(pack.GetCache()->Find(0)->lockCount, 1);
  ref.Release();
  EXPECT_EQ(pack.GetCache()->Find(0)->lockCount, 0);
  ASSERT_TRUE(pack.ReadEntry(1, ref));
  EXPECT_EQ(pack.GetCache()->GetCount(), 1u) << "the empty entry left the cache";
}

TEST(PackCache, LockUnlockAndFreeWhenUnlocked) {
  const Bytes bytes = datagen::BuildPack(Entries({"x"}));
  CPackageFileManager pack(20);
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  EXPECT_FALSE(pack.Lock(0)) << "not cached yet";
  {
    CPackedDataRef ref;
    ASSERT_TRUE(pack.ReadEntry(0, ref));
    EXPECT_TRUE(pack.Lock(0));
    EXPECT_EQ(pack.GetCache()->Find(0)->lockCount, 2);
    EXPECT_TRUE(pack.Unlock(0, FALSE));
    ref.freeWhenUnlocked = TRUE;
  }  // the last lock goes with the flag: the entry is freed
  EXPECT_EQ(pack.GetCache()->GetCount(), 0u);
  CPackedDataRef ref;
  ASSERT_TRUE(pack.ReadEntry(0, ref));
  ref.Release();
  pack.ClearCache();
  EXPECT_EQ(pack.GetCache()->GetCount(), 0u);
  pack.Clear();
  EXPECT_EQ(pack.GetEntryCount(), 0u);
  EXPECT_FALSE(pack.ReadEntry(0, ref));
}

// A pack whose entries are transformed when read.
class CUpperCasePack : public CPackageFileManager {
 public:
  CUpperCasePack() : CPackageFileManager(20) {}
  BOOL DecodeEntry(BYTE* bytes, DWORD size, BYTE*& outBytes, DWORD& outSize) override {
    if (size > 0 && bytes[0] == '!') return FALSE;  // refuses such entries
    outBytes = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size));
    for (DWORD i = 0; i < size; ++i) outBytes[i] = static_cast<BYTE>(std::toupper(bytes[i]));
    outSize = size;
    return TRUE;
  }
};

TEST(PackCache, ADecodedEntryReplacesTheBytesRead) {
  const Bytes bytes = datagen::BuildPack(Entries({"shout", "!no"}));
  CUpperCasePack pack;
  ASSERT_TRUE(OpenInMemory(pack, bytes));
  CPackedDataRef ref;
  ASSERT_TRUE(pack.ReadEntry(0, ref));
  EXPECT_EQ(Text(ref), "SHOUT");
  EXPECT_FALSE(pack.ReadEntry(1, ref));
  EXPECT_EQ(pack.GetCache()->GetCount(), 1u);
}

TEST(PackList, FindsByPathIgnoringCaseAndClosesIdlePacks) {
  win32::ManualTickSource clock(1000);
  win32::ScopedTickSource useClock(&clock);
  coretest::TempDir dir;
  const std::string pathA = dir.Write("A.bin", datagen::BuildPack(Entries({"a"})));
  const std::string pathB = dir.Write("b.bin", datagen::BuildPack(Entries({"b"})));

  CPackageFileManagerList list;
  for (const std::string& path : {pathA, pathB}) {
    auto pack = std::make_unique<CPackageFileManager>(20);
    ASSERT_TRUE(pack->Open(path.c_str()));
    list.Add(std::move(pack));
  }
  std::string upper = pathB;
  upper.replace(upper.size() - 5, 5, "B.BIN");
  EXPECT_EQ(list.Find(upper), list.Find(pathB));
  ASSERT_NE(list.Find(pathB), nullptr);
  EXPECT_EQ(list.Find(dir.Path("c.bin")), nullptr);

  clock.Advance(1);
  CPackedDataRef ref;
  ASSERT_TRUE(list.Find(pathB)->ReadEntry(0, ref));  // B used at 1001
  ref.Release();
  clock.Set(1000 + 600000);
  list.CloseIdle(600000);
  EXPECT_EQ(list.Find(pathA), nullptr) << "idle for 600000 ms";
  EXPECT_NE(list.Find(pathB), nullptr) << "idle for 599999 ms";

  // Across the wrap of the 32-bit counter.
  clock.Set(0xFFFFFFF0u);
  ASSERT_TRUE(list.Find(pathB)->ReadEntry(0, ref));
  ref.Release();
  clock.Set(599990);
  list.CloseIdle(600000);
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST(PackList, PathComparison) {
  EXPECT_TRUE(PathsEqualNoCase("1000\\RP000000.BIN", "1000\\rp000000.bin"));
  EXPECT_FALSE(PathsEqualNoCase("1000\\rp000000.bin", "1000\\rp000001.bin"));
  EXPECT_FALSE(PathsEqualNoCase("a", "ab"));
  if (IsDBCSLeadByte(0x83)) {
    // The second byte of a double-byte character is not case-folded.
    EXPECT_FALSE(PathsEqualNoCase("\x83\x41", "\x83\x61"));
  }
}

}  // namespace
