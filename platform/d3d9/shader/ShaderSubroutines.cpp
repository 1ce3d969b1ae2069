// Subroutines (label, call, callnz, ret) inlined into the main function, so
// that the interpreter and the GLSL translation run one straight program
// over the shared register files.
#include <map>

#include "platform/d3d9/shader/ShaderProgram.h"

namespace shader {

namespace {

// Calls at depth 0 through 7 are expanded, so a body can be entered at most 8 levels deep.
// Recursion keeps nesting until it hits this limit.
constexpr int kMaxCallDepth = 8;                 // deeper (or recursive) calls are refused
// Caps the number of instructions written to the output, checked before each instruction is
// emitted.
constexpr size_t kMaxInlined = size_t(1) << 16;  // instructions after inlining

// A body, or the main function, runs until the first ret or label that follows it.
bool EndsBody(uint16_t op) {
  return op == OP_RET || op == OP_LABEL;
}

class Inliner {
 public:
  Inliner(const ShaderProgram& in, ShaderProgram* out, std::string* error) : in_(in), out_(out), error_(error) {}

  // Main is code[0..mainEnd). A later duplicate label number overwrites the body found for an
  // earlier one. Declarations found from mainEnd on are hoisted ahead of main, so they stay in
  // effect even when their label is never called.
  bool Run() {
    const auto& code = in_.instructions;
    size_t mainEnd = 0;
    while (mainEnd < code.size() && !EndsBody(code[mainEnd].opcode)) ++mainEnd;
    for (size_t i = 0; i < code.size(); ++i)
      if (code[i].opcode == OP_LABEL) bodies_[code[i].src[0].index] = i + 1;
    // Declarations and definitions hold for the whole program, wherever they stand.
    for (size_t i = mainEnd; i < code.size(); ++i) {
      uint16_t op = code[i].opcode;
      if (op == OP_DCL || op == OP_DEF || op == OP_DEFI || op == OP_DEFB) out_->instructions.push_back(code[i]);
    }
    return Emit(0, 0);
  }

 private:
  bool Fail(const std::string& message) {
    if (error_) *error_ = message;
    return false;
  }

  // Copies instructions from begin until the body ends, replacing each call with a recursive Emit
  // of its label's body at depth + 1. Declarations in main, at depth 0, stay in place.
  bool Emit(size_t begin, int depth) {
    const auto& code = in_.instructions;
    for (size_t i = begin; i < code.size() && !EndsBody(code[i].opcode); ++i) {
      const Instruction& ins = code[i];
      if (out_->instructions.size() >= kMaxInlined) return Fail("subroutines expand too far");
      if (ins.opcode != OP_CALL && ins.opcode != OP_CALLNZ) {
        if (depth > 0 &&
            (ins.opcode == OP_DCL || ins.opcode == OP_DEF || ins.opcode == OP_DEFI || ins.opcode == OP_DEFB))
          continue;  // already placed
        out_->instructions.push_back(ins);
        continue;
      }
      auto body = bodies_.find(ins.src[0].index);
      if (ins.src[0].type != REG_LABEL || body == bodies_.end()) return Fail("call of a label that is not defined");
      // This check comes before anything is emitted for the call, so a refused call leaves no open
      // if behind.
      if (depth >= kMaxCallDepth) return Fail("subroutine calls nested too deeply");
      // callnz is emitted as an if on its condition register, then the body, then an endif; both
      // markers keep the call's tokenOffset. A condition on the predicate register is refused.
      if (ins.opcode == OP_CALLNZ) {
        if (ins.src[1].type == REG_PREDICATE) return Fail("callnz on the predicate is not run");
        Instruction open;
        open.opcode = OP_IF;
        open.srcCount = 1;
        open.src[0] = ins.src[1];
        open.tokenOffset = ins.tokenOffset;
        out_->instructions.push_back(open);
      }
      if (!Emit(body->second, depth + 1)) return false;
      if (ins.opcode == OP_CALLNZ) {
        Instruction close;
        close.opcode = OP_ENDIF;
        close.tokenOffset = ins.tokenOffset;
        out_->instructions.push_back(close);
      }
    }
    return true;
  }

  const ShaderProgram& in_;
  ShaderProgram* out_;
  std::string* error_;
  std::map<uint32_t, size_t> bodies_;  // label number -> first instruction of its body
};

}  // namespace

bool HasSubroutines(const ShaderProgram& program) {
  for (const Instruction& ins : program.instructions)
    if (ins.opcode == OP_CALL || ins.opcode == OP_CALLNZ || ins.opcode == OP_LABEL || ins.opcode == OP_RET) return true;
  return false;
}

bool InlineSubroutines(const ShaderProgram& program, ShaderProgram* out, std::string* error) {
  *out = program;
  out->instructions.clear();
  return Inliner(program, out, error).Run();
}

}  // namespace shader
