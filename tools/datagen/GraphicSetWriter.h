// Writer of the UI's graphic sets (data files 7, 8 and 9): inside the
// compressed container, u32 element count N, u32 (not read), u32 offset of
// the first texture block, N element records of 28 bytes (u32 texture index,
// four f32 texture coordinates left u, top v, right u, bottom v, i32 width,
// i32 height), then one texture block per texture: i16 width, i16 height,
// u32 value, u32 format kind, u32 picture size (height x row bytes), u32 data
// bytes, and the pixels, rows from the top, bytes blue, green, red, alpha.
#pragma once

#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct GraphicElement {
  DWORD textureIndex = 0;
  float uv[4] = {0, 0, 1, 1};
  int width = 0, height = 0;
};

struct GraphicTexture {
  SHORT width = 0, height = 0;
  DWORD value = 0;
  DWORD formatKind = 0;       // 0: 32-bit first; 1 and 2: by the 2D texture setting
  std::vector<DWORD> pixels;  // width x height, A8R8G8B8; missing pixels are written 0
};

struct GraphicSet {
  std::vector<GraphicElement> elements;
  std::vector<GraphicTexture> textures;
};

// The decoded set (before the container).
Bytes BuildGraphicSetData(const GraphicSet& set);
// The file as stored: the data in the compressed container.
Bytes BuildGraphicSetFile(const GraphicSet& set);
// An element covering a whole texture of the set.
GraphicElement WholeTextureElement(const GraphicSet& set, DWORD textureIndex);

// The demo sets: the common set (data file 7, seven textures), the start-up
// set (data file 8, two textures) and the logo set (data file 9, five
// textures).
GraphicSet DemoCommonGraphics();
GraphicSet DemoStartupGraphics();
// The parchment ribbon of the start-up set's title under the start window's
// captions, in the coordinates of the 768 x 384 title (elements 0 and 1 side
// by side, shown from ((width - 768) / 2, (height - 384) / 2)).
struct TitleBox {
  int left, top, right, bottom;
};
inline constexpr TitleBox kCaptionRibbon{80, 312, 688, 342};
GraphicSet DemoLogoGraphics();

}  // namespace datagen
