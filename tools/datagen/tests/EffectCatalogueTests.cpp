// The effect catalogue: the given rows, the data-number rule, the counts of
// attachment kinds and flags, and a texture set behind every row.
#include <gtest/gtest.h>

#include <set>

#include "core/BuiltinTables.h"
#include "tools/datagen/EffectCatalogue.h"

namespace {

using datagen::EffectCatalogue;
using datagen::EffectCatalogueRow;

TEST(EffectCatalogue, GivenRowsAndRules) {
  const auto& rows = EffectCatalogue();
  ASSERT_EQ(rows.size(), size_t(datagen::kEffectCatalogueSize));
  const struct {
    int id;
    WORD data, set;
    BYTE attach;
    WORD flag;
    WORD sound0, sound1;
  } given[] = {
      {0, 0xFFFF, 0, 0, 0, 0xFFFF, 0xFFFF},
      {1, 0, 1, 0, 0, 0xFFFF, 0xFFFF},
      {20, 0xFFFF, 2, 0, 0, 0xFFFF, 0xFFFF},
      {52, 46, 4, 0, 1, 0xFFFF, 0xFFFF},
      {56, 50, 1, 1, 1, 3596, 0xFFFF},
      {58, 52, 1, 0, 1, 3596, 0xFFFF},
      {99, 93, 1, 0, 0, 785, 781},
      {244, 238, 1, 3, 0, 1286, 0xFFFF},
      // Wakes and foam at the ship's origin; the sea battle's muzzle
      // flashes, hit and splash with their sounds; ship and character state
      // effects at their places.
      {9, 7, 1, 2, 0, 0xFFFF, 0xFFFF},
      {17, 15, 1, 2, 0, 0xFFFF, 0xFFFF},
      {26, 20, 1, 2, 0, 0xFFFF, 0xFFFF},
      {43, 37, 1, 2, 0, 0xFFFF, 0xFFFF},
      {51, 45, 1, 2, 0, 0xFFFF, 0xFFFF},
      {85, 79, 1, 1, 0, 0x0308, 0xFFFF},
      {86, 80, 1, 1, 0, 0x030B, 0xFFFF},
      {87, 81, 1, 1, 0, 0x0309, 0xFFFF},
      {89, 83, 1, 1, 0, 0x030A, 0xFFFF},
      {59, 53, 1, 0, 0, 0xFFFF, 0xFFFF},
      {196, 190, 1, 1, 0, 0xFFFF, 0xFFFF},
      {203, 197, 1, 2, 0, 0xFFFF, 0xFFFF},
      {206, 200, 1, 0, 0, 0xFFFF, 0xFFFF},
      {243, 237, 1, 3, 0, 0xFFFF, 0xFFFF},
      {259, 253, 1, 3, 0, 0xFFFF, 0xFFFF},
      {245, 239, 1, 1, 0, 0xFFFF, 0xFFFF},
  };
  for (const auto& g : given) {
    SCOPED_TRACE(g.id);
    const EffectCatalogueRow& r = rows[g.id];
    EXPECT_EQ(r.id, g.id);
    EXPECT_EQ(r.dataNumber, g.data);
    EXPECT_EQ(r.textureSet, g.set);
    EXPECT_EQ(r.attachKind, g.attach);
    EXPECT_EQ(r.reservedFlag, g.flag);
    EXPECT_EQ(r.sounds[0].id, g.sound0);
    EXPECT_EQ(r.sounds[1].id, g.sound1);
    EXPECT_EQ(r.sounds[2].id, datagen::kNoEffectSound);
  }
  // Data numbers 0..265 without gaps in id order; six ids without data.
  std::set<int> without;
  int next = 0, kinds[4] = {}, flags = 0, setOne = 0;
  for (const EffectCatalogueRow& r : rows) {
    if (r.dataNumber == datagen::kNoEffectData)
      without.insert(r.id);
    else
      EXPECT_EQ(r.dataNumber, next++) << r.id;
    ASSERT_LE(r.attachKind, 3) << r.id;
    ++kinds[r.attachKind];
    flags += r.reservedFlag;
    setOne += r.textureSet == 1;
    EXPECT_EQ(r.placement, 0) << r.id;
    EXPECT_NE(std::string(r.meaning), "") << r.id;
  }
  EXPECT_EQ(next, 266);
  EXPECT_EQ(without, (std::set<int>{0, 8, 18, 19, 20, 22}));
  EXPECT_EQ(kinds[1], 70);
  EXPECT_EQ(kinds[2], 24);
  EXPECT_EQ(kinds[3], 13);
  EXPECT_EQ(flags, 77);
  EXPECT_EQ(setOne, 268);
}

TEST(EffectCatalogue, EveryRowHasItsTextureSetAndTheTableFollows) {
  // Texture sets 0..4 each hold images; every row names one of them.
  size_t images[datagen::kEffectTextureSetCount] = {};
  for (int set = 0; set < datagen::kEffectTextureSetCount; ++set) {
    const datagen::XftxFile file = datagen::EffectTextureSet(set);
    images[set] = file.images.size();
    EXPECT_GT(images[set], 0u) << set;
    for (const auto& image : file.images) {
      const size_t frames = image.frameCount ? image.frameCount : 1;
      ASSERT_EQ(image.levels.size(), frames * image.levelCount) << set;
      for (const auto& level : image.levels) EXPECT_FALSE(level.empty());
    }
  }
  EXPECT_TRUE(datagen::EffectTextureSet(5).images.empty());
  EXPECT_EQ(images[0], 7u) << "seven flare images";
  EXPECT_EQ(datagen::EffectTextureSet(2).images[0].frameCount, 8) << "the wave texture is animated";
  // The flare's image 0 is a round opaque disc: opaque centre, clear corners.
  const datagen::XftxImage disc = datagen::EffectTextureSet(0).images[0];
  auto alpha = [&](int x, int y) { return disc.levels[0][(y * disc.width + x) * 4 + 3]; };
  EXPECT_EQ(alpha(disc.width / 2, disc.height / 2), 0xFF);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(disc.width - 1, disc.height - 1), 0);

  // The program's built-in table is the catalogue.
  for (const EffectCatalogueRow& r : EffectCatalogue()) {
    SCOPED_TRACE(r.id);
    EXPECT_LT(r.textureSet, datagen::kEffectTextureSetCount);
    SEffectTableEntry entry;
    ASSERT_TRUE(GetEffectTableEntry(r.id, &entry));
    EXPECT_EQ(entry.resourceIds & 0xFFFF, r.dataNumber);
    EXPECT_EQ(entry.resourceIds >> 16, r.textureSet);
    EXPECT_EQ(entry.image, 0);
    EXPECT_EQ(entry.attachment, r.attachKind);
    EXPECT_EQ(entry.unused, r.reservedFlag);
    EXPECT_EQ(entry.placement, r.placement);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(entry.sounds[k].soundId, r.sounds[k].id);
  }
}

}  // namespace
