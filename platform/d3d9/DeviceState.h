// Every piece of device state Direct3D lets a program set and read back:
// render, texture-stage and sampler states, textures, streams, indices,
// vertex format, shaders and their constant register files, transforms,
// material, lights, clip planes, viewport and scissor. The device keeps one;
// a state block keeps another with a mask of what it holds.
#pragma once

#include <bitset>
#include <map>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/DeviceChild.h"

namespace d3d9 {

class Texture;
class VertexBuffer;
class IndexBuffer;
class VertexDeclaration;
class VertexShader;
class PixelShader;

constexpr UINT kRenderStateCount = 256;
constexpr UINT kStageCount = 8;
constexpr UINT kStageStateCount = 33;    // D3DTSS_CONSTANT is 32
constexpr UINT kSamplerCount = 21;       // 16 pixel samplers, the displacement map and 4 vertex samplers
constexpr UINT kSamplerStateCount = 14;  // D3DSAMP_DMAPOFFSET is 13
constexpr UINT kTransformCount = 512;    // view 2, projection 3, textures 16-23, world 256-511
constexpr UINT kStreamCount = 16;
constexpr UINT kClipPlaneCount = 6;
constexpr UINT kVsFloatRegisters = 256;
constexpr UINT kPsFloatRegisters = 224;
constexpr UINT kIntRegisters = 16;
constexpr UINT kBoolRegisters = 16;

// Sampler numbers as Direct3D gives them (0-15, D3DDMAPSAMPLER,
// D3DVERTEXTEXTURESAMPLER0-3) to a slot 0-20; -1 when out of range.
int SamplerSlot(DWORD sampler);

struct StreamBinding {
  BindRef<VertexBuffer> buffer;
  UINT offset = 0;
  UINT stride = 0;
};

struct LightSlot {
  D3DLIGHT9 light{};
  bool enabled = false;
};

struct DeviceState {
  DWORD renderStates[kRenderStateCount];
  DWORD stageStates[kStageCount][kStageStateCount];
  DWORD samplerStates[kSamplerCount][kSamplerStateCount];
  BindRef<Texture> textures[kSamplerCount];
  D3DMATRIX transforms[kTransformCount];
  D3DMATERIAL9 material;
  std::map<DWORD, LightSlot> lights;
  float clipPlanes[kClipPlaneCount][4];
  D3DVIEWPORT9 viewport;
  RECT scissor;
  StreamBinding streams[kStreamCount];
  UINT streamFrequency[kStreamCount];
  BindRef<IndexBuffer> indices;
  BindRef<VertexDeclaration> declaration;
  DWORD fvf;
  BindRef<VertexShader> vertexShader;
  BindRef<PixelShader> pixelShader;
  float vsFloat[kVsFloatRegisters][4];
  int vsInt[kIntRegisters][4];
  BOOL vsBool[kBoolRegisters];
  float psFloat[kPsFloatRegisters][4];
  int psInt[kIntRegisters][4];
  BOOL psBool[kBoolRegisters];
  float nPatchSegments;
  UINT currentPalette;

  // Direct3D's documented defaults; `autoDepthStencil` decides D3DRS_ZENABLE.
  void SetDefaults(bool autoDepthStencil);
};

constexpr int kLightParameters = 1;
constexpr int kLightEnable = 2;

// Which pieces of state a state block holds.
struct StateMask {
  std::bitset<kRenderStateCount> renderStates;
  std::bitset<kStageCount * kStageStateCount> stageStates;
  std::bitset<kSamplerCount * kSamplerStateCount> samplerStates;
  std::bitset<kSamplerCount> textures;
  std::bitset<kTransformCount> transforms;
  std::bitset<kClipPlaneCount> clipPlanes;
  std::bitset<kStreamCount> streams;
  std::bitset<kStreamCount> streamFrequency;
  std::bitset<kVsFloatRegisters> vsFloat;
  std::bitset<kIntRegisters> vsInt;
  std::bitset<kBoolRegisters> vsBool;
  std::bitset<kPsFloatRegisters> psFloat;
  std::bitset<kIntRegisters> psInt;
  std::bitset<kBoolRegisters> psBool;
  std::map<DWORD, int> lights;  // light index -> kLightParameters | kLightEnable
  bool material = false;
  bool viewport = false;
  bool scissor = false;
  bool indices = false;
  bool vertexFormat = false;  // declaration and FVF together
  bool vertexShader = false;
  bool pixelShader = false;
  bool nPatch = false;
  bool palette = false;

  void SetAll();
  void SetPixelStates();
  void SetVertexStates(const DeviceState& current);
};

}  // namespace d3d9
