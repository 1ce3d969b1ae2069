// The copy pool of copy effects: one preallocated block holding, from the
// bottom, the copy matrices of every copy list and, from the top, a 16-byte
// header per list; the draw records of a frame take what lies between.
// Lists are named by their owner container, never by address, because
// removing a list moves the ones after it to keep the pool compact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3dx9/D3DX9.h"

class CEffectContainer;

class CEffectCopyPool {
 public:
  static constexpr std::size_t kListHeaderSize = 16;
  static constexpr std::size_t kMatrixSize = 64;
  static constexpr std::size_t kRecordSize = 20;

  // (Re)makes the pool, dropping every list; 0 bytes leaves no pool. False
  // when memory is short or the size is above 1 GiB (then no pool).
  bool Create(std::size_t bytes);
  void Free();
  bool HasPool() const { return m_bytes != 0; }
  std::size_t GetSize() const { return m_bytes; }

  // A list of `capacity` matrices for `owner` (one per owner); false without
  // pool, for a null owner or one that has a list, or when it does not fit.
  bool AllocList(CEffectContainer* owner, unsigned capacity, float radius);
  // Appends a copy matrix: its index, or -1 when the list is full or missing.
  int AddCopy(const CEffectContainer* owner, const D3DXMATRIX& matrix);
  void ClearCopies(const CEffectContainer* owner);
  // -1 when the owner has no list.
  int GetCopyCount(const CEffectContainer* owner) const;
  const D3DXMATRIX* GetCopy(const CEffectContainer* owner, unsigned index) const;
  // Removes the owner's list; the matrices of later lists slide down.
  void UnregisterLists(const CEffectContainer* owner);
  // Every list returned.
  void Reset();

  std::size_t GetListCount() const { return m_lists.size(); }
  // List `index` in order of allocation: owner, radius and stored copies
  // (false for an index out of range).
  bool GetList(std::size_t index, CEffectContainer** owner, float* radius, unsigned* count) const;
  // Copy `copy` of list `index` and its offset in the pool (the 32-bit
  // reference a draw record keeps); null when out of range.
  const D3DXMATRIX* GetListCopy(std::size_t index, unsigned copy, std::uint32_t* offset) const;
  // The matrix at a pool offset, null unless a whole matrix lies there.
  const D3DXMATRIX* MatrixAt(std::uint32_t offset) const;
  // The free bytes between the matrices and the list headers: the scratch
  // of one frame's copy draws. Any list change invalidates it.
  std::uint8_t* GetScratch(std::size_t* bytes);
  // Bytes free between the matrices and the list headers.
  std::size_t GetFreeBytes() const;

 private:
  struct SList {
    CEffectContainer* owner;
    float radius;
    std::uint32_t capacity;
    std::uint32_t count;
    std::uint32_t matrixOffset;  // from the start of the pool
  };
  const SList* Find(const CEffectContainer* owner) const;

  std::unique_ptr<std::uint8_t[]> m_pool;
  std::size_t m_bytes = 0;
  std::size_t m_low = 0;  // end of the matrix area
  std::vector<SList> m_lists;
};
