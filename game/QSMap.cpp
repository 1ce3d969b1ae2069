/*
 * Reads the map records of data file 2 into an owned list with an id index, then reads seagull
 * paths and life-sound points from data file 6 and attaches them to records by field id. Records
 * must be loaded first, because attaching goes through Find. SelectField keeps a current and a
 * previous record, from which field class, kind tests and sound-bank choice follow.
 * CQSLifeSoundList copies the current record's sound points and plays them on random timers when
 * near the listener.
 */
#include "game/QSMap.h"

#include <algorithm>
#include <cstdlib>

#include "app/SoundService.h"
#include "core/DataFiles.h"
#include "core/MemPackDecodeFile.h"
#include "game/GameCore.h"

namespace {

// The smallest record of data file 2: an empty name, two empty texts and
// sixteen 32-bit words.
constexpr DWORD kMinMapRecordSize = 2 + 1 + 1 + 16 * 4;

DWORD BytesLeft(const CMemPack& stream) {
  const DWORD size = stream.GetBlockSize(), position = stream.GetPosition();
  // Gives 0 once the position is past the end, so count checks cannot wrap around.
  return position < size ? size - position : 0;
}

bool ReadMapRecord(CMemPack& s, CQSMapData& r) {
  if (!s.ReadScrambledWString(r.name)) return false;
  r.kind = s.ReadDWord();
  r.id = s.ReadDWord();
  r.param1 = s.ReadDWord();
  r.param2 = s.ReadDWord();
  // Stops before the texts once the stream has failed. All words except the signed block are read
  // as DWORDs.
  if (s.Failed() || !s.ReadString(r.text1) || !s.ReadString(r.text2)) return false;
  r.landNumber = s.ReadDWord();
  r.block0 = s.ReadDWord();
  for (int& word : r.block) word = s.ReadInt();
  r.param3 = s.ReadDWord();
  r.param4 = s.ReadDWord();
  r.seBankArea = s.ReadDWord();
  r.seBankTown = s.ReadDWord();
  r.seBankTownVariant = s.ReadDWord();
  r.param5 = s.ReadDWord();
  return !s.Failed();
}

using PathSet = std::vector<std::vector<D3DXVECTOR4>>;

// The seagull section: {field id, n, n paths {m, m points}} until field id 0.
// A path of m <= 0 points stays empty.
bool ReadSeagullSection(CMemPack& s, std::vector<std::pair<DWORD, PathSet>>& out) {
  for (;;) {
    const DWORD field = s.ReadDWord();
    if (s.Failed()) return false;
    if (field == 0) return true;
    // A negative count gives an empty entry; the file goes on after it.
    const int n = std::max(s.ReadInt(), 0);
    // Each path needs at least its 4-byte count, so a larger n cannot fit and is refused before
    // allocating.
    if (s.Failed() || static_cast<DWORD>(n) > BytesLeft(s) / 4) return false;
    PathSet paths(static_cast<std::size_t>(n));
    for (auto& path : paths) {
      const int m = std::max(s.ReadInt(), 0);
      // Each point takes 12 bytes.
      if (s.Failed() || static_cast<DWORD>(m) > BytesLeft(s) / 12) return false;
      if (m == 0) continue;
      path.reserve(static_cast<std::size_t>(m) + 1);
      for (int i = 0; i < m; ++i) {
        const float x = s.ReadFloat(), y = s.ReadFloat(), z = s.ReadFloat();
        path.emplace_back(x, y, z, 1.0f);
      }
      if (s.Failed()) return false;
      // The first point is repeated to close the loop, so three points are stored as four.
      path.push_back(path.front());
    }
    out.emplace_back(field, std::move(paths));
  }
}

// The life-sound section: {field id, k, k points {x, y, z, kind}} until 0.
bool ReadLifeSoundSection(CMemPack& s, std::vector<std::pair<DWORD, std::vector<SLifeSound>>>& out) {
  for (;;) {
    const DWORD field = s.ReadDWord();
    if (s.Failed()) return false;
    if (field == 0) return true;
    const int k = std::max(s.ReadInt(), 0);
    // Each point takes 16 bytes: three floats and a kind.
    if (s.Failed() || static_cast<DWORD>(k) > BytesLeft(s) / 16) return false;
    std::vector<SLifeSound> points(static_cast<std::size_t>(k));
    for (auto& p : points) {
      p.x = s.ReadFloat();
      p.y = s.ReadFloat();
      p.z = s.ReadFloat();
      p.kind = s.ReadInt();
    }
    if (s.Failed()) return false;
    out.emplace_back(field, std::move(points));
  }
}

float NextLifeSoundTimer() {
  // Gives a whole number of seconds from 5 to 12.
  return static_cast<float>(5 + std::rand() % 8);
}

}  // namespace

BOOL CQSMap::LoadAll() {
  std::string path2, path6;
  if (!GetDataFilePath(2, path2) || !GetDataFilePath(6, path6)) return 0;
  if (!Load(path2.c_str())) return 0;
  return LoadSeagullPaths(path6.c_str());
}

BOOL CQSMap::Load(LPCSTR path) {
  CMemPackDecodeFile file;
  if (!file.Open(path)) return 0;
  const BOOL result = Load(file);
  file.Close();
  return result;
}

BOOL CQSMap::Load(CMemPack& stream) {
  const DWORD count = stream.ReadDWord();
  // One record takes at least kMinMapRecordSize bytes, so a larger count is refused up front. A
  // failure partway keeps the records already read.
  if (stream.Failed() || count > BytesLeft(stream) / kMinMapRecordSize) return 0;
  for (DWORD i = 0; i < count; ++i) {
    auto record = std::make_unique<CQSMapData>();
    if (!ReadMapRecord(stream, *record)) return 0;
    // A duplicate id points the index at the later record, while both records stay in the list.
    m_byId[static_cast<int>(record->id)] = record.get();
    m_records.push_back(std::move(record));
  }
  return 1;
}

BOOL CQSMap::LoadSeagullPaths(LPCSTR path) {
  CMemPackDecodeFile file;
  if (!file.Open(path)) return 0;
  const BOOL result = LoadSeagullPaths(file);
  file.Close();
  return result;
}

BOOL CQSMap::LoadSeagullPaths(CMemPack& stream) {
  // The leading word is read and not used.
  stream.ReadDWord();
  if (stream.Failed()) return 0;
  std::vector<std::pair<DWORD, PathSet>> paths;
  std::vector<std::pair<DWORD, std::vector<SLifeSound>>> sounds;
  if (!ReadSeagullSection(stream, paths) || !ReadLifeSoundSection(stream, sounds)) return 0;
  // Field ids with no record are dropped. An empty sound list never replaces the sounds a record
  // already has.
  for (auto& [field, set] : paths)
    if (CQSMapData* record = Find(static_cast<int>(field))) record->seagullPaths = std::move(set);
  for (auto& [field, points] : sounds)
    if (CQSMapData* record = Find(static_cast<int>(field)); record && !points.empty())
      record->lifeSounds = std::move(points);
  return 1;
}

BOOL CQSMap::SelectField(int id) {
  // The previous field is replaced even when id is not found, and the current field then becomes
  // null.
  m_previous = m_current;
  m_current = Find(id);
  return m_current ? 1 : 0;
}

void CQSMap::Clear() {
  m_current = nullptr;
  m_previous = nullptr;
  m_byId.clear();
  m_records.clear();
}

void CQSMap::SetFieldState(int id, BYTE stateByte, int stateValue1, int stateValue3) {
  if (CQSMapData* record = Find(id)) {
    record->stateByte = stateByte;
    record->stateValue1 = stateValue1;
    record->stateValue3 = stateValue3;
  }
}

void CQSMap::SetFieldValues(int id, int fieldValue2, int fieldValue3) {
  if (CQSMapData* record = Find(id)) {
    record->fieldValue2 = fieldValue2;
    record->fieldValue3 = fieldValue3;
  }
}

CQSMapData* CQSMap::Find(int id) const {
  const auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : it->second;
}

int CQSMap::GetFieldClass() const {
  // With no field selected, the class is 1.
  if (!m_current) return 1;
  switch (m_current->kind) {
    case 0:
    case 6:
    case 7:
    case 8:
      return 0;
    case 1:
    case 3:
    case 4:
    case 5:
      return 1;
    default:
      return 2;
  }
}

BOOL CQSMap::IsMoveBetweenSeaAreas() const {
  // True only when moving between two different records of kind 0.
  return m_current && m_previous && m_current != m_previous && m_current->kind == 0 && m_previous->kind == 0;
}

BOOL CQSMap::IsFieldKind6To8() const {
  const int kind = GetFieldKind();
  return kind >= 6 && kind <= 8;
}

BOOL CQSMap::IsFieldKind2Or9Or10() const {
  const int kind = GetFieldKind();
  return kind == 2 || kind == 9 || kind == 10;
}

BOOL CQSMap::LoadFieldSoundBanks(int seaArgument, int townArgument) const {
  // With no field there is nothing to load, and the result is 1. A missing sound service, or an
  // unknown kind, gives 0.
  if (!m_current) return 1;
  ISoundService* sound = GetSoundService();
  switch (m_current->kind) {
    case 0:
      return sound ? sound->LoadSeBanksAtSea(seaArgument) : 0;
    case 1:
    case 2:
    case 6:
      return sound ? sound->LoadSeBanksForTown(static_cast<int>(m_current->seBankTown),
                                               static_cast<int>(m_current->seBankTownVariant), townArgument)
                   : 0;
    case 10:
      return sound ? sound->LoadSeBanksForTown(2, 2, 0) : 0;
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
      return sound ? sound->LoadSeBanksForArea(static_cast<int>(m_current->seBankArea), townArgument) : 0;
    default:
      return 0;
  }
}

// Empties the list first, so calling it again after SelectField replaces the old sounds.
void CQSLifeSoundList::Build(const CQSMap& map) {
  RemoveAll();
  const CQSMapData* record = map.GetCurrent();
  if (!record) return;
  for (const SLifeSound& point : record->lifeSounds) {
    CQSChildLifeSound sound;
    sound.kind = point.kind;
    sound.x = point.x;
    sound.y = point.y;
    sound.z = point.z;
    sound.w = 1.0f;
    sound.timer = NextLifeSoundTimer();
    m_sounds.push_back(sound);
  }
}

void CQSLifeSoundList::Update(float dt, const D3DXVECTOR4& listener) {
  for (CQSChildLifeSound& sound : m_sounds) {
    // Kinds above 5 are skipped. Timers count down only within kRange of the listener, so sounds
    // out of range pause.
    if (sound.kind > 5) continue;
    const float dx = sound.x - listener.x, dy = sound.y - listener.y, dz = sound.z - listener.z;
    if (dx * dx + dy * dy + dz * dz >= kRange * kRange) continue;
    sound.timer -= dt;
    if (sound.timer > 0.0f) continue;
    // Only kinds 0 and 1 play. Kinds 2 to 5, and any sound with no service, just restart the
    // timer.
    if (sound.kind == 0 || sound.kind == 1) {
      if (ISoundService* service = GetSoundService())
        service->PlaySe3D(sound.kind == 0 ? kSoundKind0 : kSoundKind1, 0, sound.x, sound.y, sound.z, 0);
    }
    sound.timer = NextLifeSoundTimer();
  }
}

void CQSLifeSoundList::Update(float dt) {
  // Uses the player's position, so a player character must exist.
  Update(dt, GetPlayerCharacter()->GetPositionVector());
}
