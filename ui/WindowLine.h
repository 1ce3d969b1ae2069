// The decoration lines of the windows and the label back: three slices of
// the UI graphic set (two caps and a stretched middle) in one strip.
#pragma once

#include "ui/UiBrush.h"

class CWindowLineBase : public CUiBrush {
 public:
  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void Init(const RECT& rect, D3DCOLOR colour) { SetRectColor(rect, colour); }
  void Init(int x, int y, int width, int height, D3DCOLOR colour) { Init(RECT{x, y, x + width, y + height}, colour); }

 protected:
  EVertexMode VertexMode() const override { return kJoinedStrip; }
  UINT BuildsPerBuffer() const override { return 1; }
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
  // The first of the three elements, the cap size for a screen rectangle,
  // and whether the slices follow each other along x.
  virtual DWORD FirstElement() const = 0;
  virtual int CapSize(const RECT& screen) const = 0;
};

// Top cap 4 high, middle, bottom cap 4 high: elements 81 to 83.
class CWindowVerticalLine : public CWindowLineBase {
 protected:
  DWORD FirstElement() const override { return 81; }
  int CapSize(const RECT&) const override { return 4; }
};

// Caps 2 wide: elements 84 to 86.
class CWindowHorizntalLine : public CWindowLineBase {
 protected:
  bool JoinsAcross() const override { return true; }
  DWORD FirstElement() const override { return 84; }
  int CapSize(const RECT&) const override { return 2; }
};

// Caps 4 wide: elements 87 to 89.
class CWindowBlueLine : public CWindowLineBase {
 protected:
  bool JoinsAcross() const override { return true; }
  DWORD FirstElement() const override { return 87; }
  int CapSize(const RECT&) const override { return 4; }
};

// The back of an index label: caps min(16, width / 2) wide, elements 171 to
// 173, drawn with a low alpha-test reference so that its soft edge shows.
class CIndexBack : public CWindowLineBase {
 public:
  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;

 protected:
  bool JoinsAcross() const override { return true; }
  UINT BuildsPerBuffer() const override { return 2; }
  DWORD FirstElement() const override { return 171; }
  int CapSize(const RECT& screen) const override;
};
