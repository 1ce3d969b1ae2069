/*
 * Blurs a texture in two passes, horizontal into an intermediate render target and then vertical
 * back into the source. Each pass draws full-target quads additively with texture coordinates
 * shifted by fractional texel offsets, so linear filtering averages neighbouring texels. Create
 * stores the settings and registers with the device; RestoreDeviceObjects rebuilds the target and
 * buffers, which Apply needs. Two-stage mode, when lerp and enough stages and textures exist,
 * mixes the two shifted samples per quad in the texture stages.
 */
#include "ocean/DXBlurTexture.h"

#include <cstring>

#include "render/DX3DDevice.h"
#include "render/ReleaseAndClear.h"

namespace {

// Pretransformed positions; the diffuse colour carries the quad weight, and the two coordinate
// sets are the minus- and plus-shifted samples.
constexpr DWORD kBlurFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

struct SBlurVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u0, v0, u1, v1;
};
// Four position floats, one DWORD and four coordinate floats make the 36-byte stride.
static_assert(sizeof(SBlurVertex) == 36);

}  // namespace

CDXBlurTexture::~CDXBlurTexture() {
  ReleaseObjects();
}

// For example, taps 4 in one-stage mode gives c 128 and n 9: quads {0.67, 42}, {2.5, 56} and {4,
// 28}. One-stage mode draws each quad twice, once per coordinate set, so it uses 128 where
// two-stage's averaged pair uses 255.
std::vector<CDXBlurTexture::SQuad> CDXBlurTexture::Quads(unsigned taps, bool twoStage) {
  std::vector<SQuad> quads;
  const unsigned c = twoStage ? 255 : 128;
  const unsigned n = 2 * taps + 1;
  quads.push_back({2.0f / 3.0f, static_cast<BYTE>(3 * c / n)});
  for (unsigned f = 2; f < taps; f += 2) quads.push_back({float(f) + 0.5f, static_cast<BYTE>(4 * c / n)});
  if (taps % 2 == 0) quads.push_back({float(taps), static_cast<BYTE>(2 * c / n)});
  return quads;
}

BOOL CDXBlurTexture::Create(CDX3DDevice* device, int width, int height, D3DFORMAT format, unsigned taps) {
  if (device == nullptr) return 0;
  m_width = width;
  m_height = height;
  m_format = format;
  m_taps = taps;
  // Registration happens only once, even if Create is called again.
  if (!IsLinked()) device->AddDeviceMemory(this);
  return RestoreDeviceObjects(device);
}

BOOL CDXBlurTexture::RestoreDeviceObjects(CDX3DDevice* device) {
  // Old objects go first, so restoring again after a lost device starts clean; bad settings return
  // 0 holding nothing.
  ReleaseObjects();
  if (device == nullptr || m_taps == 0 || m_width <= 0 || m_height <= 0) return 0;
  m_twoStage = (device->GetCaps().TextureOpCaps & D3DTEXOPCAPS_LERP) && device->GetFreeTextureStageCount() >= 3 &&
               device->GetFreeTextureCount() >= 2;
  m_intermediate = device->CreateTexture(m_width, m_height, 1, D3DUSAGE_RENDERTARGET, m_format, D3DPOOL_DEFAULT);
  if (m_intermediate == nullptr) return 0;
  const std::vector<SQuad> quads = Quads(m_taps, m_twoStage);
  const UINT n = static_cast<UINT>(quads.size());
  // The buffer holds 2 directions × n quads × 4 vertices, but the index buffer holds only n quads,
  // reused by both passes through the base vertex index.
  m_vertices =
      device->CreateVertexBuffer(2 * n * 4 * sizeof(SBlurVertex), D3DUSAGE_WRITEONLY, kBlurFvf, D3DPOOL_MANAGED);
  m_indices = device->CreateIndexBuffer(6 * n * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED);
  void* vertexData = nullptr;
  void* indexData = nullptr;
  if (m_vertices == nullptr || m_indices == nullptr || FAILED(m_vertices->Lock(0, 0, &vertexData, 0)) ||
      vertexData == nullptr) {
    ReleaseObjects();
    return 0;
  }
  const float du = 1.0f / float(m_width), dv = 1.0f / float(m_height);
  // A half-texel offset aligns texel centres with pixel centres for pretransformed quads.
  const float u0 = 0.5f * du, v0 = 0.5f * dv;
  auto* v = static_cast<SBlurVertex*>(vertexData);
  for (int direction = 0; direction < 2; ++direction) {
    for (const SQuad& quad : quads) {
      // The weight goes into all four ARGB bytes, e.g. 42 becomes 0x2A2A2A2A.
      const DWORD colour = quad.weight * 0x01010101u;
      const float su = direction == 0 ? quad.shift * du : 0.0f;
      const float sv = direction == 1 ? quad.shift * dv : 0.0f;
      const float xs[4] = {0, float(m_width), 0, float(m_width)};
      const float ys[4] = {0, 0, float(m_height), float(m_height)};
      const float us[4] = {u0, 1 + u0, u0, 1 + u0};
      const float vs[4] = {v0, v0, 1 + v0, 1 + v0};
      // Corners run top-left, top-right, bottom-left, bottom-right, matching the 0,1,2 and 1,2,3
      // triangles below.
      for (int k = 0; k < 4; ++k) *v++ = {xs[k], ys[k], 0, 1, colour, us[k] - su, vs[k] - sv, us[k] + su, vs[k] + sv};
    }
  }
  m_vertices->Unlock();
  if (FAILED(m_indices->Lock(0, 0, &indexData, 0)) || indexData == nullptr) {
    ReleaseObjects();
    return 0;
  }
  auto* index = static_cast<WORD*>(indexData);
  for (UINT i = 0; i < n; ++i) {
    const WORD b = static_cast<WORD>(4 * i);
    const WORD quad[6] = {b, WORD(b + 1), WORD(b + 2), WORD(b + 1), WORD(b + 2), WORD(b + 3)};
    std::memcpy(index + 6 * i, quad, sizeof quad);
  }
  m_indices->Unlock();
  return 1;
}

void CDXBlurTexture::Apply(CDX3DDevice* device, IDirect3DTexture9* texture) {
  if (device == nullptr || texture == nullptr || m_intermediate == nullptr) return;
  IDirect3DDevice9* d3d = device->GetD3DDevice();
  // This must match the quad count RestoreDeviceObjects built from the same taps and mode.
  const UINT n = static_cast<UINT>(Quads(m_taps, m_twoStage).size());
  device->SetZEnable(0);
  device->SetZWriteEnable(0);
  device->SetAlphaTestEnable(0);
  device->SetLighting(0);
  device->SetAlphaBlendEnable(1);
  // ONE/ONE blending sums every quad's weighted samples onto the cleared target.
  device->SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE);
  device->SetVertexFormat(kBlurFvf);
  const DWORD samplers = m_twoStage ? 2 : 1;
  for (DWORD s = 0; s < samplers; ++s) {
    device->SetSamplerFilter(s, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    device->SetSamplerAddress(s, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  }
  if (m_twoStage) {
    device->SetTextureStageCount(3);
    device->SetTextureFactorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
    // Stage 0 takes the minus sample, stage 1 lerps toward the plus sample by the 0.5 factor, and
    // stage 2 multiplies by the diffuse weight.
    device->SetTextureStageOps(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                               D3DTA_CURRENT);
    device->SetColorOp(1, D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_CURRENT);
    device->SetAlphaOp(1, D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG0, D3DTA_TFACTOR);
    device->SetTextureStageOps(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_DIFFUSE,
                               D3DTA_CURRENT);
    device->SetTexCoordIndex(0, 0);
    device->SetTexCoordIndex(1, 1);
  } else {
    device->SetTextureStageCount(1);
    device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_DIFFUSE);
  }
  device->SetStreamSource(0, m_vertices, sizeof(SBlurVertex));
  device->SetIndices(m_indices);

  IDirect3DSurface9* kept = device->GetRenderTarget(0);
  auto pass = [&](IDirect3DTexture9* source, IDirect3DTexture9* target, UINT firstQuad) {
    IDirect3DSurface9* level = nullptr;
    // A target without a surface skips its pass.
    if (FAILED(target->GetSurfaceLevel(0, &level)) || level == nullptr) return;
    device->SetRenderTarget(level);
    device->Clear(D3DCLEAR_TARGET, D3DCOLOR(0), 1.0f, 0);
    device->SetViewport(0, 0, m_width, m_height);
    device->ApplyCamera();
    device->SetTexture(0, source);
    if (m_twoStage) device->SetTexture(1, source);
    if (device->BeginScene()) {
      const UINT base = firstQuad * 4;
      if (m_twoStage) {
        d3d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(base), 0, 4 * n, 0, 2 * n);
      } else {
        // Each draw uses one coordinate set, so two additive draws add both shifted samples.
        for (DWORD set = 0; set < 2; ++set) {
          device->SetTexCoordIndex(0, set);
          d3d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(base), 0, 4 * n, 0, 2 * n);
        }
        device->SetTexCoordIndex(0, 0);
      }
      device->EndScene();
    }
    device->SetTexture(0, nullptr);
    if (m_twoStage) device->SetTexture(1, nullptr);
    level->Release();
  };
  // The horizontal quads (0 to n-1) render into the intermediate, then the vertical quads (n to
  // 2n-1) render back into the source, which therefore must accept being a render target.
  pass(texture, m_intermediate, 0);
  pass(m_intermediate, texture, n);
  if (kept != nullptr) {
    device->SetRenderTarget(kept);
    kept->Release();
  }
  device->ResetViewport();
  device->ApplyCamera();
  device->SetLighting(1);
  device->SetZEnable(1);
  device->SetZWriteEnable(1);
  device->SetDefaultTextureStage();
}

void CDXBlurTexture::OnLostDevice(CDX3DDevice*) {
  ReleaseObjects();
}

void CDXBlurTexture::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseObjects();
  // Unlinking lets a later Create register again.
  Unlink();
}

void CDXBlurTexture::ReleaseObjects() {
  ReleaseAndClear(m_intermediate);
  ReleaseAndClear(m_vertices);
  ReleaseAndClear(m_indices);
}
