// Helpers for the shader tests: assemble through the public entry point and
// read the result back as tokens or as error text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DX9.h"

struct AssembleResult {
  HRESULT hr = E_FAIL;
  std::vector<uint32_t> tokens;
  std::string errors;
};

inline AssembleResult Assemble(const std::string& text, DWORD flags = 0, const D3DXMACRO* macros = nullptr) {
  AssembleResult r;
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  r.hr = D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), macros, nullptr, flags, &code, &errors);
  if (code) {
    r.tokens.resize(code->GetBufferSize() / 4);
    std::memcpy(r.tokens.data(), code->GetBufferPointer(), r.tokens.size() * 4);
    code->Release();
  }
  if (errors) {
    const char* p = static_cast<const char*>(errors->GetBufferPointer());
    r.errors.assign(p, strnlen(p, errors->GetBufferSize()));
    errors->Release();
  }
  return r;
}
