/*
 * Compiles and links GLSL programs for program sources and keeps them in one map keyed by a tag
 * byte followed by the source's key. A key that failed to build is stored with program 0, so it is
 * never compiled again. Get checks the answer it remembered from the last lookup first, then the
 * map, and only then asks the source for GLSL. Forget and Clear delete programs and drop the
 * remembered answer, so it cannot name a deleted program.
 */
#include "platform/d3d9/ProgramCache.h"

#include <cstdio>

#include "platform/d3d9/GlApi.h"

namespace d3d9 {
namespace {

// Returns the shader, or 0 after printing the compiler's log and the whole source to stderr. A
// shader that failed is deleted here, so the caller has nothing to release.
GLuint Compile(GLenum type, const std::string& text) {
  GLuint shader = glCreateShader(type);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "d3d9: GLSL %s shader failed to compile:\n%s\n--- source ---\n%s\n",
                 type == GL_VERTEX_SHADER ? "vertex" : "fragment", log, source);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

ProgramCache::~ProgramCache() {
  Clear();
}

void ProgramCache::Clear() {
  // Entries holding 0 stand for keys that failed to build, and have no program to delete.
  for (auto& entry : m_programs)
    if (entry.second) glDeleteProgram(entry.second);
  m_programs.clear();
  m_lastValid = false;
}

void ProgramCache::Forget(const IProgramSource& source, char tag, uint32_t id) {
  // The remembered last lookup may name a program deleted here.
  m_lastValid = false;
  for (auto it = m_programs.begin(); it != m_programs.end();) {
    // Stored keys begin with the tag byte, so substr(1) hands the source back its own key, as
    // Generate received it.
    if (!it->first.empty() && it->first[0] == tag && source.UsesCode(it->first.substr(1), id)) {
      if (it->second) glDeleteProgram(it->second);
      it = m_programs.erase(it);
    } else {
      ++it;
    }
  }
}

bool ProgramCache::Compiles(bool vertex, const std::string& text, std::string* log) {
  GLuint shader = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok && log) {
    char buffer[4096] = {};
    glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
    *log = buffer;
  }
  glDeleteShader(shader);
  return ok != 0;
}

unsigned ProgramCache::Build(const ProgramText& text) {
  GLuint vs = Compile(GL_VERTEX_SHADER, text.vertex);
  // The fragment shader is compiled only when the vertex shader compiled, so one broken program
  // prints one error and not two.
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, text.fragment) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // The shaders can go once the program is linked, because the program keeps what it needs from
  // them. That is why they are deleted before the link status is checked.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "d3d9: GLSL program failed to link:\n%s\n", log);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

unsigned ProgramCache::Get(IProgramSource& source, char tag, const std::string& key) {
  // Successive draws mostly need the program of the draw before.
  if (m_lastValid && tag == m_lastTag && key == m_lastKey) return m_lastProgram;
  // m_lookup keeps its storage, so a lookup does not allocate for most keys. For example, tag 'f'
  // and key "abc" look up "fabc".
  m_lookup.assign(1, tag);
  m_lookup += key;
  unsigned program = 0;
  auto it = m_programs.find(m_lookup);
  if (it != m_programs.end()) {
    program = it->second;
  } else {
    ProgramText text;
    // A source that cannot generate, or GLSL that fails to build, gives 0. That 0 is stored, so
    // later Gets for this key answer 0 from the map without compiling or printing again.
    program = source.Generate(key, text) ? Build(text) : 0;
    m_programs.emplace(m_lookup, program);
  }
  m_lastValid = true;
  m_lastTag = tag;
  m_lastKey = key;
  m_lastProgram = program;
  return program;
}

}  // namespace d3d9
