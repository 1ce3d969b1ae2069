// CCloudPlane: a square grid of cloud texture high above the sea or town,
// bent down toward the horizon around the eye. Its tiled texture scrolls
// with the wind; its vertex alpha is full in the middle and falls to zero at
// the square's edges; it fades in and out as a whole. It also answers how
// much cloud a line of sight crosses (RayHit).
//
// Grid vertex (i, r) is column i (along x) of row r (along z); cell (i, r)
// is split along the diagonal of a serpentine triangle strip: in even rows
// from (i + 1, r) to (i, r + 1), in odd rows from (i, r) to (i + 1, r + 1).
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"
#include "sky/CloudLighting.h"
#include "sky/CloudPiecesRenderer.h"

class CCamera;
class CViewFrustum;

// The largest cell count per side: the grid's vertices must be addressable
// by 16-bit indices.
inline constexpr unsigned kMaxCloudPlaneCells = 255;

struct SCloudPlaneParams {
  BYTE follow = 0;  // 1: the square follows the camera
  float originZ = 0.0f;
  float originX = 0.0f;  // the square's lower corner
  float size = 1.0f;     // side length
  unsigned cells = 1;    // cells per side (n)
  float textureRepeat = 1.0f;
};

inline constexpr BYTE kCloudPlaneHidden = 0;
inline constexpr BYTE kCloudPlaneShown = 1;
inline constexpr BYTE kCloudPlaneFadingIn = 2;
inline constexpr BYTE kCloudPlaneFadingOut = 3;

// Vertex and strip sizes of an n x n grid: (n + 1)^2 vertices, 2(n + 1)n
// indices, 2n(n + 1) - 2 strip triangles.
DWORD CloudPlaneVertexCount(unsigned n);
DWORD CloudPlaneIndexCount(unsigned n);
DWORD CloudPlaneTriangleCount(unsigned n);
// The serpentine strip's indices (CloudPlaneIndexCount(n) of them).
void BuildCloudPlaneIndices(unsigned n, WORD* out);
// The alpha profile of vertex (i, r) before the fade: 1 up to a normalised
// radius of sqrt(1/3) from the centre, 0 at the edge midpoints and beyond.
float CloudPlaneVertexAlpha(unsigned i, unsigned r, unsigned n);

class CCloudPlane {
 public:
  // FALSE (and the plane stays hidden and empty) for 0 cells, more than
  // kMaxCloudPlaneCells, or a size of 0 or less.
  BOOL Init(const SCloudPlaneParams& params);
  void Show(BOOL immediate);
  void Hide(BOOL immediate);
  // The bent height at the offset (dx, dz) from the eye.
  float GetHeightAt(float dx, float dz) const;
  // Fades (fading out only with allowHide), scrolls the texture against
  // `displacement` (x, z), follows the camera when following.
  void Update(const CCamera* camera, const D3DXVECTOR4& displacement, float dt, BOOL allowHide, float height);
  // Frustum test of the plane's box; 0 for a hidden plane.
  BOOL UpdateVisibility(const CViewFrustum& frustum);
  // Writes the (n + 1)^2 vertices for the eye; FALSE (and the plane made
  // invisible) when hidden, invisible or wholly transparent.
  BOOL Fill(const D3DXVECTOR4& eye, const SCloudLighting& lighting, SCloudVertex* destination);
  // The first crossing of the segment from the eye `from` to `to` with the
  // plane's surface: TRUE with the cloud's alpha there when it is above 0.
  BOOL RayHit(const D3DXVECTOR4& from, const D3DXVECTOR4& to, float* alpha) const;

  // The alpha of vertex (i, r) including the fade.
  float GetVertexAlpha(unsigned i, unsigned r) const;
  // World position of vertex (i, r) for the eye.
  D3DXVECTOR4 GetVertexPosition(unsigned i, unsigned r, const D3DXVECTOR4& eye) const;

  float GetOriginZ() const { return m_originZ; }
  float GetOriginX() const { return m_originX; }
  void SetOrigin(float originZ, float originX) {
    m_originZ = originZ;
    m_originX = originX;
  }
  unsigned GetCells() const { return m_cells; }
  float GetCellSize() const { return m_cellSize; }
  float GetTextureRepeat() const { return m_textureRepeat; }
  float GetLastFar() const { return m_lastFar; }
  void SetLastFar(float far) { m_lastFar = far; }
  float GetScrollZ() const { return m_scrollZ; }
  float GetScrollX() const { return m_scrollX; }
  BYTE GetState() const { return m_state; }
  BOOL IsHidden() const { return m_state == kCloudPlaneHidden; }
  BOOL IsShown() const { return m_state == kCloudPlaneShown; }
  float GetAlpha() const { return m_alpha; }
  BOOL IsVisible() const { return m_visible; }
  float GetHeight() const { return m_height; }
  BOOL IsFollowing() const { return m_follow != 0; }

 private:
  float m_originZ = 0.0f;
  float m_originX = 0.0f;
  unsigned m_cells = 0;
  float m_textureRepeat = 1.0f;
  float m_cellSize = 0.0f;
  float m_lastFar = 0.0f;
  float m_scrollZ = 0.0f;
  float m_scrollX = 0.0f;
  BYTE m_follow = 0;
  BYTE m_state = kCloudPlaneHidden;
  float m_alpha = 0.0f;
  BOOL m_visible = 0;
  float m_height = 0.0f;
};
