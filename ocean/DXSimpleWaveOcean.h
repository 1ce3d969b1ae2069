// CDXSimpleWaveOcean: the middle ocean model. The sum of five trochoid waves
// (CSimpleWaveModel) moves the flat ocean's screen grid up and down in the
// vertex programs, and the ships read the same surface on the CPU. The grid
// is denser (128 x 160) and its rows reach below the screen so that wave
// crests in front of the camera are covered; the band of the view plane it
// spans is fitted to where the waves can be. Its passes are the flat
// ocean's, chosen per device the same way, with the wave programs.
#pragma once

#include "ocean/DXFlatOcean.h"
#include "ocean/SimpleWaveModel.h"

// The band of view-plane rows the wave grid spans and its right edge, as
// the wave programs read them.
struct SWaveOceanBand {
  float width = 0;          // W of the unfitted band
  float low = 0, high = 0;  // the unfitted band, clipped to the water
  float fittedLow = 0, fittedHigh = 0;
  D3DXVECTOR4 edge{1, 0, 0, 1};  // c10: half width in units of W/2 is x + y g
};
// False: the water is nowhere on screen. `camera` is the moved camera.
bool ComputeWaveOceanBand(const CCamera& camera, float seaLevel, float maxWaveHeight, float viewportAspect,
                          SWaveOceanBand* band);

class CDXSimpleWaveOcean : public CDXFlatOcean {
 public:
  static constexpr int kWaveColumns = 128;
  static constexpr int kWaveRows = 160;

  CDXSimpleWaveOcean();
  ~CDXSimpleWaveOcean() override = default;

  BOOL Create(CDX3DDevice* device) override;
  void SetWaveLength(float length) override { m_model.SetWaveLength(length); }
  void SetWaveHeight(float height) override { m_model.SetWaveHeight(height); }
  void SetWind(float x, float z) override { m_model.SetWind(x, z); }
  void Advance(float seconds) override;
  void Draw(CDX3DDevice* device) override;
  float GetHeight(const D3DXVECTOR4& p) override { return m_model.GetHeight(p); }
  float GetNormal(const D3DXVECTOR4& p, D3DXVECTOR4* normal) override { return m_model.GetNormal(p, normal); }
  float GetMaxWaveHeight() override { return m_model.GetMaxWaveHeight(); }
  float GetTime() override { return m_model.GetTime(); }

  const CSimpleWaveModel& GetModel() const { return m_model; }
  CSimpleWaveModel& GetModel() { return m_model; }
  const float* GetScrollOffsets() const { return m_scroll; }

 protected:
  float GridRowY(int row) const override;

 private:
  CSimpleWaveModel m_model;
  bool m_firstUpdate = true;
  float m_scroll[4] = {0, 0, 0, 0};
};
