// The vertex-shader emulation manager: keeps a feature key that sums up the
// fixed-function state relevant to vertex processing, has the text modules
// write vertex-shader assembly for it, assembles and creates the shader once
// per key, and before each draw uploads the constants that changed and
// selects the shader of the current key.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/DXDeviceMemory.h"
#include "render/RenderState.h"
#include "render/VSModule.h"

class CDX3DDevice;

// Render key bits.
constexpr DWORD VSKEY_BLEND_MASK = 0x3;
constexpr DWORD VSKEY_FOG_SHIFT = 2;
constexpr DWORD VSKEY_FOG_MASK = 0xC;
constexpr DWORD VSKEY_NORMALIZE = 0x10;
constexpr DWORD VSKEY_SPECULAR = 0x20;
constexpr DWORD VSKEY_DIFFUSE_SHIFT = 6;
constexpr DWORD VSKEY_AMBIENT_SHIFT = 8;
constexpr DWORD VSKEY_SPECULAR_SHIFT = 10;
constexpr DWORD VSKEY_EMISSIVE_SHIFT = 12;
constexpr DWORD VSKEY_LIGHTING = 0x4000;

// Dirty flags.
constexpr DWORD VSDIRTY_FVF = 0x1;
constexpr DWORD VSDIRTY_KEY = 0x2;
constexpr DWORD VSDIRTY_TEXMATRIX = 0xC;
constexpr DWORD VSDIRTY_TEXLAYOUT = 0x8;
constexpr DWORD VSDIRTY_MODULECONST = 0x10;
constexpr DWORD VSDIRTY_LIGHTS = 0xFF00;
constexpr DWORD VSDIRTY_SHADER = ~DWORD{0xFC};  // any of these needs the shader of the key

// Intermediate registers a module can ask for.
constexpr DWORD VSNEED_CLIP = 0x1;          // r6, asked by fog
constexpr DWORD VSNEED_VIEWPOS = 0x2;       // r5, asked by texture coordinates
constexpr DWORD VSNEED_VIEWNORMAL = 0x4;    // r8, asked by texture coordinates
constexpr DWORD VSNEED_EYE_LIGHT = 0x8;     // r11, asked by lighting
constexpr DWORD VSNEED_EYE_TEXTURE = 0x10;  // r11, asked by texture coordinates

constexpr int kVSFirstFreeRegister = 38;
constexpr float kVSBaseInitial = 38.0f;
// A stage outside the active range, in the key.
constexpr uint8_t kVSStageInactive = 0x0F;

class CDXVertexShader : public CDXDeviceMemory {
 public:
  // Turns assembly text into shader tokens; false on an assembly error.
  // D3DXAssembleShader unless a test counts the assemblies.
  using Assembler = std::function<bool(const std::string& text, std::vector<DWORD>& tokens)>;

  CDXVertexShader();
  ~CDXVertexShader() override;

  void AddModule(CDXVSModule* module);  // takes ownership
  void Init(CDX3DDevice* device);
  void SetAssembler(Assembler assembler) { m_assembler = std::move(assembler); }

  // Notifications from the cache; each answers 1 when the key changed.
  BOOL OnFVF(DWORD fvf);
  BOOL OnVertexBlend(DWORD count);
  BOOL OnFogMode(DWORD mode);
  BOOL OnNormalize(BOOL on);
  BOOL OnLighting(BOOL on);
  BOOL OnSpecular(BOOL on);
  BOOL OnDiffuseSource(DWORD source);
  BOOL OnAmbientSource(DWORD source);
  BOOL OnSpecularSource(DWORD source);
  BOOL OnEmissiveSource(DWORD source);
  BOOL OnLight(DWORD index, const SLight& record);
  BOOL OnLightEnable(DWORD index, BOOL on);
  BOOL OnStageCount(DWORD count);
  BOOL OnTexCoordIndex(DWORD stage, DWORD value);
  BOOL OnTextureTransform(DWORD stage, DWORD flags);

  void Sync(CDX3DDevice* device);
  BOOL Apply(CDX3DDevice* device);
  void AfterDraw(CDX3DDevice* device);
  IDirect3DVertexShader9* GetCurrentShader() const { return m_currentShader; }
  void MarkDirty(DWORD flags) { m_dirty |= flags; }
  void MarkAllLightsDirty() { m_lightValuesDirty = 0xFF; }

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  // Writes the assembly text for the current key; 0 when a module cannot
  // express it.
  BOOL GenerateText(std::string& text);

  // --- what the modules read ---
  DWORD GetFVF() const { return m_fvf; }
  DWORD GetKey() const { return m_key; }
  DWORD GetLightKey() const { return m_lightKey; }
  uint8_t GetStageByte(int stage) const { return m_stageBytes[stage]; }
  DWORD GetActiveStageCount() const { return m_activeStages; }
  DWORD GetDirty() const { return m_dirty; }
  int GetBlendCount() const;  // b: weights used by the vertex and normal modules
  void AddNeeds(DWORD needs) { m_needs |= needs; }
  bool IsNeeded(DWORD need) const;  // the intermediate is needed for the current key
  void MarkBuilt(int reg) { m_built |= 1u << reg; }
  bool IsBuilt(int reg) const { return (m_built >> reg) & 1u; }
  float GetLightBase(int index) const { return m_lightBases[index]; }
  float GetTextureBase(int stage) const { return m_textureBases[stage]; }
  float GetModuleBase(int index) const { return m_moduleBases[index]; }
  size_t GetModuleCount() const { return m_modules.size(); }
  size_t GetCachedShaderCount() const { return m_shaderCount; }
  size_t GetBuildCount() const { return m_buildCount; }

 private:
  struct Level4 {
    uint32_t lastKey = 0;
    IDirect3DVertexShader9** lastNode = nullptr;
    std::map<uint32_t, IDirect3DVertexShader9*> map;
  };
  struct Level3 {
    uint32_t lastKey = 0;
    Level4* lastNode = nullptr;
    std::map<uint32_t, Level4> map;
  };
  struct Level2 {
    uint32_t lastKey = 0;
    Level3* lastNode = nullptr;
    std::map<uint32_t, Level3> map;
  };
  struct Level1 {
    std::pair<DWORD, DWORD> lastKey{0, 0};
    Level2* lastNode = nullptr;
    std::map<std::pair<DWORD, DWORD>, Level2> map;
  };

  // The leaf slot for the current key, created when missing.
  IDirect3DVertexShader9** FindSlot(bool* created);
  IDirect3DVertexShader9* BuildShader();
  BOOL PlaceConstants();
  void WriteLightConstants(int index, int base);
  void RecordStateBlocks();
  void ReleaseStateBlocks();
  void ReleaseShaders();
  BOOL SetKeyBits(DWORD mask, DWORD bits);
  void UploadBases(int reg, const float* bases);
  void ForgetDeviceConstants();

  CDX3DDevice* m_device = nullptr;
  Level1 m_cache;
  size_t m_shaderCount = 0;
  size_t m_buildCount = 0;
  DWORD m_fvf = 0, m_fvfMask = 0;
  DWORD m_key = 0, m_keyMask = 0;
  DWORD m_lightKey = 0, m_lightMask = 0;
  uint8_t m_stageBytes[8];
  uint8_t m_stageValues[8];  // the byte of each stage, active or not
  uint64_t m_stageMask = 0;
  DWORD m_dirty = 0;
  DWORD m_activeStages = 0;
  std::vector<CDXVSModule*> m_modules;
  IDirect3DStateBlock9* m_stateBlockA = nullptr;
  IDirect3DStateBlock9* m_stateBlockB = nullptr;
  DWORD m_needs = 0;
  float m_moduleBases[8];
  float m_lightBases[8];
  float m_textureBases[8];
  int m_firstFree = kVSFirstFreeRegister;
  int m_lightEnd = kVSFirstFreeRegister;
  DWORD m_lightValuesDirty = 0;
  // Base registers (bit 0: c32-33, bit 1: c34-35, bit 2: c36-37) the device
  // does not hold: a new or reset device starts with every constant zero.
  DWORD m_staleBases = 7;
  SLight m_lights[8];
  DWORD m_built = 0;
  IDirect3DVertexShader9* m_currentShader = nullptr;
  Assembler m_assembler;
};
