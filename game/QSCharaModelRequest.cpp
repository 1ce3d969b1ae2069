#include "game/QSCharaModelRequest.h"

#include "game/CharacterCloth.h"
#include "render/ChildModelObject.h"
#include "render/DXModelDataXVM2.h"

namespace {

constexpr int kFailedByRequest = 5;  // the target was emptied on purpose
constexpr DWORD kPartTextureBase = 0x650000;
constexpr DWORD kClothBase = 0x960000;

}  // namespace

void CQSCharaRequestBase::Cancel() {
  if (m_manager != nullptr) m_manager->CancelTypeRequest(m_type, this);
  m_waitId = kNoId;
}

void CQSCharaRequestBase::Request(DWORD id) {
  // The empty id always empties the target, also while idle.
  if (id == m_waitId && id != kNoId) return;
  if (m_waitId != kNoId && m_manager != nullptr) m_manager->CancelTypeRequest(m_type, this);
  m_waitId = id;
  if (id == kNoId) {
    OnResourceFailed(id, kFailedByRequest);
    return;
  }
  if (m_manager == nullptr) {
    OnResourceFailed(id, kResourceRequestFailed);
    OnRequestDone(id);
    return;
  }
  m_manager->RequestResource(m_type, id, this);
}

void CQSCharaPartModelRequest::OnResourceLoaded(C3DResource* resource) {
  // A resource of another type than model data empties the part.
  auto* data = resource ? static_cast<CDXModelDataXVM2*>(resource->CastTo(CDXModelDataXVM2::ms_typeID)) : nullptr;
  if (m_part != nullptr) m_part->SetModelData(data);
  C3DResource::Release(resource);
}

void CQSCharaPartModelRequest::OnResourceFailed(DWORD, int) {
  if (m_part != nullptr) m_part->SetModelData(nullptr);
}

void CQSCharaPartTextureRequest::OnResourceLoaded(C3DResource* resource) {
  if (m_part != nullptr) m_part->SetTexture(resource, 0);
  C3DResource::Release(resource);
}

void CQSCharaPartTextureRequest::OnResourceFailed(DWORD, int) {
  if (m_part != nullptr) m_part->SetTexture(nullptr, 0);
}

void CQSModelDataRequest::OnResourceLoaded(C3DResource* resource) {
  if (m_target == nullptr || resource == nullptr) {
    C3DResource::Release(resource);
    return;
  }
  if (resource->CastTo(CDXModelDataXVM2::ms_typeID) == nullptr) {
    C3DResource::Release(resource);
    OnResourceFailed(resource->GetId(), kResourceCreateFailed);
    return;
  }
  if (*m_target == resource) {
    resource->Release();
    return;
  }
  C3DResource::Release(*m_target);
  *m_target = resource;
}

void CQSModelDataRequest::OnResourceFailed(DWORD, int) {
  if (m_target == nullptr) return;
  C3DResource::Release(*m_target);
  *m_target = nullptr;
}

CQSCharacterClothRequest::~CQSCharacterClothRequest() {
  m_hasRecord = false;
  C3DResource::Release(m_texture);
  m_texture = nullptr;
}

int CQSCharacterClothRequest::ClothCount() const {
  // The record holds three cloth numbers; a larger count means all three.
  const int count = RecordWord(2);
  return count > kMaxCloth ? kMaxCloth : count;
}

void CQSCharacterClothRequest::Cancel() {
  m_hasRecord = false;
  m_remaining = 0;
  if (m_manager != nullptr) {
    m_manager->CancelTypeRequest(kResourceCharacterPartTexture, this);
    m_manager->CancelTypeRequest(kResourceClothData, this);
  }
  m_waitId = kNoId;
  C3DResource::Release(m_texture);
  m_texture = nullptr;
}

void CQSCharacterClothRequest::Start(const BYTE* variant) {
  Cancel();
  if (variant == nullptr) return;
  for (int i = 0; i < 12; ++i) m_record[i] = variant[i];
  m_hasRecord = true;
  m_remaining = ClothCount();
  if (m_remaining == 0) {
    m_hasRecord = false;
    return;
  }
  m_type = kResourceCharacterPartTexture;
  const DWORD id = kPartTextureBase + RecordWord(1);
  m_waitId = id;
  if (m_manager == nullptr) {
    OnResourceFailed(id, kResourceRequestFailed);
    OnRequestDone(id);
    return;
  }
  m_manager->RequestResource(m_type, id, this);
}

void CQSCharacterClothRequest::OnResourceLoaded(C3DResource* resource) {
  if (!m_hasRecord) {
    C3DResource::Release(resource);
    return;
  }
  if (m_remaining == ClothCount()) {
    // The texture step: the objects of the following steps wear it.
    C3DResource::Release(m_texture);
    m_texture = resource;
    return;
  }
  if (m_cloth != nullptr && resource != nullptr) {
    if (ICharacterClothObject* object = m_cloth->AddObject(resource, 0)) {
      object->SetTexture(m_texture, 0);
      object->SetKey(m_slot);
      // The body part's shapes (group 0) and the ground (group 1).
      object->AttachCollisionGroup(1, 0);
      object->AttachCollisionGroup(2, 1);
      object->RequestReset();
    }
  }
  C3DResource::Release(resource);
}

void CQSCharacterClothRequest::OnResourceFailed(DWORD, int) {
  // A failed step is skipped; the chain goes on when the request ends.
}

void CQSCharacterClothRequest::OnRequestDone(DWORD id) {
  if (id != m_waitId) return;
  m_waitId = kNoId;
  if (m_hasRecord) Next();
}

void CQSCharacterClothRequest::Next() {
  while (m_hasRecord && m_remaining > 0) {
    --m_remaining;
    const WORD number = RecordWord(3 + m_remaining);
    if (number == 0xFFFF) continue;  // no cloth in this place: a failed step
    const DWORD id = kClothBase + number;
    m_type = kResourceClothData;
    m_waitId = id;
    if (m_manager == nullptr) {
      m_waitId = kNoId;
      continue;
    }
    // A cached resource finishes this step (and the following ones) inside
    // the call.
    m_manager->RequestResource(m_type, id, this);
    return;
  }
  if (!m_hasRecord) return;
  m_hasRecord = false;
  C3DResource::Release(m_texture);
  m_texture = nullptr;
  m_waitId = kNoId;
}
