// Writer of the ocean's data texture (data file 24, "1000\oc000000.bin"):
// an "XFTX" image of animated normal-map frames made with the ocean's own
// water tile, so the small waves look like the large ones. The encoding is
// in ocean/OceanDataFormat.h; every frame has its full mip chain.
#pragma once

#include "tools/datagen/PackWriter.h"

namespace datagen {

Bytes BuildOceanDataTexture();

}  // namespace datagen
