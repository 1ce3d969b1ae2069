// The fixed-function program source: the key of a draw's state, its
// constants and its validation. The GLSL comes from FixedFunctionVertex.cpp
// and FixedFunctionPixel.cpp.
#include "platform/d3d9/FixedFunction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/d3d9/FixedFunctionLayout.h"

namespace d3d9 {

bool FixedFunctionOpSupported(uint8_t op);  // FixedFunctionPixel.cpp

using namespace ff;

namespace {

float BitsAsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

void Put(std::vector<float>& b, int reg, float x, float y, float z, float w) {
  b[reg * 4 + 0] = x;
  b[reg * 4 + 1] = y;
  b[reg * 4 + 2] = z;
  b[reg * 4 + 3] = w;
}

void PutColor(std::vector<float>& b, int reg, D3DCOLOR c) {
  Put(b, reg, float((c >> 16) & 0xFF) / 255.f, float((c >> 8) & 0xFF) / 255.f, float(c & 0xFF) / 255.f,
      float((c >> 24) & 0xFF) / 255.f);
}

void PutValue(std::vector<float>& b, int reg, const D3DCOLORVALUE& c) {
  Put(b, reg, c.r, c.g, c.b, c.a);
}

D3DMATRIX MultiplyMatrices(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

void PutMatrix(std::vector<float>& b, int reg, const D3DMATRIX& m) {
  for (int i = 0; i < 4; ++i) Put(b, reg + i, m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]);
}

// Rows of the inverse transpose of the upper 3x3 of `m` (normals go through it).
// The inverse of a 4x4 matrix by cofactors; false when it is singular.
bool Invert(const D3DMATRIX& in, D3DMATRIX& out) {
  double a[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a[i][j] = in.m[i][j];
      a[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (std::fabs(a[pivot][col]) < 1e-30) return false;
    if (pivot != col)
      for (int j = 0; j < 8; ++j) std::swap(a[col][j], a[pivot][j]);
    double d = a[col][col];
    for (int j = 0; j < 8; ++j) a[col][j] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      double f = a[r][col];
      for (int j = 0; j < 8; ++j) a[r][j] -= f * a[col][j];
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = float(a[i][j + 4]);
  return true;
}

// Normals are transformed by the inverse transpose of the 4x4 world-view
// matrix (its upper 3x3 part), as Direct3D documents. A singular matrix
// has no inverse: Direct3D then takes the normals as they are.
void PutNormalMatrix(std::vector<float>& b, int reg, const D3DMATRIX& matrix) {
  D3DMATRIX inverse;
  if (!Invert(matrix, inverse)) {
    Put(b, reg, 1, 0, 0, 0);
    Put(b, reg + 1, 0, 1, 0, 0);
    Put(b, reg + 2, 0, 0, 1, 0);
    return;
  }
  for (int i = 0; i < 3; ++i) Put(b, reg + i, inverse.m[0][i], inverse.m[1][i], inverse.m[2][i], 0);
}

// Number of BLENDWEIGHT components the vertex layout carries.
int VertexWeights(const std::vector<D3DVERTEXELEMENT9>& elements) {
  for (const D3DVERTEXELEMENT9& e : elements) {
    if (e.Usage != D3DDECLUSAGE_BLENDWEIGHT || e.UsageIndex != 0) continue;
    switch (e.Type) {
      case D3DDECLTYPE_FLOAT1:
        return 1;
      case D3DDECLTYPE_FLOAT2:
      case D3DDECLTYPE_SHORT2N:
      case D3DDECLTYPE_USHORT2N:
      case D3DDECLTYPE_FLOAT16_2:
        return 2;
      case D3DDECLTYPE_FLOAT3:
        return 3;
      default:
        return 4;
    }
  }
  return 0;
}

bool UsesTexture(const FixedFunctionKey::Stage& s) {
  auto uses = [](uint8_t a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  bool colour = uses(s.colorArg1) || uses(s.colorArg2) || uses(s.colorArg0) || s.colorOp == D3DTOP_BLENDTEXTUREALPHA ||
                s.colorOp == D3DTOP_BLENDTEXTUREALPHAPM;
  bool alpha =
      s.alphaOp != D3DTOP_DISABLE && (uses(s.alphaArg1) || uses(s.alphaArg2) || uses(s.alphaArg0) ||
                                      s.alphaOp == D3DTOP_BLENDTEXTUREALPHA || s.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM);
  return colour || alpha;
}

// Whether an operation reads the texture through one of the arguments it
// uses: ARG1 unless it selects ARG2, ARG2 unless it selects ARG1, ARG0 for
// the three-argument operations.
bool ReadsTextureArgument(uint8_t op, uint8_t arg0, uint8_t arg1, uint8_t arg2) {
  auto texture = [](uint8_t a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  if (op == D3DTOP_DISABLE) return false;
  return (texture(arg1) && op != D3DTOP_SELECTARG2) || (texture(arg2) && op != D3DTOP_SELECTARG1) ||
         (texture(arg0) && (op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP));
}

// A stage whose operation reads a texture that is not bound passes CURRENT
// on unchanged (as drivers do), colour and alpha each on their own.
void PassCurrentWithoutTexture(const D3DCAPS9& caps, uint8_t& op, uint8_t& arg0, uint8_t& arg1, uint8_t& arg2) {
  // An operation the device or this pipeline lacks keeps failing validation.
  bool supported = op >= D3DTOP_SELECTARG1 && op <= D3DTOP_LERP && (caps.TextureOpCaps & (1u << (op - 1))) &&
                   FixedFunctionOpSupported(op);
  if (!supported || !ReadsTextureArgument(op, arg0, arg1, arg2)) return;
  op = D3DTOP_SELECTARG1;
  arg1 = D3DTA_CURRENT;
  arg0 = arg2 = D3DTA_CURRENT;
}

}  // namespace

FixedFunctionKey FixedFunctionSource::BuildKey(const DrawInputs& in) {
  FixedFunctionKey key;
  std::memset(&key, 0, sizeof key);
  for (auto& stage : key.stages) stage.colorOp = stage.alphaOp = D3DTOP_DISABLE;
  const DeviceState& s = in.state;
  for (const D3DVERTEXELEMENT9& e : in.elements) {
    if (e.Usage == D3DDECLUSAGE_POSITIONT && e.UsageIndex == 0) key.pretransformed = 1;
    if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0) key.hasNormal = 1;
    if (e.Usage == D3DDECLUSAGE_PSIZE && e.UsageIndex == 0) key.hasPointSize = 1;
    if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0) key.hasDiffuse = 1;
    if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1) key.hasSpecular = 1;
    if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8) {
      uint8_t n = 4;
      switch (e.Type) {
        case D3DDECLTYPE_FLOAT1:
          n = 1;
          break;
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_FLOAT16_2:
          n = 2;
          break;
        case D3DDECLTYPE_FLOAT3:
        case D3DDECLTYPE_UDEC3:
        case D3DDECLTYPE_DEC3N:
          n = 3;
          break;
        default:
          n = 4;
          break;
      }
      key.texCoordComponents[e.UsageIndex] = n;
    }
  }
  const DWORD* rs = s.renderStates;
  if (!key.pretransformed) {
    // D3DRS_VERTEXBLEND 1-3 reads that many weights (as far as the vertex
    // has them); 0, D3DVBF_0WEIGHTS and tweening use world matrix 0 alone.
    DWORD blend = rs[D3DRS_VERTEXBLEND];
    if (blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS)
      key.blendWeights = uint8_t(std::min<int>(int(blend), VertexWeights(in.elements)));
    key.lighting = rs[D3DRS_LIGHTING] ? 1 : 0;
    key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
    key.localViewer = rs[D3DRS_LOCALVIEWER] ? 1 : 0;
    if (key.lighting) {
      key.colorVertex = rs[D3DRS_COLORVERTEX] ? 1 : 0;
      key.diffuseSource = uint8_t(rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3);
      key.ambientSource = uint8_t(rs[D3DRS_AMBIENTMATERIALSOURCE] & 3);
      key.specularSource = uint8_t(rs[D3DRS_SPECULARMATERIALSOURCE] & 3);
      key.emissiveSource = uint8_t(rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3);
      int n = 0;
      for (const auto& [index, slot] : s.lights)
        if (slot.enabled && n < 8) key.lightTypes[n++] = uint8_t(slot.light.Type);
    }
    UINT planes = std::min<UINT>(in.caps.MaxUserClipPlanes, kClipPlaneCount);
    key.clipPlanes = uint8_t(rs[D3DRS_CLIPPLANEENABLE] & ((1u << planes) - 1));
    key.pointScale = rs[D3DRS_POINTSCALEENABLE] ? 1 : 0;
  }
  // Without lighting and without a specular colour in the vertex, the
  // specular colour is black: adding it changes nothing, and the pixel
  // stage need not read it.
  key.specularEnable = rs[D3DRS_SPECULARENABLE] && (key.lighting || key.hasSpecular) ? 1 : 0;
  if (rs[D3DRS_FOGENABLE]) {
    if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
      key.fogMode = uint8_t(rs[D3DRS_FOGTABLEMODE] & 3);
      // The pixel's depth for table fog is eye-relative w unless the
      // projection is affine; linear fog with equal ends is a step. Both are
      // decided here rather than per pixel.
      const D3DMATRIX& proj = s.transforms[D3DTS_PROJECTION];
      const bool affine = proj._14 == 0.f && proj._24 == 0.f && proj._34 == 0.f && proj._44 == 1.f;
      key.fogTable = affine ? 1 : 2;
      if (key.fogMode == D3DFOG_LINEAR)
        key.fogEqualEnds = BitsAsFloat(rs[D3DRS_FOGEND]) - BitsAsFloat(rs[D3DRS_FOGSTART]) == 0.f ? 1 : 0;
    } else if (key.pretransformed || rs[D3DRS_FOGVERTEXMODE] == D3DFOG_NONE) {
      // Decided first: pre-transformed vertices take no vertex fog, whatever
      // its mode and ends.
      key.fogMode = 4;  // no fog mode to compute: the specular alpha is the fog factor
    } else if (rs[D3DRS_FOGVERTEXMODE] == D3DFOG_LINEAR &&
               BitsAsFloat(rs[D3DRS_FOGEND]) - BitsAsFloat(rs[D3DRS_FOGSTART]) == 0.f) {
      // Linear vertex fog with equal ends fogs the whole primitive, the
      // vertices' own z aside.
      key.fogMode = D3DFOG_LINEAR;
      key.fogEqualEnds = 1;
    } else {
      key.fogMode = uint8_t(rs[D3DRS_FOGVERTEXMODE] & 3);
      key.rangeFog = rs[D3DRS_RANGEFOGENABLE] ? 1 : 0;
    }
  }
  if (rs[D3DRS_ALPHATESTENABLE]) key.alphaTestFunc = uint8_t(rs[D3DRS_ALPHAFUNC] & 0xF);
  key.pointSprite = rs[D3DRS_POINTSPRITEENABLE] && in.primitive == D3DPT_POINTLIST ? 1 : 0;
  key.flatShade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1 : 0;
  // The texture coordinates of every stage are the vertex stage's output
  // (a pixel shader may read them whatever the stage operations say); the
  // operations count up to the first disabled stage.
  bool chain = true;
  for (int i = 0; i < 8; ++i) {
    FixedFunctionKey::Stage& st = key.stages[i];
    const DWORD* t = s.stageStates[i];
    st.texCoordIndex = uint8_t(t[D3DTSS_TEXCOORDINDEX] & 7);
    st.texCoordGen = key.pretransformed ? 0 : uint8_t((t[D3DTSS_TEXCOORDINDEX] >> 16) & 0xF);
    DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
    if (!key.pretransformed) st.transformCount = uint8_t(flags & 7);
    st.projected = (flags & D3DTTFF_PROJECTED) ? 1 : 0;
    chain = chain && t[D3DTSS_COLOROP] != D3DTOP_DISABLE;
    if (!chain) continue;
    st.colorOp = uint8_t(t[D3DTSS_COLOROP]);
    st.colorArg0 = uint8_t(t[D3DTSS_COLORARG0]);
    st.colorArg1 = uint8_t(t[D3DTSS_COLORARG1]);
    st.colorArg2 = uint8_t(t[D3DTSS_COLORARG2]);
    st.alphaOp = uint8_t(t[D3DTSS_ALPHAOP]);
    st.alphaArg0 = uint8_t(t[D3DTSS_ALPHAARG0]);
    st.alphaArg1 = uint8_t(t[D3DTSS_ALPHAARG1]);
    st.alphaArg2 = uint8_t(t[D3DTSS_ALPHAARG2]);
    st.resultArg = uint8_t(t[D3DTSS_RESULTARG] == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT);
    if (in.textureFormats[i] == D3DFMT_UNKNOWN) {
      PassCurrentWithoutTexture(in.caps, st.colorOp, st.colorArg0, st.colorArg1, st.colorArg2);
      PassCurrentWithoutTexture(in.caps, st.alphaOp, st.alphaArg0, st.alphaArg1, st.alphaArg2);
    }
    st.hasTexture = in.textureFormats[i] != D3DFMT_UNKNOWN && UsesTexture(st) ? 1 : 0;
  }
  return key;
}

void FixedFunctionSource::Key(const DrawInputs& inputs, std::string& key) {
  const FixedFunctionKey k = BuildKey(inputs);
  key.assign(reinterpret_cast<const char*>(&k), sizeof k);
}

bool FixedFunctionSource::Generate(const std::string& keyBytes, ProgramText& text) {
  if (keyBytes.size() != sizeof(FixedFunctionKey)) return false;
  FixedFunctionKey key;
  std::memcpy(&key, keyBytes.data(), sizeof key);
  text.vertex = GenerateVertex(key);
  text.fragment = GenerateFragment(key);
  return true;
}

void FixedFunctionSource::FillConstants(const FixedFunctionKey& key, const DrawInputs& in, std::vector<float>& b) {
  b.assign(size_t(kRegisterCount) * 4, 0.f);
  const DeviceState& s = in.state;
  const DWORD* rs = s.renderStates;
  const D3DMATRIX& view = s.transforms[D3DTS_VIEW];
  const D3DMATRIX& proj = s.transforms[D3DTS_PROJECTION];
  // Only the world matrices the key's vertex blending reads (the others stay zero).
  int matrices = std::min(int(key.blendWeights) + 1, 4);
  for (int i = 0; i < matrices; ++i) {
    D3DMATRIX worldView = MultiplyMatrices(s.transforms[256 + i], view);
    PutMatrix(b, kWorldView + 4 * i, worldView);
    PutNormalMatrix(b, kNormal + 3 * i, worldView);
    if (i == 0) PutMatrix(b, kWvp, MultiplyMatrices(worldView, proj));
  }
  PutMatrix(b, kProjection, proj);
  const D3DVIEWPORT9& vp = s.viewport;
  float vw = vp.Width ? float(vp.Width) : 1.f, vh = vp.Height ? float(vp.Height) : 1.f;
  Put(b, kScreen, 2.f / vw, 2.f / vh, float(vp.X), float(vp.Y));
  // Half a pixel (less a sliver, see kPixelShift) in clip space: 2 x shift / size.
  Put(b, kHalfPixel, 2.f * kPixelShiftValue / vw, -2.f * kPixelShiftValue / vh, 0, 0);
  PutColor(b, kAmbient, rs[D3DRS_AMBIENT]);
  PutValue(b, kMaterial, s.material.Diffuse);
  PutValue(b, kMaterial + 1, s.material.Ambient);
  PutValue(b, kMaterial + 2, s.material.Specular);
  PutValue(b, kMaterial + 3, s.material.Emissive);
  Put(b, kPower, s.material.Power, 0, 0, 0);
  PutColor(b, kTFactor, rs[D3DRS_TEXTUREFACTOR]);
  for (int i = 0; i < 8; ++i) PutColor(b, kStageConstant + i, s.stageStates[i][D3DTSS_CONSTANT]);
  Put(b, kAlphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF), 0, 0, 0);
  int n = 0;
  for (const auto& [index, slot] : s.lights) {
    if (!slot.enabled || n >= 8 || !key.lighting) continue;
    const D3DLIGHT9& l = slot.light;
    int base = kLights + n * kLightSize;
    PutValue(b, base, l.Diffuse);
    PutValue(b, base + 1, l.Specular);
    PutValue(b, base + 2, l.Ambient);
    const D3DVECTOR& p = l.Position;
    const D3DVECTOR& d = l.Direction;
    Put(b, base + 3, p.x * view._11 + p.y * view._21 + p.z * view._31 + view._41,
        p.x * view._12 + p.y * view._22 + p.z * view._32 + view._42,
        p.x * view._13 + p.y * view._23 + p.z * view._33 + view._43, l.Range);
    Put(b, base + 4, d.x * view._11 + d.y * view._21 + d.z * view._31, d.x * view._12 + d.y * view._22 + d.z * view._32,
        d.x * view._13 + d.y * view._23 + d.z * view._33, 0);
    Put(b, base + 5, l.Attenuation0, l.Attenuation1, l.Attenuation2, 0);
    Put(b, base + 6, std::cos(l.Theta / 2), std::cos(l.Phi / 2), l.Falloff, 0);
    ++n;
  }
  // The largest point size is the render state's, limited by the device's.
  float maxSize = BitsAsFloat(rs[D3DRS_POINTSIZE_MAX]);
  if (in.caps.MaxPointSize > 0.f) maxSize = std::min(maxSize, in.caps.MaxPointSize);
  float minSize = std::min(BitsAsFloat(rs[D3DRS_POINTSIZE_MIN]), maxSize);
  Put(b, kPointSize, BitsAsFloat(rs[D3DRS_POINTSIZE]), minSize, maxSize, vh);
  Put(b, kPointScale, BitsAsFloat(rs[D3DRS_POINTSCALE_A]), BitsAsFloat(rs[D3DRS_POINTSCALE_B]),
      BitsAsFloat(rs[D3DRS_POINTSCALE_C]), 0);
  // Table fog reads eye-relative depth (w) unless the projection is affine.
  bool affine = proj._14 == 0.f && proj._24 == 0.f && proj._34 == 0.f && proj._44 == 1.f;
  Put(b, kFog, BitsAsFloat(rs[D3DRS_FOGSTART]), BitsAsFloat(rs[D3DRS_FOGEND]), BitsAsFloat(rs[D3DRS_FOGDENSITY]),
      affine ? 0.f : 1.f);
  PutColor(b, kFogColor, rs[D3DRS_FOGCOLOR]);
  // Clip planes are given in world space; a camera-space point X meets
  // plane P where (X x view^-1) . P = X . (view^-1 P).
  if (key.clipPlanes) {
    D3DMATRIX inverse{};
    if (!Invert(view, inverse)) inverse = view;
    for (int i = 0; i < int(kClipPlaneCount); ++i) {
      const float* p = s.clipPlanes[i];
      float e[4];
      for (int r = 0; r < 4; ++r)
        e[r] = inverse.m[r][0] * p[0] + inverse.m[r][1] * p[1] + inverse.m[r][2] * p[2] + inverse.m[r][3] * p[3];
      Put(b, kClipPlanes + i, e[0], e[1], e[2], e[3]);
    }
  }
  for (int i = 0; i < 8; ++i) PutMatrix(b, kTexMatrix + 4 * i, s.transforms[D3DTS_TEXTURE0 + i]);
}

void FixedFunctionSource::FillPixelConstants(const DrawInputs& in, std::vector<float>& b) {
  b.assign(size_t(kPixelRegisterCount) * 4, 0.f);
  const DeviceState& s = in.state;
  const DWORD* rs = s.renderStates;
  const D3DMATRIX& proj = s.transforms[D3DTS_PROJECTION];
  PutColor(b, kPixelTFactor, rs[D3DRS_TEXTUREFACTOR]);
  for (int i = 0; i < 8; ++i) PutColor(b, kPixelStageConstant + i, s.stageStates[i][D3DTSS_CONSTANT]);
  Put(b, kPixelAlphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF), 0, 0, 0);
  bool affine = proj._14 == 0.f && proj._24 == 0.f && proj._34 == 0.f && proj._44 == 1.f;
  Put(b, kPixelFog, BitsAsFloat(rs[D3DRS_FOGSTART]), BitsAsFloat(rs[D3DRS_FOGEND]), BitsAsFloat(rs[D3DRS_FOGDENSITY]),
      affine ? 0.f : 1.f);
  PutColor(b, kPixelFogColor, rs[D3DRS_FOGCOLOR]);
}

void FixedFunctionSource::WriteConstants(const std::string& keyBytes, const DrawInputs& in,
                                         std::vector<ConstantBlock>& blocks) {
  blocks.resize(2);
  blocks[0].binding = kFixedFunctionBinding;
  blocks[1].binding = kFixedFunctionPixelBinding;
  FixedFunctionKey key;
  if (keyBytes.size() == sizeof key)
    std::memcpy(&key, keyBytes.data(), sizeof key);
  else
    key = BuildKey(in);
  FillConstants(key, in, blocks[0].data);
  FillPixelConstants(in, blocks[1].data);
}

HRESULT FixedFunctionSource::Validate(const DrawInputs& in) {
  FixedFunctionKey key = BuildKey(in);
  int stages = ActiveStages(key);
  if (UINT(stages) > in.caps.MaxTextureBlendStages) return D3DERR_TOOMANYOPERATIONS;
  UINT textures = 0;
  for (int i = 0; i < stages; ++i) {
    const auto& st = key.stages[i];
    if (st.colorOp > D3DTOP_LERP || !(in.caps.TextureOpCaps & (1u << (st.colorOp - 1))) ||
        !FixedFunctionOpSupported(st.colorOp))
      return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (st.alphaOp < D3DTOP_DISABLE || st.alphaOp > D3DTOP_LERP ||
        !(in.caps.TextureOpCaps & (1u << (st.alphaOp - 1))) || !FixedFunctionOpSupported(st.alphaOp))
      return D3DERR_UNSUPPORTEDALPHAOPERATION;
    auto bad = [&](uint8_t a) {
      uint8_t sel = a & D3DTA_SELECTMASK;
      return sel > D3DTA_CONSTANT || (sel == D3DTA_TEMP && !(in.caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP)) ||
             (sel == D3DTA_CONSTANT && !(in.caps.PrimitiveMiscCaps & D3DPMISCCAPS_PERSTAGECONSTANT));
    };
    if (bad(st.colorArg1) || bad(st.colorArg2) || bad(st.colorArg0)) return D3DERR_UNSUPPORTEDCOLORARG;
    if (bad(st.alphaArg1) || bad(st.alphaArg2) || bad(st.alphaArg0)) return D3DERR_UNSUPPORTEDALPHAARG;
    if (st.hasTexture) ++textures;
  }
  if (textures > in.caps.MaxSimultaneousTextures) return D3DERR_TOOMANYOPERATIONS;
  // Vertex states this pipeline does not carry out: indexed vertex blending
  // (no blend-matrix index is offered) and tweening.
  const DWORD* rs = in.state.renderStates;
  if (rs[D3DRS_VERTEXBLEND] == D3DVBF_TWEENING) return D3DERR_CONFLICTINGRENDERSTATE;
  if (rs[D3DRS_INDEXEDVERTEXBLENDENABLE] && rs[D3DRS_VERTEXBLEND] != D3DVBF_DISABLE &&
      in.caps.MaxVertexBlendMatrixIndex == 0)
    return D3DERR_CONFLICTINGRENDERSTATE;
  if (rs[D3DRS_VERTEXBLEND] >= D3DVBF_1WEIGHTS && rs[D3DRS_VERTEXBLEND] <= D3DVBF_3WEIGHTS &&
      rs[D3DRS_VERTEXBLEND] >= in.caps.MaxVertexBlendMatrices)
    return D3DERR_CONFLICTINGRENDERSTATE;
  return D3D_OK;
}

int ActiveStages(const FixedFunctionKey& key) {
  int n = 0;
  while (n < 8 && key.stages[n].colorOp != D3DTOP_DISABLE) ++n;
  return n;
}

}  // namespace d3d9
