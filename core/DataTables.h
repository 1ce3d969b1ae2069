// The game's data tables (data file 3, "1000\local\dt000001.bin"): five
// tables of records keyed by a 32-bit id (ammunition, cannons, ship kinds,
// emotions, equipped weapons). Records carry no sizes of their own, so every
// read is checked against the decoded content: a table with no records, a
// negative emotion count or content shorter than its counts fails the load.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/MemPack.h"
#include "platform/win32/Win32Types.h"

class CDataBaseObject {
 public:
  virtual ~CDataBaseObject() = default;
  DWORD GetId() const { return m_id; }
  const std::u16string& GetName() const { return m_name; }
  const std::u16string& GetSecondText() const { return m_secondText; }

  DWORD m_id = 0;
  std::u16string m_name;
  std::u16string m_secondText;
};

class CDataAmmo : public CDataBaseObject {
 public:
  // After the id: name.
  bool Read(CMemPack& stream);
};

class CDataCannon : public CDataBaseObject {
 public:
  // After the id: name, second text, ten ints.
  bool Read(CMemPack& stream);
  // A value summed over a ship's cannons, the cannon kind, and the range in
  // hundredths of world units.
  int GetValue() const { return m_values[0]; }
  int GetKind() const { return m_values[2]; }
  int GetRange() const { return m_values[3]; }
  int m_values[10] = {};
};

class CDataShipKind : public CDataBaseObject {
 public:
  // After the id: name, second text, seven ints, six floats. The record keeps
  // the file's ints 5 to 7 first and then ints 1 to 4 (m_values[0..2] = file
  // ints 5..7, m_values[3..6] = file ints 1..4), then the floats in file order.
  bool Read(CMemPack& stream);
  // The ship's dimensions in hundredths of world units: the two parts of its
  // length, its beam and a fourth measure.
  int GetLengthFore() const { return m_values[3]; }
  int GetLengthAft() const { return m_values[4]; }
  int GetBeam() const { return m_values[5]; }
  int GetMeasure40() const { return m_values[6]; }
  int m_values[7] = {};
  float m_floats[6] = {};
};

class CDataEmotion : public CDataBaseObject {
 public:
  // After the id: name, u16, u16, a signed 16-bit count n (not negative), n u16.
  bool Read(CMemPack& stream);
  // The action the emotion answers (the first of the n values); 0xFFFF when
  // the record has none.
  WORD GetAction() const { return m_values.empty() ? 0xFFFF : static_cast<WORD>(m_values[0]); }
  WORD m_value1 = 0;
  WORD m_value2 = 0;
  std::u16string m_values;
};

class CDataEquipWeapon : public CDataBaseObject {
 public:
  // After the id: u16, u16, int (no texts).
  bool Read(CMemPack& stream);
  // How the weapon is carried, and whether it stays out of the first hand.
  WORD GetCarryKind() const { return m_value1; }
  BOOL IsNotInFirstHand() const { return m_value2 != 0; }
  WORD m_value1 = 0;
  WORD m_value2 = 0;
  int m_value3 = 0;
};

// A table of records by id, owning them.
class CDataBaseTableMap {
 public:
  virtual ~CDataBaseTableMap() = default;
  // Reads the table at the stream's cursor: u32 count (not 0), then the
  // records; a later record with an id already read replaces the earlier. All
  // or nothing: 1, or 0 with the table empty.
  virtual BOOL Load(CMemPack& stream) = 0;
  // Deletes every record.
  virtual void DeleteAll() { m_records.clear(); }

  const CDataBaseObject* Find(DWORD id) const {
    const auto it = m_records.find(id);
    return it == m_records.end() ? nullptr : it->second.get();
  }
  std::size_t GetCount() const { return m_records.size(); }
  // The records in id order.
  auto begin() const { return m_records.begin(); }
  auto end() const { return m_records.end(); }

 protected:
  std::map<DWORD, std::unique_ptr<CDataBaseObject>> m_records;
};

template <class TRecord>
class CDataBaseTableTemplate : public CDataBaseTableMap {
 public:
  BOOL Load(CMemPack& stream) override {
    DeleteAll();
    const DWORD count = stream.ReadDWord();
    // Every record holds at least its id: a count the rest cannot hold fails
    // before anything is allocated.
    if (stream.Failed() || count == 0 || count > (stream.GetBlockSize() - stream.GetPosition()) / 4) return FALSE;
    for (DWORD i = 0; i < count; ++i) {
      auto record = std::make_unique<TRecord>();
      record->m_id = stream.ReadDWord();
      if (stream.Failed() || !record->Read(stream) || stream.Failed()) {
        DeleteAll();
        return FALSE;
      }
      const DWORD id = record->m_id;
      m_records[id] = std::move(record);
    }
    return TRUE;
  }
  const TRecord* FindRecord(DWORD id) const { return static_cast<const TRecord*>(Find(id)); }
};

class CDataAmmoTable : public CDataBaseTableTemplate<CDataAmmo> {};
class CDataCannonTable : public CDataBaseTableTemplate<CDataCannon> {};
class CDataShipKindTable : public CDataBaseTableTemplate<CDataShipKind> {};
class CDataEmotionTable : public CDataBaseTableTemplate<CDataEmotion> {};
class CDataEquipWeaponTable : public CDataBaseTableTemplate<CDataEquipWeapon> {};

// The five tables of data file 3 in file order.
struct SDataTables {
  CDataAmmoTable ammo;
  CDataCannonTable cannons;
  CDataShipKindTable shipKinds;
  CDataEmotionTable emotions;
  CDataEquipWeaponTable equipWeapons;

  // Reads the decoded content: u32 directory count D, D x 8 bytes skipped,
  // then the five tables. The first table that fails ends the load with 0.
  BOOL Load(CMemPack& stream);
  // The same from the compressed container file (data file 3); 0 when it
  // cannot be opened or decoded.
  BOOL Load(LPCSTR path);
  void DeleteAll();
};
