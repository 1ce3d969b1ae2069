// The beach waves' surf texture (data file 31): two wave images stacked in
// v, each a white foam band that is dense at the front of the wave (v at
// the image's far edge from the shore) and breaks up towards its back; u
// runs along the shore.
#pragma once

#include "tools/datagen/PackWriter.h"

namespace datagen {

inline constexpr int kBeachWaveTextureWidth = 128;
inline constexpr int kBeachWaveTextureHeight = 128;  // two images of 64 rows

Bytes BuildBeachWaveTexture();

}  // namespace datagen
