// Pixel format conversion between memory images, the work under
// D3DXLoadSurfaceFromMemory: decode a source rectangle of any supported format
// to 32-bit ARGB, copy or point-scale it into the destination rectangle, and
// encode it there (with an optional 4x4 ordered dither for formats of fewer
// bits, and DXT block compression). Pure functions over caller memory, safe to
// call from any thread; every size, pitch and rectangle is checked against the
// image's byte count before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace surface {

// Format numbers are the documented D3DFORMAT values.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}
enum Format : uint32_t {
  FMT_A8R8G8B8 = 21,
  FMT_X8R8G8B8 = 22,
  FMT_R5G6B5 = 23,
  FMT_X1R5G5B5 = 24,
  FMT_A1R5G5B5 = 25,
  FMT_A4R4G4B4 = 26,
  FMT_A8 = 28,
  FMT_P8 = 41,
  FMT_L8 = 50,
  FMT_A8L8 = 51,
  FMT_DXT1 = FourCC('D', 'X', 'T', '1'),
  FMT_DXT2 = FourCC('D', 'X', 'T', '2'),
  FMT_DXT3 = FourCC('D', 'X', 'T', '3'),
  FMT_DXT4 = FourCC('D', 'X', 'T', '4'),
  FMT_DXT5 = FourCC('D', 'X', 'T', '5'),
};

// Filter flags (the D3DX_FILTER_* values).
constexpr uint32_t kFilterNone = 1;
constexpr uint32_t kFilterPoint = 2;
constexpr uint32_t kFilterLinear = 3;
constexpr uint32_t kFilterTriangle = 4;
constexpr uint32_t kFilterBox = 5;
constexpr uint32_t kFilterDither = 1u << 19;

// A palette entry as Direct3D 9 keeps it: red, green, blue, and the flags byte
// that holds the alpha of paletted textures.
struct PaletteEntry {
  uint8_t red, green, blue, flags;
};

struct Rect {
  int32_t left, top, right, bottom;
};

struct Image {
  uint32_t format = 0;
  uint8_t* bits = nullptr;  // written only for a destination
  size_t size = 0;          // bytes available at bits
  uint32_t pitch = 0;       // bytes from one row (one row of 4x4 blocks for DXT) to the next
  uint32_t width = 0;
  uint32_t height = 0;
};

enum class Result {
  kOk,
  kInvalid,      // a null pointer, a rectangle outside the image, a pitch or size too small, no palette for P8
  kUnsupported,  // a format or filter this converter does not handle
};

bool IsSourceFormat(uint32_t format);
bool IsDestinationFormat(uint32_t format);
bool IsBlockFormat(uint32_t format);
// Bytes of one pixel, or of one 4x4 block for DXT formats; 0 when unknown.
uint32_t BytesPerUnit(uint32_t format);

// Decodes the rectangle of src to ARGB words (0xAARRGGBB), row by row.
Result Decode(const Image& src, const Rect& rect, const PaletteEntry* palette, std::vector<uint32_t>* argb);

// Encodes width x height ARGB words into the rectangle of dst.
Result Encode(const uint32_t* argb, const Image& dst, const Rect& rect, bool dither);

// The whole conversion. filter: kFilterNone copies pixel for pixel (destination
// pixels beyond the source become transparent black), kFilterPoint scales by
// nearest sample; either may carry kFilterDither. colorKey: when not 0, source
// pixels of that ARGB value become transparent black.
Result Convert(const Image& src, const Rect& srcRect, const PaletteEntry* srcPalette, const Image& dst,
               const Rect& dstRect, uint32_t filter, uint32_t colorKey);

}  // namespace surface
