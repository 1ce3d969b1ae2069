/*
 * Serialises colour tables and builds the demo one: a five-word header, the grid of record
 * indices, then one record per entry. Each record is the water colours, zero padding up to the sky
 * state's offset, the sky state's bytes from WriteRecord, and the light colours. The demo keeps
 * one record per region and fills the grid by row.
 */
#include "tools/datagen/ColorTableWriter.h"

#include "sky/ColorManager.h"

namespace datagen {

Bytes BuildColorRecord(const ColorRecord& record) {
  Bytes out;
  for (const auto& c : record.water) out.insert(out.end(), c.begin(), c.end());
  // Pads with zeros so the sky state always starts at kColorRecordSkyStateOffset, whatever the
  // water colours take.
  out.resize(kColorRecordSkyStateOffset, 0);  // reserved
  SkyStateRecord sky;
  record.sky.WriteRecord(sky);
  out.insert(out.end(), std::begin(sky.bytes), std::end(sky.bytes));
  for (const auto& c : record.light) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// recordSize only goes into the header; each record is still built by BuildColorRecord.
Bytes BuildColorTableFile(const ColorTable& table, DWORD recordSize) {
  Bytes out;
  AppendU32(out, kColorTableMagic);
  AppendU32(out, static_cast<DWORD>(table.columns));
  AppendU32(out, static_cast<DWORD>(table.rows));
  AppendU32(out, static_cast<DWORD>(table.records.size()));
  AppendU32(out, recordSize);
  // One u32 per cell, in the grid's stored order.
  for (DWORD index : table.grid) AppendU32(out, index);
  for (const ColorRecord& r : table.records) {
    const Bytes bytes = BuildColorRecord(r);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

namespace {

// Bytes map to [0, 1] by division by 255, so 255 gives 1.0 and 84 about 0.33; alpha is always 1.
SScatterTerm Term(BYTE r, BYTE g, BYTE b, float strength, float height) {
  SScatterTerm t;
  t.r = r / 255.0f;
  t.g = g / 255.0f;
  t.b = b / 255.0f;
  t.a = 1.0f;
  t.strength = strength;
  t.heightScale = height;
  return t;
}

SScatterSunTerm Sun(BYTE r, BYTE g, BYTE b, float intensity, float asymmetry, float phase, float glow) {
  SScatterSunTerm t;
  t.r = r / 255.0f;
  t.g = g / 255.0f;
  t.b = b / 255.0f;
  t.a = 1.0f;
  t.intensity = intensity;
  t.asymmetry = asymmetry;
  t.phaseStrength = phase;
  t.glowStrength = glow;
  return t;
}

// Alpha defaults to 255.
std::array<BYTE, 4> C(BYTE r, BYTE g, BYTE b, BYTE a = 255) {
  return {r, g, b, a};
}

}  // namespace

// Every region starts from the temperate values; the warm and cold branches overwrite only some
// sky terms, the water and light entries 0 and 8, and the rest stay temperate.
ColorRecord DemoColorRecord(DemoColorRegion region) {
  ColorRecord r;
  SkyState& s = r.sky;
  // A temperate sky: a blue day over a warm low sun, a deep blue night with
  // a pale moon; the extinction reddens the sun toward the horizon.
  s.day.sun = Sun(255, 246, 228, 1.0f, 0.76f, 0.5f, 0.35f);
  s.day.sky = Term(84, 136, 226, 0.35f, 0.28f);
  s.day.extinction = Term(255, 214, 160, 0.6f, 0.16f);
  s.day.haze = Term(196, 210, 228, 0.3f, 0.06f);
  s.day.ambient[0] = 18 / 255.0f, s.day.ambient[1] = 24 / 255.0f, s.day.ambient[2] = 40 / 255.0f;
  s.day.ambient[3] = 1.0f;
  s.moon = Sun(196, 206, 255, 0.3f, 0.62f, 0.4f, 0.2f);
  s.sky2 = Term(12, 18, 58, 0.3f, 0.2f);
  s.extinction2 = Term(255, 142, 64, 0.55f, 0.1f);
  // Only the third water colour has alpha below 255.
  r.water = {C(68, 112, 151), C(19, 25, 50), C(90, 180, 190, 191)};
  // (day, night): sun, sun night / fill / key night; key ambient; terrain;
  // sun ambient; clouds.
  r.light = {C(255, 248, 232), C(70, 80, 120), C(96, 104, 128, 128), C(60, 70, 110), C(92, 100, 120),  C(20, 24, 44),
             C(255, 244, 224), C(64, 72, 110), C(100, 108, 128),     C(22, 26, 46),  C(255, 252, 244), C(70, 76, 104)};
  if (region == kColorWarmSouth) {
    // Deeper blue sky, turquoise water, a hotter sun and warmer dusk.
    s.day.sky = Term(60, 124, 238, 0.4f, 0.3f);
    s.day.haze = Term(214, 220, 226, 0.25f, 0.05f);
    s.extinction2 = Term(255, 120, 48, 0.6f, 0.1f);
    s.sky2 = Term(10, 16, 64, 0.3f, 0.22f);
    r.water = {C(40, 130, 160), C(12, 40, 70), C(80, 210, 200, 191)};
    r.light[0] = C(255, 250, 226);
    r.light[8] = C(110, 110, 120);
  } else if (region == kColorColdNorth) {
    // Pale sky, grey-green water, a low white sun and a long blue dusk.
    s.day.sun = Sun(240, 244, 255, 0.85f, 0.7f, 0.45f, 0.3f);
    s.day.sky = Term(120, 150, 200, 0.3f, 0.25f);
    s.day.haze = Term(210, 216, 226, 0.4f, 0.08f);
    s.day.extinction = Term(240, 220, 200, 0.55f, 0.16f);
    s.extinction2 = Term(230, 150, 110, 0.5f, 0.1f);
    s.sky2 = Term(16, 24, 52, 0.3f, 0.2f);
    r.water = {C(60, 90, 100), C(16, 26, 36), C(90, 140, 140, 191)};
    r.light[0] = C(236, 240, 255);
    r.light[8] = C(100, 110, 130);
  }
  return r;
}

ColorTable DemoColorTable() {
  ColorTable t;
  t.columns = 64;
  t.rows = kDemoColorRows;
  t.grid.resize(std::size_t(t.columns) * t.rows);
  for (int z = 0; z < t.rows; ++z) {
    // Rows 0 to 9 take the warm record, 10 to 15 the temperate one and 16 onward the cold one, the
    // same across all columns.
    const DWORD region = z < 10 ? kColorWarmSouth : z < 16 ? kColorTemperate : kColorColdNorth;
    for (int x = 0; x < t.columns; ++x) t.grid[std::size_t(z) * t.columns + x] = region;
  }
  // Records go in enum order, so a grid value equals its record's index.
  for (int i = 0; i < kColorRegionCount; ++i) t.records.push_back(DemoColorRecord(DemoColorRegion(i)));
  return t;
}

}  // namespace datagen
