/*
 * Puts each listed resource in its device's list of live resources for its whole life, and keeps a
 * priority only for managed resources.
 */
#include "platform/d3d9/Resource.h"

#include "platform/d3d9/Device.h"

namespace d3d9 {

Resource::Resource(Device* device, D3DPOOL pool, DWORD usage, bool listed)
    : DeviceChild(device, listed), m_pool(pool), m_usage(usage), m_listed(listed) {
  if (m_listed) m_device->AddResource(this);
}

Resource::~Resource() {
  if (m_listed) m_device->RemoveResource(this);
}

DWORD Resource::SetPriorityValue(DWORD priority) {
  DWORD old = m_priority;
  // Only managed resources have a priority; others keep 0.
  if (m_pool == D3DPOOL_MANAGED) m_priority = priority;
  // Example: a managed resource at priority 0 set to 5 answers 0, and a second call answers 5; a
  // resource in any other pool answers 0 and keeps 0.
  return m_pool == D3DPOOL_MANAGED ? old : 0;
}

}  // namespace d3d9
