/*
 * Works on emitter shape records: byte records holding a kind, a length, a prepared flag, a 4x4
 * matrix and float parameters at fixed offsets. ValidateEmitterShape checks a record against the
 * bytes available. PrepareEmitterShape caches derived values (radius differences, cosines and
 * tangents of the angle bounds) into later parameter slots, once; ReleaseEmitterShape clears the
 * flag so the next prepare recomputes them. Sampling draws a local point and transforms it by the
 * record's matrix. ShapeMeasure and ShapeContains read the cached slots, so they expect a prepared
 * record.
 */
#include "effect/EmitterShape.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/ByteReader.h"
#include "core/Random.h"

namespace {

namespace sh = psys::shape;

// Ranges at least this wide (a full turn less float rounding) hold every
// azimuth.
constexpr float kFullTurn = 6.2831845f;
// The tolerance handed to SignedCubeRoot when sampling the radius of kind 0.
constexpr float kCubeRootTolerance = 0.001f;

DWORD KindOf(const BYTE* record) {
  return LoadLeU32(record + sh::kKindOffset);
}

// Parameter or cached value i (offset 80 + 4 i).
float P(const BYTE* record, DWORD i) {
  return LoadLeF32(record + sh::kParamsOffset + 4 * i);
}
void SetP(BYTE* record, DWORD i, float v) {
  StoreF32(record + sh::kParamsOffset + 4 * i, v);
}

D3DXMATRIX ShapeMatrix(const BYTE* record) {
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = LoadLeF32(record + sh::kMatrixOffset + 4 * i);
  return m;
}

float RowLength(const D3DXMATRIX& m, int row) {
  return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

float Determinant3(const D3DXMATRIX& m) {
  return m._11 * (m._22 * m._33 - m._23 * m._32) - m._12 * (m._21 * m._33 - m._23 * m._31) +
         m._13 * (m._21 * m._32 - m._22 * m._31);
}

// The record holds a shape whose fields the operations may read.
bool Holds(const BYTE* record, DWORD size) {
  // A record shorter than the parameter offset cannot hold its header; beyond that, the kind's own
  // size decides.
  if (!record || size < sh::kParamsOffset) return false;
  const DWORD kind = KindOf(record);
  return kind < sh::kKindCount && size >= sh::SizeOfKind(kind);
}

// The azimuth and the uniform radius of the sector kinds.
float SampleAzimuth(float phi1, float phi2) {
  // The result is linear in the random value: 0 gives phi1 and 1 gives phi2.
  return phi1 + RandomFloat() * (phi2 - phi1);
}
float SampleAnnulusRadius(float r, float radiiDifference) {
  // Takes the square root of r^2 plus a random share of the cached R^2 - r^2, which spreads points
  // evenly over the annulus area. With r=1, R=2 and a random 0.5, the radius is sqrt(2.5), about
  // 1.58, not 1.5.
  return std::sqrt(RandomFloat() * radiiDifference + r * r);
}

D3DXVECTOR4 SampleLocal(const BYTE* rec, DWORD kind) {
  switch (kind) {
    // Spherical shell sector. The polar cosine is drawn between the cached cosines in slots 7 and
    // 8, which is even over the sphere. The radius is R times the cube root of a value between
    // (r/R)^3 and 1, which is even over the volume: r=1 and R=2 give q=0.125, and a random 0.5
    // gives 2 x cbrt(0.5625), about 1.65. A zero R uses ratio 1, so the radius is 0.
    case 0: {
      const float r = P(rec, 0), R = P(rec, 1);
      const float phi = SampleAzimuth(P(rec, 2), P(rec, 3));
      const float cosT2 = P(rec, 7), cosT1 = P(rec, 8);
      const float c = cosT2 + RandomFloat() * (cosT1 - cosT2);
      const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
      const float ratio = R != 0.0f ? r / R : 1.0f;
      const float q = ratio * ratio * ratio;
      const float rho = R * SignedCubeRoot(q + (1.0f - q) * RandomFloat(), kCubeRootTolerance);
      // The polar axis is y, and azimuth 0 points along +z, turning toward +x; every kind with an
      // azimuth uses this convention.
      return D3DXVECTOR4(rho * s * std::sin(phi), rho * c, rho * s * std::cos(phi), 1.0f);
    }
    case 1: {
      // Box centred on the origin, with its full widths in slots 0 to 2.
      const float x = (RandomFloat() - 0.5f) * P(rec, 0);
      const float y = (RandomFloat() - 0.5f) * P(rec, 1);
      const float z = (RandomFloat() - 0.5f) * P(rec, 2);
      return D3DXVECTOR4(x, y, z, 1.0f);
    }
    // Cylinder shell sector: an annulus radius in x-z, using the cached R^2 - r^2 in slot 5, and
    // the height in slot 4, centred on y = 0.
    case 2: {
      const float phi = SampleAzimuth(P(rec, 2), P(rec, 3));
      const float rho = SampleAnnulusRadius(P(rec, 0), P(rec, 5));
      const float y = P(rec, 4) * (RandomFloat() - 0.5f);
      return D3DXVECTOR4(rho * std::sin(phi), y, rho * std::cos(phi), 1.0f);
    }
    // Band on a sphere's surface: the radius is fixed and the polar cosine lies between the cached
    // slots 5 and 6, which is even over the area.
    case 3: {
      const float R = P(rec, 0);
      const float phi = SampleAzimuth(P(rec, 1), P(rec, 2));
      const float cosT2 = P(rec, 5), cosT1 = P(rec, 6);
      const float c = cosT2 + RandomFloat() * (cosT1 - cosT2);
      const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
      return D3DXVECTOR4(R * s * std::sin(phi), R * c, R * s * std::cos(phi), 1.0f);
    }
    // Flat annulus sector in the y = 0 plane, with its radius difference cached in slot 4.
    case 4: {
      const float phi = SampleAzimuth(P(rec, 2), P(rec, 3));
      const float rho = SampleAnnulusRadius(P(rec, 0), P(rec, 4));
      return D3DXVECTOR4(rho * std::sin(phi), 0.0f, rho * std::cos(phi), 1.0f);
    }
    // Rectangle in the x-z plane, centred on the origin.
    case 5: {
      const float x = (RandomFloat() - 0.5f) * P(rec, 0);
      const float z = (RandomFloat() - 0.5f) * P(rec, 1);
      return D3DXVECTOR4(x, 0.0f, z, 1.0f);
    }
    // Side surface of a cylinder: a fixed radius, an azimuth range and a height in slot 3.
    case 6: {
      const float R = P(rec, 0);
      const float phi = SampleAzimuth(P(rec, 1), P(rec, 2));
      const float y = P(rec, 3) * (RandomFloat() - 0.5f);
      return D3DXVECTOR4(R * std::sin(phi), y, R * std::cos(phi), 1.0f);
    }
    // Cone surface: the annulus radius is scaled by the sine of the cone angle in slot 4 for x-z,
    // and by its cached cosine in slot 6 for y.
    case 7: {
      const float phi = SampleAzimuth(P(rec, 2), P(rec, 3));
      const float rho = SampleAnnulusRadius(P(rec, 0), P(rec, 5));
      const float cosA = P(rec, 6);
      const float sinA = std::sin(P(rec, 4));
      return D3DXVECTOR4(rho * sinA * std::sin(phi), rho * cosA, rho * sinA * std::cos(phi), 1.0f);
    }
    case 8: {
      const float R = P(rec, 0);
      const float phi = SampleAzimuth(P(rec, 1), P(rec, 2));
      return D3DXVECTOR4(R * std::sin(phi), 0.0f, R * std::cos(phi), 1.0f);
    }
    // Segment along y, with its length in slot 0.
    case 9:
      return D3DXVECTOR4(0.0f, P(rec, 0) * (RandomFloat() - 0.5f), 0.0f, 1.0f);
    // Any other kind samples the local origin, which the matrix then moves to its translation.
    default:
      return D3DXVECTOR4(0, 0, 0, 1);
  }
}

}  // namespace

bool ValidateEmitterShape(const BYTE* record, DWORD available, DWORD* length) {
  if (!record || available < sh::kParamsOffset) return false;
  const DWORD kind = KindOf(record);
  if (kind >= sh::kKindCount) return false;
  const DWORD len = LoadLeU32(record + sh::kLengthOffset);
  // The stored length must cover the kind's minimum size and fit in the available bytes. It may
  // exceed the minimum, and it is passed back through length when asked.
  if (len < sh::SizeOfKind(kind) || len > available) return false;
  if (length) *length = len;
  return true;
}

DWORD ShapeDimension(DWORD kind) {
  return kind < sh::kKindCount ? sh::kKinds[kind].dimension : 0;
}
DWORD ShapeFloatCount(DWORD kind) {
  return kind < sh::kKindCount ? sh::kKinds[kind].floatCount : 0;
}
DWORD ShapeParameterCount(DWORD kind) {
  return kind < sh::kKindCount ? sh::kKinds[kind].paramCount : 0;
}

void PrepareEmitterShape(BYTE* rec, DWORD size) {
  // Once the flag is set, later calls return without recomputing, so new parameters need
  // ReleaseEmitterShape first.
  if (!Holds(rec, size) || LoadLeU32(rec + sh::kPreparedOffset) != 0) return;
  StoreU32(rec + sh::kPreparedOffset, 1);
  switch (KindOf(rec)) {
    case 0: {
      const float r = P(rec, 0), R = P(rec, 1);
      // Kind 0 caches R^3 - r^3, the cosines of the polar bounds (slot 5 goes to 7, slot 4 to 8)
      // and the tangents of the azimuth bounds (slot 3 to 9, slot 2 to 10).
      SetP(rec, 6, R * R * R - r * r * r);
      SetP(rec, 7, std::cos(P(rec, 5)));
      SetP(rec, 8, std::cos(P(rec, 4)));
      SetP(rec, 9, std::tan(P(rec, 3)));
      SetP(rec, 10, std::tan(P(rec, 2)));
      break;
    }
    case 2:
    case 4: {
      const float r = P(rec, 0), R = P(rec, 1);
      // The cylinder and the flat annulus share one cache layout; for the cylinder it starts one
      // slot later, because slot 4 holds its height.
      const DWORD cache = KindOf(rec) == 2 ? 5 : 4;
      SetP(rec, cache, R * R - r * r);
      SetP(rec, cache + 1, std::tan(P(rec, 3)));
      SetP(rec, cache + 2, std::tan(P(rec, 2)));
      break;
    }
    case 3:
      SetP(rec, 5, std::cos(P(rec, 4)));
      SetP(rec, 6, std::cos(P(rec, 3)));
      break;
    case 7: {
      const float r = P(rec, 0), R = P(rec, 1);
      // The cone caches R^2 - r^2 and the cosine of its cone angle.
      SetP(rec, 5, R * R - r * r);
      SetP(rec, 6, std::cos(P(rec, 4)));
      break;
    }
    default:
      break;
  }
}

void ReleaseEmitterShape(BYTE* rec, DWORD size) {
  if (Holds(rec, size)) StoreU32(rec + sh::kPreparedOffset, 0);
}

float ShapeMeasure(const BYTE* rec, DWORD size) {
  if (!Holds(rec, size)) return 0.0f;
  const D3DXMATRIX m = ShapeMatrix(rec);
  float value = 0.0f;
  switch (KindOf(rec)) {
    case 0:
      // Scaled by the determinant of the upper 3x3, so the volume follows the matrix's scale. With
      // r=0, R=3, cosines 1 and -1 and an azimuth from 0 to 2pi, this gives 27 x 2 x 2pi / 3 =
      // 36pi, the volume of the whole sphere.
      value = Determinant3(m) * P(rec, 6) * (P(rec, 8) - P(rec, 7)) * (P(rec, 3) - P(rec, 2)) / 3.0f;
      break;
    case 1:
      value = Determinant3(m) * P(rec, 0) * P(rec, 1) * P(rec, 2);
      break;
    case 2:
      value = Determinant3(m) * P(rec, 4) * P(rec, 5) * (P(rec, 3) - P(rec, 2)) * 0.5f;
      break;
    case 3:
      value = (P(rec, 6) - P(rec, 5)) * P(rec, 0) * P(rec, 0) * (P(rec, 2) - P(rec, 1));
      break;
    case 4:
      // Flat kinds scale by the lengths of the matrix's x and z rows instead of the determinant;
      // kinds 3, 6, 7 and 8 use no matrix scale at all.
      value = RowLength(m, 0) * RowLength(m, 2) * P(rec, 4) * (P(rec, 3) - P(rec, 2)) * 0.5f;
      break;
    case 5:
      value = RowLength(m, 0) * RowLength(m, 2) * P(rec, 0) * P(rec, 1);
      break;
    case 6:
      value = (P(rec, 2) - P(rec, 1)) * P(rec, 3) * P(rec, 0);
      break;
    case 7:
      value = std::sin(P(rec, 4)) * P(rec, 5) * (P(rec, 3) - P(rec, 2)) * 0.5f;
      break;
    case 8:
      value = (P(rec, 2) - P(rec, 1)) * P(rec, 0);
      break;
    case 9:
      value = RowLength(m, 1) * P(rec, 0);
      break;
    default:
      value = 1.0f;
      break;
  }
  // Taken as an absolute value, so a mirroring matrix or reversed bounds still give a positive
  // measure.
  return std::fabs(value);
}

bool SampleShapeRecord(const BYTE* rec, DWORD size, D3DXVECTOR4* out) {
  if (!Holds(rec, size)) return false;
  const DWORD kind = KindOf(rec);
  const D3DXMATRIX m = ShapeMatrix(rec);
  // The point kind skips sampling and answers the matrix's translation row, w included.
  if (kind == sh::kPointKind) {
    *out = D3DXVECTOR4(m._41, m._42, m._43, m._44);
    return true;
  }
  const D3DXVECTOR4 local = SampleLocal(rec, kind);
  D3DXVec4Transform(out, &local, &m);
  return true;
}

bool SampleShapePoints(const BYTE* rec, DWORD size, D3DXVECTOR4* out, DWORD n) {
  if (!Holds(rec, size)) return false;
  // Samples are drawn independently; n = 0 still answers true for a valid record.
  for (DWORD i = 0; i < n; ++i) SampleShapeRecord(rec, size, out + i);
  return true;
}

// Tests whether the direction (x, z) lies between the azimuth bounds, using the cached tangents t1
// and t2: each bound is the line x = t z through the origin.
bool AzimuthInside(float x, float z, float phi1, float phi2, float t1, float t2) {
  // The tangent tests flip with the sign of the bound's cosine: a bound is
  // near when its direction has a positive z (|phi| < pi/2 once brought into
  // [-pi, pi] by whole turns). The cosine's sign is taken as computed, so
  // that it agrees with the sign of the cached tangent at right angles.
  const bool near1 = std::cos(phi1) > 0.0f;
  const bool near2 = std::cos(phi2) > 0.0f;
  const float range = phi2 - phi1;
  const bool beyond2 = near2 ? x > t2 * z : x < t2 * z;
  // A range under half a turn is a convex wedge, so a point must be past bound 1 and not past
  // bound 2.
  if (range < std::numbers::pi_v<float>) {
    const bool before1 = near1 ? t1 * z > x : x > t1 * z;
    return !before1 && !beyond2;
  }
  // Between half a turn and a full turn the wedge is concave, so it is enough to be on the inner
  // side of either bound.
  if (range < kFullTurn) {
    const bool after1 = near1 ? x >= t1 * z : t1 * z >= x;
    return after1 || !beyond2;
  }
  return true;
}

bool ShapeContains(const BYTE* rec, DWORD size, const D3DXVECTOR4& p) {
  if (!Holds(rec, size)) return false;
  switch (KindOf(rec)) {
    case 0: {
      const float r = P(rec, 0), R = P(rec, 1);
      const float d2 = p.x * p.x + p.y * p.y + p.z * p.z;
      if (d2 > R * R || d2 < r * r) return false;
      const float cosT2 = P(rec, 7), cosT1 = P(rec, 8);
      // The polar test is skipped when the cosine bounds span nearly -1 to 1, which also saves the
      // square root.
      if (cosT1 - cosT2 < 1.999999f) {
        const float len = std::sqrt(d2);
        // Compares y with the cosine bounds scaled by the distance, which tests the polar cosine
        // without dividing.
        if (!(cosT2 * len <= p.y && p.y <= cosT1 * len)) return false;
      }
      return AzimuthInside(p.x, p.z, P(rec, 2), P(rec, 3), P(rec, 10), P(rec, 9));
    }
    case 1:
      // The comparisons are strict, so points on a face of the box count as outside.
      return std::fabs(p.x) < P(rec, 0) * 0.5f && std::fabs(p.y) < P(rec, 1) * 0.5f &&
             std::fabs(p.z) < P(rec, 2) * 0.5f;
    case 2:
    case 4: {
      const bool cylinder = KindOf(rec) == 2;
      // Only the cylinder has a height; the flat annulus ignores y.
      if (cylinder && std::fabs(p.y) > P(rec, 4) * 0.5f) return false;
      const float r = P(rec, 0), R = P(rec, 1);
      const float d2 = p.x * p.x + p.z * p.z;
      if (d2 > R * R || d2 < r * r) return false;
      const DWORD cache = cylinder ? 5 : 4;
      return AzimuthInside(p.x, p.z, P(rec, 2), P(rec, 3), P(rec, cache + 2), P(rec, cache + 1));
    }
    case 5:
      return std::fabs(p.x) < P(rec, 0) * 0.5f && std::fabs(p.z) < P(rec, 1) * 0.5f;
    case 9:
      return std::fabs(p.y) < P(rec, 0) * 0.5f;
    // Every other kind answers false, including the surface and curve kinds 3, 6, 7 and 8.
    default:
      return false;
  }
}

void BuildPointShape(BYTE* out, const D3DXVECTOR4& target) {
  // Zeroed first so that every unused byte is 0. It is marked prepared, since PrepareEmitterShape
  // caches nothing for the point kind.
  std::memset(out, 0, kPointShapeSize);
  StoreU32(out + sh::kLengthOffset, kPointShapeSize);
  StoreU32(out + sh::kKindOffset, sh::kPointKind);
  StoreU32(out + sh::kPreparedOffset, 1);
  // An identity rotation with the target as the translation row, so SampleShapeRecord answers the
  // target itself.
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, target.x, target.y, target.z, target.w};
  for (int i = 0; i < 16; ++i) StoreF32(out + sh::kMatrixOffset + 4 * i, m[i]);
}
