/*
 * Draws a lens flare whose strength follows how much of the sun disc the scene leaves visible.
 * Create loads the flare sheet through a resource getter, joins the device's list and makes the
 * device objects: a vertex buffer with a quad and 256 points, an occlusion target the size of the
 * back buffer, and 16 x 16 and 1 x 1 textures. AddElement keeps the elements sorted by their
 * position along the flare axis, and Layout turns the sun direction into one sprite per element.
 * Render draws the disc into the occlusion target against the scene's depth, shrinks its screen
 * rectangle to 16 x 16, sums that into one texel, and draws the elements scaled by that texel.
 */
#include "sky/LensFlare.h"

#include <algorithm>
#include <cmath>

#include "app/GameWinApp.h"
#include "core/3DResource.h"
#include "core/BuiltinTables.h"
#include "effect/EffectManager.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"

namespace {

// The default getter asks the application for the resource; it gives null when there is no
// application.
C3DResource* AppResource(int kind, DWORD id) {
  CGameWinApp* app = GetGameWinApp();
  return app ? app->GetResource(kind, id) : nullptr;
}

template <typename T>
void ReleaseCom(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Scale (sx, sy, 1), then a move to (x, y, z).
D3DXMATRIX ScaleMove(float sx, float sy, float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, sx, sy, 1.0f);
  m._41 = x, m._42 = y, m._43 = z;
  return m;
}

// The constructor copies this default, so changing it affects only flares constructed later.
CLensFlare::ResourceGetter g_defaultGetter = &AppResource;

}  // namespace

CLensFlare::CLensFlare() : m_getter(g_defaultGetter) {}

void CLensFlare::SetDefaultResourceGetter(ResourceGetter getter) {
  // Null restores the application getter.
  g_defaultGetter = getter ? getter : &AppResource;
}

CLensFlare::~CLensFlare() {
  ReleaseTargets();
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_elements.clear();
  // The list item's destructor leaves the device list.
}

void CLensFlare::SetResourceGetter(ResourceGetter getter) {
  // Per instance; null falls back to the application getter, not to the current default.
  m_getter = getter ? getter : &AppResource;
}

void CLensFlare::ReleaseTargets() {
  ReleaseCom(m_occlusionTarget);
  ReleaseCom(m_shrunk);
  ReleaseCom(m_average);
  ReleaseCom(m_vertexBuffer);
}

void CLensFlare::OnLostDevice(CDX3DDevice*) {
  ReleaseTargets();
}

BOOL CLensFlare::OnResetDevice(CDX3DDevice* device) {
  // An optional effect: without targets it draws nothing, but it must not
  // stop the device's reset.
  CreateDeviceObjects(device);
  return TRUE;
}

void CLensFlare::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseTargets();
}

// Returns the first format the device accepts, in this order of preference; D3DFMT_UNKNOWN,
// returned when there is no device or no format fits, makes CreateDeviceObjects fail.
D3DFORMAT CLensFlare::ChooseTargetFormat(CDX3DDevice* device) {
  if (device == nullptr) return D3DFMT_UNKNOWN;
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4})
    if (device->CheckRenderTargetFormat(f, 0)) return f;
  return D3DFMT_UNKNOWN;
}

BOOL CLensFlare::CreateDeviceObjects(CDX3DDevice* device) {
  // Starts from released objects, and each failure below releases all four, so no partial set
  // remains.
  ReleaseTargets();
  if (device == nullptr) return FALSE;
  m_vertexBuffer =
      device->CreateVertexBuffer(kVertexCount * sizeof(SVertex), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_DEFAULT);
  void* data = nullptr;
  if (m_vertexBuffer == nullptr || FAILED(m_vertexBuffer->Lock(0, kVertexCount * sizeof(SVertex), &data, 0)) ||
      data == nullptr) {
    ReleaseTargets();
    return FALSE;
  }
  // The writes below fill 260 vertices: 4 quad corners, then 256 points.
  SVertex* v = static_cast<SVertex*>(data);
  // Strip order with v flipped, so the quad's top edge (y = 1) samples v = 0.
  v[0] = {-1, -1, 0, 0, 1};
  v[1] = {-1, 1, 0, 0, 0};
  v[2] = {1, -1, 0, 1, 1};
  v[3] = {1, 1, 0, 1, 0};
  // All points sit at the origin; point (row 3, column 5) samples u = 0.3125, v = 0.1875, the
  // corner of texel (5, 3) of the 16 x 16 texture.
  for (int row = 0; row < 16; ++row)
    for (int column = 0; column < 16; ++column)
      v[4 + row * 16 + column] = {0, 0, 0, float(column) / 16.0f, float(row) / 16.0f};
  m_vertexBuffer->Unlock();

  // The occlusion target matches the back buffer, multisampling included.
  const D3DFORMAT format = ChooseTargetFormat(device);
  IDirect3DSurface9* back = device->GetRenderTarget(0);
  D3DSURFACE_DESC desc{};
  const bool described = back != nullptr && SUCCEEDED(back->GetDesc(&desc));
  // Only the description is kept; the surface is released at once.
  ReleaseCom(back);
  if (format == D3DFMT_UNKNOWN || !described) {
    ReleaseTargets();
    return FALSE;
  }
  m_occlusionTarget =
      device->CreateRenderTarget(desc.Width, desc.Height, format, desc.MultiSampleType, desc.MultiSampleQuality, FALSE);
  m_shrunk = device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
  m_average = device->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
  if (!HasTargets()) {
    ReleaseTargets();
    return FALSE;
  }
  return TRUE;
}

// Replaces the elements and the texture. The texture id is the base plus the high 16 bits of
// resourceIds, so 0x00030001 gives base + 3. The texture is kept only if it is a CDXTexture, and
// the flare joins the device list once.
BOOL CLensFlare::Create(CDX3DDevice* device, float scale) {
  m_elements.clear();
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_scale = scale;
  SEffectTableEntry entry;
  if (device == nullptr || !GetEffectTableEntry(kEffectEntry, &entry)) return FALSE;
  m_texture = m_getter(0, CEffectManager::kTextureSetResourceBase + (entry.resourceIds >> 16));
  if (m_texture == nullptr) return FALSE;
  if (CDXTexture::From(m_texture) == nullptr) {
    m_texture->Release();
    m_texture = nullptr;
    return FALSE;
  }
  if (!IsLinked()) device->AddDeviceMemory(this);
  return CreateDeviceObjects(device);
}

BOOL CLensFlare::AddElement(DWORD kind, float position, float size, float intensity, const float* colour) {
  // Colour defaults to white. The new element goes before the first one with a greater position,
  // so equal positions keep the order they were added in.
  if (kind >= kKinds) return FALSE;
  FlareElement e{kind, position, {1, 1, 1, 1}, size, intensity};
  if (colour)
    for (int i = 0; i < 4; ++i) e.colour[i] = colour[i];
  auto at = std::find_if(m_elements.begin(), m_elements.end(),
                         [&](const FlareElement& other) { return other.position > position; });
  m_elements.insert(at, e);
  return TRUE;
}

BOOL CLensFlare::Layout(const CCamera& camera, const D3DXVECTOR4& lightDirection, float intensity, SLayout* out) const {
  // Toward the sun in the camera's right-handed view space (looking along
  // -z); c is the cosine to the viewing axis.
  const D3DXMATRIX& view = camera.GetViewMatrix();
  const D3DXVECTOR3 toSun(-lightDirection.x, -lightDirection.y, -lightDirection.z);
  D3DXVECTOR3 v(toSun.x * view._11 + toSun.y * view._21 + toSun.z * view._31,
                toSun.x * view._12 + toSun.y * view._22 + toSun.z * view._32,
                toSun.x * view._13 + toSun.y * view._23 + toSun.z * view._33);
  const float length = D3DXVec3Length(&v);
  if (!(length > 0.0f)) return FALSE;
  v /= length;
  const float c = -v.z;
  if (c < 0.00001f) return FALSE;
  const float farZ = camera.GetFar();
  // The sun point at depth far - 100 and the axis to its mirror point.
  const D3DXVECTOR3 p = v * ((farZ - 100.0f) / c);
  // Element position 0 lies at the sun point, 0.5 on the view axis at the same depth, and 1 at the
  // mirrored point.
  const D3DXVECTOR3 axis(-2.0f * p.x, -2.0f * p.y, 0.0f);
  // Fading as the sun point's distance from the eye grows against three
  // view heights: never full, and out well beyond the view's edge.
  const float viewHeight = camera.GetViewPlaneSize() * farZ;
  // A sun point 1.5 view heights from the eye fades by half; at 3 or more the fade is 0.
  const float fade = std::max((3.0f * viewHeight - D3DXVec3Length(&p)) / (3.0f * viewHeight), 0.0f);
  out->toSun = v;
  out->cosine = c;
  out->sunPoint = p;
  out->viewHeight = viewHeight;
  out->fade = fade;
  out->sprites.clear();
  for (const FlareElement& e : m_elements) {
    SSprite sprite;
    sprite.centre = p + axis * e.position;
    // Size falls with c squared: 60 degrees off the axis (c = 0.5) gives a quarter of the size.
    sprite.halfSize = viewHeight * 0.1f * m_scale * e.size * c * c;
    const float k = e.intensity * fade * intensity;
    for (int i = 0; i < 3; ++i) sprite.factor[i] = e.colour[i] * k;
    out->sprites.push_back(sprite);
  }
  return TRUE;
}

void CLensFlare::Render(CDX3DDevice* device, const D3DXVECTOR4& lightDirection, float distance, float halfSize,
                        float intensity) {
  CDXTexture* texture = CDXTexture::From(m_texture);
  CCamera* camera = device ? device->GetCamera() : nullptr;
  // Two free texture stages are needed, because the elements use stage 1 for the occlusion texel.
  if (intensity == 0.0f || m_elements.empty() || camera == nullptr || texture == nullptr || !HasTargets() ||
      device->GetFreeTextureStageCount() < 2)
    return;
  IDirect3DDevice9* d3d = device->GetD3DDevice();
  if (d3d == nullptr || !Layout(*camera, lightDirection, intensity, &m_layout)) return;
  const D3DXVECTOR3& v = m_layout.toSun;
  const float nearZ = camera->GetNear();

  // The sun disc's screen rectangle.
  const D3DXVECTOR3 s = v * distance;
  D3DXMATRIX projection;
  device->BuildProjectionRH(&projection, camera);
  D3DXVECTOR4 c1, c2;
  const D3DXVECTOR3 low(s.x - halfSize, s.y - halfSize, s.z), high(s.x + halfSize, s.y + halfSize, s.z);
  D3DXVec3Transform(&c1, &low, &projection);
  D3DXVec3Transform(&c2, &high, &projection);
  // Both corners must lie in front of the eye.
  if (!(c1.w > 0.0f) || !(c2.w > 0.0f)) return;
  const D3DSURFACE_DESC& backBuffer = device->GetBackBufferDesc();
  const LONG width = LONG(backBuffer.Width), height = LONG(backBuffer.Height);
  const float x1 = c1.x / c1.w, y1 = c1.y / c1.w, x2 = c2.x / c2.w, y2 = c2.y / c2.w;
  // NDC to pixels: x1 = 0 on an 800-wide screen gives 401. y is flipped because pixel rows grow
  // downward, so the low corner gives bottom.
  LONG left = LONG(float(width) * (x1 + 1.0f) / 2.0f) + 1;
  LONG right = LONG(float(width) * (x2 + 1.0f) / 2.0f) + 1;
  LONG bottom = LONG(float(height) - float(height) * (y1 + 1.0f) / 2.0f) + 1;
  LONG top = LONG(float(height) - float(height) * (y2 + 1.0f) / 2.0f) + 1;
  if (right < 0 || left > width || bottom < 0 || top > height) return;
  // Moved, keeping its size, to lie on the screen, then cut to the screen
  // when it is larger than the screen.
  if (left < 0) right -= left, left = 0;
  if (top < 0) bottom -= top, top = 0;
  if (right > width) left -= right - width, right = width;
  if (bottom > height) top -= bottom - height, bottom = height;
  left = std::max<LONG>(left, 0), top = std::max<LONG>(top, 0);
  right = std::min(right, width), bottom = std::min(bottom, height);
  if (right <= left || bottom <= top) return;
  m_lastRect = {left, top, right, bottom};

  // The caller's switches, restored at the end.
  const DWORD flags = device->GetFlags();
  device->EndScene();

  // The device's view space looks along +z: the flare's view-space points
  // are drawn with their depth turned around.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXMATRIX flareProjection;
  device->BuildProjectionLH(&flareProjection, camera);
  device->SetViewMatrix(&identity);
  device->SetProjectionMatrix(&flareProjection);

  // Occlusion: the disc against the scene's depth buffer into a black target.
  device->SetZWriteEnable(FALSE);
  device->SetLighting(FALSE);
  device->SetZEnable(TRUE);
  device->SetAlphaBlendEnable(FALSE);
  device->SetAlphaTestEnable(FALSE);
  device->SetFogEnable(FALSE);
  device->SetTextureStageCount(1);
  device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  device->SetVertexFormat(kFvf);
  device->SetStreamSource(0, m_vertexBuffer, sizeof(SVertex));
  IDirect3DSurface9* oldTarget = device->GetRenderTarget(0);
  IDirect3DSurface9* oldDepth = device->GetDepthStencilSurface();
  device->SetRenderTarget(m_occlusionTarget);
  // The target is cleared to black, so texels where the disc fails the depth test stay black.
  device->ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (device->BeginScene()) {
    // Colour and alpha come straight from the sheet's image 0, with point filtering.
    device->SetTextureStageOps(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                               D3DTA_CURRENT);
    device->SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
    device->SetTexture(0, texture->GetD3DTexture(0));
    const D3DXMATRIX disc = ScaleMove(halfSize, halfSize, s.x, s.y, -s.z);
    device->SetWorldMatrix(&disc);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device->EndScene();
  }

  // The disc's rectangle shrunk to 16 x 16 texels.
  IDirect3DSurface9* shrunk = nullptr;
  IDirect3DSurface9* average = nullptr;
  m_shrunk->GetSurfaceLevel(0, &shrunk);
  m_average->GetSurfaceLevel(0, &average);
  // The disc's rectangle is copied unfiltered into the 16 x 16 texture; the copy is skipped when
  // that surface is missing.
  if (shrunk) d3d->StretchRect(m_occlusionTarget, &m_lastRect, shrunk, nullptr, D3DTEXF_NONE);

  // Averaging: 256 points on the single texel, each adding a share of one
  // of the 16 x 16 texels.
  device->SetTexture(0, nullptr);
  device->SetRenderTargetAndDepth(average, nullptr);
  device->Clear(D3DCLEAR_TARGET, D3DCOLOR(0), 1.0f, 0);
  if (device->BeginScene()) {
    device->SetAlphaBlendEnable(TRUE);
    // Alpha comes from the texture factor (1), so each point adds its texel times
    // kAveragingWeight; the single texel ends as the weighted sum of all 256.
    device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    device->SetZEnable(FALSE);
    device->SetZWriteEnable(FALSE);
    device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
                               D3DTA_CURRENT);
    device->SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
    device->SetTextureFactorRGBA(kAveragingWeight, kAveragingWeight, kAveragingWeight, 1.0f);
    const D3DXMATRIX points = ScaleMove(100.0f, 100.0f, 0.0f, 0.0f, nearZ + 10.0f);
    device->SetWorldMatrix(&points);
    device->SetTexture(0, m_shrunk);
    device->DrawPrimitive(D3DPT_POINTLIST, 4, 256);
    device->EndScene();
  }

  // The caller's target and depth again.
  device->SetTexture(0, nullptr);
  // The surfaces fetched here and before the passes are released after use.
  device->SetRenderTargetAndDepth(oldTarget, oldDepth);
  ReleaseCom(oldTarget);
  ReleaseCom(oldDepth);
  ReleaseCom(shrunk);
  ReleaseCom(average);

  // The caller's scene goes on: the elements draw in it.
  device->BeginScene();
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
  device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                             D3DTA_CURRENT);
  device->SetSamplerFilter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  // Stage 1 multiplies each element by the summed texel, so a hidden disc darkens the flare; any
  // coordinate samples the only texel.
  device->SetTextureStageCount(2);
  device->SetTexture(1, m_average);
  device->SetTexCoordIndex(1, 0);
  device->SetTextureStageOps(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                             D3DTA_CURRENT);
  // m_layout.sprites holds one sprite per element in the same order; the element's kind picks the
  // sheet image.
  for (size_t i = 0; i < m_elements.size(); ++i) {
    const SSprite& sprite = m_layout.sprites[i];
    device->SetTextureFactorRGBA(sprite.factor[0], sprite.factor[1], sprite.factor[2], 1.0f);
    const D3DXMATRIX world =
        ScaleMove(sprite.halfSize, sprite.halfSize, sprite.centre.x, sprite.centre.y, -sprite.centre.z);
    device->SetWorldMatrix(&world);
    device->SetTexture(0, texture->GetD3DTexture(m_elements[i].kind));
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  }

  device->SetTexture(1, nullptr);
  device->SetTextureStageCount(1);
  // Switches are restored from the captured flags, and blending is set to source alpha over
  // inverse source alpha. The same camera is set again after the direct view and projection
  // changes.
  device->SetAlphaBlendEnable((flags & RS_ALPHABLEND) != 0);
  device->SetAlphaTestEnable((flags & RS_ALPHATEST) != 0);
  device->SetLighting((flags & RS_LIGHTING) != 0);
  device->SetZWriteEnable((flags & RS_ZWRITE) != 0);
  device->SetZEnable((flags & RS_ZENABLE) != 0);
  device->SetFogEnable((flags & RS_FOG) != 0);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  device->SetDefaultTextureStage();
  device->SetCamera(camera);
}
