/*
 * Draws the sun and the moon as textured squares that face the camera, set on a plane a fixed
 * distance ahead of it in the body's direction. Create releases what was held, loads textures
 * through the virtual LoadTextures and builds the vertex buffer through the virtual CreateQuad.
 * Place, which CMoon::Update calls, computes the world matrix and the visibility flag that Draw
 * then reads. The buffer lives in the default pool, so it is dropped on device loss and rebuilt on
 * reset from the stored distance and half size. The moon also draws a halo on a square four times
 * larger and tints its disc by air mass, optionally lighting a normal map from the sun with
 * dot-product-3 blending.
 */
#include "sky/SunMoon.h"

#include <cmath>

#include "app/RenderSettings.h"
#include "core/3DResource.h"
#include "core/MathUtil.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "sky/SkyPack.h"

namespace {

// Position plus one texture coordinate pair for the sun; the moon adds a diffuse colour between
// them, in the same order as the fields of SMoonVertex.
constexpr DWORD kSunFvf = D3DFVF_XYZ | D3DFVF_TEX1;
constexpr DWORD kMoonFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct SSunVertex {
  float x, y, z, u, v;
};
struct SMoonVertex {
  float x, y, z;
  DWORD colour;
  float u, v;
};
// The strides passed to SetStreamSource and the lock sizes rely on these layouts: 5 floats make 20
// bytes, and 3 floats, a DWORD and 2 floats make 24.
static_assert(sizeof(SSunVertex) == 20 && sizeof(SMoonVertex) == 24);

// Corners in strip order: (-s, -s), (-s, s), (s, -s), (s, s).
constexpr float kCorners[4][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, -1, 1, 0}, {1, 1, 1, 1}};

// Rejects a zero, NaN or infinite length so callers can treat a degenerate direction as "not
// placeable"; the result always has w = 0.
bool Normalize(const D3DXVECTOR4& in, D3DXVECTOR4& out) {
  const float length = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z);
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  out = D3DXVECTOR4(in.x / length, in.y / length, in.z / length, 0.0f);
  return true;
}

// Nulling the pointer makes a second release of the same slot do nothing, so ReleaseTextures may
// run from both Create and the destructors.
void ReleaseResource(C3DResource*& resource) {
  if (resource != nullptr) resource->Release();
  resource = nullptr;
}

}  // namespace

// Traced at the two ends: y = 1 gives sqrt(27.878 + 11.56) - 5.28 = 6.28 - 5.28 = 1, and y = 0
// gives sqrt(11.56) = 3.4.
float MoonAirMass(float y) {
  return std::sqrt(27.878402215576216f * y * y + 10.56f + 1.0f) - 5.28f * y;
}

D3DXVECTOR4 MoonDiscColor(float y, float alpha) {
  // exp(log(c) * m) is c to the power m, so at the zenith (m = 1) the disc is (0.98, 0.9, 0.75)
  // times alpha, and at the horizon (m = 3.4) blue falls to about 0.38.
  static const float kLogR = std::log(0.98f), kLogG = std::log(0.9f), kLogB = std::log(0.75f);
  const float m = MoonAirMass(y);
  return D3DXVECTOR4(std::exp(kLogR * m) * alpha, std::exp(kLogG * m) * alpha, std::exp(kLogB * m) * alpha, alpha);
}

DWORD MoonLightVector(const D3DXVECTOR4& towardMoon, const D3DXVECTOR4& towardSun, float alpha) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  // The frame looks along the reverse of the moon direction, from the moon back toward the viewer,
  // with +y as up.
  const D3DXVECTOR4 forward(-towardMoon.x, -towardMoon.y, -towardMoon.z, 0.0f);
  Matrix34LookDirection(&m, forward, D3DXVECTOR4(0, 1, 0, 0));
  Matrix34Transpose(&m);
  const D3DXVECTOR4 s = towardSun;
  // The sun direction is multiplied by the 3x3 rotation part of the transposed matrix, giving it
  // in the frame of the moon's face.
  D3DXVECTOR4 l(s.x * m._11 + s.y * m._21 + s.z * m._31, s.x * m._12 + s.y * m._22 + s.z * m._32,
                s.x * m._13 + s.y * m._23 + s.z * m._33, 0.0f);
  // A sun direction that comes out zero or not finite packs as the neutral vector (128, 128, 128).
  if (!Normalize(l, l)) l = D3DXVECTOR4(0, 0, 0, 0);
  // Each component in -1..1 maps to a byte: 1 gives 255, 0 gives 128, -1 gives 1.
  auto channel = [](float v) { return DWORD(int(v * 127.0f + 128.0f)) & 0xFF; };
  return (DWORD(int(alpha * 255.0f)) & 0xFF) << 24 | channel(l.x) << 16 | channel(l.y) << 8 | channel(l.z);
}

// ---- the shared body ------------------------------------------------------

CSunBase::~CSunBase() {
  // The qualified call runs the base version; CMoon's destructor has already released its extra
  // textures through its own ReleaseTextures.
  CSunBase::ReleaseAll();
}

// Null when the resource is null or From finds no texture in it, which makes the Draw methods skip
// drawing.
IDirect3DTexture9* CSunBase::D3DTextureOf(C3DResource* resource) {
  CDXTexture* texture = CDXTexture::From(resource);
  return texture ? texture->GetD3DTexture(0) : nullptr;
}

void CSunBase::ReleaseQuad() {
  if (m_quad) m_quad->Release();
  m_quad = nullptr;
}

// The quad is in D3DPOOL_DEFAULT, so it must be released before the device is reset.
void CSunBase::OnLostDevice(CDX3DDevice*) {
  ReleaseQuad();
}

BOOL CSunBase::OnResetDevice(CDX3DDevice* device) {
  // Rebuilds through the virtual CreateQuad, so each body gets its own vertex layout back with the
  // size it was created with.
  return CreateQuad(device, m_distance, m_halfSize);
}

void CSunBase::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseQuad();
}

void CSunBase::ReleaseAll() {
  ReleaseTextures();
  ReleaseQuad();
}

void CSunBase::ReleaseTextures() {
  ReleaseResource(m_texture);
}

// The base has nothing to load; CSun and CMoon override this with their pack entries.
BOOL CSunBase::LoadTextures(IResourceCreator*) {
  return TRUE;
}

BOOL CSunBase::CreateQuad(CDX3DDevice*, float, float) {
  return TRUE;
}

// m_type is stored before LoadTextures because CSun chooses its pack entry from it; a repeated
// Create first drops the previous textures and quad.
BOOL CSunBase::Create(CDX3DDevice* device, IResourceCreator* creator, float distance, float halfSize, int type) {
  ReleaseAll();
  m_colour[0] = m_colour[1] = m_colour[2] = m_colour[3] = 1.0f;
  D3DXMatrixIdentity(&m_world);
  m_type = type;
  if (!LoadTextures(creator)) return FALSE;
  return CreateQuad(device, distance, halfSize);
}

void CSunBase::Place(CDX3DDevice* device, const D3DXVECTOR4& towardBody) {
  CCamera* camera = device ? device->GetCamera() : nullptr;
  if (camera == nullptr) return;
  const D3DXVECTOR4& eye = camera->GetEye();
  const D3DXVECTOR4& target = camera->GetTarget();
  D3DXVECTOR4 f, u;
  // A camera whose eye equals its target, or a zero body direction, hides the body.
  if (!Normalize(D3DXVECTOR4(target.x - eye.x, target.y - eye.y, target.z - eye.z, 0), f) ||
      !Normalize(towardBody, u)) {
    m_visible = FALSE;
    return;
  }
  // c is the cosine between view direction and body direction; zero or negative means the body
  // lies beside or behind the camera.
  const float c = u.x * f.x + u.y * f.y + u.z * f.z;
  if (c <= 0.0f) {
    m_visible = FALSE;
    return;
  }
  // Facing the camera, on the plane at depth d in front of it.
  MatrixInverseRigid(&m_world, camera->GetViewMatrix());
  m_world._14 = m_world._24 = m_world._34 = 0.0f;
  // Dividing by c puts the centre on the plane at depth m_distance: with distance 1000 and the
  // body 60 degrees off the view axis, c = 0.5, k = 2000, and the centre's depth along the view
  // axis is 2000 x 0.5 = 1000.
  const float k = m_distance / c;
  m_world._41 = eye.x + u.x * k;
  m_world._42 = eye.y + u.y * k;
  m_world._43 = eye.z + u.z * k;
  m_world._44 = 1.0f;
  const D3DXVECTOR4 centre(m_world._41, m_world._42, m_world._43, 1.0f);
  // The frustum check uses the full width and height of the quad, twice the half size.
  m_visible = device->GetViewFrustum().IsRectVisible(centre, 2.0f * m_halfSize, 2.0f * m_halfSize);
}

// ---- the sun ---------------------------------------------------------------

BOOL CSun::LoadTextures(IResourceCreator* creator) {
  ReleaseTextures();
  // Only types 0 and 1 are sun textures; the type number is also the pack entry loaded.
  if (m_type != 0 && m_type != 1) return FALSE;
  LoadSkyPackEntry(creator, DWORD(m_type), &m_texture);
  return m_texture != nullptr;
}

BOOL CSun::CreateQuad(CDX3DDevice* device, float distance, float halfSize) {
  // Distance and half size are stored even when the device is null, so a later OnResetDevice can
  // still rebuild the quad.
  ReleaseQuad();
  m_halfSize = halfSize;
  m_distance = distance;
  if (device == nullptr) return FALSE;
  m_quad = device->CreateVertexBuffer(4 * sizeof(SSunVertex), D3DUSAGE_WRITEONLY, kSunFvf, D3DPOOL_DEFAULT);
  if (m_quad == nullptr) return FALSE;
  void* data = nullptr;
  // A failed lock releases the buffer, so m_quad is either null or fully filled.
  if (FAILED(m_quad->Lock(0, 4 * sizeof(SSunVertex), &data, 0)) || data == nullptr) {
    ReleaseQuad();
    return FALSE;
  }
  SSunVertex* v = static_cast<SSunVertex*>(data);
  // Texture coordinates run 0..1 across the quad in the strip order of kCorners.
  for (int i = 0; i < 4; ++i)
    v[i] = {kCorners[i][0] * halfSize, kCorners[i][1] * halfSize, 0.0f, kCorners[i][2], kCorners[i][3]};
  m_quad->Unlock();
  return TRUE;
}

void CSun::Draw(CDX3DDevice* device) {
  IDirect3DTexture9* texture = D3DTextureOf(m_texture);
  // A zero alpha in the colour skips the draw entirely.
  if (device == nullptr || !m_visible || m_colour[3] == 0.0f || texture == nullptr || m_quad == nullptr) return;
  device->SetLighting(FALSE);
  device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE,
                             D3DTA_TFACTOR);
  device->SetTextureFactorColor(m_colour);
  device->SetTexture(0, texture);
  device->SetAlphaBlendEnable(TRUE);
  // Source plus destination times (1 - source colour): black texels leave the sky unchanged and
  // bright ones brighten it without going past white.
  device->SetBlendFunc(D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR);
  device->SetWorldMatrix(&m_world);
  device->SetVertexFormat(kSunFvf);
  device->SetStreamSource(0, m_quad, sizeof(SSunVertex));
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  // Puts back lighting, wrap addressing and the plain modulate stage for the draws that follow.
  device->SetLighting(TRUE);
  device->SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  device->SetTextureStageModulate(0);
}

// ---- the moon --------------------------------------------------------------

CMoon::CMoon() {
  // The light's colour is zero, so in the lit pass only its ambient term, set to the disc colour
  // by Update, reaches the vertices.
  m_light.SetDirection({1.0f, 0.0f, 0.0f});
  m_light.SetColor({0.0f, 0.0f, 0.0f, 0.0f});
  m_light.SetAmbient({0.0f, 0.0f, 0.0f, 0.0f});
}

CMoon::~CMoon() {
  // Must run here: by the time the base destructor runs, its ReleaseAll reaches only
  // CSunBase::ReleaseTextures and would leave the halo and normal textures held.
  CMoon::ReleaseTextures();
}

void CMoon::ReleaseTextures() {
  CSunBase::ReleaseTextures();
  ReleaseResource(m_normalTexture);
  ReleaseResource(m_haloTexture);
}

BOOL CMoon::LoadTextures(IResourceCreator* creator) {
  ReleaseTextures();
  LoadSkyPackEntry(creator, kSkyPackMoonDisc, &m_texture);
  LoadSkyPackEntry(creator, kSkyPackMoonHalo, &m_haloTexture);
  if (m_normalMap) LoadSkyPackEntry(creator, kSkyPackMoonNormalMap, &m_normalTexture);
  // The disc and halo are required; the normal map is required only when the normal-map pass is
  // on.
  return m_texture != nullptr && m_haloTexture != nullptr && (!m_normalMap || m_normalTexture != nullptr);
}

BOOL CMoon::Create(CDX3DDevice* device, IResourceCreator* creator, float distance, float halfSize, int type) {
  ReleaseAll();
  if (type != 2 && type != 3) return FALSE;
  // Read before the base Create because that calls LoadTextures, which decides from m_normalMap
  // whether to load the normal map.
  m_normalMap = GetRenderSettings().GetEffective().dot3Modulate != 0;
  return CSunBase::Create(device, creator, distance, halfSize, type);
}

BOOL CMoon::CreateQuad(CDX3DDevice* device, float distance, float halfSize) {
  ReleaseQuad();
  m_halfSize = halfSize;
  m_distance = distance;
  if (device == nullptr) return FALSE;
  m_quad = device->CreateVertexBuffer(8 * sizeof(SMoonVertex), D3DUSAGE_WRITEONLY, kMoonFvf, D3DPOOL_DEFAULT);
  if (m_quad == nullptr) return FALSE;
  void* data = nullptr;
  if (FAILED(m_quad->Lock(0, 8 * sizeof(SMoonVertex), &data, 0)) || data == nullptr) {
    ReleaseQuad();
    return FALSE;
  }
  SMoonVertex* v = static_cast<SMoonVertex*>(data);
  // Vertices 0 to 3 are the disc at halfSize and vertices 4 to 7 are the halo at four times that;
  // Draw starts its two strips at 0 and 4.
  for (int q = 0; q < 2; ++q) {
    const float s = q == 0 ? halfSize : 4.0f * halfSize;
    for (int i = 0; i < 4; ++i)
      v[4 * q + i] = {kCorners[i][0] * s, kCorners[i][1] * s, 0.0f, 0xFFFFFFFFu, kCorners[i][2], kCorners[i][3]};
  }
  m_quad->Unlock();
  return TRUE;
}

void CMoon::Update(CDX3DDevice* device, const D3DXVECTOR4& towardMoon, const D3DXVECTOR4& towardSun,
                   const float* haloColour) {
  // haloColour must point at four floats.
  for (int i = 0; i < 4; ++i) m_haloColour[i] = haloColour[i];
  Place(device, towardMoon);
  D3DXVECTOR4 moon;
  // With a zero moon direction the light vector and disc colour keep their previous values.
  if (!Normalize(towardMoon, moon)) return;
  // The moon's current alpha travels in the top byte of the packed light vector.
  if (m_normalMap) m_lightVector = MoonLightVector(moon, towardSun, m_colour[3]);
  const D3DXVECTOR4 disc = MoonDiscColor(moon.y, m_colour[3]);
  m_light.SetAmbient({disc.x, disc.y, disc.z, disc.w});
}

void CMoon::Draw(CDX3DDevice* device) {
  IDirect3DTexture9* body = D3DTextureOf(m_texture);
  if (device == nullptr || !m_visible || m_colour[3] == 0.0f || body == nullptr || m_quad == nullptr) return;
  device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  device->SetWorldMatrix(&m_world);
  IDirect3DTexture9* halo = D3DTextureOf(m_haloTexture);
  // The halo is drawn first, additively and without depth writes, so the disc drawn next lands
  // over it.
  if (m_haloColour[3] > 0.0f && halo != nullptr) {
    device->SetLighting(FALSE);
    device->SetZWriteEnable(FALSE);
    device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_TFACTOR);
    device->SetTextureFactorColor(m_haloColour);
    device->SetAlphaBlendEnable(TRUE);
    device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    device->SetVertexFormat(kMoonFvf);
    device->SetStreamSource(0, m_quad, sizeof(SMoonVertex));
    device->SetTexture(0, halo);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);
    device->SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
    device->SetTextureStageModulate(0);
    device->SetLighting(TRUE);
    device->SetZWriteEnable(TRUE);
    // The disc pass below expects clamped addressing again after the halo pass reset it to wrap.
    device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  }
  IDirect3DTexture9* normal = D3DTextureOf(m_normalTexture);
  const bool lit = m_normalMap && normal != nullptr;
  // Read from the device's cached state so the lit pass can put them back afterwards.
  const DWORD savedAmbient = device->GetStateBlock().ambient;
  const DWORD savedAmbientSource = device->GetStateBlock().ambientSource;
  const DWORD savedDiffuseSource = device->GetStateBlock().diffuseSource;
  if (lit) {
    // The lit diffuse is the light's ambient (the disc colour) times the
    // white vertex colour: no global ambient, no diffuse term.
    device->SetLight(1, &m_light);
    device->SetLighting(TRUE);
    device->SetAmbient(0);
    device->SetAmbientMaterialSource(D3DMCS_COLOR1);
    device->SetDiffuseMaterialSource(D3DMCS_COLOR1);
    device->LightEnable(0, FALSE);
    device->LightEnable(1, TRUE);
    device->SetTextureStageCount(2);
    device->SetTexture(0, normal);
    // Stage 0 takes the dot product of each normal-map texel with the packed sun vector, the lit
    // or dark part of the disc.
    device->SetTextureStageOps(0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE,
                               D3DTA_TFACTOR);
    device->SetTextureFactor(m_lightVector);
    device->SetTexture(1, body);
    // Both stages read the quad's single texture coordinate set.
    device->SetTexCoordIndex(1, 0);
    device->SetSamplerFilter(1, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    device->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerAddress(1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    // Colour is the disc texture times the lit diffuse; alpha is texture alpha times the stage 0
    // result, doubled.
    device->SetTextureStageOps(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE2X, D3DTA_TEXTURE,
                               D3DTA_CURRENT);
  } else {
    device->SetLighting(FALSE);
    device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_TFACTOR);
    const D3DCOLORVALUE& disc = m_light.GetAmbient();
    // Without the normal map the disc colour is applied directly as the texture factor.
    device->SetTextureFactorRGBA(disc.r, disc.g, disc.b, disc.a);
    device->SetTexture(0, body);
  }
  device->SetAlphaBlendEnable(TRUE);
  // Additive blend weighted by alpha, the same blend as the halo.
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
  device->SetVertexFormat(kMoonFvf);
  device->SetStreamSource(0, m_quad, sizeof(SMoonVertex));
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  device->SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  device->SetTextureStageModulate(0);
  if (lit) {
    // Light 0 is turned back on unconditionally and light 1 off.
    device->LightEnable(0, TRUE);
    device->LightEnable(1, FALSE);
    device->SetTexture(1, nullptr);
    device->SetTextureStageCount(1);
    // A state the cache does not know yet goes back to the device default.
    device->SetAmbient(savedAmbient);
    device->SetAmbientMaterialSource(savedAmbientSource <= D3DMCS_COLOR2 ? savedAmbientSource : DWORD{D3DMCS_MATERIAL});
    device->SetDiffuseMaterialSource(savedDiffuseSource <= D3DMCS_COLOR2 ? savedDiffuseSource : DWORD{D3DMCS_COLOR1});
  } else {
    device->SetLighting(TRUE);
  }
}
