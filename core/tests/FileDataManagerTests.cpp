#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/FileDataManager.h"
#include "core/tests/TestFiles.h"
#include "tools/datagen/PackWriter.h"

namespace {

using datagen::Bytes;

// An index file around a raw body (id and texts), with a correct CRC.
Bytes WithCrc(const Bytes& body) {
  Bytes out;
  datagen::AppendU32(out, CCrc32::Compute(body.data(), static_cast<DWORD>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(LooseFileIndex, ParsesOneIndexFile) {
  struct Case {
    const char* what;
    Bytes file;
    bool sixteen;
    int code;
    std::string name;
  };
  Bytes flipped = datagen::BuildLooseIndexFile(0x00020003, "tex", "sea.dds", false);
  flipped.back() ^= 1;
  const std::vector<Case> cases = {
      {"folder and name", datagen::BuildLooseIndexFile(0x00020003, "tex", "sea.dds", false), false, 0, "tex/sea.dds"},
      {"no folder", datagen::BuildLooseIndexFile(0x00020003, "", "sea.dds", false), false, 0, "sea.dds"},
      {"16-bit keys", datagen::BuildLooseIndexFile(0x0003, "a", "b", true), true, 0, "a/b"},
      {"changed byte", flipped, false, 5, ""},
      {"second text runs on past its 0", WithCrc(Bytes{2, 0, 3, 0, 'a', 0, 'b', 0, 'c'}), false, 4, ""},
      {"second text unterminated", WithCrc(Bytes{2, 0, 3, 0, 'a', 0, 'b'}), false, 4, ""},
      {"no second text", WithCrc(Bytes{2, 0, 3, 0, 'a', 0}), false, 4, ""},
      {"only the id", WithCrc(Bytes{2, 0, 3, 0}), false, 4, ""},
      {"shorter than its id fields", Bytes{1, 2, 3}, false, 4, ""},
      {"texts too long", datagen::BuildLooseIndexFile(1, std::string(300, 'a'), std::string(300, 'b'), false), false, 4,
       ""},
  };
  for (const Case& c : cases) {
    CFileDataManager index;
    int code = -1;
    EXPECT_EQ(index.LoadFromMemory(c.file.data(), c.file.size(), c.sixteen, &code) != 0, c.code == 0) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    if (c.code == 0) {
      std::string name;
      ASSERT_TRUE(index.Find(c.sixteen ? 0x0003 : 0x00020003, name)) << c.what;
      EXPECT_EQ(name, c.name) << c.what;
    }
  }
}

TEST(LooseFileIndex, LoadsAFolderAndStopsAtTheFirstBadFile) {
  coretest::TempDir dir;
  dir.Write("idx/a.idx", datagen::BuildLooseIndexFile(1, "f", "one", false));
  dir.Write("idx/b.idx", datagen::BuildLooseIndexFile(2, "f", "two", false));
  dir.Write("idx/.hidden.idx", Bytes{1, 2, 3});                                     // skipped: begins with a dot
  dir.Write("idx/c.txt", Bytes{1, 2, 3});                                           // skipped: other extension
  dir.Write("idx/sub.idx/x.idx", datagen::BuildLooseIndexFile(9, "", "x", false));  // a folder: skipped
  CFileDataManager index;
  int code = -1;
  ASSERT_TRUE(index.Load(dir.Path("idx").c_str(), "idx", FALSE, TRUE, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(index.GetCount(), 2u);
  std::string name;
  ASSERT_TRUE(index.Find(2, name));
  EXPECT_EQ(name, "f/two");
  EXPECT_FALSE(index.Find(9, name));

  // "*.*" takes the .txt file too, which is broken: the load fails there.
  EXPECT_FALSE(index.Load(dir.Path("idx").c_str(), nullptr, FALSE, TRUE, &code));
  EXPECT_EQ(code, 4);

  // One file; the same id naming another file conflicts.
  dir.Write("other.idx", datagen::BuildLooseIndexFile(1, "g", "one", false));
  ASSERT_TRUE(index.Load(dir.Path("idx/a.idx").c_str(), nullptr, FALSE, TRUE, &code));
  EXPECT_FALSE(index.Load(dir.Path("other.idx").c_str(), nullptr, FALSE, FALSE, &code));
  EXPECT_EQ(code, 6);
  EXPECT_FALSE(index.Load(dir.Path("missing.idx").c_str(), nullptr, FALSE, TRUE, &code));
  EXPECT_EQ(code, 2);
}

}  // namespace
