// The pack texture reader: level plans, format choice, conversions, box
// filtering, the stored and produced levels of whole entries, and malformed
// packs (no device: the failures come before any texture is created).

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/WinMemFile.h"
#include "land/PackTextureReader.h"
#include "tools/datagen/ResPackWriter.h"

namespace {

using datagen::Bytes;

// The six low bits set, so every format counts as supported; the format test clears 0x20 from it
// to show that a compressed request then falls back to format 0.
constexpr DWORD kAllFormats = 0x3F;

// One planning case: the header fields and options go in, and c, u, a, b and t are the expected
// createLevels, uploadLevels, firstStored, endStored and produceLevels, with the expected usage
// flags last.
struct PlanCase {
  BYTE stored, wanted;
  int sizeOption;
  DWORD options;
  bool autoGen;
  WORD width, height;
  // expected
  UINT c, u, a, b, t;
  DWORD usage;
};

TEST(PackTexturePlan, LevelsToCreateUploadReadAndProduce) {
  const DWORD mips = kPackTextureMakeMips;
  // Reading the half-size rows: with five levels stored and size option 2, reading starts at
  // stored level 1 and runs to 5, so four levels are created. With mips off the same header reads
  // only level 1 (a 1, b 2). Device generation on a square image creates 0 levels and uploads just
  // one.
  const PlanCase cases[] = {
      // all levels stored, full size
      {5, 5, 0, mips, false, 16, 16, 5, 5, 0, 5, 5, 0},
      // all levels stored, half size: level 1 becomes the top
      {5, 5, 2, mips, false, 16, 16, 4, 4, 1, 5, 5, 0},
      // only level 0 stored: the rest generated
      {1, 5, 0, mips, false, 16, 16, 5, 5, 0, 1, 5, 0},
      {1, 5, 2, mips, false, 16, 16, 4, 4, 0, 1, 5, 0},
      // square, device generates the chain itself
      {1, 5, 0, mips, true, 16, 16, 0, 1, 0, 1, 1, D3DUSAGE_AUTOGENMIPMAP},
      {1, 5, 2, mips, true, 16, 16, 0, 1, 0, 1, 2, D3DUSAGE_AUTOGENMIPMAP},
      // not square: no automatic generation
      {1, 5, 0, mips, true, 16, 8, 5, 5, 0, 1, 5, 0},
      // mips off
      {5, 5, 0, 0, false, 16, 16, 1, 1, 0, 1, 1, 0},
      {5, 5, 2, 0, false, 16, 16, 1, 1, 1, 2, 2, 0},
      {1, 5, 2, 0, false, 16, 16, 1, 1, 0, 1, 2, 0},
      {1, 1, 1, 0, false, 16, 16, 1, 1, 0, 1, 1, 0},
  };
  for (const PlanCase& c : cases) {
    SPackTextureHeader header;
    header.sourceFormat = kPackSourceBGRA;
    header.width = c.width;
    header.height = c.height;
    header.storedLevels = c.stored;
    header.wantedLevels = c.wanted;
    SPackTexturePlan plan;
    // Tags every expectation below with the case's inputs, since the table has no case names.
    SCOPED_TRACE(testing::Message() << int(c.stored) << "/" << int(c.wanted) << " size " << c.sizeOption << " opt "
                                    << c.options << " auto " << c.autoGen);
    // An impossible plan aborts the whole test here, not just this case.
    ASSERT_TRUE(PlanPackTexture(header, c.options, c.sizeOption, c.autoGen, plan));
    EXPECT_EQ(plan.createLevels, c.c);
    EXPECT_EQ(plan.uploadLevels, c.u);
    EXPECT_EQ(plan.firstStored, c.a);
    EXPECT_EQ(plan.endStored, c.b);
    EXPECT_EQ(plan.produceLevels, c.t);
    EXPECT_EQ(plan.usage, c.usage);
  }
}

// Each case should fail except the last, which the comparison with i + 1 == std::size(cases)
// expects to succeed.
TEST(PackTexturePlan, PlansThatCannotBeProducedFail) {
  struct Bad {
    BYTE stored, wanted;
    int sizeOption;
    DWORD options;
  };
  const Bad cases[] = {
      {0, 5, 0, kPackTextureMakeMips},    // nothing stored
      {0, 0, 0, 0},                       // nothing stored, mips off
      {1, 0, 0, kPackTextureMakeMips},    // no level wanted
      {1, 1, 2, kPackTextureMakeMips},    // half size leaves no level
      {11, 11, 0, kPackTextureMakeMips},  // more than the work area
      {1, 11, 0, kPackTextureMakeMips},
      {10, 10, 2, 0},  // fine: reads levels 1..1
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SPackTextureHeader header;
    // A 1024 square has 11 levels in its own chain, so the counts tested here do not exceed the
    // image.
    header.width = header.height = 1024;
    header.storedLevels = cases[i].stored;
    header.wantedLevels = cases[i].wanted;
    SPackTexturePlan plan;
    EXPECT_EQ(PlanPackTexture(header, cases[i].options, cases[i].sizeOption, false, plan), i + 1 == std::size(cases))
        << i;
  }
}

// Expected is the index returned by the chooser for a support mask, options, size option, source
// format code and size. With every format supported, size option 2 turns source 20's choice from 1
// into 2 and source 21's from 0 into 4. A compressed request gives 5 only at a size the blocks
// fit, and at half size 2 x 2 gives 4.
TEST(PackTextureFormat, ChoiceAcrossSupportMasksAndOptions) {
  struct Case {
    DWORD mask, options;
    int sizeOption;
    DWORD source;
    UINT w, h;
    int expected;
  };
  const Case cases[] = {
      {kAllFormats, 0, 0, 20, 16, 16, 1},
      {kAllFormats, 0, 0, 21, 16, 16, 0},
      {kAllFormats, 0, 0, 8, 16, 16, 0},
      {kAllFormats, 0, 2, 20, 16, 16, 2},
      {kAllFormats, 0, 2, 21, 16, 16, 4},
      {kAllFormats, kPackTextureLowMemory, 1, 20, 16, 16, 2},
      {kAllFormats, kPackTextureLowMemory, 0, 20, 16, 16, 1},  // low memory only counts with size 1
      {kAllFormats, 0, 1, 21, 16, 16, 0},
      {kAllFormats, kPackTextureCompressed, 0, 20, 4, 4, 5},
      {kAllFormats, kPackTextureCompressed, 0, 21, 16, 2, 0},  // too small for blocks
      {kAllFormats, kPackTextureCompressed, 2, 21, 2, 2, 4},
      {kAllFormats & ~0x20u, kPackTextureCompressed, 0, 21, 16, 16, 0},
      {0x1C, 0, 0, 20, 16, 16, 2},  // neither 32-bit format
      {0x18, 0, 0, 21, 16, 16, 4},
      {0x08, 0, 0, 21, 16, 16, 3},
      {0x00, 0, 0, 21, 16, 16, 0},  // none supported
      {0x03, 0, 2, 20, 16, 16, 1},
  };
  // std::hex stays set on the message stream, so the options, size option and source also print in
  // hex.
  for (const Case& c : cases)
    EXPECT_EQ(ChoosePackTextureFormat(c.mask, c.options, c.sizeOption, c.source, c.w, c.h), c.expected)
        << std::hex << c.mask << " " << c.options << " " << c.sizeOption << " " << c.source;
}

// Converted texels are 0xAARRGGBB. BGR bytes 10 20 30 become 0xFF302010 with alpha forced to FF.
// BGRA keeps its own alpha byte, even 0. An alpha source reads one byte per texel and gives white
// with that alpha.
TEST(PackTextureConversion, SourceFormatsBecomeArgb) {
  const BYTE bgr[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  DWORD out[2];
  ConvertPackTexels(kPackSourceBGR, bgr, 2, out);
  EXPECT_EQ(out[0], 0xFF302010u);
  EXPECT_EQ(out[1], 0xFF605040u);
  const BYTE bgra[] = {0x10, 0x20, 0x30, 0x00};
  ConvertPackTexels(kPackSourceBGRA, bgra, 1, out);
  EXPECT_EQ(out[0], 0x00302010u);
  const BYTE alpha[] = {0x00, 0x80};
  ConvertPackTexels(kPackSourceAlpha, alpha, 2, out);
  EXPECT_EQ(out[0], 0x00FFFFFFu);
  EXPECT_EQ(out[1], 0x80FFFFFFu);
}

// Reads one entry written by the pack writer.
bool BuildLevels(const datagen::PackTextureImage& image, DWORD options, int sizeOption, SPackTextureLevels& levels,
                 SPackTexturePlan& plan) {
  // The header read advances the memory file, so the level reader continues from the first stored
  // texel; the entry size is the limit for both reads.
  const Bytes entry = datagen::BuildPackTextureEntry(image);
  CWinMemFile file(entry.data(), DWORD(entry.size()));
  SPackTextureHeader header;
  if (!ReadPackTextureHeader(file, DWORD(entry.size()), header)) return false;
  if (!PlanPackTexture(header, options, sizeOption, false, plan)) return false;
  return BuildPackTextureLevels(file, DWORD(entry.size()) - 0, header, plan, levels);
}

TEST(PackTextureLevels, TwoByEightFiltersBlocksThenPairs) {
  datagen::PackTextureImage image;
  image.sourceFormat = kPackSourceBGRA;
  image.width = 2;
  image.height = 8;
  image.storedLevels = 1;
  image.wantedLevels = 4;
  // Only the blue byte is used and every value is a multiple of 8, so each box average here is an
  // exact integer.
  for (DWORD i = 0; i < 16; ++i) image.texels.push_back(i * 8);  // blue 0, 8, ..., 120
  SPackTextureLevels levels;
  SPackTexturePlan plan;
  ASSERT_TRUE(BuildLevels(image, kPackTextureMakeMips, 0, levels, plan));
  ASSERT_EQ(levels.texels.size(), 4u);
  // The width stops at 1 while the height keeps halving, so from level 2 on the filter averages
  // pairs rather than 2 x 2 blocks.
  EXPECT_EQ(levels.widths, (std::vector<UINT>{2, 1, 1, 1}));
  EXPECT_EQ(levels.heights, (std::vector<UINT>{8, 4, 2, 1}));
  // Level 1: 2 x 2 blocks (0 8 16 24) / 4 = 12, then 44, 76, 108.
  EXPECT_EQ(levels.texels[1], (std::vector<DWORD>{12, 44, 76, 108}));
  // Level 2: pairs along the height.
  EXPECT_EQ(levels.texels[2], (std::vector<DWORD>{28, 92}));
  // The last level is the mean of level 2's pair: (28 + 92) / 2 = 60.
  EXPECT_EQ(levels.texels[3], (std::vector<DWORD>{60}));
}

TEST(PackTextureLevels, HalfSizeDropsStoredTopOrFiltersIt) {
  datagen::PackTextureImage image;
  image.sourceFormat = kPackSourceBGR;
  image.width = image.height = 4;
  image.storedLevels = 3;
  image.wantedLevels = 3;
  // Opaque texels whose green rises by 16 per texel and whose blue is 3, so a box filter of them
  // never gives red.
  for (DWORD i = 0; i < 16; ++i) image.texels.push_back(0xFF000000u | (i * 16) << 8 | 3);
  // Stored level 1 differs from a box filter of level 0 (made by hand below).
  Bytes entry = datagen::BuildPackTextureEntry(image);
  // Level 1 starts after a 12-byte entry header and level 0's 16 texels of 3 bytes each, at byte
  // 60.
  const std::size_t level1 = 12 + 16 * 3;
  for (std::size_t i = 0; i < 4; ++i) entry[level1 + 3 * i + 2] = BYTE(0x40 + i);  // red
  CWinMemFile file(entry.data(), DWORD(entry.size()));
  SPackTextureHeader header;
  ASSERT_TRUE(ReadPackTextureHeader(file, DWORD(entry.size()), header));
  SPackTexturePlan plan;
  // Size option 2 makes stored level 1 the top, so the result shows whether it was read or
  // filtered.
  ASSERT_TRUE(PlanPackTexture(header, kPackTextureMakeMips, 2, false, plan));
  SPackTextureLevels levels;
  ASSERT_TRUE(BuildPackTextureLevels(file, DWORD(entry.size()), header, plan, levels));
  ASSERT_EQ(levels.texels.size(), 3u);
  // Level 1 is the stored one, not filtered; format 20 keeps alpha 255.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(levels.texels[1][i] >> 16, 0xFF40u + i);

  // Stored only level 0: the new top is the box filter of level 0.
  image.storedLevels = 1;
  // BuildLevels writes a fresh entry from the image, so the hand edits above are gone and only
  // level 0 is stored.
  ASSERT_TRUE(BuildLevels(image, kPackTextureMakeMips, 2, levels, plan));
  std::vector<DWORD> filtered;
  BoxFilterPackLevel(image.texels, 4, 4, filtered);
  EXPECT_EQ(levels.texels[1], filtered);
  EXPECT_EQ(levels.widths[1], 2u);
}

TEST(PackTextureLevels, AlphaSourceIsWhiteWithItsAlpha) {
  datagen::PackTextureImage image;
  image.sourceFormat = kPackSourceAlpha;
  image.width = image.height = 2;
  image.texels = {0x00000000, 0x40000000, 0x80000000, 0xC0000000};
  SPackTextureLevels levels;
  SPackTexturePlan plan;
  // Options 0 turn mips off, so only level 0 is built.
  ASSERT_TRUE(BuildLevels(image, 0, 0, levels, plan));
  EXPECT_EQ(levels.texels[0], (std::vector<DWORD>{0x00FFFFFF, 0x40FFFFFF, 0x80FFFFFF, 0xC0FFFFFF}));
}

Bytes Pack(std::vector<Bytes> entries) {
  return datagen::BuildResPack(entries);
}

// A 4 x 4 opaque grey image, small enough that every entry offset used in the malformed cases
// stays in range.
datagen::PackTextureImage SmallImage() {
  datagen::PackTextureImage image;
  image.width = image.height = 4;
  image.texels.assign(16, 0xFF808080u);
  return image;
}

// Writes v little-endian over the four bytes at `at`.
void Put32(Bytes& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
}

// The cases place the texture count at byte 8, the first entry's offset at byte 12 and the entry
// at byte 16. In the entry, bytes 4 to 7 hold width and height, and bytes 9 and 10 hold the stored
// and wanted level counts.
TEST(PackTextureLoad, MalformedPacksFailWithoutReadingPastThem) {
  const Bytes good = Pack({datagen::BuildPackTextureEntry(SmallImage())});
  struct Case {
    const char* what;
    std::function<void(Bytes&)> mutate;
  };
  const Case cases[] = {
      {"short header", [](Bytes& b) { b.resize(8); }},
      {"count beyond the pack", [](Bytes& b) { Put32(b, 8, 0x40000000u); }},
      {"huge count", [](Bytes& b) { Put32(b, 8, 0xFFFFFFFFu); }},
      {"offset past the end", [](Bytes& b) { Put32(b, 12, DWORD(b.size())); }},
      {"offset into the table", [](Bytes& b) { Put32(b, 12, 4); }},
      {"truncated texels", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"truncated entry header", [](Bytes& b) { b.resize(16 + 6); }},
      {"huge dimensions", [](Bytes& b) { b[16 + 4] = 0xFF, b[16 + 5] = 0xFF, b[16 + 6] = 0xFF, b[16 + 7] = 0xFF; }},
      {"zero width", [](Bytes& b) { b[16 + 4] = 0, b[16 + 5] = 0; }},
      {"more stored levels than present", [](Bytes& b) { b[16 + 9] = 3, b[16 + 10] = 3; }},
      {"more levels than the work area", [](Bytes& b) { b[16 + 9] = 1, b[16 + 10] = 12; }},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.mutate(bytes);
    CWinMemFile file(bytes.data(), DWORD(bytes.size()));
    std::vector<IDirect3DTexture9*> textures;
    EXPECT_FALSE(LoadPackTexturesWithMask(nullptr, kAllFormats, file, textures, kPackTextureMakeMips, 0)) << c.what;
    // Any slot the loader left in the vector must be empty, not a half-made texture.
    for (IDirect3DTexture9* t : textures) EXPECT_EQ(t, nullptr) << c.what;
  }
  // An empty pack succeeds with no textures.
  const Bytes empty = Pack({});
  CWinMemFile file(empty.data(), DWORD(empty.size()));
  // Prefilled with three slots to show that loading an empty pack clears the vector.
  std::vector<IDirect3DTexture9*> textures(3, nullptr);
  EXPECT_TRUE(LoadPackTexturesWithMask(nullptr, kAllFormats, file, textures, 0, 0));
  EXPECT_TRUE(textures.empty());
}

}  // namespace
