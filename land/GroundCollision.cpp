#include "land/GroundCollision.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/Geometry.h"
#include "core/VectorOps.h"

namespace {

// A cell index of a coordinate: floor(value / size), kept in a range that
// converts to an integer safely (NaN counts as 0).
std::int64_t CellOf(float value, float size) {
  double q = static_cast<double>(value) / static_cast<double>(size);
  if (!(q == q)) q = 0.0;
  q = std::clamp(q, -1e12, 1e12);
  return static_cast<std::int64_t>(std::floor(q));
}

// A walk that never meets the grid gives up after this many cells.
constexpr int kMaxOutsideCells = 1000;

}  // namespace

CGroundCollision::~CGroundCollision() {
  m_cellFlags.clear();
  m_heights.clear();
}

void CGroundCollision::ClearGrid() {
  m_columns = m_rows = 0;
  m_cellSizeX = m_cellSizeZ = 0.0f;
  m_heights.clear();
  m_cellFlags.clear();
}

BOOL CGroundCollision::SetGrid(DWORD columns, DWORD rows, float cellSizeX, float cellSizeZ, std::vector<float> heights,
                               std::vector<BYTE> cellFlags) {
  ClearGrid();
  if (columns == 0 || rows == 0 || !(cellSizeX > 0.0f) || !(cellSizeZ > 0.0f) || !std::isfinite(cellSizeX) ||
      !std::isfinite(cellSizeZ))
    return FALSE;
  const std::uint64_t vertices = (std::uint64_t{columns} + 1) * (std::uint64_t{rows} + 1);
  const std::uint64_t cells = std::uint64_t{columns} * rows;
  if (heights.size() != vertices || cellFlags.size() != cells) return FALSE;
  // The grid's extent must stay a finite float (queries clamp into it).
  if (!std::isfinite(cellSizeX * static_cast<float>(columns)) || !std::isfinite(cellSizeZ * static_cast<float>(rows)))
    return FALSE;
  m_columns = columns;
  m_rows = rows;
  m_cellSizeX = cellSizeX;
  m_cellSizeZ = cellSizeZ;
  m_heights = std::move(heights);
  m_cellFlags = std::move(cellFlags);
  return TRUE;
}

D3DXVECTOR4 CGroundCollision::Vertex(int c, int r) const {
  const std::size_t index = static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * (m_columns + 1);
  return D3DXVECTOR4(c * m_cellSizeX, m_heights[index], r * m_cellSizeZ, 1.0f);
}

bool CGroundCollision::CellAt(float x, float z, int& c, int& r) const {
  if (!HasGrid()) return false;
  // Truncation towards zero, as the grid's users index it.
  double qx = static_cast<double>(x) / m_cellSizeX, qz = static_cast<double>(z) / m_cellSizeZ;
  if (!(qx > -1.0 && qx < m_columns) || !(qz > -1.0 && qz < m_rows)) return false;
  c = static_cast<int>(qx);
  r = static_cast<int>(qz);
  return c >= 0 && r >= 0 && static_cast<DWORD>(c) < m_columns && static_cast<DWORD>(r) < m_rows;
}

void CGroundCollision::GetCellTriangle(int c, int r, float fx, float fz, D3DXVECTOR4 out[3]) const {
  const bool diagonal = (m_cellFlags[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * m_columns] & 1) != 0;
  if (diagonal) {
    if (fx > fz) {
      out[0] = Vertex(c, r), out[1] = Vertex(c + 1, r + 1), out[2] = Vertex(c + 1, r);
    } else {
      out[0] = Vertex(c, r), out[1] = Vertex(c, r + 1), out[2] = Vertex(c + 1, r + 1);
    }
  } else if (fx + fz < 1.0f) {
    out[0] = Vertex(c, r), out[1] = Vertex(c, r + 1), out[2] = Vertex(c + 1, r);
  } else {
    out[0] = Vertex(c + 1, r), out[1] = Vertex(c, r + 1), out[2] = Vertex(c + 1, r + 1);
  }
}

void CGroundCollision::GetCellTriangles(int c, int r, D3DXVECTOR4 first[3], D3DXVECTOR4 second[3]) const {
  const bool diagonal = (m_cellFlags[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * m_columns] & 1) != 0;
  if (diagonal) {
    first[0] = Vertex(c, r + 1), first[1] = Vertex(c + 1, r + 1), first[2] = Vertex(c, r);
    second[0] = Vertex(c, r), second[1] = Vertex(c + 1, r + 1), second[2] = Vertex(c + 1, r);
  } else {
    first[0] = Vertex(c, r), first[1] = Vertex(c, r + 1), first[2] = Vertex(c + 1, r);
    second[0] = Vertex(c, r + 1), second[1] = Vertex(c + 1, r + 1), second[2] = Vertex(c + 1, r);
  }
}

float CGroundCollision::GetHeight(float x, float z, D3DXVECTOR4* normalOut) const {
  if (!HasGrid()) {
    if (normalOut) *normalOut = D3DXVECTOR4(0.0f, 1.0f, 0.0f, 0.0f);
    return 0.0f;
  }
  const float maxX = static_cast<float>(m_columns) * m_cellSizeX - 0.01f;
  const float maxZ = static_cast<float>(m_rows) * m_cellSizeZ - 0.01f;
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > maxX) x = maxX;
  if (!(z >= 0.0f)) z = 0.0f;
  if (z > maxZ) z = maxZ;
  // The float clamp alone is not enough where 0.01 is below the float's
  // resolution: clamp the cell indices too.
  const std::int64_t c = std::clamp<std::int64_t>(CellOf(x, m_cellSizeX), 0, m_columns - 1);
  const std::int64_t r = std::clamp<std::int64_t>(CellOf(z, m_cellSizeZ), 0, m_rows - 1);
  const float fx = x / m_cellSizeX - static_cast<float>(c);
  const float fz = z / m_cellSizeZ - static_cast<float>(r);
  D3DXVECTOR4 t[3];
  GetCellTriangle(static_cast<int>(c), static_cast<int>(r), fx, fz, t);
  const D3DXVECTOR4 n = vecops::Normalize3(vecops::Cross3(vecops::Sub3(t[1], t[0]), vecops::Sub3(t[2], t[0])));
  if (normalOut) *normalOut = n;
  if (n.y == 0.0f) return t[0].y;
  return t[0].y + (n.x * (t[0].x - x) + n.z * (t[0].z - z)) / n.y;
}

BOOL CGroundCollision::RayCast(const D3DXVECTOR4 ray[2], SGroundHit& hit) const {
  if (!HasGrid()) return FALSE;
  const D3DXVECTOR4& start = ray[0];
  const D3DXVECTOR4& end = ray[1];
  const float dx = end.x - start.x, dz = end.z - start.z;
  const bool xMajor = std::fabs(dz) <= std::fabs(dx);
  const int stepX = dx >= 0.0f ? 1 : -1;
  const int stepZ = dz >= 0.0f ? 1 : -1;
  const float slope = xMajor ? (dx != 0.0f ? dz / dx : 0.0f) : dx / dz;
  const float base = xMajor ? start.z - start.x * slope : start.x - start.z * slope;

  std::int64_t c = CellOf(start.x, m_cellSizeX), r = CellOf(start.z, m_cellSizeZ);
  std::int64_t toGoX = (CellOf(end.x, m_cellSizeX) - c) * stepX;
  std::int64_t toGoZ = (CellOf(end.z, m_cellSizeZ) - r) * stepZ;
  std::int64_t nextX = stepX > 0 ? c + 1 : c;
  std::int64_t nextZ = stepZ > 0 ? r + 1 : r;
  bool wasInside = false;
  int outside = 0;
  // Each step moves one cell along the segment, so the walk inside the grid is
  // bounded by the cells between the ends.
  const std::int64_t maxSteps = toGoX + toGoZ + 2;
  for (std::int64_t step = 0; step <= maxSteps + kMaxOutsideCells; ++step) {
    const bool inside = c >= 0 && r >= 0 && c < m_columns && r < m_rows;
    if (!inside) {
      if (wasInside) return FALSE;
      if (++outside > kMaxOutsideCells) return FALSE;
    } else {
      wasInside = true;
      D3DXVECTOR4 a[3], b[3];
      GetCellTriangles(static_cast<int>(c), static_cast<int>(r), a, b);
      for (const D3DXVECTOR4* t : {a, b}) {
        D3DXVECTOR4 point, normal;
        if (IntersectSegmentTriangle(start, end, t[0], t[1], t[2], &point, &normal) != 0) {
          hit.kind = 0;
          hit.point = point;
          hit.normal = normal;
          return TRUE;
        }
      }
    }
    if (toGoX <= 0 && toGoZ <= 0) return FALSE;
    bool alongZ;
    if (toGoX <= 0) {
      alongZ = true;
    } else if (toGoZ <= 0) {
      alongZ = false;
    } else if (xMajor) {
      const float zAt = base + slope * (static_cast<float>(nextX) * m_cellSizeX);
      alongZ = CellOf(zAt, m_cellSizeZ) != r;
    } else {
      const float xAt = base + slope * (static_cast<float>(nextZ) * m_cellSizeZ);
      alongZ = CellOf(xAt, m_cellSizeX) == c;
    }
    if (alongZ) {
      r += stepZ;
      nextZ += stepZ;
      --toGoZ;
    } else {
      c += stepX;
      nextX += stepX;
      --toGoX;
    }
  }
  return FALSE;
}
