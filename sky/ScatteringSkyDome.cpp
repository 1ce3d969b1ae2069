/*
 * Builds a hemisphere of rings x segments vertices around an apex and colours it with a scattering
 * model whose inputs Derive reduces to eight float4 constants in m_constants. In the static and
 * dynamic modes, ComputeColor evaluates those constants per vertex on the processor and bakes the
 * colours into the vertex buffer: the static mode when the buffer is built, the dynamic mode on
 * every Update. In shader mode only positions are stored, and the same constants go to a vertex
 * shader loaded from a module resource. Most setters only mark m_dirty, and UpdateConstants
 * rederives while it is set, so Update must run before Render sees new values. The continuous sky
 * blends the day block toward moon and night terms by the sun's height.
 */
#include "sky/ScatteringSkyDome.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/win32/Win32.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"

namespace {

constexpr DWORD kPositionFvf = D3DFVF_XYZ;
constexpr DWORD kColoredFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct SColoredVertex {
  float x, y, z;
  DWORD colour;
};
static_assert(sizeof(SColoredVertex) == 16);

float Clamp01(float v) {
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Normalises xyz in place (w 0); false for a zero or non-finite vector.
bool Normalize3(const float* in, float* out) {
  const float length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  out[0] = in[0] / length;
  out[1] = in[1] / length;
  out[2] = in[2] / length;
  out[3] = 0.0f;
  return true;
}

// Blends each field linearly: w = 0 gives a and w = 1 gives b. w is not clamped, so values outside
// 0..1 extrapolate.
SScatterTerm LerpTerm(const SScatterTerm& a, const SScatterTerm& b, float w) {
  SScatterTerm t;
  t.r = a.r + (b.r - a.r) * w;
  t.g = a.g + (b.g - a.g) * w;
  t.b = a.b + (b.b - a.b) * w;
  t.a = a.a + (b.a - a.a) * w;
  t.heightScale = a.heightScale + (b.heightScale - a.heightScale) * w;
  t.strength = a.strength + (b.strength - a.strength) * w;
  return t;
}

SScatterSunTerm LerpSun(const SScatterSunTerm& a, const SScatterSunTerm& b, float w) {
  SScatterSunTerm t;
  t.r = a.r + (b.r - a.r) * w;
  t.g = a.g + (b.g - a.g) * w;
  t.b = a.b + (b.b - a.b) * w;
  t.a = a.a + (b.a - a.a) * w;
  t.intensity = a.intensity + (b.intensity - a.intensity) * w;
  t.asymmetry = a.asymmetry + (b.asymmetry - a.asymmetry) * w;
  t.phaseStrength = a.phaseStrength + (b.phaseStrength - a.phaseStrength) * w;
  t.glowStrength = a.glowStrength + (b.glowStrength - a.glowStrength) * w;
  return t;
}

// A blend of two valid terms can still cross zero height or reach an
// asymmetry of 1: keep the derivation away from both.
void KeepHeightValid(SScatterTerm& t) {
  // E.g. blending heights 0.2 and -0.2 at 0.5 gives 0, which becomes 1e-4; the sign is kept, so a
  // negative height stays negative.
  constexpr float kMinHeight = 1e-4f;
  if (std::fabs(t.heightScale) < kMinHeight) t.heightScale = t.heightScale < 0.0f ? -kMinHeight : kMinHeight;
}

void KeepAsymmetryValid(SScatterSunTerm& t) {
  // At g = 1 and gamma = 1 the phase base 1 + g² - 2 g gamma is 0; with |g| <= 0.999 it stays at
  // least 1e-6.
  t.asymmetry = std::clamp(t.asymmetry, -0.999f, 0.999f);
}

}  // namespace

float SkyDaylightFactor(const float* direction) {
  const float y = direction[1];
  if (y <= 0.0f) return 1.0f;
  const float s = kSkyHorizonSine;
  const float k = (s - std::min(y, s)) / s;
  return k * k;
}

DWORD SkyVertexCount(DWORD rings, DWORD segments) {
  return rings * segments + 1;
}

// The fan takes segments + 2 indices (apex, ring 0, then ring 0's first vertex again), and each
// further ring adds 2 x segments + 1.
DWORD SkyIndexCount(DWORD rings, DWORD segments) {
  return segments + 2 + (rings - 1) * (2 * segments + 1);
}

// Ring r lies (r + 1) x 90 / rings degrees from the apex, so the last ring is on the horizon;
// rings 4 gives 22.5, 45, 67.5 and 90 degrees. Each ring's first vertex is the previous ring's
// first turned down once, and the rest step round by 360 / segments degrees. Vertex 1 + r x
// segments + j is ring r, segment j.
void BuildSkyPositions(DWORD rings, DWORD segments, float radius, D3DXVECTOR3* out) {
  D3DXMATRIX down, around;
  D3DXMatrixRotationX(&down, D3DX_PI * 0.5f / float(rings));
  D3DXMatrixRotationY(&around, 2.0f * D3DX_PI / float(segments));
  D3DXVECTOR3 first(0.0f, radius, 0.0f);
  out[0] = first;
  for (DWORD r = 0; r < rings; ++r) {
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &first, &down);
    first = v;
    for (DWORD j = 0; j < segments; ++j) {
      out[1 + r * segments + j] = v;
      D3DXVECTOR3 next;
      D3DXVec3TransformNormal(&next, &v, &around);
      v = next;
    }
  }
}

// The fan runs from apex 0 over ring 0 and is closed by repeating vertex 1. That closing 1 also
// opens the strip Render draws from index segments + 1, which zigzags each ring to the next and
// closes each band by repeating the ring's first vertex and the one below it.
void BuildSkyIndices(DWORD rings, DWORD segments, WORD* out) {
  DWORD n = 0;
  for (DWORD i = 0; i <= segments; ++i) out[n++] = WORD(i);
  out[n++] = 1;
  for (DWORD r = 0; r + 1 < rings; ++r) {
    const DWORD first = 1 + r * segments;
    out[n++] = WORD(first + segments);
    for (DWORD k = 1; k < segments; ++k) {
      out[n++] = WORD(first + k);
      out[n++] = WORD(first + k + segments);
    }
    out[n++] = WORD(first);
    out[n++] = WORD(first + segments);
  }
}

// ---- the plain dome ------------------------------------------------------

CScatteringSkyDome::CScatteringSkyDome() {
  CScatteringSkyDome::UpdateConstants();
}

CScatteringSkyDome::~CScatteringSkyDome() {
  ReleaseAll();
}

void CScatteringSkyDome::ReleaseBuffers() {
  if (m_vertexBuffer) m_vertexBuffer->Release();
  if (m_indexBuffer) m_indexBuffer->Release();
  m_vertexBuffer = nullptr;
  m_indexBuffer = nullptr;
}

void CScatteringSkyDome::ReleaseAll() {
  ReleaseBuffers();
  if (m_shader) m_shader->Release();
  if (m_declaration) m_declaration->Release();
  m_shader = nullptr;
  m_declaration = nullptr;
}

// The shader and the declaration survive a lost device; only the default-pool buffers have to go.
void CScatteringSkyDome::OnLostDevice(CDX3DDevice*) {
  ReleaseBuffers();
}

BOOL CScatteringSkyDome::OnResetDevice(CDX3DDevice* device) {
  return CreateBuffers(device);
}

void CScatteringSkyDome::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseBuffers();
}

void CScatteringSkyDome::Derive(const float* direction, const SScatterSunTerm& sun, const SScatterTerm& sky,
                                const SScatterTerm& extinction, const SScatterTerm& haze, const float* ambient, float x,
                                float exponentMultiplier) {
  float(*c)[4] = m_constants;
  c[0][0] = direction[0], c[0][1] = direction[1], c[0][2] = direction[2], c[0][3] = 0.0f;
  // t scales the sun by its intensity and, with the daylight flag, by SkyDaylightFactor (passed as
  // x).
  const float t = sun.intensity * x;
  float e = extinction.strength;
  // The extinction exponent is the strength, or with the height flag (2 x strength x 2^(y / (5 x
  // heightScale)))^5, so it follows the light's height. The caller's multiplier then scales it,
  // and a multiplier of 0 makes every extinction power 1.
  if (m_flags & kSkyFlagHeightExtinction)
    e = std::pow(2.0f * extinction.strength * std::exp2(direction[1] / (5.0f * extinction.heightScale)), 5.0f);
  e *= exponentMultiplier;
  const float bx[3] = {std::pow(extinction.r, e), std::pow(extinction.g, e), std::pow(extinction.b, e)};
  // bx is the extinction colour raised to that exponent, and the sun colour is filtered through
  // it.
  c[1][0] = sun.r * bx[0], c[1][1] = sun.g * bx[1], c[1][2] = sun.b * bx[2], c[1][3] = t;
  // The w terms -1 / (heightScale x radius) are exp2 exponents for ColorAtHeight; with heightScale
  // 0.2 and radius 1000, a weight halves every 200 units of height.
  c[2][0] = sky.r, c[2][1] = sky.g, c[2][2] = sky.b, c[2][3] = -1.0f / (sky.heightScale * m_radius);
  c[3][0] = bx[0], c[3][1] = bx[1], c[3][2] = bx[2], c[3][3] = -1.0f / (extinction.heightScale * m_radius);
  const float ambientFactor = (m_flags & kSkyFlagAmbientByIntensity) ? 1.0f - t : 1.0f;
  c[4][0] = ambient[0] * ambientFactor, c[4][1] = ambient[1] * ambientFactor, c[4][2] = ambient[2] * ambientFactor;
  c[4][3] = -1.0f / m_radius;
  const float g = sun.asymmetry;
  // Phase constants shaped like the Henyey–Greenstein function; ComputeColor divides c5.z by (1 +
  // g² - 2 g gamma)^1.5.
  c[5][0] = -2.0f * g, c[5][1] = 1.0f + g * g, c[5][2] = (1.0f - g) * (1.0f - g) * sun.phaseStrength;
  c[5][3] = sun.glowStrength;
  c[6][0] = sun.glowStrength, c[6][1] = sky.strength, c[6][2] = extinction.strength, c[6][3] = haze.strength;
  c[7][0] = haze.r, c[7][1] = haze.g, c[7][2] = haze.b, c[7][3] = -1.0f / (haze.heightScale * m_radius);
  m_dirty = false;
}

void CScatteringSkyDome::UpdateConstants() {
  if (!m_dirty) return;
  float direction[4];
  // A direction that cannot be normalised is kept as it stands.
  if (Normalize3(m_direction, direction)) std::memcpy(m_direction, direction, sizeof direction);
  const float x = (m_flags & kSkyFlagDaylightSun) ? SkyDaylightFactor(m_direction) : 1.0f;
  Derive(m_direction, m_params.sun, m_params.sky, m_params.extinction, m_params.haze, m_params.ambient, x, 1.0f);
}

// b, c and d weight the sky, the extinction and the haze. m is the sun's phase and glow light and
// s the sky light; their sum is capped at 1, dimmed toward bx by c, given the ambient, blended
// toward the haze colour by d and clamped to 0..1.
D3DXVECTOR4 CScatteringSkyDome::ComputeColor(float gamma, float b, float c, float d) const {
  const float(*k)[4] = m_constants;
  const float t = k[1][3];
  // The phase base is at least (1 - |g|)^2 for |gamma| <= 1.
  gamma = std::clamp(gamma, -1.0f, 1.0f);
  const float base = k[5][1] + k[5][0] * gamma;
  const float glow = std::max(gamma, 0.0f);
  // E.g. with g = 0.6: at gamma = 1 the base is 0.16 and the phase is 0.16 / 0.064 = 2.5 times
  // phaseStrength; at gamma = -1 the base is 2.56 and the phase is about 0.039 times.
  const float phase = k[5][2] / std::pow(base, 1.5f) + glow * glow * k[5][3];
  float e[3];
  for (int i = 0; i < 3; ++i) {
    const float m = k[1][i] * t * phase;
    const float s = t * (k[1][i] * k[6][1] * b + k[2][i]);
    float sum = std::min(m + s, 1.0f);
    sum *= (1.0f - c) + c * k[3][i];
    sum += k[4][i];
    if (d != 0.0f) sum = sum * (1.0f - d) + k[7][i] * d;
    e[i] = Clamp01(sum);
  }
  return D3DXVECTOR4(e[0], e[1], e[2], 1.0f);
}

// The sky, extinction and haze weights fall as 2^(coefficient x h). At h = 0, b and c are 1 and d
// is the haze strength capped at 1.
D3DXVECTOR4 CScatteringSkyDome::ColorAtHeight(float gamma, float h) const {
  const float(*k)[4] = m_constants;
  return ComputeColor(gamma, std::exp2(k[2][3] * h), std::exp2(k[3][3] * h),
                      std::min(k[6][3] * std::exp2(k[7][3] * h), 1.0f));
}

D3DXVECTOR4 CScatteringSkyDome::ComputeVertexColor(const D3DXVECTOR3& p) const {
  const float* l = m_constants[0];
  // p has length m_radius, so gamma is the cosine between the vertex direction and the way back
  // toward the light; it is 1 at the point the light comes from.
  const float gamma = -(l[0] * p.x + l[1] * p.y + l[2] * p.z) / m_radius;
  return ColorAtHeight(gamma, p.y);
}

D3DXVECTOR4 CScatteringSkyDome::GetSunColor() {
  // The dome point toward the light: gamma 1, at height -y x radius.
  return ColorAtHeight(1.0f, -m_constants[0][1] * m_radius);
}

D3DXVECTOR4 CScatteringSkyDome::GetHorizonColor(const CCamera& camera) {
  if (!HasBuffers()) return D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f);
  const SScatterTerm& haze = m_params.haze;
  // A haze strength of 1 or more hides everything else, so the haze colour itself is returned.
  if (haze.strength >= 1.0f) return D3DXVECTOR4(haze.r, haze.g, haze.b, 1.0f);
  const D3DXVECTOR4& eye = camera.GetEye();
  const D3DXVECTOR4& target = camera.GetTarget();
  // The backward view axis flattened to the horizontal; gamma = l · v is then positive when
  // looking toward the light. A vertical view leaves gamma at 0.
  const float in[3] = {eye.x - target.x, 0.0f, eye.z - target.z};
  float v[4];
  if (!Normalize3(in, v)) v[0] = v[1] = v[2] = v[3] = 0.0f;
  const float* l = m_constants[0];
  // b = c = 1 as at height 0, so this matches ColorAtHeight(gamma, 0).
  return ComputeColor(l[0] * v[0] + l[1] * v[1] + l[2] * v[2], 1.0f, 1.0f, std::min(haze.strength, 1.0f));
}

BOOL CScatteringSkyDome::Create(CDX3DDevice* device, const SkyParams& params, float radius, int mode) {
  ReleaseAll();
  if (!(radius > 0.0f) || !std::isfinite(radius)) return FALSE;
  m_radius = radius;
  m_mode = mode;
  m_dirty = true;
  // SetParameters sets m_rings and m_segments, which CreateBuffers needs, so it must come first.
  if (!SetParameters(params)) return FALSE;
  if (!CreateBuffers(device)) return FALSE;
  if (m_mode == kSkyModeShader && !LoadShader(device)) return FALSE;
  return TRUE;
}

BOOL CScatteringSkyDome::SetParameters(const SkyParams& params) {
  SSkyParamValues values;
  ReadSkyParams(params, values);
  if (values.rings < 2 || values.segments < 3) return FALSE;
  // The product is taken in 64 bits, so huge ring or segment counts cannot wrap past the vertex
  // limit.
  if (static_cast<unsigned long long>(values.rings) * values.segments + 1 > kSkyMaxVertices) return FALSE;
  if (!values.block.IsValid()) return FALSE;
  // A zero light direction has no meaning (the record may come from a file).
  float direction[4];
  if (!Normalize3(values.direction, direction)) return FALSE;
  // Nothing is stored until every check has passed, so a rejected record leaves the dome as it
  // was. The buffers are not rebuilt here.
  m_flags = values.flags;
  m_params = values.block;
  m_segments = values.segments;
  m_rings = values.rings;
  std::memcpy(m_direction, direction, sizeof direction);
  m_dirty = true;
  UpdateConstants();
  return TRUE;
}

BOOL CScatteringSkyDome::SetSunDirection(const float* direction) {
  // The static mode bakes its colours when its buffer is built, so it refuses direction changes.
  if (m_mode == kSkyModeStatic) return FALSE;
  float normalized[4];
  if (!Normalize3(direction, normalized)) return FALSE;
  if (direction[0] != m_direction[0] || direction[1] != m_direction[1] || direction[2] != m_direction[2])
    m_dirty = true;
  // The constants are not rederived here; the next Update does it.
  std::memcpy(m_direction, normalized, sizeof normalized);
  return TRUE;
}

BOOL CScatteringSkyDome::SetRadius(CDX3DDevice* device, float radius) {
  if (!(radius > 0.0f) || !std::isfinite(radius)) return FALSE;
  if (radius == m_radius) return TRUE;
  m_radius = radius;
  m_dirty = true;
  UpdateConstants();
  // The dynamic mode refills its vertices on every Update; the others rebuild now, the static mode
  // to recolour and the shader mode for new positions.
  if (m_mode == kSkyModeDynamic) return TRUE;
  return CreateBuffers(device);
}

void CScatteringSkyDome::Update() {
  if (m_mode == kSkyModeStatic) return;
  UpdateConstants();
  if (m_mode == kSkyModeDynamic) FillVertexBuffer();
}

BOOL CScatteringSkyDome::FillVertexBuffer() {
  if (m_vertexBuffer == nullptr || m_rings == 0) return FALSE;
  const DWORD count = SkyVertexCount(m_rings, m_segments);
  std::vector<D3DXVECTOR3> positions(count);
  BuildSkyPositions(m_rings, m_segments, m_radius, positions.data());
  const bool coloured = m_mode != kSkyModeShader;
  // Shader mode stores positions only (12 bytes each), matching its declaration's single float3;
  // the other modes store 16-byte coloured vertices.
  const UINT size = count * (coloured ? sizeof(SColoredVertex) : sizeof(D3DXVECTOR3));
  void* data = nullptr;
  // DISCARD lets the dynamic buffer's per-Update refill avoid waiting on a frame that still uses
  // it.
  const DWORD flags = m_mode == kSkyModeDynamic ? D3DLOCK_DISCARD : 0;
  if (FAILED(m_vertexBuffer->Lock(0, size, &data, flags)) || data == nullptr) return FALSE;
  if (coloured) {
    SColoredVertex* out = static_cast<SColoredVertex*>(data);
    for (DWORD i = 0; i < count; ++i) {
      const D3DXVECTOR4 c = ComputeVertexColor(positions[i]);
      out[i] = {positions[i].x, positions[i].y, positions[i].z, PackColorARGB(c.x, c.y, c.z, 1.0f)};
    }
  } else {
    std::memcpy(data, positions.data(), size);
  }
  m_vertexBuffer->Unlock();
  return TRUE;
}

BOOL CScatteringSkyDome::CreateBuffers(CDX3DDevice* device) {
  ReleaseBuffers();
  if (device == nullptr || m_rings < 2 || m_segments < 3) return FALSE;
  // Any unknown mode is treated as static from here on.
  if (m_mode != kSkyModeShader && m_mode != kSkyModeDynamic) m_mode = kSkyModeStatic;
  const DWORD indexCount = SkyIndexCount(m_rings, m_segments);
  m_indexBuffer =
      device->CreateIndexBuffer(indexCount * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT);
  if (m_indexBuffer == nullptr) return FALSE;
  void* data = nullptr;
  if (FAILED(m_indexBuffer->Lock(0, indexCount * sizeof(WORD), &data, 0)) || data == nullptr) {
    ReleaseBuffers();
    return FALSE;
  }
  BuildSkyIndices(m_rings, m_segments, static_cast<WORD*>(data));
  m_indexBuffer->Unlock();

  const DWORD count = SkyVertexCount(m_rings, m_segments);
  if (m_mode == kSkyModeShader) {
    // FVF 0: in shader mode the vertices are described by m_declaration instead.
    m_vertexBuffer = device->CreateVertexBuffer(count * sizeof(D3DXVECTOR3), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT);
  } else {
    const DWORD usage = m_mode == kSkyModeDynamic ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY;
    m_vertexBuffer = device->CreateVertexBuffer(count * sizeof(SColoredVertex), usage, kColoredFvf, D3DPOOL_DEFAULT);
  }
  if (m_vertexBuffer == nullptr) {
    ReleaseBuffers();
    return FALSE;
  }
  // Mode 1 is filled by every Update; the others now.
  if (m_mode != kSkyModeDynamic && !FillVertexBuffer()) {
    ReleaseBuffers();
    return FALSE;
  }
  return TRUE;
}

BOOL CScatteringSkyDome::LoadShader(CDX3DDevice* device) {
  if (m_shader) m_shader->Release();
  if (m_declaration) m_declaration->Release();
  m_shader = nullptr;
  m_declaration = nullptr;
  if (device == nullptr || device->GetD3DDevice() == nullptr) return FALSE;
  const HMODULE module = win32::GetResourceModule();
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(kSkyShaderResource), "SHADER");
  if (resource == nullptr) return FALSE;
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, resource);
  // A shader is a whole number of DWORD tokens, hence the size checks; the bytes are copied into a
  // DWORD vector so CreateVertexShader gets aligned tokens.
  if (bytes == nullptr || size < 4 || size % 4 != 0) return FALSE;
  std::vector<DWORD> tokens(size / 4);
  std::memcpy(tokens.data(), bytes, size);
  if (FAILED(device->GetD3DDevice()->CreateVertexShader(tokens.data(), &m_shader)) || m_shader == nullptr) {
    m_shader = nullptr;
    return FALSE;
  }
  static const D3DVERTEXELEMENT9 kElements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      D3DDECL_END(),
  };
  m_declaration = device->CreateVertexDeclaration(kElements);
  if (m_declaration == nullptr) {
    m_shader->Release();
    m_shader = nullptr;
    return FALSE;
  }
  return TRUE;
}

void CScatteringSkyDome::GetParameters(SkyParams& params) const {
  SSkyParamValues values;
  std::memcpy(values.direction, m_direction, sizeof values.direction);
  values.block = m_params;
  values.rings = m_rings;
  values.segments = m_segments;
  values.flags = m_flags;
  WriteSkyParams(values, params);
}

BOOL CScatteringSkyDome::SetParameterBlock(const SScatterParams& block) {
  // Only the colours change; the constants follow on the next Update.
  if (m_mode == kSkyModeStatic || !block.IsValid()) return FALSE;
  m_params = block;
  m_dirty = true;
  return TRUE;
}

BOOL CScatteringSkyDome::ChangeParameters(const SkyParams& params) {
  if (m_mode == kSkyModeStatic) return FALSE;
  SSkyParamValues values;
  ReadSkyParams(params, values);
  // The ring and segment counts must match, because this path never rebuilds the buffers.
  if (values.rings != m_rings || values.segments != m_segments) return FALSE;
  return SetParameters(params);
}

BOOL CScatteringSkyDome::SetMode(CDX3DDevice* device, int mode) {
  if (mode == m_mode) return TRUE;
  // The new mode is kept even if the rebuild fails, which leaves no buffers and a Render that
  // draws nothing.
  m_mode = mode;
  if (!CreateBuffers(device)) return FALSE;
  if (m_mode == kSkyModeShader && !LoadShader(device)) return FALSE;
  return TRUE;
}

void CScatteringSkyDome::Render(CDX3DDevice* device, const float* centre) {
  if (device == nullptr || !HasBuffers()) return;
  device->SetAlphaBlendEnable(FALSE);
  // The dome is seen from inside, so its triangles are drawn whichever way they face.
  device->SetCullMode(D3DCULL_NONE);
  // Stage 0 passes the vertex or shader colour through untextured.
  device->SetTextureStageOps(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                             D3DTA_DIFFUSE);
  const bool shader = m_mode == kSkyModeShader;
  if (shader) {
    CCamera* camera = device->GetCamera();
    if (camera == nullptr || m_shader == nullptr || m_declaration == nullptr) return;
    D3DXMATRIX viewProjection, transposed;
    device->BuildViewProjectionRH(&viewProjection, camera);
    D3DXMatrixTranspose(&transposed, &viewProjection);
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    // Registers c0–c3 get the transposed view-projection, c4 the dome centre, and c5–c12 the eight
    // derived constants.
    d3d->SetVertexShaderConstantF(0, &transposed.m[0][0], 4);
    d3d->SetVertexShaderConstantF(4, centre, 1);
    d3d->SetVertexShaderConstantF(5, m_constants[0], 8);
    device->SetVertexDeclaration(m_declaration);
    device->SetVertexShader(m_shader);
    device->SetStreamSource(0, m_vertexBuffer, sizeof(D3DXVECTOR3));
  } else {
    device->SetLighting(FALSE);
    D3DXMATRIX world;
    // The baked colours need no lighting, and the world matrix moves the dome to the centre.
    D3DXMatrixTranslation(&world, centre[0], centre[1], centre[2]);
    device->SetWorldMatrix(&world);
    device->SetVertexFormat(kColoredFvf);
    device->SetStreamSource(0, m_vertexBuffer, sizeof(SColoredVertex));
  }
  device->SetIndices(m_indexBuffer);
  const DWORD count = SkyVertexCount(m_rings, m_segments);
  // The fan covers the cap with segments triangles. The strip starts at index segments + 1 and has
  // (rings - 1)(2 segments + 1) + 1 indices, two more than its triangles: rings 2 and segments 3
  // give 8 indices and 6 triangles.
  device->DrawIndexed(D3DPT_TRIANGLEFAN, 0, m_segments + 2, 0, m_segments);
  device->DrawIndexed(D3DPT_TRIANGLESTRIP, 0, count, m_segments + 1, 2 * m_segments * (m_rings - 1) + m_rings - 2);
  if (shader) {
    device->SetVertexShader(nullptr);
  } else {
    device->SetLighting(TRUE);
  }
  device->SetTextureStageModulate(0);
}

// ---- the continuous sky ----------------------------------------------------

CScatteringContinuousSky::CScatteringContinuousSky() {
  m_moon.r = m_moon.g = m_moon.b = m_moon.a = 1.0f;
  m_moon.intensity = 0.3f;
  m_moon.asymmetry = 0.6f;
  m_moon.phaseStrength = 0.0f;
  m_moon.glowStrength = 0.0f;
  m_sky2.r = 0.1f, m_sky2.g = 0.1f, m_sky2.b = 0.6f, m_sky2.a = 1.0f;
  m_sky2.heightScale = 0.2f;
  m_sky2.strength = 0.3f;
  m_extinction2.r = 1.0f, m_extinction2.g = 0.8f, m_extinction2.b = 0.4f, m_extinction2.a = 1.0f;
  m_extinction2.heightScale = 0.1f;
  m_extinction2.strength = 0.5f;
  // The base constructor's derivation has already cleared m_dirty; setting it again lets these
  // night terms reach m_constants.
  m_dirty = true;
  UpdateConstants();
}

BOOL CScatteringContinuousSky::SetSkyState(const SkyState& state) {
  // The day block goes into m_params, with the night terms beside it; nothing is rederived until
  // UpdateConstants.
  if (!state.IsValid()) return FALSE;
  m_params = state.day;
  m_moon = state.moon;
  m_sky2 = state.sky2;
  m_extinction2 = state.extinction2;
  m_dirty = true;
  return TRUE;
}

void CScatteringContinuousSky::SetTimeBlend(float f) {
  // The time blend moves only the extinction, from m_extinction2 at 0 to the day extinction at 1;
  // it is not clamped.
  if (f != m_timeBlend) m_dirty = true;
  m_timeBlend = f;
}

void CScatteringContinuousSky::SetDirections(const float* sun, const float* moon) {
  // A rejected sun direction (static mode or zero) leaves the old one in place, and the daylight
  // below uses whichever direction is stored.
  SetSunDirection(sun);
  if (moon[0] != m_moonDirection[0] || moon[1] != m_moonDirection[1] || moon[2] != m_moonDirection[2]) m_dirty = true;
  // The moon direction is stored as given and normalised only when it is used.
  m_moonDirection[0] = moon[0], m_moonDirection[1] = moon[1], m_moonDirection[2] = moon[2];
  m_moonDirection[3] = 0.0f;
  m_daylight = SkyDaylightFactor(m_direction);
  // Moonlight is computed only when there is no daylight. The sun term grows from 0 at y =
  // kSkyHorizonSine to 1 at y = 0.5. The moon term is 8 x moon.y² for a moon above the horizon
  // (negative y) and is full from moon.y ≈ -0.354; e.g. moon.y = -0.25 with the sun far enough
  // down gives 0.5.
  if (m_daylight == 0.0f) {
    const float s = kSkyHorizonSine;
    const float sunTerm = std::min((m_direction[1] - s) / (0.5f - s), 1.0f);
    const float below = std::min(moon[1], 0.0f);
    m_moonLight = std::min(sunTerm, std::min(8.0f * below * below, 1.0f));
  } else {
    m_moonLight = 0.0f;
  }
}

void CScatteringContinuousSky::UpdateConstants() {
  if (!m_dirty) return;
  // n blends the sky and sun terms from night (0) to day (1); m is the moonlight.
  const float n = m_daylight, m = m_moonLight;
  SScatterTerm sky = LerpTerm(m_sky2, m_params.sky, n);
  SScatterTerm extinction = LerpTerm(m_extinction2, m_params.extinction, m_timeBlend);
  SScatterSunTerm sun = LerpSun(m_moon, m_params.sun, n);
  // These corrections vanish by day; at n = 0 they bring the phase and glow strengths to m times
  // the moon's, e.g. half of them at m = 0.5.
  sun.phaseStrength += (1.0f - n) * (m - 1.0f) * m_moon.phaseStrength;
  sun.glowStrength += (1.0f - n) * (m - 1.0f) * m_moon.glowStrength;
  KeepHeightValid(sky);
  KeepHeightValid(extinction);
  KeepAsymmetryValid(sun);
  float direction[4];
  // At full night the moon lights the sky; a moon direction that cannot be normalised falls back
  // to the sun's.
  const float* source = n == 0.0f ? m_moonDirection : m_direction;
  if (!Normalize3(source, direction)) std::memcpy(direction, m_direction, sizeof direction);
  // x is 1 because the blend already fades the sun. Passing n as the exponent multiplier makes
  // every extinction power 1 at night, so the night sky is not tinted by extinction.
  Derive(direction, sun, sky, extinction, m_params.haze, m_params.ambient, 1.0f, n);
}

D3DXVECTOR4 CScatteringContinuousSky::GetMoonColor() const {
  float g2[4];
  // A zero moon direction gives the colour at the horizon with gamma 0.
  if (!Normalize3(m_moonDirection, g2)) return ColorAtHeight(0.0f, 0.0f);
  const float* l = m_constants[0];
  // gamma is the cosine between the light in m_constants and the moon; at night that light is the
  // moon, so gamma is 1.
  return ColorAtHeight(l[0] * g2[0] + l[1] * g2[1] + l[2] * g2[2], -g2[1] * m_radius);
}
