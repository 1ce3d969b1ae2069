#include "platform/d3d9/Shader.h"

#include <cstring>

namespace d3d9 {
namespace {

HRESULT CopyFunction(const std::vector<DWORD>& tokens, void* data, UINT* sizeOfData) {
  if (!sizeOfData) return D3DERR_INVALIDCALL;
  UINT bytes = UINT(tokens.size() * sizeof(DWORD));
  if (data) {
    if (*sizeOfData < bytes) return D3DERR_INVALIDCALL;
    std::memcpy(data, tokens.data(), bytes);
  }
  *sizeOfData = bytes;
  return D3D_OK;
}

}  // namespace

UINT ShaderTokenCount(const DWORD* function, bool vertex, UINT maxTokens) {
  if (!function || maxTokens == 0) return 0;
  DWORD version = function[0];
  DWORD type = version & 0xFFFF0000;
  if (type != (vertex ? 0xFFFE0000u : 0xFFFF0000u)) return 0;
  UINT major = (version >> 8) & 0xFF;
  if (major < 1 || major > 3) return 0;
  UINT i = 1;
  while (i < maxTokens) {
    DWORD token = function[i];
    if (token == 0x0000FFFF) return i + 1;
    DWORD opcode = token & 0xFFFF;
    UINT length;
    if (opcode == 0xFFFE) {
      length = (token >> 16) & 0x7FFF;  // comment: its length in DWORDs follows the opcode
    } else if (major >= 2) {
      length = (token >> 24) & 0x0F;  // instruction length from version 2 on
    } else {
      // Version 1 has no length field: parameters carry bit 31, so skip them.
      length = 0;
      if (opcode == 0x51) {
        length = 5;  // def: destination and four literal floats
      } else {
        while (i + 1 + length < maxTokens && (function[i + 1 + length] & 0x80000000u)) ++length;
      }
    }
    if (length >= maxTokens - i) return 0;
    i += 1 + length;
  }
  return 0;
}

HRESULT VertexShader::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DVertexShader9) {
    AddRef();
    *object = static_cast<IDirect3DVertexShader9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT VertexShader::GetFunction(void* data, UINT* sizeOfData) {
  return CopyFunction(m_tokens, data, sizeOfData);
}

HRESULT PixelShader::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DPixelShader9) {
    AddRef();
    *object = static_cast<IDirect3DPixelShader9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT PixelShader::GetFunction(void* data, UINT* sizeOfData) {
  return CopyFunction(m_tokens, data, sizeOfData);
}

}  // namespace d3d9
