/*
 * Serializes a ShipTableDef into the ship table file, one section after another in the order the
 * header lists, each variable-length section led by its u32 count and every float written as its
 * raw bit pattern through FloatBits. Callers fill ship records with EmptyShipRecord and
 * SetShipRecordFloat before passing the definition to BuildShipTableFile. BuildShipEffectPositions
 * packs per-group matrix lists into an effect-positions block. DemoShipTable fills a definition
 * for the demo world with three hull designs, twelve colour sets, six sails and two flags.
 */
#include "tools/datagen/ShipTableWriter.h"

#include <cstring>

namespace datagen {

namespace {

// The u32 count comes first, then each range as its first key and the index of the first entry it
// covers.
void AppendRanges(Bytes& out, const std::vector<ShipRangeDef>& ranges) {
  AppendU32(out, static_cast<DWORD>(ranges.size()));
  for (const auto& range : ranges) {
    AppendU16(out, range.first);
    AppendU16(out, range.index);
  }
}

void AppendWords(Bytes& out, const std::vector<WORD>& words) {
  AppendU32(out, static_cast<DWORD>(words.size()));
  for (WORD w : words) AppendU16(out, w);
}

// memcpy copies the IEEE bit pattern without a pointer cast, so 1.0f becomes 0x3F800000.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

std::array<WORD, 30> EmptyShipRecord() {
  std::array<WORD, 30> record;
  record.fill(0xFFFF);
  return record;
}

// `at` must be at most 28 so that `at + 1` stays in the record. With 1.0f, record[at] becomes
// 0x0000 and record[at + 1] becomes 0x3F80.
void SetShipRecordFloat(std::array<WORD, 30>& record, int at, float value) {
  const DWORD bits = FloatBits(value);
  record[at] = static_cast<WORD>(bits);
  record[at + 1] = static_cast<WORD>(bits >> 16);
}

Bytes BuildShipTableFile(const ShipTableDef& table) {
  Bytes out;
  AppendRanges(out, table.recordRanges);
  AppendRanges(out, table.kindRanges);
  AppendU32(out, static_cast<DWORD>(table.records.size()));
  for (const auto& record : table.records)
    for (WORD value : record) AppendU16(out, value);
  AppendU32(out, static_cast<DWORD>(table.colours.size()));
  for (const auto& colour : table.colours) {
    AppendU32(out, static_cast<DWORD>(colour.selector));
    for (DWORD c : colour.colours) AppendU32(out, c);
    AppendU32(out, FloatBits(colour.power));
  }
  AppendWords(out, table.sailColourTextures);
  AppendWords(out, table.emblemTextures);
  AppendWords(out, table.thirdSailTextures);
  AppendU16(out, table.sailTextureSet);
  AppendU32(out, static_cast<DWORD>(table.sails.size()));
  for (const auto& sail : table.sails) {
    AppendU32(out, sail.number);
    AppendU16(out, sail.kind);
    for (WORD model : sail.models) AppendU16(out, model);
    // Each sail record takes a u16 zero between the six models and the swing scale.
    AppendU16(out, 0);
    AppendU32(out, FloatBits(sail.swingScale));
  }
  AppendU32(out, static_cast<DWORD>(table.flags.size()));
  for (const auto& flag : table.flags) {
    AppendU16(out, flag.model);
    for (WORD motion : flag.motions) AppendU16(out, motion);
  }
  AppendU32(out, static_cast<DWORD>(table.items.size()));
  for (const auto& item : table.items) {
    AppendU16(out, item.recordKey);
    AppendU16(out, item.type);
  }
  AppendU32(out, static_cast<DWORD>(table.colourPairs.size()));
  for (const auto& [first, second] : table.colourPairs) {
    AppendU32(out, first);
    AppendU32(out, second);
  }
  AppendU32(out, static_cast<DWORD>(table.trailing.size()));
  for (DWORD value : table.trailing) AppendU32(out, value);
  return out;
}

// Only the first 14 groups are written and any more are ignored. The first indexes are running
// totals, so groups of 2 and 3 matrices give counts 2, 3 and firsts 0, 2. Groups that are not
// supplied keep count 0 and first 0.
Bytes BuildShipEffectPositions(const std::vector<std::vector<ShipMatrix>>& groups) {
  Bytes out;
  AppendU32(out, 0);
  DWORD first[14] = {}, count[14] = {}, next = 0;
  for (std::size_t g = 0; g < 14 && g < groups.size(); ++g) {
    first[g] = next;
    count[g] = static_cast<DWORD>(groups[g].size());
    next += count[g];
  }
  for (DWORD c : count) AppendU32(out, c);
  for (DWORD f : first) AppendU32(out, f);
  // These three zero u32s are the block's 12 reserved bytes.
  for (int i = 0; i < 3; ++i) AppendU32(out, 0);
  for (std::size_t g = 0; g < 14 && g < groups.size(); ++g)
    for (const ShipMatrix& m : groups[g])
      for (float v : m) AppendU32(out, FloatBits(v));
  return out;
}

ShipMatrix ShipTranslation(float x, float y, float z) {
  // The matrix is row-major with the translation in the fourth row, as the effect-positions layout
  // expects.
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

ShipTableDef DemoShipTable() {
  ShipTableDef t;
  // Ship kinds 1 (sloop), 2 (frigate) and 15 (the tour's carrack); records
  // 200 (frigate), 201 (carrack) and 202 (sloop).
  t.kindRanges = {{1, 0}, {15, 2}};
  t.items = {{202, 0}, {200, 0}, {201, 1}};  // the carrack is a foam ship
  t.recordRanges = {{200, 0}};

  // The base number picks every id in a design. For example, design(80) gives hull 80, effect
  // positions 8, water mask 81, rig models 82 and 83, and simplified models 84 and 85. Only base
  // 20 gets size class 2 and the float 1.0; the others get class 1 and 0.8. The float fills slots
  // 4 and 5, and slots 6, 11..16, 19..21, 24..26 and 29 stay 0xFFFF.
  auto design = [](WORD base, WORD emblem) {
    std::array<WORD, 30> r = EmptyShipRecord();
    r[0] = base;                // hull model
    r[1] = base / 10;           // effect positions
    r[2] = base + 1;            // water mask
    r[3] = base == 20 ? 2 : 1;  // size class
    SetShipRecordFloat(r, 4, base == 20 ? 1.0f : 0.8f);
    for (int s = 0; s < 3; ++s) r[7 + s] = static_cast<WORD>(base + s);  // hull textures per selector
    r[10] = emblem;
    for (int rig = 0; rig < 2; ++rig) {
      r[17 + rig] = static_cast<WORD>(base + 2 + rig);  // rig models
      r[22 + rig] = static_cast<WORD>(base + 4 + rig);  // simplified models
    }
    r[27] = base;      // hull motion in sea mode 3
    r[28] = base + 1;  // hull motion otherwise
    return r;
  };
  t.records = {design(10, 0xFFFF), design(20, 30), design(80, 0xFFFF)};

  // Twelve hull colour sets (the tour's ships use sets 1, 3, 6, 10 and 12),
  // cycling through the three hull texture selectors.
  for (int i = 0; i < 12; ++i) {
    // The shade runs from 0x30 to 0xE0 over i = 0..11. In the 0x00BBGGRR layout it fills the
    // green, red and blue channels of colours 2, 3 and 4. The power runs from 8 to 19.
    const DWORD shade = static_cast<DWORD>(0x30 + i * 0x10);
    t.colours.push_back({i % 3,
                         {0x00F0F0F0, 0x00E0E8F0, shade << 8, shade, shade << 16, 0x00203040, 0x00405060},
                         8.0f + static_cast<float>(i)});
  }
  t.sailColourTextures = {40, 41, 42};
  t.emblemTextures = {50, 51, 52};  // emblems 1100000 .. 1100002
  t.thirdSailTextures = {60, 61};
  t.sailTextureSet = 70;
  // Sails 1..6: the six animation kinds; models 100 + 10 * n (alternate set)
  // and 103 + 10 * n (normal set).
  for (WORD n = 1; n <= 6; ++n) {
    // Sail n uses models 110..115 for n = 1 up to 160..165 for n = 6, animation kind n - 1 and
    // swing scale 0.6 to 1.1.
    const WORD base = static_cast<WORD>(100 + 10 * n);
    t.sails.push_back({n,
                       static_cast<WORD>(n - 1),
                       {base, static_cast<WORD>(base + 1), static_cast<WORD>(base + 2), static_cast<WORD>(base + 3),
                        static_cast<WORD>(base + 4), static_cast<WORD>(base + 5)},
                       0.5f + 0.1f * n});
  }
  // Two flags with their weak, medium and strong motions.
  t.flags = {{200, {30, 31, 32}}, {201, {33, 34, 35}}};
  t.colourPairs = {{0x00102030, 0x00405060}, {0x00803010, 0x00103080}, {0x00FFFFFF, 0x00000000}};
  return t;
}

}  // namespace datagen
