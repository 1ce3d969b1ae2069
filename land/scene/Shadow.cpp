/*
 * Builds and draws the land scene's shadows in two kinds: a projected shadow for the player, and
 * textured ground quads ("blobs") for other figures. OnResetDevice rebuilds every device object.
 * It makes the projection targets, quad buffers and clip texture, then loads the blob texture and
 * vertices from the shadow data file. RenderShadowTexture draws the caster's silhouette along the
 * light and blurs it, and records the centre and radius that BeginPlayerShadow later projects
 * from, so it must run first each frame. Receivers are drawn between BeginPlayerShadow and
 * EndPlayerShadow, and blobs between BeginBlobShadows and EndBlobShadows. Both pairs share m_kept,
 * so the two passes must not overlap.
 */
#include "land/scene/Shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "core/DataFileReport.h"
#include "core/DataFiles.h"
#include "core/MathUtil.h"
#include "core/PartialFile.h"
#include "core/VectorOps.h"
#include "core/WinFile.h"
#include "land/PackTextureReader.h"
#include "render/3DObject.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"

using namespace vecops;

namespace {

constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr DWORD kBlobFvf = D3DFVF_XYZ | D3DFVF_TEX1;
// Six floats of four bytes each, the size of SQuadVertex below.
constexpr UINT kQuadVertexSize = 24;
constexpr UINT kShadowDataFile = 14;
// Distance of the silhouette camera from the caster's centre.
constexpr float kEyeDistance = 1000.0f;
// How far behind the figure (towards the light) receivers stop.
constexpr float kBackOffset = 50.0f;
// The clip texture's coordinate scale.
constexpr float kClipScale = 0.0001f;

// A pre-transformed vertex: screen position, reciprocal w and one texture coordinate pair,
// matching kQuadFvf.
struct SQuadVertex {
  float x, y, z, rhw, u, v;
};

// Reads a little-endian 32-bit value, so the header reads the same whatever the host's byte order.
DWORD ReadU32(const BYTE* p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// Nulls the pointer after releasing, so releasing twice (lost device, then destructor) does
// nothing the second time.
template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// The plane in the space of points p * m, for a plane of points p.
D3DXVECTOR4 TransformPlane(const D3DXVECTOR4& plane, const D3DXMATRIX& m) {
  D3DXMATRIX inverse;
  // A singular matrix leaves the plane unchanged rather than failing.
  if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return plane;
  // plane' = inverse * plane (as a column).
  D3DXVECTOR4 out;
  // Each output component is a row of the inverse dotted with the plane. For p = p' * inverse,
  // plane · p equals p' · (inverse * plane).
  for (int r = 0; r < 4; ++r)
    (&out.x)[r] =
        inverse.m[r][0] * plane.x + inverse.m[r][1] * plane.y + inverse.m[r][2] * plane.z + inverse.m[r][3] * plane.w;
  return out;
}

}  // namespace

// A light direction too short to normalise falls back to straight down. With a device, the shadow
// registers for lost and reset calls and builds its objects at once.
CShadow::CShadow(CDX3DDevice* device, const D3DVECTOR& direction, const D3DCOLORVALUE& colour, int noProjection,
                 const char* dataPath)
    : m_colour(colour), m_noProjection(noProjection), m_dataPath(dataPath ? dataPath : "") {
  m_direction = Normalize3(D3DXVECTOR4(direction.x, direction.y, direction.z, 0.0f));
  if (IsTiny3(m_direction, kMathEpsilon)) m_direction = D3DXVECTOR4(0.0f, -1.0f, 0.0f, 0.0f);
  if (device) {
    device->AddDeviceMemory(this);
    OnResetDevice(device);
  }
}

CShadow::~CShadow() {
  // Releases every device object, so the destructor also covers a shadow that was never reset.
  OnLostDevice(nullptr);
}

void CShadow::OnLostDevice(CDX3DDevice*) {
  Release(m_blobVertices);
  Release(m_blobTexture);
  Release(m_quadVertices);
  Release(m_quadIndices);
  Release(m_clipTexture);
  Release(m_shadowTarget);
  Release(m_silhouetteTarget);
}

// Drops only the player's projection objects and keeps the blob texture and vertices.
void CShadow::ReleaseProjectionObjects() {
  Release(m_quadVertices);
  Release(m_quadIndices);
  Release(m_clipTexture);
  Release(m_shadowTarget);
  Release(m_silhouetteTarget);
}

void CShadow::MakeProjectionObjects(CDX3DDevice* device) {
  const SRenderSettings& settings = GetRenderSettings().GetEffective();
  const bool masking = (device->GetCaps().PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE) != 0;
  // With shadows off, no colour-write masking on the device, or projection turned off for this
  // shadow, no projection objects are made. BeginPlayerShadow then does nothing.
  if (settings.shadow == 0 || !masking || m_noProjection != 0) return;
  // D3DFMT_UNKNOWN leaves both render targets null, which releases the rest below.
  const auto format = static_cast<D3DFORMAT>(settings.reflectFormat);
  if (format != D3DFMT_UNKNOWN) {
    m_silhouetteTarget =
        device->CreateTexture(kTargetSize, kTargetSize, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
    // The blurred target is only made when the silhouette target exists.
    if (m_silhouetteTarget)
      m_shadowTarget =
          device->CreateTexture(kTargetSize, kTargetSize, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
  }
  m_quadIndices = device->CreateIndexBuffer(24 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT);
  if (m_quadIndices) {
    void* data = nullptr;
    if (SUCCEEDED(m_quadIndices->Lock(0, 0, &data, 0)) && data) {
      auto* indices = static_cast<WORD*>(data);
      // Four quads of two triangles each: (b, b+1, b+2) and (b+2, b+1, b+3), giving 24 indices
      // over 16 vertices.
      for (WORD k = 0; k < 4; ++k) {
        const WORD b = static_cast<WORD>(4 * k);
        const WORD quad[6] = {b, WORD(b + 1), WORD(b + 2), WORD(b + 2), WORD(b + 1), WORD(b + 3)};
        std::memcpy(indices + 6 * k, quad, sizeof(quad));
      }
      m_quadIndices->Unlock();
    } else {
      Release(m_quadIndices);
    }
  }
  m_quadVertices = device->CreateVertexBuffer(16 * kQuadVertexSize, D3DUSAGE_WRITEONLY, kQuadFvf, D3DPOOL_DEFAULT);
  if (m_quadVertices) {
    void* data = nullptr;
    if (SUCCEEDED(m_quadVertices->Lock(0, 0, &data, 0)) && data) {
      auto* v = static_cast<SQuadVertex*>(data);
      // The four copies of the full-size quad start one texel apart in x and y, forming a 2x2 box.
      // Each maps the whole silhouette texture from 0 to 1.
      const float origins[4][2] = {{-1, -1}, {-2, -1}, {-1, -2}, {-2, -2}};
      const float size = static_cast<float>(kTargetSize);
      for (int k = 0; k < 4; ++k) {
        const float x0 = origins[k][0], y0 = origins[k][1];
        v[4 * k + 0] = {x0, y0, 0, 1, 0, 0};
        v[4 * k + 1] = {x0, y0 + size, 0, 1, 0, 1};
        v[4 * k + 2] = {x0 + size, y0, 0, 1, 1, 0};
        v[4 * k + 3] = {x0 + size, y0 + size, 0, 1, 1, 1};
      }
      m_quadVertices->Unlock();
    } else {
      Release(m_quadVertices);
    }
  }
  // The clip texture replaces user clip planes, so it is only made for devices with fewer than
  // two.
  if (m_shadowTarget && device->GetCaps().MaxUserClipPlanes < 2) {
    m_clipTexture = device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    D3DLOCKED_RECT rect{};
    if (m_clipTexture && SUCCEEDED(m_clipTexture->LockRect(0, &rect, nullptr, 0)) && rect.pBits) {
      auto* row0 = static_cast<DWORD*>(rect.pBits);
      auto* row1 = reinterpret_cast<DWORD*>(static_cast<BYTE*>(rect.pBits) + rect.Pitch);
      // Only texel (0,0) is opaque. Point filtered and clamped, it gives alpha 1 just where u <
      // 0.5 and v < 0.5, and 0 elsewhere.
      row0[0] = 0xFFFFFFFFu;
      row0[1] = 0x00FFFFFFu;
      row1[0] = 0x00FFFFFFu;
      row1[1] = 0x00FFFFFFu;
      m_clipTexture->UnlockRect(0);
    } else {
      Release(m_clipTexture);
    }
  }
  // Without a clip method for a device that needs the texture, or without
  // any of the four objects, the player has no projected shadow.
  const bool clipOk = m_clipTexture || device->GetCaps().MaxUserClipPlanes >= 2;
  // Afterwards either every projection object exists, or none does. So BeginPlayerShadow checks
  // only m_shadowTarget.
  if (!m_silhouetteTarget || !m_shadowTarget || !m_quadIndices || !m_quadVertices || !clipOk)
    ReleaseProjectionObjects();
}

// Checks the header against the file size; outputs may be null and are written only when every
// check passes.
BOOL CShadow::CheckShadowFileHeader(const BYTE header[kHeaderSize], DWORD fileSize, DWORD* packLength,
                                    DWORD* vertexOffset, DWORD* vertexLength) {
  if (fileSize < kHeaderSize) return 0;
  // Bytes 8, 12 and 16 hold the texture pack's length (the pack starts right after the header),
  // the vertex offset and the vertex length.
  const DWORD pack = ReadU32(header + 8), offset = ReadU32(header + 12), length = ReadU32(header + 16);
  // Comparing against differences avoids overflow. For example, on a 1000-byte file an offset of
  // 900 with length 200 fails, since 200 > 1000 - 900.
  if (pack > fileSize - kHeaderSize) return 0;
  if (offset > fileSize || length > fileSize - offset) return 0;
  // The vertices must cover at least every blob the start-vertex table can name.
  if (length < kBlobVertexCount * kBlobVertexSize) return 0;
  if (packLength) *packLength = pack;
  if (vertexOffset) *vertexOffset = offset;
  if (vertexLength) *vertexLength = length;
  return 1;
}

void CShadow::LoadBlob(CDX3DDevice* device) {
  std::string path = m_dataPath;
  // Without a given path or a registered data file, the blobs are skipped with no report.
  if (path.empty() && !GetDataFilePath(kShadowDataFile, path)) return;
  // The characters then go without blob shadows: said once, naming the
  // file, as the data is read again at every device reset.
  auto fail = [this, &path](const char* what) {
    // One report per shadow object, however many resets fail.
    if (m_blobFailureReported) return;
    m_blobFailureReported = true;
    ReportDataFileFailure(path, std::string(what) + "; the characters have no blob shadows");
  };
  CWinFile file;
  if (!file.Open(path.c_str())) {
    fail("the shadow data could not be opened");
    return;
  }
  BYTE header[kHeaderSize] = {};
  DWORD packLength = 0, vertexOffset = 0, vertexLength = 0;
  if (file.Read(header, kHeaderSize) != kHeaderSize ||
      !CheckShadowFileHeader(header, file.GetLength(), &packLength, &vertexOffset, &vertexLength)) {
    fail("the shadow data's header does not match the file");
    return;
  }
  const SRenderSettings& settings = GetRenderSettings().GetEffective();
  DWORD options = 0;
  if (settings.mipmap != 0) options |= kPackTextureMakeMips;
  if (settings.dxt == 0) options |= kPackTextureCompressed;
  {
    // A view limited to the pack's bytes after the header; it is closed before the file is read
    // again.
    CPartialFile pack(&file, kHeaderSize, packLength);
    std::vector<IDirect3DTexture9*> textures;
    LoadPackTextures(device, pack, textures, options, 0);
    // Only the first texture is kept; any others from the pack are released at once.
    for (size_t i = 0; i < textures.size(); ++i) {
      if (i == 0)
        m_blobTexture = textures[i];
      else if (textures[i])
        textures[i]->Release();
    }
  }
  if (!m_blobTexture) {
    fail("the shadow data's texture pack gives no texture");
    return;
  }
  m_blobVertices = device->CreateVertexBuffer(vertexLength, D3DUSAGE_WRITEONLY, kBlobFvf, D3DPOOL_DEFAULT);
  void* data = nullptr;
  bool ok = m_blobVertices && SUCCEEDED(m_blobVertices->Lock(0, 0, &data, 0)) && data;
  if (ok) {
    // Reads the vertices straight into the locked buffer. The buffer is unlocked before any
    // failure is reported.
    ok = file.Seek(vertexOffset) && file.Read(data, vertexLength) == vertexLength;
    m_blobVertices->Unlock();
    if (!ok) fail("the shadow data's vertices could not be read");
  }
  // On any failure both blob objects go, so the texture never stands without its vertices.
  if (!ok) {
    Release(m_blobVertices);
    Release(m_blobTexture);
  }
}

BOOL CShadow::OnResetDevice(CDX3DDevice* device) {
  if (!device || !device->GetD3DDevice()) return 0;
  // Releasing first lets this run on every reset without leaking the previous objects.
  OnLostDevice(device);
  MakeProjectionObjects(device);
  LoadBlob(device);
  return 1;
}

// Only the alpha function, alpha reference and texture factor are kept. Every other state is set
// back to fixed values by the End methods.
CShadow::SKept CShadow::Keep(CDX3DDevice* device) {
  SKept kept;
  const auto& block = device->GetStateBlock();
  kept.alphaFunc = block.alphaFunc;
  kept.alphaRef = block.alphaRef;
  kept.textureFactor = block.textureFactor;
  return kept;
}

void CShadow::GiveBack(CDX3DDevice* device, const SKept& kept) {
  // A function the cache never learnt cannot be given back.
  if (kept.alphaFunc >= D3DCMP_NEVER && kept.alphaFunc <= D3DCMP_ALWAYS)
    device->SetAlphaFunc(kept.alphaFunc, static_cast<float>(kept.alphaRef) / 255.0f);
  // The cached reference is on a 0..255 scale while SetAlphaFunc takes a fraction. For example,
  // 128 becomes about 0.502.
  device->SetTextureFactor(kept.textureFactor);
}

// Each blob is a four-vertex strip. Kinds 200 to 205 take vertices 12, 16, … 32 (203 gives 24),
// and any other kind above 110 gives -1, which draws nothing. Smaller kinds choose by size: 30 or
// more gives 4, under 20 gives 8, and 20 up to 30 gives 0.
int CShadow::BlobStartVertex(int kind, float size) {
  if (kind > 110) return kind >= 200 && kind <= 205 ? 12 + 4 * (kind - 200) : -1;
  if (size >= 30.0f) return 4;
  if (size < 20.0f) return 8;
  return 0;
}

void CShadow::SilhouetteView(D3DXMATRIX* view) const {
  // The eye sits kEyeDistance from the caster's centre, back along the light.
  const D3DXVECTOR4 eye = Sub3(m_centre, Scale3(m_direction, kEyeDistance), 1.0f);
  D3DXMATRIX placement = Identity();
  // The placement's rotation comes from the light's reverse direction and world up, and its last
  // row is the eye. Its inverse is the view used for both drawing and projecting.
  Matrix34LookDirection(&placement, Scale3(m_direction, -1.0f), D3DXVECTOR4(0, 1, 0, 0));
  placement.m[3][0] = eye.x;
  placement.m[3][1] = eye.y;
  placement.m[3][2] = eye.z;
  placement.m[3][3] = 1.0f;
  D3DXMatrixInverse(view, nullptr, &placement);
}

// Maps the device's camera-space positions back to world space. Without a camera it stays
// identity.
void CShadow::CameraToWorld(CDX3DDevice* device, D3DXMATRIX* out) {
  *out = Identity();
  const CCamera* camera = device->GetCamera();
  if (!camera) return;
  // The device's view is the camera's with z negated: undo both.
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, nullptr, &camera->GetViewMatrix());
  // Negating row 2 flips the incoming z before the inverse view applies, matching the device's
  // negated z.
  for (int c = 0; c < 4; ++c) inverse.m[2][c] = -inverse.m[2][c];
  *out = inverse;
}

// Returns at once if any projection object is missing, leaving the targets as they were.
void CShadow::RenderShadowTexture(CDX3DDevice* device, C3DObject* model) {
  if (!device || !model || !m_silhouetteTarget || !m_shadowTarget || !m_quadVertices || !m_quadIndices) return;
  CCamera* kept = device->GetCamera();
  const SKept keptStates = Keep(device);
  IDirect3DSurface9* keptTarget = device->GetRenderTarget(0);
  IDirect3DSurface9* keptDepth = device->GetDepthStencilSurface();

  // The caster's bounding sphere.
  D3DXVECTOR4 lo, hi;
  model->GetBoundingBox(&lo, &hi);
  D3DXMATRIX node;
  model->GetNodeLocalMatrix(&node, 0);
  const D3DXVECTOR4 mid((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 1.0f);
  D3DXVec4Transform(&m_centre, &mid, &node);
  m_centre.w = 1.0f;
  // The radius is the box's half diagonal plus a 70-unit margin, so the blur and the rim stay
  // inside the target.
  m_radius = Length3(Sub3(lo, mid)) + 70.0f;
  const float r = m_radius;

  IDirect3DSurface9* silhouette = nullptr;
  IDirect3DSurface9* blurred = nullptr;
  m_silhouetteTarget->GetSurfaceLevel(0, &silhouette);
  m_shadowTarget->GetSurfaceLevel(0, &blurred);

  // The silhouette: alpha only, seen along the light.
  if (silhouette) device->SetRenderTargetAndDepth(silhouette, nullptr);
  device->ClearColor(0, 0, 0, 0);
  device->Clear(D3DCLEAR_TARGET, D3DCOLOR(0), 1.0f, 0);
  D3DXMATRIX projection;
  // An orthographic projection that fits the bounding sphere's x and y into -1..1.
  std::memset(&projection, 0, sizeof(projection));
  projection.m[0][0] = 1.0f / r;
  projection.m[1][1] = 1.0f / r;
  projection.m[2][2] = 1.0f / (2.0f * r);
  // Depth z maps to (z + kEyeDistance + r) / (2r), so z from -(kEyeDistance + r) to -(kEyeDistance
  // - r) lands in 0..1 and the sphere is never depth-clipped.
  projection.m[3][2] = (kEyeDistance + r) / (2.0f * r);
  projection.m[3][3] = 1.0f;
  D3DXMATRIX view;
  SilhouetteView(&view);
  device->SetViewMatrix(&view);
  device->SetProjectionMatrix(&projection);
  device->SetLighting(0);
  device->SetZEnable(0);
  device->SetZWriteEnable(0);
  // Only alpha is written. This mask stays on through the blur, and only the restore's
  // SetColorWriteEnable lifts it.
  device->SetColorWriteRGB(0);
  device->SetColorWriteAlpha(1);
  device->SetTexture(0, nullptr);
  device->SetAlphaTestEnable(1);
  device->SetAlphaFunc(D3DCMP_GREATER, 0.0f);
  device->SetAlphaBlendEnable(1);
  if (device->BeginScene()) {
    // Additive alpha: every covered pixel passes the alpha test and adds its coverage.
    device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    device->SetWorldMatrix(&node);
    model->RenderOpaqueNoMaterial(device);
    model->RenderTranslucentNoMaterial(device);
    device->EndScene();
  }

  // The blur: four copies shifted by a texel at a quarter each, leaving a
  // transparent one-texel border.
  if (blurred) device->SetRenderTargetAndDepth(blurred, nullptr);
  // White with zero alpha, so the blurred target keeps white colour and carries coverage in alpha
  // alone.
  device->ClearColor(1, 1, 1, 0);
  device->Clear(D3DCLEAR_TARGET, D3DCOLOR(0x00FFFFFF), 1.0f, 0);
  // The one-texel inset leaves a transparent border. With clamped sampling later, receivers
  // outside the shadow's square then read transparent edge texels.
  device->SetViewport(1, 1, kTargetSize - 2, kTargetSize - 2);
  device->ApplyCamera();
  if (device->BeginScene()) {
    // Each copy adds a quarter of the silhouette's alpha, so the four sum to their average.
    // Example: a texel covered in three copies ends at 0.75.
    device->SetTextureFactorRGBA(0, 0, 0, 0.25f);
    device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
    device->SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE);
    device->SetTexture(0, m_silhouetteTarget);
    device->SetStreamSource(0, m_quadVertices, kQuadVertexSize);
    device->SetIndices(m_quadIndices);
    device->SetVertexFormat(kQuadFvf);
    // All 16 vertices and 8 triangles: the four shifted quads in one call.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 16, 0, 8);
    device->SetTexture(0, nullptr);
    device->EndScene();
  }

  // Restore.
  if (keptTarget) device->SetRenderTargetAndDepth(keptTarget, keptDepth);
  // The viewport and camera are rebuilt for the kept camera. Lighting, depth, colour writes,
  // blending and stage 0 alpha go back to fixed values, not to what they were before.
  device->ResetViewport();
  device->SetCamera(kept);
  device->ApplyCamera();
  device->SetLighting(1);
  device->SetZEnable(1);
  device->SetZWriteEnable(1);
  device->SetColorWriteEnable(1);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
  // The surfaces taken at the start are released last, after the kept target and depth are back in
  // place.
  GiveBack(device, keptStates);
  Release(silhouette);
  Release(blurred);
  Release(keptTarget);
  Release(keptDepth);
}

// Sets up the device for drawing receivers of the player's shadow. `position` and `height` give
// the figure's top, and `alpha` scales the shadow colour's alpha. Call EndPlayerShadow afterwards.
void CShadow::BeginPlayerShadow(CDX3DDevice* device, const D3DXVECTOR4& position, float height, float alpha) {
  if (!device || !m_shadowTarget) return;
  // Overwrites m_kept; a blob pass begun before EndPlayerShadow would lose these values.
  m_kept = Keep(device);
  device->SetLighting(0);
  device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  device->SetDepthBias(20);
  device->SetZWriteEnable(0);
  device->SetFogEnable(0);
  device->SetAlphaFunc(D3DCMP_GREATER, 0.0f);
  device->SetAlphaTestEnable(0);
  device->SetAlphaBlendEnable(1);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);

  // Stage 0: the blurred silhouette on each receiver point's light ray.
  D3DXMATRIX toWorld;
  CameraToWorld(device, &toWorld);
  D3DXMATRIX view;
  SilhouetteView(&view);
  // Turns silhouette-view x and y in -r..r into texture u and v in 0..1, with v flipped. For
  // example, view x = r gives u = 1 and x = -r gives u = 0. Depth is dropped.
  D3DXMATRIX mapping = Identity();
  mapping.m[0][0] = 1.0f / (2.0f * m_radius);
  mapping.m[1][1] = -1.0f / (2.0f * m_radius);
  mapping.m[2][2] = 0.0f;
  mapping.m[3][0] = 0.5f;
  mapping.m[3][1] = 0.5f;
  D3DXMATRIX worldToTexture, texture0;
  D3DXMatrixMultiply(&worldToTexture, &view, &mapping);
  // Camera-space position, then world, then silhouette view, then texture: each receiver point
  // finds its spot on the light's ray.
  D3DXMatrixMultiply(&texture0, &toWorld, &worldToTexture);
  device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE,
                             D3DTA_TFACTOR);
  device->SetTexture(0, m_shadowTarget);
  // Generated camera-space positions feed the transform, so receivers need no texture coordinates
  // of their own.
  device->SetTexCoordIndex(0, D3DTSS_TCI_CAMERASPACEPOSITION);
  device->SetTextureTransform(0, D3DTTFF_COUNT2, &texture0);

  // Only below the figure's top and beyond a line behind it.
  D3DXVECTOR4 p = position;
  p.y += height;
  // The light's horizontal direction, used to build the line behind the figure.
  const D3DXVECTOR4 d = Normalize3(D3DXVECTOR4(m_direction.x, 0.0f, m_direction.z, 0.0f));
  // q lies kBackOffset back from the figure's top, towards the light.
  const D3DXVECTOR4 q = Sub3(p, Scale3(d, kBackOffset), 1.0f);
  const float dq = Dot3(d, q);
  if (m_clipTexture) {
    D3DXMATRIX clip;
    std::memset(&clip, 0, sizeof(clip));
    clip.m[1][0] = kClipScale;
    // u = 0.5 + kClipScale (y - q.y) falls below 0.5 only under the figure's top.
    clip.m[3][0] = 0.5f - kClipScale * q.y;
    clip.m[0][1] = -kClipScale * d.x;
    clip.m[2][1] = -kClipScale * d.z;
    // v = 0.5 + kClipScale (dq - d·p) falls below 0.5 only for points beyond q along the light.
    clip.m[3][1] = 0.5f + kClipScale * dq;
    clip.m[3][3] = 1.0f;
    D3DXMATRIX texture1;
    D3DXMatrixMultiply(&texture1, &toWorld, &clip);
    // Stage 1 multiplies in the clip texture's alpha, so points outside either bound get no
    // shadow.
    device->SetTextureStageCount(2);
    device->SetTexture(1, m_clipTexture);
    device->SetSamplerAddress(1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    device->SetSamplerFilter(1, D3DTEXF_POINT, D3DTEXF_POINT);
    device->SetTextureStageOps(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_CURRENT);
    device->SetTexCoordIndex(1, D3DTSS_TCI_CAMERASPACEPOSITION);
    device->SetTextureTransform(1, D3DTTFF_COUNT2, &texture1);
  } else {
    // The same two bounds as planes: -y + q.y ≥ 0 keeps points below the top, and d·p - dq ≥ 0
    // keeps points beyond q.
    D3DXVECTOR4 planes[2] = {D3DXVECTOR4(0.0f, -1.0f, 0.0f, q.y), D3DXVECTOR4(d.x, 0.0f, d.z, -dq)};
    // Shaders clip in clip space: hand the planes over in it.
    if (device->GetShaderMode() != 0 && device->GetCamera()) {
      D3DXMATRIX viewProjection;
      device->BuildViewProjectionRH(&viewProjection, device->GetCamera());
      for (D3DXVECTOR4& plane : planes) plane = TransformPlane(plane, viewProjection);
    }
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    // The device is handed the planes directly, so the lines above decide whether they are in
    // world space or in clip space.
    d3d->SetClipPlane(0, &planes[0].x);
    d3d->SetClipPlane(1, &planes[1].x);
    d3d->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0 | D3DCLIPPLANE1);
  }
  // The white blurred texture times the factor gives the shadow colour, with its alpha scaled by
  // coverage and by `alpha`.
  device->SetTextureFactorRGBA(m_colour.r, m_colour.g, m_colour.b, m_colour.a * alpha);
}

// Gated like BeginPlayerShadow, so a Begin that did nothing is matched by an End that does
// nothing.
void CShadow::EndPlayerShadow(CDX3DDevice* device) {
  if (!device || !m_shadowTarget) return;
  device->SetLighting(1);
  device->SetZWriteEnable(1);
  device->SetDepthBias(0);
  device->SetFogEnable(1);
  device->SetTexture(0, nullptr);
  device->SetDefaultTextureStage();
  device->DisableTextureTransform(0);
  if (m_clipTexture) {
    device->SetTexture(1, nullptr);
    // Stage 1 goes back to texture coordinate set 1 and drops its transform; without the clip
    // texture, only the clip planes are turned off.
    device->SetTexCoordIndex(1, 1);
    device->DisableTextureTransform(1);
  } else {
    device->GetD3DDevice()->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  }
  // Gives back the values kept by BeginPlayerShadow.
  GiveBack(device, m_kept);
}

// Sets the shared states once for every blob. The stream is the blob buffer, so each
// DrawBlobShadow needs only its world matrix and start vertex.
void CShadow::BeginBlobShadows(CDX3DDevice* device) {
  if (!device || !HasBlobs()) return;
  m_kept = Keep(device);
  device->SetLighting(0);
  device->SetZWriteEnable(0);
  device->SetDepthBias(30);
  device->SetAlphaTestEnable(0);
  device->SetAlphaBlendEnable(1);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  // Culling is set here and turned off in EndBlobShadows rather than restored.
  device->SetCullMode(D3DCULL_CW);
  device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE,
                             D3DTA_TFACTOR);
  device->SetTexture(0, m_blobTexture);
  device->SetVertexFormat(kBlobFvf);
  device->SetStreamSource(0, m_blobVertices, kBlobVertexSize);
}

void CShadow::DrawBlobShadow(CDX3DDevice* device, const SBlobShadow& blob, float alpha) {
  if (!device || !HasBlobs()) return;
  // Unknown kinds are skipped without touching the device.
  const int start = BlobStartVertex(blob.kind, blob.size);
  if (start < 0) return;
  device->SetTextureFactorRGBA(m_colour.r, m_colour.g, m_colour.b, m_colour.a * alpha);
  // A zero ground normal falls back to straight up.
  D3DXVECTOR4 n = Normalize3(blob.groundNormal);
  if (IsTiny3(n, kMathEpsilon)) n = D3DXVECTOR4(0, 1, 0, 0);
  const D3DXVECTOR4 f(blob.forward.x, 0.0f, blob.forward.z, 0.0f);
  // The blob's local x is across the flattened heading. A heading that is zero or along the normal
  // makes it tiny, which brings in the fallback below.
  D3DXVECTOR4 x = Normalize3(Cross3(n, f));
  // A figure without a heading lays its blob along world x.
  if (IsTiny3(x, kMathEpsilon)) x = Normalize3(Cross3(n, D3DXVECTOR4(0, 0, 1, 0)));
  // z = x × n completes the frame, so the quad's y axis follows the ground normal.
  const D3DXVECTOR4 z = Cross3(x, n);
  D3DXMATRIX world = Identity();
  SetRow(&world, 0, x);
  SetRow(&world, 1, n);
  SetRow(&world, 2, z);
  // The quad is lifted one unit above the ground point.
  SetRow(&world, 3, D3DXVECTOR4(blob.position.x, blob.position.y + 1.0f, blob.position.z, 1.0f));
  device->SetWorldMatrix(&world);
  // Two triangles of the strip starting at the chosen vertex.
  device->DrawPrimitiveVS(D3DPT_TRIANGLESTRIP, static_cast<UINT>(start), 2);
}

void CShadow::EndBlobShadows(CDX3DDevice* device) {
  if (!device || !HasBlobs()) return;
  device->SetLighting(1);
  device->SetZWriteEnable(1);
  device->SetDepthBias(0);
  device->SetTexture(0, nullptr);
  device->SetTextureStageModulate(0);
  // Lighting, depth writes, bias and culling go back to fixed values. Only the kept alpha
  // function, reference and texture factor are given back.
  device->SetCullMode(D3DCULL_NONE);
  GiveBack(device, m_kept);
}
