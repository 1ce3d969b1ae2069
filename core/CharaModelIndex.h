// The character model index (data file 17, "1000\cg000001.bin"): character
// kind ids remapped through ranges to dense kind indexes, a 16-byte record per
// kind (its first u16 is the kind's model code) and, per kind, L lists of
// 12-byte variant records.
#pragma once

#include <vector>

#include "core/MemPack.h"
#include "platform/win32/Win32Types.h"

class CCharaModelIndex {
 public:
  static constexpr DWORD kKindRecordSize = 16;
  static constexpr DWORD kVariantSize = 12;

  // All or nothing: 0 (and the index empty) on any failure.
  BOOL Load(LPCSTR path);
  BOOL Load(CMemPack& stream);
  void RemoveAll();

  // -1 below the first range's first id; else base + (id - first id) of the
  // last range whose first id is not above id.
  int RemapId(int id) const;
  // The kind record's first u16, or 0xFFFF when the id maps outside the kinds
  // or the code has its top bit set.
  WORD GetCode(int id) const;
  // The 16-byte kind record, or null.
  const BYTE* GetRecord(int id) const;
  // Variant n of list `list` of the kind, or null when out of range.
  const BYTE* GetVariant(int id, int list, int n) const;

  DWORD GetKindCount() const { return m_kindCount; }
  DWORD GetListCount() const { return m_listCount; }

 private:
  struct Range {
    int first;
    int base;
  };
  struct List {
    DWORD offset;  // into m_variants
    DWORD count;
  };
  int KindOf(int id) const;

  std::vector<Range> m_ranges;
  DWORD m_kindCount = 0;
  DWORD m_listCount = 0;
  std::vector<BYTE> m_kinds;
  std::vector<List> m_lists;  // kind by kind, m_listCount each
  std::vector<BYTE> m_variants;
};
