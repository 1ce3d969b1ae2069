// The loaders of the ocean's "SHADER" programs, taken from the current
// resource module: token streams made at build time, vertex-shader assembly
// and HLSL pixel shaders, the last two built with the ocean's option macros.
// Each answers the new shader (one reference for the caller) or null.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"

class CDX3DDevice;
class IOceanEnvironment;

// The eight option macros and the null terminator: SHOAL, REFRACT, REFLECT,
// FOAM, SUN, SHADOW, SHADOW_TEX, CAP, each "0" or "1". The text pointers
// are static strings.
struct SShaderMacros {
  D3DXMACRO macros[9];
};
// `shoal`, `refract` and `reflect` say what the ocean really has (a shader
// must not sample a target that was never made); the other options come from
// the environment.
SShaderMacros BuildShaderMacros(IOceanEnvironment* environment, BOOL shoal, BOOL refract, BOOL reflect, BOOL shadowTex,
                                BOOL cap);
// The same from eight flags in macro order (tests and tools).
SShaderMacros BuildShaderMacros(const BOOL flags[8]);

IDirect3DVertexShader9* LoadShaderResource(CDX3DDevice* device, int id);
IDirect3DPixelShader9* LoadPixelShaderResource(CDX3DDevice* device, int id);
IDirect3DVertexShader9* AssembleVertexShader(CDX3DDevice* device, int id, const SShaderMacros& macros);
// Profile ps_2_a when the device has arbitrary swizzles, else ps_2_0.
IDirect3DPixelShader9* CompilePixelShader(CDX3DDevice* device, int id, const SShaderMacros& macros,
                                          BOOL partialPrecision);
