// Writer of the mouse-cursor file (data file 1): inside the compressed
// container, u32 reserved, u32 count n, n hot spots (u16 x, u16 y), then n
// images of 32 x 32 A8R8G8B8 pixels, rows of 128 bytes, top row first.
#pragma once

#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct CursorImage {
  WORD hotX = 0, hotY = 0;
  std::vector<DWORD> pixels;  // 32 x 32, A8R8G8B8; missing pixels are written 0
};

// The decoded cursor data (before the container).
Bytes BuildCursorData(const std::vector<CursorImage>& cursors);
// The file as stored: the data in the compressed container.
Bytes BuildCursorFile(const std::vector<CursorImage>& cursors);
// The demo cursors: arrow, pointing hand, hourglass.
std::vector<CursorImage> DemoCursors();

}  // namespace datagen
