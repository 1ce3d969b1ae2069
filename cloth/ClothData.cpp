/*
 * Checks cloth and collision data blocks in place and prepares checked cloth blocks, all through
 * little-endian loads at fixed offsets from the block start. CheckClothData reads the header
 * counts and locates each area through Area, where every offset counts 16-byte units. It then
 * walks the skin records and keeps the shapes apart from every other area, and it checks indices,
 * finiteness, chain walks (through ClothChainLength) and the optional parameters. PrepareClothData
 * runs that check first and writes only the bytes ClothWrittenRanges lists. CreateResource wraps a
 * block that passes CheckCollisionData.
 */
#include "cloth/ClothData.h"

#include <cmath>
#include <cstring>
#include <new>

#include "cloth/ClothFormat.h"
#include "cloth/ClothSim.h"
#include "core/AlignedAlloc.h"
#include "core/ByteReader.h"

CTypeID CClothSimData::ms_typeID;
CTypeID CClothCollisionData::ms_typeID;

using namespace clothfmt;

SClothParams ReadClothParams(const BYTE* r) {
  SClothParams p;
  p.GravityScale = LoadLeF32(r + kGravityScaleAt);
  p.NormalDrag = LoadLeF32(r + kNormalDragAt);
  p.TangentDrag = LoadLeF32(r + kTangentDragAt);
  p.AcrossStiffness = LoadLeF32(r + kAcrossStiffnessAt);
  p.AlongStiffness = LoadLeF32(r + kAlongStiffnessAt);
  p.ShearStiffness = LoadLeF32(r + kShearStiffnessAt);
  p.MaxStretch = LoadLeF32(r + kMaxStretchAt);
  p.ContactFriction = LoadLeF32(r + kContactFrictionAt);
  p.StepRate = LoadLeF32(r + kStepRateAt);
  p.SubSteps = static_cast<short>(LoadLeU16(r + kSubStepsAt));
  p.CollisionEnabled = r[kCollisionEnabledAt];
  p.RootAngles = r[kRootAnglesAt];
  p.PreRollTime = LoadLeF32(r + kPreRollTimeAt);
  p.PreRollStep = LoadLeF32(r + kPreRollStepAt);
  return p;
}

// Writes each field at the same offset ReadClothParams reads it from, so a write followed by a
// read returns the same values.
void WriteClothParams(BYTE* r, const SClothParams& p) {
  StoreF32(r + kGravityScaleAt, p.GravityScale);
  StoreF32(r + kNormalDragAt, p.NormalDrag);
  StoreF32(r + kTangentDragAt, p.TangentDrag);
  StoreF32(r + kAcrossStiffnessAt, p.AcrossStiffness);
  StoreF32(r + kAlongStiffnessAt, p.AlongStiffness);
  StoreF32(r + kShearStiffnessAt, p.ShearStiffness);
  StoreF32(r + kMaxStretchAt, p.MaxStretch);
  StoreF32(r + kContactFrictionAt, p.ContactFriction);
  StoreF32(r + kStepRateAt, p.StepRate);
  StoreU16(r + kSubStepsAt, static_cast<WORD>(p.SubSteps));
  r[kCollisionEnabledAt] = p.CollisionEnabled;
  r[kRootAnglesAt] = p.RootAngles;
  StoreF32(r + kPreRollTimeAt, p.PreRollTime);
  StoreF32(r + kPreRollStepAt, p.PreRollStep);
}

// The finiteness pass comes first; the range tests below are also written as negated comparisons,
// so a NaN fails them as well.
bool ValidateClothParams(const SClothParams& p) {
  const float values[] = {p.GravityScale,   p.NormalDrag,     p.TangentDrag, p.AcrossStiffness,
                          p.AlongStiffness, p.ShearStiffness, p.MaxStretch,  p.ContactFriction,
                          p.StepRate,       p.PreRollTime,    p.PreRollStep};
  for (float v : values)
    if (!std::isfinite(v)) return false;
  if (!(p.StepRate > 0.0f && p.StepRate <= 240.0f)) return false;
  if (p.SubSteps < 1 || p.SubSteps > 16) return false;
  // The pre-roll step is only checked when a pre-roll runs. The ratio is taken in double: a time
  // of 10 with a step of 1/60 gives 600 steps and passes, while a step of 0.01 gives 1000 and is
  // refused.
  if (p.PreRollTime > 0.0f) {
    if (!(p.PreRollStep > 0.0f)) return false;
    if (!(static_cast<double>(p.PreRollTime) / p.PreRollStep <= kMaxPreRollSteps)) return false;
  }
  return true;
}

// The null and length tests come first so that memcmp never reads past a short block.
bool IsClothBlock(const BYTE* block, std::size_t size) {
  return block && size >= 4 && std::memcmp(block, kClothMagic, 4) == 0;
}

bool IsCollisionBlock(const BYTE* block, std::size_t size) {
  return block && size >= 4 && std::memcmp(block, kCollisionMagic, 4) == 0;
}

// Only bytes 1..3 are tested here; CheckClothData also requires byte 0 to be zero before it
// reports a prepared block.
bool IsRelocatedClothData(const BYTE* block, std::size_t size) {
  return block && size >= 4 && block[1] == 0 && block[2] == 'C' && block[3] == 'S';
}

// Any value outside the enumerators falls through to "?".
const char* ClothBlockErrorText(EClothBlockError error) {
  switch (error) {
    case EClothBlockError::None:
      return "ok";
    case EClothBlockError::TooSmall:
      return "block shorter than its header";
    case EClothBlockError::NotCloth:
      return "not a cloth block";
    case EClothBlockError::Prepared:
      return "block already carries the prepared marker";
    case EClothBlockError::Version:
      return "unknown version";
    case EClothBlockError::NotOne:
      return "header value at 46 is not 1";
    case EClothBlockError::Counts:
      return "inconsistent node counts";
    case EClothBlockError::Area:
      return "area outside the block";
    case EClothBlockError::NodeIndex:
      return "node index out of range";
    case EClothBlockError::Chain:
      return "chain without end or shorter than two nodes";
    case EClothBlockError::RestLength:
      return "rest length too small";
    case EClothBlockError::Geometry:
      return "rest geometry not finite";
    case EClothBlockError::Params:
      return "invalid simulation parameters";
  }
  return "?";
}

namespace {

// Half-open byte range [begin, end) within a block.
struct Range {
  std::size_t begin, end;
};

// An area of `bytes` bytes at the 16-byte offset stored at `field`; false
// when it does not lie within the block.
bool Area(const BYTE* block, std::size_t size, std::size_t field, unsigned long long bytes, std::size_t* at,
          Range* range) {
  // The product is taken in 64 bits, so a field of 0xFFFFFFFF cannot wrap. The bound is written as
  // bytes > size - start so that start + bytes never overflows. With size 0x100 and a field of
  // 0x10, start is 0x100: an empty area passes and one byte is refused.
  const unsigned long long start = 16ull * LoadLeU32(block + field);
  if (start > size || bytes > size - start) return false;
  *at = static_cast<std::size_t>(start);
  if (range) *range = {static_cast<std::size_t>(start), static_cast<std::size_t>(start + bytes)};
  return true;
}

// Reads floats consecutive 4-byte values from p; the caller must already have bounded that span.
bool Finite(const BYTE* p, std::size_t floats) {
  for (std::size_t i = 0; i < floats; ++i)
    if (!std::isfinite(LoadLeF32(p + 4 * i))) return false;
  return true;
}

bool Overlaps(const Range& a, const Range& b) {
  return a.begin < b.end && b.begin < a.end;
}

// Node index stored at p: -1 or below `limit`.
bool LinkIndexOk(const BYTE* p, UINT limit) {
  const DWORD v = LoadLeU32(p);
  return v == 0xFFFFFFFF || v < limit;
}

}  // namespace

// Counts the nodes from start by following NextAlong or NextAcross until a negative link. A start
// or link out of range gives 0, and so does a walk that reaches nodeCount nodes and still goes on,
// which catches loops. With nodeCount 3, 0→1→2→end gives 3, while 0→1→0 returns 0 once count hits
// 3.
UINT ClothChainLength(const SClothLinks* links, UINT nodeCount, int start, bool along) {
  if (start < 0 || static_cast<UINT>(start) >= nodeCount) return 0;
  UINT count = 1;
  int node = start;
  for (;;) {
    const int next = along ? links[node].NextAlong : links[node].NextAcross;
    if (next < 0) return count;
    if (static_cast<UINT>(next) >= nodeCount || count >= nodeCount) return 0;
    node = next;
    ++count;
  }
}

// Reads only. The view is written to out only when every check passes.
EClothBlockError CheckClothData(const BYTE* block, std::size_t size, SClothBlockView* out) {
  if (!block || size < kHeaderSize) return EClothBlockError::TooSmall;
  // A prepared block carries the marker where the magic was, so it is reported apart from a
  // foreign block, and a second preparation is refused.
  if (block[0] == 0 && IsRelocatedClothData(block, size)) return EClothBlockError::Prepared;
  if (!IsClothBlock(block, size)) return EClothBlockError::NotCloth;
  if (std::memcmp(block + kVersionAt, kVersion, 4) != 0) return EClothBlockError::Version;
  if (static_cast<short>(LoadLeU16(block + kOneAt)) != 1) return EClothBlockError::NotOne;

  SClothBlockView v;
  v.Base = const_cast<BYTE*>(block);
  v.Size = size;
  v.AnchorNode = static_cast<int>(LoadLeU16(block + kAnchorNodeAt));
  v.SkinCount = LoadLeU32(block + kSkinCountAt);
  v.N = LoadLeU32(block + kNodeCountAt);
  v.F = LoadLeU32(block + kFixedCountAt);
  v.AlongCount = LoadLeU32(block + kAlongCountAt);
  v.AcrossCount = LoadLeU32(block + kAcrossCountAt);
  v.E = LoadLeU32(block + kExtraCountAt);
  v.A = LoadLeU32(block + kAttachedCountAt);
  v.InterpForm = LoadLeU16(block + kInterpFormAt);
  v.ShapeCount = LoadLeU32(block + kShapeCountAt);
  // Each count is capped at 65536 first, so N + E cannot overflow a UINT. F ≤ N and A ≤ E keep the
  // subtractions N - F and E - A below from wrapping.
  if (v.N == 0 || v.N > kMaxClothNodes || v.E > kMaxClothNodes || v.F > v.N || v.A > v.E ||
      v.N + v.E > kMaxClothNodes || v.AlongCount > kMaxClothNodes || v.AcrossCount > kMaxClothNodes)
    return EClothBlockError::Counts;
  // linked ≤ N + E ≤ kMaxClothNodes, because A ≤ E.
  const UINT linked = v.N + v.A;  // nodes with links: simulated and attached

  // Areas, each within the block.
  Range others[8];
  // There are at most eight entries: seven fixed-size areas, one of them optional, plus the skin
  // records.
  int nothers = 0;
  Range r;
  // Rest records cover the fixed and the attached nodes. Sizes are multiplied in 64 bits before
  // Area compares them with the block size.
  if (!Area(block, size, kRestAreaAt, 1ull * (v.F + v.A) * kRestRecordSize, &v.RestAt, &r))
    return EClothBlockError::Area;
  others[nothers++] = r;
  if (!Area(block, size, kFreeRestAreaAt, 1ull * (v.N - v.F + v.A) * kFreeRestSize, &v.FreeRestAt, &r))
    return EClothBlockError::Area;
  others[nothers++] = r;
  if (!Area(block, size, kLinksAreaAt, 1ull * linked * kLinksSize, &v.LinksAt, &r)) return EClothBlockError::Area;
  others[nothers++] = r;
  if (!Area(block, size, kChainStartsAreaAt, 4ull * (v.AlongCount + v.AcrossCount), &v.ChainStartsAt, &r))
    return EClothBlockError::Area;
  others[nothers++] = r;
  // The interpolation record size depends on InterpForm, and there are E - A such records.
  const std::size_t interpSize = v.InterpForm != 0 ? kInterpSizeA : kInterpSizeB;
  if (!Area(block, size, kInterpAreaAt, 1ull * (v.E - v.A) * interpSize, &v.InterpAt, &r))
    return EClothBlockError::Area;
  others[nothers++] = r;
  if (!Area(block, size, kDrawHeaderAreaAt, kDrawHeaderSize, &v.DrawHeaderAt, &r)) return EClothBlockError::Area;
  others[nothers++] = r;
  // An offset of zero means the block has no parameters. ParamsAt then stays 0, so HasParams
  // reports false.
  if (LoadLeU32(block + kParamsAreaAt) != 0) {
    if (!Area(block, size, kParamsAreaAt, kParamsSkip + kParamsSize, &v.ParamsAt, &r)) return EClothBlockError::Area;
    others[nothers++] = r;
  }
  // Skin records: variable length, walked one by one.
  {
    const unsigned long long start = 16ull * LoadLeU32(block + kSkinAreaAt);
    if (start > size) return EClothBlockError::Area;
    v.SkinAt = static_cast<std::size_t>(start);
    // Every record takes at least its rounded head.
    if (1ull * v.SkinCount * SkinRecordSize(0) > size - v.SkinAt) return EClothBlockError::Area;
    std::size_t at = v.SkinAt;
    for (UINT k = 0; k < v.SkinCount; ++k) {
      if (size - at < kSkinRecordHead) return EClothBlockError::Area;
      // The 16-bit pair count is stored at byte 68 of each record head.
      const WORD pairs = LoadLeU16(block + at + 68);
      const std::size_t bytes = SkinRecordSize(pairs);
      // Only the unrounded record has to fit, since SkinRecordSize may round past the block end.
      if (size - at < kSkinRecordHead + kSkinPairSize * pairs) return EClothBlockError::Area;
      if (!Finite(block + at, 16)) return EClothBlockError::Geometry;
      for (WORD i = 0; i < pairs; ++i) {
        const BYTE* pair = block + at + kSkinRecordHead + kSkinPairSize * i;
        // A pair's node index refers to one of the F + A rest records.
        if (LoadLeU32(pair) >= v.F + v.A) return EClothBlockError::NodeIndex;
        if (!std::isfinite(LoadLeF32(pair + 4))) return EClothBlockError::Geometry;
      }
      at += bytes;
      if (at > size) at = size;  // the rounding of the last record may pass the end
    }
    // The skin range ends at the clamped position, so the overlap test never sees an end past the
    // block.
    others[nothers++] = {v.SkinAt, at};
  }
  Range shapes;
  if (!Area(block, size, kShapesAreaAt, 1ull * v.ShapeCount * kShapeSize, &v.ShapesAt, &shapes))
    return EClothBlockError::Area;
  // Preparation writes the shapes in place: they may share no byte with the
  // header or another area.
  if (shapes.begin != shapes.end) {
    // Preparation overwrites shape bytes, so they must not fall inside the header the check reads.
    if (shapes.begin < kHeaderSize) return EClothBlockError::Area;
    for (int i = 0; i < nothers; ++i)
      if (Overlaps(shapes, others[i])) return EClothBlockError::Area;
  }

  // Geometry and indices.
  if (!Finite(block + v.RestAt, (v.F + v.A) * 8ull) || !Finite(block + v.FreeRestAt, (v.N - v.F + v.A) * 4ull))
    return EClothBlockError::Geometry;
  // Every neighbour index must be -1 or name a linked node. A rest length is checked only where a
  // next link exists, and it must be finite and above 1e-6.
  for (UINT i = 0; i < linked; ++i) {
    const BYTE* l = v.Links(i);
    for (std::size_t f : {kPrevAcrossAt, kNextAcrossAt, kPrevAlongAt, kNextAlongAt})
      if (!LinkIndexOk(l + f, linked)) return EClothBlockError::NodeIndex;
    const float restAcross = LoadLeF32(l + kRestAcrossAt), restAlong = LoadLeF32(l + kRestAlongAt);
    if (LoadLeU32(l + kNextAcrossAt) != 0xFFFFFFFF && !(restAcross > 1e-6f && std::isfinite(restAcross)))
      return EClothBlockError::RestLength;
    if (LoadLeU32(l + kNextAlongAt) != 0xFFFFFFFF && !(restAlong > 1e-6f && std::isfinite(restAlong)))
      return EClothBlockError::RestLength;
  }
  // Each interpolation record begins with 16 node indices; the floats after them run to the end of
  // the record.
  for (UINT k = 0; k < v.E - v.A; ++k) {
    const BYTE* rec = block + v.InterpAt + interpSize * k;
    for (int j = 0; j < 16; ++j)
      if (LoadLeU32(rec + 4 * j) >= linked) return EClothBlockError::NodeIndex;
    if (!Finite(rec + 64, (interpSize - 64) / 4)) return EClothBlockError::Geometry;
  }
  // Each shape's 3 scale floats and 16 matrix floats must be finite.
  for (UINT k = 0; k < v.ShapeCount; ++k)
    if (!Finite(v.Shape(k) + kShapeScaleAt, 3) || !Finite(v.Shape(k) + kShapeMatrixAt, 16))
      return EClothBlockError::Geometry;

  // Chains: every walk ends within N + A steps, has two nodes or more, and
  // the members of each family stay within N + A in total (so the work is
  // bounded by the block's size).
  {
    // Copies the next-links into a plain array that ClothChainLength can walk. An allocation
    // failure is reported as Counts, and the array is freed before either outcome returns.
    SClothLinks* links = static_cast<SClothLinks*>(AlignedAllocZero(sizeof(SClothLinks) * linked));
    if (!links) return EClothBlockError::Counts;
    for (UINT i = 0; i < linked; ++i) {
      const BYTE* l = v.Links(i);
      links[i].NextAcross = static_cast<int>(LoadLeU32(l + kNextAcrossAt));
      links[i].NextAlong = static_cast<int>(LoadLeU32(l + kNextAlongAt));
    }
    EClothBlockError result = EClothBlockError::None;
    unsigned long long members[2] = {0, 0};
    // The first AlongCount starts walk NextAlong; the rest walk NextAcross.
    for (UINT c = 0; c < v.AlongCount + v.AcrossCount && result == EClothBlockError::None; ++c) {
      const DWORD start = LoadLeU32(block + v.ChainStartsAt + 4 * c);
      const bool along = c < v.AlongCount;
      if (start >= linked) {
        result = EClothBlockError::NodeIndex;
        break;
      }
      const UINT length = ClothChainLength(links, linked, static_cast<int>(start), along);
      members[along ? 0 : 1] += length;
      // A length of 0 from a broken walk is also reported as Chain, because it is below 2.
      if (length < 2 || members[along ? 0 : 1] > linked) result = EClothBlockError::Chain;
    }
    AlignedFree(links);
    if (result != EClothBlockError::None) return result;
  }

  // The parameter record begins kParamsSkip bytes into its area, which Area sized to cover both
  // parts.
  if (v.HasParams() && !ValidateClothParams(ReadClothParams(block + v.ParamsAt + kParamsSkip)))
    return EClothBlockError::Params;

  if (out) *out = v;
  return EClothBlockError::None;
}

// The first range is the marker at byte 0. Each shape then adds a range of kPreparedShapeRowBytes
// starting at its matrix.
std::vector<SBlockRange> ClothWrittenRanges(const SClothBlockView& v) {
  std::vector<SBlockRange> ranges;
  ranges.reserve(1 + static_cast<std::size_t>(v.ShapeCount));
  ranges.push_back({0, sizeof(kClothMarker)});
  for (UINT k = 0; k < v.ShapeCount; ++k)
    ranges.push_back({static_cast<DWORD>(v.ShapesAt + kShapeSize * k + kShapeMatrixAt), kPreparedShapeRowBytes});
  return ranges;
}

// The full check runs first, so a failing block is never written.
EClothBlockError PrepareClothData(BYTE* block, std::size_t size, SClothBlockView* out, CBlockWriteGuard* guard) {
  SClothBlockView v;
  const EClothBlockError error = CheckClothData(block, size, &v);
  if (error != EClothBlockError::None) return error;
  // The guard is armed before the first write and verified after the last, so any write outside
  // the listed ranges is caught.
  if (kBlockWriteGuardOn && guard) guard->Arm(block, static_cast<DWORD>(size), ClothWrittenRanges(v));
  // With the marker over the magic, a later CheckClothData on this block returns Prepared.
  std::memcpy(block, kClothMarker, 4);
  for (UINT k = 0; k < v.ShapeCount; ++k) PrepareShape(block + v.ShapesAt + kShapeSize * k);
  if (kBlockWriteGuardOn && guard) guard->Verify("cloth block preparation");
  if (out) *out = v;
  return EClothBlockError::None;
}

// Uses the same 16-byte offset rule and overflow-free bound as Area. Every shape's scale and
// matrix must be finite.
bool CheckCollisionData(const BYTE* block, std::size_t size, SClothCollisionView* out) {
  if (!block || size < kCollHeaderSize || !IsCollisionBlock(block, size)) return false;
  SClothCollisionView v;
  v.Base = block;
  v.Size = size;
  v.Count = LoadLeU32(block + kCollCountAt);
  const unsigned long long start = 16ull * LoadLeU32(block + kCollShapesAt);
  const unsigned long long bytes = 1ull * v.Count * kShapeSize;
  if (start > size || bytes > size - start) return false;
  v.ShapesAt = static_cast<std::size_t>(start);
  for (UINT k = 0; k < v.Count; ++k)
    if (!Finite(v.Shape(k) + kShapeScaleAt, 3) || !Finite(v.Shape(k) + kShapeMatrixAt, 16)) return false;
  if (out) *out = v;
  return true;
}

// On any failure the block is released and null is returned. On success the resource holds the
// block, the view whose Base points into its data, and this creator as owner.
C3DResource* CClothCollisionDataCreator::CreateResource(CDataBlock& block) {
  SClothCollisionView view;
  if (block.IsEmpty() || !CheckCollisionData(block.GetData(), block.GetSize(), &view)) {
    block.Release();
    return nullptr;
  }
  auto* data = new (std::nothrow) CClothCollisionData(block, view);
  if (!data) {
    block.Release();
    return nullptr;
  }
  data->SetOwner(this);
  return data;
}
