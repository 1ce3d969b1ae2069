/*
 * Implements the ship resource requests' slot bookkeeping and the ship asset preload. Start puts
 * one guard count plus one count per requested slot into m_outstanding. Each OnRequestDone lowers
 * the count, and the call that reaches zero ends the batch: every loaded slot goes to the
 * subclass's Deliver in m_order and then gives up its reference. OnResourceLoaded and
 * OnResourceFailed update the slot whose id matches. IsCancelled answers TRUE once no slot carries
 * the id.
 */
#include "game/ShipResourceRequest.h"

#include "app/QSOnlineApp.h"
#include "core/ResourceManager.h"
#include "game/ShipDataTable.h"

CShipResourceRequestBase::CShipResourceRequestBase(IShipResourceReceiver* receiver, std::vector<int> types,
                                                   std::vector<int> order)
    : m_receiver(receiver), m_order(std::move(order)) {
  for (int type : types) m_slots.push_back(SSlot{type});
}

CShipResourceRequestBase::~CShipResourceRequestBase() {
  CResourceManager* manager = m_manager;
  // Clearing every slot first leaves no id matching, so IsCancelled answers TRUE for loads still
  // in flight and a completion finds nothing to deliver.
  for (int i = 0; i < static_cast<int>(m_slots.size()); ++i) ClearSlot(i);
  // The withdrawal answers the pending calls' OnRequestDone: with no
  // receiver and no resources nothing is delivered.
  m_receiver = nullptr;
  if (manager) manager->CancelRequest(this);
  m_manager = nullptr;
}

void CShipResourceRequestBase::SetSlot(int index, DWORD id) {
  // The new id also drops the pending flag, so the next Start requests it even while a load of the
  // old id is still in flight.
  if (!Valid(index) || m_slots[index].id == id) return;
  C3DResource::Release(m_slots[index].resource);
  m_slots[index].resource = nullptr;
  m_slots[index].id = id;
  m_slots[index].pending = false;
}

void CShipResourceRequestBase::ClearSlot(int index) {
  if (!Valid(index)) return;
  C3DResource::Release(m_slots[index].resource);
  m_slots[index].resource = nullptr;
  m_slots[index].id = kNoId;
  m_slots[index].pending = false;
}

DWORD CShipResourceRequestBase::GetSlotId(int index) const {
  return Valid(index) ? m_slots[index].id : kNoId;
}

C3DResource* CShipResourceRequestBase::GetSlotResource(int index) const {
  return Valid(index) ? m_slots[index].resource : nullptr;
}

void CShipResourceRequestBase::Start(CResourceManager* manager) {
  if (!manager) return;
  ++m_outstanding;  // the guard: nothing is delivered before every request is out
  m_manager = manager;
  for (SSlot& slot : m_slots) {
    if (slot.id == kNoId || slot.resource || slot.pending) continue;
    slot.pending = true;
    ++m_outstanding;
    manager->RequestResource(slot.type, slot.id, this);
  }
  // This call drops the guard count. For example, two slots requested give 3; two synchronous
  // completions bring it to 1, and this call brings it to 0 and delivers before Start returns.
  OnRequestDone(kNoId);
}

void CShipResourceRequestBase::OnRequestDone(DWORD) {
  // Clamped so that an extra completion cannot drive the count below zero.
  if (m_outstanding > 0) --m_outstanding;
  if (m_outstanding != 0) return;
  m_manager = nullptr;
  for (SSlot& slot : m_slots) slot.pending = false;
  for (int index : m_order) {
    if (!Valid(index)) continue;
    SSlot& slot = m_slots[index];
    // Slots without a resource (failed, never set or cleared) are skipped.
    if (!slot.resource) continue;
    C3DResource* resource = slot.resource;
    // The slot gives up its resource and id before Deliver, and the Release afterwards drops the
    // slot's reference, so a receiver that wants the resource has to keep its own.
    slot.resource = nullptr;
    slot.id = kNoId;
    if (m_receiver) Deliver(m_receiver, index, resource);
    resource->Release();
  }
}

void CShipResourceRequestBase::OnResourceLoaded(C3DResource* resource) {
  if (!resource) return;
  for (SSlot& slot : m_slots) {
    // A slot that already holds its resource (a repeated request of the same
    // id) keeps the first; the newcomer is released below.
    if (slot.id == resource->GetId() && !slot.resource) {
      slot.resource = resource;
      slot.pending = false;
      return;
    }
  }
  // A resource that no slot is waiting for (its id was replaced or cleared, or the slot already
  // holds one) is not kept.
  resource->Release();
}

void CShipResourceRequestBase::OnResourceFailed(DWORD id, int) {
  for (SSlot& slot : m_slots)
    if (slot.id == id && !slot.resource) {
      // The failed slot's id becomes none, so the batch skips it and a later Start does not
      // request it again.
      slot.id = kNoId;
      slot.pending = false;
      return;
    }
}

BOOL CShipResourceRequestBase::IsCancelled(DWORD id) {
  for (const SSlot& slot : m_slots)
    if (slot.id == id) return FALSE;
  return TRUE;
}

CQSShipModelRequest::CQSShipModelRequest(IShipResourceReceiver* receiver)
    : CShipResourceRequestBase(receiver,
                               {kResourceModelData, kResourceModelData, kResourceModelData, kResourceModelData,
                                kResourceTexture, kResourceTexture, kResourceShipEffectPositions},
                               {kShipSlotHull, kShipSlotHullImage0, kShipSlotHullImage1, kShipSlotWaterMask,
                                kShipSlotSimplified, kShipSlotRig, kShipSlotEffectPositions}) {}

CQSSailTextureRequest::CQSSailTextureRequest(IShipResourceReceiver* receiver)
    : CShipResourceRequestBase(receiver, {kResourceTexture, kResourceTexture, kResourceTexture}, {0, 1, 2}) {}

int CShipResourcePreload::Preload(CResourceManager& manager, const CShipDataTable& table) {
  // Values with the top bit set name nothing.
  auto fetch = [&](int type, DWORD base, WORD number) {
    if (SShipRecord::IsNone(number)) return;
    const DWORD id = base + number;
    const auto key = std::make_pair(type, id);
    // Keyed by (type, id), so a resource shared by several sails or flags is held once, and a
    // repeated Preload adds nothing it already holds.
    if (m_held.count(key)) return;
    // A get that returns null is not recorded, so the count returned covers only resources found.
    if (C3DResource* resource = manager.GetResource(type, id)) m_held[key] = resource;
  };
  for (const auto& [number, sail] : table.GetSailData())
    for (WORD model : sail.models) fetch(kResourceModelData, kShipModelIdBase, model);
  for (const SShipFlagRecord& flag : table.GetFlagRecords()) {
    fetch(kResourceModelData, kShipModelIdBase, flag.model);
    for (WORD motion : flag.motions) fetch(kResourceMotionData, kShipMotionIdBase, motion);
  }
  fetch(kResourceTexture, kShipTextureIdBase, table.GetSailTextureSet());
  return GetHeldCount();
}

void CShipResourcePreload::Release() {
  for (auto& [key, resource] : m_held) resource->Release();
  m_held.clear();
}

void RequestAllShipResources(BOOL keep) {
  // Never destroyed: at exit whatever it still holds goes with the resource
  // manager's tables, which may be gone before static destruction.
  static CShipResourcePreload* const preload = new CShipResourcePreload;
  if (!keep) {
    preload->Release();
    return;
  }
  // Without the app object nothing is preloaded.
  if (CQSOnlineApp* app = GetOnlineApp()) preload->Preload(app->GetResourceManager(), GetShipDataTable());
}
