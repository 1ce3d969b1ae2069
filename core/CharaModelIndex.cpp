/*
 * Loads the character model index from a stream into range, kind-record, list and variant tables.
 * A kind id is mapped through the ranges to a dense kind to reach its record or variants. Load
 * parses into locals and moves them into the members only after every read succeeds, so a failure
 * leaves the index empty. KindOf is the gate every lookup shares: RemapId, then a bound on the
 * kind count.
 */
#include "core/CharaModelIndex.h"

#include <climits>

#include "core/MemPackReadFile.h"

BOOL CCharaModelIndex::Load(LPCSTR path) {
  RemoveAll();
  CMemPackReadFile file;
  if (!file.Open(path)) return FALSE;
  return Load(file);
}

BOOL CCharaModelIndex::Load(CMemPack& stream) {
  RemoveAll();
  // These are the bytes left in the block, computed in 64 bits, so the count products checked
  // against it cannot overflow.
  auto remaining = [&stream] { return std::uint64_t(stream.GetBlockSize()) - stream.GetPosition(); };
  auto fail = [this] {
    RemoveAll();
    return FALSE;
  };
  const DWORD rangeCount = stream.ReadDWord();
  // Each range is one 4-byte word, so the count is checked against the bytes left before the
  // vector is sized.
  if (stream.Failed() || rangeCount == 0 || std::uint64_t(rangeCount) * 4 > remaining()) return fail();
  std::vector<Range> ranges(rangeCount);
  for (Range& r : ranges) {
    const DWORD value = stream.ReadDWord();
    // The low 16 bits are the first id and the high 16 bits are the base; the word 0x000A0064
    // gives first 100 and base 10.
    r.first = static_cast<int>(value & 0xFFFF);
    r.base = static_cast<int>(value >> 16);
  }
  const DWORD kinds = stream.ReadDWord();
  const DWORD lists = stream.ReadDWord();
  if (stream.Failed() || kinds == 0 || lists == 0) return fail();
  // Every list holds at least its count: check before allocating.
  if (std::uint64_t(kinds) * kKindRecordSize + std::uint64_t(kinds) * lists * 4 > remaining()) return fail();
  std::vector<BYTE> kindRecords(std::size_t(kinds) * kKindRecordSize);
  if (!stream.ReadBytes(kindRecords.data(), static_cast<DWORD>(kindRecords.size()))) return fail();
  std::vector<List> listTable(std::size_t(kinds) * lists);
  std::vector<BYTE> variants;
  for (List& list : listTable) {
    const DWORD count = stream.ReadDWord();
    if (stream.Failed() || std::uint64_t(count) * kVariantSize > remaining()) return fail();
    // The variants of all lists are packed end to end in one buffer, and each list keeps its start
    // and count; counts 2 and 3 give offsets 0 and 24.
    list.offset = static_cast<DWORD>(variants.size());
    list.count = count;
    const std::size_t at = variants.size();
    variants.resize(at + std::size_t(count) * kVariantSize);
    // The count was checked against the bytes left, so count x 12 fits a DWORD and stays within
    // the stream.
    if (count != 0 && !stream.ReadBytes(variants.data() + at, count * kVariantSize)) return fail();
  }
  m_ranges = std::move(ranges);
  m_kindCount = kinds;
  m_listCount = lists;
  m_kinds = std::move(kindRecords);
  m_lists = std::move(listTable);
  m_variants = std::move(variants);
  return TRUE;
}

void CCharaModelIndex::RemoveAll() {
  m_ranges.clear();
  m_kindCount = 0;
  m_listCount = 0;
  m_kinds.clear();
  m_lists.clear();
  m_variants.clear();
}

int CCharaModelIndex::RemapId(int id) const {
  if (m_ranges.empty() || id < m_ranges[0].first) return -1;
  // In 64 bits: ids near the top of the range must not wrap the sum. A
  // result beyond int maps to no kind.
  long long result = -1;
  for (const Range& r : m_ranges)
    if (r.first <= id) result = static_cast<long long>(r.base) + (static_cast<long long>(id) - r.first);
  return result > INT_MAX ? -1 : static_cast<int>(result);
}

int CCharaModelIndex::KindOf(int id) const {
  const int kind = RemapId(id);
  return kind >= 0 && static_cast<DWORD>(kind) < m_kindCount ? kind : -1;
}

WORD CCharaModelIndex::GetCode(int id) const {
  const BYTE* record = GetRecord(id);
  if (record == nullptr) return 0xFFFF;
  const WORD code = static_cast<WORD>(record[0] | (record[1] << 8));
  // A code with bit 15 set is reported as 0xFFFF, the same as a missing kind.
  return (code & 0x8000) ? 0xFFFF : code;
}

const BYTE* CCharaModelIndex::GetRecord(int id) const {
  const int kind = KindOf(id);
  return kind < 0 ? nullptr : m_kinds.data() + std::size_t(kind) * kKindRecordSize;
}

const BYTE* CCharaModelIndex::GetVariant(int id, int list, int n) const {
  const int kind = KindOf(id);
  if (kind < 0 || list < 0 || static_cast<DWORD>(list) >= m_listCount || n < 0) return nullptr;
  // Lists are stored kind by kind, m_listCount per kind. With 3 lists per kind, kind 2 list 1 is
  // entry 2 x 3 + 1 = 7.
  const List& l = m_lists[std::size_t(kind) * m_listCount + std::size_t(list)];
  if (static_cast<DWORD>(n) >= l.count) return nullptr;
  return m_variants.data() + l.offset + std::size_t(n) * kVariantSize;
}
