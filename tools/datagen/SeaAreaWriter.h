// Writer of the sea area blocks (data file 5, "1000\gb100000.bin"): per area
// (field) its base cell in the 64-column global grid, its origin, and a grid
// of cells with their attribute blocks (whole cell open or closed, or a
// 64 x 64 bit map of closed 400-unit sub-cells).
#pragma once

#include <array>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

// Attribute kinds of a cell.
inline constexpr int kSeaCellClosed = 1;
inline constexpr int kSeaCellOpen = 2;
inline constexpr int kSeaCellPerSubCell = 3;

struct SeaAreaCell {
  bool exists = true;       // false: flags negative (no cell here)
  bool hasAttributes = true;  // false: reference 0
  int kind = kSeaCellOpen;
  // Closed sub-cells (kind kSeaCellPerSubCell): 64 rows of 8 bytes, bit
  // (x mod 8) of byte (x / 8) of row z set = closed.
  std::array<BYTE, 512> closed{};
  void Close(int subX, int subZ) { closed[subZ * 8 + subX / 8] |= static_cast<BYTE>(1u << (subX % 8)); }
};

struct SeaArea {
  DWORD id = 0;  // the field id
  int baseCellX = 0;
  int baseCellZ = 0;
  float originX = 0;  // world scene units / 100
  float originZ = 0;
  int columns = 0;
  int rows = 0;
  std::vector<SeaAreaCell> cells;  // row-major, columns x rows
};

// The area block alone (attribute references are byte offsets from its
// start).
Bytes BuildSeaAreaBlock(const SeaArea& area);
// The whole file: count, ids, (offset, size) entries, blocks.
Bytes BuildSeaAreaFile(const std::vector<SeaArea>& areas);

// The demo world's sea areas: the voyage's field.
std::vector<SeaArea> DemoSeaAreas();

}  // namespace datagen
