// Raindrop ripples on the sea around the camera. Up to eight ripple records
// appear and fade with the rain; each live one draws as a textured pass over
// a 16 x 16 grid that covers the band of water (height 0) seen between the
// near and far planes. The ripple texture (data file 38) repeats every 1000
// units and is moved, turned and faded per ripple by a texture transform.
// The rain and snow manager owns it and sets its intensity; the sea scene
// draws it from the ocean's surface-effects pass.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DXDeviceMemory.h"

class C3DResource;
class CCamera;
class CDX3DDevice;
class IResourceCreator;

struct SRainRipple {
  float age;  // seconds
  float alpha;
  float maxAlpha;
  float offsetU;  // texture offsets 0..1
  float offsetV;
  float cosAngle;
  float sinAngle;
};

struct SSplashVertex {
  float x, y, z;
  DWORD colour;
};

class CRainSplash : public CDXDeviceMemory {
 public:
  static constexpr UINT kGrid = 16;
  static constexpr UINT kVertexCount = kGrid * kGrid;  // 256
  static constexpr UINT kIndexCount = 508;
  static constexpr UINT kTriangleCount = kIndexCount - 2;  // 506 with the joins
  static constexpr UINT kMaxRipples = 8;
  static constexpr float kMinAlpha = 1.0f / 64.0f;
  static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

  CRainSplash() = default;
  ~CRainSplash() override;
  CRainSplash(const CRainSplash&) = delete;
  CRainSplash& operator=(const CRainSplash&) = delete;

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  // Releases both buffers and the texture and leaves the device list.
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  // The vertex buffer, the filled index buffer and the texture of data file
  // 38; links into the device list. FALSE on any failure.
  BOOL Create(CDX3DDevice* device, IResourceCreator* creator);
  void SetIntensity(float x) { m_intensity = x < 1.0f ? x : 1.0f; }
  float GetIntensity() const { return m_intensity; }
  // Starts, fades and frees ripples.
  void Update(float dt);
  // One textured pass per visible ripple over the band of water in view.
  void Render(CDX3DDevice* device);

  // The screen-height band (at unit depth) of the water seen between the
  // near and far planes of `camera`: FALSE when none is in view.
  static BOOL ComputeBand(const CCamera& camera, float* bottom, float* top);
  // The 508 strip indices over the grid.
  static void BuildIndices(WORD* out);

  UINT GetRippleCount() const { return m_rippleCount; }
  const SRainRipple& GetRipple(UINT i) const { return m_ripples[i]; }
  float GetSpawnAccumulator() const { return m_spawnAccumulator; }
  float GetFadeDistance() const { return m_fadeDistance; }
  IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_vertexBuffer; }
  IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_indexBuffer; }
  C3DResource* GetTexture() const { return m_texture; }

  float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

 private:
  BOOL CreateVertexBuffer(CDX3DDevice* device);
  void ReleaseAll();
  void SpawnRipple();
  void FreeRipple(UINT index);

  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  UINT m_rippleCount = 0;
  float m_spawnAccumulator = 0.0f;
  float m_intensity = 0.0f;
  float m_fadeDistance = 100000.0f;
  SRainRipple m_ripples[kMaxRipples] = {};
  float m_tileSizeX = 1000.0f;
  float m_tileSizeZ = 1000.0f;
  C3DResource* m_texture = nullptr;
};
