#include "render/DrawPrimitive.h"

#include <algorithm>
#include <limits>

#include "render/DX3DDevice.h"
#include "render/DrawPrimitiveLink.h"

CDrawPrimitive::~CDrawPrimitive() {
  // A primitive deleted while still in a link leaves it first, so that the
  // chain never points at freed memory.
  if (m_link != nullptr && !m_marker) m_link->Remove(this, 0);
}

void CDrawPrimitive::Detach() {
  m_previous = nullptr;
  m_next = nullptr;
  m_link = nullptr;
}

BOOL CDrawPrimitive::Render(const RECT&, const RECT&) {
  return 0;
}

void CDrawPrimitive::Release() {
  // Still in a link (released directly, not through the link): it leaves the
  // chain first, so that no neighbour keeps pointing at it.
  if (m_link != nullptr && !m_marker) m_link->Remove(this, 0);
  SHORT count = m_refCount--;
  ReleaseBuffer();
  if (count == 1) {
    delete this;
    return;
  }
  Detach();
  m_key = 0;
  m_word = 0;
  m_refCount = 0;
}

BOOL CDrawPrimitive::HitTest(POINT point) {
  if (IsRectEmpty(&m_rect) || m_link == nullptr) return 0;
  return PtInRect(&m_rect, point);
}

void CDrawPrimitive::SetRect(const RECT& rect) {
  m_rect = rect;
  SetDirty(1);
}

namespace {

// The far edge of a rectangle from its near edge and its extent. Sizes come
// from data files (an image's size in its set): one that would reach past
// the coordinate range ends at its edge.
LONG FarEdge(int from, int extent) {
  const long long edge = static_cast<long long>(from) + extent;
  return static_cast<LONG>(
      std::clamp<long long>(edge, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

}  // namespace

void CDrawPrimitive::SetRect(int x, int y, int width, int height) {
  m_rect = RECT{x, y, FarEdge(x, width), FarEdge(y, height)};
  SetDirty(1);
}

void CDrawPrimitive::MoveTo(int x, int y) {
  LONG width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
  m_rect = RECT{x, y, x + width, y + height};
  SetDirty(1);
}

void CDrawPrimitive::SetSize(int width, int height) {
  m_rect.right = m_rect.left + width;
  m_rect.bottom = m_rect.top + height;
  SetDirty(1);
}

void CDrawPrimitive::SetTransform(float a, float b, float c) {
  m_transformFlag = 1;
  m_transform[0] = a;
  m_transform[1] = b;
  m_transform[2] = c;
  SetDirty(1);
}

RECT CDrawPrimitive::GetScreenRect() const {
  RECT rect = m_rect;
  if (m_link != nullptr) m_link->LocalToScreen(&rect);
  return rect;
}

void CDrawPrimitive::SetRectColor(const RECT& rect, D3DCOLOR colour) {
  m_rect = rect;
  SetColor(colour);
  SetDirty(1);
}

void CDrawPrimitive::ApplyBlendMode(CDX3DDevice* device) const {
  device->SetAlphaBlendEnable(1);
  device->SetBlendFunc(m_srcBlend, m_destBlend);
}
