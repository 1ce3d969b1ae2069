// qsb-shaderasm: assembles a shader assembly file into the token-stream bytes
// that a "SHADER" resource holds (little-endian 32-bit tokens), with the same
// assembler that D3DXAssembleShader uses at run time.
//
//   qsb-shaderasm [-DNAME[=VALUE]]... input.vsh output.bin
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DX9.h"

int main(int argc, char** argv) {
  std::vector<std::string> names, values;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("-D", 0) == 0 && a.size() > 2) {
      std::string def = a.substr(2);
      size_t eq = def.find('=');
      names.push_back(def.substr(0, eq));
      values.push_back(eq == std::string::npos ? "1" : def.substr(eq + 1));
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: %s [-DNAME[=VALUE]]... input output\n", argv[0]);
    return 2;
  }
  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", files[0].c_str());
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<D3DXMACRO> macros;
  for (size_t i = 0; i < names.size(); ++i) macros.push_back({names[i].c_str(), values[i].c_str()});
  macros.push_back({nullptr, nullptr});

  LPD3DXBUFFER code = nullptr, errors = nullptr;
  HRESULT hr =
      D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), macros.data(), nullptr, 0, &code, &errors);
  if (errors) {
    // Messages carry "(line)": prefix them with the file for editors.
    std::string msg(static_cast<const char*>(errors->GetBufferPointer()));
    size_t pos = 0;
    while (pos < msg.size()) {
      size_t end = msg.find('\n', pos);
      if (end == std::string::npos) end = msg.size();
      std::fprintf(stderr, "%s%s\n", files[0].c_str(), msg.substr(pos, end - pos).c_str());
      pos = end + 1;
    }
    errors->Release();
  }
  if (FAILED(hr) || !code) return 1;
  const unsigned char* p = static_cast<const unsigned char*>(code->GetBufferPointer());
  std::vector<unsigned char> bytes;
  // Tokens are written little-endian whatever the host order.
  for (DWORD i = 0; i + 4 <= code->GetBufferSize(); i += 4) {
    uint32_t t;
    std::memcpy(&t, p + i, 4);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(t >> (8 * b)));
  }
  code->Release();
  std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", files[1].c_str());
    return 1;
  }
  return 0;
}
