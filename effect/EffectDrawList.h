// The draw list of the effect system: what the visible elements hand over in
// one frame, sorted into depth buckets and drawn far to near. Within a bucket
// items of equal texture and blend mode are kept together to spare state
// changes; there is no full sort. The buckets are side arrays of item
// pointers (the items are not linked through themselves).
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
  unsigned GetBucketCount() const { return static_cast<unsigned>(m_buckets.size()); }

  // Empties every bucket and the queued count.
  void Clear();
  // Bucket floor(depth x bucketCount) for a depth in [0, 1); other depths
  // (negative, 1 and above, NaN) and a null item are dropped.
  void QueueDraw(const SEffectDrawItem* item, float depth);
  int GetQueuedCount() const { return m_queued; }

  // The most items drawn in a frame (INT_MAX until set; negative counts
  // as 0). The farthest items go first.
  void SetDrawLimit(int limit) { m_drawLimit = limit; }
  int GetDrawLimit() const { return m_drawLimit; }

  // Calls draw(item) for the items to draw: buckets from far to near, each
  // in list order, after dropping the excess over the draw limit.
  template <typename F>
  void ForEachToDraw(F&& draw) const {
    long long excess = static_cast<long long>(m_queued) - (m_drawLimit < 0 ? 0 : m_drawLimit);
    for (std::size_t b = m_buckets.size(); b-- > 0;) {
      const auto& bucket = m_buckets[b];
      std::size_t first = 0;
      if (excess > 0) {
        const std::size_t taken =
            excess < static_cast<long long>(bucket.size()) ? static_cast<std::size_t>(excess) : bucket.size();
        first = taken;
        excess -= static_cast<long long>(taken);
      }
      for (std::size_t i = first; i < bucket.size(); ++i) draw(*bucket[i]);
    }
  }

  // The entries of one bucket in list order (for the tests and the bench).
  const std::vector<const SEffectDrawItem*>& GetBucket(unsigned index) const { return m_buckets[index]; }

 private:
  std::vector<std::vector<const SEffectDrawItem*>> m_buckets;
  int m_drawLimit = INT_MAX;
  int m_queued = 0;
};
