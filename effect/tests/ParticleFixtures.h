// What the particle tests share: the particle-system element's 80-byte head
// in front of a block written by the effect compiler, loading an element
// from a block, and a fixture that owns the process-wide effect heap for
// its suite when no other test made one.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/ByteReader.h"
#include "effect/EffectHeap.h"
#include "effect/ParticleSystem.h"
#include "tools/datagen/EffectCompiler.h"

namespace particle_fixtures {

// The element head: an identity local matrix, the view direction (0, 0, -1)
// and the element's flags.
inline datagen::Bytes ElementHead() {
  datagen::Bytes head;
  const auto put = [&](float v) {
    DWORD b;
    std::memcpy(&b, &v, 4);
    datagen::AppendU32(head, b);
  };
  for (float v : {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) put(v);
  for (float v : {0.0f, 0.0f, -1.0f}) put(v);
  datagen::AppendU32(head, 3);
  return head;
}

// The element that loads `block`, or null when it refuses it.
inline std::unique_ptr<CEffectParticle> LoadElement(const datagen::Bytes& block) {
  datagen::Bytes data = ElementHead();
  data.insert(data.end(), block.begin(), block.end());
  auto e = std::make_unique<CEffectParticle>();
  if (e->Load(data.data(), static_cast<DWORD>(data.size())) != data.size()) return nullptr;
  return e;
}

// Makes the effect heap for the suite unless one exists (and frees what it
// made).
class HeapTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!GetEffectHeap()) {
      ASSERT_TRUE(CreateEffectHeap(0, 0, 0x400000));
      s_ownHeap = true;
    }
  }
  static void TearDownTestSuite() {
    if (s_ownHeap) DestroyEffectHeap();
    s_ownHeap = false;
  }

 private:
  static inline bool s_ownHeap = false;
};

}  // namespace particle_fixtures
