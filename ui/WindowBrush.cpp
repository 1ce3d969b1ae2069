/*
 * Turns a screen rectangle into textured slices for the window frames. Each brush's MakeSlices
 * fills a slice list with element ids of the UI graphic set, and its Render draws that list with
 * the texture of one element. The nine-slice brushes share MakeNineSlices, driven by a kind table
 * of first element and corner size. The command window and the button back lay their rows out with
 * fixed sizes.
 */
#include "ui/WindowBrush.h"

#include <algorithm>

namespace {

// Indexed by kind as {first element, corner size}; kind 4, the fallback and default, starts at
// element 54 with 8-pixel corners.
constexpr CWindowBrushKind kKinds[kWindowBrushKindCount] = {
    {0, 4}, {9, 4}, {18, 4}, {27, 4}, {54, 8}, {36, 4}, {45, 4}, {98, 20}, {63, 4}, {72, 4},
};

}  // namespace

const CWindowBrushKind& GetWindowBrushKind(int kind) {
  // A kind outside 0..9 falls back to row 4 instead of reading past the table.
  return kind >= 0 && kind < kWindowBrushKindCount ? kKinds[kind] : kKinds[4];
}

void MakeNineSlices(const RECT& s, int corner, DWORD first, bool centre, std::vector<SBrushSlice>& slices) {
  const float c = float(corner);
  // Column and row edges: s = {0, 0, 100, 50} with corner 8 gives xs = 0, 8, 92, 100 and ys = 0,
  // 8, 42, 50.
  const float xs[4] = {float(s.left), float(s.left) + c, float(s.right) - c, float(s.right)};
  const float ys[4] = {float(s.top), float(s.top) + c, float(s.bottom) - c, float(s.bottom)};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      if (!centre && row == 1 && column == 1) continue;
      // Elements follow reading order, so row 1, column 2 (the right side) is first + 5; without
      // the centre eight slices are pushed and first + 4 is skipped.
      slices.push_back(ElementSlice(first + DWORD(row * 3 + column), xs[column], ys[row], xs[column + 1], ys[row + 1]));
    }
}

// --- CWindowBrush ----------------------------------------------------------------------

CWindowBrush::CWindowBrush() {
  SetAutoResize(1);
  SetScrollFixed(1);
}

void CWindowBrush::Init(int kind, const RECT& rect, D3DCOLOR colour) {
  // Clamped the same way as GetWindowBrushKind, so GetKind reports the kind actually drawn:
  // Init(12, ...) stores 4.
  m_kind = kind >= 0 && kind < kWindowBrushKindCount ? kind : 4;
  SetRectColor(rect, colour);
}

void CWindowBrush::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  const CWindowBrushKind& kind = GetWindowBrushKind(m_kind);
  MakeNineSlices(s, kind.corner, kind.firstElement, HasCentre(), slices);
}

BOOL CWindowBrush::Render(const RECT& linkRect, const RECT&) {
  // All slices use the texture of the kind's first element, and the first stored colour is passed.
  return RenderSlices(linkRect, GetElementTexture(GetWindowBrushKind(m_kind).firstElement), 0, m_sliceCount, true,
                      m_colors[0]);
}

CWindowFrameBrush::CWindowFrameBrush() {
  SetAutoResize(0);
  SetScrollFixed(0);
}

// --- CSelectWordBrush ------------------------------------------------------------------

void CSelectWordBrush::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  // A fixed kind: 4-pixel corners from element 18, centre included.
  MakeNineSlices(s, 4, 18, true, slices);
}

BOOL CSelectWordBrush::Render(const RECT& linkRect, const RECT&) {
  return RenderSlices(linkRect, GetElementTexture(18), 0, m_sliceCount, true, 0);
}

// --- CCommandWindowBrush ---------------------------------------------------------------

void CCommandWindowBrush::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  const float l = float(s.left), t = float(s.top), r = float(s.right), b = float(s.bottom);
  // The sides run between the corners and are never of negative height.
  const float sideBottom = std::max(t + 24, b - 24);
  const float xs[4] = {l, l + 24, r - 24, r};
  // Top row: corners 24 x 24 and the top edge between them.
  slices.push_back(ElementSlice(107, xs[0], t, xs[1], t + 24));
  slices.push_back(ElementSlice(108, xs[1], t, xs[2], t + 24));
  slices.push_back(ElementSlice(109, xs[2], t, xs[3], t + 24));
  // Middle row: sides 8 wide, the centre between them.
  slices.push_back(ElementSlice(110, l, t + 24, l + 8, sideBottom));
  slices.push_back(ElementSlice(111, l + 8, t + 24, r - 8, sideBottom));
  slices.push_back(ElementSlice(112, r - 8, t + 24, r, sideBottom));
  // Bottom row.
  slices.push_back(ElementSlice(113, xs[0], b - 24, xs[1], b));
  slices.push_back(ElementSlice(114, xs[1], b - 24, xs[2], b));
  slices.push_back(ElementSlice(115, xs[2], b - 24, xs[3], b));
}

BOOL CCommandWindowBrush::Render(const RECT& linkRect, const RECT&) {
  // Element 107's texture serves all nine slices; false and colour 0 are passed where the window
  // brush passes true and its colour.
  return RenderSlices(linkRect, GetElementTexture(107), 0, m_sliceCount, false, 0);
}

// --- CCommandButtonBackBrush -----------------------------------------------------------

void CCommandButtonBackBrush::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  const float l = float(s.left), t = float(s.top), r = float(s.right), b = float(s.bottom);
  // The left piece is 80 wide and the right one 32; below 112 the middle collapses: l = 0, r = 100
  // gives middleEnd 80, an empty middle and a right piece 20 wide.
  const float middleEnd = std::max(l + 80, r - 32);
  slices.push_back(ElementSlice(116, l, t, l + 80, b));
  slices.push_back(ElementSlice(117, l + 80, t, middleEnd, b));
  slices.push_back(ElementSlice(118, middleEnd, t, r, b));
}

BOOL CCommandButtonBackBrush::Render(const RECT& linkRect, const RECT&) {
  return RenderSlices(linkRect, GetElementTexture(116), 0, m_sliceCount, false, 0);
}
