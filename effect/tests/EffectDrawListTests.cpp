// The depth buckets of the effect draw list: bucket choice, dropped depths,
// the grouping walk and the draw limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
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

// The grouping walk and the draw limit done literally, one insert at a
// time: the order the list must give.
class LiteralDrawList {
 public:
  explicit LiteralDrawList(unsigned bucketCount) : m_buckets(bucketCount) {}

  void QueueDraw(const SEffectDrawItem* item, float depth) {
    if (!(depth >= 0.0f && depth < 1.0f)) return;
    const auto b = std::min<std::size_t>(static_cast<std::size_t>(depth * static_cast<float>(m_buckets.size())),
                                         m_buckets.size() - 1);
    ++m_queued;
    std::vector<const SEffectDrawItem*>& bucket = m_buckets[b];
    if (bucket.empty()) {
      bucket.push_back(item);
      return;
    }
    // Stop at the first entry the item does not sort below, or at the last;
    // the item goes right after it.
    std::size_t s = 0;
    while (s + 1 < bucket.size() &&
           !(item->textureIndex >= bucket[s]->textureIndex &&
             static_cast<std::int16_t>(item->blendMode) >= static_cast<std::int16_t>(bucket[s]->blendMode)))
      ++s;
    bucket.insert(bucket.begin() + static_cast<std::ptrdiff_t>(s + 1), item);
  }

  std::vector<const SEffectDrawItem*> Drawn(int drawLimit) const {
    // Take entries from the first of the highest non-empty bucket down
    // while the excess lasts; draw what is left, far to near.
    long long excess = m_queued - static_cast<long long>(drawLimit < 0 ? 0 : drawLimit);
    std::vector<const SEffectDrawItem*> out;
    for (std::size_t b = m_buckets.size(); b-- > 0;) {
      std::size_t first = 0;
      while (excess > 0 && first < m_buckets[b].size()) {
        ++first;
        --excess;
      }
      out.insert(out.end(), m_buckets[b].begin() + static_cast<std::ptrdiff_t>(first), m_buckets[b].end());
    }
    return out;
  }

  const std::vector<const SEffectDrawItem*>& Bucket(unsigned b) const { return m_buckets[b]; }

 private:
  std::vector<std::vector<const SEffectDrawItem*>> m_buckets;
  long long m_queued = 0;
};

// Key patterns a file can make: one key for all, two alternating, falling
// texture indices, many (and negative) blend modes written by tracks, and
// random keys from few and from all values.
struct SKeyPattern {
  const char* name;
  std::function<void(std::mt19937&, int i, SEffectDrawItem&)> make;
};

const SKeyPattern kPatterns[] = {
    {"equal",
     [](std::mt19937&, int, SEffectDrawItem& it) {
       it.blendMode = 3;
       it.textureIndex = 7;
     }},
    {"two textures, the larger first",
     [](std::mt19937&, int i, SEffectDrawItem& it) {
       it.blendMode = 1;
       it.textureIndex = i % 2 ? 4 : 9;
     }},
    {"two blend modes against two textures",
     [](std::mt19937&, int i, SEffectDrawItem& it) {
       it.blendMode = i % 2 ? 1 : 2;
       it.textureIndex = i % 2 ? 9 : 4;
     }},
    {"falling texture indices",
     [](std::mt19937&, int i, SEffectDrawItem& it) {
       it.blendMode = 0;
       it.textureIndex = static_cast<std::uint16_t>(65535 - i);
     }},
    {"rising texture indices, falling blend modes",
     [](std::mt19937&, int i, SEffectDrawItem& it) {
       it.blendMode = static_cast<std::uint16_t>(100 - i);  // negative as signed past 100
       it.textureIndex = static_cast<std::uint16_t>(i);
     }},
    {"many signed blend modes",
     [](std::mt19937& r, int, SEffectDrawItem& it) {
       it.blendMode = static_cast<std::uint16_t>(r());
       it.textureIndex = static_cast<std::uint16_t>(r() % 8);
     }},
    {"few keys",
     [](std::mt19937& r, int, SEffectDrawItem& it) {
       it.blendMode = static_cast<std::uint16_t>(static_cast<int>(r() % 5) - 2);
       it.textureIndex = static_cast<std::uint16_t>(r() % 5);
     }},
    {"any keys",
     [](std::mt19937& r, int, SEffectDrawItem& it) {
       it.blendMode = static_cast<std::uint16_t>(r());
       it.textureIndex = static_cast<std::uint16_t>(r());
     }},
};

TEST(EffectDrawList, OrderIsTheLiteralWalksForEveryKeyPattern) {
  const int limits[] = {INT_MAX, 0, 1, 17, 250, -5};
  for (const SKeyPattern& pattern : kPatterns) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(std::string(pattern.name) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      // One bucket, a few long ones, or many short ones (ordered by the walk
      // itself up to 16 entries).
      const unsigned buckets = seed % 3 == 0 ? 1 : 1 + random() % (seed % 2 ? 6 : 64);
      const int count = 1 + static_cast<int>(random() % 400);
      std::vector<SEffectDrawItem> items(static_cast<std::size_t>(count));
      CEffectDrawList list;
      ASSERT_TRUE(list.Create(buckets));
      LiteralDrawList literal(buckets);
      for (int i = 0; i < count; ++i) {
        pattern.make(random, i, items[static_cast<std::size_t>(i)]);
        // Mostly in range; some depths dropped.
        const float depth = random() % 16 == 0 ? 1.0f : static_cast<float>(random() % 1000) / 1000.0f;
        list.QueueDraw(&items[static_cast<std::size_t>(i)], depth);
        literal.QueueDraw(&items[static_cast<std::size_t>(i)], depth);
      }
      for (unsigned b = 0; b < buckets; ++b) ASSERT_EQ(list.GetBucket(b), literal.Bucket(b)) << "bucket " << b;
      for (const int limit : limits) {
        list.SetDrawLimit(limit);
        EXPECT_EQ(Drawn(list), literal.Drawn(limit)) << "limit " << limit;
      }
    }
  }
}

TEST(EffectDrawList, QueueingAfterReadingKeepsTheWalksOrder) {
  // Reading the list between queues (a test, the bench) must not fix an
  // order that later items would change.
  std::mt19937 random(5);
  std::vector<SEffectDrawItem> items(64);
  CEffectDrawList list;
  ASSERT_TRUE(list.Create(2));
  LiteralDrawList literal(2);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].blendMode = static_cast<std::uint16_t>(random() % 3);
    items[i].textureIndex = static_cast<std::uint16_t>(random() % 3);
    const float depth = i % 3 ? 0.25f : 0.75f;
    list.QueueDraw(&items[i], depth);
    literal.QueueDraw(&items[i], depth);
    ASSERT_EQ(list.GetBucket(0), literal.Bucket(0)) << i;
    ASSERT_EQ(list.GetBucket(1), literal.Bucket(1)) << i;
  }
  list.Clear();
  EXPECT_TRUE(list.GetBucket(0).empty());
  EXPECT_TRUE(list.GetBucket(1).empty());
  EXPECT_TRUE(list.GetBucket(2).empty());  // no such bucket
}

}  // namespace
