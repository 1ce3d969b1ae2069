// What the particle tests share: loading a particle-system element from a
// block written by the effect compiler, a compiled effect of one box
// emitter, and fixtures that own the process-wide effect heap for their
// suite when no other test made one.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/ByteReader.h"
#include "core/DataBlock.h"
#include "core/WinMemFile.h"
#include "effect/EffectData.h"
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

// An effect of one part whose one element is the particle system of
// `block`, written as an effect file and read back through `creator`. Null
// when the creator refuses it.
inline CEffectData* CompileParticleEffect(CEffectDataCreator& creator, const datagen::Bytes& block) {
  datagen::EffectSpec spec;
  spec.parts.resize(1);
  spec.parts[0].elements.resize(1);
  spec.parts[0].elements[0].data = block;
  const datagen::Bytes file = datagen::BuildVsef(spec);
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock data;
  if (!creator.ReadData(&mem, data)) return nullptr;
  return static_cast<CEffectData*>(creator.CreateResource(data));
}

// A compiled effect of untextured particles (0.5 units square, living
// 10 s) from a 1-unit box at the origin, 100 a second, drawn with the
// pool's `blendMode`; the real particle element is registered first. Null
// when the creator refuses it.
inline CEffectData* CompileBoxParticles(CEffectDataCreator& creator, WORD blendMode = 0) {
  RegisterParticleElement();
  namespace fx = datagen::fx;
  fx::PoolSpec pool;
  pool.particle.life = 10.0f;
  pool.particle.width = pool.particle.height = 0.5f;
  pool.particle.textureIndex = 0xFFFF;
  pool.particle.blendMode = blendMode;
  pool.program = {{0, 0}, {1, 0}};
  fx::EmitterSpec emitter;
  emitter.rate = 100.0f;
  emitter.interpolate = false;
  emitter.shape = fx::ShapeRecord(1, {1, 1, 1});
  fx::ParticleBlockWriter writer;
  const DWORD poolAt = fx::AddPool(writer, pool);
  fx::AddEmitter(writer, emitter, {fx::AddSpawner(writer, fx::SpawnerSpec{}, poolAt)});
  return CompileParticleEffect(creator, writer.Build());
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
