/*
 * Implements both kinds of surface. A standalone surface owns its Image. A texture level borrows
 * the texture's image and forwards reference counting, binding and GetContainer to the texture.
 * LockRect checks the request under the device lock and reads the level back from GL when the CPU
 * copy is stale. It then returns a pointer to the rectangle's first byte. UnlockRect marks the
 * level CPU-written unless the lock was read-only.
 */
#include "platform/d3d9/Surface.h"

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Texture.h"

namespace d3d9 {

Surface::Surface(Device* device, std::unique_ptr<Image> image, const D3DSURFACE_DESC& desc, bool lockable)
    : Resource(device, desc.Pool, desc.Usage),
      m_ownImage(std::move(image)),
      m_image(m_ownImage.get()),
      m_desc(desc),
      m_lockable(lockable) {}

// m_ownImage stays empty, so the texture keeps ownership of the image this level points at.
Surface::Surface(Device* device, Texture* container, Image* image, UINT level, const D3DSURFACE_DESC& desc,
                 bool lockable)
    : Resource(device, desc.Pool, desc.Usage, false),
      m_image(image),
      m_container(container),
      m_level(level),
      m_desc(desc),
      m_lockable(lockable) {}

HRESULT Surface::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DSurface9) {
    AddRef();
    *object = static_cast<IDirect3DSurface9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// A level has no count of its own, so it lives exactly as long as its texture.
ULONG Surface::AddRef() {
  return m_container ? m_container->AddRef() : AddRefChild();
}
ULONG Surface::Release() {
  return m_container ? m_container->Release() : ReleaseChild();
}

void Surface::Bind() {
  if (m_container)
    m_container->Bind();
  else
    Resource::Bind();
}

void Surface::Unbind() {
  if (m_container)
    m_container->Unbind();
  else
    Resource::Unbind();
}

// A standalone surface reports the device as its container.
HRESULT Surface::GetContainer(REFIID riid, void** container) {
  if (!container) return D3DERR_INVALIDCALL;
  if (m_container) return m_container->QueryInterface(riid, container);
  return m_device->QueryInterface(riid, container);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = m_desc;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
  auto lock = m_device->LockDevice();
  if (!lockedRect) return D3DERR_INVALIDCALL;
  // The outputs are cleared before the checks below, so every later failure returns null bits and
  // a zero pitch.
  lockedRect->pBits = nullptr;
  lockedRect->Pitch = 0;
  // Only one lock at a time, and only on lockable surfaces.
  if (m_locked || !m_lockable) return D3DERR_INVALIDCALL;
  // Discarding a texture level is allowed only with dynamic usage.
  if ((flags & D3DLOCK_DISCARD) && m_container && !(m_desc.Usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  const FormatInfo& f = m_image->Format();
  UINT width = m_desc.Width, height = m_desc.Height;
  LONG left = 0, top = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        UINT(rect->right) > width || UINT(rect->bottom) > height)
      return D3DERR_INVALIDCALL;
    // Compressed formats need 4-pixel-aligned edges, except a right or bottom edge that equals the
    // surface size. For example, right 10 on a 10-wide surface passes even though 10 % 4 is 2.
    if (f.blockBytes && ((rect->left % 4) || (rect->top % 4) || ((rect->right % 4) && UINT(rect->right) != width) ||
                         ((rect->bottom % 4) && UINT(rect->bottom) != height)))
      return D3DERR_INVALIDCALL;
    left = rect->left;
    top = rect->top;
  }
  if (!m_image->CpuCurrent(m_level)) {
    // The content lives in GL: read it back, which only the rendering thread may do.
    if (!m_device->PrepareGl()) return D3DERR_INVALIDCALL;
    if (!m_image->ReadBack(m_level)) return D3DERR_INVALIDCALL;
  }
  uint8_t* base = m_image->Data(m_level);
  UINT pitch = m_image->Pitch(m_level);
  // With 8-byte blocks, pitch 64, left 8 and top 4: 1*64 + 2*8 = 80. At 32 bits per pixel, pitch
  // 256, left 3 and top 2: 512 + 12 = 524.
  size_t offset = f.blockBytes ? size_t(top / 4) * pitch + size_t(left / 4) * f.blockBytes
                               : size_t(top) * pitch + size_t(left) * (f.bitsPerPixel / 8);
  lockedRect->pBits = base + offset;
  lockedRect->Pitch = INT(pitch);
  m_locked = true;
  // Kept so that UnlockRect knows whether the lock was read-only.
  m_lockFlags = flags;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  auto lock = m_device->LockDevice();
  if (!m_locked) return D3DERR_INVALIDCALL;
  m_locked = false;
  if (!(m_lockFlags & D3DLOCK_READONLY)) m_image->MarkCpuWritten(m_level);
  return D3D_OK;
}

void Surface::Evict() {
  // Level surfaces have no owned image, so eviction does nothing for them.
  if (m_ownImage && m_pool == D3DPOOL_MANAGED) m_ownImage->Evict();
}

}  // namespace d3d9
