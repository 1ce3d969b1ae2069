// The sky's files: the "PRES" packs of the sun and moon textures (data file
// 32: two suns, the moon disc, the moon's normal map, the halo) and of the
// stars (data file 36: the star block "SVD " and the star texture), and the
// plain textures of the snow flake (35) and the rain ripples (38). The
// textures are "XFTX" files, as the texture creator reads them.
#pragma once

#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

inline constexpr DWORD kStarBlockMagic = 0x20445653;  // "SVD "

struct StarRecord {
  float x = 0, y = 0, z = 1;  // direction
  float size = 1;
  DWORD colour = 0xFFFFFFFF;  // A8R8G8B8
};

// The star block: magic, an uninterpreted word, the count, the records.
Bytes BuildStarBlock(const std::vector<StarRecord>& stars);

// The demo textures, one XFTX file each (64 x 64, A8R8G8B8, full mip chain).
Bytes DemoSunTexture(int type);
Bytes DemoMoonDiscTexture();
Bytes DemoMoonNormalTexture();
Bytes DemoHaloTexture();
Bytes DemoStarTexture();
// Data file 35 (`wt000003.bin`): a soft white snow flake, 32 x 32 with mip
// levels, alpha falling off from the centre with six faint arms.
Bytes DemoSnowFlakeTexture();
// Data file 38 (`ef100000.bin`): rings of raindrop ripples, 128 x 128 with
// mip levels, tileable (every ring wraps across the edges); white, the rings
// in the alpha.
Bytes DemoRippleTexture();
// About 2,000 stars: unit directions spread over the sphere, sizes from 0.5
// to 3 (few bright ones), colours by temperature from red to blue-white.
std::vector<StarRecord> DemoStars();

// The packs as the program reads them.
Bytes BuildDemoSunMoonPack();
Bytes BuildDemoStarPack();

}  // namespace datagen
