// CXFTX2File: the "XFTX" image file read in place from its data block. The
// whole file is checked once when it is opened (every image header, level
// table, level, palette and name must lie inside the block and the sizes must
// be sane); an accessor asked for something that does not exist answers 0 or
// null. Layout of the file:
//   0 "XFTX", 4 version, 8 total size, 12 format numbering (0 Direct3D codes,
//   1 own numbers), 16 image count N, 20 N image-header offsets.
//   Image header: u16 width, u16 height, u32 format, byte palette size code
//   (256 >> code entries), byte level count L, byte level-table multiplier K,
//   byte frame count F (0 = one frame), K*L*max(F,1) level offsets (K*L for a
//   paletted image, whose frames share the pixels), F palette offsets, name.
//   Level and palette offsets count from the image header.
#pragma once

#include <memory>
#include <vector>

#include "render/TextureFile.h"

class CXFTX2File : public CTextureFile {
 public:
  // Pixel bytes all images may describe beyond four times the file's size.
  static constexpr unsigned long long kDescribedAllowance = 1ull << 20;
  static constexpr DWORD kTag = 0x58544658;  // "XFTX"
  static constexpr DWORD kMaxLevels = 16;

  // The file over the block, or null when the block is not a well-formed
  // XFTX file (any version; the texture creators check the version).
  static std::unique_ptr<CXFTX2File> Open(const CDataBlock& block);

  DWORD GetTag() const override { return kTag; }
  DWORD GetVersion() const { return m_version; }
  DWORD GetNumbering() const { return m_numbering; }
  DWORD GetImageCount() const override { return static_cast<DWORD>(m_images.size()); }
  const char* GetImageName(DWORD image) const override;
  DWORD GetLevelCount(DWORD image) const override;
  DWORD GetFrameCount(DWORD image) const override;
  DWORD GetPixelLayout(DWORD image) const override;
  DWORD GetPaletteLayout(DWORD image) const override;
  DWORD GetWidth(DWORD image, DWORD level) const override;
  DWORD GetHeight(DWORD image, DWORD level) const override;
  const BYTE* GetLevelData(DWORD image, DWORD level, DWORD frame) const override;
  const BYTE* GetPaletteData(DWORD image, DWORD frame) const override;
  BOOL GetPalette(BYTE* destination, DWORD image, DWORD frame, DWORD capacity) const override;
  DWORD GetPaletteSize(DWORD image) const override;
  DWORD GetLevelSize(DWORD image, DWORD level) const override;
  DWORD GetLevelPitch(DWORD image, DWORD level) const override;
  DWORD GetPaletteBytes(DWORD image) const override;
  BOOL HasAlpha(DWORD image) const override;
  DWORD GetD3DFormat(DWORD image) const override;
  int GetOwnFormat(DWORD image) const override;

  // Whether the image's pixels are palette indexes (frames share them).
  bool IsPaletted(DWORD image) const;

 private:
  struct Image {
    DWORD header = 0;  // offset of the image header in the block
    DWORD width = 0, height = 0, format = 0, layout = 0;
    DWORD paletteEntries = 0;
    DWORD levels = 0, multiplier = 0, frames = 0;  // frames: the stored count F
    DWORD levelTable = 0;                          // offset of the level table
    DWORD paletteTable = 0;                        // offset of the palette offsets
    DWORD name = 0;                                // offset of the name
  };

  explicit CXFTX2File(const CDataBlock& block) : CTextureFile(block) {}
  bool Parse();
  const Image* Find(DWORD image) const { return image < m_images.size() ? &m_images[image] : nullptr; }
  DWORD ReadU32(DWORD offset) const;

  DWORD m_version = 0;
  DWORD m_numbering = 0;
  std::vector<Image> m_images;
};
