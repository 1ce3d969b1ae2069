// CSeaScene: the scene of the tour's sea voyages (scene id 3). On top of
// the main scene it owns everything drawn at sea: the ocean, the sky with
// its sun, moon and stars, the clouds, the rain or snow with its splashes,
// the storm particles, the lens flare, the region's colours, the coast's LOD
// terrain, the shoal data, the beach waves, the sea area map and the ships'
// models, plus its own lights, the lightning and its screen flash. It is the ocean
// environment of its ocean: it answers the water's colours, the sun, the
// wind and the sky colour, and draws what the water reflects, refracts and
// shows as foam and shadow. Its camera follows the player's ship, and its
// renderer fixes the order of a frame.
#pragma once

#include <memory>

#include "app/tour/MainScene.h"
#include "game/QSShipModel.h"
#include "ocean/ShoalDepth.h"
#include "ocean/scene/SeaLighting.h"
#include "ocean/scene/SeaRenderer.h"
#include "render/DXScreenRectPrim.h"
#include "render/Light.h"

class CBeachWave;
class CCloudManager;
class CColorManager;
class CFallParticleManager;
class CLensFlare;
class CLODShoreSource;
class CQSLODTerrain;
class CSeaAreaMap;
class CSeaSceneCamera;
class CSky;
class CStormParticle;
struct STerrainHit;

class alignas(16) CSeaScene : public CMainScene, public ISeaRenderHost {
  DECLARE_DYNCREATE(CSeaScene)
 public:
  // The copy slots of the landmark effects: slot = effect id - 1.
  static constexpr unsigned kCopySlots = 33;
  static constexpr int kLightningEffect = 21;
  static constexpr float kStrikeNear = 200000.0f;
  static constexpr float kStrikeFar = 800000.0f;
  static constexpr float kMaxFlash = 0.5f;
  // Latitude 0 lies this far north of the world's origin.
  static constexpr float kEquatorZ = 40960000.0f;

  CSeaScene();
  ~CSeaScene() override;

  // --- the scene framework ---
  BOOL Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) override;
  BOOL Destroy() override;
  void Stop() override;
  BOOL Render3D(CDX3DDevice* device) override;
  BOOL RenderScene(CDX3DDevice* device) override;
  void OnSize(int width, int height) override;
  // Depth and stencil only: the sky covers the colour buffer.
  void Clear(CDX3DDevice* device) override;

  // --- the main scene's slots ---
  BOOL IsSeaScene() override { return 1; }
  BOOL CreateCharacterModel(CQSCharacter* character) override;
  BOOL ReleaseCharacterModel(int characterId) override;
  void ReleaseStateEffects() override;
  BOOL CreateSceneObjects() override;
  void UpdateSceneObjects(float dt) override;
  BOOL IntersectRay(const D3DXVECTOR4& from, const D3DXVECTOR4& to, SSceneRayHit* hit) override;
  float GetGroundHeight(float x, float z) override;
  BOOL IsInsideField(float x, float z) override;
  CQSShipModel* GetPlayerShipModel() override;
  BOOL ApplyOceanSettings(CDX3DDevice* device) override;
  COcean* GetOcean() override { return m_ocean; }
  float GetSeaHeight(const D3DXVECTOR4& position) override;
  void OnStartPlay() override;

  // A new ship-follow camera becomes the scene's camera (Create makes it
  // first); null when it cannot be made.
  CSeaSceneCamera* MakeCamera();

  // The camera's far distance changed: the sky's dome and bodies and the
  // terrain's distances follow.
  void OnFarDistanceChanged();

  // The weather objects of CreateSceneObjects, each on `device` with the
  // ocean services' texture creator. The clouds and the fall particles log
  // their failure texts and fail the creation; a lens flare that cannot be
  // made is logged and left out ("lens" 0: none); the storm particles are
  // kept whatever their creation answers.
  BOOL CreateClouds(CDX3DDevice* device);
  BOOL CreateFallParticles(CDX3DDevice* device);
  BOOL CreateLensFlare(CDX3DDevice* device);
  void CreateStormParticles(CDX3DDevice* device);

  // --- the ocean environment ---
  D3DCOLORVALUE GetWaterColor() override;
  D3DCOLORVALUE GetDeepWaterColor() override;
  D3DCOLORVALUE GetShallowWaterColor() override;
  D3DCOLORVALUE GetSkyColor() override;
  float GetSpecularScale() override;
  D3DXVECTOR4 GetWindVector() override;
  const CParallelLight* GetSunLight() override;
  SShoalDepthTexture* GetShoalDepthMap() override;
  SShoalDepthTexture* GetShoalDepthTexture() override;
  void RenderReflection(CDX3DDevice* device) override;
  void RenderRefraction(CDX3DDevice* device) override;
  void RenderShoal(CDX3DDevice* device) override;
  void RenderSurfaceEffects(CDX3DDevice* device) override;
  void RenderShadowCasters(CDX3DDevice* device) override;
  void RenderShadowTexture(CDX3DDevice* device) override;

  // --- the renderer's steps ---
  void RenderSky(CDX3DDevice* device) override;
  void RenderTerrain(CDX3DDevice* device) override;
  void SetObjectLights(CDX3DDevice* device) override;
  void SetSunLights(CDX3DDevice* device) override;
  void ApplyOceanFog(CDX3DDevice* device) override;
  void DrawOcean(CDX3DDevice* device) override;
  void QueueSceneEffects(CEffectManager& effects) override;
  void RenderFallParticles(CDX3DDevice* device) override;
  void RenderLensFlare(CDX3DDevice* device) override;
  void RenderScreenFlash(CDX3DDevice* device) override;

  // --- pieces the tests and the passes reach ---
  // The latitude (radians) of a world z (area origin included): 0 at the
  // equator line, +90 degrees at z = 0, clamped to +-90 degrees.
  static float LatitudeForZ(float z);
  // The flash level of a strike at this distance from the eye.
  static float FlashLevelForDistance(float distance);
  // The height of a curved cloud plane of height h and radius r at the
  // horizontal offset (x, z) from its centre.
  static float CloudPlaneHeightAt(float h, float r, float x, float z);
  // The scene's hit record of a terrain hit of the segment from `from` to
  // `to`: the distance along the segment from its start, the point and the
  // normal, kind 3 for the terrain's kind 2 (else 0). 0 for a hit behind
  // the start.
  static BOOL TerrainRayHit(const STerrainHit& terrain, const D3DXVECTOR4& from, const D3DXVECTOR4& to,
                            SSceneRayHit* hit);
  // A lightning strike at `strike`: the effect, the thunder and the flash.
  void StrikeAt(const D3DXVECTOR4& strike);
  // The lightning of one frame (weather kind 4; strikes need rain).
  void UpdateLightning(float dt);
  // The height above the eye of the cloud layer at the horizontal offset
  // (x, z) from the eye: the centre cell's cloud plane, else a plane at the
  // camera's far distance.
  float CloudHeightAt(float x, float z) const;
  float GetStrikeTimer() const { return m_strikeTimer; }
  // The ships the passes draw, nearest first along the view, up to the
  // first one farther than `limit`; only the player's own ship unless
  // `allNear`.
  std::vector<CQSShipModel*> CollectNearShips(float limit, BOOL allNear, const CCamera* view);
  // The ships of a nearest-first model list up to the first one whose
  // distance along the view exceeds `limit`.
  static std::vector<CQSShipModel*> NearShips(const std::vector<IMainRendererModel*>& models, const CCamera& view,
                                              float limit);
  // The weather darkness of the sky and the clouds.
  float GetWeatherDarkness() const;
  // The object lights, fog colour and hemisphere light of this frame.
  void UpdateLights();

  CDX3DDevice* GetDevice() const { return m_device; }
  CSeaAreaMap* GetAreaMap() const { return m_areaMap.get(); }
  CSky* GetSky() const { return m_sky.get(); }
  CColorManager* GetColorManager() const { return m_colorManager.get(); }
  CQSLODTerrain* GetTerrain() const { return m_terrain.get(); }
  CBeachWave* GetBeachWaves() const { return m_beachWaves.get(); }
  CCloudManager* GetClouds() const { return m_clouds.get(); }
  CFallParticleManager* GetFallParticles() const { return m_fallParticles.get(); }
  CLensFlare* GetLensFlare() const { return m_lensFlare.get(); }
  CStormParticle* GetStormParticles() const { return m_storm.get(); }
  CQSShipModelTable& GetShipModels() { return m_ships; }
  const SSeaLights& GetLights() const { return m_lights; }
  const CParallelLight& GetFlashLight() const { return m_flashLight; }
  float GetFlashLevel() const { return m_flashLevel; }
  void SetFlashLevel(float level) { m_flashLevel = level; }
  const D3DXVECTOR4& GetFogColor() const { return m_fogColor; }
  const D3DXVECTOR4& GetWindRecord() const;
  CDXScreenRectPrim& GetScreenFlash() { return m_screenFlash; }
  // The text of the last failure the scene logged ("" when none).
  const char* GetLastFailure() const { return m_lastFailure; }
  // Takes an ocean made elsewhere (tests); the scene owns it from now on.
  void SetOcean(COcean* ocean);
  // Takes a sky made elsewhere (tests).
  void SetSky(std::unique_ptr<CSky> sky);
  void SetColorManager(std::unique_ptr<CColorManager> colors);
  // Take an area map and a terrain made elsewhere (tests); the terrain is
  // used as it stands (its origin and distances are the caller's).
  void SetAreaMap(std::unique_ptr<CSeaAreaMap> map);
  void SetTerrain(std::unique_ptr<CQSLODTerrain> terrain);
  // Takes fall particles made elsewhere (tests).
  void SetFallParticles(std::unique_ptr<CFallParticleManager> particles);

 private:
  void LogFailure(const char* text) { m_lastFailure = text; }
  void SetupShoal();
  void ReleaseShoal();
  void DestroyOcean();
  void CreateBeachWaves();
  void DestroyBeachWaves();
  void DeleteAllShips();
  void UpdateLandmarkEffects();
  void PlayAmbience();
  // The scene's linear fog in its fog colour, by the camera's far distance
  // and the sky's fog factor.
  void ApplySceneFog(CDX3DDevice* device);
  // The area cell of a position, global (colours, shoal) or local.
  void GlobalCell(const D3DXVECTOR4& position, int* x, int* z) const;
  void PlayThunder(int id, const D3DXVECTOR4& eye, const D3DXVECTOR4& point, float share);
  void DestroyWeatherObjects();

  CDX3DDevice* m_device = nullptr;
  D3DXVECTOR4 m_fogColor{0.5f, 0.5f, 0.5f, 1.0f};
  SSeaLights m_lights;
  CParallelLight m_flashLight;
  CParallelLight m_waterSun;
  float m_flashLevel = 0.0f;
  float m_strikeTimer = 0.0f;
  CDXScreenRectPrim m_screenFlash;
  std::unique_ptr<CSeaAreaMap> m_areaMap;
  COcean* m_ocean = nullptr;
  std::unique_ptr<CSky> m_sky;
  std::unique_ptr<CQSLODTerrain> m_terrain;
  std::unique_ptr<CLODShoreSource> m_shore;
  std::unique_ptr<CBeachWave> m_beachWaves;
  std::unique_ptr<CCloudManager> m_clouds;
  std::unique_ptr<CFallParticleManager> m_fallParticles;
  std::unique_ptr<CLensFlare> m_lensFlare;
  std::unique_ptr<CStormParticle> m_storm;
  std::unique_ptr<CColorManager> m_colorManager;
  CShoalGrid m_shoalGrid;
  CShoalDepthMap m_shoalMap;
  BOOL m_shoalGridOpen = 0;
  BOOL m_shoalMapOpen = 0;
  CQSShipModelTable m_ships;
  const char* m_lastFailure = "";
};
