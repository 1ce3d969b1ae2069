// The sun and the moon: camera-facing textured quads on a plane at a fixed
// depth in front of the camera, in the body's direction. CSunBase holds the
// quad, texture, colour and placement; CSun draws its texture modulated by
// the colour; CMoon adds a soft halo, a disc colour that follows the air
// mass toward the horizon and, with dot-product-3 blending, a normal map lit
// from the sun so that the moon shows its phase. The textures are entries of
// the sun and moon pack (data file 32).
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DXDeviceMemory.h"
#include "render/Light.h"

class C3DResource;
class CDX3DDevice;
class IResourceCreator;

// The moon's air mass for a direction with height y (1 at the zenith, 3.4 on
// the horizon).
float MoonAirMass(float y);
// The disc colour (0.98^m, 0.9^m, 0.75^m, 1) times `alpha`.
D3DXVECTOR4 MoonDiscColor(float y, float alpha);
// The dot-product-3 light vector: the sun seen from the moon's face, packed
// A8R8G8B8 with `alpha` in the top byte.
DWORD MoonLightVector(const D3DXVECTOR4& towardMoon, const D3DXVECTOR4& towardSun, float alpha);

class CSunBase : public CDXDeviceMemory {
 public:
  CSunBase() = default;
  ~CSunBase() override;

  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;
  virtual void ReleaseAll();
  virtual void ReleaseTextures();
  virtual BOOL LoadTextures(IResourceCreator* creator);
  virtual BOOL CreateQuad(CDX3DDevice* device, float distance, float halfSize);

  virtual BOOL Create(CDX3DDevice* device, IResourceCreator* creator, float distance, float halfSize, int type);
  // Places the quad toward the body for the device's current camera.
  void Place(CDX3DDevice* device, const D3DXVECTOR4& towardBody);

  float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // written by the owner before Place

  BOOL IsVisible() const { return m_visible; }
  const D3DXMATRIX& GetWorldMatrix() const { return m_world; }
  float GetHalfSize() const { return m_halfSize; }
  float GetDistance() const { return m_distance; }
  int GetType() const { return m_type; }
  C3DResource* GetTexture() const { return m_texture; }
  bool HasQuad() const { return m_quad != nullptr; }

 protected:
  void ReleaseQuad();
  static IDirect3DTexture9* D3DTextureOf(C3DResource* resource);

  IDirect3DVertexBuffer9* m_quad = nullptr;
  C3DResource* m_texture = nullptr;
  float m_halfSize = 0.0f;
  float m_distance = 0.0f;
  D3DXMATRIX m_world{};
  int m_type = 0;
  BOOL m_visible = FALSE;
};

class CSun : public CSunBase {
 public:
  BOOL LoadTextures(IResourceCreator* creator) override;
  BOOL CreateQuad(CDX3DDevice* device, float distance, float halfSize) override;
  void Draw(CDX3DDevice* device);
};

class CMoon : public CSunBase {
 public:
  CMoon();
  ~CMoon() override;

  void ReleaseTextures() override;
  BOOL LoadTextures(IResourceCreator* creator) override;
  BOOL CreateQuad(CDX3DDevice* device, float distance, float halfSize) override;
  BOOL Create(CDX3DDevice* device, IResourceCreator* creator, float distance, float halfSize, int type) override;

  void Update(CDX3DDevice* device, const D3DXVECTOR4& towardMoon, const D3DXVECTOR4& towardSun,
              const float* haloColour);
  void Draw(CDX3DDevice* device);

  // The normal-map pass is used (set from the render settings by Create).
  void SetNormalMapFlag(BOOL on) { m_normalMap = on; }
  BOOL GetNormalMapFlag() const { return m_normalMap; }
  DWORD GetLightVector() const { return m_lightVector; }
  const D3DCOLORVALUE& GetDiscColor() const { return m_light.GetAmbient(); }
  const float* GetHaloColor() const { return m_haloColour; }

 private:
  BOOL m_normalMap = FALSE;
  C3DResource* m_normalTexture = nullptr;
  DWORD m_lightVector = 0;
  CParallelLight m_light;
  C3DResource* m_haloTexture = nullptr;
  float m_haloColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
