/*
 * Wraps the run-time library's aligned heap with 16-byte blocks, adds a zero-filling variant and
 * null-tolerant freeing, and holds the static up axis.
 */
#include "core/AlignedAlloc.h"

#include <cstring>

#include "platform/win32/Kernel.h"

void* AlignedAlloc(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  return _aligned_malloc(bytes, 16);
}

void* AlignedAllocZero(std::size_t bytes) {
  void* block = AlignedAlloc(bytes);
  if (block) std::memset(block, 0, bytes);
  return block;
}

void AlignedFree(void* block) {
  if (block) _aligned_free(block);
}

const D3DXVECTOR4& GetUpAxis() {
  static const D3DXVECTOR4 up(0.0f, 1.0f, 0.0f, 0.0f);
  return up;
}
