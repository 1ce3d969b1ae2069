// CNavMesh: the two-dimensional walk mesh of a land field. It answers which
// triangle holds a point, where a segment first crosses a wall, which
// walkable point lies nearest to a point off the mesh, which corner route
// leads from one point to another (A* over the portals between triangles,
// then a string pulled taut through the corridor of triangles found), and
// where a walker should stop short of a target.
//
// Mesh points are (u, v) = (world z, world x) (CPosition2D). Vertices 0 and 1
// and path nodes 0 and 1 are the start and goal of the current path query and
// are overwritten by every query, so the queries are not reentrant.
#pragma once

#include <cstddef>
#include <vector>

#include "core/File.h"
#include "land/Geometry2D.h"

inline constexpr WORD kNavNone = 0xFFFF;

// A one-sided wall from vertex a to vertex b; the walkable side is on its
// right (cross(b - a, p - a) < 0 for a walkable p near it).
struct SNavWall {
  DWORD a = 0;
  DWORD b = 0;
};

// A node of the wall tree or the triangle tree. second == 0 marks a leaf whose
// first is a wall or triangle index; any other node has children first and
// second. Node 0 is the root.
struct SNavBoxNode {
  float minU = 0.0f;
  float minV = 0.0f;
  float maxU = 0.0f;
  float maxV = 0.0f;
  WORD first = 0;
  WORD second = 0;
};

// A walkable triangle, counter-clockwise. node[k] is the path node of the edge
// vertex[k] -> vertex[(k + 1) % 3], kNavNone where no triangle lies across.
struct SNavTriangle {
  WORD vertex[3] = {0, 0, 0};
  WORD node[3] = {kNavNone, kNavNone, kNavNone};
};

// A node of the path graph: one per edge shared by two triangles (a portal),
// plus the placeholders 0 (start) and 1 (goal). link[0..1] are the other
// portals of triangleA, link[2..3] those of triangleB (kNavNone where none).
struct SNavPathNode {
  WORD vertex = 0;
  WORD link[4] = {kNavNone, kNavNone, kNavNone, kNavNone};
  WORD triangleA = kNavNone;
  WORD triangleB = kNavNone;
};

// One entry of a corner chain: a corridor vertex and the range [from, to] of
// entries of the other chain that face it.
struct SNavChainEntry {
  WORD vertex = 0;
  WORD from = kNavNone;
  WORD to = kNavNone;
};

// What IntersectWall hit: the wall, the point (x = v, y = 0, z = u, w = 1) and
// the wall's unnormalised normal (-du, 0, dv, 0) for (du, dv) = b - a.
struct SNavWallHit {
  int hit = 0;
  int wall = -1;
  const SNavWall* record = nullptr;
  D3DXVECTOR4 point;
  D3DXVECTOR4 normal;
};

// Sizes of the navigation block's records in bytes.
inline constexpr DWORD kNavHeaderSize = 12;
inline constexpr DWORD kNavVertexSize = 8;
inline constexpr DWORD kNavWallSize = 8;
inline constexpr DWORD kNavBoxNodeSize = 20;
inline constexpr DWORD kNavTriangleSize = 12;
inline constexpr DWORD kNavPathNodeSize = 14;

// What one path search did, counted for tests that bound its work: path
// nodes taken from the open list, corridor entries given to the string pull,
// and the turns the string pull tested.
struct SNavPathWork {
  std::size_t nodesExpanded = 0;
  std::size_t corridorEntries = 0;
  std::size_t funnelSteps = 0;
};

class CNavMesh {
 public:
  CNavMesh();
  ~CNavMesh();
  CNavMesh(const CNavMesh&) = delete;
  CNavMesh& operator=(const CNavMesh&) = delete;

  // Empties the mesh: every query then finds nothing.
  void Clear();
  // Reads a navigation block at the file's position. Checks every count
  // against the file and every index against its array (at least 2 vertices
  // and path nodes, 1 triangle and 1 node per tree, node 0 and 1 standing on
  // vertices 0 and 1, proper trees without shared nodes or cycles). FALSE and
  // an empty mesh on any failure.
  BOOL Load(IFile& file);
  // Parses a navigation block held in memory, with the same checks as Load.
  BOOL LoadFromBytes(const BYTE* data, DWORD size);
  BOOL IsEmpty() const { return m_triangles.empty(); }

  // The triangle holding p, searched from `node` of the triangle tree (0 is
  // the root); kNavNone when none does.
  WORD FindTriangle(WORD node, const CPosition2D& p) const;
  // A triangle holds p (edges included).
  BOOL IsOnMesh(const CPosition2D& p) const;
  // The segment ray[0] -> ray[1] (world points, x and z read) leaves the
  // walkable side of a wall: 1 and the nearest such wall in hit; else 0 and
  // hit untouched.
  BOOL IntersectWall(const D3DXVECTOR4 ray[2], SNavWallHit& hit);
  // The route from start to goal: route[0] is the start, the last element the
  // goal, the points between are corridor corners kept 1 unit off the edges.
  // Ends off the mesh are moved to the nearest walkable point first. 1 on
  // success; 0 with an empty route when the goal cannot be reached (or the
  // mesh is empty).
  BOOL FindPath(const CPosition2D& start, const CPosition2D& goal, std::vector<CPosition2D>& route);
  // The walkable point nearest p found by eight casts in 45-degree steps
  // (then one towards triangle 0's centroid): its triangle, 0 when it falls
  // back to triangle 0's centroid. kNavNone on an empty mesh.
  WORD FindNearestWalkable(const CPosition2D& p, CPosition2D& out);
  // A point to walk to from start that ends `nearDistance` short of target,
  // through the walkable triangles within `farDistance` of it. 1 with the
  // point in out; 0 when no walkable triangle lies near the target or no
  // route reaches one.
  BOOL FindPathNear(const CPosition2D& start, const CPosition2D& target, float nearDistance, float farDistance,
                    CPosition2D& out);

  // Access for tools and tests.
  const std::vector<CPosition2D>& GetVertices() const { return m_vertices; }
  const std::vector<SNavWall>& GetWalls() const { return m_walls; }
  const std::vector<SNavBoxNode>& GetWallTree() const { return m_wallTree; }
  const std::vector<SNavTriangle>& GetTriangles() const { return m_triangles; }
  const std::vector<SNavBoxNode>& GetTriangleTree() const { return m_triangleTree; }
  const std::vector<SNavPathNode>& GetPathNodes() const { return m_pathNodes; }
  CPosition2D GetTriangleCentroid(WORD triangle) const;
  // The corridor of the last path search that crossed a wall: both chains run
  // from the goal (entry 0) to the start (the last entry); empty after a
  // query without one.
  const std::vector<SNavChainEntry>& GetChainA() const { return m_chainA; }
  const std::vector<SNavChainEntry>& GetChainB() const { return m_chainB; }
  // The route point of entry `index` of chain A (onChainA) or B: the goal and
  // the start as they are, an inner entry moved 1 unit off the corridor's
  // edges there. The origin for an index outside the chain.
  CPosition2D GetCornerPoint(bool onChainA, int index) const;
  // The work of the last path search (FindPath, FindPathNear's last search).
  const SNavPathWork& GetLastPathWork() const { return m_pathWork; }

 private:
  struct SNavSearchRecord {
    float g = 0.0f;
    float f = 0.0f;
    int state = 0;  // 0 unvisited, 1 open, 2 closed
    WORD parent = kNavNone;
  };
  // An entry of chain A (onChainA) or chain B.
  struct SNavChainRef {
    bool onChainA = true;
    WORD index = 0;
  };
  class COpenList;

  // The first wall crossed in the current side's direction on s -> e below
  // `node`, the crossing in hit; kNavNone when none.
  WORD CastWalls(WORD node, const CPosition2D& s, const CPosition2D& e, CPosition2D& hit) const;
  WORD CastToMesh(const CPosition2D& src, const CPosition2D& dir, CPosition2D& dst);
  void SetQueryNode(int slot, WORD triangle, const CPosition2D& point);
  BOOL SearchPath(std::vector<CPosition2D>& route);
  BOOL BuildCornerPath(const std::vector<SNavSearchRecord>& records, std::vector<CPosition2D>& route);
  bool GetPortal(WORD c, WORD next, WORD& first, WORD& second) const;
  BOOL PullString(const std::vector<SNavChainRef>& order, std::vector<CPosition2D>& route);
  CPosition2D ChainPoint(const std::vector<SNavChainEntry>& chain, int index) const;
  void CollectTrianglesNear(WORD node, const CPosition2D& p, float r, std::vector<WORD>& out) const;
  BOOL GetStopPoint(const CPosition2D& a, const CPosition2D& b, float nearDistance, float farDistance,
                    CPosition2D& out);
  bool Validate() const;

  std::vector<CPosition2D> m_vertices;
  std::vector<SNavWall> m_walls;
  std::vector<SNavBoxNode> m_wallTree;
  std::vector<SNavTriangle> m_triangles;
  std::vector<SNavBoxNode> m_triangleTree;
  std::vector<SNavPathNode> m_pathNodes;
  std::vector<SNavChainEntry> m_chainA;
  std::vector<SNavChainEntry> m_chainB;
  int m_wallSide = 1;
  SNavPathWork m_pathWork;
};
