// The vertex half of the fixed-function generator: transform and blending,
// lighting, texture coordinates, vertex fog, point size and clip planes.
#include <algorithm>

#include "platform/d3d9/FixedFunction.h"
#include "platform/d3d9/FixedFunctionLayout.h"

namespace d3d9 {

using namespace ff;

namespace {

// Camera-space position and normal, blended over world matrices 0..weights.
void Transform(const FixedFunctionKey& k, std::string& s) {
  // The input w is replaced by 1, so only the position's xyz counts.
  s += "  vec4 p = vec4(a_position.xyz, 1.0);\n";
  if (k.blendWeights == 0) {
    // rowMul treats the position as a row vector times the four rows at the given register.
    // Without blending, only world matrix 0 is used, through the precombined world-view and
    // world-view-projection matrices.
    s += "  vec3 eyePos = rowMul(p, " + N(kWorldView) + ").xyz;\n";
    s += "  gl_Position = rowMul(p, " + N(kWvp) + ");\n";
    if (k.hasNormal)
      s += "  vec3 eyeNormal = a_normal.x * " + C(kNormal) + ".xyz + a_normal.y * " + C(kNormal + 1) +
           ".xyz + a_normal.z * " + C(kNormal + 2) + ".xyz;\n";
  } else {
    // The last weight is 1 minus the sum of the weights the vertex carries.
    int n = k.blendWeights;
    s += "  float w[4];\n  float wsum = 0.0;\n";
    for (int i = 0; i < n; ++i) s += "  w[" + N(i) + "] = a_blendweight[" + N(i) + "];\n  wsum += w[" + N(i) + "];\n";
    // With two weights, 0.5 and 0.3, the third is 0.2 and matrices 0, 1 and 2 are blended; the
    // loop below runs weights + 1 times.
    s += "  w[" + N(n) + "] = 1.0 - wsum;\n";
    s += "  vec3 eyePos = vec3(0.0);\n";
    if (k.hasNormal) s += "  vec3 eyeNormal = vec3(0.0);\n";
    s += "  for (int i = 0; i <= " + N(n) + "; ++i) {\n";
    // World-view matrix i starts at register 4 + 4i, and its normal matrix at 20 + 3i.
    s += "    eyePos += w[i] * rowMul(p, " + N(kWorldView) + " + 4 * i).xyz;\n";
    if (k.hasNormal)
      s += "    int r = " + N(kNormal) +
           " + 3 * i;\n    eyeNormal += w[i] * (a_normal.x * c[r].xyz + a_normal.y * c[r + 1].xyz + a_normal.z * "
           "c[r + 2].xyz);\n";
    s += "  }\n";
    // Blended positions are projected from camera space with the projection matrix alone, because
    // the precombined matrix holds world 0 only.
    s += "  gl_Position = rowMul(vec4(eyePos, 1.0), " + N(kProjection) + ");\n";
  }
  if (!k.hasNormal) s += "  vec3 eyeNormal = vec3(0.0);\n";
  // The normal is normalised only when lighting or NORMALIZENORMALS needs it; a zero normal is
  // left as it is, because normalising it would be undefined.
  if (k.hasNormal && (k.normalizeNormals || k.lighting))
    s += "  if (dot(eyeNormal, eyeNormal) > 0.0) eyeNormal = normalize(eyeNormal);\n";
  // The half-pixel offset is in normalised device units, and scaling it by w keeps it fixed after
  // the perspective divide. With a viewport 640 pixels wide, x moves by 2 x 0.4921875 / 640 units,
  // which is 0.4921875 pixels.
  s += "  gl_Position.xy += " + C(kHalfPixel) + ".xy * gl_Position.w;\n";
}

void Lighting(const FixedFunctionKey& k, std::string& s) {
  // A material source uses the vertex colour only when COLORVERTEX is on and the vertex has that
  // colour; otherwise it uses the material register.
  auto source = [&](uint8_t src, int materialReg) -> std::string {
    if (k.colorVertex && src == D3DMCS_COLOR1 && k.hasDiffuse) return "a_color0";
    if (k.colorVertex && src == D3DMCS_COLOR2 && k.hasSpecular) return "a_color1";
    return C(materialReg);
  };
  s += "  vec4 mDiffuse = " + source(k.diffuseSource, kMaterial) + ";\n";
  s += "  vec4 mAmbient = " + source(k.ambientSource, kMaterial + 1) + ";\n";
  s += "  vec4 mSpecular = " + source(k.specularSource, kMaterial + 2) + ";\n";
  s += "  vec4 mEmissive = " + source(k.emissiveSource, kMaterial + 3) + ";\n";
  // Ambient starts from the global ambient colour, and each light adds its own ambient below.
  s += "  vec3 ambient = " + C(kAmbient) + ".rgb;\n  vec3 diff = vec3(0.0);\n  vec3 spec = vec3(0.0);\n";
  // Without a local viewer the eye looks along +z from infinitely far.
  s += "  vec3 toViewer = " + std::string(k.localViewer ? "normalize(-eyePos)" : "vec3(0.0, 0.0, -1.0)") + ";\n";
  for (int i = 0; i < 8 && k.lightTypes[i]; ++i) {
    int base = kLights + i * kLightSize;
    s += "  {\n";
    if (k.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
      // A directional light's L points from the surface towards the light, opposite to its stored
      // direction, and the light is not attenuated.
      s += "    vec3 L = -normalize(" + C(base + 4) + ".xyz);\n    float att = 1.0;\n";
    } else {
      // Register base + 3 holds the light's position in xyz and its range in w.
      s += "    vec3 d = " + C(base + 3) + ".xyz - eyePos;\n    float dist = length(d);\n";
      s += "    vec3 L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n";
      // Beyond its range a light contributes nothing. Inside it, the attenuation is 1 / (a0 + a1 d
      // + a2 d^2), with the denominator kept at 1e-6 or more: factors (1, 0.5, 0) at distance 2
      // give 0.5.
      s += "    float att = dist > " + C(base + 3) + ".w ? 0.0 : 1.0 / max(" + C(base + 5) + ".x + " + C(base + 5) +
           ".y * dist + " + C(base + 5) + ".z * dist * dist, 1e-6);\n";
      if (k.lightTypes[i] == D3DLIGHT_SPOT) {
        s += "    float rho = dot(-L, normalize(" + C(base + 4) + ".xyz));\n";
        s += "    float cosTheta = " + C(base + 6) + ".x, cosPhi = " + C(base + 6) + ".y;\n";
        // The spot factor is 1 inside the inner cone and 0 outside the outer cone. Between them it
        // is the position within the falloff band, raised to the falloff power: cosines 0.9 and
        // 0.7, rho 0.8 and falloff 1 give 0.5.
        s += "    float spot = rho > cosTheta ? 1.0 : (rho <= cosPhi ? 0.0 : pow(max((rho - cosPhi) / "
             "max(cosTheta - cosPhi, 1e-6), 0.0), " +
             C(base + 6) + ".z));\n";
        s += "    att *= spot;\n";
      }
    }
    // The attenuation, spot factor included, also scales the light's ambient contribution.
    s += "    ambient += " + C(base + 2) + ".rgb * att;\n";
    s += "    float nl = max(dot(eyeNormal, L), 0.0);\n";
    s += "    diff += " + C(base) + ".rgb * nl * att;\n";
    if (k.specularEnable) {
      // Specular uses the half vector between the viewer and light directions, and is added only
      // where the light reaches the front of the surface.
      s += "    vec3 h = normalize(toViewer + L);\n";
      s += "    float nh = max(dot(eyeNormal, h), 0.0);\n";
      // A power of 0 gives the light's whole specular wherever it faces the
      // half vector (pow(0, 0) is left out: GLSL leaves it undefined).
      s += "    if (nl > 0.0 && nh > 0.0) spec += " + C(base + 1) + ".rgb * pow(nh, max(" + C(kPower) +
           ".x, 0.0)) * att;\n";
    }
    s += "  }\n";
  }
  // The diffuse and specular alphas come from the chosen material sources; no light changes them.
  s += "  vdiffuse = vec4(mEmissive.rgb + ambient * mAmbient.rgb + diff * mDiffuse.rgb, mDiffuse.a);\n";
  s += "  vspecular = vec4(spec * mSpecular.rgb, mSpecular.a);\n";
}

void TexCoords(const FixedFunctionKey& k, std::string& s) {
  // All eight stages get coordinates, whatever the key's active stage count.
  for (int i = 0; i < 8; ++i) {
    const auto& st = k.stages[i];
    std::string t;
    switch (st.texCoordGen) {
      case D3DTSS_TCI_CAMERASPACENORMAL >> 16:
        t = "vec4(eyeNormal, 1.0)";
        break;
      case D3DTSS_TCI_CAMERASPACEPOSITION >> 16:
        t = "vec4(eyePos, 1.0)";
        break;
      case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16:
        // The view ray reflected about the normal; without a local viewer the ray is +z at every
        // vertex.
        t = k.localViewer ? "vec4(reflect(normalize(eyePos), eyeNormal), 1.0)"
                          : "vec4(reflect(vec3(0.0, 0.0, 1.0), eyeNormal), 1.0)";
        break;
      default: {
        uint8_t n = k.texCoordComponents[st.texCoordIndex];
        // A coordinate set that the vertex lacks reads as (0, 0, 0, 1).
        if (!n) {
          t = "vec4(0.0, 0.0, 0.0, 1.0)";
        } else if (st.transformCount) {
          // Direct3D extends a coordinate with 1 after its last component
          // before multiplying by the texture matrix: for (u, v) the third
          // row is the translation.
          static const char* kExtend[5] = {"", "vec4(a_tex%.x, 1.0, 0.0, 0.0)", "vec4(a_tex%.xy, 1.0, 0.0)",
                                           "vec4(a_tex%.xyz, 1.0)", "a_tex%"};
          // Two components in TEXCOORD1 give vec4(a_tex1.xy, 1.0, 0.0).
          t = kExtend[n];
          t.replace(t.find('%'), 1, N(st.texCoordIndex));
        } else {
          t = "a_tex" + N(st.texCoordIndex);
        }
      }
    }
    if (st.transformCount) {
      // COUNTn hands the rasteriser only the first n results; the missing
      // components read as a short coordinate's do: 0, and 1 for q.
      static const char* kKeep[4] = {"vec4(%.x, 0.0, 0.0, 1.0)", "vec4(%.xy, 0.0, 1.0)", "vec4(%.xyz, 1.0)", "%"};
      std::string product = "rowMul(" + t + ", " + N(kTexMatrix + 4 * i) + ")";
      // Stage i's matrix starts at register kTexMatrix + 4i. COUNT2 gives vec4(product.xy, 0.0,
      // 1.0), and counts above 4 are taken as 4.
      t = kKeep[std::min<int>(st.transformCount, 4) - 1];
      t.replace(t.find('%'), 1, product);
    }
    s += "  v_tex[" + N(i) + "] = " + t + ";\n";
  }
}

void Fog(const FixedFunctionKey& k, std::string& s) {
  if (!k.fogMode || k.fogTable) {
    // With no fog, or with table fog done per pixel, the vertex factor is 1, which leaves the
    // colour untouched.
    s += "  v_fog = 1.0;\n";
    return;
  }
  if (k.fogMode == 4) {
    // Mode 4 takes the factor from the specular alpha, after lighting has set it if lighting is
    // on.
    s += "  v_fog = clamp(vspecular.a, 0.0, 1.0);\n";
    return;
  }
  if (k.fogMode == D3DFOG_LINEAR && k.fogEqualEnds) {
    // Linear fog with equal ends gives full fog at every vertex.
    s += "  v_fog = 0.0;\n";
    return;
  }
  // The camera-space depth, or with range fog the distance to the camera.
  s += k.rangeFog ? "  float fd = length(eyePos);\n" : "  float fd = abs(eyePos.z);\n";
  if (k.fogMode == D3DFOG_LINEAR)
    s += "  v_fog = clamp(" + LinearFog(C(kFog), "fd") + ", 0.0, 1.0);\n";
  else if (k.fogMode == D3DFOG_EXP)
    s += "  v_fog = exp(-" + C(kFog) + ".z * fd);\n";
  else
    s += "  v_fog = exp(-(" + C(kFog) + ".z * fd) * (" + C(kFog) + ".z * fd));\n";
}

}  // namespace

std::string FixedFunctionSource::GenerateVertex(const FixedFunctionKey& k) {
  std::string s = "#version 450 core\n";
  s += Interface(k.flatShade != 0, "out");
  s += "layout(location = 0) in vec4 a_position;\n";
  if (k.blendWeights) s += "layout(location = 1) in vec4 a_blendweight;\n";
  if (k.hasNormal) s += "layout(location = 3) in vec3 a_normal;\n";
  if (k.hasPointSize) s += "layout(location = 4) in float a_psize;\n";
  if (k.hasDiffuse) s += "layout(location = 5) in vec4 a_color0;\n";
  if (k.hasSpecular) s += "layout(location = 6) in vec4 a_color1;\n";
  for (int i = 0; i < 8; ++i)
    if (k.texCoordComponents[i]) s += "layout(location = " + N(7 + i) + ") in vec4 a_tex" + N(i) + ";\n";
  // clipCount is one past the highest enabled plane: bits 0b101 give 3, and plane 1 is written as
  // 1.0, so it never clips.
  int clipCount = 0;
  for (int i = 0; i < 6; ++i)
    if (k.clipPlanes & (1 << i)) clipCount = i + 1;
  if (clipCount) s += "out float gl_ClipDistance[" + N(clipCount) + "];\n";
  s += "vec4 rowMul(vec4 v, int r) { return v.x * c[r] + v.y * c[r + 1] + v.z * c[r + 2] + v.w * c[r + 3]; }\n";
  s += "void main() {\n";
  // Without vertex colours, diffuse defaults to opaque white and specular to black; lighting below
  // replaces both.
  s += k.hasDiffuse ? "  vec4 vdiffuse = a_color0;\n" : "  vec4 vdiffuse = vec4(1.0);\n";
  s += k.hasSpecular ? "  vec4 vspecular = a_color1;\n" : "  vec4 vspecular = vec4(0.0);\n";
  if (k.pretransformed) {
    // Screen coordinates to clip space with w = 1 / rhw, so that both the
    // perspective interpolation and gl_FragCoord.w see the vertex's w.
    s += "  vec3 eyePos = vec3(0.0);\n  vec3 eyeNormal = vec3(0.0);\n";
    // w is 1 / rhw, and an rhw of 0 is taken as a w of 1.
    s += "  float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n";
    // Converts screen pixels to normalised device coordinates, flipping y: for a viewport at (0,
    // 0) that is 640 wide, x = 0 gives 0.4921875 x 2 / 640 - 1.
    s += "  vec2 ndc = vec2((a_position.x + " + std::string(kPixelShift) + " - " + C(kScreen) + ".z) * " + C(kScreen) +
         ".x - 1.0, 1.0 - (a_position.y + " + std::string(kPixelShift) + " - " + C(kScreen) + ".w) * " + C(kScreen) +
         ".y);\n";
    // Multiplying the whole vector by w restores ndc and z after the divide, while gl_FragCoord.w
    // becomes the vertex's rhw.
    s += "  gl_Position = vec4(ndc, a_position.z, 1.0) * w;\n";
  } else {
    Transform(k, s);
  }
  // When lighting is on, it overwrites the vertex colours set above.
  if (k.lighting) Lighting(k, s);
  s += "  v_diffuse = clamp(vdiffuse, 0.0, 1.0);\n  v_specular = clamp(vspecular, 0.0, 1.0);\n";
  TexCoords(k, s);
  Fog(k, s);
  // Point size: the vertex's or the render state's; scaled with the
  // camera distance when point scaling is on; then clamped.
  s += "  float psize = " + std::string(k.hasPointSize ? "a_psize" : C(kPointSize) + ".x") + ";\n";
  // Point scaling multiplies the size by the viewport height over sqrt(A + B d + C d^2), where d
  // is the camera distance: A = 1 and B = C = 0 give size x height. Pre-transformed vertices have
  // no camera position, so they are not scaled.
  if (k.pointScale && !k.pretransformed) {
    s += "  float de = length(eyePos);\n";
    s += "  psize *= " + C(kPointSize) + ".w * inversesqrt(max(" + C(kPointScale) + ".x + " + C(kPointScale) +
         ".y * de + " + C(kPointScale) + ".z * de * de, 1e-20));\n";
  }
  // The size is clamped to the render state's minimum and maximum.
  s += "  gl_PointSize = clamp(psize, " + C(kPointSize) + ".y, " + C(kPointSize) + ".z);\n";
  for (int i = 0; i < clipCount; ++i)
    s += "  gl_ClipDistance[" + N(i) + "] = " +
         ((k.clipPlanes & (1 << i)) ? "dot(vec4(eyePos, 1.0), " + C(kClipPlanes + i) + ")" : std::string("1.0")) +
         ";\n";
  s += "}\n";
  return s;
}

}  // namespace d3d9
