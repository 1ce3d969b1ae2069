// The first render content of the demo world, written through the texture,
// model and motion writers: figure skins and a user-interface atlas, three
// box figures on the 20-frame skeleton, and the walk and idle motions.
// Resource ids: top byte 0 (the first pack), next byte the kind (4 textures,
// 2 models, 3 motions), low 16 bits the number. Kind 1 is the characters'
// model data (CharacterContent.h).
#pragma once

#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

inline constexpr DWORD kDemoTextureKind = 0x00040000;
inline constexpr DWORD kDemoModelKind = 0x00020000;
inline constexpr DWORD kDemoMotionKind = 0x00030000;

inline constexpr DWORD kFigureSkinTexture = kDemoTextureKind | 0;         // 3 images: cloth, stripes, checks
inline constexpr DWORD kFigurePalettedTexture = kDemoTextureKind | 1;     // P8, 2 palette frames
inline constexpr DWORD kFigureMultiFormatTexture = kDemoTextureKind | 2;  // MFTF: P8 and A8R8G8B8
inline constexpr DWORD kUiAtlasTexture = kDemoTextureKind | 3;            // 256 x 256 panels and buttons
inline constexpr DWORD kFigureModels[3] = {kDemoModelKind | 0, kDemoModelKind | 1, kDemoModelKind | 2};
inline constexpr DWORD kWalkMotion = kDemoMotionKind | 0;
inline constexpr DWORD kIdleMotion = kDemoMotionKind | 1;

struct RenderResource {
  DWORD id;
  Bytes content;
};

std::vector<RenderResource> DemoRenderResources();

}  // namespace datagen
