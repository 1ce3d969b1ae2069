/*
 * Adds a per-id table of shared instances and a set of copy-effect slots to the effect system.
 * Instances are built from an effect table entry's data and texture set resources, fetched through
 * a replaceable getter. Shared creates a shared instance on first use, and it then serves every
 * burst and emit call for that id. Each copy slot owns a separate instance whose container 0 gets
 * a list in the copy pool and is drawn through its copies. OnInstanceDestroyed keeps both tables
 * from naming destroyed instances.
 */
#include "effect/EffectManager.h"

#include "app/GameWinApp.h"
#include "app/RenderSettings.h"
#include "core/3DResource.h"
#include "core/BuiltinTables.h"
#include "effect/EffectData.h"

namespace {

C3DResource* AppResource(int kind, DWORD id) {
  // Without an app every fetch fails, so instance creation returns null.
  CGameWinApp* app = GetGameWinApp();
  return app ? app->GetResource(kind, id) : nullptr;
}

}  // namespace

CEffectManager::CEffectManager() : m_getter(&AppResource) {}

CEffectManager::~CEffectManager() {
  // Copy slots are emptied first, through the same path as DestroyCopyEffect.
  DestroyAllCopyEffects();
  // The system's teardown destroys the shared instances with the rest.
  Destroy();
}

bool CEffectManager::Init(CDX3DDevice* device) {
  if (!Create(device, 4096, 32, 32)) return false;
  // The draw limit starts from the particle value of the effective render settings.
  SetDrawLimit(GetRenderSettings().GetEffective().particles);
  return true;
}

void CEffectManager::SetResourceGetter(ResourceGetter getter) {
  // A null getter restores the app's.
  m_getter = getter ? getter : &AppResource;
}

SEffectInstance* CEffectManager::GetSharedInstance(int id) const {
  return id >= 0 && id < kEffectCount ? m_shared[id] : nullptr;
}

SEffectInstance* CEffectManager::CreateEffect(int id, const void* owner) {
  if (id < 0 || id >= kEffectCount) return nullptr;
  // Returns the shared instance when one exists; otherwise it makes a new instance and does not
  // record it.
  if (m_shared[id]) return m_shared[id];
  return NewInstance(id, owner);
}

SEffectInstance* CEffectManager::NewInstance(int id, const void* owner) {
  if (id < 0 || id >= kEffectCount) return nullptr;
  SEffectTableEntry entry;
  if (!GetEffectTableEntry(id, &entry)) return nullptr;
  // resourceIds packs the data number in its low 16 bits and the texture set number in its high
  // 16; 0xFFFF in either gives null.
  const DWORD dataNumber = entry.resourceIds & 0xFFFF;
  const DWORD textureNumber = entry.resourceIds >> 16;
  if (dataNumber == 0xFFFF || textureNumber == 0xFFFF) return nullptr;
  C3DResource* textureSet = m_getter(0, kTextureSetResourceBase | textureNumber);
  // The texture set must exist before the data is fetched.
  if (!textureSet) return nullptr;
  C3DResource* resource = m_getter(4, kDataResourceBase | dataNumber);
  // The data resource must cast to CEffectData; otherwise no instance is made.
  const auto* data = resource ? static_cast<const CEffectData*>(resource->CastTo(CEffectData::ms_typeID)) : nullptr;
  SEffectInstance* instance = data ? CreateInstance(data, textureSet, owner) : nullptr;
  // Both references are released on every path after the fetch; the static form takes resource,
  // which may be null here.
  C3DResource::Release(resource);
  textureSet->Release();
  return instance;
}

SEffectInstance* CEffectManager::Shared(int id) {
  if (id < 0 || id >= kEffectCount) return nullptr;
  if (m_shared[id]) return m_shared[id];
  // The id is in range and no shared instance exists, so this makes a new one.
  SEffectInstance* instance = CreateEffect(id, nullptr);
  if (!instance) return nullptr;
  m_shared[id] = instance;
  // Every new shared instance gets parameters 2 and 20 set to 0 as floats, then advances by zero
  // time before first use.
  for (int parameter : {2, 20}) {
    SEffectParameterValue value;
    value.id = parameter;
    value.size = 4;
    value.type = SEffectParameterValue::kFloat;
    value.inlineValue.f = 0.0f;
    instance->SendCommand(kSetParameterCommand, &value);
  }
  instance->Advance(0.0f);
  return instance;
}

// Makes the shared instance on demand; when that fails, the burst is dropped silently.
void CEffectManager::Burst(int id, DWORD flags, const void* at, const D3DXVECTOR4* target, int count) {
  SEffectInstance* instance = Shared(id);
  if (!instance) return;
  SEffectEmitParams params;
  params.count = count;
  params.flags = flags;
  params.at = at;
  params.target = target;
  instance->SendCommand(kBurstCommand, &params);
}

void CEffectManager::EmitAtMatrix(int id, const D3DXMATRIX* matrix, int count) {
  // The three emit wrappers differ only in their flags and whether a target is passed.
  Burst(id, 2, matrix, nullptr, count);
}

void CEffectManager::EmitAtMatrixToPoint(int id, const D3DXMATRIX* matrix, const D3DXVECTOR4* target, int count) {
  Burst(id, 6, matrix, target, count);
}

void CEffectManager::EmitAtPositionToPoint(int id, const D3DXVECTOR4* position, const D3DXVECTOR4* target, int count) {
  Burst(id, 5, position, target, count);
}

void CEffectManager::SetEmitterParameter(int id, int parameter, float value) {
  SEffectInstance* instance = Shared(id);
  if (!instance) return;
  SEffectParameterValue block;
  block.id = parameter;
  block.size = 4;
  block.type = SEffectParameterValue::kFloat;
  block.inlineValue.f = value;
  instance->SendCommand(kSetParameterCommand, &block);
}

void CEffectManager::OnInstanceDestroyed(SEffectInstance* instance) {
  // Clears every entry that names the instance, so neither table keeps a pointer to it.
  for (SEffectInstance*& shared : m_shared)
    if (shared == instance) shared = nullptr;
  for (SEffectInstance*& copy : m_copies)
    if (copy == instance) copy = nullptr;
}

bool CEffectManager::CreateCopyBuffers(unsigned n, unsigned bytes) {
  // Existing copy effects are destroyed before the slots are resized, so no instance is lost with
  // a dropped slot.
  DestroyAllCopyEffects();
  m_copies.assign(n, nullptr);
  if (n == 0) {
    FreeCopyPool();
    return true;
  }
  if (bytes) return SetCopyPool(bytes);
  // Without an explicit byte count, the pool is sized from n.
  return SetCopyPoolFor(n, std::size_t{n} * 16, std::size_t{n} * 256);
}

bool CEffectManager::CreateCopyEffect(unsigned slot, int id, unsigned capacity, float radius) {
  if (slot >= m_copies.size()) return false;
  // The old instance goes first, so that its list's room is free again.
  DestroyCopyEffect(slot);
  // Always a new instance: a shared burst instance stays the manager's own.
  SEffectInstance* instance = NewInstance(id, nullptr);
  if (!instance) return false;
  // Container 0 must exist and get a pool list of `capacity` copies; otherwise the new instance is
  // destroyed and the slot stays empty.
  if (!instance->GetContainer(0) || !GetCopyPool().AllocList(instance->GetContainer(0), capacity, radius)) {
    DestroyEffect(instance);
    return false;
  }
  // This is the flag the duplicator checks before culling and drawing a list's copies.
  instance->SetDrawFlags(CEffectContainer::kDrawCopies);
  m_copies[slot] = instance;
  return true;
}

int CEffectManager::AddCopy(unsigned slot, const D3DXMATRIX* matrix) {
  SEffectInstance* instance = GetCopyEffect(slot);
  if (!instance || !matrix) return -1;
  const int index = GetCopyPool().AddCopy(instance->GetContainer(0), *matrix);
  // Activates the instance whatever index the pool returns.
  instance->SetActive(true);
  return index;
}

void CEffectManager::ClearCopies(unsigned slot) {
  SEffectInstance* instance = GetCopyEffect(slot);
  if (!instance) return;
  GetCopyPool().ClearCopies(instance->GetContainer(0));
  // Clearing deactivates the instance; AddCopy activates it again.
  instance->SetActive(false);
}

void CEffectManager::DestroyCopyEffect(unsigned slot) {
  SEffectInstance* instance = GetCopyEffect(slot);
  if (!instance) return;
  // The slot is emptied before the instance goes, so the table never names a destroyed instance.
  m_copies[slot] = nullptr;
  DestroyEffect(instance);  // unregisters its copy list
}

void CEffectManager::ClearAllCopies() {
  for (unsigned slot = 0; slot < m_copies.size(); ++slot) ClearCopies(slot);
}

void CEffectManager::DestroyEmptyCopyEffects() {
  for (unsigned slot = 0; slot < m_copies.size(); ++slot) {
    SEffectInstance* instance = m_copies[slot];
    // Only slots whose list has no copies left are destroyed; the slot count stays the same.
    if (instance && GetCopyPool().GetCopyCount(instance->GetContainer(0)) == 0) DestroyCopyEffect(slot);
  }
}

void CEffectManager::DestroyAllCopyEffects() {
  for (unsigned slot = 0; slot < m_copies.size(); ++slot) DestroyCopyEffect(slot);
}
