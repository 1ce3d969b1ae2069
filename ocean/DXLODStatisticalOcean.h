// CDXLODStatisticalOcean: the finest ocean model. One FFT water tile
// (CStatisticalOceanModel) is repeated over the sea around the camera; each
// visible copy is drawn with the level of detail its depth in the view asks
// for (the strips of every level combination are prebuilt, so a copy costs
// one draw), and a coarse screen grid covers the sea beyond the copies up
// to the horizon. The tile's vertex buffer is refilled once per frame.
// CDXLODStatisticalOceanWithShip adds the circular waves of a ship's wake.
#pragma once

#include <vector>

#include "ocean/DXOcean.h"
#include "ocean/StatisticalOceanModel.h"

class CCamera;

// The tiles of one frame: the range of tile corners and, per drawn tile,
// its corner and the levels of itself and its +x and +z neighbours.
struct SOceanTileDraw {
  float x = 0, z = 0;  // corner relative to the ocean origin
  int level = 0, levelX = 0, levelZ = 0;
};
struct SOceanTilePlan {
  float x0 = 0, x1 = 0, z0 = 0, z1 = 0;  // corners from x0, z0 to below x1, z1
  float d0 = 0, d1 = 0, d2 = 0;          // the level distances
  std::vector<SOceanTileDraw> tiles;
};
// Plans the tiles of tile size L for `camera` (placed relative to the ocean
// origin), the sea level and the largest wave height; false (an empty plan)
// when no water between the near distance and d2 is on screen.
bool PlanOceanTiles(const CCamera& camera, float viewportAspect, float seaLevel, float tileSize, float maxWaveHeight,
                    SOceanTilePlan* plan);

// Writes a tile's vertices as the tile programs read them: position and
// normal, 24 bytes each.
void FillWaterTileVertices(const CStatisticalWaterTile& tile, float* out);

// The far grid's band of view-plane rows between the camera's far distance
// and d2 (a pixel's margin), clipped to the view window. False: nothing to
// draw. `halfWidth` is the window's horizontal half-extent.
struct SFarGridBand {
  float halfWidth = 0, low = 0, high = 0;
};
bool ComputeFarGridBand(const CCamera& camera, float seaLevel, float d2, float backWidth, float backHeight,
                        float viewportAspect, SFarGridBand* band);

class CDXLODStatisticalOcean : public CDXOcean {
 public:
  static constexpr int kFarGridSize = 32;

  CDXLODStatisticalOcean() = default;
  ~CDXLODStatisticalOcean() override;

  BOOL Create(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;
  void SetWaveLength(float length) override { m_model.SetWaveLength(length); }
  void SetWaveHeight(float height) override { m_model.SetWaveHeight(height); }
  void SetWind(float x, float z) override { m_model.SetWind(x, z); }
  void Advance(float seconds) override;
  void Draw(CDX3DDevice* device) override;
  float GetHeight(const D3DXVECTOR4& p) override { return m_model.GetHeight(p) + GetSeaLevel(); }
  float GetNormal(const D3DXVECTOR4& p, D3DXVECTOR4* normal) override {
    return m_model.GetNormal(p, normal) + GetSeaLevel();
  }
  float GetMaxWaveHeight() override { return m_model.GetMaxWaveHeight(); }
  float GetTime() override { return m_model.GetTime(); }

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL RestoreDeviceObjects(CDX3DDevice* device) override;
  BOOL BuildPasses(CDX3DDevice* device) override;
  void ReleasePasses(CDX3DDevice* device) override;

  // The constants of the tile and far-grid programs for the camera (placed
  // relative to the ocean origin).
  void SetPassConstants(CDX3DDevice* device, const CCamera& camera);
  // Moves the ocean origin toward the camera in whole tiles and places the
  // copy relative to it.
  void AnchorCamera(CCamera* camera);

  const CStatisticalOceanModel& GetModel() const { return m_model; }
  CStatisticalOceanModel& GetModel() { return m_model; }
  const std::vector<SOceanPass>& GetPasses() const { return m_passes; }
  // The last frame's tiles (tests and the benchmark).
  const SOceanTilePlan& GetLastPlan() const { return m_plan; }
  int GetLastDrawCount() const { return m_drawCount; }

 protected:
  // The vertex program of the tiles and the shader version it needs.
  virtual int TileShaderId() const { return 830; }
  virtual DWORD RequiredVertexShaderVersion() const { return D3DVS_VERSION(1, 1); }
  // Writes the tile's vertices (24 bytes each) into the locked buffer.
  virtual void FillTileVertices(float* out) const;
  // The tile program's own constants beyond the pass constants.
  virtual void SetTileConstants(CDX3DDevice*) {}
  void ReleaseBuffers();
  void DrawFarGrid(CDX3DDevice* device, const CCamera& camera);

  CStatisticalOceanModel m_model;
  float m_scroll[4] = {0, 0, 0, 0};
  bool m_firstFrame = true;
  IDirect3DVertexBuffer9* m_tileVertices = nullptr;
  IDirect3DIndexBuffer9* m_tileIndices = nullptr;
  IDirect3DVertexBuffer9* m_farVertices = nullptr;
  IDirect3DIndexBuffer9* m_farIndices = nullptr;
  IDirect3DVertexShader9* m_farVertexShader = nullptr;
  IDirect3DPixelShader9* m_farPixelShader = nullptr;
  std::vector<SOceanPass> m_passes;
  SOceanTilePlan m_plan;
  int m_drawCount = 0;
};

// One ring of a ship's wake.
struct SWakeRing {
  D3DXVECTOR4 centre{0, 0, 0, 1};
  D3DXVECTOR4 relative{0, 0, 0, 0};  // centre minus the ship's position
  float amplitude = 0;
  float age = 0;  // 75 at birth, one less per update
  float fraction = 0;
  float outer = 0, outer2 = 0, inner = 0, inner2 = 0;
  float strength = 0;  // amplitude x fraction
  float phase = 0;
};

class CDXLODStatisticalOceanWithShip : public CDXLODStatisticalOcean {
 public:
  static constexpr int kMaxRings = 20;
  static constexpr float kRingAge = 75.0f;
  static constexpr float kLargestRing = 10000.0f;
  // Crests 4000 units apart: a dozen tile vertices and more per wave on
  // the tiles the wind makes.
  static constexpr float kWaveNumber = 6.28318530718f / 4000.0f;

  // One ship update: a new ring at the ship's position (the oldest dropped
  // beyond 20), every ring one update older, dead rings removed.
  void UpdateShip(const D3DXVECTOR4& position, float amplitude, float time, float frequency);
  // The rings' height at (x, z).
  float RingHeight(float x, float z) const;
  const std::vector<SWakeRing>& GetRings() const { return m_rings; }
  // The circle (centre x, z and radius) around every ring.
  const D3DXVECTOR4& GetBounds() const { return m_bounds; }

  float GetHeight(const D3DXVECTOR4& p) override { return CDXLODStatisticalOcean::GetHeight(p) + RingHeight(p.x, p.z); }

 protected:
  int TileShaderId() const override { return 840; }
  DWORD RequiredVertexShaderVersion() const override { return D3DVS_VERSION(2, 0); }
  // c100, the rings from c101 and the loop count i0 of program 840.
  void SetTileConstants(CDX3DDevice* device) override;

 private:
  std::vector<SWakeRing> m_rings;
  D3DXVECTOR4 m_bounds{0, 0, 0, 0};
};

// The quarter-wave table cosine of the wake rings (1024 entries per
// quarter turn).
float WakeCosine(float angle);
