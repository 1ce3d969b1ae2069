/*
 * Loads the character part maps and the body equipment map from data file 16, then the model index
 * from data file 17. When no paths are given, it resolves them through the data-file table. Both
 * files must load, or everything is cleared. LoadParts checks each declared count against the
 * bytes left before reading the records.
 */
#include "core/CharacterPartTable.h"

#include <string>

#include "core/DataFiles.h"
#include "core/MemPackReadFile.h"

namespace {
constexpr DataFileId kDataFilePartTable = 16;
constexpr DataFileId kDataFileModelIndex = 17;
}  // namespace

BOOL CCharacterPartTable::Load() {
  std::string parts, index;
  // Both paths must resolve before either file is opened.
  if (!GetDataFilePath(kDataFilePartTable, parts) || !GetDataFilePath(kDataFileModelIndex, index)) return FALSE;
  return Load(parts.c_str(), index.c_str());
}

BOOL CCharacterPartTable::Load(LPCSTR partFile, LPCSTR modelIndexFile) {
  RemoveAll();
  CMemPackReadFile file;
  if (!file.Open(partFile)) return FALSE;
  const BOOL parts = LoadParts(file);
  // The part file is closed before the model index opens its own file.
  file.Close();
  if (!parts || !m_modelIndex.Load(modelIndexFile)) {
    RemoveAll();
    return FALSE;
  }
  return TRUE;
}

BOOL CCharacterPartTable::LoadParts(CMemPack& stream) {
  RemoveAll();
  auto remaining = [&stream] { return std::uint64_t(stream.GetBlockSize()) - stream.GetPosition(); };
  auto fail = [this] {
    RemoveAll();
    return FALSE;
  };
  const DWORD maps = stream.ReadDWord();
  // The table holds seven maps: a file with more is not one of ours.
  if (stream.Failed() || maps > kMapCount) return fail();
  for (DWORD m = 0; m < maps; ++m) {
    const DWORD count = stream.ReadDWord();
    // Each record takes a 4-byte key and 56 bytes, so count x 60 must fit in the bytes left.
    if (stream.Failed() || count == 0 || std::uint64_t(count) * (4 + CCharacterPartData::kSize) > remaining())
      return fail();
    for (DWORD i = 0; i < count; ++i) {
      // Only the low 16 bits of each key are kept, and a repeated id overwrites the earlier
      // record.
      const WORD partId = static_cast<WORD>(stream.ReadDWord() & 0xFFFF);
      CCharacterPartData data;
      if (!stream.ReadBytes(data.bytes, CCharacterPartData::kSize) || stream.Failed()) return fail();
      m_maps[m].SetAt(partId, data);
    }
  }
  const DWORD equips = stream.ReadDWord();
  if (stream.Failed() || equips == 0 || std::uint64_t(equips) * 8 > remaining()) return fail();
  for (DWORD i = 0; i < equips; ++i) {
    const DWORD key = stream.ReadDWord();
    const DWORD value = stream.ReadDWord();
    m_bodyEquip.SetAt(key, value);
  }
  if (stream.Failed()) return fail();
  // The map count is set only on success; maps past it stay empty.
  m_mapCount = static_cast<int>(maps);
  return TRUE;
}

void CCharacterPartTable::RemoveAll() {
  for (auto& map : m_maps) map.RemoveAll();
  m_bodyEquip.RemoveAll();
  m_modelIndex.RemoveAll();
  m_mapCount = 0;
}

const CCharacterPartDataMap& CCharacterPartTable::GetPartMap(int category) const {
  static const CCharacterPartDataMap kEmpty;
  // A function-static empty map lets an out-of-range category still return a reference.
  return category >= 0 && category < kMapCount ? m_maps[category] : kEmpty;
}
