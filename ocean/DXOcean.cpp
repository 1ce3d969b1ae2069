/*
 * Drives the device side of the base ocean: it loads the ocean texture, builds the render targets,
 * ramp textures and depth surface that the enabled effects need, and each frame draws the
 * reflection, refraction, shoal, surface-effect and sun-shadow images into them. Create loads the
 * texture and calls RestoreDeviceObjects, which makes the targets before BuildPasses. A lost
 * device releases passes and targets, and OnResetDevice either restores them or, if Create never
 * got a working device, runs Create again. Every pass brackets its drawing with BeginTargetPass
 * and EndTargetPass, which swap the render target and depth surface in and back. Geometry is cut
 * at a height by a reserved texture stage that turns camera-space positions into a coordinate on a
 * one-row alpha ramp, so the alpha test or blending drops or fades it.
 */
#include "ocean/DXOcean.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/MathUtil.h"
#include "ocean/OceanEnvironment.h"
#include "ocean/ShoalDepthTexture.h"
#include "render/3DObject.h"
#include "render/ColorMath.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "render/Light.h"
#include "render/ReleaseAndClear.h"

namespace {

// The smallest range the fading clip accepts: a range of 0 or less (it may
// come from data) would divide by zero.
constexpr float kMinClipRange = 1.0f;

// Alpha bits of the ramp formats, in the order they are tried.
struct SRampFormat {
  // The format to try. bytes is the texel size: it steps through the ramp row, and the last byte
  // of each texel holds the alpha. bits is the alpha precision handed to the texel functions.
  D3DFORMAT format;
  int bytes;
  int bits;
};
// Tried in this order, and the first format the device accepts is used.
constexpr SRampFormat kRampFormats[] = {
    {D3DFMT_A8, 1, 8}, {D3DFMT_A8L8, 2, 8}, {D3DFMT_A8R8G8B8, 4, 8}, {D3DFMT_A4R4G4B4, 2, 4}};

// Sets a reserved stage sampling `texture` with camera-space positions.
void SetClipStage(CDX3DDevice* device, IDirect3DTexture9* texture, DWORD colorOp, DWORD colorArg1, DWORD colorArg2,
                  DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2) {
  // Clip stages use exactly one reserved stage, and the passes set the count back to 0 when they
  // are done.
  device->SetReservedStageCount(1);
  STextureStage& stage = device->GetReservedStage(0);
  stage.Reset();
  stage.SetTexture(texture);
  // Texture coordinates come from each vertex's camera-space position; the transform set later by
  // SetClipTransform turns that position into the ramp coordinate u.
  stage.texCoordIndex = D3DTSS_TCI_CAMERASPACEPOSITION;
  // Clamping gives positions beyond either end of the ramp the edge texel's alpha instead of
  // wrapping around.
  stage.addressU = stage.addressV = D3DTADDRESS_CLAMP;
  stage.minFilter = stage.magFilter = D3DTEXF_LINEAR;
  // The ramps have a single level, so no mip filtering is needed.
  stage.mipFilter = D3DTEXF_NONE;
  stage.SetColorOp(colorOp, colorArg1, colorArg2);
  stage.SetAlphaOp(alphaOp, alphaArg1, alphaArg2);
  device->ApplyReservedStages();
}

// Uses the translation row of the object's world matrix as its position, with w set to 1.
void ObjectPosition(C3DObject* object, D3DXMATRIX* world, D3DXVECTOR4* position) {
  object->GetMatrix(world, 0);
  *position = D3DXVECTOR4(world->_41, world->_42, world->_43, 1.0f);
}

}  // namespace

// --- free helpers ------------------------------------------------------------------------------

BOOL BeginPassRecording(CDX3DDevice* device) {
  // The wrapper's state is pushed before recording starts. If BeginStateBlock fails it is popped
  // again, which keeps pushes and pops balanced.
  if (device == nullptr || device->GetD3DDevice() == nullptr || !device->PushStateBlock()) return 0;
  if (FAILED(device->GetD3DDevice()->BeginStateBlock())) {
    device->PopStateBlock();
    return 0;
  }
  // Write-through stays on for the whole recording and is switched off again by EndPassRecording.
  device->SetWriteThrough(1);
  return 1;
}

// The state stack is popped whether or not EndStateBlock succeeds. On failure the result is null,
// and on success the caller owns the returned block.
IDirect3DStateBlock9* EndPassRecording(CDX3DDevice* device) {
  if (device == nullptr || device->GetD3DDevice() == nullptr) return nullptr;
  device->SetWriteThrough(0);
  IDirect3DStateBlock9* block = nullptr;
  if (FAILED(device->GetD3DDevice()->EndStateBlock(&block))) block = nullptr;
  device->PopStateBlock();
  return block;
}

// Captures the current state into restore, applies the pass, asks the device whether it can draw
// with it, then applies restore again. The device state is left as it was, and only the validation
// result comes back.
BOOL ValidatePass(const SOceanPass& pass, CDX3DDevice* device) {
  if (device == nullptr || device->GetD3DDevice() == nullptr || pass.apply == nullptr || pass.restore == nullptr)
    return 0;
  const BOOL software = (device->GetFlags() & RS_SOFTWAREVP) != 0;
  // Devices below vertex shader 1.1 are checked with software vertex processing, and the flag read
  // above is put back at the end.
  if (device->GetCaps().VertexShaderVersion < D3DVS_VERSION(1, 1)) device->SetSoftwareVertexProcessing(1);
  pass.restore->Capture();
  pass.apply->Apply();
  // Under shader emulation the vertex shader key is synced after each state change, so validation
  // sees the pass's shader and the restore brings back the old one.
  if (device->IsShaderEmulation()) device->SyncVertexShaderKey();
  DWORD passes = 0;
  const bool valid = SUCCEEDED(device->GetD3DDevice()->ValidateDevice(&passes));
  pass.restore->Apply();
  if (device->IsShaderEmulation()) device->SyncVertexShaderKey();
  device->SetSoftwareVertexProcessing(software);
  return valid;
}

// Releases the pass's four objects and nulls them, so a second call is harmless.
void ReleasePass(SOceanPass& pass) {
  ReleaseAndClear(pass.apply);
  ReleaseAndClear(pass.restore);
  ReleaseAndClear(pass.vertexShader);
  ReleaseAndClear(pass.pixelShader);
}

// Releases every pass before emptying the vector, so no reference is left behind.
void ClearPasses(std::vector<SOceanPass>& passes) {
  for (SOceanPass& pass : passes) ReleasePass(pass);
  passes.clear();
}

// The ramp value of texel k is k/(count-1) of full scale, placed in the top bits of a byte. For
// count 2 and bits 8, texel 0 is 0 and texel 1 is 255. For bits 4, texel 1 is 15<<4 = 240.
BYTE LinearRampTexel(int k, int count, int bits) {
  const int m = (1 << bits) - 1;
  const float f = (k == 0 || count < 2) ? 0.0f : float(k) / float(count - 1);
  return static_cast<BYTE>(static_cast<int>(float(m) * f) << (8 - bits));
}

// Texel 0 is forced to 0; every other texel is exp(e·k/(count-1)) of full scale. With count 256
// and e = -ln 256, texel 1 is about 0.978 (249), and the values decay to 255/256 of full at the
// last texel, which truncates to 0.
BYTE FadeRampTexel(int k, int count, float e, int bits) {
  const int m = (1 << bits) - 1;
  const float f = (k == 0 || count < 2) ? 0.0f : std::exp(e * float(k) / float(count - 1));
  return static_cast<BYTE>(static_cast<int>(float(m) * f) << (8 - bits));
}

// Moves the four offsets along the two diagonals of the normalised wind, at 0.1 per second, then
// keeps only the fractional part. For wind along +x and one second, offsets 0, 1 and 3 gain 0.1,
// and offset 2 goes from 0 to -0.1, which wraps to 0.9.
void AdvanceTextureScroll(float offsets[4], const D3DXVECTOR4& wind, float seconds) {
  D3DXVECTOR3 n(wind.x, wind.y, wind.z);
  D3DXVec3Normalize(&n, &n);
  const float b = seconds * 0.1f;
  offsets[0] += b * (n.x + n.z);
  offsets[1] += b * (n.x - n.z);
  offsets[2] -= b * (n.x + n.z);
  offsets[3] += b * (n.x - n.z);
  for (int i = 0; i < 4; ++i) {
    // A non-finite offset is reset to 0 before wrapping, so one bad step cannot leave the scroll
    // stuck at NaN.
    if (!std::isfinite(offsets[i])) offsets[i] = 0.0f;
    offsets[i] -= std::floor(offsets[i]);
  }
}

void BuildHeightClipTransform(D3DXMATRIX* out, const D3DXMATRIX& view, float h) {
  // Camera space as the texture stage delivers it has z negated against the
  // view matrix's right-handed space: F undoes that, the rigid inverse takes
  // the point to the world and H keeps u = y - h + 0.5.
  D3DXMATRIX f, inverse, hm, t;
  D3DXMatrixScaling(&f, 1.0f, 1.0f, -1.0f);
  MatrixInverseRigid(&inverse, view);
  // Zeroing the last column keeps the inverse affine, so w stays 1 for the next multiply.
  inverse._14 = inverse._24 = inverse._34 = 0.0f;
  inverse._44 = 1.0f;
  // Only _21 and _41 are set, so u = y + 0.5 - h. With the two-texel clip ramp and linear
  // filtering, alpha is 0 up to u = 0.25 and full from u = 0.75, so points more than a quarter
  // unit below h fail the alpha test.
  std::memset(&hm, 0, sizeof hm);
  hm._21 = 1.0f;
  hm._41 = 0.5f - h;
  // Row vectors are used, so F is applied first, then the inverse view, then H.
  D3DXMatrixMultiply(&t, &f, &inverse);
  D3DXMatrixMultiply(out, &t, &hm);
}

// Given camera space as BuildHeightClipTransform describes it, u works out to 1/128 + (level -
// y)/(c·range) for a world height y. Points above the level fall toward the zero-alpha texel 0,
// and points below slide down the fade ramp over c·range units of depth.
void BuildFadeClipTransform(D3DXMATRIX* out, const D3DXMATRIX& view, const D3DXVECTOR4& eye, float level, float range) {
  // Written negated so that a NaN range is also replaced by the minimum.
  if (!(range > kMinClipRange)) range = kMinClipRange;
  // view._23 is clamped to at least 0.5, which keeps the divisor away from zero for steep views.
  const float c = std::max(0.5f, view._23);
  const float b = 1.0f / (c * range);
  std::memset(out, 0, sizeof *out);
  out->_11 = -b * view._21;
  out->_21 = -b * view._22;
  out->_31 = b * view._23;
  out->_41 = 1.0f / 128.0f - b * (eye.y - level);
}

// M[i][j] = d·δij - p_i·l_j with d = p·l. With row vectors, a point v maps to d·v - (v·p)·l:
// points on the plane p only scale by d, and the rest slide along l onto the plane. A w of 0 in l
// gives a directional light.
void BuildPlanarShadowMatrix(D3DXMATRIX* out, const D3DXVECTOR4& p, const D3DXVECTOR4& l) {
  const float d = p.x * l.x + p.y * l.y + p.z * l.z + p.w * l.w;
  const float pv[4] = {p.x, p.y, p.z, p.w};
  const float lv[4] = {l.x, l.y, l.z, l.w};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = (i == j ? d : 0.0f) - pv[i] * lv[j];
}

// --- CDXOcean ----------------------------------------------------------------------------------

CDXOcean::CDXOcean() = default;

// Releases everything the ocean holds on the device, then Unlink removes it from the list that
// Create joined through AddDeviceMemory.
CDXOcean::~CDXOcean() {
  ReleaseRenderTargets();
  if (m_oceanTexture != nullptr) m_oceanTexture->Release();
  m_oceanTexture = nullptr;
  ReleaseAndClear(m_baseShader);
  Unlink();
}

// Releases device objects before deleting, so the most-derived ReleaseDeviceObjects runs; during
// the destructor, virtual calls would only reach this class. A null ocean is ignored.
void CDXOcean::Destroy(COcean* ocean, CDX3DDevice* device) {
  if (ocean == nullptr) return;
  ocean->ReleaseDeviceObjects(device);
  delete ocean;
}

// If there is no D3D device or the device is lost, nothing is built but the ocean is still
// registered and the call returns 1. m_created stays 0, so OnResetDevice will call Create again.
BOOL CDXOcean::Create(CDX3DDevice* device) {
  if (device == nullptr) return 0;
  IDirect3DDevice9* d3d = device->GetD3DDevice();
  if (d3d != nullptr && SUCCEEDED(d3d->TestCooperativeLevel())) {
    m_created = 1;
    // The ocean texture is loaded once and kept across resets. Failing to load it fails Create.
    if (m_oceanTexture == nullptr) {
      m_oceanTexture = m_environment != nullptr ? m_environment->LoadOceanData() : nullptr;
      if (m_oceanTexture == nullptr) return 0;
    }
    if (!RestoreDeviceObjects(device)) return 0;
  }
  // Registers for device-memory callbacks only once, however often Create runs.
  if (!IsLinked()) device->AddDeviceMemory(this);
  return 1;
}

void CDXOcean::ReleaseDeviceObjects(CDX3DDevice* device) {
  ReleaseRenderTargets();
  ReleasePasses(device);
}

void CDXOcean::OnLostDevice(CDX3DDevice* device) {
  ReleasePasses(device);
  ReleaseRenderTargets();
}

BOOL CDXOcean::OnResetDevice(CDX3DDevice* device) {
  return m_created ? RestoreDeviceObjects(device) : Create(device);
}

// Short-circuits: passes are not built when the targets fail.
BOOL CDXOcean::RestoreDeviceObjects(CDX3DDevice* device) {
  return CreateRenderTargets(device) && BuildPasses(device);
}

// The base pass is just vertex shader resource 500, reloaded on every rebuild.
BOOL CDXOcean::BuildPasses(CDX3DDevice* device) {
  ReleaseAndClear(m_baseShader);
  m_baseShader = LoadShaderResource(device, 500);
  return m_baseShader != nullptr;
}

void CDXOcean::ReleasePasses(CDX3DDevice*) {
  ReleaseAndClear(m_baseShader);
}

void CDXOcean::ReleaseShadowTexture() {
  ReleaseAndClear(m_shadow);  // a shared reflection texture loses its second reference only
}

void CDXOcean::ReleaseRenderTargets() {
  ReleaseAndClear(m_reflection);
  ReleaseAndClear(m_refraction);
  ReleaseAndClear(m_shoal);
  ReleaseAndClear(m_surfaceEffect);
  ReleaseShadowTexture();
  ReleaseAndClear(m_depthSurface);
  ReleaseAndClear(m_clipRamp);
  ReleaseAndClear(m_fadeRamp);
  // Also drops the blur's device objects, since the blur is built against the shadow target.
  m_blur.OnLostDevice(nullptr);
}

// Makes a count×1 alpha ramp with one level in the managed pool. The first supported format is
// used, and a failure to create or lock it returns null without trying the next format.
IDirect3DTexture9* CDXOcean::CreateRampTexture(CDX3DDevice* device, int count, bool fade, float e) {
  for (const SRampFormat& f : kRampFormats) {
    if (!device->CheckTextureFormat(f.format, 0)) continue;
    IDirect3DTexture9* texture = device->CreateTexture(count, 1, 1, 0, f.format, D3DPOOL_MANAGED);
    if (texture == nullptr) return nullptr;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)) || locked.pBits == nullptr) {
      texture->Release();
      return nullptr;
    }
    auto* row = static_cast<BYTE*>(locked.pBits);
    // Fills the row with 0xFF first, so every non-alpha channel is white and only alpha varies.
    std::memset(row, 0xFF, size_t(count) * f.bytes);
    for (int k = 0; k < count; ++k) {
      const BYTE value = fade ? FadeRampTexel(k, count, e, f.bits) : LinearRampTexel(k, count, f.bits);
      // Alpha is the last byte of each texel in every listed format.
      BYTE& alpha = row[k * f.bytes + f.bytes - 1];
      // A4R4G4B4 keeps alpha in the top four bits of its high byte.
      alpha = f.bits == 4 ? static_cast<BYTE>(value | 0x0F) : value;
    }
    texture->UnlockRect(0);
    return texture;
  }
  return nullptr;
}

// With no environment, or a target format the device cannot render to, this returns success with
// no targets. The passes in RenderTargets then skip themselves, because each one tests its target
// for null.
BOOL CDXOcean::CreateRenderTargets(CDX3DDevice* device) {
  ReleaseRenderTargets();
  if (m_environment == nullptr) return 1;
  const D3DFORMAT format = m_environment->GetRenderTargetFormat();
  if (format == 0 || !device->CheckTextureFormat(format, D3DUSAGE_RENDERTARGET)) return 1;
  // Targets are square, single-level and in the default pool, and ReleaseRenderTargets drops them
  // on a lost device. An edge of 0 or less gives no target.
  auto target = [&](int edge) -> IDirect3DTexture9* {
    if (edge <= 0) return nullptr;
    return device->CreateTexture(edge, edge, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
  };
  // Tracks the largest target edge, which decides below whether the device's depth buffer is big
  // enough.
  int size = 0;
  if (m_environment->IsReflectionEnabled() || m_environment->IsSunReflectionDetailed()) {
    const int e = m_environment->GetReflectionTextureSize();
    m_reflection = target(e);
    // A two-texel ramp (alpha 0 then full) that cuts geometry at a height. It serves the
    // reflection and the shadow passes.
    m_clipRamp = CreateRampTexture(device, 2, false, 0.0f);
    size = std::max(size, e);
  }
  if (m_environment->IsRefractionEnabled()) {
    const int e = m_environment->GetRefractionTextureSize();
    m_refraction = target(e);
    // With e = -ln 256, the 256 texels run from 0 at texel 0 through about 249 at texel 1 down to
    // 0 at the end (see FadeRampTexel).
    m_fadeRamp = CreateRampTexture(device, 256, true, -std::log(256.0f));
    size = std::max(size, e);
  }
  if (m_environment->GetShoalMode() == 2) {
    const int e = m_environment->GetShoalTextureSize();
    m_shoal = target(e);
    size = std::max(size, e);
  }
  if (m_environment->IsBeachWaveEnabled()) {
    const int e = m_environment->GetSurfaceEffectTextureSize();
    m_surfaceEffect = target(e);
    size = std::max(size, e);
  }
  if (m_environment->IsSunReflectionDetailed()) {
    // When the reflection exists and the device can mask colour channels, the shadow lives in the
    // reflection's alpha channel. ShadowPass writes alpha only.
    if (m_reflection != nullptr && (device->GetCaps().PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE)) {
      m_shadow = m_reflection;
      // The extra reference lets ReleaseAndClear on both members release it once each.
      m_shadow->AddRef();
    } else {
      const int e = m_environment->GetSunReflectionTextureSize();
      m_shadow = target(e);
      const int t = m_environment->GetSunReflectionBlurSize();
      // A blur is built only for a separate shadow target that was actually created and asked for
      // a positive blur size; otherwise it is released.
      if (m_shadow != nullptr && t > 0)
        m_blur.Create(device, e, e, format, static_cast<unsigned>(t));
      else
        m_blur.ReleaseDeviceObjects(device);
    }
  }
  // The device's depth buffer serves the targets unless it is multisampled
  // or smaller than a target either way: then the ocean keeps its own.
  const D3DSURFACE_DESC& back = device->GetBackBufferDesc();
  // For example, a 1024×768 back buffer with a 1024 target is too short, so the ocean makes its
  // own depth surface.
  const bool needOwnDepth = device->GetPresentParameters().MultiSampleType != D3DMULTISAMPLE_NONE ||
                            int(back.Width) < size || int(back.Height) < size;
  if (size > 0 && needOwnDepth) {
    // Formats are tried from deepest to shallowest, and the first one the device supports is used.
    // If none is supported, creating the targets fails.
    static const D3DFORMAT kDepthFormats[] = {D3DFMT_D32,   D3DFMT_D24S8, D3DFMT_D24X4S4,
                                              D3DFMT_D24X8, D3DFMT_D16,   D3DFMT_D15S1};
    D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
    for (D3DFORMAT f : kDepthFormats) {
      if (device->CheckDepthStencilFormat(f, 0)) {
        depthFormat = f;
        break;
      }
    }
    if (depthFormat == D3DFMT_UNKNOWN) return 0;
    // One surface, as large as the largest target and not multisampled, serves every target pass
    // that asks for depth.
    m_depthSurface = device->CreateDepthStencilSurface(size, size, depthFormat, D3DMULTISAMPLE_NONE, 0, 1);
    if (m_depthSurface == nullptr) return 0;
  }
  return 1;
}

// A feature counts as in use only when it is both enabled and has a target.
BOOL CDXOcean::IsReflectionInUse() {
  return m_environment != nullptr && m_environment->IsReflectionEnabled() && m_reflection != nullptr;
}

BOOL CDXOcean::IsRefractionInUse() {
  return m_environment != nullptr && m_environment->IsRefractionEnabled() && m_refraction != nullptr;
}

// 1 means the environment's shoal depth map, 2 means the shoal target rendered here, and 0 means
// none. Mode 1 counts only if its texture exists.
int CDXOcean::GetShoalSource() {
  if (m_environment == nullptr) return 0;
  const int mode = m_environment->GetShoalMode();
  if (mode == 1) {
    SShoalDepthTexture* holder = m_environment->GetShoalDepthMap();
    return holder != nullptr && holder->texture != nullptr ? 1 : 0;
  }
  if (mode == 2 && m_shoal != nullptr) return 2;
  return 0;
}

// The macros follow what is actually available this frame, so the compiled shaders match the
// targets that exist.
SShaderMacros CDXOcean::BuildShaderMacros(BOOL shadowTex, BOOL cap) {
  return ::BuildShaderMacros(m_environment, GetShoalSource() != 0, IsRefractionInUse(), IsReflectionInUse(), shadowTex,
                             cap);
}

IDirect3DVertexShader9* CDXOcean::AssembleVertexShader(CDX3DDevice* device, int id, BOOL shadowTex, BOOL cap) {
  return ::AssembleVertexShader(device, id, BuildShaderMacros(shadowTex, cap));
}

IDirect3DPixelShader9* CDXOcean::CompilePixelShader(CDX3DDevice* device, int id, BOOL shadowTex, BOOL cap) {
  const BOOL partial = m_environment != nullptr && m_environment->UsePartialPrecision();
  return ::CompilePixelShader(device, id, BuildShaderMacros(shadowTex, cap), partial);
}

// Multiplies the colour by the saturated sum of the sun colour times max(0, -direction.y) and the
// sun's ambient. With a white sun, direction.y -0.5 and ambient 0.2, white becomes 0.7 grey.
// Without a sun, the colour comes back unchanged.
D3DCOLORVALUE CDXOcean::LitColor(const D3DCOLORVALUE& colour) {
  D3DCOLORVALUE out = colour;
  const CParallelLight* sun = m_environment != nullptr ? m_environment->GetSunLight() : nullptr;
  if (sun == nullptr) return out;
  D3DCOLORVALUE light = sun->GetColor();
  ColorScale(&light, std::max(0.0f, -sun->GetDirection().y));
  ColorAdd(&light, sun->GetAmbient());
  ColorSaturate(&light);
  ColorModulate(&out, light);
  return out;
}

// c25 holds half and full shader scale plus 0.5 and 0.25. c26 copies the device's fog constant
// when fog is on and is zero otherwise. c27 holds two distances and the reciprocal of the third.
void CDXOcean::SetShaderConstants(CDX3DDevice* device) {
  IDirect3DDevice9* d3d = device != nullptr ? device->GetD3DDevice() : nullptr;
  if (d3d == nullptr) return;
  const float c25[4] = {m_shaderScale / 2, m_shaderScale, 0.5f, 0.25f};
  float c26[4] = {0, 0, 0, 0};
  if (device->GetFlags() & RS_FOG) std::memcpy(c26, device->GetShaderConstants() + 4 * VSREG_FOG, sizeof c26);
  const float c27[4] = {m_distances[0], m_distances[1], 1.0f / m_distances[2], 0.0f};
  d3d->SetVertexShaderConstantF(25, c25, 1);
  d3d->SetVertexShaderConstantF(26, c26, 1);
  d3d->SetVertexShaderConstantF(27, c27, 1);
}

// --- clip operations ---------------------------------------------------------------------------

void CDXOcean::SetClipTransform(CDX3DDevice* device, const D3DXMATRIX& transform) {
  // Only the transform of the reserved stage changes. The passes call SetClipStage first, because
  // it resets the whole stage.
  if (device == nullptr) return;
  STextureStage& stage = device->GetReservedStage(0);
  stage.transform = transform;
  // COUNT2 passes two transformed coordinates to the one-row ramp; only u matters.
  stage.transformFlags = D3DTTFF_COUNT2;
  device->ApplyReservedStages();
}

// height is a world height, and with the clip ramp, points below it are dropped.
void CDXOcean::ClipBelowHeight(CDX3DDevice* device, float height) {
  if (device == nullptr || device->GetCamera() == nullptr) return;
  D3DXMATRIX transform;
  BuildHeightClipTransform(&transform, device->GetCamera()->GetViewMatrix(), height);
  SetClipTransform(device, transform);
}

void CDXOcean::ClipBelowWaterAt(CDX3DDevice* device, C3DObject* object) {
  if (object == nullptr) return;
  D3DXMATRIX world;
  D3DXVECTOR4 p;
  ObjectPosition(object, &world, &p);
  ClipBelowHeight(device, GetHeight(p));
}

// Cuts 100 units below the water surface at the object, not at the surface itself.
void CDXOcean::ClipBelowWaterAtDepth(CDX3DDevice* device, C3DObject* object) {
  if (object == nullptr) return;
  D3DXMATRIX world;
  D3DXVECTOR4 p;
  ObjectPosition(object, &world, &p);
  ClipBelowHeight(device, GetHeight(p) - 100.0f);
}

void CDXOcean::ClipBelowWaves(CDX3DDevice* device) {
  ClipBelowHeight(device, -GetMaxWaveHeight());
}

// height is taken above the sea level. range sets how far below it the fade ramp runs out.
void CDXOcean::ClipAboveHeight(CDX3DDevice* device, float height, float range) {
  if (device == nullptr || device->GetCamera() == nullptr) return;
  const CCamera* camera = device->GetCamera();
  D3DXMATRIX transform;
  BuildFadeClipTransform(&transform, camera->GetViewMatrix(), camera->GetEye(), GetSeaLevel() + height, range);
  SetClipTransform(device, transform);
}

void CDXOcean::ClipAboveWavesRange(CDX3DDevice* device, float range) {
  ClipAboveHeight(device, GetMaxWaveHeight(), range);
}

void CDXOcean::ClipAboveWaves(CDX3DDevice* device) {
  // The environment's detail distance is the fade range; without an environment, the minimum range
  // is used.
  ClipAboveWavesRange(device, m_environment != nullptr ? m_environment->GetDetailDistance() : kMinClipRange);
}

// Samples the water at the object's position and at both ends of its bounding box along the
// object's local z axis (the world matrix's third row), then adds 100 to the highest. For a box
// from z -50 to 80, it samples p - 50a, p and p + 80a.
void CDXOcean::ClipAboveWaterAtRange(CDX3DDevice* device, C3DObject* object, float range) {
  if (object == nullptr) return;
  D3DXMATRIX world;
  D3DXVECTOR4 p;
  ObjectPosition(object, &world, &p);
  D3DXVECTOR4 boxMin, boxMax;
  object->GetBoundingBox(&boxMin, &boxMax);
  const D3DXVECTOR4 a(world._31, world._32, world._33, 0.0f);
  const float h = std::max({GetHeight(p), GetHeight(p + a * boxMax.z), GetHeight(p + a * boxMin.z)}) + 100.0f;
  ClipAboveHeight(device, h, range);
}

void CDXOcean::ClipAboveWaterAt(CDX3DDevice* device, C3DObject* object) {
  ClipAboveWaterAtRange(device, object, m_environment != nullptr ? m_environment->GetDetailDistance() : kMinClipRange);
}

// Reflects the camera about the horizontal plane y = height.
void CDXOcean::MirrorCamera(CCamera* out, const CCamera* in, float height) {
  if (out == nullptr || in == nullptr) return;
  out->CopyMatrices(*in);
  out->ReflectAboutPlane(D3DXVECTOR4(0.0f, 1.0f, 0.0f, -height));
}

// --- render-target passes ----------------------------------------------------------------------

bool CDXOcean::BeginTargetPass(CDX3DDevice* device, IDirect3DTexture9* texture, bool withDepth, SKeptTargets* kept) {
  *kept = {};
  // kept has been zeroed, so after a failure there is nothing to restore, and callers skip
  // EndTargetPass.
  if (FAILED(texture->GetSurfaceLevel(0, &kept->level)) || kept->level == nullptr) return false;
  kept->target = device->GetRenderTarget(0);
  // The three cases: with depth and an ocean-owned depth surface, that surface is used. Without
  // depth, the pass draws with no depth buffer. With depth but no owned surface, the device's own
  // depth buffer is kept, which CreateRenderTargets found large enough.
  if (withDepth && m_depthSurface != nullptr) {
    kept->depth = device->GetDepthStencilSurface();
    device->SetRenderTargetAndDepth(kept->level, m_depthSurface);
  } else if (!withDepth) {
    kept->depth = device->GetDepthStencilSurface();
    device->SetRenderTargetAndDepth(kept->level, nullptr);
  } else {
    device->SetRenderTarget(kept->level);
  }
  return true;
}

void CDXOcean::EndTargetPass(CDX3DDevice* device, SKeptTargets* kept) {
  // Restores the depth surface only when BeginTargetPass swapped it, then releases every reference
  // it took.
  if (kept->depth != nullptr || kept->target != nullptr) {
    if (kept->depth != nullptr)
      device->SetRenderTargetAndDepth(kept->target, kept->depth);
    else
      device->SetRenderTarget(kept->target);
  }
  ReleaseAndClear(kept->target);
  ReleaseAndClear(kept->depth);
  ReleaseAndClear(kept->level);
}

// The shadow goes last because a shared texture adds its alpha onto the reflection drawn this
// frame. It clears the texture itself unless that reflection was drawn.
void CDXOcean::RenderTargets(CDX3DDevice* device) {
  if (device == nullptr || device->GetD3DDevice() == nullptr || m_environment == nullptr) return;
  const BOOL reflect = m_environment->IsReflectionEnabled();
  if (reflect && m_reflection != nullptr) ReflectionPass(device);
  if (m_environment->IsRefractionEnabled() && m_refraction != nullptr) RefractionPass(device);
  if (m_shoal != nullptr) ShoalPass(device);
  if (m_surfaceEffect != nullptr) SurfaceEffectPass(device);
  if (m_environment->IsSunReflectionDetailed() && m_shadow != nullptr)
    ShadowPass(device, !(reflect && m_shadow == m_reflection));
}

void CDXOcean::ReflectionPass(CDX3DDevice* device) {
  SKeptTargets kept;
  if (!BeginTargetPass(device, m_reflection, true, &kept)) return;
  device->Clear(D3DCLEAR_ZBUFFER, D3DCOLOR(0), 1.0f, 0);
  // Alpha writes stay off while the reflection draws, and are turned back on after the scene.
  device->SetColorWriteAlpha(0);
  // When the shadow shares this texture, its alpha must start at 0 (the
  // ONE/ONE shadow adds up from there): the sky clear writes alpha 0.
  const bool sharedShadow = m_shadow == m_reflection;
  if (device->BeginScene()) {
    if (m_environment != nullptr) {
      device->SetAlphaBlendEnable(1);
      device->SetAlphaTestEnable(1);
      device->SetAlphaFunc(D3DCMP_GREATER, 0.0f);
      // Colour passes through unchanged while alpha is multiplied by the clip ramp; with the alpha
      // test at greater than 0, clipped geometry is discarded.
      SetClipStage(device, m_clipRamp, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                   D3DTA_CURRENT);
      device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      const D3DCOLORVALUE sky = m_environment->GetSkyColor();
      device->ClearColor(sky.r, sky.g, sky.b, sharedShadow ? 0.0f : sky.a);
      CCamera* current = device->GetCamera();
      if (current != nullptr) {
        // The scene is drawn from a copy of the camera mirrored about the sea level, and the
        // original camera is set back afterwards.
        CCamera mirrored(*current);
        MirrorCamera(&mirrored, current, GetSeaLevel());
        device->SetCamera(&mirrored);
        m_environment->RenderReflection(device);
        device->SetCamera(current);
      } else {
        m_environment->RenderReflection(device);
      }
      device->SetReservedStageCount(0);
      device->SetTextureStageCount(1);
    } else {
      device->ClearColor(1, 1, 1, 0);
    }
    device->EndScene();
  }
  device->SetColorWriteAlpha(1);
  // Clears the depth again, so the next pass and the main scene do not inherit the reflection's
  // depth.
  device->Clear(D3DCLEAR_ZBUFFER, D3DCOLOR(0), 1.0f, 0);
  EndTargetPass(device, &kept);
}

void CDXOcean::RefractionPass(CDX3DDevice* device) {
  SKeptTargets kept;
  if (!BeginTargetPass(device, m_refraction, true, &kept)) return;
  // The background is the sun-lit water colour with alpha 0.
  D3DCOLORVALUE lit = LitColor(m_environment->GetWaterColor());
  lit.a = 0.0f;
  device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, &lit.r, 1.0f, 0);
  // Colour is kept and alpha is multiplied by the fade ramp, so refracted geometry fades out with
  // depth below the wave tops set by ClipAboveWaves.
  SetClipStage(device, m_fadeRamp, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_TEXTURE,
               D3DTA_CURRENT);
  device->SetTextureFactorColor(&lit.r);
  if (device->BeginScene()) {
    ClipAboveWaves(device);
    m_environment->RenderRefraction(device);
    device->SetReservedStageCount(0);
    device->SetTextureStageCount(1);
    device->EndScene();
  } else {
    // The reserved stage is dropped even when the scene could not begin.
    device->SetReservedStageCount(0);
  }
  device->Clear(D3DCLEAR_ZBUFFER, D3DCOLOR(0), 1.0f, 0);
  EndTargetPass(device, &kept);
}

void CDXOcean::ShoalPass(CDX3DDevice* device) {
  SKeptTargets kept;
  if (!BeginTargetPass(device, m_shoal, true, &kept)) return;
  device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR(0), 1.0f, 0);
  if (device->BeginScene()) {
    // Software vertex processing is forced below vertex shader 1.1 and restored, as in
    // ValidatePass.
    const BOOL software = (device->GetFlags() & RS_SOFTWAREVP) != 0;
    if (device->GetCaps().VertexShaderVersion < D3DVS_VERSION(1, 1)) device->SetSoftwareVertexProcessing(1);
    device->SetVertexShader(m_baseShader);
    device->SetAlphaBlendEnable(0);
    device->SetTextureStageCount(1);
    // The shoal is flat shallow-water colour scaled by the sun (without clamping its direction,
    // unlike LitColor) plus ambient, with alpha 1. It is fed through the texture factor.
    D3DCOLORVALUE shallow = m_environment->GetShallowWaterColor();
    const CParallelLight* sun = m_environment->GetSunLight();
    if (sun != nullptr) {
      D3DCOLORVALUE light = sun->GetColor();
      ColorScale(&light, -sun->GetDirection().y);
      ColorAdd(&light, sun->GetAmbient());
      ColorModulate(&shallow, light);
    }
    shallow.a = 1.0f;
    device->SetTextureFactorColor(&shallow.r);
    device->SetTextureStageOps(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TFACTOR,
                               D3DTA_CURRENT);
    // Fog is turned off for the shoal pass and restored from the flag read here.
    const BOOL fog = (device->GetFlags() & RS_FOG) != 0;
    device->SetFogEnable(0);
    m_environment->RenderShoal(device);
    device->EndScene();
    device->SetDefaultTextureStage();
    device->SetFogEnable(fog);
    device->SetSoftwareVertexProcessing(software);
    device->SetVertexShader(nullptr);
  }
  device->Clear(D3DCLEAR_ZBUFFER, D3DCOLOR(0), 1.0f, 0);
  EndTargetPass(device, &kept);
  // Stage 0 goes back to modulate after the targets are restored.
  device->SetTextureStageModulate(0);
}

void CDXOcean::SurfaceEffectPass(CDX3DDevice* device) {
  SKeptTargets kept;
  if (!BeginTargetPass(device, m_surfaceEffect, true, &kept)) return;
  D3DCOLORVALUE lit = LitColor(m_environment->GetWaterColor());
  lit.a = 0.0f;
  device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, &lit.r, 1.0f, 0);
  if (device->BeginScene()) {
    device->SetAlphaBlendEnable(1);
    m_environment->RenderSurfaceEffects(device);
    device->EndScene();
  }
  device->Clear(D3DCLEAR_ZBUFFER, D3DCOLOR(0), 1.0f, 0);
  EndTargetPass(device, &kept);
}

// Writes only alpha, with RGB writes off, blending ONE/ONE so overlapping shadows add up. clear is
// false when the alpha already holds this frame's reflection start of 0.
void CDXOcean::ShadowPass(CDX3DDevice* device, BOOL clear) {
  SKeptTargets kept;
  if (!BeginTargetPass(device, m_shadow, false, &kept)) return;
  device->SetColorWriteRGB(0);
  if (clear) {
    device->SetColorWriteAlpha(1);
    device->Clear(D3DCLEAR_TARGET, D3DCOLOR(0), 1.0f, 0);
  }
  CCamera* camera = device->GetCamera();
  const CParallelLight* sun = m_environment->GetSunLight();
  if (m_clipRamp != nullptr && camera != nullptr && sun != nullptr) {
    device->SetAlphaBlendEnable(1);
    device->SetTextureStageCount(0);
    // The plane and the light in the camera's space (z flipped as the
    // projection expects it).
    D3DXMATRIX v = camera->GetViewMatrix();
    // Flips the view's z column to match the left-handed projection built below.
    for (int r = 0; r < 4; ++r) v.m[r][2] = -v.m[r][2];
    D3DXVECTOR3 normal(0, 1, 0), n;
    D3DXVec3TransformNormal(&n, &normal, &v);
    const D3DXVECTOR3 t(v._41, v._42, v._43);
    // The world plane y = sea level in camera space: the normal is world up transformed, and d =
    // -level - n·t keeps camera-space points of the plane on it.
    D3DXVECTOR4 p(n.x, n.y, n.z, -GetSeaLevel() - D3DXVec3Dot(&n, &t));
    const D3DVECTOR dir = sun->GetDirection();
    // The light vector points toward the sun and has w = 0, which makes the projection
    // directional.
    D3DXVECTOR3 l3(-dir.x, -dir.y, -dir.z), lv;
    D3DXVec3TransformNormal(&lv, &l3, &v);
    D3DXVECTOR4 l(lv.x, lv.y, lv.z, 0.0f);
    D3DXMATRIX s, projection, shadowProjection;
    BuildPlanarShadowMatrix(&s, p, l);
    device->BuildProjectionLH(&projection, camera);
    // With row vectors, the flattening onto the sea plane happens before the camera projection.
    D3DXMatrixMultiply(&shadowProjection, &s, &projection);
    device->SetProjectionMatrix(&shadowProjection);
    const BOOL alphaTest = (device->GetFlags() & RS_ALPHATEST) != 0;
    // Depth is ignored, so every caster adds to the alpha wherever it lands.
    device->SetZEnable(0);
    device->SetZWriteEnable(0);
    device->SetAlphaTestEnable(1);
    device->SetAlphaFunc(D3DCMP_GREATER, 0.0f);
    SetClipStage(device, m_clipRamp, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                 D3DTA_CURRENT);
    device->SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE);
    // The casters and the shadow texture open their own scenes. Casters
    // count above the water only: the clip ramp cuts at the sea level.
    D3DXMATRIX casterClip;
    BuildHeightClipTransform(&casterClip, camera->GetViewMatrix(), GetSeaLevel());
    SetClipTransform(device, casterClip);
    m_environment->RenderShadowCasters(device);
    D3DXMATRIX clip;
    // The shadow texture is cut at height 0 rather than at the sea level used for the casters.
    BuildHeightClipTransform(&clip, camera->GetViewMatrix(), 0.0f);
    SetClipTransform(device, clip);
    m_environment->RenderShadowTexture(device);
    device->SetReservedStageCount(0);
    device->SetTextureStageCount(1);
    device->SetZEnable(1);
    device->SetZWriteEnable(1);
    device->SetAlphaTestEnable(alphaTest);
    device->SetCamera(camera);
  }
  EndTargetPass(device, &kept);
  // The blur runs only after the original targets are back, reading the finished shadow texture.
  if (m_blur.HasIntermediate()) m_blur.Apply(device, m_shadow);
  device->SetColorWriteEnable(1);
  device->SetDefaultTextureStage();
}

// The frame is floor(rate × time); a negative or non-finite count gives frame 0. With several
// images the frame picks an image, otherwise it picks a frame inside the single image. With rate
// 10, time 2.35 and 8 images, frame 23 shows image 7.
void CDXOcean::BindOceanTextureFrame(CDX3DDevice* device, DWORD stage, float time) {
  if (m_oceanTexture == nullptr || m_oceanTexture->GetImageCount() == 0) return;
  const float frames = m_environment->GetWaveTextureFrameRate() * time;
  const int64_t f = frames > 0 && std::isfinite(frames) ? int64_t(frames) : 0;
  // One image per animation frame, or one image holding every frame.
  const DWORD images = m_oceanTexture->GetImageCount();
  if (images > 1) {
    m_oceanTexture->Apply(device, DWORD(f % images), stage, 0);
    return;
  }
  const SImageEntry* image = m_oceanTexture->GetImage(0);
  // A frame count of 0 or a missing image counts as one frame, which keeps the modulo from
  // dividing by zero.
  const DWORD frameCount = image != nullptr && image->frameCount > 0 ? image->frameCount : 1;
  m_oceanTexture->Apply(device, 0, stage, DWORD(f % frameCount));
}
