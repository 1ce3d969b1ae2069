// CEffectManager: the game's front of the effect engine. An effect system
// that turns effect ids into effect data and texture sets through the
// built-in effect table, and keeps one shared instance per id into which
// one-shot bursts are emitted.
#pragma once

#include "effect/EffectSystem.h"

class CDX3DDevice;

// How a scene drives a manager (main thread):
//   Init(renderDevice)   once at creation; false fails the scene's creation;
//   SetLight(light)      when the scene's parallel light changes (null: a
//                        black light straight down and white ambient);
//   Update(dt)           once per scene update, dt in seconds;
//   Draw()               once per scene render, between BeginScene and
//                        EndScene with the scene camera current on the
//                        render device (see CEffectSystem for the split
//                        PrepareDraw / QueueDraw / DrawQueued form).
class CEffectManager : public CEffectSystem {
 public:
  static constexpr int kEffectCount = 272;  // ids 0..271; 272 means no effect
  static constexpr DWORD kDataResourceBase = 0x02000000;
  static constexpr DWORD kTextureSetResourceBase = 0x02010000;
  static constexpr DWORD kSetParameterCommand = 0xFFFF9106;
  static constexpr DWORD kBurstCommand = 0xFFFF9105;

  // Where resources come from: kind 0 texture sets, kind 4 effect data, each
  // with one reference for the caller. The default asks the application.
  using ResourceGetter = C3DResource* (*)(int kind, DWORD id);

  CEffectManager();
  ~CEffectManager() override;

  // The effect system with 4096 buckets; the draw limit is the "particles"
  // value of the effective render settings.
  bool Init(CDX3DDevice* device);
  void Update(float dt) { CEffectSystem::Update(dt); }

  void SetResourceGetter(ResourceGetter getter);

  // The shared instance of the id when there is one; else a new instance
  // (null for an id without data or texture set, an id of 272 and above, or
  // a resource that cannot be had). A new instance belongs to the caller.
  SEffectInstance* CreateEffect(int id, const void* owner);
  SEffectInstance* GetSharedInstance(int id) const;

  // Bursts into the id's shared instance, made on first use.
  void EmitAtMatrix(int id, const D3DXMATRIX* matrix, int count);
  void EmitAtMatrixToPoint(int id, const D3DXMATRIX* matrix, const D3DXVECTOR4* target, int count);
  void EmitAtPositionToPoint(int id, const D3DXVECTOR4* position, const D3DXVECTOR4* target, int count);
  // One float parameter on every emitter of the id's shared instance.
  void SetEmitterParameter(int id, int parameter, float value);

  // Copy effects: slots of instances drawn once at every matrix of their
  // copy list. n slots; n = 0 frees the copy pool; `bytes` 0 sizes the pool
  // for 16 matrices and 256 draw records a slot.
  bool CreateCopyBuffers(unsigned n, unsigned bytes);
  // A new instance of the id in the slot, drawn only through its copies; an
  // instance already there is destroyed first. False for a slot out of range
  // (nothing changed), an id without effect, or no room in the pool (the
  // slot is then empty).
  bool CreateCopyEffect(unsigned slot, int id, unsigned capacity, float radius);
  // Appends a copy and activates the instance: its index, or -1 when the
  // list is full or the slot empty.
  int AddCopy(unsigned slot, const D3DXMATRIX* matrix);
  void ClearCopies(unsigned slot);
  void DestroyCopyEffect(unsigned slot);
  void ClearAllCopies();
  void DestroyEmptyCopyEffects();
  void DestroyAllCopyEffects();
  SEffectInstance* GetCopyEffect(unsigned slot) const { return slot < m_copies.size() ? m_copies[slot] : nullptr; }
  unsigned GetCopySlotCount() const { return static_cast<unsigned>(m_copies.size()); }

 protected:
  // A shared instance destroyed by anyone leaves its slot empty, so the next
  // burst makes a new one instead of using freed memory.
  void OnInstanceDestroyed(SEffectInstance* instance) override;

 private:
  // A new instance of the id, whether or not it has a shared one.
  SEffectInstance* NewInstance(int id, const void* owner);
  SEffectInstance* Shared(int id);
  void Burst(int id, DWORD flags, const void* at, const D3DXVECTOR4* target, int count);

  SEffectInstance* m_shared[kEffectCount] = {};
  // The instance of each copy slot; its list is found through its first
  // container.
  std::vector<SEffectInstance*> m_copies;
  ResourceGetter m_getter;
};
