// Writer of the ship data table, data file 18 ("1000\cg000002.bin"), a plain
// little-endian file; every count is a u32 followed by its elements:
//  1. record ranges (u16 first record key, u16 first index)
//  2. kind ranges (u16 first ship kind, u16 first index)
//  3. ship records (thirty u16)
//  4. colour records (int32 selector, seven u32 colours 0x00BBGGRR, float power)
//  5. sail colour textures, 6. emblem textures, 7. third sail textures (u16)
//  8. the shared sail texture set id (one u16, no count)
//  9. sail data (u32 sail number, u16 animation kind, six u16 models, u16 0,
//     float swing scale)
// 10. flag records (u16 model, three u16 motions: weak, medium, strong wind)
// 11. ship items (u16 record key, u16 type: 3 no record, 1 and 2 foam ships)
// 12. alternate hull colour pairs (two u32 colours)
// 13. a trailing array of u32
#pragma once

#include <array>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct ShipRangeDef {
  WORD first;
  WORD index;
};
struct ShipColourDef {
  int selector;
  std::array<DWORD, 7> colours;
  float power;
};
struct SailDataDef {
  DWORD number;
  WORD kind;
  std::array<WORD, 6> models;  // alternate set for states 0..2, then the normal set
  float swingScale;
};
struct ShipFlagDef {
  WORD model;
  std::array<WORD, 3> motions;
};
struct ShipItemDef {
  WORD recordKey;
  WORD type;
};

struct ShipTableDef {
  std::vector<ShipRangeDef> recordRanges;
  std::vector<ShipRangeDef> kindRanges;
  std::vector<std::array<WORD, 30>> records;
  std::vector<ShipColourDef> colours;
  std::vector<WORD> sailColourTextures;
  std::vector<WORD> emblemTextures;
  std::vector<WORD> thirdSailTextures;
  WORD sailTextureSet = 0xFFFF;
  std::vector<SailDataDef> sails;
  std::vector<ShipFlagDef> flags;
  std::vector<ShipItemDef> items;
  std::vector<std::pair<DWORD, DWORD>> colourPairs;
  std::vector<DWORD> trailing;
};

// A ship record with every value none (0xFFFF).
std::array<WORD, 30> EmptyShipRecord();
// Stores a float over record values `at` and `at + 1` (low half first).
void SetShipRecordFloat(std::array<WORD, 30>& record, int at, float value);

Bytes BuildShipTableFile(const ShipTableDef& table);

// A ship effect positions block (resource type 5): int32 0; int32[14] group
// counts; int32[14] first matrix indexes; 12 bytes 0; then the matrices
// (sixteen floats each, row-major, translation in the last row), group 1's
// first. `groups[g]` holds group g + 1 (at most 14 groups).
using ShipMatrix = std::array<float, 16>;
Bytes BuildShipEffectPositions(const std::vector<std::vector<ShipMatrix>>& groups);
// A matrix that only translates.
ShipMatrix ShipTranslation(float x, float y, float z);

// The demo world's ship table: every ship kind of the data tables' catalogue.
ShipTableDef DemoShipTable();

}  // namespace datagen
