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
// A kind record: u16 model code (0x8000 set = none), u16 simplified model, three floats.
std::array<BYTE, 16> KindRecord(WORD code, WORD simplified, float a, float height, float c);
// A variant record: u16 model number, u16 texture number, u16 cloth count, three u16 cloth numbers.
std::array<BYTE, 12> VariantRecord(WORD model, WORD texture, WORD clothCount, WORD cloth0, WORD cloth1, WORD cloth2);

bool WriteBytesFile(const std::filesystem::path& path, const Bytes& bytes, std::string& error);

// The demo world's tables.
PartTableDef DemoPartTable();
ModelIndexDef DemoModelIndex();
std::vector<ItemDef> DemoItems();

}  // namespace datagen
