// CTextureFile: the reader interface of an image file (images, mip levels,
// animation frames, palettes). Image i, level l, frame f. The default answers
// describe an empty file; CXFTX2File implements them over an "XFTX" block.
#pragma once

#include "core/DataBlock.h"
#include "platform/win32/Win32Types.h"

class CTextureFile {
 public:
  explicit CTextureFile(const CDataBlock& block) : m_block(block) {}
  virtual ~CTextureFile() = default;
  CTextureFile(const CTextureFile&) = delete;
  CTextureFile& operator=(const CTextureFile&) = delete;

  virtual DWORD GetTag() const = 0;
  virtual DWORD GetImageCount() const { return 1; }
  virtual const char* GetImageName(DWORD) const { return ""; }
  virtual DWORD GetLevelCount(DWORD image) const = 0;
  virtual DWORD GetFrameCount(DWORD image) const = 0;
  virtual DWORD GetPixelLayout(DWORD image) const = 0;
  virtual DWORD GetPaletteLayout(DWORD image) const = 0;
  virtual DWORD GetWidth(DWORD image, DWORD level) const = 0;
  virtual DWORD GetHeight(DWORD image, DWORD level) const = 0;
  // The level's bytes (GetLevelSize of them are readable), or null.
  virtual const BYTE* GetLevelData(DWORD image, DWORD level, DWORD frame) const = 0;
  // The frame's palette (GetPaletteBytes of them are readable), or null.
  virtual const BYTE* GetPaletteData(DWORD image, DWORD frame) const = 0;
  // Copies the palette as R, G, B, A entries; 0 when the capacity (in
  // entries) is smaller than the palette or there is none.
  virtual BOOL GetPalette(BYTE* destination, DWORD image, DWORD frame, DWORD capacity) const = 0;
  virtual DWORD GetPaletteSize(DWORD image) const = 0;
  virtual DWORD GetLevelSize(DWORD image, DWORD level) const = 0;
  virtual DWORD GetLevelPitch(DWORD image, DWORD level) const = 0;
  virtual DWORD GetPaletteBytes(DWORD image) const = 0;
  virtual BOOL HasAlpha(DWORD) const { return FALSE; }
  virtual DWORD GetD3DFormat(DWORD image) const = 0;
  virtual int GetOwnFormat(DWORD image) const = 0;
  // Index of the pixel converter for the image's layout: 0 R,G,B,A 8-bit;
  // 2 R,G,B,A 5-5-5-1; 1 R,G,B 8-bit; 19 and 20 8- and 4-bit palette
  // indexes; -1 otherwise.
  virtual int GetConverterIndex(DWORD image) const;

  const CDataBlock& GetBlock() const { return m_block; }

 protected:
  CDataBlock m_block;
};

// Splits palette entries of `layout` into R, G, B, A bytes (a narrower
// channel's top bits repeated into the low bits). Fails for entries that are
// not 1 to 4 whole bytes.
BOOL ReadPaletteEntries(BYTE* destination, const BYTE* source, DWORD count, DWORD layout);
