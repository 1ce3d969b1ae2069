/*
 * Loads and queries the triangle collision shape of a ground object. ReadCollisionArrays decodes
 * little-endian vertex and node records from a file into two arrays. ValidateGeometry requires
 * every vertex coordinate to be finite and the tree to be well formed, and Load and SetGeometry
 * both leave the shape empty when either step fails. RayCast hands the tree walk to
 * CastCollisionTree with HitLeaf as the per-leaf test, which takes each leaf's triangle as the
 * three consecutive vertices starting at its first index.
 */
#include "land/GroundModelCollision.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/ByteReader.h"
#include "core/Geometry.h"
#include "land/BoxTree.h"

namespace {
// Assembles the four bytes little-endian and copies the bit pattern into a float, so the result
// depends neither on host byte order nor on the alignment of p.
float F32(const BYTE* p) {
  float f;
  const DWORD bits = static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
                     (static_cast<DWORD>(p[3]) << 24);
  std::memcpy(&f, &bits, 4);
  return f;
}
DWORD U32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
}  // namespace

bool ReadCollisionArrays(IFile& file, DWORD count, DWORD nodeCount, std::vector<D3DXVECTOR4>& vertices,
                         std::vector<SCollisionNode>& nodes) {
  vertices.clear();
  nodes.clear();
  // Both sizes are computed in 64 bits so large counts cannot wrap before the length check; for
  // example, a count of 0x40000000 vertices needs more than 32 bits of bytes.
  const std::uint64_t vertexBytes = std::uint64_t{count} * kCollisionVertexSize;
  const std::uint64_t nodeBytes = std::uint64_t{nodeCount} * kCollisionNodeSize;
  // The check is against the whole file length, not the bytes left after the current position; a
  // short read is caught by ReadExactly instead.
  if (vertexBytes + nodeBytes > file.GetLength()) return false;
  std::vector<BYTE> bytes(static_cast<std::size_t>(vertexBytes + nodeBytes));
  // One read fills both arrays: the vertex records come first, and the node records follow them
  // directly.
  if (!ReadExactly(file, bytes.data(), static_cast<DWORD>(bytes.size()))) return false;
  vertices.resize(count);
  const BYTE* p = bytes.data();
  for (D3DXVECTOR4& v : vertices) {
    // Only x, y and z are stored per vertex; w is set to 1 so the points work as homogeneous
    // positions.
    v = D3DXVECTOR4(F32(p), F32(p + 4), F32(p + 8), 1.0f);
    p += kCollisionVertexSize;
  }
  nodes.resize(nodeCount);
  for (SCollisionNode& n : nodes) {
    // Node layout: min xyz, max xyz, then two 32-bit indices, which HitLeaf reads on a leaf as the
    // first vertex of its triangle.
    n.minX = F32(p), n.minY = F32(p + 4), n.minZ = F32(p + 8);
    n.maxX = F32(p + 12), n.maxY = F32(p + 16), n.maxZ = F32(p + 20);
    n.first = U32(p + 24), n.second = U32(p + 28);
    p += kCollisionNodeSize;
  }
  return true;
}

bool ValidateCollisionTree(const std::vector<SCollisionNode>& nodes, std::size_t vertexCount) {
  // The leaf test uses 64-bit arithmetic so a first index near 0xFFFFFFFF cannot wrap past the
  // bound that keeps HitLeaf's three vertex reads in range.
  return ValidateBoxTree(
      nodes, [](const SCollisionNode& n) { return n.IsLeaf(); },
      [vertexCount](const SCollisionNode& n) { return std::uint64_t{n.first} + 2 < vertexCount; });
}

CGroundModelCollision::~CGroundModelCollision() = default;

void CGroundModelCollision::Clear() {
  m_vertices.clear();
  m_nodes.clear();
}

bool CGroundModelCollision::ValidateGeometry() const {
  for (const D3DXVECTOR4& v : m_vertices)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  return ValidateCollisionTree(m_nodes, m_vertices.size());
}

BOOL CGroundModelCollision::Load(IFile& file, DWORD vertexCount, DWORD nodeCount) {
  Clear();
  if (!ReadCollisionArrays(file, vertexCount, nodeCount, m_vertices, m_nodes) || !ValidateGeometry()) {
    // ReadCollisionArrays may already have filled the arrays before validation failed, so they are
    // emptied again.
    Clear();
    return FALSE;
  }
  return TRUE;
}

BOOL CGroundModelCollision::SetGeometry(std::vector<D3DXVECTOR4> vertices, std::vector<SCollisionNode> nodes) {
  // The arrays are installed before validation because ValidateGeometry checks the members, not
  // the arguments.
  m_vertices = std::move(vertices);
  m_nodes = std::move(nodes);
  if (!ValidateGeometry()) {
    Clear();
    return FALSE;
  }
  return TRUE;
}

BOOL CGroundModelCollision::HitLeaf(const SCollisionNode& leaf, const D3DXVECTOR4& start, const D3DXVECTOR4& end,
                                    SGroundHit& hit) const {
  D3DXVECTOR4 point, normal;
  if (IntersectSegmentTriangle(start, end, m_vertices[leaf.first], m_vertices[leaf.first + 1],
                               m_vertices[leaf.first + 2], &point, &normal) == 0)
    return FALSE;
  // Kind 0 marks a model-triangle hit; CastCollisionTree seeds its second search with kind -1.
  hit.kind = 0;
  hit.point = point;
  hit.normal = normal;
  return TRUE;
}

BOOL CGroundModelCollision::RayCast(DWORD node, const D3DXVECTOR4 ray[2], SGroundHit& hit) const {
  // An out-of-range node, which includes every node of an empty shape, answers no hit instead of
  // indexing past the array.
  if (node >= m_nodes.size()) return FALSE;
  auto leaf = [this](const SCollisionNode& n, const D3DXVECTOR4& s, const D3DXVECTOR4& e, SGroundHit& h) {
    return HitLeaf(n, s, e, h);
  };
  return CastCollisionTree(m_nodes, node, ray[0], ray[1], hit, leaf);
}
