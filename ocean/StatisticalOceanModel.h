// CStatisticalOceanModel: the sea surface of the statistical ocean without
// its drawing. One choppy FFT water tile of size L is repeated over the sea
// plane from an origin that follows the camera in whole tile steps. The
// model turns the scene's wind into the tile's wind, size, choppiness and
// amplitude (speed changes and turns are rate-limited, and the tile's time
// is rescaled when it grows so that every wave keeps its phase), advances
// the tile and answers height and normal queries anywhere on the plane.
#pragma once

#include "ocean/ChoppyWaterTile.h"

class CStatisticalOceanModel {
 public:
  static constexpr int kGridSize = 64;
  static constexpr float kDefaultTileSize = 6000.0f;
  static constexpr float kDefaultAmplitude = 4.822531e-09f;  // (2500 / 6000^2)^2
  static constexpr float kSmallWaveCutoff = 100.0f;

  CStatisticalOceanModel() = default;
  CStatisticalOceanModel(const CStatisticalOceanModel&) = delete;
  CStatisticalOceanModel& operator=(const CStatisticalOceanModel&) = delete;

  // Sets the tile up with loop period `period` (0: none) and gravity `g`,
  // and brings it to the current time. 0 when the tile cannot be made.
  BOOL Create(float period, float g);
  BOOL IsReady() const { return m_tile.IsReady(); }

  void SetWaveLength(float length);
  // A = (h / L^2)^2.
  void SetWaveHeight(float height);
  // W = (x, 0, z); below 1000 the speed is remapped to 500 + |W|^2 / 2000
  // (a calm wind blows along +z).
  void SetWind(float x, float z);
  // The scene's wind `v` for this frame; see the class comment.
  void Advance(float dt, const D3DXVECTOR4& v);
  // Moves the origin in whole tile steps so that it lies within one tile of
  // the eye (x and z).
  void AnchorAt(const D3DXVECTOR4& eye);

  float GetHeight(const D3DXVECTOR4& p) const;
  // Writes the unit normal (w = 0) when the surface is found; answers the
  // height.
  float GetNormal(const D3DXVECTOR4& p, D3DXVECTOR4* normal) const;
  float GetMaxWaveHeight() const { return m_maxHeight; }
  float GetTime() const { return m_time; }
  float GetAnimationTime() const { return m_animationTime; }
  float GetTileSize() const { return m_tileSize; }
  float GetAmplitude() const { return m_amplitude; }
  float GetChoppiness() const { return m_lambda; }
  const D3DXVECTOR4& GetWind() const { return m_wind; }
  const D3DXVECTOR4& GetOrigin() const { return m_origin; }
  CChoppyWaterTile& GetTile() { return m_tile; }
  const CChoppyWaterTile& GetTile() const { return m_tile; }

  // The target wind of a scene wind: calm winds are remapped (see SetWind).
  static D3DXVECTOR4 TargetWind(const D3DXVECTOR4& v, float* speed);

 private:
  CChoppyWaterTile m_tile;
  float m_tileSize = kDefaultTileSize;
  float m_amplitude = kDefaultAmplitude;
  float m_lambda = 1.0f;
  float m_period = 0;
  D3DXVECTOR4 m_wind{500.0f, 0.0f, 0.0f, 0.0f};
  float m_time = 0;
  float m_animationTime = 0;
  float m_maxHeight = 0;
  D3DXVECTOR4 m_origin{0, 0, 0, 1};
  bool m_firstFrame = true;
};
