// What buffers, textures and standalone surfaces share: pool, usage,
// priority, and a place in the device's list of live resources (which
// Reset and EvictManagedResources walk).
#pragma once

#include "platform/d3d9/DeviceChild.h"

namespace d3d9 {

class Resource : public DeviceChild {
 public:
  // `listed` false: a texture's level surface, which lives inside its texture.
  Resource(Device* device, D3DPOOL pool, DWORD usage, bool listed = true);
  ~Resource() override;

  D3DPOOL Pool() const { return m_pool; }
  DWORD Usage() const { return m_usage; }
  DWORD SetPriorityValue(DWORD priority);
  DWORD PriorityValue() const { return m_priority; }
  // Surfaces the device itself owns (back buffer, automatic depth-stencil).
  bool IsImplicit() const { return m_implicit; }
  void SetImplicit() { m_implicit = true; }
  // Frees GL copies of a managed resource; they are rebuilt on next use.
  virtual void Evict() {}

 protected:
  D3DPOOL m_pool;
  DWORD m_usage;

 private:
  bool m_listed;
  bool m_implicit = false;
  DWORD m_priority = 0;
};

}  // namespace d3d9
