/*
 * Button brushes that turn a button's state bits into one of five looks and draw that look from
 * prepared slices. MakeSlices lays out, for each look, rectangles with texture coordinates, and
 * Render chooses the slice index for the current state and draws it with one texture, either
 * through RenderSlices or directly between BeginDraw and EndDraw. The plain brush stretches
 * three-part element strips. The texture brush uses one element per look. The cache brushes draw
 * still images that they hold acquired from a still cache until Release or destruction. The shadow
 * brush sets a still over an offset shadow element, and the tab brush switches between two
 * elements.
 */
#include "ui/QSButtonBrush.h"

#include <cmath>

#include "platform/win32/Win32.h"
#include "render/DX3DDevice.h"
#include "ui/StillCache.h"

// The tests run in priority order: checked wins over every other bit, including disabled, while
// pushed counts only when BRS_PUSHED is the whole of the low 28 bits, so pushed together with
// another bit in that range falls through to the later tests.
int GetButtonLook(DWORD state) {
  if ((state & 0x0FFFFFFF) == BRS_PUSHED || (state & BRS_CHECKED)) return 1;
  if (state & BRS_DISABLED) return 3;
  if (state & BRS_HOT) return 2;
  if (state & BRS_FOCUS) return 4;
  return 0;
}

namespace {

// First element of each look's three-part strip, indexed by GetButtonLook's value: looks 0, 3 and
// 4 share 136, look 1 uses 139 and look 2 uses 142.
constexpr DWORD kLookBases[5] = {136, 139, 142, 136, 136};

// A slice of a still's picture over (x0, y0)-(x1, y1); the texture
// rectangle stays zero while the still has no picture.
SBrushSlice StillSlice(const CStillCache* cache, DWORD group, DWORD image, float x0, float y0, float x1, float y1) {
  SBrushSlice slice;
  slice.x0 = x0;
  slice.y0 = y0;
  slice.x1 = x1;
  slice.y1 = y1;
  SStillDrawInfo info;
  if (cache != nullptr && cache->GetDrawInfo(group, image, &info))
    for (int i = 0; i < 4; ++i) slice.uv[i] = info.uv[i];
  return slice;
}

IDirect3DTexture9* StillTexture(const CStillCache* cache, DWORD group, DWORD image) {
  SStillDrawInfo info;
  // Null when there is no cache or the cache cannot resolve the image; the render methods then
  // draw nothing and return 0.
  return cache != nullptr && cache->GetDrawInfo(group, image, &info) ? info.texture : nullptr;
}

}  // namespace

// --- CQSButtonBrush ----------------------------------------------------------------------

CQSButtonBrush::CQSButtonBrush() {
  SetAutoResize(1);
}

void CQSButtonBrush::Init(const RECT& rect) {
  m_rect = rect;
  // Index 1 holds the disabled tint and the other three the normal one, the same layout the
  // derived constructors write into m_colors directly.
  SetColors(kNormalTint, kDisabledTint, kNormalTint, kNormalTint);
}

void CQSButtonBrush::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  const float l = float(s.left), t = float(s.top), r = float(s.right), b = float(s.bottom);
  // Caps keep 8 pixels each; a brush narrower than 16 gets a middle of
  // negative width.
  for (DWORD base : kLookBases) {
    // For s = (0, 0, 100, 24) each look gets 0–8, 8–92 and 92–100; slices go in look by look, so
    // look n's strip starts at index n*3.
    slices.push_back(ElementSlice(base, l, t, l + 8, b));
    slices.push_back(ElementSlice(base + 1, l + 8, t, r - 8, b));
    slices.push_back(ElementSlice(base + 2, r - 8, t, r, b));
  }
}

BOOL CQSButtonBrush::Render(const RECT& linkRect, const RECT&) {
  // Slice index is the look times three with three slices drawn, e.g. look 2 draws slices 6 to 8
  // (elements 142 to 144); the texture is taken from element 136 whatever the look.
  return RenderSlices(linkRect, GetElementTexture(136), GetLook() * 3, 3, false, GetTint());
}

// --- CTextureButtonBrush -----------------------------------------------------------------

CTextureButtonBrush::CTextureButtonBrush() {
  SetAutoResize(0);
  m_colors[0] = m_colors[2] = m_colors[3] = kNormalTint;
  m_colors[1] = kDisabledTint;
}

void CTextureButtonBrush::Init(const RECT& rect, const DWORD ids[5]) {
  CQSButtonBrush::Init(rect);
  for (int i = 0; i < 5; ++i) m_ids[i] = ids[i];
}

void CTextureButtonBrush::SetTints(D3DCOLOR normal, D3DCOLOR disabled) {
  SetColors(normal, disabled, normal, normal);
}

DWORD CTextureButtonBrush::GetLookElement(int look) const {
  // An out-of-range look becomes look 0, and a look without an element (kNone) reuses the first
  // one, e.g. ids {10, kNone, ...} gives 10 for look 1.
  if (look < 0 || look > 4) look = 0;
  return m_ids[look] == kNone ? m_ids[0] : m_ids[look];
}

void CTextureButtonBrush::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  // One whole-rectangle slice per look, so slice index equals look, which Render relies on when it
  // passes the look as the index.
  for (int look = 0; look < 5; ++look)
    slices.push_back(ElementSlice(GetLookElement(look), float(s.left), float(s.top), float(s.right), float(s.bottom)));
}

BOOL CTextureButtonBrush::Render(const RECT& linkRect, const RECT&) {
  const int look = GetLook();
  return RenderSlices(linkRect, GetElementTexture(GetLookElement(look)), look, 1, false, GetTint());
}

// --- CTextureCacheButtonBrush ------------------------------------------------------------

CTextureCacheButtonBrush::CTextureCacheButtonBrush() {
  SetAutoResize(0);
  m_colors[0] = m_colors[2] = m_colors[3] = kNormalTint;
  m_colors[1] = kDisabledTint;
}

CTextureCacheButtonBrush::~CTextureCacheButtonBrush() {
  ReleaseImages();
}

// ReleaseImages clears m_acquired, so the destructor that runs after Release gives nothing back a
// second time.
void CTextureCacheButtonBrush::Release() {
  ReleaseImages();
  CQSButtonBrush::Release();
}

void CTextureCacheButtonBrush::ReleaseImages() {
  // Releases each of the five entries, so a set naming one image several times gives back as many
  // holds as Init took.
  if (m_acquired && m_cache != nullptr)
    for (int i = 0; i < 5; ++i) m_cache->ReleaseImage(m_images.packIds[i], m_images.imageIds[i]);
  m_acquired = false;
}

void CTextureCacheButtonBrush::Init(const RECT& rect, CStillCache* cache, const SButtonImageSetEx& images) {
  // Gives back the holds of any earlier set first, so initialising again keeps acquires and
  // releases balanced.
  ReleaseImages();
  m_cache = cache;
  m_images = images;
  if (cache != nullptr) {
    // With a null cache nothing is acquired and m_acquired stays false, so ReleaseImages later
    // does nothing.
    for (int i = 0; i < 5; ++i) cache->Acquire(images.packIds[i], images.imageIds[i]);
    m_acquired = true;
  }
  m_rect = rect;
  SetDirty(1);
}

void CTextureCacheButtonBrush::InitAt(POINT position, CStillCache* cache, const SButtonImageSetEx& images) {
  // The rectangle takes the first image's size, e.g. a 40x20 image at (5, 5) gives (5, 5, 45, 25);
  // without a cache it is empty at the position.
  SIZE size = cache != nullptr ? cache->GetSize(images.packIds[0], images.imageIds[0]) : SIZE{0, 0};
  Init(RECT{position.x, position.y, position.x + size.cx, position.y + size.cy}, cache, images);
}

void CTextureCacheButtonBrush::SetTints(D3DCOLOR normal, D3DCOLOR disabled) {
  SetColors(normal, disabled, normal, normal);
}

void CTextureCacheButtonBrush::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  for (int look = 0; look < 5; ++look)
    slices.push_back(StillSlice(m_cache, m_images.packIds[look], m_images.imageIds[look], float(s.left), float(s.top),
                                float(s.right), float(s.bottom)));
}

BOOL CTextureCacheButtonBrush::RenderLook(const RECT& linkRect, int look, D3DCOLOR tint) {
  IDirect3DTexture9* texture = StillTexture(m_cache, m_images.packIds[look], m_images.imageIds[look]);
  // A look whose image does not resolve returns 0 without drawing anything.
  if (texture == nullptr) return 0;
  return RenderSlices(linkRect, texture, look, 1, false, tint);
}

BOOL CTextureCacheButtonBrush::Render(const RECT& linkRect, const RECT&) {
  return RenderLook(linkRect, GetLook(), GetTint());
}

// --- CTextureCacheAnimeButtonBrush -------------------------------------------------------

BYTE CTextureCacheAnimeButtonBrush::GlowAlpha(DWORD milliseconds) {
  // (ms % 720) >> 2 gives 0 to 179 degrees, so the pulse repeats every 720 ms: 0 ms gives 0, 180
  // ms gives 45 degrees and 180, 360 ms gives 90 degrees and 255, and 719 ms falls back to 4.
  const double degrees = double((milliseconds % 720) >> 2);
  const double value = 255.0 * std::sin(degrees * 3.14159265358979323846 / 180.0);
  return BYTE(value < 0 ? 0 : value > 255 ? 255 : value);
}

BOOL CTextureCacheAnimeButtonBrush::Render(const RECT& linkRect, const RECT& contentRect) {
  // Any of these state bits hands drawing to the plain cache look; only the idle state animates.
  if (m_state & (BRS_PUSHED | BRS_CHECKED | BRS_HOT | BRS_FOCUS | BRS_DISABLED))
    return CTextureCacheButtonBrush::Render(linkRect, contentRect);
  IDirect3DTexture9* base = StillTexture(m_cache, m_images.packIds[0], m_images.imageIds[0]);
  if (base == nullptr) return 0;
  CDX3DDevice* device = BeginDraw(linkRect);
  if (device == nullptr) return 0;
  // The idle base is drawn with a white tint rather than GetTint().
  SetDrawStates(device, false, 0xFFFFFFFF);
  DrawSlices(device, base, 0, 1);
  // A missing glow image still leaves the base drawn, and the method returns 1.
  if (IDirect3DTexture9* glow = StillTexture(m_cache, m_images.packIds[2], m_images.imageIds[2])) {
    // The glow keeps the normal tint's colour but takes its alpha from the pulse of the current
    // time, so it fades in and out from one render to the next.
    const D3DCOLOR tint = (m_colors[0] & 0x00FFFFFF) | (D3DCOLOR(GlowAlpha(::timeGetTime())) << 24);
    // Additive blending lets the glow brighten the base; the blend is set back to ordinary alpha
    // blending before EndDraw.
    device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    device->SetTextureFactor(tint);
    DrawSlices(device, glow, 2, 1);
    device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  }
  EndDraw(device);
  return 1;
}

// --- CStillShadowButtonBrush -------------------------------------------------------------

CStillShadowButtonBrush::CStillShadowButtonBrush() {
  SetAutoResize(0);
  m_colors[0] = m_colors[2] = m_colors[3] = kNormalTint;
  m_colors[1] = kDisabledTint;
}

CStillShadowButtonBrush::~CStillShadowButtonBrush() {
  ReleaseImage();
}

void CStillShadowButtonBrush::Release() {
  ReleaseImage();
  CQSButtonBrush::Release();
}

void CStillShadowButtonBrush::ReleaseImage() {
  if (m_acquired && m_cache != nullptr) m_cache->ReleaseImage(m_image.pack, m_image.imageId);
  m_acquired = false;
}

void CStillShadowButtonBrush::Init(int x, int y, const SStillImageRef& image, DWORD shadowElement) {
  ReleaseImage();
  m_cache = GetStillCache(image.cacheIndex);
  m_image = image;
  m_shadowElement = shadowElement;
  // Counted as held only when Acquire returns an image, so ReleaseImage is not called after a
  // failed acquisition.
  m_acquired = m_cache != nullptr && m_cache->Acquire(image.pack, image.imageId) != nullptr;
  SIZE size = m_cache != nullptr ? m_cache->GetSize(image.pack, image.imageId) : SIZE{0, 0};
  // The 2 extra pixels make room for the offset copy: a 32x32 still at (10, 20) gives (10, 20, 44,
  // 54).
  m_rect = RECT{x, y, x + size.cx + 2, y + size.cy + 2};
  SetDirty(1);
}

void CStillShadowButtonBrush::SetTints(D3DCOLOR normal, D3DCOLOR disabled) {
  SetColors(normal, disabled, normal, normal);
}

void CStillShadowButtonBrush::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  const float l = float(s.left), t = float(s.top), r = float(s.right), b = float(s.bottom);
  // Slice 0 is the picture at its own size at the top left, slice 1 the same picture moved 2
  // pixels right and down, and slice 2 the shadow element at that moved place.
  slices.push_back(StillSlice(m_cache, m_image.pack, m_image.imageId, l, t, r - 2, b - 2));
  slices.push_back(StillSlice(m_cache, m_image.pack, m_image.imageId, l + 2, t + 2, r, b));
  slices.push_back(ElementSlice(m_shadowElement, l + 2, t + 2, r, b));
}

BOOL CStillShadowButtonBrush::Render(const RECT& linkRect, const RECT&) {
  IDirect3DTexture9* texture = StillTexture(m_cache, m_image.pack, m_image.imageId);
  if (texture == nullptr) return 0;
  CDX3DDevice* device = BeginDraw(linkRect);
  if (device == nullptr) return 0;
  SetDrawStates(device, false, GetTint());
  // Pushed or checked draws only the moved picture, with no shadow, so it sits where the shadow
  // was; otherwise the shadow goes first and the picture at the top left covers part of it.
  if (m_state & (BRS_PUSHED | BRS_CHECKED)) {
    DrawSlices(device, texture, 1, 1);
  } else {
    // 0xFFFFFFFF stands for no shadow element, so only the picture is drawn.
    if (m_shadowElement != 0xFFFFFFFF) DrawSlices(device, GetElementTexture(m_shadowElement), 2, 1);
    DrawSlices(device, texture, 0, 1);
  }
  EndDraw(device);
  return 1;
}

// --- CTabButtonBrush ---------------------------------------------------------------------

CTabButtonBrush::CTabButtonBrush() {
  SetAutoResize(0);
}

void CTabButtonBrush::Init(const RECT& rect, const DWORD elements[2]) {
  CQSButtonBrush::Init(rect);
  m_elements[0] = elements[0];
  m_elements[1] = elements[1];
}

void CTabButtonBrush::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  for (DWORD element : m_elements)
    slices.push_back(ElementSlice(element, float(s.left), float(s.top), float(s.right), float(s.bottom)));
}

BOOL CTabButtonBrush::Render(const RECT& linkRect, const RECT&) {
  // Pushed or checked picks the second element, and its slice has the same index because
  // MakeSlices adds the two elements in order.
  const int selected = (m_state & (BRS_PUSHED | BRS_CHECKED)) ? 1 : 0;
  return RenderSlices(linkRect, GetElementTexture(m_elements[selected]), selected, 1, false, GetTint());
}
