/*
 * Maps a life-sound kind to its effect number through a fixed table; out-of-range and negative
 * kinds give kNoLifeSoundEffect.
 */
#include "land/LifeSoundEffect.h"

namespace {
constexpr int kEffectOfKind[kLifeSoundKinds] = {56, 56, 3,  4,  56, 6,  7,  23, 24, 25, 30,
                                                31, 35, 36, 37, 38, 39, 40, 41, 42, 56};
}  // namespace

int LifeSoundEffectNumber(std::int64_t kind) {
  if (kind < 0 || kind >= kLifeSoundKinds) return kNoLifeSoundEffect;
  return kEffectOfKind[kind];
}
