// The particle engine's four global vector providers: functions that answer
// a 4-float vector for a world position (the sea scene installs its wind in
// slot 0). Each answers the zero vector until a scene installs its own.
// Main thread only; shared by all effects.
#pragma once

#include "platform/d3dx9/D3DX9.h"

using EffectVectorProvider = void (*)(D3DXVECTOR4* out, const D3DXVECTOR4& worldPosition);

inline constexpr int kEffectVectorProviderCount = 4;
inline constexpr int kEffectWindProvider = 0;

// Installs a provider in slot 0..3; null restores the zero provider. Other
// slots are ignored.
void SetEffectVectorProvider(int slot, EffectVectorProvider provider);
// The slot's provider; the zero provider for a slot out of range.
EffectVectorProvider GetEffectVectorProvider(int slot);
