// What moves particles after their initialisation: updaters (a pool's
// motion integrator is one), force terms and vector sources; orientation
// operators and torque terms that turn a particle's orientation matrix; the
// force fields of a particle-system block (constants, attractors, dipoles,
// line fields, vortices, noise, composites) with their weights and
// falloffs. Layouts in ParticleFormat.h (namespaces op, field, weight,
// falloff).
//
// Every record is checked once at load (the Validate* functions): kinds in
// range, every field and sub-record inside the block, chains of records at
// most psys::op::kMaxDepth deep (so no record reaches itself) and a bounded
// number of records per tree. The run-time functions then read checked
// records by block offset; they never follow an address kept in data, and
// their walks keep to the checked list counts and depth and to records
// wholly inside the block, whatever the block holds by then.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "effect/EffectVectorProviders.h"
#include "effect/ParticleExpression.h"
#include "effect/ParticleTrack.h"
#include "platform/d3dx9/D3DX9.h"

class CParticlePool;

// What a noted range of a block holds. The program writes into records of
// these kinds at run time; two ranges of different kinds are different
// records even when they cover the same bytes. Ranges only read carry
// kRead.
enum class ERecordKind : BYTE {
  kRead,
  kHeader,
  kEmitter,
  kSpawner,
  kPool,
  kTemplate,
  kSubEmitter,
  kShape,
  kRegion,
  kField,
  kWeight,
  kFalloff,
  kFrame,
  // The prepared and mode words of an operator (bytes 8 to 16).
  kOperatorState,
  // The slot-taken word of a provider vector source.
  kSourceSlot,
  // The prepared word of an expression (operators' and tracks').
  kExpressionState,
};

// Bytes {at, at + bytes} of a record of `kind` in a block.
struct SRecordRange {
  SRecordRange(DWORD at_, std::uint64_t bytes_, ERecordKind kind_ = ERecordKind::kRead)
      : at(at_), bytes(bytes_), kind(kind_) {}
  DWORD at;
  std::uint64_t bytes;
  ERecordKind kind;
  auto operator<=>(const SRecordRange&) const = default;
};
using RecordRanges = std::vector<SRecordRange>;

// Notes an operator-like record of `bytes` at `at` whose words at
// [at + state, at + state + stateBytes) the program writes (noted in
// `writes` as `kind`) while it only reads the rest (noted in `reads`).
void NoteWithState(RecordRanges* writes, RecordRanges* reads, DWORD at, std::uint64_t bytes, DWORD state,
                   DWORD stateBytes, ERecordKind kind);
// Notes a checked track of `length` bytes at `at`: read, but for the
// prepared word of the expression it (or the track it wraps) holds.
void NoteTrack(const BYTE* block, DWORD size, DWORD at, DWORD length, RecordRanges* writes, RecordRanges* reads);

// What the checks need: the block, and the block's list of force fields
// (the only fields a vector source may name; null: none).
struct SMotionCheck {
  const BYTE* block = nullptr;
  DWORD size = 0;
  const std::vector<DWORD>* fields = nullptr;
  // Records still allowed in the tree being checked; each record visited
  // spends one.
  mutable DWORD budget = 4096;
  // Where the checked records' bytes are noted (null: not noted): the
  // records the program writes at run time (force fields, their weights and
  // falloffs, composites' own frame records), and those it only reads
  // (operators with their lists and expressions, fields' tracks and track
  // tables). The block's check keeps the one apart from the other.
  RecordRanges* writes = nullptr;
  RecordRanges* reads = nullptr;
};
bool ValidateUpdater(const SMotionCheck& check, DWORD at, DWORD depth);
bool ValidateForceTerm(const SMotionCheck& check, DWORD at, DWORD depth);
bool ValidateVectorSource(const SMotionCheck& check, DWORD at, DWORD depth);
bool ValidateOrientation(const SMotionCheck& check, DWORD at, DWORD depth);
bool ValidateTorqueTerm(const SMotionCheck& check, DWORD at, DWORD depth);
bool ValidateForceField(const SMotionCheck& check, DWORD at, DWORD depth);
bool ValidateFieldWeight(const SMotionCheck& check, DWORD at, DWORD depth, DWORD ownerKind);
bool ValidateFalloff(const SMotionCheck& check, DWORD at, DWORD depth);

// The run-time view of a block for force fields: its bytes, and the
// resolver that turns frame-source references into frame records.
struct SFieldEnv {
  BYTE* block = nullptr;
  DWORD size = 0;
  const IRecordResolver* frames = nullptr;
  IFieldFrameHost* frameHost = nullptr;
};
// The composites at `at` and below it that carry a frame source of their
// own: each one's frame offset (relative to the field in data) becomes the
// block reference of its frame record, once; {field, frame record} pairs
// are appended to `out` (a field already there is skipped).
void BindFieldFrames(BYTE* block, DWORD size, DWORD at, std::vector<std::pair<DWORD, DWORD>>* out);
// Reset: prepares the field's tracks and weight, copies the initial
// parameter values over the current ones, time 0 (sub-fields too).
void ResetForceField(const SFieldEnv& env, DWORD at);
// A frame: the field's tracks, the weight's cached time, sub-fields, then
// time += dt.
void UpdateForceField(const SFieldEnv& env, DWORD at, float dt);
// The field's vector at `point` (four components).
void ForceFieldValue(const SFieldEnv& env, DWORD at, const D3DXVECTOR4& point, D3DXVECTOR4* out);
// The value of falloff record `at` for x (kind 5 runs its expression).
float FalloffValue(const SFieldEnv& env, DWORD at, float x);

// One particle an operator works on, with the pool whose attribute table
// says where its attributes lie.
struct SMotionTarget {
  CParticlePool* pool = nullptr;
  BYTE* particle = nullptr;
  // The pool's vector providers, taken when the pool was prepared.
  const EffectVectorProvider* providers = nullptr;
};

// Preparation (once, when the owning pool is reset): expressions, noise
// tables, providers' slots; sets each record's prepared flag.
void PrepareUpdater(BYTE* block, DWORD size, DWORD at);
// Applies updater `at` to the particle.
void ApplyUpdater(const SMotionTarget& target, DWORD at, float dt);
// Adds force term `at`'s force for the particle to `force`.
void ApplyForceTerm(const SMotionTarget& target, DWORD at, D3DXVECTOR4* force, float dt);
// The value of vector source `at` for the particle.
void VectorSourceValue(const SMotionTarget& target, DWORD at, D3DXVECTOR4* out);
// Applies orientation operator `at` to the particle.
void ApplyOrientation(const SMotionTarget& target, DWORD at, float dt);
// Adds torque term `at`'s torque for the particle to `torque`.
void ApplyTorqueTerm(const SMotionTarget& target, DWORD at, D3DXVECTOR4* torque, float dt);

// `Rotate`: turns the first three rows of `m` by the rotation vector v x h
// (the angle atan(|v h|): close to |v h| for small steps, always below 90
// degrees); a zero vector or step leaves m unchanged.
void RotateAxes(D3DXMATRIX* m, const D3DXVECTOR4& v, float h);
