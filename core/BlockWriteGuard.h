// A watch over a loaded data block that the program rewrites in place.
//
// Effect and cloth blocks are copies of file images: their load checks walk
// every record once, and the run-time code then writes its state into some
// of those records (prepared words, counters, matrices) while trusting what
// the checks saw in the rest. The checks note the byte ranges the program
// may write; the guard keeps a copy of the block as armed and, when
// verified, looks for any byte outside those ranges that has changed. Such a
// write is one the check did not foresee: it could change a kind, a count or
// an offset after it was checked, so the guard stops the program at once,
// naming the block and the byte.
//
// The guard works in every build; the readers arm it only where
// kBlockWriteGuardOn is set (the dev and fuzz builds), so a release run pays
// nothing for it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/Win32Types.h"

#if defined(QSB_BLOCK_GUARD) && QSB_BLOCK_GUARD
inline constexpr bool kBlockWriteGuardOn = true;
#else
inline constexpr bool kBlockWriteGuardOn = false;
#endif

// Bytes [at, at + bytes) of a block.
struct SBlockRange {
  DWORD at = 0;
  std::uint64_t bytes = 0;
};

class CBlockWriteGuard {
 public:
  // Watches `size` bytes at `block` from now on; `writable` are the ranges
  // the program may change (they may overlap and reach past the block; what
  // lies outside the block is ignored). Arming again replaces the watch.
  void Arm(const BYTE* block, DWORD size, const std::vector<SBlockRange>& writable);
  void Disarm();
  bool Armed() const { return m_block != nullptr; }

  // The offset of the first byte outside the writable ranges that differs
  // from the block as armed, if any.
  std::optional<DWORD> FirstStrayWrite() const;

  // Stops the program (a message on standard error naming `what` and the
  // byte, then abort) when a byte outside the writable ranges has changed.
  // Does nothing when not armed.
  void Verify(const char* what) const;

 private:
  const BYTE* m_block = nullptr;
  std::vector<BYTE> m_copy;
  // Sorted, merged [begin, end) pairs of the bytes that must not change.
  std::vector<std::pair<DWORD, DWORD>> m_fixed;
};
