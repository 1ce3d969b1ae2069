/*
 * Turns shader source into preprocessed text one line at a time. SplitLines first strips comments
 * and joins continued lines without changing the line count. Run then sends each line either to
 * Directive, for lines starting with '#', or to Expand when Active() says every enclosing
 * conditional is being kept. Directive keeps a stack of Conditional records that decides Active(),
 * and sends #if and #elif text through Evaluate, which replaces defined(), expands macros and
 * hands the result to ExpressionParser. All expansions in a run share one character budget and a
 * depth limit. Errors are collected with their line numbers, and Run succeeds only when there are
 * none.
 */
#include "platform/d3dx9/Preprocessor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Used both to find directive lines and to strip directive names and arguments.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Removes comments, keeping line breaks (a block comment spanning lines leaves
// its line breaks), and splices lines ended by a backslash, moving the spliced
// line's break to after the joined line so the line count stays.
std::vector<std::string> SplitLines(std::string_view src) {
  std::string clean;
  clean.reserve(src.size());
  // While inside a block comment only newlines are copied, so every later line keeps its number.
  bool inBlock = false;
  for (size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (inBlock) {
      if (c == '*' && i + 1 < src.size() && src[i + 1] == '/') {
        inBlock = false;
        clean += ' ';
        ++i;
      } else if (c == '\n') {
        clean += '\n';
      }
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
      // The newline that ends a line comment is kept; at the very end of the text nothing is
      // added.
      if (i < src.size()) clean += '\n';
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      inBlock = true;
      ++i;
      continue;
    }
    // Anything after a zero character is ignored, even if the view goes on.
    if (c == '\0') break;  // text ends at a terminating zero
    clean += c;
  }
  std::vector<std::string> lines;
  std::string cur;
  int pendingBreaks = 0;
  for (size_t i = 0; i < clean.size(); ++i) {
    char c = clean[i];
    if (c == '\\' && (i + 1 < clean.size() && (clean[i + 1] == '\n' || (clean[i + 1] == '\r' && i + 2 < clean.size() &&
                                                                        clean[i + 2] == '\n')))) {
      i += clean[i + 1] == '\r' ? 2 : 1;
      ++pendingBreaks;
      continue;
    }
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
      for (; pendingBreaks > 0; --pendingBreaks) lines.emplace_back();
      continue;
    }
    // A carriage return that is not part of a splice is dropped, so CRLF text gives the same lines
    // as LF text.
    if (c == '\r') continue;
    cur += c;
  }
  // The last line is always pushed, so text ending in a newline yields one final empty line.
  lines.push_back(cur);
  for (; pendingBreaks > 0; --pendingBreaks) lines.emplace_back();
  return lines;
}

// Integer expression parser for #if, over already macro-expanded text in which
// defined(...) has been replaced by 0 or 1. Unknown identifiers are 0.
class ExpressionParser {
 public:
  // Each grammar level calls the next tighter one in C precedence order and loops for
  // left-associative chains. The order runs from Conditional through LogicalOr and the bitwise and
  // comparison levels down to Unary and Primary.
  explicit ExpressionParser(std::string_view text) : s_(text) {}

  // Whitespace is all that may remain after the expression, so "1 2" fails at '2'. error_ holds
  // the first message recorded by Error; if there is none, a generic one is used.
  bool Parse(long long* value, std::string* error) {
    bool ok = Conditional(value);
    Skip();
    if (ok && pos_ != s_.size()) {
      error_ = "unexpected '" + std::string(s_.substr(pos_, 1)) + "' in #if expression";
      ok = false;
    }
    if (!ok) *error = error_.empty() ? "bad #if expression" : error_;
    return ok;
  }

 private:
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Compares the text literally after skipping blanks. Accept advances only on a match.
  bool Peek(std::string_view op) {
    Skip();
    return s_.substr(pos_, op.size()) == op;
  }
  bool Accept(std::string_view op) {
    if (!Peek(op)) return false;
    pos_ += op.size();
    return true;
  }

  bool Conditional(long long* v) {
    if (!LogicalOr(v)) return false;
    // Both branches are parsed through Conditional, so "a ? b : c ? d : e" groups as "a ? b : (c ?
    // d : e)". Both are evaluated and one value is kept.
    if (Accept("?")) {
      // A chain of conditionals nests as parentheses do.
      Nest nest(depth_);
      if (depth_ > kMaxNesting) return Error("#if expression nested too deeply");
      long long a, b;
      if (!Conditional(&a)) return false;
      if (!Accept(":")) return Error("missing ':' in #if expression");
      if (!Conditional(&b)) return false;
      *v = *v ? a : b;
    }
    return true;
  }
  bool LogicalOr(long long* v) {
    if (!LogicalAnd(v)) return false;
    while (Accept("||")) {
      long long r;
      if (!LogicalAnd(&r)) return false;
      *v = (*v || r) ? 1 : 0;
    }
    return true;
  }
  bool LogicalAnd(long long* v) {
    if (!BitOr(v)) return false;
    while (Accept("&&")) {
      long long r;
      if (!BitOr(&r)) return false;
      *v = (*v && r) ? 1 : 0;
    }
    return true;
  }
  bool BitOr(long long* v) {
    if (!BitXor(v)) return false;
    // The check for "||" stops a single '|' from taking the first character of a logical or. The
    // same guard protects '&' from "&&", and '<' and '>' from the shift operators.
    while (!Peek("||") && Accept("|")) {
      long long r;
      if (!BitXor(&r)) return false;
      *v |= r;
    }
    return true;
  }
  bool BitXor(long long* v) {
    if (!BitAnd(v)) return false;
    while (Accept("^")) {
      long long r;
      if (!BitAnd(&r)) return false;
      *v ^= r;
    }
    return true;
  }
  bool BitAnd(long long* v) {
    if (!Equality(v)) return false;
    while (!Peek("&&") && Accept("&")) {
      long long r;
      if (!Equality(&r)) return false;
      *v &= r;
    }
    return true;
  }
  bool Equality(long long* v) {
    if (!Relational(v)) return false;
    while (true) {
      long long r;
      if (Accept("==")) {
        if (!Relational(&r)) return false;
        *v = *v == r;
      } else if (Accept("!=")) {
        if (!Relational(&r)) return false;
        *v = *v != r;
      } else {
        return true;
      }
    }
  }
  bool Relational(long long* v) {
    if (!Shift(v)) return false;
    while (true) {
      long long r;
      if (Accept("<=")) {
        if (!Shift(&r)) return false;
        *v = *v <= r;
      } else if (Accept(">=")) {
        if (!Shift(&r)) return false;
        *v = *v >= r;
      } else if (!Peek("<<") && Accept("<")) {
        if (!Shift(&r)) return false;
        *v = *v < r;
      } else if (!Peek(">>") && Accept(">")) {
        if (!Shift(&r)) return false;
        *v = *v > r;
      } else {
        return true;
      }
    }
  }
  bool Shift(long long* v) {
    if (!Additive(v)) return false;
    while (true) {
      long long r;
      if (Accept("<<")) {
        if (!Additive(&r)) return false;
        *v = (r >= 0 && r < 63) ? static_cast<long long>(static_cast<unsigned long long>(*v) << r) : 0;
      } else if (Accept(">>")) {
        if (!Additive(&r)) return false;
        *v = (r >= 0 && r < 63) ? (*v >> r) : (*v < 0 ? -1 : 0);
      } else {
        return true;
      }
    }
  }
  bool Additive(long long* v) {
    if (!Multiplicative(v)) return false;
    while (true) {
      long long r;
      if (Accept("+")) {
        if (!Multiplicative(&r)) return false;
        *v = static_cast<long long>(static_cast<unsigned long long>(*v) + static_cast<unsigned long long>(r));
      } else if (Accept("-")) {
        if (!Multiplicative(&r)) return false;
        *v = static_cast<long long>(static_cast<unsigned long long>(*v) - static_cast<unsigned long long>(r));
      } else {
        return true;
      }
    }
  }
  bool Multiplicative(long long* v) {
    if (!Unary(v)) return false;
    while (true) {
      long long r;
      if (Accept("*")) {
        if (!Unary(&r)) return false;
        *v = static_cast<long long>(static_cast<unsigned long long>(*v) * static_cast<unsigned long long>(r));
      } else if (Accept("/") || Accept("%")) {
        // The character just consumed tells '/' from '%'.
        bool div = s_[pos_ - 1] == '/';
        if (!Unary(&r)) return false;
        if (r == 0) return Error("division by zero in #if expression");
        // A divisor of -1 is handled apart: the quotient is the value negated in unsigned
        // arithmetic, which avoids overflow for the most negative value, and the remainder is 0.
        if (r == -1) {
          *v = div ? static_cast<long long>(0 - static_cast<unsigned long long>(*v)) : 0;
        } else {
          *v = div ? *v / r : *v % r;
        }
      } else {
        return true;
      }
    }
  }
  // Nesting (parentheses, unary operators and conditionals) is bounded, so
  // that a long run of them cannot exhaust the stack.
  struct Nest {
    // The destructor undoes the increment, so every return path restores the depth.
    explicit Nest(int& depth) : depth_(depth) { ++depth_; }
    ~Nest() { --depth_; }
    int& depth_;
  };
  static constexpr int kMaxNesting = 256;

  bool Unary(long long* v) {
    Nest nest(depth_);
    // The depth is tested after incrementing, so nesting level 257 fails.
    if (depth_ > kMaxNesting) return Error("#if expression nested too deeply");
    if (Accept("!")) {
      if (!Unary(v)) return false;
      *v = !*v;
      return true;
    }
    if (Accept("~")) {
      if (!Unary(v)) return false;
      *v = ~*v;
      return true;
    }
    if (Accept("-")) {
      if (!Unary(v)) return false;
      *v = static_cast<long long>(0 - static_cast<unsigned long long>(*v));
      return true;
    }
    if (Accept("+")) return Unary(v);
    return Primary(v);
  }
  bool Primary(long long* v) {
    Skip();
    // Parentheses restart at the loosest level. Their depth is counted by the Nest of the Unary
    // call that reached Primary.
    if (Accept("(")) {
      if (!Conditional(v)) return false;
      if (!Accept(")")) return Error("missing ')' in #if expression");
      return true;
    }
    if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      size_t start = pos_;
      while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
      std::string num(s_.substr(start, pos_ - start));
      while (!num.empty() && (num.back() == 'u' || num.back() == 'U' || num.back() == 'l' || num.back() == 'L'))
        num.pop_back();
      char* end = nullptr;
      // Base 0 accepts 0x hex and leading-zero octal. "08" stops at '8', so end is not at the
      // terminator and the number is rejected.
      unsigned long long n = std::strtoull(num.c_str(), &end, 0);
      if (num.empty() || *end != '\0') return Error("bad number '" + num + "' in #if expression");
      *v = static_cast<long long>(n);
      return true;
    }
    // After expansion, only names without a definition are left, including one hidden during its
    // own expansion.
    if (pos_ < s_.size() && IsIdentStart(s_[pos_])) {
      while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
      *v = 0;  // an identifier that is not a macro
      return true;
    }
    return Error("expected a value in #if expression");
  }
  bool Error(const std::string& message) {
    // Only the first message is kept; later ones from unwinding calls are dropped.
    if (error_.empty()) error_ = message;
    return false;
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string error_;
  int depth_ = 0;
};

}  // namespace

void CPreprocessor::Define(const std::string& name, const std::string& value) {
  // A later Define or #define of the same name replaces this value.
  macros_[name] = value;
}

void CPreprocessor::Error(int line, const std::string& message) {
  char buf[32];
  // The prefix has the form "(12): error: ".
  std::snprintf(buf, sizeof(buf), "(%d): error: ", line);
  errors_.push_back(buf + message);
}

bool CPreprocessor::Run(std::string_view source, std::string* output) {
  errors_.clear();
  conditionals_.clear();
  output->clear();
  // The budget and the conditional stack are reset for each run. macros_ is not cleared, so caller
  // definitions and earlier #defines carry over.
  expansionLeft_ = kExpansionBudget;
  std::vector<std::string> lines = SplitLines(source);
  int lineNo = 0;
  for (const std::string& line : lines) {
    ++lineNo;
    std::string_view t = Trim(line);
    // Directives are handled even inside skipped blocks so that nesting is tracked. Each one
    // contributes only a newline to the output.
    if (!t.empty() && t.front() == '#') {
      Directive(lineNo, t.substr(1));
    } else if (Active()) {
      *output += Expand(line, lineNo);
    }
    *output += '\n';
  }
  // An unclosed conditional is reported at the last line.
  if (!conditionals_.empty()) Error(lineNo, "#if without #endif");
  return errors_.empty();
}

std::string CPreprocessor::Expand(std::string_view text, int line, int depth) {
  // Chains of macros that name each other stop at 64 levels, and the text is returned unexpanded.
  if (depth > 64) {
    Error(line, "macro expansion too deep");
    return std::string(text);
  }
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Everything expansions write counts against one budget per run:
    // macros that double their text at every level stop with an error.
    if (expansionLeft_ == 0) break;
    char c = text[i];
    if (c == '"') {  // string literal: copied as is
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {  // numbers such as 1e5 or 0x1F stay whole
      size_t j = i;
      while (j < text.size() && (IsIdentChar(text[j]) || text[j] == '.')) ++j;
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    if (IsIdentStart(c)) {
      size_t j = i;
      while (j < text.size() && IsIdentChar(text[j])) ++j;
      std::string name(text.substr(i, j - i));
      auto it = macros_.find(name);
      if (it != macros_.end()) {
        // Expand the body with this macro hidden, so a self-reference stops.
        std::string body = it->second;
        // The body is copied before the erase because erasing invalidates the iterator. The saved
        // value is put back afterwards.
        std::string saved = std::move(it->second);
        macros_.erase(it);
        std::string expanded = Expand(body, line, depth + 1);
        macros_[name] = std::move(saved);
        // Nested levels each charge their own output and the outer level charges the total again.
        // If A is "B B" and B is "x", the inner calls charge 1 each and the outer call charges 3.
        if (expanded.size() > expansionLeft_) {
          // Only the first overflow is reported; after that the budget is zero and further
          // failures are silent.
          if (expansionLeft_ != 0) Error(line, "macro expansion too large");
          expansionLeft_ = 0;
        } else {
          expansionLeft_ -= expanded.size();
          out += expanded;
        }
      } else {
        out += name;
      }
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

bool CPreprocessor::Evaluate(int line, std::string_view expression, long long* value) {
  // Replace defined(NAME) and defined NAME first, then expand macros.
  std::string replaced;
  size_t i = 0;
  while (i < expression.size()) {
    if (IsIdentStart(expression[i])) {
      size_t j = i;
      while (j < expression.size() && IsIdentChar(expression[j])) ++j;
      std::string_view word = expression.substr(i, j - i);
      // defined is resolved before expansion so the name is tested as written, not replaced by its
      // body.
      if (word == "defined") {
        size_t k = j;
        while (k < expression.size() && std::isspace(static_cast<unsigned char>(expression[k]))) ++k;
        bool paren = k < expression.size() && expression[k] == '(';
        if (paren) ++k;
        while (k < expression.size() && std::isspace(static_cast<unsigned char>(expression[k]))) ++k;
        size_t n0 = k;
        while (k < expression.size() && IsIdentChar(expression[k])) ++k;
        std::string name(expression.substr(n0, k - n0));
        if (name.empty()) {
          Error(line, "defined without a name");
          return false;
        }
        if (paren) {
          while (k < expression.size() && std::isspace(static_cast<unsigned char>(expression[k]))) ++k;
          if (k >= expression.size() || expression[k] != ')') {
            Error(line, "missing ')' after defined");
            return false;
          }
          ++k;
        }
        // The spaces keep the digit from joining neighbouring characters into a longer token.
        replaced += macros_.count(name) ? " 1 " : " 0 ";
        i = k;
        continue;
      }
      replaced.append(word);
      i = j;
      continue;
    }
    replaced += expression[i++];
  }
  std::string expanded = Expand(replaced, line);
  ExpressionParser parser(expanded);
  std::string error;
  if (!parser.Parse(value, &error)) {
    Error(line, error);
    return false;
  }
  return true;
}

void CPreprocessor::Directive(int line, std::string_view text) {
  text = Trim(text);
  size_t n = 0;
  while (n < text.size() && IsIdentChar(text[n])) ++n;
  std::string_view name = text.substr(0, n);
  std::string_view rest = Trim(text.substr(n));

  // Inside a skipped block nothing is evaluated. parentActive is false, so no branch, #elif or
  // #else of this block can turn active.
  if (name == "if" || name == "ifdef" || name == "ifndef") {
    bool parent = Active();
    bool cond = false;
    if (parent) {
      if (name == "if") {
        long long v = 0;
        if (rest.empty()) {
          Error(line, "#if without an expression");
        } else if (Evaluate(line, rest, &v)) {
          cond = v != 0;
        }
      } else {
        size_t k = 0;
        while (k < rest.size() && IsIdentChar(rest[k])) ++k;
        if (k == 0) {
          std::string message(1, '#');
          message.append(name).append(" without a name");
          Error(line, message);
        }
        // With no name, the lookup uses an empty name.
        bool def = macros_.count(std::string(rest.substr(0, k))) != 0;
        cond = name == "ifdef" ? def : !def;
      }
    }
    // Fields in order: parentActive, taken, active, seenElse.
    conditionals_.push_back({parent, parent && cond, parent && cond, false});
    return;
  }
  if (name == "elif") {
    // An #elif after #else is rejected in the same way as one without #if.
    if (conditionals_.empty() || conditionals_.back().seenElse) {
      Error(line, "#elif without #if");
      return;
    }
    Conditional& c = conditionals_.back();
    // Once a branch has been kept, later #elif expressions are not evaluated.
    if (c.parentActive && !c.taken) {
      long long v = 0;
      bool cond = Evaluate(line, rest, &v) && v != 0;
      c.active = cond;
      c.taken = cond;
    } else {
      c.active = false;
    }
    return;
  }
  if (name == "else") {
    if (conditionals_.empty() || conditionals_.back().seenElse) {
      Error(line, "#else without #if");
      return;
    }
    Conditional& c = conditionals_.back();
    c.seenElse = true;
    // The #else branch is kept only when the enclosing block is kept and no earlier branch was
    // taken.
    c.active = c.parentActive && !c.taken;
    c.taken = true;
    return;
  }
  if (name == "endif") {
    if (conditionals_.empty()) {
      Error(line, "#endif without #if");
      return;
    }
    conditionals_.pop_back();
    return;
  }
  // Conditional directives are handled above in every block. Everything below runs only in kept
  // blocks, so an #error in a skipped branch does not fire.
  if (!Active()) return;  // other directives in skipped blocks are ignored

  if (name == "define") {
    size_t k = 0;
    while (k < rest.size() && IsIdentChar(rest[k])) ++k;
    // The name must begin with a letter or underscore, so "#define 1X" is rejected.
    if (k == 0 || !IsIdentStart(rest[0])) {
      Error(line, "#define without a name");
      return;
    }
    // Only a '(' directly after the name marks a function-like macro. "#define F (x)" defines F as
    // "(x)".
    if (k < rest.size() && rest[k] == '(') {
      Error(line, "function-like macros are not supported");
      return;
    }
    // The body is trimmed, and a redefinition replaces the old body without notice.
    macros_[std::string(rest.substr(0, k))] = std::string(Trim(rest.substr(k)));
    return;
  }
  if (name == "undef") {
    size_t k = 0;
    while (k < rest.size() && IsIdentChar(rest[k])) ++k;
    // Undefining a name that is not defined does nothing.
    macros_.erase(std::string(rest.substr(0, k)));
    return;
  }
  if (name == "error") {
    Error(line, "#error " + std::string(rest));
    return;
  }
  if (name == "include") {
    Error(line, "#include is not supported");
    return;
  }
  if (name == "pragma" || name == "line" || name.empty()) return;
  Error(line, "unknown directive #" + std::string(name));
}
