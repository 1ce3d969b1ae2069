// The demo world's effect catalogue: what every effect id (0..271) stands
// for, its effect data number, texture set, attachment kind, flag, placement
// and sounds. qsb-tablegen writes it into the program's built-in effect
// table; the texture sets it names are written here too.
//
// Data numbers run from 0 to 265 in id order over the ids that have effect
// data; ids 0, 8, 18, 19, 20 and 22 have none (0, 20 and 22 exist for their
// texture sets: the lens flare's, the ocean's wave texture and the storm
// particles'). Texture set 1 (the particle atlas) serves every id but 0, 20,
// 22 and 52, which name sets 0, 2, 3 and 4.
#pragma once

#include <vector>

#include "tools/datagen/PackWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace datagen {

inline constexpr int kEffectCatalogueSize = 272;
inline constexpr WORD kNoEffectData = 0xFFFF;
inline constexpr WORD kNoEffectSound = 0xFFFF;
inline constexpr DWORD kEffectDataResourceBase = 0x02000000;
inline constexpr DWORD kEffectTextureSetBase = 0x02010000;
inline constexpr int kEffectTextureSetCount = 5;

struct EffectCatalogueRow {
  int id = 0;
  const char* meaning = "";
  WORD dataNumber = kNoEffectData;
  WORD textureSet = 1;
  BYTE attachKind = 0;    // 0 box centre, 1 deck point, 2 origin, 3 hand or held object
  WORD reservedFlag = 0;  // carried in the table; nothing reads it
  WORD placement = 0;     // 1: the attachment matrix is further multiplied by the model's
  struct {
    WORD id = kNoEffectSound;
    WORD delay = 0;  // milliseconds
  } sounds[3];
};

// Every id in order.
const std::vector<EffectCatalogueRow>& EffectCatalogue();

// Whether the id is a placed effect that a field starts with one burst at
// its matrix (chimney smoke, torches): its particles stay and cycle there,
// and it emits nothing by itself.
bool IsPlacedBurstEffect(int id);

// The texture sets 0..4 as images: 0 seven flare images (image 0 a round
// opaque disc, the flare's occlusion probe), 1 the particle atlas (puff,
// spark, flame, droplet, glow), 2 the ocean's animated wave texture (one
// image of 8 frames), 3 the storm texture of four quarters (rain streak,
// spray, droplet, mist), 4 the embers of id 52.
XftxFile EffectTextureSet(int set);

}  // namespace datagen
