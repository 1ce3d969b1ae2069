// The "PRES" pack reader: the header and table checks, entry windows and the
// entry loader, over packs built by the data set builder's writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/PartialFile.h"
#include "core/ResPack.h"
#include "core/WinMemFile.h"
#include "core/tests/ResourceTestSupport.h"
#include "tools/datagen/ResPackWriter.h"

namespace {

using coretest::CTextCreator;
using coretest::CTextResource;
using Bytes = std::vector<BYTE>;

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

void Put32(Bytes& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
}

// Loads entry `index`; the text of the resource, "<null>" for a null result
// or "<kept>" when the loader left the pointer alone.
std::string Load(const Bytes& pack, DWORD index, BOOL* answer = nullptr) {
  CWinMemFile file(pack.data(), DWORD(pack.size()));
  CTextCreator creator;
  C3DResource* kept = reinterpret_cast<C3DResource*>(&creator);  // a marker, never used as a resource
  C3DResource* result = kept;
  const BOOL ok = LoadResPackEntry(file, &creator, index, &result);
  if (answer) *answer = ok;
  if (result == kept) return "<kept>";
  if (result == nullptr) return "<null>";
  const std::string text = static_cast<CTextResource*>(result)->text;
  result->Release();
  return text;
}

TEST(ResPack, EntriesLoadThroughTheirWindows) {
  const Bytes pack = datagen::BuildResPack({Text("sun"), Text("moon"), Text(""), Text("halo!")});
  const struct {
    DWORD index;
    const char* expected;
  } cases[] = {
      {0, "sun"},
      {1, "moon"},
      {2, "<null>"},  // a zero-length entry reaches the creator, which fails on it
      {3, "halo!"},   // the last entry ends at the total length
      {4, "<kept>"},  // out of range
      {0xFFFFFFFFu, "<kept>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(pack, c.index), c.expected) << c.index;
  // Every index of an empty pack is absent.
  const Bytes empty = datagen::BuildResPack({});
  EXPECT_EQ(Load(empty, 0), "<kept>");
  SResPackTable table;
  CWinMemFile file(empty.data(), DWORD(empty.size()));
  EXPECT_TRUE(ReadResPackTable(file, table));
  EXPECT_EQ(table.GetCount(), 0u);
}

TEST(ResPack, SeekInAWindowIsRelativeToTheEntry) {
  const Bytes pack = datagen::BuildResPack({Text("abc"), Text("defgh")});
  CWinMemFile file(pack.data(), DWORD(pack.size()));
  SResPackTable table;
  ASSERT_TRUE(ReadResPackTable(file, table));
  DWORD start = 0, length = 0;
  ASSERT_TRUE(table.GetEntry(1, &start, &length));
  EXPECT_EQ(length, 5u);
  CPartialFile window(&file, start, length);
  EXPECT_EQ(window.GetLength(), 5u);
  char buffer[3] = {};
  ASSERT_TRUE(ReadExactly(window, buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "def");
  ASSERT_TRUE(window.Seek(0));
  ASSERT_TRUE(ReadExactly(window, buffer, 2));
  EXPECT_EQ(std::string(buffer, 2), "de");
  ASSERT_TRUE(window.SeekToBegin());
  ASSERT_TRUE(ReadExactly(window, buffer, 1));
  EXPECT_EQ(buffer[0], 'd');
}

TEST(ResPack, MalformedPacksAreRefusedAndLeaveThePointer) {
  const Bytes good = datagen::BuildResPack({Text("one"), Text("two")});
  // Layout: header 12, offsets at 12 and 16, entries at 20 and 23, total 26.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> mutate;
  };
  const Case cases[] = {
      {"bad magic", [](Bytes& b) { b[0] = 'X'; }},
      {"short header", [](Bytes& b) { b.resize(11); }},
      {"short table", [](Bytes& b) { b.resize(14); }},
      {"count beyond the file", [](Bytes& b) { Put32(b, 8, 7); }},
      {"huge count", [](Bytes& b) { Put32(b, 8, 0xFFFFFFFFu); }},
      {"total beyond the file", [](Bytes& b) { Put32(b, 4, DWORD(b.size()) + 1); }},
      {"total inside the table", [](Bytes& b) { Put32(b, 4, 16); }},
      {"truncated file", [](Bytes& b) { b.pop_back(); }},
      {"offset into the table", [](Bytes& b) { Put32(b, 12, 8); }},
      {"offset beyond the total", [](Bytes& b) { Put32(b, 16, 27); }},
      {"decreasing offsets", [](Bytes& b) { Put32(b, 12, 24), Put32(b, 16, 22); }},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.mutate(bytes);
    for (DWORD index : {0u, 1u}) {
      BOOL answer = TRUE;
      EXPECT_EQ(Load(bytes, index, &answer), "<kept>") << c.what << " " << index;
      EXPECT_FALSE(answer) << c.what;
    }
    SResPackTable table;
    CWinMemFile file(bytes.data(), DWORD(bytes.size()));
    EXPECT_FALSE(ReadResPackTable(file, table)) << c.what;
    EXPECT_EQ(table.GetCount(), 0u) << c.what;
  }
  EXPECT_EQ(Load(good, 1), "two");
}

TEST(ResPack, APackInsideAWindowUsesItsOwnOffsets) {
  Bytes outer = Text("0123456789");
  const Bytes pack = datagen::BuildResPack({Text("inner")});
  outer.insert(outer.end(), pack.begin(), pack.end());
  CWinMemFile file(outer.data(), DWORD(outer.size()));
  CPartialFile window(&file, 10, DWORD(pack.size()));
  CTextCreator creator;
  C3DResource* result = nullptr;
  ASSERT_TRUE(LoadResPackEntry(window, &creator, 0, &result));
  EXPECT_EQ(static_cast<CTextResource*>(result)->text, "inner");
  result->Release();
}

}  // namespace
