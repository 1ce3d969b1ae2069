// CEffectManager: the game's front of the effect engine. An effect system
// that turns effect ids into effect data and texture sets through the
// built-in effect table, and keeps one shared instance per id into which
// one-shot bursts are emitted.
#pragma once

#include "effect/EffectSystem.h"

class CDX3DDevice;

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

 protected:
  // A shared instance destroyed by anyone leaves its slot empty, so the next
  // burst makes a new one instead of using freed memory.
  void OnInstanceDestroyed(SEffectInstance* instance) override;

 private:
  SEffectInstance* Shared(int id);
  void Burst(int id, DWORD flags, const void* at, const D3DXVECTOR4* target, int count);

  SEffectInstance* m_shared[kEffectCount] = {};
  ResourceGetter m_getter;
};
