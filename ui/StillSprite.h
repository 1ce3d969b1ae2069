// CStillSprite: a sprite that shows one still of a still-image cache, at its
// own size or stretched into a rectangle (drawn with linear filtering when
// its size differs from the picture's). It holds its still from SetImage to
// its release.
#pragma once

#include "render/Sprite.h"

class CStillCache;

class CStillSprite : public CSprite {
 public:
  CStillSprite() = default;
  ~CStillSprite() override;

  BOOL Render(const RECT& linkRect, const RECT& contentRect) override;
  void Release() override;

  // Acquires the still and places it at (x, y) with the size of its name in
  // the index.
  void SetImage(CStillCache* cache, DWORD groupKey, DWORD imageKey, int x, int y, D3DCOLOR colour);
  void SetImage(CStillCache* cache, DWORD groupKey, DWORD imageKey, int x, int y, D3DCOLOR topLeft, D3DCOLOR topRight,
                D3DCOLOR bottomLeft, D3DCOLOR bottomRight);
  // Acquires the still and stretches it into the rectangle.
  void SetImageRect(CStillCache* cache, DWORD groupKey, DWORD imageKey, const RECT& rect, D3DCOLOR colour);
  void SetImageRect(CStillCache* cache, DWORD groupKey, DWORD imageKey, int x, int y, int width, int height,
                    D3DCOLOR colour);
  void SetImageRect(CStillCache* cache, DWORD groupKey, DWORD imageKey, const RECT& rect, D3DCOLOR topLeft,
                    D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight);

  CStillCache* GetCache() const { return m_cache; }
  DWORD GetGroupKey() const { return m_groupKey; }
  DWORD GetImageKey() const { return m_imageKey; }

 protected:
  void WriteVertices(BYTE* out, const RECT& screen) override;

 private:
  void Bind(CStillCache* cache, DWORD groupKey, DWORD imageKey);
  void ReleaseStill();

  CStillCache* m_cache = nullptr;
  DWORD m_groupKey = 0;
  DWORD m_imageKey = 0;
  bool m_acquired = false;
};
