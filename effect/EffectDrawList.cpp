#include "effect/EffectDrawList.h"

#include <new>

bool CEffectDrawList::Create(unsigned bucketCount) {
  m_buckets.clear();
  m_queued = 0;
  if (bucketCount > (1u << 20)) return false;
  m_buckets.resize(bucketCount);
  return true;
}

void CEffectDrawList::Clear() {
  for (auto& bucket : m_buckets) bucket.clear();  // keeps the capacity: no allocation per frame
  m_queued = 0;
}

void CEffectDrawList::QueueDraw(const SEffectDrawItem* item, float depth) {
  // Written so that NaN fails the test and is dropped with the rest.
  if (!item || m_buckets.empty() || !(depth >= 0.0f && depth < 1.0f)) return;
  auto b = static_cast<std::size_t>(depth * static_cast<float>(m_buckets.size()));
  if (b >= m_buckets.size()) b = m_buckets.size() - 1;  // rounding just below 1
  auto& bucket = m_buckets[b];
  ++m_queued;
  if (bucket.empty()) {
    bucket.push_back(item);
    return;
  }
  // After the first entry that the item does not sort below, or after the
  // last; never before the first.
  std::size_t at = 0;
  for (; at + 1 < bucket.size(); ++at) {
    const SEffectDrawItem* s = bucket[at];
    if (item->textureIndex >= s->textureIndex &&
        static_cast<std::int16_t>(item->blendMode) >= static_cast<std::int16_t>(s->blendMode))
      break;
  }
  bucket.insert(bucket.begin() + static_cast<std::ptrdiff_t>(at + 1), item);
}
