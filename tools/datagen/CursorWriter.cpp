/*
 * Builds the cursor file: a reserved word, the count, every hot spot, then every image, compressed
 * into the container. The demo draws an arrow, a pointing hand and an hourglass onto transparent
 * 32 x 32 canvases.
 */
#include "tools/datagen/CursorWriter.h"

#include <cmath>
#include <cstdlib>

#include "tools/datagen/ContainerWriter.h"

namespace datagen {

Bytes BuildCursorData(const std::vector<CursorImage>& cursors) {
  Bytes out;
  AppendU32(out, 0);
  AppendU32(out, static_cast<DWORD>(cursors.size()));
  // All hot spots come before any image data.
  for (const CursorImage& c : cursors) AppendU16(out, c.hotX), AppendU16(out, c.hotY);
  for (const CursorImage& c : cursors)
    for (std::size_t i = 0; i < 32 * 32; ++i) AppendU32(out, i < c.pixels.size() ? c.pixels[i] : 0);
  return out;
}

Bytes BuildCursorFile(const std::vector<CursorImage>& cursors) {
  return BuildMwcContainer(BuildCursorData(cursors));
}

std::vector<CursorImage> DemoCursors() {
  constexpr DWORD kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kGold = 0xFFE0B040;
  std::vector<CursorImage> cursors(3);
  // Zero pixels are fully transparent.
  for (CursorImage& c : cursors) c.pixels.assign(32 * 32, 0);
  // Arrow: a right triangle with a dark outline, hot spot at its tip.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x <= y * 2 / 3; ++x)
      cursors[0].pixels[y * 32 + x] = (x == 0 || x == y * 2 / 3 || y == 19) ? kBlack : kWhite;
  // Pointing hand: a finger and a palm, hot spot at the fingertip.
  cursors[1].hotX = 6;
  // The hand spans rows 0 to 23 and columns 4 to 19; the hot spot (6, 0) sits in the finger's
  // columns 4 to 8 on the top row.
  for (int y = 0; y < 24; ++y)
    for (int x = 4; x < 20; ++x) {
      const bool finger = y < 12 && x >= 4 && x < 9;
      const bool palm = y >= 12 && y < 24;
      if (finger || palm)
        cursors[1].pixels[y * 32 + x] = (x == 4 || (finger && x == 8) || x == 19 || y == 0 || y == 23) ? kBlack : kGold;
    }
  // Hourglass, hot spot in the middle.
  cursors[2].hotX = 16, cursors[2].hotY = 16;
  for (int y = 4; y < 28; ++y) {
    // The half-width narrows toward the middle: y = 4 gives 12·10/12 + 1 = 11, columns 5 to 27; y
    // = 16 gives 1, columns 15 to 17.
    const int half = std::abs(16 - y) * 10 / 12 + 1;
    for (int x = 16 - half; x <= 16 + half; ++x)
      cursors[2].pixels[y * 32 + x] = (x == 16 - half || x == 16 + half || y == 4 || y == 27) ? kBlack : kGold;
  }
  return cursors;
}

}  // namespace datagen
