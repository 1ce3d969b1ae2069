/*
 * Implements the effect system. SEffectInstance passes each call on to every one of its containers
 * in order. CEffectSystem keeps its instances in a doubly linked list, oldest first.
 * CreateInstance registers the texture set, loads one container per part of the data and gives
 * each container a draw slot. Update advances every container in a draw slot and destroys owned
 * instances that are no longer alive. PrepareDraw fills the depth-bucketed draw list from the draw
 * slots and the duplicator; DrawQueued then draws that list, resolving copy wrappers into the
 * wrapped item and its matrix.
 */
#include "effect/EffectSystem.h"

#include "core/3DResource.h"
#include "effect/EffectData.h"
#include "effect/EffectHeap.h"
#include "effect/ParticleSystem.h"
#include "render/Light.h"

namespace {
// Counts systems whose Create succeeded and that are not yet destroyed; the effect heap exists
// while this is above zero.
int g_systemCount = 0;
}

// ---- SEffectInstance -------------------------------------------------------------

void SEffectInstance::SetActive(bool active) {
  for (DWORD i = 0; i < m_count; ++i) m_containers[i].SetActive(active);
}
void SEffectInstance::SetDrawFlags(DWORD flags) {
  for (DWORD i = 0; i < m_count; ++i) m_containers[i].SetDrawFlags(flags);
}
void SEffectInstance::Restart() {
  for (DWORD i = 0; i < m_count; ++i) m_containers[i].Restart();
}
void SEffectInstance::SendCommand(DWORD word, void* parameter) {
  for (DWORD i = 0; i < m_count; ++i) m_containers[i].Command(word, parameter);
}
void SEffectInstance::StopEmission() {
  for (DWORD i = 0; i < m_count; ++i) m_containers[i].StopEmission();
}
void SEffectInstance::Advance(float dt) {
  for (DWORD i = 0; i < m_count; ++i) m_containers[i].Advance(dt);
}
bool SEffectInstance::IsAlive() const {
  for (DWORD i = 0; i < m_count; ++i)
    if (!m_containers[i].IsFinished()) return true;
  return false;
}
void SEffectInstance::SetMatrix(const D3DXMATRIX& m) {
  for (DWORD i = 0; i < m_count; ++i) m_containers[i].SetMatrix(m);
}
void SEffectInstance::SetColor(const float colour[4]) {
  for (DWORD i = 0; i < m_count; ++i) m_containers[i].SetParameter(colour);
}

// ---- CEffectSystem -----------------------------------------------------------------

CEffectSystem::CEffectSystem() {
  // The duplicator stays bound to this system's copy pool for the system's whole life; Destroy and
  // DropQueue only reset it.
  m_duplicator.Attach(this, &m_copyPool);
}

int CEffectSystem::GetSystemCount() {
  return g_systemCount;
}

bool CEffectSystem::Create(CDX3DDevice* device, unsigned bucketCount, unsigned slotReserve,
                           unsigned textureSetReserve) {
  // Destroying first means a second Create releases everything from the first before rebuilding,
  // and any failure below leaves the system empty.
  Destroy();
  if (!device) return false;
  if (!m_drawList.Create(bucketCount)) return false;
  if (!m_effectDevice.Create(device, this, kVertexBufferBytes)) {
    // Undoes the buckets just made, so the list has none and PrepareDraw refuses to run.
    m_drawList.Create(0);
    return false;
  }
  m_drawSlots.reserve(slotReserve);
  // This only reserves capacity; RegisterTextureSet enforces the 64-slot limit.
  m_textureSets.reserve(textureSetReserve < kMaxTextureSets ? textureSetReserve : kMaxTextureSets);
  // The particle element is the one element type of the effect data; a
  // type already registered (a test's stand-in) is kept.
  if (!GetEffectElementMeasure(CEffectParticle::kType)) RegisterParticleElement();
  // Only the first counted system makes the heap. If that fails, the buckets and effect device are
  // torn down and the count stays unchanged.
  if (g_systemCount == 0 && !CreateEffectHeap(0, 0, kHeapSize)) {
    m_drawList.Create(0);
    m_effectDevice.Destroy();
    return false;
  }
  ++g_systemCount;
  // Records that this system holds one count, so Destroy decrements it once however often it is
  // called.
  m_counted = true;
  m_device = device;
  return true;
}

void CEffectSystem::Destroy() {
  while (m_first) DestroyEffect(m_first);
  m_drawSlots.clear();
  for (auto& slot : m_textureSets) {
    // A slot holds one reference per registration, so it is released that many times; slots
    // already empty have zero and are skipped.
    while (slot.registrations > 0) {
      slot.set->Release();
      --slot.registrations;
    }
  }
  m_textureSets.clear();
  m_copyPool.Reset();
  if (m_counted) {
    m_counted = false;
    // The heap is freed only after every instance of this system has been destroyed above.
    if (--g_systemCount == 0) DestroyEffectHeap();
  }
  m_duplicator.Reset();
  m_drawList.Create(0);
  m_effectDevice.Destroy();
  m_device = nullptr;
}

void CEffectSystem::DropQueue() {
  // The buckets and the duplicator's pending copies are forgotten together, since DrawQueued
  // resolves copy items through the duplicator.
  m_drawList.Clear();
  m_duplicator.Reset();
}

bool CEffectSystem::SetCopyPool(std::size_t bytes) {
  // The queue is dropped before the pool is remade, so no queued copy is resolved against a pool
  // that has changed.
  DropQueue();
  return m_copyPool.Create(bytes);
}

void CEffectSystem::FreeCopyPool() {
  DropQueue();
  m_copyPool.Free();
}

void CEffectSystem::SetLight(const CParallelLight* light) {
  m_effectDevice.SetLight(0, light);
  if (light) {
    const D3DCOLORVALUE& a = light->GetAmbient();
    m_effectDevice.SetAmbient(a.r, a.g, a.b, a.a);
  } else {
    // Without a light, the ambient falls back to opaque white.
    m_effectDevice.SetAmbient(1, 1, 1, 1);
  }
}

SEffectInstance* CEffectSystem::CreateInstance(const CEffectData* data, C3DResource* textureSet, const void* owner) {
  // m_counted is false before a successful Create and after Destroy, so no instance is made then.
  if (!data || !m_counted) return nullptr;
  const int slot = RegisterTextureSet(textureSet);
  // Registering took a reference, so every later failure path must call ReleaseTextureSet(slot).
  if (slot < 0) return nullptr;
  const DWORD count = data->GetPartCount();
  auto* instance = new (std::nothrow) SEffectInstance;
  // Data with zero parts gives an instance with no containers: it gets no draw slot and IsAlive
  // answers false, so with an owner the next Update destroys it.
  if (instance && count) instance->m_containers.reset(new (std::nothrow) CEffectContainer[count]);
  if (!instance || (count && !instance->m_containers)) {
    delete instance;
    ReleaseTextureSet(slot);
    return nullptr;
  }
  instance->m_system = this;
  instance->m_count = count;
  instance->m_textureSlot = slot;
  for (DWORD i = 0; i < count; ++i) {
    // Each texture slot owns a window of 1024 texture indices. Slot 3 starts at 3072, and slot 63,
    // the highest, starts at 64512, still below 65536.
    instance->m_containers[i].SetTextureBase(slot * 1024);
    if (!instance->m_containers[i].Load(*data, i)) {
      delete instance;  // the containers destroy the elements made so far
      ReleaseTextureSet(slot);
      return nullptr;
    }
  }
  instance->m_owner = owner;
  // Draw slots: an instance of one part reuses the first free slot; others
  // are appended.
  std::size_t first = m_drawSlots.size();
  // Only one-part instances fill holes, because several parts need consecutive slots. With slots
  // [A, null, B], a one-part instance takes index 1, while a two-part one takes 3 and 4.
  if (count == 1) {
    for (std::size_t i = 0; i < m_drawSlots.size(); ++i)
      if (!m_drawSlots[i]) {
        first = i;
        break;
      }
  }
  // Only grows the vector; a reused hole already lies inside it.
  if (first + count > m_drawSlots.size()) m_drawSlots.resize(first + count, nullptr);
  for (DWORD i = 0; i < count; ++i) {
    m_drawSlots[first + i] = &instance->m_containers[i];
    instance->m_containers[i].SetSource(1, &m_camera);
  }
  // -1 means no draw slots, so DestroyEffect clears none.
  instance->m_firstDrawSlot = count ? static_cast<int>(first) : -1;
  // Oldest first.
  instance->m_prev = m_last;
  if (m_last)
    m_last->m_next = instance;
  else
    m_first = instance;
  m_last = instance;
  return instance;
}

void CEffectSystem::Unlink(SEffectInstance* instance) {
  if (instance->m_prev)
    instance->m_prev->m_next = instance->m_next;
  else
    m_first = instance->m_next;
  if (instance->m_next)
    instance->m_next->m_prev = instance->m_prev;
  else
    m_last = instance->m_prev;
  // Clearing the instance's own links keeps a stale pointer from leading back into the list.
  instance->m_prev = instance->m_next = nullptr;
}

void CEffectSystem::DestroyEffect(SEffectInstance* instance) {
  // Null, and instances belonging to another system, are ignored.
  if (!instance || instance->m_system != this) return;
  // The hook runs first, while the instance is still whole and linked.
  OnInstanceDestroyed(instance);
  // The frame's queue may hold its items.
  DropQueue();
  // Copy lists registered for its containers leave the pool before the containers go.
  for (DWORD i = 0; i < instance->m_count; ++i) m_copyPool.UnregisterLists(&instance->m_containers[i]);
  ReleaseTextureSet(instance->m_textureSlot);
  if (instance->m_firstDrawSlot >= 0)
    for (DWORD i = 0; i < instance->m_count; ++i) m_drawSlots[instance->m_firstDrawSlot + i] = nullptr;
  Unlink(instance);
  delete instance;
}

void CEffectSystem::DetachObject(IAttachment* attachment, int mode) {
  for (SEffectInstance* instance = m_first; instance;) {
    // The next pointer is read first, because DestroyEffect unlinks and deletes the current
    // instance.
    SEffectInstance* next = instance->m_next;
    bool hung = false;
    for (DWORD i = 0; i < instance->m_count; ++i) {
      // A null attachment matches nothing, so no instance is detached, stopped or destroyed.
      if (attachment && instance->m_containers[i].GetAttachment() == attachment) {
        instance->m_containers[i].SetAttachment(nullptr, 0);
        hung = true;
      }
    }
    if (hung && mode == 1) instance->StopEmission();
    if (hung && mode == 2) DestroyEffect(instance);
    instance = next;
  }
}

void CEffectSystem::Update(float dt) {
  m_camera.Refresh(m_device);
  // Every container of every instance sits in a draw slot, so this advances them all; holes are
  // skipped.
  for (CEffectContainer* container : m_drawSlots)
    if (container) container->Advance(dt);
  for (SEffectInstance* instance = m_first; instance;) {
    SEffectInstance* next = instance->m_next;
    // Only owned instances end by themselves; an instance without an owner stays until
    // DestroyEffect, even when finished.
    if (instance->m_owner && !instance->IsAlive()) DestroyEffect(instance);
    instance = next;
  }
}

bool CEffectSystem::PrepareDraw() {
  // Without buckets (never created, failed, or destroyed) or a device, there is nothing to fill.
  if (m_drawList.GetBucketCount() == 0 || !m_device) return false;
  m_drawList.Clear();
  m_camera.Refresh(m_device);
  const SEffectDrawContext& context = m_camera.GetContext();
  for (CEffectContainer* container : m_drawSlots)
    if (container) container->QueueElements(this, &context);
  // Copies go into the same depth-sorted list, after the directly drawn elements.
  m_duplicator.QueueCopies(context);
  return true;
}

bool CEffectSystem::DrawQueued() {
  if (!m_effectDevice.BeginDraw(m_camera.GetContext())) return false;
  m_drawList.ForEachToDraw([this](const SEffectDrawItem& item) {
    // Ordinary items are drawn as they are. A copy wrapper is resolved into its wrapped item and
    // the copy's matrix, and is skipped when it cannot be resolved.
    if (item.kind != kEffectCopyWrapper) {
      m_effectDevice.DrawItem(item);
      return;
    }
    const SEffectDrawItem* wrapped = nullptr;
    const D3DXMATRIX* copy = nullptr;
    if (m_duplicator.Resolve(static_cast<const SEffectCopyItem&>(item), &wrapped, &copy))
      m_effectDevice.DrawItem(*wrapped, copy);
  });
  m_effectDevice.EndDraw();
  return true;
}

bool CEffectSystem::Draw() {
  return PrepareDraw() && DrawQueued();
}

void CEffectSystem::QueueDraw(const SEffectDrawItem* item, float depth, BYTE) {
  // The flags byte is ignored; only the depth is passed on.
  m_drawList.QueueDraw(item, depth);
}

bool CEffectSystem::SetCopyPoolFor(std::size_t n, std::size_t matrices, std::size_t records) {
  // The sum is computed in 64 bits and used only after every count passes the 2^24 limit below.
  const std::uint64_t bytes = std::uint64_t{n} * CEffectCopyPool::kListHeaderSize +
                              std::uint64_t{matrices} * CEffectCopyPool::kMatrixSize +
                              std::uint64_t{records} * CEffectCopyPool::kRecordSize;
  if (n > (1u << 24) || matrices > (1u << 24) || records > (1u << 24)) return false;
  return m_copyPool.Create(static_cast<std::size_t>(bytes));
}

int CEffectSystem::RegisterTextureSet(C3DResource* set) {
  if (!set) return -1;
  int slot = -1;
  for (std::size_t i = 0; i < m_textureSets.size(); ++i) {
    // One pass finds either the slot already holding the set, which wins and ends the search, or
    // the first empty slot. With [A, empty, B], registering B gives 2 and registering C gives 1.
    if (m_textureSets[i].set == set || (!m_textureSets[i].set && slot < 0)) {
      slot = static_cast<int>(i);
      if (m_textureSets[i].set == set) break;
    }
  }
  // With no match and no hole, a new slot is appended unless 64 already exist.
  if (slot < 0) {
    if (m_textureSets.size() >= kMaxTextureSets) return -1;
    slot = static_cast<int>(m_textureSets.size());
    m_textureSets.emplace_back();
  }
  m_textureSets[slot].set = set;
  ++m_textureSets[slot].registrations;
  // Each registration adds one reference, matched by one Release in ReleaseTextureSet or Destroy.
  set->AddRef();
  return slot;
}

int CEffectSystem::ReleaseTextureSet(int slot) {
  // A slot that is out of range or empty answers 0 and releases nothing.
  if (slot < 0 || static_cast<std::size_t>(slot) >= m_textureSets.size() || !m_textureSets[slot].set) return 0;
  STextureSlot& s = m_textureSets[slot];
  s.set->Release();
  // The last release empties the slot so that another set can reuse it.
  if (--s.registrations == 0) s.set = nullptr;
  return s.registrations;
}

C3DResource* CEffectSystem::GetTextureSet(int slot) const {
  return slot >= 0 && static_cast<std::size_t>(slot) < m_textureSets.size() ? m_textureSets[slot].set : nullptr;
}

int CEffectSystem::GetInstanceCount() const {
  int n = 0;
  // Counts by walking the list, so the cost grows with the number of live instances.
  for (SEffectInstance* i = m_first; i; i = i->m_next) ++n;
  return n;
}
