#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "render/ModelDataTables.h"

namespace {

constexpr WORD kModulate = 4, kSelect1 = 2;

SModelMaterial Stage(WORD colorOp, WORD alphaOp, bool textured = true) {
  SModelMaterial m;
  m.flags = textured ? 1 : 0;
  m.colorOp = colorOp;
  m.alphaOp = alphaOp;
  return m;
}

TEST(StagePlanning, OperationsAgainstDeviceStageCounts) {
  const SModelMaterial colour = Stage(kModulate, kSelect1), alpha = Stage(kSelect1, kModulate),
                       plain = Stage(kSelect1, kSelect1), untexturedAlpha = Stage(kSelect1, kModulate, false);
  struct Case {
    std::vector<SModelMaterial> stages;
    DWORD blendStages;
    BYTE mode, keep;
  } cases[] = {
      {{colour}, 8, 0, 0},                         // one stage: nothing to plan
      {{plain, colour}, 1, 0, 0},                  // one blend stage: nothing kept
      {{plain, colour}, 2, 1, 1},                  // colour-modulate stage 1
      {{plain, alpha}, 2, 2, 1},                   // alpha-modulate stage 1
      {{plain, colour, alpha}, 2, 1, 1},           // mode 3 needs 3 blend stages
      {{plain, colour, alpha}, 3, 3, 0x12},        // colour 1 high, alpha 2 low
      {{plain, alpha, colour}, 2, 2, 1},           // colour after alpha needs more than 2
      {{plain, alpha, colour}, 3, 3, 0x21},        // colour 2 high, alpha 1 low
      {{plain, untexturedAlpha, plain}, 8, 0, 0},  // untextured stages are skipped
      {{alpha, alpha, colour}, 4, 3, 0x20},        // the first alpha stage wins
  };
  for (const Case& c : cases) {
    SDrawList list;
    list.stageCount = static_cast<WORD>(c.stages.size());
    for (std::size_t i = 0; i < c.stages.size(); ++i) list.materials[i] = static_cast<WORD>(i);
    list.passMode = 9, list.passKeep = 9;
    PlanDrawListStages(list, c.stages, c.blendStages);
    EXPECT_EQ(list.passMode, c.mode) << c.stages.size() << " stages, " << c.blendStages << " blend stages";
    EXPECT_EQ(list.passKeep, c.keep) << c.stages.size() << " stages, " << c.blendStages << " blend stages";
  }
}

TEST(AddressModes, FallBackWithoutLooping) {
  // Devices by the set of modes they take (pairs of equal modes, and mixed
  // pairs only when both are in the set).
  struct Case {
    BYTE u, v;
    std::set<BYTE> device;
    BYTE wantU, wantV;
  } cases[] = {
      {4, 5, {1, 2, 3, 4, 5}, 4, 5},  // supported: unchanged
      {4, 4, {1, 2}, 1, 1},           // border -> clamp -> wrap
      {4, 4, {1, 3}, 3, 3},           // border -> clamp
      {5, 5, {1, 2}, 2, 2},           // mirror-once -> mirror
      {4, 5, {1, 4}, 4, 4},           // u alone supported
      {4, 5, {1, 5}, 5, 5},           // v alone supported
      {4, 5, {1, 2, 3}, 3, 2},        // both fall back, the pair is fine
      {4, 5, {}, 1, 1},               // nothing supported: wrap, and no endless loop
      {0, 0, {1}, 1, 1},              // unknown mode -> wrap
  };
  for (const Case& c : cases) {
    BYTE u = c.u, v = c.v;
    ResolveAddressModes(u, v, [&](BYTE a, BYTE b) { return c.device.count(a) && c.device.count(b); });
    EXPECT_EQ(u, c.wantU) << int(c.u) << "," << int(c.v);
    EXPECT_EQ(v, c.wantV) << int(c.u) << "," << int(c.v);
  }
}

TEST(TextureAnimation, KindsAndStillImages) {
  STextureAnimation scroll;
  scroll.kind = 0, scroll.uSpeed = 0.75f, scroll.vSpeed = -0.25f;
  auto s = EvaluateTextureAnimation(scroll, 2.0f, 0);
  EXPECT_TRUE(s.transform);
  EXPECT_EQ(s.coordinates, 2u);
  EXPECT_FLOAT_EQ(s.matrix.m[2][0], 0.5f);
  EXPECT_FLOAT_EQ(s.matrix.m[2][1], 0.5f);
  EXPECT_FLOAT_EQ(s.matrix.m[2][2], 1.0f);

  STextureAnimation cells;
  cells.kind = 1, cells.columns = 4, cells.rows = 2, cells.rate = 10;
  s = EvaluateTextureAnimation(cells, 0.55f, 0);  // n = 5: column 1, row 1
  EXPECT_EQ(s.coordinates, 3u);
  EXPECT_FLOAT_EQ(s.matrix.m[2][0], 0.25f);
  EXPECT_FLOAT_EQ(s.matrix.m[2][1], -0.5f);
  cells.flags = 1;  // by update count: n = 27 / 10 = 2
  s = EvaluateTextureAnimation(cells, 0.0f, 27);
  EXPECT_FLOAT_EQ(s.matrix.m[2][0], 0.5f);

  STextureAnimation images;
  images.kind = 2, images.imageCount = 3, images.rate = 4;
  s = EvaluateTextureAnimation(images, 1.0f, 0);  // trunc(4) mod 3
  EXPECT_FALSE(s.transform);
  EXPECT_EQ(s.imageOffset, 1u);

  // Zero rates, columns, rows or counts hold a still image instead of dividing by zero.
  struct Zero {
    const char* what;
    STextureAnimation anim;
  } zeros[] = {
      {"cells, zero columns", {1, 0, 0, 0, 0, 2, 0, 10}},       {"cells, zero rows", {1, 0, 0, 0, 4, 0, 0, 10}},
      {"cells, zero rate by count", {1, 1, 0, 0, 4, 2, 0, 0}},  {"images, zero count", {2, 0, 0, 0, 0, 0, 0, 10}},
      {"images, zero rate by count", {2, 1, 0, 0, 0, 0, 3, 0}}, {"images, negative rate", {2, 0, 0, 0, 0, 0, 3, -5}},
  };
  for (const Zero& z : zeros) {
    s = EvaluateTextureAnimation(z.anim, 3.0f, 99);
    EXPECT_EQ(s.imageOffset, 0u) << z.what;
    EXPECT_FLOAT_EQ(s.matrix.m[2][0], 0.0f) << z.what;
    EXPECT_FLOAT_EQ(s.matrix.m[2][1], 0.0f) << z.what;
  }
}

}  // namespace
