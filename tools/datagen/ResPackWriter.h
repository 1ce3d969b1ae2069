// Writers of the "PRES" resource pack (magic, total length, entry count,
// entry offsets from the pack start, the entries back to back; used by the
// sky, the terrain parts and the land's texture packs) and of the land's pack
// texture entries (12-byte header, stored mip levels of BGR, BGRA or alpha
// texels).
#pragma once

#include <cstdint>
#include <vector>

#include "core/ResPack.h"
#include "tools/datagen/PackWriter.h"

namespace datagen {

using ::kResPackMagic;

// The whole pack with the entries laid out after the offset table.
Bytes BuildResPack(const std::vector<Bytes>& entries);

// An image to store as a pack texture: level 0 as 0xAARRGGBB texels
// (width x height). The stored levels below 0 are made by 2 x 2 averaging.
struct PackTextureImage {
  DWORD sourceFormat = 21;  // 20 BGR, 21 BGRA, other: one alpha byte
  WORD width = 1;
  WORD height = 1;
  BYTE storedLevels = 1;
  BYTE wantedLevels = 1;
  std::vector<DWORD> texels;
};
// The levels of a chain built from level 0 (0xAARRGGBB), `count` of them.
std::vector<std::vector<DWORD>> BuildPackTextureChain(const std::vector<DWORD>& level0, WORD width, WORD height,
                                                      BYTE count);
// Header and the stored levels in the image's source format.
Bytes BuildPackTextureEntry(const PackTextureImage& image);

}  // namespace datagen
