// The mouse-cursor data (data file 1, after the compressed container is
// decoded): u32 reserved, u32 count n, n hot spots (u16 x, u16 y), then n
// images of 32 x 32 A8R8G8B8 pixels, rows of 128 bytes, top row first. The
// cursor manager builds its surfaces or textures from the parsed records.
#pragma once

#include <vector>

#include "platform/win32/Win32Types.h"

struct SCursorImage {
  int hotX = 0, hotY = 0;
  const BYTE* pixels = nullptr;  // 4096 bytes inside the parsed data
};

// Parses the decoded data; false (and no records) when the count does not fit
// the data.
bool ParseCursorData(const BYTE* data, DWORD size, std::vector<SCursorImage>& out);
