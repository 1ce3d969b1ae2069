// The render-state cache: a copy of every state the program sets on the
// device, so that a setter reaches the driver only when the value changes.
// It also mirrors the fixed shader constants of the generated vertex shaders,
// lets nested passes lock states, keeps a stack of saved states and writes
// its whole copy back after a device reset.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DX3DDeviceBase.h"
#include "render/Light.h"
#include "render/LinkedListItem.h"

class CDXVertexShader;
class CCamera;
class CDXTexture;

// Marks a cached scalar state that was never set.
constexpr DWORD kStateUnknown = 0x7FFFFFFF;
// Marks a cached stage or sampler state that was never set.
constexpr DWORD kStageStateUnknown = 0xFFFFFFFF;

// A coordinate index whose low 16 bits hold this value means "the number of
// the stage the record is applied to".
constexpr DWORD kTexCoordIndexOwnStage = 0xFFFE;

// Light type emulated with two directional lights.
constexpr DWORD kLightHemisphere = 4;

// A stage description applied by the reserved stages; also filled by callers.
struct STextureStage {
  D3DXMATRIX transform;
  DWORD colorOp, alphaOp;
  DWORD colorArg1, colorArg2;
  DWORD alphaArg1, alphaArg2;
  DWORD minFilter, magFilter, mipFilter;
  DWORD addressU, addressV;
  DWORD texCoordIndex;
  DWORD transformFlags;
  IDirect3DBaseTexture9* texture = nullptr;  // one reference held

  STextureStage() { Reset(); }
  ~STextureStage() { ReleaseTexture(); }
  STextureStage(const STextureStage&) = delete;
  STextureStage& operator=(const STextureStage&) = delete;

  void Reset();
  void SetColorOp(DWORD op, DWORD first, DWORD second) {
    colorOp = op;
    colorArg1 = first;
    colorArg2 = second;
  }
  void SetAlphaOp(DWORD op, DWORD first, DWORD second) {
    alphaOp = op;
    alphaArg1 = first;
    alphaArg2 = second;
  }
  // Takes a reference to `texture` and releases the previous one.
  void SetTexture(IDirect3DBaseTexture9* newTexture);
  void ReleaseTexture();
  // Whether a stage with these operations samples its texture.
  bool SamplesTexture() const;
};

// A light record: the D3DLIGHT9 layout, whose type may also be 4
// (hemisphere).
struct SLight : D3DLIGHT9 {
  SLight() : D3DLIGHT9{} {}
  DWORD TypeValue() const { return static_cast<DWORD>(Type); }
};

// Eight light records and their enable mask, as a set saved and restored.
struct SLightSet {
  DWORD enableMask = 0;
  SLight lights[8];
};

// The part of the cache that a state-block push saves and a pop restores.
struct SRenderStateBlock {
  DWORD flags;
  DWORD shadeMode, fillMode, cullMode;
  DWORD fogMode;
  float fogStart, fogEnd;
  DWORD fogColor;
  DWORD blendOp, srcBlend, destBlend;
  DWORD zFunc, alphaFunc, alphaRef;
  DWORD stencilFunc, stencilRef, stencilPass, stencilFail, stencilZFail;
  DWORD stencilMask, stencilWriteMask;
  DWORD ambient, textureFactor;
  DWORD diffuseSource, ambientSource, specularSource, emissiveSource;
  DWORD stageStates[8 * 32];
  DWORD samplerStates[8 * 16];
  int shaderMode;  // 0 fixed function, 1 user vertex shader, 2 generated shaders
  IDirect3DVertexShader9* userShader;
  IDirect3DPixelShader9* pixelShader;
  CDXVertexShader* manager;
  DWORD fvf;
  DWORD vertexBlend;
  int depthBiasStep;
};

// Flags word bits: boolean render states.
constexpr DWORD RS_LIGHTING = 0x1;
constexpr DWORD RS_ZENABLE = 0x2;
constexpr DWORD RS_ZWRITE = 0x4;
constexpr DWORD RS_ALPHATEST = 0x8;
constexpr DWORD RS_ALPHABLEND = 0x10;
constexpr DWORD RS_FOG = 0x20;
constexpr DWORD RS_NORMALIZE = 0x40;
constexpr DWORD RS_SPECULAR = 0x80;
constexpr DWORD RS_SOFTWAREVP = 0x100;
constexpr DWORD RS_COLORWRITE_RGB = 0x200;
constexpr DWORD RS_COLORWRITE_ALPHA = 0x400;
constexpr DWORD RS_DITHER = 0x800;
constexpr DWORD RS_STENCIL = 0x1000;
constexpr DWORD RS_MULTISAMPLE = 0x2000;
constexpr DWORD RS_TABLEFOG = 0x4000;

// Lock bits: while set, the matching setters do nothing.
constexpr DWORD LOCK_ALPHATEST = 0x1;
constexpr DWORD LOCK_ALPHABLEND = 0x2;
constexpr DWORD LOCK_ZENABLE = 0x10;
constexpr DWORD LOCK_ZWRITE = 0x20;

// Shader-constant mirror registers.
constexpr int VSREG_CONSTANTS = 0;
constexpr int VSREG_VIEWPROJ = 1;
constexpr int VSREG_VIEW = 5;
constexpr int VSREG_WORLD = 9;
constexpr int VSREG_EYE = 25;
constexpr int VSREG_FOG = 26;
constexpr int VSREG_AMBIENT = 27;
constexpr int VSREG_MATERIAL = 28;
constexpr int VSREG_COUNT = 32;

class CDXRenderState : public CDX3DDeviceBase {
 public:
  CDXRenderState();
  ~CDXRenderState() override;

  // --- boolean states ---
  void SetLighting(BOOL on);
  void SetZEnable(BOOL on);
  void SetZWriteEnable(BOOL on);
  void SetAlphaTestEnable(BOOL on);
  void SetAlphaBlendEnable(BOOL on);
  void SetFogEnable(BOOL on);
  void SetNormalizeNormals(BOOL on);
  void SetSpecularEnable(BOOL on);
  void SetSoftwareVertexProcessing(BOOL on);
  void SetColorWriteRGB(BOOL on);
  void SetColorWriteAlpha(BOOL on);
  void SetColorWriteEnable(BOOL on);
  void SetDitherEnable(BOOL on);
  void SetStencilEnable(BOOL on);
  void SetMultiSampleAntiAlias(BOOL on);
  void SetTableFog(BOOL on);

  // --- scalar states ---
  void SetCullMode(DWORD mode);
  void SetFillMode(DWORD mode);
  void SetShadeMode(DWORD mode);
  void SetZFunc(DWORD function);
  void SetAlphaFunc(DWORD function, float reference);
  void SetBlendOp(DWORD op);
  void SetBlendFunc(DWORD source, DWORD destination);
  void SetStencilFunc(DWORD function, DWORD reference);
  void SetStencilOp(DWORD pass, DWORD zFail, DWORD fail);
  void SetStencilMask(DWORD readMask, DWORD writeMask);
  void SetTextureFactor(D3DCOLOR colour);
  void SetAmbient(D3DCOLOR colour);
  void SetDiffuseMaterialSource(DWORD source);
  void SetSpecularMaterialSource(DWORD source);
  void SetAmbientMaterialSource(DWORD source);
  void SetEmissiveMaterialSource(DWORD source);
  void SetFog(DWORD mode, float start, float end, D3DCOLOR colour);
  BOOL SetVertexBlend(DWORD count);
  void SetDepthBias(int step);

  // --- stages and samplers ---
  void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
  void SetColorOp(DWORD stage, DWORD op, DWORD first, DWORD second);
  void SetAlphaOp(DWORD stage, DWORD op, DWORD first, DWORD second);
  void SetTextureStageOps(DWORD stage, DWORD colorOp, DWORD colorFirst, DWORD colorSecond, DWORD alphaOp,
                          DWORD alphaFirst, DWORD alphaSecond);
  void SetTextureStageModulate(DWORD stage);
  void SetSamplerFilter(DWORD sampler, DWORD min, DWORD mag);
  void SetSamplerAddress(DWORD sampler, DWORD u, DWORD v);
  void SetTexCoordIndex(DWORD stage, DWORD index);
  void SetTextureTransform(DWORD stage, DWORD flags, const D3DMATRIX* matrix);
  void DisableTextureTransform(DWORD stage);
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
  BOOL IsTextureAddressSupported(DWORD u, DWORD v) const;
  BOOL SetTextureStageCount(DWORD count);
  void SetReservedStageCount(DWORD count);
  STextureStage& GetReservedStage(int index) { return m_reservedStages[index]; }
  BOOL ApplyReservedStages();
  void SetDefaultTextureStage();
  void ResetTexCoordIndices();
  DWORD GetFreeTextureStageCount() const;
  DWORD GetFreeTextureCount() const;
  DWORD GetUsedStageCount() const { return m_stageCount + m_reservedCount; }
  DWORD GetTextureStageCount() const { return m_stageCount; }
  DWORD GetReservedStageCount() const { return m_reservedCount; }

  // --- shaders and formats ---
  void SetPixelShader(IDirect3DPixelShader9* shader);
  void SetFVF(DWORD fvf);
  void SetVertexShader(IDirect3DVertexShader9* shader);
  void SetVertexFormat(DWORD fvf);
  void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
  void SetVertexShaderManager(CDXVertexShader* manager);
  void SyncVertexShaderKey();
  int GetShaderMode() const { return m_block.shaderMode; }
  // Selects fixed function (0), the user vertex shader (1) or the generated
  // shaders (2) without changing what is installed for each.
  void SetShaderMode(int mode);

  // --- matrices and view ---
  void SetWorldMatrix(const D3DMATRIX* matrix, int index = 0);
  void SetViewMatrix(const D3DMATRIX* matrix);
  void SetCameraView(const D3DMATRIX* viewMatrix);
  void SetProjectionMatrix(const D3DMATRIX* matrix);
  void BuildProjectionLH(D3DXMATRIX* out, const CCamera* camera) const;
  void BuildProjectionRH(D3DXMATRIX* out, const CCamera* camera) const;
  void BuildViewProjectionRH(D3DXMATRIX* out, const CCamera* camera) const;
  void SetViewport(DWORD x, DWORD y, DWORD width, DWORD height);
  void ResetViewport();
  void SetEyePosition(const float* position4);
  void SetMaterial(const D3DMATERIAL9* material);

  // --- lights ---
  BOOL SetLight(DWORD index, const CLight* light);
  BOOL LightEnable(DWORD index, BOOL on);
  void SetLightSet(const SLightSet& block);
  void GetLightSet(SLightSet& block) const;
  void DisableAllLights();

  // --- drawing ---
  BOOL DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count);
  BOOL DrawPrimitiveVS(D3DPRIMITIVETYPE type, UINT start, UINT count) { return DrawPrimitive(type, start, count); }
  BOOL DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount, UINT startIndex,
                            UINT primitiveCount);
  BOOL SetIndices(IDirect3DIndexBuffer9* indexBuffer);
  BOOL DrawIndexed(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex, UINT primitiveCount);
  BOOL SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT stride);

  // --- defaults and restore ---
  void SetDefaultRenderStates();
  void ResetMaterialSources();
  void ApplyAll();
  BOOL PushStateBlock();
  void PopStateBlock();
  // While on, every setter reaches the device even when the cached copy
  // already holds the value (recording a state block must see each call).
  void SetWriteThrough(BOOL on) { m_writeThrough = on != 0; }
  BOOL IsWriteThrough() const { return m_writeThrough; }
  void ReleaseAll();

  // --- reading the cache (the emulation manager and other renderers) ---
  const SRenderStateBlock& GetStateBlock() const { return m_block; }
  DWORD GetFlags() const { return m_block.flags; }
  DWORD& LockFlags() { return m_lockFlags; }
  BOOL IsCullSwapped() const { return m_cullSwap; }
  const SLight& GetLightRecord(int index) const { return m_lights[index]; }
  DWORD GetLightEnableMask() const { return m_lightEnableMask; }
  const D3DXMATRIX& GetTextureMatrix(int stage) const { return m_textureMatrices[stage]; }
  const float* GetShaderConstants() const { return m_constants[0]; }
  const D3DXMATRIX& GetProjectionMatrix() const { return m_projection; }
  const D3DXMATRIX& GetViewMatrix() const { return m_view; }
  // The inverse of the current view matrix (the camera's placement).
  D3DXMATRIX GetInverseViewMatrix() const {
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &m_view) == nullptr) D3DXMatrixIdentity(&inverse);
    return inverse;
  }
  const D3DXMATRIX& GetViewProjectionMatrix() const {
    return *reinterpret_cast<const D3DXMATRIX*>(m_constants[VSREG_VIEWPROJ]);
  }
  const D3DVIEWPORT9& GetViewport() const { return m_viewport; }
  CDXVertexShader* GetVertexShaderManager() const { return m_block.manager; }
  DWORD GetStageState(DWORD stage, DWORD type) const { return m_block.stageStates[stage * 32 + type]; }
  DWORD GetSamplerStateValue(DWORD sampler, DWORD type) const { return m_block.samplerStates[sampler * 16 + type]; }
  IDirect3DIndexBuffer9* GetIndices() const { return m_indexBuffer; }
  INT GetBaseVertexIndex() const { return m_baseVertexIndex; }
  // Uploads `count` mirror registers from `first` (emulation mode only).
  void UploadConstants(int first, int count);

 protected:
  void InitCache();
  // Sets or clears one boolean state; returns whether the flag changed.
  bool SetFlag(DWORD bit, BOOL on, D3DRENDERSTATETYPE state);
  bool SetCachedState(DWORD& copy, DWORD value, D3DRENDERSTATETYPE state);
  void WriteCullMode();
  void UpdateCullSwap();
  // Writes the fog mode and its factors; with `switchOn` a set mode turns
  // fog on.
  void ApplyFogMode(bool switchOn = true);
  void WriteProjection();
  void UpdateViewProjection(const D3DXMATRIX& projection);
  void RefreshAmbientRegister();
  void WriteColorWrite();
  void WriteLightRecord(DWORD index);
  BOOL ApplyStageRecord(DWORD stage, const STextureStage& record);
  void ClearStage(DWORD stage);
  void DisableStage(DWORD stage);
  bool IsMixedVertexProcessing() const;
  bool HasTableFogCaps() const;
  D3DXMATRIX ShiftedProjection() const;

  SRenderStateBlock m_block;
  DWORD m_lockFlags = 0;
  BOOL m_cullSwap = 0;
  DWORD m_stageCount = 0;
  DWORD m_reservedCount = 0;
  STextureStage m_reservedStages[4];
  DWORD m_lightEnableMask = 0;
  SLight m_lights[8];
  D3DXMATRIX m_textureMatrices[8];
  float m_constants[VSREG_COUNT][4];
  D3DXMATRIX m_projection;
  D3DXMATRIX m_view;
  D3DVIEWPORT9 m_viewport{};
  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  INT m_baseVertexIndex = 0;
  bool m_writeThrough = false;

  // Saved states, newest first.
  struct SStateBlockEntry : CLinkedListItem {
    IDirect3DStateBlock9* stateBlock = nullptr;
    SRenderStateBlock block;
    // The rest of the cache that the device state block also restores, so
    // that the copies match the device again after a pop.
    BOOL cullSwap;
    DWORD lightEnableMask;
    SLight lights[8];
    D3DXMATRIX textureMatrices[8];
    float constants[VSREG_COUNT][4];
    D3DXMATRIX projection;
    D3DXMATRIX view;
    D3DVIEWPORT9 viewport;
  };
  struct SStateBlockStack {
    SLinkedItemList list;
  } m_stateBlocks;
};
