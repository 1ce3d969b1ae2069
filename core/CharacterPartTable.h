// The character part tables (data file 16, "1000\cg000000.bin"): up to seven
// maps from a 16-bit part id to its 56-byte part record, and the body
// equipment map (part id to a 32-bit value). Data file 17 (the character model
// index) loads with them.
#pragma once

#include <array>
#include <cstring>
#include <unordered_map>

#include "core/CharaModelIndex.h"
#include "core/MemPack.h"
#include "platform/win32/Win32Types.h"

// A part record, held as stored (the characters and ships read its fields).
struct CCharacterPartData {
  static constexpr DWORD kSize = 56;
  BYTE bytes[kSize] = {};

  // The four model ids (variants) at the start of the record.
  WORD GetModelId(int variant) const {
    if (variant < 0 || variant > 3) return 0xFFFF;
    return static_cast<WORD>(bytes[2 * variant] | (bytes[2 * variant + 1] << 8));
  }
  // The flags word after them.
  WORD GetFlags() const { return static_cast<WORD>(bytes[8] | (bytes[9] << 8)); }
};

class CCharacterPartDataMap {
 public:
  // The part record, or null.
  const CCharacterPartData* Find(WORD partId) const {
    const auto it = m_parts.find(partId);
    return it == m_parts.end() ? nullptr : &it->second;
  }
  void SetAt(WORD partId, const CCharacterPartData& data) { m_parts[partId] = data; }
  void RemoveAll() { m_parts.clear(); }
  std::size_t GetCount() const { return m_parts.size(); }

 private:
  std::unordered_map<WORD, CCharacterPartData> m_parts;
};

class CCharacterBodyEquipMap {
 public:
  // Value 0 or no entry allows; value 1 allows only with flag 1; any other
  // value forbids.
  BOOL IsAllowed(DWORD partId, int flag) const {
    const auto it = m_values.find(partId);
    if (it == m_values.end() || it->second == 0) return TRUE;
    if (it->second == 1) return flag == 1 ? TRUE : FALSE;
    return FALSE;
  }
  void SetAt(DWORD partId, DWORD value) { m_values[partId] = value; }
  void RemoveAll() { m_values.clear(); }
  std::size_t GetCount() const { return m_values.size(); }

 private:
  std::unordered_map<DWORD, DWORD> m_values;
};

class CCharacterPartTable {
 public:
  static constexpr int kMapCount = 7;

  // Data files 16 and 17 from the data folder.
  BOOL Load();
  // The same from the given files. All or nothing: 0 (and everything empty)
  // on a file that cannot be opened, a short read, a count of 0, or more than
  // seven part maps.
  BOOL Load(LPCSTR partFile, LPCSTR modelIndexFile);
  // Reads data file 16's content.
  BOOL LoadParts(CMemPack& stream);
  void RemoveAll();

  // Map `category` (0..6); an empty map outside.
  const CCharacterPartDataMap& GetPartMap(int category) const;
  const CCharacterBodyEquipMap& GetBodyEquipMap() const { return m_bodyEquip; }
  const CCharaModelIndex& GetModelIndex() const { return m_modelIndex; }
  int GetMapCount() const { return m_mapCount; }

 private:
  std::array<CCharacterPartDataMap, kMapCount> m_maps;
  CCharacterBodyEquipMap m_bodyEquip;
  CCharaModelIndex m_modelIndex;
  int m_mapCount = 0;
};
