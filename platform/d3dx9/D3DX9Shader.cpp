#include "platform/d3dx9/D3DX9Shader.h"

#include <string>

#include "platform/d3d9/shader/ShaderContainer.h"
#include "platform/d3dx9/D3DXBuffer.h"
#include "platform/d3dx9/HlslCompiler.h"
#include "platform/d3dx9/Preprocessor.h"
#include "platform/d3dx9/ShaderAssembler.h"

namespace {

// Hands the messages back as one zero-terminated text, when the caller asked.
void ReturnErrors(const std::vector<std::string>& errors, LPD3DXBUFFER* errorMsgs) {
  if (!errorMsgs) return;
  std::string text;
  for (const std::string& e : errors) text += e + "\n";
  *errorMsgs = CD3DXBuffer::FromBytes(text.c_str(), text.size() + 1);
}

bool Preprocess(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, std::string* out,
                std::vector<std::string>* errors) {
  CPreprocessor pre;
  for (const D3DXMACRO* m = defines; m && m->Name; ++m) pre.Define(m->Name, m->Definition ? m->Definition : "");
  bool ok = pre.Run(std::string_view(srcData, srcDataLen), out);
  *errors = pre.Errors();
  return ok;
}

}  // namespace

HRESULT D3DXAssembleShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE /*include*/,
                           DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs) {
  if (shader) *shader = nullptr;
  if (errorMsgs) *errorMsgs = nullptr;
  if (!srcData || !shader) return D3DERR_INVALIDCALL;
  std::string text;
  std::vector<std::string> errors;
  if (!Preprocess(srcData, srcDataLen, defines, &text, &errors)) {
    ReturnErrors(errors, errorMsgs);
    return D3DXERR_INVALIDDATA;
  }
  CShaderAssembler assembler((flags & D3DXSHADER_SKIPVALIDATION) == 0);
  if (!assembler.Assemble(text)) {
    ReturnErrors(assembler.Errors(), errorMsgs);
    return D3DXERR_INVALIDDATA;
  }
  const std::vector<uint32_t>& tokens = assembler.Tokens();
  *shader = CD3DXBuffer::FromBytes(tokens.data(), tokens.size() * sizeof(uint32_t));
  return *shader ? S_OK : E_OUTOFMEMORY;
}

HRESULT D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE /*include*/,
                          LPCSTR functionName, LPCSTR profile, DWORD /*flags*/, LPD3DXBUFFER* shader,
                          LPD3DXBUFFER* errorMsgs, LPD3DXCONSTANTTABLE* constantTable) {
  if (shader) *shader = nullptr;
  if (errorMsgs) *errorMsgs = nullptr;
  if (constantTable) *constantTable = nullptr;
  if (!srcData || !shader || !functionName || !profile || constantTable) return D3DERR_INVALIDCALL;
  std::vector<std::pair<std::string, std::string>> macros;
  for (const D3DXMACRO* m = defines; m && m->Name; ++m)
    macros.emplace_back(m->Name, m->Definition ? m->Definition : "");
  // The text ends at its length or at a terminating zero, whichever comes first.
  std::string_view text(srcData, srcDataLen);
  text = text.substr(0, text.find('\0'));
  shader::GlslShader glsl;
  std::vector<std::string> errors;
  if (!CompileHlsl(text, macros, functionName, profile, &glsl, &errors)) {
    ReturnErrors(errors, errorMsgs);
    return D3DXERR_INVALIDDATA;
  }
  std::vector<uint8_t> bytes = shader::WriteShaderContainer(glsl);
  *shader = CD3DXBuffer::FromBytes(bytes.data(), bytes.size());
  return *shader ? S_OK : E_OUTOFMEMORY;
}
