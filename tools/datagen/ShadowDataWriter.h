// The shadow data file (data file 14): a 20-byte header (8 bytes unused,
// the texture pack's length, the blob vertices' offset and length), the
// "PRES" pack whose first texture is the blob, and the blob vertices
// (x, y, z, u, v floats; quads of four drawn as two-triangle strips).
#pragma once

#include <vector>

#include "tools/datagen/PackWriter.h"
#include "tools/datagen/ResPackWriter.h"

namespace datagen {

// One blob quad: its half extents across (x) and along (z) the figure.
struct BlobQuad {
  float halfWidth = 30.0f;
  float halfLength = 30.0f;
};

struct ShadowDataContent {
  PackTextureImage blob;
  // In order: sizes 20 to 30, 30 and more, under 20; then kinds 200 to 205.
  std::vector<BlobQuad> quads;
};

// The quad's four vertices as a strip, counter-clockwise seen from above.
Bytes BuildBlobVertices(const std::vector<BlobQuad>& quads);
Bytes BuildShadowDataFile(const ShadowDataContent& content);
// A soft round blob, 64 x 64 alpha with its mip levels, and the nine quads.
ShadowDataContent DemoShadowData();

}  // namespace datagen
