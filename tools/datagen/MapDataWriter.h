// Writers of the map data: the field records (data file 2,
// "1000\local\dt000000.bin") and the seagull paths and life-sound points of
// the fields (data file 6, "1000\gb000006.bin"), both in the compressed
// container.
//
// Data file 2: u32 count, then per record: name (scrambled wide string), u32
// kind, u32 id, u32 param1, u32 param2, text1, text2 (narrow strings), u32
// land number, u32 block word 0, i32 block words 1..4, u32 param3, u32
// param4, u32 sound bank area, u32 town bank, u32 town bank variant, u32
// param5.
//
// Data file 6: u32 (not read), the seagull section {u32 field id, i32 path
// count, paths {i32 point count, points x, y, z}} ending at field id 0, then
// the life-sound section {u32 field id, i32 point count, points {x, y, z, i32
// kind}} ending at field id 0.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct MapFieldDef {
  std::u16string name;
  DWORD kind = 0;
  DWORD id = 0;
  DWORD param1 = 0, param2 = 0;
  std::string text1, text2;
  DWORD landNumber = 0;
  DWORD block0 = 0;
  int block[4] = {};
  DWORD param3 = 0, param4 = 0;
  DWORD seBankArea = 0, seBankTown = 0, seBankTownVariant = 0;
  DWORD param5 = 0;
};

struct MapPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct MapLifeSoundDef {
  MapPoint at;
  int kind = 0;
};

struct MapFieldExtrasDef {
  DWORD fieldId = 0;
  // Open paths: the reader closes each loop itself.
  std::vector<std::vector<MapPoint>> seagullPaths;
  std::vector<MapLifeSoundDef> lifeSounds;
};

struct MapDataDef {
  std::vector<MapFieldDef> fields;
  std::vector<MapFieldExtrasDef> extras;
};

// Decoded contents; false when a name cannot be scrambled.
bool BuildMapFieldContent(const std::vector<MapFieldDef>& fields, Bytes& out);
Bytes BuildMapExtrasContent(const std::vector<MapFieldExtrasDef>& extras);
bool WriteMapData(const std::filesystem::path& file2, const std::filesystem::path& file6, const MapDataDef& map,
                  std::string& error);

// The demo world's fields: the harbour town (0x8010000, kind 1, the town's
// land number and sound banks) with gull paths over the harbour and life
// sounds along the town walks, and the open sea of the voyage (0x4010000,
// kind 0).
MapDataDef DemoMapData();

}  // namespace datagen
