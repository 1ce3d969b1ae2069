#include "game/CannonInfoList.h"

#include <algorithm>
#include <climits>

#include "core/DataTables.h"

namespace {

const CDataCannon* FindCannon(const CDataCannonTable& table, DWORD id) {
  return table.FindRecord(id);
}

}  // namespace

int CCannonInfo::GetRange(const CDataCannonTable& table) const {
  const CDataCannon* r = FindCannon(table, cannonId);
  return r ? r->GetRange() * 100 : 0;
}

int CCannonInfo::GetValue16(const CDataCannonTable& table) const {
  const CDataCannon* r = FindCannon(table, cannonId);
  return r ? r->GetValue() : 0;
}

int CCannonInfo::GetKind(const CDataCannonTable& table) const {
  const CDataCannon* r = FindCannon(table, cannonId);
  return r ? r->GetKind() : 0;
}

void CCannonInfoList::Span(const CDataCannonTable& table, const int* kind, int* min, int* max) const {
  bool found = false;
  int lo = INT_MAX, hi = INT_MIN;
  for (const CCannonInfo& c : m_cannons) {
    const CDataCannon* r = FindCannon(table, c.cannonId);
    if (!r || (kind && r->GetKind() != *kind)) continue;
    found = true;
    lo = std::min(lo, r->GetRange());
    hi = std::max(hi, r->GetRange());
  }
  const int maxRange = found ? std::max(hi, 0) * 100 : 0;
  if (max) *max = maxRange;
  if (min) *min = found ? lo * 100 : maxRange;
}

int CCannonInfoList::GetMaxRange(const CDataCannonTable& table) const {
  int max = 0;
  Span(table, nullptr, nullptr, &max);
  return max;
}

int CCannonInfoList::GetMinRange(const CDataCannonTable& table) const {
  int min = 0, max = 0;
  Span(table, nullptr, &min, &max);
  return min;
}

void CCannonInfoList::GetRangeSpan(const CDataCannonTable& table, int* min, int* max) const {
  Span(table, nullptr, min, max);
}

void CCannonInfoList::GetRangeSpanOfKind(const CDataCannonTable& table, int kind, int* min, int* max) const {
  Span(table, &kind, min, max);
}

int CCannonInfoList::GetCannonSum(const CDataCannonTable& table) const {
  int sum = 0;
  for (const CCannonInfo& c : m_cannons) sum += c.GetValue16(table);
  return sum;
}

int CCannonInfoList::GetCannonSumOfKind(const CDataCannonTable& table, int kind) const {
  int sum = 0;
  for (const CCannonInfo& c : m_cannons)
    if (const CDataCannon* r = FindCannon(table, c.cannonId); r && r->GetKind() == kind) sum += r->GetValue();
  return sum;
}

const CCannonInfo* CCannonInfoList::FindCannonInfo(DWORD id) const {
  for (const CCannonInfo& c : m_cannons)
    if (c.cannonId == id) return &c;
  return nullptr;
}

BOOL CCannonInfoList::RemoveCannonInfo(DWORD id) {
  for (auto it = m_cannons.begin(); it != m_cannons.end(); ++it) {
    if (it->cannonId == id) {
      m_cannons.erase(it);
      return 1;
    }
  }
  return 0;
}
