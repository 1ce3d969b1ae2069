/*
 * Turns a brush's slices into vertices and draws ranges of them. BuildVertices asks the subclass
 * for slices over the screen rectangle, sizes the dynamic buffer for BuildsPerBuffer builds, locks
 * the bytes of one build and writes each slice in the order its vertex mode needs. RenderSlices
 * then runs BeginDraw, SetDrawStates, DrawSlices and EndDraw in that order. Element UVs and
 * textures come from the graphic manager: zero UVs or a null texture when the manager or the
 * element is missing.
 */
#include "ui/UiBrush.h"

#include <cstring>

#include "render/DX3DDevice.h"
#include "render/DrawStates.h"
#include "render/GraphicManager.h"
#include "render/RenderDevice.h"

void GetElementUV(DWORD element, float uv[4]) {
  CGraphicManager* manager = CGraphicManager::GetInstance();
  const float* rect = manager != nullptr ? manager->GetElement(element) : nullptr;
  if (rect != nullptr)
    std::memcpy(uv, rect, 4 * sizeof(float));
  else
    std::memset(uv, 0, 4 * sizeof(float));
}

IDirect3DTexture9* GetElementTexture(DWORD element) {
  CGraphicManager* manager = CGraphicManager::GetInstance();
  return manager != nullptr ? manager->GetTexture(element) : nullptr;
}

SBrushSlice ElementSlice(DWORD element, float x0, float y0, float x1, float y1) {
  SBrushSlice slice;
  slice.x0 = x0;
  slice.y0 = y0;
  slice.x1 = x1;
  slice.y1 = y1;
  GetElementUV(element, slice.uv);
  return slice;
}

DWORD CUiBrush::VertexFVF() const {
  return IsColoured() ? (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1) : (D3DFVF_XYZRHW | D3DFVF_TEX1);
}

// 16 bytes of XYZRHW position, 4 of diffuse colour for coloured brushes, then 8 of u and v: 28 or
// 24.
UINT CUiBrush::VertexStride() const {
  return IsColoured() ? 28 : 24;
}

// A list needs two separate triangles of three vertices; a strip makes the same two triangles from
// four.
UINT CUiBrush::VerticesPerSlice() const {
  return VertexMode() == kTriangleList ? 6 : 4;
}

void CUiBrush::ReleaseBuffer() {
  m_buffer.Release();
  SetDirty(1);
}

// Returns early, keeping the previous vertices and slice count, when nothing is dirty, the
// rectangle is empty, no slices come back, or the buffer cannot be made or locked; a failed build
// stays dirty and is retried on the next call.
void CUiBrush::BuildVertices(BOOL force) {
  if (force && m_buffer.IsCreated()) m_buffer.Release();
  if (!IsDirty() && m_buffer.IsCreated()) return;
  if (SkipsEmptyRect() && IsRectEmpty(&m_rect)) return;
  std::vector<SBrushSlice> slices;
  MakeSlices(GetScreenRect(), slices);
  if (slices.empty()) return;
  const UINT stride = VertexStride();
  // For example, three coloured slices as a triangle list take 3 x 6 x 28 = 504 bytes, so a new
  // buffer is created with 1008 bytes.
  const UINT bytes = UINT(slices.size()) * VerticesPerSlice() * stride;
  if (!m_buffer.IsCreated() && !m_buffer.Create(bytes * BuildsPerBuffer(), VertexFVF(), stride)) return;
  // A brush whose slice count grew (a cache picture that came later) needs
  // a larger buffer.
  if (bytes > m_buffer.capacity) {
    m_buffer.Release();
    if (!m_buffer.Create(bytes * BuildsPerBuffer(), VertexFVF(), stride)) return;
  }
  void* data = nullptr;
  if (!m_buffer.Lock(&data, bytes)) return;
  BYTE* out = static_cast<BYTE*>(data);
  const bool coloured = IsColoured();
  // Writes one vertex at `out` and moves it on by the stride; coloured vertices all carry the
  // first corner colour.
  auto vertex = [&](float x, float y, float u, float v) {
    WriteScreenPosition(out, x, y);
    out += 16;
    if (coloured) {
      std::memcpy(out, &m_colors[0], 4);
      out += 4;
    }
    std::memcpy(out, &u, 4);
    std::memcpy(out + 4, &v, 4);
    out += 8;
  };
  const EVertexMode mode = VertexMode();
  for (const SBrushSlice& s : slices) {
    const float u0 = s.uv[0], v0 = s.uv[1], u1 = s.uv[2], v1 = s.uv[3];
    // Two triangles, (x0,y0)(x1,y0)(x0,y1) and (x1,y0)(x0,y1)(x1,y1), cover the quad.
    if (mode == kTriangleList) {
      vertex(s.x0, s.y0, u0, v0);
      vertex(s.x1, s.y0, u1, v0);
      vertex(s.x0, s.y1, u0, v1);
      vertex(s.x1, s.y0, u1, v0);
      vertex(s.x0, s.y1, u0, v1);
      vertex(s.x1, s.y1, u1, v1);
    } else if (mode == kJoinedStrip && JoinsAcross()) {
      // Column by column, so that the triangles joining two slices along x
      // have no area.
      vertex(s.x0, s.y0, u0, v0);
      vertex(s.x0, s.y1, u0, v1);
      vertex(s.x1, s.y0, u1, v0);
      vertex(s.x1, s.y1, u1, v1);
    } else {
      // Top-left, top-right, bottom-left, bottom-right: a strip of these four vertices makes the
      // two triangles of the quad.
      vertex(s.x0, s.y0, u0, v0);
      vertex(s.x1, s.y0, u1, v0);
      vertex(s.x0, s.y1, u0, v1);
      vertex(s.x1, s.y1, u1, v1);
    }
  }
  m_buffer.Unlock();
  // Set only after a complete write, since DrawSlices checks every range against it.
  m_sliceCount = int(slices.size());
  SetDirty(0);
}

CDX3DDevice* CUiBrush::BeginDraw(const RECT& linkRect) {
  if (m_link == nullptr) return nullptr;
  CDX3DDevice* device = BeginRender(linkRect, true);
  if (device == nullptr || m_sliceCount == 0) return nullptr;
  return device;
}

void CUiBrush::SetDrawStates(CDX3DDevice* device, bool linear, D3DCOLOR tint) {
  device->SetVertexFormat(VertexFVF());
  ApplyBlendMode(device);
  SetStage0Clamp(device);
  SetStage0Filter(device, linear || TestFlags(DPF_SCALED));
  if (!IsColoured()) SetStageArgsTextureFactor(device, tint);
}

// A range outside [0, m_sliceCount) draws nothing. A joined strip of `count` slices has count x 4
// vertices and count x 4 - 2 triangles: three slices give 12 vertices and 10 triangles, 6 of them
// the slices and 4 the joins.
void CUiBrush::DrawSlices(CDX3DDevice* device, IDirect3DTexture9* texture, int first, int count) {
  if (count <= 0 || first < 0 || first + count > m_sliceCount) return;
  device->SetTexture(0, texture);
  m_buffer.SetStreamSource(device, 0);
  const UINT start = m_buffer.GetStartVertex();
  switch (VertexMode()) {
    case kTriangleList:
      device->DrawPrimitive(D3DPT_TRIANGLELIST, start + UINT(first) * 6, UINT(count) * 2);
      break;
    case kSeparateStrips:
      for (int i = 0; i < count; ++i) device->DrawPrimitive(D3DPT_TRIANGLESTRIP, start + UINT(first + i) * 4, 2);
      break;
    case kJoinedStrip:
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, start + UINT(first) * 4, UINT(count) * 4 - 2);
      break;
  }
}

void CUiBrush::EndDraw(CDX3DDevice* device) {
  SetStageArgsDiffuse(device);
  UnbindStage0(device);
}

// Answers 0 without touching device states when BeginDraw gives no device; otherwise 1, even when
// DrawSlices rejected the range.
BOOL CUiBrush::RenderSlices(const RECT& linkRect, IDirect3DTexture9* texture, int first, int count, bool linear,
                            D3DCOLOR tint) {
  CDX3DDevice* device = BeginDraw(linkRect);
  if (device == nullptr) return 0;
  SetDrawStates(device, linear, tint);
  DrawSlices(device, texture, first, count);
  EndDraw(device);
  return 1;
}
