#include "platform/d3d9/DeviceChild.h"

#include "platform/d3d9/Device.h"

namespace d3d9 {

DeviceChild::DeviceChild(Device* device, bool holdsDevice) : m_device(device), m_holdsDevice(holdsDevice) {
  if (m_holdsDevice) m_device->AddRef();
}

ULONG DeviceChild::AddRefChild() {
  ULONG count = m_refCount.fetch_add(1) + 1;
  if (count == 1 && m_holdsDevice) m_device->AddRef();  // handed out again after the last release (a bound object)
  return count;
}

ULONG DeviceChild::ReleaseChild() {
  ULONG count = m_refCount.fetch_sub(1) - 1;
  if (count == 0) {
    Device* device = m_device;
    bool holdsDevice = m_holdsDevice;
    if (m_bindCount.load() == 0) delete this;
    if (holdsDevice) device->Release();  // may destroy the device, which unbinds (and so frees) what it still binds
  }
  return count;
}

void DeviceChild::Unbind() {
  if (m_bindCount.fetch_sub(1) == 1 && m_refCount.load() == 0) delete this;
}

HRESULT DeviceChild::GetDeviceInterface(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  m_device->AddRef();
  *device = m_device;
  return D3D_OK;
}

}  // namespace d3d9
