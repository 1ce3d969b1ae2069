// The tour's preload list: every resource that the characters (with the
// items their behaviours put in their hands) and ships of the three parts
// resolve to, computed from the tables the data set holds
// and the program reads (part table, model index, item table, built-in
// motion tables, ship table) by the rules the character and ship models
// follow.
#include <algorithm>
#include <cstring>
#include <set>

#include "core/BuiltinTables.h"
#include "core/CharaOutline.h"
#include "core/ResourceManager.h"
#include "tools/datagen/CharacterClothContent.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/ShipModelWriter.h"
#include "tools/datagen/ShipTableWriter.h"
#include "tools/datagen/TourTablesGenerator.h"
#include "tools/datagen/TourWriter.h"

namespace datagen {

namespace {

// Reads a little-endian 16-bit word from a byte pointer that may be unaligned.
WORD PreloadWord(const BYTE* at) {
  return static_cast<WORD>(at[0] | at[1] << 8);
}

// The character tables, as the model reads them.
class CharaTables {
 public:
  // Each public builder below makes its own instance, so the demo tables are loaded once per call.
  CharaTables() : m_parts(DemoPartTable()), m_index(DemoModelIndex()), m_items(DemoItems()) {}

  // The ranges are scanned in list order, and the last range whose first is at or below the kind
  // wins. With ranges (0,0) and (10,4), kind 12 maps to 6 and kind 3 maps to 3. The result is -1
  // if it falls outside the kind list.
  int Dense(int kind) const {
    int dense = -1;
    for (const auto& [first, base] : m_index.ranges)
      if (kind >= first) dense = base + kind - first;
    return dense >= 0 && dense < static_cast<int>(m_index.kinds.size()) ? dense : -1;
  }
  const BYTE* Kind(int kind) const {
    const int dense = Dense(kind);
    return dense < 0 ? nullptr : m_index.kinds[dense].data();
  }
  const BYTE* Variant(int kind, int slot, WORD variant) const {
    const int dense = Dense(kind);
    // The lists hold listCount slots per dense kind, so dense 2 and slot 5 with 8 slots use list
    // 21. A variant with the high bit set means none.
    if (dense < 0 || slot < 0 || slot >= static_cast<int>(m_index.listCount) || (variant & 0x8000)) return nullptr;
    const auto& list = m_index.lists[dense * m_index.listCount + slot];
    return variant < list.size() ? list[variant].data() : nullptr;
  }
  const BYTE* Part(int category, DWORD part) const {
    if (category < 0 || category >= static_cast<int>(m_parts.maps.size())) return nullptr;
    // Linear search of the category's map. Null is returned when the category is out of range or
    // the part is not listed.
    for (const PartRecordDef& r : m_parts.maps[category])
      if (r.partId == part) return r.record.data();
    return nullptr;
  }
  WORD ItemPart(DWORD item) const {
    // An item's value1 serves as its part id; unknown items give 0.
    for (const ItemDef& d : m_items)
      if (d.id == item) return d.value1;
    return 0;
  }

 private:
  PartTableDef m_parts;
  ModelIndexDef m_index;
  std::vector<ItemDef> m_items;
};

// Keeps the first-seen order while dropping repeated (type, id) pairs. Take moves the list out, so
// it is called once, at the end.
class PreloadCollector {
 public:
  void Add(DWORD type, DWORD id) {
    if (m_seen.insert({type, id}).second) m_items.push_back({type, id});
  }
  std::vector<PreloadItem> Take() { return std::move(m_items); }

 private:
  std::set<std::pair<DWORD, DWORD>> m_seen;
  std::vector<PreloadItem> m_items;
};

void AddModel(PreloadCollector& out, const BYTE* variant) {
  // The high bit of a variant's first word marks it as having no model.
  if (variant != nullptr && (PreloadWord(variant) & 0x8000) == 0)
    out.Add(kResourceModelData, kCharaModelResourceBase + PreloadWord(variant));
}

// One land look: skeleton, simplified figure, the parts of slots 0 to 5
// (with the faces' near and far forms and the three hand shapes) and their
// textures, the kind's motions and the face's expression set.
void AddLook(const CharaTables& tables, const LookRow& look, PreloadCollector& out) {
  SCharaColour colours[kCharaColourRecords];
  // A look whose outline does not decode adds nothing.
  if (!CharaOutlineFromBytes(colours, look.basic.data())) return;
  int kind = colours[0].value;
  const BYTE* record = tables.Kind(kind);
  if (record == nullptr) return;
  // A high bit on the kind record means the kind has no skeleton of its own. The code falls back
  // to kind 0 or 1 by parity and gives up if that one has none either.
  if (PreloadWord(record) & 0x8000) {
    kind &= 1;
    record = tables.Kind(kind);
    if (record == nullptr || (PreloadWord(record) & 0x8000)) return;
  }
  out.Add(kResourceModelData, kCharaModelResourceBase + PreloadWord(record));
  // Word 1 is read as signed; zero or a negative value means there is no simplified figure.
  const short simplified = static_cast<short>(PreloadWord(record + 2));
  if (simplified > 0) out.Add(kResourceModelData, kCharaModelResourceBase + static_cast<DWORD>(simplified));
  // Slot parts: face, hair, then equipment 0..3 on slots 2, 3, 4 and 5.
  DWORD parts[6] = {colours[1].value, colours[2].value, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) parts[2 + i] = tables.ItemPart(look.partIds[i]);
  const BYTE* records[6];
  for (int slot = 0; slot < 6; ++slot) records[slot] = tables.Part(slot, parts[slot]);
  // Flags are word 4 of a part record, and a missing record reads as 0.
  auto flags = [](const BYTE* r) { return r ? PreloadWord(r + 8) : 0; };
  for (int slot = 0; slot < 6; ++slot) {
    const BYTE* part = records[slot];
    if (part == nullptr) continue;
    WORD variant = PreloadWord(part);
    if (slot == 1) {
      // Hair follows bits 4 and 5 of slot 3's flags. 1 picks the alternative at word 1. 2 gives
      // 0xFFFF, whose high bit makes Variant return null, so the slot is skipped. Any other value
      // keeps word 0.
      const int bits = (flags(records[3]) >> 4) & 3;
      variant = bits == 1 ? PreloadWord(part + 2) : bits == 2 ? 0xFFFF : variant;
    } else if (slot == 4) {
      const BYTE* body = records[2];
      if (body == nullptr)
        variant = PreloadWord(part + 2);
      else if (((flags(body) >> 8) & 0xF) == 1)
        variant = 0xFFFF;
      else
        variant = PreloadWord(part + 2 * ((flags(body) >> 6) & 3));
    }
    const BYTE* own = tables.Variant(kind, slot, variant);
    if (own == nullptr || (PreloadWord(own) & 0x8000)) continue;
    AddModel(out, own);
    // The texture and cloth come from the last record chosen: the own variant, or the near face or
    // third hand shape when found.
    const BYTE* last = own;
    if (slot == 0) {
      // The near face form is the variant named by word 1 of the face part.
      const BYTE* nearFace = tables.Variant(kind, 0, PreloadWord(part + 2));
      AddModel(out, nearFace);
      if (nearFace) last = nearFace;
    } else if (slot == 5) {
      for (int i = 0; i < 3; ++i) {
        // The three hand shapes are the variants named by words 0, 1 and 2 of the part.
        const BYTE* shape = tables.Variant(kind, 5, PreloadWord(part + 2 * i));
        AddModel(out, shape);
        if (i == 2 && shape) last = shape;
      }
    }
    out.Add(kResourceCharacterPartTexture, kCharaTextureResourceBase + PreloadWord(last + 2));
    // The cloth the record names (at most three numbers; 0xFFFF none).
    const WORD clothCount = std::min<WORD>(PreloadWord(last + 4), 3);
    for (WORD i = 0; i < clothCount; ++i)
      if (const WORD n = PreloadWord(last + 6 + 2 * i); n != 0xFFFF)
        out.Add(kResourceClothData, kCharaClothResourceBase + n);
  }
  for (int slot = 0; slot < kMotionSlots; ++slot)
    for (int v = 0; v < kMotionVariants; ++v) {
      // Every motion slot and variant of the kind is added; negative ids and ids with the high bit
      // set are skipped.
      const int n = GetCharaMotionId(kind, slot, v);
      if (n >= 0 && (n & 0x8000) == 0) out.Add(kResourceMotionData, kCharaMotionResourceBase + static_cast<DWORD>(n));
    }
  // The expression set is the face part id divided by 1000, so face 2005 picks set 2. It is used
  // only when the face record was found and the set is below kSubMotionsPerKind.
  if (records[0] != nullptr && parts[0] / 1000 < kSubMotionsPerKind) {
    const int n = GetCharaSubMotionId(kind, static_cast<int>(parts[0] / 1000));
    if (n >= 0 && (n & 0x8000) == 0) out.Add(kResourceMotionData, kCharaExpressionResourceBase + static_cast<DWORD>(n));
  }
}

// The items the kind's entry puts into the hands (links of mode 3: the
// first hand's part on slot 6, the second's or the third's on slot 7), as
// the model fetches them: part record of category 6, the kind's slot-6
// variant, its model and texture.
void AddHeldItems(const CharaTables& tables, int kind, int behaviour, PreloadCollector& out) {
  const SCharaActionInfo& entry = GetCharaKindInfo(behaviour);
  // Only entries whose link mode is 3 put items in hands.
  if (entry.links[0] != 3) return;
  for (int i = 1; i <= 3; ++i) {
    if (entry.links[i] <= 0) continue;
    const BYTE* part = tables.Part(6, static_cast<DWORD>(entry.links[i]));
    // The part's first word names the kind's slot-6 variant.
    const BYTE* own = part ? tables.Variant(kind, 6, PreloadWord(part)) : nullptr;
    if (own == nullptr || (PreloadWord(own) & 0x8000)) continue;
    AddModel(out, own);
    out.Add(kResourceCharacterPartTexture, kCharaTextureResourceBase + PreloadWord(own + 2));
  }
}

// The kind a look's land model wears (its own, or the default skeleton of
// its parity when the index has no skeleton for it); -1 when none.
int LookKind(const CharaTables& tables, const LookRow& look) {
  SCharaColour colours[kCharaColourRecords];
  if (!CharaOutlineFromBytes(colours, look.basic.data())) return -1;
  int kind = colours[0].value;
  const BYTE* record = tables.Kind(kind);
  if (record == nullptr) return -1;
  // Applies the same parity fallback as AddLook, but returns the fallback kind without checking
  // its record.
  if (PreloadWord(record) & 0x8000) kind &= 1;
  return kind;
}

}  // namespace

std::vector<PreloadItem> LookPreloadItems(const std::vector<LookRow>& looks) {
  // One collector serves all the looks, so resources they share are listed once.
  const CharaTables tables;
  PreloadCollector out;
  for (const LookRow& look : looks) AddLook(tables, look, out);
  return out.Take();
}

std::vector<PreloadItem> SeagullPreloadItems() {
  const CharaTables tables;
  PreloadCollector out;
  // The gull gets its skeleton, the body variant its part names on slot 2 with that variant's
  // texture, and variant 0 of motion slots 0 and 1.
  const BYTE* record = tables.Kind(kCharaGullKind);
  if (record == nullptr || (PreloadWord(record) & 0x8000)) return out.Take();
  out.Add(kResourceModelData, kCharaModelResourceBase + PreloadWord(record));
  const BYTE* part = tables.Part(2, kCharaGullPart);
  const BYTE* body = part ? tables.Variant(kCharaGullKind, 2, PreloadWord(part)) : nullptr;
  if (body != nullptr && (PreloadWord(body) & 0x8000) == 0) {
    AddModel(out, body);
    out.Add(kResourceCharacterPartTexture, kCharaTextureResourceBase + PreloadWord(body + 2));
  }
  for (int slot = 0; slot < 2; ++slot) {
    const int n = GetCharaMotionId(kCharaGullKind, slot, 0);
    if (n >= 0 && (n & 0x8000) == 0) out.Add(kResourceMotionData, kCharaMotionResourceBase + static_cast<DWORD>(n));
  }
  return out.Take();
}

std::vector<PreloadItem> HeldItemPreloadItems(const std::vector<LookRow>& looks,
                                              const std::vector<PlacementRow>& placements) {
  const CharaTables tables;
  PreloadCollector out;
  // Looks and placements are paired by index, and the loop stops at the shorter list.
  for (std::size_t i = 0; i < looks.size() && i < placements.size(); ++i) {
    const int kind = LookKind(tables, looks[i]);
    if (kind >= 0) AddHeldItems(tables, kind, placements[i].action, out);
  }
  return out.Take();
}

std::vector<PreloadItem> ShipPreloadItems(const std::vector<ShipRow>& ships) {
  const ShipTableDef table = DemoShipTable();
  PreloadCollector out;
  // This assumes the firsts rise in order and takes the last range at or below the value. With
  // ranges (0,0) and (50,10) and value 53, the index is 13. It returns -1 when the index is not
  // below count.
  auto range = [](const std::vector<ShipRangeDef>& ranges, int value, std::size_t count) {
    if (ranges.empty() || value < ranges.front().first) return -1;
    std::size_t i = 0;
    while (i + 1 < ranges.size() && value >= ranges[i + 1].first) ++i;
    const long long index = static_cast<long long>(ranges[i].index) + value - ranges[i].first;
    return index >= 0 && index < static_cast<long long>(count) ? static_cast<int>(index) : -1;
  };
  auto at = [](const std::vector<WORD>& values, long long index) {
    // An index out of range gives 0xFFFF, and add then skips it because the high bit is set.
    return index >= 0 && index < static_cast<long long>(values.size()) ? values[static_cast<std::size_t>(index)]
                                                                       : static_cast<WORD>(0xFFFF);
  };
  auto add = [&out](DWORD type, DWORD base, WORD value) {
    if ((value & 0x8000) == 0) out.Add(type, base + value);
  };
  constexpr DWORD kModels = 0x3000000, kTextures = 0x3010000, kMotions = 0x3020000, kPositions = 0x3030000;
  for (const ShipRow& row : ships) {
    const std::array<std::int32_t, 8> words = ShipRowWords(row);
    // The first word packs the kind in byte 0, the colour in byte 1, the rig in byte 2 and the
    // sail colour in byte 3.
    const DWORD first = static_cast<DWORD>(words[0]);
    const int kind = static_cast<int>(first & 0xFF), colour = static_cast<int>(first >> 8 & 0xFF),
              rig = static_cast<int>(first >> 16 & 0xFF);
    // The sails' images: colour, emblem (codes from 1100001), the third sail's 0.
    add(kResourceTexture, kTextures, at(table.sailColourTextures, first >> 24 & 0xFF));
    // Code 1100001 maps to emblem 1. Zero, negative values and 1100000 give no emblem, so entry 0
    // of emblemTextures is never chosen.
    const long long emblem = words[7] <= 0 ? 0 : static_cast<long long>(words[7]) - 1100000;
    if (emblem >= 1) add(kResourceTexture, kTextures, at(table.emblemTextures, emblem));
    add(kResourceTexture, kTextures, at(table.thirdSailTextures, 0));
    // The design of the ship's kind.
    const int item = range(table.kindRanges, kind, table.items.size());
    // Type-3 items have no design record. Their sail textures have already been added above.
    if (item < 0 || table.items[static_cast<std::size_t>(item)].type == 3) continue;
    const int index =
        range(table.recordRanges, table.items[static_cast<std::size_t>(item)].recordKey, table.records.size());
    if (index < 0) continue;
    const std::array<WORD, 30>& r = table.records[static_cast<std::size_t>(index)];
    // Design words: 0 and 2 are models, 1 is effect positions, 10 is a texture, 7 to 9 are colour
    // textures, 17 to 26 are the rig's two model sets, and 27 and 28 are motions. A high bit on
    // word 0 skips the ship.
    if (r[0] & 0x8000) continue;
    add(kResourceModelData, kModels, r[0]);
    add(kResourceModelData, kModels, r[2]);
    add(kResourceShipEffectPositions, kPositions, r[1]);
    add(kResourceTexture, kTextures, r[10]);
    // The colour is 1-based into the colours table; 0 means no colour texture.
    if (colour >= 1 && colour <= static_cast<int>(table.colours.size())) {
      const int selector = table.colours[static_cast<std::size_t>(colour - 1)].selector;
      if (selector >= 0 && selector < 3) add(kResourceTexture, kTextures, r[7 + selector]);
    }
    if (rig >= 0 && rig < 5) {
      add(kResourceModelData, kModels, r[17 + rig]);
      add(kResourceModelData, kModels, r[22 + rig]);
    }
    add(kResourceMotionData, kMotions, r[27]);
    add(kResourceMotionData, kMotions, r[28]);
  }
  // What the sea scene fetches for every ship: the sails' models, the flags'
  // models and motions, the shared sail texture set.
  for (const SailDataDef& sail : table.sails)
    for (WORD model : sail.models) add(kResourceModelData, kModels, model);
  // The flags, sails and sail set are added even when the ship list is empty.
  for (const ShipFlagDef& flag : table.flags) {
    add(kResourceModelData, kModels, flag.model);
    for (WORD motion : flag.motions) add(kResourceMotionData, kMotions, motion);
  }
  add(kResourceTexture, kTextures, table.sailTextureSet);
  return out.Take();
}

std::vector<std::vector<PreloadItem>> DemoPreloadList() {
  const TourTables& tour = GenerateTourTables();
  // The player's look comes first, so its resources lead the group, followed by every part's
  // looks.
  std::vector<LookRow> looks = {tour.playerLook};
  for (const auto& part : tour.looks) looks.insert(looks.end(), part.begin(), part.end());
  std::vector<PreloadItem> group = LookPreloadItems(looks);
  // The other builders use their own collectors, so merging checks the whole group linearly to
  // keep each (type, id) once.
  auto append = [&group](const std::vector<PreloadItem>& items) {
    for (const PreloadItem& item : items)
      if (std::none_of(group.begin(), group.end(),
                       [&item](const PreloadItem& g) { return g.type == item.type && g.id == item.id; }))
        group.push_back(item);
  };
  // Held items are gathered only for parts 0 and 2.
  for (int part : {0, 2}) append(HeldItemPreloadItems(tour.looks[part], tour.placements[part]));
  append(SeagullPreloadItems());
  // The ships the tours sail: the player's and part 1's.
  std::vector<ShipRow> ships = {tour.playerShip};
  ships.insert(ships.end(), tour.ships.begin(), tour.ships.end());
  append(ShipPreloadItems(ships));
  // The whole list is one group.
  return {group};
}

}  // namespace datagen
