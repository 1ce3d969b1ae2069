// An ocean environment whose every answer a test sets, counting the drawing
// callbacks and letting a test hook into them.
#pragma once

#include <functional>

#include "ocean/OceanEnvironment.h"
#include "ocean/ShoalDepthTexture.h"
#include "render/DXTexture.h"
#include "render/Light.h"

namespace otest {

// Implements IOceanEnvironment with public fields that a test assigns directly. Each getter
// returns its field or a fixed constant, and the six Render* overrides all go through Render with
// their own index, so a test can count or intercept every drawing callback.
class FakeOceanEnvironment : public IOceanEnvironment {
 public:
  int oceanType = 0;
  // By default each call allocates a new one-level texture. A test can swap in a lambda that
  // returns nullptr to make the data fail to load, or one that counts calls.
  std::function<CDXTexture*()> loadOceanData = [] { return new CDXTexture(1); };
  float frameRate = 30.0f;
  BOOL reflection = 0, reflectionDetailed = 0, refraction = 0, beach = 0;
  int shoalMode = 0;
  // Both GetShoalDepthMap and GetShoalDepthTexture return this same pointer, so both stay null
  // until a test points this at a holder.
  SShoalDepthTexture* shoalDepth = nullptr;
  D3DCOLORVALUE water{0.2f, 0.4f, 0.6f, 1.0f}, deep{0.1f, 0.2f, 0.3f, 1.0f}, shallow{0.3f, 0.6f, 0.5f, 1.0f};
  D3DCOLORVALUE sky{0.6f, 0.7f, 0.9f, 1.0f};
  BOOL sun = 0, sunDetailed = 0, waveTexture = 0, partial = 0;
  CParallelLight sunLight{{0.0f, -1.0f, 0.0f}, {1, 1, 1, 1}, {0, 0, 0, 0}};
  float detailDistance = 5000.0f;
  D3DXVECTOR4 wind{0, 0, 0, 0};
  CCamera* camera = nullptr;
  DWORD psMajor = 2, psMinor = 0;  // the highest pixel shader version supported (0.0: none)
  float timeWrap = 50000.0f;
  D3DFORMAT targetFormat = D3DFMT_A8R8G8B8;
  int reflectionSize = 32, refractionSize = 32, shoalSize = 32, surfaceSize = 32, sunSize = 32, blurSize = 0;
  // Indexed by the Render argument: 0 reflection, 1 refraction, 2 shoal, 3 surface effects, 4
  // shadow casters, 5 shadow texture.
  int renderCalls[6] = {0, 0, 0, 0, 0, 0};
  // Empty by default. When set, it runs after the count for that index has been bumped, with the
  // device and the index.
  std::function<void(CDX3DDevice*, int)> onRender;

  int GetOceanType() override { return oceanType; }
  CDXTexture* LoadOceanData() override { return loadOceanData(); }
  C3DResource* GetWaveTexture() override { return nullptr; }
  float GetWaveTextureFrameRate() override { return frameRate; }
  void RenderReflection(CDX3DDevice* d) override { Render(d, 0); }
  void RenderRefraction(CDX3DDevice* d) override { Render(d, 1); }
  void RenderShoal(CDX3DDevice* d) override { Render(d, 2); }
  void RenderSurfaceEffects(CDX3DDevice* d) override { Render(d, 3); }
  void RenderShadowCasters(CDX3DDevice* d) override { Render(d, 4); }
  void RenderShadowTexture(CDX3DDevice* d) override { Render(d, 5); }
  SShoalDepthTexture* GetShoalDepthMap() override { return shoalDepth; }
  SShoalDepthTexture* GetShoalDepthTexture() override { return shoalDepth; }
  BOOL IsReflectionEnabled() override { return reflection; }
  BOOL IsReflectionDetailed() override { return reflectionDetailed; }
  BOOL IsRefractionEnabled() override { return refraction; }
  int GetShoalMode() override { return shoalMode; }
  BOOL IsBeachWaveEnabled() override { return beach; }
  D3DCOLORVALUE GetWaterColor() override { return water; }
  D3DCOLORVALUE GetDeepWaterColor() override { return deep; }
  D3DCOLORVALUE GetShallowWaterColor() override { return shallow; }
  D3DCOLORVALUE GetSkyColor() override { return sky; }
  // Specular scale and power, and gravity, are fixed here and have no field a test could change.
  float GetSpecularScale() override { return 0.05f; }
  BOOL IsSunReflectionEnabled() override { return sun; }
  BOOL IsSunReflectionDetailed() override { return sunDetailed; }
  BOOL IsWaveTextureEnabled() override { return waveTexture; }
  // Returns the address of the member, so the pointer is valid only while this fake lives.
  const CParallelLight* GetSunLight() override { return &sunLight; }
  float GetSpecularPower() override { return 16.0f; }
  float GetDetailDistance() override { return detailDistance; }
  D3DXVECTOR4 GetWindVector() override { return wind; }
  CCamera* GetCamera() override { return camera; }
  BOOL UsePartialPrecision() override { return partial; }
  // Compares (major, minor) in order. With the default 2.0, a request for 1.4 passes (2 > 1), 2.0
  // passes, and 2.1 fails. Setting psMajor to 0 still passes a 0.0 request.
  BOOL SupportsPixelShader(CDX3DDevice*, DWORD major, DWORD minor) override {
    return psMajor > major || (psMajor == major && psMinor >= minor);
  }
  float GetGravity() override { return 980.0f; }
  float GetTimeWrapPeriod() override { return timeWrap; }
  D3DFORMAT GetRenderTargetFormat() override { return targetFormat; }
  int GetReflectionTextureSize() override { return reflectionSize; }
  int GetRefractionTextureSize() override { return refractionSize; }
  int GetShoalTextureSize() override { return shoalSize; }
  int GetSurfaceEffectTextureSize() override { return surfaceSize; }
  int GetSunReflectionTextureSize() override { return sunSize; }
  int GetSunReflectionBlurSize() override { return blurSize; }

 private:
  // which must lie in 0..5. The six overrides pass only those values.
  void Render(CDX3DDevice* device, int which) {
    ++renderCalls[which];
    if (onRender) onRender(device, which);
  }
};

}  // namespace otest
