/*
 * Loads the star catalogue from its pack, places each star around the camera and draws the set as
 * textured point sprites. CreateFromFile reads the two-entry pack, scales every record and loads
 * the texture; CreateVertexBuffer then copies the records into a default-pool buffer. The records
 * stay in m_stars, so the buffer is dropped when the device is lost and rebuilt from them on
 * reset. Render takes the shader branch when a shader loaded and the fixed-function branch
 * otherwise, and both draw at the single depth that StarDepthProjection gives.
 */
#include "sky/Star.h"

#include <cmath>
#include <cstring>

#include "app/RenderSettings.h"
#include "core/PartialFile.h"
#include "core/ResPack.h"
#include "core/ResourceCreator.h"
#include "core/WinFile.h"
#include "platform/win32/Win32.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "sky/SkyPack.h"

namespace {

constexpr DWORD kSizedFvf = D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE;
constexpr DWORD kPlainFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr DWORD kStarHeaderSize = 12;

struct SPlainStar {
  float x, y, z;
  DWORD colour;
};

DWORD FloatBits(float v) {
  DWORD bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

DWORD ReadLE32(const BYTE* p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

float ReadStarFloat(const BYTE* p) {
  const DWORD bits = ReadLE32(p);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

}  // namespace

void BuildTwinkleTable(float (*table)[4]) {
  float value[48];
  for (int i = 0; i < 48; ++i) {
    float a = float(i) * 2.0f * D3DX_PI / 48.0f;
    float q = (std::sin(a) + 2.0f) * 0.06f;
    float v = 0.8f;
    for (int k = 0; k < 8; ++k) {
      q *= 0.85f;
      a *= 2.0f;
      v += std::sin(a) * q;
    }
    value[i] = v;
  }
  // Register j holds samples 3j to 3j+2 plus the next one; for j = 15 that is 45, 46, 47 and,
  // wrapped around, 0.
  for (int j = 0; j < kTwinkleRegisters; ++j) {
    table[j][0] = value[3 * j];
    table[j][1] = value[3 * j + 1];
    table[j][2] = value[3 * j + 2];
    table[j][3] = value[(3 * j + 3) % 48];
  }
}

// k is the projected depth of the point 0.9 x farZ along the view direction; a zero-length
// direction leaves that point at the eye, and a zero w falls back to 0.999.
D3DXMATRIX StarDepthProjection(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR4& eye,
                               const D3DXVECTOR4& target, float farZ) {
  D3DXVECTOR3 f(target.x - eye.x, target.y - eye.y, target.z - eye.z);
  const float length = D3DXVec3Length(&f);
  if (length > 0.0f) f /= length;
  const D3DXVECTOR3 p(eye.x + f.x * 0.9f * farZ, eye.y + f.y * 0.9f * farZ, eye.z + f.z * 0.9f * farZ);
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &p, &viewProjection);
  const float k = clip.w != 0.0f ? clip.z / clip.w : 0.999f;
  // With _43 cleared and _33 = _34 x k, clip z becomes k times clip w for a perspective matrix
  // whose _13 and _23 are zero, so every vertex divides to the same depth k whatever its distance.
  D3DXMATRIX out = projection;
  out._33 = out._34 * k;
  out._43 = 0.0f;
  return out;
}

CStar::~CStar() {
  Release(nullptr);
}

void CStar::ReleaseBuffer() {
  if (m_vertexBuffer) m_vertexBuffer->Release();
  m_vertexBuffer = nullptr;
}

// The buffer lives in the default pool and has to go before a reset; m_stars survives, so
// OnResetDevice can rebuild the buffer from it.
void CStar::OnLostDevice(CDX3DDevice*) {
  ReleaseBuffer();
}

BOOL CStar::OnResetDevice(CDX3DDevice* device) {
  return CreateVertexBuffer(device);
}

void CStar::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseBuffer();
}

// Returns the object to its empty state: no stars, texture, shader, declaration or buffer. The
// device argument is not used, which lets the destructor pass null.
void CStar::Release(CDX3DDevice*) {
  Unlink();
  m_stars.clear();
  if (m_texture) m_texture->Release();
  if (m_shader) m_shader->Release();
  if (m_declaration) m_declaration->Release();
  m_texture = nullptr;
  m_shader = nullptr;
  m_declaration = nullptr;
  ReleaseBuffer();
}

BOOL CStar::LoadShader(CDX3DDevice* device) {
  const HMODULE module = win32::GetResourceModule();
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(kStarShaderResource), "SHADER");
  if (resource == nullptr) return FALSE;
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, resource);
  // Shader tokens are 32-bit words, so a size that is below 4 or not a multiple of 4 is refused;
  // copying into the vector gives the tokens word alignment.
  if (bytes == nullptr || size < 4 || size % 4 != 0 || device->GetD3DDevice() == nullptr) return FALSE;
  std::vector<DWORD> tokens(size / 4);
  std::memcpy(tokens.data(), bytes, size);
  if (FAILED(device->GetD3DDevice()->CreateVertexShader(tokens.data(), &m_shader)) || m_shader == nullptr) {
    m_shader = nullptr;
    return FALSE;
  }
  // The elements follow SStarRecord: position at 0, size at 12, colour at 16.
  static const D3DVERTEXELEMENT9 kElements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_PSIZE, 0},
      {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      D3DDECL_END(),
  };
  m_declaration = device->CreateVertexDeclaration(kElements);
  // Without a declaration the shader is released as well, so HasShader is false and Render takes
  // the fixed-function branch.
  if (m_declaration == nullptr) {
    m_shader->Release();
    m_shader = nullptr;
    return FALSE;
  }
  return TRUE;
}

BOOL CStar::Create(CDX3DDevice* device, IResourceCreator* creator) {
  Release(device);
  if (device == nullptr) return FALSE;
  std::string path;
  CWinFile file;
  if (!GetSkyDataFilePath(kDataFileStars, path) || !file.Open(path.c_str())) return FALSE;
  const BOOL vertexShader = GetRenderSettings().GetEffective().vertexShader != 0;
  // The vertex shader path always uses per-vertex sizes; without a shader they depend on the
  // device's D3DFVFCAPS_PSIZE.
  const BOOL perVertexSize = vertexShader || (device->GetCaps().FVFCaps & D3DFVFCAPS_PSIZE) != 0;
  const BOOL ok = CreateFromFile(device, creator, file, vertexShader, perVertexSize);
  file.Close();
  return ok;
}

BOOL CStar::CreateFromFile(CDX3DDevice* device, IResourceCreator* creator, IFile& pack, BOOL vertexShader,
                           BOOL perVertexSize) {
  Release(device);
  if (device == nullptr) return FALSE;
  device->AddDeviceMemory(this);
  m_maxPointSize = device->GetCaps().MaxPointSize;
  m_twinklePhase = 0.0f;
  m_perVertexSize = perVertexSize;
  if (vertexShader) {
    // A failed shader load is not fatal: m_shader stays null and drawing goes through the
    // fixed-function branch.
    LoadShader(device);
    BuildTwinkleTable(m_twinkle);
  }
  // The star pack holds exactly the block and the texture.
  SResPackTable table;
  DWORD blockStart = 0, blockLength = 0, textureStart = 0, textureLength = 0;
  if (!ReadResPackTable(pack, table) || table.GetCount() != 2 || !table.GetEntry(0, &blockStart, &blockLength) ||
      !table.GetEntry(1, &textureStart, &textureLength))
    return FALSE;
  BYTE header[kStarHeaderSize];
  if (blockLength < kStarHeaderSize || !pack.Seek(blockStart) || !ReadExactly(pack, header, kStarHeaderSize))
    return FALSE;
  // The header holds the magic word at 0 and the star count at 8; bytes 4 to 7 are not read, and
  // the records follow the header directly.
  const DWORD count = ReadLE32(header + 8);
  // Every record lies inside the block.
  if (ReadLE32(header) != kStarMagic || kStarHeaderSize + 20ull * count > static_cast<unsigned long long>(blockLength))
    return FALSE;
  std::vector<BYTE> raw(std::size_t(count) * 20);
  if (count != 0 && !ReadExactly(pack, raw.data(), DWORD(raw.size()))) return FALSE;
  CCamera* camera = device->GetCamera();
  if (camera == nullptr) return FALSE;
  const float nearZ = camera->GetNear(), farZ = camera->GetFar();
  m_stars.resize(count);
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* p = raw.data() + 20 * i;
    SStarRecord& s = m_stars[i];
    s = {ReadStarFloat(p), ReadStarFloat(p + 4), ReadStarFloat(p + 8), ReadStarFloat(p + 12), ReadLE32(p + 16)};
    float scale;
    // Worked with near 1 and far 1000: per-vertex sizes put every star at 20; otherwise a size of
    // 0.5 sits at 2 / 0.5 = 4, a size of 0.001 would sit at 2000 and is held at 900, and a size of
    // 0 also goes to 900.
    if (m_perVertexSize) {
      scale = 20.0f * nearZ;
    } else {
      // A bigger star lies nearer, so that the distance attenuation draws it
      // bigger.
      scale = s.size == 0.0f ? 0.9f * farZ : std::min(2.0f * nearZ / s.size, 0.9f * farZ);
    }
    s.x *= scale, s.y *= scale, s.z *= scale;
  }
  // With C = 1 / (4 near squared), the drawn size is viewport height x point size x 2 near /
  // distance; at a distance of 2 near / size that equals height x point size x size, so each star
  // keeps its own size. Per-vertex sizes get their scale in CreateVertexBuffer.
  m_pointScale = m_perVertexSize ? 1.0f : 1.0f / (4.0f * nearZ * nearZ);
  if (creator != nullptr && textureLength != 0) {
    CPartialFile window(&pack, textureStart, textureLength);
    m_texture = creator->LoadResource(&window);
  }
  if (m_texture == nullptr) return FALSE;
  return CreateVertexBuffer(device);
}

BOOL CStar::CreateVertexBuffer(CDX3DDevice* device) {
  ReleaseBuffer();
  if (device == nullptr) return FALSE;
  if (m_perVertexSize) m_pointScale = float(device->GetPresentParameters().BackBufferHeight) / 600.0f;
  const DWORD count = GetCount();
  // An empty catalogue succeeds with no buffer, and Render then draws nothing.
  if (count == 0) return TRUE;
  const DWORD stride = m_perVertexSize ? sizeof(SStarRecord) : sizeof(SPlainStar);
  m_vertexBuffer = device->CreateVertexBuffer(count * stride, D3DUSAGE_WRITEONLY | D3DUSAGE_POINTS,
                                              m_perVertexSize ? kSizedFvf : kPlainFvf, D3DPOOL_DEFAULT);
  if (m_vertexBuffer == nullptr) return FALSE;
  void* data = nullptr;
  if (FAILED(m_vertexBuffer->Lock(0, count * stride, &data, 0)) || data == nullptr) {
    ReleaseBuffer();
    return FALSE;
  }
  if (m_perVertexSize) {
    SStarRecord* out = static_cast<SStarRecord*>(data);
    for (DWORD i = 0; i < count; ++i) {
      out[i] = m_stars[i];
      // With the shader the alpha byte is the star's twinkle phase.
      if (m_shader != nullptr) {
        // rand() over 32767, scaled to the range 0..255; the phases are drawn anew whenever the
        // buffer is rebuilt, including after a reset.
        const DWORD phase = DWORD(float(rand()) / 32767.0f * 255.0f) & 0xFF;
        out[i].colour = (out[i].colour & 0x00FFFFFFu) | phase << 24;
      }
    }
  } else {
    SPlainStar* out = static_cast<SPlainStar*>(data);
    for (DWORD i = 0; i < count; ++i) out[i] = {m_stars[i].x, m_stars[i].y, m_stars[i].z, m_stars[i].colour};
  }
  m_vertexBuffer->Unlock();
  return TRUE;
}

void CStar::Update(float latitude, float month, float timeOfDay, float dt) {
  Compute(latitude, month, timeOfDay);
  // The phase advances by half of dt and keeps only its fraction: 0.8 plus 0.5 x 0.6 gives 1.1,
  // which is kept as 0.1.
  m_twinklePhase += 0.5f * dt;
  m_twinklePhase -= std::floor(m_twinklePhase);
}

void CStar::Render(CDX3DDevice* device, float alpha) {
  CDXTexture* texture = CDXTexture::From(m_texture);
  IDirect3DTexture9* d3dTexture = texture ? texture->GetD3DTexture(0) : nullptr;
  if (device == nullptr || GetCount() == 0 || d3dTexture == nullptr || m_vertexBuffer == nullptr || !(alpha > 0.0f))
    return;
  CCamera* camera = device->GetCamera();
  IDirect3DDevice9* d3d = device->GetD3DDevice();
  if (camera == nullptr || d3d == nullptr) return;
  device->SetFogEnable(FALSE);
  device->SetLighting(FALSE);
  device->SetZWriteEnable(FALSE);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d3d->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  d3d->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(m_maxPointSize));
  d3d->SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(1.0f));
  device->SetTexture(0, d3dTexture);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);

  const D3DXMATRIX projection = device->GetProjectionMatrix();
  const D3DXMATRIX starProjection =
      StarDepthProjection(device->GetViewMatrix(), projection, camera->GetEye(), camera->GetTarget(), camera->GetFar());
  if (m_shader != nullptr) {
    device->SetVertexDeclaration(m_declaration);
    device->SetVertexShader(m_shader);
    device->SetStreamSource(0, m_vertexBuffer, sizeof(SStarRecord));
    D3DXMATRIX rotation = m_rotation;
    // Only the rotation is kept: the translation and the projective column are cleared, then the
    // matrix is transposed into c0 to c3.
    rotation._14 = rotation._24 = rotation._34 = 0.0f;
    rotation._41 = rotation._42 = rotation._43 = 0.0f;
    rotation._44 = 1.0f;
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &rotation);
    d3d->SetVertexShaderConstantF(0, &transposed.m[0][0], 4);
    D3DXMATRIX view = device->GetViewMatrix();
    // Clearing the view's translation keeps the stars centred on the camera; the product with the
    // star projection goes into c4 to c7.
    view._41 = view._42 = view._43 = 0.0f;
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &view, &starProjection);
    D3DXMatrixTranspose(&transposed, &viewProjection);
    d3d->SetVertexShaderConstantF(4, &transposed.m[0][0], 4);
    const float scalars[4][4] = {{0.0f, 1.0f, alpha, 0.0005f},
                                 {m_twinklePhase, 16.0f, 3.0f, m_pointScale},
                                 {1.0f, 0.0f, -1.0f, -2.0f},
                                 {1.0f, 2.0f, 3.0f, 4.0f}};
    // c8 to c11 carry the scalars, with alpha in c8.z, the twinkle phase in c9.x and the point
    // scale in c9.w; c12 to c27 carry the twinkle table.
    d3d->SetVertexShaderConstantF(8, scalars[0], 4);
    d3d->SetVertexShaderConstantF(12, m_twinkle[0], kTwinkleRegisters);
    device->DrawPrimitive(D3DPT_POINTLIST, 0, GetCount());
    device->SetVertexShader(nullptr);
  } else {
    device->SetProjectionMatrix(&starProjection);
    d3d->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
    device->SetTextureFactorRGBA(1.0f, 1.0f, 1.0f, alpha);
    D3DXMATRIX world = m_rotation;
    world._14 = world._24 = world._34 = 0.0f;
    const D3DXVECTOR4& eye = camera->GetEye();
    // The eye as the world translation keeps the stars centred on the camera.
    world._41 = eye.x, world._42 = eye.y, world._43 = eye.z, world._44 = 1.0f;
    device->SetWorldMatrix(&world);
    if (m_perVertexSize) {
      // With A = 1/k squared and k = alpha/600, the drawn size is viewport height x star size x
      // alpha / 600: at alpha 1 on a 600-line viewport, a size of 3 draws 3 pixels, within the
      // clamp of 1 to the maximum.
      const float k = alpha / 600.0f;
      d3d->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(1.0f / (k * k)));
      d3d->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
      d3d->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(0.0f));
      device->SetVertexFormat(kSizedFvf);
      device->SetStreamSource(0, m_vertexBuffer, sizeof(SStarRecord));
    } else {
      d3d->SetRenderState(D3DRS_POINTSIZE, FloatBits(alpha / 600.0f));
      d3d->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
      d3d->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
      d3d->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(m_pointScale));
      device->SetVertexFormat(kPlainFvf);
      device->SetStreamSource(0, m_vertexBuffer, sizeof(SPlainStar));
    }
    device->DrawPrimitive(D3DPT_POINTLIST, 0, GetCount());
    device->SetProjectionMatrix(&projection);
    d3d->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
    device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
  }
  // These states are set back to fixed values: point sprites off, linear mip filtering, and z
  // writes, lighting and fog on.
  d3d->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  device->SetZWriteEnable(TRUE);
  device->SetLighting(TRUE);
  device->SetFogEnable(TRUE);
}
