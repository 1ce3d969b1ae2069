/*
 * Paints simple pictures into a Canvas pixel grid and cuts rectangles back out of it. FillRect
 * clips its rectangle to the canvas, and VerticalGradient, Rim, Text and CentredText all draw
 * through it, while Disc and Ring write single pixels with Set. Colours are packed 32-bit values
 * that MixColour blends one byte at a time, and PaintNoise gives a repeatable per-pixel value in
 * [0, 1). Text draws from a 5-by-7 block font.
 */
#include "tools/datagen/DemoPainting.h"

#include <algorithm>
#include <cmath>

namespace datagen {

namespace {

// Each glyph is 35 characters, seven rows of five, where '1' marks a filled cell; any character
// outside the table gives nullptr.
const char* GlyphRows(char c) {
  switch (c) {
    case 'A':
      return "01110100011000111111100011000110001";
    case 'B':
      return "11110100011000111110100011000111110";
    case 'C':
      return "01110100011000010000100001000101110";
    case 'D':
      return "11110100011000110001100011000111110";
    case 'E':
      return "11111100001000011110100001000011111";
    case 'F':
      return "11111100001000011110100001000010000";
    case 'G':
      return "01110100011000010111100011000101111";
    case 'H':
      return "10001100011000111111100011000110001";
    case 'I':
      return "01110001000010000100001000010001110";
    case 'K':
      return "10001100101010011000101001001010001";
    case 'L':
      return "10000100001000010000100001000011111";
    case 'M':
      return "10001110111010110101100011000110001";
    case 'N':
      return "10001110011010110011100011000110001";
    case 'O':
      return "01110100011000110001100011000101110";
    case 'P':
      return "11110100011000111110100001000010000";
    case 'Q':
      return "01110100011000110001101011001001101";
    case 'R':
      return "11110100011000111110101001001010001";
    case 'S':
      return "01111100001000001110000010000111110";
    case 'T':
      return "11111001000010000100001000010000100";
    case 'U':
      return "10001100011000110001100011000101110";
    case 'V':
      return "10001100011000110001100010101000100";
    case 'W':
      return "10001100011000110101101011010101010";
    case 'X':
      return "10001100010101000100010101000110001";
    case 'Y':
      return "10001100010101000100001000010000100";
    case '0':
      return "01110100011001110101110011000101110";
    case '1':
      return "00100011000010000100001000010001110";
    case '2':
      return "01110100010000100010001000100011111";
    case '-':
      return "00000000000000011111000000000000000";
    default:
      return nullptr;
  }
}

}  // namespace

// Blends each of the four bytes linearly, with t clamped to 0..1. For example, a byte of 255 mixed
// toward 0 at t = 0.5 gives 127.5, which lround makes 128.
DWORD MixColour(DWORD a, DWORD b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  DWORD out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
    out |= DWORD(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

// The same (x, y) always gives the same value. The hash is cut to 16 bits and divided by 65536, so
// the result is never 1.
float PaintNoise(int x, int y) {
  unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

void Canvas::FillRect(int x0, int y0, int x1, int y1, DWORD colour) {
  for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) Set(x, y, colour);
}

// Row y0 gets top and row y1 - 1 gets bottom. With y0 = 0 and y1 = 5, span is 4, so t steps 0,
// 0.25, 0.5, 0.75, 1. The max with 1 keeps the divisor nonzero for a band one or two rows high.
void Canvas::VerticalGradient(int x0, int y0, int x1, int y1, DWORD top, DWORD bottom) {
  const float span = float(std::max(1, y1 - y0 - 1));
  for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
    FillRect(x0, y, x1, y + 1, MixColour(top, bottom, float(y - y0) / span));
}

// The four strips lie inside the rectangle, and the corners are painted twice with the same
// colour.
void Canvas::Rim(int x0, int y0, int x1, int y1, int thickness, DWORD colour) {
  FillRect(x0, y0, x1, y0 + thickness, colour);
  FillRect(x0, y1 - thickness, x1, y1, colour);
  FillRect(x0, y0, x0 + thickness, y1, colour);
  FillRect(x1 - thickness, y0, x1, y1, colour);
}

void Canvas::Disc(int cx, int cy, int radius, DWORD colour) {
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) Set(x, y, colour);
}

// Paints the pixels whose squared distance from the centre lies between inner² and outer², both
// ends included.
void Canvas::Ring(int cx, int cy, int outer, int inner, DWORD colour) {
  for (int y = cy - outer; y <= cy + outer; ++y)
    for (int x = cx - outer; x <= cx + outer; ++x) {
      const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d <= outer * outer && d >= inner * inner) Set(x, y, colour);
    }
}

// Each font cell becomes a scale-by-scale block, and characters advance 6 * scale (five columns
// plus a gap). The position comes from the index i, so a character with no glyph still leaves a
// blank space.
void Canvas::Text(int x, int y, const std::string& text, int scale, DWORD colour) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char* g = GlyphRows(text[i]);
    if (g == nullptr) continue;
    for (int gy = 0; gy < 7; ++gy)
      for (int gx = 0; gx < 5; ++gx)
        if (g[gy * 5 + gx] == '1')
          FillRect(x + int(i) * 6 * scale + gx * scale, y + gy * scale, x + int(i) * 6 * scale + (gx + 1) * scale,
                   y + (gy + 1) * scale, colour);
  }
}

// Centres the text by splitting the spare width and height in half with integer division. The text
// height is 7 * scale.
void Canvas::CentredText(int x0, int y0, int x1, int y1, const std::string& text, int scale, DWORD colour) {
  Text(x0 + (x1 - x0 - TextWidth(text, scale)) / 2, y0 + (y1 - y0 - 7 * scale) / 2, text, scale, colour);
}

// Returns w * h pixels row by row; any pixel that falls outside the canvas stays 0.
std::vector<DWORD> Canvas::Cut(int x, int y, int w, int h) const {
  std::vector<DWORD> out(size_t(w) * size_t(h), 0);
  for (int row = 0; row < h; ++row)
    for (int column = 0; column < w; ++column) {
      const int sx = x + column, sy = y + row;
      if (sx >= 0 && sy >= 0 && sx < width && sy < height) out[size_t(row) * w + column] = Get(sx, sy);
    }
  return out;
}

}  // namespace datagen
