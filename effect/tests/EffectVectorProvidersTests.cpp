// The four global vector providers: zero until installed, per slot, and
// restored by null.
#include <gtest/gtest.h>

#include "effect/EffectVectorProviders.h"

namespace {

// It writes 2 to x and copies the query's x into z, so a result shows both that the provider ran
// and what it was given.
void Wind(D3DXVECTOR4* out, const D3DXVECTOR4& at) {
  *out = D3DXVECTOR4(2, 0, at.x, 0);
}

// The vector is preloaded with 9s, so a slot that wrote nothing would show them; the query point
// is (x, 0, 0, 1).
D3DXVECTOR4 Ask(int slot, float x) {
  D3DXVECTOR4 v(9, 9, 9, 9);
  GetEffectVectorProvider(slot)(&v, D3DXVECTOR4(x, 0, 0, 1));
  return v;
}

TEST(EffectVectorProviders, SlotsAnswerZeroUntilInstalled) {
  // Slots out of range still give a callable provider, and it answers zero.
  for (int slot : {-1, 0, 1, 3, 4}) EXPECT_EQ(Ask(slot, 5).x, 0.0f) << slot;
  SetEffectVectorProvider(kEffectWindProvider, &Wind);
  SetEffectVectorProvider(4, &Wind);  // ignored
  SetEffectVectorProvider(-1, &Wind);
  EXPECT_EQ(Ask(0, 5).x, 2.0f);
  EXPECT_EQ(Ask(0, 5).z, 5.0f);
  for (int slot : {-1, 1, 2, 3, 4}) EXPECT_EQ(Ask(slot, 5).x, 0.0f) << slot;
  // Null restores the zero answer, the w component included.
  SetEffectVectorProvider(0, nullptr);
  EXPECT_EQ(Ask(0, 5).x, 0.0f);
  EXPECT_EQ(Ask(0, 5).w, 0.0f);
}

}  // namespace
