// The colour functions particle draws install in the effect device: two
// tables of three, selected by an item's colourMode (1..3; 0 none). The
// first table works on the colour alone, the second with a surface normal
// (CEffectDevice::GetColorNormal) as well. Colours are 0xAARRGGBB.
#pragma once

#include <cstdint>

#include "effect/EffectDevice.h"

// Entry `index` (1..3) of each table; null for any other index.
CEffectDevice::ColorFunction PlainColourFunction(int index);
CEffectDevice::ColorFunction NormalColourFunction(int index);
// Installs the pair that `colourMode` selects (none for 0 or a mode out of
// range).
void InstallColourFunctions(CEffectDevice& device, int colourMode);
