#include "tools/datagen/ClothWriter.h"

#include <algorithm>
#include <cstring>

#include "cloth/ClothFormat.h"
#include "core/ByteReader.h"

namespace datagen {

using namespace clothfmt;

namespace {

std::size_t Align16(std::size_t n) {
  return (n + 15) / 16 * 16;
}

void WriteShape(BYTE* p, const ClothShapeDesc& s) {
  StoreU32(p + kShapeNodeAt, s.node);
  StoreU32(p + kShapeKindAt, s.kind);
  StoreU32(p + kShapeKeyAt, s.key);
  for (int i = 0; i < 3; ++i) StoreF32(p + kShapeScaleAt + 4 * i, s.scale[i]);
  for (int i = 0; i < 16; ++i) StoreF32(p + kShapeMatrixAt + 4 * i, s.matrix[i]);
}

void StoreVec(BYTE* p, float x, float y, float z, float w) {
  StoreF32(p, x);
  StoreF32(p + 4, y);
  StoreF32(p + 8, z);
  StoreF32(p + 12, w);
}

}  // namespace

Bytes BuildClothBlock(const ClothGridDesc& g) {
  if (g.columns < 2 || g.rows < 2 || (g.attachBottomRow && g.rows < 3)) return {};
  const UINT C = g.columns, R = g.rows;
  const UINT simRows = g.attachBottomRow ? R - 1 : R;
  const UINT F = C, N = C * simRows, A = g.attachBottomRow ? C : 0;
  const UINT cells = g.interpolation ? (R - 1) * (C - 1) : 0;
  const UINT E = A + cells;
  // Node number of grid point (row, column).
  auto node = [&](int r, int c) -> int {
    if (r < 0 || c < 0 || static_cast<UINT>(r) >= R || static_cast<UINT>(c) >= C) return -1;
    if (static_cast<UINT>(r) < simRows) return static_cast<int>(r * C + c);
    return static_cast<int>(N + c);
  };
  auto pos = [&](UINT r, UINT c, float* out) {
    out[0] = g.origin[0] + g.spacing * static_cast<float>(c);
    out[1] = g.origin[1] - g.spacing * static_cast<float>(r);
    out[2] = g.origin[2];
  };

  // Skin records: one per bone in use.
  std::vector<DWORD> boneOfColumn(C, 0);
  std::vector<DWORD> bones;
  for (UINT c = 0; c < C && !g.boneNames.empty(); ++c) {
    const std::string& name = g.boneNames[c % g.boneNames.size()];
    const auto it = std::find(g.skeleton.begin(), g.skeleton.end(), name);
    if (it == g.skeleton.end()) return {};
    boneOfColumn[c] = static_cast<DWORD>(it - g.skeleton.begin());
    if (std::find(bones.begin(), bones.end(), boneOfColumn[c]) == bones.end()) bones.push_back(boneOfColumn[c]);
  }
  std::vector<std::vector<DWORD>> skinNodes(bones.size());  // rest-record indices
  for (UINT c = 0; c < C && !bones.empty(); ++c) {
    const std::size_t b = std::find(bones.begin(), bones.end(), boneOfColumn[c]) - bones.begin();
    skinNodes[b].push_back(c);
    if (A) skinNodes[b].push_back(F + c);
  }
  std::size_t skinBytes = 0;
  for (const auto& list : skinNodes) skinBytes += SkinRecordSize(list.size());

  const std::size_t interpSize = g.interpolation == 1 ? kInterpSizeA : kInterpSizeB;
  std::size_t at = kHeaderSize;
  const std::size_t skinAt = at;
  at += Align16(skinBytes);
  const std::size_t restAt = at;
  at += Align16((F + A) * kRestRecordSize);
  const std::size_t freeRestAt = at;
  at += Align16((N - F + A) * kFreeRestSize);
  const std::size_t linksAt = at;
  at += Align16((N + A) * kLinksSize);
  const std::size_t chainsAt = at;
  const UINT along = C, across = simRows - 1;
  at += Align16((along + across) * 4);
  const std::size_t interpAt = at;
  at += Align16(cells * interpSize);
  const std::size_t drawAt = at;
  at += kDrawHeaderMinSize;
  const std::size_t shapesAt = at;
  at += g.shapes.size() * kShapeSize;
  const std::size_t paramsAt = g.hasParams ? at : 0;
  if (g.hasParams) at += kParamsSkip + kParamsSize;

  Bytes out(at, 0);
  BYTE* b = out.data();
  std::memcpy(b, kClothMagic, 4);
  std::memcpy(b + kVersionAt, kVersion, 4);
  StoreU16(b + kAnchorNodeAt, g.anchorNode);
  StoreU32(b + kSkinCountAt, static_cast<DWORD>(bones.size()));
  StoreU32(b + kNodeCountAt, N);
  StoreU32(b + kFixedCountAt, F);
  StoreU32(b + kAlongCountAt, along);
  StoreU32(b + kAcrossCountAt, across);
  StoreU32(b + kExtraCountAt, E);
  StoreU32(b + kAttachedCountAt, A);
  StoreU16(b + kInterpFormAt, g.interpolation == 1 ? 1 : 0);
  StoreU16(b + kOneAt, 1);
  StoreU32(b + kShapeCountAt, static_cast<DWORD>(g.shapes.size()));
  StoreU32(b + kSkinAreaAt, static_cast<DWORD>(skinAt / 16));
  StoreU32(b + kRestAreaAt, static_cast<DWORD>(restAt / 16));
  StoreU32(b + kFreeRestAreaAt, static_cast<DWORD>(freeRestAt / 16));
  StoreU32(b + kLinksAreaAt, static_cast<DWORD>(linksAt / 16));
  StoreU32(b + kChainStartsAreaAt, static_cast<DWORD>(chainsAt / 16));
  StoreU32(b + kInterpAreaAt, static_cast<DWORD>(interpAt / 16));
  StoreU32(b + kDrawHeaderAreaAt, static_cast<DWORD>(drawAt / 16));
  StoreU32(b + kShapesAreaAt, static_cast<DWORD>(shapesAt / 16));
  StoreU32(b + kParamsAreaAt, static_cast<DWORD>(paramsAt / 16));

  // Skin records (identity offset matrices).
  std::size_t s = skinAt;
  for (std::size_t k = 0; k < bones.size(); ++k) {
    for (int i = 0; i < 4; ++i) StoreF32(b + s + 20 * i, 1.0f);
    StoreU32(b + s + 64, bones[k]);
    StoreU16(b + s + 68, static_cast<WORD>(skinNodes[k].size()));
    for (std::size_t i = 0; i < skinNodes[k].size(); ++i) {
      StoreU32(b + s + kSkinRecordHead + kSkinPairSize * i, skinNodes[k][i]);
      StoreF32(b + s + kSkinRecordHead + kSkinPairSize * i + 4, 1.0f);
    }
    s += SkinRecordSize(skinNodes[k].size());
  }
  // Rest records of the fixed row and the attached row; rest positions of
  // the free nodes, continued by the attached ones.
  float p[3];
  for (UINT c = 0; c < C; ++c) {
    pos(0, c, p);
    StoreVec(b + restAt + kRestRecordSize * c, p[0], p[1], p[2], 1.0f);
    StoreVec(b + restAt + kRestRecordSize * c + 16, 0, 0, 1, 0);
    if (A) {
      pos(R - 1, c, p);
      StoreVec(b + restAt + kRestRecordSize * (F + c), p[0], p[1], p[2], 1.0f);
      StoreVec(b + restAt + kRestRecordSize * (F + c) + 16, 0, 0, 1, 0);
      StoreVec(b + freeRestAt + kFreeRestSize * (N - F + c), p[0], p[1], p[2], 1.0f);
    }
  }
  for (UINT r = 1; r < simRows; ++r)
    for (UINT c = 0; c < C; ++c) {
      pos(r, c, p);
      StoreVec(b + freeRestAt + kFreeRestSize * (node(r, c) - F), p[0], p[1], p[2], 1.0f);
    }
  // Links.
  for (UINT r = 0; r < R; ++r)
    for (UINT c = 0; c < C; ++c) {
      const int n = node(r, c);
      BYTE* l = b + linksAt + kLinksSize * n;
      StoreU32(l + kPrevAcrossAt, static_cast<DWORD>(node(r, static_cast<int>(c) - 1)));
      StoreU32(l + kNextAcrossAt, static_cast<DWORD>(node(r, c + 1)));
      StoreU32(l + kPrevAlongAt, static_cast<DWORD>(node(static_cast<int>(r) - 1, c)));
      StoreU32(l + kNextAlongAt, static_cast<DWORD>(node(r + 1, c)));
      StoreF32(l + kRestAcrossAt, g.spacing);
      StoreF32(l + kRestAlongAt, g.spacing);
    }
  // Chain starts: a column from each fixed node, then each free row.
  for (UINT c = 0; c < along; ++c) StoreU32(b + chainsAt + 4 * c, static_cast<DWORD>(node(0, c)));
  for (UINT r = 1; r < simRows; ++r) StoreU32(b + chainsAt + 4 * (along + r - 1), static_cast<DWORD>(node(r, 0)));
  // Interpolated nodes at the cell centres: a 4x4 patch around the cell,
  // clamped to the grid, weighted to the centre.
  const float u[4] = {0, 0.5f, 0.5f, 0}, du[4] = {0, -1, 1, 0};
  UINT k = 0;
  for (UINT r = 0; r + 1 < R; ++r)
    for (UINT c = 0; c + 1 < C && cells; ++c, ++k) {
      BYTE* rec = b + interpAt + interpSize * k;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          const int rr = std::clamp(static_cast<int>(r) - 1 + i, 0, static_cast<int>(R) - 1);
          const int cc = std::clamp(static_cast<int>(c) - 1 + j, 0, static_cast<int>(C) - 1);
          StoreU32(rec + 4 * (4 * i + j), static_cast<DWORD>(node(rr, cc)));
        }
      if (g.interpolation == 1) {
        for (int i = 0; i < 4; ++i) {
          StoreF32(rec + 64 + 4 * i, u[i]);
          StoreF32(rec + 80 + 4 * i, u[i]);
          StoreF32(rec + 96 + 4 * i, du[i]);
          StoreF32(rec + 112 + 4 * i, du[i]);
        }
        StoreF32(rec + 140, g.interpolationOffset);
      } else {
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j) {
            StoreF32(rec + 64 + 4 * (4 * i + j), u[j] * u[i]);
            StoreF32(rec + 128 + 4 * (4 * i + j), du[j] * u[i]);  // across (first tangent)
            StoreF32(rec + 192 + 4 * (4 * i + j), u[j] * du[i]);  // along (second tangent)
          }
        StoreF32(rec + 268, g.interpolationOffset);
      }
    }
  for (std::size_t i = 0; i < g.shapes.size(); ++i) WriteShape(b + shapesAt + kShapeSize * i, g.shapes[i]);
  if (g.hasParams) {
    BYTE* q = b + paramsAt + kParamsSkip;
    const ClothParamsDesc& pr = g.params;
    StoreF32(q + kGravityScaleAt, pr.gravityScale);
    StoreF32(q + kNormalDragAt, pr.normalDrag);
    StoreF32(q + kTangentDragAt, pr.tangentDrag);
    StoreF32(q + kAcrossStiffnessAt, pr.acrossStiffness);
    StoreF32(q + kAlongStiffnessAt, pr.alongStiffness);
    StoreF32(q + kShearStiffnessAt, pr.shearStiffness);
    StoreF32(q + kMaxStretchAt, pr.maxStretch);
    StoreF32(q + kContactFrictionAt, pr.contactFriction);
    StoreF32(q + kStepRateAt, pr.stepRate);
    StoreU16(q + kSubStepsAt, static_cast<WORD>(pr.subSteps));
    q[kCollisionEnabledAt] = pr.collisionEnabled;
    q[kRootAnglesAt] = pr.rootAngles;
    StoreF32(q + kPreRollTimeAt, pr.preRollTime);
    StoreF32(q + kPreRollStepAt, pr.preRollStep);
  }
  return out;
}

Bytes BuildCollisionBlock(const std::vector<ClothShapeDesc>& shapes) {
  Bytes out(kCollHeaderSize + shapes.size() * kShapeSize, 0);
  std::memcpy(out.data(), kCollisionMagic, 4);
  StoreU32(out.data() + kCollCountAt, static_cast<DWORD>(shapes.size()));
  StoreU32(out.data() + kCollShapesAt, static_cast<DWORD>(kCollHeaderSize / 16));
  for (std::size_t i = 0; i < shapes.size(); ++i) WriteShape(out.data() + kCollHeaderSize + kShapeSize * i, shapes[i]);
  return out;
}

}  // namespace datagen
