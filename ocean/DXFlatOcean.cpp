/*
 * Draws a flat sea as a grid of screen rows stretched over the band of the view plane where the
 * sea plane can be seen, and shades it by replaying recorded pass state blocks.
 * RestoreDeviceObjects fills managed vertex and index buffers with the grid: rows placed by
 * GridRowY, joined into one snaking triangle strip. BuildPasses then records m_passes and keeps
 * m_passIds in step with them. It tries pass sets in falling order of device capability, from one
 * ps 2.0 pass down to a single fixed-function stage, and keeps the first that records (and
 * validates, where asked). Each frame Draw wraps the camera into one period, clips the band, loads
 * shader constants and replays every pass in order.
 */
#include "ocean/DXFlatOcean.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/MathUtil.h"
#include "ocean/OceanEnvironment.h"
#include "ocean/ShoalDepthTexture.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "render/Light.h"
#include "render/ReleaseAndClear.h"

namespace {

// True when the device lists the given texture-stage operation among its TextureOpCaps bits.
bool HasOp(CDX3DDevice* device, DWORD cap) {
  return (device->GetCaps().TextureOpCaps & cap) != 0;
}
// Number of texture blend stages the device can chain; DisableStageIfPresent never touches a stage
// index at or above it.
DWORD Stages(CDX3DDevice* device) {
  return device->GetCaps().MaxTextureBlendStages;
}
// Whether D3DTA_TEMP may be used as a stage argument or result, which the TEMP pass variants need
// to hold one colour while later stages compute another.
bool HasTempArg(CDX3DDevice* device) {
  return (device->GetCaps().PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0;
}

// Writes one four-float vertex shader constant register, starting at v.
void SetVS(CDX3DDevice* device, const float* v, int reg) {
  device->GetD3DDevice()->SetVertexShaderConstantF(reg, v, 1);
}

}  // namespace

// --- grid --------------------------------------------------------------------------------------

float FlatGridRowY(int i, int rows) {
  // Maps row i to a height from 1 at row 0 down to -1 at the last row: rows 0 to 4 are a quarter
  // step apart, row 5 half a step further, then whole steps g. Rows must exceed 5 for g to be
  // positive. For rows = 9, g = 0.5 and the rows sit at 1, 0.875, 0.75, 0.625, 0.5, 0.25, 0, -0.5,
  // -1.
  const float g = 2.0f / float(rows - 5);
  float h;
  if (i <= 4)
    h = 0.25f * g * float(i);
  else if (i == 5)
    h = 1.5f * g;
  else
    h = float(i - 4) * g;
  return 1.0f - h;
}

// Builds one triangle strip for the whole grid, with row i holding vertices i*c to (i+1)*c-1. Even
// row pairs run left to right and odd ones right to left. Each pair after the first begins by
// repeating the strip's last index, and the degenerate triangles this makes join the pairs. For 3
// columns and 3 rows: 0 3 1 4 2 5, then 5, then 5 8 4 7 3 6, 13 indices. Indices are WORD, so
// columns * rows must stay within 65536.
std::vector<WORD> BuildFlatGridIndices(int columns, int rows) {
  std::vector<WORD> out;
  // Fewer than one column or two rows gives no strip and an empty list.
  if (columns < 1 || rows < 2) return out;
  // Each pair takes 2c indices and every pair after the first one more, so this reserve is one
  // above the exact count (rows - 1) * 2c + rows - 2.
  out.reserve(size_t(rows - 1) * (2 * columns + 1));
  const int c = columns;
  for (int i = 0; i + 1 < rows; ++i) {
    if (i % 2 == 0) {
      // i*c is the first vertex of row i, where the previous right-to-left pair ended.
      if (i > 0) out.push_back(static_cast<WORD>(i * c));
      for (int j = 0; j < c; ++j) {
        out.push_back(static_cast<WORD>(i * c + j));
        out.push_back(static_cast<WORD>((i + 1) * c + j));
      }
    } else {
      // (i+1)*c - 1 is the last vertex of row i, where the previous left-to-right pair ended.
      out.push_back(static_cast<WORD>((i + 1) * c - 1));
      for (int j = 0; j < c; ++j) {
        out.push_back(static_cast<WORD>((i + 1) * c - 1 - j));
        out.push_back(static_cast<WORD>((i + 2) * c - 1 - j));
      }
    }
  }
  return out;
}

// Narrows the view-plane range [low, high] to the part where rays from the eye meet the sea plane
// between the near and far distances, and sets the band width. m is the view matrix's _23 term and
// s is sqrt(1 - m*m). Returns false when the sea cannot be in view.
bool ComputeFlatOceanBand(const CCamera& camera, float seaLevel, float far, float backWidth, float backHeight,
                          float viewportAspect, SFlatOceanBand* band) {
  const float m = camera.GetViewMatrix()._23;
  const float s = std::sqrt(std::max(0.0f, 1.0f - m * m));
  const float v = camera.GetViewPlaneSize();
  const float w = std::max(backWidth, 1.0f), h = std::max(backHeight, 1.0f);
  // The width is padded by (w + 2) / w, two back-buffer columns' worth, and the height by v/h on
  // each side, so rounding at the grid edges leaves no gap.
  band->width = camera.GetAspect() * v * viewportAspect * (w + 2.0f) / w;
  band->low = -(v / 2 + v / h);
  band->high = v / 2 + v / h;
  if (s > 1e-6f) {
    const float eyeY = camera.GetEye().y;
    // t(d) is the view-plane height at which the sea plane is crossed at distance d. With m = 0, s
    // = 1, eye height 10, sea level 0 and v = 1: t(1000) = -0.01 and t(1) = -10, so the band's top
    // is cut from about 0.5 to -0.01 and its bottom stays the padded -0.5.
    auto t = [&](float d) { return (seaLevel + d * m - eyeY) / (d * s); };
    // near is kept at least 1e-6 so d*s never divides by zero.
    float t1 = t(far), t2 = t(std::max(camera.GetNear(), 1e-6f));
    if (t1 > t2) std::swap(t1, t2);
    // If the view and the sea's range do not overlap, there is nothing to draw.
    if (band->low > t2 || band->high < t1) return false;
    band->high = std::min(band->high, t2);
    band->low = std::max(band->low, t1);
    return true;
  }
  // With s near zero, t cannot be taken; the whole padded band is kept only when m is not
  // negative.
  return m >= 0;
}

// --- lifecycle ---------------------------------------------------------------------------------

CDXFlatOcean::~CDXFlatOcean() {
  // Passes are freed first, then the grid buffers.
  ClearPasses(m_passes);
  ReleaseGrid();
}

BOOL CDXFlatOcean::Create(CDX3DDevice* device) {
  // Restarts the animation clock before the base class builds the device objects.
  m_time = 0;
  return CDXOcean::Create(device);
}

void CDXFlatOcean::ReleaseDeviceObjects(CDX3DDevice* device) {
  // The grid buffers belong to this class; the base class releases the rest.
  ReleaseGrid();
  CDXOcean::ReleaseDeviceObjects(device);
}

void CDXFlatOcean::ReleaseGrid() {
  ReleaseAndClear(m_vertices);
  ReleaseAndClear(m_indices);
}

void CDXFlatOcean::Advance(float seconds) {
  // Wraps the clock once it passes the environment's period; a period of 0, or no environment,
  // lets it grow without bound. Only one period is taken off per call: period 10, time 9.5 and a
  // step of 1 give 0.5.
  m_time += seconds;
  const float period = m_environment != nullptr ? m_environment->GetTimeWrapPeriod() : 0.0f;
  if (period > 0 && m_time > period) m_time -= period;
}

// The surface is flat, so the normal is straight up at any position and the returned value is
// always 0.
float CDXFlatOcean::GetNormal(const D3DXVECTOR4&, D3DXVECTOR4* normal) {
  if (normal != nullptr) *normal = D3DXVECTOR4(0, 1, 0, 0);
  return 0.0f;
}

BOOL CDXFlatOcean::RestoreDeviceObjects(CDX3DDevice* device) {
  // Drops any old grid first, so a second restore does not keep stale buffers.
  ReleaseGrid();
  // Devices below vertex shader 1.1 run the shaders in software (see Draw), so the buffers are
  // made for software processing there.
  const DWORD usage = device->GetCaps().VertexShaderVersion > D3DVS_VERSION(1, 0)
                          ? DWORD(D3DUSAGE_WRITEONLY)
                          : DWORD(D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING);
  const int c = m_columns, r = m_rows;
  // Twelve bytes per vertex, x, y and z floats, matching D3DFVF_XYZ and the stride set in
  // DrawGridPasses.
  m_vertices = device->CreateVertexBuffer(UINT(c * r * 12), usage, 0, D3DPOOL_MANAGED);
  const std::vector<WORD> indices = BuildFlatGridIndices(c, r);
  m_indices = device->CreateIndexBuffer(UINT(indices.size() * sizeof(WORD)), usage, D3DFMT_INDEX16, D3DPOOL_MANAGED);
  void* data = nullptr;
  // Any failure to create or lock frees both buffers, leaving either a full grid or none.
  if (m_vertices == nullptr || m_indices == nullptr || FAILED(m_vertices->Lock(0, 0, &data, 0)) || data == nullptr) {
    ReleaseGrid();
    return 0;
  }
  auto* v = static_cast<float*>(data);
  // x runs evenly from -1 to 1 across the columns (3 columns give -1, 0, 1), y is the row's height
  // and z is -1, the plane the grid matrix in Draw works on.
  for (int i = 0; i < r; ++i) {
    for (int j = 0; j < c; ++j) {
      *v++ = 2.0f * float(j) / float(c - 1) - 1.0f;
      *v++ = GridRowY(i);
      *v++ = -1.0f;
    }
  }
  m_vertices->Unlock();
  data = nullptr;
  if (FAILED(m_indices->Lock(0, 0, &data, 0)) || data == nullptr) {
    ReleaseGrid();
    return 0;
  }
  // The index count copied here fixes the primitive count DrawGridPasses uses.
  std::memcpy(data, indices.data(), indices.size() * sizeof(WORD));
  m_indices->Unlock();
  // The base class restores its own objects only after both buffers are filled.
  return CDXOcean::RestoreDeviceObjects(device);
}

void CDXFlatOcean::ReleasePasses(CDX3DDevice* device) {
  // m_passIds is cleared together with m_passes so the two stay the same length.
  ClearPasses(m_passes);
  m_passIds.clear();
  CDXOcean::ReleasePasses(device);
}

// --- drawing -----------------------------------------------------------------------------------

void CDXFlatOcean::Draw(CDX3DDevice* device) {
  // Draws nothing without a device, an environment, a camera, recorded passes or a grid.
  if (device == nullptr || device->GetD3DDevice() == nullptr || m_environment == nullptr) return;
  CCamera* current = device->GetCamera();
  if (current == nullptr || m_passes.empty() || m_vertices == nullptr || m_indices == nullptr) return;
  IDirect3DDevice9* d3d = device->GetD3DDevice();

  // A copy of the camera is moved, so the device's own camera is left untouched.
  CCamera camera(*current);
  const D3DXVECTOR4 eye = current->GetEye();
  // The eye's x and z are wrapped into one period of m_distances[2], and the copy is moved by the
  // same amount. For eye.x = 2500 and a period of 1000, e.x = 500 and the camera moves by -2000.
  // fmod keeps the sign, so a negative x stays negative.
  const float period = m_distances[2];
  const D3DXVECTOR4 e(std::fmod(eye.x, period), eye.y, std::fmod(eye.z, period), 1.0f);
  camera.Translate(D3DXVECTOR4(e.x - eye.x, 0.0f, e.z - eye.z, 0.0f));

  const D3DSURFACE_DESC& back = device->GetBackBufferDesc();
  const D3DVIEWPORT9& viewport = device->GetViewport();
  const float aspect = viewport.Height > 0 ? float(viewport.Width) / float(viewport.Height) : 1.0f;
  SFlatOceanBand band;
  // The far distance is at least m_reach, so the sea can reach past the camera's far plane; an
  // empty band skips the frame before any state changes.
  if (!ComputeFlatOceanBand(camera, GetSeaLevel(), std::max(m_reach, camera.GetFar()), float(back.Width),
                            float(back.Height), aspect, &band))
    return;

  // The software vertex processing setting is saved and restored at the end, since devices below
  // shader 1.1 are switched to software for the draw.
  const BOOL software = (device->GetFlags() & RS_SOFTWAREVP) != 0;
  if (device->GetCaps().VertexShaderVersion < D3DVS_VERSION(1, 1)) device->SetSoftwareVertexProcessing(1);

  D3DXMATRIX vpT;
  SetSurfaceConstants(device, camera, eye, e, &vpT);
  D3DXMATRIX s, t, g, gT;
  // s maps the grid's [-1, 1] square onto the band, scaling by half its width and height and
  // offsetting y to its middle. For low = -0.5 and high = -0.01 the y scale is 0.245 and the
  // offset -0.255.
  D3DXMatrixScaling(&s, band.width / 2, (band.high - band.low) / 2, 1.0f);
  s._42 = (band.high + band.low) / 2;
  // t keeps only the view rotation (translation row and last column cleared, _44 = 1) before its
  // 3x4 part is transposed, and g carries a grid point through s and then t.
  t = camera.GetViewMatrix();
  t._41 = t._42 = t._43 = 0.0f;
  t._14 = t._24 = t._34 = 0.0f;
  t._44 = 1.0f;
  Matrix34Transpose(&t);
  D3DXMatrixMultiply(&g, &s, &t);
  D3DXMatrixTranspose(&gT, &g);
  // The grid matrix goes transposed into c0 to c3.
  d3d->SetVertexShaderConstantF(0, &gT._11, 4);
  DrawGridPasses(device);
  device->SetSoftwareVertexProcessing(software);
}

void CDXFlatOcean::SetSurfaceConstants(CDX3DDevice* device, const CCamera& camera, const D3DXVECTOR4& eye,
                                       const D3DXVECTOR4& e, D3DXMATRIX* vpTransposed) {
  IDirect3DDevice9* d3d = device->GetD3DDevice();
  D3DXMATRIX viewProjection;
  D3DXMATRIX& vpT = *vpTransposed;
  // The view projection comes from the wrapped camera and is stored transposed in c4 to c7; the
  // caller gets the transposed matrix back for the pixel shader rows below.
  device->BuildViewProjectionRH(&viewProjection, &camera);
  D3DXMatrixTranspose(&vpT, &viewProjection);
  d3d->SetVertexShaderConstantF(4, &vpT._11, 4);
  const CParallelLight* sun = m_environment->GetSunLight();
  // c15 holds the sun's colour with the specular power, and c16 its negated direction with the
  // specular scale. When sun reflection is off they are not written and keep what was set before.
  if (m_environment->IsSunReflectionEnabled() && sun != nullptr) {
    const D3DCOLORVALUE colour = sun->GetColor();
    const D3DVECTOR dir = sun->GetDirection();
    const float c15[4] = {colour.r, colour.g, colour.b, m_environment->GetSpecularPower()};
    const float c16[4] = {-dir.x, -dir.y, -dir.z, m_environment->GetSpecularScale()};
    SetVS(device, c15, 15);
    SetVS(device, c16, 16);
  }
  // c19 is the wrapped eye position, with w = 1.
  SetVS(device, &e.x, 19);
  // c20 is the sea plane's up normal, with the sea level's height relative to the eye in w.
  const float c20[4] = {0, 1, 0, GetSeaLevel() - eye.y};
  SetVS(device, c20, 20);
  const D3DCOLORVALUE lit = LitColor(m_environment->GetWaterColor());
  const D3DCOLORVALUE deep = LitColor(m_environment->GetDeepWaterColor());
  SetVS(device, &lit.r, 28);
  SetVS(device, &deep.r, 29);
  // Source 1 places the shoal depth texture in the world; otherwise the
  // shaders find w = 0 here and look the shoal target up on screen.
  float c18[4] = {0, 0, 0, 0};
  SShoalDepthTexture* shoal = GetShoalSource() == 1 ? m_environment->GetShoalDepthTexture() : nullptr;
  if (shoal != nullptr && shoal->width > 0) {
    // The shoal corner is moved by the same wrap offset as the camera and its depth is made
    // relative to the eye; w = 1 / width turns world distance into texture coordinates.
    c18[0] = shoal->cornerX + e.x - eye.x;
    c18[1] = -shoal->depth - eye.y;
    c18[2] = shoal->cornerZ + e.z - eye.z;
    c18[3] = 1.0f / shoal->width;
  }
  SetVS(device, c18, 18);
  SetShaderConstants(device);

  const BOOL reflection = IsReflectionInUse();
  const D3DCOLORVALUE sky = m_environment->GetSkyColor();
  if (m_shader20) {
    // The fog colour is an ARGB DWORD unpacked into r, g, b, a from 0 to 1: 0x80FF4000 gives 1,
    // 0.25, 0 and about 0.502.
    const DWORD fog = device->GetStateBlock().fogColor;
    const float c10[4] = {float((fog >> 16) & 0xFF) / 255.0f, float((fog >> 8) & 0xFF) / 255.0f,
                          float(fog & 0xFF) / 255.0f, float(fog >> 24) / 255.0f};
    d3d->SetPixelShaderConstantF(10, c10, 1);
    // c4 and c5 take the first two rows of the transposed view projection with their y terms set
    // to 0, so only world x and z feed them.
    float rows[8] = {vpT._11, 0.0f, vpT._13, vpT._14, vpT._21, 0.0f, vpT._23, vpT._24};
    d3d->SetPixelShaderConstantF(4, rows, 2);
    // Without a reflection texture the sky colour stands in: in c9 for the ps 2.0 pass, otherwise
    // as the texture factor that the fixed-function passes read through D3DTA_TFACTOR.
    if (!reflection) d3d->SetPixelShaderConstantF(9, &sky.r, 1);
  } else if (!reflection) {
    device->SetTextureFactorColor(&sky.r);
  }
}

void CDXFlatOcean::DrawGridPasses(CDX3DDevice* device) {
  // Every pass draws the same grid, so its format, stream and indices are bound once before the
  // loop.
  device->SetVertexFormat(D3DFVF_XYZ);
  device->SetStreamSource(0, m_vertices, 12);
  device->SetIndices(m_indices);
  device->SetTexture(0, nullptr);
  const UINT vertexCount = UINT(m_columns * m_rows);
  // A strip of N indices makes N - 2 triangles, and the grid has (rows - 1)(2c + 1) - 1 indices.
  // For 3 columns and 3 rows that is 13 indices and 11 triangles.
  const UINT primitives = UINT((2 * m_columns + 1) * (m_rows - 1) - 3);
  for (const SOceanPass& pass : m_passes) {
    // The restore block is captured first so it holds the device's current values for the states
    // this pass changes; applying it after the draw puts them back.
    pass.restore->Capture();
    pass.apply->Apply();
    // Under shader emulation the vertex shader is resynced after each block change.
    if (device->IsShaderEmulation()) device->SyncVertexShaderKey();
    // The pass's animated stage gets the ocean texture's current frame and is cleared again after
    // the draw.
    if (pass.animatedStage >= 0) BindOceanFrame(device, DWORD(pass.animatedStage));
    device->DrawIndexed(D3DPT_TRIANGLESTRIP, 0, vertexCount, 0, primitives);
    if (pass.animatedStage >= 0) device->SetTexture(DWORD(pass.animatedStage), nullptr);
    pass.restore->Apply();
    if (device->IsShaderEmulation()) device->SyncVertexShaderKey();
  }
}

void CDXFlatOcean::BindOceanFrame(CDX3DDevice* device, DWORD stage) {
  // The frame of the shared ocean texture is chosen by m_time.
  BindOceanTextureFrame(device, stage, m_time);
}

// --- pass building -----------------------------------------------------------------------------

bool CDXFlatOcean::RecordPass(CDX3DDevice* device, int vertexId, IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps,
                              int animatedStage, bool validate, const Recipe& recipe) {
  // Records the recipe twice: the first block is the pass's applied state, and the second is the
  // restore block that DrawGridPasses captures before each draw. Any failure frees what was made
  // and adds nothing; on success the pass and vertexId are appended together.
  SOceanPass pass;
  pass.vertexShader = vs;
  pass.pixelShader = ps;
  pass.animatedStage = animatedStage;
  if (vs == nullptr) {
    ReleasePass(pass);
    return false;
  }
  IDirect3DStateBlock9* blocks[2] = {nullptr, nullptr};
  // A recording that fails to begin or end stops the loop and leaves a null block, which fails the
  // check below.
  for (IDirect3DStateBlock9*& block : blocks) {
    if (!BeginPassRecording(device)) break;
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    recipe(device);
    block = EndPassRecording(device);
    if (block == nullptr) break;
  }
  pass.apply = blocks[0];
  pass.restore = blocks[1];
  // validate asks ValidatePass whether the device can run the pass as recorded.
  if (pass.apply == nullptr || pass.restore == nullptr || (validate && !ValidatePass(pass, device))) {
    ReleasePass(pass);
    return false;
  }
  m_passes.push_back(pass);
  m_passIds.push_back(vertexId);
  return true;
}

IDirect3DTexture9* CDXFlatOcean::ShoalTexture(CDX3DDevice* device) {
  // Source 1 takes a frame of the environment's shoal depth map, source 2 the object's own
  // m_shoal, and any other source none.
  switch (GetShoalSource()) {
    case 1: {
      SShoalDepthTexture* holder = m_environment->GetShoalDepthMap();
      return holder != nullptr && holder->texture != nullptr ? holder->texture->PrepareFrame(device, 0, 0) : nullptr;
    }
    case 2:
      return m_shoal;
    default:
      return nullptr;
  }
}

void CDXFlatOcean::SetStage(CDX3DDevice* device, DWORD stage, IDirect3DBaseTexture9* texture, DWORD address,
                            DWORD filter, DWORD mip) {
  // Uses one address mode for U and V and one filter for minification and magnification; stage s
  // reads texture coordinate set s.
  device->SetTexture(stage, texture);
  device->SetSamplerAddress(stage, address, address);
  device->SetSamplerFilter(stage, filter, filter);
  device->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
  device->SetTexCoordIndex(stage, stage);
}

void CDXFlatOcean::SetShoalSampler(CDX3DDevice* device, DWORD stage) {
  // Source 1 is point-sampled and the others linearly; all clamp and use no mips.
  const DWORD filter = GetShoalSource() == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  SetStage(device, stage, ShoalTexture(device), D3DTADDRESS_CLAMP, filter, D3DTEXF_NONE);
}

void CDXFlatOcean::DisableStageIfPresent(CDX3DDevice* device, DWORD stage) {
  // Ends the stage cascade at stage, but only on devices that have that stage.
  if (stage < Stages(device)) device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

void CDXFlatOcean::SetCommonStates(CDX3DDevice* device) {
  // Every fixed-function pass starts opaque, using exponential vertex fog with the device's cached
  // fog start, end and colour.
  device->SetAlphaBlendEnable(0);
  device->SetTableFog(0);
  const SRenderStateBlock& cached = device->GetStateBlock();
  device->SetFog(D3DFOG_EXP, cached.fogStart, cached.fogEnd, cached.fogColor);
}

void CDXFlatOcean::SetReflectionStages(CDX3DDevice* device, DWORD s, IDirect3DTexture9* reflection, bool lerp) {
  // Stage s takes the dot product of its texture with the specular colour. Its texture is left
  // unbound here; every caller sets animatedStage to s, so DrawGridPasses binds the ocean frame
  // there. Stage s + 1 mixes the reflection, or the texture factor, with a base colour by that
  // product.
  SetStage(device, s, nullptr, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  device->SetColorOp(s, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_SPECULAR);
  // In LERP mode the factor is read from the colour channels as arg0, so alpha just carries
  // specular alpha; BLENDCURRENTALPHA reads the factor from alpha, so alpha gets the dot product
  // too.
  if (lerp)
    device->SetAlphaOp(s, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_SPECULAR);
  else
    device->SetAlphaOp(s, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_SPECULAR);
  const DWORD r = s + 1;
  SetStage(device, r, reflection, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
  const DWORD arg1 = reflection != nullptr ? D3DTA_TEXTURE : D3DTA_TFACTOR;
  // Callers with s > 0 write an earlier stage's result to TEMP, so the mix reads that colour; at s
  // = 0 the diffuse colour is used.
  const DWORD arg2 = s > 0 ? D3DTA_TEMP : D3DTA_DIFFUSE;
  if (lerp) {
    // LERP gives current * arg1 + (1 - current) * arg2 per channel: a dot product of 0.75 gives
    // three quarters reflection and one quarter base.
    device->SetColorOp(r, D3DTOP_LERP, arg1, arg2);
    device->SetTextureStageState(r, D3DTSS_COLORARG0, D3DTA_CURRENT);
  } else {
    device->SetColorOp(r, D3DTOP_BLENDCURRENTALPHA, arg1, arg2);
  }
  device->SetAlphaOp(r, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
}

void CDXFlatOcean::SetSurfaceEffectStage(CDX3DDevice* device, DWORD s, IDirect3DTexture9* texture) {
  // Mirror addressing where supported, otherwise clamp.
  const DWORD address = device->IsTextureAddressSupported(D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR) ? D3DTADDRESS_MIRROR
                                                                                                  : D3DTADDRESS_CLAMP;
  SetStage(device, s, texture, address, D3DTEXF_LINEAR, D3DTEXF_NONE);
  // At stage 0 the texture replaces everything; at later stages it is blended over the result by
  // its own alpha, and the result's alpha is kept.
  if (s == 0) {
    device->SetColorOp(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    device->SetAlphaOp(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
  } else {
    device->SetColorOp(s, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
    device->SetAlphaOp(s, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
  }
}

BOOL CDXFlatOcean::BuildPasses(CDX3DDevice* device) {
  ClearPasses(m_passes);
  m_passIds.clear();
  if (!CDXOcean::BuildPasses(device)) return 0;
  if (m_environment == nullptr) return 0;
  const BOOL ps11 = m_environment->SupportsPixelShader(device, 1, 1);
  m_shader20 = m_environment->SupportsPixelShader(device, 2, 0);
  // Default states and the grid's stream are set before recording, so validated passes see the
  // buffers they will draw.
  device->SetDefaultRenderStates();
  device->SetTexture(0, nullptr);
  device->SetVertexFormat(D3DFVF_XYZ);
  device->SetStreamSource(0, m_vertices, 12);
  device->SetIndices(m_indices);

  // The ps 2.0 pass is tried first, then the ps 1.1 set, which needs detailed reflection and a
  // reflection texture.
  if (m_shader20 && BuildShaderPass(device)) return 1;
  if (ps11 && m_environment->IsReflectionDetailed() && m_reflection != nullptr && BuildPs11Passes(device)) return 1;

  // Clears whatever a failed attempt left before the fixed-function tries.
  ClearPasses(m_passes);
  m_passIds.clear();
  const int shoal = GetShoalSource();
  const bool refraction = IsRefractionInUse() != 0;
  // Counts the textures one pass needs: the animated frame plus whichever of shoal, refraction,
  // reflection and surface effect are in use. Single-pass variants are tried only if the device
  // can sample that many at once.
  const int n = 1 + (shoal != 0) + refraction + (IsReflectionInUse() != 0) + (m_surfaceEffect != nullptr);
  if (DWORD(n) <= device->GetCaps().MaxSimultaneousTextures) {
    const bool lerp = HasOp(device, D3DTEXOPCAPS_LERP);
    // The plain variant has no room for shoal or refraction, the TEMP variant for only one of
    // them, and the full variant takes both. Each is tried with LERP first when the device offers
    // it.
    if (!refraction && shoal == 0) {
      if (lerp && BuildSinglePass(device, true)) return 1;
      if (BuildSinglePass(device, false)) return 1;
    }
    if (!(shoal != 0 && refraction)) {
      if (lerp && BuildSinglePassTemp(device, true)) return 1;
      if (BuildSinglePassTemp(device, false)) return 1;
    }
    if (lerp && BuildSinglePassFull(device, true)) return 1;
    if (BuildSinglePassFull(device, false)) return 1;
  }
  // Next comes the multi-pass set, which needs a second stage and DOTPRODUCT3; the one-stage pass
  // is the last resort.
  if (Stages(device) > 1 && HasOp(device, D3DTEXOPCAPS_DOTPRODUCT3) && BuildMultiPass(device)) return 1;
  return BuildBasicPass(device) ? 1 : 0;
}

DWORD CDXFlatOcean::MirrorOrClamp(CDX3DDevice* device) {
  return device->IsTextureAddressSupported(D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR) ? DWORD(D3DTADDRESS_MIRROR)
                                                                                   : DWORD(D3DTADDRESS_CLAMP);
}

bool CDXFlatOcean::BuildShaderPass(CDX3DDevice* device) {
  // The shadow gets its own stage only when it is not the refraction texture.
  const BOOL shadowTex = m_shadow != nullptr && m_shadow != m_refraction;
  const BOOL cap = m_environment->IsWaveTextureEnabled();
  IDirect3DVertexShader9* vs = AssembleVertexShader(device, m_gridShaderId, shadowTex, cap);
  IDirect3DPixelShader9* ps =
      m_waves ? CompileSurfacePixelShader(device, shadowTex, cap) : CompileSimplePixelShader(device, shadowTex);
  // A missing pixel shader frees the vertex shader and fails, so the caller falls back.
  if (ps == nullptr) {
    ReleaseAndClear(vs);
    return false;
  }
  IDirect3DTexture9* reflection = IsReflectionInUse() ? m_reflection : nullptr;
  IDirect3DTexture9* refraction = IsRefractionInUse() ? m_refraction : nullptr;
  const DWORD effects = m_waves ? MirrorOrClamp(device) : DWORD(D3DTADDRESS_CLAMP);
  // Stages: 0 shoal, 1 refraction, 2 the animated frame bound at draw time, 3 reflection, 4
  // surface effect, 5 shadow. The pass is recorded without validation.
  return RecordPass(device, m_gridShaderId, vs, ps, 2, false, [&](CDX3DDevice* d) {
    d->SetAlphaBlendEnable(0);
    d->SetFogEnable(0);
    SetShoalSampler(d, 0);
    SetStage(d, 1, refraction, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
    SetStage(d, 2, nullptr, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    SetStage(d, 3, reflection, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
    SetStage(d, 4, m_surfaceEffect, effects, D3DTEXF_LINEAR, D3DTEXF_NONE);
    if (shadowTex) SetStage(d, 5, m_shadow, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
  });
}

bool CDXFlatOcean::BuildPs11BasePass(CDX3DDevice* device, bool multiPass) {
  // Base pass with no pixel shader. Stage 0 blends the shoal over the diffuse colour by the
  // shoal's alpha when both it and BLENDTEXTUREALPHA exist, stage 1 blends refraction over that
  // the same way, and stage 2 ends the cascade. No animated frame is bound, and the pass is
  // validated only in multi-pass use.
  const int id = (GetShoalSource() == 1 ? 611 : 610) + m_idOffset;
  IDirect3DTexture9* refraction = IsRefractionInUse() ? m_refraction : nullptr;
  return RecordPass(device, id, LoadShaderResource(device, id), nullptr, -1, multiPass, [&](CDX3DDevice* d) {
    SetCommonStates(d);
    const bool blend = HasOp(d, D3DTEXOPCAPS_BLENDTEXTUREALPHA);
    IDirect3DTexture9* shoal = ShoalTexture(d);
    SetShoalSampler(d, 0);
    if (shoal != nullptr && blend)
      d->SetColorOp(0, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    else if (m_waves)
      d->SetColorOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    else
      d->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE);
    if (m_waves)
      d->SetAlphaOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    else
      d->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE);
    SetStage(d, 1, refraction, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
    if (refraction != nullptr && blend)
      d->SetColorOp(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
    else
      d->SetColorOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE);
    d->SetAlphaOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE);
    if (!multiPass || Stages(d) > 2) DisableStageIfPresent(d, 2);
  });
}

bool CDXFlatOcean::BuildPs11ReflectionPass(CDX3DDevice* device) {
  // Alpha-blended over the base with pixel shader 803: stage 0 gets the animated frame, stage 1 is
  // empty and stage 2 holds the reflection, or nothing when reflection is off.
  IDirect3DTexture9* reflection = IsReflectionInUse() ? m_reflection : nullptr;
  return RecordPass(device, m_reflectShaderId, LoadShaderResource(device, m_reflectShaderId),
                    LoadPixelShaderResource(device, 803), 0, false, [&](CDX3DDevice* d) {
                      SetCommonStates(d);
                      d->SetAlphaBlendEnable(1);
                      d->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
                      d->SetFogEnable(0);
                      SetStage(d, 0, nullptr, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
                      d->SetTexture(1, nullptr);
                      SetStage(d, 2, reflection, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
                    });
}

bool CDXFlatOcean::BuildFoamPass(CDX3DDevice* device, bool validate) {
  // Draws the surface effect alone at stage 0, alpha-blended over earlier passes; mirror
  // addressing is used only with m_waves.
  const int id = 613 + m_idOffset;
  const DWORD address = m_waves ? MirrorOrClamp(device) : DWORD(D3DTADDRESS_CLAMP);
  return RecordPass(device, id, LoadShaderResource(device, id), nullptr, -1, validate, [&](CDX3DDevice* d) {
    SetCommonStates(d);
    if (Stages(d) > 1) d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetStage(d, 0, m_surfaceEffect, address, D3DTEXF_LINEAR, D3DTEXF_NONE);
    d->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    d->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    d->SetAlphaBlendEnable(1);
    d->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  });
}

bool CDXFlatOcean::BuildPs11Passes(CDX3DDevice* device) {
  ClearPasses(m_passes);
  m_passIds.clear();
  // Adds base, reflection, sun and foam passes in that order, each only if the one before
  // succeeded and its feature is on. Any failure clears the whole list, so no partial set is
  // drawn.
  bool ok = BuildPs11BasePass(device, false);
  if (ok && m_environment->IsReflectionEnabled() && m_reflection != nullptr) ok = BuildPs11ReflectionPass(device);
  if (ok && m_environment->IsSunReflectionEnabled()) ok = BuildSunPass(device);
  if (ok && m_surfaceEffect != nullptr) ok = BuildFoamPass(device, false);
  if (!ok) {
    ClearPasses(m_passes);
    m_passIds.clear();
  }
  return ok;
}

bool CDXFlatOcean::BuildSunPass(CDX3DDevice* device) {
  // With sun reflection off or no DOTPRODUCT3 no pass is needed, and that counts as success.
  if (!m_environment->IsSunReflectionEnabled() || !HasOp(device, D3DTEXOPCAPS_DOTPRODUCT3)) return true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The shadow is looked up again on each attempt, after ReleaseShadowTexture may have changed
    // m_shadow.
    IDirect3DTexture9* shadow = m_environment->IsSunReflectionDetailed() && m_shadow != nullptr ? m_shadow : nullptr;
    const int id = 614 + m_idOffset;
    const bool ok = RecordPass(device, id, LoadShaderResource(device, id), nullptr, 0, true, [&](CDX3DDevice* d) {
      SetCommonStates(d);
      d->SetAlphaBlendEnable(1);
      d->SetBlendOp(D3DBLENDOP_ADD);
      // Additive blend: the diffuse colour, weighted by the pass's alpha, is added onto the frame.
      d->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
      d->SetFogEnable(0);
      DisableStageIfPresent(d, 2);
      SetStage(d, 0, nullptr, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, m_waves ? D3DTEXF_NONE : D3DTEXF_LINEAR);
      // Stage 0 dots the animated frame with the specular colour. With a shadow, stage 1
      // multiplies that alpha by one minus the shadow's alpha: a dot of 0.8 and a shadow alpha of
      // 0.25 give 0.6.
      d->SetColorOp(0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_SPECULAR);
      d->SetAlphaOp(0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_SPECULAR);
      if (shadow != nullptr) {
        SetStage(d, 1, shadow, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
        d->SetColorOp(1, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        d->SetAlphaOp(1, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_CURRENT);
      } else {
        SetStage(d, 1, nullptr, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
        d->SetColorOp(1, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
        d->SetAlphaOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE);
      }
    });
    if (ok) return true;
    // A failure without a shadow texture is final; with one, the shadow is released and the pass
    // is tried once more.
    if (shadow == nullptr) return false;
    ReleaseShadowTexture();  // the pass is built again without it
  }
  return false;
}

bool CDXFlatOcean::BuildSinglePass(CDX3DDevice* device, bool lerp) {
  // One fixed-function pass: stage 0 the animated frame's dot product, stage 1 the reflection mix,
  // stage 2 the surface effect if any, and the next stage disabled. The sun pass follows, and any
  // failure clears all passes.
  const bool foam = m_surfaceEffect != nullptr;
  if (!HasOp(device, D3DTEXOPCAPS_BLENDCURRENTALPHA)) return false;
  // A surface effect needs a third stage and BLENDTEXTUREALPHA; without one, two stages are
  // enough.
  if (foam ? (!HasOp(device, D3DTEXOPCAPS_BLENDTEXTUREALPHA) || Stages(device) < 3) : Stages(device) < 2) return false;
  const bool reflect = IsReflectionInUse() != 0;
  const int id = foam ? 617 : (reflect ? 616 : 615) + m_idOffset;
  IDirect3DTexture9* reflection = reflect ? m_reflection : nullptr;
  bool ok = RecordPass(device, id, LoadShaderResource(device, id), nullptr, 0, true, [&](CDX3DDevice* d) {
    SetCommonStates(d);
    if (foam && Stages(d) > 3) d->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (!foam && Stages(d) > 2) d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetReflectionStages(d, 0, reflection, lerp);
    if (foam) SetSurfaceEffectStage(d, 2, m_surfaceEffect);
  });
  if (ok) ok = BuildSunPass(device);
  if (!ok) {
    ClearPasses(m_passes);
    m_passIds.clear();
  }
  return ok;
}

bool CDXFlatOcean::BuildSinglePassTemp(CDX3DDevice* device, bool lerp) {
  // Holds one extra colour in TEMP. Stage 0 blends the shoal, or refraction when there is no shoal
  // source, over diffuse into TEMP. Stages 1 and 2 do the reflection mix against TEMP, and stage 3
  // holds the surface effect.
  const bool foam = m_surfaceEffect != nullptr;
  if (!HasOp(device, D3DTEXOPCAPS_BLENDCURRENTALPHA) || !HasTempArg(device)) return false;
  if (foam ? (Stages(device) < 4 || !HasOp(device, D3DTEXOPCAPS_BLENDTEXTUREALPHA)) : Stages(device) < 3) return false;
  const int source = GetShoalSource();
  const bool reflect = IsReflectionInUse() != 0;
  const int variant = foam ? 2 : (reflect ? 1 : 0);
  // kIds rows are shoal sources 0 to 2 and its columns plain, reflection and surface effect, so
  // GetShoalSource must be 0, 1 or 2 here.
  static const int kIds[3][3] = {{618, 619, 620}, {603, 605, 607}, {602, 604, 606}};
  const int id = kIds[source][variant] + m_idOffset;
  IDirect3DTexture9* reflection = reflect ? m_reflection : nullptr;
  IDirect3DTexture9* refraction = IsRefractionInUse() ? m_refraction : nullptr;
  bool ok = RecordPass(device, id, LoadShaderResource(device, id), nullptr, 1, true, [&](CDX3DDevice* d) {
    SetCommonStates(d);
    // off is the first unused stage, disabled when the device has it.
    const DWORD off = foam ? 4 : 3;
    if (Stages(d) >= off + 1) d->SetTextureStageState(off, D3DTSS_COLOROP, D3DTOP_DISABLE);
    IDirect3DTexture9* first = source != 0 ? ShoalTexture(d) : refraction;
    if (source != 0)
      SetShoalSampler(d, 0);
    else
      SetStage(d, 0, refraction, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
    d->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    if (first != nullptr && HasOp(d, D3DTEXOPCAPS_BLENDTEXTUREALPHA))
      d->SetColorOp(0, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    else
      d->SetColorOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    d->SetAlphaOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    SetReflectionStages(d, 1, reflection, lerp);
    if (foam) SetSurfaceEffectStage(d, 3, m_surfaceEffect);
  });
  if (ok) ok = BuildSunPass(device);
  if (!ok) {
    ClearPasses(m_passes);
    m_passIds.clear();
  }
  return ok;
}

bool CDXFlatOcean::BuildSinglePassFull(CDX3DDevice* device, bool lerp) {
  // Needs a surface effect and five stages. Stage 0 blends shoal over diffuse, stage 1 blends
  // refraction over that into TEMP, stages 2 and 3 mix the reflection with TEMP, and stage 4 adds
  // the surface effect.
  if (!HasTempArg(device) || !HasOp(device, D3DTEXOPCAPS_BLENDCURRENTALPHA) ||
      !HasOp(device, D3DTEXOPCAPS_BLENDTEXTUREALPHA) || m_surfaceEffect == nullptr || Stages(device) < 5)
    return false;
  const int id = GetShoalSource() == 1 ? 609 : 608 + m_idOffset;
  IDirect3DTexture9* reflection = IsReflectionInUse() ? m_reflection : nullptr;
  IDirect3DTexture9* refraction = IsRefractionInUse() ? m_refraction : nullptr;
  bool ok = RecordPass(device, id, LoadShaderResource(device, id), nullptr, 2, true, [&](CDX3DDevice* d) {
    SetCommonStates(d);
    if (Stages(d) >= 6) d->SetTextureStageState(5, D3DTSS_COLOROP, D3DTOP_DISABLE);
    IDirect3DTexture9* shoal = ShoalTexture(d);
    SetShoalSampler(d, 0);
    if (shoal != nullptr)
      d->SetColorOp(0, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    else
      d->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE);
    d->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE);
    SetStage(d, 1, refraction, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
    d->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_TEMP);
    if (refraction != nullptr)
      d->SetColorOp(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
    else
      d->SetColorOp(1, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
    d->SetAlphaOp(1, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
    SetReflectionStages(d, 2, reflection, lerp);
    SetSurfaceEffectStage(d, 4, m_surfaceEffect);
  });
  if (ok) ok = BuildSunPass(device);
  if (!ok) {
    ClearPasses(m_passes);
    m_passIds.clear();
  }
  return ok;
}

bool CDXFlatOcean::BuildMultiPass(CDX3DDevice* device) {
  // After the base pass comes an alpha-blended pass: its stage 0 dots the animated frame with the
  // diffuse colour, and stage 1 outputs the reflection, or the sky texture factor, with that
  // alpha. Sun and foam passes follow. Every pass is validated, and any failure clears the list.
  ClearPasses(m_passes);
  m_passIds.clear();
  IDirect3DTexture9* reflection = IsReflectionInUse() ? m_reflection : nullptr;
  bool ok = BuildPs11BasePass(device, true);
  if (ok)
    ok = RecordPass(
        device, 612 + m_idOffset, LoadShaderResource(device, 612 + m_idOffset), nullptr, 0, true, [&](CDX3DDevice* d) {
          SetCommonStates(d);
          d->SetAlphaBlendEnable(1);
          d->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
          if (Stages(d) > 2) d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
          SetStage(d, 0, nullptr, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
          d->SetColorOp(0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE);
          d->SetAlphaOp(0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE);
          SetStage(d, 1, reflection, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_NONE);
          d->SetColorOp(1, D3DTOP_SELECTARG1, reflection != nullptr ? D3DTA_TEXTURE : D3DTA_TFACTOR, D3DTA_CURRENT);
          d->SetAlphaOp(1, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
        });
  if (ok) ok = BuildSunPass(device);
  if (ok && m_surfaceEffect != nullptr) ok = BuildFoamPass(device, true);
  if (!ok) {
    ClearPasses(m_passes);
    m_passIds.clear();
  }
  return ok;
}

bool CDXFlatOcean::BuildBasicPass(CDX3DDevice* device) {
  // One stage that blends the shoal over diffuse when possible and otherwise passes the diffuse
  // colour; no animated frame is bound.
  ClearPasses(m_passes);
  m_passIds.clear();
  const int id = GetShoalSource() == 1 ? 601 : 600 + m_idOffset;
  return RecordPass(device, id, LoadShaderResource(device, id), nullptr, -1, true, [&](CDX3DDevice* d) {
    SetCommonStates(d);
    if (Stages(d) > 1) d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    IDirect3DTexture9* shoal = ShoalTexture(d);
    SetShoalSampler(d, 0);
    if (shoal != nullptr && HasOp(d, D3DTEXOPCAPS_BLENDTEXTUREALPHA))
      d->SetColorOp(0, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    else
      d->SetColorOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    d->SetAlphaOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  });
}
