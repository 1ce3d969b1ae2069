// Vertex and pixel shaders as the device receives them: a validated copy of
// the function (a Direct3D shader token stream, or the program container of
// the stand-in's HLSL compiler) and its GLSL translation, made once at
// creation. Drawing with them is the shader program source's job
// (ShaderSource.h).
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d9/DeviceChild.h"
#include "platform/d3d9/shader/GlslTranslator.h"

namespace d3d9 {

// Length in DWORDs (including the end token) of a shader token stream, or
// 0 when it is malformed: wrong version token for `vertex`, a comment or
// instruction running past `maxTokens`, or no end token within it.
UINT ShaderTokenCount(const DWORD* function, bool vertex, UINT maxTokens = 1u << 20);

// A shader function checked and translated: the bytes GetFunction hands back,
// the GLSL (without the finishing functions, which the device links), and an
// id that equal functions share, so programs built from it can be cached by id.
struct ShaderCode {
  std::vector<DWORD> function;
  std::shared_ptr<const shader::GlslShader> glsl;
  uint32_t id = 0;
  DWORD version = 0;  // the version token; for a container 2.0 (pixel) or 1.1 (vertex)
};

// Checks and translates a function for CreateVertexShader/CreatePixelShader.
// maxVersion: the highest version token the device runs (its caps).
// D3DERR_INVALIDCALL for a malformed function, the wrong stage, a version
// above maxVersion, or tokens the translator cannot express.
HRESULT MakeShaderCode(const DWORD* function, bool vertex, DWORD maxVersion, ShaderCode* code);

class VertexShader final : public IDirect3DVertexShader9, public DeviceChild {
 public:
  VertexShader(Device* device, ShaderCode code);
  ~VertexShader() override;
  const std::vector<DWORD>& Tokens() const { return m_code.function; }
  const ShaderCode& Code() const { return m_code; }
  DWORD Version() const { return m_code.version; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefChild(); }
  ULONG Release() override { return ReleaseChild(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  HRESULT GetFunction(void* data, UINT* sizeOfData) override;

 private:
  ShaderCode m_code;
};

class PixelShader final : public IDirect3DPixelShader9, public DeviceChild {
 public:
  PixelShader(Device* device, ShaderCode code);
  ~PixelShader() override;
  const std::vector<DWORD>& Tokens() const { return m_code.function; }
  const ShaderCode& Code() const { return m_code; }
  DWORD Version() const { return m_code.version; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefChild(); }
  ULONG Release() override { return ReleaseChild(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  HRESULT GetFunction(void* data, UINT* sizeOfData) override;

 private:
  ShaderCode m_code;
};

}  // namespace d3d9
