// The ship data table (data file 18, "1000\cg000002.bin"): what every ship
// model needs to know about ship kinds. Which models, motions and textures
// make up a ship design, the hull colour sets, the sail and flag catalogue and
// the sail texture tables. Loaded once at the 3D start, read-only afterwards.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win32/Win32Types.h"

class CMemPack;

// One entry of a range array: values from `first` on map to indexes from
// `index` on.
struct SShipRange {
  WORD first = 0;
  WORD index = 0;
};

// A ship design: thirty u16 values. Model ids become resource ids
// 0x3000000 + id, textures 0x3010000 + id, motions 0x3020000 + id, effect
// positions 0x3030000 + id.
struct SShipRecord {
  static constexpr DWORD kSize = 60;
  enum EValue : int {
    kHullModel = 0,
    kEffectPositions = 1,
    kWaterMaskModel = 2,
    kSizeClass = 3,
    kEffectScaleLow = 4,
    kHullTexture = 7,  // 7 + colour selector 0..2
    kEmblemTexture = 10,
    kRigModel = 17,         // 17 + rig index 0..4
    kSimplifiedModel = 22,  // 22 + rig index 0..4
    kHullMotionMode3 = 27,
    kHullMotion = 28,
  };
  WORD values[30] = {};

  WORD Get(int index) const { return index >= 0 && index < 30 ? values[index] : 0xFFFF; }
  // A value with the top bit set (0xFFFF among them) names nothing.
  static bool IsNone(WORD value) { return (value & 0x8000) != 0; }
  // The scale of state effect 16, stored as a float over values 4 and 5.
  float GetEffectScale() const;
};

// A hull colour set: the selector picks the hull texture (record value
// 7 + selector); colours 0x00BBGGRR 1..7 (index 0..6); the specular power.
struct SShipColourRecord {
  static constexpr DWORD kSize = 36;
  int selector = 0;
  DWORD colours[7] = {};
  float power = 0;
};

// A sail number's models and animation. Models 0..2 are the alternate set for
// sail states 0, 1, 2; models 3..5 the normal set.
struct CSailData {
  static constexpr DWORD kSize = 20;
  WORD kind = 0;  // animation kind 0..5
  WORD models[6] = {};
  WORD spare = 0;
  float swingScale = 0;
};

// A flag: its model and its motions in weak, medium and strong wind.
struct SShipFlagRecord {
  WORD model = 0xFFFF;
  WORD motions[3] = {0xFFFF, 0xFFFF, 0xFFFF};
};

// One ship kind: its record key and type (3 = no record; 1 and 2 mark foam
// ships).
struct SShipItem {
  WORD recordKey = 0;
  WORD type = 0;
};

// An owner-chosen hull colour pair (materials 1 and 2).
struct SShipColourPair {
  DWORD first = 0;
  DWORD second = 0;
};

class CShipDataTable {
 public:
  static constexpr WORD kNoTextureSet = 0xFFFF;
  static constexpr WORD kNoRecordType = 3;

  // Data file 18 from the data folder.
  BOOL Load();
  // The table from a file; 0 when it cannot be opened or is malformed.
  BOOL Load(LPCSTR path);
  // The table from a stream holding the file's content. 0 on a short read, a
  // count whose elements do not fit in the bytes left, or a range array whose
  // first values do not ascend; what was read before the fault stays.
  BOOL Load(CMemPack& stream);
  void RemoveAll();

  // The ship item of a kind, or null.
  const SShipItem* FindItem(int kind) const;
  // The ship record of a kind, or null (no item, type 3, or no record).
  const SShipRecord* GetShipRecord(int kind) const;

  // Reads by index; null or none past the counts.
  const SShipColourRecord* GetColourRecord(int number) const;  // numbered from 1
  const SShipFlagRecord* GetFlagRecord(int number) const;      // numbered from 1
  const SShipColourPair* GetColourPair(int number) const;      // numbered from 1
  WORD GetSailColourTexture(int index) const { return At(m_sailColourTextures, index); }
  WORD GetEmblemTexture(int index) const { return At(m_emblemTextures, index); }
  WORD GetThirdSailTexture(int index) const { return At(m_thirdSailTextures, index); }
  WORD GetSailTextureSet() const { return m_sailTextureSet; }
  // The sail data of a sail number, or null.
  const CSailData* FindSailData(DWORD number) const;
  const std::map<DWORD, CSailData>& GetSailData() const { return m_sailData; }
  const std::vector<SShipFlagRecord>& GetFlagRecords() const { return m_flags; }

  int GetShipRecordCount() const { return static_cast<int>(m_records.size()); }
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  int GetColourRecordCount() const { return static_cast<int>(m_colours.size()); }
  int GetColourPairCount() const { return static_cast<int>(m_pairs.size()); }
  const std::vector<DWORD>& GetTrailing() const { return m_trailing; }

  // The range lookup: the index that `value` maps to through `ranges`, or -1
  // when it lies below the first range or the index is not below `count`.
  static int LookupRange(const std::vector<SShipRange>& ranges, int value, int count);

 private:
  static WORD At(const std::vector<WORD>& array, int index) {
    return index >= 0 && index < static_cast<int>(array.size()) ? array[index] : 0xFFFF;
  }

  std::vector<SShipRange> m_recordRanges;
  std::vector<SShipRange> m_kindRanges;
  std::vector<SShipRecord> m_records;
  std::vector<SShipColourRecord> m_colours;
  std::vector<WORD> m_sailColourTextures;
  std::vector<WORD> m_emblemTextures;
  std::vector<WORD> m_thirdSailTextures;
  WORD m_sailTextureSet = kNoTextureSet;
  std::map<DWORD, CSailData> m_sailData;
  std::vector<SShipFlagRecord> m_flags;
  std::vector<SShipItem> m_items;
  std::vector<SShipColourPair> m_pairs;
  std::vector<DWORD> m_trailing;
};

// The process's ship data table.
CShipDataTable& GetShipDataTable();
