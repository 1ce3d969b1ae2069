// The demo world's effect data: one "VSEF" block per data number of the
// effect catalogue (resource id 0x02000000 + data number, pack index 21),
// each one part holding one particle-system element whose look follows what
// its id stands for: glows for night lights, white puffs for foam and wakes,
// blue-white streaks for lightning, droplets for spray and splashes, flames
// for muzzle flashes, fires and torches, grey puffs for smoke, sparks for
// embers and sparkles. Particles move under forces (gravity, drag toward
// the wind, turbulence), grow and fade with their age; wakes are ribbon
// trails and explosions throw debris that trails sparks and smoke. The
// placed effects (chimney smoke, torches; IsPlacedBurstEffect) emit nothing
// of their own: a burst leaves particles that stay at its matrix and run
// through their lives over and over, each from a phase of its own, moved by
// tracks (start point, velocity, gravity).
#pragma once

#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/PackWriter.h"

namespace datagen {

// How the designs move: under forces (the demo world's), or every one by
// tracks as the placed effects do (the simpler designs, kept to compare
// costs with).
enum class EDemoMotion { Forces, Tracks };
// The effect data of catalogue id `id`; empty for an id without data.
Bytes DemoEffectData(int id, EDemoMotion motion = EDemoMotion::Forces);

}  // namespace datagen
