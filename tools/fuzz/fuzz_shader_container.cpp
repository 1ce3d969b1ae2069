// The shader container ("QSHL") of the Direct3D stand-in, in which the
// resource library's programs are stored.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3d9/shader/ShaderContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  shader::GlslShader shader;
  std::string error;
  if (shader::IsShaderContainer(data, size)) shader::ReadShaderContainer(data, size, &shader, &error);
  return 0;
}
