/*
 * Turns the textures of a resource pack into Direct3D textures. For each pack entry the header is
 * read and a device format is chosen from a support mask. PlanPackTexture then decides which
 * stored mip levels to read, which to make by box filtering, and how many to create and upload.
 * BuildPackTextureLevels produces 32-bit texels per level, and ReadPackTexture copies them into a
 * managed texture. Size option 2 drops the top level throughout, so level indices in the built
 * data run one ahead of the texture's surface indices.
 */
#include "land/PackTextureReader.h"

#include <algorithm>

#include "core/ResPack.h"
#include "platform/d3dx9/D3DX9Tex.h"
#include "render/DX3DDeviceBase.h"

namespace {

// Preference orders of indices into kPackTextureFormats, tried first to last; the low lists serve
// low-memory choices and each has the same length as its normal list.
constexpr int kNormalBGR[] = {1, 0, 2, 3, 4};
constexpr int kLowBGR[] = {2, 3, 4, 1, 0};
constexpr int kNormalAlpha[] = {0, 4, 3};
constexpr int kLowAlpha[] = {4, 0, 3};

DWORD ReadLE32(const BYTE* p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// Halves a mip dimension, never below 1: 5 gives 2, and 1 gives 1.
UINT Half(UINT v) {
  return v > 1 ? v >> 1 : 1;
}

// Bytes of the stored levels [0, end) of an image, in 64 bits.
std::uint64_t StoredBytes(UINT width, UINT height, DWORD texel, UINT end) {
  std::uint64_t total = 0;
  for (UINT i = 0; i < end; ++i) {
    // Example: 4 x 2 with 3-byte texels and end 3 gives 24 + 6 + 3 = 33 bytes.
    total += std::uint64_t(width) * height * texel;
    width = Half(width);
    height = Half(height);
  }
  return total;
}

}  // namespace

DWORD PackSourceTexelSize(DWORD sourceFormat) {
  if (sourceFormat == kPackSourceBGR) return 3;
  if (sourceFormat == kPackSourceBGRA) return 4;
  // Any other source format is one byte per texel, which ConvertPackTexels treats as alpha.
  return 1;
}

UINT PackLevelCount(UINT size) {
  // Levels of a full chain for one dimension: 256 gives 9, and 1 gives 1.
  UINT n = 1;
  while (size > 1) {
    size >>= 1;
    ++n;
  }
  return n;
}

DWORD PackTextureSupportMask(CDX3DDeviceBase& device) {
  DWORD mask = 0;
  for (int i = 0; i < kPackTextureFormatCount; ++i) {
    // Bit i marks format i usable, bit i + 8 that the device can generate its mipmaps;
    // ReadPackTexture tests the latter for the chosen format.
    if (device.CheckTextureFormat(kPackTextureFormats[i], 0)) mask |= 1u << i;
    if (device.CanAutoGenMipmaps(kPackTextureFormats[i])) mask |= 1u << (i + 8);
  }
  return mask;
}

int ChoosePackTextureFormat(DWORD supportMask, DWORD options, int sizeOption, DWORD sourceFormat, UINT width,
                            UINT height) {
  // DXT3 needs both dimensions at least 4, its block size.
  if ((options & kPackTextureCompressed) && (supportMask & (1u << kPackFormatDXT3)) && width >= 4 && height >= 4)
    return kPackFormatDXT3;
  // The low lists apply for size option 2, or for option 1 with the low-memory flag.
  const bool low = (sizeOption == 1 && (options & kPackTextureLowMemory)) || sizeOption == 2;
  const int* list;
  std::size_t count;
  if (sourceFormat == kPackSourceBGR) {
    list = low ? kLowBGR : kNormalBGR;
    count = std::size(kNormalBGR);
  } else {
    list = low ? kLowAlpha : kNormalAlpha;
    count = std::size(kNormalAlpha);
  }
  for (std::size_t i = 0; i < count; ++i)
    if (supportMask & (1u << list[i])) return list[i];
  // Index 0 is returned when no listed format is supported, without checking it.
  return 0;
}

bool PlanPackTexture(const SPackTextureHeader& header, DWORD options, int sizeOption, bool deviceGeneratesMips,
                     SPackTexturePlan& plan) {
  plan = SPackTexturePlan{};
  // d is the number of top levels dropped: 1 for size option 2, else 0. f is the wanted level
  // count and g the stored count.
  const UINT d = sizeOption == 2 ? 1 : 0;
  const UINT f = header.wantedLevels;
  const UINT g = header.storedLevels;
  plan.skip = d;
  if (options & kPackTextureMakeMips) {
    if (f <= d) return false;  // no level would be left to create
    plan.createLevels = plan.uploadLevels = f - d;
    plan.endStored = g;
    // With every wanted level stored, reading starts at level d. Example: f = g = 5 and d = 1
    // create 4 levels, read stored levels 1 to 4 and skip level 0.
    if (f == g) {
      plan.firstStored = d;
    } else {
      // Otherwise reading starts at level 0 and missing levels are filtered; a square texture on a
      // device that can generate mipmaps instead gets a full chain created (0 levels with autogen
      // usage) and only its first level uploaded.
      plan.firstStored = 0;
      if (header.width == header.height && deviceGeneratesMips) {
        plan.createLevels = 0;
        plan.uploadLevels = 1;
        plan.usage = D3DUSAGE_AUTOGENMIPMAP;
      }
    }
  } else {
    plan.createLevels = plan.uploadLevels = 1;
    // A single level: stored level 1 when it exists and the top level is dropped, else level 0,
    // from which level 1 is filtered when d is 1. Example: f = 3, g = 1, d = 1 reads level 0 and
    // produces 2 levels.
    if (f == g && d == 1) {
      plan.firstStored = 1;
      plan.endStored = 2;
    } else {
      plan.firstStored = 0;
      plan.endStored = 1;
    }
  }
  // Produced levels include the dropped top ones, so upload index i maps to level i + d.
  plan.produceLevels = plan.uploadLevels + d;
  // The stored levels read must exist in the entry, at least one must be
  // read, and the work area must hold every level read or produced.
  if (plan.endStored > g || plan.endStored <= plan.firstStored) return false;
  if (plan.endStored > UINT(kPackTextureMaxLevels) || plan.produceLevels > UINT(kPackTextureMaxLevels)) return false;
  return true;
}

void ConvertPackTexels(DWORD sourceFormat, const BYTE* source, DWORD count, DWORD* out) {
  if (sourceFormat == kPackSourceBGRA) {
    // Bytes B, G, R, A read little-endian become 0xAARRGGBB.
    for (DWORD i = 0; i < count; ++i) out[i] = ReadLE32(source + 4 * i);
  } else if (sourceFormat == kPackSourceBGR) {
    for (DWORD i = 0; i < count; ++i) {
      const BYTE* p = source + 3 * i;
      // BGR texels get full alpha.
      out[i] = 0xFF000000u | DWORD(p[2]) << 16 | DWORD(p[1]) << 8 | p[0];
    }
  } else {
    // A single byte becomes alpha over white.
    for (DWORD i = 0; i < count; ++i) out[i] = DWORD(source[i]) << 24 | 0x00FFFFFFu;
  }
}

void BoxFilterPackLevel(const std::vector<DWORD>& previous, UINT previousWidth, UINT previousHeight,
                        std::vector<DWORD>& out) {
  const UINT w = Half(previousWidth), h = Half(previousHeight);
  // Along a dimension of 1 only one texel is taken, so a 4 x 1 level averages pairs into 2 x 1;
  // with an odd size the last row or column is not sampled.
  const UINT stepX = previousWidth > 1 ? 2 : 1, stepY = previousHeight > 1 ? 2 : 1;
  out.assign(std::size_t(w) * h, 0);
  for (UINT y = 0; y < h; ++y) {
    for (UINT x = 0; x < w; ++x) {
      DWORD sum[4] = {0, 0, 0, 0};
      for (UINT j = 0; j < stepY; ++j) {
        for (UINT i = 0; i < stepX; ++i) {
          const DWORD t = previous[std::size_t(y * stepY + j) * previousWidth + x * stepX + i];
          for (int c = 0; c < 4; ++c) sum[c] += (t >> (8 * c)) & 0xFF;
        }
      }
      const DWORD n = stepX * stepY;
      DWORD texel = 0;
      // Each channel is averaged with integer division, so fractions are dropped.
      for (int c = 0; c < 4; ++c) texel |= (sum[c] / n) << (8 * c);
      out[std::size_t(y) * w + x] = texel;
    }
  }
}

bool ReadPackTextureHeader(IFile& file, DWORD available, SPackTextureHeader& header) {
  BYTE raw[kPackTextureHeaderSize];
  // Fields are little-endian; byte 8 is not read, and a size outside 1 to kPackTextureMaxDimension
  // fails.
  if (available < kPackTextureHeaderSize || !ReadExactly(file, raw, kPackTextureHeaderSize)) return false;
  header.sourceFormat = ReadLE32(raw);
  header.width = WORD(raw[4] | raw[5] << 8);
  header.height = WORD(raw[6] | raw[7] << 8);
  header.storedLevels = raw[9];
  header.wantedLevels = raw[10];
  return header.width >= 1 && header.height >= 1 && header.width <= kPackTextureMaxDimension &&
         header.height <= kPackTextureMaxDimension;
}

bool BuildPackTextureLevels(IFile& file, DWORD available, const SPackTextureHeader& header,
                            const SPackTexturePlan& plan, SPackTextureLevels& out) {
  const DWORD texel = PackSourceTexelSize(header.sourceFormat);
  // Everything read lies inside the entry: levels [0, b) after the header.
  if (available < kPackTextureHeaderSize ||
      StoredBytes(header.width, header.height, texel, plan.endStored) > available - kPackTextureHeaderSize)
    return false;
  out.texels.assign(plan.produceLevels, {});
  out.widths.assign(plan.produceLevels, 1);
  out.heights.assign(plan.produceLevels, 1);
  UINT w = header.width, h = header.height;
  std::vector<BYTE> raw;
  // Stored levels beyond those produced are not needed.
  const UINT readEnd = std::min(plan.endStored, plan.produceLevels);
  // Levels below firstStored are passed by seeking; their size is still recorded but their texels
  // stay empty, and they are never uploaded since upload starts at level d.
  for (UINT level = 0; level < readEnd; ++level) {
    const DWORD bytes = DWORD(w) * h * texel;
    if (level < plan.firstStored) {
      if (!file.SeekRelative(LONG(bytes))) return false;
    } else {
      raw.resize(bytes);
      if (!ReadExactly(file, raw.data(), bytes)) return false;
      std::vector<DWORD>& texels = out.texels[level];
      texels.resize(std::size_t(w) * h);
      ConvertPackTexels(header.sourceFormat, raw.data(), w * h, texels.data());
    }
    out.widths[level] = w;
    out.heights[level] = h;
    w = Half(w);
    h = Half(h);
  }
  // The missing levels by box filtering: 2 x 2 while both dimensions allow,
  // then pairs along the longer one (one filter covers both cases).
  for (UINT level = readEnd; level < plan.produceLevels; ++level) {
    // Each filtered level comes from the level before it, whether read or filtered.
    BoxFilterPackLevel(out.texels[level - 1], out.widths[level - 1], out.heights[level - 1], out.texels[level]);
    out.widths[level] = Half(out.widths[level - 1]);
    out.heights[level] = Half(out.heights[level - 1]);
  }
  return true;
}

namespace {

IDirect3DTexture9* ReadPackTexture(IDirect3DDevice9* device, DWORD supportMask, IFile& file, DWORD available,
                                   DWORD options, int sizeOption) {
  SPackTextureHeader header;
  if (!ReadPackTextureHeader(file, available, header)) return nullptr;
  const UINT d = sizeOption == 2 ? 1 : 0;
  // The format is chosen for the dimensions of the first level uploaded.
  const int format =
      ChoosePackTextureFormat(supportMask, options, sizeOption, header.sourceFormat,
                              d ? Half(header.width) : header.width, d ? Half(header.height) : header.height);
  SPackTexturePlan plan;
  // Generated mipmaps count only if the device supports them for this very format.
  if (!PlanPackTexture(header, options, sizeOption, (supportMask & (1u << (format + 8))) != 0, plan)) return nullptr;
  SPackTextureLevels levels;
  if (!BuildPackTextureLevels(file, available, header, plan, levels)) return nullptr;
  // The entry is parsed and checked before the device is needed.
  if (device == nullptr) return nullptr;
  IDirect3DTexture9* texture = nullptr;
  // The texture is sized from level d, the first produced level it holds.
  if (FAILED(device->CreateTexture(levels.widths[d], levels.heights[d], plan.createLevels, plan.usage,
                                   kPackTextureFormats[format], D3DPOOL_MANAGED, &texture, nullptr)) ||
      texture == nullptr)
    return nullptr;
  const D3DFORMAT sourceFormat = header.sourceFormat == kPackSourceBGR ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
  for (UINT i = 0; i < plan.uploadLevels; ++i) {
    const UINT k = i + d;
    IDirect3DSurface9* surface = nullptr;
    bool ok = SUCCEEDED(texture->GetSurfaceLevel(i, &surface)) && surface != nullptr;
    if (ok) {
      RECT rect{0, 0, LONG(levels.widths[k]), LONG(levels.heights[k])};
      // Pitch is width * 4 because every level holds 32-bit texels; BGR sources were given opaque
      // alpha and load as X8R8G8B8.
      ok = SUCCEEDED(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, levels.texels[k].data(), sourceFormat,
                                               levels.widths[k] * 4, nullptr, &rect,
                                               D3DX_FILTER_NONE | D3DX_FILTER_DITHER, 0));
    }
    // The surface is released each iteration and the texture on any failure, so a failed load
    // returns nullptr holding no reference.
    if (surface != nullptr) surface->Release();
    if (!ok) {
      texture->Release();
      return nullptr;
    }
  }
  return texture;
}

}  // namespace

BOOL LoadPackTexturesWithMask(IDirect3DDevice9* device, DWORD supportMask, IFile& file,
                              std::vector<IDirect3DTexture9*>& textures, DWORD options, int textureSize) {
  SResPackTable table;
  if (!ReadResPackTable(file, table)) return FALSE;
  const DWORD count = table.GetCount();
  // One slot per entry, filled in order; loading stops at the first entry that fails, leaving
  // later slots null and earlier textures in the vector for the caller.
  textures.assign(count, nullptr);
  for (DWORD i = 0; i < count; ++i) {
    DWORD offset = 0, length = 0;
    if (!table.GetEntry(i, &offset, &length) || !file.Seek(offset)) return FALSE;
    // length bounds every read of the entry.
    textures[i] = ReadPackTexture(device, supportMask, file, length, options, textureSize);
    if (textures[i] == nullptr) return FALSE;
  }
  return TRUE;
}

BOOL LoadPackTextures(CDX3DDeviceBase* device, IFile& file, std::vector<IDirect3DTexture9*>& textures, DWORD options,
                      int textureSize) {
  // With no device the vector is emptied and nothing is read.
  if (device == nullptr || device->GetD3DDevice() == nullptr) {
    textures.clear();
    return FALSE;
  }
  return LoadPackTexturesWithMask(device->GetD3DDevice(), PackTextureSupportMask(*device), file, textures, options,
                                  textureSize);
}
