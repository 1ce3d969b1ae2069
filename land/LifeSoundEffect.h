// The effect a life-sound (placed-effect) record of a field creates: the
// record's kind number 0..20 picks the effect number.
#pragma once

#include <cstdint>

// Kind numbers 0..20 are defined; any other gives kNoLifeSoundEffect.
inline constexpr int kLifeSoundKinds = 21;
inline constexpr int kNoLifeSoundEffect = 272;

int LifeSoundEffectNumber(std::int64_t kind);
