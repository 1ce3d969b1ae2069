// CCloudManager: the clouds of the sea scene. The sea is divided into the
// sea area map's square cells of 2,560,000 units; the manager keeps clouds
// for the 3 x 3 cells around the player. Each of its nine CCloudCell entries
// has 64 cloud pieces (an operator) and one cloud plane over its cell, all
// drawn through one shared piece renderer and one shared plane renderer.
// A cell's weather kind decides whether its plane shows and how many of its
// pieces are visible; the wind moves pieces and plane textures, blending
// smoothly when it changes. The manager also measures how much cloud lies
// along the view and toward the light, and keeps three slow weather factors
// for the sea scene's colours, light and sound:
// - overcast rises toward 1 in unfair weather (while the sky is dark);
// - clearFactor falls toward 0 in unfair weather (colours desaturate);
// - calmFactor falls toward 0 in storms (colours dim).
//
// Use: construct; Create with the scene's objects; Reset when the scene
// starts; then each frame Update, Prepare, RenderDepthMask (with 0.2, after
// the dome; the depth buffer is cleared after the sun and moon) and Render;
// Destroy with the scene. Nothing is updated or drawn before Reset.
// The player comes from the sky's world (ISkyWorld); the weather and wind
// from the shared weather state.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "sky/CloudLighting.h"
#include "sky/CloudPiecesOperator.h"
#include "sky/CloudPlane.h"

class CCamera;
class CCloudPiecesOperatorRenderer;
class CCloudPlaneRenderer;
class CDX3DDevice;
class CParallelLight;
class CTextureCreator;

inline constexpr float kCloudCellSize = 2560000.0f;
inline constexpr DWORD kCloudCellPieces = 64;
inline constexpr unsigned kCloudCellPlaneCells = 12;

// The wind the clouds move with: a horizontal unit direction and a speed.
struct SCloudWind {
  float z = 0.0f;
  float x = 0.0f;
  unsigned speed = 0;
};

// One of the nine entries: an operator over a world cell with the cell's
// plane.
class CCloudCell : public CCloudPiecesOperator {
 public:
  // pieceCount pieces at size scale 0.5, fading from half a cell to half a
  // cell's diagonal about the cell's middle, sized for the camera's far
  // distance (`far`); a fixed plane of 12 x 12 cells, 1.5 cells wide.
  BOOL InitCell(DWORD pieceCount, float far, CCloudPiecesOperatorRenderer* renderer);
  // Places the entry over world cell (x, z) for the player at `player`:
  // a cell it already covers only changes its centre status (halving or
  // doubling the wanted pieces); a new one takes the weather at once and
  // scatters its pieces (over the whole disc for the centre, else in the
  // half facing the player).
  void Layout(const SCloudVector2& player, int x, int z, int kind, BOOL isCentre);
  // Plane shown or hidden and the share of visible pieces by the kind;
  // fading unless immediate. Draws from rand().
  void ApplyWeather(BOOL immediate);
  // One frame of the entry: a changed kind, the piece speed, the plane's and
  // the pieces' movement with the wind.
  void UpdateCell(float dt, const CCamera* camera, int kind, const SCloudWind& wind, BOOL allowHide,
                  const SCloudVector2& player);
  // The middle of the entry's cell (x, z).
  SCloudVector2 GetCellMiddle() const;

  CCloudPlane& GetPlane() { return m_plane; }
  const CCloudPlane& GetPlane() const { return m_plane; }
  BOOL IsCentre() const { return m_isCentre; }
  int GetCellX() const { return m_cellX; }
  int GetCellZ() const { return m_cellZ; }
  float GetPieceSpeed() const { return m_pieceSpeed; }
  int GetKind() const { return m_kind; }

 private:
  CCloudPlane m_plane;
  BOOL m_isCentre = 0;
  int m_cellX = -50;
  int m_cellZ = -50;
  float m_pieceSpeed = 0.0f;
  int m_kind = -1;
};

class CCloudManager {
 public:
  // Also sets the process-wide cloud light factor to 0.1.
  CCloudManager();
  ~CCloudManager();
  CCloudManager(const CCloudManager&) = delete;
  CCloudManager& operator=(const CCloudManager&) = delete;

  // Makes the renderers (linked into the device's list) and the nine
  // entries: the sheet from entry 0 of data file 33, the plane texture from
  // data file 34 (both through the sky's data folder). FALSE on any failure;
  // what was made stays until Destroy.
  BOOL Create(CDX3DDevice* device, CTextureCreator* creator);
  void Destroy();
  // Lays the nine entries out around the player and sets the factors at
  // once from the centre's weather.
  void Reset();
  // From the scene's sun light: its direction, its colour as the light, its
  // ambient (AdjustColour) as the base; bumpScale 1 - lightCover.
  void SetLighting(const CParallelLight& light);

  // baseColour + lightColour of the lighting, clamped.
  D3DXVECTOR4 GetPlaneColour() const;
  // The grey of the colour's smallest channel moved toward the colour by
  // clearFactor (alpha of the grey 1).
  D3DXVECTOR4 Desaturate(const D3DXVECTOR4& colour) const;
  // Desaturate, then x (0.7 + 0.3 x calmFactor) on every channel.
  D3DXVECTOR4 AdjustColour(const D3DXVECTOR4& colour) const;

  // One frame (once created): the window follows the player, the wind
  // blends, each entry updates, the factors ramp at 0.2 a second, and with
  // a camera the two covers are measured. skyDarkness is the sea sky's
  // darkness (at most 1); lightDirection the sun light's direction.
  void Update(const CCamera* camera, float dt, float skyDarkness, const D3DXVECTOR4& lightDirection);
  // Fills the piece renderer (height 0) and the plane renderer.
  void Prepare(CDX3DDevice* device);
  // Draws the planes, then the pieces, fogged toward `fogColour` by the
  // cover.
  void Render(CDX3DDevice* device, const D3DXVECTOR4& fogColour);
  // Depth only: the pieces above alphaReference, the planes above
  // max(alphaReference, 0.6).
  void RenderDepthMask(CDX3DDevice* device, float alphaReference);
  // How much cloud the segment from eye over `span` crosses: the plane hits
  // h of the nine entries composed as h + sum x (1 - h).
  float RayCover(const D3DXVECTOR4& eye, const D3DXVECTOR4& span) const;

  // The order change for a window move of (dx, dz) cells, at most one each
  // way: entries over cells still in the window keep them, the others move
  // to the new edge.
  static void RemapOrder(BYTE order[9], int dx, int dz);

  float GetOvercast() const { return m_overcast; }
  float GetClearFactor() const { return m_clearFactor; }
  float GetCalmFactor() const { return m_calmFactor; }
  float GetViewCover() const { return m_viewCover; }
  float GetLightCover() const { return m_lightCover; }
  // The centre cell's plane fully shown: unfair weather has set in.
  BOOL IsCentrePlaneShown() const;
  BOOL IsCreated() const { return m_created; }
  int GetCentreCellX() const { return m_centreCellX; }
  int GetCentreCellZ() const { return m_centreCellZ; }
  const BYTE* GetOrder() const { return m_order; }
  // Entry i in storage order, or the entry of window slot s.
  CCloudCell* GetCell(int i) const { return m_cells ? &m_cells[i] : nullptr; }
  CCloudCell* GetSlotCell(int slot) const { return m_cells ? &m_cells[m_order[slot]] : nullptr; }
  const SCloudLighting& GetLighting() const { return m_lighting; }
  SCloudLighting& GetLighting() { return m_lighting; }
  SCloudWind GetWind() const { return {m_windZ, m_windX, m_windSpeed}; }
  SCloudWind GetPreviousWind() const { return {m_previousWindZ, m_previousWindX, m_previousWindSpeed}; }
  float GetWindBlend() const { return m_windBlend; }
  // The wind the entries moved with in the last update.
  const SCloudWind& GetUsedWind() const { return m_usedWind; }
  CCloudPlaneRenderer* GetPlaneRenderer() const { return m_planeRenderer; }
  CCloudPiecesOperatorRenderer* GetPieceRenderer() const { return m_pieceRenderer; }
  void SetFactors(float overcast, float clearFactor, float calmFactor) {
    m_overcast = overcast;
    m_clearFactor = clearFactor;
    m_calmFactor = calmFactor;
  }

 private:
  void LayoutAll(const SCloudVector2& player, int cellX, int cellZ);
  void ReadWind(float* z, float* x, unsigned* speed) const;
  SCloudWind BlendWind(float t) const;
  static bool GetPlayer(SCloudVector2* player, D3DXVECTOR4* position);

  CCloudPlaneRenderer* m_planeRenderer = nullptr;
  CCloudPiecesOperatorRenderer* m_pieceRenderer = nullptr;
  float m_overcast = 0.0f;
  int m_centreCellX = 0;
  int m_centreCellZ = 0;
  BYTE m_order[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  CCloudCell* m_cells = nullptr;
  BOOL m_created = 0;
  float m_windZ = 0.0f;
  float m_windX = 0.0f;
  unsigned m_windSpeed = 0;
  float m_previousWindZ = 0.0f;
  float m_previousWindX = 0.0f;
  unsigned m_previousWindSpeed = 0;
  float m_windBlend = 1.0f;
  SCloudWind m_usedWind;
  SCloudLighting m_lighting;
  float m_clearFactor = 1.0f;
  float m_calmFactor = 1.0f;
  float m_viewCover = 0.0f;
  float m_lightCover = 0.0f;
};
