/*
 * Implements the exact segment tests behind terrain picking: a plane built from a triangle, a
 * triangle test that finds the plane crossing and then checks it against each edge, and an
 * axis-aligned box test. The box test rejects segments wholly beyond one face, accepts any segment
 * with an end inside, and otherwise looks for a face crossing. IntersectSegmentFace uses the same
 * face test to choose the earliest face crossed and its axis normal.
 */
#include "land/LODGeometry.h"

#include <cmath>

namespace lodgeom {

D3DXVECTOR3 Normalize(const D3DXVECTOR3& v) {
  const float length = std::sqrt(Dot(v, v));
  if (length == 0.0f) return v;
  return D3DXVECTOR3(v.x / length, v.y / length, v.z / length);
}

D3DXVECTOR3 TriangleNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  return Normalize(Cross(b - a, c - a));
}

}  // namespace lodgeom

STerrainPlane STerrainPlane::FromTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  STerrainPlane plane;
  plane.normal = lodgeom::TriangleNormal(a, b, c);
  plane.point = a;
  return plane;
}

// Opposite signs, or one end on the plane, give t = |d0| / (|d0| + |d1|): d0 = 3 and d1 = -1 give
// t = 0.75. An end lying on the plane gives t of 0 or 1.
BOOL STerrainPlane::IntersectSegment(D3DXVECTOR3* out, const STerrainSegment& segment) const {
  const float d0 = SignedDistance(segment.start);
  const float d1 = SignedDistance(segment.end);
  if (d0 * d1 > 0.0f) return FALSE;
  if (d0 == 0.0f && d1 == 0.0f) return FALSE;
  const float a0 = std::fabs(d0);
  const float t = a0 / (a0 + std::fabs(d1));
  *out = segment.start + (segment.end - segment.start) * t;
  return TRUE;
}

BOOL STerrainTriangle::IntersectSegment(const STerrainSegment& segment, STerrainHit* out) const {
  const STerrainPlane plane = STerrainPlane::FromTriangle(a, b, c);
  D3DXVECTOR3 p;
  if (!plane.IntersectSegment(&p, segment)) return FALSE;
  const D3DXVECTOR3 n = Cross();
  const D3DXVECTOR3 pa = a - p, pb = b - p, pc = c - p;
  // Each edge's cross product points along n when p lies on its inner side. A zero dot product (p
  // on the edge's line) passes, so edges count as inside.
  if (lodgeom::Dot(lodgeom::Cross(pa, pb), n) < 0.0f) return FALSE;
  if (lodgeom::Dot(lodgeom::Cross(pb, pc), n) < 0.0f) return FALSE;
  if (lodgeom::Dot(lodgeom::Cross(pc, pa), n) < 0.0f) return FALSE;
  if (out) {
    out->point = p;
    out->normal = plane.normal;
  }
  return TRUE;
}

STerrainBox STerrainBox::FromMinMax(const D3DXVECTOR3& min, const D3DXVECTOR3& max) {
  STerrainBox box;
  box.minX = min.x;
  box.maxX = max.x;
  box.minY = min.y;
  box.maxY = max.y;
  box.minZ = min.z;
  box.maxZ = max.z;
  return box;
}

BOOL STerrainBox::Contains(const D3DXVECTOR3& p) const {
  return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY && p.z >= minZ && p.z <= maxZ;
}

bool STerrainBox::BothBeyondOneFace(const STerrainSegment& s) const {
  const D3DXVECTOR3& a = s.start;
  const D3DXVECTOR3& b = s.end;
  return (a.x < minX && b.x < minX) || (a.x > maxX && b.x > maxX) || (a.y < minY && b.y < minY) ||
         (a.y > maxY && b.y > maxY) || (a.z < minZ && b.z < minZ) || (a.z > maxZ && b.z > maxZ);
}

bool STerrainBox::FaceCrossing(const STerrainSegment& s, int face, float* t, D3DXVECTOR3* point) const {
  const int axis = face / 2;
  const float bounds[3][2] = {{minX, maxX}, {minY, maxY}, {minZ, maxZ}};
  const float start[3] = {s.start.x, s.start.y, s.start.z};
  const D3DXVECTOR3 dv = lodgeom::SegmentDirection(s);
  const float dir[3] = {dv.x, dv.y, dv.z};
  // A face parallel to the segment is never crossed.
  if (dir[axis] == 0.0f) return false;
  const float value = bounds[axis][face % 2];
  const float param = (value - start[axis]) / dir[axis];
  // Written as a negated range check so that a NaN parameter also fails.
  if (!(param >= 0.0f && param <= 1.0f)) return false;
  const D3DXVECTOR3 p = s.start + dv * param;
  const float coords[3] = {p.x, p.y, p.z};
  for (int other = 0; other < 3; ++other) {
    if (other == axis) continue;
    if (coords[other] < bounds[other][0] || coords[other] > bounds[other][1]) return false;
  }
  *t = param;
  *point = p;
  return true;
}

BOOL STerrainBox::IntersectsSegment(const STerrainSegment& segment) const {
  if (BothBeyondOneFace(segment)) return FALSE;
  if (Contains(segment.start) || Contains(segment.end)) return TRUE;
  for (int face = 0; face < 6; ++face) {
    float t;
    D3DXVECTOR3 p;
    if (FaceCrossing(segment, face, &t, &p)) return TRUE;
  }
  return FALSE;
}

// Contains is not checked here, so a segment starting inside the box reports the face it leaves
// through.
BOOL STerrainBox::IntersectSegmentFace(const STerrainSegment& segment, D3DXVECTOR3* point, D3DXVECTOR3* normal) const {
  if (BothBeyondOneFace(segment)) return FALSE;
  int best = -1;
  float bestT = 0.0f;
  D3DXVECTOR3 bestPoint(0.0f, 0.0f, 0.0f);
  for (int face = 0; face < 6; ++face) {
    float t;
    D3DXVECTOR3 p;
    // Strict < keeps the lower face index on a tie.
    if (FaceCrossing(segment, face, &t, &p) && (best < 0 || t < bestT)) {
      best = face;
      bestT = t;
      bestPoint = p;
    }
  }
  if (best < 0) return FALSE;
  if (point) *point = bestPoint;
  if (normal) {
    // Even faces are minima (normal -1) and odd faces maxima (+1) on axis face / 2: face 3 gives
    // (0, 1, 0).
    const float sign = (best % 2) == 0 ? -1.0f : 1.0f;
    *normal = D3DXVECTOR3(best / 2 == 0 ? sign : 0.0f, best / 2 == 1 ? sign : 0.0f, best / 2 == 2 ? sign : 0.0f);
  }
  return TRUE;
}
