// Vertex and pixel shaders as the device receives them: a validated copy of
// the token stream. Translating the tokens to GLSL is the shader program
// source's job (see ProgramSource.h); until one is installed, draws that
// need a shader report D3DERR_NOTAVAILABLE.
#pragma once

#include <vector>

#include "platform/d3d9/DeviceChild.h"

namespace d3d9 {

// Length in DWORDs (including the end token) of a shader token stream, or
// 0 when it is malformed: wrong version token for `vertex`, a comment or
// instruction running past `maxTokens`, or no end token within it.
UINT ShaderTokenCount(const DWORD* function, bool vertex, UINT maxTokens = 1u << 20);

class VertexShader final : public IDirect3DVertexShader9, public DeviceChild {
 public:
  VertexShader(Device* device, std::vector<DWORD> tokens) : DeviceChild(device), m_tokens(std::move(tokens)) {}
  const std::vector<DWORD>& Tokens() const { return m_tokens; }
  DWORD Version() const { return m_tokens.empty() ? 0 : m_tokens[0]; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefChild(); }
  ULONG Release() override { return ReleaseChild(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  HRESULT GetFunction(void* data, UINT* sizeOfData) override;

 private:
  std::vector<DWORD> m_tokens;
};

class PixelShader final : public IDirect3DPixelShader9, public DeviceChild {
 public:
  PixelShader(Device* device, std::vector<DWORD> tokens) : DeviceChild(device), m_tokens(std::move(tokens)) {}
  const std::vector<DWORD>& Tokens() const { return m_tokens; }
  DWORD Version() const { return m_tokens.empty() ? 0 : m_tokens[0]; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefChild(); }
  ULONG Release() override { return ReleaseChild(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  HRESULT GetFunction(void* data, UINT* sizeOfData) override;

 private:
  std::vector<DWORD> m_tokens;
};

}  // namespace d3d9
