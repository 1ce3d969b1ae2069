#include "platform/d3d9/ShaderSource.h"

#include <algorithm>
#include <cstring>
#include <regex>

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/shader/ShaderInterface.h"

namespace d3d9 {
namespace {

constexpr unsigned kDrawBinding = shader::kFixupBinding;  // 6
constexpr int kDrawRegisters = 11;  // fixup, fog, fog colour, 6 clip planes, fog depth, point size

// Direct3D 9 puts pixel centres at integer coordinates, GL half a pixel
// further on; the sliver less keeps edges off pixel centres as the
// fixed-function path does.
constexpr float kPixelShift = 0.5f - 1.f / 128.f;

const char* kDrawBlock =
    "layout(std140, binding = 6) uniform QsbDraw {\n"
    "  vec4 qsb_PosFixup;   // xy scale, zw offset times w\n"
    "  vec4 qsb_FogParams;  // start, end, density, alpha reference\n"
    "  vec4 qsb_FogColor;\n"
    "  vec4 qsb_ClipPlane[6];\n"
    "  vec4 qsb_FogDepth;   // x: 1 for the eye depth w, 0 for z\n"
    "  vec4 qsb_PointSize;  // size, smallest, largest\n"
    "};\n";

const char* kCompareOps[] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};

float RegisterAsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

void PutColor(float* out, D3DCOLOR c) {
  out[0] = float((c >> 16) & 0xFF) / 255.f;
  out[1] = float((c >> 8) & 0xFF) / 255.f;
  out[2] = float(c & 0xFF) / 255.f;
  out[3] = float(c >> 24) / 255.f;
}

// Integer and boolean registers go into the float blocks bit for bit.
void PutInts(std::vector<float>& data, const int (*values)[4], size_t count) {
  data.resize(count * 4);
  std::memcpy(data.data(), values, count * 4 * sizeof(int));
}

void PutBools(std::vector<float>& data, const BOOL* values, size_t count) {
  data.assign(count * 4, 0.f);
  for (size_t i = 0; i < count; ++i) {
    int32_t v = values[i] ? 1 : 0;
    std::memcpy(&data[i * 4], &v, 4);
  }
}

// A fixed-function fragment stage reading its constants at binding 0 would
// meet a vertex shader's float registers there: such a block moves to 7.
std::string MoveFragmentBlock(const std::string& text) {
  static const std::regex binding("std140\\s*,\\s*binding\\s*=\\s*0\\s*\\)");
  return std::regex_replace(text, binding, "std140, binding = 7)");
}

// GL matches varyings of the two stages by location and type, and an array
// does not match single variables: the fixed-function stage's texture
// coordinate array becomes eight variables like those of translated shaders.
std::string SplitTexCoordArray(const std::string& text) {
  static const std::regex declaration(
      "layout\\s*\\(\\s*location\\s*=\\s*0\\s*\\)\\s*(in|out)\\s+vec4\\s+v_tex\\[8\\];");
  static const std::regex element("v_tex\\[([0-7])\\]");
  std::smatch m;
  if (!std::regex_search(text, m, declaration)) return text;
  std::string direction = m[1].str();
  std::string split;
  for (int i = 0; i < 8; ++i)
    split += "layout(location = " + std::to_string(i) + ") " + direction + " vec4 v_tex_" + std::to_string(i) + ";\n";
  std::string out = m.prefix().str() + split + m.suffix().str();
  return std::regex_replace(out, element, "v_tex_$1");
}

// A point sprite's texture coordinates run across the sprite in every
// stage: the pixel shader's coordinate inputs become the point coordinate.
std::string SpriteTexCoords(const std::string& text) {
  static const std::regex input("layout\\(location = [0-7]\\) in vec4 (\\w+);");
  return std::regex_replace(text, input, "\n#define $1 vec4(gl_PointCoord, 0.0, 1.0)\n");
}

// Flat shading: the pixel shader's colour inputs take the first vertex's value.
std::string FlatColors(const std::string& text) {
  static const std::regex input("layout\\(location = ([89])\\) in vec4 (\\w+);");
  return std::regex_replace(text, input, "layout(location = $1) flat in vec4 $2;");
}

bool ParseKey(const std::string& key, ShaderDrawKey& k, FixedFunctionKey& f, bool& hasFixed) {
  if (key.size() != sizeof k && key.size() != sizeof k + sizeof f) return false;
  std::memcpy(&k, key.data(), sizeof k);
  hasFixed = key.size() == sizeof k + sizeof f;
  if (hasFixed) std::memcpy(&f, key.data() + sizeof k, sizeof f);
  return hasFixed == (k.vertexId == 0 || k.pixelId == 0);
}

}  // namespace

std::string ShaderSource::VertexFinish(const ShaderDrawKey& k) {
  std::string s = kDrawBlock;
  s += "layout(location = " + std::to_string(shader::kDepthLocation) + ") out float qsb_Depth;\n";
  // Point sizes are clamped to the render states' range, as the rasteriser does.
  s += "float qsb_FinishPointSize(float size) { return clamp(size, qsb_PointSize.y, qsb_PointSize.z); }\n";
  s += "vec4 qsb_FinishPosition(vec4 p) {\n";
  for (int i = 0; i < 6; ++i)
    if ((k.clipMask >> i) & 1)
      s += "  gl_ClipDistance[" + std::to_string(i) + "] = dot(qsb_ClipPlane[" + std::to_string(i) + "], p);\n";
  s += "  qsb_Depth = p.w != 0.0 ? p.z / p.w : p.z;\n";
  // The render state's point size, unless the shader writes its own after.
  s += "  gl_PointSize = qsb_FinishPointSize(qsb_PointSize.x);\n";
  s += "  return vec4(p.xy * qsb_PosFixup.xy + qsb_PosFixup.zw * p.w, p.zw);\n";
  s += "}\n";
  return s;
}

std::string ShaderSource::PixelFinish(const ShaderDrawKey& k) {
  std::string s = kDrawBlock;
  if (k.fog == 1) s += "layout(location = " + std::to_string(shader::kFogLocation) + ") in float qsb_FogIn;\n";
  if (k.fog == 2) s += "layout(location = " + std::to_string(shader::kDepthLocation) + ") in float qsb_DepthIn;\n";
  s += "vec4 qsb_FinishColor(vec4 c) {\n";
  if (k.fog) {
    // Fog blends after the pixel shader: the vertex's factor, or one from
    // the pixel's depth by the table mode.
    if (k.fog == 3) {
      // After fixed-function vertices the pixel's depth is taken as the
      // fixed-function pipeline takes it: w under a perspective projection.
      s += "  float qsb_DepthIn = qsb_FogDepth.x != 0.0 ? 1.0 / gl_FragCoord.w : gl_FragCoord.z;\n";
    }
    if (k.fog == 1) {
      s += "  float f = qsb_FogIn;\n";
    } else if (k.tableMode == D3DFOG_LINEAR) {
      s += "  float range = qsb_FogParams.y - qsb_FogParams.x;\n";
      s += "  float f = range != 0.0 ? (qsb_FogParams.y - qsb_DepthIn) / range : (qsb_DepthIn < qsb_FogParams.y ? "
           "1.0 : 0.0);\n";
    } else if (k.tableMode == D3DFOG_EXP) {
      s += "  float f = exp(-qsb_FogParams.z * qsb_DepthIn);\n";
    } else {
      s += "  float f = exp(-(qsb_FogParams.z * qsb_DepthIn) * (qsb_FogParams.z * qsb_DepthIn));\n";
    }
    s += "  c.rgb = mix(qsb_FogColor.rgb, c.rgb, clamp(f, 0.0, 1.0));\n";
  }
  if (k.alphaFunc && k.alphaFunc != D3DCMP_ALWAYS) {
    uint8_t func = k.alphaFunc < 9 ? k.alphaFunc : 8;
    if (func == D3DCMP_NEVER)
      s += "  discard;\n";
    else
      s += "  if (!(floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5) " + std::string(kCompareOps[func]) +
           " qsb_FogParams.w)) discard;\n";
  }
  s += "  return c;\n}\n";
  return s;
}

bool ShaderSource::UsesCode(const std::string& key, uint32_t id) const {
  ShaderDrawKey k;
  if (key.size() < sizeof k) return false;
  std::memcpy(&k, key.data(), sizeof k);
  return k.vertexId == id || k.pixelId == id;
}

void ShaderSource::Key(const DrawInputs& inputs, std::string& key) {
  const DeviceState& s = inputs.state;
  const DWORD* rs = s.renderStates;
  ShaderDrawKey k;
  std::memset(&k, 0, sizeof k);
  if (VertexShader* vs = s.vertexShader.get()) {
    k.vertexId = vs->Code().id;
    m_code.try_emplace(k.vertexId, vs->Code().glsl);  // no node made for a known id
    k.clipMask = uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
  }
  if (PixelShader* ps = s.pixelShader.get()) {
    k.pixelId = ps->Code().id;
    m_code.try_emplace(k.pixelId, ps->Code().glsl);
    k.pointSprite = rs[D3DRS_POINTSPRITEENABLE] && inputs.primitive == D3DPT_POINTLIST ? 1 : 0;
    k.flatShade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1 : 0;
  }
  if (rs[D3DRS_FOGENABLE]) {
    if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
      k.fog = 2;
      k.tableMode = uint8_t(rs[D3DRS_FOGTABLEMODE] & 3);
    } else {
      k.fog = 1;
    }
  }
  if (k.fog == 2 && !k.vertexId) k.fog = 3;
  if (rs[D3DRS_ALPHATESTENABLE]) k.alphaFunc = uint8_t(rs[D3DRS_ALPHAFUNC] & 0xF);
  key.assign(reinterpret_cast<const char*>(&k), sizeof k);
  if (k.vertexId && k.pixelId) return;

  FixedFunctionKey f = FixedFunctionSource::BuildKey(inputs);
  if (k.vertexId) {
    // The fixed-function pixel stage after a vertex shader: per-vertex fog is
    // the shader's fog output, whatever the vertex fog mode says.
    if (k.fog == 1) {
      f.fogMode = D3DFOG_LINEAR;
      f.fogTable = 0;
    }
    // The specular colour is the shader's output: it is added as the
    // state says.
    f.specularEnable = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    // Vertex processing does not reach the pixel stage: states that only
    // it reads do not make programs of their own.
    f.lighting = f.normalizeNormals = f.localViewer = f.colorVertex = 0;
    f.diffuseSource = f.ambientSource = f.specularSource = f.emissiveSource = 0;
    f.hasNormal = f.hasPointSize = 0;
    std::memset(f.lightTypes, 0, sizeof f.lightTypes);
    std::memset(f.texCoordComponents, 0, sizeof f.texCoordComponents);
    for (FixedFunctionKey::Stage& st : f.stages) st.texCoordIndex = st.texCoordGen = 0;
  } else {
    // Fixed-function vertex processing before a pixel shader: every stage's
    // coordinates are computed, as the stages' operations do not apply.
    for (int i = 0; i < 8; ++i) {
      FixedFunctionKey::Stage& st = f.stages[i];
      if (st.colorOp != D3DTOP_DISABLE) continue;
      const DWORD* t = s.stageStates[i];
      st.colorOp = D3DTOP_SELECTARG1;
      st.colorArg1 = D3DTA_DIFFUSE;
      st.alphaOp = D3DTOP_SELECTARG1;
      st.alphaArg1 = D3DTA_DIFFUSE;
      st.texCoordIndex = uint8_t(t[D3DTSS_TEXCOORDINDEX] & 7);
      st.texCoordGen = f.pretransformed ? 0 : uint8_t((t[D3DTSS_TEXCOORDINDEX] >> 16) & 0xF);
      st.transformCount = f.pretransformed ? 0 : uint8_t(t[D3DTSS_TEXTURETRANSFORMFLAGS] & 7);
      st.projected = (t[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) ? 1 : 0;
    }
  }
  key.append(reinterpret_cast<const char*>(&f), sizeof f);
}

bool ShaderSource::Generate(const std::string& key, ProgramText& text) {
  ShaderDrawKey k;
  FixedFunctionKey f;
  bool hasFixed = false;
  if (!ParseKey(key, k, f, hasFixed)) return false;
  auto code = [&](uint32_t id) -> const shader::GlslShader* {
    auto it = m_code.find(id);
    return it == m_code.end() || !it->second ? nullptr : it->second.get();
  };
  if (k.vertexId) {
    const shader::GlslShader* vs = code(k.vertexId);
    if (!vs || vs->pixel) return false;
    // A compiled HLSL shader writes its PSIZE output itself: held to the
    // render states' range as the translated shaders' is.
    std::string source = vs->source;
    static const std::string kPointSize = "gl_PointSize = float(qsb_oPts);";
    size_t at = source.find(kPointSize);
    if (at != std::string::npos) {
      source.replace(at, kPointSize.size(), "gl_PointSize = qsb_FinishPointSize(float(qsb_oPts));");
      source.insert(source.find('\n') + 1, "float qsb_FinishPointSize(float size);\n");
    }
    text.vertex = source + VertexFinish(k);
  } else {
    text.vertex = SplitTexCoordArray(FixedFunctionSource::GenerateVertex(f));
  }
  if (k.pixelId) {
    const shader::GlslShader* ps = code(k.pixelId);
    if (!ps || !ps->pixel) return false;
    std::string fragment = k.pointSprite ? SpriteTexCoords(ps->source) : ps->source;
    if (k.flatShade) fragment = FlatColors(fragment);
    text.fragment = fragment + PixelFinish(k);
  } else {
    text.fragment = SplitTexCoordArray(MoveFragmentBlock(FixedFunctionSource::GenerateFragment(f)));
  }
  return true;
}

void ShaderSource::WriteConstants(const std::string& key, const DrawInputs& inputs,
                                  std::vector<ConstantBlock>& blocks) {
  ShaderDrawKey k;
  FixedFunctionKey f;
  bool hasFixed = false;
  if (!ParseKey(key, k, f, hasFixed)) {
    blocks.clear();
    return;
  }
  const DeviceState& s = inputs.state;
  // The blocks of the previous draw are filled again in place: their storage
  // stays from draw to draw.
  size_t used = 0;
  auto add = [&](unsigned binding) -> std::vector<float>& {
    if (used == blocks.size()) blocks.emplace_back();
    ConstantBlock& block = blocks[used++];
    block.binding = binding;
    return block.data;
  };
  if (k.vertexId) {
    add(shader::kVertexConstFBinding).assign(&s.vsFloat[0][0], &s.vsFloat[0][0] + kVsFloatRegisters * 4);
    PutInts(add(shader::kVertexConstIBinding), s.vsInt, kIntRegisters);
    PutBools(add(shader::kVertexConstBBinding), s.vsBool, kBoolRegisters);
  }
  if (k.pixelId) {
    add(shader::kPixelConstFBinding).assign(&s.psFloat[0][0], &s.psFloat[0][0] + kPsFloatRegisters * 4);
    PutInts(add(shader::kPixelConstIBinding), s.psInt, kIntRegisters);
    PutBools(add(shader::kPixelConstBBinding), s.psBool, kBoolRegisters);
  }
  std::vector<float>& d = add(kDrawBinding);
  d.assign(size_t(kDrawRegisters) * 4, 0.f);
  const D3DVIEWPORT9& vp = s.viewport;
  float vw = vp.Width ? float(vp.Width) : 1.f, vh = vp.Height ? float(vp.Height) : 1.f;
  d[0] = 1.f;
  d[1] = 1.f;
  d[2] = 2.f * kPixelShift / vw;
  d[3] = -2.f * kPixelShift / vh;
  const DWORD* rs = s.renderStates;
  d[4] = RegisterAsFloat(rs[D3DRS_FOGSTART]);
  d[5] = RegisterAsFloat(rs[D3DRS_FOGEND]);
  d[6] = RegisterAsFloat(rs[D3DRS_FOGDENSITY]);
  d[7] = float(rs[D3DRS_ALPHAREF] & 0xFF);
  PutColor(&d[8], rs[D3DRS_FOGCOLOR]);
  for (UINT i = 0; i < kClipPlaneCount; ++i)
    for (int c = 0; c < 4; ++c) d[12 + i * 4 + c] = s.clipPlanes[i][c];
  // The largest point size is the render state's, limited by the device's.
  float maxSize = RegisterAsFloat(rs[D3DRS_POINTSIZE_MAX]);
  if (inputs.caps.MaxPointSize > 0.f) maxSize = std::min(maxSize, inputs.caps.MaxPointSize);
  d[40] = RegisterAsFloat(rs[D3DRS_POINTSIZE]);
  d[41] = std::min(RegisterAsFloat(rs[D3DRS_POINTSIZE_MIN]), maxSize);
  d[42] = maxSize;
  if (k.fog == 3) {
    // Table fog reads the eye depth (w) unless the projection is affine.
    const D3DMATRIX& proj = s.transforms[D3DTS_PROJECTION];
    bool affine = proj._14 == 0.f && proj._24 == 0.f && proj._34 == 0.f && proj._44 == 1.f;
    d[36] = affine ? 0.f : 1.f;
  }
  if (hasFixed) {
    m_fixedFunction.WriteConstants(key.substr(sizeof k), inputs, m_fixedBlocks);
    for (ConstantBlock& block : m_fixedBlocks) {
      // Only the block of the half that is fixed-function is read.
      bool read = block.binding == kFixedFunctionPixelBinding ? k.pixelId == 0 : k.vertexId == 0;
      if (read) add(block.binding).swap(block.data);
    }
  }
  blocks.resize(used);
}

HRESULT ShaderSource::Validate(const DrawInputs& inputs) {
  const DeviceState& s = inputs.state;
  if (PixelShader* ps = s.pixelShader.get())
    if ((ps->Version() & 0xFFFF) > (inputs.caps.PixelShaderVersion & 0xFFFF)) return D3DERR_INVALIDCALL;
  // The fixed-function pixel stage after a vertex shader must itself be valid.
  if (s.vertexShader && !s.pixelShader) return m_fixedFunction.Validate(inputs);
  return D3D_OK;
}

}  // namespace d3d9
