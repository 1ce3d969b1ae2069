// Writer of the data tables (data file 3, "1000\local\dt000001.bin"): a
// compressed container holding u32 directory count D, D x 8 bytes (unused by
// the reader), then five tables back to back (ammunition, cannons, ship kinds,
// emotions, equipped weapons), each a u32 record count and the records. Every
// record starts with its u32 id; texts are scrambled wide strings.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct AmmoDef {
  DWORD id;
  std::u16string name;
};
struct CannonDef {
  DWORD id;
  std::u16string name, secondText;
  int values[10];
};
struct ShipKindDef {
  DWORD id;
  std::u16string name, secondText;
  int values[7];  // in file order
  float floats[6];
};
struct EmotionDef {
  DWORD id;
  std::u16string name;
  WORD value1, value2;
  std::vector<WORD> values;
  int countOverride = -1;  // when >= 0: the count written instead of values.size() (for damaged tables)
};
struct EquipWeaponDef {
  DWORD id;
  WORD value1, value2;
  int value3;
};

struct DataTablesDef {
  DWORD directoryCount = 5;
  std::vector<AmmoDef> ammo;
  std::vector<CannonDef> cannons;
  std::vector<ShipKindDef> shipKinds;
  std::vector<EmotionDef> emotions;
  std::vector<EquipWeaponDef> equipWeapons;
};

// The decoded content; false when a text cannot be scrambled (a unit that
// would scramble to 0).
bool BuildDataTablesContent(const DataTablesDef& tables, Bytes& out);
bool WriteDataTables(const std::filesystem::path& path, const DataTablesDef& tables, std::string& error);

// The tables of the demo data set.
DataTablesDef DemoDataTables();

}  // namespace datagen
