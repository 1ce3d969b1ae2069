// IDirect3DTexture9: a 2D texture with its mip chain. Level sizes halve
// down to 1; with D3DUSAGE_AUTOGENMIPMAP only level 0 is visible and GL
// builds the rest whenever level 0 changes.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d9/Image.h"
#include "platform/d3d9/Resource.h"
#include "platform/d3d9/Surface.h"

namespace d3d9 {

// Owns one Image holding every mip level and one Surface per level viewing it; COM reference
// counting and device access go through base-class helpers.
class Texture final : public IDirect3DTexture9, public Resource {
 public:
  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo* format, D3DPOOL pool);
  ~Texture() override;

  Image& GetImage() { return m_image; }
  D3DFORMAT Format() const { return m_image.Format().format; }
  // Indexes the surface list directly, without the GetLevelCount check the COM methods apply.
  Surface* Level(UINT level) { return m_surfaces[level].get(); }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefChild(); }
  ULONG Release() override { return ReleaseChild(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  DWORD SetPriority(DWORD priority) override { return SetPriorityValue(priority); }
  DWORD GetPriority() override { return PriorityValue(); }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetLOD(DWORD lod) override;
  DWORD GetLOD() override;
  DWORD GetLevelCount() override;
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) override;
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override;
  void GenerateMipSubLevels() override;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT* dirtyRect) override;
  void Evict() override;

 private:
  Image m_image;
  // Declared after m_image so the image is built before the surfaces that point at it and
  // destroyed after them; one entry per constructed level.
  std::vector<std::unique_ptr<Surface>> m_surfaces;
  // Only changed, and only reported, for managed-pool textures.
  DWORD m_lod = 0;
  // Any filter but D3DTEXF_NONE may be stored here.
  D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
};

}  // namespace d3d9
