// The small geometric primitives of the LOD terrain: vectors, a plane, a
// triangle and an axis-aligned box, each with its segment test. The edge rules
// are exact (no tolerance): a point on a triangle's edge is inside, a segment
// lying in a plane never cuts it.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

struct STerrainSegment {
  D3DXVECTOR3 start;
  D3DXVECTOR3 end;
};

// The first hit of a segment: point and the unit normal of the plane hit.
// The cells set the kind: 1 for a terrain hit, 2 for a landmark.
struct STerrainHit {
  D3DXVECTOR3 point{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 normal{0.0f, 0.0f, 0.0f};
  int kind = 0;
};

namespace lodgeom {

inline float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// v / length; v unchanged when its length is 0.
D3DXVECTOR3 Normalize(const D3DXVECTOR3& v);
// Normalize((b - a) x (c - a)).
D3DXVECTOR3 TriangleNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
inline D3DXVECTOR3 SegmentDirection(const STerrainSegment& s) {
  return s.end - s.start;
}
// A vector divided by a scalar; unchanged when the scalar is 0.
inline D3DXVECTOR3 Divide(const D3DXVECTOR3& v, float s) {
  return s == 0.0f ? v : D3DXVECTOR3(v.x / s, v.y / s, v.z / s);
}
inline D3DXVECTOR2 Divide(const D3DXVECTOR2& v, float s) {
  return s == 0.0f ? v : D3DXVECTOR2(v.x / s, v.y / s);
}
inline D3DXVECTOR2 Add(const D3DXVECTOR2& a, const D3DXVECTOR2& b) {
  return D3DXVECTOR2(a.x + b.x, a.y + b.y);
}

}  // namespace lodgeom

struct STerrainPlane {
  D3DXVECTOR3 normal{0.0f, 1.0f, 0.0f};
  D3DXVECTOR3 point{0.0f, 0.0f, 0.0f};

  static STerrainPlane FromTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
  float SignedDistance(const D3DXVECTOR3& p) const { return lodgeom::Dot(normal, p - point); }
  // The point where the segment crosses the plane; no hit when both ends lie
  // strictly on one side or both lie in the plane.
  BOOL IntersectSegment(D3DXVECTOR3* out, const STerrainSegment& segment) const;
};

struct STerrainTriangle {
  D3DXVECTOR3 a, b, c;

  // (B - A) x (C - A), not normalised.
  D3DXVECTOR3 Cross() const { return lodgeom::Cross(b - a, c - a); }
  // A hit when the segment cuts the triangle's plane inside the triangle
  // (edges count as inside); writes the point and the plane's unit normal.
  BOOL IntersectSegment(const STerrainSegment& segment, STerrainHit* out) const;
};

struct STerrainBox {
  float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f, minZ = 0.0f, maxZ = 0.0f;

  static STerrainBox FromMinMax(const D3DXVECTOR3& min, const D3DXVECTOR3& max);
  // Inclusive on all three axes.
  BOOL Contains(const D3DXVECTOR3& p) const;
  BOOL IntersectsSegment(const STerrainSegment& segment) const;
  // The face crossed first (smallest segment parameter): its crossing point
  // and its outward axis normal.
  BOOL IntersectSegmentFace(const STerrainSegment& segment, D3DXVECTOR3* point, D3DXVECTOR3* normal) const;

 private:
  bool BothBeyondOneFace(const STerrainSegment& segment) const;
  // Face f (min x, max x, min y, max y, min z, max z) crossed at parameter t in
  // 0..1 within the face's other two ranges.
  bool FaceCrossing(const STerrainSegment& segment, int face, float* t, D3DXVECTOR3* point) const;
};
