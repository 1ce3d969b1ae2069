// CLandScene: the scene of the harbour-town parts of the tour (scene id 2).
// On top of the main scene it loads the land field: the ground object
// manager with the field's ground objects, collision, navigation mesh and
// occluders, and the land field file's fogs, lights, ocean record, sound
// loops and placed effects. It answers the characters' ground questions
// (height, ground record, clamping into the field, ray tests) and the flat
// ocean's environment questions (sun light, detail distance).
#pragma once

#include <memory>
#include <vector>

#include "app/tour/MainScene.h"
#include "land/scene/LandFieldSettings.h"
#include "render/Light.h"

class CGroundObjectManager;
class CRenderSettings;

class alignas(16) CLandScene : public CMainScene {
  DECLARE_DYNCREATE(CLandScene)
 public:
  CLandScene();
  ~CLandScene() override;

  BOOL Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) override;
  BOOL Destroy() override;
  BOOL CreateSceneObjects() override;
  void UpdateSceneObjects(float dt) override;

  // The land field file of land number n; FALSE when it cannot be read or
  // is malformed (see ReadLandFieldSettings), or a sound, effect or ground
  // section fails.
  BOOL LoadLandField(int n);
  // The same on a file already in memory.
  BOOL LoadLandField(const BYTE* file, size_t size, int n);

  // The ground textures' load options from the effective settings: bit 0
  // mipmaps, bit 1 compressed textures allowed, bit 2 little video memory
  // (32 MB or less); the texture size is the "3dtexsize" setting.
  static void GetTextureLoadOptions(const CRenderSettings& settings, DWORD* flags, int* textureSize);

  // --- ground ---
  BOOL IntersectRay(const D3DXVECTOR4& from, const D3DXVECTOR4& to, D3DXVECTOR4* hit) override;
  float GetGroundHeight(float x, float z) override;
  CGroundObjectManager* GetLandTerrain() override { return m_ground.get(); }
  void QueryLandTerrain(float x, float z, SGroundInfo* out) override;
  // x into [0, grid width] and z into [0, grid depth], then onto the ground.
  void ClampToField(D3DXVECTOR4* position) override;
  // Takes a loaded manager (the tests' and tools' way in).
  void SetLandTerrain(std::unique_ptr<CGroundObjectManager> ground);

  // --- the ocean environment ---
  int GetOceanType() override { return 0; }
  BOOL IsBeachWaveEnabled() override { return 0; }
  const CParallelLight* GetSunLight() override { return &m_lights[3]; }
  float GetDetailDistance() override { return m_detailDistance; }

  const SFogSetting& GetLandFog() const { return m_landFog; }
  const SFogSetting& GetWaterFog() const { return m_waterFog; }
  const CParallelLight& GetLight(int i) const { return m_lights[i]; }
  BOOL HasWater() const { return m_hasWater; }
  const D3DVECTOR& GetShadowDirection() const { return m_shadowDirection; }
  const D3DCOLORVALUE& GetShadowColor() const { return m_shadowColor; }

 private:
  SFogSetting m_landFog;
  SFogSetting m_waterFog;
  // 0: characters; 1, 2: the extra object lights; 3: the water's sun.
  CParallelLight m_lights[4];
  float m_detailDistance = 0.0f;
  BOOL m_hasWater = 0;
  D3DVECTOR m_shadowDirection{0.0f, -1.0f, 0.0f};
  D3DCOLORVALUE m_shadowColor{0.0f, 0.0f, 0.0f, 0.0f};
  std::unique_ptr<CGroundObjectManager> m_ground;
  CDX3DDevice* m_device = nullptr;
};
