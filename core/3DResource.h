// C3DResource: the reference-counted base of every cached resource (textures,
// model data, motions, cloth data, effect data, ship effect positions). A
// resource is created with count 1; when the count returns to 0 its owner (the
// table that holds it, or the creator that made it) destroys it, or it
// deletes itself when it has no owner.
#pragma once

#include "core/TypeID.h"
#include "platform/win32/Win32Types.h"

class IResourceCreator;

class C3DResource : public ITypeID {
 public:
  C3DResource() = default;
  virtual ~C3DResource() = default;
  C3DResource(const C3DResource&) = delete;
  C3DResource& operator=(const C3DResource&) = delete;

  // The base answers only to the type id of C3DResource itself.
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID; }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  LONG AddRef() { return ++m_refCount; }
  // Lowers the count and answers the new count; at 0 the owner destroys the
  // resource (or it deletes itself without an owner).
  LONG Release();
  // Release that accepts null (answers 0).
  static LONG Release(C3DResource* resource) { return resource ? resource->Release() : 0; }

  LONG GetRefCount() const { return m_refCount; }
  DWORD GetId() const { return m_id; }
  IResourceCreator* GetOwner() const { return m_owner; }
  void SetId(DWORD id) { m_id = id; }
  void SetOwner(IResourceCreator* owner) { m_owner = owner; }

  static CTypeID ms_typeID;

 private:
  LONG m_refCount = 1;
  DWORD m_id = 0;
  IResourceCreator* m_owner = nullptr;
};
