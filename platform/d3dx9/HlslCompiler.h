// HLSL to GLSL 4.50: glslang's HLSL front end in its Direct3D 9 compatible mode
// (sampler2D and tex2D, COLOR and TEXCOORD semantics, register(cN) constants at
// 16 N bytes, register(sN) samplers at binding N) produces SPIR-V, and
// SPIRV-Cross writes GLSL, which is then fitted to the stand-in's shader
// interface: the constants block moved to the stage's register-file binding,
// inputs and outputs placed by semantic, and the finishing functions called.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/d3d9/shader/GlslTranslator.h"

// Compiles source for the profile (vs_1_1, vs_2_0, vs_2_a, vs_3_0, ps_2_0,
// ps_2_a, ps_2_b, ps_3_0) with the macros defined first. On failure the
// messages are "(line): error: text" strings.
bool CompileHlsl(std::string_view source, const std::vector<std::pair<std::string, std::string>>& macros,
                 const std::string& entry, const std::string& profile, shader::GlslShader* out,
                 std::vector<std::string>* errors);
