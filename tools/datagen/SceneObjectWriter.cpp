/*
 * Appends scene-object records to a buffer that is still growing and returns the offset where they
 * start, so the caller can record it. The effect block writes every code first and then every
 * matrix; the two are not interleaved.
 */
#include "tools/datagen/SceneObjectWriter.h"

#include <bit>

namespace datagen {

namespace {}  // namespace

DWORD AppendLoopSoundBlock(Bytes& out, const std::vector<SLoopSoundPoint>& points) {
  const auto offset = static_cast<DWORD>(out.size());
  for (const SLoopSoundPoint& p : points) {
    AppendU32(out, p.code);
    AppendF32(out, p.x);
    AppendF32(out, p.y);
    AppendF32(out, p.z);
  }
  return offset;
}

DWORD AppendPlacedEffectBlock(Bytes& out, const std::vector<SPlacedEffect>& effects) {
  const auto offset = static_cast<DWORD>(out.size());
  for (const SPlacedEffect& e : effects) AppendU32(out, e.code);
  for (const SPlacedEffect& e : effects) {
    // Reads the 16 floats in row order from _11 onward, relying on D3DXMATRIX storing them
    // contiguously.
    const float* m = &e.matrix._11;
    for (int i = 0; i < 16; ++i) AppendF32(out, m[i]);
  }
  return offset;
}

}  // namespace datagen
