// The button brushes: each shows one of five looks picked from the state
// word its button writes (pushed, checked, hot, focus, disabled), all five
// built at once so that a change of look costs no rebuild. The looks come
// from the UI graphic set (CQSButtonBrush, CTextureButtonBrush,
// CTabButtonBrush) or from still-cache pictures (CTextureCacheButtonBrush,
// its glowing variant, CStillShadowButtonBrush).
#pragma once

#include "ui/UiBrush.h"

class CStillCache;

// Button state bits.
constexpr DWORD BRS_PUSHED = 0x1;
constexpr DWORD BRS_CHECKED = 0x10000000;
constexpr DWORD BRS_HOT = 0x20000000;
constexpr DWORD BRS_FOCUS = 0x40000000;
constexpr DWORD BRS_DISABLED = 0x80000000;

// The look of a state word: 1 pushed (or checked), 3 disabled, 2 hot,
// 4 focus, else 0.
int GetButtonLook(DWORD state);

// Five still-cache pictures of a button, by look: group keys and image keys.
struct SButtonImageSetEx {
  DWORD imageIds[5] = {0, 0, 0, 0, 0};
  DWORD packIds[5] = {0, 0, 0, 0, 0};
};

// One still of a cache of the table: slot, group key and image key.
struct SStillImageRef {
  int cacheIndex = 0;
  DWORD pack = 0;
  DWORD imageId = 0;
};

class CQSButtonBrush : public CUiBrush {
 public:
  static constexpr D3DCOLOR kNormalTint = 0xFFFFFFFF;
  static constexpr D3DCOLOR kDisabledTint = 0xFF909090;

  CQSButtonBrush();

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;

  // Normal tint on corners 0, 2 and 3, disabled tint on corner 1.
  void Init(const RECT& rect);
  void Init(int x, int y, int width, int height) { Init(RECT{x, y, x + width, y + height}); }
  void SetState(DWORD state) { m_state = state; }
  DWORD GetState() const { return m_state; }
  int GetLook() const { return GetButtonLook(m_state); }
  D3DCOLOR GetTint() const { return (m_state & BRS_DISABLED) ? m_colors[1] : m_colors[0]; }

 protected:
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
  bool IsColoured() const override { return false; }
  bool SkipsEmptyRect() const override { return false; }

  DWORD m_state = 0;
};

class CTextureButtonBrush : public CQSButtonBrush {
 public:
  CTextureButtonBrush();

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;

  void Init(const RECT& rect, const DWORD ids[5]);
  void SetTints(D3DCOLOR normal, D3DCOLOR disabled);
  // The element of a look (−1 takes look 0's).
  DWORD GetLookElement(int look) const;

 protected:
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
  EVertexMode VertexMode() const override { return kSeparateStrips; }

  DWORD m_ids[5] = {kNone, kNone, kNone, kNone, kNone};
  static constexpr DWORD kNone = 0xFFFFFFFF;
};

class CTextureCacheButtonBrush : public CQSButtonBrush {
 public:
  CTextureCacheButtonBrush();
  ~CTextureCacheButtonBrush() override;

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void Release() override;

  // Releases what it holds, binds the cache, copies the set and acquires
  // the five pictures.
  void Init(const RECT& rect, CStillCache* cache, const SButtonImageSetEx& images);
  // The same with the size of look 0's picture.
  void InitAt(POINT position, CStillCache* cache, const SButtonImageSetEx& images);
  void SetTints(D3DCOLOR normal, D3DCOLOR disabled);
  const SButtonImageSetEx& GetImages() const { return m_images; }

 protected:
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
  // Draws look `look`'s picture with `tint`; FALSE while it is not available.
  BOOL RenderLook(const RECT& linkRect, int look, D3DCOLOR tint);
  void ReleaseImages();

  CStillCache* m_cache = nullptr;
  SButtonImageSetEx m_images;
  bool m_acquired = false;
};

// A cache button whose idle look glows: look 0's picture, then look 2's
// added over it with an alpha that rises and falls every 720 ms.
class CTextureCacheAnimeButtonBrush : public CTextureCacheButtonBrush {
 public:
  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  // The glow's alpha at `milliseconds`: 255 x sin(((ms mod 720) >> 2) deg).
  static BYTE GlowAlpha(DWORD milliseconds);
};

class CStillShadowButtonBrush : public CQSButtonBrush {
 public:
  CStillShadowButtonBrush();
  ~CStillShadowButtonBrush() override;

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void Release() override;

  // Binds the cache the reference names, acquires its still and covers the
  // picture's size plus 2 pixels of shadow offset.
  void Init(int x, int y, const SStillImageRef& image, DWORD shadowElement);
  void SetTints(D3DCOLOR normal, D3DCOLOR disabled);

 protected:
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
  EVertexMode VertexMode() const override { return kSeparateStrips; }
  void ReleaseImage();

  CStillCache* m_cache = nullptr;
  DWORD m_shadowElement = 0xFFFFFFFF;
  SStillImageRef m_image;
  bool m_acquired = false;
};

class CTabButtonBrush : public CQSButtonBrush {
 public:
  CTabButtonBrush();

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;

  // The brush keeps its own copy of the pair: normal, selected.
  void Init(const RECT& rect, const DWORD elements[2]);

 protected:
  void MakeSlices(const RECT& screen, std::vector<SBrushSlice>& slices) override;
  EVertexMode VertexMode() const override { return kSeparateStrips; }
  UINT BuildsPerBuffer() const override { return 1; }

  DWORD m_elements[2] = {0xFFFFFFFF, 0xFFFFFFFF};
};
