/*
 * Reads an XFTX texture file in place. Open rejects an empty block, and Parse walks the file
 * header, the image-offset table and each image header, checking that every level table, level,
 * palette and name lies inside the block and that the total of described pixel bytes stays
 * bounded. Parse keeps each image's offsets in an Image record. The accessors look the record up
 * with Find and turn those offsets into pointers or sizes, and ReadU32 only ever receives offsets
 * inside tables Parse has already checked. The file's format numbering decides how format codes
 * convert and whether palette bytes are reordered.
 */
#include "render/XFTX2File.h"

#include <cstring>

#include "core/ByteReader.h"
#include "render/TextureFormats.h"

namespace {

// Halves the size once per level down to a floor of 1; a level of 32 or more would be an undefined
// shift, so it yields 1 directly. Example: width 5 gives 5, 2, 1, 1 for levels 0 to 3.
DWORD LevelDim(DWORD size, DWORD level) {
  const DWORD v = level >= 32 ? 0 : size >> level;
  return v ? v : 1;
}

}  // namespace

std::unique_ptr<CXFTX2File> CXFTX2File::Open(const CDataBlock& block) {
  if (block.IsEmpty()) return nullptr;
  std::unique_ptr<CXFTX2File> file(new CXFTX2File(block));
  if (!file->Parse()) return nullptr;
  return file;
}

// The four bytes are read little-endian whatever the host's byte order.
DWORD CXFTX2File::ReadU32(DWORD offset) const {
  const BYTE* p = m_block.GetData() + offset;
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

bool CXFTX2File::Parse() {
  const DWORD size = m_block.GetSize();
  CByteReader r(m_block.GetData(), size);
  DWORD tag, version, total, count;
  if (!r.ReadU32(tag) || !r.ReadU32(version) || !r.ReadU32(total) || !r.ReadU32(m_numbering) || !r.ReadU32(count))
    return false;
  // A numbering above 1 is refused, so the accessors can treat 0 as Direct3D codes and 1 as own
  // numbers.
  if (tag != kTag || m_numbering > 1) return false;
  m_version = version;
  // Each image needs a four-byte offset after the header, so a count larger than the remaining
  // bytes / 4 is refused before resize allocates.
  if (count > r.Remaining() / 4) return false;
  m_images.resize(count);
  // Image and level offsets may point at the same pixels many times over;
  // what converting or uploading every image would read is bounded by a
  // multiple of the file's size.
  unsigned long long described = 0;
  // Example: a 1000-byte file may describe at most 4000 + 1,048,576 pixel bytes.
  const unsigned long long limit = 4ull * size + kDescribedAllowance;
  for (DWORD i = 0; i < count; ++i) {
    Image& im = m_images[i];
    if (!r.ReadU32(im.header)) return false;
    // Each header is read through a fresh reader over the whole block, so an image offset may
    // point anywhere in the file.
    CByteReader h(m_block.GetData(), size);
    WORD w, hgt;
    DWORD format;
    BYTE code, levels, multiplier, frames;
    if (!h.Skip(im.header) || !h.ReadU16(w) || !h.ReadU16(hgt) || !h.ReadU32(format) || !h.ReadU8(code) ||
        !h.ReadU8(levels) || !h.ReadU8(multiplier) || !h.ReadU8(frames))
      return false;
    im.width = w, im.height = hgt, im.format = format;
    im.layout = m_numbering == 0 ? texfmt::LayoutFromD3DFormat(format)
                                 : texfmt::LayoutFromD3DFormat(texfmt::D3DFormatFromOwn(format));
    // A layout of 0 means the format has no known layout. Code 0 to 3 gives 256, 128, 64 or 32
    // palette entries.
    if (w == 0 || hgt == 0 || im.layout == 0 || code > 3) return false;
    if (levels == 0 || levels > kMaxLevels || multiplier == 0) return false;
    im.levels = levels, im.multiplier = multiplier, im.frames = frames;
    const bool paletted = texfmt::LayoutKind(im.layout) == 5;
    im.paletteEntries = paletted ? 256u >> code : 0;
    if (paletted && frames == 0) return false;  // a paletted image needs its palette
    // Example: a non-paletted image with F = 0 has one pixel frame, and a paletted image with F =
    // 4 also has one, shared by its four palettes.
    const DWORD pixelFrames = paletted ? 1 : (frames ? frames : 1);
    const DWORD tableEntries = multiplier * levels * pixelFrames;
    im.levelTable = static_cast<DWORD>(h.Position());
    if (!h.Skip(4ull * tableEntries)) return false;
    im.paletteTable = static_cast<DWORD>(h.Position());
    if (paletted && !h.Skip(4ull * frames)) return false;
    im.name = static_cast<DWORD>(h.Position());
    // The name must have its NUL inside the block, which GetImageName relies on to return it as a
    // C string.
    if (!std::memchr(h.Current(), 0, h.Remaining())) return false;
    // Every level of every frame and every palette must lie inside the file.
    for (DWORD f = 0; f < pixelFrames; ++f) {
      for (DWORD l = 0; l < levels; ++l) {
        // Only the first L entries of each frame's K × L row are checked and read. Example: K = 2
        // and L = 3 put frame 1, level 0 at entry 6.
        const unsigned long long at =
            static_cast<unsigned long long>(im.header) + ReadU32(im.levelTable + 4 * (f * multiplier * levels + l));
        const unsigned long long bytes = texfmt::LevelSize(im.layout, LevelDim(w, l), LevelDim(hgt, l));
        if (at + bytes > size) return false;
        // Each level counts multiplier times toward the limit.
        described += bytes * multiplier;
        if (described > limit) return false;
      }
    }
    if (paletted) {
      for (DWORD f = 0; f < frames; ++f) {
        const unsigned long long at = static_cast<unsigned long long>(im.header) + ReadU32(im.paletteTable + 4 * f);
        if (at + 4ull * im.paletteEntries > size) return false;
      }
    }
  }
  return true;
}

const char* CXFTX2File::GetImageName(DWORD image) const {
  const Image* im = Find(image);
  // A missing image gives the empty string, so the result is never null.
  return im ? reinterpret_cast<const char*>(m_block.GetData() + im->name) : "";
}

DWORD CXFTX2File::GetLevelCount(DWORD image) const {
  const Image* im = Find(image);
  return im ? im->levels : 0;
}

DWORD CXFTX2File::GetFrameCount(DWORD image) const {
  const Image* im = Find(image);
  return im ? im->frames : 0;
}

DWORD CXFTX2File::GetPixelLayout(DWORD image) const {
  const Image* im = Find(image);
  return im ? im->layout : 0;
}

DWORD CXFTX2File::GetPaletteLayout(DWORD image) const {
  // Every existing image reports the palette-entry layout, whether paletted or not.
  return Find(image) ? texfmt::kLayoutPaletteEntry : 0;
}

DWORD CXFTX2File::GetWidth(DWORD image, DWORD level) const {
  const Image* im = Find(image);
  // level is not checked against the level count; past the last level the size stays at 1.
  return im ? LevelDim(im->width, level) : 0;
}

DWORD CXFTX2File::GetHeight(DWORD image, DWORD level) const {
  const Image* im = Find(image);
  return im ? LevelDim(im->height, level) : 0;
}

bool CXFTX2File::IsPaletted(DWORD image) const {
  const Image* im = Find(image);
  return im && texfmt::LayoutKind(im->layout) == 5;
}

const BYTE* CXFTX2File::GetLevelData(DWORD image, DWORD level, DWORD frame) const {
  const Image* im = Find(image);
  if (!im || level >= im->levels) return nullptr;
  DWORD f = frame;
  // Paletted frames differ only in their palette, so every valid frame reads frame 0's pixels. For
  // other images, frame must be below max(F, 1).
  if (IsPaletted(image)) {
    if (frame >= im->frames) return nullptr;
    f = 0;
  } else if (frame >= (im->frames ? im->frames : 1)) {
    return nullptr;
  }
  return m_block.GetData() + im->header + ReadU32(im->levelTable + 4 * (f * im->multiplier * im->levels + level));
}

const BYTE* CXFTX2File::GetPaletteData(DWORD image, DWORD frame) const {
  const Image* im = Find(image);
  // paletteEntries is 0 for a non-paletted image, so such an image has no palette data.
  if (!im || im->paletteEntries == 0 || frame >= im->frames) return nullptr;
  return m_block.GetData() + im->header + ReadU32(im->paletteTable + 4 * frame);
}

BOOL CXFTX2File::GetPalette(BYTE* destination, DWORD image, DWORD frame, DWORD capacity) const {
  const BYTE* source = GetPaletteData(image, frame);
  const Image* im = Find(image);
  // capacity counts entries, not bytes, and the copy writes 4 × paletteEntries bytes. im is
  // non-null whenever source is.
  if (!source || !destination || capacity < im->paletteEntries) return FALSE;
  std::memcpy(destination, source, 4 * im->paletteEntries);
  if (m_numbering == 1) {
    // Own numbering stores B, G, R, A.
    for (DWORD i = 0; i < im->paletteEntries; ++i) std::swap(destination[4 * i], destination[4 * i + 2]);
  }
  return TRUE;
}

DWORD CXFTX2File::GetPaletteSize(DWORD image) const {
  const Image* im = Find(image);
  return im ? im->paletteEntries : 0;
}

DWORD CXFTX2File::GetLevelSize(DWORD image, DWORD level) const {
  const Image* im = Find(image);
  if (!im) return 0;
  return static_cast<DWORD>(texfmt::LevelSize(im->layout, LevelDim(im->width, level), LevelDim(im->height, level)));
}

DWORD CXFTX2File::GetLevelPitch(DWORD image, DWORD level) const {
  const Image* im = Find(image);
  if (!im) return 0;
  return static_cast<DWORD>(texfmt::LevelPitch(im->layout, LevelDim(im->width, level)));
}

DWORD CXFTX2File::GetPaletteBytes(DWORD image) const {
  return 4 * GetPaletteSize(image);
}

BOOL CXFTX2File::HasAlpha(DWORD image) const {
  const Image* im = Find(image);
  // Only own-numbered formats can report alpha, so a file with Direct3D codes always answers
  // FALSE.
  return im && m_numbering == 1 && texfmt::OwnFormatHasAlpha(im->format);
}

DWORD CXFTX2File::GetD3DFormat(DWORD image) const {
  const Image* im = Find(image);
  if (!im) return 0;
  // The format is converted between the two numberings on each call; a missing image gives 0 here
  // and -1 from GetOwnFormat.
  return m_numbering == 0 ? im->format : texfmt::D3DFormatFromOwn(im->format);
}

int CXFTX2File::GetOwnFormat(DWORD image) const {
  const Image* im = Find(image);
  if (!im) return -1;
  return m_numbering == 1 ? static_cast<int>(im->format) : texfmt::OwnFormatFromD3D(im->format);
}
