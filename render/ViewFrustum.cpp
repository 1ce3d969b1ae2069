/*
 * Culls spheres, viewer-facing rectangles and boxes against the frustum that Build stores as a
 * view-times-perspective matrix plus scale factors. Each test moves the shape's centre into clip
 * space and rejects it when its w lies below the near ratio or above 1. It then tests the side
 * planes x = ±w and y = ±w. Boxes become a ClipBox, a clip-space centre plus three half-axis
 * vectors, so each corner is the centre plus or minus each axis. TestBox and ClassifyBox choose
 * corners the same way, and ClassifyBox also tells a box wholly inside from one that crosses a
 * boundary.
 */
#include "render/ViewFrustum.h"

#include <cmath>
#include <cstring>

#include "core/MathUtil.h"
#include "core/VectorOps.h"
#include "render/Camera.h"

using namespace vecops;

namespace {

// Axis 0 picks x and any other value picks y, so the side-plane loops cover x and then y.
float Component(const D3DXVECTOR4& v, int axis) {
  return axis == 0 ? v.x : v.y;
}

// The corner C + sum s_i A_i.
D3DXVECTOR4 Corner(const D3DXVECTOR4& c, const D3DXVECTOR4 (&a)[3], const float (&s)[3]) {
  // With every s_i at +1 or -1 this gives one of the box's eight corners.
  D3DXVECTOR4 k = c;
  for (int i = 0; i < 3; ++i) k += a[i] * s[i];
  return k;
}

}  // namespace

// With D3DX row vectors the clip point is the view point times p, so w = -z / far: w is 1 at z =
// -far and near / far at z = -near.
void CViewFrustum::Build(const CCamera& camera, float viewportAspect) {
  const float farZ = camera.m_far, nearZ = camera.m_near, size = camera.m_size;
  // Example: far 100, size 1 and both aspects 1 give m_sx = 0.02, so view x = 50 at z = -100 maps
  // to x = 1 = w, on the side plane.
  m_sx = 2.0f / (farZ * size * viewportAspect * camera.m_aspect);
  m_sy = 2.0f / (farZ * size);
  m_inverseFar = 1.0f / farZ;
  m_nearRatio = nearZ / farZ;
  const float h = std::atan(camera.m_aspect * size / 2.0f), v = std::atan(size / 2.0f);
  m_horizontalCos = std::cos(h), m_horizontalSin = std::sin(h);
  m_verticalCos = std::cos(v), m_verticalSin = std::sin(v);
  D3DXMATRIX p;
  // Every entry not set below stays zero, m[3][3] included, so w has no constant term.
  std::memset(&p, 0, sizeof(p));
  p.m[0][0] = m_sx;
  p.m[1][1] = m_sy;
  p.m[2][2] = (farZ + nearZ) / (farZ * (farZ - nearZ));
  p.m[2][3] = -1.0f / farZ;
  p.m[3][2] = 2.0f * nearZ / (farZ - nearZ);
  D3DXMatrixMultiply(&m_matrix, &camera.m_view, &p);
}

BOOL CViewFrustum::IsSphereVisible(const D3DXVECTOR4& centre, float radius) const {
  D3DXVECTOR4 v;
  D3DXVec4Transform(&v, &centre, &m_matrix);
  // The radius is turned into clip units: b for x, c for y and d for w.
  const float b = radius * m_sx, c = radius * m_sy, d = radius * m_inverseFar;
  // Culled only when the sphere's largest w, v.w + d, is below the near ratio or its smallest w,
  // v.w - d, is above 1, so a sphere straddling either plane is kept.
  if (m_nearRatio > v.w + d || 1.0f + d < v.w) return FALSE;
  // Each side bound is widened by radius terms weighted with the cosine and sine from Build, so a
  // sphere overlapping a side plane is not culled by its centre alone.
  const float lx = v.w + b * m_horizontalCos + d * m_horizontalSin;
  if (v.x < -lx || v.x > lx) return FALSE;
  const float ly = v.w + c * m_verticalCos + d * m_verticalSin;
  if (v.y < -ly || v.y > ly) return FALSE;
  return TRUE;
}

BOOL CViewFrustum::IsRectVisible(const D3DXVECTOR4& centre, float width, float height) const {
  D3DXVECTOR4 v;
  D3DXVec4Transform(&v, &centre, &m_matrix);
  // Unlike the sphere test, only the centre's w is checked, with no depth margin for the
  // rectangle's size.
  if (m_nearRatio > v.w || v.w > 1.0f) return FALSE;
  const float lx = v.w + width / 2 * m_sx;
  if (v.x < -lx || v.x > lx) return FALSE;
  const float ly = v.w + height / 2 * m_sy;
  if (v.y < -ly || v.y > ly) return FALSE;
  return TRUE;
}

CViewFrustum::ClipBox CViewFrustum::WorldBox(const D3DXVECTOR4& min, const D3DXVECTOR4& max) const {
  ClipBox box;
  const D3DXVECTOR4 c((min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2, max.w);
  const float h[3] = {(max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2};
  D3DXVec4Transform(&box.c, &c, &m_matrix);
  // Each half-axis is the matrix row for that axis times the half extent. Example: min (0,0,0) and
  // max (4,2,2) give centre (2,1,1) and half extents 2, 1 and 1.
  for (int i = 0; i < 3; ++i) box.a[i] = Row(m_matrix, i) * h[i];
  return box;
}

BOOL CViewFrustum::IsBoxVisible(const D3DXMATRIX& world, const D3DXVECTOR4& min, const D3DXVECTOR4& max) const {
  const D3DXVECTOR4 c((min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2, max.w);
  D3DXVECTOR4 placed;
  D3DXVec4Transform(&placed, &c, &world);
  D3DXMATRIX scaled;
  // With the world's axis rows scaled by the half extents and the placed centre in row 3, the
  // product below holds the clip half-axes in rows 0 to 2 and the clip centre in row 3.
  MatrixScaleAxes(&scaled, world, D3DXVECTOR4((max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2, 1));
  SetRow(&scaled, 3, placed);
  D3DXMATRIX clip;
  D3DXMatrixMultiply(&clip, &scaled, &m_matrix);
  ClipBox box;
  box.c = Row(clip, 3);
  for (int i = 0; i < 3; ++i) box.a[i] = Row(clip, i);
  return TestBox(box);
}

BOOL CViewFrustum::IsWorldBoxVisible(const D3DXVECTOR4& min, const D3DXVECTOR4& max) const {
  return TestBox(WorldBox(min, max));
}

BOOL CViewFrustum::TestBox(const ClipBox& box) const {
  const D3DXVECTOR4& c = box.c;
  // ew is the furthest w can stray from c.w over the box, so the box's w range is c.w ± ew.
  const float ew = std::fabs(box.a[0].w) + std::fabs(box.a[1].w) + std::fabs(box.a[2].w);
  if (m_nearRatio > c.w + ew || c.w - ew > 1.0f) return FALSE;
  for (int axis = 0; axis < 2; ++axis) {
    const float cc = Component(c, axis);
    float s[3];
    // A plane needs a corner only when the centre lies outside it. s picks the corner that
    // maximises component + w, the one reaching furthest inside x = -w or y = -w, and if even that
    // corner is outside, the whole box is.
    if (-c.w > cc) {
      for (int i = 0; i < 3; ++i) s[i] = Component(box.a[i], axis) > -box.a[i].w ? 1.0f : -1.0f;
      const D3DXVECTOR4 k = Corner(c, box.a, s);
      if (-k.w > Component(k, axis)) return FALSE;
    } else if (c.w < cc) {
      // For the +w plane s picks the corner that maximises w - component.
      for (int i = 0; i < 3; ++i) s[i] = box.a[i].w > Component(box.a[i], axis) ? 1.0f : -1.0f;
      const D3DXVECTOR4 k = Corner(c, box.a, s);
      if (Component(k, axis) > k.w) return FALSE;
    }
  }
  // Each plane is tested alone, so a box beyond a corner of the frustum that is not wholly past
  // any single plane is kept.
  return TRUE;
}

BOOL CViewFrustum::ClassifyBox(const D3DXVECTOR4& min, const D3DXVECTOR4& max, BOOL* crossing) const {
  const ClipBox box = WorldBox(min, max);
  const D3DXVECTOR4& c = box.c;
  BOOL cross = FALSE;
  const float ew = std::fabs(box.a[0].w) + std::fabs(box.a[1].w) + std::fabs(box.a[2].w);
  if (m_nearRatio > c.w + ew || c.w - ew > 1.0f) {
    if (crossing) *crossing = FALSE;
    return FALSE;
  }
  // Side planes the centre lies outside of: culled, or crossing.
  for (int axis = 0; axis < 2; ++axis) {
    const float cc = Component(c, axis);
    float s[3];
    if (-c.w > cc) {
      for (int i = 0; i < 3; ++i) s[i] = Component(box.a[i], axis) > -box.a[i].w ? 1.0f : -1.0f;
      const D3DXVECTOR4 k = Corner(c, box.a, s);
      if (-k.w > Component(k, axis)) {
        if (crossing) *crossing = FALSE;
        return FALSE;
      }
      // The centre is outside this plane but the best corner is inside, so the box straddles the
      // plane.
      cross = TRUE;
    } else if (c.w < cc) {
      for (int i = 0; i < 3; ++i) s[i] = box.a[i].w > Component(box.a[i], axis) ? 1.0f : -1.0f;
      const D3DXVECTOR4 k = Corner(c, box.a, s);
      if (Component(k, axis) > k.w) {
        if (crossing) *crossing = FALSE;
        return FALSE;
      }
      cross = TRUE;
    }
  }
  if (!cross) {
    // The centre is inside every side plane: look for a corner outside.
    if (c.w - ew < m_nearRatio || c.w + ew > 1.0f) cross = TRUE;
    for (int axis = 0; axis < 2 && !cross; ++axis) {
      const float cc = Component(c, axis);
      // t gives a lower bound: when cc >= -t, component + w stays nonnegative over the whole box,
      // so the exact corner is needed only otherwise.
      const float t = c.w - ew -
                      (std::fabs(Component(box.a[0], axis)) + std::fabs(Component(box.a[1], axis)) +
                       std::fabs(Component(box.a[2], axis)));
      float s[3];
      if (-t > cc) {
        // With the signs flipped, s picks the corner least inside the plane, and if that corner is
        // outside, the box crosses the plane.
        for (int i = 0; i < 3; ++i) s[i] = Component(box.a[i], axis) > -box.a[i].w ? -1.0f : 1.0f;
        const D3DXVECTOR4 k = Corner(c, box.a, s);
        if (-k.w > Component(k, axis)) cross = TRUE;
      }
      if (!cross && t < cc) {
        for (int i = 0; i < 3; ++i) s[i] = box.a[i].w > Component(box.a[i], axis) ? -1.0f : 1.0f;
        const D3DXVECTOR4 k = Corner(c, box.a, s);
        if (Component(k, axis) > k.w) cross = TRUE;
      }
    }
  }
  // crossing may be null, in which case only the return value reports the result.
  if (crossing) *crossing = cross;
  return TRUE;
}
