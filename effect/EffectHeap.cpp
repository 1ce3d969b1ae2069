/*
 * Runs the buddy heap over one aligned region: a 16-byte heap header, then the root block. Each
 * block header keeps its order and how often it has been halved. The halves split off trail the
 * block at falling offsets, so BlockAt reaches any block by walking down from the root, and no
 * separate free list is kept. Alloc takes or halves the first fitting block of a depth-first
 * search, and Free takes back free trailing halves and climbs to parents. Sanitizer marks follow
 * each change of ownership, and one global instance is reached through the free functions at the
 * end.
 */
#include "effect/EffectHeap.h"

#include <cstring>

#include "core/AlignedAlloc.h"

#ifdef QSB_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr std::uint32_t kHeapMagic = 0x46554245u;  // "EBUF"
constexpr std::uint16_t kFlagRoot = 1;
constexpr std::uint16_t kFlagInUse = 2;

}  // namespace

// The 8-byte header at the start of every block. The block spans
// 2^(order - splitCount) bytes; its split-off buddies lie at
// block + 2^(order - j), j = 1 .. splitCount, each of order (order - j).
struct CEffectHeap::SBlock {
  std::uint8_t order;
  std::uint8_t splitCount;
  std::uint16_t flags;
  std::uint32_t size;
};
static_assert(sizeof(CEffectHeap::SBlockInfo) > 0);

bool CEffectHeap::Create(std::uint32_t owner, std::uint32_t owner2, std::uint64_t size) {
  Destroy();
  // Example: a size of 3000 gives k = 12 (4096 bytes), a size of 0 or 1024 stays at k = 10, and
  // any size above 2^30 fails on the way up.
  unsigned k = kMinOrder;
  while ((std::uint64_t{1} << k) < size) {
    if (++k > kMaxOrder) return false;
  }
  // The 16 header bytes are added on top, so the root block itself is exactly 2^k bytes.
  const std::uint64_t total = (std::uint64_t{1} << k) + kHeapHeaderSize;
  auto* region = static_cast<std::uint8_t*>(AlignedAlloc(static_cast<std::size_t>(total)));
  if (!region) return false;
  // The header is zeroed first because the three words fill only 12 of its 16 bytes.
  std::memset(region, 0, kHeapHeaderSize);
  const std::uint32_t header[3] = {kHeapMagic, owner, owner2};
  std::memcpy(region, header, sizeof(header));
  m_region = region;
  m_regionSize = total;
  m_rootOrder = k;
  SBlock* root = BlockAt(Root());
  *root = SBlock{static_cast<std::uint8_t>(k), 0, kFlagRoot, static_cast<std::uint32_t>(std::uint64_t{1} << k)};
  // Only the root's body is marked unused; its 8-byte header stays readable.
  MarkUnused(reinterpret_cast<std::uint8_t*>(root) + kBlockHeaderSize, (std::size_t{1} << k) - kBlockHeaderSize);
  return true;
}

void CEffectHeap::Destroy() {
  // The whole region is marked used again before it is freed, so no marks outlive it.
  if (m_region) MarkUsed(m_region, static_cast<std::size_t>(m_regionSize));
  AlignedFree(m_region);
  m_region = nullptr;
  m_regionSize = 0;
  m_rootOrder = 0;
}

std::uint32_t CEffectHeap::Root() const {
  return m_region ? kRefBit | kHeapHeaderSize : 0;
}

CEffectHeap::SBlock* CEffectHeap::BlockAt(std::uint32_t ref) const {
  if (!m_region || !(ref & kRefBit)) return nullptr;
  const std::uint64_t target = ref & ~kRefBit;
  // The offset must leave room for a full block header inside the region.
  if (target < kHeapHeaderSize || target + kBlockHeaderSize > m_regionSize) return nullptr;
  // Walk down from the root to the block starting at the offset, so that a
  // stale or made-up reference never reads page contents as a block header.
  std::uint64_t at = kHeapHeaderSize;
  for (;;) {
    ++m_steps;
    auto* b = reinterpret_cast<SBlock*>(m_region + at);
    if (at == target) return b;
    const std::uint64_t rel = target - at;
    if (rel < (std::uint64_t{1} << (b->order - b->splitCount))) return nullptr;  // inside the block's own piece
    unsigned j = 1;
    while (j <= b->splitCount && rel < (std::uint64_t{1} << (b->order - j))) ++j;
    // Reached when rel lies past the block's whole span.
    if (j > b->splitCount) return nullptr;
    at += std::uint64_t{1} << (b->order - j);
  }
}

std::uint32_t CEffectHeap::RefOf(const SBlock* block) const {
  return kRefBit | static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(block) - m_region);
}

CEffectHeap::SBlock* CEffectHeap::Buddy(SBlock* block, unsigned j) const {
  return reinterpret_cast<SBlock*>(reinterpret_cast<std::uint8_t*>(block) + (std::size_t{1} << (block->order - j)));
}

std::uint32_t CEffectHeap::Alloc(std::uint32_t ref, unsigned order) {
  // Orders below 10 are refused, so every block has room for its header.
  if (order < kMinOrder) return 0;
  SBlock* block = BlockAt(ref);
  if (!block) return 0;
  SBlock* found = AllocFrom(block, order);
  return found ? RefOf(found) : 0;
}

CEffectHeap::SBlock* CEffectHeap::AllocFrom(SBlock* b, unsigned n) {
  ++m_steps;
  if (b->order < n) return nullptr;
  // d is the number of halvings between the block's full size and the request.
  const unsigned d = b->order - n;
  const bool inUse = (b->flags & kFlagInUse) != 0;
  // Exact fit: the block's own piece, after its splits, is already 2^n bytes and free.
  if (b->splitCount == d && !inUse) {
    b->flags |= kFlagInUse;
    MarkUsed(b, std::size_t{1} << n);
    return b;
  }
  unsigned limit = d;
  // limit is the deepest buddy still of order n or more: d, or the split count when fewer halves
  // exist.
  if (inUse && b->splitCount < d) limit = b->splitCount;
  if (limit > b->splitCount) {
    // Free and too large: halve until the block's own piece is 2^n bytes.
    while (b->splitCount < d) {
      // Example: a free root of order 12 asked for order 10 gets buddies of order 11 at +2048 and
      // order 10 at +1024, and keeps its first 1024 bytes.
      ++b->splitCount;
      const unsigned o = b->order - b->splitCount;
      SBlock* buddy = Buddy(b, b->splitCount);
      // The new buddy's header lies in a body marked unused, so it is unmarked before being
      // written.
      MarkUsed(buddy, kBlockHeaderSize);
      *buddy = SBlock{static_cast<std::uint8_t>(o), 0, 0, std::uint32_t{1} << o};
    }
    b->flags |= kFlagInUse;
    MarkUsed(b, std::size_t{1} << n);
    return b;
  }
  // From the smallest buddy that can fit up to the largest.
  for (unsigned j = limit; j >= 1; --j) {
    if (SBlock* found = AllocFrom(Buddy(b, j), n)) return found;
  }
  return nullptr;
}

void CEffectHeap::Free(std::uint32_t ref) {
  SBlock* b = BlockAt(ref);
  // Bad references and blocks not in use, including a second free, are ignored.
  if (!b || !(b->flags & kFlagInUse)) return;
  b->flags &= ~kFlagInUse;
  // A buddy can be taken back only when it is free and has nothing split off itself.
  auto freeLeaf = [](const SBlock* x) { return x->splitCount == 0 && !(x->flags & kFlagInUse); };
  while (b->splitCount > 0 && freeLeaf(Buddy(b, b->splitCount))) --b->splitCount;
  // Merge upwards: a block with nothing split off goes back to the block it
  // was split from, when it is that block's most recent buddy.
  while (b->splitCount == 0 && !(b->flags & kFlagRoot)) {
    ++m_steps;
    const std::uint64_t offset = ref & ~kRefBit;
    const std::uint64_t step = std::uint64_t{1} << b->order;
    // A parent would start step bytes earlier, and no parent fits before the root.
    if (offset < kHeapHeaderSize + step) break;
    auto* p = reinterpret_cast<SBlock*>(reinterpret_cast<std::uint8_t*>(b) - step);
    // p is b's parent only when b is its most recent split (the orders and split count agree) and
    // p's own piece is free; otherwise merging stops.
    if (p->order != b->order + p->splitCount || (p->flags & kFlagInUse)) break;
    do {
      // Takes back b, then any further free leaves now trailing p.
      --p->splitCount;
    } while (p->splitCount > 0 && freeLeaf(Buddy(p, p->splitCount)));
    b = p;
    ref = RefOf(p);
  }
  // The free block's body, with the headers of the buddies it took back, is
  // no one's.
  MarkUnused(reinterpret_cast<std::uint8_t*>(b) + kBlockHeaderSize,
             (std::size_t{1} << (b->order - b->splitCount)) - kBlockHeaderSize);
}

std::uint32_t CEffectHeap::ReferenceOf(const std::uint8_t* bytes) const {
  // Any byte past the heap header gives a reference, not only a block start; BlockAt rejects the
  // ones that are not blocks.
  if (!m_region || bytes < m_region + kHeapHeaderSize || bytes >= m_region + m_regionSize) return 0;
  return kRefBit | static_cast<std::uint32_t>(bytes - m_region);
}

void CEffectHeap::MarkUnused(const void* bytes, std::size_t n) {
#ifdef QSB_ASAN
  if (bytes && n) ASAN_POISON_MEMORY_REGION(bytes, n);
#else
  (void)bytes, (void)n;
#endif
}

void CEffectHeap::MarkUsed(const void* bytes, std::size_t n) {
#ifdef QSB_ASAN
  if (bytes && n) ASAN_UNPOISON_MEMORY_REGION(bytes, n);
#else
  (void)bytes, (void)n;
#endif
}

bool CEffectHeap::IsMarkedUnused(const void* byte) {
#ifdef QSB_ASAN
  return __asan_address_is_poisoned(byte) != 0;
#else
  (void)byte;
  return false;
#endif
}

std::uint8_t* CEffectHeap::Resolve(std::uint32_t ref, std::size_t bytes) const {
  SBlock* b = BlockAt(ref);
  if (!b || !(b->flags & kFlagInUse)) return nullptr;
  // span is the block's own piece after its splits, header included, because the pointer returned
  // is the block start.
  const std::uint64_t span = std::uint64_t{1} << (b->order - b->splitCount);
  // So bytes counts from the header: an unsplit block of order 10 resolves for up to 1024 bytes.
  if (bytes > span) return nullptr;
  return reinterpret_cast<std::uint8_t*>(b);
}

bool CEffectHeap::GetBlockInfo(std::uint32_t ref, SBlockInfo* out) const {
  const SBlock* b = BlockAt(ref);
  if (!b || !out) return false;
  *out = SBlockInfo{b->order, b->splitCount, (b->flags & kFlagRoot) != 0, (b->flags & kFlagInUse) != 0};
  return true;
}

namespace {
CEffectHeap g_effectHeap;
}

// Create destroys any earlier region first, so a second call replaces the heap.
bool CreateEffectHeap(std::uint32_t owner, std::uint32_t owner2, std::uint64_t size) {
  return g_effectHeap.Create(owner, owner2, size);
}

void DestroyEffectHeap() {
  g_effectHeap.Destroy();
}

CEffectHeap* GetEffectHeap() {
  return g_effectHeap.IsCreated() ? &g_effectHeap : nullptr;
}
