/*
 * Implements the shared LOD records. The pool is a vector whose free entries are marked by a
 * sentinel y, with no separate free list. Geomorph records interpolate pool entries between their
 * start and target. The terrain distances come from the far distance and maxlod. The palette picks
 * colours by threshold. The horizon drop and a seeded linear-congruential detail noise are
 * computed per vertex.
 */
#include "land/LODTypes.h"

#include <algorithm>
#include <cmath>

BOOL STerrainVertexPool::Create(DWORD capacity) {
  // Destroying first leaves an empty pool when capacity is 0.
  Destroy();
  if (capacity == 0) return FALSE;
  m_entries.resize(capacity);
  Clear();
  return TRUE;
}

void STerrainVertexPool::Clear() {
  // Only y marks an entry free, so the other fields keep their old values.
  for (STerrainVertex& v : m_entries) v.y = kTerrainFreeY;
  m_used = 0;
  m_cursor = 0;
}

void STerrainVertexPool::Destroy() {
  m_entries.clear();
  m_entries.shrink_to_fit();
  m_used = 0;
  m_cursor = 0;
}

void STerrainVertexPool::Move(float dx, float dz) {
  for (STerrainVertex& v : m_entries) {
    // Free entries keep their sentinel y and are not moved.
    if (v.y > kTerrainFreeLimit) {
      v.x += dx;
      v.z += dz;
    }
  }
}

DWORD STerrainVertexPool::Take() {
  const DWORD n = Capacity();
  // When every entry is in use, this returns at once instead of scanning.
  if (n == 0 || m_used >= n) return kNoPoolEntry;
  // The scan starts at the last entry taken. The second pass covers entries before it: with n 5
  // and cursor 3 where entries 3 and 4 are in use, entry 0 is taken.
  DWORD start = m_cursor < n ? m_cursor : 0;
  for (DWORD pass = 0; pass < 2; ++pass) {
    for (DWORD i = start; i < n; ++i) {
      if (IsFree(i)) {
        m_cursor = i;
        ++m_used;
        // Only y changes here, so the caller must write the rest of the entry.
        m_entries[i].y = 0.0f;  // in use from now on
        return i;
      }
    }
    start = 0;
  }
  return kNoPoolEntry;
}

void STerrainVertexPool::Free(DWORD i) {
  // Out-of-range and already-free indices are ignored, so m_used never drops twice for one entry.
  if (i >= Capacity() || IsFree(i)) return;
  m_entries[i].y = kTerrainFreeY;
  --m_used;
}

void STerrainVertexPool::SetMidpoint(DWORD i, DWORD a, DWORD b) {
  // The parents are copied first, so i may equal a or b.
  const STerrainVertex va = m_entries[a];
  const STerrainVertex vb = m_entries[b];
  STerrainVertex& v = m_entries[i];
  v.x = (va.x + vb.x) * 0.5f;
  v.y = (va.y + vb.y) * 0.5f;
  v.z = (va.z + vb.z) * 0.5f;
  v.nx = (va.nx + vb.nx) * 0.5f;
  v.ny = (va.ny + vb.ny) * 0.5f;
  v.nz = (va.nz + vb.nz) * 0.5f;
  // The bytes are added as ints: 200 + 100 is 300, and 300 >> 1 gives 150 without wrapping.
  v.blue = static_cast<BYTE>((va.blue + vb.blue) >> 1);
  v.green = static_cast<BYTE>((va.green + vb.green) >> 1);
  v.red = static_cast<BYTE>((va.red + vb.red) >> 1);
}

namespace lodmorph {

namespace {
BYTE ColourAt(BYTE start, float change, float t) {
  // Truncated toward zero; kept inside the byte's range.
  const float value = static_cast<float>(start) + change * t;
  // Example: start 10, change -3.5 and t 1 give 6.5, stored as 6; start 0 and change -0.5 give
  // -0.5, truncated to 0.
  const int truncated = static_cast<int>(value);
  return static_cast<BYTE>(std::clamp(truncated, 0, 255));
}
}  // namespace

void MorphTo(STerrainVertexPool& pool, const SLODMorphVertex* records, size_t count, float t) {
  const float s = 1.0f - t;
  for (size_t i = 0; i < count; ++i) {
    const SLODMorphVertex& r = records[i];
    // Records naming an entry outside the pool are skipped.
    if (r.vertex >= pool.Capacity()) continue;
    STerrainVertex& v = pool[r.vertex];
    v.x = r.start[0] * s + r.target[0] * t;
    v.y = r.start[1] * s + r.target[1] * t;
    v.z = r.start[2] * s + r.target[2] * t;
    v.nx = r.startNormal[0] * s + r.targetNormal[0] * t;
    v.ny = r.startNormal[1] * s + r.targetNormal[1] * t;
    v.nz = r.startNormal[2] * s + r.targetNormal[2] * t;
    v.blue = ColourAt(r.startColour[0], r.blueChange, t);
    v.green = ColourAt(r.startColour[1], r.greenChange, t);
    v.red = ColourAt(r.startColour[2], r.redChange, t);
  }
}

void SetTargets(STerrainVertexPool& pool, const SLODMorphVertex* records, size_t count) {
  MorphTo(pool, records, count, 1.0f);
}

// Only x and z shift; heights are unchanged.
void MoveRecords(SLODMorphVertex* records, size_t count, float dx, float dz) {
  for (size_t i = 0; i < count; ++i) {
    records[i].start[0] += dx;
    records[i].start[2] += dz;
    records[i].target[0] += dx;
    records[i].target[2] += dz;
  }
}

}  // namespace lodmorph

void SLODTerrainParams::SetFarDistance(float far) {
  horizonStart = 0.6f * far;
  horizonEnd = far;
  horizonDepth = 100000.0f;
  // With maxlod 3 the scale is 4: far 100000 gives base 25000, refine 100000 and create 100000.
  // With maxlod 0 the scale is 0.5: base 200000, refine 100000. Base is capped at 320000.
  const float scale = maxlod > 0 ? static_cast<float>(1u << (maxlod - 1)) : 0.5f;
  basePatchDistance = std::min(far / scale, 320000.0f);
  refineDistance = basePatchDistance * scale;
  createDistance = std::max(refineDistance, far);
}

void CRandomPalette::Set(int count, float amplitude, const BYTE* colours, const int* thresholds) {
  m_amplitude = amplitude;
  m_colours.clear();
  m_thresholds.clear();
  m_count = 0;
  if (count <= 0 || !colours || !thresholds) return;
  m_count = count;
  // Entries are stored 4 bytes wide with alpha 255, so Pick returns a ready colour.
  m_colours.resize(static_cast<size_t>(count) * 4);
  m_thresholds.assign(thresholds, thresholds + count);
  for (int i = 0; i < count; ++i) {
    m_colours[i * 4 + 0] = colours[i * 3 + 0];
    m_colours[i * 4 + 1] = colours[i * 3 + 1];
    m_colours[i * 4 + 2] = colours[i * 3 + 2];
    m_colours[i * 4 + 3] = 255;
  }
}

const BYTE* CRandomPalette::Pick(int n) const {
  // The table is static, so the pointer stays valid after return.
  static const BYTE kNone[4] = {0, 0, 0, 0};
  if (m_count <= 0) return kNone;
  // With thresholds 30, 70, 100, n 145 gives 45 and picks entry 1. A negative n gives a negative
  // rest and picks entry 0 when thresholds are not negative. The last threshold is never compared.
  const int rest = n % 100;  // C's signed remainder
  for (int i = 0; i < m_count - 1; ++i) {
    if (rest < m_thresholds[i]) return &m_colours[static_cast<size_t>(i) * 4];
  }
  return &m_colours[static_cast<size_t>(m_count - 1) * 4];
}

float HorizonDrop(const SLODTerrainParams& p, const STerrainVertex& v, const float eye[3]) {
  const float dx = v.x - eye[0], dy = v.y - eye[1], dz = v.z - eye[2];
  const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float span = p.horizonEnd - p.horizonStart;
  float f;
  if (span > 0.0f) {
    f = std::clamp((distance - p.horizonStart) / span, 0.0f, 1.0f);
  } else {
    // With no span, the drop steps from 0 to full depth at horizonEnd.
    f = distance >= p.horizonEnd ? 1.0f : 0.0f;
  }
  const float f2 = f * f;
  // Example: start 60000, end 100000 and distance 80000 give f 0.5, so the drop is 100000 × 0.0625
  // = 6250.
  return p.horizonDepth * f2 * f2;
}

namespace {
std::uint32_t NoiseStep(std::uint32_t e) {
  // The multiplier and increment of the C runtime's rand; unsigned arithmetic wraps modulo 2^32.
  return e * 214013u + 2531011u;
}
float PeriodPlace(float value, float period) {
  // The negated test also catches zero, negative and NaN periods.
  if (!(period > 0.0f)) return 0.0f;
  float place = std::fmod(value, period);
  // fmod keeps the sign of the value: -10 with period 100 becomes 90.
  if (place < 0.0f) place += period;
  return place;
}
}  // namespace

int DetailNoise(const SLODTerrainParams& p, const STerrainVertex& v) {
  const float px = PeriodPlace(v.x, p.noisePeriodX);
  const float pz = PeriodPlace(v.z, p.noisePeriodZ);
  const std::int32_t s = static_cast<std::int32_t>(px);
  std::uint32_t e = NoiseStep(static_cast<std::uint32_t>(s));
  // Both addends are non-negative, so k is 0..132. The seed then advances k + 1 more steps, and
  // bits 16..30 give 0..32767.
  const std::int32_t k = (static_cast<std::int32_t>((e >> 16) & 0x7FFF) + static_cast<std::int32_t>(pz)) % 133;
  for (std::int32_t i = 0; i < k; ++i) e = NoiseStep(e);
  e = NoiseStep(e);
  return static_cast<int>((e >> 16) & 0x7FFF);
}
