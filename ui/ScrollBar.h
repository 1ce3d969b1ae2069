// Scroll bars drawn from UI images: two arrow buttons, a track and a thumb
// with end caps. A held arrow or track repeats about every 34 ms (slower
// with the repeat divisors), the thumb drags in whole steps and the wheel
// turns by notches. Every change the user makes reaches the parent through
// OnVScroll (vertical bars) or OnHScroll (horizontal bars) with the bar's
// id; the parent then reads the position.
//
// The model: total units, page (units visible at once), position (first
// visible unit) in 0..max(0, total - page), and step (units per arrow step,
// wheel notch and drag quantum).
#pragma once

#include <memory>

#include "render/Sprite.h"
#include "ui/QSBaseWindow.h"

// An image sprite with a state word: bit 0 pressed, bit 31 marked.
class CScrollDecoration : public CSprite {
 public:
  static constexpr DWORD kPressed = 0x1;
  static constexpr DWORD kMarked = 0x80000000;

  DWORD GetState() const { return m_state; }
  virtual void SetState(DWORD state);
  void SetMarked(BOOL marked) { SetState(marked ? (m_state | kMarked) : (m_state & ~kMarked)); }
  BOOL IsMarked() const { return (m_state & kMarked) != 0; }
  BOOL IsPressed() const { return (m_state & kPressed) != 0; }

 protected:
  DWORD m_state = 0;
};

// An arrow: image id normally, id + 1 while pressed, id + 2 when marked.
class CScrollSpin : public CScrollDecoration {
 public:
  void SetBaseImage(DWORD image);
  void SetState(DWORD state) override;
  DWORD GetBaseImage() const { return m_baseImage; }
  // The image the state shows.
  DWORD GetShownImage() const;

 private:
  DWORD m_baseImage = 0xFFFFFFFF;
};

// The thumb: a body (id + 1) between two 8-pixel caps; the start cap is id
// (id + 3 at the start), the end cap id + 2 (id + 4 at the end).
class CScrollDrag : public CScrollDecoration {
 public:
  static constexpr int kCapLength = 8;
  static constexpr int kQuadCount = 3;

  void SetBaseImage(DWORD image);
  void SetEnds(BOOL atStart, BOOL atEnd);
  BOOL IsAtStart() const { return m_atStart; }
  BOOL IsAtEnd() const { return m_atEnd; }
  DWORD GetBaseImage() const { return m_baseImage; }
  DWORD StartCapImage() const { return m_baseImage + (m_atStart ? 3 : 0); }
  DWORD EndCapImage() const { return m_baseImage + (m_atEnd ? 4 : 2); }
  // Body, start cap and end cap in the sprite's coordinates, in drawing order.
  void GetParts(RECT parts[kQuadCount]) const;

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void BuildVertices(BOOL force) override;

 protected:
  virtual BOOL IsVertical() const = 0;

  DWORD m_baseImage = 0xFFFFFFFF;
  BOOL m_atStart = TRUE;
  BOOL m_atEnd = TRUE;
};

class CScrollVDrag : public CScrollDrag {
 protected:
  BOOL IsVertical() const override { return TRUE; }
};

class CScrollHDrag : public CScrollDrag {
 protected:
  BOOL IsVertical() const override { return FALSE; }
};

struct SScrollParameters {
  int total = 0;
  int page = 0;
  int position = 0;
  int step = 1;
};

class CQSScroll : public CQSBaseWindow {
  DECLARE_DYNAMIC(CQSScroll)
 public:
  // What a press holds.
  enum EPart : int { kFirstArrow = 0, kSecondArrow = 1, kThumb = 2, kPageToStart = 3, kPageToEnd = 4, kNone = 5 };
  // The repeat period of a held arrow or track.
  static constexpr DWORD kRepeatMs = 34;
  static constexpr int kArrowLength = 16;

  struct SDragState {
    int kind = kNone;
    CScrollDecoration* sprite = nullptr;
    BOOL pressed = FALSE;
    int count = 0;
    POINT last{};
  };

  CQSScroll() = default;
  ~CQSScroll() override;

  // A child bar (style DXWS_CLIPTOPARENT) with the parameters (total, page
  // and position 0 when null).
  BOOL Create(const RECT& rect, int id, const SScrollParameters* parameters, CDxWindow* parent);
  using CQSBaseWindow::Create;

  void SetRange(int total, int page);
  void SetPosition(int position);
  void SetParameters(int total, int page, int position, int step);
  // Moves by `delta` within the valid positions; answers the change made.
  int ScrollBy(int delta);
  void SetRepeatDivisors(int arrow, int page);

  int GetTotal() const { return m_total; }
  int GetPage() const { return m_page; }
  int GetPosition() const { return m_position; }
  int GetStep() const { return m_step; }
  int GetMaxPosition() const { return m_total - m_page > 0 ? m_total - m_page : 0; }
  int GetArrowDivisor() const { return m_arrowDivisor; }
  int GetPageDivisor() const { return m_pageDivisor; }
  const SDragState* GetDragState() const { return m_drag.get(); }
  CScrollSpin* GetFirstArrow() const { return m_firstArrow; }
  CScrollSpin* GetSecondArrow() const { return m_secondArrow; }
  CScrollDrag* GetThumb() const { return m_thumb; }
  CSprite* GetTrack() const { return m_track; }

  // Marks, then layout.
  virtual void Refresh();
  // Layout, then the parent hears of the change.
  virtual void Notify() {}
  virtual void DragThumb(POINT point) { (void)point; }
  // The part of the track under a client point: kPageToStart, kPageToEnd
  // or kNone.
  virtual int HitTrack(POINT point) const {
    (void)point;
    return kNone;
  }

  void OnDestroy() override;
  void OnUpdate(DWORD elapsedMs) override;
  void OnActivateApp(BOOL active) override;
  BOOL OnLButtonDown(UINT keys, POINT point) override;
  BOOL OnLButtonUp(UINT keys, POINT point) override;
  BOOL OnMouseMove(UINT keys, POINT point) override;
  BOOL OnMouseWheel(UINT keys, short delta, POINT screenPoint) override;
  void OnCreate() override;
  void OnRectChanged(BOOL moved, BOOL sized) override;
  void CreateDecoration() override {}
  void DestroyDrawLinks() override;

 protected:
  virtual BOOL IsVertical() const { return TRUE; }
  // Places the four parts for the model and the window size.
  void Layout();
  void UpdateMarks();
  // The part under a client point (kNone outside every part and the track).
  int HitPart(POINT point) const;
  void Press(int kind, POINT point);
  void SetPressed(BOOL pressed);
  void EndDrag();
  // The thumb drag along one axis: `along` is the pointer's coordinate,
  // `stored` the last one kept, `length` the bar's length.
  void DragAlong(int along, int stored, int length, POINT point);

  int m_total = 0;
  int m_page = 0;
  int m_position = 0;
  int m_step = 1;
  CScrollSpin* m_firstArrow = nullptr;
  CScrollSpin* m_secondArrow = nullptr;
  CScrollDrag* m_thumb = nullptr;
  CSprite* m_track = nullptr;
  std::unique_ptr<SDragState> m_drag;
  int m_arrowDivisor = 1;
  int m_pageDivisor = 1;
  DWORD m_tickMs = 0;
};

class CQSScrollV : public CQSScroll {
  DECLARE_DYNCREATE(CQSScrollV)
 public:
  void Notify() override;
  void DragThumb(POINT point) override;
  int HitTrack(POINT point) const override;
};

class CQSScrollH : public CQSScroll {
  DECLARE_DYNCREATE(CQSScrollH)
 public:
  void Notify() override;
  void DragThumb(POINT point) override;
  int HitTrack(POINT point) const override;

 protected:
  BOOL IsVertical() const override { return FALSE; }
};

// The step ceiling of the thumb drag: the smallest multiple of `step` not
// below `value` (a true ceiling for negative values too); step at least 1.
int ScrollStepCeiling(int value, int step);
