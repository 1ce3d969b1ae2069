#include "tools/datagen/CharacterTableWriter.h"

#include <cstring>
#include <fstream>

namespace datagen {

namespace {

void Put16(BYTE* at, WORD value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}

}  // namespace

Bytes BuildPartTableFile(const PartTableDef& table) {
  Bytes out;
  AppendU32(out, static_cast<DWORD>(table.maps.size()));
  for (const auto& map : table.maps) {
    AppendU32(out, static_cast<DWORD>(map.size()));
    for (const auto& part : map) {
      AppendU32(out, part.partId);
      out.insert(out.end(), part.record.begin(), part.record.end());
    }
  }
  AppendU32(out, static_cast<DWORD>(table.bodyEquip.size()));
  for (const auto& [key, value] : table.bodyEquip) {
    AppendU32(out, key);
    AppendU32(out, value);
  }
  return out;
}

Bytes BuildModelIndexFile(const ModelIndexDef& index) {
  Bytes out;
  AppendU32(out, static_cast<DWORD>(index.ranges.size()));
  for (const auto& [first, dense] : index.ranges) AppendU32(out, first | (static_cast<DWORD>(dense) << 16));
  AppendU32(out, static_cast<DWORD>(index.kinds.size()));
  AppendU32(out, index.listCount);
  for (const auto& kind : index.kinds) out.insert(out.end(), kind.begin(), kind.end());
  for (std::size_t i = 0; i < index.kinds.size() * index.listCount; ++i) {
    const auto* list = i < index.lists.size() ? &index.lists[i] : nullptr;
    AppendU32(out, list ? static_cast<DWORD>(list->size()) : 0);
    if (list)
      for (const auto& variant : *list) out.insert(out.end(), variant.begin(), variant.end());
  }
  return out;
}

Bytes BuildItemTableFile(const std::vector<ItemDef>& items) {
  Bytes out;
  AppendU32(out, static_cast<DWORD>(items.size()));
  for (const ItemDef& item : items) {
    AppendU32(out, item.id);
    AppendU16(out, item.value1);
    AppendU16(out, item.value2);
  }
  return out;
}

std::array<BYTE, 56> PartRecord(WORD model0, WORD model1, WORD model2, WORD model3, WORD flags) {
  std::array<BYTE, 56> r{};
  Put16(&r[0], model0);
  Put16(&r[2], model1);
  Put16(&r[4], model2);
  Put16(&r[6], model3);
  Put16(&r[8], flags);
  return r;
}

std::array<BYTE, 16> KindRecord(WORD code, WORD simplified, float a, float height, float c) {
  std::array<BYTE, 16> r{};
  Put16(&r[0], code);
  Put16(&r[2], simplified);
  std::memcpy(&r[4], &a, 4);
  std::memcpy(&r[8], &height, 4);
  std::memcpy(&r[12], &c, 4);
  return r;
}

std::array<BYTE, 12> VariantRecord(WORD model, WORD texture, WORD clothCount, WORD cloth0, WORD cloth1, WORD cloth2) {
  std::array<BYTE, 12> r{};
  const WORD values[6] = {model, texture, clothCount, cloth0, cloth1, cloth2};
  for (int i = 0; i < 6; ++i) Put16(&r[2 * i], values[i]);
  return r;
}

bool WriteBytesFile(const std::filesystem::path& path, const Bytes& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

PartTableDef DemoPartTable() {
  // Seven categories (bodies, heads, hair, upper and lower clothes, shoes,
  // hand-held items) with a few parts each; part ids 1..; model ids by
  // category x 100 + part.
  PartTableDef table;
  for (WORD category = 0; category < 7; ++category) {
    std::vector<PartRecordDef> map;
    for (WORD part = 1; part <= 4; ++part) {
      const WORD model = static_cast<WORD>(category * 100 + part);
      map.push_back({part, PartRecord(model, model, model, model, 0x0002)});
    }
    table.maps.push_back(std::move(map));
  }
  // The catalogue's faces and hair styles that the first parts do not
  // cover, on the same four models of their category.
  auto add = [&table](int category, DWORD part) {
    for (const PartRecordDef& r : table.maps[category])
      if (r.partId == part) return;
    const WORD model = static_cast<WORD>(category * 100 + 1 + part % 4);
    table.maps[category].push_back({part, PartRecord(model, model, model, model, 0x0002)});
  };
  for (int group = 0; group < kCatalogueFaceGroups; ++group)
    for (int face = 0; face < kCatalogueFacesPerGroup; ++face) add(0, static_cast<DWORD>(group * 1000 + face));
  for (int hair = 0; hair < kCatalogueHairStyles; ++hair) add(1, static_cast<DWORD>(hair));
  // Body 1 takes everything, body 2 only items carried in the first hand.
  table.bodyEquip = {{1, 0}, {2, 1}, {3, 2}};
  return table;
}

ModelIndexDef DemoModelIndex() {
  // Character kinds 0..9 (people), 100..110 (ships' crews) and 200..209
  // (animals) map to dense kinds 0..9, 10..20 and 21..30.
  ModelIndexDef index;
  index.ranges = {{0, 0}, {100, 10}, {200, 21}};
  index.listCount = 2;
  for (WORD kind = 0; kind < 31; ++kind) {
    const WORD code = kind < 21 ? static_cast<WORD>(kind % 2) : 0x8000;  // animals have no skeleton of their own
    index.kinds.push_back(KindRecord(code, static_cast<WORD>(kind), 1.0f, 1.7f, 1.0f));
    for (DWORD list = 0; list < index.listCount; ++list)
      index.lists.push_back(
          {VariantRecord(static_cast<WORD>(kind * 10 + list), static_cast<WORD>(kind), 0, 0xFFFF, 0xFFFF, 0xFFFF)});
  }
  return index;
}

std::vector<ItemDef> DemoItems() {
  std::vector<ItemDef> items;
  for (DWORD id = 1; id <= 16; ++id) items.push_back({id, static_cast<WORD>(id % 7), static_cast<WORD>(id * 3)});
  // The worn items of the catalogue: the first value is the part they put
  // on, the second the model slot it dresses.
  for (const CatalogueItem& item : kCatalogueLookItems)
    items.push_back({item.id, item.part, static_cast<WORD>(item.modelSlot)});
  return items;
}

}  // namespace datagen
