// A small canvas for the demo pictures of the UI: fills, gradients, rims,
// discs and words in 5 x 7 capitals, on A8R8G8B8 pixels. Everything is
// deterministic, so the data set is the same on every run.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/Win32Types.h"

namespace datagen {

// Channel-wise blend of two colours (t in 0..1, clamped).
DWORD MixColour(DWORD a, DWORD b, float t);
// A deterministic noise value in [0, 1).
float PaintNoise(int x, int y);

struct Canvas {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;

  Canvas(int w, int h, DWORD colour = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), colour) {}
  DWORD Get(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  void Set(int x, int y, DWORD colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
  }
  void FillRect(int x0, int y0, int x1, int y1, DWORD colour);
  // Top to bottom from `top` to `bottom`.
  void VerticalGradient(int x0, int y0, int x1, int y1, DWORD top, DWORD bottom);
  // A frame `thickness` pixels wide inside the rectangle.
  void Rim(int x0, int y0, int x1, int y1, int thickness, DWORD colour);
  void Disc(int cx, int cy, int radius, DWORD colour);
  void Ring(int cx, int cy, int outer, int inner, DWORD colour);
  // Capitals, digits and a few signs in 5 x 7 cells scaled by `scale`;
  // other characters leave a gap.
  void Text(int x, int y, const std::string& text, int scale, DWORD colour);
  static int TextWidth(const std::string& text, int scale) { return int(text.size()) * 6 * scale - scale; }
  // Centred in the rectangle.
  void CentredText(int x0, int y0, int x1, int y1, const std::string& text, int scale, DWORD colour);
  // The pixels of a part.
  std::vector<DWORD> Cut(int x, int y, int w, int h) const;
};

}  // namespace datagen
