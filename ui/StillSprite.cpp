/*
 * Binds a sprite to one still of a CStillCache and draws it as a single textured quad. SetImage
 * and SetImageRect both go through Bind, which gives up any still held before and acquires the new
 * name. SetImage sizes the rectangle from the cache, and SetImageRect takes the caller's
 * rectangle. WriteVertices and Render ask the cache for the still's texture and UVs on every call,
 * so a still whose cell has no picture yet is skipped rather than drawn wrong.
 */
#include "ui/StillSprite.h"

#include <cstring>

#include "render/DX3DDevice.h"
#include "render/DrawStates.h"
#include "ui/StillCache.h"

CStillSprite::~CStillSprite() {
  ReleaseStill();
}

void CStillSprite::Release() {
  ReleaseStill();
  CSprite::Release();
}

// Releases only what Acquire actually returned, so the cache's reference count stays balanced. The
// destructor, Release and Bind all come through here.
void CStillSprite::ReleaseStill() {
  if (m_acquired && m_cache != nullptr) m_cache->ReleaseImage(m_groupKey, m_imageKey);
  m_acquired = false;
}

// The old still is released before the new one is acquired, so rebinding the same name still holds
// exactly one reference. m_acquired stays false when Acquire returns null (group not in the
// index), and the later release is then skipped.
void CStillSprite::Bind(CStillCache* cache, DWORD groupKey, DWORD imageKey) {
  ReleaseStill();
  m_cache = cache;
  m_groupKey = groupKey;
  m_imageKey = imageKey;
  m_acquired = cache != nullptr && cache->Acquire(groupKey, imageKey) != nullptr;
  SetDirty(1);
}

void CStillSprite::SetImage(CStillCache* cache, DWORD groupKey, DWORD imageKey, int x, int y, D3DCOLOR colour) {
  SetImage(cache, groupKey, imageKey, x, y, colour, colour, colour, colour);
}

void CStillSprite::SetImage(CStillCache* cache, DWORD groupKey, DWORD imageKey, int x, int y, D3DCOLOR topLeft,
                            D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight) {
  Bind(cache, groupKey, imageKey);
  // The still's size as its name has it in the index. Without a cache the rectangle is 0 x 0.
  SIZE size = cache != nullptr ? cache->GetSize(groupKey, imageKey) : SIZE{0, 0};
  CDrawPrimitive::SetRect(x, y, size.cx, size.cy);
  SetColors(topLeft, topRight, bottomLeft, bottomRight);
}

void CStillSprite::SetImageRect(CStillCache* cache, DWORD groupKey, DWORD imageKey, const RECT& rect, D3DCOLOR colour) {
  SetImageRect(cache, groupKey, imageKey, rect, colour, colour, colour, colour);
}

void CStillSprite::SetImageRect(CStillCache* cache, DWORD groupKey, DWORD imageKey, int x, int y, int width, int height,
                                D3DCOLOR colour) {
  // Width and height become the right and bottom edges, e.g. (10, 20, 64, 32) gives RECT {10, 20,
  // 74, 52}.
  SetImageRect(cache, groupKey, imageKey, RECT{x, y, x + width, y + height}, colour);
}

void CStillSprite::SetImageRect(CStillCache* cache, DWORD groupKey, DWORD imageKey, const RECT& rect, D3DCOLOR topLeft,
                                D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight) {
  Bind(cache, groupKey, imageKey);
  CDrawPrimitive::SetRect(rect);
  SetColors(topLeft, topRight, bottomLeft, bottomRight);
}

// Writes four vertices of 28 bytes in the order top-left, top-right, bottom-left, bottom-right.
// The screen position fills bytes 0-15, colour 16, u 20 and v 24.
void CStillSprite::WriteVertices(BYTE* out, const RECT& r) {
  SStillDrawInfo info;
  if (m_cache == nullptr || !m_cache->GetDrawInfo(m_groupKey, m_imageKey, &info)) {
    // No picture: a degenerate quad that covers no pixel.
    std::memset(out, 0, 4 * 28);
    return;
  }
  // A rectangle whose size differs from the picture's, e.g. a 64 x 32 still in a 128 x 32
  // rectangle, is flagged as scaled. Render reads that flag to choose the stage 0 filter.
  SetScaled((m_rect.right - m_rect.left) != info.width || (m_rect.bottom - m_rect.top) != info.height);
  const float xs[4] = {float(r.left), float(r.right), float(r.left), float(r.right)};
  const float ys[4] = {float(r.top), float(r.top), float(r.bottom), float(r.bottom)};
  const float us[4] = {info.uv[0], info.uv[2], info.uv[0], info.uv[2]};
  const float vs[4] = {info.uv[1], info.uv[1], info.uv[3], info.uv[3]};
  for (int i = 0; i < 4; ++i, out += 28) {
    WriteScreenPosition(out, xs[i], ys[i]);
    std::memcpy(out + 16, &m_colors[i], 4);
    std::memcpy(out + 20, &us[i], 4);
    std::memcpy(out + 24, &vs[i], 4);
  }
}

// Returns 0 before touching any device state when there is no picture or no device.
BOOL CStillSprite::Render(const RECT& linkRect, const RECT&) {
  SStillDrawInfo info;
  if (m_cache == nullptr || !m_cache->GetDrawInfo(m_groupKey, m_imageKey, &info)) return 0;
  CDX3DDevice* device = BeginRender(linkRect, true);
  if (device == nullptr) return 0;
  SetStage0Filter(device, TestFlags(DPF_SCALED));
  SetStage0Clamp(device);
  // In colour-only mode the colour op selects the second argument instead of modulating it with
  // the texture. After the draw it is set back to modulate so later draws start from that state.
  device->SetTextureStageState(0, D3DTSS_COLOROP, m_colorOnly ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE);
  device->SetVertexFormat(VertexFVF());
  device->SetTexture(0, info.texture);
  ApplyBlendMode(device);
  DrawQuad(device);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  UnbindStage0(device);
  return 1;
}
