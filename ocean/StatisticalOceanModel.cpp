/*
 * Turns the scene's wind into the settings of one choppy water tile and answers surface queries
 * anywhere on the plane. Advance maps the scene wind to a target, limits how fast the current
 * wind's speed and direction follow it, then rescales the tile's size, choppiness and amplitude
 * before updating it. AnchorAt moves m_origin in whole tile steps, and GetHeight and GetNormal
 * subtract that origin before asking the tile.
 */
#include "ocean/StatisticalOceanModel.h"

#include <algorithm>
#include <cmath>

#include "core/MathUtil.h"

namespace {

float Length3(const D3DXVECTOR4& v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

D3DXVECTOR4 CStatisticalOceanModel::TargetWind(const D3DXVECTOR4& v, float* speed) {
  const float s = Length3(v);
  // The negated test sends speeds of 1000 and above, and NaN, through unchanged.
  if (!(s < 1000.0f)) {
    *speed = s;
    return D3DXVECTOR4(v.x, v.y, v.z, 0.0f);
  }
  const D3DXVECTOR4 direction = s < 1e-6f ? D3DXVECTOR4(0, 0, 1, 0) : D3DXVECTOR4(v.x / s, v.y / s, v.z / s, 0.0f);
  *speed = 500.0f + s * s / 2000.0f;
  return D3DXVECTOR4(direction.x * *speed, direction.y * *speed, direction.z * *speed, 0.0f);
}

BOOL CStatisticalOceanModel::Create(float period, float g) {
  // A non-positive, NaN or infinite period becomes 0, which turns looping off.
  m_period = period > 0 && std::isfinite(period) ? period : 0.0f;
  m_tile.SetLoopPeriod(m_period, 0);
  if (!m_tile.InitChoppy(kGridSize, kGridSize, m_tileSize, 0.0f, m_tileSize, 0.0f, m_wind, g, m_amplitude, 0.0f,
                         m_lambda))
    return 0;
  // The cut-off takes effect with the next recompute (the first Advance).
  m_tile.SetSmallWaveCutoff(kSmallWaveCutoff, 0);
  m_tile.Update(m_animationTime);
  m_maxHeight = m_tile.GetMaxHeight();
  return 1;
}

void CStatisticalOceanModel::SetWaveLength(float length) {
  m_tileSize = length;
  // Recomputes only once the tile is ready; before that the setters just store the values.
  m_tile.SetSize(length, 0.0f, length, 0.0f, m_tile.IsReady());
}

void CStatisticalOceanModel::SetWaveHeight(float height) {
  const float a = height / (m_tileSize * m_tileSize);
  m_amplitude = a * a;
  m_tile.SetAmplitude(m_amplitude, m_tile.IsReady());
}

void CStatisticalOceanModel::SetWind(float x, float z) {
  float speed;
  m_wind = TargetWind(D3DXVECTOR4(x, 0.0f, z, 0.0f), &speed);
  m_tile.SetWind(m_wind, m_tile.IsReady());
}

void CStatisticalOceanModel::Advance(float dt, const D3DXVECTOR4& v) {
  float target;
  const D3DXVECTOR4 goal = TargetWind(v, &target);
  m_time += dt;
  m_animationTime += dt;

  bool changed = false;
  float u = target;
  // The first frame takes the target wind at once, with no smoothing.
  if (m_firstFrame) {
    m_firstFrame = false;
    m_wind = goal;
  } else if (std::fabs(m_wind.x - goal.x) >= 1e-6f || std::fabs(m_wind.y - goal.y) >= 1e-6f ||
             std::fabs(m_wind.z - goal.z) >= 1e-6f) {
    const float step = dt > 0 ? std::min(dt, 1.0f) : 0.0f;
    const float current = Length3(m_wind);
    const float q = std::max(current, 100.0f);
    // Per second, the speed may fall by at most 2% and rise by at most 5% of max(current, 100).
    // For example, current 1000 with dt 0.5 allows [990, 1025]. The floor of 100 lets a near-zero
    // wind still grow.
    const float r = std::clamp(target, q - 0.02f * q * step, q + 0.05f * q * step);
    D3DXVECTOR4 direction = current > 0 ? D3DXVECTOR4(m_wind.x / current, m_wind.y / current, m_wind.z / current, 0.0f)
                                        : D3DXVECTOR4(0, 0, 1, 0);
    const float g = Length3(goal);
    if (g > 0) {
      const D3DXVECTOR4 n(goal.x / g, goal.y / g, goal.z / g, 0.0f);
      D3DXQUATERNION turn;
      QuaternionFromTwoVectors(&turn, direction, n);
      // The rotation from the current direction to the goal's direction is taken to the power 0.1
      // * step before it is applied.
      QuaternionPower(&turn, 0.1f * step);
      D3DXVECTOR4 turned;
      QuaternionRotateVector(&turned, turn, direction);
      const float t = Length3(turned);
      if (t > 0) direction = D3DXVECTOR4(turned.x / t, turned.y / t, turned.z / t, 0.0f);
    }
    m_wind = D3DXVECTOR4(direction.x * r, direction.y * r, direction.z * r, 0.0f);
    changed = true;
    // The limited speed drives the tile size. When the wind already matches, u is the target
    // speed.
    u = r;
  }

  // For example, u = 600 gives a tile of 12000.
  const float size = u < 300.0f ? 6000.0f : 6000.0f * u / 300.0f;
  if (changed || size != m_tileSize) {
    // Growing the tile slows its waves by sqrt(L' / L); the time grows by
    // the same factor so that every wave keeps its phase.
    if (m_tileSize > 0) m_animationTime *= std::sqrt(size / m_tileSize);
    m_tileSize = size;
    m_tile.SetWind(m_wind, 0);
    m_tile.SetSize(size, 0.0f, size, 0.0f, 0);
    // For example, u = 500 gives 1 and u = 2000 gives 2.
    m_lambda = std::sqrt(u / 500.0f);
    m_tile.SetChoppiness(m_lambda);
    const float a = 1200.0f * std::max(1.0f, u / 300.0f) / (size * size);
    m_amplitude = a * a;
    // The other setters pass 0, so this call is the only recompute, and it sees the new wind, size
    // and amplitude together.
    m_tile.SetAmplitude(m_amplitude, m_tile.IsReady());
  }

  if (m_period > 0) {
    // At most one period is subtracted per frame.
    if (m_animationTime > m_period) m_animationTime -= m_period;
    if (m_time > m_period) m_time -= m_period;
  }
  m_tile.Update(m_animationTime);
  m_maxHeight = m_tile.GetMaxHeight();
}

void CStatisticalOceanModel::AnchorAt(const D3DXVECTOR4& eye) {
  if (!(m_tileSize > 0)) return;
  // The result is origin + L * trunc((eye - origin) / L). For example, origin 0, L 6000 and eye
  // 13000 give 12000, and eye -13000 gives -12000.
  const float x = eye.x - std::fmod(eye.x - m_origin.x, m_tileSize);
  const float z = eye.z - std::fmod(eye.z - m_origin.z, m_tileSize);
  // A non-finite eye leaves the origin where it was.
  if (std::isfinite(x) && std::isfinite(z)) {
    m_origin.x = x;
    m_origin.z = z;
  }
}

float CStatisticalOceanModel::GetHeight(const D3DXVECTOR4& p) const {
  return m_tile.HeightAt(D3DXVECTOR4(p.x - m_origin.x, p.y, p.z - m_origin.z, p.w));
}

float CStatisticalOceanModel::GetNormal(const D3DXVECTOR4& p, D3DXVECTOR4* normal) const {
  return m_tile.HeightAt(D3DXVECTOR4(p.x - m_origin.x, p.y, p.z - m_origin.z, p.w), normal);
}
