// The demo UI pictures as the windows use them: the buttons' words in one
// letter size that fits every button and cell, and the start-up title's
// light ribbon behind the start window's captions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tools/datagen/GraphicSetWriter.h"
#include "tools/datagen/StillImageWriter.h"

namespace ui_pictures_tests {

namespace {

// The two colours the demo buttons write their words in (dark on the
// normal and lit looks, light on the pressed one).
bool WordPixel(DWORD argb) {
  return argb == 0xFF2A1C0Cu || argb == 0xFFF8F0D8u;
}

// Rows from the first to the last that hold a pixel of the word, inside the
// 2-pixel rim; 0 when none.
int WordHeight(const datagen::StillPicture& p) {
  int first = -1, last = -1;
  for (DWORD y = 2; y + 2 < p.height; ++y)
    for (DWORD x = 2; x + 2 < p.width; ++x)
      if (WordPixel(p.pixels[size_t(y) * p.width + x])) {
        if (first < 0) first = int(y);
        last = int(y);
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

}  // namespace

TEST(DemoUiPictures, EveryButtonWordIsInTheLargeLettersAndEveryPictureFitsItsCell) {
  const datagen::StillFamily family = datagen::DemoUiStills();
  std::map<DWORD, const datagen::StillPicture*> pictures;
  for (const datagen::StillPicture& p : family.pictures) pictures[p.imageId] = &p;
  int words = 0;
  for (const datagen::StillFixItem& item : family.fixItems) {
    SCOPED_TRACE(testing::Message() << "still " << item.groupKey << ", " << item.imageKey);
    ASSERT_EQ(pictures.count(item.imageId), 1u);
    const datagen::StillPicture& p = *pictures[item.imageId];
    // The cache keeps one picture a cell and refuses a larger one.
    EXPECT_LE(int(p.width), family.cellWidth);
    EXPECT_LE(int(p.height), family.cellHeight);
    EXPECT_EQ(p.width, item.width);
    EXPECT_EQ(p.height, item.height);
    // The drop buttons (178 to 180) carry an arrow, the others a word:
    // 5 x 7 capitals at twice their size, 14 rows.
    if (item.groupKey == 0 && item.imageKey >= 178 && item.imageKey <= 180) continue;
    EXPECT_EQ(WordHeight(p), 14);
    ++words;
  }
  EXPECT_EQ(words, 27);  // nine buttons in three looks
}

// The windows stretch the pieces of the common set with linear filtering,
// which blends each edge pixel with the one beyond it: every piece is
// ringed by copies of its own edge pixels.
TEST(DemoUiPictures, EveryCommonPieceIsRingedByItsOwnEdge) {
  const datagen::GraphicSet set = datagen::DemoCommonGraphics();
  for (DWORD id = 0; id <= 173; ++id) {
    SCOPED_TRACE(testing::Message() << "element " << id);
    const datagen::GraphicElement& e = set.elements.at(id);
    const datagen::GraphicTexture& t = set.textures.at(e.textureIndex);
    const int x0 = int(e.uv[0] * float(t.width) + 0.5f), y0 = int(e.uv[1] * float(t.height) + 0.5f);
    ASSERT_GE(x0, 1);
    ASSERT_GE(y0, 1);
    ASSERT_LE(x0 + e.width + 1, int(t.width));
    ASSERT_LE(y0 + e.height + 1, int(t.height));
    auto at = [&t](int x, int y) { return t.pixels.at(size_t(y) * size_t(t.width) + size_t(x)); };
    int wrong = 0;
    for (int y = y0 - 1; y <= y0 + e.height; ++y)
      for (int x = x0 - 1; x <= x0 + e.width; ++x) {
        const int sx = std::clamp(x, x0, x0 + e.width - 1), sy = std::clamp(y, y0, y0 + e.height - 1);
        if (at(x, y) != at(sx, sy)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(DemoUiPictures, TheTitleIsLightBehindTheStartWindowsCaptions) {
  const datagen::GraphicSet set = datagen::DemoStartupGraphics();
  // The title: elements 0 (512 wide) and 1 (256 wide) side by side.
  auto title = [&set](int x, int y) {
    const datagen::GraphicElement& e = set.elements.at(x < 512 ? 0 : 1);
    const datagen::GraphicTexture& t = set.textures.at(e.textureIndex);
    const int tx = int(e.uv[0] * float(t.width) + 0.5f) + (x < 512 ? x : x - 512);
    const int ty = int(e.uv[1] * float(t.height) + 0.5f) + y;
    return t.pixels.at(size_t(ty) * size_t(t.width) + size_t(tx));
  };
  ASSERT_EQ(set.elements.at(0).width, 512);
  ASSERT_EQ(set.elements.at(1).width, 256);
  // The start window's buttons lie at (88 + 200 i, 272) of the title,
  // 192 x 40; their black captions, 16 pixels high, 44 below each top.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "caption " << i);
    int dim = 0;
    for (int y = 272 + 44 - 2; y < 272 + 44 + 18; ++y)
      for (int x = 88 + 200 * i; x < 88 + 200 * i + 192; ++x) {
        const DWORD c = title(x, y);
        const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        // Opaque and light: black text on it has a contrast of at least 10:1.
        if ((c >> 24) != 0xFF || (299 * r + 587 * g + 114 * b) / 1000 < 180) ++dim;
      }
    EXPECT_EQ(dim, 0);
  }
}

// The end logo's plate, in both layouts, holds the harbour's name whole: its
// letters (the light brass) stop 8 pixels short of the rim's inner edge
// and never reach the rim or the plate's right edge.
TEST(DemoUiPictures, TheEndLogosNameLiesInsideItsPlate) {
  const datagen::GraphicSet set = datagen::DemoLogoGraphics();
  constexpr DWORD kLetters = 0xFFF0D890;
  struct Layout {
    const char* name;
    std::vector<int> pieces;  // elements left to right
    int width, height;
  };
  const Layout layouts[] = {{"small", {0, 1}, 467, 211}, {"large", {5, 6, 7}, 596, 256}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    int lettersRight = -1, letters = 0;
    int left = 0;
    for (int piece : layout.pieces) {
      const datagen::GraphicElement& e = set.elements.at(size_t(piece));
      const datagen::GraphicTexture& t = set.textures.at(e.textureIndex);
      const int tx = int(e.uv[0] * float(t.width) + 0.5f), ty = int(e.uv[1] * float(t.height) + 0.5f);
      for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
          if (t.pixels.at(size_t(ty + y) * size_t(t.width) + size_t(tx + x)) == kLetters) {
            ++letters;
            lettersRight = std::max(lettersRight, left + x);
          }
      left += e.width;
    }
    ASSERT_EQ(left, layout.width);
    EXPECT_GT(letters, 500) << "the name is drawn";
    // The rim is 3 pixels wide, 4 in from the plate's edge.
    EXPECT_LT(lettersRight, layout.width - 7 - 8) << "the name reaches the rim";
  }
}

}  // namespace ui_pictures_tests
