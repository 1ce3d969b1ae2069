/*
 * Turns a decoded Direct3D shader program into GLSL 450 source. TranslateToGlsl inlines any
 * subroutines, then a Translator scans every instruction to collect the registers, constants,
 * inputs and sampler stages in use. It emits main's body into a buffer and only afterwards writes
 * declarations, helpers, constant functions and locals ahead of it, because emitting the body can
 * add texture-coordinate inputs. Each value is computed into qsb_t and written through the
 * destination mask. Errors go through Fail, which keeps the first message; Run still assembles the
 * source but returns false.
 */
#include "platform/d3d9/shader/GlslTranslator.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "platform/d3d9/shader/ShaderInterface.h"

namespace shader {

namespace {

// Writes the constant as its bit pattern through uintBitsToFloat, so the GLSL value matches the
// def literal exactly.
std::string Float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  // Bit-exact, also for infinities and NaN.
  char buf[48];
  std::snprintf(buf, sizeof(buf), "uintBitsToFloat(0x%08Xu)", bits);
  (void)f;
  return buf;
}

// Helpers for scalar ops: rcp and rsq return exactly 1.0 for 1.0 and a fixed result for 0.0; rsq,
// log and logp use the absolute value. lit starts from (1, 0, 0, 1), sets y to s.x when positive
// and z to pow(s.y, p) when both are positive, with p clamped. logp returns exponent, mantissa in
// [1, 2), log2 and 1: 8.0 gives frexp 0.5 and 4, so (3, 1, 3, 1).
const char kHelpers[] =
    "float qsb_rcp(float x) { return x == 1.0 ? 1.0 : (x == 0.0 ? uintBitsToFloat(0x7F800000u) : 1.0 / x); }\n"
    "float qsb_rsq(float x) { x = abs(x); return x == 1.0 ? 1.0 : (x == 0.0 ? uintBitsToFloat(0x7F800000u) : "
    "inversesqrt(x)); }\n"
    "float qsb_log(float x) { x = abs(x); return x == 0.0 ? uintBitsToFloat(0xFF800000u) : log2(x); }\n"
    "vec4 qsb_lit(vec4 s) {\n"
    "  float p = clamp(s.w, -127.9961, 127.9961);\n"
    "  vec4 r = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "  if (s.x > 0.0) { r.y = s.x; if (s.y > 0.0) r.z = pow(s.y, p); }\n"
    "  return r;\n"
    "}\n"
    "vec4 qsb_logp(float x) {\n"
    "  x = abs(x);\n"
    "  if (x == 0.0) return vec4(uintBitsToFloat(0xFF800000u), 1.0, uintBitsToFloat(0xFF800000u), 1.0);\n"
    "  int e; float m = frexp(x, e);\n"
    "  return vec4(float(e - 1), m * 2.0, log2(x), 1.0);\n"
    "}\n";

class Translator {
 public:
  // One Translator serves one Run, since Scan and the body accumulate into its sets and into out_.
  Translator(const ShaderProgram& p, GlslShader* out, std::string* error) : p_(p), out_(out), error_(error) {}

  bool Run(const TranslateOptions& options) {
    out_->pixel = p_.pixel;
    // ps_1_x changes register rules throughout: constants and results are clamped, and below 1.4
    // texture registers are locals read from interpolated coordinates.
    ps1_ = p_.pixel && p_.major == 1;
    Scan();
    std::ostringstream body;
    int indent = 1;
    const auto& code = p_.instructions;
    for (size_t i = 0; i < code.size(); ++i) {
      const Instruction& ins = code[i];
      std::string line;
      switch (ins.opcode) {
        case OP_NOP:
        case OP_DCL:
        case OP_DEF:
        case OP_DEFI:
        case OP_DEFB:
        case OP_PHASE:
          // Declarations and constants were taken in by Scan and produce no statement.
          continue;
        case OP_REP: {
          // Loop counters are named by nesting depth so nested loops don't collide; iteration
          // counts are clamped to 0..255.
          std::string n = "qsb_k" + std::to_string(loopDepth_++);
          Pad(body, indent) << "for (int " << n << " = 0; " << n << " < clamp(" << IntConst(ins.src[0].index)
                            << ".x, 0, 255); ++" << n << ") {\n";
          ++indent;
          continue;
        }
        case OP_LOOP: {
          std::string n = "qsb_k" + std::to_string(loopDepth_++);
          std::string ic = IntConst(ins.src[1].index);
          // aL is declared by the for statement from the constant's y and stepped by z, so a
          // nested loop's aL hides the outer one inside its body.
          Pad(body, indent) << "for (int " << n << " = 0, aL = " << ic << ".y; " << n << " < clamp(" << ic
                            << ".x, 0, 255); ++" << n << ", aL += " << ic << ".z) {\n";
          ++indent;
          continue;
        }
        case OP_ENDREP:
        case OP_ENDLOOP:
        case OP_ENDIF:
          if (ins.opcode != OP_ENDIF) --loopDepth_;
          --indent;
          Pad(body, indent) << "}\n";
          // Checked after the brace is written; an extra end drops indent below 1 and fails.
          if (indent < 1) return Fail("unbalanced flow control");
          continue;
        case OP_ELSE:
          // Closes the if block one level out and opens the else at the same depth, so indent is
          // unchanged.
          Pad(body, indent - 1) << "} else {\n";
          continue;
        case OP_IF:
          Pad(body, indent) << "if (" << Source(ins.src[0]) << ".x != 0.0) {\n";
          ++indent;
          continue;
        case OP_IFC:
          Pad(body, indent) << "if (" << Compare(ins) << ") {\n";
          ++indent;
          continue;
        case OP_BREAK:
          Pad(body, indent) << "break;\n";
          continue;
        case OP_BREAKC:
          Pad(body, indent) << "if (" << Compare(ins) << ") break;\n";
          continue;
        case OP_TEXKILL: {
          std::string reg = ps1_ && p_.minor < 4 && ins.dst.type == REG_TEXTURE ? TexCoordIn(ins.dst.index)
                                                                                : RegName(ins.dst.type, ins.dst.index);
          if (reg.empty()) return false;
          // Discards the pixel when any of x, y or z is negative; below ps 1.4 a texture register
          // here reads the interpolated coordinate.
          Pad(body, indent) << "if (any(lessThan(" << reg << ".xyz, vec3(0.0)))) discard;\n";
          continue;
        }
        default:
          break;
      }
      if (ins.predicated) return Fail("predicated instructions are not translated");
      std::string expr;
      if (!Expression(ins, &expr)) return false;
      // The pair is evaluated into qsb_t and qsb_t2 before either write, so the second instruction
      // sees its sources as they were before the first wrote; i then skips the partner.
      if (i + 1 < code.size() && code[i + 1].coissue) {
        // A co-issued pair reads its sources before either writes.
        std::string expr2;
        if (!Expression(code[i + 1], &expr2)) return false;
        Pad(body, indent) << "qsb_t = " << expr << ";\n";
        Pad(body, indent) << "qsb_t2 = " << expr2 << ";\n";
        if (!EmitWrite(body, indent, ins, "qsb_t") || !EmitWrite(body, indent, code[i + 1], "qsb_t2")) return false;
        ++i;
        continue;
      }
      Pad(body, indent) << "qsb_t = " << expr << ";\n";
      if (!EmitWrite(body, indent, ins, "qsb_t")) return false;
    }
    if (indent != 1) return Fail("unbalanced flow control");

    // Locals initialises t<n> from qsb_T<n>, but Declarations runs before Locals, so the written
    // texture registers are added to the inputs here.
    for (uint32_t t : texRegs_) texIn_.insert(t);
    std::ostringstream src;
    src << "#version 450 core\n";
    Declarations(src, options);
    src << kHelpers;
    // Without defaultFinish only prototypes are emitted, and the finish functions must come from
    // other source linked with this shader.
    if (options.defaultFinish) {
      src << (p_.pixel ? DefaultPixelFinish() : DefaultVertexFinish());
      if (!p_.pixel) src << "float qsb_FinishPointSize(float size) { return size; }\n";
    } else {
      src << (p_.pixel ? "vec4 qsb_FinishColor(vec4 c);\n"
                       : "vec4 qsb_FinishPosition(vec4 p);\nfloat qsb_FinishPointSize(float size);\n");
    }
    ConstantFunctions(src);
    src << "void main() {\n  vec4 qsb_t, qsb_t2;\n";
    Locals(src);
    src << body.str();
    Epilogue(src);
    src << "}\n";
    out_->source = src.str();
    // The source is stored even after a failure; the return value tells the caller whether to use
    // it.
    return ok_;
  }

 private:
  bool Fail(const std::string& message) {
    // Only the first failure's message is kept; later ones only clear ok_.
    if (error_ && ok_) *error_ = message;
    ok_ = false;
    return false;
  }

  static std::ostream& Pad(std::ostream& o, int indent) {
    for (int k = 0; k < indent; ++k) o << "  ";
    return o;
  }

  void Scan() {
    for (const Instruction& ins : p_.instructions) {
      if (ins.opcode == OP_DCL) {
        // Vertex input declarations are recorded with their usage for location binding; sampler
        // declarations above 15 are ignored.
        if (!p_.pixel && ins.dst.type == REG_INPUT) {
          out_->inputs.push_back({ins.dst.index, ins.usage, ins.usageIndex});
          inputs_.insert(ins.dst.index);
        } else if (ins.dst.type == REG_SAMPLER && ins.dst.index < 16) {
          out_->samplerTypes[ins.dst.index] = ins.textureType;
        }
      }
      // A later def of the same register replaces an earlier one.
      if (ins.opcode == OP_DEF) defs_[ins.dst.index] = ins;
      if (ins.opcode == OP_DEFI) defis_[ins.dst.index] = ins;
      if (ins.opcode == OP_DEFB) defbs_[ins.dst.index] = ins;
      if (ins.hasDest && ins.opcode != OP_DCL && ins.opcode != OP_DEF && ins.opcode != OP_DEFI && ins.opcode != OP_DEFB)
        Note(ins.dst.type, ins.dst.index);
      for (int k = 0; k < ins.srcCount; ++k) {
        const SourceParam& s = ins.src[k];
        Note(s.type, s.index);
        if (s.relative) relative_ = true;
        // Matrix instructions read consecutive rows from the second source; the three following
        // registers are noted whatever the row count, so m3x2 reading rows from r4 also declares
        // r5 to r7.
        if ((ins.opcode >= OP_M4x4 && ins.opcode <= OP_M3x2) && k == 1)
          for (uint32_t r = 1; r < 4; ++r) Note(s.type, s.index + r);
      }
      if (ins.opcode == OP_TEX) {
        // From shader model 2 the sampler is the second source; before that it is the destination
        // register number.
        uint32_t stage = p_.major >= 2 ? ins.src[1].index : ins.dst.index;
        if (stage < 16) out_->samplerMask |= 1u << stage;
      }
      if (ps1_ && (ins.opcode == OP_TEX || ins.opcode == OP_TEXCOORD || ins.opcode == OP_TEXKILL) && p_.minor < 4)
        texIn_.insert(ins.dst.index);
    }
    // Stages sampled without a dcl, as in ps 1.x, are treated as 2D.
    for (int s = 0; s < 16; ++s)
      if ((out_->samplerMask >> s) & 1 && out_->samplerTypes[s] == TEXTURE_UNKNOWN) out_->samplerTypes[s] = TEXTURE_2D;
  }

  // Records a register so Declarations and Locals create it: temps become locals, vertex inputs
  // attributes, pixel inputs colour varyings; pixel texture registers below 1.4 become writable
  // locals, otherwise read-only coordinate inputs. Vertex address registers need nothing, as a0 is
  // always declared.
  void Note(uint8_t type, uint32_t index) {
    switch (type) {
      case REG_TEMP:
        temps_.insert(index);
        break;
      case REG_INPUT:
        if (p_.pixel) {
          colorIn_.insert(index);
        } else {
          inputs_.insert(index);
        }
        break;
      case REG_TEXTURE:  // REG_ADDR in vertex shaders
        if (p_.pixel) {
          if (ps1_ && p_.minor < 4) {
            texRegs_.insert(index);
          } else {
            texIn_.insert(index);
          }
        }
        break;
      default:
        break;
    }
  }

  // Register file names: distinct per stage, as the blocks' members share one
  // name space when the stages are linked.
  std::string C() const { return p_.pixel ? "qsb_pc" : "qsb_vc"; }
  std::string I() const { return p_.pixel ? "qsb_pi" : "qsb_vi"; }
  std::string B() const { return p_.pixel ? "qsb_pb" : "qsb_vb"; }
  // defi and defb values replace the application's registers, as def does.
  std::string IntConst(uint32_t index) {
    if (defis_.count(index)) return "qsb_i" + std::to_string(index);
    // Without a defi the application's register is read, its index masked to 16 entries, so 17
    // reads register 1.
    return I() + "[" + std::to_string(index & 15) + "]";
  }
  std::string BoolConst(uint32_t index) {
    if (defbs_.count(index)) return "qsb_b" + std::to_string(index);
    return B() + "[" + std::to_string(index & 15) + "].x";
  }

  void Declarations(std::ostream& o, const TranslateOptions& options) {
    // The three blocks take consecutive bindings from the stage's float-constant binding: floats,
    // then ints, then bools.
    uint32_t f = p_.pixel ? kPixelConstFBinding : kVertexConstFBinding;
    uint32_t n = p_.pixel ? kPixelConstFCount : kVertexConstFCount;
    const char* stage = p_.pixel ? "PS" : "VS";
    o << "layout(std140, binding = " << f << ") uniform Qsb" << stage << "ConstF { vec4 " << C() << "[" << n
      << "]; };\n";
    o << "layout(std140, binding = " << f + 1 << ") uniform Qsb" << stage << "ConstI { ivec4 " << I() << "[16]; };\n";
    o << "layout(std140, binding = " << f + 2 << ") uniform Qsb" << stage << "ConstB { ivec4 " << B() << "[16]; };\n";
    if (!p_.pixel) {
      for (uint32_t v : inputs_) {
        int location = int(v);
        // By default the attribute location is the input register number; with
        // inputLocationsByUsage it is the one for the dcl usage, and an input with no dcl or a
        // negative usage location gets the constant below.
        if (options.inputLocationsByUsage) {
          location = -1;
          for (const VertexInput& in : out_->inputs)
            if (in.location == v) location = InputLocationForUsage(in.usage, in.usageIndex);
        }
        if (location < 0) {
          // Not fed by any vertex element: the value of a disabled attribute.
          o << "const vec4 v" << v << " = vec4(0.0, 0.0, 0.0, 1.0);\n";
          continue;
        }
        o << "layout(location = " << location << ") in vec4 v" << v << ";\n";
      }
      // Every vertex output is declared, written or not, at the fixed locations the pixel
      // declarations also use for coordinates and colours.
      for (int t = 0; t < 8; ++t)
        o << "layout(location = " << kTexCoordLocation + t << ") out vec4 qsb_T" << t << ";\n";
      o << "layout(location = " << kColorLocation << ") out vec4 qsb_D0;\n";
      o << "layout(location = " << kColorLocation + 1 << ") out vec4 qsb_D1;\n";
      o << "layout(location = " << kFogLocation << ") out float qsb_Fog;\n";
    } else {
      // Pixel inputs are limited to the registers referenced, coordinates 0-7 and colours 0-1;
      // only sampled stages get a sampler, typed from its dcl.
      for (uint32_t t : texIn_)
        if (t < 8) o << "layout(location = " << kTexCoordLocation + t << ") in vec4 qsb_T" << t << ";\n";
      for (uint32_t v : colorIn_)
        if (v < 2) o << "layout(location = " << kColorLocation + v << ") in vec4 qsb_D" << v << ";\n";
      for (int s = 0; s < 16; ++s) {
        if (!((out_->samplerMask >> s) & 1)) continue;
        const char* type = out_->samplerTypes[s] == TEXTURE_CUBE     ? "samplerCube"
                           : out_->samplerTypes[s] == TEXTURE_VOLUME ? "sampler3D"
                                                                     : "sampler2D";
        o << "layout(binding = " << s << ") uniform " << type << " s" << s << ";\n";
      }
      for (int k = 0; k < 4; ++k) o << "layout(location = " << k << ") out vec4 qsb_oC" << k << ";\n";
    }
  }

  void ConstantFunctions(std::ostream& o) {
    for (const auto& [index, ins] : defis_) {
      // defi literals are reinterpreted as signed 32-bit values.
      o << "const ivec4 qsb_i" << index << " = ivec4(" << static_cast<int32_t>(ins.literal[0]) << ", "
        << static_cast<int32_t>(ins.literal[1]) << ", " << static_cast<int32_t>(ins.literal[2]) << ", "
        << static_cast<int32_t>(ins.literal[3]) << ");\n";
    }
    for (const auto& [index, ins] : defbs_)
      o << "const int qsb_b" << index << " = " << (ins.literal[0] ? 1 : 0) << ";\n";
    uint32_t n = p_.pixel ? kPixelConstFCount : kVertexConstFCount;
    // Relative reads: def values first, the register file next, zero outside it.
    o << "vec4 qsb_c(int k) {\n";
    for (const auto& [index, ins] : defs_) {
      o << "  if (k == " << index << ") return vec4(" << Float(ins.literal[0]) << ", " << Float(ins.literal[1]) << ", "
        << Float(ins.literal[2]) << ", " << Float(ins.literal[3]) << ");\n";
    }
    // Example: with def c5, qsb_c(5) returns the literal, qsb_c(7) the uniform entry, and qsb_c(n)
    // or beyond zero.
    o << "  return (k >= 0 && k < " << n << ") ? " << C() << "[k] : vec4(0.0);\n}\n";
  }

  void Locals(std::ostream& o) {
    // Temporaries start at zero so reads before any write are defined.
    for (uint32_t r : temps_) o << "  vec4 r" << r << " = vec4(0.0);\n";
    if (!p_.pixel) {
      o << "  ivec4 a0 = ivec4(0);\n";
      o << "  vec4 oPos = vec4(0.0), oD0 = vec4(0.0), oD1 = vec4(0.0);\n";
      o << "  vec4 oFog = vec4(0.0), oPts = vec4(0.0);\n";
      o << "  vec4 oT0 = vec4(0.0), oT1 = vec4(0.0), oT2 = vec4(0.0), oT3 = vec4(0.0);\n";
      o << "  vec4 oT4 = vec4(0.0), oT5 = vec4(0.0), oT6 = vec4(0.0), oT7 = vec4(0.0);\n";
    } else {
      for (uint32_t t : texRegs_) o << "  vec4 t" << t << " = " << TexCoordIn(t) << ";\n";
      o << "  vec4 oC0 = vec4(0.0), oC1 = vec4(0.0), oC2 = vec4(0.0), oC3 = vec4(0.0);\n";
      // Depth defaults to the rasterised value, so a shader writing depth on only some paths keeps
      // that value on the others.
      o << "  vec4 oDepth = vec4(gl_FragCoord.z);\n";
    }
  }

  void Epilogue(std::ostream& o) {
    if (!p_.pixel) {
      o << "  gl_Position = qsb_FinishPosition(oPos);\n";
      for (int t = 0; t < 8; ++t) o << "  qsb_T" << t << " = oT" << t << ";\n";
      // Colours and the fog factor reach the rasteriser saturated: Direct3D
      // clamps them before interpolation.
      o << "  qsb_D0 = clamp(oD0, 0.0, 1.0);\n  qsb_D1 = clamp(oD1, 0.0, 1.0);\n  qsb_Fog = clamp(oFog.x, 0.0, 1.0);\n";
      bool writesPts = false;
      for (const Instruction& ins : p_.instructions)
        if (ins.hasDest && ins.dst.type == REG_RASTOUT && ins.dst.index == kRastPointSize) writesPts = true;
      // gl_PointSize is only written when some instruction writes the point-size register.
      if (writesPts) o << "  gl_PointSize = qsb_FinishPointSize(oPts.x);\n";
      return;
    }
    if (ps1_) {
      // The ps_1_x colour result is taken from r0.
      o << "  qsb_oC0 = qsb_FinishColor(r0);\n";
      return;
    }
    o << "  qsb_oC0 = qsb_FinishColor(oC0);\n  qsb_oC1 = oC1;\n  qsb_oC2 = oC2;\n  qsb_oC3 = oC3;\n";
    for (const Instruction& ins : p_.instructions)
      if (ins.hasDest && ins.dst.type == REG_DEPTHOUT) {
        // gl_FragDepth is only assigned when some instruction writes the depth output, and then on
        // every path, from oDepth.
        o << "  gl_FragDepth = oDepth.x;\n";
        break;
      }
  }

  std::string TexCoordIn(uint32_t index) {
    // Marks the coordinate as used so it is declared as an input, whichever step of translation
    // asks for it.
    texIn_.insert(index);
    return "qsb_T" + std::to_string(index);
  }

  // The GLSL name of a register as a vec4 value, or "" (with an error).
  std::string RegName(uint8_t type, uint32_t index) {
    std::string n = std::to_string(index);
    switch (type) {
      case REG_TEMP:
        return "r" + n;
      case REG_INPUT:
        // Pixel colour inputs read saturated; indices above 1 fail.
        if (p_.pixel) return index < 2 ? "clamp(qsb_D" + n + ", 0.0, 1.0)" : (Fail("bad colour input"), "");
        return "v" + n;
      case REG_CONST: {
        uint32_t count = p_.pixel ? kPixelConstFCount : kVertexConstFCount;
        // def registers read through qsb_c, which returns the literal; other in-range indices read
        // the uniform array, and out-of-range ones read zero.
        std::string c = defs_.count(index) ? "qsb_c(" + n + ")" : index < count ? C() + "[" + n + "]" : "vec4(0.0)";
        // ps_1_x reads its constants within [-1, 1].
        return ps1_ ? "clamp(" + c + ", -1.0, 1.0)" : c;
      }
      case REG_TEXTURE:  // REG_ADDR
        // In vertex shaders this register type is the address register a0.
        if (!p_.pixel) return "vec4(a0)";
        if (ps1_ && p_.minor < 4) return "t" + n;
        return index < 8 ? TexCoordIn(index) : (Fail("bad texture register"), "");
      case REG_CONSTINT:
        return "vec4(" + IntConst(index) + ")";
      case REG_CONSTBOOL:
        return "vec4(float(" + BoolConst(index) + " != 0))";
      case REG_LOOP:
        return "vec4(float(aL))";
      default:
        Fail("register type " + std::to_string(type) + " cannot be read");
        return "";
    }
  }

  std::string Source(const SourceParam& s, int rowOffset = 0) {
    std::string reg;
    if (s.relative) {
      // Relative reads go through qsb_c, so an index pushed out of range reads zero: c4 indexed by
      // a0.x = 2 calls qsb_c(4 + a0.x) and returns c6.
      std::string rel = s.relType == REG_LOOP ? "aL" : std::string("a0.") + "xyzw"[s.relComponent & 3];
      if (s.type != REG_CONST) return Fail("only constants can be addressed relatively"), "";
      reg = "qsb_c(" + std::to_string(s.index + rowOffset) + " + " + rel + ")";
    } else {
      reg = RegName(s.type, s.index + rowOffset);
    }
    // A failed register read becomes zero so emission can go on; the failure is already recorded.
    if (reg.empty()) return "vec4(0.0)";
    bool identity = s.swizzle[0] == 0 && s.swizzle[1] == 1 && s.swizzle[2] == 2 && s.swizzle[3] == 3;
    std::string v = reg;
    if (!identity) {
      // Non-identity swizzles are applied as a four-letter selector on the parenthesised register.
      v = "(" + reg + ").";
      for (int c = 0; c < 4; ++c) v += "xyzw"[s.swizzle[c] & 3];
    }
    switch (s.modifier) {
      case SRCMOD_NONE:
      case SRCMOD_DZ:  // applied by the texture instructions
      case SRCMOD_DW:
        return v;
      case SRCMOD_NEG:
        return "(-" + v + ")";
      case SRCMOD_BIAS:
        return "(" + v + " - 0.5)";
      case SRCMOD_BIASNEG:
        return "(0.5 - " + v + ")";
      case SRCMOD_SIGN:
        return "(2.0 * " + v + " - 1.0)";
      case SRCMOD_SIGNNEG:
        return "(1.0 - 2.0 * " + v + ")";
      case SRCMOD_COMP:
        return "(1.0 - " + v + ")";
      case SRCMOD_X2:
        return "(2.0 * " + v + ")";
      case SRCMOD_X2NEG:
        return "(-2.0 * " + v + ")";
      case SRCMOD_ABS:
        return "abs(" + v + ")";
      case SRCMOD_ABSNEG:
        return "(-abs(" + v + "))";
      case SRCMOD_NOT:
        return "vec4(equal(" + v + ", vec4(0.0)))";
      default:
        Fail("bad source modifier");
        return v;
    }
  }

  std::string Compare(const Instruction& ins) {
    static const char* const ops[] = {"", ">", "==", ">=", "<", "!=", "<="};
    // control 1 to 6 selects the operator, e.g. 4 gives '<'; anything else fails and leaves an
    // empty operator.
    uint8_t c = ins.control < 7 ? ins.control : 0;
    if (!c) Fail("bad comparison");
    return Source(ins.src[0]) + ".x " + ops[c] + " " + Source(ins.src[1]) + ".x";
  }

  // Divides xy by z or w for the _dz / _dw texture modifiers of ps 1.4.
  std::string Projected(const SourceParam& s, const std::string& v) {
    if (s.modifier == SRCMOD_DZ) return "vec4((" + v + ").xy / (" + v + ").z, (" + v + ").zw)";
    if (s.modifier == SRCMOD_DW) return "vec4((" + v + ").xy / (" + v + ").w, (" + v + ").zw)";
    return v;
  }

  std::string Sample(uint32_t stage, const std::string& coord, uint32_t control) {
    std::string s = "s" + std::to_string(stage);
    // Stages beyond the 16 tracked are sampled as 2D.
    uint8_t type = stage < 16 ? out_->samplerTypes[stage] : uint8_t(TEXTURE_2D);
    bool is2d = type != TEXTURE_CUBE && type != TEXTURE_VOLUME;
    std::string c = "(" + coord + ")";
    // ins.control is compared with the flags shifted down by kControlShift. Projected 2D lookups
    // use textureProj, which divides by the last component; cube and volume lookups divide xyz by
    // w themselves.
    if (control & (kTexldProject >> kControlShift)) {
      if (is2d) return "textureProj(" + s + ", " + c + ")";
      return "texture(" + s + ", " + c + ".xyz / " + c + ".w)";
    }
    std::string xy = is2d ? c + ".xy" : c + ".xyz";
    // Biased lookups pass w as the LOD bias.
    if (control & (kTexldBias >> kControlShift)) return "texture(" + s + ", " + xy + ", " + c + ".w)";
    return "texture(" + s + ", " + xy + ")";
  }

  bool Expression(const Instruction& ins, std::string* e) {
    auto S = [&](int k) { return Source(ins.src[k]); };
    auto splat = [](const std::string& x) { return "vec4(" + x + ")"; };
    // Row k of a matrix is the second source's register plus k; rows past `rows` are 0. m3x2 v0,
    // c10 gives vec4(dot(v0.xyz, c10.xyz), dot(v0.xyz, c11.xyz), 0.0, 0.0).
    auto matrix = [&](int rows, bool four) {
      std::string v = S(0);
      std::string r = "vec4(";
      for (int k = 0; k < 4; ++k) {
        if (k) r += ", ";
        if (k >= rows) {
          r += "0.0";
          continue;
        }
        std::string row = Source(ins.src[1], k);
        r += four ? "dot(" + v + ", " + row + ")" : "dot((" + v + ").xyz, (" + row + ").xyz)";
      }
      return r + ")";
    };
    switch (ins.opcode) {
      case OP_MOV:
      case OP_MOVA:
        *e = S(0);
        break;
      case OP_ADD:
        *e = S(0) + " + " + S(1);
        break;
      case OP_SUB:
        *e = S(0) + " - " + S(1);
        break;
      case OP_MUL:
        *e = S(0) + " * " + S(1);
        break;
      case OP_MAD:
        *e = S(0) + " * " + S(1) + " + " + S(2);
        break;
      case OP_LRP:
        *e = S(0) + " * (" + S(1) + " - " + S(2) + ") + " + S(2);
        break;
      case OP_DP3:
        *e = splat("dot((" + S(0) + ").xyz, (" + S(1) + ").xyz)");
        break;
      case OP_DP4:
        *e = splat("dot(" + S(0) + ", " + S(1) + ")");
        break;
      case OP_DP2ADD:
        *e = splat("dot((" + S(0) + ").xy, (" + S(1) + ").xy) + (" + S(2) + ").w");
        break;
      case OP_MIN:
        *e = "min(" + S(0) + ", " + S(1) + ")";
        break;
      case OP_MAX:
        *e = "max(" + S(0) + ", " + S(1) + ")";
        break;
      case OP_SLT:
        *e = "vec4(lessThan(" + S(0) + ", " + S(1) + "))";
        break;
      case OP_SGE:
        *e = "vec4(greaterThanEqual(" + S(0) + ", " + S(1) + "))";
        break;
      // Scalar instructions read w of the swizzled source and replicate the result to all four
      // components.
      case OP_RCP:
        *e = splat("qsb_rcp((" + S(0) + ").w)");
        break;
      case OP_RSQ:
        *e = splat("qsb_rsq((" + S(0) + ").w)");
        break;
      case OP_EXP:
        *e = splat("exp2((" + S(0) + ").w)");
        break;
      case OP_LOG:
        *e = splat("qsb_log((" + S(0) + ").w)");
        break;
      case OP_EXPP:
        if (p_.major >= 2) {
          *e = splat("exp2((" + S(0) + ").w)");
        } else {
          // Example: w = 2.5 gives (4, 0.5, about 5.66, 1): integer power, fraction, full power
          // and 1.
          std::string w = "(" + S(0) + ").w";
          *e = "vec4(exp2(floor(" + w + ")), " + w + " - floor(" + w + "), exp2(" + w + "), 1.0)";
        }
        break;
      case OP_LOGP:
        *e = p_.major >= 2 ? splat("qsb_log((" + S(0) + ").w)") : "qsb_logp((" + S(0) + ").w)";
        break;
      case OP_LIT:
        *e = "qsb_lit(" + S(0) + ")";
        break;
      case OP_DST:
        *e = "vec4(1.0, (" + S(0) + ").y * (" + S(1) + ").y, (" + S(0) + ").z, (" + S(1) + ").w)";
        break;
      case OP_FRC:
        *e = S(0) + " - floor(" + S(0) + ")";
        break;
      case OP_ABS:
        *e = "abs(" + S(0) + ")";
        break;
      case OP_SGN:
        *e = "sign(" + S(0) + ")";
        break;
      case OP_POW:
        *e = splat("pow(abs((" + S(0) + ").w), (" + S(1) + ").w)");
        break;
      case OP_CRS:
        *e = "vec4(cross((" + S(0) + ").xyz, (" + S(1) + ").xyz), 0.0)";
        break;
      case OP_NRM:
        *e = S(0) + " * qsb_rsq(dot((" + S(0) + ").xyz, (" + S(0) + ").xyz))";
        break;
      case OP_SINCOS:
        *e = "vec4(cos((" + S(0) + ").w), sin((" + S(0) + ").w), 0.0, 0.0)";
        break;
      case OP_M4x4:
        *e = matrix(4, true);
        break;
      case OP_M4x3:
        *e = matrix(3, true);
        break;
      case OP_M3x4:
        *e = matrix(4, false);
        break;
      case OP_M3x3:
        *e = matrix(3, false);
        break;
      case OP_M3x2:
        *e = matrix(2, false);
        break;
      case OP_CND:
        // From ps 1.4 the test is per component; before it, src0.w alone chooses the whole of src1
        // or src2.
        if (p_.major > 1 || p_.minor >= 4) {
          *e = "mix(" + S(2) + ", " + S(1) + ", vec4(greaterThan(" + S(0) + ", vec4(0.5))))";
        } else {
          *e = "((" + S(0) + ").w > 0.5 ? " + S(1) + " : " + S(2) + ")";
        }
        break;
      case OP_CMP:
        *e = "mix(" + S(2) + ", " + S(1) + ", vec4(greaterThanEqual(" + S(0) + ", vec4(0.0))))";
        break;
      case OP_DSX:
        *e = "dFdx(" + S(0) + ")";
        break;
      case OP_DSY:
        *e = "dFdy(" + S(0) + ")";
        break;
      case OP_TEXCOORD:
        if (ps1_ && p_.minor < 4) {
          *e = "vec4(clamp(" + TexCoordIn(ins.dst.index) + ".xyz, 0.0, 1.0), 1.0)";
        } else {
          *e = Projected(ins.src[0], S(0));
        }
        break;
      case OP_TEX:
        // Below ps 1.4 the stage and coordinate both come from the destination register number; ps
        // 1.4 samples stage dst with src0 after _dz/_dw; from shader model 2 the stage is the
        // sampler in src1 and control carries project and bias.
        if (ps1_ && p_.minor < 4) {
          *e = Sample(ins.dst.index, TexCoordIn(ins.dst.index), 0);
        } else if (ps1_) {
          *e = Sample(ins.dst.index, Projected(ins.src[0], S(0)), 0);
        } else {
          *e = Sample(ins.src[1].index, S(0), ins.control);
        }
        break;
      default: {
        const char* name = OpcodeName(ins.opcode, p_.pixel, p_.major);
        return Fail(std::string("instruction '") + (name ? name : "?") + "' is not translated");
      }
    }
    *e = "vec4(" + *e + ")";
    // ok_ also reports failures raised while building sources.
    return ok_;
  }

  bool EmitWrite(std::ostream& o, int indent, const Instruction& ins, const char* value) {
    const DestParam& d = ins.dst;
    std::string v = value;
    if (d.shift) {
      char buf[32];
      // Example: shift 2 scales by 4, shift -1 by 0.5; '%.9g' prints 4 as '4', so '.0' is added to
      // keep a float literal.
      std::snprintf(buf, sizeof(buf), "%.9g", d.shift > 0 ? double(1 << d.shift) : 1.0 / double(1 << -d.shift));
      std::string f = buf;
      if (f.find('.') == std::string::npos && f.find('e') == std::string::npos) f += ".0";
      v = "(" + v + " * " + f + ")";
    }
    if (d.saturate) v = "clamp(" + v + ", 0.0, 1.0)";
    // ps_1_x registers hold the range the caps report, no more.
    else if (ps1_)
      v = "clamp(" + v + ", -" + std::to_string(int(kPixelShader1xMaxValue)) + ".0, " +
          std::to_string(int(kPixelShader1xMaxValue)) + ".0)";
    std::string mask;
    for (int c = 0; c < 4; ++c)
      if (d.mask & (1 << c)) mask += "xyzw"[c];
    // An empty write mask writes nothing but is not an error.
    if (mask.empty()) return true;
    std::string target;
    if (!p_.pixel && d.type == REG_ADDR) {
      // mova rounds to nearest, other writes to a0 round toward minus infinity; results are
      // clamped to ±4096 before conversion.
      const char* conv = ins.opcode == OP_MOVA ? "floor(%s + 0.5)" : "floor(%s)";
      char buf[256];
      std::snprintf(buf, sizeof(buf), conv, v.c_str());
      Pad(o, indent) << "a0." << mask << " = ivec4(clamp(" << buf << ", -4096.0, 4096.0))." << mask << ";\n";
      return true;
    }
    switch (d.type) {
      case REG_TEMP:
        target = "r" + std::to_string(d.index);
        break;
      case REG_TEXTURE:
        if (!(ps1_ && p_.minor < 4)) return Fail("texture registers cannot be written");
        target = "t" + std::to_string(d.index);
        break;
      case REG_RASTOUT:
        // Index 0 is the position, 1 the fog and any other index the point size.
        target = d.index == 0 ? "oPos" : d.index == 1 ? "oFog" : "oPts";
        break;
      case REG_ATTROUT:
        if (d.index > 1) return Fail("bad colour output");
        target = "oD" + std::to_string(d.index);
        break;
      case REG_TEXCRDOUT:
        if (d.index > 7) return Fail("bad texture output");
        target = "oT" + std::to_string(d.index);
        break;
      case REG_COLOROUT:
        if (d.index > 3) return Fail("bad colour output");
        target = "oC" + std::to_string(d.index);
        break;
      case REG_DEPTHOUT:
        target = "oDepth";
        break;
      default:
        return Fail("register type " + std::to_string(d.type) + " cannot be written");
    }
    // Only masked components change, e.g. r0.xz = v.xz.
    Pad(o, indent) << target << "." << mask << " = " << v << "." << mask << ";\n";
    return true;
  }

  const ShaderProgram& p_;
  GlslShader* out_;
  std::string* error_;
  // Cleared by the first Fail and never set again.
  bool ok_ = true;
  bool ps1_ = false;
  bool relative_ = false;
  // Current loop nesting, used to name counters.
  int loopDepth_ = 0;
  // temps_ and inputs_ become locals and attributes; texIn_ and colorIn_ the pixel inputs
  // declared; texRegs_ the texture registers below ps 1.4 held as writable locals.
  std::set<uint32_t> temps_, inputs_, texIn_, texRegs_, colorIn_;
  // def, defi and defb instructions by destination register, iterated in index order when emitted.
  std::map<uint32_t, Instruction> defs_, defis_, defbs_;
};

}  // namespace

bool TranslateToGlsl(const ShaderProgram& program, const TranslateOptions& options, GlslShader* out,
                     std::string* error) {
  *out = GlslShader();
  if (HasSubroutines(program)) {
    // Subroutines share the registers of the main function: their bodies are
    // translated in place of the calls.
    ShaderProgram inlined;
    if (!InlineSubroutines(program, &inlined, error)) return false;
    Translator t(inlined, out, error);
    return t.Run(options);
  }
  Translator t(program, out, error);
  return t.Run(options);
}

}  // namespace shader
