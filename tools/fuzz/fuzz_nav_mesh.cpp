// The navigation block of the land field (six counts; vertices, walls, wall
// tree, triangles, triangle tree, path nodes), checked as it loads.
#include <cstddef>
#include <cstdint>

#include "land/NavMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CNavMesh mesh;
  mesh.LoadFromBytes(data, static_cast<DWORD>(size));
  return 0;
}
