// CEffectDevice: turns the effect system's queued draw items into Direct3D
// draw calls. It keeps one dynamic vertex buffer of 24-byte vertices
// (position, ARGB colour, one texture coordinate) filled as a ring, caches
// the current texture, frame and blend mode between items, and holds the
// effect light (one directional light and an ambient colour) that particle
// lighting reads.
//
// Drawing runs between BeginDraw and EndDraw; in between the device assumes
// it alone changes the texture and blend states. Depth testing is the
// caller's; depth writes are off, lighting off, culling off (billboards and
// strips are seen from both sides).
#pragma once

#include <cstdint>

#include "effect/EffectDrawItems.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DXDeviceMemory.h"

class C3DResource;
class CDX3DDevice;
class CParallelLight;
struct SEffectDrawContext;

// Where textureIndex / 1024 leads: the effect system's texture-set slots.
class IEffectTextureTable {
 public:
  virtual C3DResource* GetTextureSet(int slot) const = 0;

 protected:
  ~IEffectTextureTable() = default;
};

// The vertex the device draws: D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1.
struct SEffectVertex {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(SEffectVertex) == 24);

class CEffectDevice : public CDXDeviceMemory {
 public:
  static constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  static constexpr int kBlendModeCount = 5;
  // Blend modes: 0 alpha blending, 1 additive weighted by alpha, 2 additive,
  // 3 subtractive weighted by alpha, 4 subtractive. Others draw as 0.
  struct SBlendEntry {
    DWORD op, source, destination;
  };

  CEffectDevice();
  ~CEffectDevice() override;
  CEffectDevice(const CEffectDevice&) = delete;
  CEffectDevice& operator=(const CEffectDevice&) = delete;

  // A vertex buffer of `bytes` / 24 vertices on the render device; false
  // when it cannot be made (nothing kept). Links the device into the render
  // device's device-memory list, so that loss and reset release and
  // re-create the buffer.
  bool Create(CDX3DDevice* renderDevice, const IEffectTextureTable* textures, UINT bytes);
  void Destroy();
  bool IsCreated() const { return m_renderDevice != nullptr; }

  // Sets the drawing states and takes the billboard rotation from the
  // context's view; false without render device or vertex buffer.
  bool BeginDraw(const SEffectDrawContext& context);
  // Depth writes and lighting on, blend operation ADD, culling as before,
  // stage 0 untextured with its default operations.
  void EndDraw();

  // Draws one item of kinds 0..6, as a copy at `copy` when not null. A copy
  // wrapper (kind 7) is resolved by the effect system, not here.
  void DrawItem(const SEffectDrawItem& item, const D3DXMATRIX* copy = nullptr);

  // Sets the table entry's blend operation and functions when the mode
  // differs from the current one; a mode outside 0..4 is mode 0.
  void SetBlendMode(int mode);
  // Changes one table entry; modes outside 0..4 are ignored.
  void SetBlendModeEntry(int mode, DWORD op, DWORD source, DWORD destination);
  const SBlendEntry& GetBlendModeEntry(int mode) const;
  int GetCurrentBlendMode() const { return m_currentBlend; }
  // Image index % 1024 of texture-set slot index / 1024, at `frame`; no
  // texture when the slot or image is missing. Set only when the pair
  // changes and texturing is on.
  void SetTexture(int index, int frame);
  // Off: no texture on stage 0 (the vertex colour alone); on: the current
  // pair again.
  void EnableTexturing(bool on);

  // n vertices of the buffer: after the last ones (no-overwrite), or from
  // its start with the old contents discarded when they do not fit. Null
  // for n of 0 or above the capacity, or when the lock fails. Unlock before
  // drawing; the draw starts at GetBatchStart.
  SEffectVertex* LockVertices(UINT n);
  void UnlockVertices();
  UINT GetBatchStart() const { return m_vertexCursor - m_lockedCount; }
  // Locks `vertexCount` vertices for a batch of `primitiveCount` primitives
  // of `type`; the caller fills GetBatchVertices, EndBatch unlocks and draws
  // with the current world matrix.
  bool BeginBatch(D3DPRIMITIVETYPE type, UINT vertexCount, UINT primitiveCount);
  SEffectVertex* GetBatchVertices() const { return m_batchVertices; }
  void EndBatch();

  // Slot 0 only: the light's direction and colour (without a light, straight
  // down and black). The ambient colour is separate.
  void SetLight(int slot, const CParallelLight* light);
  void SetAmbient(float r, float g, float b, float a);
  const D3DXVECTOR4& GetLightDirection() const { return m_lightDirection; }
  const D3DXVECTOR4& GetLightColor() const { return m_lightColour; }
  const D3DXVECTOR4& GetAmbient() const { return m_ambient; }

  // The rest of the colour context that particle colour functions read: two
  // sets of red, green and blue byte factors (255 each until set) and the
  // pair of colour functions that a pool's draw installs for its items (none
  // until then). A function takes the particle's 0xAARRGGBB colour and this
  // device as its context and answers the colour to draw.
  using ColorFunction = std::uint32_t (*)(std::uint32_t colour, const CEffectDevice& context);
  void SetColorFunctions(ColorFunction first, ColorFunction second) {
    m_colorFunctions[0] = first;
    m_colorFunctions[1] = second;
  }
  // Null for an index other than 0 or 1.
  ColorFunction GetColorFunction(int index) const {
    return index == 0 || index == 1 ? m_colorFunctions[index] : nullptr;
  }
  // The surface normal the second function of the pair reads (a trail
  // ribbon's face; zero until a drawer sets it) and the view direction (the
  // camera's forward axis, row 2 of the billboard matrix).
  void SetColorNormal(const D3DXVECTOR4& normal) { m_colourNormal = normal; }
  const D3DXVECTOR4& GetColorNormal() const { return m_colourNormal; }
  D3DXVECTOR4 GetViewDirection() const { return {m_billboard._31, m_billboard._32, m_billboard._33, 0.0f}; }
  // Sets 0 and 1; others are ignored.
  void SetByteFactors(int set, BYTE red, BYTE green, BYTE blue);
  // The three factors of set 0 or 1 (set 0 for any other).
  const BYTE* GetByteFactors(int set) const { return m_byteFactors[set == 1 ? 1 : 0]; }

  CDX3DDevice* GetRenderDevice() const { return m_renderDevice; }
  const D3DXMATRIX& GetBillboardMatrix() const { return m_billboard; }
  UINT GetVertexCapacity() const { return m_capacity; }

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

 private:
  bool CreateBuffer();
  void ReleaseBuffer();
  void DrawQuad(const D3DXMATRIX& matrix, std::uint32_t colour, float width, float height, float u0, float v0, float u1,
                float v1);
  void DrawVertexList(const SEffectVertexListItem& item, const D3DXMATRIX* copy, bool strip);
  void ApplyTexture();

  CDX3DDevice* m_renderDevice = nullptr;
  const IEffectTextureTable* m_textures = nullptr;
  UINT m_capacity = 0;
  UINT m_vertexCursor = 0;
  UINT m_lockedCount = 0;
  IDirect3DVertexBuffer9* m_buffer = nullptr;
  bool m_linked = false;
  bool m_drawing = false;
  DWORD m_savedCull = D3DCULL_CCW;

  int m_currentTexture = -1;
  int m_currentFrame = -1;
  int m_currentBlend = kBlendModeCount;
  bool m_texturing = true;
  D3DXMATRIX m_billboard;

  SEffectVertex* m_batchVertices = nullptr;
  D3DPRIMITIVETYPE m_batchType = D3DPT_TRIANGLESTRIP;
  UINT m_batchStart = 0;
  UINT m_batchPrimitives = 0;

  SBlendEntry m_blendTable[kBlendModeCount];

  D3DXVECTOR4 m_lightDirection{0, -1, 0, 0};
  D3DXVECTOR4 m_lightColour{0, 0, 0, 0};
  D3DXVECTOR4 m_ambient{1, 1, 1, 1};
  ColorFunction m_colorFunctions[2] = {nullptr, nullptr};
  D3DXVECTOR4 m_colourNormal{0, 0, 0, 0};
  BYTE m_byteFactors[2][3] = {{255, 255, 255}, {255, 255, 255}};
};
