/*
 * Checks a particle system stored as one byte block and then runs it in place.
 * ValidateParticleSystem reads the lists of emitters, spawners, pools and force fields, including
 * the pools nested in sub-system pools, and rejects a block where a record written at run time
 * shares bytes with another written record or with a read-only one; MeasureParticleElement uses
 * this check to size the element. CEffectParticle::Load copies a valid block into aligned memory,
 * gives each frame record a slot (emitters first, then the fields' own frames), makes one pool
 * object per pool record and binds the listed ones. Each Advance runs the stop fade, updates the
 * frames, fields and listed pools, and then lets enabled emitters run their tracks and emit.
 * Emissions, bursts and commands all reach the pools through EmitPoints, SpawnAtPoint and
 * SpawnerSpawn; they share a spawn budget and per-pool full flags that Advance resets.
 */
#include "effect/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/AlignedAlloc.h"
#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "core/Random.h"
#include "effect/EffectData.h"
#include "effect/EffectHeap.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticleTrack.h"
#include "effect/ParticleTrail.h"

namespace bk = psys::block;
namespace em = psys::emitter;
namespace fs = psys::frame;
namespace sp = psys::spawner;

namespace {

using psys::Cross3;
using psys::Dot3;
using psys::IdentityMatrix;
using psys::LoadMatrix;
using psys::Normalized3;
using psys::Row;
using psys::SetRow;
using psys::StoreMatrix;
using psys::Target;
using psys::Times;

// Cap on each list count, emitter table count, collected pool total and field total: larger counts
// fail validation, and at run time EmitterTable and EmitPoints treat them as an empty table.
constexpr DWORD kMaxRecords = 256;

// Three-way result: -1 when the field word does not fit in the block or Target rejects it, 1 when
// the word is zero (record absent), 0 when *out holds the resolved offset. The 64-bit sum keeps
// offsets near 2^32 from wrapping: record 100, field 8, size 110 gives 112 > 110, so -1.
int Optional(const BYTE* block, DWORD size, DWORD record, DWORD field, DWORD* out) {
  if (std::uint64_t{record} + field + 4 > size) return -1;
  if (LoadLeU32(block + record + field) == 0) return 1;
  return Target(block, size, record, field, out) ? 0 : -1;
}
// The optional records below note their bytes in `ranges` (when given).
bool OptionalShape(const BYTE* block, DWORD size, DWORD record, DWORD field, RecordRanges* ranges, ERecordKind kind,
                   DWORD* length = nullptr) {
  // An absent shape is accepted with length 0. A present one must pass ValidateEmitterShape within
  // the bytes left after it, and its validated length is noted under `kind` and returned through
  // `length`.
  DWORD t = 0, bytes = 0;
  const int r = Optional(block, size, record, field, &t);
  if (length) *length = 0;
  if (r == 1) return true;
  if (r != 0 || !ValidateEmitterShape(block + t, size - t, &bytes)) return false;
  if (ranges) ranges->emplace_back(t, bytes, kind);
  if (length) *length = bytes;
  return true;
}
// An expression record is a header of psys::expr::kHeaderSize bytes followed by one node tree of
// `family`; the noted range covers the header plus the bytes the node check consumed. It is noted
// without a kind argument.
bool OptionalExpression(const BYTE* block, DWORD size, DWORD record, DWORD field, psys::EExprFamily family,
                        RecordRanges* ranges) {
  DWORD t = 0, end = 0;
  const int r = Optional(block, size, record, field, &t);
  if (r == 1) return true;
  // The size check comes before the subtraction, so a target closer to the end than the header
  // makes the check fail instead of wrapping the unsigned length.
  if (r != 0 || size - t < psys::expr::kHeaderSize ||
      !ValidateExpressionNode(block + t + psys::expr::kHeaderSize, size - t - psys::expr::kHeaderSize, 0, family, 1,
                              &end))
    return false;
  if (ranges) ranges->emplace_back(t, std::uint64_t{psys::expr::kHeaderSize} + end);
  return true;
}

// The list table of `list`: count entries inside the block, each 4-aligned.
bool ReadList(const BYTE* block, DWORD size, int list, std::vector<DWORD>* out, DWORD minRecord) {
  // `list` picks the count word and table word from two arrays of 4-byte words (callers use 0
  // emitters, 1 spawners, 2 pools, 3 fields). On failure `out` keeps the entries pushed so far.
  const DWORD count = LoadLeU32(block + bk::kCountsOffset + 4 * list);
  out->clear();
  if (count == 0) return true;
  if (count > kMaxRecords) return false;
  const DWORD table = LoadLeU32(block + bk::kTablesOffset + 4 * list);
  // The table must be 4-aligned, start past the header and hold all `count` entries: count 3 at
  // table 64 needs 64 + 12 <= size.
  if (table % 4 != 0 || table < bk::kHeaderSize || std::uint64_t{table} + 4ull * count > size) return false;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD at = LoadLeU32(block + table + 4 * i);
    // Each entry is an absolute block offset that must be 4-aligned, past the header and followed
    // by at least `minRecord` bytes.
    if (at % 4 != 0 || at < bk::kHeaderSize || std::uint64_t{at} + minRecord > size) return false;
    out->push_back(at);
  }
  return true;
}

// Linear scan; the lists searched here are capped by kMaxRecords.
bool Contains(const std::vector<DWORD>& v, DWORD x) {
  for (DWORD y : v)
    if (y == x) return true;
  return false;
}

// Emitter tracks change the emitter's values (time, parameters, rate,
// carry and the emission modes), never its record references, tables or
// frame, which are checked once at load.
bool EmitterTrackField(DWORD offset, DWORD bytes) {
  // Predicate for TrackWritesOnly: a write of `bytes` at `offset` must lie wholly inside
  // [kTimeOffset, kShapeOffset) or [kRateOffset, kSpawnerCountOffset). A 4-byte write starting 2
  // bytes before kShapeOffset ends past it and is rejected.
  const std::uint64_t end = std::uint64_t{offset} + bytes;
  return (offset >= em::kTimeOffset && end <= em::kShapeOffset) ||
         (offset >= em::kRateOffset && end <= em::kSpawnerCountOffset);
}

// The emitter's shape and its template are written at run time (the
// template is copied over the shape), its tables and tracks only read.
bool ValidateEmitter(const BYTE* block, DWORD size, DWORD at, const std::vector<DWORD>& spawners, RecordRanges* written,
                     RecordRanges* read) {
  DWORD shapeLength = 0, templateLength = 0;
  // Shape and template are both noted as kShape, so a template that names the shape's own record
  // gives two equal ranges, which RecordsApart merges into one.
  if (!OptionalShape(block, size, at, em::kShapeOffset, written, ERecordKind::kShape, &shapeLength)) return false;
  if (!OptionalShape(block, size, at, em::kShapeTemplateOffset, written, ERecordKind::kShape, &templateLength))
    return false;
  // A template is copied over the shape: it must fit the shape's record.
  if (templateLength && (shapeLength == 0 || templateLength > shapeLength)) return false;
  // The frame kind must be a known one; UpdateFrame gives kinds 1 to 4 their own handling and
  // every other kind the matrix of source A.
  if (LoadLeU32(block + at + em::kFrameOffset + fs::kKindOffset) >= fs::kKindCount) return false;
  // Two passes share the code: the spawner table, whose entries must be listed spawners, and the
  // track table, whose entries must be valid tracks writing only the emitter's value fields.
  for (const auto& [countField, tableField, isTrack] :
       {std::tuple{em::kSpawnerCountOffset, em::kSpawnerTableOffset, false},
        std::tuple{em::kTrackCountOffset, em::kTrackTableOffset, true}}) {
    const DWORD count = LoadLeU32(block + at + countField);
    if (count == 0) continue;
    DWORD table = 0;
    // The table must hold `count` 4-byte entries before the block ends; the product is 64-bit, so
    // a large count cannot wrap the test.
    if (count > kMaxRecords || !Target(block, size, at, tableField, &table) || std::uint64_t{count} * 4 > size - table)
      return false;
    read->emplace_back(table, 4ull * count);
    for (DWORD i = 0; i < count; ++i) {
      // Table entries are signed offsets from the emitter record, not from the block: an emitter
      // at 512 with entry -256 names offset 256.
      const std::int64_t t = std::int64_t{at} + static_cast<std::int32_t>(LoadLeU32(block + table + 4 * i));
      // The target must lie strictly inside the block; offset 0, the header's start, is refused.
      if (t <= 0 || t >= std::int64_t{size}) return false;
      const auto target = static_cast<DWORD>(t);
      DWORD length = 0;
      if (isTrack ? !ValidateTrack(block + target, size - target, 1, &length) ||
                        !TrackWritesOnly(block + target, size - target, EmitterTrackField)
                  : !Contains(spawners, target))
        return false;
      // The track's bytes are split by NoteTrack into those written at run time and those only
      // read.
      if (isTrack) NoteTrack(block, size, target, length, written, read);
    }
  }
  return true;
}

// Every pool of the block: the listed ones, then breadth first the nested
// pools of sub-system pools, each at most once (so no pool contains itself)
// and at most psys::sub::kMaxDepth deep.
bool CollectPools(const BYTE* block, DWORD size, const std::vector<DWORD>& listed, std::vector<DWORD>* all) {
  namespace sb = psys::sub;
  *all = listed;
  // `depth` runs parallel to `all`: listed pools are depth 1 and each nested pool is one deeper
  // than its carrier. Because the loop bound is re-read after each push, the nested pools are
  // visited breadth first.
  std::vector<DWORD> depth(listed.size(), 1);
  std::vector<DWORD> nested;
  for (std::size_t i = 0; i < all->size(); ++i) {
    // Checked at the top of every pass, so a successful return leaves at most kMaxRecords pools.
    if (all->size() > kMaxRecords) return false;
    const DWORD at = (*all)[i];
    // A repeated offset fails, which also stops a sub-system from nesting itself or an ancestor
    // and so bounds the loop.
    for (std::size_t j = 0; j < i; ++j)
      if ((*all)[j] == at) return false;
    if (LoadLeU16(block + at + psys::pool::kKindOffset) != psys::pool::kSubSystemKind) continue;
    if (!ReadSubSystemList(block, size, at, sb::kPools, psys::pool::kSize, kMaxRecords, &nested)) return false;
    // A sub-system already at the maximum depth may only have an empty nested list.
    if (!nested.empty() && depth[i] >= sb::kMaxDepth) return false;
    for (DWORD n : nested) {
      all->push_back(n);
      depth.push_back(depth[i] + 1);
    }
  }
  return true;
}

// A spawner's expressions and shapes are only read.
bool ValidateSpawner(const BYTE* block, DWORD size, DWORD at, const std::vector<DWORD>& pools, RecordRanges* read) {
  using psys::EExprFamily;
  // Top spawners are checked against the listed pools, sub-system spawners against their carrier's
  // nested pools; the pool reference must name one of them.
  DWORD pool = 0;
  if (!Target(block, size, at, sp::kPoolOffset, &pool) || !Contains(pools, pool)) return false;
  // Orientation modes 0, 1 and 2 are the three cases SpawnAtPoint handles.
  if (LoadLeU32(block + at + sp::kOrientationOffset) > 2) return false;
  if (!OptionalExpression(block, size, at, sp::kCountOffset, EExprFamily::Scalar, read) ||
      !OptionalExpression(block, size, at, sp::kSubFrameOffset, EExprFamily::Matrix, read) ||
      !OptionalExpression(block, size, at, sp::kAngleOffset, EExprFamily::Scalar, read) ||
      !OptionalExpression(block, size, at, sp::kSpinMagnitudeOffset, EExprFamily::Scalar, read))
    return false;
  // The velocity, axis and spin shapes are noted as read-only ranges.
  for (DWORD field : {sp::kVelocityShapeOffset, sp::kAxisShapeOffset, sp::kSpinShapeOffset})
    if (!OptionalShape(block, size, at, field, read, ERecordKind::kRead)) return false;
  for (DWORD i = 0; i < sp::kValueCount; ++i)
    if (!OptionalExpression(block, size, at, sp::kValuesOffset + 4 * i, EExprFamily::Scalar, read)) return false;
  return true;
}

// The records the program writes at run time (the block's header, emitters
// with their shapes, spawners, pools with their template particles, shape
// regions, sub-emitters and their shapes, force fields with their weights
// and falloffs, composites' own frame records, and the state words of
// operators, expressions and tracks) share no bytes with one another, nor
// with the records it only reads (tables and lists, the rest of tracks,
// operators and expressions, programs, sequences): a write to one would
// change what the checks saw in another (a kind, a count, a table, a record
// offset, a word of code). The same record named twice (same bytes, same
// kind) is one record; two records of different kinds are two, even on the
// same bytes. Records may touch. `written` comes back sorted and without
// repeats.
bool RecordsApart(RecordRanges* written, const RecordRanges& read) {
  // The sweep and the later upper_bound both rely on the sort putting ranges in order of start
  // offset. Equal entries (same bytes, same kind) collapse to one here.
  std::sort(written->begin(), written->end());
  written->erase(std::unique(written->begin(), written->end()), written->end());
  // `end` is the first byte past the last non-empty written range. [0,64) then [64,80) touch and
  // pass; [60,70) after [0,64) fails, as do two ranges of different kinds on the same bytes.
  std::uint64_t end = 0;
  for (const SRecordRange& r : *written) {
    if (r.bytes == 0) continue;
    if (r.at < end) return false;
    end = std::uint64_t{r.at} + r.bytes;
  }
  // Each read range against the written range that starts last at or
  // before its own start, and the one after it (the written ones are apart,
  // so no other can reach it).
  for (const SRecordRange& r : read) {
    if (r.bytes == 0) continue;
    const std::uint64_t readEnd = std::uint64_t{r.at} + r.bytes;
    // `next` is the first written range starting after the read range's start, so `next - 1` is
    // the last one starting at or before it. With written [0,64) and [128,160), the read range
    // [100,130) fails because 128 < 130.
    auto next = std::upper_bound(written->begin(), written->end(), r.at,
                                 [](DWORD at, const SRecordRange& w) { return at < w.at; });
    if (next != written->end() && next->at < readEnd) return false;
    if (next != written->begin()) {
      const SRecordRange& before = *(next - 1);
      if (std::uint64_t{before.at} + before.bytes > r.at) return false;
    }
  }
  return true;
}

// The factory ignores its argument.
CEffect* MakeParticleElement(DWORD) {
  return new CEffectParticle();
}

// Truncation of a count already bounded to the cap (NaN counts as 0).
float Capped(float c, float cap) {
  // Clamps to [-cap, cap]; a NaN fails both comparisons and becomes 0. With a cap of 100, 1e9
  // gives 100 and negative infinity gives -100.
  if (!(c > -cap)) return c != c ? 0.0f : -cap;
  return c > cap ? cap : c;
}

}  // namespace

bool ValidateParticleSystem(const BYTE* block, DWORD size, RecordRanges* writable) {
  namespace sb = psys::sub;
  // The block's own length word must equal the byte count handed in, so the measured length and
  // the block agree.
  if (!block || size < bk::kHeaderSize || LoadLeU32(block + bk::kLengthOffset) != size) return false;
  std::vector<DWORD> emitters, spawners, pools, fields, allPools;
  // Each list entry must leave room for a full record of its type; fields need only their first
  // word here.
  if (!ReadList(block, size, 0, &emitters, em::kSize) || !ReadList(block, size, 1, &spawners, sp::kSize) ||
      !ReadList(block, size, 2, &pools, psys::pool::kSize) || !ReadList(block, size, 3, &fields, 4) ||
      !CollectPools(block, size, pools, &allPools))
    return false;
  // Sub-system pools' spawners feed their own nested pools; their force
  // fields join the block's (each field in one list only: it advances once
  // a frame).
  std::vector<DWORD> allFields = fields, list, nested;
  RecordRanges written, read;
  // The header's run-time words (fade factor, stop time, flags) are written.
  written.emplace_back(0, bk::kHeaderSize, ERecordKind::kHeader);
  for (DWORD at : emitters) written.emplace_back(at, em::kSize, ERecordKind::kEmitter);
  for (DWORD at : spawners) written.emplace_back(at, sp::kSize, ERecordKind::kSpawner);
  for (DWORD at : allPools) {
    // Sub-system pools are noted with their larger record size.
    const bool sub = LoadLeU16(block + at + psys::pool::kKindOffset) == psys::pool::kSubSystemKind;
    written.emplace_back(at, sub ? sb::kPoolSize : psys::pool::kSize, ERecordKind::kPool);
    DWORD t = 0;
    // A template particle starts with its length word; at least 4 bytes are noted even if that
    // word is smaller.
    if (Target(block, size, at, psys::pool::kTemplateOffset, &t) && size - t >= 4)
      written.emplace_back(t, std::max<DWORD>(LoadLeU32(block + t), 4), ERecordKind::kTemplate);
    if (!sub) continue;
    // `list` is reused for sub-emitters, spawners and fields of each sub-system in turn.
    if (!ReadSubSystemList(block, size, at, sb::kPools, psys::pool::kSize, kMaxRecords, &nested) ||
        !ReadSubSystemList(block, size, at, sb::kSubEmitters, sb::kSubEmitterSize, kMaxRecords, &list))
      return false;
    for (DWORD s : list) written.emplace_back(s, sb::kSubEmitterSize, ERecordKind::kSubEmitter);
    if (!ReadSubSystemList(block, size, at, sb::kSpawners, sp::kSize, kMaxRecords, &list)) return false;
    for (DWORD s : list) {
      // Sub-system spawners are validated here because only here is their carrier's nested pool
      // list at hand.
      if (!ValidateSpawner(block, size, s, nested, &read)) return false;
      written.emplace_back(s, sp::kSize, ERecordKind::kSpawner);
    }
    if (!ReadSubSystemList(block, size, at, sb::kFields, 4, kMaxRecords, &list)) return false;
    for (DWORD f : list) {
      // A field named in two lists fails: each field is advanced from one list only.
      if (Contains(allFields, f)) return false;
      allFields.push_back(f);
    }
  }
  // The total of merged fields is capped only after all sub-system fields are added.
  if (allFields.size() > kMaxRecords) return false;
  for (DWORD at : allFields) {
    SMotionCheck check{block, size, &allFields};
    check.writes = &written;
    check.reads = &read;
    // Each field gets its own check state, pointing at the shared field list and the two range
    // lists.
    if (!ValidateForceField(check, at, 1)) return false;
  }
  for (DWORD at : allPools)
    if (!ValidateParticlePool(block, size, at, &allFields, &written, &read)) return false;
  for (DWORD at : spawners)
    if (!ValidateSpawner(block, size, at, pools, &read)) return false;
  for (DWORD at : emitters)
    if (!ValidateEmitter(block, size, at, spawners, &written, &read)) return false;
  // Runs only after every record has noted its ranges.
  if (!RecordsApart(&written, read)) return false;
  // `writable` is filled only on success, with the sorted, de-duplicated written ranges.
  if (writable) *writable = std::move(written);
  return true;
}

DWORD MeasureParticleElement(const BYTE* data, DWORD available) {
  // The element is a timing header of vsef::kTimingSize bytes followed by the block, whose first
  // word gives the block's length.
  if (!data || available < vsef::kTimingSize + bk::kHeaderSize) return 0;
  const DWORD length = LoadLeU32(data + vsef::kTimingSize);
  // With a timing header of T bytes and a block length of 400, at least T + 400 bytes must be
  // available, and T + 400 is returned.
  if (length > available - vsef::kTimingSize) return 0;
  if (!ValidateParticleSystem(data + vsef::kTimingSize, length)) return 0;
  return vsef::kTimingSize + length;
}

void RegisterParticleElement() {
  // Registers the factory and the size function under the element's type, and the trail drawers
  // the pools draw with.
  SetEffectElementFactory(CEffectParticle::kType, MakeParticleElement);
  SetEffectElementMeasure(CEffectParticle::kType, MeasureParticleElement);
  RegisterTrailDrawers();
}

// --- The element ---

CEffectParticle::CEffectParticle() : CEffect(kType) {
  // Fills m_burstEmitter, an emitter record held in the element and used by EmissionOf for indexes
  // past the emitter list (spawner bursts have no emitter of their own).
  StoreU32(m_burstEmitter, em::kSize);
  // Every float of the 2 * kParamCount words from kParamsOffset is 1, so this record's velocity
  // scale (the word at +20) reads 1.
  for (DWORD i = 0; i < 2 * em::kParamCount; ++i) StoreF32(m_burstEmitter + em::kParamsOffset + 4 * i, 1.0f);
  m_burstEmitter[em::kRateModeOffset] = 1;
  m_burstEmitter[em::kInterpolateOffset] = 1;
  StoreU32(m_burstEmitter + em::kEnabledOffset, 1);
  StoreU32(m_burstEmitter + em::kFrameOffset + fs::kCountOffset, 1);
  StoreMatrix(m_burstEmitter + em::kFrameOffset + fs::kMatrixOffset, IdentityMatrix());
  StoreMatrix(m_burstEmitter + em::kFrameOffset + fs::kInverseOffset, IdentityMatrix());
}

CEffectParticle::~CEffectParticle() {
  // Only the first m_topPools pools, the listed ones that Load binds, get Release; clearing the
  // vector then destroys every pool object, nested ones included.
  for (DWORD i = 0; i < m_topPools; ++i) m_pools[i]->Release();
  m_pools.clear();
  AlignedFree(m_block);
}

DWORD CEffectParticle::Load(const BYTE* data, DWORD available) {
  // Load runs at most once: once m_block is set, every later call returns 0.
  if (m_block || !CEffect::Load(data, available)) return 0;
  const DWORD total = MeasureParticleElement(data, available);
  if (!total) return 0;
  m_size = total - vsef::kTimingSize;
  m_block = static_cast<BYTE*>(AlignedAlloc(m_size));
  if (!m_block) return 0;
  std::memcpy(m_block, data + vsef::kTimingSize, m_size);
  // When the write guard is compiled in, validation runs again on the copy to get its written
  // ranges, and the guard then watches the rest of the block.
  if constexpr (kBlockWriteGuardOn) {
    RecordRanges writable;
    ValidateParticleSystem(m_block, m_size, &writable);
    for (const SRecordRange& r : writable) m_writable.push_back({r.at, r.bytes});
    m_guard.Arm(m_block, m_size, m_writable);
  }
  m_resolver = CBlockResolver(m_block, m_size);
  // These reads repeat the lists validated above, so their results are not checked again.
  ReadList(m_block, m_size, 0, &m_emitters, em::kSize);
  ReadList(m_block, m_size, 1, &m_spawners, sp::kSize);
  std::vector<DWORD> listed;
  ReadList(m_block, m_size, 2, &listed, psys::pool::kSize);
  CollectPools(m_block, m_size, listed, &m_poolOffsets);
  m_topPools = static_cast<DWORD>(listed.size());
  ReadList(m_block, m_size, 3, &m_fields, 4);
  // Particles name their emitter's frame record, composites their own;
  // references resolve to those records only.
  m_frameAt.clear();
  // Emitter i owns frame slot i; Advance, ResetEmitter and EmitterCommand call Rebind(i) and
  // UpdateFrame(i) with that equality.
  for (DWORD at : m_emitters) m_frameAt.push_back(at + em::kFrameOffset);
  std::vector<std::pair<DWORD, DWORD>> ownFrames;
  for (DWORD at : m_fields) BindFieldFrames(m_block, m_size, at, &ownFrames);
  std::vector<DWORD> poolFields;
  for (DWORD at : m_poolOffsets)
    if (LoadLeU16(m_block + at + psys::pool::kKindOffset) == psys::pool::kSubSystemKind &&
        ReadSubSystemList(m_block, m_size, at, psys::sub::kFields, 4, kMaxRecords, &poolFields))
      for (DWORD field : poolFields) BindFieldFrames(m_block, m_size, field, &ownFrames);
  m_fieldFrames.clear();
  for (const auto& [field, frame] : ownFrames) {
    // A field with its own frame gets the next free slot, and m_fieldFrames maps the field's
    // offset to that slot.
    m_fieldFrames.emplace_back(field, static_cast<DWORD>(m_frameAt.size()));
    m_frameAt.push_back(frame);
  }
  // From here on, frame references resolve only to the records in m_frameAt.
  m_resolver.LimitToFrames(m_frameAt);
  m_frames.assign(m_frameAt.size(), SFrameRuntime{});
  // m_pools, m_poolOffsets and m_poolFull share indexes; the listed pools come first, as
  // CollectPools put them.
  m_poolFull.assign(m_poolOffsets.size(), false);
  for (DWORD at : m_poolOffsets) {
    m_pools.push_back(std::make_unique<CParticlePool>());
    // Each pool reads the shared fade value through the pointer it keeps.
    m_pools.back()->Attach(&m_resolver, at, &m_fade);
  }
  // Sub-system pools hold their nested pools; carriers' frames resolve
  // through the resolver.
  std::vector<const CParticlePool*> carriers;
  std::vector<DWORD> nestedAt;
  for (auto& pool : m_pools) {
    if (!pool->IsSubSystem()) continue;
    // A pool's offset is its record address minus the block start.
    ReadSubSystemList(m_block, m_size, static_cast<DWORD>(pool->Record() - m_block), psys::sub::kPools,
                      psys::pool::kSize, kMaxRecords, &nestedAt);
    std::vector<CParticlePool*> nested;
    // Nested offsets were gathered by CollectPools into m_poolOffsets, so PoolAt finds an object
    // for each.
    for (DWORD at : nestedAt) nested.push_back(PoolAt(at));
    pool->AttachSubSystem(this, std::move(nested));
    carriers.push_back(pool.get());
  }
  m_resolver.SetCarrierPools(std::move(carriers));
  // Only listed pools are bound to the heap; a failure returns 0 with the block already kept.
  for (DWORD i = 0; i < m_topPools; ++i)
    if (!m_pools[i]->Bind(GetEffectHeap())) return 0;
  // ResetBlock needs the frame slots, the runtime frames and the attached pools set up above.
  ResetBlock();
  // Pools advance from the start: the block is their owner.
  for (auto& pool : m_pools) pool->Command(0, this);
  VerifyBlock("particle block after its preparation");
  return total;
}

void CEffectParticle::Reset() {
  // Without a loaded block only the base element is reset.
  CEffect::Reset();
  if (m_block) ResetBlock();
  VerifyBlock("particle block after a reset");
}

void CEffectParticle::VerifyBlock(const char* when) const {
  // `when` labels the point at which the guard checks the block.
  m_guard.Verify(when);
}

void CEffectParticle::AcceptBlockChanges() {
  // Re-arms an armed guard, so the block's current bytes become the new reference.
  if (m_guard.Armed()) m_guard.Arm(m_block, m_size, m_writable);
}

void CEffectParticle::ResetBlock() {
  // Order: emitters (which rebind slots 0 onward), spawners, listed pools, listed fields, the
  // fields' own frames, then the stop and fade state.
  StoreU32(m_block + bk::kRelocatedOffset, 1);
  for (DWORD i = 0; i < m_emitters.size(); ++i) ResetEmitter(i);
  for (DWORD at : m_spawners) ResetSpawner(at);
  for (DWORD i = 0; i < m_topPools; ++i) m_pools[i]->Reset();
  for (DWORD at : m_fields) ResetForceField(FieldEnv(), at);
  // Composites' own frames start unbound and are bound like an emitter's.
  for (const auto& [field, slot] : m_fieldFrames) {
    BYTE* frame = m_block + m_frameAt[slot];
    // A frame count of 0 is raised to 1, as ResetEmitter does for emitter frames.
    if (LoadLeU32(frame + fs::kCountOffset) == 0) StoreU32(frame + fs::kCountOffset, 1);
    StoreU32(frame + fs::kAttachedAOffset, 0);
    StoreU32(frame + fs::kAttachedBOffset, 0);
    m_frames[slot] = SFrameRuntime{};
    Rebind(slot);
  }
  // Clears the stop timer and the stopping flag, and sets the fade back to 1 in both the member
  // and the block.
  StoreF32(m_block + bk::kSinceStopOffset, 0.0f);
  StoreU16(m_block + bk::kStoppingOffset, 0);
  m_fade = 1.0f;
  StoreF32(m_block + bk::kFadeFactorOffset, m_fade);
}

DWORD CEffectParticle::EmitterTable(DWORD at, DWORD countField, DWORD* table) const {
  // The table's reference field directly follows its count word. A count above the cap yields 0
  // entries.
  const DWORD count = LoadLeU32(m_block + at + countField);
  return count <= kMaxRecords ? psys::TableEntries(m_block, m_size, at, countField + 4, count, table) : 0;
}

bool CEffectParticle::SpawnerAt(DWORD record, DWORD entry, DWORD* spawner) const {
  // Resolves a table entry relative to `record` and requires a whole spawner record before the
  // block ends.
  return psys::OffsetTarget(m_block, m_size, record, entry, spawner) && m_size - *spawner >= sp::kSize;
}

BYTE* CEffectParticle::FieldOf(DWORD record, DWORD field, DWORD* available) const {
  // Returns null when the reference does not resolve; otherwise `available` gets the bytes from
  // the target to the block end.
  DWORD t = 0;
  if (!Target(m_block, m_size, record, field, &t)) return nullptr;
  if (available) *available = m_size - t;
  return m_block + t;
}

void CEffectParticle::ResetEmitter(DWORD i) {
  // Restores one emitter to its state before its first update.
  const DWORD at = m_emitters[i];
  BYTE* e = m_block + at;
  BYTE* frame = e + em::kFrameOffset;
  if (LoadLeU32(frame + fs::kCountOffset) == 0) StoreU32(frame + fs::kCountOffset, 1);
  StoreU32(frame + fs::kAttachedAOffset, 0);
  StoreU32(frame + fs::kAttachedBOffset, 0);
  // The runtime sources are cleared but `fixed` is kept, so a matrix given through SetFrameMatrix
  // survives a reset.
  m_frames[i].a = m_frames[i].b = nullptr;
  m_frames[i].aContainer = m_frames[i].bContainer = false;
  DWORD shapeSize = 0, templateSize = 0;
  BYTE* shape = FieldOf(at, em::kShapeOffset, &shapeSize);
  BYTE* templ = FieldOf(at, em::kShapeTemplateOffset, &templateSize);
  // The template's length word is copied over the shape only when it fits the shape's length word,
  // which validation also demanded at load.
  if (shape && templ && templ != shape) {
    const DWORD length = LoadLeU32(templ);
    if (length <= LoadLeU32(shape)) std::memmove(shape, templ, length);
    PrepareEmitterShape(templ, templateSize);
  }
  if (shape) PrepareEmitterShape(shape, shapeSize);
  DWORD table = 0, t = 0;
  const DWORD tracks = EmitterTable(at, em::kTrackCountOffset, &table);
  for (DWORD k = 0; k < tracks; ++k)
    if (psys::OffsetTarget(m_block, m_size, at, table + 4 * k, &t)) PrepareTrack(m_block + t, m_size - t);
  StoreF32(e + em::kTimeOffset, 0.0f);
  StoreF32(e + em::kCarryOffset, 0.0f);
  // Parameter 2 keeps its current value; every other parameter and the rate return to their
  // initial values.
  for (DWORD p = 0; p < em::kParamCount; ++p)
    if (p != 2) std::memcpy(e + em::kParamsOffset + 4 * p, e + em::kInitialParamsOffset + 4 * p, 4);
  std::memcpy(e + em::kRateOffset, e + em::kInitialRateOffset, 4);
  // With the sources cleared above, any source found now counts as a change and refreshes the
  // frame with dt 0.
  Rebind(i);
}

void CEffectParticle::ResetSpawner(DWORD at) {
  BYTE* s = m_block + at;
  // The emitter and velocity words are 1 only while SpawnerSpawn runs; the velocity scale is 1
  // outside SpawnAtPoint.
  StoreU32(s + sp::kEmitterOffset, 0);
  StoreU32(s + sp::kVelocityOffset, 0);
  StoreF32(s + sp::kVelocityScaleOffset, 1.0f);
  StoreF32(s + sp::kLoopCountOffset, 0.0f);
  StoreF32(s + sp::kLoopIndexOffset, 0.0f);
}

// --- Frame sources ---

void CEffectParticle::GetNodeMatrix(vsg::IConnector* c, bool container, int node, D3DXMATRIX* out) const {
  // A container selector uses the container's matrix at `node`; without a container or connector
  // the result is identity.
  if (container && GetContainer())
    GetContainer()->GetMatrix(out, node);
  else if (c)
    c->GetMatrix(out, node);
  else
    D3DXMatrixIdentity(out);
}

bool CEffectParticle::Rebind(DWORD i) {
  BYTE* frame = m_block + m_frameAt[i];
  SFrameRuntime& r = m_frames[i];
  const auto lookup = [&](DWORD selectorOffset, vsg::IConnector** c, bool* container) {
    // Selector values: below 0 means no source, 0 the container itself, above 0 the container's
    // source with that index. Without a container there is never a source.
    const auto selector = static_cast<std::int16_t>(LoadLeU16(frame + selectorOffset));
    *c = nullptr;
    *container = false;
    if (selector < 0 || !GetContainer()) return;
    if (selector == 0)
      *container = true;
    else
      *c = GetContainer()->GetSource(selector);
  };
  // Only `a`, `b` and the container flags are recomputed; `fixed` is left as it is.
  const SFrameRuntime before = r;
  lookup(fs::kSelectorAOffset, &r.a, &r.aContainer);
  lookup(fs::kSelectorBOffset, &r.b, &r.bContainer);
  const DWORD kind = LoadLeU32(frame + fs::kKindOffset);
  // For kind 4 source A counts as attached only when a fixed matrix is set.
  StoreU32(frame + fs::kAttachedAOffset, (kind == 4 ? r.fixed != nullptr : (r.a || r.aContainer)) ? 1 : 0);
  StoreU32(frame + fs::kAttachedBOffset, (r.b || r.bContainer) ? 1 : 0);
  const bool changed =
      before.a != r.a || before.b != r.b || before.aContainer != r.aContainer || before.bContainer != r.bContainer;
  // On a change the frame is refreshed with dt 0 and true is returned, so callers skip their own
  // dt update for that frame.
  if (changed) UpdateFrame(i, 0.0f);
  return changed;
}

void CEffectParticle::SetFrameMatrix(DWORD emitter, const D3DXMATRIX* matrix) {
  // `emitter` is a frame slot, which for emitters equals their index. Out-of-range slots are
  // ignored.
  if (emitter >= m_frames.size()) return;
  // Only the pointer is stored; UpdateFrame reads through it on later updates.
  m_frames[emitter].fixed = matrix;
  BYTE* frame = m_block + m_frameAt[emitter];
  // The attached flag follows the pointer only for kind 4, the one kind that reads it.
  if (LoadLeU32(frame + fs::kKindOffset) == 4) StoreU32(frame + fs::kAttachedAOffset, matrix ? 1 : 0);
}

void CEffectParticle::UpdateFrame(DWORD i, float dt) {
  // Builds the frame's matrix from its sources and hands it with dt to AdvanceFrameRecord.
  BYTE* frame = m_block + m_frameAt[i];
  const SFrameRuntime& r = m_frames[i];
  const DWORD kind = LoadLeU32(frame + fs::kKindOffset);
  // Each selector word is followed by a signed 16-bit node index.
  const int nodeA = static_cast<std::int16_t>(LoadLeU16(frame + fs::kSelectorAOffset + 2));
  const int nodeB = static_cast<std::int16_t>(LoadLeU16(frame + fs::kSelectorBOffset + 2));
  const bool hasA = r.a || r.aContainer, hasB = r.b || r.bContainer;
  // Both selectors naming the same source and node leave the matrix of A unchanged for kinds 1 to
  // 3.
  const bool sameAB = hasA && hasB && r.a == r.b && r.aContainer == r.bContainer && nodeA == nodeB;
  D3DXMATRIX m;
  // Kind 4 takes the fixed matrix when set, else the matrix stored in the record.
  if (kind == 4) {
    m = r.fixed ? *r.fixed : LoadMatrix(frame + fs::kMatrixOffset);
  } else {
    D3DXMATRIX a;
    GetNodeMatrix(r.a, r.aContainer, nodeA, &a);
    m = a;
    if (kind == 1 && hasB) {
      D3DXMATRIX b;
      GetNodeMatrix(r.b, r.bContainer, nodeB, &b);
      m = b;
      // Kind 1 takes B's axes; the translation stays A's when A exists and differs, so with B
      // alone it is B's full matrix.
      if (hasA && !sameAB) SetRow(&m, 3, Row(a, 3));
    } else if ((kind == 2 || kind == 3) && hasB && !sameAB) {
      D3DXMATRIX b;
      GetNodeMatrix(r.b, r.bContainer, nodeB, &b);
      // Kinds 2 and 3 aim at B's position; a distance below 1e-3 (squared below 1e-6) leaves the
      // matrix unchanged.
      const D3DXVECTOR4 pos = Row(m, 3), target = Row(b, 3);
      const D3DXVECTOR4 d(target.x - pos.x, target.y - pos.y, target.z - pos.z, 0.0f);
      const float d2 = Dot3(d, d);
      // Kind 2 turns A so that its z axis points at B.
      if (d2 >= 1e-6f && kind == 2) {
        const D3DXVECTOR4 z = Normalized3(Row(m, 2));
        const D3DXVECTOR4 dn = Normalized3(d);
        const float u = Dot3(z, dn);
        // `u` is the cosine between z and the direction. Near -1 (u + 1 below 0.001), negating
        // rows 0 and 2 is a half turn about y; near +1 nothing turns.
        if (u + 1.0f < 0.001f) {
          for (int row : {0, 2})
            for (int c = 0; c < 3; ++c) m.m[row][c] = -m.m[row][c];
        } else if (1.0f - u >= 0.001f) {
          // The cross of two unit vectors has length equal to the sine, so `u` and `s` give the
          // rotation about the normalised axis.
          const D3DXVECTOR4 axis = Cross3(z, dn);
          const float s = std::sqrt(Dot3(axis, axis));
          D3DXMATRIX rot, rotated;
          MatrixFromAxisCosSin(&rot, Normalized3(axis), u, s);
          const D3DXVECTOR4 t = Row(m, 3);
          // The translation is removed before the rotation and put back after, so only the axes
          // turn.
          SetRow(&m, 3, {0, 0, 0, 1});
          D3DXMatrixMultiply(&rotated, &m, &rot);
          m = rotated;
          SetRow(&m, 3, t);
        }
      } else if (d2 >= 1e-6f) {
        // Kind 3 keeps A's y axis, takes x across y and the direction and z = x cross y, and keeps
        // each row's original length.
        float len[3];
        D3DXVECTOR4 rows[3];
        for (int k = 0; k < 3; ++k) {
          rows[k] = Row(m, k);
          len[k] = std::sqrt(Dot3(rows[k], rows[k]));
        }
        const D3DXVECTOR4 y = Normalized3(rows[1]);
        const D3DXVECTOR4 x = Normalized3(Cross3(y, d));
        const D3DXVECTOR4 z = Cross3(x, y);
        SetRow(&m, 0, {x.x * len[0], x.y * len[0], x.z * len[0], 0});
        SetRow(&m, 1, {y.x * len[1], y.y * len[1], y.z * len[1], 0});
        SetRow(&m, 2, {z.x * len[2], z.y * len[2], z.z * len[2], 0});
      }
    }
  }
  AdvanceFrameRecord(frame, m, dt);
}

// --- Frame ---

void CEffectParticle::Advance(float dt) {
  if (!m_block) return;
  // The spawn budget and the full flags start afresh on each update.
  m_spawnBudget = kMaxSpawnsPerAdvance;
  m_poolFull.assign(m_pools.size(), false);
  if (LoadLeU16(m_block + bk::kStoppingOffset)) {
    const float t = LoadLeF32(m_block + bk::kSinceStopOffset) + dt;
    StoreF32(m_block + bk::kSinceStopOffset, t);
    // The fade factor follows the time since stop `t` and the fade time `T`. Mode 1 falls
    // linearly: T = 2, t = 0.5 gives 0.75. Other modes shrink by 3 * fade * dt / T: fade 1, dt
    // 0.1, T 2 gives 0.85.
    const float T = LoadLeF32(m_block + bk::kFadeTimeOffset);
    // A fade time of 0 (or below) stops at once.
    if (!(T > 0.0f))
      m_fade = 0.0f;
    else if (LoadLeU16(m_block + bk::kFadeModeOffset) == 1)
      m_fade = T > t ? (T - t) / T : 0.0f;
    else
      m_fade = std::max(0.0f, m_fade - 3.0f * m_fade * dt / T);
    StoreF32(m_block + bk::kFadeFactorOffset, m_fade);
    // The element goes inactive only when the fade is spent and no pool or emitter is still alive.
    if (m_fade < 1e-6f && !IsAlive()) {
      SetFlags(GetFlags() & ~kActive);
      StoreU16(m_block + bk::kStoppingOffset, 0);
    }
  }
  // Emitter frames either rebind or advance by dt, never both on one update.
  for (DWORD i = 0; i < m_emitters.size(); ++i)
    if (!Rebind(i)) UpdateFrame(i, dt);
  for (DWORD at : m_fields) UpdateForceField(FieldEnv(), at, dt);
  for (DWORD i = 0; i < m_topPools; ++i) m_pools[i]->Update(dt);
  // Full flags set while the pools updated are dropped, so the emitters start with every pool
  // open; the spawn budget is not reset.
  m_poolFull.assign(m_pools.size(), false);
  for (DWORD i = 0; i < m_emitters.size(); ++i) {
    BYTE* e = m_block + m_emitters[i];
    if (!LoadLeU32(e + em::kEnabledOffset)) continue;
    UpdateEmitter(i, dt);
    // Time advances after the emission and only for enabled emitters, so tracks see the time from
    // before this update.
    StoreF32(e + em::kTimeOffset, LoadLeF32(e + em::kTimeOffset) + dt);
  }
  VerifyBlock("particle block after an update");
}

namespace {

// Particles an emitter asks for in one update: `rate` per second (mode 1),
// per second per unit of the shape's measure (mode 2), or per update.
float RequestedCount(BYTE mode, float rate, float dt, const BYTE* shape, DWORD shapeSize) {
  // Rate 30 with dt 0.5 gives 15 in mode 1, or 60 in mode 2 with a shape measure of 4; any other
  // mode gives 30 per update whatever dt is.
  if (mode == 1) return rate * dt;
  if (mode == 2) return rate * dt * (shape ? ShapeMeasure(shape, shapeSize) : 0.0f);
  return rate;
}

// The emission frame of a shape's matrix: its translation, and with
// `shapeFrame` its normalised axes.
D3DXMATRIX ShapeFrame(const BYTE* shape, bool shapeFrame) {
  // Without a shape the frame is identity; with one, its translation is always kept and its axes
  // only on request.
  D3DXMATRIX f = IdentityMatrix();
  if (!shape) return f;
  const D3DXMATRIX s = LoadMatrix(shape + psys::shape::kMatrixOffset);
  if (shapeFrame)
    for (int r = 0; r < 3; ++r) SetRow(&f, r, Normalized3(Row(s, r)));
  SetRow(&f, 3, Row(s, 3));
  return f;
}

}  // namespace

void CEffectParticle::UpdateEmitter(DWORD i, float dt) {
  const DWORD at = m_emitters[i];
  BYTE* e = m_block + at;
  DWORD table = 0, t = 0;
  // Tracks may change the rate read below, so they run first.
  if (const DWORD tracks = EmitterTable(at, em::kTrackCountOffset, &table)) {
    // Emitter tracks write the emitter's own fields.
    const SRecordSpan self{e, em::kSize};
    const STrackEnv env{&m_resolver, nullptr};
    for (DWORD k = 0; k < tracks; ++k)
      if (psys::OffsetTarget(m_block, m_size, at, table + 4 * k, &t))
        ApplyTrack(m_block + t, m_size - t, self, self, dt, env);
  }
  DWORD shapeSize = 0;
  const BYTE* shape = FieldOf(at, em::kShapeOffset, &shapeSize);
  float requested = RequestedCount(e[em::kRateModeOffset], LoadLeF32(e + em::kRateOffset), dt, shape, shapeSize);
  // Only a follows-fade byte of exactly 1 scales the request by the fade.
  if (e[em::kFollowsFadeOffset] == 1) requested *= m_fade;
  Emit(i, requested, dt);
}

CEffectParticle::SEmission CEffectParticle::EmissionOf(DWORD i) const {
  SEmission source;
  // Indexes past the emitter list yield m_burstEmitter, with no shape and no frame source.
  if (i >= m_emitters.size()) {
    source.record = {const_cast<BYTE*>(m_burstEmitter), em::kSize};
    source.frame = m_burstEmitter + em::kFrameOffset;
    // The velocity scale is the float at +20 in the parameters, parameter 5.
    source.velocityScale = LoadLeF32(m_burstEmitter + em::kParamsOffset + 20);
    return source;
  }
  const DWORD at = m_emitters[i];
  source.record = {m_block + at, m_size - at};
  source.shape = FieldOf(at, em::kShapeOffset, &source.shapeSize);
  source.frame = m_block + at + em::kFrameOffset;
  source.velocityScale = LoadLeF32(m_block + at + em::kParamsOffset + 20);
  source.frameSource = at + em::kFrameOffset;
  return source;
}

void CEffectParticle::Emit(DWORD i, float requested, float dt) {
  if (i >= m_emitters.size()) return;
  const DWORD at = m_emitters[i];
  BYTE* e = m_block + at;
  // The count is bounded before truncation: a long frame emits at most the
  // cap and drops the rest.
  const float c = Capped(requested + LoadLeF32(e + em::kCarryOffset), em::kMaxPerUpdate);
  const float n = std::trunc(c);
  // The carry keeps the fraction for the next update: request 2.7 with carry 0.5 gives c 3.2, 3
  // points and carry 0.2. Negative sums stay in the carry and emit nothing.
  StoreF32(e + em::kCarryOffset, c - n);
  if (n < 1.0f) return;
  const SEmission source = EmissionOf(i);
  // The spawner table is read from the emitter record at each emission.
  const SPointSpawners spawners{at, LoadLeU32(e + em::kSpawnerCountOffset), em::kSpawnerTableOffset};
  EmitPoints(source, spawners, ShapeFrame(source.shape, m_block[at + em::kShapeFrameOffset] != 0),
             static_cast<DWORD>(n), c, dt, e[em::kInterpolateOffset] != 0);
}

void CEffectParticle::EmitForCarrier(CParticlePool& pool, BYTE* carrier, DWORD frameReference, DWORD at, float dt) {
  namespace sb = psys::sub;
  const BYTE* s = m_block + at;
  // Each sub-emitter reads its rate and carry from one slot of the carrier particle; a slot past
  // the carrier's slot count emits nothing.
  const DWORD slot = LoadLeU32(s + sb::kSlotOffset);
  if (slot >= pool.SlotCount(carrier)) return;
  BYTE* slotBytes = carrier + sb::kSlotsOffset + sb::kSlotSize * slot;
  SEmission source;
  source.record = {m_block + at, m_size - at};
  source.shape = FieldOf(at, sb::kShapeOffset, &source.shapeSize);
  source.frame = carrier + sb::kFrameOffset;
  source.frameSource = frameReference;
  float requested =
      RequestedCount(s[sb::kRateModeOffset], LoadLeF32(slotBytes + sb::kSlotRate), dt, source.shape, source.shapeSize);
  // Here any nonzero follows-fade byte scales by the fade, unlike the emitter's test for exactly
  // 1.
  if (s[sb::kFollowsFadeOffset]) requested *= m_fade;
  // The same capped carry rule as Emit, kept per carrier slot.
  const float c = Capped(requested + LoadLeF32(slotBytes + sb::kSlotCarry), em::kMaxPerUpdate);
  const float n = std::trunc(c);
  StoreF32(slotBytes + sb::kSlotCarry, c - n);
  if (n < 1.0f) return;
  // Points are emitted in the carrier's space (identity frame unless the
  // shape gives it): the particles follow the carrier's frame source.
  const D3DXMATRIX frame = s[sb::kShapeFrameOffset] ? ShapeFrame(source.shape, true) : IdentityMatrix();
  const SPointSpawners spawners{at, LoadLeU32(s + sb::kSpawnerCountOffset), sb::kSpawnerTableOffset};
  EmitPoints(source, spawners, frame, static_cast<DWORD>(n), c, dt, s[sb::kInterpolateOffset] != 0);
}

void CEffectParticle::EmitPoints(const SEmission& source, const SPointSpawners& spawners, const D3DXMATRIX& frame,
                                 DWORD count, float c, float dt, bool interpolate) {
  DWORD table = 0;
  // No usable spawner table means no points; the carry was already consumed by the caller.
  const DWORD spawnerCount =
      spawners.count <= kMaxRecords
          ? psys::TableEntries(m_block, m_size, spawners.record, spawners.tableField, spawners.count, &table)
          : 0;
  if (!spawnerCount) return;
  const auto sample = [&]() {
    // Each point starts at the frame's translation, and a shape, when present, samples into it.
    D3DXVECTOR4 p(frame._41, frame._42, frame._43, 1.0f);
    if (source.shape) SampleShapeRecord(source.shape, source.shapeSize, &p);
    return p;
  };
  const auto spawnAll = [&](const D3DXVECTOR4& p, float age) {
    DWORD s = 0;
    for (DWORD k = 0; k < spawnerCount; ++k)
      if (SpawnerAt(spawners.record, table + 4 * k, &s)) SpawnAtPoint(s, source, frame, p, age);
  };
  // Without interpolation, or for a single point or dt <= 0, every point is fresh with age 0.
  if (!interpolate || dt <= 0.0f || count <= 1) {
    for (DWORD j = 0; j < count; ++j) spawnAll(sample(), 0.0f);
    return;
  }
  // Spread over the frame: earlier points move back along the frame's
  // motion and age by the time since their emission.
  const float step = dt / c;
  const D3DXMATRIX velocity = LoadMatrix(source.frame + fs::kVelocityOffset);
  // `step` is dt over the full count c: dt 0.1, c 3.2 and count 3 give step 0.03125, so points go
  // back 0.0625 and 0.03125, then one at 0. Since count is at least 2 here, the unsigned loop
  // stops at 1 without wrapping.
  for (DWORD j = count - 1; j >= 1; --j) {
    D3DXVECTOR4 p = sample();
    const D3DXVECTOR4 v = Times(p, velocity);
    // The velocity at a point is the point through the frame's velocity matrix.
    const float back = static_cast<float>(j) * step;
    p.x -= v.x * back, p.y -= v.y * back, p.z -= v.z * back;
    spawnAll(p, back);
  }
  spawnAll(sample(), 0.0f);
}

CParticlePool* CEffectParticle::PoolAt(DWORD offset) const {
  // Linear lookup by record offset; null when the offset is not a known pool.
  for (DWORD k = 0; k < m_poolOffsets.size(); ++k)
    if (m_poolOffsets[k] == offset) return m_pools[k].get();
  return nullptr;
}

CParticlePool* CEffectParticle::PoolOf(DWORD spawner) const {
  DWORD pool = 0;
  // Returns null when the spawner's pool reference fails, names no known pool, or names a pool
  // marked full during this update, so spawns into it are dropped.
  if (!Target(m_block, m_size, spawner, sp::kPoolOffset, &pool)) return nullptr;
  for (DWORD k = 0; k < m_poolOffsets.size(); ++k)
    if (m_poolOffsets[k] == pool) return m_poolFull[k] ? nullptr : m_pools[k].get();
  return nullptr;
}

D3DXVECTOR4 CEffectParticle::InheritedVelocity(DWORD spawner, const SEmission& source, const D3DXMATRIX& m) const {
  CParticlePool* pool = PoolOf(spawner);
  // Zero unless the pool exists, the source has a frame, the pool does not opt out and the
  // spawner's inherit word is nonzero.
  if (!pool || !source.frame ||
      (LoadLeU32(pool->Record() + psys::pool::kSpawnOptionsOffset) & psys::pool::kNoInheritedVelocity) ||
      !LoadLeU32(m_block + spawner + sp::kInheritOffset))
    return {0, 0, 0, 0};
  // The inherited velocity is the spawn position through the source frame's velocity matrix.
  return Times(Row(m, 3), LoadMatrix(source.frame + fs::kVelocityOffset));
}

void CEffectParticle::SpawnAtPoint(DWORD spawner, const SEmission& source, const D3DXMATRIX& f,
                                   const D3DXVECTOR4& point, float age) {
  const BYTE* s = m_block + spawner;
  // The centre is the shape's translation when a shape exists, else the frame's.
  D3DXVECTOR4 centre(f._41, f._42, f._43, 1.0f);
  if (source.shape) centre = Row(LoadMatrix(source.shape + psys::shape::kMatrixOffset), 3);
  const D3DXVECTOR4 d(point.x - centre.x, point.y - centre.y, point.z - centre.z, 0.0f);
  // Orientation 0 keeps the frame. So does a point within 1e-6 of the centre in each axis, where
  // no direction can be taken.
  const DWORD mode = LoadLeU32(s + sp::kOrientationOffset);
  D3DXMATRIX m = f;
  const bool tiny = std::fabs(d.x) < 1e-6f && std::fabs(d.y) < 1e-6f && std::fabs(d.z) < 1e-6f;
  if (!tiny && mode != 0) {
    const D3DXVECTOR4 fx = Row(f, 0), fy = Row(f, 1), fz = Row(f, 2);
    D3DXVECTOR4 x, y, z;
    if (mode == 1) {
      const D3DXVECTOR4 n = Normalized3(d);
      // Mode 1 points z from the centre to the point; x comes from the frame's y unless that is
      // almost parallel (|cosine| > 0.999), when it is built from the frame's x, with the order
      // chosen by the frame's z.
      if (std::fabs(Dot3(fy, n)) <= 0.999f) {
        x = Normalized3(Cross3(fy, n));
        z = n;
        y = Cross3(z, x);
      } else {
        y = Dot3(fz, n) >= 0.0f ? Normalized3(Cross3(n, fx)) : Normalized3(Cross3(fx, n));
        x = Cross3(y, n);
        z = n;
      }
    } else {
      // Mode 2 keeps the frame's y and turns z towards the point within the plane across y. With y
      // = (0,1,0) and d = (3,4,0): along 4, flat (3,0,0), z (1,0,0), x (0,0,-1).
      y = fy;
      // The 1e-30 floor keeps a zero y axis from dividing by zero.
      const float along = Dot3(d, fy) / std::max(Dot3(fy, fy), 1e-30f);
      const D3DXVECTOR4 flat(d.x - fy.x * along, d.y - fy.y * along, d.z - fy.z * along, 0.0f);
      z = Dot3(flat, flat) > 1e-12f ? Normalized3(flat) : fz;
      x = Cross3(y, z);
    }
    SetRow(&m, 0, {x.x, x.y, x.z, 0});
    SetRow(&m, 1, {y.x, y.y, y.z, 0});
    SetRow(&m, 2, {z.x, z.y, z.z, 0});
    SetRow(&m, 3, Row(f, 3));
  }
  const D3DXVECTOR4 v = InheritedVelocity(spawner, source, m);
  // The source's velocity scale sits in the spawner record only for this spawn and is set back to
  // 1 after.
  StoreF32(m_block + spawner + sp::kVelocityScaleOffset, source.velocityScale);
  SpawnerSpawn(spawner, m, point, v, source, age);
  StoreF32(m_block + spawner + sp::kVelocityScaleOffset, 1.0f);
}

void CEffectParticle::SpawnerSpawn(DWORD spawner, const D3DXMATRIX& frame, const D3DXVECTOR4& point,
                                   const D3DXVECTOR4& velocity, const SEmission& source, float age) {
  // Nothing spawns when PoolOf finds no open pool.
  CParticlePool* pool = PoolOf(spawner);
  if (!pool) return;
  BYTE* s = m_block + spawner;
  const SExprContext eContext{source.record, &m_resolver};
  DWORD exprSize = 0;
  float value = 1.0f;
  // Without a count expression one particle is asked for.
  if (const BYTE* count = FieldOf(spawner, sp::kCountOffset, &exprSize))
    value = EvalScalarExpression(count, exprSize, eContext);
  value = Capped(value, em::kMaxPerUpdate);
  float n = std::trunc(value);
  // The fraction spawns one more with that probability: 2.3 gives 2, and 3 when RandomFloat() is
  // below 0.3.
  if (RandomFloat() < value - n) n += 1.0f;
  if (n < 1.0f) return;

  SSpawnContext context;
  context.spawner = {s, m_size - spawner};
  context.emitter = source.record;
  context.matrix = frame;
  context.point = point;
  context.velocity = velocity;
  context.velocityScale = LoadLeF32(s + sp::kVelocityScaleOffset);
  context.frameSource = source.frameSource;
  context.textureBase = GetContainer() ? GetContainer()->GetTextureBase() : 0;
  // These words are 1 while this spawner's particles are made; the words and the loop count are in
  // the spawner record.
  StoreU32(s + sp::kEmitterOffset, 1);
  StoreU32(s + sp::kVelocityOffset, 1);
  const BYTE* subFrame = FieldOf(spawner, sp::kSubFrameOffset, &exprSize);
  const auto count = static_cast<DWORD>(n);
  StoreF32(s + sp::kLoopCountOffset, n);
  for (DWORD i = 0; i < count; ++i) {
    // Every spawn of one update counts against the element's budget.
    if (m_spawnBudget == 0) break;
    // The budget is shared by every spawn until the next Advance resets it, commands and bursts
    // included.
    --m_spawnBudget;
    SSpawnContext c = context;
    if (subFrame) {
      // The loop index is written before the sub-frame expression is evaluated, in the spawner's
      // own record context.
      StoreF32(s + sp::kLoopIndexOffset, static_cast<float>(i));
      D3DXMATRIX l;
      EvalMatrixExpression(subFrame, exprSize, SExprContext{{s, m_size - spawner}, &m_resolver}, &l);
      // The offset is turned by the frame but not moved (w 0), then added to the point; the matrix
      // becomes the sub-frame times the frame, with _44 forced to 1.
      const D3DXVECTOR4 o = Times({l._41, l._42, l._43, 0.0f}, frame);
      c.point = {point.x + o.x, point.y + o.y, point.z + o.z, point.w};
      l._44 = 1.0f;
      D3DXMatrixMultiply(&c.matrix, &l, &frame);
    }
    c.velocityShape = m_velocityOverride;
    c.velocityShapeSize = m_velocityOverride ? kPointShapeSize : 0;
    // A spawn fails silently unless the pool reports a refused page, which marks it full until the
    // flags are next cleared.
    if (!pool->Spawn(c, age) && pool->PageRefused()) {
      // No page could be had: the pool takes no more spawns this update.
      for (DWORD k = 0; k < m_pools.size(); ++k)
        if (m_pools[k].get() == pool) m_poolFull[k] = true;
      break;
    }
  }
  // Cleared on every exit from the loop.
  StoreU32(s + sp::kEmitterOffset, 0);
  StoreU32(s + sp::kVelocityOffset, 0);
}

void CEffectParticle::SpawnTowards(DWORD spawner, const SEmission& source, const D3DXMATRIX& frame,
                                   const D3DXVECTOR4& target) {
  // Checked before building the point shape so a full or missing pool costs nothing.
  if (!PoolOf(spawner)) return;
  // For this call the velocity shape is a point at the target, so the
  // sampled initial velocity is the target itself.
  alignas(16) BYTE pointShape[kPointShapeSize];
  BuildPointShape(pointShape, target);
  const D3DXVECTOR4 v = InheritedVelocity(spawner, source, frame);
  // The point shape exists only during this call; the override is cleared before returning.
  m_velocityOverride = pointShape;
  SpawnerSpawn(spawner, frame, Row(frame, 3), v, source, 0.0f);
  m_velocityOverride = nullptr;
}

// --- Bursts ---

void CEffectParticle::SpawnerBurst(DWORD spawner, const SEffectEmitParams* params) {
  // Bit 1 means `at` is a point and bit 2 a matrix; one of them and a positive count are needed.
  if (!params || !(params->flags & 3) || !params->at || params->count <= 0) return;
  D3DXMATRIX f = IdentityMatrix();
  // With both bits set, the matrix is used.
  if (params->flags & 2) {
    f = *static_cast<const D3DXMATRIX*>(params->at);
  } else {
    const auto* p = static_cast<const D3DXVECTOR4*>(params->at);
    SetRow(&f, 3, {p->x, p->y, p->z, p->w});
  }
  // The count is capped at the per-update maximum.
  const int count = std::min(params->count, static_cast<int>(em::kMaxPerUpdate));
  // An index past every emitter makes the burst's source the built-in emitter record.
  const SEmission none = EmissionOf(0xFFFFFFFFu);
  for (int k = 0; k < count; ++k) {
    // Bit 4 aims at a target point, bit 8 at a target matrix's translation; both are used as
    // given. Otherwise particles spawn at the frame's translation with no velocity.
    if ((params->flags & 4) && params->target) {
      SpawnTowards(spawner, none, f, *params->target);
    } else if ((params->flags & 8) && params->target) {
      const auto* t = reinterpret_cast<const D3DXMATRIX*>(params->target);
      SpawnTowards(spawner, none, f, Row(*t, 3));
    } else {
      SpawnerSpawn(spawner, f, Row(f, 3), {0, 0, 0, 0}, none, 0.0f);
    }
  }
}

void CEffectParticle::EmitterBurst(DWORD i, const SEffectEmitParams* params) {
  if (!params || i >= m_emitters.size()) return;
  const DWORD at = m_emitters[i];
  const BYTE* e = m_block + at;
  // With none of the low four flag bits, the count goes through Emit and its carry.
  if (!(params->flags & 15)) {
    Emit(i, static_cast<float>(params->count), 0.0f);
    return;
  }
  // A point or matrix flag needs `at`; with only target flags the frame stays identity.
  if (!params->at && (params->flags & 3)) return;
  // Negative counts become 0 and large ones the cap.
  const int count = std::min(std::max(params->count, 0), static_cast<int>(em::kMaxPerUpdate));
  // The given point or matrix is taken into the emitter's space through the frame's stored
  // inverse.
  const D3DXMATRIX previousInverse = LoadMatrix(e + em::kFrameOffset + fs::kInverseOffset);
  D3DXMATRIX f = IdentityMatrix();
  if (params->flags & 2) {
    D3DXMatrixMultiply(&f, static_cast<const D3DXMATRIX*>(params->at), &previousInverse);
  } else if (params->flags & 1) {
    const auto* p = static_cast<const D3DXVECTOR4*>(params->at);
    SetRow(&f, 3, Times(*p, previousInverse));
  }
  DWORD table = 0;
  const DWORD spawners = EmitterTable(at, em::kSpawnerCountOffset, &table);
  if (!spawners) return;
  const SEmission source = EmissionOf(i);
  // Runs `fn` count times for every spawner entry in turn.
  const auto each = [&](auto&& fn) {
    DWORD spawner = 0;
    for (int k = 0; k < count; ++k)
      for (DWORD s = 0; s < spawners; ++s)
        if (SpawnerAt(at, table + 4 * s, &spawner)) fn(spawner);
  };
  // Targets are taken into the space of `f` before aiming.
  if ((params->flags & 4) && params->target) {
    D3DXMATRIX inverse;
    MatrixInverseAffine(&inverse, f);
    const D3DXVECTOR4 t(params->target->x, params->target->y, params->target->z, 1.0f);
    const D3DXVECTOR4 local = Times(t, inverse);
    each([&](DWORD s) { SpawnTowards(s, source, f, local); });
  } else if ((params->flags & 8) && params->target) {
    D3DXMATRIX inverse, product;
    MatrixInverseAffine(&inverse, f);
    D3DXMatrixMultiply(&product, reinterpret_cast<const D3DXMATRIX*>(params->target), &inverse);
    each([&](DWORD s) { SpawnTowards(s, source, f, Row(product, 3)); });
  } else if (params->flags & 2) {
    // A matrix burst without target inherits the velocity of the frame's motion at the burst
    // position.
    const D3DXVECTOR4 v = Times(Row(f, 3), LoadMatrix(e + em::kFrameOffset + fs::kVelocityOffset));
    each([&](DWORD s) { SpawnerSpawn(s, f, Row(f, 3), v, source, 0.0f); });
  } else {
    // A point burst goes through SpawnAtPoint so the spawner's orientation mode applies.
    each([&](DWORD s) { SpawnAtPoint(s, source, f, Row(f, 3), 0.0f); });
  }
}

// --- Commands ---

void CEffectParticle::Command(DWORD word, void* parameter) {
  const SEffectCommand c = SEffectCommand::From(word);
  // Target 0x80 goes to the base element, even when no block is loaded.
  if (c.target == 0x80) {
    CEffect::Command(word, parameter);
    return;
  }
  if (!m_block) return;
  const auto forEach = [&](DWORD count, auto&& fn) {
    // Item 0xFF addresses every entry; an out-of-range item does nothing.
    if (c.item == 0xFF) {
      for (DWORD i = 0; i < count; ++i) fn(i);
    } else if (c.item < count) {
      fn(c.item);
    }
  };
  switch (c.target) {
    case 0x91:
      forEach(EmitterCount(), [&](DWORD i) { EmitterCommand(i, c.operation, parameter); });
      break;
    case 0x92:
      // Spawner items index the listed spawners only.
      forEach(SpawnerCount(), [&](DWORD i) { SpawnerCommand(m_spawners[i], c.operation, parameter); });
      break;
    case 0x93:
    case 0x95:
      // Pool commands receive the whole word.
      forEach(PoolCount(), [&](DWORD i) { m_pools[i]->Command(word, parameter); });
      break;
    case 0x94:
      forEach(FieldCount(), [&](DWORD i) { FieldCommand(m_fields[i], word, parameter); });
      break;
    default:
      break;
  }
  // Also runs for targets that did nothing.
  VerifyBlock("particle block after a command");
}

// -1 when the field has no frame of its own.
int CEffectParticle::FieldFrameSlot(DWORD field) const {
  for (const auto& [at, slot] : m_fieldFrames)
    if (at == field) return static_cast<int>(slot);
  return -1;
}

void CEffectParticle::AdvanceFieldFrame(DWORD field, float dt) {
  const int slot = FieldFrameSlot(field);
  // Same rule as emitter frames: rebind, or else advance by dt.
  if (slot >= 0 && !Rebind(static_cast<DWORD>(slot))) UpdateFrame(static_cast<DWORD>(slot), dt);
}

void CEffectParticle::FieldCommand(DWORD field, DWORD word, void* parameter) {
  const SEffectCommand c = SEffectCommand::From(word);
  // Op 1 resets the field whatever the parameter.
  if (c.operation == 1) {
    ResetForceField(FieldEnv(), field);
    return;
  }
  // Op 6: the selectors and nodes of a frame source of the field's own,
  // while the field's word at 36 is 0.
  const int slot = FieldFrameSlot(field);
  const auto* v = static_cast<const SEffectParameterValue*>(parameter);
  // Also requires a parameter value and a frame slot.
  if (c.operation != 6 || slot < 0 || !v || LoadLeU32(m_block + field + psys::field::kFrameLockOffset) != 0) return;
  int value = 0;
  if (v->id < 16 || v->id > 19 || !ReadParameterInt(v, &value)) return;
  // Ids 16 to 19 write the four 16-bit words in turn from the A selector; UpdateFrame reads the A
  // node from the second of them.
  StoreU16(m_block + m_frameAt[slot] + fs::kSelectorAOffset + 2 * (v->id - 16), static_cast<WORD>(value));
  Rebind(static_cast<DWORD>(slot));
}

void CEffectParticle::EmitterCommand(DWORD i, BYTE op, void* parameter) {
  const DWORD at = m_emitters[i];
  BYTE* e = m_block + at;
  BYTE* shape = FieldOf(at, em::kShapeOffset);
  switch (op) {
    case 0:
      // The parameter pointer itself is the on/off value: null disables.
      StoreU32(e + em::kEnabledOffset, parameter ? 1u : 0u);
      break;
    case 1:
      ResetEmitter(i);
      break;
    case 2:
      // The four floats replace row 3, the translation (48 bytes into the matrix).
      if (shape && parameter)
        for (int k = 0; k < 4; ++k)
          StoreF32(shape + psys::shape::kMatrixOffset + 48 + 4 * k, static_cast<const float*>(parameter)[k]);
      break;
    case 3:
      if (shape && parameter)
        StoreMatrix(shape + psys::shape::kMatrixOffset, *static_cast<const D3DXMATRIX*>(parameter));
      break;
    case 4:
      // A float count for Emit with dt 0, so the carry still applies.
      if (parameter) Emit(i, *static_cast<const float*>(parameter), 0.0f);
      break;
    case 5:
      EmitterBurst(i, static_cast<const SEffectEmitParams*>(parameter));
      break;
    case 6: {
      const auto* v = static_cast<const SEffectParameterValue*>(parameter);
      if (!v) break;
      const int id = v->id;
      if (id == 0 || id == 1) {
        if (!shape || !v->pointer) break;
        // Ids 0 and 1 forward to ops 2 and 3 only when the value has the expected type.
        if (id == 0 && v->type == SEffectParameterValue::kFourFloats)
          EmitterCommand(i, 2, v->pointer);
        else if (id == 1 && v->type == SEffectParameterValue::kMatrix)
          EmitterCommand(i, 3, v->pointer);
        break;
      }
      if (id >= 16 && id <= 19) {
        int value = 0;
        if (!ReadParameterInt(v, &value)) break;
        // Selector writes take effect through the Rebind that follows.
        StoreU16(e + em::kFrameOffset + fs::kSelectorAOffset + 2 * (id - 16), static_cast<WORD>(value));
        Rebind(i);
        break;
      }
      // Ids 2..12 the current values, 20..30 the initial ones: rate, P3,
      // P1, P0, P2, P4..P9.
      static constexpr int kField[11] = {-1, 3, 1, 0, 2, 4, 5, 6, 7, 8, 9};
      float f = 0.0f;
      // Only ids 2 to 12 and 20 to 30 that read as a float are accepted.
      if (id < 2 || (id > 12 && id < 20) || id > 30 || !ReadParameterFloat(v, &f)) break;
      const bool initial = id >= 20;
      // For example id 3 maps to index 1, P3 (params + 12), id 2 to the rate, and id 23 to index
      // 3, the initial P0.
      const int slot = kField[initial ? id - 20 : id - 2];
      const DWORD offset = slot < 0 ? (initial ? em::kInitialRateOffset : em::kRateOffset)
                                    : (initial ? em::kInitialParamsOffset : em::kParamsOffset) + 4 * slot;
      StoreF32(e + offset, f);
      break;
    }
    default:
      break;
  }
}

void CEffectParticle::SpawnerCommand(DWORD offset, BYTE op, void* parameter) {
  BYTE* s = m_block + offset;
  switch (op) {
    case 1:
      ResetSpawner(offset);
      break;
    case 5:
      SpawnerBurst(offset, static_cast<const SEffectEmitParams*>(parameter));
      break;
    case 6: {
      const auto* v = static_cast<const SEffectParameterValue*>(parameter);
      int value = 0;
      // Only ids 14 and 15 that read as an int are accepted.
      if (!v || (v->id != 14 && v->id != 15) || !ReadParameterInt(v, &value)) break;
      // Id 14 writes the first 8-byte pair, id 15 the second; the value goes in the first word and
      // the second is zeroed.
      const DWORD range = sp::kRangesOffset + (v->id == 14 ? 0 : 8);
      StoreU32(s + range, static_cast<DWORD>(value));
      StoreU32(s + range + 4, 0);
      break;
    }
    default:
      break;
  }
}

void CEffectParticle::OnCommand4(float value) {
  // Zero, negative and NaN values do nothing.
  if (!(value > 0.0f)) return;
  const float n = std::trunc(std::min(value, em::kMaxPerUpdate));
  // The truncated count (2.9 gives 2) goes to every emitter with dt 0, so only each existing carry
  // fraction is added to it.
  for (DWORD i = 0; i < m_emitters.size(); ++i) Emit(i, n, 0.0f);
  VerifyBlock("particle block after an emission");
}

void CEffectParticle::OnCommand5(void* parameter) {
  // Every listed spawner receives the same burst parameters.
  for (DWORD at : m_spawners) SpawnerBurst(at, static_cast<const SEffectEmitParams*>(parameter));
  VerifyBlock("particle block after a burst");
}

void CEffectParticle::StopEmission() {
  // Nothing happens without a block, with fade mode 0, or while already stopping.
  if (!m_block || LoadLeU16(m_block + bk::kFadeModeOffset) == 0 || LoadLeU16(m_block + bk::kStoppingOffset)) return;
  StoreF32(m_block + bk::kSinceStopOffset, 0.0f);
  StoreU16(m_block + bk::kStoppingOffset, 1);
  m_fade = 1.0f;
  StoreF32(m_block + bk::kFadeFactorOffset, m_fade);
}

bool CEffectParticle::EmitterAlive(DWORD i) const {
  const DWORD at = m_emitters[i];
  const BYTE* e = m_block + at;
  // A rate above 1e-6 keeps the emitter alive, as does a time of exactly 0; time only advances
  // while the emitter is enabled.
  if (LoadLeF32(e + em::kRateOffset) > 1e-6f || LoadLeF32(e + em::kTimeOffset) == 0.0f) return true;
  DWORD table = 0, t = 0;
  const DWORD tracks = EmitterTable(at, em::kTrackCountOffset, &table);
  const SRecordSpan self{m_block + at, m_size - at};
  const STrackEnv env{&m_resolver, nullptr};
  for (DWORD k = 0; k < tracks; ++k) {
    // Otherwise only an active track that targets exactly the rate field keeps the emitter alive.
    if (!psys::OffsetTarget(m_block, m_size, at, table + 4 * k, &t) || m_size - t < psys::track::kMinSize) continue;
    if (LoadLeU32(m_block + t + psys::track::kTargetOffset) == em::kRateOffset &&
        TrackActive(m_block + t, m_size - t, self, env))
      return true;
  }
  return false;
}

bool CEffectParticle::IsAlive() const {
  if (!m_block) return false;
  // Live particles in a listed pool keep the element alive even after the fade is spent.
  for (DWORD i = 0; i < m_topPools; ++i)
    if (m_pools[i]->IsAlive()) return true;
  // Emitters count only while the fade is at least 0.001.
  if (m_fade < 0.001f) return false;
  for (DWORD i = 0; i < m_emitters.size(); ++i)
    if (EmitterAlive(i)) return true;
  return false;
}

void CEffectParticle::QueueDraw(IEffectEngine* engine, const SEffectDrawContext* context) {
  // Only the listed pools are asked to draw.
  for (DWORD i = 0; i < m_topPools; ++i) m_pools[i]->QueueDraw(engine, context);
  VerifyBlock("particle block after its draw");
}

bool CEffectParticle::QueryPools(void* a, void* b) const {
  // Stops at the first pool whose query fails; with no pools the answer is true.
  for (DWORD i = 0; i < m_topPools; ++i)
    if (!m_pools[i]->Query(a, b)) return false;
  return true;
}

void CEffectParticle::NotifyPools(void* a, void* b) {
  // Every listed pool is notified.
  for (DWORD i = 0; i < m_topPools; ++i) m_pools[i]->Notify(a, b);
}

void CEffectParticle::SubSpawnerCommand(DWORD spawner, DWORD word, void* parameter) {
  // `spawner` is a record offset, not an index; only the command's operation is used.
  SpawnerCommand(spawner, SEffectCommand::From(word).operation, parameter);
}
