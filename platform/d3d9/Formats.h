// One table of the Direct3D formats the device knows: memory layout as
// Direct3D documents it (bytes per pixel or per 4x4 block, Direct3D pitch),
// and how each is stored and sampled in OpenGL.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/D3D9Types.h"

namespace d3d9 {

enum class FormatKind {
  Color,      // uploaded directly with the GL format/type below
  Converted,  // converted to RGBA8 on upload (no matching GL packing)
  Palette,    // 8-bit indices into the device palette in force at draw time
  Block,      // 4x4 compressed blocks
  Depth,      // depth or depth-stencil
  Index,      // index buffer formats
};

struct FormatInfo {
  D3DFORMAT format;
  const char* name;
  FormatKind kind;
  UINT bitsPerPixel;  // as Direct3D counts them (4 for DXT1, 8 for DXT2-5)
  UINT blockBytes;    // bytes per 4x4 block; 0 when not block compressed
  unsigned internalFormat;
  unsigned uploadFormat;
  unsigned uploadType;
  int swizzle[4];  // GL swizzle of r, g, b, a
  UINT depthBits;
  UINT stencilBits;
  bool hasAlpha;
  bool lockableDepth;  // D16_LOCKABLE, D32F_LOCKABLE
};

// The table entry of `format`, or null for a format the device does not know.
const FormatInfo* FindFormat(D3DFORMAT format);
// Every known format, for tests and enumeration.
const std::vector<FormatInfo>& AllFormats();

// Bytes between rows as Direct3D's LockRect reports it: a row of pixels
// rounded up to 4 bytes, or a row of 4x4 blocks.
UINT RowPitch(const FormatInfo& info, UINT width);
// Number of pitch rows of a surface: the height, or the rows of blocks.
UINT RowCount(const FormatInfo& info, UINT height);
// Bytes of a whole surface level.
inline UINT LevelSize(const FormatInfo& info, UINT width, UINT height) {
  return RowPitch(info, width) * RowCount(info, height);
}
// Size of level `level` of a dimension, never below 1.
inline UINT MipSize(UINT size, UINT level) {
  UINT s = size >> level;
  return s ? s : 1;
}
// Number of levels of a full mip chain down to 1x1.
UINT FullMipCount(UINT width, UINT height);

// Converts one level of a `Converted` format (A8R3G3B2) into tightly packed
// RGBA8 rows, top row first.
void ConvertToRgba8(const FormatInfo& info, const uint8_t* source, UINT pitch, UINT width, UINT height,
                    std::vector<uint8_t>& out);
// Expands P8 indices through `palette` (256 entries) into RGBA8.
void ExpandPalette(const uint8_t* source, UINT pitch, UINT width, UINT height, const PALETTEENTRY* palette,
                   std::vector<uint8_t>& out);

}  // namespace d3d9
