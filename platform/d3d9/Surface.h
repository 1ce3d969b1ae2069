// IDirect3DSurface9: a level of a texture (sharing the texture's reference
// count), or a standalone surface (render target, depth-stencil surface,
// off-screen plain surface, back buffer) that owns its image.
#pragma once

#include <memory>

#include "platform/d3d9/Image.h"
#include "platform/d3d9/Resource.h"

namespace d3d9 {

class Texture;

class Surface final : public IDirect3DSurface9, public Resource {
 public:
  // A standalone surface.
  Surface(Device* device, std::unique_ptr<Image> image, const D3DSURFACE_DESC& desc, bool lockable);
  // Level `level` of `container`.
  Surface(Device* device, Texture* container, Image* image, UINT level, const D3DSURFACE_DESC& desc, bool lockable);

  // Returns the owned image of a standalone surface or the texture's image of a level, which holds
  // every level.
  Image& GetImage() { return *m_image; }
  UINT Level() const { return m_level; }
  Texture* Container() const { return m_container; }
  const D3DSURFACE_DESC& Desc() const { return m_desc; }
  bool IsLocked() const { return m_locked; }
  // The role comes from the image, so a level reports its texture image's role.
  bool IsRenderTarget() const { return m_image->Role() == ImageRole::RenderTarget; }
  bool IsDepthStencil() const { return m_image->Role() == ImageRole::DepthStencil; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  void Bind() override;
  void Unbind() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  DWORD SetPriority(DWORD priority) override { return SetPriorityValue(priority); }
  DWORD GetPriority() override { return PriorityValue(); }
  // Does nothing.
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID riid, void** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  void Evict() override;

 private:
  // Set only for standalone surfaces; m_image then points into it.
  std::unique_ptr<Image> m_ownImage;
  Image* m_image;
  // A null value marks a standalone surface; AddRef, Release, Bind, Unbind and GetContainer all
  // branch on it.
  Texture* m_container = nullptr;
  // Always 0 for a standalone surface.
  UINT m_level = 0;
  D3DSURFACE_DESC m_desc;
  bool m_lockable;
  // Set by a successful LockRect, cleared by UnlockRect; while set, a further LockRect fails.
  bool m_locked = false;
  DWORD m_lockFlags = 0;
};

}  // namespace d3d9
