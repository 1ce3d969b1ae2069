/*
 * Reads the ship data table from a binary stream and answers lookups by ship kind and by number.
 * Load reads the sections in a fixed order: two range arrays, ship records, colour sets, three
 * sail texture word lists, the texture set, the sail data map, flags, items, colour pairs and a
 * trailing DWORD list. Each section except the sail data map is built in a local container and
 * moved into its member only after the stream reports no failure. A fault therefore keeps the
 * sections read before it and leaves later members as they were. A kind resolves through the kind
 * ranges to an item, then through that item's record key and the record ranges to a record.
 */
#include "game/ShipDataTable.h"

#include <cstdint>
#include <cstring>

#include "core/DataFiles.h"
#include "core/MemPackReadFile.h"

namespace {

constexpr DataFileId kDataFileShipTable = 18;

// Reads a count and checks that `count` elements of `elementSize` bytes fit
// in what is left of the stream, before anything is allocated.
bool ReadCount(CMemPack& stream, DWORD elementSize, DWORD& count) {
  // The count's bytes are checked against what remains, so a corrupt count fails before a vector
  // of that size is allocated.
  count = stream.ReadDWord();
  if (stream.Failed()) return false;
  const std::uint64_t left = std::uint64_t(stream.GetBlockSize()) - stream.GetPosition();
  // The product is taken in 64 bits so a huge count cannot wrap. For example, count 0x40000000
  // with 4-byte elements would wrap to 0 in 32 bits and pass the check.
  return std::uint64_t(count) * elementSize <= left;
}

bool ReadRanges(CMemPack& stream, std::vector<SShipRange>& out) {
  DWORD count;
  if (!ReadCount(stream, 4, count)) return false;
  std::vector<SShipRange> ranges(count);
  for (DWORD i = 0; i < count; ++i) {
    ranges[i].first = stream.ReadWord();
    ranges[i].index = stream.ReadWord();
    // The lookup walks the ranges in order: they must ascend strictly.
    if (i > 0 && ranges[i].first <= ranges[i - 1].first) return false;
  }
  // One failure check after the loop is enough, because the loop only stores what it read and
  // returns nothing early on a bad read.
  if (stream.Failed()) return false;
  out = std::move(ranges);
  return true;
}

bool ReadWords(CMemPack& stream, std::vector<WORD>& out) {
  DWORD count;
  if (!ReadCount(stream, 2, count)) return false;
  std::vector<WORD> words(count);
  for (DWORD i = 0; i < count; ++i) words[i] = stream.ReadWord();
  if (stream.Failed()) return false;
  out = std::move(words);
  return true;
}

}  // namespace

float SShipRecord::GetEffectScale() const {
  // Values 4 and 5 hold the low and high halves of a float's bit pattern, and memcpy reinterprets
  // them. For example, low 0x0000 and high 0x3F80 give 1.0f.
  const DWORD bits = values[kEffectScaleLow] | (static_cast<DWORD>(values[kEffectScaleLow + 1]) << 16);
  float scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return scale;
}

BOOL CShipDataTable::Load() {
  std::string path;
  if (!GetDataFilePath(kDataFileShipTable, path)) return FALSE;
  return Load(path.c_str());
}

BOOL CShipDataTable::Load(LPCSTR path) {
  CMemPackReadFile file;
  if (!file.Open(path)) return FALSE;
  const BOOL ok = Load(file);
  file.Close();
  return ok;
}

BOOL CShipDataTable::Load(CMemPack& stream) {
  // The record ranges come first in the file, then the kind ranges, matching the members they
  // fill.
  if (!ReadRanges(stream, m_recordRanges) || !ReadRanges(stream, m_kindRanges)) return FALSE;

  DWORD count;
  if (!ReadCount(stream, SShipRecord::kSize, count)) return FALSE;
  {
    std::vector<SShipRecord> records(count);
    for (auto& record : records)
      for (WORD& value : record.values) value = stream.ReadWord();
    if (stream.Failed()) return FALSE;
    m_records = std::move(records);
  }

  if (!ReadCount(stream, SShipColourRecord::kSize, count)) return FALSE;
  {
    std::vector<SShipColourRecord> colours(count);
    for (auto& colour : colours) {
      colour.selector = stream.ReadInt();
      for (DWORD& c : colour.colours) c = stream.ReadDWord();
      colour.power = stream.ReadFloat();
    }
    if (stream.Failed()) return FALSE;
    m_colours = std::move(colours);
  }

  if (!ReadWords(stream, m_sailColourTextures) || !ReadWords(stream, m_emblemTextures) ||
      !ReadWords(stream, m_thirdSailTextures))
    return FALSE;
  const WORD set = stream.ReadWord();
  if (stream.Failed()) return FALSE;
  m_sailTextureSet = set;

  // Each sail entry is a 4-byte sail number followed by kSize bytes of data.
  if (!ReadCount(stream, 4 + CSailData::kSize, count)) return FALSE;
  // Unlike the other sections, the map is cleared and filled in place, so a fault here keeps the
  // entries read so far.
  m_sailData.clear();
  for (DWORD i = 0; i < count; ++i) {
    const DWORD number = stream.ReadDWord();
    CSailData data;
    data.kind = stream.ReadWord();
    for (WORD& model : data.models) model = stream.ReadWord();
    data.spare = stream.ReadWord();
    data.swingScale = stream.ReadFloat();
    if (stream.Failed()) return FALSE;
    // A repeated sail number replaces the earlier entry.
    m_sailData[number] = data;
  }

  // Each flag is 8 bytes: the model and its three motions.
  if (!ReadCount(stream, 8, count)) return FALSE;
  {
    std::vector<SShipFlagRecord> flags(count);
    for (auto& flag : flags) {
      flag.model = stream.ReadWord();
      for (WORD& motion : flag.motions) motion = stream.ReadWord();
    }
    if (stream.Failed()) return FALSE;
    m_flags = std::move(flags);
  }

  if (!ReadCount(stream, 4, count)) return FALSE;
  {
    std::vector<SShipItem> items(count);
    for (auto& item : items) {
      item.recordKey = stream.ReadWord();
      item.type = stream.ReadWord();
    }
    if (stream.Failed()) return FALSE;
    m_items = std::move(items);
  }

  if (!ReadCount(stream, 8, count)) return FALSE;
  {
    std::vector<SShipColourPair> pairs(count);
    for (auto& pair : pairs) {
      pair.first = stream.ReadDWord();
      pair.second = stream.ReadDWord();
    }
    if (stream.Failed()) return FALSE;
    m_pairs = std::move(pairs);
  }

  if (!ReadCount(stream, 4, count)) return FALSE;
  std::vector<DWORD> trailing(count);
  for (DWORD& value : trailing) value = stream.ReadDWord();
  if (stream.Failed()) return FALSE;
  m_trailing = std::move(trailing);
  return TRUE;
}

void CShipDataTable::RemoveAll() {
  m_recordRanges.clear();
  m_kindRanges.clear();
  m_records.clear();
  m_colours.clear();
  m_sailColourTextures.clear();
  m_emblemTextures.clear();
  m_thirdSailTextures.clear();
  m_sailTextureSet = kNoTextureSet;
  m_sailData.clear();
  m_flags.clear();
  m_items.clear();
  m_pairs.clear();
  m_trailing.clear();
}

int CShipDataTable::LookupRange(const std::vector<SShipRange>& ranges, int value, int count) {
  if (ranges.empty() || value < ranges.front().first) return -1;
  std::size_t i = 0;
  while (i + 1 < ranges.size() && value >= ranges[i + 1].first) ++i;
  // The sum is computed as long long, so the offset cannot overflow before the bounds test.
  const long long index = static_cast<long long>(ranges[i].index) + value - ranges[i].first;
  return index >= 0 && index < count ? static_cast<int>(index) : -1;
}

const SShipItem* CShipDataTable::FindItem(int kind) const {
  const int index = LookupRange(m_kindRanges, kind, GetItemCount());
  return index < 0 ? nullptr : &m_items[index];
}

const SShipRecord* CShipDataTable::GetShipRecord(int kind) const {
  const SShipItem* item = FindItem(kind);
  if (!item || item->type == kNoRecordType) return nullptr;
  // The record is found through the item's record key, not through the kind itself.
  const int index = LookupRange(m_recordRanges, item->recordKey, GetShipRecordCount());
  return index < 0 ? nullptr : &m_records[index];
}

const SShipColourRecord* CShipDataTable::GetColourRecord(int number) const {
  return number >= 1 && number <= GetColourRecordCount() ? &m_colours[number - 1] : nullptr;
}

const SShipFlagRecord* CShipDataTable::GetFlagRecord(int number) const {
  return number >= 1 && number <= static_cast<int>(m_flags.size()) ? &m_flags[number - 1] : nullptr;
}

const SShipColourPair* CShipDataTable::GetColourPair(int number) const {
  return number >= 1 && number <= GetColourPairCount() ? &m_pairs[number - 1] : nullptr;
}

const CSailData* CShipDataTable::FindSailData(DWORD number) const {
  const auto it = m_sailData.find(number);
  return it == m_sailData.end() ? nullptr : &it->second;
}

CShipDataTable& GetShipDataTable() {
  // The table is built on the first call, and every later caller gets the same instance.
  static CShipDataTable table;
  return table;
}
