// IOceanEnvironment: everything an ocean needs from the scene around it.
// The ocean receives the pointer when it is created and keeps it for its whole
// life; it never deletes it (the owning scene outlives its ocean). Which
// model to build, which optional passes the user switched on, the sizes and
// format of the render targets, the water and sky colours, the sun, the wind,
// the camera, and the drawing of whatever must appear in the reflection,
// refraction, shoal, surface-effect and shadow textures all come from here.
// Colours are RGBA records of four floats; flags are 0 or 1.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class CCamera;
class CDX3DDevice;
class CDXTexture;
class CParallelLight;
class C3DResource;
struct SShoalDepthTexture;

class IOceanEnvironment {
 public:
  virtual ~IOceanEnvironment() = default;

  // 1 simple waves, 2 statistical (when the device allows), else flat.
  virtual int GetOceanType() = 0;
  // The ocean's data texture (one new reference for the caller), or null.
  virtual CDXTexture* LoadOceanData() = 0;
  // The animated wave texture (no reference added), or null.
  virtual C3DResource* GetWaveTexture() = 0;
  virtual float GetWaveTextureFrameRate() = 0;

  // Drawing into the ocean's render targets, each set by the ocean first.
  virtual void RenderReflection(CDX3DDevice* device) = 0;
  virtual void RenderRefraction(CDX3DDevice* device) = 0;
  virtual void RenderShoal(CDX3DDevice* device) = 0;
  virtual void RenderSurfaceEffects(CDX3DDevice* device) = 0;
  virtual void RenderShadowCasters(CDX3DDevice* device) = 0;
  virtual void RenderShadowTexture(CDX3DDevice* device) = 0;

  virtual SShoalDepthTexture* GetShoalDepthMap() = 0;
  virtual SShoalDepthTexture* GetShoalDepthTexture() = 0;

  virtual BOOL IsReflectionEnabled() = 0;
  virtual BOOL IsReflectionDetailed() = 0;
  virtual BOOL IsRefractionEnabled() = 0;
  // 2: a shoal target drawn by RenderShoal; 1: the shoal depth texture; 0: none.
  virtual int GetShoalMode() = 0;
  virtual BOOL IsBeachWaveEnabled() = 0;

  virtual D3DCOLORVALUE GetWaterColor() = 0;
  virtual D3DCOLORVALUE GetDeepWaterColor() = 0;
  virtual D3DCOLORVALUE GetShallowWaterColor() = 0;
  virtual D3DCOLORVALUE GetSkyColor() = 0;
  virtual float GetSpecularScale() = 0;
  virtual BOOL IsSunReflectionEnabled() = 0;
  virtual BOOL IsSunReflectionDetailed() = 0;
  virtual BOOL IsWaveTextureEnabled() = 0;
  virtual const CParallelLight* GetSunLight() = 0;
  virtual float GetSpecularPower() = 0;
  virtual float GetDetailDistance() = 0;
  virtual D3DXVECTOR4 GetWindVector() = 0;
  virtual CCamera* GetCamera() = 0;
  virtual BOOL UsePartialPrecision() = 0;
  virtual BOOL SupportsPixelShader(CDX3DDevice* device, DWORD major, DWORD minor) = 0;
  // cm/s squared.
  virtual float GetGravity() = 0;
  virtual float GetTimeWrapPeriod() = 0;
  // Format of every render target of the ocean; 0: no render targets.
  virtual D3DFORMAT GetRenderTargetFormat() = 0;
  virtual int GetReflectionTextureSize() = 0;
  virtual int GetRefractionTextureSize() = 0;
  virtual int GetShoalTextureSize() = 0;
  virtual int GetSurfaceEffectTextureSize() = 0;
  virtual int GetSunReflectionTextureSize() = 0;
  // Blur taps T of the sun-reflection target: 0 none, else 2T + 1 texels.
  virtual int GetSunReflectionBlurSize() = 0;
};
