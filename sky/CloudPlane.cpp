/*
 * Builds and animates a square cloud plane of m_cells x m_cells cells, bent into a dome around the
 * eye and drawn as one triangle strip. Free functions give the vertex, index and triangle counts,
 * the zigzag strip order, and the round alpha falloff of the grid. CCloudPlane keeps a fade state,
 * scrolls its texture with the wind, and, when following, rescales to the camera's far distance
 * and recentres on the eye. Each frame runs Update (which sets the height and m_lastFar), then
 * UpdateVisibility, then Fill, which writes nothing unless the last visibility test passed. RayHit
 * crosses a segment with the same bent surface and returns the interpolated alpha where they meet.
 */
#include "sky/CloudPlane.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/ViewFrustum.h"

// n cells per side give (n + 1)^2 vertices; for example, n = 4 gives 25.
DWORD CloudPlaneVertexCount(unsigned n) {
  return (n + 1) * (n + 1);
}

// Each of the n rows emits two indices per column line; n = 4 gives 40.
DWORD CloudPlaneIndexCount(unsigned n) {
  return 2 * (n + 1) * n;
}

DWORD CloudPlaneTriangleCount(unsigned n) {
  // A strip of k indices yields k - 2 triangles. For n = 4 that is 38: the 32 real ones plus two
  // zero-area ones at each of the 3 row turns.
  return n == 0 ? 0 : 2 * n * (n + 1) - 2;
}

// `out` must hold CloudPlaneIndexCount(n) entries. Even rows run left to right and odd rows right
// to left, so each row ends on the vertex the next row starts on and the strip needs no restart.
// For n = 2 the result is 0,3,1,4,2,5,5,8,4,7,3,6.
void BuildCloudPlaneIndices(unsigned n, WORD* out) {
  if (out == nullptr) return;
  DWORD k = 0;
  for (unsigned r = 0; r < n; ++r) {
    for (unsigned s = 0; s <= n; ++s) {
      const unsigned j = (r % 2 == 0) ? s : n - s;
      out[k++] = static_cast<WORD>((n + 1) * r + j);
      out[k++] = static_cast<WORD>((n + 1) * (r + 1) + j);
    }
  }
}

// a and b map the grid onto [-1, 1], so f is the squared distance from the centre, capped at 1.
// For n = 4: the centre (2, 2) gives 1.5, capped to 1; (3, 3) gives f = 0.5 and 0.75; the edge
// midpoint (4, 2) and every corner give 0.
float CloudPlaneVertexAlpha(unsigned i, unsigned r, unsigned n) {
  if (n == 0) return 0.0f;
  const float a = 2.0f * (float(i) / float(n) - 0.5f);
  const float b = 2.0f * (float(r) / float(n) - 0.5f);
  const float f = std::min(a * a + b * b, 1.0f);
  return std::min(1.5f * (1.0f - f), 1.0f);
}

BOOL CCloudPlane::Init(const SCloudPlaneParams& params) {
  // The fade state is reset before validation, so even a refused Init leaves a hidden plane.
  m_state = kCloudPlaneHidden;
  m_alpha = 0.0f;
  m_visible = 0;
  m_lastFar = 0.0f;
  m_scrollZ = m_scrollX = 0.0f;
  // A NaN size fails the > 0 test. For example, a size of 1000 with 10 cells gives cells of 100.
  if (params.cells == 0 || params.cells > kMaxCloudPlaneCells || !(params.size > 0.0f) || !std::isfinite(params.size)) {
    m_cells = 0;
    m_cellSize = 0.0f;
    return FALSE;
  }
  m_follow = params.follow;
  m_originZ = params.originZ;
  m_originX = params.originX;
  m_cells = params.cells;
  m_textureRepeat = params.textureRepeat;
  m_cellSize = params.size / float(params.cells);
  return TRUE;
}

void CCloudPlane::Show(BOOL immediate) {
  if (immediate) {
    m_state = kCloudPlaneShown;
    m_alpha = 1.0f;
    return;
  }
  if (m_state == kCloudPlaneShown) return;
  // Starting from hidden, the fade begins at 0; reversing a fade-out keeps the current alpha, so
  // there is no jump.
  if (m_state == kCloudPlaneHidden) m_alpha = 0.0f;
  m_state = kCloudPlaneFadingIn;
}

void CCloudPlane::Hide(BOOL immediate) {
  if (immediate) {
    m_state = kCloudPlaneHidden;
    m_alpha = 0.0f;
    return;
  }
  if (m_state == kCloudPlaneHidden) return;
  if (m_state == kCloudPlaneShown) m_alpha = 1.0f;
  m_state = kCloudPlaneFadingOut;
}

float CCloudPlane::GetHeightAt(float dx, float dz) const {
  // The height falls with the squared distance from the eye. Simplified, at distance 0.9 x far it
  // is m_height / 6 + 0.018 x far. For example, with far 1000 and height 200, the top is 308 and
  // the edge is about 51.3.
  const float d = 0.9f * m_lastFar;
  // Before the first update there is no bend.
  if (!(d > 0.0f)) return m_height;
  const float e = 0.12f * d;
  return m_height + e - (0.1f / d) * (m_height / e + 1.0f) * (dx * dx + dz * dz);
}

void CCloudPlane::Update(const CCamera* camera, const D3DXVECTOR4& displacement, float dt, BOOL allowHide,
                         float height) {
  m_height = height;
  if (m_state == kCloudPlaneFadingIn) {
    // At 0.2 per unit of dt, a full fade takes 5 units.
    m_alpha += 0.2f * dt;
    if (m_alpha >= 1.0f) {
      m_alpha = 1.0f;
      m_state = kCloudPlaneShown;
    }
  } else if (m_state == kCloudPlaneFadingOut && allowHide) {
    m_alpha -= 0.2f * dt;
    if (m_alpha <= 0.0f) {
      m_alpha = 0.0f;
      m_state = kCloudPlaneHidden;
      m_scrollZ = m_scrollX = 0.0f;
    }
  }
  // A hidden plane skips scrolling and the camera, so m_lastFar keeps its last value.
  if (m_state == kCloudPlaneHidden) return;
  m_scrollZ -= displacement.z;
  m_scrollX -= displacement.x;
  // The texture repeats every whole unit, so adding 1 keeps the offset small without moving the
  // picture.
  if (m_scrollZ < -1.0f) m_scrollZ += 1.0f;
  if (m_scrollX < -1.0f) m_scrollX += 1.0f;
  if (camera == nullptr) return;
  const float far = camera->GetFar();
  if (m_follow) {
    if (m_lastFar == 0.0f) m_lastFar = far;
    // The first call only records far. After that, the cells scale with far, so the plane's side
    // tracks the view distance; for example, far going from 1000 to 1500 turns cells of 100 into
    // 150.
    if (far != m_lastFar && m_lastFar > 0.0f) m_cellSize *= far / m_lastFar;
  }
  m_lastFar = far;
  if (m_follow) {
    const D3DXVECTOR4& eye = camera->GetEye();
    const float half = m_cellSize * float(m_cells) / 2.0f;
    // The origin is the corner, so it sits half a side before the eye on each axis.
    m_originX = eye.x - half;
    m_originZ = eye.z - half;
  }
}

BOOL CCloudPlane::UpdateVisibility(const CViewFrustum& frustum) {
  if (m_state == kCloudPlaneHidden || m_cells == 0) return m_visible = 0;
  const float side = float(m_cells) * m_cellSize;
  const D3DXVECTOR4 lo(m_originX, 0.0f, m_originZ, 1.0f);
  // The box runs from ground level up to the dome's top at the eye, its highest point.
  const D3DXVECTOR4 hi(m_originX + side, GetHeightAt(0.0f, 0.0f), m_originZ + side, 1.0f);
  m_visible = frustum.IsWorldBoxVisible(lo, hi) ? 1 : 0;
  return m_visible;
}

float CCloudPlane::GetVertexAlpha(unsigned i, unsigned r) const {
  float a = CloudPlaneVertexAlpha(i, r, m_cells);
  // A fully shown plane uses the round falloff alone.
  if (m_state == kCloudPlaneFadingIn || m_state == kCloudPlaneFadingOut) a *= m_alpha;
  return a;
}

D3DXVECTOR4 CCloudPlane::GetVertexPosition(unsigned i, unsigned r, const D3DXVECTOR4& eye) const {
  const float x = m_originX + float(i) * m_cellSize;
  const float z = m_originZ + float(r) * m_cellSize;
  // The bend is measured from the eye, not from the plane's centre, so a fixed plane is lower on
  // the side away from the eye.
  return D3DXVECTOR4(x, GetHeightAt(x - eye.x, z - eye.z), z, 1.0f);
}

BOOL CCloudPlane::Fill(const D3DXVECTOR4& eye, const SCloudLighting& lighting, SCloudVertex* destination) {
  // `destination` must hold CloudPlaneVertexCount(m_cells) vertices.
  if (m_state == kCloudPlaneHidden || !m_visible || m_cells == 0 || destination == nullptr) return FALSE;
  const D3DXVECTOR4 colour = lighting.GetPlaneColour();
  const unsigned n = m_cells;
  bool any = false;
  SCloudVertex* v = destination;
  for (unsigned r = 0; r <= n; ++r) {
    // Vertices are written row by row as (n + 1) x r + i, the numbering BuildCloudPlaneIndices
    // uses.
    for (unsigned i = 0; i <= n; ++i, ++v) {
      const D3DXVECTOR4 p = GetVertexPosition(i, r, eye);
      const float alpha = GetVertexAlpha(i, r);
      const DWORD alphaByte = static_cast<DWORD>(alpha * 255.0f) & 0xFF;
      any = any || alphaByte != 0;
      v->x = p.x;
      v->y = p.y;
      v->z = p.z;
      v->diffuse = (alphaByte << 24) | (PackColorARGB(colour.x, colour.y, colour.z, 0.0f) & 0xFFFFFF);
      // The texture repeats textureRepeat times across the plane, offset by the wind scroll.
      v->u = (float(i) / float(n) + m_scrollX) * m_textureRepeat;
      v->v = (float(r) / float(n) + m_scrollZ) * m_textureRepeat;
    }
  }
  // When every alpha byte is 0, the plane is marked not visible so the caller can skip the draw.
  if (!any) m_visible = 0;
  return any ? TRUE : FALSE;
}

namespace {

// Double precision keeps the intersection tests steady on large planes.
struct SVec {
  double x, y, z;
};
SVec Sub(const SVec& a, const SVec& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SVec Cross(const SVec& a, const SVec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const SVec& a, const SVec& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Segment origin + t dir, t in [0, 1], against the triangle: the t and the
// barycentric weights of the second and third corners.
bool IntersectTriangle(const SVec& origin, const SVec& dir, const SVec& a, const SVec& b, const SVec& c, double* t,
                       double* u, double* v) {
  // This is the Möller–Trumbore test; it also rejects hits outside the segment's [0, 1] range.
  const SVec e1 = Sub(b, a), e2 = Sub(c, a);
  const SVec p = Cross(dir, e2);
  const double det = Dot(e1, p);
  // A determinant near zero means the segment runs parallel to the triangle's plane.
  if (std::fabs(det) < 1e-12) return false;
  const double inv = 1.0 / det;
  const SVec s = Sub(origin, a);
  const double uu = Dot(s, p) * inv;
  if (uu < 0.0 || uu > 1.0) return false;
  const SVec q = Cross(s, e1);
  const double vv = Dot(dir, q) * inv;
  if (vv < 0.0 || uu + vv > 1.0) return false;
  const double tt = Dot(e2, q) * inv;
  if (tt < 0.0 || tt > 1.0) return false;
  *t = tt;
  *u = uu;
  *v = vv;
  return true;
}

}  // namespace

BOOL CCloudPlane::RayHit(const D3DXVECTOR4& from, const D3DXVECTOR4& to, float* alpha) const {
  // The result is TRUE only when the first crossing found has an interpolated alpha above 0, and
  // that alpha is written to `alpha` when it is given.
  if (m_state == kCloudPlaneHidden || m_cells == 0 || !(m_cellSize > 0.0f)) return FALSE;
  const double dx = double(to.x) - from.x, dy = double(to.y) - from.y, dz = double(to.z) - from.z;
  // A segment without length crosses nothing, nor one with an end that is
  // NaN or infinite (a camera sent to such a point): the cell walk below
  // turns the start's place into cell numbers.
  if (dx == 0.0 && dy == 0.0 && dz == 0.0) return FALSE;
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz)) return FALSE;
  const int n = static_cast<int>(m_cells);
  const double cs = m_cellSize;
  const double x0 = m_originX, z0 = m_originZ, side = cs * n;
  // Clip the horizontal projection to the square.
  double t0 = 0.0, t1 = 1.0;
  auto clip = [&](double p, double d, double lo, double hi) {
    // Slab clipping: a segment parallel to an axis must already lie between that axis's bounds.
    if (d == 0.0) return p >= lo && p <= hi;
    double a = (lo - p) / d, b = (hi - p) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    return t0 <= t1;
  };
  if (!clip(from.x, dx, x0, x0 + side) || !clip(from.z, dz, z0, z0 + side)) return FALSE;
  // Heights are measured with `from` as the eye; an end still below the surface there never
  // reaches the plane.
  if (to.y < GetHeightAt(to.x - from.x, to.z - from.z)) return FALSE;

  const SVec origin{from.x, from.y, from.z};
  const SVec dir{dx, dy, dz};
  auto vertex = [&](int i, int r) {
    const double x = x0 + i * cs, z = z0 + r * cs;
    // Corner heights use `from` as the eye, matching what Fill builds when `from` is the camera.
    return SVec{x, GetHeightAt(float(x - from.x), float(z - from.z)), z};
  };
  // Tests the two triangles of cell (i, r); the nearer hit wins.
  auto testCell = [&](int i, int r, float* out) -> int {
    int corners[2][3][2];
    // Even rows split the cell along (i+1, r)–(i, r+1) and odd rows along (i, r)–(i+1, r+1), the
    // same triangles the zigzag strip draws.
    if (r % 2 == 0) {
      const int t[2][3][2] = {{{i, r}, {i + 1, r}, {i, r + 1}}, {{i + 1, r}, {i + 1, r + 1}, {i, r + 1}}};
      std::copy(&t[0][0][0], &t[0][0][0] + 12, &corners[0][0][0]);
    } else {
      const int t[2][3][2] = {{{i, r}, {i + 1, r}, {i + 1, r + 1}}, {{i, r}, {i + 1, r + 1}, {i, r + 1}}};
      std::copy(&t[0][0][0], &t[0][0][0] + 12, &corners[0][0][0]);
    }
    double best = std::numeric_limits<double>::infinity();
    float value = 0.0f;
    for (const auto& tri : corners) {
      double t, u, v;
      const SVec a = vertex(tri[0][0], tri[0][1]), b = vertex(tri[1][0], tri[1][1]), c = vertex(tri[2][0], tri[2][1]);
      if (!IntersectTriangle(origin, dir, a, b, c, &t, &u, &v) || t >= best) continue;
      best = t;
      // The weights give the alpha interpolated as across a drawn triangle.
      const double w = 1.0 - u - v;
      value = float(w * GetVertexAlpha(tri[0][0], tri[0][1]) + u * GetVertexAlpha(tri[1][0], tri[1][1]) +
                    v * GetVertexAlpha(tri[2][0], tri[2][1]));
    }
    if (best == std::numeric_limits<double>::infinity()) return 0;
    *out = value;
    return 1;
  };

  // Walk the cells the projection crosses, from the start toward the end.
  const double sx = from.x + dx * t0, sz = from.z + dz * t0;
  // The entry point is clamped because a point on the far boundary would floor to n.
  int i = std::clamp(static_cast<int>(std::floor((sx - x0) / cs)), 0, n - 1);
  int r = std::clamp(static_cast<int>(std::floor((sz - z0) / cs)), 0, n - 1);
  const int stepI = dx > 0.0 ? 1 : (dx < 0.0 ? -1 : 0);
  const int stepR = dz > 0.0 ? 1 : (dz < 0.0 ? -1 : 0);
  const double inf = std::numeric_limits<double>::infinity();
  // tMaxX is the t at which the segment meets the next x grid line, and deltaX is the t per cell.
  // For example, with cells of 100, x0 = 0, from.x = 150 and dx = 300: i = 1, tMaxX = 0.1667 and
  // deltaX = 0.333.
  double tMaxX = stepI == 0 ? inf : (x0 + (i + (stepI > 0 ? 1 : 0)) * cs - from.x) / dx;
  double tMaxZ = stepR == 0 ? inf : (z0 + (r + (stepR > 0 ? 1 : 0)) * cs - from.z) / dz;
  const double deltaX = stepI == 0 ? inf : cs / std::fabs(dx);
  const double deltaZ = stepR == 0 ? inf : cs / std::fabs(dz);
  // A straight path crosses at most 2n - 1 cells of an n x n grid, so this bound is never the
  // reason the walk stops.
  for (int steps = 0; steps <= 2 * n + 2; ++steps) {
    float value = 0.0f;
    if (testCell(i, r, &value)) {
      // The first cell hit decides the result; a crossing with zero alpha ends the search with
      // FALSE.
      if (!(value > 0.0f)) return FALSE;
      if (alpha) *alpha = value;
      return TRUE;
    }
    // The walk ends once the next boundary lies past the clipped exit; on a tie it steps in z.
    if (std::min(tMaxX, tMaxZ) > t1) break;
    if (tMaxX < tMaxZ) {
      i += stepI;
      tMaxX += deltaX;
    } else {
      r += stepR;
      tMaxZ += deltaZ;
    }
    if (i < 0 || i >= n || r < 0 || r >= n) break;
  }
  return FALSE;
}
