/*
 * Loads a land field's guide areas and their box tree from the field file, and keeps them only
 * when the tree checks out against the area count. It answers which area contains a point by
 * descending the tree from node 0, pruning on node boxes, and testing each leaf's area according
 * to its type.
 */
#include "land/GuideArea.h"

#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "land/BoxTree.h"

namespace {

// An area record is an int32 type and two 4-float vectors. A node record is four floats followed
// by two u16 numbers.
constexpr DWORD kAreaSize = 36;
constexpr DWORD kAreaNodeSize = 20;

// Cross product of (q - p) and (r - p) on x and z.
float Cross(float px, float pz, float qx, float qz, float rx, float rz) {
  return (qx - px) * (rz - pz) - (qz - pz) * (rx - px);
}

}  // namespace

bool IsInsideGuideArea(const SGuideArea& area, float x, float z) {
  if (area.type == 0) {
    const float dx = area.a.x - x, dz = area.a.z - z;
    // The point must be strictly inside radius 80 (80 squared is 6400).
    return dx * dx + dz * dz < 6400.0f;
  }
  if (area.type != 1 && area.type != 2) return false;
  const float dx = area.b.x - area.a.x, dz = area.b.z - area.a.z;
  const float length = std::sqrt(dx * dx + dz * dz);
  // A band of zero length, or one that is not a number, has no direction and contains nothing.
  if (!(length > 0.0f)) return false;
  const float nx = dz / length, nz = -dx / length;
  const float c = area.type == 1 ? 80.0f : 25.0f;
  // The corners are A and B pushed c along N on one side and 80 against N on the other, where c is
  // 80 for type 1 and 25 for type 2.
  const float cx[4] = {area.a.x + c * nx, area.a.x - 80.0f * nx, area.b.x - 80.0f * nx, area.b.x + c * nx};
  const float cz[4] = {area.a.z + c * nz, area.a.z - 80.0f * nz, area.b.z - 80.0f * nz, area.b.z + c * nz};
  // The inner side of each edge is the side of the quadrilateral's centroid.
  const float mx = (cx[0] + cx[1] + cx[2] + cx[3]) * 0.25f, mz = (cz[0] + cz[1] + cz[2] + cz[3]) * 0.25f;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const float inner = Cross(cx[i], cz[i], cx[j], cz[j], mx, mz);
    const float point = Cross(cx[i], cz[i], cx[j], cz[j], x, z);
    // Both cross products must share a sign. A point on an edge gives 0 and a NaN fails the
    // comparison, so both count as outside.
    if (!(inner * point > 0.0f)) return false;
  }
  return true;
}

void CGuideAreaSet::Clear() {
  m_areas.clear();
  m_nodes.clear();
}

BOOL CGuideAreaSet::Set(std::vector<SGuideArea> areas, std::vector<SGuideAreaNode> nodes) {
  Clear();
  const std::size_t count = areas.size();
  // Clear has already run, so a rejected set leaves the set empty.
  if (count > 0xFFFF || !ValidateBoxTree(
                            nodes, [](const SGuideAreaNode& n) { return n.IsLeaf(); },
                            [count](const SGuideAreaNode& n) { return n.first < count; }))
    return FALSE;
  m_areas = std::move(areas);
  m_nodes = std::move(nodes);
  return TRUE;
}

BOOL CGuideAreaSet::Load(const SLandFieldHeader& header, IFile& file) {
  Clear();
  if (header.guideAreaCount == 0 && header.guideAreaNodeCount == 0) return TRUE;
  if (header.guideAreaCount < 0 || header.guideAreaNodeCount < 0) return FALSE;
  if (!SeekLandSection(file, header.guideAreaOffset)) return FALSE;
  const std::uint64_t need =
      std::uint64_t(header.guideAreaCount) * kAreaSize + std::uint64_t(header.guideAreaNodeCount) * kAreaNodeSize;
  if (std::uint64_t(header.guideAreaOffset) + need > file.GetLength()) return FALSE;
  std::vector<BYTE> raw(need);
  if (!raw.empty() && !ReadExactly(file, raw.data(), DWORD(raw.size()))) return FALSE;
  std::vector<SGuideArea> areas(header.guideAreaCount);
  const BYTE* p = raw.data();
  for (SGuideArea& area : areas) {
    area.type = std::int32_t(DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24);
    area.a = D3DXVECTOR4(LoadLeF32(p + 4), LoadLeF32(p + 8), LoadLeF32(p + 12), LoadLeF32(p + 16));
    area.b = D3DXVECTOR4(LoadLeF32(p + 20), LoadLeF32(p + 24), LoadLeF32(p + 28), LoadLeF32(p + 32));
    p += kAreaSize;
  }
  std::vector<SGuideAreaNode> nodes(header.guideAreaNodeCount);
  for (SGuideAreaNode& n : nodes) {
    // The file stores each node's bounds with z before x.
    n.minZ = LoadLeF32(p);
    n.minX = LoadLeF32(p + 4);
    n.maxZ = LoadLeF32(p + 8);
    n.maxX = LoadLeF32(p + 12);
    n.first = WORD(p[16] | p[17] << 8);
    n.second = WORD(p[18] | p[19] << 8);
    p += kAreaNodeSize;
  }
  return Set(std::move(areas), std::move(nodes));
}

BOOL CGuideAreaSet::Find(DWORD node, float x, float z, SGuideArea& out) const {
  // Node numbers are not checked here; Set's tree validation keeps them inside m_nodes and keeps
  // leaf numbers inside m_areas.
  const SGuideAreaNode& n = m_nodes[node];
  if (!(n.minX <= x && x <= n.maxX && n.minZ <= z && z <= n.maxZ)) return FALSE;
  if (n.IsLeaf()) {
    if (!IsInsideGuideArea(m_areas[n.first], x, z)) return FALSE;
    out = m_areas[n.first];
    return TRUE;
  }
  // The first child is searched before the second, so where areas overlap the first one found
  // wins.
  return Find(n.first, x, z, out) || Find(n.second, x, z, out);
}

BOOL CGuideAreaSet::FindArea(float x, float z, SGuideArea& out) const {
  // With no nodes there is no node 0 to start from.
  if (m_nodes.empty()) return FALSE;
  return Find(0, x, z, out);
}
