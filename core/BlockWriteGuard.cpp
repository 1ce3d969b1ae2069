/*
 * Arm turns the writable ranges into their complement, the fixed ranges, and snapshots the block.
 * FirstStrayWrite compares only those fixed ranges against the snapshot, and Verify reports the
 * first difference and aborts. Arm must come before any check; Disarm drops the snapshot, so later
 * checks do nothing.
 */
#include "core/BlockWriteGuard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void CBlockWriteGuard::Arm(const BYTE* block, DWORD size, const std::vector<SBlockRange>& writable) {
  // Any earlier watch is cleared first, so a null block leaves the guard disarmed.
  Disarm();
  if (!block) return;
  // The writable ranges clipped to the block, sorted and merged; the fixed
  // ranges are the gaps between them.
  std::vector<std::pair<DWORD, DWORD>> open;
  for (const SBlockRange& r : writable) {
    if (r.at >= size || r.bytes == 0) continue;
    // The end is computed in 64 bits and clipped to the size, so at 10 with 2^40 bytes on a
    // 100-byte block becomes [10, 100).
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{r.at} + r.bytes, size);
    open.emplace_back(r.at, static_cast<DWORD>(end));
  }
  std::sort(open.begin(), open.end());
  DWORD from = 0;
  for (const auto& [begin, end] : open) {
    if (begin > from) m_fixed.emplace_back(from, begin);
    // Taking the max merges overlaps: writable [4,10) and [6,8) on 16 bytes leave the fixed ranges
    // [0,4) and [10,16).
    from = std::max(from, end);
  }
  if (from < size) m_fixed.emplace_back(from, size);
  m_copy.assign(block, block + size);
  m_block = block;
}

void CBlockWriteGuard::Disarm() {
  m_block = nullptr;
  m_copy.clear();
  m_fixed.clear();
}

std::optional<DWORD> CBlockWriteGuard::FirstStrayWrite() const {
  if (!m_block) return std::nullopt;
  for (const auto& [begin, end] : m_fixed) {
    // One memcmp per range skips unchanged ranges; the byte loop runs only to find the exact
    // offset.
    if (std::memcmp(m_block + begin, m_copy.data() + begin, end - begin) == 0) continue;
    for (DWORD i = begin; i < end; ++i)
      if (m_block[i] != m_copy[i]) return i;
  }
  return std::nullopt;
}

void CBlockWriteGuard::Verify(const char* what) const {
  const std::optional<DWORD> stray = FirstStrayWrite();
  if (!stray) return;
  std::fprintf(stderr,
               "%s: byte %u of a %zu-byte block changed from 0x%02X to 0x%02X outside every record its load check "
               "allows to be written\n",
               what ? what : "block", static_cast<unsigned>(*stray), m_copy.size(), m_copy[*stray], m_block[*stray]);
  std::fflush(stderr);
  std::abort();
}
