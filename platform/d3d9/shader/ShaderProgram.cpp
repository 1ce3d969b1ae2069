/*
 * Turns a Direct3D shader token stream into a ShaderProgram. The decoder reads the version token
 * first, then walks the remaining tokens, skipping comments, and decodes each instruction until it
 * meets the end token. Each instruction gets its destination and source counts from the opcode
 * table, adjusted by GetParameterCounts for the shader version. Every token read goes through
 * Read, which checks it against the stream size and, in shader model 2 and later, against the
 * instruction's own length field. ShaderTokenCount does a lighter pass that only finds the end
 * token.
 */
#include "platform/d3d9/shader/ShaderProgram.h"

#include <cstdio>

namespace shader {

namespace {

// One row of the opcode table: the mnemonic and how many destination and source parameter tokens
// follow the instruction token.
struct OpcodeInfo {
  uint16_t opcode;
  const char* name;
  int dests;
  int sources;
};

// Counts for shader model 2 and later; the 1.x exceptions are handled in
// GetParameterCounts.
constexpr OpcodeInfo kOpcodes[] = {
    {OP_NOP, "nop", 0, 0},
    {OP_MOV, "mov", 1, 1},
    {OP_ADD, "add", 1, 2},
    {OP_SUB, "sub", 1, 2},
    {OP_MAD, "mad", 1, 3},
    {OP_MUL, "mul", 1, 2},
    {OP_RCP, "rcp", 1, 1},
    {OP_RSQ, "rsq", 1, 1},
    {OP_DP3, "dp3", 1, 2},
    {OP_DP4, "dp4", 1, 2},
    {OP_MIN, "min", 1, 2},
    {OP_MAX, "max", 1, 2},
    {OP_SLT, "slt", 1, 2},
    {OP_SGE, "sge", 1, 2},
    {OP_EXP, "exp", 1, 1},
    {OP_LOG, "log", 1, 1},
    {OP_LIT, "lit", 1, 1},
    {OP_DST, "dst", 1, 2},
    {OP_LRP, "lrp", 1, 3},
    {OP_FRC, "frc", 1, 1},
    {OP_M4x4, "m4x4", 1, 2},
    {OP_M4x3, "m4x3", 1, 2},
    {OP_M3x4, "m3x4", 1, 2},
    {OP_M3x3, "m3x3", 1, 2},
    {OP_M3x2, "m3x2", 1, 2},
    {OP_CALL, "call", 0, 1},
    {OP_CALLNZ, "callnz", 0, 2},
    {OP_LOOP, "loop", 0, 2},
    {OP_RET, "ret", 0, 0},
    {OP_ENDLOOP, "endloop", 0, 0},
    {OP_LABEL, "label", 0, 1},
    {OP_DCL, "dcl", 1, 0},
    {OP_POW, "pow", 1, 2},
    {OP_CRS, "crs", 1, 2},
    {OP_SGN, "sgn", 1, 3},
    {OP_ABS, "abs", 1, 1},
    {OP_NRM, "nrm", 1, 1},
    {OP_SINCOS, "sincos", 1, 3},
    {OP_REP, "rep", 0, 1},
    {OP_ENDREP, "endrep", 0, 0},
    {OP_IF, "if", 0, 1},
    {OP_IFC, "ifc", 0, 2},
    {OP_ELSE, "else", 0, 0},
    {OP_ENDIF, "endif", 0, 0},
    {OP_BREAK, "break", 0, 0},
    {OP_BREAKC, "breakc", 0, 2},
    {OP_MOVA, "mova", 1, 1},
    {OP_DEFB, "defb", 1, 0},
    {OP_DEFI, "defi", 1, 0},
    {OP_TEXCOORD, "texcoord", 1, 0},
    {OP_TEXKILL, "texkill", 1, 0},
    {OP_TEX, "texld", 1, 2},
    {OP_TEXBEM, "texbem", 1, 1},
    {OP_TEXBEML, "texbeml", 1, 1},
    {OP_TEXREG2AR, "texreg2ar", 1, 1},
    {OP_TEXREG2GB, "texreg2gb", 1, 1},
    {OP_TEXM3x2PAD, "texm3x2pad", 1, 1},
    {OP_TEXM3x2TEX, "texm3x2tex", 1, 1},
    {OP_TEXM3x3PAD, "texm3x3pad", 1, 1},
    {OP_TEXM3x3TEX, "texm3x3tex", 1, 1},
    {OP_TEXM3x3SPEC, "texm3x3spec", 1, 2},
    {OP_TEXM3x3VSPEC, "texm3x3vspec", 1, 1},
    {OP_EXPP, "expp", 1, 1},
    {OP_LOGP, "logp", 1, 1},
    {OP_CND, "cnd", 1, 3},
    {OP_DEF, "def", 1, 0},
    {OP_TEXREG2RGB, "texreg2rgb", 1, 1},
    {OP_TEXDP3TEX, "texdp3tex", 1, 1},
    {OP_TEXM3x2DEPTH, "texm3x2depth", 1, 1},
    {OP_TEXDP3, "texdp3", 1, 1},
    {OP_TEXM3x3, "texm3x3", 1, 1},
    {OP_TEXDEPTH, "texdepth", 1, 0},
    {OP_CMP, "cmp", 1, 3},
    {OP_BEM, "bem", 1, 2},
    {OP_DP2ADD, "dp2add", 1, 3},
    {OP_DSX, "dsx", 1, 1},
    {OP_DSY, "dsy", 1, 1},
    {OP_TEXLDD, "texldd", 1, 4},
    {OP_SETP, "setp", 1, 2},
    {OP_TEXLDL, "texldl", 1, 2},
    {OP_BREAKP, "breakp", 0, 1},
    {OP_PHASE, "phase", 0, 0},
};

// Linear search of kOpcodes. A null result makes GetParameterCounts return false, which the
// decoder reports as an unknown opcode.
const OpcodeInfo* FindOpcode(uint16_t opcode) {
  for (const OpcodeInfo& info : kOpcodes)
    if (info.opcode == opcode) return &info;
  return nullptr;
}

// Formats with `at` and then `value`, both as unsigned long, so each fmt must use them in that
// order. Messages longer than the buffer are truncated. With a null error it only returns false,
// so callers can write `return Fail(...)`.
bool Fail(std::string* error, const char* fmt, size_t at, uint32_t value = 0) {
  if (error) {
    char buf[160];
    std::snprintf(buf, sizeof(buf), fmt, static_cast<unsigned long>(at), static_cast<unsigned long>(value));
    *error = buf;
  }
  return false;
}

bool KnownVersion(bool pixel, uint32_t major, uint32_t minor) {
  if (pixel) {
    if (major == 1) return minor <= 4;
    if (major == 2) return minor <= 1;
    return major == 3 && minor == 0;
  }
  if (major == 1) return minor <= 1;
  if (major == 2) return minor <= 1;
  return major == 3 && minor == 0;
}

}  // namespace

bool GetParameterCounts(uint16_t opcode, bool pixel, uint32_t major, uint32_t minor, int* dests, int* sources) {
  const OpcodeInfo* info = FindOpcode(opcode);
  if (!info) return false;
  int d = info->dests, s = info->sources;
  // In pixel shader 1.4, tex and texcoord take one source register. In earlier 1.x they take none,
  // because the destination t# names both the stage and the coordinates.
  if (pixel && major == 1) {
    if (opcode == OP_TEX || opcode == OP_TEXCOORD) s = minor == 4 ? 1 : 0;
  }
  // Before 3.0, sincos has two extra constant sources, for three in all. From 3.0 on it takes only
  // the angle.
  if (opcode == OP_SINCOS && major >= 3) s = 1;
  *dests = d;
  *sources = s;
  return true;
}

// The same opcode is spelled "tex" in pixel shader 1.x and "texld" everywhere else.
const char* OpcodeName(uint16_t opcode, bool pixel, uint32_t major) {
  if (pixel && major == 1) {
    if (opcode == OP_TEX) return "tex";
  }
  const OpcodeInfo* info = FindOpcode(opcode);
  return info ? info->name : nullptr;
}

size_t ShaderTokenCount(const uint32_t* tokens, size_t maxTokens) {
  if (!tokens || maxTokens == 0) return 0;
  // Index 0 is the version token, so the scan starts at 1.
  size_t i = 1;
  while (i < maxTokens) {
    uint32_t t = tokens[i];
    if (t == kEndToken) return i + 1;
    if ((t & kOpcodeMask) == OP_COMMENT) {
      size_t len = (t & kCommentLengthMask) >> kCommentLengthShift;
      // The comment's payload is jumped over. For example, a comment of length 2 at index 1 moves
      // i to 4. A jump past maxTokens ends the loop and returns 0.
      i += 1 + len;
      continue;
    }
    ++i;
  }
  return 0;
}

namespace {

class Decoder {
 public:
  Decoder(const uint32_t* tokens, size_t count, ShaderProgram* out, std::string* error)
      : t_(tokens), n_(count), out_(out), error_(error) {}

  // Fills out_ in order: version fields, then one Instruction per instruction token. It returns
  // true only when the end token is reached inside n_, and tokenCount then counts that end token.
  bool Run() {
    if (!t_ || n_ == 0) return Fail(error_, "empty shader (%lu)", 0);
    uint32_t version = t_[0];
    // The high 16 bits tell vertex from pixel. The low 16 bits hold the major version in bits 8–15
    // and the minor in bits 0–7.
    uint32_t prefix = version & 0xFFFF0000u;
    if (prefix != kVertexVersionPrefix && prefix != kPixelVersionPrefix)
      return Fail(error_, "token %lu: bad version token 0x%08lx", 0, version);
    out_->pixel = prefix == kPixelVersionPrefix;
    out_->major = (version >> 8) & 0xFF;
    out_->minor = version & 0xFF;
    out_->versionToken = version;
    if (!KnownVersion(out_->pixel, out_->major, out_->minor))
      return Fail(error_, "token %lu: unsupported shader version 0x%08lx", 0, version);
    // Chooses between the two ways of bounding an instruction: the length field in shader model 2
    // and later, or the table counts in 1.x.
    sm2_ = out_->major >= 2;
    size_t i = 1;
    while (true) {
      if (i >= n_) return Fail(error_, "token %lu: no end token", i);
      uint32_t tok = t_[i];
      if (tok == kEndToken) {
        out_->tokenCount = i + 1;
        return true;
      }
      uint16_t opcode = tok & kOpcodeMask;
      if (opcode == OP_COMMENT) {
        size_t len = (tok & kCommentLengthMask) >> kCommentLengthShift;
        // i < n_ here, so n_ - i - 1 cannot wrap. For example, n_ = 5, i = 1, len = 3 is accepted
        // and moves i to 5, which then fails as "no end token".
        if (len > n_ - i - 1) return Fail(error_, "token %lu: comment runs past the end", i);
        i += 1 + len;
        continue;
      }
      // An instruction token must not have the parameter bit set. Seeing one here means the
      // previous instruction's parameter count did not match the stream.
      if (tok & kParamBit)
        return Fail(error_, "token %lu: parameter token 0x%08lx where an instruction belongs", i, tok);
      size_t next;
      if (!DecodeInstruction(i, &next)) return false;
      i = next;
    }
  }

 private:
  // `end` is the instruction's limit from its length field, or n_ in 1.x. Checking both keeps a
  // length that was already validated and a 1.x stream from reading past the buffer.
  bool Read(size_t* pos, size_t end, uint32_t* value) {
    if (*pos >= end || *pos >= n_) return Fail(error_, "token %lu: instruction runs past its end", *pos);
    *value = t_[(*pos)++];
    return true;
  }

  bool ReadParam(size_t* pos, size_t end, uint32_t* value) {
    size_t at = *pos;
    if (!Read(pos, end, value)) return false;
    if (!(*value & kParamBit)) return Fail(error_, "token %lu: 0x%08lx is not a parameter token", at, *value);
    return true;
  }

  bool DecodeDest(size_t* pos, size_t end, DestParam* d) {
    uint32_t tok;
    if (!ReadParam(pos, end, &tok)) return false;
    d->type = static_cast<uint8_t>(DecodeRegisterType(tok));
    d->index = tok & kRegNumMask;
    d->mask = static_cast<uint8_t>((tok & kWriteMaskMask) >> kWriteMaskShift);
    uint32_t mod = (tok & kResultModMask) >> kResultModShift;
    d->saturate = mod & kResultSaturate;
    d->partialPrecision = mod & kResultPartialPrecision;
    d->centroid = mod & kResultCentroid;
    int shift = static_cast<int>((tok & kShiftMask) >> kShiftShift);
    // The 4-bit shift field is signed. Values 8–15 become -8 to -1, so 13 gives -3 (scale 1/8) and
    // 1 gives 1 (scale 2).
    d->shift = static_cast<int8_t>(shift >= 8 ? shift - 16 : shift);
    d->relative = tok & kRelative;
    // In shader model 2 and later a relative destination is followed by an address token. It is
    // read so that pos reaches the instruction's length check, and DestParam keeps only the
    // relative flag.
    if (d->relative && sm2_) {
      uint32_t rel;
      if (!ReadParam(pos, end, &rel)) return false;
    }
    return true;
  }

  bool DecodeSource(size_t* pos, size_t end, SourceParam* s) {
    uint32_t tok;
    if (!ReadParam(pos, end, &tok)) return false;
    s->type = static_cast<uint8_t>(DecodeRegisterType(tok));
    s->index = tok & kRegNumMask;
    uint32_t sw = (tok & kSwizzleMask) >> kSwizzleShift;
    // Two bits per output component: bits 2c and 2c+1 give the source component read for component
    // c.
    for (int c = 0; c < 4; ++c) s->swizzle[c] = (sw >> (2 * c)) & 3;
    s->modifier = static_cast<uint8_t>((tok & kSrcModMask) >> kSrcModShift);
    if (s->modifier > SRCMOD_NOT) return Fail(error_, "token %lu: unknown source modifier %lu", *pos - 1, s->modifier);
    s->relative = tok & kRelative;
    // These defaults stand for 1.x relative addressing, which has no address token and implies
    // a0.x.
    s->relType = REG_ADDR;
    s->relIndex = 0;
    s->relComponent = 0;
    if (s->relative && sm2_) {
      uint32_t rel;
      if (!ReadParam(pos, end, &rel)) return false;
      s->relType = static_cast<uint8_t>(DecodeRegisterType(rel));
      s->relIndex = rel & kRegNumMask;
      s->relComponent = ((rel & kSwizzleMask) >> kSwizzleShift) & 3;
    }
    return true;
  }

  // Parameter order in the stream: the dcl usage token, then the destination, then def/defi/defb
  // literal words, then the predicate source, then the sources. The instruction is appended only
  // after every part has decoded.
  bool DecodeInstruction(size_t at, size_t* next) {
    uint32_t tok = t_[at];
    Instruction ins;
    ins.tokenOffset = at;
    ins.opcode = tok & kOpcodeMask;
    ins.control = static_cast<uint8_t>((tok & kControlMask) >> kControlShift);
    ins.coissue = tok & kCoissue;
    ins.predicated = tok & kPredicated;
    int dests, sources;
    if (!GetParameterCounts(ins.opcode, out_->pixel, out_->major, out_->minor, &dests, &sources))
      return Fail(error_, "token %lu: unknown opcode %lu", at, ins.opcode);
    size_t pos = at + 1;
    size_t end = n_;
    if (sm2_) {
      size_t len = (tok & kLengthMask) >> kLengthShift;
      // pos is at most n_ here, so n_ - pos cannot wrap, and end never exceeds n_.
      if (len > n_ - pos) return Fail(error_, "token %lu: instruction length runs past the end", at);
      end = pos + len;
    }
    if (ins.opcode == OP_DCL) {
      uint32_t usage;
      if (!ReadParam(&pos, end, &usage)) return false;
      ins.usage = usage & kDclUsageMask;
      ins.usageIndex = static_cast<uint8_t>((usage & kDclUsageIndexMask) >> kDclUsageIndexShift);
      ins.textureType = static_cast<uint8_t>((usage & kDclTextureTypeMask) >> kDclTextureTypeShift);
    }
    if (dests) {
      ins.hasDest = true;
      if (!DecodeDest(&pos, end, &ins.dst)) return false;
    }
    if (ins.opcode == OP_DEF || ins.opcode == OP_DEFI || ins.opcode == OP_DEFB) {
      int words = ins.opcode == OP_DEFB ? 1 : 4;
      for (int k = 0; k < words; ++k)
        if (!Read(&pos, end, &ins.literal[k])) return false;
    }
    if (ins.predicated) {
      if (!DecodeSource(&pos, end, &ins.predicate)) return false;
    }
    ins.srcCount = sources;
    for (int k = 0; k < sources; ++k)
      if (!DecodeSource(&pos, end, &ins.src[k])) return false;
    // In shader model 2 and later the declared length must equal exactly the tokens the parameters
    // used. Too many is caught here; too few is caught by Read.
    if (sm2_ && pos != end)
      return Fail(error_, "token %lu: instruction length %lu disagrees with its parameters", at, end - at - 1);
    *next = pos;
    out_->instructions.push_back(ins);
    return true;
  }

  const uint32_t* t_;
  size_t n_;
  ShaderProgram* out_;
  std::string* error_;
  bool sm2_ = false;
};

}  // namespace

// out is reset first so that no earlier program's fields survive. On failure, out keeps the
// instructions decoded before the error.
bool DecodeShader(const uint32_t* tokens, size_t maxTokens, ShaderProgram* out, std::string* error) {
  *out = ShaderProgram();
  Decoder d(tokens, maxTokens, out, error);
  return d.Run();
}

}  // namespace shader
