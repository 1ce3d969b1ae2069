// The window brushes: nine-slice frames and plates of the UI graphic set
// (CWindowBrush, CWindowFrameBrush without the centre, CSelectWordBrush),
// the command window's frame and its buttons' back plate.
#pragma once

#include "ui/UiBrush.h"

// A window-brush kind: its first element (the nine follow in reading order:
// top-left, top, top-right, left, centre, right, bottom-left, bottom,
// bottom-right) and its corner size.
struct CWindowBrushKind {
  DWORD firstElement;
  int corner;
};
constexpr int kWindowBrushKindCount = 10;
// The kind's row; kind 4's for a kind outside 0..9.
const CWindowBrushKind& GetWindowBrushKind(int kind);

// The nine slices of a frame with corners of `corner` pixels, elements from
// `first`; `centre` false leaves the centre out.
void MakeNineSlices(const RECT& screen, int corner, DWORD first, bool centre, std::vector<SBrushSlice>& slices);

class CWindowBrush : public CUiBrush {
 public:
  CWindowBrush();

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;

  void Init(int kind, const RECT& rect, D3DCOLOR colour);
  void Init(int kind, int x, int y, int width, int height, D3DCOLOR colour) {
    Init(kind, RECT{x, y, x + width, y + height}, colour);
  }
  // Kind 4, white.
  void Init(const RECT& rect) { Init(4, rect, 0xFFFFFFFF); }
  int GetKind() const { return m_kind; }

 protected:
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
  bool IsColoured() const override { return false; }
  virtual bool HasCentre() const { return true; }

  int m_kind = 4;
};

class CWindowFrameBrush : public CWindowBrush {
 public:
  CWindowFrameBrush();

 protected:
  bool HasCentre() const override { return false; }
};

class CSelectWordBrush : public CUiBrush {
 public:
  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void Init(const RECT& rect, D3DCOLOR colour) { SetRectColor(rect, colour); }
  void Init(int x, int y, int width, int height, D3DCOLOR colour) { Init(RECT{x, y, x + width, y + height}, colour); }

 protected:
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
};

class CCommandWindowBrush : public CUiBrush {
 public:
  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void Init(const RECT& rect, D3DCOLOR colour) { SetRectColor(rect, colour); }
  void Init(int x, int y, int width, int height, D3DCOLOR colour) { Init(RECT{x, y, x + width, y + height}, colour); }

 protected:
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
};

class CCommandButtonBackBrush : public CUiBrush {
 public:
  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void Init(const RECT& rect, D3DCOLOR colour) { SetRectColor(rect, colour); }
  void Init(int x, int y, int width, int height, D3DCOLOR colour) { Init(RECT{x, y, x + width, y + height}, colour); }

 protected:
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
};
