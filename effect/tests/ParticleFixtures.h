// What the particle tests share: loading a particle-system element from a
// block written by the effect compiler, a compiled effect of one box
// emitter, and fixtures that own the process-wide effect heap for their
// suite when no other test made one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
// pool's `blendMode`, the pool's flags `poolFlags`; the real particle
// element is registered first. Null when the creator refuses it.
inline CEffectData* CompileBoxParticles(CEffectDataCreator& creator, WORD blendMode = 0,
                                        DWORD poolFlags = psys::pool::kDieAtLifetime) {
  RegisterParticleElement();
  namespace fx = datagen::fx;
  fx::PoolSpec pool;
  pool.particle.life = 10.0f;
  pool.particle.width = pool.particle.height = 0.5f;
  pool.particle.textureIndex = 0xFFFF;
  pool.particle.blendMode = blendMode;
  pool.flags = poolFlags;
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

// Scalar expression code (words) of `levels` additions, each adding a
// non-negative guard (27) to the guard's own body. The guards' lengths are 0,
// so each guard's end lies in front of its body: after the body a guard moves
// the cursor back onto it, and the addition's second operand evaluates the
// body again. The innermost body is the constant 1, so the value counts the
// bodies evaluated: 2^levels when every move back is followed, 0 when the
// first move back ends the walk. The load check refuses the code (a guard's
// length must be its body's words).
inline std::vector<DWORD> GuardsMovingBack(DWORD levels) {
  std::vector<DWORD> words;
  // add; guard on the constant 0 with a length of 0; then the body
  for (DWORD i = 0; i < levels; ++i) words.insert(words.end(), {10, 27, 0, 0, 0});
  words.insert(words.end(), {0, 0x3F800000u});  // the constant 1
  return words;
}

// Matrix expression code (words): the rotation (9) about the vector of a
// selection (22) with no cases and a length of 0, whose default body (V0,
// copied) lies behind its end, by an angle that the code's words end
// before. After the body the selection moves back and the walk ends: the
// selection gives the zero vector, the angle (a node after the end) its
// neutral angle 0, and the rotation is the identity. An angle walked at the
// code's end would read a cosine of 0, one read from the body after a move
// back that was followed a cosine of about 0 (the word 24): either way the
// matrix loses its diagonal. The load check refuses the code (the
// selection's length must be its words).
inline std::vector<DWORD> RotationAfterAMoveBack() {
  // rotation; select on the constant 1, no cases, length 0; copy V0
  return {9, 22, 0, 0x3F800000u, 0, 0, 0, 24};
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
