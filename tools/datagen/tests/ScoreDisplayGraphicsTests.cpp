// The score display's pictures in the demo common set and the loading
// indicator's message.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/datagen/MessageTableWriter.h"
#include "tools/datagen/ScoreDisplayGraphics.h"

namespace {

namespace sd = datagen::score_display;

// The texture pixel at the element's texture coordinates (u, v) in 0..1 of
// the element.
DWORD ElementPixel(const datagen::GraphicSet& set, const datagen::GraphicElement& e, int x, int y) {
  const datagen::GraphicTexture& t = set.textures.at(e.textureIndex);
  const int tx = int(e.uv[0] * float(t.width) + 0.5f) + x;
  const int ty = int(e.uv[1] * float(t.height) + 0.5f) + y;
  return t.pixels.at(size_t(ty) * size_t(t.width) + size_t(tx));
}

TEST(ScoreDisplayGraphics, TheCommonSetHoldsEveryPictureAtItsSize) {
  const datagen::GraphicSet set = datagen::DemoCommonGraphics();
  ASSERT_EQ(set.elements.size(), size_t(sd::kElementEnd));
  for (DWORD id = sd::kFirstElement; id < sd::kElementEnd; ++id) {
    SCOPED_TRACE(id);
    const datagen::GraphicElement& e = set.elements[id];
    const datagen::Picture picture = datagen::ScoreDisplayPicture(id);
    if (id >= 176 && id <= 179) {
      EXPECT_EQ(e.width, 0);
      EXPECT_EQ(picture.width, 0);
      continue;
    }
    ASSERT_GT(picture.width, 0);
    EXPECT_EQ(e.width, picture.width);
    EXPECT_EQ(e.height, picture.height);
    const datagen::GraphicTexture& t = set.textures.at(e.textureIndex);
    EXPECT_EQ(t.formatKind, 0u);  // 32-bit at every texture setting
    // The texture holds the picture where the element points.
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) ASSERT_EQ(ElementPixel(set, e, x, y), picture.At(x, y)) << x << "," << y;
  }
  // The cell sizes the display's spacing allows, and digits that differ.
  for (DWORD base : {sd::kTotalDigitsPrevious, sd::kTotalDigitsCurrent})
    for (DWORD d = 0; d < 10; ++d) EXPECT_LE(set.elements[base + d].width, 18);
  for (DWORD base : {sd::kPartDigitsPrevious, sd::kPartDigitsCurrent})
    for (DWORD d = 0; d < 10; ++d) EXPECT_LE(set.elements[base + d].width, 15);
  for (DWORD a = 0; a < 10; ++a)
    for (DWORD b = a + 1; b < 10; ++b)
      EXPECT_NE(datagen::ScoreDisplayPicture(sd::kPartDigitsCurrent + a).pixels,
                datagen::ScoreDisplayPicture(sd::kPartDigitsCurrent + b).pixels);
  // Muted and bright differ.
  EXPECT_NE(datagen::ScoreDisplayPicture(sd::kTotalDigitsPrevious).pixels,
            datagen::ScoreDisplayPicture(sd::kTotalDigitsCurrent).pixels);
}

TEST(ScoreDisplayGraphics, TheGrownTextureKeepsItsOtherPictures) {
  // A set of two textures; the kind-0 one takes the display.
  datagen::GraphicSet set;
  datagen::GraphicTexture first;
  first.width = 4;
  first.height = 2;
  first.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  datagen::GraphicTexture second = first;
  second.formatKind = 2;
  set.textures = {first, second};
  set.elements = {
      datagen::WholeTextureElement(set, 0), datagen::WholeTextureElement(set, 1), {0, {0.5f, 0.5f, 1, 1}, 2, 1}};
  datagen::AddScoreDisplayGraphics(set);
  ASSERT_EQ(set.elements.size(), size_t(sd::kElementEnd));
  EXPECT_EQ(set.elements[sd::kPanel].textureIndex, 0u);
  EXPECT_EQ(set.textures[1].pixels, first.pixels);  // untouched
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ElementPixel(set, set.elements[0], x, y), first.pixels[size_t(y * 4 + x)]);
  EXPECT_EQ(ElementPixel(set, set.elements[2], 0, 0), 7u);
  EXPECT_EQ(set.elements[3].width, 0);  // filled in empty up to the display's
  // A set without textures is left alone.
  datagen::GraphicSet empty;
  datagen::AddScoreDisplayGraphics(empty);
  EXPECT_TRUE(empty.elements.empty());
}

TEST(ScoreDisplayGraphics, TheLoadingIndicatorHasItsMessage) {
  const auto messages = datagen::DemoMessages();
  EXPECT_TRUE(
      std::any_of(messages.begin(), messages.end(), [](const datagen::MessageDef& m) { return m.id == 28001; }));
}

}  // namespace
