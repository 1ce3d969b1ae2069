// The process heap and the run-time library's aligned blocks.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/win32/Kernel.h"

namespace {

// Every block HeapAlloc and HeapReAlloc hand out comes from posix_memalign with this alignment,
// which is why HeapFree and HeapReAlloc can release any recorded block with std::free.
constexpr size_t kHeapAlignment = 16;

// The live blocks of the process heap and their sizes: a free or resize of
// anything else is refused instead of corrupting memory.
struct ProcessHeap {
  std::mutex mutex;
  std::unordered_map<void*, SIZE_T> blocks;
};

ProcessHeap& Heap() {
  // Allocated once and never destroyed, so heap calls made during static destruction still find
  // the table; its address also serves as the heap handle.
  static ProcessHeap* heap = new ProcessHeap;
  return *heap;
}

HANDLE HeapHandle() {
  // The handle is the address of the single ProcessHeap, so only the value GetProcessHeap returns
  // passes CheckHeap.
  return reinterpret_cast<HANDLE>(&Heap());
}

bool CheckHeap(HANDLE heap) {
  if (heap == HeapHandle()) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

void* AllocateAligned(SIZE_T bytes) {
  void* memory = nullptr;
  // A block of 0 bytes is still a distinct block, as on Windows.
  if (posix_memalign(&memory, kHeapAlignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
  return memory;
}

}  // namespace

HANDLE WINAPI GetProcessHeap() {
  return HeapHandle();
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (!CheckHeap(heap)) return nullptr;
  void* memory = AllocateAligned(bytes);
  if (memory == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Zeroes only the requested bytes; for a 0-byte request the one padding byte is left as
  // allocated.
  if (flags & HEAP_ZERO_MEMORY) std::memset(memory, 0, bytes);
  ProcessHeap& state = Heap();
  std::lock_guard lock(state.mutex);
  // The recorded size is the requested one, not the padded one, so a 0-byte block reports 0 from
  // HeapSize.
  state.blocks.emplace(memory, bytes);
  return memory;
}

LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes) {
  if (!CheckHeap(heap)) return nullptr;
  ProcessHeap& state = Heap();
  std::lock_guard lock(state.mutex);
  auto it = state.blocks.find(memory);
  if (it == state.blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const SIZE_T old = it->second;
  // A shrink only lowers the recorded size; a later grow then copies just that many bytes.
  // Example: 100 shrunk to 40, then grown to 80, copies 40 bytes, and bytes 40 to 79 are zeroed
  // only with HEAP_ZERO_MEMORY.
  if (bytes <= old) {
    it->second = bytes;  // shrinks in place
    return memory;
  }
  if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* grown = AllocateAligned(bytes);
  if (grown == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;  // the old block stays valid
  }
  // Lookup, copy, free and the swap of table entries all happen under the lock, so no other thread
  // can free the old block in between.
  std::memcpy(grown, memory, old);
  if (flags & HEAP_ZERO_MEMORY) std::memset(static_cast<char*>(grown) + old, 0, bytes - old);
  std::free(memory);
  state.blocks.erase(it);
  state.blocks.emplace(grown, bytes);
  return grown;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID memory) {
  if (!CheckHeap(heap)) return FALSE;
  if (memory == nullptr) return TRUE;
  ProcessHeap& state = Heap();
  {
    std::lock_guard lock(state.mutex);
    // The entry is removed under the lock but the memory is freed after it; a second free of the
    // same pointer finds no entry and fails.
    if (state.blocks.erase(memory) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  std::free(memory);
  return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE heap, DWORD, LPCVOID memory) {
  // Failure returns the all-ones value, which cannot be a recorded size because posix_memalign
  // cannot supply that much.
  if (!CheckHeap(heap)) return static_cast<SIZE_T>(-1);
  ProcessHeap& state = Heap();
  std::lock_guard lock(state.mutex);
  auto it = state.blocks.find(const_cast<void*>(memory));
  if (it == state.blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return it->second;
}

void* _aligned_malloc(size_t size, size_t alignment) {
  // The alignment must be a nonzero power of two: 24 gives 24 & 23 = 16, so it is refused with
  // EINVAL.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  // posix_memalign needs a multiple of sizeof(void*), so on a 64-bit build 1, 2 or 4 are raised to
  // 8.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* memory = nullptr;
  if (posix_memalign(&memory, alignment, size == 0 ? 1 : size) != 0) {
    errno = ENOMEM;
    return nullptr;
  }
  return memory;
}

// Blocks from _aligned_malloc are not in the heap table, so HeapFree would refuse them; they must
// be released here.
void _aligned_free(void* memory) {
  std::free(memory);
}
