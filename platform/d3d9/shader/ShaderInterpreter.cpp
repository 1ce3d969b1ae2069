#include "platform/d3d9/shader/ShaderInterpreter.h"

#include "platform/d3d9/shader/ShaderInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace shader {

namespace {

float Scalar(const Vec4& v) {
  return v[3];
}  // replicate swizzles make every component the same

float Dot3(const Vec4& a, const Vec4& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float Dot4(const Vec4& a, const Vec4& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

Vec4 Splat(float f) {
  return MakeVec4(f, f, f, f);
}

float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

bool Compare(uint8_t code, float a, float b) {
  switch (code) {
    case CMP_GT:
      return a > b;
    case CMP_EQ:
      return a == b;
    case CMP_GE:
      return a >= b;
    case CMP_LT:
      return a < b;
    case CMP_NE:
      return a != b;
    case CMP_LE:
      return a <= b;
    default:
      return false;
  }
}

float Rcp(float x) {
  if (x == 1.0f) return 1.0f;
  if (x == 0.0f) return std::numeric_limits<float>::infinity();
  return 1.0f / x;
}

float Rsq(float x) {
  x = std::fabs(x);
  if (x == 1.0f) return 1.0f;
  if (x == 0.0f) return std::numeric_limits<float>::infinity();
  return 1.0f / std::sqrt(x);
}

float Log2Abs(float x) {
  x = std::fabs(x);
  if (x == 0.0f) return -std::numeric_limits<float>::infinity();
  return std::log2(x);
}

}  // namespace

CShaderInterpreter::CShaderInterpreter(const ShaderProgram& program) : program_(program) {
  if (HasSubroutines(program)) {
    useInlined_ = true;
    if (!InlineSubroutines(program, &inlined_, &inlineError_)) inlined_.instructions.clear();
  }
}

void CShaderInterpreter::SetConstantF(uint32_t start, const float* data, uint32_t count) {
  for (uint32_t i = 0; i < count && start + i < kMaxConstants; ++i)
    for (int c = 0; c < 4; ++c) constF_[start + i][c] = data[4 * i + c];
}

void CShaderInterpreter::SetConstantI(uint32_t start, const int* data, uint32_t count) {
  for (uint32_t i = 0; i < count && start + i < 16; ++i)
    for (int c = 0; c < 4; ++c) constI_[start + i][c] = data[4 * i + c];
}

void CShaderInterpreter::SetConstantBool(uint32_t index, bool value) {
  if (index < 16) constB_[index] = value;
}

void CShaderInterpreter::SetInput(uint32_t index, const Vec4& value) {
  if (index < kMaxInputs) input_[index] = value;
}

void CShaderInterpreter::SetTexCoord(uint32_t index, const Vec4& value) {
  if (index < 8) texIn_[index] = value;
}

const Vec4& CShaderInterpreter::PixelColor(uint32_t i) const {
  if (program_.major == 1) return temp_[0];
  return colorOut_[i & 3];
}

int CShaderInterpreter::RelativeOffset(const SourceParam& s) const {
  if (!s.relative) return 0;
  if (s.relType == REG_LOOP) return loopCounter_;
  return addr_[s.relComponent & 3];
}

const Vec4* CShaderInterpreter::Register(uint32_t type, uint32_t index) const {
  static const Vec4 zero;
  switch (type) {
    case REG_TEMP:
      return index < 32 ? &temp_[index] : &zero;
    case REG_INPUT:
      return index < kMaxInputs ? &input_[index] : &zero;
    case REG_CONST:
      return index < kMaxConstants ? &constF_[index] : &zero;
    case REG_TEXTURE:  // REG_ADDR in vertex shaders is handled by the caller
      return index < 8 ? &tex_[index] : &zero;
    default:
      return &zero;
  }
}

Vec4* CShaderInterpreter::WritableRegister(uint32_t type, uint32_t index) {
  switch (type) {
    case REG_TEMP:
      return index < 32 ? &temp_[index] : nullptr;
    case REG_TEXTURE:
      return program_.pixel && index < 8 ? &tex_[index] : nullptr;
    case REG_RASTOUT:
      return program_.pixel ? nullptr : (index < 3 ? &rast_[index] : nullptr);
    case REG_ATTROUT:
      return index < 2 ? &attr_[index] : nullptr;
    case REG_TEXCRDOUT:
      return index < 8 ? &texOut_[index] : nullptr;
    case REG_COLOROUT:
      return index < 4 ? &colorOut_[index] : nullptr;
    case REG_DEPTHOUT:
      return &depth_;
    default:
      return nullptr;
  }
}

Vec4 CShaderInterpreter::Read(const SourceParam& s) const {
  Vec4 raw;
  if (!program_.pixel && s.type == REG_ADDR) {
    for (int c = 0; c < 4; ++c) raw[c] = static_cast<float>(addr_[c]);
  } else if (s.type == REG_CONSTINT) {
    for (int c = 0; c < 4; ++c) raw[c] = static_cast<float>(constI_[s.index & 15][c]);
  } else if (s.type == REG_CONSTBOOL) {
    raw = Splat(constB_[s.index & 15] ? 1.0f : 0.0f);
  } else if (s.type == REG_LOOP) {
    raw = Splat(static_cast<float>(loopCounter_));
  } else {
    long index = static_cast<long>(s.index) + RelativeOffset(s);
    raw = index < 0 ? Vec4() : *Register(s.type, static_cast<uint32_t>(index));
    // ps_1_x reads its constants within [-1, 1].
    if (s.type == REG_CONST && program_.pixel && program_.major == 1)
      for (int c = 0; c < 4; ++c) raw[c] = std::clamp(raw[c], -1.0f, 1.0f);
  }
  Vec4 v;
  for (int c = 0; c < 4; ++c) v[c] = raw[s.swizzle[c]];
  for (int c = 0; c < 4; ++c) {
    float& x = v[c];
    switch (s.modifier) {
      case SRCMOD_NEG:
        x = -x;
        break;
      case SRCMOD_BIAS:
        x = x - 0.5f;
        break;
      case SRCMOD_BIASNEG:
        x = -(x - 0.5f);
        break;
      case SRCMOD_SIGN:
        x = 2.0f * x - 1.0f;
        break;
      case SRCMOD_SIGNNEG:
        x = -(2.0f * x - 1.0f);
        break;
      case SRCMOD_COMP:
        x = 1.0f - x;
        break;
      case SRCMOD_X2:
        x = 2.0f * x;
        break;
      case SRCMOD_X2NEG:
        x = -2.0f * x;
        break;
      case SRCMOD_ABS:
        x = std::fabs(x);
        break;
      case SRCMOD_ABSNEG:
        x = -std::fabs(x);
        break;
      case SRCMOD_NOT:
        x = x != 0.0f ? 0.0f : 1.0f;
        break;
      default:  // none; _dz and _dw are applied by the texture instructions
        break;
    }
  }
  return v;
}

bool CShaderInterpreter::Write(const Instruction& ins, const Vec4& value, std::string* error) {
  const DestParam& d = ins.dst;
  if (!program_.pixel && d.type == REG_ADDR) {
    // vs_1_1 mov floors into a0; vs_2_0 mova rounds to nearest.
    for (int c = 0; c < 4; ++c) {
      if (!(d.mask & (1 << c))) continue;
      float f = value[c];
      float r = ins.opcode == OP_MOVA ? std::floor(f + 0.5f) : std::floor(f);
      addr_[c] = std::isfinite(r) ? static_cast<int>(std::clamp(r, -4096.0f, 4096.0f)) : 0;
    }
    return true;
  }
  Vec4* reg = WritableRegister(d.type, d.index);
  if (!reg) {
    if (error) *error = "write to a register that cannot be written";
    return false;
  }
  float scale = std::ldexp(1.0f, d.shift);
  for (int c = 0; c < 4; ++c) {
    if (!(d.mask & (1 << c))) continue;
    float x = value[c] * scale;
    if (d.saturate)
      x = std::clamp(x, 0.0f, 1.0f);
    else if (program_.pixel && program_.major == 1)
      x = std::clamp(x, -kPixelShader1xMaxValue, kPixelShader1xMaxValue);  // the range of ps_1_x registers
    (*reg)[c] = x;
  }
  return true;
}

bool CShaderInterpreter::Execute(const Instruction& ins, Vec4* r, bool* writes, std::string* error) {
  *writes = ins.hasDest;
  const SourceParam* s = ins.src;
  auto src = [&](int i) { return Read(s[i]); };
  auto matrix = [&](int rows, bool four) {
    Vec4 v = src(0);
    for (int k = 0; k < rows; ++k) {
      SourceParam row = s[1];
      row.index += static_cast<uint32_t>(k);
      Vec4 m = Read(row);
      (*r)[k] = four ? Dot4(v, m) : Dot3(v, m);
    }
  };
  switch (ins.opcode) {
    case OP_MOV:
    case OP_MOVA:
      *r = src(0);
      break;
    case OP_ADD: {
      Vec4 a = src(0), b = src(1);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] + b[c];
      break;
    }
    case OP_SUB: {
      Vec4 a = src(0), b = src(1);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] - b[c];
      break;
    }
    case OP_MUL: {
      Vec4 a = src(0), b = src(1);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] * b[c];
      break;
    }
    case OP_MAD: {
      Vec4 a = src(0), b = src(1), d = src(2);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] * b[c] + d[c];
      break;
    }
    case OP_LRP: {
      Vec4 a = src(0), b = src(1), d = src(2);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] * (b[c] - d[c]) + d[c];
      break;
    }
    case OP_DP3:
      *r = Splat(Dot3(src(0), src(1)));
      break;
    case OP_DP4:
      *r = Splat(Dot4(src(0), src(1)));
      break;
    case OP_DP2ADD: {
      Vec4 a = src(0), b = src(1);
      *r = Splat(a[0] * b[0] + a[1] * b[1] + Scalar(src(2)));
      break;
    }
    case OP_MIN: {
      Vec4 a = src(0), b = src(1);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] < b[c] ? a[c] : b[c];
      break;
    }
    case OP_MAX: {
      Vec4 a = src(0), b = src(1);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] >= b[c] ? a[c] : b[c];
      break;
    }
    case OP_SLT: {
      Vec4 a = src(0), b = src(1);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] < b[c] ? 1.0f : 0.0f;
      break;
    }
    case OP_SGE: {
      Vec4 a = src(0), b = src(1);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] >= b[c] ? 1.0f : 0.0f;
      break;
    }
    case OP_RCP:
      *r = Splat(Rcp(Scalar(src(0))));
      break;
    case OP_RSQ:
      *r = Splat(Rsq(Scalar(src(0))));
      break;
    case OP_EXP:
      *r = Splat(std::exp2(Scalar(src(0))));
      break;
    case OP_LOG:
      *r = Splat(Log2Abs(Scalar(src(0))));
      break;
    case OP_EXPP: {
      float w = Scalar(src(0));
      if (program_.major >= 2) {
        *r = Splat(std::exp2(w));
      } else {
        float f = std::floor(w);
        *r = MakeVec4(std::exp2(f), w - f, std::exp2(w), 1.0f);
      }
      break;
    }
    case OP_LOGP: {
      float w = std::fabs(Scalar(src(0)));
      if (program_.major >= 2) {
        *r = Splat(Log2Abs(w));
      } else if (w == 0.0f) {
        float ninf = -std::numeric_limits<float>::infinity();
        *r = MakeVec4(ninf, 1.0f, ninf, 1.0f);
      } else {
        int e;
        float m = std::frexp(w, &e);  // w = m 2^e, m in [0.5, 1)
        *r = MakeVec4(static_cast<float>(e - 1), m * 2.0f, std::log2(w), 1.0f);
      }
      break;
    }
    case OP_LIT: {
      Vec4 a = src(0);
      const float maxPower = 127.9961f;
      float power = std::clamp(a[3], -maxPower, maxPower);
      *r = MakeVec4(1.0f, 0.0f, 0.0f, 1.0f);
      if (a[0] > 0.0f) {
        (*r)[1] = a[0];
        if (a[1] > 0.0f) (*r)[2] = std::pow(a[1], power);
      }
      break;
    }
    case OP_DST: {
      Vec4 a = src(0), b = src(1);
      *r = MakeVec4(1.0f, a[1] * b[1], a[2], b[3]);
      break;
    }
    case OP_FRC: {
      Vec4 a = src(0);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] - std::floor(a[c]);
      break;
    }
    case OP_ABS: {
      Vec4 a = src(0);
      for (int c = 0; c < 4; ++c) (*r)[c] = std::fabs(a[c]);
      break;
    }
    case OP_SGN: {
      Vec4 a = src(0);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] > 0 ? 1.0f : (a[c] < 0 ? -1.0f : 0.0f);
      break;
    }
    case OP_POW:
      *r = Splat(std::pow(std::fabs(Scalar(src(0))), Scalar(src(1))));
      break;
    case OP_CRS: {
      Vec4 a = src(0), b = src(1);
      *r = MakeVec4(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f);
      break;
    }
    case OP_NRM: {
      Vec4 a = src(0);
      float k = Rsq(Dot3(a, a));
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] * k;
      break;
    }
    case OP_SINCOS: {
      float a = Scalar(src(0));
      *r = MakeVec4(std::cos(a), std::sin(a), 0.0f, 0.0f);
      break;
    }
    case OP_M4x4:
      matrix(4, true);
      break;
    case OP_M4x3:
      matrix(3, true);
      break;
    case OP_M3x4:
      matrix(4, false);
      break;
    case OP_M3x3:
      matrix(3, false);
      break;
    case OP_M3x2:
      matrix(2, false);
      break;
    case OP_CND: {
      Vec4 a = src(0), b = src(1), d = src(2);
      bool perComponent = program_.major > 1 || program_.minor >= 4;
      for (int c = 0; c < 4; ++c) {
        float cond = perComponent ? a[c] : a[3];
        (*r)[c] = cond > 0.5f ? b[c] : d[c];
      }
      break;
    }
    case OP_CMP: {
      Vec4 a = src(0), b = src(1), d = src(2);
      for (int c = 0; c < 4; ++c) (*r)[c] = a[c] >= 0.0f ? b[c] : d[c];
      break;
    }
    case OP_DSX:
    case OP_DSY:
      *r = Vec4();  // one pixel alone has no neighbours: the derivative is 0
      break;
    case OP_TEXCOORD:
      if (program_.major == 1 && program_.minor < 4) {
        Vec4 t = texIn_[ins.dst.index & 7];
        *r = MakeVec4(std::clamp(t[0], 0.0f, 1.0f), std::clamp(t[1], 0.0f, 1.0f), std::clamp(t[2], 0.0f, 1.0f), 1.0f);
      } else {
        *r = src(0);
        if (s[0].modifier == SRCMOD_DZ || s[0].modifier == SRCMOD_DW) {
          float d = (*r)[s[0].modifier == SRCMOD_DZ ? 2 : 3];
          (*r)[0] /= d;
          (*r)[1] /= d;
        }
      }
      break;
    case OP_TEX: {
      if (!sampler_) {
        if (error) *error = "texture read without a sampler";
        return false;
      }
      Vec4 coord;
      uint32_t stage;
      uint32_t flags = 0;
      if (program_.major == 1 && program_.minor < 4) {
        stage = ins.dst.index;
        coord = texIn_[stage & 7];
      } else if (program_.major == 1) {
        stage = ins.dst.index;
        coord = src(0);
        if (s[0].modifier == SRCMOD_DZ || s[0].modifier == SRCMOD_DW) {
          float d = coord[s[0].modifier == SRCMOD_DZ ? 2 : 3];
          coord[0] /= d;
          coord[1] /= d;
          flags |= kSampleProjected;
        }
      } else {
        coord = src(0);
        stage = s[1].index;
        if (ins.control & (kTexldProject >> kControlShift)) {
          float w = coord[3];
          for (int c = 0; c < 3; ++c) coord[c] /= w;
          flags |= kSampleProjected;
        } else if (ins.control & (kTexldBias >> kControlShift)) {
          flags |= kSampleBias;
        }
      }
      *r = sampler_(stage, coord, flags);
      break;
    }
    case OP_TEXKILL: {
      *writes = false;
      const Vec4* reg = Register(ins.dst.type, ins.dst.index);
      if (program_.major == 1 && program_.minor < 4 && ins.dst.type == REG_TEXTURE) reg = &texIn_[ins.dst.index & 7];
      for (int c = 0; c < 3; ++c)
        if ((*reg)[c] < 0.0f) killed_ = true;
      break;
    }
    default: {
      const char* name = OpcodeName(ins.opcode, program_.pixel, program_.major);
      if (error) *error = std::string("the interpreter does not run '") + (name ? name : "?") + "'";
      return false;
    }
  }
  return true;
}

bool CShaderInterpreter::Run(std::string* error) {
  // Reset the per-run registers; def constants override the application's.
  for (Vec4& v : temp_) v = Vec4();
  for (int i = 0; i < 8; ++i) tex_[i] = texIn_[i];
  for (Vec4& v : rast_) v = Vec4();
  for (Vec4& v : attr_) v = Vec4();
  for (Vec4& v : texOut_) v = Vec4();
  for (Vec4& v : colorOut_) v = Vec4();
  depth_ = Vec4();
  for (int& a : addr_) a = 0;
  killed_ = false;
  if (useInlined_ && !inlineError_.empty()) {
    if (error) *error = inlineError_;
    return false;
  }
  const std::vector<Instruction>& code = useInlined_ ? inlined_.instructions : program_.instructions;
  for (const Instruction& ins : code) {
    if (ins.opcode == OP_DEF && ins.dst.index < kMaxConstants) {
      for (int c = 0; c < 4; ++c) constF_[ins.dst.index][c] = AsFloat(ins.literal[c]);
    } else if (ins.opcode == OP_DEFI && ins.dst.index < 16) {
      for (int c = 0; c < 4; ++c) constI_[ins.dst.index][c] = static_cast<int32_t>(ins.literal[c]);
    } else if (ins.opcode == OP_DEFB && ins.dst.index < 16) {
      constB_[ins.dst.index] = ins.literal[0] != 0;
    }
  }

  // Matching structure of the flow-control instructions.
  const size_t n = code.size();
  std::vector<size_t> match(n, n), elseOf(n, n);
  {
    std::vector<size_t> stack;
    for (size_t i = 0; i < n; ++i) {
      uint16_t op = code[i].opcode;
      if (op == OP_REP || op == OP_LOOP || op == OP_IF || op == OP_IFC) {
        stack.push_back(i);
      } else if (op == OP_ELSE) {
        if (stack.empty()) {
          if (error) *error = "else without if";
          return false;
        }
        elseOf[stack.back()] = i;
        match[i] = stack.back();  // provisional, fixed at endif
      } else if (op == OP_ENDREP || op == OP_ENDLOOP || op == OP_ENDIF) {
        if (stack.empty()) {
          if (error) *error = "unbalanced flow control";
          return false;
        }
        size_t open = stack.back();
        stack.pop_back();
        match[open] = i;
        match[i] = open;
        if (elseOf[open] < n) match[elseOf[open]] = i;
      }
    }
    if (!stack.empty()) {
      if (error) *error = "unbalanced flow control";
      return false;
    }
  }
  struct Loop {
    size_t start;
    int remaining;
    int counter;
    int step;
    int savedCounter;
  };
  std::vector<Loop> loops;
  size_t steps = 0;
  for (size_t pc = 0; pc < n;) {
    if (++steps > 1000000) {
      if (error) *error = "shader ran too long";
      return false;
    }
    const Instruction& ins = code[pc];
    switch (ins.opcode) {
      case OP_NOP:
      case OP_DCL:
      case OP_DEF:
      case OP_DEFI:
      case OP_DEFB:
      case OP_PHASE:
        ++pc;
        continue;
      case OP_REP:
      case OP_LOOP: {
        const int* ic = constI_[ins.src[ins.opcode == OP_LOOP ? 1 : 0].index & 15];
        int count = std::clamp(ic[0], 0, 255);
        if (count == 0) {
          pc = match[pc] + 1;
          continue;
        }
        loops.push_back({pc + 1, count, ic[1], ic[2], loopCounter_});
        if (ins.opcode == OP_LOOP) loopCounter_ = ic[1];
        ++pc;
        continue;
      }
      case OP_ENDREP:
      case OP_ENDLOOP: {
        Loop& l = loops.back();
        if (--l.remaining > 0) {
          // The counter wraps as the GPU's 32-bit integers do; the constants
          // are the application's or the shader's, of any value.
          if (ins.opcode == OP_ENDLOOP)
            loopCounter_ = static_cast<int>(static_cast<uint32_t>(loopCounter_) + static_cast<uint32_t>(l.step));
          pc = l.start;
        } else {
          loopCounter_ = l.savedCounter;
          loops.pop_back();
          ++pc;
        }
        continue;
      }
      case OP_BREAK:
      case OP_BREAKC: {
        bool doBreak = ins.opcode == OP_BREAK || Compare(ins.control, Read(ins.src[0])[0], Read(ins.src[1])[0]);
        if (doBreak && !loops.empty()) {
          // Jump past the innermost loop's end.
          size_t open = loops.back().start - 1;
          loopCounter_ = loops.back().savedCounter;
          loops.pop_back();
          pc = match[open] + 1;
        } else {
          ++pc;
        }
        continue;
      }
      case OP_IF:
      case OP_IFC: {
        bool cond = ins.opcode == OP_IF ? Read(ins.src[0])[0] != 0.0f
                                        : Compare(ins.control, Read(ins.src[0])[0], Read(ins.src[1])[0]);
        if (cond) {
          ++pc;
        } else {
          pc = elseOf[pc] < n ? elseOf[pc] + 1 : match[pc] + 1;
        }
        continue;
      }
      case OP_ELSE:
        pc = match[pc] + 1;  // the taken branch ends here
        continue;
      case OP_ENDIF:
        ++pc;
        continue;
      default:
        break;
    }
    if (ins.predicated) {
      if (error) *error = "predicated instructions are not run";
      return false;
    }
    // A co-issued pair reads its sources before either writes.
    Vec4 result;
    bool writes = false;
    if (!Execute(ins, &result, &writes, error)) return false;
    size_t next = pc + 1;
    if (next < n && code[next].coissue) {
      Vec4 second;
      bool writes2 = false;
      if (!Execute(code[next], &second, &writes2, error)) return false;
      if (writes && !Write(ins, result, error)) return false;
      if (writes2 && !Write(code[next], second, error)) return false;
      pc = next + 1;
      continue;
    }
    if (writes && !Write(ins, result, error)) return false;
    pc = next;
  }
  return true;
}

}  // namespace shader
