// Points of the horizontal walk plane and the 2-D tests the navigation mesh is
// built from. A mesh point is (u, v) = (world z, world x); cross(a, b) =
// a.u b.v - a.v b.u, and "counter-clockwise" means a positive cross product of
// consecutive edges.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

// A point of the walk plane: u is the world Z coordinate, v the world X
// coordinate (this order is kept everywhere: mesh, routes and files).
struct CPosition2D {
  float u = 0.0f;
  float v = 0.0f;

  CPosition2D() = default;
  CPosition2D(float u_, float v_) : u(u_), v(v_) {}
  // The mesh point of a world position (x, y, z): (z, x).
  static CPosition2D FromWorld(const D3DXVECTOR4& p) { return CPosition2D(p.z, p.x); }
  // The world point (v, y, u, 1).
  D3DXVECTOR4 ToWorld(float y = 0.0f) const { return D3DXVECTOR4(v, y, u, 1.0f); }
  // (u, v) as the x and y of a four-float vector, the form core's 2-D tests read.
  D3DXVECTOR4 AsXY() const { return D3DXVECTOR4(u, v, 0.0f, 0.0f); }

  CPosition2D operator+(const CPosition2D& o) const { return CPosition2D(u + o.u, v + o.v); }
  CPosition2D operator-(const CPosition2D& o) const { return CPosition2D(u - o.u, v - o.v); }
  CPosition2D operator*(float s) const { return CPosition2D(u * s, v * s); }
  bool operator==(const CPosition2D& o) const { return u == o.u && v == o.v; }
};

inline float Cross2D(const CPosition2D& a, const CPosition2D& b) {
  return a.u * b.v - a.v * b.u;
}
inline float Dot2D(const CPosition2D& a, const CPosition2D& b) {
  return a.u * b.u + a.v * b.v;
}
inline float DistanceSquared2D(const CPosition2D& a, const CPosition2D& b) {
  const CPosition2D d = a - b;
  return Dot2D(d, d);
}
float Distance2D(const CPosition2D& a, const CPosition2D& b);

// p lies in the counter-clockwise triangle abc, edges included.
bool PointInTriangle2D(const CPosition2D& p, const CPosition2D& a, const CPosition2D& b, const CPosition2D& c);
// The segment a-b meets the circle of squared radius rr around centre (a root
// of |a + t (b - a) - centre|^2 = rr with t in [0, 1]). A zero-length segment
// meets it when a lies on or inside it.
bool SegmentHitsCircle2D(const CPosition2D& a, const CPosition2D& b, const CPosition2D& centre, float rr);
// The point of segment a-b nearest to p (parameter clamped to [0, 1]).
CPosition2D ClosestPointOnSegment2D(const CPosition2D& p, const CPosition2D& a, const CPosition2D& b);
// The lines p + s D and q + t E: 0 when parallel (|cross(D, E)| < 1e-6; out
// untouched); otherwise the crossing into out, +1 when cross(D, E) < 0 and -1
// when it is > 0.
int IntersectLines2D(const CPosition2D& p, const CPosition2D& d, const CPosition2D& q, const CPosition2D& e,
                     CPosition2D* out);
// The triangle abc (counter-clockwise) comes near the circle of radius r
// around p: p lies in it, or a vertex or an edge lies within r - 1.
bool TriangleNearCircle2D(const CPosition2D& p, float r, const CPosition2D& a, const CPosition2D& b,
                          const CPosition2D& c);
// p itself when it lies in the triangle; otherwise the nearest point of its
// edges (the earlier edge on ties) moved 1 unit towards the centroid, or the
// centroid when that lies within 1 unit.
CPosition2D NearestPointOnTriangle2D(const CPosition2D& p, const CPosition2D& a, const CPosition2D& b,
                                     const CPosition2D& c);
// The corner b of the path a -> b -> c moved off both edges by r towards
// their right-hand normals (n with cross(edge, n) < 0): where the two edge
// lines shifted by r meet. Parallel edges (or a zero-length edge) give b.
CPosition2D OffsetCorner2D(const CPosition2D& a, const CPosition2D& b, const CPosition2D& c, float r);
// The row vector v times the 2 x 2 matrix m0 m1 / m2 m3:
// (v.u m0 + v.v m2, v.u m1 + v.v m3).
CPosition2D Transform2D(const float (&m)[4], const CPosition2D& v);
