#include "core/DataTables.h"

#include "core/MemPackDecodeFile.h"

bool CDataAmmo::Read(CMemPack& stream) {
  return stream.ReadScrambledWString(m_name) != 0;
}

bool CDataCannon::Read(CMemPack& stream) {
  if (!stream.ReadScrambledWString(m_name) || !stream.ReadScrambledWString(m_secondText)) return false;
  for (int& v : m_values) v = stream.ReadInt();
  return !stream.Failed();
}

bool CDataShipKind::Read(CMemPack& stream) {
  if (!stream.ReadScrambledWString(m_name) || !stream.ReadScrambledWString(m_secondText)) return false;
  int file[7];
  for (int& v : file) v = stream.ReadInt();
  for (float& f : m_floats) f = stream.ReadFloat();
  // File ints 5..7 first, then 1..4.
  for (int i = 0; i < 3; ++i) m_values[i] = file[4 + i];
  for (int i = 0; i < 4; ++i) m_values[3 + i] = file[i];
  return !stream.Failed();
}

bool CDataEmotion::Read(CMemPack& stream) {
  if (!stream.ReadScrambledWString(m_name)) return false;
  m_value1 = stream.ReadWord();
  m_value2 = stream.ReadWord();
  const SHORT count = stream.ReadShort();
  if (stream.Failed() || count < 0) return false;
  if (static_cast<DWORD>(count) * 2 > stream.GetBlockSize() - stream.GetPosition()) return false;
  m_values.clear();
  for (SHORT i = 0; i < count; ++i) m_values.push_back(static_cast<char16_t>(stream.ReadWord()));
  return !stream.Failed();
}

bool CDataEquipWeapon::Read(CMemPack& stream) {
  m_value1 = stream.ReadWord();
  m_value2 = stream.ReadWord();
  m_value3 = stream.ReadInt();
  return !stream.Failed();
}

BOOL SDataTables::Load(CMemPack& stream) {
  DeleteAll();
  const DWORD directory = stream.ReadDWord();
  if (stream.Failed() || directory > (stream.GetBlockSize() - stream.GetPosition()) / 8) return FALSE;
  stream.Seek(stream.GetPosition() + directory * 8);
  CDataBaseTableMap* const tables[] = {&ammo, &cannons, &shipKinds, &emotions, &equipWeapons};
  for (CDataBaseTableMap* table : tables)
    if (!table->Load(stream)) return FALSE;
  return TRUE;
}

BOOL SDataTables::Load(LPCSTR path) {
  DeleteAll();
  CMemPackDecodeFile file;
  if (!file.Open(path)) return FALSE;
  return Load(static_cast<CMemPack&>(file));
}

void SDataTables::DeleteAll() {
  ammo.DeleteAll();
  cannons.DeleteAll();
  shipKinds.DeleteAll();
  emotions.DeleteAll();
  equipWeapons.DeleteAll();
}
