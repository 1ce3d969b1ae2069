// CResourceTable: the resources of one type, by id, with the type's creator.
// As an IResourceCreator it is the owner of the resources it holds: a
// resource released to 0 comes back here, leaves the map and goes to the
// creator's DestroyResource.
#pragma once

#include <unordered_map>

#include "core/ResourceCreator.h"

class CResourceManager;

class CResourceTable : public IResourceCreator {
 public:
  CResourceTable(int type, CResourceManager* manager) : m_type(type), m_manager(manager) {}
  // Detaches the remaining resources (their owner becomes null), so that each
  // is deleted by its last Release.
  virtual ~CResourceTable();
  CResourceTable(const CResourceTable&) = delete;
  CResourceTable& operator=(const CResourceTable&) = delete;

  C3DResource* CreateResource(CDataBlock&) override { return nullptr; }
  C3DResource* LoadResource(IFile*) override { return nullptr; }
  void DestroyResource(C3DResource* resource) override;
  BOOL ReadData(IFile* file, CDataBlock& block) override;

  void SetCreator(IResourceCreator* creator) { m_creator = creator; }
  IResourceCreator* GetCreator() const { return m_creator; }
  int GetType() const { return m_type; }
  CResourceManager* GetManager() const { return m_manager; }

  // The resource of `id` (no reference added), or null.
  C3DResource* Find(DWORD id) const;
  // Enters a resource under `id`: sets its id and owner. False when the id is
  // taken or memory is short.
  bool Insert(DWORD id, C3DResource* resource);
  // Builds the resource through the creator and, when that fails to enter
  // the table, destroys it again; null on either failure.
  C3DResource* Adopt(DWORD id, C3DResource* resource);
  std::size_t GetCount() const { return m_resources.size(); }

 private:
  int m_type;
  CResourceManager* m_manager;
  IResourceCreator* m_creator = nullptr;
  std::unordered_map<DWORD, C3DResource*> m_resources;
};
