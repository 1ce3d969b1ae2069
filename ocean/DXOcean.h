// CDXOcean: the Direct3D base of the concrete oceans. It keeps the
// environment, up to five render-target textures filled before the scene is
// drawn (reflection, refraction, shoal, surface effects, shadow), the two
// alpha ramps that turn a texture transform into a clip plane, the blur of
// the shadow target, and the pass records with which a concrete ocean draws
// itself. It answers the device's loss and reset through its device-memory
// part.
#pragma once

#include <vector>

#include "ocean/DXBlurTexture.h"
#include "ocean/Ocean.h"
#include "ocean/OceanShaders.h"
#include "platform/d3d9/D3D9.h"
#include "render/DXDeviceMemory.h"

class CDXTexture;
class IOceanEnvironment;

// One recorded pass: the shaders it makes current, the block that applies its
// states and the block that restores them, and the stage on which the ocean
// texture's current frame is bound while it draws (-1: none).
struct SOceanPass {
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  IDirect3DStateBlock9* apply = nullptr;
  IDirect3DStateBlock9* restore = nullptr;
  int animatedStage = -1;
};

// Begins recording a pass: the cache's state is pushed and every setter
// reaches the device until EndPassRecording. 0 on failure.
BOOL BeginPassRecording(CDX3DDevice* device);
// The recorded block (null on failure); the cache's state is popped.
IDirect3DStateBlock9* EndPassRecording(CDX3DDevice* device);
// Applies the pass and asks the device whether it can draw it; every state
// is restored afterwards.
BOOL ValidatePass(const SOceanPass& pass, CDX3DDevice* device);
void ReleasePass(SOceanPass& pass);
void ClearPasses(std::vector<SOceanPass>& passes);

// Ramp texels: the alpha of texel k of a linear ramp of `count` texels and
// of a fade ramp with exponent e, as stored with `bits` alpha bits (value
// already shifted into the top bits of the byte).
BYTE LinearRampTexel(int k, int count, int bits);
BYTE FadeRampTexel(int k, int count, float e, int bits);

// Moves four texture-scroll offsets along the wind, each kept in [0, 1).
void AdvanceTextureScroll(float offsets[4], const D3DXVECTOR4& wind, float seconds);

// The texture transform of the clip operations: camera-space points map to u
// = world height - h + 0.5 (view = the camera's view matrix).
void BuildHeightClipTransform(D3DXMATRIX* out, const D3DXMATRIX& view, float h);
// The fading clip above a height: u = 1/128 at the height `level` (world
// height of the cut) and grows by 1 per c x range of depth below it.
void BuildFadeClipTransform(D3DXMATRIX* out, const D3DXMATRIX& view, const D3DXVECTOR4& eye, float level, float range);
// The planar shadow matrix of plane p and light l (four components each).
void BuildPlanarShadowMatrix(D3DXMATRIX* out, const D3DXVECTOR4& p, const D3DXVECTOR4& l);

class CDXOcean : public COcean, public CDXDeviceMemory {
 public:
  CDXOcean();
  ~CDXOcean() override;
  CDXOcean(const CDXOcean&) = delete;
  CDXOcean& operator=(const CDXOcean&) = delete;

  // ReleaseDeviceObjects, then delete. Null-safe.
  static void Destroy(COcean* ocean, CDX3DDevice* device);

  void SetEnvironment(IOceanEnvironment* environment) { m_environment = environment; }
  IOceanEnvironment* GetEnvironment() const { return m_environment; }

  // COcean
  BOOL Create(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;
  void SetSeaLevel(float height) override { m_seaLevel = height; }
  float GetSeaLevel() override { return m_seaLevel; }
  void RenderTargets(CDX3DDevice* device) override;
  void ClipBelowWaterAt(CDX3DDevice* device, C3DObject* object) override;
  void ClipBelowWaterAtDepth(CDX3DDevice* device, C3DObject* object) override;
  void ClipBelowWaves(CDX3DDevice* device) override;
  void ClipBelowHeight(CDX3DDevice* device, float height) override;
  void ClipAboveWaves(CDX3DDevice* device) override;
  void ClipAboveWaterAtRange(CDX3DDevice* device, C3DObject* object, float range) override;
  void ClipAboveWaterAt(CDX3DDevice* device, C3DObject* object) override;
  void ClipAboveWavesRange(CDX3DDevice* device, float range) override;
  void ClipAboveHeight(CDX3DDevice* device, float height, float range) override;
  void MirrorCamera(CCamera* out, const CCamera* in, float height) override;

  // CDXDeviceMemory
  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;

  virtual BOOL RestoreDeviceObjects(CDX3DDevice* device);
  virtual BOOL BuildPasses(CDX3DDevice* device);
  virtual void ReleasePasses(CDX3DDevice* device);

  void SetShaderConstants(CDX3DDevice* device);
  BOOL IsReflectionInUse();
  BOOL IsRefractionInUse();
  // 1: the environment's shoal depth texture; 2: the shoal target; 0: none.
  int GetShoalSource();
  SShaderMacros BuildShaderMacros(BOOL shadowTex, BOOL cap);
  IDirect3DVertexShader9* AssembleVertexShader(CDX3DDevice* device, int id, BOOL shadowTex, BOOL cap);
  IDirect3DPixelShader9* CompilePixelShader(CDX3DDevice* device, int id, BOOL shadowTex, BOOL cap);
  IDirect3DPixelShader9* CompileSimplePixelShader(CDX3DDevice* device, BOOL shadowTex) {
    return CompilePixelShader(device, 862, shadowTex, 0);
  }
  IDirect3DPixelShader9* CompileSurfacePixelShader(CDX3DDevice* device, BOOL shadowTex, BOOL cap) {
    return CompilePixelShader(device, 863, shadowTex, cap);
  }
  // The lit form of a water colour: the colour times saturate(sun colour x
  // max(0, -direction.y) + sun ambient).
  D3DCOLORVALUE LitColor(const D3DCOLORVALUE& colour);

  // What the passes and tests read.
  BOOL IsCreated() const { return m_created; }
  CDXTexture* GetOceanTexture() const { return m_oceanTexture; }
  IDirect3DTexture9* GetReflectionTexture() const { return m_reflection; }
  IDirect3DTexture9* GetRefractionTexture() const { return m_refraction; }
  IDirect3DTexture9* GetShoalTexture() const { return m_shoal; }
  IDirect3DTexture9* GetSurfaceEffectTexture() const { return m_surfaceEffect; }
  IDirect3DTexture9* GetShadowTexture() const { return m_shadow; }
  IDirect3DSurface9* GetDepthSurface() const { return m_depthSurface; }
  IDirect3DTexture9* GetClipRamp() const { return m_clipRamp; }
  IDirect3DTexture9* GetFadeRamp() const { return m_fadeRamp; }
  IDirect3DVertexShader9* GetBaseVertexShader() const { return m_baseShader; }
  CDXBlurTexture& GetBlur() { return m_blur; }
  float GetShaderDistance(int index) const { return m_distances[index]; }

 protected:
  BOOL CreateRenderTargets(CDX3DDevice* device);
  void ReleaseRenderTargets();
  void ReleaseShadowTexture();
  IDirect3DTexture9* CreateRampTexture(CDX3DDevice* device, int count, bool fade, float e);

  void ReflectionPass(CDX3DDevice* device);
  void RefractionPass(CDX3DDevice* device);
  void ShoalPass(CDX3DDevice* device);
  void SurfaceEffectPass(CDX3DDevice* device);
  void ShadowPass(CDX3DDevice* device, BOOL clear);
  // Sets the target (and the own depth surface) for a pass; `kept` receives
  // the surfaces to put back with EndTargetPass.
  struct SKeptTargets {
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* level = nullptr;
  };
  bool BeginTargetPass(CDX3DDevice* device, IDirect3DTexture9* texture, bool withDepth, SKeptTargets* kept);
  void EndTargetPass(CDX3DDevice* device, SKeptTargets* kept);
  void SetClipTransform(CDX3DDevice* device, const D3DXMATRIX& transform);
  // Binds the ocean texture's frame for `time` (seconds) on a stage.
  void BindOceanTextureFrame(CDX3DDevice* device, DWORD stage, float time);

  IOceanEnvironment* m_environment = nullptr;
  BOOL m_created = 0;
  float m_seaLevel = 0;
  float m_shaderScale = 0.25f;
  CDXTexture* m_oceanTexture = nullptr;
  IDirect3DTexture9* m_reflection = nullptr;
  IDirect3DTexture9* m_refraction = nullptr;
  IDirect3DTexture9* m_shoal = nullptr;
  IDirect3DTexture9* m_surfaceEffect = nullptr;
  IDirect3DTexture9* m_shadow = nullptr;
  IDirect3DSurface9* m_depthSurface = nullptr;
  IDirect3DTexture9* m_clipRamp = nullptr;
  IDirect3DTexture9* m_fadeRamp = nullptr;
  float m_distances[3] = {1000.0f, 100.0f, 5000.0f};
  IDirect3DVertexShader9* m_baseShader = nullptr;
  CDXBlurTexture m_blur;
};
