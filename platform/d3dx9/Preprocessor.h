// The C-style preprocessor that D3DX runs over shader sources before assembling
// or compiling them: comments, #define / #undef of object-like macros, the
// caller's macros, #if / #ifdef / #ifndef / #elif / #else / #endif with integer
// expressions and defined(), #error. The output keeps every source line in
// place (removed lines become empty), so later errors carry the right line.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

class CPreprocessor {
 public:
  // Defines a macro before processing (the caller's D3DXMACRO list). A null or
  // empty definition defines the name as empty.
  void Define(const std::string& name, const std::string& value);

  // Runs over the source. Returns false when an error was found; the messages
  // are in Errors() as "(line): error: message" texts.
  bool Run(std::string_view source, std::string* output);

  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  struct Conditional {
    bool parentActive;  // the enclosing block is being kept
    bool taken;         // some branch of this block has been kept
    bool active;        // the current branch is being kept
    bool seenElse;
  };

  void Error(int line, const std::string& message);
  bool Active() const { return conditionals_.empty() || conditionals_.back().active; }
  void Directive(int line, std::string_view text);
  std::string Expand(std::string_view text, int line, int depth = 0);
  bool Evaluate(int line, std::string_view expression, long long* value);

  // Characters macro expansion may still write in this run.
  static constexpr size_t kExpansionBudget = size_t(1) << 22;
  size_t expansionLeft_ = kExpansionBudget;

  std::map<std::string, std::string> macros_;
  std::vector<Conditional> conditionals_;
  std::vector<std::string> errors_;
};
