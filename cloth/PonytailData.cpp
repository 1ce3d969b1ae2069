// Checks and preparation of the "HIMO" ponytail block.
#include <cmath>
#include <cstring>

#include "cloth/ClothFormat.h"
#include "cloth/Ponytail.h"
#include "core/ByteReader.h"

using namespace clothfmt;

// Reads each parameter little-endian at its fixed offset in the record. The sub-step field is read
// twice: as a 16-bit value and as its first byte alone. HimoParamsRunnable picks one of the two by
// the extension tag.
SPonytailParams ReadPonytailParams(const BYTE* r) {
  SPonytailParams p;
  p.GravityScale = LoadLeF32(r + kPonyGravityAt);
  p.Drag = LoadLeF32(r + kPonyDragAt);
  p.RootSpring = LoadLeF32(r + kPonyRootSpringAt);
  p.Twist = LoadLeF32(r + kPonyTwistAt);
  p.Bend1 = LoadLeF32(r + kPonyBend1At);
  p.Bend2 = LoadLeF32(r + kPonyBend2At);
  p.MaxStretch = LoadLeF32(r + kPonyMaxStretchAt);
  p.Friction = LoadLeF32(r + kPonyFrictionAt);
  p.StepRate = LoadLeF32(r + kPonyRateAt);
  p.SubSteps16 = LoadLeU16(r + kPonySubStepsAt);
  p.SubSteps8 = r[kPonySubStepsAt];
  p.KeepRelative = r[kPonyKeepRelativeAt];
  p.CollisionMode = r[kPonyCollisionModeAt];
  p.RootSides = r[kPonyRootSidesAt];
  p.PreRollTime = LoadLeF32(r + kPonyPreRollTimeAt);
  p.PreRollStep = LoadLeF32(r + kPonyPreRollStepAt);
  return p;
}

// Mirrors ReadPonytailParams. SubSteps8 is stored after SubSteps16, so it overwrites the low byte.
// For example, SubSteps16 = 258 and SubSteps8 = 5 leave the bytes 05 01.
void WritePonytailParams(BYTE* r, const SPonytailParams& p) {
  StoreF32(r + kPonyGravityAt, p.GravityScale);
  StoreF32(r + kPonyDragAt, p.Drag);
  StoreF32(r + kPonyRootSpringAt, p.RootSpring);
  StoreF32(r + kPonyTwistAt, p.Twist);
  StoreF32(r + kPonyBend1At, p.Bend1);
  StoreF32(r + kPonyBend2At, p.Bend2);
  StoreF32(r + kPonyMaxStretchAt, p.MaxStretch);
  StoreF32(r + kPonyFrictionAt, p.Friction);
  StoreF32(r + kPonyRateAt, p.StepRate);
  StoreU16(r + kPonySubStepsAt, p.SubSteps16);
  r[kPonySubStepsAt] = p.SubSteps8;
  r[kPonyKeepRelativeAt] = p.KeepRelative;
  r[kPonyCollisionModeAt] = p.CollisionMode;
  r[kPonyRootSidesAt] = p.RootSides;
  StoreF32(r + kPonyPreRollTimeAt, p.PreRollTime);
  StoreF32(r + kPonyPreRollStepAt, p.PreRollStep);
}

// Only the first four bytes are compared with the magic.
bool IsPonytailBlock(const BYTE* block, std::size_t size) {
  return block && size >= 4 && std::memcmp(block, kPonytailMagic, 4) == 0;
}

// Byte 0 is not looked at here; CheckPonytailData adds the byte-0 test itself.
bool IsRelocatedPonytailData(const BYTE* block, std::size_t size) {
  return block && size >= 4 && block[1] == 1 && block[2] == 'C' && block[3] == 'S';
}

// Compares as signed chars, so a byte of 0x80 or more sorts below every ASCII digit. Exactly four
// characters of other are read.
int ComparePonytailTag(const char tag[4], const char* other) {
  for (int i = 0; i < 4; ++i) {
    const signed char a = static_cast<signed char>(tag[i]), b = static_cast<signed char>(other[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

// Values outside the enumerators fall through to "?".
const char* PonytailBlockErrorText(EPonytailBlockError error) {
  switch (error) {
    case EPonytailBlockError::None:
      return "ok";
    case EPonytailBlockError::TooSmall:
      return "block shorter than its header";
    case EPonytailBlockError::NotPonytail:
      return "not a ponytail block";
    case EPonytailBlockError::Prepared:
      return "block already carries the prepared marker";
    case EPonytailBlockError::Version:
      return "unknown version";
    case EPonytailBlockError::NotOne:
      return "header value at 18 is not 1";
    case EPonytailBlockError::Counts:
      return "counts out of range";
    case EPonytailBlockError::Area:
      return "area outside the block";
    case EPonytailBlockError::Chain:
      return "chain outside the segments";
    case EPonytailBlockError::Vertex:
      return "skin weight vertex out of range";
    case EPonytailBlockError::Length:
      return "segment length not positive";
    case EPonytailBlockError::Geometry:
      return "geometry not finite";
    case EPonytailBlockError::Params:
      return "invalid simulation parameters";
  }
  return "?";
}

namespace {

// Reads floats count little-endian floats at a 4-byte stride; the caller must have proved they lie
// inside the block.
bool HimoFinite(const BYTE* p, std::size_t floats) {
  for (std::size_t i = 0; i < floats; ++i)
    if (!std::isfinite(LoadLeF32(p + 4 * i))) return false;
  return true;
}

// The area at the 16-byte offset stored at `field` with `bytes` bytes.
bool HimoArea(const BYTE* block, std::size_t size, std::size_t field, unsigned long long bytes, std::size_t* at) {
  // The field counts 16-byte units. The product is formed in 64 bits, so a huge field cannot wrap.
  // Testing start > size first keeps size - start from underflowing. For example, field 3 gives
  // start 48; with size 100 and 60 bytes, 60 > 52 fails.
  const unsigned long long start = 16ull * LoadLeU32(block + field);
  if (start > size || bytes > size - start) return false;
  *at = static_cast<std::size_t>(start);
  return true;
}

// Walks `count` weighted records from `at` (head bytes before the weights,
// count at `countAt`); every weight's vertex below `vertices`. `*end` is
// where the walk ended: the end of the last record, at most the block's end.
EPonytailBlockError HimoWalkRecords(const BYTE* block, std::size_t size, std::size_t at, UINT count, std::size_t head,
                                    std::size_t countAt, std::size_t (*recordSize)(std::size_t), UINT vertices,
                                    bool segments, std::size_t* end) {
  *end = at;
  for (UINT k = 0; k < count; ++k) {
    // A previous record's rounded size may have carried at past size, so at is tested before size
    // - at is taken.
    if (at > size || size - at < head) return EPonytailBlockError::Area;
    const DWORD n = LoadLeU32(block + at + countAt);
    if (n > kMaxPonytailVertices) return EPonytailBlockError::Counts;
    // n is capped at kMaxPonytailVertices above, which bounds this product before it is compared.
    if (head + kHimoWeightSize * static_cast<std::size_t>(n) > size - at) return EPonytailBlockError::Area;
    // A segment record has 32 leading floats (128 bytes, ending where the length sits); a group
    // record has 16.
    if (!HimoFinite(block + at, segments ? 32 : 16)) return EPonytailBlockError::Geometry;
    if (segments) {
      if (!HimoFinite(block + at + 128, 4)) return EPonytailBlockError::Geometry;
      const float length = LoadLeF32(block + at + 128);
      if (!(length > 0.0f)) return EPonytailBlockError::Length;
      // The floats at 132 and 136 may be zero but not negative; the length at 128 must be strictly
      // positive.
      if (LoadLeF32(block + at + 132) < 0.0f || LoadLeF32(block + at + 136) < 0.0f) return EPonytailBlockError::Length;
    }
    for (DWORD i = 0; i < n; ++i) {
      const BYTE* w = block + at + head + kHimoWeightSize * i;
      if (LoadLeU32(w) >= vertices) return EPonytailBlockError::Vertex;
      if (!std::isfinite(LoadLeF32(w + 4))) return EPonytailBlockError::Geometry;
    }
    // recordSize maps the weight count to the record's full byte size, which may be rounded up
    // past the weights.
    at += recordSize(n);
    // The rounding of the last record may pass the end.
    *end = at < size ? at : size;
  }
  return EPonytailBlockError::None;
}

struct HimoRange {
  std::size_t begin, end;
};

// Ranges are half-open, so [0,16) and [16,32) do not overlap.
bool HimoOverlaps(const HimoRange& a, const HimoRange& b) {
  return a.begin < b.end && b.begin < a.end;
}

std::size_t HimoSegmentBytes(std::size_t n) {
  return HimoSegmentSize(n);
}
std::size_t HimoGroupBytes(std::size_t n) {
  return HimoGroupSize(n);
}

bool HimoParamsRunnable(const SPonytailParams& p, const char tag[4]) {
  const float values[] = {p.GravityScale, p.Drag,     p.RootSpring, p.Twist,       p.Bend1,      p.Bend2,
                          p.MaxStretch,   p.Friction, p.StepRate,   p.PreRollTime, p.PreRollStep};
  for (float v : values)
    if (!std::isfinite(v)) return false;
  // Step rates above 240 per second or at or below zero are refused.
  if (!(p.StepRate > 0.0f && p.StepRate <= 240.0f)) return false;
  if (!(p.MaxStretch > 0.0f)) return false;
  // Only the exact tag "0100" uses the 16-bit reading. For example, bytes 02 01 give 258 under
  // "0100", which exceeds 16 and fails, but give 2 under any other tag.
  const bool wide = ComparePonytailTag(tag, "0100") == 0;
  const unsigned steps = wide ? p.SubSteps16 : p.SubSteps8;
  if (steps < 1 || steps > 16) return false;
  // Pre-roll is checked only for tags at or after "0120" and a positive time. The step count is
  // formed in double: 2.0 / (1/60) gives 120 steps, which must not exceed kMaxPreRollSteps.
  if (ComparePonytailTag(tag, "0120") >= 0 && p.PreRollTime > 0.0f) {
    if (!(p.PreRollStep > 0.0f)) return false;
    if (!(static_cast<double>(p.PreRollTime) / p.PreRollStep <= kMaxPreRollSteps)) return false;
  }
  return true;
}

}  // namespace

// The prepared test runs before the magic test, so a block that already carries the marker gets
// its own error rather than NotPonytail.
EPonytailBlockError CheckPonytailData(const BYTE* block, std::size_t size, SPonytailBlockView* out) {
  if (!block || size < kHimoHeaderSize) return EPonytailBlockError::TooSmall;
  if (block[0] == 0 && IsRelocatedPonytailData(block, size)) return EPonytailBlockError::Prepared;
  if (!IsPonytailBlock(block, size)) return EPonytailBlockError::NotPonytail;
  if (std::memcmp(block + kVersionAt, kVersion, 4) != 0) return EPonytailBlockError::Version;
  if (static_cast<short>(LoadLeU16(block + kHimoOneAt)) != 1) return EPonytailBlockError::NotOne;

  // Base is stored non-const because PreparePonytailData rewrites the block through this same
  // view.
  SPonytailBlockView v;
  v.Base = const_cast<BYTE*>(block);
  v.Size = size;
  // The anchor node comes from a 16-bit field, so it lies in 0..65535.
  v.AnchorNode = static_cast<int>(LoadLeU16(block + kHimoAnchorNodeAt));
  v.ChainCount = LoadLeU16(block + kHimoChainCountAt);
  v.OutputCount = LoadLeU32(block + kHimoOutputCountAt);
  v.SegmentCount = LoadLeU32(block + kHimoSegmentCountAt);
  v.GroupCount = LoadLeU32(block + kHimoGroupCountAt);
  v.ShapeCount = LoadLeU32(block + kHimoShapeCountAt);
  std::memcpy(v.Tag, block + kHimoExtensionTagAt, 4);
  // Every chain needs at least one segment of its own, which bounds ChainCount by SegmentCount.
  if (v.SegmentCount == 0 || v.SegmentCount > kMaxPonytailSegments || v.ChainCount == 0 ||
      v.ChainCount > v.SegmentCount || v.OutputCount > kMaxPonytailVertices || v.GroupCount > kMaxPonytailSegments ||
      v.ShapeCount > kMaxPonytailSegments)
    return EPonytailBlockError::Counts;

  // Segments and groups are passed 0 bytes, so only their starts are checked here; HimoWalkRecords
  // bounds their lengths. The optional area is checked only when its offset is nonzero.
  if (!HimoArea(block, size, kHimoChainsAreaAt, 1ull * v.ChainCount * kHimoChainSize, &v.ChainsAt) ||
      !HimoArea(block, size, kHimoSourceAreaAt, 1ull * v.OutputCount * kHimoSourceSize, &v.SourceAt) ||
      !HimoArea(block, size, kHimoSegmentsAreaAt, 0, &v.SegmentsAt) ||
      !HimoArea(block, size, kHimoGroupsAreaAt, 0, &v.GroupsAt) ||
      !HimoArea(block, size, kHimoDrawHeaderAreaAt, kDrawHeaderSize, &v.DrawHeaderAt) ||
      !HimoArea(block, size, kHimoShapesAreaAt, 1ull * v.ShapeCount * kShapeSize, &v.ShapesAt))
    return EPonytailBlockError::Area;
  if (LoadLeU32(block + kHimoOptionalAreaAt) != 0) {
    std::size_t optional;
    if (!HimoArea(block, size, kHimoOptionalAreaAt, 0, &optional)) return EPonytailBlockError::Area;
  }

  // Chains: each a run of one segment or more within the segments.
  for (UINT c = 0; c < v.ChainCount; ++c) {
    const BYTE* r = block + v.ChainsAt + kHimoChainSize * c;
    const unsigned long long first = LoadLeU32(r), count = LoadLeU32(r + 4);
    // first + count is formed in 64 bits, so large fields cannot wrap. For example, first 3 with
    // count 2 needs at least 5 segments.
    if (count == 0 || first + count > v.SegmentCount) return EPonytailBlockError::Chain;
  }
  // Each source vertex is checked as 8 floats.
  if (!HimoFinite(block + v.SourceAt, 8ull * v.OutputCount)) return EPonytailBlockError::Geometry;
  std::size_t segmentsEnd = 0, groupsEnd = 0;
  // The weight count sits at byte 148 of a segment record and at byte 68 of a group record.
  EPonytailBlockError e = HimoWalkRecords(block, size, v.SegmentsAt, v.SegmentCount, kHimoSegmentHead, 148,
                                          &HimoSegmentBytes, v.OutputCount, true, &segmentsEnd);
  if (e != EPonytailBlockError::None) return e;
  e = HimoWalkRecords(block, size, v.GroupsAt, v.GroupCount, kHimoGroupHead, 68, &HimoGroupBytes, v.OutputCount, false,
                      &groupsEnd);
  if (e != EPonytailBlockError::None) return e;
  // Preparation rewrites the shapes in place and the set-up reads every
  // other area again: the shapes may share no byte with the header (with
  // the extension and parameter records), the chains, the source vertices,
  // the segments, the node groups with their weights or the draw header.
  if (v.ShapeCount != 0) {
    // The shape area's end is known from ShapeCount. The walked areas use the ends the walks
    // reported, because their records vary in size.
    const HimoRange shapes = {v.ShapesAt, v.ShapesAt + kShapeSize * v.ShapeCount};
    const HimoRange read[] = {
        {0, kHimoHeaderSize},
        {v.ChainsAt, v.ChainsAt + kHimoChainSize * v.ChainCount},
        {v.SourceAt, v.SourceAt + kHimoSourceSize * v.OutputCount},
        {v.SegmentsAt, segmentsEnd},
        {v.GroupsAt, groupsEnd},
        {v.DrawHeaderAt, v.DrawHeaderAt + kDrawHeaderSize},
    };
    for (const HimoRange& r : read)
      if (HimoOverlaps(shapes, r)) return EPonytailBlockError::Area;
  }
  // Checks each shape's 3 scale floats and 16 matrix floats, which preparation and later steps
  // read.
  for (UINT k = 0; k < v.ShapeCount; ++k)
    if (!HimoFinite(v.Shape(k) + kShapeScaleAt, 3) || !HimoFinite(v.Shape(k) + kShapeMatrixAt, 16))
      return EPonytailBlockError::Geometry;
  // Parameters are checked last, after every area is known to lie in the block.
  if (!HimoParamsRunnable(ReadPonytailParams(block + kHimoParamsAt), v.Tag)) return EPonytailBlockError::Params;
  // The caller's view is written only on success, so a failed check leaves it unchanged.
  if (out) *out = v;
  return EPonytailBlockError::None;
}

// The first range is the marker at byte 0. Then there is one range per shape:
// kPreparedShapeRowBytes starting at that shape's matrix. The reserve matches the 1 + ShapeCount
// entries pushed.
std::vector<SBlockRange> PonytailWrittenRanges(const SPonytailBlockView& v) {
  std::vector<SBlockRange> ranges;
  ranges.reserve(1 + v.ShapeCount);
  ranges.push_back({0, sizeof(kPonytailMarker)});
  for (UINT k = 0; k < v.ShapeCount; ++k)
    ranges.push_back({static_cast<DWORD>(v.ShapesAt + kShapeSize * k + kShapeMatrixAt), kPreparedShapeRowBytes});
  return ranges;
}

// The block is checked whole before any byte is written, so a rejected block is left untouched.
EPonytailBlockError PreparePonytailData(BYTE* block, std::size_t size, SPonytailBlockView* out,
                                        CBlockWriteGuard* guard) {
  SPonytailBlockView v;
  const EPonytailBlockError error = CheckPonytailData(block, size, &v);
  if (error != EPonytailBlockError::None) return error;
  // The guard is armed before the first write and verified after the last, so every write in
  // between falls inside the ranges PonytailWrittenRanges lists.
  if (kBlockWriteGuardOn && guard) guard->Arm(block, static_cast<DWORD>(size), PonytailWrittenRanges(v));
  std::memcpy(block, kPonytailMarker, 4);
  // Shapes are rewritten in place. The check has proved that they share no byte with any area
  // set-up reads later.
  for (UINT k = 0; k < v.ShapeCount; ++k) PrepareShape(block + v.ShapesAt + kShapeSize * k);
  if (kBlockWriteGuardOn && guard) guard->Verify("hair block preparation");
  if (out) *out = v;
  return EPonytailBlockError::None;
}
