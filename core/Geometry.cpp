/*
 * Geometry helpers on four-component vectors: power-of-two checks, distances and directions in the
 * XZ plane, a clock-face sector between two directions, parametric clipping against boxes, and
 * intersection tests of segments or rays with triangles, parallelograms, convex polygons, planes,
 * cylinders and ellipsoids. All triangle and parallelogram tests go through one routine in the
 * anonymous namespace, which gives 1, -1 or 0 by the side the segment crosses. Segments come
 * either as start and end or as start plus d, the whole segment vector, with parameters 0 to 1.
 * kMathEpsilon from the vector helpers is the near-zero threshold throughout.
 */
#include "core/Geometry.h"

#include <algorithm>
#include <cmath>

#include "core/VectorOps.h"

using namespace vecops;

namespace {

D3DXVECTOR4 FromXyz(const D3DXVECTOR3& v, float w) {
  return D3DXVECTOR4(v.x, v.y, v.z, w);
}

// The z part of the 2D cross product: positive when b lies counterclockwise of a in x-y.
float Cross2(float ax, float ay, float bx, float by) {
  return ax * by - ay * bx;
}

// The shared segment-against-triangle-or-parallelogram test.
int IntersectSegmentFace(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& t0, const D3DXVECTOR4& t1,
                         const D3DXVECTOR4& t2, bool parallelogram, D3DXVECTOR4* hit, D3DXVECTOR4* normal, float* u,
                         float* v) {
  const D3DXVECTOR4 d = Sub3(end, start);
  const D3DXVECTOR4 e1 = Sub3(t1, t0);
  const D3DXVECTOR4 e2 = Sub3(t2, t0);
  const D3DXVECTOR4 n = Cross3(e1, e2);
  // n is the unnormalised face normal e1 x e2. k = n.d is negative when the segment runs against
  // n, reported as 1, and otherwise -1. Flipping w and k keeps every later test in the form 0 <=
  // value <= k with k > 0.
  float k = Dot3(n, d);
  int result;
  D3DXVECTOR4 w;
  if (k < 0.0f) {
    result = 1;
    w = Sub3(t0, start);
    k = -k;
  } else {
    result = -1;
    w = Sub3(start, t0);
  }
  // A segment parallel to the face plane, including one lying in it, is never a hit.
  if (k < kMathEpsilon) return 0;
  const D3DXVECTOR4 q = Cross3(w, d);
  // uu and vv are the barycentric weights of e1 and e2 scaled by k: a triangle needs uu + vv <= k,
  // a parallelogram each one <= k.
  const float uu = -Dot3(e2, q);
  if (uu < 0.0f || (parallelogram && uu > k)) return 0;
  const float vv = Dot3(e1, q);
  if (vv < 0.0f || (parallelogram ? vv > k : uu + vv > k)) return 0;
  // s is the hit parameter along the segment scaled by k: 0 at start, k at end.
  const float s = -Dot3(w, n);
  if (s < 0.0f || s > k) return 0;
  const float inv = 1.0f / k;
  if (hit) *hit = Add3(start, Scale3(d, s * inv), 1.0f);
  // The normal output is n unnormalised, its length twice the triangle's area.
  if (normal) *normal = n;
  if (u) *u = uu * inv;
  if (v) *v = vv * inv;
  return result;
}

// Fourth corner c1 + c2 - c of the parallelogram with corner c and neighbours c1 and c2. Example:
// c (0,0,0), c1 (2,0,0), c2 (0,0,3) give (2,0,3).
D3DXVECTOR4 FarCorner(const D3DXVECTOR4& c, const D3DXVECTOR4& c1, const D3DXVECTOR4& c2) {
  return Sub3(Add3(c1, c2), c, 1.0f);
}

}  // namespace

// ---- integers ------------------------------------------------------------

int NextPowerOfTwo(int n) {
  // 0 gives 0 and anything above 0x8000 gives -1. A negative n skips the loop and gives 1.
  // Example: 5 doubles through 1, 2, 4 and gives 8.
  if (n == 0) return 0;
  if (n > 0x8000) return -1;
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

BOOL IsPowerOfTwo(int n) {
  // Takes NextPowerOfTwo's edge cases: 0 counts as a power of two, while negatives and values
  // above 0x8000 do not.
  return n == NextPowerOfTwo(n);
}

// ---- vectors -------------------------------------------------------------

BOOL IsZeroVector3(const D3DXVECTOR4& v) {
  return IsTiny3(v, kMathEpsilon);
}

BOOL WithinAngle(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float angle) {
  // The dot product is not normalised, so this compares angles only for unit-length a and b; angle
  // is in radians.
  return std::cos(angle) <= Dot3(a, b);
}

float DistanceSquaredXZ(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

float DistanceXZ(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return std::sqrt(DistanceSquaredXZ(a, b));
}

void DirectionXZ(D3DXVECTOR4* out, const D3DXVECTOR4& from, const D3DXVECTOR4& to) {
  // y and w are zeroed. A near-zero difference is returned as is, so it is never divided by its
  // length.
  const D3DXVECTOR4 d(to.x - from.x, 0.0f, to.z - from.z, 0.0f);
  *out = IsZeroVector3(d) ? d : Normalize3(d);
}

float TriangleArea(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c) {
  return 0.5f * Length3(Cross3(Sub3(b, a), Sub3(c, a)));
}

int ClockSector(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  auto flat = [](const D3DXVECTOR4& v) { return D3DXVECTOR4(v.x, 0.0f, v.z, 0.0f); };
  const D3DXVECTOR4 fa = flat(a), fb = flat(b);
  // Only the XZ projections count; a vector that projects to almost nothing gives sector 0.
  if (IsTiny3(fa, kMathEpsilon) || IsTiny3(fb, kMathEpsilon)) return 0;
  const D3DXVECTOR4 na = Normalize3(fa), nb = Normalize3(fb);
  // r runs from 1 (same direction) to 0 (opposite). With side, turn covers 0 to 2 around the
  // circle, linear in the cosine rather than the angle, so the sectors are not equal angles.
  const float r = (Dot3(na, nb) + 1.0f) * 0.5f;
  const float side = na.x * nb.z - nb.x * na.z;
  const float turn = side < 0.0f ? 1.0f - r : 1.0f + r;
  // (6 + 60*turn)/10 rounds 6*turn to an hour, and % 12 folds 12 back to 0. Examples: the same
  // direction gives turn 2 and 126/10 = 12, so 0. The opposite direction gives turn 1, so 6. A
  // perpendicular b gives 3 when side < 0 (turn 0.5) and 9 when side > 0 (turn 1.5).
  return ((6 - static_cast<int>(-60.0f * turn)) / 10) % 12;
}

// ---- clipping and boxes --------------------------------------------------

BOOL ClipParameter(float* tmax, float* tmin, float p, float q) {
  // Applies one constraint p*t >= q to the range [tmin, tmax]: p > 0 raises tmin, p < 0 lowers
  // tmax. Each branch refuses a bound past the other by more than kMathEpsilon.
  if (p > 0.0f) {
    const float t = q / p;
    if (t - *tmax > kMathEpsilon) return FALSE;
    *tmin = std::max(*tmin, t);
  } else if (p < 0.0f) {
    const float t = q / p;
    if (t - *tmin < -kMathEpsilon) return FALSE;
    *tmax = std::min(*tmax, t);
  } else if (q > 0.0f) {
    return FALSE;
  }
  return TRUE;
}

BOOL PointInBox(const D3DXVECTOR4& p, const D3DXVECTOR4& min, const D3DXVECTOR4& max) {
  return p.x >= min.x && p.x <= max.x && p.z >= min.z && p.z <= max.z && p.y >= min.y && p.y <= max.y;
}

BOOL SegmentHitsRect(const D3DXVECTOR4& start, const D3DXVECTOR4& d, const D3DXVECTOR4& min, const D3DXVECTOR4& max) {
  // Only x and y count, and d is the whole segment vector; a start inside the rectangle hits at
  // once.
  if (start.x >= min.x && start.x <= max.x && start.y >= min.y && start.y <= max.y) return TRUE;
  float tmin = 0.0f, tmax = 1.0f;
  // Each side adds one constraint to t in [0, 1], and the && chain stops at the first side that
  // empties the range.
  return ClipParameter(&tmax, &tmin, d.y, min.y - start.y) && ClipParameter(&tmax, &tmin, -d.y, start.y - max.y) &&
         ClipParameter(&tmax, &tmin, d.x, min.x - start.x) && ClipParameter(&tmax, &tmin, -d.x, start.x - max.x);
}

BOOL SegmentHitsBox(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& min, const D3DXVECTOR4& max) {
  // Unlike SegmentHitsRect, this takes the end point and tests all three axes.
  if (PointInBox(start, min, max)) return TRUE;
  const D3DXVECTOR4 d = Sub3(end, start);
  float tmin = 0.0f, tmax = 1.0f;
  return ClipParameter(&tmax, &tmin, d.x, min.x - start.x) && ClipParameter(&tmax, &tmin, -d.x, start.x - max.x) &&
         ClipParameter(&tmax, &tmin, d.z, min.z - start.z) && ClipParameter(&tmax, &tmin, -d.z, start.z - max.z) &&
         ClipParameter(&tmax, &tmin, d.y, min.y - start.y) && ClipParameter(&tmax, &tmin, -d.y, start.y - max.y);
}

// ---- segments, triangles, parallelograms ---------------------------------

int IntersectSegments2D(const D3DXVECTOR4& a, const D3DXVECTOR4& da, const D3DXVECTOR4& b, const D3DXVECTOR4& db,
                        D3DXVECTOR4* hit) {
  // Only x and y are used. k = da x db is 0 for parallel segments, which never hit; its sign picks
  // the result, 1 when db turns clockwise from da.
  const float k = Cross2(da.x, da.y, db.x, db.y);
  int result;
  float wx, wy;
  if (k < 0.0f) {
    result = 1;
    wx = a.x - b.x;
    wy = a.y - b.y;
  } else {
    result = -1;
    wx = b.x - a.x;
    wy = b.y - a.y;
  }
  const float size = std::fabs(k);
  if (size < kMathEpsilon) return 0;
  // s and t are the two segment parameters scaled by |k|. The sign of w was chosen so both lie in
  // [0, |k|] at a crossing.
  const float s = Cross2(wx, wy, db.x, db.y);
  if (s < 0.0f || s > size) return 0;
  const float t = Cross2(wx, wy, da.x, da.y);
  if (t < 0.0f || t > size) return 0;
  if (hit) *hit = a + da * (s / size);
  return result;
}

// Result as in IntersectSegmentFace; u and v are the barycentric weights of t1 and t2.
int IntersectSegmentTriangleUV(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& t0,
                               const D3DXVECTOR4& t1, const D3DXVECTOR4& t2, D3DXVECTOR4* hit, D3DXVECTOR4* normal,
                               float* u, float* v) {
  return IntersectSegmentFace(start, end, t0, t1, t2, false, hit, normal, u, v);
}

int IntersectSegmentTriangle(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& t0,
                             const D3DXVECTOR4& t1, const D3DXVECTOR4& t2, D3DXVECTOR4* hit, D3DXVECTOR4* normal) {
  return IntersectSegmentFace(start, end, t0, t1, t2, false, hit, normal, nullptr, nullptr);
}

BOOL SegmentHitsTriangle(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& t0, const D3DXVECTOR4& t1,
                         const D3DXVECTOR4& t2) {
  return IntersectSegmentFace(start, end, t0, t1, t2, false, nullptr, nullptr, nullptr, nullptr) != 0;
}

BOOL IntersectSegmentParallelogram(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& c,
                                   const D3DXVECTOR4& c1, const D3DXVECTOR4& c2, D3DXVECTOR4* hit,
                                   D3DXVECTOR4* normal) {
  // c is one corner and c1, c2 its two neighbours; the fourth corner is implied.
  return IntersectSegmentFace(start, end, c, c1, c2, true, hit, normal, nullptr, nullptr) != 0;
}

BOOL SegmentHitsParallelogram(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& c,
                              const D3DXVECTOR4& c1, const D3DXVECTOR4& c2) {
  return IntersectSegmentFace(start, end, c, c1, c2, true, nullptr, nullptr, nullptr, nullptr) != 0;
}

BOOL TriangleHitsParallelogram(const D3DXVECTOR4& t0, const D3DXVECTOR4& t1, const D3DXVECTOR4& t2,
                               const D3DXVECTOR4& c, const D3DXVECTOR4& c1, const D3DXVECTOR4& c2) {
  // Where two plane figures cross, each end of the common segment lies on an
  // edge of one of them; at most one of the two ends can be on the third
  // triangle edge, so the edges below suffice.
  const D3DXVECTOR4 far = FarCorner(c, c1, c2);
  // A coplanar pair is never found, since the shared test ignores segments parallel to the face.
  return SegmentHitsTriangle(c, c1, t0, t1, t2) || SegmentHitsTriangle(c1, far, t0, t1, t2) ||
         SegmentHitsTriangle(far, c2, t0, t1, t2) || SegmentHitsTriangle(c2, c, t0, t1, t2) ||
         SegmentHitsParallelogram(t0, t1, c, c1, c2) || SegmentHitsParallelogram(t1, t2, c, c1, c2);
}

BOOL ParallelogramsOverlap(const D3DXVECTOR4& a, const D3DXVECTOR4& a1, const D3DXVECTOR4& a2, const D3DXVECTOR4& b,
                           const D3DXVECTOR4& b1, const D3DXVECTOR4& b2) {
  const D3DXVECTOR4 farA = FarCorner(a, a1, a2);
  const D3DXVECTOR4 farB = FarCorner(b, b1, b2);
  // Seven edge tests: all four edges of a against b, three of b against a. Coplanar parallelograms
  // are not detected either.
  return SegmentHitsParallelogram(a, a1, b, b1, b2) || SegmentHitsParallelogram(a1, farA, b, b1, b2) ||
         SegmentHitsParallelogram(farA, a2, b, b1, b2) || SegmentHitsParallelogram(a2, a, b, b1, b2) ||
         SegmentHitsParallelogram(b, b1, a, a1, a2) || SegmentHitsParallelogram(b1, farB, a, a1, a2) ||
         SegmentHitsParallelogram(farB, b2, a, a1, a2);
}

BOOL SegmentHitsConvexPolygon(const D3DXVECTOR4* points, int count, const D3DXVECTOR4& normal, const D3DXVECTOR4& start,
                              const D3DXVECTOR4& d) {
  // Only a segment running against the normal is tested, so back faces and parallel segments miss;
  // d is end minus start.
  if (points == nullptr || count < 3 || Dot3(normal, d) >= 0.0f) return FALSE;
  // The plane is (n, -n.p0) and start gets w = 1, so Dot4 gives its signed distance times |n|.
  const D3DXVECTOR4 plane(normal.x, normal.y, normal.z, -Dot3(normal, points[0]));
  const D3DXVECTOR4 from(start.x, start.y, start.z, 1.0f);
  D3DXVECTOR4 hit;
  if (!IntersectSegmentPlane(plane, from, d, &hit)) return FALSE;
  for (int i = 0; i < count; ++i) {
    const D3DXVECTOR4 p = Sub3(points[i], hit);
    const D3DXVECTOR4 q = Sub3(points[(i + 1) % count], hit);
    // The hit must lie on the inner side of every edge. This holds when the points run clockwise
    // seen from the side the normal points to. A hit exactly on an edge counts.
    if (Dot3(normal, Cross3(q, p)) < 0.0f) return FALSE;
  }
  return TRUE;
}

// ---- planes, cylinders, ellipsoids ---------------------------------------

BOOL IntersectRayPlane(const D3DXVECTOR4& plane, const D3DXVECTOR4& origin, const D3DXVECTOR4& direction,
                       D3DXVECTOR4* hit) {
  const float den = Dot3(plane, direction);
  if (std::fabs(den) < kMathEpsilon) return FALSE;
  // Dot4 reads origin.w, so a point needs w = 1. Only hits behind the origin are refused; s has no
  // upper limit.
  const float s = -Dot4(plane, origin) / den;
  if (s < 0.0f) return FALSE;
  if (hit) *hit = Add3(origin, Scale3(direction, s), origin.w);
  return TRUE;
}

BOOL IntersectSegmentPlane(const D3DXVECTOR4& plane, const D3DXVECTOR4& start, const D3DXVECTOR4& d, D3DXVECTOR4* hit) {
  const float den = Dot3(plane, d);
  if (std::fabs(den) < kMathEpsilon) return FALSE;
  const float s = -Dot4(plane, start) / den;
  // Unlike the ray test, s must lie in [0, 1], so d is the whole segment.
  if (s < 0.0f || s > 1.0f) return FALSE;
  if (hit) *hit = Add3(start, Scale3(d, s), start.w);
  return TRUE;
}

int IntersectSegmentCylinder(const SCylinder& cylinder, const D3DXVECTOR4& start, const D3DXVECTOR4& d, float* sIn,
                             float* sOut) {
  // The axis is taken as unit length, because f = a.m is compared directly with the length h.
  const D3DXVECTOR4 a = FromXyz(cylinder.axis, 0.0f);
  const D3DXVECTOR4 m = Sub3(start, FromXyz(cylinder.base, 1.0f));
  const D3DXVECTOR4 c = Cross3(a, d);
  const float h = cylinder.length, r = cylinder.radius;
  float in, out;
  if (!IsTiny3(c, kMathEpsilon)) {
    // The segment's line passes the axis at distance |m . n|.
    const D3DXVECTOR4 n = Normalize3(c);
    if (std::fabs(Dot3(m, n)) > r) return 0;
    const float e = Dot3(a, d);
    const float f = Dot3(a, m);
    const bool slab = std::fabs(e) >= kMathEpsilon;
    float entry = 0.0f, exit = 0.0f;
    if (slab) {
      // s1 and s2 are where the segment crosses the base and top planes. Without a slab the
      // segment keeps one axial position f, which must lie in [0, h].
      const float s1 = -f / e, s2 = (h - f) / e;
      entry = std::min(s1, s2);
      exit = std::max(s1, s2);
      if (exit < 0.0f || entry > 1.0f) return 0;
    } else if (f < 0.0f || f > h) {
      return 0;
    }
    // Radial distance squared minus r squared along the segment is A s^2 + 2B s + C. Example: base
    // at the origin, axis (0,1,0), length 2, radius 1, start (-3,1,0), d (6,0,0) give A 36, B -18,
    // C 8. The roots are 1/3 and 2/3, at x = -1 and x = 1.
    const float A = Dot3(d, d) - e * e;
    const float B = Dot3(m, d) - f * e;
    const float C = Dot3(m, m) - f * f - r * r;
    const float disc = B * B - A * C;
    if (disc < 0.0f) return 0;
    const float root = std::sqrt(disc);
    in = (-B - root) / A;
    out = (root - B) / A;
    if (slab) {
      if (in > exit || out < entry) return 0;
      in = std::clamp(in, entry, exit);
      out = std::clamp(out, entry, exit);
    }
    if (in > 1.0f || out < 0.0f) return 0;
  } else {
    // Along the axis: measured in segment parameters, so that a direction of
    // any length works.
    const float dd = Dot3(d, d);
    if (dd < kMathEpsilon * kMathEpsilon) return 0;
    const float md = Dot3(m, d);
    // Distance of the start from the axis line; a start on the surface counts as a miss.
    if (Dot3(m, m) - md * md / dd >= r * r) return 0;
    // g is the parameter at the base plane, and span is how many parameters cover the length h.
    const float g = -md / dd;
    const float span = h / std::sqrt(dd);
    if (Dot3(a, d) >= 0.0f) {
      in = g;
      out = g + span;
    } else {
      in = g - span;
      out = g;
    }
    if (out < 0.0f || in > 1.0f) return 0;
  }
  // A start inside gives only the exit, in both outputs, with result 1. The exit can be past 1
  // when the whole segment is inside.
  if (in < 0.0f) {
    if (sIn) *sIn = out;
    if (sOut) *sOut = out;
    return 1;
  }
  if (sIn) *sIn = in;
  if (sOut) *sOut = out;
  // 2 when the segment enters and leaves within [0, 1], 1 when it only enters.
  return out <= 1.0f ? 2 : 1;
}

BOOL SegmentHitsCylinder(const SCylinder& cylinder, const D3DXVECTOR4& start, const D3DXVECTOR4& d) {
  return IntersectSegmentCylinder(cylinder, start, d, nullptr, nullptr) != 0;
}

BOOL RayHitsEllipsoid(const SEllipsoid& ellipsoid, const D3DXVECTOR4& origin, const D3DXVECTOR4& direction) {
  // Both are carried into the space where the ellipsoid is the unit sphere, the origin taken
  // relative to the centre first.
  const D3DXVECTOR4 o = TransformNormal(Sub3(origin, ellipsoid.centre), ellipsoid.toUnit, 0.0f);
  const D3DXVECTOR4 d = TransformNormal(direction, ellipsoid.toUnit, 0.0f);
  const float b = Dot3(o, d);
  const float c = Dot3(o, o) - 1.0f;
  // The discriminant of |o + s d|^2 = 1 must not be negative, and the sphere must be ahead: the
  // origin inside (c < 0) or the direction not pointing away (b <= 0).
  return b * b - Dot3(d, d) * c >= 0.0f && (c < 0.0f || b <= 0.0f);
}

BOOL EllipsoidHitsRectangle(const SEllipsoid& ellipsoid, const SRectangle& rectangle, D3DXVECTOR4* push) {
  const D3DXMATRIX& w = ellipsoid.toUnit;
  D3DXMATRIX back;
  // Normals are carried by the transpose of toWorld, which is the inverse transpose of toUnit when
  // toWorld undoes toUnit.
  D3DXMatrixTranspose(&back, &ellipsoid.toWorld);
  // Ellipsoid centre relative to the rectangle, and the plane normal, in unit space.
  const D3DXVECTOR4 o = TransformNormal(Sub3(ellipsoid.centre, rectangle.centre), w, 0.0f);
  const D3DXVECTOR4 n = TransformNormal(rectangle.normal, back, 0.0f);
  const float on = Dot3(n, o);
  // The plane lies |n.o|/|n| from the unit-space centre. At 1 or more, neither the plane nor the
  // rectangle can touch the unit sphere.
  if (on * on >= Dot3(n, n)) return FALSE;
  const D3DXVECTOR4 u = TransformNormal(rectangle.axisU, w, 0.0f);
  const D3DXVECTOR4 v = TransformNormal(rectangle.axisV, w, 0.0f);
  const float uu = Dot3(u, u), uv = Dot3(u, v), vv = Dot3(v, v);
  const float uo = Dot3(u, o), vo = Dot3(v, o);
  auto distanceSq = [&](float s, float t) {
    const D3DXVECTOR4 p = Sub3(o, Add3(Scale3(u, s), Scale3(v, t)));
    return Dot3(p, p);
  };
  auto setPush = [&](float s, float t) {
    if (push) {
      const D3DXVECTOR4 nearest = Add3(rectangle.centre, Add3(Scale3(rectangle.axisU, s), Scale3(rectangle.axisV, t)));
      *push = Sub3(ellipsoid.centre, nearest);
    }
  };
  // Nearest point of the plane: the 2x2 normal equations.
  const float det = uu * vv - uv * uv;
  float s = 0.0f, t = 0.0f;
  if (std::fabs(det) >= kMathEpsilon) {
    // With a degenerate pair of axes det is near zero, and the rectangle centre is used.
    s = (uo * vv - vo * uv) / det;
    t = (vo * uu - uo * uv) / det;
  }
  // Inside the rectangle the nearest point is the plane's foot, already closer than 1 by the test
  // above, so no distance check follows.
  if (std::fabs(s) <= rectangle.halfU && std::fabs(t) <= rectangle.halfV) {
    setPush(s, t);
    return TRUE;
  }
  // Outside: the nearest point lies on an edge. Clamp one coordinate to an
  // edge, solve the other along it (clamped too), and keep the nearest.
  float bestS = 0.0f, bestT = 0.0f, best = -1.0f;
  auto consider = [&](float cs, float ct) {
    const float dist = distanceSq(cs, ct);
    if (best < 0.0f || dist < best) {
      best = dist;
      bestS = cs;
      bestT = ct;
    }
  };
  for (float edge : {-rectangle.halfU, rectangle.halfU}) {
    // With s fixed at edge, the nearest t is (vo - edge*uv)/vv; the next loop swaps the roles.
    const float along = vv > 0.0f ? (vo - edge * uv) / vv : 0.0f;
    consider(edge, std::clamp(along, -rectangle.halfV, rectangle.halfV));
  }
  for (float edge : {-rectangle.halfV, rectangle.halfV}) {
    const float along = uu > 0.0f ? (uo - edge * uv) / uu : 0.0f;
    consider(std::clamp(along, -rectangle.halfU, rectangle.halfU), edge);
  }
  setPush(bestS, bestT);
  // A squared unit-space distance under 1 means the rectangle reaches into the ellipsoid. push is
  // written here even when the result is FALSE.
  return best < 1.0f;
}
