/*
 * Builds the shadow data file from a generated texture and a list of quad sizes. The texture is a
 * round alpha blob, packed alone by BuildResPack. Each quad becomes four flat vertices.
 * BuildShadowDataFile writes a 20-byte header, then the pack, then the vertices, so each offset in
 * the header is derived from the sizes before it. DemoShadowData supplies the blob and the nine
 * quads in the order the header describes.
 */
#include "tools/datagen/ShadowDataWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace datagen {

namespace {}  // namespace

Bytes BuildBlobVertices(const std::vector<BlobQuad>& quads) {
  Bytes out;
  for (const BlobQuad& q : quads) {
    // Each row holds (x, z, u, v). y is written as 0, so every quad lies flat; each vertex takes 5
    // floats, which is 20 bytes, and each quad 80 bytes.
    const float corners[4][4] = {{-q.halfWidth, -q.halfLength, 0, 0},
                                 {-q.halfWidth, q.halfLength, 0, 1},
                                 {q.halfWidth, -q.halfLength, 1, 0},
                                 {q.halfWidth, q.halfLength, 1, 1}};
    for (const auto& c : corners) {
      AppendF32(out, c[0]);
      AppendF32(out, 0.0f);
      AppendF32(out, c[1]);
      AppendF32(out, c[2]);
      AppendF32(out, c[3]);
    }
  }
  return out;
}

Bytes BuildShadowDataFile(const ShadowDataContent& content) {
  const Bytes pack = BuildResPack({BuildPackTextureEntry(content.blob)});
  const Bytes vertices = BuildBlobVertices(content.quads);
  Bytes out;
  AppendU32(out, 0);
  AppendU32(out, 0);
  AppendU32(out, static_cast<DWORD>(pack.size()));
  // The vertices start right after the 20-byte header and the pack.
  AppendU32(out, static_cast<DWORD>(20 + pack.size()));
  AppendU32(out, static_cast<DWORD>(vertices.size()));
  out.insert(out.end(), pack.begin(), pack.end());
  out.insert(out.end(), vertices.begin(), vertices.end());
  return out;
}

ShadowDataContent DemoShadowData() {
  ShadowDataContent c;
  constexpr WORD kSize = 64;
  std::vector<DWORD> texels(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Maps texel centres onto [-1, 1]; x = 0 gives 0.5 / 32 - 1 = -0.984, and x = 63 gives
      // 0.984.
      const float dx = (static_cast<float>(x) + 0.5f) / (kSize / 2) - 1.0f;
      const float dy = (static_cast<float>(y) + 0.5f) / (kSize / 2) - 1.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      // Dense in the middle, fading to nothing at the rim.
      const float t = std::clamp(1.0f - r, 0.0f, 1.0f);
      // Smoothstep t * t * (3 - 2t), so the edge fades without a visible ring. At r = 0.5, t =
      // 0.5, giving 0.5 and alpha 128. Only the top (alpha) byte is set, and the colour bits stay
      // 0.
      const auto a = static_cast<DWORD>(std::lround(255.0f * t * t * (3.0f - 2.0f * t)));
      texels[static_cast<size_t>(y) * kSize + x] = a << 24;
    }
  }
  c.blob.sourceFormat = 8;  // one alpha byte a texel
  c.blob.width = kSize;
  c.blob.height = kSize;
  c.blob.storedLevels = 1;
  // Seven levels run from 64 x 64 down to 1 x 1, while only the first level is stored.
  c.blob.wantedLevels = 7;
  c.blob.texels = std::move(texels);
  // Figures of medium, large and small girth, then the kinds 200 to 205
  // (long animals and carts).
  c.quads = {{30, 30}, {45, 45}, {20, 20}, {35, 60}, {40, 75}, {30, 45}, {25, 35}, {50, 90}, {60, 60}};
  return c;
}

}  // namespace datagen
