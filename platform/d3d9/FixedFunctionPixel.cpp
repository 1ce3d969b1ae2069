// The pixel half of the fixed-function generator: texture stages, specular
// add, fog and alpha test.
#include <algorithm>

#include "platform/d3d9/FixedFunction.h"
#include "platform/d3d9/FixedFunctionLayout.h"

namespace d3d9 {

using namespace ff;

namespace ff {

// Both halves call this with the same flat flag, so their varyings agree in location, type and
// interpolation. Only the two colours take `flat`. The direction also picks the uniform block: a
// vertex half declares only c[], and a pixel half only p[].
std::string Interface(bool flat, const char* direction) {
  std::string dir = direction;
  std::string colour = (flat ? "flat " : "") + dir;
  bool vertex = dir == "out";
  std::string block = vertex ? "layout(std140, binding = " + N(int(kFixedFunctionBinding)) +
                                   ") uniform FixedFunction { vec4 c[" + N(kRegisterCount) + "]; };\n"
                             : "layout(std140, binding = " + N(int(kFixedFunctionPixelBinding)) +
                                   ") uniform FixedFunctionPixel { vec4 p[" + N(kPixelRegisterCount) + "]; };\n";
  // The eight-element v_tex array fills locations 0-7, which is why the colours start at 8 and the
  // fog factor sits at 10.
  return block + "layout(location = 0) " + dir + " vec4 v_tex[8];\n" + "layout(location = 8) " + colour +
         " vec4 v_diffuse;\n" + "layout(location = 9) " + colour + " vec4 v_specular;\n" + "layout(location = 10) " +
         dir + " float v_fog;\n";
}

}  // namespace ff

namespace {

// The name of stage n's texture value, built without the one-character
// literal concatenation that trips a false -Wrestrict in GCC 12.
std::string TextureValue(int stage) {
  std::string name(1, 't');
  name += std::to_string(stage);
  return name;
}

// Indexed by D3DCMP_* value, from NEVER (1) to ALWAYS (8); entries 0 and 1 are never emitted,
// because GenerateFragment handles an off test and NEVER itself.
const char* kCompare[] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};

// The GLSL vec4 expression of a texture-stage argument.
std::string Arg(uint8_t arg, int stage) {
  std::string v;
  // The low bits choose the source, and the modifier bits are applied afterwards, replicate first:
  // TEXTURE with ALPHAREPLICATE and COMPLEMENT in stage 1 becomes (vec4(1.0) - vec4(t1.a)).
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      v = "diffuse";
      break;
    case D3DTA_CURRENT:
      v = "current";
      break;
    case D3DTA_TEXTURE:
      v = TextureValue(stage);
      break;
    case D3DTA_TFACTOR:
      v = P(kPixelTFactor);
      break;
    case D3DTA_SPECULAR:
      v = "specular";
      break;
    case D3DTA_TEMP:
      v = "temp";
      break;
    case D3DTA_CONSTANT:
      v = P(kPixelStageConstant + stage);
      break;
    default:
      // An unknown source reads as zero.
      v = "vec4(0.0)";
      break;
  }
  if (arg & D3DTA_ALPHAREPLICATE) v = "vec4(" + v + ".a)";
  if (arg & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  return v;
}

// One colour (`sw` ".rgb") or alpha (".a") operation over the vec4
// arguments; empty for an operation this generator lacks.
std::string Op(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2, int stage,
               const std::string& sw) {
  bool alpha = sw == ".a";
  // Each argument is a whole vec4 expression, and the swizzle narrows it to .rgb or .a here; the
  // MODULATE*_ADD* cases below read the full argument's .a instead.
  std::string x0 = a0 + sw, x1 = a1 + sw, x2 = a2 + sw;
  std::string one = alpha ? "1.0" : "vec3(1.0)";
  switch (op) {
    case D3DTOP_SELECTARG1:
      return x1;
    case D3DTOP_SELECTARG2:
      return x2;
    case D3DTOP_MODULATE:
      return x1 + " * " + x2;
    case D3DTOP_MODULATE2X:
      return x1 + " * " + x2 + " * 2.0";
    case D3DTOP_MODULATE4X:
      return x1 + " * " + x2 + " * 4.0";
    case D3DTOP_ADD:
      return x1 + " + " + x2;
    case D3DTOP_ADDSIGNED:
      // Results may leave the range 0-1 here, because the caller clamps each stage's result: 0.7 +
      // 0.6 - 0.5 = 0.8, while 0.9 + 0.9 - 0.5 = 1.3 ends up as 1.0.
      return x1 + " + " + x2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
      return "(" + x1 + " + " + x2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
      return x1 + " - " + x2;
    case D3DTOP_ADDSMOOTH:
      return x1 + " + " + x2 + " - " + x1 + " * " + x2;
    case D3DTOP_BLENDDIFFUSEALPHA:
      // mix(x2, x1, a) is x1 * a + x2 * (1 - a), so an alpha of 1 selects the first argument.
      return "mix(" + x2 + ", " + x1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
      return "mix(" + x2 + ", " + x1 + ", " + TextureValue(stage) + ".a)";
    case D3DTOP_BLENDFACTORALPHA:
      return "mix(" + x2 + ", " + x1 + ", " + P(kPixelTFactor) + ".a)";
    case D3DTOP_BLENDCURRENTALPHA:
      return "mix(" + x2 + ", " + x1 + ", current.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM:
      return x1 + " + " + x2 + " * (1.0 - " + TextureValue(stage) + ".a)";
    case D3DTOP_PREMODULATE:
      // This stage passes its first argument on; the next stage's texture
      // is modulated with it (see GenerateFragment).
      return x1;
    // The four MODULATE*_ADD* operations are colour operations; as alpha
    // operations they take the first argument.
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
      return alpha ? x1 : x1 + " + " + a1 + ".a * " + x2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
      return alpha ? x1 : x1 + " * " + x2 + " + " + a1 + ".a";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      return alpha ? x1 : "(1.0 - " + a1 + ".a) * " + x2 + " + " + x1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return alpha ? x1 : "(" + one + " - " + x1 + ") * " + x2 + " + " + a1 + ".a";
    case D3DTOP_DOTPRODUCT3: {
      // Maps both colours from 0-1 to -1-1 before the dot product, since 4 x dot(a - 0.5, b - 0.5)
      // equals dot(2a - 1, 2b - 1). Two colours of (1, 0.5, 0.5) give 1.
      std::string d = "clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0)";
      return alpha ? d : "vec3(" + d + ")";
    }
    case D3DTOP_MULTIPLYADD:
      return x0 + " + " + x1 + " * " + x2;
    case D3DTOP_LERP:
      // LERP takes its blend factor from arg0 and blends arg1 and arg2 per component.
      return "mix(" + x2 + ", " + x1 + ", " + x0 + ")";
    default:
      // An empty result is how FixedFunctionOpSupported and GenerateFragment detect an operation
      // this generator does not handle.
      return "";
  }
}

}  // namespace

bool FixedFunctionOpSupported(uint8_t op) {
  // Op is probed with placeholder argument names; DISABLE has no case there, so it is accepted
  // separately.
  return op == D3DTOP_DISABLE || !Op(op, "a", "b", "c", 0, ".rgb").empty();
}

std::string FixedFunctionSource::GenerateFragment(const FixedFunctionKey& k) {
  std::string s = "#version 450 core\n";
  s += Interface(k.flatShade != 0, "in");
  // Only the stages that ActiveStages counts get samplers and code; later stages are ignored,
  // however they are configured.
  int stages = ActiveStages(k);
  for (int i = 0; i < stages; ++i)
    if (k.stages[i].hasTexture) s += "layout(binding = " + N(i) + ") uniform sampler2D s" + N(i) + ";\n";
  s += "layout(location = 0) out vec4 o_color;\n";
  s += "void main() {\n  vec4 diffuse = v_diffuse;\n  vec4 specular = v_specular;\n";
  // These are what the first stage's CURRENT and TEMP arguments read: current starts as the
  // interpolated diffuse colour, and temp as zero.
  s += "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n";
  bool premodulate = false;
  for (int i = 0; i < stages; ++i) {
    const auto& st = k.stages[i];
    std::string ti = TextureValue(i);
    if (st.hasTexture) {
      std::string v = "v_tex[" + N(i) + "]";
      std::string coord = v + ".xy";
      if (k.pointSprite) {
        // A point sprite spans the texture from (0, 0) to (1, 1) in every stage.
        coord = "gl_PointCoord";
      } else if (st.projected) {
        // Divided by the last component: the last of the transformed ones,
        // or without a transform the last one the coordinate has.
        int count = st.transformCount;
        // Without a transform, generated coordinates are full vec4s, so the divide is by w;
        // otherwise it is by the input's last component, so a 3-component coordinate gives xy / z.
        // A coordinate with one or no components is left undivided.
        if (!count) count = st.texCoordGen ? 4 : k.texCoordComponents[st.texCoordIndex];
        count = std::min(count, 4);
        if (count >= 2) coord = v + ".xy / " + v + "." + "xyzw"[count - 1];
      }
      s += "  vec4 " + ti + " = texture(s" + N(i) + ", " + coord + ");\n";
    } else {
      // A stage with no texture reads opaque black wherever its texture is used.
      s += "  vec4 " + ti + " = vec4(0.0, 0.0, 0.0, 1.0);\n";  // a stage without a texture
    }
    // A PREMODULATE in the previous stage scales this stage's texture once, before any argument
    // reads it.
    if (premodulate) s += "  " + ti + " *= premodulated;\n";
    std::string rgb = Op(st.colorOp, Arg(st.colorArg0, i), Arg(st.colorArg1, i), Arg(st.colorArg2, i), i, ".rgb");
    std::string a;
    // When DOTPRODUCT3 is the colour operation, its result is also written to alpha, overriding
    // the alpha operation.
    if (st.colorOp == D3DTOP_DOTPRODUCT3)
      a = Op(D3DTOP_DOTPRODUCT3, "", Arg(st.colorArg1, i), Arg(st.colorArg2, i), i, ".a");  // goes to alpha too
    else if (st.alphaOp == D3DTOP_DISABLE)
      a = "current.a";
    else
      a = Op(st.alphaOp, Arg(st.alphaArg0, i), Arg(st.alphaArg1, i), Arg(st.alphaArg2, i), i, ".a");
    // Operations that Op does not handle fall back to selecting the first argument.
    if (rgb.empty()) rgb = Arg(st.colorArg1, i) + ".rgb";
    if (a.empty()) a = Arg(st.alphaArg1, i) + ".a";
    std::string target = st.resultArg == D3DTA_TEMP ? "temp" : "current";
    s += "  { vec3 rgb = " + rgb + ";\n    float alpha = " + a + ";\n";
    // Every stage's result is clamped to 0-1 before the next stage reads it.
    s += "    " + target + " = clamp(vec4(rgb, alpha), 0.0, 1.0); }\n";
    // The flag is reset at every stage, so a premodulation only reaches the stage directly after
    // it.
    premodulate = st.colorOp == D3DTOP_PREMODULATE;
    if (premodulate) s += "  vec4 premodulated = " + target + ";\n";
  }
  // Specular is added after all stages and before fog, so the fog also covers it.
  if (k.specularEnable) s += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  if (k.fogMode) {
    if (k.fogTable) {
      // Per-pixel fog from the pixel's depth: eye-relative w, or z for an
      // affine projection.
      s += k.fogTable == 2 ? "  float fd = 1.0 / gl_FragCoord.w;\n  float f;\n"
                           : "  float fd = gl_FragCoord.z;\n  float f;\n";
      // Whether the ends are equal is fixed per draw here, so LinearFog emits only the step or
      // only the ratio. Start 0.2, end 0.8 and depth 0.5 give (0.8 - 0.5) / 0.6 = 0.5.
      if (k.fogMode == D3DFOG_LINEAR)
        s += "  f = clamp(" + LinearFog(P(kPixelFog), "fd", k.fogEqualEnds ? 1 : 0) + ", 0.0, 1.0);\n";
      else if (k.fogMode == D3DFOG_EXP)
        s += "  f = exp(-" + P(kPixelFog) + ".z * fd);\n";
      else
        s += "  f = exp(-(" + P(kPixelFog) + ".z * fd) * (" + P(kPixelFog) + ".z * fd));\n";
    } else {
      // Vertex fog is computed per vertex and is only clamped here, after interpolation.
      s += "  float f = clamp(v_fog, 0.0, 1.0);\n";
    }
    // A factor of 1 keeps the colour and 0 gives the fog colour; alpha is left unchanged.
    s += "  current.rgb = mix(" + P(kPixelFogColor) + ".rgb, current.rgb, f);\n";
  }
  if (k.alphaTestFunc && k.alphaTestFunc != D3DCMP_ALWAYS) {
    // Values past ALWAYS are treated as ALWAYS. The test compares alpha quantised to 0-255 against
    // the reference in x: an alpha of 0.5 becomes floor(127.5 + 0.5) = 128, and GREATER with a
    // reference of 128 discards the pixel.
    uint8_t f = k.alphaTestFunc < 9 ? k.alphaTestFunc : 8;
    if (f == D3DCMP_NEVER)
      s += "  discard;\n";
    else
      s += "  if (!(floor(current.a * 255.0 + 0.5) " + std::string(kCompare[f]) + " " + P(kPixelAlphaRef) +
           ".x)) discard;\n";
  }
  s += "  o_color = current;\n}\n";
  return s;
}

}  // namespace d3d9
