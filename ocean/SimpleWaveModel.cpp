/*
 * Models the sea surface as a sum of moving waves, each tabulated once from a trochoid profile and
 * looked up by phase. The wind's direction turns the base wave vectors, and the wave length and
 * height scale them. The wind's speed sets each amplitude and caps it by a steepness limit.
 * Advance moves time and eases the wind toward each new value. GetHeight and GetNormal then
 * interpolate the tables at a position.
 */
#include "ocean/SimpleWaveModel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/MathUtil.h"

namespace {

constexpr float kModelTwoPi = 6.28318530718f;

struct SBaseWave {
  float x, z, amplitude;
};
// Direction and length of each wave relative to the wind (+z) in units of
// 1 / wave length, and its share of the wave height.
constexpr SBaseWave kBaseWaves[CSimpleWaveModel::kWaves] = {
    {0.0f, 1.0f, 1.0f},    {0.424264f, 0.424264f, 0.08f}, {-0.353553f, 0.353553f, 0.13f},
    {0.0f, -0.15f, 0.14f}, {0.0f, 0.15f, 0.5f},
};

float Dot3(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

// Searches for t until the residual phi - t + q s falls within the tolerance, or stops after 64
// steps. It then gives c as the height and s / (1 - q c) as the slope.
void TrochoidSample(float phi, float q, float* height, float* slope) {
  float t = phi;
  float s = 0, c = 1;
  // Newton's method converges in a handful of steps for q < 1; the bound
  // keeps a pathological steepness from spinning.
  for (int step = 0; step < 64; ++step) {
    float hs, hc;
    FastSinCos(&hs, &hc, t);
    s = 2.0f * hs * hc;
    c = 1.0f - 2.0f * hs * hs;
    const float r = phi - t + q * s;
    if (std::fabs(r) <= 0.00390625f) break;
    t += r / (1.0f - q * c);
  }
  *height = c;
  *slope = s / (1.0f - q * c);
}

CSimpleWaveModel::CSimpleWaveModel() {
  RecomputeWaves();
  // Builds the table at two steepnesses, kept side by side in x and y and in z and w of each
  // entry.
  BuildTrochoidTable(kSteepnessA, kSteepnessB);
}

void CSimpleWaveModel::SetWaveLength(float length) {
  m_length = length;
  RecomputeWaves();
}

void CSimpleWaveModel::SetWaveHeight(float height) {
  m_height = height;
  RecomputeWaves();
}

void CSimpleWaveModel::SetWind(float x, float z) {
  m_speed = std::sqrt(x * x + z * z);
  // A wind slower than 1e-6 keeps the previous direction and changes only the speed.
  if (m_speed > 1e-6f) m_direction = D3DXVECTOR4(x / m_speed, 0.0f, z / m_speed, 0.0f);
  RecomputeWaves();
}

void CSimpleWaveModel::RecomputeWaves() {
  // The heading is the angle of the wind from +z, and turning each base vector by it about y lines
  // wave 0 up with the wind.
  const float heading = std::atan2(m_direction.x, m_direction.z);
  D3DXQUATERNION q;
  const D3DXVECTOR3 axis(0.0f, 1.0f, 0.0f);
  D3DXQuaternionRotationAxis(&q, &axis, heading);
  // Speeds below kCalmSpeed count as kCalmSpeed, so even a calm sea keeps some waves.
  const float u = m_speed >= kCalmSpeed ? m_speed : kCalmSpeed;
  for (int i = 0; i < kWaves; ++i) {
    SWave& w = m_waves[i];
    D3DXVECTOR4 turned;
    QuaternionRotateVector(&turned, q, D3DXVECTOR4(kBaseWaves[i].x, 0.0f, kBaseWaves[i].z, 0.0f));
    w.phase = 0.0f;
    // Dividing by the wave length scales each base vector. For example, wave 0, whose base length
    // is 1, gets |k| = 1 / m_length.
    w.k = D3DXVECTOR4(turned.x / m_length, turned.y / m_length, turned.z / m_length, 0.0f);
    w.length = std::sqrt(Dot3(w.k, w.k));
    // Deep-water dispersion: omega is the square root of |k| times gravity.
    w.omega = std::sqrt(w.length * m_gravity);
    // The factor 1 - exp(-2 |k| u^2 / g) approaches 1 in strong wind. For example, when it reaches
    // 1, wave 4 gets 0.5 x m_height before the steepness cap.
    w.amplitude = (1.0f - std::exp(-2.0f * w.length * u * u / m_gravity)) * kBaseWaves[i].amplitude * m_height;
    // Water cannot stand steeper than about k a = 0.44 (it breaks); a
    // strong wind with the default scales would give wave 0 k a = 0.87, a
    // trough between two cliffs. Each wave is held to a steep swell.
    if (w.length > 0.0f) w.amplitude = std::min(w.amplitude, kMaxSteepness / w.length);
  }
}

void CSimpleWaveModel::RecomputeWavesAt(const D3DXVECTOR4& p) {
  SWave old[kWaves];
  std::copy(std::begin(m_waves), std::end(m_waves), old);
  RecomputeWaves();
  // Keeps phase - k . p of each wave unchanged, so changing the wave vectors does not shift the
  // wave at p, only elsewhere.
  for (int i = 0; i < kWaves; ++i) m_waves[i].phase = Dot3(m_waves[i].k, p) + (old[i].phase - Dot3(old[i].k, p));
}

void CSimpleWaveModel::BuildTrochoidTable(float qa, float qb) {
  for (int j = 0; j < kTableSize - 1; ++j) {
    const float phi = float(j) * 0.19634955f;
    D3DXVECTOR4& e = m_table[j];
    TrochoidSample(phi, qa, &e.x, &e.y);
    TrochoidSample(phi, qb, &e.z, &e.w);
  }
  // The closing entry repeats the first, so interpolation from the last interval runs back to the
  // start of the period.
  m_table[kTableSize - 1] = m_table[0];
}

void CSimpleWaveModel::Reset() {
  m_firstUpdate = true;
  m_time = 0.0f;
}

void CSimpleWaveModel::Advance(float seconds, float period, const D3DXVECTOR4& w, const D3DXVECTOR4* target) {
  m_time += seconds;
  // Time wraps back by one period once it passes it. A period of zero or less never wraps.
  if (period > 0 && m_time > period) m_time -= period;
  const float length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  // The first update takes the wind at once, and later ones only ease toward it.
  if (m_firstUpdate) {
    m_firstUpdate = false;
    if (length > 1e-6f) m_direction = D3DXVECTOR4(w.x / length, w.y / length, w.z / length, 0.0f);
    m_speed = length;
  } else {
    // A negative or non-finite frame time moves nothing; above a second it
    // acts as one second.
    const float dt = seconds > 0 ? std::min(seconds, 1.0f) : 0.0f;
    if (length > 1e-6f) {
      const D3DXVECTOR4 n(w.x / length, w.y / length, w.z / length, 0.0f);
      D3DXQUATERNION q;
      QuaternionFromTwoVectors(&q, m_direction, n);
      // Turns 10 percent of the way per second toward the new direction.
      QuaternionPower(&q, 0.1f * dt);
      D3DXVECTOR4 turned;
      QuaternionRotateVector(&turned, q, m_direction);
      const float t = std::sqrt(Dot3(turned, turned));
      if (t > 0) m_direction = D3DXVECTOR4(turned.x / t, turned.y / t, turned.z / t, 0.0f);
    }
    // Speed eases by 10 percent of the gap per second. For example, with dt = 0.5, a speed of 0
    // and a target of 10, the speed becomes 0.5.
    m_speed += dt * (length - m_speed) * 0.1f;
  }
  if (target != nullptr)
    RecomputeWavesAt(*target);
  else
    RecomputeWaves();
}

void CSimpleWaveModel::TablePosition(int i, const D3DXVECTOR4& p, int* j, float* f) const {
  const SWave& w = m_waves[i];
  const float theta = w.omega * m_time + w.phase - Dot3(w.k, p);
  // Maps one full turn of phase onto 32 table intervals. For example, theta = pi gives u = 16, so
  // j = 16 and f = 0.
  float u = std::fmod(theta * 32.0f / kModelTwoPi, 32.0f);
  if (u < 0) u += 32.0f;
  // Non-finite input or rounding up to 32 lands on the last interval.
  if (!(u >= 0.0f && u < 32.0f)) u = 0.0f;
  *j = std::min(int(u), 31);
  *f = u - float(*j);
}

float CSimpleWaveModel::GetHeight(const D3DXVECTOR4& p) const {
  float h = 0.0f;
  for (int i = 0; i < kWaves; ++i) {
    int j;
    float f;
    TablePosition(i, p, &j, &f);
    // Waves 0 to 3 read the first steepness's columns, and the rest read the second's.
    const float a = i < 4 ? m_table[j].x : m_table[j].z;
    const float b = i < 4 ? m_table[j + 1].x : m_table[j + 1].z;
    h += m_waves[i].amplitude * ((1.0f - f) * a + f * b);
  }
  return h;
}

float CSimpleWaveModel::GetNormal(const D3DXVECTOR4& p, D3DXVECTOR4* normal) const {
  D3DXVECTOR3 n(0.0f, 1.0f, 0.0f);
  for (int i = 0; i < kWaves; ++i) {
    int j;
    float f;
    TablePosition(i, p, &j, &f);
    const float a = i < 4 ? m_table[j].y : m_table[j].w;
    const float b = i < 4 ? m_table[j + 1].y : m_table[j + 1].w;
    const float s = m_waves[i].amplitude * ((1.0f - f) * a + f * b);
    // Each wave tilts the up vector by its wave vector times its interpolated slope, and the sum
    // is normalized below.
    n.x += m_waves[i].k.x * s;
    n.y += m_waves[i].k.y * s;
    n.z += m_waves[i].k.z * s;
  }
  if (normal != nullptr) {
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &n);
    *normal = D3DXVECTOR4(unit.x, unit.y, unit.z, 0.0f);
  }
  return GetHeight(p);
}

float CSimpleWaveModel::GetMaxWaveHeight() const {
  float sum = 0.0f;
  // The height if every wave's table value were 1 at the same point.
  for (const SWave& w : m_waves) sum += w.amplitude;
  return sum;
}

float CSimpleWaveModel::GetWaveSpread() const {
  float sum = 0.0f;
  for (const SWave& w : m_waves) {
    // Waves with zero amplitude or zero wave vector are skipped, so they add nothing to the sum.
    const float d = w.length * w.length * w.amplitude;
    if (d > 0) sum += 1.0f / d;
  }
  return std::sqrt(sum);
}
