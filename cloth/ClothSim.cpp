// The cloth instance: set-up from a checked block, the per-frame step with
// its sub-steps, the single step of the pre-roll, the reset and the frame
// time rule.
#include "cloth/ClothSim.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "cloth/ClothFormat.h"
#include "core/AlignedAlloc.h"
#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"

using namespace vecops;
using namespace clothfmt;

namespace {

// A zero count answers null without allocating, so callers treat null as a failure only when they
// asked for at least one element. Other blocks come back zeroed.
template <class T>
T* AllocArray(std::size_t count) {
  if (count == 0) return nullptr;
  return static_cast<T*>(AlignedAllocZero(sizeof(T) * count));
}

// Reads 16 bytes as four little-endian floats, x, y, z and w in that order.
D3DXVECTOR4 LoadVec4(const BYTE* p) {
  return D3DXVECTOR4(LoadLeF32(p), LoadLeF32(p + 4), LoadLeF32(p + 8), LoadLeF32(p + 12));
}

// Passes 0.0f as w to TransformNormal, so the vector is carried into the frame whose inverse is
// given.
D3DXVECTOR4 Local(const D3DXVECTOR4& v, const D3DXMATRIX& inverse) {
  return TransformNormal(v, inverse, 0.0f);
}

// The counts of a view within the check's limits and its fixed-size areas
// in the block.
bool ViewFits(const SClothBlockView& v) {
  // Testing `at <= v.Size` first keeps `v.Size - at` from wrapping. With Size 100 and at 90, 20
  // bytes fail because only 10 remain.
  auto fits = [&](std::size_t at, std::uint64_t bytes) { return at <= v.Size && bytes <= v.Size - at; };
  // The sum is taken in 64 bits so that N + A cannot wrap before it is multiplied by the record
  // size.
  const std::uint64_t linked = std::uint64_t{v.N} + v.A;
  const std::size_t interpSize = v.InterpForm != 0 ? kInterpSizeA : kInterpSizeB;
  // F <= N and A <= E keep the unsigned differences N - F and E - A from wrapping. These
  // differences size the free-rest and interpolation areas here and the arrays built later.
  return v.N != 0 && v.N <= kMaxClothNodes && v.E <= kMaxClothNodes && v.F <= v.N && v.A <= v.E &&
         std::uint64_t{v.N} + v.E <= kMaxClothNodes && v.AlongCount <= kMaxClothNodes &&
         v.AcrossCount <= kMaxClothNodes && fits(v.RestAt, (std::uint64_t{v.F} + v.A) * kRestRecordSize) &&
         fits(v.FreeRestAt, (std::uint64_t{v.N} - v.F + v.A) * kFreeRestSize) && fits(v.LinksAt, linked * kLinksSize) &&
         fits(v.ChainStartsAt, 4 * (std::uint64_t{v.AlongCount} + v.AcrossCount)) &&
         fits(v.InterpAt, (std::uint64_t{v.E} - v.A) * interpSize) &&
         fits(v.ShapesAt, std::uint64_t{v.ShapeCount} * kShapeSize) && v.SkinAt <= v.Size &&
         (!v.HasParams() || fits(v.ParamsAt, kParamsSkip + kParamsSize));
}

// A link field: -1 or a linked node.
bool LinkInRange(int link, UINT linked) {
  // -1 marks a missing neighbour. Any other negative value is refused, as is an index at or past
  // the linked count.
  return link == -1 || (link >= 0 && static_cast<UINT>(link) < linked);
}

// Copies the block's records into native arrays; false when memory is short
// or when a record no longer holds what the block's check saw (a count
// that takes it past the block, a node index out of range).
bool CopyRecords(SClothSim* sim, const SClothBlockView& v) {
  // The view is checked again before anything is allocated, so a failure here leaves nothing to
  // free but what Setup already made.
  if (!ViewFits(v)) return false;
  const UINT linked = v.N + v.A;
  sim->Links = AllocArray<SClothLinks>(linked);
  sim->RestRecords = AllocArray<SClothRestRecord>(v.F + v.A);
  sim->RestGeometry = AllocArray<D3DXVECTOR4>(linked);
  // RestRecords may be null without failing, but only when F + A is zero. ViewFits requires N !=
  // 0, so Links and RestGeometry were always asked for at least one entry.
  if (!sim->Links || !sim->RestGeometry || (v.F + v.A && !sim->RestRecords)) return false;
  for (UINT i = 0; i < linked; ++i) {
    const BYTE* l = v.Links(i);
    SClothLinks& out = sim->Links[i];
    out.PrevAcross = static_cast<int>(LoadLeU32(l + kPrevAcrossAt));
    out.NextAcross = static_cast<int>(LoadLeU32(l + kNextAcrossAt));
    out.PrevAlong = static_cast<int>(LoadLeU32(l + kPrevAlongAt));
    out.NextAlong = static_cast<int>(LoadLeU32(l + kNextAlongAt));
    out.RestAcross = LoadLeF32(l + kRestAcrossAt);
    out.RestAlong = LoadLeF32(l + kRestAlongAt);
    // Each neighbour index is checked against the linked count, so later code can index Links and
    // the node arrays by it.
    if (!LinkInRange(out.PrevAcross, linked) || !LinkInRange(out.NextAcross, linked) ||
        !LinkInRange(out.PrevAlong, linked) || !LinkInRange(out.NextAlong, linked))
      return false;
  }
  for (UINT i = 0; i < v.F + v.A; ++i) {
    const BYTE* r = v.Base + v.RestAt + kRestRecordSize * i;
    sim->RestRecords[i].Position = LoadVec4(r);
    sim->RestRecords[i].Normal = LoadVec4(r + 16);
  }
  // The first F entries take their positions from the rest records, and the rest come from the
  // free-rest area starting at i - F. With F 2, N 5 and A 1, entries 0 and 1 come from records and
  // entries 2 to 5 from free-rest slots 0 to 3.
  for (UINT i = 0; i < linked; ++i)
    sim->RestGeometry[i] =
        i < v.F ? sim->RestRecords[i].Position : LoadVec4(v.Base + v.FreeRestAt + kFreeRestSize * (i - v.F));

  // Skin records and their pairs: each record whole in the block, walked
  // once; the copies take the counts of that walk.
  sim->SkinCount = v.SkinCount;
  // A lower bound, since every record is at least one pairless record long. This keeps a huge
  // SkinCount from sizing the two vectors below. ViewFits has already ensured SkinAt <= Size, so
  // the subtraction cannot wrap.
  if (std::uint64_t{v.SkinCount} * SkinRecordSize(0) > v.Size - v.SkinAt) return false;
  std::vector<std::size_t> skinAt(v.SkinCount);
  std::vector<WORD> skinPairs(v.SkinCount);
  std::size_t pairs = 0, at = v.SkinAt;
  for (UINT k = 0; k < v.SkinCount; ++k) {
    // Records vary in length, so each head must fit before its pair count, the WORD at byte 68, is
    // read.
    if (at > v.Size || v.Size - at < kSkinRecordHead) return false;
    const WORD count = LoadLeU16(v.Base + at + 68);
    // The subtraction is safe because the head was just checked to fit after `at`.
    if (kSkinPairSize * std::size_t{count} > v.Size - at - kSkinRecordHead) return false;
    skinAt[k] = at;
    skinPairs[k] = count;
    pairs += count;
    // The next record starts right after this one's pairs. The loop sizes the pair array from this
    // walk and does not re-read the counts later.
    at += SkinRecordSize(count);
  }
  // The pair array is sized from the sum of the walked counts, not from any count stored in the
  // block.
  sim->Skins = AllocArray<SClothSkinRecord>(v.SkinCount);
  sim->SkinPairs = AllocArray<SClothSkinPair>(pairs);
  if ((v.SkinCount && !sim->Skins) || (pairs && !sim->SkinPairs)) return false;
  UINT first = 0;
  for (UINT k = 0; k < v.SkinCount; ++k) {
    const BYTE* r = v.Base + skinAt[k];
    SClothSkinRecord& s = sim->Skins[k];
    // The offset matrix is 16 floats in row order in bytes 0 to 63, followed by the bone at byte
    // 64.
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) s.Offset.m[row][col] = LoadLeF32(r + 16 * row + 4 * col);
    s.Bone = LoadLeU32(r + 64);
    s.Count = skinPairs[k];
    // First is the running offset into SkinPairs. Counts 3, 0 and 2 give First values 0, 3 and 3.
    s.First = first;
    for (UINT i = 0; i < s.Count; ++i) {
      sim->SkinPairs[first + i].Node = LoadLeU32(r + kSkinRecordHead + kSkinPairSize * i);
      sim->SkinPairs[first + i].Weight = LoadLeF32(r + kSkinRecordHead + kSkinPairSize * i + 4);
      // Skinning indexes the fixed and attached nodes by the pair's node.
      if (sim->SkinPairs[first + i].Node >= v.F + v.A) return false;
    }
    first += s.Count;
  }

  // Interpolated nodes.
  const UINT interp = v.E - v.A;
  sim->Interp = AllocArray<SClothInterpNode>(interp);
  if (interp && !sim->Interp) return false;
  const std::size_t size = v.InterpForm != 0 ? kInterpSizeA : kInterpSizeB;
  for (UINT k = 0; k < interp; ++k) {
    const BYTE* r = v.Base + v.InterpAt + size * k;
    SClothInterpNode& n = sim->Interp[k];
    // The first 64 bytes hold 16 node indices, each of which must be below N + A.
    for (int j = 0; j < 16; ++j) {
      const DWORD node = LoadLeU32(r + 4 * j);
      if (node >= linked) return false;
      n.Nodes[j] = static_cast<int>(node);
    }
    // Form A holds four 4-float weight sets at bytes 64 to 127 and an offset at 140. Form B holds
    // three 16-float sets at 64, 128 and 192 and an offset at 268.
    if (v.InterpForm != 0) {
      for (int j = 0; j < 4; ++j) {
        n.W0[j] = LoadLeF32(r + 64 + 4 * j);
        n.W1[j] = LoadLeF32(r + 80 + 4 * j);
        n.W2[j] = LoadLeF32(r + 96 + 4 * j);
        n.W3[j] = LoadLeF32(r + 112 + 4 * j);
      }
      n.Offset = LoadLeF32(r + 140);
    } else {
      for (int j = 0; j < 16; ++j) {
        n.W0[j] = LoadLeF32(r + 64 + 4 * j);
        n.W1[j] = LoadLeF32(r + 128 + 4 * j);
        n.W2[j] = LoadLeF32(r + 192 + 4 * j);
      }
      n.Offset = LoadLeF32(r + 268);
    }
  }
  return true;
}

// Works in two passes. The first measures every chain to size one shared ChainLinks array and
// track LongestChain. The second builds each chain into the slice after the previous one's Count.
// Chains below AlongCount run along, and the rest run across.
bool BuildChains(SClothSim* sim, const SClothBlockView& v) {
  const UINT chains = v.AlongCount + v.AcrossCount;
  sim->AlongCount = v.AlongCount;
  sim->AcrossCount = v.AcrossCount;
  // With no chains, Chains and ChainLinks stay null and set-up goes on.
  if (chains == 0) return true;
  std::size_t members = 0;
  for (UINT c = 0; c < chains; ++c) {
    const int start = static_cast<int>(LoadLeU32(v.Base + v.ChainStartsAt + 4 * c));
    const UINT length = ClothChainLength(sim->Links, sim->N + sim->A, start, c < v.AlongCount);
    // A chain of fewer than two members fails the whole set-up.
    if (length < 2) return false;
    members += length;
    if (length > sim->LongestChain) sim->LongestChain = length;
  }
  sim->Chains = AllocArray<SClothChain>(chains);
  sim->ChainLinks = AllocArray<SClothChainLink>(members);
  if (!sim->Chains || !sim->ChainLinks) return false;
  std::size_t used = 0;
  for (UINT c = 0; c < chains; ++c) {
    const int start = static_cast<int>(LoadLeU32(v.Base + v.ChainStartsAt + 4 * c));
    if (!BuildChain(&sim->Chains[c], *sim, start, c < v.AlongCount, sim->ChainLinks + used,
                    static_cast<UINT>(members - used)))
      return false;
    used += sim->Chains[c].Count;
  }
  return true;
}

// The lists own their items: each item is freed with AlignedFree before the list itself is
// destroyed.
void FreeRecords(SClothPtrList* list) {
  for (UINT i = 0; i < list->Count; ++i) AlignedFree(list->Items[i]);
  PtrList_Destroy(list);
}

}  // namespace

// Parameters given by the caller win over the block's own. With neither, or with parameters that
// fail validation, the call answers false before *sim is touched.
bool ClothSim_Setup(SClothSim* sim, const SClothBlockView* data, const SClothAnchorSource* anchor,
                    const SClothParams* params) {
  if (!sim || !data || !data->Base || !anchor) return false;
  SClothParams p;
  if (params) {
    p = *params;
  } else if (data->HasParams()) {
    p = ReadClothParams(data->Base + data->ParamsAt + kParamsSkip);
  } else {
    return false;
  }
  if (!ValidateClothParams(p)) return false;

  *sim = SClothSim();
  sim->Data = data;
  sim->Anchor = anchor;
  sim->Params = p;
  // Force code subtracts n * NormalDragCoef * (n·u) and then u * TangentDragCoef. For a unit
  // normal, the normal part of the relative velocity therefore feels NormalDrag * 30 in total, and
  // the tangential part TangentDrag * 30.
  sim->NormalDragCoef = (p.NormalDrag - p.TangentDrag) * 30.0f;
  sim->TangentDragCoef = p.TangentDrag * 30.0f;
  sim->ContactFriction = p.ContactFriction;
  sim->SubSteps = static_cast<WORD>(p.SubSteps);
  // StepRate 60 gives a nominal frame of 1/60 split into SubSteps sub-steps.
  sim->StepLength = 1.0f / p.StepRate;
  sim->CollisionEnabled = p.CollisionEnabled;
  sim->RootAngleMode = p.RootAngles;
  sim->MaxStretch = p.MaxStretch;
  sim->PreRollTime = p.PreRollTime;
  sim->PreRollStep = p.PreRollStep;
  // Set so that the first ClothSim_Step runs the reset rather than a plain step.
  sim->ResetPending = 1;
  sim->UpdateInterpolated = 1;
  sim->Enabled = 1;
  sim->AnchorMotionScale = 1.0f;
  sim->N = data->N;
  sim->F = data->F;
  sim->A = data->A;
  sim->E = data->E;
  sim->AnchorNode = data->AnchorNode;
  sim->InterpFormA = data->InterpForm != 0;

  // Positions and normals cover N + E nodes, while velocities cover only N + A. The && chain stops
  // at the first failed allocation or copy.
  bool ok = NodeArray_Init(&sim->Positions, sim->N + sim->E) && NodeArray_Init(&sim->Normals, sim->N + sim->E) &&
            NodeArray_Init(&sim->Velocities, sim->N + sim->A) && PtrList_Init(&sim->Colliders, data->ShapeCount) &&
            PtrList_Init(&sim->Springs, 256) && PtrList_Init(&sim->RootAngles, 32) && CopyRecords(sim, *data);
  if (ok) {
    // Only the block's shapes keyed to the cloth's own anchor are attached here, on the anchor
    // given to set-up.
    for (UINT k = 0; k < data->ShapeCount; ++k)
      if (LoadLeU32(data->Shape(k) + kShapeKeyAt) == kKeyOwnAnchor)
        ClothSim_AttachCollisionShape(sim, data->Shape(k), anchor);
    // Gravity points down the up axis at 980 times the scale, with w cleared so it acts as a
    // direction.
    sim->Gravity = GetUpAxis() * (-980.0f * p.GravityScale);
    sim->Gravity.w = 0.0f;
    sim->Wind = D3DXVECTOR4(0, 0, 0, 0);
  }

  // Springs and root angles.
  const float kA = p.AcrossStiffness * 4900.0f, kL = p.AlongStiffness * 4900.0f, kS = p.ShearStiffness * 4900.0f;
  // Runs only while every earlier step succeeded. Fixed nodes under root-angle mode get root
  // angles instead of along and across springs. Other nodes get a spring between their two
  // neighbours only when both exist.
  for (UINT j = 0; ok && j < sim->N; ++j) {
    const SClothLinks& l = sim->Links[j];
    const int node = static_cast<int>(j);
    if (j < sim->F && p.RootAngles) {
      if (p.AlongStiffness > 0.0f)
        ok = ok && ClothSim_AddRootAngle(l.PrevAlong, l.NextAlong, sim, node, l.PrevAcross, l.NextAcross, kL);
      if (p.AcrossStiffness > 0.0f)
        ok = ok && ClothSim_AddRootAngle(l.NextAcross, l.PrevAcross, sim, node, l.PrevAlong, l.NextAlong, kA);
    } else {
      if (p.AcrossStiffness > 0.0f && l.PrevAcross >= 0 && l.NextAcross >= 0)
        ok = ok && ClothSim_AddSpring(l.PrevAcross, l.NextAcross, sim, kA, -1.0f);
      if (p.AlongStiffness > 0.0f && l.PrevAlong >= 0 && l.NextAlong >= 0)
        ok = ok && ClothSim_AddSpring(l.PrevAlong, l.NextAlong, sim, kL, -1.0f);
    }
    if (p.ShearStiffness > 0.0f) {
      ok = ok && ClothSim_AddSpring(l.PrevAlong, l.NextAcross, sim, kS, -1.0f);
      ok = ok && ClothSim_AddSpring(l.NextAlong, l.NextAcross, sim, kS, -1.0f);
    }
  }

  // Edge states and chains.
  if (ok) {
    // Each node's edge state points into Links, so Links must not be reallocated while the sim
    // lives.
    sim->EdgeStates = AllocArray<SClothEdgeState>(sim->N + sim->A);
    ok = sim->EdgeStates != nullptr;
  }
  for (UINT i = 0; ok && i < sim->N + sim->A; ++i) {
    SClothEdgeState& e = sim->EdgeStates[i];
    e.Node = static_cast<int>(i);
    e.Links = &sim->Links[i];
    e.LenAcross = sim->Links[i].RestAcross;
    e.LenAlong = sim->Links[i].RestAlong;
  }
  ok = ok && BuildChains(sim, *data);

  if (ok) {
    // Scratch is sized for the larger of the attached colliders and the block's shape count.
    const UINT colliders = sim->Colliders.Count > data->ShapeCount ? sim->Colliders.Count : data->ShapeCount;
    ok = Scratch_Acquire(StepScratchBytes(*sim, colliders));
    // The flag records the acquisition, so Release gives scratch back only when it was taken.
    sim->HoldsScratch = ok;
  }
  if (!ok) {
    // Any failure after the reset of *sim releases whatever was built so far before answering
    // false.
    ClothSim_Release(sim);
    return false;
  }
  return true;
}

// Collision is detached first, while the collider list still exists. Clearing Data makes a later
// ClothSim_Step return at once.
void ClothSim_Release(SClothSim* sim) {
  ClothSim_DetachAllCollision(sim);
  PtrList_Destroy(&sim->Colliders);
  FreeRecords(&sim->Springs);
  FreeRecords(&sim->RootAngles);
  AlignedFree(sim->Chains);
  AlignedFree(sim->ChainLinks);
  AlignedFree(sim->EdgeStates);
  AlignedFree(sim->Links);
  AlignedFree(sim->RestRecords);
  AlignedFree(sim->RestGeometry);
  AlignedFree(sim->Skins);
  AlignedFree(sim->SkinPairs);
  AlignedFree(sim->Interp);
  sim->Chains = nullptr;
  sim->ChainLinks = nullptr;
  sim->EdgeStates = nullptr;
  sim->Links = nullptr;
  sim->RestRecords = nullptr;
  sim->RestGeometry = nullptr;
  sim->Skins = nullptr;
  sim->SkinPairs = nullptr;
  sim->Interp = nullptr;
  sim->AlongCount = sim->AcrossCount = 0;
  NodeArray_Free(&sim->Positions);
  NodeArray_Free(&sim->Normals);
  NodeArray_Free(&sim->Velocities);
  if (sim->HoldsScratch) Scratch_Release();
  sim->HoldsScratch = false;
  sim->Data = nullptr;
}

// Checks all four components of every position, velocity and normal.
bool ClothSim_StateIsFinite(const SClothSim& sim) {
  auto finite = [](const SClothNodeArray& a) {
    for (UINT i = 0; i < a.Count; ++i)
      if (!std::isfinite(a[i].x) || !std::isfinite(a[i].y) || !std::isfinite(a[i].z) || !std::isfinite(a[i].w))
        return false;
    return true;
  };
  return finite(sim.Positions) && finite(sim.Velocities) && finite(sim.Normals);
}

namespace {

// One frame of simulation: Z sub-steps of dt / Z (single: one step of dt
// without springs and root angles, integrated explicitly). false when a
// scratch push failed; the caller then asks for a reset.
bool RunStep(SClothSim* sim, float dt, int z, bool single, bool inReset) {
  // h is one sub-step and ih its inverse. In single mode zs still takes the nominal sub-step
  // count, because the rigid-ride velocity uses it.
  const float h = single ? dt : dt / static_cast<float>(z);
  const float ih = 1.0f / h;
  const float zs = static_cast<float>(single ? sim->SubSteps : z);

  // 1. Anchor motion; a jump of more than 100 restarts the cloth.
  const D3DXVECTOR4 t0 = Row(sim->AnchorMatrix, 3);
  const D3DXMATRIX oldInverse = sim->AnchorInverse;
  sim->Anchor->GetMatrix(sim->AnchorNode, &sim->AnchorMatrix);
  D3DXVECTOR4 d = Row(sim->AnchorMatrix, 3) - t0;
  // Written as !(<=) so that a NaN distance also resets. d = (60, 80, 0) gives exactly 1e4 and
  // passes, while (60, 81, 0) resets. The reset runs its own step with inReset set, so it does not
  // come back here.
  if (!inReset && !(Dot3(d, d) <= 1e4f)) {
    ClothSim_Reset(sim);
    return true;
  }
  // 2. The constant acceleration that reproduces the displacement.
  d = d * sim->AnchorMotionScale;
  D3DXVECTOR4 v0 = sim->AnchorVelocity;
  // Over z sub-steps of h with the velocity raised by a·h each time, the travel is v0·dt +
  // a·h²·z(z+1)/2. Solving that for a gives c = 2/(h²·z(z+1)), and z = 1 gives 1/h², the same as
  // single mode.
  const float c = single ? ih * ih : 2.0f * ih * ih / (zs * (zs + 1.0f));
  D3DXVECTOR4 a(c * (d.x - v0.x * dt), c * (d.y - v0.y * dt), c * (d.z - v0.z * dt), c * d.w);
  // Advances the anchor velocity to its value at the end of the frame.
  sim->AnchorVelocity = D3DXVECTOR4(v0.x + a.x * dt, v0.y + a.y * dt, v0.z + a.z * dt, v0.w);
  // 3. Angular.
  D3DXMATRIX rel;
  // rel is the anchor's rotation over the frame. Its rotation vector feeds the same
  // constant-acceleration rule as the linear motion.
  D3DXMatrixMultiply(&rel, &oldInverse, &sim->AnchorMatrix);
  MatrixInverseAffine(&sim->AnchorInverse, sim->AnchorMatrix);
  D3DXVECTOR4 r;
  Matrix34ToRotationVector(&r, rel);
  D3DXVECTOR4 w0 = sim->AnchorAngularVelocity;
  D3DXVECTOR4 alpha = Scale3(Sub3(r, Scale3(w0, dt)), c);
  sim->AnchorAngularVelocity = Add3(w0, Scale3(alpha, dt));
  // 4. Apparent gravity; the hard limits reset (a reset's own step rides
  // rigidly instead), the soft ones make the cloth ride rigidly.
  D3DXVECTOR4 g = Local(Sub3(sim->Gravity, a), sim->AnchorInverse);
  const float g2 = Dot3(g, g), a2 = Dot3(alpha, alpha);
  bool rigid = false;
  // For g the hard limit is a magnitude of 36000 and the soft one 15680. NaN fails the <= tests
  // and is treated as over the hard limit.
  if (!(g2 <= 1.296e9f) || !(a2 <= 7994379.5f)) {
    if (!inReset) {
      ClothSim_Reset(sim);
      return true;
    }
    rigid = true;
  } else if (g2 > 2.458624e8f || a2 > 773777.0625f) {
    rigid = true;
  }
  if (rigid) {
    // Rigid ride puts the anchor velocity at mid-frame and zeroes every inertial term, so the
    // cloth moves with the anchor. With zs 2 and h 1/60, k is 0.025.
    const float k = (zs + 1.0f) * h / 2.0f;
    sim->AnchorVelocity = D3DXVECTOR4(v0.x + a.x * k, v0.y + a.y * k, v0.z + a.z * k, v0.w);
    sim->AnchorAngularVelocity = Add3(w0, Scale3(alpha, k));
    if (!std::isfinite(Dot3(sim->AnchorVelocity, sim->AnchorVelocity))) sim->AnchorVelocity = D3DXVECTOR4(0, 0, 0, 0);
    if (!std::isfinite(Dot3(sim->AnchorAngularVelocity, sim->AnchorAngularVelocity)))
      sim->AnchorAngularVelocity = D3DXVECTOR4(0, 0, 0, 0);
    g = v0 = a = w0 = alpha = D3DXVECTOR4(0, 0, 0, 0);
  }
  // 5. Air relative to the anchor, and the anchor terms in its own frame.
  D3DXVECTOR4 wr = Local(Sub3(sim->Wind, sim->AnchorVelocity), sim->AnchorInverse);
  a = Local(a, sim->AnchorInverse);
  D3DXVECTOR4 omega = Local(w0, sim->AnchorInverse);
  alpha = Local(alpha, sim->AnchorInverse);

  // 6. Colliders.
  const bool collide = ClothSim_HasCollision(*sim);
  UINT begun = 0;
  bool ok = true;
  if (collide) {
    for (; begun < sim->Colliders.Count; ++begun) {
      auto* col = static_cast<SClothCollider*>(sim->Colliders.Items[begun]);
      if (!col->Active) continue;
      if (!BeginColliderFrame(col)) {
        ok = false;
        break;
      }
      // Each active collider is told how many sub-steps this frame runs and receives the anchor
      // frame.
      SetColliderSubSteps(col, single ? 1 : z, sim->AnchorInverse);
    }
  }
  // 7. Scratch arrays.
  const UINT linked = sim->N + sim->A;
  // Forces take 16 bytes per linked node, and contacts are pushed only after forces succeeded.
  // Both are popped in reverse after the loop.
  D3DXVECTOR4* forces = ok ? static_cast<D3DXVECTOR4*>(Scratch_Push(16u * linked)) : nullptr;
  SClothContact* contacts =
      forces ? static_cast<SClothContact*>(Scratch_Push(sizeof(SClothContact) * sim->N)) : nullptr;
  if (!contacts) ok = false;

  D3DXVECTOR4* P = sim->Positions.Data;
  D3DXVECTOR4* V = sim->Velocities.Data;
  if (ok) {
    std::memset(static_cast<void*>(contacts), 0, sizeof(SClothContact) * sim->N);
    // The springs, root angles and chain solvers receive only sim, so the scratch arrays are
    // reached through these fields while the step runs.
    sim->Forces = forces;
    sim->Contacts = contacts;
    const int passes = single ? 1 : z;
    for (int pass = 0; pass < passes && ok; ++pass) {
      // 8.1 Contacts.
      if (collide) {
        // Hit flags are cleared every sub-step. Fixed nodes below F are never tested.
        for (UINT i = sim->F; i < sim->N; ++i) contacts[i].Hit = 0;
        for (UINT k = 0; k < sim->Colliders.Count; ++k) {
          auto* col = static_cast<SClothCollider*>(sim->Colliders.Items[k]);
          if (!col->Active || !col->FrameBlock) continue;
          AdvanceCollider(col);
          const ClothContactTest test = GetContactTest(*col);
          if (!test) continue;
          for (UINT i = sim->F; i < sim->N; ++i) {
            // The test may shorten this sub-step's move, and the velocity is then rebuilt from the
            // changed move times ih.
            D3DXVECTOR4 delta = V[i] * h;
            delta.w = V[i].w;
            if (test(col, &P[i], &delta, &contacts[i], sim->ContactFriction)) {
              contacts[i].Hit = 1;
              V[i] = D3DXVECTOR4(delta.x * ih, delta.y * ih, delta.z * ih, delta.w);
            }
          }
        }
      }
      // 8.2 Forces on the free nodes.
      std::memset(static_cast<void*>(forces), 0, 16u * linked);
      for (UINT i = sim->F; i < sim->N; ++i) {
        const D3DXVECTOR4 &p = P[i], &v = V[i], &n = sim->Normals[i];
        const D3DXVECTOR4 wp = Cross3(omega, p);
        // In the anchor's rotating frame, the apparent forces are apparent gravity, minus alpha×p,
        // minus omega×(omega×p), minus the Coriolis term 2·omega×v. Drag then acts on u, the
        // node's velocity relative to the air including omega×p.
        D3DXVECTOR4 f = Sub3(Sub3(Sub3(g, Cross3(alpha, p)), Cross3(omega, wp)), Scale3(Cross3(omega, v), 2.0f));
        const D3DXVECTOR4 u = Sub3(Add3(v, wp), wr);
        f = Sub3(f, Scale3(n, sim->NormalDragCoef * Dot3(n, u)));
        f = Sub3(f, Scale3(u, sim->TangentDragCoef));
        f.w = g.w;
        forces[i] = f;
      }
      // 8.3 Springs and root angles.
      if (!single) {
        // Single mode, used by the pre-roll, skips these entirely.
        for (UINT k = 0; k < sim->Springs.Count; ++k)
          ApplySpring(*static_cast<const SClothSpring*>(sim->Springs.Items[k]), sim);
        for (UINT k = 0; k < sim->RootAngles.Count; ++k)
          ApplyRootAngle(*static_cast<const SClothRootAngle*>(sim->RootAngles.Items[k]), sim);
      }
      // 8.4 Contact friction.
      if (collide) {
        for (UINT i = sim->F; i < sim->N; ++i) {
          if (!contacts[i].Hit) continue;
          const D3DXVECTOR4& m = contacts[i].Normal;
          D3DXVECTOR4& f = forces[i];
          // The part of the force along the contact normal is removed and the rest is scaled by
          // the friction. With m (0,1,0), f (2,-5,0) and friction 0.5, f becomes (1,0,0).
          const float along = Dot3(m, f);
          f.x = (f.x - along * m.x) * sim->ContactFriction;
          f.y = (f.y - along * m.y) * sim->ContactFriction;
          f.z = (f.z - along * m.z) * sim->ContactFriction;
        }
      }
      // 8.5 Acceleration constraints: across-chains, then along-chains.
      for (UINT k = 0; k < sim->AcrossCount && ok; ++k)
        ok = SolveChainAcceleration(sim->Chains[sim->AlongCount + k], sim, ih);
      for (UINT k = 0; k < sim->AlongCount && ok; ++k) ok = SolveChainAcceleration(sim->Chains[k], sim, ih);
      if (!ok) break;
      // 8.6 Integration.
      const UINT freeCount = sim->N - sim->F;
      // Positions move for all N nodes, fixed ones included. Fixed nodes hold (target -
      // position)/dt as their velocity, so over the frame they travel exactly to their targets.
      if (single) {
        AddScaledRange(V + sim->F, forces + sim->F, freeCount, h);
        AddScaledRange(P, V, sim->N, h);
      } else {
        // The same forces are applied in two half kicks around the drift. The node moves with v +
        // f·h/2 and ends with v + f·h.
        AddScaledRange(V + sim->F, forces + sim->F, freeCount, h / 2.0f);
        AddScaledRange(P, V, sim->N, h);
        AddScaledRange(V + sim->F, forces + sim->F, freeCount, h / 2.0f);
      }
      // 8.7 Edges: strain limiting when one is over-stretched, else the
      // velocity projection.
      bool stretched = false;
      // The scan stops at the first edge that MeasureEdges reports as over-stretched.
      for (UINT i = 0; i < linked; ++i) {
        if (!ClothSim_MeasureEdges(&sim->EdgeStates[i], sim)) {
          stretched = true;
          break;
        }
      }
      if (stretched) {
        // Limiting spreads out from the middle along-chain. With AlongCount 5, chain 2 is limited
        // from its root, chains 3 and 4 forward, and chains 1 then 0 backward. Across chains are
        // not limited.
        if (sim->AlongCount > 0) {
          const UINT mid = sim->AlongCount / 2;
          LimitChainFromRoot(sim->Chains[mid], sim, h);
          for (UINT k = mid + 1; k < sim->AlongCount; ++k) LimitChainForward(sim->Chains[k], sim, h);
          for (UINT k = mid; k-- > 0;) LimitChainBackward(sim->Chains[k], sim, h);
        }
      } else {
        for (UINT k = 0; k < sim->AlongCount && ok; ++k) ok = SolveChainVelocity(sim->Chains[k], sim, h);
        for (UINT k = 0; k < sim->AcrossCount && ok; ++k)
          ok = SolveChainVelocity(sim->Chains[sim->AlongCount + k], sim, h);
      }
      // 8.8 Normals; 8.9 the anchor terms of the next sub-step.
      ClothSim_UpdateNormals(sim);
      // Prepares the next sub-step: the anchor gains a·h of speed against the air, and omega gains
      // alpha·h.
      wr = Sub3(wr, Scale3(a, h));
      omega = Add3(omega, Scale3(alpha, h));
    }
    // The constraint forces and the strain limiting that follow the contacts
    // may draw a node a little into a shape: the step ends with every free
    // node outside.
    if (ok && collide) {
      bool moved = false;
      for (UINT k = 0; k < sim->Colliders.Count; ++k) {
        auto* col = static_cast<SClothCollider*>(sim->Colliders.Items[k]);
        if (!col->Active || !col->FrameBlock) continue;
        for (UINT i = sim->F; i < sim->N; ++i) moved = ProjectOutOfShape(col, &P[i], &V[i]) || moved;
      }
      if (moved) ClothSim_UpdateNormals(sim);
    }
    // Skipped when the pre-roll has turned interpolation off, or when there are no interpolated
    // nodes.
    if (ok && sim->UpdateInterpolated && sim->E > sim->A) ClothSim_UpdateInterpolated(sim);
  }
  // 10. Scratch back in reverse order.
  if (contacts) Scratch_Pop();
  if (forces) Scratch_Pop();
  sim->Forces = nullptr;
  sim->Contacts = nullptr;
  // Colliders end their frame in reverse index order.
  for (UINT k = sim->Colliders.Count; k-- > 0;) EndColliderFrame(static_cast<SClothCollider*>(sim->Colliders.Items[k]));
  // 11. Fixed nodes rest on their targets.
  for (UINT i = 0; i < sim->F; ++i) V[i] = D3DXVECTOR4(0, 0, 0, 0);
  return ok;
}

// A failed or non-finite step: the cloth restarts next frame.
void AfterStep(SClothSim* sim, bool ok) {
  // A non-finite state also counts as a failure, and StepFailures keeps the running total.
  if (!ok || !ClothSim_StateIsFinite(*sim)) {
    sim->ResetPending = 1;
    sim->StepFailures += 1;
  }
}

}  // namespace

// At least one sub-step runs even when SubSteps is 0.
bool ClothSim_StepSubstepped(SClothSim* sim, bool inReset) {
  const int z = sim->SubSteps > 0 ? sim->SubSteps : 1;
  const bool ok = RunStep(sim, sim->StepLength, z, false, inReset);
  AfterStep(sim, ok);
  return ok;
}

// inReset is passed as true, so during the pre-roll an anchor jump or a hard limit rides rigidly
// instead of resetting again.
bool ClothSim_StepSingle(SClothSim* sim, float dt) {
  const bool ok = RunStep(sim, dt, 1, true, true);
  AfterStep(sim, ok);
  return ok;
}

void ClothSim_PlaceAtRest(SClothSim* sim) {
  // Writes the fixed targets straight into the fixed positions and normals, and the extra nodes
  // into the slots from N onward.
  ClothSim_UpdateFixedTargets(*sim, sim->Positions.Data, sim->Normals.Data, sim->Positions.Data + sim->N,
                              sim->Normals.Data + sim->N);
  for (UINT i = sim->F; i < sim->N; ++i) sim->Positions[i] = sim->RestGeometry[i];
  ClothSim_UpdateNormals(sim);
  for (UINT i = 0; i < sim->Velocities.Count; ++i) sim->Velocities[i] = D3DXVECTOR4(0, 0, 0, 0);
  sim->AnchorVelocity = sim->AnchorAngularVelocity = D3DXVECTOR4(0, 0, 0, 0);
  sim->Anchor->GetMatrix(sim->AnchorNode, &sim->AnchorMatrix);
  MatrixInverseAffine(&sim->AnchorInverse, sim->AnchorMatrix);
  ClothSim_RefreshColliders(sim);
  if (sim->CollisionEnabled) ClothSim_PushOutOfColliders(sim, true);
  if (sim->E > sim->A) ClothSim_UpdateInterpolated(sim);
  for (UINT i = 0; i < sim->N + sim->A; ++i) ClothSim_MeasureEdges(&sim->EdgeStates[i], sim);
}

void ClothSim_Reset(SClothSim* sim) {
  // Resets counts every reset. The object layer compares it before and after a step to see whether
  // a reset ran.
  sim->Resets += 1;
  sim->LastPreRollSteps = 0;
  if (sim->PreRollTime > 0.0f && sim->PreRollStep > 0.0f) {
    // Interpolation is switched off for the pre-roll's single steps and restored afterwards.
    const WORD keep = sim->UpdateInterpolated;
    sim->UpdateInterpolated = 0;
    ClothSim_PlaceAtRest(sim);
    // ceil(time / step) single steps, bounded by the parameter check.
    const double steps = std::ceil(static_cast<double>(sim->PreRollTime) / sim->PreRollStep - 1e-9);
    const UINT n = steps > kMaxPreRollSteps ? static_cast<UINT>(kMaxPreRollSteps) : static_cast<UINT>(steps);
    for (UINT i = 0; i < n; ++i) {
      ClothSim_StepSingle(sim, sim->PreRollStep);
      sim->LastPreRollSteps += 1;
    }
    if (sim->CollisionEnabled) ClothSim_PushOutOfColliders(sim, true);
    sim->UpdateInterpolated = keep ? 1 : 0;
  } else {
    ClothSim_PlaceAtRest(sim);
  }
  sim->AnchorVelocity = sim->AnchorAngularVelocity = D3DXVECTOR4(0, 0, 0, 0);
  sim->Anchor->GetMatrix(sim->AnchorNode, &sim->AnchorMatrix);
  MatrixInverseAffine(&sim->AnchorInverse, sim->AnchorMatrix);
  for (UINT i = 0; i < sim->Velocities.Count; ++i) sim->Velocities[i] = D3DXVECTOR4(0, 0, 0, 0);
  // Cleared before the closing step, which runs with inReset set so a big anchor change rides
  // rigidly instead of resetting again.
  sim->ResetPending = 0;
  ClothSim_StepSubstepped(sim, true);
}

void ClothSim_Step(SClothSim* sim) {
  // Both returns leave a pending reset waiting. A disabled sim never resets until it is enabled
  // again.
  if (!sim->Data || !sim->Anchor->IsReady()) return;
  if (!sim->Enabled) return;
  if (sim->ResetPending) {
    ClothSim_Reset(sim);
    return;
  }
  const float dt = sim->StepLength;
  // Fixed targets are written into the fixed nodes' velocity slots for now. With a position of
  // (0,0,0), a target of (0,1,0) and dt 0.02, the velocity is (0,50,0), and two sub-steps of 0.01
  // each add 0.5.
  ClothSim_UpdateFixedTargets(*sim, sim->Velocities.Data, sim->Normals.Data, sim->Positions.Data + sim->N,
                              sim->Normals.Data + sim->N);
  for (UINT i = 0; i < sim->F; ++i) {
    const D3DXVECTOR4 target = sim->Velocities[i];
    sim->Velocities[i] = (target - sim->Positions[i]) / dt;
  }
  ClothSim_StepSubstepped(sim, false);
}

void ClothSim_Update(SClothSim* sim, float dt) {
  // Time that is negative or not finite counts as zero. Totals up to 1e-6 are carried into the
  // next call instead of stepping.
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  const float t = dt + sim->CarriedTime;
  if (t <= 1e-6f) {
    sim->CarriedTime = t;
    return;
  }
  sim->CarriedTime = 0.0f;
  const WORD nominalSteps = sim->SubSteps;
  const float nominalLength = sim->StepLength;
  // Keeps the nominal sub-step rate. With t 1/30, SubSteps 2 and StepLength 1/60 it gives 4. NaN
  // and anything below 1 become 1, and the result is capped.
  float z = std::trunc(t * static_cast<float>(nominalSteps) / nominalLength + 0.5f);
  if (!(z >= 1.0f)) z = 1.0f;
  if (z > kMaxFrameSubSteps) z = kMaxFrameSubSteps;
  // The frame's real time and sub-step count stand in only for this step, including a reset's
  // closing step. The nominal values are restored afterwards.
  sim->StepLength = t;
  sim->SubSteps = static_cast<WORD>(z);
  ClothSim_Step(sim);
  sim->SubSteps = nominalSteps;
  sim->StepLength = nominalLength;
}

int ClothSim_SetEnabled(SClothSim* sim, int on) {
  // Colliders are refreshed when a disabled sim is enabled again, unless a pending reset will set
  // them up itself.
  if (!sim->ResetPending && !sim->Enabled && on) ClothSim_RefreshColliders(sim);
  sim->Enabled = on ? 1 : 0;
  return sim->Enabled;
}

void ClothSim_SetWind(SClothSim* sim, const D3DXVECTOR4& wind) {
  // w is cleared so the wind acts as a direction in the 3-component maths.
  sim->Wind = D3DXVECTOR4(wind.x, wind.y, wind.z, 0.0f);
}

void ClothSim_SetAnchorMotionScale(SClothSim* sim, float scale) {
  sim->AnchorMotionScale = scale;
}
