// The land field's scene sections: fogs (defaults when absent), the light
// block, the sky and cloud records, the ocean record with its water bit, and
// every way a header or a short file fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "core/WinMemFile.h"
#include "land/LifeSoundEffect.h"
#include "land/scene/LandFieldSettings.h"
#include "sky/LandSky.h"
#include "sky/SkyState.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/LandWriter.h"

namespace {

using datagen::Bytes;

datagen::LandFieldContent SceneContent(int n) {
  datagen::LandFieldContent c;
  c.landNumber = n;
  c.windZ = 0.6f;
  c.windX = 0.8f;
  datagen::LandFogData fog;
  fog.mode = 3;
  fog.start = 15000.0f;
  fog.end = 45000.0f;
  fog.color[0] = 0.5f;
  c.landFog = fog;
  fog.start = 1000.0f;
  c.waterFog = fog;
  datagen::LandLightData light;
  light.lights[0].direction[0] = 3.0f;
  light.lights[0].direction[1] = -4.0f;
  light.lights[0].direction[2] = 0.0f;
  light.lights[1].color[1] = 0.25f;
  light.lights[2].direction[1] = 0.0f;  // a zero direction
  light.shadowDirection[0] = 0.5f;
  light.shadowColor[3] = 0.4f;
  c.light = light;
  datagen::LandOceanData ocean;
  ocean.water = true;
  ocean.waterColor[2] = 0.75f;
  ocean.deepWaterColor[1] = 0.125f;
  ocean.sunColor[0] = 0.9f;
  ocean.sunAmbient[3] = 0.5f;
  ocean.detailDistance = 6000.0f;
  c.ocean = ocean;
  return c;
}

BOOL Read(const Bytes& bytes, int n, SLandFieldSettings& out) {
  CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
  return ReadLandFieldSettings(file, n, out);
}

void SetHeaderField(Bytes& bytes, int offset, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<BYTE>(static_cast<std::uint32_t>(value) >> (8 * i));
}

std::int32_t HeaderField(const Bytes& bytes, int offset) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

TEST(LandFieldSettingsTest, ReadsTheSceneSections) {
  SLandFieldSettings s;
  ASSERT_TRUE(Read(datagen::BuildLandFieldFile(SceneContent(1)), 1, s));
  EXPECT_EQ(s.landFog.mode, 3);
  EXPECT_FLOAT_EQ(s.landFog.start, 15000.0f);
  EXPECT_FLOAT_EQ(s.landFog.end, 45000.0f);
  EXPECT_FLOAT_EQ(s.landFog.color.r, 0.5f);
  EXPECT_FLOAT_EQ(s.waterFog.start, 1000.0f);
  // Directions are normalised; a zero one points down.
  EXPECT_FLOAT_EQ(s.lights[0].direction.x, 0.6f);
  EXPECT_FLOAT_EQ(s.lights[0].direction.y, -0.8f);
  EXPECT_FLOAT_EQ(s.lights[1].color.g, 0.25f);
  EXPECT_FLOAT_EQ(s.lights[2].direction.y, -1.0f);
  EXPECT_FLOAT_EQ(s.shadowDirection.x, 0.5f);
  EXPECT_FLOAT_EQ(s.shadowColor.a, 0.4f);
  // The cloud record keeps the wind words.
  float windZ = 0.0f;
  std::memcpy(&windZ, s.cloudRecord.data() + 84, 4);
  EXPECT_FLOAT_EQ(windZ, 0.6f);
  EXPECT_TRUE(s.ocean.hasWater);
  EXPECT_FLOAT_EQ(s.ocean.waterColor.b, 0.75f);
  EXPECT_FLOAT_EQ(s.ocean.deepWaterColor.g, 0.125f);
  EXPECT_FLOAT_EQ(s.ocean.sunColor.r, 0.9f);
  EXPECT_FLOAT_EQ(s.ocean.sunAmbient.a, 0.5f);
  EXPECT_FLOAT_EQ(s.ocean.detailDistance, 6000.0f);
}

TEST(LandFieldSettingsTest, AbsentFogsAndNoWaterTakeTheDefaults) {
  datagen::LandFieldContent c = SceneContent(4);
  c.landFog.reset();
  c.waterFog.reset();
  c.ocean->water = false;
  SLandFieldSettings s;
  ASSERT_TRUE(Read(datagen::BuildLandFieldFile(c), 4, s));
  for (const SFogSetting* fog : {&s.landFog, &s.waterFog}) {
    EXPECT_EQ(fog->mode, 0);
    EXPECT_EQ(fog->start, 0.0f);
    EXPECT_EQ(fog->end, 0.0f);
    EXPECT_EQ(fog->color.r, 1.0f);
    EXPECT_EQ(fog->color.a, 1.0f);
  }
  // Without the water bit only the sun's colours are taken.
  EXPECT_FALSE(s.ocean.hasWater);
  EXPECT_EQ(s.ocean.waterColor.b, 0.0f);
  EXPECT_EQ(s.ocean.detailDistance, 0.0f);
  EXPECT_FLOAT_EQ(s.ocean.sunColor.r, 0.9f);
}

TEST(LandFieldSettingsTest, MalformedFilesFail) {
  const Bytes good = datagen::BuildLandFieldFile(SceneContent(2));
  // Header offsets of the sections.
  constexpr int kLandFog = 12, kWaterFog = 16, kLight = 20, kSky = 24, kCloud = 28, kOcean = 32;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> mutate;
    int n;
  };
  const Case cases[] = {
      {"another field's number", [](Bytes&) {}, 3},
      {"short header", [](Bytes& b) { b.resize(100); }, 2},
      {"empty file", [](Bytes& b) { b.clear(); }, 2},
      {"interior field (sky -1)", [](Bytes& b) { SetHeaderField(b, kSky, -1); }, 2},
      {"no cloud record", [](Bytes& b) { SetHeaderField(b, kCloud, -1); }, 2},
      {"no light block", [](Bytes& b) { SetHeaderField(b, kLight, -1); }, 2},
      {"no ocean record", [](Bytes& b) { SetHeaderField(b, kOcean, -1); }, 2},
      {"land fog past the end", [](Bytes& b) { SetHeaderField(b, kLandFog, static_cast<std::int32_t>(b.size())); }, 2},
      {"water fog negative", [](Bytes& b) { SetHeaderField(b, kWaterFog, -7); }, 2},
      {"light block cut short", [](Bytes& b) { b.resize(static_cast<size_t>(HeaderField(b, kLight)) + 100); }, 2},
      {"sky record cut short", [](Bytes& b) { SetHeaderField(b, kSky, static_cast<std::int32_t>(b.size()) - 20); }, 2},
      {"cloud record cut short", [](Bytes& b) { SetHeaderField(b, kCloud, static_cast<std::int32_t>(b.size()) - 100); },
       2},
      {"ocean record cut short", [](Bytes& b) { SetHeaderField(b, kOcean, static_cast<std::int32_t>(b.size()) - 71); },
       2},
      {"huge offset", [](Bytes& b) { SetHeaderField(b, kLight, 0x7FFFFFFF); }, 2},
  };
  SLandFieldSettings s;
  ASSERT_TRUE(Read(good, 2, s));
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.mutate(bytes);
    EXPECT_FALSE(Read(bytes, c.n, s)) << c.what;
  }
}

// A NaN would pass every clamp on its way to a packed colour (the fog's
// colour clears the frame) or a light: any NaN the scene takes refuses the
// field. Infinities are clamped where they are used, and words the scene
// does not take (a dry field's water colours) are not looked at.
TEST(LandFieldSettingsTest, ANaNInAnySettingRefusesTheField) {
  const float nan = std::nanf("");
  const float inf = HUGE_VALF;
  struct Case {
    const char* what;
    std::function<void(datagen::LandFieldContent&)> mutate;
    BOOL loads;
  };
  const Case cases[] = {
      {"the land fog's red", [&](auto& c) { c.landFog->color[0] = nan; }, FALSE},
      {"the land fog's alpha", [&](auto& c) { c.landFog->color[3] = nan; }, FALSE},
      {"the land fog's start", [&](auto& c) { c.landFog->start = nan; }, FALSE},
      {"the water fog's end", [&](auto& c) { c.waterFog->end = nan; }, FALSE},
      {"the water fog's blue", [&](auto& c) { c.waterFog->color[2] = nan; }, FALSE},
      {"light 0's colour", [&](auto& c) { c.light->lights[0].color[1] = nan; }, FALSE},
      {"light 1's ambient", [&](auto& c) { c.light->lights[1].ambient[0] = nan; }, FALSE},
      {"light 2's direction", [&](auto& c) { c.light->lights[2].direction[2] = nan; }, FALSE},
      {"the shadow's direction", [&](auto& c) { c.light->shadowDirection[1] = nan; }, FALSE},
      {"the shadow's colour", [&](auto& c) { c.light->shadowColor[3] = nan; }, FALSE},
      {"the sun's colour", [&](auto& c) { c.ocean->sunColor[0] = nan; }, FALSE},
      {"the sun's ambient", [&](auto& c) { c.ocean->sunAmbient[2] = nan; }, FALSE},
      {"the water colour", [&](auto& c) { c.ocean->waterColor[1] = nan; }, FALSE},
      {"the deep water colour", [&](auto& c) { c.ocean->deepWaterColor[3] = nan; }, FALSE},
      {"a dry field's water colour",
       [&](auto& c) {
         c.ocean->water = false;
         c.ocean->waterColor[0] = nan;
         c.ocean->deepWaterColor[0] = nan;
       },
       TRUE},
      {"an infinite fog colour and end",
       [&](auto& c) {
         c.landFog->color[0] = inf;
         c.landFog->end = inf;
       },
       TRUE},
      {"an infinite light direction", [&](auto& c) { c.light->lights[0].direction[0] = -inf; }, TRUE},
  };
  for (const Case& c : cases) {
    datagen::LandFieldContent content = SceneContent(6);
    c.mutate(content);
    SLandFieldSettings s;
    EXPECT_EQ(Read(datagen::BuildLandFieldFile(content), 6, s), c.loads) << c.what;
  }
}

TEST(LandFieldSettingsTest, ANonFiniteDetailDistanceIsZero) {
  datagen::LandFieldContent c = SceneContent(5);
  c.ocean->detailDistance = std::nanf("");
  SLandFieldSettings s;
  ASSERT_TRUE(Read(datagen::BuildLandFieldFile(c), 5, s));
  EXPECT_EQ(s.ocean.detailDistance, 0.0f);
}

}  // namespace

namespace {

// The demo data set's town: its land field reads, with a haze, a sun from
// the south-east that casts shadows, harbour water, the town's loops and
// its placed effects.
TEST(LandFieldSettingsTest, TheDemoTownsFieldReads) {
  datagen::LandFieldContent content;
  std::string error;
  ASSERT_TRUE(datagen::BuildDemoTownLandField(content, error)) << error;
  const datagen::Bytes bytes = datagen::BuildLandFieldFile(content);
  SLandFieldSettings s;
  ASSERT_TRUE(Read(bytes, content.landNumber, s));
  EXPECT_EQ(s.landFog.mode, 3);
  EXPECT_LT(s.landFog.start, s.landFog.end);
  EXPECT_LT(s.lights[0].direction.y, 0.0f) << "the sun shines down";
  EXPECT_LT(s.lights[0].direction.x, 0.0f) << "from the east";
  EXPECT_GT(s.lights[0].direction.z, 0.0f) << "from the south";
  EXPECT_GT(s.shadowColor.a, 0.0f);
  EXPECT_TRUE(s.ocean.hasWater);
  EXPECT_GT(s.ocean.detailDistance, 0.0f);
  EXPECT_GT(s.header.loopSoundCount, 0);
  // The sky record is the dome's parameter record, its sun where the key
  // light comes from.
  SkyParams skyRecord;
  std::copy(s.skyRecord.begin(), s.skyRecord.end(), skyRecord.bytes);
  SSkyParamValues sky;
  ReadSkyParams(skyRecord, sky);
  EXPECT_TRUE(sky.block.IsValid());
  EXPECT_FLOAT_EQ(sky.direction[0], content.light->lights[0].direction[0]);
  EXPECT_FLOAT_EQ(sky.direction[1], content.light->lights[0].direction[1]);
  EXPECT_GT(sky.rings, 0u);
  // The cloud records: scattered pieces and a far-cloud ring lit by the
  // same sun, no cloud layer, the wind words kept.
  SLandCloudRecord clouds;
  ASSERT_TRUE(ReadLandCloudRecord(s.cloudRecord.data(), kLandCloudRecordBytes, &clouds));
  EXPECT_GT(clouds.pieceCount, 0);
  EXPECT_EQ(clouds.planeWanted, 0);
  EXPECT_FLOAT_EQ(clouds.lightDirection.x, sky.direction[0]);
  EXPECT_FLOAT_EQ(clouds.lightDirection.y, sky.direction[1]);
  EXPECT_FLOAT_EQ(clouds.windZ, content.windZ);
  EXPECT_FLOAT_EQ(clouds.windX, content.windX);
  SFarCloudParams far;
  ASSERT_TRUE(ReadFarCloudParams(s.cloudRecord.data() + kLandCloudRecordBytes, kFarCloudRecordSize, &far));
  EXPECT_GT(far.pieceCount, 0);
  EXPECT_GT(far.alpha, 0.0f);
  // Chimney smoke and torches, each an effect that stays where one burst
  // puts it.
  ASSERT_GT(s.header.lifeSoundCount, 0);
  ASSERT_EQ(content.placedEffects.size(), static_cast<size_t>(s.header.lifeSoundCount));
  std::set<int> effects;
  for (const datagen::SPlacedEffect& e : content.placedEffects) {
    const int effect = LifeSoundEffectNumber(e.code);
    EXPECT_TRUE(datagen::IsPlacedBurstEffect(effect)) << e.code;
    effects.insert(effect);
  }
  EXPECT_EQ(effects, (std::set<int>{35, 56}));
}

}  // namespace
