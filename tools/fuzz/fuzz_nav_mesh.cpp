// The navigation block of the land field (six counts; vertices, walls, wall
// tree, triangles, triangle tree, path nodes), checked as it loads, then
// queried as the town's walkers query it: triangles under points, wall
// casts, nearest walkable points and routes between points of the mesh.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "land/NavMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CNavMesh mesh;
  if (!mesh.LoadFromBytes(data, static_cast<DWORD>(size))) return 0;
  // Points of the mesh's own: its first and last vertices, a centroid, and
  // points beside and far off them.
  const std::vector<CPosition2D>& vertices = mesh.GetVertices();
  const CPosition2D first = vertices.front(), last = vertices.back();
  const CPosition2D centre = mesh.GetTriangleCentroid(0);
  const CPosition2D points[] = {first,
                                last,
                                centre,
                                CPosition2D(first.u + 3.0f, first.v - 2.0f),
                                CPosition2D(last.u - 5.0f, last.v + 7.0f),
                                CPosition2D(centre.u + 1000.0f, centre.v - 1000.0f)};
  std::vector<CPosition2D> route;
  for (const CPosition2D& a : points) {
    mesh.IsOnMesh(a);
    CPosition2D out;
    mesh.FindNearestWalkable(a, out);
    for (const CPosition2D& b : points) {
      const D3DXVECTOR4 ray[2] = {a.ToWorld(0.0f), b.ToWorld(0.0f)};
      SNavWallHit hit;
      mesh.IntersectWall(ray, hit);
      mesh.FindPath(a, b, route);
      mesh.FindPathNear(a, b, 2.0f, 10.0f, out);
    }
  }
  return 0;
}
