// CLandScene: the scene of the harbour-town parts of the tour (scene id 2).
// On top of the main scene it loads the land field: the ground object
// manager with the field's ground objects, collision, navigation mesh and
// occluders, and the land field file's fogs, lights, sky and cloud records
// (the land sky), ocean record, sound loops and placed effects. It answers the characters' ground questions
// (height, ground record, clamping into the field, ray tests) and the flat
// ocean's environment questions (sun light, detail distance).
#pragma once

#include <memory>
#include <vector>

#include "app/tour/MainScene.h"
#include "land/scene/LandFieldSettings.h"
#include "land/scene/LandRenderer.h"
#include "render/Light.h"
#include "render/QSCharacterModelTable.h"

class CGroundObjectManager;
class CLandSky;
class CLensFlare;
class CRenderSettings;
class CTextureCreator;
class CQSCharacterModel;
class CShadow;

class alignas(16) CLandScene : public CMainScene, public ILandRenderHost {
  DECLARE_DYNCREATE(CLandScene)
 public:
  CLandScene();
  ~CLandScene() override;

  BOOL Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) override;
  BOOL Destroy() override;
  void Stop() override;
  BOOL CreateSceneObjects() override;
  void UpdateSceneObjects(float dt) override;
  void OnStartPlay() override;

  // --- the frame ---
  // The water's texture passes, the sky's preparation, the shadow's texture
  // pass, then the common states and the clear.
  BOOL Render3D(CDX3DDevice* device) override;
  // Queues the characters, ground objects and occluders, culls and draws.
  BOOL RenderScene(CDX3DDevice* device) override;
  // Depth and stencil: the sky fills the colour buffer. Only a scene
  // without a sky clears it too, to the land fog's colour.
  void Clear(CDX3DDevice* device) override;

  // --- character models ---
  BOOL CreateCharacterModel(CQSCharacter* character) override;
  BOOL ReleaseCharacterModel(int characterId) override;
  // Stops and frees the loop sounds of every character model's state
  // effects; the effects and their packages stay.
  void ReleaseCharacterEffects();
  void ReleaseStateEffects() override { ReleaseCharacterEffects(); }
  // Light 0 with its colour scaled, as device light 0, while the extra
  // lights are on.
  void ScaleSceneLight(CDX3DDevice* device, void* unused, float factor) override;
  CQSCharacterModel* GetPlayerCharacterModel() override;
  CQSCharacterModelTable& GetCharacterModels() { return m_models; }
  // Device lights 1 and 2 from the field's extra lights.
  void EnableExtraLights(CDX3DDevice* device) override;
  void DisableExtraLights() override { m_extraLights = 0; }
  BOOL AreExtraLightsOn() const { return m_extraLights; }
  // The NPC costumes' motions are held from the scene objects' creation to
  // Destroy.
  BOOL IsHoldingCostumes() const { return m_costumeHolder != nullptr; }

  // --- the land render host ---
  void RenderSky(CDX3DDevice* device) override;
  void ApplyLandFog(CDX3DDevice* device) override;
  void ApplyWaterFog(CDX3DDevice* device) override;
  BOOL HasWaterPass() override { return m_ocean != nullptr; }
  void DrawWater(CDX3DDevice* device) override;
  void RenderCharacterShadows(CDX3DDevice* device) override;

  // --- water and shadow ---
  // Makes the flat ocean again (a field without water gets none).
  BOOL ApplyOceanSettings(CDX3DDevice* device) override;
  COcean* GetOcean() override { return m_ocean; }
  // The shadow's device objects again, for the current settings.
  BOOL ApplyDetailSettings(CDX3DDevice* device) override;
  CShadow* GetShadow() const { return m_shadow.get(); }
  void RenderReflection(CDX3DDevice* device) override;
  void RenderRefraction(CDX3DDevice* device) override;
  BOOL IsReflectionEnabled() override;
  BOOL IsReflectionDetailed() override { return 1; }
  BOOL IsRefractionEnabled() override;
  int GetShoalMode() override { return 0; }
  BOOL IsSunReflectionEnabled() override { return 1; }
  BOOL IsSunReflectionDetailed() override { return 0; }

  CDX3DDevice* GetDevice() const { return m_device; }

  // --- the land sky ---
  // Made by LoadLandField when the scene has a device and a texture creator
  // (the application's unless one is set); null otherwise.
  CLandSky* GetLandSky() const { return m_sky.get(); }
  // The sun's flare: made when the effective "lens" setting is on and the
  // land sky has no cloud plane; answers whether the scene has one.
  BOOL CreateLensFlare();
  CLensFlare* GetLensFlare() const { return m_lensFlare.get(); }
  // After the effects: the land sky's far clouds, then the flare, while the
  // land sky's sun is in view.
  void RenderLensFlare(CDX3DDevice* device) override;
  void SetTextureCreator(CTextureCreator* creator) { m_textureCreator = creator; }
  // The dome's horizon colour for the camera once a sky exists.
  D3DCOLORVALUE GetSkyColor() override;

  // The land field file of land number n; FALSE when it cannot be read or
  // is malformed (see ReadLandFieldSettings), when the land sky cannot be
  // created, or when a sound, effect or ground section fails.
  BOOL LoadLandField(int n);
  // The same on a file already in memory.
  BOOL LoadLandField(const BYTE* file, size_t size, int n);

  // The ground textures' load options from the effective settings: bit 0
  // mipmaps, bit 1 compressed textures allowed, bit 2 little video memory
  // (32 MB or less); the texture size is the "3dtexsize" setting.
  static void GetTextureLoadOptions(const CRenderSettings& settings, DWORD* flags, int* textureSize);

  // --- ground ---
  BOOL IntersectRay(const D3DXVECTOR4& from, const D3DXVECTOR4& to, SSceneRayHit* hit) override;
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
  // Whether the field shows water (the ocean record's bit).
  BOOL HasWater() const { return m_hasWater; }
  const D3DVECTOR& GetShadowDirection() const { return m_shadowDirection; }
  const D3DCOLORVALUE& GetShadowColor() const { return m_shadowColor; }

 protected:
  // A new frame renderer (the scene objects make one; so can a test).
  void CreateRenderer();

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
  std::unique_ptr<CShadow> m_shadow;
  std::unique_ptr<CLandSky> m_sky;
  std::unique_ptr<CLensFlare> m_lensFlare;
  CTextureCreator* m_textureCreator = nullptr;
  COcean* m_ocean = nullptr;
  CQSCharacterModelTable m_models;
  // Holds the NPC costume motions' references.
  std::unique_ptr<CQSCharacterModel> m_costumeHolder;
  BOOL m_extraLights = 0;
  CDX3DDevice* m_device = nullptr;

  void DestroyOcean();
  void DestroySky();
  void ReleaseAllModels();
  void CreateOcean();
};
