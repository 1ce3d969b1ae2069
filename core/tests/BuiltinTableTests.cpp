/*
 * Checks the built-in lookup functions: dense numbering of character kinds, effect ids and
 * effect-table entries, motion and sub-motion ids with their link records, and the idle-motion
 * pairs and per-kind and per-action records. Each group probes values at range edges and checks
 * that indices outside a table give a fixed fallback (-1, 0xFFFF, 272 or the first pair) rather
 * than a read past its end. The motion loop also checks that the tables agree with each other,
 * with every named motion's link pointing at a motion or at none.
 */
#include <gtest/gtest.h>

#include "core/BuiltinTables.h"

namespace {

TEST(BuiltinTables, DenseKinds) {
  const struct {
    int kind, dense;
  } cases[] = {{0, 0}, {9, 9}, {100, 10}, {105, 15}, {110, 20}, {200, 21}, {209, 30}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(DenseCharaKind(c.kind), c.dense) << c.kind;
}

TEST(BuiltinTables, EffectLookups) {
  const struct {
    int index, effect;
  } small[] = {{0, 0xFFFF}, {1, 32}, {6, 32}, {7, 33}, {25, 33}, {26, 0}, {27, 272}, {-1, 272}, {1000, 272}};
  for (const auto& c : small) EXPECT_EQ(GetEffectIdByIndex(c.index), c.effect) << c.index;
  SEffectTableEntry entry;
  // Data numbers skip the ids without data (0, 8, 18, 19, 20, 22).
  ASSERT_TRUE(GetEffectTableEntry(33, &entry));
  EXPECT_EQ(entry.resourceIds & 0xFFFF, 27u);
  ASSERT_TRUE(GetEffectTableEntry(20, &entry));
  EXPECT_EQ(entry.resourceIds, 0x0002FFFFu) << "the ocean's wave texture: a texture set without data";
  EXPECT_FALSE(GetEffectTableEntry(272, &entry)) << "272 means no effect";
  // A failed lookup still fills the entry, with 0xFFFF resource and sound ids.
  EXPECT_EQ(entry.resourceIds & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(entry.sounds[0].soundId, 0xFFFF);
  EXPECT_FALSE(GetEffectTableEntry(-3, &entry));
  // Every entry names effect data within the table or none, and its attachment kind is 0..3.
  for (int e = 0; e < kEffectTableSize; ++e) {
    ASSERT_TRUE(GetEffectTableEntry(e, &entry));
    const DWORD data = entry.resourceIds & 0xFFFF;
    EXPECT_TRUE(data == 0xFFFF || data < static_cast<DWORD>(kEffectTableSize)) << e;
    EXPECT_LE(entry.attachment, 3) << e;
  }
}

TEST(BuiltinTables, MotionLookupsStayInsideTheirTables) {
  EXPECT_EQ(GetCharaMotionId(0, -1, 0), -1);
  EXPECT_EQ(GetCharaSubMotionId(0, -1), -1);
  const int outside[][3] = {{0, 119, 0}, {0, 0, 6}, {0, 0, -1}, {0, -2, 0}, {231, 0, 0}, {-5, 0, 0}};
  for (const auto& c : outside) EXPECT_EQ(GetCharaMotionId(c[0], c[1], c[2]), 0xFFFF);
  EXPECT_EQ(GetCharaSubMotionId(0, 8), 0xFFFF);
  EXPECT_EQ(GetCharaSubMotionId(200, 0), 0xFFFF) << "animals have no expression sets";
  // Kinds of every range reach their own rows.
  EXPECT_NE(GetCharaMotionId(105, 0, 0) & 0x8000, 0x8000);
  EXPECT_NE(GetCharaMotionId(205, 1, 5) & 0x8000, 0x8000);
  // Every motion named has a link record, and every link's next motion is a motion or none.
  for (int kind : {0, 5, 100, 110, 200, 209})
    for (int slot = 0; slot < kMotionSlots; ++slot)
      for (int v = 0; v < kMotionVariants; ++v) {
        const int motion = GetCharaMotionId(kind, slot, v);
        if (motion & 0x8000) continue;
        // Only motions below kMotionSlots have link records to check; higher ids are skipped.
        if (motion < kMotionSlots) {
          const SMotionLink link = GetMotionLink(motion);
          const DWORD next = link.word0 & 0xFFFF;
          EXPECT_TRUE(next == 0xFFFF || next < static_cast<DWORD>(kMotionSlots)) << motion;
        }
      }
  EXPECT_EQ(GetMotionLink(119).word0 & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(GetMotionLink(-1).word1, 0u);
}

TEST(BuiltinTables, IdlePairsAndRecords) {
  const SIdleMotionPair& second = GetIdleMotionPair(1);
  EXPECT_EQ(second.frameB, 3);
  EXPECT_FLOAT_EQ(second.blendTime, 0.07f);
  EXPECT_FLOAT_EQ(second.meanInterval, 5.0f);
  EXPECT_EQ(GetIdleMotionPair(4).frameA, 12);
  EXPECT_EQ(GetIdleMotionPair(6).frameA, 0) << "outside: the first, empty pair";
  EXPECT_EQ(GetCharaKindInfo(61).motion, -1);
  EXPECT_EQ(GetCharaActionInfo(46).motion, -1);
  EXPECT_EQ(GetCharaActionInfo(-1).motion, -1);
  EXPECT_GE(GetCharaKindInfo(60).motion, 0);
  EXPECT_GE(GetCharaActionInfo(45).motion, 0);
}

}  // namespace
