// The generated fixed-function vertex programs against the CPU model of
// Direct3D's vertex stage: random vertices and states go through the GPU,
// and transform feedback brings the outputs back.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d9/Buffer.h"
#include "platform/d3d9/FixedFunction.h"
#include "platform/d3d9/GlApi.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/VertexDeclaration.h"
#include "platform/d3d9/tests/TestDevice.h"
#include "platform/d3d9/tests/VertexReference.h"

namespace fixed_function_vertex_tests {

namespace {

using d3d9::DeviceState;
using d3d9::FixedFunctionKey;
using d3d9::FixedFunctionSource;
using d3d9test::ReferenceOutput;
using d3d9test::ReferenceVertex;
using d3d9test::V4;

// Copies the float's bit pattern unchanged into a DWORD, the form in which float render states are
// stored; for example 1.0f becomes 0x3F800000.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// The zero-initialised matrix gets ones on its diagonal only, so it has no rotation, no scale and
// no translation.
D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// A rotation about a random axis, scaled per axis, then translated.
D3DMATRIX RandomAffine(std::mt19937& rng, float scaleLow, float scaleHigh, float reach) {
  // u gives the axis components and the fractions of reach used for translation; angle spans a
  // full turn in radians; scale is drawn separately for each axis.
  std::uniform_real_distribution<float> u(-1.f, 1.f), angle(0.f, 6.2831853f), scale(scaleLow, scaleHigh);
  // The 0.01 nudge on z makes a zero-length axis, which Norm3 could not scale to unit length,
  // unlikely.
  V4 axis = d3d9test::Norm3(V4{u(rng), u(rng), u(rng) + 0.01f, 0});
  float a = angle(rng), c = std::cos(a), s = std::sin(a), t = 1 - c;
  float x = axis.x, y = axis.y, z = axis.z;
  // The axis-angle rotation laid out by rows, since Direct3D multiplies row vectors on the left of
  // a matrix: row i is where basis vector i ends up.
  float r[3][3] = {{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
                   {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
                   {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
  float sc[3] = {scale(rng), scale(rng), scale(rng)};
  D3DMATRIX m = Identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = r[i][j] * sc[i];
  // The translation sits in the fourth row; each component lies in [-reach, reach], so a reach of
  // 0 gives none.
  m._41 = u(rng) * reach;
  m._42 = u(rng) * reach;
  m._43 = u(rng) * reach;
  return m;
}

// Left-handed perspective. With zn 0.5 and zf 100, _33 is about 1.005 and _43 about -0.5025: a
// view z of 0.5 maps to depth 0 and a view z of 100 maps to depth 1 after division by w.
D3DMATRIX PerspectiveLH(float fovY, float aspect, float zn, float zf) {
  D3DMATRIX m{};
  // ys is the cotangent of half the vertical field of view; x is narrowed by the aspect ratio.
  float ys = 1.f / std::tan(fovY / 2);
  m._11 = ys / aspect;
  m._22 = ys;
  m._33 = zf / (zf - zn);
  // _34 = 1 copies view-space z into w, which gives the perspective divide.
  m._34 = 1;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

// All four channels, alpha included, are uniform in [0, 1].
D3DCOLORVALUE RandomColor(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0.f, 1.f);
  return {u(rng), u(rng), u(rng), u(rng)};
}

// One random test input: the device state, the vertices the reference model reads, and the
// declaration the key is built from.
struct Case {
  DeviceState state;
  std::vector<ReferenceVertex> vertices;
  std::vector<D3DVERTEXELEMENT9> elements;
};

// A random fixed-function vertex state and vertices for it.
void MakeCase(std::mt19937& rng, Case& c) {
  std::uniform_real_distribution<float> u(-1.f, 1.f), unit(0.f, 1.f);
  std::uniform_int_distribution<int> coin(0, 1);
  DeviceState& s = c.state;
  // Starts from the defaults, so only the states set below vary between cases.
  s.SetDefaults(true);
  // 64x48 matches the target size passed to DrawInputs and the divisors of the half-pixel shift in
  // the comparison.
  s.viewport = {0, 0, 64, 48, 0.f, 1.f};
  DWORD* rs = s.renderStates;
  // Indices 256-259 are D3DTS_WORLDMATRIX(0) to (3), which covers the matrices used by up to three
  // blend weights.
  for (int i = 0; i < 4; ++i) s.transforms[256 + i] = RandomAffine(rng, 0.5f, 2.f, 2.f);
  // Unit scale and zero reach give a pure rotation; only the z translation is then set.
  D3DMATRIX view = RandomAffine(rng, 1.f, 1.f, 0.f);
  view._43 = 10.f;  // the world origin 10 units ahead
  s.transforms[D3DTS_VIEW] = view;
  s.transforms[D3DTS_PROJECTION] = PerspectiveLH(1.f, 4.f / 3.f, 0.5f, 100.f);
  int weightCount = std::uniform_int_distribution<int>(0, 3)(rng);
  // VERTEXBLEND is drawn no higher than the number of weights the layout carries.
  rs[D3DRS_VERTEXBLEND] = DWORD(std::uniform_int_distribution<int>(0, weightCount)(rng));
  rs[D3DRS_LIGHTING] = coin(rng);
  rs[D3DRS_NORMALIZENORMALS] = coin(rng);
  rs[D3DRS_LOCALVIEWER] = coin(rng);
  rs[D3DRS_SPECULARENABLE] = coin(rng);
  rs[D3DRS_COLORVERTEX] = coin(rng);
  // The material sources 0-2 are D3DMCS_MATERIAL, COLOR1 and COLOR2.
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = DWORD(std::uniform_int_distribution<int>(0, 2)(rng));
  rs[D3DRS_AMBIENTMATERIALSOURCE] = DWORD(std::uniform_int_distribution<int>(0, 2)(rng));
  rs[D3DRS_SPECULARMATERIALSOURCE] = DWORD(std::uniform_int_distribution<int>(0, 2)(rng));
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = DWORD(std::uniform_int_distribution<int>(0, 2)(rng));
  // The global ambient stays dim, with each channel between 0 and 79 out of 255.
  rs[D3DRS_AMBIENT] = D3DCOLOR_XRGB(int(unit(rng) * 80), int(unit(rng) * 80), int(unit(rng) * 80));
  s.material.Diffuse = RandomColor(rng);
  s.material.Ambient = RandomColor(rng);
  s.material.Specular = RandomColor(rng);
  s.material.Emissive = {unit(rng) * 0.2f, unit(rng) * 0.2f, unit(rng) * 0.2f, 0};
  s.material.Power = 1.f + unit(rng) * 20.f;
  int lights = std::uniform_int_distribution<int>(0, 4)(rng);
  for (int i = 0; i < lights; ++i) {
    D3DLIGHT9 l{};
    // Types 1-3 are point, spot and directional.
    l.Type = D3DLIGHTTYPE(std::uniform_int_distribution<int>(1, 3)(rng));
    l.Diffuse = RandomColor(rng);
    l.Specular = RandomColor(rng);
    l.Ambient = {unit(rng) * 0.3f, unit(rng) * 0.3f, unit(rng) * 0.3f, 1};
    l.Position = {u(rng) * 5, u(rng) * 5, u(rng) * 5};
    // Spots aim near the origin so that vertices fall inside, outside and
    // in the penumbra.
    l.Direction = {-l.Position.x + u(rng), -l.Position.y + u(rng), -l.Position.z + u(rng)};
    // A directional light ignores position, so its direction is drawn on its own, nudged away from
    // zero like the axis above.
    if (l.Type == D3DLIGHT_DIRECTIONAL) l.Direction = {u(rng), u(rng), u(rng) + 0.01f};
    // The range is either far beyond the scene or 0.25, so some vertices pass the range test and
    // others are cut off.
    l.Range = coin(rng) ? 1000.f : 0.25f;
    l.Attenuation0 = 0.5f + unit(rng);
    l.Attenuation1 = unit(rng) * 0.2f;
    l.Attenuation2 = unit(rng) * 0.05f;
    // Theta is 0.3-1.0 and phi at least theta + 0.2, so the penumbra between the cones is never
    // empty.
    l.Theta = 0.3f + unit(rng) * 0.7f;
    l.Phi = l.Theta + 0.2f + unit(rng);
    l.Falloff = 0.5f + unit(rng) * 1.5f;
    // The enabled lights go to indices 0, 3, 6 and 9, which are not contiguous.
    s.lights[DWORD(i * 3)] = d3d9::LightSlot{l, true};
  }
  s.lights[99] = d3d9::LightSlot{D3DLIGHT9{}, false};  // a disabled light counts for nothing
  rs[D3DRS_FOGENABLE] = coin(rng);
  // Vertex fog modes 1-3 are EXP, EXP2 and LINEAR.
  rs[D3DRS_FOGVERTEXMODE] = DWORD(std::uniform_int_distribution<int>(1, 3)(rng));
  rs[D3DRS_RANGEFOGENABLE] = coin(rng);
  // The start lies in 2-7 and the end in 10-20, so linear fog always has start below end.
  rs[D3DRS_FOGSTART] = FloatBits(2.f + unit(rng) * 5.f);
  rs[D3DRS_FOGEND] = FloatBits(10.f + unit(rng) * 10.f);
  rs[D3DRS_FOGDENSITY] = FloatBits(unit(rng) * 0.2f);
  rs[D3DRS_POINTSIZE] = FloatBits(1.f + unit(rng) * 8.f);
  rs[D3DRS_POINTSCALEENABLE] = coin(rng);
  rs[D3DRS_POINTSCALE_A] = FloatBits(unit(rng));
  rs[D3DRS_POINTSCALE_B] = FloatBits(unit(rng) * 0.1f);
  rs[D3DRS_POINTSCALE_C] = FloatBits(unit(rng) * 0.01f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(unit(rng) * 2.f);
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(32.f + unit(rng) * 64.f);  // above the device's 64 at times
  // Mask 3 enables planes 0 and 1, the two filled below and the two gl_ClipDistance outputs the
  // comparison reads.
  rs[D3DRS_CLIPPLANEENABLE] = 3;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) s.clipPlanes[i][j] = u(rng);
  // Two stages with texture coordinates from the vertex or generated, with
  // and without texture transforms.
  for (int i = 0; i < 2; ++i) {
    DWORD* t = s.stageStates[i];
    // A disabled stage still gets its coordinates (a pixel shader may read them).
    t[D3DTSS_COLOROP] = i == 0 || coin(rng) ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    // Values 0-3 shifted into the upper 16 bits are the D3DTSS_TCI modes PASSTHRU,
    // CAMERASPACENORMAL, CAMERASPACEPOSITION and CAMERASPACEREFLECTIONVECTOR.
    DWORD gen = DWORD(std::uniform_int_distribution<int>(0, 3)(rng)) << 16;
    // The low bits pick coordinate set 0 or 1 as the source.
    t[D3DTSS_TEXCOORDINDEX] = gen | DWORD(std::uniform_int_distribution<int>(0, 1)(rng));
    // 0 disables the texture transform, and 1-4 give the output count; the projected flag is never
    // drawn.
    t[D3DTSS_TEXTURETRANSFORMFLAGS] = DWORD(std::uniform_int_distribution<int>(0, 4)(rng));
    D3DMATRIX& m = s.transforms[D3DTS_TEXTURE0 + i];
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) m.m[r][k] = u(rng);
  }

  // The vertex layout: position, weights, and randomly a normal, point
  // size, colours and two texture coordinates of 1-4 components.
  c.elements.clear();
  // Each element is in stream 0 with offset 0; only the type, usage and index are varied.
  auto add = [&](BYTE type, BYTE usage, BYTE index) {
    c.elements.push_back({0, 0, type, D3DDECLMETHOD_DEFAULT, usage, index});
  };
  add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
  // FLOAT1 to FLOAT4 are consecutive, so FLOAT1 + n - 1 gives an n-component type; 1-3 weights
  // give FLOAT1-FLOAT3.
  if (weightCount) add(BYTE(D3DDECLTYPE_FLOAT1 + weightCount - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
  bool hasNormal = coin(rng), hasPsize = coin(rng), hasDiffuse = coin(rng), hasSpecular = coin(rng);
  if (hasNormal) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (hasPsize) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if (hasDiffuse) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (hasSpecular) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  // Coordinate set 0 always has 1-4 components; set 1 may be absent (0).
  int texComponents[2] = {std::uniform_int_distribution<int>(1, 4)(rng), std::uniform_int_distribution<int>(0, 4)(rng)};
  for (int i = 0; i < 2; ++i)
    if (texComponents[i]) add(BYTE(D3DDECLTYPE_FLOAT1 + texComponents[i] - 1), D3DDECLUSAGE_TEXCOORD, BYTE(i));

  // Sixteen vertices per case, the count the final check multiplies by.
  c.vertices.assign(16, ReferenceVertex{});
  for (ReferenceVertex& v : c.vertices) {
    v.position = {u(rng), u(rng), u(rng), 1};
    v.weightCount = weightCount;
    // Each weight takes a random share of what is left, so the weights sum to at most 1 and the
    // implied last weight stays non-negative; for example draws of 0.5 and 0.5 give 0.5, then
    // 0.25, leaving 0.25.
    float left = 1.f;
    for (int i = 0; i < weightCount; ++i) {
      v.weights[i] = unit(rng) * left;
      left -= v.weights[i];
    }
    v.hasNormal = hasNormal;
    // The normal, size and colours are filled whatever the flags say; the has-flags decide whether
    // the reference model reads them.
    v.normal = {u(rng), u(rng), u(rng) + 0.01f, 0};
    v.hasPointSize = hasPsize;
    v.pointSize = 1.f + unit(rng) * 10.f;
    v.hasDiffuse = hasDiffuse;
    v.diffuse = {unit(rng), unit(rng), unit(rng), unit(rng)};
    v.hasSpecular = hasSpecular;
    v.specular = {unit(rng), unit(rng), unit(rng), unit(rng)};
    for (int i = 0; i < 2; ++i) {
      v.texComponents[i] = texComponents[i];
      // Components past the drawn count keep the defaults 0, 0, 0, 1.
      v.tex[i] = {0, 0, 0, 1};
      for (int k = 0; k < texComponents[i]; ++k) v.tex[i][k] = u(rng) * 2;
    }
  }
}

// The program features a random state exercises, as "name=value" strings:
// the comparison below runs until every one in kVertexFeatures has been met.
std::set<std::string> VertexFeatures(const FixedFunctionKey& k) {
  // Every feature is recorded even when its value is 0, so the zero cases count as met too.
  std::set<std::string> f;
  auto put = [&](const char* name, int value) { f.insert(std::string(name) + "=" + std::to_string(value)); };
  put("blend", k.blendWeights);
  put("lighting", k.lighting);
  put("normal", k.hasNormal);
  put("pointSize", k.hasPointSize);
  put("pointScale", k.pointScale);
  put("coord1", k.texCoordComponents[1]);
  put("fog", k.fogMode);
  // Range fog is recorded only when a vertex fog mode of 1-3 is in use.
  if (k.fogMode >= 1 && k.fogMode <= 3) put("rangeFog", k.rangeFog);
  // These features are recorded only when lighting is on.
  if (k.lighting) {
    for (uint8_t type : k.lightTypes)
      if (type) put("light", type);
    put("localViewer", k.localViewer);
    put("specular", k.specularEnable);
    put("normalize", k.normalizeNormals);
    // The material sources are recorded only when vertex colour is on and both colours are
    // present, so each of the three source values can pick a colour that exists.
    if (k.colorVertex && k.hasDiffuse && k.hasSpecular) {
      put("diffuseSource", k.diffuseSource);
      put("ambientSource", k.ambientSource);
      put("specularSource", k.specularSource);
      put("emissiveSource", k.emissiveSource);
    }
  }
  for (int i = 0; i < 2; ++i) {
    put(i ? "gen1" : "gen0", k.stages[i].texCoordGen);
    put(i ? "transform1" : "transform0", k.stages[i].transformCount);
  }
  return f;
}

// The full set the loop must meet. Values recorded by VertexFeatures but missing here, such as
// fog=0, are filtered out by the wanted.count check in the test.
std::set<std::string> AllVertexFeatures() {
  std::set<std::string> all;
  auto range = [&](const char* name, int low, int high) {
    for (int v = low; v <= high; ++v) all.insert(std::string(name) + "=" + std::to_string(v));
  };
  range("blend", 0, 3);
  for (const char* name :
       {"lighting", "normal", "pointSize", "pointScale", "rangeFog", "localViewer", "specular", "normalize"})
    range(name, 0, 1);
  range("coord1", 0, 4);
  range("fog", 1, 3);
  range("light", 1, 3);
  for (const char* name : {"diffuseSource", "ambientSource", "specularSource", "emissiveSource"}) range(name, 0, 2);
  range("gen0", 0, 3);
  range("gen1", 0, 3);
  range("transform0", 0, 4);
  range("transform1", 0, 4);
  return all;
}

class FixedFunctionVertexTest : public d3d9test::DeviceTest {};

TEST_F(FixedFunctionVertexTest, GeneratedProgramsMatchTheReferenceModelForRandomStates) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3D_OK);  // the device's context is current
  D3DCAPS9 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  // The order fixes the interleaved record: position at 0, diffuse at 4, specular at 8, fog at 12,
  // the coordinates at 13 and 17, point size at 21, and the clip distances at 22-23.
  const char* names[] = {"gl_Position",  "v_diffuse",          "v_specular",        "v_fog", "v_tex[0]", "v_tex[1]",
                         "gl_PointSize", "gl_ClipDistance[0]", "gl_ClipDistance[1]"};
  // 4+4+4+1+4+4+1+2 = 24 floats per captured vertex.
  constexpr int kStride = 4 + 4 + 4 + 1 + 4 + 4 + 1 + 2;
  // 32 floats make a 128-byte input stride.
  constexpr int kInputFloats = 32;  // 8 attributes of 4 floats: position, weights, normal, size, 2 colours, 2 coords
  const float shift = 0.4921875f;   // the device's half-pixel shift, less a sliver

  GLuint vao, inputs, outputs, constants;
  glCreateVertexArrays(1, &vao);
  glCreateBuffers(1, &inputs);
  glCreateBuffers(1, &outputs);
  glCreateBuffers(1, &constants);
  // A fixed seed makes the drawn states the same on every run.
  std::mt19937 rng(20240611);
  int compared = 0, iterations = 0;
  // Random states are drawn until they have met every feature (each a
  // program shape to compare), not for a fixed count: a state that brings
  // nothing new is skipped without building its program.
  const std::set<std::string> wanted = AllVertexFeatures();
  std::set<std::string> met;
  constexpr int kMaxStates = 2000;
  // Stops once every wanted feature is met, or after 2000 states.
  for (int drawn = 0; drawn < kMaxStates && met != wanted; ++drawn) {
    Case c;
    MakeCase(rng, c);
    d3d9::DrawInputs in{c.state, c.elements, caps, 64, 48, {}};
    FixedFunctionKey key = FixedFunctionSource::BuildKey(in);
    bool fresh = false;
    for (const std::string& feature : VertexFeatures(key))
      if (wanted.count(feature) && met.insert(feature).second) fresh = true;
    if (!fresh) continue;
    // Only compared states are numbered, so the trace counts programs and not draws.
    int iteration = iterations++;
    std::string source = FixedFunctionSource::GenerateVertex(key);

    GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    const char* text = source.c_str();
    glShaderSource(vs, 1, &text, nullptr);
    glCompileShader(vs);
    GLint ok = 0;
    glGetShaderiv(vs, GL_COMPILE_STATUS, &ok);
    // The generated source is logged when compilation fails.
    ASSERT_TRUE(ok) << source;
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    // The nine varyings must be named before linking; they are written interleaved into one
    // buffer.
    glTransformFeedbackVaryings(program, 9, names, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    glDeleteShader(vs);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    ASSERT_TRUE(ok) << source;

    std::vector<float> data;
    for (const ReferenceVertex& v : c.vertices) {
      // Absent blend weights are 0 in w, and the point size is padded as (size, 0, 0, 1).
      V4 attributes[8] = {v.position, V4{v.weights[0], v.weights[1], v.weights[2], 0},
                          v.normal,   V4{v.pointSize, 0, 0, 1},
                          v.diffuse,  v.specular,
                          v.tex[0],   v.tex[1]};
      for (const V4& a : attributes)
        for (int k = 0; k < 4; ++k) data.push_back(a[k]);
    }
    glNamedBufferData(inputs, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    glVertexArrayVertexBuffer(vao, 0, inputs, 0, kInputFloats * sizeof(float));
    // Shader locations for the eight attributes in buffer order; location 2 is not bound.
    const GLuint locations[8] = {0, 1, 3, 4, 5, 6, 7, 8};
    // The vertex array object is reused across states, so attributes left enabled by an earlier
    // layout are turned off first.
    for (GLuint i = 0; i < 16; ++i) glDisableVertexArrayAttrib(vao, i);
    for (int i = 0; i < 8; ++i) {
      GLint size = 4;
      // The coordinate size follows the component count and the weight size follows weightCount; 0
      // means the attribute is absent and stays disabled.
      if (i == 6 || i == 7) size = c.vertices[0].texComponents[i - 6];
      if (i == 1) size = c.vertices[0].weightCount;
      if (size == 0) continue;
      glEnableVertexArrayAttrib(vao, locations[i]);
      // Attribute i starts i * 16 bytes into each 128-byte vertex.
      glVertexArrayAttribFormat(vao, locations[i], size, GL_FLOAT, GL_FALSE, GLuint(i * 16));
      glVertexArrayAttribBinding(vao, locations[i], 0);
    }
    std::vector<float> registers;
    // The constant registers the program reads are filled from the key and the state, then bound
    // at kFixedFunctionBinding.
    FixedFunctionSource::FillConstants(key, in, registers);
    glNamedBufferData(constants, GLsizeiptr(registers.size() * sizeof(float)), registers.data(), GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, d3d9::kFixedFunctionBinding, constants);
    size_t count = c.vertices.size();
    // Room for 16 vertices of 24 floats each.
    glNamedBufferData(outputs, GLsizeiptr(count * kStride * sizeof(float)), nullptr, GL_STATIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, outputs);
    glBindVertexArray(vao);
    glUseProgram(program);
    // Only the captured outputs matter, so rasterization is switched off for the draw.
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, GLsizei(count));
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    std::vector<float> result(count * kStride);
    glGetNamedBufferSubData(outputs, 0, GLsizeiptr(result.size() * sizeof(float)), result.data());
    glUseProgram(0);
    glDeleteProgram(program);

    for (size_t n = 0; n < count; ++n) {
      ReferenceOutput ref = d3d9test::ReferenceVertexStage(c.state, caps, c.vertices[n]);
      const float* g = &result[n * kStride];
      SCOPED_TRACE("iteration " + std::to_string(iteration) + " vertex " + std::to_string(n));
      float w = ref.clip.w;
      V4 expected = ref.clip;
      // The generated position carries the half-pixel shift, so the reference is moved by shift
      // pixels in clip space: 2/64 NDC per pixel times w, about 0.0154 * w in x; y uses 48 and the
      // opposite sign.
      expected.x += 2 * shift / 64 * w;
      expected.y -= 2 * shift / 48 * w;
      // The tolerance grows with |w|, since the clip coordinates scale with it.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], expected[k], 2e-4f * (1 + std::fabs(w))) << "position " << k;
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[4 + k], ref.diffuse[k], 3e-3f) << "diffuse " << k << "\n" << source;
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[8 + k], ref.specular[k], 3e-3f) << "specular " << k;
      // Fog is compared only when fog is enabled.
      if (c.state.renderStates[D3DRS_FOGENABLE]) {
        EXPECT_NEAR(g[12], ref.fog, 2e-3f) << "fog";
      }
      for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(g[13 + 4 * t + k], ref.tex[t][k], 2e-3f * (1 + std::fabs(ref.tex[t][k])))
              << "texture coordinate " << t << "." << k;
      EXPECT_NEAR(g[21], ref.pointSize, 1e-3f * (1 + ref.pointSize)) << "point size";
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(g[22 + k], ref.clipDistance[k], 2e-3f * (1 + std::fabs(ref.clipDistance[k]))) << "clip " << k;
      ++compared;
    }
    // Stops after the first state that fails, once all of its vertices have been reported.
    if (HasFailure()) break;
  }
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &inputs);
  glDeleteBuffers(1, &outputs);
  glDeleteBuffers(1, &constants);
  // Fails for each feature that 2000 draws never reached.
  for (const std::string& feature : wanted) EXPECT_TRUE(met.count(feature)) << "no random state had " << feature;
  // Each compared state checks all 16 vertices, since the loop breaks only after the vertex loop.
  EXPECT_EQ(compared, iterations * 16);
  RecordProperty("programs_compared", iterations);
}

// Either half links with a shader half of the other kind that keeps the
// shared varying locations and its own uniform blocks at bindings 0-6.
TEST_F(FixedFunctionVertexTest, HalvesLinkWithTranslatedShaderHalves) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3D_OK);
  // A vertex half with outputs at locations 0-10 and its constants at binding 0.
  const char* shaderVertex =
      "#version 450 core\n"
      "layout(std140, binding = 0) uniform QsbVSConstF { vec4 qsb_vc[256]; };\n"
      "layout(location = 0) in vec4 v0;\n"
      "layout(location = 0) out vec4 o_tex[8];\n"
      "layout(location = 8) out vec4 o_color0;\n"
      "layout(location = 9) out vec4 o_color1;\n"
      "layout(location = 10) out float o_fog;\n"
      "void main() {\n"
      "  gl_Position = v0 * qsb_vc[0];\n"
      "  for (int i = 0; i < 8; ++i) o_tex[i] = v0;\n"
      "  o_color0 = v0; o_color1 = v0; o_fog = v0.x;\n"
      "}\n";
  // A pixel half reading the same locations, with its constants at binding 3.
  const char* shaderPixel =
      "#version 450 core\n"
      "layout(std140, binding = 3) uniform QsbPSConstF { vec4 qsb_pc[224]; };\n"
      "layout(location = 0) in vec4 t[8];\n"
      "layout(location = 8) in vec4 color0;\n"
      "layout(location = 9) in vec4 color1;\n"
      "layout(location = 10) in float fog;\n"
      "layout(location = 0) out vec4 o;\n"
      "void main() { o = t[0] * color0 + color1 * fog + qsb_pc[0]; }\n";
  D3DCAPS9 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  DeviceState state;
  state.SetDefaults(true);
  state.viewport = {0, 0, 64, 64, 0.f, 1.f};
  state.renderStates[D3DRS_SHADEMODE] = D3DSHADE_FLAT;
  state.renderStates[D3DRS_FOGENABLE] = TRUE;
  state.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_EXP;
  // Mask 5 enables clip planes 0 and 2.
  state.renderStates[D3DRS_CLIPPLANEENABLE] = 5;
  state.renderStates[D3DRS_VERTEXBLEND] = D3DVBF_2WEIGHTS;
  state.renderStates[D3DRS_SPECULARENABLE] = TRUE;
  // The offsets follow the sizes: FLOAT3 position 0-11, FLOAT2 weights 12-19, FLOAT3 normal 20-31,
  // and coordinates from 32.
  std::vector<D3DVERTEXELEMENT9> elements = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
      {0, 20, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
      {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0}};
  d3d9::DrawInputs in{state, elements, caps, 64, 64, {D3DFMT_A8R8G8B8}};
  FixedFunctionKey key = FixedFunctionSource::BuildKey(in);
  EXPECT_EQ(key.blendWeights, 2);
  EXPECT_EQ(key.clipPlanes, 5);
  EXPECT_TRUE(key.flatShade);
  // Links the pair and returns an empty string on success or the link log on failure; binding
  // receives the named block's binding, or -1 if the block is not found.
  auto link = [](const std::string& vertex, const std::string& fragment, const char* blockName, GLint& binding) {
    auto compile = [](GLenum type, const std::string& text) {
      GLuint shader = glCreateShader(type);
      const char* source = text.c_str();
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      return shader;
    };
    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    // Reset first, so a missing block does not leave the previous call's binding behind.
    binding = -1;
    GLuint block = glGetUniformBlockIndex(program, blockName);
    if (block != GL_INVALID_INDEX) glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_BINDING, &binding);
    glDeleteProgram(program);
    return ok ? std::string() : std::string(log);
  };
  GLint binding = -1;
  // The generated pixel half must link with the vertex half and keep its block at
  // kFixedFunctionPixelBinding.
  EXPECT_EQ(link(shaderVertex, FixedFunctionSource::GenerateFragment(key), "FixedFunctionPixel", binding), "");
  EXPECT_EQ(binding, GLint(d3d9::kFixedFunctionPixelBinding));
  // The generated vertex half must link with the pixel half and keep its block at
  // kFixedFunctionBinding.
  EXPECT_EQ(link(FixedFunctionSource::GenerateVertex(key), shaderPixel, "FixedFunction", binding), "");
  EXPECT_EQ(binding, GLint(d3d9::kFixedFunctionBinding));
}

}  // namespace

}  // namespace fixed_function_vertex_tests
