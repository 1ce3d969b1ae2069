/*
 * Keeps the four provider slots in a file-local table that starts with the zero provider in each
 * slot. Setting null, or asking for a slot out of range, falls back to the zero provider, so Get
 * never answers null.
 */
#include "effect/EffectVectorProviders.h"

namespace {

void ZeroVector(D3DXVECTOR4* out, const D3DXVECTOR4&) {
  if (out) *out = D3DXVECTOR4(0, 0, 0, 0);
}

EffectVectorProvider g_providers[kEffectVectorProviderCount] = {&ZeroVector, &ZeroVector, &ZeroVector, &ZeroVector};

}  // namespace

void SetEffectVectorProvider(int slot, EffectVectorProvider provider) {
  if (slot < 0 || slot >= kEffectVectorProviderCount) return;
  g_providers[slot] = provider ? provider : &ZeroVector;
}

EffectVectorProvider GetEffectVectorProvider(int slot) {
  return slot >= 0 && slot < kEffectVectorProviderCount ? g_providers[slot] : &ZeroVector;
}
