// Terrain part files: the index, numbered "PRES" part files, the entry map,
// entry streams, textures and models made on first use, and malformed files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "core/tests/TestFiles.h"
#include "land/LODPartFile.h"
#include "tools/datagen/LODTerrainWriter.h"
#include "tools/datagen/ResPackWriter.h"

namespace {

using datagen::Bytes;

// Turns text into one entry's bytes; an empty string gives a zero-length entry, which the sets
// must still number and stream.
Bytes Entry(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Keeps the bytes it was loaded from, so a test can tell which entry a texture or model came from.
class CBytesResource : public C3DResource {
 public:
  explicit CBytesResource(std::string text) : text(std::move(text)) {}
  std::string text;
};

// Builds a resource from exactly the window's bytes; fails the first
// `failures` loads.
class CBytesCreator : public CResourceCreator {
 public:
  // Every call counts as a load, even one that fails: with failures = 1 the first call returns
  // null (loads 1) and the next builds a resource (loads 2).
  C3DResource* LoadResource(IFile* file) override {
    ++loads;
    std::string text(file->GetLength(), '\0');
    // An empty window skips the read.
    if (!text.empty() && !ReadExactly(*file, text.data(), static_cast<DWORD>(text.size()))) return nullptr;
    if (failures > 0) {
      --failures;
      return nullptr;
    }
    auto* r = new CBytesResource(text);
    // Owned by this creator; the destroys counter shows which releases reach DestroyResource.
    r->SetOwner(this);
    return r;
  }
  C3DResource* CreateResource(CDataBlock&) override { return nullptr; }
  void DestroyResource(C3DResource* resource) override {
    ++destroys;
    delete resource;
  }
  // `failures` counts down to zero, one per refused load.
  int loads = 0, destroys = 0, failures = 0;
};

// Writes the index and its numbered part files into a temporary directory; part n sits beside the
// index with the number in its name.
struct PartFixture {
  coretest::TempDir dir;
  std::string index;
  PartFixture(const Bytes& indexBytes, const std::vector<std::vector<Bytes>>& parts) {
    index = dir.Path("gr000000.bin");
    std::string error;
    EXPECT_TRUE(datagen::WriteLODPartSet(index, indexBytes, parts, error)) << error;
  }
};

// Entries are numbered across parts in order: part 1 holds entries 0 and 1, part 2 holds entries 2
// to 4.
TEST(LODPartSet, EntriesOfNumberedParts) {
  PartFixture f(datagen::BuildLODPartIndex(2),
                {{Entry("a0"), Entry("a1-long")}, {Entry(""), Entry("b1"), Entry("b2")}});
  EXPECT_EQ(datagen::LODPartFilePath(f.index, 2), f.dir.Path("gr000002.bin"));
  CLODPartSet set;
  ASSERT_TRUE(set.OpenIndex(f.index));
  EXPECT_EQ(set.GetPartCount(), 2u);
  ASSERT_EQ(set.GetEntryCount(), 5u);
  const char* expected[5] = {"a0", "a1-long", "", "b1", "b2"};
  for (DWORD j = 0; j < 5; ++j) {
    DWORD offset = 0, size = 0;
    ASSERT_TRUE(set.GetEntry(j, &offset, &size));
    EXPECT_EQ(size, std::string(expected[j]).size()) << j;
    IFile* stream = set.GetEntryStream(j);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetLength(), size);
    std::string text(size, '\0');
    // A zero-length entry still has a stream, of length 0, and nothing to read.
    if (size) {
      ASSERT_TRUE(ReadExactly(*stream, text.data(), size));
    }
    EXPECT_EQ(text, expected[j]);
  }
  // The last entry of a part reaches the file's end.
  DWORD offset = 0, size = 0;
  ASSERT_TRUE(set.GetEntry(4, &offset, &size));
  // The last entry ends where a pack built from the same three entries ends.
  EXPECT_EQ(offset + size, static_cast<DWORD>(datagen::BuildResPack({Entry(""), Entry("b1"), Entry("b2")}).size()));
  // Index 5 equals the entry count and is out of range.
  EXPECT_FALSE(set.GetEntry(5, &offset, &size));
  EXPECT_EQ(set.GetEntryStream(5), nullptr);
}

TEST(LODPartSet, IndexAndPartFailures) {
  {
    PartFixture f(datagen::BuildLODPartIndex(0), {});
    CLODPartSet set;
    EXPECT_TRUE(set.OpenIndex(f.index)) << "no parts is a valid set";
    EXPECT_EQ(set.GetEntryCount(), 0u);
  }
  {
    Bytes index = datagen::BuildLODPartIndex(1);
    // Spoils the index's first byte, so the index itself is refused.
    index[0] = 'X';
    PartFixture f(index, {{Entry("x")}});
    CLODPartSet set;
    EXPECT_FALSE(set.OpenIndex(f.index));
    EXPECT_FALSE(set.OpenIndex(f.dir.Path("missing0.bin")));
  }
  {
    // Part 10000 would need a five-digit name.
    PartFixture f(datagen::BuildLODPartIndex(10000), {});
    CLODPartSet set;
    EXPECT_FALSE(set.OpenIndex(f.index)) << "names have four digits";
  }
  // Broken part files stay closed; the others are still opened.
  struct Case {
    const char* name;
    // Offsets are stored one higher so that 0 can mean deletion; {8 + 1, ...} overwrites the word
    // at byte 8.
    size_t offset;  // a word to overwrite in part 2 (0: delete the file)
    DWORD value;
  };
  const Case cases[] = {{"missing part file", 0, 0},
                        {"wrong pack magic", 0 + 1, 0x12345678},
                        {"count past the file", 8 + 1, 0x40000000},
                        {"offsets falling", 16 + 1, 14},
                        {"offset past the file", 16 + 1, 0x7FFFFFF0}};
  for (const Case& c : cases) {
    // Three parts with entries a / b0 b1 / c; each case breaks part 2.
    PartFixture f(datagen::BuildLODPartIndex(3), {{Entry("a")}, {Entry("b0"), Entry("b1")}, {Entry("c")}});
    const std::string part2 = datagen::LODPartFilePath(f.index, 2);
    if (c.offset == 0) {
      std::remove(part2.c_str());
    } else {
      Bytes bytes = datagen::BuildResPack({Entry("b0"), Entry("b1")});
      StoreU32(&bytes[c.offset - 1], c.value);
      f.dir.Write("gr000002.bin", bytes);
    }
    CLODPartSet set;
    // One broken part fails the open even though the other parts are opened.
    EXPECT_FALSE(set.OpenIndex(f.index)) << c.name;
    // The broken part's entries leave the numbering, so entry 1 is part 3's "c".
    ASSERT_EQ(set.GetEntryCount(), 2u) << c.name;
    IFile* stream = set.GetEntryStream(1);
    ASSERT_NE(stream, nullptr);
    char text = 0;
    ASSERT_TRUE(ReadExactly(*stream, &text, 1));
    EXPECT_EQ(text, 'c') << c.name;
  }
}

TEST(LODPartSet, TexturesOnFirstUse) {
  PartFixture f(datagen::BuildLODPartIndex(1), {{Entry("t0"), Entry("t1"), Entry("t2")}});
  CBytesCreator creator;
  // Only the first load fails, so the texture can still be made on a later call.
  creator.failures = 1;
  {
    CLODPartSet set;
    EXPECT_EQ(set.GetTexture(0), nullptr) << "nothing open";
    ASSERT_TRUE(set.OpenTextureSet(&creator, f.index));
    EXPECT_EQ(set.GetTexture(1), nullptr) << "the creator fails once";
    C3DResource* t1 = set.GetTexture(1);
    ASSERT_NE(t1, nullptr) << "a failed texture is tried again";
    EXPECT_EQ(static_cast<CBytesResource*>(t1)->text, "t1");
    EXPECT_EQ(set.GetTexture(1), t1);
    EXPECT_EQ(creator.loads, 2);
    C3DResource* t2 = set.GetTexture(2);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(static_cast<CBytesResource*>(t2)->text, "t2");
    EXPECT_EQ(set.GetTexture(3), nullptr);
    // Every texture not in the keep list is destroyed: t1 goes, t2 stays loaded and keeps its
    // pointer.
    set.ReleaseUnusedTextures({t2});
    EXPECT_EQ(creator.destroys, 1);
    EXPECT_EQ(set.GetTexture(2), t2);
  }
  // Destroying the set releases t2, the one texture it still holds.
  EXPECT_EQ(creator.destroys, 2) << "the set releases what it holds";
}

TEST(LODModelSet, ModelIndexChecks) {
  const std::vector<std::vector<Bytes>> parts = {{Entry("m0"), Entry("m1")}, {Entry("m2")}};
  {
    // Two parts with three entries in all, and one value per model: 10, 20 and 30.
    PartFixture f(datagen::BuildLODModelIndex(2, {10, 20, 30}), parts);
    CLODModelSet set;
    CBytesCreator creator;
    set.SetModelCreator(&creator);
    // The creator is set beforehand through SetModelCreator.
    ASSERT_TRUE(set.OpenModelSet(nullptr, f.index));
    EXPECT_EQ(set.GetModelValue(2), 30u);
    // Past the last model the value is 0.
    EXPECT_EQ(set.GetModelValue(3), 0u);
    C3DResource* m2 = set.GetModel(2);
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(static_cast<CBytesResource*>(m2)->text, "m2");
    // An empty keep list releases m2, the only model loaded.
    set.ReleaseUnusedModels({});
    EXPECT_EQ(creator.destroys, 1);
  }
  struct Case {
    const char* name;
    Bytes index;
  };
  // Each case has a value count that differs from the entry count, or zero parts, or zero models.
  std::vector<Case> cases = {
      {"one value too many", datagen::BuildLODModelIndex(2, {1, 2, 3, 4})},
      {"one value too few", datagen::BuildLODModelIndex(2, {1, 2})},
      {"no parts", datagen::BuildLODModelIndex(0, {1, 2, 3})},
      {"no models", datagen::BuildLODModelIndex(2, {})},
  };
  {
    Bytes b = datagen::BuildLODModelIndex(2, {1, 2, 3});
    // Overwrites the word at byte 4 with 12, which the case name says must be above 12.
    StoreU32(&b[4], 12);
    cases.push_back({"header word not above 12", b});
    b = datagen::BuildLODModelIndex(2, {1, 2, 3});
    // A huge word at byte 12 sends the values past the index's end.
    StoreU32(&b[12], 0x20000000);
    cases.push_back({"values past the index", b});
  }
  for (const Case& c : cases) {
    PartFixture f(c.index, parts);
    CLODModelSet set;
    EXPECT_FALSE(set.OpenModelSet(nullptr, f.index)) << c.name;
    // After a failed open no model can be fetched.
    EXPECT_EQ(set.GetModel(0), nullptr) << c.name;
  }
}

}  // namespace
