/*
 * Release lowers the count; at zero the owner destroys the resource, or it deletes itself.
 */
#include "core/3DResource.h"

#include "core/ResourceCreator.h"

CTypeID C3DResource::ms_typeID;

LONG C3DResource::Release() {
  const LONG count = --m_refCount;
  if (count == 0) {
    if (m_owner)
      m_owner->DestroyResource(this);
    else
      delete this;
  }
  return count;
}
