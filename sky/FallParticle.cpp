/*
 * Keeps a fixed pool of falling particles in a square box that follows the player horizontally at
 * sea level, and draws them as rain streaks or snow quads. Create fills the pool and the vertex
 * buffer, and Reset scatters a share of the pool at once. Each Update moves live particles with
 * wind and fall and carries them along with the box. Those that leave are wrapped, killed or
 * respawned, and free slots are refilled up to a per-frame budget. Update stores the frame's
 * displacement, which Prepare hands to Fill to orient each streak or quad before Draw.
 */
#include "sky/FallParticle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/3DResource.h"
#include "platform/win32/Win32.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "sky/SkyPack.h"

namespace {

float Rand01() {
  return float(std::rand()) / 32767.0f;
}

// Whether both clip-space points lie beyond one and the same clip plane
// (x, y or z outside +-w).
bool BeyondSamePlane(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  const float av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
  for (int i = 0; i < 3; ++i) {
    // A segment is dropped only when both ends lie beyond the same plane; one whose ends are
    // beyond different planes is still written.
    if (av[i] > a.w && bv[i] > b.w) return true;
    if (av[i] < -a.w && bv[i] < -b.w) return true;
  }
  return false;
}

D3DXVECTOR4 ToClip(const D3DXVECTOR4& p, const D3DXMATRIX& m) {
  // D3DXVec3Transform takes w as 1, so the point's own w plays no part.
  const D3DXVECTOR3 v(p.x, p.y, p.z);
  D3DXVECTOR4 out;
  D3DXVec3Transform(&out, &v, &m);
  return out;
}

}  // namespace

SFallParticleParams RainParams() {
  return {5000, 4000.0f, 40000.0f, 800.0f, 60000.0f, 2000.0f, 41000.0f, 40000.0f, 0.0f, -8000.0f};
}

SFallParticleParams SnowParams() {
  return {4000, 300.0f, 40000.0f, 800.0f, 4000.0f, 650.0f, 40000.0f, 39500.0f, 600.0f, 150.0f};
}

// ---- the particle set ------------------------------------------------------

CFallParticle::~CFallParticle() {
  // The list item's destructor leaves the device list.
  ReleaseBuffer();
}

void CFallParticle::ReleaseBuffer() {
  if (m_vertexBuffer) m_vertexBuffer->Release();
  m_vertexBuffer = nullptr;
}

void CFallParticle::OnLostDevice(CDX3DDevice*) {
  ReleaseBuffer();
}

BOOL CFallParticle::OnResetDevice(CDX3DDevice* device) {
  return CreateBuffer(device);
}

void CFallParticle::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseBuffer();
}

void CFallParticle::Release() {
  m_particles.clear();
  m_particles.shrink_to_fit();
  ReleaseBuffer();
}

// These base versions do nothing; CRain and CSnow supply their own CreateBuffer, Fill and Draw.
BOOL CFallParticle::CreateBuffer(CDX3DDevice*) {
  return TRUE;
}

void CFallParticle::Fill(CDX3DDevice*, const D3DXVECTOR4&) {}

void CFallParticle::Draw(CDX3DDevice*) {}

BOOL CFallParticle::Create(CDX3DDevice* device, const SFallParticleParams& params) {
  Release();
  m_drawCount = 0;
  m_liveCount = 0;
  // A fall speed of 0 is refused because the fall time and lifetime divide by it. A count of 0 is
  // accepted and leaves Update nothing to move.
  if (params.fallSpeed == 0.0f || params.count < 0) return FALSE;
  m_params = params;
  m_particles.assign(std::size_t(params.count), SFallParticle{});
  // Each particle keeps one phase in 0..1 for life. It scales the particle's horizontal drift by 1
  // + phase, so drops in the same wind spread apart.
  for (SFallParticle& p : m_particles) p.phase = Rand01();
  m_frameDisplacement = D3DXVECTOR4(0, 0, 0, 0);
  m_lastCentre = D3DXVECTOR4(0, 0, 0, 0);
  return CreateBuffer(device);
}

void CFallParticle::Reset(const D3DXVECTOR4& centre, float intensity) {
  // The box's centre lies at sea level whatever the player's height.
  const D3DXVECTOR4 c(centre.x, 0.0f, centre.z, centre.w);
  // With nothing falling and none asked for, only the centre is recorded, so the next Update sees
  // no box movement.
  if (intensity == 0.0f && m_liveCount == 0) {
    m_lastCentre = c;
    return;
  }
  const float h = m_params.halfExtent;
  // The live share is intensity x pool size, clamped to the pool: 0.5 of 5000 slots gives 2500
  // live particles, and a negative intensity gives 0.
  const UINT n = std::min<UINT>(UINT(std::max(0.0f, intensity) * float(m_particles.size())), UINT(m_particles.size()));
  for (UINT i = 0; i < m_particles.size(); ++i) {
    SFallParticle& p = m_particles[i];
    if (i < n) {
      p.alive = 1;
      p.x = c.x + (Rand01() - 0.5f) * 2.0f * h;
      // New particles fill the whole height from 0 to top at once, not only the top.
      p.y = Rand01() * m_params.top;
      p.z = c.z + (Rand01() - 0.5f) * 2.0f * h;
    } else {
      p.alive = 0;
    }
  }
  m_liveCount = n;
  m_lastCentre = c;
}

void CFallParticle::Spawn(SFallParticle& p, const D3DXVECTOR4& centre, const D3DXVECTOR4& upwind,
                          const D3DXVECTOR4& spread) const {
  const float h = m_params.halfExtent;
  const float a = Rand01() * 2.0f - 1.0f;
  const float b = Rand01();
  const float c = Rand01() * 2.0f - 1.0f;
  // r is a random point over the box's square, 0 to h high. The candidate sits upwind of r by one
  // fall's drift and top higher, so a particle started there falls back over r.
  const D3DXVECTOR4 r(a * h, b * h, c * h, 0.0f);
  const D3DXVECTOR4 candidate(upwind.x + r.x, upwind.y + r.y, upwind.z + r.z, 0.0f);
  D3DXVECTOR4 chosen;
  bool found = false;
  if (std::fabs(candidate.x) <= h && std::fabs(candidate.z) <= h) {
    chosen = candidate;
    found = true;
  } else {
    // The candidate lies outside the box: take the point of the segment from
    // r toward it where it crosses the first side it crosses.
    struct SSide {
      bool beyond;
      float along, offset, limit;  // J component, r component, side coordinate
      bool onX;
    };
    const SSide sides[4] = {
        {candidate.x < -h, upwind.x, r.x, -h, true},
        {candidate.x > h, upwind.x, r.x, h, true},
        {candidate.z < -h, upwind.z, r.z, -h, false},
        {candidate.z > h, upwind.z, r.z, h, false},
    };
    for (const SSide& side : sides) {
      if (!side.beyond || side.along == 0.0f) continue;
      // t is the fraction of the upwind vector from r to the side: h = 4000, r.x = 1000 and
      // upwind.x = -6000 give t = (-4000 - 1000) / -6000 = 0.833, q.x = -4000 and a height of r.y
      // + 0.833 x top.
      const float t = (side.limit - side.offset) / side.along;
      const D3DXVECTOR4 q(r.x + t * upwind.x, r.y + t * upwind.y, r.z + t * upwind.z, 0.0f);
      // Sides are tried in a fixed order, and a crossing is kept only if its other horizontal
      // coordinate also lies within the box.
      if (std::fabs(side.onX ? q.z : q.x) <= h) {
        chosen = q;
        found = true;
        break;
      }
    }
  }
  p.alive = 1;
  if (!found) return;  // alive where it was, without spread
  const float k = Rand01();
  // A random share k of the frame's spread scatters particles spawned in one frame along that
  // frame's path instead of a single sheet.
  p.x = chosen.x + centre.x + spread.x * k;
  p.y = chosen.y + centre.y + spread.y * k;
  p.z = chosen.z + centre.z + spread.z * k;
}

void CFallParticle::Update(float dt, const D3DXVECTOR4& centre, const float* windDirection, float windSpeed,
                           float intensity) {
  m_drawCount = 0;
  // Without particles or a buffer no particle moves this frame.
  if (m_particles.empty() || m_vertexBuffer == nullptr) return;
  const D3DXVECTOR4 c(centre.x, 0.0f, centre.z, centre.w);
  if (intensity == 0.0f && m_liveCount == 0) {
    m_lastCentre = c;
    return;
  }
  // Box movement since the last frame is added to every live particle so the set travels with the
  // player; its y is always 0 since both centres sit at sea level.
  const D3DXVECTOR4 move(c.x - m_lastCentre.x, c.y - m_lastCentre.y, c.z - m_lastCentre.z, 0.0f);
  const SFallParticleParams& q = m_params;
  const float h = q.halfExtent;

  // Wind, velocity and this frame's displacement.
  const float windScale = q.windFactor * windSpeed;
  // Only indices 0 and 2 (x and z) of windDirection are read, and a null direction means no wind.
  const D3DXVECTOR4 w(windDirection ? windDirection[0] * windScale : 0.0f, 0.0f,
                      windDirection ? windDirection[2] * windScale : 0.0f, 0.0f);
  m_frameDisplacement = D3DXVECTOR4(w.x * dt, -q.fallSpeed * dt, w.z * dt, 0.0f);
  const D3DXVECTOR4& d = m_frameDisplacement;

  // The point upwind and above from which a particle reaches height 0 at the
  // box point under it.
  const float fallTime = q.top / q.fallSpeed;
  // Example: top 40000, fall speed 40000 and wind x 8000 give a fall time of 1 s and upwind
  // (-8000, 40000, 0).
  const D3DXVECTOR4 upwind(-w.x * fallTime, q.top, -w.z * fallTime, 0.0f);

  // Lifetime and the spawn budget that keeps about N alive.
  const UINT target =
      std::min<UINT>(UINT(std::max(0.0f, intensity) * float(m_particles.size())), UINT(m_particles.size()));
  const UINT budget = GetSpawnBudget(dt, GetLifetime(windDirection, windSpeed), target);

  // The spread of new particles along this frame's path: at most the box's
  // height down and twice its half width across.
  D3DXVECTOR4 spread = d;
  // A frame that falls farther than the box is tall is scaled down as a whole: d.y = -50000 with
  // top 40000 scales the vector by 0.8.
  if (-spread.y > q.top && spread.y != 0.0f) spread *= q.top / -spread.y;
  const float across = std::sqrt(spread.x * spread.x + spread.z * spread.z);
  if (across > 2.0f * h) {
    spread.x *= 2.0f * h / across;
    spread.z *= 2.0f * h / across;
  }

  UINT spawned = 0;
  for (SFallParticle& p : m_particles) {
    if (p.alive) {
      // Horizontal drift is scaled by 1 + phase, while the fall is the same for every particle.
      p.x += d.x * (1.0f + p.phase) + move.x;
      p.y += d.y + move.y;
      p.z += d.z * (1.0f + p.phase) + move.z;
      // Dying below the floor frees the slot for this same frame's spawning further down.
      if (p.y < q.floor) {
        p.alive = 0;
        --m_liveCount;
      } else {
        const float ox = p.x - c.x, oz = p.z - c.z;
        if (std::max(std::fabs(ox), std::fabs(oz)) > h) {
          // The particle wraps only when its offset plus the box's move lands back inside, and it
          // then takes the mirrored offset. For example, h = 4000, ox = 4100 and move.x = -200
          // give tx = 3900 and a new offset of -3900.
          const float tx = ox + move.x, tz = oz + move.z;
          if (std::max(std::fabs(tx), std::fabs(tz)) <= h) {
            // Reappears on the opposite side at the same height.
            p.x = c.x - tx;
            p.z = c.z - tz;
          } else if (m_liveCount < target) {
            Spawn(p, c, upwind, spread);
          } else {
            p.alive = 0;
            --m_liveCount;
          }
        }
      }
    }
    // Free slots take new particles up to the frame's budget, however many
    // already live (a particle spawned high lives longer than the budget's
    // lifetime, so the set may hold more than the target).
    if (!p.alive && spawned < budget) {
      // Slots freed earlier in this same pass count as free too.
      Spawn(p, c, upwind, spread);
      ++spawned;
      ++m_liveCount;
    }
  }
  m_lastCentre = c;
}

float CFallParticle::GetLifetime(const float* windDirection, float windSpeed) const {
  // Lifetime is the fall time, or the time the wind takes to cross the box's width if that is
  // shorter: h = 4000 and a wind length of 16000 give 0.5 s against a 1 s fall.
  float lifetime = m_params.top / m_params.fallSpeed;
  const float windScale = m_params.windFactor * windSpeed;
  const float wx = windDirection ? windDirection[0] * windScale : 0.0f;
  const float wz = windDirection ? windDirection[2] * windScale : 0.0f;
  const float windLength = std::sqrt(wx * wx + wz * wz);
  if (windSpeed != 0.0f && windLength > 0.0f) lifetime = std::min(lifetime, 2.0f * m_params.halfExtent / windLength);
  return lifetime;
}

UINT CFallParticle::GetSpawnBudget(float dt, float lifetime, UINT target) const {
  // A dt of 0 counts as one 1/30 s frame, so a paused frame still spawns.
  const float step = dt == 0.0f ? 1.0f / 30.0f : dt;
  // The target is spread over the lifetime's frames: 5000 over 1 s at 1/30 s gives 166 per frame.
  // A lifetime of 0 or less spawns the whole target at once.
  UINT budget = lifetime > 0.0f ? UINT(std::max(0.0f, float(target) / (lifetime / step))) : target;
  // Rounding down to 0 would stall refilling, so one spawn per frame is kept while the set is
  // below target.
  if (budget == 0 && m_liveCount < target) budget = 1;
  return budget;
}

float CFallParticle::GetFadeAlpha(const D3DXVECTOR4& position, const D3DXVECTOR4& reference) const {
  const SFallParticleParams& q = m_params;
  float e = 1.0f;
  // Edge distance is the larger axis offset from the reference (the camera target in both Fills),
  // not from the box centre.
  const float c = std::max(std::fabs(position.x - reference.x), std::fabs(position.z - reference.z));
  // e stays 1 up to halfExtent - edgeFade, falls linearly to 0 at halfExtent and drops below 0
  // beyond; a zero band width cuts straight to 0.
  if (c > q.halfExtent - q.edgeFade) e = q.edgeFade != 0.0f ? (q.halfExtent - c) / q.edgeFade : 0.0f;
  // The top and bottom bands multiply in, each falling to 0 at top or at floor.
  if (position.y > q.topFade) e *= q.top != q.topFade ? (q.top - position.y) / (q.top - q.topFade) : 0.0f;
  if (position.y < q.bottomFade)
    e *= q.bottomFade != q.floor ? (position.y - q.floor) / (q.bottomFade - q.floor) : 0.0f;
  // Kept in 0..1; NaN (an infinite side offset times a zero band factor at
  // the top or the floor) gives 0, which std::clamp would let through.
  return e > 0.0f ? std::min(e, 1.0f) : 0.0f;
}

void CFallParticle::Prepare(CDX3DDevice* device) {
  m_drawCount = 0;
  // Fill uses the displacement stored by the last Update, so Update must run before Prepare each
  // frame.
  if (m_particles.empty() || m_vertexBuffer == nullptr || m_liveCount == 0) return;
  Fill(device, m_frameDisplacement);
}

// ---- rain ------------------------------------------------------------------

CRain::~CRain() = default;

BOOL CRain::CreateBuffer(CDX3DDevice* device) {
  ReleaseBuffer();
  if (m_particles.empty()) return TRUE;
  if (device == nullptr) return FALSE;
  // Two vertices per particle, drawn as a line list with no index buffer.
  m_vertexBuffer = device->CreateVertexBuffer(UINT(m_particles.size() * 2 * sizeof(SRainVertex)),
                                              D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kRainFvf, D3DPOOL_DEFAULT);
  return m_vertexBuffer != nullptr;
}

void CRain::Fill(CDX3DDevice* device, const D3DXVECTOR4& frameDisplacement) {
  m_drawCount = 0;
  CCamera* camera = device ? device->GetCamera() : nullptr;
  if (camera == nullptr || m_vertexBuffer == nullptr) return;
  // The streak runs from the drop back along its path; a drop that did not
  // move this frame shows a vertical streak.
  D3DXVECTOR4 k(0.0f, m_params.size, 0.0f, 0.0f);
  const float length = std::sqrt(frameDisplacement.x * frameDisplacement.x + frameDisplacement.y * frameDisplacement.y +
                                 frameDisplacement.z * frameDisplacement.z);
  if (length > 0.0f) {
    // The streak points opposite the motion with length size: d = (0, -1000, 0) and size 800 give
    // k = (0, 800, 0), a tail 800 above the head.
    const float s = -m_params.size / length;
    k = D3DXVECTOR4(frameDisplacement.x * s, frameDisplacement.y * s, frameDisplacement.z * s, 0.0f);
  }
  D3DXMATRIX viewProjection;
  device->BuildViewProjectionRH(&viewProjection, camera);
  const D3DXVECTOR4& reference = camera->GetTarget();
  // The packed colour's top byte is cleared so per-vertex alpha can be or-ed in.
  const DWORD rgb = PackColorARGB(m_colour[0], m_colour[1], m_colour[2], 0.0f) & 0xFFFFFF;

  void* data = nullptr;
  const UINT bytes = UINT(m_particles.size() * 2 * sizeof(SRainVertex));
  if (FAILED(m_vertexBuffer->Lock(0, bytes, &data, D3DLOCK_DISCARD)) || data == nullptr) return;
  SRainVertex* out = static_cast<SRainVertex*>(data);
  for (const SFallParticle& p : m_particles) {
    if (!p.alive) continue;
    const D3DXVECTOR4 head(p.x, p.y, p.z, 1.0f);
    // Head alpha is at most 32 of 255 and the tail's alpha is 0, so each streak fades toward its
    // tail.
    const DWORD alpha = DWORD(32.0f * GetFadeAlpha(head, reference));
    if (alpha == 0) continue;
    // The tail's horizontal part takes 1 + phase, matching the drop's own drift.
    const D3DXVECTOR4 tail(p.x + k.x + p.phase * k.x, p.y + k.y, p.z + k.z + p.phase * k.z, 1.0f);
    if (BeyondSamePlane(ToClip(head, viewProjection), ToClip(tail, viewProjection))) continue;
    out[0] = {head.x, head.y, head.z, (alpha << 24) | rgb};
    out[1] = {tail.x, tail.y, tail.z, rgb};
    out += 2;
    // Only written drops are counted, so Draw's line count matches the filled vertices.
    ++m_drawCount;
  }
  m_vertexBuffer->Unlock();
}

void CRain::Draw(CDX3DDevice* device) {
  if (device == nullptr || m_drawCount == 0 || m_vertexBuffer == nullptr) return;
  device->SetLighting(FALSE);
  device->SetZWriteEnable(FALSE);
  // No texture is used: colour and alpha come from the vertex diffuse alone.
  device->SetTextureStageOps(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
                             D3DTA_CURRENT);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  device->SetVertexFormat(kRainFvf);
  device->SetStreamSource(0, m_vertexBuffer, sizeof(SRainVertex));
  device->DrawPrimitive(D3DPT_LINELIST, 0, m_drawCount);
  device->SetTextureStageModulate(0);
  device->SetLighting(TRUE);
  device->SetZWriteEnable(TRUE);
}

// ---- snow ------------------------------------------------------------------

CSnow::~CSnow() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
}

void CSnow::Release() {
  CFallParticle::Release();
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
}

BOOL CSnow::Create(CDX3DDevice* device, const SFallParticleParams& params, IResourceCreator* creator) {
  if (!CFallParticle::Create(device, params)) return FALSE;
  // The resource is kept only when it is a CDXTexture, which Draw reads. Without one, Create
  // returns FALSE even though the particles and buffer exist.
  m_texture = LoadDataFileResource(kDataFileSnowFlake, creator);
  if (m_texture != nullptr && CDXTexture::From(m_texture) == nullptr) {
    m_texture->Release();
    m_texture = nullptr;
  }
  return m_texture != nullptr;
}

BOOL CSnow::CreateBuffer(CDX3DDevice* device) {
  ReleaseBuffer();
  if (m_particles.empty()) return TRUE;
  if (device == nullptr) return FALSE;
  // Six vertices per flake make two triangles, with no index buffer.
  m_vertexBuffer = device->CreateVertexBuffer(UINT(m_particles.size() * 6 * sizeof(SSnowVertex)),
                                              D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kSnowFvf, D3DPOOL_DEFAULT);
  return m_vertexBuffer != nullptr;
}

void CSnow::Fill(CDX3DDevice* device, const D3DXVECTOR4& frameDisplacement) {
  m_drawCount = 0;
  CCamera* camera = device ? device->GetCamera() : nullptr;
  if (camera == nullptr || m_vertexBuffer == nullptr) return;
  const D3DXMATRIX& view = camera->GetViewMatrix();
  const D3DXVECTOR4& reference = camera->GetTarget();
  const float size = m_params.size;
  const D3DXVECTOR4& d = frameDisplacement;
  const float drift = std::sqrt(d.x * d.x + d.z * d.z);
  const float fall = std::fabs(d.y);
  const DWORD rgb = PackColorARGB(m_colour[0], m_colour[1], m_colour[2], 0.0f) & 0xFFFFFF;

  void* data = nullptr;
  const UINT bytes = UINT(m_particles.size() * 6 * sizeof(SSnowVertex));
  if (FAILED(m_vertexBuffer->Lock(0, bytes, &data, D3DLOCK_DISCARD)) || data == nullptr) return;
  SSnowVertex* out = static_cast<SSnowVertex*>(data);
  for (const SFallParticle& p : m_particles) {
    if (!p.alive) continue;
    const D3DXVECTOR4 centre(p.x, p.y, p.z, 1.0f);
    const DWORD alpha = DWORD(255.0f * GetFadeAlpha(centre, reference));
    if (alpha == 0 || !device->GetViewFrustum().IsRectVisible(centre, size, size)) continue;
    // The flake's motion this frame, turned into camera space (rotation
    // only): its x and y are its path across the screen at its depth.
    const float mx = d.x * (1.0f + p.phase), my = d.y, mz = d.z * (1.0f + p.phase);
    const float vx = mx * view._11 + my * view._21 + mz * view._31;
    const float vy = mx * view._12 + my * view._22 + mz * view._32;
    const float projected = std::sqrt(vx * vx + vy * vy);
    float ax = 0.0f, ay = -1.0f;  // straight down when it does not move on the screen
    if (projected > 0.0f) ax = vx / projected, ay = vy / projected;
    // The streak grows with the frame's drift against its fall.
    const float g = fall > 0.0f ? size * drift / fall : projected;
    // The length is clamped to size..2 x size. Size 300, drift 100 and fall 200 give g = 150, so
    // the flake stays a 300 square. Drift 400, fall 200 and projected 700 give g = 600 and a
    // length of 600.
    const float length = std::clamp(std::min(g, projected), size, 2.0f * size);
    // Half axes in camera space, back to world space through the inverse
    // (transposed) view rotation.
    const float lx = ax * length * 0.5f, ly = ay * length * 0.5f;
    // S is the streak axis turned 90 degrees in camera space, giving the quad a half width of size
    // / 2.
    const float sx = -ay * size * 0.5f, sy = ax * size * 0.5f;
    auto world = [&](float cx, float cy) {
      return D3DXVECTOR3(cx * view._11 + cy * view._12, cx * view._21 + cy * view._22, cx * view._31 + cy * view._32);
    };
    const D3DXVECTOR3 L = world(lx, ly), S = world(sx, sy);
    const DWORD colour = (alpha << 24) | rgb;
    // Corners: (0,0) tail-left, (0,1) tail-right, (1,0) head-left, (1,1)
    // head-right; the head leads along the motion.
    const SSnowVertex v00{p.x - L.x - S.x, p.y - L.y - S.y, p.z - L.z - S.z, colour, 0.0f, 0.0f};
    const SSnowVertex v01{p.x - L.x + S.x, p.y - L.y + S.y, p.z - L.z + S.z, colour, 0.0f, 1.0f};
    const SSnowVertex v10{p.x + L.x - S.x, p.y + L.y - S.y, p.z + L.z - S.z, colour, 1.0f, 0.0f};
    const SSnowVertex v11{p.x + L.x + S.x, p.y + L.y + S.y, p.z + L.z + S.z, colour, 1.0f, 1.0f};
    // Clockwise on the screen, as the default culling keeps them.
    out[0] = v00, out[1] = v01, out[2] = v10;
    out[3] = v10, out[4] = v01, out[5] = v11;
    out += 6;
    ++m_drawCount;
  }
  m_vertexBuffer->Unlock();
}

void CSnow::Draw(CDX3DDevice* device) {
  IDirect3DTexture9* texture = m_texture ? CDXTexture::From(m_texture)->GetD3DTexture(0) : nullptr;
  if (device == nullptr || m_drawCount == 0 || m_vertexBuffer == nullptr) return;
  device->SetLighting(FALSE);
  device->SetZWriteEnable(FALSE);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                             D3DTA_DIFFUSE);
  device->SetTexture(0, texture);
  device->SetVertexFormat(kSnowFvf);
  device->SetStreamSource(0, m_vertexBuffer, sizeof(SSnowVertex));
  // Two triangles for each flake written.
  device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_drawCount * 2);
  device->SetTextureStageModulate(0);
  device->SetLighting(TRUE);
  device->SetZWriteEnable(TRUE);
}
