/*
 * Answers queries over a list of cannon entries by looking each entry's id up in the cannon table.
 * Ids the table lacks are skipped by the range and kind queries and count as 0 in sums. Span is
 * the single pass behind every range query: it finds the smallest and largest raw ranges and
 * widens them to 64 bits before multiplying by 100, so no int range can overflow.
 */
#include "game/CannonInfoList.h"

#include <algorithm>
#include <climits>

#include "core/DataTables.h"

namespace {

const CDataCannon* FindCannon(const CDataCannonTable& table, DWORD id) {
  return table.FindRecord(id);
}

}  // namespace

std::int64_t CCannonInfo::GetRange(const CDataCannonTable& table) const {
  const CDataCannon* r = FindCannon(table, cannonId);
  // The range is widened before it is multiplied, so a range of 30 gives 3000 and even INT_MAX
  // cannot overflow.
  return r ? std::int64_t{r->GetRange()} * 100 : 0;
}

int CCannonInfo::GetValue16(const CDataCannonTable& table) const {
  const CDataCannon* r = FindCannon(table, cannonId);
  return r ? r->GetValue() : 0;
}

int CCannonInfo::GetKind(const CDataCannonTable& table) const {
  const CDataCannon* r = FindCannon(table, cannonId);
  return r ? r->GetKind() : 0;
}

// A null kind means every cannon is counted, and only non-null outputs are written. Example:
// ranges 5 and -2 give min -200 and max 500, while ranges -3 and -1 give min -300 and max 0.
void CCannonInfoList::Span(const CDataCannonTable& table, const int* kind, std::int64_t* min,
                           std::int64_t* max) const {
  bool found = false;
  int lo = INT_MAX, hi = INT_MIN;
  for (const CCannonInfo& c : m_cannons) {
    const CDataCannon* r = FindCannon(table, c.cannonId);
    if (!r || (kind && r->GetKind() != *kind)) continue;
    found = true;
    lo = std::min(lo, r->GetRange());
    hi = std::max(hi, r->GetRange());
  }
  // Only the maximum is clamped at 0. When nothing matched, min takes maxRange, so both outputs
  // are 0.
  const std::int64_t maxRange = found ? std::int64_t{std::max(hi, 0)} * 100 : 0;
  if (max) *max = maxRange;
  if (min) *min = found ? std::int64_t{lo} * 100 : maxRange;
}

std::int64_t CCannonInfoList::GetMaxRange(const CDataCannonTable& table) const {
  std::int64_t max = 0;
  Span(table, nullptr, nullptr, &max);
  return max;
}

std::int64_t CCannonInfoList::GetMinRange(const CDataCannonTable& table) const {
  std::int64_t min = 0, max = 0;
  Span(table, nullptr, &min, &max);
  return min;
}

void CCannonInfoList::GetRangeSpan(const CDataCannonTable& table, std::int64_t* min, std::int64_t* max) const {
  Span(table, nullptr, min, max);
}

void CCannonInfoList::GetRangeSpanOfKind(const CDataCannonTable& table, int kind, std::int64_t* min,
                                         std::int64_t* max) const {
  Span(table, &kind, min, max);
}

std::int64_t CCannonInfoList::GetCannonSum(const CDataCannonTable& table) const {
  std::int64_t sum = 0;
  // Each entry is looked up on its own, so an id listed twice adds its value twice.
  for (const CCannonInfo& c : m_cannons) sum += c.GetValue16(table);
  return sum;
}

std::int64_t CCannonInfoList::GetCannonSumOfKind(const CDataCannonTable& table, int kind) const {
  std::int64_t sum = 0;
  for (const CCannonInfo& c : m_cannons)
    if (const CDataCannon* r = FindCannon(table, c.cannonId); r && r->GetKind() == kind) sum += r->GetValue();
  return sum;
}

const CCannonInfo* CCannonInfoList::FindCannonInfo(DWORD id) const {
  for (const CCannonInfo& c : m_cannons)
    if (c.cannonId == id) return &c;
  return nullptr;
}

// Only the first entry with a matching id is removed. It returns 1 when one was erased and 0
// otherwise.
BOOL CCannonInfoList::RemoveCannonInfo(DWORD id) {
  for (auto it = m_cannons.begin(); it != m_cannons.end(); ++it) {
    if (it->cannonId == id) {
      m_cannons.erase(it);
      return 1;
    }
  }
  return 0;
}
