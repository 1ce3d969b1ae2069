// Reference counting shared by every object a device creates.
//
// COM references (AddRef/Release) are the caller's. While an object has any,
// it holds one reference on its device, as Direct3D resources do, so a
// device outlives the resources a program forgot to release. The device's
// own bindings (a texture set on a stage, a buffer set as a stream, a
// state block's captured objects) are kept apart as bind counts: they do
// not show in the counts AddRef and Release return, and an object goes away
// only when both counts are zero.
#pragma once

#include <atomic>

#include "platform/d3d9/D3D9.h"

namespace d3d9 {

class Device;

class DeviceChild {
 public:
  // `holdsDevice` false: a part of another object (a texture's level
  // surface) whose references are the container's.
  explicit DeviceChild(Device* device, bool holdsDevice = true);
  virtual ~DeviceChild() = default;
  DeviceChild(const DeviceChild&) = delete;
  DeviceChild& operator=(const DeviceChild&) = delete;

  ULONG AddRefChild();
  ULONG ReleaseChild();
  // Virtual so that a texture's level surface can bind its texture.
  virtual void Bind() { m_bindCount.fetch_add(1); }
  virtual void Unbind();
  ULONG PublicRefCount() const { return m_refCount.load(); }
  Device* GetOwner() const { return m_device; }
  HRESULT GetDeviceInterface(IDirect3DDevice9** device);

 protected:
  Device* m_device;

 private:
  bool m_holdsDevice;
  std::atomic<ULONG> m_refCount{1};
  std::atomic<ULONG> m_bindCount{0};
};

// A binding held by the device or a state block: counts as a bind, never as
// a COM reference.
template <typename T>
class BindRef {
 public:
  BindRef() = default;
  explicit BindRef(T* object) : m_object(object) {
    if (m_object) m_object->Bind();
  }
  BindRef(const BindRef& other) : BindRef(other.m_object) {}
  BindRef& operator=(const BindRef& other) {
    Reset(other.m_object);
    return *this;
  }
  ~BindRef() { Reset(nullptr); }
  void Reset(T* object) {
    if (object) object->Bind();
    T* old = m_object;
    m_object = object;
    if (old) old->Unbind();
  }
  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  bool operator==(const BindRef& other) const { return m_object == other.m_object; }

 private:
  T* m_object = nullptr;
};

}  // namespace d3d9
