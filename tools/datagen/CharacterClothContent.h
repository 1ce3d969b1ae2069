// The townspeople's cloth and hair: capes, a shawl and a skirt panel on
// some bodies and ponytails on some heads, as "NUNO" and "HIMO" blocks on
// the frames of the 20-frame character skeleton. The model index's variant
// records name them (cloth resource 0x960000 + cloth number); each piece
// wears its part's texture.
#pragma once

#include <vector>

#include "tools/datagen/RenderContent.h"

namespace datagen {

inline constexpr DWORD kCharaClothResourceBase = 0x00960000;
// Cloth numbers.
inline constexpr WORD kClothShortCape = 0, kClothLongCape = 1, kClothShawl = 2, kClothSkirt = 3;
// The capes' own colour (D3DCOLOR), not their wearer's dye.
inline constexpr DWORD kCapeColour = 0xFFB01EA0;
inline constexpr WORD kClothPonytail = 4, kClothTwinTails = 5;
inline constexpr WORD kCharaClothCount = 6;

// The cloth numbers a slot's variant wears: the count (0 to 3) and the
// numbers (0xFFFF where none).
WORD CharaVariantCloth(int slot, int variant, WORD cloth[3]);

// Cloth number n as its block.
Bytes CharaClothBlock(WORD number);
// Every cloth block, by resource id.
std::vector<RenderResource> CharaClothResources();

}  // namespace datagen
