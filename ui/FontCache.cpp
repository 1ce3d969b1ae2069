/*
 * Keeps rasterised characters in texture pages so that text can be drawn from cells of a shared
 * texture. Each CFontCacheMap splits its texture into square cells of kCellSize. Acquire hands a
 * cell to a character and counts references to it. The last Release returns the cell to a free
 * list, and a drawn glyph stays in a cached map so that a later Acquire reuses it without
 * redrawing. Acquire only marks new cells as pending, and Flush writes their texels under a
 * texture lock, so glyphs acquired since the last Flush are not yet in the texture. CFontCache
 * tries its pages in order and packs page and cell into one DWORD.
 */
#include "ui/FontCache.h"

#include <cstring>

#include "render/DX3DDevice.h"
#include "render/RenderDevice.h"
#include "ui/TextRasterizer.h"

namespace {

// Tried in this order, each with the rasteriser's matching white palette.
constexpr D3DFORMAT kFormats[2] = {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8};

// The 32-bit white palette goes with A8R8G8B8; any other format gets the 16-bit pairs.
const DWORD* PaletteOf(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 ? CTextRasterizer::GetWhitePalette32() : CTextRasterizer::GetWhitePairs16();
}

}  // namespace

// --- one page -------------------------------------------------------------------------------

BOOL CFontCacheMap::Init(CDX3DDevice* device, int page, UINT width, UINT height) {
  // Init may run again on a live page, so the old lists and texture are dropped first.
  Destroy();
  m_page = page;
  m_width = width;
  m_height = height;
  // Pixels beyond the last whole cell go unused; with 16-pixel cells, a 256 x 256 texture gives 16
  // columns, 16 rows and 256 cells.
  m_columns = static_cast<int>(width / kCellSize);
  m_rows = static_cast<int>(height / kCellSize);
  const int cells = m_columns * m_rows;
  // The cap keeps every cell index within 16 bits, which AcquireGlyph needs when it packs the cell
  // into the low word.
  if (cells <= 0 || cells > 0x10000) return FALSE;
  m_elements.assign(static_cast<size_t>(cells), CFontCacheElement{});
  // Each element remembers its position in the free list, so that Acquire and Release can take it
  // out directly.
  for (int i = 0; i < cells; ++i) m_elements[i].freePosition = m_free.insert(m_free.end(), i);
  // The cell bookkeeping is built even without a device, but the page still reports failure.
  if (device == nullptr) return FALSE;
  // The first format the device accepts is used and Init returns that texture's creation result;
  // if creation fails, the second format is not tried.
  for (int slot = 0; slot < 2; ++slot) {
    if (!device->CheckTextureFormat(kFormats[slot], 0)) continue;
    m_formatSlot = slot;
    return m_texture.Create(device, width, height, kFormats[slot]);
  }
  return FALSE;
}

void CFontCacheMap::Destroy() {
  m_elements.clear();
  m_free.clear();
  m_cached.clear();
  m_inUse.clear();
  m_pending.clear();
  m_texture.Release();
}

const CFontCacheElement* CFontCacheMap::GetElement(int cell) const {
  if (cell < 0 || cell >= GetCellCount()) return nullptr;
  return &m_elements[static_cast<size_t>(cell)];
}

POINT CFontCacheMap::GetCellPosition(int cell) const {
  if (m_columns <= 0) return POINT{0, 0};
  // Cells run left to right, row by row; with 16 columns, cell 35 sits at column 3, row 2, at (48,
  // 32) for 16-pixel cells.
  return POINT{(cell % m_columns) * kCellSize, (cell / m_columns) * kCellSize};
}

int CFontCacheMap::Acquire(WCHAR c) {
  int cell = -1;
  // There are three cases: a character already in use shares its cell, a released but cached one
  // is taken back off the free list with its glyph intact, and a new one takes the free cell
  // released longest ago.
  if (auto used = m_inUse.find(c); used != m_inUse.end()) {
    cell = used->second;
    // An undrawn cell goes back on the pending map so that the next Flush draws it.
    if (!m_elements[cell].drawn) m_pending[c] = cell;
  } else if (auto cached = m_cached.find(c); cached != m_cached.end()) {
    cell = cached->second;
    m_cached.erase(cached);
    m_free.erase(m_elements[cell].freePosition);
    m_elements[cell].freePosition = m_free.end();
    m_inUse[c] = cell;
  } else if (m_free.empty()) {
    // A full page refuses with -1, and the cache then tries the next page.
    return -1;
  } else {
    cell = m_free.front();
    m_free.pop_front();
    CFontCacheElement& e = m_elements[cell];
    e.freePosition = m_free.end();
    if (e.code != 0) {
      // The old occupant's cache entry is removed only while it still points at this cell.
      if (auto old = m_cached.find(e.code); old != m_cached.end() && old->second == cell) m_cached.erase(old);
      // A character acquired and released before any flush is still
      // pending on this cell: the cell now draws the new character.
      if (auto old = m_pending.find(e.code); old != m_pending.end() && old->second == cell) m_pending.erase(old);
    }
    e.code = c;
    e.width = static_cast<SHORT>(CTextRasterizer::GetInstance()->GetCharWidth(c).cx);
    e.height = kCellSize;
    e.drawn = 0;
    m_inUse[c] = cell;
    m_pending[c] = cell;
  }
  // Every successful path adds one reference, so each Acquire needs one matching Release.
  ++m_elements[cell].refCount;
  return cell;
}

void CFontCacheMap::Release(int cell) {
  if (cell < 0 || cell >= GetCellCount()) return;
  CFontCacheElement& e = m_elements[cell];
  if (e.refCount <= 0) return;  // not in use: a stray release changes nothing
  if (--e.refCount > 0) return;
  e.refCount = 0;
  if (auto used = m_inUse.find(e.code); used != m_inUse.end() && used->second == cell) m_inUse.erase(used);
  e.freePosition = m_free.insert(m_free.end(), cell);
  // Only drawn glyphs are cached; an undrawn one is not, so a later Acquire of it takes a fresh
  // cell.
  if (e.code != 0 && e.drawn) m_cached[e.code] = cell;
}

void CFontCacheMap::Flush() {
  if (m_pending.empty()) return;
  D3DLOCKED_RECT locked;
  // A page that cannot be locked now keeps its glyphs pending, so that
  // texts already laid out get them at a later flush.
  if (!m_texture.Lock(0, &locked)) return;
  const RECT whole{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
  const int texelSize = m_texture.format == D3DFMT_A8R8G8B8 ? 4 : 2;
  CTextRasterizer* rasterizer = CTextRasterizer::GetInstance();
  for (const auto& [code, cell] : m_pending) {
    CFontCacheElement& e = m_elements[cell];
    // This skips entries whose cell was drawn already or has since gone to another character.
    if (e.drawn || e.code != code) continue;
    const POINT at = GetCellPosition(cell);
    const RECT rect{at.x, at.y, at.x + kCellSize, at.y + kCellSize};
    // The previous occupant is cleared first: a shorter or narrower glyph
    // leaves no texels of it inside the cell's texture coordinates.
    for (LONG y = rect.top; y < rect.bottom && y < whole.bottom; ++y)
      std::memset(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch +
                      static_cast<size_t>(rect.left) * texelSize,
                  0, static_cast<size_t>(kCellSize) * texelSize);
    rasterizer->DrawGlyph(code, locked, whole, rect, m_texture.format, PaletteOf(m_texture.format));
    e.drawn = 1;
  }
  m_texture.Unlock(0);
  // After a successful lock every pending entry is cleared, the skipped ones included.
  m_pending.clear();
}

void CFontCacheMap::GetUV(int cell, float uv[4]) const {
  const CFontCacheElement* e = GetElement(cell);
  if (e == nullptr || m_width == 0 || m_height == 0) {
    uv[0] = uv[1] = uv[2] = uv[3] = 0.0f;
    return;
  }
  const POINT at = GetCellPosition(cell);
  // The glyph's width is limited to its cell: a wider glyph is cut there.
  const int width = e->width < kCellSize ? e->width : kCellSize;
  const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
  // The insets keep sampling inside the cell; a 20-pixel glyph at x 32 in a 256-wide page spans u
  // from 32.5/256 to 52.25/256.
  uv[0] = (static_cast<float>(at.x) + 0.5f) / w;
  uv[1] = (static_cast<float>(at.y) + 0.5f) / h;
  uv[2] = (static_cast<float>(at.x + width) + 0.25f) / w;
  uv[3] = (static_cast<float>(at.y + e->height) + 0.25f) / h;
}

// --- the cache ------------------------------------------------------------------------------

CFontCache* GetFontCache() {
  static CFontCache cache;
  return &cache;
}

BOOL CFontCache::Create() {
  return Create(GetRenderDevice());
}

BOOL CFontCache::Create(CDX3DDevice* device) {
  Destroy();
  for (int page = 0; page < kPageCount; ++page) {
    auto map = std::make_unique<CFontCacheMap>();
    // If any page fails, all pages are destroyed, so the cache holds either every page or none.
    if (!map->Init(device, page, kTextureSize, kTextureSize)) {
      Destroy();
      return FALSE;
    }
    m_pages.push_back(std::move(map));
  }
  return TRUE;
}

CFontCacheMap* CFontCache::GetPage(int page) {
  if (page < 0 || page >= static_cast<int>(m_pages.size())) return nullptr;
  return m_pages[static_cast<size_t>(page)].get();
}

DWORD CFontCache::AcquireGlyph(WCHAR c) {
  for (size_t page = 0; page < m_pages.size(); ++page) {
    const int cell = m_pages[page]->Acquire(c);
    // The page goes in the high word and the cell in the low word, so page 1, cell 5 gives
    // 0x00010005; the result is 0xFFFFFFFF when every page is full.
    if (cell >= 0) return (static_cast<DWORD>(page) << 16) | static_cast<DWORD>(cell);
  }
  return 0xFFFFFFFF;
}

void CFontCache::ReleaseGlyph(int page, int cell) {
  if (CFontCacheMap* map = GetPage(page)) map->Release(cell);
}

void CFontCache::GetGlyphUV(int page, int cell, float uv[4]) const {
  if (page < 0 || page >= static_cast<int>(m_pages.size())) {
    uv[0] = uv[1] = uv[2] = uv[3] = 0.0f;
    return;
  }
  m_pages[static_cast<size_t>(page)]->GetUV(cell, uv);
}

IDirect3DTexture9* CFontCache::GetTexture(int page) const {
  if (m_pages.empty()) return nullptr;
  // An out-of-range page falls back to page 0's texture instead of null.
  if (page < 0 || page >= static_cast<int>(m_pages.size())) page = 0;
  return m_pages[static_cast<size_t>(page)]->GetTexture();
}

void CFontCache::Flush() {
  for (auto& page : m_pages) page->Flush();
}

void CFontCache::Destroy() {
  for (auto& page : m_pages) page->Destroy();
  m_pages.clear();
}
