// The shallow water around the camera, in one of two forms read from the
// shoal files:
// - CShoalGrid (data file 22): a grid of cells, each a small sea-floor model
//   in the unit cube (y 0 deepest, 1 at the surface). A 3 x 3 window of
//   models around the camera is kept loaded and drawn into the ocean's
//   shoal target.
// - CShoalDepthMap (data file 23): one byte bitmap of shallows per cell; a
//   texture over the 3 x 3 cells around the camera is painted with the
//   shallow-water colour for the ocean's passes to sample.
// Cells are named (x, z); x wraps around the file's width W, z does not.
// File layout (little-endian), both files: 8 bytes tag and version, W, H,
// then (depth map only) the bitmap size TW, TH, then the offset of the cell
// offset table (W x H 32-bit offsets, cell (x, z) at x + z W). A grid cell's
// model runs to the next cell's offset (the last to the end of the file); a
// depth-map cell's TW x TH bitmap starts at its offset, 0 for none.
// Every size, offset and length is checked: a bad header fails Create, a
// bad cell stays empty.
#pragma once

#include <vector>

#include "core/File.h"
#include "ocean/ShoalDepthTexture.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/mfc/File.h"
#include "render/DXTextureCreator.h"
#include "render/ModelDataCreator.h"

class C3DResource;
class CDX3DDevice;

// A read-only IFile over an MFC file; file errors answer failure.
class CShoalFile : public IFile {
 public:
  ~CShoalFile() override { Close(); }
  BOOL Open(LPCSTR path);
  DWORD GetLength() override;
  DWORD Read(void* buffer, DWORD count) override;
  BOOL SeekToBegin() override { return Seek(0); }
  BOOL SeekRelative(LONG distance) override;
  BOOL Seek(DWORD position) override;
  void Close() override;
  BOOL IsOpen() override { return m_file.m_hFile != CFile::hFileNull && m_file.m_hFile != INVALID_HANDLE_VALUE; }

 private:
  CFile m_file;
};

// Brings x into [0, w) (w > 0).
int WrapShoalCell(int x, int w);

// Where the voyage places the shoal data: each cell's box over one area
// cell, the grid's models from 5000 below the surface, the depth map at it.
inline const D3DXVECTOR4 kShoalGridOrigin(0.0f, -5000.0f, 0.0f, 1.0f);
inline const D3DXVECTOR4 kShoalGridExtent(2560000.0f, 10000.0f, 2560000.0f, 0.0f);
inline const D3DXVECTOR4 kShoalMapOrigin(0.0f, 0.0f, 0.0f, 1.0f);
inline const D3DXVECTOR4 kShoalMapExtent(2560000.0f, 5000.0f, 2560000.0f, 0.0f);

class CShoalGrid {
 public:
  CShoalGrid() = default;
  ~CShoalGrid() { Release(); }
  CShoalGrid(const CShoalGrid&) = delete;
  CShoalGrid& operator=(const CShoalGrid&) = delete;

  // Opens data file 22.
  bool Create(CDX3DDevice* device, const D3DXVECTOR4& extent, const D3DXVECTOR4& origin, int ox, int oz);
  bool CreateFromPath(CDX3DDevice* device, LPCSTR path, const D3DXVECTOR4& extent, const D3DXVECTOR4& origin, int ox,
                      int oz);
  void Release();
  // Loads the model of a cell (one reference for the caller); null when the
  // cell does not exist, is empty or its model cannot be read.
  C3DResource* LoadCell(int x, int z);
  // Keeps the window centred on cell (x, z), moving what stays and loading
  // what comes in.
  void UpdateWindow(int x, int z);
  // Draws the window's models (inside the ocean's shoal pass).
  void Draw(CDX3DDevice* device);

  int GetWidth() const { return m_w; }
  int GetHeight() const { return m_h; }
  int GetCurrentX() const { return m_x; }
  int GetCurrentZ() const { return m_z; }
  // The model at window row r, column c (null when empty).
  C3DResource* GetWindow(int r, int c) const { return m_window[r * 3 + c]; }
  // Cells loaded since Create (tests).
  int GetLoadCount() const { return m_loads; }

 private:
  CShoalFile m_file;
  std::vector<DWORD> m_table;
  int m_w = 0, m_h = 0, m_ox = 0, m_oz = 0, m_x = 0, m_z = 0;
  D3DXVECTOR4 m_extent{0, 0, 0, 0}, m_origin{0, 0, 0, 0};
  C3DResource* m_window[9] = {};
  CModelDataCreator m_creator;
  int m_loads = 0;
};

class CShoalDepthMap {
 public:
  CShoalDepthMap() = default;
  ~CShoalDepthMap() { Release(); }
  CShoalDepthMap(const CShoalDepthMap&) = delete;
  CShoalDepthMap& operator=(const CShoalDepthMap&) = delete;

  // Opens data file 23 and makes the texture.
  bool Create(CDX3DDevice* device, const D3DXVECTOR4& extent, const D3DXVECTOR4& origin, int ox, int oz);
  bool CreateFromPath(CDX3DDevice* device, LPCSTR path, const D3DXVECTOR4& extent, const D3DXVECTOR4& origin, int ox,
                      int oz);
  void Release();
  // Reads the bitmap of a cell; false when it has none or it cannot be read.
  bool ReadCellBitmap(BYTE* buffer, int x, int z);
  // Repaints the texture for the camera's cell (x, z) in `colour` (four
  // floats) when the cell or the colour's texel value changed.
  void Update(int x, int z, const float* colour);

  SShoalDepthTexture* GetTexture() { return &m_texture; }
  D3DFORMAT GetFormat() const { return m_format; }
  int GetBitmapWidth() const { return m_tw; }
  int GetBitmapHeight() const { return m_th; }
  int GetTextureWidth() const { return m_textureWidth; }
  int GetTextureHeight() const { return m_textureHeight; }
  // The texel value of a colour in the texture's format.
  DWORD TexelValue(const float* colour) const;
  // Repaints since Create (tests).
  int GetPaintCount() const { return m_paints; }

 private:
  CShoalFile m_file;
  std::vector<DWORD> m_table;
  int m_w = 0, m_h = 0, m_tw = 0, m_th = 0, m_ox = 0, m_oz = 0, m_x = 0, m_z = 0;
  D3DXVECTOR4 m_extent{0, 0, 0, 0}, m_origin{0, 0, 0, 0};
  D3DFORMAT m_format = D3DFMT_UNKNOWN;
  int m_bytesPerTexel = 0;
  int m_textureWidth = 0, m_textureHeight = 0;
  DWORD m_lastTexel = 0;
  SShoalDepthTexture m_texture;
  CDXTextureCreator m_creator;
  int m_paints = 0;
};
