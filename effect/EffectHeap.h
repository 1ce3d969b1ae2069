// The effect heap: particle pages carved from one power-of-two region by a
// buddy allocator. Pages are powers of two of at least 1024 bytes; a larger
// free block is halved until a block of the asked size remains, and freed
// blocks merge with their free buddies again.
//
// Blocks are named by 32-bit heap references (the top bit set, the low bits
// the block's byte offset from the start of the region), so records can keep
// them in 4-byte fields; 0 is no block. The first 8 bytes of every block are
// its block header and belong to the heap; the owner uses the rest.
//
// One heap exists per process (made by the first effect system, freed by the
// last one); the class can also be used on its own. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CEffectHeap {
 public:
  static constexpr unsigned kMinOrder = 10;  // 1024-byte pages at least
  static constexpr unsigned kMaxOrder = 30;  // regions above 2^30 are refused
  static constexpr std::uint32_t kRefBit = 0x80000000u;
  static constexpr std::size_t kBlockHeaderSize = 8;
  static constexpr std::size_t kHeapHeaderSize = 16;

  CEffectHeap() = default;
  ~CEffectHeap() { Destroy(); }
  CEffectHeap(const CEffectHeap&) = delete;
  CEffectHeap& operator=(const CEffectHeap&) = delete;

  // Makes the region: the smallest power of two of at least `size` bytes and
  // at least 1024. Sizes above 2^30 and a failed allocation give false.
  // The owner words are context tags kept in the heap header.
  bool Create(std::uint32_t owner, std::uint32_t owner2, std::uint64_t size);
  void Destroy();
  bool IsCreated() const { return m_region != nullptr; }

  // The root block's reference (0 without a region) and its order.
  std::uint32_t Root() const;
  unsigned RootOrder() const { return m_rootOrder; }

  // A block of 2^order bytes searched for from `block` downwards (normally
  // the root), marked in use; 0 when none is free, for an order below 1024
  // bytes, or for a bad reference.
  std::uint32_t Alloc(std::uint32_t block, unsigned order);
  std::uint32_t Alloc(unsigned order) { return Alloc(Root(), order); }
  // Returns a block and merges it with its free buddies. A reference that is
  // not a block in use is ignored.
  void Free(std::uint32_t block);

  // The bytes of a block in use, checked: null unless `ref` is a block in
  // use of this heap whose size holds `bytes` bytes from its start.
  std::uint8_t* Resolve(std::uint32_t ref, std::size_t bytes) const;

  // The reference of the block byte at `bytes` (a block's start or any
  // byte inside the region), 0 outside the region.
  std::uint32_t ReferenceOf(const std::uint8_t* bytes) const;

  // Header steps taken by the searches from the root (resolving, allocating,
  // freeing): the heap's share of the work that callers cause, for the tests.
  std::uint64_t HeaderSteps() const { return m_steps; }

  // With the address sanitizer (QSB_ASAN: the dev and fuzz builds) the bytes that
  // belong to no one are marked unreadable: the bodies of free blocks, and
  // whatever the owner of a block in use marks unused in it (the pools'
  // free records and page slack). Block headers stay readable. Without the
  // sanitizer these do nothing.
  static void MarkUnused(const void* bytes, std::size_t n);
  static void MarkUsed(const void* bytes, std::size_t n);
  // Whether a byte is marked unused (always false without the sanitizer).
  static bool IsMarkedUnused(const void* byte);
#ifdef QSB_ASAN
  static constexpr bool kMarks = true;
#else
  static constexpr bool kMarks = false;
#endif

  // Block header of a block, for the tests: order, split count, flags.
  struct SBlockInfo {
    unsigned order = 0;
    unsigned splitCount = 0;
    bool root = false;
    bool inUse = false;
  };
  bool GetBlockInfo(std::uint32_t ref, SBlockInfo* out) const;

 private:
  struct SBlock;
  SBlock* BlockAt(std::uint32_t ref) const;
  std::uint32_t RefOf(const SBlock* block) const;
  SBlock* AllocFrom(SBlock* block, unsigned order);
  SBlock* Buddy(SBlock* block, unsigned j) const;

  std::uint8_t* m_region = nullptr;
  std::uint64_t m_regionSize = 0;
  unsigned m_rootOrder = 0;
  mutable std::uint64_t m_steps = 0;
};

// The process-wide heap of the effect systems.
bool CreateEffectHeap(std::uint32_t owner, std::uint32_t owner2, std::uint64_t size);
void DestroyEffectHeap();
// Null when no heap exists.
CEffectHeap* GetEffectHeap();
