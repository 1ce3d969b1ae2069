// A water tile whose surface is also displaced horizontally toward the wave
// crests (choppy waves): two more FFTs per frame give the x and z
// displacement, scaled by the choppiness.
#pragma once

#include "ocean/StatisticalWaterTile.h"

class CChoppyWaterTile : public CStatisticalWaterTile {
 public:
  void GetVertex(D3DXVECTOR4* position, D3DXVECTOR4* normal, int col, int row) const override;
  void SetSpectrumValue(int index, const D3DXVECTOR4& k, float re, float im) override;
  void Update(float t, const TimerCallback& timer = nullptr) override;

  BOOL InitChoppy(int n, int m, float lx, float ly, float lz, float size4, const D3DXVECTOR4& wind, float gravity,
                  float amplitude, float smallWaveCutoff, float choppiness);
  void SetChoppiness(float lambda) { m_lambda = lambda; }
  float GetChoppiness() const { return m_lambda; }

 protected:
  void RunExtraTransforms() override;
  void FlipExtraSigns(int index, float sign) override;

 private:
  float m_lambda = 0;
  std::vector<float> m_dispXRe, m_dispXIm, m_dispZRe, m_dispZIm;
};
