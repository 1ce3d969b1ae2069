// CFrameSprite: an image of the UI graphic sets drawn with a one-pixel
// outline: the image eight times in the frame colour, moved by one pixel
// in every direction, then once in its own colours.
#pragma once

#include "render/Sprite.h"

class CFrameSprite : public CSprite {
 public:
  static constexpr int kQuadCount = 9;

  CFrameSprite() = default;

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void BuildVertices(BOOL force) override;

  void SetImage(DWORD image, int x, int y, D3DCOLOR colour, D3DCOLOR frameColour);
  void SetImage(DWORD image, int x, int y, D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft,
                D3DCOLOR bottomRight, D3DCOLOR frameColour);
  void SetFrameColor(D3DCOLOR colour);
  D3DCOLOR GetFrameColor() const { return m_frameColor; }

 private:
  D3DCOLOR m_frameColor = 0xFF000000;
};

// CAlphaSprite: a base image with an overlay image blended over it by a
// percentage (0 to 100): a cross-fade between two pictures of one texture.
class CAlphaSprite : public CFlatTile {
 public:
  CAlphaSprite() = default;

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void BuildVertices(BOOL force) override;

  // Sized as the overlay image.
  void SetImage(DWORD overlay, DWORD base, int x, int y, D3DCOLOR colour);
  void SetImage(DWORD overlay, DWORD base, int x, int y, D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft,
                D3DCOLOR bottomRight);
  // Both clamp to 0..100; a change marks the vertices dirty.
  void SetPercentage(int percentage);
  void AddPercentage(int delta);
  int GetPercentage() const { return m_percentage; }
  DWORD GetBaseImage() const { return m_base; }
  DWORD GetOverlayImage() const { return m_overlay; }

 protected:
  DWORD VertexFVF() const override { return D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; }
  UINT VertexStride() const override { return 28; }

 private:
  DWORD m_base = 0xFFFFFFFF;
  DWORD m_overlay = 0xFFFFFFFF;
  int m_percentage = 0;
};
