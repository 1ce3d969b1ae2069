#include "land/FloorCollision.h"

#include "core/Geometry.h"
#include "core/VectorOps.h"

namespace {

constexpr float kVerticalReach = 1000000.0f;

bool HoldsXZ(const SCollisionNode& n, float x, float z) {
  return x >= n.minX && x <= n.maxX && z >= n.minZ && z <= n.maxZ;
}

SCollisionBox SweepBox(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c) {
  SCollisionBox box;
  box.Expand(a);
  box.Expand(b);
  box.Expand(c);
  box.Expand(D3DXVECTOR4(b.x + c.x - a.x, b.y + c.y - a.y, b.z + c.z - a.z, 1.0f));
  return box;
}

}  // namespace

bool CFloorCollision::ValidateGeometry() const {
  return m_vertices.size() % 3 == 0 && CGroundModelCollision::ValidateGeometry();
}

BOOL CFloorCollision::SweepHits(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c) {
  if (m_nodes.empty()) return FALSE;
  m_sweepA = &a;
  m_sweepB = &b;
  m_sweepC = &c;
  const BOOL result = SweepNode(0, SweepBox(a, b, c));
  m_sweepA = m_sweepB = m_sweepC = nullptr;
  return result;
}

BOOL CFloorCollision::SweepNode(DWORD node, const SCollisionBox& box) const {
  const SCollisionNode& n = m_nodes[node];
  if (!box.Overlaps(n)) return FALSE;
  if (n.IsLeaf())
    return TriangleHitsParallelogram(m_vertices[n.first], m_vertices[n.first + 1], m_vertices[n.first + 2], *m_sweepA,
                                     *m_sweepB, *m_sweepC);
  return SweepNode(n.first, box) || SweepNode(n.second, box);
}

BOOL CFloorCollisionWithInfo::Load(IFile& file, DWORD vertexCount, DWORD nodeCount) {
  m_info.clear();
  if (vertexCount % 3 != 0 || !CFloorCollision::Load(file, vertexCount, nodeCount)) {
    Clear();
    return FALSE;
  }
  const DWORD triangles = vertexCount / 3;
  std::vector<BYTE> bytes(static_cast<std::size_t>(triangles) * kFloorInfoSize);
  if (bytes.size() > file.GetLength() || !ReadExactly(file, bytes.data(), static_cast<DWORD>(bytes.size()))) {
    Clear();
    return FALSE;
  }
  m_info.resize(triangles);
  for (DWORD t = 0; t < triangles; ++t) {
    m_info[t].attribute = static_cast<signed char>(bytes[2 * t]);
    m_info[t].blendBits = bytes[2 * t + 1];
  }
  return TRUE;
}

BOOL CFloorCollisionWithInfo::SetFloor(std::vector<D3DXVECTOR4> vertices, std::vector<SCollisionNode> nodes,
                                       std::vector<SFloorTriangleInfo> info) {
  m_info.clear();
  if (info.size() * 3 != vertices.size() || !SetGeometry(std::move(vertices), std::move(nodes))) {
    Clear();
    return FALSE;
  }
  m_info = std::move(info);
  return TRUE;
}

bool CFloorCollisionWithInfo::TopHeight(DWORD node, const D3DXVECTOR4& start, const D3DXVECTOR4& end,
                                        float& height) const {
  const SCollisionNode& n = m_nodes[node];
  if (!HoldsXZ(n, start.x, start.z)) return false;
  if (n.IsLeaf()) {
    D3DXVECTOR4 point;
    if (IntersectSegmentTriangle(start, end, m_vertices[n.first], m_vertices[n.first + 1], m_vertices[n.first + 2],
                                 &point, nullptr) == 0)
      return false;
    height = point.y;
    return true;
  }
  float h1 = 0.0f, h2 = 0.0f;
  const bool f1 = TopHeight(n.first, start, end, h1);
  const bool f2 = TopHeight(n.second, start, end, h2);
  if (f1 && f2) {
    height = h1 > h2 ? h1 : h2;
  } else if (f1) {
    height = h1;
  } else if (f2) {
    height = h2;
  }
  return f1 || f2;
}

BOOL CFloorCollisionWithInfo::GetTopHeight(float x, float z, float& height) const {
  if (m_nodes.empty()) return FALSE;
  const D3DXVECTOR4 start(x, kVerticalReach, z, 1.0f), end(x, -kVerticalReach, z, 1.0f);
  return TopHeight(0, start, end, height) ? TRUE : FALSE;
}

bool CFloorCollisionWithInfo::FloorInfo(DWORD node, const D3DXVECTOR4& start, const D3DXVECTOR4& end,
                                        SFloorHit& out) const {
  const SCollisionNode& n = m_nodes[node];
  if (!HoldsXZ(n, start.x, start.z)) return false;
  if (n.IsLeaf()) {
    D3DXVECTOR4 point, normal;
    float a = 0.0f, b = 0.0f;
    if (IntersectSegmentTriangleUV(start, end, m_vertices[n.first], m_vertices[n.first + 1], m_vertices[n.first + 2],
                                   &point, &normal, &a, &b) == 0)
      return false;
    const SFloorTriangleInfo& info = m_info[n.first / 3];
    out.height = point.y;
    out.normal = normal;
    out.attribute = info.attribute;
    if (info.blendBits != kFloorNoBlend) {
      const int g = info.blendBits;
      out.blend = (1.0f - a) * (1.0f - b) * static_cast<float>(g & 1) + b * static_cast<float>((g >> 1) & 1) +
                  a * (1.0f - b) * static_cast<float>((g >> 2) & 1);
    }
    return true;
  }
  // Each child is searched with no blend of its own; of two hits the higher
  // is kept (the first on ties), and when it has no blend it takes the
  // other's, whichever child the lower floor lies in.
  SFloorHit first = out, second = out;
  first.blend = second.blend = -1.0f;
  const bool f1 = FloorInfo(n.first, start, end, first);
  const bool f2 = FloorInfo(n.second, start, end, second);
  if (f1 && f2) {
    const bool secondHigher = second.height > first.height;
    SFloorHit& kept = secondHigher ? second : first;
    const SFloorHit& other = secondHigher ? first : second;
    if (kept.blend == -1.0f) kept.blend = other.blend;
    out = kept;
  } else if (f1) {
    out = first;
  } else if (f2) {
    out = second;
  }
  return f1 || f2;
}

BOOL CFloorCollisionWithInfo::GetFloorInfo(float x, float z, SFloorHit& out) const {
  out.blend = -1.0f;
  if (m_nodes.empty()) return FALSE;
  const D3DXVECTOR4 start(x, kVerticalReach, z, 1.0f), end(x, -kVerticalReach, z, 1.0f);
  return FloorInfo(0, start, end, out) ? TRUE : FALSE;
}
