// Particle pools (`SParticlePool`) of kinds 0..2 (billboards, rotated
// billboards and oriented quads), 3 (sub-system pools: carrier particles
// with emitters of their own that spawn into nested pools) and 4..6
// (trails: ParticleTrail.h), moved by their motion integrator
// (ParticleMotion.h). A pool record lives in a particle-system block; its particles live in pages of the effect heap,
// records of the size of the pool's template particle kept in a free list and a used list per page. The pool spawns
// particles (running its initialiser program over the new record), ages and updates them every frame (lifetime, tracks,
// alpha death, texture sequence, shape region), removes the dead, gives pages back, and queues the visible ones'
// embedded draw items.
//
// Records are checked once (ValidateParticlePool) before a pool is
// attached; the pool then reads its fields without further checks but never
// leaves the block or its pages.
#pragma once

#include <map>
#include <vector>

#include "effect/Effect.h"
#include "effect/EffectVectorProviders.h"
#include "effect/ParticleExpression.h"
#include "effect/ParticleFormat.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticleTrack.h"
#include "platform/d3dx9/D3DX9.h"

class CEffectHeap;
class CParticlePool;
struct SEffectDrawContext;

// Resolves references that are byte offsets into one particle-system block
// (0 is none): the span from the offset to the block's end. Once limited to
// the frame records of the block, only those offsets resolve, each to the
// frame record's bytes: a reference taken from particle data then cannot
// reach (or let a track write) the block's other records.
class CBlockResolver : public IRecordResolver {
 public:
  CBlockResolver() = default;
  CBlockResolver(BYTE* block, DWORD size) : m_block(block), m_size(size) {}
  SRecordSpan ResolveRecord(DWORD reference) const override;
  void RunRecordUpdate(DWORD) const override {}
  BYTE* Block() const { return m_block; }
  DWORD Size() const { return m_size; }
  void LimitToFrames(std::vector<DWORD> frames) {
    m_frames = std::move(frames);
    m_limited = true;
  }
  // Heap references (top bit set) resolve to the frame records of the live
  // carrier particles of these sub-system pools, and to nothing else.
  void SetCarrierPools(std::vector<const CParticlePool*> pools) { m_carriers = std::move(pools); }

 private:
  BYTE* m_block = nullptr;
  DWORD m_size = 0;
  std::vector<DWORD> m_frames;
  std::vector<const CParticlePool*> m_carriers;
  bool m_limited = false;
};

// A frame record follows matrix `m`: its velocity matrix from the step
// since the last matrix (zero for dt <= 0), then matrix and inverse.
void AdvanceFrameRecord(BYTE* frame, const D3DXMATRIX& m, float dt);

// Where a new particle comes from: the spawner (its value expressions,
// shapes and integer ranges), the record its expressions read, the emission
// matrix and point, the inherited velocity and the emitter's frame source
// (a block reference, 0 for a burst without one).
struct SSpawnContext {
  SRecordSpan spawner;
  SRecordSpan emitter;
  D3DXMATRIX matrix;
  D3DXVECTOR4 point{0, 0, 0, 1};
  D3DXVECTOR4 velocity{0, 0, 0, 0};
  float velocityScale = 1.0f;
  DWORD frameSource = 0;
  int textureBase = 0;
  // When set, sampled in place of the spawner's velocity shape (spawning
  // toward a target).
  const BYTE* velocityShape = nullptr;
  DWORD velocityShapeSize = 0;
  SSpawnContext() { D3DXMatrixIdentity(&matrix); }
};

// Whether the pool record at `offset` of a block of `size` bytes is one the
// engine can run: kind 0..2 or 4..6; a template whose record size is nonzero, a
// multiple of 16, at least the kind's fixed part and inside the block; page
// factors whose page fits the largest heap and holds at most 65535 records;
// attribute offsets with their sizes inside the record; the program's
// opcodes and arguments; the texture sequences, tracks and shape region
// whole; for trails a point count of at least 2 whose vertices fit the
// effect device's ring and a spacing above 0; the motion integrator, when
// there is one, a whole updater whose
// vector sources name only the block's force fields `fields` (null: none).
// Sub-system pools (kind 3): the head, template carrier, program,
// updater, tracks, shape region and sub-emitters (their spawners among the
// pool's own spawner list); the nested pools, spawners and force fields of
// its lists are checked by the owning system (ValidateParticleSystem).
// The bytes of the records checked are noted (when given): in `writes` those
// the program writes at run time (shape regions, sub-emitters' shapes, the
// prepared and mode words of the updater's operators and expressions and
// the prepared words of the tracks' expressions), in `reads` those it only
// reads (the program, sequences, the rest of the updater's records, track
// tables and tracks, the item table, the sub-system's list tables and
// sub-emitters' spawner tables).
bool ValidateParticlePool(const BYTE* block, DWORD size, DWORD offset, const std::vector<DWORD>* fields = nullptr,
                          RecordRanges* writes = nullptr, RecordRanges* reads = nullptr);

// List `list` (psys::sub::EList) of the sub-system pool at `pool`: block
// offsets of records with at least `minRecord` bytes, 4-aligned; false for
// a count above `maxCount` or a table or entry outside the block.
bool ReadSubSystemList(const BYTE* block, DWORD size, DWORD pool, int list, DWORD minRecord, DWORD maxCount,
                       std::vector<DWORD>* out);

// What a sub-system pool asks of the particle system that owns it: the
// emission of one sub-emitter for one carrier (its frame source's heap
// reference given), the reset and commands of the spawners and the
// commands of the force fields it lists, and the frames of its composites.
class ISubSystemHost : public IFieldFrameHost {
 public:
  virtual ~ISubSystemHost() = default;
  virtual void EmitForCarrier(CParticlePool& pool, BYTE* carrier, DWORD frameReference, DWORD subEmitter, float dt) = 0;
  virtual void ResetSubSpawner(DWORD spawner) = 0;
  virtual void SubSpawnerCommand(DWORD spawner, DWORD word, void* parameter) = 0;
  virtual void SubFieldCommand(DWORD field, DWORD word, void* parameter) = 0;
};

// The parameter of a sub-system pool's command 7: a command for the entries
// of one of its lists.
struct SEffectInnerCommand {
  DWORD word = 0;
  void* parameter = nullptr;
};
// The after-update hook a pool command installs: called for every particle
// after the pool's motion integrator, with the hook's word.
using ParticleUpdateHook = void (*)(CParticlePool& pool, BYTE* particle, float dt, DWORD word);
struct SParticleHook {
  ParticleUpdateHook function = nullptr;
  DWORD word = 0;
};

class CParticlePool : public ITrackPool {
 public:
  CParticlePool() = default;
  CParticlePool(const CParticlePool&) = delete;
  CParticlePool& operator=(const CParticlePool&) = delete;
  ~CParticlePool() override;

  // Works on the checked pool record `offset` bytes into the block that
  // `resolver` covers; `fadeFactor` is the owning system's (null: 1).
  void Attach(const CBlockResolver* resolver, DWORD offset, const float* fadeFactor);
  // Sub-system pools: the owning system and the nested pools of the pool's
  // list, in list order (the system owns them).
  void AttachSubSystem(ISubSystemHost* host, std::vector<CParticlePool*> nested);
  // Takes the heap the pages come from (null: no particle can be made);
  // nested pools bind too.
  bool Bind(CEffectHeap* heap);
  // Every page back to the heap (nested pools' too).
  void Release();
  // Empties every page (dropping the particles' frame references), prepares
  // the pool's records and marks it prepared.
  void Reset();
  // A frame: nothing unless enabled; the kind's advance, then trimming of
  // the last page.
  void Update(float dt);
  // A new particle from the context, aged by `age`; null when no record
  // could be had (or it died at once).
  BYTE* Spawn(const SSpawnContext& context, float age);
  bool IsAlive() const;
  void QueueDraw(IEffectEngine* engine, const SEffectDrawContext* context);
  // Removes the particles whose frame source is gone or unbound.
  void RemoveOrphans();
  // The pool command of a command word (targets 0x93 and 0x95).
  void Command(DWORD word, void* parameter);
  bool Query(void* a, void* b) const;
  // Whether the last spawn found no record and no new page.
  bool PageRefused() const { return m_refused; }
  void Notify(void* a, void* b);

  // The restart program over one particle.
  void RunReverseProgram(BYTE* particle);
  // The motion integrator's mode: with the after-update hook when one is
  // set, plain otherwise (only once the pool is prepared).
  void ApplyMotionMode();
  // The particle's slot permutation value: the noise permutation entry of
  // its record index from the first page (0..255).
  int SlotValue(const BYTE* particle) const;

  // ITrackPool
  DWORD AlphaOffset() const override;
  float FadeFactor() const override { return m_fadeFactor ? *m_fadeFactor : 1.0f; }

  // Record access.
  BYTE* Record() const { return m_record; }
  DWORD Kind() const;
  DWORD RecordSize() const;  // the template's record size
  const BYTE* Template() const;
  // The texture-frame sequence, or null; checked again where it is read, as
  // the bytes under it may be fields written at run time.
  const BYTE* Sequence() const;
  // Byte offset of attribute `index` in a particle, or -1.
  int Attribute(int index) const;
  // The record an offset field of the pool names (null for 0), and the
  // bytes from there to the block's end.
  BYTE* Field(DWORD fieldOffset, DWORD* available = nullptr) const;
  const CBlockResolver* Resolver() const { return m_resolver; }
  // The pool's number among the live pools (what its trail particles'
  // draw items carry); 0 until bound.
  std::uint32_t Id() const { return m_id; }
  const psys::pool::SKindLayout& Layout() const;
  // The pool's flags (kind 3 keeps them at its own place).
  DWORD Flags() const;

  // Sub-system pools.
  bool IsSubSystem() const { return Kind() == psys::pool::kSubSystemKind; }
  DWORD NestedCount() const { return static_cast<DWORD>(m_nested.size()); }
  CParticlePool* Nested(DWORD i) const { return i < m_nested.size() ? m_nested[i] : nullptr; }
  // Block offsets of the entries of list `list` (psys::sub::EList).
  const std::vector<DWORD>& SubList(int list) const { return m_lists[list]; }
  // The frame record of the live carrier whose frame has heap reference
  // `reference` ({} for any other reference).
  SRecordSpan CarrierFrame(DWORD reference) const;
  // The heap reference of bytes inside one of the pool's pages (0: none).
  DWORD HeapReference(const BYTE* bytes) const;
  // A carrier's emitter slots in use: the template's count, bounded by the
  // record.
  DWORD SlotCount(const BYTE* carrier) const;

  // Walks: every live particle, page by page, the next taken first (the
  // callback may remove the particle it is given).
  template <typename F>
  void ForEachParticle(F&& f) {
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
      BYTE* p = m_pages[i].bytes;
      for (DWORD at = UsedHead(p); at;) {
        BYTE* particle = p + at;
        const DWORD next = NextRecord(particle);
        f(p, particle);
        at = next;
      }
    }
  }
  DWORD LiveCount() const;
  DWORD PageCount() const;
  DWORD FirstPage() const;
  // Removes one live particle of page `page`. One removed while the pool
  // queues its draws keeps its body readable until the pool next updates:
  // the frame draws what an earlier pass queued from it.
  void RemoveParticle(BYTE* page, BYTE* particle);
  // Pages the spawns have looked at for a free record, for the tests.
  std::uint64_t PageSteps() const { return m_pageSteps; }
  // One particle's update.
  void AdvanceParticle(BYTE* page, BYTE* particle, float dt);

 private:
  DWORD PageSize(DWORD ref) const;
  static DWORD UsedHead(const BYTE* page);
  static DWORD NextRecord(const BYTE* particle);
  BYTE* AllocateParticle(BYTE** pageOut);
  DWORD NewPage();
  void FreePage(DWORD ref);
  void EmptyPages();
  // Marks the bodies of the records removed while queueing that are still
  // free as no one's.
  void MarkQueueRemovedFree();
  void Trim();
  void Prepare();
  void SetParameter(bool live, const SEffectParameterValue* value);
  void ScaleChannel(int channel, BYTE newValue, bool live);
  // A trail pool's records draw through the callback item of its kind's
  // drawer with this pool's number; the pool writes it into each record, as
  // its template may be another pool's too.
  void GiveCallbackItem(BYTE* particle) const;
  void DropFrameReference(BYTE* particle);
  D3DXVECTOR4 Position(const BYTE* particle) const;

  void ApplyMotion(BYTE* particle, float dt);
  // The head fields that sit elsewhere in a sub-system pool.
  DWORD MotionField() const;
  DWORD TrackCountField() const;
  // The track count, 0 unless the whole track table lies inside the block
  // (`*table` its start).
  DWORD TrackTable(DWORD* table) const;
  DWORD RegionField() const;
  void ApplyTracks(BYTE* particle, float dt);
  void TestRegion(BYTE* page, BYTE* particle);
  // Sub-system pools.
  void AdvanceCarrier(BYTE* page, BYTE* particle, float dt);
  void AdvanceSubSystem(float dt);
  bool CarrierIdle(const BYTE* particle) const;
  void SubSystemCommand(DWORD word, void* parameter);
  void InnerCommand(const SEffectInnerCommand* inner);
  void PrepareSubSystem();
  void NestedOrphans();
  // A carrier's frame source stops (or starts again) following its matrix.
  static void SetFrameFollows(BYTE* carrier, bool follows);

  ISubSystemHost* m_host = nullptr;
  std::vector<CParticlePool*> m_nested;
  std::vector<DWORD> m_lists[psys::sub::kListCount];

  const CBlockResolver* m_resolver = nullptr;
  BYTE* m_record = nullptr;
  // The vector providers as they were when the pool was prepared.
  EffectVectorProvider m_providers[kEffectVectorProviderCount] = {};
  SParticleHook m_hook;
  std::uint32_t m_id = 0;
  DWORD m_offset = 0;
  const float* m_fadeFactor = nullptr;
  CEffectHeap* m_heap = nullptr;
  bool m_refused = false;
  // The pages in list order with their bytes, and the index of each by heap
  // reference: the record's page list as the pool keeps it, so that a spawn,
  // a new page or a trim need not walk the list (resolving every page from
  // the heap's root), nor finding a carrier's page by one of its bytes.
  struct SPage {
    DWORD ref;
    BYTE* bytes;
    DWORD size;
  };
  std::vector<SPage> m_pages;
  std::map<DWORD, std::size_t> m_pageIndex;
  // No page before this index has a free record; the first page with one
  // gives the next particle, as a walk from the first page would.
  std::size_t m_firstFree = 0;
  std::uint64_t m_pageSteps = 0;
  // Records removed while queueing draws, their bodies still marked in use:
  // nothing takes a record before the frame is drawn, as particles are made
  // in the update. They are marked before anything takes or frees a record.
  std::vector<BYTE*> m_queueRemoved;
  bool m_queueing = false;
  // The page whose block holds the heap reference `ref` (its start or any
  // byte inside), or null.
  const SPage* PageHolding(DWORD ref) const;
  std::size_t PageIndex(const BYTE* page) const;
};

// The live pool with number `id` (null for 0 or a number no pool holds).
CParticlePool* ParticlePoolById(std::uint32_t id);
// The particles of every live pool of the process (carriers, which are not
// drawn, not counted).
DWORD LiveParticleCount();

// The initialiser program (`RunParticleProgram`) over a new particle, and the
// restart program (`RunParticleProgramReverse`) from the last instruction to
// the first. Writes to attributes the pool lacks are skipped.
void RunParticleProgram(CParticlePool& pool, BYTE* particle, const SSpawnContext& context);
void RunParticleProgramReverse(CParticlePool& pool, BYTE* particle);

// Reads a set-parameter value as a float (an int converts) or an int (a
// float truncates); false for a type that cannot convert.
bool ReadParameterFloat(const SEffectParameterValue* value, float* out);
bool ReadParameterInt(const SEffectParameterValue* value, int* out);
