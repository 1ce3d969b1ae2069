/*
 * Converts integer world positions to float 3D vectors at 10 units per world unit, and converts
 * float vectors back to integers by truncating through TruncToInt, which saturates instead of
 * overflowing. Headings go from vector to degrees in AngleDegrees, then to a 2-degree direction
 * step by halving. DirectionToVec goes the other way by reading a table that Directions() builds
 * once, on first use.
 */
#include "core/WorldCoord.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// trunc(v) as an int, saturated; NaN gives 0.
int TruncToInt(float v) {
  if (!(v == v)) return 0;
  // As a float, 2147483647.0f rounds to 2^31, so >= catches every float the cast would overflow,
  // infinity included; the lower bound, -2^31, is exact.
  if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

struct DirectionEntry {
  float x;
  float z;
};

// Entry i = (-sin(2 (i - 90) deg), cos(2 (i - 90) deg)) to three decimals.
struct DirectionTable {
  DirectionEntry entries[181];
  DirectionTable() {
    for (int i = 0; i <= 180; ++i) {
      // Entry i holds step s = i - 90 at 2 s degrees; e.g. i = 135 gives s = 45 and 90 degrees, so
      // the entry is (-1, 0), facing -x.
      const double angle = 2.0 * (i - 90) * std::numbers::pi / 180.0;
      // + 0.0 turns a rounded -0 into +0.
      entries[i].x = static_cast<float>(std::round(-std::sin(angle) * 1000.0) / 1000.0 + 0.0);
      entries[i].z = static_cast<float>(std::round(std::cos(angle) * 1000.0) / 1000.0 + 0.0);
    }
  }
};

const DirectionTable& Directions() {
  static const DirectionTable table;
  return table;
}

}  // namespace

float WorldToUnits(int n) {
  return 10.0f * static_cast<float>(n);
}

void WorldToUnits(float* out, int n) {
  *out = WorldToUnits(n);
}

int UnitsToWorldAtLeastOne(float x) {
  const float scaled = x * 0.1f;
  const int n = TruncToInt(scaled);
  // x = 5 scales to 0.5, truncates to 0 and answers 1; x = -5 also truncates to 0 but scaled is
  // negative, so 0 is returned.
  return (n <= 0 && scaled >= 0.0f) ? 1 : n;
}

void WorldPosToVec3(D3DXVECTOR4* out, const SWorldPos& pos) {
  WorldXZToVec3(out, pos.x, pos.z);
}

void Vec3ToWorldPos(SWorldPos* out, const D3DXVECTOR4& p) {
  out->x = TruncToInt(p.x * 0.1f);
  out->z = TruncToInt(p.z * 0.1f);
}

void WorldXZToVec3(D3DXVECTOR4* out, int x, int z) {
  *out = D3DXVECTOR4(WorldToUnits(x), 0.0f, WorldToUnits(z), 1.0f);
}

void WorldXYZToVec3(D3DXVECTOR4* out, int x, int y, int z) {
  *out = D3DXVECTOR4(WorldToUnits(x), WorldToUnits(y), WorldToUnits(z), 1.0f);
}

short AngleDegrees(float a, float b) {
  if (b == 0.0f) return a == 0.0f ? 0 : (a > 0.0f ? 90 : -90);
  const double degrees = std::atan2(static_cast<double>(a), static_cast<double>(b)) * (180.0 / std::numbers::pi);
  return static_cast<short>(TruncToInt(static_cast<float>(degrees)));
}

short VecToAngle(const D3DXVECTOR4& v) {
  // 0 - x rather than -x: for x = 0 the argument is +0, so a vector toward -z
  // gives +180 (atan2(-0, -1) would be -180).
  return AngleDegrees(0.0f - v.x, v.z);
}

signed char VecToDirection(const D3DXVECTOR4& v) {
  // Integer division truncates toward zero: 179 gives 89, -179 gives -89, and 180 gives 90.
  return static_cast<signed char>(VecToAngle(v) / 2);
}

signed char VecToDirectionByte(signed char* out, const D3DXVECTOR4& v) {
  *out = VecToDirection(v);
  return *out;
}

void DirectionToVec(D3DXVECTOR4* out, int step) {
  // Widening to long long keeps step + 90 from overflowing, and the second modulo lifts negative
  // remainders, so the index is in [0, 180); e.g. step 100 gives index 10 (step -80), and steps 90
  // and -90 both give index 0, facing -z.
  const int index = static_cast<int>(((static_cast<long long>(step) + 90) % 180 + 180) % 180);
  const DirectionEntry& e = Directions().entries[index];
  *out = D3DXVECTOR4(e.x, 0.0f, e.z, 0.0f);
}
