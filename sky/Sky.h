// The sky of the sea: a continuous scattering dome, a sun, a moon and the
// stars. Each frame it follows the weather with two slow factors (darkness
// and fog), moves the sun and moon with the game clock and the player's
// latitude, takes the sky state of the current colour set and draws the
// dome, the bodies and the stars. The sea scene reads several of its values
// for its fog, lights, clouds and lens flare.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "sky/EarthRotation.h"
#include "sky/SkyState.h"

class CCamera;
class CDX3DDevice;
class CMoon;
class CScatteringContinuousSky;
class CStar;
class CSun;
class IResourceCreator;

// The dome's time blend over the game day: 0.5 at midnight, 0 through the
// morning, rising to 1 by the afternoon and back to 0.5.
float SkyTimeBlend(float timeOfDay);
// A month of the year as the sky uses it: 13 and more count from 1 again.
float SkyMonth(float monthOfYear);
// The weather blend: in bad weather (kinds 2 to 5) the darkness rises to 2,
// then the fog to 1; in fair weather the fog clears first, then the
// darkness; both at 0.24 a second.
void BlendSkyWeather(int kind, float dt, float* darkness, float* fog);

class CSky {
 public:
  CSky() = default;
  ~CSky();
  CSky(const CSky&) = delete;
  CSky& operator=(const CSky&) = delete;

  // Builds the dome (its failure fails the sky), the sun, the moon and the
  // stars; `textureCreator` builds the bodies' textures (null: no bodies).
  BOOL Create(CDX3DDevice* device, IResourceCreator* textureCreator);
  void Destroy(CDX3DDevice* device);
  BOOL ApplyViewDistance(CDX3DDevice* device);
  void UpdateWeatherFactors();
  void Update(float dt, float latitude);
  void SetSkyState(const SkyState& state);
  void UpdateBodies(CDX3DDevice* device, float cloudiness);
  void Render(CDX3DDevice* device);
  void RenderStars(CDX3DDevice* device);

  // What the sea scene reads.
  float GetDarkness() const { return m_darkness < 1.0f ? m_darkness : 1.0f; }
  float GetWeatherDarkness() const { return m_darkness; }
  float GetFogFactor() const { return m_fog; }
  float GetTimeOfDay() const { return m_timeOfDay; }
  D3DXVECTOR4 GetLightDirection() const;
  D3DXVECTOR4 GetSunColor() const;         // Dx, white without a dome
  D3DXVECTOR4 GetExtinctionColor() const;  // Bx, white without a dome
  float GetDaylight() const;
  float GetMoonLight() const;
  D3DXVECTOR4 GetHorizonColor(const CCamera& camera) const;
  float GetStarAlpha() const;

  CScatteringContinuousSky* GetDome() const { return m_dome; }
  CSun* GetSun() const { return m_sun; }
  CMoon* GetMoon() const { return m_moon; }
  CStar* GetStars() const { return m_stars; }
  void SetWeatherFactors(float darkness, float fog) {
    m_darkness = darkness;
    m_fog = fog;
  }

 private:
  CEarthRotation m_earth;
  CSun* m_sun = nullptr;
  CMoon* m_moon = nullptr;
  CStar* m_stars = nullptr;
  CScatteringContinuousSky* m_dome = nullptr;
  float m_darkness = 0.0f;
  float m_fog = 0.0f;
  float m_timeOfDay = 0.6f;
};
