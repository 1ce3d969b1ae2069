// The glyph cache: two 512 x 512 textures of 16 x 16 cells that hold the
// glyphs of the characters on screen. A text acquires one cell per
// character and releases it when it changes; released cells keep their
// glyph until another character needs the cell, so that a character shown
// again is revived without drawing. Newly acquired glyphs are drawn into the
// textures by Flush, once a frame, through the text rasteriser.
//
// A glyph handle is the page number in the high 16 bits and the cell index
// in the low 16 bits; -1 is no cell.
#pragma once

#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/win32/Win32.h"
#include "render/ManagedTexture.h"

class CDX3DDevice;

// One cell.
struct CFontCacheElement {
  std::list<int>::iterator freePosition;  // valid while the cell is on the free list
  int drawn = 0;                          // the cell's glyph is in the texture
  SHORT refCount = 0;
  WCHAR code = 0;  // 0: never used
  SHORT width = 0;
  SHORT height = 0;
};

// One page: a texture and its cells.
class CFontCacheMap {
 public:
  static constexpr int kCellSize = 16;

  CFontCacheMap() = default;
  CFontCacheMap(const CFontCacheMap&) = delete;
  CFontCacheMap& operator=(const CFontCacheMap&) = delete;

  // Makes the cells (all free) and the texture in the first format of the
  // table the device takes; FALSE without a texture.
  BOOL Init(CDX3DDevice* device, int page, UINT width, UINT height);
  // The cell of `c` (one reference more), or -1 when every cell is in use.
  int Acquire(WCHAR c);
  // One reference less; a cell without references goes to the free list.
  void Release(int cell);
  // Draws every pending glyph. A page that cannot be locked keeps them
  // pending for the next flush.
  void Flush();
  // Left u, top v, right u, bottom v of the cell's glyph.
  void GetUV(int cell, float uv[4]) const;
  void Destroy();

  IDirect3DTexture9* GetTexture() const { return m_texture.texture; }
  D3DFORMAT GetFormat() const { return m_texture.format; }
  int GetCellCount() const { return static_cast<int>(m_elements.size()); }
  const CFontCacheElement* GetElement(int cell) const;
  BOOL IsPending(WCHAR c) const { return m_pending.count(c) != 0; }
  BOOL IsCached(WCHAR c) const { return m_cached.count(c) != 0; }
  int GetFreeCount() const { return static_cast<int>(m_free.size()); }
  POINT GetCellPosition(int cell) const;

 private:
  int m_page = 0;
  std::vector<CFontCacheElement> m_elements;
  int m_formatSlot = 0;  // 0: A4R4G4B4, 1: A8R8G8B8
  UINT m_width = 0, m_height = 0;
  int m_columns = 0, m_rows = 0;
  std::list<int> m_free;  // least recently released first
  std::unordered_map<WCHAR, int> m_cached;
  std::unordered_map<WCHAR, int> m_inUse;
  std::unordered_map<WCHAR, int> m_pending;
  SManagedTexture m_texture;
};

class CFontCache {
 public:
  static constexpr int kPageCount = 2;
  static constexpr UINT kTextureSize = 512;

  CFontCache() = default;
  CFontCache(const CFontCache&) = delete;
  CFontCache& operator=(const CFontCache&) = delete;

  // Both pages on the program's render device (or `device`); FALSE when a
  // page has no texture (nothing is kept then).
  BOOL Create();
  BOOL Create(CDX3DDevice* device);
  // A glyph handle (page << 16 | cell) with one reference, or -1.
  DWORD AcquireGlyph(WCHAR c);
  void ReleaseGlyph(int page, int cell);
  // All 0 for a page out of range.
  void GetGlyphUV(int page, int cell, float uv[4]) const;
  // Page 0's texture for a page out of range.
  IDirect3DTexture9* GetTexture(int page) const;
  void Flush();
  void Destroy();

  BOOL IsCreated() const { return !m_pages.empty(); }
  CFontCacheMap* GetPage(int page);

 private:
  std::vector<std::unique_ptr<CFontCacheMap>> m_pages;
};

// The process-wide glyph cache.
CFontCache* GetFontCache();
