// The shared records of the LOD terrain: the terrain vertex and its pool, the
// geomorph records, the terrain-wide values every cell and patch reads, the
// cells' colour palette and the clip matrix of the visibility test.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32/Win32Types.h"

// One terrain vertex (a pool entry, or a cell's corner vertex).
struct STerrainVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float nx = 0.0f, ny = 1.0f, nz = 0.0f;
  BYTE blue = 0, green = 0, red = 0;
  float displayed = 0.0f;  // y after geomorphing and the horizon drop
};

// A free pool entry has this y; any y at or below kTerrainFreeLimit counts as free.
inline constexpr float kTerrainFreeY = -1000005.0f;
inline constexpr float kTerrainFreeLimit = -1000000.0f;
inline constexpr DWORD kTerrainPoolCapacity = 100000;
inline constexpr DWORD kNoPoolEntry = 0xFFFFFFFFu;

// The patch vertices of all loaded cells. Indices are 32-bit: the pool holds
// more entries than a 16-bit index can name.
class STerrainVertexPool {
 public:
  BOOL Create(DWORD capacity);
  void Clear();
  void Destroy();
  // Adds (dx, dz) to x and z of every entry in use.
  void Move(float dx, float dz);

  DWORD Capacity() const { return static_cast<DWORD>(m_entries.size()); }
  DWORD Used() const { return m_used; }
  bool IsFree(DWORD i) const { return m_entries[i].y <= kTerrainFreeLimit; }
  // Room for `count` more entries.
  bool HasRoom(std::uint64_t count) const { return static_cast<std::uint64_t>(m_used) + count <= Capacity(); }
  // Takes the first free entry at or after the last one taken, wrapping once
  // to 0; kNoPoolEntry when none is free. The entry keeps its old contents.
  DWORD Take();
  // Marks entry i free (used count minus one) when it is in use.
  void Free(DWORD i);
  // Entry i = position and normal halfway between a and b (the normal is not
  // renormalised); each colour byte (a + b) >> 1.
  void SetMidpoint(DWORD i, DWORD a, DWORD b);

  STerrainVertex& operator[](DWORD i) { return m_entries[i]; }
  const STerrainVertex& operator[](DWORD i) const { return m_entries[i]; }
  STerrainVertex* Data() { return m_entries.data(); }
  const STerrainVertex* Data() const { return m_entries.data(); }

 private:
  std::vector<STerrainVertex> m_entries;
  DWORD m_used = 0;
  DWORD m_cursor = 0;
};

// One new vertex gliding from its start (the midpoint of its parents) to its
// target.
struct SLODMorphVertex {
  DWORD vertex = 0;  // pool index
  float start[3] = {0, 0, 0};
  float target[3] = {0, 0, 0};
  float startNormal[3] = {0, 0, 0};
  float targetNormal[3] = {0, 0, 0};
  BYTE startColour[3] = {0, 0, 0};  // blue, green, red
  float redChange = 0.0f, greenChange = 0.0f, blueChange = 0.0f;
};
using LODMorphArray = std::vector<SLODMorphVertex>;

namespace lodmorph {
// Position and normal = start x (1 - t) + target x t; colour bytes = start +
// change x t, truncated toward zero.
void MorphTo(STerrainVertexPool& pool, const SLODMorphVertex* records, size_t count, float t);
// MorphTo with t = 1.
void SetTargets(STerrainVertexPool& pool, const SLODMorphVertex* records, size_t count);
// Adds (dx, dz) to x and z of the start and target positions.
void MoveRecords(SLODMorphVertex* records, size_t count, float dx, float dz);
}  // namespace lodmorph

// The terrain-wide values, owned by one terrain and read by its cells and
// patches.
struct SLODTerrainParams {
  BYTE maxlod = 0;  // 0..3
  BOOL mirrored = FALSE;
  float basePatchDistance = 0.0f;
  float refineDistance = 0.0f;
  float createDistance = 0.0f;
  float horizonStart = 0.0f;
  float horizonEnd = 0.0f;
  float horizonDepth = 100000.0f;
  float noisePeriodX = 2560000.0f;
  float noisePeriodZ = 2560000.0f;

  // The distances for a camera far distance (maxlod must be set first).
  void SetFarDistance(float far);
};

// The colour table of procedural detail: Pick(n) answers the first entry i
// below the last whose threshold exceeds n % 100, else the last colour.
class CRandomPalette {
 public:
  virtual ~CRandomPalette() = default;
  // Colours are three bytes each (blue, green, red); a count <= 0 empties.
  void Set(int count, float amplitude, const BYTE* colours, const int* thresholds);
  // The colour as blue, green, red, 255; all zero when the palette is empty.
  const BYTE* Pick(int n) const;
  int Count() const { return m_count; }
  float Amplitude() const { return m_amplitude; }

 private:
  float m_amplitude = 0.5f;
  int m_count = 0;
  std::vector<BYTE> m_colours;  // 4 bytes an entry
  std::vector<int> m_thresholds;
};

// Sixteen floats, row by row.
class CCustomMatrix44 {
 public:
  CCustomMatrix44() = default;
  CCustomMatrix44(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
                  float m21, float m22, float m23, float m30, float m31, float m32, float m33)
      : m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33} {}
  virtual ~CCustomMatrix44() = default;
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The horizon drop of a vertex: depth x f^4 with f the distance's place
// between the horizon start and end, limited to 0..1.
float HorizonDrop(const SLODTerrainParams& params, const STerrainVertex& v, const float eye[3]);
// The seeded detail noise of a place (0..32767); the same x, z always give
// the same value.
int DetailNoise(const SLODTerrainParams& params, const STerrainVertex& v);
