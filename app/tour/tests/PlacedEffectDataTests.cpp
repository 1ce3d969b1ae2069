// Every effect id the main scene places has effect data and a texture set
// in the demo world.
#include <gtest/gtest.h>

#include "land/LifeSoundEffect.h"
#include "tools/datagen/DemoEffects.h"
#include "tools/datagen/EffectCatalogue.h"

namespace {

TEST(PlacedEffectDataTest, EveryPlacedEffectIdHasDataAndATextureSet) {
  for (int code = 0; code < kLifeSoundKinds; ++code) {
    const int id = LifeSoundEffectNumber(code);
    SCOPED_TRACE(testing::Message() << "code " << code << ", id " << id);
    ASSERT_GE(id, 0);
    ASSERT_LT(id, datagen::kEffectCatalogueSize);
    const datagen::EffectCatalogueRow& row = datagen::EffectCatalogue()[id];
    EXPECT_NE(row.dataNumber, datagen::kNoEffectData);
    EXPECT_FALSE(datagen::DemoEffectData(id).empty());
    EXPECT_LT(row.textureSet, datagen::kEffectTextureSetCount);
    EXPECT_FALSE(datagen::EffectTextureSet(row.textureSet).images.empty());
  }
}

}  // namespace
