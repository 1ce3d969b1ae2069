/*
 * Builds, caches and binds vertex shaders that stand in for the fixed-function pipeline. The On*
 * setters, or Sync, which feeds every setter from the device, fold device state into a feature key
 * (m_key, m_lightKey and one byte per texture stage) and set dirty bits when a tracked value
 * changes. Apply lays out the constant registers in PlaceConstants, then looks up the shader for
 * the key in a four-level cache through FindSlot. On a miss it joins the module texts and
 * assembles them. Around each draw, Apply saves the stage states into block B and applies block A;
 * AfterDraw restores B and syncs again.
 */
#include "render/VertexShader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3dx9/D3DX9.h"
#include "render/DX3DDevice.h"

namespace {

// Indexed by the D3DDECLUSAGE value, so the order must follow that enumeration: usage 5 prints
// "dcl_texcoord".
const char* const kUsageNames[] = {
    "dcl_position", "dcl_blendweight", "dcl_blendindices", "dcl_normal", "dcl_psize", "dcl_texcoord", "dcl_tangent",
    "dcl_binormal", "dcl_tessfactor",  "dcl_positiont",    "dcl_color",  "dcl_fog",   "dcl_depth",    "dcl_sample"};

// Counts the float4 registers a light of this type fills in WriteLightConstants. Unknown types get
// 0, so they take no registers and upload nothing.
int LightRegisterCount(DWORD type) {
  switch (type) {
    case D3DLIGHT_POINT:
      return 3;
    case D3DLIGHT_SPOT:
      return 5;
    case D3DLIGHT_DIRECTIONAL:
    case kLightHemisphere:
      return 2;
    default:
      return 0;
  }
}

// Packs the coordinate count, clamped to 4, into bits 4-6 and the projected flag into bit 7. For
// example COUNT3 with PROJECTED gives 0x30 | 0x80 = 0xB0. PlaceConstants reads bits 4-6 back as
// the number of matrix registers for the stage.
uint8_t TransformBits(DWORD flags) {
  DWORD count = flags & 7;
  if (count > 4) count = 4;
  return static_cast<uint8_t>((count << 4) | ((flags & D3DTTFF_PROJECTED) ? 0x80 : 0));
}

// Indices 0-7 are coordinate sets and stay as they are. Larger values carry a generation mode in
// the upper 16 bits, which becomes 8 plus that mode: camera-space normal gives 9, position gives
// 10 and reflection vector gives 11. IsNeeded tests exactly these three values.
uint8_t SourceBits(DWORD index) {
  if (index > 7) return static_cast<uint8_t>((8 + (index >> 16)) & 0xF);
  return static_cast<uint8_t>(index);
}

// Default m_assembler: D3DX turns the text into tokens, which are copied into the vector. The
// buffer is released on both the success and the failure path.
bool AssembleWithD3DX(const std::string& text, std::vector<DWORD>& tokens) {
  LPD3DXBUFFER code = nullptr;
  HRESULT hr = D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, nullptr);
  if (FAILED(hr) || code == nullptr) {
    if (code != nullptr) code->Release();
    return false;
  }
  const DWORD* words = static_cast<const DWORD*>(code->GetBufferPointer());
  tokens.assign(words, words + code->GetBufferSize() / sizeof(DWORD));
  code->Release();
  return true;
}

}  // namespace

// m_stageValues keeps what the application set for every stage. m_stageBytes mirrors it only for
// stages below m_activeStages and holds kVSStageInactive elsewhere. The bytes are therefore
// inactive until the first OnStageCount.
CDXVertexShader::CDXVertexShader() : m_assembler(AssembleWithD3DX) {
  std::fill(std::begin(m_moduleBases), std::end(m_moduleBases), kVSBaseInitial);
  std::fill(std::begin(m_lightBases), std::end(m_lightBases), kVSBaseInitial);
  std::fill(std::begin(m_textureBases), std::end(m_textureBases), kVSBaseInitial);
  for (int i = 0; i < 8; ++i) {
    m_stageValues[i] = static_cast<uint8_t>(i);
    m_stageBytes[i] = kVSStageInactive;
  }
}

// The manager owns its modules, so they are deleted after the shaders and state blocks are
// released.
CDXVertexShader::~CDXVertexShader() {
  ReleaseShaders();
  ReleaseStateBlocks();
  for (CDXVSModule* module : m_modules) delete module;
}

// Takes ownership of the module: a null module is rejected, and a module beyond the eighth is
// deleted. The masks are unions over every added module, so a key bit is tracked only if some
// module claims it. Adding a module forces the constant layout and the shader lookup to run again.
void CDXVertexShader::AddModule(CDXVSModule* module) {
  if (module == nullptr || m_modules.size() >= 8) {
    delete module;
    return;
  }
  m_modules.push_back(module);
  module->OnAdd(this);
  m_fvfMask |= module->GetFVFMask();
  m_keyMask |= module->GetKeyMask();
  m_lightMask |= module->GetLightMask();
  m_stageMask |= module->GetStageMask();
  m_dirty |= VSDIRTY_MODULECONST | VSDIRTY_KEY;
}

// m_device must be set before RecordStateBlocks reads it. ForgetDeviceConstants then makes the
// first Apply upload every register.
void CDXVertexShader::Init(CDX3DDevice* device) {
  m_device = device;
  RecordStateBlocks();
  ForgetDeviceConstants();
  device->AddDeviceMemory(this);
}

// --- the key -----------------------------------------------------------------

int CDXVertexShader::GetBlendCount() const {
  // The weight count comes from the position format (XYZB1 to XYZB3 give 1 to 3) and is capped by
  // the blend key. For example, XYZB3 with a blend key of 2 gives 2; any other position format
  // gives 0.
  int weights = 0;
  switch (m_fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZB1:
      weights = 1;
      break;
    case D3DFVF_XYZB2:
      weights = 2;
      break;
    case D3DFVF_XYZB3:
      weights = 3;
      break;
    default:
      return 0;
  }
  return std::min<int>(weights, m_key & VSKEY_BLEND_MASK);
}

// Requests are first filtered by m_needs. The active stages are then scanned for a generated
// source: 9 needs the normal, 10 the position, and 11 both. Eye-light needs hold only with
// specular on and some light type set in the low 24 bits (3 bits for each of 8 lights).
bool CDXVertexShader::IsNeeded(DWORD need) const {
  need &= m_needs;
  bool generatesPosition = false, generatesNormal = false, generatesAny = false;
  for (DWORD s = 0; s < m_activeStages && s < 8; ++s) {
    int source = m_stageBytes[s] & 0xF;
    if (source == 9) generatesNormal = generatesAny = true;
    if (source == 10) generatesPosition = generatesAny = true;
    if (source == 11) generatesPosition = generatesNormal = generatesAny = true;
  }
  if ((need & VSNEED_CLIP) && (m_key & VSKEY_FOG_MASK)) return true;
  if ((need & VSNEED_VIEWPOS) && generatesPosition) return true;
  if ((need & VSNEED_VIEWNORMAL) && generatesNormal) return true;
  if ((need & VSNEED_EYE_TEXTURE) && generatesAny) return true;
  if (need & VSNEED_EYE_LIGHT) {
    bool anyLight = (m_lightKey & 0xFFFFFF) != 0;
    if ((m_key & VSKEY_SPECULAR) && anyLight) return true;
  }
  return false;
}

// The change is refused (returns 0) unless every bit of the mask belongs to m_keyMask. An
// unchanged value also returns 0 without dirtying, so repeated setters cost nothing.
BOOL CDXVertexShader::SetKeyBits(DWORD mask, DWORD bits) {
  if ((mask & m_keyMask) != mask) return 0;
  if ((m_key & mask) == (bits & mask)) return 0;
  m_key = (m_key & ~mask) | (bits & mask);
  m_dirty |= VSDIRTY_KEY;
  return 1;
}

// FVF bits no module reads are dropped, so formats that differ only in those bits share one shader
// and do not dirty the key.
BOOL CDXVertexShader::OnFVF(DWORD fvf) {
  DWORD masked = fvf & m_fvfMask;
  if (masked == m_fvf) return 0;
  m_fvf = masked;
  m_dirty |= VSDIRTY_FVF;
  return 1;
}

// Counts above 3 are stored as 3, the most GetBlendCount can use.
BOOL CDXVertexShader::OnVertexBlend(DWORD count) {
  return SetKeyBits(VSKEY_BLEND_MASK, std::min<DWORD>(count, 3));
}
BOOL CDXVertexShader::OnFogMode(DWORD mode) {
  return SetKeyBits(VSKEY_FOG_MASK, (mode & 3) << VSKEY_FOG_SHIFT);
}
BOOL CDXVertexShader::OnNormalize(BOOL on) {
  return SetKeyBits(VSKEY_NORMALIZE, on ? VSKEY_NORMALIZE : 0);
}
BOOL CDXVertexShader::OnLighting(BOOL on) {
  return SetKeyBits(VSKEY_LIGHTING, on ? VSKEY_LIGHTING : 0);
}
BOOL CDXVertexShader::OnSpecular(BOOL on) {
  return SetKeyBits(VSKEY_SPECULAR, on ? VSKEY_SPECULAR : 0);
}
// Each material source takes two key bits; only the low two bits of the state value are kept.
BOOL CDXVertexShader::OnDiffuseSource(DWORD s) {
  return SetKeyBits(3u << VSKEY_DIFFUSE_SHIFT, (s & 3) << VSKEY_DIFFUSE_SHIFT);
}
BOOL CDXVertexShader::OnAmbientSource(DWORD s) {
  return SetKeyBits(3u << VSKEY_AMBIENT_SHIFT, (s & 3) << VSKEY_AMBIENT_SHIFT);
}
BOOL CDXVertexShader::OnSpecularSource(DWORD s) {
  return SetKeyBits(3u << VSKEY_SPECULAR_SHIFT, (s & 3) << VSKEY_SPECULAR_SHIFT);
}
BOOL CDXVertexShader::OnEmissiveSource(DWORD s) {
  return SetKeyBits(3u << VSKEY_EMISSIVE_SHIFT, (s & 3) << VSKEY_EMISSIVE_SHIFT);
}

// The record and its dirty value bit are written even when the key does not change, so
// PlaceConstants re-uploads the new colour or position. The type goes into 3 bits at 3*index; for
// example, a spot light (type 2) at index 2 sets bits 6-8 to 2. A type change also marks the
// texture matrices, which sit after the lights and may move.
BOOL CDXVertexShader::OnLight(DWORD index, const SLight& record) {
  if (index >= 8) return 0;
  m_lights[index] = record;
  // The values always go to the constants; the key changes with the type.
  m_lightValuesDirty |= 1u << index;
  DWORD mask = 7u << (3 * index);
  if ((m_lightMask & mask) != mask) return 0;
  DWORD bits = (record.TypeValue() & 7) << (3 * index);
  if ((m_lightKey & mask) == bits) return 0;
  m_lightKey = (m_lightKey & ~mask) | bits;
  m_dirty |= (0x100u << index) | VSDIRTY_TEXMATRIX;
  return 1;
}

// Enable flags sit at bits 24-31 of m_lightKey, above the eight 3-bit type fields. Each flag is
// tracked only when the modules' light mask covers it.
BOOL CDXVertexShader::OnLightEnable(DWORD index, BOOL on) {
  if (index >= 8) return 0;
  DWORD bit = 1u << (24 + index);
  if (!(m_lightMask & bit)) return 0;
  if (((m_lightKey & bit) != 0) == (on != 0)) return 0;
  m_lightKey = on ? (m_lightKey | bit) : (m_lightKey & ~bit);
  m_dirty |= (0x100u << index) | VSDIRTY_TEXMATRIX;
  return 1;
}

// Only the stages between the old and new counts change. Going from 2 to 4 copies m_stageValues
// into stages 2 and 3; going from 4 to 2 marks them inactive.
BOOL CDXVertexShader::OnStageCount(DWORD count) {
  count = std::min<DWORD>(count, 8);
  if (count == m_activeStages) return 0;
  DWORD low = std::min(count, m_activeStages), high = std::max(count, m_activeStages);
  m_activeStages = count;
  for (DWORD s = low; s < high; ++s) {
    m_stageBytes[s] = s < count ? m_stageValues[s] : kVSStageInactive;
    m_dirty |= 0x10000u << s;
  }
  m_dirty |= VSDIRTY_TEXLAYOUT;
  return 1;
}

// Replaces the source nibble and keeps the transform nibble. The value is stored even for an
// inactive stage, yet returns 0, so it takes effect when OnStageCount activates the stage.
BOOL CDXVertexShader::OnTexCoordIndex(DWORD stage, DWORD value) {
  if (stage >= 8) return 0;
  uint8_t byte = static_cast<uint8_t>((m_stageValues[stage] & 0xF0) | SourceBits(value));
  if (byte == m_stageValues[stage]) return 0;
  m_stageValues[stage] = byte;
  if (stage >= m_activeStages) return 0;
  m_stageBytes[stage] = byte;
  m_dirty |= 0x10000u << stage;
  return 1;
}

// Replaces the transform nibble. The layout is dirtied as well, because the row count decides how
// many constant registers the stage's matrix takes.
BOOL CDXVertexShader::OnTextureTransform(DWORD stage, DWORD flags) {
  if (stage >= 8) return 0;
  uint8_t byte = static_cast<uint8_t>((m_stageValues[stage] & 0x0F) | TransformBits(flags));
  if (byte == m_stageValues[stage]) return 0;
  m_stageValues[stage] = byte;
  if (stage >= m_activeStages) return 0;
  m_stageBytes[stage] = byte;
  m_dirty |= VSDIRTY_TEXLAYOUT | (0x1000000u << stage);
  return 1;
}

// Pulls the whole device state through the setters, so only real differences dirty the key.
// Material sources and stage states the device reports as unknown are left as they are. A light
// record is passed on only when its type differs from the stored one.
void CDXVertexShader::Sync(CDX3DDevice* device) {
  const SRenderStateBlock& block = device->GetStateBlock();
  OnFVF(block.fvf);
  OnNormalize((block.flags & RS_NORMALIZE) != 0);
  OnFogMode(block.fogMode);
  OnSpecular((block.flags & RS_SPECULAR) != 0);
  OnLighting((block.flags & RS_LIGHTING) != 0);
  OnVertexBlend(block.vertexBlend);
  if (block.diffuseSource != kStateUnknown) OnDiffuseSource(block.diffuseSource);
  if (block.ambientSource != kStateUnknown) OnAmbientSource(block.ambientSource);
  if (block.specularSource != kStateUnknown) OnSpecularSource(block.specularSource);
  if (block.emissiveSource != kStateUnknown) OnEmissiveSource(block.emissiveSource);
  DWORD mask = device->GetLightEnableMask();
  for (DWORD i = 0; i < 8; ++i) {
    const SLight& record = device->GetLightRecord(i);
    if (record.TypeValue() != m_lights[i].TypeValue()) OnLight(i, record);
    OnLightEnable(i, (mask >> i) & 1);
  }
  OnStageCount(device->GetUsedStageCount());
  for (DWORD s = 0; s < m_activeStages; ++s) {
    DWORD index = device->GetStageState(s, D3DTSS_TEXCOORDINDEX);
    if (index != kStageStateUnknown) OnTexCoordIndex(s, index);
    DWORD flags = device->GetStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS);
    if (flags != kStageStateUnknown) OnTextureTransform(s, flags);
  }
  // Module constants and texture matrices are uploaded again on the next Apply even if no key bit
  // changed.
  m_dirty |= VSDIRTY_MODULECONST | VSDIRTY_TEXMATRIX;
}

// --- text ----------------------------------------------------------------------

BOOL CDXVertexShader::GenerateText(std::string& text) {
  // The header takes the highest module version, so one module at 2.0 gives "vs.2.0". All modules
  // declare into one shared input table, which is printed in register order, for example
  // "dcl_texcoord1 v7". If any module fails, the whole text is abandoned.
  text.clear();
  text.reserve(5120);
  m_built = 0;
  DWORD version = 0;
  for (CDXVSModule* module : m_modules) version = std::max(version, module->GetVersion());
  char line[64];
  std::snprintf(line, sizeof line, "vs.%u.%u\n", (version >> 8) & 0xFF, version & 0xFF);
  text += line;
  SVSInputs inputs;
  for (CDXVSModule* module : m_modules) {
    if (!module->DeclareInputs(this, inputs)) return 0;
  }
  for (unsigned reg = 0; reg < 16; ++reg) {
    const SVSInput& input = inputs.reg[reg];
    if (!input.used) continue;
    std::snprintf(line, sizeof line, "%s%u v%u\n", kUsageNames[input.usage], input.usageIndex, reg);
    text += line;
  }
  for (CDXVSModule* module : m_modules) {
    if (!module->WriteText(this, text)) return 0;
  }
  return 1;
}

IDirect3DVertexShader9* CDXVertexShader::BuildShader() {
  // Counts every attempt, including those that fail.
  ++m_buildCount;
  std::string text;
  if (!GenerateText(text)) return nullptr;
  // Each failure returns null, which Apply stores in the cache as the leaf for this key.
  if (!m_assembler || m_device == nullptr || m_device->GetD3DDevice() == nullptr) return nullptr;
  std::vector<DWORD> tokens;
  if (!m_assembler(text, tokens) || tokens.empty()) return nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  if (FAILED(m_device->GetD3DDevice()->CreateVertexShader(tokens.data(), &shader))) return nullptr;
  return shader;
}

// --- the cache -----------------------------------------------------------------

IDirect3DVertexShader9** CDXVertexShader::FindSlot(bool* created) {
  *created = false;
  // The key is split into four levels: the format and feature key, the light key, stages 0-3 and
  // stages 4-7. Each level remembers its last key and node, so an unchanged part skips the map
  // lookup. The upper levels create empty nodes on a miss; only the leaf reports creation.
  std::pair<DWORD, DWORD> key1{m_fvf & m_fvfMask, m_key & m_keyMask};
  Level1& l1 = m_cache;
  if (l1.lastNode == nullptr || l1.lastKey != key1) {
    l1.lastNode = &l1.map[key1];
    l1.lastKey = key1;
  }
  Level2& l2 = *l1.lastNode;
  uint32_t key2 = m_lightKey & m_lightMask;
  if (l2.lastNode == nullptr || l2.lastKey != key2) {
    l2.lastNode = &l2.map[key2];
    l2.lastKey = key2;
  }
  Level3& l3 = *l2.lastNode;
  uint32_t low, high;
  // The eight stage bytes are read as two 32-bit words. Each word is masked by the matching half
  // of m_stageMask.
  std::memcpy(&low, m_stageBytes, 4);
  std::memcpy(&high, m_stageBytes + 4, 4);
  uint32_t key3 = low & static_cast<uint32_t>(m_stageMask);
  if (l3.lastNode == nullptr || l3.lastKey != key3) {
    l3.lastNode = &l3.map[key3];
    l3.lastKey = key3;
  }
  Level4& l4 = *l3.lastNode;
  uint32_t key4 = high & static_cast<uint32_t>(m_stageMask >> 32);
  if (l4.lastNode == nullptr || l4.lastKey != key4) {
    // try_emplace inserts a null leaf only when the key is new, so a stored null from a failed
    // build is found again rather than rebuilt.
    auto [it, inserted] = l4.map.try_emplace(key4, nullptr);
    *created = inserted;
    l4.lastNode = &it->second;
    l4.lastKey = key4;
  }
  return l4.lastNode;
}

// Walks the four levels to release every cached shader. The key is then marked dirty so the next
// Apply rebuilds the current one.
void CDXVertexShader::ReleaseShaders() {
  for (auto& [k1, l2] : m_cache.map) {
    for (auto& [k2, l3] : l2.map) {
      for (auto& [k3, l4] : l3.map) {
        for (auto& [k4, shader] : l4.map) {
          if (shader != nullptr) shader->Release();
        }
      }
    }
  }
  m_cache.map.clear();
  // Only the top remembered node needs clearing, because the lower levels are destroyed with the
  // map.
  m_cache.lastNode = nullptr;
  m_shaderCount = 0;
  m_currentShader = nullptr;
  m_dirty |= VSDIRTY_KEY;
}

// --- constants -----------------------------------------------------------------

void CDXVertexShader::UploadBases(int reg, const float* bases) {
  // Eight base floats fill two float4 registers, reg and reg+1.
  if (m_device != nullptr && m_device->GetD3DDevice() != nullptr)
    m_device->GetD3DDevice()->SetVertexShaderConstantF(reg, bases, 2);
}

// Row 0 holds the diffuse colour. Row 1 holds the position (w=1) or the direction. Row 2 holds
// attenuation and range, and spot lights add row 3 (direction) and row 4 (cone). Only
// LightRegisterCount rows are uploaded, and a zero-length direction is kept as zero.
void CDXVertexShader::WriteLightConstants(int index, int base) {
  const SLight& light = m_lights[index];
  float c[5][4] = {};
  auto colour = [&](int row) {
    c[row][0] = light.Diffuse.r;
    c[row][1] = light.Diffuse.g;
    c[row][2] = light.Diffuse.b;
    c[row][3] = light.Diffuse.a;
  };
  int count = LightRegisterCount(light.TypeValue());
  // Direct3D normalises a light's direction; the generated texts take it as it is.
  D3DVECTOR direction = light.Direction;
  float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  if (length > 0) direction = {direction.x / length, direction.y / length, direction.z / length};
  switch (light.TypeValue()) {
    case D3DLIGHT_SPOT: {
      c[3][0] = direction.x;
      c[3][1] = direction.y;
      c[3][2] = direction.z;
      // Theta and Phi are full cone angles, hence the halves. For example, Theta 0.5 and Phi 1.0
      // give inner ≈ 0.969, outer ≈ 0.878 and a ramp of about 1/0.091 ≈ 11.
      float inner = std::cos(light.Theta / 2), outer = std::cos(light.Phi / 2);
      float range = inner - outer;
      c[4][0] = inner;
      c[4][1] = outer;
      // Equal cones make a hard edge: a steep but finite ramp.
      c[4][2] = range > 1e-6f ? 1.0f / range : 1e6f;
      c[4][3] = light.Falloff;
    }
      [[fallthrough]];
    case D3DLIGHT_POINT:
      colour(0);
      c[1][0] = light.Position.x;
      c[1][1] = light.Position.y;
      c[1][2] = light.Position.z;
      c[1][3] = 1;
      c[2][0] = light.Attenuation0;
      c[2][1] = light.Attenuation1;
      c[2][2] = light.Attenuation2;
      c[2][3] = light.Range;
      break;
    case D3DLIGHT_DIRECTIONAL:
      colour(0);
      c[1][0] = direction.x;
      c[1][1] = direction.y;
      c[1][2] = direction.z;
      break;
    case kLightHemisphere:
      colour(0);
      // A hemisphere light stores the negated direction, unlike a directional one.
      c[1][0] = -direction.x;
      c[1][1] = -direction.y;
      c[1][2] = -direction.z;
      break;
    default:
      return;
  }
  if (m_device != nullptr && m_device->GetD3DDevice() != nullptr)
    m_device->GetD3DDevice()->SetVertexShaderConstantF(base, c[0], count);
}

// Three sections are packed back to back from kVSFirstFreeRegister: module constants, then lights,
// then texture matrices. Each section starts where the previous one ended, so growth in one moves
// all later ones. Each section's start registers go as floats to registers 32, 34 and 36. Returns
// 0 when the layout passes MaxVertexShaderConst, and the dirty bits then stay set for a retry.
BOOL CDXVertexShader::PlaceConstants() {
  const int limit = m_device != nullptr ? static_cast<int>(m_device->GetCaps().MaxVertexShaderConst) : 0;
  if (m_dirty & VSDIRTY_MODULECONST) {
    int next = kVSFirstFreeRegister;
    bool changed = false;
    for (size_t m = 0; m < m_modules.size(); ++m) {
      float base = static_cast<float>(next);
      changed |= m_moduleBases[m] != base;
      m_moduleBases[m] = base;
      int count = static_cast<int>(m_modules[m]->GetConstantCount());
      if (count > 0 && m_device != nullptr && m_device->GetD3DDevice() != nullptr)
        m_device->GetD3DDevice()->SetVertexShaderConstantF(next, m_modules[m]->GetConstants(), count);
      next += count;
    }
    if (next > limit) return 0;
    if (changed || (m_staleBases & 1u)) {
      UploadBases(32, m_moduleBases);
      m_staleBases &= ~1u;
    }
    if (next != m_firstFree) {
      m_firstFree = next;
      // The module area changed size, so every light and every texture matrix must be rewritten at
      // its new register.
      m_dirty |= 0xFF00 | VSDIRTY_TEXMATRIX;
      m_lightValuesDirty = 0xFF;
    }
  }
  if ((m_dirty & VSDIRTY_LIGHTS) || m_lightValuesDirty) {
    int next = m_firstFree;
    bool changed = false;
    for (int i = 0; i < 8; ++i) {
      float base = static_cast<float>(next);
      bool moved = m_lightBases[i] != base;
      changed |= moved;
      m_lightBases[i] = base;
      int count = LightRegisterCount(m_lights[i].TypeValue());
      if (next + count > limit) return 0;
      // A light is rewritten only if its base moved, its key bit was dirtied or its values
      // changed.
      if (count > 0 && (moved || (m_dirty & (0x100u << i)) || (m_lightValuesDirty & (1u << i))))
        WriteLightConstants(i, next);
      next += count;
    }
    m_lightValuesDirty = 0;
    if (changed || (m_staleBases & 2u)) {
      UploadBases(34, m_lightBases);
      m_staleBases &= ~2u;
    }
    // A new end of the light section changes where the texture matrices start.
    if (next != m_lightEnd) {
      m_lightEnd = next;
      m_dirty |= VSDIRTY_TEXLAYOUT;
    }
  }
  if (m_dirty & VSDIRTY_TEXMATRIX) {
    int next = m_lightEnd;
    bool changed = false;
    for (DWORD s = 0; s < 8; ++s) {
      float base = static_cast<float>(next);
      changed |= m_textureBases[s] != base;
      m_textureBases[s] = base;
      // An inactive stage, or one without a transform count, uploads nothing but still records its
      // base. The matrix is transposed so each register holds one column; COUNT2, for example,
      // uploads the two registers for the u and v outputs.
      int count = s < m_activeStages ? (m_stageBytes[s] >> 4) & 7 : 0;
      if (count == 0) continue;
      if (next + count > limit) return 0;
      D3DXMATRIX transposed;
      D3DXMatrixTranspose(&transposed, &m_device->GetTextureMatrix(s));
      m_device->GetD3DDevice()->SetVertexShaderConstantF(next, &transposed.m[0][0], count);
      next += count;
    }
    if (changed || (m_staleBases & 4u)) {
      UploadBases(36, m_textureBases);
      m_staleBases &= ~4u;
    }
  }
  return 1;
}

// Returns 1 only when a shader is bound for the coming draw. Constants are placed before the
// shader lookup, and m_dirty is cleared only when both succeed.
BOOL CDXVertexShader::Apply(CDX3DDevice* device) {
  if (device == nullptr || device->GetD3DDevice() == nullptr) return 0;
  m_device = device;
  if (m_dirty) {
    if (!PlaceConstants()) return 0;
    if (m_dirty & VSDIRTY_SHADER) {
      bool created = false;
      IDirect3DVertexShader9** slot = FindSlot(&created);
      if (created) {
        // Keys that cannot be expressed keep a null leaf, so they are not
        // assembled again on every draw.
        *slot = BuildShader();
        if (*slot != nullptr) ++m_shaderCount;
      }
      if (*slot == nullptr) {
        // A key the device refuses (more instructions than the version
        // allows, say) draws through the fixed-function stage, not with the
        // shader of an earlier key.
        if (m_currentShader != nullptr) device->GetD3DDevice()->SetVertexShader(nullptr);
        m_currentShader = nullptr;
        m_dirty &= ~VSDIRTY_SHADER;
        return 0;
      }
      m_currentShader = *slot;
      device->GetD3DDevice()->SetVertexShader(m_currentShader);
    }
    m_dirty = 0;
  }
  // Stays 0 while an earlier key failed and nothing has changed since.
  if (m_currentShader == nullptr) return 0;
  // The shader writes final coordinates: the stages must neither pick other
  // coordinate sets nor transform them again.
  if (m_stateBlockB != nullptr) m_stateBlockB->Capture();
  // B must capture the application's stage states before A overwrites them with coordinate set s
  // and no transform; the reverse order would save A's values.
  if (m_stateBlockA != nullptr) m_stateBlockA->Apply();
  return 1;
}

// B restores the application's stage states. Sync then picks up any changes made while drawing.
void CDXVertexShader::AfterDraw(CDX3DDevice* device) {
  if (m_stateBlockB != nullptr) m_stateBlockB->Apply();
  Sync(device);
}

// --- device objects -------------------------------------------------------------

void CDXVertexShader::RecordStateBlocks() {
  // Old blocks are released first so re-recording on reset does not leak. Without a Direct3D
  // device both blocks stay null, and Apply skips the swap.
  ReleaseStateBlocks();
  IDirect3DDevice9* d3d = m_device != nullptr ? m_device->GetD3DDevice() : nullptr;
  if (d3d == nullptr) return;
  if (SUCCEEDED(d3d->BeginStateBlock())) {
    for (DWORD s = 0; s < 8; ++s) {
      d3d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
      d3d->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    if (FAILED(d3d->EndStateBlock(&m_stateBlockA))) m_stateBlockA = nullptr;
  }
  // Block B holds the same states; Capture fills it with the current values.
  if (SUCCEEDED(d3d->BeginStateBlock())) {
    for (DWORD s = 0; s < 8; ++s) {
      DWORD index = m_device->GetStageState(s, D3DTSS_TEXCOORDINDEX);
      DWORD flags = m_device->GetStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS);
      d3d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, index == kStageStateUnknown ? s : index);
      d3d->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, flags == kStageStateUnknown ? 0 : flags);
    }
    if (FAILED(d3d->EndStateBlock(&m_stateBlockB))) m_stateBlockB = nullptr;
  }
}

void CDXVertexShader::ReleaseStateBlocks() {
  if (m_stateBlockA != nullptr) m_stateBlockA->Release();
  if (m_stateBlockB != nullptr) m_stateBlockB->Release();
  m_stateBlockA = m_stateBlockB = nullptr;
}

// Only the state blocks are dropped on a lost device; cached shaders stay.
void CDXVertexShader::OnLostDevice(CDX3DDevice* /*device*/) {
  ReleaseStateBlocks();
}

// Records the blocks on the reset device and marks every constant for upload again.
BOOL CDXVertexShader::OnResetDevice(CDX3DDevice* device) {
  m_device = device;
  RecordStateBlocks();
  ForgetDeviceConstants();
  return 1;
}

// The device (reset or new) holds no constant: every register the shaders
// read, the base registers included, is written again before the next draw.
void CDXVertexShader::ForgetDeviceConstants() {
  m_dirty |= VSDIRTY_MODULECONST | VSDIRTY_TEXMATRIX | VSDIRTY_KEY;
  m_lightValuesDirty = 0xFF;
  m_staleBases = 7;
}

// Unlike OnLostDevice, this also drops the shader cache and the device pointer. The next Apply
// sets the device again and rebuilds the shader.
void CDXVertexShader::ReleaseDeviceObjects(CDX3DDevice* /*device*/) {
  ReleaseShaders();
  ReleaseStateBlocks();
  ForgetDeviceConstants();
  m_device = nullptr;
}
