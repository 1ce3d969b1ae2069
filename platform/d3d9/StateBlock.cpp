/*
 * Implements the state block object and the routine that copies masked device state. Creating and
 * destroying a block notifies the device. Capture and Apply hand the block to the device, which
 * does the work. CopyMaskedState moves between two DeviceState values only the pieces whose mask
 * entries are set, using each kind's own indexing. When applying, an empty vertex declaration
 * leaves the target's declaration and FVF as they are.
 */
#include "platform/d3d9/StateBlock.h"

#include "platform/d3d9/Buffer.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/VertexDeclaration.h"

namespace d3d9 {

// Notifies the device that a block exists; the destructor makes the matching StateBlockDestroyed
// call.
StateBlock::StateBlock(Device* device) : DeviceChild(device) {
  device->StateBlockCreated();
}
StateBlock::~StateBlock() {
  m_device->StateBlockDestroyed();
}

// Gives out only IUnknown and IDirect3DStateBlock9. The reference is taken before the pointer is
// handed back, so the caller owns one; any other interface yields a null pointer.
HRESULT StateBlock::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DStateBlock9) {
    AddRef();
    *object = static_cast<IDirect3DStateBlock9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Capture and Apply keep no logic here: the device reads or writes this block's state and mask.
HRESULT StateBlock::Capture() {
  return m_device->CaptureStateBlock(*this);
}
HRESULT StateBlock::Apply() {
  return m_device->ApplyStateBlock(*this);
}

void CopyMaskedState(const StateMask& mask, const DeviceState& from, DeviceState& to, bool applying) {
  for (UINT i = 0; i < kRenderStateCount; ++i)
    if (mask.renderStates[i]) to.renderStates[i] = from.renderStates[i];
  // Stage-state flags are flattened by stage: stage s, state t is at s*kStageStateCount+t, so
  // stage 2, state 5 is at 2*kStageStateCount+5. Sampler states are laid out the same way, with
  // kSamplerStateCount.
  for (UINT s = 0; s < kStageCount; ++s)
    for (UINT t = 0; t < kStageStateCount; ++t)
      if (mask.stageStates[s * kStageStateCount + t]) to.stageStates[s][t] = from.stageStates[s][t];
  for (UINT s = 0; s < kSamplerCount; ++s)
    for (UINT t = 0; t < kSamplerStateCount; ++t)
      if (mask.samplerStates[s * kSamplerStateCount + t]) to.samplerStates[s][t] = from.samplerStates[s][t];
  for (UINT i = 0; i < kSamplerCount; ++i)
    if (mask.textures[i]) to.textures[i] = from.textures[i];
  for (UINT i = 0; i < kTransformCount; ++i)
    if (mask.transforms[i]) to.transforms[i] = from.transforms[i];
  for (UINT i = 0; i < kClipPlaneCount; ++i)
    if (mask.clipPlanes[i])
      for (int k = 0; k < 4; ++k) to.clipPlanes[i][k] = from.clipPlanes[i][k];
  // A stream's source and its frequency have separate flags, so a block can carry either one
  // alone.
  for (UINT i = 0; i < kStreamCount; ++i) {
    if (mask.streams[i]) to.streams[i] = from.streams[i];
    if (mask.streamFrequency[i]) to.streamFrequency[i] = from.streamFrequency[i];
  }
  for (UINT i = 0; i < kVsFloatRegisters; ++i)
    if (mask.vsFloat[i])
      for (int k = 0; k < 4; ++k) to.vsFloat[i][k] = from.vsFloat[i][k];
  for (UINT i = 0; i < kPsFloatRegisters; ++i)
    if (mask.psFloat[i])
      for (int k = 0; k < 4; ++k) to.psFloat[i][k] = from.psFloat[i][k];
  for (UINT i = 0; i < kIntRegisters; ++i) {
    if (mask.vsInt[i])
      for (int k = 0; k < 4; ++k) to.vsInt[i][k] = from.vsInt[i][k];
    if (mask.psInt[i])
      for (int k = 0; k < 4; ++k) to.psInt[i][k] = from.psInt[i][k];
  }
  for (UINT i = 0; i < kBoolRegisters; ++i) {
    if (mask.vsBool[i]) to.vsBool[i] = from.vsBool[i];
    if (mask.psBool[i]) to.psBool[i] = from.psBool[i];
  }
  // A light named in the mask but missing from the source is skipped. When the target lacks the
  // light, operator[] creates its slot, so applying can add a light to the device. The parts bits
  // choose parameters, enable state, or both.
  for (const auto& [index, parts] : mask.lights) {
    auto source = from.lights.find(index);
    if (source == from.lights.end()) continue;  // never set on the source: nothing to copy
    LightSlot& target = to.lights[index];
    if (parts & kLightParameters) target.light = source->second.light;
    if (parts & kLightEnable) target.enabled = source->second.enabled;
  }
  if (mask.material) to.material = from.material;
  if (mask.viewport) to.viewport = from.viewport;
  if (mask.scissor) to.scissor = from.scissor;
  if (mask.indices) to.indices = from.indices;
  // A block applied with no declaration leaves the device's, as Direct3D's do.
  if (mask.vertexFormat && (from.declaration || !applying)) {
    // The declaration and FVF move together. A capture copies an empty declaration as well; only
    // an apply skips it.
    to.declaration = from.declaration;
    to.fvf = from.fvf;
  }
  if (mask.vertexShader) to.vertexShader = from.vertexShader;
  if (mask.pixelShader) to.pixelShader = from.pixelShader;
  if (mask.nPatch) to.nPatchSegments = from.nPatchSegments;
  if (mask.palette) to.currentPalette = from.currentPalette;
}

}  // namespace d3d9
