// Reads the main scene's score display back from a screenshot: each digit
// cell at the display's positions is matched against the data set's digit
// pictures (both rows, both shades), and each group against its dash. Used
// by the end-to-end test and its own tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/ScoreDisplayGraphics.h"

namespace hudread {

// A screenshot: 0xAARRGGBB pixels, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Reads a PNG file; false with a message when it cannot.
bool LoadPng(const std::string& path, Image& image, std::string& error);

// The pictures a reading is matched against.
struct DisplayPictures {
  datagen::Picture totalDigits[2][10];  // [0] muted (previous run), [1] bright (current run)
  datagen::Picture partDigits[2][10];
  datagen::Picture dash[2];
};
// The data set's pictures.
DisplayPictures DemoDisplayPictures();

struct GroupReading {
  enum Kind { kUnreadable, kDash, kValue } kind = kUnreadable;
  int value = -1;       // kValue only
  bool bright = false;  // the shade its pictures had
};

struct RowReading {
  GroupReading parts[3];
  GroupReading total;
};

struct DisplayReading {
  RowReading rows[2];  // [0] the previous run, [1] this run
  // True when every group could be read.
  bool Complete() const;
  // "023 045 --- | 0068" per row, for messages.
  std::string Describe() const;
};

// Reads the display drawn on a back buffer `image` (its top-left corner is
// the client's).
DisplayReading ReadDisplay(const Image& image, const DisplayPictures& pictures);

// Where the display puts things (on the back buffer).
struct Cell {
  int x, y;
};
// The digit places of group `group` (0 to 3) of row `row` (0 or 1): three
// for part groups, four for the total.
std::vector<Cell> DigitCells(int row, int group);
Cell DashCell(int row, int group);

// Draws `picture` onto `image` at (x, y) with its alpha blended over what is
// there (what a sprite draw does): for composing test images.
void Blit(Image& image, const datagen::Picture& picture, int x, int y);
// Composes what the display shows for `parts` and `total` of one row (a
// negative value shows the dash; parts above 999 and totals above 9999 are
// capped as the display caps them).
void DrawRow(Image& image, const DisplayPictures& pictures, int row, const int parts[3], int total);

}  // namespace hudread
