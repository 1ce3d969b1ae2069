/*
 * Turns shader assembly text into the token stream the shader code reads. Assemble feeds each line
 * to Line, which strips ';' comments and reads the version from the first non-blank line through
 * Version. Version sets pixel_, major_ and minor_, and every later check depends on them. Line
 * then splits the mnemonic into an opcode and '_' modifiers, parses the destination with
 * ParseDest, any literals, and the sources with ParseSource. ParseDest and ParseSource both go
 * through ParseRegister and CheckRegister. Each valid line appends an instruction token and its
 * parameters to tokens_; any error empties the stream, and success ends it with the end token.
 */
#include "platform/d3dx9/ShaderAssembler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3d9/shader/ShaderTokens.h"

using namespace shader;

// Filled by ParseRegister. relType, relIndex and relComponent name the address register and
// component used when relative is set.
struct CShaderAssembler::Register {
  uint32_t type = REG_TEMP;
  uint32_t index = 0;
  bool relative = false;
  uint32_t relType = REG_ADDR;
  uint32_t relIndex = 0;
  uint32_t relComponent = 0;
  std::string name;  // as written, for messages
};

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool StartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

// Accepts both xyzw and rgba. -1 ends the scan of a mask or swizzle.
int ComponentIndex(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x':
    case 'r':
      return 0;
    case 'y':
    case 'g':
      return 1;
    case 'z':
    case 'b':
      return 2;
    case 'w':
    case 'a':
      return 3;
    default:
      return -1;
  }
}

// control is the value placed in the instruction token's control field after shifting by
// kControlShift in Line.
struct Mnemonic {
  const char* name;
  uint16_t opcode;
  uint8_t control;
};

// Mnemonics whose spelling is not the opcode table's name.
constexpr Mnemonic kAliases[] = {
    {"tex", OP_TEX, 0},
    {"texld", OP_TEX, 0},
    {"texldp", OP_TEX, kTexldProject >> kControlShift},
    {"texldb", OP_TEX, kTexldBias >> kControlShift},
    {"texcrd", OP_TEXCOORD, 0},
};

// A name's position in this list is its usage code in the dcl token: "texcoord" is 5.
constexpr const char* kUsageNames[] = {"position", "blendweight", "blendindices", "normal",     "psize",
                                       "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                       "color",    "fog",         "depth",        "sample"};

// Aliases are tried first, then table names up to OP_BREAKP. OP_TEX and OP_DCL are skipped there
// because the aliases and the dcl parsing cover their spellings.
bool LookupOpcode(const std::string& name, uint16_t* opcode, uint8_t* control) {
  for (const Mnemonic& m : kAliases) {
    if (name == m.name) {
      *opcode = m.opcode;
      *control = m.control;
      return true;
    }
  }
  for (uint32_t op = 0; op <= OP_BREAKP; ++op) {
    const char* n = OpcodeName(static_cast<uint16_t>(op), false, 2);
    if (n && name == n && op != OP_TEX && op != OP_DCL) {
      *opcode = static_cast<uint16_t>(op);
      *control = 0;
      return true;
    }
  }
  if (name == "phase") {
    *opcode = OP_PHASE;
    *control = 0;
    return true;
  }
  return false;
}

int ComparisonCode(const std::string& s) {
  // The index 1 to 6 becomes the control field of ifc, breakc and setp; 0 means no comparison, so
  // "gt" gives 1.
  static const char* const names[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
  for (int i = 1; i < 7; ++i)
    if (s == names[i]) return i;
  return 0;
}

// Splits operands at commas outside brackets.
std::vector<std::string_view> SplitOperands(std::string_view s) {
  // Depth counts brackets, so "c[a0.x+1], r0" splits into two operands.
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '[' || s[i] == '(') ++depth;
    if (s[i] == ']' || s[i] == ')') --depth;
    if (s[i] == ',' && depth == 0) {
      out.push_back(TrimBlanks(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string_view last = TrimBlanks(s.substr(start));
  // A trailing empty operand is kept after a comma, so "mov r0," has two operands and fails the
  // count check; empty text gives none.
  if (!last.empty() || !out.empty()) out.push_back(last);
  return out;
}

bool ParseUnsigned(std::string_view* s, uint32_t* value) {
  size_t n = 0;
  uint64_t v = 0;
  while (n < s->size() && std::isdigit(static_cast<unsigned char>((*s)[n]))) {
    v = v * 10 + static_cast<uint32_t>((*s)[n] - '0');
    // The cap stops the value from growing past 24 bits, so larger numbers fail instead of
    // wrapping.
    if (v > 0xFFFFFF) return false;
    ++n;
  }
  if (n == 0) return false;
  *value = static_cast<uint32_t>(v);
  s->remove_prefix(n);
  return true;
}

}  // namespace

// Returns false so callers can write "return Error(...)".
bool CShaderAssembler::Error(const std::string& message) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "(%d): error: ", line_);
  errors_.push_back(buf + message);
  return false;
}

bool CShaderAssembler::Assemble(std::string_view text) {
  tokens_.clear();
  errors_.clear();
  haveVersion_ = false;
  line_ = 0;
  size_t pos = 0;
  // The "<=" makes the last piece count as a line even without a final newline; empty text is one
  // empty line.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    ++line_;
    Line(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // A missing version is reported only when nothing else failed.
  if (!haveVersion_ && errors_.empty()) Error("no shader version line (vs_1_1, ps_2_0, ...)");
  if (!errors_.empty()) {
    tokens_.clear();
    return false;
  }
  tokens_.push_back(kEndToken);
  return true;
}

bool CShaderAssembler::Version(std::string_view word) {
  std::string w = Lower(word);
  // Needs exactly six characters with the same separator twice, so "vs_1_1" and "vs.1.1" pass but
  // "vs_1.1" does not.
  if (w.size() != 6 || (w[2] != '.' && w[2] != '_') || w[4] != w[2])
    return Error("bad shader version '" + std::string(word) + "'");
  bool pixel;
  if (StartsWith(w, "vs")) {
    pixel = false;
  } else if (StartsWith(w, "ps")) {
    pixel = true;
  } else {
    return Error("bad shader version '" + std::string(word) + "'");
  }
  if (!std::isdigit(static_cast<unsigned char>(w[3])) || !std::isdigit(static_cast<unsigned char>(w[5])))
    return Error("bad shader version '" + std::string(word) + "'");
  uint32_t major = w[3] - '0', minor = w[5] - '0';
  // Accepted versions are ps 1.1 to 1.4, ps 2.0, vs 1.1 and vs 2.0. Others, such as vs_3_0, are
  // rejected here.
  bool ok = pixel ? ((major == 1 && minor >= 1 && minor <= 4) || (major == 2 && minor == 0))
                  : ((major == 1 && minor == 1) || (major == 2 && minor == 0));
  if (!ok) return Error("unsupported shader version '" + std::string(word) + "'");
  pixel_ = pixel;
  major_ = major;
  minor_ = minor;
  haveVersion_ = true;
  // The version token is the first word of the stream.
  tokens_.push_back(pixel ? PixelVersion(major, minor) : VertexVersion(major, minor));
  return true;
}

bool CShaderAssembler::Allowed(uint16_t op) const {
  bool vs = !pixel_;
  bool ps1 = pixel_ && major_ == 1;
  bool ps2 = pixel_ && major_ == 2;
  switch (op) {
    case OP_NOP:
    case OP_MOV:
    case OP_ADD:
    case OP_SUB:
    case OP_MAD:
    case OP_MUL:
    case OP_DP3:
    case OP_DP4:
    case OP_DEF:
      return true;
    case OP_RCP:
    case OP_RSQ:
    case OP_MIN:
    case OP_MAX:
    case OP_EXP:
    case OP_LOG:
    case OP_FRC:
    case OP_M4x4:
    case OP_M4x3:
    case OP_M3x4:
    case OP_M3x3:
    case OP_M3x2:
    case OP_DCL:
      return vs || ps2 || (op == OP_DCL && false);
    case OP_SLT:
    case OP_SGE:
    case OP_LIT:
    case OP_DST:
    case OP_EXPP:
    case OP_LOGP:
      return vs;
    case OP_LRP:
      // lrp exists in every pixel version and in vertex version 2.
      return ps1 || ps2 || (vs && major_ >= 2);
    case OP_POW:
    case OP_CRS:
    case OP_ABS:
    case OP_NRM:
    case OP_SINCOS:
      return ps2 || (vs && major_ >= 2);
    case OP_MOVA:
    case OP_SGN:
    case OP_CALL:
    case OP_CALLNZ:
    case OP_LOOP:
    case OP_RET:
    case OP_ENDLOOP:
    case OP_LABEL:
    case OP_REP:
    case OP_ENDREP:
    case OP_IF:
    case OP_ELSE:
    case OP_ENDIF:
    case OP_DEFB:
    case OP_DEFI:
      return vs && major_ >= 2;
    case OP_CMP:
      return ps2 || (ps1 && minor_ >= 2);
    case OP_DP2ADD:
      return ps2;
    case OP_CND:
    case OP_TEXCOORD:
      return ps1;
    case OP_TEXKILL:
    case OP_TEX:
      return pixel_;
    case OP_BEM:
    case OP_PHASE:
      return ps1 && minor_ == 4;
    case OP_TEXBEM:
    case OP_TEXBEML:
    case OP_TEXREG2AR:
    case OP_TEXREG2GB:
    case OP_TEXM3x2PAD:
    case OP_TEXM3x2TEX:
    case OP_TEXM3x3PAD:
    case OP_TEXM3x3TEX:
    case OP_TEXM3x3SPEC:
    case OP_TEXM3x3VSPEC:
      return ps1 && minor_ <= 3;
    case OP_TEXREG2RGB:
    case OP_TEXDP3TEX:
    case OP_TEXM3x2DEPTH:
    case OP_TEXDP3:
    case OP_TEXM3x3:
      return ps1 && minor_ >= 2 && minor_ <= 3;
    case OP_TEXDEPTH:
      return ps1 && minor_ == 4;
    default:
      return false;
  }
}

// Reads the letters as the register name, then an optional number, then an optional bracket index.
// *text advances only on success.
bool CShaderAssembler::ParseRegister(std::string_view* text, Register* reg) {
  std::string_view s = *text;
  size_t n = 0;
  while (n < s.size() && std::isalpha(static_cast<unsigned char>(s[n]))) ++n;
  std::string name = Lower(s.substr(0, n));
  s.remove_prefix(n);
  uint32_t index = 0;
  bool hasIndex = ParseUnsigned(&s, &index);
  // The name is the source spelling up to the number, used in messages.
  reg->name = std::string(text->substr(0, text->size() - s.size()));
  reg->relative = false;

  bool needIndex = true;
  if (name == "r") {
    reg->type = REG_TEMP;
  } else if (name == "v") {
    reg->type = REG_INPUT;
  } else if (name == "c") {
    reg->type = REG_CONST;
  } else if (name == "a" && !pixel_) {
    reg->type = REG_ADDR;
  } else if (name == "t" && pixel_) {
    reg->type = REG_TEXTURE;
  } else if (name == "s" && pixel_ && major_ >= 2) {
    reg->type = REG_SAMPLER;
  } else if (name == "i" && major_ >= 2) {
    reg->type = REG_CONSTINT;
  } else if (name == "b" && major_ >= 2) {
    reg->type = REG_CONSTBOOL;
  } else if (name == "l" && major_ >= 2) {
    reg->type = REG_LABEL;  // the label of a subroutine (label, call, callnz)
  } else if (name == "al" && !pixel_ && major_ >= 2) {
    reg->type = REG_LOOP;
    needIndex = false;
  } else if (name == "opos" && !pixel_) {
    reg->type = REG_RASTOUT;
    index = kRastPosition;
    needIndex = false;
  } else if (name == "ofog" && !pixel_) {
    reg->type = REG_RASTOUT;
    index = kRastFog;
    needIndex = false;
  } else if (name == "opts" && !pixel_) {
    reg->type = REG_RASTOUT;
    index = kRastPointSize;
    needIndex = false;
  } else if (name == "od" && !pixel_) {
    reg->type = REG_ATTROUT;
  } else if (name == "ot" && !pixel_) {
    reg->type = REG_TEXCRDOUT;
  } else if (name == "oc" && pixel_ && major_ >= 2) {
    reg->type = REG_COLOROUT;
  } else if (name == "odepth" && pixel_ && major_ >= 2) {
    reg->type = REG_DEPTHOUT;
    needIndex = false;
  } else {
    return Error("unknown register '" + reg->name + "'");
  }
  // Names with a fixed register reject a number, so "opos0" is an error.
  if (!needIndex && hasIndex) return Error("unknown register '" + reg->name + "'");
  reg->index = index;

  // Bracketed index: c[n], c[n+m], c[a0.x+n], c9[a0.x], c[aL+n].
  if (!s.empty() && s.front() == '[') {
    // Only constant registers take a bracket index.
    if (reg->type != REG_CONST) return Error("register '" + reg->name + "' cannot be indexed");
    size_t close = s.find(']');
    if (close == std::string_view::npos) return Error("missing ']' after '" + reg->name + "'");
    std::string_view inner = s.substr(1, close - 1);
    s.remove_prefix(close + 1);
    // A number before the bracket is the first term: c9[a0.x] gives base 9 and is relative, and
    // c[2+3] gives 5.
    long sum = hasIndex ? static_cast<long>(index) : 0;
    bool haveTerm = hasIndex;
    int sign = 1;
    bool expectTerm = true;
    while (true) {
      inner = TrimBlanks(inner);
      if (inner.empty()) break;
      // Terms and signs must alternate; expectTerm says which comes next.
      if (!expectTerm) {
        if (inner.front() == '+') {
          sign = 1;
        } else if (inner.front() == '-') {
          sign = -1;
        } else {
          return Error("bad constant index '[" + std::string(inner) + "'");
        }
        inner.remove_prefix(1);
        expectTerm = true;
        continue;
      }
      if (std::isdigit(static_cast<unsigned char>(inner.front()))) {
        uint32_t v;
        if (!ParseUnsigned(&inner, &v)) return Error("bad constant index");
        sum += sign * static_cast<long>(v);
      } else {
        size_t k = 0;
        while (k < inner.size() && std::isalnum(static_cast<unsigned char>(inner[k]))) ++k;
        std::string rn = Lower(inner.substr(0, k));
        inner.remove_prefix(k);
        // At most one address register is allowed, and it cannot be subtracted, so c[5-a0.x] is
        // rejected.
        if (reg->relative || sign < 0) return Error("bad relative address in '" + reg->name + "'");
        if (rn == "a0") {
          reg->relType = REG_ADDR;
          reg->relIndex = 0;
          reg->relComponent = 0;
          if (!inner.empty() && inner.front() == '.') {
            if (inner.size() < 2 || ComponentIndex(inner[1]) < 0) return Error("bad address register component");
            reg->relComponent = static_cast<uint32_t>(ComponentIndex(inner[1]));
            inner.remove_prefix(2);
          }
          // In version 1 only a0.x can address constants.
          if (major_ < 2 && reg->relComponent != 0) return Error("vs_1_1 addresses constants with a0.x only");
        } else if (rn == "al" && !pixel_ && major_ >= 2) {
          reg->relType = REG_LOOP;
          reg->relIndex = 0;
          reg->relComponent = 0;
        } else {
          return Error("bad relative address register '" + rn + "'");
        }
        if (pixel_) return Error("pixel shaders cannot address constants relatively");
        reg->relative = true;
      }
      haveTerm = true;
      expectTerm = false;
    }
    // Empty brackets and a trailing sign fail: "c[]" and "c[1+]".
    if (!haveTerm || expectTerm) return Error("bad constant index in '" + reg->name + "'");
    // The sum must lie in 0..0x7FF.
    if (sum < 0 || sum > 0x7FF) return Error("constant index out of range");
    reg->index = static_cast<uint32_t>(sum);
    hasIndex = true;
  }
  if (needIndex && !hasIndex) return Error("register '" + reg->name + "' needs a number");
  if (reg->index > kRegNumMask) return Error("register number out of range");
  *text = s;
  return true;
}

// Version limits on register numbers and on reading or writing. Relative registers skip the number
// bound because their index is an offset, and with validate_ off everything passes.
bool CShaderAssembler::CheckRegister(const Register& reg, bool dest) {
  if (!validate_) return true;
  uint32_t limit = 0;
  bool ps1 = pixel_ && major_ == 1;
  switch (reg.type) {
    case REG_TEMP:
      // For example, ps_1_4 has r0 to r5, other ps_1_x versions r0 and r1, and the rest have r0 to
      // r11.
      limit = ps1 ? (minor_ == 4 ? 6 : 2) : 12;
      break;
    case REG_INPUT:
      limit = pixel_ ? 2 : 16;
      break;
    case REG_CONST:
      limit = ps1 ? 8 : (pixel_ ? 32 : 8192);
      break;
    case REG_ADDR:  // also REG_TEXTURE
      // Texture limits are t0 to t3 in ps_1_1 to ps_1_3, t0 to t5 in ps_1_4, and t0 to t7 in
      // ps_2_0; vertex shaders have only a0.
      limit = pixel_ ? (ps1 ? (minor_ == 4 ? 6 : 4) : 8) : 1;
      break;
    case REG_RASTOUT:
      limit = 3;
      break;
    case REG_ATTROUT:
      limit = 2;
      break;
    case REG_TEXCRDOUT:
      limit = 8;
      break;
    case REG_SAMPLER:
    case REG_CONSTINT:
    case REG_CONSTBOOL:
    case REG_LABEL:
      limit = 16;
      break;
    case REG_COLOROUT:
      limit = 4;
      break;
    default:
      limit = 1;
      break;
  }
  if (reg.index >= limit && !reg.relative) return Error("register '" + reg.name + "' out of range");
  if (dest) {
    bool writable = true;
    if (reg.type == REG_INPUT || reg.type == REG_CONST || reg.type == REG_SAMPLER || reg.type == REG_CONSTINT ||
        reg.type == REG_CONSTBOOL || reg.type == REG_LOOP || reg.type == REG_LABEL)
      writable = false;
    // Texture registers can be written in ps_1_x but not in ps_2_0.
    if (pixel_ && major_ >= 2 && reg.type == REG_TEXTURE) writable = false;
    if (!writable) return Error("register '" + reg.name + "' cannot be written");
  } else {
    bool readable = !(reg.type == REG_RASTOUT || reg.type == REG_ATTROUT || reg.type == REG_TEXCRDOUT ||
                      reg.type == REG_COLOROUT || reg.type == REG_DEPTHOUT);
    // A vertex address register can be read only from version 2.
    if (!pixel_ && reg.type == REG_ADDR) readable = major_ >= 2;
    if (!readable) return Error("register '" + reg.name + "' cannot be read");
  }
  return true;
}

bool CShaderAssembler::ParseDest(std::string_view text, uint32_t* token, Register* reg) {
  std::string_view s = TrimBlanks(text);
  if (!ParseRegister(&s, reg)) return false;
  uint32_t mask = 0xF;
  s = TrimBlanks(s);
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    mask = 0;
    int last = -1;
    while (!s.empty() && ComponentIndex(s.front()) >= 0) {
      int c = ComponentIndex(s.front());
      // Components must rise strictly, so ".yx" and ".xx" are rejected; without a mask all four
      // are written (0xF).
      if (c <= last) return Error("bad write mask on '" + reg->name + "'");
      mask |= 1u << c;
      last = c;
      s.remove_prefix(1);
    }
    if (mask == 0) return Error("bad write mask on '" + reg->name + "'");
  }
  if (!TrimBlanks(s).empty()) return Error("unexpected '" + std::string(TrimBlanks(s)) + "' after '" + reg->name + "'");
  // Destinations cannot use a bracket with an address register.
  if (reg->relative) return Error("destination '" + reg->name + "' cannot be addressed relatively");
  *token = kParamBit | EncodeRegisterType(reg->type) | reg->index | (mask << kWriteMaskShift);
  return true;
}

bool CShaderAssembler::ParseSource(std::string_view text, std::vector<uint32_t>* tokens, Register* reg) {
  std::string_view s = TrimBlanks(text);
  bool neg = false, comp = false, logicalNot = false;
  if (!s.empty() && s.front() == '-') {
    neg = true;
    s = TrimBlanks(s.substr(1));
  }
  // A leading '1' followed by '-' marks a complement. Otherwise the '1' stays and ParseRegister
  // fails because there are no letters.
  if (!s.empty() && s.front() == '1') {
    std::string_view t = TrimBlanks(s.substr(1));
    if (!t.empty() && t.front() == '-') {
      comp = true;
      s = TrimBlanks(t.substr(1));
    }
  }
  if (!s.empty() && s.front() == '!') {
    logicalNot = true;
    s = TrimBlanks(s.substr(1));
  }
  if (!ParseRegister(&s, reg)) return false;
  uint32_t swizzle = kSwizzleIdentity;
  std::string suffix;
  while (!s.empty()) {
    if (s.front() == '.') {
      s.remove_prefix(1);
      int comps[4];
      int n = 0;
      // At most four components are read; a fifth letter is left and reported as unexpected.
      while (!s.empty() && n < 4 && ComponentIndex(s.front()) >= 0) {
        comps[n++] = ComponentIndex(s.front());
        s.remove_prefix(1);
      }
      if (n == 0) return Error("bad swizzle on '" + reg->name + "'");
      swizzle = 0;
      // Each component takes two bits, and a short swizzle repeats its last component: ".x" is
      // xxxx, and ".xy" is xyyy.
      for (int c = 0; c < 4; ++c) swizzle |= static_cast<uint32_t>(comps[c < n ? c : n - 1]) << (2 * c);
    } else if (s.front() == '_') {
      s.remove_prefix(1);
      size_t k = 0;
      while (k < s.size() && std::isalnum(static_cast<unsigned char>(s[k]))) ++k;
      if (!suffix.empty()) return Error("more than one source modifier on '" + reg->name + "'");
      suffix = Lower(s.substr(0, k));
      s.remove_prefix(k);
    } else {
      break;
    }
  }
  if (!TrimBlanks(s).empty()) return Error("unexpected '" + std::string(TrimBlanks(s)) + "' after '" + reg->name + "'");

  uint32_t mod = SRCMOD_NONE;
  if (suffix.empty()) {
    // A leading '-' combines with the suffix into one modifier. The _dz, _db, _dw and _da suffixes
    // do not accept it.
    mod = neg ? SRCMOD_NEG : SRCMOD_NONE;
  } else if (suffix == "bias") {
    mod = neg ? SRCMOD_BIASNEG : SRCMOD_BIAS;
  } else if (suffix == "bx2") {
    mod = neg ? SRCMOD_SIGNNEG : SRCMOD_SIGN;
  } else if (suffix == "x2") {
    mod = neg ? SRCMOD_X2NEG : SRCMOD_X2;
  } else if (suffix == "abs") {
    mod = neg ? SRCMOD_ABSNEG : SRCMOD_ABS;
  } else if ((suffix == "dz" || suffix == "db") && !neg) {
    mod = SRCMOD_DZ;
  } else if ((suffix == "dw" || suffix == "da") && !neg) {
    mod = SRCMOD_DW;
  } else {
    return Error("bad source modifier '_" + suffix + "' on '" + reg->name + "'");
  }
  // '1-' stands alone; "1-r0_bias" is rejected.
  if (comp) {
    if (mod != SRCMOD_NONE) return Error("'1-' cannot be combined with another modifier");
    mod = SRCMOD_COMP;
  }
  if (logicalNot) {
    if (mod != SRCMOD_NONE || reg->type != REG_CONSTBOOL) return Error("'!' applies to boolean constants only");
    mod = SRCMOD_NOT;
  }
  uint32_t tok =
      kParamBit | EncodeRegisterType(reg->type) | reg->index | (swizzle << kSwizzleShift) | (mod << kSrcModShift);
  if (reg->relative) tok |= kRelative;
  tokens->push_back(tok);
  // From version 2 a relative source is followed by a token naming the address register. Version 1
  // uses only the kRelative bit.
  if (reg->relative && major_ >= 2) {
    // a0 names its component replicated; aL is written with the full .xyzw.
    uint32_t c = reg->relComponent;
    // a0 gets its component replicated: a0.y gives c = 1 and swizzle 0x55. 0xE4 is xyzw in order.
    uint32_t rep = reg->relType == REG_LOOP ? 0xE4u : c | (c << 2) | (c << 4) | (c << 6);
    tokens->push_back(kParamBit | EncodeRegisterType(reg->relType) | reg->relIndex | (rep << kSwizzleShift));
  }
  return true;
}

void CShaderAssembler::Line(std::string_view text) {
  size_t semi = text.find(';');
  // Everything after ';' is dropped.
  if (semi != std::string_view::npos) text = text.substr(0, semi);
  text = TrimBlanks(text);
  if (text.empty()) return;
  // The first non-blank line must begin with the version; the rest of that line may hold an
  // instruction.
  if (!haveVersion_) {
    size_t k = 0;
    while (k < text.size() && !std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    if (!Version(text.substr(0, k))) return;
    text = TrimBlanks(text.substr(k));
    if (text.empty()) return;
  }
  bool coissue = false;
  // A leading '+' marks a co-issued instruction.
  if (text.front() == '+') {
    coissue = true;
    text = TrimBlanks(text.substr(1));
  }
  size_t k = 0;
  while (k < text.size() && !std::isspace(static_cast<unsigned char>(text[k]))) ++k;
  std::string word = Lower(text.substr(0, k));
  std::vector<std::string_view> operands = SplitOperands(TrimBlanks(text.substr(k)));

  uint16_t opcode = 0;
  uint8_t control = 0;
  uint32_t usageToken = kParamBit;
  std::vector<std::string> mods;
  if (StartsWith(word, "dcl")) {
    opcode = OP_DCL;
    std::string rest = word.substr(3);
    // Both "dcl_texcoord" and "dcltexcoord" are read. A bare "dcl" leaves the usage token with no
    // usage bits.
    if (!rest.empty() && rest[0] == '_') rest.erase(0, 1);
    if (!rest.empty()) {
      if (rest == "2d") {
        usageToken |= static_cast<uint32_t>(TEXTURE_2D) << kDclTextureTypeShift;
      } else if (rest == "cube") {
        usageToken |= static_cast<uint32_t>(TEXTURE_CUBE) << kDclTextureTypeShift;
      } else if (rest == "volume") {
        usageToken |= static_cast<uint32_t>(TEXTURE_VOLUME) << kDclTextureTypeShift;
      } else {
        size_t d = rest.size();
        while (d > 0 && std::isdigit(static_cast<unsigned char>(rest[d - 1]))) --d;
        std::string usage = rest.substr(0, d);
        uint32_t usageIndex = d < rest.size() ? static_cast<uint32_t>(std::atoi(rest.c_str() + d)) : 0;
        int found = -1;
        for (int u = 0; u < 14; ++u)
          if (usage == kUsageNames[u]) found = u;
        if (found < 0 || usageIndex > 15) {
          Error("unknown declaration '" + word + "'");
          return;
        }
        usageToken |= static_cast<uint32_t>(found) | (usageIndex << kDclUsageIndexShift);
      }
    }
  } else {
    std::vector<std::string> parts;
    size_t start = 0;
    // The word is split at underscores: "mad_sat_x2" gives mad, sat and x2.
    for (size_t i = 0; i <= word.size(); ++i) {
      if (i == word.size() || word[i] == '_') {
        parts.push_back(word.substr(start, i - start));
        start = i + 1;
      }
    }
    if (!LookupOpcode(parts[0], &opcode, &control)) {
      Error("unknown instruction '" + word + "'");
      return;
    }
    size_t first = 1;
    // These opcodes need a comparison as the second part: "setp_gt" sets control 1, and modifiers
    // start after it.
    if (opcode == OP_IFC || opcode == OP_BREAKC || opcode == OP_SETP) {
      int code = parts.size() > 1 ? ComparisonCode(parts[1]) : 0;
      if (!code) {
        Error("'" + word + "' needs a comparison (_gt, _lt, ...)");
        return;
      }
      control = static_cast<uint8_t>(code);
      first = 2;
    }
    for (size_t i = first; i < parts.size(); ++i) mods.push_back(parts[i]);
  }
  // In ps 1.0 to 1.3 'texld' is not a name; 'tex' is not one from 1.4 on.
  if (pixel_ && opcode == OP_TEX) {
    bool isTex = StartsWith(word, "tex") && (word.size() == 3 || word[3] == '_');
    if (major_ == 1 && minor_ < 4 && !isTex) {
      Error("'" + word + "' needs ps_1_4 or later; use 'tex'");
      return;
    }
    if ((major_ > 1 || minor_ == 4) && isTex) {
      Error("'tex' is for ps_1_1 to ps_1_3; use 'texld'");
      return;
    }
    // texldp and texldb have a nonzero control and need ps_2_0.
    if (control && major_ < 2) {
      Error("'" + word + "' needs ps_2_0");
      return;
    }
  }
  // With validate_ off, this version check is skipped.
  if (validate_ && !Allowed(opcode)) {
    Error("instruction '" + word + "' is not available in this shader version");
    return;
  }
  // Even without validation, a vertex shader rejects any opcode from OP_TEXCOORD up that Allowed
  // rejects.
  if (!pixel_ && opcode != OP_DCL && opcode != OP_DEF && !Allowed(opcode) && opcode >= OP_TEXCOORD) {
    Error("instruction '" + word + "' is for pixel shaders");
    return;
  }

  int dests = 0, sources = 0;
  // phase takes no operands and does not consult GetParameterCounts.
  if (opcode == OP_PHASE) {
    dests = sources = 0;
  } else if (!GetParameterCounts(opcode, pixel_, major_, minor_, &dests, &sources)) {
    Error("unknown instruction '" + word + "'");
    return;
  }
  // def and defi take four literal words; defb takes one.
  int literals = opcode == OP_DEF || opcode == OP_DEFI ? 4 : (opcode == OP_DEFB ? 1 : 0);
  size_t expected = static_cast<size_t>(dests + sources + literals);
  if (operands.size() != expected) {
    char buf[96];
    std::snprintf(buf, sizeof(buf), "'%s' takes %zu operands, not %zu", word.c_str(), expected, operands.size());
    Error(buf);
    return;
  }

  std::vector<uint32_t> params;
  // dcl's usage token comes before its register token.
  if (opcode == OP_DCL) params.push_back(usageToken);
  size_t op = 0;
  if (dests) {
    uint32_t dtok;
    Register reg;
    if (!ParseDest(operands[op++], &dtok, &reg)) return;
    bool declOrDef = opcode == OP_DCL || opcode == OP_DEF || opcode == OP_DEFI || opcode == OP_DEFB;
    if (declOrDef) {
      // dcl takes v, t or s, def takes c, defi takes i, and defb takes b. These declaring ops skip
      // CheckRegister.
      bool okType =
          opcode == OP_DCL
              ? (reg.type == REG_INPUT || reg.type == REG_TEXTURE || reg.type == REG_SAMPLER)
              : (opcode == OP_DEF ? reg.type == REG_CONST
                                  : (opcode == OP_DEFI ? reg.type == REG_CONSTINT : reg.type == REG_CONSTBOOL));
      if (!okType) {
        Error("'" + word + "' cannot take register '" + reg.name + "'");
        return;
      }
      if (opcode == OP_DCL && !pixel_ && reg.type != REG_INPUT) {
        Error("'" + word + "' cannot take register '" + reg.name + "'");
        return;
      }
    } else if (!CheckRegister(reg, opcode != OP_TEXKILL)) {  // texkill's operand is read
      return;
    }
    for (const std::string& m : mods) {
      // The current modifiers are read back from the token each pass, so several modifiers add up.
      uint32_t mod = (dtok & kResultModMask) >> kResultModShift;
      int shift = 0;
      if (m == "sat") {
        mod |= kResultSaturate;
      } else if (m == "pp") {
        mod |= kResultPartialPrecision;
      } else if (m == "centroid") {
        mod |= kResultCentroid;
      } else if (m == "x2") {
        shift = 1;
      } else if (m == "x4") {
        shift = 2;
      } else if (m == "x8") {
        shift = 3;
      } else if (m == "d2") {
        shift = -1;
      } else if (m == "d4") {
        shift = -2;
      } else if (m == "d8") {
        shift = -3;
      } else {
        Error("unknown instruction modifier '_" + m + "'");
        return;
      }
      if (shift) {
        // Result shifts exist only in ps_1_x.
        if (!pixel_ || major_ >= 2) {
          Error("result shift '_" + m + "' needs a ps_1_x shader");
          return;
        }
        if (dtok & kShiftMask) {
          Error("more than one result shift");
          return;
        }
        // The shift is stored as a 4-bit two's complement value: _d2 gives -1, stored as 0xF.
        dtok |= (static_cast<uint32_t>(shift) & 0xF) << kShiftShift;
      }
      dtok = (dtok & ~kResultModMask) | (mod << kResultModShift);
    }
    params.push_back(dtok);
  } else if (!mods.empty()) {
    Error("instruction '" + word + "' takes no modifiers");
    return;
  }
  if (literals) {
    for (int l = 0; l < literals; ++l) {
      std::string lit(operands[op++]);
      uint32_t word32 = 0;
      if (opcode == OP_DEF) {
        std::string t = lit;
        // A trailing 'f' is dropped, then strtof must consume the whole text.
        if (!t.empty() && (t.back() == 'f' || t.back() == 'F')) t.pop_back();
        char* end = nullptr;
        float f = std::strtof(t.c_str(), &end);
        if (t.empty() || *end != '\0') {
          Error("bad number '" + lit + "'");
          return;
        }
        // The float's bits are stored as the literal word.
        std::memcpy(&word32, &f, 4);
      } else if (opcode == OP_DEFI) {
        char* end = nullptr;
        long v = std::strtol(lit.c_str(), &end, 10);
        if (lit.empty() || *end != '\0') {
          Error("bad integer '" + lit + "'");
          return;
        }
        // The defi value is cut to 32 bits.
        word32 = static_cast<uint32_t>(static_cast<int32_t>(v));
      } else {
        std::string b = Lower(lit);
        if (b == "true" || b == "1") {
          word32 = 1;
        } else if (b == "false" || b == "0") {
          word32 = 0;
        } else {
          Error("bad boolean '" + lit + "'");
          return;
        }
      }
      params.push_back(word32);
    }
  }
  for (int s = 0; s < sources; ++s) {
    Register reg;
    if (!ParseSource(operands[op++], &params, &reg)) return;
    // Sources are checked as reads.
    if (!CheckRegister(reg, false)) return;
  }
  // Co-issue is checked after the operands, so operand errors are reported first.
  if (coissue && (!pixel_ || major_ != 1)) {
    Error("co-issue '+' is for ps_1_x shaders");
    return;
  }
  uint32_t itok = opcode | (static_cast<uint32_t>(control) << kControlShift);
  // From version 2 the instruction token holds the parameter count, which must fit in 4 bits (at
  // most 15).
  if (major_ >= 2) {
    if (params.size() > 15) {
      Error("instruction too long");
      return;
    }
    itok |= static_cast<uint32_t>(params.size()) << kLengthShift;
  }
  if (coissue) itok |= kCoissue;
  // Tokens are appended only when the whole line parsed.
  tokens_.push_back(itok);
  tokens_.insert(tokens_.end(), params.begin(), params.end());
}
