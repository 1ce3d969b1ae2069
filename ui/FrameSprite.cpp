/*
 * Builds and draws two sprite kinds that share one vertex layout: 28 bytes each, with a screen
 * position in bytes 0 to 15, the colour at 16, u at 20 and v at 24. CFrameSprite writes nine quads
 * into its dynamic buffer: eight copies of its image in the frame colour, each moved one pixel,
 * then the image in its own corner colours. Render draws them as one triangle list. CAlphaSprite
 * writes two strip quads, the base image and then the overlay with its alpha set from the
 * percentage. Setters only mark the sprite dirty, and BuildVertices writes vertices only while it
 * is dirty or has no buffer.
 */
#include "ui/FrameSprite.h"

#include <algorithm>
#include <cstring>

#include "render/DX3DDevice.h"
#include "render/DrawStates.h"
#include "render/GraphicManager.h"

namespace {

// Four strip-ordered vertices of (x0, y0)-(x1, y1) with their colours and
// the texture rectangle, as a triangle list (6 vertices) or a strip (4).
BYTE* WriteQuad(BYTE* out, float x0, float y0, float x1, float y1, const D3DCOLOR colours[4], const float uv[4],
                bool list) {
  // The corners are in strip order: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
  const float xs[4] = {x0, x1, x0, x1};
  const float ys[4] = {y0, y0, y1, y1};
  const float us[4] = {uv[0], uv[2], uv[0], uv[2]};
  const float vs[4] = {uv[1], uv[1], uv[3], uv[3]};
  // The list order makes two triangles, 0-1-2 and 1-2-3, which share the diagonal 1-2.
  static constexpr int kList[6] = {0, 1, 2, 1, 2, 3};
  static constexpr int kStrip[4] = {0, 1, 2, 3};
  const int* order = list ? kList : kStrip;
  const int count = list ? 6 : 4;
  for (int n = 0; n < count; ++n, out += 28) {
    const int i = order[n];
    WriteScreenPosition(out, xs[i], ys[i]);
    std::memcpy(out + 16, &colours[i], 4);
    std::memcpy(out + 20, &us[i], 4);
    std::memcpy(out + 24, &vs[i], 4);
  }
  // Returns the byte after the last vertex, so calls can be chained to write several quads in a
  // row.
  return out;
}

// False when there is no graphic manager or it has no rectangle for the image; BuildVertices then
// writes nothing.
bool ElementUV(DWORD image, float uv[4]) {
  CGraphicManager* manager = CGraphicManager::GetInstance();
  const float* rect = manager != nullptr ? manager->GetElement(image) : nullptr;
  if (rect == nullptr) return false;
  std::memcpy(uv, rect, 4 * sizeof(float));
  return true;
}

IDirect3DTexture9* ElementTexture(DWORD image) {
  CGraphicManager* manager = CGraphicManager::GetInstance();
  return manager != nullptr ? manager->GetTexture(image) : nullptr;
}

}  // namespace

// --- CFrameSprite ----------------------------------------------------------------------

void CFrameSprite::SetImage(DWORD image, int x, int y, D3DCOLOR colour, D3DCOLOR frameColour) {
  CSprite::SetImage(image, x, y, colour);
  SetFrameColor(frameColour);
}

void CFrameSprite::SetImage(DWORD image, int x, int y, D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft,
                            D3DCOLOR bottomRight, D3DCOLOR frameColour) {
  CSprite::SetImageColors(image, x, y, topLeft, topRight, bottomLeft, bottomRight);
  SetFrameColor(frameColour);
}

// Marking the sprite dirty makes the next BuildVertices write the new frame colour.
void CFrameSprite::SetFrameColor(D3DCOLOR colour) {
  m_frameColor = colour;
  SetDirty(1);
}

void CFrameSprite::BuildVertices(BOOL force) {
  // With force set, the buffer is dropped so the steps below create it again.
  if (force && m_buffer.IsCreated()) m_buffer.Release();
  if (!IsDirty() && m_buffer.IsCreated()) return;
  if (IsRectEmpty(&m_rect)) return;
  float uv[4];
  if (!LookupSpriteImage(this, m_image, uv)) return;
  // 9 quads x 6 vertices x 28 bytes = 1512 bytes are locked; the buffer itself is created at twice
  // that size.
  const UINT bytes = kQuadCount * 6 * 28;
  if (!m_buffer.IsCreated() && !m_buffer.Create(2 * bytes, VertexFVF(), 28)) return;
  void* data = nullptr;
  if (!m_buffer.Lock(&data, bytes)) return;
  BYTE* out = static_cast<BYTE*>(data);
  const RECT r = GetScreenRect();
  const D3DCOLOR frame[4] = {m_frameColor, m_frameColor, m_frameColor, m_frameColor};
  // The eight neighbouring offsets leave a one-pixel ring around the image. For r.left = 10, the
  // copies start at x = 9, 10 and 11.
  static constexpr int kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  for (const auto& o : kOffsets)
    out = WriteQuad(out, float(r.left + o[0]), float(r.top + o[1]), float(r.right + o[0]), float(r.bottom + o[1]),
                    frame, uv, true);
  // The image's own quad is written last, so it is drawn over the frame copies.
  WriteQuad(out, float(r.left), float(r.top), float(r.right), float(r.bottom), m_colors, uv, true);
  m_buffer.Unlock();
  SetDirty(0);
}

BOOL CFrameSprite::Render(const RECT& linkRect, const RECT&) {
  CDX3DDevice* device = BeginRender(linkRect, true);
  if (device == nullptr) return 0;
  SetStage0Filter(device, TestFlags(DPF_SCALED));
  SetStage0Clamp(device);
  device->SetVertexFormat(VertexFVF());
  device->SetTexture(0, ElementTexture(m_image));
  ApplyBlendMode(device);
  m_buffer.SetStreamSource(device, 0);
  // kQuadCount * 2 = 18 triangles, starting at the buffer's current start vertex.
  device->DrawPrimitive(D3DPT_TRIANGLELIST, m_buffer.GetStartVertex(), kQuadCount * 2);
  UnbindStage0(device);
  return 1;
}

// --- CAlphaSprite ----------------------------------------------------------------------

void CAlphaSprite::SetImage(DWORD overlay, DWORD base, int x, int y, D3DCOLOR colour) {
  SetImage(overlay, base, x, y, colour, colour, colour, colour);
}

void CAlphaSprite::SetImage(DWORD overlay, DWORD base, int x, int y, D3DCOLOR topLeft, D3DCOLOR topRight,
                            D3DCOLOR bottomLeft, D3DCOLOR bottomRight) {
  m_overlay = overlay;
  m_base = base;
  CGraphicManager* manager = CGraphicManager::GetInstance();
  // The rectangle takes the overlay's size, or 0 x 0 when there is no graphic manager.
  SIZE size = manager != nullptr ? manager->GetElementSize(overlay) : SIZE{0, 0};
  CDrawPrimitive::SetRect(x, y, size.cx, size.cy);
  SetColors(topLeft, topRight, bottomLeft, bottomRight);
}

void CAlphaSprite::SetPercentage(int percentage) {
  // Out-of-range values are clamped (150 becomes 100, -5 becomes 0). An unchanged value keeps the
  // vertices clean.
  percentage = std::clamp(percentage, 0, 100);
  if (percentage == m_percentage) return;
  m_percentage = percentage;
  SetDirty(1);
}

void CAlphaSprite::AddPercentage(int delta) {
  // Goes through SetPercentage so the clamp still applies: 95 + 10 gives 100.
  SetPercentage(m_percentage + delta);
}

void CAlphaSprite::BuildVertices(BOOL force) {
  if (force && m_buffer.IsCreated()) m_buffer.Release();
  if (!IsDirty() && m_buffer.IsCreated()) return;
  if (IsRectEmpty(&m_rect)) return;
  float baseUV[4], overlayUV[4];
  if (!ElementUV(m_base, baseUV) || !ElementUV(m_overlay, overlayUV)) return;
  // Two strip quads of 4 vertices at 28 bytes each: 224 bytes.
  const UINT bytes = 2 * 4 * 28;
  if (!m_buffer.IsCreated() && !m_buffer.Create(2 * bytes, VertexFVF(), 28)) return;
  void* data = nullptr;
  if (!m_buffer.Lock(&data, bytes)) return;
  const RECT r = GetScreenRect();
  BYTE* out = WriteQuad(static_cast<BYTE*>(data), float(r.left), float(r.top), float(r.right), float(r.bottom),
                        m_colors, baseUV, false);
  // MulDiv rounds, so 50 percent gives 127.5, rounded to 128 (0x80), as the top byte.
  const DWORD alpha = DWORD(::MulDiv(255, m_percentage, 100)) << 24;
  D3DCOLOR overlayColours[4];
  // Each corner keeps its RGB; only its alpha is replaced.
  for (int i = 0; i < 4; ++i) overlayColours[i] = (m_colors[i] & 0x00FFFFFF) | alpha;
  WriteQuad(out, float(r.left), float(r.top), float(r.right), float(r.bottom), overlayColours, overlayUV, false);
  m_buffer.Unlock();
  SetDirty(0);
}

BOOL CAlphaSprite::Render(const RECT& linkRect, const RECT&) {
  CDX3DDevice* device = BeginRender(linkRect, true);
  if (device == nullptr) return 0;
  SetStage0Filter(device, TestFlags(DPF_SCALED));
  SetStage0Clamp(device);
  device->SetVertexFormat(VertexFVF());
  // Only the overlay image's texture is bound, and both quads sample it.
  device->SetTexture(0, ElementTexture(m_overlay));
  ApplyBlendMode(device);
  m_buffer.SetStreamSource(device, 0);
  const UINT start = m_buffer.GetStartVertex();
  // Vertices 0 to 3 hold the base quad and 4 to 7 the overlay, which is drawn second, on top.
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, start, 2);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, start + 4, 2);
  UnbindStage0(device);
  return 1;
}
