/*
 * Reads the score display back out of a screenshot and composes test screenshots of it. LoadPng
 * turns a PNG into 0xAARRGGBB pixels. ReadDisplay reads both rows and their four groups through
 * ReadGroup, which scores each digit cell against every digit picture of its kind with Distance
 * and tries the dash pictures when the digits do not fit. DigitCells and DashCell give the
 * positions used by both the reader and DrawRow, so what DrawRow blits lands exactly where
 * ReadGroup looks.
 */
#include "app/tour/tests/support/HudReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace hudread {

namespace sd = datagen::score_display;

namespace {

// Top edge of each row: index 0 is the previous run's row and 1 this run's. Callers index it with
// row & 1, so any row number lands on one of the two.
constexpr int kRowY[2] = {20, 52};

// Groups 0 to 2 are parts and group 3 the total, 72 pixels apart: group 3 starts at 104 + 216 =
// 320.
int GroupX(int group) {
  return 104 + 72 * group;
}

// Mean absolute difference per colour channel between the picture and the
// image under it, over the picture's inside (its outermost pixels may mix
// with what lies around when filtered). Large when it does not fit.
double Distance(const Image& image, const datagen::Picture& picture, int x, int y) {
  // A picture under 3 pixels on a side has no inside, and one reaching past an edge cannot be
  // compared. Both get a distance far above kMatch, so they never match.
  if (picture.width < 3 || picture.height < 3 || x < 0 || y < 0 || x + picture.width > image.width ||
      y + picture.height > image.height)
    return 1e9;
  long sum = 0, count = 0;
  for (int row = 1; row < picture.height - 1; ++row)
    for (int col = 1; col < picture.width - 1; ++col) {
      const uint32_t a = image.pixels[size_t(y + row) * size_t(image.width) + size_t(x + col)];
      const uint32_t b = picture.At(col, row);
      // Only the blue, green and red bytes are compared; alpha is left out.
      for (int shift : {0, 8, 16}) sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
      count += 3;
    }
  // Example: a 12 by 20 picture has a 10 by 18 inside, so the sum is divided by 180 × 3 = 540.
  return double(sum) / double(count);
}

// A cell matches a picture when its mean difference stays under this (the
// 16-bit texture formats and filtering change a few levels; another digit
// differs by far more).
constexpr double kMatch = 12.0;

GroupReading ReadGroup(const Image& image, const DisplayPictures& pictures, int row, int group) {
  // Group 3 is the total, with four places; the parts have three.
  const bool total = group == 3;
  GroupReading reading;
  int value = 0;
  bool bright = false, allDigits = true;
  const std::vector<Cell> cells = DigitCells(row, group);
  // Each place tries all ten digits in both shades and keeps the closest. Places run left to
  // right, so the value builds from the most significant digit: cells showing 0, 4 and 5 give 0,
  // then 4, then 45.
  for (size_t place = 0; place < cells.size() && allDigits; ++place) {
    double best = 1e9;
    int bestDigit = -1;
    bool bestBright = false;
    for (int shade = 0; shade < 2; ++shade)
      for (int digit = 0; digit < 10; ++digit) {
        const datagen::Picture& p = total ? pictures.totalDigits[shade][digit] : pictures.partDigits[shade][digit];
        const double d = Distance(image, p, cells[place].x, cells[place].y);
        if (d < best) {
          best = d;
          bestDigit = digit;
          bestBright = shade == 1;
        }
      }
    // A place that fits nothing, or fits another shade than the first place, ends the digit
    // reading, because a group of mixed shades is not one number.
    if (best > kMatch || (place > 0 && bestBright != bright)) {
      allDigits = false;
      break;
    }
    bright = bestBright;
    value = value * 10 + bestDigit;
  }
  if (allDigits) {
    reading.kind = GroupReading::kValue;
    reading.value = value;
    reading.bright = bright;
    return reading;
  }
  // The dash is tried, in either shade, only when the digits fail. If neither shade fits, the
  // reading stays kUnreadable with value -1.
  const Cell dash = DashCell(row, group);
  for (int shade = 0; shade < 2; ++shade)
    if (Distance(image, pictures.dash[shade], dash.x, dash.y) <= kMatch) {
      reading.kind = GroupReading::kDash;
      reading.bright = shade == 1;
      return reading;
    }
  return reading;
}

std::string DescribeGroup(const GroupReading& g, int width) {
  if (g.kind == GroupReading::kDash) return std::string(size_t(width), '-');
  if (g.kind == GroupReading::kUnreadable) return std::string(size_t(width), '?');
  char text[16];
  // Zero-pads to the width: 68 at width 4 gives "0068".
  std::snprintf(text, sizeof text, "%0*d", width, g.value);
  return text;
}

}  // namespace

bool LoadPng(const std::string& path, Image& image, std::string& error) {
  int w = 0, h = 0, channels = 0;
  // Asking for 4 channels makes stb expand grey or RGB files to RGBA, so the loop can always step
  // 4 bytes a pixel.
  unsigned char* rgba = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!rgba) {
    error = path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot be read");
    return false;
  }
  image.width = w;
  image.height = h;
  image.pixels.resize(size_t(w) * size_t(h));
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const unsigned char* p = rgba + i * 4;
    // Repacks the RGBA bytes as 0xAARRGGBB, the layout that Distance and Blit take apart by
    // shifts.
    image.pixels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
  }
  stbi_image_free(rgba);
  return true;
}

DisplayPictures DemoDisplayPictures() {
  DisplayPictures p;
  for (int digit = 0; digit < 10; ++digit) {
    p.totalDigits[0][digit] = datagen::ScoreDisplayPicture(sd::kTotalDigitsPrevious + DWORD(digit));
    p.totalDigits[1][digit] = datagen::ScoreDisplayPicture(sd::kTotalDigitsCurrent + DWORD(digit));
    p.partDigits[0][digit] = datagen::ScoreDisplayPicture(sd::kPartDigitsPrevious + DWORD(digit));
    p.partDigits[1][digit] = datagen::ScoreDisplayPicture(sd::kPartDigitsCurrent + DWORD(digit));
  }
  p.dash[0] = datagen::ScoreDisplayPicture(sd::kDashPrevious);
  p.dash[1] = datagen::ScoreDisplayPicture(sd::kDashCurrent);
  return p;
}

bool DisplayReading::Complete() const {
  for (const RowReading& row : rows) {
    if (row.total.kind == GroupReading::kUnreadable) return false;
    for (const GroupReading& part : row.parts)
      if (part.kind == GroupReading::kUnreadable) return false;
  }
  return true;
}

std::string DisplayReading::Describe() const {
  std::string text;
  for (int r = 0; r < 2; ++r) {
    if (r) text += " / ";
    for (const GroupReading& part : rows[r].parts) text += DescribeGroup(part, 3) + " ";
    text += "| " + DescribeGroup(rows[r].total, 4);
  }
  return text;
}

std::vector<Cell> DigitCells(int row, int group) {
  const int x0 = GroupX(group), y = kRowY[row & 1];
  // The total's four places sit 18 pixels apart on the row's top edge. The parts' three places sit
  // 15 apart, shifted 3 right and 2 down.
  if (group == 3) return {{x0, y}, {x0 + 18, y}, {x0 + 36, y}, {x0 + 54, y}};
  return {{x0 + 3, y + 2}, {x0 + 18, y + 2}, {x0 + 33, y + 2}};
}

Cell DashCell(int row, int group) {
  // Example: the total's dash in row 1 sits at (344, 52), and part 0's dash at (119, 52).
  return {GroupX(group) + (group == 3 ? 24 : 15), kRowY[row & 1]};
}

DisplayReading ReadDisplay(const Image& image, const DisplayPictures& pictures) {
  DisplayReading reading;
  for (int row = 0; row < 2; ++row) {
    for (int group = 0; group < 3; ++group) reading.rows[row].parts[group] = ReadGroup(image, pictures, row, group);
    reading.rows[row].total = ReadGroup(image, pictures, row, 3);
  }
  return reading;
}

void Blit(Image& image, const datagen::Picture& picture, int x, int y) {
  for (int row = 0; row < picture.height; ++row)
    for (int col = 0; col < picture.width; ++col) {
      const int px = x + col, py = y + row;
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      uint32_t& dst = image.pixels[size_t(py) * size_t(image.width) + size_t(px)];
      const uint32_t src = picture.At(col, row);
      // Straight alpha blend with rounding. White at alpha 128 over black gives (255 × 128 + 127)
      // / 255 = 128. The written pixel is always opaque.
      const uint32_t alpha = src >> 24;
      uint32_t out = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
      }
      dst = out;
    }
}

void DrawRow(Image& image, const DisplayPictures& pictures, int row, const int parts[3], int total) {
  // Row 0 draws muted pictures and row 1 bright ones, the shades ReadGroup expects for those rows.
  const int shade = row & 1;
  auto draw = [&](int group, int value) {
    if (value < 0) {
      const Cell dash = DashCell(row, group);
      Blit(image, pictures.dash[shade], dash.x, dash.y);
      return;
    }
    const std::vector<Cell> cells = DigitCells(row, group);
    // The cap comes before the split, so a part of 1234 draws 999.
    int v = std::min(value, group == 3 ? 9999 : 999);
    // Places fill from the rightmost, one decimal digit each, so the leading places get 0: a part
    // of 7 draws 0, 0, 7.
    for (size_t place = cells.size(); place-- > 0;) {
      const int digit = v % 10;
      v /= 10;
      Blit(image, group == 3 ? pictures.totalDigits[shade][digit] : pictures.partDigits[shade][digit], cells[place].x,
           cells[place].y);
    }
  };
  for (int group = 0; group < 3; ++group) draw(group, parts[group]);
  draw(3, total);
}

}  // namespace hudread
