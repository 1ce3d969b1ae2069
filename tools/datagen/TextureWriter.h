// Writers of the texture containers: the image file "XFTX" (images with mip
// levels, animation frames and palettes) and the multi-format container
// "MFTF" (the same texture encoded in several pixel formats), plus procedural
// images for the demo world.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

// Direct3D format codes the writers use.
inline constexpr DWORD kFmtA8R8G8B8 = 21;
inline constexpr DWORD kFmtX8R8G8B8 = 22;
inline constexpr DWORD kFmtR5G6B5 = 23;
inline constexpr DWORD kFmtA1R5G5B5 = 25;
inline constexpr DWORD kFmtA4R4G4B4 = 26;
inline constexpr DWORD kFmtP8 = 41;
inline constexpr DWORD kFmtDXT1 = 0x31545844;  // "DXT1"
inline constexpr DWORD kFmtDXT3 = 0x33545844;  // "DXT3"

// Bits per pixel of a Direct3D format the writers know (0 for others).
DWORD XftxBitsPerPixel(DWORD format);
// Bytes of level `level` of a width x height image in `format` (block formats
// count at least 4 x 4 pixels).
DWORD XftxLevelSize(DWORD format, DWORD width, DWORD height, DWORD level);

struct XftxImage {
  WORD width = 0;
  WORD height = 0;
  DWORD format = kFmtA8R8G8B8;
  BYTE paletteCode = 0;  // 0: 256 entries, 1: 128, 2: 64, 3: 32
  BYTE levelCount = 1;
  BYTE multiplier = 1;  // level-table multiplier; unused entries are written 0
  BYTE frameCount = 0;  // 0 means one frame
  // Pixels: for a paletted image one entry per level; else frame f, level l
  // at f * levelCount + l. Each entry is written as given (tests may pass a
  // wrong size); an empty list writes no pixels and offsets 0.
  std::vector<Bytes> levels;
  // One palette per frame (paletted images), entries R, G, B, A.
  std::vector<Bytes> palettes;
  std::string name;
};

struct XftxFile {
  std::string version = "0200";
  DWORD numbering = 0;  // 0: Direct3D format codes
  std::vector<XftxImage> images;
};

// The whole "XFTX" file: header, image offsets, image headers (level table,
// palette offsets, name), then the pixels and palettes of each image.
Bytes BuildXftx(const XftxFile& file);

// An image with all its levels filled from `pixel(x, y, level)` (A8R8G8B8),
// sizes halving down to 1 x 1 over `levels` levels.
template <typename PixelFn>
XftxImage MakeArgbImage(WORD width, WORD height, BYTE levels, PixelFn pixel, const std::string& name = "") {
  XftxImage image;
  image.width = width;
  image.height = height;
  image.format = kFmtA8R8G8B8;
  image.levelCount = levels;
  image.name = name;
  for (DWORD l = 0; l < levels; ++l) {
    const DWORD w = std::max<DWORD>(width >> l, 1), h = std::max<DWORD>(height >> l, 1);
    Bytes data;
    data.reserve(w * h * 4);
    for (DWORD y = 0; y < h; ++y)
      for (DWORD x = 0; x < w; ++x) AppendU32(data, pixel(x, y, l));
    image.levels.push_back(std::move(data));
  }
  return image;
}

// The next mip level of a width x height A8R8G8B8 level: each texel the
// rounded mean of the 2 x 2 block under it, channel by channel (of the two
// texels under it once one side is down to 1).
Bytes HalveArgbLevel(const Bytes& level, DWORD width, DWORD height);

// An image whose top level is filled from `pixel(x, y)` (A8R8G8B8) and whose
// smaller levels, halving down to 1 x 1 over `levels` levels, are each the
// mean of the level above: a level drawn far away shows what the texels it
// covers show on average, not the few that its texel centres hit.
template <typename PixelFn>
XftxImage MakeArgbImageMeanMips(WORD width, WORD height, BYTE levels, PixelFn pixel, const std::string& name = "") {
  XftxImage image = MakeArgbImage(
      width, height, 1, [&](DWORD x, DWORD y, DWORD) { return pixel(x, y); }, name);
  image.levelCount = levels;
  for (DWORD l = 1; l < levels; ++l)
    image.levels.push_back(HalveArgbLevel(image.levels.back(), std::max<DWORD>(width >> (l - 1), 1),
                                          std::max<DWORD>(height >> (l - 1), 1)));
  return image;
}

struct MftfEntry {
  DWORD format = 0;  // format of the encoded texture
  Bytes xftx;        // its "XFTX" file
};

// The "MFTF" container: header (tag, "0100", unused word, flags, count), the
// 16-byte entries, then each XFTX file.
Bytes BuildMftf(const std::vector<MftfEntry>& entries, DWORD flags = 0);

}  // namespace datagen
