/*
 * Draws each score-display element as a Picture in memory, using a 5 x 7 bitmap font scaled by
 * whole pixels. AddScoreDisplayGraphics renders every element from 174 to 222, skipping those that
 * come out empty, and packs the results onto shelves of a strip 512 pixels wide. It places the
 * strip below the pixels of one texture of the set, whose size grows to powers of two. It then
 * rescales the texture coordinates of the elements that already used that texture, so they keep
 * pointing at the same texels. Finally it sets each new element's texture, coordinates and size.
 */
#include "tools/datagen/ScoreDisplayGraphics.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace datagen {

namespace {

using namespace score_display;

// A 5 x 7 pixel font for the captions and digits, rows from the top, '#'
// set.
struct Glyph {
  char c;
  // Each row has five characters; DrawText reads exactly columns 0 to 4 of rows 0 to 6.
  const char* rows[7];
};

const Glyph kFont[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
};

// Linear search of the font. A character without a glyph, such as the space in "Last run", returns
// null, and DrawText leaves a blank gap of the usual width.
const Glyph* FindGlyph(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

Picture Blank(int width, int height, DWORD colour) {
  Picture p;
  p.width = width;
  p.height = height;
  // The size_t product keeps large sizes from overflowing int.
  p.pixels.assign(size_t(width) * size_t(height), colour);
  return p;
}

void Put(Picture& p, int x, int y, DWORD colour) {
  // Pixels outside the picture are dropped, so text and frames may run over the edges without any
  // check by the caller.
  if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.pixels[size_t(y) * size_t(p.width) + size_t(x)] = colour;
}

// Draws `text` with its top-left corner at (x, y), each font pixel `scale`
// pixels square, glyphs 6 font pixels apart.
void DrawText(Picture& p, const std::string& text, int x, int y, int scale, DWORD colour) {
  for (char c : text) {
    if (const Glyph* g = FindGlyph(c))
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g->rows[row][col] == '#')
            for (int dy = 0; dy < scale; ++dy)
              for (int dx = 0; dx < scale; ++dx) Put(p, x + col * scale + dx, y + row * scale + dy, colour);
    // Five glyph columns plus one blank column per character.
    x += 6 * scale;
  }
}

int TextWidth(const std::string& text, int scale) {
  // The last glyph's trailing blank column is not counted. For example, "Total" at scale 1 is 5 *
  // 6 - 1 = 29 pixels wide.
  return text.empty() ? 0 : (int(text.size()) * 6 - 1) * scale;
}

void Frame(Picture& p, DWORD colour) {
  for (int x = 0; x < p.width; ++x) {
    Put(p, x, 0, colour);
    Put(p, x, p.height - 1, colour);
  }
  for (int y = 0; y < p.height; ++y) {
    Put(p, 0, y, colour);
    Put(p, p.width - 1, y, colour);
  }
}

// Plates and inks of the two rows: the previous run muted (grey on slate),
// the current run bright (gold on deep blue).
constexpr DWORD kPlatePrevious = 0xFF283038u, kInkPrevious = 0xFF98A0A8u;
constexpr DWORD kPlateCurrent = 0xFF102448u, kInkCurrent = 0xFFFFD850u;
// The alpha (top) byte of kPanelFill is below 0xFF, so the panel is partly see-through; the digit
// plates use 0xFF and are opaque.
constexpr DWORD kPanelFill = 0xA0081420u, kPanelEdge = 0xFFC8A868u, kCaption = 0xFFE8E0C8u;

// The panel lies at (4, 2) on screen; the digit groups of the rows start at
// x = 104 + 72 k on rows y = 20 and 52.
constexpr int kPanelX = 4, kPanelY = 2, kPanelWidth = 392, kPanelHeight = 72;

Picture Digit(int digit, bool total, bool current) {
  const int w = total ? kTotalDigitWidth : kPartDigitWidth, h = total ? kTotalDigitHeight : kPartDigitHeight;
  Picture p = Blank(w, h, current ? kPlateCurrent : kPlatePrevious);
  // 10 x 14 glyphs: centred in the totals' cells, a pixel in from the left
  // in the parts'.
  const int x = total ? 3 : 1, y = total ? 2 : 0;
  // Total cell: the 10-pixel glyph at x = 3 leaves 3 pixels on each side of the 16-pixel cell, and
  // at y = 2 leaves 2 pixels above and below in 18. Part cell: the glyph leaves 2 pixels on the
  // right of 13 and 1 pixel below in 15.
  DrawText(p, std::string(1, char('0' + digit)), x, y, 2, current ? kInkCurrent : kInkPrevious);
  return p;
}

Picture Dash(bool current) {
  Picture p = Blank(kDashWidth, kDashHeight, current ? kPlateCurrent : kPlatePrevious);
  // A 14 x 3 bar (x = 4 to 17, y = 8 to 10), centred across the 22-pixel cell.
  for (int y = 8; y < 11; ++y)
    for (int x = 4; x < kDashWidth - 4; ++x) Put(p, x, y, current ? kInkCurrent : kInkPrevious);
  return p;
}

Picture Panel() {
  Picture p = Blank(kPanelWidth, kPanelHeight, kPanelFill);
  Frame(p, kPanelEdge);
  // Positions are given in screen pixels and shifted by the panel's origin; "Last run" at screen
  // (8, 26) lands at (4, 24) in the picture.
  DrawText(p, "Last run", 8 - kPanelX, 26 - kPanelY, 1, kCaption);
  DrawText(p, "This run", 8 - kPanelX, 58 - kPanelY, 1, kCaption);
  for (int k = 0; k < 3; ++k) {
    const std::string heading = "Part " + std::to_string(k + 1);
    // Centred over the group's three digits (x0 + 3 to x0 + 48).
    const int centre = 104 + 72 * k + 25;
    // For k = 0: the centre is 129 and "Part 1" is 35 pixels wide, so x = 129 - 17 - 4 = 108.
    DrawText(p, heading, centre - TextWidth(heading, 1) / 2 - kPanelX, 8 - kPanelY, 1, kCaption);
  }
  return p;
}

Picture TotalCaption() {
  // At (260, 2) on screen, "Total" centred over the four total digits (320
  // to 392); transparent elsewhere, so the panel shows through.
  Picture p = Blank(136, 18, 0);
  // 356 is the midpoint of 320 and 392; x = 96 - 29 / 2 = 82.
  DrawText(p, "Total", 356 - 260 - TextWidth("Total", 1) / 2, 6, 1, kCaption);
  return p;
}

Picture Badge() {
  Picture p = Blank(144, 24, 0xE0182840u);
  Frame(p, kPanelEdge);
  // "Benchmark" at scale 2 is 106 pixels wide, so x = (144 - 106) / 2 = 19. Its 14 rows start at y
  // = 5 in the badge's 24.
  DrawText(p, "Benchmark", (144 - TextWidth("Benchmark", 2)) / 2, 5, 2, 0xFFFFE8A0u);
  return p;
}

// Smallest power of two that is at least v; for example 600 gives 1024, and any v up to 1 gives 1.
int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p *= 2;
  return p;
}

}  // namespace

// Digit elements are their base plus the digit value. For example, 215 is kPartDigitsCurrent + 2,
// drawn as a bright part-size "2". Elements 176 to 179 and any value outside the ranges fall
// through to the empty Picture.
Picture ScoreDisplayPicture(DWORD element) {
  if (element == kPanel) return Panel();
  if (element == kTotalCaption) return TotalCaption();
  if (element == kBadge) return Badge();
  if (element == kDashPrevious || element == kDashCurrent) return Dash(element == kDashCurrent);
  for (DWORD base : {kTotalDigitsPrevious, kTotalDigitsCurrent, kPartDigitsPrevious, kPartDigitsCurrent})
    if (element >= base && element < base + 10)
      return Digit(int(element - base), base == kTotalDigitsPrevious || base == kTotalDigitsCurrent,
                   base == kTotalDigitsCurrent || base == kPartDigitsCurrent);
  return Picture();
}

void AddScoreDisplayGraphics(GraphicSet& set) {
  // With no textures, the set is left completely unchanged, including its element list.
  if (set.textures.empty()) return;
  // The texture that takes the pictures.
  size_t target = set.textures.size() - 1;
  // Scans backward so that the last texture of format kind 0 wins. If there is none, target keeps
  // its initial value, the last texture.
  for (size_t i = set.textures.size(); i-- > 0;)
    if (set.textures[i].formatKind == 0) {
      target = i;
      break;
    }
  // Shelf packing into a strip 512 pixels wide, 2 transparent pixels
  // between pictures so that filtering never reaches a neighbour.
  constexpr int kStripWidth = 512, kGap = 2;
  struct Placed {
    DWORD element;
    Picture picture;
    int x = 0, y = 0;
  };
  std::vector<Placed> placed;
  int x = 0, y = 0, shelf = 0;
  // Pictures go left to right in element order. One that would pass x = 512 starts a new shelf
  // below the tallest picture of the current shelf. For example, the panel (392 wide) ends at x =
  // 394, so the 136-wide caption moves to y = 72 + 2 = 74.
  for (DWORD element = kFirstElement; element < kElementEnd; ++element) {
    Picture picture = ScoreDisplayPicture(element);
    if (picture.width == 0) continue;
    if (x + picture.width > kStripWidth) {
      x = 0;
      y += shelf + kGap;
      shelf = 0;
    }
    placed.push_back({element, std::move(picture), x, y});
    x += placed.back().picture.width + kGap;
    shelf = std::max(shelf, placed.back().picture.height);
  }
  // The top of the last shelf plus that shelf's tallest picture.
  const int stripHeight = y + shelf;

  GraphicTexture& texture = set.textures[target];
  const int oldWidth = texture.width, oldHeight = texture.height;
  // Leaves kGap transparent rows between the old pixels and the strip.
  const int top = oldHeight + kGap;
  // For example, a 256 x 256 texture becomes 512 wide and NextPowerOfTwo(258 + stripHeight) high.
  const int width = NextPowerOfTwo(std::max(oldWidth, kStripWidth));
  const int height = NextPowerOfTwo(top + stripHeight);
  std::vector<DWORD> pixels(size_t(width) * size_t(height), 0);
  for (int row = 0; row < oldHeight; ++row)
    for (int col = 0; col < oldWidth; ++col) {
      const size_t from = size_t(row) * size_t(oldWidth) + size_t(col);
      // If the old pixel vector holds fewer than width * height values, the missing texels stay 0.
      if (from < texture.pixels.size()) pixels[size_t(row) * size_t(width) + size_t(col)] = texture.pixels[from];
    }
  for (const Placed& p : placed)
    for (int row = 0; row < p.picture.height; ++row)
      for (int col = 0; col < p.picture.width; ++col)
        pixels[size_t(top + p.y + row) * size_t(width) + size_t(p.x + col)] = p.picture.At(col, row);
  // The texture's other elements keep their pixels.
  const float su = float(oldWidth) / float(width), sv = float(oldHeight) / float(height);
  for (GraphicElement& e : set.elements)
    if (e.textureIndex == target) {
      e.uv[0] *= su;
      e.uv[2] *= su;
      e.uv[1] *= sv;
      e.uv[3] *= sv;
    }
  texture.width = SHORT(width);
  texture.height = SHORT(height);
  texture.pixels = std::move(pixels);

  // Elements the set lacks up to 222 are empty (no texture area, no size).
  if (set.elements.size() < kElementEnd) {
    GraphicElement empty;
    empty.uv[0] = empty.uv[1] = empty.uv[2] = empty.uv[3] = 0;
    // Resizing to 223 entries makes every index up to 222 valid. Only newly added entries get the
    // zeroed coordinates; entries already present keep theirs.
    set.elements.resize(kElementEnd, empty);
  }
  for (const Placed& p : placed) {
    GraphicElement& e = set.elements[p.element];
    e.textureIndex = DWORD(target);
    // Fractions of the new size, top-left corner in uv[0..1] and bottom-right in uv[2..3]. For
    // example, a picture at strip row 0 with top = 258 and height = 512 gets v0 = 258 / 512.
    e.uv[0] = float(p.x) / float(width);
    e.uv[1] = float(top + p.y) / float(height);
    e.uv[2] = float(p.x + p.picture.width) / float(width);
    e.uv[3] = float(top + p.y + p.picture.height) / float(height);
    e.width = p.picture.width;
    e.height = p.picture.height;
  }
}

}  // namespace datagen
