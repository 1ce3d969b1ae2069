// The cannons a character's ship carries, with queries over their records in
// the game core's cannon table (range, a value and the cannon kind).
#pragma once

#include <cstdint>
#include <list>

#include "platform/win32/Win32Types.h"

class CDataCannonTable;

struct CCannonInfo {
  DWORD cannonId = 0;
  DWORD value = 0;
  BYTE value8 = 0;

  // Range x 100 (in 64 bits: the table's range is any int), value and kind
  // from the table; 0 for an unknown id.
  std::int64_t GetRange(const CDataCannonTable& table) const;
  int GetValue16(const CDataCannonTable& table) const;
  int GetKind(const CDataCannonTable& table) const;
};

class CCannonInfoList {
 public:
  void Add(const CCannonInfo& info) { m_cannons.push_back(info); }
  void RemoveAll() { m_cannons.clear(); }
  std::size_t GetCount() const { return m_cannons.size(); }

  // The ranges, products and sums of the table's ints are 64-bit.
  // 100 x the largest range (not below 0); 0 when no cannon is in the table.
  std::int64_t GetMaxRange(const CDataCannonTable& table) const;
  // 100 x the smallest range; 0 when no cannon is in the table.
  std::int64_t GetMinRange(const CDataCannonTable& table) const;
  // min equals max when no cannon is found.
  void GetRangeSpan(const CDataCannonTable& table, std::int64_t* min, std::int64_t* max) const;
  void GetRangeSpanOfKind(const CDataCannonTable& table, int kind, std::int64_t* min, std::int64_t* max) const;
  std::int64_t GetCannonSum(const CDataCannonTable& table) const;
  std::int64_t GetCannonSumOfKind(const CDataCannonTable& table, int kind) const;
  const CCannonInfo* FindCannonInfo(DWORD id) const;
  BOOL RemoveCannonInfo(DWORD id);

 private:
  void Span(const CDataCannonTable& table, const int* kind, std::int64_t* min, std::int64_t* max) const;
  std::list<CCannonInfo> m_cannons;
};
