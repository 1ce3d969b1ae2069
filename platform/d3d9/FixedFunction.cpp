#include "platform/d3d9/FixedFunction.h"

#include <cmath>
#include <cstring>
#include <regex>
#include <string>

namespace d3d9 {
namespace {

// Layout of the constant block (vec4 registers).
constexpr int kWvp = 0;         // world x view x projection, rows
constexpr int kWorldView = 4;   // world x view, rows
constexpr int kNormal = 8;      // inverse transpose of world x view (3 rows)
constexpr int kScreen = 11;     // pre-transformed: (2 / vpW, 2 / vpH, vpX, vpY)
constexpr int kHalfPixel = 12;  // (1 / vpW, -1 / vpH, 0, 0)
constexpr int kAmbient = 13;
constexpr int kMaterial = 14;  // diffuse, ambient, specular, emissive
constexpr int kPower = 18;
constexpr int kTFactor = 19;
constexpr int kStageConstant = 20;  // 8 registers
constexpr int kAlphaRef = 28;
constexpr int kLights = 29;  // 7 registers per light
constexpr int kLightSize = 7;
constexpr int kPointSize = kLights + 8 * kLightSize;  // 85
constexpr int kFog = kPointSize + 1;                  // (start, end, density, 0)
constexpr int kFogColor = kFog + 1;
constexpr int kTexMatrix = kFogColor + 1;  // 8 x 4 rows
constexpr int kRegisterCount = kTexMatrix + 32;

float AsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

void PutColor(std::vector<float>& b, int reg, D3DCOLOR c) {
  b[reg * 4 + 0] = float((c >> 16) & 0xFF) / 255.f;
  b[reg * 4 + 1] = float((c >> 8) & 0xFF) / 255.f;
  b[reg * 4 + 2] = float(c & 0xFF) / 255.f;
  b[reg * 4 + 3] = float((c >> 24) & 0xFF) / 255.f;
}

void Put(std::vector<float>& b, int reg, float x, float y, float z, float w) {
  b[reg * 4 + 0] = x;
  b[reg * 4 + 1] = y;
  b[reg * 4 + 2] = z;
  b[reg * 4 + 3] = w;
}

void PutValue(std::vector<float>& b, int reg, const D3DCOLORVALUE& c) {
  Put(b, reg, c.r, c.g, c.b, c.a);
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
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

// Direct3D 9 puts pixel centres at integer coordinates, GL half a pixel
// further on, so geometry moves by half a pixel. A sliver less (1/128,
// a whole step of the rasteriser's sub-pixel grid) keeps an edge that falls
// exactly on a pixel centre off the centre: GL's tie rule for such edges
// differs from Direct3D's top-left rule, and this way no tie happens.
constexpr float kPixelShiftValue = 0.5f - 1.f / 128.f;
const char* kPixelShift = "0.4921875";

std::string N(int v) {
  return std::to_string(v);
}

// Varyings sit where translated shaders put theirs (texture coordinates 0-7,
// colours 8 and 9, fog 10), so either stage can be paired with the other kind.
const char* kVaryings =
    "layout(location = 0) out vec4 v_tex[8];\n"
    "layout(location = 8) out vec4 v_diffuse;\n"
    "layout(location = 9) out vec4 v_specular;\n"
    "layout(location = 10) out float v_fog;\n"
    "layout(location = 11) out float v_depth;\n";

const char* kCompare[] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};

// The GLSL expression of a texture-stage argument.
std::string Arg(uint8_t arg, int stage, bool alpha) {
  std::string v;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      v = "diffuse";
      break;
    case D3DTA_CURRENT:
      v = "current";
      break;
    case D3DTA_TEXTURE:
      v = "t" + N(stage);
      break;
    case D3DTA_TFACTOR:
      v = "c[" + N(kTFactor) + "]";
      break;
    case D3DTA_SPECULAR:
      v = "specular";
      break;
    case D3DTA_TEMP:
      v = "temp";
      break;
    case D3DTA_CONSTANT:
      v = "c[" + N(kStageConstant + stage) + "]";
      break;
    default:
      v = "vec4(0.0)";
      break;
  }
  if (arg & D3DTA_ALPHAREPLICATE) v = "vec4(" + v + ".a)";
  if (arg & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  return v + (alpha ? ".a" : ".rgb");
}

// One colour or alpha operation; empty for an operation this generator lacks.
std::string Op(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2, int stage, bool alpha) {
  std::string sw = alpha ? ".a" : ".rgb";
  std::string one = alpha ? "1.0" : "vec3(1.0)";
  switch (op) {
    case D3DTOP_SELECTARG1:
      return a1;
    case D3DTOP_SELECTARG2:
      return a2;
    case D3DTOP_MODULATE:
      return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
      return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X:
      return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD:
      return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
      return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
      return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
      return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
      return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA:
      return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
      return "mix(" + a2 + ", " + a1 + ", t" + N(stage) + ".a)";
    case D3DTOP_BLENDFACTORALPHA:
      return "mix(" + a2 + ", " + a1 + ", c[" + N(kTFactor) + "].a)";
    case D3DTOP_BLENDCURRENTALPHA:
      return "mix(" + a2 + ", " + a1 + ", current.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM:
      return a1 + " + " + a2 + " * (1.0 - t" + N(stage) + ".a)";
    case D3DTOP_PREMODULATE:
      return a1;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
      return alpha ? a1 : a1 + " + " + a1.substr(0, a1.size() - 4) + ".a * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
      return alpha ? a1 : a1 + " * " + a2 + " + " + a1.substr(0, a1.size() - 4) + ".a";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      return alpha ? a1 : "(1.0 - " + a1.substr(0, a1.size() - 4) + ".a) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return alpha ? a1 : "(" + one + " - " + a1 + ") * " + a2 + " + " + a1.substr(0, a1.size() - 4) + ".a";
    case D3DTOP_DOTPRODUCT3: {
      std::string c1 = a1.substr(0, a1.size() - (alpha ? 2 : 4)), c2 = a2.substr(0, a2.size() - (alpha ? 2 : 4));
      std::string d = "clamp(4.0 * dot(" + c1 + ".rgb - 0.5, " + c2 + ".rgb - 0.5), 0.0, 1.0)";
      return alpha ? d : "vec3(" + d + ")";
    }
    case D3DTOP_MULTIPLYADD:
      return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP:
      return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default:
      return "";
  }
}

bool OpSupported(uint8_t op) {
  return op == D3DTOP_DISABLE || !Op(op, "a.rgb", "b.rgb", "c.rgb", 0, false).empty();
}

int ActiveStages(const FixedFunctionKey& key) {
  int n = 0;
  while (n < 8 && key.stages[n].colorOp != D3DTOP_DISABLE) ++n;
  return n;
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
    key.lighting = rs[D3DRS_LIGHTING] ? 1 : 0;
    key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
    key.localViewer = rs[D3DRS_LOCALVIEWER] ? 1 : 0;
    key.colorVertex = rs[D3DRS_COLORVERTEX] ? 1 : 0;
    key.diffuseSource = uint8_t(rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3);
    key.ambientSource = uint8_t(rs[D3DRS_AMBIENTMATERIALSOURCE] & 3);
    key.specularSource = uint8_t(rs[D3DRS_SPECULARMATERIALSOURCE] & 3);
    key.emissiveSource = uint8_t(rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3);
    if (key.lighting) {
      int n = 0;
      for (const auto& [index, slot] : s.lights)
        if (slot.enabled && n < 8) key.lightTypes[n++] = uint8_t(slot.light.Type);
    }
  }
  key.specularEnable = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
  if (rs[D3DRS_FOGENABLE]) {
    if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
      key.fogMode = uint8_t(rs[D3DRS_FOGTABLEMODE] & 3);
      key.fogTable = 1;
    } else if (key.pretransformed) {
      key.fogMode = 4;  // vertex fog of pre-transformed vertices: the specular alpha is the factor
    } else {
      key.fogMode = uint8_t(rs[D3DRS_FOGVERTEXMODE] & 3);
    }
  }
  if (rs[D3DRS_ALPHATESTENABLE]) key.alphaTestFunc = uint8_t(rs[D3DRS_ALPHAFUNC] & 0xF);
  for (int i = 0; i < 8; ++i) {
    FixedFunctionKey::Stage& st = key.stages[i];
    const DWORD* t = s.stageStates[i];
    st.colorOp = uint8_t(t[D3DTSS_COLOROP]);
    if (st.colorOp == D3DTOP_DISABLE) break;
    st.colorArg0 = uint8_t(t[D3DTSS_COLORARG0]);
    st.colorArg1 = uint8_t(t[D3DTSS_COLORARG1]);
    st.colorArg2 = uint8_t(t[D3DTSS_COLORARG2]);
    st.alphaOp = uint8_t(t[D3DTSS_ALPHAOP]);
    st.alphaArg0 = uint8_t(t[D3DTSS_ALPHAARG0]);
    st.alphaArg1 = uint8_t(t[D3DTSS_ALPHAARG1]);
    st.alphaArg2 = uint8_t(t[D3DTSS_ALPHAARG2]);
    st.resultArg = uint8_t(t[D3DTSS_RESULTARG] == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT);
    st.texCoordIndex = uint8_t(t[D3DTSS_TEXCOORDINDEX] & 7);
    st.texCoordGen = uint8_t((t[D3DTSS_TEXCOORDINDEX] >> 16) & 0xF);
    if (key.pretransformed) st.texCoordGen = 0;
    DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
    if (!key.pretransformed) st.transformCount = uint8_t(flags & 7);
    st.projected = (flags & D3DTTFF_PROJECTED) ? 1 : 0;
    st.hasTexture = in.textureFormats[i] != D3DFMT_UNKNOWN && UsesTexture(st) ? 1 : 0;
  }
  return key;
}

std::string FixedFunctionSource::GenerateVertex(const FixedFunctionKey& k) {
  std::string s = "#version 450 core\n";
  s += "layout(std140, binding = 0) uniform FixedFunction { vec4 c[" + N(kRegisterCount) + "]; };\n";
  s += "layout(location = 0) in vec4 a_position;\n";
  if (k.hasNormal) s += "layout(location = 3) in vec3 a_normal;\n";
  if (k.hasPointSize) s += "layout(location = 4) in float a_psize;\n";
  if (k.hasDiffuse) s += "layout(location = 5) in vec4 a_color0;\n";
  if (k.hasSpecular) s += "layout(location = 6) in vec4 a_color1;\n";
  for (int i = 0; i < 8; ++i)
    if (k.texCoordComponents[i]) s += "layout(location = " + N(7 + i) + ") in vec4 a_tex" + N(i) + ";\n";
  s += kVaryings;
  s += "vec4 rowMul(vec4 v, int r) { return v.x * c[r] + v.y * c[r + 1] + v.z * c[r + 2] + v.w * c[r + 3]; }\n";
  s += "void main() {\n";
  s += k.hasDiffuse ? "  vec4 vdiffuse = a_color0;\n" : "  vec4 vdiffuse = vec4(1.0);\n";
  s += k.hasSpecular ? "  vec4 vspecular = a_color1;\n" : "  vec4 vspecular = vec4(0.0);\n";
  s += "  vec3 eyePos = vec3(0.0);\n  vec3 eyeNormal = vec3(0.0);\n";
  if (k.pretransformed) {
    // Screen coordinates to clip space; Direct3D samples pixel centres at
    // integer coordinates, GL half a pixel further on.
    s += "  float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n";
    s += "  vec2 ndc = vec2((a_position.x + " + std::string(kPixelShift) + " - c[" + N(kScreen) + "].z) * c[" +
         N(kScreen) + "].x - 1.0, 1.0 - (a_position.y + " + std::string(kPixelShift) + " - c[" + N(kScreen) +
         "].w) * c[" + N(kScreen) + "].y);\n";
    s += "  gl_Position = vec4(ndc, a_position.z, 1.0) * w;\n";
    s += "  v_depth = a_position.z;\n";
  } else {
    s += "  vec4 p = vec4(a_position.xyz, 1.0);\n";
    s += "  gl_Position = rowMul(p, " + N(kWvp) + ");\n";
    s += "  gl_Position.xy += c[" + N(kHalfPixel) + "].xy * gl_Position.w;\n";
    s += "  eyePos = rowMul(p, " + N(kWorldView) + ").xyz;\n";
    s += "  v_depth = gl_Position.z / gl_Position.w;\n";
    if (k.hasNormal) {
      s += "  eyeNormal = a_normal.x * c[" + N(kNormal) + "].xyz + a_normal.y * c[" + N(kNormal + 1) +
           "].xyz + a_normal.z * c[" + N(kNormal + 2) + "].xyz;\n";
      if (k.normalizeNormals || k.lighting)
        s += "  if (dot(eyeNormal, eyeNormal) > 0.0) eyeNormal = normalize(eyeNormal);\n";
    }
  }
  if (k.lighting) {
    auto source = [&](uint8_t src, int materialReg) -> std::string {
      if (k.colorVertex && src == D3DMCS_COLOR1 && k.hasDiffuse) return "a_color0";
      if (k.colorVertex && src == D3DMCS_COLOR2 && k.hasSpecular) return "a_color1";
      return "c[" + N(materialReg) + "]";
    };
    s += "  vec4 mDiffuse = " + source(k.diffuseSource, kMaterial) + ";\n";
    s += "  vec4 mAmbient = " + source(k.ambientSource, kMaterial + 1) + ";\n";
    s += "  vec4 mSpecular = " + source(k.specularSource, kMaterial + 2) + ";\n";
    s += "  vec4 mEmissive = " + source(k.emissiveSource, kMaterial + 3) + ";\n";
    s += "  vec3 ambient = c[" + N(kAmbient) + "].rgb;\n  vec3 diff = vec3(0.0);\n  vec3 spec = vec3(0.0);\n";
    s += "  vec3 toViewer = " + std::string(k.localViewer ? "normalize(-eyePos)" : "vec3(0.0, 0.0, -1.0)") + ";\n";
    for (int i = 0; i < 8 && k.lightTypes[i]; ++i) {
      int base = kLights + i * kLightSize;
      std::string L = "L" + N(i), att = "att" + N(i);
      s += "  {\n";
      if (k.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
        s += "    vec3 " + L + " = -normalize(c[" + N(base + 4) + "].xyz);\n    float " + att + " = 1.0;\n";
      } else {
        s += "    vec3 d = c[" + N(base + 3) + "].xyz - eyePos;\n    float dist = length(d);\n";
        s += "    vec3 " + L + " = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n";
        s += "    float " + att + " = dist > c[" + N(base + 3) + "].w ? 0.0 : 1.0 / max(c[" + N(base + 5) + "].x + c[" +
             N(base + 5) + "].y * dist + c[" + N(base + 5) + "].z * dist * dist, 1e-6);\n";
        if (k.lightTypes[i] == D3DLIGHT_SPOT) {
          s += "    float rho = dot(-" + L + ", normalize(c[" + N(base + 4) + "].xyz));\n";
          s += "    float cosTheta = c[" + N(base + 6) + "].x, cosPhi = c[" + N(base + 6) + "].y;\n";
          s += "    float spot = rho > cosTheta ? 1.0 : (rho <= cosPhi ? 0.0 : pow(max((rho - cosPhi) / "
               "max(cosTheta - cosPhi, 1e-6), 0.0), c[" +
               N(base + 6) + "].z));\n";
          s += "    " + att + " *= spot;\n";
        }
      }
      s += "    ambient += c[" + N(base + 2) + "].rgb * " + att + ";\n";
      s += "    float nl = max(dot(eyeNormal, " + L + "), 0.0);\n";
      s += "    diff += c[" + N(base) + "].rgb * nl * " + att + ";\n";
      if (k.specularEnable) {
        s += "    vec3 h = normalize(toViewer + " + L + ");\n";
        s += "    float nh = max(dot(eyeNormal, h), 0.0);\n";
        s += "    if (nl > 0.0 && c[" + N(kPower) + "].x > 0.0) spec += c[" + N(base + 1) + "].rgb * pow(nh, c[" +
             N(kPower) + "].x) * " + att + ";\n";
      }
      s += "  }\n";
    }
    s += "  vdiffuse = vec4(mEmissive.rgb + ambient * mAmbient.rgb + diff * mDiffuse.rgb, mDiffuse.a);\n";
    s += "  vspecular = vec4(spec * mSpecular.rgb, mSpecular.a);\n";
  }
  s += "  v_diffuse = clamp(vdiffuse, 0.0, 1.0);\n  v_specular = clamp(vspecular, 0.0, 1.0);\n";
  for (int i = 0; i < 8; ++i) {
    const auto& st = k.stages[i];
    if (st.colorOp == D3DTOP_DISABLE) {
      s += "  v_tex[" + N(i) + "] = vec4(0.0);\n";
      continue;
    }
    std::string t;
    switch (st.texCoordGen) {
      case 1:
        t = "vec4(eyeNormal, 1.0)";
        break;
      case 2:
        t = "vec4(eyePos, 1.0)";
        break;
      case 3:
        t = "vec4(reflect(normalize(eyePos), eyeNormal), 1.0)";
        break;
      default: {
        uint8_t n = k.texCoordComponents[st.texCoordIndex];
        if (!n) {
          t = "vec4(0.0, 0.0, 0.0, 1.0)";
        } else if (st.transformCount) {
          // Direct3D extends a coordinate with 1 after its last component
          // before multiplying by the texture matrix.
          static const char* kExtend[5] = {"", "vec4(a_tex%.x, 1.0, 0.0, 0.0)", "vec4(a_tex%.xy, 1.0, 0.0)",
                                           "vec4(a_tex%.xyz, 1.0)", "a_tex%"};
          t = kExtend[n];
          t.replace(t.find('%'), 1, N(st.texCoordIndex));
        } else {
          t = "a_tex" + N(st.texCoordIndex);
        }
      }
    }
    if (st.transformCount) t = "rowMul(" + t + ", " + N(kTexMatrix + 4 * i) + ")";
    s += "  v_tex[" + N(i) + "] = " + t + ";\n";
  }
  if (k.fogMode && !k.fogTable) {
    if (k.fogMode == 4) {
      s += "  v_fog = vspecular.a;\n";
    } else {
      s += "  float fd = abs(eyePos.z);\n";
      if (k.fogMode == D3DFOG_LINEAR)
        s += "  v_fog = clamp((c[" + N(kFog) + "].y - fd) / max(c[" + N(kFog) + "].y - c[" + N(kFog) +
             "].x, 1e-6), 0.0, 1.0);\n";
      else if (k.fogMode == D3DFOG_EXP)
        s += "  v_fog = exp(-c[" + N(kFog) + "].z * fd);\n";
      else
        s += "  v_fog = exp(-(c[" + N(kFog) + "].z * fd) * (c[" + N(kFog) + "].z * fd));\n";
    }
  } else {
    s += "  v_fog = 1.0;\n";
  }
  if (k.hasPointSize)
    s += "  gl_PointSize = clamp(a_psize, c[" + N(kPointSize) + "].y, c[" + N(kPointSize) + "].z);\n";
  else
    s +=
        "  gl_PointSize = clamp(c[" + N(kPointSize) + "].x, c[" + N(kPointSize) + "].y, c[" + N(kPointSize) + "].z);\n";
  s += "}\n";
  return s;
}

std::string FixedFunctionSource::GenerateFragment(const FixedFunctionKey& k) {
  std::string s = "#version 450 core\n";
  s += "layout(std140, binding = 0) uniform FixedFunction { vec4 c[" + N(kRegisterCount) + "]; };\n";
  int stages = ActiveStages(k);
  for (int i = 0; i < stages; ++i)
    if (k.stages[i].hasTexture) s += "layout(binding = " + N(i) + ") uniform sampler2D s" + N(i) + ";\n";
  s += std::regex_replace(std::string(kVaryings), std::regex("\\bout\\b"), "in");
  s += "layout(location = 0) out vec4 o_color;\n";
  s += "void main() {\n  vec4 diffuse = v_diffuse;\n  vec4 specular = v_specular;\n";
  s += "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n";
  for (int i = 0; i < stages; ++i) {
    const auto& st = k.stages[i];
    std::string ti = "t" + N(i);
    if (st.hasTexture) {
      std::string coord = st.projected ? "v_tex[" + N(i) + "].xy / v_tex[" + N(i) + "].w" : "v_tex[" + N(i) + "].xy";
      if (st.projected && st.transformCount >= 2 && st.transformCount <= 4) {
        std::string comp = st.transformCount == 2 ? "y" : (st.transformCount == 3 ? "z" : "w");
        coord = "v_tex[" + N(i) + "].xy / v_tex[" + N(i) + "]." + comp;
      }
      s += "  vec4 " + ti + " = texture(s" + N(i) + ", " + coord + ");\n";
    } else {
      s += "  vec4 " + ti + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
    std::string rgb =
        Op(st.colorOp, Arg(st.colorArg0, i, false), Arg(st.colorArg1, i, false), Arg(st.colorArg2, i, false), i, false);
    std::string a = st.alphaOp == D3DTOP_DISABLE ? std::string("current.a")
                                                 : Op(st.alphaOp, Arg(st.alphaArg0, i, true),
                                                      Arg(st.alphaArg1, i, true), Arg(st.alphaArg2, i, true), i, true);
    if (rgb.empty()) rgb = Arg(st.colorArg1, i, false);
    if (a.empty()) a = Arg(st.alphaArg1, i, true);
    std::string target = st.resultArg == D3DTA_TEMP ? "temp" : "current";
    s += "  { vec3 rgb = " + rgb + ";\n    float alpha = " + a + ";\n";
    s += "    " + target + " = clamp(vec4(rgb, alpha), 0.0, 1.0); }\n";
  }
  if (k.specularEnable) s += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  if (k.fogMode) {
    if (k.fogTable) {
      s += "  float fd = v_depth;\n  float f;\n";
      if (k.fogMode == D3DFOG_LINEAR)
        s += "  f = clamp((c[" + N(kFog) + "].y - fd) / max(c[" + N(kFog) + "].y - c[" + N(kFog) +
             "].x, 1e-6), 0.0, 1.0);\n";
      else if (k.fogMode == D3DFOG_EXP)
        s += "  f = exp(-c[" + N(kFog) + "].z * fd);\n";
      else
        s += "  f = exp(-(c[" + N(kFog) + "].z * fd) * (c[" + N(kFog) + "].z * fd));\n";
    } else {
      s += "  float f = clamp(v_fog, 0.0, 1.0);\n";
    }
    s += "  current.rgb = mix(c[" + N(kFogColor) + "].rgb, current.rgb, f);\n";
  }
  if (k.alphaTestFunc && k.alphaTestFunc != D3DCMP_ALWAYS) {
    uint8_t f = k.alphaTestFunc < 9 ? k.alphaTestFunc : 8;
    if (f == D3DCMP_NEVER)
      s += "  discard;\n";
    else
      s += "  if (!(floor(current.a * 255.0 + 0.5) " + std::string(kCompare[f]) + " c[" + N(kAlphaRef) +
           "].x)) discard;\n";
  }
  s += "  o_color = current;\n}\n";
  return s;
}

std::string FixedFunctionSource::Key(const DrawInputs& inputs) {
  FixedFunctionKey key = BuildKey(inputs);
  return std::string(reinterpret_cast<const char*>(&key), sizeof key);
}

bool FixedFunctionSource::Generate(const std::string& keyBytes, ProgramText& text) {
  if (keyBytes.size() != sizeof(FixedFunctionKey)) return false;
  FixedFunctionKey key;
  std::memcpy(&key, keyBytes.data(), sizeof key);
  text.vertex = GenerateVertex(key);
  text.fragment = GenerateFragment(key);
  return true;
}

void FixedFunctionSource::WriteConstants(const std::string& keyBytes, const DrawInputs& in,
                                         std::vector<ConstantBlock>& blocks) {
  blocks.resize(1);
  blocks[0].binding = 0;
  std::vector<float>& b = blocks[0].data;
  b.assign(size_t(kRegisterCount) * 4, 0.f);
  FixedFunctionKey key;
  std::memcpy(&key, keyBytes.data(), sizeof key);
  const DeviceState& s = in.state;
  const D3DMATRIX& world = s.transforms[256];
  const D3DMATRIX& view = s.transforms[D3DTS_VIEW];
  const D3DMATRIX& proj = s.transforms[D3DTS_PROJECTION];
  D3DMATRIX worldView = Multiply(world, view);
  PutMatrix(b, kWvp, Multiply(worldView, proj));
  PutMatrix(b, kWorldView, worldView);
  // Normals go through the inverse transpose of the upper 3x3 of world x view.
  const auto& m = worldView.m;
  float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2],
        c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  float inv = std::fabs(det) > 1e-20f ? 1.f / det : 0.f;
  // Rows of the inverse transpose are the cofactor rows divided by the determinant.
  Put(b, kNormal, c00 * inv, c01 * inv, c02 * inv, 0);
  Put(b, kNormal + 1, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv,
      (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv, 0);
  Put(b, kNormal + 2, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv,
      (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv, 0);
  const D3DVIEWPORT9& vp = s.viewport;
  float vw = vp.Width ? float(vp.Width) : 1.f, vh = vp.Height ? float(vp.Height) : 1.f;
  Put(b, kScreen, 2.f / vw, 2.f / vh, float(vp.X), float(vp.Y));
  // Half a pixel (less a sliver, see kPixelShift) in clip space: 2 x shift / size.
  Put(b, kHalfPixel, 2.f * kPixelShiftValue / vw, -2.f * kPixelShiftValue / vh, 0, 0);
  PutColor(b, kAmbient, s.renderStates[D3DRS_AMBIENT]);
  PutValue(b, kMaterial, s.material.Diffuse);
  PutValue(b, kMaterial + 1, s.material.Ambient);
  PutValue(b, kMaterial + 2, s.material.Specular);
  PutValue(b, kMaterial + 3, s.material.Emissive);
  Put(b, kPower, s.material.Power, 0, 0, 0);
  PutColor(b, kTFactor, s.renderStates[D3DRS_TEXTUREFACTOR]);
  for (int i = 0; i < 8; ++i) PutColor(b, kStageConstant + i, s.stageStates[i][D3DTSS_CONSTANT]);
  Put(b, kAlphaRef, float(s.renderStates[D3DRS_ALPHAREF] & 0xFF), 0, 0, 0);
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
  Put(b, kPointSize, AsFloat(s.renderStates[D3DRS_POINTSIZE]), AsFloat(s.renderStates[D3DRS_POINTSIZE_MIN]),
      AsFloat(s.renderStates[D3DRS_POINTSIZE_MAX]), 0);
  Put(b, kFog, AsFloat(s.renderStates[D3DRS_FOGSTART]), AsFloat(s.renderStates[D3DRS_FOGEND]),
      AsFloat(s.renderStates[D3DRS_FOGDENSITY]), 0);
  PutColor(b, kFogColor, s.renderStates[D3DRS_FOGCOLOR]);
  for (int i = 0; i < 8; ++i) PutMatrix(b, kTexMatrix + 4 * i, s.transforms[D3DTS_TEXTURE0 + i]);
}

HRESULT FixedFunctionSource::Validate(const DrawInputs& in) {
  FixedFunctionKey key = BuildKey(in);
  int stages = ActiveStages(key);
  if (UINT(stages) > in.caps.MaxTextureBlendStages) return D3DERR_TOOMANYOPERATIONS;
  UINT textures = 0;
  for (int i = 0; i < stages; ++i) {
    const auto& st = key.stages[i];
    if (st.colorOp > D3DTOP_LERP || !(in.caps.TextureOpCaps & (1u << (st.colorOp - 1))) || !OpSupported(st.colorOp))
      return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (st.alphaOp < D3DTOP_DISABLE || st.alphaOp > D3DTOP_LERP ||
        !(in.caps.TextureOpCaps & (1u << (st.alphaOp - 1))) || !OpSupported(st.alphaOp))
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
  return D3D_OK;
}

}  // namespace d3d9
