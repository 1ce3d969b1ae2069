/*
 * Turns programs stored as "SHADER" resources into Direct3D 9 shaders. Two loaders pass
 * precompiled token streams straight to the device. AssembleVertexShader runs the text through the
 * D3DX assembler, and CompilePixelShader compiles its "main" entry point with D3DX, both with the
 * option macros from BuildShaderMacros. Every loader first needs the device's D3D9 interface and
 * the resource bytes, and answers null on any failure.
 */
#include "ocean/OceanShaders.h"

#include "ocean/OceanEnvironment.h"
#include "platform/mfc/WinApp.h"
#include "platform/win32/Kernel.h"
#include "render/DX3DDevice.h"

namespace {

// The bytes of a "SHADER" resource of the current resource module.
bool FindShaderBytes(int id, const void** data, DWORD* size) {
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), "SHADER");
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return false;
  *data = LockResource(loaded);
  *size = SizeofResource(module, found);
  // A resource found but locked to null, or of size zero, counts as missing.
  return *data != nullptr && *size > 0;
}

IDirect3DDevice9* DeviceOf(CDX3DDevice* device) {
  return device != nullptr ? device->GetD3DDevice() : nullptr;
}

// Token streams are whole 32-bit words.
bool IsTokenStream(DWORD size) {
  // For example, 10 bytes fail and 12 pass; a token stream is handed to the device with no length,
  // so a partial word must never reach it.
  return size >= 4 && size % 4 == 0;
}

}  // namespace

SShaderMacros BuildShaderMacros(const BOOL flags[8]) {
  // The order of these names must match the order of the flags array and the header's list.
  static const char* const kNames[8] = {"SHOAL", "REFRACT", "REFLECT", "FOAM", "SUN", "SHADOW", "SHADOW_TEX", "CAP"};
  SShaderMacros out{};
  // Values point at the literals "1" and "0", so the returned struct owns no memory and may be
  // copied freely.
  for (int i = 0; i < 8; ++i) out.macros[i] = {kNames[i], flags[i] ? "1" : "0"};
  // D3DX stops reading the macro array at this all-null entry.
  out.macros[8] = {nullptr, nullptr};
  return out;
}

SShaderMacros BuildShaderMacros(IOceanEnvironment* environment, BOOL shoal, BOOL refract, BOOL reflect, BOOL shadowTex,
                                BOOL cap) {
  // FOAM follows the beach-wave option, SUN the sun reflection and SHADOW detailed sun reflection.
  // A null environment turns those three off while keeping the caller's flags.
  BOOL flags[8] = {shoal,
                   refract,
                   reflect,
                   environment != nullptr && environment->IsBeachWaveEnabled(),
                   environment != nullptr && environment->IsSunReflectionEnabled(),
                   environment != nullptr && environment->IsSunReflectionDetailed(),
                   shadowTex,
                   cap};
  return BuildShaderMacros(flags);
}

IDirect3DVertexShader9* LoadShaderResource(CDX3DDevice* device, int id) {
  IDirect3DDevice9* d3d = DeviceOf(device);
  const void* data = nullptr;
  DWORD size = 0;
  // The word-size test applies only to token streams; source text for assembly or compilation is
  // passed with its byte length instead.
  if (d3d == nullptr || !FindShaderBytes(id, &data, &size) || !IsTokenStream(size)) return nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  if (FAILED(d3d->CreateVertexShader(static_cast<const DWORD*>(data), &shader))) return nullptr;
  return shader;
}

IDirect3DPixelShader9* LoadPixelShaderResource(CDX3DDevice* device, int id) {
  IDirect3DDevice9* d3d = DeviceOf(device);
  const void* data = nullptr;
  DWORD size = 0;
  if (d3d == nullptr || !FindShaderBytes(id, &data, &size) || !IsTokenStream(size)) return nullptr;
  IDirect3DPixelShader9* shader = nullptr;
  if (FAILED(d3d->CreatePixelShader(static_cast<const DWORD*>(data), &shader))) return nullptr;
  return shader;
}

IDirect3DVertexShader9* AssembleVertexShader(CDX3DDevice* device, int id, const SShaderMacros& macros) {
  IDirect3DDevice9* d3d = DeviceOf(device);
  const void* data = nullptr;
  DWORD size = 0;
  if (d3d == nullptr || !FindShaderBytes(id, &data, &size)) return nullptr;
  LPD3DXBUFFER code = nullptr;
  // Validation is skipped and no error buffer is requested, so an assembly error only shows as a
  // null result.
  if (FAILED(D3DXAssembleShader(static_cast<const char*>(data), size, macros.macros, nullptr, D3DXSHADER_SKIPVALIDATION,
                                &code, nullptr)) ||
      code == nullptr)
    return nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  if (FAILED(d3d->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader))) shader = nullptr;
  // The code buffer is released whether or not the device accepted it.
  code->Release();
  return shader;
}

IDirect3DPixelShader9* CompilePixelShader(CDX3DDevice* device, int id, const SShaderMacros& macros,
                                          BOOL partialPrecision) {
  IDirect3DDevice9* d3d = DeviceOf(device);
  const void* data = nullptr;
  DWORD size = 0;
  if (d3d == nullptr || !FindShaderBytes(id, &data, &size)) return nullptr;
  // Reaching here means DeviceOf found an interface, so the device is not null.
  const char* profile = (device->GetCaps().PS20Caps.Caps & D3DPS20CAPS_ARBITRARYSWIZZLE) ? "ps_2_a" : "ps_2_0";
  LPD3DXBUFFER code = nullptr;
  if (FAILED(D3DXCompileShader(static_cast<const char*>(data), size, macros.macros, nullptr, "main", profile,
                               partialPrecision ? D3DXSHADER_PARTIALPRECISION : 0, &code, nullptr, nullptr)) ||
      code == nullptr)
    return nullptr;
  IDirect3DPixelShader9* shader = nullptr;
  if (FAILED(d3d->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader))) shader = nullptr;
  code->Release();
  return shader;
}
