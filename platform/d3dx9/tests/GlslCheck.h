// Compiles GLSL 4.50 source with glslang (no GL context needed), to check that
// generated shaders are valid GLSL, and links vertex and pixel stages together.
// Either source may be empty.
#pragma once

#include <string>

bool CompileGlsl(const std::string& vertex, const std::string& fragment, std::string* log);
