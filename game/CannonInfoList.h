// The cannons a character's ship carries, with queries over their records in
// the game core's cannon table (range, a value and the cannon kind).
#pragma once

#include <list>

#include "platform/win32/Win32Types.h"

class CDataCannonTable;

struct CCannonInfo {
  DWORD cannonId = 0;
  DWORD value = 0;
  BYTE value8 = 0;

  // Range x 100, value and kind from the table; 0 for an unknown id.
  int GetRange(const CDataCannonTable& table) const;
  int GetValue16(const CDataCannonTable& table) const;
  int GetKind(const CDataCannonTable& table) const;
};

class CCannonInfoList {
 public:
  void Add(const CCannonInfo& info) { m_cannons.push_back(info); }
  void RemoveAll() { m_cannons.clear(); }
  std::size_t GetCount() const { return m_cannons.size(); }

  // 100 x the largest range (not below 0); 0 when no cannon is in the table.
  int GetMaxRange(const CDataCannonTable& table) const;
  // 100 x the smallest range; 0 when no cannon is in the table.
  int GetMinRange(const CDataCannonTable& table) const;
  // min equals max when no cannon is found.
  void GetRangeSpan(const CDataCannonTable& table, int* min, int* max) const;
  void GetRangeSpanOfKind(const CDataCannonTable& table, int kind, int* min, int* max) const;
  int GetCannonSum(const CDataCannonTable& table) const;
  int GetCannonSumOfKind(const CDataCannonTable& table, int kind) const;
  const CCannonInfo* FindCannonInfo(DWORD id) const;
  BOOL RemoveCannonInfo(DWORD id);

 private:
  void Span(const CDataCannonTable& table, const int* kind, int* min, int* max) const;
  std::list<CCannonInfo> m_cannons;
};
