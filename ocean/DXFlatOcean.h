// CDXFlatOcean: the ocean without wave geometry. A fixed screen-space grid
// is cast by the vertex shaders onto the water plane at the sea level (a
// projected grid), so the water reaches the horizon at constant screen
// density; its look comes from the animated ocean texture and the base's
// render targets. Its passes are chosen per device, from one pixel-shader
// 2.0 pass down to one fixed-function pass.
#pragma once

#include <functional>
#include <vector>

#include "ocean/DXOcean.h"

class CCamera;

// The rows of the grid: y of row i of R rows (1 at row 0, -1 at row R - 1),
// quarter steps over the first unit step next to the top, then two half
// steps, then whole steps.
float FlatGridRowY(int row, int rows);
// The one triangle strip that snakes through the grid's rows.
std::vector<WORD> BuildFlatGridIndices(int columns, int rows);

// The band of view-plane rows (units of the view plane at distance 1) in
// which the water plane lies between the near and the far distance.
struct SFlatOceanBand {
  float width = 0;  // full width W
  float low = 0;
  float high = 0;
};
// False: the water is nowhere on screen. `camera` is the moved camera,
// `far` the far distance (the reach when larger), the sizes those of the
// back buffer and the viewport aspect width / height.
bool ComputeFlatOceanBand(const CCamera& camera, float seaLevel, float far, float backWidth, float backHeight,
                          float viewportAspect, SFlatOceanBand* band);

class CDXFlatOcean : public CDXOcean {
 public:
  static constexpr int kColumns = 32;
  static constexpr int kRows = 32;

  CDXFlatOcean() = default;
  ~CDXFlatOcean() override;

  BOOL Create(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;
  void SetWaveLength(float) override {}
  void SetWaveHeight(float) override {}
  void SetWind(float, float) override {}
  void Advance(float seconds) override;
  void Draw(CDX3DDevice* device) override;
  float GetHeight(const D3DXVECTOR4&) override { return 0.0f; }
  float GetNormal(const D3DXVECTOR4&, D3DXVECTOR4* normal) override;
  float GetMaxWaveHeight() override { return 0.0f; }
  float GetTime() override { return m_time; }

  BOOL RestoreDeviceObjects(CDX3DDevice* device) override;
  BOOL BuildPasses(CDX3DDevice* device) override;
  void ReleasePasses(CDX3DDevice* device) override;

  void SetReach(float reach) { m_reach = reach; }
  float GetReach() const { return m_reach; }
  const std::vector<SOceanPass>& GetPasses() const { return m_passes; }
  BOOL IsShader20() const { return m_shader20; }
  // The vertex shader ids of the passes as built (tests and diagnostics).
  const std::vector<int>& GetPassShaderIds() const { return m_passIds; }

 protected:
  using Recipe = std::function<void(CDX3DDevice*)>;
  // The y of grid row i (the flat ocean's quarter, half and whole steps).
  virtual float GridRowY(int row) const { return FlatGridRowY(row, m_rows); }
  // The vertex and pixel shader constants every grid program reads: c4..c7
  // (the view-projection of `camera`, transposed into vpTransposed), the
  // sun, the shoal placement, the wrapped eye e, the water plane, the water
  // colours and the base's constants; pixel c4, c5, c9 and c10.
  void SetSurfaceConstants(CDX3DDevice* device, const CCamera& camera, const D3DXVECTOR4& eye, const D3DXVECTOR4& e,
                           D3DXMATRIX* vpTransposed);
  // Draws the grid once per pass.
  void DrawGridPasses(CDX3DDevice* device);
  static DWORD MirrorOrClamp(CDX3DDevice* device);
  void ReleaseGrid();
  // Binds the ocean texture's frame for the current time on a stage.
  void BindOceanFrame(CDX3DDevice* device, DWORD stage);
  // Records a pass with two identical recordings; keeps it when `validate`
  // is false or it validates. False (and nothing kept) otherwise.
  bool RecordPass(CDX3DDevice* device, int vertexId, IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps,
                  int animatedStage, bool validate, const Recipe& recipe);
  IDirect3DTexture9* ShoalTexture(CDX3DDevice* device);
  void SetShoalSampler(CDX3DDevice* device, DWORD stage);
  void SetReflectionStages(CDX3DDevice* device, DWORD s, IDirect3DTexture9* reflection, bool lerp);
  void SetSurfaceEffectStage(CDX3DDevice* device, DWORD s, IDirect3DTexture9* texture);
  void SetCommonStates(CDX3DDevice* device);
  void SetStage(CDX3DDevice* device, DWORD stage, IDirect3DBaseTexture9* texture, DWORD address, DWORD filter,
                DWORD mip);
  void DisableStageIfPresent(CDX3DDevice* device, DWORD stage);

  bool BuildShaderPass(CDX3DDevice* device);
  bool BuildPs11Passes(CDX3DDevice* device);
  bool BuildPs11BasePass(CDX3DDevice* device, bool multiPass);
  bool BuildPs11ReflectionPass(CDX3DDevice* device);
  bool BuildFoamPass(CDX3DDevice* device, bool validate);
  bool BuildSunPass(CDX3DDevice* device);
  bool BuildSinglePass(CDX3DDevice* device, bool lerp);
  bool BuildSinglePassTemp(CDX3DDevice* device, bool lerp);
  bool BuildSinglePassFull(CDX3DDevice* device, bool lerp);
  bool BuildMultiPass(CDX3DDevice* device);
  bool BuildBasicPass(CDX3DDevice* device);

  // The wave ocean's programs: fixed-function vertex programs `m_idOffset`
  // above the flat ones, its own grid and reflection programs and the
  // surface pixel shader, mirrored foam and an unfiltered sun pass.
  bool m_waves = false;
  int m_idOffset = 0;
  int m_gridShaderId = 851;
  int m_reflectShaderId = 805;
  float m_time = 0;
  float m_reach = 0;
  BOOL m_shader20 = 0;
  IDirect3DVertexBuffer9* m_vertices = nullptr;
  IDirect3DIndexBuffer9* m_indices = nullptr;
  int m_columns = kColumns;
  int m_rows = kRows;
  std::vector<SOceanPass> m_passes;
  std::vector<int> m_passIds;
};
