// The depth buckets of the effect draw list: bucket choice, dropped depths,
// the grouping walk and the draw limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effect/EffectDrawList.h"

namespace {

std::vector<const SEffectDrawItem*> Drawn(const CEffectDrawList& list) {
  std::vector<const SEffectDrawItem*> out;
  list.ForEachToDraw([&](const SEffectDrawItem& item) { out.push_back(&item); });
  return out;
}

TEST(EffectDrawList, Buckets) {
  CEffectDrawList list;
  ASSERT_TRUE(list.Create(4));
  SEffectDrawItem item;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct {
    float depth;
    int bucket;  // -1 dropped
  } const cases[] = {
      {0.0f, 0},  {0.2499f, 0}, {0.25f, 1}, {0.99999994f, 3}, {1.0f, -1},
      {-0.0f, 0}, {-1e-7f, -1}, {nan, -1},  {INFINITY, -1},   {-INFINITY, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    list.Clear();
    list.QueueDraw(&item, c.depth);
    EXPECT_EQ(list.GetQueuedCount(), c.bucket < 0 ? 0 : 1);
    for (unsigned b = 0; b < 4; ++b) EXPECT_EQ(list.GetBucket(b).size(), static_cast<int>(b) == c.bucket ? 1u : 0u);
  }
  list.QueueDraw(nullptr, 0.5f);
  CEffectDrawList none;
  none.QueueDraw(&item, 0.5f);  // no buckets: dropped
  EXPECT_EQ(none.GetQueuedCount(), 0);
  EXPECT_FALSE(none.Create(0xFFFFFFFFu));
}

TEST(EffectDrawList, GroupingWalk) {
  CEffectDrawList list;
  ASSERT_TRUE(list.Create(1));
  SEffectDrawItem first{0, 1, 0, 5}, lowerTexture{0, 1, 0, 2}, same{0, 1, 0, 5}, higher{0, 2, 0, 9},
      lowerBlend{0, 0, 0, 9};
  list.QueueDraw(&first, 0.5f);
  list.QueueDraw(&lowerTexture, 0.5f);  // sorts below the first: still second
  list.QueueDraw(&same, 0.5f);          // right after the first
  list.QueueDraw(&higher, 0.5f);        // right after the first, too
  list.QueueDraw(&lowerBlend, 0.5f);    // below every entry: at the end
  const std::vector<const SEffectDrawItem*> expected = {&first, &higher, &same, &lowerTexture, &lowerBlend};
  EXPECT_EQ(list.GetBucket(0), expected);
}

TEST(EffectDrawList, DrawOrderAndLimit) {
  CEffectDrawList list;
  ASSERT_TRUE(list.Create(4));
  SEffectDrawItem near1, near2, mid, far1, far2;
  list.QueueDraw(&near1, 0.1f);
  list.QueueDraw(&near2, 0.1f);
  list.QueueDraw(&mid, 0.5f);
  list.QueueDraw(&far1, 0.9f);
  list.QueueDraw(&far2, 0.95f);  // same bucket, after far1
  struct {
    int limit;
    std::vector<const SEffectDrawItem*> drawn;
  } const cases[] = {
      {INT_MAX, {&far1, &far2, &mid, &near1, &near2}},
      {5, {&far1, &far2, &mid, &near1, &near2}},
      {4, {&far2, &mid, &near1, &near2}},
      {2, {&near1, &near2}},
      {1, {&near2}},
      {0, {}},
      {-3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    list.SetDrawLimit(c.limit);
    EXPECT_EQ(Drawn(list), c.drawn);
  }
  list.Clear();
  EXPECT_EQ(list.GetQueuedCount(), 0);
  EXPECT_TRUE(Drawn(list).empty());
}

}  // namespace
