// Writer of the ground object file (data file 13 numbered 131072 + the land
// number): header, object table, object entries (92-byte record header, the
// wall plane, node table, matrices, texture animations, draw records, model
// collision), the object tree, the texture pack and the buffer tables.
#pragma once

#include <optional>
#include <vector>

#include "land/GroundObject.h"
#include "land/GroundObjectManager.h"
#include "tools/datagen/LandWriter.h"
#include "tools/datagen/PackWriter.h"

namespace datagen {

struct GroundObjectNode {
  BYTE parent = 0;
  BYTE matrix = 0;
};

// One object; the draw records in their seven ranges.
struct GroundObjectDesc {
  BYTE objectClass = 0;
  BYTE controllerKind = kGroundNoController;
  BYTE flags = 0;
  std::vector<GroundObjectNode> nodes{GroundObjectNode{}};
  std::vector<D3DXMATRIX> matrices;  // matrix 0 places the object; empty = identity
  std::vector<SGroundTexAnim> texAnims;
  // Main view: first opaque, second opaque, translucent; refraction view the
  // same; then the shadow receivers.
  std::vector<SGroundDrawRecord> ranges[7];
  float localMin[3] = {0, 0, 0}, localMax[3] = {0, 0, 0};
  float worldMin[3] = {0, 0, 0}, worldMax[3] = {0, 0, 0};
  D3DXVECTOR4 plane{0, 0, 0, 0};  // wall objects
  std::optional<CollisionData> collision;
};

struct GroundVertexBufferDesc {
  Bytes bytes;
  DWORD fvf = 0;
  DWORD stride = 0;
};

struct GroundObjectFileContent {
  int landNumber = 0;
  DWORD version = 1;
  std::vector<GroundObjectDesc> objects;
  Bytes texturePack;  // a "PRES" pack of pack textures
  std::vector<GroundVertexBufferDesc> vertexBuffers;
  std::vector<Bytes> indexBuffers;  // 16-bit indices
};

Bytes BuildGroundObjectEntry(const GroundObjectDesc& object);
// The whole file; the tree over the objects' world boxes is built here.
Bytes BuildGroundObjectFile(const GroundObjectFileContent& content);
inline int GroundObjectFileNumber(int landNumber) {
  return kGroundObjectFileBase + landNumber;
}

}  // namespace datagen
