// CFarClouds: a fixed ring of upright cloud pieces around the eye at the
// edge of the land sky. Each piece is a quad spanning arcAngle of the ring,
// a quarter as high as it is wide, at its own angle and with its own tile of
// the sheet. The vertices are eye-relative and written once into a static
// buffer (at creation, after a device reset and on SetRadius); every frame
// the ring is drawn around the eye.
#pragma once

#include <vector>

#include "sky/CloudPiecesRenderer.h"

inline constexpr DWORD kFarCloudRecordSize = 16;

// The far-cloud record of a land field: pieceCount (0: none), the "PRES"
// entry of the sheet, the vertex alpha of every piece and the darkening x
// of the colour rule.
struct SFarCloudParams {
  int pieceCount = 0;
  int entryIndex = 0;
  float alpha = 0.5f;
  float lightAmount = 0.1f;
};
// Reads the 16 little-endian bytes; FALSE when fewer are given.
BOOL ReadFarCloudParams(const BYTE* bytes, DWORD size, SFarCloudParams* out);

class CFarClouds : public CCloudPiecesRenderer {
 public:
  struct SPiece {
    float angle = 0.0f;
    DWORD tile = 0;
  };

  // Releases pieces and buffer and builds the ring of `radius` from the
  // record. A record with no pieces or an alpha of 0 or less succeeds with
  // nothing to draw; otherwise the sheet comes from entry entryIndex of the
  // pack at `path` (FALSE when it cannot be loaded).
  BOOL Create(CDX3DDevice* device, CTextureCreator* creator, float radius, const SFarCloudParams& params,
              SCloudLighting* lighting, const char* path);
  void SetRadius(CDX3DDevice* device, float radius);
  // Writes the ring into the static buffer.
  void Fill(CDX3DDevice* device) override;

  // The four eye-relative corners of piece i (top A, top B, bottom A,
  // bottom B).
  void GetPieceCorners(DWORD i, D3DXVECTOR4 corners[4]) const;
  // The encoded light vector of a corner with unit direction d toward the
  // eye, as the far clouds' sheet expects it.
  DWORD EncodeLightVector(const D3DXVECTOR4& d, float alpha) const;

  DWORD GetPieceCount() const { return static_cast<DWORD>(m_pieces.size()); }
  const std::vector<SPiece>& GetPieces() const { return m_pieces; }
  float GetRadius() const { return m_radius; }
  float GetAlpha() const { return m_alpha; }
  float GetLightAmount() const { return m_lightAmount; }

 private:
  void BuildTemplate();

  std::vector<SPiece> m_pieces;
  float m_radius = 1.0f;
  D3DXVECTOR4 m_topA{}, m_topB{}, m_bottomA{}, m_bottomB{};
  float m_arcAngle = 0.174533f;  // 10 degrees
  float m_heightFactor = 0.25f;
  float m_alpha = 0.5f;
  float m_lightAmount = 0.1f;
};
