#include "effect/EffectDrawList.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::size_t kTextureKeys = 65536;  // every u16 texture index
// Buckets up to this size are ordered by the walk itself, which is cheaper
// than the sort for a few entries and costs at most this size per entry.
constexpr std::size_t kShortBucket = 16;

// Sorts by signed blend mode, then texture index, then queue position: the
// blend mode is biased so that the unsigned key order is the signed order.
std::uint64_t SortKey(std::int16_t blendMode, std::uint16_t textureIndex, std::uint32_t position) {
  const auto blend = static_cast<std::uint64_t>(static_cast<std::int32_t>(blendMode) + 32768);
  return blend << 48 | std::uint64_t{textureIndex} << 32 | position;
}

}  // namespace

bool CEffectDrawList::Create(unsigned bucketCount) {
  Clear();
  m_bucketCount = 0;
  m_bucketStart.assign(1, 0);
  if (bucketCount > (1u << 20)) return false;
  m_bucketCount = bucketCount;
  m_bucketStart.assign(std::size_t{bucketCount} + 1, 0);
  return true;
}

void CEffectDrawList::Clear() {
  m_queue.clear();  // keeps the capacity: no allocation per frame
  m_order.clear();
  std::fill(m_bucketStart.begin(), m_bucketStart.end(), 0);
  m_ordered = true;
}

void CEffectDrawList::QueueDraw(const SEffectDrawItem* item, float depth) {
  // Written so that NaN fails the test and is dropped with the rest.
  if (!item || m_bucketCount == 0 || !(depth >= 0.0f && depth < 1.0f)) return;
  if (m_queue.size() >= static_cast<std::size_t>(INT_MAX)) return;  // the count is an int
  auto b = static_cast<std::uint32_t>(depth * static_cast<float>(m_bucketCount));
  if (b >= m_bucketCount) b = m_bucketCount - 1;  // rounding just below 1
  m_queue.push_back({item, b, static_cast<std::int16_t>(item->blendMode), item->textureIndex});
  m_ordered = false;
}

std::vector<const SEffectDrawItem*> CEffectDrawList::GetBucket(unsigned index) const {
  if (index >= m_bucketCount) return {};
  Order();
  return {m_order.begin() + static_cast<std::ptrdiff_t>(m_bucketStart[index]),
          m_order.begin() + static_cast<std::ptrdiff_t>(m_bucketStart[index + 1])};
}

void CEffectDrawList::Order() const {
  if (m_ordered) return;
  m_ordered = true;
  // Bucket by bucket, each in queue order (a counting sort keeps it).
  std::fill(m_bucketStart.begin(), m_bucketStart.end(), 0);
  for (const SQueued& q : m_queue) ++m_bucketStart[q.bucket + 1];
  for (std::size_t b = 0; b < m_bucketCount; ++b) m_bucketStart[b + 1] += m_bucketStart[b];
  m_inBucket.resize(m_queue.size());
  m_order.resize(m_queue.size());
  m_cursor.assign(m_bucketStart.begin(), m_bucketStart.end() - 1);
  for (std::uint32_t i = 0; i < m_queue.size(); ++i) m_inBucket[m_cursor[m_queue[i].bucket]++] = i;
  for (std::size_t b = 0; b < m_bucketCount; ++b) {
    const std::size_t first = m_bucketStart[b], count = m_bucketStart[b + 1] - first;
    if (count <= kShortBucket)
      WalkBucket(first, count);
    else
      OrderBucket(first, count);
  }
}

void CEffectDrawList::WalkBucket(std::size_t first, std::size_t count) const {
  // The walk as it reads, over the keys the entries were queued with:
  // m_inBucket[first..) becomes the list order of the bucket's entries.
  std::uint32_t* entries = m_inBucket.data() + first;
  for (std::size_t e = 1; e < count; ++e) {
    const std::uint32_t item = entries[e];
    const SQueued& q = m_queue[item];
    std::size_t s = 0;
    for (; s + 1 < e; ++s) {
      const SQueued& at = m_queue[entries[s]];
      if (q.textureIndex >= at.textureIndex && q.blendMode >= at.blendMode) break;
    }
    for (std::size_t i = e; i > s + 1; --i) entries[i] = entries[i - 1];
    entries[s + 1] = item;
  }
  for (std::size_t e = 0; e < count; ++e) m_order[first + e] = m_queue[entries[e]].item;
}

void CEffectDrawList::OrderBucket(std::size_t first, std::size_t count) const {
  // Entries are numbered 0..count-1 in queue order.
  const auto at = [&](std::uint32_t entry) -> const SQueued& { return m_queue[m_inBucket[first + entry]]; };
  const auto n = static_cast<std::uint32_t>(count);
  m_keys.resize(n);
  for (std::uint32_t e = 0; e < n; ++e) m_keys[e] = SortKey(at(e).blendMode, at(e).textureIndex, e);
  std::sort(m_keys.begin(), m_keys.end());

  // In key order every entry of a lower blend mode, and every entry of the
  // same blend mode and a texture index not above, comes first: after an
  // entry joins the tree, the lowest queue position at a texture index not
  // above its own is the earliest entry it does not sort below (at worst
  // itself: then it is a head).
  if (m_lowest.size() != kTextureKeys + 1) m_lowest.assign(kTextureKeys + 1, kNone);
  m_stop.resize(n);
  for (const std::uint64_t key : m_keys) {
    const auto e = static_cast<std::uint32_t>(key);
    const std::size_t texture = at(e).textureIndex;
    for (std::size_t p = texture + 1; p <= kTextureKeys; p += p & (~p + 1)) m_lowest[p] = std::min(m_lowest[p], e);
    std::uint32_t lowest = kNone;
    for (std::size_t p = texture + 1; p > 0; p -= p & (~p + 1)) lowest = std::min(lowest, m_lowest[p]);
    m_stop[e] = lowest;
  }
  for (const std::uint64_t key : m_keys)
    for (std::size_t p = std::size_t{at(static_cast<std::uint32_t>(key)).textureIndex} + 1; p <= kTextureKeys;
         p += p & (~p + 1))
      m_lowest[p] = kNone;

  // Each head followed by the entries that stopped at it, newest first.
  m_follower.assign(n, kNone);
  m_next.resize(n);
  for (std::uint32_t e = 0; e < n; ++e) {
    if (m_stop[e] == e) continue;
    m_next[e] = m_follower[m_stop[e]];
    m_follower[m_stop[e]] = e;
  }
  std::size_t out = first;
  for (std::uint32_t e = 0; e < n; ++e) {
    if (m_stop[e] != e) continue;
    m_order[out++] = at(e).item;
    for (std::uint32_t f = m_follower[e]; f != kNone; f = m_next[f]) m_order[out++] = at(f).item;
  }
}
