/*
 * Moves a fixed pool of textured billboards with the wind over the water around the player while
 * the weather is stormy, and queues the visible ones with the effect system. Create registers the
 * texture set and fills the pool, and Destroy gives the set back. Update needs the installed sky
 * world and its player position. A storm fades in only after a quiet wait and fades out once it
 * ends, through one intensity that also scales every particle's alpha.
 */
#include "sky/StormParticle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "app/GameWinApp.h"
#include "core/3DResource.h"
#include "core/BuiltinTables.h"
#include "effect/EffectManager.h"
#include "effect/EffectSystem.h"
#include "ocean/Ocean.h"
#include "platform/win32/Win32.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "sky/SkyWorld.h"
#include "sky/WeatherState.h"

namespace {

C3DResource* StormAppResource(int kind, DWORD id) {
  CGameWinApp* app = GetGameWinApp();
  return app ? app->GetResource(kind, id) : nullptr;
}

CStormParticle::ResourceGetter g_stormDefaultGetter = &StormAppResource;

float Rand01() {
  return float(std::rand()) / 32767.0f;
}

}  // namespace

CStormParticle::CStormParticle() : m_getter(g_stormDefaultGetter) {
  static const float kRects[4][4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 1, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m_rects[i][j] = kRects[i][j];
}

void CStormParticle::SetDefaultResourceGetter(ResourceGetter getter) {
  // A null getter restores the application's getter; only particles constructed afterwards copy
  // it.
  g_stormDefaultGetter = getter ? getter : &StormAppResource;
}

void CStormParticle::SetResourceGetter(ResourceGetter getter) {
  m_getter = getter ? getter : &StormAppResource;
}

BOOL CStormParticle::Create(CDX3DDevice*, float radius, CEffectSystem* effectSystem, int count) {
  if (effectSystem == nullptr || count < 0) return FALSE;
  m_effectSystem = effectSystem;
  m_radius = radius;
  m_count = count;
  SEffectTableEntry entry;
  if (!GetEffectTableEntry(kEffectEntry, &entry)) return FALSE;
  const DWORD textureNumber = entry.resourceIds >> 16;
  C3DResource* texture = m_getter(0, CEffectManager::kTextureSetResourceBase + textureNumber);
  if (texture == nullptr) return FALSE;
  const int slot = effectSystem->RegisterTextureSet(texture);
  texture->Release();  // the system holds its own reference
  if (slot < 0) return FALSE;
  // The handle packs the slot and the image, so Destroy gets the slot back as handle / 1024: slot
  // 2 with image 5 gives 2053.
  m_handle = slot * 1024 + entry.image;
  m_particles.assign(std::size_t(count), SStormParticle{});
  for (SStormParticle& p : m_particles) {
    p.life = 0.0f;
    SEffectBillboardItem& s = p.sprite;
    s.kind = kEffectBillboard;
    s.blendMode = 0;
    s.colourMode = 1;
    s.textureIndex = std::uint16_t(m_handle & 0xFFFF);
    s.frame = 0;
    s.flags = 0;
    s.colour = 0x00FFFFFF;
    s.width = kWidth;
    s.height = kHeight;
    s.angle = 0.0f;
    s.uLeft = m_rects[0][0], s.vTop = m_rects[0][1], s.uRight = m_rects[0][2], s.vBottom = m_rects[0][3];
    s.position = D3DXVECTOR4(0, 0, 0, 0);
  }
  return TRUE;
}

void CStormParticle::Destroy() {
  if (m_effectSystem != nullptr && m_handle >= 0) m_effectSystem->ReleaseTextureSet(m_handle / 1024);
  m_handle = -1;
  m_particles.clear();
  m_particles.shrink_to_fit();
}

void CStormParticle::Reborn(SStormParticle& p, const D3DXVECTOR4& player, const float* wind) {
  // The new spot is the wind's x and z scaled by a distance from 0 to the radius and turned by a
  // random angle around the player; its height is set by the next Update.
  const float g = Rand01() * 2.0f * D3DX_PI;
  // A further draw used as an angle in radians.
  const float k = std::fabs(std::cos(float(std::rand()))) * m_radius;
  const float ox = wind[0] * k, oz = wind[2] * k;
  const float c = std::cos(g), s = std::sin(g);
  p.sprite.position.x = player.x + ox * c + oz * s;
  p.sprite.position.y = player.y;
  p.sprite.position.z = player.z - ox * s + oz * c;
  p.sprite.position.w = player.w + wind[3] * k;
  p.sprite.colour = 0x00FFFFFF;
  p.speedFactor = 1.0f;
  p.sprite.uLeft = m_rects[0][0], p.sprite.vTop = m_rects[0][1];
  p.sprite.uRight = m_rects[0][2], p.sprite.vBottom = m_rects[0][3];
  p.life = 1.0f;
  p.duration = (0.8f + 0.4f * Rand01()) * 6000.0f;
}

void CStormParticle::Update(float dt, COcean* ocean) {
  ISkyWorld* world = GetSkyWorld();
  D3DXVECTOR4 player(0, 0, 0, 1);
  if (world == nullptr || !world->GetPlayerPosition(&player)) return;
  m_storm = IsStormWeather(GetWeather()) ? TRUE : FALSE;
  if (!m_storm) m_timer = 0.0f;
  // With no storm and nothing left to fade, the particles stay where they are.
  if (!m_storm && m_intensity == 0.0f) return;
  if (m_storm && m_timer < kQuietTime) {
    m_timer += dt;
    return;
  }
  // The intensity moves by dt / kFadeTime each update, up during a storm and down after it, and
  // stays between 0 and 1.
  m_intensity = std::clamp(m_intensity + (m_storm ? dt : -dt) / kFadeTime, 0.0f, 1.0f);

  const float* wind = g_weatherState.windDirection;
  const float speed = float(GetWindSpeed());
  const float r2 = m_radius * m_radius;
  for (SStormParticle& p : m_particles) {
    D3DXVECTOR4& pos = p.sprite.position;
    const float dx = pos.x - player.x, dz = pos.z - player.z;
    // A particle outside the radius or with no life left is reborn in this update instead of
    // moving.
    if (dx * dx + dz * dz <= r2 && p.life > 0.0f) {
      const float step = dt * speed * p.speedFactor * 100.0f;
      pos.x += wind[0] * step;
      pos.z += wind[2] * step;
      // The water under it; without an ocean, sea level.
      pos.y = (ocean ? ocean->GetHeight(pos) : 0.0f) + kHover;
      pos.w = 1.0f;
      // Life drops by each step over the duration, so the steps over a particle's life add up to
      // its duration; at zero wind speed it never ages.
      if (p.duration > 0.0f) p.life = std::max(0.0f, p.life - step / p.duration);
      // The quarter cycles with the distance travelled.
      const float rate = speed * p.speedFactor * 100.0f;
      int rect = 0;
      // Four times the remaining life over the rate, low two bits kept: life 0.5, duration 6000
      // and rate 1000 give 12, which is quarter 0.
      if (rate != 0.0f) rect = int(static_cast<std::int64_t>(p.life * p.duration * 4.0f / rate) & 3);
      p.sprite.uLeft = m_rects[rect][0], p.sprite.vTop = m_rects[rect][1];
      p.sprite.uRight = m_rects[rect][2], p.sprite.vBottom = m_rects[rect][3];
      // Alpha rises and falls with life and peaks at life 0.5; at full intensity that peak is 255
      // x 0.07, stored as 17.
      const DWORD alpha = DWORD((1.0f - std::fabs(2.0f * p.life - 1.0f)) * 255.0f * m_intensity * 0.07f);
      p.sprite.colour = (std::min<DWORD>(alpha, 255) << 24) | 0xFFFFFF;
    } else {
      Reborn(p, player, wind);
    }
  }
}

void CStormParticle::Render(CDX3DDevice* device) {
  CCamera* camera = device ? device->GetCamera() : nullptr;
  if (m_intensity == 0.0f || camera == nullptr || m_effectSystem == nullptr || m_handle < 0) return;
  const D3DXMATRIX& view = camera->GetViewMatrix();
  const float farZ = camera->GetFar();
  if (!(farZ > 0.0f)) return;
  for (const SStormParticle& p : m_particles) {
    if (!(p.life > 0.0f)) continue;
    const D3DXVECTOR4& pos = p.sprite.position;
    if (!device->GetViewFrustum().IsRectVisible(pos, kWidth, kHeight)) continue;
    // Depth along the view from the view matrix's third column; the negated depth over far is the
    // key queued with the sprite.
    const float z = pos.x * view._13 + pos.y * view._23 + pos.z * view._33 + view._43;
    m_effectSystem->QueueDraw(&p.sprite, -z / farZ, 0);
  }
}
