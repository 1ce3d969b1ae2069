#include "platform/d3dx9/D3DX9Tex.h"

#include "platform/d3dx9/SurfaceConversion.h"

static_assert(sizeof(PALETTEENTRY) == sizeof(surface::PaletteEntry), "palette entries share their layout");

namespace {

// Bytes of `rows` rows (or rows of blocks) of `width` pixels with `pitch`,
// the last row counted only as far as its pixels reach.
size_t ImageBytes(uint32_t format, uint32_t pitch, uint32_t width, uint32_t height) {
  bool blocks = surface::IsBlockFormat(format);
  uint32_t unit = surface::BytesPerUnit(format);
  uint64_t rows = blocks ? (uint64_t(height) + 3) / 4 : height;
  uint64_t rowBytes = blocks ? (uint64_t(width) + 3) / 4 * unit : uint64_t(width) * unit;
  if (rows == 0) return 0;
  uint64_t bytes = (rows - 1) * pitch + rowBytes;
  return bytes > SIZE_MAX ? 0 : size_t(bytes);
}

HRESULT FromResult(surface::Result r) {
  switch (r) {
    case surface::Result::kOk:
      return D3D_OK;
    case surface::Result::kUnsupported:
      return D3DERR_NOTAVAILABLE;
    default:
      return D3DERR_INVALIDCALL;
  }
}

}  // namespace

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                                  LPCVOID srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const PALETTEENTRY* srcPalette,
                                  const RECT* srcRect, DWORD filter, D3DCOLOR colorKey) {
  (void)destPalette;  // paletted destinations are not converted into
  if (!destSurface || !srcMemory || !srcRect || srcPitch == 0) return D3DERR_INVALIDCALL;
  if (srcRect->left < 0 || srcRect->top < 0 || srcRect->left >= srcRect->right || srcRect->top >= srcRect->bottom)
    return D3DERR_INVALIDCALL;
  uint32_t sourceFormat = uint32_t(srcFormat);
  if (!surface::IsSourceFormat(sourceFormat)) return D3DERR_NOTAVAILABLE;
  if (sourceFormat == surface::FMT_P8 && !srcPalette) return D3DERR_INVALIDCALL;
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_POINT | D3DX_FILTER_DITHER;

  D3DSURFACE_DESC desc;
  if (FAILED(destSurface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  uint32_t destFormat = uint32_t(desc.Format);
  if (!surface::IsDestinationFormat(destFormat)) return D3DERR_NOTAVAILABLE;
  RECT whole{0, 0, LONG(desc.Width), LONG(desc.Height)};
  const RECT& d = destRect ? *destRect : whole;
  if (d.left < 0 || d.top < 0 || d.left >= d.right || d.top >= d.bottom || UINT(d.right) > desc.Width ||
      UINT(d.bottom) > desc.Height)
    return D3DERR_INVALIDCALL;

  // The source image reaches as far as the rectangle the caller names.
  surface::Image src;
  src.format = sourceFormat;
  src.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(srcMemory));  // only read
  src.pitch = srcPitch;
  src.width = uint32_t(srcRect->right);
  src.height = uint32_t(srcRect->bottom);
  src.size = ImageBytes(sourceFormat, srcPitch, src.width, src.height);
  if (src.size == 0) return D3DERR_INVALIDCALL;

  D3DLOCKED_RECT locked;
  if (FAILED(destSurface->LockRect(&locked, nullptr, 0))) {
    // A surface that cannot be locked (default pool, render target): the
    // rectangle is converted in a system-memory surface and copied over, as
    // Direct3D does; the rest of the destination stays as it was.
    if (desc.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(destSurface->GetDevice(&device)) || !device) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* staging = nullptr;
    HRESULT hr =
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &staging, nullptr);
    if (SUCCEEDED(hr)) {
      hr = D3DXLoadSurfaceFromMemory(staging, destPalette, &d, srcMemory, srcFormat, srcPitch, srcPalette, srcRect,
                                     filter, colorKey);
      const POINT at{d.left, d.top};
      if (SUCCEEDED(hr)) hr = device->UpdateSurface(staging, &d, destSurface, &at);
      staging->Release();
    }
    device->Release();
    return hr;
  }
  surface::Image dst;
  dst.format = destFormat;
  dst.bits = static_cast<uint8_t*>(locked.pBits);
  dst.pitch = locked.Pitch > 0 ? uint32_t(locked.Pitch) : 0;
  dst.width = desc.Width;
  dst.height = desc.Height;
  dst.size = ImageBytes(destFormat, dst.pitch, desc.Width, desc.Height);
  surface::Result r = surface::Result::kInvalid;
  if (dst.bits && dst.size)
    r = surface::Convert(src, {srcRect->left, srcRect->top, srcRect->right, srcRect->bottom},
                         reinterpret_cast<const surface::PaletteEntry*>(srcPalette), dst,
                         {d.left, d.top, d.right, d.bottom}, filter, colorKey);
  destSurface->UnlockRect();
  return FromResult(r);
}
