// Writers of the character tables, plain little-endian files:
//  - data file 16 ("1000\cg000000.bin"): u32 map count M (at most 7); M part
//    maps, each u32 count K then K x (u32 part id, 56-byte part record); the
//    body equipment map, u32 count E then E x (u32 part id, u32 value);
//  - data file 17 ("1000\cg000001.bin"), the model index: u32 range count R,
//    R x u32 (low 16 bits first id, high 16 bits dense index); u32 kind count
//    N; u32 list count L; N x 16-byte kind records; N x L lists, each u32
//    count c then c x 12-byte variant records;
//  - data file 15 ("1000\idata.bin"), the item table: u32 count, then
//    count x (u32 id, u16, u16).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct PartRecordDef {
  DWORD partId;
  std::array<BYTE, 56> record;
};
struct PartTableDef {
  std::vector<std::vector<PartRecordDef>> maps;
  std::vector<std::pair<DWORD, DWORD>> bodyEquip;
};

struct ModelIndexDef {
  std::vector<std::pair<WORD, WORD>> ranges;  // first id, dense index
  std::vector<std::array<BYTE, 16>> kinds;
  DWORD listCount = 1;
  // lists[kind * listCount + list] = the variant records of that list.
  std::vector<std::vector<std::array<BYTE, 12>>> lists;
};

struct ItemDef {
  DWORD id;
  WORD value1, value2;
};

Bytes BuildPartTableFile(const PartTableDef& table);
Bytes BuildModelIndexFile(const ModelIndexDef& index);
Bytes BuildItemTableFile(const std::vector<ItemDef>& items);

// A part record whose first four u16 are the model ids and the fifth the flags.
std::array<BYTE, 56> PartRecord(WORD model0, WORD model1, WORD model2, WORD model3, WORD flags);
// A dye entry of a part record: the dye pair it sets (0..10) and its two
// colours (0x00RRGGBB): A into the materials' diffuse colour, B into their
// ambient colour.
struct PartDyeDef {
  BYTE pair;
  DWORD a, b;
};
// `record` with these dye entries (at most 5): their count in flag bits
// 0-3, the pairs from byte 10, the colours from byte 16, 8 bytes each (A in
// bytes 0-2, B in bytes 4-6, red first).
std::array<BYTE, 56> WithDyes(std::array<BYTE, 56> record, const std::vector<PartDyeDef>& dyes);
// The dyes of the demo part table's bodies (the long coats and the jacket)
// and lower gear, by part id; none for the others.
std::vector<PartDyeDef> DemoBodyDyes(WORD body);
std::vector<PartDyeDef> DemoLowerDyes(WORD lower);
// A kind record: u16 model code (0x8000 set = none), u16 simplified model, three floats.
std::array<BYTE, 16> KindRecord(WORD code, WORD simplified, float a, float height, float c);
// A variant record: u16 model number, u16 texture number, u16 cloth count, three u16 cloth numbers.
std::array<BYTE, 12> VariantRecord(WORD model, WORD texture, WORD clothCount, WORD cloth0, WORD cloth1, WORD cloth2);

bool WriteBytesFile(const std::filesystem::path& path, const Bytes& bytes, std::string& error);

// The demo world's character catalogue: what the tours' looks are drawn from
// and what the tables below hold for them.
//  - body kinds, a look's code byte 0: model index kinds;
//  - faces, code byte 7 x 1000 + code byte 8 (byte 7 below
//    kCatalogueFaceGroups, byte 8 below kCatalogueFacesPerGroup): parts of
//    part map 0, the face slot; the group (byte 7) names the face's
//    expression set;
//  - hair styles, code byte 9 below kCatalogueHairStyles: parts of part map 1;
//  - worn items: item table ids whose first value is a part of the map of the
//    model slot they dress (a look's item i dresses model slot i + 2).
inline constexpr BYTE kCatalogueBodyKinds[] = {1, 2, 3, 4};
// Every facial expression set of the built-in tables (eight per kind) has
// its face group.
inline constexpr int kCatalogueFaceGroups = 8;
inline constexpr int kCatalogueFacesPerGroup = 200;
inline constexpr int kCatalogueHairStyles = 8;
struct CatalogueItem {
  DWORD id;
  int modelSlot;
  WORD part;
};
// The player's own wear first (coat 0x89A, boots 0x30E0A), then the town's.
inline constexpr CatalogueItem kCatalogueLookItems[] = {{0x89A, 2, 1}, {0x30E0A, 4, 1}, {0x89B, 2, 2},
                                                        {0x89C, 2, 3}, {0x30E0B, 4, 2}, {0x30E0C, 4, 3}};
// The model slot that a look's item i dresses.
inline constexpr int CatalogueItemSlot(int item) {
  return item + 2;
}

// The demo world's tables.
PartTableDef DemoPartTable();
ModelIndexDef DemoModelIndex();
std::vector<ItemDef> DemoItems();

}  // namespace datagen
