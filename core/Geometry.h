// Stateless intersection, containment and distance tests on points, segments,
// triangles, parallelograms, boxes, planes, cylinders and ellipsoids, in single
// precision with the one tolerance kMathEpsilon (1e-6) for parallel, degenerate
// and zero-length cases. Points are four floats; a returned point has w = 1 and
// a returned normal w = 0. 2-D tests read (x, y) only, XZ tests x and z only.
// A segment runs from its start (s = 0) to its end (s = 1), given either as two
// points or as a start and a direction d (end = start + d).
#pragma once

#include "core/MathUtil.h"
#include "platform/win32/Win32Types.h"

// A cylinder from its base point along its unit axis.
struct SCylinder {
  D3DXVECTOR3 base;
  D3DXVECTOR3 axis;
  float length;
  float radius;
};

// An ellipsoid: its centre, the matrix that maps offsets from the centre into
// the unit sphere, and the matrix that maps back.
struct SEllipsoid {
  D3DXVECTOR4 centre;
  D3DXMATRIX toUnit;
  D3DXMATRIX toWorld;
};

// A rectangle in space: two unit axes, its normal, its centre and the half
// extents along the two axes.
struct SRectangle {
  D3DXVECTOR4 axisU;
  D3DXVECTOR4 axisV;
  D3DXVECTOR4 normal;
  D3DXVECTOR4 centre;
  float halfU;
  float halfV;
};

// ---- integers ------------------------------------------------------------

// 0 for 0; the smallest of 1, 2, 4, ... 0x8000 that is >= n; -1 above 0x8000.
int NextPowerOfTwo(int n);
// n == NextPowerOfTwo(n) (so 0 counts as a power of two).
BOOL IsPowerOfTwo(int n);

// ---- vectors -------------------------------------------------------------

BOOL IsZeroVector3(const D3DXVECTOR4& v);
// 1 when the angle between the unit vectors a and b is at most `angle`.
BOOL WithinAngle(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float angle);
float DistanceSquaredXZ(const D3DXVECTOR4& a, const D3DXVECTOR4& b);
float DistanceXZ(const D3DXVECTOR4& a, const D3DXVECTOR4& b);
// (to - from) in the XZ plane (y = 0, w = 0), normalised unless zero.
void DirectionXZ(D3DXVECTOR4* out, const D3DXVECTOR4& from, const D3DXVECTOR4& to);
float TriangleArea(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c);
// The clock sector 0..11 of the horizontal direction b seen from the
// horizontal direction a: 0 ahead, 6 behind, 3 to the right (b = +x for a =
// +z), 9 to the left; 0 when either has no horizontal part.
int ClockSector(const D3DXVECTOR4& a, const D3DXVECTOR4& b);

// ---- clipping and boxes --------------------------------------------------

// One Liang-Barsky step for the constraint p s >= q: narrows [tmin, tmax];
// 0 when nothing is left (within kMathEpsilon).
BOOL ClipParameter(float* tmax, float* tmin, float p, float q);
// min <= p <= max in x, z and y (inclusive).
BOOL PointInBox(const D3DXVECTOR4& p, const D3DXVECTOR4& min, const D3DXVECTOR4& max);
// 2-D: the segment (start, d) starts in or crosses the rectangle [min, max].
BOOL SegmentHitsRect(const D3DXVECTOR4& start, const D3DXVECTOR4& d, const D3DXVECTOR4& min, const D3DXVECTOR4& max);
// The segment starts in or crosses the axis-aligned box.
BOOL SegmentHitsBox(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& min, const D3DXVECTOR4& max);

// ---- segments, triangles, parallelograms ---------------------------------

// 2-D: segments (a, da) and (b, db). 0 when parallel or apart; else writes the
// crossing a + da s and returns +1 when da x db < 0, -1 when > 0.
int IntersectSegments2D(const D3DXVECTOR4& a, const D3DXVECTOR4& da, const D3DXVECTOR4& b, const D3DXVECTOR4& db,
                        D3DXVECTOR4* hit);
// Segment against triangle (edges included): +1 when the segment runs against
// the normal (t1 - t0) x (t2 - t0), -1 along it, 0 no hit (also when parallel).
// hit = t0 + u (t1 - t0) + v (t2 - t0); normal is not normalised. Outputs may
// be null.
int IntersectSegmentTriangleUV(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& t0,
                               const D3DXVECTOR4& t1, const D3DXVECTOR4& t2, D3DXVECTOR4* hit, D3DXVECTOR4* normal,
                               float* u, float* v);
int IntersectSegmentTriangle(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& t0,
                             const D3DXVECTOR4& t1, const D3DXVECTOR4& t2, D3DXVECTOR4* hit, D3DXVECTOR4* normal);
BOOL SegmentHitsTriangle(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& t0, const D3DXVECTOR4& t1,
                         const D3DXVECTOR4& t2);
// Parallelogram with corners c, c1 = c + e1, c2 = c + e2 (and c1 + c2 - c);
// a hit from either side gives 1.
BOOL IntersectSegmentParallelogram(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& c,
                                   const D3DXVECTOR4& c1, const D3DXVECTOR4& c2, D3DXVECTOR4* hit, D3DXVECTOR4* normal);
BOOL SegmentHitsParallelogram(const D3DXVECTOR4& start, const D3DXVECTOR4& end, const D3DXVECTOR4& c,
                              const D3DXVECTOR4& c1, const D3DXVECTOR4& c2);
BOOL TriangleHitsParallelogram(const D3DXVECTOR4& t0, const D3DXVECTOR4& t1, const D3DXVECTOR4& t2,
                               const D3DXVECTOR4& c, const D3DXVECTOR4& c1, const D3DXVECTOR4& c2);
BOOL ParallelogramsOverlap(const D3DXVECTOR4& a, const D3DXVECTOR4& a1, const D3DXVECTOR4& a2, const D3DXVECTOR4& b,
                           const D3DXVECTOR4& b1, const D3DXVECTOR4& b2);
// The segment (start, d) runs against the face of the convex polygon (normal
// . d < 0) and crosses it inside. The points wind clockwise about the normal
// (right-hand rule): normal . ((p_i - hit) x (p_(i+1) - hit)) <= 0.
BOOL SegmentHitsConvexPolygon(const D3DXVECTOR4* points, int count, const D3DXVECTOR4& normal, const D3DXVECTOR4& start,
                              const D3DXVECTOR4& d);

// ---- planes, cylinders, ellipsoids ---------------------------------------

// Plane (a, b, c, d): a x + b y + c z + d w = 0. The ray (origin, direction)
// with s >= 0; hit.w = origin.w.
BOOL IntersectRayPlane(const D3DXVECTOR4& plane, const D3DXVECTOR4& origin, const D3DXVECTOR4& direction,
                       D3DXVECTOR4* hit);
// As IntersectRayPlane with s <= 1 too; hit.w = start.w.
BOOL IntersectSegmentPlane(const D3DXVECTOR4& plane, const D3DXVECTOR4& start, const D3DXVECTOR4& d, D3DXVECTOR4* hit);
// 0 no hit; 1 a hit (sIn is the first crossing within the segment, the exit
// when the segment starts inside); 2 when the whole part inside lies within
// the segment (sIn entry, sOut exit).
int IntersectSegmentCylinder(const SCylinder& cylinder, const D3DXVECTOR4& start, const D3DXVECTOR4& d, float* sIn,
                             float* sOut);
BOOL SegmentHitsCylinder(const SCylinder& cylinder, const D3DXVECTOR4& start, const D3DXVECTOR4& d);
BOOL RayHitsEllipsoid(const SEllipsoid& ellipsoid, const D3DXVECTOR4& origin, const D3DXVECTOR4& direction);
// 1 when the rectangle comes within the unit distance of the ellipsoid's
// centre in the ellipsoid's unit space; push = centre minus the rectangle's
// nearest point (world space), written whenever the plane is near enough.
BOOL EllipsoidHitsRectangle(const SEllipsoid& ellipsoid, const SRectangle& rectangle, D3DXVECTOR4* push);
