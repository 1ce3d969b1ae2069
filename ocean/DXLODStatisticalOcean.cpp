/*
 * Draws a wave ocean as square tiles of one animated wave tile around the camera, with finer or
 * coarser tile variants by distance, and fills the rest of the view out to the horizon with a
 * screen-space grid. Create builds the wave model, RestoreDeviceObjects makes the tile and
 * far-grid buffers, BuildPasses assembles the shaders and records one pass, and Advance moves the
 * model and the texture scroll. Each Draw works on a camera copy shifted to the model's origin: it
 * fills the tile vertices, plans the tiles into m_plan, sets constants, draws the tiles and then
 * the far grid, and restores the device. SetPassConstants and DrawFarGrid read m_plan.d2, so
 * planning must come first. The ship subclass adds expanding wake rings that the tile program and
 * RingHeight both evaluate.
 */
#include "ocean/DXLODStatisticalOcean.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/MathUtil.h"
#include "ocean/DXFlatOcean.h"
#include "ocean/OceanEnvironment.h"
#include "ocean/ShoalDepthTexture.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "render/Light.h"
#include "render/ReleaseAndClear.h"
#include "render/ViewFrustum.h"

namespace {

// Uploads `count` consecutive float4 registers starting at `reg`, so a 4x4 matrix takes count 4.
void SetVS(CDX3DDevice* device, int reg, const float* v, int count = 1) {
  device->GetD3DDevice()->SetVertexShaderConstantF(UINT(reg), v, UINT(count));
}

// The camera's rotation from its space to the world (the view matrix's
// upper 3x3 transposed).
D3DXMATRIX CameraToWorld(const CCamera& camera) {
  // The translation row and the projective column are cleared, leaving the pure rotation. Its
  // inverse is then its transpose, which maps camera directions into the world.
  D3DXMATRIX r = camera.GetViewMatrix();
  r._41 = r._42 = r._43 = 0.0f;
  r._14 = r._24 = r._34 = 0.0f;
  r._44 = 1.0f;
  Matrix34Transpose(&r);
  return r;
}

float FieldOfView(const CCamera& camera) {
  // The view-plane size is the plane's height at distance 1, so the full angle is twice the atan
  // of half of it; size 2 gives 2*atan(1), a right angle.
  return 2.0f * std::atan(camera.GetViewPlaneSize() * 0.5f);
}

}  // namespace

// --- planning -------------------------------------------------------------------------------------

bool PlanOceanTiles(const CCamera& camera, float viewportAspect, float seaLevel, float tileSize, float maxWaveHeight,
                    SOceanTilePlan* plan) {
  // The list is cleared before any early return, so a failed plan always leaves no tiles and Draw
  // then draws only the far grid.
  plan->tiles.clear();
  const float fov = FieldOfView(camera);
  if (!(tileSize > 0) || !(fov > 0)) return false;
  // The three level distances double: d0, 2*d0 and 4*d0. d2 is also how far the tiles reach at
  // all.
  plan->d0 = tileSize / (64.0f * 0.008333334f * fov);
  plan->d1 = 2.0f * plan->d0;
  plan->d2 = 4.0f * plan->d0;
  const D3DXMATRIX& view = camera.GetViewMatrix();
  // u is the sine of the view direction's pitch against the sea and c its cosine, both taken from
  // the view matrix's third column.
  const float u = view._23;
  const float c = std::sqrt(std::max(0.0f, 1.0f - u * u));
  const D3DXVECTOR4 eye = camera.GetEye();
  const float height = eye.y - seaLevel;
  const float v = camera.GetViewPlaneSize();
  float low = -v / 2, high = v / 2;
  const float halfWidth = camera.GetAspect() * v * viewportAspect / 2;
  if (c > 1e-6f) {
    const float n = std::max(camera.GetNear(), 1e-3f);
    // t1 and t2 are the view-plane rows where the sea plane lies at the near distance and at d2.
    // The window's rows are clamped to the span between them, and the view misses the tiles when
    // the two do not overlap.
    float t1 = (u * n - height) / (c * n), t2 = (u * plan->d2 - height) / (c * plan->d2);
    if (t1 > t2) std::swap(t1, t2);
    if (low > t2 || high < t1) return false;
    low = std::max(low, t1);
    high = std::min(high, t2);
  } else if (u < 0) {
    // A view with no horizontal part that looks up never meets the sea; looking straight down
    // keeps the whole window.
    return false;  // straight up
  }
  // The window's corners cut with the sea plane.
  const D3DXMATRIX toWorld = CameraToWorld(camera);
  float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
  for (float y : {low, high}) {
    for (float x : {-halfWidth, halfWidth}) {
      const D3DXVECTOR3 d(x, y, -1.0f);
      D3DXVECTOR3 w;
      D3DXVec3TransformNormal(&w, &d, &toWorld);
      D3DXVECTOR3 p;
      // A corner ray that descends from an eye above the sea meets the plane at t = height / -w.y.
      // For example, height 10 and w.y = -0.5 give t = 20, so the point lies 20 steps of w from
      // the eye.
      if (w.y < -1e-6f && height > 0) {
        const float t = height / -w.y;
        p = D3DXVECTOR3(eye.x + w.x * t, 0, eye.z + w.z * t);
      } else {
        // A corner at or above the horizon: as far as the tiles reach.
        const float h = std::sqrt(w.x * w.x + w.z * w.z);
        // Corner rays that never reach the sea are stretched horizontally to distance d2, so the
        // box still covers the tiles up to the horizon.
        const float s = h > 1e-6f ? plan->d2 / h : 0.0f;
        p = D3DXVECTOR3(eye.x + w.x * s, 0, eye.z + w.z * s);
      }
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minZ = std::min(minZ, p.z);
      maxZ = std::max(maxZ, p.z);
    }
  }
  // The tiles within d2 of the eye at most (the corners can be far off
  // when the view grazes the sea).
  minX = std::max(minX, eye.x - plan->d2);
  maxX = std::min(maxX, eye.x + plan->d2);
  minZ = std::max(minZ, eye.z - plan->d2);
  maxZ = std::min(maxZ, eye.z + plan->d2);
  if (!(minX <= maxX) || !(minZ <= maxZ)) return false;
  // The start snaps down to a multiple of the tile size and steps one tile further out, and the
  // end adds a tile. For example, minX 130 with tile 100 gives x0 = 0, and maxX 260 gives x1 =
  // 360, so tiles start at 0 through 300.
  plan->x0 = tileSize * std::floor(minX / tileSize) - tileSize;
  plan->z0 = tileSize * std::floor(minZ / tileSize) - tileSize;
  plan->x1 = maxX + tileSize;
  plan->z1 = maxZ + tileSize;

  // The cull frustum is the camera's own frustum with its far plane pulled in to d2, so tiles
  // beyond the tile reach are culled as well.
  CCamera cull(camera);
  cull.SetClipRange(camera.GetNear(), plan->d2);
  CViewFrustum frustum;
  frustum.Build(cull, viewportAspect);
  // dir is the camera's forward direction in the world, the negated third column of the view
  // matrix.
  const D3DXVECTOR4 dir(-view._13, -view._23, -view._33, 0.0f);
  // For example, with d0 = 100, a centre depth of 150 gives level 1, and any depth of 400 or more
  // gives level 2.
  auto level = [&](float depth) { return depth < plan->d0 ? 0 : (depth < plan->d1 ? 1 : 2); };
  // The depth of a tile's centre along the view direction.
  auto depth = [&](float x, float z) {
    return (x + tileSize / 2 - eye.x) * dir.x + (seaLevel - eye.y) * dir.y + (z + tileSize / 2 - eye.z) * dir.z;
  };
  for (float z = plan->z0; z < plan->z1; z += tileSize) {
    for (float x = plan->x0; x < plan->x1; x += tileSize) {
      // Each tile's box is padded above and below the sea level by the largest wave height, so
      // crests that stick out are not culled.
      const D3DXVECTOR4 lo(x, seaLevel - maxWaveHeight, z, 1),
          hi(x + tileSize, seaLevel + maxWaveHeight, z + tileSize, 1);
      if (!frustum.IsWorldBoxVisible(lo, hi)) continue;
      SOceanTileDraw t;
      t.x = x;
      t.z = z;
      // A neighbour's level is its own: every shared edge agrees.
      t.level = level(depth(x, z));
      // levelX and levelZ are the levels of the neighbours at +x and +z. The tile's draw is picked
      // by all three levels, so it can stitch its edges to coarser neighbours.
      t.levelX = level(depth(x + tileSize, z));
      t.levelZ = level(depth(x, z + tileSize));
      plan->tiles.push_back(t);
    }
  }
  return true;
}

bool ComputeFarGridBand(const CCamera& camera, float seaLevel, float d2, float backWidth, float backHeight,
                        float viewportAspect, SFarGridBand* band) {
  const float f = camera.GetViewPlaneSize();
  const float w = std::max(backWidth, 1.0f), h = std::max(backHeight, 1.0f);
  // The width is widened by (w+2)/w, which is one pixel on each side; an 800-pixel back buffer
  // gives a factor of 802/800.
  band->halfWidth = f * camera.GetAspect() * viewportAspect * (w + 2.0f) / w / 2;
  // f/h is the height of one pixel row on the view plane, so the band starts one row beyond the
  // screen at top and bottom.
  float low = -(f / 2 + f / h), high = f / 2 + f / h;
  const float u = camera.GetViewMatrix()._23;
  const float c = std::sqrt(std::max(0.0f, 1.0f - u * u));
  if (c > 1e-6f) {
    const float eyeY = camera.GetEye().y;
    // y(d) is the view-plane row at which the sea plane lies at distance d, the same form
    // PlanOceanTiles uses.
    auto y = [&](float d) { return (seaLevel + u * d - eyeY) / (d * c); };
    // The band spans from the camera's far distance to d2, moved two pixel rows past d2 so the
    // grid slightly overlaps the tiles' edge and no gap shows.
    float t1 = y(std::max(camera.GetFar(), 1e-3f)), t2 = y(std::max(d2, 1e-3f)) - 2.0f * f / h;
    if (t1 > t2) std::swap(t1, t2);
    low = std::max(low, t1);
    high = std::min(high, t2);
    // An empty band means the sea between d2 and the far distance is off screen, so nothing is
    // drawn.
    if (!(low < high)) return false;
  } else if (u < 0) {
    return false;  // straight up
  }
  band->low = low;
  band->high = high;
  return true;
}

// --- lifecycle ------------------------------------------------------------------------------------

CDXLODStatisticalOcean::~CDXLODStatisticalOcean() {
  ClearPasses(m_passes);
  ReleaseAndClear(m_farVertexShader);
  ReleaseAndClear(m_farPixelShader);
  ReleaseBuffers();
}

BOOL CDXLODStatisticalOcean::Create(CDX3DDevice* device) {
  const float period = m_environment != nullptr ? m_environment->GetTimeWrapPeriod() : 0.0f;
  // Without an environment, the model is built with no time wrap and the fixed gravity 980. The
  // model is created only once, so repeated Create calls keep it.
  const float g = m_environment != nullptr ? m_environment->GetGravity() : 980.0f;
  if (!m_model.IsReady() && !m_model.Create(period, g)) return 0;
  return CDXOcean::Create(device);
}

void CDXLODStatisticalOcean::ReleaseBuffers() {
  ReleaseAndClear(m_tileVertices);
  ReleaseAndClear(m_tileIndices);
  ReleaseAndClear(m_farVertices);
  ReleaseAndClear(m_farIndices);
}

void CDXLODStatisticalOcean::ReleaseDeviceObjects(CDX3DDevice* device) {
  ReleaseBuffers();
  CDXOcean::ReleaseDeviceObjects(device);
}

void CDXLODStatisticalOcean::OnLostDevice(CDX3DDevice* device) {
  ReleaseBuffers();
  CDXOcean::OnLostDevice(device);
}

BOOL CDXLODStatisticalOcean::RestoreDeviceObjects(CDX3DDevice* device) {
  const CChoppyWaterTile& tile = m_model.GetTile();
  if (m_tileVertices == nullptr) {
    // Each vertex is six floats, a position and a normal (D3DFVF_XYZ | D3DFVF_NORMAL), which is 24
    // bytes. The buffer is dynamic in the default pool because Draw rewrites it each frame;
    // OnLostDevice therefore must release it.
    const UINT bytes = UINT(tile.GetVertices().size() * 24);
    m_tileVertices = device->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                D3DFVF_XYZ | D3DFVF_NORMAL, D3DPOOL_DEFAULT);
  }
  if (m_tileIndices == nullptr) {
    const std::vector<WORD>& indices = tile.GetIndices();
    m_tileIndices = device->CreateIndexBuffer(UINT(indices.size() * sizeof(WORD)), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                              D3DPOOL_MANAGED);
    void* data = nullptr;
    // On any failure, all four buffers are released, so a partial set never survives and the next
    // restore rebuilds them all.
    if (m_tileIndices == nullptr || FAILED(m_tileIndices->Lock(0, 0, &data, 0)) || data == nullptr) {
      ReleaseBuffers();
      return 0;
    }
    std::memcpy(data, indices.data(), indices.size() * sizeof(WORD));
    m_tileIndices->Unlock();
  }
  if (m_farVertices == nullptr) {
    const int n = kFarGridSize;
    // The far grid is n by n points of three floats (12 bytes), spread over -1..1 in x and y on
    // the plane z = -1. They are directions in camera space that DrawFarGrid scales onto the
    // horizon band.
    m_farVertices = device->CreateVertexBuffer(UINT(n * n * 12), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED);
    void* data = nullptr;
    if (m_farVertices == nullptr || FAILED(m_farVertices->Lock(0, 0, &data, 0)) || data == nullptr) {
      ReleaseBuffers();
      return 0;
    }
    auto* v = static_cast<float*>(data);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        *v++ = -1.0f + 2.0f * float(j) / float(n - 1);
        *v++ = -1.0f + 2.0f * float(i) / float(n - 1);
        *v++ = -1.0f;
      }
    }
    m_farVertices->Unlock();
  }
  if (m_farIndices == nullptr) {
    // The far grid uses the flat ocean's snaking strip, and DrawFarGrid's primitive count assumes
    // that layout.
    const std::vector<WORD> strip = BuildFlatGridIndices(kFarGridSize, kFarGridSize);
    m_farIndices = device->CreateIndexBuffer(UINT(strip.size() * sizeof(WORD)), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                             D3DPOOL_MANAGED);
    void* data = nullptr;
    if (m_farIndices == nullptr || FAILED(m_farIndices->Lock(0, 0, &data, 0)) || data == nullptr) {
      ReleaseBuffers();
      return 0;
    }
    std::memcpy(data, strip.data(), strip.size() * sizeof(WORD));
    m_farIndices->Unlock();
  }
  // The tile vertex buffer is only created here, not filled, so its failure is checked last; Draw
  // fills it every frame.
  if (m_tileVertices == nullptr) {
    ReleaseBuffers();
    return 0;
  }
  return CDXOcean::RestoreDeviceObjects(device);
}

void CDXLODStatisticalOcean::ReleasePasses(CDX3DDevice* device) {
  ClearPasses(m_passes);
  ReleaseAndClear(m_farVertexShader);
  ReleaseAndClear(m_farPixelShader);
  CDXOcean::ReleasePasses(device);
}

BOOL CDXLODStatisticalOcean::BuildPasses(CDX3DDevice* device) {
  // Any earlier passes and far shaders are released first, so a rebuild never keeps stale objects.
  ReleasePasses(device);
  if (m_environment == nullptr) return 0;
  const D3DCAPS9& caps = device->GetCaps();
  // The pass needs a vertex shader version above 1.0 and at least the tile program's requirement,
  // and pixel shader 2.0.
  if (caps.VertexShaderVersion < RequiredVertexShaderVersion() || caps.VertexShaderVersion <= D3DVS_VERSION(1, 0) ||
      !m_environment->SupportsPixelShader(device, 2, 0))
    return 0;
  if (!CDXOcean::BuildPasses(device)) return 0;
  const BOOL cap = m_environment->IsWaveTextureEnabled();
  // A separate shadow texture exists only when it is set and is not the refraction target itself.
  const BOOL shadowTex = m_shadow != nullptr && m_shadow != m_refraction;
  SOceanPass pass;
  pass.vertexShader = AssembleVertexShader(device, TileShaderId(), shadowTex, cap);
  pass.pixelShader = CompileSurfacePixelShader(device, shadowTex, cap);
  // Stage 2 is left empty in the recording; Draw binds the ocean texture's current frame there.
  pass.animatedStage = 2;
  m_farVertexShader = AssembleVertexShader(device, 832, shadowTex, cap);
  m_farPixelShader = CompileSimplePixelShader(device, shadowTex);
  if (pass.vertexShader == nullptr || pass.pixelShader == nullptr || m_farVertexShader == nullptr ||
      m_farPixelShader == nullptr) {
    ReleasePass(pass);
    ReleaseAndClear(m_farVertexShader);
    ReleaseAndClear(m_farPixelShader);
    return 0;
  }
  // Mirror addressing for the surface effect where the device allows it, otherwise clamp.
  const DWORD mirror = device->IsTextureAddressSupported(D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR)
                           ? DWORD(D3DTADDRESS_MIRROR)
                           : DWORD(D3DTADDRESS_CLAMP);
  auto stage = [](CDX3DDevice* d, DWORD s, IDirect3DBaseTexture9* t, DWORD address, DWORD filter, DWORD mip) {
    d->SetTexture(s, t);
    d->SetSamplerAddress(s, address, address);
    d->SetSamplerFilter(s, filter, filter);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, mip);
  };
  IDirect3DStateBlock9* blocks[2] = {nullptr, nullptr};
  // The same state is recorded twice. Draw captures the second block to save the device state
  // before applying the first, then applies the second again to put that state back.
  for (IDirect3DStateBlock9*& block : blocks) {
    if (!BeginPassRecording(device)) break;
    device->SetVertexShader(pass.vertexShader);
    device->SetPixelShader(pass.pixelShader);
    device->SetAlphaBlendEnable(0);
    device->SetFogEnable(0);
    device->SetTableFog(0);
    device->GetD3DDevice()->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
    IDirect3DBaseTexture9* shoal = nullptr;
    bool ownShoal = false;
    // Shoal mode 1 samples the environment's depth map with point filtering; any other mode
    // samples the ocean's own shoal texture linearly.
    if (m_environment->GetShoalMode() == 1) {
      SShoalDepthTexture* holder = m_environment->GetShoalDepthMap();
      if (holder != nullptr && holder->texture != nullptr) shoal = holder->texture->PrepareFrame(device, 0, 0);
    } else {
      shoal = m_shoal;
      ownShoal = true;
    }
    stage(device, 0, shoal, D3DTADDRESS_CLAMP, ownShoal ? D3DTEXF_LINEAR : D3DTEXF_POINT, D3DTEXF_NONE);
    stage(device, 1, m_environment->IsRefractionEnabled() ? m_refraction : nullptr, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR,
          D3DTEXF_NONE);
    stage(device, 3, m_environment->IsReflectionEnabled() ? m_reflection : nullptr, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR,
          D3DTEXF_NONE);
    stage(device, 5, m_environment->IsSunReflectionDetailed() ? m_shadow : nullptr, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR,
          D3DTEXF_NONE);
    stage(device, 2, nullptr, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    stage(device, 4, m_surfaceEffect, mirror, D3DTEXF_LINEAR, D3DTEXF_NONE);
    if (m_fadeRamp != nullptr) stage(device, 7, m_fadeRamp, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    block = EndPassRecording(device);
    if (block == nullptr) break;
  }
  pass.apply = blocks[0];
  pass.restore = blocks[1];
  // When either recording fails, the shaders and any recorded block are released and no pass is
  // kept, so Draw returns early.
  if (pass.apply == nullptr || pass.restore == nullptr) {
    ReleasePass(pass);
    ReleaseAndClear(m_farVertexShader);
    ReleaseAndClear(m_farPixelShader);
    return 0;
  }
  m_passes.push_back(pass);
  return 1;
}

// --- frame ----------------------------------------------------------------------------------------

void CDXLODStatisticalOcean::Advance(float seconds) {
  const D3DXVECTOR4 wind = m_environment != nullptr ? m_environment->GetWindVector() : D3DXVECTOR4(0, 0, 0, 0);
  m_model.Advance(seconds, wind);
  const D3DXVECTOR4 w = m_model.GetWind();
  // After the first frame, a step longer than one second counts as one second for the scroll, so a
  // long stall does not make the texture jump.
  AdvanceTextureScroll(m_scroll, w, m_firstFrame ? seconds : std::min(seconds, 1.0f));
  m_firstFrame = false;
}

void CDXLODStatisticalOcean::AnchorCamera(CCamera* camera) {
  const D3DXVECTOR4 eye = camera->GetEye();
  // The model picks an origin near the eye, and the camera is moved by minus that origin in x and
  // z. Everything after this is drawn around the model's origin; the shoal and ring constants
  // subtract the same origin.
  m_model.AnchorAt(eye);
  const D3DXVECTOR4& origin = m_model.GetOrigin();
  camera->Translate(D3DXVECTOR4(-origin.x, 0.0f, -origin.z, 0.0f));
}

void CDXLODStatisticalOcean::FillTileVertices(float* out) const {
  FillWaterTileVertices(m_model.GetTile(), out);
}

void FillWaterTileVertices(const CStatisticalWaterTile& tile, float* out) {
  // Writes six floats per vertex in the 24-byte layout that RestoreDeviceObjects sized the buffer
  // for; `out` must hold that many.
  for (const SWaterTileVertex& v : tile.GetVertices()) {
    *out++ = v.position.x;
    *out++ = v.position.y;
    *out++ = v.position.z;
    *out++ = v.normal.x;
    *out++ = v.normal.y;
    *out++ = v.normal.z;
  }
}

void CDXLODStatisticalOcean::SetPassConstants(CDX3DDevice* device, const CCamera& camera) {
  IDirect3DDevice9* d3d = device->GetD3DDevice();
  D3DXMATRIX viewProjection, vpT;
  device->BuildViewProjectionRH(&viewProjection, &camera);
  D3DXMatrixTranspose(&vpT, &viewProjection);
  // c4..c7 hold the transposed view-projection for row-vector products, and c12..c14 hold the
  // first three rows of the untransposed matrix.
  SetVS(device, 4, &vpT._11, 4);
  SetVS(device, 12, &viewProjection._11, 3);
  // Pixel c4 and c5 are the first two rows of the transposed view-projection with their y terms
  // zeroed, so a point's height does not change the screen x and y they produce.
  const float rows[8] = {vpT._11, 0.0f, vpT._13, vpT._14, vpT._21, 0.0f, vpT._23, vpT._24};
  d3d->SetPixelShaderConstantF(4, rows, 2);
  const CParallelLight* sun = m_environment->GetSunLight();
  if (m_environment->IsSunReflectionEnabled() && sun != nullptr) {
    const D3DCOLORVALUE colour = sun->GetColor();
    const D3DVECTOR dir = sun->GetDirection();
    // The light is reversed so the shaders get the direction toward the sun. If sun reflection is
    // off, c15 and c16 keep whatever was set last.
    const float c15[4] = {colour.r, colour.g, colour.b, m_environment->GetSpecularPower()};
    // The specular scale lets the weather dim the highlight, as in the
    // other oceans.
    const float c16[4] = {-dir.x, -dir.y, -dir.z, m_environment->GetSpecularScale()};
    SetVS(device, 15, c15);
    SetVS(device, 16, c16);
  }
  const D3DXVECTOR4 eye = camera.GetEye();
  float c18[4] = {0, 0, 0, 0};
  SShoalDepthTexture* shoal = GetShoalSource() == 1 ? m_environment->GetShoalDepthTexture() : nullptr;
  // c18 places the shoal map relative to the model origin and the eye height, with 1/width as a
  // scale; a missing or empty map leaves it all zero.
  if (shoal != nullptr && shoal->width > 0) {
    const D3DXVECTOR4& origin = m_model.GetOrigin();
    c18[0] = shoal->cornerX - origin.x;
    c18[1] = -shoal->depth - eye.y;
    c18[2] = shoal->cornerZ - origin.z;
    c18[3] = 1.0f / shoal->width;
  }
  SetVS(device, 18, c18);
  const float c19[4] = {eye.x, eye.y, eye.z, 1.0f};
  SetVS(device, 19, c19);
  const float c20[4] = {0, 1, 0, GetSeaLevel() - eye.y};
  SetVS(device, 20, c20);
  const D3DCOLORVALUE lit = LitColor(m_environment->GetWaterColor());
  const D3DCOLORVALUE deep = LitColor(m_environment->GetDeepWaterColor());
  SetVS(device, 28, &lit.r);
  SetVS(device, 29, &deep.r);
  const DWORD fog = device->GetStateBlock().fogColor;
  // The fog colour is an ARGB DWORD unpacked to 0..1. For example, 0xFF8040C0 gives r 128/255, g
  // 64/255, b 192/255 and a 1.
  const float c10[4] = {float((fog >> 16) & 0xFF) / 255.0f, float((fog >> 8) & 0xFF) / 255.0f,
                        float(fog & 0xFF) / 255.0f, float(fog >> 24) / 255.0f};
  d3d->SetPixelShaderConstantF(10, c10, 1);
  d3d->SetPixelShaderConstantF(11, m_scroll, 1);
  D3DCOLORVALUE light{1, 1, 1, 1};
  if (sun != nullptr) {
    light = sun->GetColor();
    // Each channel is the sun colour plus twice the ambient, capped at 1; colour 0.6 with ambient
    // 0.3 gives 1.2 and becomes 1.
    light.r = std::min(1.0f, light.r + 2.0f * sun->GetAmbient().r);
    light.g = std::min(1.0f, light.g + 2.0f * sun->GetAmbient().g);
    light.b = std::min(1.0f, light.b + 2.0f * sun->GetAmbient().b);
    light.a = std::min(1.0f, light.a + 2.0f * sun->GetAmbient().a);
  }
  d3d->SetPixelShaderConstantF(3, &light.r, 1);
  // The wind over (half the largest wave height)^2; nothing on a calm sea.
  float c52[4] = {0, 0, 0, 0};
  const float h = m_model.GetMaxWaveHeight() / 2;
  const D3DXVECTOR4& w = m_model.GetWind();
  const float length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  if (h > 0 && length > 0) {
    // For example, a largest wave height of 4 gives h = 2, and wind (3, 0, 4) has length 5, so s =
    // 1/20 and c52 = (0.15, 0, 0.2).
    const float s = 1.0f / (h * h * length);
    c52[0] = w.x * s;
    c52[1] = w.y * s;
    c52[2] = w.z * s;
  }
  SetVS(device, 52, c52);
  const float size = m_distances[2];
  // c53 holds 2 over the distance in m_distances[2], the same scale in x and y.
  const float c53[4] = {2.0f / size, 2.0f / size, 0.0f, 0.0f};
  SetVS(device, 53, c53);
  // Horizon terms: the fade toward the far grid over the last quarter of
  // the tiles' reach, and the camera's height, pitch and that reach.
  const float d2 = m_plan.d2 > 0 ? m_plan.d2 : 4.0f * m_distances[0];
  const float reach = d2 + 0.001f * d2;
  // The fade is (distance - 0.75 reach) / (0.25 reach), which is 0 at three quarters of the reach
  // and 1 at the reach. For example, d2 = 1000 gives a reach of 1001 and a fade starting at
  // 750.75.
  const float c30[4] = {0.75f * reach, 1.0f / (0.25f * reach), 0.0f, 0.0f};
  const float c31[4] = {eye.y - GetSeaLevel(), -camera.GetViewMatrix()._23, reach, 0.0f};
  SetVS(device, 30, c30);
  SetVS(device, 31, c31);
  SetShaderConstants(device);
}

void CDXLODStatisticalOcean::Draw(CDX3DDevice* device) {
  m_drawCount = 0;
  if (device == nullptr || device->GetD3DDevice() == nullptr || m_environment == nullptr) return;
  CCamera* current = device->GetCamera();
  if (current == nullptr || m_passes.empty() || m_tileVertices == nullptr || m_tileIndices == nullptr) return;
  IDirect3DDevice9* d3d = device->GetD3DDevice();

  // The anchored copy is moved, not the device's camera, so other drawing keeps the world
  // coordinates.
  CCamera camera(*current);
  AnchorCamera(&camera);
  void* data = nullptr;
  const CChoppyWaterTile& tile = m_model.GetTile();
  const UINT vertexCount = UINT(tile.GetVertices().size());
  // The discard lock replaces the dynamic buffer's contents whole; if the lock fails, the frame
  // draws no ocean at all.
  if (FAILED(m_tileVertices->Lock(0, 0, &data, D3DLOCK_DISCARD)) || data == nullptr) return;
  FillTileVertices(static_cast<float*>(data));
  m_tileVertices->Unlock();

  device->SetTexture(0, nullptr);
  const SOceanPass& pass = m_passes.front();
  // The saving block is captured before the pass state is applied, so it holds the device state
  // from before the ocean.
  pass.restore->Capture();
  pass.apply->Apply();
  // Under shader emulation, the emulated vertex program is brought in line with the state the
  // block applied.
  if (device->IsShaderEmulation()) device->SyncVertexShaderKey();
  BindOceanTextureFrame(device, DWORD(pass.animatedStage), m_model.GetTime());

  const D3DVIEWPORT9& viewport = device->GetViewport();
  const float aspect = viewport.Height > 0 ? float(viewport.Width) / float(viewport.Height) : 1.0f;
  // The result is not checked: a failed plan has an empty tile list, so the loop below draws
  // nothing and only the far grid is drawn.
  PlanOceanTiles(camera, aspect, GetSeaLevel(), m_model.GetTileSize(), m_model.GetMaxWaveHeight(), &m_plan);
  SetPassConstants(device, camera);
  SetTileConstants(device);
  // Without a reflection in use, pixel c9 holds the sky colour instead.
  if (!IsReflectionInUse()) {
    const D3DCOLORVALUE sky = m_environment->GetSkyColor();
    d3d->SetPixelShaderConstantF(9, &sky.r, 1);
  }

  device->SetVertexFormat(D3DFVF_XYZ | D3DFVF_NORMAL);
  device->SetStreamSource(0, m_tileVertices, 24);
  device->SetIndices(m_tileIndices);
  const float half = m_model.GetTileSize() / 2;
  for (const SOceanTileDraw& t : m_plan.tiles) {
    D3DXMATRIX translation, transposed;
    // Each tile is moved to its centre at sea level, which means the tile mesh is centred on its
    // own origin.
    D3DXMatrixTranslation(&translation, t.x + half, GetSeaLevel(), t.z + half);
    D3DXMatrixTranspose(&transposed, &translation);
    SetVS(device, 0, &transposed._11, 4);
    // The cache keeps the translation as its world transform for whoever
    // reads it back; the tile program reads it from c0..c3 only, so it is
    // never uploaded over c9..c12 (c12 holds a view-projection row).
    if (device->GetShaderMode() == 2)
      device->GetD3DDevice()->SetTransform(D3DTS_WORLD, &translation);
    else
      device->SetWorldMatrix(&translation);
    const SWaterTileDraw& draw = tile.GetDraw(t.level, t.levelX, t.levelZ);
    // A level combination with no triangles in the tile is skipped and does not count as a draw.
    if (draw.primitiveCount == 0) continue;
    device->DrawIndexed(D3DPT_TRIANGLESTRIP, 0, vertexCount, draw.startIndex, draw.primitiveCount);
    ++m_drawCount;
  }
  DrawFarGrid(device, camera);
  // The pass's restore block puts the device's shaders back behind the
  // cache; the cache lets go of the grid's so the next frame sends them again.
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  if (pass.animatedStage >= 0) device->SetTexture(DWORD(pass.animatedStage), nullptr);
  pass.restore->Apply();
  if (device->IsShaderEmulation()) device->SyncVertexShaderKey();
}

void CDXLODStatisticalOcean::DrawFarGrid(CDX3DDevice* device, const CCamera& camera) {
  if (m_farVertices == nullptr || m_farIndices == nullptr) return;
  const D3DSURFACE_DESC& back = device->GetBackBufferDesc();
  const D3DVIEWPORT9& viewport = device->GetViewport();
  const float aspect = viewport.Height > 0 ? float(viewport.Width) / float(viewport.Height) : 1.0f;
  SFarGridBand band;
  const float d2 = m_plan.d2 > 0 ? m_plan.d2 : 4.0f * m_distances[0];
  if (!ComputeFarGridBand(camera, GetSeaLevel(), d2, float(back.Width), float(back.Height), aspect, &band)) return;
  D3DXMATRIX s, g, gT;
  // The unit grid is scaled to the band's half width and half height and moved to the band's
  // centre row. CameraToWorld then turns these view-plane points into world directions from the
  // eye.
  D3DXMatrixScaling(&s, band.halfWidth, (band.high - band.low) / 2, 1.0f);
  s._42 = (band.high + band.low) / 2;
  const D3DXMATRIX t = CameraToWorld(camera);
  D3DXMatrixMultiply(&g, &s, &t);
  D3DXMatrixTranspose(&gT, &g);
  SetVS(device, 0, &gT._11, 4);
  // The format first: setting it afterwards would switch the cache back to
  // fixed function and take the grid's vertex shader off the device.
  device->SetVertexFormat(D3DFVF_XYZ);
  device->SetVertexShader(m_farVertexShader);
  device->SetPixelShader(m_farPixelShader);
  device->SetStreamSource(0, m_farVertices, 12);
  device->SetIndices(m_farIndices);
  const int n = kFarGridSize;
  // (n-1)(2n+1)-3 triangles cover the snaking strip; n = 2 gives 2, the two triangles of one quad.
  device->DrawIndexed(D3DPT_TRIANGLESTRIP, 0, UINT(n * n), 0, UINT((n - 1) * (2 * n + 1) - 3));
  ++m_drawCount;
}

// --- ship wake --------------------------------------------------------------------------------------

float WakeCosine(float angle) {
  // The table holds 1024 cosines over a quarter turn and is filled once, on the first call,
  // through the static initializer.
  static float table[1024];
  static const bool built = [] {
    for (int i = 0; i < 1024; ++i) table[i] = std::cos(float(i) * 1.5707963f / 1024.0f);
    return true;
  }();
  (void)built;
  // Non-finite angles return 1, as for an angle of 0.
  if (!std::isfinite(angle)) return 1.0f;
  // The angle is counted in 1024ths of a quarter turn and wrapped into 0..4095. For example, angle
  // pi gives 2048, which is quadrant 2 and index 0, so -1. An angle of -0.001 floors to -1, which
  // wraps to 4095, quadrant 3 and index 1023, so table[0] = 1.
  const double steps = std::floor(double(angle) * 1024.0 / 1.5707963267948966);
  const int64_t k = int64_t(std::fmod(steps, 4096.0) + (steps < 0 ? 4096.0 : 0.0));
  const int i = int(k & 1023), quadrant = int((k >> 10) & 3);
  // The quadrant mirrors and negates the quarter-turn table: the second and third quarters are
  // negative, and the second and fourth read the table backwards.
  switch (quadrant) {
    case 0:
      return table[i];
    case 1:
      return -table[1023 - i];
    case 2:
      return -table[i];
    default:
      return table[1023 - i];
  }
}

void CDXLODStatisticalOceanWithShip::UpdateShip(const D3DXVECTOR4& position, float amplitude, float time,
                                                float frequency) {
  SWakeRing ring;
  ring.centre = position;
  ring.amplitude = amplitude;
  // Every ring, including the new one, loses one unit below, so age counts calls to UpdateShip
  // rather than time.
  ring.age = kRingAge + 1.0f;  // aged below with the others
  ring.phase = time * frequency;
  m_rings.push_back(ring);
  // Beyond kMaxRings, the oldest ring (the first) is dropped.
  if (m_rings.size() > size_t(kMaxRings)) m_rings.erase(m_rings.begin());
  for (SWakeRing& r : m_rings) {
    r.age -= 1.0f;
    r.relative = D3DXVECTOR4(r.centre.x - position.x, r.centre.y - position.y, r.centre.z - position.z, 0.0f);
    // fraction runs from 1 at birth down to 0. The outer radius grows from 0 to kLargestRing, the
    // inner radius stays at 0.65 of it, and the strength fades with the fraction.
    r.fraction = r.age / kRingAge;
    r.outer = (1.0f - r.fraction) * kLargestRing;
    r.outer2 = r.outer * r.outer;
    r.inner = 0.65f * r.outer;
    r.inner2 = r.inner * r.inner;
    r.strength = r.amplitude * r.fraction;
  }
  // Rings that have aged out are removed after the update, so none of age 0 or less stays.
  m_rings.erase(std::remove_if(m_rings.begin(), m_rings.end(), [](const SWakeRing& r) { return r.age <= 0.0f; }),
                m_rings.end());
  // The bounding circle: around the rings' centres' box.
  if (m_rings.empty()) {
    m_bounds = D3DXVECTOR4(0, 0, 0, 0);
    return;
  }
  float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
  for (const SWakeRing& r : m_rings) {
    minX = std::min(minX, r.centre.x - r.outer);
    maxX = std::max(maxX, r.centre.x + r.outer);
    minZ = std::min(minZ, r.centre.z - r.outer);
    maxZ = std::max(maxZ, r.centre.z + r.outer);
  }
  // The centre is the middle of the box that holds all rings. The radius is the largest centre
  // distance plus that ring's outer radius, so every ring lies inside. The z centre is stored in
  // the second slot.
  const float cx = (minX + maxX) / 2, cz = (minZ + maxZ) / 2;
  float radius = 0;
  for (const SWakeRing& r : m_rings) radius = std::max(radius, std::hypot(r.centre.x - cx, r.centre.z - cz) + r.outer);
  m_bounds = D3DXVECTOR4(cx, cz, radius, 0);
}

void CDXLODStatisticalOceanWithShip::SetTileConstants(CDX3DDevice* device) {
  IDirect3DDevice9* d3d = device->GetD3DDevice();
  // c100 holds 0.001, the largest ring radius and the wave number for the tile program.
  const float c100[4] = {0.001f, kLargestRing, kWaveNumber, 0.0f};
  d3d->SetVertexShaderConstantF(100, c100, 1);
  const D3DXVECTOR4& origin = m_model.GetOrigin();
  int count = 0;
  for (const SWakeRing& r : m_rings) {
    const float ring[8] = {
        r.centre.x - origin.x, r.centre.z - origin.z, r.inner2, r.outer2, r.strength * 0.0001f, r.phase, 0.0f, 0.0f};
    d3d->SetVertexShaderConstantF(UINT(101 + 2 * count), ring, 2);
    ++count;
  }
  // The integer loop constant is (iterations, start, step); the loop runs once per ring, starting
  // at 0 and stepping 2 registers.
  const int loop[4] = {count, 0, 2, 0};
  d3d->SetVertexShaderConstantI(0, loop, 1);
}

float CDXLODStatisticalOceanWithShip::RingHeight(float x, float z) const {
  float h = 0;
  for (const SWakeRing& r : m_rings) {
    const float dx = x - r.centre.x, dz = z - r.centre.z;
    const float d2 = dx * dx + dz * dz;
    // Only points inside a ring's annulus, between the inner and outer radius, are lifted by that
    // ring.
    if (d2 < r.inner2 || d2 > r.outer2) continue;
    const float d = std::sqrt(d2);
    // The height fades toward the outer edge, (kLargestRing - d) times the scaled strength, the
    // same scale SetTileConstants uploads. Contributions of 0.001 or less are dropped.
    const float c = (kLargestRing - d) * r.strength * 0.0001f;
    if (c <= 0.001f) continue;
    // Each ring adds a cosine wave running outward from its centre. x and z are compared with the
    // stored ring centres, with no origin subtracted.
    h += c * WakeCosine(r.phase - d * kWaveNumber);
  }
  return h;
}
