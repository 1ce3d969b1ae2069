// Layout of the particle engine's small records, shared by the engine (which
// reads and checks them) and the effect compiler in tools/datagen (which
// writes them): expressions, envelopes, tracks, emission shapes, shape
// regions and texture-frame sequences. Every offset is in bytes from the
// record's start; all fields are little-endian 32-bit words or floats.
// Records that the compiler writes start on 16-byte boundaries.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/win32/Win32Types.h"

namespace psys {

// Expressions: a 12-byte header {0, 0, prepared flag} then one node. The
// first two header words are written 0 and never read.
namespace expr {
inline constexpr DWORD kHeaderSize = 12;
inline constexpr DWORD kPreparedOffset = 8;
// Deepest nesting of nodes (and of tracks wrapping tracks) accepted.
inline constexpr DWORD kMaxDepth = 32;
// The local record of scalar opcode 6 holds this many floats.
inline constexpr DWORD kMaxLocalValues = 8;
// Octave counts above this are refused: later octaves add nothing a float
// can hold, and the count bounds the work of one node.
inline constexpr DWORD kMaxOctaves = 32;
}  // namespace expr

// What an expression node produces.
enum class EExprFamily : BYTE { Scalar, Vector, Matrix, Angle, Reference, Store };
inline constexpr int kExprFamilyCount = 6;

// Operands of one opcode, as a string of letters in stream order:
//   F float constant           W integer word          O byte offset into the context
//   S V M A R T  nested scalar, vector, matrix, angle, reference, store node
//   B  nested node of the opcode's own family (selection bodies)
//   c  self-relative constant vector (a word: byte distance from the word to 16 bytes inside the code)
//   C  self-relative constant matrix (the same with 64 bytes)
//   n  count word, bounded by the entry's countMin/countMax; the next {...} repeats that often
//   p  count word whose next {...} repeats max(count, 1) times (the first item is always present)
//   q  octave count 0..kMaxOctaves     k  octave count 1..kMaxOctaves
//   L  length word: the number of words of the following [...]
struct SOpcodeInfo {
  const char* name;
  const char* operands;
  BYTE countMin;
  BYTE countMax;  // 0: no bound beyond the stream's length
};

// clang-format off
inline constexpr SOpcodeInfo kScalarOps[] = {
    {"const", "F", 0, 0},        {"field", "O", 0, 0},         {"random", "FF", 0, 0},
    {"noise", "SFq", 0, 0},      {"snoise", "SFq", 0, 0},      {"compose", "SS", 0, 0},
    {"local", "n{S}S", 0, expr::kMaxLocalValues},              {"neg", "S", 0, 0},
    {"wrap", "SS", 0, 0},        {"wrapc", "SF", 0, 0},        {"add", "SS", 0, 0},
    {"addc", "SF", 0, 0},        {"sub", "SS", 0, 0},          {"mul", "SS", 0, 0},
    {"mulc", "SF", 0, 0},        {"div", "SS", 0, 0},          {"sum", "p{S}", 0, 0},
    {"product", "p{S}", 0, 0},   {"square", "S", 0, 0},        {"cube", "S", 0, 0},
    {"poly", "pS{F}", 0, 0},     {"sqrt", "S", 0, 0},          {"sin", "S", 0, 0},
    {"cos", "S", 0, 0},          {"tan", "S", 0, 0},           {"exp", "S", 0, 0},
    {"log", "S", 0, 0},          {"ifnonneg", "SL[B]", 0, 0},  {"select", "SnL[{FL[B]}B]", 0, 0},
    {"selectn", "SnL[{SL[B]}B]", 0, 0},                        {"linear", "Sn{FF}", 1, 0},
    {"cubic", "SnF{FFFFF}F", 1, 0},                            {"ratio3", "OOO", 0, 0},
    {"ratio5", "OOOOO", 0, 0},   {"ratio7", "OOOOOOO", 0, 0},  {"max", "SS", 0, 0},
    {"maxc", "SF", 0, 0},        {"min", "SS", 0, 0},          {"minc", "SF", 0, 0},
    {"length", "V", 0, 0},       {"length2", "V", 0, 0},       {"dot", "VV", 0, 0},
    {"dist", "VV", 0, 0},        {"dist2", "VV", 0, 0},        {"store", "TS", 0, 0},
    {"via", "OS", 0, 0},         {"octsin", "SFkFF", 0, 0},
};
inline constexpr SOpcodeInfo kVectorOps[] = {
    {"copy", "V", 0, 0},         {"const", "c", 0, 0},         {"field", "O", 0, 0},
    {"normalize", "V", 0, 0},    {"add", "VV", 0, 0},          {"sub", "VV", 0, 0},
    {"wsum", "n{VF}", 0, 0},     {"wsumn", "n{VS}", 0, 0},     {"scale", "VS", 0, 0},
    {"scalec", "VF", 0, 0},      {"cross", "VV", 0, 0},        {"transform", "VM", 0, 0},
    {"project", "VV", 0, 0},     {"closest", "VVV", 0, 0},     {"perp", "VV", 0, 0},
    {"onplane", "VVV", 0, 0},    {"mul", "VV", 0, 0},          {"rotate", "VVA", 0, 0},
    {"rotateat", "VVVA", 0, 0},  {"make", "SSSF", 0, 0},       {"spherical", "AASF", 0, 0},
    {"cylindrical", "ASSF", 0, 0},                             {"select", "SnL[{FL[B]}B]", 0, 0},
    {"selectn", "SnL[{SL[B]}B]", 0, 0},                        {"v0", "", 0, 0},
    {"v1", "", 0, 0},            {"v2", "", 0, 0},             {"v3", "", 0, 0},
    {"m0row0", "", 0, 0},        {"m0row1", "", 0, 0},         {"m0row2", "", 0, 0},
    {"m0row3", "", 0, 0},        {"m1row0", "", 0, 0},         {"m1row1", "", 0, 0},
    {"m1row2", "", 0, 0},        {"m1row3", "", 0, 0},         {"store", "TV", 0, 0},
    {"via", "OV", 0, 0},         {"shapesample", "R", 0, 0},
};
inline constexpr SOpcodeInfo kMatrixOps[] = {
    {"copy", "M", 0, 0},         {"const", "C", 0, 0},         {"field", "O", 0, 0},
    {"identity", "", 0, 0},      {"mul", "MM", 0, 0},          {"scale", "MV", 0, 0},
    {"rotate", "MVA", 0, 0},     {"translate", "MV", 0, 0},    {"diagonal", "V", 0, 0},
    {"rotation", "VA", 0, 0},    {"inverse", "M", 0, 0},       {"transpose", "M", 0, 0},
    {"rows", "VVVV", 0, 0},      {"select", "SnL[{FL[B]}B]", 0, 0},
    {"selectn", "SnL[{SL[B]}B]", 0, 0},                        {"m0", "", 0, 0},
    {"m1", "", 0, 0},            {"store", "TM", 0, 0},        {"via", "OM", 0, 0},
};
inline constexpr SOpcodeInfo kAngleOps[] = {
    {"const", "FF", 0, 0}, {"angle", "S", 0, 0}, {"between", "VV", 0, 0}, {"betweenunit", "VV", 0, 0},
};
inline constexpr SOpcodeInfo kReferenceOps[] = {
    {"field", "O", 0, 0}, {"embedded", "O", 0, 0}, {"chain", "OR", 0, 0},
};
inline constexpr SOpcodeInfo kStoreOps[] = {
    {"v0", "V", 0, 0}, {"v1", "V", 0, 0}, {"v2", "V", 0, 0}, {"v3", "V", 0, 0}, {"m0", "M", 0, 0}, {"m1", "M", 0, 0},
};
// clang-format on

struct SOpcodeTable {
  const SOpcodeInfo* ops;
  DWORD count;
};
inline constexpr SOpcodeTable OpcodeTable(EExprFamily family) {
  switch (family) {
    case EExprFamily::Scalar:
      return {kScalarOps, static_cast<DWORD>(std::size(kScalarOps))};
    case EExprFamily::Vector:
      return {kVectorOps, static_cast<DWORD>(std::size(kVectorOps))};
    case EExprFamily::Matrix:
      return {kMatrixOps, static_cast<DWORD>(std::size(kMatrixOps))};
    case EExprFamily::Angle:
      return {kAngleOps, static_cast<DWORD>(std::size(kAngleOps))};
    case EExprFamily::Reference:
      return {kReferenceOps, static_cast<DWORD>(std::size(kReferenceOps))};
    case EExprFamily::Store:
      return {kStoreOps, static_cast<DWORD>(std::size(kStoreOps))};
  }
  return {nullptr, 0};
}
inline constexpr const char* kExprFamilyNames[kExprFamilyCount] = {"scalar", "vector", "matrix",
                                                                   "angle",  "ref",    "store"};

// Envelopes (their size follows from the kind). Two-point kinds 0..2 hold t0, t1 (or the rate), y0, y1; the
// four-point kinds 3..11 hold t0, t1 (or the attack rate), t2, t3 (or the
// release rate), y0, y1, y2.
namespace env {
inline constexpr DWORD kKindOffset = 4;
inline constexpr DWORD kT0 = 16, kT1 = 20, kRate = 20;
inline constexpr DWORD kTwoPointY0 = 24, kTwoPointY1 = 28;
inline constexpr DWORD kT2 = 24, kT3 = 28, kAttackRate = 20, kReleaseRate = 28;
inline constexpr DWORD kY0 = 32, kY1 = 36, kY2 = 40;
inline constexpr DWORD kKindCount = 12;
inline constexpr DWORD kTwoPointSize = 32;
inline constexpr DWORD kFourPointSize = 44;
inline constexpr DWORD SizeOfKind(DWORD kind) {
  return kind < 3 ? kTwoPointSize : kFourPointSize;
}
// Segment shapes of a kind: attack, hold (four-point only), release.
enum class ESegment : BYTE { None, Linear, Smooth, Exponential };
struct SKindInfo {
  ESegment attack;
  bool hold;
  ESegment release;
};
inline constexpr SKindInfo kKinds[kKindCount] = {
    {ESegment::Linear, false, ESegment::None},        {ESegment::Exponential, false, ESegment::None},
    {ESegment::Smooth, false, ESegment::None},        {ESegment::Linear, true, ESegment::Linear},
    {ESegment::Linear, true, ESegment::Exponential},  {ESegment::Linear, true, ESegment::Smooth},
    {ESegment::Exponential, false, ESegment::Linear}, {ESegment::Exponential, false, ESegment::Exponential},
    {ESegment::Exponential, false, ESegment::Smooth}, {ESegment::Smooth, true, ESegment::Linear},
    {ESegment::Smooth, true, ESegment::Exponential},  {ESegment::Smooth, true, ESegment::Smooth},
};
}  // namespace env

// Tracks: length at 0 (the whole record, nested records and keys included),
// kind at 4, target offset at 8; the kind's fields from 16.
namespace track {
inline constexpr DWORD kLengthOffset = 0;
inline constexpr DWORD kKindOffset = 4;
inline constexpr DWORD kTargetOffset = 8;
inline constexpr DWORD kInputOffset = 16;
inline constexpr DWORD kLifeOffset = 20;
inline constexpr DWORD kScaleOffset = 24;
inline constexpr DWORD kLoopPeriod = 24;     // looped impulse kinds 15, 16
inline constexpr DWORD kCountOrPeriod = 28;  // key count, or the period of kinds 9..12
inline constexpr DWORD kEnvelope = 32;
inline constexpr DWORD kKeys = 32;
inline constexpr DWORD kExpressionHeader = 16;  // expression kinds: header at 16, code at 28
inline constexpr DWORD kExpressionCode = 28;
inline constexpr DWORD kNested = 16;  // wrapper kinds: the nested track record
inline constexpr DWORD kNestedOutput = kNested + kTargetOffset;
inline constexpr DWORD kKindCount = 28;
inline constexpr DWORD kMinSize = 16;

enum class EKind : BYTE { Envelope, Impulse, LoopedImpulse, Expression, Wrapper, PoolAlpha };
// What each kind holds behind offset 16; for expression kinds the family.
struct SKindInfo {
  EKind layout;
  EExprFamily family;
};
inline constexpr SKindInfo kKinds[kKindCount] = {
    {EKind::Envelope, EExprFamily::Scalar},      {EKind::Envelope, EExprFamily::Scalar},
    {EKind::Envelope, EExprFamily::Scalar},      {EKind::Envelope, EExprFamily::Scalar},
    {EKind::Expression, EExprFamily::Scalar},    {EKind::Impulse, EExprFamily::Scalar},
    {EKind::Expression, EExprFamily::Scalar},    {EKind::Wrapper, EExprFamily::Scalar},
    {EKind::Wrapper, EExprFamily::Scalar},       {EKind::Envelope, EExprFamily::Scalar},
    {EKind::Envelope, EExprFamily::Scalar},      {EKind::Envelope, EExprFamily::Scalar},
    {EKind::Envelope, EExprFamily::Scalar},      {EKind::Wrapper, EExprFamily::Scalar},
    {EKind::Impulse, EExprFamily::Scalar},       {EKind::LoopedImpulse, EExprFamily::Scalar},
    {EKind::LoopedImpulse, EExprFamily::Scalar}, {EKind::Expression, EExprFamily::Vector},
    {EKind::Expression, EExprFamily::Vector},    {EKind::Expression, EExprFamily::Matrix},
    {EKind::Expression, EExprFamily::Matrix},    {EKind::Wrapper, EExprFamily::Scalar},
    {EKind::Wrapper, EExprFamily::Scalar},       {EKind::Wrapper, EExprFamily::Scalar},
    {EKind::Wrapper, EExprFamily::Scalar},       {EKind::Wrapper, EExprFamily::Scalar},
    {EKind::Expression, EExprFamily::Matrix},    {EKind::PoolAlpha, EExprFamily::Scalar},
};
}  // namespace track

// Emission shapes: length at 0, kind at 4, prepared flag at 8, the shape
// matrix at 16 (X, Y, Z and translation rows), parameters and cached values
// from 80.
namespace shape {
inline constexpr DWORD kLengthOffset = 0;
inline constexpr DWORD kKindOffset = 4;
inline constexpr DWORD kPreparedOffset = 8;
inline constexpr DWORD kMatrixOffset = 16;
inline constexpr DWORD kParamsOffset = 80;
inline constexpr DWORD kKindCount = 11;
inline constexpr DWORD kPointKind = 10;
struct SKindInfo {
  const char* name;
  BYTE dimension;
  BYTE floatCount;
  BYTE paramCount;
};
inline constexpr SKindInfo kKinds[kKindCount] = {
    {"sphere sector", 3, 11, 6},
    {"box", 3, 3, 3},
    {"cylinder sector", 3, 8, 5},
    {"spherical zone", 2, 7, 5},
    {"annulus sector", 2, 7, 4},
    {"rectangle", 2, 2, 2},
    {"cylinder wall", 2, 4, 4},
    {"cone wall", 2, 7, 5},
    {"arc", 1, 3, 3},
    {"segment", 1, 1, 1},
    {"point", 0, 0, 0},
};
inline constexpr DWORD SizeOfKind(DWORD kind) {
  return kParamsOffset + 4 * kKinds[kind].floatCount;
}
}  // namespace shape

// Shape regions: a shape placed in a frame of its own.
namespace region {
inline constexpr DWORD kKindOffset = 4;
inline constexpr DWORD kMaskOffset = 8;
inline constexpr DWORD kFrameOffset = 16;
inline constexpr DWORD kFrameSize = 224;
inline constexpr DWORD kPlacementOffset = 240;
inline constexpr DWORD kToShapeOffset = 304;
inline constexpr DWORD kShapeOffset = 368;
inline constexpr DWORD kKindCount = 4;
}  // namespace region

// Texture-frame sequences: kind at 0, rate (float; kind 3: column count) at
// 8, frame count (kind 3: row count) at 12, the 16-byte frame entries from
// 16 (kind 3 holds one entry per row).
namespace seq {
inline constexpr DWORD kKindOffset = 0;
inline constexpr DWORD kRateOffset = 8;
inline constexpr DWORD kColumnsOffset = 8;
inline constexpr DWORD kCountOffset = 12;
inline constexpr DWORD kRowsOffset = 12;
inline constexpr DWORD kEntriesOffset = 16;
inline constexpr DWORD kEntrySize = 16;
inline constexpr DWORD kKindCount = 4;
inline constexpr DWORD kGridKind = 3;
// The frame state a particle keeps for its sequence.
struct SFrameState {
  DWORD start;
  DWORD current;
  float life;
  float age;
};
static_assert(sizeof(SFrameState) == 16);
}  // namespace seq

// The particle-system block: a header, four tables of record offsets
// (emitters, spawners, pools, force fields; entries relative to the block's
// start) and the records. Offset fields inside a record are relative to that
// record's start; 0 means none.
namespace block {
inline constexpr DWORD kLengthOffset = 0;
inline constexpr DWORD kRelocatedOffset = 4;
inline constexpr DWORD kCountsOffset = 8;   // four counts
inline constexpr DWORD kTablesOffset = 24;  // four table offsets
inline constexpr DWORD kOwnerOffset = 40;
inline constexpr DWORD kStoppingOffset = 44;  // uint16
inline constexpr DWORD kFadeModeOffset = 46;  // uint16
inline constexpr DWORD kFadeTimeOffset = 48;
inline constexpr DWORD kSinceStopOffset = 52;
inline constexpr DWORD kFadeFactorOffset = 56;
inline constexpr DWORD kHeaderSize = 60;
enum class EList : BYTE { Emitters, Spawners, Pools, ForceFields };
inline constexpr int kListCount = 4;
}  // namespace block

// Spawners: the fields the particle initialisers read. Offset fields are
// relative to the spawner's start.
namespace spawner {
inline constexpr DWORD kPoolOffset = 8;
inline constexpr DWORD kOrientationOffset = 12;
inline constexpr DWORD kCountOffset = 16;
inline constexpr DWORD kSubFrameOffset = 20;
inline constexpr DWORD kVelocityShapeOffset = 24;
inline constexpr DWORD kInheritOffset = 28;
inline constexpr DWORD kAxisShapeOffset = 32;
inline constexpr DWORD kAngleOffset = 36;
inline constexpr DWORD kSpinShapeOffset = 40;
inline constexpr DWORD kSpinMagnitudeOffset = 44;
inline constexpr DWORD kValuesOffset = 48;  // V0..V8, nine expression offsets
inline constexpr DWORD kValueCount = 9;
inline constexpr DWORD kRangesOffset = 84;  // {base, width} for ranges A, B, C
inline constexpr DWORD kSystemOffset = 108;
inline constexpr DWORD kEmitterOffset = 112;   // run time: 1 while emitting
inline constexpr DWORD kVelocityOffset = 116;  // run time: 1 while a velocity is inherited
inline constexpr DWORD kVelocityScaleOffset = 120;
inline constexpr DWORD kLoopCountOffset = 124;
inline constexpr DWORD kLoopIndexOffset = 128;
inline constexpr DWORD kSize = 132;
}  // namespace spawner

// Emitters: offset fields relative to the emitter's start; the spawner and
// track tables' entries too.
namespace emitter {
inline constexpr DWORD kLengthOffset = 0;
inline constexpr DWORD kTimeOffset = 8;
inline constexpr DWORD kParamsOffset = 12;  // P0..P9
inline constexpr DWORD kInitialParamsOffset = 52;
inline constexpr DWORD kParamCount = 10;
inline constexpr DWORD kShapeOffset = 92;
inline constexpr DWORD kShapeTemplateOffset = 96;
inline constexpr DWORD kRateOffset = 100;
inline constexpr DWORD kInitialRateOffset = 104;
inline constexpr DWORD kCarryOffset = 108;
inline constexpr DWORD kRateModeOffset = 112;     // byte
inline constexpr DWORD kFollowsFadeOffset = 113;  // byte
inline constexpr DWORD kInterpolateOffset = 114;  // byte
inline constexpr DWORD kShapeFrameOffset = 115;   // byte
inline constexpr DWORD kSpawnerCountOffset = 116;
inline constexpr DWORD kSpawnerTableOffset = 120;
inline constexpr DWORD kTrackCountOffset = 128;
inline constexpr DWORD kTrackTableOffset = 132;
inline constexpr DWORD kSystemOffset = 136;
inline constexpr DWORD kEnabledOffset = 140;
inline constexpr DWORD kFrameOffset = 144;
inline constexpr DWORD kSize = 368;
// The most particles one emitter asks for in one update.
inline constexpr float kMaxPerUpdate = 1024.0f;
}  // namespace emitter

// Emission frame sources: embedded in emitters (at 144) and referenced by
// particles through attribute 26; the word at 8 is the prepared flag and the
// reference count of the particles that follow it.
namespace frame {
inline constexpr DWORD kKindOffset = 4;
inline constexpr DWORD kCountOffset = 8;
inline constexpr DWORD kMatrixOffset = 16;
inline constexpr DWORD kInverseOffset = 80;
inline constexpr DWORD kVelocityOffset = 144;
inline constexpr DWORD kAttachedAOffset = 208;  // run time: 1 while attachment A is bound
inline constexpr DWORD kAttachedBOffset = 212;
inline constexpr DWORD kSelectorAOffset = 216;  // int16 selector, int16 node; then B's
inline constexpr DWORD kSelectorBOffset = 220;
inline constexpr DWORD kKindCount = 5;
inline constexpr DWORD kSize = 224;
}  // namespace frame

// Particle pools of kinds 0..2 (quads), 3 (sub-system pools: namespace sub)
// and 4..6 (trails). Offset fields are relative to the pool record's start; the
// run-time fields hold heap references (pages) and words, never addresses.
namespace pool {
inline constexpr DWORD kKindOffset = 4;      // int16
inline constexpr DWORD kPreparedOffset = 6;  // uint16
inline constexpr DWORD kSpawnOptionsOffset = 8;
inline constexpr DWORD kPageFactorAOffset = 12;
inline constexpr DWORD kPageFactorBOffset = 16;
inline constexpr DWORD kTemplateOffset = 20;
inline constexpr DWORD kFirstPageOffset = 28;    // run time: heap reference
inline constexpr DWORD kCurrentPageOffset = 32;  // run time: heap reference
inline constexpr DWORD kSystemOffset = 36;
inline constexpr DWORD kEnabledOffset = 40;  // run time: nonzero while the pool advances
inline constexpr DWORD kRowOffset = 44;      // run time: the kind whose operations run
inline constexpr DWORD kHookOffset = 48;
inline constexpr DWORD kHookWordOffset = 52;
inline constexpr DWORD kProgramOffset = 56;
inline constexpr DWORD kAttributesOffset = 64;  // int32 x kAttributeCount
inline constexpr DWORD kAttributeCount = 52;
inline constexpr DWORD kSequenceOffset = 272;  // also attribute entry 52
inline constexpr DWORD kMotionOffset = 276;
inline constexpr DWORD kTrackCountOffset = 280;
inline constexpr DWORD kTrackTableOffset = 284;  // entries relative to the table
inline constexpr DWORD kFlagsOffset = 288;
inline constexpr DWORD kItemCountOffset = 292;
inline constexpr DWORD kItemTableOffset = 296;
inline constexpr DWORD kRegionOffset = 300;
inline constexpr DWORD kSecondSequenceOffset = 316;  // also attribute entry 63
inline constexpr DWORD kSize = 320;
// Kinds 0..2 draw quads, 4..6 trails; kind 3 carries emitters that spawn
// into nested pools.
inline constexpr DWORD kKindCount = 7;
inline constexpr DWORD kSubSystemKind = 3;
inline constexpr bool IsTrailKind(DWORD kind) {
  return kind >= 4 && kind <= 6;
}
// Trail kinds: the caps flag (uint16), the point count (uint16), the
// spacing and fade rate of the points.
inline constexpr DWORD kCapsOffset = 304;
inline constexpr DWORD kPointCountOffset = 306;
inline constexpr DWORD kSpacingOffset = 308;
inline constexpr DWORD kFadeRateOffset = 312;

// poolFlags bits.
inline constexpr DWORD kDieAtLifetime = 1;
inline constexpr DWORD kDieWhenTransparent = 2;
inline constexpr DWORD kRemoveInvisible = 8;
inline constexpr DWORD kOrphanCheck = 16;
// Spawn option bit: no inherited velocity.
inline constexpr DWORD kNoInheritedVelocity = 2;

// Pages: a heap block; its 8-byte block header, then these fields, then
// the records from kPageHeaderSize. Record links are byte offsets within
// the page (0 = none).
inline constexpr DWORD kPageCapacityOffset = 8;  // uint16
inline constexpr DWORD kPageUsedOffset = 10;     // uint16
inline constexpr DWORD kPageOwnerOffset = 12;
inline constexpr DWORD kPagePrevOffset = 16;
inline constexpr DWORD kPageNextOffset = 20;
inline constexpr DWORD kPageFreeOffset = 24;
inline constexpr DWORD kPageUsedListOffset = 28;
inline constexpr DWORD kPageHeaderSize = 32;
inline constexpr DWORD kMaxPageCapacity = 65535;

// Particle records: size, state (7 in use, 0 free), region flags, list
// links, then the draw item.
inline constexpr DWORD kParticleSizeOffset = 0;
inline constexpr DWORD kParticleStateOffset = 4;  // uint16
inline constexpr DWORD kParticleFlagsOffset = 6;  // uint16
inline constexpr DWORD kParticlePrevOffset = 8;
inline constexpr DWORD kParticleNextOffset = 12;
inline constexpr DWORD kParticleItemOffset = 16;
inline constexpr WORD kStateInUse = 7;

// Where the fixed fields of a particle of each kind lie: the draw item's
// colour and texture rectangle (trails: none, 0), the position (kinds 0, 1,
// 4, 5) or matrix (kinds 2, 6), the texture-frame state {start, current,
// life, age} whose life and age are the particle's lifetime and age; the
// fixed part's size (trails: before their points).
struct SKindLayout {
  DWORD colour;
  DWORD rect;
  DWORD placement;
  DWORD frameState;
  DWORD fixedSize;
};
inline constexpr SKindLayout kKinds[kKindCount] = {
    {28, 44, 64, 80, 96}, {28, 44, 64, 80, 96}, {28, 44, 64, 128, 144}, {0, 0, 16, 0, 316},
    {64, 0, 48, 80, 112}, {64, 0, 48, 80, 112}, {112, 0, 48, 128, 176},
};
// The attributes every pool of a kind keeps at fixed places (the draw
// item's colour and position or matrix, the age): {index, offset}. Further
// attributes follow the fixed part.
struct SFixedAttribute {
  int index;
  DWORD offset;
};
inline constexpr SFixedAttribute kFixedAttributes[kKindCount][3] = {
    {{1, 28}, {6, 64}, {3, 92}},   {{1, 28}, {6, 64}, {3, 92}}, {{1, 28}, {5, 64}, {3, 140}},
    {{5, 16}, {6, 64}, {3, 304}},  {{1, 64}, {6, 48}, {3, 92}}, {{1, 64}, {6, 48}, {3, 92}},
    {{1, 112}, {5, 48}, {3, 140}},
};
inline constexpr DWORD kLifeInState = 8;
inline constexpr DWORD kAgeInState = 12;
}  // namespace pool

// Sub-system pools (pool kind 3). From offset 272 the pool record holds a
// particle system of its own: an updater, tracks, flags, a shape region and
// four lists (sub-emitters, spawners, nested pools, force fields) whose
// tables and entries are offsets relative to the pool record. Its particles
// are carriers: a matrix, a frame source the nested particles follow, age,
// lifetime and emitter slots {initial rate, rate, carry} that the
// sub-emitters read.
namespace sub {
inline constexpr DWORD kUpdaterOffset = 272;
inline constexpr DWORD kTrackCountOffset = 276;
inline constexpr DWORD kTrackTableOffset = 280;  // entries relative to the table
inline constexpr DWORD kFlagsOffset = 284;
inline constexpr DWORD kRegionOffset = 288;
inline constexpr DWORD kCountsOffset = 296;  // four counts
inline constexpr DWORD kListsOffset = 312;   // four table offsets
inline constexpr DWORD kPoolSize = 328;
enum EList : int { kSubEmitters, kSpawners, kPools, kFields };
inline constexpr int kListCount = 4;
// Flags: kinds 0..2's lifetime and orphan bits; transparency is the alpha
// float (attribute 35) below kAlphaDeath; idle carriers are removed.
inline constexpr DWORD kRemoveIdle = 32;
inline constexpr float kAlphaDeath = 0.0078125f;
// A pool nests at most this deep (a top-level pool is depth 1).
inline constexpr DWORD kMaxDepth = 8;

// Carrier particles.
inline constexpr DWORD kMatrixOffset = 16;
inline constexpr DWORD kFrameOffset = 80;  // a frame record (namespace frame)
inline constexpr DWORD kAgeOffset = 304;
inline constexpr DWORD kLifeOffset = 308;
inline constexpr DWORD kSlotCountOffset = 312;
inline constexpr DWORD kSlotsOffset = 316;
inline constexpr DWORD kSlotSize = 12;
inline constexpr DWORD kSlotRate = 4;
inline constexpr DWORD kSlotCarry = 8;
inline constexpr DWORD kMaxSlots = 64;
// State bits: the carrier ages (set from creation) and emits.
inline constexpr WORD kStateEmits = 1;
inline constexpr WORD kStateAges = 4;

// Sub-emitters. The spawner table's entries are relative to the
// sub-emitter.
inline constexpr DWORD kPreparedOffset = 4;
inline constexpr DWORD kShapeOffset = 8;
inline constexpr DWORD kRateModeOffset = 12;     // byte
inline constexpr DWORD kFollowsFadeOffset = 13;  // byte
inline constexpr DWORD kInterpolateOffset = 14;  // byte
inline constexpr DWORD kShapeFrameOffset = 15;   // byte
inline constexpr DWORD kSpawnerCountOffset = 16;
inline constexpr DWORD kSpawnerTableOffset = 20;
inline constexpr DWORD kOwnerOffset = 28;
inline constexpr DWORD kSlotOffset = 32;
inline constexpr DWORD kServedOffset = 36;  // run time
inline constexpr DWORD kSubEmitterSize = 40;
}  // namespace sub

// Trail particles (pool kinds 4..6). Their draw item is a callback item
// (the drawer's slot and the pool's id in its two words); the trail's own
// fields follow, offsets here from the particle record's start. The points
// form a ring: headIndex the newest, tailIndex the oldest; equal indices
// mean no segment yet.
namespace trail {
inline constexpr DWORD kCallbackOffset = 28;
inline constexpr DWORD kPoolIdOffset = 32;
inline constexpr DWORD kWidthOffset = 40;
inline constexpr DWORD kHeadIndexOffset = 44;   // uint16
inline constexpr DWORD kTailIndexOffset = 46;   // uint16
inline constexpr DWORD kHeadOffset = 48;        // kinds 4, 5: the head position; kind 6: the matrix
inline constexpr DWORD kSideRowOffset = 64;     // kind 6: the matrix's second row, the ribbon's side axis
inline constexpr DWORD kRibbonHeadOffset = 96;  // kind 6: the matrix's fourth row
// Kinds 4, 5.
inline constexpr DWORD kColourOffset = 64;
inline constexpr DWORD kFade0Offset = 68;
inline constexpr DWORD kSecondStartOffset = 72;  // the second sequence's frame: start, current (uint32)
inline constexpr DWORD kSecondFrameOffset = 76;
inline constexpr DWORD kDirectionOffset = 96;
inline constexpr DWORD kPointsOffset = 112;
inline constexpr DWORD kPointSize = 32;
// Kind 6.
inline constexpr DWORD kRibbonColourOffset = 112;
inline constexpr DWORD kRibbonFade0Offset = 116;
inline constexpr DWORD kCapWidthOffset = 120;
inline constexpr DWORD kRibbonSecondStartOffset = 124;  // uint16
inline constexpr DWORD kRibbonSecondFrameOffset = 126;  // uint16
inline constexpr DWORD kDirectionAOffset = 144;
inline constexpr DWORD kDirectionBOffset = 160;
inline constexpr DWORD kRibbonPointsOffset = 176;
inline constexpr DWORD kRibbonPointSize = 48;
// Within a point: the position (kinds 4, 5; w the width when made) or edges
// A and B (kind 6), then age, fade and colour.
inline constexpr DWORD kPointAge = 16;
inline constexpr DWORD kPointFade = 20;
inline constexpr DWORD kPointColour = 24;
inline constexpr DWORD kRibbonPointAge = 32;
inline constexpr DWORD kRibbonPointFade = 36;
inline constexpr DWORD kRibbonPointColour = 40;
// The effect device's vertex ring: no trail may need more in one batch.
inline constexpr DWORD kMaxVertices = 512;
// Vertices a trail particle of `kind` draws with `points` points.
inline constexpr DWORD VerticesPerParticle(DWORD kind, DWORD points, bool caps) {
  if (kind == 5) return points + 1;
  return 2 * points + 2 + (caps ? 4 : 0);
}
inline constexpr DWORD FixedSize(DWORD kind) {
  return kind == 6 ? kRibbonPointsOffset : kPointsOffset;
}
inline constexpr DWORD PointSize(DWORD kind) {
  return kind == 6 ? kRibbonPointSize : kPointSize;
}
}  // namespace trail

// Particle operators: updaters, force terms and vector sources, and the
// orientation operators and torque terms built on them. Every record starts
// with an unread word, its kind at 4, the prepared flag at 8 and the word of
// the mode its pool chose at 12 (1: the updater runs with the pool's
// after-update hook); the kind's fields follow from 16. Sub-records are
// embedded at a fixed offset (always the record's last field) or listed by a
// count and offsets relative to the holding record's start.
namespace op {
inline constexpr DWORD kKindOffset = 4;
inline constexpr DWORD kPreparedOffset = 8;
inline constexpr DWORD kModeOffset = 12;
inline constexpr DWORD kFieldsOffset = 16;
// Deepest chain of records reached through one another (embedded or listed
// sub-records, orientation operators, force fields, sub-fields, weights).
inline constexpr DWORD kMaxDepth = 8;
// Longest list of sub-records, force fields or weight children.
inline constexpr DWORD kMaxListCount = 64;

// Updaters (a pool's motion integrator is one). Kind 11 is the mode a pool
// selects at run time for an updater when it sets an after-update hook; no
// record carries it.
inline constexpr DWORD kUpdaterKindCount = 11;
inline constexpr DWORD kTermCountOffset = 16;  // kind 0: count, offsets from 20
inline constexpr DWORD kTermTableOffset = 20;
inline constexpr DWORD kExpressionOffset = 16;   // kinds 2, 4: expression record (code from 28)
inline constexpr DWORD kSubOffset = 16;          // kinds 1 (source), 5..8, 10 (updater)
inline constexpr DWORD kOrientationOffset = 16;  // kind 9: offset of the orientation operator
inline constexpr DWORD kOrientedSubOffset = 32;  // kind 9: embedded sub-updater

// Force terms.
inline constexpr DWORD kTermKindCount = 17;
inline constexpr DWORD kTermConstantOffset = 16;  // w (kinds 0, 1, 12, 13), seed (9), a_1..a_3 (14, 16)
inline constexpr DWORD kTurbulenceFrequency = 20;
inline constexpr DWORD kTurbulenceAmplitude = 24;
inline constexpr DWORD kTermSourceOffset = 16;      // kinds 3..8, 11
inline constexpr DWORD kTermLateSourceOffset = 32;  // kinds 13, 16

// Vector sources.
inline constexpr DWORD kSourceKindCount = 21;
inline constexpr DWORD kSourceFieldOffset = 16;  // kinds 0..3, 7..9
inline constexpr DWORD kLocalCountOffset = 16;   // kinds 4..6, 10..12
inline constexpr DWORD kToldEndOffset = 20;      // kinds 10..12
inline constexpr DWORD kListCountOffset = 24;
inline constexpr DWORD kFieldTableOffset = 28;
inline constexpr DWORD kSlotOffset = 16;       // kinds 13..20
inline constexpr DWORD kSlotTakenOffset = 20;  // run time: 1 when the slot had a provider at preparation
inline constexpr DWORD kSubSourceOffset = 32;  // kinds 17..20

// Orientation operators.
inline constexpr DWORD kOrientationKindCount = 16;
inline constexpr DWORD kTorqueCountOffset = 16;  // kinds 1, 13: count, offsets from 20
inline constexpr DWORD kTorqueTableOffset = 20;
inline constexpr DWORD kScaleFieldOffset = 16;    // kinds 2, 14: byte offset of a particle float, < 0 none
inline constexpr DWORD kAxisOffset = 16;          // kinds 3, 15
inline constexpr DWORD kOrientSourceOffset = 32;  // kinds 2, 3, 14, 15
inline constexpr DWORD kRowsOffset = 16;          // kinds 6, 7: three bytes
inline constexpr DWORD kNestedOffset = 16;        // kinds 8..12

// Torque terms.
inline constexpr DWORD kTorqueKindCount = 12;
inline constexpr DWORD kTorqueVectorOffset = 16;     // kinds 0, 1, 2, 4, 5, 9, 11
inline constexpr DWORD kTorqueSourceOffset = 32;     // kinds 3..6, 11
inline constexpr DWORD kTorqueTermCountOffset = 32;  // kind 9: count, force-term offsets from 36
inline constexpr DWORD kTorqueTermTableOffset = 36;
inline constexpr DWORD kTorqueFloatOffset = 16;   // kind 10: byte offset of a particle float
inline constexpr DWORD kTorqueNestedOffset = 32;  // kind 10
}  // namespace op

// Force fields: kind 0..19 at 4 (10..19 are 0..9 masked by a weight), the
// prepared flag at 8, an unread word at 12, the time since reset at 16, the
// field's own tracks (count 20, table 24), the weight at 28 (kinds 10..19);
// the kind's current parameters from 32 and their initial values behind.
namespace field {
inline constexpr DWORD kKindOffset = 4;
inline constexpr DWORD kPreparedOffset = 8;
inline constexpr DWORD kTimeOffset = 16;
inline constexpr DWORD kTrackCountOffset = 20;
inline constexpr DWORD kTrackTableOffset = 24;  // entries relative to the table
inline constexpr DWORD kWeightOffset = 28;
inline constexpr DWORD kParamsOffset = 32;
inline constexpr DWORD kKindCount = 20;
inline constexpr DWORD kWeightedKinds = 10;  // kinds from here carry a weight
// Composites (kinds 0, 10): the frame source they are evaluated in (in data
// the offset of a frame record of their own, relative to the field, or 0;
// at run time a reference like a particle's spawn context), a word that
// locks that frame against commands, the sub-fields.
inline constexpr DWORD kFrameSourceOffset = 32;
// Commands set a composite's own frame source only while this word is 0.
inline constexpr DWORD kFrameLockOffset = 36;
inline constexpr DWORD kSubCountOffset = 44;
inline constexpr DWORD kSubTableOffset = 48;
// Point-like kinds: centre at 32, axis at 48 (kinds 3..6, 9), moment
// direction at 64 (kind 5); the threshold R and strengths after.
inline constexpr DWORD kCentreOffset = 32;
inline constexpr DWORD kAxisOffset = 48;
inline constexpr DWORD kMomentOffset = 64;
// Noise kinds 7, 8: amplitude p1, rate, scale k, octave count p2 (a word),
// input bits (kind 7).
inline constexpr DWORD kNoiseAmplitude = 32;
inline constexpr DWORD kNoiseRate = 36;
inline constexpr DWORD kNoiseScale = 40;
inline constexpr DWORD kNoiseOctaves = 44;
inline constexpr DWORD kNoiseInputs = 48;
// The bytes each base kind (kind % 10) needs; composites add 4 a sub-field.
inline constexpr DWORD kBaseSize[10] = {48, 64, 80, 112, 112, 144, 112, 64, 64, 128};
// Where the threshold R and the strengths lie: {R, s} (kind 9: R, s1..s3).
inline constexpr DWORD kThreshold[10] = {0, 0, 64, 96, 96, 128, 96, 0, 0, 96};
// What the reset copies: up to two runs {from, to, bytes} of initial over
// current values.
struct SCopy {
  DWORD from, to, bytes;
};
inline constexpr SCopy kInitialCopies[10][2] = {
    {{0, 0, 0}, {0, 0, 0}},        {{48, 32, 16}, {0, 0, 0}},    {{48, 32, 16}, {72, 64, 8}},
    {{64, 32, 32}, {104, 96, 8}},  {{64, 32, 32}, {104, 96, 8}}, {{80, 32, 48}, {136, 128, 8}},
    {{64, 32, 32}, {104, 96, 8}},  {{52, 32, 12}, {0, 0, 0}},    {{52, 32, 12}, {0, 0, 0}},
    {{64, 32, 32}, {112, 96, 16}},
};
}  // namespace field

// Field weights: kind at 4, prepared flag at 8, a cached value at 12 (kind
// 7: the owning field's time); kinds 0..3 combine children (count at 16,
// offsets from 20); kinds 4..7 apply a falloff (offset at 16) to a distance:
// kind 4 from a centre (at 32; a positive word at 20 names a vector of the
// owning field added to it), kinds 5 and 6 from a line or along an axis
// (point 32, axis 48; a nonzero word at 20 transforms both by the matrix at
// 64), kind 7 the owning field's time.
namespace weight {
inline constexpr DWORD kKindOffset = 4;
inline constexpr DWORD kPreparedOffset = 8;
inline constexpr DWORD kTimeOffset = 12;
inline constexpr DWORD kChildCountOffset = 16;
inline constexpr DWORD kChildTableOffset = 20;
inline constexpr DWORD kFalloffOffset = 16;
inline constexpr DWORD kOwnerFieldOffset = 20;  // kind 4
inline constexpr DWORD kMatrixFlagOffset = 20;  // kinds 5, 6
inline constexpr DWORD kCentreOffset = 32;
inline constexpr DWORD kAxisOffset = 48;
inline constexpr DWORD kMatrixOffset = 64;
inline constexpr DWORD kKindCount = 8;
inline constexpr DWORD kSize[kKindCount] = {20, 20, 20, 20, 48, 128, 128, 20};
}  // namespace weight

// Falloffs: kind at 4, prepared flag at 8, the inner distance a at 16 and
// the width b at 20; kind 5 holds a scalar expression at 16 (code from 28)
// over a one-float record holding x.
namespace falloff {
inline constexpr DWORD kKindOffset = 4;
inline constexpr DWORD kPreparedOffset = 8;
inline constexpr DWORD kInnerOffset = 16;
inline constexpr DWORD kWidthOffset = 20;
inline constexpr DWORD kExpressionOffset = 16;
inline constexpr DWORD kKindCount = 6;
inline constexpr DWORD kExpressionKind = 5;
inline constexpr DWORD kSize = 24;
}  // namespace falloff

// Particle attributes: indices of a pool's attribute table, their sizes,
// the partner table and the set-parameter id mapping.
namespace attr {
inline constexpr int kColour = 1;
inline constexpr int kAge = 3;
inline constexpr int kValue1 = 4;
inline constexpr int kWorldMatrix = 5;
inline constexpr int kWorldPosition = 6;
inline constexpr int kOrientation = 7;
inline constexpr int kInverseOrientation = 8;
inline constexpr int kSimPosition = 9;
inline constexpr int kVelocity = 10;
inline constexpr int kSpin = 11;
inline constexpr int kEmissionMatrix = 12;
inline constexpr int kLocalFrame = 13;
inline constexpr int kPivot = 15;
inline constexpr int kInertia = 16;
inline constexpr int kSpawnContext = 26;
inline constexpr int kMass = 27;
inline constexpr int kDrag = 28;
inline constexpr int kTurning = 29;
inline constexpr int kColourRed = 32;
inline constexpr int kColourAlpha = 35;
inline constexpr int kSavedRed = 44;
inline constexpr int kRegionCounter = 50;
inline constexpr int kCount = 52;

// Bytes of each attribute: matrices 64, vectors 16, the rest 4.
inline constexpr DWORD SizeOf(int index) {
  switch (index) {
    case 5:
    case 7:
    case 8:
    case 12:
    case 13:
    case 18:
      return 64;
    case 6:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
      return 16;
    default:
      return 4;
  }
}

// The partner of an index (-1 none): start values and their attributes.
inline constexpr int Partner(int index) {
  switch (index) {
    case 7:
      return 18;
    case 8:
      return 7;
    case 9:
      return 19;
    case 10:
      return 20;
    case 11:
      return 21;
    case 13:
      return 12;
    case 14:
      return 22;
    case 15:
      return 23;
    case 16:
      return 24;
    case 17:
      return 25;
    case 18:
      return 7;
    case 19:
      return 9;
    case 20:
      return 10;
    case 21:
      return 11;
    case 22:
      return 14;
    case 23:
      return 15;
    case 24:
      return 16;
    case 25:
      return 17;
    case 37:
      return 48;
    case 49:
      return 36;
    default:
      if (index >= 27 && index <= 36) return index + 12;
      if (index >= 39 && index <= 48) return index - 12;
      return -1;
  }
}

// Set-parameter ids (other than the colour and texture ids 9..15) to the
// attribute they set (-1 none).
inline constexpr int ParameterAttribute(int id) {
  constexpr int kLow[27] = {-1, -1, -1, -1, -1, -1, -1, 18, 7,  19, 20, 21, -1, 12,
                            22, 23, 24, 25, 7,  9,  10, 11, 14, 15, 16, 17, -1};
  if (id < 0 || id >= 52) return -1;
  if (id < 27) return kLow[id];
  if (id <= 35) return id + 12;  // 27..35 -> 39..47
  if (id <= 37) return 48;
  if (id == 38) return -1;
  if (id <= 47) return id - 12;  // 39..47 -> 27..35
  if (id <= 49) return 36;
  return -1;
}
}  // namespace attr

// Initialiser programs: {count, count x (int16 opcode, int16 argument)}.
namespace init {
inline constexpr DWORD kOpcodeCount = 17;
inline constexpr DWORD kMaxInstructions = 256;
// Largest argument of each opcode (index opcodes 12..15 take an attribute
// index that must have a partner).
inline constexpr int kMaxArgument[kOpcodeCount] = {5, 15, 2, 2, 0, 5, 3, 3, 3, 3, 3, 3, 51, 51, 51, 51, 1};
}  // namespace init

// The one conversion of a float in [0, 1] to a stored byte: scaled by 255,
// cut toward zero and saturated to 0..255 (NaN gives 0).
inline BYTE SaturateUnitToByte(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<BYTE>(scaled);
}

// `a` wrapped into [0, |b|): fmodf, shifted up for negative remainders;
// b = 0 (and a non-finite a) gives 0.
inline float WrapPositive(float a, float b) {
  const float m = std::fabs(b);
  if (!(m > 0.0f) || !std::isfinite(a)) return 0.0f;
  float r = std::fmod(a, m);
  if (r < 0.0f) r += m;
  if (r >= m) r = 0.0f;  // a tiny negative remainder rounds up to m
  return r;
}

}  // namespace psys
