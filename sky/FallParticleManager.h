// The sea scene's precipitation: one rain set, one snow set and, when the
// ocean's wave setting asks for it, the raindrop ripples on the water. Both
// sets always exist; what shows follows two intensities (0 to 1) that move
// slowly toward targets set by the weather kind. The sea scene creates the
// manager with its objects, resets it when it starts, and each frame calls
// Update (simulation), Prepare (vertex fills, before the scene begins) and
// Render (in its translucent pass); RenderSplash draws the ripples from the
// ocean's surface-effects pass. GetRainIntensity is the rain share the scene
// reads for its sounds and lightning.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class CDX3DDevice;
class CRain;
class CRainSplash;
class CSnow;
class IResourceCreator;

class CFallParticleManager {
 public:
  CFallParticleManager() = default;
  // Destroys what is left.
  ~CFallParticleManager();
  CFallParticleManager(const CFallParticleManager&) = delete;
  CFallParticleManager& operator=(const CFallParticleManager&) = delete;

  // Releases what exists, then makes the rain and the snow (the snow flake
  // texture through `creator`), each linked into the device list, and with
  // `withSplash` the splash (its own result is not checked). FALSE when the
  // rain or the snow cannot be made.
  BOOL Create(CDX3DDevice* device, BOOL withSplash, IResourceCreator* creator);
  // Deletes rain, snow and splash; each leaves the device list as it goes.
  void Destroy();
  // At the scene's start: the intensities take the weather's targets at
  // once and both sets refill around the player (without a player only the
  // intensities are set).
  void Reset();
  // The frame's step: targets from the weather (`centrePlaneShown`: the
  // cloud plane of the centre cell is fully shown), the two sets around the
  // player, the splash.
  void Update(float dt, BOOL centrePlaneShown);
  // Fills both vertex buffers for the current camera.
  void Prepare(CDX3DDevice* device);
  // Draws snow, then rain, with an identity world matrix.
  void Render(CDX3DDevice* device);
  // Draws the splash when there is one.
  void RenderSplash(CDX3DDevice* device);
  // Makes the splash when there is none (its result), or drops it.
  BOOL CreateSplash(CDX3DDevice* device, IResourceCreator* creator);
  void DestroySplash();

  // The targets of a weather kind; with `immediate` the intensities take
  // them at once, otherwise they move toward them at their rates for dt
  // seconds. The splash then follows the rain.
  void SetTargets(float dt, int kind, BOOL condition, BOOL immediate);

  float GetRainIntensity() const { return m_rainIntensity; }
  float GetSnowIntensity() const { return m_snowIntensity; }
  float GetRainTarget() const { return m_rainTarget; }
  float GetSnowTarget() const { return m_snowTarget; }
  CRain* GetRain() const { return m_rain; }
  CSnow* GetSnow() const { return m_snow; }
  CRainSplash* GetSplash() const { return m_splash; }

 private:
  CRain* m_rain = nullptr;
  CSnow* m_snow = nullptr;
  CRainSplash* m_splash = nullptr;
  float m_rainIntensity = 0.0f;
  float m_snowIntensity = 0.0f;
  float m_rainTarget = 0.0f;
  float m_snowTarget = 0.0f;
};
