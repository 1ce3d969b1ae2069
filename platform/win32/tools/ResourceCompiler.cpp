// qsb_rc: turns a resource description into a C++ source that carries the
// resources and registers them with the Win32 stand-in when its module loads.
//
//   qsb_rc DESCRIPTION OUTPUT.cpp [DEPFILE]
//
// The description, one statement per line (// and # start comments):
//
//   STRINGTABLE
//   BEGIN                       (or {)
//     57344 "Title"             id, optional comma, text in UTF-8 with the
//     10001 "Line\nnext"        escapes \n \r \t \\ \" \0 and "" for a quote
//   END                         (or })
//
//   129      RCDATA  "file"     a resource from a file (relative to the
//   128      MENU    "file"     description's folder); the name is a number
//   128      ICON    "file"     or a word (stored upper-case); the type is
//   160      CURSOR  "file"     RCDATA, MENU, ICON, CURSOR, BITMAP, a number,
//   500      SHADER  "file"     or any other word for a custom type
//
// A BITMAP file loses its 14-byte file header, as a resource compiler does.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Resource {
  std::string typeName;  // empty: typeId
  unsigned typeId = 0;
  std::string name;  // empty: id
  unsigned id = 0;
  std::string bytes;
};

[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  std::cerr << where << ": error: " << message << "\n";
  std::exit(1);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsWord(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

unsigned ParseId(const std::string& text, const std::string& where) {
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (!IsNumber(text) || value > 0xFFFF) Fail(where, "'" + text + "' is not a number from 0 to 65535");
  return static_cast<unsigned>(value);
}

class Lexer {
 public:
  Lexer(const std::string& line, std::string where) : m_line(line), m_where(std::move(where)) {}
  void SkipSpace() {
    while (m_pos < m_line.size() &&
           (m_line[m_pos] == ' ' || m_line[m_pos] == '\t' || m_line[m_pos] == ',' || m_line[m_pos] == '\r'))
      ++m_pos;
  }
  bool AtEnd() {
    SkipSpace();
    return m_pos >= m_line.size() || m_line.compare(m_pos, 2, "//") == 0 || m_line[m_pos] == '#';
  }
  std::string Word() {
    SkipSpace();
    const size_t start = m_pos;
    while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t' && m_line[m_pos] != ',' &&
           m_line[m_pos] != '"' && m_line[m_pos] != '\r')
      ++m_pos;
    return m_line.substr(start, m_pos - start);
  }
  std::string Quoted() {
    SkipSpace();
    if (m_pos >= m_line.size() || m_line[m_pos] != '"') Fail(m_where, "a text in double quotes is expected");
    ++m_pos;
    std::string out;
    for (;;) {
      if (m_pos >= m_line.size()) Fail(m_where, "the text has no closing quote");
      const char c = m_line[m_pos++];
      if (c == '"') {
        if (m_pos < m_line.size() && m_line[m_pos] == '"') {
          out += '"';
          ++m_pos;
          continue;
        }
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_pos >= m_line.size()) Fail(m_where, "an escape ends the line");
      const char e = m_line[m_pos++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case '0':
          out += '\0';
          break;
        case '\\':
        case '"':
          out += e;
          break;
        default:
          Fail(m_where, std::string("unknown escape \\") + e);
      }
    }
  }

 private:
  const std::string& m_line;
  std::string m_where;
  size_t m_pos = 0;
};

std::u16string Utf8ToUtf16(const std::string& text, const std::string& where) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = 0;
    size_t extra = 0;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      code = c & 0x07;
      extra = 3;
    } else {
      Fail(where, "the text is not UTF-8");
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) Fail(where, "the text is not UTF-8");
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) Fail(where, "the text is not UTF-8");
      code = (code << 6) | (t & 0x3F);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string ReadFile(const std::string& path, const std::string& where) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(where, "cannot read '" + path + "'");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string EscapeDep(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '$' || c == ':') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: qsb_rc DESCRIPTION OUTPUT.cpp [DEPFILE]\n";
    return 2;
  }
  const std::string description = argv[1];
  const std::string output = argv[2];
  const std::string folder = description.substr(0, description.find_last_of('/') + 1);
  std::ifstream in(description);
  if (!in) Fail(description, "cannot read the description");

  std::vector<Resource> resources;
  std::map<unsigned, std::u16string> strings;
  std::vector<std::string> inputs{description};
  bool inStrings = false, expectBegin = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = description + ":" + std::to_string(number);
    Lexer lex(line, where);
    if (lex.AtEnd()) continue;
    if (inStrings) {
      const std::string word = lex.Word();
      if (expectBegin) {
        if (word != "BEGIN" && word != "{") Fail(where, "BEGIN or { is expected after STRINGTABLE");
        expectBegin = false;
        continue;
      }
      if (word == "END" || word == "}") {
        inStrings = false;
        continue;
      }
      const unsigned id = ParseId(word, where);
      if (strings.count(id)) Fail(where, "string " + word + " is defined twice");
      strings[id] = Utf8ToUtf16(lex.Quoted(), where);
      if (!lex.AtEnd()) Fail(where, "unexpected text after the string");
      continue;
    }
    const std::string first = lex.Word();
    if (Upper(first) == "STRINGTABLE") {
      inStrings = true;
      expectBegin = true;
      if (!lex.AtEnd()) {
        const std::string word = lex.Word();
        if (word != "BEGIN" && word != "{") Fail(where, "BEGIN or { is expected after STRINGTABLE");
        expectBegin = false;
      }
      continue;
    }
    Resource r;
    if (IsNumber(first))
      r.id = ParseId(first, where);
    else if (IsWord(first))
      r.name = Upper(first);
    else
      Fail(where, "a resource name is a number or a word of letters, digits and '_'");
    const std::string type = Upper(lex.Word());
    if (!IsWord(type)) Fail(where, "a resource type (a number or a word) is expected");
    const std::string file = lex.Quoted();
    if (!lex.AtEnd()) Fail(where, "unexpected text after the file name");
    const std::string path = !file.empty() && file[0] == '/' ? file : folder + file;
    inputs.push_back(path);
    r.bytes = ReadFile(path, where);
    if (type == "RCDATA") {
      r.typeId = 10;
    } else if (type == "MENU") {
      r.typeId = 4;
    } else if (type == "ICON") {
      r.typeId = 14;
    } else if (type == "CURSOR") {
      r.typeId = 12;
    } else if (type == "BITMAP") {
      r.typeId = 2;
      if (r.bytes.size() >= 14 && r.bytes.compare(0, 2, "BM") == 0) r.bytes.erase(0, 14);
    } else if (IsNumber(type)) {
      r.typeId = ParseId(type, where);
    } else {
      r.typeName = type;
    }
    for (const Resource& other : resources)
      if (other.typeName == r.typeName && other.typeId == r.typeId && other.name == r.name && other.id == r.id)
        Fail(where, "the resource is defined twice");
    resources.push_back(std::move(r));
  }
  if (inStrings) Fail(description, "STRINGTABLE has no END");

  // String tables in blocks of 16, block (id / 16) + 1.
  std::map<unsigned, std::vector<const std::u16string*>> blocks;
  for (const auto& [id, text] : strings) {
    auto& block = blocks[(id >> 4) + 1];
    block.resize(16, nullptr);
    block[id & 15] = &text;
  }
  for (const auto& [blockId, entries] : blocks) {
    Resource r;
    r.typeId = 6;
    r.id = blockId;
    for (const std::u16string* text : entries) {
      const size_t n = text ? text->size() : 0;
      if (n > 0xFFFF) Fail(description, "a string is too long");
      r.bytes += static_cast<char>(n & 0xFF);
      r.bytes += static_cast<char>(n >> 8);
      for (size_t i = 0; i < n; ++i) {
        r.bytes += static_cast<char>((*text)[i] & 0xFF);
        r.bytes += static_cast<char>((*text)[i] >> 8);
      }
    }
    resources.push_back(std::move(r));
  }

  std::ostringstream out;
  out << "// Generated by qsb_rc from " << description << ". Do not edit.\n"
      << "#include \"platform/win32/ModuleResources.h\"\n\nnamespace {\n\n";
  for (size_t i = 0; i < resources.size(); ++i) {
    out << "alignas(8) const BYTE kData" << i << "[] = {";
    const std::string& bytes = resources[i].bytes;
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (k % 20 == 0) out << "\n   ";
      out << " " << static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) << ",";
    }
    if (bytes.empty()) out << "0";
    out << "\n};\n";
  }
  auto quoted = [](const std::string& text) { return text.empty() ? std::string("nullptr") : "\"" + text + "\""; };
  out << "\nconst Win32ResourceEntry kEntries[] = {\n";
  for (size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    out << "    {" << quoted(r.typeName) << ", " << r.typeId << ", " << quoted(r.name) << ", " << r.id << ", kData" << i
        << ", " << r.bytes.size() << "},\n";
  }
  if (resources.empty()) out << "    {nullptr, 0, nullptr, 0, nullptr, 0},\n";
  out << "};\n\nconst Win32ResourceTable kTable = {" << resources.size() << ", kEntries};\n\n"
      << "struct Registration {\n"
      << "  Registration() { win32::RegisterModuleResources(&kTable); }\n"
      << "  ~Registration() { win32::UnregisterModuleResources(&kTable); }\n"
      << "} g_registration;\n\n}  // namespace\n";

  // Write only when the text changed, so that nothing rebuilds for nothing.
  const std::string text = out.str();
  std::ifstream previous(output, std::ios::binary);
  std::ostringstream old;
  if (previous) old << previous.rdbuf();
  if (!previous || old.str() != text) {
    std::ofstream file(output, std::ios::binary);
    file << text;
    if (!file) Fail(output, "cannot write the output");
  }
  if (argc == 4) {
    std::ofstream dep(argv[3]);
    dep << EscapeDep(output) << ":";
    for (const std::string& input : inputs) dep << " " << EscapeDep(input);
    dep << "\n";
  }
  return 0;
}
