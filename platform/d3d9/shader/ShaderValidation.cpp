// The checks a device makes when a shader is created: which registers each
// version has and how many, what each stage may read and write, the block
// structure of flow control, the colour a version 1 pixel shader must write and the
// version's instruction limit.
#include <cstdio>
#include <vector>

#include "platform/d3d9/shader/ShaderProgram.h"

namespace shader {

namespace {

// Per-version counts of each register file, the capability flags and the slot budget. A count of
// zero makes every index of that file fail CheckIndex, because no index is below zero; for
// example, a vertex 1.x shader gets 0 samplers, so any s# is rejected.
struct VersionLimits {
  // LimitsOf fills these by aggregate initialisation in declaration order, so reordering the
  // fields silently changes every table row.
  uint32_t temps, inputs, floatConsts, textures, samplers, colorOuts, intConsts, boolConsts, labels, outputs;
  bool flowControl;  // call, loop, rep, if and their kin
  bool relative;     // relative addressing of constants (a0 or aL)
  size_t slots;      // instruction slots
};

// Chooses the row by stage and then major version. Any major other than 1 or 2 falls through to
// the 3.0 row of its stage. The minor version separates 1.4 from 1.0–1.3 and 2.x (any nonzero
// minor) from 2.0. For example, ps 1.4 gets 6 temporaries, 6 texture registers and 28 slots, while
// ps 1.1 gets 2, 4 and 12.
VersionLimits LimitsOf(const ShaderProgram& p) {
  if (!p.pixel) {
    if (p.major == 1) return {12, 16, 256, 0, 0, 0, 0, 0, 0, 0, false, true, 128};
    // A vs 2.x shader (minor nonzero) gets 32 temporaries instead of 12. Everything else matches
    // vs 2.0.
    if (p.major == 2) return {p.minor ? 32u : 12u, 16, 256, 0, 0, 0, 16, 16, 16, 0, true, true, 256};
    return {32, 16, 256, 0, 4, 0, 16, 16, 2048, 12, true, true, 512};
  }
  if (p.major == 1)
    return {p.minor == 4 ? 6u : 2u,  2, 8, p.minor == 4 ? 6u : 4u, 0, 0, 0, 0, 0, 0, false, false,
            p.minor == 4 ? 28u : 12u};
  // For pixel 2.0 versus 2.x, only the nonzero minor brings flow control, integer and boolean
  // constants and labels. The slot budget rises from 96 to 512.
  if (p.major == 2)
    return {p.minor ? 32u : 12u,
            2,
            32,
            8,
            16,
            4,
            p.minor ? 16u : 0u,
            p.minor ? 16u : 0u,
            p.minor ? 16u : 0u,
            0,
            p.minor != 0,
            false,
            p.minor ? 512u : 96u};
  // Pixel 3.0 has no t# registers (textures 0), 10 inputs and 224 float constants. Unlike 2.x, it
  // allows relative addressing.
  return {32, 10, 224, 0, 16, 4, 16, 16, 2048, 0, true, true, 512};
}

// Run rejects all of these in any pixel shader of major version 1. PixelOnly also counts them, so
// a vertex shader rejects them too.
bool IsTextureAddressing(uint16_t op) {
  switch (op) {
    case OP_TEXBEM:
    case OP_TEXBEML:
    case OP_TEXREG2AR:
    case OP_TEXREG2GB:
    case OP_TEXREG2RGB:
    case OP_TEXM3x2PAD:
    case OP_TEXM3x2TEX:
    case OP_TEXM3x2DEPTH:
    case OP_TEXM3x3PAD:
    case OP_TEXM3x3TEX:
    case OP_TEXM3x3:
    case OP_TEXM3x3SPEC:
    case OP_TEXM3x3VSPEC:
    case OP_TEXDP3:
    case OP_TEXDP3TEX:
    case OP_TEXDEPTH:
    case OP_BEM:
      return true;
    default:
      return false;
  }
}

// Instructions only the pixel stage has.
bool PixelOnly(uint16_t op) {
  // Opcodes not listed fall through to IsTextureAddressing, so the texture-addressing set is also
  // pixel-only.
  switch (op) {
    case OP_TEXCOORD:
    case OP_TEXKILL:
    case OP_CND:
    case OP_DSX:
    case OP_DSY:
    case OP_TEXLDD:
    case OP_PHASE:
    case OP_DP2ADD:
      return true;
    case OP_TEX:
      return true;
    default:
      return IsTextureAddressing(op);
  }
}

// Instructions only the vertex stage has.
bool VertexOnly(uint16_t op) {
  return op == OP_LIT || op == OP_DST || op == OP_MOVA || op == OP_EXPP || op == OP_LOGP;
}

// Any of these fails in a version whose limits have flowControl false: vertex 1.x, pixel 1.x and
// pixel 2.0.
bool IsFlowControl(uint16_t op) {
  switch (op) {
    case OP_CALL:
    case OP_CALLNZ:
    case OP_LOOP:
    case OP_RET:
    case OP_ENDLOOP:
    case OP_LABEL:
    case OP_REP:
    case OP_ENDREP:
    case OP_IF:
    case OP_IFC:
    case OP_ELSE:
    case OP_ENDIF:
    case OP_BREAK:
    case OP_BREAKC:
    case OP_BREAKP:
      return true;
    default:
      return false;
  }
}

// Instruction slots an instruction takes (the matrix macros expand).
size_t Slots(uint16_t op) {
  // Declarations, constant definitions, phase, label and comment cost nothing. The matrix macros
  // cost one slot per output row. For example, dcl, m4x4 and mov together count 0 + 4 + 1 = 5
  // slots.
  switch (op) {
    case OP_DCL:
    case OP_DEF:
    case OP_DEFI:
    case OP_DEFB:
    case OP_PHASE:
    case OP_LABEL:
    case OP_COMMENT:
      return 0;
    case OP_M4x4:
    case OP_M3x4:
      return 4;
    case OP_M4x3:
    case OP_M3x3:
      return 3;
    case OP_M3x2:
      return 2;
    default:
      return 1;
  }
}

// Each instance runs once. Run walks the instructions in order and sets at_, name_ and loopOpen_
// for each one before CheckSource and CheckDest read them. Fail uses at_ and name_ to say where
// the stream went wrong.
class Validator {
 public:
  Validator(const ShaderProgram& p, std::string* error) : p_(p), limits_(LimitsOf(p)), error_(error) {}

  // Run returns at the first failure, so only one error is reported. Structure, label and slot
  // totals are checked after the walk, because calls may target labels defined later.
  bool Run() {
    size_t slots = 0;
    bool wroteR0 = false, returned = false;
    // A stack of the open blocks. The top holds OP_IF until its else arrives, then OP_ELSE.
    std::vector<uint8_t> blocks;  // OP_IF (or OP_ELSE once seen), OP_LOOP, OP_REP
    // The tables are sized by the version's label count. Label indices are bounds-checked before
    // indexing, so with zero labels every label and call fails as a bad label register.
    std::vector<bool> labelDefined(limits_.labels, false), labelCalled(limits_.labels, false);
    bool inSubroutine = false;
    for (const Instruction& ins : p_.instructions) {
      // These are set first so that any Fail below reports this instruction's token offset and
      // opcode name.
      at_ = ins.tokenOffset;
      const char* name = OpcodeName(ins.opcode, p_.pixel, p_.major);
      name_ = name ? name : "?";
      // The second instruction of a co-issued pair adds no slots.
      if (!ins.coissue) slots += Slots(ins.opcode);  // a co-issued pair shares its slot
      if (p_.pixel && p_.major == 1 && IsTextureAddressing(ins.opcode))
        return Fail("texture-addressing instruction is not supported by this device");
      if (!p_.pixel && PixelOnly(ins.opcode)) return Fail("instruction belongs to pixel shaders");
      if (p_.pixel && VertexOnly(ins.opcode)) return Fail("instruction belongs to vertex shaders");
      if (IsFlowControl(ins.opcode) && !limits_.flowControl) return Fail("no flow control in this version");
      if (ins.predicated && p_.major < 2) return Fail("no predication in this version");
      // `returned` is cleared on the next line, so this only tests the instruction directly after
      // a ret: anything but a label there fails.
      if (returned && ins.opcode != OP_LABEL) return Fail("instruction after ret outside a subroutine");
      returned = false;
      switch (ins.opcode) {
        case OP_IF:
        case OP_IFC:
        case OP_LOOP:
        case OP_REP:
          // Up to 24 blocks may be open. Opening the 25th fails.
          if (blocks.size() >= 24) return Fail("flow control nested too deeply");
          // ifc is pushed as OP_IF, so else and endif treat both kinds of if alike.
          blocks.push_back(ins.opcode == OP_IFC ? uint8_t(OP_IF) : uint8_t(ins.opcode));
          break;
        case OP_ELSE:
          if (blocks.empty() || blocks.back() != OP_IF) return Fail("else outside an if block");
          // The top is replaced by OP_ELSE, so a second else in the same block no longer finds
          // OP_IF and fails.
          blocks.back() = OP_ELSE;
          break;
        case OP_ENDIF:
          if (blocks.empty() || (blocks.back() != OP_IF && blocks.back() != OP_ELSE))
            return Fail("endif outside an if block");
          blocks.pop_back();
          break;
        case OP_ENDLOOP:
        case OP_ENDREP:
          if (blocks.empty() || blocks.back() != (ins.opcode == OP_ENDLOOP ? OP_LOOP : OP_REP))
            return Fail("end of a loop that is not open");
          blocks.pop_back();
          break;
        case OP_BREAK:
        case OP_BREAKC:
        case OP_BREAKP: {
          bool inLoop = false;
          // A break is accepted if any enclosing block is a loop or rep, even when ifs sit between
          // it and the loop.
          for (uint8_t b : blocks) inLoop = inLoop || b == OP_LOOP || b == OP_REP;
          if (!inLoop) return Fail("break outside a loop");
          break;
        }
        case OP_LABEL:
          if (!blocks.empty()) return Fail("label inside a block");
          // returnedMain_ is set by any ret and never cleared. The first label therefore needs an
          // earlier ret. Later labels pass through inSubroutine, which also stays set once true.
          if (!inSubroutine && !returnedMain_) return Fail("label before the main function's ret");
          if (ins.src[0].type != REG_LABEL || ins.src[0].index >= limits_.labels) return Fail("bad label register");
          if (labelDefined[ins.src[0].index]) return Fail("label defined twice");
          labelDefined[ins.src[0].index] = true;
          inSubroutine = true;
          break;
        case OP_RET:
          if (!blocks.empty()) return Fail("ret inside a block");
          returned = true;
          returnedMain_ = true;
          break;
        case OP_CALL:
        case OP_CALLNZ:
          if (ins.src[0].type != REG_LABEL || ins.src[0].index >= limits_.labels) return Fail("bad label register");
          labelCalled[ins.src[0].index] = true;
          break;
        default:
          break;
      }
      // aL may be read inside any subroutine or under an open loop (rep does not count). This is
      // computed after the switch, so a loop instruction's own sources already see its block open,
      // and an endloop's do not.
      loopOpen_ = inSubroutine;
      for (uint8_t b : blocks) loopOpen_ = loopOpen_ || b == OP_LOOP;
      // texkill's register sits in the destination token but is read. Only its type and index are
      // copied, so it is checked by the source rules.
      if (ins.opcode == OP_TEXKILL) {
        // Its parameter is read: a texture coordinate or a temporary.
        SourceParam read;
        read.type = ins.dst.type;
        read.index = ins.dst.index;
        if (!CheckSource(ins, read)) return false;
      } else if (ins.hasDest && !CheckDest(ins)) {
        return false;
      }
      // For call, callnz and label, src[0] is the label register already checked in the switch.
      // Skipping it keeps CheckSource from rejecting REG_LABEL. callnz's condition operand is
      // still checked.
      int first = (ins.opcode == OP_CALL || ins.opcode == OP_CALLNZ || ins.opcode == OP_LABEL) ? 1 : 0;
      for (int k = first; k < ins.srcCount; ++k)
        if (!CheckSource(ins, ins.src[k])) return false;
      if (ins.predicated && ins.predicate.type != REG_PREDICATE) return Fail("predicate is not p0");
      // Any instruction with r0 as its destination counts, wherever it appears, including inside a
      // branch.
      if (ins.hasDest && ins.dst.type == REG_TEMP && ins.dst.index == 0) wroteR0 = true;
    }
    // Errors found after the walk are reported at the end token's offset under the name "end".
    at_ = p_.tokenCount;
    name_ = "end";
    if (!blocks.empty()) return Fail("a block is not closed");
    for (uint32_t l = 0; l < limits_.labels; ++l)
      if (labelCalled[l] && !labelDefined[l]) return Fail("call of a label that is not defined");
    // The budget is checked against the total only after all instructions are counted. For
    // example, 13 slots in ps 1.1 gives "13 instruction slots, more than the version's 12".
    if (slots > limits_.slots) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%zu instruction slots, more than the version's %zu", slots, limits_.slots);
      return Fail(buf);
    }
    // Pixel 1.x shaders have no oC#, so r0 must be written somewhere in the stream.
    if (p_.pixel && p_.major == 1 && !wroteR0) return Fail("r0 (the colour) is never written");
    return true;
  }

 private:
  // Formats "token N (name): message" only when a string was supplied. It always returns false, so
  // checks can `return Fail(...)`.
  bool Fail(const std::string& message) {
    if (error_) *error_ = "token " + std::to_string(at_) + " (" + name_ + "): " + message;
    return false;
  }

  bool CheckIndex(uint32_t index, uint32_t count, const char* what) {
    if (index < count) return true;
    return Fail(std::string(what) + " " + std::to_string(index) + " is not in this version");
  }

  // Relative addressing is checked first, then the register file. Pixel shaders may only use aL.
  // Vertex shaders may use aL or a0, and for a0 only register 0 is allowed; the component it
  // selects is not checked here.
  bool CheckSource(const Instruction& ins, const SourceParam& s) {
    if (s.relative) {
      if (!limits_.relative) return Fail("no relative addressing in this version");
      if (p_.pixel && s.relType != REG_LOOP) return Fail("pixel shaders address relatively by aL only");
      if (s.relType == REG_LOOP && !loopOpen_) return Fail("aL outside a loop");
      if (s.relType != REG_LOOP && s.relType != REG_ADDR) return Fail("bad relative address register");
      if (s.relType == REG_ADDR && s.relIndex != 0) return Fail("bad address register");
    }
    switch (s.type) {
      case REG_TEMP:
        return CheckIndex(s.index, limits_.temps, "r");
      case REG_INPUT:
        return CheckIndex(s.index, limits_.inputs, "v");
      case REG_CONST:
        return CheckIndex(s.index, limits_.floatConsts, "c");
      case REG_CONSTINT:
        // An integer constant may only be a source of loop or rep. Any other reader fails even if
        // the index is in range.
        if (ins.opcode != OP_LOOP && ins.opcode != OP_REP) return Fail("integer constants only count loops");
        return CheckIndex(s.index, limits_.intConsts, "i");
      case REG_CONSTBOOL:
        return CheckIndex(s.index, limits_.boolConsts, "b");
      case REG_SAMPLER:
        return CheckIndex(s.index, limits_.samplers, "s");
      case REG_LOOP:
        if (!loopOpen_) return Fail("aL outside a loop");
        return true;
      case REG_PREDICATE:
        // p0 exists from 2.x (nonzero minor) and in 3.0. Pixel and vertex 2.0 both fail.
        if (p_.major < 2 || (p_.major == 2 && p_.minor == 0)) return Fail("no predicate register in this version");
        return CheckIndex(s.index, 1, "p");
      // REG_ADDR and REG_TEXTURE share the value 3, so the case is written as the number. The
      // stage decides which register it is.
      case 3:  // a0 (vertex) or t# (pixel)
        if (p_.pixel) {
          if (p_.major >= 3) return Fail("no texture registers in this version");
          return CheckIndex(s.index, limits_.textures, "t");
        }
        // a0 is read as an address only (mova writes it).
        return Fail("a0 cannot be read");
      case REG_MISCTYPE:
        if (!p_.pixel || p_.major < 3) return Fail("vPos and vFace are pixel shader 3.0 registers");
        // Register 0 and register 1 are accepted; index 2 and above fail.
        return CheckIndex(s.index, 2, "misc");
      default:
        return Fail("register type " + std::to_string(s.type) + " cannot be read");
    }
  }

  // Writes are checked in three groups. Constant definitions must target their own constant file.
  // dcl may name inputs, samplers, t#, 3.0 outputs and misc registers, none of which an ordinary
  // instruction may write. Every other instruction goes through the final switch.
  bool CheckDest(const Instruction& ins) {
    const DestParam& d = ins.dst;
    // Only a vertex 3.0 shader may address its o# outputs relatively. Every other relative
    // destination fails before any other check.
    if (d.relative && !(p_.major >= 3 && !p_.pixel && d.type == REG_OUTPUT))
      return Fail("no relative addressing of this destination");
    if (ins.opcode == OP_DEF)
      return d.type == REG_CONST ? CheckIndex(d.index, limits_.floatConsts, "c") : Fail("def writes c#");
    if (ins.opcode == OP_DEFI)
      return d.type == REG_CONSTINT ? CheckIndex(d.index, limits_.intConsts, "i") : Fail("defi writes i#");
    if (ins.opcode == OP_DEFB)
      return d.type == REG_CONSTBOOL ? CheckIndex(d.index, limits_.boolConsts, "b") : Fail("defb writes b#");
    if (ins.opcode == OP_DCL) {
      switch (d.type) {
        case REG_INPUT:
          return CheckIndex(d.index, limits_.inputs, "v");
        case REG_SAMPLER:
          return CheckIndex(d.index, limits_.samplers, "s");
        case 3:
          return p_.pixel ? CheckIndex(d.index, limits_.textures, "t") : Fail("a0 cannot be declared");
        case REG_OUTPUT:
          return !p_.pixel && p_.major >= 3 ? CheckIndex(d.index, limits_.outputs, "o") : Fail("bad declaration");
        case REG_MISCTYPE:
          return p_.pixel && p_.major >= 3 ? CheckIndex(d.index, 2, "misc") : Fail("bad declaration");
        default:
          return Fail("register type " + std::to_string(d.type) + " cannot be declared");
      }
    }
    switch (d.type) {
      case REG_TEMP:
        return CheckIndex(d.index, limits_.temps, "r");
      case REG_PREDICATE:
        if (ins.opcode != OP_SETP) return Fail("only setp writes p0");
        return CheckIndex(d.index, 1, "p");
      case 3:
        if (p_.pixel) {
          // t# take results only as the destination of the version 1.0-1.3 texture instructions.
          if (p_.major != 1 || p_.minor == 4) return Fail("texture registers cannot be written");
          return CheckIndex(d.index, limits_.textures, "t");
        }
        // From vertex 2.0, only mova writes a0. Version 1 also accepts mov.
        if (ins.opcode != OP_MOVA && !(p_.major == 1 && ins.opcode == OP_MOV)) return Fail("a0 is written by mova");
        return CheckIndex(d.index, 1, "a");
      case REG_RASTOUT:
        if (p_.pixel) return Fail("oPos, oFog and oPts are vertex shader outputs");
        if (p_.major >= 3) return Fail("no oPos in this version");
        // The three rasteriser outputs are numbered 0–2, matching kRastPosition, kRastFog and
        // kRastPointSize.
        return CheckIndex(d.index, 3, "rasteriser output");
      case REG_ATTROUT:
        if (p_.pixel) return Fail("oD# are vertex shader outputs");
        if (p_.major >= 3) return Fail("no oD# in this version");
        return CheckIndex(d.index, 2, "oD");
      case REG_TEXCRDOUT:  // oT# (and o# in version 3.0)
        if (p_.pixel) return Fail("oT# are vertex shader outputs");
        // Before 3.0, eight oT# are allowed. In 3.0 the same register type is o#, limited by the
        // version's outputs count of 12.
        return CheckIndex(d.index, p_.major >= 3 ? limits_.outputs : 8u, "oT");
      case REG_COLOROUT:
        if (!p_.pixel) return Fail("oC# are pixel shader outputs");
        if (p_.major < 2) return Fail("no oC# in this version (r0 is the colour)");
        return CheckIndex(d.index, limits_.colorOuts, "oC");
      case REG_DEPTHOUT:
        if (!p_.pixel) return Fail("oDepth is a pixel shader output");
        if (p_.major < 2) return Fail("no oDepth in this version");
        return CheckIndex(d.index, 1, "oDepth");
      default:
        return Fail("register type " + std::to_string(d.type) + " cannot be written");
    }
  }

  const ShaderProgram& p_;
  VersionLimits limits_;
  std::string* error_;
  size_t at_ = 0;
  std::string name_;
  // These are members rather than Run locals because CheckSource reads loopOpen_. returnedMain_
  // stays set for the rest of the walk.
  bool loopOpen_ = false;
  bool returnedMain_ = false;
};

}  // namespace

// A fresh Validator per call means no state carries between shaders. error may be null, in which
// case only the result is returned.
bool ValidateShader(const ShaderProgram& program, std::string* error) {
  return Validator(program, error).Run();
}

}  // namespace shader
