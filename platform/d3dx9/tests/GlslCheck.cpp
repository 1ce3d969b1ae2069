/*
 * Checks GLSL 4.50 vertex and fragment text offline with glslang: each non-empty stage is parsed
 * against the default resource limits and the OpenGL core profile, then the stages present are
 * linked into one program. A failure appends glslang's info log to *log, plus the failing source
 * for a parse error, and returns false.
 */
#include "platform/d3dx9/tests/GlslCheck.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <memory>
#include <string>

bool CompileGlsl(const std::string& vertex, const std::string& fragment, std::string* log) {
  // A function-local static runs glslang's process-wide setup once, on the first call, however
  // many tests call in.
  static const bool initialised = glslang::InitializeProcess();
  (void)initialised;
  const EShMessages messages = static_cast<EShMessages>(EShMsgDefault);
  auto compile = [&](EShLanguage stage, const std::string& text, std::unique_ptr<glslang::TShader>* out) {
    auto sh = std::make_unique<glslang::TShader>(stage);
    const char* s = text.c_str();
    sh->setStrings(&s, 1);
    sh->setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientOpenGL, 450);
    sh->setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    bool ok = sh->parse(GetDefaultResources(), 450, ECoreProfile, false, false, messages);
    if (!ok) *log += sh->getInfoLog() + std::string("\n") + text;
    *out = std::move(sh);
    return ok;
  };
  std::unique_ptr<glslang::TShader> vs, fs;
  if (!vertex.empty() && !compile(EShLangVertex, vertex, &vs)) return false;
  if (!fragment.empty() && !compile(EShLangFragment, fragment, &fs)) return false;
  glslang::TProgram program;
  if (vs) program.addShader(vs.get());
  if (fs) program.addShader(fs.get());
  if (!program.link(messages)) {
    *log += program.getInfoLog();
    return false;
  }
  return true;
}
