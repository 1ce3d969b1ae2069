/*
 * Describes each Direct3D 9 format the device accepts: its GL internal format, upload format and
 * type, and the swizzle that gives Direct3D's sampled channels. It also holds helpers that size
 * and convert pixel data laid out as Direct3D stores it. The table is built once on first use and
 * searched linearly by format. RowPitch and RowCount give the bytes per row and the number of rows
 * of one level, counting 4x4 blocks for compressed formats, and FullMipCount gives the length of a
 * full chain. The two converters turn A8R3G3B2 data and palettised P8 data into tightly packed
 * RGBA8.
 */
#include "platform/d3d9/Formats.h"

#include "platform/d3d9/GlApi.h"

namespace d3d9 {
namespace {

// Short names for the swizzle column: each entry says which stored channel a sampled channel
// reads, with Z giving 0 and O giving 1, so {R, G, B, O} reads the stored colour and ignores
// whatever the X bits hold.
constexpr int R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, Z = GL_ZERO, O = GL_ONE;

// Each entry lists, in order: the Direct3D format and its name; its kind; bits per pixel; bytes
// per 4x4 block, non-zero only for the DXT formats; the GL internal format, upload format and
// type; the swizzle; two counts holding Direct3D's depth and stencil widths (15 and 1 for D15S1,
// although it is stored as GL_DEPTH24_STENCIL8); and two flags. The first flag is set exactly for
// the formats whose Direct3D layout has alpha, and the second only for the two LOCKABLE depth
// formats.
std::vector<FormatInfo> BuildTable() {
  using K = FormatKind;
  // Packed types such as UNSIGNED_SHORT_1_5_5_5_REV with GL_BGRA read one 16-bit or 32-bit value
  // per pixel, matching Direct3D's little-endian WORD and DWORD layouts. The Converted and Palette
  // kinds describe the RGBA8 data produced by the converters below, not the stored bytes.
  return {
      // Direct3D's A8R8G8B8 is the DWORD 0xAARRGGBB: bytes B, G, R, A in memory.
      {D3DFMT_A8R8G8B8,
       "A8R8G8B8",
       K::Color,
       32,
       0,
       GL_RGBA8,
       GL_BGRA,
       GL_UNSIGNED_INT_8_8_8_8_REV,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      {D3DFMT_X8R8G8B8,
       "X8R8G8B8",
       K::Color,
       32,
       0,
       GL_RGBA8,
       GL_BGRA,
       GL_UNSIGNED_INT_8_8_8_8_REV,
       {R, G, B, O},
       0,
       0,
       false,
       false},
      {D3DFMT_A8B8G8R8,
       "A8B8G8R8",
       K::Color,
       32,
       0,
       GL_RGBA8,
       GL_RGBA,
       GL_UNSIGNED_INT_8_8_8_8_REV,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      {D3DFMT_X8B8G8R8,
       "X8B8G8R8",
       K::Color,
       32,
       0,
       GL_RGBA8,
       GL_RGBA,
       GL_UNSIGNED_INT_8_8_8_8_REV,
       {R, G, B, O},
       0,
       0,
       false,
       false},
      {D3DFMT_A2R10G10B10,
       "A2R10G10B10",
       K::Color,
       32,
       0,
       GL_RGB10_A2,
       GL_BGRA,
       GL_UNSIGNED_INT_2_10_10_10_REV,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      {D3DFMT_A2B10G10R10,
       "A2B10G10R10",
       K::Color,
       32,
       0,
       GL_RGB10_A2,
       GL_RGBA,
       GL_UNSIGNED_INT_2_10_10_10_REV,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      {D3DFMT_R5G6B5,
       "R5G6B5",
       K::Color,
       16,
       0,
       GL_RGB565,
       GL_RGB,
       GL_UNSIGNED_SHORT_5_6_5,
       {R, G, B, O},
       0,
       0,
       false,
       false},
      {D3DFMT_X1R5G5B5,
       "X1R5G5B5",
       K::Color,
       16,
       0,
       GL_RGB5_A1,
       GL_BGRA,
       GL_UNSIGNED_SHORT_1_5_5_5_REV,
       {R, G, B, O},
       0,
       0,
       false,
       false},
      {D3DFMT_A1R5G5B5,
       "A1R5G5B5",
       K::Color,
       16,
       0,
       GL_RGB5_A1,
       GL_BGRA,
       GL_UNSIGNED_SHORT_1_5_5_5_REV,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      {D3DFMT_A4R4G4B4,
       "A4R4G4B4",
       K::Color,
       16,
       0,
       GL_RGBA4,
       GL_BGRA,
       GL_UNSIGNED_SHORT_4_4_4_4_REV,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      {D3DFMT_X4R4G4B4,
       "X4R4G4B4",
       K::Color,
       16,
       0,
       GL_RGBA4,
       GL_BGRA,
       GL_UNSIGNED_SHORT_4_4_4_4_REV,
       {R, G, B, O},
       0,
       0,
       false,
       false},
      {D3DFMT_A8R3G3B2,
       "A8R3G3B2",
       K::Converted,
       16,
       0,
       GL_RGBA8,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      // A8 samples as (0, 0, 0, a); L8 as (l, l, l, 1); A8L8 (low byte L, high byte A) as (l, l, l, a).
      {D3DFMT_A8, "A8", K::Color, 8, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Z, Z, Z, R}, 0, 0, true, false},
      {D3DFMT_L8, "L8", K::Color, 8, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, O}, 0, 0, false, false},
      {D3DFMT_A8L8, "A8L8", K::Color, 16, 0, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, 0, 0, true, false},
      {D3DFMT_L16, "L16", K::Color, 16, 0, GL_R16, GL_RED, GL_UNSIGNED_SHORT, {R, R, R, O}, 0, 0, false, false},
      {D3DFMT_P8, "P8", K::Palette, 8, 0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}, 0, 0, true, false},
      {D3DFMT_G16R16, "G16R16", K::Color, 32, 0, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, O, O}, 0, 0, false, false},
      {D3DFMT_A16B16G16R16,
       "A16B16G16R16",
       K::Color,
       64,
       0,
       GL_RGBA16,
       GL_RGBA,
       GL_UNSIGNED_SHORT,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      {D3DFMT_R16F, "R16F", K::Color, 16, 0, GL_R16F, GL_RED, GL_HALF_FLOAT, {R, O, O, O}, 0, 0, false, false},
      {D3DFMT_G16R16F, "G16R16F", K::Color, 32, 0, GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, O, O}, 0, 0, false, false},
      {D3DFMT_A16B16G16R16F,
       "A16B16G16R16F",
       K::Color,
       64,
       0,
       GL_RGBA16F,
       GL_RGBA,
       GL_HALF_FLOAT,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      {D3DFMT_R32F, "R32F", K::Color, 32, 0, GL_R32F, GL_RED, GL_FLOAT, {R, O, O, O}, 0, 0, false, false},
      {D3DFMT_G32R32F, "G32R32F", K::Color, 64, 0, GL_RG32F, GL_RG, GL_FLOAT, {R, G, O, O}, 0, 0, false, false},
      {D3DFMT_A32B32G32R32F,
       "A32B32G32R32F",
       K::Color,
       128,
       0,
       GL_RGBA32F,
       GL_RGBA,
       GL_FLOAT,
       {R, G, B, A},
       0,
       0,
       true,
       false},
      // DXT2 and DXT4 hold premultiplied colour; the blocks are those of DXT3 and DXT5.
      {D3DFMT_DXT1, "DXT1", K::Block, 4, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, 0, 0, true, false},
      {D3DFMT_DXT2, "DXT2", K::Block, 8, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, 0, 0, true, false},
      {D3DFMT_DXT3, "DXT3", K::Block, 8, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, 0, 0, true, false},
      {D3DFMT_DXT4, "DXT4", K::Block, 8, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, 0, 0, true, false},
      {D3DFMT_DXT5, "DXT5", K::Block, 8, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, 0, 0, true, false},
      {D3DFMT_D16_LOCKABLE,
       "D16_LOCKABLE",
       K::Depth,
       16,
       0,
       GL_DEPTH_COMPONENT16,
       GL_DEPTH_COMPONENT,
       GL_UNSIGNED_SHORT,
       {R, G, B, A},
       16,
       0,
       false,
       true},
      {D3DFMT_D32,
       "D32",
       K::Depth,
       32,
       0,
       GL_DEPTH_COMPONENT32,
       GL_DEPTH_COMPONENT,
       GL_UNSIGNED_INT,
       {R, G, B, A},
       32,
       0,
       false,
       false},
      {D3DFMT_D15S1,
       "D15S1",
       K::Depth,
       16,
       0,
       GL_DEPTH24_STENCIL8,
       GL_DEPTH_STENCIL,
       GL_UNSIGNED_INT_24_8,
       {R, G, B, A},
       15,
       1,
       false,
       false},
      {D3DFMT_D24S8,
       "D24S8",
       K::Depth,
       32,
       0,
       GL_DEPTH24_STENCIL8,
       GL_DEPTH_STENCIL,
       GL_UNSIGNED_INT_24_8,
       {R, G, B, A},
       24,
       8,
       false,
       false},
      {D3DFMT_D24X8,
       "D24X8",
       K::Depth,
       32,
       0,
       GL_DEPTH_COMPONENT24,
       GL_DEPTH_COMPONENT,
       GL_UNSIGNED_INT,
       {R, G, B, A},
       24,
       0,
       false,
       false},
      {D3DFMT_D24X4S4,
       "D24X4S4",
       K::Depth,
       32,
       0,
       GL_DEPTH24_STENCIL8,
       GL_DEPTH_STENCIL,
       GL_UNSIGNED_INT_24_8,
       {R, G, B, A},
       24,
       4,
       false,
       false},
      {D3DFMT_D16,
       "D16",
       K::Depth,
       16,
       0,
       GL_DEPTH_COMPONENT16,
       GL_DEPTH_COMPONENT,
       GL_UNSIGNED_SHORT,
       {R, G, B, A},
       16,
       0,
       false,
       false},
      {D3DFMT_D32F_LOCKABLE,
       "D32F_LOCKABLE",
       K::Depth,
       32,
       0,
       GL_DEPTH_COMPONENT32F,
       GL_DEPTH_COMPONENT,
       GL_FLOAT,
       {R, G, B, A},
       32,
       0,
       false,
       true},
      {D3DFMT_D24FS8,
       "D24FS8",
       K::Depth,
       32,
       0,
       GL_DEPTH32F_STENCIL8,
       GL_DEPTH_STENCIL,
       GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
       {R, G, B, A},
       24,
       8,
       false,
       false},
      {D3DFMT_INDEX16, "INDEX16", K::Index, 16, 0, 0, 0, GL_UNSIGNED_SHORT, {R, G, B, A}, 0, 0, false, false},
      {D3DFMT_INDEX32, "INDEX32", K::Index, 32, 0, 0, 0, GL_UNSIGNED_INT, {R, G, B, A}, 0, 0, false, false},
  };
}

}  // namespace

// Built on the first call; a function-local static is initialised once even if several threads
// call first, and the returned reference stays valid for the rest of the program.
const std::vector<FormatInfo>& AllFormats() {
  static const std::vector<FormatInfo> table = BuildTable();
  return table;
}

// Linear scan of the table; a format missing from it yields nullptr, so callers must check the
// result before use.
const FormatInfo* FindFormat(D3DFORMAT format) {
  for (const FormatInfo& info : AllFormats())
    if (info.format == format) return &info;
  return nullptr;
}

UINT RowPitch(const FormatInfo& info, UINT width) {
  // A compressed row is one row of 4x4 blocks: width 10 in DXT1, with 8 bytes per block, gives (13
  // / 4) x 8 = 24 bytes.
  if (info.blockBytes) return ((width + 3) / 4) * info.blockBytes;
  UINT bytes = width * (info.bitsPerPixel / 8);
  // Other formats round the row up to a multiple of 4 bytes: width 3 in R5G6B5 gives 6 bytes,
  // padded to 8.
  return (bytes + 3) & ~3u;
}

UINT RowCount(const FormatInfo& info, UINT height) {
  // Compressed levels count rows of blocks: a height of 6 gives 2 block rows, and a height of 1
  // still gives 1.
  return info.blockBytes ? (height + 3) / 4 : height;
}

// Counts levels down to 1x1, halving each dimension separately and stopping it at 1: 8x2 goes 8x2,
// 4x1, 2x1, 1x1, so 4 levels; 1x1 gives 1.
UINT FullMipCount(UINT width, UINT height) {
  UINT levels = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

void ConvertToRgba8(const FormatInfo& info, const uint8_t* source, UINT pitch, UINT width, UINT height,
                    std::vector<uint8_t>& out) {
  // Output rows are tightly packed at width x 4 bytes, whatever the source pitch.
  out.resize(size_t(width) * height * 4);
  for (UINT y = 0; y < height; ++y) {
    const uint8_t* row = source + size_t(y) * pitch;
    uint8_t* dst = out.data() + size_t(y) * width * 4;
    for (UINT x = 0; x < width; ++x) {
      // Only A8R3G3B2 is decoded; each pixel is a little-endian 16-bit value, assembled byte by
      // byte.
      if (info.format == D3DFMT_A8R3G3B2) {
        uint16_t v = uint16_t(row[x * 2] | (row[x * 2 + 1] << 8));
        // Red is bits 5-7, green bits 2-4, blue bits 0-1 and alpha the high byte; each field is
        // scaled to 0-255 by its maximum. For v = 0xFFE3, r 7 gives 255, g 0 gives 0, b 3 gives
        // 255 and a is 255.
        UINT r = (v >> 5) & 7, g = (v >> 2) & 7, b = v & 3;
        dst[x * 4 + 0] = uint8_t(r * 255 / 7);
        dst[x * 4 + 1] = uint8_t(g * 255 / 7);
        dst[x * 4 + 2] = uint8_t(b * 255 / 3);
        dst[x * 4 + 3] = uint8_t(v >> 8);
      }
    }
  }
}

// Each source byte indexes the palette, which must therefore have an entry for every index the
// data uses, up to 256; the output is tightly packed RGBA8, like ConvertToRgba8's.
void ExpandPalette(const uint8_t* source, UINT pitch, UINT width, UINT height, const PALETTEENTRY* palette,
                   std::vector<uint8_t>& out) {
  out.resize(size_t(width) * height * 4);
  for (UINT y = 0; y < height; ++y) {
    const uint8_t* row = source + size_t(y) * pitch;
    uint8_t* dst = out.data() + size_t(y) * width * 4;
    for (UINT x = 0; x < width; ++x) {
      // The red, green and blue bytes are copied as they are, so the palette is taken to hold
      // 8-bit channels.
      const PALETTEENTRY& e = palette[row[x]];
      dst[x * 4 + 0] = e.peRed;
      dst[x * 4 + 1] = e.peGreen;
      dst[x * 4 + 2] = e.peBlue;
      dst[x * 4 + 3] = e.peFlags;  // the palette's flags byte is its alpha
    }
  }
}

}  // namespace d3d9
