// COcean: the sea surface behind one interface. The scene sets the sea level,
// advances the ocean's time once per frame, lets it fill its render targets
// before the scene is drawn and then draws it; the reflection and refraction
// callbacks use the clip operations to cut away what lies on the wrong side
// of the water; ships ask for the height and normal under them.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class CCamera;
class CDX3DDevice;
class C3DObject;

class COcean {
 public:
  virtual BOOL Create(CDX3DDevice* device) = 0;
  virtual void ReleaseDeviceObjects(CDX3DDevice* device) = 0;
  virtual ~COcean() = default;
  virtual void SetSeaLevel(float height) = 0;
  virtual float GetSeaLevel() = 0;
  virtual void SetWaveLength(float length) = 0;
  virtual void SetWaveHeight(float height) = 0;
  virtual void SetWind(float x, float z) = 0;
  virtual void Advance(float seconds) = 0;
  virtual void RenderTargets(CDX3DDevice* device) = 0;
  virtual void Draw(CDX3DDevice* device) = 0;
  virtual void ClipBelowWaterAt(CDX3DDevice* device, C3DObject* object) = 0;
  virtual void ClipBelowWaterAtDepth(CDX3DDevice* device, C3DObject* object) = 0;
  virtual void ClipBelowWaves(CDX3DDevice* device) = 0;
  virtual void ClipBelowHeight(CDX3DDevice* device, float height) = 0;
  virtual void ClipAboveWaves(CDX3DDevice* device) = 0;
  virtual void ClipAboveWaterAtRange(CDX3DDevice* device, C3DObject* object, float range) = 0;
  virtual void ClipAboveWaterAt(CDX3DDevice* device, C3DObject* object) = 0;
  virtual void ClipAboveWavesRange(CDX3DDevice* device, float range) = 0;
  virtual void ClipAboveHeight(CDX3DDevice* device, float height, float range) = 0;
  virtual void MirrorCamera(CCamera* out, const CCamera* in, float height) = 0;
  virtual float GetHeight(const D3DXVECTOR4& position) = 0;
  // Writes the unit normal (w = 0) and answers the height.
  virtual float GetNormal(const D3DXVECTOR4& position, D3DXVECTOR4* normal) = 0;
  virtual float GetMaxWaveHeight() = 0;
  virtual float GetTime() = 0;
};
