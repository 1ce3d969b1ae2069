#include "tools/datagen/CharacterTableWriter.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "tools/datagen/CharacterClothContent.h"
#include "tools/datagen/CharacterContent.h"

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

std::array<BYTE, 56> WithDyes(std::array<BYTE, 56> record, const std::vector<PartDyeDef>& dyes) {
  const std::size_t count = std::min<std::size_t>(dyes.size(), 5);
  const WORD flags = static_cast<WORD>((record[8] | record[9] << 8) & ~0xF) | static_cast<WORD>(count);
  Put16(&record[8], flags);
  for (std::size_t i = 0; i < count; ++i) {
    record[10 + i] = dyes[i].pair;
    BYTE* e = &record[16 + 8 * i];
    for (int k = 0; k < 3; ++k) {
      e[k] = static_cast<BYTE>(dyes[i].a >> (16 - 8 * k));
      e[4 + k] = static_cast<BYTE>(dyes[i].b >> (16 - 8 * k));
    }
  }
  return record;
}

std::vector<PartDyeDef> DemoBodyDyes(WORD body) {
  // The body's first material takes pair 4: a faded madder red for the
  // first long coat, indigo for the jacket, a deep green for the second
  // long coat; the ambient colour a darker shade of it.
  switch (body) {
    case 1:
      return {{4, 0xE07060, 0x803830}};
    case 2:
      return {{4, 0x6080E0, 0x304070}};
    case 3:
      return {{4, 0x70C070, 0x386038}};
    default:
      return {};
  }
}

std::vector<PartDyeDef> DemoLowerDyes(WORD lower) {
  // The lower gear's first material takes pair 9: the second pair of
  // breeches in ochre.
  if (lower == 2) return {{9, 0xE0B060, 0x705830}};
  return {};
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
  // Seven maps, one per part category (faces, hair, bodies, head gear, lower
  // gear, hands, held items). A record's model ids are variants of its
  // slot's list in the model index (CharacterContent.h).
  constexpr WORD kNoVariant = 0xFFFF;
  PartTableDef table;
  table.maps.resize(7);
  auto add = [&table](int map, DWORD part, WORD v0, WORD v1, WORD v2, WORD flags) {
    table.maps[map].push_back({part, PartRecord(v0, v1, v2, kNoVariant, flags)});
  };
  // Faces: the far form, then the near one.
  for (int group = 0; group < kCatalogueFaceGroups; ++group)
    for (int face = 0; face < kCatalogueFacesPerGroup; ++face) {
      const WORD v = static_cast<WORD>((group + face) % 4);
      add(0, static_cast<DWORD>(group * 1000 + face), v, static_cast<WORD>(4 + v), kNoVariant, 0);
    }
  // Hair: the style, then its short form under head gear.
  for (int hair = 0; hair < kCatalogueHairStyles; ++hair) {
    const WORD v = static_cast<WORD>(hair % 4);
    add(1, static_cast<DWORD>(hair), v, static_cast<WORD>(4 + v), kNoVariant, 0);
  }
  // Bodies 0 (plain) to 4; the long coats (1 and 3) wear the lower gear's
  // second variant (flag bits 6-7).
  // Bodies 1 to 3 and lower gear 2 carry dyes.
  for (WORD body = 0; body < kCharaBodyVariants; ++body) {
    add(2, body, body, kNoVariant, kNoVariant, static_cast<WORD>(body == 1 || body == 3 ? 0x40 : 0));
    table.maps[2].back().record = WithDyes(table.maps[2].back().record, DemoBodyDyes(body));
  }
  // Head gear: hats shorten the hair (flag bits 4-5 = 1), the hood hides it (2).
  static constexpr WORD kHeadGearFlags[4] = {0x10, 0x10, 0x20, 0x10};
  for (WORD gear = 1; gear <= kCharaHeadGearVariants; ++gear)
    add(3, gear, static_cast<WORD>(gear - 1), kNoVariant, kNoVariant, kHeadGearFlags[gear - 1]);
  // Lower gear: the same variant with or without a long coat.
  for (WORD lower = 0; lower < kCharaLowerVariants; ++lower) {
    add(4, lower, lower, lower, kNoVariant, 0);
    table.maps[4].back().record = WithDyes(table.maps[4].back().record, DemoLowerDyes(lower));
  }
  // Hands: open, gesture and grip shapes, bare or gloved (2 and 4).
  for (WORD hands = 0; hands <= 4; ++hands) {
    const WORD first = hands == 2 || hands == 4 ? 3 : 0;
    add(5, hands, first, static_cast<WORD>(first + 1), static_cast<WORD>(first + 2), 0);
  }
  // Held items: sabre, walking stick, lantern, bag.
  for (WORD item = 1; item <= kCharaItemVariants; ++item)
    add(6, item, static_cast<WORD>(item - 1), kNoVariant, kNoVariant, 0);
  // The seagull's body (only the seagull kind's body list has its variant).
  add(2, kCharaGullPart, kCharaGullBodyVariant, kNoVariant, kNoVariant, 0);
  // Body 1 takes everything, body 2 only items carried in the first hand.
  table.bodyEquip = {{1, 0}, {2, 1}, {3, 2}};
  return table;
}

ModelIndexDef DemoModelIndex() {
  // Character kinds 0..9 (people), 100..110 (ships' crews) and 200..209
  // (animals) map to dense kinds 0..9, 10..20 and 21..30. People and crews
  // have a skeleton each; animals wear the default one of their parity,
  // except the seagull, which has its own skeleton and body.
  ModelIndexDef index;
  index.ranges = {{0, 0}, {100, 10}, {200, 21}};
  index.listCount = kCharaSlotLists;
  for (int dense = 0; dense < kCharaDenseKinds; ++dense) {
    const WORD code = dense < kCharaSkeletonKinds ? static_cast<WORD>(kCharaSkeletonModel + dense)
                      : dense == kCharaGullDense  ? kCharaGullSkeletonModel
                                                  : 0x8000;
    const CharaKindValues values = CharaKindValuesOf(dense);
    index.kinds.push_back(KindRecord(code, kCharaSimplifiedModel, values.height, values.target, values.size));
    for (int slot = 0; slot < kCharaSlotLists; ++slot) {
      std::vector<std::array<BYTE, 12>> list;
      WORD model = 0, texture = 0;
      for (int v = 0; CharaVariant(slot, v, &model, &texture); ++v) {
        // People and crews wear the cloth of their variants.
        WORD cloth[3];
        const WORD clothCount = dense < kCharaSkeletonKinds ? CharaVariantCloth(slot, v, cloth) : 0;
        if (clothCount == 0) cloth[0] = cloth[1] = cloth[2] = 0xFFFF;
        list.push_back(VariantRecord(model, texture, clothCount, cloth[0], cloth[1], cloth[2]));
      }
      if (dense == kCharaGullDense && slot == 2)
        list.push_back(VariantRecord(kCharaGullBodyModel, kCharaGullTexture, 0, 0xFFFF, 0xFFFF, 0xFFFF));
      index.lists.push_back(std::move(list));
    }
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
