// The score display's pictures in the common graphic set (data file 7): a
// panel with the row captions "Last run" and "This run" and the part
// headings, the "Total" caption, a "Benchmark" badge, a dash per row and two
// digit sets per size, the previous run's muted and the current run's
// bright. Digits sit on an opaque plate, so that what is drawn beneath them
// never changes their pixels and a reader can tell them apart.
#pragma once

#include <vector>

#include "tools/datagen/GraphicSetWriter.h"

namespace datagen {

namespace score_display {

constexpr DWORD kPanel = 174;
constexpr DWORD kTotalCaption = 175;
constexpr DWORD kDashPrevious = 180;  // first row
constexpr DWORD kDashCurrent = 181;   // second row
constexpr DWORD kTotalDigitsPrevious = 182;
constexpr DWORD kTotalDigitsCurrent = 192;
constexpr DWORD kBadge = 202;
constexpr DWORD kPartDigitsPrevious = 203;
constexpr DWORD kPartDigitsCurrent = 213;
// The elements the display adds run from 174 to 222 (176 to 179 are left
// empty; 223 and 224 stay free for others).
constexpr DWORD kFirstElement = 174;
constexpr DWORD kElementEnd = 223;

// Cell sizes: totals 16 x 18, parts 13 x 15 (the display places them 18
// and 15 pixels apart), dashes 22 x 18.
constexpr int kTotalDigitWidth = 16, kTotalDigitHeight = 18;
constexpr int kPartDigitWidth = 13, kPartDigitHeight = 15;
constexpr int kDashWidth = 22, kDashHeight = 18;

}  // namespace score_display

// A picture: width x height A8R8G8B8 pixels, rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  DWORD At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The picture of a score-display element (174 to 222); an empty picture for
// any other element and for the unused 176 to 179.
Picture ScoreDisplayPicture(DWORD element);

// Adds the score display to `set`: its pictures are packed below the
// pictures of one of the set's textures (the last one of format kind 0, so
// that they stay 32-bit at every texture setting; else the last texture),
// which grows to hold them (its other elements keep their pixels, their
// texture coordinates are scaled); elements up to 173 that the set lacks
// are added empty, then 174 to 222 are set.
void AddScoreDisplayGraphics(GraphicSet& set);

}  // namespace datagen
