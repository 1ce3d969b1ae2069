// The flare of the sun: textured sprites strung along the line from the sun's
// image through the centre of the screen. How much shows follows how much of
// the sun disc is really visible: each frame the disc is drawn once more into
// an off-screen target against the scene's depth buffer, the area around it
// is shrunk to 16 x 16 texels and summed into one texel, and that texel
// modulates every sprite, without reading anything back to the processor.
//
// Use: construct, Create (texture and targets), AddElement for each sprite,
// then Render once a frame inside the caller's scene, after everything the
// flare should be measured against. Render ends the caller's scene for its
// off-screen passes and begins it again before it returns, so the caller
// goes on drawing and ends the scene as usual.
#pragma once

#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DXDeviceMemory.h"

class C3DResource;
class CCamera;
class CDX3DDevice;

class CLensFlare : public CDXDeviceMemory {
 public:
  static constexpr int kEffectEntry = 0;  // the built-in effect naming the texture
  static constexpr DWORD kKinds = 7;      // images of the flare texture
  static constexpr UINT kVertexCount = 260;
  static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_TEX1;
  // What each of the 256 points adds to the single texel.
  static constexpr float kAveragingWeight = 0.01390625f;

  struct FlareElement {
    DWORD kind;       // 0..6: the image of the flare texture
    float position;   // 0 at the sun, 1 at its mirror through the centre
    float colour[4];  // the alpha is not used
    float size;       // relative
    float intensity;
  };
  static_assert(sizeof(FlareElement) == 32);
  // Kept in ascending order of position, equal positions in adding order.
  using CFlareElementList = std::vector<FlareElement>;

  struct SVertex {
    float x, y, z;
    float u, v;
  };

  // Where a frame's flare lies in the camera's right-handed view space
  // (looking along -z): the unit direction toward the sun and its cosine to
  // the viewing axis, the sun point at depth far - 100, the view volume's
  // height at the far distance, the fade as the sun leaves the view, and
  // per element its sprite: centre, half size and colour factor (colour x
  // element intensity x fade x the caller's intensity).
  struct SSprite {
    D3DXVECTOR3 centre;
    float halfSize;
    float factor[3];
  };
  struct SLayout {
    D3DXVECTOR3 toSun{0.0f, 0.0f, 0.0f};
    float cosine = 0.0f;
    D3DXVECTOR3 sunPoint{0.0f, 0.0f, 0.0f};
    float viewHeight = 0.0f;
    float fade = 0.0f;
    std::vector<SSprite> sprites;
  };

  // Where the flare texture comes from: one reference for the caller, or
  // null. The default asks the application (kind 0, texture sets).
  using ResourceGetter = C3DResource* (*)(int kind, DWORD id);

  CLensFlare();
  ~CLensFlare() override;
  CLensFlare(const CLensFlare&) = delete;
  CLensFlare& operator=(const CLensFlare&) = delete;

  // Releases the targets and the vertex buffer.
  void OnLostDevice(CDX3DDevice* device) override;
  // Makes them again; a flare that cannot have them draws nothing, and the
  // device's reset goes on (always TRUE).
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  void SetResourceGetter(ResourceGetter getter);
  // The getter flares made from now on start with (null: the application);
  // for tests of the scenes that make their own flare.
  static void SetDefaultResourceGetter(ResourceGetter getter);
  // Empties the list, takes the scale and the flare texture, links into the
  // device list and makes the targets. FALSE without the texture or the
  // targets (the scene then drops the flare).
  BOOL Create(CDX3DDevice* device, float scale);
  // FALSE for a kind above 6; otherwise inserted after the elements of
  // equal or lower position.
  BOOL AddElement(DWORD kind, float position, float size, float intensity, const float* colour);
  // lightDirection: the sunlight's direction (toward the scene); distance
  // and halfSize: the sun billboard's; intensity: the caller's strength.
  void Render(CDX3DDevice* device, const D3DXVECTOR4& lightDirection, float distance, float halfSize, float intensity);

  // The layout for `camera` and the sunlight's direction; FALSE when the sun
  // lies 90 degrees or more off the viewing axis (nothing is drawn).
  BOOL Layout(const CCamera& camera, const D3DXVECTOR4& lightDirection, float intensity, SLayout* out) const;

  // The first render-target format the device takes, or D3DFMT_UNKNOWN.
  static D3DFORMAT ChooseTargetFormat(CDX3DDevice* device);

  const CFlareElementList& GetElements() const { return m_elements; }
  float GetScale() const { return m_scale; }
  BOOL HasTargets() const {
    return m_occlusionTarget != nullptr && m_shrunk != nullptr && m_average != nullptr && m_vertexBuffer != nullptr;
  }
  C3DResource* GetTexture() const { return m_texture; }
  IDirect3DTexture9* GetAverageTexture() const { return m_average; }
  // The screen rectangle measured by the last Render that got that far.
  const RECT& GetLastRect() const { return m_lastRect; }

 private:
  BOOL CreateDeviceObjects(CDX3DDevice* device);
  void ReleaseTargets();

  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  C3DResource* m_texture = nullptr;
  float m_scale = 1.0f;
  CFlareElementList m_elements;
  IDirect3DSurface9* m_occlusionTarget = nullptr;
  IDirect3DTexture9* m_shrunk = nullptr;   // 16 x 16
  IDirect3DTexture9* m_average = nullptr;  // 1 x 1
  RECT m_lastRect{0, 0, 0, 0};
  SLayout m_layout;  // the last frame's, its sprite list kept for the next
  ResourceGetter m_getter;
};
