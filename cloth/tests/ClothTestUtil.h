// Shared fixtures of the cloth tests: prepared blocks from the writers, a
// scripted anchor, and an instance that is released at the end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cloth/ClothSim.h"
#include "tools/datagen/ClothWriter.h"

namespace clothtest {

// A node-kind anchor whose every node answers one matrix the test moves.
struct ScriptedAnchor {
  D3DXMATRIX matrix;
  SClothAnchorSource source;
  ScriptedAnchor() {
    D3DXMatrixIdentity(&matrix);
    SetNodeAnchorSource(&source, &ScriptedAnchor::Callback, this);
  }
  static void Callback(D3DXMATRIX* out, int, void* user) { *out = static_cast<ScriptedAnchor*>(user)->matrix; }
  void MoveTo(float x, float y, float z) {
    matrix._41 = x;
    matrix._42 = y;
    matrix._43 = z;
  }
};

struct PreparedBlock {
  datagen::Bytes bytes;
  SClothBlockView view;
  EClothBlockError error = EClothBlockError::None;
  explicit PreparedBlock(datagen::Bytes b) : bytes(std::move(b)) {
    error = PrepareClothData(bytes.data(), bytes.size(), &view);
  }
};

// An instance over a prepared block; released with the fixture.
struct SimFixture {
  std::unique_ptr<PreparedBlock> block;
  ScriptedAnchor anchor;
  SClothSim sim;
  bool ready = false;
  explicit SimFixture(const datagen::ClothGridDesc& desc, const SClothParams* params = nullptr)
      : block(std::make_unique<PreparedBlock>(datagen::BuildClothBlock(desc))) {
    if (block->error == EClothBlockError::None) ready = ClothSim_Setup(&sim, &block->view, &anchor.source, params);
  }
  ~SimFixture() {
    if (ready) ClothSim_Release(&sim);
  }
  SimFixture(const SimFixture&) = delete;
  SimFixture& operator=(const SimFixture&) = delete;
};

inline bool Finite(const D3DXVECTOR4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

inline float Distance(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace clothtest
