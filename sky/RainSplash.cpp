/*
 * Keeps up to eight ripple records alive from the rain intensity and draws each live one as a
 * blended, textured pass over one shared grid of water points. Update turns the intensity into a
 * spawn rate, fades ripples in over 0.2 s, fades them out by repeated division and frees them.
 * Render lays a 16 x 16 grid over the band of sea seen from a copy of the camera moved to x = z =
 * 0, then draws that grid once per ripple with the ripple's own texture transform and strength.
 * Render draws nothing until Create has succeeded, and only the vertex buffer is remade across a
 * device reset.
 */
#include "sky/RainSplash.h"

#include <algorithm>
#include <cmath>

#include "core/3DResource.h"
#include "core/Random.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "sky/SkyPack.h"

namespace {

// Fade-in length in seconds: a ripple's alpha reaches its maxAlpha linearly over this age.
constexpr float kFadeInTime = 0.2f;
// Each fade-out step divides alpha by 1 + dt / kHalfLife, so a 0.1 s step halves it. A ripple at
// 0.5 sits at exactly 1/64 after five such steps and falls below kMinAlpha on the sixth (1/128).
constexpr float kHalfLife = 0.1f;
// Longest step Update takes; a longer frame counts as 0.2 s, which bounds how much one call can
// spawn or fade.
constexpr float kMaxStep = 0.2f;

}  // namespace

CRainSplash::~CRainSplash() {
  ReleaseAll();
}

void CRainSplash::ReleaseAll() {
  if (m_vertexBuffer) m_vertexBuffer->Release();
  if (m_indexBuffer) m_indexBuffer->Release();
  if (m_texture) m_texture->Release();
  m_vertexBuffer = nullptr;
  m_indexBuffer = nullptr;
  m_texture = nullptr;
}

// Only the vertex buffer lives in the default pool; the managed index buffer and the texture stay
// across a reset.
void CRainSplash::OnLostDevice(CDX3DDevice*) {
  if (m_vertexBuffer) m_vertexBuffer->Release();
  m_vertexBuffer = nullptr;
}

BOOL CRainSplash::OnResetDevice(CDX3DDevice* device) {
  return CreateVertexBuffer(device);
}

void CRainSplash::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseAll();
  Unlink();
}

BOOL CRainSplash::CreateVertexBuffer(CDX3DDevice* device) {
  // The old buffer is dropped first, so a failed remake leaves none and Render then draws nothing.
  if (m_vertexBuffer) m_vertexBuffer->Release();
  m_vertexBuffer = device ? device->CreateVertexBuffer(kVertexCount * sizeof(SSplashVertex),
                                                       D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_DEFAULT)
                          : nullptr;
  return m_vertexBuffer != nullptr;
}

// Lays the 15 row pairs as one strip: 32 indices per pair, plus a two-index join before every pair
// but the first, gives 15 x 32 + 14 x 2 = 508.
void CRainSplash::BuildIndices(WORD* out) {
  UINT n = 0;
  for (UINT r = 0; r + 1 < kGrid; ++r) {
    if (r > 0) {
      // Degenerate join from the end of the last row to this one.
      out[n++] = WORD(kGrid * r + kGrid - 1);
      // The stride of 34 indices per pair is even, so every pair's triangles sit at the same strip
      // parity and wind alike.
      out[n++] = WORD(kGrid * r);
    }
    for (UINT c = 0; c < kGrid; ++c) {
      out[n++] = WORD(kGrid * r + c);
      out[n++] = WORD(kGrid * (r + 1) + c);
    }
  }
}

BOOL CRainSplash::Create(CDX3DDevice* device, IResourceCreator* creator) {
  ReleaseAll();
  if (device == nullptr || !CreateVertexBuffer(device)) return FALSE;
  // The indices never change, so they go into the managed pool and are written once here.
  m_indexBuffer =
      device->CreateIndexBuffer(kIndexCount * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED);
  void* data = nullptr;
  if (m_indexBuffer == nullptr || FAILED(m_indexBuffer->Lock(0, kIndexCount * sizeof(WORD), &data, 0)) ||
      data == nullptr) {
    ReleaseAll();
    return FALSE;
  }
  BuildIndices(static_cast<WORD*>(data));
  m_indexBuffer->Unlock();
  m_texture = LoadDataFileResource(kDataFileRainSplash, creator);
  // A resource that is not a CDXTexture cannot be bound by Render, so it is dropped as if loading
  // had failed.
  if (m_texture != nullptr && CDXTexture::From(m_texture) == nullptr) {
    m_texture->Release();
    m_texture = nullptr;
  }
  // Linking lets the device call OnLostDevice and OnResetDevice; the check keeps a second Create
  // from adding the object twice. A texture failure still leaves the buffers made and the object
  // linked, though FALSE is returned.
  if (!IsLinked()) device->AddDeviceMemory(this);
  return m_texture != nullptr;
}

void CRainSplash::FreeRipple(UINT index) {
  // Only a freed slot at the end shrinks m_rippleCount. A freed slot in the middle keeps its place
  // with alpha 0, which Render skips and SpawnRipple reuses once the slot's age passes
  // kFadeInTime.
  m_ripples[index].alpha = 0.0f;
  if (index + 1 == m_rippleCount) --m_rippleCount;
  // One ripple fewer is owed; never below none.
  m_spawnAccumulator = std::max(0.0f, m_spawnAccumulator - 1.0f);
}

void CRainSplash::SpawnRipple() {
  UINT index = m_rippleCount;
  for (UINT i = 0; i < m_rippleCount; ++i) {
    // A slot counts as free only once it is past the fade-in and below kMinAlpha, so a ripple
    // still fading in is never overwritten.
    if (m_ripples[i].age > kFadeInTime && m_ripples[i].alpha < kMinAlpha) {
      index = i;
      break;
    }
  }
  if (index == m_rippleCount) {
    if (m_rippleCount >= kMaxRipples) {
      // With all eight slots busy, the owed ripple is dropped rather than kept pending, so the
      // accumulator does not outgrow the ripples that can exist.
      m_spawnAccumulator = std::max(0.0f, m_spawnAccumulator - 1.0f);
      return;
    }
    ++m_rippleCount;
  }
  SRainRipple& r = m_ripples[index];
  r.age = 0.0f;
  r.alpha = 0.0f;
  // Strength follows the intensity below 0.4 and is held at 0.5 from there: 0.3 gives 0.375, 0.39
  // gives 0.4875, and 0.4 or more gives 0.5.
  r.maxAlpha = m_intensity * 10.0f < 4.0f ? m_intensity * 1.25f : 0.5f;
  // Maps RandomFloat's value around 0.5 onto a turn of the texture; 0.75 gives π/2.
  const float angle = (RandomFloat() - 0.5f) * 2.0f * D3DX_PI;
  r.cosAngle = std::cos(angle);
  r.sinAngle = std::sin(angle);
  r.offsetU = RandomFloat();
  r.offsetV = RandomFloat();
  // A ripple too faint to pass kMinAlpha (intensity below 0.0125, e.g. 0.01 giving 0.0125) is
  // given back at once. Its slot is reused only after Update has aged it past the fade-in.
  if (r.maxAlpha < kMinAlpha) FreeRipple(index);
}

void CRainSplash::Update(float dt) {
  dt = std::min(dt, kMaxStep);
  // Ripples wanted at once: floor(intensity x 10), but never fewer than 4 while it rains. So 0.05
  // gives 4, 0.73 gives 7 and 1 gives 10; zero or less gives none.
  const float rate = m_intensity <= 0.0f ? 0.0f : std::max(std::floor(m_intensity * 10.0f), 4.0f);
  // The accumulator rises by rate x dt up to the cap of eight, and each whole unit it crosses
  // spawns one ripple. Frees take units back, so it tracks the ripples alive. E.g. 1.7 + 7 x 0.1 =
  // 2.4 crosses from 1 to 2 and spawns one.
  if (m_spawnAccumulator < rate) {
    const float before = std::floor(m_spawnAccumulator);
    m_spawnAccumulator = std::min(m_spawnAccumulator + rate * dt, float(kMaxRipples));
    const int count = int(m_spawnAccumulator - before);
    for (int i = 0; i < count; ++i) SpawnRipple();
  }
  for (UINT i = 0; i < m_rippleCount; ++i) {
    SRainRipple& r = m_ripples[i];
    // The fade-in is linear in age and reaches maxAlpha after 0.2 s, whatever the frame lengths.
    if (r.age < kFadeInTime) {
      r.alpha = std::min(r.alpha + r.maxAlpha * dt / kFadeInTime, r.maxAlpha);
    } else if (r.alpha >= kMinAlpha) {
      r.alpha /= 1.0f + dt / kHalfLife;
      // Freeing the last slot shrinks m_rippleCount mid-loop; the bound is reread, so the loop
      // then ends.
      if (r.alpha < kMinAlpha) FreeRipple(i);
    }
    r.age += dt;
  }
}

BOOL CRainSplash::ComputeBand(const CCamera& camera, float* bottom, float* top) {
  const D3DXVECTOR4& eye = camera.GetEye();
  const D3DXVECTOR4& target = camera.GetTarget();
  // The height component of the camera's z axis (from the target to the eye).
  D3DXVECTOR3 z(eye.x - target.x, eye.y - target.y, eye.z - target.z);
  const float length = D3DXVec3Length(&z);
  // a is the sine of the camera's pitch (positive when looking down) and c its cosine.
  const float a = length > 0.0f ? z.y / length : 0.0f;
  const float c = std::sqrt(std::max(0.0f, 1.0f - a * a));
  const float half = 0.5f * camera.GetViewPlaneSize();
  // A vertical view has no horizon to clip against; looking down sees water over the whole screen
  // height.
  if (c <= 1e-6f) {
    if (a < 0.0f) return FALSE;  // straight up
    *bottom = -half;
    *top = half;
    return TRUE;
  }
  const float h = eye.y, n = camera.GetNear(), f = camera.GetFar();
  // A ray through screen height y at unit depth meets the water at view depth d when h - a d + c y
  // d = 0, which takes the camera's up axis to rise by c; hence y = (a d - h) / (c d). E.g. h =
  // 10, a = 0, c = 1, near 1 and far 1000 give a band from -10 to -0.01 before it is clipped to
  // the view plane.
  const float yn = (a * n - h) / (c * n), yf = (a * f - h) / (c * f);
  const float lo = std::min(yn, yf), hi = std::max(yn, yf);
  // If the band does not overlap the view plane's height, no water is on screen.
  if (hi < -half || lo > half) return FALSE;
  *bottom = std::max(lo, -half);
  *top = std::min(hi, half);
  return TRUE;
}

void CRainSplash::Render(CDX3DDevice* device) {
  CCamera* scene = device ? device->GetCamera() : nullptr;
  CDXTexture* texture = CDXTexture::From(m_texture);
  IDirect3DTexture9* image = texture ? texture->GetD3DTexture(0) : nullptr;
  if (scene == nullptr || m_rippleCount == 0 || m_vertexBuffer == nullptr || m_indexBuffer == nullptr ||
      image == nullptr)
    return;

  // The grid is built around the eye: a copy of the camera over the origin.
  CCamera camera(*scene);
  const float h = camera.GetEye().y;
  camera.MoveTo(D3DXVECTOR4(0.0f, h, 0.0f, 1.0f));
  // The grid and its fade end at the far plane, where the scene ends.
  m_fadeDistance = camera.GetFar();
  float bottom = 0.0f, top = 0.0f;
  if (!ComputeBand(camera, &bottom, &top)) return;

  const D3DXMATRIX& view = camera.GetViewMatrix();
  const float width = camera.GetViewPlaneSize() * camera.GetAspect() * device->GetAspectRatio();
  // nearFade = far / 11 is where fade starts to drop below 1: there k = 1.1 - 0.1 = 1, and at the
  // far plane k = 0. With far 1000, a point at depth 500 gets k = 0.1 and fade 0.01.
  const float nearFade = m_fadeDistance * 0.1f / 1.1f;
  // The colour's alpha byte is masked off, so the per-vertex fade alone fills it.
  const DWORD rgb = PackColorARGB(m_colour[0], m_colour[1], m_colour[2], 0.0f) & 0xFFFFFF;
  void* data = nullptr;
  if (FAILED(m_vertexBuffer->Lock(0, kVertexCount * sizeof(SSplashVertex), &data, D3DLOCK_DISCARD)) || data == nullptr)
    return;
  SSplashVertex* out = static_cast<SSplashVertex*>(data);
  for (UINT v = 0; v < kGrid; ++v) {
    const float y = bottom + (top - bottom) * float(v) / float(kGrid - 1);
    for (UINT i = 0; i < kGrid; ++i) {
      const float x = width * (float(i) / float(kGrid - 1) - 0.5f);
      // The ray (x, y, -1) in world directions: the transposed view rotation.
      const float dx = x * view._11 + y * view._12 - view._13;
      const float dy = x * view._21 + y * view._22 - view._23;
      const float dz = x * view._31 + y * view._32 - view._33;
      // Its view depth where it meets the water; rays that miss it end at
      // the far plane.
      float depth = dy != 0.0f ? -h / dy : -1.0f;
      // Depths not above zero, such as rays rising away from the water, and depths past the fade
      // distance are pinned to it, where fade is 0.
      if (!(depth > 0.0f) || depth > m_fadeDistance) depth = m_fadeDistance;
      float fade = 1.0f;
      if (depth >= nearFade) {
        const float k = std::max(0.0f, m_fadeDistance * 0.1f / depth - 0.1f);
        fade = k * k;
      }
      const DWORD alpha = DWORD(std::clamp(fade * m_colour[3], 0.0f, 1.0f) * 255.0f);
      *out++ = {dx * depth, h + dy * depth, dz * depth, (alpha << 24) | rgb};
    }
  }
  m_vertexBuffer->Unlock();

  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetWorldMatrix(&identity);
  device->SetCamera(&camera);
  device->SetLighting(FALSE);
  device->SetAlphaTestEnable(TRUE);
  device->SetAlphaFunc(D3DCMP_GREATER, kMinAlpha);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendOp(D3DBLENDOP_ADD);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  // Depth testing is off, so the water band is drawn over whatever is already in the frame.
  device->SetZEnable(FALSE);
  device->SetZWriteEnable(FALSE);
  device->SetTexture(0, image);
  // Texture coordinates come from each vertex's camera-space position, which the per-ripple
  // transform below turns into eye-relative world x and z.
  device->SetTexCoordIndex(0, D3DTSS_TCI_CAMERASPACEPOSITION);
  device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                             D3DTA_DIFFUSE);
  device->SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  // Stage 1 keeps the colour and multiplies the alpha by the texture factor, which carries each
  // ripple's strength.
  device->SetTextureStageOps(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TFACTOR,
                             D3DTA_CURRENT);
  device->SetTextureStageCount(2);
  device->SetIndices(m_indexBuffer);
  device->SetVertexFormat(kFvf);
  device->SetStreamSource(0, m_vertexBuffer, sizeof(SSplashVertex));

  // Camera space back to (eye-relative) world space.
  D3DXMATRIX toWorld;
  D3DXMatrixInverse(&toWorld, nullptr, &view);
  for (UINT i = 0; i < m_rippleCount; ++i) {
    const SRainRipple& r = m_ripples[i];
    if (!(r.alpha > kMinAlpha)) continue;
    // World (x, z) to the ripple's turned, shifted texture coordinates.
    D3DXMATRIX ripple;
    D3DXMatrixIdentity(&ripple);
    // With row vectors, u = (x cos + z sin) / tileX + offsetU and v = (z cos - x sin) / tileZ +
    // offsetV. The zeroed y row drops height, so the pattern repeats every 1000 units and, being
    // eye-relative, moves with the camera.
    ripple._11 = r.cosAngle / m_tileSizeX;
    ripple._12 = -r.sinAngle / m_tileSizeZ;
    ripple._21 = 0.0f;
    ripple._22 = 0.0f;
    ripple._31 = r.sinAngle / m_tileSizeX;
    ripple._32 = r.cosAngle / m_tileSizeZ;
    ripple._33 = 0.0f;
    ripple._41 = r.offsetU;
    ripple._42 = r.offsetV;
    D3DXMATRIX transform;
    D3DXMatrixMultiply(&transform, &toWorld, &ripple);
    device->SetTextureTransform(0, D3DTTFF_COUNT2, &transform);
    // The alpha is passed as its square root, so a ripple at 0.25 draws with a factor of 0.5.
    device->SetTextureFactorRGBA(1.0f, 1.0f, 1.0f, std::sqrt(r.alpha));
    device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kVertexCount, 0, kTriangleCount);
  }

  // Restores the stage count, texture-coordinate state, depth state and the scene's own camera for
  // the drawing that follows.
  device->SetTextureStageCount(1);
  device->DisableTextureTransform(0);
  device->SetTexCoordIndex(0, 0);
  device->SetZEnable(TRUE);
  device->SetZWriteEnable(TRUE);
  device->SetCamera(scene);
}
