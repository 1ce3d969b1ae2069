/*
 * Checks, prepares and runs trees of byte-encoded particle motion operators and force fields held
 * in one shared block, whose records link to each other by stored offsets. The Validate functions
 * walk a tree once at load, capping depth and a shared budget through Spend and noting every byte
 * range that later code may read or write. The Prepare functions then mark each record prepared
 * and set up nested expressions, provider slots and noise. At run time the Apply and Value
 * functions read a particle's attributes through its pool, move its position, velocity, spin and
 * orientation, and sample fields through their weights and falloffs. Because the block can change
 * after its check, every run-time walk re-checks bounds and list counts itself, and CNesting caps
 * recursion per thread; the functions outside the namespace forward to the ones inside it.
 */
#include "effect/ParticleMotion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "core/Noise.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticlePool.h"

namespace op = psys::op;
namespace fd = psys::field;
namespace wt = psys::weight;
namespace fo = psys::falloff;

// Everything lives in a named namespace (the module is built in batches),
// with the public functions forwarding at the end.
namespace psys::motion {

// These are declared first because the validators call one another: updaters reach force terms and
// vector sources, vector sources reach fields, fields reach their weights and sub-fields, weights
// reach their falloffs, and torque terms reach force terms again.
bool ValidateUpdaterIn(const SMotionCheck& c, DWORD at, DWORD depth);
bool ValidateForceTermIn(const SMotionCheck& c, DWORD at, DWORD depth);
bool ValidateVectorSourceIn(const SMotionCheck& c, DWORD at, DWORD depth);
bool ValidateOrientationIn(const SMotionCheck& c, DWORD at, DWORD depth);
bool ValidateTorqueTermIn(const SMotionCheck& c, DWORD at, DWORD depth);
bool ValidateForceFieldIn(const SMotionCheck& c, DWORD at, DWORD depth);
bool ValidateFieldWeightIn(const SMotionCheck& c, DWORD at, DWORD depth, DWORD ownerKind);
bool ValidateFalloffIn(const SMotionCheck& c, DWORD at, DWORD depth);
// Declared here because WeightValue uses it, before its definition, to turn a weight's distance or
// time into a value.
float FalloffValueIn(const SFieldEnv& env, DWORD at, float x);
// `depth`: the field's place in the tree being walked (1 for its root).
void ForceFieldValueIn(const SFieldEnv& env, DWORD at, const D3DXVECTOR4& point, D3DXVECTOR4* out, DWORD depth = 1);
// Both default to depth 1, so the public entry points start a field walk at its root; each nested
// field, weight or sub-field adds one.
void ResetForceFieldIn(const SFieldEnv& env, DWORD at, DWORD depth = 1);
void UpdateForceFieldIn(const SFieldEnv& env, DWORD at, float dt, DWORD depth = 1);
// The run-time operators also recurse into one another, so all of them are declared before any is
// defined.
void ApplyUpdaterIn(const SMotionTarget& t, DWORD at, float dt);
void ApplyForceTermIn(const SMotionTarget& t, DWORD at, D3DXVECTOR4* force, float dt);
void VectorSourceValueIn(const SMotionTarget& t, DWORD at, D3DXVECTOR4* out);
void ApplyOrientationIn(const SMotionTarget& t, DWORD at, float dt);
void ApplyTorqueTermIn(const SMotionTarget& t, DWORD at, D3DXVECTOR4* torque, float dt);
void RotateAxesIn(D3DXMATRIX* m, const D3DXVECTOR4& v, float h);

// A field with more tracks than this fails the load check. At run time a larger count makes
// ForEachFieldTrack run none of the tracks rather than some of them.
constexpr DWORD kMaxFieldTracks = 32;

// --- Small vector helpers (row vectors of four floats) ---

// TurnAxes: the first three rows' x, y, z times q's upper 3x3.
void TurnAxes(D3DXMATRIX* m, const D3DXMATRIX& q) {
  MatrixTransformAxesCopy(m, q, *m);
}
// Callers pass a unit axis and a pair with c² + s² = 1, for example c = 0 and s = 1 for a quarter
// turn; the w of n is cleared first.
D3DXMATRIX Rot(const D3DXVECTOR4& n, float c, float s) {
  D3DXMATRIX r;
  MatrixFromAxisCosSin(&r, D3DXVECTOR4(n.x, n.y, n.z, 0.0f), c, s);
  return r;
}

// --- Checking ---

// The target of an offset field relative to record `at`, with at least
// `bytes` from there to the block's end.
bool Linked(const SMotionCheck& c, DWORD at, DWORD fieldOffset, DWORD* out, DWORD bytes = 16) {
  // Target resolves the offset stored at fieldOffset of the record at `at`. Callers that only need
  // a kind or count word pass 4, as list entries do.
  return Target(c.block, c.size, at, fieldOffset, out) && c.size - *out >= bytes;
}
// Notes the range {at, bytes} of a record of `kind` in `ranges` (when asked
// to).
void Note(RecordRanges* ranges, DWORD at, std::uint64_t bytes, ERecordKind kind = ERecordKind::kRead) {
  // A null `ranges` means the caller keeps no record of these bytes, so the call does nothing.
  if (ranges) ranges->emplace_back(at, bytes, kind);
}
// A record of `bytes` at `at`, 4-aligned, inside the block; spends budget.
bool Spend(const SMotionCheck& c, DWORD at, std::uint64_t bytes, DWORD depth) {
  // Depth 0 is refused, so every walk starts at 1. Each call costs one unit of budget, even a call
  // that then fails on alignment or size, so a record checked in several steps pays several times.
  // Example: with size 32, 24 bytes at offset 8 pass (8 + 24 = 32), while offset 10 fails
  // alignment.
  if (depth == 0 || depth > op::kMaxDepth || c.budget == 0) return false;
  --c.budget;
  return at % 4 == 0 && std::uint64_t{at} + bytes <= c.size;
}
// The same for an operator record: preparing it writes its prepared and
// mode words (and a pool its mode word), the rest is only read.
bool Whole(const SMotionCheck& c, DWORD at, std::uint64_t bytes, DWORD depth) {
  // Splits the record's range. Bytes before kPreparedOffset and from kFieldsOffset on are noted as
  // read, and the words between them as written state.
  if (!Spend(c, at, bytes, depth)) return false;
  NoteWithState(c.writes, c.reads, at, bytes, op::kPreparedOffset, op::kFieldsOffset - op::kPreparedOffset,
                ERecordKind::kOperatorState);
  return true;
}
DWORD Kind(const BYTE* block, DWORD at) {
  // Reads the little-endian kind word; the caller must already have checked that the record's
  // header lies in the block.
  return LoadLeU32(block + at + op::kKindOffset);
}
// A listed table: count at `countField`, entries from `tableField`, each an
// offset relative to the record; every target passes `check`. The table's
// bytes are noted in `ranges`.
template <typename Check>
bool CheckList(const SMotionCheck& c, DWORD at, DWORD countField, DWORD tableField, RecordRanges* ranges,
               Check&& check) {
  // The table's end is summed in 64 bits, so a huge count cannot wrap past the size check; a count
  // above kMaxListCount fails outright. Example: a count of 3 at tableField 24 needs 12 bytes
  // starting at at + 24.
  const DWORD count = LoadLeU32(c.block + at + countField);
  if (count > op::kMaxListCount || std::uint64_t{at} + tableField + 4ull * count > c.size) return false;
  Note(ranges, at + tableField, 4ull * count);
  for (DWORD i = 0; i < count; ++i) {
    DWORD t = 0;
    // Entry i's offset is relative to the record at `at`, not to the table, and its target must
    // have at least one word left in the block.
    if (!Linked(c, at, tableField + 4 * i, &t, 4) || !check(t)) return false;
  }
  return true;
}
// An expression record at `at`; `*bytes` (when asked for) its header and
// code.
bool CheckExpression(const SMotionCheck& c, DWORD at, psys::EExprFamily family, std::uint64_t* bytes = nullptr) {
  // The expression's code follows its header. ValidateExpressionNode reports where the code ends,
  // so the record's full length is the header size plus that end.
  if (c.size - at < psys::expr::kHeaderSize) return false;
  DWORD end = 0;
  if (!ValidateExpressionNode(c.block + at + psys::expr::kHeaderSize, c.size - at - psys::expr::kHeaderSize, 0, family,
                              1, &end))
    return false;
  if (bytes) *bytes = std::uint64_t{psys::expr::kHeaderSize} + end;
  return true;
}
// An operator's expression: its prepared word is written, the rest read.
bool CheckOpExpression(const SMotionCheck& c, DWORD at, psys::EExprFamily family) {
  std::uint64_t bytes = 0;
  if (!CheckExpression(c, at, family, &bytes)) return false;
  // Only the 4-byte prepared word is written by preparation; the rest of the expression is noted
  // as read.
  NoteWithState(c.writes, c.reads, at, bytes, psys::expr::kPreparedOffset, 4, ERecordKind::kExpressionState);
  return true;
}
bool IsListedField(const SMotionCheck& c, DWORD at) {
  // Without a field list (c.fields null) no field counts as listed, so any vector source that
  // names a field fails its check.
  return c.fields && std::find(c.fields->begin(), c.fields->end(), at) != c.fields->end();
}
// Whether field i of a sum-list source (kinds 10..12) is told the spawn
// context: the fields from the local count up to the told end; kind 10 with
// a local count of 0 also tells its first field, whatever the told end.
bool IsToldListField(DWORD kind, DWORD i, DWORD local, DWORD toldEnd) {
  // Example: kind 11 with local 2 and told end 4 tells fields 2 and 3; kind 10 with local 0 tells
  // field 0 even when the told end is 0. Kinds below 10 tell no field.
  if (kind < 10) return false;
  if (kind == 10 && local == 0 && i == 0) return true;
  return i >= local && i < toldEnd;
}
// A field a vector source names: one of the block's listed fields; a field
// told the spawn context must be a composite (its told word is the frame
// source's).
bool CheckNamedField(const SMotionCheck& c, DWORD fieldAt, bool told, DWORD depth) {
  if (!IsListedField(c, fieldAt) || !ValidateForceFieldIn(c, fieldAt, depth)) return false;
  // Base kind 0 is the composite layout, the only one whose evaluation reads a frame source word;
  // weighted composites pass as well.
  return !told || Kind(c.block, fieldAt) % fd::kWeightedKinds == 0;
}

bool ValidateUpdaterIn(const SMotionCheck& c, DWORD at, DWORD depth) {
  // The header is checked before the kind is read. Kinds 1, 5 to 8 and 10 embed their sub-record
  // inline at a fixed offset, so the nested check starts at at + offset and only depth, not a
  // link, ties them together; kind 9 adds a linked orientation. Kind 3 carries nothing more, and
  // unknown kinds fail.
  if (!Whole(c, at, op::kFieldsOffset, depth)) return false;
  const DWORD kind = Kind(c.block, at);
  DWORD t = 0;
  switch (kind) {
    case 0:
      return Whole(c, at, op::kTermTableOffset, depth) &&
             CheckList(c, at, op::kTermCountOffset, op::kTermTableOffset, c.reads,
                       [&](DWORD term) { return ValidateForceTermIn(c, term, depth + 1); });
    case 1:
      return ValidateVectorSourceIn(c, at + op::kSubOffset, depth + 1);
    case 2:
    case 4:
      return CheckOpExpression(c, at + op::kExpressionOffset, psys::EExprFamily::Vector);
    case 3:
      return true;
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
      return ValidateUpdaterIn(c, at + op::kSubOffset, depth + 1);
    case 9:
      return Whole(c, at, op::kOrientedSubOffset, depth) && Linked(c, at, op::kOrientationOffset, &t) &&
             ValidateOrientationIn(c, t, depth + 1) && ValidateUpdaterIn(c, at + op::kOrientedSubOffset, depth + 1);
    default:
      return false;
  }
}

bool ValidateForceTermIn(const SMotionCheck& c, DWORD at, DWORD depth) {
  // Kinds 0, 1, 9, 12 and 14 only need their fixed parameter bytes. Kinds 3 to 8 and 11 embed a
  // vector source at kTermSourceOffset, kinds 13 and 16 embed one at the later
  // kTermLateSourceOffset, and kind 15 holds an expression.
  if (!Whole(c, at, op::kFieldsOffset, depth)) return false;
  switch (Kind(c.block, at)) {
    case 0:
    case 14:
      return Whole(c, at, 28, depth);
    case 1:
      return Whole(c, at, 32, depth);
    case 2:
    case 10:
      return true;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 11:
      return ValidateVectorSourceIn(c, at + op::kTermSourceOffset, depth + 1);
    case 9:
      return Whole(c, at, 28, depth);
    case 12:
      return Whole(c, at, 20, depth);
    case 13:
    case 16:
      return ValidateVectorSourceIn(c, at + op::kTermLateSourceOffset, depth + 1);
    case 15:
      return CheckOpExpression(c, at + op::kExpressionOffset, psys::EExprFamily::Vector);
    default:
      return false;
  }
}

bool ValidateVectorSourceIn(const SMotionCheck& c, DWORD at, DWORD depth) {
  if (!Whole(c, at, op::kFieldsOffset, depth)) return false;
  const DWORD kind = Kind(c.block, at);
  DWORD t = 0;
  // Kinds 0 to 3 and 7 to 9 name one field through a linked offset. Of these, kinds 7 and 8 tell
  // the field the particle's spawn context, so that field must be a composite.
  if (kind <= 3 || (kind >= 7 && kind <= 9))
    return Whole(c, at, 20, depth) && Linked(c, at, op::kSourceFieldOffset, &t, 4) &&
           CheckNamedField(c, t, kind == 7 || kind == 8, depth + 1);
  if (kind <= 12) {
    if (!Whole(c, at, op::kFieldTableOffset, depth)) return false;
    const DWORD local = LoadLeU32(c.block + at + op::kLocalCountOffset);
    const DWORD count = LoadLeU32(c.block + at + op::kListCountOffset);
    const DWORD toldEnd = kind >= 10 ? LoadLeU32(c.block + at + op::kToldEndOffset) : 0;
    // A told end past the list's count is refused: with count 3, a told end of 4 fails and 3
    // passes.
    if (kind >= 10 && toldEnd > count) return false;
    DWORD index = 0;
    // CheckList hands the lambda only each target, so the captured counter supplies the entry's
    // position for IsToldListField.
    return CheckList(c, at, op::kListCountOffset, op::kFieldTableOffset, c.reads, [&](DWORD f) {
      const DWORD i = index++;
      return CheckNamedField(c, f, IsToldListField(kind, i, local, toldEnd), depth + 1);
    });
  }
  // Provider kinds from 13 on must have all bytes through the slot-taken word inside the block,
  // and their slot must index the provider table. Kinds from 17 on also embed a further vector
  // source at kSubSourceOffset.
  if (kind < op::kSourceKindCount) {
    // Preparation writes the slot-taken word.
    if (!Whole(c, at, op::kSlotTakenOffset, depth) || !Spend(c, at, op::kSlotTakenOffset + 4, depth) ||
        LoadLeU32(c.block + at + op::kSlotOffset) >= kEffectVectorProviderCount)
      return false;
    // PrepareVectorSource stores 1 into this word, so it is noted as written.
    Note(c.writes, at + op::kSlotTakenOffset, 4, ERecordKind::kSourceSlot);
    return kind <= 16 || ValidateVectorSourceIn(c, at + op::kSubSourceOffset, depth + 1);
  }
  return false;
}

bool ValidateOrientationIn(const SMotionCheck& c, DWORD at, DWORD depth) {
  // Kinds 1 and 13 list torque terms. Kinds 2, 3, 14 and 15 embed a vector source, kind 4 embeds a
  // vector expression and kind 5 a matrix expression. Kinds 6 and 7 hold three row bytes, and
  // kinds 8 to 12 wrap a nested orientation inline at kNestedOffset.
  if (!Whole(c, at, op::kFieldsOffset, depth)) return false;
  switch (Kind(c.block, at)) {
    case 0:
      return true;
    case 1:
    case 13:
      return Whole(c, at, op::kTorqueTableOffset, depth) &&
             CheckList(c, at, op::kTorqueCountOffset, op::kTorqueTableOffset, c.reads,
                       [&](DWORD term) { return ValidateTorqueTermIn(c, term, depth + 1); });
    case 2:
    case 14:
      return ValidateVectorSourceIn(c, at + op::kOrientSourceOffset, depth + 1);
    case 3:
    case 15:
      return ValidateVectorSourceIn(c, at + op::kOrientSourceOffset, depth + 1);
    case 4:
      return CheckOpExpression(c, at + op::kNestedOffset, psys::EExprFamily::Vector);
    case 5:
      return CheckOpExpression(c, at + op::kNestedOffset, psys::EExprFamily::Matrix);
    case 6:
    case 7:
      if (!Whole(c, at, 20, depth)) return false;
      // ApplyOrientationIn uses each of these bytes both as a matrix row index and as an index
      // into a three-element array, so only 0, 1 and 2 are allowed.
      for (DWORD i = 0; i < 3; ++i)
        if (c.block[at + op::kRowsOffset + i] > 2) return false;
      return true;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
      return ValidateOrientationIn(c, at + op::kNestedOffset, depth + 1);
    default:
      return false;
  }
}

// Kinds 0 to 2 need 32 bytes for their stored vector. Kinds 3 to 6 and 11 embed a vector source,
// kind 9 lists force terms whose sum a lever turns into torque, and kind 10 nests another torque
// term inline.
bool ValidateTorqueTermIn(const SMotionCheck& c, DWORD at, DWORD depth) {
  if (!Whole(c, at, op::kFieldsOffset, depth)) return false;
  switch (Kind(c.block, at)) {
    case 0:
    case 1:
    case 2:
      return Whole(c, at, 32, depth);
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
      return ValidateVectorSourceIn(c, at + op::kTorqueSourceOffset, depth + 1);
    case 7:
      // The record of a turbulence force term.
      return Whole(c, at, 28, depth);
    case 8:
      return CheckOpExpression(c, at + op::kExpressionOffset, psys::EExprFamily::Vector);
    case 9:
      return Whole(c, at, op::kTorqueTermTableOffset, depth) &&
             CheckList(c, at, op::kTorqueTermCountOffset, op::kTorqueTermTableOffset, c.reads,
                       [&](DWORD term) { return ValidateForceTermIn(c, term, depth + 1); });
    case 10:
      return ValidateTorqueTermIn(c, at + op::kTorqueNestedOffset, depth + 1);
    default:
      return false;
  }
}

// Tracks of a field write its current parameters only: never its kind,
// flags, time, tables or weight, and nothing of a composite.
template <DWORD End>
bool InParameters(DWORD offset, DWORD bytes) {
  // A track may write `bytes` at `offset` only inside the range from kParamsOffset up to End, with
  // the end summed in 64 bits. Example with End 64: 8 bytes at offset 60 reach 68 and are refused.
  return offset >= fd::kParamsOffset && std::uint64_t{offset} + bytes <= End;
}
using FieldWriteCheck = bool (*)(DWORD, DWORD);
// Indexed by the field's base kind. The null entry for base 0 makes a composite with any tracks
// fail the check, and each other entry bounds track writes by that base's parameter end.
constexpr FieldWriteCheck kFieldWrites[10] = {
    nullptr,           InParameters<64>,  InParameters<80>, InParameters<112>, InParameters<112>,
    InParameters<144>, InParameters<112>, InParameters<64>, InParameters<64>,  InParameters<128>,
};

// Fields, weights and falloffs note their own bytes as written (the
// program keeps times, flags and parameters in them), a composite's with its
// sub-field table; a field's tracks and track table as read.
bool ValidateForceFieldIn(const SMotionCheck& c, DWORD at, DWORD depth) {
  // The first Spend covers the header up to the parameters so the kind can be read; the second
  // covers the base layout's full size.
  if (!Spend(c, at, fd::kParamsOffset, depth)) return false;
  const DWORD kind = Kind(c.block, at);
  if (kind >= fd::kKindCount) return false;
  // A kind at or above fd::kWeightedKinds shares the layout of its base kind and adds a weight.
  const DWORD base = kind % fd::kWeightedKinds;
  if (!Spend(c, at, fd::kBaseSize[base], depth)) return false;
  DWORD t = 0;
  const DWORD tracks = LoadLeU32(c.block + at + fd::kTrackCountOffset);
  if (tracks) {
    // The track table must be linked with room for all `tracks` entries, and the base kind must
    // allow track writes at all.
    if (tracks > kMaxFieldTracks || !kFieldWrites[base] || !Linked(c, at, fd::kTrackTableOffset, &t, 4 * tracks))
      return false;
    Note(c.reads, t, 4ull * tracks);
    for (DWORD i = 0; i < tracks; ++i) {
      DWORD track = 0, length = 0;
      // Track offsets are relative to the track table t, not to the field record. Each track must
      // validate and may write only inside this base's parameters.
      if (!Target(c.block, c.size, t, 4 * i, &track) || !ValidateTrack(c.block + track, c.size - track, 1, &length) ||
          !TrackWritesOnly(c.block + track, c.size - track, kFieldWrites[base]))
        return false;
      NoteTrack(c.block, c.size, track, length, c.writes, c.reads);
    }
  }
  if (kind >= fd::kWeightedKinds) {
    if (!Linked(c, at, fd::kWeightOffset, &t, 4) || !ValidateFieldWeightIn(c, t, depth + 1, kind)) return false;
  } else if (LoadLeU32(c.block + at + fd::kWeightOffset) != 0) {
    return false;
  }
  if (base == 0) {
    // Composites: a frame source of their own (a whole frame record of a
    // known kind), or none.
    if (LoadLeU32(c.block + at + fd::kFrameSourceOffset) != 0) {
      // The frame record must lie wholly in the block, be word-aligned and carry a known frame
      // kind; it is then noted as written.
      if (!Linked(c, at, fd::kFrameSourceOffset, &t, psys::frame::kSize) || t % 4 != 0 ||
          LoadLeU32(c.block + t + psys::frame::kKindOffset) >= psys::frame::kKindCount)
        return false;
      Note(c.writes, t, psys::frame::kSize, ERecordKind::kFrame);
    }
    // The sub-field table is not noted as read here, because the write range noted below covers
    // the record through the end of that table.
    if (!CheckList(c, at, fd::kSubCountOffset, fd::kSubTableOffset, nullptr,
                   [&](DWORD sub) { return ValidateForceFieldIn(c, sub, depth + 1); }))
      return false;
    Note(c.writes, at, fd::kSubTableOffset + 4ull * LoadLeU32(c.block + at + fd::kSubCountOffset), ERecordKind::kField);
    return true;
  }
  if (base == 7 || base == 8) {
    const DWORD octaves = LoadLeU32(c.block + at + fd::kNoiseOctaves);
    // Octave counts run from 1 to kMaxOctaves; NoiseOctaves holds the word to the same upper bound
    // at run time.
    if (octaves < 1 || octaves > psys::expr::kMaxOctaves) return false;
    // Base 7 needs a value from 1 to 15 in its input bits, so at least one of its four inputs is
    // chosen and no higher bit is set.
    if (base == 7 &&
        (LoadLeU32(c.block + at + fd::kNoiseInputs) == 0 || LoadLeU32(c.block + at + fd::kNoiseInputs) > 15))
      return false;
  }
  Note(c.writes, at, fd::kBaseSize[base], ERecordKind::kField);
  return true;
}

bool ValidateFieldWeightIn(const SMotionCheck& c, DWORD at, DWORD depth, DWORD ownerKind) {
  // The weight's 16-byte header is spent first so its kind can be read, then that kind's full
  // size. Kinds 0 to 3 combine child weights; every other kind links a falloff.
  if (!Spend(c, at, 16, depth)) return false;
  const DWORD kind = Kind(c.block, at);
  if (kind >= wt::kKindCount || !Spend(c, at, wt::kSize[kind], depth)) return false;
  if (kind <= 3) {
    if (!CheckList(c, at, wt::kChildCountOffset, wt::kChildTableOffset, nullptr,
                   [&](DWORD child) { return ValidateFieldWeightIn(c, child, depth + 1, ownerKind); }))
      return false;
    // As with a composite, the write range runs through the end of the child table, so CheckList
    // is given no ranges to note.
    Note(c.writes, at, wt::kChildTableOffset + 4ull * LoadLeU32(c.block + at + wt::kChildCountOffset),
         ERecordKind::kWeight);
    return true;
  }
  DWORD t = 0;
  if (!Linked(c, at, wt::kFalloffOffset, &t, 4) || !ValidateFalloffIn(c, t, depth + 1)) return false;
  if (kind == 4) {
    // A vector of the owning field's current parameters, or none. The
    // vector's end is summed in 64 bits, so an offset near the top of int
    // lies past the field's end instead of wrapping below it.
    const auto field = static_cast<std::int32_t>(LoadLeU32(c.block + at + wt::kOwnerFieldOffset));
    const std::int64_t end = fd::kBaseSize[ownerKind % fd::kWeightedKinds];
    // An offset of 0 or below means no vector. Example for an owner base size of 112: offset 96
    // ends at 112 and passes, while offset 100 ends at 116 and fails.
    if (field > 0 &&
        (field < static_cast<std::int32_t>(fd::kParamsOffset) || field % 4 != 0 || std::int64_t{field} + 16 > end))
      return false;
  }
  Note(c.writes, at, wt::kSize[kind], ERecordKind::kWeight);
  return true;
}

bool ValidateFalloffIn(const SMotionCheck& c, DWORD at, DWORD depth) {
  // The 16-byte header is spent before the kind is read. An expression falloff's length is its
  // expression offset plus the checked expression; every other kind takes the fixed fo::kSize,
  // spent as a whole.
  if (!Spend(c, at, 16, depth)) return false;
  const DWORD kind = Kind(c.block, at);
  if (kind >= fo::kKindCount) return false;
  std::uint64_t bytes = fo::kSize;
  if (kind == fo::kExpressionKind) {
    if (!CheckExpression(c, at + fo::kExpressionOffset, psys::EExprFamily::Scalar, &bytes)) return false;
    bytes += fo::kExpressionOffset;
  } else if (!Spend(c, at, fo::kSize, depth)) {
    return false;
  }
  Note(c.writes, at, bytes, ERecordKind::kFalloff);
  return true;
}

// --- Force fields ---

D3DXVECTOR4 VectorAt(const BYTE* block, DWORD at) {
  return LoadVector(block + at);
}

// The walks below read records the load check saw, in bytes the program
// writes: they keep to the checked list counts and depth and to records
// wholly inside the block, whatever those bytes hold by now.

// The entries of the table of `count` offsets at `tableField` of the record
// at `at`: `count` when it is within `limit` and the table lies inside the
// block's `size` bytes, else none.
DWORD ListEntries(DWORD size, DWORD at, DWORD tableField, DWORD count, DWORD limit) {
  // The result is all or nothing: a count over the limit, or a table past the block, gives 0
  // entries rather than a partial list. Example: with size 100, at 40 and tableField 20, count 10
  // ends at 100 and is kept, while count 11 gives 0.
  return count <= limit && std::uint64_t{at} + tableField + 4ull * count <= size ? count : 0;
}
bool Holds(const SFieldEnv& env, std::uint64_t at, std::uint64_t bytes) {
  // Summed in 64 bits, so a record near the top of the offset range cannot wrap below the size.
  return at + bytes <= env.size;
}
// A field of a known kind with that kind's bytes inside the block.
bool FieldHeld(const SFieldEnv& env, DWORD at) {
  // The header is checked before the kind is read, then the full size of the kind's base layout.
  if (!env.block || !Holds(env, at, fd::kParamsOffset)) return false;
  const DWORD kind = Kind(env.block, at);
  return kind < fd::kKindCount && Holds(env, at, fd::kBaseSize[kind % fd::kWeightedKinds]);
}
// There is no null-block test here because each caller reaches a weight only from a field that
// FieldHeld, which does test env.block, has already passed.
bool WeightHeld(const SFieldEnv& env, DWORD at) {
  if (!Holds(env, at, 16)) return false;
  const DWORD kind = Kind(env.block, at);
  return kind < wt::kKindCount && Holds(env, at, wt::kSize[kind]);
}
// A falloff's expression (kind 5) is read within the block's bytes.
bool FalloffHeld(const SFieldEnv& env, DWORD at) {
  // An expression falloff needs only the bytes up to its expression here; the expression itself is
  // read within the remaining size.
  if (!Holds(env, at, fo::kExpressionOffset)) return false;
  const DWORD kind = Kind(env.block, at);
  return kind == fo::kExpressionKind || (kind < fo::kKindCount && Holds(env, at, fo::kSize));
}

// Tracks of a field, weight time, for the field record at `at`.
void ForEachFieldTrack(const SFieldEnv& env, DWORD at, float dt, bool prepare) {
  // ResetForceFieldIn calls this with prepare set, and UpdateForceFieldIn calls it with the step.
  // The field's own record, at its base size, is given as both spans ApplyTrack takes, and the
  // caller's FieldHeld check keeps that span inside the block.
  const DWORD count = LoadLeU32(env.block + at + fd::kTrackCountOffset);
  DWORD table = 0;
  const DWORD tracks =
      count <= kMaxFieldTracks ? TableEntries(env.block, env.size, at, fd::kTrackTableOffset, count, &table) : 0;
  if (!tracks) return;
  const STrackEnv trackEnv{env.frames, nullptr};
  const SRecordSpan self{env.block + at, fd::kBaseSize[Kind(env.block, at) % fd::kWeightedKinds]};
  for (DWORD i = 0; i < tracks; ++i) {
    DWORD track = 0;
    // Entries are relative to the table, as in the load check. An entry that does not resolve is
    // skipped and the rest still run.
    if (!Target(env.block, env.size, table, 4 * i, &track)) continue;
    if (prepare)
      PrepareTrack(env.block + track, env.size - track);
    else
      ApplyTrack(env.block + track, env.size - track, self, self, dt, trackEnv);
  }
}

// The targets of the list (count at `countField`, offsets from
// `tableField`) of the record at `at`: sub-fields, weight children.
template <typename F>
void ForEachLinked(const SFieldEnv& env, DWORD at, DWORD countField, DWORD tableField, F&& f) {
  // Unlike track tables, these entries are relative to the record. An unresolvable entry is
  // skipped without ending the walk.
  const DWORD count = ListEntries(env.size, at, tableField, LoadLeU32(env.block + at + countField), op::kMaxListCount);
  for (DWORD i = 0; i < count; ++i) {
    DWORD t = 0;
    if (Target(env.block, env.size, at, tableField + 4 * i, &t)) f(t);
  }
}

// Weights at `depth` (their field's depth + 1) and below.
void ResetWeight(const SFieldEnv& env, DWORD at, DWORD depth) {
  // Combiners reset their children, and a leaf prepares its falloff (and that falloff's
  // expression, for the expression kind). Every weight reached then gets time 0 and its prepared
  // word set.
  if (depth > op::kMaxDepth || !WeightHeld(env, at)) return;
  const DWORD kind = Kind(env.block, at);
  if (kind <= 3) {
    ForEachLinked(env, at, wt::kChildCountOffset, wt::kChildTableOffset,
                  [&](DWORD child) { ResetWeight(env, child, depth + 1); });
  } else {
    DWORD falloff = 0;
    if (Target(env.block, env.size, at, wt::kFalloffOffset, &falloff) && FalloffHeld(env, falloff)) {
      // FalloffHeld has checked that falloff + kExpressionOffset lies in the block, so the length
      // passed below cannot wrap.
      if (Kind(env.block, falloff) == fo::kExpressionKind)
        PrepareExpression(env.block + falloff + fo::kExpressionOffset, env.size - falloff - fo::kExpressionOffset);
      StoreU32(env.block + falloff + fo::kPreparedOffset, 1);
    }
  }
  StoreF32(env.block + at + wt::kTimeOffset, 0.0f);
  StoreU32(env.block + at + wt::kPreparedOffset, 1);
}

// Combiners pass the time down and only leaves store it; kind 7 reads it back in WeightValue as
// its falloff input.
void UpdateWeight(const SFieldEnv& env, DWORD at, float time, DWORD depth) {
  if (depth > op::kMaxDepth || !WeightHeld(env, at)) return;
  if (Kind(env.block, at) <= 3)
    ForEachLinked(env, at, wt::kChildCountOffset, wt::kChildTableOffset,
                  [&](DWORD child) { UpdateWeight(env, child, time, depth + 1); });
  else
    StoreF32(env.block + at + wt::kTimeOffset, time);
}

// A weight the walk cannot reach (too deep, cut by the block's end) is 0.
float WeightValue(const SFieldEnv& env, DWORD at, DWORD owner, const D3DXVECTOR4& p, DWORD depth) {
  // Combiners work as follows: kind 0 multiplies (1 with no children), kind 1 keeps the child of
  // largest magnitude, kind 2 the smallest, and kind 3 averages. Kinds 0 and 2 stop at a zero,
  // since a zero fixes their result. Example: children −0.8 and 0.5 give −0.4, −0.8, 0.5 and −0.15
  // for kinds 0 to 3.
  if (depth > op::kMaxDepth || !WeightHeld(env, at)) return 0.0f;
  const DWORD kind = Kind(env.block, at);
  if (kind <= 3) {
    const DWORD count = ListEntries(env.size, at, wt::kChildTableOffset,
                                    LoadLeU32(env.block + at + wt::kChildCountOffset), op::kMaxListCount);
    float result = kind == 0 ? 1.0f : 0.0f;
    bool first = true;
    // n counts only children that resolved, so a broken entry neither adds to the mean nor dilutes
    // it; with no children, kind 3 gives 0.
    DWORD n = 0;
    for (DWORD i = 0; i < count; ++i) {
      DWORD child = 0;
      if (!Target(env.block, env.size, at, wt::kChildTableOffset + 4 * i, &child)) continue;
      const float v = WeightValue(env, child, owner, p, depth + 1);
      ++n;
      switch (kind) {
        case 0:
          result *= v;
          if (result == 0.0f) return 0.0f;
          break;
        case 1:
          if (first || std::fabs(v) > std::fabs(result)) result = v;
          break;
        case 2:
          if (first || std::fabs(v) < std::fabs(result)) result = v;
          if (result == 0.0f) return 0.0f;
          break;
        default:
          result += v;
          break;
      }
      first = false;
    }
    if (kind == 3) return n ? result / static_cast<float>(n) : 0.0f;
    return result;
  }
  // Each leaf kind gives its falloff an input x: kind 7 its stored time, kind 4 the distance from
  // a centre, kind 6 the signed distance along an axis, and the remaining kinds the distance from
  // the axis line.
  DWORD falloff = 0;
  if (!Target(env.block, env.size, at, wt::kFalloffOffset, &falloff)) return 0.0f;
  float x = 0.0f;
  if (kind == 7) {
    x = LoadLeF32(env.block + at + wt::kTimeOffset);
  } else if (kind == 4) {
    D3DXVECTOR4 centre = VectorAt(env.block, at + wt::kCentreOffset);
    const auto field = static_cast<std::int32_t>(LoadLeU32(env.block + at + wt::kOwnerFieldOffset));
    // The owning field's parameter vector shifts the centre, so tracks that move the field move
    // its weight too. The owner offset plus the field offset is checked in 64 bits.
    if (field > 0 && Holds(env, std::uint64_t{owner} + static_cast<DWORD>(field), 16))
      centre += VectorAt(env.block, owner + static_cast<DWORD>(field));
    const D3DXVECTOR4 d = p - centre;
    x = Length3(d);
  } else {
    D3DXVECTOR4 point = VectorAt(env.block, at + wt::kCentreOffset);
    D3DXVECTOR4 axis = VectorAt(env.block, at + wt::kAxisOffset);
    // With w set to 1 for the point and 0 for the axis, the optional matrix's translation moves
    // the point but only turns the axis.
    point.w = 1.0f;
    axis.w = 0.0f;
    if (LoadLeU32(env.block + at + wt::kMatrixFlagOffset) != 0) {
      const D3DXMATRIX m = LoadMatrix(env.block + at + wt::kMatrixOffset);
      point = Times(point, m);
      axis = Times(axis, m);
    }
    // The axis is normalized after the transform so that `along` is a true distance. Example: d =
    // (3, 4, 5) with axis (0, 0, 2) gives along = 5 and, for the radial kinds, x = |(3, 4, 0)| =
    // 5.
    axis = Normalized3(axis);
    const D3DXVECTOR4 d = p - point;
    const float along = Dot3(d, axis);
    if (kind == 6) {
      x = along;
    } else {
      const D3DXVECTOR4 e = d - axis * along;
      x = Length3(e);
    }
  }
  return FalloffValueIn(env, falloff, x);
}

// The field's value without its weight.
void BaseValue(const SFieldEnv& env, DWORD at, const D3DXVECTOR4& point, D3DXVECTOR4* out, DWORD depth);

// The frame source word is resolved through env.frames; it holds the composite's own bound frame
// or, during FieldFor, the particle's spawn context. A resolved record shorter than a frame counts
// as none. The point is taken into the frame's space, the sub-fields are summed there at depth +
// 1, and the sum is returned through the frame's matrix.
void CompositeValue(const SFieldEnv& env, DWORD at, const D3DXVECTOR4& point, D3DXVECTOR4* out, DWORD depth) {
  D3DXVECTOR4 p = point;
  const SRecordSpan frame =
      env.frames ? env.frames->ResolveRecord(LoadLeU32(env.block + at + fd::kFrameSourceOffset)) : SRecordSpan{};
  const bool framed = frame.size >= psys::frame::kSize;
  if (framed) p = Times(p, LoadMatrix(frame.data + psys::frame::kInverseOffset));
  D3DXVECTOR4 sum(0, 0, 0, 0);
  ForEachLinked(env, at, fd::kSubCountOffset, fd::kSubTableOffset, [&](DWORD sub) {
    D3DXVECTOR4 v;
    ForceFieldValueIn(env, sub, p, &v, depth + 1);
    sum += v;
  });
  *out = framed ? Times(sum, LoadMatrix(frame.data + psys::frame::kMatrixOffset)) : sum;
}

// A noise field's octave count as a loop bound: the field's tracks may
// rewrite the word after the load check (a track storing 1.0 makes it about
// a billion), so it is held to the range the check allows here, where it
// bounds the work.
int NoiseOctaves(const BYTE* field) {
  return static_cast<int>(std::min(LoadLeU32(field + fd::kNoiseOctaves), psys::expr::kMaxOctaves));
}

// Each base reads its threshold R from fd::kThreshold[base] and its strength s from the float
// after it. d is the point relative to the centre and dw is its w part; early returns leave the
// zeroed output.
void BaseValue(const SFieldEnv& env, DWORD at, const D3DXVECTOR4& point, D3DXVECTOR4* out, DWORD depth) {
  const BYTE* f = env.block + at;
  const DWORD base = Kind(env.block, at) % fd::kWeightedKinds;
  const D3DXVECTOR4 centre = LoadVector(f + fd::kCentreOffset);
  const D3DXVECTOR4 axis = LoadVector(f + fd::kAxisOffset);
  const float R = LoadLeF32(f + fd::kThreshold[base]);
  const float s = LoadLeF32(f + fd::kThreshold[base] + 4);
  const D3DXVECTOR4 d = point - centre;
  const float dw = point.w - centre.w;
  *out = D3DXVECTOR4(0, 0, 0, 0);
  switch (base) {
    case 0:
      CompositeValue(env, at, point, out, depth);
      return;
    case 1:
      *out = LoadVector(f + fd::kParamsOffset);
      return;
    // Example: s = 2, R = 1 and d = (0, 0, 2) give r = 2 and k = 2 / 8 = 0.25, so the value is (0,
    // 0, 0.5). Inside R, r is held at R, so the value grows linearly with d.
    case 2: {
      // Inside R the interior law d s / R^3; at the centre with R = 0 the
      // zero vector.
      const float r = std::max(Length3(d), R);
      if (!(r > 0.0f)) return;
      const float k = s / (r * r * r);
      *out = D3DXVECTOR4(d.x * k, d.y * k, d.z * k, dw * k);
      return;
    }
    // Outside R the value is s (3 (d·a) d / r⁵ − a / r³). Inside R it is a vector along the axis
    // scaled by 2 s √(R² − r² + (d·a)²) / R⁴, and with R at or below 0 a point at the centre gives
    // zero. Example: axis (0, 0, 1), s = 1, R = 1 and d = (0, 0, 2) give k = 0.1875 and m = 0.125,
    // so z = 0.25.
    case 3: {
      const float r2 = Dot3(d, d);
      const float r = std::sqrt(r2);
      const float da = Dot3(d, axis);
      if (r > R) {
        const float r3 = r2 * r, r5 = r3 * r2;
        const float k = s * 3.0f * da / r5, m = s / r3;
        *out = D3DXVECTOR4(d.x * k - axis.x * m, d.y * k - axis.y * m, d.z * k - axis.z * m, dw * k - axis.w * m);
      } else if (R > 0.0f) {
        const float k = 2.0f * s * std::sqrt(std::max(0.0f, R * R - r2 + da * da)) / (R * R * R * R);
        *out = axis * k;
      }
      return;
    }
    // With a unit axis, e is the part of d across the axis. R is compared with the squared
    // distance |e|², so here it is in squared units. Example: e = (2, 0, 0), s = 4 and R = 1 give
    // h = 4 and the value (2, 0, 0).
    case 4: {
      const D3DXVECTOR4 e = d - axis * Dot3(d, axis);
      const float h = std::max(Dot3(e, e), R);
      if (!(h > 0.0f)) return;
      const float k = s / h;
      *out = D3DXVECTOR4(e.x * k, e.y * k, e.z * k, dw * k);
      return;
    }
    // Reads a moment vector b. Outside R (again compared with |e|²) the value is 2 s (e·b) e /
    // |e|⁴ − s b / |e|²; inside, it is b scaled by 2 s √max(0, ((e·b)² − |e|²) / R + 1) / R.
    case 5: {
      const D3DXVECTOR4 b = LoadVector(f + fd::kMomentOffset);
      const D3DXVECTOR4 e = d - axis * Dot3(d, axis);
      const float e2 = Dot3(e, e), eb = Dot3(e, b);
      if (e2 > R) {
        const float t = s / e2;
        const float k = 2.0f * t * eb / e2;
        *out = D3DXVECTOR4(e.x * k - t * b.x, e.y * k - t * b.y, e.z * k - t * b.z, dw * k - t * b.w);
      } else if (R > 0.0f) {
        *out = b * (2.0f * s * std::sqrt(std::max(0.0f, (eb * eb - e2) / R + 1.0f)) / R);
      }
      return;
    }
    // The value turns around the axis: axis × d scaled by s / max(|axis × d|², R), with w cleared.
    case 6: {
      const D3DXVECTOR4 c = Cross3(axis, d);
      const float h = std::max(Dot3(c, c), R);
      if (!(h > 0.0f)) return;
      *out = c * (s / h);
      out->w = 0.0f;
      return;
    }
    case 7: {
      // The inputs the flag bits select, packed in order: k x, k y, k z,
      // rate x time. The octave count rides in p2.
      const float k = LoadLeF32(f + fd::kNoiseScale);
      const float time = LoadLeF32(f + fd::kTimeOffset) * LoadLeF32(f + fd::kNoiseRate);
      const DWORD bits = LoadLeU32(f + fd::kNoiseInputs);
      const float inputs[4] = {k * point.x, k * point.y, k * point.z, time};
      float packed[4] = {0, 0, 0, 0};
      int n = 0;
      // Example: bits 0b1001 pack (k x, rate × time, 0, 0) with n = 2.
      for (int i = 0; i < 4; ++i)
        if (bits & (1u << i)) packed[n++] = inputs[i];
      if (n == 0) return;
      FractalNoiseVectorND(out, D3DXVECTOR4(packed[0], packed[1], packed[2], packed[3]),
                           LoadLeF32(f + fd::kNoiseAmplitude), NoiseOctaves(f), n);
      return;
    }
    // This base always uses four inputs, the scaled position and rate × time, with the octave
    // count held by NoiseOctaves.
    case 8: {
      const float k = LoadLeF32(f + fd::kNoiseScale);
      const float time = LoadLeF32(f + fd::kTimeOffset) * LoadLeF32(f + fd::kNoiseRate);
      FractalGradientNoise4D(out, D3DXVECTOR4(k * point.x, k * point.y, k * point.z, time),
                             LoadLeF32(f + fd::kNoiseAmplitude), NoiseOctaves(f));
      return;
    }
    case 9: {
      // Base 9 reads two more strengths after s. Its value sums a turn about the axis (axis × d),
      // a part across it (e) and a part along it scaled by |e|, each over h = max(|e|², R), with w
      // cleared.
      const float s2 = LoadLeF32(f + fd::kThreshold[9] + 8), s3 = LoadLeF32(f + fd::kThreshold[9] + 12);
      const D3DXVECTOR4 e = d - axis * Dot3(d, axis);
      const float el = Length3(e);
      const float h = std::max(el * el, R);
      if (!(h > 0.0f)) return;
      const D3DXVECTOR4 c = Cross3(axis, d);
      *out = c * (s / h) + e * (s2 / h) + axis * (s3 * el / h);
      out->w = 0.0f;
      return;
    }
    default:
      return;
  }
}

// The expression kind sees x as a one-float record. Every other kind returns 1 below the inner
// edge a and then falls off over the width b: kind 1 linearly, kind 2 exponentially, kind 3 by a
// smooth step, and kind 4 as b / (b + over). Example: a = 1, b = 2 and x = 2 give 0.5, about 0.61,
// 0.5 and about 0.67.
float FalloffValueIn(const SFieldEnv& env, DWORD at, float x) {
  if (!env.block || !FalloffHeld(env, at)) return 0.0f;
  const DWORD kind = Kind(env.block, at);
  if (kind == fo::kExpressionKind) {
    BYTE record[4];
    StoreF32(record, x);
    const SExprContext context{{record, 4}, env.frames};
    return EvalScalarExpression(env.block + at + fo::kExpressionOffset, env.size - at - fo::kExpressionOffset, context);
  }
  const float a = LoadLeF32(env.block + at + fo::kInnerOffset);
  const float b = LoadLeF32(env.block + at + fo::kWidthOffset);
  if (x < a) return 1.0f;
  // A width of 0 or below (or NaN) is the hard edge of kind 0.
  if (kind == 0 || !(b > 0.0f)) return 0.0f;
  const float over = x - a;
  switch (kind) {
    case 1:
      return over < b ? 1.0f - over / b : 0.0f;
    case 2:
      return std::exp(-over / b);
    case 3: {
      if (!(over < b)) return 0.0f;
      const float t = 1.0f - over / b;
      return t * t * (3.0f - 2.0f * t);
    }
    case 4:
      return b / (b + over);
    default:
      return 0.0f;
  }
}

// The output is zeroed first, so every refusal yields a zero vector. A weighted field evaluates
// its weight at depth + 1 with itself as owner and scales its base value by it. The composite path
// passes depth unchanged, so its sub-fields land at depth + 1.
void ForceFieldValueIn(const SFieldEnv& env, DWORD at, const D3DXVECTOR4& point, D3DXVECTOR4* out, DWORD depth) {
  *out = D3DXVECTOR4(0, 0, 0, 0);
  if (depth > op::kMaxDepth || !FieldHeld(env, at)) return;
  const DWORD kind = Kind(env.block, at);
  if (kind >= fd::kWeightedKinds) {
    DWORD weight = 0;
    if (!Target(env.block, env.size, at, fd::kWeightOffset, &weight)) return;
    const float w = WeightValue(env, weight, at, point, depth + 1);
    // A weight of exactly 0 skips the field.
    if (w == 0.0f) return;
    BaseValue(env, at, point, out, depth);
    *out *= w;
    return;
  }
  BaseValue(env, at, point, out, depth);
}

// The steps run in this order: the field's tracks are prepared, its weight is reset, the base
// kind's initial copies are made inside the record, a composite's sub-fields are reset, noise is
// set up for the noise bases, and finally the time is cleared and the prepared word set.
void ResetForceFieldIn(const SFieldEnv& env, DWORD at, DWORD depth) {
  if (depth > op::kMaxDepth || !FieldHeld(env, at)) return;
  BYTE* f = env.block + at;
  const DWORD kind = Kind(env.block, at);
  const DWORD base = kind % fd::kWeightedKinds;
  ForEachFieldTrack(env, at, 0.0f, true);
  DWORD weight = 0;
  if (kind >= fd::kWeightedKinds && Target(env.block, env.size, at, fd::kWeightOffset, &weight))
    ResetWeight(env, weight, depth + 1);
  // memmove lets a copy's source and destination overlap; entries with 0 bytes are skipped.
  for (const fd::SCopy& copy : fd::kInitialCopies[base])
    if (copy.bytes) std::memmove(f + copy.to, f + copy.from, copy.bytes);
  // A composite keeps its frame source (its own, or none).
  if (base == 0)
    ForEachLinked(env, at, fd::kSubCountOffset, fd::kSubTableOffset,
                  [&](DWORD sub) { ResetForceFieldIn(env, sub, depth + 1); });
  if (base == 7 || base == 8) InitNoiseVectors();
  StoreF32(f + fd::kTimeOffset, 0.0f);
  StoreU32(f + fd::kPreparedOffset, 1);
}

// Tracks run first with the step, then time advances: the new time is computed from the stored
// one, handed to the weight, and stored last. Example: a stored time of 1.5 and dt 0.25 give the
// weight 1.75 and store 1.75.
void UpdateForceFieldIn(const SFieldEnv& env, DWORD at, float dt, DWORD depth) {
  if (depth > op::kMaxDepth || !FieldHeld(env, at)) return;
  BYTE* f = env.block + at;
  const DWORD kind = Kind(env.block, at);
  ForEachFieldTrack(env, at, dt, false);
  const float time = LoadLeF32(f + fd::kTimeOffset) + dt;
  DWORD weight = 0;
  if (kind >= fd::kWeightedKinds && Target(env.block, env.size, at, fd::kWeightOffset, &weight))
    UpdateWeight(env, weight, time, depth + 1);
  // A composite's own frame source is re-bound and advanced by its owner
  // before the sub-fields.
  if (kind % fd::kWeightedKinds == 0) {
    // A composite advances its frame only when it has a nonzero frame word and there is a frame
    // host; its sub-fields follow at depth + 1.
    if (env.frameHost && LoadLeU32(f + fd::kFrameSourceOffset) != 0) env.frameHost->AdvanceFieldFrame(at, dt);
    ForEachLinked(env, at, fd::kSubCountOffset, fd::kSubTableOffset,
                  [&](DWORD sub) { UpdateForceFieldIn(env, sub, dt, depth + 1); });
  }
  StoreF32(f + fd::kTimeOffset, time);
}

// --- Operators on particles ---

// A particle's attributes through its pool's table; an absent attribute
// reads as zero (matrices: the identity) and takes no writes.
class CAttributes {
 public:
  // Holds a reference to the pool t.pool points to and a pointer to the particle record, so it
  // must not outlive either.
  explicit CAttributes(const SMotionTarget& t) : m_pool(*t.pool), m_p(t.particle) {}
  // The pool maps an attribute index to that attribute's byte offset in the particle record; a
  // negative offset means the pool has no such attribute.
  int At(int index) const { return m_pool.Attribute(index); }
  bool Has(int index) const { return At(index) >= 0; }
  D3DXVECTOR4 Vec(int index) const {
    const int at = At(index);
    return at < 0 ? D3DXVECTOR4(0, 0, 0, 0) : LoadVector(m_p + at);
  }
  void SetVec(int index, const D3DXVECTOR4& v) const {
    const int at = At(index);
    if (at < 0) return;
    StoreF32(m_p + at, v.x), StoreF32(m_p + at + 4, v.y), StoreF32(m_p + at + 8, v.z), StoreF32(m_p + at + 12, v.w);
  }
  // The caller picks the absent value: for example, mass reads as 1 and drag as 0 when the pool
  // lacks them.
  float Float(int index, float absent) const {
    const int at = At(index);
    return at < 0 ? absent : LoadLeF32(m_p + at);
  }
  D3DXMATRIX Mat(int index) const {
    const int at = At(index);
    return at < 0 ? IdentityMatrix() : LoadMatrix(m_p + at);
  }
  void SetMat(int index, const D3DXMATRIX& m) const {
    const int at = At(index);
    if (at >= 0) StoreMatrix(m_p + at, m);
  }
  DWORD Word(int index) const {
    const int at = At(index);
    return at < 0 ? 0 : LoadLeU32(m_p + at);
  }
  // The frame source the particle follows (its spawn context), or null.
  const BYTE* Frame() const {
    // A spawn context of 0, a pool without a resolver, or a resolved record shorter than a frame
    // all give null, so FrameMatrix and FrameInverse fall back to the identity.
    const DWORD ref = Word(psys::attr::kSpawnContext);
    if (!ref || !m_pool.Resolver()) return nullptr;
    const SRecordSpan span = m_pool.Resolver()->ResolveRecord(ref);
    return span.size >= psys::frame::kSize ? span.data : nullptr;
  }
  D3DXMATRIX FrameMatrix() const {
    const BYTE* f = Frame();
    return f ? LoadMatrix(f + psys::frame::kMatrixOffset) : IdentityMatrix();
  }
  D3DXMATRIX FrameInverse() const {
    const BYTE* f = Frame();
    return f ? LoadMatrix(f + psys::frame::kInverseOffset) : IdentityMatrix();
  }
  // Expressions see the whole particle record, RecordSize bytes, and resolve other records through
  // the pool's resolver.
  SExprContext Expression() const { return {{m_p, m_pool.RecordSize()}, m_pool.Resolver()}; }
  const CParticlePool& Pool() const { return m_pool; }
  BYTE* Particle() const { return m_p; }

 private:
  const CParticlePool& m_pool;
  BYTE* m_p;
};

// The operator block and its size as the pool's resolver reports them; null and 0 when there is no
// resolver.
struct SBlock {
  BYTE* block;
  DWORD size;
};

// The operator families, for the bytes a record of each kind holds.
enum class EOp { kUpdater, kForceTerm, kVectorSource, kOrientation, kTorqueTerm };

// The bytes the record of `kind` reads of itself, sub-records it embeds
// from its fields on excluded (each is held on its own when reached); the
// sizes the load check asks of each kind.
DWORD FixedBytes(EOp family, DWORD kind) {
  switch (family) {
    case EOp::kUpdater:
      return kind == 0                ? op::kTermTableOffset
             : kind == 2 || kind == 4 ? op::kExpressionOffset + psys::expr::kHeaderSize
             : kind == 9              ? op::kOrientedSubOffset
                                      : op::kFieldsOffset;
    case EOp::kForceTerm:
      switch (kind) {
        case 0:
        case 9:
        case 14:
        case 15:
          return 28;
        case 1:
        case 13:
        case 16:
          return 32;
        case 12:
          return 20;
        default:
          return op::kFieldsOffset;
      }
    case EOp::kVectorSource:
      return kind <= 3 || (kind >= 7 && kind <= 9) ? 20
             : kind <= 12                          ? op::kFieldTableOffset
             : kind <= 16                          ? 24
                                                   : op::kSubSourceOffset;
    case EOp::kOrientation:
      switch (kind) {
        case 1:
        case 6:
        case 7:
        case 13:
          return 20;
        case 2:
        case 3:
        case 14:
        case 15:
          return op::kOrientSourceOffset;
        case 4:
        case 5:
          return op::kNestedOffset + psys::expr::kHeaderSize;
        default:
          return op::kFieldsOffset;
      }
    case EOp::kTorqueTerm:
      return kind == 7 || kind == 8 ? 28 : kind == 9 ? op::kTorqueTermTableOffset : 32;
  }
  return op::kFieldsOffset;
}

// Whether the operator record at `at` has its header and the bytes its kind
// reads inside the block: the kind found at run time, which a block changed
// after its check may no longer hold.
bool OperatorHeld(const BYTE* block, DWORD size, DWORD at, EOp family) {
  // The header is tested before the kind is read, and both sums are done in 64 bits.
  if (!block || std::uint64_t{at} + op::kFieldsOffset > size) return false;
  return std::uint64_t{at} + FixedBytes(family, Kind(block, at)) <= size;
}

// The nesting of operator records reached through one another while one
// particle is moved or one operator prepared. A checked tree is at most
// op::kMaxDepth deep; a block changed after its check is walked no deeper
// than twice that, so no record can recurse without end.
class CNesting {
 public:
  // One counter per thread covers every operator family, so a chain through updaters, terms,
  // sources and orientations counts as a single nesting. The counter rises even for a refused
  // entry and the destructor always lowers it, so each scope leaves it as it found it; the entry
  // that takes it past 2 × op::kMaxDepth is refused.
  CNesting() : m_ok(++s_depth <= 2 * op::kMaxDepth) {}
  ~CNesting() { --s_depth; }
  CNesting(const CNesting&) = delete;
  CNesting& operator=(const CNesting&) = delete;
  bool Ok() const { return m_ok; }

 private:
  static thread_local DWORD s_depth;
  bool m_ok;
};
thread_local DWORD CNesting::s_depth = 0;

// An operator's entry: nesting allowed and the record held.
bool Enter(const CNesting& nesting, const BYTE* block, DWORD size, DWORD at, EOp family) {
  return nesting.Ok() && OperatorHeld(block, size, at, family);
}
SBlock BlockOf(const SMotionTarget& t) {
  const CBlockResolver* r = t.pool->Resolver();
  // Without a resolver the block is null, which OperatorHeld and FieldHeld both refuse.
  return {r ? r->Block() : nullptr, r ? r->Size() : 0};
}
SFieldEnv FieldEnvOf(const SMotionTarget& t) {
  const SBlock b = BlockOf(t);
  // The pool's resolver also serves the fields as their frame resolver.
  return {b.block, b.size, t.pool->Resolver()};
}

D3DXVECTOR4 ExpressionVector(const SMotionTarget& t, const CAttributes& a, DWORD at) {
  const SBlock b = BlockOf(t);
  D3DXVECTOR4 v(0, 0, 0, 0);
  // An offset past the block yields zero; at == size is passed on with no bytes left.
  if (!b.block || at > b.size) return v;
  EvalVectorExpression(b.block + at, b.size - at, a.Expression(), &v);
  return v;
}

// The field at `at` for the particle at `point`; told: the field's frame
// source is the particle's for the call. The word is put back afterwards,
// so a composite with a frame source of its own keeps it.
D3DXVECTOR4 FieldFor(const SMotionTarget& t, const CAttributes& a, DWORD fieldAt, const D3DXVECTOR4& point, bool told) {
  // A told field was checked to be a composite, the only kind whose evaluation (CompositeValue)
  // reads this word. The swap writes into the shared block itself.
  const SFieldEnv env = FieldEnvOf(t);
  D3DXVECTOR4 v(0, 0, 0, 0);
  if (!FieldHeld(env, fieldAt)) return v;
  BYTE* word = env.block + fieldAt + fd::kFrameSourceOffset;
  const DWORD own = LoadLeU32(word);
  if (told) StoreU32(word, a.Word(psys::attr::kSpawnContext));
  ForceFieldValueIn(env, fieldAt, point, &v);
  if (told) StoreU32(word, own);
  return v;
}

DWORD LinkedAt(const SBlock& b, DWORD at, DWORD field) {
  DWORD t = 0;
  // 0 stands for no target, and callers skip it.
  return Target(b.block, b.size, at, field, &t) ? t : 0;
}

void PrepareVectorSource(BYTE* block, DWORD size, DWORD at);
void PrepareForceTerm(BYTE* block, DWORD size, DWORD at);
void PrepareOrientation(BYTE* block, DWORD size, DWORD at);
void PrepareTorqueTerm(BYTE* block, DWORD size, DWORD at);

void Prepared(BYTE* block, DWORD at) {
  // These are the words Whole notes as written: the prepared word set to 1 and the mode word
  // cleared.
  StoreU32(block + at + op::kPreparedOffset, 1);
  StoreU32(block + at + op::kModeOffset, 0);
}
void PrepareExpressionAt(BYTE* block, DWORD size, DWORD at) {
  // Testing at ≤ size keeps size − at from wrapping.
  if (at <= size) PrepareExpression(block + at, size - at);
}
// The targets of an operator's list, each with at least an operator's
// header inside the block.
template <typename F>
void ForEachListed(BYTE* block, DWORD size, DWORD at, DWORD countField, DWORD tableField, F&& f) {
  const DWORD count = ListEntries(size, at, tableField, LoadLeU32(block + at + countField), op::kMaxListCount);
  for (DWORD i = 0; i < count; ++i) {
    DWORD t = 0;
    // A target needs at least an operator header left in the block; the callee's Enter then checks
    // the bytes its kind needs.
    if (Target(block, size, at, tableField + 4 * i, &t) && size - t >= op::kFieldsOffset) f(t);
  }
}

// Provider kinds set their slot-taken word, which VectorSourceValueIn requires before it calls the
// slot's provider; kinds from 17 on also prepare their embedded sub-source. Each Prepare function
// marks its own record after its nested ones, and a refused entry leaves the record unmarked.
void PrepareVectorSource(BYTE* block, DWORD size, DWORD at) {
  const CNesting nesting;
  if (!Enter(nesting, block, size, at, EOp::kVectorSource)) return;
  const DWORD kind = Kind(block, at);
  if (kind >= 13) {
    StoreU32(block + at + op::kSlotTakenOffset, 1);
    if (kind >= 17) PrepareVectorSource(block, size, at + op::kSubSourceOffset);
  }
  Prepared(block, at);
}

// Follows the same nesting as the validator; the turbulence kind 9 also sets up the shared noise
// vectors.
void PrepareForceTerm(BYTE* block, DWORD size, DWORD at) {
  const CNesting nesting;
  if (!Enter(nesting, block, size, at, EOp::kForceTerm)) return;
  const DWORD kind = Kind(block, at);
  if ((kind >= 3 && kind <= 8) || kind == 11) PrepareVectorSource(block, size, at + op::kTermSourceOffset);
  if (kind == 13 || kind == 16) PrepareVectorSource(block, size, at + op::kTermLateSourceOffset);
  if (kind == 15) PrepareExpressionAt(block, size, at + op::kExpressionOffset);
  if (kind == 9) InitNoiseVectors();
  Prepared(block, at);
}

// Mirrors ApplyTorqueTermIn's nesting: kind 9 prepares its listed force terms, kind 10 its inline
// nested term, and the turbulence kind 7 sets up noise.
void PrepareTorqueTerm(BYTE* block, DWORD size, DWORD at) {
  const CNesting nesting;
  if (!Enter(nesting, block, size, at, EOp::kTorqueTerm)) return;
  const DWORD kind = Kind(block, at);
  if ((kind >= 3 && kind <= 6) || kind == 11) PrepareVectorSource(block, size, at + op::kTorqueSourceOffset);
  if (kind == 7) InitNoiseVectors();
  if (kind == 8) PrepareExpressionAt(block, size, at + op::kExpressionOffset);
  if (kind == 9)
    ForEachListed(block, size, at, op::kTorqueTermCountOffset, op::kTorqueTermTableOffset,
                  [&](DWORD term) { PrepareForceTerm(block, size, term); });
  if (kind == 10) PrepareTorqueTerm(block, size, at + op::kTorqueNestedOffset);
  Prepared(block, at);
}

// Kinds 1 and 13 prepare their torque terms, the source kinds their embedded vector source, kinds
// 4 and 5 their expression, and kinds 8 to 12 the nested orientation.
void PrepareOrientation(BYTE* block, DWORD size, DWORD at) {
  const CNesting nesting;
  if (!Enter(nesting, block, size, at, EOp::kOrientation)) return;
  const DWORD kind = Kind(block, at);
  if (kind == 1 || kind == 13)
    ForEachListed(block, size, at, op::kTorqueCountOffset, op::kTorqueTableOffset,
                  [&](DWORD term) { PrepareTorqueTerm(block, size, term); });
  if (kind == 2 || kind == 3 || kind == 14 || kind == 15)
    PrepareVectorSource(block, size, at + op::kOrientSourceOffset);
  if (kind == 4 || kind == 5) PrepareExpressionAt(block, size, at + op::kNestedOffset);
  if (kind >= 8 && kind <= 12) PrepareOrientation(block, size, at + op::kNestedOffset);
  Prepared(block, at);
}

// Kind 9 prepares its linked orientation and then its inline sub-updater; kind 3 and unknown kinds
// only mark themselves.
void PrepareUpdaterIn(BYTE* block, DWORD size, DWORD at) {
  const CNesting nesting;
  if (!Enter(nesting, block, size, at, EOp::kUpdater)) return;
  const DWORD kind = Kind(block, at);
  switch (kind) {
    case 0:
      ForEachListed(block, size, at, op::kTermCountOffset, op::kTermTableOffset,
                    [&](DWORD term) { PrepareForceTerm(block, size, term); });
      break;
    case 1:
      PrepareVectorSource(block, size, at + op::kSubOffset);
      break;
    case 2:
    case 4:
      PrepareExpressionAt(block, size, at + op::kExpressionOffset);
      break;
    case 9: {
      DWORD orientation = 0;
      if (Target(block, size, at, op::kOrientationOffset, &orientation)) PrepareOrientation(block, size, orientation);
      PrepareUpdaterIn(block, size, at + op::kOrientedSubOffset);
      break;
    }
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
      PrepareUpdaterIn(block, size, at + op::kSubOffset);
      break;
    default:
      break;
  }
  Prepared(block, at);
}

void ApplyUpdaterIn(const SMotionTarget& t, DWORD at, float dt) {
  const SBlock b = BlockOf(t);
  const CNesting nesting;
  // A missing particle, nesting that is too deep, or a record cut off by the block's end makes the
  // step do nothing.
  if (!t.particle || !Enter(nesting, b.block, b.size, at, EOp::kUpdater)) return;
  const CAttributes a(t);
  namespace at_ = psys::attr;
  switch (Kind(b.block, at)) {
    // The forces from every listed term are summed, then velocity is stepped and position is moved
    // with the new velocity. Example: mass 2, force (0, −10, 0), dt 0.1 and velocity (1, 0, 0)
    // give velocity (1, −0.5, 0) and move the position by (0.1, −0.05, 0).
    case 0: {
      D3DXVECTOR4 force(0, 0, 0, 0);
      ForEachListed(b.block, b.size, at, op::kTermCountOffset, op::kTermTableOffset,
                    [&](DWORD term) { ApplyForceTermIn(t, term, &force, dt); });
      // A step of 1e-6 or less (or NaN) leaves velocity and position as they were, although the
      // terms have already run.
      if (!(dt > 1e-6f)) return;
      const float mass = a.Float(at_::kMass, 1.0f);
      D3DXVECTOR4 v = a.Vec(at_::kVelocity);
      // Without mass a force moves nothing.
      if (mass > 0.0f) v += force * (dt / mass);
      a.SetVec(at_::kVelocity, v);
      a.SetVec(at_::kSimPosition, a.Vec(at_::kSimPosition) + v * dt);
      return;
    }
    case 1: {
      D3DXVECTOR4 u;
      VectorSourceValueIn(t, at + op::kSubOffset, &u);
      a.SetVec(at_::kSimPosition, a.Vec(at_::kSimPosition) + u * dt);
      return;
    }
    // Kind 2 sets the position from its expression, while kind 4 integrates the expression as a
    // velocity.
    case 2:
      a.SetVec(at_::kSimPosition, ExpressionVector(t, a, at + op::kExpressionOffset));
      return;
    case 4:
      a.SetVec(at_::kSimPosition, a.Vec(at_::kSimPosition) + ExpressionVector(t, a, at + op::kExpressionOffset) * dt);
      return;
    // Kinds 5 to 7 run the sub-updater first, then derive the world position from the new
    // simulation position through the emission matrix, the frame matrix, or both in that order.
    case 5:
      ApplyUpdaterIn(t, at + op::kSubOffset, dt);
      a.SetVec(at_::kWorldPosition, Times(a.Vec(at_::kSimPosition), a.Mat(at_::kEmissionMatrix)));
      return;
    case 6:
      ApplyUpdaterIn(t, at + op::kSubOffset, dt);
      a.SetVec(at_::kWorldPosition, Times(a.Vec(at_::kSimPosition), a.FrameMatrix()));
      return;
    case 7:
      ApplyUpdaterIn(t, at + op::kSubOffset, dt);
      a.SetVec(at_::kWorldPosition,
               Times(Times(a.Vec(at_::kSimPosition), a.Mat(at_::kEmissionMatrix)), a.FrameMatrix()));
      return;
    case 8: {
      // Kind 8 derives velocity from the sub-updater's move. Example: a move from (0, 0, 0) to
      // (0.2, 0, 0) in 0.1 gives velocity (2, 0, 0). With too small a step the sub-updater still
      // runs but velocity is left alone.
      if (!(dt > 1e-6f)) {
        ApplyUpdaterIn(t, at + op::kSubOffset, dt);
        return;
      }
      const D3DXVECTOR4 before = a.Vec(at_::kSimPosition);
      ApplyUpdaterIn(t, at + op::kSubOffset, dt);
      a.SetVec(at_::kVelocity, (a.Vec(at_::kSimPosition) - before) / dt);
      return;
    }
    case 9: {
      // The position moves before the orientation, and the orientation record is linked rather
      // than inline.
      ApplyUpdaterIn(t, at + op::kOrientedSubOffset, dt);
      if (const DWORD orientation = LinkedAt(b, at, op::kOrientationOffset)) ApplyOrientationIn(t, orientation, dt);
      return;
    }
    case 10: {
      // The inverse is rebuilt from the orientation after the sub-updater, so anything that later
      // reads kInverseOrientation sees the two in step.
      ApplyUpdaterIn(t, at + op::kSubOffset, dt);
      D3DXMATRIX inverse;
      MatrixInverseRigid(&inverse, a.Mat(at_::kOrientation));
      a.SetMat(at_::kInverseOrientation, inverse);
      return;
    }
    default:
      return;
  }
}

// Implicit drag factor m q / (w m + dt q); no factor (0) where the
// denominator or any of mass, drag and step is zero.
float ImplicitFactor(float m, float q, float w, float dt) {
  // Example: m = 1, q = 2, w = 1 and dt = 0.5 give 2 / (1 + 1) = 1. With w = 1, the velocity after
  // applying −v times this factor is v m / (m + dt q), which shrinks toward zero without changing
  // sign for any positive step.
  if (!(m > 0.0f) || !(dt > 0.0f) || q == 0.0f) return 0.0f;
  const float den = w * m + dt * q;
  if (!(std::fabs(den) > 0.0f)) return 0.0f;
  const float f = m * q / den;
  // A non-finite result, for example from overflow, counts as no factor.
  return std::isfinite(f) ? f : 0.0f;
}

// The turbulence of a term or torque record: amplitude x the seeded noise
// vector at (age x frequency): one octave of VectorNoise1D with the seed
// shifting the input and the particle's slot permutation value as the
// lattice offset, so particles of one pool wander apart.
D3DXVECTOR4 Turbulence(const SMotionTarget& t, const CAttributes& a, DWORD at) {
  const SBlock b = BlockOf(t);
  // Reads the seed, frequency and amplitude from the record; age reads as 0 when the pool has
  // none.
  const float seed = LoadLeF32(b.block + at + op::kTermConstantOffset);
  const float frequency = LoadLeF32(b.block + at + op::kTurbulenceFrequency);
  const float amplitude = LoadLeF32(b.block + at + op::kTurbulenceAmplitude);
  D3DXVECTOR4 v;
  VectorNoise1D(&v, a.Float(psys::attr::kAge, 0.0f) * frequency + seed, t.pool->SlotValue(a.Particle()));
  v.w = 0.0f;
  return v * amplitude;
}

void ApplyForceTermIn(const SMotionTarget& t, DWORD at, D3DXVECTOR4* force, float dt) {
  const SBlock b = BlockOf(t);
  const CNesting nesting;
  if (!t.particle || !Enter(nesting, b.block, b.size, at, EOp::kForceTerm)) return;
  const CAttributes a(t);
  namespace at_ = psys::attr;
  const BYTE* r = b.block + at;
  const DWORD kind = Kind(b.block, at);
  // Mass, drag and turning default to 1, 0 and 0. Kinds that embed a vector source evaluate it
  // first into u, and other kinds leave u at zero. Every kind adds into *force, so terms
  // accumulate.
  const float m = a.Float(at_::kMass, 1.0f);
  const float c = a.Float(at_::kDrag, 0.0f);
  const float k = a.Float(at_::kTurning, 0.0f);
  const D3DXVECTOR4 v = a.Vec(at_::kVelocity);
  D3DXVECTOR4 u(0, 0, 0, 0);
  if ((kind >= 3 && kind <= 8) || kind == 11) VectorSourceValueIn(t, at + op::kTermSourceOffset, &u);
  if (kind == 13 || kind == 16) VectorSourceValueIn(t, at + op::kTermLateSourceOffset, &u);
  switch (kind) {
    // Kind 0 stores an acceleration's x, y and z at bytes 16 to 27 and scales it by mass; kind 1
    // adds its stored four-float force unchanged.
    case 0: {
      const D3DXVECTOR4 w(LoadLeF32(r + 16), LoadLeF32(r + 20), LoadLeF32(r + 24), 0.0f);
      *force += w * m;
      return;
    }
    case 1:
      *force += LoadVector(r + 16);
      return;
    // Kinds 2 and 3 are linear drag, absolute or relative to u. Kind 4 treats u as an
    // acceleration, kind 5 scales it by turning, and kind 8 adds it as a force.
    case 2:
      *force -= v * c;
      return;
    case 3:
      *force += (u - v) * c;
      return;
    case 4:
      *force += u * m;
      return;
    case 5:
      *force += u * k;
      return;
    case 6:
    // Both kinds turn p, the velocity's part across the unit vector of u, toward p + (v × u) times
    // a gain while keeping its length. Kind 6 works on p dt. Kind 7 scales by m / dt so that, once
    // integrated, the velocity's across part becomes a vector of the same length along n.
    case 7: {
      const D3DXVECTOR4 un = Normalized3(u);
      D3DXVECTOR4 p = v - un * Dot3(v, un);
      p.w = v.w;
      const D3DXVECTOR4 turn = Cross3(v, u);
      if (kind == 6) {
        const D3DXVECTOR4 q = p * dt;
        const D3DXVECTOR4 n = Normalized3(q + turn * (dt * k));
        const float l = Length3(q);
        *force += D3DXVECTOR4(l * n.x - q.x, l * n.y - q.y, l * n.z - q.z, -q.w);
        return;
      }
      // Kind 7 does nothing when u or p is nearly zero, or without a positive mass and step.
      if (Dot3(u, u) <= 1e-6f || Length3(p) <= 1e-6f || !(m > 0.0f) || !(dt > 0.0f)) return;
      const D3DXVECTOR4 n = Normalized3(p + turn * ((dt / m) * k));
      const float l = Length3(p);
      const float s = m / dt;
      *force += D3DXVECTOR4(s * (l * n.x - p.x), s * (l * n.y - p.y), s * (l * n.z - p.z), 0.0f);
      return;
    }
    case 8:
      *force += u;
      return;
    case 9:
      *force += Turbulence(t, a, at);
      return;
    // Kinds 10 to 13 are implicit forms of drag. Kinds 10 and 11 are linear; kinds 12 and 13 grow
    // with speed, using q = c (|v| + w) and the stored w again in the denominator.
    case 10:
      *force -= v * ImplicitFactor(m, c, 1.0f, dt);
      return;
    case 11:
      *force += (u - v) * ImplicitFactor(m, c, 1.0f, dt);
      return;
    case 12: {
      const float w = LoadLeF32(r + 16);
      *force -= v * ImplicitFactor(m, c * (Length3(v) + w), w, dt);
      return;
    }
    case 13: {
      const float w = LoadLeF32(r + 16);
      const D3DXVECTOR4 d = u - v;
      *force += d * ImplicitFactor(m, c * (Length3(d) + w), w, dt);
      return;
    }
    // This is drag per body axis. The relative velocity is taken into the body frame, axis i keeps
    // e_i a_i / (a_i + m / (dt c)), and the result is returned to world space and scaled by m /
    // dt. Example: a_i = 1, m = 1, dt = 0.5 and c = 2 give a ratio of 1, so the step closes half
    // of that axis's relative velocity.
    case 14:
    case 16: {
      if (!(m > 0.0f) || !(dt > 0.0f) || !(c > 0.0f)) return;
      const D3DXVECTOR4 d = Times(u - v, a.Mat(at_::kInverseOrientation));
      const float ratio = m / (dt * c);
      float e[3] = {d.x, d.y, d.z};
      for (int i = 0; i < 3; ++i) {
        const float ai = LoadLeF32(r + 16 + 4 * i);
        const float den = ai + ratio;
        e[i] = std::fabs(den) > 0.0f ? e[i] * ai / den : 0.0f;
      }
      const D3DXVECTOR4 back = Times(D3DXVECTOR4(e[0], e[1], e[2], 0.0f), a.Mat(at_::kOrientation));
      *force += back * (m / dt);
      return;
    }
    case 15:
      *force += ExpressionVector(t, a, at + op::kExpressionOffset);
      return;
    default:
      return;
  }
}

void VectorSourceValueIn(const SMotionTarget& t, DWORD at, D3DXVECTOR4* out) {
  *out = D3DXVECTOR4(0, 0, 0, 0);
  const SBlock b = BlockOf(t);
  const CNesting nesting;
  if (!t.particle || !Enter(nesting, b.block, b.size, at, EOp::kVectorSource)) return;
  const CAttributes a(t);
  namespace at_ = psys::attr;
  const DWORD kind = Kind(b.block, at);
  // Each kind samples its fields at either the simulation position or the world position.
  const D3DXVECTOR4 local = a.Vec(at_::kSimPosition);
  const D3DXVECTOR4 world = a.Vec(at_::kWorldPosition);
  // Kinds 0 and 7 sample at the simulation position. Kinds 1 to 3 and 8 sample at the world
  // position and bring the result through the frame inverse, the local frame, or both. Kind 9
  // takes the world position into the frame's space before sampling. Kinds 7 and 8 lend the field
  // the particle's spawn context.
  if (kind <= 3 || (kind >= 7 && kind <= 9)) {
    const DWORD f = LinkedAt(b, at, op::kSourceFieldOffset);
    if (!f) return;
    switch (kind) {
      case 0:
        *out = FieldFor(t, a, f, local, false);
        return;
      case 1:
        *out = Times(FieldFor(t, a, f, world, false), a.FrameInverse());
        return;
      case 2:
        *out = Times(FieldFor(t, a, f, world, false), a.Mat(at_::kLocalFrame));
        return;
      case 3:
        *out = Times(Times(FieldFor(t, a, f, world, false), a.FrameInverse()), a.Mat(at_::kLocalFrame));
        return;
      case 7:
        *out = FieldFor(t, a, f, local, true);
        return;
      case 8:
        *out = Times(FieldFor(t, a, f, world, true), a.Mat(at_::kLocalFrame));
        return;
      default:  // 9
        *out = Times(FieldFor(t, a, f, Times(world, a.FrameInverse()), false), a.Mat(at_::kLocalFrame));
        return;
    }
  }
  // In the list kinds the first localCount fields are sampled at the simulation position and the
  // rest at the world position (kind 10 samples all of them locally). Only the world part is
  // transformed, in a way that depends on the kind, and localCount is clamped to the entries kept.
  if (kind <= 12) {
    const DWORD count = ListEntries(b.size, at, op::kFieldTableOffset, LoadLeU32(b.block + at + op::kListCountOffset),
                                    op::kMaxListCount);
    const DWORD localCount = std::min(count, LoadLeU32(b.block + at + op::kLocalCountOffset));
    // Below kind 10 no field is told, whatever this value holds.
    const DWORD toldEnd = kind >= 10 ? LoadLeU32(b.block + at + op::kToldEndOffset) : localCount;
    D3DXVECTOR4 localPart(0, 0, 0, 0), worldPart(0, 0, 0, 0);
    for (DWORD i = 0; i < count; ++i) {
      const DWORD f = LinkedAt(b, at, op::kFieldTableOffset + 4 * i);
      if (!f) continue;
      const bool told = IsToldListField(kind, i, localCount, toldEnd);
      if (i < localCount || kind == 10)
        localPart += FieldFor(t, a, f, local, told);
      else
        worldPart += FieldFor(t, a, f, world, told);
    }
    switch (kind) {
      case 4:
        worldPart = Times(worldPart, a.FrameInverse());
        break;
      case 5:
      case 11:
        worldPart = Times(worldPart, a.Mat(at_::kLocalFrame));
        break;
      case 6:
      case 12:
        worldPart = Times(Times(worldPart, a.FrameInverse()), a.Mat(at_::kLocalFrame));
        break;
      default:
        break;
    }
    *out = localPart + worldPart;
    return;
  }
  // Providers 13..20: the slot's provider as the pool took it.
  const DWORD slot = LoadLeU32(b.block + at + op::kSlotOffset);
  D3DXVECTOR4 v(0, 0, 0, 0);
  // The provider runs, at the world position, only when the pool has a provider table, the slot is
  // in range with a provider set, and preparation has marked the slot taken; otherwise v stays
  // zero.
  if (t.providers && slot < kEffectVectorProviderCount && t.providers[slot] &&
      LoadLeU32(b.block + at + op::kSlotTakenOffset) != 0)
    t.providers[slot](&v, world);
  // Kinds 13 to 20 cycle through four transforms: 13 and 17 use none, 14 and 18 the frame inverse,
  // 15 and 19 the local frame, and 16 and 20 both. Kinds from 17 on then add their embedded
  // sub-source.
  switch ((kind - 13) % 4) {
    case 1:
      v = Times(v, a.FrameInverse());
      break;
    case 2:
      v = Times(v, a.Mat(at_::kLocalFrame));
      break;
    case 3:
      v = Times(Times(v, a.FrameInverse()), a.Mat(at_::kLocalFrame));
      break;
    default:
      break;
  }
  if (kind >= 17) {
    D3DXVECTOR4 sub;
    VectorSourceValueIn(t, at + op::kSubSourceOffset, &sub);
    v += sub;
  }
  *out = v;
}

// --- Orientation ---

void RotateAxesIn(D3DXMATRIX* m, const D3DXVECTOR4& v, float h) {
  // The turn angle is atan(θ) for θ = |v h|, not θ itself, since cos = 1/√(1 + θ²) and sin = θ/√(1
  // + θ²). Example: θ = 1 turns 45 degrees, a small θ turns about θ, and no step reaches a quarter
  // turn. A zero or non-finite θ leaves m as it is.
  const D3DXVECTOR4 u = v * h;
  const float theta2 = u.x * u.x + u.y * u.y + u.z * u.z;
  if (!(theta2 > 0.0f) || !std::isfinite(theta2)) return;
  const float theta = std::sqrt(theta2);
  const float root = std::sqrt(1.0f + theta2);
  const D3DXVECTOR4 n(u.x / theta, u.y / theta, u.z / theta, 0.0f);
  TurnAxes(m, Rot(n, 1.0f / root, theta / root));
}

// [a]: v [a] = a x v.
D3DXMATRIX Skew(const D3DXVECTOR4& a) {
  D3DXMATRIX m;
  std::memset(&m, 0, sizeof(m));
  m._12 = a.z, m._13 = -a.y;
  m._21 = -a.z, m._23 = a.x;
  m._31 = a.y, m._32 = -a.x;
  return m;
}

// Multiplies component by component, for per-axis scaling by a stored vector.
D3DXVECTOR4 Scaled4(const D3DXVECTOR4& a, const D3DXVECTOR4& k) {
  return {a.x * k.x, a.y * k.y, a.z * k.z, a.w * k.w};
}

// Sums the torque terms, then steps the spin w by solving M Δw = applied torque, where M is built
// from the world-space inertia Iw and, scaled by dt, terms in w's skew matrix S. The first form
// uses the commutator S Iw − Iw S. Form B subtracts w × L (with L = w Iw) from the torque and puts
// Iw S and L's skew matrix into M.
void ApplySpin(const SMotionTarget& t, const CAttributes& a, DWORD at, float dt, bool formB) {
  const SBlock b = BlockOf(t);
  namespace at_ = psys::attr;
  D3DXVECTOR4 torque(0, 0, 0, 0);
  ForEachListed(b.block, b.size, at, op::kTorqueCountOffset, op::kTorqueTableOffset,
                [&](DWORD term) { ApplyTorqueTermIn(t, term, &torque, dt); });
  D3DXMATRIX R = a.Mat(at_::kOrientation);
  const D3DXMATRIX inverse = a.Mat(at_::kInverseOrientation);
  D3DXVECTOR4 w = a.Vec(at_::kSpin);
  D3DXMATRIX scaled, Iw, M;
  MatrixScaleColumns(&scaled, a.Vec(at_::kInertia), inverse);
  Iw = Product(scaled, R);
  const D3DXMATRIX S = Skew(w);
  D3DXVECTOR4 applied = torque;
  if (!formB) {
    D3DXMATRIX commutator = Product(S, Iw);
    commutator -= Product(Iw, S);
    MatrixMultiplyAdd(&M, Iw, commutator, dt);
  } else {
    const D3DXVECTOR4 L = Times(D3DXVECTOR4(w.x, w.y, w.z, 0.0f), Iw);
    applied = torque - Cross3(w, L);
    applied.w = torque.w;
    D3DXMATRIX step;
    MatrixMultiplyAdd(&step, Iw, Product(Iw, S), dt);
    MatrixMultiplySubtract(&M, step, Skew(L), dt);
  }
  // A singular M (no inertia on some axis) leaves the spin as it is.
  const float det = M._11 * (M._22 * M._33 - M._23 * M._32) - M._12 * (M._21 * M._33 - M._23 * M._31) +
                    M._13 * (M._21 * M._32 - M._22 * M._31);
  // Only the upper 3×3 determinant is tested, and a spin that turns non-finite is not stored.
  if (std::fabs(det) > 1e-12f && std::isfinite(det)) {
    D3DXMATRIX Minv;
    MatrixInverseAffine(&Minv, M);
    const D3DXVECTOR4 dw = Times(applied, Minv);
    w.x += dt * dw.x, w.y += dt * dw.y, w.z += dt * dw.z;
    if (std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z)) a.SetVec(at_::kSpin, w);
  }
  // The spin is read back from the particle, so the turn uses the stored spin: the new one, or the
  // old one when the solve was skipped. The inverse orientation is then rebuilt to match.
  w = a.Vec(at_::kSpin);
  RotateAxesIn(&R, w, dt);
  a.SetMat(at_::kOrientation, R);
  D3DXMATRIX rigid;
  MatrixInverseRigid(&rigid, R);
  a.SetMat(at_::kInverseOrientation, rigid);
}

// Turns R so that row `ra` points along `v` (kind 6).
void AlignRow(D3DXMATRIX* R, int ra, int rc, const D3DXVECTOR4& v) {
  // A velocity whose squared length is under 1e-6 gives no turn. c is the cosine between the row
  // and v. A nearly parallel row stays, while a nearly opposite one is flipped together with row
  // rc, a half turn that keeps the determinant's sign.
  const float vv = Dot3(v, v);
  if (vv < 1e-6f) return;
  const D3DXVECTOR4 row = Row(*R, ra);
  const float d = std::sqrt(Dot3(row, row) * vv);
  if (!(d > 0.0f)) return;
  const float c = Dot3(row, v) / d;
  if (1.0f - c < 0.001f) return;
  if (1.0f + c < 0.001f) {
    SetRow(R, ra, -Row(*R, ra));
    SetRow(R, rc, -Row(*R, rc));
    return;
  }
  // n has the length of the angle's sine, since d is the product of both lengths. Example: row (1,
  // 0, 0) and v (0, 2, 0) give d = 2, c = 0, n = (0, 0, 1) and s = 1, a quarter turn.
  D3DXVECTOR4 n = Cross3(row, v) / d;
  const float s = Length3(n);
  n = Normalized3(n);
  TurnAxes(R, Rot(n, c, s));
}

// Kinds that break out of the switch store the turned R at the end. Kinds that return either write
// their own attributes (spin, world matrix) or leave the orientation unchanged.
void ApplyOrientationIn(const SMotionTarget& t, DWORD at, float dt) {
  const SBlock b = BlockOf(t);
  const CNesting nesting;
  if (!t.particle || !Enter(nesting, b.block, b.size, at, EOp::kOrientation)) return;
  const CAttributes a(t);
  namespace at_ = psys::attr;
  const BYTE* r = b.block + at;
  const DWORD kind = Kind(b.block, at);
  D3DXMATRIX R = a.Mat(at_::kOrientation);
  switch (kind) {
    case 1:
    case 13:
      ApplySpin(t, a, at, dt, kind == 13);
      return;
    case 2:
    case 14: {
      D3DXVECTOR4 u;
      VectorSourceValueIn(t, at + op::kOrientSourceOffset, &u);
      // Kind 2 scales u by dt here and RotateAxesIn scales by dt again, so kind 2 turns by u dt²
      // before the angle law; kind 14 scales once.
      if (kind == 2) u *= dt;
      // An optional per-particle scale float sits at a signed offset in the record; an offset that
      // is negative or past the record's size means none.
      const auto scaleAt = static_cast<std::int32_t>(LoadLeU32(r + op::kScaleFieldOffset));
      if (scaleAt >= 0 && static_cast<std::uint64_t>(scaleAt) + 4 <= t.pool->RecordSize())
        u *= LoadLeF32(t.particle + scaleAt);
      RotateAxesIn(&R, u, dt);
      break;
    }
    case 3:
    case 15: {
      D3DXVECTOR4 u;
      VectorSourceValueIn(t, at + op::kOrientSourceOffset, &u);
      if (std::fabs(u.x) < 1e-6f && std::fabs(u.y) < 1e-6f && std::fabs(u.z) < 1e-6f) return;
      u = Normalized3(u);
      D3DXVECTOR4 axis = LoadVector(r + op::kAxisOffset);
      // Kind 3 composes R on the right with the rotation that takes its fixed axis onto the unit
      // vector of u. Kind 15 first carries the axis through R and then turns the axes, skipping
      // nearly parallel cases (c² ≥ 0.999).
      if (kind == 3) {
        axis.w = 0.0f;
        const float c = Dot3(axis, u);
        const D3DXVECTOR4 n = Normalized3(Cross3(axis, u));
        if (Dot3(n, n) == 0.0f) return;
        R = Product(R, Rot(n, c, std::sqrt(std::max(0.0f, 1.0f - c * c))));
      } else {
        const D3DXVECTOR4 carried = Times(axis, R);
        const float c = Dot3(carried, u);
        if (c * c >= 0.999f) return;
        const D3DXVECTOR4 n = Normalized3(Cross3(carried, u));
        TurnAxes(&R, Rot(n, c, std::sqrt(1.0f - c * c)));
      }
      break;
    }
    case 4:
      RotateAxesIn(&R, ExpressionVector(t, a, at + op::kNestedOffset), dt);
      break;
    case 5: {
      // Only rows 0 to 2 are replaced, so R's row 3 is kept.
      D3DXMATRIX m = IdentityMatrix();
      EvalMatrixExpression(b.block + at + op::kNestedOffset, b.size - at - op::kNestedOffset, a.Expression(), &m);
      for (int i = 0; i < 3; ++i) SetRow(&R, i, Row(m, i));
      break;
    }
    case 6:
    case 7: {
      // Kind 6 aligns row ra with the velocity. Kind 7 builds a frame from the velocity and the
      // world's y axis: row ra along v, row rc across both, and row rb completing the frame.
      const int ra = r[op::kRowsOffset], rb = r[op::kRowsOffset + 1], rc = r[op::kRowsOffset + 2];
      const D3DXVECTOR4 v = a.Vec(at_::kVelocity);
      if (kind == 6) {
        AlignRow(&R, ra, rc, v);
        break;
      }
      const float comp[3] = {v.x, v.y, v.z};
      // When v has almost no component at indices ra and rc, for example with ra 0, rc 2 and v
      // along y, the cross product with (0, 1, 0) can vanish. Kind 7 then falls back to AlignRow,
      // and does nothing when v is nearly zero.
      if (std::fabs(comp[rc]) < 1e-6f && std::fabs(comp[ra]) < 1e-6f) {
        if (std::fabs(comp[rb]) < 1e-6f) return;
        AlignRow(&R, ra, rc, v);
        break;
      }
      const D3DXVECTOR4 rowA = Normalized3(v);
      const D3DXVECTOR4 rowC = Normalized3(Cross3(D3DXVECTOR4(0, 1, 0, 0), rowA));
      const D3DXVECTOR4 rowB = Cross3(rowA, rowC);
      SetRow(&R, ra, rowA);
      SetRow(&R, rc, rowC);
      // Only x, y and z of row rb are written; its w stays as it was.
      R.m[rb][0] = rowB.x, R.m[rb][1] = rowB.y, R.m[rb][2] = rowB.z;
      break;
    }
    case 8:
    case 9:
    case 10: {
      // The nested orientation runs first. The world matrix is then the new orientation times the
      // emission matrix (except for kind 9) and the frame matrix (except for kind 8), in that
      // order.
      ApplyOrientationIn(t, at + op::kNestedOffset, dt);
      const D3DXMATRIX turned = a.Mat(at_::kOrientation);
      D3DXMATRIX world = turned;
      if (kind != 9) world = Product(world, a.Mat(at_::kEmissionMatrix));
      if (kind != 8) world = Product(world, a.FrameMatrix());
      a.SetMat(at_::kWorldMatrix, world);
      return;
    }
    case 11:
    case 12: {
      // Kind 11 subtracts the pivot's image from the world matrix's translation row before the
      // nested orientation runs. Both kinds then add the pivot's image under the new world matrix.
      const D3DXVECTOR4 pivot = a.Vec(at_::kPivot);
      if (kind == 11) {
        D3DXMATRIX world = a.Mat(at_::kWorldMatrix);
        SetRow(&world, 3, Row(world, 3) - Times(pivot, world));
        a.SetMat(at_::kWorldMatrix, world);
      }
      ApplyOrientationIn(t, at + op::kNestedOffset, dt);
      D3DXMATRIX world = a.Mat(at_::kWorldMatrix);
      SetRow(&world, 3, Row(world, 3) + Times(pivot, world));
      a.SetMat(at_::kWorldMatrix, world);
      return;
    }
    default:
      return;
  }
  a.SetMat(at_::kOrientation, R);
}

void ApplyTorqueTermIn(const SMotionTarget& t, DWORD at, D3DXVECTOR4* T, float dt) {
  const SBlock b = BlockOf(t);
  const CNesting nesting;
  if (!t.particle || !Enter(nesting, b.block, b.size, at, EOp::kTorqueTerm)) return;
  const CAttributes a(t);
  namespace at_ = psys::attr;
  const BYTE* r = b.block + at;
  const DWORD kind = Kind(b.block, at);
  // Kinds 3 to 6 and 11 first evaluate their vector source into u, and every kind adds into *T.
  // The lever is the stored vector with w cleared.
  D3DXVECTOR4 u(0, 0, 0, 0);
  if ((kind >= 3 && kind <= 6) || kind == 11) VectorSourceValueIn(t, at + op::kTorqueSourceOffset, &u);
  const D3DXVECTOR4 w = a.Vec(at_::kSpin);
  const D3DXVECTOR4 stored = LoadVector(r + op::kTorqueVectorOffset);
  const D3DXVECTOR4 lever(stored.x, stored.y, stored.z, 0.0f);
  // Adds only x, y and z, leaving the torque's w as the caller had it.
  const auto addXYZ = [&](const D3DXVECTOR4& v) { T->x += v.x, T->y += v.y, T->z += v.z; };
  switch (kind) {
    // Kinds 0 and 1 add the stored torque, in world space or turned from the body frame by the
    // orientation. Kind 2 damps the spin per body axis by the stored factors.
    case 0:
      *T += stored;
      return;
    case 1:
      *T += Times(stored, a.Mat(at_::kOrientation));
      return;
    case 2:
      *T -= Times(Scaled4(Times(w, a.Mat(at_::kInverseOrientation)), stored), a.Mat(at_::kOrientation));
      return;
    case 3:
      *T += u;
      return;
    // Kind 4 drags the spin toward u per body axis, kind 5 adds the torque of force u at the
    // lever, and kind 6 turns u from the body frame.
    case 4:
      *T += Times(Scaled4(Times(u - w, a.Mat(at_::kInverseOrientation)), stored), a.Mat(at_::kOrientation));
      return;
    case 5:
      addXYZ(Cross3(lever, u));
      return;
    case 6:
      *T += Times(u, a.Mat(at_::kOrientation));
      return;
    case 7:
      *T += Turbulence(t, a, at);
      return;
    case 8:
      *T += ExpressionVector(t, a, at + op::kExpressionOffset);
      return;
    // The listed force terms are summed into a force applied at the lever. For example, a force
    // (0, 1, 0) at lever (1, 0, 0) adds (0, 0, 1).
    case 9: {
      D3DXVECTOR4 F(0, 0, 0, 0);
      ForEachListed(b.block, b.size, at, op::kTorqueTermCountOffset, op::kTorqueTermTableOffset,
                    [&](DWORD term) { ApplyForceTermIn(t, term, &F, dt); });
      addXYZ(Cross3(lever, F));
      return;
    }
    case 10: {
      D3DXVECTOR4 V(0, 0, 0, 0);
      ApplyTorqueTermIn(t, at + op::kTorqueNestedOffset, &V, dt);
      // Kind 10 scales a nested torque term by a particle float at a signed record offset; an
      // offset outside the record gives 0, and so no torque.
      const auto floatAt = static_cast<std::int32_t>(LoadLeU32(r + op::kTorqueFloatOffset));
      const float f = floatAt >= 0 && static_cast<std::uint64_t>(floatAt) + 4 <= t.pool->RecordSize()
                          ? LoadLeF32(t.particle + floatAt)
                          : 0.0f;
      addXYZ(V * f);
      return;
    }
    case 11:
      // The stored lever is first turned from the body frame into world space.
      addXYZ(Cross3(Times(stored, a.Mat(at_::kOrientation)), u));
      return;
    default:
      return;
  }
}

}  // namespace psys::motion

// The public entry points forward into the namespace; field walks start at depth 1 through the
// defaults declared above.
bool ValidateUpdater(const SMotionCheck& c, DWORD at, DWORD depth) {
  return psys::motion::ValidateUpdaterIn(c, at, depth);
}
bool ValidateForceTerm(const SMotionCheck& c, DWORD at, DWORD depth) {
  return psys::motion::ValidateForceTermIn(c, at, depth);
}
bool ValidateVectorSource(const SMotionCheck& c, DWORD at, DWORD depth) {
  return psys::motion::ValidateVectorSourceIn(c, at, depth);
}
// Notes a record whose state words sit at `state` for `stateBytes`: the bytes around them as read
// and the words themselves as written. Example: at 100, bytes 40, state 8 and stateBytes 8 give
// the reads {100, 8} and {116, 24} and the write {108, 8}. A record that ends at or before `state`
// notes no write.
void NoteWithState(RecordRanges* writes, RecordRanges* reads, DWORD at, std::uint64_t bytes, DWORD state,
                   DWORD stateBytes, ERecordKind kind) {
  const std::uint64_t stateEnd = std::uint64_t{state} + stateBytes;
  if (reads) {
    reads->emplace_back(at, std::min<std::uint64_t>(bytes, state));
    if (bytes > stateEnd) reads->emplace_back(static_cast<DWORD>(at + stateEnd), bytes - stateEnd);
  }
  if (writes && bytes > state) writes->emplace_back(at + state, stateBytes, kind);
}
void NoteTrack(const BYTE* block, DWORD size, DWORD at, DWORD length, RecordRanges* writes, RecordRanges* reads) {
  // A track with no prepared word is only read. Otherwise its range is stretched to cover that
  // word, and the word is noted as written.
  const DWORD word = at < size ? TrackPreparedWord(block + at, size - at) : 0;
  if (word == 0) {
    if (reads) reads->emplace_back(at, length);
    return;
  }
  NoteWithState(writes, reads, at, std::max<std::uint64_t>(length, word + 4ull), word, 4,
                ERecordKind::kExpressionState);
}
bool ValidateOrientation(const SMotionCheck& c, DWORD at, DWORD depth) {
  return psys::motion::ValidateOrientationIn(c, at, depth);
}
bool ValidateTorqueTerm(const SMotionCheck& c, DWORD at, DWORD depth) {
  return psys::motion::ValidateTorqueTermIn(c, at, depth);
}
bool ValidateForceField(const SMotionCheck& c, DWORD at, DWORD depth) {
  return psys::motion::ValidateForceFieldIn(c, at, depth);
}
bool ValidateFieldWeight(const SMotionCheck& c, DWORD at, DWORD depth, DWORD ownerKind) {
  return psys::motion::ValidateFieldWeightIn(c, at, depth, ownerKind);
}
bool ValidateFalloff(const SMotionCheck& c, DWORD at, DWORD depth) {
  return psys::motion::ValidateFalloffIn(c, at, depth);
}
void ResetForceField(const SFieldEnv& env, DWORD at) {
  psys::motion::ResetForceFieldIn(env, at);
}
void UpdateForceField(const SFieldEnv& env, DWORD at, float dt) {
  psys::motion::UpdateForceFieldIn(env, at, dt);
}
void ForceFieldValue(const SFieldEnv& env, DWORD at, const D3DXVECTOR4& point, D3DXVECTOR4* out) {
  psys::motion::ForceFieldValueIn(env, at, point, out);
}
// Rewrites the nonzero frame word of each reachable composite into the block offset it resolves
// to, and lists each field and frame pair in `out`.
void BindFieldFrames(BYTE* block, DWORD size, DWORD at, std::vector<std::pair<DWORD, DWORD>>* out) {
  // Checked fields nest at most op::kMaxDepth deep; the walk keeps to that.
  const auto walk = [&](const auto& self, DWORD field, DWORD depth) -> void {
    if (depth > psys::op::kMaxDepth || std::uint64_t{field} + fd::kBaseSize[0] > size ||
        psys::motion::Kind(block, field) % fd::kWeightedKinds != 0)
      return;
    // A field already bound is skipped, because its word now holds a resolved offset that must not
    // be resolved a second time; this also ends walks that come back to a bound field.
    for (const auto& bound : *out)
      if (bound.first == field) return;
    DWORD frame = 0;
    if (LoadLeU32(block + field + fd::kFrameSourceOffset) != 0 &&
        psys::Target(block, size, field, fd::kFrameSourceOffset, &frame)) {
      StoreU32(block + field + fd::kFrameSourceOffset, frame);
      out->emplace_back(field, frame);
    }
    const DWORD count = psys::motion::ListEntries(
        size, field, fd::kSubTableOffset, LoadLeU32(block + field + fd::kSubCountOffset), psys::op::kMaxListCount);
    for (DWORD i = 0; i < count; ++i) {
      DWORD sub = 0;
      if (psys::Target(block, size, field, fd::kSubTableOffset + 4 * i, &sub)) self(self, sub, depth + 1);
    }
  };
  // A null block or a null output list binds nothing.
  if (block && out) walk(walk, at, 1);
}
float FalloffValue(const SFieldEnv& env, DWORD at, float x) {
  return psys::motion::FalloffValueIn(env, at, x);
}
void PrepareUpdater(BYTE* block, DWORD size, DWORD at) {
  psys::motion::PrepareUpdaterIn(block, size, at);
}
void ApplyUpdater(const SMotionTarget& t, DWORD at, float dt) {
  psys::motion::ApplyUpdaterIn(t, at, dt);
}
void ApplyForceTerm(const SMotionTarget& t, DWORD at, D3DXVECTOR4* force, float dt) {
  psys::motion::ApplyForceTermIn(t, at, force, dt);
}
void VectorSourceValue(const SMotionTarget& t, DWORD at, D3DXVECTOR4* out) {
  psys::motion::VectorSourceValueIn(t, at, out);
}
void ApplyOrientation(const SMotionTarget& t, DWORD at, float dt) {
  psys::motion::ApplyOrientationIn(t, at, dt);
}
void ApplyTorqueTerm(const SMotionTarget& t, DWORD at, D3DXVECTOR4* torque, float dt) {
  psys::motion::ApplyTorqueTermIn(t, at, torque, dt);
}
void RotateAxes(D3DXMATRIX* m, const D3DXVECTOR4& v, float h) {
  psys::motion::RotateAxesIn(m, v, h);
}
