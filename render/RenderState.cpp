#include "render/RenderState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/VertexShader.h"

namespace {

DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

D3DXMATRIX IdentityMatrix() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

float Determinant3(const D3DMATRIX& m) {
  return m._11 * (m._22 * m._33 - m._23 * m._32) - m._12 * (m._21 * m._33 - m._23 * m._31) +
         m._13 * (m._21 * m._32 - m._22 * m._31);
}

const float kInvLn2 = static_cast<float>(1.0 / std::log(2.0));

DWORD AddressCap(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_WRAP:
      return D3DPTADDRESSCAPS_WRAP;
    case D3DTADDRESS_MIRROR:
      return D3DPTADDRESSCAPS_MIRROR;
    case D3DTADDRESS_CLAMP:
      return D3DPTADDRESSCAPS_CLAMP;
    case D3DTADDRESS_BORDER:
      return D3DPTADDRESSCAPS_BORDER;
    case D3DTADDRESS_MIRRORONCE:
      return D3DPTADDRESSCAPS_MIRRORONCE;
    default:
      return 0;
  }
}

bool SelectsTexture(DWORD op, DWORD arg1, DWORD arg2) {
  auto isTexture = [](DWORD arg) { return (arg & 0xF) == D3DTA_TEXTURE; };
  if (op == D3DTOP_SELECTARG1) return isTexture(arg1);
  if (op == D3DTOP_SELECTARG2) return isTexture(arg2);
  return isTexture(arg1) || isTexture(arg2);
}

}  // namespace

// --- STextureStage ---------------------------------------------------------------

void STextureStage::Reset() {
  D3DXMatrixIdentity(&transform);
  colorOp = alphaOp = D3DTOP_MODULATE;
  colorArg1 = alphaArg1 = D3DTA_TEXTURE;
  colorArg2 = alphaArg2 = D3DTA_CURRENT;
  minFilter = magFilter = mipFilter = D3DTEXF_LINEAR;
  addressU = addressV = D3DTADDRESS_WRAP;
  texCoordIndex = kTexCoordIndexOwnStage;
  transformFlags = 0;
  ReleaseTexture();
}

void STextureStage::SetTexture(IDirect3DBaseTexture9* newTexture) {
  if (newTexture != nullptr) newTexture->AddRef();
  ReleaseTexture();
  texture = newTexture;
}

void STextureStage::ReleaseTexture() {
  if (texture != nullptr) texture->Release();
  texture = nullptr;
}

bool STextureStage::SamplesTexture() const {
  if (colorOp == D3DTOP_DISABLE) return false;
  if (SelectsTexture(colorOp, colorArg1, colorArg2)) return true;
  return alphaOp != D3DTOP_DISABLE && SelectsTexture(alphaOp, alphaArg1, alphaArg2);
}

// --- construction ------------------------------------------------------------------

CDXRenderState::CDXRenderState() {
  InitCache();
}

CDXRenderState::~CDXRenderState() {
  while (CLinkedListItem* item = m_stateBlocks.list.Newest()) {
    auto* entry = static_cast<SStateBlockEntry*>(item);
    entry->Unlink();
    if (entry->stateBlock != nullptr) entry->stateBlock->Release();
    delete entry;
  }
}

void CDXRenderState::InitCache() {
  SRenderStateBlock& b = m_block;
  std::memset(&b, 0, sizeof b);
  b.flags =
      RS_LIGHTING | RS_ZENABLE | RS_ZWRITE | RS_COLORWRITE_RGB | RS_COLORWRITE_ALPHA | RS_MULTISAMPLE | RS_TABLEFOG;
  b.shadeMode = b.fillMode = b.cullMode = kStateUnknown;
  b.blendOp = b.srcBlend = b.destBlend = kStateUnknown;
  b.zFunc = b.alphaFunc = kStateUnknown;
  b.stencilFunc = b.stencilPass = b.stencilFail = b.stencilZFail = kStateUnknown;
  b.stencilMask = b.stencilWriteMask = 0xFFFFFFFF;
  b.diffuseSource = b.ambientSource = b.specularSource = b.emissiveSource = kStateUnknown;
  std::fill(std::begin(b.stageStates), std::end(b.stageStates), kStageStateUnknown);
  std::fill(std::begin(b.samplerStates), std::end(b.samplerStates), kStageStateUnknown);
  for (DWORD s = 0; s < 8; ++s) {
    b.stageStates[s * 32 + D3DTSS_TEXCOORDINDEX] = s;
    b.stageStates[s * 32 + D3DTSS_TEXTURETRANSFORMFLAGS] = 0;
  }
  m_lockFlags = 0;
  m_cullSwap = 0;
  m_stageCount = m_reservedCount = 0;
  m_lightEnableMask = 0;
  for (SLight& light : m_lights) light = SLight();
  for (D3DXMATRIX& m : m_textureMatrices) m = IdentityMatrix();
  std::memset(m_constants, 0, sizeof m_constants);
  m_constants[VSREG_CONSTANTS][1] = 0.5f;
  m_constants[VSREG_CONSTANTS][2] = 2.0f;
  m_constants[VSREG_CONSTANTS][3] = 1.0f;
  D3DXMATRIX identity = IdentityMatrix();
  for (int reg : {1, 5, 9, 13, 17, 21}) std::memcpy(m_constants[reg], &identity, sizeof identity);
  m_projection = identity;
  m_view = identity;
  m_viewport = D3DVIEWPORT9{};
}

// --- helpers ------------------------------------------------------------------------

bool CDXRenderState::SetFlag(DWORD bit, BOOL on, D3DRENDERSTATETYPE state) {
  bool want = on != 0;
  if (((m_block.flags & bit) != 0) == want && !m_writeThrough) return false;
  m_block.flags = want ? (m_block.flags | bit) : (m_block.flags & ~bit);
  if (m_device != nullptr) m_device->SetRenderState(state, want ? TRUE : FALSE);
  return true;
}

bool CDXRenderState::SetCachedState(DWORD& copy, DWORD value, D3DRENDERSTATETYPE state) {
  if (copy == value && !m_writeThrough) return false;
  copy = value;
  if (m_device != nullptr) m_device->SetRenderState(state, value);
  return true;
}

void CDXRenderState::UploadConstants(int first, int count) {
  if (m_block.shaderMode != 2 || m_device == nullptr) return;
  m_device->SetVertexShaderConstantF(first, m_constants[first], count);
}

bool CDXRenderState::IsMixedVertexProcessing() const {
  return (GetActiveMode().behavior & D3DCREATE_MIXED_VERTEXPROCESSING) != 0;
}

bool CDXRenderState::HasTableFogCaps() const {
  DWORD need = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
  return (m_caps.RasterCaps & need) == need;
}

// --- boolean states -------------------------------------------------------------------

void CDXRenderState::SetLighting(BOOL on) {
  if (SetFlag(RS_LIGHTING, on, D3DRS_LIGHTING) && m_block.manager != nullptr) m_block.manager->OnLighting(on);
}

void CDXRenderState::SetZEnable(BOOL on) {
  if (m_lockFlags & LOCK_ZENABLE) return;
  SetFlag(RS_ZENABLE, on, D3DRS_ZENABLE);
}

void CDXRenderState::SetZWriteEnable(BOOL on) {
  if (m_lockFlags & LOCK_ZWRITE) return;
  SetFlag(RS_ZWRITE, on, D3DRS_ZWRITEENABLE);
}

void CDXRenderState::SetAlphaTestEnable(BOOL on) {
  if (m_lockFlags & LOCK_ALPHATEST) return;
  SetFlag(RS_ALPHATEST, on, D3DRS_ALPHATESTENABLE);
}

void CDXRenderState::SetAlphaBlendEnable(BOOL on) {
  if (m_lockFlags & LOCK_ALPHABLEND) return;
  SetFlag(RS_ALPHABLEND, on, D3DRS_ALPHABLENDENABLE);
}

void CDXRenderState::SetFogEnable(BOOL on) {
  SetFlag(RS_FOG, on && m_block.fogMode != 0, D3DRS_FOGENABLE);
}

void CDXRenderState::SetNormalizeNormals(BOOL on) {
  if (SetFlag(RS_NORMALIZE, on, D3DRS_NORMALIZENORMALS) && m_block.manager != nullptr) m_block.manager->OnNormalize(on);
}

void CDXRenderState::SetSpecularEnable(BOOL on) {
  if (SetFlag(RS_SPECULAR, on, D3DRS_SPECULARENABLE) && m_block.manager != nullptr) m_block.manager->OnSpecular(on);
}

void CDXRenderState::SetSoftwareVertexProcessing(BOOL on) {
  if (!IsMixedVertexProcessing()) return;
  bool want = on != 0;
  if (((m_block.flags & RS_SOFTWAREVP) != 0) == want) return;
  m_block.flags = want ? (m_block.flags | RS_SOFTWAREVP) : (m_block.flags & ~RS_SOFTWAREVP);
  if (m_device != nullptr) m_device->SetSoftwareVertexProcessing(want);
  // Switching processing drops the device's vertex shader.
  m_block.userShader = nullptr;
}

void CDXRenderState::WriteColorWrite() {
  if (m_device == nullptr || !(m_caps.PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE)) return;
  DWORD value = ((m_block.flags & RS_COLORWRITE_RGB) ? 7u : 0u) | ((m_block.flags & RS_COLORWRITE_ALPHA) ? 8u : 0u);
  m_device->SetRenderState(D3DRS_COLORWRITEENABLE, value);
}

void CDXRenderState::SetColorWriteRGB(BOOL on) {
  DWORD flags = on ? (m_block.flags | RS_COLORWRITE_RGB) : (m_block.flags & ~RS_COLORWRITE_RGB);
  if (flags == m_block.flags && !m_writeThrough) return;
  m_block.flags = flags;
  WriteColorWrite();
}

void CDXRenderState::SetColorWriteAlpha(BOOL on) {
  DWORD flags = on ? (m_block.flags | RS_COLORWRITE_ALPHA) : (m_block.flags & ~RS_COLORWRITE_ALPHA);
  if (flags == m_block.flags && !m_writeThrough) return;
  m_block.flags = flags;
  WriteColorWrite();
}

void CDXRenderState::SetColorWriteEnable(BOOL on) {
  DWORD both = RS_COLORWRITE_RGB | RS_COLORWRITE_ALPHA;
  DWORD flags = on ? (m_block.flags | both) : (m_block.flags & ~both);
  if (flags == m_block.flags && !m_writeThrough) return;
  m_block.flags = flags;
  WriteColorWrite();
}

void CDXRenderState::SetDitherEnable(BOOL on) {
  SetFlag(RS_DITHER, on, D3DRS_DITHERENABLE);
}
void CDXRenderState::SetStencilEnable(BOOL on) {
  SetFlag(RS_STENCIL, on, D3DRS_STENCILENABLE);
}
void CDXRenderState::SetMultiSampleAntiAlias(BOOL on) {
  SetFlag(RS_MULTISAMPLE, on, D3DRS_MULTISAMPLEANTIALIAS);
}

void CDXRenderState::SetTableFog(BOOL on) {
  if (on && (m_block.shaderMode != 0 || !HasTableFogCaps())) return;
  DWORD flags = on ? (m_block.flags | RS_TABLEFOG) : (m_block.flags & ~RS_TABLEFOG);
  if (flags == m_block.flags && !m_writeThrough) return;
  m_block.flags = flags;
  ApplyFogMode();
}

// --- scalar states -----------------------------------------------------------------------

void CDXRenderState::WriteCullMode() {
  DWORD mode = m_block.cullMode;
  if (mode == kStateUnknown || m_device == nullptr) return;
  if (m_cullSwap && mode != D3DCULL_NONE) mode = mode == D3DCULL_CW ? D3DCULL_CCW : D3DCULL_CW;
  m_device->SetRenderState(D3DRS_CULLMODE, mode);
}

void CDXRenderState::SetCullMode(DWORD mode) {
  if (mode == m_block.cullMode && !m_writeThrough) return;
  m_block.cullMode = mode;
  WriteCullMode();
}

void CDXRenderState::UpdateCullSwap() {
  BOOL swap = Determinant3(m_view) > 0;
  if (swap == m_cullSwap) return;
  m_cullSwap = swap;
  if (m_block.cullMode != D3DCULL_NONE) WriteCullMode();
}

void CDXRenderState::SetFillMode(DWORD mode) {
  SetCachedState(m_block.fillMode, mode, D3DRS_FILLMODE);
}
void CDXRenderState::SetShadeMode(DWORD mode) {
  SetCachedState(m_block.shadeMode, mode, D3DRS_SHADEMODE);
}
void CDXRenderState::SetZFunc(DWORD function) {
  SetCachedState(m_block.zFunc, function, D3DRS_ZFUNC);
}

void CDXRenderState::SetAlphaFunc(DWORD function, float reference) {
  if (m_lockFlags & LOCK_ALPHATEST) return;
  SetCachedState(m_block.alphaFunc, function, D3DRS_ALPHAFUNC);
  float scaled = reference * 255.0f;
  DWORD value = !(scaled > 0) ? 0 : scaled >= 255.0f ? 255 : static_cast<DWORD>(scaled);
  SetCachedState(m_block.alphaRef, value, D3DRS_ALPHAREF);
}

void CDXRenderState::SetBlendOp(DWORD op) {
  if (m_lockFlags & LOCK_ALPHABLEND) return;
  SetCachedState(m_block.blendOp, op, D3DRS_BLENDOP);
}

void CDXRenderState::SetBlendFunc(DWORD source, DWORD destination) {
  if (m_lockFlags & LOCK_ALPHABLEND) return;
  SetCachedState(m_block.srcBlend, source, D3DRS_SRCBLEND);
  SetCachedState(m_block.destBlend, destination, D3DRS_DESTBLEND);
}

void CDXRenderState::SetStencilFunc(DWORD function, DWORD reference) {
  SetCachedState(m_block.stencilFunc, function, D3DRS_STENCILFUNC);
  SetCachedState(m_block.stencilRef, reference, D3DRS_STENCILREF);
}

void CDXRenderState::SetStencilOp(DWORD pass, DWORD zFail, DWORD fail) {
  SetCachedState(m_block.stencilPass, pass, D3DRS_STENCILPASS);
  SetCachedState(m_block.stencilFail, fail, D3DRS_STENCILFAIL);
  SetCachedState(m_block.stencilZFail, zFail, D3DRS_STENCILZFAIL);
}

void CDXRenderState::SetStencilMask(DWORD readMask, DWORD writeMask) {
  SetCachedState(m_block.stencilMask, readMask, D3DRS_STENCILMASK);
  SetCachedState(m_block.stencilWriteMask, writeMask, D3DRS_STENCILWRITEMASK);
}

void CDXRenderState::SetTextureFactor(D3DCOLOR colour) {
  SetCachedState(m_block.textureFactor, colour, D3DRS_TEXTUREFACTOR);
}

void CDXRenderState::SetAmbient(D3DCOLOR colour) {
  if (SetCachedState(m_block.ambient, colour, D3DRS_AMBIENT)) RefreshAmbientRegister();
}

void CDXRenderState::SetDiffuseMaterialSource(DWORD source) {
  if (SetCachedState(m_block.diffuseSource, source, D3DRS_DIFFUSEMATERIALSOURCE) && m_block.manager)
    m_block.manager->OnDiffuseSource(source);
}

void CDXRenderState::SetSpecularMaterialSource(DWORD source) {
  if (SetCachedState(m_block.specularSource, source, D3DRS_SPECULARMATERIALSOURCE) && m_block.manager)
    m_block.manager->OnSpecularSource(source);
}

void CDXRenderState::SetAmbientMaterialSource(DWORD source) {
  if (SetCachedState(m_block.ambientSource, source, D3DRS_AMBIENTMATERIALSOURCE) && m_block.manager)
    m_block.manager->OnAmbientSource(source);
}

void CDXRenderState::SetEmissiveMaterialSource(DWORD source) {
  if (SetCachedState(m_block.emissiveSource, source, D3DRS_EMISSIVEMATERIALSOURCE) && m_block.manager)
    m_block.manager->OnEmissiveSource(source);
}

void CDXRenderState::SetFog(DWORD mode, float start, float end, D3DCOLOR colour) {
  m_block.fogMode = mode;
  m_block.fogStart = start;
  m_block.fogEnd = end;
  m_block.fogColor = colour;
  ApplyFogMode();
}

void CDXRenderState::ApplyFogMode(bool switchOn) {
  const DWORD mode = m_block.fogMode;
  if (m_device != nullptr) {
    if ((m_block.flags & RS_TABLEFOG) && m_block.shaderMode == 0 && HasTableFogCaps()) {
      m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
      m_device->SetRenderState(D3DRS_FOGTABLEMODE, mode);
    } else {
      m_device->SetRenderState(D3DRS_FOGVERTEXMODE, mode);
      m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    }
  }
  if (m_block.manager != nullptr)
    m_block.manager->OnFogMode(mode == D3DFOG_EXP || mode == D3DFOG_EXP2 || mode == D3DFOG_LINEAR ? mode : 0);
  float* reg = m_constants[VSREG_FOG];
  // A fog ending at distance 0, or starting where it ends, is a step: keep
  // the factors finite so that neither the device nor the shader sees inf.
  const float kTiny = 1e-6f;
  float end = m_block.fogEnd;
  if (std::fabs(end) < kTiny) end = end < 0 ? -kTiny : kTiny;
  switch (mode) {
    case D3DFOG_EXP: {
      float density = 3.0f / end;
      if (m_device != nullptr) m_device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(density));
      reg[0] = -density * kInvLn2;
      break;
    }
    case D3DFOG_EXP2: {
      float density = 1.73f / end;
      if (m_device != nullptr) m_device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(density));
      reg[0] = -density * density * kInvLn2;
      break;
    }
    case D3DFOG_LINEAR: {
      if (m_device != nullptr) {
        m_device->SetRenderState(D3DRS_FOGSTART, FloatBits(m_block.fogStart));
        m_device->SetRenderState(D3DRS_FOGEND, FloatBits(m_block.fogEnd));
      }
      float range = m_block.fogEnd - m_block.fogStart;
      if (std::fabs(range) < kTiny) range = kTiny;
      reg[0] = -1.0f / range;
      reg[1] = m_block.fogEnd / range;
      break;
    }
    default:
      SetFlag(RS_FOG, FALSE, D3DRS_FOGENABLE);
      return;
  }
  if (m_device != nullptr) m_device->SetRenderState(D3DRS_FOGCOLOR, m_block.fogColor);
  UploadConstants(VSREG_FOG, 1);
  if (switchOn) SetFlag(RS_FOG, TRUE, D3DRS_FOGENABLE);
}

BOOL CDXRenderState::SetVertexBlend(DWORD count) {
  // Disabling blending is always possible; more matrices than the device
  // has need software vertex processing, or the generated shaders, which
  // blend with their own constants.
  const bool beyondCaps = count != 0 && !(m_block.flags & RS_SOFTWAREVP) && count >= m_caps.MaxVertexBlendMatrices;
  const bool shaders = m_block.shaderMode == 2 && m_block.manager != nullptr;
  if (beyondCaps && !shaders) return 0;
  if (count == m_block.vertexBlend) return 1;
  m_block.vertexBlend = count;
  HRESULT hr = D3D_OK;
  if (!beyondCaps) hr = m_device != nullptr ? m_device->SetRenderState(D3DRS_VERTEXBLEND, count) : E_FAIL;
  if (m_block.manager != nullptr) m_block.manager->OnVertexBlend(count);
  return SUCCEEDED(hr);
}

D3DXMATRIX CDXRenderState::ShiftedProjection() const {
  D3DXMATRIX m = m_projection;
  if (m_block.depthBiasStep != 0 && !(m_caps.RasterCaps & D3DPRASTERCAPS_DEPTHBIAS))
    m._33 -= m._34 * m_depthBiasUnit * static_cast<float>(m_block.depthBiasStep) * 8.0f;
  return m;
}

void CDXRenderState::SetDepthBias(int step) {
  m_block.depthBiasStep = step;
  if (m_caps.RasterCaps & D3DPRASTERCAPS_DEPTHBIAS) {
    float bias = m_depthBiasUnit * static_cast<float>(step) * -8.0f;
    if (bias == 0.0f) bias = 0.0f;  // no negative zero
    if (m_device != nullptr) m_device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(bias));
    return;
  }
  // Without the cap the bias shifts the projection; the shader path sees it
  // at once through view x projection.
  WriteProjection();
}

// --- stages and samplers ---------------------------------------------------------------------

void CDXRenderState::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= 8 || static_cast<DWORD>(type) >= 32) {
    // Outside the cache tables (D3DTSS_CONSTANT and the like): not cached.
    if (m_device != nullptr) m_device->SetTextureStageState(stage, type, value);
    return;
  }
  DWORD& copy = m_block.stageStates[stage * 32 + type];
  if (copy == value && !m_writeThrough) return;
  copy = value;
  if (m_device != nullptr) m_device->SetTextureStageState(stage, type, value);
  if (m_block.manager != nullptr) {
    if (type == D3DTSS_TEXCOORDINDEX) m_block.manager->OnTexCoordIndex(stage, value);
    if (type == D3DTSS_TEXTURETRANSFORMFLAGS) m_block.manager->OnTextureTransform(stage, value);
  }
}

void CDXRenderState::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= 8 || static_cast<DWORD>(type) >= 16) {
    // The displacement-map and vertex samplers lie outside the cache.
    if (m_device != nullptr) m_device->SetSamplerState(sampler, type, value);
    return;
  }
  DWORD& copy = m_block.samplerStates[sampler * 16 + type];
  if (copy == value && !m_writeThrough) return;
  copy = value;
  if (m_device != nullptr) m_device->SetSamplerState(sampler, type, value);
}

void CDXRenderState::SetColorOp(DWORD stage, DWORD op, DWORD first, DWORD second) {
  SetTextureStageState(stage, D3DTSS_COLOROP, op);
  SetTextureStageState(stage, D3DTSS_COLORARG1, first);
  SetTextureStageState(stage, D3DTSS_COLORARG2, second);
}

void CDXRenderState::SetAlphaOp(DWORD stage, DWORD op, DWORD first, DWORD second) {
  SetTextureStageState(stage, D3DTSS_ALPHAOP, op);
  SetTextureStageState(stage, D3DTSS_ALPHAARG1, first);
  SetTextureStageState(stage, D3DTSS_ALPHAARG2, second);
}

void CDXRenderState::SetTextureStageOps(DWORD stage, DWORD colorOp, DWORD colorFirst, DWORD colorSecond, DWORD alphaOp,
                                        DWORD alphaFirst, DWORD alphaSecond) {
  SetColorOp(stage, colorOp, colorFirst, colorSecond);
  SetAlphaOp(stage, alphaOp, alphaFirst, alphaSecond);
}

void CDXRenderState::SetTextureStageModulate(DWORD stage) {
  SetTextureStageOps(stage, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                     D3DTA_CURRENT);
}

void CDXRenderState::SetSamplerFilter(DWORD sampler, DWORD min, DWORD mag) {
  SetSamplerState(sampler, D3DSAMP_MINFILTER, min);
  SetSamplerState(sampler, D3DSAMP_MAGFILTER, mag);
}

void CDXRenderState::SetSamplerAddress(DWORD sampler, DWORD u, DWORD v) {
  SetSamplerState(sampler, D3DSAMP_ADDRESSU, u);
  SetSamplerState(sampler, D3DSAMP_ADDRESSV, v);
}

void CDXRenderState::SetTexCoordIndex(DWORD stage, DWORD index) {
  SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, index);
}

void CDXRenderState::SetTextureTransform(DWORD stage, DWORD flags, const D3DMATRIX* matrix) {
  if (stage >= 8) return;
  if (matrix != nullptr) {
    m_textureMatrices[stage] = *matrix;
    if (m_device != nullptr) m_device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), matrix);
    if (m_block.manager != nullptr) m_block.manager->MarkDirty(VSDIRTY_TEXMATRIX);
  }
  SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, flags);
}

void CDXRenderState::DisableTextureTransform(DWORD stage) {
  SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

HRESULT CDXRenderState::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (m_device == nullptr) return E_FAIL;
  return m_device->SetTexture(stage, texture);
}

BOOL CDXRenderState::IsTextureAddressSupported(DWORD u, DWORD v) const {
  DWORD capU = AddressCap(u), capV = AddressCap(v);
  if (capU == 0 || capV == 0) return 0;
  DWORD caps = m_caps.TextureAddressCaps;
  if (u == v) return (caps & capU) != 0;
  return (caps & capU) && (caps & capV) && (caps & D3DPTADDRESSCAPS_INDEPENDENTUV);
}

void CDXRenderState::ClearStage(DWORD stage) {
  if (stage >= 8) return;
  SetTexCoordIndex(stage, stage);
  DisableTextureTransform(stage);
  SetTexture(stage, nullptr);
}

void CDXRenderState::DisableStage(DWORD stage) {
  if (stage >= 8 || stage >= m_caps.MaxTextureBlendStages) return;
  SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
  ClearStage(stage);
}

BOOL CDXRenderState::SetTextureStageCount(DWORD count) {
  if (count == m_stageCount) return 1;
  if (count + m_reservedCount > m_caps.MaxTextureBlendStages || count + m_reservedCount > 8) return 0;
  DWORD low = std::min(count, m_stageCount);
  DWORD high = std::max(count, m_stageCount) + m_reservedCount;
  for (DWORD s = low; s < high; ++s) ClearStage(s);
  m_stageCount = count;
  DisableStage(count + m_reservedCount);
  if (m_block.manager != nullptr) m_block.manager->OnStageCount(count + m_reservedCount);
  ApplyReservedStages();
  return 1;
}

void CDXRenderState::SetReservedStageCount(DWORD count) {
  count = std::min<DWORD>(count, 4);
  if (count == m_reservedCount) return;
  for (DWORD s = m_stageCount + count; s < m_stageCount + m_reservedCount; ++s) ClearStage(s);
  m_reservedCount = count;
  DisableStage(m_stageCount + count);
  if (m_block.manager != nullptr) m_block.manager->OnStageCount(m_stageCount + count);
}

BOOL CDXRenderState::ApplyStageRecord(DWORD stage, const STextureStage& record) {
  SetColorOp(stage, record.colorOp, record.colorArg1, record.colorArg2);
  if (record.colorOp == D3DTOP_DISABLE) return 0;
  SetAlphaOp(stage, record.alphaOp, record.alphaArg1, record.alphaArg2);
  if (!record.SamplesTexture()) {
    SetTexture(stage, nullptr);
    return 1;
  }
  SetSamplerFilter(stage, record.minFilter, record.magFilter);
  SetSamplerState(stage, D3DSAMP_MIPFILTER, record.mipFilter);
  SetSamplerAddress(stage, record.addressU, record.addressV);
  DWORD index = record.texCoordIndex;
  if ((index & 0xFFFF) == kTexCoordIndexOwnStage) index = (index & 0xFFFF0000) | stage;
  SetTexCoordIndex(stage, index);
  if (record.transformFlags != 0)
    SetTextureTransform(stage, record.transformFlags, &record.transform);
  else
    DisableTextureTransform(stage);
  if (record.texture != nullptr) SetTexture(stage, record.texture);
  return 1;
}

BOOL CDXRenderState::ApplyReservedStages() {
  for (DWORD i = 0; i < m_reservedCount; ++i) {
    if (!ApplyStageRecord(m_stageCount + i, m_reservedStages[i])) return 0;
  }
  return 1;
}

void CDXRenderState::SetDefaultTextureStage() {
  SetTextureStageCount(1);
  SetTexCoordIndex(0, 0);
  SetTextureStageModulate(0);
  SetSamplerFilter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
}

void CDXRenderState::ResetTexCoordIndices() {
  DWORD stages = std::min<DWORD>(m_caps.MaxTextureBlendStages, 8);
  for (DWORD s = 0; s < stages; ++s) {
    SetTexCoordIndex(s, s);
    DisableTextureTransform(s);
  }
}

DWORD CDXRenderState::GetFreeTextureStageCount() const {
  return m_caps.MaxTextureBlendStages > m_reservedCount ? m_caps.MaxTextureBlendStages - m_reservedCount : 0;
}

DWORD CDXRenderState::GetFreeTextureCount() const {
  DWORD used = 0;
  for (DWORD i = 0; i < m_reservedCount; ++i) used += m_reservedStages[i].SamplesTexture() ? 1 : 0;
  return m_caps.MaxSimultaneousTextures > used ? m_caps.MaxSimultaneousTextures - used : 0;
}

// --- shaders and formats -------------------------------------------------------------------

void CDXRenderState::SetPixelShader(IDirect3DPixelShader9* shader) {
  if (shader == m_block.pixelShader && !m_writeThrough) return;
  m_block.pixelShader = shader;
  if (m_device != nullptr) m_device->SetPixelShader(shader);
}

void CDXRenderState::SetFVF(DWORD fvf) {
  if (fvf == m_block.fvf && !m_writeThrough) return;
  m_block.fvf = fvf;
  if (m_device != nullptr) m_device->SetFVF(fvf);
  if (m_block.manager != nullptr) m_block.manager->OnFVF(fvf);
}

void CDXRenderState::SetShaderMode(int mode) {
  if (mode == m_block.shaderMode && !m_writeThrough) return;
  m_block.shaderMode = mode;
  if (m_device != nullptr) {
    switch (mode) {
      case 0:
        m_device->SetVertexShader(nullptr);
        m_device->SetFVF(m_block.fvf);
        for (int i = 0; i < 4; ++i) {
          m_device->SetTransform(D3DTS_WORLDMATRIX(i),
                                 reinterpret_cast<const D3DMATRIX*>(m_constants[VSREG_WORLD + 4 * i]));
        }
        break;
      case 1:
        if (m_block.userShader != nullptr) {
          m_device->SetVertexShader(m_block.userShader);
          ResetTexCoordIndices();
        }
        if (m_block.manager != nullptr) m_block.manager->MarkDirty(0x1C);
        break;
      case 2:
        if (m_block.manager != nullptr) {
          m_device->SetVertexShaderConstantF(0, m_constants[0], VSREG_COUNT);
          m_device->SetVertexShader(m_block.manager->GetCurrentShader());
        }
        break;
    }
  }
  // The fog mode's states depend on the path (table or vertex fog, the
  // emulation's register); the fog switch stays as the caller set it, so
  // that a draw with fog off after one with a shader stays unfogged.
  if (m_block.fogMode != 0) ApplyFogMode(false);
}

void CDXRenderState::SetVertexShader(IDirect3DVertexShader9* shader) {
  if (shader != m_block.userShader || m_writeThrough) {
    m_block.userShader = shader;
    if (shader != nullptr && m_block.shaderMode == 1 && m_device != nullptr) m_device->SetVertexShader(shader);
  }
  SetShaderMode(shader != nullptr ? 1 : 0);
}

void CDXRenderState::SetVertexFormat(DWORD fvf) {
  if (m_block.shaderMode == 2 && m_block.manager != nullptr) {
    SetFVF(fvf);
    return;
  }
  m_block.userShader = nullptr;
  SetShaderMode(0);
  SetFVF(fvf);
}

void CDXRenderState::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  // The declaration replaces the vertex format: the next SetFVF must reach
  // the device. The format is cleared first, as setting a format replaces
  // the declaration in turn.
  m_block.fvf = 0;
  if (m_device != nullptr) m_device->SetFVF(0);
  if (m_block.manager != nullptr) m_block.manager->OnFVF(0);
  if (m_device != nullptr) m_device->SetVertexDeclaration(declaration);
}

void CDXRenderState::SetVertexShaderManager(CDXVertexShader* manager) {
  if (manager == nullptr) {
    m_block.manager = nullptr;
    SetShaderMode(0);
    return;
  }
  bool hadNone = m_block.manager == nullptr;
  m_block.manager = manager;
  manager->Sync(static_cast<CDX3DDevice*>(this));
  if (hadNone) {
    UpdateViewProjection(ShiftedProjection());
    RefreshAmbientRegister();
    if (m_device != nullptr) m_device->SetVertexShaderConstantF(0, m_constants[0], VSREG_COUNT);
  }
  SetShaderMode(2);
}

void CDXRenderState::SyncVertexShaderKey() {
  if (m_block.manager != nullptr) m_block.manager->Sync(static_cast<CDX3DDevice*>(this));
}

// --- matrices and view ---------------------------------------------------------------------

void CDXRenderState::SetWorldMatrix(const D3DMATRIX* matrix, int index) {
  if (index < 0 || index > 3 || matrix == nullptr) return;
  std::memcpy(m_constants[VSREG_WORLD + 4 * index], matrix, sizeof(D3DMATRIX));
  if (m_block.shaderMode == 2)
    UploadConstants(VSREG_WORLD + 4 * index, 4);
  else if (m_device != nullptr)
    m_device->SetTransform(D3DTS_WORLDMATRIX(index), matrix);
}

void CDXRenderState::UpdateViewProjection(const D3DXMATRIX& projection) {
  D3DXMATRIX product;
  D3DXMatrixMultiply(&product, &m_view, &projection);
  std::memcpy(m_constants[VSREG_VIEWPROJ], &product, sizeof product);
}

void CDXRenderState::WriteProjection() {
  D3DXMATRIX sent = ShiftedProjection();
  if (m_device != nullptr) m_device->SetTransform(D3DTS_PROJECTION, &sent);
  UpdateViewProjection(sent);
  UploadConstants(VSREG_VIEWPROJ, 4);
}

void CDXRenderState::SetViewMatrix(const D3DMATRIX* matrix) {
  if (matrix == nullptr) return;
  m_view = *matrix;
  std::memcpy(m_constants[VSREG_VIEW], matrix, sizeof(D3DMATRIX));
  UpdateCullSwap();
  if (m_device != nullptr) m_device->SetTransform(D3DTS_VIEW, matrix);
  UpdateViewProjection(ShiftedProjection());
  UploadConstants(VSREG_VIEW, 4);
  UploadConstants(VSREG_VIEWPROJ, 4);
}

void CDXRenderState::SetCameraView(const D3DMATRIX* viewMatrix) {
  if (viewMatrix == nullptr) return;
  D3DMATRIX converted = *viewMatrix;
  converted._13 = -converted._13;
  converted._23 = -converted._23;
  converted._33 = -converted._33;
  converted._43 = -converted._43;
  SetViewMatrix(&converted);
}

void CDXRenderState::SetProjectionMatrix(const D3DMATRIX* matrix) {
  if (matrix == nullptr) return;
  m_projection = *matrix;
  WriteProjection();
}

namespace {
void CameraExtent(const CCamera* camera, const D3DVIEWPORT9& viewport, float* width, float* height) {
  float aspect = viewport.Height != 0 ? static_cast<float>(viewport.Width) / static_cast<float>(viewport.Height) : 1;
  *height = camera->GetViewPlaneSize() * camera->GetNear();
  *width = *height * camera->GetAspect() * aspect;
}
}  // namespace

void CDXRenderState::BuildProjectionLH(D3DXMATRIX* out, const CCamera* camera) const {
  float width, height;
  CameraExtent(camera, m_viewport, &width, &height);
  D3DXMatrixPerspectiveLH(out, width, height, camera->GetNear(), camera->GetFar());
}

void CDXRenderState::BuildProjectionRH(D3DXMATRIX* out, const CCamera* camera) const {
  float width, height;
  CameraExtent(camera, m_viewport, &width, &height);
  D3DXMatrixPerspectiveRH(out, width, height, camera->GetNear(), camera->GetFar());
}

void CDXRenderState::BuildViewProjectionRH(D3DXMATRIX* out, const CCamera* camera) const {
  D3DXMATRIX projection;
  BuildProjectionRH(&projection, camera);
  D3DXMatrixMultiply(out, &camera->GetViewMatrix(), &projection);
}

void CDXRenderState::SetViewport(DWORD x, DWORD y, DWORD width, DWORD height) {
  D3DVIEWPORT9 viewport{x, y, width, height, 0.0f, 1.0f};
  if (std::memcmp(&viewport, &m_viewport, sizeof viewport) == 0) return;
  m_viewport = viewport;
  if (m_device != nullptr) m_device->SetViewport(&viewport);
}

void CDXRenderState::ResetViewport() {
  SetViewport(0, 0, m_backBufferDesc.Width, m_backBufferDesc.Height);
}

void CDXRenderState::SetEyePosition(const float* position4) {
  std::memcpy(m_constants[VSREG_EYE], position4, 4 * sizeof(float));
  UploadConstants(VSREG_EYE, 1);
}

void CDXRenderState::SetMaterial(const D3DMATERIAL9* material) {
  if (material == nullptr) return;
  if (m_device != nullptr) m_device->SetMaterial(material);
  std::memcpy(m_constants[VSREG_MATERIAL + 0], &material->Diffuse, 16);
  std::memcpy(m_constants[VSREG_MATERIAL + 1], &material->Ambient, 16);
  std::memcpy(m_constants[VSREG_MATERIAL + 2], &material->Specular, 16);
  std::memcpy(m_constants[VSREG_MATERIAL + 3], &material->Emissive, 16);
  m_constants[VSREG_FOG][3] = material->Power;
  SetSpecularEnable(material->Power != 0);
  UploadConstants(VSREG_FOG, 1);
  UploadConstants(VSREG_MATERIAL, 4);
}

// --- lights ---------------------------------------------------------------------------------

void CDXRenderState::RefreshAmbientRegister() {
  float* reg = m_constants[VSREG_AMBIENT];
  DWORD a = m_block.ambient;
  reg[0] = ((a >> 16) & 0xFF) / 255.0f;
  reg[1] = ((a >> 8) & 0xFF) / 255.0f;
  reg[2] = (a & 0xFF) / 255.0f;
  reg[3] = ((a >> 24) & 0xFF) / 255.0f;
  for (int i = 0; i < 8; ++i) {
    if (!((m_lightEnableMask >> i) & 1) || m_lights[i].TypeValue() == 0) continue;
    reg[0] += m_lights[i].Ambient.r;
    reg[1] += m_lights[i].Ambient.g;
    reg[2] += m_lights[i].Ambient.b;
    reg[3] += m_lights[i].Ambient.a;
  }
  UploadConstants(VSREG_AMBIENT, 1);
}

void CDXRenderState::WriteLightRecord(DWORD index) {
  if (m_device == nullptr) return;
  const SLight& record = m_lights[index];
  if (record.TypeValue() != kLightHemisphere) {
    m_device->SetLight(index, &record);
    return;
  }
  // A hemisphere light is two directional lights of opposite directions, the
  // second with the negated colour: together they add colour x (N . L) on
  // both sides.
  D3DLIGHT9 first{};
  first.Type = D3DLIGHT_DIRECTIONAL;
  first.Diffuse = record.Diffuse;
  first.Ambient = record.Ambient;
  first.Direction = record.Direction;
  m_device->SetLight(index, &first);
  D3DLIGHT9 second{};
  second.Type = D3DLIGHT_DIRECTIONAL;
  second.Diffuse = {-record.Diffuse.r, -record.Diffuse.g, -record.Diffuse.b, record.Diffuse.a};
  second.Direction = {-record.Direction.x, -record.Direction.y, -record.Direction.z};
  m_device->SetLight(index + 1, &second);
}

BOOL CDXRenderState::SetLight(DWORD index, const CLight* light) {
  if (index >= 8) return 0;
  SLight& record = m_lights[index];
  if (light == nullptr) {
    LightEnable(index, FALSE);
    record = SLight();
    if (m_block.manager != nullptr) {
      RefreshAmbientRegister();
      m_block.manager->OnLight(index, record);
    }
    return 1;
  }
  DWORD type = light->GetType();
  if (type < 1 || type > 4) return 0;
  if (type == kLightHemisphere && index >= 7) return 0;
  // A light that changes from or to the two-light form: drop the old form
  // before the new record is written.
  if (((m_lightEnableMask >> index) & 1) && (record.TypeValue() == kLightHemisphere) != (type == kLightHemisphere))
    LightEnable(index, FALSE);
  SLight filled;
  filled.Type = static_cast<D3DLIGHTTYPE>(type);
  filled.Diffuse = light->GetColor();
  filled.Specular = type == kLightHemisphere ? D3DCOLORVALUE{0, 0, 0, 0} : light->GetColor();
  filled.Ambient = light->GetAmbient();
  D3DVECTOR direction = light->GetDirection();
  switch (type) {
    case D3DLIGHT_SPOT:
      filled.Direction = direction;
      filled.Theta = light->GetTheta();
      filled.Phi = light->GetPhi();
      filled.Falloff = 1.0f;
      [[fallthrough]];
    case D3DLIGHT_POINT:
      filled.Position = light->GetPosition();
      filled.Range = light->GetRange();
      filled.Attenuation0 = light->GetAttenuation(0);
      filled.Attenuation1 = light->GetAttenuation(1);
      filled.Attenuation2 = light->GetAttenuation(2);
      break;
    case D3DLIGHT_DIRECTIONAL:
      filled.Direction = direction;
      break;
    default:
      filled.Direction = {-direction.x, -direction.y, -direction.z};
      break;
  }
  record = filled;
  if (m_block.manager != nullptr) {
    RefreshAmbientRegister();
    m_block.manager->OnLight(index, record);
  }
  WriteLightRecord(index);
  LightEnable(index, TRUE);
  return 1;
}

BOOL CDXRenderState::LightEnable(DWORD index, BOOL on) {
  if (index >= 8) return 0;
  bool want = on != 0;
  if (((m_lightEnableMask >> index) & 1) == (want ? 1u : 0u)) return 1;
  bool pair = m_lights[index].TypeValue() == kLightHemisphere && index < 7;
  DWORD bits = (1u << index) | (pair ? 1u << (index + 1) : 0u);
  m_lightEnableMask = want ? (m_lightEnableMask | bits) : (m_lightEnableMask & ~bits);
  if (m_block.manager != nullptr) {
    RefreshAmbientRegister();
    m_block.manager->OnLightEnable(index, on);
    if (pair) m_block.manager->OnLightEnable(index + 1, on);
  }
  if (m_device == nullptr) return 0;
  HRESULT hr = m_device->LightEnable(index, want);
  if (pair) m_device->LightEnable(index + 1, want);
  return SUCCEEDED(hr);
}

void CDXRenderState::SetLightSet(const SLightSet& block) {
  for (DWORD i = 0; i < 8; ++i) {
    const SLight& record = block.lights[i];
    bool enabled = (block.enableMask >> i) & 1;
    if (enabled && record.TypeValue() != 0 && record.TypeValue() != kLightHemisphere) {
      if (m_device != nullptr) {
        m_device->LightEnable(i, TRUE);
        m_device->SetLight(i, &record);
      }
    } else if (enabled && record.TypeValue() == kLightHemisphere && i < 7) {
      m_lights[i] = record;
      WriteLightRecord(i);
      if (m_device != nullptr) {
        m_device->LightEnable(i, TRUE);
        m_device->LightEnable(i + 1, TRUE);
      }
      ++i;
    } else if (m_device != nullptr) {
      m_device->LightEnable(i, FALSE);
    }
  }
  m_lightEnableMask = block.enableMask;
  for (DWORD i = 0; i < 8; ++i) {
    m_lights[i] = block.lights[i];
    if (m_lights[i].TypeValue() == kLightHemisphere && i < 7 && ((block.enableMask >> i) & 1))
      m_lightEnableMask |= 1u << (i + 1);
  }
  if (m_block.manager != nullptr) {
    RefreshAmbientRegister();
    for (DWORD i = 0; i < 8; ++i) {
      m_block.manager->OnLight(i, m_lights[i]);
      m_block.manager->OnLightEnable(i, (m_lightEnableMask >> i) & 1);
    }
  }
}

void CDXRenderState::GetLightSet(SLightSet& block) const {
  block.enableMask = m_lightEnableMask;
  for (int i = 0; i < 8; ++i) block.lights[i] = m_lights[i];
}

void CDXRenderState::DisableAllLights() {
  for (DWORD i = 0; i < 8; ++i) LightEnable(i, FALSE);
}

// --- drawing ------------------------------------------------------------------------------------

BOOL CDXRenderState::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
  if (m_device == nullptr) return 0;
  CDXVertexShader* manager = m_block.shaderMode == 2 ? m_block.manager : nullptr;
  auto* device = static_cast<CDX3DDevice*>(this);
  bool applied = manager != nullptr && manager->Apply(device);
  HRESULT hr = m_device->DrawPrimitive(type, start, count);
  if (applied)
    manager->AfterDraw(device);
  else if (manager != nullptr)
    manager->Sync(device);
  return SUCCEEDED(hr);
}

BOOL CDXRenderState::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                          UINT startIndex, UINT primitiveCount) {
  if (m_device == nullptr) return 0;
  CDXVertexShader* manager = m_block.shaderMode == 2 ? m_block.manager : nullptr;
  auto* device = static_cast<CDX3DDevice*>(this);
  bool applied = manager != nullptr && manager->Apply(device);
  HRESULT hr = m_device->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount);
  if (applied)
    manager->AfterDraw(device);
  else if (manager != nullptr)
    manager->Sync(device);
  return SUCCEEDED(hr);
}

BOOL CDXRenderState::SetIndices(IDirect3DIndexBuffer9* indexBuffer) {
  m_indexBuffer = indexBuffer;
  m_baseVertexIndex = 0;
  return m_device != nullptr && SUCCEEDED(m_device->SetIndices(indexBuffer));
}

BOOL CDXRenderState::DrawIndexed(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                 UINT primitiveCount) {
  if (m_block.shaderMode == 2)
    return DrawIndexedPrimitive(type, m_baseVertexIndex, minIndex, vertexCount, startIndex, primitiveCount);
  if (m_device == nullptr) return 0;
  return SUCCEEDED(
      m_device->DrawIndexedPrimitive(type, m_baseVertexIndex, minIndex, vertexCount, startIndex, primitiveCount));
}

BOOL CDXRenderState::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT stride) {
  return m_device != nullptr && SUCCEEDED(m_device->SetStreamSource(stream, buffer, 0, stride));
}

// --- defaults and restore -------------------------------------------------------------------------

void CDXRenderState::SetDefaultRenderStates() {
  SetLighting(TRUE);
  SetAlphaBlendEnable(TRUE);
  SetBlendOp(D3DBLENDOP_ADD);
  SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  SetAlphaTestEnable(FALSE);
  SetZEnable(TRUE);
  SetZWriteEnable(TRUE);
  SetColorWriteEnable(TRUE);
  SetZFunc(D3DCMP_LESSEQUAL);
  SetShadeMode(D3DSHADE_GOURAUD);
  SetCullMode(D3DCULL_NONE);
  D3DFORMAT format = m_backBufferDesc.Format;
  SetDitherEnable(format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5);
  SetMultiSampleAntiAlias(TRUE);
  ResetMaterialSources();
  SetDefaultTextureStage();
}

void CDXRenderState::ResetMaterialSources() {
  SetAmbientMaterialSource(D3DMCS_COLOR1);
  SetDiffuseMaterialSource(D3DMCS_COLOR1);
  SetSpecularMaterialSource(D3DMCS_MATERIAL);
  SetEmissiveMaterialSource(D3DMCS_MATERIAL);
  D3DMATERIAL9 material{};
  material.Diffuse = {1, 1, 1, 1};
  SetMaterial(&material);
}

void CDXRenderState::ApplyAll() {
  IDirect3DDevice9* d = m_device;
  if (d == nullptr) return;
  const DWORD flags = m_block.flags;
  auto flag = [&](DWORD bit, D3DRENDERSTATETYPE state) { d->SetRenderState(state, (flags & bit) ? TRUE : FALSE); };
  auto known = [&](DWORD value, D3DRENDERSTATETYPE state) {
    if (value != kStateUnknown) d->SetRenderState(state, value);
  };
  flag(RS_LIGHTING, D3DRS_LIGHTING);
  flag(RS_ALPHABLEND, D3DRS_ALPHABLENDENABLE);
  flag(RS_ALPHATEST, D3DRS_ALPHATESTENABLE);
  known(m_block.alphaFunc, D3DRS_ALPHAFUNC);
  d->SetRenderState(D3DRS_ALPHAREF, m_block.alphaRef);
  flag(RS_ZENABLE, D3DRS_ZENABLE);
  flag(RS_ZWRITE, D3DRS_ZWRITEENABLE);
  flag(RS_STENCIL, D3DRS_STENCILENABLE);
  d->SetRenderState(D3DRS_STENCILREF, m_block.stencilRef);
  d->SetRenderState(D3DRS_STENCILMASK, m_block.stencilMask);
  d->SetRenderState(D3DRS_STENCILWRITEMASK, m_block.stencilWriteMask);
  // The fog as SetFog writes it, but with the enable flag the caller chose.
  ApplyFogMode(false);
  const DWORD fogOn = (flags & RS_FOG) && m_block.fogMode != 0 ? RS_FOG : 0;
  m_block.flags = (m_block.flags & ~RS_FOG) | fogOn;
  d->SetRenderState(D3DRS_FOGENABLE, fogOn ? TRUE : FALSE);
  flag(RS_NORMALIZE, D3DRS_NORMALIZENORMALS);
  flag(RS_SPECULAR, D3DRS_SPECULARENABLE);
  if (IsMixedVertexProcessing()) d->SetSoftwareVertexProcessing((flags & RS_SOFTWAREVP) ? TRUE : FALSE);
  WriteColorWrite();
  flag(RS_DITHER, D3DRS_DITHERENABLE);
  flag(RS_MULTISAMPLE, D3DRS_MULTISAMPLEANTIALIAS);
  d->SetRenderState(D3DRS_AMBIENT, m_block.ambient);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, m_block.textureFactor);
  known(m_block.blendOp, D3DRS_BLENDOP);
  known(m_block.srcBlend, D3DRS_SRCBLEND);
  known(m_block.destBlend, D3DRS_DESTBLEND);
  known(m_block.zFunc, D3DRS_ZFUNC);
  known(m_block.stencilFunc, D3DRS_STENCILFUNC);
  known(m_block.stencilPass, D3DRS_STENCILPASS);
  known(m_block.stencilZFail, D3DRS_STENCILZFAIL);
  known(m_block.stencilFail, D3DRS_STENCILFAIL);
  known(m_block.shadeMode, D3DRS_SHADEMODE);
  WriteCullMode();
  known(m_block.fillMode, D3DRS_FILLMODE);
  known(m_block.diffuseSource, D3DRS_DIFFUSEMATERIALSOURCE);
  known(m_block.specularSource, D3DRS_SPECULARMATERIALSOURCE);
  known(m_block.ambientSource, D3DRS_AMBIENTMATERIALSOURCE);
  known(m_block.emissiveSource, D3DRS_EMISSIVEMATERIALSOURCE);
  switch (m_block.shaderMode) {
    case 1:
      d->SetVertexShader(m_block.userShader);
      break;
    case 2:
      if (m_block.manager != nullptr) {
        d->SetVertexShader(m_block.manager->GetCurrentShader());
        m_block.manager->MarkDirty(0x1C);
      }
      d->SetVertexShaderConstantF(0, m_constants[0], VSREG_COUNT);
      break;
    default:
      d->SetVertexShader(nullptr);
      break;
  }
  if (m_block.manager != nullptr) m_block.manager->Sync(static_cast<CDX3DDevice*>(this));
  if (m_block.fvf != 0) d->SetFVF(m_block.fvf);
  if (m_block.pixelShader != nullptr) d->SetPixelShader(m_block.pixelShader);
  const DWORD stages = std::min<DWORD>(m_caps.MaxTextureBlendStages, 8);
  for (DWORD s = 0; s < stages; ++s) {
    for (DWORD t = 0; t < 32; ++t) {
      DWORD value = m_block.stageStates[s * 32 + t];
      if (value != kStageStateUnknown) d->SetTextureStageState(s, static_cast<D3DTEXTURESTAGESTATETYPE>(t), value);
    }
    for (DWORD t = 0; t < 16; ++t) {
      DWORD value = m_block.samplerStates[s * 16 + t];
      if (value != kStageStateUnknown) d->SetSamplerState(s, static_cast<D3DSAMPLERSTATETYPE>(t), value);
    }
  }
  SLightSet lights;
  GetLightSet(lights);
  SetLightSet(lights);
  m_block.depthBiasStep = -1;  // force the write
  SetDepthBias(0);
  m_viewport.Width = ~0u;  // force the write
  SetViewport(0, 0, m_backBufferDesc.Width, m_backBufferDesc.Height);
}

BOOL CDXRenderState::PushStateBlock() {
  if (m_device == nullptr) return 0;
  auto* entry = new (std::nothrow) SStateBlockEntry;
  if (entry == nullptr) return 0;
  if (FAILED(m_device->CreateStateBlock(D3DSBT_ALL, &entry->stateBlock)) || entry->stateBlock == nullptr ||
      FAILED(entry->stateBlock->Capture())) {
    if (entry->stateBlock != nullptr) entry->stateBlock->Release();
    delete entry;
    return 0;
  }
  entry->block = m_block;
  entry->cullSwap = m_cullSwap;
  entry->lightEnableMask = m_lightEnableMask;
  std::copy(std::begin(m_lights), std::end(m_lights), entry->lights);
  std::copy(std::begin(m_textureMatrices), std::end(m_textureMatrices), entry->textureMatrices);
  std::memcpy(entry->constants, m_constants, sizeof m_constants);
  entry->projection = m_projection;
  entry->view = m_view;
  entry->viewport = m_viewport;
  m_stateBlocks.list.PushNewest(entry);
  return 1;
}

void CDXRenderState::PopStateBlock() {
  CLinkedListItem* item = m_stateBlocks.list.Newest();
  if (item == nullptr) return;
  auto* entry = static_cast<SStateBlockEntry*>(item);
  entry->Unlink();
  m_block = entry->block;
  // The device block restores lights, matrices, viewport, material and
  // constants too: take the copies back as they were when it was captured.
  m_cullSwap = entry->cullSwap;
  m_lightEnableMask = entry->lightEnableMask;
  std::copy(std::begin(entry->lights), std::end(entry->lights), m_lights);
  std::copy(std::begin(entry->textureMatrices), std::end(entry->textureMatrices), m_textureMatrices);
  std::memcpy(m_constants, entry->constants, sizeof m_constants);
  m_projection = entry->projection;
  m_view = entry->view;
  m_viewport = entry->viewport;
  entry->stateBlock->Apply();
  if (m_block.manager != nullptr) {
    m_block.manager->MarkAllLightsDirty();
    m_block.manager->MarkDirty(0x1C);
    for (DWORD i = 0; i < 8; ++i) {
      m_block.manager->OnLight(i, m_lights[i]);
      m_block.manager->OnLightEnable(i, (m_lightEnableMask >> i) & 1);
    }
    m_block.manager->Sync(static_cast<CDX3DDevice*>(this));
  }
  entry->stateBlock->Release();
  delete entry;
}

void CDXRenderState::ReleaseAll() {
  for (STextureStage& stage : m_reservedStages) stage.ReleaseTexture();
  ReleaseDirect3D();
}
