/*
 * Keeps one type's resources by id and routes their destruction: the owner is cleared first, then
 * the creator destroys the resource, or delete does when no creator is set; Adopt enters a
 * resource or destroys it.
 */
#include "core/ResourceTable.h"

#include <new>

CResourceTable::~CResourceTable() {
  for (auto& [id, resource] : m_resources) resource->SetOwner(nullptr);
  m_resources.clear();
}

void CResourceTable::DestroyResource(C3DResource* resource) {
  if (!resource) return;
  const auto it = m_resources.find(resource->GetId());
  // Only an entry holding this very resource is erased, so another resource under the same id
  // stays.
  if (it != m_resources.end() && it->second == resource) m_resources.erase(it);
  resource->SetOwner(nullptr);
  if (m_creator)
    m_creator->DestroyResource(resource);
  else
    delete resource;
}

BOOL CResourceTable::ReadData(IFile* file, CDataBlock& block) {
  return m_creator ? m_creator->ReadData(file, block) : FALSE;
}

C3DResource* CResourceTable::Find(DWORD id) const {
  const auto it = m_resources.find(id);
  return it == m_resources.end() ? nullptr : it->second;
}

bool CResourceTable::Insert(DWORD id, C3DResource* resource) {
  if (!resource) return false;
  try {
    // On a duplicate id or short memory, the resource's id and owner are left untouched.
    if (!m_resources.emplace(id, resource).second) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  resource->SetId(id);
  resource->SetOwner(this);
  return true;
}

C3DResource* CResourceTable::Adopt(DWORD id, C3DResource* resource) {
  if (!resource) return nullptr;
  if (Insert(id, resource)) return resource;
  resource->SetId(id);
  resource->SetOwner(nullptr);
  if (m_creator)
    m_creator->DestroyResource(resource);
  else
    delete resource;
  return nullptr;
}
