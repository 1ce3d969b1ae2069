/*
 * Adds horizontal, crest-ward displacement to the statistical water tile. Each spectrum value set
 * also fills x and z displacement spectra; RunExtraTransforms turns them into grids with two
 * forward 2D FFTs, FlipExtraSigns folds in choppiness and sign, and GetVertex adds the real parts
 * to the base position. InitChoppy sizes the four grids before calling the base Init.
 */
#include "ocean/ChoppyWaterTile.h"

#include <cmath>
#include <new>

BOOL CChoppyWaterTile::InitChoppy(int n, int m, float lx, float ly, float lz, float size4, const D3DXVECTOR4& wind,
                                  float gravity, float amplitude, float smallWaveCutoff, float choppiness) {
  m_lambda = choppiness;
  // A non-positive n or m leaves every grid empty, and the empty checks below then switch
  // displacement off; 64 by 64 gives 4096 floats per grid.
  const std::size_t cells = (n > 0 && m > 0) ? static_cast<std::size_t>(n) * static_cast<std::size_t>(m) : 0;
  try {
    for (auto* grid : {&m_dispXRe, &m_dispXIm, &m_dispZRe, &m_dispZIm}) grid->assign(cells, 0.0f);
  } catch (const std::bad_alloc&) {
    // Out of memory returns FALSE without running the base Init.
    return FALSE;
  }
  return Init(n, m, lx, ly, lz, size4, wind, gravity, amplitude, smallWaveCutoff);
}

void CChoppyWaterTile::GetVertex(D3DXVECTOR4* position, D3DXVECTOR4* normal, int col, int row) const {
  CStatisticalWaterTile::GetVertex(position, normal, col, row);
  // Only the real parts are added, x and z; height comes from the base tile.
  if (m_lambda == 0.0f || m_dispXRe.empty()) return;
  const int i = m_rowOffset[row] + col;
  position->x += m_dispXRe[i];
  position->z += m_dispZRe[i];
}

void CChoppyWaterTile::SetSpectrumValue(int index, const D3DXVECTOR4& k, float re, float im) {
  CStatisticalWaterTile::SetSpectrumValue(index, k, re, im);
  if (m_dispXRe.empty()) return;
  const float length = std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z);
  // The zero wave vector has no direction, so its displacement is zeroed instead of dividing by a
  // zero length.
  if (length == 0.0f) {
    m_dispXRe[index] = m_dispXIm[index] = m_dispZRe[index] = m_dispZIm[index] = 0.0f;
    return;
  }
  // D = -i (k / |k|) h
  const float kx = k.x / length, kz = k.z / length;
  // Multiplying h = re + i·im by -i gives im - i·re, so the real part is im·k̂ and the imaginary
  // part is -re·k̂.
  m_dispXRe[index] = im * kx;
  m_dispXIm[index] = -re * kx;
  m_dispZRe[index] = im * kz;
  m_dispZIm[index] = -re * kz;
}

void CChoppyWaterTile::Update(float t, const TimerCallback& timer) {
  CStatisticalWaterTile::Update(t, timer);
}

void CChoppyWaterTile::RunExtraTransforms() {
  // Without choppiness the displacement is never used: no transforms.
  if (m_lambda == 0.0f || m_dispXRe.empty()) return;
  m_fft->Forward2D(m_dispXRe.data(), m_dispXIm.data(), m_m, m_n);
  m_fft->Forward2D(m_dispZRe.data(), m_dispZIm.data(), m_m, m_n);
}

void CChoppyWaterTile::FlipExtraSigns(int index, float sign) {
  if (m_lambda == 0.0f || m_dispXRe.empty()) return;
  // Only the real halves are scaled, since GetVertex reads nothing else.
  m_dispXRe[index] *= m_lambda * sign;
  m_dispZRe[index] *= m_lambda * sign;
}
