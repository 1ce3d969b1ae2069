#include "render/TextureFile.h"

#include "render/TextureFormats.h"

int CTextureFile::GetConverterIndex(DWORD image) const {
  const DWORD layout = GetPixelLayout(image);
  const DWORD kind = texfmt::LayoutKind(layout);
  const DWORD w0 = texfmt::LayoutWidth(layout, 0), w1 = texfmt::LayoutWidth(layout, 1),
              w2 = texfmt::LayoutWidth(layout, 2), w3 = texfmt::LayoutWidth(layout, 3);
  if (kind == 1 && w0 == 8 && w1 == 8 && w2 == 8 && w3 == 8) return 0;
  if (kind == 1 && w0 == 5 && w1 == 5 && w2 == 5 && w3 == 1) return 2;
  if (kind == 2 && w0 == 8 && w1 == 8 && w2 == 8) return 1;
  if (kind == 5 && w0 == 8) return 19;
  if (kind == 5 && w0 == 4) return 20;
  return -1;
}

BOOL ReadPaletteEntries(BYTE* destination, const BYTE* source, DWORD count, DWORD layout) {
  if (layout == texfmt::kLayoutPaletteEntry) {
    for (DWORD i = 0; i < count * 4; ++i) destination[i] = source[i];
    return TRUE;
  }
  const DWORD bpp = texfmt::LayoutBitsPerPixel(layout);
  if (bpp == 0 || bpp % 8 != 0 || bpp > 32) return FALSE;
  const DWORD bytes = bpp / 8;
  for (DWORD i = 0; i < count; ++i) {
    DWORD value = 0;
    for (DWORD b = 0; b < bytes; ++b) value |= static_cast<DWORD>(source[i * bytes + b]) << (8 * b);
    DWORD shift = 0;
    for (int c = 0; c < 4; ++c) {
      const DWORD width = texfmt::LayoutWidth(layout, c);
      DWORD channel = width ? (value >> shift) & ((1u << width) - 1) : 0xFF;
      if (width && width < 8) {
        // Scale to 8 bits by repeating the top bits into the low ones.
        DWORD scaled = 0;
        int filled = 0;
        while (filled < 8) {
          scaled = (scaled << width) | channel;
          filled += static_cast<int>(width);
        }
        channel = scaled >> (filled - 8);
      } else if (width > 8) {
        channel >>= (width - 8);
      }
      destination[i * 4 + c] = static_cast<BYTE>(channel);
      shift += width;
    }
  }
  return TRUE;
}
