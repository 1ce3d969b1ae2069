// CQSOceanEnvironment: the default ocean environment. Fixed water colours and
// physical constants, the ocean options of the effective graphics settings
// (read afresh on every query, so a change of settings takes effect at once)
// and a default sun shining straight down. Every main scene derives from it
// and overrides what depends on its contents (colours, sun, wind, camera,
// the render passes).
#pragma once

#include "ocean/OceanEnvironment.h"

class CResourceManager;
class CTextureCreator;

// What the default environment takes from the application: the texture
// creator that loads the ocean's data texture, the resource tables in which
// the wave texture is looked up, and the camera the application keeps (none
// in this program). The program installs them at start-up; without them the
// operations that need them answer null.
struct SOceanServices {
  CTextureCreator* textureCreator = nullptr;
  CResourceManager* resources = nullptr;
  CCamera* camera = nullptr;
};
SOceanServices& GetOceanServices();

class CQSOceanEnvironment : public IOceanEnvironment {
 public:
  CQSOceanEnvironment();

  int GetOceanType() override;
  CDXTexture* LoadOceanData() override;
  C3DResource* GetWaveTexture() override;
  float GetWaveTextureFrameRate() override { return 30.0f; }

  void RenderReflection(CDX3DDevice*) override {}
  void RenderRefraction(CDX3DDevice*) override {}
  void RenderShoal(CDX3DDevice*) override {}
  void RenderSurfaceEffects(CDX3DDevice*) override {}
  void RenderShadowCasters(CDX3DDevice*) override {}
  void RenderShadowTexture(CDX3DDevice*) override {}

  SShoalDepthTexture* GetShoalDepthMap() override { return nullptr; }
  SShoalDepthTexture* GetShoalDepthTexture() override { return nullptr; }

  BOOL IsReflectionEnabled() override;
  BOOL IsReflectionDetailed() override;
  BOOL IsRefractionEnabled() override;
  int GetShoalMode() override;
  BOOL IsBeachWaveEnabled() override;

  D3DCOLORVALUE GetWaterColor() override { return m_waterColor; }
  D3DCOLORVALUE GetDeepWaterColor() override { return m_deepWaterColor; }
  D3DCOLORVALUE GetShallowWaterColor() override { return m_shallowWaterColor; }
  // The sun's colour (of whatever GetSunLight answers) times the sky-colour
  // factor, channel by channel.
  D3DCOLORVALUE GetSkyColor() override;
  float GetSpecularScale() override { return 0.05f; }
  BOOL IsSunReflectionEnabled() override;
  BOOL IsSunReflectionDetailed() override;
  BOOL IsWaveTextureEnabled() override;
  // One light shared by every caller, built on first use and never changed.
  const CParallelLight* GetSunLight() override;
  float GetSpecularPower() override { return 16.0f; }
  float GetDetailDistance() override { return 5000.0f; }
  D3DXVECTOR4 GetWindVector() override { return D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f); }
  CCamera* GetCamera() override;
  BOOL UsePartialPrecision() override;
  BOOL SupportsPixelShader(CDX3DDevice* device, DWORD major, DWORD minor) override;
  float GetGravity() override { return 980.0f; }
  float GetTimeWrapPeriod() override { return 50000.0f; }
  D3DFORMAT GetRenderTargetFormat() override;
  int GetReflectionTextureSize() override { return GetTargetSize(); }
  int GetRefractionTextureSize() override { return GetTargetSize(); }
  int GetShoalTextureSize() override { return GetTargetSize(); }
  int GetSurfaceEffectTextureSize() override { return GetTargetSize(); }
  int GetSunReflectionTextureSize() override { return GetTargetSize(); }
  int GetSunReflectionBlurSize() override { return 0; }

  // The range of the sea scene's refraction clip: GetDetailDistance as the
  // scene answers it.
  virtual float GetDetailDistance2() { return GetDetailDistance(); }

  // The passes' own tests of the top settings levels.
  BOOL IsSceneReflectionEnabled() const;    // "ocean_reflect" 2 or 3
  BOOL IsSceneRefractionEnabled() const;    // "ocean_refract" 2 or 3
  BOOL IsShipShadowEnabled() const;         // "ocean_sun" 3 or 4
  BOOL IsTerrainReflectionEnabled() const;  // "ocean_reflect" 3
  BOOL IsHullRefractionEnabled() const;     // "ocean_refract" 3
  BOOL IsTerrainShadowEnabled() const;      // "ocean_sun" 4

 protected:
  D3DCOLORVALUE m_waterColor;
  D3DCOLORVALUE m_deepWaterColor;
  D3DCOLORVALUE m_shallowWaterColor;
  D3DCOLORVALUE m_skyColorFactor;

 private:
  // "ocean_tex" 1 (low) gives 256, every other value 512.
  static int GetTargetSize();
};
