// Writer of the colour tables (data file 25, "PSCD"): a grid of record
// indices over the global area cells and 152-byte colour records (water
// colours, the sky state, twelve light colours as six day and night pairs).
#pragma once

#include <array>
#include <vector>

#include "sky/SkyState.h"
#include "tools/datagen/PackWriter.h"

namespace datagen {

struct ColorRecord {
  std::array<std::array<BYTE, 4>, 3> water{};  // water, deep water, shallow water (R, G, B, A)
  SkyState sky;
  std::array<std::array<BYTE, 4>, 12> light{};  // (day, night) pairs
};

struct ColorTable {
  int columns = 0;
  int rows = 0;
  std::vector<DWORD> grid;  // row by row: cell (x, z) at z x columns + x
  std::vector<ColorRecord> records;
};

Bytes BuildColorRecord(const ColorRecord& record);
// Header, grid and records; `recordSize` other than 152 writes a bad header
// (for tests) with the 152-byte records unchanged.
Bytes BuildColorTableFile(const ColorTable& table, DWORD recordSize = 152);

// The demo world's regions.
enum DemoColorRegion { kColorTemperate = 0, kColorWarmSouth = 1, kColorColdNorth = 2, kColorRegionCount = 3 };
ColorRecord DemoColorRecord(DemoColorRegion region);
// 64 global columns by the rows around the voyage: the warm south below
// row 10, the temperate band from 10 to 15 (the voyage's rows 12 to 14) and
// the cold north from 16.
ColorTable DemoColorTable();
inline constexpr int kDemoColorRows = 24;

}  // namespace datagen
