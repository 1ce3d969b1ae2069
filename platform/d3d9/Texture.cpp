/*
 * Implements a Direct3D 9 2D texture as one Image holding the whole mip chain plus one Surface per
 * level that views it. The constructor builds the image first and then each level's surface with
 * its size and lockability. Per-level queries, locks and descriptors are range-checked against
 * GetLevelCount and forwarded to those surfaces. LOD and eviction take effect only for
 * managed-pool textures, and a mip generation request only marks the image's mips stale.
 */
#include "platform/d3d9/Texture.h"

#include "platform/d3d9/Device.h"

namespace d3d9 {
namespace {

// Render-target usage wins when both it and the depth-stencil bit are set; neither gives a plain
// image.
ImageRole RoleFor(DWORD usage) {
  if (usage & D3DUSAGE_RENDERTARGET) return ImageRole::RenderTarget;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return ImageRole::DepthStencil;
  return ImageRole::Plain;
}

}  // namespace

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo* format,
                 D3DPOOL pool)
    : Resource(device, pool, usage),
      m_image(device, format, width, height, levels, RoleFor(usage), D3DMULTISAMPLE_NONE,
              (usage & D3DUSAGE_AUTOGENMIPMAP) != 0) {
  // Surfaces can be locked when they live outside the default pool, or inside it with dynamic
  // usage.
  bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  for (UINT level = 0; level < levels; ++level) {
    D3DSURFACE_DESC desc{format->format,       D3DRTYPE_SURFACE,     usage, pool, D3DMULTISAMPLE_NONE, 0,
                         m_image.Width(level), m_image.Height(level)};
    // Each surface keeps pointers to this texture and to m_image, so the image must outlive them;
    // level sizes come from the image.
    m_surfaces.push_back(std::make_unique<Surface>(device, this, &m_image, level, desc, lockable));
  }
}

Texture::~Texture() = default;

HRESULT Texture::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
      riid == IID_IDirect3DTexture9) {
    AddRef();
    *object = static_cast<IDirect3DTexture9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

DWORD Texture::SetLOD(DWORD lod) {
  DWORD old = m_lod;
  if (m_pool != D3DPOOL_MANAGED) return 0;
  // Clamps to the last level: with 5 levels SetLOD(9) stores 4. Non-managed pools keep 0 and
  // report 0.
  m_lod = lod < m_image.Levels() ? lod : m_image.Levels() - 1;
  return old;
}

DWORD Texture::GetLOD() {
  return m_pool == D3DPOOL_MANAGED ? m_lod : 0;
}

DWORD Texture::GetLevelCount() {
  return (m_usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : m_image.Levels();
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) {
  if (type == D3DTEXF_NONE) return D3DERR_INVALIDCALL;
  m_autoGenFilter = type;
  return D3D_OK;
}

D3DTEXTUREFILTERTYPE Texture::GetAutoGenFilterType() {
  return m_autoGenFilter;
}

void Texture::GenerateMipSubLevels() {
  // Level 0 is regenerated from whenever it changes; a request only has to
  // make sure the next use sees fresh levels. Level 0 keeps its current
  // copy: a managed texture's is in memory, not yet uploaded.
  if (m_usage & D3DUSAGE_AUTOGENMIPMAP) m_image.MarkMipsStale();
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= GetLevelCount()) return D3DERR_INVALIDCALL;
  *desc = m_surfaces[level]->Desc();
  return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (level >= GetLevelCount()) return D3DERR_INVALIDCALL;
  m_surfaces[level]->AddRef();
  *surface = m_surfaces[level].get();
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
  if (level >= GetLevelCount()) return D3DERR_INVALIDCALL;
  return m_surfaces[level]->LockRect(lockedRect, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= GetLevelCount()) return D3DERR_INVALIDCALL;
  return m_surfaces[level]->UnlockRect();
}

HRESULT Texture::AddDirtyRect(const RECT*) {
  return D3D_OK;
}

void Texture::Evict() {
  if (m_pool == D3DPOOL_MANAGED) m_image.Evict();
}

}  // namespace d3d9
