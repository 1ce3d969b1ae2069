// The map data: one record per field of the world (a sea area, a town, a
// harbour) read from data file 2, extended from data file 6 with the seagull
// paths and the ambient life-sound points of each field; the current and the
// previous field; and the ambient life sounds played around the listener.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MemPack.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

// An ambient sound point: kind (0 and 1 play, 2..5 are silent, above 5 never
// updated) and position.
struct SLifeSound {
  int kind = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

class CQSMapData {
 public:
  std::u16string name;
  DWORD kind = 0;
  DWORD id = 0;
  DWORD param1 = 0, param2 = 0, param3 = 0, param4 = 0;
  DWORD seBankArea = 0;
  DWORD seBankTown = 0, seBankTownVariant = 0;
  DWORD param5 = 0;
  std::string text1, text2;
  DWORD landNumber = 0;
  DWORD block0 = 0;
  int block[4] = {};
  BYTE stateByte = 3;
  int stateValue1 = 0, stateValue3 = 0;
  int fieldValue2 = 0, fieldValue3 = 0;
  // Closed paths: the last point repeats the first (w = 1).
  std::vector<std::vector<D3DXVECTOR4>> seagullPaths;
  std::vector<SLifeSound> lifeSounds;
};

class CQSMap {
 public:
  CQSMap() = default;
  ~CQSMap() { Clear(); }
  CQSMap(const CQSMap&) = delete;
  CQSMap& operator=(const CQSMap&) = delete;

  // Data file 2, then data file 6 (both from the data folder); 1 when both
  // load.
  BOOL LoadAll();
  // Data file 2: u32 count, then the records. A file that cannot be read or
  // whose content is malformed answers 0; records read before the fault stay.
  BOOL Load(LPCSTR path);
  BOOL Load(CMemPack& stream);
  // Data file 6: u32 (skipped), the seagull section and the life-sound
  // section, each ending at field id 0. All or nothing: a malformed file
  // answers 0 and changes no record. The payload of a field id that names no
  // record is read and skipped.
  BOOL LoadSeagullPaths(LPCSTR path);
  BOOL LoadSeagullPaths(CMemPack& stream);

  // previous = current; current = the record of id (null when none); 1 when
  // found.
  BOOL SelectField(int id);
  void Clear();
  void SetFieldState(int id, BYTE stateByte, int stateValue1, int stateValue3);
  void SetFieldValues(int id, int fieldValue2, int fieldValue3);

  CQSMapData* Find(int id) const;
  const CQSMapData* GetCurrent() const { return m_current; }
  const CQSMapData* GetPrevious() const { return m_previous; }
  std::size_t GetCount() const { return m_records.size(); }
  const std::vector<std::unique_ptr<CQSMapData>>& GetRecords() const { return m_records; }

  // Queries on the current record.
  int GetFieldKind() const { return m_current ? static_cast<int>(m_current->kind) : -1; }
  // 0 for sea fields (kinds 0, 6, 7, 8), 1 for kinds 1, 3, 4, 5 and without
  // a record, 2 otherwise.
  int GetFieldClass() const;
  BOOL IsMoveBetweenSeaAreas() const;
  int GetCurrentFieldId() const { return m_current ? static_cast<int>(m_current->id) : -1; }
  int GetCurrentLandNumber() const { return m_current ? static_cast<int>(m_current->landNumber) : -1; }
  BOOL IsOpenSeaField() const { return GetFieldKind() == 0; }
  BOOL IsFieldKind6To8() const;
  BOOL IsFieldKind2Or9Or10() const;
  BOOL IsFieldKind1() const { return GetFieldKind() == 1; }
  BOOL IsFieldKind3() const { return GetFieldKind() == 3; }
  BOOL IsFieldKind5() const { return GetFieldKind() == 5; }
  BOOL IsFieldKind9() const { return GetFieldKind() == 9; }

  // Loads the sound-effect banks for the current record's kind through the
  // sound service; 1 without a current record, 0 for kinds without banks or
  // without a sound service.
  BOOL LoadFieldSoundBanks(int seaArgument, int townArgument) const;

 private:
  std::map<int, CQSMapData*> m_byId;
  std::vector<std::unique_ptr<CQSMapData>> m_records;
  CQSMapData* m_current = nullptr;
  CQSMapData* m_previous = nullptr;
};

// One ambient sound and its countdown (seconds).
struct CQSChildLifeSound {
  int kind = 6;
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
  float timer = 10.0f;
};

class CQSLifeSoundList {
 public:
  // Sounds farther than this from the listener are skipped.
  static constexpr float kRange = 50000.0f;
  static constexpr int kSoundKind0 = 515;
  static constexpr int kSoundKind1 = 516;

  // One sound per point of the current record, each starting at 5 + rand() % 8
  // seconds; an empty list without a current record.
  void Build(const CQSMap& map);
  // Counts each sound in range of the listener down by dt; one that runs out
  // plays (kinds 0 and 1) and starts again at 5 + rand() % 8 seconds.
  void Update(float dt, const D3DXVECTOR4& listener);
  // The same around the game core's own character.
  void Update(float dt);
  void RemoveAll() { m_sounds.clear(); }
  const std::list<CQSChildLifeSound>& GetSounds() const { return m_sounds; }

 private:
  std::list<CQSChildLifeSound> m_sounds;
};
