// The particle-system element (element type 1): behind its 80-byte element
// head it carries a particle-system block (emitters, spawners, pools; layout
// in ParticleFormat.h). The element owns a 16-byte aligned copy of the block
// and drives it every frame: fade after a stop, the emitters' frames, the
// pools, then the emission. Emitters turn a rate into particles (carry,
// sub-frame interpolation along the frame's motion), spawners turn one
// emission point into particles of their pool, commands emit bursts, change
// parameters or stop the emission with a fade.
//
// Records keep offsets, never addresses: fields are read relative to their
// record, and the element resolves references into its own copy.
#pragma once

#include <memory>
#include <vector>

#include "core/BlockWriteGuard.h"
#include "effect/Effect.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticlePool.h"

// Whether `size` bytes hold a particle-system block the engine can run:
// header, tables and every emitter, spawner, pool and force field whole and
// consistent; sub-system pools nest at most psys::sub::kMaxDepth deep and
// no pool is listed twice; the records the program writes at run time share
// no bytes with one another nor with the records it reads. On success
// `writable` (when given) receives the ranges of the records the program
// writes, sorted: nothing outside them may change while the block runs.
bool ValidateParticleSystem(const BYTE* block, DWORD size, RecordRanges* writable = nullptr);
// The element measure of type 1: 80 + the block's length, or 0.
DWORD MeasureParticleElement(const BYTE* data, DWORD available);
// Registers the element's factory and measure (type 1).
void RegisterParticleElement();

class CEffectParticle : public CEffect, private ISubSystemHost {
 public:
  // The most particles one element spawns in one update (and between two
  // updates), whatever its emitters and carriers ask for.
  static constexpr DWORD kMaxSpawnsPerAdvance = 65536;

  static constexpr DWORD kType = 1;
  CEffectParticle();
  ~CEffectParticle() override;

  DWORD Load(const BYTE* data, DWORD available) override;
  void Reset() override;
  void Advance(float dt) override;
  void QueueDraw(IEffectEngine* engine, const SEffectDrawContext* context) override;
  void Command(DWORD word, void* parameter) override;
  void OnCommand4(float value) override;
  void OnCommand5(void* parameter) override;
  void StopEmission() override;
  bool IsAlive() const override;
  bool QueryPools(void* a, void* b) const;
  void NotifyPools(void* a, void* b);

  // Access for the tests and the owner.
  BYTE* Block() const { return m_block; }
  DWORD BlockSize() const { return m_size; }
  DWORD EmitterCount() const { return static_cast<DWORD>(m_emitters.size()); }
  BYTE* Emitter(DWORD i) const { return i < m_emitters.size() ? m_block + m_emitters[i] : nullptr; }
  DWORD SpawnerCount() const { return static_cast<DWORD>(m_spawners.size()); }
  BYTE* Spawner(DWORD i) const { return i < m_spawners.size() ? m_block + m_spawners[i] : nullptr; }
  // The block's listed pools (a sub-system pool holds its nested ones).
  DWORD PoolCount() const { return m_topPools; }
  CParticlePool* Pool(DWORD i) const { return i < m_topPools ? m_pools[i].get() : nullptr; }
  DWORD FieldCount() const { return static_cast<DWORD>(m_fields.size()); }
  DWORD FieldOffset(DWORD i) const { return i < m_fields.size() ? m_fields[i] : 0; }
  // The block's force fields as the run-time functions see them (the
  // element re-binds and advances the frames of composites that have one).
  SFieldEnv FieldEnv() { return {m_block, m_size, &m_resolver, this}; }
  float FadeFactor() const { return m_fade; }
  // Emits `requested` particles from emitter i with dt (the carry applies).
  void Emit(DWORD emitter, float requested, float dt);
  // Sets the matrix a kind-4 frame source of emitter i follows (null: its
  // stored matrix).
  void SetFrameMatrix(DWORD emitter, const D3DXMATRIX* matrix);
  // Where the block guard is on (dev and fuzz builds): takes the block as it
  // is now for the one the guard compares with. For tests that change the
  // block on purpose, to show that the run-time walks keep to the block
  // whatever it holds.
  void AcceptBlockChanges();

 private:
  struct SFrameRuntime {
    vsg::IConnector* a = nullptr;
    vsg::IConnector* b = nullptr;
    bool aContainer = false, bContainer = false;
    const D3DXMATRIX* fixed = nullptr;
  };

  // Where emitted particles come from: the record the spawner's expressions
  // read as the emitter, the emission shape, the frame record whose
  // velocity is inherited, the velocity scale and the frame source the
  // particles follow (a block or heap reference, 0 none).
  struct SEmission {
    SRecordSpan record;
    const BYTE* shape = nullptr;
    DWORD shapeSize = 0;
    const BYTE* frame = nullptr;
    float velocityScale = 1.0f;
    DWORD frameSource = 0;
  };
  // The spawners an emission point goes to: `count` entries of the table at
  // `tableField` of the record at `record`, relative to that record.
  struct SPointSpawners {
    DWORD record;
    DWORD count;
    DWORD tableField;
  };

  // ISubSystemHost
  void EmitForCarrier(CParticlePool& pool, BYTE* carrier, DWORD frameReference, DWORD subEmitter, float dt) override;
  void ResetSubSpawner(DWORD spawner) override { ResetSpawner(spawner); }
  void SubSpawnerCommand(DWORD spawner, DWORD word, void* parameter) override;
  void SubFieldCommand(DWORD field, DWORD word, void* parameter) override { FieldCommand(field, word, parameter); }
  // IFieldFrameHost
  void AdvanceFieldFrame(DWORD field, float dt) override;

  void ResetBlock();
  void ResetEmitter(DWORD i);
  void ResetSpawner(DWORD offset);
  bool Rebind(DWORD i);
  void UpdateFrame(DWORD i, float dt);
  void UpdateEmitter(DWORD i, float dt);
  bool EmitterAlive(DWORD i) const;
  void EmitterCommand(DWORD i, BYTE op, void* parameter);
  void SpawnerCommand(DWORD offset, BYTE op, void* parameter);
  // Op 1 resets the field; op 6 sets the selectors and nodes (ids 16..19)
  // of a composite's own frame source and re-binds it.
  void FieldCommand(DWORD field, DWORD word, void* parameter);
  // The frame slot of the composite at `field` with a frame of its own, or
  // -1.
  int FieldFrameSlot(DWORD field) const;
  void EmitterBurst(DWORD i, const SEffectEmitParams* params);
  void SpawnerBurst(DWORD offset, const SEffectEmitParams* params);
  SEmission EmissionOf(DWORD emitter) const;
  void EmitPoints(const SEmission& source, const SPointSpawners& spawners, const D3DXMATRIX& frame, DWORD count,
                  float c, float dt, bool interpolate);
  void SpawnAtPoint(DWORD spawner, const SEmission& source, const D3DXMATRIX& frame, const D3DXVECTOR4& point,
                    float age);
  void SpawnerSpawn(DWORD spawner, const D3DXMATRIX& frame, const D3DXVECTOR4& point, const D3DXVECTOR4& velocity,
                    const SEmission& source, float age);
  void SpawnTowards(DWORD spawner, const SEmission& source, const D3DXMATRIX& frame, const D3DXVECTOR4& target);
  D3DXVECTOR4 InheritedVelocity(DWORD spawner, const SEmission& source, const D3DXMATRIX& m) const;
  CParticlePool* PoolOf(DWORD spawner) const;
  CParticlePool* PoolAt(DWORD offset) const;
  BYTE* FieldOf(DWORD record, DWORD field, DWORD* available = nullptr) const;
  // The count at `countField` of the emitter at `at`, 0 unless its table
  // (offset in the next word) lies whole inside the block.
  DWORD EmitterTable(DWORD at, DWORD countField, DWORD* table) const;
  // The spawner named by the table word at `entry` relative to `record`:
  // false unless a whole spawner record lies there.
  bool SpawnerAt(DWORD record, DWORD entry, DWORD* spawner) const;
  void GetNodeMatrix(vsg::IConnector* c, bool container, int node, D3DXMATRIX* out) const;

  // Stops the program when a byte of the block outside the records its
  // check allows to be written has changed (where the guard is on).
  void VerifyBlock(const char* when) const;

  BYTE* m_block = nullptr;
  DWORD m_size = 0;
  // The load check's writable ranges, and the guard watching the rest.
  std::vector<SBlockRange> m_writable;
  CBlockWriteGuard m_guard;
  CBlockResolver m_resolver;
  std::vector<DWORD> m_emitters, m_spawners;
  // Every pool, the listed ones first (m_topPools of them), then the nested
  // pools of sub-system pools; their offsets in the same order.
  std::vector<std::unique_ptr<CParticlePool>> m_pools;
  std::vector<DWORD> m_poolOffsets;
  DWORD m_topPools = 0;
  DWORD m_spawnBudget = kMaxSpawnsPerAdvance;
  std::vector<DWORD> m_fields;
  // Frame sources: the emitters' (slot i for emitter i), then those of
  // composites with one of their own; their records' block offsets.
  std::vector<SFrameRuntime> m_frames;
  std::vector<DWORD> m_frameAt;
  // Composites with a frame of their own: {field, frame slot}.
  std::vector<std::pair<DWORD, DWORD>> m_fieldFrames;
  float m_fade = 1.0f;
  // The context of spawner bursts: a default emitter record (parameters
  // 1.0, rate 0, rate mode 1, interpolation on, enabled, no shape).
  alignas(16) BYTE m_burstEmitter[psys::emitter::kSize] = {};
  // Particles spawned in the current update, per pool refused a page.
  std::vector<bool> m_poolFull;
  // The point shape that replaces the velocity shape while spawning toward
  // a target.
  const BYTE* m_velocityOverride = nullptr;
};
