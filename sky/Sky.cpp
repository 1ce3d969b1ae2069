/*
 * Implements CSky. Create sizes every part from the camera's far distance and registers the dome,
 * sun and moon as device memory. Update blends the weather and turns the clock and latitude into
 * light directions. SetSkyState reads the time of day that Update stored and rebuilds the dome's
 * constants. UpdateBodies colours the sun and moon from the dome's daylight, and Render draws the
 * dome, then the bodies. Every getter has a fallback when there is no dome: white colours, or a
 * straight-down light.
 */
#include "sky/Sky.h"

#include <algorithm>
#include <string>

#include "app/RenderSettings.h"
#include "core/DataFileReport.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "sky/ScatteringSkyDome.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"
#include "sky/Star.h"
#include "sky/SunMoon.h"
#include "sky/WeatherState.h"

namespace {

// Darkness or fog moves per second of dt: dt 0.5 gives a step of 0.12.
constexpr float kWeatherRate = 0.24f;
// Dome radius as a share of the camera's far distance; the bodies' distance and half sizes are
// shares of that radius. Far 1000 gives a radius of 900, bodies at 846, a sun half size of 45 and
// a moon half size of 18.
constexpr float kDomeRadiusShare = 0.9f;
constexpr float kBodyDistanceShare = 0.94f;
constexpr float kSunHalfSizeShare = 0.05f;
constexpr float kMoonHalfSizeShare = 0.02f;

// Starting parameters that the dome is created with. The light points straight down, the three
// terms are mid grey, and flags 7 sets all three sky flags (1|2|4). Rings 10 and segments 24 give
// 241 vertices.
SkyParams DefaultSkyParams() {
  SSkyParamValues v;
  v.direction[0] = 0.0f, v.direction[1] = -1.0f, v.direction[2] = 0.0f;
  v.block.sun.r = v.block.sun.g = v.block.sun.b = v.block.sun.a = 1.0f;
  v.block.sun.intensity = 1.0f;
  v.block.sun.asymmetry = v.block.sun.phaseStrength = v.block.sun.glowStrength = 0.5f;
  for (SScatterTerm* t : {&v.block.sky, &v.block.extinction, &v.block.haze}) {
    t->r = t->g = t->b = 128.0f / 255.0f;
    t->a = 1.0f;
    t->strength = 1.0f;
    t->heightScale = 0.1f;
  }
  v.block.ambient[0] = v.block.ambient[1] = v.block.ambient[2] = 0.0f;
  v.block.ambient[3] = 1.0f;
  v.rings = 10;
  v.segments = 24;
  v.flags = 7;
  SkyParams params;
  WriteSkyParams(v, params);
  return params;
}

}  // namespace

// Piecewise linear and continuous: 0 gives 0.5, 0.05 gives 0.25, 0.5 gives 0.5, 0.95 gives 0.75,
// and 1 returns to 0.5.
float SkyTimeBlend(float t) {
  if (t < 0.1f) return 0.5f - 5.0f * t;
  if (t <= 0.4f) return 0.0f;
  if (t < 0.6f) return 1.0f - (0.6f - t) / 0.2f;
  if (t <= 0.9f) return 1.0f;
  return (1.0f - t) * 5.0f + 0.5f;
}

float SkyMonth(float month) {
  // Subtracts only once: 13 gives 1 and 14.5 gives 2.5, but 25 gives 13.
  return month >= 13.0f ? month - 12.0f : month;
}

// Each call moves only one of the two factors. In bad weather the fog waits until the darkness
// reaches 2, and in fair weather the darkness waits until the fog is 0.
void BlendSkyWeather(int kind, float dt, float* darkness, float* fog) {
  const float step = kWeatherRate * dt;
  if (!IsFairWeather(kind)) {
    if (*darkness < 2.0f)
      *darkness = std::min(*darkness + step, 2.0f);
    else
      *fog = std::min(*fog + step, 1.0f);
  } else {
    if (*fog > 0.0f)
      *fog = std::max(*fog - step, 0.0f);
    else
      *darkness = std::max(*darkness - step, 0.0f);
  }
}

CSky::~CSky() {
  // A null device is passed on to the stars' Release.
  Destroy(nullptr);
}

BOOL CSky::Create(CDX3DDevice* device, IResourceCreator* textureCreator) {
  // Destroying first lets Create be called again to rebuild the whole sky.
  Destroy(device);
  m_timeOfDay = 0.6f;
  // The dome's size follows the camera's far distance: no camera, no sky.
  CCamera* camera = device ? device->GetCamera() : nullptr;
  if (camera == nullptr) return FALSE;
  m_dome = new CScatteringContinuousSky;
  device->AddDeviceMemory(m_dome);
  m_darkness = 0.0f;
  const float radius = kDomeRadiusShare * camera->GetFar();
  const int mode = GetRenderSettings().GetEffective().vertexShader ? kSkyModeShader : kSkyModeDynamic;
  // On failure the half-built dome stays in m_dome, still registered, until Destroy.
  if (!m_dome->Create(device, DefaultSkyParams(), radius, mode)) return FALSE;
  m_sun = new CSun;
  device->AddDeviceMemory(m_sun);
  m_sun->Create(device, textureCreator, kBodyDistanceShare * radius, kSunHalfSizeShare * radius, 0);
  m_moon = new CMoon;
  device->AddDeviceMemory(m_moon);
  m_moon->Create(device, textureCreator, kBodyDistanceShare * radius, kMoonHalfSizeShare * radius, 2);
  m_stars = new CStar;
  const BOOL starsMade = m_stars->Create(device, textureCreator);
  // The sky goes on without a body it could not read, but the file is
  // named: without a texture creator there are no bodies to read.
  if (textureCreator != nullptr) {
    const bool sun = m_sun->GetTexture() == nullptr, moon = m_moon->GetTexture() == nullptr;
    if (sun || moon)
      ReportSkyFileFailure(kDataFileSunMoon, std::string(sun && moon ? "the sun and the moon"
                                                         : sun       ? "the sun"
                                                                     : "the moon") +
                                                 " could not be read from this file; the sky goes on without " +
                                                 (sun && moon ? "them" : "it"));
    if (!starsMade)
      ReportSkyFileFailure(kDataFileStars,
                           "the stars could not be read from this file; the night sky goes on without them");
  }
  return TRUE;
}

void CSky::Destroy(CDX3DDevice* device) {
  if (m_dome) {
    // The dome, sun and moon were added to the device's memory list in Create and are unlinked
    // before deletion. The stars were never added, so they are only released.
    m_dome->Unlink();
    m_dome->ReleaseAll();
    delete m_dome;
  }
  if (m_sun) {
    m_sun->Unlink();
    delete m_sun;
  }
  if (m_moon) {
    m_moon->Unlink();
    delete m_moon;
  }
  if (m_stars) {
    m_stars->Release(device);
    delete m_stars;
  }
  // Clearing the pointers makes a second Destroy do nothing.
  m_dome = nullptr;
  m_sun = nullptr;
  m_moon = nullptr;
  m_stars = nullptr;
}

BOOL CSky::ApplyViewDistance(CDX3DDevice* device) {
  CCamera* camera = device ? device->GetCamera() : nullptr;
  // Without a camera nothing is resized; this always returns TRUE, whatever SetRadius reports.
  if (camera == nullptr) return TRUE;
  const float radius = kDomeRadiusShare * camera->GetFar();
  if (m_dome) m_dome->SetRadius(device, radius);
  if (m_sun) m_sun->CreateQuad(device, kBodyDistanceShare * radius, kSunHalfSizeShare * radius);
  if (m_moon) m_moon->CreateQuad(device, kBodyDistanceShare * radius, kMoonHalfSizeShare * radius);
  return TRUE;
}

void CSky::UpdateWeatherFactors() {
  // Jumps straight to the end values of BlendSkyWeather, with no fade.
  if (IsFairWeather(GetWeather())) {
    m_darkness = 0.0f;
    m_fog = 0.0f;
  } else {
    m_darkness = 2.0f;
    m_fog = 1.0f;
  }
}

void CSky::Update(float dt, float latitude) {
  // The weather blends even without a world; the rest stops, keeping the last time of day and
  // directions.
  BlendSkyWeather(GetWeather(), dt, &m_darkness, &m_fog);
  ISkyWorld* world = GetSkyWorld();
  if (world == nullptr || !world->HasPlayer()) return;
  const float month = SkyMonth(world->GetMonthOfYear());
  m_timeOfDay = world->GetTimeOfDay();
  if (m_stars) m_stars->Update(latitude, month, 0.0f, dt);
  D3DXVECTOR4 sun, moon;
  m_earth.ComputeSunMoon(&sun, &moon, latitude, month, m_timeOfDay);
  if (m_dome) {
    // Negated so the light points the way it travels, as the dome expects: a body above the
    // horizon then has a negative y.
    const float sunLight[3] = {-sun.x, -sun.y, -sun.z};
    const float moonLight[3] = {-moon.x, -moon.y, -moon.z};
    m_dome->SetDirections(sunLight, moonLight);
  }
}

void CSky::SetSkyState(const SkyState& state) {
  if (m_dome == nullptr) return;
  // Works on a copy, so the caller's state keeps its own haze strength.
  SkyState copy = state;
  // Bad weather hazes the whole sky.
  copy.day.haze.strength = m_darkness;
  m_dome->SetSkyState(copy);
  m_dome->SetTimeBlend(SkyTimeBlend(m_timeOfDay));
  m_dome->UpdateConstants();
}

void CSky::UpdateBodies(CDX3DDevice* device, float cloudiness) {
  if (m_dome == nullptr) return;
  // Updated first so the daylight and moon values read below are current.
  m_dome->Update();
  const float n = m_dome->GetDaylight();
  // Darkness of 1 or more clears nothing: clear is 0. Darkness 0.5 with cloudiness 0.2 gives v =
  // 0.4, and full daylight gives the sun an alpha of 0.4.
  const float clear = std::max(1.0f - m_darkness, 0.0f);
  const float* sunDirection = m_dome->GetSunDirection();
  const D3DXVECTOR4 towardSun(-sunDirection[0], -sunDirection[1], -sunDirection[2], 0.0f);
  if (m_sun) {
    const float v = clear * (1.0f - cloudiness);
    m_sun->m_colour[0] = m_sun->m_colour[1] = m_sun->m_colour[2] = v;
    m_sun->m_colour[3] = v * n;
    m_sun->Place(device, towardSun);
  }
  if (m_moon) {
    const D3DXVECTOR4 moonColour = m_dome->GetMoonColor();
    m_moon->m_colour[0] = moonColour.x;
    m_moon->m_colour[1] = moonColour.y;
    m_moon->m_colour[2] = moonColour.z;
    // At full daylight the moon keeps a tenth of its clear-sky alpha.
    m_moon->m_colour[3] = (1.0f - cloudiness) * clear * (1.0f - 0.9f * n);
    const float* dx = m_dome->GetSunColorAfterExtinction();
    const float t = m_dome->GetSunIntensity();
    // Halo colour is the extincted sun colour scaled by the sun intensity.
    const float halo[4] = {dx[0] * t, dx[1] * t, dx[2] * t, m_dome->GetMoonLight() * (1.0f - cloudiness) * clear};
    const float* moonDirection = m_dome->GetMoonDirection();
    const D3DXVECTOR4 towardMoon(-moonDirection[0], -moonDirection[1], -moonDirection[2], 0.0f);
    m_moon->Update(device, towardMoon, towardSun, halo);
  }
}

void CSky::Render(CDX3DDevice* device) {
  CCamera* camera = device ? device->GetCamera() : nullptr;
  if (camera == nullptr) return;
  // With z-writes off the far dome cannot hide anything drawn after it. They are turned back on
  // before the bodies are drawn.
  device->SetFogEnable(FALSE);
  device->SetZWriteEnable(FALSE);
  if (m_dome) {
    D3DXVECTOR4 centre = camera->GetEye();
    // The dome follows the camera sideways but stays at height 0.
    centre.y = 0.0f;
    m_dome->Render(device, &centre.x);
  }
  device->SetZWriteEnable(TRUE);
  if (m_sun) m_sun->Draw(device);
  if (m_moon) m_moon->Draw(device);
  device->SetFogEnable(TRUE);
}

float CSky::GetStarAlpha() const {
  const float n = m_dome ? m_dome->GetDaylight() : 0.0f;
  const float a = (1.0f - n) * std::max(1.0f - m_darkness, 0.0f);
  // Squared: daylight 0.5 with no darkness gives 0.25.
  return a * a;
}

void CSky::RenderStars(CDX3DDevice* device) {
  if (m_stars) m_stars->Render(device, GetStarAlpha());
}

D3DXVECTOR4 CSky::GetLightDirection() const {
  if (m_dome == nullptr) return D3DXVECTOR4(0, -1, 0, 0);
  const float* d = m_dome->GetLightDirection();
  // All-zero constants, as before any derivation, fall back to a straight-down light.
  if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) return D3DXVECTOR4(0, -1, 0, 0);
  return D3DXVECTOR4(d[0], d[1], d[2], 0.0f);
}

D3DXVECTOR4 CSky::GetSunColor() const {
  if (m_dome == nullptr) return D3DXVECTOR4(1, 1, 1, 1);
  const float* c = m_dome->GetSunColorAfterExtinction();
  return D3DXVECTOR4(c[0], c[1], c[2], 1.0f);
}

D3DXVECTOR4 CSky::GetExtinctionColor() const {
  if (m_dome == nullptr) return D3DXVECTOR4(1, 1, 1, 1);
  const float* c = m_dome->GetExtinctionColor();
  return D3DXVECTOR4(c[0], c[1], c[2], 1.0f);
}

float CSky::GetDaylight() const {
  return m_dome ? m_dome->GetDaylight() : 0.0f;
}

float CSky::GetMoonLight() const {
  return m_dome ? m_dome->GetMoonLight() : 0.0f;
}

D3DXVECTOR4 CSky::GetHorizonColor(const CCamera& camera) const {
  return m_dome ? m_dome->GetHorizonColor(camera) : D3DXVECTOR4(1, 1, 1, 1);
}
