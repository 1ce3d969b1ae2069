// Sub-system pools (pool kind 3): carrier particles that are emitters in
// their own right. A carrier has a matrix, a frame source that follows it
// (the spawn context of the particles it emits) and emitter slots; every
// update the pool advances its carriers, then its force fields and nested
// pools, then lets every sub-emitter emit for every emitting carrier through
// the owning particle system.
//
// A carrier's frame source lives in a heap page, so the particles that follow
// it keep its heap reference; the block resolver turns such a reference into
// the frame only while the carrier lives. The particles of a carrier that
// dies, restarts or is removed as an orphan are removed with it.
#include <algorithm>

#include "core/ByteReader.h"
#include "effect/EffectHeap.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticlePool.h"
#include "effect/ShapeRegion.h"

namespace pl = psys::pool;
namespace sb = psys::sub;
namespace fs = psys::frame;

// Stores the host and nested pools and empties all four lists; for a sub-system pool it then reads
// each list of offsets from the block, each with its own minimum record size. A list that fails to
// read stays empty, so later loops only ever see offsets that passed the read.
void CParticlePool::AttachSubSystem(ISubSystemHost* host, std::vector<CParticlePool*> nested) {
  m_host = host;
  m_nested = std::move(nested);
  for (auto& list : m_lists) list.clear();
  if (!m_record || !IsSubSystem()) return;
  // Minimum record size for each list, in list order; the last list asks for only four bytes.
  static constexpr DWORD kMinRecord[sb::kListCount] = {sb::kSubEmitterSize, psys::spawner::kSize, pl::kSize, 4};
  for (int l = 0; l < sb::kListCount; ++l)
    if (!ReadSubSystemList(m_resolver->Block(), m_resolver->Size(), m_offset, l, kMinRecord[l], 0xFFFFFFFFu,
                           &m_lists[l]))
      m_lists[l].clear();
}

// The argument is unused: every carrier takes the template's stored count, capped by kMaxSlots and
// by the slots that fit behind kSlotsOffset. Say 10 slots fit and the template stores 12: the
// count is 10, or kMaxSlots if that is smaller.
DWORD CParticlePool::SlotCount(const BYTE*) const {
  const BYTE* templ = Template();
  const DWORD recordSize = RecordSize();
  if (!templ || recordSize < sb::kSlotsOffset) return 0;
  const DWORD stored = LoadLeU32(templ + sb::kSlotCountOffset);
  return std::min({stored, sb::kMaxSlots, (recordSize - sb::kSlotsOffset) / sb::kSlotSize});
}

// Resolves a heap reference to a live carrier's frame source. The reference must fall in one of
// this pool's pages, past the page header, exactly at kFrameOffset of a record below the page
// capacity. With, say, a 16-byte header, 100-byte records and the frame at 40, an in-page offset
// of 256 leaves 240: record 2, remainder 40, accepted.
SRecordSpan CParticlePool::CarrierFrame(DWORD reference) const {
  const DWORD recordSize = RecordSize();
  if (!m_record || !IsSubSystem() || recordSize < sb::kSlotsOffset) return {};
  const SPage* page = PageHolding(reference);
  if (!page) return {};
  const DWORD inPage = reference - page->ref;
  if (inPage < pl::kPageHeaderSize) return {};
  const DWORD index = (inPage - pl::kPageHeaderSize) / recordSize;
  if ((inPage - pl::kPageHeaderSize) % recordSize != sb::kFrameOffset ||
      index >= LoadLeU16(page->bytes + pl::kPageCapacityOffset))
    return {};
  BYTE* particle = page->bytes + pl::kPageHeaderSize + index * recordSize;
  // A slot not in use yields no frame, which cuts a dead carrier's followers off from it.
  if (LoadLeU16(particle + pl::kParticleStateOffset) != pl::kStateInUse) return {};
  return {particle + sb::kFrameOffset, fs::kSize};
}

// Non-zero only when the heap knows the bytes and the reference lies in one of this pool's pages.
DWORD CParticlePool::HeapReference(const BYTE* bytes) const {
  const DWORD ref = m_heap ? m_heap->ReferenceOf(bytes) : 0;
  return ref && PageHolding(ref) ? ref : 0;
}

// AdvanceCarrier reads this word: 1 drives the frame from the carrier's own matrix, 0 from the
// frame's stored matrix.
void CParticlePool::SetFrameFollows(BYTE* carrier, bool follows) {
  StoreU32(carrier + sb::kFrameOffset + fs::kAttachedAOffset, follows ? 1u : 0u);
}

void CParticlePool::NestedOrphans() {
  for (CParticlePool* nested : m_nested) nested->RemoveOrphans();
}

void CParticlePool::PrepareSubSystem() {
  BYTE* block = m_resolver->Block();
  const DWORD size = m_resolver->Size();
  for (DWORD at : m_lists[sb::kSubEmitters]) {
    StoreU32(block + at + sb::kPreparedOffset, 1);
    DWORD shape = 0;
    if (psys::Target(block, size, at, sb::kShapeOffset, &shape)) PrepareEmitterShape(block + shape, size - shape);
  }
  if (m_host)
    for (DWORD at : m_lists[sb::kSpawners]) m_host->ResetSubSpawner(at);
  for (CParticlePool* nested : m_nested) nested->Reset();
  for (DWORD at : m_lists[sb::kFields]) ResetForceField(SFieldEnv{block, size, m_resolver}, at);
}

// Carriers without kStateAges still move and carry their frame, but with dt 0, so their age never
// grows. Ageing carriers can die by lifetime first, then, after their tracks ran, by transparency
// when the colour alpha attribute exists.
void CParticlePool::AdvanceCarrier(BYTE* page, BYTE* particle, float dt) {
  const DWORD flags = Flags();
  if (LoadLeU16(particle + pl::kParticleStateOffset) & sb::kStateAges) {
    const float age = LoadLeF32(particle + sb::kAgeOffset);
    // The factor lets a carrier that reaches its life only up to rounding die now: life 1.0, age
    // 0.9999995 and dt 0 give about 1.0000005, which counts.
    if ((flags & pl::kDieAtLifetime) && (age + dt) * 1.000001f >= LoadLeF32(particle + sb::kLifeOffset)) {
      RemoveParticle(page, particle);
      return;
    }
    ApplyTracks(particle, dt);
    const int alpha = Attribute(psys::attr::kColourAlpha);
    if ((flags & pl::kDieWhenTransparent) && alpha >= 0 && LoadLeF32(particle + alpha) < sb::kAlphaDeath) {
      RemoveParticle(page, particle);
      return;
    }
  } else {
    dt = 0.0f;
  }
  ApplyMotion(particle, dt);
  BYTE* frame = particle + sb::kFrameOffset;
  const bool follows = LoadLeU32(frame + fs::kAttachedAOffset) != 0;
  AdvanceFrameRecord(frame, psys::LoadMatrix(follows ? particle + sb::kMatrixOffset : frame + fs::kMatrixOffset), dt);
  TestRegion(page, particle);
  // TestRegion may have removed the particle, so only a particle still in use ages.
  if (LoadLeU16(particle + pl::kParticleStateOffset) == pl::kStateInUse)
    StoreF32(particle + sb::kAgeOffset, LoadLeF32(particle + sb::kAgeOffset) + dt);
}

// Idle means a frame count below 2, no slot rate above 0 and no active track aimed at a slot; only
// pools with kRemoveIdle remove idle carriers.
bool CParticlePool::CarrierIdle(const BYTE* particle) const {
  // Followed by particles of its own: busy.
  if (LoadLeU32(particle + sb::kFrameOffset + fs::kCountOffset) >= 2) return false;
  const DWORD slots = SlotCount(particle);
  for (DWORD k = 0; k < slots; ++k)
    if (LoadLeF32(particle + sb::kSlotsOffset + sb::kSlotSize * k + sb::kSlotRate) > 0.0f) return false;
  // A track still running on a slot may raise its rate again.
  DWORD table = 0;
  BYTE* block = m_resolver->Block();
  const DWORD size = m_resolver->Size();
  const DWORD tracks = TrackTable(&table);
  // Without a track table nothing can raise a rate again.
  if (!tracks) return true;
  const STrackEnv env{m_resolver, this};
  const SRecordSpan self{const_cast<BYTE*>(particle), RecordSize()};
  const DWORD slotEnd = sb::kSlotsOffset + sb::kSlotSize * slots;
  for (DWORD i = 0; i < tracks; ++i) {
    DWORD track = 0;
    // Tracks that do not resolve or are shorter than kMinSize are passed over, not counted as
    // busy.
    if (!psys::Target(block, size, table, 4 * i, &track) || size - track < psys::track::kMinSize) continue;
    const DWORD target = LoadLeU32(block + track + psys::track::kTargetOffset);
    // Only targets inside the slot area count: with slots at, say, 40, 16 bytes each and two of
    // them, targets 40 to 71.
    if (target >= sb::kSlotsOffset && target < slotEnd && TrackActive(block + track, size - track, self, env))
      return false;
  }
  return true;
}

// Idle carriers leave before anything advances, the region's shape is rebuilt before the particles
// advance, orphans go right after carriers free, and emission comes last, so sub-emitters emit
// from carriers already advanced this update. Without a host or sub-emitters nothing emits.
void CParticlePool::AdvanceSubSystem(float dt) {
  if (Flags() & sb::kRemoveIdle)
    ForEachParticle([&](BYTE* page, BYTE* particle) {
      if (CarrierIdle(particle)) RemoveParticle(page, particle);
    });
  DWORD available = 0;
  if (BYTE* region = Field(RegionField(), &available))
    UpdateRegionToShape(region, available, psys::LoadMatrix(region + psys::region::kFrameOffset + fs::kMatrixOffset));
  bool freed = false;
  ForEachParticle([&](BYTE* page, BYTE* particle) {
    AdvanceParticle(page, particle, dt);
    freed = freed || LoadLeU16(particle + pl::kParticleStateOffset) != pl::kStateInUse;
  });
  // The particles of carriers that died go with them.
  if (freed) NestedOrphans();
  BYTE* block = m_resolver->Block();
  const DWORD size = m_resolver->Size();
  for (DWORD at : m_lists[sb::kFields]) UpdateForceField(SFieldEnv{block, size, m_resolver, m_host}, at, dt);
  for (CParticlePool* nested : m_nested) nested->Update(dt);
  if (!m_host || m_lists[sb::kSubEmitters].empty()) return;
  ForEachParticle([&](BYTE*, BYTE* particle) {
    if (!(LoadLeU16(particle + pl::kParticleStateOffset) & sb::kStateEmits)) return;
    // 0 when the frame is not in this pool's pages; it is passed to each sub-emitter all the same.
    const DWORD frame = HeapReference(particle + sb::kFrameOffset);
    for (DWORD at : m_lists[sb::kSubEmitters]) m_host->EmitForCarrier(*this, particle, frame, at, dt);
  });
}

void CParticlePool::SubSystemCommand(DWORD word, void* parameter) {
  const SEffectCommand command = SEffectCommand::From(word);
  // Operation 7 wraps a command for a sub-element; any other operation sets a parameter on all
  // live carriers.
  if (command.operation == 7) {
    InnerCommand(static_cast<const SEffectInnerCommand*>(parameter));
    return;
  }
  // Set parameter: every live carrier's float of the id's attribute.
  const auto* value = static_cast<const SEffectParameterValue*>(parameter);
  if (command.target == 0x93 || !value) return;
  const int index = psys::attr::ParameterAttribute(value->id);
  const int at = Attribute(index);
  float f = 0.0f;
  // An id without an attribute, an attribute absent from this pool's record, or a value that does
  // not read as a float changes nothing.
  if (index < 0 || at < 0 || !ReadParameterFloat(value, &f)) return;
  ForEachParticle([&](BYTE*, BYTE* particle) { StoreF32(particle + at, f); });
}

void CParticlePool::InnerCommand(const SEffectInnerCommand* inner) {
  if (!inner) return;
  const SEffectCommand c = SEffectCommand::From(inner->word);
  // Item 0xFF addresses every entry and any other item just that one; an item past the end, such
  // as 3 of three, does nothing.
  const auto forEach = [&](std::size_t count, auto&& fn) {
    if (c.item == 0xFF) {
      for (std::size_t i = 0; i < count; ++i) fn(i);
    } else if (c.item < count) {
      fn(c.item);
    }
  };
  // 0x92 reaches sub-spawners and 0x94 force fields, both only through a host; 0x93 and 0x95 reach
  // nested pools directly; other targets are ignored.
  switch (c.target) {
    case 0x92:
      if (m_host) {
        const std::vector<DWORD>& spawners = m_lists[sb::kSpawners];
        forEach(spawners.size(),
                [&](std::size_t i) { m_host->SubSpawnerCommand(spawners[i], inner->word, inner->parameter); });
      }
      break;
    case 0x93:
    case 0x95:
      forEach(m_nested.size(), [&](std::size_t i) { m_nested[i]->Command(inner->word, inner->parameter); });
      break;
    case 0x94:
      if (m_host) {
        const std::vector<DWORD>& fields = m_lists[sb::kFields];
        forEach(fields.size(),
                [&](std::size_t i) { m_host->SubFieldCommand(fields[i], inner->word, inner->parameter); });
      }
      break;
    default:
      break;
  }
}
