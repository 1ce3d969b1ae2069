/*
 * Writes XFTX texture files and MFTF bundles of them, and gives the byte sizes and box-filtered
 * halvings used to build mip levels. BuildXftx works in two passes. The first writes each image
 * header with zero slots for its level and palette offsets and records where the slots sit. The
 * second appends the data on 4-byte boundaries and patches each slot with the data's offset from
 * its image header. The total size is patched in last.
 */
#include "tools/datagen/TextureWriter.h"

#include <algorithm>

namespace datagen {

namespace {

bool IsBlockFormat(DWORD format) {
  return (format & 0x00FFFFFF) == 0x00545844;  // "DXT?"
}

void AppendTag(Bytes& out, const std::string& tag) {
  // Tags are exactly 4 bytes, cut short or padded with zeros.
  for (std::size_t i = 0; i < 4; ++i) out.push_back(i < tag.size() ? static_cast<BYTE>(tag[i]) : 0);
}

}  // namespace

// Unknown formats give 0 bits per pixel.
DWORD XftxBitsPerPixel(DWORD format) {
  switch (format) {
    case kFmtA8R8G8B8:
    case kFmtX8R8G8B8:
      return 32;
    case kFmtR5G6B5:
    case kFmtA1R5G5B5:
    case kFmtA4R4G4B4:
      return 16;
    case kFmtP8:
      return 8;
    case kFmtDXT1:
      return 4;
    default:
      return IsBlockFormat(format) ? 8 : 0;
  }
}

// Each dimension halves per level, never below 1. Block formats count at least 4 x 4 texels, so
// DXT1 at 2 x 2 takes 4 x 4 x 4 / 8 = 8 bytes. Other formats round each row up to whole bytes: 64
// x 64 A8R8G8B8 at level 2 is 16 x 32 / 8 x 16 = 1024.
DWORD XftxLevelSize(DWORD format, DWORD width, DWORD height, DWORD level) {
  const DWORD w = std::max<DWORD>(width >> level, 1), h = std::max<DWORD>(height >> level, 1);
  const DWORD bpp = XftxBitsPerPixel(format);
  if (IsBlockFormat(format)) return std::max<DWORD>(h, 4) * bpp * std::max<DWORD>(w, 4) / 8;
  return (w * bpp + 7) / 8 * h;
}

Bytes BuildXftx(const XftxFile& file) {
  Bytes out;
  AppendTag(out, "XFTX");
  AppendTag(out, file.version);
  AppendU32(out, 0);  // total size, patched at the end
  AppendU32(out, file.numbering);
  AppendU32(out, static_cast<DWORD>(file.images.size()));
  // One 4-byte header offset per image, patched as each header is written.
  const std::size_t imageTable = out.size();
  out.resize(out.size() + 4 * file.images.size());

  // Image headers first, remembering where each level and palette offset
  // goes; then the pixel and palette data.
  struct Pending {
    std::size_t header;
    std::vector<std::size_t> levelSlots;
    std::vector<std::size_t> paletteSlots;
  };
  std::vector<Pending> pending;
  for (std::size_t i = 0; i < file.images.size(); ++i) {
    const XftxImage& image = file.images[i];
    Pending p;
    p.header = out.size();
    PutU32(out, imageTable + 4 * i, static_cast<DWORD>(p.header));
    AppendU16(out, image.width);
    AppendU16(out, image.height);
    AppendU32(out, image.format);
    out.push_back(image.paletteCode);
    out.push_back(image.levelCount);
    out.push_back(image.multiplier);
    out.push_back(image.frameCount);
    const bool paletted = image.format == kFmtP8;
    // Paletted images get one set of level slots and others one per frame, at least one. Of each
    // frame's multiplier x levelCount slots, only the first levelCount are filled; the rest stay
    // 0.
    const DWORD frames = paletted ? 1 : std::max<DWORD>(image.frameCount, 1);
    const DWORD perFrame = static_cast<DWORD>(image.multiplier) * image.levelCount;
    for (DWORD f = 0; f < frames; ++f) {
      for (DWORD k = 0; k < perFrame; ++k) {
        if (k < image.levelCount) p.levelSlots.push_back(out.size());
        AppendU32(out, 0);
      }
    }
    for (DWORD f = 0; f < image.frameCount; ++f) {
      p.paletteSlots.push_back(out.size());
      AppendU32(out, 0);
    }
    // NUL-terminated name.
    out.insert(out.end(), image.name.begin(), image.name.end());
    out.push_back(0);
    pending.push_back(std::move(p));
  }
  for (std::size_t i = 0; i < file.images.size(); ++i) {
    const XftxImage& image = file.images[i];
    const Pending& p = pending[i];
    // Slots without a supplied level, and levels without a slot, are skipped; such slots stay 0.
    for (std::size_t s = 0; s < p.levelSlots.size() && s < image.levels.size(); ++s) {
      while (out.size() % 4) out.push_back(0);
      PutU32(out, p.levelSlots[s], static_cast<DWORD>(out.size() - p.header));
      out.insert(out.end(), image.levels[s].begin(), image.levels[s].end());
    }
    for (std::size_t s = 0; s < p.paletteSlots.size() && s < image.palettes.size(); ++s) {
      while (out.size() % 4) out.push_back(0);
      PutU32(out, p.paletteSlots[s], static_cast<DWORD>(out.size() - p.header));
      out.insert(out.end(), image.palettes[s].begin(), image.palettes[s].end());
    }
  }
  // Byte 8, just after the two tags, holds the total length.
  PutU32(out, 8, static_cast<DWORD>(out.size()));
  return out;
}

// Each output channel is the rounded mean of a 2 x 2 block, or of 2 x 1 when one side is 1.
// Samples 10, 11, 11 and 11 give (2 + 43) / 4 = 11. With an odd width, the last column is dropped.
Bytes HalveArgbLevel(const Bytes& level, DWORD width, DWORD height) {
  const DWORD w = std::max<DWORD>(width / 2, 1), h = std::max<DWORD>(height / 2, 1);
  const DWORD sx = width > 1 ? 2 : 1, sy = height > 1 ? 2 : 1;
  Bytes out;
  out.reserve(static_cast<std::size_t>(w) * h * 4);
  for (DWORD y = 0; y < h; ++y)
    for (DWORD x = 0; x < w; ++x)
      for (DWORD channel = 0; channel < 4; ++channel) {
        DWORD sum = sx * sy / 2;  // rounds to nearest
        for (DWORD dy = 0; dy < sy; ++dy)
          for (DWORD dx = 0; dx < sx; ++dx)
            sum += level[(static_cast<std::size_t>(sy * y + dy) * width + (sx * x + dx)) * 4 + channel];
        out.push_back(static_cast<BYTE>(sum / (sx * sy)));
      }
  return out;
}

Bytes BuildMftf(const std::vector<MftfEntry>& entries, DWORD flags) {
  Bytes out;
  AppendTag(out, "MFTF");
  AppendTag(out, "0100");
  AppendU32(out, 0);
  AppendU32(out, flags);
  AppendU32(out, static_cast<DWORD>(entries.size()));
  // The data follows a 20-byte header and 16 bytes per entry, with offsets from the file start:
  // two entries put the first at 52.
  DWORD offset = static_cast<DWORD>(20 + 16 * entries.size());
  for (const MftfEntry& entry : entries) {
    AppendU32(out, entry.format);
    AppendU32(out, offset);
    AppendU32(out, static_cast<DWORD>(entry.xftx.size()));
    AppendU32(out, 0);
    offset += static_cast<DWORD>(entry.xftx.size());
  }
  for (const MftfEntry& entry : entries) out.insert(out.end(), entry.xftx.begin(), entry.xftx.end());
  return out;
}

}  // namespace datagen
