// Writers of the cloud data: the "CDPT" sheet chunk (24-byte header, then
// the texture file: an "XFTX" image cut into columns x rows tiles of cloud
// puffs whose RGB is a normal map and whose alpha is the coverage) and the
// demo files built from it: the cloud sheets (data file 33, "PRES": entry 0
// for the sea, the others for the town), the tileable cloud layer texture
// (data file 34, a plain "XFTX" file) and the far-cloud sheets (data file
// 37, "PRES").
//
// Normal maps store n x 0.5 + 0.5. The sea and town sheets (file 33) are
// read by the cloud piece operators: red along the tile's u, green along
// its v, blue out of the sheet toward the viewer below it. The far-cloud
// sheets (file 37) are read by the far clouds: red along u (to the right),
// green along v (downward, against the up axis), blue toward the viewer.
#pragma once

#include "tools/datagen/PackWriter.h"

namespace datagen {

inline constexpr DWORD kCloudSheetChunkMagic = 0x54504443;  // "CDPT"

// The chunk: magic, the data offset (24) and length, columns, rows, a word
// 0, then the texture file.
Bytes BuildCloudSheetChunk(const Bytes& texture, DWORD columns, DWORD rows);

// A sheet of columns x rows tiles, `size` texels square, with mip levels:
// in each tile a cluster of puffs (seeded by `seed`), flattened underneath
// when `flatBottom` (cumulus on the horizon).
Bytes DemoCloudSheetTexture(WORD size, DWORD columns, DWORD rows, int seed, bool flatBottom);
// The tileable layer: white cloud cover of periodic noise in alpha.
Bytes DemoCloudLayerTexture();

// The demo files.
Bytes BuildDemoCloudSheetPack();  // file 33: sea sheet, town sheet
Bytes BuildDemoFarCloudPack();    // file 37: the town's horizon sheet

}  // namespace datagen
