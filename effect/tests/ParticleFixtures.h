// What the particle tests share: loading a particle-system element from a
// block written by the effect compiler, and fixtures that own the
// process-wide effect heap for their suite when no other test made one.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/ByteReader.h"
#include "effect/EffectHeap.h"
#include "effect/ParticleSystem.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"

namespace particle_fixtures {

// The element that loads `block` behind the default base header, or null
// when it refuses it.
inline std::unique_ptr<CEffectParticle> LoadElement(const datagen::Bytes& block) {
  datagen::EffectElementSpec spec;
  spec.data = block;
  const datagen::Bytes data = datagen::ElementBytes(spec);
  auto e = std::make_unique<CEffectParticle>();
  if (e->Load(data.data(), static_cast<DWORD>(data.size())) != data.size()) return nullptr;
  return e;
}

// `Base` (a fixture) with the effect heap made for the suite unless one
// exists, and freed again if it made it.
template <typename Base>
class WithEffectHeap : public Base {
 protected:
  static void SetUpTestSuite() {
    Base::SetUpTestSuite();
    if (!GetEffectHeap()) {
      ASSERT_TRUE(CreateEffectHeap(0, 0, 0x400000));
      s_ownHeap = true;
    }
  }
  static void TearDownTestSuite() {
    if (s_ownHeap) DestroyEffectHeap();
    s_ownHeap = false;
    Base::TearDownTestSuite();
  }

 private:
  static inline bool s_ownHeap = false;
};
using HeapTest = WithEffectHeap<testing::Test>;

}  // namespace particle_fixtures
