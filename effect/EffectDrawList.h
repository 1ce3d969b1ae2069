// The draw list of the effect system: what the visible elements hand over in
// one frame, sorted into depth buckets and drawn far to near. Within a bucket
// items of equal texture and blend mode are kept together to spare state
// changes; there is no full sort.
//
// The list order within a bucket is that of a walk done at each insert: from
// the bucket's first entry, stop at the first entry the new item does not
// sort below (texture index and signed blend mode both at least the entry's)
// or at the last entry, and insert the item right after it. Done literally
// that walk costs the square of a bucket's size, so the list keeps the
// frame's items with their keys in queue order and lays out each bucket's
// order once, when it is first read, in O(n log n):
//  - the walk only ever stops at an entry that itself went to the end of its
//    bucket when it was queued (a head): an entry that stopped at a head h is
//    not below h, so an item not below that entry is not below h either and
//    the walk stops at h first;
//  - so the item stops at the earliest queued entry of its bucket that it
//    does not sort below (which is always a head), and becomes a head itself
//    when there is none;
//  - a bucket is then its heads in queue order, each followed by the items
//    that stopped at it, newest first.
// The earliest entry below each item comes from one sort of the bucket's
// keys and a sweep with a prefix-minimum tree over texture indices. Buckets
// of a few entries are ordered by the walk itself.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

// Header of every draw item; the rest of an item depends on its kind (0..7,
// the index of the effect device's draw callback).
struct SEffectDrawItem {
  std::uint32_t kind = 0;
  std::uint16_t blendMode = 0;     // sort key
  std::uint16_t colourMode = 0;    // 0 none, 1..3 a pair of colour functions
  std::uint16_t textureIndex = 0;  // sort key: texture set slot x 1024 + texture
  std::uint8_t frame = 0;
  std::uint8_t flags = 0;
};

class CEffectDrawList {
 public:
  // Makes `bucketCount` empty buckets (0 removes them); false for a count
  // that cannot be held.
  bool Create(unsigned bucketCount);
  unsigned GetBucketCount() const { return m_bucketCount; }

  // Empties every bucket and the queued count.
  void Clear();
  // Bucket floor(depth x bucketCount) for a depth in [0, 1); other depths
  // (negative, 1 and above, NaN) and a null item are dropped. The item's
  // sort keys are read here, once.
  void QueueDraw(const SEffectDrawItem* item, float depth);
  int GetQueuedCount() const { return static_cast<int>(m_queue.size()); }

  // The most items drawn in a frame (INT_MAX until set; negative counts
  // as 0). The farthest items go first.
  void SetDrawLimit(int limit) { m_drawLimit = limit; }
  int GetDrawLimit() const { return m_drawLimit; }

  // Calls draw(item) for the items to draw: buckets from far to near, each
  // in list order, after dropping the excess over the draw limit from the
  // first entries of the farthest buckets.
  template <typename F>
  void ForEachToDraw(F&& draw) const {
    Order();
    long long excess = static_cast<long long>(m_queue.size()) - (m_drawLimit < 0 ? 0 : m_drawLimit);
    for (std::size_t b = m_bucketCount; b-- > 0;) {
      std::size_t first = m_bucketStart[b];
      const std::size_t end = m_bucketStart[b + 1];
      if (excess > 0) {
        const long long size = static_cast<long long>(end - first);
        const long long taken = excess < size ? excess : size;
        first += static_cast<std::size_t>(taken);
        excess -= taken;
      }
      for (std::size_t i = first; i < end; ++i) draw(*m_order[i]);
    }
  }

  // The entries of one bucket in list order (for the tests and the bench).
  std::vector<const SEffectDrawItem*> GetBucket(unsigned index) const;

 private:
  // One queued item with the keys it was queued with.
  struct SQueued {
    const SEffectDrawItem* item;
    std::uint32_t bucket;
    std::int16_t blendMode;
    std::uint16_t textureIndex;
  };

  // Lays the frame's items out bucket by bucket in list order, once per
  // frame (the queue changes nothing once ordered until it is queued to).
  void Order() const;
  void WalkBucket(std::size_t first, std::size_t count) const;
  void OrderBucket(std::size_t first, std::size_t count) const;

  unsigned m_bucketCount = 0;
  int m_drawLimit = INT_MAX;
  std::vector<SQueued> m_queue;  // this frame's items, in queue order

  // The order, made from m_queue when first read. Every vector keeps its
  // capacity from frame to frame: no allocation per frame once grown.
  mutable bool m_ordered = true;
  mutable std::vector<const SEffectDrawItem*> m_order;  // buckets 0.. in turn, each in list order
  mutable std::vector<std::size_t> m_bucketStart;       // bucketCount + 1 offsets into m_order
  mutable std::vector<std::size_t> m_cursor;            // per bucket: where its next queue index goes
  mutable std::vector<std::uint32_t> m_inBucket;        // queue indices, by bucket, in queue order
  mutable std::vector<std::uint64_t> m_keys;            // one bucket's sort keys
  mutable std::vector<std::uint32_t> m_stop;            // per entry: the entry it goes after (itself for a head)
  mutable std::vector<std::uint32_t> m_follower;        // per head: the newest entry that stopped at it
  mutable std::vector<std::uint32_t> m_next;            // per entry: the next older entry of its head
  mutable std::vector<std::uint32_t> m_lowest;          // prefix-minimum tree over the 65536 texture indices
};
