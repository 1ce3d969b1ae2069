// A one-pointer holder of a vertex or index buffer, with the lock that
// callers use to fill it.
#pragma once

#include "platform/d3d9/D3D9.h"

template <typename Buffer>
struct SBufferHolder {
  Buffer* buffer = nullptr;

  // Locks `size` bytes from `offset`; answers the device's result code.
  HRESULT LockBuffer(UINT offset, UINT size, void** data, DWORD flags) {
    if (buffer == nullptr || data == nullptr) return D3DERR_INVALIDCALL;
    return buffer->Lock(offset, size, data, flags);
  }
  HRESULT Unlock() { return buffer != nullptr ? buffer->Unlock() : D3DERR_INVALIDCALL; }
  void Release() {
    if (buffer != nullptr) buffer->Release();
    buffer = nullptr;
  }
};

using SVertexBufferHolder = SBufferHolder<IDirect3DVertexBuffer9>;
using SIndexBufferHolder = SBufferHolder<IDirect3DIndexBuffer9>;
