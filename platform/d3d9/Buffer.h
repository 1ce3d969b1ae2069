// Vertex and index buffers: a CPU copy that locks hand out, and a GL
// buffer refreshed from the written range before the next draw that reads
// it. D3DLOCK_DISCARD on a dynamic buffer orphans the GL storage so that
// draws already issued keep their data; D3DLOCK_NOOVERWRITE is the
// caller's promise not to touch data in use, so it needs nothing more.
#pragma once

#include <vector>

#include "platform/d3d9/Resource.h"

namespace d3d9 {

class BufferStorage {
 public:
  BufferStorage(Device* device, UINT length) : m_device(device), m_data(length) {}
  ~BufferStorage();
  UINT Length() const { return UINT(m_data.size()); }
  const uint8_t* Data() const { return m_data.data(); }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags, DWORD usage);
  HRESULT Unlock();
  // Rendering thread: the GL buffer with every written range uploaded, the
  // range of a lock still open included.
  unsigned GlBuffer();
  void Evict();

 private:
  Device* m_device;
  std::vector<uint8_t> m_data;
  unsigned m_buffer = 0;
  UINT m_lockCount = 0;
  UINT m_dirtyBegin = 0, m_dirtyEnd = 0;
  UINT m_lockBegin = 0, m_lockEnd = 0;
  bool m_lockReadOnly = false;
  bool m_orphan = false;
};

class VertexBuffer final : public IDirect3DVertexBuffer9, public Resource {
 public:
  VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
      : Resource(device, pool, usage), m_storage(device, length), m_fvf(fvf) {}
  BufferStorage& Storage() { return m_storage; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefChild(); }
  ULONG Release() override { return ReleaseChild(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  DWORD SetPriority(DWORD priority) override { return SetPriorityValue(priority); }
  DWORD GetPriority() override { return PriorityValue(); }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  void Evict() override { m_storage.Evict(); }

 private:
  BufferStorage m_storage;
  DWORD m_fvf;
};

class IndexBuffer final : public IDirect3DIndexBuffer9, public Resource {
 public:
  IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : Resource(device, pool, usage), m_storage(device, length), m_format(format) {}
  BufferStorage& Storage() { return m_storage; }
  D3DFORMAT Format() const { return m_format; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefChild(); }
  ULONG Release() override { return ReleaseChild(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  DWORD SetPriority(DWORD priority) override { return SetPriorityValue(priority); }
  DWORD GetPriority() override { return PriorityValue(); }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  void Evict() override { m_storage.Evict(); }

 private:
  BufferStorage m_storage;
  D3DFORMAT m_format;
};

}  // namespace d3d9
