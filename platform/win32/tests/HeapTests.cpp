#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/win32/Win32.h"

namespace {

TEST(Heap, AllocZeroResizeAndFree) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
  EXPECT_EQ(HeapSize(heap, 0, block), 100u);
  std::memset(block, 0xAB, 100);
  block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 300));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[99], 0xAB);
  EXPECT_EQ(block[100], 0);
  EXPECT_EQ(block[299], 0);
  EXPECT_EQ(HeapSize(heap, 0, block), 300u);
  EXPECT_TRUE(HeapFree(heap, 0, block));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
}

TEST(Heap, FreeingWhatTheHeapDidNotHandOutIsReported) {
  HANDLE heap = GetProcessHeap();
  void* block = HeapAlloc(heap, 0, 8);
  ASSERT_TRUE(HeapFree(heap, 0, block));
  EXPECT_FALSE(HeapFree(heap, 0, block));  // twice
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  int onStack = 0;
  EXPECT_FALSE(HeapFree(heap, 0, &onStack));
  EXPECT_EQ(HeapReAlloc(heap, 0, &onStack, 16), nullptr);
  void* other = HeapAlloc(heap, 0, 8);
  EXPECT_FALSE(HeapFree(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x1234)), 0, other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(HeapFree(heap, 0, other));
}

TEST(Heap, AlignedBlocks) {
  for (size_t alignment : {1u, 8u, 16u, 64u, 4096u}) {
    void* block = _aligned_malloc(40, alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
    _aligned_free(block);
  }
  EXPECT_EQ(_aligned_malloc(16, 24), nullptr);  // not a power of two
}

}  // namespace
