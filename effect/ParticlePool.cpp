/*
 * Checks a pool record of a particle-system block once at load, then runs the pool's particles at
 * run time. Particle records live in pages taken from a CEffectHeap; each page threads a singly
 * linked free list and a doubly linked used list through its records' link words. The pool mirrors
 * the page chain in m_pages, with m_pageIndex mapping each page reference to its index. Spawn
 * takes a record from the first page with a free one, copies the template over it and runs the
 * init program; Update walks every used list, and any step may remove the particle. Bind must give
 * the heap before any page is made, and Reset empties the pages before Prepare readies updaters,
 * region and tracks.
 */
#include "effect/ParticlePool.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "core/Noise.h"
#include "effect/EffectCamera.h"
#include "effect/EffectDrawItems.h"
#include "effect/EffectHeap.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticleTrail.h"
#include "effect/ShapeRegion.h"
#include "effect/TextureSequence.h"

namespace pl = psys::pool;

namespace {

using psys::Target;

// The fixed fields of the particle records sit where the draw items of the
// effect device keep them (the offsets are checked by the pool tests).
constexpr DWORD kItem = pl::kParticleItemOffset;
// The device reads a particle's draw item straight from its record (QueueDraw passes particle +
// kItem), so a billboard item must end at record byte 80 and a quad item at byte 128.
static_assert(kItem + sizeof(SEffectBillboardItem) == 80);
static_assert(kItem + sizeof(SEffectQuadItem) == 128);

// kMaxTracks bounds track tables, sub-system lists and spawner tables; kMaxItems bounds a pool's
// item table.
constexpr DWORD kMaxTracks = 256;
constexpr DWORD kMaxItems = 4096;

// 0 present and good, 1 absent, -1 present but outside the block.
int OptionalTarget(const BYTE* block, DWORD size, DWORD record, DWORD field, DWORD* out) {
  // The word itself must lie inside the block before it is read. For example, record 100, field 8
  // and size 110 give 112 > 110, so the result is -1. A zero word then means absent, and any other
  // word must pass Target.
  if (std::uint64_t{record} + field + 4 > size) return -1;
  if (LoadLeU32(block + record + field) == 0) return 1;
  return Target(block, size, record, field, out) ? 0 : -1;
}

// Notes the bytes [at, at + bytes) of a checked record in `ranges` (when
// given).
void Note(RecordRanges* ranges, DWORD at, std::uint64_t bytes, ERecordKind kind = ERecordKind::kRead) {
  // With a null `ranges` the call does nothing, so checks run without noting.
  if (ranges) ranges->emplace_back(at, bytes, kind);
}

// Picks the smallest power-of-two order, from kMinOrder up, whose size holds perPage records plus
// the page header, and fails past kMaxOrder. Example: record size 64, 100 per page and a header of
// h ≤ 1792 bytes give 6400 + h bytes, so k stops at 13 (8192) when kMinOrder is at most 13. The
// capacity is then (8192 - h) / 64, at least 100.
bool PageGeometry(std::uint64_t recordSize, std::uint64_t perPage, unsigned* order, std::uint64_t* capacity) {
  const std::uint64_t bytes = recordSize * perPage + pl::kPageHeaderSize;
  unsigned k = CEffectHeap::kMinOrder;
  while ((std::uint64_t{1} << k) < bytes) {
    if (++k > CEffectHeap::kMaxOrder) return false;
  }
  *order = k;
  *capacity = ((std::uint64_t{1} << k) - pl::kPageHeaderSize) / recordSize;
  return true;
}

// The 16 little-endian floats are read row by row, so byte 48 starts the fourth row.
D3DXMATRIX ReadMatrix(const BYTE* p) {
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = LoadLeF32(p + 4 * i);
  return m;
}

// The draw item kinds whose layout a pool's records hold: billboards for
// kinds 0 and 1, quads for kind 2, the callback item for trails. Carriers
// draw nothing.
bool HoldsItemKind(DWORD poolKind, DWORD itemKind) {
  switch (poolKind) {
    case 0:
    case 1:
      return itemKind == kEffectBillboard || itemKind == kEffectRotatedBillboard;
    case 2:
      return itemKind == kEffectOrientedQuad || itemKind == kEffectAxialQuad;
    case 4:
    case 5:
    case 6:
      return itemKind == kEffectCallback;
    // Any other pool kind accepts no item kind. For a pool drawn directly, QueueDraw then skips
    // every particle.
    default:
      return false;
  }
}

// A free record keeps its list words (size, state, links); its body is no
// one's until a particle takes the record again.
void MarkRecordFree(BYTE* particle, DWORD recordSize) {
  // Only the body after the item offset is marked unused; the list words stay readable for the
  // free list. A record no longer than that offset marks nothing.
  if (recordSize > pl::kParticleItemOffset)
    CEffectHeap::MarkUnused(particle + pl::kParticleItemOffset, recordSize - pl::kParticleItemOffset);
}
// The whole record is marked used before the template is copied over it, since its body was marked
// unused while free.
void MarkRecordLive(BYTE* particle, DWORD recordSize) {
  CEffectHeap::MarkUsed(particle, recordSize);
}

// Scales the byte by new/old and clamps to 255. For example, byte 200 with new 180 and old 90
// gives 400, then 255; byte 100 with new 45 and old 90 gives 50. Callers pass a nonzero old value.
BYTE ScaledByte(unsigned byte, unsigned newValue, unsigned oldValue) {
  const unsigned scaled = byte * newValue / oldValue;
  return static_cast<BYTE>(scaled > 255 ? 255 : scaled);
}

}  // namespace

namespace {

// The live pools by number (index + 1); a freed number is reused.
std::vector<CParticlePool*>& PoolRegistry() {
  // Entry i holds pool number i + 1. A freed number leaves a null entry rather than shrinking the
  // vector, so other numbers keep their pools.
  static std::vector<CParticlePool*> pools;
  return pools;
}

}  // namespace

CParticlePool* ParticlePoolById(std::uint32_t id) {
  const auto& pools = PoolRegistry();
  // Number 0 and numbers past the end name no pool.
  return id >= 1 && id <= pools.size() ? pools[id - 1] : nullptr;
}

DWORD LiveParticleCount() {
  // Only the particles of registered pools that are not sub-systems are counted; carriers are left
  // out.
  DWORD n = 0;
  for (const CParticlePool* pool : PoolRegistry())
    if (pool && !pool->IsSubSystem()) n += pool->LiveCount();
  return n;
}

CParticlePool::~CParticlePool() {
  // Nulling the entry frees the number for the next Bind that looks for a free slot.
  if (m_id) PoolRegistry()[m_id - 1] = nullptr;
}

SRecordSpan CBlockResolver::ResolveRecord(DWORD reference) const {
  // A reference with kRefBit set names a carrier's frame in the heap; each carrier pool is asked
  // in turn and the first non-empty span wins.
  if (reference & CEffectHeap::kRefBit) {
    for (const CParticlePool* pool : m_carriers)
      if (const SRecordSpan frame = pool->CarrierFrame(reference); frame.data) return frame;
    return {};
  }
  // Offset 0 and offsets at or past the block end resolve to an empty span.
  if (!m_block || reference == 0 || reference >= m_size) return {};
  // An unlimited resolver spans from the reference to the block end. A limited one accepts only
  // listed frame offsets with a whole frame record after them, and spans exactly kSize bytes.
  if (!m_limited) return {m_block + reference, m_size - reference};
  if (std::find(m_frames.begin(), m_frames.end(), reference) == m_frames.end() ||
      m_size - reference < psys::frame::kSize)
    return {};
  return {m_block + reference, psys::frame::kSize};
}

// Stores the new matrix, a velocity (m times the previous inverse, minus the identity, over dt)
// and the new inverse. The previous inverse is read before it is overwritten, so the velocity
// compares this frame with the last. Example: a pure translation that moved by 2 along x with dt
// 0.5 gives a product whose fourth row holds the move of 2, so velocity._41 is 4. An unchanged
// matrix, or dt ≤ 0, gives a zero velocity.
void AdvanceFrameRecord(BYTE* frame, const D3DXMATRIX& m, float dt) {
  D3DXMATRIX velocity;
  std::memset(&velocity, 0, sizeof(velocity));
  if (dt > 0.0f) {
    D3DXMATRIX previousInverse = psys::LoadMatrix(frame + psys::frame::kInverseOffset), product;
    D3DXMatrixMultiply(&product, &m, &previousInverse);
    for (int k = 0; k < 4; ++k) product.m[k][k] -= 1.0f;
    for (int k = 0; k < 16; ++k) velocity.m[k / 4][k % 4] = product.m[k / 4][k % 4] / dt;
  }
  psys::StoreMatrix(frame + psys::frame::kMatrixOffset, m);
  psys::StoreMatrix(frame + psys::frame::kVelocityOffset, velocity);
  D3DXMATRIX inverse;
  MatrixInverseAffine(&inverse, m);
  psys::StoreMatrix(frame + psys::frame::kInverseOffset, inverse);
}

// Reads list `list` of a sub-system pool: its count from the counts words and its table through
// the lists words. Each entry is a signed offset from the pool record; for example, pool 1000 and
// entry -200 give record 800. A count of zero succeeds with an empty list. On failure, `out` may
// still hold the entries read before the bad one.
bool ReadSubSystemList(const BYTE* block, DWORD size, DWORD pool, int list, DWORD minRecord, DWORD maxCount,
                       std::vector<DWORD>* out) {
  out->clear();
  if (!block || std::uint64_t{pool} + psys::sub::kPoolSize > size) return false;
  const DWORD count = LoadLeU32(block + pool + psys::sub::kCountsOffset + 4 * list);
  if (count == 0) return true;
  DWORD table = 0;
  if (count > maxCount || !Target(block, size, pool, psys::sub::kListsOffset + 4 * list, &table) ||
      std::uint64_t{count} * 4 > size - table)
    return false;
  for (DWORD i = 0; i < count; ++i) {
    const std::int64_t at = std::int64_t{pool} + static_cast<std::int32_t>(LoadLeU32(block + table + 4 * i));
    // Each record must start at a positive, 4-aligned offset with minRecord bytes inside the
    // block.
    if (at <= 0 || at % 4 != 0 || at + std::int64_t{minRecord} > std::int64_t{size}) return false;
    out->push_back(static_cast<DWORD>(at));
  }
  return true;
}

namespace {

// The template particle: a record size that is a multiple of 16, at least
// `fixedSize` and inside the block; page factors whose page fits the
// largest heap and holds at most 65535 records.
bool ValidateTemplate(const BYTE* block, DWORD size, DWORD offset, std::uint64_t fixedSize, DWORD* recordSize,
                      DWORD* templ = nullptr) {
  const BYTE* rec = block + offset;
  DWORD t = 0;
  // The template must have room for its leading size word.
  if (!Target(block, size, offset, pl::kTemplateOffset, &t) || size - t < 4) return false;
  if (templ) *templ = t;
  *recordSize = LoadLeU32(block + t);
  // A record must be a nonzero multiple of 16 bytes, hold the kind's fixed fields and fit in the
  // block after the template.
  if (*recordSize == 0 || *recordSize % 16 != 0 || *recordSize < fixedSize || *recordSize > size - t) return false;
  const std::uint64_t a = LoadLeU32(rec + pl::kPageFactorAOffset), b = LoadLeU32(rec + pl::kPageFactorBOffset);
  // Each page factor must lie in 1..65535; their product is the number of records a page is sized
  // for.
  if (a == 0 || b == 0 || a > 0xFFFF || b > 0xFFFF) return false;
  unsigned order = 0;
  std::uint64_t capacity = 0;
  // The page must be reachable from a heap order (PageGeometry) and hold at most kMaxPageCapacity
  // records, since NewPage keeps the capacity in a 16-bit page word.
  return PageGeometry(*recordSize, a * b, &order, &capacity) && capacity <= pl::kMaxPageCapacity;
}

// The program: opcodes and arguments within their tables, and the members
// that belong to the pool's kind: headers 0, 1, 4 for quads; 2 for carriers
// (which have no colour bytes and no trail); 3, 4 and trail start 0 for
// strips and lines; 5 and trail start 1 for ribbons. The program's bytes are
// noted in `reads`.
bool ValidateProgram(const BYTE* block, DWORD size, DWORD offset, DWORD kind, RecordRanges* reads) {
  DWORD t = 0;
  const int r = OptionalTarget(block, size, offset, pl::kProgramOffset, &t);
  // An absent program is accepted; a program word pointing outside the block is not.
  if (r != 0) return r > 0;
  if (size - t < 4) return false;
  const DWORD count = LoadLeU32(block + t);
  // The program is a count word, then 4 bytes per instruction, and the count is capped.
  if (count > psys::init::kMaxInstructions || std::uint64_t{count} * 4 + 4 > size - t) return false;
  const bool trail = pl::IsTrailKind(kind), carrier = kind == pl::kSubSystemKind;
  for (DWORD i = 0; i < count; ++i) {
    // Each instruction is a signed 16-bit opcode and a signed 16-bit argument, both read as they
    // lie in the block.
    const auto op = static_cast<std::int16_t>(LoadLeU16(block + t + 4 + 4 * i));
    const auto arg = static_cast<std::int16_t>(LoadLeU16(block + t + 6 + 4 * i));
    if (op < 0 || op >= static_cast<int>(psys::init::kOpcodeCount)) return false;
    if (arg < 0 || arg > psys::init::kMaxArgument[op]) return false;
    // Opcode 0 picks the draw header. Carriers accept only 2; kind 6 only 5; other trails 3 or 4;
    // other pools 0, 1 or 4.
    if (op == 0) {
      const bool fits = carrier ? arg == 2
                        : trail ? (kind == 6 ? arg == 5 : arg == 3 || arg == 4)
                                : arg < 2 || arg == 4;
      if (!fits) return false;
    }
    // Opcode 16 is allowed only in trail programs, with argument 1 for kind 6 and 0 for the other
    // trails.
    if (op == 16 && (!trail || arg != (kind == 6 ? 1 : 0))) return false;
    if (op == 10 && carrier) return false;
    // Opcodes 12 to 15 need an argument that has a partner attribute.
    if (op >= 12 && op <= 15 && psys::attr::Partner(arg) < 0) return false;
  }
  Note(reads, t, 4ull * count + 4);
  return true;
}

// The track table at `countField` (count, then the table offset): whole
// tracks that write only fields `allowed` accepts. The table's and the
// tracks' bytes are noted in `reads`, the tracks' prepared words in
// `writes`.
bool ValidateTracks(const BYTE* block, DWORD size, DWORD offset, DWORD countField,
                    bool (*allowed)(DWORD offset, DWORD bytes), RecordRanges* writes, RecordRanges* reads) {
  // At most 256 tracks; a zero count succeeds before the table word is read.
  const DWORD tracks = LoadLeU32(block + offset + countField);
  if (tracks > kMaxTracks) return false;
  if (tracks == 0) return true;
  DWORD t = 0;
  if (!Target(block, size, offset, countField + 4, &t) || std::uint64_t{tracks} * 4 > size - t) return false;
  Note(reads, t, 4ull * tracks);
  for (DWORD i = 0; i < tracks; ++i) {
    DWORD track = 0, length = 0;
    // Each table entry must resolve to a whole valid track that writes only the fields `allowed`
    // accepts. Its bytes are then noted through NoteTrack, which keeps the prepared words apart.
    if (!Target(block, size, t, 4 * i, &track) || !ValidateTrack(block + track, size - track, 1, &length) ||
        !TrackWritesOnly(block + track, size - track, allowed))
      return false;
    NoteTrack(block, size, track, length, writes, reads);
  }
  return true;
}

// Particle tracks write the particle's fields: never its size, state and
// list links.
bool ParticleTrackField(DWORD offset, DWORD) {
  // The size argument is not needed here: any write that starts at or after the draw item is
  // accepted.
  return offset >= kItem;
}
// Carrier tracks also leave the frame record and the slot count alone.
bool CarrierField(DWORD offset, DWORD bytes) {
  namespace sb = psys::sub;
  // The end is taken in 64 bits so a large offset plus size cannot wrap. A write is accepted when
  // it starts at or after the item and lies wholly before the frame record, starts at the slots,
  // or lies between the age field and the slot count.
  const std::uint64_t end = std::uint64_t{offset} + bytes;
  return offset >= kItem && (end <= sb::kFrameOffset || offset >= sb::kSlotsOffset ||
                             (offset >= sb::kAgeOffset && end <= sb::kSlotCountOffset));
}

// A region is written at run time (its frame, its frame-to-shape matrix and
// its shape's prepared values): its bytes are noted in `writes`.
bool ValidateRegion(const BYTE* block, DWORD size, DWORD offset, DWORD field, RecordRanges* writes) {
  DWORD t = 0, length = 0;
  const int r = OptionalTarget(block, size, offset, field, &t);
  // An absent region is accepted; a region word pointing outside the block is not.
  if (r != 0) return r > 0;
  if (!ValidateShapeRegion(block + t, size - t, &length)) return false;
  Note(writes, t, length, ERecordKind::kRegion);
  return true;
}

// A sub-emitter's shape is prepared at run time (noted in `writes`), its
// spawner table only read (noted in `reads`).
bool ValidateSubEmitter(const BYTE* block, DWORD size, DWORD pool, DWORD at, const std::vector<DWORD>& spawners,
                        DWORD slots, RecordRanges* writes, RecordRanges* reads) {
  namespace sb = psys::sub;
  DWORD t = 0, length = 0;
  // The shape is optional, but a shape word pointing outside the block, or a bad shape, fails the
  // sub-emitter.
  const int r = OptionalTarget(block, size, at, sb::kShapeOffset, &t);
  if (r < 0 || (r == 0 && !ValidateEmitterShape(block + t, size - t, &length))) return false;
  if (r == 0) Note(writes, t, length, ERecordKind::kShape);
  // The sub-emitter's owner must be this very pool, and its slot index must be below the pool's
  // slot count.
  if (!Target(block, size, at, sb::kOwnerOffset, &t) || t != pool) return false;
  if (LoadLeU32(block + at + sb::kSlotOffset) >= slots) return false;
  const DWORD count = LoadLeU32(block + at + sb::kSpawnerCountOffset);
  if (count == 0) return true;
  DWORD table = 0;
  if (count > kMaxTracks || !Target(block, size, at, sb::kSpawnerTableOffset, &table) ||
      std::uint64_t{count} * 4 > size - table)
    return false;
  Note(reads, table, 4ull * count);
  for (DWORD i = 0; i < count; ++i) {
    // Each spawner entry is a signed offset from the sub-emitter record and must name one of the
    // pool's own spawners.
    const std::int64_t s = std::int64_t{at} + static_cast<std::int32_t>(LoadLeU32(block + table + 4 * i));
    if (std::find(spawners.begin(), spawners.end(), s) == spawners.end()) return false;
  }
  return true;
}

// A pool's updater, its records' bytes noted in `reads` but for their state
// words, noted in `writes`.
bool ValidateUpdaterAt(const BYTE* block, DWORD size, DWORD offset, DWORD field, const std::vector<DWORD>* fields,
                       RecordRanges* writes, RecordRanges* reads) {
  DWORD t = 0;
  const int r = OptionalTarget(block, size, offset, field, &t);
  // An absent updater is accepted. Each updater gets a fresh SMotionCheck, so each starts with the
  // full record budget and is checked at depth 1.
  if (r != 0) return r == 1;
  SMotionCheck check{block, size, fields};
  check.writes = writes;
  check.reads = reads;
  return ValidateUpdater(check, t, 1);
}

bool ValidateSubSystemPool(const BYTE* block, DWORD size, DWORD offset, const std::vector<DWORD>* fields,
                           RecordRanges* writes, RecordRanges* reads) {
  namespace sb = psys::sub;
  // The whole sub-system pool record must lie in the block before any of its words are read.
  if (std::uint64_t{offset} + sb::kPoolSize > size) return false;
  DWORD recordSize = 0;
  // Carrier records must reach at least the slots, since the slot array starts there.
  if (!ValidateTemplate(block, size, offset, sb::kSlotsOffset, &recordSize)) return false;
  DWORD t = 0;
  // The result is not checked because ValidateTemplate has just resolved the same word.
  Target(block, size, offset, pl::kTemplateOffset, &t);
  const DWORD slots = LoadLeU32(block + t + sb::kSlotCountOffset);
  // The slot count is capped, and all slots must fit in a record after the slots offset.
  if (slots > sb::kMaxSlots || sb::kSlotsOffset + slots * sb::kSlotSize > recordSize) return false;
  // Attributes keep clear of the frame record and the slot count, which
  // only the pool writes.
  for (int i = 0; i < psys::attr::kCount; ++i) {
    const auto at = static_cast<std::int32_t>(LoadLeU32(block + offset + pl::kAttributesOffset + 4 * i));
    if (at < 0) continue;
    if (at < static_cast<std::int32_t>(kItem) || at % 4 != 0 ||
        std::uint64_t(at) + psys::attr::SizeOf(i) > recordSize ||
        !CarrierField(static_cast<DWORD>(at), psys::attr::SizeOf(i)))
      return false;
  }
  if (!ValidateProgram(block, size, offset, pl::kSubSystemKind, reads)) return false;
  if (!ValidateUpdaterAt(block, size, offset, sb::kUpdaterOffset, fields, writes, reads)) return false;
  if (!ValidateTracks(block, size, offset, sb::kTrackCountOffset, CarrierField, writes, reads)) return false;
  if (!ValidateRegion(block, size, offset, sb::kRegionOffset, writes)) return false;
  // The minimum bytes each list's records need: sub-emitters, spawners, pools, then 4 bytes for
  // the last list.
  static constexpr DWORD kMinRecord[sb::kListCount] = {sb::kSubEmitterSize, psys::spawner::kSize, pl::kSize, 4};
  std::vector<DWORD> lists[sb::kListCount];
  for (int l = 0; l < sb::kListCount; ++l) {
    if (!ReadSubSystemList(block, size, offset, l, kMinRecord[l], kMaxTracks, &lists[l])) return false;
    if (lists[l].empty()) continue;
    // Target is known to succeed here: ReadSubSystemList has just resolved the same word for a
    // non-empty list.
    Target(block, size, offset, sb::kListsOffset + 4 * l, &t);
    Note(reads, t, 4ull * lists[l].size());
  }
  // Sub-emitters are checked only after every list is read, so the spawner list they name is
  // complete.
  for (DWORD at : lists[sb::kSubEmitters])
    if (!ValidateSubEmitter(block, size, offset, at, lists[sb::kSpawners], slots, writes, reads)) return false;
  return true;
}

}  // namespace

bool ValidateParticlePool(const BYTE* block, DWORD size, DWORD offset, const std::vector<DWORD>* fields,
                          RecordRanges* writes, RecordRanges* reads) {
  // The pool record must be 4-aligned and lie wholly in the block.
  if (!block || offset % 4 != 0 || std::uint64_t{offset} + pl::kSize > size) return false;
  const BYTE* rec = block + offset;
  const auto kind = static_cast<std::int16_t>(LoadLeU16(rec + pl::kKindOffset));
  if (kind < 0 || kind >= static_cast<int>(pl::kKindCount)) return false;
  // Carriers have their own layout and checks.
  if (kind == static_cast<int>(pl::kSubSystemKind))
    return ValidateSubSystemPool(block, size, offset, fields, writes, reads);
  const pl::SKindLayout& layout = pl::kKinds[kind];
  const bool trail = pl::IsTrailKind(static_cast<DWORD>(kind));
  std::uint64_t fixedSize = layout.fixedSize;
  if (trail) {
    // At least two points (the texture runs over (count - 1) x spacing), a
    // batch that fits the device's vertex ring, a spacing above 0.
    const DWORD points = LoadLeU16(rec + pl::kPointCountOffset);
    const float spacing = LoadLeF32(rec + pl::kSpacingOffset), fadeRate = LoadLeF32(rec + pl::kFadeRateOffset);
    // Comparisons written as !(x > 0) also refuse NaN. Spacing must be finite and above 0, and the
    // fade rate finite and at least 0.
    if (points < 2 || !(spacing > 0.0f) || !std::isfinite(spacing) || !(fadeRate >= 0.0f) || !std::isfinite(fadeRate))
      return false;
    // One particle's vertex count, with or without caps, must fit the device's vertex ring.
    if (psys::trail::VerticesPerParticle(static_cast<DWORD>(kind), points, LoadLeU16(rec + pl::kCapsOffset) != 0) >
        psys::trail::kMaxVertices)
      return false;
    // The trail's points follow the kind's fixed fields, so records must also hold `points`
    // points.
    fixedSize += std::uint64_t{points} * psys::trail::PointSize(static_cast<DWORD>(kind));
  }
  DWORD recordSize = 0, templ = 0;
  if (!ValidateTemplate(block, size, offset, fixedSize, &recordSize, &templ)) return false;
  // The template's draw item is what every particle draws as: a kind of the
  // layout the records hold. A trail pool gives its records their callback
  // item itself, whatever the template (which other pools may share) holds.
  if (!trail && !HoldsItemKind(static_cast<DWORD>(kind), LoadLeU32(block + templ + kItem))) return false;

  for (int i = 0; i < psys::attr::kCount; ++i) {
    const auto at = static_cast<std::int32_t>(LoadLeU32(rec + pl::kAttributesOffset + 4 * i));
    if (at < 0) continue;
    // Each present attribute must start after the item words, be 4-aligned and fit in the record.
    if (at < static_cast<std::int32_t>(kItem) || at % 4 != 0 || std::uint64_t(at) + psys::attr::SizeOf(i) > recordSize)
      return false;
    // A trail's own fields and points are no attribute's but the kind's
    // fixed ones (colour, head, age).
    if (trail && static_cast<std::uint64_t>(at) < fixedSize) {
      // Inside a trail's fixed area, only the exact (index, offset) pairs of the kind's fixed
      // attributes are allowed.
      bool fixed = false;
      for (const pl::SFixedAttribute& f : pl::kFixedAttributes[kind])
        fixed = fixed || (f.index == i && f.offset == static_cast<DWORD>(at));
      if (!fixed) return false;
    }
  }
  if (!ValidateProgram(block, size, offset, static_cast<DWORD>(kind), reads)) return false;
  DWORD t = 0;
  // Both texture sequences are optional; each present one must be whole, and its bytes are noted
  // as read.
  for (DWORD field : {pl::kSequenceOffset, pl::kSecondSequenceOffset}) {
    DWORD length = 0;
    const int r = OptionalTarget(block, size, offset, field, &t);
    if (r < 0 || (r == 0 && !ValidateTextureSequence(block + t, size - t, &length))) return false;
    if (r == 0) Note(reads, t, length);
  }
  if (!ValidateUpdaterAt(block, size, offset, pl::kMotionOffset, fields, writes, reads)) return false;
  if (!ValidateTracks(block, size, offset, pl::kTrackCountOffset, ParticleTrackField, writes, reads)) return false;
  const DWORD items = LoadLeU32(rec + pl::kItemCountOffset);
  if (items > kMaxItems) return false;
  // Items, when present, need a table of `items` words inside the block.
  if (items && (!Target(block, size, offset, pl::kItemTableOffset, &t) || std::uint64_t{items} * 4 > size - t))
    return false;
  if (items) Note(reads, t, 4ull * items);
  // The region is checked last, and its result decides the check.
  return ValidateRegion(block, size, offset, pl::kRegionOffset, writes);
}

// --- Record access ---

void CParticlePool::Attach(const CBlockResolver* resolver, DWORD offset, const float* fadeFactor) {
  // A null resolver leaves m_record null; the methods that test m_record then do nothing.
  m_resolver = resolver;
  m_offset = offset;
  m_record = resolver ? resolver->Block() + offset : nullptr;
  m_fadeFactor = fadeFactor;
}

DWORD CParticlePool::Kind() const {
  return static_cast<DWORD>(LoadLeU16(m_record + pl::kKindOffset));
}

const pl::SKindLayout& CParticlePool::Layout() const {
  // An out-of-range kind falls back to layout 0.
  return pl::kKinds[Kind() < pl::kKindCount ? Kind() : 0];
}

DWORD CParticlePool::Flags() const {
  // Carriers keep their flags at their own offset.
  return LoadLeU32(m_record + (IsSubSystem() ? psys::sub::kFlagsOffset : pl::kFlagsOffset));
}
DWORD CParticlePool::MotionField() const {
  return IsSubSystem() ? psys::sub::kUpdaterOffset : pl::kMotionOffset;
}
DWORD CParticlePool::TrackCountField() const {
  return IsSubSystem() ? psys::sub::kTrackCountOffset : pl::kTrackCountOffset;
}
DWORD CParticlePool::TrackTable(DWORD* table) const {
  const DWORD tracks = LoadLeU32(m_record + TrackCountField());
  // A count past 256 gives no tracks; otherwise the result is what psys::TableEntries gives for
  // that count.
  if (tracks > kMaxTracks) return 0;
  return psys::TableEntries(m_resolver->Block(), m_resolver->Size(), m_offset, TrackCountField() + 4, tracks, table);
}
DWORD CParticlePool::RegionField() const {
  return IsSubSystem() ? psys::sub::kRegionOffset : pl::kRegionOffset;
}

BYTE* CParticlePool::Field(DWORD fieldOffset, DWORD* available) const {
  DWORD t = 0;
  // Resolves the field's offset through Target. `available` is then the bytes from that target to
  // the block end.
  if (!m_record || !Target(m_resolver->Block(), m_resolver->Size(), m_offset, fieldOffset, &t)) return nullptr;
  if (available) *available = m_resolver->Size() - t;
  return m_resolver->Block() + t;
}

const BYTE* CParticlePool::Template() const {
  return Field(pl::kTemplateOffset);
}

const BYTE* CParticlePool::Sequence() const {
  DWORD available = 0;
  const BYTE* sequence = Field(pl::kSequenceOffset, &available);
  // The sequence is checked again on each call, so a sequence that no longer passes is treated as
  // absent.
  return sequence && ValidateTextureSequence(sequence, available, nullptr) ? sequence : nullptr;
}

DWORD CParticlePool::RecordSize() const {
  const BYTE* t = Template();
  return t ? LoadLeU32(t) : 0;
}

int CParticlePool::Attribute(int index) const {
  if (index < 0 || index >= psys::attr::kCount) return -1;
  const auto at = static_cast<std::int32_t>(LoadLeU32(m_record + pl::kAttributesOffset + 4 * index));
  // Returns -1 for an index outside the table or a negative stored offset, meaning the pool has no
  // such attribute.
  return at < 0 ? -1 : at;
}

DWORD CParticlePool::AlphaOffset() const {
  const int at = Attribute(psys::attr::kColourAlpha);
  // Returns 0xFFFFFFFF when the pool has no alpha attribute.
  return at < 0 ? 0xFFFFFFFFu : static_cast<DWORD>(at);
}

// --- Pages ---

DWORD CParticlePool::PageSize(DWORD ref) const {
  CEffectHeap::SBlockInfo info;
  if (!m_heap || !m_heap->GetBlockInfo(ref, &info)) return 0;
  // The page size is 2 to the power (order - splitCount) from the heap's block info; for example,
  // order 13 with splitCount 1 gives 4096. It is 0 without a heap or for a reference the heap does
  // not know.
  return DWORD{1} << (info.order - info.splitCount);
}

DWORD CParticlePool::UsedHead(const BYTE* page) {
  // Offsets in the lists are relative to the page. 0 ends a list, since the page header sits at
  // offset 0 and no record starts there.
  return LoadLeU32(page + pl::kPageUsedListOffset);
}
DWORD CParticlePool::NextRecord(const BYTE* particle) {
  return LoadLeU32(particle + pl::kParticleNextOffset);
}

DWORD CParticlePool::FirstPage() const {
  return m_record ? LoadLeU32(m_record + pl::kFirstPageOffset) : 0;
}

DWORD CParticlePool::PageCount() const {
  return static_cast<DWORD>(m_pages.size());
}

DWORD CParticlePool::LiveCount() const {
  DWORD n = 0;
  // Sums each page's 16-bit used count.
  for (const SPage& page : m_pages) n += LoadLeU16(page.bytes + pl::kPageUsedOffset);
  return n;
}

// Makes a page sized as ValidateTemplate checked, fills every record from the template on a free
// list, and appends the page to the chain. Returns the page's reference, or 0 when no page can be
// had.
DWORD CParticlePool::NewPage() {
  const DWORD recordSize = RecordSize();
  const BYTE* templ = Template();
  if (!m_heap || !templ || recordSize == 0) return 0;
  unsigned order = 0;
  std::uint64_t capacity = 0;
  const std::uint64_t perPage =
      std::uint64_t{LoadLeU32(m_record + pl::kPageFactorAOffset)} * LoadLeU32(m_record + pl::kPageFactorBOffset);
  if (!PageGeometry(recordSize, perPage, &order, &capacity)) return 0;
  // A page larger than the whole heap can never be had.
  if (order > m_heap->RootOrder()) return 0;
  const DWORD ref = m_heap->Alloc(order);
  if (!ref) return 0;
  // The capacity is recomputed from the block the heap actually gave, then capped, so the 16-bit
  // capacity word cannot overflow.
  const DWORD bytes = PageSize(ref);
  BYTE* page = m_heap->Resolve(ref, bytes);
  if (!page) {
    m_heap->Free(ref);
    return 0;
  }
  capacity = (bytes - pl::kPageHeaderSize) / recordSize;
  if (capacity > pl::kMaxPageCapacity) capacity = pl::kMaxPageCapacity;
  // Clears the page header after the heap's own block header: used list, counts and links start at
  // 0.
  std::memset(page + CEffectHeap::kBlockHeaderSize, 0, pl::kPageHeaderSize - CEffectHeap::kBlockHeaderSize);
  StoreU16(page + pl::kPageCapacityOffset, static_cast<WORD>(capacity));
  StoreU32(page + pl::kPageOwnerOffset, m_offset);
  DWORD prevFree = 0;
  // Records are built from last to first, so the free list runs in ascending order. With capacity
  // 3, the head is the first record, which links to the second, then the third, then 0.
  for (DWORD i = static_cast<DWORD>(capacity); i-- > 0;) {
    const DWORD at = pl::kPageHeaderSize + i * recordSize;
    BYTE* particle = page + at;
    std::memcpy(particle, templ, recordSize);
    GiveCallbackItem(particle);
    StoreU16(particle + pl::kParticleStateOffset, 0);
    StoreU32(particle + pl::kParticlePrevOffset, 0);
    StoreU32(particle + pl::kParticleNextOffset, prevFree);
    MarkRecordFree(particle, recordSize);
    prevFree = at;
  }
  StoreU32(page + pl::kPageFreeOffset, prevFree);
  // The slack after the last record is no one's.
  const std::size_t used = pl::kPageHeaderSize + static_cast<std::size_t>(capacity) * recordSize;
  // The bytes after the last whole record are marked unused, so no record owns them.
  CEffectHeap::MarkUnused(page + used, bytes - used);
  // Appended after the last page.
  if (!m_pages.empty()) {
    StoreU32(m_pages.back().bytes + pl::kPageNextOffset, ref);
    StoreU32(page + pl::kPagePrevOffset, m_pages.back().ref);
  } else {
    StoreU32(m_record + pl::kFirstPageOffset, ref);
  }
  m_pageIndex[ref] = m_pages.size();
  m_pages.push_back({ref, page, bytes});
  return ref;
}

const CParticlePool::SPage* CParticlePool::PageHolding(DWORD ref) const {
  // Finds the page with the greatest reference not above `ref`, then requires `ref` to fall within
  // its size. Example: pages at 4096 (size 4096) and 16384; ref 5000 gives the first page (904 <
  // 4096), while ref 9000 gives null (4904 is not below 4096).
  auto it = m_pageIndex.upper_bound(ref);
  if (it == m_pageIndex.begin()) return nullptr;
  const SPage& page = m_pages[(--it)->second];
  return ref - page.ref < page.size ? &page : nullptr;
}

std::size_t CParticlePool::PageIndex(const BYTE* page) const {
  const DWORD ref = m_heap ? m_heap->ReferenceOf(page) : 0;
  const auto it = m_pageIndex.find(ref);
  // Returns m_pages.size() for a page the pool does not hold; taking the minimum in RemoveParticle
  // then leaves m_firstFree as it is.
  return it != m_pageIndex.end() ? it->second : m_pages.size();
}

void CParticlePool::FreePage(DWORD ref) {
  // Queued removals are marked first, since their records may lie in the page about to be freed.
  MarkQueueRemovedFree();
  const auto found = m_pageIndex.find(ref);
  if (found == m_pageIndex.end()) return;
  const std::size_t index = found->second;
  const DWORD prev = index > 0 ? m_pages[index - 1].ref : 0;
  const DWORD next = index + 1 < m_pages.size() ? m_pages[index + 1].ref : 0;
  // Unlinks the page from the chain kept in data, moving the record's first-page word when it was
  // the first page.
  if (prev)
    StoreU32(m_pages[index - 1].bytes + pl::kPageNextOffset, next);
  else
    StoreU32(m_record + pl::kFirstPageOffset, next);
  if (next) StoreU32(m_pages[index + 1].bytes + pl::kPagePrevOffset, prev);
  // If Update is walking this page, the current-page word is cleared.
  if (LoadLeU32(m_record + pl::kCurrentPageOffset) == ref) StoreU32(m_record + pl::kCurrentPageOffset, 0);
  m_pages.erase(m_pages.begin() + static_cast<std::ptrdiff_t>(index));
  m_pageIndex.erase(found);
  // Every later page moves down one place, so its index is rewritten.
  for (std::size_t i = index; i < m_pages.size(); ++i) m_pageIndex[m_pages[i].ref] = i;
  // m_firstFree keeps pointing at the same page, or at the one after a freed page.
  if (m_firstFree > index) --m_firstFree;
  m_heap->Free(ref);
}

BYTE* CParticlePool::AllocateParticle(BYTE** pageOut) {
  MarkQueueRemovedFree();
  // The first page with a free record, from the first page that may have
  // one: the pages before it are full.
  BYTE* page = nullptr;
  // m_firstFree only moves forward here, past full pages; RemoveParticle and EmptyPages move it
  // back. m_pageSteps counts the pages looked at.
  for (; m_firstFree < m_pages.size(); ++m_firstFree) {
    ++m_pageSteps;
    if (LoadLeU32(m_pages[m_firstFree].bytes + pl::kPageFreeOffset)) {
      page = m_pages[m_firstFree].bytes;
      break;
    }
  }
  m_refused = false;
  if (!page) {
    page = NewPage() ? m_pages.back().bytes : nullptr;
    if (!page) {
      // m_refused records that the last request failed because no page could be made.
      m_refused = true;
      return nullptr;
    }
  }
  const DWORD at = LoadLeU32(page + pl::kPageFreeOffset);
  BYTE* particle = page + at;
  // Takes the free list's head record.
  StoreU32(page + pl::kPageFreeOffset, NextRecord(particle));
  // A reused record starts from the template again, not from the fields of
  // the particle that died in it.
  const DWORD recordSize = RecordSize();
  MarkRecordLive(particle, recordSize);
  // The record is marked live before the template copy writes its body.
  if (const BYTE* templ = Template()) std::memcpy(particle, templ, recordSize);
  GiveCallbackItem(particle);
  // The record is pushed at the head of the page's used list.
  const DWORD head = UsedHead(page);
  StoreU32(particle + pl::kParticlePrevOffset, 0);
  StoreU32(particle + pl::kParticleNextOffset, head);
  if (head) StoreU32(page + head + pl::kParticlePrevOffset, at);
  StoreU32(page + pl::kPageUsedListOffset, at);
  StoreU16(particle + pl::kParticleStateOffset, pl::kStateInUse);
  StoreU16(page + pl::kPageUsedOffset, static_cast<WORD>(LoadLeU16(page + pl::kPageUsedOffset) + 1));
  *pageOut = page;
  return particle;
}

void CParticlePool::GiveCallbackItem(BYTE* particle) const {
  if (!pl::IsTrailKind(Kind())) return;
  StoreU32(particle + kItem, kEffectCallback);
  StoreU32(particle + psys::trail::kCallbackOffset, Kind());
  StoreU32(particle + psys::trail::kPoolIdOffset, m_id);
}

void CParticlePool::DropFrameReference(BYTE* particle) {
  // Clears the particle's spawn-context word and lowers the count of the frame it named.
  const int at = Attribute(psys::attr::kSpawnContext);
  if (at < 0 || !m_resolver) return;
  const DWORD ref = LoadLeU32(particle + at);
  StoreU32(particle + at, 0);
  const SRecordSpan source = m_resolver->ResolveRecord(ref);
  if (source.size < psys::frame::kSize) return;
  // The count never falls below 1 while the source is prepared.
  const DWORD count = LoadLeU32(source.data + psys::frame::kCountOffset);
  // A count of 3 becomes 2; a count of 1 stays 1.
  if (count > 1) StoreU32(source.data + psys::frame::kCountOffset, count - 1);
}

void CParticlePool::RemoveParticle(BYTE* page, BYTE* particle) {
  // A record that is not in use is left alone, so removing the same record twice changes nothing
  // the second time.
  if (LoadLeU16(particle + pl::kParticleStateOffset) != pl::kStateInUse) return;
  DropFrameReference(particle);
  const DWORD at = static_cast<DWORD>(particle - page);
  const DWORD prev = LoadLeU32(particle + pl::kParticlePrevOffset), next = NextRecord(particle);
  // Unlinks the record from the doubly linked used list, moving the page's head when it was first.
  if (prev)
    StoreU32(page + prev + pl::kParticleNextOffset, next);
  else
    StoreU32(page + pl::kPageUsedListOffset, next);
  if (next) StoreU32(page + next + pl::kParticlePrevOffset, prev);
  StoreU16(particle + pl::kParticleStateOffset, 0);
  StoreU32(particle + pl::kParticlePrevOffset, 0);
  // The record is pushed onto the head of the page's free list, and the page's used count drops by
  // one.
  StoreU32(particle + pl::kParticleNextOffset, LoadLeU32(page + pl::kPageFreeOffset));
  StoreU32(page + pl::kPageFreeOffset, at);
  StoreU16(page + pl::kPageUsedOffset, static_cast<WORD>(LoadLeU16(page + pl::kPageUsedOffset) - 1));
  // A record removed while queueing may hold what an earlier pass of the
  // frame queued: it is marked when the pool next updates.
  if (m_queueing)
    m_queueRemoved.push_back(particle);
  else
    MarkRecordFree(particle, RecordSize());
  m_firstFree = std::min(m_firstFree, PageIndex(page));
}

// Marks the records removed while drawing was queued. A record that has been taken again and is in
// use is not marked.
void CParticlePool::MarkQueueRemovedFree() {
  if (m_queueRemoved.empty()) return;
  const DWORD recordSize = RecordSize();
  for (BYTE* particle : m_queueRemoved)
    if (LoadLeU16(particle + pl::kParticleStateOffset) != pl::kStateInUse) MarkRecordFree(particle, recordSize);
  m_queueRemoved.clear();
}

void CParticlePool::EmptyPages() {
  MarkQueueRemovedFree();
  const DWORD recordSize = RecordSize();
  const BYTE* templ = Template();
  for (const SPage& entry : m_pages) {
    BYTE* page = entry.bytes;
    // Live particles first give up their frame references. The next link is read before each drop.
    for (DWORD at = UsedHead(page); at;) {
      const DWORD next = NextRecord(page + at);
      DropFrameReference(page + at);
      at = next;
    }
    const DWORD capacity = LoadLeU16(page + pl::kPageCapacityOffset);
    DWORD prevFree = 0;
    // Every record is rebuilt from the template in descending order, so the free list runs in
    // ascending order, as in NewPage. Records are marked live before the copy because free bodies
    // were marked unused.
    for (DWORD i = capacity; i-- > 0;) {
      const DWORD at = pl::kPageHeaderSize + i * recordSize;
      MarkRecordLive(page + at, recordSize);
      std::memcpy(page + at, templ, recordSize);
      GiveCallbackItem(page + at);
      StoreU16(page + at + pl::kParticleStateOffset, 0);
      StoreU32(page + at + pl::kParticlePrevOffset, 0);
      StoreU32(page + at + pl::kParticleNextOffset, prevFree);
      MarkRecordFree(page + at, recordSize);
      prevFree = at;
    }
    StoreU32(page + pl::kPageFreeOffset, prevFree);
    StoreU32(page + pl::kPageUsedListOffset, 0);
    StoreU16(page + pl::kPageUsedOffset, 0);
  }
  // Every page now has free records, so the search for one starts again from the first page.
  m_firstFree = 0;
}

// Frees at most one page per call: the last page, and only when it is empty. With more than one
// page, the page before must also be under three quarters full. For example, with capacity 100, a
// used count of 75 gives 300 ≥ 300, so the page is kept, while 74 gives 296, so the last page is
// freed.
void CParticlePool::Trim() {
  if (m_pages.empty()) return;
  const BYTE* page = m_pages.back().bytes;
  if (LoadLeU16(page + pl::kPageUsedOffset) != 0) return;
  if (m_pages.size() > 1) {
    const BYTE* before = m_pages[m_pages.size() - 2].bytes;
    const DWORD used = LoadLeU16(before + pl::kPageUsedOffset);
    const DWORD capacity = LoadLeU16(before + pl::kPageCapacityOffset);
    if (used * 4 >= capacity * 3) return;
  }
  FreePage(m_pages.back().ref);
}

// --- Lifecycle ---

bool CParticlePool::Bind(CEffectHeap* heap) {
  m_heap = heap;
  bool bound = true;
  // Nested pools are bound first. Because the call is written before `&& bound`, every nested pool
  // is bound even after one fails; the result is false if any failed.
  for (CParticlePool* nested : m_nested) bound = nested->Bind(heap) && bound;
  // A number is taken only once, reusing the first free entry of the registry.
  if (!m_id) {
    auto& pools = PoolRegistry();
    const auto free = std::find(pools.begin(), pools.end(), nullptr);
    if (free != pools.end()) {
      *free = this;
      m_id = static_cast<std::uint32_t>(free - pools.begin()) + 1;
    } else {
      pools.push_back(this);
      m_id = static_cast<std::uint32_t>(pools.size());
    }
  }
  return bound;
}

void CParticlePool::Release() {
  // Nested pools first, then this pool's pages from the last one. The pool keeps its number.
  for (CParticlePool* nested : m_nested) nested->Release();
  while (!m_pages.empty()) FreePage(m_pages.back().ref);
  if (m_record) {
    StoreU32(m_record + pl::kFirstPageOffset, 0);
    StoreU32(m_record + pl::kCurrentPageOffset, 0);
  }
}

void CParticlePool::Prepare() {
  // Every record of a trail pool's pages already carries its callback item:
  // a page gets it when it is made or emptied (a reset empties the pages
  // before preparing), a record again when a spawn takes it.
  for (int i = 0; i < kEffectVectorProviderCount; ++i) m_providers[i] = GetEffectVectorProvider(i);
  DWORD motion = 0;
  // The updater is prepared only when the motion word resolves.
  if (Target(m_resolver->Block(), m_resolver->Size(), m_offset, MotionField(), &motion))
    PrepareUpdater(m_resolver->Block(), m_resolver->Size(), motion);
  DWORD available = 0;
  if (BYTE* region = Field(RegionField(), &available)) {
    // The region's frame starts as the identity (a frame without
    // attachments) until its owner binds it.
    BYTE* frame = region + psys::region::kFrameOffset;
    // Only a frame with count 0 gets the identity and a count of 1; a frame already bound keeps
    // its matrix.
    if (LoadLeU32(frame + psys::frame::kCountOffset) == 0) {
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      for (int i = 0; i < 16; ++i) StoreF32(frame + psys::frame::kMatrixOffset + 4 * i, identity.m[i / 4][i % 4]);
      StoreU32(frame + psys::frame::kCountOffset, 1);
    }
    // The shape is prepared before the region-to-shape matrix is computed from the frame's matrix.
    PrepareShapeRegion(region, available);
    UpdateRegionToShape(region, available,
                        ReadMatrix(region + psys::region::kFrameOffset + psys::frame::kMatrixOffset));
  }
  DWORD table = 0;
  const DWORD tracks = TrackTable(&table);
  for (DWORD i = 0; i < tracks; ++i) {
    DWORD track = 0;
    if (Target(m_resolver->Block(), m_resolver->Size(), table, 4 * i, &track))
      PrepareTrack(m_resolver->Block() + track, m_resolver->Size() - track);
  }
  if (IsSubSystem()) PrepareSubSystem();
}

// The order matters: pages are emptied, records prepared, and the prepared flag set. Only then
// does ApplyMotionMode write the mode word, which it skips while the flag is 0.
void CParticlePool::Reset() {
  if (!m_record) return;
  StoreU32(m_record + pl::kRowOffset, Kind());
  EmptyPages();
  Prepare();
  StoreU16(m_record + pl::kPreparedOffset, 1);
  ApplyMotionMode();
}

void CParticlePool::ApplyMotionMode() {
  DWORD motion = 0;
  if (!m_record || LoadLeU16(m_record + pl::kPreparedOffset) == 0 ||
      !Target(m_resolver->Block(), m_resolver->Size(), m_offset, MotionField(), &motion))
    return;
  // The updater's mode word is 1 exactly when an after-update hook is set.
  StoreU32(m_resolver->Block() + motion + psys::op::kModeOffset, m_hook.function ? 1u : 0u);
}

void CParticlePool::ApplyMotion(BYTE* particle, float dt) {
  DWORD motion = 0;
  if (!Target(m_resolver->Block(), m_resolver->Size(), m_offset, MotionField(), &motion)) return;
  ApplyUpdater(SMotionTarget{this, particle, m_providers}, motion, dt);
  // The hook runs after the updater, and only while the mode word says a hook is in use.
  if (m_hook.function && LoadLeU32(m_resolver->Block() + motion + psys::op::kModeOffset) != 0)
    m_hook.function(*this, particle, dt, m_hook.word);
}

// Gives a permutation value from the record's index, counted from the first page's start. For
// example, a record 640 bytes past that start with record size 64 has index 10 and yields
// NoisePermutation(10). Only the low 8 bits of the index are used.
int CParticlePool::SlotValue(const BYTE* particle) const {
  const BYTE* first = m_pages.empty() ? nullptr : m_pages.front().bytes;
  const DWORD recordSize = RecordSize();
  if (!first || !particle || recordSize == 0) return NoisePermutation(0);
  const std::ptrdiff_t distance = particle - first;
  const auto index = static_cast<long long>(distance) / static_cast<long long>(recordSize);
  return NoisePermutation(static_cast<int>(index & 255));
}

bool CParticlePool::IsAlive() const {
  // Carriers alone keep a sub-system alive only until its system has faded.
  if (!IsSubSystem() || FadeFactor() >= 0.001f) {
    for (const SPage& page : m_pages)
      if (LoadLeU16(page.bytes + pl::kPageUsedOffset)) return true;
  }
  for (const CParticlePool* nested : m_nested)
    if (nested->IsAlive()) return true;
  return false;
}

bool CParticlePool::Query(void* a, void* b) const {
  // Returns true only when every nested pool answers true.
  for (const CParticlePool* nested : m_nested)
    if (!nested->Query(a, b)) return false;
  return true;
}

void CParticlePool::Notify(void* a, void* b) {
  for (CParticlePool* nested : m_nested) nested->Notify(a, b);
}

// --- Spawning and update ---

BYTE* CParticlePool::Spawn(const SSpawnContext& context, float age) {
  if (!m_record) return nullptr;
  BYTE* page = nullptr;
  BYTE* particle = AllocateParticle(&page);
  if (!particle) return nullptr;
  RunParticleProgram(*this, particle, context);
  const int counter = Attribute(psys::attr::kRegionCounter);
  // The region counter is 0 during the first advance, so the spawn-time region test sees a fresh
  // counter.
  if (counter >= 0) StoreU32(particle + counter, 0);
  // The first advance runs with dt equal to `age`, covering the time the particle already lived
  // before this frame.
  AdvanceParticle(page, particle, age);
  if (LoadLeU16(particle + pl::kParticleStateOffset) != pl::kStateInUse) return nullptr;
  // A pseudo-random start spreads the region tests of the particles over
  // the frames.
  if (counter >= 0) StoreU32(particle + counter, static_cast<DWORD>(SlotValue(particle)));
  return particle;
}

D3DXVECTOR4 CParticlePool::Position(const BYTE* particle) const {
  // Kinds 2, 3 and 6 keep the position 48 bytes past the placement; the others keep it at the
  // placement.
  const DWORD at = Layout().placement + (Kind() == 2 || Kind() == 3 || Kind() == 6 ? 48 : 0);
  return {LoadLeF32(particle + at), LoadLeF32(particle + at + 4), LoadLeF32(particle + at + 8),
          LoadLeF32(particle + at + 12)};
}

void CParticlePool::ApplyTracks(BYTE* particle, float dt) {
  DWORD table = 0;
  const DWORD tracks = TrackTable(&table);
  if (!tracks) return;
  const STrackEnv env{m_resolver, this};
  // The particle's record is both the source and the target span of each track.
  const SRecordSpan self{particle, RecordSize()};
  for (DWORD i = 0; i < tracks; ++i) {
    DWORD track = 0;
    if (Target(m_resolver->Block(), m_resolver->Size(), table, 4 * i, &track))
      ApplyTrack(m_resolver->Block() + track, m_resolver->Size() - track, self, self, dt, env);
  }
}

void CParticlePool::TestRegion(BYTE* page, BYTE* particle) {
  DWORD available = 0;
  BYTE* region = Field(RegionField(), &available);
  if (!region) return;
  const int counterAt = Attribute(psys::attr::kRegionCounter);
  // The counter and the particle's flag word go through the test and are stored back.
  DWORD counter = counterAt >= 0 ? LoadLeU32(particle + counterAt) : 0;
  WORD regionFlags = LoadLeU16(particle + pl::kParticleFlagsOffset);
  const ERegionAction action = TestShapeRegion(region, available, Position(particle), &counter, &regionFlags);
  if (counterAt >= 0) StoreU32(particle + counterAt, counter);
  StoreU16(particle + pl::kParticleFlagsOffset, regionFlags);
  if (action == ERegionAction::Kill) {
    RemoveParticle(page, particle);
  } else if (action == ERegionAction::Restart) {
    // A restart runs the program in reverse, then clears the restart flags it may have left.
    RunReverseProgram(particle);
    regionFlags = LoadLeU16(particle + pl::kParticleFlagsOffset);
    ClearRestartFlags(&regionFlags);
    StoreU16(particle + pl::kParticleFlagsOffset, regionFlags);
  }
}

// Carriers advance through their own path. For the other pools the order is age, lifetime death,
// tracks, transparency death, motion, trail or texture frame, then the region test. A death
// returns at once, so no later step touches the removed record.
void CParticlePool::AdvanceParticle(BYTE* page, BYTE* particle, float dt) {
  if (IsSubSystem()) {
    AdvanceCarrier(page, particle, dt);
    return;
  }
  const pl::SKindLayout& layout = Layout();
  const DWORD flags = Flags();
  BYTE* state = particle + layout.frameState;
  const float age = LoadLeF32(state + pl::kAgeInState) + dt;
  StoreF32(state + pl::kAgeInState, age);
  // The 1.000001 factor makes a particle die when age falls short of its lifetime only by
  // rounding. Age 0.9999995 with life 1.0 gives about 1.0000005, so it dies.
  if ((flags & pl::kDieAtLifetime) && age * 1.000001f >= LoadLeF32(state + pl::kLifeInState)) {
    RemoveParticle(page, particle);
    return;
  }
  ApplyTracks(particle, dt);
  // The test reads the colour's fourth byte after the tracks have run; a value below 2 removes the
  // particle.
  if ((flags & pl::kDieWhenTransparent) && particle[layout.colour + 3] < 2) {
    RemoveParticle(page, particle);
    return;
  }
  ApplyMotion(particle, dt);
  if (pl::IsTrailKind(Kind())) {
    AdvanceTrail(*this, particle, dt);
  } else if (const BYTE* sequence = Sequence()) {
    psys::seq::SFrameState s;
    std::memcpy(&s, state, sizeof(s));
    AdvanceTextureFrame(sequence, &s);
    std::memcpy(state, &s, sizeof(s));
    // The 16 bytes of the current frame's entry become the particle's texture rect.
    std::memcpy(particle + layout.rect, sequence + TextureFrameEntryOffset(sequence, s.current), 16);
  }
  TestRegion(page, particle);
}

void CParticlePool::RunReverseProgram(BYTE* particle) {
  RunParticleProgramReverse(*this, particle);
  if (!IsSubSystem()) return;
  // A restarted carrier starts without the particles it emitted.
  SetFrameFollows(particle, false);
  NestedOrphans();
  SetFrameFollows(particle, true);
}

void CParticlePool::Update(float dt) {
  // Records queued during the last draw are marked free first, even when the pool is disabled.
  MarkQueueRemovedFree();
  if (!m_record || LoadLeU32(m_record + pl::kEnabledOffset) == 0) return;
  if (IsSubSystem()) {
    AdvanceSubSystem(dt);
    Trim();
    return;
  }
  DWORD available = 0;
  // The region-to-shape matrix is refreshed once per update from the region frame's current
  // matrix.
  if (BYTE* region = Field(RegionField(), &available))
    UpdateRegionToShape(region, available,
                        ReadMatrix(region + psys::region::kFrameOffset + psys::frame::kMatrixOffset));
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    BYTE* page = m_pages[i].bytes;
    // The current-page word tells others which page is being walked; it is cleared at the end.
    StoreU32(m_record + pl::kCurrentPageOffset, m_pages[i].ref);
    for (DWORD at = UsedHead(page); at;) {
      BYTE* particle = page + at;
      // The next link is read before the advance, since the advance may remove the particle and
      // relink its record onto the free list.
      const DWORD following = NextRecord(particle);
      AdvanceParticle(page, particle, dt);
      at = following;
    }
  }
  StoreU32(m_record + pl::kCurrentPageOffset, 0);
  Trim();
}

void CParticlePool::RemoveOrphans() {
  const int at = Attribute(psys::attr::kSpawnContext);
  if (at < 0 || !m_resolver) return;
  bool removed = false;
  ForEachParticle([&](BYTE* page, BYTE* particle) {
    const SRecordSpan source = m_resolver->ResolveRecord(LoadLeU32(particle + at));
    // A particle stays bound while its spawn context resolves to a whole frame record with a
    // nonzero count, of kind below 4. For kind 4, the word at byte 208 of the frame must also be
    // nonzero. Other kinds count as unbound.
    bool bound = source.size >= psys::frame::kSize && LoadLeU32(source.data + psys::frame::kCountOffset) != 0;
    if (bound) {
      const DWORD kind = LoadLeU32(source.data + psys::frame::kKindOffset);
      // Kind 4 follows a matrix it is given: bound only while it has one.
      bound = kind < 4 || (kind == 4 && LoadLeU32(source.data + 208) != 0);
    }
    if (!bound) {
      // A carrier's own followers go with it.
      if (IsSubSystem()) SetFrameFollows(particle, false);
      RemoveParticle(page, particle);
      removed = true;
    }
  });
  // Removing particles may orphan what they emitted, so nested pools are checked too.
  if (removed) NestedOrphans();
}

// --- Drawing ---

void CParticlePool::QueueDraw(IEffectEngine* engine, const SEffectDrawContext* context) {
  if (!engine || !context || !m_record) return;
  // Carriers draw nothing themselves; only their nested pools queue items.
  if (IsSubSystem()) {
    for (CParticlePool* nested : m_nested) nested->QueueDraw(engine, context);
    return;
  }
  D3DXMATRIX vp;
  D3DXMatrixMultiply(&vp, &context->view, &context->drawProjection);
  // sx and sy are half the projection's x and y scales, used to turn world sizes into clip-space
  // extents.
  const float sx = 0.5f * context->drawProjection._11, sy = 0.5f * context->drawProjection._22;
  const DWORD kind = Kind();
  const bool removeInvisible = (Flags() & pl::kRemoveInvisible) != 0;
  // While queueing, removed records are not marked free at once, since items already queued may
  // point into them.
  m_queueing = true;
  // Programs and tracks write the particles' draw items, the header
  // included: a particle whose item kind is not of the layout its record
  // holds is not drawn.
  if (pl::IsTrailKind(kind)) {
    ForEachParticle([&](BYTE* page, BYTE* particle) {
      if (!HoldsItemKind(kind, LoadLeU32(particle + kItem))) return;
      // A trail draws through this kind's drawer with this pool's shape,
      // whatever the item's words say by now.
      StoreU32(particle + psys::trail::kCallbackOffset, kind);
      StoreU32(particle + psys::trail::kPoolIdOffset, m_id);
      float depth = 0.0f;
      if (TrailInView(*this, particle, vp, sx, sy, &depth))
        engine->QueueDraw(reinterpret_cast<const SEffectDrawItem*>(particle + kItem), depth, 0);
      else if (removeInvisible)
        RemoveParticle(page, particle);
    });
    m_queueing = false;
    return;
  }
  ForEachParticle([&](BYTE* page, BYTE* particle) {
    const auto* item = reinterpret_cast<const SEffectDrawItem*>(particle + kItem);
    if (!HoldsItemKind(kind, item->kind)) return;
    D3DXVECTOR4 c;
    float ex, ey, ez = 0.0f, depth;
    // A quad's half axes and centre are transformed, and the absolute axis components bound its
    // clip-space extent. The depth uses the centre's w plus the axes' |w|, capped just below 1.
    if (kind == 2) {
      const auto* quad = static_cast<const SEffectQuadItem*>(item);
      const D3DXMATRIX& m = quad->local;
      const D3DXVECTOR4 axisX(m._11 * quad->width * 0.5f, m._12 * quad->width * 0.5f, m._13 * quad->width * 0.5f, 0);
      const D3DXVECTOR4 axisY(m._21 * quad->height * 0.5f, m._22 * quad->height * 0.5f, m._23 * quad->height * 0.5f, 0);
      const D3DXVECTOR4 centre(m._41, m._42, m._43, 1.0f);
      D3DXVECTOR4 a, b;
      D3DXVec4Transform(&a, &axisX, &vp);
      D3DXVec4Transform(&b, &axisY, &vp);
      D3DXVec4Transform(&c, &centre, &vp);
      ex = std::fabs(a.x) + std::fabs(b.x);
      ey = std::fabs(a.y) + std::fabs(b.y);
      ez = std::fabs(a.z) + std::fabs(b.z);
      depth = std::fabs(c.w + std::fabs(a.w) + std::fabs(b.w));
      if (depth > 0.999999f) depth = 0.999999f;
    } else {
      const auto* board = static_cast<const SEffectBillboardItem*>(item);
      const D3DXVECTOR4 p(board->position.x, board->position.y, board->position.z, 1.0f);
      D3DXVec4Transform(&c, &p, &vp);
      // Kind 1 uses width + height for both extents, so the bound covers any turn of the board.
      const float extent = kind == 1 ? board->width + board->height : board->width;
      const float extentY = kind == 1 ? board->width + board->height : board->height;
      ex = std::fabs(extent * sx);
      ey = std::fabs(extentY * sy);
      depth = std::fabs(c.w);
    }
    const float d = std::fabs(c.w);
    // Visible when the centre's extent box overlaps -w..w on every axis. Example: c.x 1.2, extent
    // 0.3 and w 1 give 0.9 < 1, so it is visible along x.
    const bool visible =
        -d < c.z + ez && c.z - ez < d && c.x + ex > -d && c.x - ex < d && c.y + ey > -d && c.y - ey < d;
    if (visible)
      engine->QueueDraw(item, depth, 0);
    else if (removeInvisible)
      RemoveParticle(page, particle);
  });
  m_queueing = false;
}

// --- Commands ---

bool ReadParameterFloat(const SEffectParameterValue* value, float* out) {
  if (!value) return false;
  const void* p = value->pointer;
  switch (value->type) {
    // A float value larger than 4 bytes with a pointer is read through that pointer; otherwise the
    // inline float is used. Values that are not finite are refused.
    case SEffectParameterValue::kFloat:
      *out = value->size > 4 && p ? *static_cast<const float*>(p) : value->inlineValue.f;
      return std::isfinite(*out);
    case SEffectParameterValue::kInt:
      *out = static_cast<float>(value->inlineValue.i);
      return true;
    case SEffectParameterValue::kFourFloats:
      // Four floats give their first component.
      if (!p) return false;
      *out = *static_cast<const float*>(p);
      return std::isfinite(*out);
    default:
      return false;
  }
}

bool ReadParameterInt(const SEffectParameterValue* value, int* out) {
  if (!value) return false;
  switch (value->type) {
    case SEffectParameterValue::kInt:
      *out = value->inlineValue.i;
      return true;
    case SEffectParameterValue::kFloat: {
      const float f = value->inlineValue.f;
      // The range test also refuses NaN; conversion truncates toward zero, so 2.7 gives 2 and -2.7
      // gives -2.
      if (!(f > -2147483648.0f && f < 2147483648.0f)) return false;
      *out = static_cast<int>(f);
      return true;
    }
    default:
      return false;
  }
}

// Sets the template's channel byte. When live and the old value is nonzero, each live particle's
// byte and its float colour and saved attributes are scaled by new/old. Example: old 100 and new
// 50 turn a particle byte of 80 into 40 and a float of 0.8 into 0.4.
void CParticlePool::ScaleChannel(int channel, BYTE newValue, bool live) {
  // Channels in byte order: blue, green, red, alpha; ids name red, green,
  // blue, alpha.
  static constexpr int kByte[4] = {2, 1, 0, 3};
  const DWORD colour = Layout().colour;
  BYTE* templ = const_cast<BYTE*>(Template());
  const BYTE old = templ[colour + kByte[channel]];
  templ[colour + kByte[channel]] = newValue;
  // An old value of 0 has no ratio, so live particles keep their colour.
  if (!live || old == 0) return;
  const float ratio = static_cast<float>(newValue) / static_cast<float>(old);
  const int floatAt = Attribute(psys::attr::kColourRed + channel);
  const int savedAt = Attribute(psys::attr::kSavedRed + channel);
  ForEachParticle([&](BYTE*, BYTE* particle) {
    particle[colour + kByte[channel]] = ScaledByte(particle[colour + kByte[channel]], newValue, old);
    if (floatAt >= 0) StoreF32(particle + floatAt, LoadLeF32(particle + floatAt) * ratio);
    if (savedAt >= 0) StoreF32(particle + savedAt, LoadLeF32(particle + savedAt) * ratio);
  });
}

void CParticlePool::SetParameter(bool live, const SEffectParameterValue* value) {
  if (!value) return;
  BYTE* templ = const_cast<BYTE*>(Template());
  if (!templ) return;
  const int id = value->id;
  if (id >= 9 && id <= 15) {
    int v = 0;
    if (!ReadParameterInt(value, &v)) return;
    // Ids 9 to 12 set red, green, blue and alpha, clamped to 0..255.
    if (id <= 12) {
      ScaleChannel(id - 9, static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v), live);
    } else if (id == 13) {
      // Id 13 packs all four: bits 16 to 23 red, 8 to 15 green, 0 to 7 blue and 24 to 31 alpha.
      const auto colour = static_cast<DWORD>(v);
      ScaleChannel(0, static_cast<BYTE>(colour >> 16), live);
      ScaleChannel(1, static_cast<BYTE>(colour >> 8), live);
      ScaleChannel(2, static_cast<BYTE>(colour), live);
      ScaleChannel(3, static_cast<BYTE>(colour >> 24), live);
    } else {
      // Id 14 sets the 16-bit word at item + 8 and id 15 the byte at item + 10. Live particles get
      // the same change added, with wrap-around. Example for id 15: old 10 and new 30 give a delta
      // of 20, so a particle byte of 250 becomes 14.
      const DWORD at = id == 14 ? kItem + 8 : kItem + 10;
      const bool word = id == 14;
      const int old = word ? LoadLeU16(templ + at) : templ[at];
      if (word)
        StoreU16(templ + at, static_cast<WORD>(v));
      else
        templ[at] = static_cast<BYTE>(v);
      if (!live) return;
      const int delta = (word ? static_cast<WORD>(v) : static_cast<BYTE>(v)) - old;
      ForEachParticle([&](BYTE*, BYTE* particle) {
        if (word)
          StoreU16(particle + at, static_cast<WORD>(LoadLeU16(particle + at) + delta));
        else
          particle[at] = static_cast<BYTE>(particle[at] + delta);
      });
    }
    return;
  }
  // Other ids set the float attribute the id maps to in the template and, when live, in each live
  // particle. Ids with no attribute or an unreadable value change nothing.
  const int attribute = Attribute(psys::attr::ParameterAttribute(id));
  float f = 0.0f;
  if (attribute < 0 || psys::attr::ParameterAttribute(id) < 0 || !ReadParameterFloat(value, &f)) return;
  StoreF32(templ + attribute, f);
  if (!live) return;
  ForEachParticle([&](BYTE*, BYTE* particle) { StoreF32(particle + attribute, f); });
}

void CParticlePool::Command(DWORD word, void* parameter) {
  if (!m_record) return;
  const SEffectCommand command = SEffectCommand::From(word);
  // Sub-system pools hand operations 6 and 7 to their own handler.
  if (IsSubSystem() && (command.operation == 6 || command.operation == 7)) {
    SubSystemCommand(word, parameter);
    return;
  }
  switch (command.operation) {
    case 0:
      // A non-null parameter enables the pool, and null disables it; Update does nothing while the
      // pool is disabled.
      StoreU32(m_record + pl::kEnabledOffset, parameter ? 1u : 0u);
      break;
    case 1:
      Reset();
      break;
    case 6:
      // The change reaches live particles only when the command's target is 0x95; otherwise only
      // the template changes.
      SetParameter(command.target == 0x95, static_cast<const SEffectParameterValue*>(parameter));
      break;
    case 8: {
      // The after-update hook (null parameter: none); the record keeps
      // whether one is set and its word.
      const auto* hook = static_cast<const SParticleHook*>(parameter);
      m_hook = hook ? *hook : SParticleHook{};
      StoreU32(m_record + pl::kHookOffset, m_hook.function ? 1u : 0u);
      StoreU32(m_record + pl::kHookWordOffset, m_hook.word);
      // The updater's mode word follows the new hook at once, provided the pool has been prepared.
      ApplyMotionMode();
      break;
    }
    default:
      break;
  }
}
