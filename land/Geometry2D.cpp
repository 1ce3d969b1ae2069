#include "land/Geometry2D.h"

#include <cmath>

float Distance2D(const CPosition2D& a, const CPosition2D& b) {
  return std::sqrt(DistanceSquared2D(a, b));
}

bool PointInTriangle2D(const CPosition2D& p, const CPosition2D& a, const CPosition2D& b, const CPosition2D& c) {
  return Cross2D(b - a, p - a) >= 0.0f && Cross2D(c - b, p - b) >= 0.0f && Cross2D(a - c, p - a) >= 0.0f;
}

bool SegmentHitsCircle2D(const CPosition2D& a, const CPosition2D& b, const CPosition2D& centre, float rr) {
  const CPosition2D d = b - a;
  const CPosition2D f = a - centre;
  const float qa = Dot2D(d, d);
  const float qb = 2.0f * Dot2D(f, d);
  const float qc = Dot2D(f, f) - rr;
  if (qa == 0.0f) return qc <= 0.0f;
  const float disc = qb * qb - 4.0f * qa * qc;
  if (disc < 0.0f) return false;
  const float root = std::sqrt(disc);
  const float t1 = (-qb - root) / (2.0f * qa);
  const float t2 = (-qb + root) / (2.0f * qa);
  return (t1 >= 0.0f && t1 <= 1.0f) || (t2 >= 0.0f && t2 <= 1.0f);
}

CPosition2D ClosestPointOnSegment2D(const CPosition2D& p, const CPosition2D& a, const CPosition2D& b) {
  const CPosition2D d = b - a;
  const float len2 = Dot2D(d, d);
  if (len2 <= 0.0f) return a;
  float t = Dot2D(p - a, d) / len2;
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return a + d * t;
}

int IntersectLines2D(const CPosition2D& p, const CPosition2D& d, const CPosition2D& q, const CPosition2D& e,
                     CPosition2D* out) {
  const float x = Cross2D(d, e);
  if (std::fabs(x) < 1e-6f) return 0;
  const float s = Cross2D(q - p, e) / x;
  if (out) *out = p + d * s;
  return x < 0.0f ? 1 : -1;
}

bool TriangleNearCircle2D(const CPosition2D& p, float r, const CPosition2D& a, const CPosition2D& b,
                          const CPosition2D& c) {
  if (PointInTriangle2D(p, a, b, c)) return true;
  const float rr = (r - 1.0f) * (r - 1.0f);
  if (DistanceSquared2D(p, a) < rr || DistanceSquared2D(p, b) < rr || DistanceSquared2D(p, c) < rr) return true;
  return SegmentHitsCircle2D(a, b, p, rr) || SegmentHitsCircle2D(b, c, p, rr) || SegmentHitsCircle2D(c, a, p, rr);
}

CPosition2D NearestPointOnTriangle2D(const CPosition2D& p, const CPosition2D& a, const CPosition2D& b,
                                     const CPosition2D& c) {
  if (PointInTriangle2D(p, a, b, c)) return p;
  const CPosition2D candidates[3] = {ClosestPointOnSegment2D(p, a, b), ClosestPointOnSegment2D(p, b, c),
                                     ClosestPointOnSegment2D(p, c, a)};
  CPosition2D best = candidates[0];
  float bestD = DistanceSquared2D(p, best);
  for (int i = 1; i < 3; ++i) {
    const float d = DistanceSquared2D(p, candidates[i]);
    if (d < bestD) {
      bestD = d;
      best = candidates[i];
    }
  }
  const CPosition2D centroid((a.u + b.u + c.u) / 3.0f, (a.v + b.v + c.v) / 3.0f);
  const float toCentroid = Distance2D(best, centroid);
  if (toCentroid <= 1.0f) return centroid;
  return best + (centroid - best) * (1.0f / toCentroid);
}

CPosition2D OffsetCorner2D(const CPosition2D& a, const CPosition2D& b, const CPosition2D& c, float r) {
  const CPosition2D nA(b.v - a.v, a.u - b.u);
  const CPosition2D nB(c.v - b.v, b.u - c.u);
  const float lenA = std::sqrt(Dot2D(nA, nA));
  const float lenB = std::sqrt(Dot2D(nB, nB));
  if (lenA <= 0.0f || lenB <= 0.0f) return b;
  const CPosition2D pA = a + nA * (r / lenA);
  const CPosition2D pB = b + nB * (r / lenB);
  CPosition2D out = b;
  if (IntersectLines2D(pA, b - a, pB, c - b, &out) == 0) return b;
  return out;
}

CPosition2D Transform2D(const float (&m)[4], const CPosition2D& v) {
  return CPosition2D(v.u * m[0] + v.v * m[2], v.u * m[1] + v.v * m[3]);
}
