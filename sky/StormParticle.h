// The driving spray and mist of a storm at sea: a few hundred very large flat
// sprites that hover 200 units above the waves around the player, drift with
// the wind, age through the four quarters of one texture and fade in and out
// with the storm. A storm shows nothing for its first 25 seconds, then the
// spray fades in over 25 seconds, and out over 25 seconds after the storm.
// The sprites are not drawn here: each visible one is queued as an effect
// system sprite (kind 0) between the system's PrepareDraw and DrawQueued, so
// it sorts by depth with the scene's other effects. The sea scene makes it
// with 300 sprites within 200000 units.
#pragma once

#include <vector>

#include "effect/EffectDrawItems.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class C3DResource;
class CDX3DDevice;
class CEffectSystem;
class COcean;

class CStormParticle {
 public:
  static constexpr int kEffectEntry = 22;  // the built-in effect naming the texture
  static constexpr float kWidth = 27000.0f;
  static constexpr float kHeight = 7000.0f;
  static constexpr float kHover = 200.0f;     // above the water
  static constexpr float kQuietTime = 25.0f;  // seconds before the spray starts
  static constexpr float kFadeTime = 25.0f;   // seconds to fade in or out

  struct SStormParticle {
    float life;         // 1 at birth, falling to 0
    float speedFactor;  // 1 at birth
    float duration;     // (0.8 + 0.4 r) x 6000 at birth
    SEffectBillboardItem sprite;
  };

  // Where the texture set comes from: one reference for the caller, or null.
  // The default asks the application (kind 0, texture sets).
  using ResourceGetter = C3DResource* (*)(int kind, DWORD id);

  CStormParticle();
  // Frees the particles; the texture slot is released by Destroy.
  ~CStormParticle() = default;
  CStormParticle(const CStormParticle&) = delete;
  CStormParticle& operator=(const CStormParticle&) = delete;

  void SetResourceGetter(ResourceGetter getter);
  // The getter storms made from now on start with (null: the application);
  // for tests of the scene that makes its own storm.
  static void SetDefaultResourceGetter(ResourceGetter getter);
  // Registers the storm texture with the effect system and sizes the array
  // to `count` sprites, all dead. FALSE without an effect system, for a
  // negative count, or when the texture cannot be had or registered.
  BOOL Create(CDX3DDevice* device, float radius, CEffectSystem* effectSystem, int count);
  // Releases the texture slot at the effect system and frees the array.
  void Destroy();
  // The storm state from the weather, then the sprites' drift around the
  // player; `ocean` gives the water height (null: sea level 0). Nothing
  // without a player.
  void Update(float dt, COcean* ocean);
  // Queues the live sprites in view into the effect system's draw list.
  void Render(CDX3DDevice* device);

  float GetIntensity() const { return m_intensity; }
  BOOL IsStorm() const { return m_storm; }
  float GetTimer() const { return m_timer; }
  int GetTextureHandle() const { return m_handle; }
  int GetCount() const { return m_count; }
  float GetRadius() const { return m_radius; }
  const float* GetRect(int i) const { return m_rects[i & 3]; }
  std::vector<SStormParticle>& GetParticles() { return m_particles; }
  const std::vector<SStormParticle>& GetParticles() const { return m_particles; }

 private:
  void Reborn(SStormParticle& p, const D3DXVECTOR4& player, const float* wind);

  int m_count = 0;
  float m_intensity = 0.0f;
  BOOL m_storm = FALSE;
  float m_radius = 0.0f;
  float m_timer = 0.0f;
  float m_rects[4][4];
  int m_handle = -1;
  CEffectSystem* m_effectSystem = nullptr;
  std::vector<SStormParticle> m_particles;
  ResourceGetter m_getter;
};
