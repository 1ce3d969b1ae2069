/*
 * Checks the functions handed to shader creation, either a program container or a Direct3D token
 * stream, and turns each into a ShaderCode with its GLSL translation. ShaderTokenCount measures a
 * token stream, and MakeShaderCode uses that length to decode, validate and translate the stream
 * before asking a process-wide registry for the id. Equal functions of the same stage get one id
 * and share one translation for as long as any shader holds it. Each shader object tells its
 * device its id while it lives, and GetFunction hands back the kept copy of its function.
 */
#include "platform/d3d9/Shader.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/d3d9/Device.h"
#include "platform/d3d9/shader/ShaderContainer.h"
#include "platform/d3d9/shader/ShaderInterface.h"
#include "platform/d3d9/shader/ShaderProgram.h"

namespace d3d9 {
namespace {

// Ids of shader functions by content, for the life of the process: equal
// functions share their translation and their programs. The translation is
// held by the shaders alone, so it goes with the last of them.
struct CodeRegistry {
  std::mutex mutex;
  // The key is a stage letter followed by the function's bytes. Entries are never erased, so an id
  // is never given to different content.
  std::map<std::string, std::pair<uint32_t, std::weak_ptr<const shader::GlslShader>>> entries;
};

CodeRegistry& Registry() {
  static CodeRegistry* registry = new CodeRegistry;  // outlives every device
  return *registry;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// With null `data` this only reports the size; a buffer smaller than the function fails and leaves
// *sizeOfData as it was. Example: 10 tokens need 40 bytes.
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

// Walks one instruction at a time from the token after the version and answers the end token's
// index plus one. Example: an instruction at 1 whose length field is 2 moves i to 4, and an end
// token there gives 5.
UINT ShaderTokenCount(const DWORD* function, bool vertex, UINT maxTokens) {
  if (!function || maxTokens == 0) return 0;
  DWORD version = function[0];
  DWORD type = version & 0xFFFF0000;
  // The version token's high half has to name the stage that was asked for.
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
    // The instruction covers i to i + length, and that last index has to stay below maxTokens.
    if (length >= maxTokens - i) return 0;
    i += 1 + length;
  }
  // maxTokens ran out before an end token was found.
  return 0;
}

HRESULT MakeShaderCode(const DWORD* function, bool vertex, DWORD maxVersion, ShaderCode* code) {
  if (!function || !code) return D3DERR_INVALIDCALL;
  *code = ShaderCode();
  shader::GlslShader glsl;
  std::string error;
  if (shader::IsShaderContainer(function, 4)) {
    // The container's header gives its size; the reader checks every part of it.
    if (!shader::ReadShaderContainer(function, size_t(1) << 24, &glsl, &error) || glsl.pixel == vertex) {
      std::fprintf(stderr, "d3d9: refused shader container: %s\n", error.empty() ? "wrong stage" : error.c_str());
      return D3DERR_INVALIDCALL;
    }
    DWORD version = vertex ? D3DVS_VERSION(1, 1) : D3DPS_VERSION(2, 0);
    // Only the low half of the token (major and minor) is compared with the device's limit.
    if ((version & 0xFFFF) > (maxVersion & 0xFFFF)) return D3DERR_INVALIDCALL;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(function) + 12, 4);
    // The byte count at offset 12 is rounded up to whole DWORDs, so 42 bytes keep 11 tokens.
    code->function.assign(function, function + (bytes + 3) / 4);
    code->version = version;
    // The compiler appends the default finishing functions; the device links its own.
    const std::string tail = vertex ? shader::DefaultVertexFinish() : shader::DefaultPixelFinish();
    // When the tail is not there, the source stays as it is.
    if (EndsWith(glsl.source, tail)) glsl.source.resize(glsl.source.size() - tail.size());
  } else {
    UINT count = ShaderTokenCount(function, vertex);
    if (!count) return D3DERR_INVALIDCALL;
    if ((function[0] & 0xFFFF) > (maxVersion & 0xFFFF)) return D3DERR_INVALIDCALL;
    shader::ShaderProgram program;
    if (!shader::DecodeShader(reinterpret_cast<const uint32_t*>(function), count, &program, &error)) {
      std::fprintf(stderr, "d3d9: refused shader tokens: %s\n", error.c_str());
      return D3DERR_INVALIDCALL;
    }
    if (!shader::ValidateShader(program, &error)) {
      std::fprintf(stderr, "d3d9: refused %s shader: %s\n", vertex ? "vertex" : "pixel", error.c_str());
      return D3DERR_INVALIDCALL;
    }
    shader::TranslateOptions options;
    options.defaultFinish = false;
    options.inputLocationsByUsage = true;
    if (!shader::TranslateToGlsl(program, options, &glsl, &error)) {
      std::fprintf(stderr, "d3d9: cannot translate shader: %s\n", error.c_str());
      return D3DERR_INVALIDCALL;
    }
    code->function.assign(function, function + count);
    code->version = function[0];
  }
  // The stage letter keeps a vertex and a pixel function with the same bytes apart.
  std::string content(reinterpret_cast<const char*>(code->function.data()), code->function.size() * sizeof(DWORD));
  content.insert(content.begin(), vertex ? 'V' : 'P');
  CodeRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.entries.find(content);
  if (it == registry.entries.end()) {
    // Ids start at 1 and follow the number of entries, so 0 (the ShaderCode default) is never
    // handed out.
    uint32_t id = uint32_t(registry.entries.size() + 1);
    it = registry.entries.emplace(std::move(content), std::make_pair(id, std::weak_ptr<const shader::GlslShader>()))
             .first;
  }
  // The weak pointer expires once the last shader holding the translation goes. In that case this
  // call's translation is stored; otherwise it is dropped in favour of the shared one.
  std::shared_ptr<const shader::GlslShader> shared = it->second.second.lock();
  if (!shared) {
    shared = std::make_shared<const shader::GlslShader>(glsl);
    it->second.second = shared;
  }
  code->id = it->second.first;
  code->glsl = std::move(shared);
  return D3D_OK;
}

VertexShader::VertexShader(Device* device, ShaderCode code) : DeviceChild(device), m_code(std::move(code)) {
  // The destructor removes the same id, so the device sees one user for each live shader.
  m_device->AddShaderUser(m_code.id);
}

VertexShader::~VertexShader() {
  m_device->RemoveShaderUser(m_code.id);
}

PixelShader::PixelShader(Device* device, ShaderCode code) : DeviceChild(device), m_code(std::move(code)) {
  m_device->AddShaderUser(m_code.id);
}

PixelShader::~PixelShader() {
  m_device->RemoveShaderUser(m_code.id);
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
  return CopyFunction(m_code.function, data, sizeOfData);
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
  return CopyFunction(m_code.function, data, sizeOfData);
}

}  // namespace d3d9
