/*
 * Turns a text into per-character quads that take their glyphs from the glyph cache, then draws
 * them. Apply stores the colours and calls Layout, which releases the old cell references,
 * acquires one cell per character and positions each quad relative to the primitive; it then sets
 * the rectangle and flags and marks the primitive dirty. BuildVertices counts triangles per cache
 * page and fills one buffer per page, with the effect quads first and the text quads after them.
 * Render rebuilds when the primitive is dirty or a buffer is lost, then draws all effect triangles
 * before all text triangles. Cell references are returned on a new layout, on Release and in the
 * destructor.
 */
#include "ui/ImageFont.h"

#include <algorithm>
#include <cstring>

#include "render/DX3DDevice.h"
#include "render/DrawStates.h"
#include "render/RenderDevice.h"
#include "ui/FontCache.h"
#include "ui/TextRasterizer.h"

namespace {

constexpr WCHAR kLf = 0x000A;
constexpr WCHAR kCr = 0x000D;
constexpr UINT kTriangleBytes = 3 * CImageFont::kVertexStride;

constexpr POINT kOutlineOffsets[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// Keeps the low 16 bits, sign-extended: 70000 becomes 4464.
LONG Short(LONG value) {
  return static_cast<SHORT>(value);
}

// a + b in 32 bits that wrap. A text's extent is a sum over all its
// characters, any number of them as a message file gives them; the rectangle
// keeps only its low 16 bits, which the wrap leaves as they are.
LONG AddWrapped(LONG a, LONG b) {
  return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b));
}

// The vertex is x and y, then z and rhw both 1, the colour, u and v, 28 bytes in all; the pointer
// is moved past it.
void WriteVertex(BYTE*& out, float x, float y, D3DCOLOR colour, float u, float v) {
  const float position[4] = {x, y, 1.0f, 1.0f};
  std::memcpy(out, position, 16);
  std::memcpy(out + 16, &colour, 4);
  std::memcpy(out + 20, &u, 4);
  std::memcpy(out + 24, &v, 4);
  out += CImageFont::kVertexStride;
}

// Six vertices: top-left, bottom-left, top-right, bottom-left, top-right,
// bottom-right.
void WriteQuad(BYTE*& out, const RECT& r, const D3DCOLOR colors[4], const float uv[4]) {
  const float l = float(r.left), t = float(r.top), rt = float(r.right), b = float(r.bottom);
  // colors[] is indexed 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right. The two triangles
  // share the bottom-left to top-right diagonal.
  WriteVertex(out, l, t, colors[0], uv[0], uv[1]);
  WriteVertex(out, l, b, colors[2], uv[0], uv[3]);
  WriteVertex(out, rt, t, colors[1], uv[2], uv[1]);
  WriteVertex(out, l, b, colors[2], uv[0], uv[3]);
  WriteVertex(out, rt, t, colors[1], uv[2], uv[1]);
  WriteVertex(out, rt, b, colors[3], uv[2], uv[3]);
}

}  // namespace

// Gives the cells back so the cache can reuse them once this text is gone.
CImageFont::~CImageFont() {
  ReleaseGlyphs();
}

void CImageFont::Release() {
  ReleaseGlyphs();
  CDrawPrimitive::Release();
}

void CImageFont::ReleaseGlyphs() {
  CFontCache* cache = GetFontCache();
  // Each glyph holds one reference from AcquireGlyph. Clearing the list keeps a second call from
  // releasing them twice.
  for (const SImageFontGlyph& g : m_glyphs) cache->ReleaseGlyph(g.page, g.cell);
  m_glyphs.clear();
}

void CImageFont::ReleaseBatches() {
  for (SPageBatch& batch : m_batches) {
    batch.buffer.Release();
    // The counts are zeroed with the buffers so that HasLostBatch does not report these batches as
    // lost.
    batch.textTriangles = 0;
    batch.effectTriangles = 0;
  }
}

void CImageFont::ReleaseBuffer() {
  ReleaseBatches();
  // The vertices are gone with the buffers (a device reset): the next
  // build makes them again.
  if (!m_glyphs.empty()) SetDirty(1);
}

// True when a batch has triangles counted but no buffer, as when BuildVertices returned after a
// failed Create. Render then builds again.
BOOL CImageFont::HasLostBatch() const {
  for (const SPageBatch& batch : m_batches)
    if ((batch.textTriangles != 0 || batch.effectTriangles != 0) && !batch.buffer.IsCreated()) return TRUE;
  return FALSE;
}

SImageFontGlyph* CImageFont::GetGlyph(int index) {
  if (index < 0 || index >= GetGlyphCount()) return nullptr;
  return &m_glyphs[static_cast<size_t>(index)];
}

void CImageFont::SetColors(D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight) {
  // Only the glyphs' corners change; m_textColor stays as it was, and the next SetText lays out in
  // that colour.
  for (SImageFontGlyph& g : m_glyphs) {
    g.colors[0] = topLeft;
    g.colors[1] = topRight;
    g.colors[2] = bottomLeft;
    g.colors[3] = bottomRight;
  }
  SetDirty(1);
}

void CImageFont::SetColor(D3DCOLOR colour) {
  SetColors(colour, colour, colour, colour);
}

void CImageFont::SetAlpha(BYTE alpha) {
  for (SImageFontGlyph& g : m_glyphs)
    for (D3DCOLOR& c : g.colors) c = (c & 0x00FFFFFF) | (DWORD(alpha) << 24);
  SetDirty(1);
}

// Each new layout first returns the previous glyphs' cells and buffers.
SIZE CImageFont::Layout(const WCHAR* text, SIZE glyphSize, int spacing) {
  ReleaseGlyphs();
  ReleaseBatches();
  const LONG gw = glyphSize.cx, gh = glyphSize.cy;
  // The line advance is the glyph height plus spacing: 16 + 4 gives 20; a spacing of -1 gives 16.
  const LONG advance = spacing < 0 ? gh : gh + spacing;
  LONG pen = 0, top = 0;
  SIZE size{0, 0};
  std::vector<SImageFontGlyph> glyphs;
  CTextRasterizer* rasterizer = CTextRasterizer::GetInstance();
  CFontCache* cache = GetFontCache();
  // A null text leaves no glyphs and a 0 x 0 size.
  for (const WCHAR* p = text; p != nullptr && *p != 0; ++p) {
    if (*p == kCr || *p == kLf) {
      // CR followed by LF counts as a single line break.
      if (*p == kCr && p[1] == kLf) ++p;
      top = AddWrapped(top, advance);
      size.cy = AddWrapped(size.cy, advance);
      pen = 0;
      continue;
    }
    // The rasteriser width is scaled by glyphWidth / 16: a width of 8 at glyph width 24 gives 12.
    const LONG w = rasterizer->GetCharWidth(*p).cx * gw / 16;
    // At most kMaxGlyphs entries; the rest of the text is still measured.
    if (static_cast<int>(glyphs.size()) < kMaxGlyphs) {
      const DWORD handle = cache->AcquireGlyph(*p);
      // When every cell is in use, the character gets no quad but the pen still moves, leaving a
      // gap.
      if (handle != 0xFFFFFFFF) {
        SImageFontGlyph g;
        g.rect = RECT{pen, top, AddWrapped(pen, w), AddWrapped(top, gh)};
        g.page = static_cast<int>(handle >> 16);
        g.cell = static_cast<int>(handle & 0xFFFF);
        std::fill(std::begin(g.colors), std::end(g.colors), m_textColor);
        glyphs.push_back(g);
      }
    }
    pen = AddWrapped(pen, w);
    // size.cx ends as the widest line's pen position.
    size.cx = std::max(size.cx, pen);
  }
  // The last line adds height only when it holds characters. "A" gives 16, "A\n" gives 16 from the
  // break alone, and "A\nB" gives 32.
  if (!glyphs.empty() && pen > 0) size.cy = AddWrapped(size.cy, advance);
  m_glyphs = std::move(glyphs);
  return size;
}

void CImageFont::Apply(const WCHAR* text, int x, int y, SIZE glyphSize, BOOL sized, D3DCOLOR colour, D3DCOLOR effect,
                       WORD flags, int spacing) {
  // Set before Layout, which fills each glyph's corners from m_textColor.
  m_textColor = colour;
  m_effectColor = effect;
  const SIZE size = Layout(text, glyphSize, spacing);
  // Each edge keeps only 16 bits, sign-extended through Short.
  m_rect = RECT{Short(x), Short(y), Short(AddWrapped(x, size.cx)), Short(AddWrapped(y, size.cy))};
  m_textFlags = flags;
  // Only the sized setters change the scaled flag, which Render uses for the text filter; the
  // others keep it as it was.
  if (sized) SetScaled(glyphSize.cx != 16 || glyphSize.cy != 16);
  SetDirty(1);
}

void CImageFont::SetText(const WCHAR* text, int spacing) {
  // Keeps the position and effect colour, but flags 0 removes any shadow or outline.
  Apply(text, m_rect.left, m_rect.top, SIZE{16, 16}, FALSE, m_textColor, m_effectColor, 0, spacing);
}

void CImageFont::SetText(const WCHAR* text, int x, int y, D3DCOLOR colour, int spacing) {
  Apply(text, x, y, SIZE{16, 16}, FALSE, colour, m_effectColor, 0, spacing);
}

void CImageFont::SetText(const WCHAR* text, int x, int y, SIZE glyphSize, D3DCOLOR colour, int spacing) {
  Apply(text, x, y, glyphSize, TRUE, colour, m_effectColor, 0, spacing);
}

void CImageFont::SetShadowText(const WCHAR* text, int x, int y, D3DCOLOR colour, D3DCOLOR shadow, int spacing) {
  // The shadow colour goes into m_effectColor, and kFlagShadow selects one offset copy per glyph.
  Apply(text, x, y, SIZE{16, 16}, FALSE, colour, shadow, kFlagShadow, spacing);
}

void CImageFont::SetShadowText(const WCHAR* text, int x, int y, SIZE glyphSize, D3DCOLOR colour, D3DCOLOR shadow,
                               int spacing) {
  Apply(text, x, y, glyphSize, TRUE, colour, shadow, kFlagShadow, spacing);
}

void CImageFont::SetOutlineText(const WCHAR* text, int x, int y, D3DCOLOR colour, D3DCOLOR outline, int spacing) {
  Apply(text, x, y, SIZE{16, 16}, FALSE, colour, outline, kFlagOutline, spacing);
}

void CImageFont::SetOutlineText(const WCHAR* text, int x, int y, SIZE glyphSize, D3DCOLOR colour, D3DCOLOR outline,
                                int spacing) {
  Apply(text, x, y, glyphSize, TRUE, colour, outline, kFlagOutline, spacing);
}

void CImageFont::BuildVertices(BOOL force) {
  if (!force && !IsDirty() && !HasLostBatch()) return;
  ReleaseBatches();
  // Effect triangles per glyph: an outline is 8 quads (16), a shadow is 1 quad (2). If both flags
  // are set, the outline wins.
  const int effectPerGlyph = (m_textFlags & kFlagOutline) ? 16 : (m_textFlags & kFlagShadow) ? 2 : 0;
  std::vector<const SImageFontGlyph*> perPage[2];
  for (const SImageFontGlyph& g : m_glyphs) {
    // Glyphs on a page other than 0 or 1 are left out.
    if (g.page < 0 || g.page > 1) continue;
    perPage[g.page].push_back(&g);
    // For example, 10 outlined glyphs on page 0 give 20 text and 160 effect triangles, a buffer of
    // 180 x 3 x 28 = 15120 bytes.
    m_batches[g.page].textTriangles += 2;
    m_batches[g.page].effectTriangles += effectPerGlyph;
  }
  for (SPageBatch& batch : m_batches) {
    const int triangles = batch.textTriangles + batch.effectTriangles;
    if (triangles == 0) continue;
    // A buffer that cannot be made leaves the text dirty: it is not drawn
    // now and is built again on a later pass.
    if (!batch.buffer.Create(static_cast<UINT>(triangles) * kTriangleBytes, kVertexFormat, kVertexStride)) return;
  }
  const RECT screen = GetScreenRect();
  CFontCache* cache = GetFontCache();
  for (int page = 0; page < 2; ++page) {
    SPageBatch& batch = m_batches[page];
    if (!batch.buffer.IsCreated()) continue;
    void* data = nullptr;
    // A failed lock returns before SetDirty(0), so the text stays dirty.
    if (!batch.buffer.Lock(&data, 0)) return;
    BYTE* out = static_cast<BYTE*>(data);
    const D3DCOLOR effect[4] = {m_effectColor, m_effectColor, m_effectColor, m_effectColor};
    for (const SImageFontGlyph* g : perPage[page]) {
      float uv[4];
      cache->GetGlyphUV(g->page, g->cell, uv);
      // Glyph rects are relative to the primitive, so they are moved by the screen rectangle's
      // top-left corner.
      RECT r = g->rect;
      ::OffsetRect(&r, screen.left, screen.top);
      if (m_textFlags & kFlagOutline) {
        for (const POINT& d : kOutlineOffsets) {
          RECT moved = r;
          ::OffsetRect(&moved, d.x, d.y);
          WriteQuad(out, moved, effect, uv);
        }
      } else if (m_textFlags & kFlagShadow) {
        RECT moved = r;
        ::OffsetRect(&moved, 1, 1);
        WriteQuad(out, moved, effect, uv);
      }
    }
    // Text quads follow all of the page's effect quads, which is the offset Render uses for the
    // text pass.
    for (const SImageFontGlyph* g : perPage[page]) {
      float uv[4];
      cache->GetGlyphUV(g->page, g->cell, uv);
      RECT r = g->rect;
      ::OffsetRect(&r, screen.left, screen.top);
      WriteQuad(out, r, g->colors, uv);
    }
    batch.buffer.Unlock();
  }
  SetDirty(0);
}

BOOL CImageFont::Render(const RECT& linkRect, const RECT&) {
  if (m_link == nullptr) return 0;
  CDX3DDevice* device = GetRenderDevice();
  if (device == nullptr) return 0;
  const RECT screen = GetScreenRect();
  RECT met;
  // Text outside the link rectangle is neither built nor drawn.
  if (!::IntersectRect(&met, &screen, &linkRect)) return 0;
  if (IsDirty() || HasLostBatch()) {
    BuildVertices(0);
    // When the build failed, the text is skipped this frame.
    if (IsDirty()) return 0;
  }
  CFontCache* cache = GetFontCache();
  SetStage0Clamp(device);
  device->SetVertexFormat(kVertexFormat);
  ApplyBlendMode(device);
  // The effect pass always uses filter 1; the text pass below follows the scaled flag.
  SetStage0Filter(device, 1);
  for (int page = 0; page < 2; ++page) {
    const SPageBatch& batch = m_batches[page];
    if (!batch.buffer.IsCreated() || batch.effectTriangles == 0) continue;
    device->SetTexture(0, cache->GetTexture(page));
    batch.buffer.SetStreamSource(device, 0);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, batch.buffer.GetStartVertex(), UINT(batch.effectTriangles));
  }
  SetStage0Filter(device, TestFlags(DPF_SCALED));
  for (int page = 0; page < 2; ++page) {
    const SPageBatch& batch = m_batches[page];
    if (!batch.buffer.IsCreated() || batch.textTriangles == 0) continue;
    device->SetTexture(0, cache->GetTexture(page));
    batch.buffer.SetStreamSource(device, 0);
    // The text starts after the effect vertices: 160 effect triangles move it by 480 vertices.
    device->DrawPrimitive(D3DPT_TRIANGLELIST, batch.buffer.GetStartVertex() + UINT(batch.effectTriangles) * 3,
                          UINT(batch.textTriangles));
  }
  UnbindStage0(device);
  return 1;
}
