#include "render/QSGraphic.h"

#include <bit>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "core/ByteReader.h"
#include "core/MemPackDecodeFile.h"
#include "render/DX3DDevice.h"
#include "render/PixelConverter.h"
#include "render/RenderDevice.h"

D3DFORMAT ChooseGraphicFormat(DWORD kind, int setting, const std::function<bool(D3DFORMAT)>& supported) {
  bool sixteenFirst;
  switch (kind) {
    case 0:
      sixteenFirst = false;
      break;
    case 1:
      sixteenFirst = setting == 2;
      break;
    case 2:
      sixteenFirst = setting != 0;
      break;
    default:
      return D3DFMT_A8R8G8B8;
  }
  const D3DFORMAT order[2] = {sixteenFirst ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8,
                              sixteenFirst ? D3DFMT_A8R8G8B8 : D3DFMT_A4R4G4B4};
  for (D3DFORMAT format : order) {
    if (supported(format)) return format;
  }
  return D3DFMT_A1R5G5B5;
}

namespace {

constexpr std::int64_t kMaxElementSide = std::int64_t{1} << 24;

// The side as the record keeps it (the file's 32 bits as an int).
bool ElementSideFits(DWORD side) {
  const std::int64_t value = static_cast<std::int32_t>(side);
  return value >= -kMaxElementSide && value <= kMaxElementSide;
}

}  // namespace

BOOL CQSGraphic::Load() {
  std::string path = m_path;
  if (path.empty() && !GetDataFilePath(GetDataFileId(), path)) return 0;
  return LoadSet(GetRenderDevice(), path, 0, GetSetTextureCount());
}

BOOL CQSGraphic::LoadSet(CDX3DDevice* device, const std::string& path, UINT firstTexture, UINT textureCount) {
  CMemPackDecodeFile file;
  if (!file.Open(path.c_str())) return 0;
  return LoadSetData(device, file.GetBlock(), file.GetBlockSize(), firstTexture, textureCount);
}

BOOL CQSGraphic::LoadSetData(CDX3DDevice* device, const BYTE* data, DWORD size, UINT firstTexture, UINT textureCount) {
  if (device == nullptr || data == nullptr) return 0;
  CByteReader header(data, size);
  DWORD count = 0, unused = 0, textureOffset = 0;
  if (!header.ReadU32(count) || !header.ReadU32(unused) || !header.ReadU32(textureOffset)) return 0;
  if (count > header.Remaining() / 28) return 0;
  if (count > 0) {
    std::vector<STextureElementRecord> records(count);
    for (STextureElementRecord& r : records) {
      // 28 bytes: texture index, four uv words (float bits), width, height.
      DWORD index = 0, width = 0, height = 0;
      DWORD uvBits[std::extent_v<decltype(STextureElementRecord::uv)>] = {};
      if (!header.ReadU32(index)) return 0;
      for (DWORD& bits : uvBits)
        if (!header.ReadU32(bits)) return 0;
      if (!header.ReadU32(width) || !header.ReadU32(height)) return 0;
      // An element's size is a count of screen pixels that sprites and
      // windows add to their positions: one beyond 2^24 either way fits no
      // screen and no texture, and would carry those sums past int.
      if (!ElementSideFits(width) || !ElementSideFits(height)) return 0;
      // Moved past the texture slots, an index finds no texture later.
      r.textureIndex = index + firstTexture >= index ? index + firstTexture : 0xFFFFFFFF;
      for (std::size_t k = 0; k < std::size(r.uv); ++k) r.uv[k] = std::bit_cast<float>(uvBits[k]);
      r.width = static_cast<int>(width);
      r.height = static_cast<int>(height);
    }
    SetElements(std::move(records));
  }
  if (textureOffset > size) return 0;
  CByteReader blocks(data + textureOffset, size - textureOffset);
  for (UINT i = 0; i < textureCount; ++i) {
    WORD width = 0, height = 0;
    DWORD value = 0, kind = 0, pictureBytes = 0, dataBytes = 0;
    if (!blocks.ReadU16(width) || !blocks.ReadU16(height) || !blocks.ReadU32(value) || !blocks.ReadU32(kind) ||
        !blocks.ReadU32(pictureBytes) || !blocks.ReadU32(dataBytes))
      return 0;
    const SHORT w = static_cast<SHORT>(width), h = static_cast<SHORT>(height);
    if (w <= 0 || h <= 0 || dataBytes > blocks.Remaining()) return 0;
    // The picture's rows must hold the texture's width and lie in the data.
    const DWORD rowBytes = pictureBytes / DWORD(h);
    if (rowBytes < DWORD(w) * 4 || pictureBytes > dataBytes) return 0;
    const BYTE* pixels = blocks.Current();
    blocks.Skip(dataBytes);

    auto* element = new CTextureElement;
    element->width = w;
    element->height = h;
    element->value = value;
    D3DFORMAT format = ChooseGraphicFormat(kind, m_textureSetting,
                                           [device](D3DFORMAT f) { return device->CheckTextureFormat(f, 0) != 0; });
    element->texture = device->CreateTexture(UINT(w), UINT(h), 1, 0, format, D3DPOOL_MANAGED);
    if (element->texture == nullptr) {
      delete element;
      return 0;
    }
    D3DLOCKED_RECT locked;
    if (FAILED(element->texture->LockRect(0, &locked, nullptr, 0)) || locked.pBits == nullptr) {
      delete element;
      return 0;
    }
    for (SHORT y = 0; y < h; ++y)
      ConvertPixelRow(D3DFMT_A8R8G8B8, format, pixels + size_t(y) * rowBytes,
                      static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch, UINT(w));
    element->texture->UnlockRect(0);
    if (!SetAt(firstTexture + i, element)) {
      delete element;
      return 0;
    }
  }
  return 1;
}
