// CDataBlock: the handle of a reference-counted byte buffer. The handle points
// at the data, which is 16-byte aligned and preceded by a header: the tag
// "BUFF", the reference count, the data size and the chained next block. A
// block may chain further blocks; releasing the last reference of a block
// releases its chained block too. Copying a handle shares the block.
#pragma once

#include <atomic>

#include "platform/win32/Win32Types.h"

class CDataBlock {
 public:
  static constexpr DWORD kTag = 0x46465542;  // "BUFF"

  CDataBlock() = default;
  ~CDataBlock() { Release(); }
  CDataBlock(const CDataBlock& other) : m_data(other.m_data) { AddRef(); }
  CDataBlock(CDataBlock&& other) noexcept : m_data(other.m_data) { other.m_data = nullptr; }
  CDataBlock& operator=(const CDataBlock& other);
  CDataBlock& operator=(CDataBlock&& other) noexcept;

  // Makes this handle refer to a new block of `size` bytes with count 1
  // (releasing what it held). 0 when memory is short.
  BOOL Allocate(DWORD size);
  // Drops this handle's reference and clears the handle.
  void Release();
  // Chains `other` after the last block of this chain (sharing it); answers
  // the number of blocks that were in the chain before (0 for an empty handle,
  // which chains nothing).
  int Append(const CDataBlock& other);

  BYTE* GetData() const { return m_data; }
  DWORD GetSize() const;
  bool IsEmpty() const { return m_data == nullptr; }
  LONG GetRefCount() const;
  // A handle on the chained next block (empty when none).
  CDataBlock GetNext() const;

 private:
  struct alignas(16) Header {
    DWORD tag;
    std::atomic<LONG> refs;
    DWORD size;
    DWORD spare;
    BYTE* next;  // data of the chained block, or null
  };
  static_assert(sizeof(Header) % 16 == 0);

  static Header* HeaderOf(BYTE* data) { return reinterpret_cast<Header*>(data - sizeof(Header)); }
  void AddRef();
  static void ReleaseData(BYTE* data);

  BYTE* m_data = nullptr;
};
