// CEffectSystem: runs live effects. Effect data becomes instances, each
// holding one container per part of the data; every frame the system
// advances them, destroys the finished ones that were created to die, and
// collects what the visible elements want to draw into the draw list's depth
// buckets. It also keeps the texture sets instances draw with.
//
// The first system created makes the process-wide effect heap, the last one
// destroyed frees it. Main thread only.
#pragma once

#include <memory>
#include <new>
#include <vector>

#include "effect/Effect.h"
#include "effect/EffectCamera.h"
#include "effect/EffectCopyPool.h"
#include "effect/EffectDevice.h"
#include "effect/EffectDrawList.h"
#include "effect/EffectDuplicator.h"

class C3DResource;
class CDX3DDevice;
class CParallelLight;
class CEffectData;
class CEffectSystem;

// One live effect: its containers, its draw slots and texture-set slot.
class SEffectInstance {
 public:
  DWORD GetContainerCount() const { return m_count; }
  CEffectContainer* GetContainer(DWORD index) const { return index < m_count ? &m_containers[index] : nullptr; }
  int GetFirstDrawSlot() const { return m_firstDrawSlot; }
  int GetTextureSlot() const { return m_textureSlot; }
  const void* GetOwner() const { return m_owner; }

  // Each walks every container in order.
  void SetActive(bool active);
  void SetDrawFlags(DWORD flags);
  void Restart();
  void SendCommand(DWORD word, void* parameter);
  void StopEmission();
  void Advance(float dt);
  // While any container has not finished.
  bool IsAlive() const;
  void SetMatrix(const D3DXMATRIX& m);
  void SetColor(const float colour[4]);

 private:
  friend class CEffectSystem;
  SEffectInstance* m_prev = nullptr;
  SEffectInstance* m_next = nullptr;
  CEffectSystem* m_system = nullptr;
  DWORD m_count = 0;
  int m_firstDrawSlot = -1;
  int m_textureSlot = -1;
  const void* m_owner = nullptr;
  std::unique_ptr<CEffectContainer[]> m_containers;
};

// Drawing a frame (main thread, inside the scene's render, between the
// render device's BeginScene and EndScene, with the scene camera current on
// the render device):
//   Draw()           = PrepareDraw() then DrawQueued();
//   PrepareDraw()    empties the draw list, refreshes the effect camera and
//                    queues every visible element and copy;
//   QueueDraw()      may add items of other drawers (the storm particles)
//                    between the two; a second PrepareDraw would drop them;
//   DrawQueued()     draws the queued items far to near through the effect
//                    device, with depth testing as the caller left it and
//                    depth writes off, and restores the states it changed.
// No instance may be destroyed between PrepareDraw and DrawQueued: doing so
// empties the queue.
class CEffectSystem : public IEffectEngine, public IEffectTextureTable {
 public:
  static constexpr std::uint64_t kHeapSize = 0x400000;
  static constexpr UINT kVertexBufferBytes = 0x3000;  // 512 vertices
  static constexpr int kMaxTextureSets = 64;          // slot x 1024 fits a 16-bit texture index

  CEffectSystem();
  ~CEffectSystem() override { Destroy(); }
  CEffectSystem(const CEffectSystem&) = delete;
  CEffectSystem& operator=(const CEffectSystem&) = delete;

  // Needs a render device; makes `bucketCount` depth buckets, the effect
  // device with its vertex buffer and, for the first system, the effect
  // heap. False on failure (nothing kept).
  bool Create(CDX3DDevice* device, unsigned bucketCount, unsigned slotReserve, unsigned textureSetReserve);
  // Destroys every live instance, releases the texture sets, and frees the
  // heap when this was the last system.
  void Destroy();
  bool IsCreated() const { return m_counted; }

  // A new instance of the data drawing with the texture set, or null (and
  // nothing kept). With an owner the update destroys it once finished.
  SEffectInstance* CreateInstance(const CEffectData* data, C3DResource* textureSet, const void* owner);
  void DestroyEffect(SEffectInstance* instance);
  // Containers hanging on `attachment` are detached; mode 1 then stops the
  // instance's emission, mode 2 destroys the instance.
  void DetachObject(IAttachment* attachment, int mode);
  void Update(float dt);

  // Empties the buckets, refreshes the camera, lets every started, directly
  // drawn container queue its elements and the duplicator queue the copies.
  // False without buckets or device.
  bool PrepareDraw();
  void QueueDraw(const SEffectDrawItem* item, float depth, BYTE flags) override;
  // Draws what is queued, far to near, dropping the farthest items beyond
  // the draw limit. False when the effect device cannot begin.
  bool DrawQueued();
  // PrepareDraw, then DrawQueued when it succeeded.
  bool Draw();

  CEffectDevice& GetEffectDevice() { return m_effectDevice; }
  CEffectCamera& GetCamera() { return m_camera; }
  const CEffectDuplicator& GetDuplicator() const { return m_duplicator; }
  // The light particles are lit with: slot 0 of the effect device.
  void SetLight(const CParallelLight* light);
  const CEffectDrawList& GetDrawList() const { return m_drawList; }
  void SetDrawLimit(int limit) { m_drawList.SetDrawLimit(limit); }

  // A slot for the set (the one already holding it, the first free one, or a
  // new one; -1 for null or when all 64 are taken); each call adds one
  // reference. Release answers the registrations left in the slot.
  int RegisterTextureSet(C3DResource* set);
  int ReleaseTextureSet(int slot);
  C3DResource* GetTextureSet(int slot) const override;

  // The copy pool of copy effects: `bytes` bytes (0: none), or room for n
  // list headers, `matrices` copy matrices and `records` draw records.
  bool SetCopyPool(std::size_t bytes);
  bool SetCopyPoolFor(std::size_t n, std::size_t matrices, std::size_t records);
  void FreeCopyPool();
  CEffectCopyPool& GetCopyPool() { return m_copyPool; }
  const CEffectCopyPool& GetCopyPool() const { return m_copyPool; }

  const std::vector<CEffectContainer*>& GetDrawSlots() const { return m_drawSlots; }
  int GetInstanceCount() const;
  SEffectInstance* GetFirstInstance() const { return m_first; }

  // Number of systems that hold the heap.
  static int GetSystemCount();

 protected:
  // Told of every instance that goes, whoever destroys it.
  virtual void OnInstanceDestroyed(SEffectInstance*) {}

 private:
  void Unlink(SEffectInstance* instance);
  void Free(SEffectInstance* instance);
  // Forgets the frame's queue (its items may be gone).
  void DropQueue();

  CDX3DDevice* m_device = nullptr;
  bool m_counted = false;
  SEffectInstance* m_first = nullptr;
  SEffectInstance* m_last = nullptr;
  std::vector<CEffectContainer*> m_drawSlots;
  struct STextureSlot {
    C3DResource* set = nullptr;
    int registrations = 0;
  };
  std::vector<STextureSlot> m_textureSets;
  CEffectDrawList m_drawList;
  CEffectCopyPool m_copyPool;
  CEffectDevice m_effectDevice;
  CEffectCamera m_camera;
  CEffectDuplicator m_duplicator;
};
