// One periodic patch of the statistical ocean: a grid of N x M cells whose
// heights come from a random wave spectrum (Phillips) evolved in time and
// brought into space with 2-D FFTs every frame (height, slope along x, slope
// along z). The tile keeps its vertex grid, answers height and normal queries
// on the surface, and holds the triangle-strip index lists with which the
// ocean draws it at three levels of detail, for every combination of its own
// level and the levels of its +x and +z neighbours.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ocean/Fft.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

// The draw record of one level combination: a triangle strip in the tile's
// index array.
struct SWaterTileDraw {
  UINT startIndex = 0;
  UINT primitiveCount = 0;  // index count - 2
  UINT endIndex = 0;        // one past the last index
  UINT minVertex = 0;
  UINT vertexCount = 0;
  UINT vertexCount2 = 0;
};

// One vertex of the tile: position (x, y, z, 1) and an unnormalised normal.
struct SWaterTileVertex {
  D3DXVECTOR4 position;
  D3DXVECTOR4 normal;
};

class CStatisticalWaterTile {
 public:
  static constexpr int kLevels = 3;
  // Receives the time spent in the spectrum step and in the FFTs plus the
  // vertex step of one Update, in seconds.
  using TimerCallback = std::function<void(double spectrumSeconds, double fftAndVertexSeconds)>;

  CStatisticalWaterTile();
  virtual ~CStatisticalWaterTile();
  CStatisticalWaterTile(const CStatisticalWaterTile&) = delete;
  CStatisticalWaterTile& operator=(const CStatisticalWaterTile&) = delete;

  virtual void GetVertex(D3DXVECTOR4* position, D3DXVECTOR4* normal, int col, int row) const;
  virtual void SetSpectrumValue(int index, const D3DXVECTOR4& k, float re, float im);
  // Advances the spectrum to time t (seconds), runs the FFTs and rebuilds the
  // vertex array. Does nothing on a tile that is not set up.
  virtual void Update(float t, const TimerCallback& timer = nullptr);

  // Sets everything up: N columns and M rows (powers of two from 8, with at
  // most 65536 vertices), tile size (lx, ly, lz, size4), wind, gravity,
  // amplitude and small-wave cut-off. Seeds the run-time library's rand with
  // the clock and draws the random pairs. 1 on success; 0 when the sizes are
  // unusable or an allocation fails (the tile then stays unusable).
  BOOL Init(int n, int m, float lx, float ly, float lz, float size4, const D3DXVECTOR4& wind, float gravity,
            float amplitude, float smallWaveCutoff);
  BOOL IsReady() const { return m_ready; }

  // Parameter setters; `recompute` rebuilds h0 at once.
  void SetWind(const D3DXVECTOR4& wind, BOOL recompute);
  void SetGravity(float g, BOOL recompute);
  void SetSize(float lx, float ly, float lz, float size4, BOOL recompute);
  void SetAmplitude(float a, BOOL recompute);
  void SetSmallWaveCutoff(float l, BOOL recompute);  // negative stores 0
  void SetLoopPeriod(float period, BOOL recompute);

  // New Gaussian pairs from rand(), then h0.
  void Randomize();
  // h0 from the stored pairs.
  void ComputeInitialSpectrum();

  // The Phillips spectrum at wave vector k with the tile's parameters; 0 at
  // k = 0 or without wind.
  float Phillips(const D3DXVECTOR4& k) const;
  // Angular frequency of wave vector k, quantised when a loop period is set.
  float Dispersion(const D3DXVECTOR4& k) const;

  // The largest magnitude of the height grid.
  float GetMaxHeight() const;
  // Height of the displaced surface at tile-relative (x, z) (x = 0 is the
  // tile's first column); with `normal`, also the unit normal of the triangle
  // found there. 0 (and no normal) when the search does not settle, or on a
  // tile that is not set up.
  float HeightAt(const D3DXVECTOR4& position, D3DXVECTOR4* normal = nullptr) const;

  int GetColumns() const { return m_n; }
  int GetRows() const { return m_m; }
  const std::vector<SWaterTileVertex>& GetVertices() const { return m_vertices; }
  const std::vector<WORD>& GetIndices() const { return m_indices; }
  // The draw record of tile level a with +x neighbour level b and +z
  // neighbour level c (each 0..2).
  const SWaterTileDraw& GetDraw(int a, int b, int c) const;

  // The Gaussian pair of a cell (xi_r, xi_i) and its initial spectrum.
  void GetGaussianPair(int index, float* re, float* im) const;
  void GetInitialSpectrum(int index, float* re, float* im) const;
  float GetHeightRe(int index) const { return m_heightRe[index]; }

 protected:
  // Runs after the three base FFTs; the choppy tile adds its own.
  virtual void RunExtraTransforms() {}
  // Per-cell sign flip of the extra grids.
  virtual void FlipExtraSigns(int, float) {}
  BOOL AllocateBase();
  void BuildVertices();

  int m_n = 0, m_m = 0, m_halfN = 0, m_halfM = 0;
  float m_lx = 0, m_ly = 0, m_lz = 0, m_size4 = 0;
  float m_halfLx = 0, m_halfLz = 0;
  float m_dkx = 0, m_dkz = 0;
  float m_cellX = 0, m_cellZ = 0;
  std::vector<float> m_x, m_z;
  D3DXVECTOR4 m_wind{0, 0, 0, 0};
  float m_gravity = 9.81f, m_amplitude = 0, m_cutoff = 0, m_cutoff2 = 0, m_period = 0;
  std::vector<float> m_gauss;  // 2 per cell: xi_r, xi_i
  std::vector<float> m_h0;     // 2 per cell: re, im
  std::vector<float> m_heightRe, m_heightIm, m_slopeXRe, m_slopeXIm, m_slopeZRe, m_slopeZIm;
  std::vector<int> m_rowOffset;
  std::vector<int> m_mirror;
  std::unique_ptr<CFft> m_fft;
  std::vector<SWaterTileVertex> m_vertices;
  std::vector<WORD> m_indices;
  SWaterTileDraw m_draws[kLevels * kLevels * kLevels];
  bool m_ready = false;

 private:
  float NextGaussian();
  void BuildStrips();
  D3DXVECTOR4 WaveVector(int row, int col) const;

  bool m_haveSpare = false;
  float m_spare = 0;
};
