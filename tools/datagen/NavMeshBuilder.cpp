/*
 * Builds navigation mesh data from a triangle list, or from a grid of walkable cells. BuildNavMesh
 * shifts the points past two placeholder vertices and gives every triangle the same winding. It
 * then gathers each edge's users in a map, turning single-use edges into walls and shared edges
 * into portal path nodes, links each portal to its neighbours, and builds the box trees.
 * BuildNavMeshFromCells only makes the corner points and triangles for it.
 */
#include "tools/datagen/NavMeshBuilder.h"

#include <map>
#include <utility>

#include "tools/datagen/BoxTreeBuilder.h"

namespace datagen {

bool BuildNavMesh(const std::vector<CPosition2D>& points, const std::vector<std::array<DWORD, 3>>& triangles,
                  NavMeshData& out, std::string& error) {
  // On failure out keeps whatever was built so far, and error holds the reason.
  out = NavMeshData{};
  // Vertices 0 and 1 are the query placeholders; the points follow.
  out.vertices.assign(2, CPosition2D());
  out.vertices.insert(out.vertices.end(), points.begin(), points.end());
  out.pathNodes.resize(2);
  out.pathNodes[0].vertex = 0;
  out.pathNodes[1].vertex = 1;
  // Staying below kNavNone, which marks "no node", lets triangle indices fit a WORD.
  if (triangles.empty() || triangles.size() >= kNavNone) {
    error = "a navigation mesh needs 1 to 65534 triangles";
    return false;
  }
  // Edges by their sorted ends: the triangles and edge slots that use them.
  std::map<std::pair<DWORD, DWORD>, std::vector<std::pair<WORD, int>>> edges;
  out.triangles.resize(triangles.size());
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    std::array<DWORD, 3> tri = triangles[t];
    for (DWORD& v : tri) {
      if (v >= points.size()) {
        error = "a triangle names a point that does not exist";
        return false;
      }
      // Point i becomes vertex i + 2, after the placeholders.
      v += 2;
    }
    const float area =
        Cross2D(out.vertices[tri[1]] - out.vertices[tri[0]], out.vertices[tri[2]] - out.vertices[tri[1]]);
    if (area == 0.0f) {
      error = "a degenerate triangle";
      return false;
    }
    // Swapping two corners makes a negative cross product positive, so every stored triangle has
    // the same winding.
    if (area < 0.0f) std::swap(tri[1], tri[2]);
    for (int k = 0; k < 3; ++k) {
      if (tri[k] >= kNavNone) {
        error = "too many vertices";
        return false;
      }
      out.triangles[t].vertex[k] = static_cast<WORD>(tri[k]);
      // Slot k stands for the edge from vertex k to vertex k + 1 and keeps kNavNone until a
      // neighbour across that edge is found.
      out.triangles[t].node[k] = kNavNone;
      const DWORD a = tri[k], b = tri[(k + 1) % 3];
      // Sorted ends make both triangles of a shared edge meet in one entry, whichever direction
      // each uses.
      edges[{std::min(a, b), std::max(a, b)}].emplace_back(static_cast<WORD>(t), k);
    }
  }
  // The map visits edges in sorted order, so portal numbering depends only on the input.
  for (const auto& [ends, uses] : edges) {
    if (uses.size() > 2) {
      error = "an edge shared by more than two triangles";
      return false;
    }
    if (uses.size() == 1) {
      const SNavTriangle& t = out.triangles[uses[0].first];
      const int k = uses[0].second;
      // Stored reversed against the triangle's winding.
      out.walls.push_back({t.vertex[(k + 1) % 3], t.vertex[k]});
      continue;
    }
    if (out.pathNodes.size() >= kNavNone || out.vertices.size() >= kNavNone) {
      error = "too many portals";
      return false;
    }
    const WORD node = static_cast<WORD>(out.pathNodes.size());
    SNavPathNode portal;
    portal.vertex = static_cast<WORD>(out.vertices.size());
    out.vertices.push_back((out.vertices[ends.first] + out.vertices[ends.second]) * 0.5f);
    portal.triangleA = uses[0].first;
    portal.triangleB = uses[1].first;
    out.pathNodes.push_back(portal);
    out.triangles[uses[0].first].node[uses[0].second] = node;
    out.triangles[uses[1].first].node[uses[1].second] = node;
  }
  // Each portal links the other portals of its two triangles.
  for (std::size_t n = 2; n < out.pathNodes.size(); ++n) {
    SNavPathNode& portal = out.pathNodes[n];
    int slot = 0;
    for (WORD triangle : {portal.triangleA, portal.triangleB}) {
      int used = 0;
      // Each triangle's two other edges fill two slots, triangleA's in 0..1 and triangleB's in
      // 2..3; a wall edge copies kNavNone. Example: a triangle with nodes {5, kNavNone, 7} gives
      // portal 5 the links kNavNone and 7.
      for (WORD other : out.triangles[triangle].node)
        if (other != n && used < 2) portal.link[slot + used++] = other;
      slot += 2;
    }
  }
  if (out.walls.size() >= kNavNone) {
    error = "too many walls";
    return false;
  }
  out.triangleTree = BuildNavTriangleTree(out.vertices, out.triangles);
  out.wallTree = BuildNavWallTree(out.vertices, out.walls);
  if (out.triangleTree.size() >= kNavNone || out.wallTree.size() >= kNavNone) {
    error = "the trees do not fit 16-bit indices";
    return false;
  }
  return true;
}

NavCellGrid MakeNavCellGrid(float originX, float originZ, float cellSize, int columns, int rows,
                            const std::function<bool(int c, int r)>& walkable) {
  NavCellGrid grid;
  grid.originX = originX;
  grid.originZ = originZ;
  grid.cellSize = cellSize;
  grid.columns = columns;
  grid.rows = rows;
  grid.walkable.resize(static_cast<std::size_t>(columns) * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) grid.walkable[c + static_cast<std::size_t>(r) * columns] = walkable(c, r);
  return grid;
}

bool BuildNavMeshFromCells(const NavCellGrid& grid, NavMeshData& out, std::string& error) {
  // Sharing vertex indices between neighbouring cells lets BuildNavMesh find their common edges;
  // duplicated corners would turn those edges into walls.
  std::map<std::pair<int, int>, DWORD> corners;
  std::vector<CPosition2D> points;
  auto corner = [&](int c, int r) {
    auto [it, added] = corners.try_emplace({c, r}, static_cast<DWORD>(points.size()));
    if (added) points.emplace_back(grid.originZ + r * grid.cellSize, grid.originX + c * grid.cellSize);
    return it->second;
  };
  std::vector<std::array<DWORD, 3>> triangles;
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.columns; ++c) {
      if (!grid.walkable[c + static_cast<std::size_t>(r) * grid.columns]) continue;
      // Example: a lone walkable cell yields two triangles split along a-d. That makes one portal
      // on the diagonal and four walls.
      const DWORD a = corner(c, r), b = corner(c, r + 1), d = corner(c + 1, r + 1), e = corner(c + 1, r);
      triangles.push_back({a, b, d});
      triangles.push_back({a, d, e});
    }
  }
  // A grid with no walkable cell gives no triangles, so BuildNavMesh fails.
  return BuildNavMesh(points, triangles, out, error);
}

}  // namespace datagen
