/*
 * Implements the vertical and horizontal scroll bars and the sprites they draw with. A bar keeps
 * total, page, position and step; each change goes through Refresh, which marks the arrows and
 * thumb and then calls Layout to place the track, both arrows and the thumb in the client link.
 * Mouse input builds one SDragState at a time: a button press hit-tests and captures, mouse moves
 * drag the thumb or update the pressed look, OnUpdate repeats arrow and page steps on a timer, and
 * button up, deactivation or destruction end the drag. Each scroll that moves calls Notify, which
 * lays out again and tells the parent through OnVScroll or OnHScroll.
 */
#include "ui/ScrollBar.h"

#include <algorithm>
#include <cstring>

#include "render/DX3DDevice.h"
#include "render/DrawStates.h"
#include "render/GraphicManager.h"
#include "render/QSDrawLink.h"
#include "ui/DxWindowManager.h"
#include "ui/RectSize.h"
#include "ui/WindowLinks.h"

IMPLEMENT_DYNAMIC(CQSScroll, CQSBaseWindow)
IMPLEMENT_DYNCREATE(CQSScrollV, CQSScroll)
IMPLEMENT_DYNCREATE(CQSScrollH, CQSScroll)

namespace {

// Images of the UI graphic set.
constexpr DWORD kTrackV = 169;
constexpr DWORD kTrackH = 170;
constexpr DWORD kArrowUp = 145;
constexpr DWORD kArrowDown = 148;
constexpr DWORD kArrowLeft = 151;
constexpr DWORD kArrowRight = 154;
constexpr DWORD kThumbV = 157;
constexpr DWORD kThumbH = 163;

// Thickness of the track strip across the bar; Layout centres it between the bar's sides.
constexpr int kTrackWidth = 8;

// Vertex of a triangle list: position, colour, texture coordinates.
BYTE* WriteScrollQuad(BYTE* out, const RECT& r, D3DCOLOR colour, const float uv[4]) {
  // Corners are numbered top-left 0, top-right 1, bottom-left 2, bottom-right 3, and uv holds
  // left, top, right, bottom, so each corner takes u from uv[0] or uv[2] and v from uv[1] or
  // uv[3].
  const float xs[4] = {float(r.left), float(r.right), float(r.left), float(r.right)};
  const float ys[4] = {float(r.top), float(r.top), float(r.bottom), float(r.bottom)};
  const float us[4] = {uv[0], uv[2], uv[0], uv[2]};
  const float vs[4] = {uv[1], uv[1], uv[3], uv[3]};
  // Two triangles, 0-1-2 and 1-2-3, cover the rectangle as a plain list of six vertices per quad.
  static constexpr int kList[6] = {0, 1, 2, 1, 2, 3};
  for (int i : kList) {
    // Each vertex is 28 bytes: the screen position fills the first 16, then the colour at 16, u at
    // 20 and v at 24; the returned pointer lets callers chain quads.
    WriteScreenPosition(out, xs[i], ys[i]);
    std::memcpy(out + 16, &colour, 4);
    std::memcpy(out + 20, &us[i], 4);
    std::memcpy(out + 24, &vs[i], 4);
    out += 28;
  }
  return out;
}

// Copies the element's four texture coordinates from the graphic manager; false without a manager
// or an element, which makes BuildVertices give up for that call.
bool ScrollElementUV(DWORD image, float uv[4]) {
  CGraphicManager* manager = CGraphicManager::GetInstance();
  const float* rect = manager != nullptr ? manager->GetElement(image) : nullptr;
  if (rect == nullptr) return false;
  std::memcpy(uv, rect, 4 * sizeof(float));
  return true;
}

}  // namespace

// Rounds up to a multiple of step, with a step below 1 taken as 1: (25, 10) gives 3 x 10 = 30,
// (30, 10) gives 30 and (-25, 10) gives -20.
int ScrollStepCeiling(int value, int step) {
  if (step < 1) step = 1;
  // Division truncates toward zero: that is already the ceiling for
  // negative values, and one short of it for positive remainders.
  int quotient = value / step;
  if (value % step > 0) ++quotient;
  return quotient * step;
}

// --- sprites ----------------------------------------------------------------------------

void CScrollDecoration::SetState(DWORD state) {
  // An unchanged state leaves the sprite clean, so no rebuild is triggered.
  if (state == m_state) return;
  m_state = state;
  SetDirty(1);
}

void CScrollSpin::SetBaseImage(DWORD image) {
  m_baseImage = image;
  SetImageID(GetShownImage());
}

// Pressed wins over marked: with base b the spin shows b + 1 while pressed, else b + 2 while
// marked, else b.
DWORD CScrollSpin::GetShownImage() const {
  if (m_state & kPressed) return m_baseImage + 1;
  if (m_state & kMarked) return m_baseImage + 2;
  return m_baseImage;
}

void CScrollSpin::SetState(DWORD state) {
  CScrollDecoration::SetState(state);
  // The image is set only when the shown one differs, so a state change that keeps the same image
  // does not reset it.
  if (m_image != GetShownImage()) SetImageID(GetShownImage());
}

void CScrollDrag::SetBaseImage(DWORD image) {
  m_baseImage = image;
  // m_image follows the body image, base + 1, the same image BuildVertices uses for the body and
  // Render binds as the texture.
  m_image = image + 1;
  SetDirty(1);
}

void CScrollDrag::SetEnds(BOOL atStart, BOOL atEnd) {
  // Normalised to TRUE or FALSE so that two different nonzero values count as the same and do not
  // dirty the sprite.
  atStart = atStart ? TRUE : FALSE;
  atEnd = atEnd ? TRUE : FALSE;
  if (atStart == m_atStart && atEnd == m_atEnd) return;
  m_atStart = atStart;
  m_atEnd = atEnd;
  SetDirty(1);
}

void CScrollDrag::GetParts(RECT parts[kQuadCount]) const {
  const RECT& r = m_rect;
  if (IsVertical()) {
    // Part 0 is the body between the caps, part 1 the start cap (top or left) and part 2 the end
    // cap, each cap kCapLength long.
    parts[0] = RECT{r.left, r.top + kCapLength, r.right, r.bottom - kCapLength};
    parts[1] = RECT{r.left, r.top, r.right, r.top + kCapLength};
    parts[2] = RECT{r.left, r.bottom - kCapLength, r.right, r.bottom};
  } else {
    parts[0] = RECT{r.left + kCapLength, r.top, r.right - kCapLength, r.bottom};
    parts[1] = RECT{r.left, r.top, r.left + kCapLength, r.bottom};
    parts[2] = RECT{r.right - kCapLength, r.top, r.right, r.bottom};
  }
  // A thumb shorter than its two caps has no body.
  if (RectWidth(parts[0]) < 0) parts[0].right = parts[0].left;
  if (RectHeight(parts[0]) < 0) parts[0].bottom = parts[0].top;
}

void CScrollDrag::BuildVertices(BOOL force) {
  // force drops the buffer so the quads are rebuilt even when nothing is dirty.
  if (force && m_buffer.IsCreated()) m_buffer.Release();
  if (!IsDirty() && m_buffer.IsCreated()) return;
  // An empty rectangle builds nothing and leaves the dirty flag as it was, so the build is tried
  // again once the rectangle has an area.
  if (IsRectEmpty(&m_rect)) return;
  const DWORD images[kQuadCount] = {m_baseImage + 1, StartCapImage(), EndCapImage()};
  float uv[kQuadCount][4];
  // Every image must resolve before anything is written; a missing one returns before SetDirty(0),
  // so a later call retries.
  for (int i = 0; i < kQuadCount; ++i)
    if (!ScrollElementUV(images[i], uv[i])) return;
  const UINT bytes = kQuadCount * 6 * 28;
  // The buffer is created with room for two builds while each build locks the bytes of one; Render
  // draws from GetStartVertex.
  if (!m_buffer.IsCreated() && !m_buffer.Create(2 * bytes, VertexFVF(), 28)) return;
  void* data = nullptr;
  if (!m_buffer.Lock(&data, bytes)) return;
  RECT parts[kQuadCount];
  GetParts(parts);
  const RECT screen = GetScreenRect();
  BYTE* out = static_cast<BYTE*>(data);
  for (int i = 0; i < kQuadCount; ++i) {
    RECT part = parts[i];
    ::OffsetRect(&part, screen.left - m_rect.left, screen.top - m_rect.top);
    out = WriteScrollQuad(out, part, m_colors[0], uv[i]);
  }
  m_buffer.Unlock();
  // The sprite counts as clean only after a complete write and unlock.
  SetDirty(0);
}

BOOL CScrollDrag::Render(const RECT& linkRect, const RECT&) {
  // One texture, that of the body image, is bound for all three quads; the draw covers kQuadCount
  // x 2 triangles from the buffer's start vertex.
  CDX3DDevice* device = BeginRender(linkRect, true);
  if (device == nullptr) return 0;
  CGraphicManager* manager = CGraphicManager::GetInstance();
  SetStage0Filter(device, FALSE);
  SetStage0Clamp(device);
  device->SetVertexFormat(VertexFVF());
  device->SetTexture(0, manager != nullptr ? manager->GetTexture(m_baseImage + 1) : nullptr);
  ApplyBlendMode(device);
  m_buffer.SetStreamSource(device, 0);
  device->DrawPrimitive(D3DPT_TRIANGLELIST, m_buffer.GetStartVertex(), kQuadCount * 2);
  UnbindStage0(device);
  return 1;
}

// --- CQSScroll ---------------------------------------------------------------------------

CQSScroll::~CQSScroll() {
  // Ends any drag first so capture is released before the window goes; the primitive pointers are
  // cleared here, not deleted.
  EndDrag();
  m_firstArrow = m_secondArrow = nullptr;
  m_thumb = nullptr;
  m_track = nullptr;
}

BOOL CQSScroll::Create(const RECT& rect, int id, const SScrollParameters* parameters, CDxWindow* parent) {
  if (parameters != nullptr) {
    m_total = parameters->total;
    m_page = parameters->page;
    m_position = parameters->position;
    // The step is kept at least 1 so an arrow or wheel step is never 0.
    m_step = std::max(1, parameters->step);
  } else {
    // Without parameters total, page and position are zeroed and the step keeps its current value.
    m_total = m_page = m_position = 0;
  }
  if (!CDxWindow::Create(rect, DXWK_CHILD, DXWS_CLIPTOPARENT, id, parent)) return FALSE;
  Refresh();
  return TRUE;
}

void CQSScroll::SetRange(int total, int page) {
  m_total = total;
  m_page = page;
  // Only pulls the position back so the page fits: total 100, page 30 and position 90 give 70; a
  // page larger than the total gives 0.
  if (m_total < m_page + m_position) m_position = std::max(0, m_total - m_page);
  Refresh();
}

void CQSScroll::SetPosition(int position) {
  // Kept within 0..max(0, total - page): a turn toward the start at 0 stays
  // at 0.
  m_position = std::clamp(position, 0, GetMaxPosition());
  Refresh();
}

void CQSScroll::SetParameters(int total, int page, int position, int step) {
  m_total = total;
  m_page = page;
  // Unlike SetPosition, the position is stored as given, without clamping.
  m_position = position;
  m_step = std::max(1, step);
  Refresh();
}

int CQSScroll::ScrollBy(int delta) {
  const int before = m_position;
  // Summed in 64 bits and clamped to -1 .. INT_MAX so the addition cannot overflow; SetPosition
  // then clamps to the real range. From position 5, ScrollBy(-10) asks for -5, clamps to -1, lands
  // on 0 and returns -5; a zero return means nothing moved, which callers use to skip Notify.
  const long long wanted = static_cast<long long>(m_position) + delta;
  SetPosition(static_cast<int>(std::clamp<long long>(wanted, -1, 0x7FFFFFFF)));
  return m_position - before;
}

void CQSScroll::SetRepeatDivisors(int arrow, int page) {
  // Kept at least 1 because OnUpdate takes the repeat count modulo these.
  m_arrowDivisor = std::max(1, arrow);
  m_pageDivisor = std::max(1, page);
}

void CQSScroll::Refresh() {
  // Marks first, then layout; both read only total, page and position.
  UpdateMarks();
  Layout();
}

void CQSScroll::UpdateMarks() {
  // The first arrow is marked at the start, the second while content lies past the page, and the
  // thumb while the page is smaller than the total.
  if (m_firstArrow) m_firstArrow->SetMarked(m_position <= 0);
  if (m_secondArrow) m_secondArrow->SetMarked(m_position + m_page < m_total);
  if (m_thumb) m_thumb->SetMarked(m_page < m_total);
}

void CQSScroll::Layout() {
  const BOOL vertical = IsVertical();
  const int width = RectWidth(m_clientRect);
  const int height = RectHeight(m_clientRect);
  const int along = vertical ? height : width;
  const int across = vertical ? width : height;
  // The track is the bar's length less both arrows; 16 pixels of it are held back so the thumb is
  // never shorter than 16, and only the rest scales with position and page.
  const int track = along - 2 * kArrowLength;
  int offset = 0;
  int length = track - 16;
  // With track 200, total 1000, page 100 and position 450: offset 450 x 184 / 1000 = 82 and length
  // 184 x 100 / 1000 = 18, a 34-pixel thumb 82 pixels in. At the end the length is what is left,
  // so truncation leaves no gap: position 900 gives offset 165 and length 200 - 165 - 16 = 19,
  // ending at exactly 200. With nothing to scroll the thumb fills the track.
  if (m_total > 0 && m_page < m_total) {
    offset = static_cast<int>(static_cast<long long>(m_position) * (track - 16) / m_total);
    if (m_position + m_page < m_total)
      length = static_cast<int>(static_cast<long long>(track - 16) * m_page / m_total);
    else
      length = track - offset - 16;
  }
  // (start, length) along the bar and (start, length) across it, as a rect.
  auto place = [vertical](CDrawPrimitive* primitive, int a, int alen, int c, int clen) {
    // Negative lengths, from a bar shorter than its arrows, are clamped to 0.
    if (primitive == nullptr) return;
    if (vertical)
      primitive->SetRect(c, a, std::max(0, clen), std::max(0, alen));
    else
      primitive->SetRect(a, c, std::max(0, alen), std::max(0, clen));
  };
  // The track spans between the arrows and is centred across: an 18-wide bar puts the 8-wide track
  // at 5.
  place(m_track, kArrowLength, track, (across - kTrackWidth) / 2, kTrackWidth);
  place(m_firstArrow, 0, kArrowLength, 0, across);
  place(m_secondArrow, along - kArrowLength, kArrowLength, 0, across);
  place(m_thumb, kArrowLength + offset, 16 + length, 0, across);
  // The thumb's start cap follows a position of 0 or less, its end cap a page that reaches the
  // total.
  if (m_thumb) m_thumb->SetEnds(m_position <= 0, m_position + m_page >= m_total);
}

void CQSScroll::OnCreate() {
  CQSBaseWindow::OnCreate();
  // The repeat clock starts at zero; without a client link no parts are created and the null
  // checks elsewhere skip them.
  m_tickMs = 0;
  if (m_clientLink == nullptr) return;
  const BOOL vertical = IsVertical();
  // Layers: track 0, thumb 1, arrows 2; the track's image rectangle starts empty until Layout
  // places it.
  m_track = InsertLinkPrimitive<CSprite>(m_clientLink, 0);
  m_track->SetImageRect(vertical ? kTrackV : kTrackH, 0, 0, 0, 0, 0xFFFFFFFF);
  m_firstArrow = InsertLinkPrimitive<CScrollSpin>(m_clientLink, 2);
  m_firstArrow->SetColor(0xFFFFFFFF);
  m_firstArrow->SetBaseImage(vertical ? kArrowUp : kArrowLeft);
  m_secondArrow = InsertLinkPrimitive<CScrollSpin>(m_clientLink, 2);
  m_secondArrow->SetColor(0xFFFFFFFF);
  m_secondArrow->SetBaseImage(vertical ? kArrowDown : kArrowRight);
  if (vertical)
    m_thumb = InsertLinkPrimitive<CScrollVDrag>(m_clientLink, 1);
  else
    m_thumb = InsertLinkPrimitive<CScrollHDrag>(m_clientLink, 1);
  m_thumb->SetColor(0xFFFFFFFF);
  m_thumb->SetBaseImage(vertical ? kThumbV : kThumbH);
  // A 16 x 16 thumb with both caps until Refresh lays it out against the real range.
  m_thumb->SetRect(0, 0, 16, 16);
  m_thumb->SetEnds(TRUE, TRUE);
  Refresh();
}

void CQSScroll::OnRectChanged(BOOL moved, BOOL sized) {
  CQSBaseWindow::OnRectChanged(moved, sized);
  // Only the layout depends on the size; the marks stay as they were.
  Layout();
}

void CQSScroll::DestroyDrawLinks() {
  CQSBaseWindow::DestroyDrawLinks();
  // After the base destroys the links the pointers are cleared, so later calls skip the parts.
  m_firstArrow = m_secondArrow = nullptr;
  m_thumb = nullptr;
  m_track = nullptr;
}

void CQSScroll::OnDestroy() {
  // Ends a drag, releasing capture, before the base tears the window down.
  EndDrag();
  CQSBaseWindow::OnDestroy();
}

void CQSScroll::OnActivateApp(BOOL active) {
  // Losing activation ends the drag, so no arrow or page press keeps repeating while the
  // application is inactive.
  if (!active) EndDrag();
  CQSBaseWindow::OnActivateApp(active);
}

int CQSScroll::HitPart(POINT point) const {
  // The thumb is tested before the arrows and the track; a point on neither the thumb nor an arrow
  // is classified by its side of the thumb.
  if (m_thumb && ::PtInRect(&m_thumb->GetRect(), point)) return kThumb;
  if (m_firstArrow && ::PtInRect(&m_firstArrow->GetRect(), point)) return kFirstArrow;
  if (m_secondArrow && ::PtInRect(&m_secondArrow->GetRect(), point)) return kSecondArrow;
  return HitTrack(point);
}

void CQSScroll::SetPressed(BOOL pressed) {
  if (!m_drag) return;
  m_drag->pressed = pressed;
  if (CScrollDecoration* sprite = m_drag->sprite) {
    const DWORD state = sprite->GetState();
    // Pressing keeps the state bits under mask 0x80000001 and adds kPressed; releasing clears all
    // but kMarked. Page presses have no sprite and change only the flag.
    sprite->SetState(pressed ? ((state & 0x80000001) | CScrollDecoration::kPressed)
                             : (state & CScrollDecoration::kMarked));
  }
}

void CQSScroll::Press(int kind, POINT point) {
  // A drag state is created only when none exists, so a second press during a drag keeps the first
  // kind, count and sprite and only presses and captures again; the press itself scrolls nothing,
  // OnUpdate takes the steps.
  if (!m_drag) {
    m_drag = std::make_unique<SDragState>();
    m_drag->kind = kind;
    // Count 0 makes the first repeat tick step, since 0 is a multiple of every divisor.
    m_drag->count = 0;
    m_drag->last = point;
    switch (kind) {
      case kFirstArrow:
        m_drag->sprite = m_firstArrow;
        break;
      case kSecondArrow:
        m_drag->sprite = m_secondArrow;
        break;
      case kThumb:
        m_drag->sprite = m_thumb;
        break;
      default:
        m_drag->sprite = nullptr;
    }
  }
  SetPressed(TRUE);
  SetCapture();
}

void CQSScroll::EndDrag() {
  if (!m_drag) return;
  SetPressed(FALSE);
  m_drag.reset();
  // The manager is looked up only when it exists, and capture is released only if this bar holds
  // it.
  if (CDxWindowManager::Exists()) {
    CDxWindowManager* manager = CDxWindowManager::GetInstance();
    if (manager->GetCaptureWindow() == this) manager->ReleaseCapture();
  }
}

BOOL CQSScroll::OnLButtonDown(UINT, POINT point) {
  // A bar without parts ignores the press but still reports it handled.
  if (m_thumb == nullptr) return TRUE;
  const int kind = HitPart(point);
  if (kind == kNone) return TRUE;
  Press(kind, point);
  return TRUE;
}

BOOL CQSScroll::OnLButtonUp(UINT, POINT) {
  EndDrag();
  return TRUE;
}

BOOL CQSScroll::OnMouseMove(UINT, POINT point) {
  if (!m_drag) return TRUE;
  switch (m_drag->kind) {
    case kThumb:
      DragThumb(point);
      break;
    case kFirstArrow:
    case kSecondArrow: {
      const CScrollDecoration* arrow = m_drag->kind == kFirstArrow ? m_firstArrow : m_secondArrow;
      // An arrow stays pressed only while the pointer is over it, so sliding off pauses its repeat
      // without ending the drag.
      SetPressed(arrow != nullptr && ::PtInRect(&arrow->GetRect(), point));
      break;
    }
    case kPageToStart:
    case kPageToEnd: {
      const RECT bar{0, 0, RectWidth(m_clientRect), RectHeight(m_clientRect)};
      // The last point feeds OnUpdate's let-go test; the press holds only inside the bar and on
      // the same side of the thumb as it began.
      m_drag->last = point;
      SetPressed(::PtInRect(&bar, point) && HitTrack(point) == m_drag->kind);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

BOOL CQSScroll::OnMouseWheel(UINT, short delta, POINT) {
  // Returns FALSE when the page already shows everything.
  if (m_page >= m_total) return FALSE;
  // Whole notches of 120 only: a delta of 60 does nothing, 240 scrolls two steps toward the start
  // and -240 two toward the end.
  const int notches = delta / 120;
  if (notches != 0 && ScrollBy(-notches * m_step) != 0) Notify();
  return TRUE;
}

void CQSScroll::OnUpdate(DWORD elapsedMs) {
  if (!m_drag) return;
  m_tickMs += elapsedMs;
  // The clock resets to 0 on each tick rather than carrying the excess.
  if (m_tickMs < kRepeatMs) return;
  m_tickMs = 0;
  const int kind = m_drag->kind;
  const BOOL pressed = m_drag->pressed;
  // The count advances on every tick, pressed or not, and a step fires when it is a multiple of
  // the divisor: with divisor 3, on ticks 0, 3 and 6.
  const int count = m_drag->count++;
  if (kind == kFirstArrow || kind == kSecondArrow) {
    if (pressed && count % m_arrowDivisor == 0 && m_page < m_total &&
        ScrollBy(kind == kFirstArrow ? -m_step : m_step) != 0)
      Notify();
  } else if (kind == kPageToStart || kind == kPageToEnd) {
    // Track presses move a whole page per step; m_drag is checked again after the step because
    // Notify calls into the parent.
    if (pressed && count % m_pageDivisor == 0 && m_page < m_total &&
        ScrollBy(kind == kPageToStart ? -m_page : m_page) != 0)
      Notify();
    // Once the thumb has reached the held point the track lets go.
    if (m_drag && HitTrack(m_drag->last) != kind) SetPressed(FALSE);
  }
}

void CQSScroll::DragAlong(int along, int stored, int length, POINT point) {
  // Nothing happens when there is nothing to scroll or the pointer has not moved along the bar.
  if (m_page >= m_total || along == stored) return;
  const int track = length - 2 * kArrowLength;
  // Both the stored and the current pixel are mapped to units of max(total, page) over the track,
  // in 64 bits, and rounded up to the step, and the bar scrolls by their difference: track 200,
  // total 1000, step 10, stored 100 and along 103 give 500 and 515, rounded to 500 and 520, so it
  // scrolls 20. A track of no length maps everything to 0.
  const long long range = std::max(m_total, m_page);
  auto units = [&](int v) { return track <= 0 ? 0 : static_cast<int>(v * range / track); };
  const int before = ScrollStepCeiling(units(stored), m_step);
  const int after = ScrollStepCeiling(units(along), m_step);
  if (before == after) return;
  if (ScrollBy(after - before) != 0) {
    // The reference point moves only after a scroll, so small moves add up from the last point
    // that scrolled.
    m_drag->last = point;
    Notify();
  }
}

// --- vertical and horizontal -------------------------------------------------------------

void CQSScrollV::Notify() {
  // Lays out before telling the parent, so the thumb already sits at the new position when the
  // parent's handler runs.
  Layout();
  if (m_parent) m_parent->OnVScroll(m_id);
}

void CQSScrollV::DragThumb(POINT point) {
  if (!m_drag) return;
  // Drags along y against the last stored y, with the client height as the bar length.
  DragAlong(point.y, m_drag->last.y, RectHeight(m_clientRect), point);
}

int CQSScrollV::HitTrack(POINT point) const {
  if (m_thumb == nullptr) return kNone;
  const RECT& thumb = m_thumb->GetRect();
  // Classifies by the thumb's span only: above its top pages toward the start, at or below its
  // bottom toward the end.
  if (point.y < thumb.top) return kPageToStart;
  if (point.y >= thumb.bottom) return kPageToEnd;
  return kNone;
}

void CQSScrollH::Notify() {
  // Lays out before telling the parent through OnHScroll, as the vertical bar does.
  Layout();
  if (m_parent) m_parent->OnHScroll(m_id);
}

void CQSScrollH::DragThumb(POINT point) {
  if (!m_drag) return;
  // The horizontal form uses x and the client width.
  DragAlong(point.x, m_drag->last.x, RectWidth(m_clientRect), point);
}

int CQSScrollH::HitTrack(POINT point) const {
  if (m_thumb == nullptr) return kNone;
  const RECT& thumb = m_thumb->GetRect();
  // Left of the thumb pages toward the start, at or right of its right edge toward the end.
  if (point.x < thumb.left) return kPageToStart;
  if (point.x >= thumb.right) return kPageToEnd;
  return kNone;
}
