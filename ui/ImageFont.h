// CImageFont: the 2D primitive that shows a text from the glyph cache. The
// text is laid out into one quad per character, each holding a reference to
// its cache cell; the quads are drawn from one vertex buffer per cache page,
// optionally under a drop shadow or an outline in a second colour.
#pragma once

#include <vector>

#include "render/DrawPrimitive.h"
#include "render/DynamicVertexBuffer.h"

// One laid-out character: its quad relative to the primitive's top-left
// corner, its cache cell, and its corner colours (top-left, top-right,
// bottom-left, bottom-right).
struct SImageFontGlyph {
  RECT rect{0, 0, 0, 0};
  int page = 0;
  int cell = 0;
  D3DCOLOR colors[4] = {0, 0, 0, 0};
};

class CImageFont : public CDrawPrimitive {
 public:
  static constexpr int kMaxGlyphs = 2048;
  static constexpr DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  static constexpr UINT kVertexStride = 28;
  static constexpr WORD kFlagShadow = 1;
  static constexpr WORD kFlagOutline = 2;
  static constexpr D3DCOLOR kDefaultTextColor = 0xFFFFFFFF;
  static constexpr D3DCOLOR kDefaultEffectColor = 0xE0000000;

  // The triangles of one cache page.
  struct SPageBatch {
    SDynamicVertexBuffer buffer;
    int textTriangles = 0;
    int effectTriangles = 0;
  };

  CImageFont() = default;
  ~CImageFont() override;

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void Release() override;
  void ReleaseBuffer() override;
  void BuildVertices(BOOL force) override;
  // The rectangle setters only move the text: its size follows its glyphs.
  void SetRect(const RECT& rect) override { MoveTo(rect.left, rect.top); }
  void SetRect(int x, int y, int, int) override { MoveTo(x, y); }
  void SetSize(int, int) override {}
  D3DCOLOR GetColor() const override { return m_textColor; }
  // The colour setters change every glyph's corners (not the text colour).
  void SetColors(D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight) override;
  void SetColor(D3DCOLOR colour) override;
  void SetAlpha(BYTE alpha) override;

  // Text setters: 16 x 16 glyphs unless a glyph size is given; `spacing`
  // is added to the line advance (negative: none).
  void SetText(const WCHAR* text, int spacing);
  void SetText(const WCHAR* text, int x, int y, D3DCOLOR colour, int spacing);
  void SetText(const WCHAR* text, int x, int y, SIZE glyphSize, D3DCOLOR colour, int spacing);
  void SetShadowText(const WCHAR* text, int x, int y, D3DCOLOR colour, D3DCOLOR shadow, int spacing);
  void SetShadowText(const WCHAR* text, int x, int y, SIZE glyphSize, D3DCOLOR colour, D3DCOLOR shadow, int spacing);
  void SetOutlineText(const WCHAR* text, int x, int y, D3DCOLOR colour, D3DCOLOR outline, int spacing);
  void SetOutlineText(const WCHAR* text, int x, int y, SIZE glyphSize, D3DCOLOR colour, D3DCOLOR outline, int spacing);

  int GetGlyphCount() const { return static_cast<int>(m_glyphs.size()); }
  // Callers may change a glyph's corner colours, then mark the primitive dirty.
  SImageFontGlyph* GetGlyph(int index);
  D3DCOLOR GetEffectColor() const { return m_effectColor; }
  WORD GetTextFlags() const { return m_textFlags; }
  const SPageBatch& GetBatch(int page) const { return m_batches[page]; }

 private:
  void Apply(const WCHAR* text, int x, int y, SIZE glyphSize, BOOL sized, D3DCOLOR colour, D3DCOLOR effect, WORD flags,
             int spacing);
  // Releases the glyphs, lays the text out and answers its size.
  SIZE Layout(const WCHAR* text, SIZE glyphSize, int spacing);
  void ReleaseGlyphs();
  void ReleaseBatches();
  BOOL HasLostBatch() const;

  WORD m_textFlags = 0;
  D3DCOLOR m_textColor = kDefaultTextColor;
  D3DCOLOR m_effectColor = kDefaultEffectColor;
  std::vector<SImageFontGlyph> m_glyphs;
  SPageBatch m_batches[2];
};
