/*
 * Keeps a CPU copy of each vertex or index buffer and a GL buffer fed from it. BufferStorage::Lock
 * hands out pointers into m_data and merges nested locks into one range. The last Unlock folds
 * that range into the dirty range, and GlBuffer uploads the dirty range plus any write lock still
 * open. The GL buffer is created on first use and recreated by the next GlBuffer after Evict.
 * VertexBuffer and IndexBuffer each wrap one storage and pass their usage, so a discard orphans
 * storage only for dynamic buffers.
 */
#include "platform/d3d9/Buffer.h"

#include <algorithm>

#include "platform/d3d9/Device.h"
#include "platform/d3d9/GlApi.h"

namespace d3d9 {

BufferStorage::~BufferStorage() {
  m_device->DeleteGlObject(GlObjectKind::Buffer, m_buffer);
}

// Nested locks share one range that widens to cover them all. The lock counts as read-only only if
// every nested lock was. For a 100-byte buffer, offset 40 with size 0 locks 40..100. Offset 100
// with size 0 is an empty lock that still succeeds. Offset 101 fails.
HRESULT BufferStorage::Lock(UINT offset, UINT size, void** data, DWORD flags, DWORD usage) {
  if (!data) return D3DERR_INVALIDCALL;
  UINT length = Length();
  if (offset > length) return D3DERR_INVALIDCALL;
  if (size == 0) size = length - offset;
  if (size > length - offset) return D3DERR_INVALIDCALL;
  // After a discard the earlier contents are undefined, so the pending dirty range is forgotten
  // and GlBuffer orphans the storage. A discard on a buffer that is not dynamic is ignored.
  if ((flags & D3DLOCK_DISCARD) && (usage & D3DUSAGE_DYNAMIC)) {
    m_orphan = true;
    m_dirtyBegin = m_dirtyEnd = 0;
  }
  if (m_lockCount == 0) {
    m_lockBegin = offset;
    m_lockEnd = offset + size;
    m_lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
  } else {
    m_lockBegin = std::min(m_lockBegin, offset);
    m_lockEnd = std::max(m_lockEnd, offset + size);
    m_lockReadOnly = m_lockReadOnly && (flags & D3DLOCK_READONLY);
  }
  ++m_lockCount;
  *data = m_data.data() + offset;
  return D3D_OK;
}

HRESULT BufferStorage::Unlock() {
  if (m_lockCount == 0) return D3DERR_INVALIDCALL;
  // Only the outermost Unlock records anything, and only for a non-read-only, non-empty range. An
  // empty dirty range (begin == end) is replaced rather than merged, so dirty 0..0 plus lock
  // 40..60 gives 40..60, not 0..60.
  if (--m_lockCount == 0 && !m_lockReadOnly && m_lockEnd > m_lockBegin) {
    if (m_dirtyEnd == m_dirtyBegin) {
      m_dirtyBegin = m_lockBegin;
      m_dirtyEnd = m_lockEnd;
    } else {
      m_dirtyBegin = std::min(m_dirtyBegin, m_lockBegin);
      m_dirtyEnd = std::max(m_dirtyEnd, m_lockEnd);
    }
  }
  return D3D_OK;
}

unsigned BufferStorage::GlBuffer() {
  // The first upload copies the whole CPU copy, which makes any earlier dirty range or orphan flag
  // moot. At least one byte is allocated even for a zero-length buffer.
  if (!m_buffer) {
    glCreateBuffers(1, &m_buffer);
    glNamedBufferData(m_buffer, GLsizeiptr(std::max<UINT>(Length(), 1)), m_data.data(), GL_DYNAMIC_DRAW);
    m_dirtyBegin = m_dirtyEnd = 0;
    m_orphan = false;
    return m_buffer;
  }
  // What is to be copied: what was unlocked since the last copy, and what a
  // lock still open holds (a draw before the unlock sees what the mapping
  // has; the unlock marks that range again for the draws after it).
  UINT begin = m_dirtyBegin, end = m_dirtyEnd;
  if (m_lockCount > 0 && !m_lockReadOnly && m_lockEnd > m_lockBegin) {
    // Same empty-range rule as Unlock: an empty dirty range takes the lock's range instead of
    // reaching down to 0.
    begin = end > begin ? std::min(begin, m_lockBegin) : m_lockBegin;
    end = std::max(end, m_lockEnd);
  }
  if (m_orphan) {
    // Fresh storage for the draws to come (those issued keep the old); after
    // a discard only what was written since is defined, so only that is
    // copied, not the whole buffer.
    if (begin == 0 && end == Length()) {
      glNamedBufferData(m_buffer, GLsizeiptr(std::max<UINT>(Length(), 1)), m_data.data(), GL_DYNAMIC_DRAW);
    } else {
      glNamedBufferData(m_buffer, GLsizeiptr(std::max<UINT>(Length(), 1)), nullptr, GL_DYNAMIC_DRAW);
      if (end > begin) glNamedBufferSubData(m_buffer, GLintptr(begin), GLsizeiptr(end - begin), m_data.data() + begin);
    }
    m_dirtyBegin = m_dirtyEnd = 0;
    m_orphan = false;
  } else if (end > begin) {
    glNamedBufferSubData(m_buffer, GLintptr(begin), GLsizeiptr(end - begin), m_data.data() + begin);
    m_dirtyBegin = m_dirtyEnd = 0;
  }
  return m_buffer;
}

// The CPU copy survives. With m_buffer at 0, the next GlBuffer recreates the GL buffer and uploads
// all of it.
void BufferStorage::Evict() {
  m_device->DeleteGlObject(GlObjectKind::Buffer, m_buffer);
  m_buffer = 0;
}

HRESULT VertexBuffer::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DVertexBuffer9) {
    AddRef();
    *object = static_cast<IDirect3DVertexBuffer9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  // Both buffer kinds run Lock and Unlock under the result of the device's LockDevice, kept until
  // the call returns.
  auto lock = m_device->LockDevice();
  return m_storage.Lock(offset, size, data, flags, m_usage);
}

HRESULT VertexBuffer::Unlock() {
  auto lock = m_device->LockDevice();
  return m_storage.Unlock();
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, m_storage.Length(), m_fvf};
  return D3D_OK;
}

HRESULT IndexBuffer::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DIndexBuffer9) {
    AddRef();
    *object = static_cast<IDirect3DIndexBuffer9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  auto lock = m_device->LockDevice();
  return m_storage.Lock(offset, size, data, flags, m_usage);
}

HRESULT IndexBuffer::Unlock() {
  auto lock = m_device->LockDevice();
  return m_storage.Unlock();
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, m_storage.Length()};
  return D3D_OK;
}

}  // namespace d3d9
