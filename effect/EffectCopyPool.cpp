/*
 * Packs copy matrices into one fixed byte block. Matrices grow upward from offset 0 to m_low; each
 * list reserves 16 bytes counted down from the top, while the list records themselves live in
 * m_lists. The bytes in between are handed out as per-frame scratch. Lists are looked up by owner
 * with a linear search, and removing a list slides the later matrices down so the space stays
 * contiguous.
 */
#include "effect/EffectCopyPool.h"

#include <cstring>
#include <new>

bool CEffectCopyPool::Create(std::size_t bytes) {
  // The old pool is freed first, so a failed or zero-byte Create leaves no pool and no lists.
  Free();
  if (bytes == 0) return true;
  if (bytes > (std::size_t{1} << 30)) return false;
  m_pool.reset(new (std::nothrow) std::uint8_t[bytes]);
  if (!m_pool) return false;
  m_bytes = bytes;
  return true;
}

void CEffectCopyPool::Free() {
  m_pool.reset();
  m_bytes = 0;
  Reset();
}

void CEffectCopyPool::Reset() {
  m_low = 0;
  m_lists.clear();
}

std::size_t CEffectCopyPool::GetFreeBytes() const {
  // For example, a 4096-byte pool with two 10-matrix lists has m_low 1280 and high 4064, leaving
  // 2784 bytes free.
  const std::size_t high = m_bytes - kListHeaderSize * m_lists.size();
  return high > m_low ? high - m_low : 0;
}

const CEffectCopyPool::SList* CEffectCopyPool::Find(const CEffectContainer* owner) const {
  for (const SList& list : m_lists)
    if (list.owner == owner) return &list;
  return nullptr;
}

bool CEffectCopyPool::AllocList(CEffectContainer* owner, unsigned capacity, float radius) {
  if (!m_pool || !owner || Find(owner)) return false;
  // The 64-bit product cannot overflow for any capacity, and need includes the new list's own
  // header.
  const std::uint64_t need = std::uint64_t{capacity} * kMatrixSize + kListHeaderSize;
  // The matrices and the header must leave room below the headers.
  if (need >= GetFreeBytes()) return false;
  // The pool is capped at 1 GiB, so matrix offsets fit in 32 bits.
  m_lists.push_back({owner, radius, capacity, 0, static_cast<std::uint32_t>(m_low)});
  m_low += static_cast<std::size_t>(capacity) * kMatrixSize;
  return true;
}

int CEffectCopyPool::AddCopy(const CEffectContainer* owner, const D3DXMATRIX& matrix) {
  // Find returns a const entry. It is cast back because the entry belongs to this object's own
  // m_lists.
  auto* list = const_cast<SList*>(Find(owner));
  if (!list || list->count >= list->capacity) return -1;
  std::memcpy(m_pool.get() + list->matrixOffset + list->count * kMatrixSize, &matrix, kMatrixSize);
  // Returns the index the copy was stored at, then counts it.
  return static_cast<int>(list->count++);
}

void CEffectCopyPool::ClearCopies(const CEffectContainer* owner) {
  // Only the count is reset; the capacity and the reserved matrix space remain.
  if (auto* list = const_cast<SList*>(Find(owner))) list->count = 0;
}

int CEffectCopyPool::GetCopyCount(const CEffectContainer* owner) const {
  const SList* list = Find(owner);
  return list ? static_cast<int>(list->count) : -1;
}

const D3DXMATRIX* CEffectCopyPool::GetCopy(const CEffectContainer* owner, unsigned index) const {
  const SList* list = Find(owner);
  if (!list || index >= list->count) return nullptr;
  return reinterpret_cast<const D3DXMATRIX*>(m_pool.get() + list->matrixOffset + index * kMatrixSize);
}

void CEffectCopyPool::UnregisterLists(const CEffectContainer* owner) {
  // After an erase, i is not advanced because the next list has moved into slot i.
  for (std::size_t i = 0; i < m_lists.size();) {
    if (m_lists[i].owner != owner) {
      ++i;
      continue;
    }
    const std::size_t removed = std::size_t{m_lists[i].capacity} * kMatrixSize;
    const std::size_t from = m_lists[i].matrixOffset + removed;
    // The ranges may overlap, hence memmove. With list A (capacity 2, offset 0), list B (capacity
    // 3, offset 128) and m_low 320, removing A moves B's 192 bytes to 0 and sets m_low to 192;
    // offsets handed out for later lists shift by the same amount.
    std::memmove(m_pool.get() + m_lists[i].matrixOffset, m_pool.get() + from, m_low - from);
    m_low -= removed;
    for (std::size_t j = i + 1; j < m_lists.size(); ++j) m_lists[j].matrixOffset -= static_cast<std::uint32_t>(removed);
    m_lists.erase(m_lists.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool CEffectCopyPool::GetList(std::size_t index, CEffectContainer** owner, float* radius, unsigned* count) const {
  if (index >= m_lists.size()) return false;
  if (owner) *owner = m_lists[index].owner;
  if (radius) *radius = m_lists[index].radius;
  if (count) *count = m_lists[index].count;
  return true;
}

const D3DXMATRIX* CEffectCopyPool::GetListCopy(std::size_t index, unsigned copy, std::uint32_t* offset) const {
  if (index >= m_lists.size() || copy >= m_lists[index].count) return nullptr;
  const std::uint32_t at = m_lists[index].matrixOffset + copy * static_cast<std::uint32_t>(kMatrixSize);
  if (offset) *offset = at;
  return reinterpret_cast<const D3DXMATRIX*>(m_pool.get() + at);
}

const D3DXMATRIX* CEffectCopyPool::MatrixAt(std::uint32_t offset) const {
  // Written as a subtraction so it cannot wrap: with m_low 192, offset 128 passes, 129 leaves only
  // 63 bytes and 200 lies beyond the matrices.
  if (!m_pool || offset > m_low || m_low - offset < kMatrixSize) return nullptr;
  return reinterpret_cast<const D3DXMATRIX*>(m_pool.get() + offset);
}

std::uint8_t* CEffectCopyPool::GetScratch(std::size_t* bytes) {
  const std::size_t free = GetFreeBytes();
  if (bytes) *bytes = free;
  // The free size is reported even when the pointer is null.
  return m_pool && free ? m_pool.get() + m_low : nullptr;
}
