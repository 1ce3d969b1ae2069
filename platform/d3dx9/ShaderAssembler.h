// Shader assembly to the Direct3D 9 token stream: vs_1_1, vs_2_0, ps_1_1 to
// ps_1_4 and ps_2_0 (with the dotted "vs.1.1" spelling), one instruction a line,
// ';' comments, source and result modifiers, swizzles and write masks,
// bracketed constant indices with sums ("c[9+1]", "c[a0.x+1]", "c9[a0.x]"),
// dcl, def, defi, defb and the ps 1.x co-issue '+'. The input is already
// preprocessed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CShaderAssembler {
 public:
  // validate: check instructions and registers against the shader version
  // (D3DXSHADER_SKIPVALIDATION turns it off); syntax is always checked.
  explicit CShaderAssembler(bool validate) : validate_(validate) {}

  // Returns false on any error; the messages ("(line): error: message") are
  // in Errors(). On success Tokens() holds the stream, end token included.
  bool Assemble(std::string_view text);

  const std::vector<uint32_t>& Tokens() const { return tokens_; }
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  struct Register;
  struct Operand;

  bool Version(std::string_view word);
  bool Allowed(uint16_t opcode) const;
  void Line(std::string_view text);
  bool ParseRegister(std::string_view* text, Register* reg);
  bool ParseDest(std::string_view text, uint32_t* token, Register* reg);
  bool ParseSource(std::string_view text, std::vector<uint32_t>* tokens, Register* reg);
  bool CheckRegister(const Register& reg, bool dest);
  bool Error(const std::string& message);

  bool validate_;
  int line_ = 0;
  bool haveVersion_ = false;
  bool pixel_ = false;
  uint32_t major_ = 0, minor_ = 0;
  std::vector<uint32_t> tokens_;
  std::vector<std::string> errors_;
};
