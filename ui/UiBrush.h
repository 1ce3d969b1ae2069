// CUiBrush: the base of the UI's brushes and decoration lines. A brush
// stretches pieces of the UI graphic set (or of still-cache pictures) over
// slices of its rectangle, so that a frame of any size keeps crisp corners.
// Each brush writes its slices into its own dynamic vertex buffer when it is
// dirty, as triangle lists (6 vertices a slice), separate strips (4 a slice)
// or one strip through all slices joined by degenerate triangles, and draws
// a range of them with the graphic element's texture.
//
// Tinted brushes carry no vertex colour: the texture is modulated by the
// texture factor, set to the tint. Coloured brushes carry their first corner
// colour in every vertex.
#pragma once

#include <vector>

#include "render/FlatTile.h"

class CDX3DDevice;

// A quad in screen pixels with its texture rectangle (left u, top v, right u,
// bottom v).
struct SBrushSlice {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float uv[4] = {0, 0, 0, 0};
};

// The texture rectangle of a graphic element of the UI sets (zeros when the
// set lacks it).
void GetElementUV(DWORD element, float uv[4]);
// The texture of a graphic element, null when the set lacks it.
IDirect3DTexture9* GetElementTexture(DWORD element);
// A slice of `element` over (x0, y0)-(x1, y1).
SBrushSlice ElementSlice(DWORD element, float x0, float y0, float x1, float y1);

class CUiBrush : public CFlatTile {
 public:
  enum EVertexMode { kTriangleList, kSeparateStrips, kJoinedStrip };

  CUiBrush() = default;

  void BuildVertices(BOOL force) override;
  void ReleaseBuffer() override;

  // The slices of the last build (the tests compare them with the vertices).
  int GetSliceCount() const { return m_sliceCount; }
  // The start vertex of the last build in the buffer.
  UINT GetStartVertex() const { return m_buffer.GetStartVertex(); }

 protected:
  // The slices over `screen` (the rectangle in screen coordinates).
  virtual void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) = 0;
  virtual EVertexMode VertexMode() const { return kTriangleList; }
  virtual bool IsColoured() const { return true; }
  // A joined strip whose slices follow each other along x (else along y).
  virtual bool JoinsAcross() const { return false; }
  // How many builds the buffer holds: two lets a rebuild go behind the
  // previous one without waiting.
  virtual UINT BuildsPerBuffer() const { return 2; }
  // Window brushes and lines build nothing for an empty rectangle.
  virtual bool SkipsEmptyRect() const { return true; }
  DWORD VertexFVF() const override;
  UINT VertexStride() const override;

  // The vertices a slice takes in the buffer.
  UINT VerticesPerSlice() const;
  // The common start of a draw: the device when the brush has current
  // vertices, a link and a visible part; null otherwise.
  CDX3DDevice* BeginDraw(const RECT& linkRect);
  // Vertex format, blending, clamped addressing and filtering (linear when
  // `linear`, or when scaled), and for tinted brushes the texture factor.
  void SetDrawStates(CDX3DDevice* device, bool linear, D3DCOLOR tint);
  // Draws `count` slices from slice `first` with `texture`.
  void DrawSlices(CDX3DDevice* device, IDirect3DTexture9* texture, int first, int count);
  // Stage arguments back to the diffuse colour, texture and stream unbound.
  void EndDraw(CDX3DDevice* device);

  // The whole common draw: slices [first, first + count) with `texture`.
  BOOL RenderSlices(const RECT& linkRect, IDirect3DTexture9* texture, int first, int count, bool linear, D3DCOLOR tint);

  int m_sliceCount = 0;
};
