// Cloud piece operators. A CCloudPiecesOperator owns a fixed number of
// cloud pieces spread over a disc of the sky: it places them, lets them
// drift with the wind, fades them in and out to keep a wanted number
// visible, and each frame lays them on a shallow dome above the eye as
// textured quads in the vertex buffer of a CCloudPiecesOperatorRenderer,
// which serves a list of operators. A following operator keeps its disc
// centred on the camera (the land sky's); a fixed one stays over its world
// cell (the sea's cloud manager has nine).
//
// Randomness comes from the C library's rand(), as the rest of the sky's
// weather does, so that a seeded run repeats.
#pragma once

#include <vector>

#include "platform/d3dx9/D3DX9.h"
#include "sky/CloudPiecesRenderer.h"

class CCamera;
class CCloudPiecesOperatorRenderer;

inline constexpr BYTE kCloudPieceFadingIn = 0;
inline constexpr BYTE kCloudPieceShown = 1;
inline constexpr BYTE kCloudPieceFadingOut = 2;
inline constexpr BYTE kCloudPieceHidden = 3;

// One cloud piece: an axis-aligned square at (x, z), corners at
// (x +- halfSize, z +- halfSize). Heavier pieces are bigger, higher, faster
// and lighter.
struct SCloudPiece {
  float weight = 0.2f;
  float x = 0.0f;
  float z = 0.0f;
  float halfSize = 50.0f;
  float alpha = 0.0f;
  DWORD tile = 0;
  BYTE state = kCloudPieceHidden;
  int drawn = 0;

  void Show(BOOL immediate);
  void Hide(BOOL immediate);
  void SetWeight(float w);
  void SetSize(float size);
  // Fading in or shown.
  bool IsVisible() const { return state == kCloudPieceFadingIn || state == kCloudPieceShown; }
};

struct SCloudOperatorParams {
  float fadeStart = 0.0f;  // pieces fade beyond this distance from the centre
  float fadeEnd = 0.0f;    // and are gone at this one; new pieces lie within it
  float radius = 0.0f;     // the camera far distance the sizes are for
  float centreZ = 0.0f;
  float centreX = 0.0f;
};

// A horizontal direction or movement (x, z).
struct SCloudVector2 {
  float x = 0.0f;
  float z = 0.0f;
};

class CCloudPiecesOperator {
 public:
  CCloudPiecesOperator() = default;
  virtual ~CCloudPiecesOperator() = default;

  // Frees the pieces and stores the settings; FALSE without a renderer or
  // with sizeScale <= 0. The pieces (at most kMaxCloudPieces) start hidden
  // with weight 0.2, size 100, position (0, 0) and tile 0.
  BOOL Init(DWORD pieceCount, float sizeScale, const SCloudOperatorParams& params,
            CCloudPiecesOperatorRenderer* renderer, BOOL follow);
  // A following operator over a disc of `radius` about the origin (fading
  // from radius to 1.42 x radius).
  BOOL InitAround(DWORD pieceCount, float sizeScale, float radius, CCloudPiecesOperatorRenderer* renderer);
  void Release();

  // targetCount = min(trunc(share x pieceCount), pieceCount).
  void SetActiveShare(float share);
  void SetActiveCount(DWORD n, const SCloudOperatorParams* params, const SCloudVector2* direction);
  void SetShareAndScatter(float share, const SCloudOperatorParams* params, const SCloudVector2* direction);
  // Lays every piece out afresh: new weights (largest first), positions
  // within fadeEnd of the centre (with a direction: in the half facing it),
  // tiles and sizes; the first targetCount are shown at once.
  void Scatter(const SCloudOperatorParams* params, const SCloudVector2* direction);
  // One frame: rescaling to the camera's far distance, following the eye,
  // one random fade-out, respawns of hidden pieces toward `direction`, wind
  // drift by `displacement` and the fades.
  void Update(float dt, const CCamera* camera, const SCloudVector2& displacement, const SCloudVector2& direction);
  // Writes the visible pieces into the renderer's locked buffer for the
  // device's camera; heightOffset raises the dome.
  void Fill(CDX3DDevice* device, float heightOffset);

  // A position for a new piece (three rand() draws).
  void DrawPosition(const SCloudVector2* direction, float* x, float* z) const;

  DWORD GetPieceCount() const { return static_cast<DWORD>(m_pieces.size()); }
  DWORD GetDrawnCount() const { return m_drawnCount; }
  DWORD GetTargetCount() const { return m_targetCount; }
  DWORD GetVisibleCount() const { return m_visibleCount; }
  const std::vector<SCloudPiece>& GetPieces() const { return m_pieces; }
  std::vector<SCloudPiece>& GetPieces() { return m_pieces; }
  const SCloudOperatorParams& GetParams() const { return m_params; }
  void SetCentre(float centreZ, float centreX) {
    m_params.centreZ = centreZ;
    m_params.centreX = centreX;
  }
  float GetSizeScale() const { return m_sizeScale; }
  BOOL IsFollowing() const { return m_follow; }
  CCloudPiecesOperatorRenderer* GetRenderer() const { return m_renderer; }
  // Recounts the pieces fading in or shown.
  DWORD CountVisible() const;

 protected:
  SCloudOperatorParams m_params;
  float m_sizeScale = 0.3f;
  BOOL m_follow = 0;
  std::vector<SCloudPiece> m_pieces;
  DWORD m_drawnCount = 0;
  DWORD m_targetCount = 0;
  DWORD m_visibleCount = 0;
  CCloudPiecesOperatorRenderer* m_renderer = nullptr;
};

// The corner alpha of a piece corner at distance d from the eye: a up to
// 0.75 x radius, falling to 0 at 0.9 x radius.
float CloudCornerAlpha(float a, float d, float radius);
// The bump modes' light vector of a piece corner seen along the unit d
// (toward the eye): the light turned by the shortest rotation taking d onto
// straight down, encoded as the operators' sheets expect.
DWORD EncodePieceLightVector(const SCloudLighting& lighting, const D3DXVECTOR4& d, float alpha);

class CCloudPiecesOperatorRenderer : public CCloudPiecesRenderer {
 public:
  // Keeps the operators (not owned) in list order; the buffer holds two
  // triangles per piece of all of them. FALSE for an empty list, no pieces,
  // or when the sheet cannot be loaded.
  BOOL Create(CDX3DDevice* device, CTextureCreator* creator, const std::vector<CCloudPiecesOperator*>& operators,
              SCloudLighting* lighting, const char* path, int entryIndex, BOOL dynamic);
  // Locks, lets each operator write its pieces, unlocks.
  void Fill(CDX3DDevice* device, float heightOffset);
  using CCloudPiecesRenderer::Fill;

  const std::vector<CCloudPiecesOperator*>& GetOperators() const { return m_operators; }

 private:
  std::vector<CCloudPiecesOperator*> m_operators;
};
