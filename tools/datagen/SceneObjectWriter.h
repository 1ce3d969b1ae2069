// Writers of a land field file's scene-object blocks: the loop-sound block
// (16-byte records: int code, float x, y, z; code bit 0x8000 marks a one-shot
// point) and the placed-effect block (n 32-bit effect codes, then n 4x4 float
// matrices).
#pragma once

#include <vector>

#include "platform/d3dx9/D3DX9.h"
#include "tools/datagen/PackWriter.h"

namespace datagen {

struct SLoopSoundPoint {
  DWORD code;
  float x, y, z;
};

struct SPlacedEffect {
  DWORD code;
  D3DXMATRIX matrix;
};

// Appends the records; answers the offset at which they start.
DWORD AppendLoopSoundBlock(Bytes& out, const std::vector<SLoopSoundPoint>& points);
DWORD AppendPlacedEffectBlock(Bytes& out, const std::vector<SPlacedEffect>& effects);

}  // namespace datagen
