// The ponytail engine: set-up, reset with pre-roll, the sub-stepped rod
// dynamics, the three collision methods and the skinning of the output.
//
// A segment is a point mass at its tip joined by a rod to the tip before it
// (or to its fixed root for a chain's first segment). Each sub-step gathers
// forces at the tips (gravity and the anchor's inertial forces, drag, joint
// springs, root springs), solves the rod tensions as one tridiagonal system
// per chain, integrates with two half kicks around the move, restores the rod
// lengths and projects the velocities onto the rods.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "cloth/ClothFormat.h"
#include "cloth/Ponytail.h"
#include "core/AlignedAlloc.h"
#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"

using namespace vecops;
using namespace clothfmt;

namespace {

constexpr float kPonyPi = 3.14159265358979f;
// Anchor jumps and accelerations: squared limits.
constexpr float kPonyTeleportSq = 10000.0f;
// Compared with squared magnitudes, so no square root is taken. Going past the hard pair resets
// the ponytail, or drops the anchor terms during a reset; going past only the soft pair drops the
// anchor's frame terms for that step.
constexpr float kPonyHardAccelSq = 1.296e9f;
constexpr float kPonyHardAngularSq = 7994379.5f;
constexpr float kPonySoftAccelSq = 2.458624e8f;
constexpr float kPonySoftAngularSq = 773777.06f;
// The centripetal term of the rod rows past the first. Rows derived from
// the rod constraint carry 1 like the first rod's row.
constexpr float kPonyRodCentripetal = 1.0f;
// The least pivot of a held end's rod row, against its diagonal of 1.
constexpr float kPonyHeldPivotFloor = 0.25f;

template <typename T>
T* PonyAllocArray(std::size_t count) {
  // Zero-filled. A count of 0 still allocates one element, so null always means the allocation
  // failed.
  return static_cast<T*>(AlignedAllocZero(sizeof(T) * (count ? count : 1)));
}

D3DXMATRIX PonyLoadMatrix(const BYTE* p) {
  // Sixteen little-endian floats, row by row, 64 bytes in all.
  D3DXMATRIX m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = LoadLeF32(p + 16 * r + 4 * c);
  return m;
}

D3DXVECTOR4 PonyTranslation(const D3DXMATRIX& m) {
  // Row 3 holds the translation in the row-vector convention used throughout.
  return Row(m, 3);
}

D3DXVECTOR4 PonyMapPoint(const D3DXVECTOR4& p, const D3DXMATRIX& m) {
  // w is forced to 1 so the matrix's translation applies.
  const D3DXVECTOR4 in(p.x, p.y, p.z, 1.0f);
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &in, &m);
  return out;
}

D3DXVECTOR4 PonyMapDirection(const D3DXVECTOR4& v, const D3DXMATRIX& m) {
  return TransformNormal(v, m, 0.0f);
}

// The rotation vector of the upper 3x3 of a row-vector rotation matrix.
D3DXVECTOR4 PonyRotationVector(const D3DXMATRIX& r) {
  // s is sin(angle) times the axis, taken from the antisymmetric part, and c is cos(angle), taken
  // from the trace. A quarter turn about z (_12 = 1, _21 = -1, _11 = _22 = 0, _33 = 1) gives s =
  // (0,0,1), c = 0 and (0,0,π/2).
  const D3DXVECTOR4 s((r._23 - r._32) * 0.5f, (r._31 - r._13) * 0.5f, (r._12 - r._21) * 0.5f, 0.0f);
  const float c = (r._11 + r._22 + r._33 - 1.0f) * 0.5f;
  const float sn = Length3(s);
  const float angle = std::atan2(sn, std::clamp(c, -1.0f, 1.0f));
  if (sn > 1e-7f) return Scale3(s, angle / sn);
  // A negligible sine with a positive cosine means no turn.
  if (c > 0.0f) return D3DXVECTOR4(0, 0, 0, 0);
  // Half a turn: the axis from the largest diagonal.
  const float d[3] = {r._11, r._22, r._33};
  // At a half turn s vanishes. The result is π about the unit coordinate axis whose diagonal entry
  // is largest.
  const int k = d[0] >= d[1] && d[0] >= d[2] ? 0 : (d[1] >= d[2] ? 1 : 2);
  D3DXVECTOR4 axis(0, 0, 0, 0);
  (&axis.x)[k] = 1.0f;
  return Scale3(axis, kPonyPi);
}

float PonyLengthSq3Safe(const D3DXVECTOR4& v) {
  return v.x * v.x + v.y * v.y + v.z * v.z;
}

D3DXVECTOR4 PonyTip(const SPonytailSegment& s) {
  const D3DXMATRIX& m = *s.Matrix;
  // Root (row 3) plus Length along the axis in row 0, with w 1.
  return D3DXVECTOR4(m._41 + s.Length * m._11, m._42 + s.Length * m._12, m._43 + s.Length * m._13, 1.0f);
}

// Aims the segment from `root` at `tip`: axis, current length, rows 1 and 2
// rebuilt orthonormal around the new axis with the old handedness, and the
// inverse.
void PonyReAim(SPonytailSegment* s, const D3DXVECTOR4& root, const D3DXVECTOR4& tip) {
  D3DXMATRIX& m = *s->Matrix;
  const D3DXVECTOR4 d = Sub3(tip, root);
  const float len = Length3(d);
  const D3DXVECTOR4 oldAxis = Row(m, 0), oldR1 = Row(m, 1), oldR2 = Row(m, 2);
  const float hand = Dot3(Cross3(oldAxis, oldR1), oldR2) < 0.0f ? -1.0f : 1.0f;
  // A degenerate target keeps the old axis and the old Length. If the old row 1 lies along the new
  // axis, row 2's projection crossed with e stands in for it.
  D3DXVECTOR4 e = len > 1e-6f ? Scale3(d, 1.0f / len) : Normalize3(oldAxis);
  D3DXVECTOR4 r1 = Sub3(oldR1, Scale3(e, Dot3(oldR1, e)));
  if (PonyLengthSq3Safe(r1) < 1e-12f) {
    r1 = Sub3(oldR2, Scale3(e, Dot3(oldR2, e)));
    r1 = Cross3(r1, e);
  }
  r1 = Normalize3(r1);
  const D3DXVECTOR4 r2 = Scale3(Cross3(e, r1), hand);
  SetRow(&m, 0, e);
  SetRow(&m, 1, r1);
  SetRow(&m, 2, r2);
  SetRow(&m, 3, D3DXVECTOR4(root.x, root.y, root.z, 1.0f));
  if (len > 1e-6f) s->Length = len;
  MatrixInverseAffine(&s->Inverse, m);
}

// Turns rows 1 and 2 about the axis by the angle whose tangent is t.
void PonyTwist(SPonytailSegment* s, float t) {
  if (t == 0.0f) return;
  // c and sn are the cosine and sine of atan(t). t = 1 turns both rows by 45°. Called with
  // TwistRate·h, the angle is close to that product when it is small. Each row is turned within
  // the plane normal to the axis and then renormalised.
  const float c = 1.0f / std::sqrt(1.0f + t * t), sn = t * c;
  D3DXMATRIX& m = *s->Matrix;
  const D3DXVECTOR4 e = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);
  SetRow(&m, 1, Normalize3(Add3(Scale3(r1, c), Scale3(Cross3(e, r1), sn))));
  SetRow(&m, 2, Normalize3(Add3(Scale3(r2, c), Scale3(Cross3(e, r2), sn))));
  MatrixInverseAffine(&s->Inverse, m);
}

// Per-segment work of one sub-step (in the scratch stack).
struct PonySWork {
  // Force acting on the tip, gathered in the anchor frame.
  D3DXVECTOR4 Force;
  // The tip position being worked on in this sub-step; collision, the move and length restoration
  // read it and write it back.
  D3DXVECTOR4 PonyTip;
  D3DXVECTOR4 Normal;  // w = 1 when a contact flagged the segment
  // The twist torque about the segment's own axis.
  float Torque;
  // The row of this segment's rod in the chain system, its solution X, and Pad, which is never
  // read.
  float Lower, Diag, Upper, Rhs, X;
  float Pad[2];
};

std::size_t PonyWorkBytes(UINT segments) {
  return Scratch_PushSize(sizeof(PonySWork) * segments);
}

std::size_t PonyScratchNeed(const SPonytailSim& sim, UINT colliders) {
  // One work block for the segments plus one block of kColliderBlockSize per collider. This is the
  // budget Scratch_Acquire and Scratch_Reserve are given.
  return PonyWorkBytes(sim.SegmentCount) + colliders * Scratch_PushSize(kColliderBlockSize);
}

// Solves the chain's tridiagonal system in the work records (Lower, Diag,
// Upper, Rhs) into X. `heldEnd`: the last row is that of a held end.
void PonySolveTridiagonal(PonySWork* w, UINT count, bool heldEnd) {
  float prevUpper = 0.0f, prevRhs = 0.0f;
  for (UINT j = 0; j < count; ++j) {
    // A forward sweep and back substitution over the work records. With a held end, a straight
    // two-segment chain has rows [1, -1] and [-1, 1], so the raw pivot 1 - 1 = 0 is raised to
    // 0.25.
    float den = w[j].Diag - (j ? w[j].Lower * prevUpper : 0.0f);
    // A chain pulled straight between its two held ends makes the system
    // singular (the held row repeats the one before with the opposite
    // sign), and nearly straight ones ask for unbounded tensions and
    // corrections. The held row's pivot keeps at least a quarter of its
    // diagonal: bent chains solve exactly, straight ones stay bounded.
    if (heldEnd && j + 1 == count && j > 0) den = std::max(den, kPonyHeldPivotFloor * w[j].Diag);
    // Any other pivot that vanished against its diagonal drops the
    // coupling to the row before.
    if (!(std::fabs(den) > 1e-5f * std::fabs(w[j].Diag))) {
      // A zero diagonal is replaced by 1 so the division stays finite. Clearing the carried values
      // drops the coupling for this row only.
      den = w[j].Diag != 0.0f ? w[j].Diag : 1.0f;
      prevUpper = prevRhs = 0.0f;
    }
    w[j].Upper = w[j].Upper / den;
    w[j].Rhs = (w[j].Rhs - (j ? w[j].Lower * prevRhs : 0.0f)) / den;
    prevUpper = w[j].Upper;
    prevRhs = w[j].Rhs;
  }
  // The countdown `j-- > 0` visits count-1 down to 0 without an unsigned wrap.
  for (UINT j = count; j-- > 0;) w[j].X = w[j].Rhs - (j + 1 < count ? w[j].Upper * w[j + 1].X : 0.0f);
}

// The rows of the rod system (left-hand side) of one chain.
void PonyRodRows(const SPonytailSim& sim, const SPonytailChain& ch, PonySWork* w) {
  // Each row states that the acceleration along rod j of its tip, relative to the previous tip,
  // equals minus the centripetal term. That previous tip is the fixed root for j = 0. The row is
  // multiplied through by the masses involved: m0 for the first row, m(j-1)·m(j) for the others,
  // and m(j-1) for a held end, whose tip is taken as not accelerating. The coupling between rods
  // is the cosine of the angle between them.
  const SPonytailSegment* s = sim.Segments + ch.First;
  for (UINT j = 0; j < ch.Count; ++j) {
    const D3DXVECTOR4 e = Row(*s[j].Matrix, 0);
    const bool last = j + 1 == ch.Count;
    const float next = last ? 0.0f : Dot3(e, Row(*s[j + 1].Matrix, 0));
    if (j == 0) {
      w[j].Lower = 0.0f;
      w[j].Diag = 1.0f;
      w[j].Upper = -next;
    } else {
      const float prev = Dot3(Row(*s[j - 1].Matrix, 0), e);
      if (last && ch.EndHeld) {
        w[j].Lower = -prev;
        w[j].Diag = 1.0f;
        w[j].Upper = 0.0f;
      } else {
        w[j].Lower = -prev * s[j].Mass;
        w[j].Diag = s[j - 1].Mass + s[j].Mass;
        w[j].Upper = -next * s[j - 1].Mass;
      }
    }
  }
}

float PonyPerp2(const D3DXVECTOR4& v, const D3DXVECTOR4& e) {
  const float a = Dot3(v, e);
  // Clamped at zero so rounding never gives a negative square.
  return std::max(0.0f, Dot3(v, v) - a * a);
}

// Re-aims every segment of a chain at the tips in the work records.
void PonyReAimChain(SPonytailSim* sim, const SPonytailChain& ch, PonySWork* w) {
  SPonytailSegment* s = sim->Segments + ch.First;
  // The chain's root stays at the first segment's translation, and each next root is the previous
  // target tip, so the chain stays joined.
  D3DXVECTOR4 root = PonyTranslation(*s[0].Matrix);
  for (UINT j = 0; j < ch.Count; ++j) {
    PonyReAim(&s[j], root, w[j].PonyTip);
    root = w[j].PonyTip;
  }
}

void PonyLoadTips(const SPonytailSim& sim, const SPonytailChain& ch, PonySWork* w) {
  for (UINT j = 0; j < ch.Count; ++j) w[j].PonyTip = PonyTip(sim.Segments[ch.First + j]);
}

// End target of a held chain in the anchor frame.
D3DXVECTOR4 PonyEndTarget(const SPonytailSim& sim, UINT chain) {
  const SPonytailChain& ch = sim.Chains[chain];
  D3DXMATRIX end;
  sim.Anchor->GetMatrix(ch.EndNode, &end);
  // The end node's current matrix applied to the stored offset gives a world point, which is then
  // taken into the anchor frame in which the segments live.
  const D3DXVECTOR4 world = PonyMapPoint(PonyTranslation(sim.EndOffsets[chain]), end);
  return PonyMapPoint(world, sim.AnchorInverse);
}

void PonyReadAnchor(SPonytailSim* sim) {
  // The inverse is refreshed with the matrix, so both always describe the same anchor pose.
  sim->Anchor->GetMatrix(sim->AnchorNode, &sim->AnchorMatrix);
  MatrixInverseAffine(&sim->AnchorInverse, sim->AnchorMatrix);
}

void PonyResetInternal(SPonytailSim* sim, bool runPreRoll);

// The counts of a view within the check's limits and its fixed-size areas
// (chains, source vertices, shapes, the header's parameters) in the block.
bool PonyViewFits(const SPonytailBlockView& v) {
  // Written as at ≤ Size and bytes ≤ Size - at, with 64-bit products, so no sum or product wraps.
  // Here SegmentsAt and GroupsAt only have to lie in the block; their records are walked by
  // PonyWalkRecord.
  auto fits = [&](std::size_t at, std::uint64_t bytes) { return at <= v.Size && bytes <= v.Size - at; };
  return v.Size >= kHimoHeaderSize && v.SegmentCount != 0 && v.SegmentCount <= kMaxPonytailSegments &&
         v.ChainCount != 0 && v.ChainCount <= v.SegmentCount && v.OutputCount <= kMaxPonytailVertices &&
         v.GroupCount <= kMaxPonytailSegments && v.ShapeCount <= kMaxPonytailSegments &&
         fits(v.ChainsAt, std::uint64_t{kHimoChainSize} * v.ChainCount) &&
         fits(v.SourceAt, std::uint64_t{kHimoSourceSize} * v.OutputCount) &&
         fits(v.ShapesAt, std::uint64_t{kShapeSize} * v.ShapeCount) && v.SegmentsAt <= v.Size && v.GroupsAt <= v.Size;
}

// A segment or group record: where it lies and its weight count.
struct PonyRecord {
  std::size_t At = 0;
  DWORD Count = 0;
};

// The record at `at` (`head` bytes before its weights, the count at
// `countAt`) when it lies whole in the block with a count the check allows.
bool PonyWalkRecord(const SPonytailBlockView& v, std::size_t at, std::size_t head, std::size_t countAt,
                    PonyRecord* out) {
  // The head must fit before the count is read, and the weights must fit after the head. Example:
  // at 100 in a 300-byte block with a 152-byte head leaves 48 bytes for weights.
  if (at > v.Size || v.Size - at < head) return false;
  const DWORD count = LoadLeU32(v.Base + at + countAt);
  if (count > kMaxPonytailVertices || kHimoWeightSize * static_cast<std::size_t>(count) > v.Size - at - head)
    return false;
  out->At = at;
  out->Count = count;
  return true;
}

}  // namespace

D3DXVECTOR4 PonytailTip(const SPonytailSim& sim, UINT segment) {
  // An out-of-range index gives the origin point rather than reading past the segments.
  return segment < sim.SegmentCount ? PonyTip(sim.Segments[segment]) : D3DXVECTOR4(0, 0, 0, 1);
}

// ---- set-up and destruction -------------------------------------------------

bool SetUpPonytail(SPonytailSim* sim, const SPonytailBlockView* block, const SClothAnchorSource* anchor,
                   const SPonytailParams* params) {
  // Validates the step settings, walks every record once, allocates all arrays, and copies chains,
  // source vertices, matrices, weights and the segment constants. It then adds root springs, end
  // offsets and the block's own colliders, and finally acquires the scratch. Any failure destroys
  // the partial ponytail and returns false.
  if (!sim || !block || !block->Base || !anchor) return false;
  const SPonytailParams p = params ? *params : ReadPonytailParams(block->Params());
  const bool wide = ComparePonytailTag(block->Tag, "0100") == 0;
  const unsigned steps = wide ? p.SubSteps16 : p.SubSteps8;
  // Written with negations so NaN values are refused. Only 1 to 16 sub-steps and rates in (0, 240]
  // pass.
  if (!std::isfinite(p.StepRate) || !(p.StepRate > 0.0f && p.StepRate <= 240.0f) || steps < 1 || steps > 16)
    return false;

  *sim = SPonytailSim();
  sim->Data = block;
  sim->Anchor = anchor;
  sim->AnchorNode = block->AnchorNode;
  sim->AnchorMotionScale = 1.0f;
  sim->Enabled = 1;
  sim->ResetPending = 1;
  sim->Gravity = GetUpAxis() * (-980.0f * p.GravityScale);
  // w is zeroed so gravity transforms as a direction.
  sim->Gravity.w = 0.0f;
  sim->Drag = p.Drag * 30.0f;
  sim->Friction = p.Friction;
  sim->StepLength = 1.0f / p.StepRate;
  sim->SubSteps = static_cast<WORD>(steps);
  sim->CollisionMode = p.CollisionMode;
  sim->Mode = 2;
  sim->MaxStretch = p.MaxStretch;
  // Blocks whose tag compares below "0120" get no pre-roll, and their pre-roll step is the step
  // length.
  if (ComparePonytailTag(block->Tag, "0120") < 0) {
    sim->PreRollTime = 0.0f;
    sim->PreRollStep = sim->StepLength;
  } else {
    sim->PreRollTime = p.PreRollTime;
    sim->PreRollStep = p.PreRollStep;
    // The ratio is taken in double and tested negated, so NaN, infinity or more than
    // kMaxPreRollSteps steps refuse the block.
    if (sim->PreRollTime > 0.0f &&
        (!(sim->PreRollStep > 0.0f) || !(static_cast<double>(sim->PreRollTime) / sim->PreRollStep <= kMaxPreRollSteps)))
      return false;
  }

  // The set-up reads the block again. Whatever it reads must still be what
  // the check walked: the counts within the check's limits, every record
  // whole in the block. A block that changed since is refused.
  if (!PonyViewFits(*block)) return false;
  const UINT n = block->SegmentCount;
  const BYTE* base = block->Base;

  // Where every segment and group record lies and its weight count, taken
  // once: the copies below use these and read no count again.
  std::vector<PonyRecord> records(static_cast<std::size_t>(n) + block->GroupCount);
  std::size_t weights = 0;
  {
    std::size_t at = block->SegmentsAt;
    for (UINT i = 0; i < n; ++i) {
      // Each record's size depends on its weight count, so the next record's offset is known only
      // after this one is read; one record outside the block refuses the whole block.
      if (!PonyWalkRecord(*block, at, kHimoSegmentHead, 148, &records[i])) return false;
      weights += records[i].Count;
      at += HimoSegmentSize(records[i].Count);
    }
    at = block->GroupsAt;
    for (UINT g = 0; g < block->GroupCount; ++g) {
      if (!PonyWalkRecord(*block, at, kHimoGroupHead, 68, &records[n + g])) return false;
      weights += records[n + g].Count;
      at += HimoGroupSize(records[n + g].Count);
    }
  }

  sim->SegmentCount = n;
  sim->ChainCount = block->ChainCount;
  sim->OutputCount = block->OutputCount;
  sim->GroupCount = block->GroupCount;

  bool ok = PtrList_Init(&sim->Colliders, block->ShapeCount) && PtrList_Init(&sim->RootSprings, 4);
  sim->Segments = PonyAllocArray<SPonytailSegment>(n);
  sim->Matrices = PonyAllocArray<D3DXMATRIX>(n);
  sim->RestMatrices = PonyAllocArray<D3DXMATRIX>(n);
  sim->EndOffsets = PonyAllocArray<D3DXMATRIX>(sim->ChainCount);
  sim->Chains = PonyAllocArray<SPonytailChain>(sim->ChainCount);
  sim->Source = PonyAllocArray<SClothRestRecord>(sim->OutputCount);
  sim->Skins = PonyAllocArray<SPonytailSkin>(n + sim->GroupCount);
  sim->Weights = PonyAllocArray<SClothSkinPair>(weights);
  ok = ok && sim->Segments && sim->Matrices && sim->RestMatrices && sim->EndOffsets && sim->Chains && sim->Source &&
       sim->Skins && sim->Weights;
  // Only blocks without the "0100" tag that ask for it and have at least two segments keep rest
  // turns, one per adjacent pair.
  const bool relative = !wide && p.KeepRelative != 0 && n > 1;
  if (ok && relative) {
    sim->Relative = PonyAllocArray<D3DXMATRIX>(n - 1);
    ok = sim->Relative != nullptr;
  }
  if (!ok) {
    DestroyPonytail(sim);
    return false;
  }

  for (UINT c = 0; c < sim->ChainCount; ++c) {
    const BYTE* r = base + block->ChainsAt + kHimoChainSize * c;
    SPonytailChain& ch = sim->Chains[c];
    ch.First = LoadLeU32(r);
    ch.Count = LoadLeU32(r + 4);
    ch.EndHeld = LoadLeU32(r + 8) != 0;
    ch.RootNode = LoadLeU16(r + 12);
    ch.EndNode = LoadLeU16(r + 14);
    // Every step indexes the segments by First .. First + Count - 1.
    if (ch.Count == 0 || std::uint64_t{ch.First} + ch.Count > n) {
      DestroyPonytail(sim);
      return false;
    }
  }
  for (UINT v = 0; v < sim->OutputCount; ++v) {
    const BYTE* r = base + block->SourceAt + kHimoSourceSize * v;
    sim->Source[v].Position = D3DXVECTOR4(LoadLeF32(r), LoadLeF32(r + 4), LoadLeF32(r + 8), LoadLeF32(r + 12));
    sim->Source[v].Normal = D3DXVECTOR4(LoadLeF32(r + 16), LoadLeF32(r + 20), LoadLeF32(r + 24), LoadLeF32(r + 28));
  }
  // A single cursor over Weights: each skin takes the next Count pairs, segments first and then
  // groups, filling exactly the total counted above.
  UINT pair = 0;
  // Skinning indexes the output by each weight's vertex.
  auto copyWeights = [&](const BYTE* w, DWORD count, SPonytailSkin* skin) {
    skin->First = pair;
    skin->Count = count;
    for (DWORD i = 0; i < count; ++i, ++pair) {
      sim->Weights[pair].Node = LoadLeU32(w + kHimoWeightSize * i);
      sim->Weights[pair].Weight = LoadLeF32(w + kHimoWeightSize * i + 4);
      // A weight pointing past the output vertices aborts the set-up, because skinning writes the
      // output at that index.
      if (sim->Weights[pair].Node >= sim->OutputCount) return false;
    }
    return true;
  };

  // Segments: matrices, sizes, weights.
  float sumB = 0.0f, sumC = 0.0f;
  {
    for (UINT i = 0; i < n; ++i) {
      const BYTE* r = base + records[i].At;
      SPonytailSegment& s = sim->Segments[i];
      // Segments point into Matrices, and SkinPonytailOutput reads Matrices directly, so both
      // always see the same pose.
      s.Matrix = &sim->Matrices[i];
      sim->RestMatrices[i] = PonyLoadMatrix(r);
      sim->Skins[i].Bind = PonyLoadMatrix(r + 64);
      sim->Skins[i].Node = -1;
      s.RestLength = LoadLeF32(r + 128);
      s.HalfWidth = LoadLeF32(r + 132);
      s.HalfDepth = LoadLeF32(r + 136);
      s.Extra = LoadLeF32(r + 140);
      if (!copyWeights(r + kHimoSegmentHead, records[i].Count, &sim->Skins[i])) {
        DestroyPonytail(sim);
        return false;
      }
      // Each size counts as at least 5 in the sums. Widths 2 and 10 sum to 15, so meanB is 3.75
      // and the widths become 3.75 and 10.
      sumB += std::max(s.HalfWidth, 5.0f);
      sumC += std::max(s.HalfDepth, 5.0f);
    }
    for (UINT g = 0; g < sim->GroupCount; ++g) {
      const BYTE* r = base + records[n + g].At;
      SPonytailSkin& skin = sim->Skins[n + g];
      skin.Bind = PonyLoadMatrix(r);
      skin.Node = static_cast<int>(LoadLeU32(r + 64));
      if (!copyWeights(r + kHimoGroupHead, records[n + g].Count, &skin)) {
        DestroyPonytail(sim);
        return false;
      }
    }
  }

  // Sizes at least half the mean; masses, inertia and the joint constants.
  const float meanB = sumB / static_cast<float>(n) * 0.5f, meanC = sumC / static_cast<float>(n) * 0.5f;
  float prevMass = 0.0f, prevInertia = 0.0f;
  for (UINT i = 0; i < n; ++i) {
    SPonytailSegment& s = sim->Segments[i];
    s.HalfWidth = std::max(s.HalfWidth, meanB);
    s.HalfDepth = std::max(s.HalfDepth, meanC);
    const float L = s.RestLength, b = s.HalfWidth, c = s.HalfDepth;
    float mass, inertia;
    // An elliptic cross-section gives mass πLbc and inertia m(b²+c²)/4. When one half-size is
    // zero, a flat strip gives 2Lb and mb²/3.
    if (b != 0.0f && c != 0.0f) {
      mass = kPonyPi * L * b * c;
      inertia = mass * (b * b + c * c) / 4.0f;
    } else if (b != 0.0f) {
      mass = 2.0f * L * b;
      inertia = mass * b * b / 3.0f;
    } else {
      mass = 2.0f * L * c;
      inertia = mass * c * c / 3.0f;
    }
    // Past a chain's first segment the lighter of this and the one before.
    bool chainStart = false;
    for (UINT ch = 0; ch < sim->ChainCount; ++ch)
      if (sim->Chains[ch].First == i) chainStart = true;
    // Past a chain's first segment, the lighter of this segment's own mass and the previous
    // segment's own mass is used. Raw masses 4, 2, 3 in one chain become 4, 2, 2.
    const float m = (i == 0 || chainStart) ? mass : std::min(mass, prevMass);
    const float I = (i == 0 || chainStart) ? inertia : std::min(inertia, prevInertia);
    prevMass = mass;
    prevInertia = inertia;
    // The floor keeps the later divisions by Mass and Inertia finite.
    s.Mass = m > 1e-6f ? m : 1e-6f;
    s.Inertia = I > 1e-6f ? I : 1e-6f;
    s.TwistK = p.Twist * s.Inertia * 98.0f;
    s.Bend1K = s.Mass * p.Bend1 * 98.0f;
    s.Bend2K = s.Mass * p.Bend2 * 98.0f;
    // Damping at the critical value 2·sqrt(mass·stiffness). The max keeps a negative stiffness
    // from producing NaN.
    s.TwistD = std::sqrt(std::max(0.0f, 4.0f * s.Inertia * s.TwistK));
    s.Bend1D = std::sqrt(std::max(0.0f, 4.0f * s.Mass * s.Bend1K));
    s.Bend2D = std::sqrt(std::max(0.0f, 4.0f * s.Mass * s.Bend2K));
    s.Length = L;
  }
  for (UINT i = 0; i < n; ++i) sim->Matrices[i] = sim->RestMatrices[i];
  if (sim->Relative) {
    for (UINT i = 0; i + 1 < n; ++i) {
      D3DXMATRIX inverse;
      MatrixInverseAffine(&inverse, sim->RestMatrices[i + 1]);
      // Relative[i] = inverse(R[i+1]) · R[i], the rest turn between neighbours. The joint springs
      // invert it again to build each child's target.
      D3DXMatrixMultiply(&sim->Relative[i], &inverse, &sim->RestMatrices[i]);
    }
  }

  // Root springs around the first segment.
  if (p.RootSpring > 0.0f && (p.RootSides & 0x0F) != 0) {
    const D3DXMATRIX& r0 = sim->RestMatrices[0];
    const SPonytailSegment& s0 = sim->Segments[0];
    const float k = p.RootSpring * 4900.0f * s0.Mass / s0.RestLength;
    const float damping = std::sqrt(k * s0.Mass * 0.25f);
    const D3DXVECTOR4 root = Row(r0, 3);
    const D3DXVECTOR4 offsets[4] = {Scale3(Row(r0, 1), s0.RestLength), Scale3(Row(r0, 1), -s0.RestLength),
                                    Scale3(Row(r0, 2), -s0.RestLength), Scale3(Row(r0, 2), s0.RestLength)};
    // Stops at the first failure. A spring the list could not take is freed here, and the rest are
    // freed by DestroyPonytail.
    for (int bit = 0; bit < 4 && ok; ++bit) {
      if (!(p.RootSides & (1 << bit))) continue;
      auto* spring = static_cast<SPonytailRootSpring*>(AlignedAllocZero(sizeof(SPonytailRootSpring)));
      if (!spring) {
        ok = false;
        break;
      }
      spring->Point = D3DXVECTOR4(root.x + offsets[bit].x, root.y + offsets[bit].y, root.z + offsets[bit].z, root.w);
      spring->Segment = 0;
      spring->Stiffness = k;
      spring->Damping = damping;
      spring->RestLength = s0.RestLength * std::sqrt(2.0f);
      if (!PtrList_Push(&sim->RootSprings, spring)) {
        AlignedFree(spring);
        ok = false;
      }
    }
  }

  // Chain end offsets: the last tip in the end node's rest frame.
  for (UINT c = 0; c < sim->ChainCount && ok; ++c) {
    const SPonytailChain& ch = sim->Chains[c];
    const UINT last = ch.First + ch.Count - 1;
    D3DXMATRIX offset = sim->RestMatrices[last];
    // The last rest matrix is moved into the end node's rest frame when the root and end nodes
    // differ. Its translation is then moved out to the tip, which PonyEndTarget maps through the
    // end node's current matrix.
    if (ch.RootNode != ch.EndNode) {
      D3DXMATRIX atRoot, endInverse;
      anchor->MulRestLeft(ch.RootNode, &atRoot, sim->RestMatrices[last]);
      anchor->GetRestInverseMatrix(ch.EndNode, &endInverse);
      D3DXMatrixMultiply(&offset, &atRoot, &endInverse);
    }
    const float L = sim->Segments[last].RestLength;
    offset._41 += L * offset._11;
    offset._42 += L * offset._12;
    offset._43 += L * offset._13;
    sim->EndOffsets[c] = offset;
  }

  // The block's own shapes (key -1) on the object's anchor.
  for (UINT k = 0; k < block->ShapeCount && ok; ++k)
    if (LoadLeU32(block->Shape(k) + kShapeKeyAt) == kKeyOwnAnchor)
      Ponytail_AttachCollisionShape(sim, block->Shape(k), anchor);

  if (ok) {
    // The budget counts the larger of the attached colliders and the block's shapes, so attaching
    // the remaining block shapes later needs no growth.
    const UINT colliders = std::max(sim->Colliders.Count, block->ShapeCount);
    sim->ScratchBytes = PonyScratchNeed(*sim, colliders);
    ok = Scratch_Acquire(sim->ScratchBytes);
    // Remembers that this ponytail counts as a scratch user, so DestroyPonytail releases exactly
    // once.
    sim->HoldsScratch = ok;
  }
  if (!ok) {
    DestroyPonytail(sim);
    return false;
  }
  return true;
}

void DestroyPonytail(SPonytailSim* sim) {
  // Colliders are detached before their list is destroyed, and root springs are freed before
  // theirs. The scratch is released last and only when held.
  if (!sim) return;
  Ponytail_DetachAllCollision(sim);
  PtrList_Destroy(&sim->Colliders);
  for (UINT i = 0; i < sim->RootSprings.Count; ++i) AlignedFree(sim->RootSprings.Items[i]);
  PtrList_Destroy(&sim->RootSprings);
  AlignedFree(sim->Segments);
  AlignedFree(sim->Matrices);
  AlignedFree(sim->RestMatrices);
  AlignedFree(sim->Relative);
  AlignedFree(sim->EndOffsets);
  AlignedFree(sim->Chains);
  AlignedFree(sim->Source);
  AlignedFree(sim->Skins);
  AlignedFree(sim->Weights);
  sim->Segments = nullptr;
  sim->Matrices = sim->RestMatrices = sim->Relative = sim->EndOffsets = nullptr;
  sim->Chains = nullptr;
  sim->Source = nullptr;
  sim->Skins = nullptr;
  sim->Weights = nullptr;
  sim->SegmentCount = sim->ChainCount = sim->OutputCount = sim->GroupCount = 0;
  if (sim->HoldsScratch) Scratch_Release();
  sim->HoldsScratch = false;
  sim->Data = nullptr;
}

// ---- collision attachment ---------------------------------------------------

SClothCollider* Ponytail_AttachCollisionShape(SPonytailSim* sim, const BYTE* shape, const SClothAnchorSource* source) {
  // A shape whose record is already attached returns null, so each record is attached at most
  // once.
  if (!sim || !shape || !source) return nullptr;
  for (UINT i = 0; i < sim->Colliders.Count; ++i)
    if (static_cast<SClothCollider*>(sim->Colliders.Items[i])->Shape.Record == shape) return nullptr;
  void* memory = AlignedAlloc(sizeof(SClothCollider));
  if (!memory) return nullptr;
  auto* c = new (memory) SClothCollider;
  c->Shape = DecodeShape(shape);
  c->Anchor = source;
  D3DXMatrixIdentity(&c->Placement);
  if ((sim->Colliders.Capacity == 0 && !PtrList_Init(&sim->Colliders, 16)) || !PtrList_Push(&sim->Colliders, c)) {
    ClothCollider_Free(c);
    return nullptr;
  }
  // Only a ponytail holding the scratch grows it here, to cover the new collider count.
  if (sim->HoldsScratch) {
    sim->ScratchBytes = PonyScratchNeed(*sim, sim->Colliders.Count);
    Scratch_Reserve(sim->ScratchBytes);
  }
  // Before the first reset the collider is left unplaced; the reset places every collider with the
  // anchor's current inverse.
  if (!sim->ResetPending) {
    D3DXMATRIX b;
    sim->Anchor->GetRestInverseMatrix(sim->AnchorNode, &b);
    PlaceCollider(c, b);
  }
  return c;
}

int Ponytail_AttachCollisionGroup(SPonytailSim* sim, const SClothAnchorSource* source, DWORD key) {
  if (!sim || !sim->Data) return 0;
  // Counts only shapes newly attached, so duplicates and failures are not counted.
  int attached = 0;
  for (UINT k = 0; k < sim->Data->ShapeCount; ++k) {
    const BYTE* shape = sim->Data->Shape(k);
    if (LoadLeU32(shape + kShapeKeyAt) == key && Ponytail_AttachCollisionShape(sim, shape, source)) ++attached;
  }
  return attached;
}

int Ponytail_AttachCollisionData(SPonytailSim* sim, const SClothCollisionView& block, const SClothAnchorSource* source,
                                 DWORD key) {
  int attached = 0;
  for (UINT k = 0; k < block.Count; ++k) {
    const BYTE* shape = block.Shape(k);
    if (LoadLeU32(shape + kShapeKeyAt) == key && Ponytail_AttachCollisionShape(sim, shape, source)) ++attached;
  }
  return attached;
}

void Ponytail_DetachCollisionGroup(SPonytailSim* sim, DWORD key) {
  ClothColliders_DetachKey(&sim->Colliders, key);
}

void Ponytail_DetachCollisionShape(SPonytailSim* sim, const BYTE* shape) {
  ClothColliders_DetachShape(&sim->Colliders, shape);
}

void Ponytail_DetachAllCollision(SPonytailSim* sim) {
  ClothColliders_DetachAll(&sim->Colliders);
}

void Ponytail_SetCollisionGroupActive(SPonytailSim* sim, DWORD key, WORD value) {
  for (UINT i = 0; i < sim->Colliders.Count; ++i) {
    auto* c = static_cast<SClothCollider*>(sim->Colliders.Items[i]);
    if (c->Shape.Key == key) c->Active = value;
  }
}

bool AnyPonytailCollisionActive(const SPonytailSim& sim) {
  // Collision mode 0 turns off every collider, whatever its Active value.
  if (sim.CollisionMode == 0) return false;
  for (UINT i = 0; i < sim.Colliders.Count; ++i)
    if (static_cast<const SClothCollider*>(sim.Colliders.Items[i])->Active) return true;
  return false;
}

// ---- reset ------------------------------------------------------------------

namespace {

void PonyResetInternal(SPonytailSim* sim, bool runPreRoll) {
  // Restores the rest pose and zero velocities, then reads the anchor. Active colliders push the
  // tips out once, and held ends are aimed at their targets. Last comes a pre-roll of steps of
  // PreRollStep each, stopping at PreRollTime or at kMaxPreRollSteps.
  sim->Resets += 1;
  for (UINT i = 0; i < sim->SegmentCount; ++i) {
    SPonytailSegment& s = sim->Segments[i];
    sim->Matrices[i] = sim->RestMatrices[i];
    s.Velocity = D3DXVECTOR4(0, 0, 0, 0);
    s.TwistRate = 0.0f;
    s.Length = s.RestLength;
    MatrixInverseAffine(&s.Inverse, *s.Matrix);
  }
  // The anchor first: the colliders are placed with its inverse.
  sim->AnchorVelocity = sim->AnchorAngularVelocity = D3DXVECTOR4(0, 0, 0, 0);
  PonyReadAnchor(sim);

  if (AnyPonytailCollisionActive(*sim)) {
    for (UINT k = 0; k < sim->Colliders.Count; ++k) {
      auto* c = static_cast<SClothCollider*>(sim->Colliders.Items[k]);
      PlaceCollider(c, sim->AnchorInverse);
      if (!c->Active || !BeginColliderFrame(c)) continue;
      SetColliderSubSteps(c, 1, sim->AnchorInverse);
      AdvanceCollider(c);
      for (UINT ci = 0; ci < sim->ChainCount; ++ci) {
        const SPonytailChain& ch = sim->Chains[ci];
        SPonytailSegment* s = sim->Segments + ch.First;
        for (UINT j = 0; j < ch.Count; ++j) {
          // A held end's tip is never pushed. Pushing an inner tip also roots the next segment at
          // it, keeping the chain joined.
          const bool pushTip = j + 1 == ch.Count && !ch.EndHeld;
          const bool pushNextRoot = j + 1 < ch.Count;
          if (!pushTip && !pushNextRoot) continue;
          D3DXVECTOR4 tip = PonyTip(s[j]);
          PushOutAlong(c, &tip, Row(*s[j].Matrix, 0));
          PonyReAim(&s[j], PonyTranslation(*s[j].Matrix), tip);
          if (pushNextRoot) {
            const D3DXVECTOR4 nextTip = PonyTip(s[j + 1]);
            PonyReAim(&s[j + 1], tip, nextTip);
          }
        }
      }
      EndColliderFrame(c);
    }
  } else {
    for (UINT k = 0; k < sim->Colliders.Count; ++k)
      PlaceCollider(static_cast<SClothCollider*>(sim->Colliders.Items[k]), sim->AnchorInverse);
  }

  for (UINT c = 0; c < sim->ChainCount; ++c) {
    const SPonytailChain& ch = sim->Chains[c];
    if (!ch.EndHeld) continue;
    SPonytailSegment& last = sim->Segments[ch.First + ch.Count - 1];
    PonyReAim(&last, PonyTranslation(*last.Matrix), PonyEndTarget(*sim, c));
  }
  // Cleared before the pre-roll, so a state that turns non-finite during it can set the flag
  // again.
  sim->ResetPending = 0;
  sim->LastPreRollSteps = 0;
  if (runPreRoll && sim->PreRollTime > 0.0f && sim->PreRollStep > 0.0f) {
    float t = 0.0f;
    while (t < sim->PreRollTime && sim->LastPreRollSteps < static_cast<UINT>(kMaxPreRollSteps)) {
      // inReset stops a jump of the anchor within the pre-roll from starting another reset, which
      // would recurse.
      SolvePonytail(sim, sim->PreRollStep, true);
      t += sim->PreRollStep;
      sim->LastPreRollSteps += 1;
    }
  }
}

}  // namespace

void ResetPonytail(SPonytailSim* sim) {
  if (!sim || !sim->Data) return;
  PonyResetInternal(sim, true);
}

void ResyncPonytail(SPonytailSim* sim) {
  // Zero velocities and a fresh anchor pose make the next step see no jump from the anchor's
  // motion while disabled.
  sim->AnchorVelocity = sim->AnchorAngularVelocity = D3DXVECTOR4(0, 0, 0, 0);
  PonyReadAnchor(sim);
}

int SetPonytailEnabled(SPonytailSim* sim, int on) {
  // Only a switch from off to on without a pending reset resynchronises; the pending reset reads
  // the anchor itself.
  if (on && !sim->Enabled && !sim->ResetPending) ResyncPonytail(sim);
  sim->Enabled = on ? 1 : 0;
  return sim->Enabled;
}

// ---- the step ---------------------------------------------------------------

void StepPonytail(SPonytailSim* sim) {
  if (!sim || !sim->Data || !sim->Enabled || !sim->Anchor->IsReady()) return;
  // A pending reset runs instead of the held-end set-up, and a normal step still follows it.
  if (sim->ResetPending) {
    ResetPonytail(sim);
  } else {
    const float dt = sim->StepLength > 1e-9f ? sim->StepLength : 1e-9f;
    for (UINT c = 0; c < sim->ChainCount; ++c) {
      const SPonytailChain& ch = sim->Chains[c];
      if (!ch.EndHeld) continue;
      SPonytailSegment& last = sim->Segments[ch.First + ch.Count - 1];
      // The held tip gets the velocity that reaches its target in one step. Half a unit at a step
      // of 1/60 gives 30.
      last.Velocity = Scale3(Sub3(PonyEndTarget(*sim, c), PonyTip(last)), 1.0f / dt);
    }
  }
  SolvePonytail(sim, sim->StepLength, false);
}

void UpdatePonytail(SPonytailSim* sim, float dt) {
  if (!sim) return;
  const WORD nominalSteps = sim->SubSteps;
  const float nominalLength = sim->StepLength;
  if (std::isfinite(dt) && dt > 1e-6f) {
    // The sub-step count is scaled to keep sub-steps near their nominal length. Four sub-steps per
    // 1/30 at dt = 1/60 give round(2) = 2. The count is clamped to 1..kMaxFrameSubSteps, and a
    // non-finite or tiny dt keeps the nominal values.
    float z = std::trunc(dt * static_cast<float>(nominalSteps) / nominalLength + 0.5f);
    if (!(z >= 1.0f)) z = 1.0f;
    if (z > kMaxFrameSubSteps) z = kMaxFrameSubSteps;
    sim->StepLength = dt;
    sim->SubSteps = static_cast<WORD>(z);
  }
  StepPonytail(sim);
  // The nominal values are restored, so each call's dt affects only that call.
  sim->SubSteps = nominalSteps;
  sim->StepLength = nominalLength;
}

namespace {

// Collision of one sub-step; flags segments in the work records.
void PonyCollide(SPonytailSim* sim, PonySWork* work, float h) {
  // Each active collider that began a frame is advanced once per sub-step. Then every segment of
  // every chain, except a held last tip, is tested with the contact kind the mode selects. Each
  // hit flags the segment with w = 1 in Normal.
  const float rate = 1.0f / h;
  for (UINT k = 0; k < sim->Colliders.Count; ++k) {
    auto* col = static_cast<SClothCollider*>(sim->Colliders.Items[k]);
    if (!col->Active || !col->FrameBlock) continue;
    AdvanceCollider(col);
  }
  for (UINT ci = 0; ci < sim->ChainCount; ++ci) {
    const SPonytailChain& ch = sim->Chains[ci];
    SPonytailSegment* s = sim->Segments + ch.First;
    PonySWork* w = work + ch.First;
    bool hit = false;
    for (UINT k = 0; k < sim->Colliders.Count; ++k) {
      auto* col = static_cast<SClothCollider*>(sim->Colliders.Items[k]);
      if (!col->Active || !col->FrameBlock) continue;
      for (UINT j = 0; j < ch.Count; ++j) {
        if (j + 1 == ch.Count && ch.EndHeld) continue;
        if (sim->CollisionMode == 1) {
          const ClothContactTest test = GetContactTest(*col);
          if (!test) continue;
          D3DXVECTOR4 p = PonyTip(s[j]);
          D3DXVECTOR4 delta = Scale3(s[j].Velocity, h);
          SClothContact contact{};
          if (test(col, &p, &delta, &contact, sim->Friction)) {
            // The contact returns the allowed displacement; dividing by h turns it back into a
            // velocity.
            s[j].Velocity = Scale3(delta, rate);
            w[j].Normal = D3DXVECTOR4(contact.Normal.x, contact.Normal.y, contact.Normal.z, 1.0f);
            w[j].PonyTip = p;
            hit = true;
          } else {
            // Tips without a hit are loaded too, so the chain re-aim below aims them where they
            // already are.
            w[j].PonyTip = PonyTip(s[j]);
          }
        } else if (sim->CollisionMode == 2) {
          const D3DXVECTOR4 root = PonyTranslation(*s[j].Matrix);
          D3DXVECTOR4 dir = Row(*s[j].Matrix, 0);
          D3DXVECTOR4 normal;
          if (LinkContact(col, root, &dir, s[j].Length, &s[j].Velocity, &normal, sim->Friction, rate)) {
            w[j].Normal = D3DXVECTOR4(normal.x, normal.y, normal.z, 1.0f);
            const D3DXVECTOR4 tip = Add3(root, Scale3(dir, s[j].Length), 1.0f);
            const D3DXVECTOR4 nextTip = j + 1 < ch.Count ? PonyTip(s[j + 1]) : D3DXVECTOR4();
            PonyReAim(&s[j], root, tip);
            if (j + 1 < ch.Count) PonyReAim(&s[j + 1], tip, nextTip);
          }
        } else {
          const float size[3] = {s[j].Length, 2.0f * s[j].HalfWidth, 2.0f * s[j].HalfDepth};
          const D3DXVECTOR4 e = Row(*s[j].Matrix, 0);
          const D3DXVECTOR4 linkVelocity = j ? s[j - 1].Velocity : D3DXVECTOR4(0, 0, 0, 0);
          const D3DXVECTOR4 rel = Sub3(s[j].Velocity, linkVelocity);
          // The link's angular velocity: the relative tip velocity turned about the axis over the
          // length, plus the twist rate along the axis.
          D3DXVECTOR4 omega = Add3(Scale3(Cross3(e, rel), 1.0f / s[j].Length), Scale3(e, s[j].TwistRate));
          D3DXMATRIX link = *s[j].Matrix;
          D3DXVECTOR4 normal;
          if (SphereBoxLinkContact(col, &link, size, linkVelocity, &omega, &normal, sim->Friction, rate)) {
            w[j].Normal = D3DXVECTOR4(normal.x, normal.y, normal.z, 1.0f);
            const D3DXVECTOR4 nextTip = j + 1 < ch.Count ? PonyTip(s[j + 1]) : D3DXVECTOR4();
            const D3DXVECTOR4 root = PonyTranslation(*s[j].Matrix);
            const D3DXVECTOR4 tip = Add3(root, Scale3(Normalize3(Row(link, 0)), s[j].Length), 1.0f);
            PonyReAim(&s[j], root, tip);
            const D3DXVECTOR4 ne = Row(*s[j].Matrix, 0);
            s[j].TwistRate = Dot3(omega, ne);
            // The velocity is rebuilt from the parent's velocity plus omega crossed with the
            // re-aimed rod.
            s[j].Velocity = Add3(linkVelocity, Cross3(omega, Scale3(ne, s[j].Length)));
            if (j + 1 < ch.Count) PonyReAim(&s[j + 1], tip, nextTip);
          }
        }
      }
    }
    if (hit && sim->CollisionMode == 1) PonyReAimChain(sim, ch, w);
  }
}

void PonyRemoveIntoContact(PonySWork* w) {
  // Only flagged segments are changed, and only a force pointing into the surface loses its normal
  // part. Normal (0,1,0) and force (1,-3,0) give (1,0,0).
  if (w->Normal.w == 0.0f) return;
  const float d = Dot3(w->Force, w->Normal);
  if (d < 0.0f) w->Force = Sub3(w->Force, Scale3(w->Normal, d));
}

}  // namespace

void SolvePonytail(SPonytailSim* sim, float dt, bool inReset) {
  // One step of dt in SubSteps sub-steps, in the anchor's frame. The anchor's motion turns into
  // constant linear and angular accelerations that enter as inertial forces. The scratch holds the
  // work block and then the collider frames, ended in reverse before the work block is popped.
  if (!sim || !sim->Data || sim->SegmentCount == 0) return;
  const int N = sim->SubSteps > 0 ? sim->SubSteps : 1;
  if (!(dt > 0.0f) || !std::isfinite(dt)) return;
  const float h = dt / static_cast<float>(N);

  // The anchor's motion over the step.
  const D3DXMATRIX oldA = sim->AnchorMatrix;
  sim->Anchor->GetMatrix(sim->AnchorNode, &sim->AnchorMatrix);
  const D3DXVECTOR4 d0 = Sub3(PonyTranslation(sim->AnchorMatrix), PonyTranslation(oldA));
  // A large jump of the anchor restarts from rest, except while a reset is already running.
  if (!inReset && Dot3(d0, d0) > kPonyTeleportSq) {
    PonyResetInternal(sim, true);
    return;
  }
  const float scale = sim->AnchorMotionScale;
  const D3DXVECTOR4 d = Scale3(d0, scale);
  D3DXMATRIX oldRot, newRot, oldInverse, delta;
  MatrixNormalizeAxes(&oldRot, oldA);
  MatrixNormalizeAxes(&newRot, sim->AnchorMatrix);
  MatrixInverseRigid(&oldInverse, oldRot);
  D3DXMatrixMultiply(&delta, &oldInverse, &newRot);  // local turn, in the old frame
  const D3DXVECTOR4 turnLocal = PonyRotationVector(delta);
  const D3DXVECTOR4 phi = Scale3(PonyMapDirection(turnLocal, oldRot), scale);  // world
  const float nh = static_cast<float>(N) * h;
  const float denom = h * h * static_cast<float>(N) * static_cast<float>(N + 1);
  // a is the constant acceleration under which the velocity, stepped once per sub-step, covers d.
  // It solves d = N·h·v0 + a·h²·N(N+1)/2. With N = 2, h = 0.5, v0 = 0 and d = 3, a = 2·3/1.5 = 4.
  D3DXVECTOR4 a = Scale3(Sub3(d, Scale3(sim->AnchorVelocity, nh)), 2.0f / denom);
  D3DXVECTOR4 alpha = Scale3(Sub3(phi, Scale3(sim->AnchorAngularVelocity, nh)), 2.0f / denom);
  const D3DXVECTOR4 v0 = sim->AnchorVelocity, w0 = sim->AnchorAngularVelocity;
  MatrixInverseAffine(&sim->AnchorInverse, sim->AnchorMatrix);

  // Gravity minus the anchor's acceleration is the gravity felt in the anchor's frame.
  D3DXVECTOR4 e = Sub3(sim->Gravity, a);
  if (Dot3(e, e) > kPonyHardAccelSq || Dot3(alpha, alpha) > kPonyHardAngularSq) {
    if (!inReset) {
      PonyResetInternal(sim, true);
      return;
    }
    a = alpha = D3DXVECTOR4(0, 0, 0, 0);
    e = sim->Gravity;
  } else if (Dot3(e, e) > kPonySoftAccelSq || Dot3(alpha, alpha) > kPonySoftAngularSq) {
    // v0 + a(N+1)h/2 equals d/(N·h), so the anchor takes the step's mean velocity while its frame
    // terms are dropped.
    sim->AnchorVelocity = Add3(v0, Scale3(a, (static_cast<float>(N) + 1.0f) * h * 0.5f));
    sim->AnchorAngularVelocity = Add3(w0, Scale3(alpha, (static_cast<float>(N) + 1.0f) * h * 0.5f));
    a = alpha = D3DXVECTOR4(0, 0, 0, 0);
    e = sim->Gravity;
  }
  const D3DXVECTOR4 startV = sim->AnchorVelocity, startW = sim->AnchorAngularVelocity;
  // The stored velocities end the step advanced by the full acceleration, ready for the next
  // step's estimate.
  sim->AnchorVelocity = Add3(startV, Scale3(a, nh));
  sim->AnchorAngularVelocity = Add3(startW, Scale3(alpha, nh));

  // Into the anchor frame.
  const D3DXVECTOR4 gA = PonyMapDirection(e, sim->AnchorInverse);
  D3DXMATRIX newInverseRot;
  MatrixInverseRigid(&newInverseRot, newRot);
  const D3DXVECTOR4 alphaLocal = PonyMapDirection(alpha, newInverseRot);

  // A failed push flags a reset and returns before any collider frame begins, so nothing is left
  // on the stack.
  PonySWork* work = static_cast<PonySWork*>(Scratch_Push(sizeof(PonySWork) * sim->SegmentCount));
  if (!work) {
    sim->ResetPending = 1;
    return;
  }
  std::memset(static_cast<void*>(work), 0, sizeof(PonySWork) * sim->SegmentCount);

  // Colliders over the step.
  const bool colliding = AnyPonytailCollisionActive(*sim);
  if (colliding) {
    for (UINT k = 0; k < sim->Colliders.Count; ++k) {
      auto* c = static_cast<SClothCollider*>(sim->Colliders.Items[k]);
      if (!c->Active) continue;
      // Frames begin in list order after the work block; the loop after the sub-steps ends them in
      // reverse.
      if (!BeginColliderFrame(c)) continue;
      SetColliderSubSteps(c, N, sim->AnchorInverse);
    }
  }

  for (int step = 0; step < N; ++step) {
    // The anchor's velocities at this sub-step.
    const float tk = static_cast<float>(step) * h;
    // The anchor's velocities ramp linearly over the step, taken at the start of each sub-step.
    const D3DXVECTOR4 vA = Add3(startV, Scale3(a, tk));
    const D3DXVECTOR4 wA = Add3(startW, Scale3(alpha, tk));
    const D3DXVECTOR4 omega = PonyMapDirection(wA, newInverseRot);
    // Air moves at the wind minus the anchor's velocity, taken into the anchor frame.
    const D3DXVECTOR4 air = PonyMapDirection(Sub3(sim->Wind, vA), sim->AnchorInverse);

    for (UINT i = 0; i < sim->SegmentCount; ++i) {
      // Contact flags last one sub-step only.
      work[i].Normal = D3DXVECTOR4(0, 0, 0, 0);
      work[i].PonyTip = PonyTip(sim->Segments[i]);
    }
    if (colliding) PonyCollide(sim, work, h);

    // Forces at the tips.
    for (UINT i = 0; i < sim->SegmentCount; ++i) {
      SPonytailSegment& s = sim->Segments[i];
      const D3DXVECTOR4 p = PonyTip(s);
      work[i].PonyTip = p;
      // Terms of the rotating frame at the tip: angular acceleration crossed with p, the
      // centrifugal ω×(ω×p) and the Coriolis 2ω×v.
      const D3DXVECTOR4 inertial =
          Add3(Add3(Cross3(alphaLocal, p), Cross3(omega, Cross3(omega, p))), Scale3(Cross3(omega, s.Velocity), 2.0f));
      D3DXVECTOR4 f = Scale3(Sub3(gA, inertial), s.Mass);
      const D3DXVECTOR4 ax = Row(*s.Matrix, 0), r1 = Row(*s.Matrix, 1), r2 = Row(*s.Matrix, 2);
      const D3DXVECTOR4 u = Sub3(Add3(s.Velocity, Cross3(omega, p)), air);
      const float b = s.HalfWidth, c = s.HalfDepth, L = s.Length;
      // Drag along each axis of the segment is weighted by the area facing it: b·c along the rod,
      // c·L across row 1 and b·L across row 2.
      const D3DXVECTOR4 dragLocal =
          Add3(Add3(Scale3(ax, Dot3(u, ax) * b * c), Scale3(r1, Dot3(u, r1) * c * L)), Scale3(r2, Dot3(u, r2) * b * L));
      f = Sub3(f, Scale3(dragLocal, sim->Drag));
      work[i].Force = f;
      work[i].Torque = -sim->Drag * (b * b + c * c) * s.TwistRate * L;
    }

    // Joint springs.
    for (UINT ci = 0; ci < sim->ChainCount; ++ci) {
      const SPonytailChain& ch = sim->Chains[ci];
      for (UINT j = 0; j < ch.Count; ++j) {
        const UINT i = ch.First + j;
        SPonytailSegment& s = sim->Segments[i];
        const D3DXVECTOR4 ax = Row(*s.Matrix, 0), r1 = Row(*s.Matrix, 1), r2 = Row(*s.Matrix, 2);
        D3DXMATRIX target;  // the rest orientation this joint pulls towards
        D3DXVECTOR4 relV;
        float relTwist;
        if (j == 0) {
          // A chain's first segment pulls towards the inverse of its bind matrix, with its own
          // velocities as the relative ones.
          MatrixInverseAffine(&target, sim->Skins[i].Bind);
          relV = s.Velocity;
          relTwist = s.TwistRate;
        } else {
          const SPonytailSegment& parent = sim->Segments[i - 1];
          if (sim->Relative) {
            // The deviation Mi * Q * inverse(Mi-1) is Mi * inverse(target)
            // with target = Mi-1 * inverse(Q): the parent's current frame
            // carried by the rest turn from it to this segment.
            D3DXMATRIX q;
            MatrixInverseAffine(&q, sim->Relative[i - 1]);
            D3DXMatrixMultiply(&target, parent.Matrix, &q);
          } else {
            target = *parent.Matrix;
          }
          relV = Sub3(s.Velocity, parent.Velocity);
          relTwist = s.TwistRate - parent.TwistRate;
        }
        D3DXMATRIX targetRot, targetInverse, rel;
        MatrixNormalizeAxes(&targetRot, target);
        MatrixInverseRigid(&targetInverse, targetRot);
        D3DXMATRIX cur = *s.Matrix;
        SetRow(&cur, 3, D3DXVECTOR4(0, 0, 0, 1));
        D3DXMatrixMultiply(&rel, &cur, &targetInverse);
        // rel is the current turn against the target; its rotation vector, carried by targetRot,
        // is the deviation that the springs resist.
        const D3DXVECTOR4 theta = PonyMapDirection(PonyRotationVector(rel), targetRot);
        const D3DXVECTOR4 w = Add3(Scale3(Cross3(ax, relV), 1.0f / s.Length), Scale3(ax, relTwist));
        const float t0 = s.TwistK * Dot3(theta, ax) + s.TwistD * Dot3(w, ax);
        const float t1 = s.Bend1K * Dot3(theta, r1) + s.Bend1D * Dot3(w, r1);
        const float t2 = s.Bend2K * Dot3(theta, r2) + s.Bend2D * Dot3(w, r2);
        work[i].Torque -= t0;
        const D3DXVECTOR4 bend = Add3(Scale3(r1, t1), Scale3(r2, t2));
        // A bending torque becomes a force (axis × torque)/L at this tip, with the opposite force
        // at the parent's tip. The twist torque also goes equal and opposite onto the parent.
        work[i].Force = Add3(work[i].Force, Scale3(Cross3(ax, bend), 1.0f / s.Length));
        if (j > 0) {
          const SPonytailSegment& parent = sim->Segments[i - 1];
          work[i - 1].Torque += t0;
          work[i - 1].Force =
              Sub3(work[i - 1].Force, Scale3(Cross3(Row(*parent.Matrix, 0), bend), 1.0f / parent.Length));
        }
      }
    }

    // Root springs push the first tip away from their points.
    for (UINT k = 0; k < sim->RootSprings.Count; ++k) {
      const auto* rs = static_cast<const SPonytailRootSpring*>(sim->RootSprings.Items[k]);
      const UINT i = static_cast<UINT>(rs->Segment);
      if (i >= sim->SegmentCount) continue;
      const D3DXVECTOR4 dv = Sub3(work[i].PonyTip, rs->Point);
      const float dist = Length3(dv);
      // Only inside the rest length and away from the point. With rest 14.1 and distance 10, the
      // push is 4.1 times the stiffness less the damping.
      if (dist >= rs->RestLength || dist < 1e-6f) continue;
      const D3DXVECTOR4 dir = Scale3(dv, 1.0f / dist);
      const float mag = (rs->RestLength - dist) * rs->Stiffness - Dot3(sim->Segments[i].Velocity, dir) * rs->Damping;
      work[i].Force = Add3(work[i].Force, Scale3(dir, mag));
    }

    // Rod tensions.
    for (UINT i = 0; i < sim->SegmentCount; ++i) PonyRemoveIntoContact(&work[i]);
    for (UINT ci = 0; ci < sim->ChainCount; ++ci) {
      const SPonytailChain& ch = sim->Chains[ci];
      SPonytailSegment* s = sim->Segments + ch.First;
      PonySWork* w = work + ch.First;
      // A single held segment has a prescribed tip and needs no tensions.
      if (ch.Count == 1 && ch.EndHeld) continue;
      PonyRodRows(*sim, ch, w);
      for (UINT j = 0; j < ch.Count; ++j) {
        const D3DXVECTOR4 ej = Row(*s[j].Matrix, 0);
        if (j == 0) {
          w[j].Rhs = Dot3(ej, w[0].Force) + s[0].Mass * PonyPerp2(s[0].Velocity, ej) / s[0].RestLength;
        } else {
          const D3DXVECTOR4 dv = Sub3(s[j].Velocity, s[j - 1].Velocity);
          if (j + 1 == ch.Count && ch.EndHeld) {
            w[j].Rhs = -Dot3(ej, w[j - 1].Force) + s[j - 1].Mass * PonyPerp2(dv, ej) / s[j].RestLength;
          } else {
            w[j].Rhs = Dot3(ej, Sub3(Scale3(w[j].Force, s[j - 1].Mass), Scale3(w[j - 1].Force, s[j].Mass))) +
                       kPonyRodCentripetal * s[j - 1].Mass * s[j].Mass * PonyPerp2(dv, ej) / s[j].RestLength;
          }
        }
      }
      PonySolveTridiagonal(w, ch.Count, ch.EndHeld);
      for (UINT j = 0; j < ch.Count; ++j) {
        const D3DXVECTOR4 ej = Row(*s[j].Matrix, 0);
        // X is rod j's tension: it pulls tip j back along the rod and tip j-1 forward along it.
        w[j].Force = Sub3(w[j].Force, Scale3(ej, w[j].X));
        if (j > 0) w[j - 1].Force = Add3(w[j - 1].Force, Scale3(ej, w[j].X));
      }
    }
    for (UINT i = 0; i < sim->SegmentCount; ++i) PonyRemoveIntoContact(&work[i]);

    // First half kick (a held end follows its own velocity).
    auto kick = [&]() {
      for (UINT ci = 0; ci < sim->ChainCount; ++ci) {
        const SPonytailChain& ch = sim->Chains[ci];
        for (UINT j = 0; j < ch.Count; ++j) {
          SPonytailSegment& s = sim->Segments[ch.First + j];
          const PonySWork& w = work[ch.First + j];
          // A held last tip keeps its prescribed velocity. A twist over a quarter turn in one
          // sub-step drops the twist rate to zero.
          if (!(j + 1 == ch.Count && ch.EndHeld)) s.Velocity = Add3(s.Velocity, Scale3(w.Force, 0.5f * h / s.Mass));
          s.TwistRate += 0.5f * h * w.Torque / s.Inertia;
          if (std::fabs(s.TwistRate * h) > kPonyPi * 0.5f) s.TwistRate = 0.0f;
        }
      }
    };
    kick();

    // Move.
    bool stretched = false;
    for (UINT ci = 0; ci < sim->ChainCount; ++ci) {
      const SPonytailChain& ch = sim->Chains[ci];
      SPonytailSegment* s = sim->Segments + ch.First;
      PonySWork* w = work + ch.First;
      for (UINT j = 0; j < ch.Count; ++j) w[j].PonyTip = Add3(PonyTip(s[j]), Scale3(s[j].Velocity, h), 1.0f);
      D3DXVECTOR4 root = PonyTranslation(*s[0].Matrix);
      for (UINT j = 0; j < ch.Count; ++j) {
        PonyReAim(&s[j], root, w[j].PonyTip);
        PonyTwist(&s[j], s[j].TwistRate * h);
        // One stretched segment anywhere switches every free-ended chain to the rebuild below.
        if (s[j].Length > s[j].RestLength * sim->MaxStretch) stretched = true;
        root = w[j].PonyTip;
      }
    }

    // Length restoration.
    for (UINT ci = 0; ci < sim->ChainCount; ++ci) {
      const SPonytailChain& ch = sim->Chains[ci];
      SPonytailSegment* s = sim->Segments + ch.First;
      PonySWork* w = work + ch.First;
      // A single free segment only snaps its length, keeping its direction.
      if (ch.Count == 1 && !ch.EndHeld) {
        s[0].Length = s[0].RestLength;
        continue;
      }
      if (ch.Count == 1) continue;  // both ends held: nothing can move
      PonyLoadTips(*sim, ch, w);
      // The same rows with rhs set to half the mass-weighted stretch give corrections that move
      // each tip by X/m along the rods. A held end's tip is never moved.
      if (!stretched || ch.EndHeld) {
        PonyRodRows(*sim, ch, w);
        for (UINT j = 0; j < ch.Count; ++j) {
          const float diff = s[j].Length - s[j].RestLength;
          if (j == 0)
            w[j].Rhs = 0.5f * s[0].Mass * diff;
          else if (j + 1 == ch.Count && ch.EndHeld)
            w[j].Rhs = 0.5f * s[j - 1].Mass * diff;
          else
            w[j].Rhs = 0.5f * s[j - 1].Mass * s[j].Mass * diff;
        }
        PonySolveTridiagonal(w, ch.Count, ch.EndHeld);
        for (UINT j = 0; j < ch.Count; ++j) {
          const D3DXVECTOR4 ej = Row(*s[j].Matrix, 0);
          if (j > 0) w[j - 1].PonyTip = Add3(w[j - 1].PonyTip, Scale3(ej, w[j].X / s[j - 1].Mass), 1.0f);
          if (!(j + 1 == ch.Count && ch.EndHeld))
            w[j].PonyTip = Sub3(w[j].PonyTip, Scale3(ej, w[j].X / s[j].Mass), 1.0f);
        }
        PonyReAimChain(sim, ch, w);
      } else {
        // From the root outward at rest length along the current axes; the
        // last segment aims at the tip it had before the rebuild.
        const D3DXVECTOR4 lastTip = PonyTip(s[ch.Count - 1]);
        D3DXVECTOR4 root = PonyTranslation(*s[0].Matrix);
        for (UINT j = 0; j < ch.Count; ++j) {
          D3DXVECTOR4 ej = Row(*s[j].Matrix, 0);
          if (j + 1 == ch.Count) {
            const D3DXVECTOR4 toTip = Sub3(lastTip, root);
            if (PonyLengthSq3Safe(toTip) > 1e-12f) ej = Normalize3(toTip);
          }
          const D3DXVECTOR4 tip = Add3(root, Scale3(ej, s[j].RestLength), 1.0f);
          PonyReAim(&s[j], root, tip);
          s[j].Length = s[j].RestLength;
          root = tip;
        }
      }
    }

    // The second half kick reuses the forces gathered for this sub-step.
    kick();

    // Velocity projection onto the rods.
    for (UINT ci = 0; ci < sim->ChainCount; ++ci) {
      const SPonytailChain& ch = sim->Chains[ci];
      SPonytailSegment* s = sim->Segments + ch.First;
      PonySWork* w = work + ch.First;
      // A single segment loses its velocity along the rod and is divided by r/2 + 1. With h·|v| =
      // 0.5·L, r = 0.25 and the divisor is 1.125. Over one rest length per sub-step, the velocity
      // is zeroed.
      if (ch.Count == 1) {
        if (ch.EndHeld) continue;
        const D3DXVECTOR4 e0 = Row(*s[0].Matrix, 0);
        s[0].Velocity = Sub3(s[0].Velocity, Scale3(e0, Dot3(s[0].Velocity, e0)));
        const float r = h * h * Dot3(s[0].Velocity, s[0].Velocity) / (s[0].RestLength * s[0].RestLength);
        s[0].Velocity = r <= 1.0f ? Scale3(s[0].Velocity, 1.0f / (r * 0.5f + 1.0f)) : D3DXVECTOR4(0, 0, 0, 0);
        continue;
      }
      // Solves for impulses that remove each rod's stretch rate, using the masses as in the
      // tension rows.
      PonyRodRows(*sim, ch, w);
      for (UINT j = 0; j < ch.Count; ++j) {
        const D3DXVECTOR4 ej = Row(*s[j].Matrix, 0);
        if (j == 0) {
          w[j].Rhs = s[0].Mass * Dot3(ej, s[0].Velocity);
        } else {
          const float along = Dot3(ej, Sub3(s[j].Velocity, s[j - 1].Velocity));
          w[j].Rhs = (j + 1 == ch.Count && ch.EndHeld) ? s[j - 1].Mass * along : s[j - 1].Mass * s[j].Mass * along;
        }
      }
      PonySolveTridiagonal(w, ch.Count, ch.EndHeld);
      for (UINT j = 0; j < ch.Count; ++j) {
        const D3DXVECTOR4 ej = Row(*s[j].Matrix, 0);
        if (j == 0) {
          s[0].Velocity = Sub3(s[0].Velocity, Scale3(ej, w[0].X / s[0].Mass));
        } else {
          s[j - 1].Velocity = Add3(s[j - 1].Velocity, Scale3(ej, w[j].X / s[j - 1].Mass));
          if (!(j + 1 == ch.Count && ch.EndHeld)) s[j].Velocity = Sub3(s[j].Velocity, Scale3(ej, w[j].X / s[j].Mass));
        }
      }
    }

    // Relative velocity limiter, root to tip.
    for (UINT ci = 0; ci < sim->ChainCount; ++ci) {
      const SPonytailChain& ch = sim->Chains[ci];
      SPonytailSegment* s = sim->Segments + ch.First;
      for (UINT j = 1; j < ch.Count; ++j) {
        const D3DXVECTOR4 dv = Sub3(s[j].Velocity, s[j - 1].Velocity);
        // r = h²|dv|²/L². Free pairs keep their mean and have their difference divided by 2r + 1.
        // A held end moves only the parent, by r/2 + 1. Past r = 1 the relative motion is dropped.
        const float r = Dot3(dv, dv) * h * h / (s[j].Length * s[j].Length);
        if (j + 1 == ch.Count && ch.EndHeld) {
          s[j - 1].Velocity = r <= 1.0f ? Sub3(s[j].Velocity, Scale3(dv, 1.0f / (r * 0.5f + 1.0f))) : s[j].Velocity;
        } else if (r <= 1.0f) {
          const D3DXVECTOR4 mean = Scale3(Add3(s[j].Velocity, s[j - 1].Velocity), 0.5f);
          const D3DXVECTOR4 half = Scale3(dv, 0.5f / (2.0f * r + 1.0f));
          s[j - 1].Velocity = Sub3(mean, half);
          s[j].Velocity = Add3(mean, half);
        } else {
          s[j].Velocity = s[j - 1].Velocity;
        }
      }
    }
  }

  if (colliding) {
    // Frames were pushed in order; they come off the stack in reverse.
    for (UINT k = sim->Colliders.Count; k-- > 0;) {
      auto* c = static_cast<SClothCollider*>(sim->Colliders.Items[k]);
      if (c->FrameBlock) EndColliderFrame(c);
    }
  }
  // The work block comes off last, after every collider frame pushed above it.
  Scratch_Pop();

  // A state that stopped being finite starts again from rest.
  for (UINT i = 0; i < sim->SegmentCount; ++i) {
    const SPonytailSegment& s = sim->Segments[i];
    const D3DXMATRIX& m = *s.Matrix;
    // A single NaN or infinity makes the sum non-finite. The next StepPonytail then resets instead
    // of stepping.
    if (!std::isfinite(s.Velocity.x + s.Velocity.y + s.Velocity.z + s.TwistRate + s.Length + m._11 + m._12 + m._13 +
                       m._41 + m._42 + m._43)) {
      sim->ResetPending = 1;
      break;
    }
  }
}

// ---- skinning ---------------------------------------------------------------

void SkinPonytailOutput(const SPonytailSim& sim, SClothRestRecord* output) {
  if (!output || !sim.Source) return;
  // The output must hold OutputCount records. It is cleared first because every skin adds into it.
  std::memset(static_cast<void*>(output), 0, sizeof(SClothRestRecord) * sim.OutputCount);
  for (UINT i = 0; i < sim.SegmentCount; ++i) {
    const SPonytailSkin& skin = sim.Skins[i];
    SkinAccumulate(skin.Count, output, sim.Source, sim.Weights + skin.First, sim.Matrices[i], skin.Bind);
  }
  if (sim.GroupCount == 0) return;
  D3DXMATRIX inverse;
  // Groups skin with their node's matrix combined with the anchor's inverse, while segments use
  // their own matrices.
  sim.Anchor->GetInverseMatrix(sim.AnchorNode, &inverse);
  for (UINT g = 0; g < sim.GroupCount; ++g) {
    const SPonytailSkin& skin = sim.Skins[sim.SegmentCount + g];
    D3DXMATRIX m;
    sim.Anchor->MulRight(skin.Node, &m, inverse);
    SkinAccumulate(skin.Count, output, sim.Source, sim.Weights + skin.First, m, skin.Bind);
  }
}
