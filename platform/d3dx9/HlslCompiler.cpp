#include "platform/d3dx9/HlslCompiler.h"

// The packaged glslang is built with its HLSL front end; its header shows the
// HLSL-only setters under this switch.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/d3d9/shader/ShaderInterface.h"
#include "platform/d3d9/shader/ShaderTokens.h"
#include "platform/d3dx9/Preprocessor.h"

namespace {

std::mutex g_mutex;  // glslang's process state and pools are shared

void InitGlslang() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

// "ERROR: 0:12: 'x' : undeclared identifier" becomes "(12): error: 'x' : undeclared identifier".
void ConvertLog(const std::string& log, std::vector<std::string>* errors) {
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("ERROR: ", 0) != 0) continue;
    std::string rest = line.substr(7);
    int lineNo = 0;
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
      size_t colon2 = rest.find(':', colon + 1);
      if (colon2 != std::string::npos && colon2 > colon + 1 &&
          std::isdigit(static_cast<unsigned char>(rest[colon + 1]))) {
        lineNo = std::atoi(rest.c_str() + colon + 1);
        rest = rest.substr(colon2 + 1);
        while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      }
    }
    if (rest.find("compilation terminated") != std::string::npos) continue;
    char buf[32];
    std::snprintf(buf, sizeof(buf), "(%d): error: ", lineNo);
    errors->push_back(buf + rest);
  }
  if (errors->empty()) errors->push_back("(0): error: compilation failed");
}

struct Semantic {
  std::string name;
  int index;
};

Semantic ParseSemantic(const char* s) {
  Semantic r{"", 0};
  if (!s) return r;
  std::string t = s;
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t d = t.size();
  while (d > 0 && std::isdigit(static_cast<unsigned char>(t[d - 1]))) --d;
  r.name = t.substr(0, d);
  r.index = d < t.size() ? std::atoi(t.c_str() + d) : 0;
  return r;
}

// Vertex input location of a semantic, or -1.
int VertexInputLocation(const Semantic& s, uint8_t* usage) {
  struct {
    const char* name;
    uint8_t usage;
    int base;
    int count;
  } table[] = {{"POSITION", shader::USAGE_POSITION, 0, 1},
               {"BLENDWEIGHT", shader::USAGE_BLENDWEIGHT, 1, 1},
               {"BLENDINDICES", shader::USAGE_BLENDINDICES, 2, 1},
               {"NORMAL", shader::USAGE_NORMAL, 3, 1},
               {"PSIZE", shader::USAGE_PSIZE, 4, 1},
               {"COLOR", shader::USAGE_COLOR, 5, 2},
               {"TEXCOORD", shader::USAGE_TEXCOORD, 7, 8},
               {"TANGENT", shader::USAGE_TANGENT, 15, 1}};
  for (const auto& e : table) {
    if (s.name == e.name && s.index < e.count) {
      *usage = e.usage;
      return e.base + s.index;
    }
  }
  return -1;
}

// Varying location of a semantic between the stages, or -1.
int VaryingLocation(const Semantic& s) {
  if (s.name == "TEXCOORD" && s.index < 8) return static_cast<int>(shader::kTexCoordLocation) + s.index;
  if (s.name == "COLOR" && s.index < 2) return static_cast<int>(shader::kColorLocation) + s.index;
  if (s.name == "FOG" && s.index == 0) return static_cast<int>(shader::kFogLocation);
  return -1;
}

// Locations of the vertex outputs that leave through built-ins, kept apart from
// the varyings and from the device's depth varying.
constexpr int kPositionLocation = static_cast<int>(shader::kDepthLocation) + 1;
constexpr int kPointSizeLocation = kPositionLocation + 1;

// GLSL wants the explicit offsets of a block's members in increasing order;
// HLSL declares registers in any order. Sorts the member lines of the block by
// their offset.
void SortBlockMembers(std::string* glsl, const std::string& block) {
  size_t at = glsl->find("uniform " + block);
  if (at == std::string::npos) return;
  size_t open = glsl->find("{\n", at);
  size_t close = glsl->find("\n}", open);
  if (open == std::string::npos || close == std::string::npos) return;
  std::string body = glsl->substr(open + 2, close - open - 1);
  std::vector<std::pair<long, std::string>> members;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    size_t off = line.find("offset = ");
    long value = off == std::string::npos ? 0 : std::strtol(line.c_str() + off + 9, nullptr, 10);
    members.emplace_back(value, line);
  }
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string sorted;
  for (const auto& m : members) sorted += m.second + "\n";
  glsl->replace(open + 2, close - open - 1, sorted);
}

// The name a varying at `location` gets in the compiled code.
std::string VaryingName(int location) {
  return "qsb_var" + std::to_string(location);
}

// Direct3D links the stages by register, each register four components
// wide: the varyings the compiled code declares with their own widths
// become private variables, and every varying of the interface is declared
// as the translated shaders and the fixed-function halves declare it (vec4,
// the fog a float). A vertex shader copies its values out after its main
// (colours and fog saturated as the rasteriser takes them; y and z padded
// with 0, w with 1; varyings it does not write are zero); a pixel shader
// copies in the components its own varyings have. `copies` receives the
// statements. False for a varying whose type is not float or vecN.
bool LinkVaryingsByRegister(std::string* glsl, bool pixel, std::string* copies) {
  const char* direction = pixel ? " in " : " out ";
  bool written[11] = {};
  for (int location = 0; location <= static_cast<int>(shader::kFogLocation); ++location) {
    std::string name = VaryingName(location);
    size_t at = glsl->find(" " + name + ";");
    if (at == std::string::npos) continue;
    size_t lineStart = glsl->rfind('\n', at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    std::string declaration = glsl->substr(lineStart, at - lineStart);
    size_t dir = declaration.find(direction);
    if (declaration.rfind("layout(", 0) != 0 || dir == std::string::npos) continue;
    std::string type = declaration.substr(declaration.rfind(' ') + 1);
    int width = type == "float" ? 1 : type == "vec2" ? 2 : type == "vec3" ? 3 : type == "vec4" ? 4 : 0;
    if (width == 0) return false;
    glsl->replace(lineStart, at - lineStart, type);  // a private variable of the compiled code
    written[location] = true;
    std::string wide = "qsb_reg" + std::to_string(location);
    bool fog = location == static_cast<int>(shader::kFogLocation);
    bool colour = location >= static_cast<int>(shader::kColorLocation) && !fog;
    if (pixel) {
      static const char* const kSwizzles[] = {"", ".x", ".xy", ".xyz", ""};
      *copies += "    " + name + " = " +
                 (fog ? (width == 1 ? wide : type + "(" + wide + ", 0.0)") : wide + kSwizzles[width]) + ";\n";
      if (fog && width > 2) return false;
    } else {
      std::string value;
      if (fog) {
        value = name + (width > 1 ? ".x" : "");
      } else if (width == 4) {
        value = name;
      } else {
        static const char* const kPad[] = {"", ", 0.0, 0.0, 1.0", ", 0.0, 1.0", ", 1.0"};
        value = "vec4(" + name + kPad[width] + ")";
      }
      if (colour || fog) value = "clamp(" + value + ", 0.0, 1.0)";
      *copies += "    " + wide + " = " + value + ";\n";
    }
  }
  std::string interface;
  for (int location = 0; location <= static_cast<int>(shader::kFogLocation); ++location) {
    bool fog = location == static_cast<int>(shader::kFogLocation);
    if (pixel && !written[location]) continue;  // a pixel shader declares what it reads
    interface += "layout(location = " + std::to_string(location) + ")" + direction + (fog ? "float" : "vec4") +
                 " qsb_reg" + std::to_string(location) + ";\n";
    if (!pixel && !written[location])
      *copies += "    qsb_reg" + std::to_string(location) + " = " + (fog ? "0.0" : "vec4(0.0)") + ";\n";
  }
  size_t afterVersion = glsl->find('\n') + 1;
  glsl->insert(afterVersion, interface);
  return true;
}

class CrossCompiler {
 public:
  ~CrossCompiler() {
    if (context_) spvc_context_destroy(context_);
  }

  bool Run(const std::vector<unsigned int>& spirv, bool pixel, shader::GlslShader* out,
           std::vector<std::string>* errors) {
    if (spvc_context_create(&context_) != SPVC_SUCCESS) return Error(errors, "cannot start SPIRV-Cross");
    spvc_parsed_ir ir;
    spvc_compiler compiler;
    if (spvc_context_parse_spirv(context_, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(context_, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
            SPVC_SUCCESS)
      return Error(errors, spvc_context_get_last_error_string(context_));
    spvc_resources resources;
    if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS)
      return Error(errors, spvc_context_get_last_error_string(context_));

    const spvc_reflected_resource* list;
    size_t count;
    // Constants: the default block becomes the stage's float register file.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t i = 0; i < count; ++i) {
      spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding,
                                   pixel ? shader::kPixelConstFBinding : shader::kVertexConstFBinding);
      spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationDescriptorSet, 0);
      spvc_compiler_set_name(compiler, list[i].base_type_id, pixel ? "QsbPSGlobals" : "QsbVSGlobals");
      if (count > 1) return Error(errors, "constant buffers other than the global constants are not supported");
    }
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    for (size_t i = 0; i < count; ++i) {
      unsigned binding = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
      if (binding > 15) return Error(errors, "sampler register above s15");
      out->samplerMask |= 1u << binding;
      spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].type_id);
      SpvDim dim = spvc_type_get_image_dimension(type);
      out->samplerTypes[binding] = dim == SpvDimCube ? shader::TEXTURE_CUBE
                                   : dim == SpvDim3D ? shader::TEXTURE_VOLUME
                                                     : shader::TEXTURE_2D;
    }
    // Stage inputs and outputs by semantic.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (size_t i = 0; i < count; ++i) {
      Semantic s = ParseSemantic(spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic));
      int loc;
      if (!pixel) {
        uint8_t usage = 0;
        loc = VertexInputLocation(s, &usage);
        if (loc >= 0) out->inputs.push_back({static_cast<uint32_t>(loc), usage, static_cast<uint8_t>(s.index)});
      } else {
        loc = VaryingLocation(s);
        if (loc >= 0) spvc_compiler_set_name(compiler, list[i].id, VaryingName(loc).c_str());
      }
      if (loc < 0) return Error(errors, "input semantic '" + s.name + std::to_string(s.index) + "' is not supported");
      spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, static_cast<unsigned>(loc));
    }
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
    bool haveColour0 = false, havePosition = false, havePointSize = false;
    for (size_t i = 0; i < count; ++i) {
      Semantic s = ParseSemantic(spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic));
      int loc = -1;
      if (!pixel && (s.name == "POSITION" || s.name == "SV_POSITION") && s.index == 0) {
        // The clip position goes out through gl_Position, finished by the device.
        loc = kPositionLocation;
        spvc_compiler_set_name(compiler, list[i].id, "qsb_oPos");
        havePosition = true;
      } else if (!pixel && s.name == "PSIZE" && s.index == 0) {
        loc = kPointSizeLocation;
        spvc_compiler_set_name(compiler, list[i].id, "qsb_oPts");
        havePointSize = true;
      } else if (pixel) {
        if ((s.name == "COLOR" || s.name == "SV_TARGET") && s.index < 4) loc = s.index;
        if (loc == 0) {
          spvc_compiler_set_name(compiler, list[i].id, "qsb_oC0");
          haveColour0 = true;
        }
      } else {
        loc = VaryingLocation(s);
        if (loc >= 0) spvc_compiler_set_name(compiler, list[i].id, VaryingName(loc).c_str());
      }
      if (loc < 0) return Error(errors, "output semantic '" + s.name + std::to_string(s.index) + "' is not supported");
      spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, static_cast<unsigned>(loc));
    }

    spvc_compiler_options options;
    spvc_compiler_create_compiler_options(compiler, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_install_compiler_options(compiler, options);
    const char* text = nullptr;
    if (spvc_compiler_compile(compiler, &text) != SPVC_SUCCESS || !text)
      return Error(errors, spvc_context_get_last_error_string(context_));
    std::string glsl = text;
    SortBlockMembers(&glsl, pixel ? "QsbPSGlobals" : "QsbVSGlobals");
    std::string copies;
    if (!LinkVaryingsByRegister(&glsl, pixel, &copies)) return Error(errors, "a varying of an unsupported type");
    // Run the compiled main, then finish the position or the colour.
    size_t m = glsl.find("void main()");
    if (m == std::string::npos) return Error(errors, "no main in the generated GLSL");
    glsl.replace(m, 11, "void qsb_main()");
    size_t afterVersion = glsl.find('\n') + 1;
    if (!pixel) {
      glsl.insert(afterVersion, "vec4 qsb_FinishPosition(vec4 p);\n");
      glsl += "\nvoid main()\n{\n    qsb_main();\n" + copies;
      glsl += havePosition ? "    gl_Position = qsb_FinishPosition(qsb_oPos);\n"
                           : "    gl_Position = qsb_FinishPosition(gl_Position);\n";
      if (havePointSize) glsl += "    gl_PointSize = float(qsb_oPts);\n";
      glsl += "}\n";
    } else {
      glsl.insert(afterVersion, "vec4 qsb_FinishColor(vec4 c);\n");
      glsl += "\nvoid main()\n{\n" + copies + "    qsb_main();\n";
      if (haveColour0) glsl += "    qsb_oC0 = qsb_FinishColor(qsb_oC0);\n";
      glsl += "}\n";
    }
    glsl += pixel ? shader::DefaultPixelFinish() : shader::DefaultVertexFinish();
    out->source = glsl;
    return true;
  }

 private:
  static bool Error(std::vector<std::string>* errors, const std::string& message) {
    errors->push_back("(0): error: " + message);
    return false;
  }

  spvc_context context_ = nullptr;
};

// What the HLSL front end cannot survive is refused before it runs: text
// nested deeper than any shader needs (the parser recurses once a level),
// and text that does not name the entry point at all (it has no function to
// compile, and some such fragments crash the parser). Comments and string
// literals are skipped. False with a message.
bool PrecheckSource(std::string_view text, const std::string& entry,
                    const std::vector<std::pair<std::string, std::string>>& macros, std::string* message) {
  constexpr int kMaxNesting = 64;
  int depth = 0;
  std::string open;  // the kinds of the brackets open now
  bool named = false;
  for (const auto& [name, value] : macros) named = named || name == entry || value.find(entry) != std::string::npos;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
      continue;
    }
    if (c == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      named = named || text.substr(i, j - i) == entry;
      i = j;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      if (++depth > kMaxNesting) {
        *message = "nesting deeper than " + std::to_string(kMaxNesting) + " levels";
        return false;
      }
      open.push_back(c);
    } else if (c == ')' || c == ']' || c == '}') {
      // A bracket closed by another kind (an array size left open inside
      // a parameter list, say) is refused: the parser crashes on some.
      const char opener = c == ')' ? '(' : (c == ']' ? '[' : '{');
      if (!open.empty() && open.back() != opener) {
        *message = std::string("'") + c + "' closes '" + open.back() + "'";
        return false;
      }
      if (!open.empty()) open.pop_back();
      if (depth > 0) --depth;
    }
    ++i;
  }
  if (!named) {
    *message = "entry point '" + entry + "' not found";
    return false;
  }
  return true;
}

// A token of preprocessed HLSL: an identifier or number, or one character.
struct Token {
  size_t at, length;
  bool word;
};

std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == '#') {  // a directive the preprocessor left (#line, #pragma)
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      tokens.push_back({i, j - i, false});
      i = j;
    } else if (std::isalnum(c) || c == '_') {
      size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '.'))
        ++j;
      tokens.push_back({i, j - i, true});
      i = j;
    } else {
      tokens.push_back({i, 1, false});
      ++i;
    }
  }
  return tokens;
}

bool IsParameterModifier(std::string_view word) {
  static const char* const kModifiers[] = {"in",      "out",       "inout",           "uniform",       "const",
                                           "linear",  "centroid",  "nointerpolation", "noperspective", "sample",
                                           "precise", "row_major", "column_major",    "point",         "line",
                                           "lineadj", "triangle",  "triangleadj"};
  for (const char* m : kModifiers)
    if (word == m) return true;
  return false;
}

// HLSL lets a function declare a parameter with a type and no name (one it
// does not use); the HLSL front end crashes on such a parameter. Gives every
// unnamed parameter of a function declaration or definition a name of its
// own. `text` is preprocessed; false when nothing needed a name.
bool NameUnnamedParameters(std::string_view text, std::string* out) {
  const std::vector<Token> t = Tokenize(text);
  auto is = [&](size_t k, char c) { return k < t.size() && !t[k].word && text[t[k].at] == c; };
  auto word = [&](size_t k) { return text.substr(t[k].at, t[k].length); };
  std::vector<size_t> inserts;  // text positions that get a name
  int braces = 0;
  for (size_t k = 0; k < t.size(); ++k) {
    if (is(k, '{')) ++braces;
    if (is(k, '}') && braces > 0) --braces;
    // `type name (` at file level.
    if (braces != 0 || !is(k, '(') || k < 2 || !t[k - 1].word || !(t[k - 2].word || is(k - 2, '>'))) continue;
    // The parameter list up to its ')'; a function when ')' is followed by
    // a semantic, '{' or ';'.
    size_t end = k + 1;
    for (int depth = 1; end < t.size(); ++end) {
      if (is(end, '(') || is(end, '[')) ++depth;
      if ((is(end, ')') || is(end, ']')) && --depth == 0) break;
    }
    if (end >= t.size() || !(is(end + 1, ':') || is(end + 1, '{') || is(end + 1, ';'))) continue;
    // Each parameter: the words before its semantic, default or array size,
    // outside template arguments, modifiers not counted.
    size_t first = k + 1;
    while (first < end) {
      size_t last = first;
      int depth = 0;
      int words = 0;
      size_t typeEnd = 0;  // text position after the type
      bool stopped = false;
      for (; last < end; ++last) {
        if (is(last, '(') || is(last, '[') || is(last, '<')) ++depth;
        if ((is(last, ')') || is(last, ']') || is(last, '>')) && depth > 0) {
          --depth;
          if (depth == 0 && is(last, '>') && !stopped) typeEnd = t[last].at + 1;
        }
        if (depth == 0 && is(last, ',')) break;
        if (stopped) continue;
        if (depth == 0 && (is(last, ':') || is(last, '=') || is(last, '['))) stopped = true;
        if (depth == 0 && t[last].word && !IsParameterModifier(word(last))) {
          ++words;
          typeEnd = t[last].at + t[last].length;
        }
      }
      const bool onlyVoid = words == 1 && first + 1 == last && word(first) == "void";
      if (words == 1 && !onlyVoid) inserts.push_back(typeEnd);
      first = last + 1;
    }
    k = end;
  }
  if (inserts.empty()) return false;
  out->clear();
  size_t from = 0;
  for (size_t n = 0; n < inserts.size(); ++n) {
    out->append(text.substr(from, inserts[n] - from));
    out->append(" qsbUnnamed" + std::to_string(n));
    from = inserts[n];
  }
  out->append(text.substr(from));
  return true;
}

}  // namespace

bool CompileHlsl(std::string_view source, const std::vector<std::pair<std::string, std::string>>& macros,
                 const std::string& entry, const std::string& profile, shader::GlslShader* out,
                 std::vector<std::string>* errors) {
  *out = shader::GlslShader();
  errors->clear();
  static const char* const kVertexProfiles[] = {"vs_1_1", "vs_2_0", "vs_2_a", "vs_3_0"};
  static const char* const kPixelProfiles[] = {"ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"};
  bool vertex = false, pixel = false;
  for (const char* p : kVertexProfiles) vertex |= profile == p;
  for (const char* p : kPixelProfiles) pixel |= profile == p;
  if (!vertex && !pixel) {
    errors->push_back("(0): error: unsupported profile '" + profile + "'");
    return false;
  }
  if (entry.empty()) {
    errors->push_back("(0): error: no entry point");
    return false;
  }
  std::string precheck;
  if (!PrecheckSource(source, entry, macros, &precheck)) {
    errors->push_back("(0): error: " + precheck);
    return false;
  }
  std::string preamble;
  for (const auto& [name, value] : macros) preamble += "#define " + name + " " + value + "\n";
  std::string text(source);
  {
    // Unnamed parameters get names; found after the macros are applied,
    // and the text with the names is then compiled as it stands.
    CPreprocessor pre;
    for (const auto& [name, value] : macros) pre.Define(name, value);
    std::string expanded, named;
    if (pre.Run(source, &expanded) && NameUnnamedParameters(expanded, &named)) {
      text = std::move(named);
      preamble.clear();
    }
  }

  std::vector<unsigned int> spirv;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    InitGlslang();
    EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
    glslang::TShader sh(stage);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {static_cast<int>(text.size())};
    sh.setStringsWithLengths(strings, lengths, 1);
    sh.setPreamble(preamble.c_str());
    sh.setEntryPoint(entry.c_str());
    sh.setSourceEntryPoint(entry.c_str());
    sh.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    sh.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    sh.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    sh.setEnvTargetHlslFunctionality1();
    EShMessages messages =
        static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslDX9Compatible | EShMsgHlslOffsets);
    if (!sh.parse(GetDefaultResources(), 100, false, messages)) {
      ConvertLog(sh.getInfoLog(), errors);
      return false;
    }
    glslang::TProgram program;
    program.addShader(&sh);
    if (!program.link(messages)) {
      ConvertLog(program.getInfoLog(), errors);
      return false;
    }
    if (program.getIntermediate(stage)->getNumEntryPoints() == 0) {
      errors->push_back("(0): error: entry point '" + entry + "' not found");
      return false;
    }
    glslang::SpvOptions options;
    options.validate = false;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &options);
  }
  out->pixel = pixel;
  CrossCompiler cross;
  return cross.Run(spirv, pixel, out, errors);
}
