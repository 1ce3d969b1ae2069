// The effect heap's buddy allocator: the documented split and merge cases,
// the size limits, checked references, and random alloc/free scripts against
// a model of the blocks in use.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "effect/EffectHeap.h"

namespace {

constexpr std::uint64_t k4MiB = 0x400000;

CEffectHeap::SBlockInfo Info(const CEffectHeap& heap, std::uint32_t ref) {
  CEffectHeap::SBlockInfo info;
  EXPECT_TRUE(heap.GetBlockInfo(ref, &info));
  return info;
}

TEST(EffectHeap, CreationSizes) {
  struct {
    std::uint64_t size;
    bool ok;
    unsigned order;
  } const cases[] = {
      {0, true, 10},          {1, true, 10},     {1024, true, 10},
      {1025, true, 11},       {65537, true, 17}, {(1u << 30) + 1, false, 0},
      {1ull << 40, false, 0}, {~0ull, false, 0},
  };
  for (const auto& c : cases) {
    CEffectHeap heap;
    SCOPED_TRACE(c.size);
    ASSERT_EQ(heap.Create(1, 2, c.size), c.ok);
    EXPECT_EQ(heap.RootOrder(), c.order);
    EXPECT_EQ(heap.Root() != 0, c.ok);
  }
}

TEST(EffectHeap, DocumentedCases) {
  CEffectHeap heap;
  ASSERT_TRUE(heap.Create(0, 0, k4MiB));
  const std::uint32_t root = heap.Root();
  // The whole region on a fresh heap is the root itself.
  EXPECT_EQ(heap.Alloc(22), root);
  EXPECT_EQ(heap.Alloc(10), 0u);  // nothing left
  heap.Free(root);
  EXPECT_FALSE(Info(heap, root).inUse);

  // Two pages: twelve splits of the root, then its first 1024-byte buddy.
  const std::uint32_t a = heap.Alloc(10);
  EXPECT_EQ(a, root);
  EXPECT_EQ(Info(heap, root).splitCount, 12u);
  const std::uint32_t b = heap.Alloc(10);
  EXPECT_EQ(b, root + 1024);
  EXPECT_EQ(Info(heap, b).order, 10u);
  EXPECT_TRUE(Info(heap, b).inUse);

  // Freeing the lower page while its buddy is in use keeps the split count.
  heap.Free(a);
  EXPECT_EQ(Info(heap, root).splitCount, 12u);
  // Freeing every page restores the root.
  heap.Free(b);
  EXPECT_EQ(Info(heap, root).splitCount, 0u);
  EXPECT_EQ(heap.Alloc(22), root);
}

TEST(EffectHeap, RefusedRequestsAndReferences) {
  CEffectHeap heap;
  EXPECT_EQ(heap.Alloc(10), 0u);  // no region
  ASSERT_TRUE(heap.Create(0, 0, 1 << 14));
  EXPECT_EQ(heap.Alloc(9), 0u);   // below a page
  EXPECT_EQ(heap.Alloc(15), 0u);  // above the region
  EXPECT_EQ(heap.Alloc(99), 0u);
  const std::uint32_t page = heap.Alloc(12);
  ASSERT_NE(page, 0u);
  EXPECT_NE(heap.Resolve(page, 4096), nullptr);
  EXPECT_EQ(heap.Resolve(page, 4097), nullptr);
  const std::uint32_t bad[] = {0, page & ~CEffectHeap::kRefBit, page + 1, page + 1024, page + 8192, 0xFFFFFFFFu};
  for (std::uint32_t ref : bad) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(heap.Resolve(ref, 1), nullptr);
    heap.Free(ref);  // ignored
  }
  EXPECT_NE(heap.Resolve(page, 16), nullptr);  // still in use
  heap.Free(page);
  EXPECT_EQ(heap.Resolve(page, 1), nullptr);  // freed
  heap.Free(page);                            // twice: ignored
  EXPECT_EQ(heap.Alloc(14), heap.Root());
}

// Random scripts: blocks never overlap, their bytes stay the owner's, and
// freeing all of them leaves one free root again.
TEST(EffectHeap, RandomScriptsAgainstAModel) {
  std::mt19937 random(1234);
  for (int script = 0; script < 8; ++script) {
    CEffectHeap heap;
    ASSERT_TRUE(heap.Create(0, 0, 1 << 16));
    std::map<std::uint32_t, std::pair<unsigned, std::uint8_t>> live;  // ref -> order, fill byte
    for (int step = 0; step < 300; ++step) {
      if (live.empty() || random() % 3 != 0) {
        const unsigned order = 10 + random() % 5;
        const std::uint32_t ref = heap.Alloc(order);
        if (!ref) {
          // Refused only when every aligned range of that size holds a block
          // in use: free buddies always merge back.
          const std::uint64_t size = std::uint64_t{1} << order;
          for (std::uint64_t at = 0; at < (std::uint64_t{1} << 16); at += size) {
            bool busy = false;
            for (const auto& [other, entry] : live) {
              const std::uint64_t o = (other & ~CEffectHeap::kRefBit) - CEffectHeap::kHeapHeaderSize;
              busy = busy || (o < at + size && at < o + (std::uint64_t{1} << entry.first));
            }
            EXPECT_TRUE(busy) << "order " << order << " refused though " << at << " is free";
          }
          continue;
        }
        std::uint8_t* bytes = heap.Resolve(ref, std::size_t{1} << order);
        ASSERT_NE(bytes, nullptr);
        const std::uint64_t at = ref & ~CEffectHeap::kRefBit;
        for (const auto& [other, entry] : live) {
          const std::uint64_t o = other & ~CEffectHeap::kRefBit;
          EXPECT_TRUE(at + (1u << order) <= o || o + (1u << entry.first) <= at) << "overlap";
        }
        const auto fill = static_cast<std::uint8_t>(random());
        std::memset(bytes + CEffectHeap::kBlockHeaderSize, fill, (std::size_t{1} << order) - 8);
        live[ref] = {order, fill};
      } else {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        const std::uint8_t* bytes = heap.Resolve(it->first, 1);
        ASSERT_NE(bytes, nullptr);
        const std::size_t size = std::size_t{1} << it->second.first;
        for (std::size_t i = CEffectHeap::kBlockHeaderSize; i < size; ++i)
          ASSERT_EQ(bytes[i], it->second.second) << "page contents overwritten";
        heap.Free(it->first);
        live.erase(it);
      }
    }
    for (const auto& entry : live) heap.Free(entry.first);
    EXPECT_EQ(Info(heap, heap.Root()).splitCount, 0u) << "script " << script;
    EXPECT_EQ(heap.Alloc(16), heap.Root());
  }
}

TEST(EffectHeap, ProcessWideHeap) {
  EXPECT_EQ(GetEffectHeap(), nullptr);
  ASSERT_TRUE(CreateEffectHeap(7, 8, k4MiB));
  ASSERT_NE(GetEffectHeap(), nullptr);
  EXPECT_EQ(GetEffectHeap()->RootOrder(), 22u);
  DestroyEffectHeap();
  EXPECT_EQ(GetEffectHeap(), nullptr);
  EXPECT_FALSE(CreateEffectHeap(0, 0, (1ull << 30) + 1));
  EXPECT_EQ(GetEffectHeap(), nullptr);
}

}  // namespace
