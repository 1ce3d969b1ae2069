#include "core/DataBlock.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QSB_DATA_BLOCK_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QSB_DATA_BLOCK_POISON 1
#endif
#endif
#ifdef QSB_DATA_BLOCK_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The bytes of an allocation: header and data rounded up to 16.
std::size_t AllocationSize(std::size_t headerSize, std::size_t size) {
  return (headerSize + size + 15) & ~std::size_t{15};
}

// Under AddressSanitizer the bytes that round a block up to its alignment
// are poisoned, so that a read one byte past the data is caught like a read
// past any exact allocation.
void MarkPadding([[maybe_unused]] BYTE* data, [[maybe_unused]] std::size_t padding, [[maybe_unused]] bool poison) {
#ifdef QSB_DATA_BLOCK_POISON
  if (poison)
    ASAN_POISON_MEMORY_REGION(data, padding);
  else
    ASAN_UNPOISON_MEMORY_REGION(data, padding);
#endif
}

}  // namespace

CDataBlock& CDataBlock::operator=(const CDataBlock& other) {
  if (other.m_data != m_data) {
    BYTE* incoming = other.m_data;
    if (incoming) HeaderOf(incoming)->refs.fetch_add(1, std::memory_order_relaxed);
    Release();
    m_data = incoming;
  }
  return *this;
}

CDataBlock& CDataBlock::operator=(CDataBlock&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = other.m_data;
    other.m_data = nullptr;
  }
  return *this;
}

BOOL CDataBlock::Allocate(DWORD size) {
  Release();
  const std::size_t total = AllocationSize(sizeof(Header), size);
  void* raw = std::aligned_alloc(16, total);
  if (!raw) return FALSE;
  Header* header = new (raw) Header{kTag, {1}, size, 0, nullptr};
  m_data = reinterpret_cast<BYTE*>(header) + sizeof(Header);
  MarkPadding(m_data + size, total - sizeof(Header) - size, true);
  return TRUE;
}

void CDataBlock::AddRef() {
  if (m_data) HeaderOf(m_data)->refs.fetch_add(1, std::memory_order_relaxed);
}

void CDataBlock::ReleaseData(BYTE* data) {
  // Iterative, so that a long chain cannot exhaust the stack.
  while (data) {
    Header* header = HeaderOf(data);
    if (header->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    BYTE* next = header->next;
    MarkPadding(data + header->size, AllocationSize(sizeof(Header), header->size) - sizeof(Header) - header->size,
                false);
    header->~Header();
    std::free(header);
    data = next;
  }
}

void CDataBlock::Release() {
  BYTE* data = m_data;
  m_data = nullptr;
  ReleaseData(data);
}

int CDataBlock::Append(const CDataBlock& other) {
  if (!m_data) return 0;
  int count = 1;
  Header* last = HeaderOf(m_data);
  while (last->next) {
    last = HeaderOf(last->next);
    ++count;
  }
  if (other.m_data) {
    HeaderOf(other.m_data)->refs.fetch_add(1, std::memory_order_relaxed);
    last->next = other.m_data;
  }
  return count;
}

DWORD CDataBlock::GetSize() const {
  return m_data ? HeaderOf(m_data)->size : 0;
}

LONG CDataBlock::GetRefCount() const {
  return m_data ? HeaderOf(m_data)->refs.load(std::memory_order_relaxed) : 0;
}

CDataBlock CDataBlock::GetNext() const {
  CDataBlock next;
  if (m_data && HeaderOf(m_data)->next) {
    next.m_data = HeaderOf(m_data)->next;
    next.AddRef();
  }
  return next;
}
