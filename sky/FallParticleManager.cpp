/*
 * Runs the sea scene's rain, snow and raindrop ripples from one place. Create builds the rain set
 * and then the snow set, links each into the device list and optionally adds the splash. Destroy
 * deletes all three. Every frame, SetTargets moves the rain and snow intensities toward the
 * targets for the current weather kind, and the splash intensity follows the rain intensity.
 * Update then steps both sets around the player, Prepare fills their vertex buffers, and Render
 * draws them with an identity world matrix. Reset instead applies the targets at once and refills
 * both sets.
 */
#include "sky/FallParticleManager.h"

#include <algorithm>

#include "render/DX3DDevice.h"
#include "sky/FallParticle.h"
#include "sky/RainSplash.h"
#include "sky/SkyWorld.h"
#include "sky/WeatherState.h"

CFallParticleManager::~CFallParticleManager() {
  Destroy();
}

BOOL CFallParticleManager::Create(CDX3DDevice* device, BOOL withSplash, IResourceCreator* creator) {
  // Clearing first lets Create be called again without leaking. The failure paths call Destroy
  // again, which deletes a half-built rain or snow before it is ever linked.
  Destroy();
  if (device == nullptr) return FALSE;
  m_rain = new CRain;
  if (!m_rain->Create(device, RainParams())) {
    Destroy();
    return FALSE;
  }
  device->AddDeviceMemory(m_rain);
  m_snow = new CSnow;
  if (!m_snow->Create(device, SnowParams(), creator)) {
    Destroy();
    return FALSE;
  }
  device->AddDeviceMemory(m_snow);
  // The splash's own result is ignored, so Create still returns TRUE if the splash fails.
  if (withSplash) CreateSplash(device, creator);
  return TRUE;
}

void CFallParticleManager::Destroy() {
  // Each destructor unlinks its object from the device list.
  delete m_rain;
  delete m_snow;
  m_rain = nullptr;
  m_snow = nullptr;
  DestroySplash();
}

BOOL CFallParticleManager::CreateSplash(CDX3DDevice* device, IResourceCreator* creator) {
  if (m_splash) return TRUE;
  m_splash = new CRainSplash;
  const BOOL ok = m_splash->Create(device, creator);
  // The splash intensity is 1 − (1 − rain)², which rises faster than the rain intensity itself.
  // For example, rain 0.2 gives 1 − 0.64 = 0.36, and rain 0.5 gives 0.75.
  m_splash->SetIntensity(1.0f - (1.0f - m_rainIntensity) * (1.0f - m_rainIntensity));
  return ok;
}

void CFallParticleManager::DestroySplash() {
  delete m_splash;
  m_splash = nullptr;
}

void CFallParticleManager::SetTargets(float dt, int kind, BOOL condition, BOOL immediate) {
  // Both targets start at zero, so at most one of them is nonzero. Unknown kinds, or a FALSE
  // condition, send both sets toward zero.
  m_rainTarget = 0.0f;
  m_snowTarget = 0.0f;
  switch (kind) {
    case WEATHER_RAIN:
      m_rainTarget = condition ? 0.2f : 0.0f;
      break;
    case WEATHER_SNOW:
      m_snowTarget = condition ? 0.4f : 0.0f;
      break;
    case WEATHER_STORM:
      m_rainTarget = condition ? 1.0f : 0.0f;
      break;
    case WEATHER_SNOWSTORM:
      m_snowTarget = condition ? 1.0f : 0.0f;
      break;
    default:
      break;
  }
  if (immediate) {
    m_rainIntensity = m_rainTarget;
    m_snowIntensity = m_snowTarget;
  } else {
    // Rain creeps in and out below 0.1; above it comes in fast and goes
    // half as fast.
    float& r = m_rainIntensity;
    // The rate is chosen from the value before the step, and the min/max calls stop it at the
    // target. For example, from 0.05 with dt 0.5 the intensity rises to 0.07. Going from 0.2 to 1
    // at 0.4 per second takes 2 s.
    if (r < m_rainTarget)
      r = std::min(r + (r <= 0.1f ? 0.04f : 0.4f) * dt, m_rainTarget);
    else if (r > m_rainTarget)
      r = std::max(r - (r <= 0.1f ? 0.04f : 0.2f) * dt, m_rainTarget);
    // Snow creeps in below 0.03.
    float& s = m_snowIntensity;
    // From zero, snow needs 7.5 s at 0.004 per second to reach 0.03, and after that it rises at
    // 0.4 per second. It always falls at 0.2 per second.
    if (s < m_snowTarget)
      s = std::min(s + (s < 0.03f ? 0.004f : 0.4f) * dt, m_snowTarget);
    else if (s > m_snowTarget)
      s = std::max(s - 0.2f * dt, m_snowTarget);
  }
  if (m_splash) m_splash->SetIntensity(1.0f - (1.0f - m_rainIntensity) * (1.0f - m_rainIntensity));
}

void CFallParticleManager::Reset() {
  // Passing dt 0 with immediate TRUE makes the intensities equal the targets at once. Condition
  // TRUE gives each weather kind its full target.
  SetTargets(0.0f, GetWeather(), TRUE, TRUE);
  ISkyWorld* world = GetSkyWorld();
  D3DXVECTOR4 player(0, 0, 0, 1);
  if (world == nullptr || !world->GetPlayerPosition(&player)) return;
  // The box is centred at height zero here. Update passes the player's position unchanged.
  player.y = 0.0f;
  if (m_rain) m_rain->Reset(player, m_rainIntensity);
  if (m_snow) m_snow->Reset(player, m_snowIntensity);
}

void CFallParticleManager::Update(float dt, BOOL centrePlaneShown) {
  SetTargets(dt, GetWeather(), centrePlaneShown, FALSE);
  const float windSpeed = float(GetWindSpeed());
  ISkyWorld* world = GetSkyWorld();
  D3DXVECTOR4 player(0, 0, 0, 1);
  // Without a player position the sets are not stepped, but the intensities and the splash still
  // move on.
  if (world != nullptr && world->GetPlayerPosition(&player)) {
    if (m_rain) m_rain->Update(dt, player, g_weatherState.windDirection, windSpeed, m_rainIntensity);
    if (m_snow) m_snow->Update(dt, player, g_weatherState.windDirection, windSpeed, m_snowIntensity);
  }
  if (m_splash) m_splash->Update(dt);
}

void CFallParticleManager::Prepare(CDX3DDevice* device) {
  if (m_rain) m_rain->Prepare(device);
  if (m_snow) m_snow->Prepare(device);
}

void CFallParticleManager::Render(CDX3DDevice* device) {
  if (device == nullptr) return;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetWorldMatrix(&identity);
  // Snow is drawn before rain.
  if (m_snow) m_snow->Draw(device);
  if (m_rain) m_rain->Draw(device);
}

void CFallParticleManager::RenderSplash(CDX3DDevice* device) {
  if (m_splash) m_splash->Render(device);
}
