/*
 * Loads a navigation block into arrays of vertices, walls, triangles and portal path nodes, plus
 * two bounding-box trees, and validates every stored index before any query runs. Point queries
 * descend the triangle tree. Wall casts descend the wall tree nearest child first and keep only
 * crossings whose side matches m_wallSide, which each caller sets before casting. FindPath and
 * FindPathNear write the start and goal into vertex and path node slots 0 and 1 through
 * SetQueryNode. SearchPath then runs A* over the portals, BuildCornerPath walks the parent links
 * back into chains A and B, and PullString turns those chains into a corner route. The chains and
 * the work counters stay in members after a query.
 */
#include "land/NavMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/ByteReader.h"
#include "core/Geometry.h"
#include "land/BoxTree.h"

namespace {

// Length of the cast in CastToMesh, in mesh units; a wall farther than this along the direction is
// not found.
constexpr float kFarCast = 100000.0f;
// The path search gives up after this many pops per path node (reopened nodes
// may be popped again; a sound mesh needs far fewer).
constexpr std::size_t kPopsPerNode = 16;

// Reinterprets the bits of the reader's U32, so the float shares the reader's byte order; false
// once the bytes run out.
bool ReadF32(CByteReader& r, float& out) {
  DWORD bits;
  if (!r.ReadU32(bits)) return false;
  std::memcpy(&out, &bits, 4);
  return true;
}

// A box node is four floats then two WORD fields, 20 bytes; the && chain stops at the first short
// read.
bool ReadBoxNode(CByteReader& r, SNavBoxNode& n) {
  return ReadF32(r, n.minU) && ReadF32(r, n.minV) && ReadF32(r, n.maxU) && ReadF32(r, n.maxV) && r.ReadU16(n.first) &&
         r.ReadU16(n.second);
}

// A closed box test, so a point on a box's border is still searched below that node.
bool NodeBoxHolds(const SNavBoxNode& n, const CPosition2D& p) {
  return p.v >= n.minV && p.v <= n.maxV && p.u >= n.minU && p.u <= n.maxU;
}

// The box centre, used by CastWalls to pick which child to descend first.
CPosition2D NodeCentre(const SNavBoxNode& n) {
  return CPosition2D((n.minU + n.maxU) * 0.5f, (n.minV + n.maxV) * 0.5f);
}

}  // namespace

// A binary min-heap of path node (or corner) indices ordered by the f of
// their search records.
class CNavMesh::COpenList {
 public:
  // The heap stores only indices and reads f live from this reference, so the records must outlive
  // the list and f must be set before Push or Update.
  explicit COpenList(const std::vector<SNavSearchRecord>& records) : m_records(records) {}
  bool Empty() const { return m_heap.empty(); }
  void Push(WORD index) {
    m_heap.push_back(index);
    SiftUp(m_heap.size() - 1);
  }
  // Precondition: the heap is not empty; SearchPath checks Empty before each Pop.
  WORD Pop() {
    const WORD top = m_heap.front();
    m_heap.front() = m_heap.back();
    m_heap.pop_back();
    if (!m_heap.empty()) SiftDown(0);
    return top;
  }
  // After the f of `index` was lowered: find it and sift it up.
  void Update(WORD index) {
    // A linear search, so each Update costs O(heap size); it only sifts up, so it handles only a
    // lowered f.
    for (std::size_t i = 0; i < m_heap.size(); ++i) {
      if (m_heap[i] == index) {
        SiftUp(i);
        return;
      }
    }
  }

 private:
  float F(std::size_t i) const { return m_records[m_heap[i]].f; }
  void SiftUp(std::size_t i) {
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      // Written as a negated less-than, so equal f values stop the climb.
      if (!(F(i) < F(parent))) break;
      std::swap(m_heap[i], m_heap[parent]);
      i = parent;
    }
  }
  void SiftDown(std::size_t i) {
    for (;;) {
      const std::size_t l = 2 * i + 1, r = l + 1;
      std::size_t least = i;
      // Picks the smaller child; on a tie the parent stays and the sift ends.
      if (l < m_heap.size() && F(l) < F(least)) least = l;
      if (r < m_heap.size() && F(r) < F(least)) least = r;
      if (least == i) return;
      std::swap(m_heap[i], m_heap[least]);
      i = least;
    }
  }

  const std::vector<SNavSearchRecord>& m_records;
  std::vector<WORD> m_heap;
};

CNavMesh::CNavMesh() = default;

CNavMesh::~CNavMesh() {
  m_chainB.clear();
  m_chainA.clear();
  m_pathNodes.clear();
  m_triangleTree.clear();
  m_triangles.clear();
  m_wallTree.clear();
  m_walls.clear();
  m_vertices.clear();
}

// Emptying m_triangles is what makes IsEmpty true; the other arrays are emptied so that no stale
// index outlives a failed load.
void CNavMesh::Clear() {
  m_vertices.clear();
  m_walls.clear();
  m_wallTree.clear();
  m_triangles.clear();
  m_triangleTree.clear();
  m_pathNodes.clear();
  m_chainA.clear();
  m_chainB.clear();
}

// ---- loading -------------------------------------------------------------

BOOL CNavMesh::Load(IFile& file) {
  // Clearing first means every early return leaves an empty mesh.
  Clear();
  BYTE header[kNavHeaderSize];
  if (!ReadExactly(file, header, kNavHeaderSize)) return FALSE;
  CByteReader r(header, kNavHeaderSize);
  // The 12-byte header holds six WORD counts: vertices, walls, wall-tree nodes, triangles,
  // triangle-tree nodes and path nodes.
  WORD counts[6];
  for (WORD& c : counts) r.ReadU16(c);
  // The sum is taken in 64 bits so that counts up to 65535 cannot overflow it. Example: 10
  // vertices and 4 walls alone need 80 + 32 bytes.
  const std::uint64_t rest = std::uint64_t{kNavVertexSize} * counts[0] + std::uint64_t{kNavWallSize} * counts[1] +
                             std::uint64_t{kNavBoxNodeSize} * counts[2] + std::uint64_t{kNavTriangleSize} * counts[3] +
                             std::uint64_t{kNavBoxNodeSize} * counts[4] + std::uint64_t{kNavPathNodeSize} * counts[5];
  // Compared with the whole file length rather than the bytes left after the header, so this
  // rejects only counts no file of this size could hold; ReadExactly handles a shorter remainder.
  if (rest > file.GetLength()) return FALSE;
  // The header is copied back in front so LoadFromBytes parses one contiguous block with the same
  // checks.
  std::vector<BYTE> block(kNavHeaderSize + rest);
  std::memcpy(block.data(), header, kNavHeaderSize);
  if (!ReadExactly(file, block.data() + kNavHeaderSize, static_cast<DWORD>(rest))) return FALSE;
  return LoadFromBytes(block.data(), static_cast<DWORD>(block.size()));
}

BOOL CNavMesh::LoadFromBytes(const BYTE* data, DWORD size) {
  Clear();
  // A null pointer is read as zero bytes, so the count reads below fail instead of dereferencing
  // it.
  CByteReader r(data, data ? size : 0);
  WORD vertexCount, wallCount, wallNodeCount, triangleCount, triangleNodeCount, pathNodeCount;
  if (!r.ReadU16(vertexCount) || !r.ReadU16(wallCount) || !r.ReadU16(wallNodeCount) || !r.ReadU16(triangleCount) ||
      !r.ReadU16(triangleNodeCount) || !r.ReadU16(pathNodeCount))
    return FALSE;
  // Checking the whole need once up front is what lets the loops below ignore each read's result.
  const std::uint64_t need =
      std::uint64_t{kNavVertexSize} * vertexCount + std::uint64_t{kNavWallSize} * wallCount +
      std::uint64_t{kNavBoxNodeSize} * wallNodeCount + std::uint64_t{kNavTriangleSize} * triangleCount +
      std::uint64_t{kNavBoxNodeSize} * triangleNodeCount + std::uint64_t{kNavPathNodeSize} * pathNodeCount;
  // Remaining() counts the bytes after the six counts; trailing bytes beyond the need are
  // accepted.
  if (need > r.Remaining()) return FALSE;

  m_vertices.resize(vertexCount);
  for (CPosition2D& p : m_vertices) {
    ReadF32(r, p.u);
    ReadF32(r, p.v);
  }
  m_walls.resize(wallCount);
  for (SNavWall& w : m_walls) {
    // Wall endpoints are 32-bit indices; Validate checks them against the vertex count.
    r.ReadU32(w.a);
    r.ReadU32(w.b);
  }
  m_wallTree.resize(wallNodeCount);
  for (SNavBoxNode& n : m_wallTree) ReadBoxNode(r, n);
  m_triangles.resize(triangleCount);
  for (SNavTriangle& t : m_triangles) {
    for (WORD& v : t.vertex) r.ReadU16(v);
    for (WORD& n : t.node) r.ReadU16(n);
  }
  m_triangleTree.resize(triangleNodeCount);
  for (SNavBoxNode& n : m_triangleTree) ReadBoxNode(r, n);
  m_pathNodes.resize(pathNodeCount);
  for (SNavPathNode& n : m_pathNodes) {
    r.ReadU16(n.vertex);
    for (WORD& l : n.link) r.ReadU16(l);
    r.ReadU16(n.triangleA);
    r.ReadU16(n.triangleB);
  }
  // A failed validation clears the partly filled arrays, so the mesh is empty again.
  if (!Validate()) {
    Clear();
    return FALSE;
  }
  return TRUE;
}

// Bounds every stored index so that later queries can index the arrays without checks. The
// minimums reserve vertex and path node slots 0 and 1 for queries and make sure each tree has a
// root.
bool CNavMesh::Validate() const {
  const std::size_t V = m_vertices.size(), T = m_triangles.size(), P = m_pathNodes.size(), W = m_walls.size();
  if (V < 2 || P < 2 || T < 1 || m_wallTree.empty() || m_triangleTree.empty()) return false;
  for (const CPosition2D& p : m_vertices)
    if (!std::isfinite(p.u) || !std::isfinite(p.v)) return false;
  for (const SNavWall& w : m_walls)
    if (w.a >= V || w.b >= V) return false;
  for (const SNavTriangle& t : m_triangles) {
    for (WORD v : t.vertex)
      if (v >= V) return false;
    // Nodes 0 and 1 are the query placeholders, never a triangle's portal.
    for (WORD n : t.node)
      if (n != kNavNone && (n >= P || n < 2)) return false;
  }
  for (const SNavPathNode& n : m_pathNodes) {
    if (n.vertex >= V) return false;
    for (WORD l : n.link)
      if (l != kNavNone && l >= P) return false;
    if (n.triangleA != kNavNone && n.triangleA >= T) return false;
    if (n.triangleB != kNavNone && n.triangleB >= T) return false;
  }
  // SearchPath reads a node's point through its vertex field, and SetQueryNode writes only
  // vertices 0 and 1, so the query nodes must stand on those vertices.
  if (m_pathNodes[0].vertex != 0 || m_pathNodes[1].vertex != 1) return false;
  // A leaf is marked by second == 0, so node 0 (the root) can never appear as a second child.
  auto isLeaf = [](const SNavBoxNode& n) { return n.second == 0; };
  // Each tree is checked with the leaf test and a test that every leaf's item index is in range
  // for its array.
  if (!ValidateBoxTree(m_wallTree, isLeaf, [W](const SNavBoxNode& n) { return n.first < W; })) return false;
  if (!ValidateBoxTree(m_triangleTree, isLeaf, [T](const SNavBoxNode& n) { return n.first < T; })) return false;
  return true;
}

// ---- point and wall queries ------------------------------------------------

CPosition2D CNavMesh::GetTriangleCentroid(WORD triangle) const {
  // There is no bounds check, so triangle must be below the triangle count. Example: corners
  // (0,0), (3,0) and (0,3) give (1,1).
  const SNavTriangle& t = m_triangles[triangle];
  const CPosition2D& a = m_vertices[t.vertex[0]];
  const CPosition2D& b = m_vertices[t.vertex[1]];
  const CPosition2D& c = m_vertices[t.vertex[2]];
  return CPosition2D((a.u + b.u + c.u) / 3.0f, (a.v + b.v + c.v) / 3.0f);
}

// A depth-first descent pruned by the node boxes that returns the first triangle holding p,
// searching first before second. A point on a shared edge therefore gets whichever triangle is
// reached first. The size check makes a search of an empty tree answer kNavNone.
WORD CNavMesh::FindTriangle(WORD node, const CPosition2D& p) const {
  if (node >= m_triangleTree.size()) return kNavNone;
  const SNavBoxNode& n = m_triangleTree[node];
  if (!NodeBoxHolds(n, p)) return kNavNone;
  if (n.second == 0) {
    const SNavTriangle& t = m_triangles[n.first];
    return PointInTriangle2D(p, m_vertices[t.vertex[0]], m_vertices[t.vertex[1]], m_vertices[t.vertex[2]]) ? n.first
                                                                                                           : kNavNone;
  }
  const WORD found = FindTriangle(n.first, p);
  if (found != kNavNone) return found;
  return FindTriangle(n.second, p);
}

BOOL CNavMesh::IsOnMesh(const CPosition2D& p) const {
  return FindTriangle(0, p) != kNavNone;
}

// A node is skipped when the segment misses its box. A leaf counts only when IntersectSegments2D
// returns m_wallSide, so callers choose the crossing direction: IntersectWall, SearchPath and
// GetStopPoint use 1, and CastToMesh uses -1.
WORD CNavMesh::CastWalls(WORD node, const CPosition2D& s, const CPosition2D& e, CPosition2D& hit) const {
  const SNavBoxNode& n = m_wallTree[node];
  const D3DXVECTOR4 boxMin(n.minU, n.minV, 0.0f, 0.0f), boxMax(n.maxU, n.maxV, 0.0f, 0.0f);
  if (!SegmentHitsRect(s.AsXY(), (e - s).AsXY(), boxMin, boxMax)) return kNavNone;
  if (n.second == 0) {
    const SNavWall& w = m_walls[n.first];
    const CPosition2D& a = m_vertices[w.a];
    const CPosition2D& b = m_vertices[w.b];
    D3DXVECTOR4 h;
    if (IntersectSegments2D(s.AsXY(), (e - s).AsXY(), a.AsXY(), (b - a).AsXY(), &h) != m_wallSide) return kNavNone;
    hit = CPosition2D(h.x, h.y);
    return n.first;
  }
  // The child whose box centre is nearer s is cast first. Its hit then shortens the segment for
  // the other child, which can report only a crossing before that hit.
  WORD nearer = n.first, farther = n.second;
  const float d1 = DistanceSquared2D(s, NodeCentre(m_wallTree[n.first]));
  const float d2 = DistanceSquared2D(s, NodeCentre(m_wallTree[n.second]));
  if (d2 < d1) std::swap(nearer, farther);
  CPosition2D first;
  const WORD rc = CastWalls(nearer, s, e, first);
  // Example: if the nearer child hits 5 units along a 100-unit segment, the farther child is
  // tested only over those 5 units.
  const CPosition2D end = rc == kNavNone ? e : first;
  CPosition2D second;
  const WORD rc2 = CastWalls(farther, s, end, second);
  if (rc2 == kNavNone) {
    if (rc != kNavNone) hit = first;
    return rc;
  }
  // When both children hit, the crossing nearer s wins; on a tie the nearer child's hit stays.
  if (rc == kNavNone || DistanceSquared2D(second, s) < DistanceSquared2D(first, s)) {
    hit = second;
    return rc2;
  }
  hit = first;
  return rc;
}

// m_wallSide is set to 1 here because CastToMesh leaves it at -1.
BOOL CNavMesh::IntersectWall(const D3DXVECTOR4 ray[2], SNavWallHit& hit) {
  if (m_wallTree.empty()) return FALSE;
  m_wallSide = 1;
  const CPosition2D s = CPosition2D::FromWorld(ray[0]);
  const CPosition2D e = CPosition2D::FromWorld(ray[1]);
  CPosition2D point;
  const WORD w = CastWalls(0, s, e, point);
  if (w == kNavNone) return FALSE;
  const SNavWall& wall = m_walls[w];
  const CPosition2D d = m_vertices[wall.b] - m_vertices[wall.a];
  hit.hit = 1;
  hit.wall = w;
  hit.record = &wall;
  hit.point = point.ToWorld(0.0f);
  hit.normal = D3DXVECTOR4(-d.u, 0.0f, d.v, 0.0f);
  return TRUE;
}

// Casts kFarCast units along dir with m_wallSide -1, then steps one dir length past the crossing
// so the point lands beyond the wall. That is 1 unit for the unit directions its callers pass. The
// result is kNavNone when no wall is crossed or the stepped point lies in no triangle.
WORD CNavMesh::CastToMesh(const CPosition2D& src, const CPosition2D& dir, CPosition2D& dst) {
  const CPosition2D far = src + dir * kFarCast;
  m_wallSide = -1;
  CPosition2D hit;
  if (CastWalls(0, src, far, hit) == kNavNone) return kNavNone;
  dst = hit + dir;
  return FindTriangle(0, dst);
}

// With no triangles, p comes back unchanged as out, together with kNavNone.
WORD CNavMesh::FindNearestWalkable(const CPosition2D& p, CPosition2D& out) {
  if (IsEmpty()) {
    out = p;
    return kNavNone;
  }
  // The largest finite float, so the first successful cast always takes the lead.
  float best = 3.4028235e38f;
  WORD answer = kNavNone;
  CPosition2D dir(0.0f, 1.0f);
  const float k = 0.7071069f;
  for (int i = 0; i < 8; ++i) {
    CPosition2D candidate;
    const WORD t = CastToMesh(p, dir, candidate);
    if (t != kNavNone) {
      const float d = DistanceSquared2D(p, candidate);
      if (d < best) {
        out = candidate;
        best = d;
        answer = t;
      }
    }
    // k is about sin 45 = cos 45, so each step turns dir 45 degrees from +v towards +u: (0,1)
    // becomes (0.707,0.707), then (1,0).
    dir = CPosition2D((dir.u + dir.v) * k, (dir.v - dir.u) * k);
  }
  // Reached only when all eight casts missed. One cast then aims at triangle 0's centroid; when
  // that misses too, or p sits on the centroid, the centroid itself is returned with triangle 0.
  if (answer != kNavNone) return answer;
  const CPosition2D c = GetTriangleCentroid(0);
  CPosition2D toward = c - p;
  const float len = std::sqrt(Dot2D(toward, toward));
  if (len > 0.0f) {
    toward = toward * (1.0f / len);
    const WORD t = CastToMesh(p, toward, out);
    if (t != kNavNone) return t;
  }
  out = c;
  return 0;
}

// ---- path search -----------------------------------------------------------

void CNavMesh::SetQueryNode(int slot, WORD triangle, const CPosition2D& point) {
  // Writes the query point into vertex slot `slot` (0 start, 1 goal). A kNavNone triangle is
  // replaced by FindNearestWalkable's triangle and the point by the walkable point it found; on a
  // non-empty mesh that triangle is never kNavNone.
  if (triangle == kNavNone) {
    CPosition2D found;
    triangle = FindNearestWalkable(point, found);
    m_vertices[slot] = found;
  } else {
    m_vertices[slot] = point;
  }
  SNavPathNode& node = m_pathNodes[slot];
  const SNavTriangle& t = m_triangles[triangle];
  // Only links 0..2 are set, one per edge of the triangle; link[3] and triangleB keep their
  // previous values. SearchPath leaves slot 0 through these three links and recognises slot 1 by
  // triangleA.
  for (int k = 0; k < 3; ++k) node.link[k] = t.node[k];
  node.triangleA = triangle;
}

// An end in no triangle is moved by SetQueryNode, so route[0] can differ from start.
BOOL CNavMesh::FindPath(const CPosition2D& start, const CPosition2D& goal, std::vector<CPosition2D>& route) {
  if (IsEmpty()) {
    route.clear();
    return FALSE;
  }
  const WORD a = FindTriangle(0, start);
  const WORD b = FindTriangle(0, goal);
  SetQueryNode(0, a, start);
  SetQueryNode(1, b, goal);
  if (!SearchPath(route)) {
    route.clear();
    return FALSE;
  }
  return TRUE;
}

BOOL CNavMesh::SearchPath(std::vector<CPosition2D>& route) {
  m_chainA.clear();
  m_chainB.clear();
  // Resetting the counters makes GetLastPathWork report only this search.
  m_pathWork = {};
  m_wallSide = 1;
  CPosition2D hit;
  // When the straight segment from start to goal leaves no wall, the route is just the two points
  // and the chains stay empty.
  if (CastWalls(0, m_vertices[0], m_vertices[1], hit) == kNavNone) {
    route.assign({m_vertices[0], m_vertices[1]});
    return TRUE;
  }
  const std::size_t count = m_pathNodes.size();
  auto point = [this](WORD n) { return m_vertices[m_pathNodes[n].vertex]; };
  const CPosition2D goalPoint = point(1);
  // The estimate is 1.2 times the straight distance, so it can exceed the true cost and the first
  // route found need not be the shortest. Example: a node 10 units from the goal gets f = g + 12.
  auto estimate = [&](WORD n) { return 1.2f * Distance2D(point(n), goalPoint); };

  std::vector<SNavSearchRecord> records(count);
  COpenList open(records);
  records[0].state = 1;
  records[0].f = estimate(0);
  open.Push(0);
  // Any portal of the goal's triangle reaches the goal: such a node gets node 1 as a neighbour in
  // place of that triangle's other portals.
  const WORD goalTriangle = m_pathNodes[1].triangleA;
  std::size_t pops = 0;
  while (!open.Empty()) {
    // Reopened nodes can be popped again, so the loop is capped at 16 pops per node, e.g. 1600 for
    // 100 path nodes.
    if (++pops > kPopsPerNode * count) return FALSE;
    ++m_pathWork.nodesExpanded;
    const WORD m = open.Pop();
    // The search stops when the goal is popped, not when it is first reached, so a better parent
    // found in between still counts.
    if (m == 1) return BuildCornerPath(records, route);
    const SNavPathNode& node = m_pathNodes[m];
    WORD neighbours[4];
    int n = 0;
    // The start node has up to three portals from SetQueryNode; any other node has two portals on
    // each side, side A first.
    if (m == 0) {
      for (int k = 0; k < 3; ++k) neighbours[n++] = node.link[k];
    } else {
      if (node.triangleA == goalTriangle) {
        neighbours[n++] = 1;
      } else {
        neighbours[n++] = node.link[0];
        neighbours[n++] = node.link[1];
      }
      if (node.triangleB == goalTriangle) {
        neighbours[n++] = 1;
      } else {
        neighbours[n++] = node.link[2];
        neighbours[n++] = node.link[3];
      }
    }
    for (int i = 0; i < n; ++i) {
      const WORD t = neighbours[i];
      if (t == kNavNone || t >= count || t == records[m].parent) continue;
      const float g = records[m].g + Distance2D(point(m), point(t));
      SNavSearchRecord& rec = records[t];
      // A node that is open or closed is updated only for a strictly smaller g.
      if (rec.state != 0 && !(g < rec.g)) continue;
      rec.g = g;
      rec.parent = m;
      rec.f = g + estimate(t);
      // A closed node with a smaller g returns to unvisited without a push; it re-enters the open
      // list only when a later relaxation reaches it in that state.
      if (rec.state == 2) {
        rec.state = 0;
      } else if (rec.state == 1) {
        open.Update(t);
      } else {
        rec.state = 1;
        open.Push(t);
      }
    }
    records[m].state = 2;
  }
  return FALSE;
}

// The shared triangle is c's triangleA when next also borders it, else c's triangleB. The portal
// is that triangle's edge whose node is c, returned as first = vertex[k] and second = vertex[k+1].
// False when the triangle is absent or c is none of its edges.
bool CNavMesh::GetPortal(WORD c, WORD next, WORD& first, WORD& second) const {
  const SNavPathNode& pc = m_pathNodes[c];
  const SNavPathNode& pn = m_pathNodes[next];
  const WORD triangle = (pc.triangleA == pn.triangleA || pc.triangleA == pn.triangleB) ? pc.triangleA : pc.triangleB;
  if (triangle == kNavNone || triangle >= m_triangles.size()) return false;
  const SNavTriangle& t = m_triangles[triangle];
  for (int k = 0; k < 3; ++k) {
    if (t.node[k] == c) {
      first = t.vertex[k];
      second = t.vertex[(k + 1) % 3];
      return true;
    }
  }
  return false;
}

CPosition2D CNavMesh::ChainPoint(const std::vector<SNavChainEntry>& chain, int index) const {
  return m_vertices[chain[index].vertex];
}

// Walks the parents back from the goal and turns each portal crossed into a vertex on chain A or
// chain B. Both chains start with the goal vertex 1 and end with the start vertex 0. order records
// every added entry for PullString.
BOOL CNavMesh::BuildCornerPath(const std::vector<SNavSearchRecord>& records, std::vector<CPosition2D>& route) {
  std::vector<SNavChainEntry>& A = m_chainA;
  std::vector<SNavChainEntry>& B = m_chainB;
  A.clear();
  B.clear();
  A.reserve(100);
  B.reserve(100);
  A.push_back({1, kNavNone, kNavNone});
  B.push_back({1, kNavNone, kNavNone});
  // kNavNone means the goal has no parent, so no route can be built.
  const WORD F = records[1].parent;
  if (F == kNavNone) return FALSE;
  if (F == 0) {
    route.assign({m_vertices[0], m_vertices[1]});
    return TRUE;
  }
  WORD first, second;
  // The last portal before the goal opens both chains: its second vertex on A and its first on B,
  // each facing the goal entry.
  if (!GetPortal(F, 1, first, second)) return FALSE;
  A.push_back({second, 1, 1});
  B.push_back({first, 1, 1});
  // The chains' entries in the order they were added, for the string pull.
  std::vector<SNavChainRef> order{{true, 1}, {false, 1}};
  WORD G = F;
  std::size_t steps = 0;
  for (WORD a = records[G].parent; a != kNavNone; a = records[a].parent) {
    // Guards against a parent cycle and keeps the chain sizes below kNavNone - 1, so the WORD
    // indices and the from/to fields cannot wrap.
    if (++steps > records.size() || A.size() >= kNavNone - 1 || B.size() >= kNavNone - 1) return FALSE;
    if (a != 0) {
      if (!GetPortal(a, G, first, second)) return FALSE;
      // Consecutive portals bound one triangle and so share a vertex. When the new portal's second
      // vertex is already A's end, only its first vertex is new and goes on B, facing A's last
      // entry, whose to grows by one. Otherwise the new vertex goes on A.
      if (second == A.back().vertex) {
        B.push_back({first, static_cast<WORD>(A.size() - 1), static_cast<WORD>(A.size() - 1)});
        ++A.back().to;
        order.push_back({false, static_cast<WORD>(B.size() - 1)});
      } else {
        A.push_back({second, static_cast<WORD>(B.size() - 1), static_cast<WORD>(B.size() - 1)});
        ++B.back().to;
        order.push_back({true, static_cast<WORD>(A.size() - 1)});
      }
    } else {
      // Reaching the start ends both chains with vertex 0; order gets it once on chain A, since
      // the route finishes along the left side.
      A.push_back({0, kNavNone, kNavNone});
      B.push_back({0, kNavNone, kNavNone});
      order.push_back({true, static_cast<WORD>(A.size() - 1)});
    }
    G = a;
  }
  // The walk has to end at the start node; any other end rejects the route.
  if (G != 0) return FALSE;

  return PullString(order, route);
}

// The shortest path through the corridor, found with a funnel: from the goal
// (the apex) the corridor's vertices come in the order the chains were built,
// chain A on the left of a walk from the goal towards the start and chain B on
// the right. Each side of the funnel is the taut string from the apex to that
// side's newest vertex, so it only ever turns one way; a new vertex cuts off
// the end of its own side that no longer bends towards it, and when it crosses
// the other side the apex moves along that side, each vertex passed becoming
// a corner of the route. Every vertex enters and leaves the funnel once, so
// the work is linear in the corridor's length.
//
// A string that only touches a vertex bends there when the vertex is a corner
// of its chain (chain A turning left, chain B turning left or running
// straight), so routes along a row of aligned corners keep every corner; it
// runs past the other vertices (the inner vertices of a straight wall of chain
// A, corners turning away).
BOOL CNavMesh::PullString(const std::vector<SNavChainRef>& order, std::vector<CPosition2D>& route) {
  struct SFunnelPoint {
    CPosition2D p;
    SNavChainRef ref;
    bool corner = true;  // the string bends here when it touches it
  };
  // An inner entry is a corner according to the turn its chain makes there; the first and last
  // entries, the goal and the start, always count as corners.
  auto entry = [this](const SNavChainRef& ref) {
    const std::vector<SNavChainEntry>& chain = ref.onChainA ? m_chainA : m_chainB;
    const int i = ref.index;
    SFunnelPoint n{ChainPoint(chain, i), ref, true};
    if (i > 0 && i + 1 < static_cast<int>(chain.size())) {
      const float x = Cross2D(ChainPoint(chain, i + 1) - n.p, n.p - ChainPoint(chain, i - 1));
      n.corner = ref.onChainA ? x < 0.0f : x >= 0.0f;
    }
    return n;
  };
  // The funnel as a deque in one array: [head, apex) the left side (its end
  // at head), (apex, tail) the right side (its end at tail - 1).
  const std::size_t mid = order.size() + 1;
  // Each side can grow by at most one slot per entry: the left side downward from mid, the right
  // side upward from mid + 1. Example: 4 entries give mid = 5 and 11 slots, with the apex starting
  // at 5.
  std::vector<SFunnelPoint> funnel(2 * mid + 1);
  std::size_t head = mid, apex = mid, tail = mid + 1;
  // The funnel starts with chain A's entry 0, the goal, as the apex.
  funnel[apex] = entry({true, 0});
  std::vector<SNavChainRef> corners;  // goal first
  m_pathWork.corridorEntries = order.size();
  // steps refers into m_pathWork, so the count lands there directly.
  std::size_t& steps = m_pathWork.funnelSteps;
  // The string a -> b -> n does not bend at b (turn: +1 for the side's own
  // turn, -1 for the other); touching counts as bending at a corner, unless n
  // lies back towards a.
  auto straightens = [](const SFunnelPoint& a, const SFunnelPoint& b, const CPosition2D& n, float turn) {
    // turn flips the sign for the right side, so one test serves both sides.
    const float x = Cross2D(b.p - a.p, n - b.p) * turn;
    if (x != 0.0f) return x < 0.0f;
    return !b.corner || Dot2D(b.p - a.p, n - b.p) < 0.0f;
  };
  auto addLeft = [&](const SFunnelPoint& n) {
    // Cut the left side's end while it turns away from n.
    while (head < apex) {
      ++steps;
      // funnel[head] is the left side's end and funnel[head + 1] the point before it.
      if (!straightens(funnel[head + 1], funnel[head], n.p, 1.0f)) break;
      ++head;
    }
    // n crosses the right side: move the apex along it.
    if (head == apex) {
      while (apex + 1 < tail) {
        ++steps;
        const SFunnelPoint& a = funnel[apex];
        const SFunnelPoint& b = funnel[apex + 1];
        // When n lies past the right side's segment from the apex (x < 0), or is collinear and
        // beyond a corner point, the apex advances and the old apex becomes a route corner.
        const float x = Cross2D(b.p - a.p, n.p - a.p);
        if (!(x < 0.0f || (x == 0.0f && b.corner && Dot2D(b.p - a.p, n.p - b.p) > 0.0f))) break;
        corners.push_back(a.ref);
        // The left side is empty at the new apex, so head follows it.
        head = ++apex;
      }
    }
    // n becomes the left side's new end.
    funnel[--head] = n;
  };
  // Mirrors addLeft, with the turn sign and the direction in the array reversed.
  auto addRight = [&](const SFunnelPoint& n) {
    while (tail - 1 > apex) {
      ++steps;
      if (!straightens(funnel[tail - 2], funnel[tail - 1], n.p, -1.0f)) break;
      --tail;
    }
    if (tail - 1 == apex) {
      while (apex > head) {
        ++steps;
        const SFunnelPoint& a = funnel[apex];
        const SFunnelPoint& b = funnel[apex - 1];
        const float x = Cross2D(b.p - a.p, n.p - a.p);
        if (!(x > 0.0f || (x == 0.0f && b.corner && Dot2D(b.p - a.p, n.p - b.p) > 0.0f))) break;
        corners.push_back(a.ref);
        // The apex moves down one slot, and tail is reset so the right side is empty again.
        tail = --apex + 1;
      }
    }
    funnel[tail++] = n;
  };
  for (const SNavChainRef& ref : order) {
    if (ref.onChainA)
      addLeft(entry(ref));
    else
      addRight(entry(ref));
  }
  // The start came last on the left: the rest of the route is the left side.
  for (std::size_t i = apex + 1; i-- > head;) corners.push_back(funnel[i].ref);
  // corners run from the goal, so they are written in reverse, making route[0] the start; each
  // point is placed by GetCornerPoint, not taken as the raw vertex.
  route.resize(corners.size());
  for (std::size_t j = 0; j < corners.size(); ++j) {
    const SNavChainRef& ref = corners[corners.size() - 1 - j];
    route[j] = GetCornerPoint(ref.onChainA, ref.index);
  }
  return TRUE;
}

// The first and last entries (goal and start) come back exact. An inner entry's neighbours are
// ordered previous-next on chain A and next-previous on chain B, so OffsetCorner2D moves both
// chains' corners 1 unit off their edges.
CPosition2D CNavMesh::GetCornerPoint(bool onChainA, int i) const {
  const std::vector<SNavChainEntry>& chain = onChainA ? m_chainA : m_chainB;
  if (i < 0 || i >= static_cast<int>(chain.size())) return CPosition2D();
  if (i == 0) return ChainPoint(chain, 0);
  if (i == static_cast<int>(chain.size()) - 1) return ChainPoint(chain, i);
  const CPosition2D a = onChainA ? ChainPoint(chain, i - 1) : ChainPoint(chain, i + 1);
  const CPosition2D b = ChainPoint(chain, i);
  const CPosition2D c = onChainA ? ChainPoint(chain, i + 1) : ChainPoint(chain, i - 1);
  const CPosition2D offset = OffsetCorner2D(a, b, c, 1.0f);
  if (!(offset == b)) return offset;
  // Along a straight edge the offset lines do not meet: keep the corner 1 unit
  // off the edge all the same, so that routes never run on a wall's line.
  const CPosition2D n(b.v - a.v, a.u - b.u);
  // n is the edge a -> b turned a quarter turn. Example: a = (0,0) and b = (2,0) give n = (0,-2),
  // so the corner moves to (2,-1).
  const float len = std::sqrt(Dot2D(n, n));
  return len > 0.0f ? b + n * (1.0f / len) : b;
}

// ---- stopping near a target ------------------------------------------------

void CNavMesh::CollectTrianglesNear(WORD node, const CPosition2D& p, float r, std::vector<WORD>& out) const {
  // Boxes are grown by r on every side for the prune; a leaf adds its triangle when
  // TriangleNearCircle2D accepts the circle of radius r about p. Triangles come out in depth-first
  // order, first child before second.
  const SNavBoxNode& n = m_triangleTree[node];
  if (p.u + r < n.minU || p.u - r > n.maxU || p.v + r < n.minV || p.v - r > n.maxV) return;
  if (n.second == 0) {
    const SNavTriangle& t = m_triangles[n.first];
    if (TriangleNearCircle2D(p, r, m_vertices[t.vertex[0]], m_vertices[t.vertex[1]], m_vertices[t.vertex[2]]))
      out.push_back(n.first);
    return;
  }
  CollectTrianglesNear(n.first, p, r, out);
  CollectTrianglesNear(n.second, p, r, out);
}

// Picks a point on a -> b that stops nearDistance short of b, or short of a wall in between.
BOOL CNavMesh::GetStopPoint(const CPosition2D& a, const CPosition2D& b, float nearDistance, float farDistance,
                            CPosition2D& out) {
  const float len = Distance2D(a, b);
  // A zero-length walk stops where it is (no 0/0 below).
  if (nearDistance > len || len <= 0.0f) {
    out = a;
    return TRUE;
  }
  m_wallSide = 1;
  CPosition2D hit;
  if (CastWalls(0, a, b, hit) == kNavNone) {
    // With no wall, the stop lies nearDistance short of b. Example: a = (0,0), b = (10,0) and
    // nearDistance 3 give (7,0).
    out = b - (b - a) * (nearDistance / len);
    return TRUE;
  }
  // g is how far along a -> b to go: no closer than 1 unit to the wall hit and no farther than the
  // nearDistance stop. Example: length 10, hit 4 units from b and nearDistance 3 give min(10 - 4 -
  // 1, 7) = 5.
  float g = std::min(len - Distance2D(hit, b) - 1.0f, len - nearDistance);
  if (g < 0.01f) g = 0.01f;
  // The walk stops len - g from b, so that distance must be below farDistance; in the example,
  // farDistance must exceed 5. On failure out is left as it was.
  if (!(farDistance > len - g)) return FALSE;
  out = a + (b - a) * (g / len);
  return TRUE;
}

BOOL CNavMesh::FindPathNear(const CPosition2D& start, const CPosition2D& target, float nearDistance, float farDistance,
                            CPosition2D& out) {
  if (IsEmpty()) return FALSE;
  // Only the start slot is set here; the goal slot is set below for the chosen triangle.
  SetQueryNode(0, FindTriangle(0, start), start);
  if (nearDistance * nearDistance > DistanceSquared2D(start, target)) {
    out = target;
    return TRUE;
  }
  std::vector<WORD> near;
  CollectTrianglesNear(0, target, farDistance, near);
  if (near.empty()) return FALSE;
  // The candidate whose centroid is nearest the start; on a tie the earlier candidate stays.
  WORD chosen = near[0];
  float best = DistanceSquared2D(start, GetTriangleCentroid(chosen));
  for (std::size_t i = 1; i < near.size(); ++i) {
    const float d = DistanceSquared2D(start, GetTriangleCentroid(near[i]));
    if (d < best) {
      best = d;
      chosen = near[i];
    }
  }
  std::vector<CPosition2D> route;
  // The first search aims at the chosen triangle's centroid.
  SetQueryNode(1, chosen, GetTriangleCentroid(chosen));
  if (!SearchPath(route)) return FALSE;
  // route[size - 2] is the corner before the centroid; when GetStopPoint accepts, the walk goes
  // straight from it towards the target.
  if (GetStopPoint(route[route.size() - 2], target, nearDistance, farDistance, out)) return TRUE;
  const SNavTriangle& t = m_triangles[chosen];
  // Otherwise the answer falls back to the point of the chosen triangle nearest the target.
  const CPosition2D q =
      NearestPointOnTriangle2D(target, m_vertices[t.vertex[0]], m_vertices[t.vertex[1]], m_vertices[t.vertex[2]]);
  out = q;
  // If that point is within nearDistance, a search to it stops on the first leg entering the
  // nearDistance circle; otherwise the walk goes from it towards the target. out keeps q when a
  // GetStopPoint call below fails or no leg enters the circle.
  if (nearDistance * nearDistance > DistanceSquared2D(q, target)) {
    SetQueryNode(1, chosen, q);
    if (!SearchPath(route)) return FALSE;
    for (std::size_t j = 1; j < route.size(); ++j) {
      if (nearDistance * nearDistance > DistanceSquared2D(route[j], target)) {
        GetStopPoint(route[j - 1], route[j], nearDistance, farDistance, out);
        break;
      }
    }
  } else {
    GetStopPoint(q, target, nearDistance, farDistance, out);
  }
  return TRUE;
}
